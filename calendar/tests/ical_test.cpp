// iCalendar files: files other programs write, our own older files, crafted
// input, round trips, and our output read by python3-icalendar.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "calendar/ical.h"
#include "helpers.h"
#include "common/text.h"
#include "platform/hooks.h"

namespace telvo::calendar {
namespace ical_test {

using testing::At;
using testing::Stamp;
using testing::UtcText;

// The machine's zone is the one named; named zones use the system zone data.
using LocalZoneIs = testing::LocalZones;

// Every reader and writer of these tests converts with a zone one hour east
// of UTC all year, unless a test names another.
const std::shared_ptr<const ITimeZones>& TestZones() {
    static const std::shared_ptr<const ITimeZones> zones = std::make_shared<LocalZoneIs>("Etc/GMT-1");
    return zones;
}

class ICal : public ::testing::Test {
protected:
    static std::unique_ptr<TiCalPackage> Load(const std::string& name) {
        return TiCalPackage::CreateFromFile(testing::DataDir() + name, true, TestZones());
    }
    static std::unique_ptr<TiCalPackage> ReadText(const std::string& text, bool parse) {
        return TiCalPackage::CreateFromText(text, parse, TestZones());
    }
    static std::string SaveText(const std::vector<std::shared_ptr<riCalItem>>& items) {
        return TiCalPackage::SaveToText(items, TestZones().get());
    }
};

TEST_F(ICal, ReadsWhatAnotherProgramWrote) {
    auto pkg = Load("other-program.ics");
    ASSERT_EQ(pkg->ItemCount(), 4);
    EXPECT_EQ(pkg->CalName(), "Team");
    const riCalItem& a = *pkg->GetItems()[0].item;
    EXPECT_EQ(pkg->GetItems()[0].line, 22);
    // 9:00 in New York (daylight time from 8 March) is 13:00 UTC, 14:00 here.
    EXPECT_EQ(Stamp(a.Start), Stamp(At(2026, 3, 10, 14)));
    EXPECT_EQ(Stamp(a.Finish), Stamp(At(2026, 3, 10, 15)));
    EXPECT_EQ(a.StartText, "20260310T090000");
    EXPECT_EQ(a.Summary,
              "Planning, budget; and review – a long title that is folded over more than one line by the writer");
    EXPECT_EQ(a.Description, "Agenda:\n\r1. Review DTSTART handling\n\r2. Close");
    EXPECT_EQ(a.Location, "Room 4, East wing");
    EXPECT_EQ(a.Uid, "abc123@example.com");
    EXPECT_EQ(a.Organizer, "CN=\"Doe, Jane\":mailto:jane@example.com");
    EXPECT_EQ(a.Sequence, "2");
    EXPECT_EQ(a.Status, "CONFIRMED");
    EXPECT_EQ(Stamp(a.Created), Stamp(At(2026, 2, 28, 9)));

    const riCalItem& b = *pkg->GetItems()[1].item;
    EXPECT_EQ(b.Summary, "Call about DTSTART: and DTEND: fields");
    EXPECT_EQ(Stamp(b.Start), Stamp(At(2026, 3, 12, 15, 30)));
    EXPECT_EQ(b.RRule, "FREQ=WEEKLY;COUNT=4");

    const riCalItem& allDay = *pkg->GetItems()[2].item;
    EXPECT_EQ(Stamp(allDay.Start), Stamp(At(2026, 7, 4)));
    EXPECT_EQ(Stamp(allDay.Finish), Stamp(At(2026, 7, 5)));
    EXPECT_TRUE(allDay.AllDay);
    EXPECT_FALSE(a.AllDay || b.AllDay);

    const riCalItem& floating = *pkg->GetItems()[3].item;
    EXPECT_EQ(Stamp(floating.Start), Stamp(At(2026, 3, 20, 8)));
    EXPECT_EQ(Stamp(floating.Finish), Stamp(At(2026, 3, 20, 9, 30)));
}

TEST_F(ICal, ZoneUnknownToTheSystemUsesTheFilesOwnDefinition) {
    auto pkg = Load("outlook.ics");
    ASSERT_EQ(pkg->ItemCount(), 2);
    EXPECT_EQ(Stamp(pkg->GetItems()[0].item->Start), Stamp(At(2026, 1, 15, 16)));  // UTC-5 in January
    EXPECT_EQ(Stamp(pkg->GetItems()[1].item->Start), Stamp(At(2026, 7, 15, 15)));  // UTC-4 in July
}

// TZID: the file's own VTIMEZONE, then an IANA name, then a Windows zone
// ID; a name nobody knows is read as local time and reported.
TEST_F(ICal, ZoneNamesFromEverySource) {
    auto pkg = Load("windows-zones.ics");
    ASSERT_EQ(pkg->GetItems().size(), 4u);
    const auto& items = pkg->GetItems();
    EXPECT_EQ(Stamp(items[0].item->Start), Stamp(At(2026, 7, 15, 9)));   // Berlin in summer: UTC+2
    EXPECT_EQ(Stamp(items[0].item->Finish), Stamp(At(2026, 7, 15, 10)));
    EXPECT_EQ(Stamp(items[1].item->Start), Stamp(At(2026, 1, 15, 16)));  // New York in winter: UTC-5
    EXPECT_EQ(Stamp(items[2].item->Start), Stamp(At(2026, 1, 15, 10)));  // as written
    EXPECT_EQ(Stamp(items[3].item->Start), Stamp(At(2026, 1, 15, 6)));   // the file's +05:00, not Berlin's
    EXPECT_EQ(pkg->Report().UnknownZones, std::vector<std::string>{"Mars/Olympus_Mons"});

    auto other = Load("other-program.ics");
    EXPECT_TRUE(other->Report().UnknownZones.empty());
}

TEST_F(ICal, OlderOwnFilesStillReadAndTheirOffsetsDoNotLeak) {
    auto legacy = Load("legacy-export.ics");
    ASSERT_EQ(legacy->ItemCount(), 1);
    const riCalItem& item = *legacy->GetItems()[0].item;
    EXPECT_EQ(Stamp(item.Start), Stamp(At(2009, 3, 15, 15, 30)));
    EXPECT_EQ(item.Description, "First line\n\rsecond line");
    EXPECT_EQ(legacy->CalName(), "MyCalendar");
    // The TZOFFSETFROM of that file shifts nothing in the next one.
    auto next = ReadText(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260101T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", true);
    EXPECT_EQ(Stamp(next->GetItems()[0].item->Start), Stamp(At(2026, 1, 1, 10)));
}

TEST_F(ICal, PartialFilesAndMissingEnds) {
    auto pkg = ReadText(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20090704\nSUMMARY:x\nEND:VEVENT\n"
        "BEGIN:VEVENT\nSUMMARY:cut off", true);
    ASSERT_EQ(pkg->ItemCount(), 2);
    const riCalItem& a = *pkg->GetItems()[0].item;
    EXPECT_EQ(Stamp(a.Start), Stamp(At(2009, 7, 4)));
    EXPECT_NEAR(a.Finish, At(2009, 7, 4) + 0.0002, 1e-12);  // no end: a moment later
    EXPECT_EQ(pkg->GetItems()[1].item->Summary, "cut off");

    // Nothing after END:VCALENDAR is read until another calendar begins.
    auto stop = ReadText(
        "BEGIN:VCALENDAR\nEND:VCALENDAR\nBEGIN:VEVENT\nEND:VEVENT\n", true);
    EXPECT_EQ(stop->ItemCount(), 0);
}

// Faults of layout other programs read past: a value folded across a blank
// line, a second DTSTART (the first holds: python3-icalendar keeps both, the
// first first), and an event after the calendar's end, not read but listed.
TEST_F(ICal, LayoutFaultsAreReadAsPythonIcalendarReadsThem) {
    const std::string calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:fold@example.com\r\nDTSTAMP:20260101T000000Z\r\n"
        "DTSTART:20260105T100000Z\r\nDTSTART:20260106T110000Z\r\nDTEND:20260105T110000Z\r\nSUMMARY\r\n\r\n"
        " :Folded over a blank line\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const std::string stray = "BEGIN:VEVENT\r\nUID:stray@example.com\r\nDTSTART:20260107T100000Z\r\nEND:VEVENT\r\n";
    auto pkg = ReadText(calendar + stray, true);
    ASSERT_EQ(pkg->GetItems().size(), 1u);
    const riCalItem& a = *pkg->GetItems()[0].item;
    EXPECT_EQ(a.Summary, "Folded over a blank line");
    EXPECT_EQ(Stamp(a.Start), Stamp(At(2026, 1, 5, 11)));
    ASSERT_EQ(pkg->Report().SkippedEvents.size(), 1u);
    EXPECT_EQ(pkg->Report().SkippedEvents[0].line, 13);
    EXPECT_EQ(pkg->Report().SkippedEvents[0].reason, "Outside any calendar");

    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import icalendar' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-icalendar is not installed";
    testing::TempFolder tmp;
    testing::WriteAll(tmp / "layout.ics", calendar);  // it reads no event outside a calendar
    const std::string out = testing::Run(
        "/usr/bin/python3 " + testing::DataDir() + "ics_check.py " + (tmp / "layout.ics") + " 2>/dev/null", rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string ours = a.Uid + "\t" + a.Summary + "\t\t\t" + UtcText(TestZones()->LocalToUtc(a.Start)) + "\t" +
                             UtcText(TestZones()->LocalToUtc(a.Finish));
    EXPECT_EQ(telvo::SplitString(out, '\n')[0], ours) << out;
}

TEST_F(ICal, EveryCalendarOfAFileIsRead) {
    auto pkg = Load("two-calendars.ics");
    ASSERT_EQ(pkg->GetItems().size(), 3u);
    EXPECT_EQ(pkg->GetItems()[0].item->Summary, "New Year");
    EXPECT_EQ(pkg->GetItems()[1].item->Summary, "Kick-off");
    EXPECT_EQ(pkg->GetItems()[2].item->Summary, "Review");
    EXPECT_EQ(pkg->GetItems()[2].line, 23);
    EXPECT_EQ(Stamp(pkg->GetItems()[2].item->Finish), Stamp(At(2026, 1, 6, 10, 30)));
    EXPECT_EQ(pkg->Report().Events, 3);
}

// An event whose times cannot be read is skipped and reported; the events
// around it are read.
TEST_F(ICal, UnreadableTimesSkipTheirEventOnly) {
    auto pkg = Load("bad-start-first.ics");
    ASSERT_EQ(pkg->GetItems().size(), 2u);
    EXPECT_EQ(pkg->ItemCount(), 4);
    EXPECT_EQ(pkg->GetItems()[0].item->Summary, "Still read");
    EXPECT_EQ(Stamp(pkg->GetItems()[0].item->Start), Stamp(At(2026, 1, 7, 10)));
    // A bad stamp is no reason to lose the event.
    EXPECT_EQ(pkg->GetItems()[1].item->Summary, "Bad stamp only");
    EXPECT_EQ(pkg->GetItems()[1].item->DtStamp, 0);
    const auto& r = pkg->Report();
    EXPECT_EQ(r.Events, 2);
    ASSERT_EQ(r.SkippedEvents.size(), 2u);
    EXPECT_EQ(r.SkippedEvents[0].line, 3);
    EXPECT_EQ(r.SkippedEvents[0].reason, "Unreadable DTSTART: 2026-01-05 09:00");
    EXPECT_EQ(r.SkippedEvents[1].line, 17);
    EXPECT_EQ(r.SkippedEvents[1].reason, "DURATION out of range: P999999999W");

    const char* bad[] = {
        "DTSTART:20261301T100000", "DTSTART:20260132", "DTSTART:2026", "DTSTART:2026010xT10",
        "DTEND:20260101T2500", "DTSTART:20260101T100000Q", "DTSTART:-1", "DTSTART:",
        "DURATION:PXYZ", "DURATION:P", "DURATION:-P99999999999D", "DURATION:PT999999999999H",
        "DURATION:P10000000D",
    };
    for (const char* line : bad) {
        auto one = ReadText(
            std::string("BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:first\nEND:VEVENT\nBEGIN:VEVENT\n") + line +
                "\nEND:VEVENT\nBEGIN:VEVENT\nSUMMARY:third\nEND:VEVENT\nEND:VCALENDAR\n",
            true);
        ASSERT_EQ(one->GetItems().size(), 2u) << line;
        EXPECT_EQ(one->GetItems()[0].item->Summary, "first");
        EXPECT_EQ(one->GetItems()[1].item->Summary, "third");
        ASSERT_EQ(one->Report().SkippedEvents.size(), 1u) << line;
        EXPECT_EQ(one->Report().SkippedEvents[0].line, 4) << line;
    }
    // The largest duration that still ends inside the calendar is kept.
    auto longest = ReadText(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20260101T000000\nDURATION:P2900000D\nEND:VEVENT\n", true);
    ASSERT_EQ(longest->GetItems().size(), 1u);
    EXPECT_EQ(Stamp(longest->GetItems()[0].item->Finish), Stamp(At(2026, 1, 1) + 2900000));

    // Odd but harmless lines are passed over.
    auto odd = ReadText(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nX-A;P=\"unterminated:1\n;;;\n:\nDTSTART;TZID=../../etc/passwd:20260101T100000\n"
        "END:VEVENT\n",
        true);
    ASSERT_EQ(odd->ItemCount(), 1);
    EXPECT_EQ(Stamp(odd->GetItems()[0].item->Start), Stamp(At(2026, 1, 1, 10)));
    EXPECT_EQ(odd->Report().UnknownZones, std::vector<std::string>{"../../etc/passwd"});
}

// Before 1899-12-30 the whole part of a stored time is negative and its
// fraction still counts forward from midnight.
TEST_F(ICal, TimesBefore1900SurviveARoundTrip) {
    const std::string text =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:old@example.com\r\nDTSTART:18500101T100000Z\r\n"
        "DTEND:18500101T113000Z\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:eve@example.com\r\n"
        "DTSTART:18991229T230000\r\nDURATION:PT2H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    auto pkg = ReadText(text, true);
    ASSERT_EQ(pkg->GetItems().size(), 2u);
    const riCalItem& a = *pkg->GetItems()[0].item;
    EXPECT_EQ(Stamp(a.Start), "1850-01-01T11:00");
    EXPECT_EQ(Stamp(a.Finish), "1850-01-01T12:30");
    const riCalItem& b = *pkg->GetItems()[1].item;
    EXPECT_EQ(Stamp(b.Start), "1899-12-29T23:00");
    EXPECT_EQ(Stamp(b.Finish), "1899-12-30T01:00");  // across the day the stored sign changes

    std::vector<std::shared_ptr<riCalItem>> items;
    for (const auto& e : pkg->GetItems()) items.push_back(e.item);
    const std::string saved = SaveText(items);
    EXPECT_NE(saved.find("DTSTART:18500101T100000Z\r\nDTEND:18500101T113000Z\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DTSTART:18991229T220000Z\r\nDTEND:18991230T000000Z\r\n"), std::string::npos) << saved;
    auto again = ReadText(saved, true);
    ASSERT_EQ(again->GetItems().size(), 2u);
    EXPECT_TRUE(SameDateTime(again->GetItems()[0].item->Start, a.Start));
    EXPECT_TRUE(SameDateTime(again->GetItems()[0].item->Finish, a.Finish));
    EXPECT_TRUE(SameDateTime(again->GetItems()[1].item->Finish, b.Finish));
}

// The dates of a series as our pattern makes them on its own clock, less its
// deleted occurrences.
std::string OurDates(const riCalItem& item, TDateTime last) {
    std::set<int32_t> deleted;
    for (const auto& x : item.Exceptions)
        if (!x.Changed) deleted.insert(x.Index);
    const TDateTime first = item.Zone ? item.ZoneStart : item.Start;
    const TDateTime firstEnd = item.Zone ? item.ZoneFinish : item.Finish;
    TSchedulerOccurrenceCalculator c(SeriesSpec{first, firstEnd, item.Pattern}, first, last);
    std::string out;
    while (c.GetNextOccurrence())
        if (!deleted.count(c.OccurrenceIndex)) out += (out.empty() ? "" : " ") + Stamp(c.OccurrenceStart).substr(0, 10);
    return out;
}

const riCalItem* ByUid(const TiCalPackage& pkg, const std::string& uid) {
    for (const auto& e : const_cast<TiCalPackage&>(pkg).GetItems())
        if (e.item->Uid == uid) return e.item.get();
    return nullptr;
}

TEST_F(ICal, RulesThePatternGivesBecomeSeries) {
    auto pkg = Load("series.ics");
    const auto& r = pkg->Report();
    EXPECT_EQ(r.Events, 8);  // the moved meeting belongs to its series
    EXPECT_EQ(r.Series, 5);
    EXPECT_EQ(r.FirstOccurrenceOnly, 3);
    EXPECT_EQ(r.ChangedOccurrences, 1);
    ASSERT_EQ(pkg->GetItems().size(), 8u);

    const riCalItem* weekly = ByUid(*pkg, "weekly@example.com");
    ASSERT_NE(weekly, nullptr);
    EXPECT_EQ(weekly->Summary, "Team meeting");
    ASSERT_TRUE(weekly->Recurring);
    EXPECT_EQ(weekly->Pattern.RecurrenceKind, rkWeekly);
    EXPECT_EQ(weekly->Pattern.Periodicity, 2);
    EXPECT_EQ(weekly->Pattern.OccurDays, (1 << 1) | (1 << 3));
    ASSERT_EQ(weekly->Exceptions.size(), 3u);
    EXPECT_EQ(weekly->Exceptions[0].Index, 2);
    EXPECT_EQ(weekly->Exceptions[0].Changed, nullptr);
    EXPECT_EQ(weekly->Exceptions[1].Index, 3);
    EXPECT_EQ(weekly->Exceptions[2].Index, 5);
    // 10:00 in Berlin, on summer time from 29 March: 08:00 UTC, 09:00 here.
    EXPECT_EQ(Stamp(weekly->Exceptions[2].OriginalStart), Stamp(At(2026, 4, 1, 9)));
    ASSERT_NE(weekly->Exceptions[2].Changed, nullptr);
    EXPECT_EQ(weekly->Exceptions[2].Changed->Summary, "Moved");
    EXPECT_EQ(Stamp(weekly->Exceptions[2].Changed->Start), Stamp(At(2026, 4, 2, 13)));

    const riCalItem* monthly = ByUid(*pkg, "monthly@example.com");
    ASSERT_TRUE(monthly && monthly->Recurring);
    EXPECT_EQ(monthly->Pattern.DayType, cdtSunday + 2);
    EXPECT_EQ(monthly->Pattern.DayNumber, 2);
    EXPECT_EQ(monthly->Pattern.OccurrenceCount, 10);

    // Rules the pattern cannot give: the first occurrence, the rule in the notes.
    const riCalItem* setpos = ByUid(*pkg, "setpos@example.com");
    ASSERT_TRUE(setpos && !setpos->Recurring);
    EXPECT_EQ(setpos->Description, "Bring notes\n\rRepeats (not imported): RRULE:FREQ=MONTHLY;BYDAY=MO,WE;BYSETPOS=2");
    const riCalItem* day31 = ByUid(*pkg, "day31@example.com");
    ASSERT_TRUE(day31 && !day31->Recurring);
    EXPECT_EQ(day31->Description, "Repeats (not imported): RRULE:FREQ=MONTHLY;BYMONTHDAY=31");
    const riCalItem* rdate = ByUid(*pkg, "rdate@example.com");
    ASSERT_TRUE(rdate && !rdate->Recurring);
    EXPECT_EQ(rdate->Description, "Repeats (not imported): RDATE:20260615T120000Z");

    // The occurrence dates against python3-dateutil, from the rules as written.
    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import dateutil' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-dateutil is not installed";
    struct Case {
        const char* uid;
        const char* dtstart;  // as written, in the event's zone
        const char* rule;     // UNTIL in that zone for dateutil
        const char* exdates;
    };
    const Case cases[] = {
        {"weekly@example.com", "2026-03-02T10:00", "FREQ=WEEKLY;WKST=MO;UNTIL=20260630T100000;INTERVAL=2;BYDAY=MO,WE",
         "2026-03-16T10:00,2026-03-18T10:00"},
        {"monthly@example.com", "2026-02-10T09:00", "FREQ=MONTHLY;COUNT=10;BYDAY=2TU", "2026-04-14T09:00"},
        {"lastweekday@example.com", "2026-01-30T17:00", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=12", "-"},
        {"workdays@example.com", "2026-01-05T00:00", "FREQ=DAILY;UNTIL=20260131;BYDAY=MO,TU,WE,TH,FR", "-"},
        {"yearly@example.com", "2026-03-25T00:00", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1WE;COUNT=5", "-"},
        {"def456@example.com", "2026-03-12T14:30", "FREQ=WEEKLY;COUNT=4", "-"},
    };
    auto other = Load("other-program.ics");
    std::map<std::string, std::string> ours;
    std::string input;
    for (const auto& c : cases) {
        const riCalItem* item = ByUid(*pkg, c.uid);
        if (!item) item = ByUid(*other, c.uid);
        ASSERT_TRUE(item && item->Recurring) << c.uid;
        ours[c.uid] = OurDates(*item, At(2040, 12, 31));
        input += std::string(c.uid) + "\t" + c.dtstart + "\t" + c.rule + "\t2000-01-01\t2040-12-31\t" + c.exdates + "\n";
    }
    const std::string file = testing::TempPath("ics-rules.txt");
    testing::WriteAll(file, input);
    const std::string out = testing::Run("/usr/bin/python3 " + testing::DataDir() + "rrule_dates.py " + file, rc);
    std::remove(file.c_str());
    ASSERT_EQ(rc, 0) << out;
    size_t seen = 0;
    for (const auto& l : telvo::SplitString(out, '\n')) {
        const auto tab = l.find('\t');
        if (tab == std::string::npos) continue;
        std::string dates;
        for (const auto& d : telvo::SplitString(l.substr(tab + 1), ' '))
            if (!d.empty()) dates += (dates.empty() ? "" : " ") + d.substr(0, 10);
        EXPECT_EQ(ours[l.substr(0, tab)], dates) << l.substr(0, tab);
        ++seen;
    }
    EXPECT_EQ(seen, std::size(cases));
}

TEST_F(ICal, RulesThePatternCannotGiveStayFirstOccurrences) {
    // 2026-03-04 is a Wednesday; the machine's week starts on Sunday.
    const struct {
        const char* rule;
        bool series;
    } cases[] = {
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=WE,FR", true},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=WE,SU", false},         // weeks from Monday split differently
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=WE,SU;WKST=SU", true},
        {"FREQ=WEEKLY;BYDAY=WE,SU", true},                     // one week apart: the week start does not matter
        {"FREQ=WEEKLY;BYDAY=TH", false},                       // the start is no occurrence
        {"FREQ=DAILY;INTERVAL=3;COUNT=5", true},
        {"FREQ=DAILY;BYHOUR=9,17", false},
        {"FREQ=DAILY;COUNT=2;UNTIL=20260310", false},
        {"FREQ=MONTHLY;BYMONTHDAY=4", true},
        {"FREQ=MONTHLY;BYMONTHDAY=4,18", false},
        {"FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1", false},  // the start is no month's end
        {"FREQ=MONTHLY;BYMONTHDAY=28,30;BYSETPOS=-1", false},
        {"FREQ=MONTHLY;BYDAY=1WE", true},
        {"FREQ=MONTHLY;BYDAY=5WE", false},
        {"FREQ=MONTHLY;BYDAY=WE;BYSETPOS=1", true},
        {"FREQ=YEARLY;BYMONTHDAY=4", false},                   // every month's 4th
        {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=4;INTERVAL=2", true},
        {"FREQ=YEARLY;BYMONTH=3,4", false},
        {"FREQ=HOURLY", false},
        {"FREQ=WEEKLY;X-NAME=1", false},
        {"FREQ=WEEKLY;FREQ=DAILY", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto pkg = ReadText(std::string("BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20260304T100000\nRRULE:") +
                                                    c.rule + "\nEND:VEVENT\nEND:VCALENDAR\n",
                                                true);
        ASSERT_EQ(pkg->GetItems().size(), 1u) << c.rule;
        const riCalItem& item = *pkg->GetItems()[0].item;
        EXPECT_EQ(item.Recurring, c.series) << c.rule;
        EXPECT_EQ(pkg->Report().FirstOccurrenceOnly, c.series ? 0 : 1) << c.rule;
        if (!c.series) {
            EXPECT_EQ(item.Description, std::string("Repeats (not imported): RRULE:") + c.rule);
        }
    }
    // A change of the first occurrence of such a series replaces it.
    auto moved = ReadText(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nRECURRENCE-ID:20260304T100000\nDTSTART:20260304T120000\nSUMMARY:later\n"
        "END:VEVENT\nBEGIN:VEVENT\nUID:x\nDTSTART:20260304T100000\nRRULE:FREQ=DAILY;BYHOUR=9\nSUMMARY:early\n"
        "END:VEVENT\nEND:VCALENDAR\n",
        true);
    ASSERT_EQ(moved->GetItems().size(), 1u);
    EXPECT_EQ(moved->GetItems()[0].item->Summary, "later");
    EXPECT_EQ(Stamp(moved->GetItems()[0].item->Start), Stamp(At(2026, 3, 4, 12)));
    EXPECT_EQ(moved->GetItems()[0].item->Description, "Repeats (not imported): RRULE:FREQ=DAILY;BYHOUR=9");

    // A change belongs to the event of its UID that has a rule, wherever the others stand.
    auto shared = ReadText(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:u\nDTSTART:20260301T100000\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:u\nRECURRENCE-ID:20260305T100000\nDTSTART:20260305T150000\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:u\nRECURRENCE-ID:20260305T100000\nDTSTART:20260305T160000\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:u\nDTSTART:20260304T100000\nRRULE:FREQ=DAILY;COUNT=3\nEND:VEVENT\nEND:VCALENDAR\n",
        true);
    ASSERT_EQ(shared->GetItems().size(), 2u);
    const riCalItem& series = *shared->GetItems()[1].item;
    ASSERT_TRUE(series.Recurring);
    ASSERT_EQ(series.Exceptions.size(), 1u);
    EXPECT_EQ(series.Exceptions[0].Index, 1);
    EXPECT_EQ(Stamp(series.Exceptions[0].Changed->Start), Stamp(At(2026, 3, 5, 16)));  // the later of the two
}

// Our occurrences of each item in UTC (all-day ones as their dates), as
// ics_expand.py prints them.
std::vector<std::string> OurOccurrencesUtc(const std::vector<std::shared_ptr<riCalItem>>& items, int lastYear,
                                           const ITimeZones& zones = *TestZones()) {
    std::vector<std::string> out;
    auto when = [&](const riCalItem& item, TDateTime local) {
        return item.AllDay ? FormatDateTime("yyyymmdd", local) : UtcText(zones.LocalToUtc(local));
    };
    for (const auto& item : items) {
        if (!item->Recurring) {
            out.push_back(item->Uid + "\t" + when(*item, item->Start));
            continue;
        }
        std::map<int32_t, const riCalOccurrence*> exceptions;
        for (const auto& x : item->Exceptions) exceptions[x.Index] = &x;
        for (const auto& o : SeriesOccurrences(*item, At(lastYear, 12, 31), zones)) {
            auto it = exceptions.find(o.Index);
            if (it == exceptions.end()) out.push_back(item->Uid + "\t" + (item->AllDay ? when(*item, o.Start) : UtcText(o.Utc)));
            else if (it->second->Changed)
                out.push_back(item->Uid + "\t" + when(*it->second->Changed, it->second->Changed->Start));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// An exception date-time removes the occurrence at its instant, never
// another one on its day: a daily series at 1:00 local time (floating) with
// exception dates at 1:00 UTC, read where local time is behind, equal to and
// ahead of UTC, and a series in New York with exception dates in UTC and in
// Berlin time. Checked against python3-icalendar and dateutil as well.
TEST_F(ICal, ExceptionDatesRemoveTheOccurrenceAtTheirInstant) {
    const std::vector<std::string> zoned = {"zoned@example.com\t19960401T060000Z", "zoned@example.com\t19960403T060000Z",
                                            "zoned@example.com\t19960404T060000Z", "zoned@example.com\t19960406T060000Z"};
    struct Case {
        const char* local;
        std::vector<const char*> floating;  // the occurrences kept, in UTC
    };
    const Case cases[] = {
        {"America/New_York",
         {"19960401T060000Z", "19960402T060000Z", "19960403T060000Z", "19960404T060000Z", "19960405T060000Z",
          "19960406T060000Z"}},
        {"UTC", {"19960401T010000Z", "19960405T010000Z", "19960406T010000Z"}},
        {"Asia/Tokyo",
         {"19960331T160000Z", "19960401T160000Z", "19960402T160000Z", "19960403T160000Z", "19960404T160000Z",
          "19960405T160000Z"}},
    };
    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import icalendar, dateutil' 2>/dev/null", rc);
    const bool oracle = rc == 0;
    const std::string file = testing::DataDir() + "exdate-instants.ics";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        const auto zones = std::make_shared<LocalZoneIs>(c.local);
        auto pkg = TiCalPackage::CreateFromFile(file, true, zones);
        std::vector<std::shared_ptr<riCalItem>> items;
        for (const auto& e : pkg->GetItems()) items.push_back(e.item);
        ASSERT_EQ(items.size(), 2u);
        for (const auto& item : items) ASSERT_TRUE(item->Recurring) << item->Uid;
        std::vector<std::string> expected = zoned;
        for (const char* utc : c.floating) expected.push_back(std::string("floating@example.com\t") + utc);
        std::sort(expected.begin(), expected.end());
        const auto ours = OurOccurrencesUtc(items, 2000, *zones);
        EXPECT_EQ(ours, expected);
        if (!oracle) continue;
        const std::string out = testing::Run(
            "/usr/bin/python3 " + testing::DataDir() + "ics_expand.py " + file + " 2000 " + c.local + " 2>&1", rc);
        ASSERT_EQ(rc, 0) << out;
        std::vector<std::string> theirs;
        for (const auto& l : telvo::SplitString(out, '\n'))
            if (!l.empty()) theirs.push_back(l);
        EXPECT_EQ(theirs, ours);
    }
    if (!oracle) GTEST_SKIP() << "python3-icalendar or python3-dateutil is not installed";
}

// Series are written once with their rule and exception dates, changed
// occurrences as events with the series' UID and a RECURRENCE-ID.
TEST_F(ICal, ExportedSeriesExpandToOurOccurrences) {
    std::vector<std::shared_ptr<riCalItem>> items;
    for (const char* name : {"series.ics", "other-program.ics"}) {
        auto pkg = Load(name);
        for (const auto& e : pkg->GetItems()) items.push_back(e.item);
    }
    // Patterns no file above has: the day a month may lack, weekends, the last day.
    auto made = [&](const std::string& uid, TDateTime start, RecurrencePatternRecord p) {
        auto item = std::make_shared<riCalItem>();
        item->Uid = uid;
        item->Start = start;
        item->Finish = start + 1.0 / 24;
        item->Recurring = true;
        item->Pattern = p;
        items.push_back(item);
        return item;
    };
    made("day31", At(2026, 1, 31, 8),
         {.OccurrenceCount = 14, .DayNumber = 31, .DayType = cdtDay, .Periodicity = 1, .RecurrenceKind = rkMonthly});
    made("feb29", At(2028, 2, 29, 8),
         {.OccurrenceCount = 6, .DayNumber = 29, .DayType = cdtDay, .Periodicity = 2, .RecurrenceKind = rkYearly});
    made("weekend", At(2026, 1, 3, 8),
         {.OccurrenceCount = 0, .DayNumber = 2, .DayType = cdtWeekEndDay, .EndDate = At(2026, 12, 31),
          .Periodicity = 2, .RecurrenceKind = rkMonthly});
    made("lastday", At(2026, 1, 31, 8),
         {.OccurrenceCount = 8, .DayNumber = 5, .DayType = cdtEveryDay, .Periodicity = 1, .RecurrenceKind = rkMonthly});
    // Weekly from a Monday on Tuesdays and Fridays: the series begins on the Tuesday.
    auto late = made("late", At(2026, 3, 2, 23, 30),
                     {.OccurrenceCount = 0, .EndDate = At(2026, 4, 28), .OccurDays = (1 << 2) | (1 << 5),
                      .Periodicity = 3, .RecurrenceKind = rkWeekly});
    late->Exceptions.push_back({1, 0, nullptr});

    const std::string text = SaveText(items);
    EXPECT_EQ(text.find("Moved"), text.rfind("Moved"));  // once, not also as an event of its own
    EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Berlin:20260401T100000"), std::string::npos) << text;
    // Read back: the same series, the change attached again.
    auto back = ReadText(text, true);
    ASSERT_EQ(back->GetItems().size(), items.size());
    EXPECT_EQ(back->Report().ChangedOccurrences, 1);
    for (size_t i = 0; i < items.size(); ++i) {
        const riCalItem& a = *items[i];
        const riCalItem& b = *back->GetItems()[i].item;
        EXPECT_EQ(b.Recurring, a.Recurring) << a.Uid << " " << b.RRule << " " << Stamp(b.Start);
        EXPECT_EQ(b.Exceptions.size(), a.Exceptions.size()) << a.Uid;
    }

    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import icalendar, dateutil' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-icalendar or python3-dateutil is not installed";
    const std::string file = testing::TempPath("series-out.ics");
    testing::WriteAll(file, text);
    const std::string out = testing::Run("/usr/bin/python3 " + testing::DataDir() + "ics_expand.py " + file + " 2040 2>&1", rc);
    std::remove(file.c_str());
    ASSERT_EQ(rc, 0) << out;
    std::vector<std::string> theirs;
    for (const auto& l : telvo::SplitString(out, '\n'))
        if (!l.empty()) theirs.push_back(l);
    const auto ours = OurOccurrencesUtc(items, 2040);
    std::vector<std::string> onlyOurs, onlyTheirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
    EXPECT_EQ(onlyOurs, std::vector<std::string>{});
    EXPECT_EQ(onlyTheirs, std::vector<std::string>{});
    EXPECT_GT(theirs.size(), 100u);
}

// A date start with a date end, a duration of whole days or neither is an
// all-day event; with a time at either end it stays timed, as a legacy
// export's midnight-to-midnight UTC times do. Written back, all-day events
// and series are dates (UNTIL, EXDATE and RECURRENCE-ID too), read back the
// same, and python3-icalendar reads them as dates; timed events beside them
// keep their times. Local time is Berlin's.
TEST_F(ICal, AllDayEventsAreReadAndWrittenAsDates) {
    const auto berlin = std::make_shared<LocalZoneIs>("Europe/Berlin");
    const TDateTime eve = At(2026, 12, 24), xmas = At(2026, 12, 25);
    struct Case {
        const char* uid;
        const char* times;
        bool allDay;
        TDateTime start, finish;  // as read; an all-day event is written to its day's end at least
    };
    const Case cases[] = {
        {"day", "DTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225", true, eve, xmas},
        {"days", "DTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261227", true, eve, At(2026, 12, 27)},
        {"no-end", "DTSTART;VALUE=DATE:20261224", true, eve, eve + 0.0002},
        {"duration", "DTSTART;VALUE=DATE:20261224\r\nDURATION:P1D", true, eve, xmas},
        {"hours", "DTSTART;VALUE=DATE:20261224\r\nDURATION:PT12H", false, eve, At(2026, 12, 24, 12)},
        {"to-noon", "DTSTART;VALUE=DATE:20261224\r\nDTEND:20261224T120000", false, eve, At(2026, 12, 24, 12)},
        {"legacy", "DTSTART:20261223T230000Z\r\nDTEND:20261224T230000Z", false, eve, xmas},
        {"timed", "DTSTART;TZID=Europe/Berlin:20261224T150000\r\nDTEND;TZID=Europe/Berlin:20261224T160000", false,
         At(2026, 12, 24, 15), At(2026, 12, 24, 16)},
    };
    std::string file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
    for (const Case& c : cases)
        file += std::string("BEGIN:VEVENT\r\nUID:") + c.uid + "\r\n" + c.times + "\r\nSUMMARY:" + c.uid + "\r\nEND:VEVENT\r\n";
    file +=
        "BEGIN:VEVENT\r\nUID:yearly\r\nDTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225\r\n"
        "RRULE:FREQ=YEARLY;UNTIL=20301224\r\nEXDATE;VALUE=DATE:20271224\r\nSUMMARY:Eve\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:yearly\r\nRECURRENCE-ID;VALUE=DATE:20281224\r\nDTSTART;VALUE=DATE:20281223\r\n"
        "DTEND;VALUE=DATE:20281224\r\nSUMMARY:Eve, a day early\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:daily\r\nDTSTART;TZID=Europe/Berlin:20261221T090000\r\n"
        "DTEND;TZID=Europe/Berlin:20261221T093000\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXDATE;TZID=Europe/Berlin:20261223T090000\r\n"
        "SUMMARY:Stand-up\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    auto read = TiCalPackage::CreateFromText(file, true, berlin);
    std::vector<std::shared_ptr<riCalItem>> items;
    for (const auto& e : read->GetItems()) items.push_back(e.item);
    ASSERT_EQ(items.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].uid);
        EXPECT_EQ(items[i]->AllDay, cases[i].allDay);
        EXPECT_EQ(Stamp(items[i]->Start), Stamp(cases[i].start));
        EXPECT_NEAR(items[i]->Finish, cases[i].finish, 1e-9);
    }
    const riCalItem& yearly = *items[std::size(cases)];
    ASSERT_TRUE(yearly.Recurring);
    EXPECT_TRUE(yearly.AllDay);
    ASSERT_EQ(yearly.Exceptions.size(), 2u);
    ASSERT_NE(yearly.Exceptions[1].Changed, nullptr);
    EXPECT_TRUE(yearly.Exceptions[1].Changed->AllDay);
    EXPECT_FALSE(items.back()->AllDay);

    const std::string text = TiCalPackage::SaveToText(items, berlin.get());
    for (const char* line : {"DTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225\r\nSUMMARY:day\r\n",
                             "DTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261227\r\nSUMMARY:days\r\n",
                             "DTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225\r\nSUMMARY:no-end\r\n",
                             "DTSTART:20261223T230000Z\r\nDTEND:20261224T110000Z\r\nSUMMARY:hours\r\n",
                             "DTSTART:20261223T230000Z\r\nDTEND:20261224T230000Z\r\nSUMMARY:legacy\r\n",
                             "DTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225\r\nSUMMARY:Eve\r\n",
                             "RRULE:FREQ=YEARLY;INTERVAL=1;BYMONTH=12;BYMONTHDAY=24;UNTIL=20301224\r\n"
                             "EXDATE;VALUE=DATE:20271224\r\n",
                             "DTSTART;VALUE=DATE:20281223\r\nDTEND;VALUE=DATE:20281224\r\n",
                             "RECURRENCE-ID;VALUE=DATE:20281224\r\n",
                             "DTSTART;TZID=Europe/Berlin:20261221T090000\r\n",
                             "EXDATE;TZID=Europe/Berlin:20261223T090000\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    auto back = TiCalPackage::CreateFromText(text, true, berlin);
    ASSERT_EQ(back->GetItems().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const riCalItem &a = *items[i], &b = *back->GetItems()[i].item;
        SCOPED_TRACE(a.Uid);
        EXPECT_EQ(b.AllDay, a.AllDay);
        EXPECT_EQ(b.Start, a.Start);
        EXPECT_NEAR(b.Finish, a.AllDay ? std::max(a.Finish, a.Start + 1) : a.Finish, 1e-9);
        EXPECT_EQ(b.Recurring, a.Recurring);
        ASSERT_EQ(b.Exceptions.size(), a.Exceptions.size());
        for (size_t x = 0; x < a.Exceptions.size(); ++x) {
            EXPECT_EQ(b.Exceptions[x].Index, a.Exceptions[x].Index);
            EXPECT_EQ(b.Exceptions[x].Changed == nullptr, a.Exceptions[x].Changed == nullptr);
        }
    }

    // The last day a date names: written without the end no date can name, read back as that day.
    auto last = std::make_shared<riCalItem>();
    last->AllDay = true;
    last->Start = At(9999, 12, 31);
    last->Finish = last->Start + 1;
    const std::string lastText = TiCalPackage::SaveToText({last}, berlin.get());
    EXPECT_NE(lastText.find("DTSTART;VALUE=DATE:99991231\r\nSUMMARY:"), std::string::npos) << lastText;
    auto lastBack = TiCalPackage::CreateFromText(lastText, true, berlin);
    ASSERT_EQ(lastBack->GetItems().size(), 1u);
    EXPECT_TRUE(lastBack->GetItems()[0].item->AllDay);
    EXPECT_EQ(lastBack->GetItems()[0].item->Start, last->Start);

    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import icalendar, dateutil' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-icalendar or python3-dateutil is not installed";
    const std::string path = testing::TempPath("all-day.ics");
    testing::WriteAll(path, text);
    const std::string out = testing::Run(
        "/usr/bin/python3 " + testing::DataDir() + "ics_expand.py " + path + " 2035 Europe/Berlin 2>&1", rc);
    std::remove(path.c_str());
    ASSERT_EQ(rc, 0) << out;
    std::vector<std::string> theirs;
    for (const auto& l : telvo::SplitString(out, '\n'))
        if (!l.empty()) theirs.push_back(l);
    EXPECT_EQ(theirs, OurOccurrencesUtc(items, 2035, *berlin));
    for (const char* day : {"day\t20261224", "yearly\t20261224", "yearly\t20281223", "yearly\t20301224"})
        EXPECT_NE(std::find(theirs.begin(), theirs.end(), day), theirs.end()) << day << "\n" << out;
}

TEST_F(ICal, SeriesFromTheStore) {
    testing::StoreFixture f;
    RecurrencePatternRecord p{.OccurrenceCount = 5, .DayType = cdtEveryDay, .Periodicity = 2, .RecurrenceKind = rkDaily};
    TSchedulerEvent* e = f.AddPattern("Gym", At(2026, 3, 2, 18), At(2026, 3, 2, 19), p);
    TSchedulerEvent* occ = e->GetOccurrence(At(2026, 3, 6));
    ASSERT_NE(occ, nullptr);
    occ->Delete();
    const riCalItem item = riCalItem::FromEvent(*e);
    ASSERT_TRUE(item.Recurring);
    EXPECT_EQ(item.Pattern.OccurrenceCount, 5);
    ASSERT_EQ(item.Exceptions.size(), 1u);
    EXPECT_EQ(item.Exceptions[0].Index, 2);
    EXPECT_EQ(item.Exceptions[0].Changed, nullptr);
    const std::string text = SaveText({std::make_shared<riCalItem>(item)});
    // A series of the store keeps local time, named by its zone.
    EXPECT_NE(text.find("RRULE:FREQ=DAILY;INTERVAL=2;COUNT=5\r\nEXDATE;TZID=Etc/GMT-1:20260306T180000\r\n"),
              std::string::npos)
        << text;
    auto back = ReadText(text, true);
    ASSERT_EQ(back->GetItems().size(), 1u);
    const riCalItem& read = *back->GetItems()[0].item;
    ASSERT_TRUE(read.Recurring);
    RecurrencePatternRecord readPattern = read.Pattern;
    readPattern.DismissedDay = item.Pattern.DismissedDay;
    EXPECT_EQ(readPattern.ToBytes(), item.Pattern.ToBytes());
    ASSERT_EQ(read.Exceptions.size(), 1u);
    EXPECT_EQ(read.Exceptions[0].Index, 2);
}

TEST_F(ICal, MissingFileIsReported) {
    // Reported for the window to show; the reader itself shows nothing.
    std::string hooked;
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        hooked = r.text;
        return platform::MessageAnswer::Ok;
    });
    auto pkg = TiCalPackage::CreateFromFile("/nonexistent/none.ics", true);
    platform::setMessageHook(nullptr);
    const std::string shown = pkg->Report().FileError;
    EXPECT_EQ(shown, "File not Found: /nonexistent/none.ics");
    EXPECT_EQ(pkg->ItemCount(), 0);
    EXPECT_EQ(hooked, "");
    pkg->Parse();
    EXPECT_EQ(pkg->Report().FileError, shown);
    EXPECT_TRUE(TiCalPackage::CreateFromFile(testing::DataDir() + "series.ics", true)->Report().FileError.empty());
}

std::vector<std::shared_ptr<riCalItem>> SampleItems() {
    auto a = std::make_shared<riCalItem>();
    a->Uid = "one@telvo";
    a->Summary = "Lunch, with Ann; at noon \\ café";
    a->Description = "Line one\r\nLine two\n\rLine three";
    a->Location = "Main street 1";
    a->Start = At(2026, 3, 10, 12);
    a->Finish = At(2026, 3, 10, 13, 30);
    auto b = std::make_shared<riCalItem>();
    b->Summary = std::string(40, 'x') + " " + std::string(30, 'y') + " ünïcödé ünïcödé ünïcödé ünïcödé";
    b->Start = At(2026, 12, 31, 23, 30);
    b->Finish = At(2027, 1, 1, 0, 30);
    return {a, b};
}

TEST_F(ICal, RoundTripKeepsTimesAndTexts) {
    const auto items = SampleItems();
    const std::string text = SaveText(items);
    for (const auto& line : telvo::SplitString(text, '\n')) EXPECT_LE(line.size(), 76u) << line;
    EXPECT_NE(text.find("DTSTART:20260310T110000Z\r\n"), std::string::npos);
    auto pkg = ReadText(text, true);
    ASSERT_EQ(pkg->ItemCount(), 2);
    const riCalItem& a = *pkg->GetItems()[0].item;
    EXPECT_EQ(a.Start, items[0]->Start);
    EXPECT_EQ(a.Finish, items[0]->Finish);
    EXPECT_EQ(a.Summary, items[0]->Summary);
    EXPECT_EQ(a.Description, "Line one\n\rLine two\n\rLine three");
    EXPECT_EQ(a.Location, "Main street 1");
    EXPECT_EQ(a.Uid, "one@telvo");
    EXPECT_EQ(pkg->GetItems()[1].item->Summary, items[1]->Summary);
    EXPECT_FALSE(pkg->GetItems()[1].item->Uid.empty());
    EXPECT_EQ(pkg->CalName(), "MyCalendar");
    EXPECT_EQ(items[0]->Classification, "PUBLIC");
}

// A long run of bytes that are not UTF-8: read as the Windows code page,
// and written folded whatever an item holds.
TEST_F(ICal, InvalidUtf8IsSavedAsFoldedUtf8) {
    const std::string junk(300, '\x85');
    auto pkg = ReadText("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260101T100000Z\r\nSUMMARY:" +
                                                junk + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                                            true);
    ASSERT_EQ(pkg->GetItems().size(), 1u);
    std::string ellipses;
    for (int i = 0; i < 300; ++i) ellipses += "\u2026";
    EXPECT_EQ(pkg->GetItems()[0].item->Summary, ellipses);

    auto raw = std::make_shared<riCalItem>();
    raw->Summary = "caf\xe9 " + std::string(200, '\xA0') + std::string(100, '\x80');
    raw->Description = std::string(100, '\xBF');
    const std::string text = SaveText({pkg->GetItems()[0].item, raw});
    EXPECT_TRUE(IsValidUtf8(text));
    for (const auto& line : telvo::SplitString(text, '\n')) EXPECT_LE(line.size(), 76u) << line;
    auto again = ReadText(text, true);
    ASSERT_EQ(again->GetItems().size(), 2u);
    EXPECT_EQ(again->GetItems()[0].item->Summary, ellipses);
    EXPECT_EQ(again->GetItems()[1].item->Summary.substr(0, 6), "caf\u00e9 ");
}

TEST_F(ICal, OutputIsReadCleanlyByPythonIcalendar) {
    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import icalendar' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-icalendar is not installed";
    const std::string file = testing::TempPath("out.ics");
    TiCalPackage::SaveToFile(SampleItems(), file, TestZones().get());
    const std::string out =
        testing::Run("/usr/bin/python3 " + testing::DataDir() + "ics_check.py " + file + " 2>&1", rc);
    std::remove(file.c_str());
    ASSERT_EQ(rc, 0) << out;
    const auto lines = telvo::SplitString(out, '\n');
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0],
              "one@telvo\tLunch, with Ann; at noon \\ café\tLine one\\nLine two\\nLine three\tMain street 1\t"
              "20260310T110000Z\t20260310T123000Z")
        << out;
    EXPECT_NE(lines[1].find("20261231T223000Z\t20261231T233000Z"), std::string::npos) << out;
    EXPECT_EQ(lines[2], "errors 0") << out;
}

TEST_F(ICal, ItemFromEvent) {
    testing::StoreFixture f;
    TSchedulerEvent* e = f.Add("Dentist", At(2026, 3, 2, 9), At(2026, 3, 2, 10));
    e->SetMessage("bring card");
    const riCalItem item = riCalItem::FromEvent(*e);
    EXPECT_EQ(item.Summary, "Dentist");
    EXPECT_EQ(item.Description, "bring card");
    EXPECT_EQ(Stamp(item.Start), Stamp(At(2026, 3, 2, 9)));
    EXPECT_FALSE(item.Uid.empty());
}

}  // namespace ical_test
}  // namespace telvo::calendar
