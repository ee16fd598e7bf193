// telvoquickzip as the shell menu starts it, start to exit, against
// Info-ZIP on the zip benchmark's corpus: command 2 against "zip -r -6",
// command 7 against "unzip -o -q"; and the menu object for 10,000 paths.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/engine/tests/testutil.h"
#include "platform/registry.h"
#include "shellmenu/contextmenu.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;

struct Corpus {
    TempDir dir;
    Corpus() {
        // As the zip benchmark's: 2,000 files, about 200 MiB, in 40 folders.
        for (int i = 0; i < 2000; ++i) {
            const std::string folder = dir.file("src/d" + std::to_string(i % 40));
            fs::create_directories(folder);
            // Sizes run from 20,000 to 209,999 bytes; for example i = 1 gives 20000 + 7919 =
            // 27,919, and i = 30 gives 20000 + (237570 % 190000) = 67,570.
            const size_t size = 20000 + size_t((i * 7919) % 190000);
            // Every fifth file is random bytes and the rest are sample data, each seeded by its
            // index so every run builds the same tree.
            const Bytes b = (i % 5 == 0) ? RandomBytes(size, uint32_t(i)) : SampleData(size, uint32_t(i));
            WriteFileBytes(folder + "/f" + std::to_string(i) + ".dat", b);
        }
        fs::create_directories(dir.file("x"));
        // Info-ZIP builds the reference archive from inside src, so its entries are relative
        // paths; both extract benchmarks read this one archive.
        RunTool({"zip", "-q", "-r", "-6", dir.file("x/ref.zip"), "."}, dir.file("src"));
        // The selection: the 40 folders, as the menu lists them.
        std::ofstream list(dir.file("list.txt"), std::ios::binary);
        // The selection file has one folder per line, each ending in CRLF, written in binary mode
        // so no conversion touches the line ends.
        for (int i = 0; i < 40; ++i) list << dir.file("src/d" + std::to_string(i)) << "\r\n";
        list.close();
        std::ofstream one(dir.file("one.txt"), std::ios::binary);
        one << dir.file("x/ref.zip") << "\r\n";
        // Selects Qt's offscreen platform in this process's environment before any timed run
        // starts.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
};
// A function-local static is built on the first call and shared by every benchmark, so making the
// corpus falls outside every measured body.
Corpus& Get() {
    static Corpus c;
    return c;
}

// Clears x of everything except ref.zip, so each extract run writes into an empty target.
void RemoveExtracted(Corpus& c) {
    for (const auto& e : fs::directory_iterator(c.dir.file("x")))
        if (e.path().filename() != "ref.zip") fs::remove_all(e.path());
}

// Only the body's time is reported; the before step runs first in each iteration and stays out of
// the count, which needs UseManualTime on the registration.
template <class Before, class Body>
void Timed(benchmark::State& st, Before before, Body body) {
    for (auto _ : st) {
        before();
        const auto t0 = std::chrono::steady_clock::now();
        body();
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

void ZipOurs(benchmark::State& st) {
    Corpus& c = Get();
    // Removes src/d0.zip before each run, so no archive from the previous repetition is present.
    Timed(st, [&] { fs::remove(c.dir.file("src/d0.zip")); },
          [&] {
              // Passes the selection file, command 2 and the src folder; a nonzero exit marks the
              // benchmark as failed.
              if (RunTool({QUICKZIP_PROGRAM, c.dir.file("list.txt"), "2", c.dir.file("src")}) != 0)
                  st.SkipWithError("telvoquickzip");
          });
}
void ZipInfoZip(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] { fs::remove(c.dir.file("iz.zip")); },
          [&] { RunTool({"zip", "-q", "-r", "-6", c.dir.file("iz.zip"), "."}, c.dir.file("src")); });
}
void ExtractOurs(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] { RemoveExtracted(c); },
          [&] {
              // one.txt names only ref.zip, and command 7 gets no folder argument.
              if (RunTool({QUICKZIP_PROGRAM, c.dir.file("one.txt"), "7"}) != 0) st.SkipWithError("telvoquickzip");
          });
}
void ExtractInfoZip(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] { RemoveExtracted(c); },
          [&] { RunTool({"unzip", "-o", "-q", c.dir.file("x/ref.zip"), "-d", c.dir.file("x")}); });
}

void Menu10000(benchmark::State& st) {
    TempDir d;
    platform::Registry reg(d.file("registry.ini"));
    reg.WriteString(shellmenu::kStartAtKey, "Name", "/opt/telvo/telvoquickzip");
    reg.WriteString(shellmenu::kStartAtKey, "UserFolder", d.file("user/"));
    std::vector<std::string> paths;
    for (int i = 0; i < 10000; ++i) paths.push_back("/home/user/Documents/folder/file " + std::to_string(i) + ".txt");
    Timed(st, [] {},
          [&] {
              // The menu is built in the timed body, so reading the registry and taking the 10,000
              // paths are counted in every iteration.
              shellmenu::TMyContextMenu menu(d.file("registry.ini"));
              menu.Initialize({}, &paths);
              shellmenu::MenuModel items;
              // Any count other than 4 from QueryContextMenu is reported as an error.
              if (menu.QueryContextMenu(items, 0, 100, 200, 0) != 4) st.SkipWithError("menu");
              benchmark::DoNotOptimize(items);
          });
}

// Each iteration is a whole process run, so one iteration per repetition is taken, three times
// over.
BENCHMARK(ZipOurs)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ZipInfoZip)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractOurs)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractInfoZip)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Menu10000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvo::arc::test

BENCHMARK_MAIN();
