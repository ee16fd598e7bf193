/*
 * Shows one RSS or ICS feed in a gadget bar panel. The gadget builds a FeedController and hands
 * itself over as the FeedEnvironment, so the controller runs downloads, the feeds program and the
 * timers, and calls back here for file checks, messages and display. Pages appear either in a
 * PageBrowser or in a web view created on first use, both stacked in views_. Calendar files are
 * imported into store_ and shown in a read-only scheduler or an events list chosen by a tab bar.
 * FeedPropertiesDialog edits the FeedSettings, and the two GadgetKind values at the end create the
 * gadget with its kind.
 */
#include "feed.h"
#include "platform/ui/localeformat.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "calendar/scheduler.h"
#include "common/text.h"
#include "feedcalendar.h"
#include "organizer/protect.h"
#include "organizer/ui/barstyle.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/telvobar.h"
#include "platform/endsignal.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/bars.h"
#include "platform/ui/print/preview.h"
#include "platform/ui/print/reportlink.h"
#include "calendar/ui/schedulerlink.h"
#include "platform/ui/qtsetup.h"
#include "calendar/ui/control.h"
#include "calendar/ui/gotodate.h"
#include "webview.h"

namespace telvo::ui::gadgets {

namespace {

// Shorthands between std::string and QString; fromStdString and toStdString treat the bytes as
// UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Bytes that are not valid UTF-8 are read as Latin-1, which maps every byte to one character, so
// no byte turns into a replacement character.
QString TextOf(const std::string& bytes) {
    return IsValidUtf8(bytes) ? Q(bytes) : QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The date comes from scheduler::ToQDate and only the hour and minute from DecodeTime, so seconds
// are dropped; the current locale formats the result with LocaleDateTimeFormat.
QString DateTimeText(TDateTime t) {
    // The day and time the value names, before 1899-12-30 too.
    const TimeParts time = DecodeTime(t);
    return QLocale().toString(QDateTime(scheduler::ToQDate(t), QTime(time.hour, time.minute)), LocaleDateTimeFormat());
}

// The feed and calendar directories behind "Open Default Browser".
struct Directory {
    const char* caption;
    const char* address;
};
const Directory kFeedDirectories[] = {
    {"BBC", "https://www.bbc.co.uk/news/10628494"},
    {"CNN", "https://edition.cnn.com/services/rss/"},
    {"Google", "https://news.google.com/"},
    {"MSNBC", "https://www.nbcnews.com/rss"},
    {"Reuters", "https://www.reuters.com/tools/rss"},
    {"The Times", "https://www.thetimes.co.uk/"},
    {"Feedzilla", "https://en.wikipedia.org/wiki/Web_feed"},
};
// Added to the menu after a separator, and only for the RSS kind.
const Directory kCalendarDirectory{"iCalShare", "https://en.wikipedia.org/wiki/ICalendar"};
// Opened when the main part of the "Open Default Browser" button is clicked, not its menu arrow.
constexpr const char* kFeedDirectoryHome = "https://en.wikipedia.org/wiki/RSS";

}  // namespace

// ---- the page browser -------------------------------------------------------------

PageBrowser::PageBrowser(QWidget* parent) : QTextBrowser(parent) {
    // The browser never follows links itself; anchorClicked reaches FeedGadget::LinkClicked, which
    // decides what to do. Pages are read-only, so undo is off.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

// For data:image/png;base64,<payload> the URL path is image/png;base64,<payload>. The text before
// the first comma ends in ;base64, so the payload is decoded. A data URL without ;base64, with an
// empty media part (comma at 0) or with bytes QImage cannot read gives an empty QVariant. Pictures
// named by relative file paths in a page therefore stay blank.
QVariant PageBrowser::loadResource(int type, const QUrl& name) {
    // Pictures carried inside the page; nothing from the disk or the network.
    if (type == QTextDocument::ImageResource && name.scheme() == "data") {
        const QString path = name.path();
        const int comma = path.indexOf(',');
        if (comma > 0 && path.left(comma).endsWith(";base64")) {
            const QImage image = QImage::fromData(QByteArray::fromBase64(path.mid(comma + 1).toLatin1()));
            if (!image.isNull()) return image;
        }
    }
    return {};
}

// ---- the gadget -------------------------------------------------------------------------

bool FeedGadget::webPages = true;

// Picks a free output file, builds the controller on this object, wires the two timers to its
// ticks, then lays out the tools and the two stacked pages.
FeedGadget::FeedGadget(GadgetBar& bar, FeedKind kind)
    : Gadget(bar), kind_(kind), store_(std::make_unique<calendar::TSchedulerStorage>()) {
    const bool rss = kind == FeedKind::Rss;
    setObjectName(rss ? "frmRSS" : "frmICS");
    // A fresh random generator per gadget gives each gadget its own output name in the temp
    // folder.
    std::random_device seed;
    std::mt19937 rng(seed());
    // A drawn name counts as taken when either the file itself or its CalendarFileOf companion
    // already exists.
    const std::string output = DrawOutputFile(platform::TempFolder(), rng, [](const std::string& p) {
        return QFileInfo::exists(Q(p)) || QFileInfo::exists(Q(CalendarFileOf(p)));
    });
    // The controller keeps this reference, so it must not outlive the gadget; the destructor
    // closes it before the members go.
    FeedEnvironment& env = *this;
    controller_ = std::make_unique<FeedController>(env, kind, platform::ProgramFolder(), output);
    // Each timer fires once and runs again only when PollTimerChanged or ReloadTimerChanged starts
    // it with the controller's interval.
    pollTimer_.setSingleShot(true);
    reloadTimer_.setSingleShot(true);
    pollTimer_.setObjectName("Timer1");
    reloadTimer_.setObjectName("TimerReload");
    connect(&pollTimer_, &QTimer::timeout, this, [this] { controller_->PollTick(); });
    connect(&reloadTimer_, &QTimer::timeout, this, [this] { controller_->ReloadTick(); });

    Tools()->addHeading(rss ? "Feeds" : "ICS Feeds");
    AddTool(rss ? "Feed Properties|Click on the button to set \rfeed properties"
                : "News Feed Properties|Click on the button to set \rnews feed properties",
            QStyle::SP_FileDialogDetailedView, [this] { ShowFeedProperties(); });
    // Kept so Animate can swap its picture between reload and stop while the feeds program works.
    download_ = AddTool(rss ? "Refresh Feed|Click on the button to reload \rthe window contents from the internet"
                            : "Refresh News Feed|Click on the button to reload \rthe window contents from the internet",
                        QStyle::SP_BrowserReload, [this] { controller_->Download(); });
    download_->setObjectName("Download from URL");
    // The ICS kind gets a separate preview tool, but both tools run the same Print.
    if (!rss)
        AddTool("Print Preview|Click on the button to preview \rand optionally print the window contents",
                QStyle::SP_FileDialogContentsView, [this] { Print(); });
    AddTool("Print|Click on the button to print the window contents", QStyle::SP_DialogSaveButton, [this] { Print(); });
    // Back and Forward act on the web view while it is the visible view, and on the text browser's
    // history otherwise.
    AddTool("Back", QStyle::SP_ArrowBack, [this] {
        if (OnWeb()) return web_->Back();
        browser_->backward();
    });
    AddTool("Forward", QStyle::SP_ArrowForward, [this] {
        if (OnWeb()) return web_->Forward();
        browser_->forward();
    });
    AddTool("Help on Feeds", QStyle::SP_DialogHelpButton, [this] { Bar().ShowHelp("ToolsPanel", true); });
    AddDockAndClose();
    // Only the RSS kind has this tool; it opens the controller's browser address, if any.
    if (rss) AddTool("Open in browser", QStyle::SP_DirLinkIcon, [this] { OpenInBrowser(); });

    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    address_ = new QLabel;
    address_->setObjectName("lblPath");
    address_->setTextFormat(Qt::PlainText);
    v->addWidget(address_);
    pages_ = new QStackedWidget;
    auto* browserPage = new QWidget;
    auto* bv = new QVBoxLayout(browserPage);
    bv->setContentsMargins(0, 0, 0, 0);
    views_ = new QStackedWidget;
    browser_ = new PageBrowser;
    browser_->setObjectName("EmbeddedWB1");
    // In a scroll area, drag and drop events arrive at the viewport, so the filter sits there and
    // eventFilter turns drops into TakeDrop.
    browser_->viewport()->installEventFilter(this);
    browser_->viewport()->setAcceptDrops(true);
    browser_->setAcceptDrops(true);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { LinkClicked(url); });
    views_->addWidget(browser_);
    bv->addWidget(views_, 1);
    openButton_ = new QPushButton("Open in browser");
    openButton_->setObjectName("btnOpenLink");
    openButton_->hide();
    // The button shows only on the "link" page. It opens linkOpen_ only when MayOpenLink allows
    // it; otherwise it explains which addresses are allowed.
    connect(openButton_, &QPushButton::clicked, this, [this] {
        if (MayOpenLink(linkOpen_))
            platform::CurrentLauncher().OpenDocument(linkOpen_);
        else
            ShowMessage("Only http, https and mailto addresses are opened in the browser.");
    });
    bv->addWidget(openButton_);
    // Page 0 holds the browser views and page 1 the calendar; ShowBrowserPage, ShowCalendar and
    // Print rely on these indexes.
    pages_->addWidget(browserPage);
    pages_->addWidget(BuildCalendarPage());
    v->addWidget(pages_, 1);
    SetBody(body);
    // Runs after BuildCalendarPage, so scheduler_ and events_ exist and take the bar's colors too.
    ApplyColors();
}

// Teardown order: the preview goes first, then the timers stop so no tick reaches the controller,
// then the controller closes, and only then are the views removed.
FeedGadget::~FeedGadget() {
    delete preview_;
    pollTimer_.stop();
    reloadTimer_.stop();
    controller_->Close();
    // The views listen to the store: they go first.
    delete scheduler_;
    scheduler_ = nullptr;
}

// calendarViews_ holds the scheduler at index 0 and the events list at index 1; tabs 0 to 5 choose
// scheduler views and tab 6 the list.
QWidget* FeedGadget::BuildCalendarPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    calendarViews_ = new QStackedWidget;
    scheduler_ = new scheduler::SchedulerControl;
    scheduler_->setObjectName("cxScheduler1");
    scheduler_->SetStorage(store_.get());
    scheduler_->View()->SetReadOnly(true);
    // A feed's calendar is read at a glance: hours, not half hours.
    scheduler::ViewOptions options = scheduler_->View()->Options();
    options.slotMinutes = 60;
    scheduler_->View()->SetOptions(options);
    calendar::CalendarLocale locale = store_->Locale();
    store_->SetLocale(locale);
    events_ = new QTreeWidget;
    events_->setObjectName("cxGrid1");
    events_->setHeaderLabels({"Caption", "Start", "Finish"});
    events_->setRootIsDecorated(false);
    events_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    events_->header()->setStretchLastSection(true);
    calendarViews_->addWidget(scheduler_);
    calendarViews_->addWidget(events_);
    v->addWidget(calendarViews_, 1);
    tabs_ = new QTabBar;
    tabs_->setObjectName("TabControl1");
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    for (const char* t : {"Day", "Work week", "Week", "Month", "Time Grid", "Year", "Events"}) tabs_->addTab(t);
    // Tab 6, the events list, is the view a new calendar opens in.
    tabs_->setCurrentIndex(6);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { SetCalendarView(i); });
    v->addWidget(tabs_);
    return page;
}

QString FeedGadget::Caption() const { return kind_ == FeedKind::Rss ? "RSS Feed" : "ICS Feed"; }

// Settings come from the stored keys for this kind; the label shows the address at once, before
// any download.
void FeedGadget::ReadKeys(const GadgetKeys& keys) {
    controller_->SetSettings(FeedSettings::Read(keys, kind_ == FeedKind::Rss));
    address_->setText(Q(controller_->Settings().address));
}

GadgetKeys FeedGadget::WriteKeys() const {
    GadgetKeys keys;
    controller_->Settings().Write(keys, kind_ == FeedKind::Rss);
    return keys;
}

void FeedGadget::Started() { controller_->Started(); }

// scheduler_ is null until BuildCalendarPage runs, so a call before that only does the base part.
void FeedGadget::ApplyColors() {
    Gadget::ApplyColors();
    if (!scheduler_) return;
    const BarStyle& style = Bar().Style();
    scheduler::SchedulerView* view = scheduler_->View();
    view->Background.color = style.background;
    view->Content.color = style.background;
    view->Selection.color = ToQColor(style.palette.selection);
    view->Selection.textColor = ToQColor(style.palette.selectionText);
    view->StylesChanged();
    // The events list takes the bar's background as its base color and the bar's font color as its
    // text color.
    QPalette pal = events_->palette();
    pal.setColor(QPalette::Base, style.background);
    pal.setColor(QPalette::Text, style.font);
    events_->setPalette(pal);
}

// ---- what Feeds answered ------------------------------------------------------------

bool FeedGadget::StartFeeds(const std::vector<std::string>& args) {
    return platform::CurrentLauncher().StartProgram(platform::ProgramFolder() + "feeds", args);
}

bool FeedGadget::Exists(const std::string& path) const { return QFileInfo::exists(Q(path)); }

// A file that is already missing counts as removed.
bool FeedGadget::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// The stamp reads dev:ino:size:sec.nsec. A rename over the file, a size change or a new mtime each
// give a different string. A file that cannot be stat'ed gives an empty string.
std::string FeedGadget::Stamp(const std::string& path) const {
    // Feeds writes a new file and renames it over the old one: a new inode.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// nullopt only when the file cannot be opened; an empty file gives an empty line. getline stops at
// the newline and the erase drops a carriage return left before it, so "OK\r\n" gives "OK".
std::optional<std::string> FeedGadget::FirstLine(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    const size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.erase(end);
    return line;
}

// WriteFileAtomic signals failure by throwing; any std::exception becomes false.
bool FeedGadget::WriteText(const std::string& path, const std::string& text) {
    try {
        platform::WriteFileAtomic(path, text);
        return true;
    } catch (const std::exception&) {
        return false;  // the controller says it could not write
    }
}

TColor FeedGadget::Background() const { return FromQColor(Bar().Style().background); }

// With a web view the file is loaded as a local URL. Otherwise its bytes are read and set as HTML.
// A read error shows a message and leaves the current view as it was.
void FeedGadget::ShowPage(const std::string& file) {
    if (FeedWebView* web = Web()) {
        web->Stop();
        web->Load(QUrl::fromLocalFile(Q(file)));
        ShowBrowserPage(web->Widget(), "page");
        return;
    }
    std::string bytes;
    try {
        bytes = platform::ReadFile(file);
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        return;
    }
    browser_->setHtml(TextOf(bytes));
    ShowBrowserPage(browser_, "page");
}

// Back and Forward come back here after ShowCalendar hid them. The open button belongs only to the
// "link" page. shown_ records which of "page", "link" or "address" is on screen.
void FeedGadget::ShowBrowserPage(QWidget* view, const QString& shown) {
    for (const char* name : {"Back", "Forward"})
        if (QAction* a = ToolAction(name)) a->setVisible(true);
    openButton_->setVisible(shown == "link");
    views_->setCurrentWidget(view);
    pages_->setCurrentIndex(0);
    shown_ = shown;
}

// The address is escaped once and used both as the href and as the visible text. linkOpen_ is what
// the open button sends, which may differ from the text shown.
void FeedGadget::ShowLinkPage(const std::string& address, const std::string& openAddress) {
    const QString a = Q(address).toHtmlEscaped();
    browser_->setHtml("<html><body><p>This address is shown in your browser:</p><p><a href=\"" + a + "\">" + a +
                      "</a></p></body></html>");
    linkOpen_ = openAddress;
    ShowBrowserPage(browser_, "link");
}

// Only web addresses go to the web view; any other address, or no web view, gives the link page
// for the saved address.
void FeedGadget::ShowAddress(const std::string& address) {
    if (FeedWebView* web = IsWebAddress(address) ? Web() : nullptr) {
        web->Stop();
        web->Load(QUrl(Q(Trim(address))));
        ShowBrowserPage(web->Widget(), "address");
        return;
    }
    // The address may carry a login: the page names the plain address.
    const std::string plain = Trim(controller_->Settings().address);
    ShowLinkPage(plain, controller_->BrowserAddress().value_or(plain));
}

// False before the web view exists or while the text browser is the current view.
bool FeedGadget::OnWeb() const { return web_ && views_->currentWidget() == web_->Widget(); }

// The web view is made on first need. If webPages is false, or NewFeedWebView returns null,
// callers fall back to the text browser, and the next call tries to create it again.
FeedWebView* FeedGadget::Web() {
    if (!webPages) return nullptr;
    if (!web_) {
        web_ = NewFeedWebView(kind_);
        if (!web_) return nullptr;  // the text browser shows the page
        QWidget* view = web_->Widget();
        view->setObjectName("EmbeddedWB1");
        // The web view asks the controller how to route each link, and opens outside links through
        // the launcher.
        web_->route = [this](const QUrl& url) { return controller_->RouteLink(S(url.toString())); };
        web_->openOutside = [](const QUrl& url) { platform::CurrentLauncher().OpenDocument(S(url.toString())); };
        // A failed load shows the controller's error page for that file or address; when the
        // controller has none, the failed page stays.
        web_->failed = [this](const QUrl& url) {
            const auto page = controller_->ErrorPage(url.isLocalFile() ? S(url.toLocalFile()) : S(url.toString()));
            if (page) web_->Load(QUrl::fromLocalFile(Q(*page)));
        };
        web_->dropped = [this](const QString& text, bool shift) { TakeDrop(text, shift); };
        views_->addWidget(view);
    }
    return web_;
}

// A file that does not import returns false and leaves the current page as it was. Otherwise the
// calendar page opens on the day the import named, in the view of the current tab.
bool FeedGadget::ShowCalendar(const std::string& file) {
    const auto date = ImportCalendarFile(*store_, file, telvo::Now());
    if (!date) return false;
    for (const char* name : {"Back", "Forward"})
        if (QAction* a = ToolAction(name)) a->setVisible(false);
    // calendarDate_ is the day the tabs use for Day, Week, Month, Time Grid and Year.
    calendarDate_ = std::trunc(*date);  // the day it names, before 1899-12-30 too
    scheduler_->GoToDate(calendarDate_, scheduler::DateMode::Week);
    FillEventsList();
    pages_->setCurrentIndex(1);
    // Applies the current tab again, so a new file keeps the view the user last picked.
    SetCalendarView(tabs_->currentIndex());
    shown_ = "calendar";
    return true;
}

// stable_sort keeps events with equal starts in the store's order.
void FeedGadget::FillEventsList() {
    events_->clear();
    std::vector<const calendar::TSchedulerEvent*> events;
    for (int i = 0; i < store_->EventCount(); ++i) events.push_back(store_->Events(i));
    std::stable_sort(events.begin(), events.end(),
                     [](const auto* a, const auto* b) { return Earlier(a->Start(), b->Start()); });
    for (const calendar::TSchedulerEvent* e : events)
        events_->addTopLevelItem(
            new QTreeWidgetItem({Q(e->Caption()), DateTimeText(e->Start()), DateTimeText(e->Finish())}));
}

// Indexes outside 0 to 6 are ignored. For a tab picked in code, the last line also moves the tab
// bar; for a tab picked by hand, the indexes already match, so it does not fire currentChanged
// again.
void FeedGadget::SetCalendarView(int index) {
    using scheduler::DateMode;
    using scheduler::ViewKind;
    if (index < 0 || index > 6) return;
    scheduler::SchedulerView* view = scheduler_->View();
    // Outside the Week view, the first selected day becomes the date the next view opens on.
    if (view->ActiveView() != ViewKind::Week && !view->SelectedDays().empty()) calendarDate_ = view->FirstSelectedDay();
    // The Events tab only switches to the list; the scheduler stays as it was.
    calendarViews_->setCurrentIndex(index == 6 ? 1 : 0);
    switch (index) {
        case 0: scheduler_->GoToDate(calendarDate_, DateMode::Day); break;
        // Work week always opens on the week of today, not on calendarDate_.
        case 1:
            scheduler_->GoToDate(std::floor(telvo::Now()), DateMode::Week);
            view->SelectWorkWeek();
            break;
        case 2: scheduler_->GoToDate(calendarDate_, DateMode::Week); break;
        case 3: scheduler_->GoToDate(calendarDate_, DateMode::Month); break;
        case 4:
            scheduler_->SetActiveView(ViewKind::TimeGrid);
            scheduler_->SelectDays({calendarDate_});
            break;
        case 5:
            scheduler_->SetActiveView(ViewKind::Year);
            scheduler_->SelectDays({calendarDate_});
            break;
        default: break;
    }
    if (tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
}

bool FeedGadget::Ending() const { return platform::EndSignalled(); }

void FeedGadget::ShowMessage(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

// kRestImage means idle; any other image number shows the stop picture.
void FeedGadget::Animate(int image) {
    // At rest the reload picture; while Feeds works, the stop picture.
    download_->setIcon(standardIcon(image == FeedController::kRestImage ? QStyle::SP_BrowserReload
                                                                         : QStyle::SP_BrowserStop));
}

// While the bar's timers are off, the timer is neither started nor stopped and keeps its current
// state.
void FeedGadget::PollTimerChanged() {
    if (!Bar().TimersOn()) return;
    const TimerState& t = controller_->PollTimer();
    if (t.enabled) pollTimer_.start(t.interval);
    else pollTimer_.stop();
}

void FeedGadget::ReloadTimerChanged() {
    if (!Bar().TimersOn()) return;
    const TimerState& t = controller_->ReloadTimer();
    if (t.enabled) reloadTimer_.start(t.interval);
    else reloadTimer_.stop();
}

// ---- commands ---------------------------------------------------------------------------

void FeedGadget::LinkClicked(const QUrl& url) {
    const std::string target = S(url.toString());
    // The text browser shows no outside page: every link it may follow
    // goes to the user's browser.
    if (controller_->RouteLink(target) != LinkRoute::Refused) platform::CurrentLauncher().OpenDocument(target);
}

void FeedGadget::OpenInBrowser() {
    if (const auto address = controller_->BrowserAddress()) platform::CurrentLauncher().OpenDocument(*address);
}

// Whitespace alone is ignored. Without shift, the dropped text becomes the saved address. With
// shift, the dropped text is not used and the current address is downloaded again.
void FeedGadget::TakeDrop(const QString& text, bool shift) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return;
    if (!shift) {
        FeedSettings s = controller_->Settings();
        s.address = S(t);
        controller_->SetSettings(s);
        address_->setText(t);
    }
    controller_->Download();
}

// HoldBarOut is held while the modal dialog runs. Cancel changes nothing; OK stores the new
// settings, updates the label and downloads.
void FeedGadget::ShowFeedProperties() {
    HoldBarOut hold(Bar().Window());
    FeedPropertiesDialog dialog(kind_, controller_->Settings(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    controller_->SetSettings(dialog.Settings());
    address_->setText(Q(controller_->Settings().address));
    controller_->Download();
}

// There are three routes. The scheduler view goes to a non-modal print preview window built from
// its current printout. The web view paints itself into a print preview dialog. Any other view
// prints the text browser's document, or, on the events list, a table made from its rows.
void FeedGadget::Print() {
    if (pages_->currentIndex() == 1 && calendarViews_->currentIndex() == 0) {
        const print::ViewPrintout out = print::PrintoutOfView(*scheduler_->View());
        auto content = std::make_unique<print::SchedulerLink>();
        content->SetStorage(store_.get());
        content->SetStyle(out.style);
        content->SetPeriod(out.first, out.last);
        delete preview_;
        // printLink_ is kept as a member so the preview window that uses it stays valid after this
        // method returns.
        printLink_ = std::make_unique<print::ReportLink>("Scheduler", print::kSchedulerPageSetup);
        printLink_->setContent(std::move(content));
        printLink_->setReportTitle("Calendar");
        printLink_->setFooter({print::kDatePrintedField, "", print::kPageOfPagesField});
        preview_ = new print::PreviewWindow(*printLink_, nullptr, this);
        preview_->setAttribute(Qt::WA_DeleteOnClose);
        preview_->show();
        return;
    }
    if (OnWeb() && pages_->currentIndex() == 0) {
        QPrinter printer;
        QPrintPreviewDialog dialog(&printer, this);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { web_->Print(p); });
        dialog.exec();
        return;
    }
    // On the calendar page the events list is printed; its rows are copied as escaped text into a
    // temporary HTML table that is released after the dialog closes.
    QTextDocument* document = browser_->document();
    if (pages_->currentIndex() == 1) {
        // The events list as a table.
        QString html = "<h3>Events</h3><table border=1 cellspacing=0 cellpadding=2><tr><th>Caption</th><th>Start</th>"
                       "<th>Finish</th></tr>";
        for (int i = 0; i < events_->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = events_->topLevelItem(i);
            html += "<tr>";
            for (int c = 0; c < 3; ++c) html += "<td>" + row->text(c).toHtmlEscaped() + "</td>";
            html += "</tr>";
        }
        html += "</table>";
        auto* table = new QTextDocument(this);
        table->setHtml(html);
        document = table;
    }
    QPrinter printer;
    QPrintPreviewDialog dialog(&printer, this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [document](QPrinter* p) { document->print(p); });
    dialog.exec();
    if (document != browser_->document()) document->deleteLater();
}

// At 520 pixels or more the scheduler shows its date navigator; narrower, the view has the whole
// width.
void FeedGadget::resizeEvent(QResizeEvent* e) {
    Gadget::resizeEvent(e);
    // In the narrow bar the view takes the width; a wide window shows the navigator too.
    if (scheduler_) scheduler_->SetNavigatorVisible(width() >= 520);
}

// Drag enter and drag move are accepted only for text or URLs. A drop takes the first URL as text,
// or else the plain text, and reads shift from the keyboard at drop time. Everything else goes to
// the base filter.
bool FeedGadget::eventFilter(QObject* watched, QEvent* e) {
    if (watched == browser_->viewport()) {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* d = static_cast<QDropEvent*>(e);
            if (d->mimeData()->hasText() || d->mimeData()->hasUrls()) {
                d->acceptProposedAction();
                return true;
            }
        } else if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            const QMimeData* m = d->mimeData();
            const QString text = m->hasUrls() && !m->urls().isEmpty() ? m->urls().first().toString() : m->text();
            TakeDrop(text, QApplication::keyboardModifiers() & Qt::ShiftModifier);
            d->acceptProposedAction();
            return true;
        }
    }
    return Gadget::eventFilter(watched, e);
}

// ---- the properties dialog -------------------------------------------------------------

FeedPropertiesDialog::FeedPropertiesDialog(FeedKind kind, const FeedSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), kind_(kind), settings_(settings) {
    const bool rss = kind == FeedKind::Rss;
    setObjectName(rss ? "frmRSSProperties" : "frmICSProperties");
    setWindowTitle(rss ? "RSS Feed Properties" : "ICS Feed Properties");
    setAcceptDrops(true);
    auto* v = new QVBoxLayout(this);
    auto text = [](const QString& t) {
        auto* l = new QLabel(t);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    v->addWidget(text("Type in the feed URL"));
    v->addWidget(text("or drag and drop the url from your browser onto this form"));
    address_ = new QLineEdit(Q(settings.address));
    address_->setObjectName("BasePath");
    v->addWidget(address_);
    auto* form = new QFormLayout;
    auto* every = new QHBoxLayout;
    minutes_ = new QSpinBox;
    minutes_->setObjectName("RefreshTime");
    // Refresh minutes range from 0 to 10000; a stored value outside that range is clamped by the
    // spin box.
    minutes_->setRange(0, 10000);
    minutes_->setValue(settings.refreshTime);
    every->addWidget(minutes_);
    every->addWidget(text("minutes"));
    every->addStretch();
    form->addRow("Refresh every", every);
    how_ = new QComboBox;
    how_->setObjectName("RefreshHow");
    for (const char* mode : kRefreshModes) how_->addItem(mode);
    const int at = how_->findText(Q(settings.refreshHow));
    // A stored mode that is not in kRefreshModes falls back to the third entry.
    how_->setCurrentIndex(at >= 0 ? at : 2);
    form->addRow("Refresh feed", how_);
    v->addLayout(form);
    openLinks_ = new QCheckBox("Open links in telvo");
    openLinks_->setObjectName("bOpenLinksInTelvo");
    openLinks_->setChecked(settings.openLinksInTelvo);
    v->addWidget(openLinks_);
    // For ICS, user_ and password_ stay null; Settings and Ok check them before use.
    if (rss) {
        auto* login = new QGroupBox("BrindlewickLive Settings");
        auto* lf = new QFormLayout(login);
        user_ = new QLineEdit(Q(settings.userName));
        user_->setObjectName("Username");
        password_ = new QLineEdit(Q(settings.password));
        password_->setObjectName("Password");
        password_->setEchoMode(QLineEdit::Password);
        lf->addRow("User name", user_);
        lf->addRow("Password", password_);
        v->addWidget(login);
    }
    auto* row = new QHBoxLayout;
    auto* directories = new QToolButton;
    directories->setText("Open Default Browser");
    directories->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(directories);
    auto open = [](const char* address) { platform::CurrentLauncher().OpenDocument(address); };
    for (const Directory& d : kFeedDirectories)
        connect(menu->addAction(d.caption), &QAction::triggered, this, [open, d] { open(d.address); });
    if (rss) {
        menu->addSeparator();
        connect(menu->addAction(kCalendarDirectory.caption), &QAction::triggered, this,
                [open] { open(kCalendarDirectory.address); });
    }
    directories->setMenu(menu);
    connect(directories, &QToolButton::clicked, this, [open] { open(kFeedDirectoryHome); });
    row->addWidget(directories);
    row->addStretch();
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
    // The dialog opens 420 pixels wide at its natural height, in the top right corner of the
    // primary screen's free area.
    resize(420, sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.right() - width(), r.top());
    }
}

// Starts from the settings passed in, so fields the dialog does not show survive; the login fields
// are copied only when they exist.
FeedSettings FeedPropertiesDialog::Settings() const {
    FeedSettings s = settings_;
    s.address = S(address_->text());
    s.refreshTime = minutes_->value();
    s.refreshHow = S(how_->currentText());
    s.openLinksInTelvo = openLinks_->isChecked();
    if (user_) {
        s.userName = S(user_->text());
        s.password = S(password_->text());
    }
    return s;
}

void FeedPropertiesDialog::TakeDrop(const QString& text) {
    QString t = text.trimmed();
    if (kind_ == FeedKind::Rss) t.replace("%20", " ");
    address_->setText(t);
}

// A non-empty answer from ProtectedTextProblem keeps the dialog open with focus on the password;
// an empty answer accepts.
void FeedPropertiesDialog::Ok() {
    if (password_) {
        const std::string problem = ProtectedTextProblem(S(password_->text()));
        if (!problem.empty()) {
            platform::showMessage(platform::MessageKind::Information, problem);
            password_->setFocus();
            return;
        }
    }
    accept();
}

void FeedPropertiesDialog::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasText() || e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// A dropped local file gives its path and any other URL its full text; a drop with no URLs gives
// the plain text.
void FeedPropertiesDialog::dropEvent(QDropEvent* e) {
    const QMimeData* m = e->mimeData();
    if (m->hasUrls() && !m->urls().isEmpty()) {
        const QUrl url = m->urls().first();
        TakeDrop(url.isLocalFile() ? url.toLocalFile() : url.toString());
    } else {
        TakeDrop(m->text());
    }
    e->acceptProposedAction();
}

// ---- the kinds ---------------------------------------------------------------------------

const GadgetKind kRssFeedKind{
    "RSS Feed",
    "Links to a RSS Feed , a HTML file  or a iCalendar (.ics) file on the network or on the internet ",
    150,
    NewFeedKeys,
    [](GadgetBar& bar) -> Gadget* { return new FeedGadget(bar, FeedKind::Rss); },
};

// The two kinds differ only in caption, description and the FeedKind the factory passes; both
// start from NewFeedKeys.
const GadgetKind kIcsFeedKind{
    "ICS Feed",
    "Links to an iCalendar (.ics) file on the internet, shown as a calendar",
    150,
    NewFeedKeys,
    [](GadgetBar& bar) -> Gadget* { return new FeedGadget(bar, FeedKind::Ics); },
};

}  // namespace telvo::ui::gadgets
