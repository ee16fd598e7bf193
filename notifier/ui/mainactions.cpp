// The main window's commands: one action each, shared by the ribbon, the
// bars, the pop-up menus and the keys.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>

#include "common/text.h"
#include "notifier/preview.h"
#include "notifier/rules.h"
#include "notifier/settings.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/maillist.h"
#include "notifier/ui/mainwindow.h"
#include "notifier/ui/previewform.h"
#include "notifier/ui/uiutils.h"
#include "platform/launcher.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/statusbar.h"

namespace telvo::notifier::ui {

namespace {

struct ActionSpec {
    const char* name;
    const char* caption;
    const char* category;
    int image;
    QKeySequence key;
};

}  // namespace

void PopMainWindow::BuildActions() {
    const ActionSpec specs[] = {
        {"actPreview", "&Preview", "Mail", ciPreview, {}},
        {"actDelete", "&Delete", "Mail", ciDelete, {}},
        {"actUndelete", "&Undelete", "Mail", ciUndelete, {}},
        {"actNewMail", "New", "Mail", ciNewMail, QKeySequence("Ctrl+N")},
        {"actReply", "&Reply", "Mail", ciReply, QKeySequence("Ctrl+R")},
        {"actOpenMessage", "&Open", "Mail", ciOpen, QKeySequence("Ctrl+O")},
        {"actCheck", "&Check selected account", "Mail", ciCheckMail, QKeySequence("F5")},
        {"actCheckAll", "Check mail", "Mail", ciCheckMail, {}},
        {"actStopChecking", "&Stop Checking Mail", "Mail", ciStop, {}},
        {"actHideViewed", "Hide", "Mail", ciHide, {}},
        {"actMarkViewed", "Mark as &Viewed", "Mail", ciMarkViewed, {}},
        {"actAutoCheck", "A&utoCheck Enabled", "Mail", ciAutoCheck, {}},
        {"actMarkSpam", "&Mark as Spam", "Spam", ciMarkSpam, QKeySequence("Ctrl+M")},
        {"actUnmarkSpam", "&Unmark as Spam", "Spam", ciUnmarkSpam, QKeySequence("Ctrl+U")},
        {"actDeleteSpam", "Del &Spam", "Spam", ciDeleteSpam, {}},
        {"actSelectSpam", "Select Spam &Messages", "Spam", ciSpam, {}},
        {"actSpam", "Spam", "Spam", ciSpam, {}},
        {"actAddWhiteList", "Add sender to &White List", "Rules", ciWhiteList, {}},
        {"actAddBlackList", "Add sender to &Black List", "Rules", ciBlackList, {}},
        {"actRuleFromDelete", "Add Rule to Delete mail from Sender", "Rules", ciRule, {}},
        {"actRuleFromSpam", "Add Rule to mark messages from Sender as Spam", "Rules", ciRule, {}},
        {"actRuleSubjectDelete", "Add Rule to Delete mail with Subject", "Rules", ciRule, {}},
        {"actRuleSubjectSpam", "Add Rule to mark messages with Subject as Spam", "Rules", ciRule, {}},
        {"actStartProgram", "Run &E-Mail Client", "Window", ciRunClient, {}},
        {"actShowMessages", "&Show Messages ...", "Window", ciCheckMail, {}},
        {"actOptions", "Options ...", "Window", ciOptions, {}},
        {"actRules", "Rules ...", "Window", ciRule, {}},
        {"actAbout", "About ...", "Window", ciAbout, {}},
        {"actHelp", "Help", "Window", ciHelp, QKeySequence("F1")},
        {"actToTray", "To &Tray", "Window", ciToTray, {}},
        {"actQuit", "Quit", "Window", ciQuit, {}},
        {"actCustomize", "&Customize...", "Tools", ciCustomize, {}},
        {"actSuspendSound", "&Suspend Sound", "Tools", ciSound, {}},
        {"actAddAccount", "Add Account", "Accounts", ciAddAccount, {}},
        {"actDeleteAccount", "Delete Account", "Accounts", ciDeleteAccount, {}},
        {"actTestAccount", "Test Account", "Accounts", ciTestAccount, {}},
        {"actRuleAdd", "Add Rule", "Rules", ciAddRule, {}},
        {"actRuleDelete", "Delete Rule", "Rules", ciDeleteRule, {}},
        {"actRulesImport", "&Import Rules", "Rules", ciImportRules, {}},
        {"actLegend", "Legend", "Window", ciLegend, {}},
        {"actHomePage", "telvo.example", "Window", -1, {}},
    };
    for (const ActionSpec& s : specs) {
        auto* a = new QAction(s.caption, this);
        a->setObjectName(s.name);
        a->setProperty("category", s.category);
        a->setProperty("image", s.image);
        if (s.image >= 0) a->setIcon(images_.Action(s.image));
        if (!s.key.isEmpty()) {
            a->setShortcut(s.key);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
        }
        actions_[s.name] = a;
    }
    auto on = [this](const char* name, auto handler) {
        connect(Action(name), &QAction::triggered, this, handler);
    };
    Action("actHideViewed")->setCheckable(true);
    Action("actAutoCheck")->setCheckable(true);
    Action("actAutoCheck")->setChecked(true);
    Action("actSuspendSound")->setCheckable(true);

    on("actPreview", [this] { OnPreview(); });
    on("actDelete", [this] { OnDelete(); });
    on("actUndelete", [this] { OnUndelete(); });
    on("actNewMail", [this] { engine_->SendMail("", "", "", nullptr); });
    on("actReply", [this] { OnReply(); });
    on("actOpenMessage", [this] { OnOpenMessage(); });
    on("actCheck", [this] { OnCheck(); });
    on("actCheckAll", [this] { OnCheckAll(); });
    on("actStopChecking", [this] { engine_->StopAll(); });
    connect(Action("actHideViewed"), &QAction::toggled, this, [this](bool b) { OnHideViewed(b); });
    on("actMarkViewed", [this] { OnMarkViewed(); });
    connect(Action("actAutoCheck"), &QAction::toggled, this, [this](bool b) {
        engine_->AutoCheck = b;
        UpdateTray();
    });
    on("actMarkSpam", [this] { OnMarkSpam(true); });
    on("actUnmarkSpam", [this] { OnMarkSpam(false); });
    on("actDeleteSpam", [this] { OnDeleteSpam(); });
    on("actSelectSpam", [this] { OnSelectSpam(); });
    on("actSpam", [this] { Action("actDeleteSpam")->trigger(); });
    on("actAddWhiteList", [this] { OnWhiteList(); });
    on("actAddBlackList", [this] { OnBlackList(); });
    on("actRuleFromDelete", [this] { OnQuickRule(false, false); });
    on("actRuleFromSpam", [this] { OnQuickRule(false, true); });
    on("actRuleSubjectDelete", [this] { OnQuickRule(true, false); });
    on("actRuleSubjectSpam", [this] { OnQuickRule(true, true); });
    on("actStartProgram", [this] { OnStartProgram(); });
    on("actShowMessages", [this] { ShowMessagesPage(); });
    for (auto [name, page] : {std::pair{"actOptions", int(pgOptions)}, std::pair{"actRules", int(pgRules)},
                              std::pair{"actAbout", int(pgAbout)}})
        on(name, [this, page = page] {
            SelectPage(page);
            ShowForm(true);
        });
    on("actHelp", [this] { OnHelp(false); });
    on("actToTray", [this] { HideForm(); });
    on("actQuit", [this] { engine_->Quit(); });
    on("actCustomize", [this] { factory_->ShowCustomizeDlg(*this, false); });
    connect(Action("actSuspendSound"), &QAction::toggled, this, [this](bool b) {
        engine_->SoundSuspended = b;
        UpdateTray();
    });
    on("actAddAccount", [this] {
        SelectPage(pgAccounts);
        if (accountsPage) accountsPage->AddAccount();
    });
    on("actDeleteAccount", [this] {
        if (accountsPage) accountsPage->DeleteAccount();
    });
    on("actTestAccount", [this] {
        if (accountsPage) accountsPage->TestAccount();
    });
    on("actRuleAdd", [this] {
        SelectPage(pgRules);
        if (rulesPage) rulesPage->AddRule();
    });
    on("actRuleDelete", [this] {
        if (rulesPage) rulesPage->DeleteRule();
    });
    on("actRulesImport", [this] {
        if (rulesPage) rulesPage->ImportRules();
    });
    on("actLegend", [this] {
        std::vector<QIcon> icons;
        for (size_t i = 0; i < images_.listView.size(); ++i) icons.push_back(images_.ListIcon(int(i)));
        TfrmLegend legend(icons, FontFamily(), this);
        factory_->TranslateForm(&legend);
        legend.exec();
    });
    on("actHomePage", [] { platform::CurrentLauncher().OpenDocument("https://telvo.example/"); });

    // what needs a selection waits for one
    for (const char* name : {"actPreview", "actDelete", "actUndelete", "actReply", "actAddWhiteList",
                             "actAddBlackList", "actRuleFromDelete", "actRuleFromSpam", "actRuleSubjectDelete",
                             "actRuleSubjectSpam", "actMarkSpam", "actUnmarkSpam", "actDeleteSpam",
                             "actSelectSpam", "actSpam", "actDeleteAccount", "actRuleDelete", "actTestAccount",
                             "actStopChecking"})
        Action(name)->setEnabled(false);

    // keys the window takes before its controls
    auto key = [this](const QKeySequence& seq, auto handler) {
        auto* s = new QShortcut(seq, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, handler);
    };
    key(QKeySequence(Qt::Key_Escape), [this] { OnEscape(); });
    key(QKeySequence("Shift+F1"), [this] { OnHelp(true); });
    key(QKeySequence("Ctrl+F6"), [this] { NextAccountTab(false); });
    key(QKeySequence("Ctrl+Shift+F6"), [this] { NextAccountTab(true); });
    key(QKeySequence::SelectAll, [this] {
        QWidget* f = QApplication::focusWidget();
        if (CurrentPage() == pgMail && currentView_ && (f == goodGrid || f == junkGrid)) currentView_->selectAll();
        else if (auto* w = qobject_cast<QAbstractItemView*>(f)) w->selectAll();
    });
}

void PopMainWindow::BuildMenus() {
    mnuMail = new QMenu(this);
    mnuMail->setObjectName("mnuMail");
    for (const char* a : {"actPreview", "actDelete", "actUndelete", "actReply"}) mnuMail->addAction(Action(a));
    mnuMail->addSeparator();
    QMenu* spam = mnuMail->addMenu("&Spam");
    spam->addAction(Action("actMarkSpam"));
    spam->addAction(Action("actUnmarkSpam"));
    spam->addSeparator();
    spam->addAction(Action("actSelectSpam"));
    QMenu* rules = mnuMail->addMenu("R&ules");
    // the four rule items carry short captions in the menu
    auto shortItem = [this](QMenu* menu, const char* caption, const char* target) {
        QAction* real = Action(target);
        auto* a = menu->addAction(real->icon(), caption);
        a->setObjectName(QString(target) + "Item");
        connect(a, &QAction::triggered, real, &QAction::trigger);
        connect(real, &QAction::enabledChanged, a, &QAction::setEnabled);
        a->setEnabled(real->isEnabled());
    };
    QMenu* from = rules->addMenu("Add Rule for mail from Sender");
    shortItem(from, "Delete", "actRuleFromDelete");
    shortItem(from, "Mark as Spam", "actRuleFromSpam");
    QMenu* subject = rules->addMenu("Add Rule for mail with Subject");
    shortItem(subject, "Delete", "actRuleSubjectDelete");
    shortItem(subject, "Mark as Spam", "actRuleSubjectSpam");
    QMenu* lists = mnuMail->addMenu("&Lists");
    lists->addAction(Action("actAddWhiteList"));
    lists->addAction(Action("actAddBlackList"));
    for (MailGrid* g : {goodGrid, junkGrid}) {
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(g, &QWidget::customContextMenuRequested, this, [this, g](const QPoint& at) {
            currentView_ = g;
            mnuMail->popup(g->viewport()->mapToGlobal(at));
        });
    }

    mnuTray = new QMenu(this);
    mnuTray->setObjectName("mnuTray");
    for (const char* a : {"actShowMessages", "actCheckAll", "actStopChecking", "actNewMail"})
        mnuTray->addAction(Action(a));
    mnuTray->addSeparator();
    mnuTray->addAction(Action("actStartProgram"));
    mnuTray->addSeparator();
    for (const char* a : {"actAutoCheck", "actSuspendSound", "actOptions", "actAbout", "actHelp"})
        mnuTray->addAction(Action(a));
    mnuTray->addSeparator();
    mnuTray->addAction(Action("actQuit"));
}

// ------------------------------------------------------------ selection

void PopMainWindow::EnableSelectionActions(MailGrid* grid) {
    const int n = grid->SelectedCount();
    Action("actPreview")->setEnabled(n == 1);
    Action("actDelete")->setEnabled(n > 0);
    if (n == 0) Action("actUndelete")->setEnabled(false);
    for (const char* a : {"actReply", "actRuleFromDelete", "actRuleFromSpam", "actRuleSubjectDelete",
                          "actRuleSubjectSpam", "actAddWhiteList", "actAddBlackList", "actMarkSpam",
                          "actUnmarkSpam"})
        Action(a)->setEnabled(n > 0);
    Action("actSpam")->setEnabled(Action("actDeleteSpam")->isEnabled() || Action("actMarkSpam")->isEnabled() ||
                                  Action("actUnmarkSpam")->isEnabled());
}

void PopMainWindow::UpdatePageActions() {
    const bool account = accountsPage && accountsPage->CanDelete();
    Action("actDeleteAccount")->setEnabled(account);
    Action("actTestAccount")->setEnabled(account);
    Action("actRuleDelete")->setEnabled(rulesPage && rulesPage->CanDelete());
}

void PopMainWindow::UpdateSpamActions() {
    const int num = MailTab();
    const bool spam = num > 0 && engine_->Accounts.CountStatus(StatusBit(misSpam), num, false,
                                                               engine_->Options.HideViewed) > 0;
    Action("actDeleteSpam")->setEnabled(spam);
    Action("actSelectSpam")->setEnabled(spam);
    Action("actSpam")->setEnabled(spam || Action("actMarkSpam")->isEnabled() ||
                                  Action("actUnmarkSpam")->isEnabled());
}

// ------------------------------------------------------------ commands

void PopMainWindow::OnPreview() {
    if (engine_->FBusy) return;
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    if (grid->SelectedCount() == 0 && grid->focusedSourceRow() >= 0) {
        const QModelIndex focused = grid->currentIndex();
        if (focused.isValid())
            grid->selectionModel()->select(focused, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (grid->SelectedCount() == 0) {
        platform::showMessage(platform::MessageKind::Error, T("No message selected."));
        return;
    }
    Preview(grid);
}

void PopMainWindow::OnDelete() {
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    const auto rows = grid->SelectedRefs();
    if (rows.empty()) {
        platform::showMessage(platform::MessageKind::Error, T("No message selected."));
        return;
    }
    suspendFocus_ = true;
    struct Resume {
        bool& b;
        ~Resume() { b = false; }
    } resume{suspendFocus_};
    Notifier& e = *engine_;
    const int num = MailTab();
    if (auto acc = e.Accounts.Get(num)) acc->Error = false;
    if (e.Options.DeleteConfirmProtected) {
        const int n = e.CountSelectedMailItemStatus(rows, StatusBit(misProtected));
        if (n > 0 &&
            platform::showMessage(platform::MessageKind::Confirmation,
                                  T("You are trying to delete protected messages.") + " (" + std::to_string(n) +
                                      " " + T("messages") + ") \r\n\r\n" + T("Are you sure?")) !=
                platform::MessageAnswer::Yes)
            return;
    }
    e.SetSelectedMailItemStatus(rows, StatusBit(misToBeDeleted), true);
    Action("actUndelete")->setEnabled(true);
    // The preview goes with the message it shows.
    for (const Notifier::MailRef& r : rows)
        if (r.account == previewState.accountNum && r.msgNum == previewState.msgNum && !previewRunning_) {
            preview->ClearAll();
            previewState = PreviewState{};
            break;
        }
    if (!e.Options.DeleteNextCheck) {
        e.RequestCheck(num, false, true, [this](int result) {
            if (result < 0) ClearMailList();
            engine_->CallNotifyPlugins();
        });
        return;
    }
    // Until the next check the rows carry the deletion mark: say what it means.
    const QString pending = TQ("Marked for deletion at the next check.");
    statusBar->setPanelText(0, " " + pending);
    statusBar->setPanelHint(0, statusBar->textFits(0) ? QString() : pending);
}

void PopMainWindow::OnUndelete() {
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    engine_->SetSelectedMailItemStatus(grid->SelectedRefs(), StatusBit(misToBeDeleted), false);
}

void PopMainWindow::OnReply() {
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    TMailItemPtr m = engine_->FindMail(grid->FocusedRef());
    if (!m) return;
    const std::string address = !m->Fields().ReplyTo.empty() ? m->Fields().ReplyTo : m->Fields().Address;
    engine_->SendMail(address, ReplySubject(m->Fields().Subject), m->Fields().Body, m);
}

void PopMainWindow::OnOpenMessage() {
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    const Notifier::MailRef ref = grid->FocusedRef();
    if (ref.account > 0) engine_->RunMessage(ref.account, ref.msgNum);
}

void PopMainWindow::OnCheck() {
    Notifier& e = *engine_;
    if (e.NumAccounts() == 0) {
        platform::showMessage(platform::MessageKind::Information, T("No accounts defined"));
        return;
    }
    e.FShiftClick = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    const int num = AccountsComboIndex();
    if (num <= 0) {
        OnCheckAll();
        return;
    }
    e.RequestCheck(num, true, true, [this](int) { engine_->CallNotifyPlugins(); });
}

void PopMainWindow::OnCheckAll() {
    engine_->CheckAllMail();
    ShowStatusBar(0);
}

void PopMainWindow::OnHideViewed(bool on) {
    engine_->Options.HideViewed = on;
    ShowMailAccount(AccountsComboIndex(), true);
}

void PopMainWindow::OnMarkViewed() {
    for (int n = 1; n <= engine_->NumAccounts(); ++n) engine_->MarkViewed(n);
    if (frmInfo) frmInfo->close();
    if (isVisible() && tabMail->count() > 0) ShowMailAccount(AccountsComboIndex(), true);
    goodGrid->viewport()->update();
}

void PopMainWindow::OnMarkSpam(bool spam) {
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    engine_->SetSelectedMailItemStatus(grid->SelectedRefs(), StatusBit(misSpam), spam);
    UpdateSpamActions();
}

void PopMainWindow::OnDeleteSpam() {
    const int num = MailTab();
    engine_->DeleteSpam(num, engine_->Options.DeleteConfirm, [this, num] {
        if (MailTab() == num) ShowMailAccount(AccountsComboIndex(), true);
    });
}

void PopMainWindow::OnSelectSpam() {
    // the spam messages stand in the junk list
    junkGrid->selectAll();
    junkGrid->setFocus();
    currentView_ = junkGrid;
}

static std::vector<std::string> SenderAddresses(Notifier& e, const std::vector<Notifier::MailRef>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows)
        if (auto m = e.FindMail(r)) out.push_back(m->Fields().Address);
    return out;
}

void PopMainWindow::OnWhiteList() {
    Notifier& e = *engine_;
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    if (!e.AddToWhiteBlackList(wbWhite, SenderAddresses(e, grid->SelectedRefs()))) return;
    if (!e.Options.BlackListSpam) return;
    for (auto& row : source->Rows()) {
        const std::string& address = row.item->Fields().Address;
        if (!address.empty() && InWhiteBlackList(e.Options.WhiteList, address)) row.item->Protect = true;
    }
    source->Changed();
    OnMarkSpam(false);
}

void PopMainWindow::OnBlackList() {
    Notifier& e = *engine_;
    MailGrid* grid = currentView_ ? currentView_ : goodGrid;
    if (e.AddToWhiteBlackList(wbBlack, SenderAddresses(e, grid->SelectedRefs())) && e.Options.BlackListSpam)
        OnMarkSpam(true);
}

void PopMainWindow::OnQuickRule(bool subject, bool spam) {
    Notifier& e = *engine_;
    const auto rows = goodGrid->SelectedRefs();
    if (rows.empty()) {
        platform::showMessage(platform::MessageKind::Error, T("No message selected."));
        return;
    }
    const TRuleArea area = subject ? raSubject : raFromAddress;
    const std::vector<std::string> values = e.GetSelectedMails(rows, area);
    if (values.empty()) return;
    const char* question = subject ? (spam ? "This will create a rule to spam mark all future e-mails with subject"
                                           : "This will create a rule to delete all future e-mails with subject")
                                   : (spam ? "This will create a rule to spam mark all future e-mails from"
                                           : "This will create a rule to delete all future e-mails from");
    const std::string text = T(question) + "\r\n" + JoinStrings(values, "\r\n") + "\r\n" + T("Are you sure?");
    if (platform::showMessage(platform::MessageKind::Confirmation, text) != platform::MessageAnswer::Yes) return;
    TRuleItemPtr rule = e.AddRule(T(spam ? "SpamRule" : "DelRule"));
    (spam ? rule->Spam : rule->Delete) = true;
    for (const std::string& v : values) rule->Rows.push_back({area, rcEquals, v, false});
    try {
        e.SaveRulesINI();
    } catch (const std::exception& ex) {
        ErrorBox(ex.what());
    }
    e.SetSelectedMailItemStatus(rows, StatusBit(spam ? misSpam : misToBeDeleted), true);
    if (spam) UpdateSpamActions();
    if (rulesPage) {
        rulesPage->Activated();
        rulesPage->ShowRules();
    }
}

void PopMainWindow::OnStartProgram() {
    Notifier& e = *engine_;
    const int num = !isVisible() || e.FMinimized || CurrentPage() != pgMail ? e.FAccountWithMail : MailTab();
    e.ExecuteProgram(num);
    for (int n = 1; n <= e.NumAccounts(); ++n) e.MarkViewed(n);
    UpdateTray();
    if (!e.Options.ResetTray) ClearTrayIcon();
}

void PopMainWindow::OnEscape() {
    // a running check or download is stopped; else the window goes to the tray
    if (!engine_->StopAll()) HideForm();
}

void PopMainWindow::OnHelp(bool topic) {
    static const char* const topics[] = {"::/mail.htm", "::/accounts.htm", "::/options.htm", "::/rules.htm",
                                         "::/contact.htm"};
    const int page = CurrentPage();
    HtmlHelp(engine_->ProgramFolder, topic && page >= 0 && page <= 4 ? topics[page] : "");
}

}  // namespace telvo::notifier::ui
