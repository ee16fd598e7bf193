#pragma once
// Every platform test runs in a folder of its own: home, XDG folders and
// the temporary folder all point into it, so nothing touches the real user.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace telvo::platform::testing {

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Inside the test's folder, no trailing "/".
    std::string Path(const std::string& relative) const { return root_ + relative; }
    std::string root_;  // with a trailing "/"

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

std::string PeerProgram();
void WriteText(const std::string& path, const std::string& text);

// The helper program in a second process, its stdout read line by line.
class Peer {
public:
    explicit Peer(const std::vector<std::string>& args);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line, or nothing when the peer ended or fell silent.
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait = std::chrono::seconds(20));
    // Exit code once it ended (-1 for a signal).
    int Wait();
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// A FIFO that a detached program reports into; ReadAll returns what it
// wrote once it closed, bounded.
class Fifo {
public:
    explicit Fifo(const std::string& path);
    ~Fifo();
    std::optional<std::string> ReadReport(std::chrono::milliseconds wait = std::chrono::seconds(20));
    const std::string& PathName() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace telvo::platform::testing
