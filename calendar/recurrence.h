#pragma once
// The packed 40-byte recurrence value of a recurring event, and the walk
// over the dates it generates.

#include <cstdint>
#include <functional>
#include <string>

#include "common/datetime.h"

namespace telvo::calendar {

inline constexpr double NullDate = -700000.0;
inline constexpr int kLastDayOfSeries = 767010;  // 31 December 3999
inline constexpr double kMaxDateTime = 2958465.99999;
inline constexpr int kRecurrenceRecordSize = 40;

enum RecurrenceKind : uint8_t { rkDaily = 0, rkWeekly = 1, rkMonthly = 2, rkYearly = 3 };
// 0 a day number; 1 any day; 2 weekday; 3 weekend day; 4..10 Sunday..Saturday.
enum RecurrenceDayType : uint8_t { cdtDay = 0, cdtEveryDay = 1, cdtWeekDay = 2, cdtWeekEndDay = 3,
                                   cdtSunday = 4, cdtSaturday = 10 };

// Field by field at fixed offsets; never copied as a struct.
struct RecurrencePatternRecord {
    int32_t OccurrenceCount = 10;
    int32_t DayNumber = 1;
    uint8_t DayType = 0;
    double EndDate = -1.0;
    uint8_t OccurDays = 0;  // bit 0 Sunday .. bit 6 Saturday
    int32_t Periodicity = 1;
    uint8_t RecurrenceKind = 0;
    std::string Reserved1 = std::string(8, '\0');  // offset 23, kept as found
    int32_t YearPeriodicity = 1;
    uint8_t Reserved2 = 0;  // offset 35
    int32_t DismissedDay = 0;

    // The built-in block: what a value that is not exactly 40 bytes reads as.
    static RecurrencePatternRecord Block() { return {}; }
    // Any other length gives the block.
    static RecurrencePatternRecord FromBytes(const std::string& bytes);
    std::string ToBytes() const;

    enum Offset { oCount = 0, oDayNumber = 4, oDayType = 8, oEndDate = 9, oOccurDays = 17,
                  oPeriodicity = 18, oKind = 22, oReserved1 = 23, oYearPeriodicity = 31,
                  oReserved2 = 35, oDismissedDay = 36 };
};

std::string RecurrenceBlockBytes();

// The calendar settings a walk reads. Each store carries its own, so two calendars can walk on two threads.
struct CalendarLocale {
    int weekStart = 0;                // 0 Sunday .. 6 Saturday
    uint8_t workDays = 0x3E;          // Monday..Friday
};

// What a walk needs of a series: its origin (first start and finish as
// stored on the pattern) and the pattern members. EndDate is without bias.
struct SeriesSpec {
    TDateTime originStart = 0;
    TDateTime originFinish = 0;
    RecurrencePatternRecord pattern;
};


// Integer day helpers (days since 1899-12-30), exact and fast.
int DayOfWeek0(int64_t day);  // 0 Sunday .. 6 Saturday
void DayToYMD(int64_t day, int& y, int& m, int& d);
int64_t YMDToDay(int y, int m, int d);
int MonthLength(int y, int m);

class TSchedulerOccurrenceCalculator {
public:
    TSchedulerOccurrenceCalculator(const SeriesSpec& series, TDateTime visibleStart,
                                   TDateTime rangeEnd, bool reminderMode = false,
                                   const CalendarLocale& locale = CalendarLocale());

    void Reset();
    bool GetNextOccurrence();
    bool IsValid() const;
    int64_t GetMonthDay() const;  // day of month (may fall outside it)

    // Lets a walk jump over whole cycles while the dates lie before day; the
    // dates jumped over are still numbered. Callers only set it where they
    // need none of those dates.
    void SetJumpBound(int64_t day) { jumpBound_ = day; }

    void SkipOccurrences(int n);
    int CountUntil(TDateTime date);
    // Spans back from `to` to the last occurrence before it and forward from
    // `from` to the first after it; hasException tells indexes to pass over.
    void GetDistances(TDateTime from, TDateTime to, const std::function<bool(int)>& hasException,
                      TDateTime& back, TDateTime& forward);

    int OccurrenceIndex = -1;
    TDateTime OccurrenceStart = 0;
    TDateTime OccurrenceFinish = 0;

    // False for values another program may have stored that would never
    // advance (interval 0, a week without days, a month outside 1..12).
    bool CanAdvance() const { return canAdvance_; }

private:
    bool FirstDate(int64_t& day);
    bool NextDate(int64_t& day);
    bool NthKindDay(int64_t from, int n, bool weekday, int64_t& out) const;
    bool IsWorkDay(int64_t day) const { return workDays_ & (1u << DayOfWeek0(day)); }
    bool CycleOf(int64_t& days, int64_t& count) const;

    SeriesSpec series_;
    RecurrencePatternRecord p_;
    CalendarLocale locale_;
    uint8_t workDays_;
    bool reminderMode_;
    double visibleStart_;
    double rangeEnd_;
    double endDate_ = 0;
    bool canAdvance_ = true;
    int64_t jumpBound_ = INT64_MIN;
    // working state
    int64_t workDay_ = 0;
    int year_ = 0, month_ = 0;
    int64_t weekStartDay_ = 0;
};

// Texts of a pattern.
std::string DurationText(int64_t minutes);

struct TSchedulerReminderDueTimeInfo {
    uint8_t kind = 0;  // 0 now, 1 overdue, 2 due in
    uint8_t unit = 0;  // 0 minutes, 1 hours, 2 days, 3 weeks
    int32_t count = 0;
    int32_t minutes = 0;
};
TSchedulerReminderDueTimeInfo MakeDueTimeInfo(int64_t minutes);
using ReminderDueTimeTextProc = std::string (*)(const TSchedulerReminderDueTimeInfo&);
std::string DefaultReminderDueTimeText(const TSchedulerReminderDueTimeInfo& info);
// Replaceable, so a program can install its own wording.
extern ReminderDueTimeTextProc GetReminderDueTimeText;

// The body of a recurrence description ("every 2 weeks on Monday and Thursday").
std::string RecurrenceBody(const RecurrencePatternRecord& p);
// The times part (" from 9:00 to 10:30"), given the series' start and finish.
std::string RecurrenceTimesPart(TDateTime start, TDateTime finish, bool allDay);

}  // namespace telvo::calendar
