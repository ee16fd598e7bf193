#pragma once
// The calendar's exchange windows: the import dialog (a file and the
// calendar that receives it), the export dialog (the file to write), the
// import itself run as a job with progress and cancel, and the save prompts
// of the file exports.
//
//   ImportCalendarDialog d(store);
//   if (d.exec() == QDialog::Accepted) ImportICalendarFile(store, d.FileName(), d.CalendarIndex(), this);

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "calendar/exchange.h"
#include "xbase/xbase.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace telvo::ui::scheduler {

// "Download ": an address of calendars to visit, opened in the user's
// browser (where the user downloads the file to import it); the dialog
// stays open for the next address.
class TfrmDownloadURL : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDownloadURL(QWidget* parent = nullptr);
    QLineEdit* Address() const { return edtURL_; }
    // "OK": the trimmed address opened, or asked for when empty.
    void btnImportClick();

    static constexpr const char* kExample = "Example: https://www.example.com/calendars/holidays.ics";

private:
    QLineEdit* edtURL_;
};

class ImportCalendarDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportCalendarDialog(calendar::TCustomSchedulerStorage& store, QWidget* parent = nullptr);
    std::string FileName() const;
    // 0: a new calendar; k: the store's resource k - 1.
    int CalendarIndex() const;
    QString CalendarText() const;
    void accept() override;
    // "Download more Calendars from an URL supplied by you": the address
    // dialog, modal. Tests run it themselves through runDownloadDialog.
    void ShowDownloadDialog();
    std::function<void(TfrmDownloadURL&)> runDownloadDialog;

    // The page of public calendars the second link opens.
    static constexpr const char* kPublicCalendarsUrl = "https://www.calendarlabs.com/ical-calendar/";

private:
    QLineEdit* edtFilename_;
    QComboBox* comboBox1_;
};

class ExportCalendarDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportCalendarDialog(QWidget* parent = nullptr);
    std::string FileName() const;
    void accept() override;

private:
    QLineEdit* edtFilename_;
};

// Imports the file into the calendar chosen (index as the import dialog
// gives it; 0 makes a new calendar named after the file's through
// addCalendar, by default a resource of the store) with a progress window
// the user may cancel, and shows what was read. For a table-bound store the
// file is read and its events written off the window's thread, hidden until
// all are there, then shown in one step together with a new calendar and
// taken into the store a step at a time; a cancel or a failure at any point
// before that step, or a kill at any moment, leaves the store, the tables
// and the calendars as they were or with the whole import. A store in
// memory, or one whose keys are numbers, gets the events in one batch once
// the file is read. Answers whether events were imported.
enum class ICalImportPhase { Reading, Adding, Showing };
struct ICalImportOptions {
    std::shared_ptr<const calendar::ITimeZones> zones;
    // A new calendar: made before the events that name it, hidden until
    // keep, gone again after drop (either is called once, on the window's
    // thread). An ID that is Null stops the import. A calendar kept in a
    // table as a hidden record of an append set names that table: the
    // record is shown in the events' step.
    struct NewCalendar {
        calendar::Variant id;
        std::function<void()> keep, drop;
        xbase::Table* table = nullptr;
    };
    std::function<NewCalendar(const std::string& name)> addCalendar;
    // Record rules of the new event records, on the table given; they run
    // off the window's thread.
    std::function<void(xbase::Table&)> afterAppend, beforePost;
    // Called on the window's thread once the events are in the table, before
    // the store takes them (others sharing the table may read them now).
    std::function<void()> shown;
    // Called once the job runs, with a way to cancel it (tests).
    std::function<void(const std::function<void()>& cancel)> started;
    // Called on the window's thread at each step it hears of (tests).
    std::function<void(ICalImportPhase phase, size_t done, size_t total, const std::function<void()>& cancel)> progress;
    calendar::ICalImportResult* result = nullptr;
};
bool ImportICalendarFile(calendar::TCustomSchedulerStorage& store, const std::string& fileName, int calendarIndex,
                         QWidget* parent, const ICalImportOptions& options = {});
// The name of the calendar an import makes: the file's calendar name, or
// for a file without one its own name without the extension.
std::string ImportedCalendarName(const std::string& calName, const std::string& fileName);

// Asks where to write a file export (its default extension per format) and
// writes it; errors are shown.
bool ExportEventsWithPrompt(calendar::TCustomSchedulerStorage& store, calendar::EventExportFormat format,
                            QWidget* parent);

}  // namespace telvo::ui::scheduler
