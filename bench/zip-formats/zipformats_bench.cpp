// Create, list and extract a 2,000-file corpus with our zip components and
// with Info-ZIP and 7z at comparable settings; list a 100,000-entry archive.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "archive/engine/tests/testutil.h"
#include "archive/formats/arclister.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "zipcorpus.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;

// Built once on first use: the corpus under src, ref.zip made from it by zip at level 6, and
// many.zip from the Python script.
struct Corpus {
    TempDir dir;
    Corpus() {
        MakeZipCorpusFiles(dir.file("src"));
        // zip runs inside src and adds ., so entry names are relative to src.
        RunTool({"zip", "-q", "-r", "-6", dir.file("ref.zip"), "."}, dir.file("src"));
        RunTool({"python3", "-c", kManyEntriesScript, dir.file("many.zip")});
    }
    std::string src() const { return dir.file("src"); }
};
Corpus& Get() {
    static Corpus c;
    return c;
}

// Times only the body with a steady clock and reports it as the iteration's manual time, which
// every registration below enables with UseManualTime.
template <class F>
void Timed(benchmark::State& st, F body) {
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

void CreateOurs(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        // The old archive is removed first so each run creates a new file rather than adding to
        // one.
        fs::remove(c.dir.file("ours.zip"));
        TZip z;
        z.SetArchiveFile(c.dir.file("ours.zip"));
        z.FileSpec = {c.src() + "/*"};
        z.SetTempDir(c.dir.path());
        // Compress must return 2000, the corpus's file count, or the run is marked as an error.
        if (z.Compress() != 2000) st.SkipWithError("compress");
    });
}
void CreateInfoZip(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        fs::remove(c.dir.file("iz.zip"));
        RunTool({"zip", "-q", "-r", "-6", c.dir.file("iz.zip"), "."}, c.src());
    });
}
void Create7z(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        fs::remove(c.dir.file("7z.zip"));
        RunTool({"7z", "a", "-tzip", "-mx=5", "-mmt=1", c.dir.file("7z.zip"), "."}, c.src());
    });
}

// Counts OnRead calls during Activate and checks them against the expected entry count, 2000 for
// ref.zip and 100000 for many.zip.
void ListOurs(benchmark::State& st, const char* name, int expected) {
    Corpus& c = Get();
    Timed(st, [&] {
        TArcLister l;
        l.SetArchiveFile(c.dir.file(name));
        int n = 0;
        l.OnRead = [&](int64_t, int) { ++n; };
        l.Activate();
        if (n != expected) st.SkipWithError("entries missing");
    });
}
void ListInfoZip(benchmark::State& st, const char* name) {
    Corpus& c = Get();
    Timed(st, [&] { RunTool({"unzip", "-l", c.dir.file(name)}); });
}
void List7z(benchmark::State& st, const char* name) {
    Corpus& c = Get();
    Timed(st, [&] { RunTool({"7z", "l", c.dir.file(name)}); });
}

void ExtractOurs(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        // Each extractor writes into its own directory, x1, x2 or x3, emptied before every run.
        fs::remove_all(c.dir.file("x1"));
        TUnZip u;
        u.SetArchiveFile(c.dir.file("ref.zip"));
        u.SetExtractDir(c.dir.file("x1"));
        if (u.Extract() != 2000) st.SkipWithError("extract");
    });
}
void ExtractInfoZip(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        fs::remove_all(c.dir.file("x2"));
        RunTool({"unzip", "-q", "-o", c.dir.file("ref.zip"), "-d", c.dir.file("x2")});
    });
}
void Extract7z(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        fs::remove_all(c.dir.file("x3"));
        // 7z takes the output directory joined to -o, with no space between.
        RunTool({"7z", "x", "-y", "-mmt=1", "-o" + c.dir.file("x3"), c.dir.file("ref.zip")});
    });
}

BENCHMARK(CreateOurs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateInfoZip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Create7z)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// BENCHMARK_CAPTURE passes the archive name and expected count as ListOurs's extra arguments.
BENCHMARK_CAPTURE(ListOurs, corpus, "ref.zip", 2000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListInfoZip, corpus, "ref.zip")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(List7z, corpus, "ref.zip")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractOurs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractInfoZip)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Extract7z)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// The 100,000-entry archive is listed by our lister and by Info-ZIP only.
BENCHMARK_CAPTURE(ListOurs, entries100k, "many.zip", 100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListInfoZip, entries100k, "many.zip")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvo::arc::test

BENCHMARK_MAIN();
