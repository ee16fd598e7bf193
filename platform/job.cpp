#include "platform/job.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace telvo::platform {

namespace {

thread_local bool tInsideJob = false;

using Post = std::function<void(std::function<void()>)>;

}  // namespace

namespace detail {

class JobState final : public Job, public JobContext, public std::enable_shared_from_this<JobState> {
public:
    JobState(Post post, JobListener listener) : post_(std::move(post)), listener_(std::move(listener)) {}

    // Job
    void cancel() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || status_ != JobStatus::Running) return;
            cancelled_ = true;
            hook = cancelHook_;
            if (hook) ++hookCalls_;
        }
        cv_.notify_all();
        if (hook) {
            hook();
            {
                std::lock_guard lock(mutex_);
                --hookCalls_;
            }
            cv_.notify_all();
        }
    }
    JobStatus status() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    void wait() override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return status_ != JobStatus::Running; });
    }

    // JobContext
    void send(JobNotice notice) override {
        post_([self = shared_from_this(), n = std::move(notice)] {
            if (self->listener_.notice) self->listener_.notice(n);
        });
    }
    bool put(std::shared_ptr<JobQuestion> question) override {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return false;
            question->job_ = weak_from_this();
        }
        post_([self = shared_from_this(), question] {
            // Cancelled before the owner got to it: nobody waits for an
            // answer, and a box for it would only hold the owner up.
            if (self->cancelled()) return;
            // Nobody to answer: the question is declined at once.
            if (self->listener_.question) self->listener_.question(question);
            else question->decline();
        });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return question->settled_ || cancelled_; });
        return question->settled_;
    }
    // Stores an answer unless the question is settled or the job cancelled.
    void settle(JobQuestion& question, const std::function<void()>& store) {
        {
            std::lock_guard lock(mutex_);
            if (question.settled_ || cancelled_) return;
            question.settled_ = true;
            if (store) store();
        }
        cv_.notify_all();
    }
    bool cancelled() const override {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    CancelHook onCancel(std::function<void()> hook) override {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                cancelHook_ = std::move(hook);
                return CancelHook([this] {
                    std::unique_lock lock(mutex_);
                    cancelHook_ = nullptr;
                    cv_.wait(lock, [this] { return hookCalls_ == 0; });
                });
            }
        }
        if (hook) hook();
        return CancelHook();
    }

    void run(const JobRunner::Operation& operation) {
        tInsideJob = true;
        // On the worker the user is asked through the owner.
        setThreadMessageHook([this](const MessageRequest& request) {
            if (std::optional<MessageAnswer> a = ask(MessageQuestion{request})) return *a;
            // Declined or cancelled: nothing is done without consent.
            if (request.kind != MessageKind::Confirmation) return MessageAnswer::Ok;
            return request.withCancel ? MessageAnswer::Cancel : MessageAnswer::No;
        });
        JobStatus status = JobStatus::Succeeded;
        std::string message;
        try {
            operation(*this);
            if (cancelled()) status = JobStatus::Cancelled;
        } catch (const JobCancelled&) {
            status = JobStatus::Cancelled;
        } catch (const std::exception& e) {
            status = cancelled() ? JobStatus::Cancelled : JobStatus::Failed;
            message = e.what();
        } catch (...) {
            status = cancelled() ? JobStatus::Cancelled : JobStatus::Failed;
            message = "The operation failed with an unknown error.";
        }
        if (status == JobStatus::Cancelled) message.clear();
        setThreadMessageHook(nullptr);
        tInsideJob = false;
        {
            std::lock_guard lock(mutex_);
            status_ = status;
            cancelHook_ = nullptr;
        }
        cv_.notify_all();
        post_([self = shared_from_this(), status, message] {
            if (self->listener_.finished) self->listener_.finished(status, message);
        });
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Post post_;
    JobListener listener_;
    JobStatus status_ = JobStatus::Running;
    bool cancelled_ = false;
    std::function<void()> cancelHook_;
    int hookCalls_ = 0;  // calls of cancelHook_ under way
    std::thread thread_;
};

}  // namespace detail

void JobQuestion::settle(const std::function<void()>& store) {
    if (std::shared_ptr<detail::JobState> job = job_.lock()) job->settle(*this, store);
}

struct JobRunner::Impl {
    Post post;
    std::mutex mutex;
    std::vector<std::shared_ptr<detail::JobState>> jobs;

    // Joins the workers whose operations have returned.
    void reap(bool all) {
        std::vector<std::shared_ptr<detail::JobState>> done;
        {
            std::lock_guard lock(mutex);
            for (auto it = jobs.begin(); it != jobs.end();) {
                if (all || (*it)->status() != JobStatus::Running) {
                    done.push_back(*it);
                    it = jobs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& j : done) {
            if (all) j->cancel();
            if (j->thread_.joinable()) j->thread_.join();
        }
    }
};

JobRunner::JobRunner(Post post) : impl_(std::make_shared<Impl>()) { impl_->post = std::move(post); }

JobRunner::~JobRunner() { impl_->reap(true); }

void JobRunner::post(std::function<void()> call) { impl_->post(std::move(call)); }

std::shared_ptr<Job> JobRunner::start(Operation operation, JobListener listener) {
    impl_->reap(false);
    auto job = std::make_shared<detail::JobState>(impl_->post, std::move(listener));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back(job);
    }
    // The thread handle is set before the worker can finish: the worker
    // never touches it.
    job->thread_ = std::thread([job, op = std::move(operation)] { job->run(op); });
    return job;
}

bool insideJob() { return tInsideJob; }

}  // namespace telvo::platform
