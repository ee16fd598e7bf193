/*
 * Tests that JobFace runs a job function on another thread and hands what it produces back to the
 * window thread. Notices arrive there in the order they were sent. Questions are answered there
 * too: a core confirmation goes through the process-wide message hook, and other questions go out
 * through the question signal. A job that loops forever leaves the event loop running until cancel
 * ends it. Each test starts a job and then pumps events with LoopUntil until the finished handler
 * has stored a status, because the handlers run on the window thread and only get their turn
 * inside that loop.
 */
#include "platform/ui/jobface.h"
#include "ui_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace telvo::ui {
namespace {

// A question type whose Answer is a string; ctx.ask yields something testable and dereferenceable
// to that string, and answerWith picks the handler for it by its type in the variant.
struct PasswordQuestion {
    using Answer = std::string;
};

// Runs the window thread's loop until done() holds (bounded).
bool LoopUntil(const std::function<bool()>& done) {
    // The test gives up after 30000 ms of wall time, so a job that never finishes fails the
    // assertion instead of hanging the run; each pass processes events for at most 10 ms before
    // done is checked again.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(JobFace, NoticesReachTheWindowThreadInOrder) {
    test::ensureApp();
    JobFace face;
    std::vector<std::string> notices;
    std::vector<bool> onWindowThread;
    std::optional<platform::JobStatus> status;
    // Each notice is unpacked as a string and paired with whether the handler ran on the
    // application's thread, so both order and thread can be checked once the job ends.
    QObject::connect(&face, &JobFace::notice, [&](const platform::JobNotice& n) {
        platform::visitNotice<std::variant<std::string>>(n, [&](const std::string& s) { notices.push_back(s); });
        onWindowThread.push_back(QThread::currentThread() == qApp->thread());
    });
    QObject::connect(&face, &JobFace::finished, [&](platform::JobStatus s, const QString&) { status = s; });
    face.start([](platform::JobContext& ctx) {
        // Fifty notices are sent back to back from the job's thread; the checks below expect them
        // one for one and in send order, "0" through "49".
        for (int i = 0; i < 50; ++i) ctx.notify(std::to_string(i));
    });
    ASSERT_TRUE(LoopUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, platform::JobStatus::Succeeded);
    ASSERT_EQ(notices.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(notices[size_t(i)], std::to_string(i));
    // This counts handler runs that happened off the window thread; zero means every notice was
    // carried back to it.
    EXPECT_EQ(std::count(onWindowThread.begin(), onWindowThread.end(), false), 0);
}

// A core's confirmation is put to the user on the window thread through the
// process-wide hook; other questions go out through the signal.
TEST(JobFace, QuestionsAreAnsweredOnTheWindowThread) {
    test::ensureApp();
    bool hookOnWindowThread = false;
    // The hook answers Yes only to the exact text "Overwrite?" and records which thread it ran on;
    // it is reset to nullptr after the job so it does not outlive this test.
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        hookOnWindowThread = QThread::currentThread() == qApp->thread();
        return r.text == "Overwrite?" ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
    });
    JobFace face;
    QObject::connect(&face, &JobFace::question, [](std::shared_ptr<platform::JobQuestion> q) {
        // answerWith returns false for a question of any type outside the variant, and such a
        // question is then declined.
        if (!platform::answerWith<std::variant<PasswordQuestion>>(
                *q, [](const PasswordQuestion&) { return std::string("secret"); }))
            q->decline();
    });
    std::string pass;
    platform::MessageAnswer confirm = platform::MessageAnswer::No;
    std::optional<platform::JobStatus> status;
    QObject::connect(&face, &JobFace::finished, [&](platform::JobStatus s, const QString&) { status = s; });
    face.start([&](platform::JobContext& ctx) {
        // This call runs on the job's thread, and the hook's answer comes back here, so confirm
        // becomes Yes only if the hook ran and matched the text.
        confirm = platform::showMessage(platform::MessageKind::Confirmation, "Overwrite?");
        // If the question is declined, the result is empty and pass keeps its empty value, which
        // fails the check below.
        if (auto a = ctx.ask(PasswordQuestion{})) pass = *a;
    });
    ASSERT_TRUE(LoopUntil([&] { return status.has_value(); }));
    platform::setMessageHook(nullptr);
    EXPECT_TRUE(hookOnWindowThread);
    EXPECT_EQ(confirm, platform::MessageAnswer::Yes);
    EXPECT_EQ(pass, "secret");
}

// The window thread keeps ticking while a long job runs, and Stop ends it.
TEST(JobFace, TheWindowStaysLiveAndStopEndsTheJob) {
    test::ensureApp();
    JobFace face;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A 1 ms timer counts event-loop turns on the window thread; five ticks while the job loops
    // forever show that the job does not block that thread.
    timer.start(1);
    std::optional<platform::JobStatus> status;
    QObject::connect(&face, &JobFace::finished, [&](platform::JobStatus s, const QString&) { status = s; });
    auto job = face.start([](platform::JobContext& ctx) {
        for (;;) {
            // The loop has no other exit, so the Cancelled status can only arrive through this
            // checkpoint once cancel has been called.
            ctx.checkpoint();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(LoopUntil([&] { return ticks >= 5; }));
    job->cancel();
    ASSERT_TRUE(LoopUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, platform::JobStatus::Cancelled);
}

}  // namespace
}  // namespace telvo::ui
