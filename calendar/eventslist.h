#pragma once
// The events list of the side bar, without the window: the rows of the
// selected days as the store lists them (a series once on each of its days,
// deleted occurrences never, changed ones with their own values), the
// grouping modes and where the chosen one is kept, a new event, and the
// commands on selected rows (delete, completed, the copy an editor opens),
// all through the store so that exceptions go with their series.
//
//   TEventsList list(store);
//   list.SetDays(day, day);                 // the navigator's selection
//   for (const auto& row : list.Rows()) ... // row.ID: the stored event
//   list.AskSeries = [](const TEventsListRow& r, bool deleting) { ... };
//   list.Delete({0, 2}, &actions);          // asks, then deletes
//
// The list rebuilds itself when the store reports a change and then calls
// OnRowsChanged.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/lists.h"
#include "calendar/storage.h"
#include "platform/prompts.h"

namespace telvo::xbase {
class Table;
}
namespace telvo::platform {
class Registry;
}

namespace telvo::calendar {

class IContactBook;

// ---- grouping ----------------------------------------------------------------

enum class EventsGrouping { NoGroupNoDate, NoGroup, ByDate, ByContact, BySubject };

struct EventsListMode {
    EventsGrouping grouping = EventsGrouping::NoGroupNoDate;
    bool actions = false;  // each event's actions as child rows
    bool operator==(const EventsListMode&) const = default;
};

// The stored names: "Nogroupnodate", "Nogroup", "Groupbydate",
// "Groupbycontact", "Groupbysubject", each also with "Actions" appended.
std::string EventsModeName(const EventsListMode& mode);
// Blank (after trimming) or a name not above: "Nogroupnodate", so the list
// never starts with every column hidden. Letter case is ignored.
EventsListMode ParseEventsMode(const std::string& name);

// What a mode shows.
enum class EventsColumn { None, Subject, Start, Contact };
struct EventsListLayout {
    bool header = true;
    bool subject = false, start = false, contact = false;  // visible columns
    EventsColumn groupBy = EventsColumn::None;
    bool actions = false;
};
EventsListLayout LayoutOf(const EventsListMode& mode);

// Where the chosen mode is kept between runs.
class IEventsModeSetting {
public:
    virtual ~IEventsModeSetting() = default;
    virtual std::string Read() = 0;
    virtual void Write(const std::string& name) = 0;
};

// The per-user registry: "Software\Telvo\Calendar", value "EventsGroup".
class RegistryEventsModeSetting final : public IEventsModeSetting {
public:
    explicit RegistryEventsModeSetting(platform::Registry& registry) : registry_(registry) {}
    std::string Read() override;
    void Write(const std::string& name) override;

private:
    platform::Registry& registry_;
};

// ---- actions of events --------------------------------------------------------

// The actions attached to events ("aactions", key EVENTID) or tasks
// ("tactions", key TASKID): the rows that go when their owner goes.
class IActionRows {
public:
    virtual ~IActionRows() = default;
    // Deletes every row whose key is one of ids; returns how many went.
    virtual int DeleteFor(const std::vector<std::string>& ids) = 0;
};

class TableActionRows final : public IActionRows {
public:
    // table: open, and the caller's while this lives.
    TableActionRows(xbase::Table& table, std::string keyColumn) : table_(table), key_(std::move(keyColumn)) {}
    int DeleteFor(const std::vector<std::string>& ids) override;

private:
    xbase::Table& table_;
    std::string key_;
};

// ---- the rows -------------------------------------------------------------------

struct TEventsListRow {
    explicit TEventsListRow(TSchedulerListEntry entry) : Entry(std::move(entry)) {}
    // What the store listed; read through it, make its working copy only
    // to edit or delete.
    TSchedulerListEntry Entry;
    // The stored event's ID: an occurrence's series, else its own.
    std::string ID;
    TDateTime Start = 0, Finish = 0;
    std::string Caption, Contact, UniqueID, Priority, Location;
    bool Completed = false;
    int ResourceID = 0;
    int EventType = etNone;
    // An occurrence, changed or not, of a series the store still holds.
    bool SeriesMember() const;
    // The stored event this row stands for (the series of an occurrence).
    TSchedulerEvent* Stored() const;
};

class TEventsList final : private IStoreListener {
public:
    // store: outlives the list, or the list goes first.
    explicit TEventsList(TCustomSchedulerStorage& store);
    ~TEventsList() override;
    TEventsList(const TEventsList&) = delete;
    TEventsList& operator=(const TEventsList&) = delete;

    // The first and last selected days (whole days; times are cut off).
    // Rows start on or after the first day and before the day after the last.
    void SetDays(TDateTime first, TDateTime last);
    TDateTime FirstDay() const { return first_; }
    TDateTime LastDay() const { return last_; }

    // Whether a calendar's events show; unset: the store's resource of that
    // ID decides, and an ID no resource has (a deleted calendar) shows.
    std::function<bool(int resourceID)> CalendarVisible;

    void Refresh();
    const std::vector<TEventsListRow>& Rows() const { return rows_; }
    std::function<void()> OnRowsChanged;

    // Asked for each series with rows among those a command acts on:
    // true for the occurrence only, false for the whole series, none to
    // cancel. Unset: the occurrence.
    std::function<std::optional<bool>(const TEventsListRow& row, bool deleting)> AskSeries;

    // Where Delete and CopyForEdit tell and ask; unset, nothing is deleted.
    platform::UserPrompts Prompts;

    // Asks Prompts (warning, OK/Cancel) and deletes the rows with their
    // actions. Returns the rows deleted; 0 when cancelled or nothing was
    // selected ("Please select an event").
    int Delete(const std::vector<int>& rows, IActionRows* actions);
    // Sets "completed" of the rows where it differs.
    void MarkCompleted(const std::vector<int>& rows, bool value);
    // The working copy an editor opens for a row (its occurrence or its
    // series, as asked); none when cancelled or out of the rows.
    std::shared_ptr<TSchedulerControlEvent> CopyForEdit(int row);

    TCustomSchedulerStorage& Store() const { return store_; }

private:
    void StoreChanged(TCustomSchedulerStorage*) override;
    void StoreRemoved(TCustomSchedulerStorage*) override;
    bool Visible(int resourceID) const;
    // The answer for each selected row's series, asked once per series.
    bool Answers(const std::vector<int>& rows, bool deleting, std::vector<std::optional<bool>>& wholeSeries);

    TCustomSchedulerStorage& store_;
    bool attached_ = true;
    TDateTime first_ = 0, last_ = 0;
    std::vector<TEventsListRow> rows_;
    bool working_ = false;  // a command runs: refresh once at its end
};

// The new event of the list and of the calendar window's drop: an
// "Appointment" in the calendar, tentative, white, without reminder,
// "Normal" priority, not completed, for the book's current contact. Posted
// at once; returns the stored event, none when the store refused it.
TSchedulerEvent* CreateListEvent(TCustomSchedulerStorage& store, int resourceID, TDateTime start,
                                 TDateTime finish, IContactBook* book);

// "New Event", wherever the user asks for one: the new event above in
// calendar 0, from midnight of `day` for 30 minutes, posted, then `open`
// (the editor) on the stored event. False, with nothing opened, when the
// store refused the event.
bool NewListEvent(TCustomSchedulerStorage& store, TDateTime day, IContactBook* book,
                  const std::function<void(TSchedulerEvent& posted)>& open);

}  // namespace telvo::calendar
