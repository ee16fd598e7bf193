// snip_bench: an Xvfb screen of 3840x2160 with a window of colour blocks,
// then, alternating, seven times each:
//  - ours: the Screen capture (root grab, cursor) and the bitmap written,
//    timed in this process from the capture's start to the renamed file;
//  - import -window root to a bitmap, timed as a whole process.
// Goal: ours under 200 ms (the command's deliberate 50 ms wait for the
// desktop to repaint is not counted).
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "snip/x11capture.h"

// environ is passed to posix_spawn so Xvfb inherits this process's environment.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// CPU time of this process (the X server's share of a grab is not in it).
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Seconds and nanoseconds become milliseconds; for example 1 s plus 500,000 ns gives 1000.5.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

constexpr int kRuns = 7;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Takes the upper middle element; with the 7 runs this is index 3, the true median.
    return v[v.size() / 2];
}

// Fills the widget with 64-pixel squares of hue (x + y) % 360; for example the square at x 64, y
// 128 gets hue 192.
class Blocks : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int y = 0; y < height(); y += 64)
            for (int x = 0; x < width(); x += 64) p.fillRect(x, y, 64, 64, QColor::fromHsv((x + y) % 360, 200, 220));
    }
};

}  // namespace

int main() {
    int fds[2];
    // Xvfb writes its display number and then a newline to the write end given with -displayfd.
    if (pipe(fds) != 0) return 1;
    std::string fd = std::to_string(fds[1]);
    char a0[] = "/usr/bin/Xvfb", a1[] = "-displayfd", a3[] = "-screen", a4[] = "0", a5[] = "3840x2160x24",
         a6[] = "-nolisten", a7[] = "tcp";
    char* xargv[] = {a0, a1, fd.data(), a3, a4, a5, a6, a7, nullptr};
    pid_t xvfb = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends Xvfb's stderr to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&xvfb, a0, &actions, nullptr, xargv, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so the read loop sees end of file if Xvfb exits without
    // writing.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    char tmpl[] = "/tmp/telvo-snip-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX and creates the folder; the trailing slash lets file names be
    // appended directly.
    const std::string root = std::string(mkdtemp(tmpl)) + "/";
    int result = 0;
    {
        // argc and argv are declared before the QApplication in the same block, so they outlive
        // it.
        int argc = 1;
        char name[] = "snip_bench";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        Blocks blocks;
        // The window sits at 200,150, so screen pixel 210,160 is the widget's pixel 10,10, the one
        // the settle loop compares.
        blocks.setGeometry(200, 150, 2400, 1500);
        blocks.show();
        QElapsedTimer settle;
        settle.start();
        // Waits at most 30 s until the screen shows the widget's own rendering at that point,
        // meaning the window is mapped and painted, handling events in 20 ms slices meanwhile.
        while (settle.elapsed() < 30000 &&
               QGuiApplication::primaryScreen()->grabWindow(0, 210, 160, 1, 1).toImage().pixel(0, 0) != blocks.grab(QRect(10, 10, 1, 1)).toImage().pixel(0, 0))
            QApplication::processEvents(QEventLoop::AllEvents, 20);

        telvo::snip::X11Capturer capturer;
        std::vector<double> ours, oursCpu, grabs, import;
        QSize size;
        for (int run = 0; run < kRuns; ++run) {
            const QString ourFile = QString::fromStdString(root + "ours.bmp");
            QElapsedTimer t;
            t.start();
            const double cpu = CpuMs();
            QImage picture;
            // The callback stores the image; grabs records the time when Capture returns, before
            // the save.
            capturer.Capture(telvo::snip::CaptureKind::Screen, nullptr,
                             [&](telvo::snip::CaptureResult r) { picture = r.image; });
            grabs.push_back(t.nsecsElapsed() / 1e6);
            const QString error = telvo::snip::SaveBitmap(picture, ourFile);
            // ours runs from the capture's start to the end of SaveBitmap, and CPU time covers the
            // same span.
            ours.push_back(t.nsecsElapsed() / 1e6);
            oursCpu.push_back(CpuMs() - cpu);
            size = picture.size();
            // Checked after the times are recorded; a failure sets result to 1 and stops all
            // remaining runs, so no summary is printed.
            if (!error.isEmpty() || picture.isNull()) {
                std::fprintf(stderr, "capture failed: %s\n", qPrintable(error));
                result = 1;
                break;
            }
            // The bitmap is removed so the next run writes a new file.
            fs::remove(ourFile.toStdString());

            t.restart();
            QProcess process;
            process.start("import", {"-window", "root", QString::fromStdString(root + "import.bmp")});
            // Waits at most 120 s; the time includes starting the import process.
            process.waitForFinished(120000);
            import.push_back(t.nsecsElapsed() / 1e6);
            if (process.exitCode() != 0) {
                std::fprintf(stderr, "import failed\n");
                result = 1;
                break;
            }
            fs::remove(root + "import.bmp");
        }
        if (!result) {
            std::printf("screen %dx%d\n", size.width(), size.height());
            std::printf("ours (capture + bitmap): median %.1f ms, runs", Median(ours));
            for (double v : ours) std::printf(" %.1f", v);
            std::printf("; CPU median %.1f ms; of which the grab, runs", Median(oursCpu));
            for (double v : grabs) std::printf(" %.1f", v);
            std::printf("\nimport -window root to BMP: median %.1f ms, runs", Median(import));
            for (double v : import) std::printf(" %.1f", v);
            // The goal is judged on the median of ours only.
            std::printf("\ngoal under 200 ms: %s\n", Median(ours) < 200 ? "met" : "not met");
        }
    }
    // Runs after the QApplication block has closed, so Qt lets go of the display before the server
    // is terminated and reaped.
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    fs::remove_all(root);
    return result;
}
