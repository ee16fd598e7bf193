/*
 * Builds the event listings a scheduler view works from, and the searches, conflict checks and
 * stored encodings that rest on them. A filtered list is filled by Init, then AddEvent for each
 * stored event, then EndAdding. AddEvent lists a plain event once and walks a series for its
 * occurrences in the period. Each occurrence is kept either as a light record (the series, its
 * index, its biased start and finish) or as a working copy of type TSchedulerControlEvent, and a
 * record becomes a copy only when Made is called. The cached list a view keeps adds visible
 * pointers into its entries, drag copies and a selection held by event identity. After every
 * change to Items those pointers must be rebuilt, either by EndAdding or by RepointVisible.
 */
#include "calendar/lists.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "calendar/memory.h"
#include "calendar/reminders.h"
#include "calendar/storage.h"

namespace telvo::calendar {


// ---- plain list --------------------------------------------------------------

void TSchedulerEventList::Remove(TSchedulerEvent* e) {
    // Every slot holding this pointer goes, not only the first, and the rest keep their order.
    Items.erase(std::remove(Items.begin(), Items.end(), e), Items.end());
}

// A linear scan for the first slot holding the pointer; the result is -1 when the event is not
// listed.
int TSchedulerEventList::IndexOf(const TSchedulerEvent* e) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == e) return static_cast<int>(i);
    return -1;
}

// ---- filtered list -------------------------------------------------------------

void TSchedulerFilteredEventList::Init(TCustomSchedulerStorage* store, TDateTime start,
                                       TDateTime finish) {
    // Must come before any AddEvent: AddSingle reads Store, and entries from an earlier period
    // would otherwise stay listed.
    Items.clear();
    Store = store;
    PeriodStart = start;
    PeriodFinish = finish;
}

void TSchedulerFilteredEventList::AddEvent(TSchedulerEvent* event, const Variant& resource) {
    // Plain and changed events are listed once each and series are expanded into occurrences; any
    // other type adds nothing.
    switch (event->EventType()) {
        case etNone:
        case etCustom: AddSingle(event, resource); break;
        case etPattern: ExpandPattern(event, resource); break;
        default: break;  // deleted occurrences are never listed
    }
}

std::shared_ptr<TSchedulerControlEvent> TSchedulerFilteredEventList::CreateControlEvent(
    TSchedulerEvent* event) const {
    // The copy's own bias loses the list's bias; WriteBack later takes the copy's bias less the
    // store's to move the times back.
    auto copy = std::make_shared<TSchedulerControlEvent>(event);
    copy->SetTimeBias(copy->GetTimeBias() - GetTimeBias());
    return copy;
}

void TSchedulerFilteredEventList::AddOccurrences(TSchedulerEvent* pattern, const Variant& resource) {
    // Goes through the same resource check and period walk as a series passed to AddEvent.
    ExpandPattern(pattern, resource);
}

void TSchedulerFilteredEventList::AddSingle(TSchedulerEvent* event, const Variant& resource) {
    // Tests run from the owner's filter to the resource to the period; the first that fails drops
    // the event without making any copy.
    if (!Store->DoFilterEvent(event)) return;
    if (!resource.IsNull() && !event->IsSharedWithResource(resource)) return;
    // In reminder mode only an event with a reminder due no later than PeriodFinish is kept.
    // Otherwise the event's start and finish, shifted by the list's bias, must reach into the
    // period.
    if (ReminderMode) {
        if (!event->Reminder() || Earlier(PeriodFinish, event->ReminderDate())) return;
    } else if (Earlier(PeriodFinish, AddDays(event->Start(), GetTimeBias())) ||
               Earlier(AddDays(event->Finish(), GetTimeBias()), PeriodStart)) {
        return;
    }
    const TDateTime bias = GetTimeBias();
    // weak_from_this().lock() is null for an event no shared_ptr owns. Such an event, or one whose
    // record cannot carry index -1 and this bias, is listed as a working copy instead.
    if (TSchedulerEventHandle handle = Entry::Fits(-1, bias) ? event->weak_from_this().lock() : nullptr) {
        Items.push_back(Entry::Single(std::move(handle), bias));
        return;
    }
    auto copy = CreateControlEvent(event);
    copy->SetPattern(event->Pattern());
    Items.push_back(std::move(copy));
}

void TSchedulerFilteredEventList::ExpandPattern(TSchedulerEvent* pattern, const Variant& resource) {
    // Works only on an event of a shared resource when a resource is given; a null resource lists
    // the series for any resource.
    if (!resource.IsNull() && !pattern->IsSharedWithResource(resource)) return;
    const SeriesSpec series = pattern->RecurrenceInfo().Series();
    const TDateTime bias = GetTimeBias();
    const int32_t minutesBefore = pattern->ReminderMinutesBeforeStart();
    double today = 0, dismissed = 0;
    // Occurrences are computed on the store's clock. The period's end is moved back by the bias
    // here, and each kept start and finish is moved forward by it below.
    TSchedulerOccurrenceCalculator calc(series, pattern->Start(), AddDays(PeriodFinish, -bias), ReminderMode,
                                        pattern->RecurrenceInfo().Locale());
    if (ReminderMode) {
        // Nothing is listed when the series has no reminder or was dismissed on today or later.
        // Today is the whole day number of Now.
        if (!pattern->Reminder()) return;
        today = std::trunc(Now);
        dismissed = pattern->RecurrenceInfo().DismissedDay();
        if (!(dismissed < today)) return;
        // Of the reminders on past days only the latest is kept: whole cycles
        // before it need no walk.
        const int64_t ahead = minutesBefore > 0 ? (minutesBefore + 1439) / 1440 : 0;
        calc.SetJumpBound(static_cast<int64_t>(today) - ahead - 2);
    } else {
        // The bound lies before the first day an occurrence could still reach into the period,
        // less the longest bias and the series' length. With PeriodStart 45000.0, bias 0.25 and an
        // origin occurrence of half a day (ceil 1), it is 44999 - 1 - 2 = 44996.
        const int64_t length = static_cast<int64_t>(std::ceil(DaysBetween(series.originStart, series.originFinish)));
        calc.SetJumpBound(static_cast<int64_t>(std::floor(ToLinear(PeriodStart) - std::fabs(bias))) -
                          std::max<int64_t>(length, 0) - 2);
    }
    // Occurrences stay records unless the owner filters each one, which
    // needs it as an event.
    TSchedulerEventHandle handle = pattern->weak_from_this().lock();
    const bool records = handle && !(Store && Store->OnFilterEvent);
    const size_t none = static_cast<size_t>(-1);
    // Holds the index in Items of the last kept reminder from a past day. Each later past one
    // erases it first and only then reads Items.size(), so the stored index is where the new entry
    // lands.
    size_t lastPast = none;
    const Variant reminderDate = pattern->Value(fiReminderDate);
    while (calc.GetNextOccurrence()) {
        // An index with an exception is not listed from the series. A changed occurrence is stored
        // as its own etCustom event and is listed through AddSingle instead.
        if (pattern->FindException(calc.OccurrenceIndex)) continue;
        const TDateTime start = calc.OccurrenceStart, finish = calc.OccurrenceFinish;
        if (ReminderMode) {
            // The reminder moment is the start less the reminder's minutes as days. Thirty minutes
            // before 45000.5 gives 45000.5 - 0.0208 = 45000.479, which must fall after the
            // dismissed day and before PeriodFinish.
            const TDateTime moment = AddDays(start, -minutesBefore / 1440.0);
            if (!(Earlier(dismissed, moment) && Earlier(moment, PeriodFinish))) continue;
        } else if (Earlier(PeriodFinish, AddDays(start, bias)) || Earlier(AddDays(finish, bias), PeriodStart)) {
            continue;
        }
        bool past = false;
        if (ReminderMode) {
            const TDateTime moment = AddDays(start, -minutesBefore / 1440.0);
            // A reminder counts as past when the date of its moment is before today; only past
            // ones take part in the keep-the-last rule.
            past = DateOf(moment) < today;
        }
        // A record keeps the series handle with index, biased start and finish, and bias; Value
        // and Identity answer for it as for a changed copy.
        if (records && Entry::Fits(calc.OccurrenceIndex, bias)) {
            if (past) {
                if (lastPast != none) Items.erase(Items.begin() + static_cast<long>(lastPast));
                lastPast = Items.size();
            }
            Items.emplace_back(handle, calc.OccurrenceIndex, AddDays(start, bias), AddDays(finish, bias), bias);
            continue;
        }
        // The copy is given the fields a record reports through Value: times, index, occurrence
        // type, the series' reminder date and the series ID as parent.
        auto copy = CreateControlEvent(pattern);
        copy->SetStartFinishRaw(AddDays(start, bias), AddDays(finish, bias));
        copy->SetRecurrenceIndex(calc.OccurrenceIndex);
        copy->SetFieldValueByIndex(fiEventType, Variant(etOccurrence));
        copy->SetFieldValueByIndex(fiReminderDate, reminderDate);
        copy->SetFieldValueByIndex(fiParentID, pattern->ID());
        copy->SetPattern(pattern);
        // The earlier past entry is erased before the filter is asked, so a rejected copy still
        // removes it.
        if (past) {
            if (lastPast != none) Items.erase(Items.begin() + static_cast<long>(lastPast));
            lastPast = Items.size();
        }
        if (!Store->DoFilterEvent(copy.get())) {
            // After a rejection nothing sits at the index just stored. Clearing it keeps a later
            // past entry from erasing whatever is pushed next.
            if (past) lastPast = none;
            continue;
        }
        Items.emplace_back(std::move(copy));
    }
}

TSchedulerListEntry TSchedulerListEntry::Single(TSchedulerEventHandle event, TDateTime listBias) {
    // A stored event's entry carries its times shifted by the list's bias and index -1. single_
    // makes Value, EventType and the rest read the event itself.
    const TDateTime start = AddDays(event->Start(), listBias), finish = AddDays(event->Finish(), listBias);
    TSchedulerListEntry e(std::move(event), -1, start, finish, listBias);
    e.single_ = true;
    return e;
}

TSchedulerListEntry TSchedulerListEntry::Share() const {
    // The new entry holds the same event handle and flags. A later Made on either entry replaces
    // only that entry's handle.
    TSchedulerListEntry e(event_, index_, start_, finish_, ListBias());
    e.made_ = made_;
    e.single_ = single_;
    return e;
}

TSchedulerControlEventID TSchedulerListEntry::Identity() const {
    // A working copy answers for itself. An unsaved event (no record, no ID, not an occurrence)
    // gets null IDs, so it matches no other unsaved one.
    if (made_) return event_->Identity();
    TSchedulerControlEventID id;
    if (single_) {
        // As the working copy of a stored event answers.
        if (event_->RecordIndex() == -1 && event_->ID().IsNullOrEmpty() && event_->EventType() != etOccurrence) {
            id.ID = id.ParentID = Variant::Null();
            return id;
        }
        TSchedulerEvent* p = event_->Pattern();
        // A listed occurrence takes its series' ID when it has a series. Parent and index come
        // from the event.
        id.ID = event_->EventType() == etOccurrence && p ? p->ID() : event_->ID();
        id.ParentID = event_->ParentID();
        id.RecurrenceIndex = event_->RecurrenceIndex();
        return id;
    }
    // A record answers as an occurrence of the series: the series ID, the same as parent or -2
    // when the series has no ID, and the record's index.
    id.ID = event_->ID();
    id.ParentID = id.ID.IsNullOrEmpty() ? Variant(-2) : id.ID;
    id.RecurrenceIndex = index_;
    return id;
}

bool TSchedulerListEntry::IsDayEvent(int64_t day) const {
    if (made_) return event_->IsDayEvent(day);
    // Midnights are the same numbers on the linear line.
    const double s = std::trunc(Start()), f = ToLinear(Finish()), d = static_cast<double>(day);
    return (s <= d && d < f) || (d == f && d == s);
}

// A record reads the event it names: a stored event's working copy holds its
// values, an occurrence's those of its series but for its own place in it.
Variant TSchedulerListEntry::Value(int index) const {
    // The record's stored times carry the list's bias. Start and Finish are cut to the minute and
    // given the event's bias less the list's; other fields read the series, apart from type, index
    // and parent.
    if (made_ || single_) return event_->Value(index);
    switch (index) {
        case fiStart: return Variant(AddDays(CutToMinute(start_), event_->GetTimeBias() - ListBias()));
        case fiFinish: return Variant(AddDays(CutToMinute(finish_), event_->GetTimeBias() - ListBias()));
        case fiEventType: return Variant(etOccurrence);
        case fiRecurrenceIndex: return Variant(index_);
        case fiParentID: return event_->ID();
        default: return event_->Value(index);
    }
}

Variant TSchedulerListEntry::ID() const { return event_->ID(); }
std::string TSchedulerListEntry::Caption() const { return event_->Caption(); }
std::string TSchedulerListEntry::Location() const { return event_->Location(); }
std::string TSchedulerListEntry::Message() const { return event_->Message(); }
// A record always answers etOccurrence and its own index; made and single entries ask their event.
int TSchedulerListEntry::EventType() const { return made_ || single_ ? event_->EventType() : etOccurrence; }
int32_t TSchedulerListEntry::RecurrenceIndex() const {
    return made_ || single_ ? event_->RecurrenceIndex() : index_;
}
TSchedulerEvent* TSchedulerListEntry::Pattern() const {
    // A record's series is the event it holds, unless that event has left the store.
    if (made_ || single_) return event_->Pattern();
    return event_->IsDetached() ? nullptr : event_.get();
}
Variant TSchedulerListEntry::ResourceID() const { return event_->ResourceID(); }
int TSchedulerListEntry::ResourceIDCount() const { return event_->ResourceIDCount(); }
bool TSchedulerListEntry::IsSharedWithResource(const Variant& id) const { return event_->IsSharedWithResource(id); }
int TSchedulerListEntry::State() const { return event_->State(); }
int32_t TSchedulerListEntry::Options() const { return event_->Options(); }
int32_t TSchedulerListEntry::ReminderMinutesBeforeStart() const { return event_->ReminderMinutesBeforeStart(); }
TSchedulerReminderResourcesData TSchedulerListEntry::GetReminderResources() const {
    return event_->GetReminderResources();
}

TDateTime TSchedulerListEntry::ReminderDate() const {
    // Without a stored reminder date the entry's own start is used. A stored date moves from the
    // event's bias to the list's: with list bias 0.25 and event bias 0, 45000.4 reads as 45000.65.
    if (made_) return event_->ReminderDate();
    const Variant v = event_->Value(fiReminderDate);
    if (v.IsNullOrEmpty()) return Start();
    return AddDays(v.ToDouble(0), ListBias() - event_->GetTimeBias());
}

TSchedulerEvent* TSchedulerListEntry::Source() const {
    // For a made entry the copy names its source; otherwise it is the held event while the store
    // still has it.
    if (made_) return static_cast<const TSchedulerControlEvent*>(event_.get())->Source();
    return event_->IsDetached() ? nullptr : event_.get();
}

bool TSchedulerListEntry::IsSourceEvent(const TSchedulerEvent* e) const {
    if (made_) return static_cast<const TSchedulerControlEvent*>(event_.get())->IsSourceEvent(e);
    return !event_->IsDetached() && event_.get() == e;
}

bool TSchedulerListEntry::MadeFromAny(const std::vector<const TSchedulerEvent*>& sorted) const {
    // sorted must be in ascending pointer order for binary_search. A made entry asks its copy
    // whether it was copied from any of them.
    auto listed = [&sorted](const TSchedulerEvent* e) { return std::binary_search(sorted.begin(), sorted.end(), e); };
    if (made_) return static_cast<const TSchedulerControlEvent*>(event_.get())->CopiedFrom(listed);
    return listed(event_.get());
}

std::shared_ptr<TSchedulerControlEvent> TSchedulerListEntry::Made() const {
    // A record or single entry becomes a working copy here, built as ExpandPattern or AddSingle
    // would build it. The entry keeps it, so every later call returns the same copy.
    if (made_) return std::static_pointer_cast<TSchedulerControlEvent>(event_);
    TSchedulerEvent* source = event_.get();
    auto copy = std::make_shared<TSchedulerControlEvent>(source);
    copy->SetTimeBias(copy->GetTimeBias() - ListBias());
    if (single_) {
        copy->SetPattern(source->Pattern());
    } else {
        copy->SetStartFinishRaw(start_, finish_);
        copy->SetRecurrenceIndex(index_);
        copy->SetFieldValueByIndex(fiEventType, Variant(etOccurrence));
        copy->SetFieldValueByIndex(fiReminderDate, source->Value(fiReminderDate));
        copy->SetFieldValueByIndex(fiParentID, source->ID());
        copy->SetPattern(source);
    }
    event_ = copy;
    made_ = true;
    return copy;
}

// ---- selection ------------------------------------------------------------------

namespace {
// The strict order for sorting ids_ and for the binary searches in IsSelected.
bool IdLess(const TSchedulerControlEventID& a, const TSchedulerControlEventID& b) {
    return TSchedulerControlEventID::Compare(a, b) < 0;
}
}  // namespace

void TSchedulerEventSelection::Add(TSchedulerControlEvent* e, bool shift, bool ctrl) {
    // A click without shift or ctrl replaces the selection. Ctrl removes an id already held, and
    // any other case adds the id once.
    if (!e) return;
    const bool was = IsSelected(e);
    const auto id = e->Identity();
    if (!shift && !ctrl) ids_.clear();
    auto it = std::find_if(ids_.begin(), ids_.end(),
                           [&](const auto& x) { return TSchedulerControlEventID::Compare(x, id) == 0; });
    if (ctrl && it != ids_.end()) ids_.erase(it);
    else if (it == ids_.end()) ids_.push_back(id);
    std::sort(ids_.begin(), ids_.end(), IdLess);
    // Update keeps only ids that still have a listed entry. OnChanged fires only when this event's
    // own state changed, not for other ids dropped along the way.
    Update();
    if (was != IsSelected(e) && OnChanged) OnChanged(e);
}

void TSchedulerEventSelection::Clear() {
    // OnChanged(nullptr) fires only when something was selected before.
    const bool had = !ids_.empty();
    ids_.clear();
    entries_.clear();
    if (had && OnChanged) OnChanged(nullptr);
}

void TSchedulerEventSelection::Update() {
    // entries_ is rebuilt in list order from each entry whose identity is selected. ids_ then
    // keeps only those identities, sorted and without duplicates, so ids of events no longer
    // listed drop out.
    entries_.clear();
    if (ids_.empty()) return;  // nothing to match: no entry need be read
    std::vector<TSchedulerControlEventID> kept;
    for (const auto& e : list_->Items) {
        const auto id = e.Identity();
        if (!IsSelected(id)) continue;
        entries_.push_back(e.get());
        kept.push_back(id);
    }
    std::sort(kept.begin(), kept.end(), IdLess);
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [](const auto& a, const auto& b) { return TSchedulerControlEventID::Compare(a, b) == 0; }),
               kept.end());
    ids_ = std::move(kept);
}

bool TSchedulerEventSelection::IsSelected(const TSchedulerControlEventID& id) const {
    // Needs ids_ sorted by IdLess, which every path that changes ids_ keeps.
    return std::binary_search(ids_.begin(), ids_.end(), id, IdLess);
}

bool TSchedulerEventSelection::IsSelected(const TSchedulerControlEvent* e) const {
    // A null event is never selected.
    return e && IsSelected(e->Identity());
}

// ---- the list a view keeps ------------------------------------------------------

void TSchedulerCachedEventList::Refresh(TCustomSchedulerStorage* store, TDateTime start,
                                        TDateTime finish, const Variant& resource) {
    // The requested range is kept for EndAdding's visible test, while the fetch is widened so the
    // entries drag copies come from stay listed.
    resource_ = resource;
    visibleStart_ = start;
    visibleFinish_ = finish;
    // Dragged copies may sit outside the visible range: keep their sources listed.
    for (const auto& d : drag_) {
        if (Earlier(d->Start(), start)) start = d->Start();
        if (Earlier(finish, d->Finish())) finish = d->Finish();
    }
    store->GetEvents(*this, start, finish, resource);
}

void TSchedulerCachedEventList::Init(TCustomSchedulerStorage* store, TDateTime start, TDateTime finish) {
    // A copy must go before the entry it was made from.
    redrag_ = redrag_ || !drag_.empty();
    // Drag copies and visible pointers refer to entries the base Init is about to clear. redrag_
    // stays set until EndAdding makes the copies again.
    drag_.clear();
    visible_.clear();
    visibleDrag_.clear();
    TSchedulerFilteredEventList::Init(store, start, finish);
}

TDateTime TSchedulerCachedEventList::GetTimeBias() const {
    // The view's zone offset in minutes turns into days less the local UTC offset at the store's
    // now. A +120 minute view on a +60 minute machine gives 0.0833 - 0.0417 = 0.0417, one hour.
    if (!ViewTimeZoneOffset || !Store) return 0;
    const TDateTime now = Store->Now();
    const TDateTime localOffset = UtcToLocal(now) - now;
    return *ViewTimeZoneOffset / 1440.0 - localOffset;
}

bool TSchedulerCachedEventList::ResourceVisible(TSchedulerEvent* event) const {
    // With no resources every event shows. An event with no resource IDs follows
    // ShowEventsWithoutResource, and one matching any visible resource shows.
    const auto& items = Store->Resources().Items;
    if (items.empty()) return true;
    if (event->ResourceIDCount() == 0) return ShowEventsWithoutResource;
    // An event whose resources are all gone (a deleted calendar) still
    // reminds and is exported, so it shows.
    bool known = false;
    for (const auto& item : items)
        if (!IsEmptyID(item.ResourceID) && event->IsSharedWithResource(item.ResourceID)) {
            if (item.Visible) return true;
            known = true;
        }
    return !known;
}

void TSchedulerCachedEventList::AddEvent(TSchedulerEvent* event, const Variant& resource) {
    // Hidden resources are dropped before the base list does any work or makes any copy.
    if (!ResourceVisible(event)) return;
    TSchedulerFilteredEventList::AddEvent(event, resource);
}

void TSchedulerCachedEventList::EndAdding() {
    // The flag blocks reentry from callbacks during the rebuild, and the guard clears it on every
    // exit, including a throw.
    if (inEndAdding_) return;
    inEndAdding_ = true;
    struct Guard { bool& b; ~Guard() { b = false; } } guard{inEndAdding_};
    visible_.clear();
    visibleDrag_.clear();
    // Room is kept for every entry and drag copy, so the pushes below do not reallocate.
    if (visible_.capacity() < Items.size() + drag_.size()) {
        visible_.reserve(Items.size() + drag_.size());
        AdviseLargePages(visible_.data(), visible_.capacity() * sizeof(const Entry*));
    }
    auto inRange = [&](const Entry& e) {
        return !Earlier(visibleFinish_, e.Start()) && !Earlier(e.Finish(), visibleStart_);
    };
    for (const auto& e : Items)
        if (inRange(e)) visible_.push_back(&e);
    // Drag copies in range are moved into visibleDrag_ first, and their pointers are taken only
    // afterwards. Taking them during the pushes could leave them pointing at moved entries.
    for (const auto& d : drag_) {
        Entry entry(d);
        if (inRange(entry)) visibleDrag_.push_back(std::move(entry));
    }
    for (const auto& d : visibleDrag_) visible_.push_back(&d);
    // An event posted by PostEventInBatch is selected here, once its entry exists in the new
    // listing.
    if (toSelect_) {
        TSchedulerEvent* posted = toSelect_;
        toSelect_ = nullptr;
        for (const auto& e : Items)
            if (e.IsSourceEvent(posted)) {
                selection_.Select(e.get());
                break;
            }
    }
    // Must run before CreateDragCopies, which copies from the selection's entries.
    selection_.Update();
    // Drag copies point at the entries just replaced: make them again.
    if (!drag_.empty() || redrag_) CreateDragCopies();
    redrag_ = false;
}

TSchedulerEvent* TSchedulerCachedEventList::WriteBack(TSchedulerEvent* target, TSchedulerControlEvent* copy) {
    // The End guard ends editing even when Assign or a setter throws.
    target->BeginEditing();
    struct End { TSchedulerEvent* e; ~End() { e->EndEditing(); } } end{target};
    target->Assign(*copy);
    // The copy shows the view's time: back to the store's.
    const TDateTime shift = copy->GetTimeBias() - Store->TimeBias();
    if (shift != 0) {
        target->SetStart(AddDays(copy->Start(), shift));
        target->SetFinish(AddDays(copy->Finish(), shift));
    }
    return target;
}

TSchedulerEvent* TSchedulerCachedEventList::PostEvent(TSchedulerControlEvent* copy) {
    TCustomSchedulerStorage* store = Store;
    // The failure count is read before the batch so it can be compared after EndUpdate. held keeps
    // the target alive through EndUpdate.
    const int failures = store->Rows().WriteFailures();
    TSchedulerEventHandle held;
    TSchedulerEvent* target = PostEventInBatch(copy);
    if (target) held = target->shared_from_this();
    // Rows bound to a table write at the end of the batch, and may refuse.
    store->EndUpdate();
    if (store->Rows().WriteFailures() != failures) {
        // On a refused write nothing is returned, and a pending selection of the target is
        // dropped.
        if (toSelect_ == target) toSelect_ = nullptr;
        return nullptr;
    }
    return target;
}

TSchedulerEvent* TSchedulerCachedEventList::PostEventInBatch(TSchedulerControlEvent* copy) {
    // Opens a batch that stays open on success: the caller must call EndUpdate, as PostEvent does.
    TCustomSchedulerStorage* store = Store;
    const int type = copy->EventType();
    TSchedulerEvent* target = nullptr;
    store->BeginUpdate();
    try {
        // An occurrence is stored as a new etCustom event tied to its series by parent ID and
        // index; without a series nothing is written.
        if (type == etOccurrence) {
            TSchedulerEvent* pattern = copy->Pattern();
            if (!pattern) return nullptr;
            target = store->CreateEvent();
            WriteBack(target, copy);
            target->SetFieldValueByIndex(fiEventType, Variant(etCustom));
            target->SetParentID(pattern->ID());
            target->SetRecurrenceIndex(copy->RecurrenceIndex());
            target->SetPattern(pattern);
            target->Post();
        } else if (TSchedulerEvent* source = copy->Source()) {
            target = WriteBack(source, copy);
            target->SetEventType(type);
        } else {
            target = store->CreateEvent();
            WriteBack(target, copy);
            target->Post();
            toSelect_ = target;
        }
    } catch (...) {
        // On any failure the batch is closed and the views are reloaded before the error goes on.
        store->EndUpdate();
        store->CheckChanged();  // the views show what the store really holds
        throw;
    }
    return target;
}

const std::vector<std::shared_ptr<TSchedulerControlEvent>>& TSchedulerCachedEventList::CreateDragCopies() {
    // The marks from an earlier drag are cleared on made entries first; only working copies can
    // carry them.
    drag_.clear();
    for (const auto& e : Items)
        if (e.IsMade()) e->DragSource = false;
    for (TSchedulerControlEvent* e : selection_.Entries()) {
        // Each selected entry gets an independent copy that keeps its series. The entry is marked
        // as a drag source, so it stays findable as the copy's source.
        auto copy = std::make_shared<TSchedulerControlEvent>(static_cast<TSchedulerEvent*>(e));
        copy->SetPattern(e->Pattern());
        copy->DragCopy = true;
        e->DragSource = true;
        drag_.push_back(std::move(copy));
    }
    return drag_;
}

bool TSchedulerCachedEventList::IsEventSelected(const TSchedulerControlEvent* e) const {
    // Drag copies always look selected. While a drag runs, the entries they came from look
    // selected only with HighlightDraggedEvents.
    if (e && e->DragCopy) return true;
    return (drag_.empty() || HighlightDraggedEvents) && selection_.IsSelected(e);
}

void TSchedulerCachedEventList::PostDragCopies(bool copy) {
    // With no drag copies nothing is posted and the selection is kept.
    if (drag_.empty()) return;
    TCustomSchedulerStorage* store = Store;
    {
        // The End guard closes the batch even when a write throws. A PostEvent inside it closes
        // only its own nested batch.
        store->BeginUpdate();
        struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{store};
        for (const auto& d : drag_) {
            // The entry the copy was dragged from, and the stored event behind it.
            auto* entry = static_cast<TSchedulerControlEvent*>(d->Source());
            TSchedulerEvent* stored = entry ? entry->Source() : nullptr;
            const int type = d->EventType();
            // A moved occurrence goes through PostEvent. A copy, or a copy whose entry has nothing
            // stored behind it, becomes a new plain event; a moved stored event is rewritten in
            // place.
            if (type == etOccurrence && !copy) {
                PostEvent(d.get());  // a moved occurrence becomes a changed one
            } else if (copy || !stored) {
                // A copy is a new simple event, never a second changed occurrence.
                TSchedulerEvent* e = store->CreateEvent();
                WriteBack(e, d.get());
                e->SetFieldValueByIndex(fiEventType, Variant(etNone));
                e->SetParentID(Variant::Null());
                e->SetRecurrenceIndex(-1);
                e->SetPattern(nullptr);
                e->Post();
            } else {
                WriteBack(stored, d.get());
                stored->SetEventType(type);
            }
        }
    }
    // Drag state and the selection are cleared only after the batch has ended.
    drag_.clear();
    for (const auto& e : Items)
        if (e.IsMade()) e->DragSource = false;
    ClearSelection();
}

void TSchedulerCachedEventList::DeleteEvent(TSchedulerControlEvent* copy) {
    // Occurrences and copies of stored events delete through the copy. A copy with neither, such
    // as one from CreateNewEvent, is just taken out of the list, and a copy not found in the list
    // is left alone.
    if (copy->EventType() == etOccurrence || copy->Source()) {
        copy->Delete();
        return;
    }
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].MadeOrNull() == copy) {
            const Entry* base = Items.data();
            // The old base is taken before the erase, since RepointVisible needs the storage the
            // pointers came from.
            Items.erase(Items.begin() + static_cast<long>(i));
            RepointVisible(base, i);
            return;
        }
}

void TSchedulerCachedEventList::RepointVisible(const Entry* oldBase, size_t erased) {
    const size_t none = static_cast<size_t>(-1);
    // erased set to none means one entry was appended, so the old count is size - 1; otherwise it
    // is size + 1.
    const size_t oldCount = Items.size() + (erased == none ? 0 : 1) - (erased == none ? 1 : 0);
    std::vector<const Entry*> kept;
    kept.reserve(visible_.size());
    // std::less gives a total order even for pointers outside the old array, such as visibleDrag_
    // entries.
    const std::less<const Entry*> before;  // the entries may lie apart from Items
    for (const Entry* e : visible_) {
        if (before(e, oldBase) || !before(e, oldBase + oldCount)) {  // a drag copy
            kept.push_back(e);
            continue;
        }
        // Indices after the erased one move down one. With five old entries and index 2 erased, a
        // pointer at old index 4 becomes Items.data() + 3.
        size_t i = static_cast<size_t>(e - oldBase);
        if (i == erased) continue;
        if (erased != none && i > erased) --i;
        kept.push_back(Items.data() + i);
    }
    visible_ = std::move(kept);
}

TSchedulerControlEvent* TSchedulerCachedEventList::CreateNewEvent() {
    // The new copy belongs to the store but is not yet stored. It takes the view's bias, is owned
    // by Items and is visible at once.
    auto e = std::make_shared<TSchedulerControlEvent>(Store);
    e->SetTimeBias(e->GetTimeBias() - GetTimeBias());
    e->NewEventCopy = true;
    const Entry* base = Items.data();
    Items.push_back(e);
    // push_back may have moved Items, so every visible pointer is rebuilt against the old base
    // before the new entry's pointer is added.
    RepointVisible(base, static_cast<size_t>(-1));
    visible_.push_back(&Items.back());
    return e.get();
}

bool TSchedulerCachedEventList::MeetsPeriod(const TSchedulerEvent& e) const {
    // Anything starting after the period's end misses it. Other events need a biased finish no
    // earlier than PeriodStart.
    const TDateTime bias = GetTimeBias();
    if (Earlier(PeriodFinish, AddDays(e.Start(), bias))) return false;
    if (e.EventType() != etPattern) return !Earlier(AddDays(e.Finish(), bias), PeriodStart);
    // A series reaches from its start to its last occurrence; only one that
    // ends on a date is known to end without a walk.
    const TSchedulerEventRecurrenceInfo& info = e.RecurrenceInfo();
    // A series limited by a count is taken to meet the period, since its end is known only by
    // walking it.
    if (info.GetData().OccurrenceCount != 0) return true;
    // The last occurrence ends at most the day after EndDate plus one occurrence's length. EndDate
    // 45010.3 with a half-day event gives 45011.5.
    const TDateTime last = AddDays(std::trunc(info.EndDate()) + 1, std::max(0.0, DaysBetween(e.Start(), e.Finish())));
    return !Earlier(AddDays(last, bias), PeriodStart);
}

bool TSchedulerCachedEventList::Touches(const std::vector<TSchedulerEventHandle>& events) const {
    // A change touches the listing when any live event meets the period. Failing that, it touches
    // when any listed entry was made from one of the other events.
    std::vector<const TSchedulerEvent*> elsewhere;
    for (const auto& e : events) {
        if (!e) continue;
        // A removed event may no longer know its times: only its entries tell.
        if (!e->IsDetached() && MeetsPeriod(*e)) return true;
        elsewhere.push_back(e.get());
    }
    if (elsewhere.empty()) return false;
    // Listed from an event outside the period: it moved out, or went.
    std::sort(elsewhere.begin(), elsewhere.end());
    elsewhere.erase(std::unique(elsewhere.begin(), elsewhere.end()), elsewhere.end());
    for (const auto& entry : Items)
        if (entry.MadeFromAny(elsewhere)) return true;
    return false;
}

std::vector<const TSchedulerListEntry*> TSchedulerCachedEventList::EventsAtDate(TDateTime date) const {
    std::vector<const Entry*> out;
    // Drag copies count too, since visible_ holds them. An entry is kept once even if its pointer
    // appears twice.
    const int64_t day = static_cast<int64_t>(DateOf(date));
    for (const Entry* e : visible_)
        if (e->IsDayEvent(day) && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return out;
}

std::vector<TDateTime> TSchedulerCachedEventList::DaysWithEvents() const {
    std::vector<TDateTime> out;
    const int64_t first = static_cast<int64_t>(DateOf(PeriodStart));
    const int64_t last = static_cast<int64_t>(DateOf(PeriodFinish));
    // Days run from the first period date to the last inclusive, for at most 100000 days. Only
    // Items are read, so drag copies add no days.
    for (int64_t d = first; d <= last && d - first < 100000; ++d)
        for (const auto& e : Items)
            if (e.IsDayEvent(d)) {
                out.push_back(static_cast<double>(d));
                break;
            }
    return out;
}

namespace {
bool ViewConflict(TCustomSchedulerStorage* store, TSchedulerControlEvent* a, TSchedulerControlEvent* b) {
    // Free time never conflicts. The overlap needs each start before the other's finish, and
    // either side without resources shares with anything.
    if (a == b || a->IsFree() || b->IsFree()) return false;
    if (!(Earlier(a->Start(), b->Finish()) && Earlier(b->Start(), a->Finish()))) return false;
    const bool shared = a->ResourceIDCount() == 0 || b->ResourceIDCount() == 0 ||
                        a->IsSharedWithResource(b->ResourceID());
    return shared && store->CheckEventIntersect(a, b);
}

// The same against a listed entry, read through it; its working copy is
// made only for an overlap the owner is asked about.
bool ViewConflict(TCustomSchedulerStorage* store, TSchedulerControlEvent* a, const TSchedulerListEntry& b) {
    // A made entry is checked through its copy.
    if (b.IsMade()) return ViewConflict(store, a, b.get());
    if (a->IsFree() || b.IsFree()) return false;
    if (!(Earlier(a->Start(), b.Finish()) && Earlier(b.Start(), a->Finish()))) return false;
    const bool shared = a->ResourceIDCount() == 0 || b.ResourceIDCount() == 0 ||
                        a->IsSharedWithResource(b.ResourceID());
    return shared && store->CheckEventIntersect(a, b.get());
}
}  // namespace

bool TSchedulerCachedEventList::HasViewConflicts() const {
    // Three cases. While the selection moves, selected events are checked against each other. With
    // one selected event and no drag, it is checked against every listed entry. Otherwise each
    // drag copy is checked against every entry.
    const auto& selected = selection_.Entries();
    if (MovingSelection) {
        for (size_t i = 0; i < selected.size(); ++i)
            for (size_t j = i + 1; j < selected.size(); ++j)
                if (ViewConflict(Store, selected[i], selected[j])) return true;
        return false;
    }
    if (selected.size() == 1 && drag_.empty()) {
        for (const auto& e : Items)
            if (ViewConflict(Store, selected[0], e)) return true;
        return false;
    }
    for (const auto& d : drag_)
        for (const auto& e : Items) {
            if (!DragIsCopy && e.IsMade() && d->Source() == e.get()) continue;  // a moved copy leaves its place
            if (ViewConflict(Store, d.get(), e)) return true;
        }
    return false;
}

void TSchedulerCachedEventList::RememberFocusedEvent(const TSchedulerControlEvent* e) {
    // The series ID, the event's own ID unless it is an occurrence, and the index are all kept,
    // since FindFocusedEvent matches on whichever of them survives a reload.
    focusedPatternID_ = focusedSourceID_ = Variant::Null();
    focusedIndex_ = -1;
    if (!e) return;
    if (TSchedulerEvent* p = e->Pattern()) focusedPatternID_ = p->ID();
    if (e->EventType() != etOccurrence) focusedSourceID_ = e->ID();
    focusedIndex_ = e->RecurrenceIndex();
}

TSchedulerControlEvent* TSchedulerCachedEventList::FindFocusedEvent() const {
    // The store's last posted event wins when nothing was remembered or it belongs to a series,
    // and among its entries the remembered index is preferred. Next comes a non-occurrence with
    // the remembered ID, then any entry of the remembered series, again preferring the index.
    const bool remembered = !focusedPatternID_.IsNullOrEmpty() || !focusedSourceID_.IsNullOrEmpty();
    TSchedulerEvent* last = Store ? Store->LastPostedEvent() : nullptr;
    if (last && !last->IsDetached() && (!remembered || last->Pattern() || last->EventType() == etPattern)) {
        const Entry* any = nullptr;
        for (const Entry* e : visible_) {
            const bool fromIt = e->IsSourceEvent(last) || (e->EventType() == etOccurrence && e->Pattern() == last);
            if (!fromIt) continue;
            if (e->RecurrenceIndex() == focusedIndex_) return e->get();
            if (!any) any = e;
        }
        if (any) return any->get();
    }
    if (!focusedSourceID_.IsNullOrEmpty())
        for (const Entry* e : visible_)
            if (e->EventType() != etOccurrence && e->ID().ValueEquals(focusedSourceID_)) return e->get();
    if (!focusedPatternID_.IsNullOrEmpty()) {
        const Entry* any = nullptr;
        for (const Entry* e : visible_) {
            TSchedulerEvent* p = e->Pattern();
            if (!p || !p->ID().ValueEquals(focusedPatternID_)) continue;
            if (e->RecurrenceIndex() == focusedIndex_) return e->get();
            if (!any) any = e;
        }
        return any ? any->get() : nullptr;
    }
    return nullptr;
}

// ---- content navigation ------------------------------------------------------

void CalculateContentNavigation(TCustomSchedulerStorage& store,
                                std::vector<TSchedulerContentNavigationInfo>& entries,
                                TDateTime rangeStart, TDateTime rangeEnd) {
    // Back is the distance from an event's start to rangeStart, and Forward from rangeEnd to its
    // start. kMaxDateTime means none: an event starting 3 days before the range gives Back 3.
    TSchedulerContentNavigationInfo all;
    auto measure = [&](TSchedulerEvent* e, TSchedulerContentNavigationInfo& info) {
        const int type = e->EventType();
        // Occurrences and exceptions are skipped; a series is measured through its calculator,
        // which skips indices that have an exception.
        if (type == etException || type == etOccurrence) return;
        TDateTime back = kMaxDateTime, forward = kMaxDateTime;
        if (type == etPattern) {
            TSchedulerOccurrenceCalculator calc(e->RecurrenceInfo().Series(), e->Start(), kLastDayOfSeries,
                                                false, store.Locale());
            // Long-running series need no walk through their distant past.
            calc.SetJumpBound(static_cast<int64_t>(DateOf(rangeStart)) - 62);
            calc.GetDistances(rangeEnd, rangeStart, [e](int i) { return e->FindException(i) != nullptr; },
                              back, forward);
        } else {
            if (Earlier(e->Start(), rangeStart)) back = DaysBetween(e->Start(), rangeStart);
            if (Earlier(rangeEnd, e->Start())) forward = DaysBetween(rangeEnd, e->Start());
        }
        info.Back = std::min(info.Back, back);
        info.Forward = std::min(info.Forward, forward);
    };
    // An event with resources feeds each entry it shares a resource with. Resourceless events, and
    // all events when there are no entries, feed the common minimum.
    for (int i = 0; i < store.EventCount(); ++i) {
        TSchedulerEvent* e = store.Events(i);
        bool matched = false;
        if (e->ResourceIDCount() > 0)
            for (auto& entry : entries)
                if (!IsEmptyID(entry.ResourceID) && e->IsSharedWithResource(entry.ResourceID)) {
                    measure(e, entry);
                    matched = true;
                }
        if (!matched && (e->ResourceIDCount() == 0 || entries.empty())) measure(e, all);
    }
    // Every entry also takes the minimum of the events without a resource.
    for (auto& entry : entries) {
        entry.Back = std::min(entry.Back, all.Back);
        entry.Forward = std::min(entry.Forward, all.Forward);
    }
}

// ---- store searches ------------------------------------------------------------

// A series starts at most once a day, so the entries of a period have a
// bound known before the walk. Reserving it spares the list its growth: each
// doubling would copy every entry into fresh memory, and fresh memory is most
// of what a long listing costs. Pages reserved beyond what the walk fills are
// never touched, so they take address space, not memory; past a bound the
// list grows as usual.
void TCustomSchedulerStorage::ReserveListing(TSchedulerFilteredEventList& list, TDateTime start,
                                             TDateTime finish) const {
    constexpr double kMaxReserved = 16.0 * 1024 * 1024;  // entries
    // The negated tests also reject NaN. A span of 16M days or more, or a negative one, reserves
    // nothing.
    if (!(DaysBetween(start, finish) >= 0) || !(DaysBetween(start, finish) < kMaxReserved)) return;
    // A period from day 45000 to 45006 gives 6 + 6 = 12 days. A series lasting 1.5 days then adds
    // 12 + 2 = 14 entries to the bound.
    const double days = DateOf(finish) - DateOf(start) + 6;  // and the list's bias either side
    double bound = static_cast<double>(list.Items.size());
    for (const auto& e : events_) {
        if (e->EventType() != etPattern) {
            bound += 1;
            continue;
        }
        const double length = DaysBetween(e->Start(), e->Finish());
        bound += days + (length > 0 && length < kMaxReserved ? std::ceil(length) : 0);
        // Once the bound passes the cap, nothing is reserved and the list grows as usual.
        if (bound > kMaxReserved) return;
    }
    if (bound > static_cast<double>(list.Items.capacity())) {
        list.Items.reserve(static_cast<size_t>(bound));
        AdviseLargePages(list.Items.data(), list.Items.capacity() * sizeof(TSchedulerListEntry));
    }
}

// A resource array lists an event through its first element that lists it, so it appears once. An
// empty element means any resource, and the result tells whether anything was listed.
bool TCustomSchedulerStorage::GetEvents(TSchedulerFilteredEventList& list, TDateTime start,
                                        TDateTime finish, const Variant& resource) {
    list.Init(this, start, finish);
    list.ReminderMode = false;
    const int32_t firstDay = static_cast<int32_t>(DateOf(start));
    // The day range for the actual-range filter ends one day past finish's date, so the whole last
    // day counts.
    const int32_t lastDay = static_cast<int32_t>(DateOf(finish)) + 1;
    ReserveListing(list, start, finish);
    for (auto& e : events_) {
        if (UseActualTimeRange && !e->IntersectsActualRange(firstDay, lastDay)) continue;
        if (resource.IsArray()) {
            for (const auto& r : resource.Array()) {
                const size_t before = list.Count();
                list.AddEvent(e.get(), r.IsNullOrEmpty() ? Variant::Null() : r);
                if (list.Count() > before) break;
            }
        } else {
            list.AddEvent(e.get(), resource);
        }
    }
    list.EndAdding();
    return list.Count() > 0;
}

void TCustomSchedulerStorage::GetReminderEvents(TSchedulerFilteredEventList& list, TDateTime now) {
    // The period runs from NullDate to 14 days past today. Now comes from the reminder manager
    // when there is one, so snoozed time is judged on its clock.
    list.Init(this, NullDate, std::trunc(now) + 14);
    list.ReminderMode = true;
    list.Now = reminders_ ? reminders_->GetNow() : now;
    for (auto& e : events_) list.AddEvent(e.get(), Variant::Null());
    list.EndAdding();
}

bool TCustomSchedulerStorage::FindAvailableTime(TSchedulerEvent* event, TDateTime& start,
                                                TDateTime& finish) {
    // false both when the event has no conflict and when no free time is found.
    if (!event || !event->Conflicts(true)) return false;
    const TDateTime length = event->Duration();
    const Variant resource = event->ResourceID();
    if (event->EventType() != etPattern) {
        if (event->AllDayEvent()) {
            const double first = std::trunc(event->Start());
            // An all-day event tries each day from its own up to ConflictSearchDays later. The
            // span checked is shrunk one second at each end, so events that only touch the day's
            // edges do not count.
            for (int i = 0; i <= ConflictSearchDays; ++i) {
                const double day = first + i;
                TSchedulerFilteredEventList list;
                GetEvents(list, AddDays(day, kOneSecond), AddDays(day, length - kOneSecond), resource);
                bool busy = false;
                for (const auto& c : list.Items)
                    if (!c.IsSourceEvent(event) && !c.IsFree()) busy = true;
                if (!busy) {
                    start = day;
                    finish = AddDays(day, length);
                    return true;
                }
            }
            return false;
        }
        const TDateTime requested = event->Start();
        // Free ranges run from the requested date to 2 × ConflictSearchDays days past the finish
        // date. Note the order: range finish before range start.
        TSchedulerEventConflictsInfo info(this, event, resource,
                                          std::trunc(event->Finish()) + 2 * ConflictSearchDays,
                                          std::trunc(requested), true);
        for (const auto& [from, to] : info.FreeRanges()) {
            // A range must hold the event, and it must end no earlier than the requested start
            // plus the length. The 1e-9 day absorbs rounding in the subtraction.
            if (DaysBetween(from, to) + 1e-9 < length) continue;
            if (DaysBetween(requested, CutToMinute(AddDays(to, -length))) + 1e-9 < 0) continue;
            start = Earlier(from, requested) ? requested : from;
            finish = AddDays(start, length);
            return true;
        }
        return false;
    }
    // A series: try its start 10, 20, ... minutes later, up to a day.
    const TDateTime original = event->Start();
    bool found = false;
    event->BeginEditing();
    // Up to 144 steps of 10 minutes, a full day. The start is restored and the edit cancelled
    // whether or not a time was found.
    for (int step = 1; step <= 144 && !found; ++step) {
        event->MoveTo(AddDays(original, step * 10.0 / 1440.0));
        if (!event->Conflicts(true)) {
            start = event->Start();
            finish = event->Finish();
            found = true;
        }
    }
    event->MoveTo(original);
    event->CancelEditing();
    return found;
}

// ---- conflicts ---------------------------------------------------------------

TSchedulerEventConflictsInfo::TSchedulerEventConflictsInfo(TSchedulerEvent* event,
                                                           bool includeResourceless)
    : includeResourceless_(includeResourceless), event_(event), store_(event->Storage()) {
    // Free ranges are found within the event's own span, which Calculate(true) takes from the
    // event.
    resourceID_ = event->ResourceID();
    Calculate(true);
}

// Checks the event's occurrences in the given range for a real conflict; candidates are left
// filled only when one is found.
TSchedulerEventConflictsInfo::TSchedulerEventConflictsInfo(TSchedulerEvent* event,
                                                           TDateTime rangeFinish,
                                                           TDateTime rangeStart,
                                                           bool includeResourceless)
    : includeResourceless_(includeResourceless), event_(event), store_(event->Storage()),
      rangeStart_(rangeStart), rangeFinish_(rangeFinish) {
    resourceID_ = event->ResourceID();
    Calculate(false);
}

// With no event, finds free ranges in the given range for a resource, ignoring the excluded event
// and anything related to it.
TSchedulerEventConflictsInfo::TSchedulerEventConflictsInfo(TCustomSchedulerStorage* store,
                                                           TSchedulerEvent* excluded,
                                                           const Variant& resourceID,
                                                           TDateTime rangeFinish,
                                                           TDateTime rangeStart,
                                                           bool includeResourceless)
    : includeResourceless_(includeResourceless), excluded_(excluded), store_(store),
      rangeStart_(rangeStart), rangeFinish_(rangeFinish), resourceID_(resourceID) {
    Calculate(true);
}

namespace {
// The stored event an event or working copy stands for: an occurrence's
// series, a copy's source while the store holds it, else the event itself.
TSchedulerEvent* StoredBehind(TSchedulerEvent* e) {
    // The series is returned even when it is null, which RelatedStored treats as unrelated.
    if (auto* c = dynamic_cast<TSchedulerControlEvent*>(e)) {
        if (c->EventType() == etOccurrence) return c->Pattern();
        return c->Source() ? c->Source() : e;
    }
    return e;
}

// The same for a list entry, made only when nothing stored is left behind it.
TSchedulerEvent* StoredBehind(const TSchedulerListEntry& e) {
    // Made entries answer Source through their copy, so the stored event is reached without making
    // a copy.
    if (e.EventType() == etOccurrence) return e.Pattern();
    if (TSchedulerEvent* s = e.Source()) return s;
    return e.get();
}
}  // namespace

bool TSchedulerEventConflictsInfo::Related(const TSchedulerListEntry& a, TSchedulerEvent* b) const {
    // Both sides are reduced to stored events before being compared.
    return b && RelatedStored(StoredBehind(a), StoredBehind(b));
}

bool TSchedulerEventConflictsInfo::RelatedStored(TSchedulerEvent* x, TSchedulerEvent* y) const {
    // Related means one event, one stored record, one ID, or a series link. Unsaved events relate
    // only to themselves.
    if (x == y) return true;
    if (!x || !y) return false;  // an occurrence whose series is gone
    if (x->RecordIndex() >= 0 && y->RecordIndex() >= 0 && x->RecordIndex() == y->RecordIndex())
        return true;
    if (x->RecordIndex() < 0 || y->RecordIndex() < 0) return false;
    if (SameID(x->ID(), y->ID())) return true;
    const int tx = x->EventType(), ty = y->EventType();
    // When both types lie in 1..4, a parent ID matching the other's ID, or two equal parent IDs,
    // also relates them.
    const bool sx = tx >= 1 && tx <= 4, sy = ty >= 1 && ty <= 4;
    if (sx && sy) {
        if (SameID(x->Value(fiParentID), y->ID()) || SameID(y->Value(fiParentID), x->ID())) return true;
        if (SameID(x->Value(fiParentID), y->Value(fiParentID))) return true;
    }
    return false;
}

bool TSchedulerEventConflictsInfo::IsCandidate(const TSchedulerListEntry& c) const {
    // A candidate must overlap the range. A resourceless one counts only with includeResourceless,
    // and it must share the event's resource unless that resource is empty in resourceless mode.
    if (!(Earlier(c.Start(), rangeFinish_) && Earlier(rangeStart_, c.Finish()))) return false;
    if (!includeResourceless_ && c.ResourceIDCount() == 0) return false;
    if (event_) {
        if (!c.IsSharedWithResource(resourceID_) && !(includeResourceless_ && IsEmptyID(resourceID_)))
            return false;
        if (Related(c, event_)) return false;
    }
    if (excluded_ && Related(c, excluded_)) return false;
    return true;
}

void TSchedulerEventConflictsInfo::Calculate(bool findFreeTime) {
    candidates_.Items.clear();
    freeRanges_.clear();
    // Previous results are cleared. In free-time mode with an event the range becomes the event's
    // span, and a free event yields neither conflicts nor free ranges.
    if (event_ && findFreeTime) {
        rangeStart_ = event_->Start();
        rangeFinish_ = event_->Finish();
    }
    if (event_ && event_->IsFree()) return;
    const Variant resource = IsEmptyID(resourceID_) && !resourceID_.IsArray() ? Variant::Null() : resourceID_;
    // The fetch is widened a day each side so events reaching in from outside the range are seen.
    store_->GetEvents(candidates_, AddDays(rangeStart_, -1), AddDays(rangeFinish_, 1),
                      includeResourceless_ ? Variant::Null() : resource);
    auto& items = candidates_.Items;
    if (findFreeTime) {
        // A stable sort by start is needed by the block merge below, which relies on start order.
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return Earlier(a.Start(), b.Start()); });
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const auto& c) {
                                       return c.IsFree() || !IsCandidate(c) ||
                                              (excluded_ && c.IsSourceEvent(excluded_));
                                   }),
                    items.end());
        // Free ranges between the busy blocks, found on the linear line.
        const double first = ToLinear(rangeStart_), last = ToLinear(rangeFinish_);
        auto addGap = [&](double from, double to) {
            from = std::max(from, first);
            to = std::min(to, last);
            // A gap whose ends fall in the same minute is dropped.
            if (to > from && CutToMinute(FromLinear(to)) != CutToMinute(FromLinear(from)))
                freeRanges_.push_back({FromLinear(from), FromLinear(to)});
        };
        if (items.empty()) {
            addGap(first, last);
            return;
        }
        double cursor = first;
        // Overlapping busy entries merge into one block. With a 9:00–17:00 range and busy
        // 10:00–11:00 and 10:30–12:00, the free ranges are 9:00–10:00 and 12:00–17:00.
        for (size_t i = 0; i < items.size();) {
            addGap(cursor, ToLinear(items[i].Start()));
            double blockEnd = ToLinear(items[i].Finish());
            size_t j = i + 1;
            while (j < items.size() && ToLinear(items[j].Start()) < blockEnd) {
                blockEnd = std::max(blockEnd, ToLinear(items[j].Finish()));
                ++j;
            }
            cursor = std::max(cursor, blockEnd);
            i = j;
        }
        addGap(cursor, last);
        return;
    }
    // The conflict check: the event's own occurrences against the candidates.
    std::vector<std::shared_ptr<TSchedulerControlEvent>> own;
    TSchedulerFilteredEventList series;
    // A series, or an event about to become one, is checked occurrence by occurrence; any other
    // event as one copy.
    if (event_->EventType() == etPattern || event_->PatternPending()) {
        event_->RecurrenceInfo().GetOccurrences(series, rangeStart_, rangeFinish_);
        own.assign(series.Items.begin(), series.Items.end());
    } else {
        own.push_back(std::make_shared<TSchedulerControlEvent>(event_));
    }
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const auto& c) {
                                   return c.IsFree() || c.IsSourceEvent(event_) || Related(c, event_);
                               }),
                items.end());
    for (const auto& o : own) {
        for (const auto& c : items) {
            if (!(Earlier(o->Start(), c.Finish()) && Earlier(c.Start(), o->Finish()))) continue;
            bool shared = o->IsSharedWithResource(c.ResourceID()) || c.IsSharedWithResource(o->ResourceID());
            if (!includeResourceless_ && c.ResourceIDCount() == 0) shared = false;
            if (includeResourceless_ && (c.ResourceIDCount() == 0 || o->ResourceIDCount() == 0)) shared = true;
            // On the first real conflict the candidates stay listed, so a non-empty candidate list
            // means a conflict.
            if (shared && store_->CheckEventIntersect(o.get(), c.get())) return;  // a real conflict
        }
    }
    // No conflict found: the candidates are cleared.
    items.clear();
}

// ---- resources -------------------------------------------------------------

// ---- blobs -------------------------------------------------------------------

namespace {
constexpr int32_t kVariantArrayType = 8204;

// The layout is an int32 type tag, an int32 total length including these 8 bytes, then one tagged
// value.
Variant ArrayBlob(const Variant& array) {
    std::string body;
    WriteTaggedValue(body, array);
    std::string out;
    PutInt32(out, kVariantArrayType);
    PutInt32(out, static_cast<int32_t>(body.size() + 8));
    return Variant(out + body);
}

bool ReadArrayBlob(const Variant& value, Variant& out) {
    if (!value.IsString()) return false;
    const std::string& b = value.Bytes();
    // The tag, the total length and the body must agree. A negative length turns into a large
    // unsigned value and fails the size test.
    if (b.size() <= 8 || GetInt32(b, 0) != kVariantArrayType ||
        static_cast<size_t>(static_cast<uint32_t>(GetInt32(b, 4))) != b.size())
        return false;
    size_t pos = 8;
    Variant v;
    // The body must hold exactly one tagged array with no bytes left over.
    if (!ReadTaggedValue(b, pos, v) || !v.IsArray() || pos != b.size()) return false;
    out = std::move(v);
    return true;
}
}  // namespace

Variant ResourceIDToStored(const Variant& id) {
    // Non-arrays are stored as they are. An empty array becomes null, a single element is stored
    // alone, and longer arrays become a blob.
    if (!id.IsArray()) return id;
    const auto& a = id.Array();
    if (a.empty()) return Variant::Null();
    if (a.size() == 1) return a[0];
    return ArrayBlob(id);
}

Variant ResourceIDFromStored(const Variant& value) {
    Variant out;
    // Anything that does not read as an array blob comes back unchanged.
    if (ReadArrayBlob(value, out)) return out;
    return value;
}

Variant TaskLinksToStored(const TSchedulerEventLinks& links) {
    // No links store null; otherwise each link's data goes into one array blob.
    if (links.Count() == 0) return Variant::Null();
    std::vector<Variant> items;
    for (const auto& l : links.All()) items.push_back(l.GetData());
    return ArrayBlob(Variant(items));
}

Variant ReminderResourcesToStored(const TSchedulerReminderResourcesData& data) {
    // The layout is a version byte, an int32 count, an int32 total length including these 9 header
    // bytes, then per resource: dismiss date, tagged resource ID, reminder date.
    if (data.Resources.empty()) return Variant::Null();
    std::string body;
    for (const auto& r : data.Resources) {
        PutDouble(body, r.DismissDate);
        WriteTaggedValue(body, r.ResourceID);
        PutDouble(body, r.ReminderDate);
    }
    std::string out;
    out.push_back(static_cast<char>(data.Version));
    PutInt32(out, static_cast<int32_t>(data.Resources.size()));
    PutInt32(out, static_cast<int32_t>(body.size() + 9));
    return Variant(out + body);
}

TSchedulerReminderResourcesData ReminderResourcesFromStored(const Variant& value) {
    TSchedulerReminderResourcesData data;
    if (!value.IsString()) return data;
    const std::string& b = value.Bytes();
    // Only version 3 is read, and every failed check returns empty data.
    if (b.size() <= 9 || static_cast<uint8_t>(b[0]) != 3) return data;
    const int32_t count = GetInt32(b, 1);
    const int32_t length = GetInt32(b, 5);
    if (count <= 0 || static_cast<size_t>(static_cast<uint32_t>(length)) != b.size()) return data;
    // Each entry takes at least 17 bytes: a count beyond that is a lie.
    if (static_cast<uint64_t>(count) * 17 > b.size() - 9) return data;
    size_t pos = 9;
    std::vector<TSchedulerReminderResource> items;
    for (int32_t i = 0; i < count; ++i) {
        TSchedulerReminderResource r;
        // Each read first checks the bytes left. A truncated entry gives empty data rather than a
        // partial list.
        if (b.size() - pos < 8) return {};
        r.DismissDate = GetDouble(b, pos);
        pos += 8;
        if (!ReadTaggedValue(b, pos, r.ResourceID)) return {};
        if (b.size() - pos < 8) return {};
        r.ReminderDate = GetDouble(b, pos);
        pos += 8;
        items.push_back(std::move(r));
    }
    data.Resources = std::move(items);
    return data;
}

}  // namespace telvo::calendar
