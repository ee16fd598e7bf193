/*
 * Exercises the toolbar helpers (buttons, split drop-downs, combos, the overflow "»" menu, text
 * escaping) and the status bar with its progress panel through real widgets and synthetic mouse
 * and key input. Every fixture derives from the base that creates the application object before
 * any widget exists. Tests that press keys show the window and wait until it is exposed or active,
 * because shortcuts and clicks reach only a shown window. QSignalSpy counts each action trigger or
 * panel signal, so each check states how many times a command ran.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/bars.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/tests/bars_testapp.h"

namespace telvo::ui {
namespace {

class BarsTest : public test::BarsUiTest {
protected:
};

// A click, Space on the focused button and the window's Ctrl+O each run the same action once, so
// the counts go 1, 2, 3.
TEST_F(BarsTest, ButtonClickKeyboardAndShortcutRunTheAction) {
    QMainWindow window;
    auto* bar = new ToolBar("MyTools");
    window.addToolBar(bar);
    auto* open = new QAction("Open", &window);
    open->setShortcut(QKeySequence("Ctrl+O"));
    // Adding the action to the window makes Ctrl+O a shortcut of the whole window.
    window.addAction(open);
    QToolButton* large = bar->addButton(open, ButtonSize::Large);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy fired(open, &QAction::triggered);

    QTest::mouseClick(large, Qt::LeftButton);
    ASSERT_EQ(fired.count(), 1);
    large->setFocus();
    QTest::keyClick(large, Qt::Key_Space);  // buttons stay in the tab chain
    ASSERT_EQ(fired.count(), 2);
    // The key goes to the window rather than the button, to show that the shortcut works without
    // the button having focus.
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 3);

    EXPECT_EQ(large->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(large->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(bar->buttonFor(open), large);
}

TEST_F(BarsTest, DownStateFollowsTheActionBothWays) {
    ToolBar bar;
    auto* bold = new QAction("Bold", &bar);
    QToolButton* button = bar.addButton(bold, ButtonSize::Small, false);
    EXPECT_FALSE(isDown(bold));
    // setDown checks the button; the click below unchecks it again, so the down state is shared in
    // both directions.
    setDown(bold, true);
    EXPECT_TRUE(button->isChecked());
    bar.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(isDown(bold));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);  // no icon: the caption stays
}

TEST_F(BarsTest, DropDownRunsItsActionAndOffersItsMenu) {
    ToolBar bar;
    QMenu menu;
    QAction* first = menu.addAction("Check mail");
    QAction* second = menu.addAction("&Check selected account");
    auto* check = new QAction("Check mail", &bar);
    QToolButton* split = bar.addDropDown(check, &menu);
    // In MenuButtonPopup mode the button has a main part that runs the action and an arrow that
    // opens the menu.
    EXPECT_EQ(split->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(split->menu(), &menu);
    QSignalSpy fired(check, &QAction::triggered);
    bar.show();
    // The x offset of 4 lands on the main part, away from the arrow at the right edge, so the
    // action runs instead of the menu opening.
    QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(4, split->height() / 2));
    EXPECT_EQ(fired.count(), 1);
    // The bar leaves the menu's own entries untouched.
    EXPECT_EQ(menu.actions(), (QList<QAction*>{first, second}));

    QMenu spam;
    spam.addAction("Del &Spam");
    // With no action there is nothing to run, so the whole button opens the menu and shows the
    // given caption.
    QToolButton* only = bar.addDropDown(nullptr, &spam, ButtonSize::Small, "Spam");
    EXPECT_EQ(only->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(only->text(), "Spam");
}

// The "»" of a bar too short for its buttons offers the buttons that do not
// fit, in their order, and an entry runs its button's command; with room for
// all there is no "»".
TEST_F(BarsTest, TheOverflowButtonOffersTheButtonsThatDoNotFit) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new ToolBar("Tools");
    layout->addWidget(bar);
    QMenu spamMenu;
    spamMenu.addAction("Del &Spam");
    QList<QAction*> commands;
    for (int i = 0; i < 8; ++i) {
        // Giving each button an icon gives it real width, so halving the bar forces several
        // buttons off the end.
        auto* a = new QAction(window.style()->standardIcon(QStyle::SP_FileIcon), QString("Command %1").arg(i), &window);
        commands << a;
        // One command becomes a split drop-down and the others are plain buttons, so the overflow
        // covers both kinds.
        if (i == 5)
            bar->addDropDown(a, &spamMenu);
        else
            bar->addButton(a, ButtonSize::Small, i % 2 == 0);
    }
    bar->addCombo("Accounts:", {"All Accounts"});  // cut off too, but no command of its own
    // This is the child object name that QToolBar gives its extension button.
    auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
    ASSERT_NE(more, nullptr);
    // Forty extra pixels leave room for every item, so no overflow button should show.
    window.resize(bar->sizeHint().width() + 40, bar->sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(more->isVisible());
    EXPECT_TRUE(bar->overflowActions().isEmpty());

    window.resize(bar->sizeHint().width() / 2, window.height());
    QList<QAction*> cut;
    // The layout hides the buttons that do not fit, so hidden buttons are exactly the ones
    // expected in the overflow menu.
    for (QAction* a : commands)
        if (!bar->buttonFor(a)->isVisible()) cut << a;
    ASSERT_GE(cut.size(), 2);
    ASSERT_EQ(cut.back(), commands.back()) << "the bar cuts its end";
    EXPECT_TRUE(more->isVisible());
    EXPECT_TRUE(more->isEnabled());
    EXPECT_EQ(bar->overflowActions(), cut);

    // The user's path: a click on the "»" and an entry of its menu.
    QSignalSpy ran(cut.front(), &QAction::triggered);
    QList<QAction*> offered;
    bool looked = false;
    // The zero timer is queued before the click and fires inside the event loop of the opened
    // popup, so it can inspect and drive the open menu; looked records that it ran at all.
    QTimer::singleShot(0, [&] {
        looked = true;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // A layout pass while it is open (a style or caption change) keeps it.
        bar->layout()->invalidate();
        // Forces the queued layout request to be handled now, while the menu is still open.
        QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);
        offered = menu->actions();
        // Down selects the first entry and Return runs it, so cut.front() should fire once.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        if (menu->isVisible()) menu->close();  // nothing chosen: the test goes on
    });
    QTest::mouseClick(more, Qt::LeftButton);
    // Keeps processing events until the timer has run.
    QTRY_VERIFY(looked);
    // No popup may be left open once an entry was chosen.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(offered, cut);
    EXPECT_EQ(ran.count(), 1);

    // Given room again, the bar hides the overflow button and reports no cut actions.
    window.resize(bar->sizeHint().width() + 40, window.height());
    EXPECT_FALSE(more->isVisible());
    EXPECT_TRUE(bar->overflowActions().isEmpty());
}

TEST_F(BarsTest, ComboCaptionAndHeadingAreShownAsTyped) {
    ToolBar bar;
    // The true argument makes the combo editable; the caption becomes a label whose buddy is the
    // combo.
    QComboBox* box = bar.addCombo("&Accounts:", {"All Accounts", "<b>work</b>"}, true);
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->count(), 2);
    auto labels = bar.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->buddy(), box);
    bar.addHeading("<i>Clean</i> EMail");
    labels = bar.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // Both the caption and the heading use plain text, so the markup typed into them is shown
    // literally.
    for (QLabel* l : labels) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST_F(BarsTest, OutsideTextHelpersKeepTheTextAsTyped) {
    // A doubled ampersand shows a literal "&" instead of marking a mnemonic.
    EXPECT_EQ(plainActionText("Tom & Jerry"), "Tom && Jerry");
    EXPECT_EQ(plainToolTip("plain"), "plain");
    const QString tip = plainToolTip("<img src='http://x/'>");
    EXPECT_FALSE(tip.contains("<img"));
    EXPECT_TRUE(tip.contains("&lt;img"));
    // screenTip bolds the title, escapes every part, separates title and text with a line break,
    // and puts a rule before the optional third part.
    EXPECT_EQ(screenTip("Font <Dialog>", "a&b"), "<b>Font &lt;Dialog&gt;</b><br>a&amp;b");
    EXPECT_EQ(screenTip("Open", "a file", "Visit <x>"), "<b>Open</b><br>a file<hr>Visit &lt;x&gt;");

    QMenu menu;
    QAction* heading = addMenuHeading(&menu, "Save a copy of the document");
    // The heading is a disabled entry at the top of the menu.
    EXPECT_FALSE(heading->isEnabled());
    EXPECT_EQ(menu.actions().value(0), heading);
}

TEST_F(BarsTest, StatusPanelsHaveFixedWidthsAndPlainText) {
    StatusBar bar;
    bar.resize(800, 24);
    // Five panels of 90, 90, 125, 150 and 70 pixels, each with the same hint.
    for (int w : {90, 90, 125, 150, 70}) bar.addPanel(w, "Click when red to cancel operation");
    bar.show();
    ASSERT_EQ(bar.panelCount(), 5);
    // After show, the label's width is exactly the width it was given.
    EXPECT_EQ(bar.panelLabel(2)->width(), 125);
    bar.setPanelText(1, "Files: 12");
    EXPECT_EQ(bar.panelText(1), "Files: 12");
    EXPECT_EQ(bar.panelLabel(1)->text(), "Files: 12");
    EXPECT_TRUE(bar.textFits(1));

    const QString longStatus = "<b>Connecting</b> to pop.example.com on port 110 as somebody";
    // The long text goes into the 70-pixel panel, so it cannot fit.
    bar.setPanelText(4, longStatus);
    EXPECT_EQ(bar.panelText(4), longStatus);       // kept whole for the hint
    EXPECT_FALSE(bar.textFits(4));
    // U+2026 is the ellipsis that elidedText adds at the cut.
    EXPECT_TRUE(bar.panelLabel(4)->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(bar.panelLabel(4)->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar.panelText(9), QString());        // out of range: nothing
    // A negative index is ignored without error.
    bar.setPanelText(-1, "x");
}

TEST_F(BarsTest, SingleTextModeCoversThePanels) {
    StatusBar bar;
    bar.addPanel(90);
    bar.setPanelText(0, "ZIP");
    bar.show();
    bar.setSimpleMode(true);
    bar.setSimpleText("Extracting: a.txt");
    EXPECT_TRUE(bar.simpleLabel()->isVisible());
    // isVisible also checks ancestors, so the label reads as hidden because its row is hidden.
    EXPECT_FALSE(bar.panelLabel(0)->isVisible());
    EXPECT_EQ(bar.simpleText(), "Extracting: a.txt");
    bar.setSimpleMode(false);
    EXPECT_TRUE(bar.panelLabel(0)->isVisible());
    EXPECT_EQ(bar.panelText(0), "ZIP");
}

// With the window's stop action shared, Escape belongs to the window alone,
// also while the panel shows.
TEST_F(BarsTest, SharedStopActionLeavesEscapeToTheWindow) {
    QMainWindow window;
    auto* bar = new StatusBar;
    window.setStatusBar(bar);
    ProgressPanel* progress = bar->addProgressPanel(1, "Stop");
    auto* stop = new QAction("Stop", &window);
    progress->setStopAction(stop);
    // A window shortcut on Escape competes with any Escape the panel registers; Qt runs neither of
    // two ambiguous shortcuts, so activated firing once shows the panel dropped its own.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QSignalSpy escaped(escape, &QShortcut::activated);
    window.show();
    // Shortcuts fire only in the active window, so this waits for activation rather than exposure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    progress->start();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(escaped.count(), 1);

    progress->setStopAction(nullptr);  // back to its own: Escape while shown
    QSignalSpy stopped(progress, &ProgressPanel::stopRequested);
    // With the window's Escape gone, the panel's own Escape is the only one left and reaches the
    // panel.
    delete escape;
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(stopped.count(), 1);
}

TEST_F(BarsTest, ProgressPanelShowsWhileRunningAndStops) {
    QMainWindow window;
    auto* bar = new StatusBar;
    window.setStatusBar(bar);
    bar->addPanel(280);
    ProgressPanel* progress = bar->addProgressPanel(2, "Stop and disconnect.");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(progress->isVisible());
    QSignalSpy stop(progress, &ProgressPanel::stopRequested);

    progress->stopAction()->trigger();  // idle: nothing to stop
    EXPECT_EQ(stop.count(), 0);

    progress->start();
    EXPECT_TRUE(progress->isVisible());
    progress->setValue(0, 40);
    // 250 is clamped to 100, and bar 7 does not exist, so that call is ignored.
    progress->setValue(1, 250);
    progress->setValue(7, 1);
    EXPECT_EQ(progress->value(0), 40);
    EXPECT_EQ(progress->value(1), 100);
    // The tooltip comes from stopHint through the button's default action.
    EXPECT_EQ(progress->stopButton()->toolTip(), "Stop and disconnect.");
    QTest::mouseClick(progress->stopButton(), Qt::LeftButton);
    EXPECT_EQ(stop.count(), 1);
    QTest::keyClick(&window, Qt::Key_Escape);  // the keyboard path
    EXPECT_EQ(stop.count(), 2);

    progress->finish();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->value(0), 0);
    // After finish the own action is disabled and the panel hidden, so Escape adds no stop
    // request.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(stop.count(), 2);
}

TEST_F(BarsTest, ProgressPanelCanShareTheWindowsStopCommand) {
    StatusBar bar;
    ProgressPanel* progress = bar.addProgressPanel(1);
    // A shared action with no parent; the panel only connects to it and never owns it.
    QAction stopAll("&Stop Checking Mail");
    progress->setStopAction(&stopAll);
    EXPECT_EQ(progress->stopButton()->defaultAction(), &stopAll);
    QSignalSpy stop(progress, &ProgressPanel::stopRequested);
    progress->start();
    stopAll.trigger();
    EXPECT_EQ(stop.count(), 1);
    progress->setStopAction(nullptr);  // back to its own; the shared one is let go
    // After the switch back, the shared action is disconnected from the panel, so its trigger no
    // longer counts.
    stopAll.trigger();
    EXPECT_EQ(stop.count(), 1);
}

}  // namespace
}  // namespace telvo::ui
