/*
 * Tests the recurrence dialog's logic without a window. It covers parsing durations and number
 * boxes, loading form values from an event copy, presets for each kind, keeping the end date and
 * the count in step, deciding OK with its prompts, and writing or removing the pattern. Answers
 * scripts the user: it installs a platform message hook and also hands out UserPrompts, so every
 * message is recorded and each confirmation is answered from a list. RecurrenceEditorTest gives
 * each test a store and builds new copies from it. The decision helpers are expected to leave a
 * copy at etNone; only ApplyRecurrenceOk turns it into a pattern.
 */
#include "calendar/recurrenceeditor.h"

#include <gtest/gtest.h>

#include <vector>

#include "calendar/tests/helpers.h"
#include "platform/hooks.h"

namespace telvo::calendar {
namespace recurrenceeditor_test {

using testing::At;
using testing::StoreFixture;

// The cases show that spaces around the text are ignored and the unit's case does not matter. The
// unit may follow the number with or without a space, and a word other than h, d or w counts as
// minutes. A minus sign is dropped, fractions are rounded to whole minutes (1.5 gives 2), and the
// decimal mark is the one passed in. Text with no leading number, a lone sign or too large a
// result gives nullopt.
TEST(DurationParser, ReadsNumbersAndUnits) {
    struct Case {
        const char* text;
        char decimal;
        std::optional<int64_t> minutes;
    } cases[] = {
        {"90", '.', 90},
        {"  90  ", '.', 90},
        {"1.5 h", '.', 90},
        {"1.5h", '.', 90},
        {"1.5 H", '.', 90},
        {"2 hours", '.', 120},
        {"1 hour", '.', 60},
        {"2 days", '.', 2880},
        {"2 d", '.', 2880},
        {"1 Day", '.', 1440},
        {"3 weeks", '.', 30240},
        {"1 w", '.', 10080},
        {"5 m", '.', 5},
        {"5 minutes", '.', 5},
        {"7 fortnights", '.', 7},  // any other word counts as minutes
        {"-5", '.', 5},
        {"-1 h", '.', 60},
        {"1.5", '.', 2},  // rounded to whole minutes
        {"0", '.', 0},
        {"abc", '.', std::nullopt},
        {"", '.', std::nullopt},
        {"h 5", '.', std::nullopt},
        {"-", '.', std::nullopt},
        {"1,5 h", ',', 90},  // comma locale
        {"0,25 d", ',', 360},
        {"99999999999 weeks", '.', std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDuration(c.text, c.decimal), c.minutes) << c.text;
}

// NearestDurationChoice returns an index into kDurationChoices: 90 lands on one hour, 1500 on one
// day, and anything past the largest choice on two weeks. ReadNumberBox takes only a trimmed run
// of digits; anything else, including empty text or "3a", reads as 1, while "0" stays 0.
TEST(DurationParser, NearestChoiceAndNumberBoxes) {
    EXPECT_STREQ(kDurationChoices[NearestDurationChoice(90)].text, "1 hour");
    EXPECT_STREQ(kDurationChoices[NearestDurationChoice(1500)].text, "1 day");
    EXPECT_STREQ(kDurationChoices[NearestDurationChoice(100000)].text, "2 weeks");
    EXPECT_EQ(ReadNumberBox(" 007 "), 7);
    EXPECT_EQ(ReadNumberBox("0"), 0);
    EXPECT_EQ(ReadNumberBox("x"), 1);
    EXPECT_EQ(ReadNumberBox(""), 1);
    EXPECT_EQ(ReadNumberBox("3a"), 1);
}

// Records every question and answers them from a list (Yes when it runs out).
struct Answers {
    std::vector<std::string> asked;
    std::vector<platform::MessageAnswer> replies;
    // Every text is recorded in order; a message that is not a confirmation gets Ok without using
    // a reply, and confirmations take the scripted replies front first, then Yes once the list is
    // empty.
    platform::MessageAnswer Answer(const platform::MessageRequest& r) {
        asked.push_back(r.text);
        if (r.kind != platform::MessageKind::Confirmation) return platform::MessageAnswer::Ok;
        if (replies.empty()) return platform::MessageAnswer::Yes;
        auto a = replies.front();
        replies.erase(replies.begin());
        return a;
    }
    // The hook sends boxes shown straight through the platform to the same script, so they are
    // recorded too.
    Answers() {
        platform::setMessageHook([this](const platform::MessageRequest& r) { return Answer(r); });
    }
    // Clearing the hook stops later code from calling into this object after it is gone.
    ~Answers() { platform::setMessageHook({}); }
    platform::UserPrompts Prompts() {
        platform::UserPrompts p;
        // tell wraps the kind and text in a request with an empty middle field and throws the
        // answer away, since a warning has no choice to return.
        p.tell = [this](platform::MessageKind kind, const std::string& text) { Answer({kind, {}, text}); };
        p.ask = [this](const platform::MessageRequest& r) { return Answer(r); };
        return p;
    }
};

struct RecurrenceEditorTest : ::testing::Test {
    StoreFixture f;
    // The copy is built from the store rather than from a stored event, so it starts as a new
    // event of type etNone with only the given times.
    std::unique_ptr<TSchedulerControlEvent> NewCopy(TDateTime start, TDateTime finish) {
        auto copy = std::make_unique<TSchedulerControlEvent>(f.store.get());
        copy->SetStart(start);
        copy->SetFinish(finish);
        return copy;
    }
};

TEST_F(RecurrenceEditorTest, NewEventOnTuesdayOpensWeekly) {
    // Loading a plain event presets a weekly pattern on its own weekday. The times become minutes
    // of the day (10:00 is 600), the count box shows 10, and the end date shown is that tenth
    // weekly step, nine weeks on.
    auto copy = NewCopy(At(2026, 3, 3, 10, 0), At(2026, 3, 3, 10, 30));  // a Tuesday
    const RecurrenceFormValues v = LoadRecurrenceValues(*copy);
    EXPECT_EQ(v.kind, rkWeekly);
    EXPECT_EQ(v.numOfWeek, "1");
    EXPECT_EQ(v.weekDays, 1u << 2);
    EXPECT_EQ(v.startDay, At(2026, 3, 3));
    EXPECT_EQ(v.startMinute, 600);
    EXPECT_EQ(v.endMinute, 630);
    EXPECT_EQ(v.duration, "30 minutes");
    EXPECT_EQ(v.range, RecurrenceRange::NoEndDate);
    EXPECT_EQ(v.endAfter, "10");
    EXPECT_EQ(v.endBy, At(2026, 5, 5));  // the tenth Tuesday
}

// The week index matches (day - 1) / 7 in every case: the 8th gives 1, the 22nd gives 3, and both
// the 29th and the 31st give 4. The day kind is DayOfWeek0 of the start day plus 3, and the plain
// day-number form stays selected.
TEST_F(RecurrenceEditorTest, MonthlyPresetsFollowTheStartDay) {
    struct Case {
        int day;
        int week;
    } cases[] = {{7, 0}, {8, 1}, {21, 2}, {22, 3}, {29, 4}, {31, 4}};
    for (const Case& c : cases) {
        RecurrenceFormValues v;
        v.startDay = At(2026, 3, c.day);
        ApplyKindPresets(v, rkMonthly);
        EXPECT_EQ(v.numOfDay, std::to_string(c.day));
        EXPECT_EQ(v.numMonth, "1");
        EXPECT_EQ(v.week, c.week) << c.day;
        EXPECT_EQ(v.dayKind, 3 + DayOfWeek0(static_cast<int64_t>(v.startDay)));
        EXPECT_FALSE(v.monthlyThe);
    }
}

TEST_F(RecurrenceEditorTest, RangeKeptInLine) {
    auto copy = NewCopy(At(2026, 3, 3, 10, 0), At(2026, 3, 3, 10, 30));
    RecurrenceFormValues v = LoadRecurrenceValues(*copy);
    // An end date: the count of Tuesdays up to it.
    v.range = RecurrenceRange::EndBy;
    // Tuesdays from 3 March up to 31 March are the 3rd, 10th, 17th, 24th and 31st: five.
    v.endBy = At(2026, 3, 31);
    BringRangeInLine(v, *copy);
    EXPECT_EQ(v.endAfter, "5");
    // A count: the day of its last occurrence.
    v.range = RecurrenceRange::EndAfter;
    // Three occurrences from 3 March are the 3rd, 10th and 17th, so the end date becomes the 17th.
    v.endAfter = "3";
    BringRangeInLine(v, *copy);
    EXPECT_EQ(v.endBy, At(2026, 3, 17));
    // A daily series over years: the count outgrows four digits and is kept whole.
    ApplyKindPresets(v, rkDaily);
    v.range = RecurrenceRange::EndBy;
    // From 3 March 2026 to 2 March 2056 inclusive is 30 × 365 days plus eight leap days, giving
    // 10958.
    v.endBy = At(2056, 3, 2);
    BringRangeInLine(v, *copy);
    EXPECT_EQ(v.endAfter, "10958");
    EXPECT_LE(v.endAfter.size(), static_cast<size_t>(kEndAfterDigits));
    // The copy itself is left alone.
    EXPECT_EQ(copy->EventType(), etNone);
}

// Each case edits freshly loaded values and then states whether exceptions would be lost (warn),
// the scripted replies, whether the dialog should close, which control gets focus, and every
// message expected, in order. The cases show that an invalid field stops with one warning and
// focus on that field, and that an event longer than its period warns with no focus. Confirmations
// come first for lost exceptions and then for short months, and refusing either keeps the dialog
// open. month is counted from zero, so 1 is February.
TEST_F(RecurrenceEditorTest, OkDecisions) {
    auto copy = NewCopy(At(2026, 3, 3, 10, 0), At(2026, 3, 3, 10, 30));
    struct Case {
        const char* name;
        std::function<void(RecurrenceFormValues&)> edit;
        bool warn;
        std::vector<platform::MessageAnswer> replies;
        bool close;
        RecurrenceControl focus;
        std::vector<std::string> asked;
    };
    const std::string invalid = "The recurrence pattern is not valid.";
    const std::string lost = "Any exceptions associated with this recurring event will be lost. Is this OK?";
    const std::string shortMonths =
        "Some months have fewer than 31 days. For these months, the occurrence will fall on the last day of the month.";
    const std::string tooLong =
        "The duration of the event must be shorter than how frequently it occurs. Shorten the duration, or change "
        "the recurrence pattern in the Recurrence dialog box.";
    using A = platform::MessageAnswer;
    const std::vector<Case> cases = {
        {"weekly valid", [](auto&) {}, false, {}, true, RecurrenceControl::None, {}},
        {"weekly no day", [](auto& v) { v.weekDays = 0; }, false, {}, false, RecurrenceControl::FirstWeekDay, {invalid}},
        {"weekly every 0", [](auto& v) { v.numOfWeek = "0"; }, false, {}, false, RecurrenceControl::NumOfWeek, {invalid}},
        {"warned, OK", [](auto&) {}, true, {A::Yes}, true, RecurrenceControl::None, {lost}},
        {"warned, Cancel", [](auto&) {}, true, {A::No}, false, RecurrenceControl::None, {lost}},
        {"monthly 31, OK",
         [](auto& v) {
             ApplyKindPresets(v, rkMonthly);
             v.numOfDay = "31";
         },
         false, {A::Yes}, true, RecurrenceControl::None, {shortMonths}},
        {"monthly 31, Cancel keeps the dialog",
         [](auto& v) {
             ApplyKindPresets(v, rkMonthly);
             v.numOfDay = "31";
         },
         true, {A::Yes, A::No}, false, RecurrenceControl::None, {lost, shortMonths}},
        {"monthly day 32",
         [](auto& v) {
             ApplyKindPresets(v, rkMonthly);
             v.numOfDay = "32";
         },
         false, {}, false, RecurrenceControl::NumOfDay, {invalid}},
        {"monthly every 0 months",
         [](auto& v) {
             ApplyKindPresets(v, rkMonthly);
             v.numMonth = "0";
         },
         false, {}, false, RecurrenceControl::NumMonth, {invalid}},
        {"daily, two-day event",
         [](auto& v) {
             ApplyKindPresets(v, rkDaily);
             v.duration = "2 days";
         },
         false, {}, false, RecurrenceControl::None, {tooLong}},
        {"daily every 0", [](auto& v) {
             ApplyKindPresets(v, rkDaily);
             v.day = "0";
         },
         false, {}, false, RecurrenceControl::Day, {invalid}},
        {"yearly February 30",
         [](auto& v) {
             ApplyKindPresets(v, rkYearly);
             v.month = 1;
             v.dayOfMonth = "30";
         },
         false, {}, false, RecurrenceControl::DayOfMonth, {invalid}},
        {"yearly February 29", [](auto& v) {
             ApplyKindPresets(v, rkYearly);
             v.month = 1;
             v.dayOfMonth = "29";
         },
         false, {}, true, RecurrenceControl::None, {}},
    };
    // Each case gets new Answers and values reloaded from the same copy; the last check shows that
    // deciding never changes the copy.
    for (const Case& c : cases) {
        Answers answers;
        answers.replies = c.replies;
        RecurrenceFormValues v = LoadRecurrenceValues(*copy);
        c.edit(v);
        const RecurrenceOkDecision d = DecideRecurrenceOk(v, *copy, c.warn, answers.Prompts());
        EXPECT_EQ(d.close, c.close) << c.name;
        EXPECT_EQ(d.focus, c.focus) << c.name;
        EXPECT_EQ(answers.asked, c.asked) << c.name;
        EXPECT_EQ(copy->EventType(), etNone) << c.name;
    }
}

TEST_F(RecurrenceEditorTest, OkWritesThePatternAndRemoveUndoesIt) {
    auto copy = NewCopy(At(2026, 3, 3, 10, 0), At(2026, 3, 3, 10, 30));
    RecurrenceFormValues v = LoadRecurrenceValues(*copy);
    // The duration text sets the finish (10:00 plus 1.5 hours is 11:30), and Tuesday plus Thursday
    // with four occurrences gives the 3rd, 5th, 10th and 12th, the series end checked below.
    v.duration = "1.5 h";
    v.weekDays = (1u << 2) | (1u << 4);
    v.range = RecurrenceRange::EndAfter;
    v.endAfter = "4";
    EXPECT_TRUE(ApplyRecurrenceOk(v, *copy));
    EXPECT_EQ(copy->EventType(), etPattern);
    EXPECT_EQ(copy->Start(), At(2026, 3, 3, 10, 0));
    EXPECT_EQ(copy->Finish(), At(2026, 3, 3, 11, 30));
    const auto p = copy->RecurrenceInfo().GetData();
    EXPECT_EQ(p.RecurrenceKind, rkWeekly);
    EXPECT_EQ(p.OccurDays, (1u << 2) | (1u << 4));
    EXPECT_EQ(p.OccurrenceCount, 4);
    EXPECT_EQ(copy->RecurrenceInfo().SeriesEnd(), At(2026, 3, 12));
    // Reopened, the dialog shows what was written.
    const RecurrenceFormValues again = LoadRecurrenceValues(*copy);
    EXPECT_EQ(again.range, RecurrenceRange::EndAfter);
    EXPECT_EQ(again.duration, "1.5 hours");

    ApplyRecurrenceRemove(*copy, true);
    EXPECT_EQ(copy->EventType(), etNone);
}

// OK ends the series' event its duration after its start, before 1899-12-30
// and across it as after.
TEST_F(RecurrenceEditorTest, OkEndsTheEventItsDurationAfterItsStart) {
    struct Case {
        TDateTime start;
        const char* duration;
        TDateTime finish;
    } cases[] = {
        {At(1879, 3, 17, 10, 0), "1.5 h", At(1879, 3, 17, 11, 30)},
        {At(1899, 12, 29, 23, 0), "2 hours", At(1899, 12, 30, 1, 0)},
        {At(1, 1, 1, 9, 0), "45 minutes", At(1, 1, 1, 9, 45)},
        {At(2026, 3, 3, 10, 0), "1.5 h", At(2026, 3, 3, 11, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Stamp(c.start));
        // Each copy starts 30 minutes long, so the finish checked afterwards can only come from
        // the typed duration; the cases cross midnight onto the epoch and reach back to year 1.
        auto copy = NewCopy(c.start, AddDays(c.start, 30.0 / 1440));
        RecurrenceFormValues v = LoadRecurrenceValues(*copy);
        v.duration = c.duration;
        ApplyRecurrenceOk(v, *copy);
        EXPECT_EQ(testing::Stamp(copy->Start()), testing::Stamp(c.start));
        EXPECT_EQ(testing::Stamp(copy->Finish()), testing::Stamp(c.finish));
    }
}

TEST_F(RecurrenceEditorTest, StartMovesToTheFirstOccurrenceAndAllDayFollowsMidnight) {
    // The copy starts on a Tuesday; with only Thursday chosen, OK moves it two days on, and
    // because it still runs from midnight to midnight it is marked all-day.
    auto copy = NewCopy(At(2026, 3, 3, 0, 0), At(2026, 3, 4, 0, 0));
    RecurrenceFormValues v = LoadRecurrenceValues(*copy);
    v.weekDays = 1u << 4;  // Thursday only
    ApplyRecurrenceOk(v, *copy);
    EXPECT_EQ(copy->Start(), At(2026, 3, 5));
    EXPECT_TRUE(copy->AllDayEvent());
}

// OK's checks show no box: warnings reach the prompts with their kind, the
// questions are Yes/No confirmations, and a question nobody answers keeps
// the dialog open.
TEST_F(RecurrenceEditorTest, OkTellsAndAsksTheCallerNotABox) {
    // noBoxes stays alive for the whole test, covering every check made below.
    const testing::NoBoxes noBoxes("the recurrence checks");
    auto copy = NewCopy(At(2026, 3, 3, 10, 0), At(2026, 3, 3, 10, 30));
    using K = platform::MessageKind;
    struct Case {
        const char* name;
        std::function<void(RecurrenceFormValues&)> edit;
        bool warn;
        K kind;
    };
    const Case cases[] = {
        {"invalid", [](auto& v) { v.weekDays = 0; }, false, K::Warning},
        {"too long",
         [](auto& v) {
             ApplyKindPresets(v, rkDaily);
             v.duration = "2 days";
         },
         false, K::Warning},
        {"exceptions lost", [](auto&) {}, true, K::Confirmation},
        {"short months",
         [](auto& v) {
             ApplyKindPresets(v, rkMonthly);
             v.numOfDay = "31";
         },
         false, K::Confirmation},
    };
    for (const Case& c : cases) {
        RecurrenceFormValues v = LoadRecurrenceValues(*copy);
        c.edit(v);
        std::vector<platform::MessageRequest> seen;
        platform::UserPrompts prompts;
        // tell records its message with withCancel false, and ask answers No, so each confirmation
        // is declined and no case closes the dialog.
        prompts.tell = [&](K kind, const std::string& text) { seen.push_back({kind, {}, text, false}); };
        prompts.ask = [&](const platform::MessageRequest& r) {
            seen.push_back(r);
            return platform::MessageAnswer::No;
        };
        EXPECT_FALSE(DecideRecurrenceOk(v, *copy, c.warn, prompts).close) << c.name;
        // Exactly one message per case shows that the checks stop at the first warning or refusal.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].kind, c.kind) << c.name;
        EXPECT_FALSE(seen[0].withCancel) << c.name;
        // Unanswered: the dialog stays open.
        EXPECT_FALSE(DecideRecurrenceOk(v, *copy, c.warn, {}).close) << c.name;
        EXPECT_EQ(copy->EventType(), etNone) << c.name;
    }
}

}  // namespace recurrenceeditor_test
}  // namespace telvo::calendar
