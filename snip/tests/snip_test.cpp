// The snip window on Qt's offscreen platform over a capture source that
// tests control: the commands, the rectangle selection, Esc, saving.

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <csignal>

#include <sys/resource.h>

#include "platform/folders.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/tests/onscreen_check.h"
#include "snip_env.h"

namespace telvo::snip {
namespace snip_test {

using test::SnipTest;

// Captures a fixed picture, or nothing, or fails; keeps what it was asked.
class FakeCapturer : public Capturer {
public:
    // ownWindowShown records whether the snip window was still visible when the grab was asked
    // for; the tests expect it hidden.
    struct Asked {
        CaptureKind kind;
        bool ownWindowShown;
    };
    // Every kind gets the same answer, next, given at once during the call.
    void Capture(CaptureKind kind, QWidget* ownWindow, std::function<void(CaptureResult)> done) override {
        asked.push_back({kind, ownWindow && ownWindow->isVisible()});
        done(next);
    }
    // The window reads this ratio to turn the logical points of a drag into the picture's pixels.
    qreal DevicePixelRatio() const override { return dpr; }
    CaptureResult next;
    std::vector<Asked> asked;
    qreal dpr = 1.0;
};

// A picture whose every pixel differs from its neighbours', so any shift of
// a cut shows.
QImage Pattern(int w, int h) {
    // Each pixel is qRgb(x & 0xFF, y & 0xFF, (x * 7 + y * 13) & 0xFF); for example, (3, 2) becomes
    // qRgb(3, 2, 47).
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x * 7 + y * 13) & 0xFF));
    return image;
}

// Images read back from the clipboard or a file may come in another format, so both sides are
// compared as RGB32.
QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

class SnipWindowTest : public SnipTest {
protected:
    // The window takes ownership of the fake, and the test keeps only a raw pointer to it, which
    // stays valid while window lives.
    void SetUp() override {
        SnipTest::SetUp();
        auto fake = std::make_unique<FakeCapturer>();
        capturer = fake.get();
        capturer->next.image = Pattern(640, 400);
        window = std::make_unique<SnipWindow>(std::move(fake), std::make_unique<test::InstantTimers>(&waits),
                                              std::make_unique<test::AnswerDialogs>(&saveAnswer, &saveFolders));
        window->show();
        // The clipboard starts as text, so each test can tell whether a capture replaced it.
        QGuiApplication::clipboard()->setText("before");
    }
    // The window is destroyed before the base class clears the message hook, so anything it
    // reports on closing is still recorded.
    void TearDown() override {
        window.reset();
        SnipTest::TearDown();
    }
    // The window hides for a capture and shows again when the capture ends, so its coming back
    // marks the end.
    bool Done() {
        return QTest::qWaitFor([this] { return window->isVisible(); }, 15000);
    }
    // A move to the midpoint comes before the final one, so the window sees a drag of more than
    // one step.
    void Drag(QPoint from, QPoint to) {
        SnipImageView* view = window->ImageView();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }
    // Region only switches the page. The Start button begins the capture, and selection starts
    // after the grab, once the window is back.
    void StartRegion() {
        window->Region();
        ASSERT_EQ(window->CurrentPage(), SnipWindow::RegionPage);
        window->StartButton(SnipWindow::RegionPage)->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->Selecting() && window->isVisible(); }, 15000));
    }
    FakeCapturer* capturer = nullptr;
    std::unique_ptr<SnipWindow> window;
};

TEST_F(SnipWindowTest, StartsOnTheStartPageWithItsMenus) {
    EXPECT_EQ(window->windowTitle(), "Telvo Snipper");
    // The test expects this exact starting size of 439 by 328.
    EXPECT_EQ(window->size(), QSize(439, 328));
    EXPECT_EQ(window->CurrentPage(), SnipWindow::StartPage);
    for (const char* name : {"Save as", "Clear", "Exit", "Screen", "Window", "Region", "Client Area"})
        EXPECT_NE(window->ActionNamed(name), nullptr) << name;
    // Ctrl+C belongs to Client Area here, not to a copy command.
    EXPECT_EQ(window->ActionNamed("Client Area")->shortcut(), QKeySequence("Ctrl+C"));
    window->WindowCommand();
    EXPECT_EQ(window->CurrentPage(), SnipWindow::WindowPage);
    // Choosing the command only shows its page; no capture happens until its Start button is
    // clicked.
    EXPECT_TRUE(capturer->asked.empty());
}

TEST_F(SnipWindowTest, ScreenHidesGrabsAfter50MsAndFillsTheClipboard) {
    window->ActionNamed("Screen")->trigger();
    // The window hides at once, before the 50 ms wait has run.
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(Done());
    ASSERT_EQ(capturer->asked.size(), 1u);
    EXPECT_EQ(capturer->asked[0].kind, CaptureKind::Screen);
    EXPECT_FALSE(capturer->asked[0].ownWindowShown);
    EXPECT_EQ(waits, std::vector<int>{50});
    EXPECT_EQ(window->CurrentPage(), SnipWindow::PicturePage);
    EXPECT_EQ(window->Picture(), capturer->next.image);
    // At a ratio of 1.0, the view takes the picture's size of 640 by 400.
    EXPECT_EQ(window->ImageView()->size(), QSize(640, 400));
    EXPECT_EQ(Rgb(QGuiApplication::clipboard()->image()), capturer->next.image);
    EXPECT_TRUE(messages.empty());
}

// The window capture and the client area (Ctrl+C) wait five seconds for the
// user's click; with no foreground window the earlier picture and the
// clipboard stay.
TEST_F(SnipWindowTest, WindowAndClientAreaWaitFiveSecondsAndKeepTheOldPictureWithoutAWindow) {
    struct Case {
        const char* what;
        CaptureKind kind;
        bool captured;
    };
    for (const Case& c : {Case{"window", CaptureKind::Window, true}, Case{"client area", CaptureKind::ClientArea, true},
                          Case{"window, none in front", CaptureKind::Window, false},
                          Case{"client area, none in front", CaptureKind::ClientArea, false}}) {
        SCOPED_TRACE(c.what);
        const QImage earlier = Pattern(10, 10);
        window->ShowPicture(earlier);
        // Each case starts from the start page, with an earlier picture on show.
        window->ShowPage(SnipWindow::StartPage);
        QGuiApplication::clipboard()->setText("before");
        capturer->asked.clear();
        waits.clear();
        // A null image stands for "no foreground window", which is a result without an error.
        capturer->next.image = c.captured ? Pattern(300, 200) : QImage();
        if (c.kind == CaptureKind::Window) {
            window->WindowCommand();
            window->StartButton(SnipWindow::WindowPage)->click();
        } else {
            // The shortcut reaches the window only while it is the active window.
            QApplication::setActiveWindow(window.get());
            QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
        }
        EXPECT_FALSE(window->isVisible());
        ASSERT_TRUE(Done());
        ASSERT_EQ(capturer->asked.size(), 1u);
        EXPECT_EQ(capturer->asked[0].kind, c.kind);
        EXPECT_FALSE(capturer->asked[0].ownWindowShown);
        // 5000 is kWindowDelayMs, the wait before a window capture.
        EXPECT_EQ(waits, std::vector<int>{5000});
        EXPECT_EQ(window->CurrentPage(), SnipWindow::PicturePage);
        if (c.captured) {
            EXPECT_EQ(window->Picture(), capturer->next.image);
            EXPECT_EQ(Rgb(QGuiApplication::clipboard()->image()), capturer->next.image);
        } else {
            EXPECT_EQ(window->Picture(), earlier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        }
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(SnipWindowTest, ACaptureThatFailsSaysWhyAndBringsTheWindowBack) {
    // The result is a null image with an error text, so the test expects the message and no
    // picture.
    capturer->next = {{}, kNeedsX11ForWindow};
    window->WindowCommand();
    window->StartButton(SnipWindow::WindowPage)->click();
    ASSERT_TRUE(Done());
    EXPECT_EQ(messages, std::vector<std::string>{kNeedsX11ForWindow});
    EXPECT_TRUE(window->Picture().isNull());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    messages.clear();
    capturer->next = {{}, kNoCaptureService};
    // A region capture that fails must also undo the full screen, the selection and the hidden
    // menu bar.
    window->Region();
    window->StartButton(SnipWindow::RegionPage)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->isVisible(); }, 15000));
    EXPECT_EQ(messages, std::vector<std::string>{kNoCaptureService});
    EXPECT_FALSE(window->Selecting());
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_TRUE(window->menuBar()->isVisible());
}

// A drag on the desktop picture cuts it to the dragged rectangle, whichever
// way it went; the window comes back with its bounds and menu.
TEST_F(SnipWindowTest, RegionSelectionsCutThePicture) {
    struct Case {
        const char* what;
        QPoint from, to;
        qreal dpr;
        QRect cut;  // empty: the picture and the clipboard stay as they were
    };
    // The cut is the dragged rectangle in picture pixels, whichever way the drag ran. For example,
    // (300, 200) to (100, 50) gives 200 by 150 at (100, 50), and (10, 20) to (11, 60) gives a
    // width of 1. A cut past the 640 by 400 edge is clipped, so (600, 350) to (700, 500) leaves 40
    // by 50. At ratio 2, every number doubles.
    const Case cases[] = {
        {"up and left", {300, 200}, {100, 50}, 1.0, {100, 50, 200, 150}},
        {"down and right", {10, 20}, {11, 60}, 1.0, {10, 20, 1, 40}},
        {"past the picture's edge", {600, 350}, {700, 500}, 1.0, {600, 350, 40, 50}},
        {"device pixels twice the logical ones", {20, 10}, {60, 40}, 2.0, {40, 20, 80, 60}},
        {"a click without a drag", {120, 80}, {120, 80}, 1.0, {}},
        {"a drag without height", {120, 80}, {200, 80}, 1.0, {}},
    };
    // The window's bounds are taken before any selection, so each case can check that they come
    // back.
    const QRect bounds = window->geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capturer->dpr = c.dpr;
        QGuiApplication::clipboard()->setText("before");
        waits.clear();
        StartRegion();
        // The region grab waits the same 50 ms as a screen grab.
        EXPECT_EQ(waits, std::vector<int>{50});
        EXPECT_TRUE(window->IsFullScreen());
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(window->menuBar()->isVisible());
        EXPECT_EQ(window->CurrentPage(), SnipWindow::PicturePage);
        // While selecting, the window covers the whole virtual desktop of the primary screen.
        EXPECT_EQ(window->geometry(), QGuiApplication::primaryScreen()->virtualGeometry());
        // The region grab does not touch the clipboard.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

        Drag(c.from, c.to);
        EXPECT_FALSE(window->Selecting());
        EXPECT_FALSE(window->IsFullScreen());
        EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window->menuBar()->isVisible());
        EXPECT_EQ(window->geometry(), bounds);
        // A click, or a drag with no height, cuts nothing, and the clipboard keeps its text.
        if (c.cut.isEmpty()) {
            EXPECT_EQ(window->Picture(), capturer->next.image);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        } else {
            EXPECT_EQ(window->Picture(), capturer->next.image.copy(c.cut));
            EXPECT_EQ(Rgb(QGuiApplication::clipboard()->image()), capturer->next.image.copy(c.cut));
        }
    }
}

// While a rectangle is dragged its size in the picture's pixels shows
// beside the pointer, on the screen; it goes with the selection.
TEST_F(SnipWindowTest, TheSelectionsSizeShowsWhileDragging) {
    struct Case {
        const char* what;
        QPoint from, to;
        qreal dpr;
        const char* readout;
    };
    // The readout shows the width and height of the drag in picture pixels. For example, (300,
    // 200) to (1, 2) gives 299 by 198, and at ratio 2, a drag of 40 by 30 shows 80 by 60. (639,
    // 399) still lies inside the 640 by 400 picture, so nothing is clipped there.
    const Case cases[] = {
        {"down and right", {100, 50}, {300, 200}, 1.0, "200 \u00D7 150"},
        {"up and left to the corner", {300, 200}, {1, 2}, 1.0, "299 \u00D7 198"},
        {"device pixels twice the logical ones", {20, 10}, {60, 40}, 2.0, "80 \u00D7 60"},
        {"at the picture's far corner", {100, 100}, {639, 399}, 1.0, "539 \u00D7 299"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capturer->dpr = c.dpr;
        StartRegion();
        QLabel* readout = window->ImageView()->Readout();
        // The readout stays hidden until the mouse is pressed and moved.
        EXPECT_FALSE(readout->isVisible());
        QTest::mousePress(window->ImageView(), Qt::LeftButton, {}, c.from);
        QTest::mouseMove(window->ImageView(), c.to);
        ASSERT_TRUE(readout->isVisible());
        EXPECT_EQ(readout->text(), QString::fromUtf8(c.readout));
        // The readout's rectangle is mapped into window coordinates, so the test can check that it
        // lies on the screen the window covers.
        const QRect shown(readout->mapTo(window.get(), QPoint(0, 0)), readout->size());
        EXPECT_TRUE(window->rect().contains(shown));
        EXPECT_TRUE(window->ImageView()->rect().contains(QRect(readout->pos(), readout->size())));
        // Its centre must lie within 120 pixels of the pointer, measured as a Manhattan distance.
        EXPECT_LT((shown.center() - c.to).manhattanLength(), 120) << "beside the pointer";
        QTest::mouseRelease(window->ImageView(), Qt::LeftButton, {}, c.to);
        EXPECT_FALSE(readout->isVisible());
    }
    // Esc ends it too.
    capturer->dpr = 1.0;
    StartRegion();
    QTest::mousePress(window->ImageView(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(window->ImageView(), QPoint(90, 80));
    EXPECT_TRUE(window->ImageView()->Readout()->isVisible());
    // Only a key release is sent, so Esc must act on the release.
    QTest::keyRelease(window->ImageView(), Qt::Key_Escape);
    EXPECT_FALSE(window->ImageView()->Readout()->isVisible());
}

TEST_F(SnipWindowTest, EscEndsTheSelectionAndKeepsTheWholePicture) {
    StartRegion();
    QTest::mousePress(window->ImageView(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(window->ImageView(), QPoint(90, 80));
    QTest::keyRelease(window->ImageView(), Qt::Key_Escape);
    EXPECT_FALSE(window->Selecting());
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_EQ(window->Picture(), capturer->next.image);
    // The mouse going up afterwards cuts nothing.
    QTest::mouseRelease(window->ImageView(), Qt::LeftButton, {}, QPoint(90, 80));
    EXPECT_EQ(window->Picture(), capturer->next.image);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(SnipWindowTest, SaveAsWritesABitmapAndClearEmptiesThePicture) {
    window->ShowPicture(Pattern(64, 48));
    const QString base = dir.filePath("name");
    // The chosen name has no extension, so the file must be written as name.bmp and never as name.
    saveAnswer = base;
    window->ActionNamed("Save as")->trigger();
    ASSERT_TRUE(QFile::exists(base + ".bmp"));
    EXPECT_FALSE(QFile::exists(base));
    // ImageMagick reads it as the picture.
    EXPECT_EQ(Run("identify", {"-format", "%w %h %m", base + ".bmp"}), "64 48 BMP3");  // the Windows 3 header
    EXPECT_EQ(Rgb(QImage(base + ".bmp")), Pattern(64, 48));
    EXPECT_TRUE(messages.empty());

    // Cancelled: nothing written.
    saveAnswer = std::nullopt;
    // The earlier file is removed, so a file found afterwards can only have come from the
    // cancelled save.
    QFile::remove(base + ".bmp");
    window->ActionNamed("Save as")->trigger();
    EXPECT_FALSE(QFile::exists(base + ".bmp"));

    // A folder that is not there: the reason is shown, nothing is left.
    saveAnswer = dir.filePath("missing/shot.bmp");
    window->ActionNamed("Save as")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("missing/shot.bmp"), std::string::npos) << messages[0];
    // The failed save leaves the temporary folder empty: it creates neither the missing folder nor
    // a partly written file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

    messages.clear();
    window->ActionNamed("Clear")->trigger();
    EXPECT_TRUE(window->Picture().isNull());
    saveAnswer = base;
    window->ActionNamed("Save as")->trigger();
    // Once the picture is cleared, Save as reports this text, and the dialog's answer is not used.
    EXPECT_EQ(messages, std::vector<std::string>{"There is no picture to save."});
    EXPECT_FALSE(QFile::exists(base + ".bmp"));
}

// "Save as" opens in the user's pictures folder (the home folder while there
// is none), then where the last picture went, never in the folder the
// program was started from.
TEST_F(SnipWindowTest, SaveAsStartsInThePicturesFolderThenWhereTheLastPictureWent) {
    const QString home = dir.filePath("home"), config = dir.filePath("config"), shots = dir.filePath("shots");
    for (const QString& folder : {home, config, shots}) ASSERT_TRUE(QDir().mkpath(folder));
    QFile dirs(config + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // This names the pictures folder as Bilder under $HOME; the test creates that folder only
    // later.
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    dirs.close();
    // The user's folders for this test only.
    struct Env {
        // Each Env sets a variable for the test and restores it, or unsets it, when the test ends.
        Env(const char* name, const QString& value)
            : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name)) {
            qputenv(name, value.toUtf8());
        }
        ~Env() {
            if (had) qputenv(name, old);
            else qunsetenv(name);
        }
        const char* name;
        QByteArray old;
        bool had;
    } homeEnv("HOME", home), configEnv("XDG_CONFIG_HOME", config);
    // The current folder differs from home, so a dialog opening in home cannot be a coincidence.
    ASSERT_NE(QDir::currentPath(), home);

    window->ShowPicture(Pattern(8, 8));
    saveAnswer = std::nullopt;
    window->ActionNamed("Save as")->trigger();  // no pictures folder yet
    ASSERT_TRUE(QDir().mkpath(home + "/Bilder"));
    window->ActionNamed("Save as")->trigger();
    saveAnswer = shots + "/first";
    window->ActionNamed("Save as")->trigger();
    EXPECT_TRUE(QFile::exists(shots + "/first.bmp"));
    saveAnswer = dir.filePath("missing/second.bmp");  // fails: the folder stays
    window->ActionNamed("Save as")->trigger();
    saveAnswer = std::nullopt;
    window->ActionNamed("Save as")->trigger();
    // The first ask opens in home, because Bilder does not exist yet. The second and third open in
    // Bilder. After the save to shots, the dialog opens in shots, and it stays there after the
    // failed save and after the cancel.
    EXPECT_EQ(saveFolders, (QStringList{home, home + "/Bilder", home + "/Bilder", shots, shots}));
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(SnipWindowTest, ExitClosesTheWindow) {
    window->ActionNamed("Exit")->trigger();
    EXPECT_FALSE(window->isVisible());
}

// The ini file and the XDG folders point the skin loader at a private setting of skin 23.
TEST_F(SnipTest, TheWindowWearsTheSkinsContentColour) {
    const QString data = dir.filePath("data"), config = dir.filePath("config");
    QDir().mkpath(data + "/Telvo");
    QFile ini(data + "/Telvo/telvo.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Skins]\r\nCurrentSkin=23\r\n");
    ini.close();
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    platform::SetProgramFolder(std::string(TELVO_TEST_PROGRAM_DIR) + "/");
    const QColor unskinned = QApplication::palette().color(QPalette::Window);
    skinloader::LoadSkinSetting();
    ASSERT_EQ(skinloader::SkinIndex(), 23);
    // The skin's colour must differ from the plain palette, or the check below would prove
    // nothing.
    ASSERT_NE(skinloader::ContentColor(), unskinned);
    SnipWindow window(std::make_unique<FakeCapturer>());
    EXPECT_EQ(window.palette().color(QPalette::Window), skinloader::ContentColor());
    // The setting is reset, so later tests run unskinned.
    skinloader::ResetSkinSetting();
}

// --- the picture rules --------------------------------------------------------

TEST(SnipRules, SelectionRect) {
    struct Case {
        QPoint start, end;
        qreal dpr;
        QSize picture;
        QRect expected;
    };
    // The start point need not be the top-left corner, and a rectangle with no width or no height
    // is empty. Points are scaled by the ratio, so at 1.5, (10, 10) to (20, 30) gives 15 by 30 at
    // (15, 15). The result is clipped to the picture, and a rectangle lying wholly outside it
    // becomes empty.
    const Case cases[] = {
        {{300, 200}, {100, 50}, 1.0, {1920, 1080}, {100, 50, 200, 150}},
        {{100, 50}, {300, 200}, 1.0, {1920, 1080}, {100, 50, 200, 150}},
        {{5, 5}, {5, 5}, 1.0, {100, 100}, {}},
        {{5, 5}, {5, 50}, 1.0, {100, 100}, {}},
        {{10, 10}, {20, 30}, 2.0, {100, 100}, {20, 20, 20, 40}},
        {{10, 10}, {20, 30}, 1.5, {100, 100}, {15, 15, 15, 30}},
        {{-5, -5}, {50, 50}, 1.0, {40, 40}, {0, 0, 40, 40}},
        {{50, 50}, {80, 80}, 1.0, {40, 40}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectionRect(c.start, c.end, c.dpr, c.picture), c.expected)
            << c.start.x() << "," << c.start.y() << " " << c.end.x() << "," << c.end.y() << " x" << c.dpr;
}

TEST(SnipRules, BitmapFileNameAddsTheExtensionOnlyWhenThereIsNone) {
    // A dot in a folder name does not count as an extension. An existing extension is kept, in any
    // case and of any kind.
    const std::pair<QString, QString> cases[] = {
        {"name", "name.bmp"},
        {"/tmp/shots/name", "/tmp/shots/name.bmp"},
        {"/tmp/a.folder/name", "/tmp/a.folder/name.bmp"},
        {"name.bmp", "name.bmp"},
        {"name.BMP", "name.BMP"},
        {"shot.png", "shot.png"},
    };
    for (const auto& [chosen, expected] : cases) EXPECT_EQ(BitmapFileName(chosen), expected) << chosen.toStdString();
}

// A write that fails part way (here: the file size limit, as a full disk
// would) leaves the earlier file as it was and no half-written one beside it.
TEST_F(SnipTest, AFailedSaveKeepsTheEarlierFile) {
    const QString path = dir.filePath("shot.bmp");
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier picture");
    }
    // The file size limit drops to 4096 bytes, and SIGXFSZ is ignored, so an oversized write fails
    // with an error instead of ending the process.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = SaveBitmap(Pattern(200, 100), path);  // some 80 KB
    // The limit and the signal handler are put back before any check that could stop the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_NE(error.indexOf("shot.bmp"), -1) << error.toStdString();
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "the earlier picture");
    // Hidden entries are listed too, so a half-written temporary file left beside the picture
    // would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"shot.bmp"});

    // With room, the new picture replaces it.
    EXPECT_EQ(SaveBitmap(Pattern(200, 100), path), "");
    EXPECT_EQ(Rgb(QImage(path)), Pattern(200, 100));
}

// The cursor lands at its screen position less the picture's origin and
// less its hot spot.
TEST(SnipRules, DrawCursorPlacesTheHotSpotAtThePointer) {
    // The cursor's top-left should land at (150 - 100 - 1, 170 - 130 - 3) = (49, 37). That puts
    // the hot spot at (50, 40) and the blue pixel at (52, 37).
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::black);
    CursorImage cursor;
    cursor.image = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
    cursor.image.fill(Qt::transparent);
    cursor.image.setPixel(1, 3, qRgba(255, 255, 255, 255));  // the hot spot
    cursor.image.setPixel(3, 0, qRgba(0, 0, 255, 255));
    cursor.hotSpot = QPoint(1, 3);
    cursor.position = QPoint(150, 170);
    DrawCursor(picture, cursor, QPoint(100, 130));
    EXPECT_EQ(picture.pixel(50, 40), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(52, 37), qRgb(0, 0, 255));
    int changed = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) changed += picture.pixel(x, y) != qRgb(0, 0, 0);
    // The transparent pixels of the cursor must leave the black picture alone, so only two pixels
    // change.
    EXPECT_EQ(changed, 2);
}

// The window at its first show, on a large and a small screen: whole on the
// work area with room for the window manager's frame, and wide enough for
// its title.
TEST_F(SnipTest, TheWindowShowsWholeAndWideEnoughForItsTitle) {
    // Each tried screen gets a new window. The height in the trace tells which screen failed, and
    // an empty string means no fault was found.
    for (const ui::ScreenArea& screen : ui::test::kTriedScreens) {
        SCOPED_TRACE(screen.available.height());
        SnipWindow window(std::make_unique<FakeCapturer>());
        EXPECT_EQ(ui::test::FirstShowFault(&window, screen), "");
    }
}

}  // namespace snip_test
}  // namespace telvo::snip
