/*
 * Tests the two navigation bars, NavPane and NavStack, through their public calls and through
 * simulated mouse and keyboard input. NavPane shows one group's control at a time under a button
 * per group and can collapse to a narrow strip that has a caption and a page menu. Its tests check
 * which control is visible, that captions and hints show as typed rather than as markup or
 * mnemonics, and how removing groups moves the active index. NavStack stacks groups with per-group
 * heights that round-trip for a saved layout, a grip that resizes them, optional captions, links
 * held as actions, and nested groups. Each fixture builds and shows its widget in SetUp so that
 * visibility and geometry checks mean something.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "platform/ui/navbar.h"
#include "platform/ui/tests/bars_testapp.h"

namespace telvo::ui {
namespace {

// A 300x500 pane with three groups whose captions contain an ampersand and HTML tags, giving the
// text-handling tests something to escape.
class NavPaneTest : public test::BarsUiTest {
protected:
    void SetUp() override {
        pane.resize(300, 500);
        pane.setHeaderVisible(false);
        pane.setGroupHint("Click to go to this page");
        for (const char* name : {"Home", "Work & Play", "<b>News</b>"}) {
            // The raw pointers are kept so each group's control can be checked later for
            // visibility and height.
            auto* control = new QLabel(name);
            controls.push_back(control);
            pane.addGroup(name, control);
        }
        pane.show();
        pane.activateWindow();
        // The keyboard checks need the pane to be the active window; otherwise focus and key
        // clicks do not reach its buttons.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&pane));
    }
    NavPane pane;
    std::vector<QWidget*> controls;
};

TEST_F(NavPaneTest, TheActiveGroupsControlFillsAndButtonsSwitch) {
    EXPECT_EQ(pane.activeGroup(), 0);  // the first group added
    EXPECT_TRUE(controls[0]->isVisible());
    EXPECT_FALSE(controls[1]->isVisible());
    // The spy is created after setup so it counts only what the clicks below cause; clicking the
    // already active button must not emit again, which is why one change is expected.
    QSignalSpy changed(&pane, &NavPane::activeGroupChanged);
    QTest::mouseClick(pane.groupButton(1), Qt::LeftButton);
    EXPECT_EQ(pane.activeGroup(), 1);
    EXPECT_TRUE(controls[1]->isVisible());
    // A height over 300 of the pane's 500 px holds only if the active control takes the space the
    // three buttons leave.
    EXPECT_GT(controls[1]->height(), 300);  // fills what the buttons leave
    EXPECT_TRUE(pane.groupButton(1)->isChecked());
    EXPECT_FALSE(pane.groupButton(0)->isChecked());
    QTest::mouseClick(pane.groupButton(1), Qt::LeftButton);  // again: stays
    EXPECT_TRUE(pane.groupButton(1)->isChecked());
    EXPECT_EQ(changed.count(), 1);

    // Keyboard: Down moves to the next button, Space opens its group.
    pane.groupButton(1)->setFocus();
    QTest::keyClick(pane.groupButton(1), Qt::Key_Down);
    ASSERT_TRUE(pane.groupButton(2)->hasFocus());
    QTest::keyClick(pane.groupButton(2), Qt::Key_Space);
    EXPECT_EQ(pane.activeGroup(), 2);
}

TEST_F(NavPaneTest, CaptionsAndHintsAreShownAsTyped) {
    EXPECT_EQ(pane.groupCaption(1), "Work & Play");
    // The button's text doubles the ampersand so Qt shows it literally instead of making P a
    // mnemonic, while groupCaption returns the text as given.
    EXPECT_EQ(pane.groupButton(1)->text(), "Work && Play");  // no mnemonic
    EXPECT_EQ(pane.groupButton(2)->toolTip(), "Click to go to this page");
    pane.setGroupHint(1, "<b>Work</b> page");  // a page's own hint, as typed
    // A per-group hint is escaped to &lt;b&gt;, so the tooltip shows the tags instead of rendering
    // bold text.
    EXPECT_TRUE(pane.groupButton(1)->toolTip().contains("&lt;b&gt;Work"));
    // The pane-wide hint reaches only buttons without a hint of their own; clearing a group's hint
    // with an empty value makes it fall back to the pane-wide one.
    pane.setGroupHint("Go there");
    EXPECT_EQ(pane.groupButton(0)->toolTip(), "Go there");
    EXPECT_TRUE(pane.groupButton(1)->toolTip().contains("&lt;b&gt;Work"));  // its own stays
    pane.setGroupHint(1, {});
    EXPECT_EQ(pane.groupButton(1)->toolTip(), "Go there");
    pane.setGroupCaption(2, "Renamed");
    EXPECT_EQ(pane.groupCaption(2), "Renamed");
}

TEST_F(NavPaneTest, CollapsedStripShowsTheActiveCaption) {
    pane.setActiveGroup(2);
    QSignalSpy collapsed(&pane, &NavPane::collapsedChanged);
    pane.setCollapsed(true);
    EXPECT_TRUE(pane.isCollapsed());
    EXPECT_EQ(collapsed.count(), 1);
    // The collapsed caption is the active group's caption word for word, tags included.
    EXPECT_EQ(pane.collapsedCaption(), "<b>News</b>");
    // Events are processed first so the layout has applied the collapse before the width is read.
    QApplication::processEvents();
    EXPECT_LT(pane.width(), 60);
    EXPECT_FALSE(controls[2]->isVisible());
    // The strip's caption button shows the caption as text.
    bool shown = false;
    // The caption button is found by scanning the visible tool buttons for one whose text is the
    // raw caption.
    for (QToolButton* b : pane.findChildren<QToolButton*>())
        if (b->isVisible() && b->text() == "<b>News</b>") shown = true;
    EXPECT_TRUE(shown);
    // The strip's menu lists the pages; choosing one opens it, still collapsed.
    QMenu* pages = nullptr;
    // The page menu is taken from a visible tool button that has a menu; if there were several,
    // the last one found would win.
    for (QToolButton* b : pane.findChildren<QToolButton*>())
        if (b->isVisible() && b->menu()) pages = b->menu();
    ASSERT_NE(pages, nullptr);
    pages->popup(QPoint(0, 0));
    ASSERT_EQ(pages->actions().size(), 3);
    // The menu marks the active group, index 2, as checked; triggering entry 0 switches to Home
    // while the pane stays collapsed.
    EXPECT_TRUE(pages->actions()[2]->isChecked());
    pages->actions()[0]->trigger();
    pages->close();
    EXPECT_EQ(pane.collapsedCaption(), "Home");
    EXPECT_TRUE(pane.isCollapsed());
    pane.collapseAction()->trigger();  // the keyboard path back
    EXPECT_FALSE(pane.isCollapsed());
    EXPECT_TRUE(controls[0]->isVisible());
}

TEST_F(NavPaneTest, ContextMenuOpensOnTheMenuKey) {
    QMenu menu;
    menu.addAction("Delete page");
    pane.setContextMenu(&menu);
    pane.groupButton(0)->setFocus();
    // A context-menu event with the keyboard reason, as the Menu key sends, rather than a right
    // click.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), pane.groupButton(0)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(pane.groupButton(0), &key);
    EXPECT_TRUE(menu.isVisible());
    menu.close();
}

TEST_F(NavPaneTest, RemovingGroupsMovesTheActiveGroup) {
    pane.setActiveGroup(1);
    // Removing a group before the active one shifts the active index down so it still names the
    // same group: 1 becomes 0.
    pane.removeGroup(0);
    EXPECT_EQ(pane.activeGroup(), 0);  // the same group, one place up
    EXPECT_EQ(pane.groupCaption(0), "Work & Play");
    pane.removeGroup(0);  // the active one: its neighbour takes over
    EXPECT_EQ(pane.activeGroup(), 0);
    EXPECT_EQ(pane.groupCaption(0), "<b>News</b>");
    QSignalSpy changed(&pane, &NavPane::activeGroupChanged);
    // Removing the last group leaves no active group, -1, with exactly one change signal.
    pane.removeGroup(0);
    EXPECT_EQ(pane.activeGroup(), -1);
    EXPECT_EQ(changed.count(), 1);
    // An out-of-range index leaves the empty pane unchanged, and with no groups the collapsed
    // caption is empty.
    pane.removeGroup(5);
    EXPECT_EQ(pane.collapsedCaption(), QString());
}

class NavStackTest : public test::BarsUiTest {
protected:
    void SetUp() override {
        stack.resize(300, 700);
        // Three groups with control heights 200, 150 and 120 in a 700 px stack; their captions are
        // hidden, so each group shows only its control.
        for (auto [name, h] : {std::pair{"Calendar", 200}, {"Events", 150}, {"Tasks", 120}}) {
            const int g = stack.addGroup(name);
            stack.setGroupControl(g, new QLabel(name), h);
            stack.setCaptionVisible(g, false);
        }
        stack.show();
        QApplication::processEvents();
    }
    NavStack stack;
};

TEST_F(NavStackTest, HeightsRoundTripForTheLayoutFile) {
    std::vector<int> saved;
    // These heights are what a layout file would save; they must equal the ones given, not heights
    // the layout shrank.
    for (int g = 0; g < stack.groupCount(); ++g) saved.push_back(stack.controlHeight(g));
    EXPECT_EQ(saved, (std::vector<int>{200, 150, 120}));

    NavStack restored;
    // A fresh stack starts every control at 50 and gets the saved heights before it is shown, as
    // restoring a layout does; after showing, both the stored value and the widget's real height
    // must match.
    for (int g = 0; g < 3; ++g) restored.setGroupControl(restored.addGroup("x"), new QWidget, 50);
    for (int g = 0; g < 3; ++g) restored.setControlHeight(g, saved[static_cast<size_t>(g)]);
    restored.show();
    QApplication::processEvents();
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(restored.controlHeight(g), saved[static_cast<size_t>(g)]);
        EXPECT_EQ(restored.groupControl(g)->height(), saved[static_cast<size_t>(g)]);
    }
    // A negative stored height is raised to NavStack::minimumControlHeight.
    restored.setControlHeight(0, -40);  // a bad stored value: the least height
    EXPECT_EQ(restored.controlHeight(0), NavStack::minimumControlHeight);
}

TEST_F(NavStackTest, TheLowerEdgeResizesByMouseAndKeyboard) {
    QWidget* grip = stack.resizeGrip(1);
    ASSERT_NE(grip, nullptr);
    QSignalSpy changed(&stack, &NavStack::controlHeightChanged);
    // Pressing at y 3 and dragging to y 43 is a 40 px downward drag, so group 1 grows from 150 to
    // 190.
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(10, 3));
    // The move event is built by hand so it carries the left button as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 43), grip->mapToGlobal(QPointF(10, 43)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(10, 43));
    EXPECT_EQ(stack.controlHeight(1), 190);
    ASSERT_GE(changed.count(), 1);
    // The signal's first argument is the index of the resized group.
    EXPECT_EQ(changed.last().at(0).toInt(), 1);

    grip->setFocus();
    // One Up key shrinks the control by one keyboard step, from 190 to 182, so the step is 8 px.
    QTest::keyClick(grip, Qt::Key_Up);
    EXPECT_EQ(stack.controlHeight(1), 182);
    QApplication::processEvents();
    EXPECT_EQ(stack.groupControl(1)->height(), 182);
    EXPECT_EQ(stack.controlHeight(0), 200);  // neighbours keep theirs

    stack.setResizable(2, false);
    EXPECT_FALSE(stack.resizeGrip(2)->isVisible());
}

TEST_F(NavStackTest, CaptionsAreOptionalAndGroupsHide) {
    EXPECT_FALSE(stack.captionWidget(0)->isVisible());
    EXPECT_TRUE(stack.groupControl(0)->isVisible());
    stack.setCaptionVisible(0, true);
    EXPECT_TRUE(stack.captionWidget(0)->isVisible());
    // Clicking the now visible caption collapses the group while still making it the active one.
    QTest::mouseClick(static_cast<QToolButton*>(stack.captionWidget(0)), Qt::LeftButton);
    EXPECT_FALSE(stack.isExpanded(0));
    EXPECT_FALSE(stack.groupControl(0)->isVisible());
    EXPECT_EQ(stack.activeGroup(), 0);
    // Hiding the caption of a collapsed group shows its control again, because nothing would be
    // left to reopen it.
    stack.setCaptionVisible(0, false);  // no caption left to open it: shown
    EXPECT_TRUE(stack.groupControl(0)->isVisible());

    stack.setGroupVisible(1, false);
    EXPECT_FALSE(stack.groupControl(1)->isVisible());
    EXPECT_FALSE(stack.groupVisible(1));
    stack.setGroupVisible(1, true);
    EXPECT_TRUE(stack.groupControl(1)->isVisible());
}

TEST_F(NavStackTest, LinksFireAndNestedGroupsGoWithTheirParent) {
    // Names with & and < check that group and link text is kept as typed.
    const int tools = stack.addGroup("Tools & More");
    QAction* open = stack.addLink(tools, "Open <Calendar>");
    // addGroup's second argument nests Inner under Tools.
    const int inner = stack.addGroup("Inner", tools);
    QAction* deep = stack.addLink(inner, "Deep link");
    const int after = stack.addGroup("After");
    QApplication::processEvents();
    EXPECT_EQ(stack.parentGroup(inner), tools);
    EXPECT_EQ(open->text(), "Open <Calendar>");
    EXPECT_EQ(stack.links(tools), QList<QAction*>{open});

    QSignalSpy fired(deep, &QAction::triggered);
    QToolButton* deepButton = nullptr;
    // The link's button is found by its default action.
    for (QToolButton* b : stack.findChildren<QToolButton*>())
        if (b->defaultAction() == deep) deepButton = b;
    ASSERT_NE(deepButton, nullptr);
    QTest::mouseClick(deepButton, Qt::LeftButton);
    deepButton->setFocus();
    QTest::keyClick(deepButton, Qt::Key_Space);
    // One click and one Space press each trigger the action once.
    EXPECT_EQ(fired.count(), 2);

    stack.setExpanded(tools, false);
    // Collapsing the parent also hides the buttons of the groups nested in it.
    EXPECT_FALSE(deepButton->isVisible());  // inside the closed parent

    stack.setActiveGroup(after);
    // Removing Tools also removes Inner: of six groups (three from setup, then Tools, Inner and
    // After), four remain, and After moves from index 5 to 3, stays active and is top level.
    stack.removeGroup(tools);
    EXPECT_EQ(stack.groupCount(), 4);
    EXPECT_EQ(stack.groupCaption(3), "After");
    EXPECT_EQ(stack.activeGroup(), 3);
    EXPECT_EQ(stack.parentGroup(3), -1);
}

}  // namespace
}  // namespace telvo::ui
