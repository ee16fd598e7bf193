#pragma once
// Dates and times as the suite stores them: days since 1899-12-30 with the
// time of day as the fraction. Before the epoch the whole part is negative
// and the fraction still counts forward from midnight (-1.25 is 1899-12-29
// 06:00), as stored files expect.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace telvo {

using TDateTime = double;

inline constexpr double kMsPerDay = 86400000.0;
inline constexpr double kOneMinute = 1.0 / 1440.0;
inline constexpr double kOneSecond = 1.0 / 86400.0;

struct DateParts {
    int year = 0, month = 0, day = 0;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
// Throw std::invalid_argument on an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec = 0);

DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// Whole milliseconds since 1899-12-30 00:00; the exact form to compare and
// do arithmetic on. FromMilliseconds is its inverse.
int64_t ToMilliseconds(TDateTime value);
TDateTime FromMilliseconds(int64_t ms);
// The value as days on a line that grows with time: the same number from
// 1899-12-30 on; before it the day stays and its fraction counts forward
// (-1.25, 29 Dec 06:00, is -0.75). Times compared, added to or taken from
// each other as plain numbers go wrong before that day; on this line they
// do not. FromLinear turns a result back.
double ToLinear(TDateTime value);
TDateTime FromLinear(double days);
// The value moved by days (a fraction moves the time), and the days from a
// to b, both on that line.
inline TDateTime AddDays(TDateTime value, double days) { return FromLinear(ToLinear(value) + days); }
inline double DaysBetween(TDateTime a, TDateTime b) { return ToLinear(b) - ToLinear(a); }
// Whether a comes before b; the sooner and the later of two.
inline bool Earlier(TDateTime a, TDateTime b) { return ToLinear(a) < ToLinear(b); }
inline TDateTime Sooner(TDateTime a, TDateTime b) { return Earlier(b, a) ? b : a; }
inline TDateTime Later(TDateTime a, TDateTime b) { return Earlier(a, b) ? b : a; }
// "1 hour 30 minutes": the span between two times, either way round, in
// whole minutes.
std::string DurationText(TDateTime from, TDateTime to);

TDateTime DateOf(TDateTime value);  // midnight of the value's day
TDateTime TimeOf(TDateTime value);  // time of day, 0 <= t < 1
int DayOfWeek(TDateTime value);     // 1 = Sunday .. 7 = Saturday
int DayOfTheWeek(TDateTime value);  // 1 = Monday .. 7 = Sunday (ISO)
int DayOfTheYear(TDateTime value);  // 1 ..366

// Rounds to the nearest whole minute / second. 10:15 stays 10:15 even when
// the stored double is a hair below it.
TDateTime RoundToMinute(TDateTime value);
TDateTime RoundToSecond(TDateTime value);
// Nearest midnight.
TDateTime RoundToDay(TDateTime value);
// Same moment to the millisecond.
bool SameDateTime(TDateTime a, TDateTime b);

TDateTime IncMinute(TDateTime value, int64_t minutes);
TDateTime IncDay(TDateTime value, int days);
// Adds months, clamping the day to the target month's length.
TDateTime IncMonth(TDateTime value, int months);
TDateTime IncYear(TDateTime value, int years);

// Conversions to and from Unix time (seconds since 1970-01-01 UTC).
TDateTime UnixToDateTime(int64_t seconds);  // as UTC wall time
int64_t DateTimeToUnix(TDateTime value);     // value read as UTC wall time

// ---- time zones --------------------------------------------------------

// The rules of one place's wall clock. A zone reads its rules when it is
// made; converting touches neither the environment (TZ) nor a file, so any
// number of threads may convert at once.
class TimeZone {
public:
    virtual ~TimeZone() = default;
    // What to add to UTC at this instant (milliseconds since 1970 UTC).
    virtual int64_t UtcOffsetMs(int64_t unixMs) const = 0;
    // The UTC instant of a wall time (milliseconds since 1970 read as wall
    // time). A wall time a change skips counts with the offset before the
    // change; one that happens twice is its first occurrence, as RFC 5545
    // reads it. By default found from the offsets either side of it.
    virtual int64_t WallToUnixMs(int64_t wallMs) const;
    // The zone's name: its name in the zone database, or the TZID of the
    // calendar file that defines it; empty for a zone without one.
    virtual std::string Id() const { return {}; }
};

// A zone of the ICU zone database by its IANA name ("Europe/Berlin") or a
// Windows zone ID through CLDR's table; nullptr for a name neither knows.
std::shared_ptr<const TimeZone> MakeTimeZone(const std::string& id);
// The system's zone, found once per process (TZ, else /etc/localtime).
const TimeZone& SystemTimeZone();
// The zone of the suite's local times: the system's unless a test installed
// another (set it before threads convert).
const TimeZone& CurrentTimeZone();
void SetCurrentTimeZone(std::shared_ptr<const TimeZone> zone);  // nullptr: the system's
// The zone SetCurrentTimeZone installed, or nullptr.
const TimeZone* InstalledTimeZone();
// The system's zone as the C library reads it (TZ, else /etc/localtime, from
// the system's zone files), on the first conversion of the process.
const TimeZone& LibcTimeZone();
// The zone of local file times (DOS times in archives): the C library's, the
// view every other file tool takes, so an extracted file shows the stored
// time; the installed zone when there is one.
const TimeZone& FileTimeZone();

TDateTime UtcToLocal(TDateTime utc, const TimeZone& zone);
TDateTime LocalToUtc(TDateTime local, const TimeZone& zone);
inline TDateTime UtcToLocal(TDateTime utc) { return UtcToLocal(utc, CurrentTimeZone()); }
inline TDateTime LocalToUtc(TDateTime local) { return LocalToUtc(local, CurrentTimeZone()); }

// ---- formatting --------------------------------------------------------

// The user's date and time formats. The specifiers follow the suite's
// format strings: d dd ddd dddd ddddd m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz t tt c am/pm a/p ampm "/" ":" and quoted literals.
struct FormatSettings {
    std::string shortDateFormat = "M/d/yyyy";
    std::string longDateFormat = "dddd, MMMM d, yyyy";
    std::string shortTimeFormat = "h:nn AMPM";
    std::string longTimeFormat = "h:nn:ss AMPM";
    char dateSeparator = '/';
    char timeSeparator = ':';
    char decimalSeparator = '.';
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
    std::string shortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string longMonthNames[12] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};
    std::string shortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string longDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};

    // 24-hour, day-month-year settings for tests that want a fixed other locale.
    static FormatSettings European();
};

// The process's formats. Programs set them once at start from the desktop
// locale; tests set what they need.
const FormatSettings& UserFormat();
void SetUserFormat(const FormatSettings& settings);

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const FormatSettings& fs = UserFormat());
// A locale's short weekday names, the width made for narrow day headers
// ("Su", "Mo" in English, "א׳", "ב׳" in Hebrew), Sunday first, from ICU's
// own data (no installed locale needed); empty for a locale it does not know.
std::vector<std::string> ShortDayNames(const std::string& locale);
std::string DateToStr(TDateTime value, const FormatSettings& fs = UserFormat());
std::string TimeToStr(TDateTime value, const FormatSettings& fs = UserFormat());
// Date, then the time when it is not midnight.
std::string DateTimeToStr(TDateTime value, const FormatSettings& fs = UserFormat());

// Reads a date in the short-date order (separators "/", "-", "." or blank).
bool TryStrToDate(const std::string& text, TDateTime& out,
                  const FormatSettings& fs = UserFormat());
// Reads "h:nn[:ss[.zzz]] [AM|PM]".
bool TryStrToTime(const std::string& text, TDateTime& out,
                  const FormatSettings& fs = UserFormat());
bool TryStrToDateTime(const std::string& text, TDateTime& out,
                      const FormatSettings& fs = UserFormat());

// ---- clock -------------------------------------------------------------

// Where the suite's logic takes the time from, so tests never sleep.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TDateTime Now() const = 0;  // local wall time
    TDateTime Today() const { return DateOf(Now()); }
};

class SystemClock final : public Clock {
public:
    TDateTime Now() const override;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(TDateTime now = 0) : now_(now) {}
    TDateTime Now() const override { return now_; }
    void Set(TDateTime now) { now_ = now; }
    void Advance(TDateTime days) { now_ = AddDays(now_, days); }
    void AdvanceMs(int64_t ms) { now_ = FromMilliseconds(ToMilliseconds(now_) + ms); }

private:
    TDateTime now_;
};

// The system time as UTC wall time.
TDateTime UtcNow();

// The process clock: the system clock unless a test installed another.
const Clock& CurrentClock();
void SetCurrentClock(std::shared_ptr<const Clock> clock);  // nullptr restores the system clock
const Clock* InstalledClock();  // the installed one, or nullptr
// Now as a local file time (FileTimeZone), or the installed clock's now.
TDateTime FileTimeNow();
inline TDateTime Now() { return CurrentClock().Now(); }
inline TDateTime Today() { return CurrentClock().Today(); }

}  // namespace telvo
