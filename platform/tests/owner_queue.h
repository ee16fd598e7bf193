#pragma once
// A window thread's queue for tests of background jobs: workers post calls,
// the test thread runs them when it pumps.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace telvo::platform::test {

class OwnerQueue {
public:
    void post(std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        cv_.notify_all();
    }
    // Runs queued calls until done() holds; bounded so that a fault fails
    // the test instead of hanging it.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                if (!cv_.wait_until(lock, limit, [&] { return !calls_.empty(); })) return false;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
        return true;
    }
    auto poster() {
        return [this](std::function<void()> c) { post(std::move(c)); };
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace telvo::platform::test
