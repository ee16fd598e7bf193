#include "notifier/ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "common/text.h"
#include "notifier/mailview.h"
#include "notifier/traymodel.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/maillist.h"
#include "notifier/ui/previewform.h"
#include "notifier/ui/sleepwatch.h"
#include "notifier/ui/translate.h"
#include "notifier/ui/uiutils.h"
#include "notifier/utils.h"
#include "platform/job.h"
#include "platform/launcher.h"
#include "platform/ui/bars.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/skins.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/tray.h"

namespace telvo::notifier::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

const std::vector<PopSkin>& PopSkins() {
    static const std::vector<PopSkin> skins = {
        {"Black", "MySkin_Black1"},
        {"Blue", "MySkin_Blue1"},
        {"Caramel", "MySkin_Caramel1"},
        {"Coffee", "MySkin_Coffee1"},
        {"GlassOceans", "MySkin_GlassOceans1"},
        {"iMaginary", "MySkin_iMaginary1"},
        {"Lilian", "MySkin_Lilian1"},
        {"LiquidSky", "MySkin_LiquidSky1"},
        {"LondonLiquidSky", "MySkin_LondonLiquidSky1"},
        {"McSkin", "MySkin_McSkin1"},
        {"MoneyTwins", "MySkin_MoneyTwins1"},
        {"Office2007Black", "MySkin_Office2007Black1"},
        {"Office2007Blue", "MySkin_Office2007Blue1"},
        {"Office2007Green", "MySkin_Office2007Green1"},
        {"Office2007Pink", "MySkin_Office2007Pink1"},
        {"Office2007Silver", "MySkin_Office2007Silver1"},
        {"Silver", "MySkin_Silver1"},
        {"Stardust", "MySkin_Stardust1"},
        {"Summer2008", "MySkin_Summer20081"},
        {"Valentine", "MySkin_Valentine1"},
        {"MySkin_Xmas2008Blue", "MySkin_Xmas2008Blue1"},
        {"Dark Side", "MySkin_Dark Side1"},
        {"Pumpkin", "MySkin_Pumpkin1"},
    };
    return skins;
}

PopMainWindow::PopMainWindow(PopWindowSetup setup)
    : setup_(std::move(setup)), layout_(&PageLayouts().front()) {
    setObjectName("frmPopMain");
    setWindowTitle("TelvoPop");
    setMinimumSize(418, 340);
    // Notices of jobs come back as queued calls on this window: none runs
    // once the window is gone.
    runner_ = std::make_unique<platform::JobRunner>([this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    });
    player_ = setup_.player ? setup_.player : std::shared_ptr<SoundPlayer>(MakeSoundPlayer());
    factory_ = setup_.pages ? std::move(setup_.pages) : MakePageFactory();
    engine_ = std::make_unique<Notifier>(this);
    engine_->SetJobRunner(runner_.get());
    if (setup_.hotKeys) engine_->SetHotKeyRegistrar(setup_.hotKeys);
    // Windows' power events: 4 a suspend, 18 the resume that follows it.
    if (setup_.sleep)
        connect(setup_.sleep, &SleepWatch::PrepareForSleep, this,
                [this](bool start) { engine_->PowerBroadcast(start ? 4 : 18); });
    engine_->OnCheckJobsDone = [this] { EnableStop(false); };
    QFont f = font();
    ssCol_ = palette().color(QPalette::Window);

    globalTimer_.setTimerType(Qt::CoarseTimer);
    connect(&globalTimer_, &QTimer::timeout, this, [this] { engine_->GlobalTimerTimer(); });
    firstWait_.setSingleShot(true);
    connect(&firstWait_, &QTimer::timeout, this, [this] { engine_->OnFirstWait(); });

    BuildActions();
    BuildRibbon();
    BuildPages();
    BuildStatusBar();
    BuildMenus();
    BuildTray();
    setAcceptDrops(true);
    SelectPage(pgMail);
    ApplyLayout(layout_->name);
    connect(&actionUpdate_, &QTimer::timeout, this, [this] { UpdatePageActions(); });
    actionUpdate_.start(250);
}

PopMainWindow::~PopMainWindow() {
    // A check still running ends first; what it posts finds no window.
    engine_->StopAll();
    if (frmInfo) frmInfo->close();
    delete FInfoForm.data();
    try {
        if (started_ && !optionsSaved_ && !engine_->IniName.empty()) engine_->SaveOptionsFile(false);
    } catch (const std::exception& e) {
        platform::showMessageOnConsole({platform::MessageKind::Error, "", e.what()});
    }
    accountsPage.reset();
    optionsPage.reset();
    rulesPage.reset();
    // the grids read the list's source until they go
    delete goodGrid;
    delete junkGrid;
    engine_.reset();
    runner_.reset();
}

std::string PopMainWindow::T(const std::string& s) const {
    return engine_->Options.Language == 0 ? s : engine_->Lang.Translate(s, engine_->Options.Language);
}

QString PopMainWindow::FontFamily() const { return font().family(); }

QAction* PopMainWindow::Action(const QString& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

std::vector<QAction*> PopMainWindow::Actions() {
    std::vector<QAction*> out;
    for (auto& [name, a] : actions_) out.push_back(a);
    return out;
}

std::vector<QToolBar*> PopMainWindow::ToolBars(bool forPreview) {
    if (forPreview) return {preview->toolbar};
    return {goodBar, junkBar, accountsBar, rulesBar};
}

// ------------------------------------------------------------ building

void PopMainWindow::BuildRibbon() {
    ribbon = new telvo::ui::Ribbon(this);
    ribbon->setObjectName("Ribbon1");
    ribbon->setApplicationButtonText("TelvoPop");
    ribbon->addQuickAccess(Action("actCheckAll"));
    ribbon->addQuickAccess(Action("actStopChecking"));
    ribbon->applicationMenu()->addAction(Action("actCheckAll"));

    auto* mail = ribbon->addTab("Mail");
    auto* check = mail->addGroup("Check Mail");
    auto* checkMenu = new QMenu(this);
    checkMenu->addAction(Action("actCheckAll"));
    checkMenu->addAction(Action("actCheck"));
    check->addDropDownButton(Action("actCheckAll"), checkMenu, true);
    check->addLargeButton(Action("actStopChecking"));
    mail->addGroup("Email program")->addLargeButton(Action("actStartProgram"));
    mail->addGroup("Close to tray")->addLargeButton(Action("actToTray"));
    barAccounts = mail->addGroup("Email accounts")->addCombo("Accounts", {}, false, 160);
    barAccounts->setObjectName("BarAccounts");
    auto* views = mail->addGroup("Page views");
    QStringList skins;
    for (auto& s : PopSkins()) skins << s.caption;
    skinCombo = views->addCombo("Skin", skins, false, 140);
    skinCombo->setObjectName("SkinCombo");
    QStringList layouts;
    for (auto& l : PageLayouts()) layouts << Q(l.name);
    barLayout = views->addCombo("Page Layout", layouts, false, 140);
    barLayout->setObjectName("BarLayout");
    mail->addGroup("Information")->addLargeButton(Action("actLegend"));

    auto* acc = ribbon->addTab("Accounts")->addGroup("Email account options");
    for (const char* a : {"actAddAccount", "actDeleteAccount", "actTestAccount"}) acc->addLargeButton(Action(a));

    auto* optTab = ribbon->addTab("Options");
    auto* opt = optTab->addGroup("Options");
    auto* adv = optTab->addGroup("Advanced Options");
    const char* const pageNames[] = {"Interval", "Defaults", "General Options", "Advanced", "User Interface",
                                     "Miscellaneous", "Mouse Buttons", "Hot-Keys", "White/Black List",
                                     "Plug-Ins"};
    // numbers: 0 Interval .. 9 Plug-Ins; Advanced, User Interface and
    // Miscellaneous sit in the second group
    for (int n : {0, 1, 2, 6, 7, 8, 9, 3, 4, 5}) {
        auto* a = new QAction(pageNames[n], this);
        a->setObjectName(QString("actOptionPage%1").arg(n));
        a->setProperty("category", "Window");
        a->setIcon(QIcon(QPixmap::fromImage(images_.options[size_t(n)])));
        connect(a, &QAction::triggered, this, [this, n] {
            if (optionsPage) optionsPage->OpenPage(n);
        });
        actions_[a->objectName()] = a;
        (n >= 3 && n <= 5 ? adv : opt)->addLargeButton(a);
    }

    auto* rules = ribbon->addTab("Rules")->addGroup("Rule Options");
    for (const char* a : {"actRuleAdd", "actRuleDelete", "actRulesImport"}) rules->addLargeButton(Action(a));
    auto* about = ribbon->addTab("About")->addGroup("");
    about->addHyperlink(Action("actHomePage"));

    connect(ribbon, &telvo::ui::Ribbon::currentTabChanging, this, [this](int from, int) {
        // the page left keeps what was typed in it
        EditorPage* page = from == pgAccounts  ? static_cast<EditorPage*>(accountsPage.get())
                           : from == pgOptions ? static_cast<EditorPage*>(optionsPage.get())
                           : from == pgRules   ? static_cast<EditorPage*>(rulesPage.get())
                                               : nullptr;
        if (page && page->HasPendingEdits()) page->SavePendingEdits();
    });
    connect(ribbon, &telvo::ui::Ribbon::currentTabChanged, this, [this](int index) {
        if (index < 0 || index > pgAbout) return;
        pageControl->setCurrentIndex(index);
        UpdateAccounts();
        if (index == pgOptions && optionsPage) optionsPage->OpenPage(0);
        if (index == pgAccounts && accountsPage) accountsPage->Activated();
        if (index == pgRules && rulesPage) rulesPage->Activated();
        if (index == pgOptions && optionsPage) optionsPage->Activated();
        if (index == pgMail) engine_->MarkViewed(-1);
        UpdatePageActions();
    });
    connect(barAccounts, &QComboBox::activated, this, [this](int index) {
        if (ribbon->currentTab() != pgMail) return;
        ShowMailAccount(index, true);
        if (index >= 0 && barAccounts->count() > 0) ShowStatusBar(index);
    });
    connect(skinCombo, &QComboBox::activated, this, [this](int index) {
        PaintColor(index);
        SetColors();
        engine_->Options.SkinInt = index;
    });
    connect(barLayout, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(PageLayouts().size())) ApplyLayout(PageLayouts()[size_t(index)].name);
    });
    setMenuWidget(ribbon);
}

void PopMainWindow::BuildPages() {
    pageControl = new QStackedWidget(this);
    pageControl->setObjectName("PageControl1");
    auto* mail = new QWidget(pageControl);
    mail->setObjectName("cMail");
    BuildMailPage(mail);
    pageControl->addWidget(mail);

    auto* acc = new QWidget(pageControl);
    acc->setObjectName("cAccounts");
    auto* accLayout = new QVBoxLayout(acc);
    accLayout->setContentsMargins(0, 0, 0, 0);
    accountsBar = new telvo::ui::ToolBar("Accounts", acc);
    accountsBar->setObjectName("barAccountTools");
    for (const char* a : {"actAddAccount", "actDeleteAccount", "actTestAccount"}) accountsBar->addButton(Action(a));
    accLayout->addWidget(accountsBar);
    accountsPage = factory_->MakeAccountsPage(*this, acc);
    accLayout->addWidget(accountsPage->Widget(), 1);
    pageControl->addWidget(acc);

    auto* opt = new QWidget(pageControl);
    opt->setObjectName("cOptions");
    auto* optLayout = new QVBoxLayout(opt);
    optLayout->setContentsMargins(0, 0, 0, 0);
    optionsPage = factory_->MakeOptionsPage(*this, opt);
    optLayout->addWidget(optionsPage->Widget(), 1);
    pageControl->addWidget(opt);

    auto* rules = new QWidget(pageControl);
    rules->setObjectName("cRules");
    auto* rulesLayout = new QVBoxLayout(rules);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    rulesBar = new telvo::ui::ToolBar("Rules", rules);
    rulesBar->setObjectName("barRuleTools");
    for (const char* a : {"actRuleAdd", "actRuleDelete", "actRulesImport"}) rulesBar->addButton(Action(a));
    rulesLayout->addWidget(rulesBar);
    rulesPage = factory_->MakeRulesPage(*this, rules);
    rulesLayout->addWidget(rulesPage->Widget(), 1);
    pageControl->addWidget(rules);

    auto* about = new QWidget(pageControl);
    about->setObjectName("cAbout");
    auto* aboutLayout = new QVBoxLayout(about);
    auto* title = new QLabel("TelvoPop", about);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    aboutLayout->addWidget(title);
    lblVersion = new QLabel("version 2009.2", about);
    lblVersion->setObjectName("lblVersion");
    aboutLayout->addWidget(lblVersion);
    auto* credit = new QLabel("A mail notifier of the Telvo suite. <a href=\"https://telvo.example/\">telvo.example</a>",
                              about);
    credit->setTextFormat(Qt::RichText);
    credit->setOpenExternalLinks(false);
    connect(credit, &QLabel::linkActivated, this, [](const QString& link) {
        platform::CurrentLauncher().OpenDocument(link.toStdString());
    });
    aboutLayout->addWidget(credit);
    aboutLayout->addStretch();
    pageControl->addWidget(about);
    setCentralWidget(pageControl);
}

void PopMainWindow::BuildMailPage(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    tabMail = new QTabBar(page);  // never shown: it names the current account
    tabMail->setObjectName("tabMail");
    tabMail->hide();
    sourceOwner_ = std::make_unique<MailListSource>(engine_->Accounts);
    source = sourceOwner_.get();
    std::vector<QIcon> icons;
    for (size_t i = 0; i < images_.listView.size(); ++i) icons.push_back(images_.ListIcon(int(i)));

    splitter3 = new QSplitter(Qt::Horizontal, page);
    splitter3->setObjectName("Splitter3");
    splitter3->setHandleWidth(8);
    auto* mainArea = new QWidget(splitter3);
    mainArea->setObjectName("PanelMain");
    auto* mainLayout = new QVBoxLayout(mainArea);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    splitter4 = new QSplitter(Qt::Horizontal, mainArea);
    splitter4->setObjectName("Splitter4");
    splitter4->setHandleWidth(8);
    mainLayout->addWidget(splitter4);

    panelMailLeft = new QWidget(splitter4);
    panelMailLeft->setObjectName("PanelMailLeft");
    auto* left = new QVBoxLayout(panelMailLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    goodBar = new telvo::ui::ToolBar("Clean EMail", panelMailLeft);
    goodBar->setObjectName("barGood");
    goodBar->addHeading("Clean EMail");
    for (const char* a : {"actDelete", "actNewMail", "actReply", "actHideViewed", "actMarkSpam"})
        goodBar->addButton(Action(a));
    left->addWidget(goodBar);
    goodGrid = new MailGrid(*source, engine_->Accounts, false, icons, panelMailLeft);
    goodGrid->setObjectName("Grid1TableView1");
    left->addWidget(goodGrid, 1);

    panelMailRight = new QWidget(splitter4);
    panelMailRight->setObjectName("PanelMailRight");
    auto* right = new QVBoxLayout(panelMailRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    junkBar = new telvo::ui::ToolBar("Junk Email", panelMailRight);
    junkBar->setObjectName("barJunk");
    junkBar->addHeading("Junk Email");
    // bound to no command, as designed
    auto* junkDelete = new QAction(images_.Action(ciDelete), "Delete", this);
    junkDelete->setObjectName("actJunkDelete");
    junkDelete->setEnabled(false);
    auto* junkHide = new QAction(images_.Action(ciHide), "Hide", this);
    junkHide->setObjectName("actJunkHide");
    junkBar->addButton(junkDelete);
    junkBar->addButton(junkHide);
    auto* spamMenu = new QMenu(this);
    spamMenu->addAction(Action("actDeleteSpam"));
    junkBar->addDropDown(Action("actSpam"), spamMenu);
    junkBar->addButton(Action("actUnmarkSpam"));
    right->addWidget(junkBar);
    junkGrid = new MailGrid(*source, engine_->Accounts, true, icons, panelMailRight);
    junkGrid->setObjectName("GridTableView2");
    right->addWidget(junkGrid, 1);

    panelPreview = new QWidget(splitter3);
    panelPreview->setObjectName("PanelPreview");
    auto* pv = new QVBoxLayout(panelPreview);
    pv->setContentsMargins(0, 0, 0, 0);
    preview = new PreviewForm(panelPreview);
    pv->addWidget(preview);
    layout->addWidget(splitter3, 1);

    currentView_ = goodGrid;
    ConnectGrid(goodGrid);
    ConnectGrid(junkGrid);
    connect(preview, &PreviewForm::stopRequested, this, [this] {
        previewState.stop = true;
        preview->btnOk->setEnabled(true);
        engine_->StopAll();
    });
    connect(preview, &PreviewForm::linkActivated, this, &PopMainWindow::OnPreviewLink);
    connect(preview->actSave, &QAction::triggered, this, &PopMainWindow::OnPreviewSave);
    connect(preview->actPrint, &QAction::triggered, this, &PopMainWindow::OnPreviewPrint);
    connect(preview->actReply, &QAction::triggered, this, &PopMainWindow::OnPreviewReply);
    connect(preview->actDelete, &QAction::triggered, this, &PopMainWindow::OnPreviewDelete);
    connect(preview->actOpen, &QAction::triggered, this, &PopMainWindow::OnPreviewOpen);
    connect(preview->actCustomize, &QAction::triggered, this,
            [this] { factory_->ShowCustomizeDlg(*this, true); });
}

void PopMainWindow::ConnectGrid(MailGrid* grid) {
    connect(grid, &MailGrid::pressed, this, [this, grid] { currentView_ = grid; });
    connect(grid, &telvo::ui::Grid::rowDoubleClicked, this, [this, grid](int) { Preview(grid); });
    connect(grid, &MailGrid::keyTyped, this, [this](int key) {
        if (key != '.' || !currentView_ || currentView_->SelectedCount() == 0) return;
        // the first selected row of the good list decides
        auto refs = goodGrid->SelectedRefs();
        auto first = refs.empty() ? nullptr : engine_->FindMail(refs.front());
        if (first && first->ToDelete)
            OnUndelete();
        else
            OnDelete();
    });
    connect(grid, &telvo::ui::Grid::focusedRowChanged, this, [this, grid](int row) {
        if (suspendFocus_ || grid->Restoring()) return;
        preview->ClearAll();
        const auto* r = source->RowAt(row);
        if (!r || !r->item || engine_->Accounts.Get(r->num) == nullptr) return;
        if (!Trim(r->item->Fields().Body).empty()) Preview(grid);
    });
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, grid] { EnableSelectionActions(grid); });
}

void PopMainWindow::BuildStatusBar() {
    statusBar = new telvo::ui::StatusBar(this);
    statusBar->setObjectName("StatusBar");
    for (int w : {280, 70, 70, 70, 70}) statusBar->addPanel(w);
    panProgress = statusBar->addProgressPanel(1, "Stop and disconnect.");
    panProgress->setStopAction(Action("actStopChecking"));
    panProgress->finish();
    setStatusBar(statusBar);
    ShowStatusBar(0);
}

void PopMainWindow::BuildTray() {
    tray = new telvo::ui::TrayIcon(this, setup_.trayAvailable);
    tray->setContextMenu(nullptr);
    tray->setIcon(images_.PopIcon(popClosed));
    tray->setToolTip("TelvoPop");
    auto mouse = [this](TMouseCommand type) {
        const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
        engine_->DoMouseCommand(type, shift);
    };
    connect(tray, &telvo::ui::TrayIcon::clicked, this, [mouse] { mouse(mcClick); });
    connect(tray, &telvo::ui::TrayIcon::doubleClicked, this, [this, mouse] {
        engine_->FDoubleClicked = true;
        mouse(mcDblClick);
    });
    connect(tray, &telvo::ui::TrayIcon::middleClicked, this, [mouse] { mouse(mcMClick); });
    connect(tray, &telvo::ui::TrayIcon::contextMenuRequested, this, [mouse] { mouse(mcRClick); });
}

// ------------------------------------------------------------ start-up

void PopMainWindow::Start(const std::vector<std::string>& args) {
    Notifier& e = *engine_;
    if (setup_.load) e.Load(setup_.iniPath, setup_.programFolder);
    if (e.Options.OnTop) setWindowFlag(Qt::WindowStaysOnTopHint);
    FKB = T("KB");
    source->SetUnit(FKB);
    lblVersion->setText(TQ("version") + " 2009.2");
    factory_->TranslateForm(this);
    goodGrid->SetCaptions([this](const std::string& s) { return T(s); });
    junkGrid->SetCaptions([this](const std::string& s) { return T(s); });
    RefreshTabs();
    UpdateAccounts();
    if (rulesPage) {
        rulesPage->FillRuleAccounts();
        rulesPage->ShowRules();  // read just now, after the page was made
    }
    LoadPosition();
    skinCombo->setCurrentIndex(std::clamp(int(e.Options.SkinInt), 0, int(PopSkins().size()) - 1));
    PaintColor(e.Options.SkinInt);
    LoadSkin();
    SetColors();
    UpdateRunClientImage();
    ApplyLayout(e.Options.Layout);
    factory_->LoadCustomizeFiles(*this);
    started_ = true;

    e.FMinimized = e.Options.Minimized;
    tray->show();
    const bool showAtStart = !e.Options.Minimized && !e.Options.PasswordProtect;
    if (showAtStart) {
        show();
    } else if (e.Options.PasswordProtect && !e.Options.Minimized) {
        e.FMinimized = true;
        QTimer::singleShot(0, this, [this] { ShowForm(false); });
    } else if (!tray->available()) {
        // no tray to come back from: the window waits minimized
        showMinimized();
    }
    UpdateTray();
    ShowMailAccount(0, true);
    e.StartTimers();
    for (const std::string& arg : args)
        if (IsSwitch(arg, "ACTION")) e.DoCommand(StrToAction(StrAfter(arg, ":")));
    setWindowTitle("Telvo Spam Killer");
}

void PopMainWindow::LoadPosition() {
    TWindowPos current;
    current.Left = x();
    current.Top = y();
    // The designed size: the ribbon's labels whole and room for the lists'
    // columns, within nine tenths of the work area (or all of it when the
    // ribbon needs that).
    QSize designed(1440, 900);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QSize work = s->availableGeometry().size();
        designed = designed.boundedTo(work * 9 / 10);
        designed.setWidth(std::max(designed.width(), std::min(ribbon->sizeHint().width(), work.width())));
    }
    current.Width = designed.width();
    current.Height = designed.height();
    TScreenInfo screen;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        screen.ScreenWidth = s->geometry().width();
        screen.ScreenHeight = s->geometry().height();
        const QRect work = s->availableGeometry();
        screen.WorkLeft = work.left();
        screen.WorkTop = work.top();
        screen.WorkWidth = work.width();
        screen.WorkHeight = work.height();
    }
    TWindowPos pos = engine_->LoadPosINI(current, screen);
    setGeometry(pos.Left, pos.Top, std::max(pos.Width, 418), std::max(pos.Height, 340));
    if (pos.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void PopMainWindow::SavePosition() {
    TWindowPos pos;
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    pos.Left = g.x();
    pos.Top = g.y();
    pos.Width = g.width();
    pos.Height = g.height();
    pos.Maximized = isMaximized();
    engine_->SavePosINI(pos);
}

// ------------------------------------------------------------ the window

void PopMainWindow::ShowForm(bool markAsViewed) {
    Notifier& e = *engine_;
    if (e.Options.PasswordProtect && e.FMinimized) {
        if (frmPassword) {
            frmPassword->raise();
            frmPassword->activateWindow();
            return;
        }
        raise();
        TfrmPassword dialog(FontFamily(), nullptr);
        frmPassword = &dialog;
        factory_->TranslateForm(&dialog);
        connect(&dialog, &TfrmPassword::shown, this, [this] { HideForm(); });
        const int answer = dialog.exec();
        const bool right = answer == QDialog::Accepted && dialog.Password().toStdString() == e.Options.Password;
        frmPassword = nullptr;
        if (!right) return;  // stays hidden, without a message
    }
    e.FMinimized = false;
    if (isMinimized())
        showNormal();
    else
        show();
    RaiseWindow();
    activateWindow();
    // The input goes where the user must answer first.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) modal->activateWindow();
    if (CurrentPage() == pgMail && markAsViewed && !e.FBusy) e.MarkViewed(-1);
}

void PopMainWindow::RaiseWindow() {
    raise();
    // A report or box waiting for the user stays above the window: under
    // it, it could not be seen, and the window takes no input while it is
    // open (a second start's bring-forward as a test ends hid the report).
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) modal->raise();
}

void PopMainWindow::HideForm() {
    engine_->FMinimized = true;
    if (engine_->Options.MinimizeTray && tray->available())
        hide();
    else
        showMinimized();
}

void PopMainWindow::ShowMessagesPage() {
    SelectPage(pgMail);
    ShowForm(true);
}

void PopMainWindow::ToggleShow() {
    if (engine_->FMinimized || !isVisible())
        ShowMessagesPage();
    else
        HideForm();
}

void PopMainWindow::SelectPage(int page) {
    if (ribbon->currentTab() != page) ribbon->setCurrentTab(page);
    pageControl->setCurrentIndex(page);
}

int PopMainWindow::CurrentPage() const { return pageControl->currentIndex(); }

void PopMainWindow::closeEvent(QCloseEvent* event) {
    // Without a notification area the hidden window could not be reached
    // again, nor the program ended ("Quit" is on the tray icon's menu):
    // closing it then ends the program.
    if (!quitting_ && engine_->Options.CloseMinimize && !engine_->FShutDown && tray->available()) {
        HideForm();
        event->ignore();
        return;
    }
    // The options are saved here rather than when the window goes, so that
    // what fails is said with the rest while someone can still read it.
    engine_->SavesOfTheEnd([this] {
        SavePosition();
        engine_->SaveState();
        if (started_ && !engine_->IniName.empty()) engine_->SaveOptionsAtTheEnd();
        optionsSaved_ = true;
    });
    event->accept();
    QApplication::quit();
}

void PopMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // minimizing hides the window to the tray
    if (isMinimized() && !engine_->FMinimized && engine_->Options.MinimizeTray && tray->available())
        QTimer::singleShot(0, this, [this] { HideForm(); });
    // Brought back by the window manager rather than the tray: shown as the
    // tray shows it (the password asked), so that errors are boxes again
    // instead of balloons nobody sees.
    if (!isMinimized() && isVisible() && engine_->FMinimized)
        QTimer::singleShot(0, this, [this] {
            if (engine_->FMinimized && isVisible() && !isMinimized()) ShowForm(false);
        });
}

namespace {
std::vector<std::string> DroppedFiles(const QMimeData* mime) {
    std::vector<std::string> files;
    if (mime)
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}
}  // namespace

void PopMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFiles(event->mimeData()).empty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void PopMainWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    // The opener's watcher tells from a thread of its own; the window may be
    // gone by then.
    engine_->SendFiles(files, [window = QPointer<PopMainWindow>(this)](const std::string& text) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [window, text] { if (window) window->Tell(platform::MessageKind::Error, text); },
                Qt::QueuedConnection);
    });
}

void PopMainWindow::Quit() {
    quitting_ = true;
    SavePosition();
    close();
}

// ------------------------------------------------------------ skins, layouts

void PopMainWindow::PaintColor(int skin) {
    if (skin < 0 || skin >= int(PopSkins().size())) return;
    const QString file = Q(AddBackSlash(engine_->ProgramFolder)) + telvo::ui::kSkinFileName;
    telvo::ui::skinController().loadSkin(file, PopSkins()[size_t(skin)].name);
}

void PopMainWindow::SetColors() {
    if (auto c = telvo::ui::skinController().elementColor("ContentColor")) ssCol_ = *c;
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(preview),
                       static_cast<QWidget*>(panProgress)}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, ssCol_);
        w->setPalette(pal);
    }
    if (frmNoAccounts) {
        QPalette pal = frmNoAccounts->palette();
        pal.setColor(QPalette::Window, ssCol_);
        frmNoAccounts->setPalette(pal);
    }
}

bool PopMainWindow::LoadSkin() {
    const QString file = Q(engine_->IniPath) + "TelvoPop.skin";
    if (!QFileInfo::exists(file) || !images_.LoadSkin(file)) return false;
    // the command buttons, the lists and the tray take the new images
    for (auto& [name, a] : actions_) {
        bool ok = false;
        const int image = a->property("image").toInt(&ok);
        if (ok && image >= 0) a->setIcon(images_.Action(image));
    }
    std::vector<QIcon> icons;
    for (size_t i = 0; i < images_.listView.size(); ++i) icons.push_back(images_.ListIcon(int(i)));
    for (MailGrid* g : {goodGrid, junkGrid}) {
        auto columns = g->gridModel()->columns();
        columns[0].images = QList<QIcon>(icons.begin(), icons.end());
        g->setColumns(std::move(columns));
    }
    tray->setIcon(images_.PopIcon(popClosed));
    return true;
}

void PopMainWindow::ApplyLayout(const std::string& name) {
    layout_ = &LayoutFor(name);
    const PageLayout& l = *layout_;
    engine_->Options.Layout = l.name;
    barLayout->setCurrentIndex(int(&l - PageLayouts().data()));  // the combo names the layout shown
    panelPreview->setVisible(l.preview);
    panelMailRight->setVisible(l.junk);
    splitter4->setOrientation(l.junkBelow ? Qt::Vertical : Qt::Horizontal);
    splitter3->setOrientation(l.previewBelow ? Qt::Vertical : Qt::Horizontal);
    const QSize page = pageControl->size().isValid() && pageControl->width() > 100 ? pageControl->size() : size();
    if (l.preview) {
        if (l.previewBelow) {
            const int h = std::max(200, page.height() - l.previewHeight - 8);
            splitter3->setSizes({h, l.previewHeight});
        } else {
            const int w = int(width() * l.previewWidthShare);
            splitter3->setSizes({std::max(100, page.width() - w - 8), w});
        }
    }
    if (l.junk) {
        const int span = l.junkBelow ? panelMailLeft->parentWidget()->height() : page.width();
        const int junk = int(std::max(100, span) * l.junkShare);
        splitter4->setSizes({std::max(100, span - junk - 8), junk});
    }
}

// ------------------------------------------------------------ status bar

void PopMainWindow::ShowStatusBar(int num) {
    const bool single = barAccounts && barAccounts->currentIndex() > 0;
    const int goodRows = goodGrid ? goodGrid->gridModel()->visibleRowCount() : 0;
    StatusBarTexts t = ShowStatusBarTexts(engine_->Accounts, num, engine_->Options.HideViewed, single, goodRows,
                                          FKB, [this](const std::string& s) { return T(s); });
    for (int i = 0; i < 5; ++i) statusBar->setPanelText(i, Q(t.panels[i]));
    // The counts and the size sum are short and always shown whole: their
    // panels grow to a longer number or translation, never below their width.
    for (int i = 1; i < 5; ++i) {
        QLabel* label = statusBar->panelLabel(i);
        const QMargins m = label->contentsMargins();
        const int needed = QFontMetrics(label->font()).horizontalAdvance(statusBar->panelText(i)) +
                           2 * label->frameWidth() + m.left() + m.right() + 2 * label->margin() + 6;
        if (needed <= label->minimumWidth()) continue;
        label->setFixedWidth(needed);
        statusBar->setPanelText(i, statusBar->panelText(i));  // shown again at the new width
    }
    auto acc = engine_->Accounts.Get(num);
    statusBar->setPanelHint(0, acc && !statusBar->textFits(0) ? Q(acc->Status) : QString());
}

void PopMainWindow::UpdateAccounts() {
    const int keep = barAccounts->currentIndex();
    barAccounts->clear();
    if (engine_->NumAccounts() == 0) return;
    barAccounts->addItem(TQ("All Accounts"));
    for (auto& a : engine_->Accounts.Items) barAccounts->addItem(Q(a->Name));
    // the choice stays while it names an account
    barAccounts->setCurrentIndex(keep >= 0 && keep < barAccounts->count() ? keep : 0);
}

void PopMainWindow::RefreshTabs() {
    while (tabMail->count() > engine_->NumAccounts()) tabMail->removeTab(tabMail->count() - 1);
    while (tabMail->count() < engine_->NumAccounts()) tabMail->addTab(QString());
    for (int n = 1; n <= engine_->NumAccounts(); ++n) {
        TabLook look = AccountTabLook(engine_->Accounts, n, itNormal, engine_->Options.HideViewed);
        tabMail->setTabText(n - 1, Q(look.caption));
        tabMail->setTabIcon(n - 1, images_.PopIcon(look.image));
    }
}

int PopMainWindow::MailTab() const {
    return engine_->NumAccounts() == 0 ? 0 : std::max(0, tabMail->currentIndex()) + 1;
}

int PopMainWindow::SelectedMailTab() { return MailTab(); }

void PopMainWindow::SetMailTab(int num) {
    if (num >= 1 && num <= tabMail->count()) tabMail->setCurrentIndex(num - 1);
}

void PopMainWindow::NextAccountTab(bool back) {
    const int page = CurrentPage();
    if ((page != pgMail && page != pgAccounts) || tabMail->count() == 0) return;
    const int n = tabMail->count();
    int next = tabMail->currentIndex() + (back ? -1 : 1);
    if (next >= n) next = 0;
    if (next < 0) next = n - 1;
    tabMail->setCurrentIndex(next);
    ShowMailAccount(next + 1, true);
    if (accountsPage) accountsPage->Activated();
}

void PopMainWindow::AccountsChanged() {
    RefreshTabs();
    UpdateAccounts();
    if (rulesPage) rulesPage->FillRuleAccounts();
    ShowMailAccount(AccountsComboIndex(), true);
    UpdateTray();
    UpdatePageActions();
}

void PopMainWindow::TranslateItems(const TrFn& tr) {
    QStringList layouts;
    for (auto& l : PageLayouts()) layouts << Q(l.name);
    SetComboItems(barLayout, layouts, tr);
    goodGrid->SetCaptions(tr);
    junkGrid->SetCaptions(tr);
    FKB = tr ? tr("KB") : "KB";
    source->SetUnit(FKB);
    UpdateAccounts();
}

void PopMainWindow::OptionsSaved() {
    factory_->TranslateForm(this);  // the language may have changed
    UpdateRunClientImage();
    FKB = T("KB");
    source->SetUnit(FKB);
    goodGrid->SetCaptions([this](const std::string& s) { return T(s); });
    junkGrid->SetCaptions([this](const std::string& s) { return T(s); });
    lblVersion->setText(TQ("version") + " 2009.2");
    if (engine_->Options.OnTop != bool(windowFlags() & Qt::WindowStaysOnTopHint)) {
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, engine_->Options.OnTop);
        if (shown) show();
    }
    ShowMailAccount(AccountsComboIndex(), true);
    UpdateTray();
}

void PopMainWindow::UpdateRunClientImage() {
    if (QAction* a = Action("actStartProgram"))
        a->setIcon(engine_->Options.MailProgram.empty() ? images_.Action(ciRunClient)
                                                        : GetBitmapFromFileIcon(engine_->Options.MailProgram, true));
}

int PopMainWindow::AccountsComboIndex() const { return std::max(0, barAccounts->currentIndex()); }

// ------------------------------------------------------------ mail lists

void PopMainWindow::ShowMailAccount(int num, bool clearIt) {
    Notifier& e = *engine_;
    if (num < 0 || num > e.NumAccounts()) return;
    auto acc = e.Accounts.Get(num);
    if (num > 0 && !acc->Mail) return;
    if (num > 0) ShowIcon(num, itNormal);
    const bool all = AccountsComboIndex() == 0;
    if (!clearIt && !all) {
        source->Changed();  // images and markers only
    } else {
        std::vector<MailListSource::Row> rows;
        auto add = [&](int n) {
            auto a = e.Accounts.Get(n);
            if (!a || !a->Mail) return;
            for (auto& m : *a->Mail) {
                if (e.Options.HideViewed && m->Viewed) continue;
                rows.push_back({n, m});
            }
        };
        if (!all) {
            add(num);
        } else {
            for (int n = 1; n <= e.NumAccounts(); ++n) add(n);
        }
        suspendFocus_ = true;
        source->SetRows(std::move(rows));
        suspendFocus_ = false;
    }
    if (num > 0) {
        UpdateSpamActions();
        ShowStatusBar(num);
        if (isVisible() && !e.FMinimized && CurrentPage() == pgMail) e.MarkViewed(-1);
    }
    goodGrid->viewport()->update();
}

void PopMainWindow::ShowMail(bool force) {
    // after each account's check: the lists of the combo's choice, the
    // status of the account just checked
    ShowMailAccount(AccountsComboIndex(), force);
    if (AccountsComboIndex() == 0 && lastIconNum_ > 0) {
        UpdateSpamActions();
        ShowStatusBar(lastIconNum_);
    }
    RefreshTabs();
}

void PopMainWindow::ShowMailMessage(int num, const TMailItemPtr& item) {
    if (!item || (engine_->Options.HideViewed && item->Viewed)) return;
    source->AddRow({num, item});
}

void PopMainWindow::ClearMailList() {
    suspendFocus_ = true;
    source->Clear();
    suspendFocus_ = false;
}

bool PopMainWindow::ListHasStaleRows(int num) {
    // rows the check has replaced: a message no longer in its account's list
    auto acc = engine_->Accounts.Get(num);
    for (auto& r : source->Rows()) {
        if (r.num != num) continue;
        if (!acc || !acc->Mail) return true;
        bool found = false;
        for (auto& m : *acc->Mail) found = found || m == r.item;
        if (!found) return true;
    }
    return false;
}

// ------------------------------------------------------------ check progress

void PopMainWindow::ShowProgress(bool visible) {
    if (visible)
        panProgress->start();
    else
        panProgress->finish();
}

void PopMainWindow::SetProgress(int pos, int max) {
    panProgress->setValue(0, max > 0 ? int(100.0 * pos / max) : 0);
}

void PopMainWindow::SetStatusPanel(const std::string& text) { statusBar->setPanelText(0, Q(text)); }

void PopMainWindow::SetWaitCursor(bool on) {
    // the cursor shows that the window waits; it never blocks input
    if (on && waitCursors_++ == 0) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    if (!on && waitCursors_ > 0 && --waitCursors_ == 0) QGuiApplication::restoreOverrideCursor();
}

void PopMainWindow::EnableStop(bool on) {
    if (QAction* a = Action("actStopChecking")) a->setEnabled(on || engine_->CheckJobRunning());
}

void PopMainWindow::OnProtWork(int count) {
    if (previewRunning_) preview->SetProgress(count, preview->progress->maximum());
}

void PopMainWindow::SetGlobalTimer(bool enabled, int ms) {
    globalTimer_.stop();
    if (enabled && ms > 0) globalTimer_.start(ms);
}

void PopMainWindow::SetAccountTimer(int num, bool exists, int ms, bool enabled) {
    accountTimers_.erase(num);
    if (!exists) return;
    auto t = std::make_unique<QTimer>();
    connect(t.get(), &QTimer::timeout, this, [this, num] { engine_->OnAccountTimer(num); });
    if (enabled && ms > 0) t->start(ms);
    accountTimers_[num] = std::move(t);
}

void PopMainWindow::StartFirstWait(int ms) { firstWait_.start(ms); }

// ------------------------------------------------------------ tray

void PopMainWindow::ApplyTrayPicture(const TrayPicture& p) {
    if (p.images.empty()) return;
    QList<QIcon> icons;
    for (const QImage& img : p.images) icons << QIcon(QPixmap::fromImage(img));
    tray->setImages(icons, p.images.size() > 1 ? p.intervalMs : 0);
    if (p.changeHint) tray->setToolTip(Q(p.hint));
}

void PopMainWindow::UpdateTray() {
    Notifier& e = *engine_;
    TrayInputs in{e.Accounts, e.Options, e.AutoCheck, e.FLastCheck, e.HintSep,
                  [this](const std::string& s) { return T(s); }, images_.pop(), true};
    TrayPicture p = UpdateTrayIcon(in);
    e.FTotalNew = p.totalNew;
    e.FAccountWithMail = p.accountWithMail;
    ApplyTrayPicture(p);
    if (QAction* a = Action("actAutoCheck")) a->setChecked(e.AutoCheck);
    if (QAction* a = Action("actSuspendSound")) a->setChecked(e.SoundSuspended);
}

void PopMainWindow::ClearTrayIcon() { tray->setIcon(images_.PopIcon(popClosed)); }

void PopMainWindow::ShowIcon(int num, TIconType type) {
    Notifier& e = *engine_;
    auto acc = e.Accounts.Get(num);
    if (!acc) return;
    lastIconNum_ = num;
    if (num - 1 < tabMail->count()) {
        TabLook look = AccountTabLook(e.Accounts, num, type, e.Options.HideViewed);
        tabMail->setTabText(num - 1, Q(look.caption));
        tabMail->setTabIcon(num - 1, images_.PopIcon(look.image));
    }
    switch (type) {
        case itChecking: {
            ApplyTrayPicture(CheckingIcon(e.Options.CheckingIcon, *acc, images_.pop()));
            const QString hint = TQ("Checking") + " " + Q(acc->Name) + " ...";
            tray->setToolTip(hint);
            statusBar->setPanelText(0, hint);
            break;
        }
        case itDeleting: tray->setIcon(images_.PopIcon(popTrash)); break;
        case itNormal:
        case itError: UpdateTray(); break;
    }
}

void PopMainWindow::Balloon(const std::string& title, const std::string& text, platform::MessageKind kind,
                            int seconds) {
    const QString head = Q(BalloonTitle(T(title)));
    const QString info = Q(BalloonText(text));
    if (tray->available()) {
        tray->showBalloon(head, info,
                          kind == platform::MessageKind::Error ? telvo::ui::TrayIcon::Error
                                                               : telvo::ui::TrayIcon::Information,
                          seconds);
        return;
    }
    // no tray host: the fallback box, one at a time
    RaiseWindow();
    if (FInfoForm) FInfoForm->close();
    auto* box = new QMessageBox(kind == platform::MessageKind::Error ? QMessageBox::Critical
                                                                    : QMessageBox::Information,
                                head, info, QMessageBox::Ok, nullptr);
    box->setObjectName("FInfoForm");
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    factory_->TranslateForm(box);
    box->show();
    box->raise();
    FInfoForm = box;
}

void PopMainWindow::ErrorBox(const std::string& text) {
    platform::showMessage(platform::MessageKind::Error, text);
}

void PopMainWindow::AccountErrorBox(const std::string& account, const std::string& text) {
    // Of several accounts' boxes each says whose failure it tells.
    platform::showMessage(platform::MessageKind::Error, text, T("Error") + " - " + account);
}

bool PopMainWindow::HasTray() { return tray->available(); }

void PopMainWindow::Tell(platform::MessageKind kind, const std::string& text) { ShowEngineNotice(kind, text); }

void PopMainWindow::TellAside(platform::MessageKind kind, const std::string& text) {
    // Without waiting: a start with a box open would hold the end of the
    // session until someone answered it. At the end of the session the
    // window goes at once, and the word with it: it is written out.
    if (engine_->FShutDown)
        platform::showMessageOnConsole({kind, {}, text});
    else
        TranslateMsg({kind, {}, text}, TranslatorOf(*engine_));
}

bool PopMainWindow::Confirm(const std::string& question) { return AskEngineQuestion(question); }

bool PopMainWindow::ConfirmRisky(const std::string& question) { return AskEngineQuestion(question, true); }

void PopMainWindow::PlayNotify(int num, const std::string& ruleWav) {
    Notifier& e = *engine_;
    auto acc = e.Accounts.Get(num);
    if (!acc) return;
    const int count = acc->Mail ? acc->Mail->Count() : 0;
    if (count > acc->IgnoreCount && !e.SoundSuspended) {
        const std::string& file = !ruleWav.empty()       ? ruleWav
                                  : !acc->Sound.empty() ? acc->Sound
                                                        : e.Options.DefSound;
        if (!file.empty()) player_->PlayWav(file);
    }
    if (e.Options.ShowForm) {
        SelectPage(pgMail);
        ShowForm(false);
    }
}

void PopMainWindow::ShowInfo(bool onlyWithMail) {
    Notifier& e = *engine_;
    if (e.NumAccounts() == 0 || !e.Accounts.Get(1)->Mail) return;
    if (e.Options.AdvInfo) {
        ShowInfoPopup(onlyWithMail);
        return;
    }
    std::string text = MailInfoText(
        e.Accounts, onlyWithMail, FKB, [this](const std::string& s) { return T(s); },
        [](const std::string& s, int width) { return ExpandWidth(Q(s), width).toStdString(); });
    Balloon("Mail Info", text, platform::MessageKind::Information, 30);
}

void PopMainWindow::ShowInfoPopup(bool onlyWithMail) {
    if (!frmInfo) {
        std::vector<QIcon> list, accounts;
        for (size_t i = 0; i < images_.listView.size(); ++i) list.push_back(images_.ListIcon(int(i)));
        for (int n = 1; n <= engine_->NumAccounts(); ++n)
            accounts.push_back(images_.PopIcon(AccountTabLook(engine_->Accounts, n, itNormal, false).image));
        auto* info = new TfrmInfo(*engine_, list, accounts,
                                  {Action("actStartProgram"), Action("actShowMessages"), Action("actMarkViewed")},
                                  ssCol_, FontFamily(), nullptr);
        frmInfo = info;
        info->Fill(onlyWithMail, FKB);
        factory_->TranslateForm(info);
        info->Popup();
        return;
    }
    frmInfo->Fill(onlyWithMail, FKB);
}

void PopMainWindow::PopupAtCursor() {
    if (!mnuTray) return;
    RaiseWindow();
    mnuTray->popup(QCursor::pos());
}

void PopMainWindow::ShowNoAccounts() {
    if (!frmNoAccounts) {
        frmNoAccounts = new TfrmNoAccounts(ssCol_, this);
        factory_->TranslateForm(frmNoAccounts);
    }
    if (!frmNoAccounts->isVisible()) frmNoAccounts->show();
}

}  // namespace telvo::notifier::ui
