/*
 * Starts a private Xvfb server for tests and reads the display number it chooses, which -displayfd
 * writes as one line to a pipe, into name() as ":N". The destructor terminates the server and
 * reaps it.
 */
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace telvo::notifier::test {

// A private Xvfb; it picks a free display number and tells us through a pipe.
class Xvfb {
public:
    explicit Xvfb(const char* screen = "640x480x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     screen, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string num;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
        ::close(fds[0]);
        if (!num.empty()) name_ = ":" + num;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace telvo::notifier::test
