#pragma once
// The events gadget of the side bar: the events of the days selected in the
// calendar gadget, grouped as the user chose, each event's actions as child
// rows with a "Go" link. The rules live in calendar/eventslist.h; this
// window binds a grid to them and opens the editors.
//
//   EventsGadget events(store);
//   events.SetModeSetting(&registrySetting);       // the kept grouping
//   events.SetActions(&actionsSource, &actionRows);  // "aactions"
//   events.SetDays(first, last);                    // the navigator's selection
//   events.EditEventByID = [&](const std::string& id) { return window.EditEventByID(id); };
//
// What the gadget needs of other windows comes in through the hooks below;
// unset, it does without (the editor it opens itself, no actions window).

#include <QFrame>
#include <functional>
#include <memory>
#include <string>

#include "calendar/eventslist.h"
#include "platform/ui/grid.h"

class QMenu;

namespace telvo::calendar {
class IContactBook;
}

namespace telvo::ui::scheduler {

// The list's rows as a grid's source: ID, CAPTION, START, FINISH, CONTACT,
// COMPLETED, UNIQUE_ID, RESID, PRIORITY, LOCATION. Read-only: the events
// change through the store.
class EventsListSource final : public DataSource {
public:
    explicit EventsListSource(calendar::TEventsList& list) : list_(list) {}
    // The rows were rebuilt.
    void Reload();

    DataState state() const override { return DataState::Browse; }
    int recordCount() const override { return static_cast<int>(list_.Rows().size()); }
    int currentRow() const override { return current_; }
    void moveTo(int row) override;
    std::vector<FieldInfo> fields() const override;
    QVariant value(int field) const override { return valueAt(current_, field); }
    QVariant valueAt(int row, int field) const override;
    void edit() override { ReadOnly(); }
    void append() override { ReadOnly(); }
    void setValue(int, const QVariant&) override { ReadOnly(); }
    void post() override { ReadOnly(); }
    void cancel() override {}
    void remove() override { ReadOnly(); }

private:
    [[noreturn]] static void ReadOnly();
    calendar::TEventsList& list_;
    int current_ = -1;
};

// The side bar's styles the gadget takes.
struct EventsGadgetStyles {
    QColor panel;
    GridStyles grid;          // content and selection
    RowStyle notCompleted;    // "StyleNotCompleted"
    RowStyle completed;       // "StyleCompleted"
    RowStyle completedActive; // "StyleCompletedActive": the selected completed row
    QString fontName;         // the side bar's font; empty keeps the font
};

// The text of a completed row, events and tasks alike: navy, or the same
// hue as light or dark as it must be to read on the row's background.
QColor CompletedRowText(const QColor& background);

class EventsGadget : public QFrame {
    Q_OBJECT
public:
    // store: the calendar window's, outliving the gadget.
    explicit EventsGadget(calendar::TCustomSchedulerStorage& store, QWidget* parent = nullptr);
    ~EventsGadget() override;

    // ---- inputs from the other windows ----
    // The calendar gadget's selected days.
    void SetDays(TDateTime first, TDateTime last);
    // The calendar gadget's current date: new events start at its midnight.
    void SetCurrentDate(TDateTime day) { currentDate_ = day; }
    // Where the grouping is kept; its value is applied at once (blank or
    // unknown: "Nogroupnodate").
    void SetModeSetting(calendar::IEventsModeSetting* setting);
    // The "aactions" rows shown under each event, and what deletes them.
    void SetActions(DataSource* rows, calendar::IActionRows* deleter);
    void SetContactBook(calendar::IContactBook* book) { book_ = book; }
    // The side bar's events pop-up menu, on the grid's context click.
    void SetPopupMenu(QMenu* menu);
    // Reads the rows again (calendars checked or unchecked elsewhere).
    void RefreshRows() { list_.Refresh(); }
    void ApplyColors(const EventsGadgetStyles& styles);
    // The calendar window's editor on a stored event; unset or false: the
    // gadget opens the customized editor itself.
    std::function<bool(const std::string& id)> EditEventByID;
    // Opens the editor on a working copy; returns the dialog's result.
    // Unset: the customized event editor, modal.
    std::function<int(calendar::TSchedulerControlEvent& copy)> OpenEditor;
    // The event actions window on an event.
    std::function<void(const std::string& eventID)> OpenActionsWindow;
    // Another event's action row took the focus: the actions window, when
    // shown, follows that event.
    std::function<void(const std::string& eventID)> ActionEventChanged;
    // Runs an action's address.
    std::function<void(const std::string& url)> RunActionUrl;
    std::function<void(Grid& grid)> PrintPreview;
    // The calendar's scheduler refreshes after a delete, cancelled or not.
    std::function<void()> RefreshScheduler;

    // ---- commands ----
    void NewEvent();
    // Creates, posts and opens an event; none when the store refused it.
    calendar::TSchedulerEvent* CreateEvent(int resourceID, TDateTime start, TDateTime finish);
    void EditEvent();
    void DeleteSelected();
    void MarkSelectedCompleted(bool value);
    void EditActions();
    void Print();
    // Applies and keeps a mode ("GroupbydateActions" ...).
    void SetGrouping(const std::string& mode);
    calendar::EventsListMode Mode() const { return mode_; }
    // The grouping menu; ShowGroupMenu opens it at the mouse.
    QMenu* GroupMenu() const { return groupMenu_; }
    void ShowGroupMenu();

    const std::string& CurrentEventID() const { return currentEventID_; }
    const QString& FocusedActionColumn() const { return focusedActionColumn_; }
    Grid& grid() const { return *grid_; }
    calendar::TEventsList& List() { return list_; }

signals:
    // The user works in this gadget (a mouse press on it or its grid).
    void activated();
    // The mouse came over the gadget or left it.
    void hovered(bool inside);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The editor on a stored event: the calendar window's, else our own.
    void OpenPosted(calendar::TSchedulerEvent& posted);
    void ApplyMode(const calendar::EventsListMode& mode);
    void BuildGroupMenu();
    void ActionLinkClicked(int detailRow, int detailColumn);
    std::vector<int> SelectedRows() const;
    void Open(calendar::TSchedulerControlEvent& copy);

    calendar::TEventsList list_;
    EventsListSource source_;
    Grid* grid_;
    QMenu* groupMenu_;
    QMenu* popup_ = nullptr;
    calendar::IEventsModeSetting* setting_ = nullptr;
    calendar::IActionRows* actionRows_ = nullptr;
    DataSource* actionSource_ = nullptr;
    calendar::IContactBook* book_ = nullptr;
    calendar::EventsListMode mode_;
    EventsGadgetStyles styles_;
    TDateTime currentDate_ = 0;
    std::string currentEventID_;
    QString focusedActionColumn_;
};

// The modes the grouping menu offers, with their captions, in menu order.
struct EventsModeEntry {
    const char* caption;
    const char* mode;
};
const std::vector<EventsModeEntry>& EventsModeMenu();

}  // namespace telvo::ui::scheduler
