// Occurrences of 10,000 recurring events over one and over ten years.
// Prints, per span: the best time of five runs, the number of occurrences
// and a checksum that run_calendar_bench.py compares with dateutil's.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calendar/recurrence.h"

using namespace telvo;
using namespace telvo::calendar;

// The same series as series_rule() in run_calendar_bench.py.
SeriesSpec MakeSeries(int i) {
    RecurrencePatternRecord p;
    p.OccurrenceCount = -1;
    int64_t origin = YMDToDay(2026, 1, 1);
    switch (i % 6) {
        case 0: p.RecurrenceKind = rkDaily; p.DayType = 1; p.Periodicity = i % 3 + 1; break;
        case 1: p.RecurrenceKind = rkDaily; p.DayType = 2; p.Periodicity = 1; break;
        case 2: {
            p.RecurrenceKind = rkWeekly;
            p.Periodicity = i % 2 + 1;
            p.OccurDays = static_cast<uint8_t>((i * 37) % 127 + 1);
            int first = 0;
            while (!(p.OccurDays & (1 << first))) ++first;
            origin = YMDToDay(2026, 1, 4) + first;  // 4 January 2026 is a Sunday
            break;
        }
        case 3:
            p.RecurrenceKind = rkMonthly;
            p.DayNumber = i % 28 + 1;
            p.Periodicity = i % 3 + 1;
            origin = YMDToDay(2026, 1, p.DayNumber);
            break;
        case 4:
            p.RecurrenceKind = rkMonthly;
            p.DayType = static_cast<uint8_t>(4 + i % 7);
            p.DayNumber = i % 4 + 1;
            p.Periodicity = 1;
            break;
        default:
            p.RecurrenceKind = rkYearly;
            p.Periodicity = i % 12 + 1;
            p.DayNumber = i % 28 + 1;
            break;
    }
    const double start = static_cast<double>(origin) + (9 * 60 + (i % 8) * 30) / 1440.0;
    return {start, start + 60 / 1440.0, p};
}

int main() {
    std::vector<SeriesSpec> series;
    for (int i = 0; i < 10000; ++i) series.push_back(MakeSeries(i));
    for (int years : {1, 10}) {
        const double rangeEnd = static_cast<double>(YMDToDay(2025 + years, 12, 31));
        double best = 1e99;
        long long count = 0, checksum = 0;
        for (int run = 0; run < 5; ++run) {
            count = checksum = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (const auto& s : series) {
                TSchedulerOccurrenceCalculator c(s, s.originStart, rangeEnd);
                while (c.GetNextOccurrence()) {
                    ++count;
                    checksum += std::llround(c.OccurrenceStart * 1440.0);
                }
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            best = std::min(best, ms);
        }
        std::printf("%d\t%.3f\t%lld\t%lld\n", years, best, count, checksum);
    }
}
