#pragma once
// A writer run as a process of its own (a test helper) that stops for good
// inside its write and says "writing" on its output; the test then finds
// what it has made so far and kills it with SIGKILL, as a crash would.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace telvo::arc::test {

class StoppedWriter {
public:
    // Starts argv with TMPDIR set to tmpDir and waits until it says it
    // stopped, or ends.
    StoppedWriter(const std::vector<std::string>& argv, const std::string& tmpDir) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
        env.push_back("TMPDIR=" + tmpDir);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        std::string line;
        char c;
        while (pid_ > 0 && line.find('\n') == std::string::npos) {
            const ssize_t n = ::read(out[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            line += c;
        }
        ::close(out[0]);
        stopped_ = line == "writing\n";
    }
    ~StoppedWriter() { Kill(); }
    StoppedWriter(const StoppedWriter&) = delete;
    StoppedWriter& operator=(const StoppedWriter&) = delete;

    bool Stopped() const { return stopped_; }
    // Kills it and waits for its end.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

}  // namespace telvo::arc::test
