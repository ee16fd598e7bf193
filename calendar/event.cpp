/*
 * Implements calendar events as views onto storage records, together with control events that hold
 * their own values as working copies of another event. Reads go through Value, which prefers the
 * edit cache, and then through GetFieldValue, which falls back to the series pattern for empty
 * pattern fields. Writes go into an edit cache, and changes to a stored event are posted when its
 * outermost edit level closes. A pattern keeps its exceptions in a chain sorted by recurrence
 * index. Task links keep each successor list and each predecessor back-list in step.
 */
#include "calendar/event.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "calendar/reminders.h"
#include "calendar/storage.h"
#include "common/text.h"

namespace telvo::calendar {

// Maps type codes 0 to 4 to names; any other code gives an empty string, as the three lookups
// below do for codes outside their tables.
const char* EventTypeName(int type) {
    switch (type) {
        case 0: return "Simple Event";
        case 1: return "Recurrence Pattern";
        case 2: return "Simple Occurence";
        case 3: return "Exception Occurrence";
        case 4: return "Custom Occurrence";
    }
    return "";
}
const char* EventStateName(int state) {
    static const char* n[] = {"Free", "Tentative", "Busy", "Out of office"};
    return state >= 0 && state <= 3 ? n[state] : "";
}
const char* TaskStatusName(int status) {
    static const char* n[] = {"Not Started", "In Progress", "Complete", "Waiting", "Deferred"};
    return status >= 0 && status <= 4 ? n[status] : "";
}
const char* LinkRelationName(int relation) {
    static const char* n[] = {"Finish-To-Start", "Start-To-Start", "Finish-To-Finish", "Start-To-Finish "};
    return relation >= 0 && relation <= 3 ? n[relation] : "";
}

// Non-finite input becomes 0; otherwise the time is passed through the whole-millisecond form of
// ToMilliseconds and FromMilliseconds.
TDateTime RoundToMs(TDateTime t) {
    return std::isfinite(t) ? FromMilliseconds(ToMilliseconds(t)) : 0;
}

// Drops seconds and milliseconds from the time part, measured from the whole-day part. For
// 10.4270833 the fraction gives 36900000 ms, which is 615 whole minutes, so the result is 10:15 on
// day 10.
TDateTime CutToMinute(TDateTime t) {
    if (!std::isfinite(t)) return 0;
    const double day = std::trunc(t);
    const double frac = std::fabs(t - day);
    // Whole milliseconds first, so 10:15 stored a hair below stays 10:15.
    const int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
    const double cut = static_cast<double>((ms / 60000) * 60000) / 86400000.0;
    // For negative values with a time part, the time counts away from zero, so the cut is
    // subtracted: -1.25 splits into day -1 and 0.25 and comes back as -1.25.
    return t < 0 && day != t ? day - cut : day + cut;
}

// ---- events ----------------------------------------------------------------

TSchedulerEvent::TSchedulerEvent(TCustomSchedulerStorage* store, int recordIndex)
    : store_(store), recurrenceInfo_(this), recordIndex_(recordIndex), links_(this) {}

TSchedulerEvent::~TSchedulerEvent() = default;

TSchedulerEvent* TSchedulerEvent::Pattern() const {
    // Copies and computed occurrences may outlive the pattern they came from.
    if (!pattern_ || pattern_->detached_) return nullptr;
    return pattern_.get();
}

void TSchedulerEvent::SetPattern(TSchedulerEvent* p) {
    // weak_from_this().lock() gives shared ownership only when p is already held by a shared_ptr;
    // otherwise the pattern stays empty.
    pattern_ = p ? p->weak_from_this().lock() : nullptr;
}

// Replaces a value only when it is null or empty and the store marks the field as a pattern field,
// and only from a live pattern other than this event. The pattern's own GetFieldValue may fall
// back further.
Variant TSchedulerEvent::PatternFallback(int index, const Variant& own) const {
    if (!own.IsNullOrEmpty() || !store_ || !store_->IsPatternField(index)) return own;
    TSchedulerEvent* p = Pattern();
    if (p && p != this) return p->GetFieldValue(index);
    return own;
}

// A detached event reads the values it kept, with null past their end. A bound event reads its
// record, and an event without a record reads null before the fallback.
Variant TSchedulerEvent::GetFieldValue(int index) const {
    if (detached_) {
        const bool kept = index >= 0 && static_cast<size_t>(index) < detachedValues_.size();
        return PatternFallback(index, kept ? detachedValues_[static_cast<size_t>(index)] : Variant::Null());
    }
    Variant v = recordIndex_ == kNoRecord ? Variant::Null() : store_->GetValue(recordIndex_, index);
    return PatternFallback(index, v);
}

// During an edit, the cache holds every unposted change, so readers see the edited value. Outside
// an edit, or for an index the cache lacks, the stored value is read.
Variant TSchedulerEvent::Value(int index) const {
    if (editLevel_ > 0 && index >= 0 && static_cast<size_t>(index) < editCache_.size())
        return editCache_[static_cast<size_t>(index)];
    return GetFieldValue(index);
}

// Writes go into the edit cache and never straight to the store. Outside any edit this opens and
// closes level 1, so EndEditing posts the single change at once; inside MoveTo or Assign, the
// outer level defers posting to its own end. An identical value changes nothing, not even
// modified_.
void TSchedulerEvent::SetFieldValueByIndex(int index, const Variant& value) {
    if (detached_ || index < 0 || index >= store_->FieldCount()) return;
    const Variant current = Value(index);
    if (current.Identical(value)) return;
    modified_ = true;
    if (index == fiStart || index == fiFinish || index == fiOptions) timesCached_ = false;
    const int count = store_->RecordCount();
    BeginEditing();
    if (static_cast<size_t>(index) >= editCache_.size())
        editCache_.resize(static_cast<size_t>(index) + 1, Variant::Null());
    editCache_[static_cast<size_t>(index)] = value;
    EndEditing();
    // A changed record count means records were added or removed during the post, so the old index
    // may now name another record and is dropped.
    if (store_->RecordCount() != count && recordIndex_ >= 0) recordIndex_ = kNoRecord;
}

// The first level copies every field into the cache, so reads during the edit need no store
// access; nested calls only raise the level.
void TSchedulerEvent::BeginEditing() {
    if (detached_) return;
    if (editLevel_ == 0) {
        const int n = store_->FieldCount();
        editCache_.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) editCache_[static_cast<size_t>(i)] = GetFieldValue(i);
    }
    ++editLevel_;
}

// Only the outermost level of a stored event posts; a new event keeps its values until Post. Lower
// lowers the level and frees the cache at zero, even if PostChanges throws.
void TSchedulerEvent::EndEditing() {
    if (editLevel_ == 0) return;
    struct Lower {
        TSchedulerEvent* e;
        ~Lower() {
            // Its memory too: a cache kept after the edit cost every edited
            // event two kilobytes for the rest of the run.
            if (--e->editLevel_ == 0) std::vector<Variant>().swap(e->editCache_);
        }
    };
    if (editLevel_ == 1 && !IsNewEvent()) {
        Lower lower{this};
        PostChanges();
        return;
    }
    Lower lower{this};
}

// At the outermost level, a new event is released by the store and this object must not be touched
// afterwards. A stored event loses its unposted values with the cache. modified_ is cleared at
// every level.
void TSchedulerEvent::CancelEditing() {
    modified_ = false;
    if (editLevel_ == 1) {
        if (IsNewEvent()) {
            store_->ReleaseEvent(this);  // frees this
            return;
        }
        editLevel_ = 0;
        std::vector<Variant>().swap(editCache_);
        timesCached_ = false;
    } else if (editLevel_ > 1) {
        --editLevel_;
    }
}

// A new event has record -1, is neither a control event nor detached, and is still listed among
// the store's new events; that list is searched linearly.
bool TSchedulerEvent::IsNewEvent() const {
    if (recordIndex_ != -1 || isControl_ || detached_) return false;
    for (const auto& e : store_->newEvents_)
        if (e.get() == this) return true;
    return false;
}

// Takes effect only for a new event held at exactly one edit level.
void TSchedulerEvent::Post() {
    if (IsNewEvent() && editLevel_ == 1) store_->PostNewEvent(this);
}

// When called from EndEditing, level 1 is still open. The range fields set by
// UpdateActualTimeRange therefore land in the same cache and are posted with the rest instead of
// starting another post.
void TSchedulerEvent::PostChanges() {
    if (!modified_ || detached_) return;
    const int count = store_->RecordCount();
    store_->SetLastPosted(this);
    store_->BeginUpdate();
    // Close runs on every exit, including a throw, so EndUpdate always pairs with BeginUpdate. An
    // exception or custom occurrence is linked into its pattern's chain, and the pattern's range
    // refreshed, only when actual ranges are in use.
    struct Close {
        TSchedulerEvent* e;
        int count;
        ~Close() {
            TCustomSchedulerStorage* s = e->store_;
            if (s->RecordCount() < count) e->recordIndex_ = kNoRecord;
            TSchedulerEvent* p = e->Pattern();
            if (s->UseActualTimeRange && p &&
                (e->EventType() == etException || e->EventType() == etCustom)) {
                p->InsertException(e);
                p->UpdateActualTimeRange();
            }
            s->EndUpdate();
        }
    } close{this, count};
    UpdateActualTimeRange();
    if (recordIndex_ != kNoRecord && recordIndex_ >= 0) store_->PostEventChanges(this);
    modified_ = false;
}

// Rebinding reloads the ID, forces the times to be reread and empties the exception chain; a
// negative index gives a null ID.
void TSchedulerEvent::BindRecord(int recordIndex) {
    id_ = recordIndex >= 0 ? store_->GetRecordID(recordIndex) : Variant::Null();
    timesCached_ = false;
    recordIndex_ = recordIndex;
    nextException_ = nullptr;
}

// ---- typed values ----------------------------------------------------------

namespace {
// Null and empty values both read as an empty string rather than going through ToString.
std::string TextOf(const Variant& v) { return v.IsNullOrEmpty() ? std::string() : v.ToString(); }
}  // namespace

std::string TSchedulerEvent::Caption() const { return TextOf(Value(fiCaption)); }
int TSchedulerEvent::EventType() const { return static_cast<int>(Value(fiEventType).ToInt(0)); }
std::string TSchedulerEvent::Location() const { return TextOf(Value(fiLocation)); }
std::string TSchedulerEvent::Message() const { return TextOf(Value(fiMessage)); }
int32_t TSchedulerEvent::LabelColor() const {
    return static_cast<int32_t>(Value(fiLabelColor).ToInt(clDefault));
}
// Defaults for missing values: -2 for the parent ID and the reminder minutes, -1 for the task
// index, clDefault for the label, and 0 for the other numbers.
Variant TSchedulerEvent::ParentID() const {
    Variant v = Value(fiParentID);
    return v.IsNullOrEmpty() ? Variant(-2) : v;
}
int32_t TSchedulerEvent::RecurrenceIndex() const {
    return static_cast<int32_t>(Value(fiRecurrenceIndex).ToInt(0));
}
// A string variant is returned as its raw bytes, so binary recurrence data comes back unchanged;
// other types go through their text form.
std::string TSchedulerEvent::RecurrenceData() const {
    Variant v = Value(fiRecurrenceInfo);
    if (v.IsNullOrEmpty()) return {};
    return v.IsString() ? v.Bytes() : v.ToString();
}
int32_t TSchedulerEvent::ReminderMinutesBeforeStart() const {
    return static_cast<int32_t>(Value(fiReminderMinutesBeforeStart).ToInt(-2));
}
// The stored date carries the time bias, which is taken back off; with no stored date, the
// reminder reads as the start.
TDateTime TSchedulerEvent::ReminderDate() const {
    Variant v = Value(fiReminderDate);
    if (v.IsNullOrEmpty()) return Start();
    return AddDays(v.ToDouble(0), -GetTimeBias());
}
Variant TSchedulerEvent::ResourceID() const { return ResourceIDFromStored(Value(fiResourceID)); }
int TSchedulerEvent::State() const { return static_cast<int>(Value(fiState).ToInt(0)); }
int32_t TSchedulerEvent::ActualStart() const { return static_cast<int32_t>(Value(fiActualStart).ToInt(0)); }
int32_t TSchedulerEvent::ActualFinish() const { return static_cast<int32_t>(Value(fiActualFinish).ToInt(0)); }
int TSchedulerEvent::TaskComplete() const { return static_cast<int>(Value(fiTaskComplete).ToInt(0)); }
int32_t TSchedulerEvent::TaskIndex() const { return static_cast<int32_t>(Value(fiTaskIndex).ToInt(-1)); }
// Statuses outside 0 to 4 read as 0.
int TSchedulerEvent::TaskStatus() const {
    int64_t s = Value(fiTaskStatus).ToInt(0);
    return s >= 0 && s <= 4 ? static_cast<int>(s) : 0;
}

// The cache is trusted only outside edits, because during an edit Value reads the edit cache and
// any set can change it. Stored times carry the time bias; it is removed here, and the times are
// cut to whole minutes.
void TSchedulerEvent::ReadTimes() const {
    if (timesCached_ && editLevel_ == 0) return;
    const TDateTime bias = GetTimeBias();
    // No number reads 0, as CutToMinute reads what is not finite.
    cachedStart_ = CutToMinute(AddDays(Value(fiStart).ToDouble(NAN), -bias));
    cachedFinish_ = CutToMinute(AddDays(Value(fiFinish).ToDouble(NAN), -bias));
    cachedOptions_ = static_cast<int32_t>(Value(fiOptions).ToInt(0));
    timesCached_ = true;
}

TDateTime TSchedulerEvent::Start() const { ReadTimes(); return cachedStart_; }
TDateTime TSchedulerEvent::Finish() const { ReadTimes(); return cachedFinish_; }
int32_t TSchedulerEvent::Options() const { ReadTimes(); return cachedOptions_; }
TDateTime TSchedulerEvent::StartDay() const { return std::trunc(Start()); }
// Rounds to whole minutes: 0.0104166 days is 15 minutes and comes back as exactly 15/1440.
TDateTime TSchedulerEvent::Duration() const {
    const double d = DaysBetween(Start(), Finish());
    return static_cast<double>(std::llround(d * 1440.0)) / 1440.0;
}
// TaskComplete is a percentage, so a two-hour task at 50 gives one hour.
TDateTime TSchedulerEvent::CompletedDuration() const { return Duration() * TaskComplete() / 100.0; }
TDateTime TSchedulerEvent::GetTimeBias() const { return store_ ? store_->TimeBias() : 0; }

// Returns whether the bit changed; an unchanged value writes nothing and so posts nothing.
bool TSchedulerEvent::SetOption(int bit, bool on) {
    const int32_t old = Options();
    const int32_t now = on ? (old | bit) : (old & ~bit);
    if (now == old) return false;
    SetFieldValueByIndex(fiOptions, Variant(now));
    timesCached_ = false;
    return true;
}

// The reminder date is recomputed from the new start and the stored minutes: a 15-minute reminder
// with a start of 10:00 falls at 09:45. Both values are stored with the bias added. The dismissed
// day is set to the day before the new reminder's day.
void TSchedulerEvent::SetStart(TDateTime v) {
    const TDateTime start = CutToMinute(v);
    SetFieldValueByIndex(fiStart, Variant(AddDays(start, GetTimeBias())));
    timesCached_ = false;
    const TDateTime reminder = RoundToMs(AddDays(start, -ReminderMinutesBeforeStart() / 1440.0));
    SetFieldValueByIndex(fiReminderDate, Variant(AddDays(reminder, GetTimeBias())));
    UpdateReminderResources();
    recurrenceInfo_.SetDismissedDay(std::trunc(reminder) - 1);
}

void TSchedulerEvent::SetFinish(TDateTime v) {
    SetFieldValueByIndex(fiFinish, Variant(AddDays(CutToMinute(v), GetTimeBias())));
    timesCached_ = false;
}

// Cuts the duration to whole minutes and adds it to the current start.
void TSchedulerEvent::SetDuration(TDateTime v) { SetFinish(AddDays(Start(), CutToMinute(v))); }

// The duration is read before SetStart moves the start, so the length is kept: 10:00 to 11:30
// moved to 14:00 ends at 15:30. The outer edit level makes both sets post together when End closes
// it.
void TSchedulerEvent::MoveTo(TDateTime start) {
    BeginEditing();
    struct End { TSchedulerEvent* e; ~End() { e->EndEditing(); } } end{this};
    const TDateTime d = Duration();
    SetStart(start);
    SetDuration(d);
}

// Refuses a start outside the bounds set by predecessor links; after a move, this task's
// successors are refitted.
bool TSchedulerEvent::TryMoveTo(TDateTime start) {
    if (!IsInLinkBounds(start)) return false;
    MoveTo(start);
    UpdateLinkedTasks();
    return true;
}

// Both times are read before any change. Turning the option on snaps both ends to midnights and
// keeps at least one day: 10:00 to 11:00 on the 5th becomes the 5th to the 6th. Turning it off
// gives 08:00 on the start day to 08:30 on the finish day (1/3 plus 1/48 of a day).
void TSchedulerEvent::SetAllDayEvent(bool on) {
    if (AllDayEvent() == on) return;
    BeginEditing();
    struct End { TSchedulerEvent* e; ~End() { e->EndEditing(); } } end{this};
    const TDateTime s = Start(), f = Finish();
    SetOption(eoAllDayEvent, on);
    if (on) {
        const TDateTime ns = std::trunc(s);
        TDateTime nf = std::trunc(f);
        if (nf <= ns) nf = ns + 1;
        SetStart(ns);
        SetFinish(nf);
    } else {
        SetStart(AddDays(std::trunc(s), 1.0 / 3.0));
        SetFinish(AddDays(std::trunc(f), 1.0 / 3.0 + 0.0208333333333333));
    }
}

// Any type other than 0 drops all task links first. Without recurrence support, every type is
// stored as 0. Going from another type back to 0 resets the recurrence info.
void TSchedulerEvent::SetEventType(int v) {
    if (v != 0) DeleteAllLinks(true);
    if (!store_->IsRecurrenceAvailable()) v = 0;
    const int old = EventType();
    SetFieldValueByIndex(fiEventType, Variant(v));
    if (store_->IsRecurrenceAvailable() && v == 0 && old != 0) recurrenceInfo_.SetDefaultValues();
}

void TSchedulerEvent::SetReminder(bool v) {
    SetOption(eoReminder, v);
    UpdateReminderResources();
}

void TSchedulerEvent::SetReminderDate(TDateTime v) {
    SetFieldValueByIndex(fiReminderDate, Variant(AddDays(v, GetTimeBias())));
    UpdateReminderResources();
}

// The reminder date moves only when the minutes change. It is placed that many minutes before the
// current start, rounded to milliseconds and stored with the bias.
void TSchedulerEvent::SetReminderMinutesBeforeStart(int32_t v) {
    if (v != ReminderMinutesBeforeStart()) {
        SetFieldValueByIndex(fiReminderDate, Variant(AddDays(RoundToMs(AddDays(Start(), -v / 1440.0)), GetTimeBias())));
        UpdateReminderResources();
    }
    SetFieldValueByIndex(fiReminderMinutesBeforeStart, Variant(v));
}

// Reaching 100 remembers the previous percentage so that SetTaskStatus can restore it; reaching 0
// forgets it. With withStatus, 100 sets status 2 and 0 sets status 0. Any value in between keeps
// status 3 or 4 and otherwise sets 1, so going to 40 from status 0 gives status 1.
void TSchedulerEvent::SetTaskComplete(int v, bool withStatus) {
    const int cur = TaskComplete();
    if (v == cur) return;
    if (v == 100) rememberedCompletion_ = cur;
    if (v == 0) rememberedCompletion_ = 0;
    SetFieldValueByIndex(fiTaskComplete, Variant(v));
    if (withStatus) {
        int status;
        if (v == 100) status = 2;
        else if (v == 0) status = 0;
        else status = (TaskStatus() == 3 || TaskStatus() == 4) ? TaskStatus() : 1;
        SetFieldValueByIndex(fiTaskStatus, Variant(status));
    }
    // Completion changes the earliest start that finish-to-start and start-to-start links allow,
    // so the task is refitted.
    Post();
    FitIntoLinkBounds();
}

// With withCompletion, status 0 sets 0%, status 2 sets 100%, and any other status restores the
// percentage remembered by SetTaskComplete.
void TSchedulerEvent::SetTaskStatus(int v, bool withCompletion) {
    if (v == TaskStatus()) return;
    SetFieldValueByIndex(fiTaskStatus, Variant(v));
    if (!withCompletion) return;
    if (v == 0) SetFieldValueByIndex(fiTaskComplete, Variant(0));
    else if (v == 2) SetFieldValueByIndex(fiTaskComplete, Variant(100));
    else SetFieldValueByIndex(fiTaskComplete, Variant(rememberedCompletion_));
}

Variant TSchedulerEvent::GetCustomFieldValueByName(const std::string& name) const {
    const TSchedulerStorageField* f = store_->FieldByName(name);
    if (!f) throw EScheduler("Invalid field name");
    return Value(f->Index);
}

void TSchedulerEvent::SetCustomFieldValueByName(const std::string& name, const Variant& value) {
    const TSchedulerStorageField* f = store_->FieldByName(name);
    if (!f) throw EScheduler("Invalid field name");
    SetFieldValueByIndex(f->Index, value);
}

// Reminder settings are applied only when the store has reminders, and they are set before
// SetStart, which derives the reminder date from those minutes. The event starts at the store's
// current time, cut to the minute, and lasts five minutes.
void TSchedulerEvent::SetDefaultValues() {
    SetOption(eoAllDayEvent, false);
    SetCaption("");
    SetOption(eoEnabled, true);
    SetFieldValueByIndex(fiEventType, Variant(0));
    SetLabelColor(clDefault);
    SetLocation("");
    SetMessage("");
    SetRecurrenceIndex(-1);
    if (store_->reminders_) {
        SetOption(eoReminder, store_->Reminders().DefaultReminder);
        SetFieldValueByIndex(fiReminderMinutesBeforeStart,
                             Variant(store_->Reminders().DefaultMinutesBeforeStart()));
    }
    const TDateTime now = store_->Now();
    SetStart(now);
    SetFinish(AddDays(Start(), 5.0 / 1440.0));
    SetState(2);
    recurrenceInfo_.SetDefaultValues();
}

// Fields are copied up to the smaller of the two stores' field counts, all inside one edit level.
// The times are set again through the setters, so they take this event's bias and a fresh reminder
// date. The reminder resources are copied last because SetStart's UpdateReminderResources may have
// overwritten them.
void TSchedulerEvent::Assign(const TSchedulerEvent& source) {
    BeginEditing();
    struct End { TSchedulerEvent* e; ~End() { e->EndEditing(); } } end{this};
    SetPattern(source.Pattern());
    const int n = std::min(store_->FieldCount(), source.store_->FieldCount());
    for (int i = 0; i < n; ++i) SetFieldValueByIndex(i, source.Value(i));
    if (EventType() == etNone) pattern_.reset();
    SetStart(source.Start());
    SetFinish(source.Finish());
    SetFieldValueByIndex(fiReminderResourcesData, source.Value(fiReminderResourcesData));
    timesCached_ = false;
}

// Copies only the descriptive fields and the resources, plus the times when withTimes is set; all
// of them post together when End closes the edit level.
void TSchedulerEvent::AssignAttributes(const TSchedulerEvent& source, bool withTimes) {
    BeginEditing();
    struct End { TSchedulerEvent* e; ~End() { e->EndEditing(); } } end{this};
    if (withTimes) {
        SetStart(source.Start());
        SetFinish(source.Finish());
    }
    SetCaption(source.Caption());
    SetMessage(source.Message());
    SetState(source.State());
    SetLabelColor(source.LabelColor());
    SetResourceID(source.ResourceID());
}

// A computed occurrence is deleted by storing an exception for it: a new event that copies it, is
// parented to the pattern's ID and is typed etException, all inside one store update. A custom
// occurrence becomes an exception in place. A new event is released, and any other event is
// removed at its list position.
void TSchedulerEvent::Delete() {
    const int type = EventType();
    if (type == etOccurrence) {
        TSchedulerEvent* pattern = Pattern();
        if (!pattern) return;  // its series is gone already
        TCustomSchedulerStorage* s = store_;
        s->BeginUpdate();
        struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{s};
        TSchedulerEvent* e = s->CreateEvent();
        e->Assign(*this);
        e->SetParentID(pattern->ID());
        e->SetFieldValueByIndex(fiEventType, Variant(etException));
        return;
    }
    if (type == etCustom) {
        SetEventType(etException);
        return;
    }
    if (IsNewEvent()) {
        store_->ReleaseEvent(this);
        return;
    }
    store_->DeleteEventAt(listPosition_);
}

// A control event forwards the call to its source. The head moves past each exception, and that
// exception's link and pattern are cleared, before it is deleted, so the walk never reads a
// deleted event.
void TSchedulerEvent::DeleteExceptions() {
    if (isControl_) {
        if (TSchedulerEvent* s = static_cast<TSchedulerControlEvent*>(this)->Source()) s->DeleteExceptions();
        return;
    }
    if (!nextException_) return;
    store_->BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{store_};
    while (TSchedulerEvent* e = nextException_) {
        nextException_ = e->nextException_;
        e->nextException_ = nullptr;
        e->pattern_.reset();
        store_->DeleteEventAt(e->listPosition_);
    }
}

// The exceptions go first, while the event is still a pattern; SetEventType(0) then resets the
// recurrence info.
void TSchedulerEvent::RemoveRecurrence() {
    if (EventType() != etPattern) return;
    DeleteExceptions();
    SetEventType(0);
}

// ---- series ----------------------------------------------------------------

std::vector<TSchedulerEvent*> TSchedulerEvent::GetExceptions() const {
    std::vector<TSchedulerEvent*> out;
    // Only patterns have exceptions; the list follows the chain, so it is in recurrence-index
    // order.
    if (EventType() != etPattern) return out;
    for (TSchedulerEvent* e = NextException(); e; e = e->nextException_) out.push_back(e);
    return out;
}

TSchedulerEvent* TSchedulerEvent::FindException(int32_t recurrenceIndex) const {
    if (patternPending_) return nullptr;
    for (TSchedulerEvent* e = NextException(); e; e = e->nextException_) {
        const int32_t r = e->RecurrenceIndex();
        if (r == recurrenceIndex) return e;
        if (r > recurrenceIndex) break;  // the chain is in occurrence order
    }
    return nullptr;
}

// An event already in the chain is left alone. The new entry goes after every entry whose index is
// at or below its own, so equal indices keep insertion order: inserting 3 into 1, 3, 5 gives 1, 3,
// new 3, 5.
void TSchedulerEvent::InsertException(TSchedulerEvent* e) {
    for (TSchedulerEvent* x = nextException_; x; x = x->nextException_)
        if (x == e) return;
    e->SetPattern(this);
    const int32_t r = e->RecurrenceIndex();
    TSchedulerEvent** link = &nextException_;
    while (*link && (*link)->RecurrenceIndex() <= r) link = &(*link)->nextException_;
    e->nextException_ = *link;
    *link = e;
}

// Stored exceptions are matched by the day their occurrence was scheduled, not where a moved one
// now sits. Otherwise the series is walked to the end of the day, and the first occurrence
// starting that day becomes a new store event of type etOccurrence carrying its index. Null if
// nothing starts that day.
TSchedulerEvent* TSchedulerEvent::GetOccurrence(TDateTime date) {
    if (EventType() != etPattern) return nullptr;
    const double day = std::trunc(date);
    for (TSchedulerEvent* e = NextException(); e; e = e->nextException_) {
        const double scheduled = std::trunc(e->GetScheduledDate());
        if (scheduled == day) return e;
        if (scheduled > day) break;
    }
    TSchedulerOccurrenceCalculator calc(recurrenceInfo_.Series(), Start(), day + 1, false,
                                        recurrenceInfo_.Locale());
    while (calc.GetNextOccurrence()) {
        const double d = std::trunc(calc.OccurrenceStart);
        if (d < day) continue;
        if (d > day) break;
        TSchedulerEvent* o = store_->CreateEvent();
        o->Assign(*this);
        o->SetStart(calc.OccurrenceStart);
        o->SetFinish(calc.OccurrenceFinish);
        o->SetRecurrenceIndex(calc.OccurrenceIndex);
        o->SetFieldValueByIndex(fiEventType, Variant(etOccurrence));
        o->SetParentID(ID());
        o->SetPattern(this);
        return o;
    }
    return nullptr;
}

// For an exception or custom occurrence with a live pattern, the original start is recomputed from
// the series: index 2 skips three occurrences and gives the third one's start. Any other event
// returns its own start.
TDateTime TSchedulerEvent::GetScheduledDate() const {
    const int type = EventType();
    if (TSchedulerEvent* p = Pattern(); (type == etException || type == etCustom) && p) {
        TSchedulerOccurrenceCalculator calc(p->RecurrenceInfo().Series(), p->Start(),
                                            kLastDayOfSeries, false, recurrenceInfo_.Locale());
        calc.SkipOccurrences(RecurrenceIndex() + 1);
        return calc.OccurrenceStart;
    }
    return Start();
}

// An event covers a day when it starts on or before that day and finishes after its midnight; a
// zero-length event at midnight covers that day. 10:00 on the 5th to midnight on the 6th covers
// only the 5th.
bool TSchedulerEvent::IsDayEvent(int64_t day) const {
    // Midnights are the same numbers on the linear line.
    const double s = StartDay(), f = ToLinear(Finish()), d = static_cast<double>(day);
    return (s <= d && d < f) || (d == f && d == s);
}

// Exceptions widen a pattern's range, and the pattern widens the range of each of its occurrences
// and exceptions.
void TSchedulerEvent::UpdateActualTimeRange() {
    if (!store_->UseActualTimeRange) return;
    double first, last;
    if (EventType() == etPattern) {
        first = StartDay();
        last = kLastDayOfSeries;
        const auto p = recurrenceInfo_.GetData();
        // Only a non-negative occurrence count, other than a count of 0 with an EndDate of -1,
        // walks the occurrences; otherwise the range runs from the start day to kLastDayOfSeries.
        if (p.OccurrenceCount >= 0 && !(p.OccurrenceCount == 0 && p.EndDate == -1.0)) {
            // The walk ends at the series' end, so it stays bounded.
            SeriesSpec s = recurrenceInfo_.Series();
            TSchedulerOccurrenceCalculator calc(s, Start(), kLastDayOfSeries, false,
                                                recurrenceInfo_.Locale());
            last = first;
            while (calc.GetNextOccurrence()) {
                first = std::min(first, ToLinear(calc.OccurrenceStart));
                last = std::max(last, ToLinear(calc.OccurrenceFinish));
            }
        }
        for (TSchedulerEvent* e = NextException(); e; e = e->nextException_) {
            first = std::min(first, ToLinear(e->Start()));
            last = std::max(last, ToLinear(e->Finish()));
        }
    } else {
        first = ToLinear(Start());
        last = ToLinear(Finish());
        if (TSchedulerEvent* p = Pattern()) {
            first = std::min(first, ToLinear(p->Start()));
            last = std::max(last, ToLinear(p->Finish()));
        }
    }
    // Days, on the linear line where the day is the whole part below it too.
    SetFieldValueByIndex(fiActualStart, Variant(static_cast<int64_t>(std::floor(first + GetTimeBias()))));
    SetFieldValueByIndex(fiActualFinish, Variant(static_cast<int64_t>(std::floor(last + GetTimeBias()))));
}

// Inclusive at both ends: a query for days 10 to 12 meets a stored range of 12 to 15.
bool TSchedulerEvent::IntersectsActualRange(int32_t firstDay, int32_t lastDay) const {
    return !(lastDay < ActualStart() || ActualFinish() < firstDay);
}

// Orders all-day and day-long events first, then by earlier start, then by later finish so longer
// events come first, then by record index; 0 only when all of these match.
int TSchedulerEvent::CompareEvents(const TSchedulerEvent& a, const TSchedulerEvent& b) {
    const bool la = a.AllDayEvent() || a.Duration() >= 1.0 - 1e-9;
    const bool lb = b.AllDayEvent() || b.Duration() >= 1.0 - 1e-9;
    if (la != lb) return la ? -1 : 1;
    if (a.Start() != b.Start()) return Earlier(a.Start(), b.Start()) ? -1 : 1;
    if (a.Finish() != b.Finish()) return Earlier(b.Finish(), a.Finish()) ? -1 : 1;
    if (a.RecordIndex() != b.RecordIndex()) return a.RecordIndex() < b.RecordIndex() ? -1 : 1;
    return 0;
}

// An unsaved control event that is not an occurrence has no identity yet and gets null IDs and
// index -1. An occurrence takes its pattern's ID, so occurrences of one series differ only in
// their recurrence index.
TSchedulerControlEventID TSchedulerEvent::Identity() const {
    TSchedulerControlEventID id;
    if (recordIndex_ == -1 && id_.IsNullOrEmpty() && isControl_ && EventType() != etOccurrence) {
        id.ID = Variant::Null();
        id.ParentID = Variant::Null();
        id.RecurrenceIndex = -1;
        return id;
    }
    id.ID = (EventType() == etOccurrence && Pattern()) ? Pattern()->ID() : id_;
    id.ParentID = ParentID();
    id.RecurrenceIndex = RecurrenceIndex();
    return id;
}

int TSchedulerControlEventID::Compare(const TSchedulerControlEventID& a,
                                      const TSchedulerControlEventID& b) {
    if (int c = Variant::Compare(a.ID, b.ID)) return c;
    if (int c = Variant::Compare(a.ParentID, b.ParentID)) return c;
    return a.RecurrenceIndex < b.RecurrenceIndex ? -1 : (a.RecurrenceIndex > b.RecurrenceIndex ? 1 : 0);
}

// ---- working copies ----------------------------------------------------------

TSchedulerControlEvent::TSchedulerControlEvent(TCustomSchedulerStorage* store)
    : TSchedulerEvent(store, -1) {
    // The copy starts with a null value for every field, takes the store's bias once, and is then
    // filled with defaults.
    isControl_ = true;
    values_.assign(static_cast<size_t>(store->FieldCount()), Variant::Null());
    timeBias_ = store->TimeBias();
    SetDefaultValues();
}

TSchedulerControlEvent::TSchedulerControlEvent(TSchedulerEvent* source)
    : TSchedulerEvent(source->Storage(), source->RecordIndex()) {
    isControl_ = true;
    timeBias_ = source->GetTimeBias();
    // A source that is itself a control event makes this a copy of a copy; Source, CopiedFrom and
    // IsSourceEvent follow that chain.
    sourceIsCopy_ = source->IsControlEvent();
    id_ = source->ID();
    source_ = source->weak_from_this().lock();
    nextException_ = nullptr;  // read through the source, which a rebuild keeps current
    values_.assign(static_cast<size_t>(store_->FieldCount()), Variant::Null());
    // This calls the control event's Assign, which fills values_ without going through the store.
    Assign(*source);
}

TSchedulerControlEvent::~TSchedulerControlEvent() {
    if (sourceIsCopy_ && source_) static_cast<TSchedulerControlEvent*>(source_.get())->NewEventCopy = false;
}

// The resource override wins over the stored value; other fields come from values_, with the
// pattern fallback for nulls.
Variant TSchedulerControlEvent::GetFieldValue(int index) const {
    if (index == fiResourceID && !resourceOverride_.IsNull()) return resourceOverride_;
    Variant v = index >= 0 && static_cast<size_t>(index) < values_.size()
                    ? values_[static_cast<size_t>(index)]
                    : Variant::Null();
    return PatternFallback(index, v);
}

Variant TSchedulerControlEvent::ResourceID() const {
    if (!resourceOverride_.IsNull()) return resourceOverride_;
    return TSchedulerEvent::ResourceID();
}

// Writes go only into values_, never to the store, and every write marks the copy modified, even
// one that changes nothing.
void TSchedulerControlEvent::SetFieldValueByIndex(int index, const Variant& value) {
    if (index < 0) return;
    if (static_cast<size_t>(index) >= values_.size())
        values_.resize(static_cast<size_t>(index) + 1, Variant::Null());
    modified_ = true;
    values_[static_cast<size_t>(index)] = value;
    if (index == fiStart || index == fiFinish || index == fiOptions) timesCached_ = false;
}

// Sets both times directly, using the bias taken at construction and without the reminder update
// that SetStart does.
void TSchedulerControlEvent::SetStartFinishRaw(TDateTime start, TDateTime finish) {
    SetFieldValueByIndex(fiStart, Variant(AddDays(CutToMinute(start), timeBias_)));
    SetFieldValueByIndex(fiFinish, Variant(AddDays(CutToMinute(finish), timeBias_)));
}

// Copies up to the smaller of values_ and the source's field count. The pattern becomes the
// source's pattern for a copy, the source itself for a pattern, and none otherwise.
void TSchedulerControlEvent::Assign(const TSchedulerEvent& source) {
    const int n = std::min<int>(static_cast<int>(values_.size()), source.Storage()->FieldCount());
    for (int i = 0; i < n; ++i) values_[static_cast<size_t>(i)] = source.Value(i);
    timesCached_ = false;
    if (source.IsControlEvent()) SetPattern(source.Pattern());
    else if (source.EventType() == etPattern) SetPattern(const_cast<TSchedulerEvent*>(&source));
    else pattern_.reset();
}

TSchedulerEvent* TSchedulerControlEvent::NextException() const {
    // The stored chain changes at every rebuild: ask the source for it.
    TSchedulerEvent* s = Source();
    return s ? s->NextException() : nullptr;
}

// A copy source is returned as it is; a store event only while it is not detached.
TSchedulerEvent* TSchedulerControlEvent::Source() const {
    if (!source_) return nullptr;
    if (sourceIsCopy_) return source_.get();
    return source_->IsDetached() ? nullptr : source_.get();
}

// True if match accepts the pattern or the source here or anywhere down the chain of copies.
bool TSchedulerControlEvent::CopiedFrom(const std::function<bool(const TSchedulerEvent*)>& match) const {
    if ((pattern_ && match(pattern_.get())) || (source_ && match(source_.get()))) return true;
    return sourceIsCopy_ && static_cast<const TSchedulerControlEvent*>(source_.get())->CopiedFrom(match);
}

// Follows copies down to the store event and compares against that one.
bool TSchedulerControlEvent::IsSourceEvent(const TSchedulerEvent* e) const {
    TSchedulerEvent* s = Source();
    if (s && sourceIsCopy_) return static_cast<TSchedulerControlEvent*>(s)->IsSourceEvent(e);
    return s == e;
}

// An occurrence is deleted the base way, by storing an exception. Other copies delete their
// source, and do nothing when they have none.
void TSchedulerControlEvent::Delete() {
    if (EventType() == etOccurrence) {
        TSchedulerEvent::Delete();
        return;
    }
    if (TSchedulerEvent* s = Source()) s->Delete();
}

TSchedulerEventLinks* TSchedulerControlEvent::GetLinks() {
    TSchedulerEvent* s = Source();
    return s ? s->GetLinks() : nullptr;
}

// Without a source there are no links, so any date is in bounds.
bool TSchedulerControlEvent::IsInLinkBounds(TDateTime date) {
    TSchedulerEvent* s = Source();
    return s ? s->IsInLinkBounds(date) : true;
}

// ---- resources -------------------------------------------------------------

int TSchedulerEvent::ResourceIDCount() const {
    // A resource ID is either a single value or an array. The count is the array's size, or 0 or 1
    // for a single empty or non-empty ID.
    Variant r = ResourceID();
    if (r.IsArray()) return static_cast<int>(r.Array().size());
    return IsEmptyID(r) ? 0 : 1;
}

// Indices outside the array, or any index but 0 for a single ID, read null.
Variant TSchedulerEvent::ResourceIDs(int index) const {
    Variant r = ResourceID();
    if (r.IsArray()) {
        if (index < 0 || static_cast<size_t>(index) >= r.Array().size()) return Variant::Null();
        return r.Array()[static_cast<size_t>(index)];
    }
    return index == 0 ? r : Variant::Null();
}

bool TSchedulerEvent::IsSharedWithResource(const Variant& x) const {
    const Variant r = ResourceID();
    std::vector<Variant> mine = r.IsArray() ? r.Array() : std::vector<Variant>{r};
    std::vector<Variant> theirs = x.IsArray() ? x.Array() : std::vector<Variant>{x};
    for (const auto& a : mine)
        for (const auto& b : theirs)
            if (SameID(a, b)) return true;
    return false;
}

// An empty x, or one already shared, is ignored; a null first entry is replaced; otherwise x is
// appended. A single 10000001 shared with 10000002 becomes [10000001, 10000002].
void TSchedulerEvent::ShareWithResource(const Variant& x) {
    if (IsEmptyID(x) || IsSharedWithResource(x)) return;
    Variant r = ResourceID();
    std::vector<Variant> arr = r.IsArray() ? r.Array() : std::vector<Variant>{r};
    if (!arr.empty() && arr[0].IsNullOrEmpty()) arr[0] = x;
    else arr.push_back(x);
    SetResourceID(Variant(arr));
}

void TSchedulerEvent::ShareOrReplaceResource(const Variant& x) {
    if (HasSeveralResources()) ShareWithResource(x);
    else SetResourceID(x);
}

void TSchedulerEvent::SetResourceID(const Variant& x) {
    SetFieldValueByIndex(fiResourceID, ResourceIDToStored(x));
    UpdateReminderResources();
}

TSchedulerReminderResourcesData TSchedulerEvent::GetReminderResources() const {
    return ReminderResourcesFromStored(Value(fiReminderResourcesData));
}

void TSchedulerEvent::SetReminderResources(const TSchedulerReminderResourcesData& data) {
    SetFieldValueByIndex(fiReminderResourcesData, ReminderResourcesToStored(data));
}

// Only for stores that keep reminders per resource. With a reminder and several resources, each
// resource gets an entry with the current dismissed day and reminder date; otherwise the
// per-resource data is cleared.
void TSchedulerEvent::UpdateReminderResources() {
    if (!store_->IsReminderByResourceAvailable()) return;
    if (Reminder() && HasSeveralResources()) {
        TSchedulerReminderResourcesData data;
        const TDateTime dismissed = recurrenceInfo_.DismissedDay();
        for (int i = 0; i < ResourceIDCount(); ++i)
            data.Resources.push_back({dismissed, ResourceIDs(i), ReminderDate()});
        SetReminderResources(data);
    } else {
        SetFieldValueByIndex(fiReminderResourcesData, Variant::Null());
    }
}

// An event without resources reminds every resource, one with a single resource reminds only that
// one, and one with several reminds those listed in its per-resource data.
bool TSchedulerEvent::HasReminderForResource(const Variant& x) const {
    if (!Reminder()) return false;
    const int n = ResourceIDCount();
    if (n == 0) return true;
    if (n == 1) return SameID(ResourceIDs(0), x);
    for (const auto& r : GetReminderResources().Resources)
        if (SameID(r.ResourceID, x)) return true;
    return false;
}

// ---- task links ------------------------------------------------------------

Variant TSchedulerEventItemLink::GetData() const {
    // Prefers the live event's ID over the remembered one, and turns an empty ID into null.
    Variant id = LinkedEvent ? LinkedEvent->ID() : LinkedID;
    if (id.IsEmpty()) id = Variant::Null();
    return Variant(std::vector<Variant>{Variant(static_cast<int64_t>(Relation)), id,
                                        Variant(static_cast<int64_t>(ExtraValue))});
}

// The owner is added only once to the successor's predecessors, so the two lists stay in step. The
// links are stored and the successors refitted before the new item is returned.
TSchedulerEventItemLink* TSchedulerEventLinks::AddLink(TSchedulerEvent* successor, uint8_t relation) {
    if (!owner_->CanLinkTo(successor)) return nullptr;
    TSchedulerEventItemLink link;
    link.LinkedEvent = successor;
    link.LinkedID = successor->ID();
    link.Relation = relation;
    items_.push_back(link);
    auto& preds = successor->LinkedEvents();
    if (std::find(preds.begin(), preds.end(), owner_) == preds.end()) preds.push_back(owner_);
    Changed();
    owner_->UpdateLinkedTasks();
    return &items_.back();
}

void TSchedulerEventLinks::RemoveLink(TSchedulerEvent* target) {
    bool any = false;
    // Walks backwards so an erase does not skip the next item; the links are stored only if
    // something was removed.
    for (size_t i = items_.size(); i-- > 0;)
        if (items_[i].LinkedEvent == target) {
            items_.erase(items_.begin() + static_cast<long>(i));
            any = true;
        }
    if (any) Changed();
}

// With store false, nothing is written to the field, as LoadLinks needs.
void TSchedulerEventLinks::Clear(bool store) {
    if (items_.empty()) return;
    items_.clear();
    if (store) Changed();
}

// Links to exception events, and links with no resolved event, are not counted.
int TSchedulerEventLinks::VisibleLinkCount() const {
    int n = 0;
    for (const auto& l : items_)
        if (l.LinkedEvent && l.LinkedEvent->EventType() != etException) ++n;
    return n;
}

bool TSchedulerEventLinks::Expanded() const { return !(owner_->Options() & eoCollapsed); }

void TSchedulerEventLinks::SetExpanded(bool value) {
    const int32_t o = owner_->Options();
    owner_->SetFieldValueByIndex(fiOptions, Variant(value ? (o & ~eoCollapsed) : (o | eoCollapsed)));
    Changed();
}

void TSchedulerEventLinks::Changed() { owner_->StoreLinks(); }

// Locked stores and control events keep their links in memory only.
void TSchedulerEvent::StoreLinks() {
    if (store_->IsLocked() || isControl_) return;
    SetFieldValueByIndex(fiTaskLinks, TaskLinksToStored(links_));
}

void TSchedulerEvent::LoadLinks() {
    links_.Clear(false);
    Variant v = ResourceIDFromStored(Value(fiTaskLinks));
    if (!v.IsArray()) return;
    std::vector<Variant> elements;
    const auto& a = v.Array();
    // One link may be stored as a flat [relation, ID, extra] array, so a three-item array whose
    // first two items are not arrays is read as a single link.
    if (a.size() == 3 && !a[1].IsArray() && !a[0].IsArray()) elements.push_back(v);
    else elements = a;
    for (const auto& el : elements) {
        if (!el.IsArray() || el.Array().size() < 3) continue;
        TSchedulerEvent* target = store_->GetEventByID(el.Array()[1]);
        if (!target) continue;
        TSchedulerEventItemLink link;
        link.Relation = static_cast<uint8_t>(el.Array()[0].ToInt(0));
        link.LinkedID = el.Array()[1];
        link.ExtraValue = static_cast<int32_t>(el.Array()[2].ToInt(-1));
        // A link that CanLinkTo rejects is kept with its ID but no event, so it constrains
        // nothing.
        if (CanLinkTo(target)) {
            link.LinkedEvent = target;
            target->LinkedEvents().push_back(this);
        }
        links_.AddStored(link);
    }
}

// Rejects null, self, another event of the same series, and events with no common resource unless
// both have none. A depth-first walk over successors from s then looks for this: with A linked to
// B and B to C, linking C to A reaches C through A. An existing link is refused last.
bool TSchedulerEvent::CanLinkTo(TSchedulerEvent* s) {
    if (!s || s == this) return false;
    if (pattern_ && s->pattern_ == pattern_) return false;  // the same series
    if (!IsSharedWithResource(s->ResourceID()) &&
        !(ResourceIDCount() == 0 && s->ResourceIDCount() == 0))
        return false;
    // A path from s back to this would close a cycle.
    std::vector<TSchedulerEvent*> stack{s};
    std::unordered_set<TSchedulerEvent*> seen;
    while (!stack.empty()) {
        TSchedulerEvent* e = stack.back();
        stack.pop_back();
        if (e == this) return false;
        if (!seen.insert(e).second) continue;
        if (TSchedulerEventLinks* l = e->GetLinks())
            for (const auto& item : l->All())
                if (item.LinkedEvent) stack.push_back(item.LinkedEvent);
    }
    const auto& preds = s->LinkedEvents();
    return std::find(preds.begin(), preds.end(), this) == preds.end();
}

// Walks predecessors backwards because each RemoveLink(this) erases that predecessor from this
// event's list.
void TSchedulerEvent::DeleteAllLinks(bool flag) {
    if (!flag || isControl_) return;
    links_.Clear();
    for (size_t i = linkedEvents_.size(); i-- > 0;) linkedEvents_[i]->RemoveLink(this);
    linkedEvents_.clear();
}

// Removes the link on this side, and this event from the target's predecessors.
void TSchedulerEvent::RemoveLink(TSchedulerEvent* target) {
    if (TSchedulerEventLinks* l = GetLinks()) l->RemoveLink(target);
    auto& preds = target->linkedEvents_;
    preds.erase(std::remove(preds.begin(), preds.end(), this), preds.end());
}

void TSchedulerEvent::ClearLinks() {
    links_.Clear(false);
    linkedEvents_.clear();
}

bool TSchedulerEvent::FindLinkRelation(TSchedulerEvent* predecessor, uint8_t& relation) {
    TSchedulerEventLinks* l = predecessor->GetLinks();
    if (!l) return false;
    for (const auto& item : l->All())
        if (item.LinkedEvent == this) {
            relation = item.Relation;
            return true;
        }
    return false;
}

// Starts from the widest dates and narrows them by each predecessor's link; a completed task
// (status 2) keeps the widest bounds.
void TSchedulerEvent::GetLinkBounds(TDateTime& earliestStart, TDateTime& latestFinish) {
    earliestStart = -657434.0;                       // 1 January 0100
    latestFinish = 2958465.0 + 86399999.0 / kMsPerDay;  // 31 December 9999 23:59:59.999
    if (TaskStatus() == 2) return;
    for (TSchedulerEvent* p : linkedEvents_) {
        uint8_t relation;
        if (FindLinkRelation(p, relation)) ApplyLinkConstraint(relation, p, earliestStart, latestFinish);
    }
}

// The start-bounding relations allow the part already done to lie before the predecessor's time: a
// predecessor finishing at 12:00 lets a four-hour task at 50% start at 10:00.
void TSchedulerEvent::ApplyLinkConstraint(uint8_t relation, TSchedulerEvent* p,
                                          TDateTime& earliestStart, TDateTime& latestFinish) {
    switch (relation) {
        case trFinishToStart: earliestStart = Later(earliestStart, AddDays(p->Finish(), -CompletedDuration())); break;
        case trStartToStart: earliestStart = Later(earliestStart, AddDays(p->Start(), -CompletedDuration())); break;
        case trFinishToFinish: latestFinish = Sooner(latestFinish, p->Finish()); break;
        case trStartToFinish: latestFinish = Sooner(latestFinish, p->Start()); break;
    }
}

// Half a millisecond of slack absorbs rounding. Both the start and the start plus the duration
// must fall inside the bounds.
bool TSchedulerEvent::IsInLinkBounds(TDateTime t) {
    if (TaskStatus() == 2) return true;
    TDateTime es, lf;
    GetLinkBounds(es, lf);
    const double eps = 0.5 / kMsPerDay;
    return DaysBetween(es, t) >= -eps && DaysBetween(AddDays(t, Duration()), lf) >= -eps;
}

// Moves the task to the earliest start if it starts too soon, then back so it ends at the latest
// finish if it ends too late; TryMoveTo refuses a move that breaks the other bound.
void TSchedulerEvent::FitIntoLinkBounds() {
    TDateTime es, lf;
    GetLinkBounds(es, lf);
    if (Earlier(Start(), es)) TryMoveTo(es);
    if (Earlier(lf, Finish())) TryMoveTo(AddDays(lf, -Duration()));
}

// Each TryMoveTo refits that task's own successors in turn; CanLinkTo keeps links free of cycles,
// so the cascade ends.
void TSchedulerEvent::UpdateLinkedTasks() {
    for (const auto& item : links_.All())
        if (item.LinkedEvent && item.LinkedEvent->TaskStatus() != 2) item.LinkedEvent->FitIntoLinkBounds();
}

// Moves a successor only as far as its relation requires, and leaves completed tasks alone.
void TSchedulerEvent::ApplyToLinkedEvent(const TSchedulerEventItemLink& link) {
    TSchedulerEvent* s = link.LinkedEvent;
    if (!s || s->TaskStatus() == 2) return;
    switch (link.Relation) {
        case trFinishToStart: if (Earlier(s->Start(), Finish())) s->TryMoveTo(Finish()); break;
        case trStartToStart: if (Earlier(s->Start(), Start())) s->TryMoveTo(Start()); break;
        case trFinishToFinish: if (Earlier(Finish(), s->Finish())) s->TryMoveTo(AddDays(Finish(), -s->Duration())); break;
        case trStartToFinish: if (Earlier(Start(), s->Finish())) s->TryMoveTo(AddDays(Start(), -s->Duration())); break;
    }
}

// Free events never conflict. Patterns, and events with a pending pattern, search
// ConflictSearchDays past their finish.
bool TSchedulerEvent::Conflicts(bool includeResourceless) {
    if (IsFree()) return false;
    TDateTime finish = Finish();
    if (EventType() == etPattern || patternPending_) finish = AddDays(finish, ConflictSearchDays);
    TSchedulerEventConflictsInfo info(this, finish, Start(), includeResourceless);
    return info.HasConflicts();
}

}  // namespace telvo::calendar
