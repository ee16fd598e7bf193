// Named zones: ICU's wall-clock to UTC around daylight-saving changes, a zone
// folder given to one reader only, readers converting different zones on
// two threads at once; zones as files define them, against python3-dateutil;
// series on the wall clock of their zone, written with it and read back by
// python3-icalendar.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "calendar/ical.h"
#include "calendar/icalzone.h"
#include "common/text.h"
#include "helpers.h"

namespace telvo::calendar {
namespace zones_test {

using testing::At;
using testing::Stamp;
using testing::UtcText;

// The zone database's answers (the same as the TZif files the system keeps).
TEST(CalendarZones, WallClockToUtcAroundDaylightSavingChanges) {
    struct Case {
        const char* zone;
        TDateTime local;
        const char* utc;
    };
    const Case cases[] = {
        {"America/New_York", At(2026, 3, 8, 1, 59), "2026-03-08T06:59"},
        {"America/New_York", At(2026, 3, 8, 2, 30), "2026-03-08T07:30"},  // skipped hour: the offset before
        {"America/New_York", At(2026, 3, 8, 3, 0), "2026-03-08T07:00"},
        {"America/New_York", At(2026, 11, 1, 0, 59), "2026-11-01T04:59"},
        // An hour that happens twice: its first occurrence, still on daylight time.
        {"America/New_York", At(2024, 11, 3, 1, 30), "2024-11-03T05:30"},
        {"America/New_York", At(2026, 11, 1, 1, 0), "2026-11-01T05:00"},
        {"Europe/Berlin", At(2026, 10, 25, 2, 30), "2026-10-25T00:30"},
        {"Australia/Sydney", At(2026, 4, 5, 2, 30), "2026-04-04T15:30"},
        {"America/New_York", At(2026, 11, 1, 2, 0), "2026-11-01T07:00"},
        {"America/New_York", At(2026, 7, 1, 12, 0), "2026-07-01T16:00"},
        {"Europe/Berlin", At(2026, 3, 29, 1, 59), "2026-03-29T00:59"},
        {"Europe/Berlin", At(2026, 3, 29, 3, 0), "2026-03-29T01:00"},
        {"Europe/Berlin", At(2026, 10, 25, 1, 59), "2026-10-24T23:59"},
        {"Europe/Berlin", At(2026, 10, 25, 3, 0), "2026-10-25T02:00"},
        {"Australia/Sydney", At(2026, 4, 5, 1, 59), "2026-04-04T14:59"},
        {"Australia/Sydney", At(2026, 4, 5, 3, 0), "2026-04-04T17:00"},
        {"Australia/Sydney", At(2026, 10, 4, 1, 59), "2026-10-03T15:59"},
        {"Australia/Sydney", At(2026, 10, 4, 3, 0), "2026-10-03T16:00"},
        {"Asia/Kolkata", At(2026, 6, 1, 12, 0), "2026-06-01T06:30"},
        {"Eastern Standard Time", At(2026, 7, 1, 12, 0), "2026-07-01T16:00"},  // a Windows zone ID
        {"W. Europe Standard Time", At(2026, 1, 15, 12, 0), "2026-01-15T11:00"},
    };
    const SystemTimeZones zones;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + Stamp(c.local));
        TDateTime utc = 0;
        ASSERT_TRUE(zones.ZoneToUtc(c.zone, c.local, utc));
        EXPECT_EQ(Stamp(utc), c.utc);
    }
    TDateTime utc = 0;
    EXPECT_FALSE(zones.ZoneToUtc("Mars/Olympus_Mons", At(2026, 1, 1), utc));
    EXPECT_FALSE(zones.ZoneToUtc("", At(2026, 1, 1), utc));
}

std::string TempFolder(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("telvo-zones-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A zone three hours east of UTC with no daylight saving, as a calendar file.
void WriteFixedZone(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
    std::ofstream(folder + "/" + name + ".ics")
        << "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:" << name
        << "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\n"
           "END:STANDARD\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n";
}

TEST(CalendarZones, AZoneFolderServesOnlyTheObjectGivenIt) {
    const std::string folder = TempFolder("folder");
    WriteFixedZone(folder, "Test/Three_East");
    WriteFixedZone(folder, "Europe/Berlin");  // the folder's own definition goes first
    const SystemTimeZones withFolder(folder), plain;
    TDateTime utc = 0;
    ASSERT_TRUE(withFolder.ZoneToUtc("Test/Three_East", At(2026, 7, 1, 12), utc));
    EXPECT_EQ(Stamp(utc), "2026-07-01T09:00");
    ASSERT_TRUE(withFolder.ZoneToUtc("Europe/Berlin", At(2026, 7, 1, 12), utc));
    EXPECT_EQ(Stamp(utc), "2026-07-01T09:00");
    EXPECT_FALSE(plain.ZoneToUtc("Test/Three_East", At(2026, 7, 1, 12), utc));
    ASSERT_TRUE(plain.ZoneToUtc("Europe/Berlin", At(2026, 7, 1, 12), utc));
    EXPECT_EQ(Stamp(utc), "2026-07-01T10:00");
    // Names never leave the folder.
    WriteFixedZone(folder, "outside");
    EXPECT_FALSE(withFolder.ZoneToUtc("Test/../outside", At(2026, 7, 1, 12), utc));
    EXPECT_FALSE(withFolder.ZoneToUtc(folder + "/outside", At(2026, 7, 1, 12), utc));
    std::filesystem::remove_all(folder);
}

// Local time is UTC here, so what a reader returns is the zone's UTC.
class UtcHere final : public ITimeZones {
public:
    explicit UtcHere(std::string folder = {}) : named_(std::move(folder)) {}
    std::shared_ptr<const TimeZone> Zone(const std::string& tzid) const override { return named_.Zone(tzid); }
    const TimeZone& Local() const override { return *utc_; }

private:
    SystemTimeZones named_;
    std::shared_ptr<const TimeZone> utc_ = MakeTimeZone("UTC");
};

// Twelve events a month apart (both sides of each change) in one zone.
std::string CalendarIn(const std::string& zone) {
    std::string text = "BEGIN:VCALENDAR\r\n";
    for (int m = 1; m <= 12; ++m) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "BEGIN:VEVENT\r\nUID:%d\r\nDTSTART;TZID=%s:2026%02d15T090000\r\n"
                      "DTEND;TZID=%s:2026%02d15T100000\r\nEND:VEVENT\r\n",
                      m, zone.c_str(), m, zone.c_str(), m);
        text += line;
    }
    return text + "END:VCALENDAR\r\n";
}

std::vector<std::string> Starts(const std::string& text, const std::shared_ptr<const ITimeZones>& zones) {
    auto pkg = TiCalPackage::CreateFromText(text, true, zones);
    std::vector<std::string> out;
    for (const auto& e : pkg->GetItems()) out.push_back(Stamp(e.item->Start));
    return out;
}

TEST(CalendarZones, TwoThreadsConvertDifferentZonesAtOnce) {
    const std::string folder = TempFolder("threads");
    WriteFixedZone(folder, "Test/Three_East");
    struct Reader {
        std::string text;
        std::shared_ptr<const ITimeZones> zones;
        std::vector<std::string> alone;
        int mismatches = 0;
    };
    Reader readers[] = {
        {CalendarIn("America/New_York"), std::make_shared<UtcHere>(), {}, 0},
        {CalendarIn("Australia/Sydney"), std::make_shared<UtcHere>(), {}, 0},
        {CalendarIn("Test/Three_East"), std::make_shared<UtcHere>(folder), {}, 0},
    };
    for (auto& r : readers) r.alone = Starts(r.text, r.zones);
    ASSERT_EQ(readers[0].alone.size(), 12u);
    EXPECT_EQ(readers[0].alone[0], "2026-01-15T14:00");
    EXPECT_EQ(readers[0].alone[6], "2026-07-15T13:00");
    EXPECT_EQ(readers[1].alone[0], "2026-01-14T22:00");
    EXPECT_EQ(readers[1].alone[6], "2026-07-14T23:00");
    EXPECT_EQ(readers[2].alone[6], "2026-07-15T06:00");

    std::vector<std::thread> threads;
    for (auto& r : readers)
        threads.emplace_back([&r] {
            for (int i = 0; i < 100; ++i)
                if (Starts(r.text, r.zones) != r.alone) ++r.mismatches;
        });
    for (auto& t : threads) t.join();
    for (const auto& r : readers) EXPECT_EQ(r.mismatches, 0);
    std::filesystem::remove_all(folder);
}

// ---- zones as files define them ------------------------------------------

// The starts of each item in UTC, by UID: a series' occurrences, else its start.
std::map<std::string, std::string> UtcStarts(TiCalPackage& pkg, const ITimeZones& zones) {
    std::map<std::string, std::string> out;
    for (const auto& e : pkg.GetItems()) {
        std::string& starts = out[e.item->Uid];
        if (!e.item->Recurring) starts = UtcText(zones.LocalToUtc(e.item->Start));
        for (const auto& o : SeriesOccurrences(*e.item, At(2040, 12, 31), zones))
            starts += (starts.empty() ? "" : " ") + UtcText(o.Utc);
    }
    return out;
}

struct ZoneCase {
    const char* name;
    const char* tzid;
    const char* wall;
    const char* rule;  // "-": a single event
    const char* utc;   // python3-dateutil's instants, space-separated
};

// python3-dateutil's instants of the cases, by name; empty when it is not installed.
std::map<std::string, std::string> DateutilStarts(const std::string& zonesFile, const std::vector<ZoneCase>& cases) {
    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import dateutil' 2>/dev/null", rc);
    if (rc != 0) return {};
    std::string input;
    for (const auto& c : cases) input += std::string(c.name) + "\t" + c.tzid + "\t" + c.wall + "\t" + c.rule + "\n";
    testing::TempFolder tmp;
    testing::WriteAll(tmp / "cases.txt", input);
    const std::string out = testing::Run("/usr/bin/python3 " + testing::DataDir() + "zone_instants.py " + zonesFile +
                                             " " + (tmp / "cases.txt") + " 2>&1",
                                         rc);
    EXPECT_EQ(rc, 0) << out;
    std::map<std::string, std::string> starts;
    for (const auto& line : SplitString(out, '\n')) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) starts[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return starts;
}

// Events in the zones of a file, in a calendar of their own after its zones.
std::string EventsAfterZones(const std::string& zones, const std::vector<ZoneCase>& cases) {
    std::string text = zones.substr(0, zones.rfind("END:VCALENDAR"));
    for (const auto& c : cases) {
        text += std::string("BEGIN:VEVENT\r\nUID:") + c.name + "\r\nDTSTART;TZID=\"" + c.tzid + "\":" + c.wall;
        text += "\r\n";
        if (std::string(c.rule) != "-") text += std::string("RRULE:") + c.rule + "\r\n";
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// Every rule form of a VTIMEZONE: a rule ended by UNTIL, BYMONTHDAY with
// BYDAY (a Sunday on or after a day), onsets listed by RDATE only, COUNT
// and BYSETPOS, several blocks of one kind. (The times keep clear of the
// last onset of a rule with UNTIL in UTC, which dateutil reads as wall time.)
TEST(CalendarZones, FileDefinitionsInEveryRuleForm) {
    const std::string eastern = "/softwarestudio.org/Olson_20011030_5/America/New_York";
    const std::vector<ZoneCase> cases = {
        // An export of London: the rule of 1972-1980 must end, or 23 October 2024 is read as GMT.
        {"london-2024", "Europe/London", "20241023T190000", "-", "20241023T180000Z"},
        {"london-2024-after", "Europe/London", "20241028T190000", "-", "20241028T190000Z"},
        {"london-2024-march", "Europe/London", "20240320T120000", "-", "20240320T120000Z"},  // not Sunday >= 16
        {"london-2023", "Europe/London", "20231025T120000", "-", "20231025T110000Z"},  // not Sunday >= 22
        {"london-1978", "Europe/London", "19781025T120000", "-", "19781025T110000Z"},
        {"london-1979-march", "Europe/London", "19790317T120000", "-", "19790317T120000Z"},
        {"london-1979-summer", "Europe/London", "19790319T120000", "-", "19790319T110000Z"},
        {"london-1993", "Europe/London", "19931023T120000", "-", "19931023T110000Z"},
        {"london-1993-after", "Europe/London", "19931025T120000", "-", "19931025T120000Z"},
        {"london-weekly", "Europe/London", "20241016T190000", "FREQ=WEEKLY;COUNT=3",
         "20241016T180000Z 20241023T180000Z 20241030T190000Z"},
        // BYMONTHDAY=8,...,14;BYDAY=SU: the second Sunday, not the first.
        {"eastern-march", eastern.c_str(), "20240305T120000", "-", "20240305T170000Z"},
        {"eastern-march-after", eastern.c_str(), "20240312T120000", "-", "20240312T160000Z"},
        {"eastern-november", eastern.c_str(), "20241105T120000", "-", "20241105T170000Z"},
        // The repeated hour: its first occurrence, daily across the change.
        {"eastern-repeated", eastern.c_str(), "20241103T013000", "-", "20241103T053000Z"},
        {"eastern-repeated-daily", eastern.c_str(), "20241102T013000", "FREQ=DAILY;COUNT=3",
         "20241102T053000Z 20241103T053000Z 20241104T063000Z"},
        {"london-repeated", "Europe/London", "20241027T011500", "-", "20241027T001500Z"},
        {"eastern-weekly", eastern.c_str(), "20241018T090000", "FREQ=WEEKLY;COUNT=4",
         "20241018T130000Z 20241025T130000Z 20241101T130000Z 20241108T140000Z"},
        // Onsets given by RDATE only.
        {"listed-2023-winter", "Example/Listed_Onsets", "20231215T120000", "-", "20231215T100000Z"},
        {"listed-2024-spring", "Example/Listed_Onsets", "20240330T120000", "-", "20240330T100000Z"},
        {"listed-2024-summer", "Example/Listed_Onsets", "20240715T120000", "-", "20240715T090000Z"},
        {"listed-2024-winter", "Example/Listed_Onsets", "20241115T120000", "-", "20241115T100000Z"},
        {"listed-2025-summer", "Example/Listed_Onsets", "20250715T120000", "-", "20250715T090000Z"},
        // Three summers by COUNT, then none.
        {"counted-2002", "Example/Counted_Rules", "20020615T120000", "-", "20020615T100000Z"},
        {"counted-2003", "Example/Counted_Rules", "20030615T120000", "-", "20030615T100000Z"},
        {"counted-2003-autumn", "Example/Counted_Rules", "20031015T120000", "-", "20031015T110000Z"},
        {"counted-2004", "Example/Counted_Rules", "20040615T120000", "-", "20040615T110000Z"},
    };
    const std::string zonesFile = testing::DataDir() + "zone-rules.ics";
    auto pkg = TiCalPackage::CreateFromText(EventsAfterZones(testing::ReadAll(zonesFile), cases), true,
                                            std::make_shared<UtcHere>());
    EXPECT_TRUE(pkg->Report().UnknownZones.empty());
    const auto ours = UtcStarts(*pkg, UtcHere());
    for (const auto& c : cases) EXPECT_EQ(ours.at(c.name), c.utc) << c.name;

    const auto theirs = DateutilStarts(zonesFile, cases);
    if (theirs.empty()) GTEST_SKIP() << "python3-dateutil is not installed";
    for (const auto& c : cases) EXPECT_EQ(theirs.at(c.name), ours.at(c.name)) << c.name;
}

// ICU writes the whole history of a zone as a VTIMEZONE (rules ended by
// UNTIL, one-off onsets as RDATE, dozens of blocks); read back from a zone
// folder, it gives ICU's offsets at every sampled instant.
TEST(CalendarZones, ZoneDatabaseHistoryReadBackFromItsVTimeZone) {
    const testing::TempFolder folder;
    const SystemTimeZones files(folder.path.string());
    for (const char* id : {"Europe/London", "America/New_York", "Australia/Lord_Howe", "America/Sao_Paulo",
                           "Europe/Dublin", "Asia/Tehran", "Pacific/Apia"}) {
        SCOPED_TRACE(id);
        const auto zone = MakeTimeZone(id);
        ASSERT_NE(zone, nullptr);
        const auto lines = VTimeZoneLines(*zone, ToMilliseconds(At(1900, 1, 1)));
        ASSERT_GT(lines.size(), 10u);
        std::string text = "BEGIN:VCALENDAR\r\n";
        for (const auto& line : lines) text += (StartsText("TZID:", line) ? "TZID:Copy/Zone" : line) + "\r\n";
        std::filesystem::create_directories(folder.path / "Copy");
        testing::WriteAll(folder / "Copy/Zone.ics", text + "END:VCALENDAR\r\n");
        const auto copy = files.Zone("Copy/Zone");
        ASSERT_NE(copy, nullptr);
        // Every 13 hours and 13 minutes, so that the samples fall at every
        // time of day. A change the copy makes late or early shows beside
        // ICU's change: the copy is asked at the samples either side of each
        // of ICU's changes, and at every 16th sample between them (asking it
        // at all of them made a slow test under the sanitizers).
        const int64_t step = (13 * 60 + 13) * int64_t(60000);
        std::vector<std::pair<int64_t, int64_t>> icu;  // instant, ICU's offset
        for (int64_t ms = ToMilliseconds(At(1950, 1, 1)) - ToMilliseconds(At(1970, 1, 1));
             ms < ToMilliseconds(At(2045, 1, 1)) - ToMilliseconds(At(1970, 1, 1)); ms += step)
            icu.emplace_back(ms, zone->UtcOffsetMs(ms));
        const auto changesNear = [&](size_t i) {
            for (size_t j = i > 2 ? i - 2 : 1; j <= i + 2 && j < icu.size(); ++j)
                if (icu[j].second != icu[j - 1].second) return true;
            return false;
        };
        int differ = 0;
        for (size_t i = 0; i < icu.size(); ++i) {
            if (i % 16 != 0 && !changesNear(i)) continue;
            const auto [ms, offset] = icu[i];
            if (copy->UtcOffsetMs(ms) != offset && ++differ <= 5)
                ADD_FAILURE() << Stamp(UnixToDateTime(ms / 1000)) << " UTC: " << copy->UtcOffsetMs(ms) / 60000
                              << " minutes, ICU " << offset / 60000;
        }
        EXPECT_EQ(differ, 0);
    }
}

// The suite's local zone for one test, as the process's would be.
struct LocalZoneScope {
    explicit LocalZoneScope(const char* id) { SetCurrentTimeZone(MakeTimeZone(id)); }
    ~LocalZoneScope() { SetCurrentTimeZone(nullptr); }
};

// A series in New York imported in London: each occurrence at 9:00 in New
// York, also on 1 November, when London has left summer time and New York
// not yet. The same from the zone database and from a file's own zone.
TEST(CalendarZones, ASeriesKeepsTheWallClockOfItsZone) {
    LocalZoneScope london("Europe/London");
    const std::string zonesFile = testing::DataDir() + "zone-rules.ics";
    const std::vector<ZoneCase> cases = {
        {"database", "America/New_York", "20241018T090000", "FREQ=WEEKLY;COUNT=4",
         "20241018T130000Z 20241025T130000Z 20241101T130000Z 20241108T140000Z"},
        {"file", "/softwarestudio.org/Olson_20011030_5/America/New_York", "20241018T090000", "FREQ=WEEKLY;COUNT=4",
         "20241018T130000Z 20241025T130000Z 20241101T130000Z 20241108T140000Z"},
        {"until", "America/New_York", "20241018T090000", "FREQ=DAILY;INTERVAL=7;UNTIL=20241108T140000Z",
         "20241018T130000Z 20241025T130000Z 20241101T130000Z 20241108T140000Z"},
    };
    auto pkg = TiCalPackage::CreateFromText(EventsAfterZones(testing::ReadAll(zonesFile), cases), true);
    ASSERT_EQ(pkg->Report().Series, 3);
    const auto ours = UtcStarts(*pkg, SystemZones());
    for (const auto& c : cases) EXPECT_EQ(ours.at(c.name), c.utc) << c.name;
    // In London: 14:00, 14:00, 13:00 (London on winter time), 14:00.
    const auto occurrences = SeriesOccurrences(*pkg->GetItems()[0].item, At(2040, 12, 31), SystemZones());
    ASSERT_EQ(occurrences.size(), 4u);
    EXPECT_EQ(Stamp(occurrences[1].Start), "2024-10-25T14:00");
    EXPECT_EQ(Stamp(occurrences[2].Start), "2024-11-01T13:00");
    EXPECT_EQ(Stamp(occurrences[3].Start), "2024-11-08T14:00");

    const auto theirs = DateutilStarts(zonesFile, cases);
    if (theirs.empty()) GTEST_SKIP() << "python3-dateutil is not installed";
    for (const auto& c : cases) EXPECT_EQ(theirs.at(c.name), ours.at(c.name)) << c.name;
}

// Series written with their TZID and VTIMEZONE: python3-icalendar reads the
// same instants, and so do we. A series of the store keeps local time.
TEST(CalendarZones, SeriesRoundTripThroughPythonIcalendar) {
    LocalZoneScope london("Europe/London");
    const std::string zonesFile = testing::DataDir() + "zone-rules.ics";
    const std::vector<ZoneCase> cases = {
        {"database", "America/New_York", "20241018T090000", "FREQ=WEEKLY;COUNT=4", ""},
        {"file", "/softwarestudio.org/Olson_20011030_5/America/New_York", "20241018T090000", "FREQ=WEEKLY;COUNT=4",
         ""},
    };
    std::string text = EventsAfterZones(testing::ReadAll(zonesFile), cases);
    text.insert(text.rfind("END:VCALENDAR"),
                "BEGIN:VEVENT\r\nUID:utc\r\nDTSTART:20241021T120000Z\r\nDTEND:20241021T130000Z\r\n"
                "RRULE:FREQ=DAILY;COUNT=14\r\nEXDATE:20241029T120000Z\r\nEND:VEVENT\r\n");
    auto pkg = TiCalPackage::CreateFromText(text, true);
    std::vector<std::shared_ptr<riCalItem>> items;
    for (const auto& e : pkg->GetItems()) items.push_back(e.item);
    // Daily at 9:00 in London across the end of summer time.
    testing::StoreFixture f;
    const RecurrencePatternRecord p{
        .OccurrenceCount = 5, .DayType = cdtEveryDay, .Periodicity = 1, .RecurrenceKind = rkDaily};
    TSchedulerEvent* e = f.AddPattern("Local", At(2024, 10, 25, 9), At(2024, 10, 25, 10), p);
    auto local = std::make_shared<riCalItem>(riCalItem::FromEvent(*e));
    local->Uid = "local";
    items.push_back(local);
    ASSERT_EQ(items.size(), 4u);
    for (const auto& item : items) ASSERT_TRUE(item->Recurring) << item->Uid;

    const std::string saved = TiCalPackage::SaveToText(items);
    for (const char* start :
         {"DTSTART;TZID=America/New_York:20241018T090000\r\n", "DTSTART;TZID=UTC:20241021T120000\r\n",
          "DTSTART;TZID=Europe/London:20241025T090000\r\n",
          "TZID:/softwarestudio.org/Olson_20011030_5/America/New_York\r\n"})
        EXPECT_NE(saved.find(start), std::string::npos) << start << saved;

    std::map<std::string, std::string> ours;
    for (const auto& item : items) {
        std::set<int32_t> deleted;
        for (const auto& x : item->Exceptions) deleted.insert(x.Index);
        for (const auto& o : SeriesOccurrences(*item, At(2040, 12, 31), SystemZones()))
            if (!deleted.count(o.Index)) ours[item->Uid] += (ours[item->Uid].empty() ? "" : " ") + UtcText(o.Utc);
    }
    EXPECT_EQ(ours["database"], "20241018T130000Z 20241025T130000Z 20241101T130000Z 20241108T140000Z");
    EXPECT_EQ(ours["file"], ours["database"]);
    EXPECT_EQ(ours["local"], "20241025T080000Z 20241026T080000Z 20241027T090000Z 20241028T090000Z 20241029T090000Z");

    // Read back here, the same instants.
    auto back = TiCalPackage::CreateFromText(saved, true);
    EXPECT_TRUE(back->Report().UnknownZones.empty());
    std::map<std::string, std::string> again;
    for (const auto& entry : back->GetItems()) {
        std::set<int32_t> deleted;
        for (const auto& x : entry.item->Exceptions) deleted.insert(x.Index);
        for (const auto& o : SeriesOccurrences(*entry.item, At(2040, 12, 31), SystemZones()))
            if (!deleted.count(o.Index))
                again[entry.item->Uid] += (again[entry.item->Uid].empty() ? "" : " ") + UtcText(o.Utc);
    }
    EXPECT_EQ(again, ours);

    int rc = 0;
    testing::Run("/usr/bin/python3 -c 'import icalendar, dateutil' 2>/dev/null", rc);
    if (rc != 0) GTEST_SKIP() << "python3-icalendar or python3-dateutil is not installed";
    testing::TempFolder tmp;
    testing::WriteAll(tmp / "series.ics", saved);
    const std::string out = testing::Run(
        "/usr/bin/python3 " + testing::DataDir() + "ics_expand.py " + (tmp / "series.ics") + " 2040 2>&1", rc);
    ASSERT_EQ(rc, 0) << out;
    std::map<std::string, std::string> theirs;
    for (const auto& line : SplitString(out, '\n')) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string& starts = theirs[line.substr(0, tab)];
        starts += (starts.empty() ? "" : " ") + line.substr(tab + 1);
    }
    EXPECT_EQ(theirs, ours);
}

}  // namespace zones_test
}  // namespace telvo::calendar
