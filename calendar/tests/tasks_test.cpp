// The tasks lists' rules: grouping modes, new-task records and deletion of
// tasks with their actions, the tables read back by python3-dbf.

#include <gtest/gtest.h>

#include "calendar/tasks.h"
#include "calendar/tests/helpers.h"

namespace telvo::calendar {
namespace tasks_test {

using testing::HavePythonDbf;
using testing::TempFolder;

// Looks up the table definition listed under the given alias in PristineTables. An alias that is
// not listed throws a runtime_error naming it, so a test cannot go on against a table that was
// never defined.
const xbase::TableDef& Pristine(const std::string& alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw std::runtime_error("no table " + alias);
}

// Prints the live records' values of the fields, one line each.
std::string PythonRows(const std::string& path, const std::string& expression) {
    // The script is written into a temporary folder and run with python3. The redirect 2>&1 puts
    // Python's error output into the returned text, so a failed import or a bad expression appears
    // in the failing comparison instead of an empty string.
    TempFolder dir;
    const std::string script = dir / "rows.py";
    // The script opens the table, skips records marked deleted and prints the expression for each
    // remaining record. A comma-separated expression prints its values separated by spaces, for
    // example "{...} 2026-03-17 00:00:00 False".
    std::ofstream(script) << "import dbf\n"
                             "t = dbf.Table('" << path << "')\n"
                             "t.open()\n"
                             "for r in t:\n"
                             "    if not dbf.is_deleted(r):\n"
                             "        print(" << expression << ")\n";
    // The exit code is not checked; the printed text is the only thing the callers compare.
    int rc = 0;
    return testing::Run("/usr/bin/python3 " + script + " 2>&1", rc);
}

// Each row gives a mode string and what TaskGroupingOf must return for it. Blank or
// whitespace-only modes are stored as "Nogroupnodate". Any other unlisted text is kept as given,
// with known false, a header and no subject or due column. Matching is case-sensitive, so
// "nogroup" is unknown, and an "Actions" mode still sets actions while being unknown.
TEST(TaskGrouping, ModesShowTheirColumns) {
    using G = TaskGroupBy;
    const struct {
        const char* mode;
        const char* stored;
        bool known, header, subject, due;
        G groupBy;
        bool actions;
    } cases[] = {
        {"Nogroupnodate", "Nogroupnodate", true, false, true, false, G::None, false},
        {"Nogroup", "Nogroup", true, true, true, true, G::None, false},
        {"Groupbydate", "Groupbydate", true, true, true, true, G::Date, false},
        {"Groupbysubject", "Groupbysubject", true, true, true, true, G::Subject, false},
        {"NogroupnodateActions", "NogroupnodateActions", true, false, true, false, G::None, true},
        {"NogroupActions", "NogroupActions", true, true, true, true, G::None, true},
        {"GroupbydateActions", "GroupbydateActions", true, true, true, true, G::Date, true},
        {"GroupbysubjectActions", "GroupbysubjectActions", true, true, true, true, G::Subject, true},
        // blank is the default
        {"", "Nogroupnodate", true, false, true, false, G::None, false},
        {" \t ", "Nogroupnodate", true, false, true, false, G::None, false},
        // anything else shows no column
        {"Groupbycolour", "Groupbycolour", false, true, false, false, G::None, false},
        {"nogroup", "nogroup", false, true, false, false, G::None, false},
        {"Actions", "Actions", false, true, false, false, G::None, true},
    };
    for (const auto& c : cases) {
        // Names the mode in every failure message from this iteration, because the same checks run
        // for all the rows.
        SCOPED_TRACE(std::string("mode '") + c.mode + "'");
        const TaskGrouping g = TaskGroupingOf(c.mode);
        EXPECT_EQ(g.mode, c.stored);
        EXPECT_EQ(g.known, c.known);
        EXPECT_EQ(g.header, c.header);
        EXPECT_EQ(g.subject, c.subject);
        EXPECT_EQ(g.due, c.due);
        EXPECT_EQ(g.groupBy, c.groupBy);
        EXPECT_EQ(g.actions, c.actions);
    }
    // Every mode that TaskGroupingModes offers must be one that TaskGroupingOf recognises.
    for (const std::string& mode : TaskGroupingModes()) EXPECT_TRUE(TaskGroupingOf(mode).known) << mode;
}

TEST(TaskRecords, DeleteQuestionNamesTheCount) {
    // The count is put into the text, and \r separates the lines of the question.
    EXPECT_EQ(DeleteTasksQuestion(3),
              "Accepting this option will delete 3 entries\rand all data associated with them\r\r"
              "Delete selected entries?");
}

// Creates taskpad and tactions from their pristine definitions in a fresh temporary folder, then
// opens both. Each table must be created before it is opened. The taskID tag is selected on the
// actions table.
struct TaskTables {
    TempFolder dir;
    xbase::Table tasks, actions;
    TaskTables() {
        xbase::Table::Create(dir / "taskpad.dbf", Pristine("taskpad"));
        xbase::Table::Create(dir / "tactions.dbf", Pristine("tactions"));
        tasks.Open(dir.path.string(), "taskpad");
        actions.Open(dir.path.string(), "tactions");
        actions.SetTag("taskID");
    }
    // Posts one task and returns its record number as read after Post. These record numbers are
    // what DeleteTasks takes to pick its targets.
    uint32_t AddTask(const std::string& id, const std::string& subject) {
        tasks.Append();
        tasks.Field("TASKID").SetString(id);
        tasks.Field("SUBJECT").SetString(subject);
        tasks.Post();
        return tasks.RecNo();
    }
    void AddAction(const std::string& taskId, const std::string& desc) {
        actions.Append();
        actions.Field("TASKID").SetString(taskId);
        actions.Field("DESC").SetString(desc);
        actions.Post();
    }
};

// FillNewTask is called on a freshly appended record. Two calls with the same date must give two
// different ids, each 38 characters long and enclosed in braces.
TEST(TaskRecords, NewTaskIsDueTodayWithAFreshId) {
    TaskTables t;
    const TDateTime today = EncodeDate(2026, 3, 17);
    t.tasks.Append();
    FillNewTask(t.tasks, today);
    t.tasks.Field("SUBJECT").SetString("Call back");
    t.tasks.Post();
    t.tasks.Append();
    FillNewTask(t.tasks, today);
    t.tasks.Post();
    t.tasks.First();
    const std::string first = t.tasks.Field("TASKID").AsString();
    t.tasks.Next();
    const std::string second = t.tasks.Field("TASKID").AsString();
    ASSERT_EQ(first.size(), 38u);
    EXPECT_EQ(first.front(), '{');
    EXPECT_EQ(first.back(), '}');
    EXPECT_NE(first, second);
    // The table is closed before the Python reader opens the file.
    t.tasks.Close();
    // Only the cross-check is skipped when the module is missing; the C++ checks above have
    // already run.
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    // Both records carry today's date as a midnight due date and completed as False, in the order
    // they were posted.
    EXPECT_EQ(PythonRows(t.dir / "taskpad.dbf", "r.taskid.strip(), r.duedate, r.completed"),
              first + " 2026-03-17 00:00:00 False\n" + second + " 2026-03-17 00:00:00 False\n");
}

// Deletes A, B and the task with no id. Only actions whose TASKID matches a deleted task's id go
// with them. C's action stays, and so does the action with an empty TASKID, even though the task
// with an empty id was deleted.
TEST(TaskRecords, DeletedTasksTakeTheirActionsOnly) {
    TaskTables t;
    const uint32_t a = t.AddTask("{A}", "first");
    const uint32_t b = t.AddTask("{B}", "second");
    t.AddTask("{C}", "third");
    const uint32_t blank = t.AddTask("", "no id");
    t.AddAction("{A}", "a1");
    t.AddAction("{C}", "c1");
    t.AddAction("{B}", "b1");
    t.AddAction("{A}", "a2");
    t.AddAction("", "orphan");

    // The count is the number of task records deleted (three), not counting the actions deleted
    // with them.
    EXPECT_EQ(DeleteTasks(t.tasks, t.actions, {a, b, blank}), 3);
    // Already gone: nothing more to delete.
    EXPECT_EQ(DeleteTasks(t.tasks, t.actions, {a}), 0);
    // Of the three ids looked up, only {C} still has a record: {A} was deleted and the empty id
    // finds nothing.
    EXPECT_EQ(TaskRecords(t.tasks, {"{C}", "{A}", ""}).size(), 1u);
    t.tasks.Close();
    t.actions.Close();
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    EXPECT_EQ(PythonRows(t.dir / "taskpad.dbf", "r.subject.strip()"), "third\n");
    // The surviving actions come out in the order they were appended.
    EXPECT_EQ(PythonRows(t.dir / "tactions.dbf", "r.desc.strip()"), "c1\norphan\n");
}

}  // namespace tasks_test
}  // namespace telvo::calendar
