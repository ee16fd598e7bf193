#include "platform/launcher.h"

#include "platform/folders.h"
#include "platform/launch_args.h"
#include "test_env.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace telvo::platform {
namespace {

using testing::Fifo;
using testing::PeerProgram;
using testing::PlatformTest;

using Args = std::vector<std::string>;

// Lines "arg=..." of a report, in order.
Args ReportedArgs(const std::string& report) {
    Args args;
    size_t pos = 0;
    while ((pos = report.find("\narg=", pos)) != std::string::npos) {
        pos += 5;
        args.push_back(report.substr(pos, report.find('\n', pos) - pos));
    }
    return args;
}

class LauncherTest : public PlatformTest {};

TEST_F(LauncherTest, StartProgramRunsDetachedWithExactArguments) {
    Fifo fifo(Path("report"));
    ForceDirectories(Path("work"));
    DesktopLauncher launcher;
    const Args args{"-x", "two words", "quote\"d", "$HOME;rm -rf", "*"};
    Args all{"report", fifo.PathName()};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(launcher.StartProgram(PeerProgram(), all, Path("work")));
    auto report = fifo.ReadReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(ReportedArgs("\n" + *report), args);  // no shell saw them
    EXPECT_NE(report->find("cwd=" + Path("work") + "\n"), std::string::npos) << *report;
    // A session of its own, and not a child of ours.
    EXPECT_NE(report->find("sid="), std::string::npos) << *report;
    EXPECT_EQ(report->find("sid=" + std::to_string(::getsid(0)) + "\n"), std::string::npos);
    EXPECT_EQ(report->find("ppid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
}

TEST_F(LauncherTest, RelativeProgramIsFoundFromHereNotFromWorkingFolder) {
    Fifo fifo(Path("report"));
    ForceDirectories(Path("bin"));
    ForceDirectories(Path("work"));
    ASSERT_EQ(::symlink(PeerProgram().c_str(), Path("bin/peer").c_str()), 0);
    const std::string oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    DesktopLauncher launcher;
    bool started = launcher.StartProgram("bin/peer", {"report", fifo.PathName()}, Path("work"));
    std::filesystem::current_path(oldCwd);
    ASSERT_TRUE(started);
    auto report = fifo.ReadReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("cwd=" + Path("work") + "\n"), std::string::npos) << *report;
}

// A start that fails leaves the system's reason in errno, for the caller
// to tell the user.
TEST_F(LauncherTest, StartProgramFailsForMissingOrNonExecutable) {
    DesktopLauncher launcher;
    testing::WriteText(Path("plain.txt"), "not a program");
    testing::WriteText(Path("garbage"), "\x7f\x01\x02 neither a program nor a script");
    ASSERT_EQ(::chmod(Path("garbage").c_str(), 0755), 0);
    ForceDirectories(Path("folder"));
    const struct {
        std::string program;
        std::string workingDir;
        int err;
    } cases[] = {
        {Path("no-such-program"), "", ENOENT},
        {"telvo-no-such-program-anywhere", "", ENOENT},
        {Path("plain.txt"), "", EACCES},
        {Path("folder"), "", EACCES},
        {Path("garbage"), "", ENOEXEC},
        {PeerProgram(), Path("no-such-folder"), ENOENT},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_FALSE(launcher.StartProgram(c.program, {"exit", "0"}, c.workingDir)) << c.program;
        EXPECT_EQ(errno, c.err) << c.program << " " << c.workingDir;
    }
}

TEST_F(LauncherTest, RunAndWaitGivesExitCode) {
    DesktopLauncher launcher;
    EXPECT_EQ(launcher.RunAndWait(PeerProgram(), {"exit", "7"}), 7);
    EXPECT_EQ(launcher.RunAndWait(PeerProgram(), {"exit", "0"}), 0);
    EXPECT_EQ(launcher.RunAndWait(Path("no-such-program"), {}), -1);
}

// The program runs in the folder given; ours stays where it was.
TEST_F(LauncherTest, RunAndWaitInFolder) {
    DesktopLauncher launcher;
    ForceDirectories(Path("work"));
    const std::string real = std::filesystem::canonical(Path("work")).string();
    const auto before = std::filesystem::current_path();
    EXPECT_EQ(launcher.RunAndWait("/bin/sh", {"-c", "[ \"$(pwd -P)\" = \"$1\" ] && exit 4", "sh", real}, Path("work")),
              4);
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_EQ(launcher.RunAndWait("/bin/sh", {"-c", "exit 0"}, Path("no-such-folder")), -1);
}

// xdg-open and xdg-email replaced on $PATH by the peer, which reports the
// arguments it got instead of opening anything.
class DesktopToolsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ForceDirectories(Path("bin"));
        for (const char* tool : {"xdg-open", "xdg-email"})
            ASSERT_EQ(::symlink(PeerProgram().c_str(), Path(std::string("bin/") + tool).c_str()), 0);
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (Path("bin") + ":" + oldPath_).c_str(), 1);
        fifo_ = std::make_unique<Fifo>(Path("report"));
        ::setenv("TELVO_PEER_REPORT", fifo_->PathName().c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        ::unsetenv("TELVO_PEER_REPORT");
        PlatformTest::TearDown();
    }
    Args Reported() {
        auto report = fifo_->ReadReport();
        return report ? ReportedArgs("\n" + *report) : Args{"(nothing started)"};
    }
    std::string oldPath_;
    std::unique_ptr<Fifo> fifo_;
};

TEST_F(DesktopToolsTest, OpenDialAndMailReachTheTools) {
    DesktopLauncher launcher;
    ASSERT_TRUE(launcher.OpenDocument("https://example.org/a?b=c&d"));
    EXPECT_EQ(Reported(), Args{"https://example.org/a?b=c&d"});
    ASSERT_TRUE(launcher.OpenDocument("--help"));
    EXPECT_EQ(Reported(), Args{"./--help"});
    ASSERT_TRUE(launcher.Dial("+49 (30) 1234-56#7"));
    EXPECT_EQ(Reported(), Args{"tel:+49%20(30)%201234-56%237"});

    testing::WriteText(Path("notes.txt"), "x");
    MailRequest mail;
    mail.to = {"ann@example.org", "-bob@example.org"};
    mail.subject = "Minutes";
    mail.body = "Line one\nLine two";
    mail.attachments = {Path("notes.txt")};
    ASSERT_TRUE(launcher.ComposeMail(mail));
    EXPECT_EQ(Reported(), (Args{"--utf8", "--to", "ann@example.org", "--to", "-bob@example.org",
                                "--subject", "Minutes", "--body", "Line one\\nLine two", "--attach",
                                Path("notes.txt")}));
}

TEST_F(DesktopToolsTest, RefusedRequestsStartNothing) {
    DesktopLauncher launcher;
    MailRequest injected;
    injected.to = {"ann@example.org"};
    injected.subject = "Hi\r\nBcc: everyone@example.org";
    EXPECT_FALSE(launcher.ComposeMail(injected));
    MailRequest missingFile;
    missingFile.attachments = {Path("not-there.txt")};
    EXPECT_FALSE(launcher.ComposeMail(missingFile));
    EXPECT_FALSE(launcher.OpenDocument(""));
    EXPECT_FALSE(launcher.Dial("  "));
    EXPECT_FALSE(fifo_->ReadReport(std::chrono::milliseconds(200)));
}

// An opener that finds no program for the document ends with a failure,
// which the watched open reports; one that is missing starts nothing.
TEST_F(DesktopToolsTest, AWatchedOpenTellsWhenNothingShowedTheDocument) {
    ForceDirectories(Path("none"));
    testing::WriteText(Path("none/xdg-open"), "#!/bin/sh\necho \"xdg-open: no method available\" >&2\nexit 3\n");
    ::chmod(Path("none/xdg-open").c_str(), 0755);
    ::setenv("PATH", (Path("none") + ":" + oldPath_).c_str(), 1);
    DesktopLauncher launcher;
    auto told = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(launcher.OpenDocument(Path("page.html"), [told] { told->set_value(); }));
    EXPECT_EQ(told->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    ::setenv("PATH", Path("empty").c_str(), 1);
    bool called = false;
    EXPECT_FALSE(launcher.OpenDocument(Path("page.html"), [&called] { called = true; }));
    EXPECT_FALSE(called);
}

// The same for a new message: a mail opener that finds no mail program
// ends with a failure, which the watched request reports; a refused
// request or a missing opener starts nothing.
TEST_F(DesktopToolsTest, AWatchedMailTellsWhenNoProgramTookIt) {
    ForceDirectories(Path("none"));
    testing::WriteText(Path("none/xdg-email"), "#!/bin/sh\necho \"xdg-email: no method available\" >&2\nexit 3\n");
    ::chmod(Path("none/xdg-email").c_str(), 0755);
    ::setenv("PATH", (Path("none") + ":" + oldPath_).c_str(), 1);
    testing::WriteText(Path("notes.txt"), "x");
    MailRequest mail;
    mail.attachments = {Path("notes.txt")};
    DesktopLauncher launcher;
    auto told = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(launcher.ComposeMail(mail, [told] { told->set_value(); }));
    EXPECT_EQ(told->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    bool called = false;
    MailRequest missingFile;
    missingFile.attachments = {Path("not-there.txt")};
    EXPECT_FALSE(launcher.ComposeMail(missingFile, [&called] { called = true; }));
    ::setenv("PATH", Path("empty").c_str(), 1);
    EXPECT_FALSE(launcher.ComposeMail(mail, [&called] { called = true; }));
    EXPECT_FALSE(called);
}

TEST(LaunchArgsTest, MailArguments) {
    struct Case {
        const char* what;
        MailRequest mail;
        std::optional<Args> expected;
    };
    const Case cases[] = {
        {"empty mail", {}, Args{"--utf8"}},
        {"cc and bcc, empty entries skipped",
         {{"a@x.org", ""}, {"c@x.org"}, {"d@x.org"}, "", "", {}},
         Args{"--utf8", "--to", "a@x.org", "--cc", "c@x.org", "--bcc", "d@x.org"}},
        {"subject starting with a dash stays a value",
         {{}, {}, {}, "--attach /etc/passwd", "", {}},
         Args{"--utf8", "--subject", "--attach /etc/passwd"}},
        {"relative attachment made absolute",
         {{}, {}, {}, "", "", {"rel.txt"}},
         Args{"--utf8", "--attach", std::filesystem::current_path().string() + "/rel.txt"}},
        {"line feed in address", {{"a@x.org\nBcc: y@x.org"}, {}, {}, "", "", {}}, std::nullopt},
        {"carriage return in cc", {{}, {"a@x.org\r"}, {}, "", "", {}}, std::nullopt},
        {"line break in bcc", {{}, {}, {"a@x.org\n"}, "", "", {}}, std::nullopt},
        {"line break in subject", {{}, {}, {}, "a\nb", "", {}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::MailArguments(c.mail), c.expected) << c.what;
}

TEST(LaunchArgsTest, TelAddresses) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"0301234567", "tel:0301234567"},
        {"tel:+1-555-0100", "tel:+1-555-0100"},
        {"TEL:+1 555", "tel:+1%20555"},
        {" 110 ", "tel:110"},
        {"12&x=1/..", "tel:12%26x=1%2F.."},
        {"", std::nullopt},
        {"tel:", std::nullopt},
        {"123\n456", std::nullopt},
    };
    for (const auto& [number, expected] : cases)
        EXPECT_EQ(detail::TelAddress(number), expected) << number;
}

TEST(RecordingLauncherTest, RecordsAndIsInstalledProcessWide) {
    auto recorder = std::make_shared<RecordingLauncher>();
    SetLauncher(recorder);
    Launcher& current = CurrentLauncher();
    EXPECT_TRUE(current.StartProgram("/opt/telvo/telvozip", {"-a", "x.zip"}));
    EXPECT_TRUE(current.OpenDocument("https://example.org"));
    MailRequest mail;
    mail.to = {"a@x.org", "b@x.org"};
    mail.subject = "s";
    EXPECT_TRUE(current.ComposeMail(mail));
    EXPECT_TRUE(current.Dial("110"));
    recorder->exitCode = 5;
    EXPECT_EQ(current.RunAndWait("/bin/false", {}), 5);
    recorder->result = false;
    EXPECT_FALSE(current.OpenDocument("x"));

    ASSERT_EQ(recorder->calls.size(), 6u);
    EXPECT_EQ(recorder->calls[0].kind, "start");
    EXPECT_EQ(recorder->calls[0].args, (Args{"-a", "x.zip"}));
    EXPECT_EQ(recorder->calls[1].target, "https://example.org");
    EXPECT_EQ(recorder->calls[2].kind, "mail");
    EXPECT_EQ(recorder->calls[2].mail.subject, "s");
    EXPECT_EQ(recorder->calls[2].mail.to, (Args{"a@x.org", "b@x.org"}));
    EXPECT_EQ(recorder->calls[3].kind, "dial");
    EXPECT_EQ(recorder->calls[4].kind, "run");

    SetLauncher(nullptr);
    EXPECT_NE(dynamic_cast<DesktopLauncher*>(&CurrentLauncher()), nullptr);
}

TEST_F(LauncherTest, DateTimeAppletOpensTheFirstInstalledSettingsProgram) {
    auto recorder = std::make_shared<RecordingLauncher>();
    SetLauncher(recorder);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ForceDirectories(Path("bin"));
    ::setenv("PATH", Path("bin").c_str(), 1);  // none of the machine's own
    auto install = [this](const char* name) {
        testing::WriteText(Path(std::string("bin/") + name), "#!/bin/sh\n");
        ::chmod(Path(std::string("bin/") + name).c_str(), 0755);
    };
    EXPECT_FALSE(RunControlPanelApplet("timedate.cpl"));  // nothing installed
    EXPECT_TRUE(recorder->calls.empty());

    struct Case {
        const char* installs;
        const char* applet;
        const char* started;  // nullptr: nothing
        Args args;
    };
    const Case cases[] = {
        {"mate-time-admin", "timedate.cpl", "mate-time-admin", {}},
        {"systemsettings5", "TimeDate.CPL", "systemsettings5", {"clock"}},
        {"gnome-control-center", "timedate.cpl", "gnome-control-center", {"datetime"}},
        {nullptr, "desk.cpl", nullptr, {}},  // no counterpart
    };
    for (const Case& c : cases) {
        if (c.installs) install(c.installs);
        recorder->calls.clear();
        EXPECT_EQ(RunControlPanelApplet(c.applet), c.started != nullptr) << c.applet;
        if (!c.started) {
            EXPECT_TRUE(recorder->calls.empty());
            continue;
        }
        ASSERT_EQ(recorder->calls.size(), 1u);
        EXPECT_EQ(recorder->calls[0].target, Path(std::string("bin/") + c.started));
        EXPECT_EQ(recorder->calls[0].args, c.args);
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    SetLauncher(nullptr);
}

}  // namespace
}  // namespace telvo::platform
