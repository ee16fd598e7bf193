#pragma once
// How several Telvo instances on one data folder follow each other's event
// changes: each writer puts a change stamp into the "global" table's
// CALSYNC, and every instance polls it once a second and reloads its store
// when it sees a stamp it did not write or see before.
//
//   TCalendarSync sync(dm.TableGlobal, timers, clock);
//   sync.Attach(store);                      // stamps the store's own changes
//   sync.OnReload = [&] { events.Refresh(); store.Refresh(); };
//   sync.Start();                            // polls from now on
//
// A stamp is compared to the millisecond, as the table stores it. A writer
// that finds a foreign stamp before writing its own reloads at its next
// tick, so the other change is not lost under its stamp. A reload that
// throws is logged and tried again at the next tick; the poll goes on.
// While the record is being edited elsewhere the poll waits and a stamp is
// written at the first tick after.

#include <functional>
#include <memory>
#include <string>

#include "calendar/storage.h"
#include "calendar/timers.h"
#include "common/datetime.h"
#include "xbase/xbase.h"

namespace telvo::calendar {

class TCalendarSync final : private IStoreListener {
public:
    static constexpr int64_t kPollMs = 1000;

    // global: open (or opened later), and the caller's for as long as this
    // lives. An empty table gets its one record.
    TCalendarSync(xbase::Table& global, ITimerFactory& timers, std::shared_ptr<const Clock> clock = nullptr);
    ~TCalendarSync() override;
    TCalendarSync(const TCalendarSync&) = delete;
    TCalendarSync& operator=(const TCalendarSync&) = delete;

    // The store whose own posts and deletions are stamped (once per change,
    // after it is written).
    void Attach(TCustomSchedulerStorage* store);

    // Re-reads the events (the table and the store): called on a new stamp.
    std::function<void()> OnReload;
    // A reload or a stamp that failed, in words for the log.
    std::function<void(const std::string&)> OnLog;

    void Start();
    bool Polling() const { return timer_ && timer_->Enabled(); }
    // One poll: what the timer runs.
    void Tick();
    // Writes a new stamp now.
    void MarkCalendarChanged();

    TDateTime LastSyncStamp() const { return last_; }
    bool ReloadPending() const { return pending_; }

private:
    void StoreChanged(TCustomSchedulerStorage*) override;
    void StoreRemoved(TCustomSchedulerStorage* store) override;
    void EventInserting(TCustomSchedulerStorage*, TSchedulerEvent*, bool&) override { changed_ = true; }
    void EventModifying(TCustomSchedulerStorage*, TSchedulerEvent*, bool&) override { changed_ = true; }
    void EventDeleting(TCustomSchedulerStorage*, TSchedulerEvent*, bool&) override { changed_ = true; }

    // Positions the table on its record (appending it to an empty table);
    // false when the table is closed.
    bool OnRecord();
    int64_t StoredStamp();
    void Log(const std::string& text) const;

    xbase::Table& global_;
    std::shared_ptr<const Clock> clock_;
    std::unique_ptr<ITimer> timer_;
    TCustomSchedulerStorage* store_ = nullptr;
    TDateTime last_ = 0;
    int64_t lastMs_ = 0;
    bool pending_ = false;
    bool changed_ = false;
    bool owed_ = false;  // a stamp not written while the record was being edited
};

// A stamp as the table keeps it: whole milliseconds.
int64_t StampMs(TDateTime t);

}  // namespace telvo::calendar
