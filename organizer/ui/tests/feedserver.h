#pragma once
// The loopback HTTP server of tests/data/feedserver.py, serving tests/data
// (".htm" files as pages); it ends when this object does. Requests below
// "/held/" wait until Release().

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace telvo::ui::test {

class Server {
public:
    Server() {
        int toChild[2], fromChild[2];
        // Programs a test starts later must not hold the server's pipes open.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string script = std::string(TELVO_TEST_DATA_DIR) + "/feedserver.py";
        std::string folder = TELVO_TEST_DATA_DIR;
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), folder.data(), nullptr};
        if (posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        stdin_ = toChild[1];
        stdout_ = fromChild[0];
        std::string line;
        if (pid_ > 0 && ReadLine(line, std::chrono::seconds(60))) port_ = std::atoi(line.c_str());
    }
    ~Server() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        if (stdout_ >= 0) close(stdout_);
    }
    std::string Url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Port() const { return port_; }

    // Waits until `count` requests below "/held/" came; false when they did
    // not within the limit. Their paths in `held`.
    bool WaitHeld(size_t count, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string line;
        while (held.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadLine(line, left)) return false;
            if (line.rfind("held ", 0) == 0) held.push_back(line.substr(5));
        }
        return true;
    }
    // The held requests, and every later one, are answered.
    void Release() {
        if (stdin_ < 0) return;
        [[maybe_unused]] const ssize_t n = write(stdin_, "release\n", 8);
    }
    std::vector<std::string> held;

private:
    bool ReadLine(std::string& line, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const size_t eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{stdout_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[256];
            const ssize_t n = read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    int port_ = 0;
    std::string buffer_;
};

}  // namespace telvo::ui::test
