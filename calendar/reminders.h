#pragma once
// The reminder engine of an event store: which reminders are due, on two
// timers, and snooze and dismiss written back through the store.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar/storage.h"
#include "calendar/timers.h"

namespace telvo::calendar {

class TSchedulerReminders;
struct TSchedulerEventReminders;

class TSchedulerReminder {
public:
    TSchedulerReminder(TSchedulerReminders* owner, TSchedulerListEntry event, const Variant& resourceID,
                       TDateTime reminderTime);
    ~TSchedulerReminder();

    // The working copy, made when the window first opens it.
    TSchedulerControlEvent* Event() const { return event_.get(); }
    // The reminded occurrence or event, read without a working copy.
    const TSchedulerListEntry& Entry() const { return event_; }
    TDateTime ReminderTime() const { return reminderTime_; }
    const Variant& ResourceID() const { return resourceID_; }
    void Dismiss();
    // span in days: > 0 from now, <= 0 relative to the start.
    void Snooze(TDateTime span);
    TDateTime GetToday() const;

private:
    friend class TSchedulerReminders;
    void DoDismiss();
    void DoDismissResource();
    void DoSnooze(TDateTime span);
    void DoSnoozeResource(TDateTime time);
    TSchedulerEvent* StoredEvent() const;  // the stored event, or the live pattern

    TSchedulerReminders* owner_;
    TSchedulerListEntry event_;
    TSchedulerEventReminders* group_ = nullptr;
    TDateTime reminderTime_;
    Variant resourceID_;
    bool stale_ = false;
};

// The identity of a reminder's event: ID, parent, index and the identity fields.
struct TSchedulerReminderEventID {
    TSchedulerControlEventID id;
    std::vector<Variant> values;
    static TSchedulerReminderEventID Of(const TSchedulerEvent& e);
    static TSchedulerReminderEventID Of(const TSchedulerListEntry& e);
    bool operator==(const TSchedulerReminderEventID& o) const;
};

struct TSchedulerEventReminders {
    bool stale = false;
    TSchedulerReminderEventID identity;
    std::vector<std::unique_ptr<TSchedulerReminder>> reminders;
};

// The window as the engine sees it; the calendar window supplies one.
class IReminderWindow {
public:
    virtual ~IReminderWindow() = default;
    virtual void Show() = 0;
    virtual void Close() = 0;
    virtual bool IsShowing() const = 0;
    virtual void Flash() = 0;
    virtual void SaveSelection() = 0;
    virtual void RebuildAndRestoreSelection() = 0;
    virtual void UpdateLayout() {}
};

class TSchedulerReminders {
public:
    TSchedulerReminders(TCustomSchedulerStorage* store, ITimerFactory* timers);
    ~TSchedulerReminders();

    // Settings.
    bool Active() const { return active_; }
    void SetActive(bool on);
    int DefaultMinutesBeforeStart() const { return defaultMinutes_; }
    void SetDefaultMinutesBeforeStart(int v) { defaultMinutes_ = v < 0 ? 0 : v; }
    bool DefaultReminder = false;
    bool ReminderByResource = false;
    bool ShowResourcesInReminderWindow = true;
    bool UseReminderWindow = true;

    std::function<void(TSchedulerReminder*, bool&)> OnAlertReminder;
    std::function<void(TSchedulerReminder*, bool&)> OnDismissReminder;
    std::function<void(TSchedulerReminder*, TDateTime&, bool&)> OnSnoozeReminder;
    std::function<void(TSchedulerEvent*)> OnOpenEvent;
    std::function<void(TSchedulerReminder*, const TSchedulerReminderDueTimeInfo&, std::string&)>
        OnGetEventDueTimeText;
    std::function<void(std::string&)> OnGetReminderWindowCaption;
    std::function<void()> OnShowReminderWindow;
    std::function<void()> OnHideReminderWindow;
    // Makes the window; without it the engine keeps an invisible one.
    std::function<std::unique_ptr<IReminderWindow>(TSchedulerReminders&)> ReminderFormClass;

    // State.
    int Count() const { return static_cast<int>(due_.size()); }
    TSchedulerReminder* DueReminders(int i) const;
    bool HasReminders() const { return !due_.empty(); }
    const TSchedulerFilteredEventList& ReminderEventList() const { return events_; }
    void DismissAll();
    std::string GetDueTimeText(TSchedulerReminder* r, TDateTime now);
    std::string GetWindowCaption();
    bool IsReminderByResourceMode() const;
    bool IsWindowShowing() const { return window_ && window_->IsShowing(); }
    void ShowWindow();
    void CloseWindow();
    IReminderWindow* Window() const { return window_.get(); }

    // The refresh step and, when the store was free, the check step.
    void Refresh();
    bool RefreshTimerFired();
    void CheckTimerFired();
    void StopTimers();
    void CheckReminders();
    TDateTime GetNow() const;
    bool IsLocked() const;
    TDateTime NextRefreshTime() const { return nextRefresh_; }
    TDateTime NextCheckTime() const { return nextCheck_; }

    // The store asks for a rescan 50 ms after each rebuild.
    void ScheduleStartScan();
    ITimer* RefreshTimer() const { return refreshTimer_.get(); }
    ITimer* CheckTimer() const { return checkTimer_.get(); }

private:
    friend class TSchedulerReminder;
    void ArmTimer(ITimer* t, TDateTime span);
    TDateTime ReminderTimeOf(const TSchedulerListEntry& e, TDateTime now) const;
    bool IsReminderDue(const TSchedulerListEntry& e, TDateTime time) const;
    void Scan(bool& allGone, bool& alert);
    void HandleEvent(const TSchedulerListEntry& e, bool& alert);
    void AddReminder(TSchedulerEventReminders*& group, const TSchedulerListEntry& e, const Variant& resource,
                     TDateTime time, bool& alert);
    void Forget(TSchedulerReminder* r);
    void ClearAll();

    TCustomSchedulerStorage* store_;
    ITimerFactory* timerFactory_;
    bool active_ = false;
    int defaultMinutes_ = 15;
    TSchedulerFilteredEventList events_;
    std::vector<TSchedulerReminder*> due_;
    std::vector<std::unique_ptr<TSchedulerEventReminders>> groups_;
    std::unique_ptr<IReminderWindow> window_;
    std::unique_ptr<ITimer> refreshTimer_, checkTimer_, startTimer_;
    std::vector<std::unique_ptr<ITimer>> retired_;
    bool selectionSaved_ = false;
    bool checking_ = false;
    bool clearing_ = false;
    TDateTime nextRefresh_ = 0, nextCheck_ = 0;
};

}  // namespace telvo::calendar
