// Files dropped on a folder gadget, copied and moved by the window-free
// drop, against cp and mv: 2,000 files of 100 KiB into a new folder, and a
// 256 MiB file moved to another file system (/dev/shm, a tmpfs), where the
// move is a copy that must be on the disk before the original goes. Ours
// run in a forked child (its peak memory is its own); the peers' times
// include starting their process.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/childrun.h"
#include "organizer/filedrop.h"

extern char** environ;

namespace telvo::gadgets {
namespace {

namespace fs = std::filesystem;

int Run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteRandom(const std::string& path, size_t bytes, unsigned seed) {
    std::mt19937 gen(seed);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    std::ofstream(path, std::ios::binary) << data;
}

struct Corpus {
    std::string dir, shm;
    Corpus() {
        char tmpl[] = "/tmp/telvo-dropbench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        char shmTmpl[] = "/dev/shm/telvo-dropbench-XXXXXX";
        shm = ::mkdtemp(shmTmpl);
        fs::create_directories(dir + "/files");
        for (int i = 0; i < 2000; ++i) WriteRandom(dir + "/files/f" + std::to_string(i) + ".bin", 100 << 10, i);
        WriteRandom(dir + "/big.bin", 256 << 20, 7);
    }
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::remove_all(shm, ec);
    }
    // A fresh empty folder for one run.
    std::string Fresh(const std::string& under, const char* name) {
        const std::string f = under + "/" + name;
        fs::remove_all(f);
        fs::create_directories(f);
        return f;
    }
};
Corpus& Get() {
    static Corpus c;
    return c;
}

bool Drop(const std::string& source, const std::string& target, DropKind kind) {
    FileDrop drop({source}, target, kind, {});
    const DropOutcome done = drop.Run();
    return done.placed == 1 && done.failure.empty();
}

void CopyOurs(benchmark::State& st) {
    Corpus& c = Get();
    const std::string to = c.Fresh(c.dir, "ours");
    bench::InChild(st, [&] { return Drop(c.dir + "/files", to, DropKind::Copy); });
}
void CopyCp(benchmark::State& st) {
    Corpus& c = Get();
    const std::string to = c.Fresh(c.dir, "cp");
    bench::Timed(st, [&] { return Run({"cp", "-r", c.dir + "/files", to + "/"}) == 0; });
}
// The file goes to the tmpfs and comes back, ready for the next run.
void MoveOurs(benchmark::State& st) {
    Corpus& c = Get();
    bench::InChild(st, [&] { return Drop(c.dir + "/big.bin", c.shm, DropKind::Move); });
    Run({"mv", c.shm + "/big.bin", c.dir + "/"});
}
void MoveMv(benchmark::State& st) {
    Corpus& c = Get();
    bench::Timed(st, [&] { return Run({"mv", c.dir + "/big.bin", c.shm + "/"}) == 0; });
    Run({"mv", c.shm + "/big.bin", c.dir + "/"});
}

BENCHMARK(CopyOurs)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyCp)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveOurs)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveMv)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvo::gadgets

BENCHMARK_MAIN();
