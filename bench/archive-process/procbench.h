#pragma once
// Timing whole processes for the archive benchmarks: each run is its own
// process, timed from outside, with its peak resident memory from wait4's
// getrusage; tools take turns going first and the table shows medians.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace procbench {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = -1;
    long maxRssKb = 0;
    bool ok = false;
};

// Starts the program with its output discarded, waits, takes its time and peak memory.
inline Run Spawn(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A child's peak memory starts at what this process holds when it
    // spawns (the kernel carries it over the exec): give back the heap
    // first. Drivers make their large fixtures in child processes.
    ::malloc_trim(0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    Run r;
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage ru{};
        if (wait4(pid, &status, 0, &ru) == pid) {
            r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            r.maxRssKb = ru.ru_maxrss;
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

inline void MustRun(const std::vector<std::string>& args, const std::string& cwd = "") {
    if (!Spawn(args, cwd).ok) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
inline long MedianL(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Tool {
    std::string name;
    std::function<void()> prepare;  // untimed, before each run
    std::vector<std::string> args;
    std::string cwd;
    std::vector<double> times;
    std::vector<long> rss;
    int failures = 0;
};

inline void Measure(const std::string& row, std::vector<Tool>& tools, int reps) {
    for (int rep = 0; rep < reps; ++rep)
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool& t = tools[(k + size_t(rep)) % tools.size()];
            if (t.prepare) t.prepare();
            ::sync();
            // "{n}" in an argument: a name of its own for each run (a fresh
            // output folder costs nothing to set up; removing 100,000 files
            // between runs would cost minutes).
            std::vector<std::string> args = t.args;
            const std::string run = std::to_string(rep) + "-" + std::to_string(k);
            for (auto& a : args)
                if (const size_t at = a.find("{n}"); at != std::string::npos) a.replace(at, 3, run);
            const Run r = Spawn(args, t.cwd);
            if (!r.ok) ++t.failures;
            t.times.push_back(r.seconds);
            t.rss.push_back(r.maxRssKb);
        }
    std::printf("| %s |", row.c_str());
    for (auto& t : tools)
        std::printf(" %s %.3f s, %.1f MB%s |", t.name.c_str(), Median(t.times), double(MedianL(t.rss)) / 1024.0,
                    t.failures ? " (FAILED)" : "");
    std::printf("\n");
    std::fflush(stdout);
}

// Whether the command line names the row (no argument: every row).
inline bool Wanted(int argc, char** argv, const char* row) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == row) return true;
    return false;
}

}  // namespace procbench
