// TelvoPop's option pages, account and rule editors and dialogs on the UI
// kit's demo pages ("make screenshots"), filled with sample data.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <filesystem>

#include "notifier/engine.h"
#include "notifier/ui/uiutils.h"
#include "notifier/ui/accountspage.h"
#include "notifier/ui/customize.h"
#include "notifier/ui/optionspage.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/rulespage.h"
#include "notifier/ui/showmemo.h"
#include "notifier/ui/sound.h"
#include "platform/ui/demo/pages.h"

namespace telvo::notifier::ui {
namespace {

// A main window stand-in over a sample engine whose files live in a
// private folder for the demo's run.
class DemoServices final : public MainWindowServices {
public:
    // Builds the folder pair under the temporary folder, loads the engine from it, then sets
    // sample options, three accounts and three rules once Load has returned, so the pages open
    // filled in.
    DemoServices() {
        const std::string user = folder_.filePath("user").toStdString();
        const std::string program = folder_.filePath("program").toStdString();
        // Only the program folder is made here; the symlink below needs it as its parent.
        std::filesystem::create_directories(program);
        // The test plug-ins beside the demo, for the plug-ins page.
        std::error_code ec;
        // The error_code overload keeps a missing plug-in folder or an existing link from
        // throwing, so the demo goes on without plug-ins.
        std::filesystem::create_directory_symlink(
            (QCoreApplication::applicationDirPath() + "/notifier_plugins").toStdString(), program + "/plugins", ec);
        engine.Load(user, program);
        TOptionsRecord& o = engine.Options;
        o.MailProgram = "/usr/bin/thunderbird -compose";
        o.DefSound = "/usr/share/sounds/telvo/newmail.wav";
        o.StartUp = true;
        o.FirstWait = 30;
        o.TopLines = 50;
        o.GetBody = true;
        o.GetBodySize = 20;
        o.WhiteList = {"*@family.example", "boss@work.example"};
        o.BlackList = {"offers@*", "*@spam.example"};
        o.HotKey[0] = 'M' | 0x4000 | 0x8000;
        o.HotKey[2] = 0x71;  // F2
        o.DontCheckTimes = true;
        struct Sample {
            const char *name, *server, *login, *color;
            int port;
        } samples[] = {{"Home", "pop.home.example", "eve", "clRed", 995},
                       {"Work", "mail.work.example", "eve.adams", "clNavy", 110},
                       {"Club", "pop.club.example", "eve", "clGreen", 110}};
        // Each sample is added and filled in turn. NumAccounts() is read right after the add, and
        // accounts are numbered from 1, so SetProtocol goes to the account just filled: Home 1,
        // Work 2, Club 3.
        for (const Sample& s : samples) {
            TAccountItemPtr a = engine.AddAccount();
            a->Name = s.name;
            a->Server = s.server;
            a->Port = s.port;
            a->Protocol = "POP3";
            a->Login = s.login;
            a->Password = "secret";
            a->Color = s.color;
            a->Enabled = true;
            a->Interval = 10;
            engine.SetProtocol(engine.NumAccounts());
        }
        auto invoice = std::make_shared<TRuleItem>();
        invoice->Name = "Invoices";
        invoice->Enabled = true;
        invoice->Important = true;
        invoice->Wav = "/usr/share/sounds/telvo/cash.wav";
        invoice->TrayColor = 0x00A5FF;
        invoice->Log = true;
        invoice->Rows = {{raSubject, rcContains, "invoice", false},
                         {raFromAddress, rcWildcard, "*@billing.example", false},
                         {raStatus, rcEquals, "5", true}};
        auto offers = std::make_shared<TRuleItem>();
        offers->Name = "Offers to junk";
        offers->Enabled = true;
        offers->Spam = true;
        offers->Rows = {{raSubject, rcRegExpr, "^(sale|offer)\\b", false}};
        auto news = std::make_shared<TRuleItem>();
        news->Name = "Newsletters";
        news->Rows = {{raHeader, rcContains, "List-Unsubscribe:", false}};
        // Assigning replaces any rules Load read, so the rules page always lists these three in
        // this order.
        engine.Rules = {invoice, offers, news};
    }

    // Every hook below returns a fixed value or does nothing. Window() is nullptr and Actions() is
    // empty, so the pages get no window and no commands from it.
    Notifier& Engine() override { return engine; }
    SoundPlayer& Player() override { return player; }
    QColor SkinColor() const override { return QApplication::palette().window().color(); }
    QString FontFamily() const override { return QApplication::font().family(); }
    QWidget* Window() override { return nullptr; }
    bool CheckRunning() const override { return false; }
    int MailTab() const override { return 1; }
    void SetMailTab(int) override {}
    void ShowIcon(int) override {}
    void AccountsChanged() override {}
    void ClearMailIndex() override {}
    void OptionsSaved() override {}
    std::vector<QAction*> Actions() override { return {}; }

    // The view is declared before the engine because members are built in declaration order and
    // the engine is given &view.
    MessageBoxView view;
    Notifier engine{&view};
    RecordingPlayer player;

private:
    // Holds the "user" and "program" folders. QTemporaryDir picks a unique path for each run.
    QTemporaryDir folder_;
};

// Built on the first page request. Every page shares this one engine, so a change made on one page
// shows on the next page built.
DemoServices& Services() {
    static DemoServices* services = new DemoServices;  // lives for the demo's run
    return *services;
}

// One PagesShared, made on the first call and handed to every page.
std::shared_ptr<PagesShared> Shared() {
    static auto shared = std::make_shared<PagesShared>();
    return shared;
}

// number runs from 0 to kOptionPageCount - 1, as registered below.
QWidget* OptionsPage(int number) {
    auto* page = new OptionsPageWidget(Services(), Shared(), nullptr);
    page->OpenPage(number);
    return page;
}

QWidget* AccountsPage(bool timerAccount) {
    // Written before the widget is built. The engine is shared, so the value stays until the other
    // accounts variant is built.
    Services().engine.Options.TimerAccount = timerAccount;
    auto* page = new AccountsPageWidget(Services(), Shared(), nullptr);
    page->SelectTab(1);
    return page;
}

QWidget* RulesPage() {
    auto* page = new RulesPageWidget(Services(), Shared(), nullptr);
    // Row 0 is "Invoices", the first rule set in DemoServices.
    page->RuleList()->setCurrentRow(0);
    page->ShowRule(0);
    return page;
}

// The customize dialog over a bar of its own, kept with the dialog.
QWidget* CustomizePage() {
    auto* holder = new QWidget;
    auto* bar = new QToolBar("Clean EMail", holder);
    bar->setObjectName("tbGood");
    std::vector<QAction*> actions;
    for (auto [name, text, category] :
         {std::tuple{"actCheckAll", "Check mail", "Mail"}, {"actDelete", "&Delete", "Mail"},
          {"actNewMail", "New", "Mail"}, {"actReply", "&Reply", "Mail"}, {"actMarkSpam", "&Mark as Spam", "Spam"},
          {"actUnmarkSpam", "&Unmark as Spam", "Spam"}, {"actOptions", "Options ...", "Window"},
          {"actQuit", "Quit", "Window"}}) {
        // Each action is parented to the holder, so it goes with the page. The "category" property
        // carries the grouping the dialog lists commands by.
        auto* a = new QAction(text, holder);
        a->setObjectName(name);
        a->setProperty("category", QString(category));
        actions.push_back(a);
    }
    // Indices 1 to 4 put Delete, New, Reply and Mark as Spam on the bar. Check mail, Unmark as
    // Spam, Options and Quit stay only in the command list.
    for (int i : {1, 2, 3, 4}) bar->addAction(actions[size_t(i)]);
    auto* dialog = new CustomizeDialog({bar}, actions, "/nonexistent/TelvoPop.customize", nullptr);
    // Closing the dialog must not delete it, because its lifetime is tied to the holder's
    // destroyed signal on the next line.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(holder, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    // The Qt::Widget flag turns the dialog from a window into a child widget the layout can place.
    dialog->setParent(holder, Qt::Widget);
    // Selects the second entry on the bar, "New" in the order set above.
    dialog->BarList()->setCurrentRow(1);
    // The bar above the dialog, as it would stand in the window.
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    // A stretch of 1 gives the dialog all spare height, and the bar keeps its own height.
    layout->addWidget(dialog, 1);
    return holder;
}

// Runs during static initialisation, so every page is registered before the demo lists them.
const bool registered = [] {
    using telvo::ui::demo::Page;
    using telvo::ui::demo::registerPage;
    static const char* const names[] = {"interval", "defaults", "general",   "advanced", "interface",
                                        "misc",     "mouse",    "hot-keys",  "white-black", "plugins"};
    // names must hold at least kOptionPageCount entries. For example, n = 7 gives
    // "telvopop-options-7-hot-keys". The lambda captures n by value, so each page opens its own
    // number.
    for (int n = 0; n < kOptionPageCount; ++n)
        registerPage(Page{std::string("telvopop-options-") + std::to_string(n) + "-" + names[n],
                          [n] { return OptionsPage(n); }, {}, {640, 440}});
    registerPage(Page{"telvopop-accounts", [] { return AccountsPage(false); }, {}, {620, 420}});
    registerPage(Page{"telvopop-accounts-interval", [] { return AccountsPage(true); }, {}, {620, 440}});
    registerPage(Page{"telvopop-rules", [] { return RulesPage(); }, {}, {820, 600}});
    registerPage(Page{"telvopop-customize", [] { return CustomizePage(); }, {}, {560, 410}});
    registerPage(Page{"telvopop-connection-info",
                      [] {
                          // The text uses "\r\n" line ends, and the memo's size matches the
                          // registered page size.
                          return MakeMemo("Connection Info",
                                          "+OK Dovecot ready.\r\nLogin OK\r\nMessage Count: 12\r\n\r\n"
                                          "Quick Checking and Safe Delete (UIDL): Supported",
                                          450, 250);
                      },
                      {},
                      {450, 250}});
    return true;
}();

}  // namespace
}  // namespace telvo::notifier::ui
