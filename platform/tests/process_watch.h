#pragma once
// What a test that starts real programs waits for, each read from the
// kernel rather than guessed with a sleep: a process's end, its end-signal
// handler, a connection waiting on a local socket. Every wait is bounded.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace telvo::testing {

// Polls cond every few milliseconds until it holds or the limit passes.
template <class Cond>
bool WaitUntil(Cond cond, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // another process's pace
    }
}

// The exit code of a child once it ended, 128 + the signal when a signal
// ended it, -1 when it still runs after the limit.
inline int WaitExitStatus(pid_t pid, std::chrono::milliseconds limit) {
    int result = -1;
    WaitUntil(
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid) return false;
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit);
    return result;
}

// True once the process catches sig (its handler is installed).
inline bool WaitSignalCaught(pid_t pid, int sig, std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
            std::ifstream in("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("SigCgt:", 0) != 0) continue;
                const uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (sig - 1) & 1) != 0;
            }
            return false;
        },
        limit);
}

// The number of connections waiting on the listening local socket at path,
// not yet accepted (each shows in /proc/net/unix under the listener's path).
inline int PendingConnections(const std::string& path) {
    std::ifstream in("/proc/net/unix");
    std::string line;
    int sockets = 0;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field) last = field;
        if (last == path) ++sockets;
    }
    return sockets > 0 ? sockets - 1 : 0;
}

}  // namespace telvo::testing
