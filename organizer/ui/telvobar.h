#pragma once
// Telvo's main window: a frameless side bar at the right screen edge with
// the mail strip, the main bar, the pages of gadgets, the clock and the
// footer with the web search. Sliding and locking are the window-free
// EdgeController's; this window maps its timers and geometry onto Qt.
//
//   TelvoBar bar(dm, calendarSide, options);
//   bar.Start();          // colours, skin, layout, first ShowBar
//   bar.show(); ...       // the first show starts the edge timer
//   bar.Shutdown();       // saves layout, settings, autostart; says what failed

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "barstyle.h"
#include "calendarside.h"
#include "gadgets/gadget.h"
#include "organizer/actions.h"
#include "organizer/edgecontrol.h"
#include "organizer/layout.h"

class QLineEdit;
class QMenu;
class QMimeData;
class QAction;
class QDrag;
class QPrintPreviewDialog;
class QToolBar;

namespace telvo {
class TDM;
namespace platform {
class Registry;
}
namespace ui {
class NavPane;
class NavStack;
}
}  // namespace telvo

namespace telvo::ui {

class TelvoHost;
class PasswordPrompt;
class AddGadgetsWindow;
class ContactsGadget;
class EditAndDial;
class Grid;
class ZipDialog;

enum class EdgeMode {
    Move,    // the window moves beyond the edge (X11 without interference)
    Strip,   // hidden = unmapped plus a one-pixel strip whose enter is the edge
    Pinned,  // no edge docking (Wayland without XWayland)
};

struct BarOptions {
    EdgeMode edgeMode = EdgeMode::Move;
    // Tests point these at their own places; empty: the user folder's.
    std::string userFolder;
    std::string registryFile;
    bool timers = true;  // off in tests that drive the ticks themselves
};

class TelvoBar : public QFrame, private EdgeEnvironment, private gadgets::GadgetBar {
    Q_OBJECT
public:
    TelvoBar(TDM& dm, CalendarSide& calendar, BarOptions options = {}, QWidget* parent = nullptr);
    ~TelvoBar() override;

    // FormCreate's steps: colours and skin from "telvo.ini", the layout,
    // the first ShowBar at the hidden position.
    void Start();
    // The end of the run: layout, current engine, settings, autostart,
    // hosts docked, restart. Returns what could not be saved, one text a
    // file, for the program to say with the rest of its end.
    std::vector<std::string> Shutdown();
    bool RestartRequested() const { return restartRequested_; }
    void SetRestartRequested(bool on) { restartRequested_ = on; }

    EdgeController& Edge() { return edge_; }
    // One line for whoever started the program: where the bar waits and how
    // to bring it in.
    QString WhereNote() const;
    TDM& Data() { return dm_; }
    CalendarSide& Calendar() { return calendar_; }
    const BarStyle& Style() const override { return style_; }
    EdgeMode Mode() const { return options_.edgeMode; }

    // Colours.
    const bar::BarColors& Colors() const { return colors_; }
    void SetColors(const bar::BarColors& colors);  // then ApplyColors
    void SaveColors();
    void ApplyColors() override;
    bool UseGradient() const { return useGradient_; }
    void SetUseGradient(bool on);
    QString FontName() const { return fontName_; }
    void SetFontName(const QString& name);
    void SetTransparency(int position);

    // Skins.
    int SkinIndex() const { return skinIndex_; }
    void SetSkin(int index);
    // The skin menu's choice: the skin's colours replace the user's own.
    void ChooseSkin(int index);

    // Pages (1.122, 1.124).
    NavPane* Pages() const { return pages_; }
    NavStack* HomeBar() const { return home_; }
    int AddPage(const QString& caption);
    // A gadget of the kind on the active page; null without one.
    gadgets::Gadget* AddGadget(const QString& kind);
    // The gadget of a page's group; null for none.
    gadgets::Gadget* GadgetAt(int page, int group) const;
    // The gadget bar of a page.
    NavStack* PageBar(int page) const;
    // Deletes the active group of a page's gadget bar, its gadget with it.
    void DeleteActiveGroup(NavStack* gadgetBar);
    void DeleteActivePage();
    // The group of the gadget holding widget goes, docked or floating (a
    // floating gadget's group is hidden, so it is never the active one).
    bool DeleteGadgetGroup(QWidget* widget);
    void RenameActivePage();
    void ArrangeVertically();
    void SetHomePanelShown(int panel, bool shown);  // 0 calendar .. 2 tasks
    QToolButton* ShowButton(int panel) const { return showButtons_[panel]; }

    // Floating Home panels.
    void FloatHomePanel(int panel);
    void FloatHomePanelAt(int panel, const FloatRect& rect);
    void DockHomePanel(TelvoHost* host);
    // A page's gadget in a host at the stored place, shown at the first
    // slide-in; closing the host docks it back.
    void FloatGadgetAt(int page, int group, const FloatRect& rect);
    void DockGadget(TelvoHost* host);
    // "Dock/Undock Folder" of a gadget: a host shown now, or docked back.
    void ToggleFloat(gadgets::Gadget* gadget) override;
    TelvoHost* GadgetHost(int page, int group) const;
    TelvoHost* HostOf(int panel) const;
    bool HomePanelFloating(int panel) const { return hosts_[panel] != nullptr; }

    // Commands and dialogs.
    void ShowProperties(const QString& pageName = {}) override;
    void ShowAppearance();
    void ShowDataFolderDialog();
    void ShowSearchEngines();
    void ShowManager();
    void ShowAbout();
    void ShowHelp(const QString& topic, bool force) override;
    void RunSearch();
    void SetPinned(bool pinned);
    bool Pinned() const;
    void LockNow();
    void WideNarrow();
    void StayOnTop();
    void BringToFront();
    // A later start asked this one to come forward.
    void ComeForward();
    // The data folder changed: the search panel and settings follow.
    void DataFolderChanged();
    void RefreshSearchPanel();

    // Services to the gadgets (1.106, 1.121, 1.122, 1.131).
    // An action address: "dial:" through the hidden dial edit, "skype:",
    // "email:" to the composer, anything else opened as it is.
    void RunActionUrl(const QString& address);
    // The preview of a list gadget's grid; false when it holds no records.
    bool PrintPreview(const Grid& grid, const QString& title);
    // The merge file box of the contacts form, when there is one.
    void SetContactsTemplate(const QString& path);
    // "Merge emails": the calendar window's contacts page, or a window of
    // its own until the calendar window offers one.
    void ShowContacts();
    ContactsGadget* Contacts() const;
    // The text buttons of the gadgets: the selected ".txt" file's text on
    // the clipboard and dragged from source.
    void StartTextFileDrag(const std::vector<std::string>& selected, QWidget* source);
    // What a drop on a mail strip panel does ("PanelResend", "PanelZip",
    // "btnOpenOE"); false when the panel takes no such drop.
    bool AcceptsStripDrop(const QString& panel, const QMimeData& data) const;
    void DropOnStrip(const QString& panel, const QMimeData& data);
    void ZipAndMail(const std::vector<std::string>& files);
    // Help opened this run counts as the help window being open.
    bool HelpWindowOpen() const { return help_.IsOpen(); }
    void CloseHelpWindow() { help_.Closed(); }
    static bool IsShiftDown();
    // Asks for a program and starts it.
    void OpenWithDialog();
    EditAndDial* DialEdit() const { return dial_; }
    QWidget* EmailTemplatesPage() const { return emailTemplates_; }
    // How the modal zip dialog and the print preview are run; tests drive
    // them instead.
    std::function<int(ZipDialog&)> runZipDialog;
    std::function<void(QPrintPreviewDialog&)> runPrintPreview;
    std::function<void(QDrag&)> runTextDrag;

    QLineEdit* Keywords() const { return keywords_; }
    QToolButton* EngineButton() const { return engineName_; }
    QAction* ActionNamed(const QString& text) const;
    QMenu* ContextMenu() const { return contextMenu_; }
    QMenu* SkinMenu() const { return skinMenu_; }
    // "BarPopupMenuTasks": the tasks header's and the tasks lists' menu.
    QMenu* TasksMenu() const { return tasksMenu_; }
    QMenu* EventsMenu() const { return eventsMenu_; }
    // "BarPopupMenuCalendar": the calendar header's and the navigator's menu.
    QMenu* CalendarMenu() const { return calendarMenu_; }
    QMenu* QuickMenu() const { return quickMenu_; }
    QLabel* Clock() const { return clock_; }
    QWidget* MailStrip() const { return mailStrip_; }
    QWidget* StripWindow() const { return strip_; }
    AddGadgetsWindow* Manager() const { return manager_; }
    // The folder of "Apps.bin" and "telvoApps.ini", with a trailing "/".
    std::string AppsFolder() const;
    // Writes the pages and their gadgets' captions to "telvoApps.ini".
    void SavePageBar();
    // The last template the templates gadget chose for the mail merge.
    const std::string& MergeFile() const { return mergeFile_; }
    gadgets::GadgetBar& GadgetSide() { return *this; }

    // The clock's tick (1 s in the program).
    void ClockTick();
    // The clock's click: the desktop's date and time settings.
    void ClockClick();
    // Builds the layout model of what the bar shows now.
    Layout CurrentLayout() const;
    void SaveLayout();

    // Telvo's timestamps for the start-up benchmark (TELVO_TIMING_LOG).
    static void TimingMark(const char* what);

signals:
    void firstPaint();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // EdgeEnvironment
    std::vector<EdgeRect> Screens() const override;
    int PrimaryScreen() const override;
    void Pointer(int& x, int& y) const override;
    int Left() const override;
    void SetLeft(int left) override;
    int Width() const override { return width(); }
    void SetWidth(int w) override;
    int Height() const override { return height(); }
    void SetHeight(int h) override;
    int Top() const override { return y(); }
    void SetTop(int t) override;
    bool Visible() const override;
    void ShowWindow() override;
    void RaiseWindow() override;
    void LowerWindow() override;
    void Repaint() override { repaint(); }
    void ProcessPendingEvents() override;
    EdgeSettings Settings() const override;
    void StoreUseMasterPassword() override;
    bool AskPassword(const std::string& expected) override;
    void ShowPendingHosts() override;
    void RepaintMailStrip() override;
    void ArrangeHelpButtons() override {}
    void EdgeTimerChanged() override;
    void LockTimerChanged() override;

    // GadgetBar
    TMemData& SettingsTable() override;
    void CloseGadget(gadgets::Gadget* gadget) override;
    void ActivateGadget(gadgets::Gadget* gadget) override;
    void MergeFileChosen(const std::string& path) override { mergeFile_ = path; }
    TelvoBar* Window() override { return this; }
    bool TimersOn() const override { return options_.timers; }
    std::string RegistryFile() const override { return options_.registryFile; }

    void BuildWindow();
    QWidget* BuildMailStrip();
    QToolBar* BuildMainBar();
    QWidget* BuildFooter();
    void BuildMenus();
    void BuildTasksMenu();
    // A sub-menu of grouping modes (caption, mode) whose current one is checked.
    void AddGroupingMenu(QMenu* menu, const QString& title, const QString& name, bool enabled,
                         std::initializer_list<std::pair<const char*, const char*>> modes,
                         std::function<void(const QString&)> choose, std::function<QString()> current);
    QWidget* MakeHomePanel(int panel, QWidget* gadget);
    void BuildPages(const Layout& layout);
    // started: a gadget of the layout, which starts as its keys say.
    int AddGadgetTo(int page, const LayoutGadget& gadget, bool started);
    void SetHints();
    void ReadIni();
    std::string IniPath() const;
    std::string LayoutPath() const;
    void CheckStripNeeded();
    bool RefusedItsPlace() const;
    void UseStrip();
    void MakeStrip();
    void ApplyPanelVisibility();
    void OnPageChanged(int page);
    void NewEmail();
    // The resend panel's drops; only the first adds the resend signature.
    void DMTextTarget1Drop(const QMimeData& data);
    void DropTextTarget1Drop(const QMimeData& data);
    void ResendDropped(const QMimeData& data, bool sign);
    bool StripDropEvent(QObject* target, QEvent* e);
    void StartProgram(const char* name, const std::vector<std::string>& args);
    void FirstShow();
    void ApplyWorkDays();

    TDM& dm_;
    CalendarSide& calendar_;
    BarOptions options_;
    EdgeController edge_;
    QTimer timer1_, timer2_, clockTimer_;
    bar::BarColors colors_;
    BarStyle style_;
    int skinIndex_ = bar::kDefaultSkin;
    bool useGradient_ = true;
    bool applying_ = false;
    bool restartRequested_ = false;
    bool shutDown_ = false;
    bool firstPaintSeen_ = false;
    bool stayOnTop_ = false;
    bool propertiesLoading_ = false;
    QString fontName_;
    TDateTime currentDay_ = 0;
    int requestedLeft_ = 0;
    bool watchRefusal_ = false;  // the bar was sent to the edge under X11
    bool formShown_ = false;
    // The left edge that resizes a sizeable bar.
    static constexpr int kSizeGrip = 4;
    bool OnSizeGrip(const QPoint& pos) const;
    bool sizeable_ = true;
    bool sizing_ = false;
    int sizingStartX_ = 0, sizingStartWidth_ = 0;

    NavPane* pages_ = nullptr;
    NavStack* home_ = nullptr;
    struct GadgetRec {
        int group = -1;
        LayoutGadget data;  // as read; an unknown kind keeps its section
        QWidget* holder = nullptr;
        gadgets::Gadget* gadget = nullptr;
        bool known = false;  // a kind of the registry
        QPointer<TelvoHost> host;
    };
    GadgetRec* FindGadget(int page, int group);
    // The page and record of a gadget; page -1 when it is none of ours.
    std::pair<int, GadgetRec*> Locate(const gadgets::Gadget* gadget);
    // A group of a gadget bar and its gadget; a Home panel's is only hidden.
    void DeleteGroup(NavStack* gadgetBar, int group);
    struct PageRec {
        NavStack* stack = nullptr;
        std::vector<GadgetRec> gadgets;
    };
    std::vector<PageRec> pageRecs_;
    QWidget* homePanels_[4] = {};
    // The calendar panel no shorter than its navigator's month at the bar's font.
    void FitCalendarPanel();
    int homeGroups_[4] = {-1, -1, -1, -1};
    QToolButton* showButtons_[4] = {};
    TelvoHost* hosts_[3] = {};
    FloatRect floatRect_;
    std::vector<QPointer<TelvoHost>> pendingHosts_;
    Layout loadedLayout_;
    // The start could not read these: the run writes neither over them.
    bool layoutUnreadable_ = false;
    bool iniUnreadable_ = false;
    std::set<std::string> saidAtStart_;  // failures to save the start told
    std::string mergeFile_;

    QWidget* mailStrip_ = nullptr;
    std::vector<QWidget*> stripPanels_;
    QToolBar* mainBar_ = nullptr;
    QAction* pinnedAction_ = nullptr;
    QAction* pinMenuAction_ = nullptr;
    QAction* wideAction_ = nullptr;
    // The tool bar's icons, drawn anew in a shade that shows on each skin.
    std::vector<std::pair<QAction*, QStyle::StandardPixmap>> toolIcons_;
    void SetToolIcon(QAction* action, QStyle::StandardPixmap icon);
    QLabel* clock_ = nullptr;
    QWidget* footer_ = nullptr;
    QToolButton* engineIcon_ = nullptr;
    QToolButton* engineName_ = nullptr;
    QLineEdit* keywords_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QMenu* quickMenu_ = nullptr;
    QMenu* skinMenu_ = nullptr;
    QMenu* tasksMenu_ = nullptr;
    QMenu* eventsMenu_ = nullptr;
    QMenu* calendarMenu_ = nullptr;
    QWidget* strip_ = nullptr;
    PasswordPrompt* prompt_ = nullptr;
    AddGadgetsWindow* manager_ = nullptr;
    std::vector<QAction*> actions_;
    HelpState help_;
    EditAndDial* dial_ = nullptr;
    QWidget* emailTemplates_ = nullptr;
    QWidget* contactsWindow_ = nullptr;
    ContactsGadget* contacts_ = nullptr;
};

}  // namespace telvo::ui
