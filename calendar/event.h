#pragma once
// Calendar events. Events hold no values of their own: every value lives in
// a field of the store's rows, addressed by field index; setters write
// through at once unless an editing bracket is open. A working copy
// (TSchedulerControlEvent) holds its own values until it is written back.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar/pattern.h"
#include "calendar/recurrence.h"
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

}  // namespace telvo::calendar
