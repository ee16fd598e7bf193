#pragma once
// TelvoPop's main window: the ribbon over five pages (mail, accounts,
// options, rules, about), the mail lists and the embedded preview, the
// status bar with the check's progress, the tray icon with its menu,
// balloons and the info pop-up, and every command of the window. It is the
// engine's view: the engine reports through NotifierView; checks and other
// network work run as jobs, so this thread never waits on a server.
//
//   PopWindowSetup setup;
//   setup.iniPath = userFolder; setup.programFolder = programFolder;
//   PopMainWindow window(std::move(setup));
//   window.Start(args);   // loads, starts timers, shows the window or only the icon

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "notifier/engine.h"
#include "notifier/mailview.h"
#include "notifier/preview.h"
#include "notifier/traymodel.h"
#include "notifier/ui/images.h"
#include "notifier/ui/pages.h"
#include "notifier/ui/sound.h"
#include "notifier/ui/translate.h"

class QComboBox;
class QLabel;
class QMenu;
class QMessageBox;
class QPrinter;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QToolBar;

namespace telvo::ui {
class ProgressPanel;
class Ribbon;
class StatusBar;
class TrayIcon;
class ToolBar;
}  // namespace telvo::ui

namespace telvo::platform {
class JobRunner;
}

namespace telvo::notifier::ui {

class MailGrid;
class MailListSource;
class PreviewForm;
class SleepWatch;
class TfrmInfo;
class TfrmNoAccounts;
class TfrmPassword;

struct PopWindowSetup {
    std::string iniPath;        // the user folder ("Telvo/" under the data folder)
    std::string programFolder;  // skins, plug-ins, languages, help pages
    std::shared_ptr<SoundPlayer> player;    // empty: Qt Multimedia
    std::unique_ptr<PageFactory> pages;     // empty: MakePageFactory()
    std::function<bool()> trayAvailable;    // empty: the desktop's answer
    HotKeyRegistrar* hotKeys = nullptr;     // empty: none
    SleepWatch* sleep = nullptr;            // suspend and resume notices; empty: none
    bool load = true;  // read the settings in Start (tests may fill the engine instead)
};

// The TelvoPop skins: combo text and the name in "myskins.skinres".
struct PopSkin {
    const char* caption;
    const char* name;
};
const std::vector<PopSkin>& PopSkins();

class PopMainWindow final : public QMainWindow,
                            public NotifierView,
                            public MainWindowServices,
                            public TranslatableItems {
    Q_OBJECT
public:
    enum Page { pgMail, pgAccounts, pgOptions, pgRules, pgAbout };

    explicit PopMainWindow(PopWindowSetup setup);
    ~PopMainWindow() override;

    // Creation's second half: settings, accounts, position, skin, layout,
    // the start-up check and timers, the window shown (or only the tray
    // icon with "Start Minimized"), then the "ACTION" switches.
    void Start(const std::vector<std::string>& args = {});

    Notifier& engine() { return *engine_; }
    const ImageLists& images() const { return images_; }
    QAction* Action(const QString& objectName) const;

    // ---- the window (the frame of the mail, account and option pages)
    void ShowForm(bool markAsViewed);
    void HideForm();
    void ShowMessagesPage();
    bool Minimized() const { return engine_->FMinimized; }
    void SelectPage(int page);
    int CurrentPage() const;
    void SetColors();
    void PaintColor(int skin);
    bool LoadSkin();
    QColor ssCol() const { return ssCol_; }
    void ShowStatusBar(int num);
    void UpdateAccounts();
    void ApplyLayout(const std::string& name);
    const PageLayout& CurrentLayout() const { return *layout_; }
    void NextAccountTab(bool back);

    // ---- the mail lists
    void ShowMailAccount(int num, bool clearIt);
    int AccountsComboIndex() const;
    MailGrid* CurrentView() const { return currentView_; }
    void SetCurrentView(MailGrid* grid) { currentView_ = grid; }
    void EnableSelectionActions(MailGrid* grid);
    void UpdateSpamActions();
    // "Delete Account", "Test Account" and "Delete Rule" as the pages allow.
    void UpdatePageActions();

    // ---- preview
    void Preview(MailGrid* grid);
    bool PreviewRunning() const { return previewRunning_; }

    // ---- tray and notifications
    void UpdateTray();
    void ClearTrayIcon();
    void ShowInfoPopup(bool onlyWithMail);
    void PopupAtCursor();
    // Raises the window, keeping a modal window of ours above it.
    void RaiseWindow();

    // ---- NotifierView
    void ShowIcon(int num, TIconType type) override;
    void ShowProgress(bool visible) override;
    void SetProgress(int pos, int max) override;
    void SetStatusPanel(const std::string& text) override;
    void SetWaitCursor(bool on) override;
    void EnableStop(bool on) override;
    void Balloon(const std::string& title, const std::string& text, platform::MessageKind kind,
                 int seconds) override;
    void ErrorBox(const std::string& text) override;
    void AccountErrorBox(const std::string& account, const std::string& text) override;
    bool HasTray() override;
    void Tell(platform::MessageKind kind, const std::string& text) override;
    void TellAside(platform::MessageKind kind, const std::string& text) override;
    bool Confirm(const std::string& question) override;
    bool ConfirmRisky(const std::string& question) override;
    void PlayNotify(int num, const std::string& ruleWav) override;
    void ShowMail(bool force) override;
    void ShowMailMessage(int num, const TMailItemPtr& item) override;
    void ClearMailList() override;
    bool ListHasStaleRows(int num) override;
    void ShowInfo(bool onlyAccountsWithMail) override;
    void ShowForm() override { ShowForm(true); }
    void ShowMessages() override { ShowMessagesPage(); }
    void ToggleShow() override;
    void PopupMenu() override { PopupAtCursor(); }
    void RedrawTray() override { UpdateTray(); }
    void ShowNoAccounts() override;
    int SelectedMailTab() override;
    void Quit() override;
    void OnProtWork(int count) override;
    void SetGlobalTimer(bool enabled, int intervalMs) override;
    void SetAccountTimer(int num, bool exists, int intervalMs, bool enabled) override;
    void StartFirstWait(int ms) override;

    // ---- MainWindowServices
    Notifier& Engine() override { return *engine_; }
    SoundPlayer& Player() override { return *player_; }
    QColor SkinColor() const override { return ssCol_; }
    QString FontFamily() const override;
    QWidget* Window() override { return this; }
    bool CheckRunning() const override { return engine_->CheckJobRunning(); }
    int MailTab() const override;
    void SetMailTab(int num) override;
    void ShowIcon(int num) override { ShowIcon(num, itNormal); }
    void AccountsChanged() override;
    void ClearMailIndex() override { ClearMailList(); }
    void OptionsSaved() override;
    std::vector<QAction*> Actions() override;
    std::vector<QToolBar*> ToolBars(bool preview) override;

    // ---- TranslatableItems: the lists' captions, the layout names, units
    void TranslateItems(const TrFn& tr) override;

    // The parts, for the commands and for tests.
    telvo::ui::Ribbon* ribbon = nullptr;
    QStackedWidget* pageControl = nullptr;
    QSplitter* splitter3 = nullptr;  // mail area | preview
    QSplitter* splitter4 = nullptr;  // good list | junk list
    QWidget *panelMailLeft = nullptr, *panelMailRight = nullptr, *panelPreview = nullptr;
    MailListSource* source = nullptr;
    MailGrid *goodGrid = nullptr, *junkGrid = nullptr;
    telvo::ui::ToolBar *goodBar = nullptr, *junkBar = nullptr, *accountsBar = nullptr, *rulesBar = nullptr;
    PreviewForm* preview = nullptr;
    telvo::ui::StatusBar* statusBar = nullptr;
    telvo::ui::ProgressPanel* panProgress = nullptr;
    telvo::ui::TrayIcon* tray = nullptr;
    QMenu *mnuTray = nullptr, *mnuMail = nullptr;
    QComboBox *barAccounts = nullptr, *skinCombo = nullptr, *barLayout = nullptr;
    QTabBar* tabMail = nullptr;
    QLabel* lblVersion = nullptr;
    std::unique_ptr<AccountsPage> accountsPage;
    std::unique_ptr<OptionsPage> optionsPage;
    std::unique_ptr<RulesPage> rulesPage;
    QPointer<QMessageBox> FInfoForm;
    QPointer<TfrmInfo> frmInfo;
    QPointer<TfrmPassword> frmPassword;
    TfrmNoAccounts* frmNoAccounts = nullptr;
    std::string FKB = "KB";

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Files dropped anywhere on the window go to a new message as attachments.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildActions();
    void BuildRibbon();
    void BuildPages();
    void BuildMailPage(QWidget* page);
    void BuildMenus();
    void BuildTray();
    void BuildStatusBar();
    void ConnectGrid(MailGrid* grid);
    std::string T(const std::string& s) const;
    QString TQ(const std::string& s) const { return QString::fromStdString(T(s)); }
    void RefreshTabs();
    void SavePosition();
    void LoadPosition();
    void UpdateRunClientImage();
    void ApplyTrayPicture(const TrayPicture& picture);
    void StartPreviewDownload(int num, TMailItemPtr item);
    void FinishPreview(int num, const TMailItemPtr& item, const std::string& fetched, bool partial);
    void PreviewError(const std::string& text);

    // command handlers (mainactions.cpp)
    void OnPreview();
    void OnDelete();
    void OnUndelete();
    void OnReply();
    void OnOpenMessage();
    void OnCheck();
    void OnCheckAll();
    void OnHideViewed(bool on);
    void OnMarkViewed();
    void OnMarkSpam(bool spam);
    void OnDeleteSpam();
    void OnSelectSpam();
    void OnWhiteList();
    void OnBlackList();
    void OnQuickRule(bool subject, bool spam);
    void OnStartProgram();
    void OnEscape();
    void OnHelp(bool topic);
    // preview commands (previewcmds.cpp)
    void OnPreviewSave();
    void OnPreviewPrint();
    void OnPreviewReply();
    void OnPreviewDelete();
    void OnPreviewOpen();
    void OnPreviewLink(const QUrl& url);
    void WriteSavedMessage(const QString& file, const std::string& raw);

public:
    // What the preview shows (the fields of the preview form).
    struct PreviewState {
        int accountNum = 0, msgNum = 0;
        std::string uid, replyTo, rawMsg;
        PreviewMessage message;
        bool isProtected = false, partial = false, stop = false;
        int tab = 0;  // [Preview] "Tab": the body shows only while 0
    } previewState;
    // Prints the shown message on a printer already set up (a PDF file in tests).
    void PrintPreview(QPrinter& printer);
    // Saves the shown message under the name the save dialog gave: ".txt"
    // as text, else the message; top lines only fetch the whole one first
    // (a job) and write nothing when that fails.
    void SavePreviewAs(const QString& target);

private:
    PopWindowSetup setup_;
    std::unique_ptr<platform::JobRunner> runner_;
    std::shared_ptr<SoundPlayer> player_;
    std::unique_ptr<PageFactory> factory_;
    std::unique_ptr<Notifier> engine_;
    std::unique_ptr<MailListSource> sourceOwner_;
    ImageLists images_;
    std::map<QString, QAction*> actions_;
    QColor ssCol_;
    const PageLayout* layout_;
    MailGrid* currentView_ = nullptr;
    QTimer globalTimer_, firstWait_;
    QTimer actionUpdate_;  // the pages' commands follow their state, as on idle
    std::map<int, std::unique_ptr<QTimer>> accountTimers_;
    bool quitting_ = false;
    bool previewRunning_ = false;
    bool started_ = false;
    bool optionsSaved_ = false;  // by the close that ends the program
    bool suspendFocus_ = false;
    int waitCursors_ = 0;
    int lastIconNum_ = 0;  // the account the engine last reported on
};

}  // namespace telvo::notifier::ui
