/*
 * Shows the scheduler's events as a grid fed by an EventsListSource over list_, with an optional
 * second level of action rows matched to events by ID and EVENTID. When list_ reports a change,
 * the source reloads and the grid follows. Double-clicks, deletes, links and focus changes in the
 * grid become calls on list_ or on optional hooks (OpenEditor, EditEventByID, RefreshScheduler and
 * others); a hook that is left unset is skipped. Grouping and visible columns come from an
 * EventsListMode, which is set through ApplyMode, and SetGrouping also writes it back to setting_.
 * Editing always works on a TSchedulerControlEvent working copy, never on the stored event.
 */
#include "calendar/ui/eventsgadget.h"
#include "platform/ui/skins.h"
#include "platform/ui/localeformat.h"

#include <QCursor>
#include <QDialog>
#include <QMimeData>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

#include "calendar/eventeditor.h"
#include "calendar/ui/eventeditor.h"
#include "calendar/ui/recurrencedialog.h"
#include "common/text.h"
#include "platform/hooks.h"
#include "platform/ui/boxprompts.h"
#include "platform/ui/adapters/datetime_values.h"

namespace telvo::ui::scheduler {

// Completed rows take a navy text colour, passed through readableOn with the row's own background.
QColor CompletedRowText(const QColor& background) { return readableOn(QColor(0, 0, 128), background); }

using namespace calendar;

namespace {

// These values are positions in the list fields() returns: fID is 0 and fLocation is 9. valueAt
// switches on them, so both must keep the same order. Likewise, Column follows the order of the
// columns set in the constructor.
enum Field { fID, fCaption, fStart, fFinish, fContact, fCompleted, fUniqueID, fResID, fPriority, fLocation };
// Grid columns.
enum Column { cCompleted, cSubject, cStart, cContact };

QString Q(const std::string& s) { return QString::fromStdString(s); }

void Inform(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

}  // namespace

// ---- the source --------------------------------------------------------------

void EventsListSource::ReadOnly() { throw DataSourceError("The events list is read-only"); }

// Keeps the cursor inside the new row range before announcing a reset. With 3 rows, a cursor at 5
// becomes 2 and a cursor at -1 becomes 0. With no rows it becomes -1.
void EventsListSource::Reload() {
    const int count = recordCount();
    current_ = count == 0 ? -1 : std::min(std::max(current_, 0), count - 1);
    notify({DataChange::Kind::Reset, -1});
}

// Out-of-range rows and the row already current are ignored, so CursorMoved is only sent for a
// real move.
void EventsListSource::moveTo(int row) {
    if (row < 0 || row >= recordCount() || row == current_) return;
    current_ = row;
    notify({DataChange::Kind::CursorMoved, row});
}

// Text fields carry a width, and the other kinds have none. The order must match the Field enum.
std::vector<FieldInfo> EventsListSource::fields() const {
    return {{"ID", FieldKind::Text, 38},      {"CAPTION", FieldKind::Text, 254},   {"START", FieldKind::DateTime},
            {"FINISH", FieldKind::DateTime},  {"CONTACT", FieldKind::Text, 50},    {"COMPLETED", FieldKind::Boolean},
            {"UNIQUE_ID", FieldKind::Text, 18}, {"RESID", FieldKind::Integer},     {"PRIORITY", FieldKind::Text, 20},
            {"LOCATION", FieldKind::Text, 254}};
}

// An empty QVariant comes back for a row outside the list or an unknown field.
QVariant EventsListSource::valueAt(int row, int field) const {
    if (row < 0 || row >= recordCount()) return {};
    const TEventsListRow& r = list_.Rows()[static_cast<size_t>(row)];
    switch (field) {
        case fID: return Q(r.ID);
        case fCaption: return Q(r.Caption);
        case fStart: return toQDateTime(r.Start);
        case fFinish: return toQDateTime(r.Finish);
        case fContact: return Q(r.Contact);
        case fCompleted: return r.Completed;
        case fUniqueID: return Q(r.UniqueID);
        case fResID: return r.ResourceID;
        case fPriority: return Q(r.Priority);
        case fLocation: return Q(r.Location);
        default: return {};
    }
}

// ---- the gadget ----------------------------------------------------------------

const std::vector<EventsModeEntry>& EventsModeMenu() {
    // Built once on first call. Each mode string goes into a menu action's data, and ApplyMode
    // ticks the action whose data equals EventsModeName, so these strings must match the names it
    // produces.
    static const std::vector<EventsModeEntry> entries = {
        {"No Group no Date", "Nogroupnodate"},
        {"No Group No Date with Actions", "NogroupnodateActions"},
        {"No Group with date", "Nogroup"},
        {"No Group with Actions", "NogroupActions"},
        {"Group by Date", "Groupbydate"},
        {"Group by contact", "Groupbycontact"},
        {"Group By Date with Actions", "GroupbydateActions"},
        {"Group by Subject", "Groupbysubject"},
        {"Group By Subject with Actions", "GroupbysubjectActions"},
    };
    return entries;
}

EventsGadget::EventsGadget(TCustomSchedulerStorage& store, QWidget* parent)
    : QFrame(parent), list_(store), source_(list_) {
    setObjectName("frmEvents");
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    grid_ = new Grid(source_, this);
    grid_->setObjectName("Grid1DBTableView1");
    layout->addWidget(grid_);
    // The order here gives the Column enum its values: COMPLETED is 0, CAPTION is 1, START is 2
    // and CONTACT is 3.
    grid_->setColumns({GridColumn("COMPLETED", "", ColumnKind::Check, 20).hidden(),
                       GridColumn("CAPTION", "Subject", ColumnKind::Text, 160),
                       GridColumn("START", "Start", ColumnKind::Date, 130).withDateFormat(LocaleDateTimeFormat()),
                       GridColumn("CONTACT", "Contact").hidden()});
    grid_->setKeyField("ID");
    grid_->setMultiSelect(true);
    grid_->setGridLines(false);
    grid_->setFitToWidth(true);
    grid_->setEmptyText("Double-click to add an event");
    grid_->setDropsAccepted(true);
    // Rows outside the list, and rows that are not completed, get the plain style. Completed rows
    // use the selected or unselected completed style, with readable text and a strike-out.
    grid_->setRowStyler([this](int row, bool selected) {
        const auto& rows = list_.Rows();
        if (row < 0 || static_cast<size_t>(row) >= rows.size() || !rows[static_cast<size_t>(row)].Completed)
            return styles_.notCompleted;
        RowStyle s = selected ? styles_.completedActive : styles_.completed;
        s.text = CompletedRowText(s.background);
        s.strikeOut = true;
        return s;
    });
    // Any change in list_ clamps the cursor and resets the grid through Reload.
    list_.OnRowsChanged = [this] { source_.Reload(); };
    list_.Prompts = ui::PromptsInBoxes();
    // A row without a stored series needs no question and answers true. A cancelled dialog gives
    // nullopt. Otherwise the answer is the dialog's choice in occurrence, which starts at true.
    list_.AskSeries = [this](const TEventsListRow& row, bool deleting) -> std::optional<bool> {
        const TSchedulerEvent* series = row.Stored();
        if (!series) return true;
        bool occurrence = true;
        if (!ShowRecurrenceSelection(*series, deleting ? SelectionKind::Delete : SelectionKind::Open, this,
                                     occurrence))
            return std::nullopt;
        return occurrence;
    };

    connect(grid_, &Grid::rowDoubleClicked, this, [this](int) {
        EditEvent();
        grid_->clearSelection();
    });
    connect(grid_, &Grid::emptyDoubleClicked, this, &EventsGadget::NewEvent);
    connect(grid_, &Grid::deleteRequested, this, [this](const QStringList&) { DeleteSelected(); });
    connect(grid_, &Grid::dropped, this, [](const QMimeData*, int) { Inform("Dropped"); });
    connect(grid_, &Grid::detailLinkClicked, this, &EventsGadget::ActionLinkClicked);
    connect(grid_, &Grid::detailRowDoubleClicked, this, [this](int) { EditActions(); });
    // When an action row gains focus, its EVENTID is trimmed, kept as the current event and passed
    // to ActionEventChanged. The caption of the focused detail column is also kept, or left empty
    // when the column index is out of range.
    connect(grid_, &Grid::detailFocusChanged, this, [this](int detailRow) {
        if (actionSource_ && detailRow >= 0) {
            const QVariant id = actionSource_->valueAt(detailRow, actionSource_->fieldIndex("EVENTID"));
            currentEventID_ = Trim(id.toString().toStdString());
            if (ActionEventChanged) ActionEventChanged(currentEventID_);
        }
        const int column = grid_->focusedDetailColumn();
        const auto& columns = grid_->gridModel()->detail().columns;
        focusedActionColumn_ = column >= 0 && static_cast<size_t>(column) < columns.size()
                                   ? columns[static_cast<size_t>(column)].caption
                                   : QString();
    });
    // Viewport events feed eventFilter, which emits activated and hovered.
    grid_->viewport()->installEventFilter(this);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (popup_) popup_->popup(grid_->viewport()->mapToGlobal(at));
    });
    // Must run before ApplyMode, which ticks entries in groupMenu_.
    BuildGroupMenu();
    // Starts from a default-constructed mode, until SetModeSetting supplies a stored one.
    ApplyMode({});
}

void EventsGadget::SetPopupMenu(QMenu* menu) { popup_ = menu; }

// Only watches for the three events and never consumes one; every event still goes on to QFrame.
bool EventsGadget::eventFilter(QObject* watched, QEvent* event) {
    if (grid_ && watched == grid_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: emit activated(); break;
            case QEvent::Enter: emit hovered(true); break;
            case QEvent::Leave: emit hovered(false); break;
            default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// OnRowsChanged is cleared so list_ cannot call Reload on a source being destroyed. grid_ is
// nulled before the delete, so eventFilter ignores viewport events sent while the grid is torn
// down.
EventsGadget::~EventsGadget() {
    list_.OnRowsChanged = nullptr;
    // The grid reads the source, a member that goes before the children.
    Grid* grid = grid_;
    grid_ = nullptr;
    delete grid;
}

void EventsGadget::BuildGroupMenu() {
    groupMenu_ = new QMenu(this);
    groupMenu_->setObjectName("GroupMenu");
    for (const auto& entry : EventsModeMenu()) {
        QAction* a = groupMenu_->addAction(entry.caption);
        a->setCheckable(true);
        a->setData(entry.mode);
        // Each entry goes through SetGrouping, so a pick from the menu is also saved to setting_.
        connect(a, &QAction::triggered, this, [this, mode = std::string(entry.mode)] { SetGrouping(mode); });
    }
}

void EventsGadget::ShowGroupMenu() { groupMenu_->popup(QCursor::pos()); }

void EventsGadget::SetDays(TDateTime first, TDateTime last) { list_.SetDays(first, last); }

// A stored mode is applied but not written back. A null setting keeps the current mode.
void EventsGadget::SetModeSetting(IEventsModeSetting* setting) {
    setting_ = setting;
    if (setting_) ApplyMode(ParseEventsMode(setting_->Read()));
}

// With null rows only the pointers are stored and no detail level is set. Otherwise the detail
// level's visibility follows the current mode's actions flag.
void EventsGadget::SetActions(DataSource* rows, IActionRows* deleter) {
    actionSource_ = rows;
    actionRows_ = deleter;
    if (!rows) return;
    DetailLevel detail;
    detail.source = rows;
    detail.columns = {GridColumn("COMPLETED", "Done", ColumnKind::Check, 40).inPlaceEditing(),
                      GridColumn("", "Go", ColumnKind::Link, 30).withLinkText("Go"),
                      GridColumn("DESC", "Task", ColumnKind::Text, 160),
                      GridColumn("EVENTID", "EVENTID").hidden(),
                      GridColumn("DATECOMP", "DATECOMP", ColumnKind::Date).hidden(),
                      GridColumn("URL", "URL").hidden(),
                      GridColumn("DURATION", "DURATION", ColumnKind::Date).hidden(),
                      GridColumn("UNIQUE_ID", "UNIQUE_ID").hidden(),
                      GridColumn("COMMENT", "COMMENT", ColumnKind::Memo).hidden()};
    detail.header = false;
    detail.emptyText = "<No Actions defined for this event>";
    detail.masterKey = "ID";
    detail.detailKey = "EVENTID";
    // Styles action rows by their own COMPLETED field, in the same way as event rows.
    detail.styler = [this](int row, bool selected) {
        const QVariant done = actionSource_->valueAt(row, actionSource_->fieldIndex("COMPLETED"));
        if (!done.toBool()) return styles_.notCompleted;
        RowStyle s = selected ? styles_.completedActive : styles_.completed;
        s.text = CompletedRowText(s.background);
        s.strikeOut = true;
        return s;
    };
    grid_->setDetail(std::move(detail));
    grid_->setDetailVisible(mode_.actions);
}

void EventsGadget::ApplyColors(const EventsGadgetStyles& styles) {
    styles_ = styles;
    if (styles.panel.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, styles.panel);
        setPalette(p);
        setAutoFillBackground(true);
    }
    if (!styles.fontName.isEmpty()) {
        QFont f = font();
        f.setFamily(styles.fontName);
        setFont(f);
    }
    grid_->setStyles(styles.grid);
    grid_->viewport()->update();
}

// Updates stay off while columns change, so the grid repaints once. Grouping is cleared first, so
// a mode with no group column drops the old one. The completed column stays hidden in every mode,
// and detail visibility is only changed when an action source exists.
void EventsGadget::ApplyMode(const EventsListMode& mode) {
    mode_ = mode;
    const EventsListLayout l = LayoutOf(mode);
    grid_->setUpdatesEnabled(false);
    grid_->setGroupColumn(-1);
    grid_->setColumnVisible(cCompleted, false);
    grid_->setColumnVisible(cSubject, l.subject);
    grid_->setColumnVisible(cStart, l.start);
    grid_->setColumnVisible(cContact, l.contact);
    switch (l.groupBy) {
        case EventsColumn::Start: grid_->setGroupColumn(cStart); break;
        case EventsColumn::Contact: grid_->setGroupColumn(cContact); break;
        case EventsColumn::Subject: grid_->setGroupColumn(cSubject); break;
        case EventsColumn::None: break;
    }
    grid_->setHeaderShown(l.header);
    if (actionSource_) grid_->setDetailVisible(l.actions);
    grid_->setUpdatesEnabled(true);
    const std::string name = EventsModeName(mode);
    for (QAction* a : groupMenu_->actions()) a->setChecked(a->data().toString().toStdString() == name);
}

// Unlike ApplyMode, this saves the mode through setting_ when one is set.
void EventsGadget::SetGrouping(const std::string& name) {
    const EventsListMode mode = ParseEventsMode(name);
    ApplyMode(mode);
    if (setting_) setting_->Write(EventsModeName(mode));
}

// Event rows only: a selected action row is no event to delete.
std::vector<int> EventsGadget::SelectedRows() const { return grid_->selectedSourceRows(); }

// The OpenEditor hook, when set, replaces the built-in modal editor.
void EventsGadget::Open(TSchedulerControlEvent& copy) {
    if (OpenEditor) {
        OpenEditor(copy);
        return;
    }
    CustomizedEventEditor editor(copy, book_, this);
    editor.exec();
}

void EventsGadget::NewEvent() {
    NewListEvent(list_.Store(), currentDate_, book_, [this](TSchedulerEvent& posted) { OpenPosted(posted); });
}

// The ID is taken before the editor opens, and the event is then looked up again in the store. The
// result therefore reflects the store after the editor closes, rather than the pointer from
// before.
TSchedulerEvent* EventsGadget::CreateEvent(int resourceID, TDateTime start, TDateTime finish) {
    TSchedulerEvent* e = CreateListEvent(list_.Store(), resourceID, start, finish, book_);
    if (!e) return nullptr;
    const std::string id = Trim(e->ID().ToString());
    OpenPosted(*e);
    return list_.Store().GetEventByID(Variant(id));
}

// EditEventByID returning true means the hook dealt with the event. Otherwise a working copy over
// the posted event is edited here.
void EventsGadget::OpenPosted(TSchedulerEvent& posted) {
    if (EditEventByID && EditEventByID(Trim(posted.ID().ToString()))) return;
    auto copy = std::make_shared<TSchedulerControlEvent>(&posted);
    Open(*copy);
}

// The contact book moves to the row's contact before editing. A null copy ends without a message.
// Occurrences never go to EditEventByID, and neither do copies without a stored source.
void EventsGadget::EditEvent() {
    const int row = grid_->focusedSourceRow();
    if (row < 0 || static_cast<size_t>(row) >= list_.Rows().size()) {
        Inform("Please select an event");
        return;
    }
    if (book_) book_->MoveTo(list_.Rows()[static_cast<size_t>(row)].UniqueID);
    std::shared_ptr<TSchedulerControlEvent> copy = list_.CopyForEdit(row);
    if (!copy) return;
    if (EditEventByID && copy->EventType() != etOccurrence)
        if (TSchedulerEvent* stored = copy->Source())
            if (EditEventByID(Trim(stored->ID().ToString()))) return;
    Open(*copy);
}

// actionRows_ is passed along and may be null. The scheduler view is refreshed afterwards when the
// hook is set.
void EventsGadget::DeleteSelected() {
    list_.Delete(SelectedRows(), actionRows_);
    if (RefreshScheduler) RefreshScheduler();
}

void EventsGadget::MarkSelectedCompleted(bool value) { list_.MarkCompleted(SelectedRows(), value); }

// Remembers the focused event's ID even when no OpenActionsWindow hook is set.
void EventsGadget::EditActions() {
    const int row = grid_->focusedSourceRow();
    if (row < 0 || static_cast<size_t>(row) >= list_.Rows().size()) {
        Inform("Please select an event");
        return;
    }
    currentEventID_ = list_.Rows()[static_cast<size_t>(row)].ID;
    if (OpenActionsWindow) OpenActionsWindow(currentEventID_);
}

void EventsGadget::Print() {
    if (PrintPreview) PrintPreview(*grid_);
}

// The URL is trimmed. An empty URL shows how to add one instead, with \r separating the message's
// lines.
void EventsGadget::ActionLinkClicked(int detailRow, int) {
    if (!actionSource_) return;
    const std::string url = Trim(actionSource_->valueAt(detailRow, actionSource_->fieldIndex("URL")).toString().toStdString());
    if (url.empty()) {
        Inform("There is no URL for this action.\r\rTo define an url\r1. Right-click on the action\r"
               "2. Select \"Edit Actions\" from the dropdown and\r3. Enter a url for this action");
        return;
    }
    if (RunActionUrl) RunActionUrl(url);
}

// Clicks on the frame itself, outside the grid viewport, also count as activation.
void EventsGadget::mousePressEvent(QMouseEvent* event) {
    emit activated();
    QFrame::mousePressEvent(event);
}

}  // namespace telvo::ui::scheduler
