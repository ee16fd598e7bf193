// Pop-ups stay whole on the screen: the placement over made-up screens, then
// a menu and a window on the offscreen platform's screen.

#include "platform/ui/onscreen.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "ui_test_app.h"

namespace telvo::ui {
namespace {

const QRect kScreen(0, 0, 1920, 1080);
const QRect kWork(0, 0, 1920, 1040);  // a panel along the bottom

TEST(OnScreen, WorkAreaOfTheScreenAtOrNearestThePoint) {
    // A second, lower screen to the right, and a gap below it.
    const QList<ScreenArea> screens{{kScreen, kWork}, {{1920, 0, 1280, 720}, {1920, 0, 1280, 720}}};
    const struct {
        QPoint point;
        QRect area;
    } cases[] = {
        {{100, 100}, kWork},
        {{1919, 1079}, kWork},              // on the panel: still that screen's work area
        {{1920, 10}, {1920, 0, 1280, 720}},
        {{3000, 900}, {1920, 0, 1280, 720}},  // in the gap below the second screen
        {{1980, 1070}, kWork},               // nearer the first screen's corner
        {{5000, 300}, {1920, 0, 1280, 720}},  // beyond every screen
        {{-50, -50}, kWork},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workAreaFor(screens, c.point), c.area) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(workAreaFor({{kScreen, {}}}, {5, 5}), kScreen) << "no work area known: the screen";
    EXPECT_TRUE(workAreaFor({}, {5, 5}).isNull());
}

TEST(OnScreen, MenusOpenToTheSideWithRoom) {
    const QSize menu(250, 300);
    const struct {
        QPoint pointer;
        QPoint place;
    } cases[] = {
        {{100, 100}, {100, 100}},     // room right and below
        {{1915, 500}, {1665, 500}},   // at the right edge: left of the pointer
        {{1915, 1035}, {1665, 735}},  // bottom right corner of the work area: above and left
        {{600, 1030}, {600, 730}},    // just above the panel
        {{1915, 200}, {1665, 200}},
        {{100, 1079}, {100, 740}},    // on the panel: kept above it
        {{2500, 500}, {1670, 500}},   // beyond the screen: pulled onto it
    };
    for (const auto& c : cases) {
        const QPoint at = menuPlace(kWork, c.pointer, menu);
        EXPECT_EQ(at, c.place) << c.pointer.x() << "," << c.pointer.y();
        EXPECT_TRUE(kWork.contains(QRect(at, menu))) << c.pointer.x() << "," << c.pointer.y();
    }
    // Larger than the area: left and top stay on it.
    EXPECT_EQ(menuPlace({0, 0, 200, 200}, {150, 150}, {400, 400}), QPoint(0, 0));
}

TEST(OnScreen, WindowsMoveInJustFarEnough) {
    const QSize window(500, 320);
    const struct {
        QPoint wanted;
        QPoint place;
    } cases[] = {
        {{1000, 100}, {1000, 100}},
        {{1594, 0}, {1420, 0}},     // opened beside a bar at the right edge, then made wider
        {{1594, 900}, {1420, 720}},
        {{-30, -10}, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(windowPlace(kWork, c.wanted, window), c.place) << c.wanted.x();
    EXPECT_EQ(windowPlace({0, 0, 300, 300}, {100, 100}, {400, 400}), QPoint(0, 0));
}

TEST(OnScreen, AMenuAtTheScreensCornerShowsWholeBesideThePointer) {
    test::ensureApp();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QMenu menu;
    for (const char* text : {"Bring Telvo to front", "Stay on top", "Pin to desktop", "Add pages and/or folders to Telvo",
                             "Telvo Properties", "About Telvo", "Close Telvo"})
        menu.addAction(text);
    for (const QPoint pointer : {area.bottomRight() - QPoint(2, 2), QPoint(area.right() - 2, area.top() + 10),
                                 QPoint(area.right() + 40, area.center().y())}) {
        popupOnScreen(&menu, pointer);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        EXPECT_TRUE(area.contains(menu.geometry())) << pointer.x() << "," << pointer.y();
        EXPECT_FALSE(menu.geometry().contains(pointer)) << "a release there would pick an entry";
        menu.hide();
    }
}

TEST(OnScreen, AWindowMadeWiderAtTheEdgeMovesIn) {
    test::ensureApp();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(260, 300);
    window.move(area.right() + 1 - 326, area.top());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(500, 300);
    keepOnScreen(&window);
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    EXPECT_EQ(window.frameGeometry().right(), area.right());
}

// Once asked for, every window's first show puts it whole on the work area;
// the place the user gives it later stays.
TEST(OnScreen, WindowsShowWholeOnTheWorkAreaAtTheirFirstShow) {
    test::ensureApp();
    keepWindowsOnScreen();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect asked;
        QSize minimum;
        bool asAsked;     // shows where and as large as it was asked
        int frameWidth;   // the frame's width on the screen; 0: as asked
    };
    const Case cases[] = {
        {"inside", {area.x() + 20, area.y() + 30, 300, 200}, {}, true, 0},
        {"past the right and bottom edges", {area.right() - 100, area.bottom() - 50, 300, 200}, {}, false, 0},
        {"past the left and top edges", {area.x() - 80, area.y() - 60, 300, 200}, {}, false, 0},
        {"larger than the area", {area.x() + 50, area.y() + 10, area.width() + 400, 200}, {}, false, area.width()},
        {"its minimum wider than the area", {area.x() + 50, area.y() + 10, 300, 200}, {area.width() + 100, 100},
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        if (c.minimum.isValid()) window.setMinimumSize(c.minimum);
        window.setGeometry(c.asked);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect frame = window.frameGeometry();
        if (c.asAsked) {
            EXPECT_EQ(window.geometry(), c.asked);
        }
        if (c.frameWidth) {
            EXPECT_EQ(frame.width(), c.frameWidth);
        }
        if (c.minimum.width() > area.width()) {
            EXPECT_EQ(window.width(), c.minimum.width());
            EXPECT_EQ(frame.left(), area.left());
        } else {
            EXPECT_TRUE(area.contains(frame));
        }
    }

    QWidget window;
    window.setGeometry(area.x() + 10, area.y() + 10, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.hide();
    window.move(area.right() - 50, area.y() + 10);
    window.show();
    EXPECT_GT(window.frameGeometry().right(), area.right()) << "put there by the user";

    QWidget full;
    full.setGeometry(area.x() - 20, area.y(), 300, 200);
    full.showMaximized();
    EXPECT_TRUE(full.isMaximized());

    keepWindowsOnScreen(false);
    QWidget free;
    free.setGeometry(area.right() - 100, area.y() + 10, 300, 200);
    free.show();
    EXPECT_GT(free.frameGeometry().right(), area.right());
}

}  // namespace
}  // namespace telvo::ui
