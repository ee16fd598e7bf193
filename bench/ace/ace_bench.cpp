// Decode a large solid ACE archive from the test-side writer (4 MiB window,
// text-like and random entries, a delta block) through TUnACE: testing
// (decode and CRC only) and extracting to files. No ACE program is
// packaged to compare with. Peak memory is the growth of the process's
// high-water mark over the run, which must stay near the window, not the
// archive.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "archive/engine/tests/testutil.h"
#include "archive/formats/ace.h"
#include "archive/formats/tests/acewriter.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;
constexpr size_t kEntry = 24u << 20;
constexpr int kEntries = 4;

// Written in a child process: the writer's own memory stays out of the
// measurements.
struct Corpus {
    TempDir dir;
    Corpus() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            acetest::Archive a;
            a.V20 = true;
            a.Solid = true;
            a.DicBits = 22;
            for (int i = 0; i < kEntries; ++i) {
                const Bytes b = i == 3 ? RandomBytes(kEntry, 3) : SampleData(kEntry, uint32_t(i + 1));
                acetest::Entry e = acetest::File("f" + std::to_string(i) + ".dat", b,
                                                 i == 2 ? ace::kBlocked : ace::kLz77);
                if (i == 2) e.Plan = {{ace::kModeDelta, 1u << 16, 4, 0}, {ace::kModeLz77, kEntry - (1u << 16), 0, 0}};
                a.Entries.push_back(e);
            }
            a.Write(dir.file("big"));
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    std::string archive() const { return dir.file("big.ace"); }
};
Corpus& Get() {
    static Corpus c;
    return c;
}

long PeakKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}
long ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return PeakKiB();
}

void Run(benchmark::State& st, bool extract) {
    Corpus& c = Get();
    double seconds = 0, peak = 0;
    for (auto _ : st) {
        fs::remove_all(c.dir.file("out"));
        const long base = ResetPeak();
        const auto t0 = std::chrono::steady_clock::now();
        TUnACE u;
        u.SetArchiveFile(c.archive());
        u.SetExtractDir(c.dir.file("out"));
        const int n = extract ? u.Extract() : u.Test();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (n != kEntries) st.SkipWithError("decode");
        st.SetIterationTime(s);
        seconds += s;
        peak = std::max(peak, double(PeakKiB() - base) / 1024.0);
    }
    const double mib = double(kEntry) * kEntries / (1 << 20);
    st.counters["MiB_per_s"] = mib * double(st.iterations()) / seconds;
    st.counters["peak_growth_MiB"] = peak;
    st.counters["archive_MiB"] = double(fs::file_size(c.archive())) / (1 << 20);
}

void TestOurs(benchmark::State& st) { Run(st, false); }
void ExtractOurs(benchmark::State& st) { Run(st, true); }

BENCHMARK(TestOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExtractOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace telvo::arc::test

BENCHMARK_MAIN();
