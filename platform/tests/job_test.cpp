#include "platform/job.h"
#include "platform/tests/owner_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace telvo::platform {
namespace {

using test::OwnerQueue;

// A question answered with a text, as a pass phrase is asked.
struct TextQuestion {
    using Answer = std::string;
    std::string text;
};
struct CountQuestion {
    using Answer = int;
};
struct ForeignQuestion {
    using Answer = bool;
};

struct Seen {
    std::vector<std::string> notices;
    std::vector<std::shared_ptr<JobQuestion>> questions;
    std::optional<JobStatus> status;
    std::string message;

    JobListener listener() {
        JobListener l;
        l.notice = [this](const JobNotice& n) {
            EXPECT_TRUE(visitNotice<std::variant<std::string>>(n, [this](const std::string& s) { notices.push_back(s); }));
        };
        l.question = [this](std::shared_ptr<JobQuestion> q) { questions.push_back(std::move(q)); };
        l.finished = [this](JobStatus s, const std::string& m) {
            status = s;
            message = m;
        };
        return l;
    }
    bool finished() const { return status.has_value(); }
};

class JobTest : public ::testing::Test {
protected:
    void TearDown() override {
        setMessageHook(nullptr);
    }
    OwnerQueue owner;
};

TEST_F(JobTest, NoticesArriveInOrderFromTheWorker) {
    bool inside = false;
    Seen seen;
    {
        JobRunner runner(owner.poster());
        runner.start(
            [&](JobContext& ctx) {
                inside = insideJob();
                for (int i = 0; i < 200; ++i) ctx.notify(std::to_string(i));
            },
            seen.listener());
        ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    }
    EXPECT_EQ(*seen.status, JobStatus::Succeeded);
    ASSERT_EQ(seen.notices.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen.notices[size_t(i)], std::to_string(i));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(insideJob());
}

// Notices of several types in one run: the owner reads those of its set,
// each as sent and in order; others are left to whoever forwards them.
struct Progress {
    int percent;
};
struct FileDone {
    std::string name;
};
struct Foreign {};
using OwnerNotices = std::variant<Progress, FileDone>;

// A set's reader that misses a type does not build; nor does a raw pointer as a notice.
using TakesProgress = decltype([](const Progress&) {});
using TakesBoth = decltype(Overloaded{[](const Progress&) {}, [](const FileDone&) {}});
static_assert(!NoticeVisitor<TakesProgress, OwnerNotices>);
static_assert(NoticeVisitor<TakesBoth, OwnerNotices>);
static_assert(JobNoticeType<FileDone> && !JobNoticeType<const FileDone*>);

TEST_F(JobTest, TypedNoticesReachTheOwnerByType) {
    std::vector<std::string> read;
    int foreign = 0;
    bool done = false;
    JobListener l;
    l.notice = [&](const JobNotice& n) {
        const bool mine = visitNotice<OwnerNotices>(
            n, Overloaded{[&](const Progress& p) { read.push_back(std::to_string(p.percent) + "%"); },
                          [&](const FileDone& f) { read.push_back(f.name); }});
        if (!mine) ++foreign;
    };
    l.finished = [&](JobStatus, const std::string&) { done = true; };
    JobRunner runner(owner.poster());
    runner.start(
        [](JobContext& ctx) {
            ctx.notify(Progress{10});
            ctx.notify(Foreign{});
            ctx.notify(FileDone{"a.txt"});
            ctx.notify(std::string("not a FileDone"));
            ctx.notify(Progress{100});
        },
        l);
    ASSERT_TRUE(owner.pumpUntil([&] { return done; }));
    EXPECT_EQ(read, (std::vector<std::string>{"10%", "a.txt", "100%"}));
    EXPECT_EQ(foreign, 2);
    EXPECT_FALSE(visitNotice<OwnerNotices>(JobNotice(), Overloaded{[](const Progress&) {}, [](const FileDone&) {}}));
}

// A pass phrase and a message-hook confirmation, both answered by the window.
TEST_F(JobTest, QuestionsBlockTheWorkerUntilTheWindowAnswers) {
    setMessageHook([](const MessageRequest&) -> MessageAnswer {
        ADD_FAILURE() << "the process-wide hook must not be asked from a job";
        return MessageAnswer::No;
    });
    Seen seen;
    JobRunner runner(owner.poster());
    runner.start(
        [](JobContext& ctx) {
            std::optional<std::string> pass = ctx.ask(TextQuestion{"Password for a.zip"});
            ctx.notify(pass ? *pass : std::string("none"));
            MessageAnswer a = showMessage(MessageKind::Confirmation, "Overwrite b.txt?");
            ctx.notify(std::string(a == MessageAnswer::Yes ? "overwrite" : "keep"));
        },
        seen.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.questions.size() == 1; }));
    auto* text = seen.questions[0]->as<TextQuestion>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->question().text, "Password for a.zip");
    text->answer("secret");
    text->answer("ignored");  // a second answer does nothing
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.questions.size() == 2; }));
    auto* message = seen.questions[1]->as<MessageQuestion>();
    ASSERT_TRUE(message);
    const MessageQuestion& m = message->question();
    EXPECT_EQ(m.request.kind, MessageKind::Confirmation);
    EXPECT_EQ(m.request.text, "Overwrite b.txt?");
    message->answer(MessageAnswer::Yes);
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    EXPECT_EQ(*seen.status, JobStatus::Succeeded);
    EXPECT_EQ(seen.notices, (std::vector<std::string>{"secret", "overwrite"}));
}

// The owner's one answering place: each type to its own call, with its
// own answer type; a call may decline; a type outside the set is left to
// the owner, untouched.
TEST_F(JobTest, AnswerWithGivesEachQuestionTypeItsOwnAnswer) {
    Seen seen;
    std::vector<bool> inSet;
    JobListener listener = seen.listener();
    listener.question = [&](std::shared_ptr<JobQuestion> q) {
        const bool known = answerWith<std::variant<TextQuestion, CountQuestion>>(
            *q, Overloaded{[](const TextQuestion& t) -> std::optional<std::string> {
                               if (t.text == "decline me") return std::nullopt;
                               return "answer to " + t.text;
                           },
                           [](const CountQuestion&) { return 42; }});
        inSet.push_back(known);
        if (!known) q->decline();
    };
    JobRunner runner(owner.poster());
    runner.start(
        [](JobContext& ctx) {
            ctx.notify(ctx.ask(TextQuestion{"a"}).value_or("nothing"));
            ctx.notify(std::to_string(ctx.ask(CountQuestion{}).value_or(-1)));
            ctx.notify(ctx.ask(TextQuestion{"decline me"}).value_or("nothing"));
            ctx.notify(std::string(ctx.ask(ForeignQuestion{}) ? "answered" : "nothing"));
        },
        listener);
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    EXPECT_EQ(*seen.status, JobStatus::Succeeded);
    EXPECT_EQ(seen.notices, (std::vector<std::string>{"answer to a", "42", "nothing", "nothing"}));
    EXPECT_EQ(inSet, (std::vector<bool>{true, true, true, false}));
}

TEST_F(JobTest, UnansweredQuestionsAreDeclinedWithoutConsent) {
    struct Case {
        MessageRequest request;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {{MessageKind::Confirmation, "", "Delete?", false}, MessageAnswer::No},
        {{MessageKind::Confirmation, "", "Delete?", true}, MessageAnswer::Cancel},
        {{MessageKind::Warning, "", "Disk nearly full", false}, MessageAnswer::Ok},
    };
    for (const Case& c : cases) {
        std::optional<MessageAnswer> got;
        bool plainAnswered = true;
        JobListener listener;  // no question handler: nobody can answer
        bool done = false;
        listener.finished = [&](JobStatus, const std::string&) { done = true; };
        JobRunner runner(owner.poster());
        runner.start(
            [&](JobContext& ctx) {
                plainAnswered = ctx.ask(TextQuestion{"1"}).has_value();
                got = showMessage(c.request);
            },
            listener);
        ASSERT_TRUE(owner.pumpUntil([&] { return done; }));
        EXPECT_FALSE(plainAnswered);
        EXPECT_EQ(got, c.answer) << c.request.text;
    }
}

TEST_F(JobTest, ACancelHookUnderWayFinishesBeforeItsRegistrationGoes) {
    // The operation returns as soon as it sees the cancel; the hook is still
    // running then, and what it points at must outlive it.
    std::atomic<bool> hookDoneWhenReleased{false};
    Seen seen;
    JobRunner runner(owner.poster());
    auto job = runner.start(
        [&](JobContext& ctx) {
            auto core = std::make_unique<std::atomic<bool>>(false);
            {
                auto hook = ctx.onCancel([&core] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    *core = true;
                });
                ctx.notify(std::string("ready"));
                while (!ctx.cancelled()) std::this_thread::yield();
            }
            hookDoneWhenReleased = core->load();
        },
        seen.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return !seen.notices.empty(); }));
    job->cancel();
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    EXPECT_TRUE(hookDoneWhenReleased);

    // Registered after the cancel: runs at once; released early: never runs.
    bool late = false, released = false;
    Seen seen2;
    auto job2 = runner.start(
        [&](JobContext& ctx) {
            { auto gone = ctx.onCancel([&] { released = true; }); }
            ctx.notify(std::string("ready"));
            while (!ctx.cancelled()) std::this_thread::yield();
            auto hook = ctx.onCancel([&] { late = true; });
        },
        seen2.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return !seen2.notices.empty(); }));
    job2->cancel();
    job2->wait();
    EXPECT_TRUE(late);
    EXPECT_FALSE(released);
}

TEST_F(JobTest, CancelStopsTheWorkerAtItsNextBlock) {
    Seen seen;
    std::atomic<bool> coreFlag{false};
    JobRunner runner(owner.poster());
    auto job = runner.start(
        [&](JobContext& ctx) {
            auto hook = ctx.onCancel([&] { coreFlag = true; });
            for (int block = 0; block < 1000000; ++block) {
                ctx.checkpoint();
                ctx.notify(std::to_string(block));
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        },
        seen.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.notices.size() >= 3; }));
    job->cancel();
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    EXPECT_EQ(*seen.status, JobStatus::Cancelled);
    EXPECT_EQ(seen.message, "");
    EXPECT_TRUE(coreFlag);
    EXPECT_LT(seen.notices.size(), 1000000u);
    EXPECT_EQ(job->status(), JobStatus::Cancelled);
}

TEST_F(JobTest, CancelWhileAQuestionWaitsReleasesTheWorker) {
    Seen seen;
    bool answered = true;
    JobRunner runner(owner.poster());
    auto job = runner.start([&](JobContext& ctx) { answered = ctx.ask(TextQuestion{"Insert disk 2"}).has_value(); },
                            seen.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.questions.size() == 1; }));
    job->cancel();
    job->wait();
    seen.questions[0]->as<TextQuestion>()->answer("too late");
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(*seen.status, JobStatus::Cancelled);
}

// A question on its way to the owner when the job is cancelled never
// reaches it: a box for it would wait for an answer nobody needs.
TEST_F(JobTest, AQuestionSentBeforeACancelIsNotPutToTheOwner) {
    Seen seen;
    std::atomic<int> posted{0};
    JobRunner runner([&](std::function<void()> call) {
        owner.post(std::move(call));
        ++posted;
    });
    auto job = runner.start([](JobContext& ctx) { ctx.ask(TextQuestion{"Overwrite a.txt?"}); }, seen.listener());
    // The question is the first call posted; the owner has not run it yet.
    while (posted == 0) std::this_thread::yield();
    job->cancel();
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    EXPECT_TRUE(seen.questions.empty());
    EXPECT_EQ(*seen.status, JobStatus::Cancelled);
}

TEST_F(JobTest, AFailureReachesTheWindowWithItsText) {
    Seen seen;
    JobRunner runner(owner.poster());
    runner.start(
        [](JobContext& ctx) {
            ctx.notify(std::string("first entry"));
            throw std::runtime_error("Error writing b.txt: disk full");
        },
        seen.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
    EXPECT_EQ(*seen.status, JobStatus::Failed);
    EXPECT_EQ(seen.message, "Error writing b.txt: disk full");
    EXPECT_EQ(seen.notices, std::vector<std::string>{"first entry"});
}

TEST_F(JobTest, AJobStartedWhileAnotherRunsGoesItsOwnWay) {
    Seen first, second;
    JobRunner runner(owner.poster());
    runner.start(
        [](JobContext& ctx) {
            ctx.notify(std::string("a1"));
            ctx.ask(TextQuestion{"wait"});
            ctx.notify(std::string("a2"));
        },
        first.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return first.questions.size() == 1; }));
    runner.start(
        [](JobContext& ctx) {
            for (const char* n : {"b1", "b2", "b3"}) ctx.notify(std::string(n));
        },
        second.listener());
    ASSERT_TRUE(owner.pumpUntil([&] { return second.finished(); }));
    EXPECT_FALSE(first.finished());
    first.questions[0]->as<TextQuestion>()->answer("");
    ASSERT_TRUE(owner.pumpUntil([&] { return first.finished(); }));
    EXPECT_EQ(first.notices, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(second.notices, (std::vector<std::string>{"b1", "b2", "b3"}));
}

// Closing the window while a job waits for an answer neither hangs nor
// leaves the worker running.
TEST_F(JobTest, TheRunnerCancelsAndJoinsItsJobsWhenItGoes) {
    Seen seen;
    std::shared_ptr<Job> job;
    {
        JobRunner runner(owner.poster());
        job = runner.start([](JobContext& ctx) { ctx.ask(TextQuestion{"never answered"}); }, seen.listener());
        ASSERT_TRUE(owner.pumpUntil([&] { return seen.questions.size() == 1; }));
    }
    EXPECT_EQ(job->status(), JobStatus::Cancelled);
    ASSERT_TRUE(owner.pumpUntil([&] { return seen.finished(); }));
}

}  // namespace
}  // namespace telvo::platform
