#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "notifier/engine.h"
#include "platform/hooks.h"
#include "platform/job.h"
#include "platform/tests/owner_queue.h"
#include "platform/tests/process_watch.h"
#include "scripted_server.h"
#include "test_support.h"

namespace telvo::notifier {
namespace check_job_test {

using test::ScriptedServer;
using test::ServedBox;

using platform::test::OwnerQueue;

// Every call a check makes to the view, with its values, and whether it
// came on the thread that made the view.
class CallLog : public NotifierView {
public:
    std::vector<std::string> calls;
    std::thread::id owner = std::this_thread::get_id();
    int foreignCalls = 0;
    int selectedTab = 1;

    void Log(std::string s) {
        if (std::this_thread::get_id() != owner) ++foreignCalls;
        calls.push_back(std::move(s));
    }
    static std::string N(int v) { return std::to_string(v); }
    void ShowIcon(int n, TIconType t) override { Log("ShowIcon " + N(n) + " " + N(t)); }
    void ShowProgress(bool b) override { Log("ShowProgress " + N(b)); }
    void SetProgress(int p, int m) override { Log("SetProgress " + N(p) + "/" + N(m)); }
    void SetStatusPanel(const std::string& s) override { Log("Status " + s); }
    void SetWaitCursor(bool b) override { Log("Wait " + N(b)); }
    void EnableStop(bool b) override { Log("EnableStop " + N(b)); }
    void Balloon(const std::string& t, const std::string& x, platform::MessageKind k, int s) override {
        Log("Balloon " + t + "|" + x + "|" + N(int(k)) + "|" + N(s));
    }
    void ErrorBox(const std::string& t) override { Log("ErrorBox " + t); }
    // A notice is shown as the window shows it, in a box.
    void Tell(platform::MessageKind k, const std::string& t) override { platform::showMessage(k, t); }
    void PlayNotify(int n, const std::string& w) override { Log("Play " + N(n) + " " + w); }
    void ShowMail(bool f) override { Log("ShowMail " + N(f)); }
    void ShowMailMessage(int n, const TMailItemPtr& m) override {
        Log("Message " + N(n) + " " + m->Fields().Subject + " " + N(m->MsgNum) + " " + m->UID +
            " " + N(m->GetStatusSet()));
    }
    void ClearMailList() override { Log("ClearMailList"); }
    bool ListHasStaleRows(int n) override {
        Log("Stale? " + N(n));
        return false;
    }
    void ShowInfo(bool b) override { Log("ShowInfo " + N(b)); }
    void ShowMessages() override { Log("ShowMessages"); }
    void RedrawTray() override { Log("RedrawTray"); }
    int SelectedMailTab() override {
        Log("Tab?");
        return selectedTab;
    }
    bool IsOnline() override {
        Log("Online?");
        return true;
    }
    void OnProtWork(int c) override { Log("Work " + N(c)); }
    void SetGlobalTimer(bool b, int ms) override { Log("GlobalTimer " + N(b) + " " + N(ms)); }
    void SetAccountTimer(int n, bool e, int ms, bool on) override {
        Log("AccountTimer " + N(n) + N(e) + N(ms) + N(on));
    }
};

struct Account {
    CallLog view;
    Notifier engine{&view};
    TAccountItemPtr acc;
    Account(int port, const std::string& folder) {
        acc = engine.AddAccount();
        acc->Name = "Jobbed";
        acc->Server = "127.0.0.1";
        acc->Port = port;
        acc->Enabled = true;
        engine.SetProtocol(1);
        engine.Options.TimeOut = 30;
        engine.Options.ShowWhileChecking = true;
        engine.Options.Balloon = true;
        engine.Options.Online = true;
        engine.Options.LogRules = true;
        engine.LogRuleName = folder + "no-such-folder/Rules.log";  // its warning is a question
        auto r = std::make_shared<TRuleItem>();
        r->Name = "Boss";
        r->Enabled = true;
        r->Important = true;
        r->Log = true;
        r->Rows = {{raSubject, rcContains, "urgent", false}};
        engine.Rules.push_back(r);
    }
};

ServedBox Box(int count) {
    ServedBox box;
    for (int i = 1; i <= count; ++i)
        box.messages.push_back(test::MakeMessage("a@b.c", i == 2 ? "urgent " + std::to_string(i)
                                                                    : "Message " + std::to_string(i),
                                                 "m" + std::to_string(i) + "@t"));
    return box;
}

class CheckJob : public ::testing::Test {
protected:
    std::vector<std::string> hookThreads;
    test::TempDir dir;
    void SetUp() override {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            hookThreads.push_back(std::this_thread::get_id() == owner ? "owner" : "worker");
            hookTexts.push_back(r.text);
            return platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override { platform::setMessageHook(nullptr); }
    std::thread::id owner = std::this_thread::get_id();
    std::vector<std::string> hookTexts;
};

// Two checks in a row (the second finds one more message), once called
// directly and once as jobs: the view hears the same calls in the same
// order, all on its own thread, and the rule log's warning is asked there.
TEST_F(CheckJob, ViewHearsWhatTheSynchronousCheckTells) {
    std::vector<std::string> direct, jobbed;
    std::vector<std::string> directHook;
    {
        ServedBox box = Box(3);
        ScriptedServer server([&](ScriptedServer::Conn& c) { box.Serve(c); }, 2);
        Account s(server.port(), dir.path());
        s.engine.CheckAllMail();
        box.messages.push_back(test::MakeMessage("x@y.z", "Late", "late@t"));
        s.engine.CheckAllMail();
        direct = s.view.calls;
        directHook = hookTexts;
        EXPECT_EQ(s.acc->Mail->Count(), 4) << s.acc->Status;
    }
    hookTexts.clear();
    hookThreads.clear();
    {
        ServedBox box = Box(3);
        ScriptedServer server([&](ScriptedServer::Conn& c) { box.Serve(c); }, 2);
        Account s(server.port(), dir.path());
        OwnerQueue queue;
        platform::JobRunner runner(queue.poster());
        int done = 0;
        s.engine.OnCheckJobsDone = [&] { ++done; };
        s.engine.StartCheckJob(runner, 0);
        EXPECT_TRUE(s.engine.CheckJobRunning());
        ASSERT_TRUE(queue.pumpUntil([&] { return done == 1; }));
        box.messages.push_back(test::MakeMessage("x@y.z", "Late", "late@t"));
        s.engine.StartCheckJob(runner, 0);
        ASSERT_TRUE(queue.pumpUntil([&] { return done == 2; }));
        EXPECT_FALSE(s.engine.CheckJobRunning());
        jobbed = s.view.calls;
        EXPECT_EQ(s.view.foreignCalls, 0);
        EXPECT_EQ(s.acc->Mail->Count(), 4) << s.acc->Status;
    }
    EXPECT_EQ(jobbed, direct);
    ASSERT_FALSE(directHook.empty());
    EXPECT_EQ(hookTexts, directHook);
    EXPECT_EQ(hookThreads, std::vector<std::string>(hookTexts.size(), "owner"));
}

// The server holds its listing until the test lets it go: meanwhile the
// owner thread runs the check's notices, and a second request waits for
// the first check to end and then gets its own session.
TEST_F(CheckJob, OwnerStaysFreeWhileTheServerIsSlowAndRequestsQueue) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    ServedBox box = Box(2);
    int uidls = 0;
    box.answer = [&](const std::string& cmd) -> std::string {
        if (cmd != "UIDL") return "";
        std::unique_lock lock(m);
        if (uidls++ == 0) cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        return "";
    };
    ScriptedServer server([&](ScriptedServer::Conn& c) { box.Serve(c); }, 2);
    Account s(server.port(), dir.path());
    s.engine.Options.LogRules = false;
    OwnerQueue queue;
    platform::JobRunner runner(queue.poster());
    bool done = false;
    s.engine.OnCheckJobsDone = [&] { done = true; };
    s.engine.StartCheckJob(runner, 1);
    auto saw = [&](const std::string& call) {
        return std::find(s.view.calls.begin(), s.view.calls.end(), call) != s.view.calls.end();
    };
    // the check is waiting on the server while the owner handles its notices
    ASSERT_TRUE(queue.pumpUntil([&] { return saw("Wait 1"); }));
    EXPECT_TRUE(s.engine.CheckJobRunning());
    s.engine.StartCheckJob(runner, 1);  // queued behind the running one
    EXPECT_FALSE(done);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(queue.pumpUntil([&] { return done; }));
    auto commands = server.Finish();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "UIDL"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 2);
    EXPECT_EQ(s.acc->Mail->Count(), 2);
    EXPECT_FALSE(s.acc->Error) << s.acc->Status;
    EXPECT_EQ(s.view.foreignCalls, 0);
}

// Stop while the server sits on its answer: the connection is closed at
// once (the server sees it go well before its own five-second wait ends),
// the account reads as aborted and the job reports its end.
TEST_F(CheckJob, StopEndsTheCheckAndClosesTheConnection) {
    std::string afterUidl;
    std::atomic<bool> listing{false};
    OwnerQueue queue;
    ScriptedServer server([&](ScriptedServer::Conn& c) {
        c.Login();
        if (c.ReadLine() != "UIDL") return;
        listing = true;
        queue.post([] {});  // wakes the owner's pump
        afterUidl = c.ReadLine();  // nothing comes; the client hangs up
    });
    Account s(server.port(), dir.path());
    s.engine.Options.LogRules = false;
    platform::JobRunner runner(queue.poster());
    bool done = false;
    s.engine.OnCheckJobsDone = [&] { done = true; };
    s.engine.StartCheckJob(runner, 0);
    // the owner answers the check's questions until the server sits on
    // the listing
    ASSERT_TRUE(queue.pumpUntil([&] { return listing.load(); }));
    s.engine.StopCheckJob();
    ASSERT_TRUE(queue.pumpUntil([&] { return done; }));
    server.Finish();
    EXPECT_EQ(afterUidl, "<closed>");
    EXPECT_TRUE(s.acc->Error);
    EXPECT_TRUE(s.acc->Status.rfind("User Aborted.", 0) == 0) << s.acc->Status;
    EXPECT_EQ(s.view.calls.back(), "ShowMail 0");
}

// Work waiting behind a check when Stop comes: downloads, checks asked for
// by the window and a spam deletion's check. None of it runs, and whoever
// asked hears once that it ended: a download as cancelled, a check as one
// that did not run (a preview or a delete waiting for its answer would
// otherwise wait for good). A queued account check has no one waiting.
TEST_F(CheckJob, StopAnswersTheRequestsItDrops) {
    std::atomic<bool> listing{false};
    OwnerQueue queue;
    ScriptedServer server([&](ScriptedServer::Conn& c) {
        c.Login();
        if (c.ReadLine() != "UIDL") return;
        listing = true;
        queue.post([] {});  // wakes the owner's pump
        c.ReadLine();       // nothing comes; the client hangs up
    });
    Account s(server.port(), dir.path());
    s.engine.Options.LogRules = false;
    s.engine.Options.DeleteNextCheck = false;
    platform::JobRunner runner(queue.poster());
    bool done = false;
    s.engine.OnCheckJobsDone = [&] { done = true; };
    s.engine.StartCheckJob(runner, 0);
    ASSERT_TRUE(queue.pumpUntil([&] { return listing.load(); }));

    std::atomic<int> ran{0};
    std::vector<platform::JobStatus> answers;
    for (int i = 0; i < 2; ++i) {
        platform::JobListener listener;
        listener.finished = [&](platform::JobStatus status, const std::string&) { answers.push_back(status); };
        ASSERT_TRUE(s.engine.RequestNetworkJob([&](platform::JobContext&) { ++ran; }, std::move(listener)));
    }
    std::vector<int> checks;
    s.engine.RequestCheck(1, false, true, [&](int result) { checks.push_back(result); });
    s.engine.RequestCheck(1, true, true, [&](int result) { checks.push_back(result); });
    auto spam = s.acc->Mail->Add();
    spam->MsgNum = 1;
    spam->UID = "spam1";
    spam->Spam = true;
    int spamDone = 0;
    s.engine.DeleteSpam(1, false, [&] { ++spamDone; });
    s.engine.StartCheckJob(1);
    EXPECT_TRUE(answers.empty() && checks.empty() && spamDone == 0) << "they wait for the check";

    s.engine.StopCheckJob();
    EXPECT_TRUE(queue.pumpUntil([&] { return done && answers.size() == 2 && checks.size() == 2 && spamDone == 1; }))
        << answers.size() << " downloads, " << checks.size() << " checks, " << spamDone << " spam deletions answered";
    // whatever else the owner gets comes before this: no second answers
    bool flushed = false;
    queue.post([&] { flushed = true; });
    ASSERT_TRUE(queue.pumpUntil([&] { return flushed; }));
    const std::vector<std::string> commands = server.Finish();
    EXPECT_EQ(answers, std::vector<platform::JobStatus>(2, platform::JobStatus::Cancelled));
    EXPECT_EQ(checks, std::vector<int>(2, 0));
    EXPECT_EQ(spamDone, 1);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "UIDL"), 1);
    EXPECT_FALSE(s.engine.CheckJobRunning());
    EXPECT_FALSE(s.engine.FBusy);
}

// Stop just after a download has done its network work, before its end
// reached the owner: the stop finds no wait to end. The next check is not
// stopped by it.
TEST_F(CheckJob, ALateStopDoesNotStopTheNextCheck) {
    ServedBox box = Box(2);
    ScriptedServer server([&](ScriptedServer::Conn& c) { box.Serve(c); });
    Account s(server.port(), dir.path());
    s.engine.Options.LogRules = false;
    OwnerQueue queue;
    platform::JobRunner runner(queue.poster());
    s.engine.SetJobRunner(&runner);
    std::atomic<bool> worked{false};
    bool ended = false;
    platform::JobListener listener;
    listener.finished = [&](platform::JobStatus, const std::string&) { ended = true; };
    ASSERT_TRUE(s.engine.RequestNetworkJob([&](platform::JobContext&) { worked = true; }, std::move(listener)));
    ASSERT_TRUE(telvo::testing::WaitUntil([&] { return worked.load(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(s.engine.StopAll());
    ASSERT_TRUE(queue.pumpUntil([&] { return ended; }));

    int result = 0;
    bool checked = false;
    s.engine.RequestCheck(1, false, true, [&](int r) {
        result = r;
        checked = true;
    });
    ASSERT_TRUE(queue.pumpUntil([&] { return checked; }));
    server.Finish();
    EXPECT_EQ(result, 2) << s.acc->Status;
    EXPECT_FALSE(s.acc->Error) << s.acc->Status;
    EXPECT_EQ(s.acc->Mail->Count(), 2);
}

// Stop while Safe Delete confirms a message's identifier before deleting
// it: the check ends as stopped, not as a mismatch of identifiers (with
// its error box) or a failed deletion.
TEST_F(CheckJob, AStopWhileADeletionIsConfirmedIsNoMismatch) {
    std::atomic<bool> confirming{false};
    std::string afterUidl;
    OwnerQueue queue;
    ServedBox box = Box(2);
    ScriptedServer server(
        [&, session = 0](ScriptedServer::Conn& c) mutable {
            if (session++ == 0) return box.Serve(c);
            c.Login();
            if (c.ReadLine() != "UIDL 1") return;
            confirming = true;
            queue.post([] {});  // wakes the owner's pump
            afterUidl = c.ReadLine();
        },
        2);
    Account s(server.port(), dir.path());
    s.engine.Options.LogRules = false;
    s.engine.Options.SafeDelete = true;
    s.engine.Options.TimeOut = 5;  // bounds a session the server never answers
    platform::JobRunner runner(queue.poster());
    bool done = false;
    s.engine.OnCheckJobsDone = [&] { done = true; };
    s.engine.StartCheckJob(runner, 1);
    ASSERT_TRUE(queue.pumpUntil([&] { return done; }));
    ASSERT_EQ(s.acc->Mail->Count(), 2);
    s.acc->Mail->FindMessage(1)->ToDelete = true;
    s.view.calls.clear();
    done = false;
    s.engine.StartCheckJob(runner, 1);
    ASSERT_TRUE(queue.pumpUntil([&] { return confirming.load(); }));
    s.engine.StopCheckJob();
    ASSERT_TRUE(queue.pumpUntil([&] { return done; }));
    server.Finish();
    EXPECT_EQ(afterUidl, "<closed>");
    EXPECT_TRUE(s.acc->Status.rfind("User Aborted.", 0) == 0) << s.acc->Status;
    for (const std::string& call : s.view.calls)
        EXPECT_FALSE(call.rfind("ErrorBox", 0) == 0 || call.rfind("Balloon", 0) == 0) << call;
    EXPECT_EQ(s.acc->Mail->Count(), 2);
    EXPECT_TRUE(s.acc->Mail->FindMessage(1)->ToDelete);
}

// The engine goes while its check waits on the server: the check is
// stopped first, and what it posted before finds no one.
TEST_F(CheckJob, EngineGoneWhileItsCheckRuns) {
    std::atomic<bool> listing{false};
    std::string afterUidl;
    OwnerQueue queue;
    ScriptedServer server([&](ScriptedServer::Conn& c) {
        c.Login();
        if (c.ReadLine() != "UIDL") return;
        listing = true;
        queue.post([] {});
        afterUidl = c.ReadLine();
    });
    platform::JobRunner runner(queue.poster());
    bool done = false;
    {
        Account s(server.port(), dir.path());
        s.engine.OnCheckJobsDone = [&] { done = true; };
        s.engine.StartCheckJob(runner, 0);
        ASSERT_TRUE(queue.pumpUntil([&] { return listing.load(); }));
    }
    queue.post([&] { done = true; });  // after whatever the check still posted
    ASSERT_TRUE(queue.pumpUntil([&] { return done; }));
    server.Finish();
    EXPECT_EQ(afterUidl, "<closed>");
}

// What the window marks on a message while the check of its account runs
// is kept when the check's outcome replaces the list, and the check itself
// never touched the live messages.
TEST_F(CheckJob, WindowMarksDuringACheckAreKept) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> holding{false};
    ServedBox box = Box(3);
    int uidls = 0;
    OwnerQueue queue;
    box.answer = [&](const std::string& cmd) -> std::string {
        if (cmd != "UIDL") return "";
        std::unique_lock lock(m);
        if (uidls++ == 1) {
            holding = true;
            queue.post([] {});
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        }
        return "";
    };
    ScriptedServer server([&](ScriptedServer::Conn& c) { box.Serve(c); }, 2);
    Account s(server.port(), dir.path());
    s.engine.Options.LogRules = false;
    s.engine.Rules.clear();
    platform::JobRunner runner(queue.poster());
    int done = 0;
    s.engine.OnCheckJobsDone = [&] { ++done; };
    s.engine.StartCheckJob(runner, 1);
    ASSERT_TRUE(queue.pumpUntil([&] { return done == 1; }));
    ASSERT_EQ(s.acc->Mail->Count(), 3);
    TMailItemPtr first = s.acc->Mail->FindMessage(1);
    box.messages.push_back(test::MakeMessage("x@y.z", "Late", "late@t"));
    s.engine.StartCheckJob(runner, 1);
    ASSERT_TRUE(queue.pumpUntil([&] { return holding.load(); }));
    // the window marks while the server sits on the listing
    s.engine.SetSelectedMailItemStatus({{1, 1}}, StatusBit(misSpam), true);
    s.engine.MarkViewed(1);
    EXPECT_TRUE(first->Spam);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(queue.pumpUntil([&] { return done == 2; }));
    server.Finish();
    ASSERT_EQ(s.acc->Mail->Count(), 4) << s.acc->Status;
    TMailItemPtr again = s.acc->Mail->FindMessage(1);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Spam);
    EXPECT_TRUE(again->Viewed);
    EXPECT_EQ(again->Fields().Subject, "Message 1");
    // the late message came after the marks
    EXPECT_FALSE(s.acc->Mail->FindMessage(4)->Viewed);
    EXPECT_EQ(s.acc->IgnoreCount, 1);
}

// Timers, checks, window commands and Stop all at once on the owner thread
// while checks run on workers; built with ThreadSanitizer this shows any
// touch of shared state from two threads.
TEST_F(CheckJob, TimersChecksAndStopTogether) {
    const int kSessions = 60;
    std::atomic<int> sessions{0};
    ServedBox box = Box(4);
    box.answer = [&](const std::string& cmd) -> std::string {
        // a slow listing now and then, so that stops meet waits
        if (cmd == "UIDL" && sessions % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return "";
    };
    ScriptedServer server(
        [&](ScriptedServer::Conn& c) {
            ++sessions;
            box.Serve(c);
        },
        kSessions);
    Account s(server.port(), dir.path());
    s.engine.Options.LogRules = false;
    s.engine.Options.Balloon = true;
    auto second = s.engine.AddAccount();
    second->Name = "Second";
    second->Server = "127.0.0.1";
    second->Port = server.port();
    second->Enabled = true;
    s.engine.SetProtocol(2);
    OwnerQueue queue;
    platform::JobRunner runner(queue.poster());
    s.engine.SetJobRunner(&runner);
    bool idle = true;
    s.engine.OnCheckJobsDone = [&] { idle = true; };
    int stops = 0;
    for (int round = 0; round < 40 && sessions < kSessions - 6; ++round) {
        idle = false;
        switch (round % 4) {
            case 0: s.engine.GlobalTimerTimer(); break;
            case 1:
                s.engine.OnAccountTimer(2);
                s.engine.OnAccountTimer(1);
                break;
            case 2: s.engine.DoCommand(cmdCheckFirst); break;
            case 3: s.engine.CheckAllMail(); break;
        }
        // window work while the check runs
        s.engine.MarkViewed(1);
        s.engine.SetSelectedMailItemStatus({{1, 1}, {2, 2}}, StatusBit(misSpam), round % 2 == 0);
        if (round % 5 == 4) {
            // at once, or after a few of the check's notices
            int notices = round % 3;
            ASSERT_TRUE(queue.pumpUntil([&] { return notices-- <= 0 || !s.engine.CheckJobRunning(); }));
            s.engine.StopAll();
            ++stops;
        }
        ASSERT_TRUE(queue.pumpUntil([&] { return idle || !s.engine.CheckJobRunning(); }));
        EXPECT_FALSE(s.engine.FBusy);
    }
    EXPECT_GT(stops, 0);
    EXPECT_EQ(s.view.foreignCalls, 0);
    // the server's remaining sessions end at once
    for (int i = sessions; i < kSessions; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(server.port()));
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(fd);
    }
    server.Finish();
    for (auto& a : s.engine.Accounts.Items) EXPECT_LE(a->Mail->Count(), 4) << a->Status;
}

}  // namespace check_job_test
}  // namespace telvo::notifier
