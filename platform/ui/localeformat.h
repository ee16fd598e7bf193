#pragma once
// The user's dates and times, shown one way in every window: the desktop
// locale's short date and its short time, without seconds (the suite keeps
// whole minutes where a user types or reads a time).
//
//   label->setText(QLocale().toString(when, LocaleDateTimeFormat()));
//   SetUserFormat(LocaleFormatSettings());   // FormatDateTime's ddddd, t, c

#include <QLocale>
#include <QString>

#include "common/datetime.h"

namespace telvo::ui {

QString LocaleDateFormat(const QLocale& locale = QLocale());
QString LocaleTimeFormat(const QLocale& locale = QLocale());
// The date, a blank, the time.
QString LocaleDateTimeFormat(const QLocale& locale = QLocale());
// The locale's clock has no AM/PM.
bool LocaleUses24Hour(const QLocale& locale = QLocale());
// The short time without its minutes: "h AP", "HH".
QString LocaleHourFormat(const QLocale& locale = QLocale());
// A day of the year, without the year, in the locale's order and words:
// the long form with the weekday and the month's name ("Thursday, December
// 17"), the short one with the short month name ("Dec 17", "17. Dez.").
QString LocaleMonthDayFormat(bool longForm, const QLocale& locale = QLocale());

// The same formats, names and separators in the suite's own format strings,
// for the texts its window-free code writes.
FormatSettings LocaleFormatSettings(const QLocale& locale = QLocale());

}  // namespace telvo::ui
