// The rules page inside the main window, over the rules the program read
// at its start: the list shows them, edits and deletions go to the rule
// selected, and what was saved is what the next start shows.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/text.h"
#include "notifier/settings.h"
#include "notifier/ui/translate.h"
#include "notifier/ui/rulespage.h"
#include "window_fixture.h"

namespace telvo::notifier::ui {
namespace ui_rules_test {

using test::PopWindow;

const char kRulesIni[] =
    "[Options]\r\nNumRules=2\r\n"
    "[Rule1]\r\nName=Bills\r\nEnabled=1\r\nRowCount=1\r\nArea=Subject\r\nFunc=Contains\r\n"
    "Text=invoice\r\nDelete=1\r\n"
    "[Rule2]\r\nName=News\r\nEnabled=0\r\nRowCount=1\r\nArea=From\r\nFunc=Contains\r\n"
    "Text=newsletter\r\nSpam=1\r\n";

class RulesWindow : public PopWindow {
protected:
    // The program's own start: the window made, then Start reads the files.
    RulesPageWidget& StartProgram() {
        window.reset();
        PopWindowSetup s;
        s.iniPath = dir.path();
        s.programFolder = dir.path();
        s.player = player;
        s.trayAvailable = [] { return false; };
        window = std::make_unique<PopMainWindow>(std::move(s));
        window->Start();
        window->SelectPage(PopMainWindow::pgRules);
        auto* page = dynamic_cast<RulesPageWidget*>(window->rulesPage.get());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    static std::vector<std::string> ListNames(RulesPageWidget& page) {
        std::vector<std::string> names;
        for (int i = 0; i < page.RuleList()->count(); ++i)
            names.push_back(page.RuleList()->item(i)->text().toStdString());
        return names;
    }
    std::vector<std::string> SavedNames() {
        std::vector<std::string> names;
        for (const TRuleItemPtr& r : LoadRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini")).Rules)
            names.push_back(r->Name);
        return names;
    }
    // A click on a row; the ribbon's "Delete Rule" follows the selection.
    void Select(RulesPageWidget& page, int row) {
        page.RuleList()->setCurrentRow(row);
        page.ShowRule(row);
        ASSERT_TRUE(test::RunEventsUntil([&] { return window->Action("actRuleDelete")->isEnabled(); }));
    }
    template <class T> static T* Find(RulesPageWidget& page, const char* name) {
        T* w = page.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(RulesWindow, TheSavedRulesShowAndEditsGoToTheSelectedRule) {
    dir.write("Rules.ini", kRulesIni);
    RulesPageWidget* page = &StartProgram();
    Notifier& e = window->engine();
    ASSERT_EQ(e.Rules.size(), 2u);
    ASSERT_EQ(ListNames(*page), (std::vector<std::string>{"Bills", "News"}));
    EXPECT_EQ(page->RuleList()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(page->RuleList()->item(1)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(Find<QPushButton>(*page, "btnSaveRules")->isEnabled());

    // A new rule is the one the editor shows and edits.
    window->Action("actRuleAdd")->trigger();
    ASSERT_EQ(e.Rules.size(), 3u);
    EXPECT_EQ(page->SelectedRule(), 2);
    EXPECT_EQ(Find<QLineEdit>(*page, "edRuleName")->text(), "Rule 3");
    Find<QLineEdit>(*page, "edRuleName")->selectAll();
    QTest::keyClicks(Find<QLineEdit>(*page, "edRuleName"), "Lunch");
    QTest::keyClicks(Find<QLineEdit>(*page, "edRuleText"), "lunch");
    EXPECT_EQ(e.Rules[0]->Name, "Bills");
    EXPECT_EQ(e.Rules[2]->Name, "Lunch");
    EXPECT_EQ(e.Rules[2]->Rows, (std::vector<TRuleRow>{{raHeader, rcContains, "lunch", false}}));
    Find<QPushButton>(*page, "btnSaveRules")->click();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"Bills", "News", "Lunch"}));

    // Delete asks about the selected rule and removes that one.
    Select(*page, 0);
    window->Action("actRuleDelete")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Delete Rule: Bills\r\nAre you sure?");
    Find<QPushButton>(*page, "btnSaveRules")->click();
    EXPECT_EQ(SavedNames(), (std::vector<std::string>{"News", "Lunch"}));

    // The next start shows what was saved; Delete still names the row's rule.
    page = &StartProgram();
    ASSERT_EQ(ListNames(*page), (std::vector<std::string>{"News", "Lunch"}));
    Select(*page, 1);
    EXPECT_EQ(Find<QLineEdit>(*page, "edRuleName")->text(), "Lunch");
    messages.clear();
    window->Action("actRuleDelete")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Delete Rule: Lunch\r\nAre you sure?");
    EXPECT_EQ(ListNames(*page), std::vector<std::string>{"News"});
    ASSERT_EQ(window->engine().Rules.size(), 1u);
    EXPECT_EQ(window->engine().Rules[0]->Name, "News");
}

// A rule every message meets acts on all mail: it is saved enabled only
// when the user says so, and otherwise saved disabled.
TEST_F(RulesWindow, ARuleEveryMessageMeetsIsSavedEnabledOnlyWhenTheUserSaysSo) {
    dir.write("Rules.ini", kRulesIni);
    for (platform::MessageAnswer answer : {platform::MessageAnswer::No, platform::MessageAnswer::Yes}) {
        const bool enabled = answer == platform::MessageAnswer::Yes;
        SCOPED_TRACE(enabled ? "yes" : "no");
        RulesPageWidget& page = StartProgram();
        platform::setMessageHook([&](const platform::MessageRequest& r) {
            messages.push_back(r.text);
            return answer;
        });
        messages.clear();
        window->Action("actRuleAdd")->trigger();
        Find<QCheckBox>(page, "chkRuleDelete")->click();  // the text stays empty
        Find<QPushButton>(page, "btnSaveRules")->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "These rules match every message:\r\nRule 3\r\n"
                               "Save them enabled? (No saves them disabled.)");
        const auto saved = LoadRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini")).Rules;
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_TRUE(saved[2]->Delete);
        EXPECT_EQ(saved[2]->Enabled, enabled);
        EXPECT_EQ(window->engine().Rules[2]->Enabled, enabled);
        EXPECT_EQ(page.RuleList()->item(2)->checkState(), enabled ? Qt::Checked : Qt::Unchecked);
        EXPECT_TRUE(saved[0]->Enabled);  // the others as they were
        EXPECT_FALSE(Find<QPushButton>(page, "btnSaveRules")->isEnabled());
        dir.write("Rules.ini", kRulesIni);
    }
}

// The question is asked in a real box: Enter, which answers a box's default
// button, keeps the rule off, since it may delete every message on the
// server.
TEST_F(RulesWindow, EnterOnTheQuestionAboutARuleEveryMessageMeetsSavesItDisabled) {
    dir.write("Rules.ini", kRulesIni);
    RulesPageWidget& page = StartProgram();
    InstallTranslatedMessageHook(window->engine());
    window->Action("actRuleAdd")->trigger();
    Find<QCheckBox>(page, "chkRuleDelete")->click();  // the text stays empty
    std::string asked;
    QMessageBox::StandardButton preset = QMessageBox::NoButton;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        answer.stop();
        asked = box->text().toStdString();
        preset = box->standardButton(box->defaultButton());
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(10);
    Find<QPushButton>(page, "btnSaveRules")->click();
    answer.stop();
    EXPECT_TRUE(StartsText("These rules match every message:", asked)) << asked;
    EXPECT_EQ(preset, QMessageBox::No);
    const auto saved = LoadRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini")).Rules;
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(saved[2]->Delete);
    EXPECT_FALSE(saved[2]->Enabled);
    EXPECT_TRUE(saved[0]->Enabled);
}

}  // namespace ui_rules_test
}  // namespace telvo::notifier::ui
