/*
 * Gives each test a private temporary root with home, data, config, runtime and temp folders,
 * points the matching environment variables at them, and restores the variables in TearDown. Peer
 * starts the helper program with its stdout on a pipe and returns that output one line at a time.
 * Fifo opens a named pipe that a detached program writes a report into; the report ends at an
 * empty line. Both readers poll in a loop, and MsLeft makes every poll share one overall deadline
 * instead of starting the wait again.
 */
#include "test_env.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace telvo::platform::testing {

namespace {
using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, clamped at 0 so that a late poll only checks and returns
// at once; a negative timeout would make poll wait forever.
int MsLeft(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}
}  // namespace

void PlatformTest::SetUp() {
    std::string templ = "/tmp/telvo-platform-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure the ASSERT returns from SetUp before
    // anything is created.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ + "/";
    // The runtime folder is then limited to its owner (0700), the mode expected of an XDG runtime
    // directory.
    for (const char* dir : {"home", "data", "config", "run", "tmp"})
        std::filesystem::create_directories(root_ + dir);
    ::chmod((root_ + "run").c_str(), 0700);
    const std::pair<const char*, std::string> vars[] = {
        {"HOME", root_ + "home"},          {"XDG_DATA_HOME", root_ + "data"},
        {"XDG_CONFIG_HOME", root_ + "config"}, {"XDG_RUNTIME_DIR", root_ + "run"},
        {"TMPDIR", root_ + "tmp"},
    };
    for (const auto& [name, value] : vars) {
        // An unset variable is saved as nullopt, so TearDown can unset it rather than set it to an
        // empty value.
        const char* old = std::getenv(name);
        savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

void PlatformTest::TearDown() {
    for (const auto& [name, value] : savedEnv_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string PeerProgram() {
    return TELVO_PLATFORM_PEER;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Peer::Peer(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end; dup2 clears close-on-exec on the new
    // descriptor only, so the child keeps no other copy of either end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string program = PeerProgram();
    std::vector<char*> argv{program.data()};
    // A copy, so that data() yields the mutable char* that argv needs.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
}

Peer::~Peer() {
    if (pid_ > 0) {
        Kill();
        // Reaping after the kill leaves no zombie behind.
        Wait();
    }
    if (out_ >= 0) ::close(out_);
}

std::optional<std::string> Peer::ReadLine(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // Buffered lines are handed out before any poll; a partial line waits in buffer_ for its
        // newline.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[256];
        ssize_t n = ::read(out_, buf, sizeof buf);
        // End of file: a trailing partial line without a newline is never returned.
        if (n <= 0) return std::nullopt;
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

int Peer::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared so that a later Wait returns -1 and the destructor signals no pid.
    pid_ = -1;
    // exit(3) gives 3; a child killed by SIGKILL gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Peer::Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

Fifo::Fifo(const std::string& path) : path_(path) {
    ::mkfifo(path.c_str(), 0600);
    // Read-write, so poll never reports a hang-up before a writer came.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

Fifo::~Fifo() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> Fifo::ReadReport(std::chrono::milliseconds wait) {
    // The writer ends its report with an empty line.
    const auto deadline = Clock::now() + wait;
    std::string data;
    for (;;) {
        // Checked before each poll, so a report read in one piece, such as "ok\n\n", returns at
        // once.
        if (data.size() >= 2 && data.compare(data.size() - 2, 2, "\n\n") == 0) return data;
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[512];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        // Since the FIFO is non-blocking and opened for writing too, a failed read (such as
        // EAGAIN) just leads to another poll until the deadline.
        if (n > 0) data.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace telvo::platform::testing
