/*
 * Finds the due reminders of an event store and acts on them. A refresh step loads the store's
 * reminder events up to the next midnight. A check step, on its own timer, rescans that list into
 * groups keyed by event identity; each group owns one TSchedulerReminder per resource and reminder
 * time, and due_ holds plain pointers to them in the order they were added. A reminder's
 * destructor removes it from due_, so dropping a group or a stale reminder is all the cleanup
 * needed. Both steps retry a second later while the store is locked, and a new alert shows or
 * flashes the window.
 */
#include "calendar/reminders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace telvo::calendar {

namespace {
// Keeps track of showing when the program supplied no window.
class HeadlessWindow final : public IReminderWindow {
public:
    void Show() override { showing_ = true; }
    void Close() override { showing_ = false; }
    bool IsShowing() const override { return showing_; }
    void Flash() override {}
    void SaveSelection() override {}
    void RebuildAndRestoreSelection() override {}

private:
    bool showing_ = false;
};

// These are the fields copied into an event's identity. When any of them changes, the event no
// longer matches its old group, so its reminders are built anew.
constexpr int kIdentityFields[] = {fiCaption, fiEventType, fiFinish, fiLabelColor, fiLocation,
                                   fiMessage, fiOptions, fiParentID, fiReminderDate,
                                   fiReminderMinutesBeforeStart, fiStart, fiState};
}  // namespace

// ---- identity ----------------------------------------------------------------

TSchedulerReminderEventID TSchedulerReminderEventID::Of(const TSchedulerEvent& e) {
    TSchedulerReminderEventID id;
    id.id = e.Identity();
    for (int f : kIdentityFields) id.values.push_back(e.Value(f));
    return id;
}

TSchedulerReminderEventID TSchedulerReminderEventID::Of(const TSchedulerListEntry& e) {
    TSchedulerReminderEventID id;
    id.id = e.Identity();
    for (int f : kIdentityFields) id.values.push_back(e.Value(f));
    return id;
}

// Two identities are equal only when the IDs compare equal and every captured value is identical,
// value by value.
bool TSchedulerReminderEventID::operator==(const TSchedulerReminderEventID& o) const {
    if (TSchedulerControlEventID::Compare(id, o.id) != 0) return false;
    if (values.size() != o.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i].Identical(o.values[i])) return false;
    return true;
}

// ---- one reminder ------------------------------------------------------------

TSchedulerReminder::TSchedulerReminder(TSchedulerReminders* owner, TSchedulerListEntry event,
                                       const Variant& resourceID, TDateTime reminderTime)
    : owner_(owner), event_(std::move(event)), reminderTime_(reminderTime), resourceID_(resourceID) {}

// While ClearAll runs, due_ has already been emptied, so the reminder does not search it.
TSchedulerReminder::~TSchedulerReminder() {
    if (owner_ && !owner_->clearing_) owner_->Forget(this);
}

TDateTime TSchedulerReminder::GetToday() const { return std::trunc(owner_->GetNow()); }

// Series members (pattern through exception) act on their pattern; every other entry acts on its
// source event. Either is looked up by ID when the entry no longer holds it.
TSchedulerEvent* TSchedulerReminder::StoredEvent() const {
    TCustomSchedulerStorage* store = owner_->store_;
    const int type = event_.EventType();
    if (type >= etPattern && type <= etException) {
        TSchedulerEvent* p = event_.Pattern();
        if (p) return p;
        // The pattern was rebuilt: find it again by its ID.
        return store->GetEventByID(event_.Value(fiParentID));
    }
    if (TSchedulerEvent* s = event_.Source()) return s;
    return store->GetEventByID(event_.ID());
}

// A handler that sets handled takes over the dismissal, and the default one is skipped.
void TSchedulerReminder::Dismiss() {
    bool handled = false;
    if (owner_->OnDismissReminder) owner_->OnDismissReminder(this, handled);
    if (!handled) DoDismiss();
}

void TSchedulerReminder::DoDismiss() {
    if (owner_->IsReminderByResourceMode() && event_.HasSeveralResources()) {
        DoDismissResource();
        return;
    }
    const int type = event_.EventType();
    TSchedulerEvent* stored = StoredEvent();
    if (stored) {
        // A series records today as its dismissed day instead of turning its reminder off; a
        // simple event turns its reminder off.
        if (type >= etPattern && type <= etException) stored->RecurrenceInfo().SetDismissedDay(GetToday());
        else stored->SetReminder(false);
    }
    event_->SetReminder(false);
}

void TSchedulerReminder::DoDismissResource() {
    const int type = event_.EventType();
    TSchedulerEvent* stored = StoredEvent();
    if (!stored) return;
    auto data = stored->GetReminderResources();
    auto it = std::find_if(data.Resources.begin(), data.Resources.end(),
                           [&](const auto& r) { return SameID(r.ResourceID, resourceID_); });
    // An occurrence or exception only marks this resource as dismissed today. For a whole event,
    // the last or only resource turns the reminder off, and any other resource is removed from the
    // list.
    if (type == etOccurrence || type == etException) {
        if (it != data.Resources.end()) it->DismissDate = GetToday();
        stored->SetReminderResources(data);
    } else if (data.Resources.size() <= 1) {
        stored->SetReminder(false);
    } else {
        if (it != data.Resources.end()) data.Resources.erase(it);
        stored->SetReminderResources(data);
    }
    event_->SetReminder(false);
}

void TSchedulerReminder::Snooze(TDateTime span) {
    bool handled = false;
    // The handler may change span before the default snooze runs, or mark the snooze handled to
    // skip it.
    if (owner_->OnSnoozeReminder) owner_->OnSnoozeReminder(this, span, handled);
    if (!handled) DoSnooze(span);
}

void TSchedulerReminder::DoSnooze(TDateTime span) {
    const TDateTime now = owner_->GetNow();
    TDateTime time;
    // A positive span counts from now and is never less than a minute. A zero or negative span
    // counts from the event's start: start 10:00 and span -5 minutes give 9:55, and at 9:56 the
    // snooze does nothing because that time has passed.
    if (span > 0) {
        time = CutToMinute(AddDays(now, std::max(span, kOneMinute)));
    } else {
        time = CutToMinute(AddDays(event_.Start(), span));
        if (!Earlier(now, time)) return;
    }
    if (owner_->IsReminderByResourceMode() && event_.HasSeveralResources()) {
        DoSnoozeResource(time);
        return;
    }
    const int type = event_.EventType();
    if (TSchedulerEvent* stored = StoredEvent()) {
        if (type == etNone || type == etCustom) {
            stored->SetReminderDate(time);
        } else {
            // For a series, the reminder date and the dismissed day change in one edit; the
            // dismissed day becomes the day before the snooze time's day.
            stored->BeginEditing();
            stored->SetReminderDate(time);
            stored->RecurrenceInfo().SetDismissedDay(std::trunc(time) - 1);
            stored->EndEditing();
        }
    }
    event_->SetReminderDate(time);
}

void TSchedulerReminder::DoSnoozeResource(TDateTime time) {
    TSchedulerEvent* stored = StoredEvent();
    if (stored) {
        auto data = stored->GetReminderResources();
        for (auto& r : data.Resources)
            if (SameID(r.ResourceID, resourceID_)) {
                r.ReminderDate = time;
                // A dismiss date on the day before the snooze day keeps HandleEvent from skipping
                // this resource on that day, since it skips dismiss dates on or after today.
                r.DismissDate = std::trunc(time) - 1;
            }
        stored->SetReminderResources(data);
    }
    event_->SetReminderDate(time);
}

// ---- the engine --------------------------------------------------------------

TSchedulerReminders::TSchedulerReminders(TCustomSchedulerStorage* store, ITimerFactory* timers)
    : store_(store), timerFactory_(timers) {
    // Without a factory there are no timers, so refresh and check run only when called.
    if (timerFactory_) {
        refreshTimer_ = timerFactory_->CreateTimer([this] { Refresh(); });
        checkTimer_ = timerFactory_->CreateTimer([this] { CheckTimerFired(); });
    }
    // Activating runs the first refresh, and its check, at once.
    SetActive(true);
}

// The timers, whose handlers call back into this object, are released before the reminders.
TSchedulerReminders::~TSchedulerReminders() {
    startTimer_.reset();
    refreshTimer_.reset();
    checkTimer_.reset();
    ClearAll();
}

void TSchedulerReminders::ClearAll() {
    clearing_ = true;
    due_.clear();
    groups_.clear();
    clearing_ = false;
}

TSchedulerReminder* TSchedulerReminders::DueReminders(int i) const {
    return i >= 0 && i < Count() ? due_[static_cast<size_t>(i)] : nullptr;
}

void TSchedulerReminders::Forget(TSchedulerReminder* r) {
    due_.erase(std::remove(due_.begin(), due_.end(), r), due_.end());
}

// Turning off stops both timers, closes the window and drops every reminder and loaded event.
// Turning on refreshes whether or not the engine was already on.
void TSchedulerReminders::SetActive(bool on) {
    active_ = on;
    if (on) {
        Refresh();
    } else {
        StopTimers();
        CloseWindow();
        ClearAll();
        events_.Items.clear();
    }
    store_->CheckChanged();
}

bool TSchedulerReminders::IsReminderByResourceMode() const {
    return ReminderByResource && store_->IsReminderByResourceAvailable();
}

TDateTime TSchedulerReminders::GetNow() const { return store_->Now(); }

// While any of these holds, refresh and check skip their work and retry a second later.
bool TSchedulerReminders::IsLocked() const {
    return store_->IsLocked() || store_->Rows().InUpdate() || store_->BatchLevel() > 0;
}

void TSchedulerReminders::ArmTimer(ITimer* t, TDateTime span) {
    if (!active_ || !t) return;
    t->Stop();
    // The span in days becomes milliseconds, at least 1, so a zero or past span still fires; one
    // second is 1/86400 day, which is 1000 ms.
    const int64_t ms = std::llround(span * 86400000.0);
    t->Start(ms < 1 ? 1 : ms);
}

void TSchedulerReminders::StopTimers() {
    if (refreshTimer_) refreshTimer_->Stop();
    if (checkTimer_) checkTimer_->Stop();
}

void TSchedulerReminders::ScheduleStartScan() {
    // A pending start timer absorbs further requests, so several rebuilds within 50 ms lead to one
    // scan.
    if (!timerFactory_ || startTimer_) return;
    startTimer_ = timerFactory_->CreateTimer([this] {
        // One shot: the timer goes before the scan it starts.
        auto self = std::move(startTimer_);
        self->Stop();
        if (active_) Refresh();
        // `self` dies here, after its handler returned to the queue's copy.
        retired_.push_back(std::move(self));
    });
    startTimer_->Start(50);
}

void TSchedulerReminders::Refresh() {
    retired_.clear();
    // The check step runs only when the refresh found the store free.
    if (RefreshTimerFired()) CheckTimerFired();
}

bool TSchedulerReminders::RefreshTimerFired() {
    const bool locked = IsLocked();
    const TDateTime now = GetNow();
    // Unlocked, the next load is at the coming midnight: 14:30 gives a 9.5-hour timer of
    // 34,200,000 ms. Locked, the load is retried in a second and nothing is loaded.
    nextRefresh_ = locked ? AddDays(now, kOneSecond) : std::trunc(now) + 1;
    if (!locked) {
        if (IsWindowShowing()) {
            // The window's selection is saved before the list changes; CheckReminders reads
            // selectionSaved_ to restore it after the rescan.
            window_->SaveSelection();
            selectionSaved_ = true;
        }
        store_->GetReminderEvents(events_, std::trunc(nextRefresh_));
    }
    ArmTimer(refreshTimer_.get(), DaysBetween(now, nextRefresh_));
    return !locked;
}

TDateTime TSchedulerReminders::ReminderTimeOf(const TSchedulerListEntry& e, TDateTime now) const {
    // The series or the stored event when the store still holds it, else
    // what the entry itself reads.
    TSchedulerEvent* from = nullptr;
    if (e.EventType() == etOccurrence && e.Pattern()) from = e.Pattern();
    else from = e.Source();
    const bool several = from ? from->HasSeveralResources() : e.HasSeveralResources();
    const TDateTime own = from ? from->ReminderDate() : e.ReminderDate();
    // With several resources, the time is the first resource's date, replaced by any later
    // resource date that is still ahead of now and earlier than it. First 11:00, then 10:30 and
    // 9:00, at 10:00 gives 10:30, since 9:00 has passed.
    if (IsReminderByResourceMode() && several) {
        const auto data = from ? from->GetReminderResources() : e.GetReminderResources();
        if (data.Resources.empty()) return own;
        TDateTime t = data.Resources[0].ReminderDate;
        for (size_t i = 1; i < data.Resources.size(); ++i)
            if (Earlier(now, data.Resources[i].ReminderDate) && Earlier(data.Resources[i].ReminderDate, t))
                t = data.Resources[i].ReminderDate;
        return t;
    }
    return own;
}

void TSchedulerReminders::CheckTimerFired() {
    const TDateTime now = GetNow();
    const bool locked = IsLocked();
    if (locked) {
        nextCheck_ = AddDays(now, kOneSecond);
    } else {
        const int64_t nowMs = ToMilliseconds(now);
        // The next check is the earliest reminder time still ahead, but at most 30 seconds away
        // and at least 1 second away, so a reminder 400 ms ahead is checked in one second.
        int64_t next = nowMs + 30000;
        for (const auto& e : events_.Items) {
            const int64_t t = ToMilliseconds(ReminderTimeOf(e, now));
            if (t > nowMs && t < next) next = t;
        }
        nextCheck_ = FromMilliseconds(std::max(next, nowMs + 1000));
        CheckReminders();
    }
    ArmTimer(checkTimer_.get(), DaysBetween(now, nextCheck_));
}

bool TSchedulerReminders::IsReminderDue(const TSchedulerListEntry& e, TDateTime time) const {
    const TDateTime now = GetNow();
    // A reminder time still in the future is not due, compared in whole milliseconds.
    if (ToMilliseconds(time) > ToMilliseconds(now)) return false;
    // An occurrence starting today also waits for its own minutes before start. One starting at
    // 15:00 with 15 minutes is not due at 14:00, even when the series' reminder date has passed.
    if (e.EventType() == etOccurrence && std::trunc(e.Start()) == std::trunc(now) &&
        Earlier(now, AddDays(e.Start(), -e.ReminderMinutesBeforeStart() / 1440.0)))
        return false;
    return true;
}

void TSchedulerReminders::AddReminder(TSchedulerEventReminders*& group, const TSchedulerListEntry& e,
                                      const Variant& resource, TDateTime time, bool& alert) {
    // The reminder keeps a shared copy of the entry. When OnAlertReminder handles it, it is
    // dropped here and never enters due_ or a group.
    auto r = std::make_unique<TSchedulerReminder>(this, e.Share(), resource, time);
    bool handled = false;
    if (OnAlertReminder) OnAlertReminder(r.get(), handled);
    if (handled) return;
    // The group is made on the first new reminder and handed back through the reference, so the
    // event's other resources join it.
    if (!group) {
        groups_.push_back(std::make_unique<TSchedulerEventReminders>());
        group = groups_.back().get();
        group->identity = TSchedulerReminderEventID::Of(e);
    }
    r->group_ = group;
    due_.push_back(r.get());
    group->reminders.push_back(std::move(r));
    // A new reminder asks for the window only when UseReminderWindow is set.
    alert = UseReminderWindow;
}

void TSchedulerReminders::HandleEvent(const TSchedulerListEntry& e, bool& alert) {
    const auto identity = TSchedulerReminderEventID::Of(e);
    TSchedulerEventReminders* group = nullptr;
    for (auto& g : groups_)
        if (g->identity == identity) {
            group = g.get();
            break;
        }
    std::vector<std::pair<Variant, TDateTime>> pairs;
    // By resource, an occurrence reads the series' resource list and leaves out resources
    // dismissed today or later; each remaining resource gives one pair with its own date.
    if (IsReminderByResourceMode() && e.HasSeveralResources()) {
        const TSchedulerEvent* series = e.EventType() == etOccurrence ? e.Pattern() : nullptr;
        const TDateTime today = std::trunc(GetNow());
        const auto data = series ? series->GetReminderResources() : e.GetReminderResources();
        for (const auto& r : data.Resources) {
            if (e.EventType() == etOccurrence && r.DismissDate >= today) continue;
            pairs.push_back({r.ResourceID, r.ReminderDate});
        }
    } else {
        pairs.push_back({e.ResourceID(), e.ReminderDate()});
    }
    for (const auto& [resource, time] : pairs) {
        if (!IsReminderDue(e, time)) continue;
        TSchedulerReminder* match = nullptr;
        if (group)
            for (auto& r : group->reminders)
                if (r->reminderTime_ == time && (r->resourceID_.Identical(resource) || SameID(r->resourceID_, resource)))
                    match = r.get();
        if (match) {
            match->stale_ = false;
            match->event_ = e.Share();
        } else {
            AddReminder(group, e, resource, time, alert);
        }
    }
    if (group) {
        auto& rs = group->reminders;
        // Reminders this event no longer yields are erased, and their destructors take them out of
        // due_.
        rs.erase(std::remove_if(rs.begin(), rs.end(), [](const auto& r) { return r->stale_; }), rs.end());
        group->stale = false;
    }
}

void TSchedulerReminders::Scan(bool& allGone, bool& alert) {
    alert = false;
    const bool had = !due_.empty();
    // Everything starts stale; whatever the walk below does not touch is removed at the end.
    for (auto& g : groups_) {
        g->stale = true;
        for (auto& r : g->reminders) r->stale_ = true;
    }
    const TDateTime now = GetNow();
    const double today = std::trunc(now);
    auto& items = events_.Items;
    // The list is walked from its end. A series' run is handled whole, and the index is then set
    // to the run's first entry.
    for (size_t i = items.size(); i-- > 0;) {
        const auto& e = items[i];
        if (e.EventType() != etOccurrence) {
            HandleEvent(e, alert);
            continue;
        }
        // A run of one series, from the latest to the earliest.
        TSchedulerEvent* pattern = e.Pattern();
        size_t first = i;
        while (first > 0) {
            const auto& prev = items[first - 1];
            const int t = prev.EventType();
            // The run extends backwards over entries of the same pattern whose types lie from
            // etPattern to etCustom.
            if (t < etPattern || t > etCustom || prev.Pattern() != pattern) break;
            --first;
        }
        const TSchedulerListEntry* chosen = nullptr;
        const TSchedulerListEntry* candidate = nullptr;
        for (size_t k = i + 1; k-- > first;) {
            const auto& o = items[k];
            const int t = o.EventType();
            if (t == etException) continue;
            // Due from its reminder time on, as simple events are.
            if (ToMilliseconds(o.ReminderDate()) > ToMilliseconds(now)) continue;
            if (t == etCustom) {
                HandleEvent(o, alert);
                continue;
            }
            const double day = std::trunc(o.Start());
            // An occurrence today wins at once. A later day whose own reminder moment has come
            // becomes the candidate, and the earliest such day is kept. The first past day yields
            // to a candidate if there is one: with due reminders yesterday and tomorrow,
            // tomorrow's is chosen once its start minus its minutes has passed, else yesterday's.
            if (day == today) {
                chosen = &o;
                break;
            }
            if (day > today) {
                if (!Earlier(now, AddDays(o.Start(), -o.ReminderMinutesBeforeStart() / 1440.0))) candidate = &o;
                continue;
            }
            chosen = candidate ? candidate : &o;
            break;
        }
        if (!chosen) chosen = candidate;
        if (chosen) HandleEvent(*chosen, alert);
        // With i at the run's first entry, the loop's decrement moves past the whole run.
        i = first;
    }
    // Groups that were not reached or were left empty are destroyed, and their reminders leave
    // due_.
    groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                 [](const auto& g) { return g->stale || g->reminders.empty(); }),
                  groups_.end());
    // allGone is set only when reminders existed before this scan and none remain.
    allGone = had && due_.empty();
}

void TSchedulerReminders::CheckReminders() {
    // When the store is locked or a check is already running, nothing is done; the guard clears
    // checking_ on every return.
    if (IsLocked() || checking_) return;
    checking_ = true;
    struct Done { bool& f; ~Done() { f = false; } } done{checking_};
    bool allGone = false, alert = false;
    Scan(allGone, alert);
    // The flag set by the refresh is used once and reset here.
    const bool saved = selectionSaved_;
    selectionSaved_ = false;
    if (IsWindowShowing()) {
        // A window whose last reminders are gone is closed. Otherwise the selection is restored
        // when the refresh saved it or a new alert saves it now, and a new alert also flashes the
        // window.
        if (allGone) {
            CloseWindow();
            return;
        }
        bool restore = saved;
        if (alert && !saved) {
            window_->SaveSelection();
            restore = true;
        }
        if (restore) window_->RebuildAndRestoreSelection();
        if (alert) window_->Flash();
    } else if (alert) {
        ShowWindow();
    }
}

void TSchedulerReminders::ShowWindow() {
    // When no factory is set, or the factory returns nothing, an invisible window is used, so the
    // engine always has a window to show.
    if (!window_) window_ = ReminderFormClass ? ReminderFormClass(*this) : std::make_unique<HeadlessWindow>();
    if (!window_) window_ = std::make_unique<HeadlessWindow>();
    window_->Show();
    if (OnShowReminderWindow) OnShowReminderWindow();
}

void TSchedulerReminders::CloseWindow() {
    if (!window_) return;
    window_->Close();
    // The window is destroyed on close and made again on the next show; the hide handler runs only
    // when a window existed.
    window_.reset();
    if (OnHideReminderWindow) OnHideReminderWindow();
}

void TSchedulerReminders::DismissAll() {
    if (due_.empty()) return;
    store_->BeginUpdate();
    struct End { TCustomSchedulerStorage* s; ~End() { s->EndUpdate(); } } end{store_};
    // A copy of due_ is walked, last first, so a change to due_ during a dismissal does not
    // disturb the loop; the guard closes the batch.
    const auto copy = due_;
    for (size_t i = copy.size(); i-- > 0;) copy[i]->Dismiss();
}

std::string TSchedulerReminders::GetDueTimeText(TSchedulerReminder* r, TDateTime now) {
    // Whole minutes through milliseconds: a day fraction times 1440 lands a
    // hair below the minute it names and would lose that minute.
    const int64_t minutes = (ToMilliseconds(r->Entry().Start()) - ToMilliseconds(now)) / 60000;
    const auto info = MakeDueTimeInfo(minutes);
    std::string text = GetReminderDueTimeText(info);
    if (OnGetEventDueTimeText) OnGetEventDueTimeText(r, info, text);
    return text;
}

std::string TSchedulerReminders::GetWindowCaption() {
    std::string caption;
    // Any count but one, zero included, takes the plural form; the handler may then rewrite the
    // caption.
    if (Count() == 1) {
        caption = "1 Reminder";
    } else {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%d Reminders", Count());
        caption = buf;
    }
    if (OnGetReminderWindowCaption) OnGetReminderWindowCaption(caption);
    return caption;
}

}  // namespace telvo::calendar
