#pragma once
// The full calendar window: the table-bound event store with its reminders,
// the scheduler with its view tabs, the calendars with their check boxes,
// the events grid, the contacts pages, and the menu bar of the calendar's
// exchange, printing and view options. It is made hidden at start-up and
// lives for the run, so reminders fire though it is never shown; it keeps
// other instances on the data folder in step through the change stamp.
//
//   CalendarWindowSetup setup{.events = &dm.TableEvents, .resources = ..., .global = ...};
//   TfrmMyCalFull window(setup);
//   window.ShowCalendar();                // 1024 x 768 on "Calendar"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar/calendars.h"
#include "calendar/calsync.h"
#include "calendar/dbstorage.h"
#include "calendar/eventeditor.h"
#include "calendar/holidays.h"
#include "calendar/ui/layout.h"
#include "platform/ui/grid.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QMimeData;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace telvo::ui {
class EventStoreSource;
class Grid;
class NavPane;
class NavStack;
}  // namespace telvo::ui

namespace telvo::ui::scheduler {

class HeaderStrip;
class PrintService;
class SchedulerControl;
class SchedulerView;

// The contacts form the window shows on "Merge emails" and "Dialer".
struct ContactsPage {
    QWidget* widget = nullptr;                 // owned by the window once made
    std::function<void(bool dialer)> setMode;  // may be empty
};

// What the program hands the window: its tables, their record rules, and
// the hooks to parts built elsewhere.
struct CalendarWindowSetup {
    xbase::Table* events = nullptr;     // open, for the window's life
    xbase::Table* resources = nullptr;  // the calendars; may be null
    xbase::Table* global = nullptr;     // carries CALSYNC; may be null
    std::string holidaysFile;           // "Holidays.hol" of the data folder
    std::function<void()> openHolidayTable;
    // Record rules, each on the table it is given: the event rules also run
    // on an import's own table, off the window's thread.
    std::function<void(xbase::Table&)> eventsAfterAppend, eventsBeforePost, resourcesAfterAppend;
    // Null: Qt timers and the system clock.
    calendar::ITimerFactory* timers = nullptr;
    std::shared_ptr<const Clock> clock;
    calendar::IContactBook* contactBook = nullptr;
    // Positions the address book on an event's contact ("Unique_id").
    std::function<void(const std::string& uniqueID)> positionCustomer;
    std::function<ContactsPage(QWidget* parent)> makeContactsPage;
    // A drop from outside onto a time cell: the events list makes the event.
    std::function<void(const QMimeData* data, TDateTime start, TDateTime finish, int64_t resID)> createEvent;
    // "Holidays Editor"; the window repaints after it.
    std::function<void(calendar::THolidays& holidays, QWidget* parent)> holidaysEditor;
    // The events list filters its rows again.
    std::function<void()> filterChanged;
    // Whether the calendar gadget exists (the events grid shows every row when not).
    std::function<bool()> gadgetExists;
    PrintService* print = nullptr;  // null: the window's own
    std::function<void(const std::string&)> log;
};

// The week the calendar works by: what "Work week" shows, where weeks
// begin, the shaded work hours and the rows of the day view.
struct CalendarWorkWeek {
    uint8_t days = 0x3E;  // bit 0 Sunday .. bit 6 Saturday: Monday to Friday
    int firstDay = 1;     // 0 Sunday .. 6 Saturday
    TDateTime start = 8.0 / 24, finish = 17.0 / 24;
    int slotMinutes = 30;
    bool operator==(const CalendarWorkWeek&) const = default;
};

// The side bar's colours the window takes: its panel colour for the window
// and the calendars list, its content and selection styles for the grids.
struct CalendarWindowStyles {
    QColor panel;
    GridStyles grid;
};

class TfrmMyCalFull : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMyCalFull(CalendarWindowSetup setup, QWidget* parent = nullptr);
    ~TfrmMyCalFull() override;

    calendar::TSchedulerDBStorage& Storage() const { return *store_; }
    calendar::THolidays& Holidays() { return holidays_; }
    calendar::TCalendarList& Calendars() { return *calendars_; }
    calendar::TCalendarSync* Sync() const { return sync_.get(); }
    SchedulerControl* Scheduler() const { return control_; }
    SchedulerView* View() const;
    NavPane* NavBar() const { return nav_; }
    QTreeWidget* CalendarTree() const { return tree_; }
    Grid* EventsGrid() const { return grid_; }
    QTabBar* ViewTabs() const { return tabs_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    // The strips above the calendar and the contacts pages.
    HeaderStrip* Header() const { return header_; }
    HeaderStrip* ContactsHeader() const { return contactsHeader_; }
    QAction* ActionNamed(const QString& objectName) const;

    // Shows the window at 1024 x 768, centred, on its "Calendar" group.
    void ShowCalendar();
    // "Merge emails" (false) or "Dialer" (true) shown.
    void ShowContacts(bool dialer = false);
    QWidget* ContactsWidget() const { return contacts_.widget; }
    // Keeps the bar's styles and applies them; ApplyColors() applies the
    // kept ones again (before each show).
    void ApplyColors(const CalendarWindowStyles& styles);
    void ApplyColors();
    const CalendarWindowStyles& Styles() const { return styles_; }
    // "Today": the scheduler at today in day mode.
    void GoToToday();
    void ShowCalendarList();

    // 0 "Day" .. 5 "Year", each around the day the user is on.
    void SetView(int index);
    int ViewIndex() const { return viewIndex_; }
    // The days "Work week" shows (bit 0 Sunday .. bit 6 Saturday).
    void SetWorkDays(uint8_t days) { workWeek_.days = days & 0x7F; }
    uint8_t WorkDays() const { return workWeek_.days; }
    // The whole work week; the views and the navigator follow it.
    void SetWorkWeek(const CalendarWorkWeek& week);
    const CalendarWorkWeek& WorkWeek() const { return workWeek_; }
    const QString& ViewStyleName() const { return viewStyleName_; }
    static constexpr const char* kReportKind = "Scheduler";

    // Finds the stored event, shows it in the active view (day view: its
    // day; week view: its week; weeks view: its month), selects it and,
    // when asked, opens the editor. False when no event has that ID.
    bool EditEventByID(const std::string& id, bool openEditor);
    // The editor on a new event (30 minutes, or the day) in the selected
    // calendar.
    void NewEventAt(TDateTime start, bool allDay = false);
    // The event image list; an event's "IconIndex" picks one (nothing for
    // an index outside the list).
    const std::vector<QPixmap>& EventImages() const { return eventImages_; }
    QPixmap EventImage(const calendar::Variant& iconIndex) const;

    // Opens the editor on a working copy; tests replace it.
    std::function<void(calendar::TSchedulerControlEvent& copy)> RunEditor;

    int64_t AddCalendar(const std::string& name);
    void LoadCalendarTree();
    bool IsCalendarVisible(int64_t resID) const { return calendars_->IsCalendarVisible(resID); }
    // The events grid's filter runs again.
    void RefreshGridFilter();
    // The change stamp, written now.
    void MarkCalendarChanged();

    // A drop from outside at a time and cell resource (the view's hook).
    void DropOnScheduler(const QMimeData* data, TDateTime time, const calendar::Variant& resource);
    void PrintCalendar();
    void PrintGrid();

    static constexpr int kWidth = 1024, kHeight = 768;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildMenus();
    void BuildNavigation();
    void BuildCalendarPage();
    void OnGroupChanged(int group);
    void OnTreeChanged(QTreeWidgetItem* item, int column);
    void OnTreeKey(int key);
    void FilterChanged();
    void SyncOptionChecks();
    void SetOption(const std::function<void(ViewOptions&)>& change);
    // The tab and header strip name view `index`.
    void ShowViewIndex(int index);
    // The view changed by other means (go to date, today, an event shown).
    void FollowView();
    void ImportICalendar();
    void ExportICalendar();
    PrintService& Printer();

    CalendarWindowSetup setup_;
    calendar::THolidays holidays_;
    std::unique_ptr<calendar::ITimerFactory> ownTimers_;
    std::unique_ptr<calendar::TSchedulerDBStorage> store_;
    std::unique_ptr<calendar::TCalendarSync> sync_;
    std::unique_ptr<calendar::TCalendarList> calendars_;
    std::unique_ptr<EventStoreSource> gridSource_;
    std::unique_ptr<PrintService> ownPrint_;
    ContactsPage contacts_;

    QMenuBar* menuBar_ = nullptr;
    NavPane* nav_ = nullptr;
    NavStack* calendarGroups_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    HeaderStrip* header_ = nullptr;
    HeaderStrip* contactsHeader_ = nullptr;
    SchedulerControl* control_ = nullptr;
    QTabBar* tabs_ = nullptr;
    Grid* grid_ = nullptr;

    QString viewStyleName_ = "Daily";
    int viewIndex_ = 0;
    // The day the user is on, and the days the last view switch selected
    // around it: while the view still shows those, the day stands.
    TDateTime savedFirstDay_ = 0;
    std::vector<TDateTime> viewDays_;
    bool settingView_ = false;
    CalendarWorkWeek workWeek_;
    bool mouseInScheduler_ = false;
    bool loadingTree_ = false;
    QColor containerColour_{235, 234, 231};
    CalendarWindowStyles styles_;
    calendar::WeekendColumns weekend_;
    std::vector<QPixmap> eventImages_;
};

}  // namespace telvo::ui::scheduler
