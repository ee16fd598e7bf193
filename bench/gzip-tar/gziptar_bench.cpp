// Gzip write and read of one big file with our components against gzip and
// pigz at levels 1, 6 and 9; tar create and extract of the zip benchmark's
// corpus against GNU tar; LHA write of the big file against gzip -6 (its
// output then decoded by lhasa in the run) and LHA read against lhasa. Our
// runs happen in a child process, so that its peak memory (getrusage) is the
// operation's own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/engine/tests/testutil.h"
#include "bench/childrun.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/kinds/tar/untar.h"
#include "archive/formats/tests/toolrun.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;

// The big file's size in MiB: 1024 unless TELVO_BENCH_BIG_MIB says otherwise.
size_t BigMiB() {
    // std::atoi gives 0 for a value that is not a number, so anything that is not a positive count
    // falls back to 1024; the variable is parsed twice, once for the test and once for the result.
    const char* v = std::getenv("TELVO_BENCH_BIG_MIB");
    return v && std::atoi(v) > 0 ? size_t(std::atoi(v)) : 1024;
}

struct Corpus {
    TempDir dir;
    Corpus() {
        for (int i = 0; i < 2000; ++i) {
            // i % 40 spreads the files over d0 to d39, 50 files in each.
            const std::string folder = dir.file("src/d" + std::to_string(i % 40));
            fs::create_directories(folder);
            // Sizes run from 20,000 to 209,999 bytes. For example, i = 3 gives 20000 + 23757 =
            // 43,757 bytes.
            const size_t size = 20000 + size_t((i * 7919) % 190000);
            // Every fifth file is random bytes (i % 5 == 0, so 400 of the 2,000), and the rest are
            // SampleData. Each file is seeded by its index, so every build has the same contents.
            const Bytes b = (i % 5 == 0) ? RandomBytes(size, uint32_t(i)) : SampleData(size, uint32_t(i));
            WriteFileBytes(folder + "/f" + std::to_string(i) + ".dat", b);
        }
        // The big file: text-like data with a random block in five, 16 MiB at a time.
        fs::create_directories(dir.file("big"));
        std::ofstream f(dir.file("big/big.dat"), std::ios::binary);
        // Integer division by 16: a TELVO_BENCH_BIG_MIB of 100 writes 6 blocks (96 MiB), and one
        // below 16 leaves the file empty.
        for (size_t i = 0; i < BigMiB() / 16; ++i) {
            // i % 5 == 4 puts the random blocks at 4, 9, 14 and so on, so the default 64 blocks
            // hold 12 random ones.
            const Bytes b = (i % 5 == 4) ? RandomBytes(16 << 20, uint32_t(i)) : SampleData(16 << 20, uint32_t(i));
            f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        f.close();
        // Run from inside src with ".", so the names in ref.tar are relative and extract under
        // whatever folder the extract rows give.
        RunTool({"tar", "-cf", dir.file("ref.tar"), "."}, dir.file("src"));
    }
    std::string src() const { return dir.file("src"); }
    // The big file as gzip -level made it, made when first asked for.
    std::string gz(int level) const {
        // One file per level (big1.gz, big6.gz, big9.gz) made by the system gzip and kept, so
        // later calls and repetitions reuse it. The gunzip rows therefore decode gzip's output,
        // not ours.
        const std::string name = dir.file("big" + std::to_string(level) + ".gz");
        if (!fs::exists(name)) RunToFile({"gzip", "-" + std::to_string(level), "-c", dir.file("big/big.dat")}, name);
        return name;
    }
};
// A function-local static: every row shares one corpus, built on the first call.
Corpus& Get() {
    static Corpus c;
    return c;
}

using telvo::bench::InChild;
using telvo::bench::Timed;

// 1 maps to dtDeflateF, 6 to dtDeflateN, and any other level (9 in the rows below) to dtDeflateX.
TDeflateType TypeOf(int level) { return level == 1 ? dtDeflateF : level == 6 ? dtDeflateN : dtDeflateX; }

void GzipOurs(benchmark::State& st) {
    Corpus& c = Get();
    const int level = int(st.range(0));
    // Made in the parent before the child runs, so the output folder exists for every level.
    fs::create_directories(c.dir.file("o"));
    InChild(st, [&] {
        TGZip g;
        g.SetArchiveFile(c.dir.file("o/big.gz"));
        g.FileSpec = {c.dir.file("big/big.dat")};
        g.DeflateType = TypeOf(level);
        // o/big.gz from the previous level is still there, so it is overwritten without
        // confirmation.
        g.ConfirmOverwrites = false;
        return g.Compress() == 1;
    });
}
// tool is taken by value, so each row appends the level, -c and the input to its own copy. The
// time comes from this process and includes starting the tool.
void GzipTool(benchmark::State& st, std::vector<std::string> tool) {
    Corpus& c = Get();
    tool.push_back("-" + std::to_string(st.range(0)));
    tool.push_back("-c");
    tool.push_back(c.dir.file("big/big.dat"));
    Timed(st, [&] { return RunToFile(tool, c.dir.file("tool.gz")) == 0; });
}
void GunzipOurs(benchmark::State& st) {
    Corpus& c = Get();
    // On the first use of a level, the reference .gz is made here, outside the timed part.
    const std::string gz = c.gz(int(st.range(0)));
    InChild(st, [&] {
        TUnGZip u;
        u.SetArchiveFile(gz);
        u.SetExtractDir(c.dir.file("x"));
        bool ok = false;
        // ok stays false unless OnEnd reports a pass, so both a count of 1 and a passing end are
        // needed.
        u.OnEnd = [&](const std::string&, bool pass) { ok = pass; };
        return u.Extract() == 1 && ok;
    });
}
void GunzipTool(benchmark::State& st, std::vector<std::string> tool) {
    Corpus& c = Get();
    tool.push_back("-dc");
    tool.push_back(c.gz(int(st.range(0))));
    Timed(st, [&] { return RunToFile(tool, c.dir.file("tool.out")) == 0; });
}

void TarCreateOurs(benchmark::State& st) {
    Corpus& c = Get();
    InChild(st, [&] {
        // Removed first, so each repetition builds the archive from nothing.
        fs::remove(c.dir.file("ours.tar"));
        TTar t;
        t.SetArchiveFile(c.dir.file("ours.tar"));
        // The wildcard takes everything under src; success needs Compress to report all 2,000
        // files.
        t.FileSpec = {c.src() + "/*"};
        t.SetTempDir(c.dir.path());
        return t.Compress() == 2000;
    });
}
void TarCreateGnu(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] { return RunTool({"tar", "-cf", c.dir.file("gnu.tar"), "."}, c.src()) == 0; });
}
void TarExtractOurs(benchmark::State& st) {
    Corpus& c = Get();
    InChild(st, [&] {
        // t1 is removed but not remade, so our extractor must create the target itself. GNU tar
        // below is given t2 already made, since it extracts into its working folder.
        fs::remove_all(c.dir.file("t1"));
        TUnTar u;
        u.SetArchiveFile(c.dir.file("ref.tar"));
        u.SetExtractDir(c.dir.file("t1"));
        return u.Extract() == 2000;
    });
}
void TarExtractGnu(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        fs::remove_all(c.dir.file("t2"));
        fs::create_directories(c.dir.file("t2"));
        return RunTool({"tar", "-xf", c.dir.file("ref.tar")}, c.dir.file("t2")) == 0;
    });
}

// LHA write of the big file: -lh5- (arg 5) or -lh6- (arg 6), the output
// kept as ours<arg>.lha for the rows below.
void LhaWriteOurs(benchmark::State& st) {
    Corpus& c = Get();
    // The name is fixed outside the child so that the parent can read the archive's size
    // afterwards.
    const std::string out = c.dir.file("ours" + std::to_string(st.range(0)) + ".lha");
    InChild(st, [&] {
        fs::remove(out);
        TLha l;
        l.SetArchiveFile(out);
        l.FileSpec = {c.dir.file("big/big.dat")};
        // Any argument other than 5 selects cmFrozen6.
        l.SetCompressMethod(st.range(0) == 5 ? cmFrozen5 : cmFrozen6);
        l.SetTempDir(c.dir.path());
        return l.Compress() == 1;
    });
    // Computed in the parent after the child: for example, a 300 MiB archive of a 1024 MiB file
    // gives 29.3. fs::file_size throws if the child left no archive.
    st.counters["ratio_pct"] = 100.0 * double(fs::file_size(out)) / double(fs::file_size(c.dir.file("big/big.dat")));
}
void LhaWriteGzip6(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] { return RunToFile({"gzip", "-6", "-c", c.dir.file("big/big.dat")}, c.dir.file("tool.gz")) == 0; });
}
// lhasa decodes and checks what we wrote.
void LhaTestLhasa(benchmark::State& st) {
    Corpus& c = Get();
    const std::string in = c.dir.file("ours" + std::to_string(st.range(0)) + ".lha");
    // A missing archive (a failed write row) fails the run before lhasa starts.
    Timed(st, [&] { return fs::exists(in) && RunToFile({"lhasa", "tq", in}, c.dir.file("lhasa.out")) == 0; });
}
void LhaReadOurs(benchmark::State& st) {
    Corpus& c = Get();
    const std::string in = c.dir.file("ours" + std::to_string(st.range(0)) + ".lha");
    InChild(st, [&] {
        fs::remove_all(c.dir.file("l1"));
        TUnLha u;
        u.SetArchiveFile(in);
        u.SetExtractDir(c.dir.file("l1"));
        bool ok = false;
        u.OnEnd = [&](const std::string&, bool pass) { ok = pass; };
        return u.Extract() == 1 && ok;
    });
}
void LhaReadLhasa(benchmark::State& st) {
    Corpus& c = Get();
    const std::string in = c.dir.file("ours" + std::to_string(st.range(0)) + ".lha");
    Timed(st, [&] {
        fs::remove_all(c.dir.file("l2"));
        fs::create_directories(c.dir.file("l2"));
        return RunTool({"lhasa", "xq", in}, c.dir.file("l2")) == 0;
    });
}

// Appended after BENCHMARK(...): every row runs at levels 1, 6 and 9, one iteration each, timed by
// what InChild or Timed reports rather than the loop's own clock.
#define LEVELS ->Arg(1)->Arg(6)->Arg(9)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
BENCHMARK(GzipOurs) LEVELS;
BENCHMARK_CAPTURE(GzipTool, gzip, std::vector<std::string>{"gzip"}) LEVELS;
BENCHMARK_CAPTURE(GzipTool, pigz_p1, std::vector<std::string>{"pigz", "-p", "1"}) LEVELS;
BENCHMARK_CAPTURE(GzipTool, pigz_default, std::vector<std::string>{"pigz"}) LEVELS;
BENCHMARK(GunzipOurs) LEVELS;
BENCHMARK_CAPTURE(GunzipTool, gzip, std::vector<std::string>{"gzip"}) LEVELS;
BENCHMARK_CAPTURE(GunzipTool, pigz_p1, std::vector<std::string>{"pigz", "-p", "1"}) LEVELS;
// The tar rows take no argument; each works on the whole corpus.
BENCHMARK(TarCreateOurs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TarCreateGnu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TarExtractOurs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TarExtractGnu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
#define LHA_METHODS ->Arg(5)->Arg(6)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
// The LHA test and read rows open the ours5.lha and ours6.lha that this row leaves, so it must run
// before them in registration order.
BENCHMARK(LhaWriteOurs) LHA_METHODS;
// A reference time for the LHA write, with no argument, since gzip -6 is the same at both LHA
// methods.
BENCHMARK(LhaWriteGzip6)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LhaTestLhasa) LHA_METHODS;
BENCHMARK(LhaReadOurs) LHA_METHODS;
BENCHMARK(LhaReadLhasa) LHA_METHODS;

}  // namespace
}  // namespace telvo::arc::test

BENCHMARK_MAIN();
