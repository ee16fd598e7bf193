#pragma once
// Date groups relative to a given today, as grids group date columns:
// whole weeks (from firstDay) and months around today, the days of this
// week by name. Each date falls in exactly one group and the groups follow
// the dates' order, so a sort by group keeps the dates in order.

#include <QDate>
#include <QString>

namespace telvo::ui {

enum class DateGroup {
    None,  // no date
    Older,
    LastMonth,
    EarlierThisMonth,
    LastWeek,
    ThisWeekBefore,  // an earlier day of this week (named by its weekday)
    Yesterday,
    Today,
    Tomorrow,
    ThisWeekAfter,  // a later day of this week (named by its weekday)
    NextWeek,
    LaterThisMonth,
    NextMonth,
    BeyondNextMonth,
};

DateGroup dateGroupOf(QDate date, QDate today, Qt::DayOfWeek firstDay = Qt::Monday);

// "Today", "Last Week", ... and for the other days of this week the
// weekday's English name; "None" for no date.
QString dateGroupCaption(DateGroup group, QDate date);

// A sort key: groups in date order, the days of this week apart.
int dateGroupKey(QDate date, QDate today, Qt::DayOfWeek firstDay = Qt::Monday);

}  // namespace telvo::ui
