#pragma once
// Long core work off the window thread. A job runs one operation on a
// worker thread; what the operation reports reaches the owner as notices,
// in the order sent, through the owner's own queue (the Qt face posts to
// the window thread; tests pump a plain queue). A question blocks only the
// worker until the owner answers or the job is cancelled.
//
//   JobRunner runner(post);                  // post: run a call on the owner thread
//   auto job = runner.start([](JobContext& ctx) {
//       unzip.OnProgress = [&](uint8_t f, uint8_t a) { ctx.notify(Progress{f, a}); };
//       auto hook = ctx.onCancel([&] { unzip.Cancel = true; });
//       unzip.Extract();
//   }, listener);
//
// The cores stay single-threaded objects: the operation owns them for the
// job's life and the owner touches them only after `finished`. Notices
// carry values, never pointers into a core's changing state. On the worker,
// processPendingEvents() does nothing and the message hook's questions are
// asked of the owner like any other question.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/hooks.h"

namespace telvo::platform {

// Raised by JobContext::checkpoint() once the job is cancelled; the runner
// reports the job as cancelled, not failed.
struct JobCancelled {};

enum class JobStatus { Running, Succeeded, Failed, Cancelled };

// Keeps a cancel hook registered while it lives. Going away it removes the
// hook and waits for a call of it already under way, so the hook never runs
// after what it points at is gone: declare it after the core it cancels.
class [[nodiscard]] CancelHook {
public:
    CancelHook() = default;
    explicit CancelHook(std::function<void()> release) : release_(std::move(release)) {}
    CancelHook(CancelHook&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
    CancelHook& operator=(CancelHook&& other) noexcept {
        if (this != &other) {
            reset();
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    CancelHook(const CancelHook&) = delete;
    CancelHook& operator=(const CancelHook&) = delete;
    ~CancelHook() { reset(); }
    void reset() {
        if (auto release = std::exchange(release_, nullptr)) release();
    }

private:
    std::function<void()> release_;
};

class JobContext {
public:
    virtual ~JobContext() = default;
    // Sent to the owner in order; the value is copied out of the worker.
    virtual void notify(std::any notice) = 0;
    // Blocks until the owner answers; nothing when the owner declines or
    // the job is cancelled first (a question never outlives its job).
    virtual std::optional<std::any> ask(std::any question) = 0;
    virtual bool cancelled() const = 0;
    // Throws JobCancelled when cancelled: call it between blocks.
    void checkpoint() const {
        if (cancelled()) throw JobCancelled{};
    }
    // Called once, on the thread that cancels, so a core's own cancel flag
    // can be raised; runs at once when the job is already cancelled. The
    // hook stays registered while the returned CancelHook lives.
    virtual CancelHook onCancel(std::function<void()> cancel) = 0;
};

// A question waiting for the owner's answer; answering twice, or after the
// job ended, does nothing.
class JobQuestion {
public:
    virtual ~JobQuestion() = default;
    virtual const std::any& question() const = 0;
    virtual void answer(std::any value) = 0;
    // The window will not answer (its dialog was closed): ask gives nothing.
    virtual void decline() = 0;
};

// What the owner hears, always on its own thread (through post).
struct JobListener {
    std::function<void(const std::any& notice)> notice;
    std::function<void(std::shared_ptr<JobQuestion>)> question;
    // message: the failure's text for Failed, empty otherwise.
    std::function<void(JobStatus, const std::string& message)> finished;
};

class Job {
public:
    virtual ~Job() = default;
    virtual void cancel() = 0;
    virtual JobStatus status() const = 0;
    // Blocks the caller until the operation has returned (not until the
    // owner has seen every notice). For shutdown and tests.
    virtual void wait() = 0;
};

// A message-hook question asked from inside a job reaches the owner as this.
struct MessageQuestion {
    MessageRequest request;
};

class JobRunner {
public:
    // post runs a call on the owner's thread, later, in the order given.
    explicit JobRunner(std::function<void(std::function<void()>)> post);
    // Cancels the jobs still running and waits for them.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    using Operation = std::function<void(JobContext&)>;
    std::shared_ptr<Job> start(Operation operation, JobListener listener);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// True on a job's worker thread.
bool insideJob();

}  // namespace telvo::platform
