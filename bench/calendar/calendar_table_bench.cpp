// Opening an "events" table of 100,000 records into the table-bound event
// store; run_table_bench.py times python3-dbf reading the same table.
//
//   calendar_table_bench make FOLDER [COUNT]   writes the demo table
//   calendar_table_bench open FOLDER           one open in a fresh process, in ms

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar/dbstorage.h"
#include "calendar/demoevents.h"

using namespace telvo::calendar;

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
    telvo::xbase::Table table;
    table.Open(folder, "events");
    TSchedulerDBStorage store(table);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("events %d\nopen_ms %.1f\n", store.EventCount(),
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    return 0;
}
