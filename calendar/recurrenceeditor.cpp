/*
 * Moves a scheduler event's recurrence between the event and the values of a recurrence dialog.
 * LoadRecurrenceValues fills a RecurrenceFormValues from the event, and WriteRecurrenceValues
 * writes such values back onto an event. The recompute and check functions first write the form
 * onto a TemporaryPattern copy, so the event being edited stays as it was until ApplyRecurrenceOk.
 * Occurrence counts and end dates come from walking the written pattern with
 * TSchedulerOccurrenceCalculator from the series start. A text box that is not a plain integer
 * reads as 1.
 */
#include "calendar/recurrenceeditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/text.h"

namespace telvo::calendar {

namespace {

constexpr const char* kInvalidPattern = "The recurrence pattern is not valid.";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes the word by value so it can be lowercased in place. An empty or unknown word gives 1, so a
// bare number counts as minutes. A single letter matches the first letter of the singular form,
// and the table order decides the match: "m" gives 1, "h" 60, "d" 1440 and "w" 10080.
int64_t UnitOf(std::string word) {
    for (char& c : word) c = Lower(c);
    struct Unit {
        const char* one;
        const char* many;
        int64_t minutes;
    };
    static constexpr Unit units[] = {
        {"minute", "minutes", 1}, {"hour", "hours", 60}, {"day", "days", 1440}, {"week", "weeks", 10080}};
    for (const Unit& u : units)
        if (word == u.one || word == u.many || (word.size() == 1 && word[0] == u.one[0])) return u.minutes;
    return 1;
}

// Rounds the fraction of the day to whole minutes. The % 1440 folds a time that rounds up to the
// next midnight back to 0; for example, 23:59:50 rounds to 1440 and becomes 0.
int MinuteOfDay(TDateTime t) {
    const double line = ToLinear(t);
    return static_cast<int>(std::llround((line - std::floor(line)) * 1440.0)) % 1440;
}

// Gives the zero-based week that holds the day. Days 1..7 give 0 and 15 gives 2, while 29..31 all
// give 4, which is the form's last-week slot.
int WeekOfMonth(int dayOfMonth) { return std::min((dayOfMonth - 1) / 7, 4); }

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Allows one second either side of a whole day, so times that gain rounding error in the double
// still count as midnight.
bool OnMidnight(TDateTime t) {
    const double line = ToLinear(t);
    return std::fabs(line - std::round(line)) < 1.0 / 86400.0;
}

// A working copy of the same store that takes the dialog's values without
// touching the one the dialog edits.
std::unique_ptr<TSchedulerControlEvent> TemporaryPattern(TSchedulerEvent& copy) {
    auto tmp = std::make_unique<TSchedulerControlEvent>(copy.Storage());
    tmp->Assign(copy);
    tmp->SetEventType(etPattern);
    return tmp;
}

// The count is set to -1 so the walk does not stop at the series' own count. The date after
// skipping n occurrences is then truncated to its day.
TDateTime NthOccurrenceDay(const TSchedulerEvent& e, int n) {
    SeriesSpec s = e.RecurrenceInfo().Series();
    s.pattern.OccurrenceCount = -1;
    TSchedulerOccurrenceCalculator calc(s, e.RecurrenceInfo().StartDate(), kLastDayOfSeries, false,
                                        e.RecurrenceInfo().Locale());
    calc.SkipOccurrences(n);
    return std::trunc(calc.OccurrenceStart);
}

// Maps a form day-kind index to a stored DayType as index + 1, capped at 10. A negative index
// gives 1. The load side inverts this with DayType - 1, and the presets' 3 + weekday lands on
// 4..10, Sunday..Saturday.
uint8_t DayTypeOf(int index) { return static_cast<uint8_t>(index < 0 ? 1 : std::min(index + 1, 10)); }

// Only Yes or Ok counts as consent; any other answer is a refusal.
bool Ask(const platform::UserPrompts& prompts, const std::string& text) {
    platform::MessageRequest r;
    r.kind = platform::MessageKind::Confirmation;
    r.text = text;
    const auto a = prompts.Ask(r);
    return a == platform::MessageAnswer::Yes || a == platform::MessageAnswer::Ok;
}

}  // namespace

// Reads text such as "1.5 h" as 90 minutes, or "2,5 days" with ',' as the decimal separator as
// 3600. The sign is dropped by fabs, and text after the unit word is ignored. Input with no
// digits, or a result above INT32_MAX minutes, gives nullopt.
std::optional<int64_t> ParseDuration(std::string_view text, char decimal) {
    std::string s = Trim(text);
    if (decimal != '.')
        for (char& c : s)
            if (c == decimal) c = '.';
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const size_t digits = i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    if (i == digits) return std::nullopt;
    double value = 0;
    // Starts past a leading '+', because from_chars does not accept one; a '-' is left for
    // from_chars to read.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, s.data() + i, value);
    if (ec != std::errc() || end == first) return std::nullopt;
    i = static_cast<size_t>(end - s.data());
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t w = i;
    while (w < s.size() && IsLetter(s[w])) ++w;
    const double minutes = std::fabs(value) * static_cast<double>(UnitOf(s.substr(i, w - i)));
    if (!std::isfinite(minutes) || minutes > 2147483647.0) return std::nullopt;
    return std::llround(minutes);
}

// Ties keep the earlier entry, because only a strictly smaller distance replaces best.
int NearestDurationChoice(int64_t minutes) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(std::size(kDurationChoices)); ++i)
        if (std::llabs(kDurationChoices[i].minutes - minutes) < std::llabs(kDurationChoices[best].minutes - minutes))
            best = i;
    return best;
}

// Empty text, text out of int range and trailing characters all read as 1. Zero and negative
// numbers come back as written, so callers compare against 1.
int ReadNumberBox(std::string_view text) {
    const std::string s = Trim(text);
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 1;
    return v;
}

TDateTime FormStart(const RecurrenceFormValues& v) { return AddDays(std::trunc(v.startDay), v.startMinute / 1440.0); }

// The fallback is used when the duration text does not parse; a parsed value is converted from
// minutes to days.
TDateTime FormDuration(const RecurrenceFormValues& v, TDateTime fallback) {
    const auto m = ParseDuration(v.duration);
    return m ? static_cast<double>(*m) / 1440.0 : fallback;
}

// Fills the chosen kind's boxes from the start day. For a Thursday the 15th of March: the weekly
// days get bit 4, the monthly day gets "15", week gets 2 and dayKind gets 7 (stored later as
// DayType 8, Thursday), and month gets 2.
void ApplyKindPresets(RecurrenceFormValues& v, int kind) {
    const auto day = static_cast<int64_t>(std::trunc(v.startDay));
    int y, m, d;
    DayToYMD(day, y, m, d);
    const int wd = DayOfWeek0(day);
    switch (kind) {
        case rkDaily:
            v.day = "1";
            v.everyWeekday = false;
            break;
        case rkWeekly:
            v.numOfWeek = "1";
            v.weekDays = static_cast<uint8_t>(1u << wd);
            break;
        case rkMonthly:
            v.numOfDay = std::to_string(d);
            v.numMonth = v.numMonth1 = "1";
            v.week = WeekOfMonth(d);
            v.dayKind = 3 + wd;
            v.monthlyThe = false;
            break;
        case rkYearly:
            v.dayKind1 = 3 + wd;
            v.dayOfMonth = std::to_string(d);
            v.week1 = WeekOfMonth(d);
            v.month = v.month1 = m - 1;
            v.yearlyThe = false;
            break;
    }
    v.kind = kind;
}

// The presets run first, so the boxes of the alternative the pattern does not use still show
// values based on the start day.
RecurrenceFormValues LoadRecurrenceValues(TSchedulerEvent& copy) {
    RecurrenceFormValues v;
    const TDateTime start = copy.Start();
    v.startMinute = MinuteOfDay(start);
    v.endMinute = MinuteOfDay(copy.Finish());
    v.duration = DurationText(std::llround(copy.Duration() * 1440.0));
    v.startDay = std::trunc(start);

    const TSchedulerEventRecurrenceInfo& info = copy.RecurrenceInfo();
    const RecurrencePatternRecord p = info.GetData();
    // A stored kind above rkYearly loads as daily.
    const int kind = p.RecurrenceKind <= rkYearly ? static_cast<int>(p.RecurrenceKind) : static_cast<int>(rkDaily);
    ApplyKindPresets(v, kind);
    switch (kind) {
        case rkDaily:
            v.everyWeekday = p.DayType == cdtWeekDay;
            v.day = v.everyWeekday ? "1" : std::to_string(p.Periodicity);
            break;
        case rkWeekly: {
            v.numOfWeek = std::to_string(p.Periodicity);
            const int type = copy.EventType();
            // Stored weekdays are taken only for a pattern-range event that is not a control
            // event, or one that has a source. Otherwise the preset keeps just the start's
            // weekday.
            const bool hasSource =
                !copy.IsControlEvent() || static_cast<TSchedulerControlEvent&>(copy).Source() != nullptr;
            // The mask keeps bits 0..6, Sunday..Saturday.
            if (type >= etPattern && type <= etCustom && hasSource) v.weekDays = p.OccurDays & 0x7F;
            break;
        }
        case rkMonthly:
            if (p.DayType != cdtDay) {
                v.monthlyThe = true;
                v.numMonth1 = std::to_string(p.Periodicity);
                v.week = Clamp(p.DayNumber - 1, 0, 4);
                v.dayKind = Clamp(p.DayType - 1, 0, 9);
            } else {
                v.numOfDay = std::to_string(p.DayNumber);
                v.numMonth = std::to_string(p.Periodicity);
            }
            break;
        case rkYearly:
            if (p.DayType != cdtDay) {
                v.yearlyThe = true;
                // For yearly patterns, Periodicity holds the month number 1..12, so it becomes the
                // 0..11 month index.
                v.month1 = Clamp(p.Periodicity - 1, 0, 11);
                v.week1 = Clamp(p.DayNumber - 1, 0, 4);
                v.dayKind1 = Clamp(p.DayType - 1, 0, 9);
            } else {
                v.month = Clamp(p.Periodicity - 1, 0, 11);
                v.dayOfMonth = std::to_string(p.DayNumber);
            }
            break;
    }

    // The range over the boxes as loaded: a new weekly series counts the
    // start's weekday, whatever its stored days say.
    const int n = p.OccurrenceCount < 0 ? 10 : p.OccurrenceCount;
    auto tmp = TemporaryPattern(copy);
    // A count of 0 means the series ends on EndDate. The loaded end date is counted through a
    // temporary pattern, and at least 1 is shown.
    if (n == 0) {
        v.range = RecurrenceRange::EndBy;
        v.endBy = std::trunc(info.EndDate());
        // The true argument skips MoveToFirstOccurrence, so the walk starts from the start the
        // form was loaded with.
        WriteRecurrenceValues(v, *tmp, true);
        const auto& t = tmp->RecurrenceInfo();
        TSchedulerOccurrenceCalculator calc(t.Series(), t.StartDate(), kLastDayOfSeries, false, t.Locale());
        v.endAfter = std::to_string(std::max(1, calc.CountUntil(v.endBy)));
    } else {
        v.range = RecurrenceRange::EndAfter;
        v.endAfter = std::to_string(n);
        WriteRecurrenceValues(v, *tmp, true);
        v.endBy = NthOccurrenceDay(*tmp, n);
        // A series with no end still leaves 10 occurrences and their end day in the boxes, for
        // when the user switches the range.
        if (p.OccurrenceCount < 0) v.range = RecurrenceRange::NoEndDate;
    }
    return v;
}

void WriteRecurrenceValues(const RecurrenceFormValues& v, TSchedulerEvent& copy, bool loading) {
    const TDateTime s = FormStart(v);
    const TDateTime duration = FormDuration(v, copy.Duration());
    const TDateTime f = AddDays(s, duration);
    // All-day needs both ends on midnight and a duration of at least one day less one second; for
    // example, 0:00 with "1 day" gives 1440 minutes, 1.0 days.
    copy.SetAllDayEvent(OnMidnight(s) && OnMidnight(f) && duration >= 1.0 - 1.0 / 86400.0);
    copy.SetStart(s);
    copy.SetFinish(f);

    TSchedulerEventRecurrenceInfo& info = copy.RecurrenceInfo();
    info.SetRecurrenceKind(static_cast<uint8_t>(v.kind));
    switch (v.range) {
        case RecurrenceRange::NoEndDate:
            info.SetOccurrenceCount(-1);
            break;
        case RecurrenceRange::EndAfter:
            info.SetOccurrenceCount(ReadNumberBox(v.endAfter));
            break;
        case RecurrenceRange::EndBy:
            info.SetOccurrenceCount(0);
            // Only the day part of the end date is stored.
            info.SetEndDate(std::trunc(v.endBy));
            break;
    }
    switch (v.kind) {
        case rkDaily:
            info.SetDayType(v.everyWeekday ? cdtWeekDay : cdtEveryDay);
            // Every weekday is stored with periodicity 1, whatever the day box says.
            info.SetPeriodicity(v.everyWeekday ? 1 : ReadNumberBox(v.day));
            break;
        case rkWeekly:
            info.SetPeriodicity(ReadNumberBox(v.numOfWeek));
            info.SetOccurDays(v.weekDays & 0x7F);
            break;
        case rkMonthly:
            if (v.monthlyThe) {
                info.SetDayType(DayTypeOf(v.dayKind));
                info.SetDayNumber(v.week + 1);
                info.SetPeriodicity(ReadNumberBox(v.numMonth1));
            } else {
                info.SetDayType(cdtDay);
                info.SetDayNumber(ReadNumberBox(v.numOfDay));
                info.SetPeriodicity(ReadNumberBox(v.numMonth));
            }
            break;
        case rkYearly:
            if (v.yearlyThe) {
                info.SetDayType(DayTypeOf(v.dayKind1));
                info.SetDayNumber(v.week1 + 1);
                // The yearly month goes into Periodicity as 1..12, which is what
                // LoadRecurrenceValues reads back.
                info.SetPeriodicity(v.month1 + 1);
            } else {
                info.SetDayType(cdtDay);
                info.SetPeriodicity(v.month + 1);
                info.SetDayNumber(ReadNumberBox(v.dayOfMonth));
            }
            break;
    }
    // Outside loading, the start is moved onto the pattern's first occurrence, so the stored start
    // may differ from the form's.
    if (!loading) info.MoveToFirstOccurrence();
}

void RecomputeOccurrenceCount(RecurrenceFormValues& v, TSchedulerEvent& copy) {
    auto tmp = TemporaryPattern(copy);
    WriteRecurrenceValues(v, *tmp);
    const auto& info = tmp->RecurrenceInfo();
    TSchedulerOccurrenceCalculator calc(info.Series(), info.StartDate(), kLastDayOfSeries, false, info.Locale());
    // The end minute is added so that an occurrence on the end day counts. The result is at least
    // 1.
    v.endAfter = std::to_string(std::max(1, calc.CountUntil(AddDays(std::trunc(v.endBy), v.endMinute / 1440.0))));
}

void RecomputeEndDate(RecurrenceFormValues& v, TSchedulerEvent& copy) {
    auto tmp = TemporaryPattern(copy);
    // Works on a copy with the range set to EndAfter, so the count box is written. If SeriesEnd
    // returns NullDate, endBy keeps its value.
    RecurrenceFormValues counted = v;
    counted.range = RecurrenceRange::EndAfter;
    WriteRecurrenceValues(counted, *tmp);
    const TDateTime end = tmp->RecurrenceInfo().SeriesEnd();
    if (end != NullDate) v.endBy = end;
}

void BringRangeInLine(RecurrenceFormValues& v, TSchedulerEvent& copy) {
    // Keeps whichever range box the user did not choose in step with the one they did. NoEndDate
    // takes the same path as EndAfter.
    if (v.range == RecurrenceRange::EndBy) RecomputeOccurrenceCount(v, copy);
    else RecomputeEndDate(v, copy);
}

RecurrenceOkDecision DecideRecurrenceOk(const RecurrenceFormValues& v, TSchedulerEvent& copy,
                                        bool warnAboutExceptions, const platform::UserPrompts& prompts) {
    RecurrenceControl failing = RecurrenceControl::None;
    switch (v.kind) {
        case rkDaily:
            if (ReadNumberBox(v.day) < 1) failing = RecurrenceControl::Day;
            break;
        case rkWeekly:
            if (ReadNumberBox(v.numOfWeek) < 1) failing = RecurrenceControl::NumOfWeek;
            else if (!(v.weekDays & 0x7F)) failing = RecurrenceControl::FirstWeekDay;
            break;
        case rkMonthly: {
            const int day = ReadNumberBox(v.numOfDay);
            // The monthly check reads all three boxes, whether or not the "the" form is selected.
            if (day < 1 || day > 31) failing = RecurrenceControl::NumOfDay;
            else if (ReadNumberBox(v.numMonth) < 1) failing = RecurrenceControl::NumMonth;
            else if (ReadNumberBox(v.numMonth1) < 1) failing = RecurrenceControl::NumMonth1;
            break;
        }
        case rkYearly: {
            const int day = ReadNumberBox(v.dayOfMonth);
            // Uses leap year 2000, so 29 is allowed for February.
            if (day < 1 || day > MonthLength(2000, Clamp(v.month + 1, 1, 12))) failing = RecurrenceControl::DayOfMonth;
            break;
        }
    }
    if (failing != RecurrenceControl::None) {
        prompts.Tell(platform::MessageKind::Warning, kInvalidPattern);
        return {false, failing};
    }

    // Status 0 accepts the pattern, 1 means some months lack the chosen day, and 3 means the
    // duration is too long for the interval. Any other status reports the pattern as not valid.
    int status = 2;
    {
        auto tmp = TemporaryPattern(copy);
        try {
            WriteRecurrenceValues(v, *tmp);
            status = tmp->RecurrenceInfo().GetValidStatus();
        } catch (const EScheduler& e) {
            prompts.Tell(platform::MessageKind::Error, e.what());
            // A thrown EScheduler is shown to the user and gives a default decision.
            return {};
        }
    }
    // The question is asked only when warnAboutExceptions is set; otherwise consent is assumed.
    const auto exceptionsLost = [&] {
        return !warnAboutExceptions ||
               Ask(prompts, "Any exceptions associated with this recurring event will be lost. Is this OK?");
    };
    switch (status) {
        case 0:
            return {exceptionsLost(), RecurrenceControl::None};
        case 1:
            if (!exceptionsLost()) return {};
            return {Ask(prompts, "Some months have fewer than " + Trim(v.numOfDay) +
                        " days. For these months, the occurrence will fall on the last day of the month."),
                    RecurrenceControl::None};
        case 3:
            prompts.Tell(platform::MessageKind::Warning,
                                  "The duration of the event must be shorter than how frequently it occurs. "
                                  "Shorten the duration, or change the recurrence pattern in the Recurrence dialog box.");
            return {};
        default:
            prompts.Tell(platform::MessageKind::Warning, kInvalidPattern);
            return {};
    }
}

bool ApplyRecurrenceOk(const RecurrenceFormValues& v, TSchedulerEvent& copy) {
    const int before = copy.EventType();
    // Written over a backup, so a pattern that fails leaves the copy as it was.
    TSchedulerControlEvent backup(copy.Storage());
    backup.Assign(copy);
    try {
        copy.SetEventType(etPattern);
        WriteRecurrenceValues(v, copy);
        // The finish is set again after WriteRecurrenceValues may have moved the start to the
        // first occurrence, so the form's duration is kept.
        copy.SetFinish(AddDays(copy.Start(), FormDuration(v, copy.Duration())));
    } catch (const EScheduler&) {
        copy.Assign(backup);
        throw;
    }
    // True only when the event was not recurring before.
    return before == etNone;
}

void ApplyRecurrenceRemove(TSchedulerEvent& copy, bool callerDeletesExceptions) {
    // Exceptions are deleted before the type is cleared; a caller that passes true takes charge of
    // deleting them.
    if (!callerDeletesExceptions) copy.DeleteExceptions();
    copy.SetEventType(etNone);
}

}  // namespace telvo::calendar
