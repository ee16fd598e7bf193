/*
 * Converts stored day values to and from calendar parts, exact milliseconds, Unix seconds and
 * zone-shifted times, and holds the process's installed time zone and clock. Nearly every
 * operation goes through ToMilliseconds, which maps a value onto a millisecond count that grows
 * with time. Floor division then splits that count into a day number and a millisecond of day that
 * is always below one day, and FromMilliseconds maps the count back into the stored form. Calendar
 * dates come from day counts since 1970 shifted by kEpochShift. The installed zone and clock live
 * in function-local shared_ptr slots and, when set, replace the C library's zone and the system
 * clock.
 */
#include "datetime.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace telvo {

namespace {

constexpr int64_t kMsDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts from a year that begins in March, so a leap day is the last day of its year; a
    // 400-year era has 146097 days. Check for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306,
    // doe 135080, and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: day 0 gives 1970-01-01, and day kEpochShift gives 1899-12-30.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// -25569, the days from 1970-01-01 back to the stored epoch. Adding it to a stored day number
// gives days since 1970.
const int64_t kEpochShift = DaysFromCivil(1899, 12, 30);  // relative to 1970

// Rounds toward minus infinity, whereas / truncates toward zero: FloorDiv(-1, 1000) is -1, not 0.
// Negative millisecond counts before the epoch depend on this.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t DayNumber(TDateTime value) { return FloorDiv(ToMilliseconds(value), kMsDay); }
// Always in [0, kMsDay): -64800000 ms (1899-12-29 06:00) splits into day -1 and 21600000 ms.
int64_t MsOfDay(TDateTime value) {
    const int64_t ms = ToMilliseconds(value);
    return ms - FloorDiv(ms, kMsDay) * kMsDay;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Years 1..9999 only; the day is checked against the month's length, so 2023-02-29 fails.
bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

// A date is a whole day, so the plain day count needs no fraction handling: 1899-12-30 gives 0 and
// 1970-01-01 gives 25569.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (!IsValidDate(year, month, day))
        return false;
    out = static_cast<double>(DaysFromCivil(year, month, day) - kEpochShift);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (!IsValidTime(hour, minute, second, msec))
        return false;
    out = ((hour * 3600000.0) + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime out;
    if (!TryEncodeDate(year, month, day, out))
        throw std::invalid_argument("Invalid date: " + std::to_string(year) + "-" +
                                    std::to_string(month) + "-" + std::to_string(day));
    return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime out;
    if (!TryEncodeTime(hour, minute, second, msec, out))
        throw std::invalid_argument("Invalid time");
    return out;
}

// Joins the parts in milliseconds rather than by adding doubles. 1899-12-29 is -1 and 06:00 is
// 0.25; adding the doubles gives -0.75, a time on 1899-12-30, while going through milliseconds
// gives -1.25, the stored form.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, msec);
    return FromMilliseconds(ToMilliseconds(date) + ToMilliseconds(time));
}

// Non-finite values give 0, the epoch. The whole part counts days, and the fraction's magnitude is
// added forward, so -1.25 gives -86400000 + 21600000 = -64800000. llround absorbs double error: a
// 10:15 stored a hair low still lands on its exact millisecond.
int64_t ToMilliseconds(TDateTime value) {
    if (!std::isfinite(value))
        return 0;
    const double whole = std::trunc(value);
    const int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    return static_cast<int64_t>(whole) * kMsDay + ms;
}

// Drops the sign and truncates seconds. 89 minutes gives "1 hour 30 minutes" through the 29 rule,
// 119 minutes gives 2 hours and no minutes, and a span under a minute gives an empty string.
std::string DurationText(TDateTime from, TDateTime to) {
    int64_t ms = ToMilliseconds(to) - ToMilliseconds(from);
    int64_t minutes = (ms < 0 ? -ms : ms) / 60000;
    int64_t hours = minutes / 60;
    int64_t rest = minutes % 60;
    // Stored times often fall a hair short of the minute.
    if (rest == 29) rest = 30;
    if (rest == 59) {
        ++hours;
        rest = 0;
    }
    std::string text;
    if (hours == 1) text = "1 hour ";
    else if (hours > 1) text = std::to_string(hours) + " hours ";
    if (rest == 1) text += "1 minute ";
    else if (rest > 1) text += std::to_string(rest) + " minutes";
    return text;
}


// Floor division keeps the remainder non-negative, and a negative day then subtracts the fraction:
// -64800000 gives day -1 and fraction 0.25, so the result is -1.25.
TDateTime FromMilliseconds(int64_t ms) {
    const int64_t day = FloorDiv(ms, kMsDay);
    const int64_t rest = ms - day * kMsDay;
    const double frac = static_cast<double>(rest) / kMsPerDay;
    return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

// Before the epoch, mirrors the fraction around the whole day: -1.25 gives 2*(-1) + 1.25 = -0.75.
// The negated test lets 0 and NaN pass unchanged.
double ToLinear(TDateTime value) {
    if (!(value < 0)) return value;
    return 2 * std::trunc(value) - value;
}

// Inverse on the line: -0.75 floors to -1, giving -2 + 0.75 = -1.25. A whole negative number maps
// to itself.
TDateTime FromLinear(double days) {
    if (!(days < 0)) return days;
    return 2 * std::floor(days) - days;
}

DateParts DecodeDate(TDateTime value) {
    DateParts p;
    // DayNumber counts from 1899-12-30; adding kEpochShift gives the days since 1970 that
    // CivilFromDays expects.
    CivilFromDays(DayNumber(value) + kEpochShift, p.year, p.month, p.day);
    return p;
}

TimeParts DecodeTime(TDateTime value) {
    // Peels milliseconds, seconds and minutes off the millisecond of day; what is left is the
    // hour, 0..23.
    int64_t ms = MsOfDay(value);
    TimeParts t;
    t.msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    t.second = static_cast<int>(ms % 60);
    ms /= 60;
    t.minute = static_cast<int>(ms % 60);
    t.hour = static_cast<int>(ms / 60);
    return t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const DateParts p = DecodeDate(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    const TimeParts t = DecodeTime(value);
    hour = t.hour;
    minute = t.minute;
    second = t.second;
    msec = t.msec;
}

// Floors, so the date of -1.25 is -1 and its time is 0.25.
TDateTime DateOf(TDateTime value) { return static_cast<double>(DayNumber(value)); }
TDateTime TimeOf(TDateTime value) { return static_cast<double>(MsOfDay(value)) / kMsPerDay; }

int DayOfWeek(TDateTime value) {
    // 1899-12-30 was a Saturday.
    const int64_t d = DayNumber(value);
    // d % 7 can be negative in C++, so adding 7 plus the 6 that puts day 0 on Saturday keeps the
    // sum non-negative. d = 0 gives 7, and d = -1 gives 6, Friday.
    return static_cast<int>(((d % 7) + 7 + 6) % 7) + 1;
}

int DayOfTheWeek(TDateTime value) {
    const int dow = DayOfWeek(value);
    // Sunday, 1 in DayOfWeek, becomes 7; Monday to Saturday each drop by one.
    return dow == 1 ? 7 : dow - 1;
}

int DayOfTheYear(TDateTime value) {
    const DateParts p = DecodeDate(value);
    // Day-number difference from January 1 of the same year, plus one, so January 1 is 1.
    return static_cast<int>(DayNumber(value) - DayNumber(EncodeDate(p.year, 1, 1))) + 1;
}

// Adds half a unit and floors, so exact halves round up: 10:14:30 rounds to 10:15, and
// 10:14:29.999 rounds to 10:14.
static TDateTime RoundTo(TDateTime value, int64_t unit) {
    const int64_t ms = ToMilliseconds(value);
    const int64_t q = FloorDiv(ms + unit / 2, unit);
    return FromMilliseconds(q * unit);
}

TDateTime RoundToMinute(TDateTime value) { return RoundTo(value, 60000); }
TDateTime RoundToSecond(TDateTime value) { return RoundTo(value, 1000); }
TDateTime RoundToDay(TDateTime value) { return RoundTo(value, kMsDay); }

bool SameDateTime(TDateTime a, TDateTime b) { return ToMilliseconds(a) == ToMilliseconds(b); }

// Works in milliseconds, so stepping across the epoch keeps the time of day.
TDateTime IncMinute(TDateTime value, int64_t minutes) {
    return FromMilliseconds(ToMilliseconds(value) + minutes * 60000);
}

TDateTime IncDay(TDateTime value, int days) {
    return FromMilliseconds(ToMilliseconds(value) + int64_t(days) * kMsDay);
}

// Counts months from year 0, so any months value, negative ones too, splits by floor division:
// March 2024 minus 3 gives December 2023. The day is clamped, so 2024-01-31 plus one month is
// 2024-02-29, and the time of day is kept. Results outside years 1..9999 throw.
TDateTime IncMonth(TDateTime value, int months) {
    DateParts p = DecodeDate(value);
    int64_t total = int64_t(p.year) * 12 + (p.month - 1) + months;
    int year = static_cast<int>(FloorDiv(total, 12));
    int month = static_cast<int>(total - int64_t(year) * 12) + 1;
    if (year < 1 || year > 9999)
        throw std::out_of_range("IncMonth: date out of range");
    const int day = std::min(p.day, DaysInMonth(year, month));
    return FromMilliseconds(ToMilliseconds(EncodeDate(year, month, day)) + MsOfDay(value));
}

// February 29 plus one year lands on February 28 through IncMonth's clamp.
TDateTime IncYear(TDateTime value, int years) { return IncMonth(value, years * 12); }

TDateTime UnixToDateTime(int64_t seconds) {
    // Shifts by the 25569 days between the two epochs; the result is UTC wall time with no zone
    // applied.
    return FromMilliseconds((seconds + (-kEpochShift) * 86400) * 1000);
}

int64_t DateTimeToUnix(TDateTime value) {
    // Floors to whole seconds, so a moment half a second before 1970 gives -1.
    return FloorDiv(ToMilliseconds(value), 1000) - (-kEpochShift) * 86400;
}

// ---- time zones --------------------------------------------------------

namespace {

constexpr int64_t kUnixEpochMs = int64_t(25569) * kMsDay;  // 1970-01-01 in our milliseconds

// The system's zone as the C library sees it. glibc reads TZ and the zone
// file on the first conversion only (localtime_r, unlike mktime, does not
// look again), so conversions stay in memory and may run on any thread.
class LibcZone final : public TimeZone {
public:
    // The instant is floored to whole seconds first, so negative times land in the right second.
    // tm_gmtoff is seconds east of UTC, and a failed localtime_r gives offset 0.
    int64_t UtcOffsetMs(int64_t unixMs) const override {
        const time_t t = static_cast<time_t>(FloorDiv(unixMs, 1000));
        struct tm lt {};
        if (!localtime_r(&t, &lt))
            return 0;
        return int64_t(lt.tm_gmtoff) * 1000;
    }
};

// Empty until SetCurrentTimeZone installs a zone. The slot shares ownership, so the zone outlives
// the caller's pointer.
std::shared_ptr<const TimeZone>& ZoneStorage() {
    static std::shared_ptr<const TimeZone> zone;
    return zone;
}

}  // namespace

int64_t TimeZone::WallToUnixMs(int64_t wallMs) const {
    // A change that moves this wall time lies within a day and a bit of
    // it (offsets span -12 h to +14 h, a jump at most a day), so the
    // offsets either side of that span are the two candidates.
    constexpr int64_t kSpan = 27 * 3600 * int64_t(1000);
    // Example with +1 h before and +2 h after a change at 01:00 UTC: wall 02:30 is skipped. early
    // is 01:30 UTC, where the offset is already +2 h, and late is 00:30 UTC, where it is still +1
    // h, so early is returned. In the reverse change, wall 02:30 occurs twice; early is 00:30 UTC,
    // where +2 h still holds, so the first occurrence wins.
    const int64_t before = UtcOffsetMs(wallMs - kSpan), after = UtcOffsetMs(wallMs + kSpan);
    const int64_t early = wallMs - before;
    if (before == after)
        return early;
    const int64_t late = wallMs - after;
    // Twice (both hold): the first instant; only after the change: the
    // later one; skipped (neither holds): the offset before the change.
    return UtcOffsetMs(early) == before || UtcOffsetMs(late) != after ? early : late;
}

const TimeZone* InstalledTimeZone() { return ZoneStorage().get(); }

void SetCurrentTimeZone(std::shared_ptr<const TimeZone> zone) { ZoneStorage() = std::move(zone); }

const TimeZone& LibcTimeZone() {
    static const LibcZone zone;
    return zone;
}

// Looks up the installed zone on each call, so a zone a test installs takes effect at once.
const TimeZone& FileTimeZone() {
    const TimeZone* installed = InstalledTimeZone();
    return installed ? *installed : LibcTimeZone();
}

// The offset is looked up by Unix milliseconds, hence the shift by kUnixEpochMs; it is then added
// to the stored-epoch count.
TDateTime UtcToLocal(TDateTime utc, const TimeZone& zone) {
    const int64_t ms = ToMilliseconds(utc);
    return FromMilliseconds(ms + zone.UtcOffsetMs(ms - kUnixEpochMs));
}

// Shifts the wall count to 1970 for WallToUnixMs and back again. Skipped and doubled wall times
// resolve as that method decides.
TDateTime LocalToUtc(TDateTime local, const TimeZone& zone) {
    const int64_t ms = ToMilliseconds(local);
    return FromMilliseconds(zone.WallToUnixMs(ms - kUnixEpochMs) + kUnixEpochMs);
}

// ---- clock -------------------------------------------------------------

TDateTime UtcNow() {
    using namespace std::chrono;
    // Milliseconds since 1970 from the system clock, moved to the stored epoch with no zone
    // applied.
    const auto now = system_clock::now();
    const int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    return FromMilliseconds(ms + (-kEpochShift) * kMsDay);
}

namespace {
std::shared_ptr<const Clock>& ClockStorage() {
    static std::shared_ptr<const Clock> clock;
    return clock;
}
}  // namespace

const Clock* InstalledClock() { return ClockStorage().get(); }

// An installed clock's Now is taken as already local and is not converted. Otherwise UTC now is
// shifted through FileTimeZone.
TDateTime FileTimeNow() {
    const Clock* installed = InstalledClock();
    return installed ? installed->Now() : UtcToLocal(UtcNow(), FileTimeZone());
}

// nullptr empties the slot, so InstalledClock returns nullptr again.
void SetCurrentClock(std::shared_ptr<const Clock> clock) { ClockStorage() = std::move(clock); }

}  // namespace telvo
