// The packed recurrence value, its defaults, validation and wording.

#include <gtest/gtest.h>

#include "helpers.h"

namespace telvo::calendar {
namespace pattern_test {

using testing::At;
using testing::StoreFixture;

// Writes each byte as two uppercase hex digits, high nibble first, so byte 0x5A gives "5A" and an
// empty string gives an empty string; taking each byte as unsigned char keeps bytes above 0x7F
// from indexing with a negative value.
std::string Hex(const std::string& b) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : b) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The literal fixes every byte of the block that empty or badly sized data reads as, so any change
// to a default, a field's width or the field order fails here.
TEST(RecurrenceRecord, BlockHasTheDocumentedBytes) {
    EXPECT_EQ(Hex(RecurrenceBlockBytes()),
              "0A000000" "01000000" "00" "000000000000F0BF" "00" "01000000" "00"
              "0000000000000000" "01000000" "00" "00000000");
}

// Every field gets its own value, including both reserved ones, so a swapped or resized field
// changes the hex; the round trip then shows that FromBytes keeps the reserved bytes as read and
// returns the double and the day number exactly.
TEST(RecurrenceRecord, KnownPatternBytesAndRoundTripKeepReservedBytes) {
    RecurrencePatternRecord r;
    r.OccurrenceCount = 5;
    r.DayNumber = 3;
    r.DayType = 6;  // Tuesday
    r.EndDate = 45000.5;
    r.OccurDays = 0x12;  // Monday and Thursday
    r.Periodicity = 2;
    r.RecurrenceKind = rkWeekly;
    r.Reserved1 = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    r.YearPeriodicity = 7;
    r.Reserved2 = 0x5A;
    r.DismissedDay = 46000;
    const std::string b = r.ToBytes();
    // Forty bytes is the only size FromBytes reads as a record, as the next test shows.
    ASSERT_EQ(b.size(), 40u);
    EXPECT_EQ(Hex(b), "05000000" "03000000" "06" "0000000010F9E540" "12" "02000000" "01"
                      "0102030405060708" "07000000" "5A" "B0B30000");
    const auto back = RecurrencePatternRecord::FromBytes(b);
    EXPECT_EQ(back.ToBytes(), b);
    EXPECT_EQ(back.EndDate, 45000.5);
    EXPECT_EQ(back.DismissedDay, 46000);
}

// good is a valid record; cutting it short or padding it with 0x7F must give the whole block
// rather than a partly read record, and 39 and 41 test both sides of the exact size.
TEST(RecurrenceRecord, WrongLengthsReadAsTheBlock) {
    const std::string good = RecurrencePatternRecord{.OccurrenceCount = 3}.ToBytes();
    for (size_t len : {0u, 1u, 39u, 41u, 80u}) {
        std::string b = good;
        b.resize(len, '\x7F');
        EXPECT_EQ(RecurrencePatternRecord::FromBytes(b).ToBytes(), RecurrenceBlockBytes()) << len;
    }
}

// Empty data reads as the block (daily, ten occurrences) until SetDefaultValues writes the
// defaults: weekly with a count of -1.
TEST(RecurrenceAccessor, SimpleEventReadsTheBlockUntilDefaultsAreWritten) {
    StoreFixture f;
    TSchedulerEvent* e = f.store->CreateEvent();
    e->SetRecurrenceData("");
    EXPECT_EQ(e->RecurrenceInfo().RecurrenceKind(), rkDaily);
    EXPECT_EQ(e->RecurrenceInfo().OccurrenceCount(), 10);
    e->RecurrenceInfo().SetDefaultValues();
    EXPECT_EQ(e->RecurrenceInfo().RecurrenceKind(), rkWeekly);
    EXPECT_EQ(e->RecurrenceInfo().OccurrenceCount(), -1);
    e->CancelEditing();
}

// A store keeping global time holds every time plus its bias, before
// 1899-12-30 and across it too: the end date, the reminder and a copy's
// times are stored two hours on and read back as set.
TEST(RecurrenceAccessor, StoredTimesCarryTheStoreBias) {
    StoreFixture f;
    TSchedulerEvent* e = f.Add("a", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    // The bias is set only on the copy, so raw values read through GetData or Value carry the
    // extra two hours, while the accessors take them off again.
    TSchedulerControlEvent copy(e);
    copy.SetTimeBias(2.0 / 24);  // two hours, as a store keeping global time would have
    // The times cover a recent date, dates well before the 1899-12-30 epoch, a late evening that
    // the bias pushes past midnight, half an hour before the epoch that the bias carries across
    // it, and year 1.
    const TDateTime times[] = {At(2026, 5, 1, 12, 30), At(1879, 3, 20, 12, 30), At(1879, 3, 20, 23, 0),
                               At(1899, 12, 29, 23, 30), At(1, 1, 1, 9, 15)};
    for (const TDateTime t : times) {
        SCOPED_TRACE(testing::Stamp(t));
        // The comparison is by stamp text; for example 1899-12-29 23:30 must be stored as
        // 1899-12-30 01:30.
        const std::string stored = testing::Stamp(AddDays(t, 2.0 / 24));
        copy.RecurrenceInfo().SetEndDate(t);
        EXPECT_EQ(testing::Stamp(copy.RecurrenceInfo().GetData().EndDate), stored);
        EXPECT_EQ(testing::Stamp(copy.RecurrenceInfo().EndDate()), testing::Stamp(t));
        // Series() builds its pattern from the unbiased end date, just as EndDate() does.
        EXPECT_EQ(testing::Stamp(copy.RecurrenceInfo().Series().pattern.EndDate), testing::Stamp(t));
        copy.SetReminderDate(t);
        EXPECT_EQ(testing::Stamp(copy.Value(fiReminderDate).ToDouble()), stored);
        EXPECT_EQ(testing::Stamp(copy.ReminderDate()), testing::Stamp(t));
        // The raw setter gets the same bias on Start, and Finish keeps the one-hour length after
        // being read back.
        copy.SetStartFinishRaw(t, AddDays(t, 1.0 / 24));
        EXPECT_EQ(testing::Stamp(copy.Value(fiStart).ToDouble()), stored);
        EXPECT_EQ(testing::Stamp(copy.Start()), testing::Stamp(t));
        EXPECT_EQ(testing::Stamp(copy.Finish()), testing::Stamp(AddDays(t, 1.0 / 24)));
    }
    // No end date is the block's value whatever the bias.
    copy.RecurrenceInfo().SetDefaultValues();
    // -1 marks no end, so the bias must not be added to it, or it would read back as a real date.
    EXPECT_EQ(copy.RecurrenceInfo().GetData().EndDate, -1.0);
}

// One row of the validation table: a label for failure messages, the pattern to store and the
// GetValidStatus result expected.
struct ValidCase {
    const char* name;
    RecurrencePatternRecord p;
    int expected;
};

// The cases give 0 for a valid pattern, 1 for monthly day 31, which is valid but missing in
// shorter months, 2 for a field out of range, and 3 for a series whose end comes before its start.
TEST(RecurrenceAccessor, ValidStatus) {
    // DayType 0 with a DayNumber is a plain day of the month, the same form the text tests word as
    // "day 15 of every month".
    auto monthly = [](int day) {
        return RecurrencePatternRecord{.OccurrenceCount = -1, .DayNumber = day, .DayType = 0,
                                       .RecurrenceKind = rkMonthly};
    };
    // For yearly patterns Periodicity holds the month, so month 13 is rejected; February 29 is
    // accepted because leap years have it, while February 30 is not.
    auto yearly = [](int month, int day) {
        return RecurrencePatternRecord{.OccurrenceCount = -1, .DayNumber = day, .DayType = 0,
                                       .Periodicity = month, .RecurrenceKind = rkYearly};
    };
    // Each row gets its own fixture and event starting 2026-03-02 09:00, so "ends before it
    // starts" means an end date of 1 January against that March start.
    const ValidCase cases[] = {
        {"monthly 31", monthly(31), 1},
        {"monthly 28", monthly(28), 0},
        {"monthly 32", monthly(32), 2},
        {"yearly Feb 29", yearly(2, 29), 0},
        {"yearly Feb 30", yearly(2, 30), 2},
        {"yearly month 13", yearly(13, 1), 2},
        {"daily weekday every 2", {.OccurrenceCount = -1, .DayType = 2, .Periodicity = 2}, 2},
        {"daily every 0 days", {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 0}, 2},
        {"weekly without days", {.OccurrenceCount = -1, .OccurDays = 0, .RecurrenceKind = rkWeekly}, 2},
        {"ends before it starts",
         {.OccurrenceCount = 0, .DayType = 1, .EndDate = At(2026, 1, 1), .RecurrenceKind = rkDaily}, 3},
    };
    for (const auto& c : cases) {
        StoreFixture f;
        TSchedulerEvent* e = f.AddPattern("p", At(2026, 3, 2, 9), At(2026, 3, 2, 10), c.p);
        EXPECT_EQ(e->RecurrenceInfo().GetValidStatus(), c.expected) << c.name;
    }
}

// The event runs eight days, but a weekly pattern on one day repeats every seven, so each
// occurrence would run into the next one; that gives status 3, not a field error.
TEST(RecurrenceAccessor, WeeklyEventLongerThanItsWeekOverlaps) {
    StoreFixture f;
    RecurrencePatternRecord p{.OccurrenceCount = -1, .OccurDays = 0x02, .RecurrenceKind = rkWeekly};
    TSchedulerEvent* e = f.AddPattern("p", At(2026, 3, 2), At(2026, 3, 10), p);
    EXPECT_EQ(e->RecurrenceInfo().GetValidStatus(), 3);
}

// With no count and an end date before the start there is nothing to move to: the call throws
// EScheduler and the start stays where it was.
TEST(RecurrenceAccessor, MoveToFirstOccurrenceRefusesAPatternWithoutOne) {
    StoreFixture f;
    RecurrencePatternRecord p{.OccurrenceCount = 0, .DayType = 1, .EndDate = At(2026, 1, 1)};
    TSchedulerEvent* e = f.AddPattern("p", At(2026, 3, 2, 9), At(2026, 3, 2, 10), p);
    EXPECT_THROW(e->RecurrenceInfo().MoveToFirstOccurrence(), EScheduler);
    EXPECT_EQ(e->Start(), At(2026, 3, 2, 9));

    RecurrencePatternRecord w{.OccurrenceCount = -1, .OccurDays = 0x10, .RecurrenceKind = rkWeekly};
    TSchedulerEvent* t = f.AddPattern("q", At(2026, 3, 2, 9), At(2026, 3, 2, 10), w);  // a Monday
    // From a Monday, a Thursday-only weekly pattern moves the event three days on, and the finish
    // moves with it.
    t->RecurrenceInfo().MoveToFirstOccurrence();
    EXPECT_EQ(t->Start(), At(2026, 3, 5, 9));  // Thursday, same length
    EXPECT_EQ(t->Finish(), At(2026, 3, 5, 10));
}

// The expected text is built with DateToStr and FormatDateTime's short time format, so the test
// holds whatever the locale's date and time layout is.
TEST(RecurrenceText, LongDescriptionOfAWeeklySeries) {
    StoreFixture f;
    RecurrencePatternRecord p{.OccurrenceCount = -1, .OccurDays = 0x12, .Periodicity = 2,
                              .RecurrenceKind = rkWeekly};
    TSchedulerEvent* e = f.AddPattern("p", At(2026, 3, 2, 9), At(2026, 3, 2, 10, 30), p);
    EXPECT_EQ(GetRecurrenceDescription(e->RecurrenceInfo(), true),
              "Occurs every 2 weeks on Monday and Thursday effective " + DateToStr(At(2026, 3, 2)) +
                  " from " + FormatDateTime("t", At(2026, 3, 2, 9)) + " to " +
                  FormatDateTime("t", At(2026, 3, 2, 10, 30)) + ".");
}

TEST(RecurrenceText, AMemberOfASeriesDescribesTheWholeSeries) {
    // Ten days from 16 December: the text is the same from whichever day it is opened.
    StoreFixture f(At(2026, 12, 20, 9));
    RecurrencePatternRecord p{.OccurrenceCount = 10, .DayType = 1, .Periodicity = 1, .RecurrenceKind = rkDaily};
    // Ten daily occurrences from 16 December end on the 25th (16 + 9), which is the "until" date
    // in the text.
    TSchedulerEvent* pattern = f.AddPattern("p", At(2026, 12, 16, 21, 18), At(2026, 12, 16, 22), p);
    const std::string expected = "Occurs every day effective " + DateToStr(At(2026, 12, 16)) + " until " +
                                 DateToStr(At(2026, 12, 25)) + " from " + FormatDateTime("t", At(2026, 12, 16, 21, 18)) +
                                 " to " + FormatDateTime("t", At(2026, 12, 16, 22)) + ".";
    EXPECT_EQ(GetRecurrenceDescription(pattern->RecurrenceInfo(), true), expected);

    // The fixture's current time is 20 December, and the 23rd falls inside the series, so that day
    // yields a single generated occurrence.
    TSchedulerFilteredEventList shown;
    f.store->GetEvents(shown, At(2026, 12, 23), At(2026, 12, 23, 23, 59));
    ASSERT_EQ(shown.Count(), 1u);
    EXPECT_EQ(shown[0]->EventType(), etOccurrence);
    EXPECT_EQ(GetRecurrenceDescription(shown[0]->RecurrenceInfo(), true), expected);

    TSchedulerControlEvent opened(shown[0]);
    EXPECT_EQ(GetRecurrenceDescription(opened.RecurrenceInfo(), true), expected);

    // The occurrence fetched from the pattern by its start time on the 23rd also describes the
    // whole series, not its own day.
    TSchedulerEvent* changed = pattern->GetOccurrence(At(2026, 12, 23, 21, 18));
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(GetRecurrenceDescription(changed->RecurrenceInfo(), true), expected);
}

// RecurrenceBody gives only the middle of the sentence; fields left out of each case keep the
// record's defaults, so each case sets only what its wording depends on.
TEST(RecurrenceText, BodiesAndTimesParts) {
    struct Case {
        RecurrencePatternRecord p;
        const char* body;
    } cases[] = {
        {{.DayType = 2}, "every weekday"},
        {{.DayType = 1, .Periodicity = 1}, "every day"},
        {{.DayType = 1, .Periodicity = 3}, "every 3 days"},
        {{.OccurDays = 0x2A, .Periodicity = 1, .RecurrenceKind = rkWeekly}, "every Monday, Wednesday and Friday"},
        {{.DayNumber = 15, .Periodicity = 1, .RecurrenceKind = rkMonthly}, "day 15 of every month"},
        {{.DayNumber = 15, .Periodicity = 2, .RecurrenceKind = rkMonthly}, "day 15 of every 2 months"},
        {{.DayNumber = 5, .DayType = 9, .Periodicity = 1, .RecurrenceKind = rkMonthly}, "the last Friday of every month"},
        {{.DayNumber = 2, .DayType = 3, .Periodicity = 3, .RecurrenceKind = rkMonthly}, "the second weekend day of every 3 months"},
        {{.DayNumber = 4, .DayType = 0, .Periodicity = 7, .RecurrenceKind = rkYearly}, "every July 4"},
        {{.DayNumber = 1, .DayType = 5, .Periodicity = 9, .RecurrenceKind = rkYearly}, "the first Monday of September"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecurrenceBody(c.p), c.body);
    // An event of exactly one day gets no times part, while a two-day event states its start time
    // and its length in days.
    EXPECT_EQ(RecurrenceTimesPart(At(2026, 3, 2), At(2026, 3, 3), true), "");
    EXPECT_EQ(RecurrenceTimesPart(At(2026, 3, 2), At(2026, 3, 4), true),
              " from " + FormatDateTime("t", At(2026, 3, 2)) + " for 2 days");
}

// DurationText uses the largest unit that reads cleanly in these cases, so 90 is "1.5 hours" but
// 61 stays in minutes, and it uses the singular for one of a unit.
TEST(RecurrenceText, DurationAndDueTimeTexts) {
    const std::pair<int, const char*> durations[] = {
        {90, "1.5 hours"}, {2160, "1.5 days"}, {20160, "2 weeks"}, {61, "61 minutes"},
        {1, "1 minute"},   {60, "1 hour"},     {1440, "1 day"},    {10080, "1 week"}};
    for (const auto& [m, text] : durations) EXPECT_EQ(DurationText(m), text) << m;

    // The due-time text differs: 90 minutes reads as "1 hour", zero is "Now", and a negative value
    // is shown by its size with "overdue".
    const std::pair<int, const char*> due[] = {
        {0, "Now"}, {90, "1 hour"}, {-5, "5 minutes overdue"}, {-3 * 1440, "3 days overdue"},
        {1, "1 minute"}, {20160, "2 weeks"}};
    for (const auto& [m, text] : due) EXPECT_EQ(GetReminderDueTimeText(MakeDueTimeInfo(m)), text) << m;
}

}  // namespace pattern_test
}  // namespace telvo::calendar
