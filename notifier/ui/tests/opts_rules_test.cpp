// The rule editor: the condition row editor's rules, rows added and
// deleted, import (asking before rules that start programs), dragging
// rules, the rule fields and actions, saving and cancelling.

#include "notifier/settings.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/rulespage.h"
#include "opts_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace telvo::notifier::ui {
namespace opts_rules_test {

using platform::MessageAnswer;
using platform::MessageKind;
using test::FakeServices;
using test::TempDir;

// Tests the rules page against three rules made in SetUp, each with one "Subject contains invoice"
// row, which the page edits in place in the engine's Rules vector. Widgets are found by object
// name. Combos are set and then sent activated() by hand, because setCurrentIndex alone does not
// emit it. Select likewise calls ShowRule itself after setting the current row. Scripted messages
// record every box and answer from a queue. The main window is shown and sized so that visibility
// and geometry checks mean something.
class RulesPageTest : public ::testing::Test {
protected:
    TempDir user, program;
    FakeServices services;
    test::ScriptedMessages messages;
    std::unique_ptr<RulesPageWidget> page;

    void SetUp() override {
        services.Load(user.path(), program.path());
        // Tests rely on this order, Bills, News, Family, and on each rule having exactly one row.
        for (const char* name : {"Bills", "News", "Family"}) {
            auto r = std::make_shared<TRuleItem>();
            r->Name = name;
            r->Enabled = true;
            r->Rows.push_back(TRuleRow{raSubject, rcContains, "invoice", false});
            services.engine.Rules.push_back(r);
        }
        page = std::make_unique<RulesPageWidget>(services, std::make_shared<PagesShared>(),
                                                 services.Window());
        // isVisible is only true once the window is shown, and the scroll test needs a viewport of
        // known height.
        services.Window()->resize(760, 560);
        page->resize(760, 560);
        services.Window()->show();
    }
    std::vector<TRuleItemPtr>& Rules() { return services.engine.Rules; }
    // When no child has the name, the test fails without stopping and null is returned, so the
    // caller's dereference would crash.
    template <class T> T* Find(const char* name) {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Choose(const char* combo, int index) {
        auto* c = Find<QComboBox>(combo);
        c->setCurrentIndex(index);
        // activated is what a user pick emits, and the page reacts to it.
        emit c->activated(index);
    }
    void Select(int rule) {
        page->RuleList()->setCurrentRow(rule);
        page->ShowRule(rule);
    }
    // Gives an empty QString where the grid has no item.
    QString Cell(int row, int col) {
        QTableWidgetItem* item = page->Grid()->item(row, col);
        return item ? item->text() : QString();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (auto& r : Rules())
            names.push_back(r->Name);
        return names;
    }
};

// Choosing Status forces Equals and disables the compare combo, swapping the text field for a
// status combo. Going back to Subject brings back "invoice", so the earlier text is kept while the
// area is Status.
TEST_F(RulesPageTest, StatusForcesEqualsAndSubjectBringsTheTextBack) {
    Select(0);
    TRuleRow& row = Rules()[0]->Rows[0];
    Choose("cmbRuleArea", raStatus);
    EXPECT_EQ(row.Area, raStatus);
    EXPECT_EQ(row.Compare, rcEquals);
    EXPECT_FALSE(Find<QComboBox>("cmbRuleComp")->isEnabled());
    EXPECT_TRUE(Find<QComboBox>("cmbRuleStatus")->isVisible());
    EXPECT_FALSE(Find<QLineEdit>("edRuleText")->isVisible());
    // The row holds the status as the text "3", while the grid shows the name "Spam".
    Choose("cmbRuleStatus", misSpam);
    EXPECT_EQ(row.Text, "3");
    EXPECT_EQ(Cell(0, 0), "Status");
    EXPECT_EQ(Cell(0, 1), "Equals");
    EXPECT_EQ(Cell(0, 2), "Spam");

    Choose("cmbRuleArea", raSubject);
    EXPECT_TRUE(Find<QLineEdit>("edRuleText")->isVisible());
    EXPECT_TRUE(Find<QComboBox>("cmbRuleComp")->isEnabled());
    EXPECT_EQ(row.Text, "invoice");
    EXPECT_EQ(Cell(0, 2), "invoice");
    // Any edit to a rule enables Save.
    EXPECT_TRUE(Find<QPushButton>("btnSaveRules")->isEnabled());
}

TEST_F(RulesPageTest, EmptyClearsTheText) {
    Select(0);
    // Empty clears the row text and disables the text field. RegExpr enables the field again and
    // shows the test button.
    Choose("cmbRuleComp", rcEmpty);
    EXPECT_EQ(Rules()[0]->Rows[0].Compare, rcEmpty);
    EXPECT_EQ(Rules()[0]->Rows[0].Text, "");
    EXPECT_FALSE(Find<QLineEdit>("edRuleText")->isEnabled());
    EXPECT_EQ(Cell(0, 2), "");
    Choose("cmbRuleComp", rcRegExpr);
    EXPECT_TRUE(Find<QLineEdit>("edRuleText")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("btnTestRegExpr")->isVisible());
    // The unbalanced parenthesis gives an error box; the second pattern is valid and gives the OK
    // box.
    Find<QLineEdit>("edRuleText")->setText("inv(oice");
    Find<QPushButton>("btnTestRegExpr")->click();
    Find<QLineEdit>("edRuleText")->setText("^inv.*ce$");
    Find<QPushButton>("btnTestRegExpr")->click();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.shown[0].text.find(": "),
              std::string::npos); // the text after the first ": "
    EXPECT_EQ(messages.shown[1].text, "Regular Expression Syntax OK");
}

TEST_F(RulesPageTest, DeleteRowKeepsTheLastCondition) {
    Select(1);
    // On a one-row rule the delete does nothing, so a rule always keeps a condition.
    Find<QPushButton>("btnDeleteRow")->click();
    EXPECT_EQ(Rules()[1]->Rows.size(), 1u);
    EXPECT_EQ(page->Grid()->rowCount(), 1);
    // The added row gets the focus, so the From area goes to the new second row.
    Find<QPushButton>("btnAddRow")->click();
    Choose("cmbRuleArea", raFrom);
    // Moves the row editor back to the first row, so the delete removes the Subject row.
    page->ShowRuleEdit(0, 0);
    Find<QPushButton>("btnDeleteRow")->click();
    ASSERT_EQ(Rules()[1]->Rows.size(), 1u);
    EXPECT_EQ(Rules()[1]->Rows[0].Area, raFrom); // the row below moved up
    EXPECT_EQ(Cell(0, 0), "From");
}

// Five adds bring the rule to six rows. The seventh is added after scrolling to the top, and the
// grid must scroll it fully into the viewport and make it current.
TEST_F(RulesPageTest, AddRowOnASixRowRuleScrollsTheNewRowIntoView) {
    Select(2);
    for (int i = 0; i < 5; ++i)
        Find<QPushButton>("btnAddRow")->click();
    ASSERT_EQ(Rules()[2]->Rows.size(), 6u);
    page->Grid()->scrollToTop();
    Find<QPushButton>("btnAddRow")->click();
    ASSERT_EQ(Rules()[2]->Rows.size(), 7u);
    // A new row is a default TRuleRow.
    EXPECT_EQ(Rules()[2]->Rows[6], TRuleRow{});
    const QRect last = page->Grid()->visualRect(page->Grid()->model()->index(6, 0));
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), page->Grid()->viewport()->height());
    EXPECT_EQ(page->Grid()->currentRow(), 6);
    // The row editor lies over the new row.
    EXPECT_TRUE(page->RowEditor()->isVisible());
    EXPECT_EQ(page->RowEditor()->y(), last.top());
    // Scrolled away, the editor hides.
    page->Grid()->scrollToTop();
    EXPECT_FALSE(page->RowEditor()->isVisible());
}

// Area2 "From (address)" maps to raFromAddress, and Func2 "NOT Contains" becomes rcContains with
// RuleNot set. With no tray colour given, TrayColor stays kNoColor. The rule is appended as index
// 3 and listed.
TEST_F(RulesPageTest, ImportReadsNotContainsAsAnInvertedRow) {
    user.write("import.ini",
               "[Options]\r\nNumRules=1\r\n[Rule1]\r\nName=Offers\r\nEnabled=1\r\nRowCount=2\r\n"
               "Area=Subject\r\nFunc=Contains\r\nText=offer\r\nArea2=From (address)\r\nFunc2=NOT "
               "Contains\r\n"
               "Text2=friend\r\nSpam=1\r\n");
    page->ImportRulesFrom(user.file("import.ini"));
    ASSERT_EQ(Rules().size(), 4u);
    const TRuleItem& r = *Rules()[3];
    EXPECT_EQ(r.Name, "Offers");
    ASSERT_EQ(r.Rows.size(), 2u);
    EXPECT_EQ(r.Rows[1], (TRuleRow{raFromAddress, rcContains, "friend", true}));
    EXPECT_TRUE(r.Log);
    EXPECT_EQ(r.TrayColor, kNoColor);
    EXPECT_EQ(page->RuleList()->count(), 4);
    EXPECT_EQ(page->RuleList()->item(3)->text(), "Offers");
    EXPECT_TRUE(messages.shown.empty()); // no programs: nothing to ask
    // A file without "NumRules" adds nothing.
    user.write("empty.ini", "[Rule1]\r\nName=Lost\r\n");
    // Without NumRules nothing is read, even though a [Rule1] section is present.
    page->ImportRulesFrom(user.file("empty.ini"));
    EXPECT_EQ(Rules().size(), 4u);
}

// Two of the three rules run the same command, yet the single question lists it once. "No" imports
// none; "Yes" appends all three, including B, which starts nothing.
TEST_F(RulesPageTest, ImportAsksBeforeRulesThatStartPrograms) {
    user.write(
        "run.ini",
        "[Options]\r\nNumRules=3\r\n[Rule1]\r\nName=A\r\nEXE=/usr/bin/notify-send %SUBJECT%\r\n"
        "[Rule2]\r\nName=B\r\n[Rule3]\r\nName=C\r\nEXE=/usr/bin/notify-send %SUBJECT%\r\n");
    messages.answers = {MessageAnswer::No};
    page->ImportRulesFrom(user.file("run.ini"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(messages.shown[0].text,
              "The imported rules would start these programs:\r\n/usr/bin/notify-send "
              "%SUBJECT%\r\nImport the rules?");
    EXPECT_EQ(Rules().size(), 3u);
    messages.answers = {MessageAnswer::Yes};
    page->ImportRulesFrom(user.file("run.ini"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bills", "News", "Family", "A", "B", "C"}));
}

TEST_F(RulesPageTest, DraggingBelowTheLastRowMovesTheRuleToTheEnd) {
    QWidget* vp = page->RuleList()->viewport();
    const QPoint first = page->RuleList()->visualItemRect(page->RuleList()->item(0)).center();
    const QPoint below(first.x(),
                       page->RuleList()->visualItemRect(page->RuleList()->item(2)).bottom() + 30);
    // A right-button press on the first row selects it; the move ends 30 pixels below the last
    // row's bottom.
    QTest::mousePress(vp, Qt::RightButton, {}, first);
    EXPECT_EQ(page->SelectedRule(), 0);
    // Sent directly with RightButton in the held buttons, so the list treats the move as part of a
    // right-button drag.
    QMouseEvent move(QEvent::MouseMove, below, vp->mapToGlobal(below), Qt::NoButton,
                     Qt::RightButton, {});
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::RightButton, {}, below);
    // Bills moves to the end, the selection follows it to index 2, and Save is enabled.
    EXPECT_EQ(Names(), (std::vector<std::string>{"News", "Family", "Bills"}));
    EXPECT_EQ(page->RuleList()->item(2)->text(), "Bills");
    EXPECT_EQ(page->SelectedRule(), 2);
    EXPECT_TRUE(Find<QPushButton>("btnSaveRules")->isEnabled());

    // A press without a move of 12 pixels moves nothing.
    const QPoint second = page->RuleList()->visualItemRect(page->RuleList()->item(1)).center();
    QTest::mousePress(vp, Qt::RightButton, {}, second);
    QMouseEvent nudge(QEvent::MouseMove, second + QPoint(0, 5),
                      vp->mapToGlobal(second + QPoint(0, 5)), Qt::NoButton, Qt::RightButton, {});
    QApplication::sendEvent(vp, &nudge);
    // A 5-pixel move stays under the drag distance, so release leaves the order as it was.
    QTest::mouseRelease(vp, Qt::RightButton, {}, second + QPoint(0, 5));
    EXPECT_EQ(Names(), (std::vector<std::string>{"News", "Family", "Bills"}));
}

TEST_F(RulesPageTest, RuleFieldsAndActionsGoStraightIntoTheRule) {
    Select(1);
    TRuleItem& r = *Rules()[1];
    auto* name = Find<QLineEdit>("edRuleName");
    // Each key typed goes straight into the rule's name and the list text.
    QTest::keyClicks(name, "!");
    EXPECT_EQ(r.Name, "News!");
    EXPECT_EQ(page->RuleList()->item(1)->text(), "News!");
    // The checkbox and the list item's check state mirror each other in both directions.
    Find<QCheckBox>("chkRuleEnabled")->click();
    EXPECT_FALSE(r.Enabled);
    EXPECT_EQ(page->RuleList()->item(1)->checkState(), Qt::Unchecked);
    page->RuleList()->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(r.Enabled);
    EXPECT_TRUE(Find<QCheckBox>("chkRuleEnabled")->isChecked());
    Choose("cmbRuleOperator", roAll);
    EXPECT_EQ(r.Operator, roAll);
    Find<QCheckBox>("chkRuleSpam")->click();
    EXPECT_TRUE(r.Spam);
    Find<QCheckBox>("chkRuleWav")->click();
    EXPECT_TRUE(Find<QLineEdit>("edRuleWav")->isVisible());
    Find<QLineEdit>("edRuleWav")->setText("/s/ding.wav");
    EXPECT_EQ(r.Wav, "/s/ding.wav");
    // The test button plays the file through the recording player.
    Find<QPushButton>("btnTestRuleWav")->click();
    EXPECT_EQ(services.player.played, std::vector<std::string>{"/s/ding.wav"});
    // Each click toggles between a colour and kNoColor.
    Find<QCheckBox>("chkRuleTrayColor")->click();
    EXPECT_NE(r.TrayColor, kNoColor);
    Find<QCheckBox>("chkRuleTrayColor")->click();
    EXPECT_EQ(r.TrayColor, kNoColor);
    // The Not box applies to the focused row and shows "  X" in the grid's fourth column.
    Find<QCheckBox>("chkRuleNot")->click();
    EXPECT_TRUE(r.Rows[0].RuleNot);
    EXPECT_EQ(Cell(0, 3), "  X");

    // Saved and read back equal; cancel brings back the file.
    page->SaveRules();
    EXPECT_FALSE(Find<QPushButton>("btnSaveRules")->isEnabled());
    const TRuleItem saved = r;
    r.Name = "changed";
    page->CancelRules();
    ASSERT_EQ(Rules().size(), 3u);
    EXPECT_EQ(*Rules()[1], saved);
    EXPECT_FALSE(Find<QScrollArea>("scrRule")->isVisible());
    EXPECT_FALSE(Find<QPushButton>("btnMoveUp")->isEnabled());
}

TEST_F(RulesPageTest, AddAndDeleteRules) {
    // The new fourth rule is named "Rule 4", gets one default row, is selected, and has its name
    // selected so typing replaces it.
    page->AddRule();
    ASSERT_EQ(Rules().size(), 4u);
    EXPECT_EQ(Rules()[3]->Name, "Rule 4");
    EXPECT_EQ(Rules()[3]->Rows, std::vector<TRuleRow>{TRuleRow{}});
    EXPECT_EQ(page->SelectedRule(), 3);
    EXPECT_EQ(Find<QLineEdit>("edRuleName")->selectedText(), "Rule 4");
    EXPECT_EQ(page->Grid()->rowCount(), 1);

    messages.answers = {MessageAnswer::Yes};
    Select(1);
    // The question names the rule. With "Yes" it is removed, and the selection stays at index 1,
    // which now holds Family.
    page->DeleteRule();
    EXPECT_EQ(messages.Texts(), "Delete Rule: News\r\nAre you sure?");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bills", "Family", "Rule 4"}));
    EXPECT_EQ(page->SelectedRule(), 1);
    page->RuleList()->clearSelection();
    page->ShowRule(-1);
    messages.shown.clear();
    // With no rule selected, a box says so instead of asking.
    page->DeleteRule();
    EXPECT_EQ(messages.Texts(), "No rule selected");
}

TEST_F(RulesPageTest, AccountsAndTheBodyArea) {
    services.engine.AddAccount()->Name = "Home";
    // Index 0 of the account combo comes before the accounts, so Home is index 1, and choosing it
    // stores Account 1.
    page->FillRuleAccounts();
    auto* accounts = Find<QComboBox>("cmbRuleAccount");
    ASSERT_EQ(accounts->count(), 2);
    EXPECT_EQ(accounts->itemText(1), "Home");
    Select(0);
    Choose("cmbRuleAccount", 1);
    EXPECT_EQ(Rules()[0]->Account, 1);
    auto* areas = Find<QComboBox>("cmbRuleArea");
    EXPECT_EQ(areas->count(), 8);
    services.engine.Options.GetBody = true;
    // Activated rereads the options: GetBody adds "Body" as the ninth area, and turning it off
    // removes it again.
    page->Activated();
    EXPECT_EQ(areas->count(), 9);
    EXPECT_EQ(areas->itemText(8), "Body");
    services.engine.Options.GetBody = false;
    page->Activated();
    EXPECT_EQ(areas->count(), 8);
}

}  // namespace opts_rules_test
} // namespace telvo::notifier::ui
