// The test window, View/Run, the encode window and the comment editor,
// driven through the main window offscreen on archives made by the Debian
// archivers.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "archive/formats/ziprun.h"
#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/cmddialogs.h"
#include "archive/manager/ui/desktopapps.h"
#include "archive/manager/ui/dialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/statusbar.h"
#include "archive/engine/tests/kindtype.h"

namespace telvo::zipman {
namespace {

namespace fs = std::filesystem;

class CmdWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            // QApplication keeps references to argc and argv for its whole life, so both are
            // static. The instance is made once per process and never deleted, and every later
            // test reuses it.
            static int argc = 1;
            static char name[] = "zipman_ui_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // Naming the folder by process id and test name keeps parallel runs and tests apart. For
        // example, pid 4242 running test X gets zipman-cmdui-4242-X. Any leftover from an earlier
        // process with the same id is removed before the folders are made.
        dir = fs::temp_directory_path() /
              ("zipman-cmdui-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src" / "sub");
        // Every TfrmMain in these tests is given this file as its settings store, so history and
        // options stay inside the test folder.
        store = (dir / "registry.ini").string();
        // Boxes are recorded and answered by answer().
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            // Each box text is appended in order, for tests to compare later. Boxes other than
            // confirmations are answered Ok. A confirmation gets Yes or No from answerYes, which a
            // test may change between two questions of the same run.
            boxes.push_back(r.text);
            if (r.kind != platform::MessageKind::Confirmation) return platform::MessageAnswer::Ok;
            return answerYes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it is cleared before the fixture goes away; a box
        // shown later then reaches no freed object.
        platform::setMessageHook({});
        fs::remove_all(dir);
    }
    void Write(const std::string& name, const std::string& bytes) {
        // The name is relative to dir, so "src/x" puts a file where the archivers see it. Binary
        // mode keeps the bytes as given.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Stdout and stderr both go to shell.out. A nonzero exit status fails the test with the
    // command and its output, but the output is still returned to the caller.
    std::string Shell(const std::string& command) {
        const fs::path out = dir / "shell.out";
        const int rc = std::system(
            ("cd '" + (dir / "src").string() + "' && (" + command + ") > '" + out.string() + "' 2>&1").c_str());
        EXPECT_EQ(rc, 0) << command << "\n" << Read(out);
        return Read(out);
    }
    void Open(TfrmMain& w, const fs::path& archive) {
        // DisplayFile starts the listing as a background job. Waiting here ensures the model's
        // rows exist before a test selects or counts them.
        w.DisplayFile(archive.string());
        w.WaitForJob();
    }
    // Every row whose Path matches one of the names is added to the selection. Rows selected
    // earlier stay selected, so callers clear the selection first when they need only these. The
    // current index follows the last match without changing the selection.
    void Select(TfrmMain& w, const std::vector<std::string>& paths) {
        const auto& rows = w.ListView1->Model()->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            for (const std::string& p : paths)
                if (rows[i].Path() == p) {
                    const QModelIndex at = w.ListView1->Model()->index(int(i), 0);
                    w.ListView1->selectionModel()->select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                    w.ListView1->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
                }
    }
    static std::vector<std::string> Lines(const QPlainTextEdit* memo) {
        std::vector<std::string> lines;
        // Empty lines are dropped, so a trailing newline adds no empty row to compare.
        for (const QString& l : memo->toPlainText().split('\n', Qt::SkipEmptyParts)) lines.push_back(l.toStdString());
        return lines;
    }

    fs::path dir;
    std::string store;
    std::vector<std::string> boxes;
    // Confirmations are answered Yes unless a test sets this to false.
    bool answerYes = true;
};

TEST_F(CmdWindowsTest, TheTestWindowShowsOneFailedRowForAFlippedByteAndTestsTheSelectionOnly) {
    // bad.bin is named first in the zip command, so it is the first entry and its local header
    // starts the file.
    Write("src/bad.bin", std::string(4000, 'q'));
    Write("src/good.txt", std::string(3000, 'g'));
    Write("src/a*.txt", "star");
    Write("src/ab.txt", "ab");
    // -0 stores the data uncompressed, so a byte written into the archive changes that entry's
    // data directly and its CRC check fails.
    Shell("zip -q -0 ../t.zip bad.bin good.txt 'a*.txt' ab.txt");
    {
        // The block closes the stream, so the byte is on disk before the window opens the archive.
        std::fstream f(dir / "t.zip", std::ios::in | std::ios::out | std::ios::binary);
        // 30 is the fixed local header size and 7 the length of "bad.bin". The write aims 100
        // bytes past the name, into the 4000 stored bytes of the first entry.
        f.seekp(30 + 7 + 100);
        f.put('X');
    }
    TfrmMain w({}, store);
    Open(w, dir / "t.zip");
    ASSERT_TRUE(w.actTest->isEnabled());
    std::vector<std::vector<std::string>> runs;
    // ExecTest stands in for showing the dialog modally. Each call runs one test job to its end
    // and records the memo's rows. The rows are sorted because their order is not part of the
    // check.
    w.ExecTest = [&](TfrmTestArchive& t) {
        EXPECT_EQ(t.edtArchiveFile->text().toStdString(), (dir / "t.zip").string());
        t.Start();
        EXPECT_FALSE(t.btnOK->isEnabled());  // one run at a time
        t.WaitForJob();
        EXPECT_TRUE(t.btnOK->isEnabled());
        runs.push_back(Lines(t.Memo1));
        std::sort(runs.back().begin(), runs.back().end());
    };
    // Nothing is selected, so all four entries are tested. Only bad.bin, which holds the flipped
    // byte, reports Failed.
    w.TestCommand();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"a*.txt ...Ok", "ab.txt ...Ok", "bad.bin ...Failed",
                                                 "good.txt ...Ok"}));

    // A selected name is taken exactly, also when the next test keeps it.
    Select(w, {"a*.txt", "good.txt"});
    w.TestCommand();
    // The window keeps its test dialog after the command, so the file spec of the last run can be
    // read. Two names give exactly one comma.
    EXPECT_EQ(w.frmTestArchive->edtFileSpec->text().count(','), 1);
    w.ListView1->clearSelection();
    // With the selection cleared, the third run keeps the spec from the second. runs[2] equal to
    // runs[1] shows the kept wildcard name still matches only itself.
    w.TestCommand();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1], (std::vector<std::string>{"a*.txt ...Ok", "good.txt ...Ok"}));
    EXPECT_EQ(runs[2], runs[1]);

    // A file that is no archive offers no test.
    Write("plain.txt", "text");
    Open(w, dir / "plain.txt");
    // The action's state follows the file last opened: a plain text file disables it.
    EXPECT_FALSE(w.actTest->isEnabled());
}

TEST_F(CmdWindowsTest, ATestedTgzOffersItsTarAndNoDeletesOnlyThatTar) {
    Write("src/one.txt", "first");
    Write("src/sub/two.txt", "second");
    Shell("tar czf ../t.tgz one.txt sub/two.txt && tar cf ../other.tar one.txt");
    // The same flow runs twice, once declining and once accepting the main window's offer to
    // display the unpacked tar.
    for (bool display : {false, true}) {
        SCOPED_TRACE(display);
        boxes.clear();
        TfrmMain w({}, store);
        // other.tar is opened first, so the history has an older entry. The decline branch checks
        // that this entry survives.
        Open(w, dir / "other.tar");
        Open(w, dir / "t.tgz");
        ASSERT_EQ(w.Kind(), arc::KindType("GZip"));
        std::string tar;
        std::string historyTopDuringTest;
        w.ExecTest = [&](TfrmTestArchive& t) {
            // The first confirmation comes from the test dialog and asks to unpack and test the
            // inner tar.
            answerYes = true;  // unpack and test the tar
            t.Start();
            t.WaitForJob();
            ASSERT_NE(t.Unpacked(), nullptr);
            tar = t.Unpacked()->Path();
            // While the test dialog is still open, the unpacked tar is already at the top of the
            // history.
            historyTopDuringTest = w.History().Items().front();
            // Set after the job ends, so only the main window's later question gets this answer.
            answerYes = display;  // the main window's question
        };
        w.TestCommand();
        ASSERT_FALSE(tar.empty());
        EXPECT_EQ(historyTopDuringTest, tar);
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().find("Display contents of the extracted tar archive?"), std::string::npos);
        if (display) {
            // Accepting makes the main window list the tar as a new job. The window has to finish
            // that job before the archive, its kind and its two rows can be checked.
            w.WaitForJob();
            EXPECT_EQ(w.ArchiveFile(), tar);
            EXPECT_EQ(w.Kind(), arc::KindType("TAR"));
            EXPECT_EQ(w.ListView1->Model()->rowCount(), 2);
            EXPECT_TRUE(fs::exists(tar));
            // The accepted tar is left on disk by the window, so it is removed here to keep the
            // folder the same for the next loop pass.
            fs::remove(tar);
        } else {
            // Declining deletes the unpacked tar and takes it out of the history. The order is
            // then t.tgz before other.tar.
            EXPECT_FALSE(fs::exists(tar));
            // The history lost the tar and nothing else; both archives stay.
            EXPECT_EQ(w.History().Items(),
                      (std::vector<std::string>{(dir / "t.tgz").string(), (dir / "other.tar").string()}));
            EXPECT_TRUE(fs::exists(dir / "t.tgz"));
            EXPECT_TRUE(fs::exists(dir / "other.tar"));
        }
    }
}

TEST_F(CmdWindowsTest, StopDuringATestSaysSoAndTheWindowIsReadyAgain) {
    Write("src/one.txt", "first");
    Shell("tar czf ../t.tgz one.txt");
    TfrmMain w({}, store);
    Open(w, dir / "t.tgz");
    w.ExecTest = [&](TfrmTestArchive& t) {
        // Stop while the tester waits for an answer.
        platform::setMessageHook([&](const platform::MessageRequest&) {
            emit t.Progress->stopRequested();
            EXPECT_EQ(t.StatusBar1->simpleText().toStdString(), "Aborting...");
            return platform::MessageAnswer::Yes;
        });
        t.Start();
        t.WaitForJob();
        // After the job ends, the status reports the cancel and no tar is kept. Both buttons are
        // enabled again and the progress bar no longer runs.
        EXPECT_EQ(t.StatusBar1->simpleText().toStdString(), "User canceled...");
        EXPECT_EQ(t.Unpacked(), nullptr);
        EXPECT_TRUE(t.btnOK->isEnabled() && t.btnClose->isEnabled());
        EXPECT_FALSE(t.Progress->running());
    };
    w.TestCommand();
}

TEST_F(CmdWindowsTest, ViewRunStartsTheSelectedEntryWithTheDialogsSettings) {
    Write("src/sub/tool.sh", "#!/bin/sh\nexit 0\n");
    Write("src/notes.txt", "notes");
    Shell("chmod 755 sub/tool.sh && zip -q ../r.zip sub/tool.sh notes.txt");
    // The recording launcher notes each call's kind, target and arguments instead of starting
    // anything. It is installed globally and reset to nullptr at the end, so later tests do not
    // see it.
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    TfrmMain w({}, store);
    Open(w, dir / "r.zip");
    Select(w, {"sub/tool.sh"});
    ASSERT_TRUE(w.actViewRun->isEnabled());
    // ExecRunFile stands in for the modal dialog. It returns whether the dialog was accepted, and
    // the window acts only on that.
    w.ExecRunFile = [](TfrmRunFile& d) {
        EXPECT_EQ(d.Edit1->text().toStdString(), "sub/tool.sh");
        EXPECT_EQ(d.lblHow->text().toStdString(), "Runs as a program: the archive marks it executable. If it is no "
                                                  "program, it opens with the program the desktop sets for its type.");
        // The arguments are split with quotes grouping words, so `--flag "a b"` becomes the two
        // arguments {"--flag", "a b"}.
        d.Edit2->setText("--flag \"a b\"");
        // With wait unchecked the program is started without waiting, which the launcher records
        // as "start".
        d.cbExecuteAndWait->setChecked(false);
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    w.actViewRun->trigger();
    w.WaitForJob();
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "start");
    // The target is the copy extracted into a run folder, keeping the entry's sub/ path.
    EXPECT_TRUE(launcher->calls[0].target.ends_with("/sub/tool.sh")) << launcher->calls[0].target;
    EXPECT_EQ(launcher->calls[0].args, (std::vector<std::string>{"--flag", "a b"}));
    // The extracted copy stays while the program runs.
    EXPECT_TRUE(fs::exists(launcher->calls[0].target));

    // An empty name to run is Cancel: nothing starts.
    launcher->calls.clear();
    w.ExecRunFile = [](TfrmRunFile& d) {
        // An accepted dialog with an empty name is treated like Cancel.
        d.Edit1->clear();
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    w.actViewRun->trigger();
    w.WaitForJob();
    EXPECT_TRUE(launcher->calls.empty());
    platform::SetLauncher(nullptr);
}

// The desktop's folders of the test: nothing installed, nothing set; the
// MIME database is the system's.
class DesktopSandbox {
public:
    // Creates empty data and config folders and links the system MIME database into the data path.
    // Type detection then works while no application or association exists. Each variable's old
    // value, or its absence, is saved before the variables are pointed into root. config-sys is
    // never created. Unsetting XDG_CURRENT_DESKTOP keeps desktop-named association lists out of
    // the search.
    explicit DesktopSandbox(const fs::path& root) : root_(root) {
        fs::create_directories(root / "home" / "applications");
        fs::create_directories(root / "config");
        fs::create_directories(root / "sys");
        fs::create_symlink("/usr/share/mime", root / "sys" / "mime");
        for (const char* v : kVariables) {
            const char* old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "sys").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "config-sys").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }
    ~DesktopSandbox() {
        // Restores each saved value, and unsets the variables that were absent before. Sandboxes
        // must be destroyed in the reverse order of creation, or the older values are lost.
        for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // The folders are read from the environment at call time, so the result is valid only while
    // this sandbox is alive.
    DesktopFolders Folders() const { return DesktopFolders::FromEnvironment(); }
    void Write(const fs::path& relative, const std::string& text) const {
        // Parent folders are made first, so a path such as sys/applications/kde/v.desktop needs no
        // preparation.
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

private:
    // saved_ holds these names in this order. Each name is a string literal, so the stored
    // pointers stay valid.
    static constexpr const char* kVariables[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                                 "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"};
    fs::path root_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Which program the desktop has for a file, by the desktop entries and the
// association lists.
TEST_F(CmdWindowsTest, TheDesktopHasAProgramForAFileByItsEntriesAndAssociations) {
    // The base entry names no type. Each case appends MimeType or Hidden lines as needed.
    const std::string viewer = "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\n";
    struct Case {
        const char* what;
        // Each pair is a path relative to the sandbox root and the text written there.
        std::vector<std::pair<const char*, std::string>> files;  // under the sandbox
        const char* file;
        bool canOpen;
    };
    // "main.c" is a C source type, which the system MIME database derives from text/plain.
    // "kde-v.desktop" is the desktop file ID of applications/kde/v.desktop, where the subfolder
    // becomes a dash-joined prefix. The octet-stream case shows a program for raw bytes is not
    // taken as a program for text.
    const Case cases[] = {
        {"nothing installed", {}, "notes.txt", false},
        {"an entry for the type", {{"home/applications/v.desktop", viewer + "MimeType=text/plain;\n"}}, "notes.txt",
         true},
        {"an entry for a type it derives from", {{"sys/applications/v.desktop", viewer + "MimeType=text/plain;\n"}},
         "main.c", true},
        {"an entry for another type", {{"home/applications/v.desktop", viewer + "MimeType=image/png;\n"}},
         "notes.txt", false},
        {"a hidden entry", {{"home/applications/v.desktop", viewer + "Hidden=true\nMimeType=text/plain;\n"}},
         "notes.txt", false},
        {"a user's entry hides the system's",
         {{"home/applications/v.desktop", viewer + "Hidden=true\n"},
          {"sys/applications/v.desktop", viewer + "MimeType=text/plain;\n"}},
         "notes.txt", false},
        {"a default naming an entry in a subfolder",
         {{"sys/applications/kde/v.desktop", viewer},
          {"config/mimeapps.list", "[Default Applications]\ntext/plain=kde-v.desktop;\n"}},
         "notes.txt", true},
        {"a default naming nothing installed",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=gone.desktop\n"}}, "notes.txt", false},
        {"an added association", {{"home/applications/v.desktop", viewer}, {"config/mimeapps.list",
                                   "[Added Associations]\ntext/plain=v.desktop;\n"}},
         "notes.txt", true},
        {"an association the user removed",
         {{"sys/applications/v.desktop", viewer + "MimeType=text/plain;\n"},
          {"config/mimeapps.list", "[Removed Associations]\ntext/plain=v.desktop;\n"}},
         "notes.txt", false},
        {"a program for any bytes opens no text file",
         {{"home/applications/v.desktop", viewer + "MimeType=application/octet-stream;\n"}}, "notes.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh root. The sandbox ends with the iteration, so the environment is
        // restored before the next case builds its own.
        const fs::path root = dir / "desktop";
        fs::remove_all(root);
        DesktopSandbox sandbox(root);
        for (const auto& [path, text] : c.files) sandbox.Write(path, text);
        const fs::path file = dir / c.file;
        // Every case's file gets the same source text, so only the name's type and the sandbox's
        // files decide the result.
        Write(c.file, "int main() { return 0; }\n");
        EXPECT_EQ(DesktopCanOpen(QString::fromStdString(file.string()), sandbox.Folders()), c.canOpen);
    }
}

// View/Run of a document the desktop has no program for says so and starts
// nothing; once a program is set for the type it is opened.
// A photo or a text whose first bytes are those of a script or an ELF
// program, even one marked executable, is opened by the desktop's program
// for its type, and the box says so; it is never run.
TEST_F(CmdWindowsTest, ViewRunOpensADocumentWhateverItsFirstBytes) {
    // photo.jpg holds a shell script and README.txt starts with the bytes the comment above
    // describes, padded to 64 bytes. Their names give an image type and a text type.
    Write("src/photo.jpg", "#!/bin/sh\necho ran > ran.txt\n");
    Write("src/README.txt", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\0'));
    // Both entries are stored with execute permission, so only type detection can keep them from
    // being run.
    Shell("chmod 755 photo.jpg && zip -q ../p.zip photo.jpg README.txt");
    DesktopSandbox sandbox(dir / "desktop");
    // One installed viewer covers both types, so each entry has a program to open it.
    sandbox.Write("home/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\n"
                                                      "Exec=viewer %f\nMimeType=image/jpeg;text/plain;\n");
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    TfrmMain w({}, store);
    Open(w, dir / "p.zip");
    for (const std::string entry : {"photo.jpg", "README.txt"}) {
        SCOPED_TRACE(entry);
        launcher->calls.clear();
        Select(w, {entry});
        w.ExecRunFile = [](TfrmRunFile& d) {
            // The label promises opening, not running, despite the execute bit stored in the
            // archive.
            EXPECT_EQ(d.lblHow->text().toStdString(), "Opens with the program the desktop sets for its type.");
            d.accept();
            return d.result() == QDialog::Accepted;
        };
        w.actViewRun->trigger();
        w.WaitForJob();
        ASSERT_EQ(launcher->calls.size(), 1u);
        EXPECT_EQ(launcher->calls[0].kind, "open");
        EXPECT_TRUE(launcher->calls[0].target.ends_with("/" + entry)) << launcher->calls[0].target;
        // The extracted copy handed to the opener has its owner execute bit removed.
        EXPECT_EQ(fs::status(launcher->calls[0].target).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    platform::SetLauncher(nullptr);
}

// Programs start for real; documents are recorded, not opened.
class RunsProgramsRecordsDocuments final : public platform::Launcher {
public:
    // Program calls are recorded and passed to the real desktop launcher, so scripts and binaries
    // actually run. Document calls are only recorded and report success.
    bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir) override {
        calls.push_back({"start", program});
        return real.StartProgram(program, args, dir);
    }
    int RunAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& dir) override {
        calls.push_back({"run", program});
        return real.RunAndWait(program, args, dir);
    }
    bool OpenDocument(const std::string& path) override {
        calls.push_back({"open", path});
        return true;
    }
    // The callback is dropped, so a document is never reported as not shown.
    bool OpenDocument(const std::string& path, std::function<void()>) override { return OpenDocument(path); }
    bool ComposeMail(const platform::MailRequest&) override { return false; }
    bool Dial(const std::string&) override { return false; }

    platform::DesktopLauncher real;
    std::vector<std::pair<std::string, std::string>> calls;  // kind, target
};

// An entry stored executable (as every file from a FAT disk is) runs only
// when the system runs it as a program; a text file is opened by the
// desktop's program for its type, without its execute bit, and never run.
TEST_F(CmdWindowsTest, ViewRunOfAnExecutableEntryThatIsNoProgramOpensItAsADocument) {
    // README is shell text without a #! line; tool.sh has one. true is a copy of a real binary, so
    // the three cases differ only in what the system accepts as a program.
    Write("src/README", "echo ran > ran.txt\n");
    Write("src/tool.sh", "#!/bin/sh\necho ran > ran.txt\n");
    fs::copy_file("/bin/true", dir / "src" / "true");
    Shell("chmod 755 README tool.sh true && zip -q ../x.zip README tool.sh true");
    DesktopSandbox sandbox(dir / "desktop");
    sandbox.Write("home/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\n"
                                                      "Exec=viewer %f\nMimeType=text/plain;\n");
    auto launcher = std::make_shared<RunsProgramsRecordsDocuments>();
    platform::SetLauncher(launcher);
    TfrmMain w({}, store);
    Open(w, dir / "x.zip");
    struct Case {
        const char* entry;
        bool wait;
        std::vector<std::pair<std::string, std::string>> calls;  // targets below the run folder
        bool ran;  // the script's file was written
    } cases[] = {
        {"README", true, {{"run", "README"}, {"open", "README"}}, false},
        {"README", false, {{"start", "README"}, {"open", "README"}}, false},
        {"tool.sh", true, {{"run", "tool.sh"}}, true},
        {"true", true, {{"run", "true"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.wait ? " waited for" : ""));
        launcher->calls.clear();
        boxes.clear();
        w.ListView1->clearSelection();
        Select(w, {c.entry});
        w.ExecRunFile = [&](TfrmRunFile& d) {
            d.cbExecuteAndWait->setChecked(c.wait);
            d.accept();
            return d.result() == QDialog::Accepted;
        };
        w.actViewRun->trigger();
        w.WaitForJob();
        std::vector<std::pair<std::string, std::string>> calls;
        std::string folder;
        // Each target is split at its last slash. For example, "/tmp/x/run/README" gives the
        // folder "/tmp/x/run/" and the name "README". folder keeps the last call's value, which
        // the checks below use.
        for (const auto& [kind, target] : launcher->calls) {
            folder = target.substr(0, target.rfind('/') + 1);
            calls.emplace_back(kind, target.substr(folder.size()));
        }
        EXPECT_EQ(calls, c.calls);
        // Falling back from running to opening shows no box and leaves the status line empty.
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(w.StatusBar1->simpleText().toStdString(), "");
        ASSERT_FALSE(folder.empty());
        if (calls.back().first == "open") {
            // When the last call was an open, the copy it names lost its execute bit.
            EXPECT_EQ(fs::status(folder + c.entry).permissions() & fs::perms::owner_exec, fs::perms::none);
        }
        EXPECT_EQ(fs::exists(folder + "ran.txt"), c.ran);
        // ran.txt is removed so a later case finding it in the same folder shows that case's run.
        fs::remove(folder + "ran.txt");
    }
    platform::SetLauncher(nullptr);
}

TEST_F(CmdWindowsTest, ViewRunOfADocumentWithoutAProgramSaysThatNoneIsSet) {
    Write("src/notes.txt", "notes");
    Shell("zip -q ../d.zip notes.txt");
    DesktopSandbox sandbox(dir / "desktop");
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    TfrmMain w({}, store);
    Open(w, dir / "d.zip");
    Select(w, {"notes.txt"});
    w.ExecRunFile = [](TfrmRunFile& d) {
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    w.actViewRun->trigger();
    w.WaitForJob();
    // With no program for the type, nothing is launched. One box names the type, and the status
    // says nothing was started.
    EXPECT_TRUE(launcher->calls.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "No program is set to open files of type \"" + DesktopTypeName("notes.txt").toStdString() +
                            "\", so notes.txt was not opened. Choose a program for this type in the desktop's "
                            "settings.");
    EXPECT_EQ(w.StatusBar1->simpleText().toStdString(), "Nothing was started from d.zip.");

    boxes.clear();
    // The entry is installed while the window stays open. The second trigger, with the same
    // selection, then opens the file, so the desktop folders are read again on each View/Run.
    sandbox.Write("home/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
    w.actViewRun->trigger();
    w.WaitForJob();
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "open");
    EXPECT_TRUE(launcher->calls[0].target.ends_with("/notes.txt")) << launcher->calls[0].target;
    platform::SetLauncher(nullptr);
}

// A launcher whose opener reports, when the test says so, that the
// desktop's program for the document did not show it.
class FailingOpener final : public platform::Launcher {
public:
    // Starting and running always fail here. Only the opener with a callback takes part in the
    // test.
    bool StartProgram(const std::string&, const std::vector<std::string>&, const std::string&) override {
        return false;
    }
    int RunAndWait(const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
    bool OpenDocument(const std::string&) override { return true; }
    // When atOnce is set, the not-shown callback fires inside the call, as if the program failed
    // at once. Otherwise it is stored for the test to fire later.
    bool OpenDocument(const std::string& path, std::function<void()> notShown) override {
        opened.push_back(path);
        if (atOnce) notShown();
        else this->notShown = std::move(notShown);
        return true;
    }
    bool ComposeMail(const platform::MailRequest&) override { return false; }
    bool Dial(const std::string&) override { return false; }

    bool atOnce = true;
    std::vector<std::string> opened;
    std::function<void()> notShown;
};

// View/Run of a document whose type has a program that cannot be started
// says so, whether the opener gives up while the run lasts or after it.
TEST_F(CmdWindowsTest, ViewRunOfADocumentWhoseProgramCannotStartSaysSo) {
    Write("src/notes.txt", "notes");
    Shell("zip -q ../d.zip notes.txt");
    DesktopSandbox sandbox(dir / "desktop");
    sandbox.Write("home/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=no-such-viewer %f\nMimeType=text/plain;\n");
    auto launcher = std::make_shared<FailingOpener>();
    platform::SetLauncher(launcher);
    TfrmMain w({}, store);
    Open(w, dir / "d.zip");
    Select(w, {"notes.txt"});
    w.ExecRunFile = [](TfrmRunFile& d) {
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    const std::string told = "The program set to open files of type \"" + DesktopTypeName("notes.txt").toStdString() +
                             "\" could not be started, so notes.txt was not opened. Check the program chosen for "
                             "this type in the desktop's settings.";
    // Both timings must lead to the same box and status.
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce);
        boxes.clear();
        launcher->atOnce = atOnce;
        launcher->opened.clear();
        w.actViewRun->trigger();
        w.WaitForJob();
        ASSERT_EQ(launcher->opened.size(), 1u);
        EXPECT_TRUE(launcher->opened[0].ends_with("/notes.txt")) << launcher->opened[0];
        // When the opener answers later, the run itself ends with no box and an empty status line.
        if (!atOnce) {
            // Started as far as the run could tell; the opener's thread tells later.
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(w.StatusBar1->simpleText().toStdString(), "");
            ASSERT_TRUE(launcher->notShown);
            // The stored callback is taken, leaving null, and run on a separate thread, as an
            // opener's own thread would. The thread is joined, and processEvents lets the main
            // thread handle what the callback posted; only then do the box and status appear.
            std::thread(std::exchange(launcher->notShown, nullptr)).join();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(boxes, std::vector<std::string>{told});
        EXPECT_EQ(w.StatusBar1->simpleText().toStdString(), "Nothing was started from d.zip.");
    }
    platform::SetLauncher(nullptr);
}

TEST_F(CmdWindowsTest, TheEncodeWindowRefusesOneFileUnderTwoNamesAndItsOutputDecodes) {
    std::string bytes;
    // The value is truncated to a char, giving a long binary pattern without short repeats. For
    // example, i = 300 gives 3900 + 1 = 3901, stored as 61.
    for (int i = 0; i < 20000; ++i) bytes += char(i * 13 + (i >> 8));
    Write("src/pack.zip", bytes);
    TfrmMain w({}, store);
    TfrmUUEncode& e = *w.frmUUEncode;
    // Prepare fills in the input and derives the output beside it with ".uue".
    e.Prepare((dir / "src" / "pack.zip").string());
    EXPECT_EQ(e.Edit2->text().toStdString(), (dir / "src" / "pack.uue").string());
    EXPECT_TRUE(e.btnOK->isEnabled());
    // Choosing a method gives its extension: ".xxe", and ".enc" for UUencode.
    e.rbXX->click();
    EXPECT_EQ(e.Edit2->text().toStdString(), (dir / "src" / "pack.xxe").string());
    e.rbUU->click();
    EXPECT_EQ(e.Edit2->text().toStdString(), (dir / "src" / "pack.enc").string());

    // The same file typed another way: refused, both boxes emptied.
    e.Edit2->setText("../src/./pack.zip");
    e.Start();
    EXPECT_FALSE(e.Running());
    EXPECT_EQ(boxes, std::vector<std::string>{kSameInOut});
    EXPECT_TRUE(e.Edit1->text().isEmpty() && e.Edit2->text().isEmpty());
    EXPECT_FALSE(e.btnOK->isEnabled());
    EXPECT_EQ(Read(dir / "src" / "pack.zip"), bytes);

    // Browsing to a file already ending in ".ENC" gives the same refusal.
    Write("src/old.ENC", "x");
    boxes.clear();
    // BrowseInput stands in for the file dialog. With UUencode still chosen, the derived output is
    // old.enc, which differs from the input only in case and is refused the same way.
    e.BrowseInput = [&] { return QString::fromStdString((dir / "src" / "old.ENC").string()); };
    e.btnBrowse->click();
    EXPECT_EQ(boxes, std::vector<std::string>{kSameInOut});

    // Both boxes were cleared by the refusal, so Prepare fills them again before the real run.
    e.Prepare((dir / "src" / "pack.zip").string());
    e.Edit2->setText("pack.uue");  // beside the input
    e.Start();
    // Start returns while the encode still runs as a background job, with OK disabled until it
    // ends.
    EXPECT_TRUE(e.Running());
    EXPECT_FALSE(e.btnOK->isEnabled());
    e.WaitForJob();
    EXPECT_FALSE(e.Running());
    fs::create_directories(dir / "dec");
    // Decoding with the system uudecode and comparing bytes shows the encoded output is complete
    // and correct.
    Shell("cd ../dec && uudecode -o out.bin ../src/pack.uue");
    EXPECT_EQ(Read(dir / "dec" / "out.bin"), bytes);
}

TEST_F(CmdWindowsTest, CommentEditsReachTheArchiveOnOkAndCancelChangesNothing) {
    Write("src/a.txt", std::string(2000, 'a'));
    Write("src/b.txt", "bee");
    Write("src/sub/c.txt", "sea");
    // sfx.zip is c.zip with a 4-byte stub in front. zip -A adjusts its offsets for that prefix, so
    // both a plain zip and one with leading bytes are edited.
    Shell("zip -q ../c.zip a.txt b.txt sub/c.txt && printf 'stub' > ../stub && cat ../stub ../c.zip > ../sfx.zip && "
          "zip -q -A ../sfx.zip");
    for (const char* name : {"c.zip", "sfx.zip"}) {
        SCOPED_TRACE(name);
        const fs::path zip = dir / name;
        // The entry lines, with sizes, CRCs and names, are taken before any edit, to show a
        // comment commit leaves the entries unchanged.
        const std::string entriesBefore = Shell("unzip -v '" + zip.string() + "' | grep -E 'txt$'");
        TfrmMain w({}, store);
        // This keeps the archive comment from being shown when the file opens.
        w.ShowArchiveComment = [](const std::string&) {};
        Open(w, zip);
        ASSERT_TRUE(w.actComment->isEnabled());

        // Cancel: the file stays byte for byte.
        const std::string before = Read(zip);
        w.ExecEditComments = [](TfrmEditComments& d) {
            // The edits wait for the comments to load. Otherwise the loaded text could overwrite
            // what the test types.
            d.WaitLoaded();
            d.Memo1->setPlainText("thrown away");
            d.ScrollBar1->setValue(2);
            // Rejecting after editing and scrolling must leave the file unchanged, byte for byte.
            d.reject();
            return false;
        };
        w.CommentCommand();
        w.WaitForJob();
        EXPECT_EQ(Read(zip), before);

        // Edit entry 2, scroll to 3, edit the archive comment, Ok.
        std::string labelOf2;
        w.ExecEditComments = [&](TfrmEditComments& d) {
            d.WaitLoaded();
            // Scroll positions count entries from 1 in archive order: 2 is b.txt and 3 is
            // sub/c.txt, shown as "3 of 3".
            d.ScrollBar1->setValue(2);
            labelOf2 = d.lblFileName->text().toStdString();
            d.Memo1->setPlainText("comment of b");
            // Moving away from entry 2 keeps its typed comment for the commit on Ok.
            d.ScrollBar1->setValue(3);
            EXPECT_EQ(d.lblPosition->text().toStdString(), "3 of 3");
            // The first click switches the memo to the archive comment. The second asks whether to
            // save it, and the fixture's hook answers Yes.
            d.btnEditMain->click();
            d.Memo1->setPlainText("Main comment");
            d.btnEditMain->click();  // "Save main archive comment?" Yes
            d.accept();
            return true;
        };
        w.CommentCommand();
        w.WaitForJob();  // the commit
        w.WaitForJob();  // the listing after it
        EXPECT_EQ(labelOf2, "b.txt");
        EXPECT_NE(Shell("zipinfo -z '" + zip.string() + "'").find("Main comment"), std::string::npos);
        EXPECT_NE(Shell("zipinfo -v '" + zip.string() + "'").find("comment of b"), std::string::npos);
        EXPECT_EQ(Shell("unzip -v '" + zip.string() + "' | grep -E 'txt$'"), entriesBefore);
        // Shell fails the test on a nonzero exit, so unzip must find every entry intact after the
        // commit.
        Shell("unzip -tq '" + zip.string() + "'");
    }
}

TEST_F(CmdWindowsTest, TheExtractDialogStaysOpenOnAMissingFolderAndWithoutRowsTakesAllFiles) {
    // The extract dialog is driven alone, without a main window.
    TfrmExtract d;
    d.show();
    // The second argument says whether rows are selected in the list. With false, choosing
    // "Selected Files" falls back to "All Files".
    d.Prepare(dir.string(), false);
    // Nothing selected in the list: "Selected Files" goes back to "All Files".
    d.rbSelected->click();
    EXPECT_TRUE(d.rbAll->isChecked());
    d.Prepare(dir.string(), true);
    d.rbSelected->click();
    EXPECT_TRUE(d.rbSelected->isChecked());

    const std::string missing = (dir / "nowhere").string();
    d.Edit1->setText(QString::fromStdString(missing));
    // Focus is moved off the folder box, so the check below shows the dialog puts it back after
    // the refusal.
    d.CheckBox1->setFocus();
    d.btnExtract->click();
    // The box gives the path, a blank line and "...not found.". The dialog stays visible with a
    // Rejected result.
    EXPECT_EQ(boxes, std::vector<std::string>{missing + "\n\n ...not found."});
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), d.Edit1);

    struct Case {
        std::string text;
    } accepted[] = {{dir.string()}, {""}};
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.text);
        d.show();
        // The result is reset before each click, so Accepted can only come from that click.
        d.setResult(QDialog::Rejected);
        d.Edit1->setText(QString::fromStdString(c.text));
        d.btnExtract->click();
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
    }
    // Only the missing-folder box was shown; neither accepted case adds one.
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace telvo::zipman
