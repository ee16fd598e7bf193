/*
 * Converts between TDateTime days and QDate, writes times of day in the user's short form, and
 * builds the go-to-date dialog. The dialog holds a date editor with a calendar pop-up and a
 * Day/Week/Month choice; the constructor fills both through SetDate and SetMode, and a caller
 * reads the result back through Date and Mode.
 */
#include "calendar/ui/gotodate.h"
#include "platform/ui/localeformat.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace telvo::ui::scheduler {

QDate ToQDate(TDateTime day) {
    // Through milliseconds: the day of a time before 1899-12-30 too, and a
    // hair below midnight is the day after.
    const DateParts p = DecodeDate(day);
    return QDate(p.year, p.month, p.day);
}

// A QDate has no time of day, so the result is always that day's midnight.
TDateTime FromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

QString ShortTimeText(TDateTime t) {
    // Rounds the time of day to the nearest of the day's 1440 minutes; the modulo turns a time
    // that rounds up to 1440, such as 23:59:40, into 00:00 instead of an invalid hour 24.
    const int minutes = static_cast<int>(std::llround(TimeOf(t) * 1440.0)) % 1440;
    return QLocale().toString(QTime(minutes / 60, minutes % 60), LocaleTimeFormat());
}

bool CalendarUses24Hour() { return LocaleUses24Hour(); }

GoToDateDialog::GoToDateDialog(TDateTime date, DateMode mode, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Go to Date"));
    date_ = new QDateEdit(this);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(LocaleDateFormat());
    mode_ = new QComboBox(this);
    mode_->addItems({tr("Day"), tr("Week"), tr("Month")});
    auto* form = new QFormLayout(this);
    form->addRow(tr("&Date:"), date_);
    form->addRow(tr("&Show in:"), mode_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Runs after both widgets exist, since SetDate and SetMode write straight into them.
    SetDate(date);
    SetMode(mode);
    date_->setFocus();
}

TDateTime GoToDateDialog::Date() const { return FromQDate(date_->date()); }
// The combo's index is taken as the DateMode value, so the items added above must stay in the
// order of DateMode's values 0, 1 and 2.
DateMode GoToDateDialog::Mode() const { return static_cast<DateMode>(mode_->currentIndex()); }
void GoToDateDialog::SetDate(TDateTime date) { date_->setDate(ToQDate(date)); }
void GoToDateDialog::SetMode(DateMode mode) { mode_->setCurrentIndex(static_cast<int>(mode)); }

}  // namespace telvo::ui::scheduler
