// The bar at a real X server (Xvfb, no window manager): the pointer at the
// edge brings it in, away sends it to W - 1; a window manager that keeps it
// on screen makes it use the one-pixel strip. telvo starts there without the
// web engine or a GL context, and the first feed page draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

#include "organizer/datamodules.h"
#include "organizer/feedgadget.h"
#include "organizer/layout.h"
#include "organizer/ui/gadgets/feed.h"
#include "organizer/ui/gadgets/webview.h"
#include "organizer/ui/tests/bar_env.h"
#include "organizer/ui/tests/mapped.h"
#include "organizer/ui/program.h"
#include "organizer/ui/telvobar.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/tests/xserver_env.h"
#include "platform/ui/navbar.h"
#include "platform/ui/qtsetup.h"

namespace telvo::ui {
namespace {

class EdgeX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!telvo::testing::HaveXServer()) GTEST_SKIP() << "no Xvfb";
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "bar_x11_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        char tmpl[] = "/tmp/telvo-x11-XXXXXX";
        root = mkdtemp(tmpl);
        root += "/";
        setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
        test::MakeProgramFolder(root + "program/");
        platform::SetProgramFolder(root + "program/");
        platform::SetLauncher(std::make_shared<platform::RecordingLauncher>());
        platform::setMessageHook([](const platform::MessageRequest&) { return platform::MessageAnswer::Ok; });
        ProgramOptions options;
        options.splash = false;
        program = std::make_unique<TelvoProgram>(options);
        ASSERT_TRUE(program->Start());
        W = QGuiApplication::primaryScreen()->geometry().right() + 1;
        if (keepDefaults) return;
        TMemData& s = program->Data()->TableSettings;
        s.Edit();
        s.SetBoolean("TelvoPinned", false);
        s.Post();
        program->Bar()->SetPinned(false);
    }
    void TearDown() override {
        program.reset();
        platform::setMessageHook(nullptr);
        platform::SetLauncher(nullptr);
        platform::SetProgramFolder("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // The window's place as the X server has it.
    // Bounds for a machine loaded by a parallel sanitizer build: the
    // window manager's answers then take many seconds.
    bool WaitForX(int x, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QTest::qWait(20);
            if (program->Bar()->geometry().x() == x && program->Bar()->Edge().EdgeTimer().enabled) return true;
        }
        return false;
    }
    bool Until(const std::function<bool()>& done, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QTest::qWait(20);
        return done();
    }
    std::string root;
    std::unique_ptr<TelvoProgram> program;
    int W = 0;
    bool keepDefaults = false;  // a fresh profile's settings (the bar pinned)
};

// What a first start shows: the bar as a fresh profile keeps it.
class StartUpX11 : public EdgeX11 {
protected:
    void SetUp() override {
        keepDefaults = true;
        EdgeX11::SetUp();
    }
};

// The first tick slides the bar out past the right edge; pinned, as a new
// profile has it, it waits there unlocked. The pointer at the edge brings it
// in whole, from the top to the bottom of the screen.
TEST_F(StartUpX11, TheFirstTickSlidesTheBarOutAndTheEdgeBringsItInWhole) {
    TelvoBar& bar = *program->Bar();
    QCursor::setPos(200, 300);
    ASSERT_TRUE(Until([&] { return !bar.Edge().FirstTick() && bar.Edge().EdgeTimer().enabled; }));
    EXPECT_TRUE(bar.Pinned());
    EXPECT_FALSE(bar.Edge().Locked());
    EXPECT_GE(bar.geometry().x(), W) << "the first tick leaves the bar out of sight";
    EXPECT_TRUE(bar.WhereNote().contains("right edge")) << bar.WhereNote().toStdString();

    QCursor::setPos(W - 1, 300);
    ASSERT_TRUE(Until([&] { return bar.geometry().x() == W - bar.width(); })) << bar.geometry().x();
    const QRect shown = bar.frameGeometry();
    EXPECT_EQ(shown.x() + shown.width(), W);
    EXPECT_EQ(shown.width(), 330);
    EXPECT_EQ(shown.y(), 0);
    EXPECT_EQ(shown.height(), QGuiApplication::primaryScreen()->geometry().height());
    EXPECT_TRUE(bar.isVisible());
}

TEST_F(EdgeX11, PointerAtTheEdgeBringsTheBarInAndAwaySendsItToOnePixel) {
    TelvoBar& bar = *program->Bar();
    QCursor::setPos(200, 300);
    ASSERT_TRUE(WaitForX(W - 1)) << bar.geometry().x();
    EXPECT_TRUE(bar.isVisible());
    QCursor::setPos(W - 1, 300);
    ASSERT_TRUE(WaitForX(W - 330)) << bar.geometry().x();
    QCursor::setPos(200, 300);
    EXPECT_TRUE(WaitForX(W - 1)) << bar.geometry().x();
    EXPECT_EQ(bar.Mode(), EdgeMode::Move);
}

// A window manager that keeps the bar on screen.
class KeepOnScreen : public QObject {
public:
    explicit KeepOnScreen(int w) : w_(w) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* bar = static_cast<QWidget*>(o);
        if (e->type() == QEvent::Move && bar->x() > w_ - 330)
            QMetaObject::invokeMethod(bar, [bar, w = w_] { bar->move(w - 330, bar->y()); }, Qt::QueuedConnection);
        return false;
    }
    int w_;
};

// The window manager refuses the place from the first trip to the edge, or
// only on a later one: the bar takes the strip whenever the refusal comes.
class RefusedPlaceX11 : public EdgeX11, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedPlaceX11, AWindowThatRefusesItsPlaceGetsTheStrip) {
    const bool refuseLater = GetParam();
    TelvoBar& bar = *program->Bar();
    KeepOnScreen wm(W);
    if (refuseLater) {
        QCursor::setPos(200, 300);
        ASSERT_TRUE(WaitForX(W - 1)) << bar.geometry().x();
        QCursor::setPos(W - 1, 300);
        ASSERT_TRUE(WaitForX(W - 330)) << bar.geometry().x();
        ASSERT_EQ(bar.Mode(), EdgeMode::Move) << "the first trip was taken";
    }
    bar.installEventFilter(&wm);
    QCursor::setPos(200, 300);
    const bool strip = Until([&] { return bar.Mode() == EdgeMode::Strip; });
    bar.removeEventFilter(&wm);
    ASSERT_TRUE(strip);
    const auto stripPlaced = [&] {
        return bar.StripWindow() && bar.StripWindow()->isVisible() && bar.StripWindow()->geometry().x() == W - 1;
    };
    Until(stripPlaced);
    ASSERT_NE(bar.StripWindow(), nullptr);
    EXPECT_TRUE(bar.StripWindow()->isVisible());
    EXPECT_EQ(bar.StripWindow()->geometry().x(), W - 1);
    EXPECT_FALSE(bar.isVisible());
    // The strip's enter is the edge.
    QCursor::setPos(W - 1, 300);
    Until([&] { return bar.isVisible(); });
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.geometry().x(), W - 330);
}
INSTANTIATE_TEST_SUITE_P(EdgeX11, RefusedPlaceX11, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnALaterTrip" : "FromTheFirstTrip"; });

// ---- start-up and the web view ------------------------------------------------------

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The real telvo on a home of its own, read at its first bar paint: the web
// engine, Qt Quick and QML stay out until a feed page shows, and without a
// feed gadget in the saved layout so does the GL renderer (a layout with one
// asks for shared GL contexts from the start, for the web view to come).
TEST(StartX11, TelvoStartsWithoutTheWebEngine) {
    if (!telvo::testing::HaveXServer()) GTEST_SKIP() << "no Xvfb";
    struct Case {
        const char* name;
        bool feedGadget;
    };
    for (const Case c : {Case{"a fresh home", false}, Case{"a layout with a feed gadget", true}}) {
        SCOPED_TRACE(c.name);
        char tmpl[] = "/tmp/telvo-start-XXXXXX";
        const std::string home = std::string(mkdtemp(tmpl)) + "/";
        std::filesystem::create_directories(home + "run");
        std::filesystem::permissions(home + "run", std::filesystem::perms::owner_all);
        if (c.feedGadget) {
            Layout layout = DefaultLayout();
            LayoutGadget feed;
            feed.caption = "RSS Feed";
            feed.keys = gadgets::NewFeedKeys();
            // Nothing is fetched, so no page shows.
            feed.keys.Set("RefreshHow", kRefreshModes[3]);
            layout.pages.push_back(LayoutPage{"Feeds", {feed}});
            std::filesystem::create_directories(home + "data/Telvo");
            SaveLayoutFile(home + "data/Telvo/" + kLayoutFile, layout);
        }
        const std::string log = home + "timing.log";
        std::vector<std::string> args = {std::string(TELVO_TEST_PROGRAM_DIR) + "/telvo"};
        std::vector<std::string> env = {"XDG_DATA_HOME=" + home + "data", "XDG_CONFIG_HOME=" + home + "config",
                                        "XDG_RUNTIME_DIR=" + home + "run", "HOME=" + home,
                                        std::string("DISPLAY=") + std::getenv("DISPLAY"), "QT_QPA_PLATFORM=xcb",
                                        "TELVO_TIMING_LOG=" + log, "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        const bool painted = QTest::qWaitFor(
            [&] { return ReadText(log).find("first bar paint") != std::string::npos; }, 120000);
        const std::set<std::string> web = test::MappedLibraries(pid, test::kWebLibraries);
        const std::set<std::string> gl = test::MappedLibraries(pid, {"libLLVM", "libgallium"}, {"/dri/"});
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        ASSERT_TRUE(painted) << "telvo did not paint its bar";
        EXPECT_EQ(web, std::set<std::string>{});
        if (!c.feedGadget) {
            EXPECT_EQ(gl, std::set<std::string>{});
        }
    }
}

// The first feed page of a run loads the web view, which sets up its GL
// contexts then, and draws the page.
TEST_F(StartUpX11, TheFirstFeedPageLoadsTheWebViewAndDraws) {
#if !TELVO_TEST_WEB_VIEW
    GTEST_SKIP() << "this build shows feed pages in the text browser";
#endif
    // No GPU on test machines, and no sandbox: it needs user namespaces
    // that containers and root do not give.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    const std::string tmp = root + "tmp";
    std::filesystem::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    EXPECT_EQ(test::MappedLibraries(0, test::kWebLibraries), std::set<std::string>{});
    TelvoBar& bar = *program->Bar();
    bar.Pages()->setActiveGroup(bar.AddPage("Feeds"));
    auto* feed = dynamic_cast<gadgets::FeedGadget*>(bar.AddGadget("RSS Feed"));
    ASSERT_NE(feed, nullptr);
    gadgets::FeedSettings s = feed->Controller().Settings();
    s.address = "https://news.example/rss";
    feed->Controller().SetSettings(s);
    feed->Controller().Download();  // recorded: the answer is written here
    std::ofstream(feed->Controller().OutputFile(), std::ios::binary)
        << "<html><body style=\"margin:0;background:#ff00ff\"><div style=\"height:3000px\"></div></body></html>\r\n";
    feed->Controller().PollTick();
    unsetenv("TMPDIR");
    ASSERT_NE(feed->WebView(), nullptr) << "the web view's module did not load";
    QWidget* view = feed->WebView()->Widget();
    QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 120000));
    EXPECT_TRUE(finished.first().at(0).toBool());
    // Chromium draws in its own time after the load.
    const auto drawn = [&] {
        const QImage image = view->grab().toImage();
        return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == QColor(255, 0, 255);
    };
    EXPECT_TRUE(QTest::qWaitFor(drawn, 120000)) << "the page did not draw";
}

}  // namespace
}  // namespace telvo::ui
