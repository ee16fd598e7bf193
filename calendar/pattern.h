#pragma once
// The series of an event: its 40-byte pattern read and written through the
// event's fields, its occurrences, and how a series is put into words.

#include <cstdint>
#include <string>

#include "calendar/recurrence.h"
#include "common/datetime.h"

namespace telvo::calendar {

class TSchedulerEvent;
class TSchedulerFilteredEventList;

class TSchedulerEventRecurrenceInfo {
public:
    explicit TSchedulerEventRecurrenceInfo(TSchedulerEvent* event) : event_(event) {}
    TSchedulerEvent* Event() const { return event_; }

    RecurrencePatternRecord GetData() const;  // the value, or the block
    void SetData(size_t offset, const std::string& bytes);

    int32_t OccurrenceCount() const { return GetData().OccurrenceCount; }
    int32_t DayNumber() const { return GetData().DayNumber; }
    uint8_t DayType() const { return GetData().DayType; }
    TDateTime EndDate() const;
    uint8_t OccurDays() const { return GetData().OccurDays; }
    int32_t Periodicity() const { return GetData().Periodicity; }
    uint8_t RecurrenceKind() const { return GetData().RecurrenceKind; }
    int32_t YearPeriodicity() const { return GetData().YearPeriodicity; }
    TDateTime DismissedDay() const { return GetData().DismissedDay; }

    void SetOccurrenceCount(int32_t v);
    void SetDayNumber(int32_t v);
    void SetDayType(uint8_t v);
    void SetEndDate(TDateTime v);
    void SetOccurDays(uint8_t v);
    void SetPeriodicity(int32_t v);
    void SetRecurrenceKind(uint8_t v);
    void SetYearPeriodicity(int32_t v);
    void SetDismissedDay(TDateTime v);

    TDateTime StartDate() const;
    TDateTime SeriesEnd() const;
    void SetDefaultValues();
    void Assign(const TSchedulerEventRecurrenceInfo& source);
    int GetValidStatus() const;  // 0 valid, 1 some months lack the day, 2 invalid, 3 overlap/none
    void MoveToFirstOccurrence();
    bool GetOccurrences(TSchedulerFilteredEventList& list, TDateTime start, TDateTime finish);
    SeriesSpec Series() const;
    // The week start and work days the series is walked with: its store's.
    const CalendarLocale& Locale() const;

private:
    TSchedulerEvent* event_;
};

// Replaceable wording of a series.
using RecurrenceDescriptionProc = std::string (*)(const TSchedulerEventRecurrenceInfo&, bool longForm);
std::string DefaultRecurrenceDescription(const TSchedulerEventRecurrenceInfo& info, bool longForm);
extern RecurrenceDescriptionProc GetRecurrenceDescription;

}  // namespace telvo::calendar
