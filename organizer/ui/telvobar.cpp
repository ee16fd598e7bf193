/*
 * Builds and runs the Telvo side bar: one frameless window stacking a mail strip, a toolbar, a
 * pane of pages (Home with its calendar, events, tasks and e-mail panels, then user pages of
 * gadgets), a clock row and a footer with web search. The constructor only builds widgets; Start
 * reads the ini file, settings and layout and fills the pages; Shutdown saves the layout and
 * settings exactly once; the destructor docks floating windows and then deletes the gadgets.
 * pageRecs_ runs parallel to the pane's groups, and each GadgetRec stores its group's index in its
 * page's stack, so every insertion or removal keeps both in step. The edge controller edge_ drives
 * sliding and locking through the environment methods at the end (Screens, Pointer, SetLeft, the
 * timer hooks), while skins and colours flow through SetSkin and ApplyColors into every page,
 * gadget and Home panel.
 */
#include "platform/ui/qtsetup.h"
#include "platform/ui/localeformat.h"
#include "telvobar.h"

#include <QWindow>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QMenu>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QRegularExpression>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/datetime.h"
#include "common/inifile.h"
#include "common/text.h"
#include "dialogs.h"
#include "editanddial.h"
#include "gadgets/contacts.h"
#include "organizer/datamodules.h"
#include "organizer/mail.h"
#include "organizer/mailstrip.h"
#include "organizer/resend.h"
#include "organizer/zipmail.h"
#include "printpreview.h"
#include "zipdialog.h"
#include "organizer/protect.h"
#include "organizer/sysroutines.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/siblings.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform/ui/bars.h"
#include "platform/ui/boxprompts.h"
#include "platform/ui/navbar.h"
#include "platform/ui/onscreen.h"
#include "platform/ui/skins.h"

namespace telvo::ui {

namespace {

// Indexed by Home panel, 0 to 3; the same captions name the Home groups, the float buttons
// ("btnFloatCalendar") and the help topics of the first three panels.
const char* kPanelCaptions[4] = {"Calendar", "Events", "Tasks", "EMail"};
// Object names of the show buttons, in the same panel order; SetHints finds the buttons by these
// names, so renaming one loses its hint.
const char* kShowNames[4] = {"btnShowCalendar", "btnShowEvents", "btnShowTasks", "btnShowEmail"};
// Settings field names read by ApplyPanelVisibility, in panel order; they are looked up as
// written, so they must match the stored field names exactly. Only the first three are consulted.
const char* kVisibleSettings[4] = {"VisableCalendar", "VisableEvents", "VisableTasks", "VisableEmail"};

// The skin menu's order; the tag is the stored index.
const int kSkinMenuOrder[25] = {0, 7, 6, 5, 4, 3, 2, 1, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// Short converters between std::string and QString; Qt's fromStdString and toStdString treat the
// bytes as UTF-8 both ways.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

// Appends one line, microseconds since the first logged mark and the label, to the file named by
// TELVO_TIMING_LOG; with the variable unset or empty it does nothing. The file is opened and
// closed on each call, so every mark is written out before the next.
void TelvoBar::TimingMark(const char* what) {
    // Read once per process: setting or clearing the variable after the first call changes
    // nothing.
    static const char* path = std::getenv("TELVO_TIMING_LOG");
    if (!path || !*path) return;
    // Started on the first call that gets past the check above, so the first mark logged is near 0
    // and later ones count from it.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // A file that cannot be opened drops the mark silently.
    if (FILE* f = std::fopen(path, "a")) {
        // Nanoseconds divided by 1000: 2,500,000 ns elapsed logs as "2500 bar create".
        std::fprintf(f, "%lld %s\n", static_cast<long long>(clock.nsecsElapsed() / 1000), what);
        std::fclose(f);
    }
}

// dm_ and calendar_ are held by reference and must outlive the bar; edge_ is built on *this, so
// the bar is the edge controller's environment from the start.
TelvoBar::TelvoBar(TDM& dm, CalendarSide& calendar, BarOptions options, QWidget* parent)
    : QFrame(parent), dm_(dm), calendar_(calendar), options_(std::move(options)), edge_(*this) {
    setObjectName("frmTelvo");
    setWindowTitle("Telvo");
    // Without "Show telvo on taskbar" the bar is a tool window: no taskbar
    // button.
    const bool onTaskbar = dm_.TableSettings.Active() && dm_.TableSettings.AsBoolean("ShowTelvoOnTaskbar");
    setWindowFlags((onTaskbar ? Qt::Window : Qt::Tool) | Qt::FramelessWindowHint);
    // Pinned mode replaces every flag set above with a plain Qt::Window, so the bar gets an
    // ordinary framed window with a taskbar button.
    if (options_.edgeMode == EdgeMode::Pinned) setWindowFlags(Qt::Window);
    setMouseTracking(true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Sliding in does not activate the bar, and Qt shows hints only in the
    // active window: the bar's buttons show theirs whichever window is.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    timer1_.setObjectName("Timer1");
    timer2_.setObjectName("Timer2");
    // The two edge timers are only connected here; EdgeTimerChanged and LockTimerChanged start and
    // stop them once the controller asks.
    connect(&timer1_, &QTimer::timeout, this, [this] { edge_.EdgeTick(); });
    connect(&timer2_, &QTimer::timeout, this, [this] { edge_.LockTick(); });
    // The clock is started in Start, at one tick a second.
    connect(&clockTimer_, &QTimer::timeout, this, [this] { ClockTick(); });
    // Must run before the sizeable check below, which reshapes the layout this call creates.
    BuildWindow();
    // "Sizeable frame" takes effect at the next start: a sunken edge whose
    // left side drags the bar wider or narrower.
    sizeable_ = !dm_.TableSettings.Active() || dm_.TableSettings.AsBoolean("Sizeable");
    // The layout's left margin is widened to kSizeGrip so no child widget covers the grip; presses
    // there reach the bar's own mouse handlers (OnSizeGrip).
    if (sizeable_) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
        if (QLayout* l = layout()) {
            const QMargins m = l->contentsMargins();
            l->setContentsMargins(kSizeGrip, m.top(), m.right(), m.bottom());
        }
    }
    // Strip mode makes its invisible edge window now; in Move mode UseStrip may make it later,
    // once the window manager is seen refusing the edge position.
    if (options_.edgeMode == EdgeMode::Strip) MakeStrip();
}

TelvoBar::~TelvoBar() {
    // No tick may reach edge_ once teardown has begun.
    timer1_.stop();
    timer2_.stop();
    // Hosts carry Home panels: dock them before the panels' owner goes.
    for (int i = 0; i < 3; ++i)
        if (hosts_[i]) DockHomePanel(hosts_[i]);
    // Gadgets call on the bar as they close: they go while it is whole.
    std::vector<QPointer<QWidget>> gadgets;
    // The gadgets are gathered as QPointers first: deleting a floating host also deletes the
    // gadget it carries, and its pointer then reads null in the last loop instead of being deleted
    // twice.
    for (PageRec& rec : pageRecs_)
        for (GadgetRec& gr : rec.gadgets) gadgets.emplace_back(gr.gadget);
    // Only floating gadgets have a host; deleting one takes its carried gadget along.
    for (PageRec& rec : pageRecs_)
        for (GadgetRec& gr : rec.gadgets) delete gr.host.data();
    // The docked gadgets go here, before QFrame's destructor deletes the remaining children.
    for (const QPointer<QWidget>& g : gadgets) delete g.data();
    // The strip is a top-level widget with no parent, so nothing else deletes it.
    delete strip_;
}

// A user folder given in the options wins over the platform's; the file name itself comes from
// TelvoIniFile.
std::string TelvoBar::IniPath() const {
    const std::string folder = options_.userFolder.empty() ? platform::UserFolder() : options_.userFolder;
    return TelvoIniFile(folder);
}

// Same folder rule as IniPath, with kLayoutFile appended after a trailing backslash.
std::string TelvoBar::LayoutPath() const {
    const std::string folder = options_.userFolder.empty() ? platform::UserFolder() : options_.userFolder;
    return AddTrailingBackslash(folder) + kLayoutFile;
}

// ---- construction ----------------------------------------------------------

void TelvoBar::BuildWindow() {
    // Widgets are stacked top to bottom in layout order. Menus are built after the Home panels
    // because BuildTasksMenu looks up the events header's buttons by name, and SetHints runs last
    // so every named widget exists when its hint is set.
    auto* layout = new QVBoxLayout(this);
    // The bar's width is the edge rules' (330 or 825), not its content's.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(0);
    auto* panelTop = new QWidget;
    panelTop->setObjectName("PanelTop");
    // Zero height here; Start sets it to the height of a screen panel along the top, pushing
    // everything below down.
    panelTop->setFixedHeight(0);
    layout->addWidget(panelTop);
    mailStrip_ = BuildMailStrip();
    layout->addWidget(mailStrip_);
    mainBar_ = BuildMainBar();
    layout->addWidget(mainBar_);

    pages_ = new NavPane;
    pages_->setObjectName("NavBar1");
    pages_->setHeaderVisible(false);
    pages_->setGroupHint("Click to go to this page");
    // Stretch 1: the pages take all the height the fixed rows leave.
    layout->addWidget(pages_, 1);

    home_ = new NavStack;
    home_->setObjectName("NavBar2");
    // Each Home panel sits in a holder widget rather than directly in its group, so DockHomePanel
    // can put a floated panel back into the holder's layout.
    for (int i = 0; i < 4; ++i) {
        homeGroups_[i] = home_->addGroup(kPanelCaptions[i]);
        QWidget* gadget = i == 0 ? calendar_.CalendarGadget()
                          : i == 1 ? calendar_.EventsGadget()
                          : i == 2 ? calendar_.TasksGadget()
                                   : calendar_.EmailGadget();
        homePanels_[i] = MakeHomePanel(i, gadget);
        auto* holder = new QWidget;
        auto* hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->addWidget(homePanels_[i]);
        // 200 is only the starting height; BuildPages sets each from the layout.
        home_->setGroupControl(homeGroups_[i], holder, 200);
        home_->setCaptionVisible(homeGroups_[i], false);
        home_->setResizable(homeGroups_[i], true);
        // A font change reaches the panel's size as a layout request.
        if (i == 0) holder->installEventFilter(this);
    }
    // The calendar's group gets a minimum height equal to its panel's size hint, so the month view
    // is never cut.
    FitCalendarPanel();
    // The e-mail group stays hidden: BuildPages and ApplyPanelVisibility hide it again, and its
    // show button is hidden.
    home_->setGroupVisible(homeGroups_[3], false);
    pages_->addGroup("Home", home_, standardIcon(QStyle::SP_DirHomeIcon));
    // Entry 0 is Home and has no gadget records; the Home panels are tracked in homePanels_ and
    // hosts_ instead. Every later entry must keep the index of its group in pages_.
    pageRecs_.push_back({home_, {}});
    // Page changes only adjust the show buttons (OnPageChanged).
    connect(pages_, &NavPane::activeGroupChanged, this, [this](int g) { OnPageChanged(g); });

    auto* panel4 = new QWidget;
    panel4->setObjectName("Panel4");
    auto* pl = new QHBoxLayout(panel4);
    pl->setContentsMargins(4, 2, 4, 2);
    clock_ = new QLabel;
    clock_->setObjectName("RzClockStatus1");
    clock_->setTextFormat(Qt::PlainText);
    clock_->setCursor(Qt::PointingHandCursor);
    // The filter turns a left-button release on the clock into ClockClick.
    clock_->installEventFilter(this);
    pl->addWidget(clock_);
    // "dial:" actions go through this edit, as a user's typed number would.
    dial_ = new EditAndDial(panel4);
    dial_->setObjectName("EditAndDial1");
    // A placeholder: RunActionUrl writes each number into the edit before dialling.
    dial_->setText("1234567");
    dial_->hide();
    // The e-mail templates page: kept, never shown (templates are the
    // templates gadget's).
    emailTemplates_ = new QWidget(this);
    emailTemplates_->setObjectName("frmEmailTemplates");
    emailTemplates_->hide();
    layout->addWidget(panel4);
    footer_ = BuildFooter();
    layout->addWidget(footer_);
    BuildMenus();
    SetHints();
    // Fills the clock now instead of leaving it blank until the first timer tick.
    ClockTick();
}

// Builds the strip of mail buttons in two rows, the first three in the top row and the rest below,
// then a row of show buttons for the Home panels. Three of the buttons are drop targets whose
// drags the event filter routes to StripDropEvent.
QWidget* TelvoBar::BuildMailStrip() {
    auto* strip = new QFrame;
    strip->setObjectName("xpPanel2");
    auto* outer = new QVBoxLayout(strip);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    struct Panel {
        const char* name;
        const char* caption;
        std::function<void()> click;
        QStyle::StandardPixmap icon;
    };
    const std::vector<Panel> panels{
        {"PanelResend", "Resend email",
         [] {
             platform::showMessage(platform::MessageKind::Information,
                                   "Drag and Drop a sent email message from your email program to resend.");
         },
         QStyle::SP_BrowserReload},
        {"btnNewEmail", "New email", [this] { NewEmail(); }, QStyle::SP_FileIcon},
        {"PanelZip", "Zip", [this] { StartProgram("telvozip", {platform::kNewArchiveWord}); }, QStyle::SP_DriveHDIcon},
        {"btnOpenOE", "Open Windows Mail", [] { platform::CurrentLauncher().OpenDocument("mailto:"); },
         QStyle::SP_DirOpenIcon},
        {"btnOutlook", "Outlook",
         [] {
             if (!platform::CurrentLauncher().OpenDocument("mailto:"))
                 platform::showMessage(platform::MessageKind::Information, "Could not open Microsoft Outlook");
         },
         QStyle::SP_DialogOpenButton},
    };
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(1);
    for (const Panel& p : panels) {
        // The count of buttons placed so far picks the row: PanelResend, btnNewEmail and PanelZip
        // fill the top row, btnOpenOE and btnOutlook the second. This assumes stripPanels_ is
        // empty when the strip is built.
        QHBoxLayout* into = stripPanels_.size() < 3 ? row : row2;
        auto* b = new QToolButton;
        b->setObjectName(p.name);
        b->setText(p.caption);
        b->setIcon(standardIcon(p.icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        b->setMinimumWidth(40);
        connect(b, &QToolButton::clicked, this, p.click);
        into->addWidget(b);
        stripPanels_.push_back(b);
        // Only these three accept drops and get the filter; eventFilter still checks membership in
        // stripPanels_, which holds all five.
        if (std::string_view(p.name) == "PanelResend" || std::string_view(p.name) == "PanelZip" ||
            std::string_view(p.name) == "btnOpenOE") {
            b->setAcceptDrops(true);
            b->installEventFilter(this);
        }
    }
    outer->addLayout(row);
    outer->addLayout(row2);
    auto* shows = new QWidget;
    shows->setObjectName("RzPanel1");
    auto* sl = new QHBoxLayout(shows);
    sl->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton;
        b->setObjectName(kShowNames[i]);
        b->setText(kPanelCaptions[i]);
        b->setCheckable(true);
        // Calendar, Events and Tasks start checked and E-mail unchecked; BuildPages then sets all
        // four from the layout.
        b->setChecked(i < 3);
        b->setAutoRaise(true);
        // While a panel floats its group stays hidden whatever the button says, and the e-mail
        // button (i == 3) never changes a group.
        connect(b, &QToolButton::toggled, this, [this, i](bool on) {
            if (i < 3 && !hosts_[i]) home_->setGroupVisible(homeGroups_[i], on);
        });
        sl->addWidget(b);
        showButtons_[i] = b;
    }
    // The e-mail panel has no visible switch; its state is only kept for the layout file.
    showButtons_[3]->hide();
    sl->addStretch();
    outer->addWidget(shows);
    return strip;
}

// Builds the toolbar through the add helper: each action is recorded in toolIcons_ (through
// SetToolIcon) so ApplyColors can redraw its icon, and in actions_ so ActionNamed and SetHints can
// find it by text. Renaming an action's text therefore breaks the hint lookup for it.
QToolBar* TelvoBar::BuildMainBar() {
    auto* tb = new ToolBar("MainBar");
    tb->setObjectName("MainBar");
    tb->setIconSize(QSize(16, 16));
    auto add = [&](const QString& text, QStyle::StandardPixmap icon, std::function<void()> run) {
        auto* a = new QAction(text, this);
        SetToolIcon(a, icon);
        a->setToolTip(plainToolTip(text));
        connect(a, &QAction::triggered, this, std::move(run));
        tb->addButton(a, ButtonSize::Small, false);
        actions_.push_back(a);
        return a;
    };
    // A trigger does nothing; the pin state follows the action's toggled signal, and SetPinned
    // keeps the action and the edge controller in step.
    pinnedAction_ = add("Pinned", QStyle::SP_TitleBarShadeButton, [] {});
    setDown(pinnedAction_, false);
    connect(pinnedAction_, &QAction::toggled, this, [this](bool on) { SetPinned(on); });
    add("Quick Menu", QStyle::SP_FileDialogListView, [this] { popupOnScreen(quickMenu_, QCursor::pos()); });
    add("Telvo Properties", QStyle::SP_FileDialogDetailedView, [this] { ShowProperties(); });
    add("Lock Telvo", QStyle::SP_DialogNoButton, [this] { LockNow(); });
    // Kept so WideNarrow can swap the arrow once the width changes.
    wideAction_ = add("Wide/Narrow", QStyle::SP_ArrowLeft, [this] { WideNarrow(); });
    add("Select data folder", QStyle::SP_DirIcon, [this] { ShowDataFolderDialog(); });
    add("Merge emails", QStyle::SP_FileDialogContentsView, [this] { ShowContacts(); });
    // The snip tool is started from the program folder; a failed start is the only case reported.
    add("Snip", QStyle::SP_ComputerIcon, [] {
        if (!platform::CurrentLauncher().StartProgram(platform::ProgramFolder() + "telvosnip", {}))
            platform::showMessage(platform::MessageKind::Warning, "TelvoSnip could not be started.");
    });
    add("Skin", QStyle::SP_DesktopIcon, [this] { popupOnScreen(skinMenu_, QCursor::pos()); });
    add("Appearance", QStyle::SP_DialogResetButton, [this] { ShowAppearance(); });
    add("Start Telvo Pop", QStyle::SP_MessageBoxInformation, [] {});  // TelvoPop is not driven from here
    add("Arrange applications vertically", QStyle::SP_ToolBarVerticalExtensionButton, [this] { ArrangeVertically(); });
    add("Add pages and/or folders to Telvo", QStyle::SP_FileDialogNewFolder, [this] { ShowManager(); });
    add("Help", QStyle::SP_DialogHelpButton, [this] { ShowHelp("QuickStart", true); });
    add("Exit", QStyle::SP_DialogCloseButton, [this] { emit closeRequested(); });
    return tb;
}

// The footer's height is fixed at 80 here and may be raised by Start for a screen panel along the
// bottom; a right-button release on it opens the context menu (eventFilter).
QWidget* TelvoBar::BuildFooter() {
    auto* footer = new QFrame;
    footer->setObjectName("PanelBottom");
    footer->setFixedHeight(80);
    footer->installEventFilter(this);
    auto* v = new QVBoxLayout(footer);
    v->setContentsMargins(4, 2, 4, 2);
    auto* links = new QHBoxLayout;
    auto link = [&](const char* name, const QString& caption, std::function<void()> run) {
        auto* b = new QToolButton;
        b->setObjectName(name);
        b->setText(caption);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QToolButton::clicked, this, std::move(run));
        links->addWidget(b);
        return b;
    };
    // The edge controller's timer is switched off only across the OpenDocument call and switched
    // on again right after it.
    link("btnContactUs", "Contact us", [this] {
        edge_.SetEdgeTimerEnabled(false);
        platform::CurrentLauncher().OpenDocument(bar::ContactUsAddress(bar::kSupportAddress));
        edge_.SetEdgeTimerEnabled(true);
    });
    // Opens the address of the first footer link in the default browser.
    link("btnKellworthHome", "Kellworth home", [] { OpenInDefaultBrowser(bar::FooterLinks()[0].address); });
    link("btnRecommend", "Tell your telvos", [this] {
        edge_.SetEdgeTimerEnabled(false);
        platform::CurrentLauncher().OpenDocument(bar::RecommendAddress());
        edge_.SetEdgeTimerEnabled(true);
    });
    auto* pop = link("btnTelvoPop", "TelvoPop", [] {});
    pop->hide();  // TelvoPop is not driven from the bar
    links->addStretch();
    // The stretch above pushes the help link to the right end of the row.
    link("btnHelp", "?", [this] { ShowHelp("QuickStart", true); });
    v->addLayout(links);

    auto* search = new QHBoxLayout;
    engineIcon_ = new QToolButton;
    engineIcon_->setObjectName("DBImage1");
    engineIcon_->setAutoRaise(true);
    engineIcon_->setIconSize(QSize(16, 16));
    engineName_ = new QToolButton;
    engineName_->setObjectName("DBTextEdit1");
    engineName_->setAutoRaise(true);
    engineName_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Both the icon and the name open the search engine editor, after which the footer shows the
    // engine chosen there.
    connect(engineIcon_, &QToolButton::clicked, this, [this] { ShowSearchEngines(); });
    connect(engineName_, &QToolButton::clicked, this, [this] { ShowSearchEngines(); });
    keywords_ = new QLineEdit;
    keywords_->setObjectName("PanelKeywords");
    keywords_->setPlaceholderText("Search the web");
    // The trailing arrow and Enter both run the search with the words typed.
    QAction* go = keywords_->addAction(standardIcon(QStyle::SP_ArrowRight), QLineEdit::TrailingPosition);
    connect(go, &QAction::triggered, this, [this] { RunSearch(); });
    connect(keywords_, &QLineEdit::returnPressed, this, [this] { RunSearch(); });
    search->addWidget(engineIcon_);
    search->addWidget(engineName_);
    search->addWidget(keywords_, 1);
    v->addLayout(search);
    return footer;
}

// Builds the context, quick, tasks, events, calendar and skin menus; the act helper adds an action
// wired to its handler. The context menu is shared by the pages pane, the bar's own right-click
// and the footer.
void TelvoBar::BuildMenus() {
    auto act = [this](QMenu* m, const QString& text, std::function<void()> run) {
        QAction* a = m->addAction(text);
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName("PopupMenu1");
    addMenuHeading(contextMenu_, "Basic Options");
    act(contextMenu_, "Bring Telvo to front", [this] { BringToFront(); });
    act(contextMenu_, "Stay on top", [this] { StayOnTop(); });
    // Its check mark is refreshed from the edge controller each time the menu opens, as the pin
    // can also change through the toolbar.
    pinMenuAction_ = act(contextMenu_, "Pin to desktop", [this] { SetPinned(!Pinned()); });
    pinMenuAction_->setCheckable(true);
    act(contextMenu_, "Delete page", [this] { DeleteActivePage(); });
    addMenuHeading(contextMenu_, "Properties");
    act(contextMenu_, "Add pages and/or folders to Telvo", [this] { ShowManager(); });
    act(contextMenu_, "Telvo Properties", [this] { ShowProperties(); });
    act(contextMenu_, "Rename selected group", [this] { RenameActivePage(); });
    act(contextMenu_, "Lock Telvo", [this] { LockNow(); });
    act(contextMenu_, "Help", [this] { ShowHelp("QuickStart", true); });
    act(contextMenu_, "About Telvo", [this] { ShowAbout(); });
    addMenuHeading(contextMenu_, "Close");
    act(contextMenu_, "Close Telvo", [this] { emit closeRequested(); });
    connect(contextMenu_, &QMenu::aboutToShow, this, [this] { pinMenuAction_->setChecked(Pinned()); });
    pages_->setContextMenu(contextMenu_);

    quickMenu_ = new QMenu(this);
    quickMenu_->setObjectName("BarPopupMenu1");
    // Enabled or disabled once, from the calendar's availability at build time.
    act(quickMenu_, "New Event", [this] { calendar_.NewEvent(); })->setEnabled(calendar_.Available());
    act(quickMenu_, "Open Calendar Window", [this] { calendar_.OpenCalendarWindow(); })
        ->setEnabled(calendar_.Available());
    act(quickMenu_, "Add pages and/or folders to Telvo", [this] { ShowManager(); });

    BuildTasksMenu();

    skinMenu_ = new QMenu(this);
    skinMenu_->setObjectName("BarPopupColors");
    // Items follow kSkinMenuOrder while each action's data holds the stored skin index: the third
    // item picks skin 6. The checks are not exclusive; aboutToShow marks only the item whose index
    // equals skinIndex_.
    for (int index : kSkinMenuOrder) {
        QAction* a = skinMenu_->addAction(plainActionText(kSkins[static_cast<size_t>(index)].caption));
        a->setCheckable(true);
        a->setData(index);
        connect(a, &QAction::triggered, this, [this, index] { ChooseSkin(index); });
    }
    connect(skinMenu_, &QMenu::aboutToShow, this, [this] {
        for (QAction* a : skinMenu_->actions()) a->setChecked(a->data().toInt() == skinIndex_);
    });
}

// Adds a submenu with one checkable action per caption and mode pair; picking one passes its mode
// string to choose, and current tells which mode to mark. With no exclusive action group, the
// marks come only from the aboutToShow handler.
void TelvoBar::AddGroupingMenu(QMenu* menu, const QString& title, const QString& name, bool enabled,
                               std::initializer_list<std::pair<const char*, const char*>> modes,
                               std::function<void(const QString&)> choose, std::function<QString()> current) {
    QMenu* view = menu->addMenu(title);
    view->setObjectName(name);
    view->setEnabled(enabled);
    for (const auto& [caption, mode] : modes) {
        QAction* a = view->addAction(caption);
        a->setCheckable(true);
        a->setData(QString(mode));
        // Each action keeps its own copy of choose and of its mode string.
        connect(a, &QAction::triggered, this, [choose, m = QString(mode)] { choose(m); });
    }
    // The grouping in use is checked each time the menu opens.
    connect(view, &QMenu::aboutToShow, this, [view, current = std::move(current)] {
        const QString mode = current();
        for (QAction* a : view->actions()) a->setChecked(a->data().toString() == mode);
    });
}

// Builds the tasks, events and calendar menus and hands them, with two tasks actions, to the
// calendar side in a CalendarBarHooks. It must run after MakeHomePanel: the events header's edit
// and delete buttons are found by name, and a missing one leaves its pointer null and never
// enabled.
void TelvoBar::BuildTasksMenu() {
    auto act = [this](QMenu* m, const QString& text, std::function<void()> run, bool enabled = true) {
        QAction* a = m->addAction(text);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    // Sampled once: the tasks actions keep this enabled state for the life of the menu.
    const bool tasks = calendar_.TasksAvailable();
    tasksMenu_ = new QMenu(this);
    tasksMenu_->setObjectName("BarPopupMenuTasks");
    act(tasksMenu_, "New Task", [this] { calendar_.NewTask(); }, tasks);
    QAction* edit = act(tasksMenu_, "Edit Task", [this] { calendar_.EditTask(); }, tasks);
    act(tasksMenu_, "Delete Task(s)", [this] { calendar_.DeleteTasks(); }, tasks);
    QAction* toggle = act(tasksMenu_, "Toggle Tasks Completed", [this] { calendar_.ToggleTasksCompleted(); }, tasks);
    act(tasksMenu_, "Group Tasks", [this] { calendar_.GroupTasks(); }, tasks);
    act(tasksMenu_, "Print Tasks", [this] { calendar_.PrintTasks(); }, tasks);
    act(tasksMenu_, "Tasks Help", [this] { ShowHelp("Tasks", true); });
    act(tasksMenu_, "Close Tasks", [this] { home_->setGroupVisible(homeGroups_[2], false); });
    AddGroupingMenu(tasksMenu_, "Tasks view", "TasksView", tasks,
                    {
                        {"No Group", "Nogroup"},
                        {"No Group No Date", "Nogroupnodate"},
                        {"Group by Subject", "Groupbysubject"},
                        {"Group By Date", "Groupbydate"},
                        {"No Group with Actions", "NogroupActions"},
                        {"No Group no date with actions", "NogroupnodateActions"},
                        {"Group by date with actions", "GroupbydateActions"},
                        {"Group by subject with actions", "GroupbysubjectActions"},
                    },
                    [this](const QString& mode) { calendar_.SetTasksGrouping(mode); },
                    [this] { return calendar_.TasksGrouping(); });
    addMenuHeading(tasksMenu_, "Actions");
    act(tasksMenu_, "New Action", [this] { calendar_.NewTaskAction(); }, tasks);
    act(tasksMenu_, "Edit Action", [this] { calendar_.EditTaskActions(); }, tasks);
    addMenuHeading(tasksMenu_, "Telvo Options");
    act(tasksMenu_, "Add pages and/or folders to Telvo", [this] { ShowManager(); });
    act(tasksMenu_, "Open Calendar Window", [this] { calendar_.OpenCalendarWindow(); }, calendar_.Available());
    act(tasksMenu_, "Telvo Properties", [this] { ShowProperties(); });
    act(tasksMenu_, "Lock Telvo", [this] { LockNow(); });
    act(tasksMenu_, "Help", [this] { ShowHelp("QuickStart", true); });

    // Sampled once for the events and calendar menus, as for tasks above.
    const bool cal = calendar_.Available();
    eventsMenu_ = new QMenu(this);
    eventsMenu_->setObjectName("BarPopupMenuEvents");
    act(eventsMenu_, "New Event", [this] { calendar_.NewEvent(); }, cal);
    act(eventsMenu_, "Edit Event", [this] { calendar_.EditEvent(); }, cal);
    act(eventsMenu_, "Delete Event(s)", [this] { calendar_.DeleteEvents(); }, cal);
    act(eventsMenu_, "Toggle Events Completed", [this] { calendar_.ToggleEventsCompleted(); }, cal);
    act(eventsMenu_, "Group Events", [this] { calendar_.GroupEvents(); }, cal);
    act(eventsMenu_, "Print Events", [this] { calendar_.PrintEvents(); }, cal);
    act(eventsMenu_, "Edit Actions", [this] { calendar_.EditEventActions(); }, cal);
    act(eventsMenu_, "Help Events", [this] { calendar_.ShowCalendarList(); }, cal);
    act(eventsMenu_, "Close events", [this] { home_->setGroupVisible(homeGroups_[1], false); });
    AddGroupingMenu(eventsMenu_, "View", "EventsView", cal,
                    {
                        {"No Group with date", "Nogroup"},
                        {"No Group no Date", "Nogroupnodate"},
                        {"No Group with Actions", "NogroupActions"},
                        {"No Group No Date with Actions", "NogroupnodateActions"},
                        {"Group by Date", "Groupbydate"},
                        {"Group by Subject", "Groupbysubject"},
                        {"Group By Date with Actions", "GroupbydateActions"},
                        {"Group By Subject with Actions", "GroupbysubjectActions"},
                    },
                    [this](const QString& mode) { calendar_.SetEventsGrouping(mode); },
                    [this] { return calendar_.EventsGrouping(); });
    addMenuHeading(eventsMenu_, "Telvo Options");
    act(eventsMenu_, "Add pages and/or folders to Telvo", [this] { ShowManager(); });
    act(eventsMenu_, "Telvo Properties", [this] { ShowProperties(); });
    act(eventsMenu_, "Lock Telvo", [this] { LockNow(); });
    act(eventsMenu_, "Help", [this] { ShowHelp("QuickStart", true); });

    calendarMenu_ = new QMenu(this);
    calendarMenu_->setObjectName("BarPopupMenuCalendar");
    act(calendarMenu_, "New Event", [this] { calendar_.NewEvent(); }, cal);
    act(calendarMenu_, "Open Calendar Window", [this] { calendar_.OpenCalendarWindow(); }, cal);
    act(calendarMenu_, "Go to today", [this] { calendar_.GoToToday(); }, cal);
    act(calendarMenu_, "Help Calendar", [this] { ShowHelp("Calendar", true); });
    act(calendarMenu_, "Dock/Undock Folder", [this] { FloatHomePanel(0); });
    act(calendarMenu_, "Close Calendar", [this] { home_->setGroupVisible(homeGroups_[0], false); });
    addMenuHeading(calendarMenu_, "Telvo Options");
    act(calendarMenu_, "Telvo Properties", [this] { ShowProperties(); });
    act(calendarMenu_, "Add pages and/or folders to Telvo", [this] { ShowManager(); });

    // The hooks give the calendar side the bar, the three menus and the two tasks actions.
    CalendarBarHooks hooks;
    hooks.bar = this;
    hooks.eventsMenu = eventsMenu_;
    hooks.calendarMenu = calendarMenu_;
    hooks.tasksMenu = tasksMenu_;
    hooks.toggleTasksCompleted = toggle;
    hooks.editTask = edit;
    // The list may change while the bar's children go at its end: the hook
    // holds only the calendar side, which outlives the bar, and the buttons.
    hooks.eventSelectionChanged = [side = &calendar_, edit = QPointer<QToolButton>(findChild<QToolButton*>("btnEditEvent")),
                                   del = QPointer<QToolButton>(findChild<QToolButton*>("btnDeleteEvent"))] {
        const bool on = side->Available() && side->EventSelected();
        for (QToolButton* b : {edit.data(), del.data()})
            if (b) b->setEnabled(on);
    };
    calendar_.AttachBar(hooks);
    // Run once now so the events header's edit and delete buttons start in the state of the
    // current selection.
    hooks.eventSelectionChanged();
}

// Sets the calendar group's minimum height to the calendar panel's current size hint; called after
// each colour or font change and on each layout request from the calendar's holder.
void TelvoBar::FitCalendarPanel() {
    if (homePanels_[0]) home_->setMinimumControlHeight(homeGroups_[0], homePanels_[0]->sizeHint().height());
}

// Wraps a Home gadget in a frame named after its panel ("dgEventsControl" for 1). Panels 0 to 2
// get a 24-pixel header with a bold caption, tool buttons of their own, and float, close and help
// buttons, plus a context menu shared with the matching list; the e-mail panel has no header. The
// gadget takes all the remaining height.
QWidget* TelvoBar::MakeHomePanel(int panel, QWidget* gadget) {
    auto* frame = new QFrame;
    frame->setObjectName(QString("dg%1Control").arg(panel == 0   ? "Calendar"
                                                    : panel == 1 ? "Events"
                                                    : panel == 2 ? "Tasks"
                                                                 : "Email"));
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    if (panel < 3) {
        auto* header = new QFrame;
        header->setObjectName(QString("header%1").arg(panel));
        header->setFixedHeight(24);
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(4, 0, 2, 0);
        // Ten buttons of the events header fit the narrow bar.
        h->setSpacing(1);
        auto* label = new QLabel(kPanelCaptions[panel]);
        label->setObjectName(panel == 0 ? "lblHeadCalendar" : panel == 1 ? "lblHeadEvents" : "lnlHeadTasks");
        label->setTextFormat(Qt::PlainText);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        h->addWidget(label);
        h->addStretch();
        // Named buttons take their hints from SetHints; the tip stands until then.
        auto tool = [&](const QString& tip, QStyle::StandardPixmap icon, std::function<void()> run, bool enabled,
                        const char* name = nullptr) {
            auto* b = new QToolButton;
            if (name) b->setObjectName(name);
            b->setIcon(standardIcon(icon));
            b->setIconSize(QSize(16, 16));
            b->setFixedSize(22, 22);
            b->setToolTip(plainToolTip(tip));
            b->setAutoRaise(true);
            b->setEnabled(enabled);
            connect(b, &QToolButton::clicked, this, std::move(run));
            h->addWidget(b);
            return b;
        };
        // Sampled once: the calendar buttons keep this state, except the events' edit and delete
        // buttons, which the selection hook updates.
        const bool cal = calendar_.Available();
        if (panel == 0) {
            tool("New Event", QStyle::SP_FileIcon, [this] { calendar_.NewEvent(); }, cal, "AddEvent2");
            tool("Open Calendar Window", QStyle::SP_FileDialogDetailedView, [this] { calendar_.OpenCalendarWindow(); },
                 cal, "btnOpenCalendar");
            tool("Go to today", QStyle::SP_ArrowDown, [this] { calendar_.GoToToday(); }, cal, "btnGoToToday");
            // The header bar shares the navigator's menu.
            header->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
                if (calendarMenu_) calendarMenu_->popup(header->mapToGlobal(at));
            });
        } else if (panel == 1) {
            // Each header button calls the calendar side directly; the same commands are also in
            // the panel's menu.
            tool("New Event", QStyle::SP_FileIcon, [this] { calendar_.NewEvent(); }, cal, "btnNewEvents");
            // On only while an event is selected (UpdateEventButtons).
            tool("Edit Event", QStyle::SP_FileDialogContentsView, [this] { calendar_.EditEvent(); }, false,
                 "btnEditEvent");
            tool("Delete Event(s)", QStyle::SP_TrashIcon, [this] { calendar_.DeleteEvents(); }, false,
                 "btnDeleteEvent");
            tool("Event Grouping", QStyle::SP_FileDialogListView, [this] { calendar_.GroupEvents(); }, cal,
                 "btnGroupEvents");
            tool("Print events", QStyle::SP_DialogSaveButton, [this] { calendar_.PrintEvents(); }, cal,
                 "btnPrintEvents");
            tool("Edit Actions", QStyle::SP_FileDialogInfoView, [this] { calendar_.EditEventActions(); }, cal,
                 "btnActions");
            header->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
                if (eventsMenu_) eventsMenu_->popup(header->mapToGlobal(at));
            });
        } else {
            const bool tasks = calendar_.TasksAvailable();
            tool("Add a task", QStyle::SP_FileIcon, [this] { calendar_.NewTask(); }, tasks, "btnNewTask");
            tool("Edit a task", QStyle::SP_FileDialogContentsView, [this] { calendar_.EditTask(); }, tasks,
                 "btnEditTask");
            tool("Delete selected task(s)", QStyle::SP_TrashIcon, [this] { calendar_.DeleteTasks(); }, tasks,
                 "btnDeleteTask");
            tool("Task Grouping", QStyle::SP_FileDialogListView, [this] { calendar_.GroupTasks(); }, tasks,
                 "btnGroupTasks");
            tool("Print tasks", QStyle::SP_DialogSaveButton, [this] { calendar_.PrintTasks(); }, tasks,
                 "btnPrintTasks");
            // The header shares the tasks list's menu.
            header->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
                if (tasksMenu_) tasksMenu_->popup(header->mapToGlobal(at));
            });
        }
        // The float button toggles: one click floats the panel, the next docks it
        // (FloatHomePanel).
        auto* fl = tool("Dock/Undock Folder", QStyle::SP_TitleBarNormalButton, [this, panel] { FloatHomePanel(panel); }, true);
        fl->setObjectName(QString("btnFloat%1").arg(kPanelCaptions[panel]));
        // Closing only hides the group; its show button keeps its checked state.
        tool(QString("Close ") + (panel == 0 ? "Calendar" : panel == 1 ? "events" : "Tasks"),
             QStyle::SP_TitleBarCloseButton, [this, panel] { home_->setGroupVisible(homeGroups_[panel], false); }, true);
        // The help topic is the panel's caption, lowercased by ShowHelp: "Events" opens
        // "events.html".
        tool(QString("Help on ") + (panel == 0 ? "calendar" : panel == 1 ? "events" : "tasks"),
             QStyle::SP_DialogHelpButton, [this, panel] { ShowHelp(kPanelCaptions[panel], true); }, true,
             panel == 0 ? "btnHelpCalendar" : panel == 1 ? "btnHelpEvents" : "btnHelpTasks");
        // The events' second help lists the calendars with their numbers.
        if (panel == 1)
            tool("Help on events", QStyle::SP_MessageBoxQuestion, [this] { calendar_.ShowCalendarList(); }, cal,
                 "btnHelpEvents2");
        v->addWidget(header);
    }
    v->addWidget(gadget, 1);
    return frame;
}

// ---- start and end ---------------------------------------------------------

void TelvoBar::ReadIni() {
    // Makes the user's private folders, reads the file's text first so a file that exists but
    // cannot be read throws EUnreadableFile with a reason, then loads the skin index and colours.
    // On any failure the defaults stay and the user is told; only an unreadable file sets
    // iniUnreadable_.
    const std::string path = IniPath();
    try {
        MakePrivateFolders(ExtractFilePath(path));
        std::string text;
        ReadSettingsFile(path, text);  // says why a file that is there cannot be read
        // Reached only when the raw read has succeeded.
        TIniFile ini(path);
        skinIndex_ = bar::ReadSkinIndex(ini);
        colors_ = bar::ReadColors(ini);
    } catch (const EUnreadableFile& e) {
        // Changes to it are refused from now on; the skin's write at every
        // start is refused quietly, as the user has been told.
        iniUnreadable_ = true;
        platform::showMessage(platform::MessageKind::Information,
                              "Could not open " + path + "\r\r" + e.Reason() +
                                  "\r\rTelvo uses its default skin and colours and leaves the file as it is.");
    } catch (const std::exception&) {
        // Any other failure is reported briefly and the defaults stay; later writes are still
        // attempted.
        platform::showMessage(platform::MessageKind::Information, "Could not open " + path);
    }
}

// Runs the start in a fixed order: registry, ini file, mail folder sweep, font, skin, search
// panel, layout and pages, the gadget manager, screen panel adjustments, size and position, edge
// controller, hints, work week, clock, first show. It must be called once, after construction.
void TelvoBar::Start() {
    TimingMark("bar create");
    currentDay_ = Today();
    try {
        platform::Registry registry(options_.registryFile);
        // Any registry failure is shown now and its text kept in saidAtStart_, so Shutdown drops
        // the same text instead of reporting it twice.
        WriteStartAt(registry, TelvoFolder());
    } catch (const std::exception& e) {
        // The shell extension finds nothing; the bar goes on. A store that
        // cannot be read is never written over: the user hears why, once.
        platform::showMessage(platform::MessageKind::Warning, e.what());
        saidAtStart_.insert(e.what());
    }
    ReadIni();
    try {
        // What the last run handed to the mail program has been read by now.
        SweepMailFolders();
    } catch (const std::exception&) {
        // no private temporary folder: nothing to sweep
    }
    edge_.SetMinWidth(EdgeController::kBarWidth);  // Windows 6.1
    // An empty stored name picks the preferred family when it is installed, otherwise the
    // application's font, and stores it so later starts read it from the settings.
    const std::string stored = Trim(dm_.TableSettings.AsString("Fontname"));
    if (!stored.empty()) {
        fontName_ = Q(stored);
    } else {
        fontName_ = QFontDatabase::hasFamily("Segoe UI") ? QString("Segoe UI") : QApplication::font().family();
        dm_.TableSettings.Edit();
        dm_.TableSettings.SetString("Fontname", S(fontName_));
        dm_.TableSettings.Post();
    }
    useGradient_ = dm_.TableSettings.AsBoolean("ShowGradient");
    // Loads the skin read from the ini file and applies the colours with it.
    SetSkin(skinIndex_);
    RefreshSearchPanel();

    // An unreadable layout sets layoutUnreadable_, so SaveLayout never writes over the file; the
    // default pages are shown instead.
    const LayoutLoad layout = LoadLayoutFile(LayoutPath());
    // Kept whole: CurrentLayout copies its maxVisibleGroups back when saving.
    loadedLayout_ = layout.layout;
    if (layout.unreadable) {
        layoutUnreadable_ = true;
        platform::showMessage(platform::MessageKind::Warning,
                              layout.error + "\r\rTelvo shows its default pages and leaves the file as it is: "
                                             "changes to the pages are not saved in this run.");
    }
    BuildPages(loadedLayout_);

    // Created after the pages, hidden until ShowManager.
    manager_ = new AddGadgetsWindow(this);
    manager_->hide();

    // A panel at the bottom of the screen covers the footer's lower part:
    // the footer grows by its height; one at the top pushes the pages down.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect all = screen->geometry(), free = screen->availableGeometry();
        // A 1080-pixel screen with a 40-pixel panel at the bottom gives bottom 40 and top 0: the
        // footer becomes max(80, 40 + 55) = 95 and PanelTop stays 0. With no panels the footer
        // keeps 80.
        const int bottom = all.bottom() - free.bottom(), top = free.top() - all.top();
        if (QWidget* panelTop = findChild<QWidget*>("PanelTop")) panelTop->setFixedHeight(std::max(0, top));
        footer_->setFixedHeight(std::max(80, std::max(0, bottom) + 55));
    }
    // The bar is as tall as the edge controller's screen height, or 600 when that is not known.
    resize(EdgeController::kBarWidth, edge_.ScreenHeight() > 0 ? edge_.ScreenHeight() : 600);
    // Starts parked at the last pixel column of the screen; in Strip mode SetLeft then hides the
    // bar and shows the strip instead.
    SetLeft(edge_.ScreenRight() - 1);
    setWindowOpacity(1.0);
    // The stored pin state goes to the edge controller, and the toolbar action is set from what
    // the controller reports.
    edge_.Created(dm_.TableSettings.AsBoolean("TelvoPinned"));
    setDown(pinnedAction_, edge_.Pinned());
    SetHints();
    ApplyWorkDays();
    clockTimer_.start(1000);
    FirstShow();  // the strip form shows no bar before the first tick
    // Without edge docking the bar is shown and pinned, and the user is told why it behaves as a
    // normal window.
    if (options_.edgeMode == EdgeMode::Pinned) {
        show();
        SetPinned(true);
        platform::showMessage(platform::MessageKind::Information,
                              "Edge docking needs X11 or XWayland; Telvo stays open as a normal window.");
    }
}

// Text telling where the bar waits: with a screen right of 1920 it reads "x 1919 of 1920"; in
// Pinned mode it says the bar is a normal window.
QString TelvoBar::WhereNote() const {
    if (options_.edgeMode == EdgeMode::Pinned)
        return "Telvo is open as a normal window: edge docking needs X11 or XWayland.";
    const int w = edge_.ScreenRight();
    return QString("Telvo's side bar waits at the right edge of the screen (x %1 of %2): move the pointer to the "
                   "right edge to bring it in; \"Pinned\" keeps it there.")
        .arg(w - 1)
        .arg(w);
}

// Saves and tears down once: a second call returns an empty list at once, and shutDown_ also stops
// the timer hooks and ProcessPendingEvents. Each step's failure is collected instead of stopping
// the rest, and failures already shown at start are dropped from the returned list.
std::vector<std::string> TelvoBar::Shutdown() {
    std::vector<std::string> failures;
    if (shutDown_) return failures;
    shutDown_ = true;
    timer1_.stop();
    timer2_.stop();
    clockTimer_.stop();
    // 1. The layout (which docks the floating Home panels).
    try {
        SaveLayout();
    } catch (const std::exception& e) {
        failures.push_back(e.what());
    }
    // 2. The manager window and the waiting hosts.
    delete manager_;
    manager_ = nullptr;
    for (auto& h : pendingHosts_)
        if (h) h->deleteLater();
    pendingHosts_.clear();
    // 3.-4. The current search engine, then the settings.
    try {
        if (dm_.TableSettings.Active()) {
            std::string current;
            // The current engine is stored empty when the table is closed or has no current
            // record.
            if (dm_.TableSE.Active() && !dm_.TableSE.Eof()) current = dm_.TableSE.AsString("SearchEngine");
            dm_.TableSettings.Edit();
            dm_.TableSettings.SetString("CurrentSE", current);
            dm_.TableSettings.Post();
            // Read before SaveSettingsAndClose closes the table.
            const bool autostart = dm_.TableSettings.AsBoolean("LoadTelvoAtStartup");
            dm_.SaveSettingsAndClose();
            // 5. Autostart.
            platform::Registry registry(options_.registryFile);
            UpdateAutostart(registry, autostart);
        }
    } catch (const std::exception& e) {
        failures.push_back(e.what());
    }
    // 6. The auxiliary windows.
    delete prompt_;
    prompt_ = nullptr;
    // A registry error shown at start, for example, comes back with the same text here and is
    // removed.
    std::erase_if(failures, [this](const std::string& f) { return saidAtStart_.count(f) > 0; });
    return failures;
}

// The layout is captured before anything is docked, so floating panels and gadgets are saved with
// their window rectangles; docking afterwards changes their groups' visibility and flags and
// leaves no host for the destructor. The file is not written in a run whose layout could not be
// read.
void TelvoBar::SaveLayout() {
    const Layout layout = CurrentLayout();
    for (int i = 0; i < 3; ++i)
        if (hosts_[i]) DockHomePanel(hosts_[i]);
    for (PageRec& rec : pageRecs_)
        for (GadgetRec& gr : rec.gadgets)
            if (gr.host) DockGadget(gr.host);
    if (!layoutUnreadable_) SaveLayoutFile(LayoutPath(), layout);
}

// Builds the layout as shown: page 0 starts with the four Home panels, each taking the default
// entry with its current height and visibility, and a floating panel is marked as an empty
// container with its window rectangle. Gadgets follow in record order. Rectangles are stored top,
// left, height, width.
Layout TelvoBar::CurrentLayout() const {
    Layout l;
    l.maxVisibleGroups = loadedLayout_.maxVisibleGroups;
    l.showCalendar = showButtons_[0]->isChecked();
    l.showEvents = showButtons_[1]->isChecked();
    l.showTasks = showButtons_[2]->isChecked();
    l.showEmail = showButtons_[3]->isChecked();
    for (int p = 0; p < pages_->groupCount(); ++p) {
        LayoutPage page;
        page.caption = S(pages_->groupCaption(p));
        const PageRec& rec = pageRecs_[static_cast<size_t>(p)];
        if (p == 0) {
            for (int i = 0; i < 4; ++i) {
                LayoutGadget g = DefaultLayout().pages[0].gadgets[static_cast<size_t>(i)];
                g.height = home_->controlHeight(homeGroups_[i]);
                g.visible = home_->groupVisible(homeGroups_[i]);
                if (i < 3 && hosts_[i]) {
                    g.emptyContainer = true;
                    const QRect r = hosts_[i]->geometry();
                    g.floatRect = {r.top(), r.left(), r.height(), r.width()};
                }
                page.gadgets.push_back(g);
            }
        }
        for (const GadgetRec& gr : rec.gadgets) {
            LayoutGadget g = gr.data;
            // Known kinds write their keys afresh; unknown gadgets keep the keys they were loaded
            // with.
            if (gr.known) g.keys = gr.gadget->WriteKeys();
            g.height = rec.stack->controlHeight(gr.group);
            // A floating gadget is saved visible although its group is hidden while it floats.
            g.visible = gr.host ? true : rec.stack->groupVisible(gr.group);
            if (gr.host) {
                const QRect r = gr.host->geometry();
                g.floating = true;
                g.floatRect = {r.top(), r.left(), r.height(), r.width()};
            }
            page.gadgets.push_back(std::move(g));
        }
        l.pages.push_back(std::move(page));
    }
    return l;
}

// Rebuilds the pages from a layout: page 0 is the existing Home page, each later page is appended.
// On Home the first four entries only set the panel heights; any further entries become gadgets on
// Home. The show buttons are then set, which also sets the panels' visibility.
void TelvoBar::BuildPages(const Layout& layout) {
    for (size_t n = 0; n < layout.pages.size(); ++n) {
        const LayoutPage& page = layout.pages[n];
        int p = 0;
        if (n > 0) p = AddPage(Q(page.caption));
        for (size_t m = 0; m < page.gadgets.size(); ++m) {
            const LayoutGadget& g = page.gadgets[m];
            if (n == 0 && m < 4) {
                home_->setControlHeight(homeGroups_[m], g.height);
                continue;
            }
            // Loaded gadgets are started at once, unlike ones added through AddGadget.
            AddGadgetTo(p, g, true);
        }
    }
    pages_->setActiveGroup(0);
    showButtons_[0]->setChecked(layout.showCalendar);
    showButtons_[1]->setChecked(layout.showEvents);
    showButtons_[2]->setChecked(layout.showTasks);
    showButtons_[3]->setChecked(layout.showEmail);
    // setChecked emits toggled only on a change, so this pass sets the groups of buttons whose
    // state did not change as well.
    for (int i = 0; i < 3; ++i) home_->setGroupVisible(homeGroups_[i], showButtons_[i]->isChecked());
    home_->setGroupVisible(homeGroups_[3], false);
    OnPageChanged(0);
}

// ---- pages -------------------------------------------------------------------

int TelvoBar::AddPage(const QString& caption) {
    auto* stack = new NavStack;
    stack->setObjectName("pageBar");
    const int p = pages_->addGroup(caption, stack, standardIcon(QStyle::SP_DirIcon));
    pages_->setGroupHint(p, caption);
    pageRecs_.push_back({stack, {}});
    PaintWithPanelColor(stack, style_);
    return p;
}

// Adds a group to the page and a gadget made by the kind named by the caption; an unknown caption
// gets an UnknownGadget that keeps the entry's data for the next save. The record stores the group
// index, the saved data, the holder, the gadget and whether the kind is known. A floating entry
// with a positive rectangle is floated at once but shown later by ShowPendingHosts.
int TelvoBar::AddGadgetTo(int page, const LayoutGadget& gadget, bool started) {
    PageRec& rec = pageRecs_[static_cast<size_t>(page)];
    const int g = rec.stack->addGroup(Q(gadget.caption));
    const gadgets::GadgetKind* kind = gadgets::FindKind(gadget.caption);
    gadgets::Gadget* made = kind ? kind->make(*this) : new gadgets::UnknownGadget(*this, Q(gadget.caption));
    LayoutGadget data = gadget;
    if (kind) {
        made->ReadKeys(gadget.keys);
        // Unknown gadgets keep their kept entries so they are written back unchanged.
        data.keptEntries.reset();  // the kind writes its own keys
    }
    // The group holds a holder, so a floated gadget can leave and come back.
    auto* holder = new QWidget;
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(made);
    rec.stack->setGroupControl(g, holder, gadget.height);
    rec.stack->setCaptionVisible(g, false);
    rec.stack->setResizable(g, true);
    rec.gadgets.push_back({g, std::move(data), holder, made, kind != nullptr, {}});
    made->ApplyColors();
    if (gadget.floating && gadget.floatRect.width > 0 && gadget.floatRect.height > 0)
        FloatGadgetAt(page, g, gadget.floatRect);
    if (started) made->Started();
    return g;
}

// Adds a gadget of the named kind to the active page and activates its group; known kinds get
// their default height and fresh keys. Returns null when no page is active.
gadgets::Gadget* TelvoBar::AddGadget(const QString& kind) {
    const int page = pages_->activeGroup();
    if (page < 0) return nullptr;
    LayoutGadget g;
    g.caption = S(kind);
    if (const gadgets::GadgetKind* k = gadgets::FindKind(g.caption)) {
        g.height = k->panelHeight;
        g.keys = k->newKeys();
    }
    const int group = AddGadgetTo(page, g, false);
    pageRecs_[static_cast<size_t>(page)].stack->setActiveGroup(group);
    return GadgetAt(page, group);
}

// Reuses FindGadget; the record is only read.
gadgets::Gadget* TelvoBar::GadgetAt(int page, int group) const {
    GadgetRec* gr = const_cast<TelvoBar*>(this)->FindGadget(page, group);
    return gr ? gr->gadget : nullptr;
}

// Null for any index outside the pages.
NavStack* TelvoBar::PageBar(int page) const {
    return page >= 0 && page < static_cast<int>(pageRecs_.size()) ? pageRecs_[static_cast<size_t>(page)].stack : nullptr;
}

// Linear search over every page; the record pointer is valid only until that page's gadget list or
// pageRecs_ changes.
std::pair<int, TelvoBar::GadgetRec*> TelvoBar::Locate(const gadgets::Gadget* gadget) {
    for (size_t p = 0; p < pageRecs_.size(); ++p)
        for (GadgetRec& gr : pageRecs_[p].gadgets)
            if (gr.gadget == gadget) return {static_cast<int>(p), &gr};
    return {-1, nullptr};
}

void TelvoBar::ActivateGadget(gadgets::Gadget* gadget) {
    const auto [page, gr] = Locate(gadget);
    if (gr) pageRecs_[static_cast<size_t>(page)].stack->setActiveGroup(gr->group);
}

// Activates the gadget's group, then deletes whatever group is active once control is back in the
// event loop; the QPointer skips the deletion if the page went meanwhile.
void TelvoBar::CloseGadget(gadgets::Gadget* gadget) {
    const auto [page, gr] = Locate(gadget);
    if (!gr) return;
    NavStack* stack = pageRecs_[static_cast<size_t>(page)].stack;
    stack->setActiveGroup(gr->group);
    // The gadget may be running the command that closes it.
    QTimer::singleShot(0, this, [this, stack = QPointer<NavStack>(stack)] {
        if (stack) DeleteActiveGroup(stack);
    });
}

void TelvoBar::DeleteActiveGroup(NavStack* gadgetBar) { DeleteGroup(gadgetBar, gadgetBar->activeGroup()); }

// Finds the page whose stack this is; a negative group does nothing. The gadget's record is
// removed, docking a floating gadget first. On Home a panel's group is only hidden. Otherwise the
// group goes and every later record's index drops by one so records keep matching the stack:
// removing group 5 of 4, 5 and 6 leaves 4 and 5.
void TelvoBar::DeleteGroup(NavStack* gadgetBar, int active) {
    for (PageRec& rec : pageRecs_) {
        if (rec.stack != gadgetBar) continue;
        if (active < 0) return;
        for (auto it = rec.gadgets.begin(); it != rec.gadgets.end(); ++it) {
            if (it->group != active) continue;
            if (it->host) DockGadget(it->host);
            rec.gadgets.erase(it);
            break;
        }
        // The Home panels are no gadgets of ours: their group is only hidden.
        if (gadgetBar == home_) {
            for (int i = 0; i < 4; ++i)
                if (homeGroups_[i] == active) {
                    home_->setGroupVisible(active, false);
                    return;
                }
        }
        gadgetBar->removeGroup(active);  // the gadget goes with its group
        for (GadgetRec& gr : rec.gadgets)
            if (gr.group > active) --gr.group;
        return;
    }
}

// Asks for confirmation unless bar::DeletePageRefusal gives a reason, which is shown instead. The
// page is removed from the pane and from pageRecs_ together, keeping their indices equal, and the
// page list is rewritten.
void TelvoBar::DeleteActivePage() {
    const int active = pages_->activeGroup();
    const std::string refusal = bar::DeletePageRefusal(active);
    if (!refusal.empty()) {
        platform::showMessage(platform::MessageKind::Information, refusal);
        return;
    }
    platform::MessageRequest ask;
    ask.kind = platform::MessageKind::Confirmation;
    ask.text = bar::kDeletePageQuestion;
    if (platform::showMessage(ask) != platform::MessageAnswer::Yes) return;
    // Floating gadgets of the page go with it; their folders stay on disk.
    for (GadgetRec& gr : pageRecs_[static_cast<size_t>(active)].gadgets)
        if (gr.host) DockGadget(gr.host);
    pages_->removeGroup(active);
    pageRecs_.erase(pageRecs_.begin() + active);
    SavePageBar();
}

// Deletes the group of the first gadget whose holder or content is the widget or contains it;
// false for a null widget or one no gadget holds.
bool TelvoBar::DeleteGadgetGroup(QWidget* widget) {
    if (!widget) return false;
    for (PageRec& rec : pageRecs_)
        for (const GadgetRec& gr : rec.gadgets) {
            QWidget* content = gr.gadget;
            const bool holds = widget == gr.holder || widget == content || (gr.holder && gr.holder->isAncestorOf(widget)) ||
                               (content && content->isAncestorOf(widget));
            if (!holds) continue;
            DeleteGroup(rec.stack, gr.group);
            return true;
        }
    return false;
}

// Cancel leaves the name; an answer that bar::PageNameAnswer turns down leaves it too.
void TelvoBar::RenameActivePage() {
    const int active = pages_->activeGroup();
    if (active < 0) return;
    HoldBarOut hold(this);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, "Change active page name", "Enter new name for the page",
                                                 QLineEdit::Normal, pages_->groupCaption(active), &ok);
    if (!ok) return;
    if (auto name = bar::PageNameAnswer(S(answer))) pages_->setGroupCaption(active, Q(*name));
}

// Passes each group's visibility and height, the page control's height and the stack's height to
// bar::ArrangeHeights, then sets only the heights that changed.
void TelvoBar::ArrangeVertically() {
    const int active = pages_->activeGroup();
    if (active < 0) return;
    NavStack* stack = pageRecs_[static_cast<size_t>(active)].stack;
    std::vector<bar::ArrangeGroup> groups;
    for (int g = 0; g < stack->groupCount(); ++g) groups.push_back({stack->groupVisible(g), stack->controlHeight(g)});
    const int h = pages_->groupControl(active) ? pages_->groupControl(active)->height() : 0;
    const std::vector<int> heights = bar::ArrangeHeights(groups, h, stack->height());
    for (int g = 0; g < stack->groupCount(); ++g)
        if (heights[static_cast<size_t>(g)] != groups[static_cast<size_t>(g)].height)
            stack->setControlHeight(g, heights[static_cast<size_t>(g)]);
}

void TelvoBar::SetHomePanelShown(int panel, bool shown) { showButtons_[panel]->setChecked(shown); }

// The three show buttons are shown only on Home; the e-mail button stays hidden. With timing on,
// the bar is painted at once so the mark follows the paint.
void TelvoBar::OnPageChanged(int page) {
    for (int i = 0; i < 3; ++i) showButtons_[i]->setVisible(page == 0);
    if (std::getenv("TELVO_TIMING_LOG")) {
        repaint();
        TimingMark("page switch");
    }
}

// Only hides: a panel whose setting is true keeps the visibility the layout gave it. The e-mail
// group is hidden in any case.
void TelvoBar::ApplyPanelVisibility() {
    for (int i = 0; i < 3; ++i)
        if (!dm_.TableSettings.AsBoolean(kVisibleSettings[i])) home_->setGroupVisible(homeGroups_[i], false);
    home_->setGroupVisible(homeGroups_[3], false);
}

// ---- floating Home panels ----------------------------------------------------

void TelvoBar::FloatHomePanel(int panel) {
    // Only the three Home panels with headers can float.
    if (panel < 0 || panel > 2) return;
    // The show button is hidden while its panel floats; docking makes it visible again on Home.
    showButtons_[panel]->setVisible(hosts_[panel] != nullptr);
    if (hosts_[panel]) {
        DockHomePanel(hosts_[panel]);
        return;
    }
    // The host carries the panel itself, out of its holder, so the panel keeps its state.
    auto* host = new TelvoHost(this, panel);
    hosts_[panel] = host;
    home_->setActiveGroup(homeGroups_[panel]);
    host->Carry(homePanels_[panel]);
    home_->setGroupVisible(homeGroups_[panel], false);
    // floatRect_ holds the rectangle of the last Home panel docked, of any panel; with none yet
    // the host opens at 377 by 323.
    if (floatRect_.width > 0 && floatRect_.height > 0)
        host->setGeometry(floatRect_.left, floatRect_.top, floatRect_.width, floatRect_.height);
    else
        host->resize(377, 323);
    host->show();
}

// Floats a panel from the layout at its saved rectangle; unlike FloatHomePanel it never docks, and
// the host is only queued, shown later by ShowPendingHosts.
void TelvoBar::FloatHomePanelAt(int panel, const FloatRect& rect) {
    if (panel < 0 || panel > 2 || hosts_[panel]) return;
    auto* host = new TelvoHost(this, panel);
    hosts_[panel] = host;
    host->Carry(homePanels_[panel]);
    home_->setGroupVisible(homeGroups_[panel], false);
    host->setGeometry(rect.left, rect.top, rect.width, rect.height);
    pendingHosts_.push_back(host);
}

// Null for a page out of range or a group with no gadget record, such as a Home panel's.
TelvoBar::GadgetRec* TelvoBar::FindGadget(int page, int group) {
    if (page < 0 || page >= static_cast<int>(pageRecs_.size())) return nullptr;
    for (GadgetRec& gr : pageRecs_[static_cast<size_t>(page)].gadgets)
        if (gr.group == group) return &gr;
    return nullptr;
}

TelvoHost* TelvoBar::GadgetHost(int page, int group) const {
    GadgetRec* gr = const_cast<TelvoBar*>(this)->FindGadget(page, group);
    return gr ? gr->host.data() : nullptr;
}

// Floats a loaded gadget: the host (panel -1) calls DockGadget when it docks, takes the caption as
// its title and is queued for ShowPendingHosts.
void TelvoBar::FloatGadgetAt(int page, int group, const FloatRect& rect) {
    GadgetRec* gr = FindGadget(page, group);
    if (!gr || gr->host) return;
    auto* host = new TelvoHost(this, -1, [this](TelvoHost* h) { DockGadget(h); });
    gr->host = host;
    host->setWindowTitle(Q(gr->data.caption));
    host->Carry(gr->gadget);
    pageRecs_[static_cast<size_t>(page)].stack->setGroupVisible(group, false);
    host->setGeometry(rect.left, rect.top, rect.width, rect.height);
    pendingHosts_.push_back(host);
}

// Finds the record carrying this host, keeps the host's rectangle for the next float, puts the
// gadget back in its holder and shows its group. The host is deleted later rather than now, as
// this may run from the host's own callback. A host no record carries is ignored.
void TelvoBar::DockGadget(TelvoHost* host) {
    if (!host) return;
    for (size_t p = 0; p < pageRecs_.size(); ++p)
        for (GadgetRec& gr : pageRecs_[p].gadgets) {
            if (gr.host != host) continue;
            const QRect r = host->geometry();
            gr.data.floatRect = {r.top(), r.left(), r.height(), r.width()};
            gr.data.floating = false;
            gr.host = nullptr;
            gr.gadget->setParent(gr.holder);
            gr.holder->layout()->addWidget(gr.gadget);
            gr.gadget->show();
            pageRecs_[p].stack->setGroupVisible(gr.group, true);
            host->hide();
            host->deleteLater();
            return;
        }
}

// Docks a floating gadget, or floats a docked one in a new host shown at once, at its last
// rectangle or at 377 by 323 when none is kept.
void TelvoBar::ToggleFloat(gadgets::Gadget* gadget) {
    const auto [page, gr] = Locate(gadget);
    if (!gr) return;
    if (gr->host) {
        DockGadget(gr->host);
        return;
    }
    auto* host = new TelvoHost(this, -1, [this](TelvoHost* h) { DockGadget(h); });
    gr->host = host;
    host->setWindowTitle(Q(gr->data.caption));
    NavStack* stack = pageRecs_[static_cast<size_t>(page)].stack;
    stack->setActiveGroup(gr->group);
    host->Carry(gr->gadget);
    stack->setGroupVisible(gr->group, false);
    const FloatRect& r = gr->data.floatRect;
    if (r.width > 0 && r.height > 0)
        host->setGeometry(r.left, r.top, r.width, r.height);
    else
        host->resize(377, 323);
    host->show();
}

// Null outside the three panels that can float.
TelvoHost* TelvoBar::HostOf(int panel) const { return panel >= 0 && panel < 3 ? hosts_[panel] : nullptr; }

// Ignores any host that is not the current one of its panel. The rectangle is kept for the next
// Home panel floated, the panel goes back into its holder and its group is shown; the show button
// shows only on Home and is checked.
void TelvoBar::DockHomePanel(TelvoHost* host) {
    if (!host) return;
    const int panel = host->Panel();
    if (panel < 0 || panel > 2 || hosts_[panel] != host) return;
    const QRect r = host->geometry();
    floatRect_ = {r.top(), r.left(), r.height(), r.width()};
    hosts_[panel] = nullptr;
    QWidget* holder = home_->groupControl(homeGroups_[panel]);
    homePanels_[panel]->setParent(holder);
    holder->layout()->addWidget(homePanels_[panel]);
    homePanels_[panel]->show();
    home_->setGroupVisible(homeGroups_[panel], true);
    showButtons_[panel]->setVisible(pages_->activeGroup() == 0);
    showButtons_[panel]->setChecked(true);
    host->hide();
    host->deleteLater();
}

// ---- colours and skins -----------------------------------------------------

void TelvoBar::SetSkin(int index) {
    index = bar::ValidSkinIndex(index);
    const QString file = Q(platform::ProgramFolder()) + kSkinFileName;
    if (skinController().loadSkin(file, kSkins[static_cast<size_t>(index)].name)) skinIndex_ = index;
    try {
        TIniFile ini(IniPath(), IniAccess::Private);
        // Written on every call, including the one at start.
        bar::WriteSkinIndex(ini, skinIndex_);
    } catch (const std::exception&) {
        // A skin the user picks is saved with the colours, which say so.
        if (!iniUnreadable_) platform::showMessage(platform::MessageKind::Information, "Could not open " + IniPath());
    }
    std::optional<bar::SkinElements> elements;
    if (skinController().hasUserSkin()) {
        auto get = [](const char* name) {
            const auto c = skinController().elementColor(name);
            // A missing element reads as colour 0.
            return c ? FromQColor(*c) : TColor(0);
        };
        elements = bar::SkinElements{get("ContentColor"), get("ContainerBorderColor"), get("HeaderBackgroundColor")};
    }
    const bar::SkinLook look = bar::SkinRule(index, elements, colors_);
    colors_ = look.colors;
    ApplyColors();
}

void TelvoBar::ApplyWorkDays() {
    // The calendar works by the properties' week: the days checked are what
    // "Work week" shows; the first day, work hours and time scale its views'.
    const TMemData& t = dm_.TableSettings;
    // Bit i is day i counted from Sunday: Monday to Friday set bits 1 to 5, which is 62.
    static const char* const days[] = {"WorkSun", "WorkMon", "WorkTue", "WorkWed", "WorkThu", "WorkFri", "WorkSat"};
    uint8_t bits = 0;
    for (int i = 0; i < 7; ++i)
        if (t.AsBoolean(days[i])) bits |= static_cast<uint8_t>(1u << i);
    calendar_.SetWorkWeek(bits, bar::ReadCalendarWeek(t.AsString("FirstDayOfWeek"), t.AsString("WorkTimeStart"),
                                                      t.AsString("WorkTimeEnd"), t.AsString("TimeScale")));
}

// Clears the own-colours flag so the skin's colours take over, then stores them.
void TelvoBar::ChooseSkin(int index) {
    colors_.own = false;
    SetSkin(index);
    SaveColors();
}

// Applied but not stored; SaveColors writes them.
void TelvoBar::SetColors(const bar::BarColors& colors) {
    colors_ = colors;
    ApplyColors();
}

// Writes the colours to the ini file; a failure is shown with its reason.
void TelvoBar::SaveColors() {
    try {
        TIniFile ini(IniPath(), IniAccess::Private);
        bar::SaveColors(ini, colors_);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Information, "Could not open " + IniPath() + "\r\r" + e.what());
    }
}

void TelvoBar::SetUseGradient(bool on) {
    useGradient_ = on;
    ApplyColors();
}

void TelvoBar::SetFontName(const QString& name) {
    fontName_ = name;
    ApplyColors();
}

// bar::TransparencyOpacity turns the slider position into the window's opacity.
void TelvoBar::SetTransparency(int position) { setWindowOpacity(bar::TransparencyOpacity(position)); }

// Computes the palette from colours_, the user skin's elements and the gradient flag, keeps the
// colours it returns, and builds style_. That style then reaches the bar's palette and font, the
// strip, footer and header style sheets, the keyword box, the toolbar icons, every page and
// gadget, the Home panels and the calendar side.
void TelvoBar::ApplyColors() {
    // A colour box changed by the application re-enters here.
    if (applying_) return;
    applying_ = true;
    std::optional<bar::SkinElements> elements;
    if (skinController().hasUserSkin()) {
        auto get = [](const char* name) {
            const auto c = skinController().elementColor(name);
            return c ? FromQColor(*c) : TColor(0);
        };
        elements = bar::SkinElements{get("ContentColor"), get("ContainerBorderColor"), get("HeaderBackgroundColor")};
    }
    const bar::BarPalette palette = bar::ComputePalette(colors_, elements, useGradient_);
    // The computed colours replace colours_, so the next save stores what is shown.
    colors_ = palette.colors;
    const bar::SkinLook look = bar::SkinRule(skinIndex_, elements, colors_);
    style_ = MakeBarStyle(palette, look, fontName_);

    QPalette pal = this->palette();
    pal.setColor(QPalette::Window, style_.panel);
    pal.setColor(QPalette::WindowText, look.windowFontWhite ? QColor(Qt::white) : style_.font);
    pal.setColor(QPalette::Base, style_.background);
    pal.setColor(QPalette::Text, style_.font);
    pal.setColor(QPalette::Highlight, ToQColor(palette.selection));
    pal.setColor(QPalette::HighlightedText, ToQColor(palette.selectionText));
    pal.setColor(QPalette::Button, style_.panel);
    pal.setColor(QPalette::ButtonText, style_.font);
    setPalette(pal);
    setAutoFillBackground(true);
    if (!fontName_.isEmpty()) {
        QFont f = font();
        f.setFamily(fontName_);
        setFont(f);
    }
    // Colours go into the style sheets as "#rrggbb".
    auto css = [](const QColor& c) { return c.name(QColor::HexRgb); };
    // The show buttons sit low on the strip, where its end colour is: each
    // state has a fill of its own, up in the strip's end colour, down in the
    // body's, with text that reads on it.
    const QColor upText = readableOn(style_.stripFont, style_.stripEnd);
    const QColor downText = readableOn(style_.font, style_.panel);
    // %1 and %2 are the strip's start and end colours, %3 its text, %4 and %6 the show buttons'
    // texts up and down, %5 the body's panel colour.
    mailStrip_->setStyleSheet(
        QString("#xpPanel2 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }"
                " #xpPanel2 QToolButton { color: %3; }"
                " #RzPanel1 QToolButton { background: %2; color: %4; border: 1px solid %1; border-radius: 3px;"
                " padding: 2px 6px; }"
                " #RzPanel1 QToolButton:checked { background: %5; color: %6; }"
                " #RzPanel1 QToolButton:hover { border-color: %4; }"
                " #RzPanel1 QToolButton:checked:hover { border-color: %6; }")
            .arg(css(style_.stripStart), css(style_.stripEnd), css(style_.stripFont), css(upText), css(style_.panel),
                 css(downText)));
    footer_->setStyleSheet(QString("#PanelBottom { background: %1; } #PanelBottom QToolButton { color: %2; }")
                               .arg(css(style_.footer), css(style_.footerFont)));
    // Only the three Home headers, "header0" to "header2", match.
    for (QWidget* header : findChildren<QWidget*>(QRegularExpression("^header[0-2]$")))
        header->setStyleSheet(QString("QFrame { background: %1; } QLabel { background: transparent; color: %2; }")
                                  .arg(HeaderBackground(style_), css(HeaderTextColor(style_))));
    QPalette kp = keywords_->palette();
    kp.setColor(QPalette::Base, style_.background);
    kp.setColor(QPalette::Text, style_.font);
    keywords_->setPalette(kp);
    // Every toolbar icon recorded by SetToolIcon is redrawn to read on the panel colour.
    for (const auto& [action, icon] : toolIcons_) action->setIcon(readableIcon(standardIcon(icon), style_.panel));
    for (PageRec& rec : pageRecs_) {
        PaintWithPanelColor(rec.stack, style_);
        for (GadgetRec& gr : rec.gadgets) gr.gadget->ApplyColors();
    }
    for (QWidget* p : homePanels_)
        if (p) PaintWithPanelColor(p, style_);
    calendar_.ApplyColors(style_);
    FitCalendarPanel();  // the bar's font may have changed
    update();
    applying_ = false;
}

// ---- commands ------------------------------------------------------------------

void TelvoBar::SetPinned(bool pinned) {
    // Each side changes only when it differs: the action's toggled signal calls back here, finds
    // both equal and stops, so there is no loop.
    if (edge_.Pinned() != pinned) edge_.SetPinned(pinned);
    if (isDown(pinnedAction_) != pinned) setDown(pinnedAction_, pinned);
}

bool TelvoBar::Pinned() const { return edge_.Pinned(); }

void TelvoBar::LockNow() { edge_.LockNow(); }

// The arrow shows which way the next click goes, by what the edge controller reports.
void TelvoBar::WideNarrow() {
    edge_.WideNarrow();
    SetToolIcon(wideAction_, edge_.WideImage() ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft);
}

// Records the action's icon, or updates it, so ApplyColors can redraw it.
void TelvoBar::SetToolIcon(QAction* action, QStyle::StandardPixmap icon) {
    auto known = std::find_if(toolIcons_.begin(), toolIcons_.end(), [&](const auto& t) { return t.first == action; });
    if (known == toolIcons_.end()) known = toolIcons_.insert(toolIcons_.end(), {action, icon});
    known->second = icon;
    // Before the first colours the style's own icon; ApplyColors redraws it.
    action->setIcon(style_.panel.isValid() ? readableIcon(standardIcon(icon), style_.panel) : standardIcon(icon));
}

// One way: nothing here turns it off. Changing a window flag hides a visible window in Qt, so it
// is shown again.
void TelvoBar::StayOnTop() {
    if (stayOnTop_) return;
    stayOnTop_ = true;
    const bool was = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (was) show();
}

void TelvoBar::BringToFront() {
    raise();
    activateWindow();
}

// A modal window comes forward in place of the bar. A hidden bar slides fully in at the right edge
// first, unless it is locked behind a master password.
void TelvoBar::ComeForward() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    if (edge_.Hidden() && !(edge_.Locked() && Settings().useMasterPassword)) {
        SetLeft(edge_.ScreenRight() - width());
        edge_.ShowBar();
    }
    BringToFront();
}

// Needs an open engine table with a current record; an address bar::SearchAddress cannot build is
// reported instead of opened.
void TelvoBar::RunSearch() {
    if (!dm_.TableSE.Active() || dm_.TableSE.RecordCount() == 0 || dm_.TableSE.Eof()) return;
    const std::string url = dm_.TableSE.AsString("url");
    const auto address = bar::SearchAddress(url, S(keywords_->text()));
    if (!address) {
        platform::showMessage(platform::MessageKind::Information, bar::kCannotOpenEngine);
        return;
    }
    OpenInDefaultBrowser(*address);
}

// Shows the current engine's name and its stored icon bytes as an image; without an engine the
// name reads "(no search engine)", and a missing or undecodable icon falls back to a standard one.
void TelvoBar::RefreshSearchPanel() {
    QString name;
    QIcon icon;
    if (dm_.TableSE.Active() && dm_.TableSE.RecordCount() > 0 && !dm_.TableSE.Eof()) {
        name = Q(dm_.TableSE.AsString("SearchEngine"));
        const std::string png = dm_.TableSE.AsString("favicon");
        QPixmap pm;
        if (!png.empty() && pm.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size())))
            icon = QIcon(pm);
    }
    engineName_->setText(plainActionText(name.isEmpty() ? QString("(no search engine)") : name));
    engineIcon_->setIcon(icon.isNull() ? standardIcon(QStyle::SP_FileDialogInfoView) : icon);
}

void TelvoBar::DataFolderChanged() {
    RefreshSearchPanel();
    edge_.StartLockTimer();
}

// The new message follows the signature settings; the edge controller's timer is off only across
// the call.
void TelvoBar::NewEmail() {
    edge_.SetEdgeTimerEnabled(false);
    platform::CurrentLauncher().OpenDocument(bar::NewEmailAddress(dm_.TableSettings.AsBoolean("AddEmailSignature"),
                                                                  dm_.TableSettings.AsString("EmailSignature")));
    edge_.SetEdgeTimerEnabled(true);
}

// A failed start is not reported here.
void TelvoBar::StartProgram(const char* name, const std::vector<std::string>& args) {
    platform::CurrentLauncher().StartProgram(platform::ProgramFolder() + name, args);
}

// The topic is lowercased and given ".html": "QuickStart" opens "quickstart.html".
void TelvoBar::ShowHelp(const QString& topic, bool force) {
    // Unforced topics follow the user only once help is open.
    if (!help_.ShouldOpen(force)) return;
    // A desktop without a browser says so (the message box reaches the
    // window thread from the opener's watcher).
    OpenHelpTopic(S(topic.toLower()) + ".html", PromptsInBoxes(), [](const std::string& line) {
        platform::showMessage(platform::MessageKind::Information, line);
    });
    help_.Opened();
}

// ---- services to the gadgets -------------------------------------------------

void TelvoBar::RunActionUrl(const QString& address) {
    ActionHooks hooks;
    hooks.dial = [this](const std::string& number) {
        dial_->setText(Q(number));
        return !dial_->text().isEmpty() && dial_->Dial();
    };
    hooks.prompts = PromptsInBoxes();
    telvo::RunActionUrl(S(address), hooks);
}

// The runPrintPreview hook is passed through to the preview.
bool TelvoBar::PrintPreview(const Grid& grid, const QString& title) {
    HoldBarOut hold(this);
    return ui::PrintPreview(grid, title, this, runPrintPreview);
}

// The calendar side's contacts form wins; otherwise the bar's own, which exists only once
// ShowContacts has built it.
ContactsGadget* TelvoBar::Contacts() const {
    if (ContactsGadget* g = calendar_.ContactsForm()) return g;
    return contacts_;
}

void TelvoBar::SetContactsTemplate(const QString& path) {
    if (ContactsGadget* g = Contacts()) g->SetMergeFile(S(path));
}

// With the calendar's contacts form the calendar shows it; otherwise the bar builds its own window
// on the first call and raises it on every call.
void TelvoBar::ShowContacts() {
    if (calendar_.Available() && calendar_.ContactsForm()) {
        calendar_.ShowContacts();
        return;
    }
    if (!contactsWindow_) {
        contactsWindow_ = new QWidget(this, Qt::Window);
        contactsWindow_->setObjectName("contactsWindow");
        contactsWindow_->setWindowTitle("Telvo - Merge emails");
        auto* v = new QVBoxLayout(contactsWindow_);
        v->setContentsMargins(0, 0, 0, 0);
        ContactsOptions options;
        options.signature = [this] {
            return std::make_pair(dm_.TableSettings.AsBoolean("AddMailMergeSignature"),
                                  dm_.TableSettings.AsString("MailMergeSignature"));
        };
        // Numbers are dialled through the same "dial:" path as action addresses.
        options.dial = [this](const std::string& number) { RunActionUrl(Q("dial:" + number)); };
        contacts_ = new ContactsGadget(dm_.TableContacts, options);
        v->addWidget(contacts_);
        contactsWindow_->resize(620, 520);
    }
    contactsWindow_->show();
    contactsWindow_->raise();
    contactsWindow_->activateWindow();
}

// Puts the first selected file's text on the clipboard and starts a copy drag with it; a refusal
// or a read error is shown and nothing is dragged. Text that is not valid UTF-8 is converted from
// code page 1252. The runTextDrag hook replaces the drag's own loop when set.
void TelvoBar::StartTextFileDrag(const std::vector<std::string>& selected, QWidget* source) {
    const std::string refusal = TextDragRefusal(selected);
    if (!refusal.empty()) {
        platform::showMessage(platform::MessageKind::Information, refusal);
        return;
    }
    std::string text;
    try {
        text = platform::ReadFile(selected[0]);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return;
    }
    const QString shown = IsValidUtf8(text) ? Q(text) : Q(Cp1252ToUtf8(text));
    QGuiApplication::clipboard()->setText(shown);
    auto* data = new QMimeData;
    data->setText(shown);
    auto* drag = new QDrag(source ? static_cast<QObject*>(source) : this);
    drag->setMimeData(data);
    if (runTextDrag) {
        runTextDrag(*drag);
        drag->deleteLater();
    } else
        drag->exec(Qt::CopyAction);
    // A tool button the drag started from stays pressed otherwise.
    if (auto* button = qobject_cast<QToolButton*>(source)) button->setDown(false);
}

namespace {

// Local file paths among the dropped URLs; other URLs are left out.
std::vector<std::string> LocalFiles(const QMimeData& data) {
    std::vector<std::string> out;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) out.push_back(S(url.toLocalFile()));
    return out;
}

}  // namespace

// Resend takes files, text or a mail message; Zip takes only local files; the mail button takes
// data in any format. Every other panel refuses.
bool TelvoBar::AcceptsStripDrop(const QString& panel, const QMimeData& data) const {
    if (panel == "PanelResend")
        return !LocalFiles(data).empty() || data.hasText() || data.hasFormat("message/rfc822");
    if (panel == "PanelZip") return !LocalFiles(data).empty();
    if (panel == "btnOpenOE") return data.hasText() || data.hasHtml() || data.hasUrls() || !data.formats().isEmpty();
    return false;
}

// Acts on data StripDropEvent copied, checking it again.
void TelvoBar::DropOnStrip(const QString& panel, const QMimeData& data) {
    if (!AcceptsStripDrop(panel, data)) return;
    if (panel == "PanelResend") {
        // The panel's two text targets: the one for web links and HTML
        // besides the text, and the plain one for everything else.
        bool webLink = false;
        // Any URL that is not a local file counts as a web link.
        for (const QUrl& url : data.urls()) webLink = webLink || !url.isLocalFile();
        if (data.hasHtml() || webLink)
            DMTextTarget1Drop(data);
        else
            DropTextTarget1Drop(data);
    } else if (panel == "PanelZip") {
        ZipAndMail(LocalFiles(data));
    } else if (panel == "btnOpenOE") {
        QString text = data.text();
        // The text shown falls back from plain text to the HTML's plain text, then to the URLs one
        // per line.
        if (text.isEmpty() && data.hasHtml()) text = QTextDocumentFragment::fromHtml(data.html()).toPlainText();
        if (text.isEmpty())
            for (const QUrl& url : data.urls()) text += (text.isEmpty() ? "" : "\n") + url.toDisplayString();
        std::vector<std::string> lines;
        // Split on any line ending, so each line of the drop is shown on its own.
        for (const QString& line : text.split(QRegularExpression("\r\n|\n|\r"))) lines.push_back(S(line));
        platform::showMessage(platform::MessageKind::Information, ShownDropText(lines));
    }
}

// Signs the resent message when the resend signature setting is on.
void TelvoBar::DMTextTarget1Drop(const QMimeData& data) {
    ResendDropped(data, dm_.TableSettings.AsBoolean("AddResendSignature"));
}

// This target never signs.
void TelvoBar::DropTextTarget1Drop(const QMimeData& data) { ResendDropped(data, false); }

// bar's ChooseResendDrop picks from the files, the message bytes and the text; a message file or
// message text is resent, a refusal is reported, and any other choice does nothing.
void TelvoBar::ResendDropped(const QMimeData& data, bool sign) {
    const ResendChoice choice =
        ChooseResendDrop(LocalFiles(data), data.data("message/rfc822").toStdString(), S(data.text()));
    const std::string signature = sign ? dm_.TableSettings.AsString("ResendEmailSignature") : std::string();
    if (choice.kind == ResendDrop::MessageFile)
        ResendMessage(choice.value, true, sign, signature, PromptsInBoxes());
    else if (choice.kind == ResendDrop::MessageText)
        ResendMessage(choice.value, false, sign, signature, PromptsInBoxes());
    else if (choice.kind == ResendDrop::Refused)
        platform::showMessage(platform::MessageKind::Information, kResendRefused);
}

// An empty list does nothing. The archive is mailed only when the dialog is accepted with "zip and
// e-mail" chosen, signed when the zip signature setting is on; the runZipDialog hook replaces exec
// when set.
void TelvoBar::ZipAndMail(const std::vector<std::string>& files) {
    if (files.empty()) return;
    HoldBarOut hold(this);
    ZipDialog dialog(files, this);
    const int result = runZipDialog ? runZipDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || !dialog.ZipAndEmail()) return;
    const std::string signature =
        dm_.TableSettings.AsBoolean("AddZipSignature") ? dm_.TableSettings.AsString("EMailZipSignature") : std::string();
    zipmail::MailArchive(dialog.ArchivePath(), dialog.Written(), signature, PromptsInBoxes());
}

// Unacceptable data is ignored and the event swallowed; drag enter and move are accepted and end
// here.
bool TelvoBar::StripDropEvent(QObject* target, QEvent* e) {
    auto* drop = static_cast<QDropEvent*>(e);
    const QMimeData* data = drop->mimeData();
    const QString panel = target->objectName();
    if (!data || !AcceptsStripDrop(panel, *data)) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (e->type() != QEvent::Drop) return true;
    // The drop's data lives only as long as the event: keep a copy, and act
    // once the drag has ended, as a modal dialog may follow.
    auto copy = std::make_shared<QMimeData>();
    // Every format's bytes are copied, and the URLs set again on the copy.
    for (const QString& format : data->formats()) copy->setData(format, data->data(format));
    if (data->hasUrls()) copy->setUrls(data->urls());
    QTimer::singleShot(0, this, [this, panel, copy] { DropOnStrip(panel, *copy); });
    return true;
}

// Asks the system for the keyboard state now, not the last event's.
bool TelvoBar::IsShiftDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

// A cancelled dialog starts nothing; a program that does not start is reported.
void TelvoBar::OpenWithDialog() {
    HoldBarOut hold(this);
    const QString program = QFileDialog::getOpenFileName(this, "Open with", "/usr/bin");
    if (program.isEmpty()) return;
    if (!platform::CurrentLauncher().StartProgram(S(program), {}))
        platform::showMessage(platform::MessageKind::Information, S(program) + " could not be started.");
}

void TelvoBar::ClockClick() {
    if (!platform::RunControlPanelApplet("timedate.cpl"))
        platform::showMessage(platform::MessageKind::Information, "The date and time settings could not be opened.");
}

// Called each second. The clock text starts with a space, and the calendar side hears of a new day
// when bar::DayChanged says the day has changed.
void TelvoBar::ClockTick() {
    const QDateTime now = QDateTime::currentDateTime();
    // " dddd, MMMM d yyyy, t": the day's names and the short time the user's.
    clock_->setText(QLocale().toString(now, " dddd, MMMM d yyyy, " + LocaleTimeFormat()));
    if (bar::DayChanged(Now(), currentDay_)) calendar_.DayChanged();
}

// Toolbar actions are searched first, then the context and quick menus, by exact text; for a text
// in both, such as "Telvo Properties", the toolbar's action is found.
QAction* TelvoBar::ActionNamed(const QString& text) const {
    for (QAction* a : actions_)
        if (a->text() == text) return a;
    for (QMenu* m : {contextMenu_, quickMenu_})
        for (QAction* a : m->actions())
            if (a->text() == text) return a;
    return nullptr;
}

// Each hint is "title|body", turned into a tooltip by HintText; names not found are skipped.
// Called once the window is built and again in Start, so widgets made since then get theirs too.
void TelvoBar::SetHints() {
    struct Hint {
        const char* name;
        const char* text;
    };
    static const Hint hints[] = {
        {"PanelResend", "Resend Email|To Resend your email,\rdrag and drop the email message\rfrom your email client onto this button"},
        {"btnNewEmail", "New Email|Click here to send a new email\rusing the default email client"},
        {"btnOpenOE", "Open MS Mail|Click here to open \rMicrosoft Mail"},
        {"btnOutlook", "Open Outlook|Click here to open\rMicrosoft Outlook"},
        {"PanelZip", "Zip and email|Drag files from Applications\rlike Windows Explorer\rand drop on this button to zip and email\r\ror click the button to open TelvoZip"},
        {"btnContactUs", "Contact us|Send an email to kellworth"},
        {"btnKellworthHome", "Kellworth home|Visit the Kellworth home page \ron the Internet"},
        {"btnTelvoPop", "TelvoPop email|Open TelvoPop email messages"},
        {"btnShowCalendar", "Hide/Show Calendar|Hides or shows the Calendar window"},
        {"btnShowEvents", "Hide/Show Events|Hides or shows the Events window"},
        {"btnShowTasks", "Hide/Show Tasks|Hides or shows the Tasks window"},
        {"RzClockStatus1", "Set the date|Click here to set the date for today"},
        {"btnRecommend", "Tell your telvos|Send an email to the people you know \rtelling them about Telvo"},
        {"btnHelp", "Telvo help|Click here for more help on telvo"},
        {"btnNewEvents", "Add an event|Click here to add an event\rfor the current selected day"},
        {"btnEditEvent", "Edit an event|Click here to edit the selected event"},
        {"btnDeleteEvent", "Delete Event(s)|Click here to delete the selected events"},
        {"btnGroupEvents", "Group events|Select an option from menu on how to group events"},
        {"btnPrintEvents", "Print events|Click here to print the visible events"},
        {"btnActions", "Add/Edit Actions|Click here to add or edit actions\rfor the current selected event"},
        {"btnNewTask", "Add a task|Click here to add a task"},
        {"btnEditTask", "Edit a task|Click here to edit the current selected task"},
        {"btnDeleteTask", "Delete task(s)|Click here to delete the current selected task(s)"},
        {"btnGroupTasks", "Group task(s)|Click here to group the tasks"},
        {"btnPrintTasks", "Print task(s)|Click here to print tasks"},
        {"btnHelpEvents", "Help on event|Click here for more help on event"},
        {"btnHelpTasks", "Help on tasks|Click here for more help on tasks"},
        {"AddEvent2", "Add an event|Click here to add an event for the current selected day"},
        {"btnOpenCalendar", "Open the calendar|Click here to open the calendar"},
        {"btnGoToToday", "Go to today|Click here to move the calendar selection to today"},
        {"btnHelpCalendar", "Calendar help|Click here for more help on telvo calendar"},
        {"PanelKeywords", "Type keywords here and press Enter to search on the web"},
    };
    for (const Hint& h : hints)
        if (QWidget* w = findChild<QWidget*>(h.name)) w->setToolTip(HintText(h.text));
    static const Hint actionHints[] = {
        {"Snip", "Telvo Snip|Grab and save a part of the \rscreen to clipboard or file"},
        {"Telvo Properties", "Telvo Properties|Click here to modify telvo properties"},
        {"Pinned", "Pin telvo to desktop|Click here to pin telvo to the desktop"},
        {"Lock Telvo", "Locks Telvo immediately|Click here to lock and close telvo \rto the right of the screen immediately"},
        {"Wide/Narrow", "Winden/Narrows telvo|Click here to make telvo wider or narrower"},
        {"Select data folder", "Select data folder|Click here to select the folder where your telvo data is"},
        {"Merge emails", "Merge emails|Click here to merge your contacts \rwith a file"},
        {"Help", "Telvo help|Click here for more help on telvo"},
        {"Exit", "Close telvo|Click here to close telvo"},
    };
    for (const Hint& h : actionHints)
        if (QAction* a = ActionNamed(h.name)) a->setToolTip(HintText(h.text));
    pages_->setGroupHint("Click to go to this page");
}

// ---- dialogs ---------------------------------------------------------------------

void TelvoBar::ShowProperties(const QString&) {
    // The flag is true only while the dialog runs.
    propertiesLoading_ = true;
    {
        // Scoped so the dialog is gone before its settings are applied below.
        PropertiesDialog dialog(this, this);
        dialog.exec();
    }
    propertiesLoading_ = false;
    ApplyWorkDays();
    SaveColors();
    useGradient_ = dm_.TableSettings.AsBoolean("ShowGradient");
    ApplyColors();
    try {
        platform::Registry registry(options_.registryFile);
        UpdateAutostart(registry, dm_.TableSettings.AsBoolean("LoadTelvoAtStartup"));
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
    // A restart asked for in the dialog closes the bar.
    if (restartRequested_) emit closeRequested();
}

void TelvoBar::ShowAppearance() {
    // The bar is pinned while the dialog runs and its pin state restored after.
    const bool pinned = Pinned();
    SetPinned(true);
    {
        AppearanceDialog dialog(this, this);
        dialog.exec();
    }
    SetPinned(pinned);
    SaveColors();
    ApplyColors();
}

void TelvoBar::ShowDataFolderDialog() {
    DataFolderDialog dialog(this, IniPath(), this);
    dialog.exec();
}

void TelvoBar::ShowSearchEngines() {
    HoldBarOut hold(this);
    EditUrlDialog dialog(dm_.TableSE, this);
    // The dialog opens at the engine icon's horizontal place and at the bar's top, moved to stay
    // on screen.
    const QPoint at = footer_->mapToGlobal(QPoint(engineIcon_->x(), 0));
    dialog.move(at.x(), y());
    keepOnScreen(&dialog);
    dialog.exec();
    // The engine may have changed in the dialog.
    RefreshSearchPanel();
}

void TelvoBar::ShowManager() {
    // Null before Start and after Shutdown.
    if (!manager_) return;
    manager_->show();
    manager_->raise();
}

void TelvoBar::ShowAbout() {
    AboutBox box(this);
    box.exec();
}

TMemData& TelvoBar::SettingsTable() { return dm_.TableSettings; }

std::string TelvoBar::AppsFolder() const {
    return platform::ProgramFolder();
}

void TelvoBar::SavePageBar() {
    // The pages and their gadgets as the bar shows them; nothing reads the
    // file back (the layout of record is "telvoLayout.ini").
    auto oneLine = [](const QString& text) {
        std::string out = S(text);
        for (char& c : out)
            if (c == '\r' || c == '\n') c = ' ';
        return out;
    };
    IniDocument doc;
    // Written as [NavBar] GroupCount, then one [GroupN] per page with its Caption, its GroupCount
    // and each gadget caption as GroupM.
    doc.Set("NavBar", "GroupCount", std::to_string(pages_->groupCount()));
    for (int p = 0; p < pages_->groupCount(); ++p) {
        const std::string section = "Group" + std::to_string(p);
        doc.Set(section, "Caption", oneLine(pages_->groupCaption(p)));
        NavStack* stack = pageRecs_[static_cast<size_t>(p)].stack;
        doc.Set(section, "GroupCount", std::to_string(stack->groupCount()));
        for (int g = 0; g < stack->groupCount(); ++g)
            doc.Set(section, "Group" + std::to_string(g), oneLine(stack->groupCaption(g)));
    }
    try {
        platform::WriteFileAtomic(AppsFolder() + "telvoApps.ini", doc.Serialize());
    } catch (const std::exception&) {
        // A program folder the user cannot write keeps no copy; the file is
        // never read, so there is nothing to tell.
    }
}

// ---- the edge environment ----------------------------------------------------

std::vector<EdgeRect> TelvoBar::Screens() const {
    // Every screen's geometry in Qt's order.
    std::vector<EdgeRect> out;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect r = s->geometry();
        out.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    return out;
}

int TelvoBar::PrimaryScreen() const {
    const auto screens = QGuiApplication::screens();
    // indexOf gives -1 when the primary screen is not in the list; that reads as 0.
    return std::max(0, static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen())));
}

void TelvoBar::Pointer(int& x, int& y) const {
    const QPoint p = QCursor::pos();
    x = p.x();
    y = p.y();
    // Under XWayland the pointer is only known over our own windows.
    if (strip_ && strip_->isVisible() && strip_->underMouse()) x = edge_.ScreenRight() - 1;
}

// Returns the place last asked for, not the window's x, so a move the window manager refused still
// reads as the requested place.
int TelvoBar::Left() const { return requestedLeft_; }

// Strip mode: a place at or beyond the last column hides the bar and shows a one-pixel strip
// there; any other place hides the strip and shows the bar. Pinned mode ignores the call. In Move
// mode parking under X11 arms the refusal watch in moveEvent.
void TelvoBar::SetLeft(int left) {
    requestedLeft_ = left;
    const int w = edge_.ScreenRight();
    if (options_.edgeMode == EdgeMode::Strip && strip_) {
        if (left >= w - 1) {
            hide();
            strip_->setGeometry(w - 1, 0, 1, std::max(1, edge_.ScreenHeight()));
            strip_->show();
            strip_->raise();
        } else {
            strip_->hide();
            move(left, y());
            if (!isVisible()) show();
        }
        return;
    }
    if (options_.edgeMode == EdgeMode::Pinned) return;
    if (left >= w - 1 && isVisible() && QGuiApplication::platformName() == "xcb") watchRefusal_ = true;
    move(left, y());
}

void TelvoBar::moveEvent(QMoveEvent* e) {
    QFrame::moveEvent(e);
    // A window manager that keeps windows on screen answers the move to the
    // edge by moving the bar back, as late as its server gets to it; checked
    // once the move has been handled, as the bar may have moved on by then.
    if (watchRefusal_ && RefusedItsPlace())
        QMetaObject::invokeMethod(this, [this] { CheckStripNeeded(); }, Qt::QueuedConnection);
}

// With a screen right of 1920, a request for 1919 and the window still at 1600 counts as refused;
// only in Move mode while visible.
bool TelvoBar::RefusedItsPlace() const {
    const int w = edge_.ScreenRight();
    return options_.edgeMode == EdgeMode::Move && isVisible() && requestedLeft_ >= w - 1 && x() < w - 1;
}

void TelvoBar::CheckStripNeeded() {
    if (RefusedItsPlace()) UseStrip();
}

// For the rest of the run the bar parks through the strip instead of moving off screen.
void TelvoBar::UseStrip() {
    options_.edgeMode = EdgeMode::Strip;
    MakeStrip();
    SetLeft(requestedLeft_);
}

// Makes the edge strip once: a nearly transparent, top-most tool window that tracks the mouse and
// feeds the edge controller through the event filter.
void TelvoBar::MakeStrip() {
    if (!strip_) {
        strip_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        strip_->setObjectName("edgeStrip");
        strip_->setAttribute(Qt::WA_ShowWithoutActivating);
        strip_->setMouseTracking(true);
        strip_->setWindowOpacity(0.01);
        strip_->installEventFilter(this);
    }
}

void TelvoBar::SetWidth(int w) { resize(w, height()); }
void TelvoBar::SetHeight(int h) { resize(width(), h); }
void TelvoBar::SetTop(int t) { move(x(), t); }

// In Strip mode the strip counts as the bar being visible.
bool TelvoBar::Visible() const {
    if (options_.edgeMode == EdgeMode::Strip && strip_) return isVisible() || strip_->isVisible();
    return isVisible();
}

// A bar parked at the edge in Strip mode shows the strip instead of itself.
void TelvoBar::ShowWindow() {
    if (options_.edgeMode == EdgeMode::Strip && strip_ && requestedLeft_ >= edge_.ScreenRight() - 1) {
        strip_->show();
        return;
    }
    show();
}

void TelvoBar::RaiseWindow() {
    if (isVisible()) raise();
}

void TelvoBar::LowerWindow() {
    // A bar set to stay on top is never lowered.
    if (isVisible() && !stayOnTop_) lower();
}

void TelvoBar::ProcessPendingEvents() {
    // No events are processed once shutdown has begun.
    if (!shutDown_) QCoreApplication::processEvents();
}

// With the settings table closed the defaults of EdgeSettings are returned; the password is stored
// protected and unprotected here.
EdgeSettings TelvoBar::Settings() const {
    EdgeSettings s;
    const TMemData& t = dm_.TableSettings;
    if (!t.Active()) return s;
    s.delayBeforeOpen = static_cast<int>(t.AsInteger("DelayBeforeOpen"));
    s.delayBeforeClose = static_cast<int>(t.AsInteger("DelayBeforeClose"));
    s.useMasterPassword = t.AsBoolean("UseMasterPassword");
    s.passTimeMinutes = static_cast<int>(t.AsInteger("PassTimeMinutes"));
    s.password = UnprotectText(t.AsString("MainPass"));
    return s;
}

void TelvoBar::StoreUseMasterPassword() {
    dm_.TableSettings.Edit();
    dm_.TableSettings.SetBoolean("UseMasterPassword", true);
    dm_.TableSettings.Post();
}

// The prompt is made once and reused, its field cleared before each question.
bool TelvoBar::AskPassword(const std::string& expected) {
    if (!prompt_) prompt_ = new PasswordPrompt(dm_, this);
    prompt_->SetExpected(expected);
    prompt_->Edit()->clear();
    prompt_->raise();
    return prompt_->exec() == QDialog::Accepted;
}

// Shows every queued floating host still alive, processing events four times after each, then
// empties the queue; the timing mark is logged only when there was something to show.
void TelvoBar::ShowPendingHosts() {
    const bool any = !pendingHosts_.empty();
    for (auto& h : pendingHosts_) {
        if (!h) continue;
        h->show();
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    pendingHosts_.clear();
    if (any) TimingMark("floating gadgets shown");
}

void TelvoBar::RepaintMailStrip() {
    if (mailStrip_) mailStrip_->update();
}

void TelvoBar::EdgeTimerChanged() {
    // With timers off in the options, or after shutdown, the controller's requests leave the Qt
    // timer as it is.
    if (!options_.timers || shutDown_) return;
    const TimerState& t = edge_.EdgeTimer();
    if (t.enabled) timer1_.start(t.interval);
    else timer1_.stop();
}

void TelvoBar::LockTimerChanged() {
    if (!options_.timers || shutDown_) return;
    const TimerState& t = edge_.LockTimer();
    if (t.enabled) timer2_.start(t.interval);
    else timer2_.stop();
}

// ---- events --------------------------------------------------------------------

void TelvoBar::paintEvent(QPaintEvent* e) {
    // After the frame, a line is drawn down each side in the style's frame colour, or dark grey
    // before the first colours.
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(style_.frame.isValid() ? style_.frame : QColor(Qt::darkGray));
    p.drawLine(0, 0, 0, height());
    p.drawLine(width() - 1, 0, width() - 1, height());
    if (!firstPaintSeen_) {
        firstPaintSeen_ = true;
        TimingMark("first bar paint");
        // Queued, so firstPaint reaches its receivers after this paint has finished.
        QTimer::singleShot(0, this, [this] { emit firstPaint(); });
    }
}

void TelvoBar::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // In Pinned mode the edge controller is not told of resizes.
    if (isVisible() && options_.edgeMode != EdgeMode::Pinned) edge_.FormResize();
}

// The grip is the left kSizeGrip pixels of a sizeable bar.
bool TelvoBar::OnSizeGrip(const QPoint& pos) const { return sizeable_ && pos.x() >= 0 && pos.x() < kSizeGrip; }

void TelvoBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && OnSizeGrip(e->position().toPoint())) {
        // The window manager's own resize where there is one.
        if (windowHandle() && windowHandle()->startSystemResize(Qt::LeftEdge)) return;
        // Without a system resize the bar sizes itself: mouseMoveEvent follows the pointer until
        // the button is released.
        sizing_ = true;
        sizingStartX_ = e->globalPosition().toPoint().x();
        sizingStartWidth_ = width();
        return;
    }
    QFrame::mousePressEvent(e);
}

void TelvoBar::mouseReleaseEvent(QMouseEvent* e) {
    if (sizing_ && e->button() == Qt::LeftButton) {
        sizing_ = false;
        return;
    }
    QFrame::mouseReleaseEvent(e);
}

void TelvoBar::mouseMoveEvent(QMouseEvent* e) {
    edge_.RestartStalledTimer();
    if (sizing_) {
        // The width grows as the pointer moves left and the right edge stays put: from 330 at x
        // 1590, the pointer at 1540 gives 380; never below the edge controller's minimum width.
        const int w = std::max(edge_.MinWidth(), sizingStartWidth_ + sizingStartX_ - e->globalPosition().toPoint().x());
        const int right = x() + width();
        setGeometry(right - w, y(), w, height());
        return;
    }
    if (OnSizeGrip(e->position().toPoint()))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
    QFrame::mouseMoveEvent(e);
}

bool TelvoBar::event(QEvent* e) {
    // Any pointer entry or hover movement restarts the edge controller's stalled timer.
    if (e->type() == QEvent::Enter || e->type() == QEvent::HoverMove) edge_.RestartStalledTimer();
    return QFrame::event(e);
}

void TelvoBar::showEvent(QShowEvent* e) {
    QFrame::showEvent(e);
    FirstShow();
}

void TelvoBar::FirstShow() {
    // Runs once, from Start or from the first show, whichever comes first.
    if (formShown_) return;
    formShown_ = true;
    if (options_.edgeMode != EdgeMode::Pinned) edge_.FormShow();
    ApplyPanelVisibility();
    // The quick start help opens on first show when the settings ask for it.
    if (dm_.TableSettings.AsBoolean("DisplayGettingStarted")) ShowHelp("QuickStart", true);
}

void TelvoBar::contextMenuEvent(QContextMenuEvent* e) { popupOnScreen(contextMenu_, e->globalPos()); }

bool TelvoBar::eventFilter(QObject* watched, QEvent* e) {
    // Drag events on the strip's buttons go to StripDropEvent; the others fall through to the
    // checks below.
    if ((e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) &&
        std::find(stripPanels_.begin(), stripPanels_.end(), watched) != stripPanels_.end())
        return StripDropEvent(watched, e);
    if (watched == footer_ && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        popupOnScreen(contextMenu_, QCursor::pos());
        return true;
    }
    if (watched == clock_ && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        ClockClick();
        return true;
    }
    // A layout request from the calendar's holder, as after a font change, refits the calendar
    // group.
    if (e->type() == QEvent::LayoutRequest && home_ && watched == home_->groupControl(homeGroups_[0]))
        FitCalendarPanel();
    // Under the strip the pointer's entry or movement restarts the stalled timer and runs an edge
    // tick at once, without waiting for the timer.
    if (watched == strip_ && (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove)) {
        edge_.RestartStalledTimer();
        edge_.EdgeTick();
    }
    return QFrame::eventFilter(watched, e);
}

}  // namespace telvo::ui
