#pragma once
// The rules of the tasks and e-mail lists over the "taskpad" table and its
// actions table "tactions": the grouping modes the lists offer, the record
// rules of a new task, completion, and deletion of tasks together with
// their actions. No windows here: calendar/ui/tasks.h shows the lists.
//
//   calendar::TaskGrouping g = calendar::TaskGroupingOf("GroupbydateActions");
//   // g.subject && g.due && g.groupBy == TaskGroupBy::Date && g.actions
//   calendar::DeleteTasks(taskpad, tactions, {taskpad.RecNo()});  // and its actions
//
// Table failures throw xbase::Error, as the engine does.

#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

enum class TaskGroupBy { None, Date, Subject };

// What a grouping mode shows. Modes outside the known ones show no column
// at all (the lists then show nothing but their header).
struct TaskGrouping {
    std::string mode;  // the mode as it is stored
    bool known = false;
    bool header = true;
    bool subject = false;
    bool due = false;
    TaskGroupBy groupBy = TaskGroupBy::None;
    bool actions = false;  // the tasks list's action rows
};

inline constexpr const char* kDefaultTaskGrouping = "Nogroupnodate";

// A blank mode (after trimming) is the default one.
TaskGrouping TaskGroupingOf(std::string_view mode);
// The eight modes the side bar offers, the plain four first.
const std::vector<std::string>& TaskGroupingModes();

// Messages of the lists' commands.
inline constexpr const char* kSelectTaskMessage = "Please select a task";
inline constexpr const char* kNoActionUrlMessage =
    "There is no URL for this action.\r\rTo define an url\r1. Right-click on the action\r"
    "2. Select \"Edit Actions\" from the dropdown and\r3. Enter a url for this action";
// The question asked before n tasks are deleted.
std::string DeleteTasksQuestion(int count);

// The rules of a record just appended to "taskpad": a new TASKID, due
// today, not completed. The table must be appending.
void FillNewTask(xbase::Table& tasks, TDateTime today);

// Deletes the task records (physical numbers), then the rows of the
// actions table that carry their TASKIDs. Returns the number of tasks
// deleted. A task goes first: should the actions then fail, what is left
// is actions nobody sees, never a task that lost its actions. A task with
// a blank TASKID takes no action with it.
int DeleteTasks(xbase::Table& tasks, xbase::Table& actions, const std::vector<uint32_t>& taskRecords);
// The record numbers of the tasks with these TASKIDs.
std::vector<uint32_t> TaskRecords(xbase::Table& tasks, const std::vector<std::string>& taskIds);

}  // namespace telvo::calendar
