// The account editor: adding and discarding, protocols without a server,
// the port's range, sounds, the no-accounts sheet, and "Test Account"
// against a scripted POP3 server and the test protocol plug-in, on a copy
// that leaves the live account alone.

#include "common/inifile.h"
#include "notifier/settings.h"
#include "notifier/tests/scripted_server.h"
#include "notifier/ui/accountspage.h"
#include "notifier/ui/pagesshared.h"
#include "opts_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <future>
#include <filesystem>
#include <gtest/gtest.h>

namespace telvo::notifier::ui {
namespace opts_accounts_test {

using platform::MessageAnswer;
using platform::MessageKind;
using test::FakeServices;
using test::TempDir;

// Connects to the scripted server whatever host and port the account names.
int DialLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    // -1 on a refused connect, which GetWelcomeMessage treats as no connection.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Each test gets fresh user and program folders and a FakeServices that loads the engine from
// them. It also gets a ScriptedMessages whose answers the tests set beforehand and whose shown
// list and Texts() they check afterwards.
class AccountsPageTest : public ::testing::Test {
protected:
    TempDir user, program;
    FakeServices services;
    test::ScriptedMessages messages;
    // Shared with the page. Tests read plugins.ProtocolJobs from it and set fillRuleAccounts on
    // it.
    std::shared_ptr<PagesShared> shared = std::make_shared<PagesShared>();
    // Made by Start, so each test calls Start before it touches page.
    std::unique_ptr<AccountsPageWidget> page;

    // Accounts in the settings file, and the test protocol plug-in when asked.
    void Start(const std::vector<std::string>& names, bool protocolPlugin = false) {
        // Each name becomes section AccountN, numbered from 1. Every section uses server
        // pop.old.example, port 110, login eve and no password, so tests can check that these
        // stored values outlive a test run.
        TMemIniFile ini(user.file("TelvoPop.ini"));
        ini.WriteInteger("Options", "NumAccounts", int(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string s = "Account" + std::to_string(i + 1);
            ini.WriteString(s, "Name", names[i]);
            ini.WriteString(s, "Server", "pop.old.example");
            ini.WriteInteger(s, "Port", 110);
            ini.WriteString(s, "Login", "eve");
            ini.WriteString(s, "Color", "clBlue");
        }
        // The plug-in is copied into the program folder's plugins directory and registered as
        // entry 1. The tests then expect the protocols TESTPROT (port 4110) and NOPORT next to
        // POP3.
        if (protocolPlugin) {
            std::filesystem::create_directories(program.file("plugins"));
            std::filesystem::copy_file(test::TestPluginFolder() + "telvopop_test_protocol.so",
                                       program.file("plugins/telvopop_test_protocol.so"));
            ini.WriteInteger("Plug-ins", "Count", 1);
            ini.WriteString("Plug-ins", "PluginName1", "Test protocol");
            ini.WriteString("Plug-ins", "PluginDLLName1", "telvopop_test_protocol.so");
            ini.WriteInteger("Plug-ins", "PluginType1", 1);
            ini.WriteBool("Plug-ins", "PluginEnabled1", true);
        }
        // Written before Load so that the engine reads these accounts.
        ini.UpdateFile();
        services.Load(user.path(), program.path());
        // Built after loading so the page shows the loaded accounts.
        page = std::make_unique<AccountsPageWidget>(services, shared, services.Window());
        page->resize(600, 420);
    }
    Notifier& Engine() { return services.engine; }
    template <class T> T* Find(const char* name) {
        // EXPECT_NE records a failure without stopping, so a missing widget still comes back as
        // null.
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTabBar* Tabs() { return Find<QTabBar>("tabAccounts"); }
    void ChooseProtocol(const QString& name) {
        auto* combo = Find<QComboBox>("cmbProtocol");
        const int i = combo->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        combo->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted here to run the page's protocol handling.
        emit combo->activated(i);
    }
    // Runs "Test Account" and waits for its report or error.
    // start false: one already started.
    void RunTest(bool start = true) {
        // With start false, a test that has already finished needs no waiting.
        bool done = !start && !page->TestRunning();
        // Connected before TestAccount so that a test ending at once, such as one refused as busy,
        // still sets done.
        auto c =
            QObject::connect(page.get(), &AccountsPageWidget::testFinished, [&] { done = true; });
        if (start)
            page->TestAccount();
        // Returns once the test has finished or a report window is up. If the window came first,
        // its text and caption are taken, and the window is closed before testFinished is awaited.
        ASSERT_TRUE(test::WaitFor([&] { return done || page->ReportWindow(); }));
        if (!done && page->ReportWindow()) {
            // The expected reports use \n where RunTestAccount builds \r\n, because the text is
            // read back from the text box with \n line ends.
            report = page->ReportWindow()
                         ->findChild<QPlainTextEdit*>("memText")
                         ->toPlainText()
                         .toStdString();
            reportCaption = page->ReportWindow()->windowTitle().toStdString();
            page->ReportWindow()->close();
            ASSERT_TRUE(test::WaitFor([&] { return done; }));
        }
        // The lambda captures the local done, so it must not fire after RunTest returns.
        QObject::disconnect(c);
    }
    // Set only when a report window appeared. A test that reuses the fixture clears report itself.
    std::string report, reportCaption;
};

TEST_F(AccountsPageTest, AddingThenChoosingAnotherTabWithNoDropsTheNewAccount) {
    Start({"Home", "Work"});
    // Adds account 3 as a new, unsaved account named NoName with the defaults. Leaving its tab
    // then asks whether to save it.
    page->AddAccount();
    EXPECT_EQ(Engine().NumAccounts(), 3);
    EXPECT_TRUE(Engine().FNewAccount);
    EXPECT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->tabText(2), "NoName");
    EXPECT_EQ(Find<QLineEdit>("edName")->text(), "NoName");
    EXPECT_EQ(Find<QLineEdit>("edPort")->text(), "110");
    EXPECT_EQ(Find<QLineEdit>("edAccountProgram")->text(), "[Use Default Program]");
    EXPECT_TRUE(Find<QCheckBox>("chkAccEnabled")->isChecked());
    EXPECT_TRUE(Find<QPushButton>("btnSaveAccount")->isEnabled());
    EXPECT_EQ(services.mailIndexCleared, 1);

    // Answers are queued before the action that asks the question.
    messages.answers = {MessageAnswer::No};
    Tabs()->setCurrentIndex(0);
    EXPECT_EQ(messages.Texts(), "Account Info changed.\r\nDo you want to save it?");
    EXPECT_TRUE(messages.shown.at(0).withCancel);
    EXPECT_EQ(Engine().NumAccounts(), 2);
    EXPECT_FALSE(Engine().FNewAccount);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Find<QLineEdit>("edName")->text(), "Home");

    // Cancel keeps the tab and the edits.
    Find<QLineEdit>("edLogin")->setText("adam");
    // Cancel refuses the tab change, so tab 0 stays current and the typed login is kept.
    messages.answers = {MessageAnswer::Cancel};
    Tabs()->setCurrentIndex(1);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>("edLogin")->text(), "adam");
}

TEST_F(AccountsPageTest, AProtocolWithoutServerEmptiesServerAndPort) {
    // Choosing a protocol only changes the page. SaveAccount is what moves the live account to the
    // plug-in's object.
    Start({"Home"}, true);
    ASSERT_GE(Engine().Protocols.size(), 3u); // POP3, TESTPROT:4110, NOPORT
    ChooseProtocol("NOPORT");
    EXPECT_TRUE(Find<QLineEdit>("edServer")->text().isEmpty());
    EXPECT_FALSE(Find<QLineEdit>("edServer")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>("edPort")->isEnabled());
    // Unsaved: the live account keeps its protocol object.
    EXPECT_EQ(Engine().Accounts.Get(1)->Prot, Engine().BuiltInPOP3());
    ChooseProtocol("POP3");
    EXPECT_TRUE(Find<QLineEdit>("edServer")->isEnabled());
    // Each protocol brings its own default port: 110 for POP3, 4110 for TESTPROT.
    EXPECT_EQ(Find<QLineEdit>("edPort")->text(), "110");
    ChooseProtocol("TESTPROT");
    EXPECT_EQ(Find<QLineEdit>("edPort")->text(), "4110");
    ChooseProtocol("NOPORT");
    ASSERT_TRUE(page->SaveAccount());
    // A protocol without a server is stored with port -1.
    EXPECT_EQ(Engine().Accounts.Get(1)->Port, -1);
    EXPECT_NE(Engine().Accounts.Get(1)->Prot, Engine().BuiltInPOP3());
}

TEST_F(AccountsPageTest, PortsOutsideTheRangeAreRefused) {
    Start({"Home"});
    for (const char* bad : {"0", "65536", "", "-5"}) {
        // shown is cleared for each case, so Texts() holds only that case's message. The stored
        // port stays 110 throughout.
        SCOPED_TRACE(bad);
        messages.shown.clear();
        Find<QLineEdit>("edPort")->setText(bad);
        EXPECT_FALSE(page->SaveAccount());
        EXPECT_EQ(messages.Texts(), "The port must be a number from 1 to 65535.");
        EXPECT_EQ(Engine().Accounts.Get(1)->Port, 110);
    }
    // A valid port reaches the engine, the settings file and the tab caption, and leaves Save
    // disabled because nothing is unsaved.
    Find<QLineEdit>("edPort")->setText("995");
    Find<QLineEdit>("edName")->setText("Home mail");
    EXPECT_TRUE(page->SaveAccount());
    EXPECT_EQ(Engine().Accounts.Get(1)->Port, 995);
    TMemIniFile ini(Engine().IniName);
    EXPECT_EQ(ini.ReadInteger("Account1", "Port", 0), 995);
    EXPECT_EQ(ini.ReadString("Account1", "Name", ""), "Home mail");
    EXPECT_EQ(Tabs()->tabText(0), "Home mail");
    EXPECT_GE(services.accountsChanged, 1);
    EXPECT_FALSE(Find<QPushButton>("btnSaveAccount")->isEnabled());
}

TEST_F(AccountsPageTest, SoundTestPlaysTheDefaultForAnEmptyField) {
    // The first click plays the engine default because the account was stored without a sound. The
    // second plays it for an explicitly empty field. The third plays the field's own path with its
    // case unchanged.
    Start({"Home"});
    Engine().Options.DefSound = "/sounds/default.wav";
    Find<QPushButton>("btnTestSound")->click();
    Find<QLineEdit>("edSound")->setText("");
    Find<QPushButton>("btnTestSound")->click();
    Find<QLineEdit>("edSound")->setText("/sounds/own.WAV");
    Find<QPushButton>("btnTestSound")->click();
    EXPECT_EQ(services.player.played,
              (std::vector<std::string>{"/sounds/default.wav", "/sounds/default.wav",
                                        "/sounds/own.WAV"}));
}

TEST_F(AccountsPageTest, NoAccountsSheetStartsAnAccountOnDoubleClick) {
    // With no accounts the stack shows lblNoAccounts and deleting is off. A double-click starts a
    // new account, and CancelEdits drops it and brings the label back.
    Start({});
    auto* sheets = page->findChild<QStackedWidget*>();
    auto* label = Find<QLabel>("lblNoAccounts");
    EXPECT_EQ(sheets->currentWidget(), label);
    EXPECT_FALSE(page->CanDelete());
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_EQ(Engine().NumAccounts(), 1);
    EXPECT_TRUE(Engine().FNewAccount);
    EXPECT_NE(sheets->currentWidget(), label);
    page->CancelEdits();
    EXPECT_EQ(Engine().NumAccounts(), 0);
    EXPECT_EQ(sheets->currentWidget(), label);
}

TEST_F(AccountsPageTest, TestAccountOnPort110ReadsTheGreetingAndLeavesTheAccountAlone) {
    Start({"Home"});
    // Connection one, counted by the static session, is the POP3 session. Connection two is the
    // greeting read after QUIT. The dialer records both and sends them to loopback.
    notifier::test::ScriptedServer server(
        [](notifier::test::ScriptedServer::Conn& c) {
            // Static so the count carries over between the two calls of the handler, one per
            // connection.
            static int session = 0;
            if (session++ == 0) {
                c.Login();
                for (;;) {
                    const std::string cmd = c.ReadLine();
                    if (cmd == "STAT")
                        c.Send("+OK 2 320\r\n");
                    else if (cmd == "UIDL")
                        c.Send("-ERR not supported\r\n");
                    else if (cmd == "QUIT")
                        return c.Send("+OK bye\r\n");
                    else if (cmd[0] == '<')
                        return;
                    else
                        c.Send("-ERR unknown\r\n");
                }
            }
            // The greeting's own connection.
            c.Send("+OK TelvoTest POP3 ready\r\n");
            c.ReadLine();
        },
        2);
    std::vector<std::string> dialled;
    page->SetDialer([&, port = server.port()](const std::string& host, int p, int) {
        dialled.push_back(host + ":" + std::to_string(p));
        return DialLoopback(port);
    });
    Find<QLineEdit>("edServer")->setText("mail.example.org");
    Find<QLineEdit>("edPassword")->setText("secret");
    // The typed server and password stay unsaved edits, and the test runs on them as they are.
    ASSERT_TRUE(page->AccChanged());
    RunTest();
    EXPECT_EQ(reportCaption, "Connection Info");
    EXPECT_EQ(report,
              "+OK TelvoTest POP3 ready\n"
              "Login OK\nMessage Count: 2\n\nQuick Checking and Safe Delete (UIDL): NOT Supported");
    // The greeting's dial goes through the same function, so the same host and port show up twice.
    EXPECT_EQ(dialled, (std::vector<std::string>{"mail.example.org:110", "mail.example.org:110"}));
    EXPECT_TRUE(messages.shown.empty());
    // Finish returns the command lines received, so "PASS secret" proves the unsaved password was
    // sent.
    const std::vector<std::string> received = server.Finish();
    EXPECT_NE(std::find(received.begin(), received.end(), "PASS secret"), received.end());
    // The live account never saw the fields.
    const TAccountItemPtr live = Engine().Accounts.Get(1);
    EXPECT_EQ(live->Server, "pop.old.example");
    EXPECT_EQ(live->Password, "");
    // The scratch account found no UIDL, yet the live account's flag stays true.
    EXPECT_TRUE(live->UIDLSupported);
    EXPECT_TRUE(page->AccChanged());
    EXPECT_EQ(Find<QLineEdit>("edServer")->text(), "mail.example.org");
}

TEST_F(AccountsPageTest, TestAccountOnPort995ShowsNoGreeting) {
    Start({"Home"}, true);
    // On port 995 no greeting is read, so the dialer is never called. TESTPROT talks through the
    // plug-in, not through the POP3 dialer.
    ChooseProtocol("TESTPROT");
    Find<QLineEdit>("edPort")->setText("995");
    int dials = 0;
    page->SetDialer([&](const std::string&, int, int) {
        ++dials;
        return -1;
    });
    RunTest();
    EXPECT_EQ(report,
              "Login OK\nMessage Count: 0\n\nQuick Checking and Safe Delete (UIDL): Supported");
    EXPECT_EQ(dials, 0);

    // The plug-in's one protocol object may be in a running check.
    services.checkRunning = true;
    // While a check runs, the test is refused at once with "Still Busy Checking" and nothing
    // starts.
    report.clear();
    page->TestAccount();
    EXPECT_FALSE(page->TestRunning());
    EXPECT_EQ(messages.Texts(), "Still Busy Checking");
}

// Logged in, then a failure: the report window still comes, with what was
// gathered, and the error after it.
TEST_F(AccountsPageTest, AFailureAfterTheLogInShowsTheReportThenTheError) {
    Start({"Home"});
    // Every command after the login fails, so STAT throws once loggedIn is already true. The
    // report window opens empty and the error follows it.
    notifier::test::ScriptedServer server(
        [](notifier::test::ScriptedServer::Conn& c) {
            c.Login();
            for (;;) {
                const std::string cmd = c.ReadLine();
                if (cmd == "QUIT")
                    return c.Send("+OK bye\r\n");
                if (cmd[0] == '<')
                    return;
                c.Send("-ERR mailbox locked\r\n");
            }
        },
        1);
    page->SetDialer([port = server.port()](const std::string&, int, int) { return DialLoopback(port); });
    Find<QLineEdit>("edServer")->setText("mail.example.org");
    // 2110 is neither 110 nor 143, so no greeting connection is made and one scripted connection
    // is enough.
    Find<QLineEdit>("edPort")->setText("2110");
    RunTest();
    EXPECT_EQ(reportCaption, "Connection Info");
    EXPECT_EQ(report, "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    EXPECT_NE(messages.shown[0].text.find("mailbox locked"), std::string::npos) << messages.shown[0].text;
    server.Finish();
}

TEST_F(AccountsPageTest, AFailedLogInShowsTheErrorAndNoReport) {
    Start({"Home"}, true);
    ChooseProtocol("TESTPROT");
    // The plug-in refuses the password "bad". loggedIn stays false, so no window opens, and the
    // busy cursor is restored.
    Find<QLineEdit>("edPassword")->setText("bad");
    RunTest();
    EXPECT_TRUE(report.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.shown[0].text, "Plug-in Error: Login refused");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// With the engine's runner a plug-in protocol's test takes its turn among
// the engine's network operations instead of sharing the plug-in's object
// with a check; a stop that drops it ends it on the page.
TEST_F(AccountsPageTest, APlugInProtocolsTestWaitsForTheEnginesRunningOperation) {
    Start({"Home"}, true);
    ChooseProtocol("TESTPROT");
    // Opening the file the engine loaded gives the same loaded library, so TestCalls reads that
    // plug-in's call log.
    void* lib = dlopen(program.file("plugins/telvopop_test_protocol.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(lib, "TestCalls"));
    ASSERT_NE(calls, nullptr);
    // The runner posts each callback to qApp as a queued call, so job results arrive only while
    // the event loop runs.
    platform::JobRunner runner([](std::function<void()> call) {
        QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
    });
    Engine().SetJobRunner(&runner);
    // Holds the engine the way a running check does, until released.
    struct Blocker {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool done = false;
    };
    // The queued job blocks for up to 60 s until its Blocker is released. finished then sets done.
    auto hold = [&](Blocker& b) {
        platform::JobListener l;
        l.finished = [&b](platform::JobStatus, const std::string&) { b.done = true; };
        ASSERT_TRUE(Engine().RequestNetworkJob(
            [f = b.released](platform::JobContext&) { f.wait_for(std::chrono::seconds(60)); }, l));
    };

    Blocker first;
    hold(first);
    // The blocked job counts as a running check, so the page takes the queued path instead of
    // refusing.
    services.checkRunning = Engine().CheckJobRunning();
    ASSERT_TRUE(services.checkRunning);
    page->TestAccount();
    EXPECT_TRUE(page->TestRunning());
    QCoreApplication::processEvents();
    // One event loop pass later the test is still queued, so the plug-in has not been asked to
    // connect.
    EXPECT_EQ(std::string(calls()).find("connect"), std::string::npos);
    first.release.set_value();
    // Releasing the blocker lets the queued test run. RunTest(false) only waits for it.
    RunTest(false);
    EXPECT_TRUE(first.done);
    EXPECT_EQ(report, "Login OK\nMessage Count: 0\n\nQuick Checking and Safe Delete (UIDL): Supported");
    EXPECT_NE(std::string(calls()).find("connect"), std::string::npos);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(shared->plugins.ProtocolJobs, 0);

    // Stopped before its turn: nothing runs, nothing is shown, the page is free again.
    const std::string before = calls();
    Blocker second;
    hold(second);
    page->TestAccount();
    ASSERT_TRUE(page->TestRunning());
    // StopAll drops the queued test before it runs. The page ends it without a cursor or a
    // message, and the call log is unchanged.
    EXPECT_TRUE(Engine().StopAll());
    EXPECT_TRUE(test::WaitFor([&] { return !page->TestRunning(); }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(shared->plugins.ProtocolJobs, 0);
    second.release.set_value();
    EXPECT_TRUE(test::WaitFor([&] { return second.done; }));
    EXPECT_EQ(calls(), before);
    EXPECT_TRUE(messages.shown.empty());
    // The runner is a local, so the engine must stop pointing to it before the test returns.
    Engine().SetJobRunner(nullptr);
    dlclose(lib);
}

// The account's tab follows its name as it is typed; a name that is not
// saved leaves the tab with the account's name again.
TEST_F(AccountsPageTest, TheTabCarriesTheNameAsItIsTyped) {
    Start({"Home", "Work"});
    auto* name = Find<QLineEdit>("edName");
    page->AddAccount();
    // The tab text follows every keystroke before anything is saved.
    QTest::keyClicks(name, "Office");
    EXPECT_EQ(Tabs()->tabText(2), "Office");
    ASSERT_TRUE(page->SaveAccount());
    EXPECT_EQ(Tabs()->tabText(2), "Office");
    EXPECT_EQ(Engine().Accounts.Get(3)->Name, "Office");

    // Renamed and dropped: by Cancel, and by No when another tab is chosen.
    Tabs()->setCurrentIndex(0);
    // selectAll makes the typed text replace the name instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, "House");
    EXPECT_EQ(Tabs()->tabText(0), "House");
    Find<QPushButton>("btnCancelAccount")->click();
    // Cancel puts back the stored name in both the tab and the field.
    EXPECT_EQ(Tabs()->tabText(0), "Home");
    EXPECT_EQ(name->text(), "Home");
    name->selectAll();
    QTest::keyClicks(name, "House");
    messages.answers = {MessageAnswer::No};
    Tabs()->setCurrentIndex(1);
    EXPECT_EQ(Tabs()->tabText(0), "Home");
    EXPECT_EQ(Tabs()->tabText(1), "Work");
    EXPECT_EQ(Engine().Accounts.Get(1)->Name, "Home");
}

TEST_F(AccountsPageTest, SavingAndDeletingFollowTheRuleAccountList) {
    Start({"Home", "Work"});
    int refills = 0;
    // Each save and each delete refills the rules page's account list once.
    shared->fillRuleAccounts = [&] { ++refills; };
    Find<QLineEdit>("edLogin")->setText("adam");
    ASSERT_TRUE(page->SaveAccount());
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(services.shownIcons, (std::vector<int>{1, 1}));
    messages.answers = {MessageAnswer::Yes};
    page->DeleteAccount();
    // The delete question names the current account. After Yes, Work is the only tab left and is
    // shown.
    EXPECT_EQ(messages.Texts(), "Delete Account: Home ?");
    EXPECT_EQ(Engine().NumAccounts(), 1);
    EXPECT_EQ(refills, 2);
    EXPECT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(Find<QLineEdit>("edName")->text(), "Work");
}

}  // namespace opts_accounts_test
} // namespace telvo::notifier::ui
