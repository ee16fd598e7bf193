#include "calendar/calsync.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace telvo::calendar {

int64_t StampMs(TDateTime t) { return ToMilliseconds(t); }

TCalendarSync::TCalendarSync(xbase::Table& global, ITimerFactory& timers, std::shared_ptr<const Clock> clock)
    : global_(global), clock_(std::move(clock)) {
    timer_ = timers.CreateTimer([this] { Tick(); });
    try {
        lastMs_ = StoredStamp();
        last_ = FromMilliseconds(lastMs_);
    } catch (const std::exception& e) {
        Log(std::string("The change stamp could not be read: ") + e.what());
    }
}

TCalendarSync::~TCalendarSync() {
    if (store_) store_->RemoveListener(this);
}

void TCalendarSync::Attach(TCustomSchedulerStorage* store) {
    if (store_) store_->RemoveListener(this);
    store_ = store;
    if (store_) store_->AddListener(this);
}

void TCalendarSync::StoreRemoved(TCustomSchedulerStorage* store) {
    if (store == store_) store_ = nullptr;
}

void TCalendarSync::StoreChanged(TCustomSchedulerStorage*) {
    if (!changed_) return;
    changed_ = false;
    MarkCalendarChanged();
}

void TCalendarSync::Start() {
    if (timer_ && !timer_->Enabled()) timer_->Start(kPollMs);
}

bool TCalendarSync::OnRecord() {
    if (!global_.Active()) return false;
    global_.Refresh();
    if (global_.RecNo() == 0 || global_.Eof() || global_.IsDeleted()) global_.First();
    if (global_.Eof()) {
        global_.Append();
        global_.Post();
    }
    return true;
}

int64_t TCalendarSync::StoredStamp() {
    if (!OnRecord()) return lastMs_;
    auto f = global_.Field("CALSYNC");
    return f.IsNull() ? 0 : StampMs(f.AsDateTime());
}

void TCalendarSync::Log(const std::string& text) const {
    if (OnLog) OnLog(text);
}

void TCalendarSync::MarkCalendarChanged() {
    try {
        if (!global_.Active()) return;
        // Someone is editing the record (a settings page): the stamp waits
        // for the next tick rather than taking their edit along.
        if (global_.State() != xbase::TableState::Browse) {
            owed_ = true;
            return;
        }
        owed_ = false;
        // Another instance's stamp that we have not seen yet: its change
        // must still be read, though our stamp goes over it.
        const int64_t stored = StoredStamp();
        if (stored != lastMs_) pending_ = true;
        const TDateTime now = clock_ ? clock_->Now() : telvo::Now();
        int64_t ms = StampMs(now);
        // Two writers in one millisecond must still leave different stamps.
        if (ms == stored || ms == lastMs_) ms = std::max(stored, lastMs_) + 1;
        lastMs_ = ms;
        last_ = FromMilliseconds(ms);
        global_.Edit();
        global_.Field("CALSYNC").SetDateTime(last_);
        global_.Post();
    } catch (const std::exception& e) {
        if (global_.State() == xbase::TableState::Edit) global_.Cancel();
        Log(std::string("The change stamp could not be written: ") + e.what());
    }
}

void TCalendarSync::Tick() {
    if (!global_.Active()) return;
    timer_->Stop();
    if (global_.State() != xbase::TableState::Browse) {
        timer_->Start(kPollMs);
        return;
    }
    if (owed_) MarkCalendarChanged();
    try {
        const int64_t stored = StoredStamp();
        if (stored != lastMs_) {
            lastMs_ = stored;
            last_ = FromMilliseconds(stored);
            pending_ = true;
        }
        if (pending_) {
            if (OnReload) OnReload();
            pending_ = false;
        }
    } catch (const std::exception& e) {
        Log(std::string("The calendar could not be refreshed: ") + e.what());
    } catch (...) {
        Log("The calendar could not be refreshed.");
    }
    timer_->Start(kPollMs);
}

}  // namespace telvo::calendar
