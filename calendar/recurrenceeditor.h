#pragma once
// What the recurrence dialog does, without the dialog: its values as the
// boxes hold them, loading them from a working copy, the presets of each
// kind, the range kept in line, writing them back and what OK decides. The
// window in calendar/ui binds its boxes to a RecurrenceFormValues and asks
// the user what OK's prompts ask.
//
//   RecurrenceFormValues v = LoadRecurrenceValues(copy);
//   v.kind = rkMonthly; ApplyKindPresets(v, rkMonthly); BringRangeInLine(v, copy);
//   if (DecideRecurrenceOk(v, copy, warn, prompts).close) ApplyRecurrenceOk(v, copy);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/event.h"
#include "platform/prompts.h"

namespace telvo::calendar {

// A duration typed by the user, in whole positive minutes: a number alone
// is minutes; a number and a word is the number times the word's unit
// ("minute", "hour", "day", "week", singular, plural or the first letter
// alone, any case; any other word counts as minutes). `decimal` is the
// locale's decimal separator, read as a point. Nothing when the text does
// not start with a number or the result does not fit.
std::optional<int64_t> ParseDuration(std::string_view text, char decimal = '.');

// The fixed choices of the duration list, in list order.
struct DurationChoice {
    const char* text;
    int minutes;
};
inline constexpr DurationChoice kDurationChoices[] = {
    {"0 minutes", 0},   {"5 minutes", 5},    {"10 minutes", 10},  {"15 minutes", 15}, {"20 minutes", 20},
    {"30 minutes", 30}, {"1 hour", 60},      {"2 hours", 120},    {"3 hours", 180},   {"4 hours", 240},
    {"5 hours", 300},   {"6 hours", 360},    {"7 hours", 420},    {"8 hours", 480},   {"9 hours", 540},
    {"10 hours", 600},  {"11 hours", 660},   {"12 hours", 720},   {"18 hours", 1080}, {"1 day", 1440},
    {"2 days", 2880},   {"3 days", 4320},    {"4 days", 5760},    {"1 week", 10080},  {"2 weeks", 20160},
};
// The index of the choice nearest to `minutes` (the first of two as near).
int NearestDurationChoice(int64_t minutes);

// A number box's text as a number: the whole trimmed text as a decimal
// integer, 1 when it is not one.
int ReadNumberBox(std::string_view text);

enum class RecurrenceRange { NoEndDate, EndAfter, EndBy };

// The dialog's boxes. Numbers stay text, as typed; lists are indexes.
struct RecurrenceFormValues {
    TDateTime startDay = 0;  // deStart
    int startMinute = 0;     // teStart, minutes after midnight
    int endMinute = 0;       // teEnd
    std::string duration;    // cbDuration

    int kind = rkDaily;
    // daily
    bool everyWeekday = false;
    std::string day = "1";
    // weekly
    std::string numOfWeek = "1";
    uint8_t weekDays = 0;  // bit 0 Sunday .. bit 6 Saturday
    // monthly: "Day N of every M month(s)" or "The W D of every M month(s)"
    bool monthlyThe = false;
    std::string numOfDay = "1", numMonth = "1", numMonth1 = "1";
    int week = 0, dayKind = 0;  // cbWeek, cbDay
    // yearly: "Every <month> N" or "The W D of <month>"
    bool yearlyThe = false;
    int month = 0;  // cbMonths
    std::string dayOfMonth = "1";
    int week1 = 0, dayKind1 = 0, month1 = 0;  // cbWeek1, cbDay1, cbMonths1

    RecurrenceRange range = RecurrenceRange::NoEndDate;
    std::string endAfter = "10";
    TDateTime endBy = 0;
};

// Widths of the number boxes: the count after "End after" takes more, so a
// count computed from an end date is never cut.
inline constexpr int kNumberBoxDigits = 4;
inline constexpr int kEndAfterDigits = 6;

// The boxes filled from a working copy.
RecurrenceFormValues LoadRecurrenceValues(TSchedulerEvent& copy);
// Choosing a kind: its presets from the day in deStart.
void ApplyKindPresets(RecurrenceFormValues& v, int kind);
// The start day plus the start time; the parsed duration or `fallback`.
TDateTime FormStart(const RecurrenceFormValues& v);
TDateTime FormDuration(const RecurrenceFormValues& v, TDateTime fallback);

// Writes the boxes into `copy` (which must be a pattern); unless loading,
// moves it to its first occurrence. Throws EScheduler when the pattern
// yields none.
void WriteRecurrenceValues(const RecurrenceFormValues& v, TSchedulerEvent& copy, bool loading = false);

// Keeping the range in line over a temporary copy of `copy`. Both throw
// EScheduler like writing.
void RecomputeOccurrenceCount(RecurrenceFormValues& v, TSchedulerEvent& copy);
void RecomputeEndDate(RecurrenceFormValues& v, TSchedulerEvent& copy);
void BringRangeInLine(RecurrenceFormValues& v, TSchedulerEvent& copy);

// The controls OK checks, named as the dialog names them.
enum class RecurrenceControl { None, Day, NumOfWeek, FirstWeekDay, NumOfDay, NumMonth, NumMonth1, DayOfMonth };

struct RecurrenceOkDecision {
    bool close = false;
    RecurrenceControl focus = RecurrenceControl::None;  // the failing control
};
// OK's checks and questions (told and asked through prompts; a question
// nobody answers keeps the dialog open): whether the dialog closes, and
// which control takes the focus when a check failed.
RecurrenceOkDecision DecideRecurrenceOk(const RecurrenceFormValues& v, TSchedulerEvent& copy,
                                        bool warnAboutExceptions, const platform::UserPrompts& prompts);

// Closing with OK: the copy becomes a pattern with the dialog's values.
// Answers whether this changed a simple event into a series. Throws
// EScheduler like writing.
bool ApplyRecurrenceOk(const RecurrenceFormValues& v, TSchedulerEvent& copy);
// Closing with "Remove recurrence".
void ApplyRecurrenceRemove(TSchedulerEvent& copy, bool callerDeletesExceptions);

}  // namespace telvo::calendar
