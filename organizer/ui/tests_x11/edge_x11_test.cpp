// The bar at a real X server (Xvfb, no window manager): the pointer at the
// edge brings it in, away sends it to W - 1; a window manager that keeps it
// on screen makes it use the one-pixel strip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "organizer/datamodules.h"
#include "organizer/ui/tests/bar_env.h"
#include "organizer/ui/program.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/qtsetup.h"

extern char** environ;

// Sanitizer builds: what the X11 platform's libraries keep until exit (the
// D-Bus connection of the accessibility bridge) is theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace telvo::ui {
namespace {

pid_t xvfb = -1;
bool haveX = false;

// Whether display `number` takes a connection on its local socket.
bool Answers(const std::string& number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

class X11Env : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
        // Servers started at once elsewhere on the machine may leave the
        // number we were given unusable: a server that does not answer is
        // replaced by a fresh one.
        for (int attempt = 0; attempt < 3 && !haveX; ++attempt) {
            const std::string number = Start();
            if (number.empty()) return;
            if (Answers(number)) {
                setenv("DISPLAY", (":" + number).c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                haveX = true;
            } else {
                Stop();
            }
        }
    }
    // The number of a started server; empty when none started.
    std::string Start() {
        int fds[2];
        if (pipe(fds) != 0) return {};
        std::string fd = std::to_string(fds[1]);
        char a0[] = "/usr/bin/Xvfb", a1[] = "-displayfd", a3[] = "-screen", a4[] = "0", a5[] = "1280x800x24",
             a6[] = "-nolisten", a7[] = "tcp";
        char* argv[] = {a0, a1, fd.data(), a3, a4, a5, a6, a7, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Neither output held by the server: a test that dies leaves no pipe open.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&xvfb, a0, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            xvfb = -1;
            close(fds[0]);
            return {};
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) Stop();
        return number;
    }
    void Stop() {
        if (xvfb <= 0) return;
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        xvfb = -1;
    }
    void TearDown() override {
        delete QCoreApplication::instance();
        Stop();
    }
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

TEST_F(EdgeX11, AWindowThatRefusesItsPlaceGetsTheStrip) {
    TelvoBar& bar = *program->Bar();
    KeepOnScreen wm(W);
    bar.installEventFilter(&wm);
    QCursor::setPos(200, 300);
    QElapsedTimer t;
    t.start();
    while (bar.Mode() != EdgeMode::Strip && t.elapsed() < 60000) QTest::qWait(20);
    bar.removeEventFilter(&wm);
    ASSERT_EQ(bar.Mode(), EdgeMode::Strip);
    t.restart();
    const auto stripPlaced = [&] {
        return bar.StripWindow() && bar.StripWindow()->isVisible() && bar.StripWindow()->geometry().x() == W - 1;
    };
    while (!stripPlaced() && t.elapsed() < 60000) QTest::qWait(20);
    ASSERT_NE(bar.StripWindow(), nullptr);
    EXPECT_TRUE(bar.StripWindow()->isVisible());
    EXPECT_EQ(bar.StripWindow()->geometry().x(), W - 1);
    EXPECT_FALSE(bar.isVisible());
    // The strip's enter is the edge.
    QCursor::setPos(W - 1, 300);
    t.restart();
    while (!bar.isVisible() && t.elapsed() < 60000) QTest::qWait(20);
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.geometry().x(), W - 330);
}

}  // namespace
}  // namespace telvo::ui
