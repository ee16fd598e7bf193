#pragma once
// "Holidays Editor": the locations and their holidays of a THolidays
// (add, rename, delete, date, visible). It edits a copy; OK writes the
// holidays file (replaced by rename), takes the copy over and announces
// holidaysChanged, on which the calendar window repaints its views and
// navigators. Cancel changes nothing.
//
//   HolidaysEditor editor(holidays, dataFolder + "Holidays.hol", this);
//   connect(&editor, &HolidaysEditor::holidaysChanged, this, &Window::RepaintHolidays);
//   editor.exec();

#include <QDialog>
#include <string>
#include <vector>

#include "calendar/holidays.h"

class QDateEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace telvo::ui::scheduler {

class HolidaysEditor : public QDialog {
    Q_OBJECT
public:
    HolidaysEditor(calendar::THolidays& holidays, std::string path, QWidget* parent = nullptr);

    // The editing steps behind the buttons, each on the current location.
    void AddLocation(const QString& name);
    void AddHoliday(const QString& name, QDate date);
    void DeleteLocation();
    void DeleteHoliday();
    // The holidays being edited (what OK will write).
    const std::vector<calendar::THolidayLocation>& Locations() const { return locations_; }

    void accept() override;

signals:
    void holidaysChanged();

private:
    void FillLocations();
    void FillHolidays();
    void LocationChanged(QListWidgetItem* item);
    void HolidayChanged(QTreeWidgetItem* item, int column);
    void CurrentHolidayChanged();
    void DateEdited(QDate date);
    calendar::THolidayLocation* CurrentLocation();
    calendar::THoliday* CurrentHoliday();
    void UpdateButtons();

    calendar::THolidays& holidays_;
    std::string path_;
    std::vector<calendar::THolidayLocation> locations_;
    QListWidget* locationList_;
    QTreeWidget* holidayList_;
    QDateEdit* date_;
    QPushButton* renameLocation_;
    QPushButton* deleteLocation_;
    QPushButton* addHoliday_;
    QPushButton* renameHoliday_;
    QPushButton* deleteHoliday_;
    bool filling_ = false;
};

}  // namespace telvo::ui::scheduler
