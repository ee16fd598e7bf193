// TelvoEditor's window at a real X server (Xvfb): the clipboard there has
// an owner that may quit, which the offscreen platform cannot show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <memory>

#include "notepad/ui/mainwindow.h"
#include "platform/tests/xvfb.h"

// Xlib's macros (None, Bool, Status) last, after every C++ header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Sanitizer builds: what the X11 platform's libraries keep until exit is
// theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace telvo::notepad {
namespace {

telvo::testing::Xvfb* xvfb = nullptr;
bool haveX = false;

class X11Env : public ::testing::Environment {
public:
    void SetUp() override {
        xvfb = new telvo::testing::Xvfb("1280x800x24");
        if (xvfb->display().empty()) return;
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        haveX = true;
    }
    void TearDown() override {
        delete QCoreApplication::instance();
        delete xvfb;
        xvfb = nullptr;
    }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new X11Env);

// No dialog may show.
class NoDialogs : public EditorDialogs {
public:
    QString OpenFile(QWidget*, const QString&, const QString&) override { return Unexpected("open"); }
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return Unexpected("save");
    }
    QString OpenPicture(QWidget*, const QString&, const QString&) override { return Unexpected("picture"); }
    Answer Ask(QWidget*, const QString&, const QString& text) override {
        Unexpected(text);
        return Answer::Cancel;
    }
    bool Confirm(QWidget*, const QString&, const QString& text) override {
        Unexpected(text);
        return false;
    }
    void Warn(QWidget*, const QString& text) override { Unexpected(text); }
    void ShowError(QWidget*, const QString& text) override { Unexpected(text); }
    bool Print(QWidget*, QPrinter&) override {
        Unexpected("print");
        return false;
    }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override {
        Unexpected("font");
        return std::nullopt;
    }
    std::optional<QColor> ChooseColor(QWidget*, const QColor&) override {
        Unexpected("colour");
        return std::nullopt;
    }
    bool ColorSetup(QWidget*, bool&, bool&) override {
        Unexpected("setup");
        return false;
    }

private:
    static QString Unexpected(const QString& what) {
        ADD_FAILURE() << "unexpected dialog: " << what.toStdString();
        return {};
    }
};

class EditorX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveX) GTEST_SKIP() << "no Xvfb";
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "notepad_x11_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    // Another program copies and quits: the clipboard is left with no owner.
    void CopyElsewhereAndQuit() {
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        const Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(other, clipboard, w, CurrentTime);
        XSync(other, False);
        ASSERT_EQ(XGetSelectionOwner(other, clipboard), w);
        XCloseDisplay(other);
        ASSERT_TRUE(QTest::qWaitFor([&] { return XGetSelectionOwner(display, clipboard) == None; }, 30000));
    }

    Display* display = nullptr;
    Atom clipboard = 0;
    QTemporaryDir dir;
    NoDialogs dialogs;
};

// Text copied in the editor, then the clipboard taken by a program that
// quits: Ctrl+V and the pop-up menu's Paste leave the modified document as
// it was, in either mode; the Paste button greys.
TEST_F(EditorX11, PastingAClipboardWithNoOwnerLeavesTheDocument) {
    for (const char* name : {"memo.rtf", "memo.txt"}) {
        SCOPED_TRACE(name);
        TfrmEditorMain w(dir.filePath(name), dialogs);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.Editor->setFocus();
        QTest::keyClicks(w.Editor, "unsaved work");
        w.Editor->selectAll();
        QTest::keyClick(w.Editor, Qt::Key_C, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return XGetSelectionOwner(display, clipboard) != None; }, 30000));
        w.Editor->moveCursor(QTextCursor::End);

        CopyElsewhereAndQuit();
        // The window has heard that the clipboard changed: Paste greys.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.actPaste->isEnabled(); }, 30000));
        QTest::keyClick(w.Editor, Qt::Key_V, Qt::ControlModifier);
        w.Editor->PasteClipboard();
        EXPECT_EQ(w.Editor->toPlainText(), "unsaved work");
        EXPECT_TRUE(w.Editor->document()->isModified());
    }
}

// Keys from the X server as a keyboard sends them: X11 gives Alt+F, Alt+E
// and Alt+X the texts "f", "e" and "x", which never reach the document.
TEST_F(EditorX11, AltChordsFromTheKeyboardTypeNothing) {
    for (const char* name : {"memo.rtf", "memo.txt"}) {
        SCOPED_TRACE(name);
        TfrmEditorMain w(dir.filePath(name), dialogs);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isActiveWindow(); }, 30000));
        w.Editor->setFocus();
        const auto key = [&](std::initializer_list<KeySym> chord) {
            for (KeySym k : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, 0);
            for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
                XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, 0);
            XSync(display, False);
        };
        for (KeySym letter : {XK_f, XK_e, XK_x}) key({XK_Alt_L, letter});
        // Keys arrive in order: once "k" is in, every chord before it was seen.
        key({XK_k});
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.Editor->toPlainText().contains("k"); }, 30000));
        EXPECT_EQ(w.Editor->toPlainText(), "k");
    }
}

}  // namespace
}  // namespace telvo::notepad
