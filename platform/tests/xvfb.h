#pragma once
// A private X server (Xvfb) for tests that need a real display. It picks a
// free display number itself and tells it through a pipe; the display is
// only handed out once the server takes connections on its socket.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

extern char** environ;

namespace telvo::testing {

class Xvfb {
public:
    // Starts a server with screen 0 as `screen` (WxHxDepth); display() is
    // empty when none could be started.
    explicit Xvfb(const char* screen = "1280x800x24") {
        if (!std::filesystem::exists(kProgram)) return;
        // Servers started at once elsewhere on the machine may leave the
        // number we were given unusable: a server that does not answer is
        // replaced by a fresh one.
        for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
            const std::string number = Start(screen);
            if (number.empty()) return;
            if (Answers(number)) display_ = ":" + number;
            else Stop();
        }
    }
    ~Xvfb() { Stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty without a server.
    const std::string& display() const { return display_; }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        display_.clear();
    }

    // Whether display `number` takes a client: the connection set-up of
    // the X protocol is answered with success, on the abstract socket
    // clients try first or the one in the file system.
    static bool Answers(const std::string& number) {
        const std::string path = "/tmp/.X11-unix/X" + number;
        for (const bool abstract : {true, false}) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::size_t offset = abstract ? 1 : 0;
            std::snprintf(addr.sun_path + offset, sizeof addr.sun_path - offset, "%s", path.c_str());
            const socklen_t length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
            bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
            if (ok) {
                // Little-endian, protocol 11.0, no authorization.
                const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                unsigned char status = 0;
                pollfd p{fd, POLLIN, 0};
                ok = ::write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup) &&
                     ::poll(&p, 1, 60000) > 0 && ::read(fd, &status, 1) == 1 && status == 1;
            }
            ::close(fd);
            if (ok) return true;
        }
        return false;
    }

private:
    static constexpr const char* kProgram = "/usr/bin/Xvfb";

    // The number of a started server; empty when none started.
    std::string Start(const char* screen) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return {};
        // -noreset: the probe's client leaving must not reset the server
        // under the client that comes next.
        // Only the server gets the write end: a copy at a number of its own
        // (dup2 onto itself would keep close-on-exec).
        const int childFd = fds[1] == 3 ? 4 : 3;
        const std::string fd = std::to_string(childFd);
        std::string a0 = kProgram, a1 = "-displayfd", a2 = fd, a3 = "-screen", a4 = "0", a5 = screen,
                    a6 = "-nolisten", a7 = "tcp", a8 = "-noreset";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(),
                        a8.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Neither output held by the server: a test that dies leaves no pipe
        // of its runner open.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
        const int spawned = ::posix_spawn(&pid_, kProgram, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return {};
        }
        // A server that dies closes the pipe; one that hangs is given up on.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 60000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) Stop();
        return number;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace telvo::testing
