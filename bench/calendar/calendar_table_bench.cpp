// Opening an "events" table of 100,000 records into the table-bound event
// store; run_table_bench.py times python3-dbf reading the same table.
//
//   calendar_table_bench make FOLDER [COUNT]   writes the demo table
//   calendar_table_bench open FOLDER           one open in a fresh process: ms, CPU ms and peak memory

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "calendar/dbstorage.h"
#include "calendar/demoevents.h"

using namespace telvo::calendar;

namespace {
// The process's peak resident memory (VmHWM), in KiB.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> value) return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make|open FOLDER [COUNT|RUNS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], folder = argv[2];
    const int n = argc > 3 ? std::atoi(argv[3]) : 0;
    if (mode == "make") {
        MakeDemoEventsTable(folder, n > 0 ? n : 100000, 1);
        return 0;
    }
    // One open per process: a second open in the same process would reuse
    // the memory the first one freed and look faster than a real start.
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    telvo::xbase::Table table;
    table.Open(folder, "events");
    TSchedulerDBStorage store(table);
    const auto t1 = std::chrono::steady_clock::now();
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    std::printf("events %d\nopen_ms %.1f\ncpu_ms %.1f\npeak_kb %ld\n", store.EventCount(),
                std::chrono::duration<double, std::milli>(t1 - t0).count(), cpuMs, PeakKiB());
    return 0;
}
