// The occurrence walk: its own rules, its bounds on bad stored values, and
// its dates against python3-dateutil's rrule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "helpers.h"

namespace telvo::calendar {
namespace occurrence_test {

using testing::At;
using testing::Stamp;
using testing::StoreFixture;

// One yielded occurrence: its index within the series and its start and finish as text, so they
// compare directly with strings such as "2026-04-05T09:00".
struct Occ {
    int index;
    std::string start, finish;
};

// Runs a calculator from visibleStart to rangeEnd and collects what GetNextOccurrence yields, at
// most limit entries; jump goes to SetJumpBound, with INT64_MIN as the default.
std::vector<Occ> Walk(const SeriesSpec& s, TDateTime visibleStart, TDateTime rangeEnd,
                      int64_t jump = INT64_MIN, size_t limit = 100000) {
    TSchedulerOccurrenceCalculator c(s, visibleStart, rangeEnd);
    c.SetJumpBound(jump);
    std::vector<Occ> out;
    while (out.size() < limit && c.GetNextOccurrence())
        out.push_back({c.OccurrenceIndex, Stamp(c.OccurrenceStart), Stamp(c.OccurrenceFinish)});
    return out;
}

// Builds a SeriesSpec from the first occurrence's start and finish and its pattern.
SeriesSpec Series(TDateTime start, TDateTime finish, RecurrencePatternRecord p) {
    return {start, finish, p};
}

// Day 5 of March precedes the 10 March start, so it uses index 0 of the three and is not yielded;
// only April (index 1) and May (index 2) come out.
TEST(OccurrenceWalk, MonthlyDayBeforeTheStartIsCountedButNotYielded) {
    // Day 5 of every month, starting on the 10th, three occurrences.
    auto s = Series(At(2026, 3, 10, 9), At(2026, 3, 10, 10),
                    {.OccurrenceCount = 3, .DayNumber = 5, .RecurrenceKind = rkMonthly});
    auto occ = Walk(s, s.originStart, kLastDayOfSeries);
    ASSERT_EQ(occ.size(), 2u);
    EXPECT_EQ(occ[0].index, 1);
    EXPECT_EQ(occ[0].start, "2026-04-05T09:00");
    EXPECT_EQ(occ[0].finish, "2026-04-05T10:00");
    EXPECT_EQ(occ[1].index, 2);
    EXPECT_EQ(occ[1].start, "2026-05-05T09:00");
}

// Day 31 falls on each month's last day: 31 January, 28 February, 31 March, 30 April.
TEST(OccurrenceWalk, MonthDaysAndLastWeekdays) {
    auto day31 = Series(At(2026, 1, 31, 8), At(2026, 1, 31, 9),
                        {.OccurrenceCount = 4, .DayNumber = 31, .RecurrenceKind = rkMonthly});
    auto occ = Walk(day31, day31.originStart, kLastDayOfSeries);
    ASSERT_EQ(occ.size(), 4u);
    EXPECT_EQ(occ[1].start, "2026-02-28T08:00");
    EXPECT_EQ(occ[3].start, "2026-04-30T08:00");

    // The last Friday of May 2026 (five Fridays) is the 29th.
    auto lastFriday = Series(At(2026, 5, 1, 8), At(2026, 5, 1, 9),
                             {.OccurrenceCount = 1, .DayNumber = 5, .DayType = 9,
                              .RecurrenceKind = rkMonthly});
    occ = Walk(lastFriday, lastFriday.originStart, kLastDayOfSeries);
    ASSERT_EQ(occ.size(), 1u);
    EXPECT_EQ(occ[0].start, "2026-05-29T08:00");
}

// From Tuesday 3 March the first Monday is 9 March, and with a period of two the next is fourteen
// days on, 23 March.
TEST(OccurrenceWalk, EveryOtherMondayFromATuesday) {
    auto s = Series(At(2026, 3, 3, 9), At(2026, 3, 3, 10),  // a Tuesday
                    {.OccurrenceCount = 3, .OccurDays = 0x02, .Periodicity = 2,
                     .RecurrenceKind = rkWeekly});
    auto occ = Walk(s, s.originStart, kLastDayOfSeries);
    ASSERT_EQ(occ.size(), 3u);
    EXPECT_EQ(occ[0].start, "2026-03-09T09:00");  // six days later
    EXPECT_EQ(occ[1].start, "2026-03-23T09:00");
}

TEST(OccurrenceWalk, EndDateAndOpenEnd) {
    // Count 0: an occurrence on the end date is valid whatever its time.
    auto s = Series(At(2026, 3, 2, 23), At(2026, 3, 2, 23, 30),
                    {.OccurrenceCount = 0, .DayType = 1, .EndDate = At(2026, 3, 4, 1),
                     .Periodicity = 1});
    // The end date is 4 March 01:00, before that day's 23:00 start, yet 2, 3 and 4 March all
    // count.
    auto occ = Walk(s, s.originStart, kLastDayOfSeries);
    ASSERT_EQ(occ.size(), 3u);
    EXPECT_EQ(occ.back().start, "2026-03-04T23:00");

    // A negative count runs to the range end.
    auto open = Series(At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                       {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 1});
    // Daily at 09:00 from 2 March up to 11 March 00:00 gives 2 to 10 March, ten dates.
    EXPECT_EQ(Walk(open, open.originStart, At(2026, 3, 11)).size(), 10u);
}

// Stored values another program may have written: each walk ends, with
// nothing or with a bounded number of dates.
TEST(OccurrenceWalk, BadStoredPatternsNeverHang) {
    // Each case names a pattern and the exact number of occurrences its one-year walk must yield.
    struct Case {
        const char* name;
        RecurrencePatternRecord p;
        size_t expected;
    } cases[] = {
        {"daily every 0 days", {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 0}, 0},
        {"daily every -3 days", {.OccurrenceCount = -1, .DayType = 1, .Periodicity = -3}, 0},
        {"weekly without days", {.OccurrenceCount = -1, .OccurDays = 0, .RecurrenceKind = rkWeekly}, 0},
        {"weekly only bit 7", {.OccurrenceCount = -1, .OccurDays = 0x80, .RecurrenceKind = rkWeekly}, 0},
        {"weekly every 0 weeks", {.OccurrenceCount = -1, .OccurDays = 1, .Periodicity = 0, .RecurrenceKind = rkWeekly}, 0},
        {"monthly every 0 months", {.OccurrenceCount = -1, .Periodicity = 0, .RecurrenceKind = rkMonthly}, 0},
        {"yearly month 13", {.OccurrenceCount = -1, .Periodicity = 13, .RecurrenceKind = rkYearly}, 0},
        {"yearly every 0 years", {.OccurrenceCount = -1, .Periodicity = 3, .RecurrenceKind = rkYearly, .YearPeriodicity = 0}, 0},
        {"unknown kind", {.OccurrenceCount = -1, .RecurrenceKind = 9}, 0},
        {"monthly huge weekday number", {.OccurrenceCount = 3, .DayNumber = 2000000000, .DayType = 2, .RecurrenceKind = rkMonthly}, 0},
        {"monthly huge named day", {.OccurrenceCount = 3, .DayNumber = 2000000000, .DayType = 5, .RecurrenceKind = rkMonthly}, 0},
        {"monthly every 2^31-1 months", {.OccurrenceCount = -1, .DayNumber = 1, .Periodicity = 2147483647, .RecurrenceKind = rkMonthly}, 1},
        {"end date NaN", {.OccurrenceCount = 0, .DayType = 1, .EndDate = std::nan(""), .Periodicity = 1}, 0},
        {"huge count, far end", {.OccurrenceCount = 2147483647, .DayType = 1, .Periodicity = 1}, 366},
    };
    for (const auto& c : cases) {
        auto s = Series(At(2026, 3, 1, 9), At(2026, 3, 1, 10), c.p);
        // Every pattern runs on a series from 1 March 2026 for one year, capped at 5000 so a walk
        // that fails to stop still ends the test with a wrong count.
        const auto occ = Walk(s, s.originStart, At(2027, 3, 1), INT64_MIN, 5000);
        EXPECT_EQ(occ.size(), c.expected) << c.name;
        // A second calculator runs SkipOccurrences and CountUntil with extreme arguments; these
        // calls only have to return.
        TSchedulerOccurrenceCalculator calc(s, s.originStart, At(2027, 3, 1));
        calc.SkipOccurrences(2000000000);  // bounded by the last day of series
        calc.CountUntil(kMaxDateTime);
    }
}

// For each pattern from a 2001 origin, a walk whose jump bound is 1 June 2026 must list the same
// June to August occurrences, with the same indexes and times, as a walk that steps through every
// cycle.
TEST(OccurrenceWalk, JumpingOverWholeCyclesKeepsDatesAndNumbers) {
    const RecurrencePatternRecord patterns[] = {
        {.OccurrenceCount = -1, .DayType = 1, .Periodicity = 3},
        {.OccurrenceCount = -1, .DayType = 2, .Periodicity = 1},
        {.OccurrenceCount = -1, .DayType = 3, .Periodicity = 1},
        {.OccurrenceCount = 4000, .OccurDays = 0x2A, .Periodicity = 2, .RecurrenceKind = rkWeekly},
        {.OccurrenceCount = -1, .OccurDays = 0x41, .Periodicity = 5, .RecurrenceKind = rkWeekly},
    };
    for (const auto& p : patterns) {
        auto s = Series(At(2001, 2, 3, 7, 45), At(2001, 2, 4, 8), p);
        const TDateTime from = At(2026, 6, 1), to = At(2026, 9, 1);
        std::vector<Occ> plain, jumped;
        for (const auto& o : Walk(s, s.originStart, to))
            if (o.start >= Stamp(from)) plain.push_back(o);
        // The cast truncates the TDateTime to a whole day for the jump bound.
        for (const auto& o : Walk(s, s.originStart, to, static_cast<int64_t>(from)))
            if (o.start >= Stamp(from)) jumped.push_back(o);
        ASSERT_EQ(plain.size(), jumped.size());
        // A non-empty window keeps the comparison from passing with nothing compared.
        ASSERT_FALSE(plain.empty());
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(plain[i].index, jumped[i].index);
            EXPECT_EQ(plain[i].start, jumped[i].start);
            EXPECT_EQ(plain[i].finish, jumped[i].finish);
        }
    }
}

// ---- against dateutil --------------------------------------------------------

struct CrossCase {
    const char* name;
    TDateTime start;
    // Length of each occurrence in minutes; every listed occurrence is checked against it.
    int minutes;
    RecurrencePatternRecord p;
    const char* rrule;       // the same series in RFC 5545 words
    TDateTime rruleStart;    // dtstart for rrule (see the differences below)
    // Occurrences deleted before listing, by series index; their starts are passed on as exdates.
    std::vector<int> exceptionIndexes;
};

// Differences the calendar defines, and how each case bridges them:
// - a day of the month beyond the month's length falls on its last day:
//   BYMONTHDAY lists the days up to it with BYSETPOS=-1;
// - a monthly date before the first start is counted: rrule starts on the
//   first of that month and dates before the start are dropped;
// - weeks start on Sunday (WKST=SU) and work days are Monday to Friday;
// - count 0 ends on the end date's day whatever the time (UNTIL 23:59).
std::vector<CrossCase> CrossCases() {
    // A rruleStart of 0 means the case's own start serves as dtstart.
    return {
        {"daily", At(2026, 1, 5, 9), 60, {.OccurrenceCount = 20, .DayType = 1, .Periodicity = 1},
         "FREQ=DAILY;COUNT=20", 0, {}},
        {"every 3 days until", At(2026, 1, 5, 9), 30,
         {.OccurrenceCount = 0, .DayType = 1, .EndDate = At(2026, 3, 1, 6), .Periodicity = 3},
         "FREQ=DAILY;INTERVAL=3;UNTIL=20260301T235900", 0, {}},
        {"weekdays", At(2026, 1, 3, 8), 45, {.OccurrenceCount = 30, .DayType = 2, .Periodicity = 1},
         "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=30", 0, {}},
        {"weekly Mon Wed Fri", At(2026, 1, 5, 10), 90,
         {.OccurrenceCount = -1, .OccurDays = 0x2A, .Periodicity = 1, .RecurrenceKind = rkWeekly},
         "FREQ=WEEKLY;BYDAY=MO,WE,FR;WKST=SU", 0, {3, 7}},
        {"every 2 weeks Tue Sat, count", At(2026, 1, 6, 18), 120,
         {.OccurrenceCount = 9, .OccurDays = 0x44, .Periodicity = 2, .RecurrenceKind = rkWeekly},
         "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SA;WKST=SU;COUNT=9", 0, {}},
        {"every 3 weeks Sunday until", At(2026, 1, 4, 7), 60,
         {.OccurrenceCount = 0, .EndDate = At(2026, 9, 1), .OccurDays = 0x01, .Periodicity = 3,
          .RecurrenceKind = rkWeekly},
         "FREQ=WEEKLY;INTERVAL=3;BYDAY=SU;WKST=SU;UNTIL=20260901T235900", 0, {}},
        {"monthly day 31", At(2026, 1, 31, 12), 60,
         {.OccurrenceCount = 14, .DayNumber = 31, .Periodicity = 1, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1;COUNT=14", At(2026, 1, 1, 12), {}},
        {"monthly day 5 from the 10th", At(2026, 3, 10, 9), 60,
         {.OccurrenceCount = 6, .DayNumber = 5, .Periodicity = 2, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=5;COUNT=6", At(2026, 3, 1, 9), {2}},
        {"second Tuesday", At(2026, 1, 1, 14), 60,
         {.OccurrenceCount = -1, .DayNumber = 2, .DayType = 6, .Periodicity = 1, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;BYDAY=+2TU", At(2026, 1, 1, 14), {}},
        {"last Friday every 2 months", At(2026, 1, 1, 16), 30,
         {.OccurrenceCount = 8, .DayNumber = 5, .DayType = 9, .Periodicity = 2, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;INTERVAL=2;BYDAY=-1FR;COUNT=8", At(2026, 1, 1, 16), {}},
        {"third weekday", At(2026, 1, 1, 9), 60,
         {.OccurrenceCount = 12, .DayNumber = 3, .DayType = 2, .Periodicity = 1, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=3;COUNT=12", At(2026, 1, 1, 9), {}},
        {"last weekend day", At(2026, 1, 1, 11), 60,
         {.OccurrenceCount = 12, .DayNumber = 5, .DayType = 3, .Periodicity = 1, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;BYDAY=SA,SU;BYSETPOS=-1;COUNT=12", At(2026, 1, 1, 11), {}},
        {"last day of month", At(2026, 1, 1, 11), 60,
         {.OccurrenceCount = 12, .DayNumber = 5, .DayType = 1, .Periodicity = 1, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=12", At(2026, 1, 1, 11), {}},
        {"yearly Feb 29", At(2024, 2, 29, 9), 60,
         {.OccurrenceCount = 6, .DayNumber = 29, .Periodicity = 2, .RecurrenceKind = rkYearly},
         "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1;COUNT=6", 0, {}},
        {"every 2 years, fourth Thursday of November", At(2025, 11, 1, 12), 240,
         {.OccurrenceCount = 5, .DayNumber = 4, .DayType = 8, .Periodicity = 11, .RecurrenceKind = rkYearly,
          .YearPeriodicity = 2},
         "FREQ=YEARLY;INTERVAL=2;BYMONTH=11;BYDAY=+4TH;COUNT=5", 0, {1}},
        {"all-day over midnight weekly", At(2026, 2, 1, 22), 240,
         {.OccurrenceCount = 10, .OccurDays = 0x7F, .Periodicity = 1, .RecurrenceKind = rkWeekly},
         "FREQ=WEEKLY;BYDAY=SU,MO,TU,WE,TH,FR,SA;WKST=SU;COUNT=10", 0, {0, 9}},
        // Before 1899-12-30 a time counts forward from a negative day.
        {"yearly from 1879", At(1879, 3, 14, 10), 60,
         {.OccurrenceCount = -1, .DayNumber = 14, .Periodicity = 3, .RecurrenceKind = rkYearly},
         "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=14", 0, {}},
        {"daily across 1900", At(1899, 12, 25, 10), 60, {.OccurrenceCount = 10, .DayType = 1, .Periodicity = 1},
         "FREQ=DAILY;COUNT=10", 0, {2, 5}},
        {"daily over midnight into the first day", At(1899, 12, 28, 22, 30), 150,
         {.OccurrenceCount = 5, .DayType = 1, .Periodicity = 1}, "FREQ=DAILY;COUNT=5", 0, {}},
        {"weekly across 1900", At(1899, 11, 6, 18), 45,
         {.OccurrenceCount = 12, .OccurDays = 0x12, .Periodicity = 1, .RecurrenceKind = rkWeekly},
         "FREQ=WEEKLY;BYDAY=MO,TH;WKST=SU;COUNT=12", 0, {}},
        {"monthly day 31 across 1900", At(1899, 10, 31, 23), 90,
         {.OccurrenceCount = 6, .DayNumber = 31, .Periodicity = 1, .RecurrenceKind = rkMonthly},
         "FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1;COUNT=6", At(1899, 10, 1, 23), {}},
        {"until the first day", At(1899, 12, 20, 6), 30,
         {.OccurrenceCount = 0, .DayType = 1, .EndDate = At(1899, 12, 30, 12), .Periodicity = 2},
         "FREQ=DAILY;INTERVAL=2;UNTIL=18991230T235900", 0, {}},
    };
}

// Skipped when dateutil cannot be imported; otherwise lists each case through a store, writes one
// tab-separated line per case for rrule_dates.py, and compares the line the script prints for each
// name with ours.
TEST(OccurrenceWalk, MatchesDateutilRrule) {
    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import dateutil' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-dateutil is not installed";

    const TDateTime rangeEnd = At(2030, 12, 31);
    std::map<std::string, std::string> ours;
    std::string input;
    for (const auto& c : CrossCases()) {
        StoreFixture f;
        TSchedulerEvent* p = f.AddPattern(c.name, c.start, IncMinute(c.start, c.minutes), c.p);
        // Deleted occurrences, made in reverse order on purpose.
        std::string exdates;
        // Walking the stored series first maps each occurrence index to its start, so an exception
        // index becomes a date for GetOccurrence.
        TSchedulerOccurrenceCalculator calc(p->RecurrenceInfo().Series(), p->Start(), rangeEnd);
        std::map<int, TDateTime> byIndex;
        while (calc.GetNextOccurrence()) byIndex[calc.OccurrenceIndex] = calc.OccurrenceStart;
        std::vector<int> ex = c.exceptionIndexes;
        std::sort(ex.rbegin(), ex.rend());
        for (int i : ex) {
            ASSERT_TRUE(byIndex.count(i)) << c.name;
            TSchedulerEvent* occ = p->GetOccurrence(byIndex[i]);
            ASSERT_NE(occ, nullptr) << c.name;
            // The occurrence found at that date must carry the index the walk gave, or the exdate
            // would name another occurrence.
            ASSERT_EQ(occ->RecurrenceIndex(), i);
            occ->Delete();
            exdates += (exdates.empty() ? "" : ",") + Stamp(byIndex[i]);
        }
        TSchedulerFilteredEventList list;
        // Lists every event from the case start to the end of 2030.
        f.store->GetEvents(list, c.start, rangeEnd);
        std::vector<std::string> starts;
        for (const auto& e : list.Items) {
            starts.push_back(Stamp(e->Start()));
            // Each listed occurrence keeps the pattern's length exactly in milliseconds, including
            // those that cross midnight or 30 December 1899.
            EXPECT_EQ(ToMilliseconds(e->Finish()) - ToMilliseconds(e->Start()), int64_t(c.minutes) * 60000)
                << c.name << " from " << Stamp(e->Start()) << " to " << Stamp(e->Finish());
        }
        // Sorting by stamp makes the joined line independent of the list's order.
        std::sort(starts.begin(), starts.end());
        std::string line;
        for (const auto& s : starts) line += (line.empty() ? "" : " ") + s;
        ours[c.name] = line;
        // A zero rruleStart falls back to the case start; otherwise rrule starts earlier, as the
        // notes above CrossCases describe.
        const TDateTime dtstart = c.rruleStart != 0 ? c.rruleStart : c.start;
        // Fields: name, dtstart, rule, first day, range end day, and the exdates or "-" when none.
        input += std::string(c.name) + "\t" + Stamp(dtstart) + "\t" + c.rrule + "\t" +
                 Stamp(c.start).substr(0, 10) + "\t" + Stamp(rangeEnd).substr(0, 10) + "\t" +
                 (exdates.empty() ? "-" : exdates) + "\n";
    }
    const std::string file = testing::TempPath("rrule-cases.txt");
    testing::WriteAll(file, input);
    const std::string out = testing::Run("/usr/bin/python3 " + testing::DataDir() + "rrule_dates.py " + file, rc);
    std::remove(file.c_str());
    // A nonzero exit fails with the script's output shown.
    ASSERT_EQ(rc, 0) << out;
    std::istringstream lines(out);
    std::string l;
    size_t seen = 0;
    // Each output line is a name, a tab and the space-separated starts; the name must be one of
    // ours and the starts must equal our line.
    while (std::getline(lines, l)) {
        const auto tab = l.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string name = l.substr(0, tab);
        ASSERT_TRUE(ours.count(name)) << name;
        EXPECT_EQ(ours[name], l.substr(tab + 1)) << name;
        ++seen;
    }
    // The script must answer as many lines as there are cases.
    EXPECT_EQ(seen, ours.size());
}

}  // namespace occurrence_test
}  // namespace telvo::calendar

#include <thread>

namespace telvo::calendar {
namespace occurrence_test {

using testing::At;
using testing::StoreFixture;

// Each store walks its series with its own week: two calendars with other
// work days and week starts list on two threads what each lists alone.
TEST(OccurrenceWalk, EachStoreWalksWithItsOwnWeekOnItsOwnThread) {
    // Holds one calendar's locale, its own fixture, and the lists it made on the main thread and
    // on a worker thread.
    struct Calendar {
        explicit Calendar(CalendarLocale l) : locale(l) {}
        CalendarLocale locale;
        StoreFixture f;
        std::vector<std::string> alone, together;
    };
    Calendar a({.weekStart = 1, .workDays = 0x3E});  // Monday; Monday..Friday
    Calendar b({.weekStart = 0, .workDays = 0x1F});  // Sunday; Sunday..Thursday
    // Lists March 2026 fifty times and returns the last round, so each thread walks over and over
    // while the other runs.
    auto list = [](Calendar& c) {
        std::vector<std::string> out;
        for (int round = 0; round < 50; ++round) {
            TSchedulerFilteredEventList l;
            c.f.store->GetEvents(l, At(2026, 3, 1), At(2026, 3, 31, 23, 59));
            out.clear();
            for (size_t i = 0; i < l.Count(); ++i) out.push_back(l[i]->Caption() + " " + testing::Stamp(l[i]->Start()));
        }
        return out;
    };
    for (Calendar* c : {&a, &b}) {
        // The locale is set before the patterns are added and listed.
        c->f.store->SetLocale(c->locale);
        c->f.AddPattern("workday", At(2026, 3, 2, 9), At(2026, 3, 2, 10),
                        {.OccurrenceCount = -1, .DayType = cdtWeekDay, .Periodicity = 1});
        // Sunday and Monday every second week: which Sunday pairs with which
        // Monday follows the week start.
        c->f.AddPattern("fortnight", At(2026, 3, 1, 9), At(2026, 3, 1, 10),
                        {.OccurrenceCount = -1, .OccurDays = 0x03, .Periodicity = 2, .RecurrenceKind = rkWeekly});
        c->alone = list(*c);
    }
    // The two calendars must list different dates, or the thread check below could pass with their
    // weeks mixed up.
    EXPECT_NE(a.alone, b.alone);
    auto has = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    EXPECT_TRUE(has(a.alone, "workday 2026-03-06T09:00"));   // a Friday
    EXPECT_FALSE(has(b.alone, "workday 2026-03-06T09:00"));
    EXPECT_TRUE(has(b.alone, "workday 2026-03-08T09:00"));   // a Sunday
    EXPECT_TRUE(has(a.alone, "fortnight 2026-03-01T09:00"));
    EXPECT_TRUE(has(a.alone, "fortnight 2026-03-09T09:00"));  // weeks from Monday
    EXPECT_TRUE(has(b.alone, "fortnight 2026-03-02T09:00"));  // weeks from Sunday
    // Both threads list at once, each on its own store, and each must get exactly what it listed
    // alone.
    std::thread ta([&] { a.together = list(a); });
    std::thread tb([&] { b.together = list(b); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.together, a.alone);
    EXPECT_EQ(b.together, b.alone);
}

}  // namespace occurrence_test
}  // namespace telvo::calendar
