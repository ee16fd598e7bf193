#pragma once
// Runs one job of the archive manager to its end on the test's thread.

#include <any>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "archive/manager/listjob.h"
#include "archive/manager/runs.h"
#include "platform/job.h"

namespace telvo::zipman {

// Runs one job to its end, pumping its notices on this thread and
// answering its questions with answer().
struct Driver {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    platform::JobRunner runner{[this](std::function<void()> f) {
        std::lock_guard<std::mutex> lock(m);
        queue.push_back(std::move(f));
        cv.notify_one();
    }};
    std::vector<std::any> notices;
    std::vector<std::any> questions;
    std::function<std::optional<std::any>(const std::any&)> answer;

    void Run(platform::JobRunner::Operation op) {
        bool done = false;
        platform::JobListener l;
        l.notice = [this](const std::any& n) { notices.push_back(n); };
        l.question = [this](std::shared_ptr<platform::JobQuestion> q) {
            questions.push_back(q->question());
            auto a = answer ? answer(q->question()) : std::nullopt;
            if (a)
                q->answer(*a);
            else
                q->decline();
        };
        l.finished = [&done](platform::JobStatus, const std::string&) { done = true; };
        auto job = runner.start(std::move(op), l);
        while (!done) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [this] { return !queue.empty(); });
                f = std::move(queue.front());
                queue.pop_front();
            }
            f();
        }
    }
    int Count() const {
        for (const std::any& n : notices)
            if (const auto* e = std::any_cast<RunEnd>(&n)) return e->count;
        return -1;
    }
    // The questions of one type, in the order asked.
    template <class Q>
    std::vector<Q> Asked() const {
        std::vector<Q> asked;
        for (const std::any& q : questions)
            if (const auto* one = std::any_cast<Q>(&q)) asked.push_back(*one);
        return asked;
    }
    std::vector<int> Errors() const {
        std::vector<int> codes;
        for (const std::any& n : notices)
            if (const auto* e = std::any_cast<ErrorRow>(&n)) codes.push_back(e->code);
        return codes;
    }
};

}  // namespace telvo::zipman
