// TelvoSnip at a real X server (Xvfb, no window manager: the test sets what
// a window manager would, _NET_ACTIVE_WINDOW and _NET_FRAME_EXTENTS, itself).
// ImageMagick's import is the oracle for the screen's pixels, xdotool moves
// the pointer and drags, xclip reads the clipboard.

#include <QClipboard>
#include <QMenuBar>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <filesystem>

#include "platform/tests/xvfb.h"
#include "snip/x11capture.h"
#include "snip_env.h"

// Xlib's macros (None, Bool, Status) last, after every C++ header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Sanitizer builds: what the X11 platform's libraries keep until exit is
// theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace telvo::snip {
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

// Four colour blocks at a known place.
class Blocks : public QWidget {
public:
    Blocks() {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(kRect);
    }
    static constexpr QRect kRect{100, 130, 300, 200};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(0, 0, 150, 100, QColor(220, 20, 20));
        p.fillRect(150, 0, 150, 100, QColor(20, 200, 40));
        p.fillRect(0, 100, 150, 100, QColor(30, 40, 230));
        p.fillRect(150, 100, 150, 100, QColor(240, 220, 10));
    }
};

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// Where two pictures differ, pixel by pixel (QImage's == also compares
// colour spaces, which PNG files from other programs carry); empty when
// they do not.
std::string Diff(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    int n = 0;
    QRect box;
    QString first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (!n) first = QString("%1,%2: %3 %4").arg(x).arg(y).arg(a.pixel(x, y), 0, 16).arg(b.pixel(x, y), 0, 16);
                ++n;
                box |= QRect(x, y, 1, 1);
            }
    if (!n) return {};
    return QString("%1 differ in %2,%3 %4x%5; first %6").arg(n).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()).arg(first).toStdString();
}

class SnipX11 : public test::SnipTest {
protected:
    void SetUp() override {
        if (!haveX) GTEST_SKIP() << "no Xvfb";
        SnipTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        blocks = std::make_unique<Blocks>();
        blocks->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(blocks.get()));
        // Painted once the server's pixels show the blocks.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, 100, 130, 300, 200).toImage();
                return shown.pixel(5, 5) == qRgb(220, 20, 20) && shown.pixel(295, 195) == qRgb(240, 220, 10);
            },
            30000));
        snip = std::make_unique<SnipWindow>(std::make_unique<X11Capturer>(),
                                            std::make_unique<test::InstantTimers>(&waits, &duringWait),
                                            std::make_unique<test::AnswerDialogs>(&saveAnswer));
    }
    void TearDown() override {
        if (!haveX) return;
        snip.reset();
        blocks.reset();
        ForgetWindowManager();
        XCloseDisplay(display);
        SnipTest::TearDown();
    }

    // The root window as ImageMagick reads it.
    QImage Import() {
        const QImage root = QImage::fromData(Run("import", {"-window", "root", "png:-"}), "PNG");
        EXPECT_EQ(root.size(), QSize(1280, 800));
        return Rgb(root);
    }
    QImage Clipboard() { return Rgb(QImage::fromData(Run("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"}), "PNG")); }
    void MovePointer(QPoint at) {
        Run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == at; }, 30000));
    }
    // Where the cursor lands in a picture whose top-left is origin on the
    // screen.
    QRect CursorBox(QPoint origin) {
        const std::optional<CursorImage> cursor = X11Capturer::Cursor();
        EXPECT_TRUE(cursor);
        if (!cursor) return {};
        return QRect(cursor->position - cursor->hotSpot - origin, cursor->image.size());
    }
    // got equals want but inside the cursor's box, where it differs.
    static void ExpectSameButTheCursor(const QImage& got, const QImage& want, QRect box) {
        ASSERT_EQ(got.size(), want.size());
        int outside = 0, inside = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (got.pixel(x, y) != want.pixel(x, y)) ++(box.contains(x, y) ? inside : outside);
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inside, 0) << "no cursor drawn";
    }

    void SetFocus(Window window) {
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
    }
    void SetActive(Window window) {
        const long value = static_cast<long>(window);
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display, False);
    }
    void SetFrame(Window window, long left, long right, long top, long bottom) {
        const long extents[4] = {left, right, top, bottom};
        XChangeProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
        XSync(display, False);
    }
    // A magenta frame, 20 pixels wide and 40 high above, around a shown
    // window, as a reparenting window manager makes; 0 when it never shows.
    Window FrameAround(QWidget& window) {
        const QRect frameRect = window.geometry().adjusted(-20, -40, 20, 20);
        const Window frame = XCreateSimpleWindow(display, DefaultRootWindow(display), frameRect.x(), frameRect.y(),
                                                 frameRect.width(), frameRect.height(), 0, 0, 0xFF00FF);
        XReparentWindow(display, window.winId(), frame, 20, 40);
        XMapWindow(display, frame);
        XSync(display, False);
        const QPoint edge = frameRect.topLeft() + QPoint(5, 5);
        const bool shown = QTest::qWaitFor(
            [&] {
                return QGuiApplication::primaryScreen()->grabWindow(0, edge.x(), edge.y(), 1, 1).toImage().pixel(0, 0) ==
                       qRgb(255, 0, 255);
            },
            30000);
        return shown ? frame : 0;
    }
    void ForgetWindowManager() {
        XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False));
        if (blocks) XDeleteProperty(display, blocks->winId(), XInternAtom(display, "_NET_FRAME_EXTENTS", False));
        SetFocus(PointerRoot);
    }

    Display* display = nullptr;
    std::unique_ptr<Blocks> blocks;
    std::unique_ptr<SnipWindow> snip;
};

TEST_F(SnipX11, ScreenIsWhatImportSeesWithTheCursorAndGoesToClipboardAndFile) {
    MovePointer({700, 600});
    const QImage want = Import();
    // Our own window is gone from the capture.
    snip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(snip.get()));
    snip->Screen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snip->isVisible(); }, 30000));
    EXPECT_EQ(waits, std::vector<int>{50});
    const QImage got = Rgb(snip->Picture());
    EXPECT_EQ(got.size(), QSize(1280, 800));
    ExpectSameButTheCursor(got, want, CursorBox({0, 0}));
    EXPECT_EQ(Diff(Clipboard(), got), "");

    saveAnswer = dir.filePath("name");
    snip->SaveAs();
    const QString saved = dir.filePath("name.bmp");
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_EQ(Run("identify", {"-format", "%w %h %m", saved}), "1280 800 BMP3");
    const QImage read = Rgb(QImage::fromData(Run("convert", {saved, "png:-"}), "PNG"));
    ASSERT_EQ(read.size(), got.size());
    EXPECT_EQ(Diff(read, got), "");
    EXPECT_TRUE(messages.empty());
}

// A reparenting window manager takes our window's frame away only after our
// window: the grab waits for the frame, but not for ever.
TEST_F(SnipX11, ScreenWaitsForTheWindowManagersFrameToGo) {
    struct Case {
        const char* what;
        int frameMs;      // how long the capturer waits for the frame at most
        int frameGoesMs;  // when the "window manager" unmaps it; -1: never
        bool frameInPicture;
    };
    const Case cases[] = {
        {"the frame goes after a while", 60000, 300, false},
        {"the frame stays", 300, -1, true},
    };
    MovePointer({1200, 100});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        waits.clear();
        snip = std::make_unique<SnipWindow>(std::make_unique<X11Capturer>(c.frameMs),
                                            std::make_unique<test::InstantTimers>(&waits),
                                            std::make_unique<test::AnswerDialogs>(&saveAnswer));
        snip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(snip.get()));
        const QPoint edge = snip->geometry().topLeft() - QPoint(15, 35);
        const Window frame = FrameAround(*snip);
        ASSERT_NE(frame, 0u);

        if (c.frameGoesMs >= 0)
            QTimer::singleShot(c.frameGoesMs, snip.get(), [&] {
                XUnmapWindow(display, frame);
                XSync(display, False);
            });
        snip->Screen();
        ASSERT_TRUE(QTest::qWaitFor([&] { return snip->isVisible(); }, 90000));
        const QImage got = Rgb(snip->Picture());
        ASSERT_EQ(got.size(), QSize(1280, 800));
        EXPECT_EQ(got.pixel(edge) == qRgb(255, 0, 255), c.frameInPicture);
        if (!c.frameInPicture) {
            // The screen as it is now, our window shown in a frame that is gone.
            ExpectSameButTheCursor(got, Import(), CursorBox({0, 0}));
        }
        snip.reset();
        XDestroyWindow(display, frame);
        XSync(display, False);
    }
}

// A capture asked for while another waits for its frame ends the waiting
// one with nothing captured: each answers exactly once.
TEST_F(SnipX11, ANewCaptureEndsOneWaitingForItsFrame) {
    QWidget own;
    own.setGeometry(500, 300, 200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    const Window frame = FrameAround(own);
    ASSERT_NE(frame, 0u);
    own.hide();
    X11Capturer capturer(60000);
    std::vector<CaptureResult> first, second;
    capturer.Capture(CaptureKind::Screen, &own, [&](CaptureResult r) { first.push_back(r); });
    EXPECT_TRUE(first.empty());
    capturer.Capture(CaptureKind::Screen, nullptr, [&](CaptureResult r) { second.push_back(r); });
    XUnmapWindow(display, frame);
    XSync(display, False);
    QCoreApplication::processEvents();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].image.isNull());
    EXPECT_TRUE(first[0].error.isEmpty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].image.size(), QSize(1280, 800));
    XDestroyWindow(display, frame);
    XSync(display, False);
}

// The foreground window is the window manager's active window, else the
// input focus; its frame counts for the window, not for the client area.
TEST_F(SnipX11, WindowAndClientAreaCutTheForegroundWindow) {
    const Window blocksId = blocks->winId();
    struct Case {
        const char* what;
        bool active;  // _NET_ACTIVE_WINDOW names the blocks, the focus is nowhere
        bool focus;   // the focus is on the blocks, no _NET_ACTIVE_WINDOW
        CaptureKind kind;
        QRect expected;  // empty: nothing captured
    };
    const Case cases[] = {
        {"input focus, window", false, true, CaptureKind::Window, {100, 130, 300, 200}},
        {"input focus, client area", false, true, CaptureKind::ClientArea, {100, 130, 300, 200}},
        {"active with a frame, window", true, false, CaptureKind::Window, {95, 110, 310, 225}},
        {"active with a frame, client area", true, false, CaptureKind::ClientArea, {100, 130, 300, 200}},
        {"no foreground window", false, false, CaptureKind::Window, {}},
    };
    MovePointer({160, 170});
    const QImage want = Import();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snip->Clear();
        messages.clear();
        QGuiApplication::clipboard()->setText("before");
        // What the user's click does during the five seconds.
        duringWait = [&] {
            ForgetWindowManager();
            if (c.active) {
                SetFrame(blocksId, 5, 5, 20, 5);
                SetActive(blocksId);
                SetFocus(None);
            }
            if (c.focus) SetFocus(blocksId);
        };
        if (c.kind == CaptureKind::Window) {
            snip->WindowCommand();
            snip->StartButton(SnipWindow::WindowPage)->click();
        } else {
            snip->ClientArea();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return snip->isVisible(); }, 30000));
        EXPECT_TRUE(messages.empty());
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(snip->Picture().isNull());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
            continue;
        }
        const QImage got = Rgb(snip->Picture());
        ASSERT_EQ(got.size(), c.expected.size());
        ExpectSameButTheCursor(got, want.copy(c.expected), CursorBox(c.expected.topLeft()));
        EXPECT_EQ(Diff(Clipboard(), got), "");
    }
}

// The selection with the real pointer and keyboard over the full-screen
// picture: a drag cuts it, Esc and a click without a drag keep it whole and
// leave the clipboard alone.
TEST_F(SnipX11, RegionWithThePointerAndTheKeyboard) {
    struct Case {
        const char* what;
        QStringList xdotool;
        QRect cut;  // empty: the whole picture stays
    };
    const Case cases[] = {
        {"Esc", {"key", "Escape"}, {}},
        {"a click without a drag", {"mousemove", "300", "200", "click", "1"}, {}},
        {"a drag up and left",
         {"mousemove", "300", "200", "mousedown", "1", "mousemove", "200", "120", "mousemove", "100", "50", "mouseup", "1"},
         {100, 50, 200, 150}},
    };
    snip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(snip.get()));
    const QRect bounds = snip->geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snip->hide();
        MovePointer({1200, 780});
        const QImage want = Import();
        const QRect cursorAt = CursorBox({0, 0});  // at the grab, before xdotool moves it
        snip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(snip.get()));
        QGuiApplication::clipboard()->setText("before");
        snip->Region();
        snip->StartButton(SnipWindow::RegionPage)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return snip->Selecting() && snip->isVisible(); }, 30000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(snip.get()));
        EXPECT_EQ(snip->geometry(), QRect(0, 0, 1280, 800));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == snip->windowHandle(); }, 30000));
        Run("xdotool", c.xdotool);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !snip->Selecting(); }, 30000));
        EXPECT_FALSE(snip->IsFullScreen());
        EXPECT_TRUE(snip->menuBar()->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return snip->geometry() == bounds; }, 30000));
        const QImage got = Rgb(snip->Picture());
        if (c.cut.isEmpty()) {
            ExpectSameButTheCursor(got, want, cursorAt);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        } else {
            ASSERT_EQ(got.size(), c.cut.size());
            EXPECT_EQ(Diff(got, want.copy(c.cut)), "");
            EXPECT_EQ(Diff(Clipboard(), got), "");
        }
    }
}

// Qt never sees the program's arguments: "-platform offscreen" would keep
// its window off the X server.
TEST_F(SnipX11, TheProgramIgnoresItsArguments) {
    QProcess program;
    program.start(TELVOSNIP_PROGRAM, {"-platform", "offscreen", "-style", "nonsense", "document.rtf"});
    ASSERT_TRUE(program.waitForStarted(30000));
    const QByteArray found = Run("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                             QString::number(program.processId()), "--name", "^Telvo Snipper$"});
    EXPECT_FALSE(found.trimmed().isEmpty());
    program.terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace telvo::snip
