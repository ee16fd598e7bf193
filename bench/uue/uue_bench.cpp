// UU encode and decode of one big file with our components against
// uuencode and uudecode. Our runs happen in a child process, so that its
// peak memory (getrusage) is the operation's own; the peers' times include
// starting their process.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/engine/tests/testutil.h"
#include "archive/formats/tests/toolrun.h"
#include "archive/kinds/uue/uue.h"
#include "bench/childrun.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;

// The file's size in MiB: 256 unless TELVO_BENCH_UU_MIB says otherwise.
size_t FileMiB() {
    const char* v = std::getenv("TELVO_BENCH_UU_MIB");
    return v && std::atoi(v) > 0 ? size_t(std::atoi(v)) : 256;
}

struct Corpus {
    TempDir dir;
    Corpus() {
        std::ofstream f(dir.file("big.dat"), std::ios::binary);
        for (size_t i = 0; i < FileMiB() / 16; ++i) {
            const Bytes b = RandomBytes(16 << 20, uint32_t(i));
            f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        f.close();
        // The text both decoders read: uuencode's.
        RunToFile({"uuencode", dir.file("big.dat"), "big.dat"}, dir.file("ref.uue"));
        fs::create_directories(dir.file("x"));
    }
};
Corpus& Get() {
    static Corpus c;
    return c;
}

using telvo::bench::InChild;
using telvo::bench::Timed;

void EncodeOurs(benchmark::State& st) {
    Corpus& c = Get();
    InChild(st, [&] {
        TUUEncode e;
        e.SetArchiveFile(c.dir.file("big.dat"));
        e.SetOutFilename(c.dir.file("ours.uue"));
        return e.Compress() == 1;
    });
}
void EncodeTool(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] { return RunToFile({"uuencode", c.dir.file("big.dat"), "big.dat"}, c.dir.file("tool.uue")) == 0; });
}
void DecodeOurs(benchmark::State& st) {
    Corpus& c = Get();
    InChild(st, [&] {
        TUUDecode d;
        d.SetArchiveFile(c.dir.file("ref.uue"));
        d.SetExtractDir(c.dir.file("x"));
        bool ok = false;
        d.OnEnd = [&](const std::string&, bool pass) { ok = pass; };
        return d.Extract() == 1 && ok;
    });
}
void DecodeTool(benchmark::State& st) {
    Corpus& c = Get();
    Timed(st, [&] {
        return RunTool({"uudecode", "-o", c.dir.file("x/tool.dat"), c.dir.file("ref.uue")}) == 0;
    });
}

BENCHMARK(EncodeOurs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeTool)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeOurs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeTool)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvo::arc::test

BENCHMARK_MAIN();
