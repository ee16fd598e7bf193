#pragma once
// Lists of events: a period's events with their series expanded, as entries
// read through the events they name; the list a view keeps, with its
// selection and drag copies; the spans to the nearest events; conflicts and
// free time.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calendar/event.h"
#include "common/datetime.h"

namespace telvo::calendar {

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
