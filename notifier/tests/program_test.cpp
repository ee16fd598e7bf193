#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/channel.h"
#include "platform/folders.h"
#include "platform/posix_util.h"
#include "platform/tests/process_watch.h"
#include "test_support.h"

extern char** environ;

namespace telvo::notifier {
namespace program_test {

// Real telvopop processes in a private data and runtime folder.
class Program : public ::testing::Test {
protected:
    test::TempDir dir;
    std::vector<pid_t> started;

    void SetUp() override {
        ::chmod(dir.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path() + "data").c_str(), 1);
        setenv("HOME", dir.path().c_str(), 1);
    }
    void TearDown() override {
        for (pid_t p : started) {
            if (::kill(p, 0) == 0) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
        }
    }
    pid_t Start(std::vector<std::string> args) {
        args.insert(args.begin(), TELVOPOP_PROGRAM);
        return Spawn(args);
    }
    pid_t Spawn(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        started.push_back(pid);
        return pid;
    }
    // A command run as a user whom file modes bind: as root, without the
    // capabilities that read past them (setpriv execs it, same process).
    static std::vector<std::string> Bound(std::vector<std::string> command) {
        if (::geteuid() == 0)
            command.insert(command.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
        return command;
    }
    // Exit code, or -1 when the process is still running after the wait.
    int WaitExit(pid_t pid, int ms = 30000) {
        return telvo::testing::WaitExitStatus(pid, std::chrono::milliseconds(ms));
    }
    // The window's socket takes connections before the program has loaded
    // its settings; only its event loop, which runs once start-up is done,
    // answers. So the wait is for an answer, not for the socket.
    bool WaitWindow() {
        return telvo::testing::WaitUntil([&] { return Send(1037) == 1; }, std::chrono::seconds(60));
    }
    // One message, waiting for the answer as long as a busy machine may need:
    // a message sent twice could act twice.
    std::optional<int64_t> Send(uint32_t msg, int64_t wparam = 0) {
        return platform::SendWindowMessage("TfrmPopMain", msg, wparam, 0, 30000);
    }
    std::string Ini() { return dir.path() + "data/Telvo/TelvoPop.ini"; }
};

TEST_F(Program, SecondStartEndsAndFirstAnswersItsMessages) {
    pid_t first = Start({});
    ASSERT_TRUE(WaitWindow());
    EXPECT_TRUE(platform::DirectoryExists(dir.path() + "data/Telvo"));

    for (auto args : {std::vector<std::string>{}, {"-action:CHECK"}, {"/quit"}, {"-MULTIPLE"}}) {
        pid_t second = Start(args);
        EXPECT_EQ(WaitExit(second), 0);
        EXPECT_EQ(WaitExit(first, 100), -1) << "the first instance ended";
    }
    EXPECT_EQ(Send(1035, 0x100 | 17), 1);  // auto-check off
    EXPECT_EQ(Send(1037), 1);
    EXPECT_EQ(Send(1034), 1);
    EXPECT_EQ(Send(1036), 1);
    EXPECT_EQ(WaitExit(first), 0);
    EXPECT_TRUE(platform::FileExists(Ini())) << "options saved when it ends";
}

TEST_F(Program, QuitWithoutInstanceEndsAtOnceButMultipleStarts) {
    pid_t p = Start({"-QUIT"});
    EXPECT_EQ(WaitExit(p), 0);
    EXPECT_FALSE(platform::FileExists(Ini()));
    EXPECT_FALSE(platform::WindowExists("TfrmPopMain"));

    pid_t first = Start({"/multiple", "-quit"});
    ASSERT_TRUE(WaitWindow());
    EXPECT_EQ(Send(1036), 1);
    EXPECT_EQ(WaitExit(first), 0);
}

TEST_F(Program, HandEditedSettingsAreKeptAcrossRuns) {
    platform::ForceDirectories(dir.path() + "data/Telvo");
    ::chmod((dir.path() + "data/Telvo").c_str(), 0755);
    dir.write("data/Telvo/TelvoPop.ini",
              "[Options]\r\nInterval=0\r\nNumAccounts=1\r\nSafeDelete=0\r\n"
              "[Account1]\r\nName=Mine\r\nServer=127.0.0.1:1\r\nPassword=<>\r\n");
    ::chmod(Ini().c_str(), 0644);
    pid_t first = Start({});
    ASSERT_TRUE(WaitWindow());
    EXPECT_EQ(Send(1036), 1);
    EXPECT_EQ(WaitExit(first), 0);
    std::string ini = dir.read("data/Telvo/TelvoPop.ini");
    EXPECT_NE(ini.find("Interval=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SafeDelete=0\r\n"), std::string::npos);
    EXPECT_NE(ini.find("Name=Mine\r\n"), std::string::npos);
    EXPECT_NE(ini.find("NumAccounts=1\r\n"), std::string::npos);
    // The password's file, left open to others by an older build, and its
    // folder are the user's alone after a run.
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.path() + "data/Telvo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Program, EndOfSessionSavesLikeQuit) {
    platform::ForceDirectories(dir.path() + "data/Telvo");
    dir.write("data/Telvo/TelvoPop.ini", "[Options]\r\nInterval=0\r\nRememberViewed=1\r\n");
    pid_t first = Start({});
    ASSERT_TRUE(WaitWindow());
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first), 0);
    EXPECT_NE(dir.read("data/Telvo/TelvoPop.ini").find("RememberViewed=1\r\n"), std::string::npos);
    EXPECT_NE(dir.read("data/Telvo/TelvoPop.ini").find("CheckStartup=0\r\n"), std::string::npos);
}

// A pipe where the settings belong: the start goes on without them, a
// second start finds the first, and the end of the session ends it; the
// pipe stays a pipe.
TEST_F(Program, APipeAtTheSettingsHoldsNeitherTheStartNorTheEnd) {
    platform::ForceDirectories(dir.path() + "data/Telvo");
    ASSERT_EQ(::mkfifo(Ini().c_str(), 0600), 0);
    pid_t first = Start({});
    ASSERT_TRUE(WaitWindow());
    pid_t second = Start({});
    EXPECT_EQ(WaitExit(second), 0);
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first), 0);
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The settings there but unreadable (mode 000, as a user's chmod or one
// run under sudo leaves them): the program starts without its three
// accounts, and its end, by the session's end or by the quit message, leaves
// the file as it was.
TEST_F(Program, SettingsThatCannotBeReadKeepTheirAccountsThroughTheEnd) {
    const std::string text =
        "[Options]\r\nInterval=0\r\nNumAccounts=3\r\n"
        "[Account1]\r\nName=Home\r\nServer=127.0.0.1:1\r\nPassword=<>\r\n"
        "[Account2]\r\nName=Work\r\nServer=127.0.0.1:2\r\nPassword=<>\r\n"
        "[Account3]\r\nName=Club\r\nServer=127.0.0.1:3\r\nPassword=<>\r\n";
    platform::ForceDirectories(dir.path() + "data/Telvo");
    dir.write("data/Telvo/TelvoPop.ini", text);
    ASSERT_EQ(::chmod(Ini().c_str(), 0), 0);
    if (WaitExit(Spawn(Bound({"true"}))) != 0) GTEST_SKIP() << "setpriv cannot give up capabilities here";
    if (WaitExit(Spawn(Bound({"cat", Ini()}))) == 0) GTEST_SKIP() << "a file without read rights is read all the same here";

    for (bool sessionEnds : {true, false}) {
        SCOPED_TRACE(sessionEnds ? "SIGTERM" : "quit message");
        const pid_t pop = Spawn(Bound({TELVOPOP_PROGRAM}));
        ASSERT_TRUE(WaitWindow());
        if (sessionEnds)
            ::kill(pop, SIGTERM);
        else
            EXPECT_EQ(Send(1036), 1);
        EXPECT_EQ(WaitExit(pop), 0);
        struct stat st {};
        ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0u);
        EXPECT_EQ(dir.read("data/Telvo/TelvoPop.ini"), text);
    }
}

// The settings kept in a dotfiles folder behind a link: the end writes
// them through the link, also when their file is not there yet. Once the
// folder is moved away the start says so, and the end, by the session's
// end or by the quit message, holds nothing up and leaves the link.
TEST_F(Program, SettingsBehindALinkStayALinkThroughTheEnd) {
    const std::string dots = dir.path() + "dots/";
    platform::ForceDirectories(dir.path() + "data/Telvo");
    struct Case {
        const char* what;
        bool folderThere, sessionEnds;
    };
    for (const Case& c : {Case{"its folder there", true, true}, Case{"its folder gone, the session ends", false, true},
                          Case{"its folder gone, quit", false, false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dots);
        if (c.folderThere) platform::ForceDirectories(dots);
        std::filesystem::remove(Ini());
        std::filesystem::create_symlink("../../dots/TelvoPop.ini", Ini());
        const pid_t pop = Start({});
        ASSERT_TRUE(WaitWindow());
        if (c.sessionEnds)
            ::kill(pop, SIGTERM);
        else
            EXPECT_EQ(Send(1036), 1);
        EXPECT_EQ(WaitExit(pop), 0);
        ASSERT_TRUE(std::filesystem::is_symlink(Ini()));
        EXPECT_EQ(std::filesystem::read_symlink(Ini()), "../../dots/TelvoPop.ini");
        if (c.folderThere) {
            EXPECT_NE(dir.read("dots/TelvoPop.ini").find("CheckStartup=0\r\n"), std::string::npos);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dots));
        }
    }
}

// A Telvo folder TelvoPop may not write (a read-only medium; here a folder
// without write rights to a user whom modes bind): the start says so, and
// the end, whose saves fail, neither waits on a box nor changes a file.
TEST_F(Program, AFolderItCannotWriteHoldsNothingAtTheEnd) {
    const std::string text = "[Options]\r\nInterval=0\r\nNumAccounts=1\r\nRememberViewed=1\r\n"
                             "[Account1]\r\nName=Home\r\nServer=127.0.0.1:1\r\nPassword=<>\r\n";
    platform::ForceDirectories(dir.path() + "data/Telvo");
    dir.write("data/Telvo/TelvoPop.ini", text);
    dir.write("data/Telvo/Account_1.ids", "1.5<a@x>\r\n");
    ASSERT_EQ(::chmod((dir.path() + "data/Telvo").c_str(), 0500), 0);
    if (WaitExit(Spawn(Bound({"true"}))) != 0) GTEST_SKIP() << "setpriv cannot give up capabilities here";
    if (WaitExit(Spawn(Bound({"touch", dir.path() + "data/Telvo/probe"}))) == 0)
        GTEST_SKIP() << "a folder without write rights is written all the same here";
    for (bool sessionEnds : {true, false}) {
        SCOPED_TRACE(sessionEnds ? "SIGTERM" : "quit message");
        const pid_t pop = Spawn(Bound({TELVOPOP_PROGRAM}));
        ASSERT_TRUE(WaitWindow());
        if (sessionEnds)
            ::kill(pop, SIGTERM);
        else
            EXPECT_EQ(Send(1036), 1);
        EXPECT_EQ(WaitExit(pop), 0);
        EXPECT_EQ(dir.read("data/Telvo/TelvoPop.ini"), text);
        EXPECT_EQ(dir.read("data/Telvo/Account_1.ids"), "1.5<a@x>\r\n");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() + "data/Telvo"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Account_1.ids", "TelvoPop.ini"}));
    }
    ::chmod((dir.path() + "data/Telvo").c_str(), 0700);
}

// A restart: the end of the session reaches the running instance while a new
// start's request waits on its socket. The ending instance answers nothing,
// and the new start waits for it to let go and takes over.
TEST_F(Program, AStartWaitsForAnEndingInstanceAndTakesOver) {
    using namespace std::chrono_literals;
    const pid_t old = Start({});
    ASSERT_TRUE(WaitWindow());
    ASSERT_EQ(::kill(old, SIGSTOP), 0);  // holds the lock, answers nothing
    const pid_t next = Start({});
    const std::string socket = platform::detail::RuntimePath(dir.path(), "PREVINST:telvopop", ".sock");
    ASSERT_TRUE(telvo::testing::WaitUntil([&] { return telvo::testing::PendingConnections(socket) > 0; }, 20s));
    ::kill(old, SIGTERM);
    ::kill(old, SIGCONT);
    EXPECT_EQ(WaitExit(old), 0);
    // The new start runs on with the window of its own.
    ASSERT_TRUE(telvo::testing::WaitUntil([&] { return Send(1037) == 1; }, 30s));
    EXPECT_EQ(WaitExit(next, 0), -1) << "no instance left";
    const pid_t third = Start({});
    EXPECT_EQ(WaitExit(third), 0);
    EXPECT_EQ(WaitExit(next, 0), -1);
    EXPECT_EQ(Send(1036), 1);
    EXPECT_EQ(WaitExit(next), 0);
}

TEST_F(Program, ActionSwitchChecksAtTheEndOfStartUp) {
    std::string program = dir.path() + "program/";
    platform::ForceDirectories(program);
    std::filesystem::create_directory_symlink(TELVO_NOTIFIER_PLUGINS, program + "plugins");
    setenv("TELVO_PROGRAM_DIR", program.c_str(), 1);
    std::string log = dir.path() + "notify.log";
    setenv("TELVOPOP_NOTIFY_LOG", log.c_str(), 1);
    platform::ForceDirectories(dir.path() + "data/Telvo");
    dir.write("data/Telvo/TelvoPop.ini",
              "[Options]\r\nInterval=0\r\nNumAccounts=1\r\n"
              "[Plug-ins]\r\nCount=2\r\n"
              "PluginName1=P\r\nPluginDLLName1=telvopop_test_protocol.so\r\nPluginType1=1\r\nPluginEnabled1=1\r\n"
              "PluginName2=N\r\nPluginDLLName2=telvopop_test_notify.so\r\nPluginType2=0\r\nPluginEnabled2=1\r\n"
              "[Account1]\r\nName=Plug\r\nServer=srv\r\nProtocol=TESTPROT\r\n");
    pid_t first = Start({"-Action:check"});
    ASSERT_TRUE(WaitWindow());
    std::string text;
    telvo::testing::WaitUntil([&] { return (text = dir.read("notify.log")).find("notify ") != std::string::npos; },
                              std::chrono::seconds(30));
    EXPECT_NE(text.find("account 1 Plug"), std::string::npos) << text;
    EXPECT_NE(text.find("notify 0 0 0 0;"), std::string::npos) << text;
    EXPECT_EQ(Send(1036), 1);
    EXPECT_EQ(WaitExit(first), 0);
    unsetenv("TELVOPOP_NOTIFY_LOG");
}

}  // namespace program_test
}  // namespace telvo::notifier
