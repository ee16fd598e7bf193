// Events in and out of the store: iCalendar import and export checked by
// python3-icalendar and dateutil, the file exports checked by xmllint and
// Gnumeric, and the mail program's commands that cannot connect.

#include "calendar/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "calendar/icalimport.h"
#include "calendar/pattern.h"
#include "calendar/tests/dbfixtures.h"
#include "calendar/tests/helpers.h"
#include "platform/hooks.h"

namespace telvo::calendar {
namespace exchange_test {

using testing::At;
using Sh = decltype(&testing::Run);
// Every shell command in these tests goes through this pointer. It returns what the command
// printed and sets its int argument to the command's exit status, which callers check against 0
// before trusting the output.
const Sh Shell = &testing::Run;
using testing::StoreFixture;
using testing::TempFolder;

using testing::LocalZones;
// Local time is UTC here, so stored times read as the file's.
std::shared_ptr<const ITimeZones> Zones() {
    // Built once, on the first call, and shared by every test that calls Zones(). The tests that
    // need another local zone build their own LocalZones.
    static const auto zones = std::make_shared<LocalZones>("Etc/UTC");
    return zones;
}

// True only when python3 can import both icalendar and dateutil. The tests that compare against
// the Python scripts skip themselves when this is false, rather than fail.
bool HavePython() {
    int rc = 0;
    // Error output is thrown away, so a missing module shows only as a non-zero status.
    Shell("/usr/bin/python3 -c 'import icalendar, dateutil' 2>/dev/null", rc);
    return rc == 0;
}

// Wraps the given VEVENT blocks in one VCALENDAR with CRLF line ends. Each block passed in must
// already end in CRLF, since nothing is inserted between it and END:VCALENDAR.
std::string Ical(const std::string& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nX-WR-CALNAME:Team\r\n" + events +
           "END:VCALENDAR\r\n";
}

// Every stored occurrence as "UID<TAB>start" in UTC, as ics_expand.py prints them.
std::vector<std::string> StoredOccurrences(TCustomSchedulerStorage& store, TDateTime until,
                                           const std::map<std::string, std::string>& uidOf) {
    std::vector<std::string> out;
    TSchedulerFilteredEventList list;
    // The window starts in 1990, so occurrences before then are never listed; the caller supplies
    // only the upper bound.
    store.GetEvents(list, At(1990, 1, 1), until);
    for (size_t i = 0; i < list.Count(); ++i) {
        const auto& e = list.Items[i];
        // An occurrence of a series is keyed by its pattern, otherwise by the record behind the
        // listed item, and only when neither exists by the item's own caption. So every gym
        // occurrence, the moved one included, prints under the series' UID.
        const TSchedulerEvent* key = e.Pattern() ? e.Pattern() : e->Source();
        const auto it = uidOf.find(key ? key->Caption() : e.Caption());
        // Captions missing from uidOf print as they are, so a mismatch shows up in the comparison
        // instead of being dropped. A start of 2 March 2026 at 18:00 prints as 20260302T180000Z.
        out.push_back((it == uidOf.end() ? e.Caption() : it->second) + "\t" +
                      FormatDateTime("yyyymmdd\"T\"hhnnss\"Z\"", e.Start()));
    }
    // Sorted so the comparison does not depend on the order GetEvents lists items in.
    std::sort(out.begin(), out.end());
    return out;
}

// The text holds a daily series with one excluded date, an override moving its fourth occurrence
// an hour later, an event whose start cannot be read, and one in a zone the zones object does not
// know. The broken event is skipped, so the store ends with four records: the pattern, its two
// exceptions (deleted and changed) and the unknown-zone event.
TEST(ICalExchange, ImportKeepsSeriesAndExceptionsAndReportsWhatItSkipped) {
    StoreFixture f(At(2026, 6, 1));
    const std::string text = Ical(
        "BEGIN:VEVENT\r\nUID:s1\r\nDTSTART:20260302T090000Z\r\nDTEND:20260302T093000Z\r\nSUMMARY:Stand-up\r\n"
        "LOCATION:Room <4> & co\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXDATE:20260304T090000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:s1\r\nRECURRENCE-ID:20260305T090000Z\r\nDTSTART:20260305T100000Z\r\n"
        "DTEND:20260305T103000Z\r\nSUMMARY:Stand-up (late)\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:bad\r\nDTSTART:garbage\r\nSUMMARY:Broken\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:z\r\nDTSTART;TZID=Mars/Olympus:20260310T120000\r\nDTEND;TZID=Mars/Olympus:20260310T130000\r\n"
        "SUMMARY:Elsewhere\r\nEND:VEVENT\r\n");
    auto package = TiCalPackage::CreateFromText(text, true, Zones());
    // Variant(3) becomes the series' resource ID, as checked below. earliest is the first DTSTART,
    // 2 March at 09:00.
    const ICalImportResult r = ImportICalendarItems(*f.store, *package, Variant(3));
    EXPECT_EQ(r.events, 2);
    EXPECT_EQ(r.series, 1);
    EXPECT_EQ(r.changedOccurrences, 1);
    EXPECT_EQ(r.deletedOccurrences, 1);
    EXPECT_EQ(r.earliest, At(2026, 3, 2, 9));
    // ASSERT rather than EXPECT, because Events(0) is read next and must exist.
    ASSERT_EQ(f.store->EventCount(), 4);
    TSchedulerEvent* series = f.store->Events(0);
    EXPECT_EQ(series->EventType(), etPattern);
    // The location comes back with its angle brackets and ampersand as written, not escaped.
    EXPECT_EQ(series->Location(), "Room <4> & co");
    EXPECT_EQ(series->ResourceID().ToInt(), 3);
    EXPECT_EQ(series->GetExceptions().size(), 2u);
    TSchedulerFilteredEventList week;
    // From 1 to 11 March the five daily starts are 2 to 6 March at 09:00. The 4th is excluded, and
    // the 5th lists at its new 10:00 start under its own summary. The Mars event lists at 12:00
    // because unknown zones are read as local time, which is UTC here.
    f.store->GetEvents(week, At(2026, 3, 1), At(2026, 3, 11));
    std::vector<std::string> seen;
    for (size_t i = 0; i < week.Count(); ++i)
        seen.push_back(testing::Stamp(week.Items[i].Start()) + " " + week.Items[i].Caption());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"2026-03-02T09:00 Stand-up", "2026-03-03T09:00 Stand-up",
                                              "2026-03-05T10:00 Stand-up (late)", "2026-03-06T09:00 Stand-up",
                                              "2026-03-10T12:00 Elsewhere"}));

    const std::string summary = ICalImportSummary(package->Report(), r);
    EXPECT_NE(summary.find("Events imported: 2"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Series imported with their pattern: 1"), std::string::npos) << summary;
    // The 21st line of the text is the BEGIN:VEVENT of the broken event: four calendar header
    // lines, then nine and seven lines for the two s1 blocks. So the report points at where the
    // skipped event starts.
    EXPECT_NE(summary.find("Events skipped: 1\n  line 21: Unreadable DTSTART"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Unknown time zones, read as local time: Mars/Olympus"), std::string::npos) << summary;
}

// A weekly series, a monthly series whose caption needs escaping and a single event are exported
// after one gym occurrence is deleted and another moved. The Python expansion of the file must
// then list exactly the starts the store lists.
TEST(ICalExchange, ExportReadsBackInPythonWithTheSameDates) {
    if (!HavePython()) GTEST_SKIP() << "python3-icalendar is not installed";
    StoreFixture f(At(2026, 6, 1));
    RecurrencePatternRecord weekly{.OccurrenceCount = -1, .DayType = cdtDay, .OccurDays = 0x0A, .Periodicity = 1,
                                   .RecurrenceKind = rkWeekly};
    TSchedulerEvent* gym = f.AddPattern("Gym", At(2026, 3, 2, 18), At(2026, 3, 2, 19), weekly);
    RecurrencePatternRecord monthly{.OccurrenceCount = 12, .DayNumber = 31, .DayType = cdtDay, .Periodicity = 1,
                                    .RecurrenceKind = rkMonthly};
    f.AddPattern("Rent <&>", At(2026, 1, 31, 8), At(2026, 1, 31, 9), monthly);
    f.Add("Dentist", At(2026, 3, 4, 11), At(2026, 3, 4, 12));
    // A deleted and a changed occurrence of the gym.
    gym->GetOccurrence(At(2026, 3, 4))->Delete();
    // The series is taken from the store again, as its first record, before an occurrence is
    // created on it.
    gym = f.store->Events(0);
    // 9 March is one week after the series start on 2 March. The copy is moved an hour later, from
    // 18:00 to 19:00, and Post stores the change.
    TSchedulerEvent* moved = f.store->CreateOccurrenceAt(gym, etCustom, At(2026, 3, 9));
    ASSERT_NE(moved, nullptr);
    moved->SetStart(At(2026, 3, 9, 19));
    moved->SetFinish(At(2026, 3, 9, 20));
    moved->Post();

    TempFolder dir;
    ExportICalendarFile(*f.store, dir / "out.ics", Zones().get());
    // Python prints each occurrence with its UID from the file, which the expectation takes to be
    // the event's ID string, keyed by caption. Exceptions are left out so that they resolve
    // through their pattern in StoredOccurrences.
    std::map<std::string, std::string> uidOf;
    for (int i = 0; i < f.store->EventCount(); ++i) {
        TSchedulerEvent* e = f.store->Events(i);
        if (e->EventType() == etNone || e->EventType() == etPattern) uidOf[e->Caption()] = e->ID().ToString();
    }
    int rc = 0;
    const std::string theirs =
        Shell("/usr/bin/python3 " + testing::DataDir() + "ics_expand.py " + (dir / "out.ics") + " 2036 2>&1", rc);
    ASSERT_EQ(rc, 0) << theirs;
    std::vector<std::string> ours = StoredOccurrences(*f.store, At(2037, 1, 1), uidOf);
    std::ostringstream joined;
    for (const auto& l : ours) joined << l << "\n";
    // Both sides end every line in a newline, the last one included.
    EXPECT_EQ(theirs, joined.str());
    // A deleted occurrence never goes out; the moved one only with its series' UID.
    const std::string file = testing::ReadAll(dir / "out.ics");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n') > 0, true);
    // The moved occurrence must be written as an override and the deleted one as an excluded date.
    // The monthly caption must appear in the file with its special characters.
    EXPECT_NE(file.find("RECURRENCE-ID"), std::string::npos);
    EXPECT_NE(file.find("EXDATE"), std::string::npos);
    EXPECT_NE(file.find("Rent <&>"), std::string::npos);
}

// All-day events from another program come in as all-day events, single
// and series, go out as dates and come back the same beside a timed event
// and a timed series; local time is Berlin's.
TEST(ICalExchange, AllDayEventsStayAllDayThroughExportAndImport) {
    const auto berlin = std::make_shared<LocalZones>("Europe/Berlin");
    const std::string text = Ical(
        "BEGIN:VEVENT\r\nUID:eve\r\nDTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225\r\nSUMMARY:Eve\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:fair\r\nDTSTART;VALUE=DATE:20261210\r\nSUMMARY:Fair\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:late\r\nDTSTART:20261217T220000Z\r\nDTEND:20261217T223000Z\r\nSUMMARY:Late call\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:bday\r\nDTSTART;VALUE=DATE:20261205\r\nDTEND;VALUE=DATE:20261206\r\n"
        "RRULE:FREQ=YEARLY;COUNT=4\r\nEXDATE;VALUE=DATE:20271205\r\nSUMMARY:Birthday\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:gym\r\nDTSTART;TZID=Europe/Berlin:20261201T070000\r\nDTEND;TZID=Europe/Berlin:20261201T080000\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Gym\r\nEND:VEVENT\r\n");
    // Rows are built from every stored record, exceptions included, and sorted so that record
    // order in the store does not matter.
    auto rows = [](TCustomSchedulerStorage& store) {
        std::vector<std::string> out;
        for (int i = 0; i < store.EventCount(); ++i) {
            const TSchedulerEvent& e = *store.Events(i);
            std::string row = e.Caption() + " " + EventTypeName(e.EventType()) + (e.AllDayEvent() ? " all day " : " ") +
                              testing::Stamp(e.Start()) + "-" + testing::Stamp(e.Finish());
            // Whether its description gives times ("from 12:00 AM for 1 day"), in any locale.
            if (e.EventType() == etPattern)
                row += GetRecurrenceDescription(e.RecurrenceInfo(), true).find(" from ") == std::string::npos
                           ? ", no times said"
                           : ", times said";
            out.push_back(row);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Late call is 22:00 UTC in the file and 23:00 in Berlin, which is one hour ahead in December;
    // the stored times show the Berlin clock.
    const std::vector<std::string> want = {
        "Birthday Exception Occurrence all day 2027-12-05T00:00-2027-12-06T00:00",
        "Birthday Recurrence Pattern all day 2026-12-05T00:00-2026-12-06T00:00, no times said",
        "Eve Simple Event all day 2026-12-24T00:00-2026-12-25T00:00",
        "Fair Simple Event all day 2026-12-10T00:00-2026-12-11T00:00",
        "Gym Recurrence Pattern 2026-12-01T07:00-2026-12-01T08:00, times said",
        "Late call Simple Event 2026-12-17T23:00-2026-12-17T23:30",
    };
    StoreFixture first(At(2026, 12, 1));
    auto package = TiCalPackage::CreateFromText(text, true, berlin);
    ImportICalendarItems(*first.store, *package, Variant(1));
    EXPECT_EQ(rows(*first.store), want);

    TempFolder dir;
    ExportICalendarFile(*first.store, dir / "out.ics", berlin.get());
    const std::string file = testing::ReadAll(dir / "out.ics");
    // The export writes the end the import gave Fair, writes Late call back in UTC and keeps the
    // Gym series on its Berlin zone.
    for (const char* line : {"DTSTART;VALUE=DATE:20261224\r\nDTEND;VALUE=DATE:20261225\r\n",
                             "DTSTART;VALUE=DATE:20261210\r\nDTEND;VALUE=DATE:20261211\r\n",
                             "DTSTART;VALUE=DATE:20261205\r\nDTEND;VALUE=DATE:20261206\r\n",
                             "EXDATE;VALUE=DATE:20271205\r\n", "DTSTART:20261217T220000Z\r\nDTEND:20261217T223000Z\r\n",
                             "DTSTART;TZID=Europe/Berlin:20261201T070000\r\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;

    StoreFixture second(At(2026, 12, 1));
    auto again = TiCalPackage::CreateFromFile(dir / "out.ics", true, berlin);
    // Reading the exported file into an empty store must rebuild the same rows, so the export has
    // to carry everything the import used.
    ImportICalendarItems(*second.store, *again, Variant(1));
    EXPECT_EQ(rows(*second.store), want);
}

// A start before 1900 without an end gets the length any other year's does
// (a date its day, a time a moment), not an end at the calendar's day 0:
// the yearly birthday lists once on its day, the export ends it on the next
// day. Local time is UTC.
TEST(ICalExchange, EventsBefore1900WithoutAnEndLastTheirUsualLength) {
    const std::string text = Ical(
        "BEGIN:VEVENT\r\nUID:bday\r\nDTSTART;VALUE=DATE:18790314\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Birthday\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:t\r\nDTSTART:18650704T150000Z\r\nSUMMARY:Timed\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:d\r\nDTSTART;VALUE=DATE:18991229\r\nSUMMARY:Eve of day 0\r\nEND:VEVENT\r\n");
    StoreFixture f(At(2026, 6, 1));
    auto package = TiCalPackage::CreateFromText(text, true, Zones());
    // No event has an end. The birthday becomes one day long and the timed event zero minutes
    // long. Eve of day 0, which starts the day before the calendar's day 0, still ends on day 0,
    // as its one-day length requires.
    ImportICalendarItems(*f.store, *package, Variant(1));
    std::vector<std::string> rows;
    for (int i = 0; i < f.store->EventCount(); ++i) {
        const TSchedulerEvent& e = *f.store->Events(i);
        rows.push_back(e.Caption() + (e.AllDayEvent() ? " all day " : " ") + testing::Stamp(e.Start()) + "-" +
                       testing::Stamp(e.Finish()));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Birthday all day 1879-03-14T00:00-1879-03-15T00:00",
                                              "Timed 1865-07-04T15:00-1865-07-04T15:00",
                                              "Eve of day 0 all day 1899-12-29T00:00-1899-12-30T00:00"}));
    // In March of 1899, and of 1950: one birthday, on its day.
    for (int year : {1899, 1950}) {
        TSchedulerFilteredEventList list;
        // March 1899 lies before day 0 and March 1950 after it. Each must list exactly one
        // birthday, lasting one day.
        f.store->GetEvents(list, At(year, 3, 1), At(year, 4, 1));
        std::vector<std::string> birthdays;
        for (size_t i = 0; i < list.Count(); ++i)
            if (list.Items[i].Caption() == "Birthday")
                birthdays.push_back(testing::Stamp(list.Items[i].Start()) + "-" + testing::Stamp(list.Items[i].Finish()));
        const std::string y = std::to_string(year);
        EXPECT_EQ(birthdays, std::vector<std::string>{y + "-03-14T00:00-" + y + "-03-15T00:00"});
    }

    TempFolder dir;
    ExportICalendarFile(*f.store, dir / "out.ics", Zones().get());
    const std::string file = testing::ReadAll(dir / "out.ics");
    // The timed event's end equals its start in the file, matching its zero length in the store.
    for (const char* line : {"DTSTART;VALUE=DATE:18790314\r\nDTEND;VALUE=DATE:18790315\r\n",
                             "DTSTART:18650704T150000Z\r\nDTEND:18650704T150000Z\r\n",
                             "DTSTART;VALUE=DATE:18991229\r\nDTEND;VALUE=DATE:18991230\r\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
    // Eve of day 0 rightly ends on 30 December 1899; this check rules out only the birthday being
    // given that end.
    EXPECT_EQ(file.find("DTEND;VALUE=DATE:18991230\r\nSUMMARY:Birthday"), std::string::npos) << file;
}

// Single events and series before 1899-12-30, across it and on 0001-01-01,
// timed and all-day, with a deleted and a changed occurrence: in four local
// zones, through the store's import and through the table's (and a store
// opened afresh on that table), every listed occurrence starts and ends
// where python3-icalendar and dateutil put it on the local clock, every
// stored record, a deleted occurrence's too, lasts as long as its event, and
// the file the store writes out again holds the same occurrences.
TEST(ICalExchange, TimesBefore1900KeepTheirLengthsThroughBothImports) {
    // Times without Z are read on the local zone's clock by both the Python script and the import.
    // So each zone moves those events relative to day 0, while times with Z stay put.
    if (!HavePython()) GTEST_SKIP() << "python3-icalendar is not installed";
    const std::string text = Ical(
        "BEGIN:VEVENT\r\nUID:t1879\r\nDTSTART:18790314T100000Z\r\nDTEND:18790314T113000Z\r\nSUMMARY:Timed 1879\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:d1879\r\nDTSTART;VALUE=DATE:18790314\r\nDTEND;VALUE=DATE:18790316\r\nSUMMARY:Days 1879\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:eve\r\nDTSTART:18991229T090000\r\nDTEND:18991229T174500\r\nSUMMARY:Eve of day 0\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:cross\r\nDTSTART:18991229T230000\r\nDTEND:18991230T013000\r\nSUMMARY:Over day 0\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:first\r\nDTSTART:00010101T100000Z\r\nDTEND:00010101T111500Z\r\nSUMMARY:Day 1\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:w1879\r\nDTSTART:18790317T100000Z\r\nDTEND:18790317T110000Z\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE:18790324T100000Z\r\nSUMMARY:Weekly 1879\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:w1879\r\nRECURRENCE-ID:18790331T100000Z\r\nDTSTART:18790331T140000Z\r\n"
        "DTEND:18790331T160000Z\r\nSUMMARY:Weekly 1879 moved\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:ad1879\r\nDTSTART;VALUE=DATE:18790320\r\nDTEND;VALUE=DATE:18790321\r\n"
        "RRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Daily days 1879\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:18991228T220000\r\nDTEND:18991228T233000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
        "SUMMARY:Daily over day 0\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:xm\r\nDTSTART:18991228T230000\r\nDTEND:18991229T010000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
        "SUMMARY:Nightly over day 0\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:y1\r\nDTSTART:00010101T080000Z\r\nDTEND:00010101T090000Z\r\nRRULE:FREQ=YEARLY;COUNT=3\r\n"
        "SUMMARY:Yearly from day 1\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:tz\r\nDTSTART;TZID=Europe/Berlin:18790318T090000\r\n"
        "DTEND;TZID=Europe/Berlin:18790318T100000\r\nRRULE:FREQ=DAILY;COUNT=2\r\nSUMMARY:Berlin 1879\r\n"
        "END:VEVENT\r\n");
    // The length of every stored record, by its caption.
    const std::map<std::string, int64_t> minutes = {
        {"Timed 1879", 90},          {"Days 1879", 2880},         {"Eve of day 0", 525},
        {"Over day 0", 150},         {"Day 1", 75},               {"Weekly 1879", 60},
        {"Weekly 1879 moved", 120},  {"Daily days 1879", 1440},   {"Daily over day 0", 90},
        {"Nightly over day 0", 120}, {"Yearly from day 1", 60},   {"Berlin 1879", 60}};
    // What a store holds: its occurrences as listed, one line each, then
    // the earliest start the import reports.
    const auto seen = [&](TCustomSchedulerStorage& store, TDateTime earliest) {
        // Every record, exceptions and deleted occurrences included, must last its caption's
        // minutes. For example, Over day 0 runs from 23:00 to 01:30, which is 150, and Eve of day
        // 0 from 09:00 to 17:45, which is 525.
        for (int i = 0; i < store.EventCount(); ++i) {
            const TSchedulerEvent& e = *store.Events(i);
            SCOPED_TRACE(e.Caption() + " " + EventTypeName(e.EventType()));
            if (minutes.count(e.Caption()) == 0) {
                ADD_FAILURE() << "not in the file";
                continue;
            }
            // Length is checked twice: once from the stored duration in days times 1440, and once
            // from the gap between finish and start in milliseconds. The two are computed
            // separately, so neither check can pass alone.
            EXPECT_EQ(std::llround(e.Duration() * 1440), minutes.at(e.Caption()));
            EXPECT_EQ(ToMilliseconds(e.Finish()) - ToMilliseconds(e.Start()), minutes.at(e.Caption()) * 60000);
        }
        std::vector<std::string> lines;
        // The first window catches the three yearly occurrences from year 1 (years 1, 2 and 3);
        // the second covers 1879 through January 1900, where every other event falls.
        const std::pair<TDateTime, TDateTime> windows[] = {{At(1, 1, 1), At(4, 1, 1)},
                                                            {At(1879, 1, 1), At(1900, 2, 1)}};
        for (const auto& [from, to] : windows) {
            TSchedulerFilteredEventList list;
            store.GetEvents(list, from, to);
            for (size_t i = 0; i < list.Count(); ++i)
                lines.push_back(list.Items[i].Caption() + "\t" + testing::Stamp(list.Items[i].Start()) + "\t" +
                                testing::Stamp(list.Items[i].Finish()));
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        // The last line is the earliest start cut to the minute, in the same form the script ends
        // its output with.
        return out + "earliest\t" + testing::Stamp(CutToMinute(earliest)) + "\n";
    };
    TempFolder dir;
    testing::WriteAll(dir / "in.ics", text);
    int rc = 0;
    // The file's occurrences on the zone's clock, as the python script reads them.
    const auto theirs = [&](const std::string& file, const char* zone) {
        return Shell("/usr/bin/python3 " + testing::DataDir() + "ics_local.py " + file + " " + zone + " 2>&1", rc);
    };
    for (const char* zone : {"Etc/UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        // The expectation is computed per zone from the input text, so a floating time such as
        // Over day 0 lands on a different instant in each zone.
        const std::string want = theirs(dir / "in.ics", zone);
        ASSERT_EQ(rc, 0) << want;
        const auto zones = std::make_shared<LocalZones>(zone);
        {
            SCOPED_TRACE("posted by the store");
            StoreFixture f(At(2026, 6, 1));
            auto package = TiCalPackage::CreateFromText(text, true, zones);
            const ICalImportResult r = ImportICalendarItems(*f.store, *package, Variant(1));
            // Six events carry an RRULE: w1879, ad1879, x, xm, y1 and tz. The RECURRENCE-ID block
            // is an override, not a series.
            EXPECT_EQ(r.series, 6);
            EXPECT_EQ(seen(*f.store, r.earliest), want);
            // Written out again, the file holds the same occurrences.
            ExportICalendarFile(*f.store, dir / "out.ics", zones.get());
            EXPECT_EQ(theirs(dir / "out.ics", zone), want) << testing::ReadAll(dir / "out.ics");
        }
        // This trace stays active for the rest of the loop body, so any failure below names the
        // table path.
        SCOPED_TRACE("written through the table");
        testing::EventsTable et;
        et.Open();
        TSchedulerDBStorage store(et.table);
        store.SetClock(std::make_shared<FakeClock>(At(2026, 6, 1)));
        // The table import writes the records into the table. The storage has to adopt them before
        // its listing and counts can be checked.
        ICalTableImport import(store);
        auto package = TiCalPackage::CreateFromText(text, true, zones);
        const ICalImportResult r = import.Write(*package, Variant(1));
        import.Show();
        store.Adopt(import.Records());
        // AdoptSome is repeated until it reports 0, so every pending record is taken before the
        // storage is checked.
        while (store.AdoptSome(100) > 0) {
        }
        EXPECT_EQ(seen(store, r.earliest), want);
        // A second table object opened on the same folder reads back what was written, so the last
        // check goes through the stored events table itself.
        xbase::Table again(testing::QuickLocks());
        again.Open(et.dir.path.string(), "events");
        TSchedulerDBStorage reopened(again);
        EXPECT_EQ(seen(reopened, r.earliest), want);
    }
}

// A series before 1900 that ends on a date with a time, as other programs
// store it, goes out with the end day's occurrence: python3-icalendar and
// dateutil read from the file the occurrences the store lists.
TEST(ICalExchange, ASeriesBefore1900EndsOnItsEndDayInTheFile) {
    if (!HavePython()) GTEST_SKIP() << "python3-icalendar is not installed";
    StoreFixture f(At(2026, 6, 1));
    const RecurrencePatternRecord daily{.OccurrenceCount = 0, .DayType = cdtEveryDay, .Periodicity = 1,
                                        .RecurrenceKind = rkDaily};
    // Each series ends on its end date at or after its last start time: Spring 1879 at 10:00, the
    // same time, and Eve of day 0 at 18:00, after 09:00. So that day's occurrence belongs to the
    // series.
    struct Series {
        const char* caption;
        TDateTime start, end;
    } series[] = {{"Spring 1879", At(1879, 3, 17, 10), At(1879, 3, 20, 10)},
                  {"Eve of day 0", At(1899, 12, 27, 9), At(1899, 12, 29, 18)}};
    for (const Series& s : series) {
        // Each occurrence lasts one hour, a twenty-fourth of a day. The end date is set after the
        // pattern is added, and Post stores it.
        TSchedulerEvent* e = f.AddPattern(s.caption, s.start, AddDays(s.start, 1.0 / 24), daily);
        e->RecurrenceInfo().SetEndDate(s.end);
        e->Post();
    }
    std::vector<std::string> listed;
    TSchedulerFilteredEventList list;
    f.store->GetEvents(list, At(1879, 1, 1), At(1900, 2, 1));
    for (size_t i = 0; i < list.Count(); ++i)
        listed.push_back(list.Items[i].Caption() + "\t" + testing::Stamp(list.Items[i].Start()) + "\t" +
                         testing::Stamp(list.Items[i].Finish()));
    std::sort(listed.begin(), listed.end());
    // Seven listed occurrences: 17 to 20 March 1879 is four, and 27 to 29 December 1899 is three.
    ASSERT_EQ(listed.size(), 7u);
    std::string want;
    for (const auto& l : listed) want += l + "\n";
    TempFolder dir;
    ExportICalendarFile(*f.store, dir / "out.ics", Zones().get());
    int rc = 0;
    const std::string theirs =
        Shell("/usr/bin/python3 " + testing::DataDir() + "ics_local.py " + (dir / "out.ics") + " Etc/UTC 2>&1", rc);
    ASSERT_EQ(rc, 0) << theirs;
    // The expectation is the store's own list plus the earliest line, so the script must find the
    // same end-day occurrences in the file.
    EXPECT_EQ(theirs, want + "earliest\t1879-03-17T10:00\n") << testing::ReadAll(dir / "out.ics");
}

// A single event with characters that need escaping in XML and CSV, and a four-week series with
// one deleted occurrence, go through the text, XML, HTML and Excel exports.
TEST(EventExports, EveryFormatHoldsEveryEventOnce) {
    StoreFixture f(At(2026, 6, 1));
    auto& cal = f.store->Resources().Add();
    cal.Name = "Home";
    cal.ResourceID = Variant(1);
    TSchedulerEvent* e = f.Add("Lunch <&> \"friends\"", At(2026, 3, 4, 12), At(2026, 3, 4, 13));
    e->SetLocation("Café & bar");
    e->SetMessage("line one\nline two");
    e->SetResourceID(Variant(1));
    RecurrencePatternRecord weekly{.OccurrenceCount = 4, .DayType = cdtDay, .OccurDays = 0x02, .Periodicity = 1,
                                   .RecurrenceKind = rkWeekly};
    TSchedulerEvent* gym = f.AddPattern("Gym", At(2026, 3, 2, 18), At(2026, 3, 2, 19), weekly);
    gym->GetOccurrence(At(2026, 3, 9))->Delete();

    EXPECT_STREQ(DefaultExtension(EventExportFormat::Excel), "xls");
    const std::string text = ExportEventsText(*f.store, EventExportFormat::Text);
    // The text export uses CRLF line ends and numbers events from 1.
    EXPECT_NE(text.find("Event 1\r\nSubject: Lunch <&> \"friends\"\r\nStart: 2026-03-04 12:00\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Calendar: Home\r\n"), std::string::npos);
    // The second line of a message is indented by two spaces, so it stays under its field.
    EXPECT_NE(text.find("Message: line one\r\n  line two\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Event 2\r\nSubject: Gym"), std::string::npos);
    EXPECT_NE(text.find("Recurrence: Occurs every Monday"), std::string::npos) << text;
    // Two events only: the deleted occurrence adds no third entry.
    EXPECT_EQ(text.find("Event 3"), std::string::npos) << text;  // the deleted occurrence is no event

    TempFolder dir;
    int rc = 0;
    for (const auto& [format, name] : {std::pair{EventExportFormat::Xml, "out.xml"},
                                       std::pair{EventExportFormat::Html, "out.html"},
                                       std::pair{EventExportFormat::Excel, "out.xls"}}) {
        ExportEventsFile(*f.store, dir / name, format);
        // xmllint accepts all three files, the .xls included, so each must be well-formed XML.
        const std::string out = Shell("xmllint --noout " + (dir / name) + " 2>&1", rc);
        EXPECT_EQ(rc, 0) << name << ": " << out;
    }
    const std::string xml = testing::ReadAll(dir / "out.xml");
    EXPECT_NE(xml.find("<Subject>Lunch &lt;&amp;&gt; &quot;friends&quot;</Subject>"), std::string::npos) << xml;
    // Read back as data, the text is the user's.
    const std::string subject =
        Shell("xmllint --xpath 'string(/Events/Event[1]/Subject)' " + (dir / "out.xml") + " 2>&1", rc);
    EXPECT_EQ(subject, "Lunch <&> \"friends\"\n");

    Shell("command -v ssconvert >/dev/null 2>&1", rc);
    // GTEST_SKIP here keeps the results of the checks already made; only the spreadsheet part is
    // skipped.
    if (rc != 0) GTEST_SKIP() << "gnumeric (ssconvert) is not installed";
    const std::string converted = Shell("ssconvert --export-type=Gnumeric_stf:stf_csv " + (dir / "out.xls") + " " +
                                          (dir / "out.csv") + " 2>&1",
                                      rc);
    ASSERT_EQ(rc, 0) << converted;
    const std::string csv = testing::ReadAll(dir / "out.csv");
    EXPECT_NE(csv.find("Event 1"), std::string::npos) << csv;
    // In CSV a quote inside a quoted field is doubled, so "friends" shows as ""friends"".
    EXPECT_NE(csv.find("Subject,\"Lunch <&> \"\"friends\"\"\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("Location,\"Café & bar\""), std::string::npos) << csv;
}

// Each of the four commands must show exactly one information message, the missing-program text,
// and leave no batch open. Afterwards the table file must be byte-for-byte what it was, and the
// store must still hold one event.
TEST(Outlook, EveryCommandSaysItCannotConnectAndChangesNothing) {
    testing::EventsTable et;
    et.Open();
    TSchedulerDBStorage store(et.table);
    testing::AddEvent(store, "Kept", At(2026, 3, 2, 9));
    // The file is read before any command runs, so any write to it shows in the final comparison,
    // even one that changes no event.
    const std::string before = testing::ReadAll(et.dir / "events.dbf");
    for (OutlookCommand c : {OutlookCommand::Import, OutlookCommand::Export, OutlookCommand::CalendarWithOutlook,
                             OutlookCommand::OutlookWithCalendar}) {
        testing::Messages shown;
        RunOutlookCommand(store, c, shown.Prompts());
        ASSERT_EQ(shown.seen.size(), 1u);
        EXPECT_EQ(shown.seen[0].text, kOutlookMissing);
        EXPECT_EQ(shown.seen[0].kind, platform::MessageKind::Information);
        // A batch level of 0 after each command means no update was left open.
        EXPECT_EQ(store.BatchLevel(), 0);
    }
    EXPECT_EQ(testing::ReadAll(et.dir / "events.dbf"), before);
    EXPECT_EQ(store.EventCount(), 1);
}

}  // namespace exchange_test
}  // namespace telvo::calendar
