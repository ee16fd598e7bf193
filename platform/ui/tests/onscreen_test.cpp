// Pop-ups stay whole on the screen: the placement over made-up screens, then
// a menu and a window on the offscreen platform's screen.

#include "platform/ui/onscreen.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMainWindow>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

// Once asked for, every window's first show puts it whole on the work area,
// with room for the frame a window manager puts around it; the place the
// user gives it later stays.
TEST(OnScreen, WindowsShowWholeOnTheWorkAreaAtTheirFirstShow) {
    test::ensureApp();
    keepWindowsOnScreen();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect asked;
        QSize minimum;
        bool asAsked;     // shows where and as large as it was asked
        bool areaWide;    // as wide as the area, with the frame kept for it
    };
    const Case cases[] = {
        {"inside", {area.x() + 60, area.y() + 60, 300, 200}, {}, true, false},
        {"past the right and bottom edges", {area.right() - 100, area.bottom() - 50, 300, 200}, {}, false, false},
        {"past the left and top edges", {area.x() - 80, area.y() - 60, 300, 200}, {}, false, false},
        {"larger than the area", {area.x() + 50, area.y() + 10, area.width() + 400, 200}, {}, false, true},
        {"its minimum wider than the area", {area.x() + 50, area.y() + 10, 300, 200}, {area.width() + 100, 100},
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        if (c.minimum.isValid()) window.setMinimumSize(c.minimum);
        window.setGeometry(c.asked);
        const QMargins kept = windowFrameOf(&window);
        EXPECT_GE(kept.top(), window.fontMetrics().height()) << "a title bar";
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A window moved before the window manager framed it gets its
        // frame around its client area.
        const QRect frame = window.geometry().marginsAdded(kept);
        if (c.asAsked) {
            EXPECT_EQ(window.geometry(), c.asked);
        }
        if (c.areaWide) {
            EXPECT_EQ(frame.width(), area.width());
        }
        if (c.minimum.width() > area.width()) {
            EXPECT_EQ(window.width(), c.minimum.width());
            EXPECT_EQ(frame.left(), area.left());
        } else {
            EXPECT_TRUE(area.contains(frame));
            EXPECT_TRUE(area.contains(window.frameGeometry()));
        }
    }

    QWidget window;
    window.setGeometry(area.x() + 10, area.y() + 10, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Shown again, it stays where it was put while it lies whole on the
    // area; put past the edge, it comes back whole.
    window.hide();
    window.move(area.x() + 40, area.y() + 30);
    window.show();
    EXPECT_EQ(window.pos(), QPoint(area.x() + 40, area.y() + 30));
    window.hide();
    window.move(area.right() - 50, area.y() + 10);
    window.show();
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    EXPECT_EQ(window.size(), QSize(300, 200));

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

// Screens of a desktop with a panel along the bottom, made up for a test
// and given back to the platform's at its end.
class FakeScreens {
public:
    explicit FakeScreens(const QList<ScreenArea>& screens) {
        test::ensureApp();
        useScreens(screens);
        keepWindowsOnScreen();
    }
    ~FakeScreens() {
        keepWindowsOnScreen(false);
        useScreens({});
    }
};

// A window that sizes and places itself as it shows, as windows that
// remember their size do.
class SelfPlacing : public QWidget {
public:
    SelfPlacing(QSize size, QPoint at) : size_(size), at_(at) {}

protected:
    void showEvent(QShowEvent* e) override {
        resize(size_);
        move(at_);
        QWidget::showEvent(e);
    }

private:
    QSize size_;
    QPoint at_;
};

// At their first show, windows and dialogs lie whole on the work area of
// screens of either size, with room for a window manager's frame, however
// they were put there: by the program, by their own show handling, or too
// large for the area.
TEST(OnScreen, EveryWindowShowsWholeOnScreensLargeAndSmall) {
    for (const ScreenArea screen : {ScreenArea{{0, 0, 1600, 1000}, {0, 0, 1600, 960}},
                                    ScreenArea{{0, 0, 1024, 600}, {0, 28, 1024, 572}}}) {
        const QRect area = screen.available;
        SCOPED_TRACE(area.height());
        FakeScreens fake({screen});
        struct Case {
            const char* what;
            std::function<QWidget*()> make;
        };
        const Case cases[] = {
            {"a window at the bottom",
             [&] {
                 auto* w = new QWidget;
                 w->setGeometry(481, area.bottom() - 280, 456, 294);
                 return w;
             }},
            {"a dialog taller than the area",
             [&] {
                 auto* d = new QDialog;
                 d->setGeometry(100, 100, 500, area.height() + 200);
                 return d;
             }},
            {"a window that sizes and places itself as it shows",
             [&] { return new SelfPlacing({700, 500}, {area.right() - 300, area.bottom() - 100}); }},
            {"a tool window past the right edge",
             [&] {
                 auto* w = new QWidget(nullptr, Qt::Tool);
                 w->setGeometry(area.right() - 50, 200, 377, 323);
                 return w;
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::unique_ptr<QWidget> w(c.make());
            const QMargins kept = windowFrameOf(w.get());
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
            EXPECT_TRUE(area.contains(w->geometry().marginsAdded(kept)))
                << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
        }
    }
}

// Each window but a main window is wide enough for its title in a window
// manager's title bar beside the icon and the buttons; a dialog stays so. A title wider than the
// area gets the area's width. Frameless windows (bars, strips) place
// themselves.
TEST(OnScreen, WindowsAreWideEnoughForTheirTitles) {
    const QRect area(0, 0, 1600, 960);
    FakeScreens fake({{{0, 0, 1600, 1000}, area}});
    for (const QString& title : QStringList{"-", "Encrypt added files...", "Enter password...", "File already exists... save?",
                                "File already exists... Confirm overwrite?", QString(300, 'W')}) {
        SCOPED_TRACE(title.toStdString());
        for (bool dialog : {true, false}) {
            std::unique_ptr<QWidget> w(dialog ? new QDialog : new QWidget);
            w->setWindowTitle(title);
            auto* layout = new QVBoxLayout(w.get());
            layout->addWidget(new QLabel("Password:"));
            const QMargins kept = windowFrameOf(w.get());
            const int room = area.width() - kept.left() - kept.right();
            const int wanted = std::min(titleBarWidth(w.get(), title), room);
            EXPECT_GT(titleBarWidth(w.get(), title), QFontMetrics(w->font()).horizontalAdvance(title) + 60)
                << "the icon and the buttons";
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
            EXPECT_GE(w->width(), wanted);
            if (dialog) {
                EXPECT_GE(w->minimumWidth(), wanted);
            }
            EXPECT_TRUE(area.contains(w->geometry().marginsAdded(kept)));
        }
    }
    // A main window keeps the size it was given (a remembered one), whatever
    // its title (an archive's or a document's long path).
    QMainWindow main;
    main.setWindowTitle("Telvo Editor - " + QString(120, 'W') + ".rtf");
    main.resize(500, 300);
    main.move(40, 40);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_EQ(main.size(), QSize(500, 300));
    QWidget bar(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    bar.setWindowTitle("Add pages and/or folders to Telvo");
    bar.setGeometry(area.right() + 1 - 40, 0, 200, 900);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(bar.geometry(), QRect(area.right() + 1 - 40, 0, 200, 900));
}

// A message box reserves less room for its title than a window manager's
// title bar takes: the rule holds for the suite's message boxes too.
TEST(OnScreen, AMessageBoxIsWideEnoughForItsTitle) {
    const QRect area(0, 0, 1600, 960);
    FakeScreens fake({{{0, 0, 1600, 1000}, area}});
    const QString title = "File already exists... Confirm overwrite?";
    QMessageBox box(QMessageBox::Question, title, "Overwrite?", QMessageBox::Yes | QMessageBox::No);
    const QMargins kept = windowFrameOf(&box);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_GE(box.width(), titleBarWidth(&box, title));
    EXPECT_TRUE(area.contains(box.geometry().marginsAdded(kept)));
}

}  // namespace
}  // namespace telvo::ui
