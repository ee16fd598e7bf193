#pragma once
// The event store: its rows, the events it makes of them, batches, and what
// it tells its listeners; the stream form of its rows.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "calendar/event.h"
#include "calendar/holidays.h"
#include "calendar/lists.h"
#include "calendar/recurrence.h"
#include "calendar/resources.h"
#include "calendar/rowstore.h"
#include "calendar/variant.h"
#include "common/datetime.h"

namespace telvo::calendar {

// What a store tells its views and its owner: the one way it reports.
// After each change (a batch counts as one) it names the events added,
// changed and removed, between BatchBegin and BatchEnd, then calls
// StoreChanged; a change of settings alone comes as StoreChanged only. A
// changed pattern brings its changed and deleted occurrences along; a
// pattern whose exceptions came or went is changed.
//
// When it could not do what was asked (a write its rows refused, a field its
// table lacks) it says so in StoreError, in words for the user: the store
// shows nothing itself, the window that owns it does.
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
    virtual void StoreError(TCustomSchedulerStorage*, const std::string& /*message*/) {}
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
    // Room for that many more stored events, ahead of a large addition.
    void ReserveEvents(size_t more);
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
    // Tells the listeners what could not be done.
    void ReportError(const std::string& message);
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
    // Keys are the indexed events' own IDs, looked up by any ID; equal as
    // Variant::Compare finds them. Hashed: a tree of a million keys cost a
    // cache miss a level, most of the time of opening a large table.
    struct IdKey {
        using is_transparent = void;
        static const Variant& Of(const Variant* v) { return *v; }
        static const Variant& Of(const Variant& v) { return v; }
        template <typename A> size_t operator()(const A& a) const { return Hash(Of(a)); }
        template <typename A, typename B> bool operator()(const A& a, const B& b) const {
            return Variant::Compare(Of(a), Of(b)) == 0;
        }
        static size_t Hash(const Variant& v);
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
    std::unordered_multimap<const Variant*, TSchedulerEvent*, IdKey, IdKey> byID_;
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

}  // namespace telvo::calendar
