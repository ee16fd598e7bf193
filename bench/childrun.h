#pragma once
// Timing helpers of the archive benchmarks: an operation of ours run in a
// forked child, so that its peak memory (getrusage) is its own, and a peer
// timed as a whole process.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace telvo::bench {

// Runs body in a child; the iteration's time and the child's peak memory.
template <class F>
void InChild(benchmark::State& st, F body) {
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) _exit(body() ? 0 : 1);
        int status = 0;
        struct rusage ru {};
        ::wait4(pid, &status, 0, &ru);
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        st.counters["peak_MiB"] = double(ru.ru_maxrss) / 1024.0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) st.SkipWithError("failed");
    }
}

template <class F>
void Timed(benchmark::State& st, F body) {
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!body()) st.SkipWithError("failed");
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

}  // namespace telvo::bench
