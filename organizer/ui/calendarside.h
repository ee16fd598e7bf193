#pragma once
// What the side bar asks of the calendar engine's windows: the calendar
// gadget with its calendar window, the events, tasks and e-mail lists. The
// bar reaches them only through this interface; MakeCalendarSide gives them.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/datetime.h"
#include "organizer/barrules.h"

class QMimeData;
class QAction;
class QMenu;
class QWidget;

namespace telvo {
class TDM;
class TDMMain;
}  // namespace telvo

namespace telvo::calendar {
class THolidays;
}

namespace telvo::ui {

struct BarStyle;
class ContactsGadget;
class TelvoBar;

// What the bar hands the calendar side once its menus exist.
struct CalendarBarHooks {
    TelvoBar* bar = nullptr;
    QMenu* tasksMenu = nullptr;  // "BarPopupMenuTasks"
    QAction* toggleTasksCompleted = nullptr;
    QAction* editTask = nullptr;
    QMenu* eventsMenu = nullptr;  // "BarPopupMenuEvents"
    QMenu* calendarMenu = nullptr;  // "BarPopupMenuCalendar", the navigator's
    // The events list's selection changed (the header's edit and delete).
    std::function<void()> eventSelectionChanged;
};

class CalendarSide {
public:
    virtual ~CalendarSide() = default;

    // The gadget windows the bar puts into its Home panels (owned by the
    // bar's panels once placed). The calendar gadget comes first: it makes
    // the calendar window whose store the events list shows.
    virtual QWidget* CalendarGadget() = 0;
    virtual QWidget* EventsGadget() = 0;
    virtual QWidget* TasksGadget() = 0;
    virtual QWidget* EmailGadget() = 0;

    // Whether the forwarding commands (new event, open the calendar
    // window, task commands...) can run.
    virtual bool Available() const = 0;
    virtual void NewEvent() = 0;
    virtual void OpenCalendarWindow() = 0;
    virtual void GoToToday() = 0;
    virtual void ShowContacts() = 0;
    virtual void NewTask() = 0;
    virtual void EditTask() = 0;
    virtual void DeleteTasks() = 0;
    // The calendar window's "Today" when the clock passes midnight.
    virtual void DayChanged() = 0;
    // The calendar's week from the settings: the work days ("Work week";
    // bit 0 Sunday) and the properties' first day, work hours and rows.
    virtual void SetWorkWeek(uint8_t days, const bar::CalendarWeekChoice& week) = 0;
    // The bar's colours changed.
    virtual void ApplyColors(const BarStyle& style) = 0;
    // The contacts form of the calendar window, once it exists.
    virtual ContactsGadget* ContactsForm() { return nullptr; }

    // The tasks list's commands, on without the calendar window.
    virtual bool TasksAvailable() const { return Available(); }
    virtual void ToggleTasksCompleted() {}
    virtual void GroupTasks() {}
    virtual void SetTasksGrouping(const QString& mode) { (void)mode; }
    virtual QString TasksGrouping() const { return {}; }
    virtual void PrintTasks() {}
    virtual void EditTaskActions() {}
    virtual void NewTaskAction() {}
    // The events list's commands, on with the calendar window.
    virtual void EditEvent() {}
    virtual void DeleteEvents() {}
    virtual void ToggleEventsCompleted() {}
    virtual void GroupEvents() {}
    virtual void SetEventsGrouping(const QString& mode) { (void)mode; }
    virtual QString EventsGrouping() const { return {}; }
    virtual void PrintEvents() {}
    virtual void EditEventActions() {}
    // Whether the events list has a selected event row.
    virtual bool EventSelected() const { return false; }
    // The events list's actions level, shown or hidden without changing
    // the kept grouping.
    virtual bool EventActionsShown() const { return false; }
    virtual void ShowEventActions(bool shown) { (void)shown; }
    // "Help Events": the calendars with their RESIDs.
    virtual void ShowCalendarList() {}
    // The bar is built: its services and menus for the gadgets.
    virtual void AttachBar(const CalendarBarHooks& hooks) { (void)hooks; }
};

// What the calendar window reaches outside itself; each may be empty.
struct CalendarSideHooks {
    // An action address ("dial:123") through the bar.
    std::function<void(const std::string& address)> runActionUrl;
    // A drop from outside (a task row) on a time cell: the events list
    // makes the event.
    std::function<void(const QMimeData* data, TDateTime start, TDateTime finish, int64_t resID)> createEvent;
    // "Holidays Editor" on the window's holidays.
    std::function<void(calendar::THolidays& holidays, QWidget* parent)> holidaysEditor;
    // The events list filters its rows again.
    std::function<void()> filterChanged;
    std::function<void(const std::string&)> log;
};

// The calendar gadget with its window over the data modules' tables, and
// the events, tasks and e-mail lists.
std::unique_ptr<CalendarSide> MakeCalendarSide(TDM& dm, TDMMain& dmMain, CalendarSideHooks hooks = {});

}  // namespace telvo::ui
