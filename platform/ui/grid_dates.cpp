/*
 * Places a date in one band relative to a given today, names that band and gives it a sort key.
 * dateGroupOf picks the band, dateGroupCaption names it, and dateGroupKey turns it into an integer
 * that keeps the bands in date order while giving each day of the current week a key of its own.
 */
#include "platform/ui/grid_dates.h"

namespace telvo::ui {

namespace {
// Steps back to the week's first day. For a Wednesday (3) with Monday (1) first, back is 2; with
// Sunday (7) first, (3 - 7 + 7) % 7 = 3, which lands on the Sunday before.
QDate weekStart(QDate day, Qt::DayOfWeek firstDay) {
    const int back = (day.dayOfWeek() - static_cast<int>(firstDay) + 7) % 7;
    return day.addDays(-back);
}

QDate monthStart(QDate day) { return QDate(day.year(), day.month(), 1); }

const char* const weekdayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
}  // namespace

DateGroup dateGroupOf(QDate date, QDate today, Qt::DayOfWeek firstDay) {
    // A missing date, or a missing today, falls in None, whose key of 0 sorts before every other
    // band.
    if (!date.isValid() || !today.isValid()) return DateGroup::None;
    const qint64 delta = today.daysTo(date);
    // The three named days are tested before the weeks, so yesterday keeps its own name even when
    // it lies in last week.
    if (delta == 0) return DateGroup::Today;
    if (delta == -1) return DateGroup::Yesterday;
    if (delta == 1) return DateGroup::Tomorrow;

    // Weeks win over months: the days next to today are named by their
    // week even when a month boundary lies between.
    const QDate thisWeek = weekStart(today, firstDay);
    if (date >= thisWeek && date < thisWeek.addDays(7))
        return delta < 0 ? DateGroup::ThisWeekBefore : DateGroup::ThisWeekAfter;
    if (date >= thisWeek.addDays(-7) && date < thisWeek) return DateGroup::LastWeek;
    if (date >= thisWeek.addDays(7) && date < thisWeek.addDays(14)) return DateGroup::NextWeek;

    const QDate thisMonth = monthStart(today);
    if (date >= thisMonth && date < thisMonth.addMonths(1))
        return delta < 0 ? DateGroup::EarlierThisMonth : DateGroup::LaterThisMonth;
    if (date >= thisMonth.addMonths(-1) && date < thisMonth) return DateGroup::LastMonth;
    if (date >= thisMonth.addMonths(1) && date < thisMonth.addMonths(2))
        return DateGroup::NextMonth;
    // Anything outside these windows is split only by whether it lies before or after today.
    return delta < 0 ? DateGroup::Older : DateGroup::BeyondNextMonth;
}

QString dateGroupCaption(DateGroup group, QDate date) {
    switch (group) {
    case DateGroup::None: return QStringLiteral("None");
    case DateGroup::Older: return QStringLiteral("Older");
    case DateGroup::LastMonth: return QStringLiteral("Last Month");
    case DateGroup::EarlierThisMonth: return QStringLiteral("Earlier this Month");
    case DateGroup::LastWeek: return QStringLiteral("Last Week");
    case DateGroup::Yesterday: return QStringLiteral("Yesterday");
    case DateGroup::Today: return QStringLiteral("Today");
    case DateGroup::Tomorrow: return QStringLiteral("Tomorrow");
    case DateGroup::NextWeek: return QStringLiteral("Next Week");
    case DateGroup::LaterThisMonth: return QStringLiteral("Later this Month");
    case DateGroup::NextMonth: return QStringLiteral("Next Month");
    case DateGroup::BeyondNextMonth: return QStringLiteral("Beyond Next Month");
    case DateGroup::ThisWeekBefore:
    case DateGroup::ThisWeekAfter:
        // Qt numbers the weekdays from 1 for Monday, hence the -1 into the table.
        return date.isValid() ? QString::fromLatin1(weekdayNames[date.dayOfWeek() - 1]) : QString();
    }
    return {};
}

// Key = group * 8 + weekday for the days of this week, so each day of the
// week is a group of its own while the order stays the dates' order.
int dateGroupKey(QDate date, QDate today, Qt::DayOfWeek firstDay) {
    const DateGroup g = dateGroupOf(date, today, firstDay);
    int day = 0;
    if (g == DateGroup::ThisWeekBefore || g == DateGroup::ThisWeekAfter)
        day = static_cast<int>(weekStart(today, firstDay).daysTo(date)) + 1;
    return static_cast<int>(g) * 8 + day;
}

}  // namespace telvo::ui
