/*
 * Serialises the pattern record and converts between day numbers and civil dates, with day 0 being
 * 1899-12-30. Walks a series' occurrences and words durations, reminder due times and patterns.
 * TSchedulerOccurrenceCalculator keeps a cursor (index, start, finish) and per-kind state
 * (workDay_, weekStartDay_, year_, month_). GetNextOccurrence uses FirstDate on the first call and
 * NextDate after it, jumping whole cycles of daily and weekly patterns that lie far before the
 * bound. SkipOccurrences, CountUntil and GetDistances each call Reset before walking. Texts use
 * UserFormat's names and decimal separator.
 */
#include "recurrence.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "variant.h"

namespace telvo::calendar {

// ---- the 40-byte value -----------------------------------------------------

RecurrencePatternRecord RecurrencePatternRecord::FromBytes(const std::string& b) {
    RecurrencePatternRecord r;
    // Input of the wrong size returns a default-constructed record; no field is read.
    if (b.size() != kRecurrenceRecordSize) return r;
    r.OccurrenceCount = GetInt32(b, oCount);
    r.DayNumber = GetInt32(b, oDayNumber);
    r.DayType = static_cast<uint8_t>(b[oDayType]);
    r.EndDate = GetDouble(b, oEndDate);
    r.OccurDays = static_cast<uint8_t>(b[oOccurDays]);
    r.Periodicity = GetInt32(b, oPeriodicity);
    r.RecurrenceKind = static_cast<uint8_t>(b[oKind]);
    // The reserved bytes are kept so that ToBytes writes them back unchanged.
    r.Reserved1 = b.substr(oReserved1, 8);
    r.YearPeriodicity = GetInt32(b, oYearPeriodicity);
    r.Reserved2 = static_cast<uint8_t>(b[oReserved2]);
    r.DismissedDay = GetInt32(b, oDismissedDay);
    return r;
}

// The fields are written back to back: 4+4+1+8+1+4+1+8+4+1+4 = 40 bytes.
std::string RecurrencePatternRecord::ToBytes() const {
    std::string b;
    b.reserve(kRecurrenceRecordSize);
    PutInt32(b, OccurrenceCount);
    PutInt32(b, DayNumber);
    b.push_back(static_cast<char>(DayType));
    PutDouble(b, EndDate);
    b.push_back(static_cast<char>(OccurDays));
    PutInt32(b, Periodicity);
    b.push_back(static_cast<char>(RecurrenceKind));
    std::string r1 = Reserved1;
    // Padding or cutting to 8 keeps the record at its fixed size, whatever Reserved1 holds.
    r1.resize(8, '\0');
    b += r1;
    PutInt32(b, YearPeriodicity);
    b.push_back(static_cast<char>(Reserved2));
    PutInt32(b, DismissedDay);
    return b;
}

std::string RecurrenceBlockBytes() { return RecurrencePatternRecord::Block().ToBytes(); }

// ---- integer days ----------------------------------------------------------

// 1899-12-30 is day 0; civil-from-days after Howard Hinnant's algorithm.

int DayOfWeek0(int64_t day) { return static_cast<int>(((day + 6) % 7 + 7) % 7); }

// The year is counted from March, so the leap day falls last, and it is grouped into 400-year
// eras. 719468 moves the epoch to 1970-01-01 and 25569 moves it to day 0. For example, 2000-03-01
// gives era 5, doe 0, then 730485 - 719468 + 25569 = 36586.
int64_t YMDToDay(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysFromCivil = era * 146097 + doe - 719468;  // days since 1970-01-01
    return daysFromCivil + 25569;
}

void DayToYMD(int64_t day, int& y, int& m, int& d) {
    // This is the inverse of YMDToDay. For example, day 36586 gives z 730485, era 5, doe 0, mp 0,
    // so d = 1, m = 3 and y = 2000.
    int64_t z = day - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int MonthLength(int y, int m) {
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month out of range counts as 30 days.
    if (m < 1 || m > 12) return 30;
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return len[m - 1];
}

namespace {
// The walk stops on any day outside these bounds.
constexpr int64_t kMaxDay = 2958465;  // 31 December 9999
constexpr int64_t kMinDay = -693593;  // 1 January 0001

int64_t DayOf(double t) { return static_cast<int64_t>(std::trunc(t)); }
// For negative day numbers the time runs away from zero: Compose(-1, 0.25) is -1.25, and
// TimePartOf(-1.25) is 0.25.
double TimePartOf(double t) { return std::fabs(t - std::trunc(t)); }
double Compose(int64_t day, double time) {
    return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}
}  // namespace

// ---- the walk --------------------------------------------------------------

TSchedulerOccurrenceCalculator::TSchedulerOccurrenceCalculator(const SeriesSpec& series,
                                                               TDateTime visibleStart,
                                                               TDateTime rangeEnd,
                                                               bool reminderMode,
                                                               const CalendarLocale& locale)
    : series_(series), p_(series.pattern), locale_(locale), workDays_(locale.workDays & 0x7F),
      reminderMode_(reminderMode), visibleStart_(visibleStart), rangeEnd_(rangeEnd) {
    // An empty work-day mask falls back to 0x3E, bits 1 to 5, which are Monday to Friday when bit
    // 0 is Sunday.
    if (workDays_ == 0) workDays_ = 0x3E;
    // canAdvance_ decides once whether the pattern can produce any date. Daily patterns on week
    // days or weekend days advance whatever their periodicity, and unknown kinds never advance.
    switch (p_.RecurrenceKind) {
        case rkDaily: canAdvance_ = p_.DayType != cdtEveryDay || p_.Periodicity > 0; break;
        case rkWeekly: canAdvance_ = p_.Periodicity > 0 && (p_.OccurDays & 0x7F) != 0; break;
        case rkMonthly: canAdvance_ = p_.Periodicity > 0; break;
        case rkYearly:
            canAdvance_ = p_.YearPeriodicity > 0 && p_.Periodicity >= 1 && p_.Periodicity <= 12;
            break;
        default: canAdvance_ = false;
    }
    Reset();
}

void TSchedulerOccurrenceCalculator::Reset() {
    OccurrenceIndex = -1;
    OccurrenceStart = series_.originStart;
    OccurrenceFinish = series_.originFinish;
    // endDate_ is the pattern's end only when the series ends by date; otherwise it is the range
    // end.
    endDate_ = p_.OccurrenceCount == 0 ? p_.EndDate : rangeEnd_;
}

bool TSchedulerOccurrenceCalculator::IsValid() const {
    if (OccurrenceIndex < 0) return false;
    const int64_t day = DayOf(OccurrenceStart);
    // A day's midnight is the same number on the linear line.
    if (static_cast<double>(day) > ToLinear(rangeEnd_)) return false;
    // A count takes precedence over the end date: with count 3, only indices 0 to 2 are valid.
    if (p_.OccurrenceCount > 0) return OccurrenceIndex < p_.OccurrenceCount;
    return day <= DayOf(endDate_);
}

bool TSchedulerOccurrenceCalculator::NthKindDay(int64_t from, int n, bool weekday,
                                                int64_t& out) const {
    // An n below 1 is treated as 1.
    if (n < 1) n = 1;
    int64_t d = from;
    for (int i = 0; i < 7 && IsWorkDay(d) != weekday; ++i) ++d;
    if (IsWorkDay(d) != weekday) return false;
    const int perWeek = std::popcount(static_cast<unsigned>(weekday ? workDays_ : (~workDays_ & 0x7F)));
    if (perWeek == 0) return false;
    // Any 7 days hold perWeek days of the kind: jump whole weeks, then step.
    d += static_cast<int64_t>((n - 1) / perWeek) * 7;
    for (int r = (n - 1) % perWeek; r > 0;) {
        ++d;
        if (IsWorkDay(d) == weekday) --r;
    }
    out = d;
    return true;
}

// Returns a 1-based day of the month; 0 means the day before the first, and callers add it to the
// first's day number minus one.
int64_t TSchedulerOccurrenceCalculator::GetMonthDay() const {
    const int D = MonthLength(year_, month_);
    const int64_t F = YMDToDay(year_, month_, 1);
    auto dayIn = [&](int64_t day) { return day - F + 1; };
    switch (p_.DayType) {
        // The day is clamped to the month, so 31 in April gives 30. For cdtEveryDay, number 5
        // means the month's last day.
        case cdtDay: return p_.DayNumber > D ? D : p_.DayNumber;
        case cdtEveryDay: return p_.DayNumber == 5 ? D : p_.DayNumber;
        case cdtWeekDay:
        case cdtWeekEndDay: {
            const bool weekday = p_.DayType == cdtWeekDay;
            int64_t out = F - 1;
            // Number 5 means the last day of the kind, found by scanning back from the month's
            // end.
            if (p_.DayNumber == 5) {
                for (int64_t d = F + D - 1; d >= F; --d)
                    if (IsWorkDay(d) == weekday) return dayIn(d);
                return 0;
            }
            if (!NthKindDay(F, p_.DayNumber, weekday, out)) return 0;
            return dayIn(out);
        }
        default:
            if (p_.DayType >= cdtSunday && p_.DayType <= cdtSaturday) {
                const int64_t e = DayOfWeek0(F) + 1;
                // e is the 1-based weekday of the first. For example, DayType 4 and number 1 in a
                // month whose first has weekday 0 gives e = 1 and offset 0, which is day 1. If the
                // first has weekday 1, e = 2, the +7 applies, the offset is 6 and the result is
                // day 7.
                int64_t offset = static_cast<int64_t>(p_.DayType) + 7 * static_cast<int64_t>(p_.DayNumber) +
                                 ((static_cast<int64_t>(p_.DayType) - e < 3) ? 7 : 0) - e - 10;
                // A fifth occurrence past the month's end steps back a week. For example, DayType
                // 4 and number 5 in a 28-day month starting on weekday 0 gives offset 28, stepped
                // back to 21, which is day 22.
                if (offset >= D) offset -= 7;
                return offset + 1;
            }
            return 0;  // the day before the month's first
    }
}

bool TSchedulerOccurrenceCalculator::FirstDate(int64_t& day) {
    const int64_t origin = DayOf(series_.originStart);
    switch (p_.RecurrenceKind) {
        case rkDaily:
            day = origin;
            // A daily pattern on week days or weekend days starts at the first such day within
            // seven days of the origin.
            if (p_.DayType == cdtWeekDay || p_.DayType == cdtWeekEndDay) {
                const bool weekday = p_.DayType == cdtWeekDay;
                int i = 0;
                while (IsWorkDay(day) != weekday && i++ < 7) ++day;
                if (IsWorkDay(day) != weekday) return false;
            }
            return true;
        case rkWeekly: {
            // The week start on or before the origin. For example, with weekStart 1 and an origin
            // with weekday 0, ws would be origin + 1, so it steps back to the previous week's
            // start.
            int64_t ws = origin - DayOfWeek0(origin) + locale_.weekStart;
            if (ws > origin) ws -= 7;
            // The origin's week and the next are scanned for the first chosen day on or after the
            // origin. weekStartDay_ records that week for NextDate.
            for (int week = 0; week < 2; ++week, ws += 7) {
                for (int pos = 0; pos < 7; ++pos) {
                    int64_t d = ws + pos;
                    if (d >= origin && (p_.OccurDays & (1u << DayOfWeek0(d)))) {
                        weekStartDay_ = ws;
                        day = d;
                        return true;
                    }
                }
            }
            return false;
        }
        case rkMonthly:
            // year_ and month_ are set by GetNextOccurrence from the origin's date before this
            // runs.
            day = YMDToDay(year_, month_, 1) + GetMonthDay() - 1;
            return true;
        case rkYearly:
            day = YMDToDay(year_, month_, 1) + GetMonthDay() - 1;
            // When the pattern's day in the origin's year has already passed, the first occurrence
            // moves to the next year.
            if (day < origin) {
                ++year_;
                day = YMDToDay(year_, month_, 1) + GetMonthDay() - 1;
            }
            return true;
    }
    return false;
}

bool TSchedulerOccurrenceCalculator::NextDate(int64_t& day) {
    switch (p_.RecurrenceKind) {
        case rkDaily:
            if (p_.DayType == cdtEveryDay) {
                // Every-day patterns step by Periodicity days from the last occurrence's day, held
                // in workDay_.
                day = workDay_ + p_.Periodicity;
            } else {
                const bool weekday = p_.DayType != cdtWeekEndDay;
                day = workDay_ + 1;
                int i = 0;
                while (IsWorkDay(day) != weekday && i++ < 7) ++day;
                if (IsWorkDay(day) != weekday) return false;
            }
            return true;
        case rkWeekly:
            // The current week is scanned for a chosen day after workDay_. If there is none,
            // weekStartDay_ moves Periodicity weeks ahead and is scanned again, two weeks at most.
            for (int guard = 0; guard < 2; ++guard) {
                for (int pos = 0; pos < 7; ++pos) {
                    int64_t d = weekStartDay_ + pos;
                    if (d > workDay_ && (p_.OccurDays & (1u << DayOfWeek0(d)))) {
                        day = d;
                        return true;
                    }
                }
                weekStartDay_ += static_cast<int64_t>(p_.Periodicity) * 7;
            }
            return false;
        case rkMonthly: {
            // Months are counted in one index, so a November 2024 start with periodicity 3 gives
            // 2024*12 + 10 + 3 = 24301, which is year 2025, month 2.
            int64_t months = static_cast<int64_t>(year_) * 12 + (month_ - 1) + p_.Periodicity;
            if (months / 12 > 9999) return false;
            year_ = static_cast<int>(months / 12);
            month_ = static_cast<int>(months % 12) + 1;
            day = YMDToDay(year_, month_, 1) + GetMonthDay() - 1;
            return true;
        }
        case rkYearly:
            // Years past 9999 end the series.
            if (static_cast<int64_t>(year_) + p_.YearPeriodicity > 9999) return false;
            year_ += p_.YearPeriodicity;
            day = YMDToDay(year_, month_, 1) + GetMonthDay() - 1;
            return true;
    }
    return false;
}

// Gives the days in one repeating cycle and the occurrences in it, used for jumping. Only daily
// and weekly patterns have one. For example, weekly every 2 weeks on 3 days gives 14 days and
// count 3.
bool TSchedulerOccurrenceCalculator::CycleOf(int64_t& days, int64_t& count) const {
    if (p_.RecurrenceKind == rkDaily) {
        if (p_.DayType == cdtEveryDay) {
            days = p_.Periodicity;
            count = 1;
        } else {
            days = 7;
            count = std::popcount(static_cast<unsigned>(
                p_.DayType == cdtWeekEndDay ? (~workDays_ & 0x7F) : workDays_));
        }
        return days > 0;
    }
    if (p_.RecurrenceKind == rkWeekly) {
        days = static_cast<int64_t>(p_.Periodicity) * 7;
        count = std::popcount(static_cast<unsigned>(p_.OccurDays & 0x7F));
        return days > 0;
    }
    return false;
}

bool TSchedulerOccurrenceCalculator::GetNextOccurrence() {
    if (!canAdvance_) return false;
    // The walk resumes from the current occurrence's day. Before the first call it resumes from
    // the origin. weekStartDay_, year_ and month_ are rebuilt from workDay_ on every call, so a
    // moved cursor is picked up.
    workDay_ = DayOf(OccurrenceStart);
    const int64_t origin = DayOf(series_.originStart);
    if (OccurrenceIndex == -1) workDay_ = origin;
    if (p_.RecurrenceKind == rkWeekly) {
        weekStartDay_ = workDay_ - DayOfWeek0(workDay_) + locale_.weekStart;
        if (weekStartDay_ > workDay_) weekStartDay_ -= 7;
    } else if (p_.RecurrenceKind == rkMonthly || p_.RecurrenceKind == rkYearly) {
        int d;
        DayToYMD(workDay_, year_, month_, d);
        if (p_.RecurrenceKind == rkYearly) month_ = p_.Periodicity;
    }
    // In reminder mode the walk ignores the visible start and stops at the first occurrence from
    // the series start.
    const int64_t bound = DayOf(reminderMode_ ? series_.originStart : visibleStart_);
    const double time = TimePartOf(OccurrenceStart);
    int64_t cycleDays = 0, cycleCount = 0;
    const bool canJump = CycleOf(cycleDays, cycleCount);
    const int64_t jumpTo = std::max(bound, jumpBound_);
    int64_t day = 0;
    for (;;) {
        if (!(OccurrenceIndex == -1 ? FirstDate(day) : NextDate(day))) return false;
        if (day > kMaxDay || day < kMinDay) return false;
        int64_t jumped = 0;
        // Jumps whole cycles when at least two remain before jumpTo, always landing at least one
        // cycle short of it. For example, every 2 days from day 100 with jumpTo 200 gives jumped
        // 49, landing on day 198, and the index grows by 50.
        if (OccurrenceIndex >= 0 && canJump && day + 2 * cycleDays < jumpTo) {
            jumped = (jumpTo - day) / cycleDays - 1;
            day += jumped * cycleDays;
            if (p_.RecurrenceKind == rkWeekly) weekStartDay_ += jumped * cycleDays;
        }
        // The finish moves by the same whole days, so the duration is kept, and the start keeps
        // its original time of day.
        OccurrenceFinish = AddDays(OccurrenceFinish, static_cast<double>(day - DayOf(OccurrenceStart)));
        OccurrenceStart = Compose(day, time);
        OccurrenceIndex += 1 + static_cast<int>(jumped * cycleCount);
        workDay_ = day;
        // The loop ends at the first occurrence on or after the bound. Occurrences before it are
        // still counted in the index.
        if (day >= bound) break;
        // Nothing before the bound can become valid again past these limits.
        if (static_cast<double>(day) > ToLinear(rangeEnd_)) break;
        if (p_.OccurrenceCount > 0 && OccurrenceIndex >= p_.OccurrenceCount) break;
    }
    // The cursor has moved even when this returns false, for example past the count or the range
    // end.
    return IsValid();
}

// The count limit and range end are lifted while walking, so exactly n steps are taken unless the
// pattern runs out. They are restored afterwards; only the copy p_ is changed, not series_.
void TSchedulerOccurrenceCalculator::SkipOccurrences(int n) {
    Reset();
    endDate_ = kLastDayOfSeries;
    const double savedEnd = rangeEnd_;
    const int32_t savedCount = p_.OccurrenceCount;
    rangeEnd_ = kLastDayOfSeries;
    p_.OccurrenceCount = -1;
    for (int i = 0; i < n; ++i)
        if (!GetNextOccurrence()) break;
    rangeEnd_ = savedEnd;
    p_.OccurrenceCount = savedCount;
}

// Counts valid occurrences whose day is on or before the date's day. The cursor ends on the first
// occurrence past it.
int TSchedulerOccurrenceCalculator::CountUntil(TDateTime date) {
    Reset();
    int count = 0;
    const int64_t last = DayOf(date);
    while (GetNextOccurrence() && DayOf(OccurrenceStart) <= last) ++count;
    return count;
}

void TSchedulerOccurrenceCalculator::GetDistances(TDateTime from, TDateTime to,
                                                  const std::function<bool(int)>& hasException,
                                                  TDateTime& back, TDateTime& forward) {
    Reset();
    bool valid = false;
    // The first pass keeps, as back, the distance from the start of the last occurrence that
    // finishes before to and is not an exception.
    while ((valid = GetNextOccurrence()) && ToLinear(OccurrenceFinish) < ToLinear(to)) {
        if (!hasException || !hasException(OccurrenceIndex)) back = DaysBetween(OccurrenceStart, to);
    }
    // If the walk ran out in the first pass, no later occurrence exists, so forward is left as
    // passed in.
    if (!valid) return;
    Reset();
    while (GetNextOccurrence()) {
        // The second pass takes the first non-exception occurrence starting after from; if there
        // is none, forward stays unchanged.
        if (ToLinear(OccurrenceStart) > ToLinear(from) && (!hasException || !hasException(OccurrenceIndex))) {
            forward = DaysBetween(from, OccurrenceStart);
            return;
        }
    }
}

// ---- texts -----------------------------------------------------------------

namespace {
// For example, 1.5 with a comma separator becomes "1,5".
std::string FormatDecimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    const char sep = UserFormat().decimalSeparator;
    for (auto& c : s)
        if (c == '.') c = sep;
    return s;
}
}  // namespace

// n is in minutes. Whole weeks come first, then days when n is a multiple of 72 minutes
// (hundredths of a day), then hours when n is a multiple of 6 minutes. For example, 10080 gives "1
// week", 2160 "1.5 days", 90 "1.5 hours" and 100 "100 minutes".
std::string DurationText(int64_t n) {
    char buf[64];
    if (n >= 10080 && n % 10080 == 0) {
        std::snprintf(buf, sizeof buf, "%lld %s", static_cast<long long>(n / 10080),
                      n == 10080 ? "week" : "weeks");
        return buf;
    }
    if (n >= 1440 && (n * 100) % 1440 == 0)
        return FormatDecimal(static_cast<double>(n) / 1440.0) + (n == 1440 ? " day" : " days");
    if (n < 60 || (n * 10) % 60 != 0) {
        std::snprintf(buf, sizeof buf, "%lld %s", static_cast<long long>(n),
                      n == 1 ? "minute" : "minutes");
        return buf;
    }
    return FormatDecimal(static_cast<double>(n) / 60.0) + (n == 60 ? " hour" : " hours");
}

TSchedulerReminderDueTimeInfo MakeDueTimeInfo(int64_t m) {
    TSchedulerReminderDueTimeInfo info;
    // Kind 0 is now, 1 is past (worded as overdue) and 2 is ahead. The unit is the largest one not
    // above the distance, and the count is truncated. For example, -95 gives kind 1, unit 1 and
    // count 1.
    info.kind = m == 0 ? 0 : (m < 0 ? 1 : 2);
    const int64_t a = m < 0 ? -m : m;
    info.minutes = static_cast<int32_t>(std::min<int64_t>(a, INT32_MAX));
    if (a == 0) {
        info.unit = 0;
        info.count = 0;
    } else if (a < 60) {
        info.unit = 0;
        info.count = static_cast<int32_t>(a);
    } else if (a < 1440) {
        info.unit = 1;
        info.count = static_cast<int32_t>(a / 60);
    } else if (a < 10080) {
        info.unit = 2;
        info.count = static_cast<int32_t>(a / 1440);
    } else {
        info.unit = 3;
        info.count = static_cast<int32_t>(std::min<int64_t>(a / 10080, INT32_MAX));
    }
    return info;
}

std::string DefaultReminderDueTimeText(const TSchedulerReminderDueTimeInfo& info) {
    if (info.kind == 0) return "Now";
    static const char* units[] = {"minute", "hour", "day", "week"};
    char buf[80];
    std::snprintf(buf, sizeof buf, info.kind == 2 ? "%d %s%s" : "%d %s%s overdue", info.count,
                  units[info.unit & 3], info.count > 1 ? "s" : "");
    return buf;
}

ReminderDueTimeTextProc GetReminderDueTimeText = &DefaultReminderDueTimeText;

namespace {
std::string WeekName(int n) {
    static const char* names[] = {"first", "second", "third", "fourth", "last"};
    // 5 is worded "last"; other numbers outside 1 to 5 give an empty text.
    return n >= 1 && n <= 5 ? names[n - 1] : "";
}
std::string DayName(int dayType) {
    switch (dayType) {
        case 1: return "day";
        case 2: return "weekday";
        case 3: return "weekend day";
        default:
            // Values 4 to 10 map to longDayNames[0] to [6].
            if (dayType >= 4 && dayType <= 10) return UserFormat().longDayNames[dayType - 4];
            return "";
    }
}
std::string DayList(uint8_t days) {
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i)
        if (days & (1u << i)) names.push_back(UserFormat().longDayNames[i]);
    // Bit 0 maps to longDayNames[0]. Three names join as "A, B and C", two as "A and B", and none
    // gives an empty text.
    if (names.size() == 1) return names[0];
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i + 1 == names.size()) out += "and " + names[i];
        else if (i + 2 == names.size()) out += names[i] + " ";
        else out += names[i] + ", ";
    }
    return out;
}
std::string Fmt(const char* f, const std::string& a, const std::string& b = {},
                const std::string& c = {}) {
    // Texts filled in order; %d values are passed as text.
    std::string out;
    const std::string* args[] = {&a, &b, &c};
    int next = 0;
    for (const char* p = f; *p; ++p) {
        // Placeholders take the texts in order; any past the third, and a % before another letter,
        // are copied as they are. For example, Fmt("every %d weeks on %s", "2", "Monday") gives
        // "every 2 weeks on Monday".
        if (*p == '%' && (p[1] == 's' || p[1] == 'd') && next < 3) {
            out += *args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
}  // namespace

std::string RecurrenceBody(const RecurrencePatternRecord& p) {
    const std::string per = std::to_string(p.Periodicity);
    const std::string num = std::to_string(p.DayNumber);
    switch (p.RecurrenceKind) {
        case rkDaily:
            // A daily pattern that is not on week days is worded by Periodicity alone.
            if (p.DayType == cdtWeekDay) return "every weekday";
            return p.Periodicity == 1 ? "every day" : Fmt("every %d days", per);
        case rkWeekly:
            return p.Periodicity == 1 ? "every " + DayList(p.OccurDays)
                                      : Fmt("every %d weeks on %s", per, DayList(p.OccurDays));
        case rkMonthly:
            if (p.DayType == cdtDay)
                return p.Periodicity == 1 ? Fmt("day %d of every month", num)
                                          : Fmt("day %d of every %d months", num, per);
            return p.Periodicity == 1
                       ? Fmt("the %s %s of every month", WeekName(p.DayNumber), DayName(p.DayType))
                       : Fmt("the %s %s of every %d months", WeekName(p.DayNumber),
                             DayName(p.DayType), per);
        case rkYearly: {
            // For yearly patterns Periodicity holds the month. For example, month 3 and day 15
            // give "every " followed by the third long month name and " 15".
            const std::string month = p.Periodicity >= 1 && p.Periodicity <= 12
                                          ? UserFormat().longMonthNames[p.Periodicity - 1]
                                          : "";
            if (p.DayType == cdtDay) return Fmt("every %s %d", month, num);
            return Fmt("the %s %s of %s", WeekName(p.DayNumber), DayName(p.DayType), month);
        }
    }
    return "";
}

std::string RecurrenceTimesPart(TDateTime start, TDateTime finish, bool allDay) {
    const int64_t minutes = static_cast<int64_t>(std::llround(DaysBetween(start, finish) * 1440.0));
    // A whole day for an all-day event adds no times. For example, 3600 minutes gives " from " and
    // the start time, then " for 2.5 days".
    if (allDay && minutes == 1440) return "";
    std::string out = " from " + FormatDateTime("t", start);
    if (minutes >= 1440) out += " for " + DurationText(minutes);
    else out += " to " + FormatDateTime("t", finish);
    return out;
}

}  // namespace telvo::calendar
