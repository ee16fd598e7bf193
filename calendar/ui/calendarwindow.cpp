/*
 * Builds the full calendar window. It puts a scheduler store over the events table and a calendar
 * list over the resources table. The scheduler control with its view tabs and a filtered events
 * grid form page 0; a contacts page is page 1. A nav pane holds option links and the calendar
 * check tree, and a menu bar binds check items to the view options. The store must exist before
 * the calendar page is built, since the control and the grid source bind to it. View switching
 * shares viewIndex_, savedFirstDay_ and settingView_. loadingTree_ keeps tree refills from being
 * read back as user edits.
 */
#include "calendar/ui/calendarwindow.h"
#include "platform/ui/localeformat.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "calendar/exchange.h"
#include "calendar/ui/control.h"
#include "calendar/ui/dialogmetrics.h"
#include "calendar/ui/eventeditor.h"
#include "calendar/ui/grid_eventsource.h"
#include "calendar/ui/headerstrip.h"
#include "calendar/ui/icaldialogs.h"
#include "calendar/ui/printing.h"
#include "calendar/ui/qttimers.h"
#include "calendar/ui/reminderwindow.h"
#include "platform/hooks.h"
#include "platform/ui/boxprompts.h"
#include "platform/ui/grid.h"
#include "platform/ui/navbar.h"

namespace telvo::ui::scheduler {

using namespace telvo::calendar;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Calendars and the events grid filter on this.
constexpr int kResIDRole = Qt::UserRole + 1;

// A tree that hands every released key to onKeyReleased after the base handling; the window uses
// it for Delete on a calendar.
class CheckTree : public QTreeWidget {
public:
    std::function<void(int key)> onKeyReleased;

protected:
    void keyReleaseEvent(QKeyEvent* e) override {
        QTreeWidget::keyReleaseEvent(e);
        if (onKeyReleased) onKeyReleased(e->key());
    }
};

}  // namespace

// Order matters: holidays and timers before the store, the store before the pages, the calendar
// list before the tree is filled. The first view, today and the filter are set only once every
// widget exists.
TfrmMyCalFull::TfrmMyCalFull(CalendarWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window), setup_(std::move(setup)) {
    setObjectName("frmMyCalFull");
    setWindowTitle("Telvo - Calendar");
    setMinimumSize(700, 500);

    // Holidays, every location shown; the navigator colours their days.
    if (!setup_.holidaysFile.empty() && std::filesystem::exists(setup_.holidaysFile)) {
        // A holiday file that fails to load is only logged; the window still opens with whatever
        // the list holds.
        try {
            holidays_.LoadFromFile(setup_.holidaysFile);
        } catch (const std::exception& e) {
            if (setup_.log) setup_.log(std::string("Holidays.hol: ") + e.what());
        }
        // Every location is made visible, so all loaded holidays are coloured.
        for (auto& loc : holidays_.Locations) loc.Visible = true;
    }
    // Called whether or not a holiday file was found.
    if (setup_.openHolidayTable) setup_.openHolidayTable();

    ITimerFactory* timers = setup_.timers;
    // With no factory from the caller, the window makes and owns a Qt-based one. The same pointer
    // goes to the store and to the sync.
    if (!timers) {
        ownTimers_ = std::make_unique<QtTimerFactory>();
        timers = ownTimers_.get();
    }
    {
        // The events and the calendars as of one moment of imports: an
        // import shown meanwhile is in both or in neither.
        xbase::SteadyRead steady({setup_.events, setup_.resources});
        store_ = std::make_unique<TSchedulerDBStorage>(*setup_.events, EventsTableBinding(), timers);
        store_->Name = "SchedulerDBStorage";
        if (setup_.clock) store_->SetClock(setup_.clock);
        // New events get a GUID as their ID. EditEventByID later looks events up by that ID's
        // string.
        store_->SetGenerateGUIDForID(true);
        store_->SmartRefresh = true;
        store_->OnAfterAppend = setup_.eventsAfterAppend;
        store_->OnBeforePost = setup_.eventsBeforePost;
        // Binds the calendar rows by these field names; without a resources table the store has no
        // resources.
        if (setup_.resources) store_->SetResourceTable(setup_.resources, "RESID", "RESNAME", "RESIMAGE");
    }
    // The store keeps a pointer to holidays_, so the list must stay a member and not be replaced.
    store_->SetHolidays(&holidays_);
    InstallReminderWindow(store_->Reminders());
    // Opening an event from a reminder moves the view to it and runs the editor; a null event is
    // ignored.
    store_->Reminders().OnOpenEvent = [this](TSchedulerEvent* e) {
        if (e) EditEventByID(e->ID().ToString(), true);
    };

    if (setup_.resources) {
        calendars_ = std::make_unique<TCalendarList>(*store_, *setup_.resources);
        calendars_->OnAfterAppend = setup_.resourcesAfterAppend;
        calendars_->OnFilterChanged = [this] { FilterChanged(); };
    } else {
        // A single empty table shared by every window built without resources, so the list always
        // has a table to refer to.
        static xbase::Table none;
        calendars_ = std::make_unique<TCalendarList>(*store_, none);
    }
    calendars_->Prompts = ui::PromptsInBoxes();

    // The default editor works modally on the control event it is given. The view and NewEventAt
    // go through this member, so a caller can replace it.
    RunEditor = [this](TSchedulerControlEvent& copy) {
        CustomizedEventEditor editor(copy, setup_.contactBook, this);
        editor.exec();
    };

    weekend_ = WeekendColumnsFor(workWeek_.firstDay);
    // What an event may carry beside its caption: a note, something
    // important, something urgent, a question, done, at home, at work.
    for (QStyle::StandardPixmap icon :
         {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
          QStyle::SP_MessageBoxQuestion, QStyle::SP_DialogApplyButton, QStyle::SP_DirHomeIcon,
          QStyle::SP_ComputerIcon})
        eventImages_.push_back(style()->standardIcon(icon).pixmap(16, 16));
    // Menus come first. Their option checks reach the view only through SetOption, which does
    // nothing until control_ exists.
    BuildMenus();
    BuildCalendarPage();
    BuildNavigation();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(nav_);
    split->addWidget(pages_);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 824});
    layout->addWidget(split);

    // The change stamp: polling starts now, not at the scheduler's first focus.
    if (setup_.global) {
        // Polling starts here. A reload re-reads events and resources under one steady read, then
        // refreshes the calendar list, the tree and the grid filter in that order.
        sync_ = std::make_unique<TCalendarSync>(*setup_.global, *timers, setup_.clock);
        sync_->Attach(store_.get());
        sync_->OnLog = setup_.log;
        sync_->OnReload = [this] {
            {
                xbase::SteadyRead steady({setup_.events, setup_.resources});
                store_->Refresh();
                store_->RefreshResources();
            }
            calendars_->Load();
            LoadCalendarTree();
            RefreshGridFilter();
        };
        sync_->Start();
    }

    // SetView(0) shows the day view. GoToToday then moves it to today, and its own SetView is
    // skipped because the index is already 0.
    SetView(0);
    GoToToday();
    calendars_->Load();
    LoadCalendarTree();
    // EnsureActiveCalendar may change the list after the tree was filled. FilterChanged then
    // refilters the grid against the calendars' visibility.
    calendars_->EnsureActiveCalendar();
    FilterChanged();
    // The option menus take their checks from the view's options as they stand now.
    SyncOptionChecks();
    resize(kWidth, kHeight + 5);
}

// The sync stops first. The grid goes before the source it reads, and the control before the
// store, which is destroyed as a member afterwards.
TfrmMyCalFull::~TfrmMyCalFull() {
    // The widgets that listen to the store go before it.
    sync_.reset();
    delete grid_;
    grid_ = nullptr;
    gridSource_.reset();
    delete control_;
    control_ = nullptr;
}

SchedulerView* TfrmMyCalFull::View() const { return control_->View(); }

// Finds a child action by object name; nullptr when none has it. SyncOptionChecks depends on the
// names set in BuildMenus.
QAction* TfrmMyCalFull::ActionNamed(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

// Page 0 of pages_ is the calendar (header, control with tabs, events grid), page 1 the contacts.
// OnGroupChanged switches between them by these indexes.
void TfrmMyCalFull::BuildCalendarPage() {
    pages_ = new QStackedWidget;
    auto* page = new QWidget;
    page->setObjectName("calendarPage");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    header_ = new HeaderStrip(viewStyleName_);
    // The look is fetched each time the strip needs it, so it follows the control's current style.
    header_->SetLookSource([this] { return CurrentSchedulerLook(control_); });
    v->addWidget(header_);

    auto* split = new QSplitter(Qt::Vertical);
    auto* top = new QWidget;
    auto* tv = new QVBoxLayout(top);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(0);
    control_ = new SchedulerControl;
    control_->setObjectName("Scheduler");
    control_->SetStorage(store_.get());
    tv->addWidget(control_, 1);
    tabs_ = new QTabBar;
    tabs_->setObjectName("viewTabs");
    tabs_->setShape(QTabBar::RoundedSouth);
    for (int i = 0; i < kViewCount; ++i) tabs_->addTab(ViewTabCaption(i));
    // tabBarClicked reports -1 when the click hits no tab; that case is skipped.
    connect(tabs_, &QTabBar::tabBarClicked, this, [this](int i) {
        if (i >= 0) SetView(i);
    });
    tv->addWidget(tabs_);
    split->addWidget(top);

    gridSource_ = std::make_unique<EventStoreSource>(*store_);
    grid_ = new Grid(*gridSource_);
    grid_->setObjectName("Grid1TableView1");
    grid_->setColumns({{"Caption", "Subject", ColumnKind::Text, 260},
                       GridColumn("Start", "Start", ColumnKind::Date, 170).withDateFormat(LocaleDateTimeFormat()),
                       GridColumn("Finish", "Finish", ColumnKind::Date, 170).withDateFormat(LocaleDateTimeFormat()),
                       {"Location", "Location", ColumnKind::Text, 140},
                       {"CONTACT", "Contact", ColumnKind::Text, 140}});
    grid_->setMultiSelect(true);
    grid_->setCellHints(true);
    // Rows without an event always show. Every other row shows by its start date and calendar,
    // whether the store is empty, whether a gadget exists, and the calendar's visibility.
    grid_->setRowFilter([this](int row) {
        TSchedulerEvent* e = gridSource_->eventAt(row);
        if (!e) return true;
        // An unset gadgetExists counts as a gadget being present.
        const bool gadget = !setup_.gadgetExists || setup_.gadgetExists();
        return EventsGridAccepts({Variant::Date(e->Start()), e->ResourceID()}, store_->EventCount() == 0, gadget,
                                 [this](int64_t id) { return calendars_->Visibility(id); });
    });
    connect(grid_, &Grid::rowDoubleClicked, this, [this](int row) {
        if (TSchedulerEvent* e = gridSource_->eventAt(row)) EditEventByID(e->ID().ToString(), true);
    });
    split->addWidget(grid_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    v->addWidget(split, 1);
    pages_->addWidget(page);

    // The contacts page: the organizer's form when it hands one in.
    auto* cpage = new QWidget;
    cpage->setObjectName("contactsPage");
    auto* cv = new QVBoxLayout(cpage);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    contactsHeader_ = new HeaderStrip("Merge emails");
    contactsHeader_->setObjectName("contactsHeaderStrip");
    contactsHeader_->SetLookSource([this] { return CurrentSchedulerLook(control_); });
    cv->addWidget(contactsHeader_);
    // The organizer's factory may hand back a widget and a mode setter. Without a widget, a
    // placeholder label keeps page 1 from being empty.
    if (setup_.makeContactsPage) contacts_ = setup_.makeContactsPage(cpage);
    if (!contacts_.widget) {
        auto* placeholder = new QLabel("Contacts\n(the contacts form is not available)");
        placeholder->setAlignment(Qt::AlignCenter);
        contacts_.widget = placeholder;
    }
    cv->addWidget(contacts_.widget, 1);
    pages_->addWidget(cpage);

    SchedulerView* view = control_->View();
    ViewOptions o = view->Options();
    o.eventShadows = true;
    view->SetOptions(o);
    view->Content.color = containerColour_;
    // Called now because control_ exists, so the work week reaches the view's options and the
    // navigator's week start.
    SetWorkWeek(workWeek_);
    control_->Navigator()->BackgroundColor = Qt::white;
    control_->Navigator()->OnCustomDrawDayCaption = [this](int column, DayLook& look) {
        if (column == weekend_.sunday || column == weekend_.saturday) look.color = QColor(255, 0, 0);
    };

    // When the store has a CONTACT field, a non-empty contact is appended to the caption after a
    // space.
    view->OnGetEventDisplayText = [this](const TSchedulerListEntry& e, QString& text) {
        if (const TSchedulerStorageField* f = store_->FieldByName("CONTACT")) {
            const Variant v = e.Value(f->Index);
            if (!v.IsNullOrEmpty()) text += " " + Q(v.ToString());
        }
    };
    // The ICONINDEX field picks one of eventImages_. With no such field the event has no image.
    view->OnGetEventImage = [this](const TSchedulerListEntry& e) {
        const TSchedulerStorageField* f = store_->FieldByName("ICONINDEX");
        return f ? EventImage(e.Value(f->Index)) : QPixmap();
    };
    view->OnGetEventHintText = [this](const TSchedulerListEntry& e, QString& hint) {
        hint = Q(EventHintText(e.Caption(), e.Start(), e.Finish(), e.Message(), mouseInScheduler_));
    };
    // The time ruler in the bar's panel colour.
    view->OnCustomDrawContainer = [this](QPainter& p, const QRectF& rect, bool ruler) {
        // Only the time ruler is painted, and only with a valid panel colour; the return value
        // says whether it was painted here.
        if (!ruler || !styles_.panel.isValid()) return false;
        p.fillRect(rect, styles_.panel);
        return true;
    };
    view->OnMouseEnter = [this] { mouseInScheduler_ = true; };
    view->OnMouseLeave = [this] { mouseInScheduler_ = false; };
    // An existing event goes to RunEditor. A click with no event starts a new one at that time,
    // all-day if the click was in the all-day area.
    view->OnEditEvent = [this](TSchedulerControlEvent* e, TDateTime time, bool allDay) {
        if (e) {
            RunEditor(*e);
            return;
        }
        NewEventAt(time, allDay);
    };
    view->OnForeignDrop = [this](const QMimeData* data, TDateTime time, const Variant& resource) {
        DropOnScheduler(data, time, resource);
    };
    // One white label more, each time the event menu opens.
    view->OnInitLabelMenu = [](QMenu* labels) {
        QAction* white = labels->addAction("NewItemCaption");
        white->setObjectName("labelNewItemCaption");
        white->setData(static_cast<int>(0xFFFFFF));
        QPixmap swatch(12, 12);
        swatch.fill(Qt::white);
        white->setIcon(QIcon(swatch));
    };
    // Changes the user makes in the control move the tab and header through FollowView. Event and
    // navigator selection refilter the grid.
    connect(view, &SchedulerView::activeViewChanged, this, [this] { FollowView(); });
    connect(view, &SchedulerView::selectionChanged, this, [this] { FollowView(); });
    connect(view, &SchedulerView::eventSelectionChanged, this, [this] { FilterChanged(); });
    connect(control_->Navigator(), &DateNavigator::selectionChanged, this, [this] { FilterChanged(); });
    connect(view, &SchedulerView::eventsRefreshed, this, [this] { RefreshGridFilter(); });
}

void TfrmMyCalFull::BuildNavigation() {
    nav_ = new NavPane;
    nav_->setObjectName("NavBar1");
    nav_->setHeaderVisible(false);
    calendarGroups_ = new NavStack;
    const int options = calendarGroups_->addGroup("Options");
    // Each link is named so it can be found later, and runs its handler when triggered.
    auto link = [&](const char* text, const char* name, const std::function<void()>& run) {
        QAction* a = calendarGroups_->addLink(options, text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, run);
    };
    link("New Calendar", "linkNewCalendar", [this] { AddCalendar("New Calendar"); });
    link("Import iCalendar (.ics)", "linkImport", [this] { ImportICalendar(); });
    link("Export Calendar (.ics)", "linkExport", [this] { ExportICalendar(); });
    link("Print Calendar", "linkPrintCalendar", [this] { PrintCalendar(); });
    link("Print Grid", "linkPrintGrid", [this] { PrintGrid(); });

    const int cals = calendarGroups_->addGroup("Calendars");
    auto* tree = new CheckTree;
    tree_ = tree;
    tree_->setObjectName("RzCheckTree1");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    calendarGroups_->setGroupControl(cals, tree_, 300);
    // Edits and check changes of items go to OnTreeChanged. LoadCalendarTree blocks these signals
    // while it refills.
    connect(tree_, &QTreeWidget::itemChanged, this, &TfrmMyCalFull::OnTreeChanged);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The current row index is the calendar's index, since the tree holds one top-level item
        // per calendar in list order; no item selects -1.
        calendars_->Select(item ? tree_->indexOfTopLevelItem(item) : -1);
    });
    // A click refilters, makes sure an active calendar exists, and redraws the tree from the list.
    connect(tree_, &QTreeWidget::itemClicked, this, [this] {
        FilterChanged();
        calendars_->EnsureActiveCalendar();
        LoadCalendarTree();
    });
    tree->onKeyReleased = [this](int key) { OnTreeKey(key); };
    auto* menu = new QMenu(tree_);
    menu->setObjectName("treeMenu");
    menu->addAction("New Calendar", this, [this] { AddCalendar("New Calendar"); });
    menu->addAction("Rename", this, [this] {
        if (QTreeWidgetItem* item = tree_->currentItem()) tree_->editItem(item);
    });
    // The menu's Delete takes the same path as the Delete key.
    menu->addAction("Delete", this, [this] { OnTreeKey(Qt::Key_Delete); });
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(tree_->viewport()->mapToGlobal(p)); });

    // The group order gives the indexes OnGroupChanged expects: 0 calendar, 1 merge emails, 2
    // dialer.
    nav_->addGroup("Calendar", calendarGroups_);
    nav_->addGroup("Merge emails", new QWidget);
    nav_->addGroup("Dialer", new QWidget);
    connect(nav_, &NavPane::activeGroupChanged, this, &TfrmMyCalFull::OnGroupChanged);
    nav_->setActiveGroup(0);
}

void TfrmMyCalFull::BuildMenus() {
    menuBar_ = new QMenuBar(this);
    auto named = [](QAction* a, const char* name) {
        a->setObjectName(name);
        return a;
    };

    QMenu* file = menuBar_->addMenu("&File");
    named(file->addAction("New Calendar", this, [this] { AddCalendar("New Calendar"); }), "actNewCalendar");
    QMenu* exp = file->addMenu("Export");
    // Each of the four formats exports the store's events with its own prompt.
    const std::pair<const char*, EventExportFormat> formats[] = {
        {"Excel", EventExportFormat::Excel}, {"Text", EventExportFormat::Text},
        {"Html", EventExportFormat::Html},   {"Xml", EventExportFormat::Xml}};
    for (const auto& [text, format] : formats)
        exp->addAction(text, this, [this, f = format] { ExportEventsWithPrompt(*store_, f, this); });
    named(exp->addAction("iCalendar (.ics)", this, [this] { ExportICalendar(); }), "actExportICal");
    exp->addAction("Export to Outlook", this,
                   [this] { RunOutlookCommand(*store_, OutlookCommand::Export, ui::PromptsInBoxes()); });
    QMenu* imp = file->addMenu("Import");
    named(imp->addAction("Import iCalendar (.ics)", this, [this] { ImportICalendar(); }), "actImportICal");
    imp->addAction("Import from Outlook", this,
                   [this] { RunOutlookCommand(*store_, OutlookCommand::Import, ui::PromptsInBoxes()); });
    QMenu* sync = file->addMenu("Synchronization");
    sync->addAction("Calendar with Outlook", this,
                    [this] { RunOutlookCommand(*store_, OutlookCommand::CalendarWithOutlook, ui::PromptsInBoxes()); });
    sync->addAction("Outlook with Calendar", this,
                    [this] { RunOutlookCommand(*store_, OutlookCommand::OutlookWithCalendar, ui::PromptsInBoxes()); });
    file->addSeparator();
    named(file->addAction("Print Calendar", this, [this] { PrintCalendar(); }), "actPrintCalendar");
    named(file->addAction("Print Grid", this, [this] { PrintGrid(); }), "actPrintGrid");
    file->addSeparator();
    named(file->addAction("Close", this, [this] { hide(); }), "actClose");

    // Options: check items bound to the views' options.
    QMenu* options = menuBar_->addMenu("Options");
    // Toggling writes the bool through the member pointer into a copy of the view options, which
    // SetOption puts back. SyncOptionChecks sets these checks with signals blocked, so syncing
    // writes nothing back.
    auto check = [&](QMenu* m, const char* text, const char* name, bool ViewOptions::*member) {
        QAction* a = named(m->addAction(text), name);
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this, member](bool on) {
            SetOption([&](ViewOptions& o) { o.*member = on; });
        });
        return a;
    };
    QMenu* day = options->addMenu("&Day");
    QMenu* allDay = day->addMenu("All day area");
    QMenu* height = allDay->addMenu("Height");
    auto* heights = new QActionGroup(this);
    // The all-day area height: 0 for the default, else that many event lines; the group keeps one
    // checked.
    for (const auto& [text, lines, name] : {std::tuple{"Default", 0, "actHeightDefault"},
                                            std::tuple{"3 events", 3, "actHeight3"},
                                            std::tuple{"5 events", 5, "actHeight5"}}) {
        QAction* a = named(height->addAction(text), name);
        a->setCheckable(true);
        heights->addAction(a);
        connect(a, &QAction::triggered, this, [this, n = lines] {
            SetOption([n](ViewOptions& o) { o.allDayAreaLines = n; });
        });
    }
    check(day, "All day events container", "actAllDayContainer", &ViewOptions::allDayContainer);
    check(day, "Day header", "actDayHeader", &ViewOptions::dayHeader);
    QAction* workTime = check(day, "Work time only", "actWorkTimeOnly", &ViewOptions::workTimeOnly);
    check(day, "Display minutes on time ruler", "actMinutesOnRuler", &ViewOptions::minutesOnRuler);
    QMenu* week = options->addMenu("&Week");
    check(week, "Compress weekends", "actWeekCompress", &ViewOptions::weekCompressWeekends);
    check(week, "Single column", "actSingleColumn", &ViewOptions::singleColumn);
    QAction* weekHide = named(week->addAction("Hide Weekends"), "actWeekHide");
    weekHide->setCheckable(true);
    QMenu* month = options->addMenu("&Month");
    check(month, "Compress weekends", "actMonthCompress", &ViewOptions::monthCompressWeekends);
    QAction* monthHide = named(month->addAction("Hide Weekends"), "actMonthHide");
    monthHide->setCheckable(true);
    // Hiding weekends acts on the week and the weeks views alike.
    for (QAction* hide : {weekHide, monthHide})
        connect(hide, &QAction::toggled, this, [this](bool on) {
            // Either item sets both views' flag. Syncing then checks the other menu's item to
            // match, without firing it again.
            SetOption([on](ViewOptions& o) { o.weekHideWeekends = o.monthHideWeekends = on; });
            SyncOptionChecks();
        });
    QMenu* timeGrid = options->addMenu("&TimeGrid");
    // The same action sits in the Day and TimeGrid menus, so one check drives both.
    timeGrid->addAction(workTime);
    QMenu* year = options->addMenu("&Year");
    check(year, "All day events only", "actAllDayEventsOnly", &ViewOptions::allDayEventsOnly);
    options->addSeparator();
    QAction* go = named(options->addAction("Go to date..."), "actGoToDate");
    go->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    go->setShortcutContext(Qt::WindowShortcut);
    // Added to the window too, so Ctrl+G works while the menu is closed.
    addAction(go);
    connect(go, &QAction::triggered, this, [this] { View()->ShowGoToDateDialog(); });

    QMenu* holidays = menuBar_->addMenu("Holidays");
    QAction* editor = named(holidays->addAction("Holidays Editor"), "actHolidaysEditor");
    // Disabled when the organizer gives no holiday editor.
    editor->setEnabled(static_cast<bool>(setup_.holidaysEditor));
    connect(editor, &QAction::triggered, this, [this] {
        if (!setup_.holidaysEditor) return;
        setup_.holidaysEditor(holidays_, this);
        // After editing, the store checks for changes, and the control, the view and the navigator
        // repaint so holiday colours follow.
        store_->CheckChanged();
        control_->update();
        View()->update();
        control_->Navigator()->update();
    });

    // Resources: check items that only keep their check.
    QMenu* resources = menuBar_->addMenu("Resources");
    QMenu* groupBy = resources->addMenu("GroupBy");
    auto* groupChoice = new QActionGroup(this);
    for (const char* text : {"None", "Resource", "Date"}) {
        QAction* a = groupBy->addAction(text);
        a->setCheckable(true);
        groupChoice->addAction(a);
        // These items only hold a check and change nothing; None starts checked.
        a->setChecked(std::string(text) == "None");
    }
    QMenu* perPage = resources->addMenu("Resources per page");
    auto* pageChoice = new QActionGroup(this);
    QAction* all = perPage->addAction("All");
    all->setCheckable(true);
    pageChoice->addAction(all);
    // All, then 1 to 16, with 5 checked at the start.
    for (int i = 1; i <= 16; ++i) {
        QAction* a = perPage->addAction(QString::number(i));
        a->setCheckable(true);
        pageChoice->addAction(a);
        a->setChecked(i == 5);
    }
}

// Read-modify-write of the view options. Before control_ exists, nothing happens and the change is
// lost.
void TfrmMyCalFull::SetOption(const std::function<void(ViewOptions&)>& change) {
    if (!control_) return;
    ViewOptions o = View()->Options();
    change(o);
    View()->SetOptions(o);
}

// Each named check follows the view's options. The blocker keeps setChecked from firing toggled
// and writing the option again.
void TfrmMyCalFull::SyncOptionChecks() {
    if (!control_) return;
    const ViewOptions& o = View()->Options();
    auto set = [this](const char* name, bool on) {
        if (QAction* a = ActionNamed(name)) {
            const QSignalBlocker block(a);
            a->setChecked(on);
        }
    };
    set("actHeightDefault", o.allDayAreaLines == 0);
    set("actHeight3", o.allDayAreaLines == 3);
    set("actHeight5", o.allDayAreaLines == 5);
    set("actAllDayContainer", o.allDayContainer);
    set("actDayHeader", o.dayHeader);
    set("actWorkTimeOnly", o.workTimeOnly);
    set("actMinutesOnRuler", o.minutesOnRuler);
    set("actWeekCompress", o.weekCompressWeekends);
    set("actSingleColumn", o.singleColumn);
    set("actWeekHide", o.weekHideWeekends);
    set("actMonthCompress", o.monthCompressWeekends);
    set("actMonthHide", o.monthHideWeekends);
    set("actAllDayEventsOnly", o.allDayEventsOnly);
}

// The title follows the group's caption. Groups 0 and below show the calendar page. Group 2 shows
// the contacts page as dialer, any other positive group as merge emails.
void TfrmMyCalFull::OnGroupChanged(int group) {
    if (!pages_) return;
    const QString caption = nav_->groupCaption(group);
    setWindowTitle("Telvo - " + caption);
    if (group <= 0) {
        pages_->setCurrentIndex(0);
        return;
    }
    const bool dialer = group == 2;
    contactsHeader_->setText(dialer ? "Dialer" : "Merge emails");
    if (contacts_.setMode) contacts_.setMode(dialer);
    pages_->setCurrentIndex(1);
}

// Colours are applied before showing. The calendar group and page are forced even if the nav pane
// was elsewhere.
void TfrmMyCalFull::ShowCalendar() {
    ApplyColors();
    show();
    nav_->setActiveGroup(0);
    OnGroupChanged(0);
    raise();
    activateWindow();
}

void TfrmMyCalFull::ShowContacts(bool dialer) {
    show();
    nav_->setActiveGroup(dialer ? 2 : 1);
    OnGroupChanged(dialer ? 2 : 1);
    raise();
}

// Every show restores the window's size, centres it on the screen's available area and returns the
// nav pane to the calendar group.
void TfrmMyCalFull::showEvent(QShowEvent* e) {
    ApplyColors();
    resize(kWidth, kHeight);
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    nav_->setActiveGroup(0);
    SyncOptionChecks();
    QWidget::showEvent(e);
}

void TfrmMyCalFull::ApplyColors(const CalendarWindowStyles& styles) {
    styles_ = styles;
    ApplyColors();
}

// An invalid panel colour leaves the window and tree palettes as they were. The grids are restyled
// when either grid colour is valid.
void TfrmMyCalFull::ApplyColors() {
    const QColor panel = styles_.panel;
    if (panel.isValid()) {
        for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(tree_)}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, panel);
            if (w == tree_) p.setColor(QPalette::Base, panel);
            w->setPalette(p);
        }
    }
    // The events grid and the contacts page's lists.
    if (styles_.grid.content.background.isValid() || styles_.grid.selection.background.isValid()) {
        QList<Grid*> grids{grid_};
        if (contacts_.widget) grids += contacts_.widget->findChildren<Grid*>();
        // findChildren looks only below the contacts widget, so the widget itself is added when it
        // is a Grid.
        if (auto* own = qobject_cast<Grid*>(contacts_.widget)) grids += own;
        for (Grid* g : grids)
            if (g) g->setStyles(styles_.grid);
    }
    if (control_) View()->update();
}

// An index that does not parse, or lies outside the seven images, gives an empty pixmap.
QPixmap TfrmMyCalFull::EventImage(const Variant& iconIndex) const {
    const std::optional<int> index = EventImageIndex(iconIndex);
    if (!index || *index < 0 || *index >= static_cast<int>(eventImages_.size())) return {};
    return eventImages_[static_cast<size_t>(*index)];
}

// Moves to today's date in day mode; the tab goes back to day only if another view was showing.
void TfrmMyCalFull::GoToToday() {
    const TDateTime today = std::floor(store_->Now());
    control_->GoToDate(today, DateMode::Day);
    if (viewIndex_ != 0) SetView(0);
}

void TfrmMyCalFull::SetWorkWeek(const CalendarWorkWeek& week) {
    workWeek_ = week;
    // Only the seven day bits are kept.
    workWeek_.days &= 0x7F;
    // Brings any first day into 0..6, negatives too: -1 gives ((-1 % 7) + 7) % 7 = 6, and 9 gives
    // 2.
    workWeek_.firstDay = ((week.firstDay % 7) + 7) % 7;
    weekend_ = WeekendColumnsFor(workWeek_.firstDay);
    // Before the control exists, the week is only stored. The constructor's page build pushes it
    // to the view later.
    if (!control_) return;
    SetOption([this](ViewOptions& o) {
        o.weekStart = workWeek_.firstDay;
        o.workStart = workWeek_.start;
        o.workFinish = workWeek_.finish;
        // A slot is at least one minute, so 0 or less becomes 1.
        o.slotMinutes = std::max(1, workWeek_.slotMinutes);
    });
    control_->Navigator()->SetWeekStart(workWeek_.firstDay);
}

void TfrmMyCalFull::ShowCalendarList() {
    platform::showMessage(platform::MessageKind::Information, calendars_->CalendarListText());
}

void TfrmMyCalFull::SetView(int index) {
    // Indexes outside the view tabs are ignored.
    if (index < 0 || index >= kViewCount) return;
    SchedulerView* view = View();
    // The user moved (a day picked, another week or month): that day is the one to keep.
    if (savedFirstDay_ == 0 || view->SelectedDays() != viewDays_) savedFirstDay_ = view->FirstSelectedDay();
    if (savedFirstDay_ == 0) savedFirstDay_ = std::floor(store_->Now());
    const TDateTime day = savedFirstDay_;
    // While set, FollowView ignores the signals the view sends during the switch.
    settingView_ = true;
    switch (index) {
    case 0: view->GoToDate(day, DateMode::Day); break;
    case 1: {
        // The work days of that week side by side, as day columns.
        const TDateTime first = WeekStartOf(day, view->Options().weekStart);
        std::vector<TDateTime> days;
        for (int i = 0; i < 7; ++i)
            if (workWeek_.days & (1u << (DayOfWeek(first + i) - 1))) days.push_back(first + i);
        if (days.empty()) days.push_back(day);
        view->SelectDays(days);
        view->SetActiveView(ViewKind::Day);
        break;
    }
    case 2: {
        // The weeks view: two weeks from the week of that day.
        const TDateTime first = WeekStartOf(day, view->Options().weekStart);
        view->SetActiveView(ViewKind::Month);
        // Fourteen days, from the start of the day's week through the 13th day after it.
        view->SelectDays(first, first + 13);
        break;
    }
    case 3: view->GoToDate(day, DateMode::Month); break;
    case 4:
        view->SelectDays({day});
        view->SetActiveView(ViewKind::TimeGrid);
        break;
    case 5:
        view->SelectDays({day});
        view->SetActiveView(ViewKind::Year);
        break;
    }
    settingView_ = false;
    // Stored so the next SetView can tell whether the user moved since.
    viewDays_ = view->SelectedDays();
    ShowViewIndex(index);
}

void TfrmMyCalFull::ShowViewIndex(int index) {
    // The year is its own navigator: the view takes the navigator's room.
    control_->SetNavigatorVisible(index != 5);
    viewIndex_ = index;
    viewStyleName_ = ViewStyleNameOf(index);
    {
        // The tab moves without emitting, so it does not trigger another view change.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(index);
    }
    header_->setText(viewStyleName_);
}

// Maps the control's active view back to a tab when the user changed it there. A day view with
// several days stays the work-week tab only if that tab was already showing.
void TfrmMyCalFull::FollowView() {
    if (settingView_ || !control_) return;
    const SchedulerView* view = View();
    int index = viewIndex_;
    switch (view->ActiveView()) {
    case ViewKind::Day: index = viewIndex_ == 1 && view->SelectedDays().size() > 1 ? 1 : 0; break;
    case ViewKind::Week: index = 2; break;
    case ViewKind::Month: index = view->MonthMode() ? 3 : 2; break;
    case ViewKind::TimeGrid: index = 4; break;
    case ViewKind::Year: index = 5; break;
    }
    if (index != viewIndex_) ShowViewIndex(index);
}

// Returns false when no event has this ID or it is an exception occurrence. Otherwise the active
// view moves to the event's day and selects it, and the editor runs on a copy if asked.
bool TfrmMyCalFull::EditEventByID(const std::string& id, bool openEditor) {
    TSchedulerEvent* event = store_->GetEventByID(Variant(id));
    // A deleted occurrence is a record of its series, no event to open.
    if (!event || event->EventType() == etException) return false;
    SchedulerView* view = View();
    const TDateTime day = DateOf(event->Start());
    switch (view->ActiveView()) {
    case ViewKind::Day: view->GoToDate(day, DateMode::Day); break;
    case ViewKind::Week: view->GoToDate(day, DateMode::Week); break;
    case ViewKind::Month: view->GoToDate(day, DateMode::Month); break;
    default: view->SelectDays({day}); break;
    }
    view->SelectEvent(event);
    TSchedulerControlEvent copy(event);
    // A changed occurrence stays a member of its series, as in the views:
    // the series it tells of, and deleting the series, go through it.
    if (event->EventType() == etCustom) copy.SetPattern(event->Pattern());
    // The unique_id field is trimmed of spaces at both ends. An empty result does not reach
    // positionCustomer.
    std::string unique = copy.GetCustomFieldValueByName("unique_id").ToString();
    while (!unique.empty() && unique.back() == ' ') unique.pop_back();
    while (!unique.empty() && unique.front() == ' ') unique.erase(unique.begin());
    if (!unique.empty() && unique != "000000000000000000" && setup_.positionCustomer) setup_.positionCustomer(unique);
    if (openEditor && RunEditor) RunEditor(copy);
    return true;
}

void TfrmMyCalFull::NewEventAt(TDateTime start, bool allDay) {
    TSchedulerControlEvent copy(store_.get());
    copy.SetStart(start);
    // The default length is 30/1440 of a day, thirty minutes: a start of 9:00 ends at 9:30. An
    // all-day event ends one day later.
    copy.SetFinish(AddDays(start, allDay ? 1 : 30.0 / 1440));
    if (allDay) copy.SetAllDayEvent(true);
    // The event goes to the selected calendar, else the first. With no calendars its resource
    // stays unset.
    const int sel = calendars_->Selected();
    if (sel >= 0) copy.SetResourceID(Variant(calendars_->Nodes()[static_cast<size_t>(sel)].resID));
    else if (calendars_->Count() > 0) copy.SetResourceID(Variant(calendars_->Nodes()[0].resID));
    if (RunEditor) RunEditor(copy);
}

int64_t TfrmMyCalFull::AddCalendar(const std::string& name) {
    // Returns 0 and adds nothing without a resources table. Otherwise the tree is redrawn and the
    // calendar page shown.
    if (!setup_.resources) return 0;
    const int64_t id = calendars_->AddCalendar(name);
    LoadCalendarTree();
    pages_->setCurrentIndex(0);
    return id;
}

// loadingTree_ and the signal blocker together keep the refill from being read as user edits by
// OnTreeChanged.
void TfrmMyCalFull::LoadCalendarTree() {
    if (!tree_) return;
    loadingTree_ = true;
    const QSignalBlocker block(tree_);
    const auto& nodes = calendars_->Nodes();
    // This path only rewrites items. It can run inside itemChanged from OnTreeChanged, where
    // deleting the item being reported would be unsafe.
    if (tree_->topLevelItemCount() == calendars_->Count()) {
        // Same calendars: texts and checks in place (this may run inside
        // the tree's own change signal, so no item goes).
        for (int i = 0; i < calendars_->Count(); ++i) {
            QTreeWidgetItem* item = tree_->topLevelItem(i);
            item->setText(0, Q(nodes[static_cast<size_t>(i)].name));
            item->setData(0, kResIDRole, QVariant::fromValue<qlonglong>(nodes[static_cast<size_t>(i)].resID));
            item->setCheckState(0, nodes[static_cast<size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
        }
        loadingTree_ = false;
        return;
    }
    // Any other count clears the tree and rebuilds it. The current item is restored only here.
    tree_->clear();
    for (const auto& node : calendars_->Nodes()) {
        auto* item = new QTreeWidgetItem(tree_, {Q(node.name)});
        item->setData(0, kResIDRole, QVariant::fromValue<qlonglong>(node.resID));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
        item->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    }
    if (calendars_->Selected() >= 0) tree_->setCurrentItem(tree_->topLevelItem(calendars_->Selected()));
    loadingTree_ = false;
}

void TfrmMyCalFull::OnTreeChanged(QTreeWidgetItem* item, int) {
    if (loadingTree_ || !item) return;
    const int node = tree_->indexOfTopLevelItem(item);
    if (node < 0 || node >= calendars_->Count()) return;
    const auto& n = calendars_->Nodes()[static_cast<size_t>(node)];
    const QString text = item->text(0);
    // A changed, non-empty text renames the calendar. An empty text or a check change selects the
    // current row and stores the item's check.
    if (text != Q(n.name) && !text.isEmpty()) {
        calendars_->Rename(node, text.toStdString());
    } else {
        calendars_->Select(tree_->indexOfTopLevelItem(tree_->currentItem()));
        calendars_->SetChecked(node, item->checkState(0) != Qt::Unchecked);
    }
    // The tree is redrawn from the list, so a rejected empty name shows the old name again.
    LoadCalendarTree();
    pages_->setCurrentIndex(0);
}

void TfrmMyCalFull::OnTreeKey(int key) {
    // Delete removes the current calendar; with no current item, the list is asked to delete with
    // -1 selected.
    if (key == Qt::Key_Delete) {
        calendars_->Select(tree_->currentItem() ? tree_->indexOfTopLevelItem(tree_->currentItem()) : -1);
        calendars_->DeleteSelected();
    }
    // On any key, an active calendar is ensured and the tree redrawn.
    calendars_->EnsureActiveCalendar();
    LoadCalendarTree();
}

void TfrmMyCalFull::FilterChanged() {
    RefreshGridFilter();
    // The organizer's filter callback runs after the grid is refiltered.
    if (setup_.filterChanged) setup_.filterChanged();
}

void TfrmMyCalFull::RefreshGridFilter() {
    if (grid_) grid_->refilter();
}

void TfrmMyCalFull::MarkCalendarChanged() {
    if (sync_) sync_->MarkCalendarChanged();
}

void TfrmMyCalFull::DropOnScheduler(const QMimeData* data, TDateTime time, const Variant& resource) {
    if (!setup_.createEvent) return;
    // A cell of no calendar (the views do not group by calendar): the
    // selected calendar, else the first one.
    int64_t id = IsEmptyID(resource) ? -1 : resource.ToInt(-1);
    if (id < 0) {
        const int sel = calendars_->Selected();
        if (sel >= 0) id = calendars_->Nodes()[static_cast<size_t>(sel)].resID;
        else if (calendars_->Count() > 0) id = calendars_->Nodes()[0].resID;
    }
    if (id < 0) return;
    // The start is 0.00001 of a day, about 0.86 seconds, after the drop time; the event lasts
    // thirty minutes.
    const TDateTime start = AddDays(time, 0.00001);
    setup_.createEvent(data, start, AddDays(start, 30.0 / 1440), id);
}

PrintService& TfrmMyCalFull::Printer() {
    // The setup's print service wins. Otherwise one is made on first use and kept, with the dialog
    // metrics store for its setup.
    if (setup_.print) return *setup_.print;
    if (!ownPrint_) {
        ownPrint_ = std::make_unique<PrintService>();
        ownPrint_->SetupStore = DialogMetricsStore();
    }
    return *ownPrint_;
}

void TfrmMyCalFull::PrintCalendar() {
    SchedulerView* view = View();
    const auto& days = view->SelectedDays();
    // Prints the first through the last selected day, or 0 for both ends when nothing is selected.
    Printer().PrepareReport(store_.get(), viewStyleName_, nullptr, days.empty() ? 0 : days.front(),
                            days.empty() ? 0 : days.back());
}

void TfrmMyCalFull::PrintGrid() { Printer().PrepareReport(store_.get(), viewStyleName_, grid_); }

void TfrmMyCalFull::ImportICalendar() {
    ImportCalendarDialog dialog(*store_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    ICalImportResult result;
    ICalImportOptions options;
    options.result = &result;
    options.afterAppend = setup_.eventsAfterAppend;
    options.beforePost = setup_.eventsBeforePost;
    if (setup_.resources)
        options.addCalendar = [this](const std::string& name) {
            ICalImportOptions::NewCalendar calendar;
            const int64_t id = calendars_->AddHiddenCalendar(name);
            calendar.id = id ? Variant(id) : Variant::Null();
            calendar.keep = [this, id] {
                calendars_->ShowHiddenCalendar(id);
                LoadCalendarTree();
                pages_->setCurrentIndex(0);
            };
            calendar.drop = [this] { calendars_->DropHiddenCalendar(); };
            calendar.table = setup_.resources;
            return calendar;
        };
    // Other instances on the data folder read the new events as soon as
    // they are in the table.
    options.shown = [this] { MarkCalendarChanged(); };
    // After a successful import the day view opens on the earliest imported event's date. The tree
    // is redrawn either way once the dialog was accepted.
    if (ImportICalendarFile(*store_, dialog.FileName(), dialog.CalendarIndex(), this, options)) {
        control_->GoToDate(DateOf(result.earliest), DateMode::Day);
        SetView(0);
    }
    LoadCalendarTree();
}

void TfrmMyCalFull::ExportICalendar() {
    ExportCalendarDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    // A failing export is shown as an error message instead of leaving the window.
    try {
        ExportICalendarFile(*store_, dialog.FileName());
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
}

}  // namespace telvo::ui::scheduler
