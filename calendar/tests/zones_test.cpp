// Named zones: ICU's wall-clock to UTC around daylight-saving changes, a zone
// folder given to one reader only, and readers converting different zones on
// two threads at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calendar/ical.h"
#include "helpers.h"

namespace telvo::calendar {
namespace {

using testing::At;
using testing::Stamp;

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
    bool ZoneToUtc(const std::string& tzid, TDateTime local, TDateTime& utc) const override {
        return named_.ZoneToUtc(tzid, local, utc);
    }
    TDateTime UtcToLocal(TDateTime utc) const override { return utc; }
    TDateTime LocalToUtc(TDateTime local) const override { return local; }

private:
    SystemTimeZones named_;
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

}  // namespace
}  // namespace telvo::calendar
