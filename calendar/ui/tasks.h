#pragma once
// The side bar's task lists over the "taskpad" table: the tasks list with
// its editor and action rows, and the read-only e-mail list. Both show the
// tables through one TaskData, so a task changed or deleted in one list
// changes in the other at once.
//
//   ui::TaskData data(dm.TableTasks, dm.TableTaskActions);
//   data.appendTask = [&dm] { dm.AppendTask(); };   // the data module's record rules
//   auto* tasks = new ui::TasksGadget(data, host);  // host: the bar's side (TaskListHost)
//   auto* mail = new ui::EmailGadget(data, host);
//
// Task rows drag as TaskMimeType carrying their TASKIDs; a drop target reads
// them back with TaskIdsFromMime. The rules the lists follow (grouping
// modes, deletion with actions) live window-free in calendar/tasks.h.

#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>

#include "calendar/tasks.h"
#include "platform/ui/adapters/xbase_source.h"
#include "platform/ui/grid.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;

namespace telvo::ui {

class DateEdit;
class FieldLink;
class MemoEdit;
class SpinEdit;
class TimeEdit;

inline constexpr const char* TaskMimeType = "application/x-telvo-task-id";
// The TASKIDs in drag order, one line each (also as the grid's record keys).
QMimeData* TaskMimeData(const QStringList& taskIds);
// Empty when the data carries no task.
QStringList TaskIdsFromMime(const QMimeData* data);
QString TaskIdFromMime(const QMimeData* data);  // the first one

// The two tables as the lists see them. The tables stay owned by the
// caller and must outlive this.
class TaskData {
public:
    TaskData(xbase::Table& tasks, xbase::Table& actions);

    XBaseTableSource& Tasks() { return tasks_; }
    XBaseTableSource& Actions() { return actions_; }
    xbase::Table& TaskTable() { return taskTable_; }

    // Appends a task record with the table's record rules; empty: a new
    // TASKID, due today, not completed (calendar::FillNewTask).
    std::function<void()> appendTask;
    std::function<QDate()> today;  // empty: the clock's today

    void AppendTask();
    // Deletes the tasks of these rows of Tasks() with their actions; false
    // (after telling the user) when the tables refused.
    bool DeleteRows(const std::vector<int>& rows);
    // Sets COMPLETED where it differs, then returns to the row it was on.
    bool SetCompleted(const std::vector<int>& rows, bool value);
    // Another instance changed the tables.
    void Reload();

private:
    xbase::Table& taskTable_;
    xbase::Table& actionTable_;
    XBaseTableSource tasks_;
    XBaseTableSource actions_;
};

// What the lists ask of the side bar and of the windows other parts own.
// Every call has a harmless default, so a host overrides what it has.
class TaskListHost {
public:
    virtual ~TaskListHost() = default;
    // The stored grouping mode of "TasksGroup" or "EmailGroup" (settings).
    virtual QString LoadGrouping(const QString& setting) {
        (void)setting;
        return {};
    }
    virtual void SaveGrouping(const QString& setting, const QString& mode) {
        (void)setting;
        (void)mode;
    }
    // The bar stays in while a dialog or double-click runs (its pin).
    virtual void HoldBar(bool hold) { (void)hold; }
    virtual void MouseMoved(QWidget* gadget, const QPoint& globalPos) {
        (void)gadget;
        (void)globalPos;
    }
    // Runs an action's address or program (the launcher's action URLs).
    virtual void RunActionUrl(const QString& url) { (void)url; }
    // The task actions window: made on first use, shown (not modal) with
    // its filter on the task; FilterTaskActions only re-applies the filter.
    virtual void ShowTaskActions(const QString& taskId) { (void)taskId; }
    virtual bool TaskActionsShown() const { return false; }
    virtual void FilterTaskActions(const QString& taskId) { (void)taskId; }
    virtual void NewTaskAction() {}
    virtual void PrintTasks(Grid& grid) { (void)grid; }
    // The bar's tasks pop-up menu (null: none).
    virtual QMenu* TasksMenu() { return nullptr; }
};

// Colours of the bar the lists take.
struct TaskListLook {
    QColor panel;
    GridStyles styles;  // content and selection
    QColor notCompleted, completed, completedActive;  // row backgrounds
    QString fontName;
};

// What the lists have in common: the grid over the tasks, grouping,
// deletion, completion, drawing and the task drag.
class TaskListBase : public QFrame {
    Q_OBJECT
public:
    Grid* grid() const { return grid_; }
    TaskData& data() const { return data_; }

    // Empty means "Nogroupnodate"; the mode is stored in the list's setting.
    virtual void SetGrouping(const QString& mode);
    QString Grouping() const { return grouping_; }
    void ApplyColors(const TaskListLook& look);

    // The Delete key and the bar's "Delete Task(s)".
    void DeleteSelected();
    void MarkSelectedCompleted(bool value);
    // The TASKID of the focused row (empty without one).
    QString FocusedTaskId() const;
    // What dragging the selected rows carries (null without a selection).
    QMimeData* DragData() const;

    enum Column { cCompleted, cNote, cDue, cSubject, cTaskId, cCompDate, cCategory, cResolution,
                  cPriority, cUserName, cStatus, cUniqueId };

protected:
    TaskListBase(TaskData& data, TaskListHost& host, QString setting, QWidget* parent);
    // Applies the stored mode (blank: the default); call once built.
    void RestoreGrouping();
    virtual void GroupingApplied(const calendar::TaskGrouping&) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

    TaskData& data_;
    TaskListHost& host_;
    Grid* grid_;
    const TaskListLook& Look() const { return look_; }

private:
    RowStyle StyleOf(int row, bool selected) const;
    QString setting_;
    QString grouping_;
    TaskListLook look_;
};

// The tasks list: add, edit, delete, complete and group tasks, each with
// its actions as rows below it.
class TasksGadget : public TaskListBase {
    Q_OBJECT
public:
    TasksGadget(TaskData& data, TaskListHost& host, QWidget* parent = nullptr);

    void NewTask();
    // Edits the focused task, or adds one when no row is selected.
    void EditSelected();
    void EditActions();
    void NewAction();
    void Print() { host_.PrintTasks(*grid_); }
    // The grouping choices, the current one checked; a choice regroups.
    // GroupClick shows it at the mouse.
    QMenu* GroupingMenu(QWidget* parent);
    void GroupClick();
    // The task whose actions window is open.
    QString CurrentTaskID() const { return currentTaskId_; }

    // How the editor is shown (tests answer it); default: exec().
    std::function<int(QDialog&)> runEditor;
    std::function<QDateTime()> now;  // the editor's Now and Today buttons

protected:
    void GroupingApplied(const calendar::TaskGrouping& g) override;

private:
    void EditTask();
    void ActionLinkClicked(int actionRow, int column);
    void ActionFocused(int actionRow);
    QString currentTaskId_;
};

// The e-mail list: the tasks read-only, with the bar's task commands on
// its menu. It has no editor: a double-click changes nothing.
class EmailGadget : public TaskListBase {
    Q_OBJECT
public:
    EmailGadget(TaskData& data, TaskListHost& host, QWidget* parent = nullptr);

    // The gadget's own menu: the bar's task items. Before it opens,
    // markCompleted shows the focused task's state and editTask is on only
    // for exactly one selected row.
    void SetMenu(QMenu* menu, QAction* markCompleted, QAction* editTask);
    void UpdateMenu();

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> markCompleted_, editTask_;
};

// The task editor on the current record of the tasks source (edited or
// appended by the caller); OK leaves posting to the caller, as Cancel the
// cancelling.
class TaskEditor : public QDialog {
    Q_OBJECT
public:
    explicit TaskEditor(DataSource& tasks, std::function<QDateTime()> now = {}, QWidget* parent = nullptr);
    ~TaskEditor() override;

    DateEdit* due() const { return due_; }
    QLineEdit* subject() const { return subject_; }
    SpinEdit* priority() const { return priority_; }
    QCheckBox* completed() const { return completed_; }
    DateEdit* completedDate() const { return compDate_; }
    TimeEdit* completedTime() const { return compTime_; }
    MemoEdit* note() const { return note_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* nowButton() const { return now_; }
    QPushButton* todayButton() const { return today_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void SetCompletion(const QVariant& value);
    DateEdit* due_;
    QLineEdit* subject_;
    SpinEdit* priority_;
    QCheckBox* completed_;
    DateEdit* compDate_;
    TimeEdit* compTime_;
    MemoEdit* note_;
    QPushButton *clear_, *now_, *today_, *ok_, *cancel_;
    std::unique_ptr<FieldLink> subjectLink_, completedLink_, compLink_;
    std::function<QDateTime()> clock_;
};

}  // namespace telvo::ui
