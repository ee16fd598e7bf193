// TelvoEditor's window offscreen, every dialog answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScrollArea>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextList>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/tests/syscall_faults.h"
#include "notepad/rtf/rtf.h"
#include "notepad/ui/dialogs.h"
#include "notepad/ui/loader.h"
#include "notepad/ui/mainwindow.h"
#include "notepad/ui/program.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform/ui/onscreen.h"
#include "platform/ui/tests/onscreen_check.h"

namespace telvo::notepad {
namespace {

// Answers from queues; what was asked is kept.
class FakeDialogs : public EditorDialogs {
public:
    std::deque<QString> files;     // open, save and picture dialogs; "" is Cancel
    std::deque<Answer> answers;    // the save question
    std::deque<bool> confirmations;  // yes-or-no questions
    std::function<void()> onConfirm;  // runs while such a question would show
    QStringList asked, warnings, errors, saveFilters, dialogFolders;
    QString printPdf;              // where the print dialog sends the job; empty: Cancel
    QString printedDocName;
    std::optional<QColor> color;
    std::optional<QFont> font;
    int setups = 0;

    QString Next() {
        if (files.empty()) {
            ADD_FAILURE() << "no file answer left";
            return {};
        }
        QString f = files.front();
        files.pop_front();
        return f;
    }
    QString OpenFile(QWidget*, const QString& folder, const QString&) override {
        dialogFolders << folder;
        return Next();
    }
    QString SaveFile(QWidget*, const QString& folder, const QString& name, const QString& filter,
                     const QString&) override {
        saveFilters << name + "|" + filter;
        dialogFolders << folder;
        return Next();
    }
    QString OpenPicture(QWidget*, const QString&, const QString&) override { return Next(); }
    Answer Ask(QWidget*, const QString& caption, const QString& text) override {
        asked << caption + ": " + text;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question " << text.toStdString();
            return Answer::Cancel;
        }
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool Confirm(QWidget*, const QString& caption, const QString& text) override {
        asked << caption + ": " + text;
        if (onConfirm) onConfirm();
        if (confirmations.empty()) {
            ADD_FAILURE() << "unexpected question " << text.toStdString();
            return false;
        }
        const bool yes = confirmations.front();
        confirmations.pop_front();
        return yes;
    }
    void Warn(QWidget*, const QString& text) override { warnings << text; }
    void ShowError(QWidget*, const QString& text) override {
        errors << text;
        if (onError) onError();
    }
    std::function<void()> onError;  // runs while the error box would show
    bool Print(QWidget*, QPrinter& printer) override {
        if (printPdf.isEmpty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printPdf);
        return true;
    }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return font; }
    std::optional<QColor> ChooseColor(QWidget*, const QColor&) override { return color; }
    bool ColorSetup(QWidget*, bool& h, bool& v) override {
        ++setups;
        h = v = true;
        return true;
    }
};

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QGuiApplication::clipboard()->clear();
    }
    TfrmEditorMain& Open(const QString& argument) {
        window = std::make_unique<TfrmEditorMain>(argument, dialogs);
        window->show();
        window->Editor->setFocus();
        return *window;
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Each name in folder, hidden ones too, with its bytes.
    static QMap<QString, QByteArray> Contents(const QString& folder) {
        QMap<QString, QByteArray> out;
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                          QDir::NoDotAndDotDot))
            out[name] = Read(folder + "/" + name);
        return out;
    }
    // Files in folder that this process holds open though no name is left
    // to them: their room on the disk stays taken until they are closed.
    static int UnnamedFilesIn(const QString& folder) {
        const QString prefix = QFileInfo(folder).canonicalFilePath() + "/";
        int n = 0;
        for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096] = {};
            if (::readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), target, sizeof target - 1) <= 0)
                continue;
            const QString path = QFile::decodeName(target);
            if (path.startsWith(prefix) && path.endsWith(" (deleted)")) ++n;
        }
        return n;
    }
    static QStringList UndoList(TfrmEditorMain& w) {
        QStringList out;
        for (int i = 0; i < w.rgiUndo->itemCount(0); ++i) out << w.rgiUndo->item({0, i}).caption;
        return out;
    }
    // Key presses carrying each character, as a keyboard gives them.
    static void Type(TfrmEditorMain& w, const QString& text) {
        for (const QChar ch : text) {
            const int key = ch.unicode() < 0x80 ? QTest::asciiToKey(char(ch.unicode())) : int(Qt::Key_unknown);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w.Editor, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w.Editor, &release);
        }
    }

    // The one application object of the program, made on first use and
    // never destroyed: its input devices outlive exit handlers otherwise.
    static QApplication& App() {
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
        static int argc = 1;
        static char name[] = "notepad_ui_tests";
        static char* argv[] = {name, nullptr};
        return *new QApplication(argc, argv);
    }
    QApplication& app = App();
    QTemporaryDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<TfrmEditorMain> window;
};

// The window shows whole and centred on the screen at its first show, as
// wide as its ribbon needs (wider than the designed 864 pixels).
TEST_F(Editor, TheWindowShowsWholeAndCentredOnTheScreen) {
    ui::keepWindowsOnScreen();
    window = std::make_unique<TfrmEditorMain>(QString(), dialogs);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (window->Ribbon->sizeHint().width() > area.width()) GTEST_SKIP() << "the screen is narrower than the ribbon";
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height();
    EXPECT_NEAR(frame.center().x(), area.center().x(), 2);
    EXPECT_GE(window->width(), window->Ribbon->sizeHint().width());
    // The last group of the ribbon, "Insert images/objects", shows whole.
    QWidget* insert = window->Group("Insert images/objects");
    EXPECT_LE(insert->mapTo(window.get(), QPoint(insert->width(), 0)).x(), window->width());
    ui::keepWindowsOnScreen(false);
}

// On a work area narrower than the ribbon the window fits the area and the
// ribbon's groups scroll by the arrows at its side, so that every group can
// be reached; on a wide one the ribbon shows whole without arrows.
TEST_F(Editor, OnASmallScreenTheRibbonScrollsToEveryGroup) {
    struct Case {
        QRect area;
        bool scrolls;
    };
    const Case cases[] = {{{0, 0, 1024, 768}, true}, {{0, 28, 1280, 772}, true}, {{0, 0, 1600, 960}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area.width());
        ui::useScreens({{{0, 0, c.area.right() + 1, c.area.bottom() + 1}, c.area}});
        ui::keepWindowsOnScreen();
        window = std::make_unique<TfrmEditorMain>(QString(), dialogs);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QRect framed = window->geometry().marginsAdded(ui::windowFrameOf(window.get()));
        EXPECT_TRUE(c.area.contains(framed)) << framed.x() << "," << framed.y() << " " << framed.width() << "x"
                                             << framed.height();
        QToolButton *forward = nullptr, *back = nullptr;
        for (QToolButton* b : window->Ribbon->findChildren<QToolButton*>()) {
            if (b->arrowType() == Qt::RightArrow && b->isVisible()) forward = b;
            if (b->arrowType() == Qt::LeftArrow) back = b;
        }
        EXPECT_EQ(forward != nullptr, c.scrolls);
        // Scrolled to its end the last group shows whole, scrolled back the first.
        auto whole = [&](const char* caption) {
            QWidget* group = window->Group(caption);
            const QRect r(group->mapTo(window->Ribbon, QPoint(0, 0)), group->size());
            return window->Ribbon->rect().contains(r);
        };
        for (int i = 0; forward && forward->isVisible() && i < 100; ++i) forward->click();
        EXPECT_TRUE(whole("Insert images/objects"));
        EXPECT_EQ(back && back->isVisible(), c.scrolls);
        for (int i = 0; back && back->isVisible() && i < 100; ++i) back->click();
        EXPECT_TRUE(whole("Clipboard"));
        window->close();
        window.reset();
        ui::keepWindowsOnScreen(false);
        ui::useScreens({});
    }
}

// The open and save dialogs start where the document is, else in the
// user's documents folder (the home folder without one); never in the
// program's folder.
TEST_F(Editor, FileDialogsStartAmongTheUsersDocuments) {
    const QString home = Path("home");
    QDir().mkpath(home + "/.config");
    QFile dirs(home + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    dirs.close();
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    struct Case {
        const char* what;
        bool documentsFolder;  // the folder exists
        QString argument;
        QString folder;
    };
    QDir().mkpath(Path("elsewhere"));
    Write(Path("elsewhere/memo.rtf"), R"({\rtf1 memo\par})");
    const Case cases[] = {
        {"a new document", true, {}, home + "/Papers"},
        {"no documents folder", false, {}, home},
        {"a document of its own folder", true, Path("elsewhere/memo.rtf"), Path("elsewhere")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.documentsFolder)
            QDir().mkpath(home + "/Papers");
        else
            QDir(home + "/Papers").removeRecursively();
        TfrmEditorMain& w = Open(c.argument);
        dialogs.dialogFolders.clear();
        dialogs.files = {"", ""};
        w.actSaveRich->trigger();
        w.actOpen->trigger();
        EXPECT_EQ(dialogs.dialogFolders, (QStringList{c.folder, c.folder}));
    }
    qputenv("HOME", oldHome);
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(Editor, TheArgumentChoosesDocumentAndMode) {
    Write(Path("Memo.RTF"), R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Hello \b world\b0\par})");
    Write(Path("-reverse notes \xC3\xBC.txt"), "plain text\r\n");
    struct Case {
        QString argument;
        QString path;
        Mode mode;
        QString text;
    } cases[] = {
        {QString(), "Document1.rtf", Mode::Rich, ""},
        {Path("Memo.RTF"), Path("Memo.RTF"), Mode::Rich, "Hello world"},
        {Path("-reverse notes \xC3\xBC.txt"), Path("-reverse notes \xC3\xBC.txt"), Mode::Plain, "plain text\n"},
        {Path("missing.htm"), Path("missing.htm"), Mode::Plain, ""},
        {Path("new.rtf"), Path("new.rtf"), Mode::Rich, ""},
    };
    for (const Case& c : cases) {
        TfrmEditorMain& w = Open(c.argument);
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(w.FDocumentPath, c.path);
        EXPECT_EQ(w.DocumentMode(), c.mode);
        EXPECT_EQ(w.Editor->toPlainText().trimmed(), c.text.trimmed());
        EXPECT_EQ(w.windowTitle(), "Telvo Editor - " + QFileInfo(c.path).fileName());
        const bool rich = c.mode == Mode::Rich;
        EXPECT_EQ(w.Group("Contact Fileds")->isVisibleTo(&w), !rich);
        EXPECT_EQ(w.Group("Paragraph")->isVisibleTo(&w), rich);
        EXPECT_EQ(w.Group("Font and Colors")->isVisibleTo(&w), rich);
        EXPECT_EQ(w.Group("Insert images/objects")->isVisibleTo(&w), rich);
        EXPECT_EQ(w.SymbolGalleryView->isVisibleTo(&w), rich);
        EXPECT_EQ(w.actSaveRich->isVisible(), rich);
        // Nothing to save until the text changes.
        EXPECT_FALSE(w.actSave->isEnabled());
        // An existing file heads the recent pane.
        const QStringList recent = w.Ribbon->applicationMenu()->recentDocuments();
        EXPECT_EQ(recent, QFileInfo(c.path).isFile() ? QStringList{c.path} : QStringList{});
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// A new rich document asks for a name; a missing plain one is written where
// it was named, as text, with no question.
TEST_F(Editor, SavingNewDocuments) {
    {
        TfrmEditorMain& w = Open({});
        Type(w, "Hello");
        EXPECT_TRUE(w.actSave->isEnabled());
        EXPECT_EQ(w.lblModified->text(), "Modified");
        EXPECT_FALSE(w.imgModified->pixmap().isNull());  // the indicator's picture beside it
        dialogs.files = {Path("hello.rtf")};
        w.actSave->trigger();
        EXPECT_EQ(dialogs.saveFilters, QStringList{"Document1|Rich Text Files (*.rtf)|*.rtf"});
        EXPECT_EQ(w.FDocumentPath, Path("hello.rtf"));
        EXPECT_EQ(w.windowTitle(), "Telvo Editor - hello.rtf");
        EXPECT_FALSE(w.actSave->isEnabled());
        EXPECT_EQ(w.lblModified->text(), "");
        EXPECT_TRUE(w.imgModified->pixmap().isNull());
        QTextDocument back;
        ASSERT_TRUE(rtf::Read(Read(Path("hello.rtf")), back).ok());
        EXPECT_EQ(back.toPlainText(), "Hello");
    }
    {
        TfrmEditorMain& w = Open(Path("memo.txt"));
        Type(w, "first line");
        QTest::keyClick(w.Editor, Qt::Key_Return);
        Type(w, QString::fromUtf8("caf\u00E9 \u20AC"));
        w.actSave->trigger();  // no dialog answer queued: none may be shown
        EXPECT_EQ(Read(Path("memo.txt")), "first line\ncaf\xC3\xA9 \xE2\x82\xAC");
        EXPECT_EQ(w.FDocumentPath, Path("memo.txt"));
    }
    // "letter.htm" is written as itself, never as "letter.txt"; a file
    // with Windows line ends keeps them; Windows-1252 is read and written
    // as such.
    Write(Path("letter.htm"), "<p>Dear caf\xE9</p>\r\n");
    {
        TfrmEditorMain& w = Open(Path("letter.htm"));
        EXPECT_EQ(w.Editor->toPlainText(), QString::fromUtf8("<p>Dear caf\u00E9</p>\n"));
        w.Editor->moveCursor(QTextCursor::End);
        Type(w, "<p>x</p>");
        w.actSave->trigger();
        EXPECT_EQ(Read(Path("letter.htm")), "<p>Dear caf\xE9</p>\r\n<p>x</p>");
        EXPECT_FALSE(QFile::exists(Path("letter.txt")));
    }
    EXPECT_TRUE(dialogs.files.empty());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// A plain file saved after one character was typed at its end differs
// from what it was by that character alone: no-break spaces, line and
// paragraph separators, tabs, its line ends (mixed ones too), its mark and
// its encoding stay. Shift+Enter ends a line as the file's lines end.
TEST_F(Editor, SavingAPlainFileChangesOnlyWhatWasTyped) {
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"utf-8 with separators", "no\xC2\xA0" "break\tspace\xE2\x80\xA8line\xE2\x80\xA9paragraph\n\xC2\xA0\n"},
        {"crlf, no final line end", "one\xC2\xA0two\r\n\tthree\r\nfour\xC2\xA0"},
        {"a mark", "\xEF\xBB\xBFmarked\xC2\xA0text\r\n"},
        {"mixed line ends", "crlf\r\nlf\ncr\rcrlf\r\n"},
        {"windows-1252", "caf\xE9\xA0\x80\x81\x9D\tend\r\n"},
        {"cr", "old\rmac\r"},
    };
    // Windows-1252 as Debian's iconv writes it.
    QProcess iconv;
    iconv.start("/usr/bin/iconv", {"-f", "UTF-8", "-t", "WINDOWS-1252"});
    iconv.write("Caf\xC3\xA9 \xE2\x80\x93 10\xC2\xA0\xE2\x82\xAC\r\nna\xC3\xAFve\r\n");
    iconv.closeWriteChannel();
    ASSERT_TRUE(iconv.waitForFinished(60000));
    const QByteArray fromIconv = iconv.readAllStandardOutput();
    ASSERT_EQ(fromIconv, "Caf\xE9 \x96 10\xA0\x80\r\nna\xEFve\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("memo.txt"), c.bytes);
        TfrmEditorMain& w = Open(Path("memo.txt"));
        w.Editor->moveCursor(QTextCursor::End);
        Type(w, "x");
        w.actSave->trigger();
        EXPECT_EQ(Read(Path("memo.txt")), c.bytes + "x");
    }
    {
        Write(Path("iconv.txt"), fromIconv);
        TfrmEditorMain& w = Open(Path("iconv.txt"));
        EXPECT_EQ(w.Editor->document()->firstBlock().text(), QString::fromUtf8("Caf\u00E9 \u2013 10\u00A0\u20AC"));
        w.Editor->moveCursor(QTextCursor::End);
        Type(w, "x");
        w.actSave->trigger();
        EXPECT_EQ(Read(Path("iconv.txt")), fromIconv + "x");
    }
    Write(Path("memo.txt"), "one\r\n");
    TfrmEditorMain& w = Open(Path("memo.txt"));
    w.Editor->moveCursor(QTextCursor::End);
    QTest::keyClick(w.Editor, Qt::Key_Return, Qt::ShiftModifier);
    Type(w, "two");
    w.actSave->trigger();
    EXPECT_EQ(Read(Path("memo.txt")), "one\r\n\r\ntwo");
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join("\n").toStdString();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// A typed character that the file's encoding cannot hold is asked about
// before anything is written: No leaves the file and keeps the document
// modified; Yes writes the file in UTF-8, which later saves keep.
TEST_F(Editor, ACharacterTheEncodingCannotHoldIsAskedAbout) {
    const QString question =
        "Telvo Editor: The file \"memo.txt\" is stored in Windows-1252, which cannot hold the character "
        "\"\u263A\" (U+263A) in line 2.\nSave it in UTF-8 instead? Every other character of the file is then written "
        "in UTF-8 as it is shown here, and programs that read it as Windows-1252 show its accented letters and symbols "
        "differently. No leaves the file as it is.";
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        Write(Path("memo.txt"), "caf\xE9\r\n");
        TfrmEditorMain& w = Open(Path("memo.txt"));
        w.Editor->moveCursor(QTextCursor::End);
        Type(w, QString::fromUtf8("\u263A"));
        dialogs.asked.clear();
        dialogs.confirmations = {yes};
        QByteArray atQuestion;
        dialogs.onConfirm = [&] { atQuestion = Read(Path("memo.txt")); };
        w.actSave->trigger();
        dialogs.onConfirm = nullptr;
        EXPECT_EQ(dialogs.asked, QStringList{question});
        EXPECT_EQ(atQuestion, "caf\xE9\r\n");
        EXPECT_EQ(Read(Path("memo.txt")), yes ? QByteArray("caf\xC3\xA9\r\n\xE2\x98\xBA") : QByteArray("caf\xE9\r\n"));
        EXPECT_EQ(w.Editor->document()->isModified(), !yes);
        if (!yes) continue;
        Type(w, "!");
        w.actSave->trigger();
        EXPECT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(Read(Path("memo.txt")), "caf\xC3\xA9\r\n\xE2\x98\xBA!");
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// The question before a modified document is dropped, for New, Open and
// closing the window.
TEST_F(Editor, TheSaveQuestion) {
    struct Case {
        const char* what;
        Answer answer;
        QString saveTo;  // the save dialog's answer after Yes; "" is Cancel
        bool dropped;
    } cases[] = {
        {"cancel", Answer::Cancel, {}, false},
        {"no", Answer::No, {}, true},
        {"yes, saved", Answer::Yes, "saved.rtf", true},
        {"yes, save cancelled", Answer::Yes, "", false},
    };
    for (const auto& command : {"new", "open", "close"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.what);
            Write(Path("other.rtf"), R"({\rtf1 other\par})");
            QFile::remove(Path("saved.rtf"));
            TfrmEditorMain& w = Open({});
            Type(w, "draft");
            dialogs.asked.clear();
            dialogs.answers = {c.answer};
            if (c.answer == Answer::Yes) dialogs.files.push_back(c.saveTo.isEmpty() ? QString() : Path(c.saveTo));
            if (std::string(command) == "open") dialogs.files.push_back(Path("other.rtf"));
            bool closed = false;
            if (std::string(command) == "new") {
                w.actNew->trigger();
            } else if (std::string(command) == "open") {
                w.actOpen->trigger();
            } else {
                closed = w.close();
            }
            EXPECT_EQ(dialogs.asked,
                      QStringList{"Telvo Editor: Do you want to save the changes you made to \"Document1.rtf\"?"});
            const QString expected = !c.dropped ? "draft" : std::string(command) == "open" ? "other" : "";
            if (std::string(command) == "close") {
                EXPECT_EQ(closed, c.dropped);
            } else {
                EXPECT_EQ(w.Editor->toPlainText().trimmed(), expected);
            }
            EXPECT_EQ(QFile::exists(Path("saved.rtf")), !c.saveTo.isEmpty());
            dialogs.files.clear();
        }
    }
}

// Save As Text writes a copy: the document keeps its name, path and
// modified flag; Save As Rich renames it.
TEST_F(Editor, SaveAsTextAndRich) {
    Write(Path("memo.rtf"), R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 one\par two\par})");
    TfrmEditorMain& w = Open(Path("memo.rtf"));
    w.Editor->moveCursor(QTextCursor::End);
    QTest::keyClick(w.Editor, Qt::Key_Return);
    Type(w, "three");
    dialogs.files = {Path("copy.txt")};
    w.actSaveText->trigger();
    EXPECT_EQ(dialogs.saveFilters.last(), "memo|Plain text (*.txt)|*.txt");
    EXPECT_EQ(Read(Path("copy.txt")), "one\ntwo\nthree");
    EXPECT_EQ(w.FDocumentPath, Path("memo.rtf"));
    EXPECT_TRUE(w.Editor->document()->isModified());
    EXPECT_TRUE(w.actSave->isEnabled());

    dialogs.files = {Path("renamed.rtf")};
    w.actSaveRich->trigger();
    EXPECT_EQ(w.FDocumentPath, Path("renamed.rtf"));
    EXPECT_FALSE(w.Editor->document()->isModified());
    EXPECT_EQ(w.Ribbon->applicationMenu()->recentDocuments(), (QStringList{Path("renamed.rtf"), Path("memo.rtf")}));
    // The recent pane opens its documents.
    emit w.Ribbon->applicationMenu()->recentDocumentChosen(Path("memo.rtf"));
    EXPECT_EQ(w.FDocumentPath, Path("memo.rtf"));
    EXPECT_EQ(w.Editor->toPlainText(), "one\ntwo");
    emit w.Ribbon->applicationMenu()->recentDocumentChosen(Path("renamed.rtf"));
    // Save writes the document where it is now, with no dialog.
    w.Editor->moveCursor(QTextCursor::End);
    Type(w, "!");
    w.actSave->trigger();
    QTextDocument back;
    ASSERT_TRUE(rtf::Read(Read(Path("renamed.rtf")), back).ok());
    EXPECT_EQ(back.toPlainText(), "one\ntwo\nthree!");
    EXPECT_TRUE(dialogs.files.empty());
}

TEST_F(Editor, AFileThatCannotBeReadOrWrittenLeavesTheDocument) {
    TfrmEditorMain& w = Open(Path("notes.txt"));
    Type(w, "keep me");
    dialogs.answers = {Answer::No};
    dialogs.files = {Path("no such folder/x.rtf")};
    w.actOpen->trigger();
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(w.Editor->toPlainText(), "keep me");
    EXPECT_EQ(w.FDocumentPath, Path("notes.txt"));
    // A folder that is not there: the save fails, the document stays modified.
    w.SetDocumentFile(Path("no such folder/notes.txt"));
    w.actSave->trigger();
    EXPECT_EQ(dialogs.errors.size(), 2);
    EXPECT_TRUE(w.Editor->document()->isModified());
}

// A save the disk refuses, at once or part way, leaves every file of the
// folder as it was, removes and closes its temporary file before the box
// tells the system's reason, and keeps the document modified under its
// name; once there is room the same command saves.
TEST_F(Editor, ASaveOnAFullDiskKeepsTheFileAndTheDocument) {
    const QString notes = Path("Notes");
    QByteArray note = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 )";
    for (int i = 0; i < 80; ++i) note += "A line of the note that must outlive a full disk.\\par\n";
    note += "}";
    struct Case {
        const char* what;
        QString document;  // in notes; "" for a new document
        QAction* TfrmEditorMain::*command;
        QString answer;    // the save dialog's, in notes; "" when none is shown
        QString target;
        qint64 room;  // bytes the disk still takes
    } cases[] = {
        {"Save of a note", "Keep.rtf", &TfrmEditorMain::actSave, "", "Keep.rtf", 0},
        {"Save of a note, the disk filling up on the way", "Keep.rtf", &TfrmEditorMain::actSave, "", "Keep.rtf", 1000},
        {"Save of the empty new note the gadget made", "New Note0.rtf", &TfrmEditorMain::actSave, "", "New Note0.rtf",
         0},
        {"Save of a plain note", "Keep.txt", &TfrmEditorMain::actSave, "", "Keep.txt", 10},
        {"Save of a new document", "", &TfrmEditorMain::actSave, "Fresh.rtf", "Fresh.rtf", 0},
        {"Save As rich", "Keep.rtf", &TfrmEditorMain::actSaveRich, "Other.rtf", "Other.rtf", 1000},
        {"Save As text", "Keep.rtf", &TfrmEditorMain::actSaveText, "Other.txt", "Other.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(notes).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(notes));
        Write(notes + "/Keep.rtf", note);
        Write(notes + "/Keep.txt", "A plain note\n");
        Write(notes + "/New Note0.rtf", "");
        TfrmEditorMain& w = Open(c.document.isEmpty() ? QString() : notes + "/" + c.document);
        w.Editor->moveCursor(QTextCursor::End);
        Type(w, "typed");
        const QString path = w.FDocumentPath, title = w.windowTitle();
        const QMap<QString, QByteArray> before = Contents(notes);
        QMap<QString, QByteArray> atBox;
        int unnamedAtBox = -1;
        dialogs.errors.clear();
        dialogs.onError = [&] {
            atBox = Contents(notes);
            unnamedAtBox = UnnamedFilesIn(notes);
        };
        if (!c.answer.isEmpty()) dialogs.files = {notes + "/" + c.answer};
        {
            test::WriteFault full(notes.toStdString(), ENOSPC, c.room);
            (w.*c.command)->trigger();
            EXPECT_GT(full.Failed(), 0);
        }
        dialogs.onError = nullptr;
        const QString target = notes + "/" + c.target;
        EXPECT_EQ(dialogs.errors, QStringList{"Cannot create file \"" + target + "\". No space left on device"});
        EXPECT_EQ(atBox, before);
        EXPECT_EQ(unnamedAtBox, 0);
        EXPECT_EQ(Contents(notes), before);
        EXPECT_TRUE(w.Editor->document()->isModified());
        EXPECT_TRUE(w.actSave->isEnabled());
        EXPECT_EQ(w.lblModified->text(), "Modified");
        EXPECT_EQ(w.FDocumentPath, path);
        EXPECT_EQ(w.windowTitle(), title);

        if (!c.answer.isEmpty()) dialogs.files = {notes + "/" + c.answer};
        (w.*c.command)->trigger();
        EXPECT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(Read(target).contains("typed"));
    }
}

// A pipe under the document's name stays a pipe, and the box says why
// nothing was written.
TEST_F(Editor, ASaveOntoAPipeLeavesThePipe) {
    const QString pipe = Path("Pipe.rtf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    TfrmEditorMain& w = Open(pipe);
    Type(w, "typed");
    w.actSave->trigger();
    EXPECT_EQ(dialogs.errors, QStringList{"Cannot create file \"" + pipe + "\". It is not a regular file."});
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(w.Editor->document()->isModified());
}

// A click on the main part of "Save As", beside its arrow, saves in the
// document's own format, as the first of its items does.
TEST_F(Editor, TheSaveAsButtonItselfSaves) {
    Write(Path("memo.rtf"), R"({\rtf1 memo\par})");
    Write(Path("memo.txt"), "memo\n");
    struct Case {
        QString document, filter, answer;
        QString path;  // the document's afterwards: a text copy keeps it
    } cases[] = {
        {"memo.rtf", "memo|Rich Text Files (*.rtf)|*.rtf", "renamed.rtf", "renamed.rtf"},
        {"memo.txt", "memo|Plain text (*.txt)|*.txt", "copy.txt", "memo.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        TfrmEditorMain& w = Open(Path(c.document));
        w.Editor->moveCursor(QTextCursor::End);
        Type(w, "typed");
        dialogs.saveFilters.clear();
        dialogs.files = {Path(c.answer)};
        w.Ribbon->applicationButton()->click();
        QToolButton* saveAs = nullptr;
        for (QToolButton* b : w.Ribbon->applicationMenu()->findChildren<QToolButton*>())
            if (b->defaultAction() == w.actSaveAs) saveAs = b;
        ASSERT_TRUE(saveAs && saveAs->isVisible());
        QTest::mouseClick(saveAs, Qt::LeftButton, {}, QPoint(8, saveAs->height() / 2));
        EXPECT_EQ(dialogs.saveFilters, QStringList{c.filter});
        EXPECT_TRUE(Read(Path(c.answer)).contains("typed"));
        EXPECT_EQ(w.FDocumentPath, Path(c.path));
        EXPECT_FALSE(w.Ribbon->applicationMenu()->isVisible());
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// A clipboard that offers nothing, as one whose owner has quit, pastes
// nothing, by the key or the pop-up menu, in either mode.
TEST_F(Editor, AClipboardOfferingNothingPastesNothing) {
    for (const char* name : {"memo.rtf", "memo.txt"}) {
        SCOPED_TRACE(name);
        TfrmEditorMain& w = Open(Path(name));
        Type(w, "kept");
        QGuiApplication::clipboard()->setMimeData(new QMimeData);
        EXPECT_FALSE(w.actPaste->isEnabled());
        QTest::keyClick(w.Editor, Qt::Key_V, Qt::ControlModifier);
        w.Editor->PasteClipboard();
        EXPECT_EQ(w.Editor->toPlainText(), "kept");
        EXPECT_EQ(UndoList(w), QStringList{"Typing"});
        EXPECT_TRUE(w.Editor->document()->isModified());
    }
}

TEST_F(Editor, TheLockKeepsTheTextAsItIs) {
    TfrmEditorMain& w = Open({});
    Type(w, "abc");
    EXPECT_EQ(w.btnLocked->toolTip(), "Editing protection: Writable. Click for read-only mode.");
    w.btnLocked->click();
    EXPECT_EQ(w.btnLocked->toolTip(), "Editing protection: Read only. Click for editing.");
    Type(w, "def");
    QTest::keyClick(w.Editor, Qt::Key_Backspace);
    w.Editor->selectAll();
    w.actCut->trigger();
    w.actClear->trigger();
    w.InsertMergeField("FirstName");
    w.InsertSymbol(0x2260);
    w.actUndo->trigger();
    EXPECT_EQ(w.Editor->toPlainText(), "abc");
    w.btnLocked->click();
    w.Editor->moveCursor(QTextCursor::End);
    Type(w, "d");
    EXPECT_EQ(w.Editor->toPlainText(), "abcd");
}

TEST_F(Editor, FindAndReplace) {
    TfrmEditorMain& w = Open({});
    w.Editor->setPlainText("one two One two");
    w.Editor->moveCursor(QTextCursor::Start);
    // The find dialog starts with the selection and finds through its button.
    QTextCursor c = w.Editor->textCursor();
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
    w.Editor->setTextCursor(c);
    w.actFind->trigger();
    ASSERT_TRUE(w.FindDlg);
    EXPECT_EQ(w.FindDlg->FindText->text(), "one");
    w.FindDlg->FindNext->click();
    EXPECT_EQ(w.Editor->textCursor().selectionStart(), 8);  // "One", any case
    w.FindDlg->MatchCase->setChecked(true);
    w.FindDlg->FindNext->click();
    EXPECT_EQ(dialogs.warnings, QStringList{"Text \"one\" not found."});
    w.FindDlg->FindText->setText("three");
    w.FindDlg->FindNext->click();
    EXPECT_EQ(dialogs.warnings.last(), "Text \"three\" not found.");

    w.Editor->moveCursor(QTextCursor::Start);
    w.actReplace->trigger();
    ASSERT_TRUE(w.ReplaceDlg);
    w.ReplaceDlg->FindText->setText("two");
    w.ReplaceDlg->ReplaceText->setText("2");
    w.ReplaceDlg->Replace->click();  // finds the first
    w.ReplaceDlg->Replace->click();  // replaces it, finds the next
    EXPECT_EQ(w.Editor->toPlainText(), "one 2 One two");
    w.ReplaceDlg->FindText->setText("one");
    w.ReplaceDlg->ReplaceText->setText("1");
    w.ReplaceDlg->ReplaceAll->click();
    EXPECT_EQ(w.Editor->toPlainText(), "1 2 1 two");
    // Replace all is one step back.
    w.actUndo->trigger();
    EXPECT_EQ(w.Editor->toPlainText(), "one 2 One two");
}

// A merge field goes onto the clipboard and in at the caret, in plain mode.
TEST_F(Editor, MergeFields) {
    TfrmEditorMain& w = Open(Path("letter.txt"));
    Type(w, "Dear ");
    const QStringList captions = [&] {
        QStringList out;
        for (QAction* a : w.MergeFieldActions) out << a->text();
        return out;
    }();
    EXPECT_EQ(captions, (QStringList{"Company", "Title", "First name", "Last name", "Email address", "Date"}));
    w.MergeFieldActions[2]->trigger();  // "First name"
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\u00ABFirstName\u00BB "));
    Type(w, ",");
    w.MergeFieldActions[5]->trigger();
    EXPECT_EQ(w.Editor->toPlainText(), QString::fromUtf8("Dear \u00ABFirstName\u00BB ,\u00ABDate\u00BB "));
    w.actSave->trigger();
    EXPECT_EQ(Read(Path("letter.txt")), "Dear \xC2\xAB" "FirstName\xC2\xBB ,\xC2\xAB" "Date\xC2\xBB ");
    // Plain mode pastes text only, whatever else the clipboard holds.
    auto* mime = new QMimeData;
    mime->setHtml("<b>bold</b>");
    mime->setText("bold");
    QGuiApplication::clipboard()->setMimeData(mime);
    w.actPaste->trigger();
    EXPECT_FALSE(w.Editor->document()->toHtml().contains("font-weight:700"));
}

// Typing a word, deleting a character and typing again: three entries;
// undoing the third entry undoes all three; undone entries leave the list;
// New empties it.
TEST_F(Editor, TheUndoList) {
    TfrmEditorMain& w = Open({});
    Type(w, "Hello");
    QTest::keyClick(w.Editor, Qt::Key_Backspace);
    Type(w, "p");
    Type(w, " me");
    EXPECT_EQ(UndoList(w), (QStringList{"Typing", "Delete", "Typing"}));
    w.Editor->selectAll();
    w.actCut->trigger();
    w.actPaste->trigger();
    w.Editor->selectAll();
    w.rgiFontColor->select({w.FColorPicker->FStandardColorsGroup, 1});
    EXPECT_EQ(UndoList(w), (QStringList{"Color Change", "Paste", "Cut", "Typing", "Delete", "Typing"}));
    emit w.rgiUndo->itemHovered({0, 2});
    EXPECT_EQ(w.rgiUndo->infoText(), "Undo 3 Actions");
    emit w.rgiUndo->itemHovered({0, 0});
    EXPECT_EQ(w.rgiUndo->infoText(), "Undo 1 Action");
    emit w.rgiUndo->itemHovered({});
    EXPECT_EQ(w.rgiUndo->infoText(), "Cancel");
    w.rgiUndo->select({0, 2});  // undoes the colour, the paste and the cut
    EXPECT_EQ(w.Editor->toPlainText(), "Hellp me");
    EXPECT_EQ(UndoList(w), (QStringList{"Typing", "Delete", "Typing"}));
    w.actUndo->trigger();
    EXPECT_EQ(w.Editor->toPlainText(), "Hell");
    EXPECT_EQ(UndoList(w), (QStringList{"Delete", "Typing"}));
    QTest::keyClick(w.Editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.Editor->toPlainText(), "Hello");
    Type(w, "!");
    EXPECT_EQ(UndoList(w), (QStringList{"Typing", "Typing"}));
    dialogs.answers = {Answer::No};
    w.actNew->trigger();
    EXPECT_TRUE(UndoList(w).isEmpty());
    EXPECT_FALSE(w.actUndo->isEnabled());
}

// The undo list and the label under it are as wide as "Undo 9999 Actions"
// in the bar's font, the list empty or full, so the drop-down keeps its width
// while the pointer runs down the list and every hot text shows whole.
TEST_F(Editor, TheUndoListIsAsWideAsItsLongestHotText) {
    TfrmEditorMain& w = Open({});
    const int widest = QFontMetrics(w.Ribbon->font()).horizontalAdvance("Undo 9999 Actions");
    EXPECT_EQ(w.rgiUndo->itemWidth(), widest);
    // The widths of the list and of the label as the drop-down lays them out.
    const auto shown = [&] {
        QMenu* menu = w.rgiUndo->dropDown();
        emit menu->aboutToShow();
        auto* items = qobject_cast<QWidgetAction*>(menu->actions().value(0));
        EXPECT_TRUE(items);
        QWidget* holder = items ? items->defaultWidget() : nullptr;
        if (!holder) return std::pair{0, 0};
        holder->adjustSize();
        const auto* list = holder->findChild<QScrollArea*>();
        const auto* label = holder->findChild<QLabel*>();
        EXPECT_TRUE(list && label);
        return list && label ? std::pair{list->width(), label->width()} : std::pair{0, 0};
    };
    const auto empty = shown();
    Type(w, "Hello");
    QTest::keyClick(w.Editor, Qt::Key_Backspace);
    Type(w, "p");
    emit w.rgiUndo->itemHovered({0, 2});
    ASSERT_EQ(w.rgiUndo->infoText(), "Undo 3 Actions");
    const auto full = shown();
    EXPECT_EQ(full, empty);
    EXPECT_GE(full.first, widest);
    EXPECT_GE(full.second, widest);
}

// Resting the pointer on an entry of the undo list lights it up and names the
// count in the label below; no tip with the entry's own name covers that label.
TEST_F(Editor, NoTipCoversTheUndoListsCount) {
    TfrmEditorMain& w = Open({});
    Type(w, "Hello");
    QMenu* menu = w.rgiUndo->dropDown();
    menu->popup(w.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    auto* list = menu->findChild<QScrollArea*>();
    ASSERT_TRUE(list && list->widget());
    QWidget* entries = list->widget();
    const QPoint first(entries->width() / 2, 5);
    QTest::mouseMove(entries, first);
    EXPECT_EQ(w.rgiUndo->infoText(), "Undo 1 Action");
    QHelpEvent help(QEvent::ToolTip, first, entries->mapToGlobal(first));
    QApplication::sendEvent(entries, &help);
    EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
    menu->hide();
}

// A drop is one entry of its own, and one step back.
TEST_F(Editor, DragAndDropIsAnUndoEntry) {
    TfrmEditorMain& w = Open({});
    Type(w, "ab");
    auto* mime = new QMimeData;
    mime->setText("XY");
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.Editor->viewport(), &enter);
    QDragMoveEvent move(QPoint(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.Editor->viewport(), &move);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.Editor->viewport(), &drop);
    delete mime;
    EXPECT_EQ(w.Editor->toPlainText(), "XYab");
    EXPECT_EQ(UndoList(w), (QStringList{"Drug And Drop", "Typing"}));
    w.actUndo->trigger();
    EXPECT_EQ(w.Editor->toPlainText(), "ab");
}

// The colour gallery at start, the shades of white, black and a mid colour,
// and a chosen colour on the selection.
TEST_F(Editor, FontColors) {
    TfrmEditorMain& w = Open({});
    TColorPickerController& picker = *w.FColorPicker;
    EXPECT_EQ(picker.FColor(), kNoColor);
    EXPECT_TRUE(picker.FNoColorButton->isChecked());
    ui::RibbonGallery& g = *w.rgiFontColor;
    EXPECT_EQ(g.itemCount(picker.FThemeColorsGroup), 10);
    EXPECT_EQ(g.itemCount(picker.FShadesGroup), 50);
    EXPECT_EQ(g.itemCount(picker.FStandardColorsGroup), 10);
    EXPECT_FALSE(g.groupVisible(picker.FCustomColorsGroup));
    EXPECT_EQ(w.rgiColorTheme->item({0, 0}).caption, "Default");
    EXPECT_EQ(w.rgiColorTheme->itemCount(0), 6);
    auto shades = [&](int column) {
        QStringList out;
        for (int row = 0; row < 5; ++row)
            out << QString::fromStdString(ColorCaption(Color(g.item({picker.FShadesGroup, row * 10 + column}).tag.toUInt())));
        return out;
    };
    w.rgiColorTheme->select({0, 1});
    EXPECT_EQ(g.item({picker.FThemeColorsGroup, 2}).caption, "$7D491F");  // Theme1's #1F497D
    // Window background and text resolve before shading.
    QPalette p = w.palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    w.setPalette(p);
    w.rgiColorTheme->select({0, 0});
    EXPECT_EQ(shades(0), (QStringList{"$E6E6E6", "$BFBFBF", "clGray", "$404040", "$1A1A1A"}));
    EXPECT_EQ(shades(1), (QStringList{"clGray", "$A6A6A6", "$BFBFBF", "$D9D9D9", "$F2F2F2"}));
    EXPECT_EQ(shades(2), (QStringList{"$DBC3A3", "$E4D2BA", "$E4D2BA", "$9E8769", "$695A46"}));

    Type(w, "red text");
    w.Editor->selectAll();
    g.select({picker.FStandardColorsGroup, 1});
    EXPECT_EQ(picker.FColor(), 0xFF0000u);
    EXPECT_FALSE(picker.FNoColorButton->isChecked());
    QTextCursor c(w.Editor->document());
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(Qt::red));
    // More Colors adds a custom colour and takes it.
    dialogs.color = QColor(0x12, 0x34, 0x56);
    picker.FMoreColorsButton->trigger();
    EXPECT_TRUE(g.groupVisible(picker.FCustomColorsGroup));
    EXPECT_EQ(g.item({picker.FCustomColorsGroup, 0}).caption, "$563412");
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0x12, 0x34, 0x56));
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(0x12, 0x34, 0x56));
    // No Color gives the text back its own colour: the file has no \cf.
    picker.FNoColorButton->trigger();
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().foreground().style(), Qt::NoBrush);
    EXPECT_FALSE(rtf::Write(*w.Editor->document()).contains("\\cf1"));
    picker.FSetupButton->trigger();
    EXPECT_EQ(dialogs.setups, 1);
    EXPECT_EQ(g.itemSpacing(), -1);
}

TEST_F(Editor, Symbols) {
    TfrmEditorMain& w = Open({});
    ui::RibbonGallery& g = *w.rgiItemSymbol;
    ASSERT_EQ(g.groupCount(), 4);
    EXPECT_EQ(g.groupHeader(0), "Basic Math");
    EXPECT_EQ(g.item({0, 1}).caption, "Times New Roman #8800");
    EXPECT_EQ(g.item({0, 1}).description, "Times New Roman");
    Type(w, "a");
    g.select({0, 1});  // the not-equal sign
    Type(w, "b");
    EXPECT_EQ(w.Editor->toPlainText(), QString::fromUtf8("a\u2260b"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\u2260"));
    QTextCursor c(w.Editor->document());
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().fontFamilies().toStringList().value(0), "Times New Roman");
    c.setPosition(1);
    EXPECT_NE(c.charFormat().fontFamilies().toStringList().value(0), "Times New Roman");
    EXPECT_EQ(UndoList(w), (QStringList{"Typing", "Paste", "Typing"}));
}

TEST_F(Editor, FormattingCommands) {
    TfrmEditorMain& w = Open({});
    Type(w, "one");
    QTest::keyClick(w.Editor, Qt::Key_Return);
    Type(w, "two");
    w.Editor->selectAll();
    w.actBold->trigger();
    w.actCenter->trigger();
    w.actBullets->trigger();
    w.cbFontSize->setCurrentText("14");
    emit w.cbFontSize->textActivated("14");
    emit w.cbFontSize->textActivated("14x");
    EXPECT_EQ(dialogs.errors, QStringList{"'14x' is not a valid integer value"});
    QTextDocument back;
    ASSERT_TRUE(rtf::Read(rtf::Write(*w.Editor->document()), back).ok());
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next()) {
        SCOPED_TRACE(b.text().toStdString());
        EXPECT_TRUE(b.textList());
        EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        const QTextCharFormat f = b.begin().fragment().charFormat();
        EXPECT_EQ(f.fontWeight(), QFont::Bold);
        EXPECT_EQ(f.fontPointSize(), 14);
    }
    // The controls follow the selection.
    EXPECT_TRUE(w.actBold->isChecked());
    EXPECT_TRUE(w.actCenter->isChecked());
    EXPECT_FALSE(w.actAlignLeft->isChecked());
    EXPECT_TRUE(w.actBullets->isChecked());
    w.actBullets->trigger();
    w.actCenter->trigger();  // up: left
    EXPECT_FALSE(w.Editor->textCursor().currentList());
    EXPECT_TRUE(w.actAlignLeft->isChecked());
    // The font dialog starts with the selection's font; OK applies its choice.
    dialogs.font = QFont("DejaVu Serif", 20);
    w.actFontDialog->trigger();
    QTextCursor first(w.Editor->document());
    first.setPosition(1);
    EXPECT_EQ(first.charFormat().fontFamilies().toStringList().value(0), "DejaVu Serif");
    EXPECT_EQ(first.charFormat().fontPointSize(), 20);
    EXPECT_EQ(w.cbFontSize->currentText(), "20");
    dialogs.font.reset();
    w.actFontDialog->trigger();  // cancelled: nothing changes
    EXPECT_EQ(first.charFormat().fontPointSize(), 20);
    // The caption "Size:" opens the dialog too.
    dialogs.font = QFont("DejaVu Sans", 12);
    auto* sizeCaption = w.findChild<QLabel*>("lblFontSize");
    ASSERT_TRUE(sizeCaption);
    QTest::mouseClick(sizeCaption, Qt::LeftButton);
    EXPECT_EQ(first.charFormat().fontPointSize(), 12);
    // The status bar: line and column of the selection's start.
    w.Editor->moveCursor(QTextCursor::End);
    EXPECT_EQ(w.StatusBar->panelText(0), " Line:   2 ");
    EXPECT_EQ(w.StatusBar->panelText(1), " Column:   4 ");
    EXPECT_EQ(w.CaretLine(), 1);
    EXPECT_EQ(w.CaretColumn(), 3);
    // Lines as shown: a paragraph wrapped over several lines counts each.
    w.Editor->setPlainText(QString("word ").repeated(400) + "\nlast");
    QApplication::processEvents();
    const int wrapped = w.Editor->document()->begin().layout()->lineCount();
    ASSERT_GT(wrapped, 2);
    w.Editor->moveCursor(QTextCursor::End);
    EXPECT_EQ(w.CaretLine(), wrapped);
    EXPECT_EQ(w.CaretColumn(), 4);
    QTextCursor second(w.Editor->document());
    second.setPosition(w.Editor->document()->begin().layout()->lineAt(1).textStart() + 2);
    w.Editor->setTextCursor(second);
    EXPECT_EQ(w.CaretLine(), 1);
    EXPECT_EQ(w.CaretColumn(), 2);
}

TEST_F(Editor, PicturesFromFiles) {
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(Path("red.png")));
    Write(Path("broken.png"), "\x89PNG not really");
    TfrmEditorMain& w = Open({});
    Type(w, "x");
    dialogs.files = {Path("red.png"), Path("broken.png"), ""};
    w.actPicture->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
    w.actPicture->trigger();
    EXPECT_EQ(dialogs.errors.size(), 1);
    w.actPicture->trigger();
    const QByteArray rtf = rtf::Write(*w.Editor->document());
    EXPECT_TRUE(rtf.contains("\\pngblip")) << rtf.left(300).toStdString();
    QTextDocument back;
    ASSERT_TRUE(rtf::Read(rtf, back).ok());
    int pictures = 0;
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) pictures += it.fragment().charFormat().isImageFormat();
    EXPECT_EQ(pictures, 1);
}

// Printing through QPrinter: the PDF holds the text; pdftotext reads it.
TEST_F(Editor, PrintToPdf) {
    TfrmEditorMain& w = Open({});
    Type(w, "Printed by the editor");
    w.actPrint->trigger();  // cancelled: nothing
    dialogs.printPdf = Path("out.pdf");
    w.actPrint->trigger();
    ASSERT_TRUE(QFile::exists(Path("out.pdf")));
    QProcess p;
    p.start("pdftotext", {Path("out.pdf"), "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_TRUE(p.readAllStandardOutput().contains("Printed by the editor"));
    QProcess info;
    info.start("pdfinfo", {Path("out.pdf")});
    ASSERT_TRUE(info.waitForFinished(60000));
    EXPECT_TRUE(info.readAllStandardOutput().contains("Document1.rtf"));
}

// Links open through the launcher, and only for the web and mail.
TEST_F(Editor, LinksOpenOnlyForWebAndMail) {
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    TfrmEditorMain& w = Open({});
    for (const char* href : {"https://example.org/a", "file:///etc/passwd", "mailto:ann@example.org", "javascript:x"})
        emit w.Editor->linkClicked(href);
    platform::SetLauncher(nullptr);
    ASSERT_EQ(launcher->calls.size(), 2u);
    EXPECT_EQ(launcher->calls[0].target, "https://example.org/a");
    EXPECT_EQ(launcher->calls[1].target, "mailto:ann@example.org");
}

// The application button's and "&Open"'s screen tips end in a line with the
// product's web site, which a setting may change.
TEST_F(Editor, ScreenTipsEndInTheWebSiteLine) {
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    struct Case {
        const char* setting;  // null: none stored
        const char* shown;
    };
    for (const Case& c : {Case{nullptr, kDefaultWebAddress}, Case{"  https://notes.example.net/  ", "https://notes.example.net/"},
                          Case{"", kDefaultWebAddress}}) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        platform::Registry reg;
        if (c.setting)
            reg.WriteString(kWebAddressKey, kWebAddressName, c.setting);
        else
            reg.DeleteValue(kWebAddressKey, kWebAddressName);
        TfrmEditorMain& w = Open({});
        const QString footer = "<hr>For more help and news, visit " + QString::fromLatin1(c.shown);
        const QString app = w.Ribbon->applicationButton()->toolTip();
        EXPECT_TRUE(app.startsWith("<b>Application Menu</b><br>Click here to open, save, print or perform any  other"));
        EXPECT_TRUE(app.endsWith(footer)) << app.toStdString();
        EXPECT_TRUE(w.actOpen->toolTip().endsWith(footer));
        EXPECT_FALSE(w.actNew->toolTip().contains("<hr>"));  // only those two carry it
        EXPECT_FALSE(w.actPrint->toolTip().contains("<hr>"));
    }
    window.reset();
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

// With the ribbon minimized, the click that closes a dropped-down tab does
// nothing in the editor: no caret move, no selection, no link opened.
TEST_F(Editor, TheClickClosingTheDroppedRibbonStaysOutOfTheEditor) {
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    TfrmEditorMain& w = Open({});
    w.Editor->setHtml("<p><a href='https://example.org/x'>link text here</a> and more words after it</p>");
    const auto viewportPointOf = [&](int pos) {
        QTextCursor c(w.Editor->document());
        c.setPosition(pos);
        return w.Editor->cursorRect(c).center();
    };
    const QPoint onLink = viewportPointOf(3);
    const QPoint onWords = viewportPointOf(25);
    // A click on the link opens it while the ribbon is not dropped.
    QTest::mouseClick(w.Editor->viewport(), Qt::LeftButton, {}, onLink);
    ASSERT_EQ(launcher->calls.size(), 1u);

    w.Ribbon->setMode(ui::Ribbon::Mode::Minimized);
    QWidget* tabs = w.Ribbon->tabBar();
    const QPoint homeTab = w.Ribbon->tabBar()->tabRect(0).center();
    struct Case {
        const char* what;
        QPoint press, release;
    };
    for (const Case& c : {Case{"on the link", onLink, onLink}, Case{"a drag over the words", onWords, onLink}}) {
        SCOPED_TRACE(c.what);
        w.Editor->moveCursor(QTextCursor::End);
        const int caret = w.Editor->textCursor().position();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, homeTab);
        ASSERT_TRUE(w.Ribbon->groupsShown());
        QTest::mousePress(w.Editor->viewport(), Qt::LeftButton, {}, c.press);
        EXPECT_FALSE(w.Ribbon->groupsShown());
        QMouseEvent drag(QEvent::MouseMove, QPointF(c.release), w.Editor->viewport()->mapToGlobal(QPointF(c.release)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.Editor->viewport(), &drag);
        QTest::mouseRelease(w.Editor->viewport(), Qt::LeftButton, {}, c.release);
        EXPECT_EQ(w.Editor->textCursor().position(), caret);
        EXPECT_FALSE(w.Editor->textCursor().hasSelection());
        EXPECT_EQ(launcher->calls.size(), 1u);
    }
    // The next click is the editor's again.
    QTest::mouseClick(w.Editor->viewport(), Qt::LeftButton, {}, onWords);
    EXPECT_NE(w.Editor->textCursor().position(), w.Editor->document()->characterCount() - 1);
    platform::SetLauncher(nullptr);
}

// Alt shows the ribbon's key tips: the tab's, then its commands'; typing a
// tip runs its command and nothing typed reaches the document.
TEST_F(Editor, KeyTipsRunTheRibbonsCommands) {
    TfrmEditorMain& w = Open(Path("letter.rtf"));
    Type(w, "one two");
    const auto alt = [&] { QTest::keyClick(w.Editor, Qt::Key_Alt); };
    const auto esc = [&] { QTest::keyClick(w.Editor, Qt::Key_Escape); };
    alt();
    EXPECT_EQ(w.Ribbon->shownKeyTips(), QStringList{"H"});
    Type(w, "h");
    EXPECT_EQ(w.Ribbon->shownKeyTips(), (QStringList{"EA", "FD", "1", "2", "3", "AL", "AC", "AR", "FF", "FS", "FC",
                                                     "FT", "FN"}));
    Type(w, "f");
    EXPECT_EQ(w.Ribbon->shownKeyTips(), (QStringList{"FD", "FF", "FS", "FC", "FT", "FN"}));
    esc();
    EXPECT_EQ(w.Ribbon->shownKeyTips().size(), 13);
    esc();
    EXPECT_EQ(w.Ribbon->shownKeyTips(), QStringList{"H"});
    esc();
    EXPECT_TRUE(w.Ribbon->shownKeyTips().isEmpty());

    alt();
    Type(w, "hea");
    EXPECT_EQ(w.Editor->textCursor().selectedText(), "one two");
    EXPECT_TRUE(w.Ribbon->shownKeyTips().isEmpty());
    alt();
    Type(w, "h1");
    alt();
    Type(w, "har");
    EXPECT_TRUE(w.actBold->isChecked());
    EXPECT_TRUE(w.actAlignRight->isChecked());
    QTextCursor first(w.Editor->document());
    first.setPosition(1);
    EXPECT_EQ(first.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(first.blockFormat().alignment() & Qt::AlignRight);
    dialogs.font = QFont("DejaVu Serif", 20);
    alt();
    Type(w, "hfn");
    EXPECT_EQ(first.charFormat().fontPointSize(), 20);
    alt();
    Type(w, "hfd");
    ASSERT_TRUE(w.FindDlg);
    EXPECT_TRUE(w.FindDlg->isVisible());
    w.FindDlg->close();
    alt();
    Type(w, "hff");
    EXPECT_EQ(w.focusWidget(), w.cbFontName);
    EXPECT_EQ(w.Editor->toPlainText(), "one two");

    // Plain text has no formatting groups, and no tips for them.
    TfrmEditorMain& plain = Open(Path("letter.txt"));
    QTest::keyClick(plain.Editor, Qt::Key_Alt);
    Type(plain, "h");
    EXPECT_EQ(plain.Ribbon->shownKeyTips(), (QStringList{"EA", "FD"}));
}

// An Alt or Super chord is a command, never typing: the keys X11 gives
// text to ("f" for Alt+F) leave the document and its modified flag alone,
// in both modes, whether or not the ribbon has a key tip for the letter.
TEST_F(Editor, AltAndSuperChordsTypeNothing) {
    for (const char* name : {"letter.rtf", "letter.txt"}) {
        SCOPED_TRACE(name);
        TfrmEditorMain& w = Open(Path(name));
        for (const Qt::KeyboardModifiers chord :
             {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier),
              Qt::KeyboardModifiers(Qt::MetaModifier)})
            for (const char key : {'f', 'e', 'x', 'h', '1'}) {
                const QString text(QChar::fromLatin1(chord & Qt::ShiftModifier ? char(std::toupper(key)) : key));
                QKeyEvent press(QEvent::KeyPress, Qt::Key(std::toupper(key)), chord, text);
                QApplication::sendEvent(w.Editor, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key(std::toupper(key)), chord, text);
                QApplication::sendEvent(w.Editor, &release);
            }
        EXPECT_EQ(w.Editor->toPlainText(), "");
        EXPECT_FALSE(w.Editor->document()->isModified());
        EXPECT_FALSE(w.actSave->isEnabled());
        Type(w, "ok");
        EXPECT_EQ(w.Editor->toPlainText(), "ok");
    }
}

// Opening a file that takes a while shows how far it got, and the window
// goes on answering: Cancel, or the end of the session, stops the opening,
// and the document on show stays as it was, with nothing told.
TEST_F(Editor, AnOpeningShowsProgressAndStops) {
    QByteArray big;
    for (int i = 0; big.size() < (3 << 20); ++i) big += "line " + QByteArray::number(i) + " of a long plain file\n";
    Write(Path("big.txt"), big);
    struct Case {
        const char* what;
        std::function<void(TfrmEditorMain&, OpeningDialog&)> stop;
        bool closed;  // the window closes afterwards
    } cases[] = {
        {"Cancel", [](TfrmEditorMain&, OpeningDialog& box) { box.btnCancel->click(); }, false},
        {"Esc", [](TfrmEditorMain&, OpeningDialog& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"the end of the session", [](TfrmEditorMain& w, OpeningDialog&) { EndSession(w, {}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("memo.txt"), "kept\r\n");
        TfrmEditorMain& w = Open(Path("memo.txt"));
        dialogs.errors.clear();
        test::ReadPause pause(Path("big.txt").toStdString(), 1 << 20);
        QString text;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = w.findChild<OpeningDialog*>();
            if (!box || !box->isVisible() || !pause.Reached() || box->Bar->value() <= 0) return;
            watch.stop();
            text = box->Text->text();
            EXPECT_TRUE(box->isModal());
            c.stop(w, *box);
            pause.Release();
        });
        watch.start();
        EXPECT_FALSE(w.OpenDocument(Path("big.txt")));
        EXPECT_EQ(text, "Opening \"big.txt\"...");
        EXPECT_EQ(w.FDocumentPath, Path("memo.txt"));
        EXPECT_EQ(w.Editor->toPlainText(), "kept\n");
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
        EXPECT_EQ(QTest::qWaitFor([&] { return !w.isVisible(); }, c.closed ? 30000 : 0), c.closed);
    }
}

// A file the editor could not take keys in within a second is refused
// before it is read, or as soon as its text passes the limit, with the
// reason; the document on show stays. A file just past a limit is told
// apart from it; one at the limits opens.
TEST_F(Editor, AFileTooLargeIsRefusedWithTheReason) {
    const auto sparse = [&](const char* name, qint64 size) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));  // sparse: no room taken
    };
    sparse("huge.txt", qint64(100) << 20);
    sparse("just-past.txt", (qint64(64) << 20) + 1);
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int i = 0; i < 11000; ++i) rtf += QByteArray(99, 'a') + " ";
    rtf += "}";
    Write(Path("long.rtf"), rtf);
    QByteArray paragraphs = "{\\rtf1\\ansi ";
    for (int i = 0; i < 10001; ++i) paragraphs += "x\\par\n";
    paragraphs += "}";
    Write(Path("paragraphs.rtf"), paragraphs);
    Write(Path("long-plain.rtf"), QByteArray(1'100'000, 'b'));
    // 100 paragraphs whose characters and 99 breaks make 1,000,000, and one more.
    const auto hundredParagraphs = [](int last) {
        QByteArray out = "{\\rtf1\\ansi ";
        for (int i = 0; i < 99; ++i) out += QByteArray(9999, 'c') + "\\par ";
        return out + QByteArray(last, 'c') + "}";
    };
    Write(Path("million.rtf"), hundredParagraphs(10000));
    Write(Path("million-and-one.rtf"), hundredParagraphs(10001));
    // Paragraphs and words as long as the layout takes, and longer: on their
    // own, among others, and in a .rtf of plain text.
    Write(Path("word.rtf"), "{\\rtf1\\ansi short\\par " + QByteArray(10000, 'd') + "\\par end}");
    Write(Path("long-word.rtf"), "{\\rtf1\\ansi short\\par " + QByteArray(10001, 'd') + "\\par end}");
    Write(Path("long-word-plain.rtf"), "short\nwords " + QByteArray(10001, 'e') + " around\n");
    Write(Path("paragraph.rtf"), "{\\rtf1\\ansi a\\par " + QByteArray("word ").repeated(10000) + "\\par z}");
    Write(Path("long-paragraph.rtf"), "{\\rtf1\\ansi a\\par " + QByteArray("word ").repeated(10000) + "x\\par z}");
    Write(Path("long-paragraph-plain.rtf"), "a\n" + QByteArray("word ").repeated(10000) + "x\nz\n");
    const QString limits = "Telvo Editor opens rich text files of up to 1,000,000 characters in 10,000 paragraphs of up "
                           "to 50,000 characters, with words of up to 10,000 characters.";
    const auto tooLarge = [&](const char* name) { return "The file \"" + Path(name) + "\" is too large to open. "; };
    struct Case {
        const char* document;  // on show, in the mode the file needs
        QString file;
        QString error;
    } cases[] = {
        {"memo.txt", Path("huge.txt"),
         tooLarge("huge.txt") + "It holds 100 MB; Telvo Editor opens plain text files of up to 64 MB."},
        {"memo.txt", Path("just-past.txt"),
         tooLarge("just-past.txt") +
             "It holds 67,108,865 bytes; Telvo Editor opens plain text files of up to 67,108,864 bytes."},
        {"memo.rtf", Path("long.rtf"), tooLarge("long.rtf") + "Its text runs past 1,000,000 characters. " + limits},
        {"memo.rtf", Path("million-and-one.rtf"),
         tooLarge("million-and-one.rtf") + "Its text runs past 1,000,000 characters. " + limits},
        {"memo.rtf", Path("paragraphs.rtf"),
         tooLarge("paragraphs.rtf") + "Its text runs past 10,000 paragraphs. " + limits},
        {"memo.rtf", Path("long-plain.rtf"),
         tooLarge("long-plain.rtf") + "Its text runs past 1,000,000 characters. " + limits},
        {"memo.rtf", Path("long-paragraph.rtf"),
         tooLarge("long-paragraph.rtf") + "Its text has a paragraph of more than 50,000 characters. " + limits},
        {"memo.rtf", Path("long-paragraph-plain.rtf"),
         tooLarge("long-paragraph-plain.rtf") + "Its text has a paragraph of more than 50,000 characters. " + limits},
        {"memo.rtf", Path("long-word.rtf"),
         tooLarge("long-word.rtf") + "Its text has a word of more than 10,000 characters. " + limits},
        {"memo.rtf", Path("long-word-plain.rtf"),
         tooLarge("long-word-plain.rtf") + "Its text has a word of more than 10,000 characters. " + limits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        Write(Path(c.document), QString(c.document).endsWith(".rtf") ? "{\\rtf1 kept\\par}" : "kept");
        TfrmEditorMain& w = Open(Path(c.document));
        dialogs.errors.clear();
        EXPECT_FALSE(w.OpenDocument(c.file));
        EXPECT_EQ(dialogs.errors.join("\n").toStdString(), c.error.toStdString());
        EXPECT_EQ(w.FDocumentPath, Path(c.document));
        EXPECT_EQ(w.Editor->toPlainText().trimmed(), "kept");
    }
    // At the limits it opens.
    for (const char* name : {"million.rtf", "paragraph.rtf", "word.rtf"}) {
        SCOPED_TRACE(name);
        dialogs.errors.clear();
        TfrmEditorMain& w = Open(Path(name));
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
        EXPECT_EQ(w.FDocumentPath, Path(name));
    }
    EXPECT_EQ(window->Editor->document()->characterCount(), 10000 + 5 + 3 + 3);
    // Refused at the start, the file keeps the name on show but is never
    // replaced unasked: Save asks where to write.
    dialogs.errors.clear();
    TfrmEditorMain& w = Open(Path("huge.txt"));
    EXPECT_EQ(dialogs.errors.size(), 1);
    Type(w, "typed");
    dialogs.saveFilters.clear();
    dialogs.files = {""};
    w.actSave->trigger();
    EXPECT_EQ(dialogs.saveFilters, QStringList{"huge|Plain text (*.txt)|*.txt"});
    EXPECT_EQ(QFileInfo(Path("huge.txt")).size(), qint64(100) << 20);
    EXPECT_TRUE(w.Editor->document()->isModified());
}

// A plain file of many lines opens as lines: only the blocks on show are
// laid out, Ctrl+End lands on its last line, and a wrapped line counts as
// the lines it shows, in each of its pieces.
TEST_F(Editor, ALongPlainFileIsLaidOutOnlyWhereItShows) {
    QByteArray lines;
    for (int i = 1; i <= 200000; ++i) lines += "line " + QByteArray::number(i) + "\n";
    lines += QByteArray("wrapped ").repeated(2000);
    Write(Path("lines.txt"), lines);
    TfrmEditorMain& w = Open(Path("lines.txt"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(w.Editor, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(w.Editor->textCursor().block(), w.Editor->document()->lastBlock());
    int wrapped = 0;
    for (QTextBlock b = w.Editor->document()->findBlockByNumber(200000); b.isValid(); b = b.next())
        wrapped += b.lineCount();
    EXPECT_GT(wrapped, 10);
    EXPECT_EQ(w.CaretLine() + 1, 200000 + wrapped);
    int laidOut = 0;
    for (QTextBlock b = w.Editor->document()->begin(); b.isValid(); b = b.next()) laidOut += b.layout()->lineCount() > 0;
    EXPECT_LT(laidOut, 1000);
    // A click lands on the line under the pointer.
    QTest::keyClick(w.Editor, Qt::Key_Home, Qt::ControlModifier);
    const QRect third = w.Editor->cursorRect(QTextCursor(w.Editor->document()->findBlockByNumber(2)));
    QTest::mouseClick(w.Editor->viewport(), Qt::LeftButton, {}, third.center() + QPoint(2, 0));
    EXPECT_EQ(w.Editor->textCursor().blockNumber(), 2);
    Type(w, "x");
    EXPECT_TRUE(w.Editor->document()->findBlockByNumber(2).text().contains("x"));
}

// Text through Debian's iconv, as other programs write it.
QByteArray Iconv(const QByteArray& utf8, const char* to) {
    QProcess iconv;
    iconv.start("/usr/bin/iconv", {"-f", "UTF-8", "-t", to});
    iconv.write(utf8);
    iconv.closeWriteChannel();
    if (!iconv.waitForFinished(60000) || iconv.exitCode() != 0) ADD_FAILURE() << "iconv to " << to << " failed";
    return iconv.readAllStandardOutput();
}

// The longest block of the document, in characters: what one key may have
// laid out again.
int LongestBlock(const QTextDocument& doc) {
    int longest = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) longest = std::max(longest, b.length() - 1);
    return longest;
}

// A line too long to lay out at once shows in pieces, each laid out on its
// own, so that no key waits on the whole line; a copy of it is still the
// one line, and the file is saved whole, changed by what was typed alone.
TEST_F(Editor, ALongLineIsShownInPiecesAndSavedWhole) {
    QByteArray words;
    while (words.size() < 100000) words += "garden meeting spring caf\xC3\xA9 ";
    // Letters with combining marks and emoji, which UTF-16 holds as pairs.
    QByteArray marks;
    while (marks.size() < 60000) marks += "e\xCC\x81\xF0\x9F\x98\x80";
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;  // as copied
        QByteArray typed;  // "x" as the file holds it
    } cases[] = {
        {"words, no line end", words, QString::fromUtf8(words), "x"},
        {"a run without blanks between crlf lines", "first\r\n" + QByteArray(40000, 'x') + "\r\nlast\r\n",
         "first\n" + QString(40000, u'x') + "\nlast\n", "x"},
        {"windows-1252", QByteArray(30000, '\xE9') + "\n", QString(30000, QChar(0xE9)) + "\n", "x"},
        {"utf-16 from iconv", Iconv(marks + "\r\n", "UTF-16"), QString::fromUtf8(marks) + "\n", QByteArray("x\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("long.txt"), c.bytes);
        TfrmEditorMain& w = Open(Path("long.txt"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTextDocument& doc = *w.Editor->document();
        EXPECT_GT(doc.blockCount(), 3);
        EXPECT_LE(LongestBlock(doc), int(kPieceLength));
        w.actSelectAll->trigger();
        w.actCopy->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text);
        QTest::keyClick(w.Editor, Qt::Key_End, Qt::ControlModifier);
        Type(w, "x");
        w.actSave->trigger();
        EXPECT_EQ(Read(Path("long.txt")), c.bytes + c.typed);
    }
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join("\n").toStdString();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// Edits where a long line is cut into pieces, and where lines end
// otherwise than the file's first, change the file by what they do alone:
// Backspace and Delete at a cut take the character beyond it, a typed line
// break ends as the file's lines do, a long paste goes in as pieces; undone,
// the file is as it was, each line end on its own line.
TEST_F(Editor, EditsAroundPiecesAndLineEndsChangeOnlyWhatTheyDo) {
    QByteArray line;
    while (line.size() < 20000) line += "garden meeting spring ";
    const QByteArray original = "first\r\n" + line + "\r\ncr line\rlf line\nlast";
    const int lineAt = 7;  // the long line's first byte
    struct Case {
        const char* what;
        // Runs the edit; gives the file's bytes it should leave, from the
        // offset in the long line where its second block begins.
        std::function<QByteArray(TfrmEditorMain&, int cut)> edit;
    } cases[] = {
        {"backspace after a cut",
         [&](TfrmEditorMain& w, int cut) {
             w.Editor->setTextCursor(QTextCursor(w.Editor->document()->findBlockByNumber(2)));
             QTest::keyClick(w.Editor, Qt::Key_Backspace);
             return QByteArray(original).remove(lineAt + cut - 1, 1);
         }},
        {"delete before a cut",
         [&](TfrmEditorMain& w, int cut) {
             QTextCursor c(w.Editor->document()->findBlockByNumber(1));
             c.movePosition(QTextCursor::EndOfBlock);
             w.Editor->setTextCursor(c);
             QTest::keyClick(w.Editor, Qt::Key_Delete);
             return QByteArray(original).remove(lineAt + cut, 1);
         }},
        {"enter at a cut",
         [&](TfrmEditorMain& w, int cut) {
             w.Editor->setTextCursor(QTextCursor(w.Editor->document()->findBlockByNumber(2)));
             QTest::keyClick(w.Editor, Qt::Key_Return);
             return QByteArray(original).insert(lineAt + cut, "\r\n");
         }},
        {"enter inside a piece",
         [&](TfrmEditorMain& w, int) {
             QTextCursor c(w.Editor->document()->findBlockByNumber(1));
             c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 10);
             w.Editor->setTextCursor(c);
             QTest::keyClick(w.Editor, Qt::Key_Return);
             Type(w, "q");  // after the break
             return QByteArray(original).insert(lineAt + 10, "\r\nq");
         }},
        {"typing over a selection across a cut",
         [&](TfrmEditorMain& w, int cut) {
             QTextCursor c(w.Editor->document()->findBlockByNumber(1));
             c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 100);
             c.setPosition(w.Editor->document()->findBlockByNumber(2).position() + 100, QTextCursor::KeepAnchor);
             w.Editor->setTextCursor(c);
             Type(w, "y");
             return QByteArray(original).replace(lineAt + 100, cut, "y");
         }},
        {"a long paste with a line break",
         [&](TfrmEditorMain& w, int) {
             QGuiApplication::clipboard()->setText(QString(3 * kPieceLength, u'z') + "\ntail");
             QTextCursor c(w.Editor->document()->findBlockByNumber(1));
             c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 5);
             w.Editor->setTextCursor(c);
             w.actPaste->trigger();
             EXPECT_LE(LongestBlock(*w.Editor->document()), 2 * int(kPieceLength));
             Type(w, "!");  // after the pasted text
             return QByteArray(original).insert(lineAt + 5, QByteArray(3 * kPieceLength, 'z') + "\r\ntail!");
         }},
        {"a piece's text deleted",
         [&](TfrmEditorMain& w, int cut) {
             const QTextBlock second = w.Editor->document()->findBlockByNumber(2);
             QTextCursor c(second);
             c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
             w.Editor->setTextCursor(c);
             const int length = second.length() - 1;
             QTest::keyClick(w.Editor, Qt::Key_Delete);
             // No blank line shows where the file has none.
             for (QTextBlock b = w.Editor->document()->begin(); b.isValid(); b = b.next()) EXPECT_GT(b.length(), 1);
             return QByteArray(original).remove(lineAt + cut, length);
         }},
        {"backspace joining a line that ended in cr",
         [&](TfrmEditorMain& w, int) {
             w.Editor->moveCursor(QTextCursor::End);
             w.Editor->moveCursor(QTextCursor::StartOfBlock);
             w.Editor->moveCursor(QTextCursor::PreviousBlock);
             QTest::keyClick(w.Editor, Qt::Key_Backspace);
             return QByteArray(original).replace("cr line\r", "cr line");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("memo.txt"), original);
        TfrmEditorMain& w = Open(Path("memo.txt"));
        // Where the line's second block starts in it: its first block's length.
        const int cut = w.Editor->document()->findBlockByNumber(1).length() - 1;
        EXPECT_LT(cut, line.size());
        const QByteArray expected = c.edit(w, cut);
        w.actSave->trigger();
        EXPECT_EQ(Read(Path("memo.txt")), expected);
        w.UndoLastAction(100);
        w.SaveDocument(false, true);
        EXPECT_EQ(Read(Path("memo.txt")), original);
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// Find and Replace see a long line whole: a phrase across the cut between
// two pieces is found forward and backward, selected and replaced as one.
TEST_F(Editor, FindAndReplaceSeeALongLineWhole) {
    QByteArray line;
    for (int i = 0; line.size() < 20000; ++i) line += "w" + QByteArray::number(i) + " ";
    Write(Path("memo.txt"), "first\n" + line + "\nlast\n");
    TfrmEditorMain& w = Open(Path("memo.txt"));
    QTextDocument& doc = *w.Editor->document();
    ASSERT_GT(doc.blockCount(), 4);
    // The last word of the line's first piece and the first of its second.
    const QString phrase =
        doc.findBlockByNumber(1).text().section(u' ', -2, -2) + " " + doc.findBlockByNumber(2).text().section(u' ', 0, 0);
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "up");
        w.Editor->moveCursor(down ? QTextCursor::Start : QTextCursor::End);
        ASSERT_TRUE(w.FindNext(phrase, {false, true, down}));
        w.actCopy->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), phrase);
    }
    // Whole words: the phrase's first word alone is found, a part of it not.
    w.Editor->moveCursor(QTextCursor::Start);
    EXPECT_TRUE(w.FindNext(phrase.section(u' ', 0, 0), {true, true, true}));
    dialogs.warnings.clear();
    EXPECT_FALSE(w.FindNext(phrase.mid(1, 3), {true, true, true}));
    EXPECT_EQ(dialogs.warnings.size(), 1);
    EXPECT_EQ(w.ReplaceText(phrase, "joined", {false, true, true}, true), 1);
    w.actSave->trigger();
    EXPECT_EQ(Read(Path("memo.txt")), "first\n" + QByteArray(line).replace(phrase.toLatin1(), "joined") + "\nlast\n");
}

// A file with a UTF-16 mark, either order, opens as its text and is saved
// in UTF-16 with its mark, changed by the typed letter alone: its line ends,
// a final one or none, a lone surrogate and an odd last byte stay. What
// iconv made it reads back with the letter.
TEST_F(Editor, AUtf16FileOpensAsItsTextAndIsSavedInUtf16) {
    const QString smile = QString::fromUtf8("\u263A");
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
        QByteArray typed;  // U+263A as the file holds it, before an odd last byte
        QByteArray trailing;
        const char* utf8;  // what iconv reads from the saved file; null: not for iconv
    } cases[] = {
        {"little-endian from iconv", Iconv("Hello\r\nW\xC3\xB6rld\r\n", "UTF-16"), "Hello\nW\u00F6rld\n", "\x3A\x26", "",
         "Hello\r\nW\xC3\xB6rld\r\n\xE2\x98\xBA"},
        {"big-endian from iconv, no final end", "\xFE\xFF" + Iconv("line one\nline two", "UTF-16BE"),
         "line one\nline two", "\x26\x3A", "", "line one\nline two\xE2\x98\xBA"},
        {"a lone surrogate and an odd byte", QByteArray("\xFF\xFE" "A\0\0\xD8\n\0B", 9),
         QString("A") + QChar(0xD800) + "\n", "\x3A\x26", "B", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("memo.txt"), c.bytes);
        TfrmEditorMain& w = Open(Path("memo.txt"));
        EXPECT_EQ(w.Editor->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'), c.text);
        w.Editor->moveCursor(QTextCursor::End);
        Type(w, smile);
        w.actSave->trigger();
        const QByteArray saved = Read(Path("memo.txt"));
        EXPECT_EQ(saved, c.bytes.left(c.bytes.size() - c.trailing.size()) + c.typed + c.trailing);
        if (!c.utf8) continue;
        QProcess iconv;
        iconv.start("/usr/bin/iconv", {"-f", "UTF-16", "-t", "UTF-8", Path("memo.txt")});
        ASSERT_TRUE(iconv.waitForFinished(60000));
        EXPECT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
        EXPECT_EQ(iconv.readAllStandardOutput(), QByteArray(c.utf8));
    }
    // UTF-16 holds every character: nothing to ask.
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join("\n").toStdString();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
}

// Answers the next message box that shows: what runs gets it while it is
// up, then Enter answers it with its default button.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<void(QMessageBox&)> look) : look_(std::move(look)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_) return;
            last_ = box;
            ++answered;
            look_(*box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        timer_.start();
    }
    int answered = 0;

private:
    std::function<void(QMessageBox&)> look_;
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

// The question before a Windows-1252 file is saved in UTF-8 leaves the file
// as it is when answered with its default, and says that on Yes every
// other character is written as it is shown: a mostly UTF-8 file with one
// stray byte would have its "é" written as the two letters shown.
TEST_F(Editor, TheEncodingQuestionsDefaultLeavesTheFile) {
    const QByteArray bytes = "caf\xC3\xA9 \xFF\r\n";
    Write(Path("memo.txt"), bytes);
    WidgetDialogs real;
    window = std::make_unique<TfrmEditorMain>(Path("memo.txt"), real);
    window->show();
    EXPECT_EQ(window->Editor->document()->firstBlock().text(), QString::fromUtf8("caf\u00C3\u00A9 \u00FF"));
    window->Editor->moveCursor(QTextCursor::End);
    Type(*window, QString::fromUtf8("\u263A"));
    QString text;
    bool defaultIsNo = false;
    BoxAnswerer answer([&](QMessageBox& box) {
        text = box.text();
        defaultIsNo = box.defaultButton() == box.button(QMessageBox::No);
    });
    EXPECT_FALSE(window->SaveDocument(false, true));
    EXPECT_EQ(answer.answered, 1);
    EXPECT_TRUE(defaultIsNo);
    EXPECT_TRUE(text.contains("Every other character of the file is then written in UTF-8 as it is shown here"))
        << text.toStdString();
    EXPECT_EQ(Read(Path("memo.txt")), bytes);
    EXPECT_TRUE(window->Editor->document()->isModified());
}

// Every box of the editor is titled as its window is, "Telvo Editor": the
// save question, the encoding question, a warning, an error, the opening.
TEST_F(Editor, EveryBoxIsTitledTelvoEditor) {
    Write(Path("memo.txt"), "caf\xE9\r\n");
    WidgetDialogs real;
    window = std::make_unique<TfrmEditorMain>(Path("memo.txt"), real);
    window->show();
    QStringList titles;
    BoxAnswerer answer([&](QMessageBox& box) { titles << box.windowTitle(); });
    window->FindNext("missing", {});                   // a warning
    window->OpenDocument(Path("gone.txt"));            // an error
    window->Editor->moveCursor(QTextCursor::End);
    Type(*window, QString::fromUtf8("\u263A"));
    window->actSave->trigger();                        // the encoding question
    window->QuerySaveChanges();                        // the save question
    EXPECT_EQ(titles, QStringList(4, "Telvo Editor"));
    EXPECT_EQ(OpeningDialog("memo.txt").windowTitle(), "Telvo Editor");
}

// A cancel while a long line goes into the document stops it at its next
// block: the work between two looks at the cancel stays bounded however
// long the line is, so the end of the session ends an opening at once.
TEST_F(Editor, AnOpeningOfOneLongLineStopsAtItsNextBlock) {
    class CancelPast : public platform::JobContext {
    public:
        explicit CancelPast(int permille) : at_(permille) {}
        int highest = 0;
        void send(platform::JobNotice notice) override {
            platform::visitNotice<std::variant<LoadProgress>>(
                notice, [this](const LoadProgress& p) { highest = std::max(highest, p.permille); });
        }
        bool put(std::shared_ptr<platform::JobQuestion>) override { return false; }
        bool cancelled() const override { return highest >= at_; }
        platform::CancelHook onCancel(std::function<void()>) override { return {}; }

    private:
        int at_;
    };
    QByteArray line;
    while (line.size() < (4 << 20)) line += "garden meeting spring ";
    Write(Path("line.txt"), line);
    // Reading takes the first tenth, decoding the next; past it the line goes in.
    CancelPast ctx(300);
    LoadResult result;
    EXPECT_THROW(LoadDocument(ctx, {Path("line.txt"), Mode::Plain, QFont(), QThread::currentThread()}, result),
                 platform::JobCancelled);
    EXPECT_GE(ctx.highest, 300);
    EXPECT_LT(ctx.highest, 600);
    EXPECT_FALSE(result.document);
}

// A pipe or device under a name the user opens is refused at once, with
// the reason; the document on show stays. The watchdog only frees a reader
// that waits on the pipe, so that a fault fails rather than hangs.
TEST_F(Editor, OpeningAPipeIsRefusedAtOnce) {
    const QString pipe = Path("Pipe.rtf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        const char* what;
        std::function<void(TfrmEditorMain&)> run;
        QString error;
    } cases[] = {
        {"File, Open", [](TfrmEditorMain& w) { w.actOpen->trigger(); },
         "Cannot open file \"" + pipe + "\". It is not a regular file."},
        {"a recent document", [&](TfrmEditorMain& w) { w.OpenDocument(pipe); },
         "Cannot open file \"" + pipe + "\". It is not a regular file."},
        {"Picture from file", [](TfrmEditorMain& w) { w.actPicture->trigger(); },
         "Cannot load the picture \"" + pipe + "\". It is not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(Path("memo.rtf"), R"({\rtf1 memo\par})");
        TfrmEditorMain& w = Open(Path("memo.rtf"));
        dialogs.errors.clear();
        dialogs.files = {pipe};
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return;
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
        c.run(w);
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        EXPECT_EQ(dialogs.errors, QStringList{c.error});
        EXPECT_EQ(w.FDocumentPath, Path("memo.rtf"));
        EXPECT_EQ(w.Editor->toPlainText(), "memo");
    }
}

// The status bar's lock-key lights: Caps and Num from the keys' state, SCRL
// from the keyboard's light, which only X11 gives (off here).
TEST_F(Editor, LockKeyLights) {
    TfrmEditorMain& w = Open({});
    const auto light = [&](const char* caption) {
        for (QLabel* l : w.StatusBar->findChildren<QLabel*>())
            if (l->text() == caption) return l->isEnabled();
        ADD_FAILURE() << "no light " << caption;
        return false;
    };
    EXPECT_FALSE(light("CAPS"));
    EXPECT_FALSE(light("SCRL"));
    // X11 state bits as the key's release reports them: Lock, then Mod2.
    const auto release = [&](int key, quint32 state) {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier, 0, 0, state);
        QApplication::sendEvent(w.Editor, &e);
    };
    release(Qt::Key_CapsLock, 0x02);
    EXPECT_TRUE(light("CAPS"));
    EXPECT_FALSE(light("NUM"));
    release(Qt::Key_NumLock, 0x12);
    EXPECT_TRUE(light("NUM"));
    release(Qt::Key_ScrollLock, 0x12);
    EXPECT_FALSE(light("SCRL"));
    EXPECT_EQ(ScrollLockLit(), false);
    release(Qt::Key_CapsLock, 0x10);
    EXPECT_FALSE(light("CAPS"));
    EXPECT_TRUE(light("NUM"));
}

// The editor's window and dialogs at their first show, on a large and a
// small screen: whole on the work area with room for the window manager's
// frame, and wide enough for their titles ("Color Dialog Setup" in a dialog
// 209 pixels wide).
TEST_F(Editor, EveryWindowShowsWholeAndWideEnoughForItsTitle) {
    const std::vector<ui::test::WindowCase> cases = {
        {"editor", [&] { return new TfrmEditorMain({}, dialogs); }},
        {"colour dialog setup", [] { return new TColorDialogSetupForm; }},
        {"find", [] { return new FindDialog(false); }},
        {"replace", [] { return new FindDialog(true); }},
    };
    ui::test::ExpectWholeAtFirstShow(cases);
}

}  // namespace
}  // namespace telvo::notepad
