// Listing archives of 100,000 entries whose names are in a DOS code page:
// the lister walks every header and guesses the page from the first 64 KiB
// of names. BH archives in CP437 (as our writer makes them) and in CP866,
// and a zip of a DOS program in CP852. Run with --benchmark_filter; the
// archives are made under $TMPDIR (default /tmp) and removed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/engine/namecodec.h"
#include "archive/formats/arclister.h"

using namespace telvo::arc;

namespace {
constexpr int kEntries = 100000;

void Put(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
}

// Entry i's name: one of a few words in codePage and its number.
std::string Name(const std::vector<std::string>& words, const std::string& codePage, int i) {
    std::string raw;
    EncodeInCodePage(codePage, words[size_t(i) % words.size()] + " " + std::to_string(i) + ".txt", raw);
    return raw;
}

// Stored one-byte entries, with the versions our writer puts in its headers.
std::string Bh(const std::vector<std::string>& words, const std::string& codePage) {
    std::string b;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = Name(words, codePage, i);
        Put(b, 0x07054842, 4);
        Put(b, uint32_t(37 + name.size()), 2);
        b += char(37), b += char(7), b += char(0), b += char(0), b += char(0);
        Put(b, 0x5865528F, 4);
        Put(b, 1, 4);
        Put(b, 1, 4);
        Put(b, 0x8CDC1683, 4);  // CRC-32 of "x"
        Put(b, 0, 2);
        Put(b, 0, 4);
        Put(b, uint32_t(name.size()), 2);
        Put(b, 0, 2);
        b += name + "x";
    }
    return b;
}

// Stored one-byte entries made on MS-DOS, names unmarked.
std::string DosZip(const std::vector<std::string>& words, const std::string& codePage) {
    std::string zip, dir;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = Name(words, codePage, i);
        const uint32_t offset = uint32_t(zip.size());
        const auto common = [&](std::string& h) {
            Put(h, 10, 2);
            Put(h, 0, 2);
            Put(h, 0, 2);
            Put(h, 0x6000, 2);
            Put(h, 0x5A21, 2);
            Put(h, 0x8CDC1683, 4);
            Put(h, 1, 4);
            Put(h, 1, 4);
            Put(h, uint32_t(name.size()), 2);
            Put(h, 0, 2);
        };
        Put(zip, 0x04034B50, 4);
        common(zip);
        zip += name + "x";
        Put(dir, 0x02014B50, 4);
        Put(dir, 20, 2);
        common(dir);
        Put(dir, 0, 2);
        Put(dir, 0, 2);
        Put(dir, 0, 2);
        Put(dir, 0x20, 4);
        Put(dir, offset, 4);
        dir += name;
    }
    const uint32_t at = uint32_t(zip.size());
    zip += dir;
    Put(zip, 0x06054B50, 4);
    Put(zip, 0, 4);
    Put(zip, kEntries, 2);  // kept below 65536
    Put(zip, kEntries, 2);
    Put(zip, uint32_t(dir.size()), 4);
    Put(zip, at, 4);
    Put(zip, 0, 2);
    return zip;
}

std::map<std::string, std::string> gPaths;

const std::string& Archive(const std::string& which) {
    std::string& path = gPaths[which];
    if (path.empty()) {
        const std::vector<std::string> western = {"Straße", "naïve", "Größe", "Ärger", "Café"};
        const std::vector<std::string> russian = {"Привет", "отчёт", "Ёлка", "Документ"};
        const std::vector<std::string> polish = {"Łódź", "Zażółć", "Kraków", "Gdańsk"};
        const char* tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/legacynames-" + std::to_string(getpid()) + "-" + which;
        const std::string bytes = which == "bh437"   ? Bh(western, "")
                                  : which == "bh866" ? Bh(russian, "IBM866")
                                                     : DosZip(polish, "IBM852");
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
}

void List(benchmark::State& st, const char* which, const char* first) {
    const std::string& path = Archive(which);
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        TArcLister l;
        l.SetArchiveFile(path);
        int n = 0;
        bool named = false;
        l.OnRead = [&](int64_t, int) {
            named = named || l.Current().FileName == first;
            ++n;
        };
        l.Activate();
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (n != kEntries) st.SkipWithError("entries missing");
        // 1 where the guess read the first name as written.
        st.counters["named"] = named;
    }
}
}  // namespace

BENCHMARK_CAPTURE(List, bh_cp437, "bh437", "Straße 0.txt")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(List, bh_cp866, "bh866", "Привет 0.txt")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(List, zip_cp852, "zip852", "Łódź 0.txt")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [which, path] : gPaths) unlink(path.c_str());
    return 0;
}
