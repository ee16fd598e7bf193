// The tasks and e-mail lists over real "taskpad" and "tactions" tables:
// the editor's fields as python3-dbf reads them, cancelled new tasks,
// deletion with actions, grouping across restarts, the task drag.

#include "calendar/ui/tasks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <map>

#include "calendar/tests/helpers.h"
#include "platform/hooks.h"
#include "platform/ui/editors.h"
#include "calendar/ui/tests/focuschain.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui {
namespace tasks_test {

using calendar::testing::TempFolder;
using test::ensureApp;

const xbase::TableDef& Pristine(const std::string& alias) {
    // The definition is looked up by alias, and an unknown alias throws, so a misspelt table name
    // stops the test.
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw std::runtime_error("no table " + alias);
}

bool HavePythonDbf() {
    int rc = 0;
    // rc is nonzero when python3 or its dbf module is missing. The import error is thrown away.
    calendar::testing::Run("/usr/bin/python3 -c 'import dbf' 2>/dev/null", rc);
    return rc == 0;
}

// The live records of a table as python3-dbf prints the expression.
std::string PythonRows(const std::string& path, const std::string& expression) {
    TempFolder dir;
    // The temporary stream is flushed and closed at the end of this statement, before python3 runs
    // the script. The script prints one line per live record, with print's fields separated by
    // spaces.
    std::ofstream(dir / "rows.py") << "import dbf\n"
                                      "t = dbf.Table('" << path << "')\n"
                                      "t.open()\n"
                                      "for r in t:\n"
                                      "    if not dbf.is_deleted(r):\n"
                                      "        print(" << expression << ")\n";
    int rc = 0;
    // Errors are merged into the output, so a failing script shows up in the compared text. The
    // script's folder is removed when the function returns.
    return calendar::testing::Run("/usr/bin/python3 " + (dir / "rows.py") + " 2>&1", rc);
}

struct Host : TaskListHost {
    std::map<QString, QString> settings;  // outlives the gadgets: the settings file
    std::vector<QString> urls, shown;
    // HoldBar adds one when it holds and takes one away when it releases, so zero means every hold
    // was released.
    int holds = 0;
    QString LoadGrouping(const QString& setting) override { return settings[setting]; }
    void SaveGrouping(const QString& setting, const QString& mode) override { settings[setting] = mode; }
    void HoldBar(bool hold) override { holds += hold ? 1 : -1; }
    void RunActionUrl(const QString& url) override { urls.push_back(url); }
    void ShowTaskActions(const QString& id) override { shown.push_back(id); }
};

struct Messages {
    std::vector<std::string> seen;
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;
    Messages() {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            seen.push_back(r.text);
            // Only confirmations get the configured answer, so a test can refuse a deletion by
            // setting answer to Cancel.
            return r.kind == platform::MessageKind::Confirmation ? answer : platform::MessageAnswer::Ok;
        });
    }
    // The hook is removed so that messages from later tests are not written into a destroyed
    // object.
    ~Messages() { platform::setMessageHook(nullptr); }
};

struct Tables {
    TempFolder dir;
    xbase::Table tasks, actions;
    Tables() {
        ensureApp();
        // Both tables are created empty from their pristine definitions, then opened by folder and
        // alias.
        xbase::Table::Create(dir / "taskpad.dbf", Pristine("taskpad"));
        xbase::Table::Create(dir / "tactions.dbf", Pristine("tactions"));
        tasks.Open(dir.path.string(), "taskpad");
        actions.Open(dir.path.string(), "tactions");
        // The actions are ordered by the taskID tag.
        actions.SetTag("taskID");
    }
    void AddTask(const std::string& id, const std::string& subject, bool completed = false) {
        tasks.Append();
        tasks.Field("TASKID").SetString(id);
        tasks.Field("SUBJECT").SetString(subject);
        // Every task added here is due on 16 March 2026.
        tasks.Field("DUEDATE").SetDateTime(EncodeDate(2026, 3, 16));
        tasks.Field("COMPLETED").SetBoolean(completed);
        tasks.Post();
    }
    void AddAction(const std::string& taskId, const std::string& desc, const std::string& url = {}) {
        actions.Append();
        actions.Field("TASKID").SetString(taskId);
        actions.Field("DESC").SetString(desc);
        actions.Field("URL").SetString(url);
        actions.Post();
    }
    uint32_t TaskCount() {
        xbase::Table t;
        // The count goes through a separate handle on the file, apart from the tasks table the
        // lists use.
        t.Open(dir / "taskpad.dbf", true, true);
        uint32_t n = 0;
        for (t.First(); !t.Eof(); t.Next()) ++n;
        return n;
    }
};

// Selects the rows; the focus goes to the last one.
void Select(Grid& grid, const std::vector<int>& rows) {
    grid.selectionModel()->clearSelection();
    for (int row : rows)
        grid.selectionModel()->select(grid.gridModel()->indexOfSourceRow(row),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!rows.empty())
        grid.selectionModel()->setCurrentIndex(grid.gridModel()->indexOfSourceRow(rows.back()),
                                               QItemSelectionModel::NoUpdate);
}

TEST(TasksGadget, CancelledEditorKeepsNoNewTaskAndNoChange) {
    Tables t;
    t.AddTask("{A}", "kept");
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    TasksGadget gadget(data, host);
    // runEditor stands in for running the dialog. It returns the dialog's result, which is
    // Rejected after Cancel.
    gadget.runEditor = [](QDialog& d) {
        auto& editor = static_cast<TaskEditor&>(d);
        QTest::keyClicks(editor.subject(), "typed then cancelled");
        editor.completed()->click();
        QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
        return d.result();
    };
    gadget.NewTask();  // also what a double-click outside the rows does
    // Browse shows that the cancelled insert was undone, not left open.
    EXPECT_EQ(data.Tasks().state(), DataState::Browse);
    EXPECT_EQ(data.Tasks().recordCount(), 1);
    EXPECT_EQ(t.TaskCount(), 1u);

    Select(*gadget.grid(), {0});
    gadget.EditSelected();
    EXPECT_EQ(data.Tasks().state(), DataState::Browse);
    EXPECT_TRUE(messages.seen.empty());
    // The table is closed before python3-dbf opens the same file.
    t.tasks.Close();
    // The skip comes after the checks inside the process, so those still run without python3-dbf.
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    EXPECT_EQ(PythonRows(t.dir / "taskpad.dbf", "r.taskid.strip(), r.subject.strip(), r.completed"),
              "{A} kept False\n");
}

TEST(TasksGadget, EditorFieldsReachTheTable) {
    Tables t;
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    // Injected dates make "today" and "now" fixed: a new task is due 17 March, and Now gives 18
    // March, 14:25.
    data.today = [] { return QDate(2026, 3, 17); };
    TasksGadget gadget(data, host);
    gadget.now = [] { return QDateTime(QDate(2026, 3, 18), QTime(14, 25, 36)); };
    gadget.runEditor = [](QDialog& d) {
        auto& editor = static_cast<TaskEditor&>(d);
        EXPECT_EQ(editor.windowTitle(), "Tasks");
        EXPECT_EQ(editor.due()->date(), QDate(2026, 3, 17));  // a new task is due today
        editor.due()->dateEdit()->setDate(QDate(2026, 3, 20));
        QTest::keyClicks(editor.subject(), "Call Ann");
        editor.priority()->setValue(4);
        editor.completed()->click();
        QTest::mouseClick(editor.nowButton(), Qt::LeftButton);
        // Now fills both the completion date and the completion time from gadget.now.
        EXPECT_EQ(editor.completedDate()->date(), QDate(2026, 3, 18));
        EXPECT_EQ(editor.completedTime()->time().hour(), 14);
        EXPECT_EQ(editor.completedTime()->time().minute(), 25);
        QTest::keyClicks(editor.note(), "bring the contract");
        QTest::mouseClick(editor.okButton(), Qt::LeftButton);
        return d.result();
    };
    gadget.NewTask();
    ASSERT_EQ(data.Tasks().recordCount(), 1);
    EXPECT_EQ(data.Tasks().state(), DataState::Browse);
    EXPECT_TRUE(messages.seen.empty());

    // Editing again: Today clears the time, Clear empties the date.
    Select(*gadget.grid(), {0});
    gadget.runEditor = [](QDialog& d) {
        auto& editor = static_cast<TaskEditor&>(d);
        EXPECT_EQ(editor.subject()->text(), "Call Ann");
        QTest::mouseClick(editor.todayButton(), Qt::LeftButton);
        EXPECT_EQ(editor.completedTime()->time(), QTime(0, 0));
        QTest::mouseClick(editor.okButton(), Qt::LeftButton);
        return d.result();
    };
    gadget.EditSelected();
    EXPECT_EQ(t.TaskCount(), 1u);
    t.tasks.Close();
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    EXPECT_EQ(PythonRows(t.dir / "taskpad.dbf",
                         "len(r.taskid.strip()), r.duedate, r.subject.strip(), r.priority, r.completed, r.compdate, "
                         "r.note"),
              "38 2026-03-20 00:00:00 Call Ann 4 True 2026-03-18 00:00:00 bring the contract\n");
}

// The editor opens with the caret in the subject, for a new task as for a
// task edited: what is typed at once is the subject, and Tab goes on from
// it through the fields in their order.
TEST(TasksGadget, TheEditorOpensWithTheCaretInTheSubject) {
    Tables t;
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    data.today = [] { return QDate(2026, 3, 17); };
    TasksGadget gadget(data, host);
    std::string order;
    gadget.runEditor = [&order](QDialog& d) {
        auto& editor = static_cast<TaskEditor&>(d);
        editor.show();
        editor.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
        // First in the chain, so also where the editor is shown inside another window.
        EXPECT_EQ(testing::TabOrder(&editor, &editor).substr(0, 9), "subject, ");
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, editor.subject()) << testing::ControlName(focus).toStdString();
        if (focus) QTest::keyClicks(focus, "Call Ann");
        // The order from the subject onward wraps round the chain and ends with dueDate, just
        // before it would come back to the subject.
        order = testing::TabOrder(&editor, editor.subject());
        QTest::mouseClick(editor.okButton(), Qt::LeftButton);
        return d.result();
    };
    gadget.NewTask();
    ASSERT_EQ(data.Tasks().recordCount(), 1);
    EXPECT_EQ(data.Tasks().valueAt(0, data.Tasks().fieldIndex("SUBJECT")).toString().toStdString(), "Call Ann");
    EXPECT_EQ(data.Tasks().valueAt(0, data.Tasks().fieldIndex("DUEDATE")).toDate(), QDate(2026, 3, 17));
    // After OK, the typed text is the subject and the due date is the injected today.
    EXPECT_EQ(order, "subject, priority, completed, completedDate, completedTime, Clear, Now, Today, note, OK, Cancel, "
                     "dueDate");

    Select(*gadget.grid(), {0});
    // runEditor types "Call Ann" again. Because the whole subject is selected when the editor
    // opens, the result is "Call Ann" rather than "Call AnnCall Ann".
    gadget.EditSelected();  // the whole subject taken, so typing replaces it
    EXPECT_EQ(data.Tasks().valueAt(0, data.Tasks().fieldIndex("SUBJECT")).toString().toStdString(), "Call Ann");
    EXPECT_TRUE(messages.seen.empty());
}

// Tab and Shift+Tab go round every field and button, whether the
// completion date is empty or filled, for a new task as for one edited.
TEST(TasksGadget, TabGoesRoundEveryControlOfTheEditor) {
    Tables t;
    t.AddTask("{A}", "open");
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    TasksGadget gadget(data, host);
    gadget.now = [] { return QDateTime(QDate(2026, 3, 18), QTime(14, 25, 36)); };
    const std::string forward = "priority, completed, completedDate, completedTime, Clear, Now, Today, note, OK, "
                                "Cancel, dueDate, subject";
    // Backward is forward reversed, and both end on the subject, so each covers the whole cycle
    // once.
    const std::string backward = "dueDate, Cancel, OK, note, Today, Now, Clear, completedTime, completedDate, "
                                 "completed, priority, subject";
    struct Case {
        const char* what;
        bool edit, completionDate;
    };
    for (const Case& c : std::initializer_list<Case>{{"new task", false, false},
                                                    {"new task, completed now", false, true},
                                                    {"edited task", true, false},
                                                    {"edited task, completed now", true, true}}) {
        std::string there, back;
        gadget.runEditor = [&](QDialog& d) {
            auto& editor = static_cast<TaskEditor&>(d);
            editor.show();
            editor.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
            // Now fills the completion date. The Tab order must be the same whether that date is
            // empty or filled.
            if (c.completionDate) QTest::mouseClick(editor.nowButton(), Qt::LeftButton);
            editor.subject()->setFocus();
            there = testing::TabPresses(&editor, true);
            back = testing::TabPresses(&editor, false);
            // Every run is rejected, so no case saves anything and the edited case always opens
            // the single task.
            return int(QDialog::Rejected);
        };
        if (c.edit) {
            Select(*gadget.grid(), {0});
            gadget.EditSelected();
        } else {
            gadget.NewTask();
        }
        EXPECT_EQ(there, forward) << c.what;
        EXPECT_EQ(back, backward) << c.what;
    }
    EXPECT_TRUE(messages.seen.empty());
}

TEST(TasksGadget, DoubleClickEditsTheRowOrAddsATask) {
    Tables t;
    t.AddTask("{A}", "first");
    Host host;
    TaskData data(t.tasks, t.actions);
    TasksGadget tasks(data, host);
    tasks.resize(300, 300);
    tasks.show();
    QApplication::processEvents();
    std::vector<std::pair<DataState, QString>> seen;
    tasks.runEditor = [&](QDialog& d) {
        // The state is read while the editor is open: Edit for a task being changed, Insert for a
        // new one.
        seen.emplace_back(data.Tasks().state(), static_cast<TaskEditor&>(d).subject()->text());
        EXPECT_EQ(host.holds, 1);  // the bar stays in meanwhile
        return int(QDialog::Rejected);
    };
    QWidget* viewport = tasks.grid()->viewport();
    const QRect cell = tasks.grid()->visualRect(tasks.grid()->gridModel()->indexOfSourceRow(0, TaskListBase::cSubject));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell.center());
    // Five pixels above the bottom of the viewport is below the only row, so this double-click
    // lands outside the rows.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(cell.center().x(), viewport->height() - 5));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(DataState::Edit, QString("first")));
    EXPECT_EQ(seen[1], std::make_pair(DataState::Insert, QString()));
    // Both editors were rejected, so the holds are released and there is still one task.
    EXPECT_EQ(host.holds, 0);
    EXPECT_EQ(data.Tasks().recordCount(), 1);
}

TEST(TaskLists, DeletingTasksTakesTheirActionsFromBothLists) {
    Tables t;
    t.AddTask("{A}", "first");
    t.AddTask("{B}", "second");
    t.AddTask("{C}", "third");
    t.AddAction("{A}", "a1");
    t.AddAction("{B}", "b1");
    t.AddAction("{C}", "c1");
    t.AddAction("{A}", "a2");
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    TasksGadget tasks(data, host);
    EmailGadget mail(data, host);

    // Nothing selected: the user is told, nothing asked.
    tasks.grid()->selectionModel()->clearSelection();
    tasks.DeleteSelected();
    // With nothing selected, the user is only told to select a task and is asked no question.
    EXPECT_EQ(messages.seen, std::vector<std::string>{"Please select a task"});

    Select(*tasks.grid(), {0, 2});
    // A Cancel answer to the confirmation deletes nothing.
    messages.answer = platform::MessageAnswer::Cancel;
    tasks.DeleteSelected();
    EXPECT_EQ(messages.seen.back(), calendar::DeleteTasksQuestion(2));
    EXPECT_EQ(data.Tasks().recordCount(), 3);

    messages.answer = platform::MessageAnswer::Ok;
    // The Delete key goes through the same path. Three messages are now seen: the notice, the
    // cancelled question and this one. Tasks A and C go with a1, a2 and c1, leaving B and b1.
    QTest::keyClick(tasks.grid(), Qt::Key_Delete);
    EXPECT_EQ(messages.seen.size(), 3u);
    EXPECT_EQ(data.Tasks().recordCount(), 1);
    EXPECT_EQ(data.Actions().recordCount(), 1);
    // The e-mail list reads the same data, so it also shows only the task left.
    EXPECT_EQ(mail.grid()->gridModel()->visibleRowCount(), 1);

    // The e-mail list deletes the same way.
    Select(*mail.grid(), {0});
    // The answer is still Ok, so the e-mail list deletes the remaining task without a further
    // setting.
    mail.DeleteSelected();
    EXPECT_EQ(data.Tasks().recordCount(), 0);
    EXPECT_EQ(tasks.grid()->gridModel()->visibleRowCount(), 0);
    t.tasks.Close();
    t.actions.Close();
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    EXPECT_EQ(PythonRows(t.dir / "taskpad.dbf", "r.subject.strip()"), "");
    EXPECT_EQ(PythonRows(t.dir / "tactions.dbf", "r.desc.strip()"), "");
}

TEST(TaskLists, GroupingIsKeptAcrossRestarts) {
    Tables t;
    t.AddTask("{A}", "first");
    Host host;
    TaskData data(t.tasks, t.actions);
    {
        TasksGadget tasks(data, host);
        EmailGadget mail(data, host);
        // With nothing saved, the list starts as "Nogroupnodate" with its header hidden.
        EXPECT_EQ(tasks.Grouping(), "Nogroupnodate");
        EXPECT_TRUE(tasks.grid()->isHeaderHidden());
        tasks.SetGrouping("GroupbydateActions");
        mail.SetGrouping("Groupbysubject");
    }
    // By the time the gadgets are gone, each mode has been saved under its own setting.
    EXPECT_EQ(host.settings["TasksGroup"], "GroupbydateActions");
    EXPECT_EQ(host.settings["EmailGroup"], "Groupbysubject");
    // New gadgets on the same host read the saved modes back, as they would after a restart.
    TasksGadget tasks(data, host);
    EmailGadget mail(data, host);
    EXPECT_EQ(tasks.Grouping(), "GroupbydateActions");
    // "GroupbydateActions" groups by the due column and shows action detail rows. "Groupbysubject"
    // groups by subject without detail, and "Nogroup" sets the group column to -1.
    EXPECT_EQ(tasks.grid()->gridModel()->groupColumn(), TaskListBase::cDue);
    EXPECT_TRUE(tasks.grid()->gridModel()->detailVisible());
    EXPECT_FALSE(tasks.grid()->isHeaderHidden());
    EXPECT_EQ(mail.grid()->gridModel()->groupColumn(), TaskListBase::cSubject);
    EXPECT_FALSE(mail.grid()->gridModel()->detailVisible());
    tasks.SetGrouping("Nogroup");
    EXPECT_EQ(tasks.grid()->gridModel()->groupColumn(), -1);
    EXPECT_FALSE(tasks.grid()->gridModel()->detailVisible());

    // The grouping menu: the mode in use checked, a choice regroups and is kept.
    std::unique_ptr<QMenu> menu(tasks.GroupingMenu(nullptr));
    QStringList checked;
    QAction* bySubject = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isChecked()) checked << a->text();
        if (a->text() == "Group by subject with actions") bySubject = a;
    }
    // After SetGrouping("Nogroup"), exactly the "No Group" entry is checked.
    EXPECT_EQ(checked, QStringList{"No Group"});
    ASSERT_TRUE(bySubject);
    bySubject->trigger();
    EXPECT_EQ(tasks.grid()->gridModel()->groupColumn(), TaskListBase::cSubject);
    EXPECT_TRUE(tasks.grid()->gridModel()->detailVisible());
    // Choosing from the menu regroups the list and saves the mode as "GroupbysubjectActions".
    EXPECT_EQ(host.settings["TasksGroup"], "GroupbysubjectActions");
}

TEST(EmailGadget, ModesShowTheirColumnsAndAnUnknownOneNone) {
    Tables t;
    t.AddTask("{A}", "first");
    Host host;
    TaskData data(t.tasks, t.actions);
    const struct {
        const char* stored;
        std::vector<int> shown;
    } cases[] = {
        {"", {TaskListBase::cSubject}},
        {"Nogroupnodate", {TaskListBase::cSubject}},
        {"Groupbydate", {TaskListBase::cDue, TaskListBase::cSubject}},
        {"Bogus", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        host.settings["EmailGroup"] = c.stored;
        EmailGadget mail(data, host);
        std::vector<int> shown;
        // Every column up to cUniqueId is checked, that column included.
        for (int col = 0; col <= TaskListBase::cUniqueId; ++col)
            if (!mail.grid()->isColumnHidden(col)) shown.push_back(col);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(EmailGadget, DoubleClickOpensNoEditorAndEditsNothing) {
    Tables t;
    t.AddTask("{A}", "first");
    Host host;
    TaskData data(t.tasks, t.actions);
    EmailGadget mail(data, host);
    mail.resize(300, 200);
    mail.show();
    Select(*mail.grid(), {0});
    const QRect cell = mail.grid()->visualRect(mail.grid()->gridModel()->indexOfSourceRow(0, TaskListBase::cSubject));
    ASSERT_TRUE(cell.isValid());
    // In the e-mail list a double-click opens no editor: the data stays in Browse, no TaskEditor
    // window exists and no hold is taken.
    QTest::mouseDClick(mail.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(data.Tasks().state(), DataState::Browse);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TaskEditor*>(w), nullptr);
    EXPECT_EQ(host.holds, 0);
}

TEST(EmailGadget, MenuShowsTheFocusedTasksState) {
    Tables t;
    t.AddTask("{A}", "open");
    t.AddTask("{B}", "done", true);
    Host host;
    TaskData data(t.tasks, t.actions);
    EmailGadget mail(data, host);
    QMenu menu;
    QAction* mark = menu.addAction("Toggle Tasks Completed");
    QAction* edit = menu.addAction("Edit Task");
    mail.SetMenu(&menu, mark, edit);
    Select(*mail.grid(), {1});
    mail.UpdateMenu();
    // With the completed task alone selected and focused, the mark action is checked and Edit is
    // enabled.
    EXPECT_TRUE(mark->isChecked());
    EXPECT_TRUE(edit->isEnabled());
    // The focus goes to row 0, an open task, so the mark action is unchecked. With two rows
    // selected, Edit is disabled.
    Select(*mail.grid(), {1, 0});
    mail.UpdateMenu();
    EXPECT_FALSE(mark->isChecked());
    EXPECT_FALSE(edit->isEnabled());
}

TEST(TasksGadget, MarkCompletedSetsTheSelectedRows) {
    Tables t;
    t.AddTask("{A}", "a");
    t.AddTask("{B}", "b", true);
    t.AddTask("{C}", "c");
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    TasksGadget tasks(data, host);
    Select(*tasks.grid(), {1, 2});
    // Rows 1 and 2 are set completed. Row 1 already was and stays completed, and row 0 is
    // untouched.
    tasks.MarkSelectedCompleted(true);
    const int done = data.Tasks().fieldIndex("COMPLETED");
    EXPECT_FALSE(data.Tasks().valueAt(0, done).toBool());
    EXPECT_TRUE(data.Tasks().valueAt(1, done).toBool());
    EXPECT_TRUE(data.Tasks().valueAt(2, done).toBool());
    // The current row is back to 2, the row that Select made current.
    EXPECT_EQ(data.Tasks().currentRow(), 2);  // back where it was
    const RowStyle style = tasks.grid()->gridModel()->rowStyle(1, false);
    EXPECT_TRUE(style.strikeOut);
    // A completed row is drawn struck out in navy, RGB(0, 0, 128).
    EXPECT_EQ(style.text, QColor(0, 0, 128));
    EXPECT_FALSE(tasks.grid()->gridModel()->rowStyle(0, false).strikeOut);
    EXPECT_TRUE(messages.seen.empty());
}

TEST(TasksGadget, ATaskChangedElsewhereShowsAfterTheReload) {
    Tables t;
    for (int i = 0; i < 100; ++i) t.AddTask("{T" + std::to_string(i) + "}", "task " + std::to_string(i));
    t.tasks.First();
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    TasksGadget tasks(data, host);
    tasks.resize(300, 200);
    tasks.show();
    QApplication::processEvents();
    GridModel& model = *tasks.grid()->gridModel();
    const auto subject = [&](int row) {
        return model.data(model.indexOfSourceRow(row, TaskListBase::cSubject)).toString();
    };
    // These rows are read now, so they are known to the model before the change made elsewhere.
    for (int row : {1, 70, 99}) {  // shown, so read once
        ASSERT_EQ(subject(row), "task " + QString::number(row));
        ASSERT_FALSE(model.rowStyle(row, false).strikeOut);
    }
    {  // the other instance on the same folder
        xbase::Table other;
        other.Open(t.dir.path.string(), "taskpad");
        // Record numbers start at 1 and rows at 0. Record 2 is row 1, so it becomes "changed 1",
        // and record 71 is row 70, "changed 70".
        for (uint32_t recno : {2u, 71u}) {
            other.Go(recno);
            other.Edit();
            other.Field("SUBJECT").SetString("changed " + std::to_string(recno - 1));
            other.Field("COMPLETED").SetBoolean(true);
            other.Post();
        }
    }
    // After the reload, the rows read before show the new subject and the strike-out, while row 99
    // keeps its old text.
    data.Reload();
    for (int row : {1, 70}) {
        EXPECT_EQ(subject(row), "changed " + QString::number(row));
        EXPECT_TRUE(model.rowStyle(row, false).strikeOut);
    }
    EXPECT_EQ(subject(99), "task 99");
    EXPECT_TRUE(messages.seen.empty());
}

TEST(TasksGadget, RowsDragTheirTaskIds) {
    Tables t;
    t.AddTask("{A}", "a");
    t.AddTask("{B}", "b");
    Host host;
    TaskData data(t.tasks, t.actions);
    TasksGadget tasks(data, host);
    tasks.grid()->selectionModel()->clearSelection();
    // With no rows selected there is nothing to drag, so DragData returns null.
    EXPECT_EQ(tasks.DragData(), nullptr);
    Select(*tasks.grid(), {1});
    // The caller owns the returned mime data.
    std::unique_ptr<QMimeData> mime(tasks.DragData());
    ASSERT_TRUE(mime);
    EXPECT_EQ(TaskIdFromMime(mime.get()), "{B}");
    Select(*tasks.grid(), {0, 1});
    mime.reset(tasks.DragData());
    EXPECT_EQ(TaskIdsFromMime(mime.get()), (QStringList{"{A}", "{B}"}));

    QMimeData text;
    text.setText("{A}");
    // Plain text holding an id is not taken as a task, and null mime data gives an empty id.
    EXPECT_TRUE(TaskIdFromMime(&text).isEmpty());
    EXPECT_TRUE(TaskIdFromMime(nullptr).isEmpty());
}

TEST(TasksGadget, ActionsNeedATaskAndGoRunsTheUrl) {
    Tables t;
    Host host;
    Messages messages;
    TaskData data(t.tasks, t.actions);
    {
        TasksGadget tasks(data, host);
        // With no tasks, EditActions only tells the user to select a task and never calls
        // ShowTaskActions.
        tasks.EditActions();
        EXPECT_EQ(messages.seen, std::vector<std::string>{"Please select a task"});
        EXPECT_TRUE(host.shown.empty());
    }
    t.AddTask("{A}", "a");
    t.AddAction("{A}", "no address");
    // The address is padded with spaces and reaches RunActionUrl trimmed.
    t.AddAction("{A}", "site", "  https://example.org/  ");
    data.Reload();
    TasksGadget tasks(data, host);
    // This mode shows actions as detail rows, which the link clicks below need.
    tasks.SetGrouping("NogroupActions");
    Select(*tasks.grid(), {0});
    tasks.EditActions();
    EXPECT_EQ(host.shown, std::vector<QString>{"{A}"});
    EXPECT_EQ(tasks.CurrentTaskID(), "{A}");
    EXPECT_EQ(host.holds, 0);

    messages.seen.clear();
    emit tasks.grid()->detailLinkClicked(0, 1);
    emit tasks.grid()->detailLinkClicked(1, 1);
    // One of the two links has no address and only gives the message, and the other runs its
    // trimmed URL.
    EXPECT_EQ(messages.seen, std::vector<std::string>{calendar::kNoActionUrlMessage});
    EXPECT_EQ(host.urls, std::vector<QString>{"https://example.org/"});
}

}  // namespace tasks_test
}  // namespace telvo::ui
