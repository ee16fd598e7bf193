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
// A question is a value type that names its answer's type:
//
//   struct PasswordQuestion { using Answer = std::string; std::string fileName; };
//   std::optional<std::string> pass = ctx.ask(PasswordQuestion{name});
//
// and the owner answers every type it may be asked at one place, which
// does not build while a type has no answer:
//
//   using Questions = std::variant<PasswordQuestion, DiskQuestion>;
//   answerWith<Questions>(*question, Overloaded{
//       [](const PasswordQuestion& q) -> std::optional<std::string> { ... },
//       [](const DiskQuestion& q) { return ...; }});
//
// A notice is a value type too. The owner reads every type it takes at one
// place, a std::variant of them, and that place does not build while a
// type has no handler:
//
//   using Notices = std::variant<Progress, FileDone>;
//   visitNotice<Notices>(notice, Overloaded{
//       [](const Progress& p) { ... },
//       [](const FileDone& f) { ... }});
//
// The cores stay single-threaded objects: the operation owns them for the
// job's life and the owner touches them only after `finished`. Notices
// carry values, never pointers into a core's changing state. On the worker
// the message hook's questions are asked of the owner like any other
// question.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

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

// A question a job puts to its owner: a value naming the type of its
// answer (`using Answer = ...`).
template <class Q>
concept JobQuestionType =
    std::copy_constructible<Q> && requires { typename Q::Answer; } && std::move_constructible<typename Q::Answer>;

// The answer to a question that only waits for the owner to have dealt
// with it (a message shown) before the job goes on.
struct Acknowledged {};

template <JobQuestionType Q>
class AskedQuestion;

// A notice a job sends its owner: a value, never a raw pointer into a
// core's changing state.
template <class N>
concept JobNoticeType = std::copy_constructible<N> && std::same_as<N, std::remove_cvref_t<N>> && !std::is_pointer_v<N>;

namespace detail {
class JobState;

struct NoticeBox {
    virtual ~NoticeBox() = default;
    const void* type = nullptr;
};
template <class N>
inline constexpr char kNoticeType = 0;
template <JobNoticeType N>
struct NoticeBoxOf final : NoticeBox {
    explicit NoticeBoxOf(N v) : value(std::move(v)) { type = &kNoticeType<N>; }
    const N value;
};
template <class Set>
struct NoticeSet;
}  // namespace detail

// A notice on its way from the worker to the owner, who reads it with
// visitNotice. Copies share the one value.
class JobNotice {
public:
    JobNotice() = default;  // for Qt's queued signals; of no type
    // The notice's own type is ruled out first: checking it against the
    // concept would ask whether JobNotice copies, which asks this again.
    template <class N>
        requires(!std::same_as<N, JobNotice> && JobNoticeType<N>)
    explicit JobNotice(N value) : box_(std::make_shared<const detail::NoticeBoxOf<N>>(std::move(value))) {}

private:
    template <class Set>
    friend struct detail::NoticeSet;
    template <class N>
    const N* get() const {
        if (!box_ || box_->type != &detail::kNoticeType<N>) return nullptr;
        return &static_cast<const detail::NoticeBoxOf<N>*>(box_.get())->value;
    }
    std::shared_ptr<const detail::NoticeBox> box_;
};

// A question waiting for the owner's answer, as the owner holds it; as<Q>()
// gives it typed, answerWith answers it. Answering twice, or after the job
// ended or was cancelled, does nothing.
class JobQuestion {
public:
    virtual ~JobQuestion() = default;
    JobQuestion(const JobQuestion&) = delete;
    JobQuestion& operator=(const JobQuestion&) = delete;

    // The window will not answer (its dialog was closed): ask gives nothing.
    void decline() { settle(nullptr); }
    // The question when it is a Q, else null.
    template <JobQuestionType Q>
    AskedQuestion<Q>* as() {
        return dynamic_cast<AskedQuestion<Q>*>(this);
    }

protected:
    JobQuestion() = default;
    // Runs store (if any) under the job's lock and wakes the worker, once.
    void settle(const std::function<void()>& store);

private:
    friend class detail::JobState;
    std::weak_ptr<detail::JobState> job_;  // set when it is put to the owner
    bool settled_ = false;                 // guarded by the job's lock
};

template <JobQuestionType Q>
class AskedQuestion final : public JobQuestion {
public:
    explicit AskedQuestion(Q question) : question_(std::move(question)) {}
    const Q& question() const { return question_; }
    void answer(typename Q::Answer value) {
        settle([&] { answer_.emplace(std::move(value)); });
    }
    // The answer, once the question is settled; nothing when declined.
    std::optional<typename Q::Answer> take() { return std::move(answer_); }

private:
    const Q question_;
    std::optional<typename Q::Answer> answer_;
};

class JobContext {
public:
    virtual ~JobContext() = default;
    // Sent to the owner in order; the value is moved out of the worker.
    template <JobNoticeType N>
    void notify(N notice) {
        send(JobNotice(std::move(notice)));
    }
    // notify's untyped half.
    virtual void send(JobNotice notice) = 0;
    // Blocks until the owner answers; nothing when the owner declines or
    // the job is cancelled first (a question never outlives its job).
    template <JobQuestionType Q>
    std::optional<typename Q::Answer> ask(Q question) {
        auto asked = std::make_shared<AskedQuestion<Q>>(std::move(question));
        if (!put(asked)) return std::nullopt;
        return asked->take();
    }
    // ask's untyped half: hands the question to the owner and blocks until
    // it is settled (true) or the job is cancelled first (false).
    virtual bool put(std::shared_ptr<JobQuestion> question) = 0;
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

// An answerer made of several calls, one per question type.
template <class... Calls>
struct Overloaded : Calls... {
    using Calls::operator()...;
};
template <class... Calls>
Overloaded(Calls...) -> Overloaded<Calls...>;

namespace detail {

template <class Answerer, class Q>
concept Answers = JobQuestionType<Q> && std::invocable<Answerer&, const Q&> &&
                  std::convertible_to<std::invoke_result_t<Answerer&, const Q&>, std::optional<typename Q::Answer>>;

template <class Q, class Answerer>
bool answerAs(JobQuestion& question, Answerer& answerer) {
    static_assert(Answers<Answerer, Q>,
                  "every question type of the set needs an answerer call taking it and giving its Answer");
    if constexpr (Answers<Answerer, Q>) {
        AskedQuestion<Q>* asked = question.as<Q>();
        if (!asked) return false;
        std::optional<typename Q::Answer> answer = answerer(asked->question());
        if (answer)
            asked->answer(std::move(*answer));
        else
            asked->decline();
        return true;
    } else {
        return false;
    }
}

template <class Set>
struct QuestionSet {
    static_assert(sizeof(Set) == 0, "a question set is a std::variant of question types");
};
template <class... Qs>
struct QuestionSet<std::variant<Qs...>> {
    template <class Answerer>
    static bool answer(JobQuestion& question, Answerer& answerer) {
        return (answerAs<Qs>(question, answerer) || ...);
    }
};

template <class Set>
struct NoticeSet {
    static_assert(sizeof(Set) == 0, "a notice set is a std::variant of notice types");
};
template <JobNoticeType... Ns>
struct NoticeSet<std::variant<Ns...>> {
    template <class Visitor>
    static constexpr bool visitedBy = (std::invocable<Visitor&, const Ns&> && ...);

    using Values = std::variant<const Ns*...>;
    template <class N>
    static bool take(const JobNotice& notice, std::optional<Values>& found) {
        const N* value = notice.get<N>();
        if (value) found.emplace(std::in_place_type<const N*>, value);
        return value != nullptr;
    }
    // The notice's value when it is of a type of the set.
    static std::optional<Values> find(const JobNotice& notice) {
        std::optional<Values> found;
        (take<Ns>(notice, found) || ...);
        return found;
    }
};

}  // namespace detail

// visitor takes every notice type of Set.
template <class Visitor, class Set>
concept NoticeVisitor = detail::NoticeSet<Set>::template visitedBy<Visitor>;

// The owner's one place to read notices: when the notice is of a type of
// Set (a std::variant of the types this owner takes), visitor is called
// with it. A type of Set that visitor does not take does not build. False,
// nothing called, when it is of no type of Set.
template <class Set, class Visitor>
bool visitNotice(const JobNotice& notice, Visitor&& visitor) {
    static_assert(NoticeVisitor<Visitor, Set>, "every notice type of the set needs a handler taking it");
    if constexpr (NoticeVisitor<Visitor, Set>) {
        const auto found = detail::NoticeSet<Set>::find(notice);
        if (!found) return false;
        std::visit([&visitor](const auto* value) { visitor(*value); }, *found);
        return true;
    } else {
        return false;
    }
}

// The owner's one place to answer: when the question is of a type of Set
// (a std::variant of the types this owner answers), answerer is called
// with it and gives the answer, or nothing to decline. A type of Set that
// answerer does not take does not build. False, the question untouched,
// when it is of no type of Set.
template <class Set, class Answerer>
bool answerWith(JobQuestion& question, Answerer&& answerer) {
    return detail::QuestionSet<Set>::answer(question, answerer);
}

// What the owner hears, always on its own thread (through post).
struct JobListener {
    std::function<void(const JobNotice& notice)> notice;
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
    using Answer = MessageAnswer;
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
    // Runs call on the owner's thread, later, in order with the jobs' reports.
    void post(std::function<void()> call);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// True on a job's worker thread.
bool insideJob();

}  // namespace telvo::platform
