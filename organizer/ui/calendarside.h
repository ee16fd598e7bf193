#pragma once
// What the side bar asks of the calendar engine's windows: the calendar
// gadget with its calendar window, the events, tasks and e-mail lists. The
// bar reaches them only through this interface; until the calendar windows
// exist, stubs show captioned panels and the forwarding commands are off.

#include <QString>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace telvo {
class TDM;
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
};

class CalendarSide {
public:
    virtual ~CalendarSide() = default;

    // The gadget windows the bar puts into its Home panels (owned by the
    // bar's panels once placed).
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
    virtual void ClearWorkDays() = 0;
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
    // The bar is built: its services and menus for the gadgets.
    virtual void AttachBar(const CalendarBarHooks& hooks) { (void)hooks; }
};

// The calendar window's stand-in over dm's tables: the real tasks and
// e-mail lists, captioned panels for the calendar and events.
std::unique_ptr<CalendarSide> MakeCalendarStubs(TDM& dm);

}  // namespace telvo::ui
