/*
 * Runs a manual timer queue for tests, driven by a shared fake clock. Each Timer adds itself to
 * its owner's list when created and removes itself when destroyed. If the owner dies first, it
 * clears every Timer's back-pointer. AdvanceTo repeatedly fires the earliest enabled timer due by
 * the target time, at that time, then leaves the clock on the target.
 */
#include "timers.h"

#include <algorithm>

namespace telvo::calendar {

class ManualTimers::Timer final : public ITimer {
public:
    Timer(ManualTimers* owner, std::function<void()> fn) : owner_(owner), fn_(std::move(fn)) {
        owner_->timers_.push_back(this);
    }
    ~Timer() override {
        if (owner_) {
            auto& v = owner_->timers_;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
    }
    void Start(int64_t ms) override {
        interval_ = ms;
        enabled_ = ms > 0;
        due_ = ToMilliseconds(owner_->clock_.Now()) + ms;
    }
    void Stop() override { enabled_ = false; }
    bool Enabled() const override { return enabled_; }
    int64_t Interval() const override { return interval_; }

    ManualTimers* owner_;
    std::function<void()> fn_;
    int64_t interval_ = 0;
    int64_t due_ = 0;
    bool enabled_ = false;
};

ManualTimers::~ManualTimers() {
    // Timers that outlive the factory must not touch its vector in their destructors.
    for (Timer* t : timers_) t->owner_ = nullptr;
}

std::unique_ptr<ITimer> ManualTimers::CreateTimer(std::function<void()> onTimer) {
    return std::make_unique<Timer>(this, std::move(onTimer));
}

int64_t ManualTimers::NextDueMs() const {
    int64_t best = -1;
    for (const Timer* t : timers_)
        if (t->enabled_ && (best < 0 || t->due_ < best)) best = t->due_;
    return best;
}

int ManualTimers::ActiveCount() const {
    int n = 0;
    for (const Timer* t : timers_) n += t->enabled_ ? 1 : 0;
    return n;
}

void ManualTimers::AdvanceTo(TDateTime until) {
    const int64_t end = ToMilliseconds(until);
    for (;;) {
        Timer* next = nullptr;
        for (Timer* t : timers_)
            if (t->enabled_ && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
        if (!next) break;
        clock_.Set(FromMilliseconds(next->due_));
        next->due_ += next->interval_;  // a repeating timer, unless its handler re-arms it
        // The list is rescanned every round, because a handler may create, stop or delete timers.
        auto fn = next->fn_;            // the handler may free the timer
        fn();
    }
    clock_.Set(until);
}

void ManualTimers::AdvanceMs(int64_t ms) {
    AdvanceTo(FromMilliseconds(ToMilliseconds(clock_.Now()) + ms));
}

}  // namespace telvo::calendar
