// telvozip as a whole process: the end of the session ends it as File > Exit
// does, with exit code 0, its settings saved and View/Run's copy removed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/process_watch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::testing::WaitExitStatus;
using telvo::testing::WaitSignalCaught;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TelvoZipProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/telvozip-proc-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root = tmpl;
        for (const char* d : {"data", "config", "tmp", "run", "src"}) fs::create_directories(root / d);
        fs::permissions(root / "run", fs::perms::owner_all);
        std::ofstream(root / "src" / "notes.txt") << "notes\n";
        ASSERT_EQ(std::system(("cd '" + (root / "src").string() + "' && zip -q ../a.zip notes.txt").c_str()), 0);
        archive = (root / "a.zip").string();
    }
    void TearDown() override {
        if (pid > 0 && WaitExitStatus(pid, 0ms) == -1) {
            ::kill(pid, SIGKILL);
            WaitExitStatus(pid, 60s);
        }
        if (out >= 0) ::close(out);
        fs::remove_all(root);
    }

    // The program offscreen in the private folders, its output in out.
    void Start(const std::string& program, std::vector<std::string> args) {
        std::vector<std::string> env{"XDG_DATA_HOME=" + (root / "data").string(),
                                     "XDG_CONFIG_HOME=" + (root / "config").string(),
                                     "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                     "TMPDIR=" + (root / "tmp").string(), "HOME=" + root.string(),
                                     "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
    }
    // The program's next line of output; empty when none came in time.
    std::string ReadLine(std::chrono::milliseconds limit) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + limit;
        char c = 0;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }
    fs::path TempFolder() const { return root / "tmp" / ("telvo-" + std::to_string(::geteuid())); }

    fs::path root;
    std::string archive;
    pid_t pid = -1;
    int out = -1;
};

TEST_F(TelvoZipProcess, EachEndSignalEndsItAsFileExit) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        fs::remove_all(root / "config");
        Start(TELVOZIP_PROGRAM, {archive});
        ASSERT_TRUE(WaitSignalCaught(pid, sig, 60s)) << sig;
        ::kill(pid, sig);
        EXPECT_EQ(WaitExitStatus(pid, 60s), 0) << sig;
        pid = -1;
        ::close(out);
        out = -1;
        // The window's close saved its place.
        EXPECT_TRUE(fs::exists(root / "config" / "Telvo" / "TelvoZip.conf")) << sig;
    }
}

TEST_F(TelvoZipProcess, EndOfSessionRemovesTheViewRunCopy) {
    Start(TELVOZIP_DRIVER, {archive, "notes.txt"});
    const std::string copy = ReadLine(120s);
    ASSERT_TRUE(fs::exists(copy)) << "no View/Run copy: " << copy;
    EXPECT_EQ(copy.rfind(TempFolder().string(), 0), 0u) << copy;
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExitStatus(pid, 60s), 0);
    pid = -1;
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::is_empty(TempFolder()));
    // File > Exit's other work: the archive is in the saved history.
    EXPECT_NE(Read(root / "data" / "Telvo" / "registry.ini").find(archive), std::string::npos);
}

// The end of the session while "File already exists" is open ends the
// program without a box to click: the old file stays, the history is saved.
TEST_F(TelvoZipProcess, EndOfSessionWithTheOverwriteQuestionOpenEndsIt) {
    fs::create_directories(root / "out");
    std::ofstream(root / "out" / "notes.txt") << "old";
    Start(TELVOZIP_DRIVER, {archive, "notes.txt", (root / "out").string()});
    ASSERT_EQ(ReadLine(120s), "asked");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExitStatus(pid, 60s), 0);
    pid = -1;
    EXPECT_EQ(Read(root / "out" / "notes.txt"), "old");
    EXPECT_NE(Read(root / "data" / "Telvo" / "registry.ini").find(archive), std::string::npos);
    EXPECT_TRUE(fs::exists(root / "config" / "Telvo" / "TelvoZip.conf"));
}

}  // namespace
