// Importing a generated ".ics" (series with exclusions, zones, alarms; 5,000
// events unless told) into the table-bound event store until the "events"
// table is written and the store holds the events;
// run_import_bench.py times python3-icalendar parsing and walking the same
// file.
//
//   calendar_import_bench make FILE [COUNT]     writes the calendar file
//   calendar_import_bench import FILE FOLDER    one import in a fresh process: ms, CPU ms, peak memory

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

#include "calendar/dbstorage.h"
#include "calendar/exchange.h"
#include "calendar/icalimport.h"
#include "calendar/ical.h"
#include "xbase/xbase.h"

using namespace telvo::calendar;

namespace {

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == field && status >> value) return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}
long PeakKiB() { return StatusKiB("VmHWM:"); }

// The same file every run: a seeded mix of single events and series in
// three zones, some series with exclusions, every third event with an alarm.
void Make(const std::string& file, int count) {
    std::mt19937 rng(5000);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* zones[] = {"Europe/Berlin", "America/New_York", "Asia/Tokyo"};
    static const char* days[] = {"MO", "TU", "WE", "TH", "FR"};
    std::ofstream out(file, std::ios::binary);
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nX-WR-CALNAME:Bench\r\n";
    for (int i = 0; i < count; ++i) {
        const int month = 1 + pick(12), day = 1 + pick(28), hour = 7 + pick(11);
        char start[40], end[40];
        std::snprintf(start, sizeof start, "2026%02d%02dT%02d%02d00", month, day, hour, pick(4) * 15);
        std::snprintf(end, sizeof end, "2026%02d%02dT%02d%02d00", month, day, hour + 1, pick(4) * 15);
        const bool series = pick(5) < 2;
        const char* zone = zones[pick(3)];
        out << "BEGIN:VEVENT\r\nUID:bench-" << i << "@telvo\r\nDTSTAMP:20260101T000000Z\r\n";
        if (pick(2)) out << "DTSTART;TZID=" << zone << ":" << start << "\r\nDTEND;TZID=" << zone << ":" << end << "\r\n";
        else out << "DTSTART:" << start << "Z\r\nDTEND:" << end << "Z\r\n";
        out << "SUMMARY:Event " << i << " with a subject of some length\r\n"
            << "DESCRIPTION:Notes for event " << i << "\\nsecond line\r\nLOCATION:Room " << pick(40) << "\r\n";
        if (series) {
            switch (pick(3)) {
                case 0: out << "RRULE:FREQ=DAILY;COUNT=" << 5 + pick(60) << "\r\n"; break;
                case 1: out << "RRULE:FREQ=WEEKLY;BYDAY=" << days[pick(5)] << "\r\n"; break;
                default: out << "RRULE:FREQ=MONTHLY;INTERVAL=" << 1 + pick(3) << "\r\n"; break;
            }
            const int exclusions = pick(4);
            for (int x = 0; x < exclusions; ++x) {
                char ex[40];
                std::snprintf(ex, sizeof ex, "2026%02d%02dT%02d0000Z", 1 + pick(12), 1 + pick(28), hour);
                out << "EXDATE:" << ex << "\r\n";
            }
        }
        if (i % 3 == 0)
            out << "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
        out << "END:VEVENT\r\n";
    }
    out << "END:VCALENDAR\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make FILE [COUNT] | import FILE FOLDER\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], file = argv[2];
    if (mode == "make") {
        Make(file, argc > 3 ? std::atoi(argv[3]) : 5000);
        return 0;
    }
    if (argc < 4) return 2;
    const std::string folder = argv[3];
    for (const auto& p : telvo::xbase::PristineTables())
        if (p.alias == "events") telvo::xbase::Table::Create(folder + "/events.dbf", p.def);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    int events = 0;
    {
        telvo::xbase::Table table;
        table.Open(folder, "events");
        TSchedulerDBStorage store(table);
        auto lap = [last = std::chrono::steady_clock::now()](const char* phase) mutable {
            const auto now = std::chrono::steady_clock::now();
            std::fprintf(stderr, "%s %.1f ms, resident %ld KiB, peak %ld KiB\n", phase,
                         std::chrono::duration<double, std::milli>(now - last).count(), StatusKiB("VmRSS:"), PeakKiB());
            last = now;
        };
        auto package = TiCalPackage::CreateFromFile(file, true);
        lap("read");
        // As the calendar window runs it: written hidden and shown off the
        // window's thread, then adopted by the store in steps.
        ICalTableImport import(store);
        const ICalImportResult r = import.Write(*package, Variant(1));
        lap("write");
        import.Show();
        lap("show");
        store.Adopt(import.Records());
        store.BeginUpdate();
        while (store.AdoptSome(5000) > 0) {
        }
        store.EndUpdate();
        lap("adopt");
        events = r.events;
        if (store.EventCount() < events) return 1;
        table.Close();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    std::printf("events %d\nopen_ms %.1f\ncpu_ms %.1f\npeak_kb %ld\n", events,
                std::chrono::duration<double, std::milli>(t1 - t0).count(), cpuMs, PeakKiB());
    return 0;
}
