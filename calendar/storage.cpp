#include "calendar/storage.h"

#include <algorithm>
#include <cmath>

#include "calendar/memory.h"
#include "calendar/reminders.h"
#include "common/text.h"

namespace telvo::calendar {

TCustomSchedulerStorage::TCustomSchedulerStorage(std::unique_ptr<IRowStore> rows,
                                                 ITimerFactory* timers)
    : rows_(rows ? std::move(rows) : std::make_unique<TMemoryRowStore>(kBuiltInFieldCount)) {
    rebuilding_ = true;
    while (rows_->ColumnCount() < kBuiltInFieldCount) rows_->InsertColumn(rows_->ColumnCount());
    rows_->OnChanged = [this] { OnRowsChanged(); };
    rows_->OnRecordChanged = [this](int record, bool appended) { OnRecordChanged(record, appended); };
    rows_->OnRecordsDeleted = [this](const std::vector<int>& records) { OnRecordsDeleted(records); };
    rows_->OnUpdateEnded = [this] { SettleIfFree(); };
    rows_->OnWriteFailed = [this](const std::string& message) { ReportError(message); };
    reminders_ = std::make_unique<TSchedulerReminders>(this, timers);
    rebuilding_ = false;
    FullRefresh();
}

TCustomSchedulerStorage::~TCustomSchedulerStorage() {
    destroying_ = true;
    NotifyListeners(true);
    reminders_.reset();
    rows_->OnChanged = nullptr;
    rows_->OnRecordChanged = nullptr;
    rows_->OnRecordsDeleted = nullptr;
    rows_->OnUpdateEnded = nullptr;
    rows_->OnWriteFailed = nullptr;
    notices_.clear();
    dirty_.clear();
    // Handles held elsewhere keep their values and lose the store.
    for (auto* list : {&newEvents_, &events_})
        for (auto& e : *list) {
            Detach(e.get(), e.use_count() > 1);
            e->store_ = nullptr;
        }
    newEvents_.clear();
    events_.clear();
}

const Clock& TCustomSchedulerStorage::ClockRef() const {
    return clock_ ? *clock_ : CurrentClock();
}

int TCustomSchedulerStorage::RecordCount() const { return rows_->RecordCount(); }

Variant TCustomSchedulerStorage::GetValue(int record, int field) const {
    if (record == kNoRecord || record < 0) return Variant::Null();
    return rows_->GetValue(record, field);
}

void TCustomSchedulerStorage::SetValue(int record, int field, const Variant& value) {
    if (record == kNoRecord || record < 0) return;  // never row -1
    if (rows_->GetValue(record, field).Identical(value)) return;
    {
        IRowStore::OwnerCall own(*rows_);
        rows_->SetValue(record, field, value);
    }
    // The rows keep the store's own writes to themselves: their event is
    // read again here.
    if (static_cast<size_t>(record) < byRecord_.size())
        if (TSchedulerEvent* e = byRecord_[static_cast<size_t>(record)]) MarkDirty(e);
    SettleIfFree();
}

Variant TCustomSchedulerStorage::GetRecordID(int record) const { return rows_->RecordID(record); }

TSchedulerEvent* TCustomSchedulerStorage::GetEventByID(const Variant& id) const {
    // The first in list order of the events with that ID.
    TSchedulerEvent* found = nullptr;
    auto [from, to] = byID_.equal_range(id);
    for (auto it = from; it != to; ++it)
        if (it->second->ID().ValueEquals(id) && (!found || it->second->listPosition_ < found->listPosition_))
            found = it->second;
    return found;
}

size_t TCustomSchedulerStorage::IdKey::Hash(const Variant& v) {
    if (v.IsString()) return std::hash<std::string_view>()(v.Bytes());
    if (v.IsNumber()) {
        const double d = v.ToDouble();
        return std::hash<double>()(d == 0 ? 0.0 : d);  // -0 and 0 are one key
    }
    return 0;  // no value, or a list: all such keys compare equal
}

void TCustomSchedulerStorage::IndexEvent(TSchedulerEvent* e) {
    if (!IsEmptyID(e->id_)) byID_.emplace(&e->id_, e);
}

bool TCustomSchedulerStorage::UnindexEvent(TSchedulerEvent* e) {
    auto [from, to] = byID_.equal_range(e->id_);
    for (auto it = from; it != to; ++it)
        if (it->second == e) {
            byID_.erase(it);
            return true;
        }
    return false;
}

TSchedulerEvent* TCustomSchedulerStorage::FindPattern(const Variant& id, const TSchedulerEvent* except) const {
    auto [from, to] = byID_.equal_range(id);
    for (auto it = from; it != to; ++it)
        if (it->second != except && it->second->ID().ValueEquals(id) && it->second->EventType() == etPattern)
            return it->second;
    return nullptr;
}

// ---- fields ----------------------------------------------------------------

bool TCustomSchedulerStorage::IsPatternField(int index) const {
    switch (index) {
        case fiCaption: case fiLabelColor: case fiLocation: case fiMessage: case fiOptions:
        case fiReminderDate: case fiReminderMinutesBeforeStart: case fiState:
        case fiReminderResourcesData:
            return true;
        default: return index >= kBuiltInFieldCount;
    }
}

const TSchedulerStorageField* TCustomSchedulerStorage::FieldByName(const std::string& name) const {
    for (const auto& f : customFields_)
        if (SameText(f.Name, name)) return &f;
    return nullptr;
}

int TCustomSchedulerStorage::AddCustomField(const std::string& name, const std::string& valueType) {
    if (const auto* f = FieldByName(name)) return f->Index;
    TSchedulerStorageField f;
    f.Index = FieldCount();
    f.Name = name;
    f.ValueType = valueType;
    customFields_.push_back(f);
    {
        IRowStore::OwnerCall own(*rows_);
        rows_->InsertColumn(f.Index);
    }
    OnRowsChanged();
    return f.Index;
}

void TCustomSchedulerStorage::RemoveCustomField(const std::string& name) {
    for (size_t i = 0; i < customFields_.size(); ++i) {
        if (!SameText(customFields_[i].Name, name)) continue;
        const int column = customFields_[i].Index;
        customFields_.erase(customFields_.begin() + static_cast<long>(i));
        for (size_t j = 0; j < customFields_.size(); ++j)
            customFields_[j].Index = kBuiltInFieldCount + static_cast<int>(j);
        {
            IRowStore::OwnerCall own(*rows_);
            rows_->RemoveColumn(column);
        }
        OnRowsChanged();
        return;
    }
}

void TCustomSchedulerStorage::SetStoreUsingGlobalTime(bool v) {
    globalTime_ = v;
    if (v) {
        const TDateTime now = Now();
        timeBias_ = LocalToUtc(now) - now;
    } else {
        timeBias_ = 0;
    }
    for (auto& e : events_) e->InvalidateTimes();
    CheckChanged();
}

void TCustomSchedulerStorage::SetLocale(const CalendarLocale& locale) {
    locale_ = locale;
    CheckChanged();  // every series may fall on other days now
}

// ---- listeners and batches ---------------------------------------------------

void TCustomSchedulerStorage::AddListener(IStoreListener* l) {
    if (l && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void TCustomSchedulerStorage::RemoveListener(IStoreListener* l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void TCustomSchedulerStorage::NotifyListeners(bool removing) {
    if (batchLevel_ > 0 && !removing) return;
    if (removing) {
        for (size_t i = listeners_.size(); i-- > 0;)
            if (i < listeners_.size()) listeners_[i]->StoreRemoved(this);
        return;
    }
    if (IsLocked()) return;
    if (listeners_.empty()) {
        // Nobody to tell (a store being opened): the notices just go.
        for (auto& e : notices_) e->notice_ = 0;
        notices_.clear();
        changePending_ = false;
        return;
    }
    // Taken first: a listener may change the store, which notes anew.
    std::vector<TSchedulerEventHandle> added, changed, removed;
    std::vector<TSchedulerEventHandle> noted;
    noted.swap(notices_);
    for (auto& e : noted) {
        switch (e->notice_) {
            case 1: added.push_back(e); break;
            case 2: changed.push_back(e); break;
            case 3: removed.push_back(e); break;
            default: break;  // added and removed again: never seen
        }
        e->notice_ = 0;
    }
    const bool any = !added.empty() || !changed.empty() || !removed.empty();
    for (size_t i = listeners_.size(); i-- > 0;) {
        if (i >= listeners_.size()) continue;
        IStoreListener* l = listeners_[i];
        changePending_ = false;
        if (any) {
            l->BatchBegin(this);
            for (const auto& e : added) l->EventAdded(this, e);
            for (const auto& e : changed) l->EventChanged(this, e);
            for (const auto& e : removed) l->EventRemoved(this, e);
            l->BatchEnd(this);
        }
        if (i < listeners_.size() && listeners_[i] == l) l->StoreChanged(this);
    }
}

namespace {
enum : uint8_t { kNoNotice = 0, kAdded = 1, kChanged = 2, kRemoved = 3, kDropped = 4 };

// Runs its call when the scope is left, also by an exception.
template <class F>
struct OnExit {
    F f;
    ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;
}  // namespace

void TCustomSchedulerStorage::Notice(TSchedulerEvent* e, uint8_t kind) {
    if (destroying_ || e->isControl_) return;
    uint8_t& state = e->notice_;
    if (state == kNoNotice) {
        state = kind;
        notices_.push_back(e->shared_from_this());
        return;
    }
    if (kind == kRemoved) state = state == kAdded ? kDropped : kRemoved;
    else if (kind == kAdded) state = kAdded;
}

void TCustomSchedulerStorage::MarkDirty(TSchedulerEvent* e) {
    if (e->dirty_ || e->detached_) return;
    e->dirty_ = true;
    dirty_.push_back(e->shared_from_this());
}

void TCustomSchedulerStorage::CheckChanged() {
    changePending_ = rows_->InUpdate() || batchLevel_ > 0;
    if (!changePending_) NotifyListeners(false);
}

void TCustomSchedulerStorage::BeginUpdate() {
    ++batchLevel_;
    rows_->BeginUpdate();
}

void TCustomSchedulerStorage::EndUpdate() {
    if (batchLevel_ == 0) return;
    struct Flag {
        bool& f;
        ~Flag() { f = false; }
    } flag{endingUpdate_};
    endingUpdate_ = true;
    if (batchLevel_ == 1) {
        // Pending new events are posted, except computed occurrences.
        for (size_t i = newEvents_.size(); i-- > 0;) {
            if (i >= newEvents_.size()) continue;
            TSchedulerEvent* e = newEvents_[i].get();
            if (e->EventType() == etOccurrence || e->editLevel_ != 1) continue;
            e->Post();
        }
        if (!deletionQueue_.empty()) {
            std::vector<int> q;
            q.swap(deletionQueue_);
            std::vector<int> gone;
            {
                IRowStore::OwnerCall own(*rows_);
                gone = rows_->DeleteRecords(q);
            }
            DropRecords(gone);
        }
    }
    --batchLevel_;
    rows_->EndUpdate();
    if (batchLevel_ == 0 && rebuildPending_) FullRefresh();
    SettleIfFree();
    if (changePending_) CheckChanged();
}

void TCustomSchedulerStorage::OnRowsChanged() {
    rowsReplaced_ = true;
    FullRefresh();
}

// ---- one record at a time ----------------------------------------------------

void TCustomSchedulerStorage::OnRecordChanged(int record, bool appended) {
    if (destroying_) return;
    if (appended) {
        // A record added under the store: a new stored event for it.
        auto h = std::make_shared<TSchedulerEvent>(this, record);
        h->listPosition_ = static_cast<int>(events_.size());
        events_.push_back(h);
        Notice(h.get(), kAdded);
        TakeRecord(h.get(), record);
    } else if (record >= 0 && static_cast<size_t>(record) < byRecord_.size()) {
        if (TSchedulerEvent* e = byRecord_[static_cast<size_t>(record)]) MarkDirty(e);
    }
    SettleIfFree();
}

void TCustomSchedulerStorage::TakeRecord(TSchedulerEvent* e, int record) {
    if (record != static_cast<int>(byRecord_.size())) {
        rowsReplaced_ = true;
        rebuildPending_ = true;  // out of step: read everything again
    } else {
        byRecord_.push_back(e);
    }
    e->recordIndex_ = record;
    UnindexEvent(e);
    e->id_ = rows_->RecordID(record);
    IndexEvent(e);
    MarkDirty(e);
}

void TCustomSchedulerStorage::OnRecordsDeleted(const std::vector<int>& records) {
    if (destroying_) return;
    // Deleted under the store, still readable: their events keep their values.
    for (int r : records)
        if (r >= 0 && static_cast<size_t>(r) < byRecord_.size())
            if (TSchedulerEvent* e = byRecord_[static_cast<size_t>(r)]) FreeEvent(e);
    DropRecords(records);
    // The row store ends the deletion with OnUpdateEnded, which settles.
}

void TCustomSchedulerStorage::DropRecords(const std::vector<int>& records) {
    if (records.empty()) return;
    std::vector<TSchedulerEvent*> kept;
    kept.reserve(byRecord_.size());
    size_t k = 0;
    for (size_t r = 0; r < byRecord_.size(); ++r) {
        TSchedulerEvent* e = byRecord_[r];
        if (k < records.size() && records[k] == static_cast<int>(r)) {
            ++k;
            if (e) {
                // Its record is gone already: nothing left to read.
                e->recordIndex_ = kNoRecord;
                FreeEvent(e);
            }
            continue;
        }
        if (e) e->recordIndex_ = static_cast<int>(kept.size());
        kept.push_back(e);
    }
    byRecord_.swap(kept);
    RenumberPositions();
}

void TCustomSchedulerStorage::SettleIfFree() {
    if (batchLevel_ > 0 || rows_->InUpdate() || IsLocked() || deleting_) return;
    if (rebuildPending_) {
        FullRefresh();
        return;
    }
    Settle();
}

void TCustomSchedulerStorage::Settle() {
    if (dirty_.empty() && notices_.empty()) return;
    rebuilding_ = true;
    OnExit done{[this] {
        rebuilding_ = false;
        NotifyListeners(false);
    }};
    std::vector<TSchedulerEventHandle> work;
    work.swap(dirty_);
    // The reminders look again shortly, as after a rebuild.
    if (reminders_) reminders_->StopTimers();
    // Patterns first, so the exceptions of this round find them.
    std::stable_partition(work.begin(), work.end(), [](const TSchedulerEventHandle& e) {
        const int t = e->EventType();
        return t != etException && t != etCustom;
    });
    for (auto& h : work) {
        TSchedulerEvent* e = h.get();
        e->dirty_ = false;
        if (e->detached_) continue;
        RefreshEvent(e, e->notice_ == kAdded);
    }
    if (reminders_ && reminders_->Active()) reminders_->ScheduleStartScan();
}

void TCustomSchedulerStorage::RefreshEvent(TSchedulerEvent* e, bool added) {
    e->timesCached_ = false;
    Notice(e, kChanged);
    const int type = e->EventType();
    const bool pattern = type == etPattern;
    if (e->linkedAsPattern_ && !pattern) {
        DissolveChain(e);
    } else if (pattern) {
        if (!e->linkedAsPattern_ && !added) {
            // A series now: the changed and deleted occurrences naming it join it.
            e->linkedAsPattern_ = true;
            for (auto& x : events_) {
                const int t = x->EventType();
                if ((t == etException || t == etCustom) && x.get() != e && !x->Pattern() &&
                    x->Value(fiParentID).ValueEquals(e->ID())) {
                    e->InsertException(x.get());
                    x->linkedIndex_ = x->RecurrenceIndex();
                }
            }
        }
        // Its occurrences read its values.
        for (TSchedulerEvent* x = e->nextException_; x; x = x->nextException_) {
            x->timesCached_ = false;
            Notice(x, kChanged);
        }
    }
    e->linkedAsPattern_ = pattern;
    if (type == etException || type == etCustom) LinkException(e);
    else if (!pattern) Unchain(e);
    // Its task links, read again.
    for (const auto& item : e->links_.All())
        if (TSchedulerEvent* t = item.LinkedEvent) {
            auto& preds = t->linkedEvents_;
            preds.erase(std::remove(preds.begin(), preds.end(), e), preds.end());
        }
    e->links_.Clear(false);
    e->LoadLinks();
}

void TCustomSchedulerStorage::LinkException(TSchedulerEvent* e) {
    const Variant parent = e->Value(fiParentID);
    TSchedulerEvent* p = IsEmptyID(parent) ? nullptr : FindPattern(parent, e);
    TSchedulerEvent* old = e->pattern_ && !e->pattern_->detached_ ? e->pattern_.get() : nullptr;
    bool inChain = false;
    if (old)
        for (TSchedulerEvent* x = old->nextException_; x; x = x->nextException_)
            if (x == e) inChain = true;
    if (inChain && old == p && e->linkedIndex_ == e->RecurrenceIndex()) return;
    if (inChain) {
        Unchain(e);
        Notice(old, kChanged);
    }
    if (!p) {
        e->pattern_.reset();
        return;
    }
    p->InsertException(e);
    e->linkedIndex_ = e->RecurrenceIndex();
    Notice(p, kChanged);
}

void TCustomSchedulerStorage::Unchain(TSchedulerEvent* e) {
    TSchedulerEvent* p = e->pattern_ ? e->pattern_.get() : nullptr;
    if (!p || p == e) return;
    for (TSchedulerEvent** link = &p->nextException_; *link; link = &(*link)->nextException_)
        if (*link == e) {
            *link = e->nextException_;
            e->nextException_ = nullptr;
            break;
        }
    if (!e->isControl_) e->pattern_.reset();
}

void TCustomSchedulerStorage::DissolveChain(TSchedulerEvent* pattern) {
    TSchedulerEvent* x = pattern->nextException_;
    pattern->nextException_ = nullptr;
    while (x) {
        TSchedulerEvent* next = x->nextException_;
        x->nextException_ = nullptr;
        x->pattern_.reset();
        Notice(x, kChanged);
        x = next;
    }
    pattern->linkedAsPattern_ = false;
}

void TCustomSchedulerStorage::Detach(TSchedulerEvent* e, bool keepValues) {
    if (e->detached_) return;
    if (keepValues && e->recordIndex_ >= 0 && e->recordIndex_ < rows_->RecordCount()) {
        const int n = FieldCount();
        e->detachedValues_.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) e->detachedValues_[static_cast<size_t>(i)] = rows_->GetValue(e->recordIndex_, i);
    }
    e->detached_ = true;
    e->recordIndex_ = kNoRecord;
    e->timesCached_ = false;
    e->nextException_ = nullptr;
    e->linkedEvents_.clear();
    e->links_.Clear(false);
}

void TCustomSchedulerStorage::FullRefresh() {
    if (IsLocked()) return;
    rebuilding_ = true;
    OnExit done{[this] {
        rebuilding_ = false;
        NotifyListeners(false);
    }};
    DataChanged();
}

void TCustomSchedulerStorage::DataChanged() {
    if (reminders_) reminders_->StopTimers();
    if (batchLevel_ > 0) {
        // Rebuilt when the batch closes, so the reminder timers come back.
        rebuildPending_ = true;
        return;
    }
    rebuildPending_ = false;
    const bool replaced = rowsReplaced_;
    rowsReplaced_ = false;
    SynchronizeEvents(replaced);
    RenumberPositions();
    for (auto& h : dirty_) h->dirty_ = false;
    dirty_.clear();  // every event is read again here
    for (auto& e : events_) {
        e->linkedEvents_.clear();
        e->nextException_ = nullptr;
        e->pattern_.reset();
        e->linkedAsPattern_ = e->EventType() == etPattern;
    }
    // Exceptions find their pattern by ID, and join its chain in occurrence order.
    for (auto& e : events_) {
        const int type = e->EventType();
        if (type != etException && type != etCustom) continue;
        const Variant parent = e->Value(fiParentID);
        if (IsEmptyID(parent)) continue;
        if (TSchedulerEvent* p = FindPattern(parent, e.get())) {
            p->InsertException(e.get());
            e->linkedIndex_ = e->RecurrenceIndex();
        }
    }
    for (auto& e : events_) e->links_.Clear(false);
    for (auto& e : events_) e->LoadLinks();
    if (reminders_ && reminders_->Active()) reminders_->ScheduleStartScan();
}

namespace {
constexpr int kBulkEvents = 4096;
}

void TCustomSchedulerStorage::SynchronizeEvents(bool rowsReplaced) {
    std::vector<TSchedulerEventHandle> old;
    old.swap(events_);
    // The old events by ID, each found by a hash, not by a search over
    // them all sorted.
    std::unordered_multimap<const Variant*, size_t, IdKey, IdKey> oldAt;
    oldAt.reserve(old.size());
    for (size_t k = 0; k < old.size(); ++k)
        if (!IsEmptyID(old[k]->ID())) oldAt.emplace(&old[k]->ID(), k);
    std::vector<bool> taken(old.size(), false);
    const int count = RecordCount();
    events_.reserve(static_cast<size_t>(count));
    byRecord_.assign(static_cast<size_t>(count), nullptr);
    byID_.clear();
    byID_.reserve(static_cast<size_t>(count));
    // A table being opened: its events in one block, not one allocation
    // (and a page fault every few events) each.
    std::shared_ptr<TBulkArena> arena;
    if (old.empty() && count >= kBulkEvents)
        arena = std::make_shared<TBulkArena>(static_cast<size_t>(count) * (sizeof(TSchedulerEvent) + 64));
    for (int r = 0; r < count; ++r) {
        Variant id = rows_->RecordID(r);
        TSchedulerEventHandle e;
        if (!IsEmptyID(id) && !oldAt.empty()) {
            // The first in the old order of those not taken yet.
            size_t first = old.size();
            auto [from, to] = oldAt.equal_range(id);
            for (auto it = from; it != to; ++it)
                if (!taken[it->second] && it->second < first && old[it->second]->ID().ValueEquals(id)) first = it->second;
            if (first < old.size()) {
                taken[first] = true;
                e = old[first];
            }
        }
        if (!e) {
            e = arena ? std::allocate_shared<TSchedulerEvent>(TBulkAllocator<TSchedulerEvent>(arena), this, r)
                      : std::make_shared<TSchedulerEvent>(this, r);
            Notice(e.get(), kAdded);
        } else if (rowsReplaced) {
            Notice(e.get(), kChanged);
        }
        e->recordIndex_ = r;
        e->id_ = std::move(id);
        e->pattern_.reset();
        e->timesCached_ = false;
        e->nextException_ = nullptr;
        byRecord_[static_cast<size_t>(r)] = e.get();
        IndexEvent(e.get());
        events_.push_back(std::move(e));
    }
    for (size_t k = 0; k < old.size(); ++k) {
        if (taken[k]) continue;
        TSchedulerEvent* gone = old[k].get();
        if (lastPosted_ == gone) lastPosted_ = nullptr;
        Detach(gone, false);  // its record is gone already
        Notice(gone, kRemoved);
    }
}

void TCustomSchedulerStorage::ReserveEvents(size_t more) {
    events_.reserve(events_.size() + more);
    byRecord_.reserve(byRecord_.size() + more);
    byID_.reserve(byID_.size() + more);
}

void TCustomSchedulerStorage::RenumberPositions() {
    for (size_t i = 0; i < events_.size(); ++i) events_[i]->listPosition_ = static_cast<int>(i);
}

// ---- events ----------------------------------------------------------------

TSchedulerEvent* TCustomSchedulerStorage::CreateEvent() {
    auto e = std::make_shared<TSchedulerEvent>(this, -1);
    TSchedulerEvent* raw = e.get();
    newEvents_.push_back(std::move(e));
    raw->BeginEditing();
    raw->SetDefaultValues();
    return raw;
}

void TCustomSchedulerStorage::FreeEvent(TSchedulerEvent* e) {
    if (lastPosted_ == e) lastPosted_ = nullptr;
    const TSchedulerEventHandle keep = e->shared_from_this();
    // Out of its series, and its series out of it.
    if (e->EventType() == etPattern || e->linkedAsPattern_) DissolveChain(e);
    if (e->pattern_ && !e->pattern_->detached_) {
        TSchedulerEvent* p = e->pattern_.get();
        for (TSchedulerEvent** link = &p->nextException_; *link; link = &(*link)->nextException_)
            if (*link == e) {
                *link = e->nextException_;
                Notice(p, kChanged);
                break;
            }
    }
    for (TSchedulerEvent* pred : e->linkedEvents_) pred->links_.ForgetTarget(e);
    for (const auto& item : e->links_.All())
        if (TSchedulerEvent* t = item.LinkedEvent) {
            auto& preds = t->linkedEvents_;
            preds.erase(std::remove(preds.begin(), preds.end(), e), preds.end());
        }
    for (auto it = newEvents_.begin(); it != newEvents_.end(); ++it)
        if (it->get() == e) {
            newEvents_.erase(it);
            Detach(e, false);
            return;
        }
    UnindexEvent(e);
    if (e->recordIndex_ >= 0 && static_cast<size_t>(e->recordIndex_) < byRecord_.size() &&
        byRecord_[static_cast<size_t>(e->recordIndex_)] == e)
        byRecord_[static_cast<size_t>(e->recordIndex_)] = nullptr;
    Detach(e, true);
    for (auto it = events_.begin(); it != events_.end(); ++it)
        if (it->get() == e) {
            // Positions after it are renumbered by whoever deletes.
            events_.erase(it);
            Notice(e, kRemoved);
            break;
        }
}

void TCustomSchedulerStorage::ReleaseEvent(TSchedulerEvent* e) {
    for (const auto& n : newEvents_)
        if (n.get() == e) {
            FreeEvent(e);
            break;
        }
    CheckChanged();
}

bool TCustomSchedulerStorage::Ask(Question question, TSchedulerEvent* e) {
    bool handled = false;
    (ownerHooks_.*question)(this, e, handled);
    // A listener may come or go while it answers.
    for (size_t i = 0; !handled && i < listeners_.size(); ++i) (listeners_[i]->*question)(this, e, handled);
    return handled;
}

void TCustomSchedulerStorage::OwnerHooks::EventInserting(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) {
    if (store_.OnEventInserted) store_.OnEventInserted(e, handled);
}

void TCustomSchedulerStorage::OwnerHooks::EventModifying(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) {
    if (store_.OnEventModified) store_.OnEventModified(e, handled);
}

void TCustomSchedulerStorage::OwnerHooks::EventDeleting(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) {
    if (store_.OnEventDeleted) store_.OnEventDeleted(e, handled);
}

void TCustomSchedulerStorage::ReportError(const std::string& message) {
    for (size_t i = 0; i < listeners_.size(); ++i) listeners_[i]->StoreError(this, message);
}

bool TCustomSchedulerStorage::DoEventDeleted(TSchedulerEvent* e) {
    if (lastPosted_ == e) lastPosted_ = nullptr;
    return Ask(&IStoreListener::EventDeleting, e);
}

bool TCustomSchedulerStorage::DoFilterEvent(TSchedulerEvent* e) {
    bool accept = true;
    if (OnFilterEvent) OnFilterEvent(e, accept);
    return accept;
}

bool TCustomSchedulerStorage::CheckEventIntersect(TSchedulerEvent* a, TSchedulerEvent* b) {
    bool allow = false;
    if (OnEventIntersect) OnEventIntersect(a, b, allow);
    return !allow;
}

void TCustomSchedulerStorage::PostNewEvent(TSchedulerEvent* e) {
    BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{this};
    if (e->recordIndex_ != -1) return;
    auto it = std::find_if(newEvents_.begin(), newEvents_.end(),
                           [e](const auto& p) { return p.get() == e; });
    if (it == newEvents_.end()) return;
    TSchedulerEventHandle owned = std::move(*it);
    newEvents_.erase(it);
    owned->listPosition_ = static_cast<int>(events_.size());
    events_.push_back(std::move(owned));
    Notice(e, kAdded);
    if (Ask(&IStoreListener::EventInserting, e)) return;
    if (!CheckRequiredFields()) {
        FreeEvent(e);
        return;
    }
    const int count = RecordCount();
    int record;
    {
        IRowStore::OwnerCall own(*rows_);
        record = rows_->AppendRecord();
    }
    if (RecordCount() > count) {
        TakeRecord(e, record);
        // The ID index holds the event's own ID: out of it while that changes.
        bool indexed = UnindexEvent(e);
        e->BindRecord(record);
        if (indexed) IndexEvent(e);
        e->modified_ = true;  // every cached value goes into the new record
        e->EndEditing();
        indexed = UnindexEvent(e);
        e->id_ = GetRecordID(record);
        if (indexed) IndexEvent(e);
    }
}

void TCustomSchedulerStorage::PostEventChanges(TSchedulerEvent* e) {
    if (e->modified_ && Ask(&IStoreListener::EventModifying, e)) return;
    BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{this};
    const int n = FieldCount();
    for (int i = 0; i < n; ++i) WriteEventField(e, i);
}

void TCustomSchedulerStorage::WriteEventField(TSchedulerEvent* e, int index) {
    const Variant v = e->Value(index);
    TSchedulerEvent* pattern = e->Pattern();
    if (e->EventType() == etCustom && pattern && IsPatternField(index)) {
        const Variant patternValue = GetValue(pattern->recordIndex_, index);
        const Variant own = GetValue(e->recordIndex_, index);
        // A changed occurrence keeps Null in every pattern field it did not change.
        if (!(!v.Identical(patternValue) || (!own.IsNull() && !v.Identical(own)))) return;
    }
    SetValue(e->recordIndex_, index, v);
}

void TCustomSchedulerStorage::DeleteEventAt(int position) {
    if (position < 0 || position >= EventCount()) return;
    TSchedulerEvent* e = events_[static_cast<size_t>(position)].get();
    if (lastPosted_ == e) lastPosted_ = nullptr;
    if (IsLocked() || deleting_ || DoEventDeleted(e)) return;
    deleting_ = true;
    BeginUpdate();
    OnExit done{[this] {
        RenumberPositions();
        deleting_ = false;
        EndUpdate();
    }};
    if (e->recordIndex_ >= 0) deletionQueue_.push_back(e->recordIndex_);
    if (e->EventType() == etPattern) {
        std::vector<TSchedulerEvent*> exceptions;
        for (TSchedulerEvent* x = e->nextException_; x; x = x->nextException_) exceptions.push_back(x);
        for (TSchedulerEvent* x : exceptions) {
            DoEventDeleted(x);
            if (x->recordIndex_ >= 0) deletionQueue_.push_back(x->recordIndex_);
            FreeEvent(x);
        }
    }
    FreeEvent(e);
}

void TCustomSchedulerStorage::DeleteAllEvents() {
    BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{this};
    while (EventCount() > 0) {
        const int before = EventCount();
        DeleteEventAt(0);
        if (EventCount() == before) break;  // refused by the owner
    }
}

TSchedulerEvent* TCustomSchedulerStorage::CreateOccurrenceAt(TSchedulerEvent* pattern, int type,
                                                             TDateTime date) {
    if ((type != etException && type != etCustom) || !pattern || pattern->EventType() != etPattern)
        return nullptr;
    const double day = std::trunc(date);
    TSchedulerOccurrenceCalculator calc(pattern->RecurrenceInfo().Series(), pattern->Start(), day + 7,
                                        false, locale_);
    while (calc.GetNextOccurrence()) {
        if (pattern->FindException(calc.OccurrenceIndex)) continue;
        const double d = std::trunc(calc.OccurrenceStart);
        if (d > day) break;
        if (d < day) continue;
        TSchedulerEvent* e = CreateEvent();
        e->Assign(*pattern);
        e->SetStart(calc.OccurrenceStart);
        e->SetFinish(calc.OccurrenceFinish);
        e->SetRecurrenceIndex(calc.OccurrenceIndex);
        e->SetFieldValueByIndex(fiEventType, Variant(type));
        e->SetParentID(pattern->ID());
        e->SetPattern(pattern);
        return e;
    }
    return nullptr;
}

// ---- holidays --------------------------------------------------------------

void TCustomSchedulerStorage::SetHolidays(THolidays* h) {
    holidays_ = h;
    FullRefresh();
}

TSchedulerEvent* TCustomSchedulerStorage::AddAllDayEvent(const std::string& caption,
                                                         const Variant& resource, TDateTime date) {
    TSchedulerEvent* e = CreateEvent();
    e->SetCaption(caption);
    e->SetStart(std::trunc(date));
    e->SetFinish(std::trunc(date) + 1);
    e->SetOption(eoAllDayEvent, true);
    e->SetState(0);
    e->SetResourceID(resource);
    e->Post();
    return e;
}

void TCustomSchedulerStorage::AddHolidayEvents(const Variant& resource, const THolidays* holidays) {
    if (!holidays) return;
    BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{this};
    for (const auto& loc : holidays->Locations) {
        if (!loc.Visible) continue;
        for (const auto& h : loc.Holidays)
            if (h.Visible && h.Date != NullDate) AddAllDayEvent(h.Name, resource, std::trunc(h.Date));
    }
}

// ---- stream form -------------------------------------------------------------

namespace {
const char kSignature[] = "Scheduler";
const char kRowsHeader[] = "DataController1";

bool ReadLengthText(const std::string& in, size_t& pos, std::string& out) {
    if (in.size() - pos < 4) return false;
    const int32_t n = GetInt32(in, pos);
    if (n < 0 || static_cast<size_t>(n) > in.size() - pos - 4) return false;
    out = in.substr(pos + 4, static_cast<size_t>(n));
    pos += 4 + static_cast<size_t>(n);
    return true;
}
}  // namespace

std::string TSchedulerStorage::SaveToStream() const {
    std::string out;
    PutInt32(out, 9);
    out += kSignature;
    PutDouble(out, 3.0);
    PutInt32(out, 15);
    out += kRowsHeader;
    const auto rows = rows_->Snapshot();
    PutInt32(out, rows_->ColumnCount());
    PutInt32(out, static_cast<int32_t>(rows.size()));
    for (const auto& r : rows) {
        WriteTaggedValue(out, r.id);
        for (const auto& v : r.values) WriteTaggedValue(out, v);
    }
    return out;
}

void TSchedulerStorage::Assign(const TSchedulerStorage& source) {
    if (&source == this) return;
    BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{this};
    while (!customFields_.empty()) RemoveCustomField(customFields_.back().Name);
    for (const auto& f : source.CustomFields()) AddCustomField(f.Name, f.ValueType);
    LoadFromStream(source.SaveToStream());
}

void TSchedulerStorage::LoadFromStream(const std::string& data) {
    const auto saved = rows_->Snapshot();
    BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{this};
    size_t pos = 0;
    double version = 0;
    std::string text;
    size_t afterSignature = 0;
    bool signature = false;
    // The signature was once written with the length 11; either length reads.
    if (data.size() >= 4) {
        const int32_t n = GetInt32(data, 0);
        if ((n == 9 || n == 11) && data.size() >= 4 + static_cast<size_t>(n) &&
            data.compare(4, 9, kSignature) == 0) {
            signature = true;
            afterSignature = 4 + static_cast<size_t>(n);
        }
    }
    pos = afterSignature;
    if (signature) {
        if (data.size() - pos < 8) throw EScheduler("Invalid stream format");
        version = GetDouble(data, pos);
        pos += 8;
        size_t probe = pos;
        if (!ReadLengthText(data, probe, text) || text != kRowsHeader) version = -1;
    } else {
        size_t probe = 0;
        if (ReadLengthText(data, probe, text) && text == kRowsHeader && data.size() - probe >= 4) {
            const int32_t columns = GetInt32(data, probe);
            const int32_t builtIn = columns - static_cast<int32_t>(customFields_.size());
            version = builtIn == 15 ? 1.0 : builtIn == 17 ? 2.0 : 3.0;
        }
    }
    if (version < 0 || (!signature && version == 0)) throw EScheduler("Invalid stream format");
    try {
        if (!ReadLengthText(data, pos, text) || text != kRowsHeader || data.size() - pos < 8)
            throw EScheduler("Invalid stream format");
        const int32_t columns = GetInt32(data, pos);
        const int32_t count = GetInt32(data, pos + 4);
        pos += 8;
        if (columns < 0 || columns > 4096 || count < 0 ||
            static_cast<uint64_t>(count) * static_cast<uint64_t>(columns + 1) > data.size() - pos)
            throw EScheduler("Invalid stream format");
        // Older streams lack the five task and reminder-resource columns.
        const int builtInInStream = version < 3 ? 17 : kBuiltInFieldCount;
        std::vector<IRowStore::Row> rows;
        rows.reserve(static_cast<size_t>(count));
        for (int32_t r = 0; r < count; ++r) {
            IRowStore::Row row;
            if (!ReadTaggedValue(data, pos, row.id)) throw EScheduler("Invalid stream format");
            row.values.assign(static_cast<size_t>(FieldCount()), Variant::Null());
            for (int32_t c = 0; c < columns; ++c) {
                Variant v;
                if (!ReadTaggedValue(data, pos, v)) throw EScheduler("Invalid stream format");
                const int target = c < builtInInStream ? c : kBuiltInFieldCount + (c - builtInInStream);
                if (target < FieldCount()) row.values[static_cast<size_t>(target)] = v;
            }
            rows.push_back(std::move(row));
        }
        IRowStore::OwnerCall own(*rows_);
        rows_->Clear();
        rows_->Restore(rows);
    } catch (...) {
        // The rows as they were, whatever failed; the caller hears why.
        {
            IRowStore::OwnerCall own(*rows_);
            rows_->Clear();
            rows_->Restore(saved);
        }
        OnRowsChanged();
        throw;
    }
    OnRowsChanged();
}

}  // namespace telvo::calendar
