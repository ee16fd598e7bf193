#pragma once
// The go-to-date dialog: a date and the view to show it in.

#include <QDialog>

#include "calendar/ui/layout.h"

class QDateEdit;
class QComboBox;

namespace telvo::ui::scheduler {

class GoToDateDialog : public QDialog {
    Q_OBJECT
public:
    GoToDateDialog(TDateTime date, DateMode mode, QWidget* parent = nullptr);
    TDateTime Date() const;
    DateMode Mode() const;
    void SetDate(TDateTime date);
    void SetMode(DateMode mode);

private:
    QDateEdit* date_;
    QComboBox* mode_;
};

// TDateTime days and QDate, both ways.
QDate ToQDate(TDateTime day);
TDateTime FromQDate(const QDate& date);
// The time of day to the minute, in the user's short form.
QString ShortTimeText(TDateTime t);
// The calendar's 24-hour setting: the user's clock. The event editor and the
// recurrence dialog show their times by it.
bool CalendarUses24Hour();

}  // namespace telvo::ui::scheduler
