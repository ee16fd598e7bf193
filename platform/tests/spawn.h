#pragma once
// Programs started by tests as whole processes: by argv (never through a
// shell), in an environment of the test's choosing, their errors to
// /dev/null.
//
//   int out = -1;
//   pid_t pid = telvo::testing::Spawn({program, arg}, env, &out);   // out: the program's stdout
//   std::string text = telvo::testing::OutputOf({"xdotool", "search", ...}, env);

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/tests/process_watch.h"

namespace telvo::testing {

// The started program, -1 when it could not start. With output, its
// standard output goes to a pipe whose reading end lands there; without,
// to /dev/null.
inline pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int* output = nullptr) {
    int fds[2] = {-1, -1};
    if (output && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        ::close(fds[1]);
        if (pid > 0) {
            *output = fds[0];
        } else {
            ::close(fds[0]);
        }
    }
    return pid;
}

// A command's whole standard output, once it has ended (a minute at most).
inline std::string OutputOf(std::vector<std::string> argv, std::vector<std::string> env) {
    int out = -1;
    const pid_t pid = Spawn(std::move(argv), std::move(env), &out);
    std::string text;
    if (pid < 0) return text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ::close(out);
    WaitExitStatus(pid, std::chrono::minutes(1));
    return text;
}

}  // namespace telvo::testing
