#pragma once
// Stored date-times (days since 1899-12-30, time as the fraction) as Qt
// values. A QDateTime stands for the stored wall-clock time: it is given
// in UTC so that no time-zone rule shifts it; what is read back is its
// date and time fields, whatever its zone.

#include <QDateTime>

#include "common/datetime.h"

namespace telvo::ui {

inline const QDateTime& storedEpoch() {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return epoch;
}

inline QDateTime toQDateTime(TDateTime value) { return storedEpoch().addMSecs(ToMilliseconds(value)); }

inline QDate toQDate(TDateTime value) { return toQDateTime(value).date(); }

inline TDateTime fromQDateTime(const QDateTime& value) {
    const QDateTime wall(value.date(), value.time(), Qt::UTC);
    return FromMilliseconds(storedEpoch().msecsTo(wall));
}

inline TDateTime fromQDate(const QDate& value) { return FromMilliseconds(QDate(1899, 12, 30).daysTo(value) * 86400000LL); }

}  // namespace telvo::ui
