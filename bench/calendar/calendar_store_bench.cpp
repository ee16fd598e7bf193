// The event store under load: a change to one series among 10,000, and
// 10,000 events posted one at a time into a store of 100,000. Each is
// measured against the full rebuild that every change used to cost, in the
// same run: FullRefresh re-reads, re-sorts and re-links every event, which
// is what a post and a change did before the store read single records.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <sys/mman.h>

#include "calendar/scheduler.h"

using namespace telvo;
using namespace telvo::calendar;

namespace {

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// CPU time of the process in ms (user and system): on a machine other work
// loads, wall time grows with the wait for a core, this does not.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Counter : IStoreListener {
    void StoreChanged(TCustomSchedulerStorage*) override {}
    void StoreRemoved(TCustomSchedulerStorage*) override {}
    void EventAdded(TCustomSchedulerStorage*, const TSchedulerEventHandle&) override { ++events; }
    void EventChanged(TCustomSchedulerStorage*, const TSchedulerEventHandle&) override { ++events; }
    void EventRemoved(TCustomSchedulerStorage*, const TSchedulerEventHandle&) override { ++events; }
    long events = 0;
};

TSchedulerEvent* Post(TSchedulerStorage& store, int i, bool series, bool spread = true) {
    TSchedulerEvent* e = store.CreateEvent();
    const TDateTime day = EncodeDateTime(2026, 1, 1, 0, 0, 0) + (spread ? i % 365 : 0);
    e->SetCaption("event " + std::to_string(i));
    e->SetStart(day + 9.0 / 24);
    e->SetFinish(day + 10.0 / 24);
    if (series) {
        e->SetEventType(etPattern);
        RecurrencePatternRecord p;
        p.OccurrenceCount = -1;
        p.RecurrenceKind = rkDaily;
        p.DayType = cdtEveryDay;
        p.Periodicity = 1;
        e->SetRecurrenceData(p.ToBytes());
    }
    e->Post();
    return e;
}

void Fill(TSchedulerStorage& store, int count, bool series, bool spread = true) {
    store.BeginUpdate();
    for (int i = 0; i < count; ++i) Post(store, i, series, spread);
    store.EndUpdate();
}

// Resident and peak resident memory in MiB; writing 5 to clear_refs starts
// the peak again from the present.
double StatusMiB(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What fresh memory alone costs here: the time to write once to each page of
// that many MiB the process never had, in 4 KiB pages or asking for 2 MiB
// ones as the listings do.
double TouchFreshMs(double mib, bool large) {
    const size_t bytes = static_cast<size_t>(mib * 1024 * 1024);
    auto t0 = std::chrono::steady_clock::now();
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return 0;
    if (large) madvise(p, bytes, MADV_HUGEPAGE);
    for (size_t i = 0; i < bytes; i += 4096) static_cast<volatile char*>(p)[i] = 1;
    const double ms = Ms(t0);
    munmap(p, bytes);
    return ms;
}

// Lists a year of daily series (all from 1 January); with makeCopies every
// entry's working copy is made, as every entry had one before. A view (the
// list a calendar window keeps) is listed twice: the second refresh reuses
// the memory of the first, as a window refreshing its view does.
void ListYear(int seriesCount, bool makeCopies, bool view, const char* label) {
    TSchedulerStorage store;
    Fill(store, seriesCount, true, false);
    const TDateTime from = EncodeDateTime(2026, 1, 1, 0, 0, 0), to = EncodeDateTime(2026, 12, 31, 23, 59, 0);
    ResetPeak();
    const double before = StatusMiB("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuMs();
    std::unique_ptr<TSchedulerFilteredEventList> list;
    if (view) {
        auto v = std::make_unique<TSchedulerCachedEventList>();
        v->Refresh(&store, from, to);
        list = std::move(v);
    } else {
        list = std::make_unique<TSchedulerFilteredEventList>();
        store.GetEvents(*list, from, to);
    }
    if (makeCopies)
        for (const auto& e : list->Items) (void)e.get();
    const double ms = Ms(t0), cpu = CpuMs() - c0, grown = StatusMiB("VmHWM:") - before;
    std::printf("%s: %zu entries of %d series in %.0f ms (CPU %.0f ms), peak memory growth %.0f MiB\n", label,
                list->Count(), seriesCount, ms, cpu, grown);
    if (view && !makeCopies) {
        t0 = std::chrono::steady_clock::now();
        c0 = CpuMs();
        static_cast<TSchedulerCachedEventList&>(*list).Refresh(&store, from, to);
        const double again = Ms(t0), againCpu = CpuMs() - c0;
        std::printf("  the same view refreshed: %zu entries in %.0f ms (CPU %.0f ms), peak memory growth %.0f MiB\n",
                    list->Count(), again, againCpu, StatusMiB("VmHWM:") - before);
    }
    if (!makeCopies)
        std::printf("  writing once to %.0f MiB of fresh memory alone: %.0f ms (asking for 2 MiB pages: %.0f ms)\n",
                    grown, TouchFreshMs(grown, false), TouchFreshMs(grown, true));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";  // "list": the listing alone
    ListYear(10000, false, false, "list a year of daily series");
    ListYear(10000, false, true, "a view of a year of daily series");
    if (only == "list") return 0;
    ListYear(1000, true, false, "list a year with every working copy made");
    {
        TSchedulerStorage store;
        Fill(store, 10000, true);
        Counter counter;
        store.AddListener(&counter);
        const int rounds = 2000;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) store.Events((i * 7919) % store.EventCount())->SetCaption("changed " + std::to_string(i));
        const double change = Ms(t0) / rounds;
        const long perChange = counter.events / rounds;
        const int rebuilds = 20;
        counter.events = 0;
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rebuilds; ++i) store.FullRefresh();
        const double rebuild = Ms(t0) / rebuilds;
        std::printf("change one of 10,000 series: %.4f ms (%ld event announced); full rebuild: %.2f ms "
                    "(10,000 events re-read); ratio %.0fx\n",
                    change, perChange, rebuild, rebuild / change);
        store.RemoveListener(&counter);
    }
    {
        TSchedulerStorage store;
        Fill(store, 100000, false);
        const int posts = 10000;
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuMs();
        for (int i = 0; i < posts; ++i) Post(store, 100000 + i, false);
        const double total = Ms(t0), totalCpu = CpuMs() - c0;
        // The former cost of a post: the same post, then the rebuild it set off.
        const int oldPosts = 20;
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < oldPosts; ++i) {
            Post(store, 200000 + i, false);
            store.FullRefresh();
        }
        const double oldPost = Ms(t0) / oldPosts;
        std::printf("post 10,000 one at a time into 100,000: %.0f ms (CPU %.0f ms, %.4f ms a post); "
                    "post with a full rebuild: %.2f ms a post, %.0f ms for 10,000 (%.0fx)\n",
                    total, totalCpu, total / posts, oldPost, oldPost * posts, oldPost * posts / total);
        std::printf("store now holds %d events\n", store.EventCount());
    }
    return 0;
}
