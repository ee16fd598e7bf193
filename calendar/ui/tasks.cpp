/*
 * Builds the side bar's task lists over a tasks table and an actions table. TaskData wraps both
 * tables as grid sources and carries out appends, deletions, completion changes and reloads,
 * showing any exception as an error message. TaskListBase builds the grid each list uses, with
 * fixed columns in Column order. It applies a grouping mode and saves it through the host, styles
 * completed rows and makes the drag data of the selected TASKIDs. TasksGadget adds the action rows
 * and opens TaskEditor on the current record, whose fields write straight into it; EditTask posts
 * or cancels after the dialog closes.
 */
#include "calendar/ui/tasks.h"
#include "calendar/ui/eventsgadget.h"
#include "platform/ui/skins.h"
#include "platform/ui/localeformat.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QCursor>
#include <QDrag>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "platform/hooks.h"
#include "platform/ui/adapters/datetime_values.h"
#include "platform/ui/editors.h"

namespace telvo::ui {

// ---- the drag -----------------------------------------------------------

QMimeData* TaskMimeData(const QStringList& taskIds) {
    auto* mime = new QMimeData;
    // The ids go one per line in UTF-8, so {"A","B"} becomes the bytes A\nB.
    const QByteArray lines = taskIds.join('\n').toUtf8();
    mime->setData(QString::fromLatin1(TaskMimeType), lines);
    // The same bytes go under the grid's key format too, so a target reading record keys gets the
    // same list.
    mime->setData(QString::fromLatin1(GridModel::keysMimeType), lines);
    return mime;
}

QStringList TaskIdsFromMime(const QMimeData* data) {
    // Only the task format is read; data carrying just the grid's key format, or null data, yields
    // an empty list.
    if (!data || !data->hasFormat(QString::fromLatin1(TaskMimeType))) return {};
    QStringList ids;
    // Each line is trimmed and blank ones dropped: "A\n\n B \n" gives {"A","B"}.
    for (const QString& line : QString::fromUtf8(data->data(QString::fromLatin1(TaskMimeType))).split('\n'))
        if (!line.trimmed().isEmpty()) ids << line.trimmed();
    return ids;
}

QString TaskIdFromMime(const QMimeData* data) {
    const QStringList ids = TaskIdsFromMime(data);
    return ids.isEmpty() ? QString() : ids.front();
}

namespace {

void Tell(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

// Shows the exception's what() text as an error; every caught failure in this file ends here.
void Fail(const std::exception& e) { platform::showMessage(platform::MessageKind::Error, e.what()); }

// A grid whose rows drag as tasks.
class TaskGrid : public Grid {
public:
    TaskGrid(DataSource& source, std::function<QMimeData*()> dragData)
        : Grid(source), dragData_(std::move(dragData)) {}

protected:
    // Replaces the grid's own drag: the supported actions passed in are ignored and the drag is
    // always a copy; a null from dragData_ means nothing is selected, so no drag starts.
    void startDrag(Qt::DropActions) override {
        QMimeData* mime = dragData_();
        if (!mime) return;
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // exec blocks until the drop or cancel; the QDrag owns the mime data from setMimeData on.
        drag->exec(Qt::CopyAction);
    }

private:
    std::function<QMimeData*()> dragData_;
};

int Field(DataSource& source, const char* name) { return source.fieldIndex(name); }

}  // namespace

// ---- TaskData -------------------------------------------------------------

TaskData::TaskData(xbase::Table& tasks, xbase::Table& actions)
    : taskTable_(tasks), actionTable_(actions), tasks_(tasks), actions_(actions) {}

// A set appendTask hook does the whole append instead, and nothing else runs.
void TaskData::AppendTask() {
    if (appendTask) {
        appendTask();
        return;
    }
    // The source appends first, so FillNewTask has the new record to fill; its due date is the
    // today hook's date or else Today().
    tasks_.append();
    calendar::FillNewTask(taskTable_, today ? fromQDate(today()) : Today());
}

// Rows are turned into record numbers first, while they still name the rows the user chose; a row
// whose record number is zero is left out.
bool TaskData::DeleteRows(const std::vector<int>& rows) {
    std::vector<uint32_t> records;
    for (int row : rows)
        if (uint32_t recno = tasks_.recNoAt(row)) records.push_back(recno);
    bool done = true;
    try {
        // Any pending edit or insert on the source is dropped before the table deletes records
        // under it.
        tasks_.cancel();
        calendar::DeleteTasks(taskTable_, actionTable_, records);
    } catch (const std::exception& e) {
        Fail(e);
        done = false;
    }
    // Runs after success and failure alike, so the lists show what the tables now hold; a failure
    // returns false after the message.
    Reload();
    return done;
}

bool TaskData::SetCompleted(const std::vector<int>& rows, bool value) {
    const int completed = Field(tasks_, "COMPLETED");
    const int back = tasks_.currentRow();
    try {
        for (int row : rows) {
            tasks_.moveTo(row);
            // Skips rows already holding the value, but a null COMPLETED is always written: with
            // value false, null reads as false yet is not skipped.
            if (tasks_.value(completed).toBool() == value && !tasks_.value(completed).isNull()) continue;
            tasks_.edit();
            tasks_.setValue(completed, value);
            tasks_.post();
        }
        // Goes back to the row that was current before, if it still exists and the loop moved away
        // from it.
        if (back >= 0 && back < tasks_.recordCount() && back != tasks_.currentRow()) tasks_.moveTo(back);
    } catch (const std::exception& e) {
        // Drops the half-made edit; rows posted before the failure stay posted and the cursor is
        // not moved back.
        tasks_.cancel();
        Fail(e);
        return false;
    }
    return true;
}

void TaskData::Reload() {
    try {
        // Both reloads share one try, so a failing tasks reload leaves the actions unreloaded.
        tasks_.reload();
        actions_.reload();
    } catch (const std::exception& e) {
        Fail(e);
    }
}

// ---- TaskListBase -----------------------------------------------------------

TaskListBase::TaskListBase(TaskData& data, TaskListHost& host, QString setting, QWidget* parent)
    : QFrame(parent), data_(data), host_(host), setting_(std::move(setting)) {
    setFrameShape(QFrame::NoFrame);
    // The grid asks DragData at drag time, so a drag always carries the selection as it is then.
    auto* grid = new TaskGrid(data.Tasks(), [this] { return DragData(); });
    grid_ = grid;
    grid_->setObjectName("Grid1");
    grid_->setKeyField("TASKID");
    // Columns in the order of the Column enum; the grouping shows some.
    grid_->setColumns({GridColumn("COMPLETED", "", ColumnKind::Check, 20).fixedWidth().hidden(),
                       GridColumn("NOTE", "Note", ColumnKind::Memo).hidden(),
                       GridColumn("DUEDATE", "Due", ColumnKind::Date, 110).withDateFormat(LocaleDateFormat()).hidden(),
                       GridColumn("SUBJECT", "Subject", ColumnKind::Text, 160).withoutHint(),
                       GridColumn("TASKID", "TASKID").hidden(),
                       GridColumn("COMPDATE", "Completed on", ColumnKind::Date).withDateFormat(LocaleDateTimeFormat()).hidden(),
                       GridColumn("CATEGORY", "Category").hidden(),
                       GridColumn("RESOLUTION", "Resolution", ColumnKind::Memo).hidden(),
                       GridColumn("PRIORITY", "Priority").hidden(),
                       GridColumn("USERNAME", "User").hidden(),
                       GridColumn("STATUS", "Status").hidden(),
                       GridColumn("UNIQUE_ID", "UNIQUE_ID").hidden()});
    grid_->setMultiSelect(true);
    grid_->setFitToWidth(true);
    grid_->setGridLines(false);
    grid_->setEditingEnabled(false);
    grid_->setRowDrag(true);
    // Each row is styled by StyleOf, which reads COMPLETED and the colours of the last
    // ApplyColors.
    grid_->setRowStyler([this](int row, bool selected) { return StyleOf(row, selected); });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse tracking makes the viewport send moves with no button held, which eventFilter passes
    // to the host.
    grid_->viewport()->setMouseTracking(true);
    grid_->viewport()->installEventFilter(this);
    // The keys the grid sends are ignored: DeleteSelected works from the selected rows and asks
    // first.
    connect(grid_, &Grid::deleteRequested, this, [this](const QStringList&) { DeleteSelected(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
}

// Reaches the virtual GroupingApplied through SetGrouping, so it is run from the end of each
// subclass constructor; run from this class's constructor it would reach only the empty base
// version.
void TaskListBase::RestoreGrouping() {
    const QString stored = host_.LoadGrouping(setting_).trimmed();
    SetGrouping(stored.isEmpty() ? QString::fromLatin1(calendar::kDefaultTaskGrouping) : stored);
}

void TaskListBase::SetGrouping(const QString& mode) {
    const calendar::TaskGrouping g = calendar::TaskGroupingOf(mode.toStdString());
    grid_->setUpdatesEnabled(false);
    grid_->setHeaderShown(g.header);
    grid_->setGroupColumn(-1);
    // All twelve columns, cCompleted to cUniqueId, are hidden first; only subject and due come
    // back, as the grouping says.
    for (int c = 0; c <= cUniqueId; ++c) grid_->setColumnVisible(c, false);
    grid_->setColumnVisible(cSubject, g.subject);
    grid_->setColumnVisible(cDue, g.due);
    // The group column was cleared above, so a mode that groups by neither leaves the list
    // ungrouped.
    if (g.groupBy == calendar::TaskGroupBy::Date) grid_->setGroupColumn(cDue);
    if (g.groupBy == calendar::TaskGroupBy::Subject) grid_->setGroupColumn(cSubject);
    GroupingApplied(g);
    grid_->setUpdatesEnabled(true);
    // Keeps and saves g.mode, the mode as parsed, not the text passed in.
    grouping_ = QString::fromStdString(g.mode);
    host_.SaveGrouping(setting_, grouping_);
}

void TaskListBase::ApplyColors(const TaskListLook& look) {
    look_ = look;
    // An invalid panel colour keeps the palette as it was; an empty font name keeps the font.
    if (look.panel.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, look.panel);
        setPalette(p);
        setAutoFillBackground(true);
    }
    if (!look.fontName.isEmpty()) {
        QFont f = font();
        f.setFamily(look.fontName);
        setFont(f);
    }
    grid_->setStyles(look.styles);
    grid_->viewport()->update();
}

RowStyle TaskListBase::StyleOf(int row, bool selected) const {
    RowStyle style;
    const int field = data_.Tasks().fieldIndex("COMPLETED");
    const bool done = field >= 0 && data_.Tasks().valueAt(row, field).toBool();
    if (done) {
        style.strikeOut = true;
        style.background = selected ? look_.completedActive : look_.completed;
        style.text = scheduler::CompletedRowText(style.background);
    } else if (!selected) {
        style.background = look_.notCompleted;  // a selected one keeps the selection's
    }
    return style;
}

QString TaskListBase::FocusedTaskId() const {
    const int row = grid_->focusedSourceRow();
    const int field = data_.Tasks().fieldIndex("TASKID");
    if (row < 0 || field < 0) return {};
    return data_.Tasks().valueAt(row, field).toString().trimmed();
}

QMimeData* TaskListBase::DragData() const {
    QStringList ids;
    for (const QString& key : grid_->selectedKeys())
        if (!key.trimmed().isEmpty()) ids << key.trimmed();
    // Blank keys are dropped; with none left the result is null and TaskGrid starts no drag.
    return ids.isEmpty() ? nullptr : TaskMimeData(ids);
}

void TaskListBase::DeleteSelected() {
    const std::vector<int> rows = grid_->selectedSourceRows();
    if (rows.empty()) {
        Tell(calendar::kSelectTaskMessage);
        return;
    }
    platform::MessageRequest ask;
    ask.kind = platform::MessageKind::Confirmation;
    ask.text = calendar::DeleteTasksQuestion(static_cast<int>(rows.size()));
    const platform::MessageAnswer answer = platform::showMessage(ask);
    // Only Ok or Yes goes on; any other answer, such as closing the box, deletes nothing.
    if (answer != platform::MessageAnswer::Ok && answer != platform::MessageAnswer::Yes) return;
    data_.DeleteRows(rows);
}

void TaskListBase::MarkSelectedCompleted(bool value) { data_.SetCompleted(grid_->selectedSourceRows(), value); }

bool TaskListBase::eventFilter(QObject* watched, QEvent* event) {
    // Mouse moves over the grid go to the host in global coordinates; the event then goes on to
    // QFrame's filter.
    if (watched == grid_->viewport() && event->type() == QEvent::MouseMove)
        host_.MouseMoved(this, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    return QFrame::eventFilter(watched, event);
}

// ---- TasksGadget ------------------------------------------------------------

TasksGadget::TasksGadget(TaskData& data, TaskListHost& host, QWidget* parent)
    : TaskListBase(data, host, "TasksGroup", parent) {
    setObjectName("frmTasks");
    grid_->setEmptyText("Double-click to add a task");
    // The action rows below each task, joined by TASKID on both sides.
    DetailLevel actions;
    actions.source = &data.Actions();
    actions.columns = {GridColumn("COMPLETED", "Done", ColumnKind::Check, 20).fixedWidth(),
                       GridColumn("", "Go", ColumnKind::Link, 30).fixedWidth().withLinkText("Go"),
                       GridColumn("DESC", "Task", ColumnKind::Text, 160),
                       GridColumn("TASKID", "TASKID").hidden(),
                       GridColumn("DATECOMP", "DATECOMP", ColumnKind::Date).hidden(),
                       GridColumn("URL", "URL").hidden(),
                       GridColumn("DURATION", "DURATION", ColumnKind::Date).hidden(),
                       GridColumn("UNIQUE_ID", "UNIQUE_ID").hidden(),
                       GridColumn("COMMENT", "COMMENT", ColumnKind::Memo).hidden()};
    actions.header = false;
    actions.emptyText = "<No Actions defined for this task>";
    actions.masterKey = "TASKID";
    actions.detailKey = "TASKID";
    // Completed actions are struck out with a text colour taken from the selection or content
    // background; their background is left alone. data is held by reference and must outlive the
    // grid.
    actions.styler = [this, &data](int row, bool selected) {
        RowStyle style;
        const int field = data.Actions().fieldIndex("COMPLETED");
        if (field >= 0 && data.Actions().valueAt(row, field).toBool()) {
            const GridStyles& grid = Look().styles;
            style.text = scheduler::CompletedRowText(selected ? grid.selection.background : grid.content.background);
            style.strikeOut = true;
        }
        return style;
    };
    grid_->setDetail(std::move(actions));

    connect(grid_, &Grid::rowDoubleClicked, this, [this](int row) {
        host_.HoldBar(true);
        // The row clicked is the one edited, whatever the selection was.
        if (grid_->focusedSourceRow() != row || grid_->selectedSourceRows().empty()) grid_->setFocusedSourceRow(row);
        EditSelected();
        host_.HoldBar(false);
    });
    // Double-clicking empty space adds a task and opens the editor on it.
    connect(grid_, &Grid::emptyDoubleClicked, this, [this] {
        host_.HoldBar(true);
        NewTask();
        host_.HoldBar(false);
    });
    // The action row clicked is not used: the actions window opens for the focused task.
    connect(grid_, &Grid::detailRowDoubleClicked, this, [this](int) { EditActions(); });
    connect(grid_, &Grid::detailLinkClicked, this, &TasksGadget::ActionLinkClicked);
    connect(grid_, &Grid::detailFocusChanged, this, &TasksGadget::ActionFocused);
    connect(grid_, &Grid::dropped, this, [](const QMimeData*, int) { Tell("Dropped"); });
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QMenu* menu = host_.TasksMenu()) menu->popup(grid_->viewport()->mapToGlobal(at));
    });
    // Last, after the detail level exists, since GroupingApplied shows or hides it.
    RestoreGrouping();
}

void TasksGadget::GroupingApplied(const calendar::TaskGrouping& g) {
    // Modes with actions show the detail rows; the others hide them.
    grid_->setDetailVisible(g.actions);
    // Anything may be dropped on the action rows.
    grid_->setDropsAccepted(g.actions);
}

QMenu* TasksGadget::GroupingMenu(QWidget* parent) {
    // A null pair stands for a separator; the second entry of each pair is the mode SetGrouping
    // gets.
    static const std::pair<const char*, const char*> choices[] = {
        {"No Group", "Nogroup"},
        {"No Group No Date", "Nogroupnodate"},
        {"Group by Subject", "Groupbysubject"},
        {"Group By Date", "Groupbydate"},
        {nullptr, nullptr},
        {"No Group with Actions", "NogroupActions"},
        {"No Group no date with actions", "NogroupnodateActions"},
        {"Group by date with actions", "GroupbydateActions"},
        {"Group by subject with actions", "GroupbysubjectActions"},
    };
    auto* menu = new QMenu(parent);
    auto* group = new QActionGroup(menu);
    for (const auto& [caption, mode] : choices) {
        if (!caption) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setCheckable(true);
        // The compare is exact, so the current mode must match the text here to be checked.
        a->setChecked(Grouping() == QLatin1String(mode));
        group->addAction(a);
        const QString m = QString::fromLatin1(mode);
        connect(a, &QAction::triggered, this, [this, m] { SetGrouping(m); });
    }
    return menu;
}

void TasksGadget::GroupClick() {
    QMenu* menu = GroupingMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

void TasksGadget::NewTask() {
    try {
        data_.AppendTask();
    } catch (const std::exception& e) {
        Fail(e);
        return;
    }
    EditTask();
}

void TasksGadget::EditSelected() {
    const int row = grid_->focusedSourceRow();
    if (grid_->selectedSourceRows().empty() || row < 0) {
        NewTask();
        return;
    }
    try {
        data_.Tasks().moveTo(row);
        // The record is put in edit state here; the editor only writes fields, and EditTask posts
        // or cancels.
        data_.Tasks().edit();
    } catch (const std::exception& e) {
        Fail(e);
        return;
    }
    EditTask();
}

void TasksGadget::EditTask() {
    XBaseTableSource& tasks = data_.Tasks();
    int result = QDialog::Rejected;
    {
        // The editor lives in its own block, so it is destroyed before the record is posted or
        // cancelled.
        TaskEditor editor(tasks, now, window());
        // runEditor, when set, replaces the modal exec, as tests do.
        result = runEditor ? runEditor(editor) : editor.exec();
    }
    // Re-read after the post, so the cancel below only runs if the record is still being edited.
    const auto editing = [&] { return tasks.state() == DataState::Edit || tasks.state() == DataState::Insert; };
    try {
        // Example: Cancel on a new task gives Rejected with Insert state, so nothing is posted and
        // the cancel below drops the record.
        if (result == QDialog::Accepted && editing()) tasks.post();
    } catch (const std::exception& e) {
        Fail(e);
    }
    // Cancelled, or a post that failed: a new task is not kept.
    if (editing()) tasks.cancel();
}

void TasksGadget::EditActions() {
    const QString id = FocusedTaskId();
    if (grid_->focusedSourceRow() < 0) {
        Tell(calendar::kSelectTaskMessage);
        return;
    }
    host_.HoldBar(true);
    // currentTaskId_ is set before the host is called, so CurrentTaskID already names the task
    // then.
    currentTaskId_ = id;
    host_.ShowTaskActions(id);
    host_.HoldBar(false);
}

void TasksGadget::NewAction() {
    if (grid_->focusedSourceRow() < 0) {
        Tell(calendar::kSelectTaskMessage);
        return;
    }
    // The actions window is opened on the focused task first, then the host is asked for a new
    // action.
    EditActions();
    host_.NewTaskAction();
}

void TasksGadget::ActionLinkClicked(int actionRow, int column) {
    const auto& columns = grid_->gridModel()->detail().columns;
    // Only clicks on a Link column, the Go column here, open anything; other columns and
    // out-of-range indexes return.
    if (column < 0 || column >= static_cast<int>(columns.size()) ||
        columns[static_cast<size_t>(column)].kind != ColumnKind::Link)
        return;
    const int url = data_.Actions().fieldIndex("URL");
    // The URL is trimmed; a missing URL field or a blank value tells the user there is none.
    const QString text = url < 0 ? QString() : data_.Actions().valueAt(actionRow, url).toString().trimmed();
    if (text.isEmpty()) {
        Tell(calendar::kNoActionUrlMessage);
        return;
    }
    host_.RunActionUrl(text);
}

void TasksGadget::ActionFocused(int actionRow) {
    // Does nothing unless the actions window is open; then it follows the focused action's task
    // and refilters the window.
    if (!host_.TaskActionsShown()) return;
    const int field = data_.Actions().fieldIndex("TASKID");
    if (field < 0 || actionRow < 0) return;
    currentTaskId_ = data_.Actions().valueAt(actionRow, field).toString().trimmed();
    host_.FilterTaskActions(currentTaskId_);
}

// ---- EmailGadget ------------------------------------------------------------

EmailGadget::EmailGadget(TaskData& data, TaskListHost& host, QWidget* parent)
    : TaskListBase(data, host, "EmailGroup", parent) {
    setObjectName("frmEmail");
    setWindowTitle("Email");
    grid_->setEmptyText(
        "There are no tasks defined\r\rYou can add a task by clicking on the + button above or double "
        "clicking here");
    // A double-click changes nothing here; the bar only stays in meanwhile.
    connect(grid_, &Grid::rowDoubleClicked, this, [this](int) {
        host_.HoldBar(true);
        host_.HoldBar(false);
    });
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // With no menu set, or one since deleted (QPointer turns null), right-click does nothing.
        if (!menu_) return;
        UpdateMenu();
        menu_->popup(grid_->viewport()->mapToGlobal(at));
    });
    RestoreGrouping();
}

void EmailGadget::SetMenu(QMenu* menu, QAction* markCompleted, QAction* editTask) {
    menu_ = menu;
    markCompleted_ = markCompleted;
    editTask_ = editTask;
}

void EmailGadget::UpdateMenu() {
    const int row = grid_->focusedSourceRow();
    const int field = data_.Tasks().fieldIndex("COMPLETED");
    if (markCompleted_) {
        markCompleted_->setCheckable(true);
        markCompleted_->setChecked(row >= 0 && field >= 0 && data_.Tasks().valueAt(row, field).toBool());
    }
    // Editing is on for exactly one selected row; none or several turn it off.
    if (editTask_) editTask_->setEnabled(grid_->selectedSourceRows().size() == 1);
}

// ---- TaskEditor -------------------------------------------------------------

TaskEditor::TaskEditor(DataSource& tasks, std::function<QDateTime()> now, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), clock_(std::move(now)) {
    setObjectName("frmTasksEdit");
    setWindowTitle("Tasks");
    if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };

    due_ = new DateEdit;
    due_->setObjectName("dueDate");
    // The date pickers' today comes from the same clock as the Now and Today buttons.
    due_->setTodayProvider([this] { return clock_().date(); });
    due_->bind(tasks, "DUEDATE");

    subject_ = new QLineEdit;
    subject_->setObjectName("subject");
    subject_->setMaxLength(50);
    // Field changes update the line edit, but equal text is not set again, so setText, which moves
    // the caret to the end, only runs on real changes.
    subjectLink_ = std::make_unique<FieldLink>([this](const QVariant& v) {
        if (subject_->text() != v.toString()) subject_->setText(v.toString());
    });
    subjectLink_->bind(tasks, "SUBJECT");
    // textEdited fires only for the user's typing, not for setText, so values from the field don't
    // write back.
    connect(subject_, &QLineEdit::textEdited, this, [this](const QString& text) { subjectLink_->write(text); });

    priority_ = new SpinEdit;
    priority_->setObjectName("priority");
    priority_->setDecimals(0);
    priority_->setRange(1, 5);
    priority_->setSingleStep(1);
    priority_->bind(tasks, "PRIORITY");

    completed_ = new QCheckBox("Completed");
    completed_->setObjectName("completed");
    completedLink_ = std::make_unique<FieldLink>([this](const QVariant& v) {
        // Blocking toggled keeps a value coming from the field from being written back.
        const QSignalBlocker quiet(completed_);
        completed_->setChecked(v.toBool());
    });
    completedLink_->bind(tasks, "COMPLETED");
    connect(completed_, &QCheckBox::toggled, this, [this](bool on) { completedLink_->write(on); });

    compDate_ = new DateEdit;
    compDate_->setObjectName("completedDate");
    compDate_->setTodayProvider([this] { return clock_().date(); });
    compDate_->bind(tasks, "COMPDATE");
    compDate_->todayButton()->hide();  // the row's own Today sets the time too
    compTime_ = new TimeEdit;
    compTime_->setObjectName("completedTime");
    compTime_->bind(tasks, "COMPDATE");
    // A link with no display callback, only used to write COMPDATE for Clear, Now and Today; the
    // date and time editors show the same field.
    compLink_ = std::make_unique<FieldLink>(nullptr);
    compLink_->bind(tasks, "COMPDATE");
    clear_ = new QPushButton("Clear");
    now_ = new QPushButton("Now");
    today_ = new QPushButton("Today");
    connect(clear_, &QPushButton::clicked, this, [this] { SetCompletion(QVariant()); });
    connect(now_, &QPushButton::clicked, this, [this] {
        const QDateTime at = clock_();
        // Keeps the clock's own date and time, cut to whole seconds and marked UTC without
        // conversion: 14:05:09.750 becomes 14:05:09.
        SetCompletion(QDateTime(at.date(), QTime(at.time().hour(), at.time().minute(), at.time().second()), Qt::UTC));
    });
    connect(today_, &QPushButton::clicked, this,
            [this] { SetCompletion(QDateTime(clock_().date(), QTime(0, 0), Qt::UTC)); });

    note_ = new MemoEdit;
    note_->setObjectName("note");
    note_->setLineWrapMode(QPlainTextEdit::NoWrap);
    note_->setTabChangesFocus(true);  // Tab goes on to OK, as in every other field
    note_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    note_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    note_->bind(tasks, "NOTE");

    ok_ = new QPushButton("&OK");
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel");
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Parented in the order Tab takes them: the subject first, so the caret
    // starts there wherever the editor is shown, and round after Cancel to
    // the due date.
    for (QWidget* w : std::initializer_list<QWidget*>{subject_, priority_, completed_, compDate_, compTime_, clear_,
                                                      now_, today_, note_, ok_, cancel_, due_})
        w->setParent(this);
    auto* form = new QGridLayout;
    auto label = [](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    // A new task is already due today: the subject is what there is to type.
    form->addWidget(label("&Due date", due_->dateEdit()), 0, 0);
    form->addWidget(due_, 0, 1);
    form->addWidget(label("&Subject", subject_), 1, 0);
    form->addWidget(subject_, 1, 1);
    form->addWidget(label("&Priority", priority_), 1, 2);
    form->addWidget(priority_, 1, 3);
    auto* completion = new QHBoxLayout;
    completion->addWidget(compDate_, 1);
    completion->addWidget(compTime_);
    completion->addWidget(clear_);
    completion->addWidget(now_);
    completion->addWidget(today_);
    form->addWidget(completed_, 2, 0);
    form->addLayout(completion, 2, 1, 1, 3);
    form->addWidget(label("   &Note:", note_), 3, 0, Qt::AlignTop);
    form->addWidget(note_, 3, 1, 1, 3);
    form->setRowStretch(3, 1);
    form->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The caret starts in the subject with its text selected, so typing replaces it.
    subject_->setFocus();
    subject_->selectAll();
    resize(480, 340);
}

// Defined here, where FieldLink is complete, as unique_ptr needs for its destructor.
TaskEditor::~TaskEditor() = default;

void TaskEditor::SetCompletion(const QVariant& value) { compLink_->write(value); }

}  // namespace telvo::ui
