/*
 * Tests TrayIcon, PopupWindow and HintWindow on their own, without a real tray. Each TrayIcon is
 * given a lambda for trayAvailable, so the outcome does not depend on the desktop. Image cycling
 * and activation handling are driven by calling advance() and handleActivation() directly. Timed
 * behaviour, such as a delayed click, a popup close or a hint hide, is waited for with waitFor,
 * which keeps the event loop running so that the timers can fire.
 */
#include "platform/ui/tray.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include "platform/ui/popup.h"
#include "ui_test_app.h"

namespace telvo::ui {
namespace {

// A 16x16 icon in one colour. colorOf samples the centre pixel (8,8), which tells apart icons made
// this way.
QIcon solid(QColor c) {
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}

QColor colorOf(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixelColor(8, 8); }

// Runs events until done() or a generous bound passes.
bool waitFor(const std::function<bool()>& done, int boundMs = 5000) {
    // Events are processed in 10 ms slices so that timers fire. done() is checked again after the
    // loop, so a condition met right at the bound still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < boundMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApp(); }
};

// With three images, each advance moves the index modulo 3: 0 becomes 1, 2, 0, 1. The timer is
// started, but the test steps the cycle by hand.
TEST_F(TrayTest, ImagesCycleAndOneImageStandsStill) {
    TrayIcon tray(nullptr, [] { return false; });
    tray.setImages({solid(Qt::red), solid(Qt::green), solid(Qt::blue)}, 1500);
    EXPECT_TRUE(tray.cycling());
    EXPECT_EQ(tray.currentImage(), 0);
    const int expected[] = {1, 2, 0, 1};
    for (int want : expected) {
        tray.advance();
        EXPECT_EQ(tray.currentImage(), want);
    }
    // Two images with an interval of 0 show the first image without a timer. setIcon then replaces
    // the list with a single image.
    tray.setImages({solid(Qt::red), solid(Qt::green)}, 0);  // interval 0: off
    EXPECT_FALSE(tray.cycling());
    tray.setIcon(solid(Qt::yellow));
    EXPECT_FALSE(tray.cycling());
    EXPECT_EQ(colorOf(tray.images().front()), QColor(Qt::yellow));
    tray.setImages({}, 100);
    EXPECT_EQ(tray.currentImage(), -1);
    // An empty list gives index -1, and advance returns early.
    tray.advance();  // nothing to show, no crash
}

// With no double-click delay, every activation reason emits its signal at once.
TEST_F(TrayTest, ActivationsBecomeSignals) {
    TrayIcon tray(nullptr, [] { return true; });
    QSignalSpy click(&tray, &TrayIcon::clicked), dbl(&tray, &TrayIcon::doubleClicked),
        middle(&tray, &TrayIcon::middleClicked), menu(&tray, &TrayIcon::contextMenuRequested);
    tray.handleActivation(QSystemTrayIcon::Trigger);
    tray.handleActivation(QSystemTrayIcon::DoubleClick);
    tray.handleActivation(QSystemTrayIcon::MiddleClick);
    tray.handleActivation(QSystemTrayIcon::Context);
    EXPECT_EQ(click.count(), 1);
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(middle.count(), 1);
    EXPECT_EQ(menu.count(), 1);
}

// With a 20 ms delay, Trigger only starts the click timer, and the following DoubleClick stops it.
// That first click is therefore never reported, and only the later lone click is reported, once
// the 20 ms have passed.
TEST_F(TrayTest, WithADoubleClickDelayOnlyALoneClickIsAClick) {
    TrayIcon tray(nullptr, [] { return true; });
    tray.setDoubleClickDelay(20);
    QSignalSpy click(&tray, &TrayIcon::clicked), dbl(&tray, &TrayIcon::doubleClicked);
    tray.handleActivation(QSystemTrayIcon::Trigger);
    tray.handleActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(dbl.count(), 1);
    tray.handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_EQ(click.count(), 0);  // not yet: a second click may follow
    EXPECT_TRUE(waitFor([&] { return click.count() == 1; }));
    EXPECT_EQ(dbl.count(), 1);
}

TEST_F(TrayTest, ToolTipIsKept) {
    TrayIcon tray(nullptr, [] { return false; });
    tray.setToolTip("3 messages in Work");
    EXPECT_EQ(tray.toolTip(), "3 messages in Work");
}

// The tray is reported as missing, so show() only records visibility and the balloon goes to the
// popup window. The placer is set before the popup exists and is handed to it when popup() creates
// it.
TEST_F(TrayTest, WithoutATrayBalloonsUseThePopupWindow) {
    TrayIcon tray(nullptr, [] { return false; });
    EXPECT_FALSE(tray.available());
    tray.show();
    QSize placedFor;
    tray.setPopupPlacer([&](const QSize& size) {
        placedFor = size;
        return QPoint(40, 30);
    });
    // Another window has the focus; the balloon must not take it.
    QWidget other;
    auto* edit = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    edit->setFocus();
    // Waits until the line edit really has the focus, so that the check after the balloon shows
    // the popup did not take it.
    ASSERT_TRUE(waitFor([&] { return edit->hasFocus(); }));

    // A timeout of 1 second becomes a close timer of 1000 ms.
    tray.showBalloon("TelvoPop - Mail Info", "From <b>Bob</b>: lunch?", TrayIcon::Information, 1);
    PopupWindow* p = tray.popup();
    ASSERT_TRUE(p->isVisible());
    EXPECT_EQ(p->title(), "TelvoPop - Mail Info");
    EXPECT_EQ(p->text(), "From <b>Bob</b>: lunch?");
    // Plain text, so the "<b>" in the message is shown as written rather than as markup.
    for (QLabel* label : p->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->pos(), QPoint(40, 30));
    EXPECT_EQ(placedFor, p->size());
    const Qt::WindowFlags flags = p->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(p->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(p->closeTimerActive());
}

// popUp(30) closes after 30 ms and emits closed once. popUp(0) starts no timer, and a left click
// hides the window and emits clicked.
TEST_F(TrayTest, PopupClosesOnItsTimerAndOnAClick) {
    PopupWindow p;
    QSignalSpy closed(&p, &PopupWindow::closed), clicked(&p, &PopupWindow::clicked);
    p.setPlacer([](const QSize&) { return QPoint(0, 0); });
    p.setMessage("Important", "Two lines\nof text");
    p.popUp(30);
    ASSERT_TRUE(p.isVisible());
    EXPECT_TRUE(waitFor([&] { return !p.isVisible(); }));
    EXPECT_EQ(closed.count(), 1);

    p.popUp(0);  // stays until clicked
    EXPECT_FALSE(p.closeTimerActive());
    QTest::mouseClick(&p, Qt::LeftButton);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(TrayTest, HintShowsSeveralLinesAtThePoint) {
    HintWindow hint;
    hint.setHideAfter(30);
    // '|' separates the title from the body and '\r' separates body lines, which gives four lines.
    // The title goes in a bold label and the three body lines go in one label joined by two '\n'.
    hint.showHint(QPoint(100, 120), "Resend Email|To Resend your email,\rdrag and drop the email message\rfrom your email client onto this button");
    ASSERT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.pos(), QPoint(100, 120));
    EXPECT_EQ(hint.lines(), (QStringList{"Resend Email", "To Resend your email,", "drag and drop the email message",
                                         "from your email client onto this button"}));
    const QList<QLabel*> labels = hint.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_TRUE(labels[0]->font().bold());
    EXPECT_EQ(labels[1]->text().count('\n'), 2);
    for (QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(hint.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(waitFor([&] { return !hint.isVisible(); }));

    // Near the screen's corner the hint moves back onto the screen.
    hint.setHideAfter(0);
    // A hint placed at the bottom-right corner of the available area would extend off screen, so
    // it must be moved until its whole geometry lies inside that area. A hide delay of 0 starts no
    // timer.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    hint.showHint(area.bottomRight(), QStringList{"<i>Subject</i>", "line"}, false);
    EXPECT_TRUE(area.contains(hint.geometry()));
    EXPECT_FALSE(hint.hideTimerActive());
}

}  // namespace
}  // namespace telvo::ui
