#pragma once
// Runs one job of the archive manager to its end on the test's thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "archive/manager/addrun.h"
#include "archive/manager/cmdruns.h"
#include "archive/manager/listjob.h"
#include "archive/manager/runs.h"
#include "platform/job.h"

namespace telvo::zipman {

// Every question the archive manager's jobs ask.
using AnyQuestion =
    std::variant<ArchiveCommentQuestion, CorruptHeaderQuestion, NextVolumeQuestion, DiskQuestion, OverwriteQuestion,
                 ExtractNestedTarQuestion, PasswordQuestion, RunElapsed, ReplaceQuestion, NonWriteableQuestion,
                 RenameDupeQuestion, FileExistsQuestion, SplitQuestion, NestedTarQuestion, EncodeExistsQuestion,
                 DriveRetryQuestion>;

// Every notice the archive manager's jobs send.
using AnyNotice = std::variant<ListBegin, ListRows, ListEnd, ErrorRow, RunProgress, RunStatus, RunEnd, AddEnd, TestRow,
                               TestLines, TestVolume, TestArchiveChanged, TestEnd, ViewRunNoProgram, ViewRunNotShown,
                               CommentsLoaded>;

template <class Q>
using AnswerCall = std::function<std::optional<typename Q::Answer>(const Q&)>;
template <class Set>
struct AnswerCalls;
template <class... Qs>
struct AnswerCalls<std::variant<Qs...>> {
    std::tuple<AnswerCall<Qs>...> calls;
};

// Runs one job to its end, pumping its notices on this thread and
// answering its questions with the calls given to On (a question of a
// type without one is declined).
struct Driver {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    platform::JobRunner runner{[this](std::function<void()> f) {
        std::lock_guard<std::mutex> lock(m);
        queue.push_back(std::move(f));
        cv.notify_one();
    }};
    std::vector<AnyNotice> notices;
    std::vector<AnyQuestion> questions;
    AnswerCalls<AnyQuestion> answers;

    template <class Q>
    void On(AnswerCall<Q> call) {
        std::get<AnswerCall<Q>>(answers.calls) = std::move(call);
    }

    void Run(platform::JobRunner::Operation op) {
        bool done = false;
        platform::JobListener l;
        l.notice = [this](const platform::JobNotice& n) {
            const bool known = platform::visitNotice<AnyNotice>(n, [this](const auto& v) { notices.emplace_back(v); });
            EXPECT_TRUE(known) << "a notice of a type no window reads";
        };
        l.question = [this](std::shared_ptr<platform::JobQuestion> q) {
            const bool known = platform::answerWith<AnyQuestion>(*q, [this](const auto& asked) {
                using Q = std::decay_t<decltype(asked)>;
                questions.emplace_back(asked);
                const AnswerCall<Q>& call = std::get<AnswerCall<Q>>(answers.calls);
                return call ? call(asked) : std::nullopt;
            });
            if (!known) q->decline();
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
        for (const AnyNotice& n : notices)
            if (const auto* e = std::get_if<RunEnd>(&n)) return e->count;
        return -1;
    }
    // The run's end as told (an empty one when none came).
    RunEnd End() const {
        for (const AnyNotice& n : notices)
            if (const auto* e = std::get_if<RunEnd>(&n)) return *e;
        return {};
    }
    // The questions of one type, in the order asked.
    template <class Q>
    std::vector<Q> Asked() const {
        std::vector<Q> asked;
        for (const AnyQuestion& q : questions)
            if (const auto* one = std::get_if<Q>(&q)) asked.push_back(*one);
        return asked;
    }
    std::vector<int> Errors() const {
        std::vector<int> codes;
        for (const AnyNotice& n : notices)
            if (const auto* e = std::get_if<ErrorRow>(&n)) codes.push_back(e->code);
        return codes;
    }
};

}  // namespace telvo::zipman
