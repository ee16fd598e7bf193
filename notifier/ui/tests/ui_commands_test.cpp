// The main window's mail commands on the lists: "." marks and unmarks for
// deletion, protected mail asks once, a sender rule over several messages,
// hiding viewed mail.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "notifier/settings.h"
#include "notifier/ui/maillist.h"
#include "notifier/ui/previewform.h"
#include "platform/ui/statusbar.h"
#include "platform/launcher.h"
#include "window_fixture.h"

namespace telvo::notifier::ui {
namespace ui_commands_test {

using test::PopWindow;

class Commands : public PopWindow {
protected:
    // Account 1 with messages from the given senders, shown in the lists.
    void Fill(const std::vector<std::string>& senders) {
        PopMainWindow& w = Make();
        auto acc = AddAccount(1);
        int n = 0;
        for (const std::string& sender : senders) {
            auto m = acc->Mail->Add();
            m->MsgNum = ++n;
            m->UID = "uid" + std::to_string(n);
            TMailFields& f = m->EditFields();
            f.From = sender;
            f.Address = sender;
            f.Subject = "Subject " + std::to_string(n);
        }
        w.engine().Options.DeleteNextCheck = true;  // no check runs
        w.Start();
        w.show();
        w.AccountsChanged();
    }
    TMailItemPtr Mail(int n) { return (*window->engine().Accounts.Get(1)->Mail)[size_t(n - 1)]; }
    void Select(std::initializer_list<int> msgNums) {
        MailGrid* g = window->goodGrid;
        g->clearSelection();
        for (int n : msgNums) {
            const int row = window->source->RowOf(1, n);
            const QModelIndex i = g->gridModel()->indexOfSourceRow(row);
            g->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            g->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        }
        window->SetCurrentView(g);
    }
};

TEST_F(Commands, DotTwiceMarksThenUnmarks) {
    Fill({"a@x.example", "b@x.example"});
    Select({2});
    QTest::keyClicks(window->goodGrid, ".");
    EXPECT_TRUE(Mail(2)->ToDelete);
    EXPECT_FALSE(Mail(1)->ToDelete);
    QTest::keyClicks(window->goodGrid, ".");
    EXPECT_FALSE(Mail(2)->ToDelete);
    EXPECT_TRUE(messages.empty());
}

// A deleted message leaves the preview; while it waits for the next check
// marked, the status bar says what the mark means.
TEST_F(Commands, DeleteClearsThePreviewAndExplainsTheMark) {
    Fill({"a@x.example", "b@x.example"});
    for (int n : {1, 2}) {
        TMailFields& f = Mail(n)->EditFields();
        f.Header = "From: " + f.From + "\r\nSubject: " + f.Subject + "\r\n";
        f.Body = "Body of message " + std::to_string(n);
    }
    Select({1});  // a stored body is previewed as the row is focused
    ASSERT_EQ(window->preview->edFrom->text().toStdString(), "a@x.example");
    window->Action("actDelete")->trigger();
    EXPECT_TRUE(Mail(1)->ToDelete);
    EXPECT_TRUE(window->preview->edFrom->text().isEmpty());
    EXPECT_TRUE(window->preview->Text().startsWith("No email text available")) << window->preview->Text().toStdString();
    EXPECT_EQ(window->statusBar->panelText(0).trimmed().toStdString(),
              "Marked for deletion at the next check.");
    EXPECT_TRUE(window->statusBar->textFits(0));
    EXPECT_EQ(window->source->StatusImage(window->source->RowOf(1, 1)), 8);  // the mark stays in the list
    EXPECT_TRUE(messages.empty());
}

TEST_F(Commands, ProtectedMailAsksOnceForTheWholeSelection) {
    Fill({"a@x.example", "b@x.example", "c@x.example"});
    window->engine().Options.DeleteConfirmProtected = true;
    Mail(2)->Protect = true;
    Select({1, 2, 3});
    window->Action("actDelete")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("(1 messages)"), std::string::npos) << messages[0];
    for (int n : {1, 2, 3}) EXPECT_TRUE(Mail(n)->ToDelete) << n;

    // "No" leaves every message as it was
    for (int n : {1, 2, 3}) Mail(n)->ToDelete = false;
    platform::setMessageHook([this](const platform::MessageRequest& r) {
        messages.push_back(r.text);
        return platform::MessageAnswer::No;
    });
    Select({1, 2});
    window->Action("actDelete")->trigger();
    EXPECT_EQ(messages.size(), 2u);
    for (int n : {1, 2, 3}) EXPECT_FALSE(Mail(n)->ToDelete) << n;
}

// Three selected messages from two senders make one rule with a row per
// sender, written to the rules file, and mark the three as spam.
TEST_F(Commands, SenderRuleOverThreeMessagesOfTwoSenders) {
    Fill({"Spammer@x.example", "other@y.example", "spammer@x.example", "keep@z.example"});
    Notifier& e = window->engine();
    const size_t rulesBefore = e.Rules.size();
    Select({1, 2, 3});
    window->Action("actRuleFromSpam")->trigger();
    ASSERT_EQ(messages.size(), 1u);  // asked first
    ASSERT_EQ(e.Rules.size(), rulesBefore + 1);
    const TRuleItem& rule = *e.Rules.back();
    EXPECT_TRUE(rule.Spam);
    EXPECT_FALSE(rule.Delete);
    ASSERT_EQ(rule.Rows.size(), 2u);
    for (const TRuleRow& row : rule.Rows) {
        EXPECT_EQ(row.Area, raFromAddress);
        EXPECT_EQ(row.Compare, rcEquals);
    }
    for (int n : {1, 2, 3}) EXPECT_TRUE(Mail(n)->Spam) << n;
    EXPECT_FALSE(Mail(4)->Spam);
    // the file holds it: read back, the same rows
    const LoadedRules read = LoadRules(e.RuleName, e.IniName);
    ASSERT_EQ(read.Rules.size(), e.Rules.size());
    EXPECT_EQ(read.Rules.back()->Rows.size(), 2u);
}

TEST_F(Commands, HideViewedRebuildsTheList) {
    Fill({"a@x.example", "b@x.example", "c@x.example"});
    Mail(2)->Viewed = true;
    QAction* hide = window->Action("actHideViewed");
    hide->setChecked(true);
    EXPECT_EQ(window->goodGrid->gridModel()->visibleRowCount(), 2);
    EXPECT_EQ(window->source->RowOf(1, 2), -1);
    hide->setChecked(false);
    EXPECT_EQ(window->goodGrid->gridModel()->visibleRowCount(), 3);
}

// F1 opens the help's contents, Shift+F1 the current page's topic, through
// the launcher; without the pages an error box says so.
TEST_F(Commands, HelpKeysOpenTheHelpPages) {
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    Fill({"a@x.example"});
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->SelectPage(PopMainWindow::pgOptions);
    QTest::keyClick(window.get(), Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(messages, std::vector<std::string>{"HTML Help not installed."});
    EXPECT_TRUE(launcher->calls.empty());

    QDir().mkpath(QString::fromStdString(dir.file("htmlhelp/telvopop")));
    dir.write("htmlhelp/telvopop/index.htm", "<html></html>");
    dir.write("htmlhelp/telvopop/options.htm", "<html></html>");
    QTest::keyClick(window.get(), Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F1);
    platform::SetLauncher(nullptr);
    ASSERT_EQ(launcher->calls.size(), 2u);
    EXPECT_EQ(launcher->calls[0].target, dir.file("htmlhelp/telvopop/options.htm"));
    EXPECT_EQ(launcher->calls[1].target, dir.file("htmlhelp/telvopop/index.htm"));
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace ui_commands_test
}  // namespace telvo::notifier::ui
