/*
 * Keeps a day range of scheduler events as sorted rows, together with the grouping mode that lays
 * them out, and runs deletes, completion marks and edit copies on selected rows. TEventsList
 * listens to its storage and rebuilds its rows on each change. Its own writes set working_, so the
 * storage's notifications during them do not rebuild the rows whose indexes are still in use, and
 * each write ends with one Refresh. Series rows are settled through Answers, which asks once per
 * series whether the occurrence or the whole series is meant. Mode names are kept in the registry,
 * and the action rows of deleted events are removed by their IDs afterwards.
 */
#include "calendar/eventslist.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "calendar/eventeditor.h"
#include "common/text.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

namespace {

constexpr const char* kRegistryKey = "Software\\Telvo\\Calendar";
constexpr const char* kRegistryValue = "EventsGroup";

struct ModeName {
    EventsGrouping grouping;
    const char* name;
};
constexpr ModeName kModeNames[] = {
    {EventsGrouping::NoGroupNoDate, "Nogroupnodate"}, {EventsGrouping::NoGroup, "Nogroup"},
    {EventsGrouping::ByDate, "Groupbydate"},          {EventsGrouping::ByContact, "Groupbycontact"},
    {EventsGrouping::BySubject, "Groupbysubject"},
};
constexpr const char* kActionsSuffix = "Actions";

// Null and empty values give an empty string; trailing blanks are cut.
std::string Text(const Variant& v) { return v.IsNullOrEmpty() ? std::string() : TrimRight(v.ToString()); }

// A field the storage lacks reads as null, so the rows of a storage without custom fields show an
// empty contact, key and priority.
Variant Custom(const TSchedulerListEntry& e, const TCustomSchedulerStorage& store, const char* name) {
    const TSchedulerStorageField* f = store.FieldByName(name);
    return f ? e.Value(f->Index) : Variant::Null();
}

}  // namespace

// ---- grouping ----------------------------------------------------------------

std::string EventsModeName(const EventsListMode& mode) {
    // The stored name is the grouping's name, with "Actions" appended when actions show, e.g.
    // "GroupbydateActions". A grouping missing from the table writes the first name.
    for (const auto& m : kModeNames)
        if (m.grouping == mode.grouping) return std::string(m.name) + (mode.actions ? kActionsSuffix : "");
    return kModeNames[0].name;
}

EventsListMode ParseEventsMode(const std::string& name) {
    const std::string text = Trim(name);
    for (const auto& m : kModeNames) {
        // Matching ignores case and surrounding blanks; an unknown name gives a
        // default-constructed EventsListMode.
        if (SameText(text, m.name)) return {m.grouping, false};
        if (SameText(text, std::string(m.name) + kActionsSuffix)) return {m.grouping, true};
    }
    return {};
}

// Every grouping but NoGroupNoDate shows the start column, only ByContact adds the contact column,
// and only NoGroupNoDate hides the header. Anything not set here keeps EventsListLayout's
// defaults.
EventsListLayout LayoutOf(const EventsListMode& mode) {
    EventsListLayout l;
    l.actions = mode.actions;
    switch (mode.grouping) {
        case EventsGrouping::NoGroupNoDate:
            l.header = false;
            l.subject = true;
            break;
        case EventsGrouping::NoGroup: l.subject = l.start = true; break;
        case EventsGrouping::ByDate:
            l.subject = l.start = true;
            l.groupBy = EventsColumn::Start;
            break;
        case EventsGrouping::ByContact:
            l.subject = l.start = l.contact = true;
            l.groupBy = EventsColumn::Contact;
            break;
        case EventsGrouping::BySubject:
            l.subject = l.start = true;
            l.groupBy = EventsColumn::Subject;
            break;
    }
    return l;
}

std::string RegistryEventsModeSetting::Read() { return registry_.ReadString(kRegistryKey, kRegistryValue); }

void RegistryEventsModeSetting::Write(const std::string& name) {
    registry_.WriteString(kRegistryKey, kRegistryValue, name);
}

// ---- actions -------------------------------------------------------------------

int TableActionRows::DeleteFor(const std::vector<std::string>& ids) {
    std::set<std::string> wanted;
    // Blank IDs are dropped and duplicates merge. With none left, the table is not even refreshed.
    for (const auto& id : ids)
        if (!Trim(id).empty()) wanted.insert(Trim(id));
    if (wanted.empty()) return 0;
    int deleted = 0;
    table_.Refresh();
    // By record number: a deleted record may move the cursor on.
    const uint32_t count = table_.RecordCount();
    for (uint32_t recno = 1; recno <= count; ++recno) {
        table_.Go(recno);
        if (table_.IsDeleted()) continue;
        // Keys compare trimmed on both sides.
        if (!wanted.count(Trim(table_.Field(key_).AsString()))) continue;
        table_.Delete();
        ++deleted;
    }
    return deleted;
}

// ---- rows ----------------------------------------------------------------------

bool TEventsListRow::SeriesMember() const {
    // Only occurrences and changed occurrences whose pattern is known count as series members.
    return (EventType == etOccurrence || EventType == etCustom) && Entry.Pattern() != nullptr;
}

TSchedulerEvent* TEventsListRow::Stored() const {
    // A plain occurrence has no stored event of its own, so its pattern stands for it.
    if (EventType == etOccurrence) return Entry.Pattern();
    return Entry.Source();
}

// The constructor registers with the store. The destructor unregisters only while attached_ holds,
// which StoreRemoved clears.
TEventsList::TEventsList(TCustomSchedulerStorage& store) : store_(store) { store_.AddListener(this); }

TEventsList::~TEventsList() {
    if (attached_) store_.RemoveListener(this);
}

void TEventsList::StoreChanged(TCustomSchedulerStorage*) {
    // During the list's own writes, notifications are ignored; each write ends with its own
    // Refresh.
    if (working_) return;
    Refresh();
}

void TEventsList::StoreRemoved(TCustomSchedulerStorage*) {
    // Once the store is gone the rows are dropped, and later Refresh calls leave them empty
    // because they fill rows only while attached.
    attached_ = false;
    rows_.clear();
    if (OnRowsChanged) OnRowsChanged();
}

void TEventsList::SetDays(TDateTime first, TDateTime last) {
    first_ = DateOf(first);
    // Both ends are cut to whole days, and last is never before first: SetDays(day 5, day 3) shows
    // day 5 only.
    last_ = std::max(first_, DateOf(last));
    Refresh();
}

bool TEventsList::Visible(int resourceID) const {
    // Events with no calendar (ID 0 or below) always show. A CalendarVisible callback takes
    // precedence over the storage's resource list.
    if (resourceID <= 0) return true;
    if (CalendarVisible) return CalendarVisible(resourceID);
    for (const auto& item : store_.Resources().Items)
        if (!item.ResourceID.IsNullOrEmpty() && item.ResourceID.ToInt(-1) == resourceID) return item.Visible;
    return true;  // a deleted calendar's events still remind, so they show
}

void TEventsList::Refresh() {
    rows_.clear();
    if (attached_) {
        // The range covers whole days, from first_ up to but not including the day after last_.
        const TDateTime end = last_ + 1;
        TSchedulerFilteredEventList list;
        store_.GetEvents(list, first_, end);
        const TSchedulerStorageField* fCompleted = store_.FieldByName("completed");
        for (auto& entry : list.Items) {
            const TDateTime start = entry.Start();
            // A listing also holds what only overlaps the days; the list
            // shows what starts in them.
            if (Earlier(start, first_) || !Earlier(start, end)) continue;
            // The entry moves into the row; later reads go through row.Entry.
            TEventsListRow row{std::move(entry)};
            const TSchedulerListEntry& e = row.Entry;
            row.EventType = e.EventType();
            // A missing resource reads as 0, which Visible always shows.
            row.ResourceID = static_cast<int>(e.ResourceID().ToInt(0));
            if (!Visible(row.ResourceID)) continue;
            row.ID = Trim(Text(e.ID()));
            row.Start = start;
            row.Finish = e.Finish();
            row.Caption = e.Caption();
            row.Location = e.Location();
            row.Contact = Text(Custom(e, store_, "contact"));
            row.UniqueID = Trim(Text(Custom(e, store_, "Unique_id")));
            row.Priority = Text(Custom(e, store_, "priority"));
            // Without a completed field, every row reads as not completed.
            row.Completed = fCompleted && e.Value(fCompleted->Index).ToBool(false);
            rows_.push_back(std::move(row));
        }
        // Stable, so events with the same start keep the storage's order.
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const TEventsListRow& a, const TEventsListRow& b) { return Earlier(a.Start, b.Start); });
    }
    // Listeners are told even when detached, with the rows then empty.
    if (OnRowsChanged) OnRowsChanged();
}

// Asks at most once per series, even when several selected rows belong to it, and reuses that
// answer for each of them. An AskSeries answer of true means the occurrence alone, so the stored
// flag is its negation. Without AskSeries the occurrence alone is meant; an empty answer cancels
// the whole action with false.
bool TEventsList::Answers(const std::vector<int>& rows, bool deleting,
                          std::vector<std::optional<bool>>& wholeSeries) {
    // Per row: none for a row of no series, else whether the series is meant.
    wholeSeries.assign(rows.size(), std::nullopt);
    std::vector<std::pair<const TSchedulerEvent*, bool>> asked;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The indexes must already be valid: callers pass ValidRows output or a checked index.
        const TEventsListRow& row = rows_[static_cast<size_t>(rows[i])];
        if (!row.SeriesMember()) continue;
        const TSchedulerEvent* series = row.Entry.Pattern();
        auto it = std::find_if(asked.begin(), asked.end(), [&](const auto& a) { return a.first == series; });
        if (it == asked.end()) {
            std::optional<bool> occurrence = AskSeries ? AskSeries(row, deleting) : std::optional<bool>(true);
            if (!occurrence) return false;
            asked.emplace_back(series, !*occurrence);
            it = asked.end() - 1;
        }
        wholeSeries[i] = it->second;
    }
    return true;
}

namespace {

// Drops negative, out-of-range and repeated indexes and keeps the first order: {3, -1, 3, 0} with
// five rows gives {3, 0}.
std::vector<int> ValidRows(const std::vector<int>& rows, size_t count) {
    std::vector<int> valid;
    for (int r : rows)
        if (r >= 0 && static_cast<size_t>(r) < count && std::find(valid.begin(), valid.end(), r) == valid.end())
            valid.push_back(r);
    return valid;
}

void PleaseSelect(const platform::UserPrompts& prompts) {
    prompts.Tell(platform::MessageKind::Information, "Please select an event");
}

}  // namespace

int TEventsList::Delete(const std::vector<int>& selected, IActionRows* actions) {
    const std::vector<int> rows = ValidRows(selected, rows_.size());
    if (rows.empty()) {
        PleaseSelect(Prompts);
        return 0;
    }
    // The count is of distinct valid rows, and \r separates the message lines.
    const std::string text = "Accepting this option will delete " + std::to_string(rows.size()) +
                             " entries\rand all data associated with them\r\rDelete selected entries?";
    platform::MessageRequest ask{platform::MessageKind::Warning, {}, text, true};
    if (Prompts.Ask(ask) != platform::MessageAnswer::Ok) return 0;
    std::vector<std::optional<bool>> wholeSeries;
    if (!Answers(rows, true, wholeSeries)) return 0;

    // The IDs whose actions go: a deleted event, a series with its changed
    // occurrences, a changed occurrence deleted alone. An occurrence alone
    // leaves its series' actions.
    std::vector<std::string> gone;
    // Series first, known before anything goes: a row of a deleted series
    // goes with it.
    std::set<TSchedulerEvent*> series;
    for (size_t i = 0; i < rows.size(); ++i)
        if (wholeSeries[i].value_or(false))
            if (TSchedulerEvent* p = rows_[static_cast<size_t>(rows[i])].Entry.Pattern()) series.insert(p);
    std::vector<std::shared_ptr<TSchedulerControlEvent>> alone;
    for (size_t i = 0; i < rows.size(); ++i) {
        TEventsListRow& row = rows_[static_cast<size_t>(rows[i])];
        // A row whose series is deleted whole is skipped, since deleting the pattern takes it
        // along. Every other row is deleted alone, and its ID is collected unless it is a plain
        // occurrence.
        if (row.SeriesMember() && series.count(row.Entry.Pattern())) continue;
        if (row.EventType != etOccurrence) gone.push_back(row.ID);
        alone.push_back(row.Entry);
    }
    // A deleted series contributes its pattern's ID and the ID of each of its changed occurrences,
    // read before the pattern goes.
    for (TSchedulerEvent* p : series) {
        gone.push_back(Trim(Text(p->ID())));
        for (TSchedulerEvent* x : p->GetExceptions()) gone.push_back(Trim(Text(x->ID())));
    }
    working_ = true;
    // Done clears working_ on every exit, including an exception thrown by the deletes.
    struct Done {
        TEventsList* l;
        ~Done() { l->working_ = false; }
    } done{this};
    // BeginUpdate is matched by EndUpdate on both the normal and the exception path, and the
    // exception then goes on to the caller.
    store_.BeginUpdate();
    try {
        // Single rows go first, then whole patterns. No single row belongs to a deleted series, so
        // nothing is deleted twice.
        for (auto& copy : alone) DeleteEditedEvent(*copy, false);
        for (TSchedulerEvent* p : series) p->Delete();
    } catch (...) {
        store_.EndUpdate();
        throw;
    }
    store_.EndUpdate();
    if (actions) {
        // The events are gone already; actions a lock kept are told, not
        // thrown through the window.
        try {
            actions->DeleteFor(gone);
        } catch (const std::exception& e) {
            Prompts.Tell(platform::MessageKind::Error,
                         std::string("The actions of the deleted events could not all be deleted: ") + e.what());
        }
    }
    // Cleared before Refresh so that the refresh really runs; Done alone would clear it only at
    // return.
    working_ = false;
    Refresh();
    // Returns the number of rows chosen, not the number of store records removed.
    return static_cast<int>(rows.size());
}

void TEventsList::MarkCompleted(const std::vector<int>& selected, bool value) {
    const std::vector<int> rows = ValidRows(selected, rows_.size());
    // Nothing happens without a completed field. Rows already holding the value are left out, so
    // the user is not asked about them.
    if (rows.empty() || !store_.FieldByName("completed")) return;
    std::vector<int> differing;
    for (int r : rows)
        if (rows_[static_cast<size_t>(r)].Completed != value) differing.push_back(r);
    if (differing.empty()) return;
    std::vector<std::optional<bool>> wholeSeries;
    if (!Answers(differing, false, wholeSeries)) return;
    working_ = true;
    struct Done {
        TEventsList* l;
        ~Done() { l->working_ = false; }
    } done{this};
    // A whole series is written once, on its pattern, even when several of its rows were selected.
    std::set<const TSchedulerEvent*> seriesDone;
    store_.BeginUpdate();
    try {
        for (size_t i = 0; i < differing.size(); ++i) {
            TEventsListRow& row = rows_[static_cast<size_t>(differing[i])];
            if (wholeSeries[i].value_or(false)) {
                TSchedulerEvent* pattern = row.Entry.Pattern();
                if (pattern && seriesDone.insert(pattern).second)
                    pattern->SetCustomFieldValueByName("completed", Variant(value));
                continue;
            }
            // Otherwise the row's own entry copy gets the flag and is posted, which turns an
            // occurrence into a changed occurrence.
            std::shared_ptr<TSchedulerControlEvent> copy = row.Entry;
            copy->SetCustomFieldValueByName("completed", Variant(value));
            PostEditedEvent(*copy);
        }
    } catch (...) {
        store_.EndUpdate();
        throw;
    }
    store_.EndUpdate();
    working_ = false;
    Refresh();
}

std::shared_ptr<TSchedulerControlEvent> TEventsList::CopyForEdit(int index) {
    // An invalid index tells the user to select an event and gives null.
    if (index < 0 || static_cast<size_t>(index) >= rows_.size()) {
        PleaseSelect(Prompts);
        return nullptr;
    }
    const TEventsListRow& row = rows_[static_cast<size_t>(index)];
    std::vector<std::optional<bool>> wholeSeries;
    if (!Answers({index}, false, wholeSeries)) return nullptr;
    // The whole series is edited through a new working copy of its pattern; with no pattern, null
    // is returned.
    if (wholeSeries[0].value_or(false)) {
        if (TSchedulerEvent* pattern = row.Entry.Pattern()) return std::make_shared<TSchedulerControlEvent>(pattern);
        return nullptr;
    }
    // Its own working copy, so a list refresh meanwhile does not reach it.
    if (TSchedulerEvent* stored = row.EventType == etOccurrence ? nullptr : row.Entry.Source()) {
        auto copy = std::make_shared<TSchedulerControlEvent>(stored);
        // A changed occurrence stays a member of its series.
        if (stored->EventType() == etCustom) copy->SetPattern(stored->Pattern());
        return copy;
    }
    // A plain occurrence has no stored event, so the row's own entry is handed out and stays
    // shared with the row until the next Refresh.
    std::shared_ptr<TSchedulerControlEvent> copy = row.Entry;
    return copy;
}

// ---- a new event -----------------------------------------------------------------

TSchedulerEvent* CreateListEvent(TCustomSchedulerStorage& store, int resourceID, TDateTime start,
                                 TDateTime finish, IContactBook* book) {
    TSchedulerEvent* e = store.CreateEvent();
    e->SetResourceID(Variant(resourceID));
    // The new event takes the book's current contact key, or an empty key without a book, and
    // starts not completed with Normal priority before its single Post.
    e->SetCustomFieldValueByName("Unique_ID", Variant(book ? book->CurrentKey() : std::string()));
    e->SetCustomFieldValueByName("Completed", Variant(false));
    e->SetCustomFieldValueByName("Priority", Variant("Normal"));
    e->SetCaption("Appointment");
    e->SetLabelColor(0xFFFFFF);
    e->SetLocation("");
    e->SetMessage("");
    e->SetState(1);
    e->SetStart(start);
    e->SetFinish(finish);
    e->SetReminder(false);
    const int before = store.EventCount();
    e->Post();
    // A post that did not raise the event count counts as refused and gives null; otherwise the
    // storage's last event is returned.
    if (store.EventCount() <= before) return nullptr;
    return store.Events(store.EventCount() - 1);
}

bool NewListEvent(TCustomSchedulerStorage& store, TDateTime day, IContactBook* book,
                  const std::function<void(TSchedulerEvent& posted)>& open) {
    const TDateTime start = DateOf(day);
    // The event starts at midnight of the day, lasts 30 minutes (30/1440 of a day) and has
    // resource 0.
    TSchedulerEvent* e = CreateListEvent(store, 0, start, AddDays(start, 30.0 / 1440.0), book);
    if (!e) return false;
    // open is called only after a successful post; without open the event is just created.
    if (open) open(*e);
    return true;
}

}  // namespace telvo::calendar
