/*
 * Wraps QTimer behind the calendar's ITimer interface. The factory gives each callback its own
 * timer, which calls it on every timeout, and keeps the last requested interval apart from whether
 * the timer runs.
 */
#include "calendar/ui/qttimers.h"

#include <QTimer>
#include <climits>

namespace telvo::ui::scheduler {
namespace {

class QtTimer final : public calendar::ITimer {
public:
    explicit QtTimer(std::function<void()> onTimer) : onTimer_(std::move(onTimer)) {
        // The connection lives as long as timer_, which is a member, so the callback cannot
        // outlive this object.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimer_) onTimer_();
        });
    }
    void Start(int64_t intervalMs) override {
        // The requested interval is kept even when it turns the timer off, so Interval() returns 0
        // or a negative value as it was given.
        interval_ = intervalMs;
        // An interval of 0 is off.
        if (intervalMs <= 0) return timer_.stop();
        // QTimer takes an int, so longer intervals are clamped to INT_MAX milliseconds.
        timer_.start(static_cast<int>(std::min<int64_t>(intervalMs, INT_MAX)));
    }
    void Stop() override { timer_.stop(); }
    bool Enabled() const override { return timer_.isActive(); }
    int64_t Interval() const override { return interval_; }

private:
    std::function<void()> onTimer_;
    QTimer timer_;
    int64_t interval_ = 0;
};

}  // namespace

std::unique_ptr<calendar::ITimer> QtTimerFactory::CreateTimer(std::function<void()> onTimer) {
    return std::make_unique<QtTimer>(std::move(onTimer));
}

}  // namespace telvo::ui::scheduler
