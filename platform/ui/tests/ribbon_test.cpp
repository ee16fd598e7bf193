/*
 * Drives the ribbon, its application menu, its key tips and its galleries as a user would, with
 * QTest clicks and keys on real, shown widgets, and checks what the actions' triggered signals and
 * the ribbon's own signals report. RibbonTest builds one window holding a three-tab ribbon above a
 * label called below. The Mail tab has a split drop-down and a large Stop button, the Options tab
 * has a Font group with a caption button, and the About tab has a hyperlink. RibbonKeyTipsTest
 * adds a focused line edit and key tips on top of that. GalleryTest fills a three-column gallery
 * with four colour swatches and leaves a second group empty.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidgetAction>
#include <memory>

#include "platform/ui/ribbon.h"
#include "platform/ui/tests/bars_testapp.h"

namespace telvo::ui {
namespace {

// Searches every QToolButton under parent, at any depth, and returns the first whose default
// action is the given one, or nullptr when none carries it.
QToolButton* buttonOf(QWidget* parent, const QAction* action) {
    for (QToolButton* b : parent->findChildren<QToolButton*>())
        if (b->defaultAction() == action) return b;
    return nullptr;
}

class RibbonTest : public test::BarsUiTest {
protected:
    // The ribbon takes the top 200 pixels and the label the band from y 260 down, so the label
    // sits clear of the ribbon and is where the tests' clicks elsewhere land.
    void SetUp() override {
        window.resize(900, 400);
        ribbon = new Ribbon(&window);
        ribbon->setGeometry(0, 0, 900, 200);
        below = new QLabel("document", &window);
        below->setGeometry(0, 260, 900, 100);
        mail = ribbon->addTab("Mail");
        check = mail->addGroup("Check Mail");
        check->addDropDownButton(&checkAll, &checkMenu, true);
        // checkAll is both the split button's own action and the first entry of its menu.
        checkMenu.addAction(&checkAll);
        checkMenu.addAction(&checkOne);
        check->addLargeButton(&stop);
        options = ribbon->addTab("Options");
        font = options->addGroup("Font and Colors");
        font->setCaptionButton(&fontDialog);
        ribbon->addTab("About")->addGroup("About")->addHyperlink(&home);
        // The window is shown and activated before each test so that key clicks and focus reach
        // the ribbon; the ASSERT stops the test if the window never becomes active.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget window;
    Ribbon* ribbon = nullptr;
    QLabel* below = nullptr;
    RibbonTab* mail = nullptr;
    RibbonTab* options = nullptr;
    RibbonGroup* check = nullptr;
    RibbonGroup* font = nullptr;
    QMenu checkMenu;
    QAction checkAll{"Check mail"};
    QAction checkOne{"&Check selected account"};
    QAction stop{"&Stop Checking Mail"};
    QAction fontDialog{"Font Dialog"};
    QAction home{"www.example.com"};
};

TEST_F(RibbonTest, ItemsRunTheirActions) {
    QSignalSpy all(&checkAll, &QAction::triggered);
    QSignalSpy stopped(&stop, &QAction::triggered);
    QToolButton* split = buttonOf(check, &checkAll);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(split->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The click at (5, 5) lands on the main part of the split button, not on its arrow, so the
    // default action runs instead of the menu opening.
    QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(buttonOf(check, &stop), Qt::LeftButton);
    EXPECT_EQ(all.count(), 1);
    EXPECT_EQ(stopped.count(), 1);

    // Keyboard: items sit in the tab chain.
    QToolButton* stopButton = buttonOf(check, &stop);
    stopButton->setFocus();
    // Space on the focused button triggers it just as a click does, which takes the count to two.
    QTest::keyClick(stopButton, Qt::Key_Space);
    EXPECT_EQ(stopped.count(), 2);

    // Tab 1 must be current for its caption button to be visible and clickable; the same holds for
    // tab 2's link button below.
    ribbon->setCurrentTab(1);
    QSignalSpy dialog(&fontDialog, &QAction::triggered);
    ASSERT_TRUE(font->captionButton()->isVisible());
    QTest::mouseClick(font->captionButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.count(), 1);

    ribbon->setCurrentTab(2);
    QSignalSpy link(&home, &QAction::triggered);
    QToolButton* linkButton = buttonOf(ribbon->tab(2), &home);
    ASSERT_NE(linkButton, nullptr);
    EXPECT_TRUE(linkButton->font().underline());
    QTest::mouseClick(linkButton, Qt::LeftButton);
    EXPECT_EQ(link.count(), 1);
}

TEST_F(RibbonTest, ComboAndCheckButtonFollowTheirActions) {
    // Only the count of entries and whether the combo is editable are checked against what is
    // passed here.
    QComboBox* size = font->addCombo("Size:", {"8", "9", "10", "12"}, true, 60);
    EXPECT_EQ(size->count(), 4);
    EXPECT_TRUE(size->isEditable());
    QAction bold("Bold");
    QCheckBox* box = font->addCheckButton(&bold);
    ribbon->setCurrentTab(1);
    QSignalSpy toggled(&bold, &QAction::toggled);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(bold.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    bold.setChecked(false);  // the selection moved: the box follows
    EXPECT_FALSE(box->isChecked());
    // The check box follows the action's enabled state as well as its checked state.
    bold.setEnabled(false);
    EXPECT_FALSE(box->isEnabled());
}

TEST_F(RibbonTest, CaptionsFromOutsideShowAsTyped) {
    // The caption holds HTML and an ampersand; every label in the group must use PlainText, and
    // one of them must show the caption exactly as given.
    RibbonGroup* group = mail->addGroup("<img src='http://example.com/x.png'> & more");
    bool found = false;
    for (QLabel* l : group->findChildren<QLabel*>()) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        found = found || l->text() == group->caption();
    }
    EXPECT_TRUE(found);
    // The new tab is index 3, after Mail, Options and About. A single & in a tab text marks a
    // mnemonic, so the tab bar is expected to hold it doubled.
    ribbon->addTab("Tom & Jerry");
    EXPECT_EQ(ribbon->tabBar()->tabText(3), "Tom && Jerry");  // no mnemonic eaten
}

TEST_F(RibbonTest, TabChangeAnnouncesTheTabLeftFirst) {
    std::vector<std::string> events;
    // currentTabChanging carries both the old and the new index and must come before
    // currentTabChanged, once for each change, whether a click or an arrow key made it.
    QObject::connect(ribbon, &Ribbon::currentTabChanging, [&](int from, int to) {
        events.push_back("changing " + std::to_string(from) + "->" + std::to_string(to));
    });
    QObject::connect(ribbon, &Ribbon::currentTabChanged, [&](int i) { events.push_back("changed " + std::to_string(i)); });
    QTest::mouseClick(ribbon->tabBar(), Qt::LeftButton, {}, ribbon->tabBar()->tabRect(1).center());
    ribbon->tabBar()->setFocus();
    // Right arrow on the focused tab bar moves from tab 1 to tab 2, the second change recorded.
    QTest::keyClick(ribbon->tabBar(), Qt::Key_Right);
    EXPECT_EQ(events, (std::vector<std::string>{"changing 0->1", "changed 1", "changing 1->2", "changed 2"}));
    // Only the current tab's groups are visible.
    EXPECT_TRUE(ribbon->tab(2)->isVisible());
    EXPECT_FALSE(ribbon->tab(0)->isVisible());
}

TEST_F(RibbonTest, MinimizedGroupsDropDownAndTheClosingClickIsSwallowed) {
    ribbon->minimizeAction()->trigger();  // Ctrl+F1's action
    EXPECT_EQ(ribbon->mode(), Ribbon::Mode::Minimized);
    // Minimized hides the groups but keeps the tabs.
    EXPECT_FALSE(ribbon->groupsShown());
    EXPECT_TRUE(ribbon->tabBar()->isVisible());

    // In Minimized mode a click on a tab drops that tab's groups down rather than only switching
    // tabs.
    QTest::mouseClick(ribbon->tabBar(), Qt::LeftButton, {}, ribbon->tabBar()->tabRect(0).center());
    EXPECT_TRUE(ribbon->groupsShown());
    QSignalSpy stopped(&stop, &QAction::triggered);
    QTest::mouseClick(buttonOf(check, &stop), Qt::LeftButton);  // clicks inside work
    EXPECT_EQ(stopped.count(), 1);
    // The groups are only expected to close once pending events have run, so processEvents comes
    // before the check.
    QApplication::processEvents();
    EXPECT_FALSE(ribbon->groupsShown());  // and the command closes the groups
    QTest::mouseClick(ribbon->tabBar(), Qt::LeftButton, {}, ribbon->tabBar()->tabRect(0).center());
    ASSERT_TRUE(ribbon->groupsShown());

    // Counts what the label actually receives: presses, moves with a button held, and releases. It
    // returns false, so it only watches and lets every event through.
    class MouseCounter : public QObject {
    public:
        int presses = 0, drags = 0, releases = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++presses;
            if (e->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(e)->buttons()) ++drags;
            if (e->type() == QEvent::MouseButtonRelease) ++releases;
            return false;
        }
    } counter;
    below->installEventFilter(&counter);
    // A press on the label while the groups are dropped down closes them.
    QTest::mousePress(below, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(ribbon->groupsShown());
    // The move is sent straight to the label with the left button held, as the middle of a press,
    // move and release that must be held back from the label as a whole.
    QMouseEvent drag(QEvent::MouseMove, QPointF(20, 5), below->mapToGlobal(QPointF(20, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(below, &drag);
    QTest::mouseRelease(below, Qt::LeftButton, {}, QPoint(20, 5));
    // Closing the groups is all the click did, from press to release.
    EXPECT_EQ(counter.presses, 0);
    EXPECT_EQ(counter.drags, 0);
    EXPECT_EQ(counter.releases, 0);
    QTest::mouseClick(below, Qt::LeftButton);  // the next click reaches it whole
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(counter.releases, 1);

    QTest::mouseClick(ribbon->tabBar(), Qt::LeftButton, {}, ribbon->tabBar()->tabRect(1).center());
    ASSERT_TRUE(ribbon->groupsShown());
    // Escape on the tab bar closes groups that were dropped down.
    QTest::keyClick(ribbon->tabBar(), Qt::Key_Escape);
    EXPECT_FALSE(ribbon->groupsShown());

    // Ctrl+F1 sent to the window switches back to Full mode, where the groups stay shown.
    QTest::keyClick(&window, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(ribbon->mode(), Ribbon::Mode::Full);
    EXPECT_TRUE(ribbon->groupsShown());
}

TEST_F(RibbonTest, TabsHiddenModeKeepsTheApplicationButtonAndQuickBar) {
    ribbon->addQuickAccess(&checkAll);
    // TabsHidden hides the tabs and the groups but leaves the application button and the quick
    // bar; unlike Minimized, Ctrl+F1 is not expected to leave it.
    ribbon->setMode(Ribbon::Mode::TabsHidden);
    EXPECT_FALSE(ribbon->tabBar()->isVisible());
    EXPECT_FALSE(ribbon->groupsShown());
    EXPECT_TRUE(ribbon->applicationButton()->isVisible());
    EXPECT_TRUE(ribbon->quickAccessBar()->isVisible());
    QTest::keyClick(&window, Qt::Key_F1, Qt::ControlModifier);  // no effect here
    EXPECT_EQ(ribbon->mode(), Ribbon::Mode::TabsHidden);
}

TEST_F(RibbonTest, QuickAccessRunsTheSameAction) {
    // addQuickAccess returns the button it makes, which carries the same QAction as the group's
    // split button.
    QToolButton* quick = ribbon->addQuickAccess(&checkAll);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->toolButtonStyle(), Qt::ToolButtonTextOnly);  // no icon: the caption
    QSignalSpy all(&checkAll, &QAction::triggered);
    QTest::mouseClick(quick, Qt::LeftButton);
    EXPECT_EQ(all.count(), 1);
}

TEST_F(RibbonTest, ApplicationMenuCommandsAndRecentDocuments) {
    RibbonAppMenu* menu = ribbon->applicationMenu();
    QAction open("&Open");
    QAction exitAct("E&xit");
    QMenu saveAs;
    QAction rtf("&Rich Text Format");
    saveAs.addAction(&rtf);
    QAction saveAsAct("Save &As");
    menu->addAction(&open);
    menu->addMenu(&saveAsAct, &saveAs);
    menu->setExitAction(&exitAct);
    // The path added twice is stored only once, and the one with markup is kept as typed, giving
    // the two-entry list below.
    for (const char* path : {"/docs/a.rtf", "/docs/<b>b</b>.rtf", "/docs/a.rtf"}) menu->addRecentDocument(path);
    EXPECT_EQ(menu->recentDocuments(), (QStringList{"/docs/a.rtf", "/docs/<b>b</b>.rtf"}));

    QTest::mouseClick(ribbon->applicationButton(), Qt::LeftButton);
    ASSERT_TRUE(menu->isVisible());
    QSignalSpy opened(&open, &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the first command has the focus
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(menu->isVisible());

    ribbon->applicationButton()->setFocus();
    // Space on the focused application button opens the menu, as a click does.
    QTest::keyClick(ribbon->applicationButton(), Qt::Key_Space);
    ASSERT_TRUE(menu->isVisible());
    QSignalSpy chosen(menu, &RibbonAppMenu::recentDocumentChosen);
    QListWidget* list = menu->recentList();
    // item(1) is the second path, the one with HTML in it; the signal carries that text unchanged,
    // and the choice closes the menu.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "/docs/<b>b</b>.rtf");
    EXPECT_FALSE(menu->isVisible());

    // popup reopens the menu directly, first for the exit button and then for Escape.
    menu->popup(QPoint(0, 0));
    QSignalSpy exited(&exitAct, &QAction::triggered);
    QTest::mouseClick(menu->exitButton(), Qt::LeftButton);
    EXPECT_EQ(exited.count(), 1);
    EXPECT_FALSE(menu->isVisible());
    menu->popup(QPoint(0, 0));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
}

// Key tips: Alt alone shows the tabs' tips, a tab's tip that tab's items'
// tips, the letters typed narrow them down until one runs; Esc steps back.
class RibbonKeyTipsTest : public RibbonTest {
protected:
    // Tab 0 gets M and tab 1 gets O, while About gets none. Stop, the split button and the caption
    // button get two-letter tips. The edit holds the focus, so any key the ribbon let through
    // would show up in its text.
    void SetUp() override {
        RibbonTest::SetUp();
        edit = new QLineEdit(&window);
        edit->setGeometry(0, 220, 200, 24);
        edit->show();
        edit->setFocus();
        ribbon->setKeyTip(0, "M");
        ribbon->setKeyTip(1, "o");  // tips are upper case whatever is given
        ribbon->setKeyTip(buttonOf(check, &stop), "ST");
        ribbon->setKeyTip(buttonOf(check, &checkAll), "SC");
        ribbon->setKeyTip(font->captionButton(), "FN");
    }
    // Keys as typed in the focused field: "<Alt>", "<Esc>" or characters.
    void Type(const QStringList& keys) {
        for (const QString& k : keys) {
            // Keys go to whatever now has the focus in the window, falling back to the edit,
            // because a tip can move the focus, for example into a combo box.
            QWidget* to = window.focusWidget() ? window.focusWidget() : edit;
            // Alt and Esc are single key clicks; anything else is typed character by character
            // with keyClicks, so "MST" is three presses.
            if (k == "<Alt>")
                QTest::keyClick(to, Qt::Key_Alt);
            else if (k == "<Esc>")
                QTest::keyClick(to, Qt::Key_Escape);
            else
                QTest::keyClicks(to, k);
        }
    }
    QLineEdit* edit = nullptr;
};

TEST_F(RibbonKeyTipsTest, AltLeadsFromTheTabsToTheItemsAndEscStepsBack) {
    QSignalSpy stopped(&stop, &QAction::triggered);
    struct Step {
        QStringList keys;
        QStringList shown;
        int tab;
    };
    // Trace: Alt shows the tabs' tips; o picks Options and shows FN; Esc goes back to the tabs'
    // tips and stays on tab 1; m switches to Mail; s keeps both S tips; x matches nothing and
    // changes nothing; Esc drops the typed s; two more Escapes leave the tips. Alt then Alt shows
    // the tips and hides them again, and the last row runs Stop through M, S and T.
    const Step steps[] = {
        {{"<Alt>"}, {"M", "O"}, 0},  // the third tab has no tip
        {{"o"}, {"FN"}, 1},
        {{"<Esc>"}, {"M", "O"}, 1},
        {{"m"}, {"ST", "SC"}, 0},
        {{"s"}, {"ST", "SC"}, 0},
        {{"x"}, {"ST", "SC"}, 0},  // no tip starts so: nothing changes
        {{"<Esc>"}, {"ST", "SC"}, 0},  // back to all of the tab's tips
        {{"<Esc>"}, {"M", "O"}, 0},
        {{"<Esc>"}, {}, 0},
        {{"<Alt>", "<Alt>"}, {}, 0},  // Alt again hides them
        {{"<Alt>", "MST"}, {}, 0},
    };
    for (const Step& s : steps) {
        Type(s.keys);
        EXPECT_EQ(ribbon->shownKeyTips(), s.shown) << s.keys.join(" ").toStdString();
        EXPECT_EQ(ribbon->currentTab(), s.tab) << s.keys.join(" ").toStdString();
    }
    // Only the final Alt, M, S, T row runs Stop, so it is triggered once in all.
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(edit->text(), "");  // no key went past the tips
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // With the tips gone, keys are the field's again; Alt with another key
    // shows none, and a click anywhere takes them away.
    Type({"mst"});
    EXPECT_EQ(edit->text(), "mst");
    // Alt held together with X is not Alt alone, so no tips come up.
    QTest::keyClick(edit, Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(ribbon->shownKeyTips().isEmpty());
    Type({"<Alt>"});
    ASSERT_FALSE(ribbon->shownKeyTips().isEmpty());
    // A click on the label takes the tips away without running anything.
    QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_TRUE(ribbon->shownKeyTips().isEmpty());
    EXPECT_EQ(stopped.count(), 1);
}

TEST_F(RibbonKeyTipsTest, MenusOpenFieldsTakeTheFocusUnusableItemsDoNotRun) {
    // A button with a menu opens it (and waits in the menu's loop).
    QWidget* opened = nullptr;
    // A zero-delay timer fires once the menu's own loop is running, because typing sc opens the
    // split button's menu and blocks inside it; it records the popup and closes it so Type can
    // return.
    QTimer::singleShot(0, [&] {
        opened = QApplication::activePopupWidget();
        if (opened) opened->close();
    });
    Type({"<Alt>", "msc"});
    EXPECT_EQ(opened, &checkMenu);

    // A field takes the focus with its text selected.
    QComboBox* box = font->addCombo("Size:", {"10", "12"}, true);
    // The combo is added after SetUp, so its tip is set here; Options then shows FN and FS, in
    // that order.
    ribbon->setKeyTip(box, "FS");
    Type({"<Alt>", "o"});
    EXPECT_EQ(ribbon->shownKeyTips(), (QStringList{"FN", "FS"}));
    Type({"fs"});
    EXPECT_EQ(window.focusWidget(), box);
    // The combo was filled with 10 first, so 10 is its current text, and that is what must be
    // selected.
    EXPECT_EQ(box->lineEdit()->selectedText(), "10");

    // A disabled item shows its tip and does not run; a hidden one shows none.
    QSignalSpy stopped(&stop, &QAction::triggered);
    // Stop is disabled, so it still shows ST but typing ST does nothing; the hidden combo's FS
    // drops out of Options' tips.
    stop.setEnabled(false);
    box->hide();
    ribbon->setCurrentTab(0);
    edit->setFocus();
    Type({"<Alt>", "mst"});
    EXPECT_EQ(stopped.count(), 0);
    EXPECT_EQ(ribbon->shownKeyTips(), (QStringList{"ST", "SC"}));
    // The two Escapes return to the tabs' tips, so o opens Options, where only FN is left while
    // the combo is hidden.
    Type({"<Esc>", "<Esc>", "o"});
    EXPECT_EQ(ribbon->shownKeyTips(), (QStringList{"FN"}));
}

TEST_F(RibbonKeyTipsTest, AMinimizedRibbonDropsItsGroupsForTheTips) {
    // In Minimized mode a tab's tip drops that tab's groups down, so the items' tips have
    // something to sit on.
    ribbon->setMode(Ribbon::Mode::Minimized);
    QSignalSpy stopped(&stop, &QAction::triggered);
    Type({"<Alt>", "m"});
    EXPECT_TRUE(ribbon->groupsShown());
    EXPECT_EQ(ribbon->shownKeyTips(), (QStringList{"ST", "SC"}));
    Type({"<Esc>"});  // the tips step back and the groups close
    EXPECT_FALSE(ribbon->groupsShown());
    EXPECT_EQ(ribbon->shownKeyTips(), (QStringList{"M", "O"}));
    // From the tabs' tips, m drops the groups again and st runs Stop, which closes both the groups
    // and the tips.
    Type({"mst"});
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(ribbon->groupsShown());
    EXPECT_TRUE(ribbon->shownKeyTips().isEmpty());

    // A click below takes the tips and the groups away, and like any click
    // that closes dropped groups it goes no further.
    int presses = 0;
    // Counts presses into the caller's int and lets every event through.
    class Counter : public QObject {
    public:
        explicit Counter(int& n) : n_(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++n_;
            return false;
        }
        int& n_;
    } counter(presses);
    below->installEventFilter(&counter);
    Type({"<Alt>", "m"});
    ASSERT_TRUE(ribbon->groupsShown());
    QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_FALSE(ribbon->groupsShown());
    EXPECT_TRUE(ribbon->shownKeyTips().isEmpty());
    // presses stays at zero: the click that closed the groups and the tips never reached the
    // label.
    EXPECT_EQ(presses, 0);
}

class GalleryTest : public test::BarsUiTest {
protected:
    // Three columns and four swatches put three items on the first row and the fourth alone on the
    // second. Each item's tag holds its QColor, so tests can read back which colour was picked.
    void SetUp() override {
        gallery.setColumns(3);
        theme = gallery.addGroup("Theme Colors");
        custom = gallery.addGroup("Custom Colors");
        for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::black)})
            gallery.addItem(theme, {c.name(), {}, RibbonGallery::swatch(c, 16), c});
    }
    RibbonGallery gallery;
    int theme = -1;
    int custom = -1;
};

TEST_F(GalleryTest, SelectionClicksAndTheirEdges) {
    QSignalSpy clicked(&gallery, &RibbonGallery::itemClicked);
    // select on an existing item sets the selection and emits itemClicked once with its index.
    gallery.select({theme, 2});
    EXPECT_EQ(gallery.selected(), (GalleryIndex{theme, 2}));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<GalleryIndex>(), (GalleryIndex{theme, 2}));
    EXPECT_EQ(gallery.item(gallery.selected()).tag.value<QColor>(), QColor(Qt::blue));

    // Inserting at position 0 shifts the blue item from 2 to 3, and the selection moves with it.
    gallery.insertItem(theme, 0, {"top", {}, {}, {}});  // the selection follows its item
    EXPECT_EQ(gallery.selected(), (GalleryIndex{theme, 3}));
    gallery.select({custom, 0});  // nothing there: no change, no click
    // There is no group 7, so this select is ignored too.
    gallery.select({7, 0});
    EXPECT_EQ(clicked.count(), 1);
    // Clearing the group that holds the selected item leaves no valid selection.
    gallery.clearGroup(theme);
    EXPECT_FALSE(gallery.selected().valid());

    gallery.setSelectable(false);  // e.g. a symbol gallery
    // With selection off, select still emits itemClicked (taking the count to 2) but keeps nothing
    // selected.
    gallery.addItem(custom, {"x", {}, {}, 42});
    gallery.select({custom, 0});
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_FALSE(gallery.selected().valid());
}

TEST_F(GalleryTest, ViewClicksHoverAndKeys) {
    // With the empty custom group hidden, the view holds only the theme group's header and two
    // rows of swatches.
    gallery.setGroupVisible(custom, false);
    QWidget* view = gallery.createView(nullptr, 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ASSERT_GT(view->height(), 40) << view->width();
    QSignalSpy clicked(&gallery, &RibbonGallery::itemClicked);
    QSignalSpy hovered(&gallery, &RibbonGallery::itemHovered);
    // Items sit three to a row under the header: item 3 alone on row two.
    const QPoint last(10, view->height() - 10);
    QTest::mouseMove(view, last);
    QTest::mouseClick(view, Qt::LeftButton, {}, last);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<GalleryIndex>(), (GalleryIndex{theme, 3}));
    ASSERT_GE(hovered.count(), 1);
    EXPECT_EQ(hovered.last().at(0).value<GalleryIndex>(), (GalleryIndex{theme, 3}));
    // The last row holds only one item, so its far right is empty and a click there is ignored.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() - 2, view->height() - 10));  // empty place
    EXPECT_EQ(clicked.count(), 1);

    view->setFocus();
    // Home goes to item 0 and Right to item 1, and Return clicks it; then Left goes back to 0, and
    // Down moves one row of three.
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(1).at(0).value<GalleryIndex>(), (GalleryIndex{theme, 1}));
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Down);  // one row down: item 3
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_EQ(clicked.count(), 3);
    EXPECT_EQ(clicked.at(2).at(0).value<GalleryIndex>(), (GalleryIndex{theme, 3}));
    delete view;
}

TEST_F(GalleryTest, AnUndoListLightsUpToThePointer) {
    // A one-column list with captions, no selection and highlighting up to the hovered item, so
    // hovering an entry lights it and every entry above it.
    RibbonGallery undo;
    undo.setColumns(1);
    undo.setShowCaptions(true);
    undo.setSelectable(false);
    undo.setHighlightUpToHover(true);
    const int g = undo.addGroup();
    for (const char* text : {"Typing", "Delete", "Paste", "Bold"}) undo.addItem(g, {text, {}, {}, {}});
    QWidget* view = undo.createView(nullptr, 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QSignalSpy hovered(&undo, &RibbonGallery::itemHovered);
    const int rowH = view->height() / 4;  // four equal rows, no headers
    // The pointer moves into the middle of the third row, index 2.
    QTest::mouseMove(view, QPoint(view->width() / 2, rowH * 2 + rowH / 2));
    ASSERT_GE(hovered.count(), 1);
    EXPECT_EQ(hovered.last().at(0).value<GalleryIndex>(), (GalleryIndex{g, 2}));
    const QImage shot = view->grab().toImage();
    const QColor lit = view->palette().color(QPalette::Highlight);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(shot.pixelColor(view->width() - 6, row * rowH + rowH / 2) == lit, row <= 2) << "row " << row;
    // A Leave event clears the hover, and itemHovered then reports an invalid index.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_FALSE(hovered.last().at(0).value<GalleryIndex>().valid());  // "Cancel" again
    delete view;
}

// A tip shows what the item does not: a caption cut short, a description,
// the name of a swatch without a caption. A caption shown whole gets none,
// so nothing covers the list's label below the pointer.
TEST_F(GalleryTest, TipsOnlySayWhatTheItemsDoNotShow) {
    RibbonGallery list;
    list.setColumns(1);
    list.setShowCaptions(true);
    // Items are as wide as the text "Undo 9999 Actions", enough for "Typing" but not for 60 W's,
    // so the third caption is cut short.
    list.setItemWidth(QFontMetrics(QApplication::font()).horizontalAdvance("Undo 9999 Actions"));
    const int g = list.addGroup();
    list.addItem(g, {"Typing", {}, {}, {}});
    list.addItem(g, {"Typing", "Typed words", {}, {}});
    list.addItem(g, {QString(60, 'W'), {}, {}, {}});
    gallery.setGroupVisible(custom, false);
    std::unique_ptr<QWidget> listView(list.createView(nullptr, 0));
    std::unique_ptr<QWidget> swatches(gallery.createView(nullptr, 0));
    for (QWidget* v : {listView.get(), swatches.get()}) {
        v->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    }
    const int rowH = listView->height() / 3;
    // Sends a ToolTip help event to the view at a point and returns the text of the tooltip if one
    // is on show, or an empty string if none is.
    const auto tipAt = [](QWidget* view, QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(listView.get(), {listView->width() / 2, rowH / 2}), "");  // first: no tip shown before
    EXPECT_EQ(tipAt(listView.get(), {listView->width() / 2, rowH + rowH / 2}), "Typed words");
    EXPECT_EQ(tipAt(listView.get(), {listView->width() / 2, 2 * rowH + rowH / 2}), QString(60, 'W'));
    // The bottom left of the swatch view is the black swatch, alone on row two; it shows no
    // caption, so its tip is the colour name.
    EXPECT_EQ(tipAt(swatches.get(), {8, swatches->height() - 8}), QColor(Qt::black).name());
    QToolTip::hideText();
}

TEST_F(GalleryTest, DropDownShowsItemsThenExtraItemsAndClosesOnAPick) {
    QAction noColor("&No Color");
    QAction more("&More Colors...");
    // The menu is expected to hold the gallery as one widget action, then a separator, then these
    // two actions in order, with the info text in a label.
    gallery.addMenuAction(&noColor);
    gallery.addMenuAction(&more);
    gallery.setInfoText("Cancel");
    QMenu* menu = gallery.dropDown();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(qobject_cast<QWidgetAction*>(actions[0]));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], &noColor);
    EXPECT_EQ(actions[3], &more);
    bool info = false;
    for (QLabel* l : menu->findChildren<QLabel*>()) info = info || l->text() == "Cancel";
    EXPECT_TRUE(info);

    // Picking an item closes the drop-down.
    gallery.select({theme, 1});
    EXPECT_FALSE(menu->isVisible());
    menu->popup(QPoint(10, 10));  // opened again: built afresh, same actions
    EXPECT_EQ(menu->actions().size(), 4);
    menu->close();
}

TEST_F(GalleryTest, HiddenGroupsAndSwatches) {
    // The custom group with one item is hidden and then shown, and the view's sizeHint must grow;
    // the view never needs to be shown.
    gallery.addItem(custom, {"mine", {}, {}, QColor(1, 2, 3)});
    gallery.setGroupVisible(custom, false);
    QWidget* view = gallery.createView(nullptr, 0);
    const int shortHeight = view->sizeHint().height();
    gallery.setGroupVisible(custom, true);
    EXPECT_GT(view->sizeHint().height(), shortHeight);
    delete view;

    const QImage red = RibbonGallery::swatch(QColor(200, 0, 0), 16).pixmap(16, 16).toImage();
    EXPECT_EQ(red.pixelColor(8, 8), QColor(200, 0, 0));
    // An invalid colour gives a swatch that is white at (3, 3).
    const QImage none = RibbonGallery::swatch(QColor(), 16).pixmap(16, 16).toImage();
    EXPECT_EQ(none.pixelColor(3, 3), QColor(Qt::white));
}

TEST_F(GalleryTest, RibbonHostsTheGalleryAndItsDropDown) {
    Ribbon ribbon;
    RibbonGroup* group = ribbon.addTab("Home")->addGroup("Editing");
    // The gallery sits in the group and also backs a split button. The split button and the
    // in-ribbon "more" button both use the gallery's single drop-down menu, and the "more" button
    // takes the focus only by Tab.
    QWidget* inRibbon = group->addGallery(&gallery, 2);
    QAction fontColor("Font Color");
    QToolButton* split = group->addGalleryButton(&fontColor, &gallery);
    EXPECT_EQ(split->menu(), gallery.dropDown());
    auto* more = inRibbon->findChild<QToolButton*>("galleryDropDown");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->menu(), gallery.dropDown());
    EXPECT_EQ(more->focusPolicy(), Qt::TabFocus);
}

}  // namespace
}  // namespace telvo::ui
