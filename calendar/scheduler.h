#pragma once
// Calendar events and the store that keeps them. Events hold no values of
// their own: every value lives in a field of the store's rows, addressed by
// field index; setters write through at once unless an editing bracket is
// open.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "calendar/recurrence.h"
#include "calendar/rowstore.h"
#include "calendar/variant.h"
#include "common/datetime.h"

namespace telvo::calendar {

class EScheduler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum FieldIndex : int {
    fiCaption = 0, fiEventType, fiFinish, fiLabelColor, fiLocation, fiMessage, fiOptions,
    fiParentID, fiRecurrenceIndex, fiRecurrenceInfo, fiReminderDate, fiReminderMinutesBeforeStart,
    fiResourceID, fiStart, fiState, fiActualFinish, fiActualStart, fiTaskComplete, fiTaskIndex,
    fiTaskLinks, fiTaskStatus, fiReminderResourcesData,
    kBuiltInFieldCount
};

enum TEventType : int { etNone = 0, etPattern = 1, etOccurrence = 2, etException = 3,
                        etCustom = 4 };
enum EventOption : int { eoAllDayEvent = 1, eoEnabled = 2, eoReminder = 4, eoCollapsed = 8 };

inline constexpr int32_t clDefault = 0x20000000;
inline constexpr int kNoRecord = -2147483647;

const char* EventTypeName(int type);
const char* EventStateName(int state);
const char* TaskStatusName(int status);
const char* LinkRelationName(int relation);

// Whole minutes; the time part of a date before 1899-12-30 is cut on its own magnitude.
TDateTime CutToMinute(TDateTime t);
// The same moment to the millisecond, so times computed two ways compare equal.
TDateTime RoundToMs(TDateTime t);

class TCustomSchedulerStorage;
class TSchedulerEvent;
class TSchedulerControlEvent;
class TSchedulerFilteredEventList;
struct TSchedulerStorageResourceItem;
class TSchedulerStorageResources;

// ---- recurrence accessor ---------------------------------------------------

class TSchedulerEventRecurrenceInfo {
public:
    explicit TSchedulerEventRecurrenceInfo(TSchedulerEvent* event) : event_(event) {}
    TSchedulerEvent* Event() const { return event_; }

    RecurrencePatternRecord GetData() const;  // the value, or the block
    void SetData(size_t offset, const std::string& bytes);

    int32_t OccurrenceCount() const { return GetData().OccurrenceCount; }
    int32_t DayNumber() const { return GetData().DayNumber; }
    uint8_t DayType() const { return GetData().DayType; }
    TDateTime EndDate() const;
    uint8_t OccurDays() const { return GetData().OccurDays; }
    int32_t Periodicity() const { return GetData().Periodicity; }
    uint8_t RecurrenceKind() const { return GetData().RecurrenceKind; }
    int32_t YearPeriodicity() const { return GetData().YearPeriodicity; }
    TDateTime DismissedDay() const { return GetData().DismissedDay; }

    void SetOccurrenceCount(int32_t v);
    void SetDayNumber(int32_t v);
    void SetDayType(uint8_t v);
    void SetEndDate(TDateTime v);
    void SetOccurDays(uint8_t v);
    void SetPeriodicity(int32_t v);
    void SetRecurrenceKind(uint8_t v);
    void SetYearPeriodicity(int32_t v);
    void SetDismissedDay(TDateTime v);

    TDateTime StartDate() const;
    TDateTime SeriesEnd() const;
    void SetDefaultValues();
    void Assign(const TSchedulerEventRecurrenceInfo& source);
    int GetValidStatus() const;  // 0 valid, 1 some months lack the day, 2 invalid, 3 overlap/none
    void MoveToFirstOccurrence();
    bool GetOccurrences(TSchedulerFilteredEventList& list, TDateTime start, TDateTime finish);
    SeriesSpec Series() const;
    // The week start and work days the series is walked with: its store's.
    const CalendarLocale& Locale() const;

private:
    TSchedulerEvent* event_;
};

// Replaceable wording of a series.
using RecurrenceDescriptionProc = std::string (*)(const TSchedulerEventRecurrenceInfo&, bool longForm);
std::string DefaultRecurrenceDescription(const TSchedulerEventRecurrenceInfo& info, bool longForm);
extern RecurrenceDescriptionProc GetRecurrenceDescription;

// ---- task links ------------------------------------------------------------

enum TLinkRelation : uint8_t { trFinishToStart = 0, trStartToStart, trFinishToFinish, trStartToFinish };

struct TSchedulerEventItemLink {
    TSchedulerEvent* LinkedEvent = nullptr;
    Variant LinkedID;  // kept when the target is gone
    int32_t ExtraValue = -1;
    uint8_t Relation = trFinishToStart;
    Variant GetData() const;
};

class TSchedulerEventLinks {
public:
    explicit TSchedulerEventLinks(TSchedulerEvent* owner) : owner_(owner) {}
    TSchedulerEventItemLink* AddLink(TSchedulerEvent* successor, uint8_t relation);
    void RemoveLink(TSchedulerEvent* target);
    void Clear(bool store = true);
    size_t Count() const { return items_.size(); }
    TSchedulerEventItemLink& Items(size_t i) { return items_[i]; }
    const std::vector<TSchedulerEventItemLink>& All() const { return items_; }
    void AddStored(TSchedulerEventItemLink link) { items_.push_back(std::move(link)); }
    // The target is gone: the link keeps its relation and ID without it.
    void ForgetTarget(const TSchedulerEvent* e) {
        for (auto& i : items_)
            if (i.LinkedEvent == e) i.LinkedEvent = nullptr;
    }
    int VisibleLinkCount() const;
    bool Expanded() const;
    void SetExpanded(bool value);
    void Changed();

private:
    TSchedulerEvent* owner_;
    std::vector<TSchedulerEventItemLink> items_;
};

// ---- reminder resources ----------------------------------------------------

struct TSchedulerReminderResource {
    TDateTime DismissDate = 0;
    Variant ResourceID;
    TDateTime ReminderDate = 0;
};
struct TSchedulerReminderResourcesData {
    uint8_t Version = 3;
    std::vector<TSchedulerReminderResource> Resources;
};

// The three blob forms (byte strings) kept in single variant fields.
Variant ResourceIDToStored(const Variant& id);      // arrays of two or more become the blob
Variant ResourceIDFromStored(const Variant& value); // the blob back to the array
Variant ReminderResourcesToStored(const TSchedulerReminderResourcesData& data);
TSchedulerReminderResourcesData ReminderResourcesFromStored(const Variant& value);
Variant TaskLinksToStored(const TSchedulerEventLinks& links);

// ---- events ----------------------------------------------------------------

struct TSchedulerControlEventID {
    Variant ID, ParentID;
    int32_t RecurrenceIndex = -1;
    static int Compare(const TSchedulerControlEventID& a, const TSchedulerControlEventID& b);
};

// Events are shared: the store holds each stored one, and a view or a
// notice may hold it longer. An event the store let go of is detached: it
// keeps reading the values it had and no longer writes anywhere.
class TSchedulerEvent : public std::enable_shared_from_this<TSchedulerEvent> {
public:
    TSchedulerEvent(TCustomSchedulerStorage* store, int recordIndex);
    virtual ~TSchedulerEvent();
    TSchedulerEvent(const TSchedulerEvent&) = delete;
    TSchedulerEvent& operator=(const TSchedulerEvent&) = delete;

    TCustomSchedulerStorage* Storage() const { return store_; }

    // Raw field access.
    virtual Variant GetFieldValue(int index) const;
    virtual void SetFieldValueByIndex(int index, const Variant& value);
    Variant Value(int index) const;  // through the edit cache while editing

    // Values.
    const Variant& ID() const { return id_; }
    std::string Caption() const;
    int EventType() const;
    TDateTime Start() const;
    TDateTime Finish() const;
    TDateTime Duration() const;
    int32_t LabelColor() const;
    std::string Location() const;
    std::string Message() const;
    int32_t Options() const;
    Variant ParentID() const;
    int32_t RecurrenceIndex() const;
    std::string RecurrenceData() const;
    TDateTime ReminderDate() const;
    int32_t ReminderMinutesBeforeStart() const;
    virtual Variant ResourceID() const;
    int State() const;
    int32_t ActualStart() const;
    int32_t ActualFinish() const;
    int TaskComplete() const;
    int32_t TaskIndex() const;
    int TaskStatus() const;
    bool AllDayEvent() const { return Options() & eoAllDayEvent; }
    bool Enabled() const { return Options() & eoEnabled; }
    bool Reminder() const { return Options() & eoReminder; }
    bool IsFree() const { return State() == 0; }
    TDateTime StartDay() const;
    TDateTime CompletedDuration() const;

    void SetCaption(const std::string& v) { SetFieldValueByIndex(fiCaption, Variant(v)); }
    void SetLocation(const std::string& v) { SetFieldValueByIndex(fiLocation, Variant(v)); }
    void SetMessage(const std::string& v) { SetFieldValueByIndex(fiMessage, Variant(v)); }
    void SetLabelColor(int32_t v) { SetFieldValueByIndex(fiLabelColor, Variant(v)); }
    void SetState(int v) { SetFieldValueByIndex(fiState, Variant(v)); }
    void SetParentID(const Variant& v) { SetFieldValueByIndex(fiParentID, v); }
    void SetRecurrenceIndex(int32_t v) { SetFieldValueByIndex(fiRecurrenceIndex, Variant(v)); }
    void SetRecurrenceData(const std::string& bytes) { SetFieldValueByIndex(fiRecurrenceInfo, Variant(bytes)); }
    bool SetEnabled(bool v) { return SetOption(eoEnabled, v); }
    void SetStart(TDateTime v);
    void SetFinish(TDateTime v);
    void SetDuration(TDateTime v);
    void SetAllDayEvent(bool v);
    void SetEventType(int v);
    void SetReminder(bool v);
    void SetReminderDate(TDateTime v);
    void SetReminderMinutesBeforeStart(int32_t v);
    void SetTaskComplete(int v, bool withStatus = true);
    void SetTaskStatus(int v, bool withCompletion = true);
    void SetTaskIndex(int32_t v) { SetFieldValueByIndex(fiTaskIndex, Variant(v)); }

    // Custom fields, by definition or by name.
    Variant GetCustomFieldValueByName(const std::string& name) const;
    void SetCustomFieldValueByName(const std::string& name, const Variant& value);

    // Editing and posting.
    virtual void BeginEditing();
    virtual void EndEditing();
    void CancelEditing();
    void Post();
    void PostChanges();
    bool IsEditing() const { return editLevel_ > 0; }
    bool IsNewEvent() const;
    bool Modified() const { return modified_; }
    int RecordIndex() const { return recordIndex_; }
    void BindRecord(int recordIndex);
    virtual void SetDefaultValues();
    virtual void Assign(const TSchedulerEvent& source);
    void AssignAttributes(const TSchedulerEvent& source, bool withTimes);
    void MoveTo(TDateTime start);
    bool TryMoveTo(TDateTime start);
    virtual void Delete();
    void DeleteExceptions();
    void RemoveRecurrence();
    virtual TDateTime GetTimeBias() const;

    // Series.
    TSchedulerEventRecurrenceInfo& RecurrenceInfo() { return recurrenceInfo_; }
    const TSchedulerEventRecurrenceInfo& RecurrenceInfo() const { return recurrenceInfo_; }
    TSchedulerEvent* Pattern() const;
    void SetPattern(TSchedulerEvent* p);
    // The store no longer holds it (deleted, or gone in a rebuild).
    bool IsDetached() const { return detached_; }
    virtual TSchedulerEvent* NextException() const { return nextException_; }
    void SetNextException(TSchedulerEvent* e) { nextException_ = e; }
    bool PatternPending() const { return patternPending_; }
    void SetPatternPending(bool v) { patternPending_ = v; }
    bool HasExceptions() const { return NextException() != nullptr && EventType() == etPattern; }
    std::vector<TSchedulerEvent*> GetExceptions() const;
    TSchedulerEvent* FindException(int32_t recurrenceIndex) const;
    // Adds e to the chain keeping occurrence order.
    void InsertException(TSchedulerEvent* e);
    TSchedulerEvent* GetOccurrence(TDateTime date);
    TDateTime GetScheduledDate() const;
    bool IsDayEvent(int64_t day) const;
    void UpdateActualTimeRange();
    bool IntersectsActualRange(int32_t firstDay, int32_t lastDay) const;
    static int CompareEvents(const TSchedulerEvent& a, const TSchedulerEvent& b);

    // Resources.
    int ResourceIDCount() const;
    Variant ResourceIDs(int index) const;
    bool HasSeveralResources() const { return ResourceIDCount() > 1; }
    bool IsSharedWithResource(const Variant& id) const;
    // No item matches; with matchNullID an item without ID matches all.
    bool IsSharedWithResourceItem(const TSchedulerStorageResourceItem* item, bool matchNullID) const;
    bool IsSharedWithResourceItem(const TSchedulerStorageResourceItem* item) const;
    const TSchedulerStorageResourceItem* GetResourceItem() const;
    bool IsResourceReadOnly() const;
    void ShareWithResource(const Variant& id);
    void ShareOrReplaceResource(const Variant& id);
    void SetResourceID(const Variant& id);
    bool HasReminderForResource(const Variant& id) const;
    TSchedulerReminderResourcesData GetReminderResources() const;
    void SetReminderResources(const TSchedulerReminderResourcesData& data);
    void UpdateReminderResources();

    // Task links.
    virtual TSchedulerEventLinks* GetLinks() { return &links_; }
    std::vector<TSchedulerEvent*>& LinkedEvents() { return linkedEvents_; }
    bool CanLinkTo(TSchedulerEvent* successor);
    void DeleteAllLinks(bool flag);
    void RemoveLink(TSchedulerEvent* target);
    void ClearLinks();
    bool FindLinkRelation(TSchedulerEvent* predecessor, uint8_t& relation);
    void GetLinkBounds(TDateTime& earliestStart, TDateTime& latestFinish);
    void ApplyLinkConstraint(uint8_t relation, TSchedulerEvent* predecessor,
                             TDateTime& earliestStart, TDateTime& latestFinish);
    virtual bool IsInLinkBounds(TDateTime date);
    void FitIntoLinkBounds();
    virtual void UpdateLinkedTasks();
    void ApplyToLinkedEvent(const TSchedulerEventItemLink& link);
    void StoreLinks();
    void LoadLinks();

    // Conflicts.
    bool Conflicts(bool includeResourceless);

    TSchedulerControlEventID Identity() const;
    int ListPosition() const { return listPosition_; }
    void SetListPosition(int p) { listPosition_ = p; }
    bool IsControlEvent() const { return isControl_; }

protected:
    friend class TCustomSchedulerStorage;
    friend class TSchedulerEventRecurrenceInfo;
    bool SetOption(int bit, bool on);
    void ReadTimes() const;
    void InvalidateTimes() { timesCached_ = false; }
    Variant PatternFallback(int index, const Variant& own) const;

    TCustomSchedulerStorage* store_;
    bool modified_ = false;
    TSchedulerEvent* nextException_ = nullptr;
    bool patternPending_ = false;
    int rememberedCompletion_ = 0;
    TSchedulerEventRecurrenceInfo recurrenceInfo_;
    int editLevel_ = 0;
    std::vector<Variant> editCache_;
    std::shared_ptr<TSchedulerEvent> pattern_;
    int recordIndex_;
    int listPosition_ = -1;
    mutable bool timesCached_ = false;
    mutable TDateTime cachedStart_ = 0, cachedFinish_ = 0;
    mutable int32_t cachedOptions_ = 0;
    Variant id_;
    TSchedulerEventLinks links_;
    std::vector<TSchedulerEvent*> linkedEvents_;
    bool isControl_ = false;
    // Kept by the store while it holds the event.
    bool detached_ = false;
    std::vector<Variant> detachedValues_;
    uint8_t notice_ = 0;  // the change the store will announce
    bool dirty_ = false;  // its record changed since the store last looked
    bool linkedAsPattern_ = false;
    int32_t linkedIndex_ = 0;  // the recurrence index it joined its chain with
};

using TSchedulerEventHandle = std::shared_ptr<TSchedulerEvent>;

// A detached working copy: nothing reaches the store until it is applied.
class TSchedulerControlEvent : public TSchedulerEvent {
public:
    // A copy of a new event.
    explicit TSchedulerControlEvent(TCustomSchedulerStorage* store);
    // A copy of an existing event (or of another copy).
    explicit TSchedulerControlEvent(TSchedulerEvent* source);
    ~TSchedulerControlEvent() override;

    Variant GetFieldValue(int index) const override;
    void SetFieldValueByIndex(int index, const Variant& value) override;
    Variant ResourceID() const override;
    void Assign(const TSchedulerEvent& source) override;
    void BeginEditing() override {}
    void EndEditing() override {}
    void Delete() override;
    TDateTime GetTimeBias() const override { return timeBias_; }
    TSchedulerEventLinks* GetLinks() override;
    bool IsInLinkBounds(TDateTime date) override;
    void UpdateLinkedTasks() override {}

    // The stored event it copies, when that still exists.
    TSchedulerEvent* Source() const;
    // Whether it was copied from an event that matches (its source, its
    // source's, or the series it is an occurrence of), gone from the store
    // or not.
    bool CopiedFrom(const std::function<bool(const TSchedulerEvent*)>& match) const;
    TSchedulerEvent* NextException() const override;
    bool IsSourceEvent(const TSchedulerEvent* e) const;
    void SetResourceOverride(const Variant& v) { resourceOverride_ = v; }
    void SetStartFinishRaw(TDateTime start, TDateTime finish);
    bool NewEventCopy = false;
    // A copy made to be dragged, and the entry it was made from.
    bool DragCopy = false;
    bool DragSource = false;
    // Start() and Finish() read the stored times minus this bias.
    void SetTimeBias(TDateTime bias) {
        timeBias_ = bias;
        timesCached_ = false;
    }

private:
    bool sourceIsCopy_ = false;
    Variant resourceOverride_ = Variant::Null();
    std::shared_ptr<TSchedulerEvent> source_;
    TDateTime timeBias_ = 0;
    std::vector<Variant> values_;
};

// ---- event lists -----------------------------------------------------------

class TSchedulerEventList {
public:
    std::vector<TSchedulerEvent*> Items;
    size_t Count() const { return Items.size(); }
    void Add(TSchedulerEvent* e) { Items.push_back(e); }
    void Remove(TSchedulerEvent* e);
    int IndexOf(const TSchedulerEvent* e) const;
    void Clear() { Items.clear(); }
};

// One entry of a list: a record of what is listed, read through the event
// it names. An occurrence of a series is the series (held), its recurrence
// index and its times as the list shows them; a stored event is the event
// (held) and its times. The working copy (a TSchedulerControlEvent) is made
// the first time something edits, drags or opens the entry through get() or
// ->; the readers below never make it. An entry made from the start (a new
// event, or one an owner's filter saw as an event) holds its copy.
class TSchedulerListEntry {
public:
    TSchedulerListEntry(std::shared_ptr<TSchedulerControlEvent> made)
        : event_(std::move(made)), index_(-1), made_(true), single_(false) {}
    // An occurrence of the series; the index and the list's bias must fit
    // (Fits), else the list makes the working copy at once.
    TSchedulerListEntry(TSchedulerEventHandle pattern, int32_t index, TDateTime start, TDateTime finish,
                        TDateTime listBias)
        : event_(std::move(pattern)), start_(start), finish_(finish),
          biasMs_(static_cast<int32_t>(ToMilliseconds(listBias))), index_(index), made_(false), single_(false) {}
    static bool Fits(int32_t index, TDateTime listBias) {
        return index >= -1 && index < (1 << 29) && std::fabs(listBias) < 24.0;
    }
    // A stored event that is no occurrence, shown with the list's bias.
    static TSchedulerListEntry Single(TSchedulerEventHandle event, TDateTime listBias);
    // Copies share one working copy, so it is made before the copy.
    TSchedulerListEntry(const TSchedulerListEntry& o) : event_(o.Made()), index_(-1), made_(true), single_(false) {}
    TSchedulerListEntry& operator=(const TSchedulerListEntry& o) {
        if (this != &o) {
            event_ = o.Made();
            made_ = true;
            single_ = false;
        }
        return *this;
    }
    TSchedulerListEntry(TSchedulerListEntry&&) noexcept = default;
    TSchedulerListEntry& operator=(TSchedulerListEntry&&) noexcept = default;
    // The same record, or the same working copy once made, without making one.
    TSchedulerListEntry Share() const;

    TSchedulerControlEvent* get() const { return Made().get(); }
    TSchedulerControlEvent* operator->() const { return get(); }
    TSchedulerControlEvent& operator*() const { return *get(); }
    operator std::shared_ptr<TSchedulerControlEvent>() const { return Made(); }
    // Whether the working copy exists yet.
    bool IsMade() const { return made_; }
    // The series of an occurrence not made yet, else none.
    TSchedulerEvent* Series() const { return made_ || single_ ? nullptr : event_.get(); }
    // The working copy if made, else none.
    TSchedulerControlEvent* MadeOrNull() const { return made_ ? get() : nullptr; }

    // What the working copy answers, read without making it.
    TDateTime Start() const { return made_ ? event_->Start() : CutToMinute(start_); }
    TDateTime Finish() const { return made_ ? event_->Finish() : CutToMinute(finish_); }
    TSchedulerControlEventID Identity() const;
    bool IsDayEvent(int64_t day) const;
    Variant Value(int index) const;
    Variant ID() const;
    std::string Caption() const;
    std::string Location() const;
    std::string Message() const;
    int EventType() const;
    int32_t RecurrenceIndex() const;
    TSchedulerEvent* Pattern() const;
    Variant ResourceID() const;
    int ResourceIDCount() const;
    bool HasSeveralResources() const { return ResourceIDCount() > 1; }
    bool IsSharedWithResource(const Variant& id) const;
    int State() const;
    bool IsFree() const { return State() == 0; }
    int32_t Options() const;
    bool AllDayEvent() const { return Options() & eoAllDayEvent; }
    bool Reminder() const { return Options() & eoReminder; }
    TDateTime ReminderDate() const;
    int32_t ReminderMinutesBeforeStart() const;
    TSchedulerReminderResourcesData GetReminderResources() const;
    // The stored event the working copy would copy (an occurrence: its
    // series), while the store holds it.
    TSchedulerEvent* Source() const;
    bool IsSourceEvent(const TSchedulerEvent* e) const;
    // Whether the entry was made from one of these events (sorted): its
    // series, its stored event or what its working copy copies, gone from
    // the store or not.
    bool MadeFromAny(const std::vector<const TSchedulerEvent*>& sorted) const;

private:
    std::shared_ptr<TSchedulerControlEvent> Made() const;
    // The working copy once made, else the series or the stored event.
    mutable TSchedulerEventHandle event_;
    TDateTime ListBias() const { return FromMilliseconds(biasMs_); }
    // 40 bytes: millions of these list a year of many series.
    TDateTime start_ = 0, finish_ = 0;
    int32_t biasMs_ = 0;  // the list's bias, in whole milliseconds
    int32_t index_ : 30;
    mutable uint32_t made_ : 1;
    uint32_t single_ : 1;
};

// Working copies of the events of a period, with patterns expanded.
class TSchedulerFilteredEventList {
public:
    using Entry = TSchedulerListEntry;
    std::vector<Entry> Items;

    virtual ~TSchedulerFilteredEventList() = default;
    size_t Count() const { return Items.size(); }
    TSchedulerControlEvent* operator[](size_t i) const { return Items[i].get(); }
    virtual void Init(TCustomSchedulerStorage* store, TDateTime start, TDateTime finish);
    virtual void AddEvent(TSchedulerEvent* event, const Variant& resource);
    virtual void EndAdding() {}
    // Occurrences of one series in the window; used by the conflict search.
    void AddOccurrences(TSchedulerEvent* pattern, const Variant& resource);
    // What this list adds to the local time to show its entries.
    virtual TDateTime GetTimeBias() const { return 0; }
    // A working copy shown with this list's bias.
    std::shared_ptr<TSchedulerControlEvent> CreateControlEvent(TSchedulerEvent* event) const;

    TCustomSchedulerStorage* Store = nullptr;
    TDateTime PeriodStart = 0;
    TDateTime PeriodFinish = 0;
    bool ReminderMode = false;
    TDateTime Now = 0;

private:
    void AddSingle(TSchedulerEvent* event, const Variant& resource);
    void ExpandPattern(TSchedulerEvent* pattern, const Variant& resource);
};

// What a working copy asks of the list that made it when it is clicked.
class ISchedulerSelectionAdapter {
public:
    virtual void Add(TSchedulerControlEvent* e, bool shift, bool ctrl) = 0;
    virtual void Clear() = 0;
    virtual void Update() = 0;

protected:
    ~ISchedulerSelectionAdapter() = default;  // not owned through the interface
};

class TSchedulerCachedEventList;

// Identities of the selected events, kept sorted, so a selection survives
// the refresh that replaces every working copy.
class TSchedulerEventSelection {
public:
    explicit TSchedulerEventSelection(TSchedulerCachedEventList* list) : list_(list) {}
    void Add(TSchedulerControlEvent* e, bool shift, bool ctrl);
    void Select(TSchedulerControlEvent* e) { Add(e, false, false); }
    void Clear();
    // Matches the identities against the list's entries; vanished ones go.
    void Update();
    bool IsSelected(const TSchedulerControlEventID& id) const;
    bool IsSelected(const TSchedulerControlEvent* e) const;
    size_t Count() const { return ids_.size(); }
    const std::vector<TSchedulerControlEvent*>& Entries() const { return entries_; }
    // The event whose selected state changed, or none for a clear.
    std::function<void(TSchedulerControlEvent*)> OnChanged;

private:
    TSchedulerCachedEventList* list_;
    std::vector<TSchedulerControlEventID> ids_;
    std::vector<TSchedulerControlEvent*> entries_;
};

// The list a view keeps: its entries, a selection, and the write-back of
// edited working copies.
class TSchedulerCachedEventList : public TSchedulerFilteredEventList, public ISchedulerSelectionAdapter {
public:
    TSchedulerCachedEventList() : selection_(this) {}

    // Fills the entries of the visible range.
    void Refresh(TCustomSchedulerStorage* store, TDateTime start, TDateTime finish,
                 const Variant& resource = Variant::Null());
    void Init(TCustomSchedulerStorage* store, TDateTime start, TDateTime finish) override;
    void AddEvent(TSchedulerEvent* event, const Variant& resource) override;
    void EndAdding() override;
    TDateTime GetTimeBias() const override;

    // The view's zone as minutes east of UTC; none shows the local time.
    std::optional<int32_t> ViewTimeZoneOffset;
    bool ShowEventsWithoutResource = true;
    TDateTime VisibleStart() const { return visibleStart_; }
    TDateTime VisibleFinish() const { return visibleFinish_; }
    // Entries and drag copies inside the visible range; read through them,
    // get() only the one being edited or opened.
    const std::vector<const Entry*>& VisibleEvents() const { return visible_; }

    // Writes an edited copy back: a simple, changed or series event updates
    // its stored event, an occurrence becomes a changed occurrence, a copy of
    // a new event becomes a stored event. Returns the stored event, or none
    // when the rows refused the write (the copy keeps its edits).
    TSchedulerEvent* PostEvent(TSchedulerControlEvent* copy);
    // An occurrence becomes a deleted occurrence; a new copy is dropped.
    void DeleteEvent(TSchedulerControlEvent* copy);
    TSchedulerControlEvent* CreateNewEvent();

    // Working copies of the selected entries, moved or copied together.
    const std::vector<std::shared_ptr<TSchedulerControlEvent>>& CreateDragCopies();
    const std::vector<std::shared_ptr<TSchedulerControlEvent>>& DragCopies() const { return drag_; }
    // Writes the dragged copies back in one batch: moved, or as new events.
    void PostDragCopies(bool copy);
    void CancelDragCopies() { drag_.clear(); }
    // Drawn as selected: a drag copy, or a selected entry while nothing is
    // dragged or while the view keeps the dragged events highlighted.
    bool IsEventSelected(const TSchedulerControlEvent* e) const;
    bool HighlightDraggedEvents = false;

    // Whether a change to these stored events (added, changed or removed,
    // as a store's notice names them) can alter what the list shows: one of
    // them meets the listed period (a series: from its start to its end), or
    // an entry was made from one.
    bool Touches(const std::vector<TSchedulerEventHandle>& events) const;

    // Entries covering that day, each once.
    std::vector<const Entry*> EventsAtDate(TDateTime date) const;
    // Every day of the period that some entry covers.
    std::vector<TDateTime> DaysWithEvents() const;
    // Two busy entries of a shared resource (or without one) that overlap
    // and that the owner does not allow to intersect.
    bool HasViewConflicts() const;
    // Set while the whole selection is dragged together.
    bool MovingSelection = false;
    // Set while the dragged events are copied, not moved.
    bool DragIsCopy = false;

    // The focused entry after a refresh; remember it before.
    void RememberFocusedEvent(const TSchedulerControlEvent* e);
    TSchedulerControlEvent* FindFocusedEvent() const;

    // Selection by identity, so it survives a refresh.
    void Select(TSchedulerControlEvent* e, bool shift = false, bool ctrl = false) { selection_.Add(e, shift, ctrl); }
    void ClearSelection() { selection_.Clear(); }
    bool IsSelected(const TSchedulerControlEvent* e) const { return selection_.IsSelected(e); }
    std::vector<TSchedulerControlEvent*> Selected() const { return selection_.Entries(); }
    TSchedulerEventSelection& Selection() { return selection_; }

    // The adapter the working copies call.
    void Add(TSchedulerControlEvent* e, bool shift, bool ctrl) override { selection_.Add(e, shift, ctrl); }
    void Clear() override { selection_.Clear(); }
    void Update() override { selection_.Update(); }

private:
    bool ResourceVisible(TSchedulerEvent* event) const;
    bool MeetsPeriod(const TSchedulerEvent& e) const;
    // After Items changed in place: visible_ points at the same entries again.
    void RepointVisible(const Entry* oldBase, size_t erased);
    TSchedulerEvent* WriteBack(TSchedulerEvent* target, TSchedulerControlEvent* copy);
    // PostEvent's work; leaves the batch it opens for the caller to close.
    TSchedulerEvent* PostEventInBatch(TSchedulerControlEvent* copy);

    TSchedulerEventSelection selection_;
    std::vector<std::shared_ptr<TSchedulerControlEvent>> drag_;
    std::vector<const Entry*> visible_;
    std::vector<Entry> visibleDrag_;  // the drag copies visible_ points at
    TDateTime visibleStart_ = 0, visibleFinish_ = 0;
    Variant resource_ = Variant::Null();
    bool inEndAdding_ = false;
    bool redrag_ = false;
    TSchedulerEvent* toSelect_ = nullptr;
    Variant focusedPatternID_ = Variant::Null(), focusedSourceID_ = Variant::Null();
    int32_t focusedIndex_ = -1;
};

// Spans from the visible range to the nearest events before and after it,
// for the views' previous and next buttons; one entry per resource shown.
struct TSchedulerContentNavigationInfo {
    Variant ResourceID = Variant::Null();
    TDateTime Back = kMaxDateTime;
    TDateTime Forward = kMaxDateTime;
};
// Events without a resource count for every entry.
void CalculateContentNavigation(TCustomSchedulerStorage& store,
                                std::vector<TSchedulerContentNavigationInfo>& entries,
                                TDateTime rangeStart, TDateTime rangeEnd);

// ---- resources -------------------------------------------------------------

struct TSchedulerStorageResourceItem {
    int32_t Color = clDefault;
    int ImageIndex = -1;
    std::string Name;
    bool ReadOnly = false;
    Variant ResourceID = Variant::Null();
    bool Visible = true;
    TDateTime WorkFinish = 17.0 / 24.0;
    TDateTime WorkStart = 8.0 / 24.0;
    uint8_t WorkDays = 0x3E;
    int32_t CollectionID = 0;  // unique in its list; names its stored settings
    // Copies what the item shows, not its working hours.
    void Assign(const TSchedulerStorageResourceItem& source);

    // Setters tell the store, which redraws its views.
    void SetColor(int32_t v) { Color = v; Changed(); }
    void SetImageIndex(int v) { ImageIndex = v; Changed(); }
    void SetName(const std::string& v) {
        if (v == Name) return;
        Name = v;
        Changed();
    }
    void SetReadOnly(bool v) { ReadOnly = v; Changed(); }
    void SetResourceID(const Variant& v) { ResourceID = v; Changed(); }
    void SetVisible(bool v) { Visible = v; Changed(); }
    void SetWorkStart(TDateTime v);
    void SetWorkFinish(TDateTime v);
    void SetWorkDays(uint8_t v) { WorkDays = v; Changed(); }

private:
    friend class TSchedulerStorageResources;
    void Changed();
    TSchedulerStorageResources* owner_ = nullptr;
};

// Named values a view stores with its layout and reads back.
class IStoredSettings {
public:
    virtual std::string GetObjectName() const = 0;
    virtual std::vector<std::string> GetProperties() const = 0;
    virtual Variant GetPropertyValue(const std::string& name) const = 0;
    virtual void SetPropertyValue(const std::string& name, const Variant& value) = 0;

protected:
    ~IStoredSettings() = default;
};

class TSchedulerStorageResources : public IStoredSettings {
public:
    explicit TSchedulerStorageResources(TCustomSchedulerStorage* store = nullptr) : store_(store) {}
    std::vector<TSchedulerStorageResourceItem> Items;
    std::function<void(TSchedulerStorageResourceItem&, std::string&)> OnGetResourceName;
    std::function<void(TSchedulerStorageResourceItem&, int&)> OnGetResourceImageIndex;

    TSchedulerStorageResourceItem& Add();
    std::string GetResourceName(const TSchedulerStorageResourceItem* item) const;
    std::string GetResourceNameByID(const Variant& id) const;
    int GetResourceImageIndex(const TSchedulerStorageResourceItem* item) const;
    const TSchedulerStorageResourceItem* VisibleItems(int n) const;
    int VisibleCount() const;
    // The image list is known here only by its image count; -1: none.
    int ImageCount() const { return imageCount_; }
    void SetImages(int imageCount);
    int ImageIndexOf(const TSchedulerStorageResourceItem* item) const;
    bool HasImages() const;
    void Assign(const TSchedulerStorageResources& source);
    // An item was changed: the store tells its views.
    void Changed();

    std::string GetObjectName() const override;
    std::vector<std::string> GetProperties() const override;
    Variant GetPropertyValue(const std::string& name) const override;
    void SetPropertyValue(const std::string& name, const Variant& value) override;

private:
    TSchedulerStorageResourceItem* ItemOfProperty(const std::string& name, std::string& suffix) const;
    TCustomSchedulerStorage* store_;
    int imageCount_ = -1;
    int32_t nextID_ = 0;
};

// ---- holidays --------------------------------------------------------------

struct THoliday {
    std::string Name;
    TDateTime Date = NullDate;
    bool Visible = true;
};
struct THolidayLocation {
    std::string Name;
    bool Visible = true;
    std::vector<THoliday> Holidays;
};

class THolidays {
public:
    std::vector<THolidayLocation> Locations;
    // Refuses a holiday when it answers false.
    std::function<bool(const THolidayLocation&, const THoliday&)> OnImport;
    // Converts year/month/day of an unknown calendar; false keeps NullDate.
    std::function<bool(int calendar, int y, int m, int d, TDateTime&)> OnUnknownDate;

    // Reads "Holidays.hol" (UTF-16 text). False when the file could not be
    // read or a holiday came before any location; throws EScheduler
    // "Holiday format mismatch" for a date that cannot be read.
    bool LoadFromFile(const std::string& path);
    bool LoadFromText(const std::string& utf16);
    bool LoadFromUtf8Lines(const std::vector<std::string>& lines);

    bool IsHoliday(TDateTime date) const;
    void GetHolidayDates(std::vector<TDateTime>& out, TDateTime start, TDateTime finish) const;
};

// ---- the store -------------------------------------------------------------

// What a store tells its views and its owner: the one way it reports.
// After each change (a batch counts as one) it names the events added,
// changed and removed, between BatchBegin and BatchEnd, then calls
// StoreChanged; a change of settings alone comes as StoreChanged only. A
// changed pattern brings its changed and deleted occurrences along; a
// pattern whose exceptions came or went is changed.
//
// Before it writes a posted event's new record, writes a posted change or
// deletes an event, the store asks EventInserting, EventModifying or
// EventDeleting, in the order the listeners were added, until one sets
// handled: that listener took the step over, and the store leaves the rows
// as they are (the exceptions of a deleted series go whatever the answer).
class IStoreListener {
public:
    virtual ~IStoreListener() = default;
    virtual void StoreChanged(TCustomSchedulerStorage* store) = 0;
    virtual void StoreRemoved(TCustomSchedulerStorage* store) = 0;
    virtual void BatchBegin(TCustomSchedulerStorage*) {}
    virtual void EventAdded(TCustomSchedulerStorage*, const TSchedulerEventHandle&) {}
    virtual void EventChanged(TCustomSchedulerStorage*, const TSchedulerEventHandle&) {}
    virtual void EventRemoved(TCustomSchedulerStorage*, const TSchedulerEventHandle&) {}
    virtual void BatchEnd(TCustomSchedulerStorage*) {}
    virtual void EventInserting(TCustomSchedulerStorage*, TSchedulerEvent*, bool& /*handled*/) {}
    virtual void EventModifying(TCustomSchedulerStorage*, TSchedulerEvent*, bool& /*handled*/) {}
    virtual void EventDeleting(TCustomSchedulerStorage*, TSchedulerEvent*, bool& /*handled*/) {}
};

struct TSchedulerStorageField {
    int Index = 0;
    std::string Name;
    std::string ValueType = "String";
};

class TSchedulerReminders;
class ITimerFactory;

class TCustomSchedulerStorage {
public:
    // rows: the row store, or an in-memory one; timers: where reminder
    // timers come from (none: reminders run only when asked).
    explicit TCustomSchedulerStorage(std::unique_ptr<IRowStore> rows = nullptr,
                                     ITimerFactory* timers = nullptr);
    virtual ~TCustomSchedulerStorage();
    TCustomSchedulerStorage(const TCustomSchedulerStorage&) = delete;
    TCustomSchedulerStorage& operator=(const TCustomSchedulerStorage&) = delete;

    // Events.
    int EventCount() const { return static_cast<int>(events_.size()); }
    TSchedulerEvent* Events(int i) const { return events_[i].get(); }
    // A handle that keeps the event readable however long it is held.
    TSchedulerEventHandle EventHandle(int i) const { return events_[i]; }
    TSchedulerEvent* GetEventByID(const Variant& id) const;
    virtual TSchedulerEvent* CreateEvent();
    TSchedulerEvent* CreateOccurrenceAt(TSchedulerEvent* pattern, int type, TDateTime date);
    void DeleteEventAt(int position);
    void DeleteAllEvents();
    TSchedulerEvent* LastPostedEvent() const { return lastPosted_; }
    int NewEventCount() const { return static_cast<int>(newEvents_.size()); }

    // Batches.
    void BeginUpdate();
    void EndUpdate();
    int BatchLevel() const { return batchLevel_; }
    bool IsLocked() const { return rebuilding_ || loading_ || destroying_; }
    bool IsDestroying() const { return destroying_; }
    void FullRefresh();
    void CheckChanged();

    // Listeners.
    void AddListener(IStoreListener* l);
    void RemoveListener(IStoreListener* l);

    // Fields.
    int FieldCount() const { return kBuiltInFieldCount + static_cast<int>(customFields_.size()); }
    const std::vector<TSchedulerStorageField>& CustomFields() const { return customFields_; }
    const TSchedulerStorageField* FieldByName(const std::string& name) const;
    int AddCustomField(const std::string& name, const std::string& valueType = "String");
    void RemoveCustomField(const std::string& name);
    virtual bool IsPatternField(int index) const;

    // Records.
    IRowStore& Rows() { return *rows_; }
    Variant GetValue(int record, int field) const;
    void SetValue(int record, int field, const Variant& value);
    Variant GetRecordID(int record) const;

    // Week start and work days of this calendar's series walks.
    const CalendarLocale& Locale() const { return locale_; }
    void SetLocale(const CalendarLocale& locale);

    // Time.
    bool StoreUsingGlobalTime() const { return globalTime_; }
    void SetStoreUsingGlobalTime(bool v);
    TDateTime TimeBias() const { return timeBias_; }
    bool UseActualTimeRange = false;

    // Lists and searches.
    bool GetEvents(TSchedulerFilteredEventList& list, TDateTime start, TDateTime finish,
                   const Variant& resource = Variant::Null());
    void ReserveListing(TSchedulerFilteredEventList& list, TDateTime start, TDateTime finish) const;
    void GetReminderEvents(TSchedulerFilteredEventList& list, TDateTime now);
    bool FindAvailableTime(TSchedulerEvent* event, TDateTime& start, TDateTime& finish);

    // Holidays.
    THolidays* Holidays() const { return holidays_; }
    void SetHolidays(THolidays* h);
    TSchedulerEvent* AddAllDayEvent(const std::string& caption, const Variant& resource, TDateTime date);
    void AddHolidayEvents(const Variant& resource, const THolidays* holidays);
    void GenerateHolidayEvents(const Variant& resource) { AddHolidayEvents(resource, holidays_); }
    bool IsHoliday(TDateTime date) const { return holidays_ && holidays_->IsHoliday(date); }

    TSchedulerStorageResources& Resources() { return resources_; }
    // Names its stored settings; the component name stands in when empty.
    std::string StoredName;
    std::string Name;
    TSchedulerReminders& Reminders() { return *reminders_; }
    bool IsReminderByResourceAvailable() const { return true; }
    bool IsRecurrenceAvailable() const { return true; }
    bool CheckEventIntersect(TSchedulerEvent* a, TSchedulerEvent* b);

    // The owner's hooks on the listener questions above (EventDeleting,
    // EventInserting, EventModifying): asked through a listener of the
    // store's own, ahead of the added ones. Set handled to take the step over.
    std::function<void(TSchedulerEvent*, bool&)> OnEventDeleted;
    std::function<void(TSchedulerEvent*, bool&)> OnEventInserted;
    std::function<void(TSchedulerEvent*, bool&)> OnEventModified;
    // Questions, not notices: set allow (two busy events may overlap) or
    // accept (the event is listed).
    std::function<void(TSchedulerEvent*, TSchedulerEvent*, bool&)> OnEventIntersect;
    std::function<void(TSchedulerEvent*, bool&)> OnFilterEvent;

    // Used by events.
    bool DoFilterEvent(TSchedulerEvent* e);
    void PostNewEvent(TSchedulerEvent* e);
    void PostEventChanges(TSchedulerEvent* e);
    void ReleaseEvent(TSchedulerEvent* e);
    void SetLastPosted(TSchedulerEvent* e) { lastPosted_ = e; }
    int RecordCount() const;
    const Clock& ClockRef() const;
    void SetClock(std::shared_ptr<const Clock> clock) { clock_ = std::move(clock); }
    TDateTime Now() const { return ClockRef().Now(); }

protected:
    virtual bool CheckRequiredFields() { return true; }
    void DataChanged();
    void SynchronizeEvents(bool rowsReplaced);
    void NotifyListeners(bool removing);
    void OnRowsChanged();
    void WriteEventField(TSchedulerEvent* e, int index);
    void FreeEvent(TSchedulerEvent* e);
    bool DoEventDeleted(TSchedulerEvent* e);
    // Asks the owner's hooks, then each listener, until one handles the step.
    using Question = void (IStoreListener::*)(TCustomSchedulerStorage*, TSchedulerEvent*, bool&);
    bool Ask(Question question, TSchedulerEvent* e);
    void RenumberPositions();
    // Per-record changes: what one event's change costs, not a rebuild.
    void OnRecordChanged(int record, bool appended);
    void OnRecordsDeleted(const std::vector<int>& records);
    // The store's own bookkeeping of a record it appended or deleted (ascending).
    void TakeRecord(TSchedulerEvent* e, int record);
    void DropRecords(const std::vector<int>& records);
    void SettleIfFree();
    void Settle();
    void RefreshEvent(TSchedulerEvent* e, bool added);
    void LinkException(TSchedulerEvent* e);
    void Unchain(TSchedulerEvent* e);
    void DissolveChain(TSchedulerEvent* pattern);
    void Detach(TSchedulerEvent* e, bool keepValues);
    void MarkDirty(TSchedulerEvent* e);
    void Notice(TSchedulerEvent* e, uint8_t kind);
    void IndexEvent(TSchedulerEvent* e);
    bool UnindexEvent(TSchedulerEvent* e);  // false: it was not listed
    TSchedulerEvent* FindPattern(const Variant& id, const TSchedulerEvent* except) const;
    // Keys are the indexed events' own IDs, looked up by any ID.
    struct IdLess {
        using is_transparent = void;
        static const Variant& Of(const Variant* v) { return *v; }
        static const Variant& Of(const Variant& v) { return v; }
        template <typename A, typename B> bool operator()(const A& a, const B& b) const {
            return Variant::Compare(Of(a), Of(b)) < 0;
        }
    };

    std::unique_ptr<IRowStore> rows_;
    std::vector<TSchedulerStorageField> customFields_;
    THolidays* holidays_ = nullptr;
    bool changePending_ = false;
    bool rebuilding_ = false;
    bool loading_ = false;
    bool destroying_ = false;
    bool deleting_ = false;
    bool endingUpdate_ = false;
    bool rebuildPending_ = false;
    std::vector<IStoreListener*> listeners_;
    // The owner's hooks, heard as a listener asked before the others.
    class OwnerHooks final : public IStoreListener {
    public:
        explicit OwnerHooks(TCustomSchedulerStorage& store) : store_(store) {}
        void StoreChanged(TCustomSchedulerStorage*) override {}
        void StoreRemoved(TCustomSchedulerStorage*) override {}
        void EventInserting(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) override;
        void EventModifying(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) override;
        void EventDeleting(TCustomSchedulerStorage*, TSchedulerEvent* e, bool& handled) override;

    private:
        TCustomSchedulerStorage& store_;
    };
    OwnerHooks ownerHooks_{*this};
    std::unique_ptr<TSchedulerReminders> reminders_;
    TSchedulerStorageResources resources_{this};
    bool globalTime_ = false;
    TDateTime timeBias_ = 0;
    CalendarLocale locale_;
    std::vector<int> deletionQueue_;
    std::vector<TSchedulerEventHandle> events_;
    std::vector<TSchedulerEventHandle> newEvents_;
    std::vector<TSchedulerEvent*> byRecord_;  // the event of each record, or none
    // An event's ID does not change while it is listed here: a copy of each
    // key made opening a large table cost a tenth of the time.
    std::multimap<const Variant*, TSchedulerEvent*, IdLess> byID_;
    std::vector<TSchedulerEventHandle> dirty_;
    std::vector<TSchedulerEventHandle> notices_;
    bool rowsReplaced_ = false;
    TSchedulerEvent* lastPosted_ = nullptr;
    int batchLevel_ = 0;
    std::shared_ptr<const Clock> clock_;
    friend class TSchedulerEvent;
};

// Adds the stream form of the rows.
class TSchedulerStorage : public TCustomSchedulerStorage {
public:
    using TCustomSchedulerStorage::TCustomSchedulerStorage;
    std::string SaveToStream() const;
    // Throws EScheduler("Invalid stream format") for an unknown stream; the
    // previous rows stay when the rows cannot be read.
    void LoadFromStream(const std::string& data);
    // The custom fields and every row of another store.
    void Assign(const TSchedulerStorage& source);
};

// ---- conflicts and free time ------------------------------------------------

inline int ConflictSearchDays = 30;

class TSchedulerEventConflictsInfo {
public:
    // Conflicts of the event over its own time.
    TSchedulerEventConflictsInfo(TSchedulerEvent* event, bool includeResourceless);
    // Conflicts of the event in a window.
    TSchedulerEventConflictsInfo(TSchedulerEvent* event, TDateTime rangeFinish,
                                 TDateTime rangeStart, bool includeResourceless);
    // Events of a resource in a window except one, and the free time between.
    TSchedulerEventConflictsInfo(TCustomSchedulerStorage* store, TSchedulerEvent* excluded,
                                 const Variant& resourceID, TDateTime rangeFinish,
                                 TDateTime rangeStart, bool includeResourceless);

    bool HasConflicts() const { return candidates_.Count() > 0; }
    bool HasFreeTime() const { return !freeRanges_.empty(); }
    const TSchedulerFilteredEventList& Candidates() const { return candidates_; }
    const std::vector<std::pair<TDateTime, TDateTime>>& FreeRanges() const { return freeRanges_; }

private:
    void Calculate(bool findFreeTime);
    // Candidates are read through their list entries, so only those that
    // overlap the event and share its resource get a working copy.
    bool IsCandidate(const TSchedulerListEntry& c) const;
    bool Related(const TSchedulerListEntry& a, TSchedulerEvent* b) const;
    bool RelatedStored(TSchedulerEvent* x, TSchedulerEvent* y) const;

    bool includeResourceless_;
    TSchedulerFilteredEventList candidates_;
    TSchedulerEvent* excluded_ = nullptr;
    TSchedulerEvent* event_ = nullptr;
    TCustomSchedulerStorage* store_;
    std::vector<std::pair<TDateTime, TDateTime>> freeRanges_;
    TDateTime rangeStart_ = 0, rangeFinish_ = 0;
    Variant resourceID_ = Variant::Null();
};

}  // namespace telvo::calendar
