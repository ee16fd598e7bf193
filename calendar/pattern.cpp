/*
 * Reads and writes an event's recurrence pattern as a fixed-size byte record held in the event.
 * Each setter patches its field's bytes at a fixed offset. Derived answers (series end, validity,
 * first occurrence, occurrences in a range) build a SeriesSpec from the pattern event and walk it
 * with TSchedulerOccurrenceCalculator, using the store's locale. The pattern event is the event
 * itself or, for a linked member, its pattern. End dates are stored shifted by the event's time
 * bias and shifted back on reading. DefaultRecurrenceDescription words a series and is reached
 * through the replaceable GetRecurrenceDescription pointer.
 */
#include "calendar/pattern.h"

#include <cmath>

#include "calendar/storage.h"
#include "common/text.h"

namespace telvo::calendar {

RecurrencePatternRecord TSchedulerEventRecurrenceInfo::GetData() const {
    // A stored value of the wrong size yields the record FromBytes returns for bad input, not a
    // partial read.
    return RecurrencePatternRecord::FromBytes(event_->RecurrenceData());
}

void TSchedulerEventRecurrenceInfo::SetData(size_t offset, const std::string& bytes) {
    std::string value = event_->RecurrenceData();
    // Any stored value that is not record-sized, an empty one included, is replaced by the default
    // block first. This is how the first setter on a fresh event produces a full record.
    if (value.size() != kRecurrenceRecordSize) value = RecurrenceBlockBytes();
    // A patch that would run past the record's end is dropped, leaving the stored value unchanged.
    if (offset + bytes.size() > value.size()) return;
    value.replace(offset, bytes.size(), bytes);
    event_->SetRecurrenceData(value);
}

namespace {
std::string I32(int32_t v) { std::string s; PutInt32(s, v); return s; }
std::string F64(double v) { std::string s; PutDouble(s, v); return s; }
std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
using R = RecurrencePatternRecord;
}  // namespace

// The stored end date carries the event's time bias, which SetEndDate adds. For example, with bias
// 0.25 a stored 45000.25 reads back as 45000.
TDateTime TSchedulerEventRecurrenceInfo::EndDate() const { return AddDays(GetData().EndDate, -event_->GetTimeBias()); }
void TSchedulerEventRecurrenceInfo::SetOccurrenceCount(int32_t v) { SetData(R::oCount, I32(v)); }
void TSchedulerEventRecurrenceInfo::SetDayNumber(int32_t v) { SetData(R::oDayNumber, I32(v)); }
void TSchedulerEventRecurrenceInfo::SetDayType(uint8_t v) { SetData(R::oDayType, U8(v)); }
void TSchedulerEventRecurrenceInfo::SetEndDate(TDateTime v) {
    SetData(R::oEndDate, F64(AddDays(CutToMinute(v), event_->GetTimeBias())));
}
void TSchedulerEventRecurrenceInfo::SetOccurDays(uint8_t v) { SetData(R::oOccurDays, U8(v)); }
void TSchedulerEventRecurrenceInfo::SetPeriodicity(int32_t v) { SetData(R::oPeriodicity, I32(v)); }
void TSchedulerEventRecurrenceInfo::SetRecurrenceKind(uint8_t v) { SetData(R::oKind, U8(v)); }
void TSchedulerEventRecurrenceInfo::SetYearPeriodicity(int32_t v) { SetData(R::oYearPeriodicity, I32(v)); }
void TSchedulerEventRecurrenceInfo::SetDismissedDay(TDateTime v) {
    const double d = std::trunc(v);
    // Truncates toward zero and then clamps into the int32 range, so 45123.7 becomes 45123, -1.5
    // becomes -1 and -3e10 becomes INT32_MIN.
    const int32_t day = d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d));
    SetData(R::oDismissedDay, I32(day));
}

const CalendarLocale& TSchedulerEventRecurrenceInfo::Locale() const {
    // One shared default locale is used by every event without a store.
    static const CalendarLocale fixed;  // a detached event: the default week
    return event_->Storage() ? event_->Storage()->Locale() : fixed;
}

// Only the day part is kept, so the walk starts from the start's day and not its time.
TDateTime TSchedulerEventRecurrenceInfo::StartDate() const { return std::trunc(event_->Start()); }

SeriesSpec TSchedulerEventRecurrenceInfo::Series() const {
    const TSchedulerEvent* p = event_;
    // A member that is linked and not pending is walked as its pattern's series: the pattern's
    // start, finish and record.
    if (event_->EventType() != etPattern && !event_->PatternPending() && event_->Pattern())
        p = event_->Pattern();
    SeriesSpec s;
    s.originStart = p->Start();
    s.originFinish = p->Finish();
    s.pattern = p->RecurrenceInfo().GetData();
    // The end date is unbiased with the pattern's own bias, not the member's.
    s.pattern.EndDate = AddDays(s.pattern.EndDate, -p->GetTimeBias());
    return s;
}

TDateTime TSchedulerEventRecurrenceInfo::SeriesEnd() const {
    const auto p = GetData();
    // With a count, the walk steps that many occurrences from the start and reports the day where
    // it stopped. For example, count 3 on a weekly pattern gives the third occurrence's day.
    if (p.OccurrenceCount > 0) {
        TSchedulerOccurrenceCalculator calc(Series(), StartDate(), kLastDayOfSeries, false, Locale());
        calc.SkipOccurrences(p.OccurrenceCount);
        return std::trunc(calc.OccurrenceStart);
    }
    // Count 0 means the series ends by date; a negative count means it has no end, which gives
    // NullDate.
    if (p.OccurrenceCount == 0) return EndDate();
    return NullDate;
}

void TSchedulerEventRecurrenceInfo::SetDefaultValues() {
    SetOccurrenceCount(-1);
    SetDayNumber(1);
    SetDayType(0);
    // The block's value itself, whatever the bias: no end date.
    SetData(R::oEndDate, F64(-1.0));
    // Bit 0 is Sunday in DayOfWeek0's numbering, so a start on a Monday sets 0x02.
    SetOccurDays(static_cast<uint8_t>(1u << DayOfWeek0(static_cast<int64_t>(StartDate()))));
    SetPeriodicity(1);
    SetRecurrenceKind(rkWeekly);
    SetYearPeriodicity(1);
}

void TSchedulerEventRecurrenceInfo::Assign(const TSchedulerEventRecurrenceInfo& source) {
    // Copies the raw bytes, so a wrong-sized value is copied as it is.
    event_->SetRecurrenceData(source.event_->RecurrenceData());
}

int TSchedulerEventRecurrenceInfo::GetValidStatus() const {
    const int type = event_->EventType();
    // Event types outside 1..4 report 0 without being checked further.
    if (type < 1 || type > 4) return 0;
    const auto p = GetData();
    int result = 2;
    // A daily pattern on week days is accepted only with periodicity 1. A monthly pattern on days
    // 29 to 31 is accepted but gives 1, because some months lack that day. For a yearly pattern,
    // Periodicity holds the month, and the day is checked against that month in 2000, a leap year,
    // so 29 February passes.
    switch (p.RecurrenceKind) {
        case rkDaily:
            if ((p.DayType == cdtEveryDay && p.Periodicity > 0) ||
                (p.DayType == cdtWeekDay && p.Periodicity == 1))
                result = 0;
            break;
        case rkWeekly:
            if (p.Periodicity > 0 && (p.OccurDays & 0x7F)) result = 0;
            break;
        case rkMonthly:
            if (p.DayType != cdtDay) result = p.Periodicity > 0 ? 0 : 2;
            else if (p.Periodicity > 0 && p.DayNumber >= 1 && p.DayNumber <= 31)
                result = p.DayNumber >= 29 ? 1 : 0;
            break;
        case rkYearly:
            if (p.Periodicity >= 1 && p.Periodicity <= 12) {
                if (p.DayType != cdtDay) result = 0;
                else if (p.DayNumber > 0 && p.DayNumber <= MonthLength(2000, p.Periodicity)) result = 0;
            }
            break;
    }
    if (result == 2) return 2;
    TSchedulerOccurrenceCalculator calc(Series(), StartDate(), kLastDayOfSeries, false, Locale());
    if (!calc.GetNextOccurrence()) return 3;
    // A single occurrence has nothing to overlap.
    if (p.OccurrenceCount == 1) return result;
    double prevFinish = calc.OccurrenceFinish;
    // Only occurrences in the first 14 days after the first one are compared. Monthly and yearly
    // patterns stop after the first pair.
    const double limit = AddDays(calc.OccurrenceStart, 14);
    const bool allDay = event_->AllDayEvent();
    for (;;) {
        if (!calc.GetNextOccurrence()) return result;
        // All-day events compare whole days. For example, a two-day all-day event repeating daily
        // ends on day d+2, after the next start on day d+1, which gives 3.
        const bool overlap = allDay ? std::trunc(prevFinish) > std::trunc(calc.OccurrenceStart)
                                    : Earlier(calc.OccurrenceStart, prevFinish);
        if (overlap) return 3;
        prevFinish = calc.OccurrenceFinish;
        if (p.RecurrenceKind == rkMonthly || p.RecurrenceKind == rkYearly) return result;
        if (Earlier(limit, calc.OccurrenceStart)) return result;
    }
}

void TSchedulerEventRecurrenceInfo::MoveToFirstOccurrence() {
    TSchedulerOccurrenceCalculator calc(Series(), StartDate(), kLastDayOfSeries, false, Locale());
    // A pattern with no first occurrence cannot be placed, so this throws before the event moves.
    if (!calc.GetNextOccurrence()) throw EScheduler("The recurrence pattern is not valid.");
    event_->TryMoveTo(calc.OccurrenceStart);
}

bool TSchedulerEventRecurrenceInfo::GetOccurrences(TSchedulerFilteredEventList& list,
                                                   TDateTime start, TDateTime finish) {
    TSchedulerEvent* e = event_;
    const int type = e->EventType();
    if ((type == etOccurrence || type == etException || type == etCustom) && e->Pattern())
        start = e->Pattern()->Start();
    list.Init(e->Storage(), std::trunc(start), finish);
    // Only a pattern, or an event whose pattern is pending, adds occurrences; for other events the
    // list is only initialised.
    if (type == etPattern || e->PatternPending()) list.AddOccurrences(e, Variant::Null());
    return list.Count() > 0;
}

std::string DefaultRecurrenceDescription(const TSchedulerEventRecurrenceInfo& info, bool longForm) {
    const TSchedulerEvent* e = info.Event();
    const int type = e->EventType();
    if (type < 1 || type > 4) return {};
    // The times are taken from the pattern when the event is linked to one, otherwise from the
    // event itself.
    const TSchedulerEvent* t = (type == etPattern || !e->Pattern()) ? e : e->Pattern();
    // A member of a series tells the series: its start and end are the
    // pattern's, not counted from the member's own day.
    const TSchedulerEventRecurrenceInfo& series =
        type != etPattern && !e->PatternPending() && e->Pattern() ? t->RecurrenceInfo() : info;
    const auto p = series.GetData();
    const std::string times = RecurrenceTimesPart(t->Start(), t->Finish(), t->AllDayEvent());
    // The short form is just the body followed by the times, for example "every 2 weeks on Monday
    // and Friday" followed by its from/to part.
    if (!longForm) return RecurrenceBody(p) + times;
    std::string out = "Occurs " + RecurrenceBody(p) + " effective " +
                      FormatDateTime("ddddd", series.StartDate());
    // " until " is added only when there is a count or an end date; SeriesEnd gives the last day
    // for either.
    if (p.OccurrenceCount >= 0) out += " until " + FormatDateTime("ddddd", series.SeriesEnd());
    return out + times + ".";
}

// This is the default wording; assigning another function of the same signature replaces it for
// every caller.
RecurrenceDescriptionProc GetRecurrenceDescription = &DefaultRecurrenceDescription;

}  // namespace telvo::calendar
