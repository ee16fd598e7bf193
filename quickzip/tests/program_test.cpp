// telvoquickzip as a whole process: the end of the session closes its
// dialog as Cancel does, and the program ends with exit code 0.

#include <gtest/gtest.h>

#include <fcntl.h>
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

class QuickZipProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quickzip-proc-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root = tmpl;
        for (const char* d : {"data", "config", "tmp", "run", "src", "out"}) fs::create_directories(root / d);
        fs::permissions(root / "run", fs::perms::owner_all);
        std::ofstream(root / "src" / "notes.txt") << "notes\n";
        ASSERT_EQ(std::system(("cd '" + (root / "src").string() + "' && zip -q ../a.zip notes.txt").c_str()), 0);
    }
    void TearDown() override {
        if (pid > 0 && WaitExitStatus(pid, 0ms) == -1) {
            ::kill(pid, SIGKILL);
            WaitExitStatus(pid, 60s);
        }
        fs::remove_all(root);
    }
    void Start(std::vector<std::string> args) {
        std::vector<std::string> env{"XDG_DATA_HOME=" + (root / "data").string(),
                                     "XDG_CONFIG_HOME=" + (root / "config").string(),
                                     "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                     "TMPDIR=" + (root / "tmp").string(), "HOME=" + root.string(),
                                     "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), TELVOQUICKZIP_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, TELVOQUICKZIP_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    fs::path root;
    pid_t pid = -1;
};

// The zip dialog (3) and the unzip dialog (5) wait for the user when the
// session ends.
TEST_F(QuickZipProcess, EndOfSessionCancelsTheDialog) {
    for (int command : {3, 5}) {
        const std::string item = command == 3 ? (root / "src" / "notes.txt").string() : (root / "a.zip").string();
        std::ofstream(root / "list.txt") << item << "\n";
        Start({(root / "list.txt").string(), std::to_string(command), (root / "out").string()});
        ASSERT_TRUE(WaitSignalCaught(pid, SIGTERM, 60s)) << command;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitExitStatus(pid, 60s), 0) << command;
        pid = -1;
        // Cancelled: nothing was written.
        EXPECT_TRUE(fs::is_empty(root / "out")) << command;
        EXPECT_FALSE(fs::exists(root / "src" / "notes.zip")) << command;
    }
}

}  // namespace
