// Decode a large solid ACE archive from the test-side writer (4 MiB window,
// text-like and random entries, a delta block) through TUnACE: testing
// (decode and CRC only) and extracting to files; and a second archive of
// sound and picture blocks, tested. No ACE program is packaged to compare
// with. Peak memory is the growth of the process's
// high-water mark over the run, which must stay near the window, not the
// archive.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include "archive/engine/tests/testutil.h"
#include "archive/kinds/ace/ace.h"
#include "archive/kinds/ace/tests/acewriter.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;
constexpr size_t kEntry = 24u << 20;
constexpr int kEntries = 4;

// Written in a child process: the writer's own memory stays out of the
// measurements. With ACE_BENCH_KEEP set to a folder, the archives are kept
// there and reused by later runs, so a run (or a profile) is decoding only.
struct Corpus {
    TempDir dir;
    std::string path;
    size_t bytes = 0;
    int entries = 0;
    Corpus(const std::string& name, const std::function<acetest::Archive()>& make) {
        const acetest::Archive probe = make();
        for (const auto& e : probe.Entries) bytes += e.Data.size();
        entries = int(probe.Entries.size());
        const char* keep = std::getenv("ACE_BENCH_KEEP");
        const std::string base = keep && *keep ? (fs::path(keep) / name).string() : dir.file(name);
        path = base + ".ace";
        if (fs::exists(path)) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            probe.Write(base);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    std::string archive() const { return path; }
};

acetest::Archive Mixed() {
    acetest::Archive a;
    a.V20 = true;
    a.Solid = true;
    a.DicBits = 22;
    for (int i = 0; i < kEntries; ++i) {
        const Bytes b = i == 3 ? RandomBytes(kEntry, 3) : SampleData(kEntry, uint32_t(i + 1));
        acetest::Entry e = acetest::File("f" + std::to_string(i) + ".dat", b, i == 2 ? ace::kBlocked : ace::kLz77);
        if (i == 2) e.Plan = {{ace::kModeDelta, 1u << 16, 4, 0}, {ace::kModeLz77, kEntry - (1u << 16), 0, 0}};
        a.Entries.push_back(e);
    }
    return a;
}

// 16 MiB of 16-bit stereo-like sound and a 16 MiB three-plane picture, in
// blocks of 1 MiB (sound) and 1,000 rows (picture).
acetest::Archive SoundAndPicture() {
    constexpr size_t kSize = 16u << 20, kWidth = 3072, kRows = kSize / kWidth;
    acetest::Archive a;
    a.V20 = true;
    a.DicBits = 22;
    acetest::Entry snd = acetest::File("sound.raw", Bytes(kSize), ace::kBlocked);
    for (size_t i = 0; i < kSize; ++i)
        snd.Data[i] = uint8_t(int(90.0 * std::sin(double(i / 4) * (0.003 + 0.001 * double(i % 4)))) + int(i * 2654435761u >> 29));
    for (size_t at = 0; at < kSize; at += 1u << 20) snd.Plan.push_back({ace::kModeSound16, 1u << 20, 0, 0});
    acetest::Entry pic = acetest::File("picture.raw", Bytes(kWidth * kRows), ace::kBlocked);
    for (size_t y = 0; y < kRows; ++y)
        for (size_t x = 0; x < kWidth; ++x)
            pic.Data[y * kWidth + x] = uint8_t((x / 3) / 4 + y / 3 + (x % 3) * 50 + ((x * 7 + y * 13) % 5));
    for (size_t row = 0; row < kRows; row += 1000) {
        const size_t rows = std::min<size_t>(1000, kRows - row);
        pic.Plan.push_back({ace::kModePicture, rows * kWidth, 0, 0, uint32_t(kWidth), 3});
    }
    a.Entries = {snd, pic};
    return a;
}

Corpus& Get() {
    static Corpus c("big", Mixed);
    return c;
}
Corpus& GetModes() {
    static Corpus c("modes", SoundAndPicture);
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

void Run(benchmark::State& st, Corpus& c, bool extract) {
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
        if (n != c.entries) st.SkipWithError("decode");
        st.SetIterationTime(s);
        seconds += s;
        peak = std::max(peak, double(PeakKiB() - base) / 1024.0);
    }
    const double mib = double(c.bytes) / (1 << 20);
    st.counters["MiB_per_s"] = mib * double(st.iterations()) / seconds;
    st.counters["peak_growth_MiB"] = peak;
    st.counters["archive_MiB"] = double(fs::file_size(c.archive())) / (1 << 20);
}

void TestOurs(benchmark::State& st) { Run(st, Get(), false); }
void ExtractOurs(benchmark::State& st) { Run(st, Get(), true); }
void TestSoundAndPicture(benchmark::State& st) { Run(st, GetModes(), false); }

BENCHMARK(TestOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExtractOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TestSoundAndPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace telvo::arc::test

BENCHMARK_MAIN();
