// TelvoQuickZip offscreen: which dialog for which number, zip runs checked
// by Info-ZIP and 7z, extraction against unzip, the overwrite matrix.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "archive/engine/arcbase.h"
#include "archive/engine/drives.h"
#include "archive/engine/messages.h"
#include "archive/formats/tests/stopped_writer.h"
#include "common/tests/own_mounts.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/tests/onscreen_check.h"
#include "platform/ui/tests/ui_test_app.h"
#include "platform/registry.h"
#include "quickzip/dialogs.h"
#include "shellmenu/contextmenu.h"

namespace telvo::quickzip {
namespace {

namespace fs = std::filesystem;
using platform::MessageAnswer;
using platform::MessageRequest;
using Strings = std::vector<std::string>;

// Made once, deleted when the tests end (before the leak check).
QApplication* EnsureApp() { return ui::test::ensureApp(); }

// Reads the whole file as raw bytes, so NUL and non-text bytes come back unchanged; a file that
// cannot be opened yields an empty string, which the checks compare like any other content.
std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Creates every missing parent folder first, so one call can place a file deep in a fresh tree
// such as "Docs/Photos/deep/y.jpg"; an existing file is truncated and rewritten.
void WriteAll(const std::string& file, const std::string& data) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << data;
}

// Result of one peer tool run: exit stays -1 when the pipe could not be made or the child did not
// end with a normal exit.
struct ToolRun {
    int exit = -1;
    std::string out;
};
// A peer program by argv, its stdout captured.
ToolRun Tool(const Strings& args, const std::string& cwd = {}) {
    int fds[2];
    // Without a pipe nothing is started, and the default ToolRun reports exit -1.
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // Exit code 126 separates a failed chdir from a failed exec (127), so a bad cwd cannot
        // pass for the tool's own result.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Returns only when the program could not be started; the child then leaves through
        // _exit(127) without running the parent's exit handlers.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop its own write end, or read() below never sees end of file and the loop
    // waits forever.
    close(fds[1]);
    ToolRun r;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which never equals an expected exit code such as 0.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Splits text into lines, drops empty ones and sorts the rest, so tool listings compare regardless
// of order: "b.txt\n\na.txt\n" becomes {"a.txt", "b.txt"}.
Strings Lines(const std::string& text) {
    Strings lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        if (!l.empty()) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each case gets its own temporary root, its own registry file, a recording launcher in place of a
// real mail program, and a message hook that records every box's text and answers it from a queue.
class QuickZipTest : public ::testing::Test {
protected:
    // Order matters: the QApplication must exist before any widget, and the launcher and hook are
    // installed before any run can mail or ask.
    void SetUp() override {
        EnsureApp();
        std::string tpl = fs::temp_directory_path().string() + "/quickzipXXXXXX";
        root = ::mkdtemp(tpl.data());
        // Registry file handed to RunQuickZip and ReadStart; it lives in root, so each case starts
        // with no stored settings.
        store = root + "/registry.ini";
        launcher = std::make_shared<platform::RecordingLauncher>();
        platform::SetLauncher(launcher);
        // Every box text is appended to asked in order; the answer comes from the front of
        // answers, which each answer uses up.
        platform::setMessageHook([this](const MessageRequest& r) {
            asked.push_back(r.text);
            // With the queue empty a Confirmation gets No and every other kind Ok, so by default
            // an existing archive is kept and notices are simply dismissed.
            if (answers.empty()) return r.kind == platform::MessageKind::Confirmation ? MessageAnswer::No
                                                                                      : MessageAnswer::Ok;
            MessageAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    // The hook and launcher are cleared before root goes, so nothing later reaches this fixture's
    // captured this or its recorder.
    void TearDown() override {
        platform::setMessageHook(nullptr);
        platform::SetLauncher(nullptr);
        fs::remove_all(root);
    }
    std::string P(const std::string& rel) const { return root + "/" + rel; }
    // The runs' notices and questions in boxes, as the dialogs answer them.
    static ZipCallbacks Boxed(ZipCallbacks cb = {}) {
        AnswerWithBoxes(cb);
        return cb;
    }
    // No default argument here, so unzip calls write Boxed(UnzipCallbacks{}) or pass callbacks
    // already set.
    static UnzipCallbacks Boxed(UnzipCallbacks cb) {
        AnswerWithBoxes(cb);
        return cb;
    }
    // A list file as the shell menu writes it.
    std::string List(const Strings& paths) {
        std::string data;
        for (const auto& p : paths) data += p + "\r\n";
        const std::string file = P("user/FilesToZipAbC123.txt");
        WriteAll(file, data);
        return file;
    }
    // Runs the whole program path with real widget dialogs; a command that works at once shows its
    // boxes only through the hook.
    int Start(const Strings& args) {
        WidgetDialogs dialogs;
        return RunQuickZip(args, dialogs, store);
    }

    std::string root, store;
    std::shared_ptr<platform::RecordingLauncher> launcher;
    // Text of every box shown so far, in order; cases clear it between steps to check only the
    // boxes of one step.
    std::vector<std::string> asked;
    // Answers handed out front first, one per box; an empty queue falls back to the defaults set
    // in SetUp.
    std::deque<MessageAnswer> answers;
};

// Records which dialog RunQuickZip picks and the command number it passes, instead of showing a
// window; -100 marks "none opened" because -1 is itself a valid command.
struct RecordingDialogs : DialogFactory {
    std::string opened;
    int command = -100;
    bool raise = false;
    int Zip(const StartInfo&, int c) override {
        opened = "zip";
        command = c;
        // Lets a case check that an exception leaving a dialog turns into a box and a non-zero
        // exit.
        if (raise) throw std::runtime_error("broken dialog");
        return 0;
    }
    int Unzip(const StartInfo&, int c) override {
        opened = "unzip";
        command = c;
        return 0;
    }
};

// The cases give the choice by number: 0, 2 and 3 open the zip dialog, and -1, 7, 8 and 12 the
// unzip dialog; leading zeros count ("07" is 7), while text, trailing characters, an empty string
// or no number open nothing and still exit 0.
TEST_F(QuickZipTest, CommandNumberChoosesTheDialog) {
    struct Case {
        Strings args;
        std::string opened;
        int command;
    } cases[] = {
        {{}, "", -100},
        {{"LIST"}, "", -100},
        {{"LIST", "3", "/x"}, "zip", 3},
        {{"LIST", "0"}, "zip", 0},
        {{"LIST", "8"}, "unzip", 8},
        {{"LIST", "7"}, "unzip", 7},
        {{"LIST", "12"}, "unzip", 12},
        {{"LIST", "-1"}, "unzip", -1},
        {{"LIST", "07"}, "unzip", 7},
        {{"LIST", "02"}, "zip", 2},
        {{"LIST", "x"}, "", -100},
        {{"LIST", "3x"}, "", -100},
        {{"LIST", ""}, "", -100},
    };
    // Copied, not referenced, so the LIST placeholder can be swapped for a freshly written list
    // file in each case.
    for (auto c : cases) {
        for (auto& a : c.args)
            if (a == "LIST") a = List({P("a.txt")});
        RecordingDialogs d;
        EXPECT_EQ(RunQuickZip(c.args, d, store), 0);
        EXPECT_EQ(d.opened, c.opened) << (c.args.size() > 1 ? c.args[1] : "none");
        EXPECT_EQ(d.command, c.command);
    }
    // No box for any case above: a missing or unreadable command number ends quietly.
    EXPECT_TRUE(asked.empty());
    // An exception leaving a dialog is shown and ends the program non-zero.
    RecordingDialogs broken;
    broken.raise = true;
    // The exception's message is the box text, and the exit code is 1 instead of the dialog's 0.
    EXPECT_EQ(RunQuickZip({List({P("a.txt")}), "3"}, broken, store), 1);
    EXPECT_EQ(asked, Strings{"broken dialog"});
}

TEST_F(QuickZipTest, OnlyTheMenusOwnListFileIsRemoved) {
    // Registers P("user/") as the menu's user folder; only a list of the menu's own name inside
    // that folder counts as the menu's and is removed after reading.
    platform::Registry(store).WriteString(shellmenu::kStartAtKey, "UserFolder", P("user/"));
    const std::string ours = List({P("a.txt"), P("b c.txt")});
    const std::string named = P("user/mine.txt"), elsewhere = P("other/FilesToZipAbC123.txt");
    WriteAll(named, "x\n");
    WriteAll(elsewhere, "x\n");
    // The CRLF lines become items without their CR, and a name with a space stays one item.
    StartInfo s = ReadStart({ours, "3", "/f"}, store);
    EXPECT_EQ(s.items, (Strings{P("a.txt"), P("b c.txt")}));
    EXPECT_EQ(s.command, 3);
    EXPECT_EQ(s.folder, "/f");
    EXPECT_FALSE(fs::exists(ours));
    ReadStart({named, "3"}, store);
    ReadStart({elsewhere, "3"}, store);
    EXPECT_TRUE(fs::exists(named));
    EXPECT_TRUE(fs::exists(elsewhere));
    // A missing list is no exception but a non-empty readError for the caller to report.
    EXPECT_FALSE(ReadStart({P("missing.txt"), "3"}, store).readError.empty());
}

// Command 2 zips at once into an archive named after the folder (Docs gives Docs/Docs.zip),
// holding the selected files under their bare names.
TEST_F(QuickZipTest, CommandTwoZipsTheSelectedFilesAtOnce) {
    WriteAll(P("Docs/a.txt"), std::string(50000, 'a'));
    WriteAll(P("Docs/b.txt"), "bee");
    // Same-named files further down are not part of the selection.
    WriteAll(P("Docs/sub/a.txt"), "deeper");
    EXPECT_EQ(Start({List({P("Docs/a.txt"), P("Docs/b.txt")}), "2", P("Docs")}), 0);
    // asked.front() is evaluated only when the expectation fails, that is when asked is not empty.
    EXPECT_TRUE(asked.empty()) << asked.front();
    const std::string zip = P("Docs/Docs.zip");
    EXPECT_EQ(Tool({"unzip", "-tqq", zip}).exit, 0);
    EXPECT_EQ(Lines(Tool({"zipinfo", "-1", zip}).out), (Strings{"a.txt", "b.txt"}));
    EXPECT_TRUE(launcher->calls.empty());
    EXPECT_TRUE(fs::exists(P("Docs/sub/a.txt")));
}

// Bytes that are not UTF-8 must survive the whole path: the archive name is built from the
// folder's own bytes, and command 7 writes the file back under its original name.
TEST_F(QuickZipTest, NamesThatAreNotUtf8KeepTheirBytes) {
    const std::string folder = P("\xff\xfe dir");
    WriteAll(folder + "/a\x80.txt", "bytes");
    EXPECT_EQ(Start({List({folder + "/a\x80.txt"}), "2", folder}), 0);
    EXPECT_TRUE(asked.empty());
    const std::string zip = folder + "/\xff\xfe dir.zip";
    ASSERT_TRUE(fs::exists(zip));
    fs::remove(folder + "/a\x80.txt");
    EXPECT_EQ(Start({List({zip}), "7"}), 0);
    EXPECT_EQ(ReadAll(folder + "/a\x80.txt"), "bytes");
}

TEST_F(QuickZipTest, SelectedFoldersRecurseOnlyWhenAsked) {
    WriteAll(P("Docs/Photos/x.jpg"), "x");
    WriteAll(P("Docs/Photos/deep/y.jpg"), "y");
    fs::create_directories(P("Docs/Photos/empty"));
    WriteAll(P("Docs/note.txt"), "n");
    StartInfo start;
    start.items = {P("Docs/Photos"), P("Docs/note.txt")};
    start.folder = P("Docs");
    // ProposeZip names the archive after the first item, so the folder Photos inside Docs gives
    // Docs/Photos.zip.
    ZipSettings s = ProposeZip(start);
    EXPECT_EQ(s.archivePath, P("Docs/Photos.zip"));
    EXPECT_EQ(RunZip(s, Boxed()), ZipOutcome::Done);
    // With recursion, files below the selected folder and its empty subfolder (stored as
    // "Photos/empty/") are zipped too.
    EXPECT_EQ(Lines(Tool({"zipinfo", "-1", s.archivePath}).out),
              (Strings{"Photos/deep/y.jpg", "Photos/empty/", "Photos/x.jpg", "note.txt"}));
    // Removed first, since with an archive in place the default No answer would refuse the second
    // run.
    fs::remove(s.archivePath);
    s.recurse = false;
    EXPECT_EQ(RunZip(s, Boxed()), ZipOutcome::Done);
    // Without recursion only the selected folder's own files remain; the deeper file and the empty
    // folder are left out.
    EXPECT_EQ(Lines(Tool({"zipinfo", "-1", s.archivePath}).out), (Strings{"Photos/x.jpg", "note.txt"}));
}

// Command 0 zips, then hands the archive to the launcher as a mail attachment with no recipient
// and a body text; the archive is kept in the folder afterwards.
TEST_F(QuickZipTest, CommandZeroMailsTheArchiveAndKeepsIt) {
    WriteAll(P("Docs/Photos/x.jpg"), "jpeg");
    EXPECT_EQ(Start({List({P("Docs/Photos")}), "0", P("Docs")}), 0);
    const std::string zip = P("Docs/Photos.zip");
    ASSERT_TRUE(fs::exists(zip)) << "xdg-email returns before the mail program reads it";
    EXPECT_EQ(Tool({"unzip", "-tqq", zip}).exit, 0);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "mail");
    EXPECT_EQ(launcher->calls[0].mail.attachments, Strings{zip});
    EXPECT_TRUE(launcher->calls[0].mail.to.empty());
    EXPECT_NE(launcher->calls[0].mail.body.find("can be opened with Telvo"), std::string::npos);

    // A refused hand-off is reported; the archive stays.
    launcher->result = false;
    // The archive from the first run is now in place, so the first box is the overwrite question
    // and needs a Yes before the mail step is reached.
    answers = {MessageAnswer::Yes};  // replace the archive
    EXPECT_EQ(Start({List({P("Docs/Photos")}), "0", P("Docs")}), 1);
    // asked[0] is the overwrite question and asked[1] the notice about the refused hand-off; the
    // exit code turns to 1.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].find("mail program"), std::string::npos);
    EXPECT_TRUE(fs::exists(zip));
}

TEST_F(QuickZipTest, AnExistingArchiveIsReplacedOnlyByACompleteOne) {
    WriteAll(P("Docs/a.txt"), "new");
    WriteAll(P("Docs/Docs.zip"), "old archive");
    // The fixture's old "archive" is plain text, so the final zipinfo check also proves the new
    // archive replaced it instead of being added to it.
    ZipSettings s = ProposeZip(StartInfo{"", 2, P("Docs"), {P("Docs/a.txt")}, ""});
    // No: nothing changes.
    EXPECT_EQ(RunZip(s, Boxed()), ZipOutcome::Refused);
    EXPECT_EQ(asked.back(), P("Docs/Docs.zip") + " already exists, overwrite?");
    EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), "old archive");
    // Yes, but the run fails: the old archive stays, no work files are left.
    ZipSettings broken = s;
    broken.items = {P("Docs/missing.txt")};
    answers = {MessageAnswer::Yes};
    EXPECT_EQ(RunZip(broken, Boxed()), ZipOutcome::Failed);
    EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), "old archive");
    EXPECT_EQ(Lines(Tool({"ls", "-A", P("Docs")}).out), (Strings{"Docs.zip", "a.txt"}));
    // Yes, then stopped by the user: the old archive stays and only the
    // question was shown, no error for the user's own cancel.
    asked.clear();
    answers = {MessageAnswer::Yes};
    ZipCallbacks stop;
    // Stopped from its first check on, the run reports Cancelled, keeps the old archive and shows
    // no box but the question.
    stop.cancelled = [] { return true; };
    EXPECT_EQ(RunZip(s, Boxed(stop)), ZipOutcome::Cancelled);
    EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), "old archive");
    EXPECT_EQ(Lines(Tool({"ls", "-A", P("Docs")}).out), (Strings{"Docs.zip", "a.txt"}));
    EXPECT_EQ(asked, Strings{P("Docs/Docs.zip") + " already exists, overwrite?"});
    // Yes: replaced, never added to.
    answers = {MessageAnswer::Yes};
    EXPECT_EQ(RunZip(s, Boxed()), ZipOutcome::Done);
    EXPECT_EQ(Lines(Tool({"zipinfo", "-1", P("Docs/Docs.zip")}).out), Strings{"a.txt"});
}

// An archive name that is a link: the archive it leads to is replaced and
// the link stays, as Info-ZIP's zip keeps it.
TEST_F(QuickZipTest, AnArchiveNamedThroughALinkIsWrittenWhereItLeads) {
    WriteAll(P("Docs/a.txt"), "new");
    WriteAll(P("Shared/Docs.zip"), "old archive");
    fs::create_symlink("../Shared/Docs.zip", P("Docs/Docs.zip"));
    ZipSettings s = ProposeZip(StartInfo{"", 2, P("Docs"), {P("Docs/a.txt")}, ""});
    ASSERT_EQ(s.archivePath, P("Docs/Docs.zip"));
    answers = {MessageAnswer::Yes};
    EXPECT_EQ(RunZip(s, Boxed()), ZipOutcome::Done);
    EXPECT_TRUE(fs::is_symlink(P("Docs/Docs.zip")));
    EXPECT_EQ(Lines(Tool({"zipinfo", "-1", P("Shared/Docs.zip")}).out), Strings{"a.txt"});
    EXPECT_EQ(Lines(Tool({"ls", "-A", P("Shared")}).out), Strings{"Docs.zip"});
}

// A run killed with SIGKILL while it writes leaves nothing beside the
// selection and the old archive whole; its work folder lies in the private
// temporary folder, kept while the run lives, removed by the next sweep.
// The archive held by another writer of the suite (a TelvoZip window): the
// new one is put in place once it lets go, and the wait is shown on the
// way; stopped while waiting, the run leaves the archive as it was.
TEST_F(QuickZipTest, AHeldArchiveIsWaitedForAndTheWaitCanBeStopped) {
    // Each pass starts with no archive, so the only thing in the way is the other process holding
    // the archive's lock.
    WriteAll(P("Docs/a.txt"), "new");
    ZipSettings s = ProposeZip(StartInfo{"", 2, P("Docs"), {P("Docs/a.txt")}, ""});
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "let go");
        fs::remove(s.archivePath);
        // The other writer: a process that holds the archive until it ends.
        int held[2];
        ASSERT_EQ(::pipe(held), 0);
        const pid_t other = ::fork();
        ASSERT_GE(other, 0);
        // The child takes the lock, reports, and then only waits for signals, holding the lock
        // until the parent kills it.
        if (other == 0) {
            arc::TArchiveLock lock;
            lock.Acquire(s.archivePath, {}, {});
            (void)!::write(held[1], "h", 1);
            for (;;) ::pause();
        }
        char c;
        ASSERT_EQ(::read(held[0], &c, 1), 1);
        ::close(held[0]);
        ::close(held[1]);
        // Kills and reaps the holder; once it has been reaped, kill fails and the call does
        // nothing more.
        auto end = [other] {
            if (::kill(other, SIGKILL) == 0) ::waitpid(other, nullptr, 0);
        };
        bool waited = false;
        ZipCallbacks cb;
        // The busy text marks the wait: when not stopping, the holder is killed right there, so
        // the run can go on and put its archive in place.
        cb.begin = [&](const std::string& text) {
            if (text != arc::ArchiveBusyText(s.archivePath)) return;
            waited = true;
            if (!stop) end();
        };
        // Answers "stop" only after the wait has been seen, so the Cancelled outcome is known to
        // come from inside the wait.
        cb.cancelled = [&] { return stop && waited; };
        EXPECT_EQ(RunZip(s, Boxed(cb)), stop ? ZipOutcome::Cancelled : ZipOutcome::Done);
        end();
        EXPECT_TRUE(waited);
        // Stopped while waiting leaves no archive at all; let go, the run finishes and the archive
        // exists.
        EXPECT_EQ(fs::exists(s.archivePath), !stop);
    }
}

TEST_F(QuickZipTest, AKilledRunLeavesNoWorkFolderAfterTheNextSweep) {
    // Three million bytes keep the writer busy long enough to be stopped in the middle of its
    // work.
    WriteAll(P("Docs/a.txt"), std::string(3000000, 'a'));
    ASSERT_EQ(Tool({"zip", "-q", P("Docs/Docs.zip"), "a.txt"}, P("Docs")).exit, 0);
    const std::string old = ReadAll(P("Docs/Docs.zip"));
    // The private temporary folder is named from the effective user id and made owner-only,
    // matching what the sweep and the writer expect under TMPDIR.
    const std::string priv = P("tmp/telvo-" + std::to_string(::geteuid()) + "/");
    fs::create_directories(priv);
    fs::permissions(priv, fs::perms::owner_all);
    // A later run's cleanup: a new TZipCommon pointed at the private folder removes leftovers of
    // runs that no longer live.
    auto sweep = [&] {
        arc::TZipCommon next;
        next.SetTempDir(priv);
        next.RemoveStaleTemporaries();
    };

    // Starts the stopping zip program on the archive and source and holds it partway through
    // writing.
    arc::test::StoppedWriter run({QUICKZIP_STOPPING_ZIP, P("Docs/Docs.zip"), P("Docs/a.txt")}, P("tmp"));
    ASSERT_TRUE(run.Stopped());
    EXPECT_EQ(Lines(Tool({"ls", "-A", P("Docs")}).out), (Strings{"Docs.zip", "a.txt"}));
    const Strings during = Lines(Tool({"ls", "-A", priv}).out);
    EXPECT_FALSE(during.empty());
    sweep();
    // The sweep must leave a living run's work folder untouched; the listing is the same as before
    // it.
    EXPECT_EQ(Lines(Tool({"ls", "-A", priv}).out), during);  // the run lives

    // Killed with no chance to clean up, the run's work folder is now stale, and the next sweep
    // must remove it.
    run.Kill();
    sweep();
    EXPECT_TRUE(fs::is_empty(priv));
    EXPECT_EQ(Lines(Tool({"ls", "-A", P("Docs")}).out), (Strings{"Docs.zip", "a.txt"}));
    EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), old);
}

// No archive at the start, but another writer of the suite puts one there
// while this run builds its own (and is done before this one holds it) or
// while this one waits for it: the run asks as if it had found that archive
// at its start. No keeps the other's archive byte for byte; Yes replaces it.
TEST_F(QuickZipTest, AnArchiveMadeMeanwhileIsAskedAboutAsAtTheStart) {
    WriteAll(P("Docs/a.txt"), "mine");
    WriteAll(P("other/b.txt"), "the other writer's");
    ASSERT_EQ(Tool({"zip", "-q", P("other.zip"), "b.txt"}, P("other")).exit, 0);
    const std::string theirs = ReadAll(P("other.zip"));
    ZipSettings s = ProposeZip(StartInfo{"", 2, P("Docs"), {P("Docs/a.txt")}, ""});
    const std::string question = s.archivePath + " already exists, overwrite?";
    for (const bool whileWaiting : {false, true}) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(whileWaiting ? "made while waiting" : "made while building") +
                         (yes ? ", Yes" : ", No"));
            fs::remove(s.archivePath);
            asked.clear();
            answers = {yes ? MessageAnswer::Yes : MessageAnswer::No};
            // The other writer: a thread that holds the archive until told
            // to write it and let go.
            std::promise<void> letGo;
            // holding signals that the thread has the lock; letGo lets it write its archive, and
            // the lock goes when the thread's lock object leaves scope.
            std::promise<void> holding;
            std::thread other;
            if (whileWaiting) {
                other = std::thread([&] {
                    arc::TArchiveLock lock;
                    lock.Acquire(s.archivePath, {}, {});
                    holding.set_value();
                    letGo.get_future().wait();
                    WriteAll(s.archivePath, theirs);
                });
                // RunZip starts only once the thread holds the lock, so it must wait.
                holding.get_future().wait();
            }
            bool made = false;
            ZipCallbacks cb;
            cb.begin = [&](const std::string& text) {
                // made limits the trigger to one firing; a second set_value on letGo would throw.
                if (made) return;
                if (!whileWaiting && text == P("Docs/a.txt")) {
                    WriteAll(s.archivePath, theirs);
                    made = true;
                } else if (whileWaiting && text == arc::ArchiveBusyText(s.archivePath)) {
                    letGo.set_value();
                    made = true;
                }
            };
            const ZipOutcome outcome = RunZip(s, Boxed(cb));
            // Joined before the checks, so the other writer's archive is complete when read.
            if (other.joinable()) other.join();
            ASSERT_TRUE(made);
            EXPECT_EQ(asked, Strings{question});
            EXPECT_EQ(outcome, yes ? ZipOutcome::Done : ZipOutcome::Refused);
            if (yes)
                EXPECT_EQ(Lines(Tool({"zipinfo", "-1", s.archivePath}).out), Strings{"a.txt"});
            else
                EXPECT_EQ(ReadAll(s.archivePath), theirs);
            // Whatever the answer, Docs holds only the source and the archive: no work file is
            // left.
            EXPECT_EQ(Lines(Tool({"ls", "-A", P("Docs")}).out), (Strings{"Docs.zip", "a.txt"}));
        }
    }
}

TEST_F(QuickZipTest, TheTypedNameIsChecked) {
    WriteAll(P("Docs/a.txt"), "x");
    ZipSettings s = ProposeZip(StartInfo{"", 3, P("Docs"), {P("Docs/a.txt")}, ""});
    // A path ending in a slash names no file; the run refuses it with the box text checked below.
    s.archivePath = P("Docs/");
    EXPECT_EQ(RunZip(s, Boxed()), ZipOutcome::Refused);
    EXPECT_EQ(asked, Strings{"No filename specified"});
}

TEST_F(QuickZipTest, PassPhrasesWriteZipCryptoAndRealAes) {
    WriteAll(P("Docs/a.txt"), std::string(3000, 'q'));
    ZipSettings s = ProposeZip(StartInfo{"", 3, P("Docs"), {P("Docs/a.txt")}, ""});
    s.password = "pass phrase";
    // emZIP_v2 writes the older password scheme, which Info-ZIP's unzip can test; a wrong phrase
    // must make it fail.
    s.method = arc::emZIP_v2;
    ASSERT_EQ(RunZip(s, Boxed()), ZipOutcome::Done);
    EXPECT_EQ(Tool({"unzip", "-P", "pass phrase", "-tqq", s.archivePath}).exit, 0);
    EXPECT_NE(Tool({"unzip", "-P", "wrong", "-tqq", s.archivePath}).exit, 0);
    // Removed so the second run meets no overwrite question, which the default No would refuse.
    fs::remove(s.archivePath);
    s.method = arc::emAES2_256;
    ASSERT_EQ(RunZip(s, Boxed()), ZipOutcome::Done);
    // 7z's technical listing names the AES strength of each entry, and 7z can test the archive
    // with the phrase.
    const std::string slt = Tool({"7z", "l", "-slt", s.archivePath}).out;
    EXPECT_NE(slt.find("AES-256"), std::string::npos) << slt;
    EXPECT_EQ(Tool({"7z", "t", "-ppass phrase", s.archivePath}).exit, 0);
}

TEST_F(QuickZipTest, CommandSevenExtractsBesideTheArchive) {
    WriteAll(P("src/tree/a.txt"), std::string(20000, 'a'));
    WriteAll(P("src/tree/sub/b b.bin"), "\x01\x02\x03");
    fs::create_directories(P("src/tree/empty"));
    fs::create_directories(P("out"));
    // zip -r from src stores paths beginning with "tree/", including the empty folder.
    ASSERT_EQ(Tool({"zip", "-qr", P("out/x.zip"), "tree"}, P("src")).exit, 0);
    EXPECT_EQ(Start({List({P("out/x.zip")}), "7"}), 0);
    EXPECT_TRUE(asked.empty());
    // diff -r reports any file or folder present on one side only, so the empty folder must be
    // recreated beside the archive too.
    EXPECT_EQ(Tool({"diff", "-r", P("src/tree"), P("out/tree")}).exit, 0);
}

TEST_F(QuickZipTest, OverwriteMatrix) {
    WriteAll(P("src/a.txt"), "new a");
    WriteAll(P("src/b.txt"), "new b");
    // -j stores bare names, so the entries land directly in dest as a.txt and b.txt over the "old"
    // files.
    ASSERT_EQ(Tool({"zip", "-qj", P("x.zip"), P("src/a.txt"), P("src/b.txt")}).exit, 0);
    using A = OverwriteAnswer;
    // The cases give the rules: without confirm, overwrite alone decides and nothing is asked;
    // with confirm every existing file is asked whatever overwrite says; Yes to All answers the
    // rest; Cancel stops at once.
    struct Case {
        bool overwrite, confirm;
        std::vector<A> answers;
        std::string a, b;  // contents afterwards
        int asked;
    } cases[] = {
        {true, false, {}, "new a", "new b", 0},
        {false, false, {}, "old", "old", 0},
        {true, true, {A::Yes, A::Yes}, "new a", "new b", 2},
        {false, true, {A::Yes, A::No}, "new a", "old", 2},
        {true, true, {A::YesToAll}, "new a", "new b", 1},
        {false, true, {A::YesToAll}, "new a", "new b", 1},
        {true, true, {A::No, A::Yes}, "old", "new b", 2},
        {true, true, {A::Cancel}, "old", "old", 1},
    };
    for (const auto& c : cases) {
        WriteAll(P("dest/a.txt"), "old");
        WriteAll(P("dest/b.txt"), "old");
        UnzipSettings s;
        s.archive = P("x.zip");
        s.destPath = P("dest");
        s.overwrite = c.overwrite;
        s.confirm = c.confirm;
        // Copied per case so the callback can use up answers; an empty queue answers No.
        std::deque<A> queue(c.answers.begin(), c.answers.end());
        int count = 0;
        UnzipCallbacks cb;
        cb.askOverwrite = [&](const std::string&) {
            ++count;
            A a = queue.empty() ? A::No : queue.front();
            if (!queue.empty()) queue.pop_front();
            return a;
        };
        asked.clear();
        UnzipResult r = RunUnzip(s, Boxed(cb));
        EXPECT_EQ(ReadAll(P("dest/a.txt")), c.a) << c.overwrite << c.confirm << count;
        EXPECT_EQ(ReadAll(P("dest/b.txt")), c.b) << c.overwrite << c.confirm << count;
        EXPECT_EQ(count, c.asked);
        // Exactly one UserCanceled code is expected when the last scripted answer is Cancel, none
        // otherwise.
        const bool cancelled = !c.answers.empty() && c.answers.back() == A::Cancel;
        EXPECT_EQ(std::count(r.codes.begin(), r.codes.end(), arc::msg::UserCanceled), cancelled ? 1 : 0);
        // The user's own cancel ends the run quietly.
        EXPECT_TRUE(asked.empty()) << asked.front();
    }
}

TEST_F(QuickZipTest, ExtractionErrorsComeInOneBox) {
    // A stored entry whose data no longer matches its CRC.
    WriteAll(P("src/a.txt"), "hello world, hello world");
    WriteAll(P("src/b.txt"), "second entry");
    // -0 stores without compression, so the text appears raw in the archive and changing one byte
    // of it breaks that entry's CRC.
    ASSERT_EQ(Tool({"zip", "-qj0", P("crc.zip"), P("src/a.txt"), P("src/b.txt")}).exit, 0);
    std::string bytes = ReadAll(P("crc.zip"));
    // The first match is a.txt's data: no stored name contains that text.
    const size_t at = bytes.find("hello world");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'J';
    WriteAll(P("crc.zip"), bytes);
    UnzipSettings s;
    s.archive = P("crc.zip");
    s.destPath = P("dest");
    UnzipResult r = RunUnzip(s, Boxed(UnzipCallbacks{}));
    EXPECT_NE(std::find(r.codes.begin(), r.codes.end(), arc::msg::CrcFailed), r.codes.end());
    // The bad entry does not stop the run; the next entry is still written whole.
    EXPECT_EQ(ReadAll(P("dest/b.txt")), "second entry");
    // All errors of the run are gathered into one box carrying the error number checked below.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Error#: 25151"), std::string::npos) << asked[0];

    // Cancelled at the next file's question: the failure before it is still
    // told, the cancel itself is not.
    asked.clear();
    fs::remove_all(P("dest"));
    WriteAll(P("dest/b.txt"), "kept");
    // With confirm set, the existing b.txt raises a question, answered Cancel; a.txt was removed
    // with dest, so it is not asked about and still fails its check.
    s.confirm = true;
    UnzipCallbacks cancelAtB;
    cancelAtB.askOverwrite = [](const std::string&) { return OverwriteAnswer::Cancel; };
    r = RunUnzip(s, Boxed(cancelAtB));
    EXPECT_EQ(ReadAll(P("dest/b.txt")), "kept");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Error#: 25151"), std::string::npos) << asked[0];
    // The box lists only the CRC failure; the number absent here must not be added by the cancel.
    EXPECT_EQ(asked[0].find("25443"), std::string::npos) << asked[0];

    // A missing archive and no destination are refused with their boxes.
    asked.clear();
    s.archive = P("nothing.zip");
    EXPECT_FALSE(RunUnzip(s, Boxed(UnzipCallbacks{})).ran);
    s.archive = P("crc.zip");
    s.destPath.clear();
    EXPECT_FALSE(RunUnzip(s, Boxed(UnzipCallbacks{})).ran);
    // Both refusals were told, one box each, and neither run started.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "Extract folder not defined");
}

// The box's "Extended:" line gives the system's reason: a pipe given as
// the archive is no regular file.
TEST_F(QuickZipTest, TheUnzipBoxSaysWhyAPipeIsNotOpened) {
    // A FIFO under an archive name: the run must refuse it without writing, and the box's last
    // line gives the system's reason.
    ASSERT_EQ(::mkfifo(P("pipe.zip").c_str(), 0600), 0);
    UnzipSettings s;
    s.archive = P("pipe.zip");
    s.destPath = P("dest");
    const UnzipResult r = RunUnzip(s, Boxed(UnzipCallbacks{}));
    EXPECT_EQ(r.written, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], P("pipe.zip") + "\n\nError#: 25235\nError: Error opening file\n\nExtended: Not a regular file");
}

// Onto a read-only medium a folder there takes no file, and a folder to be
// made there is not made; onto a full one the file that does not fit fails
// for that alone, with no failed check on top. Each box says why.
TEST_F(QuickZipTest, UnzippingOntoAReadOnlyOrFullMediumSaysWhy) {
    // Returns at once when RanWithOwnMounts says so; the case needs its own mounts below.
    if (telvo::test::RanWithOwnMounts()) return;
    WriteAll(P("src/a.txt"), "kept out");
    std::string big(3000000, '\0');
    unsigned state = 7;
    // Bytes from a linear congruential sequence seeded with 7, taking the high byte of each step,
    // so the file fills far more than the 1 MB mount.
    for (char& c : big) c = char((state = state * 1103515245u + 12345u) >> 24);
    WriteAll(P("src/big.bin"), big);
    ASSERT_EQ(Tool({"zip", "-qj", P("a.zip"), P("src/a.txt")}).exit, 0);
    ASSERT_EQ(Tool({"zip", "-qj0", P("big.zip"), P("src/big.bin")}).exit, 0);
    telvo::test::OwnMount ro(P("ro"));
    telvo::test::OwnMount full(P("full"), "size=1m");
    ASSERT_TRUE(ro.Mounted() && full.Mounted());
    // Made before MakeReadOnly, so an existing folder is there that cannot take a file.
    fs::create_directories(P("ro/in"));
    ro.MakeReadOnly();
    const std::string readOnly = std::strerror(EROFS);
    UnzipSettings s;
    s.archive = P("a.zip");
    s.destPath = P("ro/in");
    EXPECT_EQ(RunUnzip(s, Boxed(UnzipCallbacks{})).written, 0);
    s.destPath = P("ro/new");
    // A destination folder that would have to be made on the read-only mount stops the run before
    // it starts.
    EXPECT_FALSE(RunUnzip(s, Boxed(UnzipCallbacks{})).ran);
    s.archive = P("big.zip");
    s.destPath = P("full");
    EXPECT_EQ(RunUnzip(s, Boxed(UnzipCallbacks{})).written, 0);
    ASSERT_EQ(asked.size(), 3u);
    // The three boxes in order: the file that could not be created with the system's text for
    // EROFS, the folder that could not be made, and the disk-full failure naming the file that did
    // not fit.
    EXPECT_EQ(asked[0], P("ro/in/a.txt") + "\n\nError#: 25237\nError: Error creating file\n\nExtended: " + readOnly);
    EXPECT_EQ(asked[1], "Cannot create the folder " + P("ro/new") + "\n\n" + readOnly);
    EXPECT_EQ(asked[2], P("big.zip") + "\n\nError#: 25160\nError: Disk full\n\nExtended: " + P("full/big.bin"));
    EXPECT_TRUE(fs::is_empty(P("ro/in")));
    // Neither medium keeps a partial file.
    EXPECT_TRUE(fs::is_empty(P("full")));
}

// A stop while a file is written leaves no part of it (or the file it would
// have replaced, as it was), and only the files written whole are counted.
TEST_F(QuickZipTest, AStopDuringExtractionLeavesNoCutFile) {
    std::string big(8000000, '\0');
    uint32_t x = 17;
    for (char& c : big) {
        x = x * 1103515245u + 12345u;
        // Bits 23 to 30 of each step become the byte, so the stored data does not repeat in short
        // runs.
        c = char(x >> 23);
    }
    WriteAll(P("src/a.txt"), "first");
    WriteAll(P("src/f17.bin"), big);
    WriteAll(P("src/z.txt"), "last");
    // Stored without compression in the order a.txt, f17.bin, z.txt, so a stop inside the big file
    // lands between a finished first file and a last one never started.
    ASSERT_EQ(Tool({"zip", "-qj0", P("x.zip"), P("src/a.txt"), P("src/f17.bin"), P("src/z.txt")}).exit, 0);
    UnzipSettings s;
    s.archive = P("x.zip");
    s.destPath = P("dest");
    s.confirm = false;
    // Progress reports count only while the big file is written; begin sets current to the file
    // under way.
    auto inBig = [](const std::string& file) { return fs::path(file).filename() == "f17.bin"; };
    std::string current;
    int reports = 0;
    UnzipCallbacks counting;
    counting.begin = [&](const std::string& file) { current = file; };
    counting.progress = [&](int, int) { reports += inBig(current); };
    // A first full run counts the reports for f17.bin; at least three are needed to stop at the
    // first, a middle and the last one.
    ASSERT_EQ(RunUnzip(s, Boxed(counting)).written, 3);
    ASSERT_EQ(ReadAll(P("dest/f17.bin")), big);
    ASSERT_GE(reports, 3);
    // With 10 reports, for example, the stops fall at report 1, 5 and 10, each once without and
    // once over an older f17.bin.
    for (const int at : {1, reports / 2, reports}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE("stopped at report " + std::to_string(at) + " of " + std::to_string(reports) +
                         (replacing ? ", over an older f17.bin" : ""));
            fs::remove_all(P("dest"));
            fs::create_directories(P("dest"));
            if (replacing) WriteAll(P("dest/f17.bin"), "old");
            asked.clear();
            int seen = 0;
            bool stop = false;
            UnzipCallbacks cb;
            cb.begin = [&](const std::string& file) { current = file; };
            cb.progress = [&](int, int) {
                // cancelled turns true right after the chosen report, so the stop lands while
                // f17.bin is still being written.
                if (inBig(current) && ++seen == at) stop = true;
            };
            cb.cancelled = [&] { return stop; };
            const UnzipResult r = RunUnzip(s, Boxed(cb));
            EXPECT_TRUE(stop);
            // Only a.txt counts: the big file is never counted written, even when stopped after
            // its last report.
            EXPECT_EQ(r.written, 1);
            EXPECT_EQ(Lines(Tool({"ls", "-A", P("dest")}).out),
                      replacing ? (Strings{"a.txt", "f17.bin"}) : Strings{"a.txt"});
            EXPECT_EQ(ReadAll(P("dest/a.txt")), "first");
            if (replacing) {
                // A stopped replacement keeps the file it would have replaced, as it was.
                EXPECT_EQ(ReadAll(P("dest/f17.bin")), "old");
            }
            // The user's own stop is not told.
            EXPECT_TRUE(asked.empty()) << asked.front();
        }
    }
}

// The runs show no box of their own: every refusal, failure and question
// reaches the caller with the text the dialogs show.
TEST_F(QuickZipTest, TheRunsShowNothingAndTellTheCaller) {
    WriteAll(P("Docs/a.txt"), "x");
    WriteAll(P("Docs/Docs.zip"), "old archive");
    const ZipSettings proposed = ProposeZip(StartInfo{"", 3, P("Docs"), {P("Docs/a.txt")}, ""});
    using K = platform::MessageKind;
    struct Told {
        std::vector<std::pair<K, std::string>> notices;
        Strings questions;
    };
    // Runs with callbacks only and no Boxed, so every refusal, failure and question must reach
    // tell or replaceArchive, never the message hook.
    auto zip = [&](const ZipSettings& s, bool replace, Told& told) {
        ZipCallbacks cb;
        cb.tell = [&](const Notice& n) { told.notices.emplace_back(n.kind, n.text); };
        cb.replaceArchive = [&](const std::string& q) {
            told.questions.push_back(q);
            return replace;
        };
        return RunZip(s, cb);
    };

    Told unnamed;
    ZipSettings s = proposed;
    s.archivePath = P("Docs/");
    EXPECT_EQ(zip(s, true, unnamed), ZipOutcome::Refused);
    // The missing name is told as one notice of kind Confirmation with the dialogs' text.
    EXPECT_EQ(unnamed.notices, (std::vector<std::pair<K, std::string>>{{K::Confirmation, "No filename specified"}}));

    Told kept;
    // A No from replaceArchive refuses the run with the question asked and no notice added.
    EXPECT_EQ(zip(proposed, false, kept), ZipOutcome::Refused);
    EXPECT_EQ(kept.questions, Strings{P("Docs/Docs.zip") + " already exists, overwrite?"});
    EXPECT_TRUE(kept.notices.empty());
    EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), "old archive");

    Told failed;
    s = proposed;
    s.items = {P("Docs/missing.txt")};
    EXPECT_EQ(zip(s, true, failed), ZipOutcome::Failed);
    ASSERT_FALSE(failed.notices.empty());
    EXPECT_EQ(failed.notices[0].first, K::Error);
    EXPECT_NE(failed.notices[0].second.find("Error#: "), std::string::npos) << failed.notices[0].second;

    // Unanswered, an existing archive is kept.
    EXPECT_EQ(RunZip(proposed), ZipOutcome::Refused);
    EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), "old archive");

    launcher->result = false;
    // MailArchive gives a notice only when the launcher refuses the hand-off; it is empty when the
    // hand-off succeeds.
    const std::optional<Notice> refused = MailArchive(P("Docs/Docs.zip"), kDefaultWebAddress);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text,
              "The archive could not be handed to the mail program. It was kept:\n" + P("Docs/Docs.zip"));
    launcher->result = true;
    EXPECT_FALSE(MailArchive(P("Docs/Docs.zip"), kDefaultWebAddress));

    std::vector<Notice> unzipTold;
    UnzipCallbacks ucb;
    ucb.tell = [&](const Notice& n) { unzipTold.push_back(n); };
    UnzipSettings u;
    u.archive = P("nothing.zip");
    u.destPath = P("dest");
    EXPECT_FALSE(RunUnzip(u, ucb).ran);
    // A stored entry whose data no longer matches its CRC: told at the end.
    ASSERT_EQ(Tool({"zip", "-qj0", P("crc.zip"), P("Docs/a.txt")}).exit, 0);
    std::string bytes = ReadAll(P("crc.zip"));
    // Flips one bit of the byte just before the central directory, the last data byte of the
    // single stored entry, so its CRC no longer matches.
    bytes[bytes.find("PK\x01\x02") - 1] ^= 1;
    WriteAll(P("crc.zip"), bytes);
    u.archive = P("crc.zip");
    u.destPath.clear();
    EXPECT_FALSE(RunUnzip(u, ucb).ran);
    u.destPath = P("dest");
    EXPECT_TRUE(RunUnzip(u, ucb).ran);
    // Three notices in order: the missing archive as Information, the missing destination, and the
    // CRC failure as Error at the end of a run that did start.
    ASSERT_EQ(unzipTold.size(), 3u);
    EXPECT_EQ(unzipTold[0].kind, K::Information);
    EXPECT_EQ(unzipTold[0].text, "The archive file \n\n" + P("nothing.zip") + "\n\ndoes not exist");
    EXPECT_EQ(unzipTold[1].text, "Extract folder not defined");
    EXPECT_EQ(unzipTold[2].kind, K::Error);
    EXPECT_NE(unzipTold[2].text.find("Error#: "), std::string::npos) << unzipTold[2].text;

    // No box at all came through the message hook in this case.
    EXPECT_TRUE(asked.empty()) << asked.front();
}

// A drive whose information cannot be read is asked about through the
// callbacks; unanswered, the run fails on it.
TEST_F(QuickZipTest, AnUnreadableDriveIsAskedOfTheCaller) {
    WriteAll(P("Docs/a.txt"), "x");
    auto fake = std::make_shared<arc::TFakeDriveInfo>();
    fake->Script = [](const std::string&, int call) {
        arc::TDriveFacts f;
        // Lookups numbered even fail and odd ones succeed, so each first look fails and a retry
        // succeeds.
        f.InfoReadable = call % 2 == 1;  // every first look fails
        f.ErrorText = "Input/output error";
        return f;
    };
    arc::SetDriveInfoProvider(fake);
    const ZipSettings s = ProposeZip(StartInfo{"", 3, P("Docs"), {P("Docs/a.txt")}, ""});
    Strings retried;
    ZipCallbacks cb;
    // Answering true asks for a new look, which then reads the drive, and the zip completes.
    cb.retryDrive = [&](const std::string& question) {
        retried.push_back(question);
        return true;
    };
    EXPECT_EQ(RunZip(s, cb), ZipOutcome::Done);
    ASSERT_FALSE(retried.empty());
    EXPECT_NE(retried[0].find(" is not accessible\r\n\r\nInput/output error"), std::string::npos) << retried[0];
    fs::remove(s.archivePath);
    // The lookup count is reset so the first look fails again; with no retryDrive callback the run
    // fails and writes no archive.
    fake->Calls = 0;
    EXPECT_EQ(RunZip(s), ZipOutcome::Failed);
    EXPECT_FALSE(fs::exists(s.archivePath));
    // Cleared so later cases use the real drive information again.
    arc::SetDriveInfoProvider(nullptr);
    EXPECT_TRUE(asked.empty()) << asked.front();
}

TEST_F(QuickZipTest, EncryptedArchivePromptsForThePassPhrase) {
    WriteAll(P("src/Secret.TXT"), "classified");
    // -j stores the bare name, and -P encrypts with the older password scheme that asks for a
    // phrase on extraction.
    ASSERT_EQ(Tool({"zip", "-qj", "-P", "sesame", P("p.zip"), P("src/Secret.TXT")}).exit, 0);
    struct Case {
        bool answer;
        bool written;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        fs::remove_all(P("dest"));
        UnzipSettings s;
        s.archive = P("p.zip");
        s.destPath = P("dest");
        std::vector<std::string> prompts;
        UnzipCallbacks cb;
        cb.askPassword = [&](const std::string& entry, std::string& pw) {
            prompts.push_back(entry);
            pw = "sesame";
            // The phrase is handed over each time; the return value alone says whether the user
            // gave it or refused.
            return c.answer;
        };
        RunUnzip(s, Boxed(cb));
        ASSERT_FALSE(prompts.empty());
        // The entry name given to the prompt is expected in lower case, while the written file
        // keeps "Secret.TXT".
        EXPECT_EQ(prompts[0], "secret.txt");
        EXPECT_EQ(fs::exists(P("dest/Secret.TXT")), c.written);
        if (c.written) {
            EXPECT_EQ(ReadAll(P("dest/Secret.TXT")), "classified");
        }
    }
}

TEST_F(QuickZipTest, NamesClimbingOutStayInside) {
    // The script writes three entries: one climbing out with "../", one with an absolute path, and
    // one plain name.
    const std::string py =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
        "z.writestr('../evil','x')\n"
        "z.writestr('/abs/root.txt','r')\n"
        "z.writestr('good.txt','g')\n"
        "z.close()\n";
    ASSERT_EQ(Tool({"/usr/bin/python3", "-c", py, P("evil.zip")}).exit, 0);
    UnzipSettings s;
    s.archive = P("evil.zip");
    // A two-level destination makes the climb visible: "../evil" would land at deep/evil.
    s.destPath = P("deep/dest");
    UnzipResult r = RunUnzip(s, Boxed(UnzipCallbacks{}));
    EXPECT_FALSE(fs::exists(P("deep/evil")));
    EXPECT_TRUE(fs::exists(P("deep/dest/good.txt")));
    // The absolute name is kept below the destination instead of at the root, and the climbing
    // entry is refused with InvalidFileName.
    EXPECT_TRUE(fs::exists(P("deep/dest/abs/root.txt")));
    EXPECT_NE(std::find(r.codes.begin(), r.codes.end(), arc::msg::InvalidFileName), r.codes.end());
}

// First push button among all the window's children whose text matches exactly, mnemonic ampersand
// included; null when none does.
QPushButton* ButtonOf(QWidget* window, const QString& text) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Return as the user presses it: to the window's focus, up to the window
// when the focus leaves it.
void PressReturn(QWidget* window) {
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Return);
}

// Acts on each window of type W once its own event loop runs.
template <class W>
class WhenShown : public QObject {
public:
    // Installed on the whole application at construction, so it sees the Show of every W until
    // this object is destroyed.
    explicit WhenShown(std::function<void(W*)> act) : act_(std::move(act)) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* w = dynamic_cast<W*>(watched)) QTimer::singleShot(0, w, [this, w] { act_(w); });
        // Returning false lets the Show event go on to the window unchanged.
        return false;
    }

private:
    std::function<void(W*)> act_;
};

// Upper bound in milliseconds for waiting on a run or a dialog to finish.
constexpr int kRunBoundMs = 120000;

TEST_F(QuickZipTest, ARefusedRunAtOnceShowsTheDialog) {
    WriteAll(P("Docs/a.txt"), "x");
    WriteAll(P("Docs/Docs.zip"), "old");
    // The at-once run meets the existing archive, gets No, and falls back to showing the dialog,
    // which is then closed by hand.
    answers = {MessageAnswer::No};  // do not overwrite
    QString shown;
    WhenShown<ZipDialog> close([&](ZipDialog* d) {
        shown = d->windowTitle();
        d->close();
    });
    EXPECT_EQ(Start({List({P("Docs/a.txt")}), "2", P("Docs")}), 0);
    EXPECT_EQ(shown, "TelvoZip");
    EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), "old");
}


// The name field renames the archive beside the selection. A folder typed
// into it, in the dialog or after a refused run at once, is refused in
// words that say only a name fits, and the dialog stays for the name; the
// name then typed makes the archive.
TEST_F(QuickZipTest, AFolderTypedAsTheArchiveNameIsRefusedAndTheDialogStays) {
    WriteAll(P("Docs/a.txt"), "x");
    fs::create_directories(P("out"));
    // Six ways to name something other than a bare file name in the folder: absolute, relative
    // with "..", a subfolder, a trailing slash, "." and "..".
    const Strings typedPaths = {P("out/New.zip"), "../out/New.zip", "out/New.zip", P("out/"), ".", ".."};
    struct Case {
        const char* command;
        bool oldArchive;  // refused at once: the archive exists and is kept
    } cases[] = {{"3", false}, {"2", true}};
    for (const auto& st : cases) {
        SCOPED_TRACE(st.command);
        asked.clear();
        fs::remove_all(P("Docs/New.zip"));
        fs::remove_all(P("Docs/Docs.zip"));
        if (st.oldArchive) WriteAll(P("Docs/Docs.zip"), "old");
        answers = {MessageAnswer::No};
        Strings told;
        int stayed = 0;
        WhenShown<ZipDialog> type([&](ZipDialog* d) {
            for (const auto& typed : typedPaths) {
                asked.clear();
                d->ZipFile->setText(QString::fromStdString(typed));
                ButtonOf(d, "OK")->click();
                // Waits for the run started by OK to end before reading the box and checking that
                // the dialog stayed.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !d->Running(); }, kRunBoundMs));
                told.push_back(asked.empty() ? "" : asked.back());
                if (d->isVisible()) ++stayed;
            }
            // A plain name finally makes Docs/New.zip, and the OK then closes the dialog.
            d->ZipFile->setText("New.zip");
            ButtonOf(d, "OK")->click();
        });
        EXPECT_EQ(Start({List({P("Docs/a.txt")}), st.command, P("Docs")}), 0);
        EXPECT_EQ(stayed, int(typedPaths.size()));
        ASSERT_EQ(told.size(), typedPaths.size());
        for (size_t i = 0; i < told.size(); ++i)
            EXPECT_NE(told[i].find("Only a file name fits here"), std::string::npos) << typedPaths[i] << ": " << told[i];
        // No refused name left anything in out or beside root.
        EXPECT_TRUE(fs::is_empty(P("out")));
        EXPECT_FALSE(fs::exists(P("New.zip")));
        EXPECT_EQ(Tool({"unzip", "-tqq", P("Docs/New.zip")}).exit, 0);
        if (st.oldArchive) {
            EXPECT_EQ(ReadAll(P("Docs/Docs.zip")), "old");
        }
    }
}

// Return and OK pressed again while the run asks about the old archive:
// the run under way is the only one, and it writes once.
TEST_F(QuickZipTest, ASecondOkDuringAZipRunStartsNothing) {
    WriteAll(P("Docs/a.txt"), "new");
    WriteAll(P("Docs/Docs.zip"), "old archive");
    // Built directly rather than through RunQuickZip, so the case can press its buttons while its
    // run is under way.
    ZipDialog dialog(StartInfo{"", 3, P("Docs"), {P("Docs/a.txt")}, ""}, 3);
    dialog.show();
    QPushButton* ok = ButtonOf(&dialog, "OK");
    ASSERT_TRUE(ok);
    int questions = 0;
    platform::setMessageHook([&](const MessageRequest& r) {
        asked.push_back(r.text);
        if (r.kind != platform::MessageKind::Confirmation) return MessageAnswer::Ok;
        // The hook runs while the run's question is open: Return and OK are pressed there, and
        // must not start a second run or a second question.
        if (++questions == 1) {
            PressReturn(&dialog);
            ok->click();
        }
        return MessageAnswer::Yes;
    });
    QSignalSpy closed(&dialog, &QDialog::finished);
    ok->click();
    // The run may end inside click(); waiting only when nothing was emitted yet keeps
    // QSignalSpy::wait from waiting for a second finished signal.
    if (closed.isEmpty()) {
        ASSERT_TRUE(closed.wait(kRunBoundMs));
    }
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(asked, Strings{P("Docs/Docs.zip") + " already exists, overwrite?"});
    // The dialog finished once and the archive was written once, holding only the new file.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(Tool({"unzip", "-tqq", P("Docs/Docs.zip")}).exit, 0);
    EXPECT_EQ(Lines(Tool({"zipinfo", "-1", P("Docs/Docs.zip")}).out), Strings{"a.txt"});
}

// OK and Return pressed again while the first file's overwrite question is
// open start no second extraction: the run under way is the only one to ask
// and to write. Answered Yes to All it writes every file once and the dialog
// stays for the next run; Cancel stops it there (the later files are not
// written) and closes the dialog, and the user's own cancel shows no error.
TEST_F(QuickZipTest, ASecondOkDuringExtractionStartsNothingAndCancelStopsIt) {
    for (const char* n : {"a", "b", "c"}) WriteAll(P(std::string("src/") + n + ".txt"), std::string("new ") + n);
    ASSERT_EQ(Tool({"zip", "-qj", P("x.zip"), P("src/a.txt"), P("src/b.txt"), P("src/c.txt")}).exit, 0);
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "Cancel" : "Yes to All");
        asked.clear();
        fs::remove_all(P("dest"));
        WriteAll(P("dest/a.txt"), "old");
        WriteAll(P("dest/b.txt"), "old");
        // Built directly so its buttons can be pressed while an overwrite question is open.
        UnzipDialog dialog(StartInfo{"", 8, "", {P("x.zip")}, ""});
        dialog.DestPath->setText(QString::fromStdString(P("dest")));
        dialog.show();
        QPushButton* ok = ButtonOf(&dialog, "OK");
        QPushButton* cancel = ButtonOf(&dialog, "Cancel");
        ASSERT_TRUE(ok && cancel);
        int questions = 0;
        WhenShown<OverwriteDialog> answer([&](OverwriteDialog* q) {
            // A second question could only come from a second run; it is cancelled, and the count
            // then fails the check below.
            if (++questions > 1) {  // a second run's question
                q->btnCancel->click();
                return;
            }
            PressReturn(&dialog);
            ok->click();
            // The dialog's Cancel may already have closed the question, so Yes to All is clicked
            // only on a question still open.
            if (cancelled) cancel->click();
            if (q->isVisible()) q->btnYesToAll->click();
        });
        QSignalSpy closed(&dialog, &QDialog::finished);
        ok->click();
        if (cancelled && closed.isEmpty()) {
            ASSERT_TRUE(closed.wait(kRunBoundMs));
        }
        if (!cancelled) {
            // OK is disabled while a run is under way; enabled again means the run has ended and
            // the dialog stayed.
            ASSERT_TRUE(QTest::qWaitFor([&] { return ok->isEnabled(); }, kRunBoundMs));
        }
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(closed.count(), cancelled ? 1 : 0);
        // Cancelled at the first question, neither existing file is replaced and c.txt is never
        // written.
        EXPECT_EQ(ReadAll(P("dest/a.txt")), cancelled ? "old" : "new a");
        EXPECT_EQ(ReadAll(P("dest/b.txt")), cancelled ? "old" : "new b");
        EXPECT_EQ(fs::exists(P("dest/c.txt")), !cancelled);
        EXPECT_TRUE(asked.empty()) << asked.front();
    }
}

TEST_F(QuickZipTest, ZipDialogSettingsComeFromItsControls) {
    StartInfo start{"", 3, P("Docs"), {P("Docs/a.txt"), P("Docs/b.txt")}, ""};
    ZipDialog zip(start, 3);
    EXPECT_FALSE(zip.MailMode());
    // The name field holds only the file name; Settings() joins it with the folder, so "Other.zip"
    // becomes Docs/Other.zip.
    EXPECT_EQ(zip.ZipFile->text().toStdString(), "Docs.zip");
    EXPECT_EQ(zip.ZipItems->text(), "2 items selected to be zipped");
    zip.ZipFile->setText("Other.zip");
    // Index 2 of the action list gives ZipAction::Move.
    zip.TheAction->setCurrentIndex(2);
    zip.ChkRecurse->setChecked(false);
    ZipSettings s = zip.Settings();
    EXPECT_EQ(s.archivePath, P("Docs/Other.zip"));
    EXPECT_EQ(s.action, ZipAction::Move);
    EXPECT_FALSE(s.recurse);
    EXPECT_EQ(s.defaultDir, P("Docs"));
    // Commands 0 and 1 put the dialog in mail mode; 2 and 3 do not.
    EXPECT_TRUE(ZipDialog(start, 1).MailMode());
    EXPECT_FALSE(ZipDialog(start, 2).MailMode());
    EXPECT_TRUE(ZipDialog(start, 0).MailMode());

    UnzipDialog unzip(StartInfo{"", 8, "", {P("A/x.zip")}, ""});
    EXPECT_EQ(unzip.ArchiveFile->text().toStdString(), P("A/x.zip"));
    // The destination defaults to the archive's own folder, and the file filter to "*.*".
    EXPECT_EQ(unzip.DestPath->text().toStdString(), P("A"));
    EXPECT_EQ(unzip.FilesToExtract->text(), "*.*");
}

TEST_F(QuickZipTest, FileDialogKeepsTheCurrentFolder) {
    WriteAll(P("pick/Archive.ZIP"), "z");
    const fs::path before = fs::current_path();
    QStringList filters;
    // Queued before the modal dialog opens, so it runs inside the dialog's loop, finds it as the
    // active modal widget, and picks a file in it.
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            filters = d->nameFilters();
            d->selectFile(QString::fromStdString(P("pick/Archive.ZIP")));
            QMetaObject::invokeMethod(d, "accept");
        }
    });
    std::string chosen = P("pick/x.zip");
    EXPECT_TRUE(ExecuteFileDialog(nullptr, "zip", "Zip Files (*.zip)|*.zip|All Files|*.*", P("pick"), "Select",
                                  chosen, true, false, false));
    EXPECT_EQ(chosen, P("pick/Archive.ZIP"));
    // The file dialog must not change the process's current folder.
    EXPECT_EQ(fs::current_path(), before);
    // The pipe-separated filter becomes Qt filters with case-insensitive patterns, so
    // "Archive.ZIP" still matches "*.zip".
    EXPECT_EQ(filters, (QStringList{"Zip Files (*.[zZ][iI][pP])", "All Files (*)"}));
    // Cancelled: the name stays.
    QTimer::singleShot(0, [] {
        if (QWidget* d = QApplication::activeModalWidget()) d->close();
    });
    std::string kept = P("pick/x.zip");
    EXPECT_FALSE(ExecuteFileDialog(nullptr, "zip", "Zip Files (*.zip)|*.zip", P("pick"), "Select", kept, true,
                                   false, false));
    // On cancel the function returns false and leaves the name it was given untouched.
    EXPECT_EQ(kept, P("pick/x.zip"));
}

TEST_F(QuickZipTest, PassPhraseDialog) {
    PasswordDialog d;
    d.show();
    EXPECT_EQ(d.Edit1->echoMode(), QLineEdit::Password);
    // The default method index is 3, which MethodOf maps to emZIP_v2.
    EXPECT_EQ(d.MethodIndex(), 3);
    d.Edit1->setText("one");
    d.Edit2->setText("two");
    d.Button1->click();
    // Different phrases in the two fields give this box, and the dialog stays open for another
    // try.
    EXPECT_EQ(asked, Strings{"Please verify pass phrase"});
    EXPECT_TRUE(d.isVisible());
    // Unmasked, the second field follows the first and cannot be edited.
    d.CheckBox1->setChecked(false);
    EXPECT_EQ(d.Edit2->text(), "one");
    d.Edit1->setText("phrase");
    EXPECT_EQ(d.Edit2->text(), "phrase");
    EXPECT_TRUE(d.Edit2->isReadOnly());
    d.Methods[2]->setChecked(true);
    d.Button1->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Phrase(), "phrase");
    // Methods[2] chosen gives index 2, which maps to 256-bit AES; with 0, 1 and 3 below every
    // index is covered.
    EXPECT_EQ(PasswordDialog::MethodOf(d.MethodIndex()), arc::emAES2_256);
    // An empty phrase closes with Cancel.
    PasswordDialog empty;
    empty.show();
    // With the first field empty, OK closes as Rejected rather than accepting an empty phrase.
    empty.Button1->click();
    EXPECT_EQ(empty.result(), QDialog::Rejected);
    EXPECT_EQ(PasswordDialog::MethodOf(0), arc::emAES2_128);
    EXPECT_EQ(PasswordDialog::MethodOf(1), arc::emAES2_192);
    EXPECT_EQ(PasswordDialog::MethodOf(3), arc::emZIP_v2);
}

TEST(QuickZipText, ReplaceAllAndFilters) {
    struct Case {
        std::string s, from, to, out;
    } cases[] = {
        {"a|b|", "|", std::string(1, '\0'), std::string("a\0b\0", 4)},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abab", "ab", "", ""},
        {"x", "", "y", "x"},
    };
    // Every occurrence is replaced without rescanning inserted text ("aaa" with "a" to "aa" gives
    // six a's, not an endless loop), the replacement may be a NUL, and an empty search string
    // leaves the text as it was.
    for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.s, c.from, c.to), c.out) << c.s;
    // Description and pattern alternate; each pattern becomes bracket classes for both cases,
    // "*.*" becomes "*", and the description's own parenthesis is replaced by the converted list.
    EXPECT_EQ(QtNameFilters("Zip Files (*.zip)|*.zip|All Files|*.*"),
              (Strings{"Zip Files (*.[zZ][iI][pP])", "All Files (*)"}));
    // Patterns split by ';' are joined with a space inside one parenthesis added after the
    // description.
    EXPECT_EQ(QtNameFilters("Text|*.txt;*.log"), (Strings{"Text (*.[tT][xX][tT] *.[lL][oO][gG])"}));
}

TEST(QuickZipText, CommandNumbers) {
    struct Case {
        std::string text;
        std::optional<int> value;
    } cases[] = {{"0", 0}, {"07", 7}, {"12", 12}, {"-1", -1}, {"x", {}}, {"", {}}, {" 3", {}}, {"3 ", {}},
                 {"99999999999", {}}};
    // The whole text must be an integer: a sign and leading zeros are accepted, spaces are not,
    // and a value beyond int range (99999999999) gives no value.
    for (const auto& c : cases) EXPECT_EQ(ParseCommandNumber(c.text), c.value) << c.text;
}

// Every dialog at its first show, on a large and a small screen: whole on the
// work area with room for the window manager's frame, and wide enough for
// its title ("File already exists... Confirm overwrite?" came out cut).
TEST_F(QuickZipTest, EveryDialogShowsWholeAndWideEnoughForItsTitle) {
    const StartInfo start{"", 3, P("Docs"), {P("Docs/a.txt"), P("Docs/b.txt")}, ""};
    // Each case builds its dialog fresh through a factory, so every one is checked at its first
    // show.
    const std::vector<ui::test::WindowCase> cases = {
        {"zip", [&] { return new ZipDialog(start, 3); }},
        {"zip and mail", [&] { return new ZipDialog(start, 1); }},
        {"unzip", [&] { return new UnzipDialog(StartInfo{"", 8, "", {P("A/x.zip")}, ""}); }},
        {"pass phrase", [] { return new PasswordDialog; }},
        {"overwrite", [] { return new OverwriteDialog; }},
    };
    ui::test::ExpectWholeAtFirstShow(cases);
}

}  // namespace
}  // namespace telvo::quickzip
