// The calendar's lists in the side bar: the tasks and e-mail lists in Home
// over the data module's tables, their commands through the bar, groupings
// kept in the settings, and the events list over a table-bound store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidgetAction>
#include <QMenu>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeWidget>

#include "bar_env.h"
#include "calendar/dbstorage.h"
#include "calendar/eventslist.h"
#include "calendar/ui/actionswindow.h"
#include "calendar/ui/calendargadget.h"
#include "calendar/ui/calendarwindow.h"
#include "calendar/ui/datenavigator.h"
#include "calendar/ui/eventsgadget.h"
#include "calendar/ui/tasks.h"
#include "organizer/datamodules.h"
#include "organizer/ui/barstyle.h"
#include "organizer/ui/calendarlists.h"
#include "organizer/sysroutines.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/program.h"
#include "organizer/ui/telvobar.h"
#include "platform/ui/grid.h"
#include "platform/ui/navbar.h"
#include "platform/ui/skins.h"

namespace telvo::ui {
namespace calendarlists_test {

namespace fs = std::filesystem;

// Fixture for the side-bar list tests. Each test builds its own program through Started(). The
// messages, launcher and programFolder that the tests read are inherited from test::BarProfile,
// since none is declared here.
class Lists : public test::BarProfile {
protected:
    // Bar timers are switched off here, before any test calls Started(). The program is built from
    // these options in Started(), so a setting changed after that call would not reach the running
    // bar.
    void SetUp() override {
        BarProfile::SetUp();
        options.bar.timers = false;
    }
    // The program is destroyed before the profile's own teardown runs, so the bar and its tables
    // are gone while the environment they were built in still exists.
    void TearDown() override {
        program.reset();
        BarProfile::TearDown();
    }
    // Each call replaces any program already held. A failed Start() is recorded as a test failure,
    // but the bar is still returned, so the test goes on against it.
    TelvoBar& Started() {
        program = std::make_unique<TelvoProgram>(options);
        EXPECT_TRUE(program->Start());
        return *program->Bar();
    }
    // Depth-first search by exact caption that also descends into submenus. The first match in
    // menu order wins. It returns nullptr when no entry matches, and callers that call trigger()
    // on the result directly depend on the entry being there.
    static QAction* Entry(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions()) {
            if (a->text() == text) return a;
            if (a->menu())
                if (QAction* inner = Entry(a->menu(), text)) return inner;
        }
        return nullptr;
    }
    // Walks the table from First to Eof, so afterwards the table's cursor rests past its last
    // record. Trailing blanks of the padded field are cut, for example "Call  " gives "Call". An
    // all-blank subject becomes empty: find_last_not_of returns npos, and npos + 1 wraps to 0.
    static std::vector<std::string> Subjects(xbase::Table& table) {
        std::vector<std::string> out;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string s = table.Field("SUBJECT").AsString();
            s.erase(s.find_last_not_of(' ') + 1);
            out.push_back(s);
        }
        return out;
    }
    // Read by Started() when the program is built, so SetUp and tests must change it before that
    // call.
    ProgramOptions options;
    // Owns the running program; TearDown and the restart test reset it to destroy the bar.
    std::unique_ptr<TelvoProgram> program;
};

TEST_F(Lists, HomeShowsTheTasksAndEmailListsWithTheirCommandsOn) {
    TelvoBar& bar = Started();
    auto* tasks = bar.findChild<TasksGadget*>("frmTasks");
    ASSERT_NE(tasks, nullptr);
    auto* panel = bar.findChild<QWidget*>("dgTasksControl");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isAncestorOf(tasks));
    auto* email = bar.findChild<EmailGadget*>("frmEmail");
    ASSERT_NE(email, nullptr);
    EXPECT_TRUE(bar.findChild<QWidget*>("dgEmailControl")->isAncestorOf(email));
    // Both lists show the one tasks table.
    EXPECT_EQ(&tasks->data(), &email->data());

    // The buttons are looked up inside the tasks panel only, so a button of the same name
    // elsewhere on the bar cannot satisfy the check.
    for (const char* name : {"btnNewTask", "btnEditTask", "btnDeleteTask", "btnGroupTasks", "btnPrintTasks"}) {
        auto* b = panel->findChild<QToolButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(b->isEnabled()) << name;
    }
    QMenu* menu = bar.TasksMenu();
    ASSERT_NE(menu, nullptr);
    // The tasks header opens it too.
    auto* header = panel->findChild<QWidget*>("header2");
    ASSERT_NE(header, nullptr);
    // The signal is emitted directly instead of sending a real mouse click; the point is in the
    // header's own coordinates.
    emit header->customContextMenuRequested(QPoint(3, 3));
    EXPECT_TRUE(menu->isVisible());
    // The popup is closed before its entries are checked, so no open menu is left for later steps.
    menu->hide();
    // Some of these captions sit in submenus; Entry reaches them by descending into each submenu.
    for (const char* entry : {"New Task", "Edit Task", "Delete Task(s)", "Toggle Tasks Completed", "Group Tasks",
                              "Print Tasks", "Edit Action", "Group By Date"}) {
        QAction* a = Entry(menu, entry);
        ASSERT_NE(a, nullptr) << entry;
        EXPECT_TRUE(a->isEnabled()) << entry;
    }
}

TEST_F(Lists, NewTaskThroughTheCalendarSideIsStoredAndCancelLeavesNone) {
    TelvoBar& bar = Started();
    auto* tasks = bar.findChild<TasksGadget*>("frmTasks");
    ASSERT_NE(tasks, nullptr);
    xbase::Table& table = bar.Data().TableTasks;
    const size_t before = Subjects(table).size();

    // Set inside the editor hook, so it records the edge state while the editor is open, not after
    // it closes.
    bool heldIn = false;
    // The hook stands in for the dialog's modal run: it types into the subject field and returns
    // the result code the caller acts on.
    tasks->runEditor = [&](QDialog& d) {
        heldIn = !bar.Edge().CanSlideOut();  // the bar stays in while the editor is up
        QTest::keyClicks(static_cast<TaskEditor&>(d).subject(), "Call the plumber");
        return int(QDialog::Accepted);
    };
    // Precondition: the bar may slide out before the editor opens, so the later check shows the
    // hold was taken and then released.
    ASSERT_TRUE(bar.Edge().CanSlideOut());
    bar.Calendar().NewTask();
    EXPECT_TRUE(heldIn);
    // The hold is given back once the editor closes.
    EXPECT_TRUE(bar.Edge().CanSlideOut());
    auto subjects = Subjects(table);
    ASSERT_EQ(subjects.size(), before + 1);
    EXPECT_NE(std::find(subjects.begin(), subjects.end(), "Call the plumber"), subjects.end());

    // A rejected editor with typed text must store nothing, so the count stays at one more than
    // before.
    tasks->runEditor = [](QDialog& d) {
        QTest::keyClicks(static_cast<TaskEditor&>(d).subject(), "Never kept");
        return int(QDialog::Rejected);
    };
    bar.Calendar().NewTask();
    EXPECT_EQ(Subjects(table).size(), before + 1);
}

TEST_F(Lists, EditTaskWithoutASelectedRowAsksForOne) {
    TelvoBar& bar = Started();
    auto* tasks = bar.findChild<TasksGadget*>("frmTasks");
    ASSERT_NE(tasks, nullptr);
    tasks->grid()->clearSelection();
    bool opened = false;
    // Records whether either path reached the editor at all.
    tasks->runEditor = [&opened](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    const size_t before = Subjects(bar.Data().TableTasks).size();
    // Cleared so that only the messages raised by the two commands below are compared.
    messages.clear();
    // The bar's entry and the header's button say it in the bar's words.
    Entry(bar.TasksMenu(), "Edit Task")->trigger();
    bar.findChild<QToolButton*>("btnEditTask")->click();
    EXPECT_FALSE(opened);
    // One message per path, menu entry first and button second, and the same words from both.
    EXPECT_EQ(messages, (std::vector<std::string>{"Please select an task", "Please select an task"}));
    EXPECT_EQ(Subjects(bar.Data().TableTasks).size(), before);
}

// Selects the source rows; the focus goes to the last one.
void Select(Grid& grid, const std::vector<int>& rows) {
    // The old selection is cleared first, so the given rows replace it instead of adding to it.
    grid.selectionModel()->clearSelection();
    // indexOfSourceRow maps a data row to its place in the grid's model, which may be grouped or
    // ordered differently.
    for (int row : rows)
        grid.selectionModel()->select(grid.gridModel()->indexOfSourceRow(row),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The current index moves with NoUpdate, so the focus lands on the last row without changing
    // the selection. An empty list leaves nothing selected and the focus where it was.
    if (!rows.empty())
        grid.selectionModel()->setCurrentIndex(grid.gridModel()->indexOfSourceRow(rows.back()),
                                               QItemSelectionModel::NoUpdate);
}

TEST_F(Lists, BarsTasksMenuTogglesTheFocusedTaskAndPrintsThroughThePreview) {
    TelvoBar& bar = Started();
    TDM& dm = bar.Data();
    auto* tasks = bar.findChild<TasksGadget*>("frmTasks");
    auto* email = bar.findChild<EmailGadget*>("frmEmail");
    ASSERT_TRUE(tasks && email);
    // Three tasks are appended through the data module and each is posted before the next append.
    for (const char* subject : {"First", "Second", "Third"}) {
        dm.AppendTask();
        dm.TableTasks.Field("SUBJECT").SetString(subject);
        dm.TableTasks.Post();
    }
    // The lists' source only sees the new rows after a reload.
    tasks->data().Reload();
    // Read through the lists' source: moving the shared table's record
    // under it would make its next edit land on another task.
    DataSource& source = tasks->data().Tasks();
    // Maps the trimmed subject to COMPLETED. Because std::map equality is used, the expected
    // three-entry maps also require no other tasks in the fresh profile; two tasks with the same
    // subject would share one key.
    auto completed = [&source] {
        std::map<std::string, bool> out;
        for (int row = 0; row < source.recordCount(); ++row)
            out[source.valueAt(row, TaskListBase::cSubject).toString().trimmed().toStdString()] =
                source.valueAt(row, source.fieldIndex("COMPLETED")).toBool();
        return out;
    };
    // The source row of "Second"; if none is found it stays at -1 and the assertion stops the
    // test.
    int second = -1;
    for (int row = 0; row < source.recordCount(); ++row)
        if (source.valueAt(row, TaskListBase::cSubject).toString().trimmed() == "Second") second = row;
    ASSERT_GE(second, 0);
    Select(*tasks->grid(), {second});
    QAction* toggle = Entry(bar.TasksMenu(), "Toggle Tasks Completed");
    // Toggling sets the focused row to the negation of its value: false gives true here, and the
    // second trigger brings it back to false.
    toggle->trigger();
    EXPECT_EQ(completed(), (std::map<std::string, bool>{{"First", false}, {"Second", true}, {"Third", false}}));
    toggle->trigger();
    EXPECT_EQ(completed(), (std::map<std::string, bool>{{"First", false}, {"Second", false}, {"Third", false}}));

    // Both lists open the bar's menu. The e-mail list turns "Edit Task" off
    // for two selected rows; the tasks list's next opening has it on again.
    QAction* edit = Entry(bar.TasksMenu(), "Edit Task");
    // Two rows are selected in the e-mail list; the focus lands on row 1.
    Select(*email->grid(), {0, 1});
    emit email->grid()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(bar.TasksMenu()->isVisible());
    // One QAction is shared by both lists, so this state is whatever the last opening list set.
    EXPECT_FALSE(edit->isEnabled());
    bar.TasksMenu()->hide();
    emit tasks->grid()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(bar.TasksMenu()->isVisible());
    // The tasks list sets the entry again on its own opening, so the e-mail list's setting does
    // not stick.
    EXPECT_TRUE(edit->isEnabled());
    bar.TasksMenu()->hide();

    int previews = 0;
    // The hook replaces the preview dialog's run, so printing can be counted without showing a
    // window.
    bar.runPrintPreview = [&previews](QPrintPreviewDialog&) { ++previews; };
    Entry(bar.TasksMenu(), "Print Tasks")->trigger();
    EXPECT_EQ(previews, 1);
}

// A completed task reads on every skin, selected or not: its text against
// its row, as painted.
TEST_F(Lists, ACompletedTaskReadsOnEverySkinSelectedOrNot) {
    TelvoBar& bar = Started();
    TDM& dm = bar.Data();
    auto* tasks = bar.findChild<TasksGadget*>("frmTasks");
    ASSERT_NE(tasks, nullptr);
    // One completed and one open task are added, so the completed row is painted next to an
    // ordinary one.
    for (bool done : {true, false}) {
        dm.AppendTask();
        dm.TableTasks.Field("SUBJECT").SetString(done ? "WWWWWWWW done" : "WWWWWWWW open");
        dm.TableTasks.Field("COMPLETED").SetBoolean(done);
        dm.TableTasks.Post();
    }
    tasks->data().Reload();
    Grid& grid = *tasks->grid();
    // The gadget must be shown and exposed, because the contrast check grabs real painted pixels.
    tasks->resize(330, 200);
    tasks->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tasks));
    DataSource& source = tasks->data().Tasks();
    // Source row of the completed task; with several completed tasks the last one is used.
    int done = -1;
    for (int row = 0; row < source.recordCount(); ++row)
        if (source.valueAt(row, source.fieldIndex("COMPLETED")).toBool()) done = row;
    ASSERT_GE(done, 0);
    // The strongest contrast of the row's pixels with the row's own
    // background (its most common colour).
    auto bestContrast = [&grid](int sourceRow) {
        const QModelIndex index = grid.gridModel()->indexOfSourceRow(sourceRow);
        QRect row;
        // The row's rect comes from the first visible column that gives a non-empty rect. It is
        // then widened to the whole viewport, so every column's text is counted.
        for (int col = 0; col < grid.gridModel()->columnCount() && row.height() <= 0; ++col)
            if (!grid.isColumnHidden(col)) row = grid.visualRect(index.siblingAtColumn(col));
        row.setLeft(0);
        row.setRight(grid.viewport()->width() - 1);
        const QImage image = grid.viewport()->grab(row).toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        // The background is the most frequent pixel colour. On a tie the lowest QRgb wins, because
        // the map is ordered and the comparison is strict.
        QRgb background = counts.begin()->first;
        for (const auto& [rgb, n] : counts)
            if (n > counts[background]) background = rgb;
        // A contrast ratio is never below 1, so 1 is the floor when the row holds a single colour.
        double best = 1;
        for (const auto& [rgb, n] : counts) best = std::max(best, contrastRatio(QColor(rgb), QColor(background)));
        return best;
    };
    // Every skin is tried both unselected and selected; 4.5 is the usual minimum ratio for normal
    // text.
    for (int skin = 0; skin < static_cast<int>(kSkins.size()); ++skin) {
        bar.SetSkin(skin);
        for (bool selected : {false, true}) {
            if (selected) Select(grid, {done});
            else grid.selectionModel()->clearSelection();
            // Lets the grid repaint after the skin or selection change and before the grab.
            QApplication::processEvents();
            EXPECT_GE(bestContrast(done), 4.5) << kSkins[skin].caption << (selected ? ", selected" : "");
        }
    }
}

// The grouping must survive destroying the program and building a new one from the same profile.
TEST_F(Lists, GroupingChosenInTheBarsMenuIsKeptAcrossARestart) {
    {
        TelvoBar& bar = Started();
        // The entry sets the gadget's mode and writes its name to the settings record's
        // "TasksGroup".
        Entry(bar.TasksMenu(), "Group by date with actions")->trigger();
        EXPECT_EQ(bar.findChild<TasksGadget*>("frmTasks")->Grouping(), "GroupbydateActions");
        EXPECT_EQ(bar.Data().TableSettings.AsString("TasksGroup"), "GroupbydateActions");
        // Destroying the program here leaves the block's bar reference dangling, which is why it
        // is scoped to this block.
        program.reset();
    }
    // The new bar reads the grouping back from the settings.
    TelvoBar& bar = Started();
    EXPECT_EQ(bar.findChild<TasksGadget*>("frmTasks")->Grouping(), "GroupbydateActions");
    // The view menu shows the mode in use.
    QMenu* view = Entry(bar.TasksMenu(), "Tasks view")->menu();
    ASSERT_NE(view, nullptr);
    // Emitting aboutToShow lets the menu refresh its check marks without being opened.
    emit view->aboutToShow();
    EXPECT_TRUE(Entry(view, "Group by date with actions")->isChecked());
    EXPECT_FALSE(Entry(view, "No Group")->isChecked());
}

TEST_F(Lists, EventsListOverATableBoundStoreFollowsTheSelectedDays) {
    TelvoBar& bar = Started();
    TDM& dm = bar.Data();
    // The store reads and writes the data module's events table, so the lists see these events
    // through it.
    calendar::TSchedulerDBStorage store(dm.TableEvents);
    // TDateTime counts days, so 10.0 / 24 is 10:00 and 1.0 / 24 is one hour. "Dentist" runs 10:00
    // to 11:00 on the day, and "Next day" runs 9:00 to 10:00 one day later.
    const TDateTime day = EncodeDate(2026, 3, 10);
    for (auto [caption, start] : {std::pair{"Dentist", day + 10.0 / 24}, std::pair{"Next day", day + 1 + 9.0 / 24}}) {
        calendar::TSchedulerEvent* e = store.CreateEvent();
        e->SetCaption(caption);
        e->SetStart(start);
        e->SetFinish(start + 1.0 / 24);
        e->Post();
    }

    // Without a store there is no events list to make.
    CalendarLists withoutStore(dm);
    EXPECT_EQ(withoutStore.Events(), nullptr);

    CalendarLists lists(dm, &store);
    lists.SetDays(day, day);  // before the gadget exists: applied when made
    // The test takes the returned gadget into its own unique_ptr and resets it before lists goes
    // out of scope.
    std::unique_ptr<scheduler::EventsGadget> gadget(lists.Events());
    ASSERT_NE(gadget, nullptr);
    ASSERT_EQ(gadget->List().Rows().size(), 1u);
    EXPECT_EQ(gadget->List().Rows()[0].Caption, "Dentist");
    // Once the gadget exists, a new day range re-reads its rows at once.
    lists.SetDays(day + 1, day + 1);
    ASSERT_EQ(gadget->List().Rows().size(), 1u);
    EXPECT_EQ(gadget->List().Rows()[0].Caption, "Next day");

    // The bar's toggle takes the focused row's negation; print goes to the
    // bar's preview.
    Select(gadget->grid(), {0});
    lists.ToggleEventsCompleted();
    ASSERT_EQ(gadget->List().Rows().size(), 1u);
    EXPECT_TRUE(gadget->List().Rows()[0].Completed);
    Select(gadget->grid(), {0});  // the rows were read again
    lists.ToggleEventsCompleted();
    // The second toggle negates true back to false.
    EXPECT_FALSE(gadget->List().Rows()[0].Completed);
    QStringList printed;
    // The hook receives the grid and title in place of a real preview; the title shows which list
    // was printed.
    lists.printPreview = [&printed](const Grid&, const QString& title) {
        printed << title;
        return true;
    };
    lists.PrintEvents();
    EXPECT_EQ(printed, QStringList{"Events"});

    // Its grouping is the settings record's "EventsGroup".
    gadget->SetGrouping("GroupbydateActions");
    EXPECT_EQ(dm.TableSettings.AsString("EventsGroup"), "GroupbydateActions");
    gadget.reset();
}

// The shown actions window of an owner kind, if any.
scheduler::ActionsWindow* ShownActionsWindow(const std::string& owner) {
    // Returns the first visible top-level actions window whose owner matches; hidden windows are
    // skipped.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<scheduler::ActionsWindow*>(w); a && a->isVisible() && a->OwnerID() == owner)
            return a;
    return nullptr;
}

// Counts records whose trimmed field equals the key, with the same trimming as Subjects. It leaves
// the table's cursor at Eof.
int RowsOf(xbase::Table& table, const char* field, const std::string& key) {
    int n = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string v = table.Field(field).AsString();
        v.erase(v.find_last_not_of(' ') + 1);
        n += v == key;
    }
    return n;
}

// "Edit Action" and "New Action" of both lists reach their actions windows,
// on the focused task's or event's actions.
TEST_F(Lists, BothListsOpenTheirActionsWindowsOnTheFocusedOwner) {
    TelvoBar& bar = Started();
    TDM& dm = bar.Data();
    auto* tasks = bar.findChild<TasksGadget*>("frmTasks");
    ASSERT_NE(tasks, nullptr);
    // A task of this test's own is added and reloaded, so row 0 of the list has an ID that "New
    // Action" can attach to.
    dm.AppendTask();
    dm.TableTasks.Field("SUBJECT").SetString("Call the printer");
    dm.TableTasks.Post();
    tasks->data().Reload();
    Select(*tasks->grid(), {0});
    const std::string task = tasks->FocusedTaskId().toStdString();
    ASSERT_FALSE(task.empty());
    // The count before is taken so the check does not rely on the profile's existing actions.
    const int before = RowsOf(dm.TableTaskActions, "TASKID", task);
    Entry(bar.TasksMenu(), "New Action")->trigger();
    scheduler::ActionsWindow* taskWindow = ShownActionsWindow(task);
    ASSERT_NE(taskWindow, nullptr);
    // The new action row is expected in the table by the time Exit returns.
    taskWindow->Exit();
    EXPECT_EQ(RowsOf(dm.TableTaskActions, "TASKID", task), before + 1);

    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    auto* events = bar.findChild<scheduler::EventsGadget*>();
    ASSERT_NE(gadget, nullptr);
    ASSERT_NE(events, nullptr);
    scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
    // A calendar is added first, so the drop below has a calendar to create its event in.
    window->AddCalendar("Home");
    // Dropping with no source and an empty variant at 2027-04-06 09:00 creates one event there.
    window->DropOnScheduler(nullptr, EncodeDate(2027, 4, 6) + 9.0 / 24, calendar::Variant());
    // Selecting that single day is what fills the events list with the new event.
    gadget->Navigator()->SelectRange(EncodeDate(2027, 4, 6), EncodeDate(2027, 4, 6));
    ASSERT_EQ(events->List().Rows().size(), 1u);
    Select(events->grid(), {0});
    const std::string event = events->List().Rows()[0].ID;
    events->EditActions();
    scheduler::ActionsWindow* eventWindow = ShownActionsWindow(event);
    ASSERT_NE(eventWindow, nullptr);
    // Tasks and events get separate windows, each tied to its own owner ID.
    EXPECT_NE(eventWindow, taskWindow);
    eventWindow->NewAction();
    eventWindow->Exit();
    // Event actions go to their own table, keyed by EVENTID, and this event has exactly one.
    EXPECT_EQ(RowsOf(dm.TablePGActions, "EVENTID", event), 1);
}

// The bar's events menu drives the events list: its View entries set and
// show the grouping, kept in the settings; "Help Events" lists the
// calendars; the list's own context menu is the bar's.
TEST_F(Lists, BarsEventsMenuGroupsTheListAndListsTheCalendars) {
    TelvoBar& bar = Started();
    QMenu* menu = bar.EventsMenu();
    ASSERT_NE(menu, nullptr);
    auto* events = bar.findChild<scheduler::EventsGadget*>();
    ASSERT_NE(events, nullptr);
    // Each entry must exist and be enabled. The && stops the second lookup from dereferencing a
    // missing entry.
    for (const char* entry : {"New Event", "Edit Event", "Delete Event(s)", "Toggle Events Completed", "Group Events",
                              "Print Events", "Edit Actions", "Help Events"})
        EXPECT_TRUE(Entry(menu, entry) && Entry(menu, entry)->isEnabled()) << entry;
    // A view entry sets the list's mode and stores the mode's name under "EventsGroup".
    Entry(menu, "Group By Date with Actions")->trigger();
    EXPECT_EQ(calendar::EventsModeName(events->Mode()), "GroupbydateActions");
    EXPECT_EQ(bar.Data().TableSettings.AsString("EventsGroup"), "GroupbydateActions");
    QMenu* view = menu->findChild<QMenu*>("EventsView");
    ASSERT_NE(view, nullptr);
    // The signal is invoked by name so that the menu updates its check marks without opening.
    QMetaObject::invokeMethod(view, "aboutToShow");
    // Exactly the chosen entry is checked; every other entry in the view menu is unchecked.
    for (QAction* a : view->actions())
        EXPECT_EQ(a->isChecked(), a->text() == "Group By Date with Actions") << a->text().toStdString();

    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    const int64_t home = gadget->CalendarWindow()->AddCalendar("Home");
    messages.clear();
    Entry(menu, "Help Events")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    // The calendar list names each calendar with its ID, for example "Home 3" for ID 3.
    EXPECT_NE(messages[0].find("Home " + std::to_string(home)), std::string::npos) << messages[0];
}

// The bar's colours reach the calendar window's events grid and panel as
// soon as they change, and again when the gadget shows the window.
TEST_F(Lists, TheBarsStylesReachTheCalendarWindowsGrid) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
    skinController().clear();  // a skin's content colour would win over the bar's
    // Two different colour sets are applied in turn, so the second must replace what the first set
    // in the grid.
    for (const bar::BarColors colors : {bar::BarColors{RGB(139, 197, 197), RGB(40, 90, 160), RGB(250, 250, 250)},
                                        bar::BarColors{RGB(200, 60, 60), RGB(240, 230, 200), RGB(10, 10, 10)}}) {
        bar.SetColors(colors);
        const BarStyle& style = bar.Style();
        const GridStyles& grid = window->EventsGrid()->gridModel()->styles();
        EXPECT_EQ(grid.content.background, ToQColor(colors.background));
        EXPECT_EQ(grid.content.background, ToQColor(style.palette.content));
        EXPECT_EQ(grid.content.text, ToQColor(style.palette.contentText));
        EXPECT_EQ(grid.selection.background, ToQColor(style.palette.selection));
        // The selection's text as the palette has it, or a shade of it that reads.
        EXPECT_EQ(grid.selection.text, readableOn(ToQColor(style.palette.selectionText), grid.selection.background));
        // Whatever shade is chosen, the selected text must keep at least a 4.5 contrast ratio.
        EXPECT_GE(contrastRatio(grid.selection.text, grid.selection.background), 4.5);
        // The double-click shows the calendar window, and the colours are applied again on
        // showing.
        gadget->DateNavigator1DblClick();
        EXPECT_EQ(window->palette().color(QPalette::Window), style.panel);
        EXPECT_EQ(window->CalendarTree()->palette().color(QPalette::Base), style.panel);
        EXPECT_EQ(window->EventsGrid()->gridModel()->styles().content.background, ToQColor(colors.background));
        // The window is hidden so the next round's double-click shows it afresh.
        window->hide();
    }
}

// The Home calendar panel holds the navigator's month down to its last
// week: a shorter height (a saved layout's, the grip's) and a larger bar
// font grow it.
TEST_F(Lists, HomeCalendarPanelHoldsTheNavigatorsLastWeek) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    scheduler::DateNavigator* nav = gadget->Navigator();
    // The bar is made tall and then shown, so the navigator is laid out at real sizes.
    bar.resize(330, 1000);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Lets queued layout passes run, then checks that the lowest cell's bottom fits within the
    // navigator's height. An empty layout counts as not shown.
    auto lastWeekShown = [&] {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const scheduler::NavigatorLayout& layout = nav->CurrentLayout();
        if (layout.cells.empty()) return false;
        double bottom = 0;
        for (const auto& cell : layout.cells) bottom = std::max(bottom, cell.rect.bottom());
        return bottom <= nav->height();
    };
    EXPECT_TRUE(lastWeekShown()) << nav->height();
    // A short height for group 0, as a saved layout or the grip could set, must still leave the
    // last week visible.
    bar.HomeBar()->setControlHeight(0, 120);
    EXPECT_TRUE(lastWeekShown()) << nav->height();
    QFont big = bar.font();
    // A larger font makes the cells taller, so the panel has to grow to keep the last week.
    big.setPointSize(big.pointSize() + 5);
    bar.setFont(big);
    EXPECT_TRUE(lastWeekShown()) << nav->height();
    // Re-applying the colours must not shrink the panel back.
    bar.ApplyColors();
    EXPECT_TRUE(lastWeekShown()) << nav->height();
    bar.hide();
}

// A menu as the user reads it: entries by caption, headings in brackets.
std::vector<std::string> MenuLines(QMenu* menu) {
    // Separators are skipped. A widget action whose widget is a QLabel is shown as its text in
    // brackets; any other widget action falls through to its caption.
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (auto* w = qobject_cast<QWidgetAction*>(a))
            if (auto* label = qobject_cast<QLabel*>(w->defaultWidget())) {
                out.push_back("[" + label->text().toStdString() + "]");
                continue;
            }
        out.push_back(a->text().toStdString());
    }
    return out;
}

// The next modal dialog, once it is up: its class is noted and it closes.
void CloseNextDialog(std::string& seen) {
    // A zero-delay timer fires inside the modal dialog's own event loop, so it finds the dialog up
    // and rejects it. If no modal dialog is active then, seen stays unchanged. The string must
    // outlive the timer.
    QTimer::singleShot(0, [&seen] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen = d->metaObject()->className();
            d->reject();
        }
    });
}

// A right-click on the Home calendar (or its header) opens the calendar
// menu; its entries run the bar's commands.
TEST_F(Lists, RightClickOnTheCalendarShowsItsMenuWhoseEntriesRun) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    ASSERT_NE(gadget, nullptr);
    QMenu* menu = bar.CalendarMenu();
    ASSERT_NE(menu, nullptr);
    // The full menu in order, with the options heading shown in brackets.
    EXPECT_EQ(MenuLines(menu), (std::vector<std::string>{"New Event", "Open Calendar Window", "Go to today",
                                                          "Help Calendar", "Dock/Undock Folder", "Close Calendar",
                                                          "[Telvo Options]", "Telvo Properties",
                                                          "Add pages and/or folders to Telvo"}));
    scheduler::DateNavigator* nav = gadget->Navigator();
    const QPoint at(20, 40);
    // The event carries the point in both the navigator's coordinates and global coordinates.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, nav->mapToGlobal(at));
    // sendEvent delivers the event at once, so the menu is up when the next checks run.
    QApplication::sendEvent(nav, &click);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), menu);
    menu->hide();
    auto* header = bar.findChild<QWidget*>("header0");
    ASSERT_NE(header, nullptr);
    emit header->customContextMenuRequested(QPoint(3, 3));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
    Entry(menu, "Open Calendar Window")->trigger();
    EXPECT_TRUE(window->isVisible());
    window->hide();

    // Today is Now with its time of day cut off. Selecting forty days earlier makes sure "Go to
    // today" actually moves the selection.
    const TDateTime today = std::floor(window->Storage().Now());
    nav->SelectRange(today - 40, today - 40);
    Entry(menu, "Go to today")->trigger();
    EXPECT_EQ(nav->FirstSelected(), today);
    EXPECT_EQ(nav->LastSelected(), today);

    // Earlier launches are cleared so that only this entry's launch is counted.
    launcher->calls.clear();
    Entry(menu, "Help Calendar")->trigger();
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "open");
    EXPECT_NE(launcher->calls[0].target.find("calendar"), std::string::npos) << launcher->calls[0].target;

    Entry(menu, "Add pages and/or folders to Telvo")->trigger();
    EXPECT_TRUE(bar.Manager()->isVisible());
    bar.Manager()->hide();

    std::string dialog;
    // Armed before the trigger, because the dialog's modal run blocks until the timer rejects it.
    CloseNextDialog(dialog);
    Entry(menu, "Telvo Properties")->trigger();
    EXPECT_EQ(dialog, "telvo::ui::PropertiesDialog");

    // Precondition: the calendar group is visible, so closing it shows a change.
    ASSERT_TRUE(bar.HomeBar()->groupVisible(0));
    Entry(menu, "Close Calendar")->trigger();
    EXPECT_FALSE(bar.HomeBar()->groupVisible(0));
}

// The events menu ends with the bar's own options, which run the bar's
// commands.
TEST_F(Lists, EventsMenuEndsWithTheTelvoOptions) {
    TelvoBar& bar = Started();
    QMenu* menu = bar.EventsMenu();
    const std::vector<std::string> lines = MenuLines(menu);
    const std::vector<std::string> tail{"View", "[Telvo Options]", "Add pages and/or folders to Telvo",
                                        "Telvo Properties", "Lock Telvo", "Help"};
    ASSERT_GE(lines.size(), tail.size());
    // Only the last six lines are compared; the cast turns the size into a signed iterator offset.
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()), tail);

    Entry(menu, "Add pages and/or folders to Telvo")->trigger();
    EXPECT_TRUE(bar.Manager()->isVisible());
    bar.Manager()->hide();

    launcher->calls.clear();
    Entry(menu, "Help")->trigger();
    ASSERT_EQ(launcher->calls.size(), 1u);
    // The help entry opens the quick-start page under the program folder's help folder.
    EXPECT_EQ(launcher->calls[0].target, programFolder + kHelpFolder + "quickstart.html");

    std::string dialog;
    CloseNextDialog(dialog);
    Entry(menu, "Telvo Properties")->trigger();
    EXPECT_EQ(dialog, "telvo::ui::PropertiesDialog");

    // Locking sends the bar to the edge at once.
    bar.move(0, bar.y());
    // The bar is moved to x = 0 first, so the move caused by locking can be seen.
    Entry(menu, "Lock Telvo")->trigger();
    EXPECT_TRUE(bar.Edge().Locked());
    EXPECT_EQ(bar.x(), bar.Edge().ScreenRight() - 1);
}

// The Home headers' buttons carry the bar's hint texts: title and text.
TEST_F(Lists, HomeHeaderButtonsCarryTheirHints) {
    TelvoBar& bar = Started();
    // Each hint line is listed separately; the tip must show them joined by newlines below the
    // title.
    const struct {
        const char* name;
        const char* title;
        std::vector<const char*> lines;
    } cases[] = {
        {"AddEvent2", "Add an event", {"Click here to add an event for the current selected day"}},
        {"btnOpenCalendar", "Open the calendar", {"Click here to open the calendar"}},
        {"btnGoToToday", "Go to today", {"Click here to move the calendar selection to today"}},
        {"btnHelpCalendar", "Calendar help", {"Click here for more help on telvo calendar"}},
        {"btnNewEvents", "Add an event", {"Click here to add an event", "for the current selected day"}},
        {"btnEditEvent", "Edit an event", {"Click here to edit the selected event"}},
        {"btnDeleteEvent", "Delete Event(s)", {"Click here to delete the selected events"}},
        {"btnGroupEvents", "Group events", {"Select an option from menu on how to group events"}},
        {"btnPrintEvents", "Print events", {"Click here to print the visible events"}},
        {"btnActions", "Add/Edit Actions", {"Click here to add or edit actions", "for the current selected event"}},
        {"btnHelpEvents", "Help on event", {"Click here for more help on event"}},
        {"btnNewTask", "Add a task", {"Click here to add a task"}},
        {"btnEditTask", "Edit a task", {"Click here to edit the current selected task"}},
        {"btnDeleteTask", "Delete task(s)", {"Click here to delete the current selected task(s)"}},
        {"btnGroupTasks", "Group task(s)", {"Click here to group the tasks"}},
        {"btnPrintTasks", "Print task(s)", {"Click here to print tasks"}},
        {"btnHelpTasks", "Help on tasks", {"Click here for more help on tasks"}},
    };
    for (const auto& c : cases) {
        auto* b = bar.findChild<QToolButton*>(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        // As the tip shows it: the title over the lines.
        const QString tip = b->toolTip();
        QStringList shown{c.title};
        for (const char* line : c.lines) shown << line;
        // The tip's HTML is read as plain text and trimmed before it is compared with the expected
        // lines.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText().trimmed(), shown.join('\n'))
            << c.name << " " << tip.toStdString();
        // The title must also appear in bold, escaped as HTML, so a title holding a character such
        // as "&" would still match.
        EXPECT_TRUE(tip.contains(QString("<b>%1</b>").arg(QString(c.title).toHtmlEscaped()))) << c.name;
    }
}

// The events header's edit and delete act on the selected event and are
// off while none is selected; its second help lists the calendars.
TEST_F(Lists, EventsHeaderEditAndDeleteFollowTheSelection) {
    TelvoBar& bar = Started();
    auto* gadget = bar.findChild<scheduler::TfrmMyCalendar*>();
    auto* events = bar.findChild<scheduler::EventsGadget*>();
    ASSERT_TRUE(gadget && events);
    auto* edit = bar.findChild<QToolButton*>("btnEditEvent");
    auto* del = bar.findChild<QToolButton*>("btnDeleteEvent");
    ASSERT_TRUE(edit && del);
    // Off from the start, since nothing is selected yet.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(del->isEnabled());

    scheduler::TfrmMyCalFull* window = gadget->CalendarWindow();
    const int64_t home = window->AddCalendar("Home");
    // Two events are dropped on the same day, at 9:00 and 11:00.
    for (double hour : {9.0, 11.0})
        window->DropOnScheduler(nullptr, EncodeDate(2027, 4, 6) + hour / 24, calendar::Variant());
    gadget->Navigator()->SelectRange(EncodeDate(2027, 4, 6), EncodeDate(2027, 4, 6));
    ASSERT_EQ(events->List().Rows().size(), 2u);
    // Rows alone do not turn the buttons on; a selected row does.
    EXPECT_FALSE(edit->isEnabled());

    Select(events->grid(), {1});
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(del->isEnabled());
    std::vector<TDateTime> edited;
    // The hook receives the editor's copy of the event in place of opening the editor, and records
    // its start.
    window->RunEditor = [&edited](calendar::TSchedulerControlEvent& copy) { edited.push_back(copy.Start()); };
    edit->click();
    ASSERT_EQ(edited.size(), 1u);
    // Starts are fractions of a day, so they are compared within 1e-9 days.
    EXPECT_NEAR(edited[0], events->List().Rows()[1].Start, 1e-9);

    // Row 0 is kept and row 1 is deleted, so the remaining row must be this one.
    const std::string kept = events->List().Rows()[0].ID;
    Select(events->grid(), {1});
    ASSERT_TRUE(del->isEnabled());
    messages.clear();
    del->click();
    // Deleting asks first, and the question states how many entries it would delete.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Accepting this option will delete 1 entries"), std::string::npos) << messages[0];
    ASSERT_EQ(events->List().Rows().size(), 1u);
    EXPECT_EQ(events->List().Rows()[0].ID, kept);
    // The rows were read again without a selection: both are off.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(del->isEnabled());

    messages.clear();
    // The second help button of the events header gives the calendar list.
    bar.findChild<QToolButton*>("btnHelpEvents2")->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Home " + std::to_string(home)), std::string::npos) << messages[0];
}

// The theme list hides the events list's actions while it is open, after
// saying why; a list without actions shown is opened without a word.
TEST_F(Lists, ThemeListHidesTheEventActionsWhileOpen) {
    TelvoBar& bar = Started();
    auto* events = bar.findChild<scheduler::EventsGadget*>();
    ASSERT_NE(events, nullptr);
    // The dialog is only built, not shown; ShowThemes is called on it directly.
    AppearanceDialog appearance(&bar);
    for (const char* mode : {"GroupbydateActions", "Groupbydate"}) {
        SCOPED_TRACE(mode);
        // Only modes whose names contain "Actions" show the actions detail; for those the notice
        // is expected.
        const bool actions = std::string(mode).find("Actions") != std::string::npos;
        bar.Calendar().SetEventsGrouping(mode);
        ASSERT_EQ(events->grid().gridModel()->detailVisible(), actions);
        messages.clear();
        bool ran = false;
        // The hook runs while the themes list would be open: by then the notice has been given, if
        // it was due, and the detail is hidden.
        appearance.runThemes = [&](ThemesDialog&) {
            ran = true;
            EXPECT_EQ(messages, actions ? std::vector<std::string>{kThemeActionsNotice} : std::vector<std::string>{});
            EXPECT_FALSE(events->grid().gridModel()->detailVisible());
        };
        appearance.ShowThemes();
        EXPECT_TRUE(ran);
        // Closing the themes list brings back the detail state the mode had before.
        EXPECT_EQ(events->grid().gridModel()->detailVisible(), actions);
        // The kept grouping is the user's, untouched.
        EXPECT_EQ(bar.Data().TableSettings.AsString("EventsGroup"), mode);
    }
    // The notice's two lines are split by a carriage return.
    EXPECT_EQ(std::string(kThemeActionsNotice),
              "Please note that because of performance issues\ractions will be disabled while using the next dialog");
}

}  // namespace calendarlists_test
}  // namespace telvo::ui
