/*
 * Holds the side bar's three calendar gadgets, made lazily, and routes the bar's commands to them.
 * Settings given before a gadget exists (days, current date, menus) are cached in members and
 * replayed when it is built. The bar's services (print preview, action addresses, holding the bar)
 * arrive as std::function members set by AttachBar; each one falls back or does nothing while
 * unset. The two actions windows are owned here and made on first use. Groupings are stored in the
 * settings table through ReadGroupingSetting and WriteGroupingSetting.
 */
#include "calendarlists.h"
#include "platform/ui/skins.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>

#include "barstyle.h"
#include "calendarside.h"
#include "dialogs.h"
#include "telvobar.h"
#include "calendar/eventslist.h"
#include "calendar/ui/actionswindow.h"
#include "calendar/ui/eventsgadget.h"
#include "organizer/actions.h"
#include "organizer/datamodules.h"
#include "organizer/utils.h"
#include "platform/hooks.h"
#include "platform/ui/adapters/xbase_source.h"
#include "platform/ui/boxprompts.h"

namespace telvo::ui {

namespace {

std::string Utf8(const QString& s) { return s.toStdString(); }

// The events grouping in the settings record, where the bar keeps the
// other lists' groupings.
class SettingsEventsMode final : public calendar::IEventsModeSetting {
public:
    // Keeps a reference, so the settings table must outlive this object; the table belongs to the
    // TDM that CalendarLists takes by reference.
    explicit SettingsEventsMode(TMemData& settings) : settings_(settings) {}
    std::string Read() override { return Utf8(ReadGroupingSetting(settings_, "EventsGroup")); }
    void Write(const std::string& name) override {
        WriteGroupingSetting(settings_, "EventsGroup", QString::fromStdString(name));
    }

private:
    TMemData& settings_;
};

}  // namespace

// An inactive settings table reads as an empty grouping rather than failing.
QString ReadGroupingSetting(TMemData& settings, const QString& field) {
    if (!settings.Active()) return {};
    return QString::fromStdString(settings.AsString(Utf8(field))).trimmed();
}

void WriteGroupingSetting(TMemData& settings, const QString& field, const QString& mode) {
    if (!settings.Active()) return;
    // If the record is already being edited or inserted, the field is set into that pending edit
    // and left for its owner to post. Otherwise this call opens and posts its own edit.
    const bool editing =
        settings.GetState() == TMemData::State::Edit || settings.GetState() == TMemData::State::Insert;
    if (!editing) settings.Edit();
    settings.SetString(Utf8(field), Utf8(mode));
    if (!editing) settings.Post();
}

// The event sources and the events grouping setting exist only with a store, so Events() and every
// events command do nothing without one.
CalendarLists::CalendarLists(TDM& dm, calendar::TCustomSchedulerStorage* store) : dm_(dm), store_(store) {
    data_ = std::make_unique<TaskData>(dm_.TableTasks, dm_.TableTaskActions);
    data_->appendTask = [this] { dm_.AppendTask(); };
    if (store_) {
        eventActions_ = std::make_unique<XBaseTableSource>(dm_.TablePGActions);
        eventActionRows_ = std::make_unique<calendar::TableActionRows>(dm_.TablePGActions, "EVENTID");
        eventsMode_ = std::make_unique<SettingsEventsMode>(dm_.TableSettings);
    }
}

// The actions windows go before the gadgets. A gadget already deleted by its widget tree leaves
// its QPointer null, and deleting null does nothing.
CalendarLists::~CalendarLists() {
    eventActionsWindow_.reset();
    taskActionsWindow_.reset();
    // The gadgets show this one's data: they go first.
    delete events_.data();
    delete tasks_.data();
    delete email_.data();
}

scheduler::EventsGadget* CalendarLists::Events() {
    if (!store_) return nullptr;
    // Created once and then cached. The cached days, current date and menu are applied here, so
    // calls made before the gadget existed are not lost.
    if (!events_) {
        auto* g = new scheduler::EventsGadget(*store_);
        g->SetActions(eventActions_.get(), eventActionRows_.get());
        g->SetModeSetting(eventsMode_.get());
        g->RunActionUrl = [this](const std::string& url) { RunActionUrl(QString::fromStdString(url)); };
        g->PrintPreview = [this](Grid& grid) {
            if (printPreview) printPreview(grid, "Events");
        };
        // These callbacks capture this. The destructor deletes the gadget before the members they
        // reach go away.
        g->OpenActionsWindow = [this](const std::string& id) { ShowActions(false, id); };
        g->ActionEventChanged = [this](const std::string& id) {
            if (eventActionsWindow_ && eventActionsWindow_->isVisible()) eventActionsWindow_->SetOwnerID(id);
        };
        if (eventsMenu_) g->SetPopupMenu(eventsMenu_);
        // current_ 0 counts as unset, so a date of 0 is never pushed to a new gadget.
        if (daysSet_) g->SetDays(first_, last_);
        if (current_ != 0) g->SetCurrentDate(current_);
        // A rebuild of the rows drops the selection without telling the
        // selection model's listeners.
        auto changed = [this] {
            if (eventSelectionChanged_) eventSelectionChanged_();
        };
        // Each connection uses the gadget as its context, so the connections end when the gadget
        // is deleted.
        QObject::connect(g->grid().selectionModel(), &QItemSelectionModel::selectionChanged, g, changed);
        QObject::connect(g->grid().gridModel(), &QAbstractItemModel::modelReset, g, changed);
        QObject::connect(g->grid().gridModel(), &QAbstractItemModel::layoutChanged, g, changed);
        QObject::connect(g->grid().gridModel(), &QAbstractItemModel::rowsRemoved, g, changed);
        events_ = g;
    }
    return events_;
}

TasksGadget* CalendarLists::Tasks() {
    if (!tasks_) tasks_ = new TasksGadget(*data_, *this);
    return tasks_;
}

EmailGadget* CalendarLists::Email() {
    if (!email_) {
        email_ = new EmailGadget(*data_, *this);
        if (tasksMenu_) email_->SetMenu(tasksMenu_, toggleCompleted_, editTask_);
    }
    return email_;
}

// Cached for a gadget built later, even when no events gadget exists yet.
void CalendarLists::SetDays(TDateTime first, TDateTime last) {
    first_ = first;
    last_ = last;
    daysSet_ = true;
    if (events_) events_->SetDays(first, last);
}

void CalendarLists::SetCurrentDate(TDateTime day) {
    current_ = day;
    if (events_) events_->SetCurrentDate(day);
}

void CalendarLists::NewEvent() {
    if (scheduler::EventsGadget* g = Events()) g->NewEvent();
}

void CalendarLists::EditEvent() {
    if (scheduler::EventsGadget* g = Events()) g->EditEvent();
}

void CalendarLists::DeleteEvents() {
    if (scheduler::EventsGadget* g = Events()) g->DeleteSelected();
}

void CalendarLists::ToggleEventsCompleted() {
    scheduler::EventsGadget* g = Events();
    if (!g) return;
    // focusedSourceRow indexes the list's Rows(). A negative or out-of-range row does nothing. If
    // the focused row is Completed, every selected event is marked not completed, and the reverse.
    const int row = g->grid().focusedSourceRow();
    const auto& rows = g->List().Rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
    g->MarkSelectedCompleted(!rows[static_cast<size_t>(row)].Completed);
}

void CalendarLists::SetEventsGrouping(const QString& mode) {
    if (scheduler::EventsGadget* g = Events()) g->SetGrouping(Utf8(mode));
}

void CalendarLists::GroupEvents() {
    if (scheduler::EventsGadget* g = Events()) g->ShowGroupMenu();
}

void CalendarLists::PrintEvents() {
    if (scheduler::EventsGadget* g = Events()) g->Print();
}

// Empty until the events gadget has been made.
QString CalendarLists::EventsGrouping() const {
    return events_ ? QString::fromStdString(calendar::EventsModeName(events_->Mode())) : QString();
}

bool CalendarLists::EventSelected() const { return events_ && !events_->grid().selectedSourceRows().empty(); }

bool CalendarLists::EventActionsShown() const { return events_ && events_->grid().gridModel()->detailVisible(); }

void CalendarLists::ShowEventActions(bool shown) {
    if (events_) events_->grid().setDetailVisible(shown);
}

void CalendarLists::EditEventActions() {
    if (scheduler::EventsGadget* g = Events()) g->EditActions();
}

// The task editor is modal: the bar stays in while it is up.
class CalendarLists::Hold {
public:
    // Scoped hold: the bar is released on every way out of the modal editor, including an
    // exception.
    explicit Hold(CalendarLists& lists) : lists_(lists) { lists_.HoldBar(true); }
    ~Hold() { lists_.HoldBar(false); }

private:
    CalendarLists& lists_;
};

void CalendarLists::NewTask() {
    Hold hold(*this);
    Tasks()->NewTask();
}

void CalendarLists::EditTask() {
    TasksGadget* t = Tasks();
    // Both a selection and a focused row are needed. Otherwise the bar's message shows and no hold
    // is taken.
    if (t->grid()->selectedSourceRows().empty() || t->grid()->focusedSourceRow() < 0) {
        platform::showMessage(platform::MessageKind::Information, kSelectAnTaskMessage);
        return;
    }
    Hold hold(*this);
    t->EditSelected();
}

void CalendarLists::DeleteTasks() { Tasks()->DeleteSelected(); }

void CalendarLists::ToggleTasksCompleted() {
    TasksGadget* t = Tasks();
    DataSource& src = data_->Tasks();
    const int row = t->grid()->focusedSourceRow();
    // The COMPLETED column is found by a case-insensitive name match; if several match, the last
    // one wins. With no such column, or with no focused row, nothing changes. The selected tasks
    // take the negation of the focused row's value.
    if (row < 0 || row >= src.recordCount()) return;
    int field = -1;
    const auto fields = src.fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (QString::fromStdString(fields[i].name).compare("COMPLETED", Qt::CaseInsensitive) == 0)
            field = static_cast<int>(i);
    if (field < 0) return;
    t->MarkSelectedCompleted(!src.valueAt(row, field).toBool());
}

void CalendarLists::SetTasksGrouping(const QString& mode) { Tasks()->SetGrouping(mode); }
void CalendarLists::GroupTasks() { Tasks()->GroupClick(); }
void CalendarLists::PrintTaskList() { Tasks()->Print(); }
void CalendarLists::EditTaskActions() { Tasks()->EditActions(); }
void CalendarLists::NewTaskActionRow() { Tasks()->NewAction(); }

GridStyles BarGridStyles(const BarStyle& style) {
    GridStyles styles;
    styles.content = {ToQColor(style.palette.contentText), ToQColor(style.palette.content)};
    // A skin whose body and border are both dark gives a selection whose
    // text does not read on it: the text then takes a readable shade.
    const QColor selection = ToQColor(style.palette.selection);
    // readableOn keeps the selection text colour or gives a shade of it that reads on the
    // selection background.
    styles.selection = {readableOn(ToQColor(style.palette.selectionText), selection), selection};
    return styles;
}

void CalendarLists::ApplyColors(const BarStyle& style) {
    const GridStyles grid = BarGridStyles(style);
    const QColor content = grid.content.background, text = grid.content.text;
    const QColor selection = grid.selection.background;
    // Completed rows sit back from the content; the selected one keeps the
    // selection's hue, paler.
    const QColor completed = content.darker(110);
    const QColor completedActive = QColor::fromRgb((selection.red() + content.red()) / 2,
                                                   (selection.green() + content.green()) / 2,
                                                   (selection.blue() + content.blue()) / 2);
    TaskListLook look;
    look.panel = style.panel;
    look.styles = grid;
    look.notCompleted = content;
    look.completed = completed;
    look.completedActive = completedActive;
    look.fontName = style.fontName;
    // Only gadgets already made are recoloured. One built later keeps its own colours until the
    // next ApplyColors call.
    if (tasks_) tasks_->ApplyColors(look);
    if (email_) email_->ApplyColors(look);
    if (events_) {
        scheduler::EventsGadgetStyles s;
        s.panel = style.panel;
        s.grid = grid;
        s.notCompleted = {text, content};
        s.completed = {text, completed};
        s.completedActive = {text, completedActive};
        s.fontName = style.fontName;
        events_->ApplyColors(s);
    }
}

void CalendarLists::SetTasksMenu(QMenu* menu, QAction* toggleCompleted, QAction* editTask) {
    tasksMenu_ = menu;
    toggleCompleted_ = toggleCompleted;
    editTask_ = editTask;
    if (email_) email_->SetMenu(menu, toggleCompleted, editTask);
}

void CalendarLists::SetEventsMenu(QMenu* menu) {
    eventsMenu_ = menu;
    if (events_) events_->SetPopupMenu(menu);
}

void CalendarLists::AttachBar(const CalendarBarHooks& hooks) {
    if (TelvoBar* bar = hooks.bar) {
        // The lambdas keep a raw pointer to the bar, so the bar must outlive these members or
        // replace them.
        printPreview = [bar](const Grid& grid, const QString& title) { return bar->PrintPreview(grid, title); };
        runActionUrl = [bar](const QString& url) { bar->RunActionUrl(url); };
        // Nested holds keep the bar in until the outermost one ends.
        holdBar = [bar, held = std::shared_ptr<HoldBarOut>(), depth = 0](bool hold) mutable {
            if (hold && depth++ == 0) held = std::make_shared<HoldBarOut>(bar);
            if (!hold && depth > 0 && --depth == 0) held.reset();
        };
    }
    // The tasks menu is always replaced, so null hooks clear it. The events menu is set only when
    // the hooks carry one.
    SetTasksMenu(hooks.tasksMenu, hooks.toggleTasksCompleted, hooks.editTask);
    if (hooks.eventsMenu) SetEventsMenu(hooks.eventsMenu);
    eventSelectionChanged_ = hooks.eventSelectionChanged;
}

scheduler::ActionsWindow& CalendarLists::ActionsWindowFor(bool tasks) {
    // The window is bound by reference to the member, so creating it here stores it for later
    // calls.
    std::unique_ptr<scheduler::ActionsWindow>& window = tasks ? taskActionsWindow_ : eventActionsWindow_;
    if (!window) {
        scheduler::ActionServices services;
        services.run = [this](const std::string& url) { RunActionUrl(QString::fromStdString(url)); };
        services.newUniqueId = [] { return NewUniqueId(); };
        window = std::make_unique<scheduler::ActionsWindow>(
            tasks ? scheduler::ActionOwner::Task : scheduler::ActionOwner::Event,
            tasks ? dm_.TableTaskActions : dm_.TablePGActions, std::move(services));
        // What the window added or deleted shows in the list's action rows.
        QObject::connect(window.get(), &QDialog::finished, window.get(), [this, tasks] {
            if (tasks)
                data_->Reload();
            else if (events_)
                events_->RefreshRows();
        });
    }
    return *window;
}

// The owner is set before showing. On a window that is already open, raise and activateWindow
// bring it to the front with the new owner's rows.
void CalendarLists::ShowActions(bool tasks, const std::string& ownerID) {
    scheduler::ActionsWindow& window = ActionsWindowFor(tasks);
    window.SetOwnerID(ownerID);
    window.show();
    window.raise();
    window.activateWindow();
}

void CalendarLists::ShowTaskActions(const QString& taskId) { ShowActions(true, Utf8(taskId)); }

bool CalendarLists::TaskActionsShown() const { return taskActionsWindow_ && taskActionsWindow_->isVisible(); }

// Neither this nor NewTaskAction creates the window; both do nothing until ShowTaskActions has
// made it.
void CalendarLists::FilterTaskActions(const QString& taskId) {
    if (taskActionsWindow_) taskActionsWindow_->SetOwnerID(Utf8(taskId));
}

void CalendarLists::NewTaskAction() {
    if (taskActionsWindow_) taskActionsWindow_->NewAction();
}

QString CalendarLists::LoadGrouping(const QString& setting) {
    return ReadGroupingSetting(dm_.TableSettings, setting);
}

void CalendarLists::SaveGrouping(const QString& setting, const QString& mode) {
    WriteGroupingSetting(dm_.TableSettings, setting, mode);
}

void CalendarLists::HoldBar(bool hold) {
    if (holdBar) holdBar(hold);
}

// Without the bar, the address runs with an empty dial and prompts shown in message boxes.
void CalendarLists::RunActionUrl(const QString& url) {
    if (runActionUrl)
        runActionUrl(url);
    else
        telvo::RunActionUrl(Utf8(url), {.dial = {}, .prompts = ui::PromptsInBoxes()});
}

// Undoes the e-mail list's changes to the shared actions each time the tasks list asks for the
// menu. The menu may be null if it was never set or has been deleted.
QMenu* CalendarLists::TasksMenu() {
    // The e-mail list fits the shared entries to its own rows before it
    // opens the menu; for the tasks list they are plain commands again.
    if (editTask_) editTask_->setEnabled(true);
    if (toggleCompleted_) {
        toggleCompleted_->setChecked(false);
        toggleCompleted_->setCheckable(false);
    }
    return tasksMenu_;
}

// Without the bar's print preview, printing the tasks does nothing.
void CalendarLists::PrintTasks(Grid& grid) {
    if (printPreview) printPreview(grid, "Tasks");
}

}  // namespace telvo::ui
