#pragma once
// Window tests of every program: a window at its first show and at the
// next, as the program shows it (placement on), on a made-up screen, with
// what is wrong with it: its frame past the work area, or narrower than its
// title.
//
//   for (const ui::ScreenArea& screen : ui::test::kTriedScreens)
//       EXPECT_EQ(ui::test::FirstShowFault(make(), screen), "");
//   ui::test::ExpectWholeAtFirstShow({{"find", [] { return new FindDialog; }}});

#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/onscreen.h"

namespace telvo::ui::test {

// A 1600x1000 screen with a panel along the bottom, a laptop's with a
// panel along the top, and the smallest screens without panels.
inline const ScreenArea kTriedScreens[] = {{{0, 0, 1600, 1000}, {0, 0, 1600, 960}},
                                           {{0, 0, 1366, 768}, {0, 28, 1366, 740}},
                                           {{0, 0, 1280, 800}, {0, 0, 1280, 800}},
                                           {{0, 0, 1024, 768}, {0, 0, 1024, 768}}};

// Shows window and tells what is wrong at its first show and at the next
// one; empty when nothing. The window is hidden again afterwards.
inline std::string FirstShowFault(QWidget* window, const ScreenArea& screen) {
    useScreens({screen});
    keepWindowsOnScreen();
    // The frame kept for the window manager, which frames the window only
    // after it shows.
    const QWidget probe(nullptr, window->windowFlags());
    const QMargins kept = windowFrameOf(&probe);
    window->show();
    std::string fault;
    if (!QTest::qWaitForWindowExposed(window)) fault = "never shown; ";
    const QRect area = screen.available;
    auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    QRect framed = window->geometry().marginsAdded(kept);
    if (!area.contains(framed)) fault += "framed at " + text(framed) + " past " + text(area) + "; ";
    // Shown again, the window is framed: its frame as the window system has it.
    window->hide();
    window->show();
    framed = window->geometry().marginsAdded(windowFrameOf(window));
    if (!area.contains(framed)) fault += "shown again at " + text(framed) + " past " + text(area) + "; ";
    const int title = std::min(titleBarWidth(window, window->windowTitle()), area.width() - kept.left() - kept.right());
    if (!qobject_cast<QMainWindow*>(window) && window->width() < title)
        fault += std::to_string(window->width()) + " wide for a title that needs " + std::to_string(title) + "; ";
    if (qobject_cast<QDialog*>(window) && window->minimumWidth() < title)
        fault += "can be made narrower than its title; ";
    window->hide();
    keepWindowsOnScreen(false);
    useScreens({});
    return fault;
}

// A window of a table, made afresh for each screen tried.
struct WindowCase {
    const char* what;
    std::function<QWidget*()> make;
};

// Every window of the table at its first show on each screen tried.
inline void ExpectWholeAtFirstShow(const std::vector<WindowCase>& cases) {
    for (const ScreenArea& screen : kTriedScreens) {
        SCOPED_TRACE(screen.available.height());
        for (const WindowCase& c : cases) {
            SCOPED_TRACE(c.what);
            // Made on that screen, as a window is made on the screen it shows on.
            useScreens({screen});
            std::unique_ptr<QWidget> w(c.make());
            EXPECT_EQ(FirstShowFault(w.get(), screen), "");
        }
    }
}

}  // namespace telvo::ui::test
