#pragma once
// Timers the window-free calendar code can be given: the programs hand in
// Qt timers, tests a manual queue driven by a fake clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/datetime.h"

namespace telvo::calendar {

// A repeating timer; an interval of 0 is off.
class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void Start(int64_t intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool Enabled() const = 0;
    virtual int64_t Interval() const = 0;
};

class ITimerFactory {
public:
    virtual ~ITimerFactory() = default;
    virtual std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimer) = 0;
};

// Timers that fire only when the test moves the clock forward.
class ManualTimers final : public ITimerFactory {
public:
    explicit ManualTimers(FakeClock& clock) : clock_(clock) {}
    ~ManualTimers() override;

    std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimer) override;
    // Moves the clock to `until`, firing every timer that falls due on the
    // way, in time order, with the clock set to each firing time.
    void AdvanceTo(TDateTime until);
    void AdvanceMs(int64_t ms);
    // Due time in ms of the next enabled timer, or -1.
    int64_t NextDueMs() const;
    int ActiveCount() const;

private:
    class Timer;
    friend class Timer;
    FakeClock& clock_;
    std::vector<Timer*> timers_;
};

}  // namespace telvo::calendar
