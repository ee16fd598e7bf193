/*
 * Edits the notifier's mail accounts on a settings page. A tab bar holds one tab per account, its
 * index being the account number minus one, above a stack that shows either the editor or a "no
 * accounts" label. Typed values stay in the widgets until SaveAccount hands them to the engine;
 * FieldChanged asks the engine whether they differ and switches the Save and Cancel buttons, whose
 * enabled state is the pending-edits flag. AddAccount appends an account to the engine at once,
 * marked by FNewAccount, and DiscardNewAccount removes it again. TestAccount runs a connection
 * test on the page's own JobFace or, for a plug-in protocol, through the engine, and TestEnded
 * reports the result.
 */
#include "notifier/ui/accountspage.h"

#include "common/text.h"
#include "notifier/settings.h"
#include "notifier/ui/colorlist.h"
#include "notifier/ui/optionpages.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/showmemo.h"
#include "notifier/ui/sound.h"
#include "notifier/ui/testaccount.h"
#include "notifier/utils.h"
#include "platform/ui/jobface.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace telvo::notifier::ui {

using platform::MessageAnswer;
using platform::MessageKind;

namespace {

// Placeholder texts shown, translated, in empty program and sound fields; the code compares
// against the translated text to treat such a field as empty.
constexpr const char* kDefaultProgram = "[Use Default Program]";
constexpr const char* kDefaultSound = "[Use Default Sound]";

class MinutesBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    // Format 'g' with 10 significant digits drops trailing zeros, so 1.5 shows as "1.5" and 2 as
    // "2" instead of with the three fixed decimals set below.
    QString textFromValue(double value) const override { return locale().toString(value, 'g', 10); }
};

// An account test sends one notice: its result.
void TakeResult(const platform::JobNotice& notice, TestAccountResult& result) {
    // Any other kind of notice leaves result unchanged.
    platform::visitNotice<std::variant<TestAccountResult>>(notice, [&](const TestAccountResult& r) { result = r; });
}

} // namespace

AccountsPageWidget::AccountsPageWidget(MainWindowServices& services,
                                       std::shared_ptr<PagesShared> shared, QWidget* parent)
    : QWidget(parent), services_(services), engine_(services.Engine()),
      sharedOwner_(std::move(shared)), shared_(*sharedOwner_) {
    setObjectName("cAccounts");
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("tabAccounts");
    tabs_->setProperty(kNoTranslate, true);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    layout->addWidget(tabs_);
    sheets_ = new QStackedWidget(this);
    layout->addWidget(sheets_, 1);

    auto* editor = new QWidget(sheets_);
    editor->setObjectName("shtEditor");
    BuildEditor(editor);
    sheets_->addWidget(editor);

    noAccounts_ = new QLabel("No Accounts defined - double-click to add a new account", sheets_);
    noAccounts_->setObjectName("lblNoAccounts");
    noAccounts_->setAlignment(Qt::AlignCenter);
    // The event filter turns a double-click on this label into AddAccount.
    noAccounts_->installEventFilter(this);
    sheets_->addWidget(noAccounts_);

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("&Help", this);
    help->setObjectName("btnAccountsHelp");
    help->hide();
    save_ = new QPushButton("Save Account", this);
    save_->setObjectName("btnSaveAccount");
    save_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("btnCancelAccount");
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // Both buttons start disabled because nothing has been edited yet.
    save_->setEnabled(false);
    cancel_->setEnabled(false);

    face_ = std::make_unique<telvo::ui::JobFace>();
    connect(save_, &QPushButton::clicked, this, [this] { SaveAccount(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelEdits(); });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // filling_ is set while tabs are rebuilt or fields filled; index == shownTab_ skips
        // re-selecting the account already shown.
        if (filling_ || index == shownTab_)
            return;
        if (!AskToSave()) {
            // On Cancel the bar goes back to the shown tab with signals blocked, so this handler
            // does not run again.
            const QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(shownTab_);
            return;
        }
        // Discarding a new account may have removed a tab.
        ShowAccount(tabs_->currentIndex() + 1);
    });
    // Selects the first account, or -1 when there is none, which shows the label sheet.
    RebuildTabs(engine_.NumAccounts() > 0 ? 0 : -1);
}

AccountsPageWidget::~AccountsPageWidget() {
    // After the face is destroyed, EndTest restores the override cursor and the ProtocolJobs count
    // that the test raised.
    if (testJob_)
        testJob_->cancel();
    face_.reset(); // waits for a test still running
    EndTest();
}

void AccountsPageWidget::BuildEditor(QWidget* sheet) {
    auto* grid = new QGridLayout(sheet);
    grid->setHorizontalSpacing(4);
    int row = 0;
    // Adds one grid row: the label in column 0 as the field's buddy for its mnemonic, the field in
    // column 1, optional buttons in columns 2 and 3; the label's object name is "lbl" plus the
    // field's.
    auto addLine = [&](const char* caption, const char* name, QWidget* field,
                       QWidget* extra1 = nullptr, QWidget* extra2 = nullptr) {
        auto* label = new QLabel(caption, sheet);
        label->setObjectName(QString("lbl") + name);
        label->setBuddy(field);
        field->setObjectName(name);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        if (extra1)
            grid->addWidget(extra1, row, 2);
        if (extra2)
            grid->addWidget(extra2, row, 3);
        ++row;
    };
    name_ = new QLineEdit(sheet);
    server_ = new QLineEdit(sheet);
    protocol_ = new QComboBox(sheet);
    port_ = new QLineEdit(sheet);
    // The validator limits typing to digits up to 65535; PortAcceptable checks the range again on
    // save and on test.
    port_->setValidator(new QIntValidator(0, 65535, port_));
    port_->setMaximumWidth(80);
    login_ = new QLineEdit(sheet);
    password_ = new QLineEdit(sheet);
    password_->setEchoMode(QLineEdit::Password);
    program_ = new QLineEdit(sheet);
    sound_ = new QLineEdit(sheet);
    browseProgram_ = new QToolButton(sheet);
    browseProgram_->setObjectName("btnBrowseProgram");
    browseProgram_->setText("...");
    auto* testProgram = new QPushButton("Test", sheet);
    testProgram->setObjectName("btnTestProgram");
    testProgram->hide();
    browseSound_ = new QToolButton(sheet);
    browseSound_->setObjectName("btnBrowseSound");
    browseSound_->setText("...");
    testSound_ = new QPushButton("Test", sheet);
    testSound_->setObjectName("btnTestSound");
    testSound_->setToolTip("Test the sound file");
    color_ = new ColorList(sheet);
    addLine("&Name:", "edName", name_);
    addLine("&Server:", "edServer", server_);
    addLine("&Protocol:", "cmbProtocol", protocol_);
    addLine("P&ort:", "edPort", port_);
    addLine("&Login:", "edLogin", login_);
    addLine("Pass&word:", "edPassword", password_);
    addLine("&E-Mail Program:", "edAccountProgram", program_, browseProgram_, testProgram);
    addLine("So&und:", "edSound", sound_, browseSound_, testSound_);
    addLine("&Color:", "colAccount", color_);
    enabled_ = new QCheckBox("Ena&bled", sheet);
    enabled_->setObjectName("chkAccEnabled");
    grid->addWidget(enabled_, row++, 1);

    intervalRow_ = new QWidget(sheet);
    intervalRow_->setObjectName("panIntervalAccount");
    auto* line = new QHBoxLayout(intervalRow_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* every = new QLabel("Chec&k for new mail every ", intervalRow_);
    interval_ = new MinutesBox(intervalRow_);
    interval_->setObjectName("edIntervalAccount");
    interval_->setRange(0, 999);
    interval_->setDecimals(3);
    every->setBuddy(interval_);
    auto* never = new QPushButton("Ne&ver", intervalRow_);
    never->setObjectName("btnNever");
    line->addWidget(every);
    line->addWidget(interval_);
    line->addWidget(new QLabel("minutes.", intervalRow_));
    line->addWidget(never);
    line->addStretch(1);
    // The interval row spans all four columns, and the stretch on the row after it keeps every row
    // at the top.
    grid->addWidget(intervalRow_, row++, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);

    for (QLineEdit* e : {name_, server_, port_, login_, password_, program_, sound_})
        connect(e, &QLineEdit::textChanged, this, [this] { FieldChanged(); });
    // The account's tab carries the name as it is typed; showing the
    // account again (Cancel) puts the saved one back.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& name) {
        // Only when shownTab_ names an existing tab and name_ is enabled, that is, while an
        // account is loaded.
        if (shownTab_ >= 0 && shownTab_ < tabs_->count() && name_->isEnabled()) tabs_->setTabText(shownTab_, name);
    });
    // activated fires only on a user choice, so filling the list in SetFields does not reset
    // server and port.
    connect(protocol_, &QComboBox::activated, this, [this](int row) { ProtocolChosen(row); });
    connect(color_, &QComboBox::currentIndexChanged, this, [this] { FieldChanged(); });
    connect(enabled_, &QCheckBox::toggled, this, [this] { FieldChanged(); });
    connect(interval_, &QDoubleSpinBox::valueChanged, this, [this] { FieldChanged(); });
    connect(never, &QPushButton::clicked, this, [this] { interval_->setValue(0); });
    program_->installEventFilter(this);
    sound_->installEventFilter(this);
    connect(browseProgram_, &QToolButton::clicked, this, [this] {
        // The placeholder is passed as an empty path so the dialog does not start from it.
        const QString file = BrowseProgram(
            this, Tr(),
            program_->text() == ui::Tr(Tr(), kDefaultProgram) ? QString() : program_->text());
        if (!file.isEmpty())
            program_->setText(file);
    });
    connect(browseSound_, &QToolButton::clicked, this, [this] {
        const QString current =
            sound_->text() == ui::Tr(Tr(), kDefaultSound) ? QString() : sound_->text();
        const QString file = BrowseSound(this, Tr(), current, engine_.ProgramFolder);
        if (!file.isEmpty())
            sound_->setText(file);
    });
    connect(testSound_, &QPushButton::clicked, this, [this] {
        const QString text = sound_->text().trimmed();
        const bool useDefault = text.isEmpty() || text == ui::Tr(Tr(), kDefaultSound);
        // An empty field or the placeholder plays the default sound from the options.
        services_.Player().PlayWav(useDefault ? engine_.Options.DefSound : text.toStdString());
    });
}

// ------------------------------------------------------------ state

bool AccountsPageWidget::HasPendingEdits() const {
    // Pending edits are read off the Save button, which FieldChanged and AddAccount enable and
    // ShowAccount and SaveAccount disable.
    return save_->isEnabled();
}

int AccountsPageWidget::SelectedTab() const {
    return tabs_->currentIndex();
}

void AccountsPageWidget::SelectTab(int tab) {
    tabs_->setCurrentIndex(tab);
}

bool AccountsPageWidget::CanDelete() const {
    // name_ is enabled only while an account is loaded (see EnableFields).
    return tabs_->count() > 0 && name_->isEnabled();
}

TAccountFields AccountsPageWidget::Fields() const {
    TAccountFields f;
    f.Name = name_->text().toStdString();
    f.Server = server_->text().toStdString();
    f.Port = port_->text().toStdString();
    f.Protocol = protocol_->currentText().toStdString();
    f.Login = login_->text().toStdString();
    f.Password = password_->text().toStdString();
    f.MailProgram = program_->text().toStdString();
    f.Sound = sound_->text().toStdString();
    f.Color = color_->colorText();
    // The interval goes back as text through FloatToStr; ServerEnabled records whether the chosen
    // protocol uses a server.
    f.Interval = FloatToStr(interval_->value());
    f.Enabled = enabled_->isChecked();
    f.ServerEnabled = server_->isEnabled();
    return f;
}

void AccountsPageWidget::SetFields(const TAccountFields& f) {
    // filling_ keeps each setText below from running FieldChanged.
    filling_ = true;
    name_->setText(QString::fromStdString(f.Name));
    FillProtocols();
    const QString prot = QString::fromStdString(f.Protocol);
    // A saved protocol missing from the engine's list is appended so it can still be shown and
    // selected.
    if (protocol_->findText(prot) < 0)
        protocol_->addItem(prot);
    protocol_->setCurrentIndex(protocol_->findText(prot));
    server_->setText(QString::fromStdString(f.Server));
    port_->setText(QString::fromStdString(f.Port));
    // Server and port are editable only when the account uses them and the fields are enabled; in
    // ShowAccount, EnableFields runs before this.
    server_->setEnabled(f.ServerEnabled && name_->isEnabled());
    port_->setEnabled(f.ServerEnabled && name_->isEnabled());
    login_->setText(QString::fromStdString(f.Login));
    password_->setText(QString::fromStdString(f.Password));
    program_->setText(QString::fromStdString(f.MailProgram));
    sound_->setText(QString::fromStdString(f.Sound));
    color_->setColor(StringToColorDef2(f.Color, 0x808080));
    enabled_->setChecked(f.Enabled);
    // An interval that does not parse shows as 0.
    interval_->setValue(StrToFloatOpt(f.Interval).value_or(0));
    filling_ = false;
}

void AccountsPageWidget::FillProtocols() {
    // Signals are blocked so that clearing and refilling the list emit no index changes.
    const QSignalBlocker block(protocol_);
    protocol_->clear();
    for (const TProtocol& p : engine_.Protocols)
        protocol_->addItem(QString::fromStdString(p.Name));
}

void AccountsPageWidget::EnableFields(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             name_, server_, protocol_, port_, login_, password_, program_, sound_, color_,
             enabled_, browseProgram_, browseSound_, testSound_, interval_})
        w->setEnabled(on);
}

void AccountsPageWidget::UpdateIntervalRow() {
    intervalRow_->setVisible(engine_.Options.TimerAccount);
}

void AccountsPageWidget::ShowSheet() {
    // Sheet 0 is the editor and sheet 1 the no-accounts label.
    sheets_->setCurrentIndex(tabs_->count() > 0 ? 0 : 1);
    if (tabs_->count() == 0)
        EnableFields(false);
}

void AccountsPageWidget::RebuildTabs(int select) {
    // filling_ and the blocker keep the tab handler from prompting or showing accounts while tabs
    // are removed and re-added.
    filling_ = true;
    {
        const QSignalBlocker block(tabs_);
        while (tabs_->count() > 0)
            tabs_->removeTab(0);
        for (int n = 1; n <= engine_.NumAccounts(); ++n)
            tabs_->addTab(QString::fromStdString(engine_.Accounts.Get(n)->Name));
        // A selection past the last tab is clamped; with no tabs it becomes -1, so ShowAccount(0)
        // is called.
        if (select >= tabs_->count())
            select = tabs_->count() - 1;
        tabs_->setCurrentIndex(select);
    }
    filling_ = false;
    ShowAccount(select + 1);
}

void AccountsPageWidget::ShowAccount(int num) {
    UpdateIntervalRow();
    // The account left keeps the name it has, not one typed and dropped.
    if (shownTab_ >= 0 && shownTab_ < tabs_->count())
        if (const TAccountItemPtr left = engine_.Accounts.Get(shownTab_ + 1))
            tabs_->setTabText(shownTab_, QString::fromStdString(left->Name));
    shownTab_ = num - 1;
    TAccountFields f;
    // engine_.ShowAccount fills f and reports whether account num exists; when it does not, the
    // fields are disabled and keep their old text.
    const bool exists = engine_.ShowAccount(num, f);
    EnableFields(exists);
    if (exists)
        SetFields(f);
    // Showing an account drops any unsaved edit state.
    accChanged_ = false;
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    ShowSheet();
}

void AccountsPageWidget::Activated() {
    const int mailTab = services_.MailTab();
    // MailTab is 1-based: the mail tab's account is preselected, or the first account when MailTab
    // is 0.
    RebuildTabs(engine_.NumAccounts() > 0 ? std::max(0, mailTab - 1) : -1);
}

void AccountsPageWidget::FieldChanged() {
    if (filling_)
        return;
    // A new account stays savable even when its fields equal what the engine holds.
    accChanged_ = engine_.AccountChanged(shownTab_, Fields()) || engine_.FNewAccount;
    save_->setEnabled(accChanged_);
    cancel_->setEnabled(accChanged_);
}

void AccountsPageWidget::ProtocolChosen(int row) {
    if (row >= 0 && row < int(engine_.Protocols.size())) {
        const TProtocol& p = engine_.Protocols[size_t(row)];
        // A negative port marks a protocol without server and port, so both fields are cleared and
        // disabled; otherwise the protocol's port replaces the typed one.
        if (p.Port < 0) {
            server_->clear();
            port_->clear();
            server_->setEnabled(false);
            port_->setEnabled(false);
        } else {
            server_->setEnabled(true);
            port_->setEnabled(true);
            port_->setText(QString::number(p.Port));
        }
    }
    // The account takes the protocol when it is saved, never before.
    FieldChanged();
}

bool AccountsPageWidget::PortAcceptable() const {
    // A disabled port field is not used, so any text passes.
    if (!port_->isEnabled())
        return true;
    bool ok = false;
    const int port = port_->text().trimmed().toInt(&ok);
    // E.g. " 110 " passes after trimming, while "0", "70000" or non-numeric text fail.
    return ok && port >= 1 && port <= 65535;
}

// ------------------------------------------------------------ commands

bool AccountsPageWidget::AskToSave() {
    if (!accChanged_)
        return true;
    const MessageAnswer a =
        platform::showMessage({MessageKind::Confirmation,
                               {},
                               Tr()("Account Info changed.\r\nDo you want to save it?"),
                               true});
    // Returns false to keep the user on the current account, both on Cancel and when the save
    // fails; No drops the edits together with a new account.
    if (a == MessageAnswer::Cancel)
        return false;
    if (a == MessageAnswer::Yes)
        return SaveAccount();
    if (engine_.FNewAccount)
        DiscardNewAccount();
    accChanged_ = false;
    return true;
}

void AccountsPageWidget::DiscardNewAccount() {
    // Acts only while a new account exists; it is removed as the last item, and its tab is removed
    // with signals blocked.
    if (!engine_.FNewAccount || engine_.NumAccounts() == 0)
        return;
    const int last = engine_.NumAccounts();
    engine_.Accounts.Items.erase(engine_.Accounts.Items.begin() + (last - 1));
    engine_.FNewAccount = false;
    {
        const QSignalBlocker block(tabs_);
        if (last - 1 < tabs_->count())
            tabs_->removeTab(last - 1);
    }
    // shownTab_ is pulled back onto an existing tab when it pointed at the removed one.
    if (shownTab_ >= tabs_->count())
        shownTab_ = tabs_->count() - 1;
    services_.AccountsChanged();
}

void AccountsPageWidget::AddAccount() {
    // The editor sheet is shown first, so a double-click on the label leads straight to the
    // editor.
    sheets_->setCurrentIndex(0);
    if (!AskToSave())
        return;
    engine_.AddAccount();
    engine_.FNewAccount = true;
    const TrFn tr = Tr();
    {
        // Signals are blocked so selecting the new tab does not run the tab handler's save prompt
        // and ShowAccount.
        const QSignalBlocker block(tabs_);
        tabs_->addTab(ui::Tr(tr, "NoName"));
        tabs_->setCurrentIndex(tabs_->count() - 1);
    }
    services_.AccountsChanged();
    shownTab_ = tabs_->count() - 1;
    EnableFields(true);
    UpdateIntervalRow();
    TAccountFields f;
    f.Enabled = true;
    f.Name = tr("NoName");
    f.Protocol = engine_.Protocols.empty() ? "POP3" : engine_.Protocols[0].Name;
    f.Port = "110";
    f.MailProgram = tr(kDefaultProgram);
    f.Sound = tr(kDefaultSound);
    f.Color = "clRed";
    f.Interval = "0";
    SetFields(f);
    // Marked as changed at once so Save and Cancel are live for the default values.
    accChanged_ = true;
    save_->setEnabled(true);
    cancel_->setEnabled(true);
    ShowSheet();
    name_->setFocus();
    name_->selectAll();
    services_.ClearMailIndex();
}

bool AccountsPageWidget::SaveAccount() {
    const int num = shownTab_ + 1;
    const TAccountItemPtr acc = engine_.Accounts.Get(num);
    if (!acc)
        return false;
    // The port is checked before anything reaches the engine, and the field gets focus for
    // correction.
    if (!PortAcceptable()) {
        platform::showMessage(MessageKind::Error,
                              Tr()("The port must be a number from 1 to 65535."));
        port_->setFocus();
        return false;
    }
    engine_.SaveAccountNum(num, Fields());
    // A failure writing the account's settings is shown and returns false, which leaves the edit
    // pending with Save still enabled.
    try {
        engine_.SaveAccountINI(num);
    } catch (const std::exception& e) {
        platform::showMessage(MessageKind::Error, e.what());
        return false;
    }
    // The shared callback, when set, runs after every saved or deleted account.
    if (shared_.fillRuleAccounts)
        shared_.fillRuleAccounts();
    {
        const QSignalBlocker block(tabs_);
        tabs_->setTabText(shownTab_, QString::fromStdString(acc->Name));
    }
    services_.AccountsChanged();
    // ShowIcon runs for the mail tab's number and then for the saved account's number.
    services_.ShowIcon(services_.MailTab());
    services_.ShowIcon(num);
    accChanged_ = false;
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    return true;
}

void AccountsPageWidget::CancelEdits() {
    // A new account is dropped and the tabs rebuilt, which selects the last remaining tab.
    if (engine_.FNewAccount) {
        DiscardNewAccount();
        RebuildTabs(tabs_->count() - 1);
        return;
    }
    // Edits never reached the account: showing it again drops them.
    ShowAccount(shownTab_ + 1);
}

void AccountsPageWidget::DeleteAccount() {
    if (engine_.FNewAccount) {
        DiscardNewAccount();
        RebuildTabs(tabs_->count() - 1);
        return;
    }
    const int num = shownTab_ + 1;
    try {
        // A num below 1 or a refused delete leaves everything as it was; an exception still
        // refreshes the page.
        if (num < 1 || !engine_.DeleteAccount(num))
            return;
    } catch (const std::exception& e) {
        // Gone from the accounts, not from every file: the page follows the accounts.
        platform::showMessage(MessageKind::Error, e.what());
    }
    if (shared_.fillRuleAccounts)
        shared_.fillRuleAccounts();
    services_.AccountsChanged();
    RebuildTabs(engine_.NumAccounts() > 0 ? 0 : -1);
}

// Ends the test on the page when the engine drops the request unrun (a
// stop), as it calls nothing then.
struct AccountsPageWidget::TestTicket {
    QPointer<AccountsPageWidget> page;
    bool ended = false;
    // Without a finished call, this queues TestEnded(Cancelled) on the application object's
    // thread; the QPointer turns it into a no-op once the page is gone.
    ~TestTicket() {
        if (!ended)
            QMetaObject::invokeMethod(
                qApp,
                [page = page] {
                    if (page)
                        page->TestEnded(platform::JobStatus::Cancelled, {});
                },
                Qt::QueuedConnection);
    }
};

void AccountsPageWidget::TestAccount() {
    // Only one test runs at a time, and only while an account is shown.
    if (shownTab_ < 0 || testing_)
        return;
    const TrFn tr = Tr();
    if (!PortAcceptable()) {
        platform::showMessage(MessageKind::Error, tr("The port must be a number from 1 to 65535."));
        return;
    }
    TestAccountInput input;
    input.fields = Fields();
    input.options = engine_.Options;
    input.lang = engine_.Lang;
    input.protocols = engine_.Protocols;
    // input is a copy captured by value in the operation, so the job reads no page widgets.
    input.dial = dial_;
    // A plug-in's protocol object is one for all accounts: a check may be using it.
    bool pluginProtocol = false;
    // Every protocol after the first in the engine's list counts as a plug-in protocol here.
    for (size_t i = 1; i < engine_.Protocols.size(); ++i)
        if (engine_.Protocols[i].Name == input.fields.Protocol)
            pluginProtocol = true;
    platform::JobRunner::Operation operation = [input](platform::JobContext& ctx) {
        ctx.notify(RunTestAccount(input, &ctx));
    };
    testResult_ = std::make_shared<TestAccountResult>();
    testing_ = true;
    testPlugin_ = pluginProtocol;
    // Raised here and lowered again in EndTest.
    if (pluginProtocol)
        ++shared_.plugins.ProtocolJobs;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The engine runs it between its checks, so that the plug-in's object
    // is never in two sessions at once; without the engine's runner a
    // running check refuses it.
    if (pluginProtocol) {
        auto ticket = std::make_shared<TestTicket>();
        ticket->page = this;
        // When the engine accepts the job, the result and the end arrive through EngineListener.
        if (engine_.RequestNetworkJob(operation, EngineListener(ticket)))
            return;
        ticket->ended = true; // the engine has no runner: not taken
    }
    // A plug-in test that the engine did not take must not run beside a running check.
    if (pluginProtocol && services_.CheckRunning()) {
        EndTest();
        platform::showMessage(MessageKind::Error, tr("Still Busy Checking"));
        return;
    }
    // Otherwise the test runs on a fresh JobFace: its notices fill testResult_ and its end calls
    // TestEnded.
    face_ = std::make_unique<telvo::ui::JobFace>();
    connect(face_.get(), &telvo::ui::JobFace::notice, this,
            [result = testResult_](const platform::JobNotice& n) { TakeResult(n, *result); });
    connect(face_.get(), &telvo::ui::JobFace::finished, this, &AccountsPageWidget::TestEnded);
    testJob_ = face_->start(std::move(operation));
}

platform::JobListener AccountsPageWidget::EngineListener(std::shared_ptr<TestTicket> ticket) {
    platform::JobListener listener;
    listener.notice = [result = testResult_](const platform::JobNotice& n) { TakeResult(n, *result); };
    // The test cannot ask anything interactively, so every question is declined.
    listener.question = [](std::shared_ptr<platform::JobQuestion> q) { q->decline(); };
    listener.finished = [ticket](platform::JobStatus status, const std::string& message) {
        // Setting ended first keeps the ticket's destructor from queuing a second end.
        ticket->ended = true;
        if (ticket->page)
            ticket->page->TestEnded(status, QString::fromStdString(message));
    };
    return listener;
}

void AccountsPageWidget::EndTest() {
    // Repeated calls do nothing, so both the destructor and TestEnded can call it.
    if (!testing_)
        return;
    testing_ = false;
    testJob_.reset();
    if (testPlugin_)
        --shared_.plugins.ProtocolJobs;
    QApplication::restoreOverrideCursor();
}

void AccountsPageWidget::TestEnded(platform::JobStatus status, const QString& message) {
    // An end that arrives after the test has already ended is ignored.
    if (!testing_)
        return;
    EndTest();
    const std::shared_ptr<TestAccountResult> result = testResult_;
    // A failure without an error from the test falls back to the runner's message.
    if (status == platform::JobStatus::Failed && result->error.empty())
        result->error = message.toStdString();
    auto reportError = [this, result] {
        if (!result->error.empty())
            platform::showMessage(MessageKind::Error, result->error);
        emit testFinished();
    };
    // Without a login only the error is shown; with a login the connection report opens first, and
    // the error and testFinished follow when it closes.
    if (!result->loggedIn) {
        reportError();
        return;
    }
    QDialog* memo = MakeMemo(ui::Tr(Tr(), "Connection Info"), QString::fromStdString(result->report),
                             450, 250, window());
    // The dialog deletes itself when closed, and report_ keeps a handle to it.
    memo->setAttribute(Qt::WA_DeleteOnClose);
    memo->setModal(true);
    report_ = memo;
    connect(memo, &QDialog::finished, this, reportError);
    memo->show();
}

// ------------------------------------------------------------ events

bool AccountsPageWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == noAccounts_ && event->type() == QEvent::MouseButtonDblClick) {
        AddAccount();
        return true;
    }
    if (watched == program_ || watched == sound_) {
        auto* edit = static_cast<QLineEdit*>(watched);
        const QString placeholder =
            ui::Tr(Tr(), watched == program_ ? kDefaultProgram : kDefaultSound);
        // The placeholder is cleared on focus so typing starts empty, and a blank field gets it
        // back when focus leaves; the event is passed on in both cases.
        if (event->type() == QEvent::FocusIn && edit->text() == placeholder) {
            edit->clear();
        } else if (event->type() == QEvent::FocusOut && edit->text().trimmed().isEmpty()) {
            edit->setText(placeholder);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace telvo::notifier::ui
