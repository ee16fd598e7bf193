// The bar at a real X server (Xvfb, no window manager): the pointer at the
// edge brings it in, away sends it to W - 1; a window manager that keeps it
// on screen makes it use the one-pixel strip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>

#include "organizer/datamodules.h"
#include "organizer/ui/tests/bar_env.h"
#include "organizer/ui/program.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/tests/xvfb.h"
#include "platform/ui/qtsetup.h"

// Sanitizer builds: what the X11 platform's libraries keep until exit (the
// D-Bus connection of the accessibility bridge) is theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace telvo::ui {
namespace {

bool haveX = false;

class X11Env : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<telvo::testing::Xvfb>();
        if (server_->display().empty()) return;
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        haveX = true;
    }
    void TearDown() override {
        delete QCoreApplication::instance();
        server_.reset();
    }

private:
    std::unique_ptr<telvo::testing::Xvfb> server_;
};
const auto* env = ::testing::AddGlobalTestEnvironment(new X11Env);

class EdgeX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveX) GTEST_SKIP() << "no Xvfb";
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

}  // namespace
}  // namespace telvo::ui
