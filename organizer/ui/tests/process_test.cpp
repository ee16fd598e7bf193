// The real program as whole processes: one instance per user, a second
// start that touches nothing, the end through SIGTERM, and a run under Xvfb.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feedserver.h"
#include "platform/posix_util.h"
#include "platform/tests/process_watch.h"
#include "platform/tests/xvfb.h"

namespace process_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Processes : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/telvo-proc-XXXXXX";
        root = mkdtemp(tmpl);
        root += "/";
        fs::create_directories(root + "run");
        fs::create_directories(root + "tmp");
        fs::permissions(root + "run", fs::perms::owner_all);
        program = std::string(TELVO_TEST_PROGRAM_DIR) + "/telvo";
    }
    void TearDown() override {
        for (pid_t p : running) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    pid_t Start(const std::string& platform = "offscreen", const std::string& display = {}) {
        std::vector<std::string> env{"XDG_DATA_HOME=" + root + "data", "XDG_CONFIG_HOME=" + root + "config",
                                     "XDG_RUNTIME_DIR=" + root + "run", "QT_QPA_PLATFORM=" + platform,
                                     "TELVO_TIMING_LOG=" + root + "timing.log", "HOME=" + root,
                                     "TMPDIR=" + root + "tmp",
                                     "PATH=/usr/bin:/bin", "BROWSER=/bin/true", "XDG_CACHE_HOME=" + root + "cache",
                                     // The web engine, should it start, runs as in the web view's tests.
                                     "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"};
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = program;
        char* argv[] = {arg0.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = root + "stdout.txt";
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        running.push_back(pid);
        return pid;
    }
    // The exit code, or -1 when it did not end in time.
    int Wait(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid) {
                std::erase(running, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(20ms);
        }
    }
    bool Painted(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Read(root + "timing.log").find("first bar paint") != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::map<std::string, std::string> Tree() {
        std::map<std::string, std::string> files;
        for (const char* top : {"data", "config"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root + top, ec); it != fs::recursive_directory_iterator();
                 ++it)
                files[it->path().string()] = it->is_regular_file() ? Read(it->path().string()) : "<dir>";
        }
        return files;
    }

    std::string root, program;
    std::vector<pid_t> running;
};

TEST_F(Processes, EightSimultaneousStartsLeaveOneSurvivor) {
    for (int round = 0; round < 8; ++round) {
        std::vector<pid_t> pids;
        for (int i = 0; i < 8; ++i) pids.push_back(Start());
        // The seven later starts end (answered) while one keeps running.
        int ended = 0;
        std::vector<pid_t> left = pids;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (left.size() > 1 && std::chrono::steady_clock::now() < end) {
            for (size_t i = 0; i < left.size();) {
                const int code = Wait(left[i], 0ms);
                if (code == -1) {
                    ++i;
                    continue;
                }
                EXPECT_EQ(code, 0) << "round " << round;
                ++ended;
                left.erase(left.begin() + static_cast<long>(i));
            }
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(left.size(), 1u) << "round " << round;
        EXPECT_EQ(Wait(left[0], 0ms), -1) << "round " << round << ": no survivor";
        const pid_t survivor = left[0];
        ASSERT_EQ(ended, 7) << "round " << round;
        kill(survivor, SIGTERM);
        ASSERT_EQ(Wait(survivor, 60s), 0) << "round " << round;
    }
}

TEST_F(Processes, ASecondStartTouchesNothingAndTheFirstEndsCleanly) {
    const pid_t first = Start();
    ASSERT_TRUE(Painted(60s));
    std::this_thread::sleep_for(300ms);
    const auto before = Tree();
    ASSERT_FALSE(before.empty());
    const pid_t second = Start();
    EXPECT_EQ(Wait(second, 60s), 0);
    EXPECT_EQ(Tree(), before);
    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first, 60s), 0);
    EXPECT_TRUE(fs::exists(root + "data/Telvo/telvoLayout.ini"));
}

// The page layout kept in a dotfiles folder behind a link: the end of the
// session writes it through the link, also when its file is not there
// yet; once the folder is moved away the end leaves the link, and the
// program still ends at once.
TEST_F(Processes, ALayoutBehindALinkStaysALinkThroughTheEndOfTheSession) {
    const std::string link = root + "data/Telvo/telvoLayout.ini";
    for (const bool folderThere : {true, false}) {
        SCOPED_TRACE(folderThere ? "its folder there" : "its folder gone");
        fs::remove_all(root + "dots");
        if (folderThere) fs::create_directories(root + "dots");
        fs::create_directories(root + "data/Telvo");
        fs::remove(link);
        fs::create_symlink("../../dots/telvoLayout.ini", link);
        fs::remove(root + "timing.log");
        const pid_t telvo = Start();
        ASSERT_TRUE(Painted(60s));
        kill(telvo, SIGTERM);
        EXPECT_EQ(Wait(telvo, 60s), 0);
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "../../dots/telvoLayout.ini");
        EXPECT_EQ(Read(root + "dots/telvoLayout.ini").rfind("[Layout]\r\n", 0), folderThere ? 0u : std::string::npos);
        EXPECT_EQ(fs::exists(root + "dots"), folderThere);
    }
}

// A restart: the new start finds the lock held by an instance that no longer
// answers (it is ending), waits for it to let go, and takes over; a later
// start then finds exactly one instance.
TEST_F(Processes, AStartWaitsForAnEndingInstanceAndTakesOver) {
    const pid_t old = Start();
    ASSERT_TRUE(Painted(60s));
    ASSERT_EQ(kill(old, SIGSTOP), 0);  // holds the lock, answers nothing
    fs::remove(root + "timing.log");
    const pid_t next = Start();
    // The end comes while the new start's request waits on the old socket.
    const std::string socket = telvo::platform::detail::RuntimePath(root + "run/", "PREVINST:Telvo", ".sock");
    ASSERT_TRUE(telvo::testing::WaitUntil([&] { return telvo::testing::PendingConnections(socket) > 0; }, 60s));
    EXPECT_EQ(Wait(next, 0ms), -1) << "gave up instead of waiting";
    EXPECT_EQ(Read(root + "timing.log").find("first bar paint"), std::string::npos);
    kill(old, SIGTERM);
    kill(old, SIGCONT);
    EXPECT_EQ(Wait(old, 60s), 0);
    EXPECT_TRUE(Painted(60s)) << "the waiting start did not take over";
    EXPECT_EQ(Wait(next, 0ms), -1);
    const pid_t third = Start();
    EXPECT_EQ(Wait(third, 60s), 0);  // brought the one instance forward
    EXPECT_EQ(Wait(next, 0ms), -1);
    kill(next, SIGTERM);
    EXPECT_EQ(Wait(next, 60s), 0);
}

// The end of the session while feed gadgets fetch from a plain, a slow, a
// far too large and a redirecting feed and a page: telvo ends and keeps its
// layout, and answers that come after the end are not shown, so the web
// engine does not start on the way out.
TEST_F(Processes, TheEndOfTheSessionWhileFeedsFetchEndsIt) {
    telvo::ui::test::Server server;
    ASSERT_GT(server.Port(), 0) << "the loopback server did not start";
    const std::pair<const char*, const char*> gadgets[] = {
        {"RSS Feed", "/held/news.xml"}, {"RSS Feed", "/held/slow.xml"}, {"RSS Feed", "/held/big.xml"},
        {"RSS Feed", "/held/redirect"}, {"ICS Feed", "/held/page.htm"},
    };
    std::string layout = "[Layout]\r\nGroupCount=2\r\n\r\n[Group0]\r\nCaption=Home\r\nGroupCount=4\r\n\r\n"
                         "[Group1]\r\nCaption=Feeds\r\nGroupCount=5\r\n\r\n";
    for (size_t i = 0; i < std::size(gadgets); ++i)
        layout += "[Group1Sub" + std::to_string(i) + "]\r\nCaption=" + gadgets[i].first +
                  "\r\nHeight=150\r\nRSSTitle=\r\nBasePath=" + server.Url(gadgets[i].second) +
                  "\r\nRefreshHow=Download at startup and after each delay\r\nRefreshTime=30\r\n"
                  "bOpenLinksInTelvo=0\r\nFloating=0\r\nVisible=True\r\n\r\n";
    fs::create_directories(root + "data/Telvo");
    std::ofstream(root + "data/Telvo/telvoLayout.ini", std::ios::binary) << layout;

    const pid_t telvo = Start();
    // Every gadget started Feeds, whose answers wait on the server.
    ASSERT_TRUE(server.WaitHeld(std::size(gadgets), 120s)) << server.held.size() << " downloads started";
    // Stopped, telvo finds at its next turn the end of the session and the
    // answers Feeds wrote meanwhile, past the gadgets' half-second poll.
    ASSERT_EQ(kill(telvo, SIGSTOP), 0);
    server.Release();
    auto answers = [&] {
        int n = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root + "tmp", ec); it != fs::recursive_directory_iterator(); ++it)
            if (it->path().extension() == ".htm") ++n;
        return n;
    };
    ASSERT_TRUE(telvo::testing::WaitUntil([&] { return answers() >= 4; }, 120s)) << answers() << " answers";
    std::this_thread::sleep_for(600ms);  // stopped: lets the polls fall due
    kill(telvo, SIGTERM);
    kill(telvo, SIGCONT);
    EXPECT_EQ(Wait(telvo, 120s), 0);
    const std::string saved = Read(root + "data/Telvo/telvoLayout.ini");
    for (const auto& [kind, path] : gadgets)
        EXPECT_NE(saved.find("BasePath=" + server.Url(path) + "\r\n"), std::string::npos) << path;
    bool webEngine = false;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root + "cache", ec); it != fs::recursive_directory_iterator(); ++it)
        webEngine = webEngine || it->path().filename() == "webpages";
    EXPECT_FALSE(webEngine) << "the web engine started after the end";
}

// The end of the session while two floating feed gadgets fetch a slow feed,
// offscreen and on an X server: telvo ends, with both gadgets saved where
// they floated. The end is waited for, not timed; the time it took is told.
TEST_F(Processes, TheEndOfTheSessionWithFloatingFeedGadgetsEndsIt) {
    for (const std::string platform : {"offscreen", "xcb"}) {
        SCOPED_TRACE(platform);
        std::unique_ptr<telvo::testing::Xvfb> x;
        if (platform == "xcb") {
            if (!fs::exists("/usr/bin/Xvfb")) continue;
            x = std::make_unique<telvo::testing::Xvfb>();
            ASSERT_FALSE(x->display().empty()) << "Xvfb did not answer";
        }
        telvo::ui::test::Server server;
        ASSERT_GT(server.Port(), 0) << "the loopback server did not start";
        const std::string floats[] = {"FloatTop=40\r\nFloatLeft=60\r\nFloatHeight=220\r\nFloatWidth=300",
                                      "FloatTop=300\r\nFloatLeft=80\r\nFloatHeight=240\r\nFloatWidth=320"};
        std::string layout = "[Layout]\r\nGroupCount=2\r\n\r\n[Group0]\r\nCaption=Home\r\nGroupCount=4\r\n\r\n"
                             "[Group1]\r\nCaption=Feeds\r\nGroupCount=2\r\n\r\n";
        for (size_t i = 0; i < std::size(floats); ++i)
            layout += "[Group1Sub" + std::to_string(i) + "]\r\nCaption=RSS Feed\r\nHeight=150\r\nRSSTitle=\r\nBasePath=" +
                      server.Url("/held/slow.xml") +
                      "\r\nRefreshHow=Download at startup and after each delay\r\nRefreshTime=30\r\n"
                      "bOpenLinksInTelvo=0\r\nFloating=1\r\n" + floats[i] + "\r\nVisible=True\r\n\r\n";
        fs::remove_all(root + "data");
        fs::remove(root + "timing.log");
        fs::remove(root + "stdout.txt");
        fs::create_directories(root + "data/Telvo");
        std::ofstream(root + "data/Telvo/telvoLayout.ini", std::ios::binary) << layout;

        const pid_t telvo = x ? Start(platform, x->display()) : Start(platform);
        ASSERT_TRUE(server.WaitHeld(2, 120s)) << server.held.size() << " downloads started";
        server.Release();  // the feed now drips, a byte a second
        // Its loop runs once it has said where the bar waits; the floating
        // windows were shown before.
        ASSERT_TRUE(telvo::testing::WaitUntil(
            [&] { return Read(root + "stdout.txt").find("right edge of the screen") != std::string::npos; }, 120s))
            << Read(root + "stdout.txt");
        ASSERT_NE(Read(root + "timing.log").find("floating gadgets shown"), std::string::npos);
        const auto signalled = std::chrono::steady_clock::now();
        kill(telvo, SIGTERM);
        const int code = Wait(telvo, 30s);
        EXPECT_EQ(code, 0) << "still running 30 s after the end of the session";
        std::cout << "[ " << platform << " ] ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                         .count()
                  << " ms after SIGTERM\n";
        const std::string saved = Read(root + "data/Telvo/telvoLayout.ini");
        for (const std::string& at : floats)
            EXPECT_NE(saved.find("Floating=1\r\n" + at + "\r\n"), std::string::npos) << at << "\n" << saved;
        if (code == -1) {  // the next round needs the instance gone
            kill(telvo, SIGKILL);
            Wait(telvo, 60s);
        }
    }
}

// The session's end while a box of the start waits for an answer (a Telvo
// folder that cannot be used): the box closes unanswered, what the start
// still had to say goes to the console, and telvo ends as the refused start
// does, leaving the folder as it was.
TEST_F(Processes, TheEndOfTheSessionWithABoxOfTheStartOpenEndsIt) {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xvfb or xdotool missing";
    telvo::testing::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not answer";
    fs::create_directories(root + "data/Telvo");
    std::ofstream(root + "data/Telvo/Data") << "a file where the tables' folder belongs";
    const pid_t telvo = Start("xcb", server.display());
    const std::string find = "DISPLAY=" + server.display() +
                             " xdotool search --onlyvisible --name '^Telvo 2009$' >/dev/null 2>&1";
    ASSERT_TRUE(telvo::testing::WaitUntil([&] { return std::system(find.c_str()) == 0; }, 120s))
        << "no box showed";
    kill(telvo, SIGTERM);
    EXPECT_EQ(Wait(telvo, 60s), 1);
    EXPECT_EQ(Read(root + "data/Telvo/Data"), "a file where the tables' folder belongs");
}

// Xvfb without a window manager: the real platform, painted, ended.
TEST_F(Processes, PaintsUnderXvfbAndExitsZero) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "xvfb missing";
    telvo::testing::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not answer";
    const pid_t telvo = Start("xcb", server.display());
    EXPECT_TRUE(Painted(60s));
    // Whoever started it (make run) reads where the bar waits.
    EXPECT_TRUE(telvo::testing::WaitUntil(
        [&] { return Read(root + "stdout.txt").find("right edge of the screen (x 1279 of 1280)") != std::string::npos; },
        60s))
        << Read(root + "stdout.txt");
    kill(telvo, SIGTERM);
    EXPECT_EQ(Wait(telvo, 60s), 0);
}

}  // namespace process_test
