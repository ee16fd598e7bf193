// The programs that share the skin loader, each started as a whole process
// under Xvfb with a pipe where the user's telvo.ini belongs: each shows its
// window with the notice of the passed-over setting beside it, never waits
// on the pipe, and ends with the session.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/process_watch.h"
#include "platform/tests/spawn.h"
#include "platform/tests/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::testing::OutputOf;
using telvo::testing::Spawn;
using telvo::testing::WaitExitStatus;
using telvo::testing::WaitUntil;

class SkinStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool missing";
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
        char tmpl[] = "/tmp/skin-start-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root = tmpl;
        for (const char* d : {"data/Telvo", "config", "run", "tmp"}) fs::create_directories(root / d);
        fs::permissions(root / "run", fs::perms::owner_all);
        env = {"DISPLAY=" + server.display(),         "QT_QPA_PLATFORM=xcb",
               "XDG_DATA_HOME=" + (root / "data").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
               "XDG_RUNTIME_DIR=" + (root / "run").string(), "TMPDIR=" + (root / "tmp").string(),
               "HOME=" + root.string(),                     "PATH=/usr/bin:/bin"};
        // A sanitizer build's settings, its leak suppressions among them,
        // hold for the programs as for the test.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    void TearDown() override {
        if (pid > 0 && WaitExitStatus(pid, 0ms) == -1) {
            ::kill(pid, SIGKILL);
            WaitExitStatus(pid, 60s);
        }
        if (!root.empty()) fs::remove_all(root);
    }

    void Start(const std::string& program) {
        pid = Spawn({program}, env);
        ASSERT_GT(pid, 0);
    }
    // The titles of the process's windows on show.
    std::vector<std::string> Shown() {
        std::vector<std::string> names;
        const std::string ids =
            OutputOf({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, env);
        for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string name = OutputOf({"/usr/bin/xdotool", "getwindowname", ids.substr(at, end - at)}, env);
            if (!name.empty() && name.back() == '\n') name.pop_back();
            names.push_back(name);
        }
        return names;
    }

    telvo::testing::Xvfb server;
    fs::path root;
    std::vector<std::string> env;
    pid_t pid = -1;
};

TEST_F(SkinStart, APipeAtTelvoIniHoldsNoProgram) {
    const fs::path ini = root / "data" / "Telvo" / "telvo.ini";
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    struct Case {
        const char* program;
        const char* window;  // the main window's title
        const char* notice;  // the notice's: the program's name
    } cases[] = {
        {"telvozip", "TelvoZip", "TelvoZip"},
        {"telvoeditor", "Telvo Editor - Document1.rtf", "Telvo Editor"},
        {"telvosnip", "Telvo Snipper", "TelvoSnip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Start(std::string(TELVO_TEST_PROGRAM_DIR) + "/" + c.program);
        std::vector<std::string> shown;
        const bool both = WaitUntil(
            [&] {
                shown = Shown();
                const auto windows = std::count(shown.begin(), shown.end(), c.window);
                const auto notices = std::count(shown.begin(), shown.end(), c.notice);
                return windows >= 1 && notices >= (std::string(c.window) == c.notice ? 2 : 1);
            },
            60s);
        std::string seen;
        for (const std::string& s : shown) seen += "[" + s + "]";
        EXPECT_TRUE(both) << "windows on show: " << seen;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitExitStatus(pid, 60s), 0);
        pid = -1;
        struct stat st {};
        ASSERT_EQ(::stat(ini.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

}  // namespace
