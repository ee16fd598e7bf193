#pragma once
// Qt timers for the window-free calendar code (reminders): the programs hand
// this factory to the store, tests a manual one.

#include "calendar/timers.h"

namespace telvo::ui::scheduler {

class QtTimerFactory final : public calendar::ITimerFactory {
public:
    // Each timer fires on the thread that creates it, through its event loop.
    std::unique_ptr<calendar::ITimer> CreateTimer(std::function<void()> onTimer) override;
};

}  // namespace telvo::ui::scheduler
