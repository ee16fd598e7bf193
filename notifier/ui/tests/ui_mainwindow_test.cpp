// TelvoPop's main window offscreen: checks against a scripted POP3 server
// run while the window thread goes on, fill the good and junk lists, the
// tray and a balloon; Escape stops a check; layouts; the password dialog;
// closing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "common/datetime.h"
#include "common/text.h"
#include "common/tests/unreadable_files.h"
#include "notifier/ui/customize.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/maillist.h"
#include "notifier/ui/mainwindow.h"
#include "notifier/ui/screenshots.h"
#include "platform/hooks.h"
#include "platform/ui/onscreen.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/tests/onscreen_check.h"
#include "platform/ui/tests/ui_test_app.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/tray.h"
#include "scripted_server.h"
#include "test_support.h"
#include "window_fixture.h"

namespace telvo::notifier::ui {
namespace ui_mainwindow_test {

using notifier::test::ScriptedServer;
using notifier::test::ServedBox;
using test::Gate;
using test::PopWindow;
using test::RunEventsUntil;

ServedBox Box() {
    ServedBox box;
    box.messages = {notifier::test::MakeMessage("anna@example.org", "Quarterly figures", "m1@t"),
                    notifier::test::MakeMessage("shop@example.org", "Your invoice 42", "m2@t"),
                    notifier::test::MakeMessage("boss@example.org", "Meeting", "m3@t")};
    return box;
}

// A check started from the window runs while the window thread goes on:
// the server holds the check at its listing until the window thread has seen a
// timer fire; then the new mail lands in the lists, the tray and a balloon,
// and a rule moves the matching message to the junk list.
TEST_F(PopWindow, CheckRunsBesideTheWindowAndFillsListsTrayAndBalloon) {
    Gate gate;
    ServedBox box = Box();
    box.answer = [&gate](const std::string& cmd) -> std::string {
        if (cmd == "UIDL") gate.Arrive();
        return {};
    };
    ScriptedServer server([&box](ScriptedServer::Conn& c) { box.Serve(c); });

    PopMainWindow& w = Make();
    Notifier& e = w.engine();
    AddAccount(server.port());
    e.Options.Balloon = true;
    e.Options.AdvInfo = false;  // the summary as a balloon
    e.Options.DefSound = "/sounds/new.wav";
    auto rule = e.AddRule("Invoices");
    rule->Enabled = true;
    rule->Spam = true;
    rule->Rows = {{raSubject, rcContains, "invoice", false}};
    w.Start();
    w.show();

    w.Action("actCheckAll")->trigger();
    // the trigger came back while the server holds the check
    ASSERT_TRUE(RunEventsUntil([&] { return gate.Arrived(); }));
    EXPECT_TRUE(e.FBusy);
    ASSERT_TRUE(RunEventsUntil([&] { return w.Action("actStopChecking")->isEnabled(); }));
    EXPECT_FALSE(gate.Opened());
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    ASSERT_TRUE(RunEventsUntil([&] { return ticked; }));
    gate.Open();

    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    server.Finish();
    EXPECT_EQ(Rows(w.goodGrid), 2);
    EXPECT_EQ(Rows(w.junkGrid), 1);
    const auto* junk = w.source->RowAt(w.junkGrid->gridModel()->sourceRowAt(0));
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->item->Fields().Subject, "Your invoice 42");

    EXPECT_EQ(w.tray->images().size(), 1);
    // the junk message is no new mail
    EXPECT_TRUE(w.tray->toolTip().startsWith("2 messages in Work\r\nChecked: ")) << w.tray->toolTip().toStdString();
    ASSERT_TRUE(w.FInfoForm);  // no tray host: the balloon's box
    EXPECT_EQ(w.FInfoForm->windowTitle(), "TelvoPop - Mail Info");
    EXPECT_TRUE(w.FInfoForm->text().startsWith("Work")) << w.FInfoForm->text().toStdString();
    EXPECT_EQ(player->played, std::vector<std::string>{"/sounds/new.wav"});
    EXPECT_FALSE(w.Action("actStopChecking")->isEnabled());
}

// What the user selected stays selected when a check brings the list anew.
TEST_F(PopWindow, SelectionSurvivesTheNextCheck) {
    ServedBox box = Box();
    ScriptedServer server([&box](ScriptedServer::Conn& c) { box.Serve(c); }, 2);
    PopMainWindow& w = Make();
    Notifier& e = w.engine();
    AddAccount(server.port());
    w.Start();
    w.show();
    w.Action("actCheckAll")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && Rows(w.goodGrid) == 3; }));
    int meeting = -1;
    for (int row = 0; row < int(w.source->Rows().size()); ++row)
        if (w.source->RowAt(row)->item->Fields().Subject == "Meeting") meeting = row;
    ASSERT_GE(meeting, 0);
    w.goodGrid->setFocusedSourceRow(meeting);

    e.RequestCheck(1, false, true);
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning(); }));
    server.Finish();
    const auto refs = w.goodGrid->SelectedRefs();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(e.FindMail(refs[0])->Fields().Subject, "Meeting");
    EXPECT_EQ(e.FindMail(w.goodGrid->FocusedRef())->Fields().Subject, "Meeting");
}

// "Delete" without waiting for the next check deletes on the server at once
// (a check as a job) and the message leaves the list.
TEST_F(PopWindow, DeleteRemovesTheMessageFromTheServerAtOnce) {
    ServedBox box = Box();
    box.uids = {"uid1", "uid2", "uid3"};
    std::vector<std::string> deleted;
    std::vector<size_t> pending;
    box.answer = [&](const std::string& cmd) -> std::string {
        if (!StartsText("DELE ", cmd)) return {};
        deleted.push_back(cmd);
        pending.push_back(size_t(StrToIntDef(cmd.substr(5), 0) - 1));
        return "+OK deleted\r\n";
    };
    int sessions = 0;
    ScriptedServer server([&](ScriptedServer::Conn& c) {
        ++sessions;
        pending.clear();
        box.Serve(c);
        // deletions take effect with the QUIT that ends the session
        if (c.received.empty() || !SameText(c.received.back(), "QUIT")) return;
        std::sort(pending.rbegin(), pending.rend());
        for (size_t k : pending) {
            box.messages.erase(box.messages.begin() + long(k));
            box.uids.erase(box.uids.begin() + long(k));
        }
    }, 3);
    PopMainWindow& w = Make();
    Notifier& e = w.engine();
    AddAccount(server.port());
    e.Options.DeleteNextCheck = false;
    w.Start();
    w.show();
    w.Action("actCheckAll")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && Rows(w.goodGrid) == 3; }));
    const int row = w.source->RowOf(1, 3);
    ASSERT_GE(row, 0);
    w.goodGrid->setFocusedSourceRow(row);
    w.SetCurrentView(w.goodGrid);
    w.Action("actDelete")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    server.Finish();
    EXPECT_EQ(deleted, std::vector<std::string>{"DELE 3"}) << sessions;
    for (const auto& r : w.source->Rows()) EXPECT_NE(r.item->Fields().Subject, "Meeting");
    EXPECT_TRUE(messages.empty());
}

// Escape while a check waits on the server stops it (the server sees the
// connection close) and leaves the window; Escape with nothing running
// sends the window to the tray.
TEST_F(PopWindow, EscapeStopsACheckElseHidesTheWindow) {
    std::atomic<bool> listing{false};
    std::string afterStop;
    ScriptedServer server([&](ScriptedServer::Conn& c) {
        c.Login();
        if (c.ReadLine() != "UIDL") return;
        listing = true;
        afterStop = c.ReadLine();  // nothing comes until the client hangs up
    });
    PopMainWindow& w = Make(true);
    AddAccount(server.port());
    w.Start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Notifier& e = w.engine();

    w.Action("actCheckAll")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return listing.load() && w.panProgress->isVisible(); }));
    QTest::keyClick(&w, Qt::Key_Escape);  // also while the progress panel shows
    EXPECT_TRUE(e.FStop);
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    server.Finish();
    EXPECT_EQ(afterStop, "<closed>");
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(e.FMinimized);

    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(e.FMinimized);
    EXPECT_FALSE(w.isVisible());  // to the tray
}

// A port bound but never listened on: a connection is refused, and no
// one else takes the port while it lives.
class RefusingPort {
public:
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Started, shown, then Escape: without a tray the window waits minimized.
void StartAndEscape(PopMainWindow& w) {
    w.Start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.engine().FMinimized);
    EXPECT_TRUE(w.isMinimized());
}

// Minimized with Escape and brought back by the window manager (its task
// bar, not the tray): a check over a good account and three failing ones
// reports every failure in a box of its own, none lost to a balloon.
TEST_F(PopWindow, EveryAccountsFailureShowsAfterTheWindowManagerBringsTheWindowBack) {
    ServedBox good = Box();
    ScriptedServer goodServer([&good](ScriptedServer::Conn& c) { good.Serve(c); });
    ServedBox refusing = Box();
    refusing.answer = [](const std::string& cmd) -> std::string {
        return StartsText("PASS", cmd) ? "-ERR [AUTH] Authentication failed.\r\n" : "";
    };
    ScriptedServer refusingServer([&refusing](ScriptedServer::Conn& c) { refusing.Serve(c); });
    ServedBox cut = Box();
    ScriptedServer cutServer([&cut](ScriptedServer::Conn& c) {
        c.Send("+OK ready\r\n");
        for (std::string cmd = c.ReadLine(); !cmd.empty() && cmd[0] != '<'; cmd = c.ReadLine()) {
            if (StartsText("TOP", cmd) || StartsText("RETR", cmd)) {
                c.Send("+OK\r\nFrom: anna@example.org\r\nSubject: Quarterly fig");
                return;  // the connection ends mid-message
            }
            c.Send(cut.Own(cmd));
        }
    });

    RefusingPort down;

    PopMainWindow& w = Make();  // no tray: Escape minimizes
    Notifier& e = w.engine();
    const std::pair<const char*, int> accounts[] = {{"Good", goodServer.port()},
                                                    {"Refusing", refusingServer.port()},
                                                    {"Cut", cutServer.port()},
                                                    {"Down", down.port()}};
    for (auto [name, port] : accounts) AddAccount(port)->Name = name;
    StartAndEscape(w);
    w.showNormal();  // what the window manager does
    QApplication::processEvents();
    EXPECT_FALSE(e.FMinimized);

    w.Action("actCheckAll")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    goodServer.Finish();
    refusingServer.Finish();
    cutServer.Finish();
    EXPECT_FALSE(e.Accounts.Get(1)->Error);
    EXPECT_EQ(e.Accounts.Get(1)->Mail->Count(), 3);
    // One box for each failing account, with what its status says.
    EXPECT_EQ(messages.size(), 3u) << JoinStrings(messages, " | ");
    for (int num = 2; num <= 4; ++num) {
        auto acc = e.Accounts.Get(num);
        SCOPED_TRACE(acc->Name);
        EXPECT_TRUE(acc->Error);
        const std::string reason = Trim(acc->Status.substr(0, acc->Status.rfind(e.HintSep)));
        // The box: the heading, an empty line and the message.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
            return StringReplaceAll(m, "\n\n", " ") == reason;
        })) << acc->Status;
    }
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return ContainsText(m, "Authentication failed"); }));
    EXPECT_FALSE(w.FInfoForm) << w.FInfoForm->text().toStdString();  // no balloon's box
}

// Without a tray Escape minimizes the window (it stays on the task bar),
// and while it waits there a check of three failing accounts shows a box
// for each, whose title names the account.
TEST_F(PopWindow, WithoutATrayAMinimizedWindowsErrorsAreBoxesThatNameTheirAccounts) {
    RefusingPort home, work, club;
    std::vector<platform::MessageRequest> boxes;
    platform::setMessageHook([&boxes](const platform::MessageRequest& r) {
        boxes.push_back(r);
        return platform::MessageAnswer::Ok;
    });
    PopMainWindow& w = Make();  // no tray
    Notifier& e = w.engine();
    const std::vector<std::pair<std::string, int>> accounts = {
        {"Home", home.port()}, {"Work", work.port()}, {"Club", club.port()}};
    for (const auto& [name, port] : accounts) AddAccount(port)->Name = name;
    StartAndEscape(w);
    EXPECT_TRUE(w.isVisible());

    w.Action("actCheckAll")->trigger();
    ASSERT_TRUE(RunEventsUntil([&] { return !e.CheckJobRunning() && !e.FBusy; }));
    EXPECT_TRUE(e.FMinimized);
    ASSERT_EQ(boxes.size(), accounts.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
        SCOPED_TRACE(accounts[i].first);
        EXPECT_EQ(boxes[i].kind, platform::MessageKind::Error);
        EXPECT_EQ(boxes[i].caption, "Error - " + accounts[i].first);
        EXPECT_TRUE(StartsText("Connect Error:\n\n", boxes[i].text)) << boxes[i].text;
    }
    EXPECT_FALSE(w.FInfoForm);  // no balloon's box
}

// The window manager bringing the window back asks the password, as the
// tray does.
TEST_F(PopWindow, TheWindowManagerBringingTheWindowBackAsksThePassword) {
    PopMainWindow& w = Make();
    Notifier& e = w.engine();
    e.Options.PasswordProtect = true;
    e.Options.Minimized = true;
    e.Options.Password = "open sesame";
    w.Start();
    ASSERT_TRUE(w.isMinimized());  // no tray: it waits minimized
    for (const char* typed : {"wrong", "open sesame"}) {
        SCOPED_TRACE(typed);
        bool asked = false;
        w.showNormal();  // what the window manager does
        // Runs after the window's own answer to it, inside the dialog.
        QTimer::singleShot(0, &w, [&asked, typed] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfrmPassword*>(top); d && d->isVisible()) {
                    asked = true;
                    d->edPassword->setText(typed);
                    d->accept();
                }
        });
        ASSERT_TRUE(RunEventsUntil([&] { return asked && !w.frmPassword; }));
        const bool right = std::string(typed) == "open sesame";
        EXPECT_EQ(e.FMinimized, !right);
        EXPECT_EQ(w.isMinimized(), !right);
    }
}

// Pipes where the skin strip and the toolbar layout belong: the start goes
// on with the built-in images and bars, and a layout saved over the pipe is
// refused with the reason; the pipes stay.
TEST_F(PopWindow, PipesUnderTheSkinStripAndTheToolbarLayoutHoldNothingUp) {
    const std::string skin = dir.file("TelvoPop.skin"), layout = dir.file("TelvoPop.customize");
    for (const std::string& pipe : {skin, layout}) ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string refused;
    {
        notifier::test::PipeGuard guard({skin, layout});
        PopMainWindow& w = Make();
        w.Start();
        w.show();
        try {
            WriteCustomizeFile(layout, {});
        } catch (const std::exception& e) {
            refused = e.what();
        }
        EXPECT_FALSE(guard.Fired());
    }
    EXPECT_EQ(refused, "Cannot write \"" + layout + "\": it is not a file");
    EXPECT_TRUE(std::filesystem::is_fifo(skin));
    EXPECT_TRUE(std::filesystem::is_fifo(layout));
}

// The window and the tray icon at start, or only the icon when started
// minimized; without a tray to come back from the window waits minimized.
TEST_F(PopWindow, StartShowsTheWindowOrOnlyTheIcon) {
    struct Case {
        bool minimized, tray, visible, iconified;
    };
    for (Case c : {Case{false, true, true, false}, Case{true, true, false, false}, Case{true, false, true, true}}) {
        SCOPED_TRACE(std::to_string(c.minimized) + std::to_string(c.tray));
        PopMainWindow& w = Make(c.tray);
        w.engine().Options.Minimized = c.minimized;
        w.Start();
        QApplication::processEvents();
        EXPECT_TRUE(w.tray->isVisible());
        EXPECT_EQ(w.isVisible(), c.visible);
        EXPECT_EQ(w.isMinimized(), c.iconified);
        EXPECT_EQ(w.engine().FMinimized, c.minimized);
        window.reset();
    }
}

// The page commands follow the pages: an account to delete or test, a
// rule selected to delete.
TEST_F(PopWindow, PageCommandsFollowThePages) {
    PopMainWindow& w = Make();
    w.Start();
    w.show();
    w.SelectPage(PopMainWindow::pgAccounts);
    EXPECT_FALSE(w.Action("actDeleteAccount")->isEnabled());
    EXPECT_FALSE(w.Action("actTestAccount")->isEnabled());
    AddAccount(110);
    w.AccountsChanged();
    w.accountsPage->Activated();
    ASSERT_TRUE(RunEventsUntil([&] { return w.Action("actDeleteAccount")->isEnabled(); }));
    EXPECT_TRUE(w.Action("actTestAccount")->isEnabled());
}

// A language reaches what the window fills itself: the lists' captions,
// the layout names (the layout chosen stays the one applied), the size unit.
TEST_F(PopWindow, LanguageReachesTheWindowsOwnLists) {
    PopMainWindow& w = Make();
    w.Start();
    w.show();
    const TrFn pseudo = [](const std::string& s) { return "~" + s; };
    TranslateTree(&w, pseudo);
    EXPECT_EQ(w.goodGrid->gridModel()->columns()[4].caption, "~From");
    EXPECT_EQ(w.junkGrid->gridModel()->columns()[5].caption, "~Subject");
    EXPECT_EQ(w.barLayout->itemText(0), "~Horizontal");
    EXPECT_EQ(w.FKB, "~KB");
    w.barLayout->setCurrentIndex(1);
    emit w.barLayout->activated(1);
    EXPECT_EQ(w.engine().Options.Layout, "Vertical");
    EXPECT_EQ(w.CurrentLayout().name, "Vertical");

    TranslateTree(&w, nullptr);  // English again
    EXPECT_EQ(w.goodGrid->gridModel()->columns()[4].caption, "From");
    EXPECT_EQ(w.barLayout->itemText(0), "Horizontal");
    EXPECT_EQ(w.barLayout->currentIndex(), 1);
}

TEST_F(PopWindow, LayoutsPlaceListsAndPreview) {
    PopMainWindow& w = Make();
    w.Start();
    w.resize(1000, 700);
    w.show();
    struct Case {
        const char* name;
        bool preview, junk;
        Qt::Orientation mail, lists;
    };
    const Case cases[] = {
        {"Horizontal", true, true, Qt::Horizontal, Qt::Horizontal},
        {"Vertical", true, true, Qt::Vertical, Qt::Horizontal},
        {"Left", true, true, Qt::Horizontal, Qt::Vertical},
        {"No Preview", false, true, Qt::Horizontal, Qt::Horizontal},
        {"EMail Window Only", false, false, Qt::Horizontal, Qt::Horizontal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.ApplyLayout(c.name);
        QApplication::processEvents();
        EXPECT_EQ(w.panelPreview->isVisible(), c.preview);
        EXPECT_EQ(w.panelMailRight->isVisible(), c.junk);
        EXPECT_TRUE(w.panelMailLeft->isVisible());
        EXPECT_EQ(w.splitter3->orientation(), c.mail);
        EXPECT_EQ(w.splitter4->orientation(), c.lists);
        EXPECT_EQ(w.engine().Options.Layout, c.name);
        EXPECT_EQ(w.barLayout->currentText(), c.name);
        if (c.preview) {
            const QList<int> sizes = w.splitter3->sizes();
            EXPECT_GT(sizes[0], 0);
            EXPECT_GT(sizes[1], 0);
        }
    }
}

// The size sum and the counts show whole, however long the number or its
// translation; a short text keeps the panel at its width.
TEST_F(PopWindow, StatusBarCountsShowWhole) {
    PopMainWindow& w = Make();
    auto acc = AddAccount(1);
    w.Start();
    w.show();
    const int width = w.statusBar->panelLabel(4)->width();
    struct Case {
        int32_t size;
        std::string unit;
    };
    for (const Case& c : {Case{1, "KB"}, Case{104, "KB"}, Case{987654321, "KB"}, Case{104, "Kilobytes"}}) {
        acc->Size = c.size;
        w.FKB = c.unit;
        w.ShowStatusBar(1);
        QApplication::processEvents();
        EXPECT_TRUE(w.statusBar->textFits(4)) << w.statusBar->panelText(4).toStdString();
        EXPECT_EQ(w.statusBar->panelLabel(4)->text(), w.statusBar->panelText(4));  // not cut short
        EXPECT_GE(w.statusBar->panelLabel(4)->width(), width);
        for (int i = 1; i < 4; ++i) EXPECT_TRUE(w.statusBar->textFits(i)) << i;
    }
}

// Whether a column's caption shows whole: the header cuts it to the
// section less its margins and, in the sorted section, less the arrow
// where the style puts the arrow beside the caption.
bool CaptionWhole(const MailGrid& grid, int c) {
    const QHeaderView* h = grid.header();
    const QStyle* style = h->style();
    int room = h->sectionSize(c) - 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    if (h->isSortIndicatorShown() && h->sortIndicatorSection() == c &&
        (style->styleHint(QStyle::SH_Header_ArrowAlignment, nullptr, h) & Qt::AlignVCenter))
        room -= style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
    const QString caption = grid.gridModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return h->fontMetrics().elidedText(caption, Qt::ElideRight, room) == caption;
}

// Whether every text of a column shows whole, new messages in bold.
bool TextsWhole(const MailGrid& grid, int c) {
    const int margins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
    for (int row = 0; row < grid.gridModel()->rowCount(); ++row) {
        QFont font = grid.font();
        font.setBold(grid.gridModel()->index(row, MailListSource::fNew).data(Qt::CheckStateRole) == Qt::Checked);
        const QString text = grid.gridModel()->index(row, c).data().toString();
        if (grid.header()->sectionSize(c) < QFontMetrics(font).horizontalAdvance(text) + margins) return false;
    }
    return true;
}

std::vector<int> ShownColumns(const MailGrid& grid) {
    std::vector<int> shown;
    for (int c = 0; c < grid.gridModel()->columnCount(); ++c)
        if (!grid.isColumnHidden(c)) shown.push_back(c);
    return shown;
}

int ShownWidth(const MailGrid& grid) {
    int width = 0;
    for (int c : ShownColumns(grid)) width += grid.header()->sectionSize(c);
    return width;
}

constexpr int kShortColumns[] = {MailListSource::fStatus, MailListSource::fAccount, MailListSource::fDate,
                                 MailListSource::fSize};

// What the short columns and the action images leave of the list's width.
int LongRoom(const MailGrid& grid) {
    int room = grid.viewport()->width() - grid.header()->sectionSize(MailListSource::fImage);
    for (int c : kShortColumns) room -= grid.header()->sectionSize(c);
    return room;
}

// The widest a column's caption or texts need, new messages in bold.
int NeededWidth(const MailGrid& grid, int c) {
    const int margins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
    int need = grid.CaptionWidth(c);
    for (int row = 0; row < grid.gridModel()->rowCount(); ++row) {
        QFont font = grid.font();
        font.setBold(grid.gridModel()->index(row, MailListSource::fNew).data(Qt::CheckStateRole) == Qt::Checked);
        const QString text = grid.gridModel()->index(row, c).data().toString();
        need = std::max(need, QFontMetrics(font).horizontalAdvance(text) + margins);
    }
    return need;
}

// Whether a subject shows at least twelve of its characters (all of a
// shorter one) in room pixels of its row's font.
bool ShowsTwelve(const QFontMetrics& metrics, const QString& text, int room) {
    const QString seen = metrics.elidedText(text, Qt::ElideRight, room);
    const int cut = seen.indexOf(QChar(0x2026));
    return (cut < 0 ? seen.size() : cut) >= std::min<qsizetype>(12, text.size());
}

QFont RowFont(const MailGrid& grid, int row) {
    QFont font = grid.font();
    font.setBold(grid.gridModel()->index(row, MailListSource::fNew).data(Qt::CheckStateRole) == Qt::Checked);
    return font;
}

int CellMargins(const MailGrid& grid) {
    return 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
}

// The narrowest subject column in which every subject shows twelve of its
// characters.
int TwelveCharacters(const MailGrid& grid) {
    int need = 0;
    for (int row = 0; row < grid.gridModel()->rowCount(); ++row) {
        const QFontMetrics metrics(RowFont(grid, row));
        const QString text = grid.gridModel()->index(row, MailListSource::fSubject).data().toString();
        int room = metrics.horizontalAdvance(text.left(12));
        while (!ShowsTwelve(metrics, text, room)) ++room;
        need = std::max(need, room + CellMargins(grid));
    }
    return need;
}

// Every subject shows at least twelve of its characters (all of a shorter one).
bool SubjectsShowTwelve(const MailGrid& grid) {
    const int room = grid.header()->sectionSize(MailListSource::fSubject) - CellMargins(grid);
    for (int row = 0; row < grid.gridModel()->rowCount(); ++row)
        if (!ShowsTwelve(QFontMetrics(RowFont(grid, row)),
                         grid.gridModel()->index(row, MailListSource::fSubject).data().toString(), room))
            return false;
    return true;
}

// The first start on a 1600x1000 screen: the window lies whole on the
// screen and every label of the ribbon shows whole. In both mail lists no
// caption is cut; in the good list the short columns show their texts
// whole and no wider, sender and recipient show theirs whole, and the
// subject keeps a few words and the rest of the width.
TEST_F(PopWindow, AtTheFirstStartTheRibbonAndTheListsColumnsShowWhole) {
    telvo::ui::keepWindowsOnScreen();  // as the program does
    PopMainWindow& w = Make();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.width() < 1280) GTEST_SKIP() << "a screen narrower than the suite's windows are tried on";
    w.Start();
    FillSampleData(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(RunEventsUntil([&] { return w.goodGrid->gridModel()->visibleRowCount() > 0; }));
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(w.frameGeometry()));
    for (QToolButton* b : w.ribbon->findChildren<QToolButton*>()) {
        if (!b->isVisible() || b->text().isEmpty()) continue;
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    }
    for (MailGrid* grid : {w.goodGrid, w.junkGrid})
        for (int c : ShownColumns(*grid))
            EXPECT_TRUE(CaptionWhole(*grid, c)) << (grid == w.junkGrid ? "junk " : "good ") << c;
    // Dates as the users who found the cut columns read them.
    for (const char* name : {"en_US", "en_GB"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(name));
        w.ShowMailAccount(0, true);
        QApplication::processEvents();
        MailGrid* grid = w.goodGrid;
        for (int c : kShortColumns) EXPECT_TRUE(TextsWhole(*grid, c)) << c;
        for (int c : {MailListSource::fStatus, MailListSource::fDate})
            EXPECT_LE(grid->header()->sectionSize(c), NeededWidth(*grid, c)) << c;
        // Twelve characters of each subject come first: sender and recipient
        // show theirs whole where the list has room for them beside those,
        // else they have all the rest.
        EXPECT_TRUE(SubjectsShowTwelve(*grid));
        EXPECT_GE(grid->header()->sectionSize(MailListSource::fSubject), grid->fontMetrics().averageCharWidth() * 12);
        if (!TextsWhole(*grid, MailListSource::fFrom) || !TextsWhole(*grid, MailListSource::fTo)) {
            EXPECT_LE(grid->header()->sectionSize(MailListSource::fSubject), TwelveCharacters(*grid));
        }
        EXPECT_EQ(ShownWidth(*grid), grid->viewport()->width());  // the columns fill the list's width, no more
    }
    QLocale::setDefault(QLocale::system());
    telvo::ui::keepWindowsOnScreen(false);
}

// The first size on work areas of 1600x1000 and 1366x768 with senders of
// 13 to 22 characters, in the languages the cut subject was found in: the
// subject keeps room for twelve characters of text besides its margins and
// the mark of the cut, the short columns show their texts whole, no caption
// is cut and the columns fill the list.
TEST_F(PopWindow, AtTheFirstSizeTheSubjectKeepsAFewWordsBesideLongSenders) {
    PopMainWindow& w = Make();
    w.Start();
    auto acc = AddAccount(110);
    const char* const senders[] = {"Anna Berg-Larsen", "Build server CI", "Margaret Thompson",
                                   "Newsletter Team 2026", "Christopher Johnson-Lee"};
    const char* const subjects[] = {"Lunch on Friday at noon?", "Nightly build passed", "Re: the contract draft",
                                    "Your March newsletter", "Tea at four"};
    for (int i = 0; i < 5; ++i) {
        auto m = std::make_shared<TMailItem>();
        m->MsgNum = i + 1;
        m->UID = "uid" + std::to_string(i);
        TMailFields& f = m->EditFields();
        f.From = senders[i];
        f.Subject = subjects[i];
        f.MailTo = "me@example.org";
        f.Status = "Unknown";
        f.Date = EncodeDateTime(2026, 3, 2 + i, 11, 10, 0);
        m->Size = 14;
        m->New = i % 2 == 0;
        acc->Mail->Add(m);
    }
    w.AccountsChanged();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    MailGrid* grid = w.goodGrid;
    const int ch = grid->fontMetrics().averageCharWidth();
    const int room = grid->fontMetrics().horizontalAdvance(QChar(0x2026)) +
                     2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    for (QSize work : {QSize(1600, 1000), QSize(1366, 768)}) {
        // as the window sizes itself at its first start
        QSize first = QSize(1440, 900).boundedTo(work * 9 / 10);
        first.setWidth(std::max(first.width(), std::min(w.ribbon->sizeHint().width(), work.width())));
        w.resize(first);
        QApplication::processEvents();
        w.ApplyLayout("Horizontal");
        for (const char* name : {"en_US", "en_GB", "de_DE"}) {
            SCOPED_TRACE(std::to_string(work.width()) + "x" + std::to_string(work.height()) + " " + name);
            QLocale::setDefault(QLocale(name));
            w.ShowMailAccount(0, true);
            ASSERT_TRUE(RunEventsUntil([&] { return grid->gridModel()->visibleRowCount() == 5; }));
            QApplication::processEvents();
            EXPECT_GE(grid->header()->sectionSize(MailListSource::fSubject), 12 * ch + room);
            for (int c : ShownColumns(*grid)) EXPECT_TRUE(CaptionWhole(*grid, c)) << c;
            for (int c : kShortColumns) EXPECT_TRUE(TextsWhole(*grid, c)) << c;
            EXPECT_EQ(ShownWidth(*grid), grid->viewport()->width());
        }
    }
    QLocale::setDefault(QLocale::system());
}

// Rows of the account "Work" in a good list of their own, shown 600 wide.
struct ShownList {
    explicit ShownList(std::vector<MailListSource::Row> rows) {
        accounts.Items.push_back(std::make_shared<TAccountItem>());
        accounts.Items[0]->Name = "Work";
        source.SetRows(std::move(rows));
        grid.resize(600, 300);
        grid.show();
    }
    TAccountList accounts;
    MailListSource source{accounts};
    MailGrid grid{source, accounts, false, std::vector<QIcon>(16)};
};

// A message of account 1 as the lists show it.
MailListSource::Row ListRow(const char* from, const char* subject, const char* to, bool fresh) {
    auto m = std::make_shared<TMailItem>();
    TMailFields& f = m->EditFields();
    f.From = from;
    f.Subject = subject;
    f.MailTo = to;
    f.Status = "Unknown";
    f.Date = EncodeDateTime(2026, 3, 2, 11, 10, 0);
    m->Size = 14;
    m->New = fresh;
    return {1, m};
}

// One list at several widths: the captions always whole, a list too
// narrow for them scrolling sideways; the short texts, sender and
// recipient whole before the subject grows past a few words; a wide list
// shows every text whole and gives the subject what the others leave.
// Sorting by a column keeps its caption whole beside the arrow.
// The Date column shows the day and time a message's date names, before
// 1899-12-30 too, whatever the zone's offset then and now.
TEST(MailList, TheDateColumnShowsTheDateAsStored) {
    TAccountList accounts;
    MailListSource source(accounts);
    const struct {
        QDate day;
        QTime time;
    } dates[] = {{QDate(2026, 7, 1), QTime(10, 0)},
                 {QDate(1899, 12, 29), QTime(6, 0)},
                 {QDate(1879, 3, 14), QTime(10, 30)},
                 {QDate(1, 1, 1), QTime(9, 15)}};
    std::vector<MailListSource::Row> rows;
    for (const auto& d : dates) {
        auto m = std::make_shared<TMailItem>();
        m->EditFields().Date =
            EncodeDateTime(d.day.year(), d.day.month(), d.day.day(), d.time.hour(), d.time.minute(), 0);
        rows.push_back({1, m});
    }
    source.SetRows(std::move(rows));
    for (int i = 0; i < static_cast<int>(std::size(dates)); ++i) {
        const QDateTime shown = source.valueAt(i, MailListSource::fDate).toDateTime();
        const QString format = "yyyy-MM-dd HH:mm";
        EXPECT_EQ(shown.toString(format).toStdString(),
                  QDateTime(dates[i].day, dates[i].time).toString(format).toStdString());
    }
}

TEST_F(PopWindow, TheMailListsColumnsAtEachWidth) {
    std::vector<MailListSource::Row> rows;
    for (auto [from, subject, fresh] : {std::tuple{"Anna Berg", "Quarterly figures for the board meeting", true},
                                        std::tuple{"Build server", "Nightly build passed", false},
                                        std::tuple{"Boss", "Urgent: meeting moved to 3 pm", true}})
        rows.push_back(ListRow(from, subject, "me@example.org", fresh));
    ShownList list(std::move(rows));
    MailGrid& grid = list.grid;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    // Widths in the font's characters: whatever font the machine has.
    const int ch = grid.fontMetrics().averageCharWidth();
    int captions = 0;
    for (int col : ShownColumns(grid))
        captions += grid.header()->fontMetrics().horizontalAdvance(
            grid.gridModel()->headerData(col, Qt::Horizontal).toString());
    struct Case {
        const char* what;
        int width;
        int sortedBy;  // -1: unsorted
        bool scrolls, wide;
    };
    for (const Case& c : {Case{"too narrow for the captions", captions / 2, -1, true, false},
                          Case{"narrow", 90 * ch, -1, false, false},
                          Case{"narrow, sorted by account", 90 * ch, MailListSource::fAccount, false, false},
                          Case{"room for the names", 120 * ch, -1, false, false},
                          Case{"wide", 200 * ch, -1, false, true}}) {
        SCOPED_TRACE(c.what);
        grid.header()->setSortIndicator(c.sortedBy, Qt::AscendingOrder);
        grid.resize(c.width, 300);
        QApplication::processEvents();
        for (int col : ShownColumns(grid)) EXPECT_TRUE(CaptionWhole(grid, col)) << col;
        EXPECT_EQ(ShownWidth(grid) > grid.viewport()->width(), c.scrolls);
        EXPECT_EQ(grid.horizontalScrollBar()->isVisible(), c.scrolls);
        if (c.scrolls) continue;
        EXPECT_EQ(ShownWidth(grid), grid.viewport()->width());
        for (int col : kShortColumns) EXPECT_TRUE(TextsWhole(grid, col)) << col;
        EXPECT_GE(grid.header()->sectionSize(MailListSource::fSubject), 12 * ch);
        if (c.width < 120 * ch) continue;
        // sender and recipient, a name and an address, whole before the subject grows
        for (int col : {MailListSource::fFrom, MailListSource::fTo}) EXPECT_TRUE(TextsWhole(grid, col)) << col;
        if (!c.wide) continue;
        EXPECT_GE(grid.header()->sectionSize(MailListSource::fSubject), LongRoom(grid) / 2);
        for (int col : {MailListSource::fFrom, MailListSource::fSubject, MailListSource::fTo})
            EXPECT_TRUE(TextsWhole(grid, col)) << col;
        // the subject takes the room the others leave
        const int subject = grid.header()->sectionSize(MailListSource::fSubject);
        const int text = QFontMetrics(grid.font()).horizontalAdvance("Quarterly figures for the board meeting");
        EXPECT_GT(subject, text + 40 * ch);
    }
}

// The subject shows twelve characters of each message on screen, in the
// font of its row: new messages are bold, and subjects in capitals are
// wide. Tried at every width that leaves the subject that much room beside
// the captions.
TEST_F(PopWindow, TheSubjectShowsTwelveCharactersOfEachNewMessage) {
    std::vector<MailListSource::Row> rows;
    for (const char* subject : {"WEEKLY NEWS: MARKETS MOVE", "MEMO: WORKSHOP ON MONDAY", "Lunch on Friday at noon?"})
        rows.push_back(ListRow("Newsletter Team", subject, "me@example.org", true));
    ShownList list(std::move(rows));
    MailGrid& grid = list.grid;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    const int few = TwelveCharacters(grid);
    int captions = 0;
    for (int col : ShownColumns(grid)) captions += grid.CaptionWidth(col);
    const int ch = grid.fontMetrics().averageCharWidth();
    int tried = 0;
    for (int width = captions; width < captions + 60 * ch; width += ch) {
        grid.resize(width + 2 * grid.frameWidth(), 300);
        QApplication::processEvents();
        const int room = grid.viewport()->width() - captions + grid.CaptionWidth(MailListSource::fSubject);
        if (room < few) continue;
        SCOPED_TRACE(width);
        ++tried;
        EXPECT_TRUE(SubjectsShowTwelve(grid));
    }
    EXPECT_GT(tried, 0);
}

// Two show requests while the password is asked open one dialog; a wrong
// password leaves the window hidden, the right one shows it.
TEST_F(PopWindow, OnePasswordDialogForTwoShowRequests) {
    PopMainWindow& w = Make(true);
    Notifier& e = w.engine();
    e.Options.PasswordProtect = true;
    e.Options.Minimized = true;
    e.Options.Password = "open sesame";
    w.Start();
    EXPECT_FALSE(w.isVisible());

    auto answer = [&](const QString& text, int* dialogs) {
        QTimer::singleShot(0, &w, [&w, text, dialogs] {
            w.ShowForm(true);  // the second request
            int n = 0;
            TfrmPassword* dialog = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfrmPassword*>(top); d && d->isVisible()) {
                    ++n;
                    dialog = d;
                }
            *dialogs = n;
            if (!dialog) return;
            dialog->edPassword->setText(text);
            dialog->accept();
        });
    };
    int dialogs = 0;
    answer("wrong", &dialogs);
    w.ShowForm(true);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(e.FMinimized);
    EXPECT_TRUE(messages.empty());  // no message for a wrong password

    answer("open sesame", &dialogs);
    w.ShowForm(true);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(e.FMinimized);
}

// Closing with "X Button Minimizes" hides the window to the tray; the end
// of the session closes it. On a desktop without a notification area the
// hidden window could not be reached again, nor the program ended, so
// closing ends it.
TEST_F(PopWindow, CloseMinimizesToTheTrayUnlessTheSessionEndsOrThereIsNoTray) {
    struct Case {
        const char* what;
        bool tray, closeMinimize, shutDown, closes;
    };
    for (const Case& c : {Case{"to the tray", true, true, false, false},
                          Case{"the session ends", true, true, true, true},
                          Case{"no notification area", false, true, false, true},
                          Case{"the X button closes", true, false, false, true}}) {
        SCOPED_TRACE(c.what);
        PopMainWindow& w = Make(c.tray);
        Notifier& e = w.engine();
        e.Options.CloseMinimize = c.closeMinimize;
        w.Start();
        w.show();
        e.FShutDown = c.shutDown;
        EXPECT_EQ(w.close(), c.closes);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(e.FMinimized, !c.closes);
        if (!c.closes) {
            w.ShowForm(true);  // the tray's way back
            EXPECT_TRUE(w.isVisible());
        }
        window.reset();
    }
}

// The way out (the quit command, then the window's close) saves the
// window's place, the viewed identifiers and the options. When the folder
// can no longer be written, what failed is said in one box, each file
// once; at the end of the session no box waits for an answer. A folder the
// start already said it cannot write is not said again.
TEST_F(PopWindow, SavesOfTheEndThatFailAreSaidOnce) {
    const telvo::test::WithoutReadingAnyFile modes;
    if (!modes.Skipped().empty()) GTEST_SKIP() << modes.Skipped();
    struct Case {
        const char* what;
        bool sessionEnds, saidAtStart;
        size_t boxes;
    };
    for (const Case& c : {Case{"quit", false, false, 1}, Case{"the session ends", true, false, 0},
                          Case{"said at start", false, true, 0}}) {
        SCOPED_TRACE(c.what);
        if (c.saidAtStart) ::chmod(dir.path().c_str(), 0500);
        PopMainWindow& w = Make();
        Notifier& e = w.engine();
        e.Options.RememberViewed = true;
        AddAccount(1)->ViewedMsgIDs = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"1.5<a@x>"});
        w.Start();
        w.show();
        ::chmod(dir.path().c_str(), 0500);
        messages.clear();
        e.FShutDown = c.sessionEnds;
        e.Quit();
        window.reset();
        ::chmod(dir.path().c_str(), 0700);
        ASSERT_EQ(messages.size(), c.boxes);
        if (c.boxes == 1) {
            for (const char* name : {"TelvoPop.ini", "Account_1.ids"}) {
                const std::string line = "Cannot write \"" + dir.file(name) + "\": " + std::strerror(EACCES);
                const size_t at = messages[0].find(line);
                EXPECT_NE(at, std::string::npos) << name << ": " << messages[0];
                EXPECT_EQ(messages[0].find(line, at + 1), std::string::npos) << name << " twice: " << messages[0];
            }
        }
        std::filesystem::remove(dir.file("TelvoPop.ini"));
    }
}

// The main window and the dialogs at their first show, on a large and a
// small screen: whole on the work area with room for the window manager's
// frame, and wide enough for their titles.
TEST_F(PopWindow, EveryWindowShowsWholeAndWideEnoughForItsTitle) {
    PopMainWindow& w = Make();
    w.Start();
    const std::vector<telvo::ui::test::WindowCase> cases = {
        {"password", [&] { return new TfrmPassword(w.font().family(), &w); }},
        {"no accounts", [&] { return new TfrmNoAccounts(w.ssCol(), &w); }},
        {"legend", [&] { return new TfrmLegend(std::vector<QIcon>(16), w.font().family(), &w); }},
    };
    telvo::ui::test::ExpectWholeAtFirstShow(cases);
}

}  // namespace ui_mainwindow_test
}  // namespace telvo::notifier::ui
