#pragma once
// The calendar engine's lists as the side bar holds them: the events list
// (given the event store), the tasks list and the e-mail list over the
// organizer's tables, with their groupings kept in the settings record.
//
//   CalendarLists lists(dm, store);          // store may be null: no events list
//   lists.printPreview = [&bar](const Grid& g, const QString& t) { return bar.PrintPreview(g, t); };
//   panel->addWidget(lists.Tasks());         // the panel owns the gadget
//   lists.SetDays(first, last);              // the calendar gadget's selection

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "calendar/ui/tasks.h"
#include "common/datetime.h"

namespace telvo {
class TDM;
class TMemData;
namespace calendar {
class TCustomSchedulerStorage;
class TableActionRows;
class IEventsModeSetting;
}  // namespace calendar
}  // namespace telvo

namespace telvo::ui {

struct BarStyle;
struct CalendarBarHooks;
class XBaseTableSource;
namespace scheduler {
class ActionsWindow;
class EventsGadget;
}

class CalendarLists final : public TaskListHost {
public:
    // dm and store outlive this; so do the gadgets' panels, or they are
    // deleted first (this holds the data the gadgets show).
    explicit CalendarLists(TDM& dm, calendar::TCustomSchedulerStorage* store = nullptr);
    ~CalendarLists() override;

    // The gadgets, made on the first call; the caller's widget tree owns
    // them. Events() is null without a store.
    scheduler::EventsGadget* Events();
    TasksGadget* Tasks();
    EmailGadget* Email();
    TaskData& Data() { return *data_; }

    // ---- from the calendar gadget ----
    void SetDays(TDateTime first, TDateTime last);
    void SetCurrentDate(TDateTime day);

    // ---- the bar's event commands (nothing without a store) ----
    void NewEvent();
    void EditEvent();
    void DeleteEvents();
    // The selected events take the negation of the focused row's state.
    void ToggleEventsCompleted();
    void SetEventsGrouping(const QString& mode);
    void GroupEvents();
    void PrintEvents();
    void EditEventActions();
    QString EventsGrouping() const;
    // Whether an event row is selected.
    bool EventSelected() const;
    // The actions level of the events list, the kept grouping unchanged.
    bool EventActionsShown() const;
    void ShowEventActions(bool shown);

    // ---- the bar's task commands ----
    void NewTask();
    void EditTask();  // "Please select an task" without a row
    void DeleteTasks();
    void ToggleTasksCompleted();
    void SetTasksGrouping(const QString& mode);
    QString TasksGrouping() const { return tasks_ ? tasks_->Grouping() : QString(); }
    void GroupTasks();
    void PrintTaskList();
    void EditTaskActions();
    void NewTaskActionRow();
    void ApplyColors(const BarStyle& style);

    // ---- the bar's services (unset: done without the bar) ----
    std::function<bool(const Grid& grid, const QString& title)> printPreview;
    std::function<void(const QString& url)> runActionUrl;  // unset: telvo::RunActionUrl
    std::function<void(bool hold)> holdBar;
    // The bar's tasks menu, with its entries the e-mail list updates.
    void SetTasksMenu(QMenu* menu, QAction* toggleCompleted, QAction* editTask);
    void SetEventsMenu(QMenu* menu);
    // The bar's print preview, action addresses and tasks menu.
    void AttachBar(const CalendarBarHooks& hooks);

    // TaskListHost
    QString LoadGrouping(const QString& setting) override;
    void SaveGrouping(const QString& setting, const QString& mode) override;
    void HoldBar(bool hold) override;
    void RunActionUrl(const QString& url) override;
    void PrintTasks(Grid& grid) override;
    QMenu* TasksMenu() override;
    void ShowTaskActions(const QString& taskId) override;
    bool TaskActionsShown() const override;
    void FilterTaskActions(const QString& taskId) override;
    void NewTaskAction() override;

    // The actions windows of events ("aactions") and tasks ("tactions"),
    // made on first use; null until then.
    scheduler::ActionsWindow* EventActionsWindow() const { return eventActionsWindow_.get(); }
    scheduler::ActionsWindow* TaskActionsWindow() const { return taskActionsWindow_.get(); }

private:
    scheduler::ActionsWindow& ActionsWindowFor(bool tasks);
    void ShowActions(bool tasks, const std::string& ownerID);

    class Hold;
    TDM& dm_;
    calendar::TCustomSchedulerStorage* store_;
    std::unique_ptr<TaskData> data_;
    std::unique_ptr<XBaseTableSource> eventActions_;
    std::unique_ptr<calendar::TableActionRows> eventActionRows_;
    std::unique_ptr<calendar::IEventsModeSetting> eventsMode_;
    QPointer<scheduler::EventsGadget> events_;
    QPointer<TasksGadget> tasks_;
    QPointer<EmailGadget> email_;
    QPointer<QMenu> tasksMenu_, eventsMenu_;
    QPointer<QAction> toggleCompleted_, editTask_;
    std::function<void()> eventSelectionChanged_;
    std::unique_ptr<scheduler::ActionsWindow> eventActionsWindow_, taskActionsWindow_;
    TDateTime first_ = 0, last_ = 0, current_ = 0;
    bool daysSet_ = false;
};

// The bar's "Edit Task" without a row; the tasks list's own commands say
// "Please select a task".
inline constexpr const char* kSelectAnTaskMessage = "Please select an task";

// The bar's content and selection styles as the calendar's grids take them.
GridStyles BarGridStyles(const BarStyle& style);

// The settings record's grouping fields ("EventsGroup", "TasksGroup",
// "EmailGroup"): read trimmed, written and posted.
QString ReadGroupingSetting(TMemData& settings, const QString& field);
void WriteGroupingSetting(TMemData& settings, const QString& field, const QString& mode);

}  // namespace telvo::ui
