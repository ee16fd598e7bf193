/*
 * Google Test cases drive the Notifier engine through its public calls and check what it reports
 * to a recording view, what it writes to disk and the state it leaves behind. Commands puts a
 * FakeClock in place as the current clock for each test so quiet-hour and timer checks read a
 * chosen time of day. Maintenance loads the engine from a temporary folder and routes platform
 * message boxes through a hook that records their texts and answers confirmations with a settable
 * reply. The remaining tests build their own engine and either a custom view or none, so results
 * come only from the calls made in each test.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "notifier/engine.h"
#include "platform/folders.h"
#include "test_support.h"

namespace telvo::notifier {
namespace commands_test {

// The clock starts at 12:00:00, so a test that never calls At runs at noon. TearDown clears the
// current clock so later tests do not see this fixture's FakeClock.
class Commands : public ::testing::Test {
protected:
    test::RecordingView view;
    Notifier engine{&view};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(EncodeDateTime(2026, 12, 14, 12, 0, 0));
    void SetUp() override { SetCurrentClock(clock); }
    void TearDown() override { SetCurrentClock(nullptr); }
    // Seconds default to 0, so At(9, 0, 1) is one second past 09:00 on the same day.
    void At(int h, int m, int s = 0) { clock->Set(EncodeDate(2026, 12, 14) + EncodeTime(h, m, s)); }
};

// A window whose start is later than its end wraps past midnight: 22:00 to 06:00 covers 23:30,
// 00:00 and 05:59, and both ends count as quiet, while 21:59 and 06:01 do not.
TEST_F(Commands, QuietHoursAcrossMidnightIncludeBothEnds) {
    engine.Options.DontCheckStart = EncodeTime(22, 0, 0);
    engine.Options.DontCheckEnd = EncodeTime(6, 0, 0);
    struct Case {
        int h, m;
        bool quiet;
    } cases[] = {{23, 30, true}, {5, 59, true}, {22, 0, true}, {6, 0, true}, {12, 0, false},
                 {21, 59, false}, {6, 1, false}, {0, 0, true}};
    for (auto& c : cases) {
        At(c.h, c.m);
        EXPECT_EQ(engine.BetweenTimes(), c.quiet) << c.h << ":" << c.m;
    }
    // With equal start and end, only that exact second is quiet: 09:00:00 is inside and 09:00:01
    // is outside.
    engine.Options.DontCheckStart = engine.Options.DontCheckEnd = EncodeTime(9, 0, 0);
    At(9, 0);
    EXPECT_TRUE(engine.BetweenTimes());
    At(9, 0, 1);
    EXPECT_FALSE(engine.BetweenTimes());
    // When start is earlier than end the window is the plain daytime span, so 12:00 is inside
    // 08:00 to 17:00 and 18:00 is outside.
    engine.Options.DontCheckStart = EncodeTime(8, 0, 0);
    engine.Options.DontCheckEnd = EncodeTime(17, 0, 0);
    At(12, 0);
    EXPECT_TRUE(engine.BetweenTimes());
    At(18, 0);
    EXPECT_FALSE(engine.BetweenTimes());
}

// CheckWhileMinimized allows auto checks only while FMinimized is set. DontCheckTimes makes the
// quiet window block them, so noon inside 11:00 to 13:00 is refused and 14:00 is allowed.
// cmdAutoCheckOff blocks checks even outside the window, and cmdToggleAutoCheck turns them back
// on.
TEST_F(Commands, AutoCheckNeedsSwitchWindowStateAndTime) {
    EXPECT_TRUE(engine.AllowAutoCheck());
    engine.Options.CheckWhileMinimized = true;
    EXPECT_FALSE(engine.AllowAutoCheck());
    engine.FMinimized = true;
    EXPECT_TRUE(engine.AllowAutoCheck());
    engine.Options.DontCheckTimes = true;
    engine.Options.DontCheckStart = EncodeTime(11, 0, 0);
    engine.Options.DontCheckEnd = EncodeTime(13, 0, 0);
    EXPECT_FALSE(engine.AllowAutoCheck());
    At(14, 0);
    EXPECT_TRUE(engine.AllowAutoCheck());
    engine.DoCommand(cmdAutoCheckOff);
    EXPECT_FALSE(engine.AllowAutoCheck());
    engine.DoCommand(cmdToggleAutoCheck);
    EXPECT_TRUE(engine.AllowAutoCheck());
}

// The two accounts get numbers 1 and 2, with intervals of 0 and 2.5. An Options.Interval of 0
// leaves the global timer off, and 5 gives 300000 ms (5 × 60 000). With TimerAccount set, the
// global timer stops and each account uses its own interval: 2.5 becomes 150000 ms and is on,
// while the zero interval stays off.
TEST_F(Commands, TimersFollowOptionsAndZeroMeansOff) {
    for (double interval : {0.0, 2.5}) {
        auto a = engine.AddAccount();
        a->Interval = interval;
        a->Enabled = true;
    }
    engine.Options.Interval = 0;
    engine.SwitchTimer();
    EXPECT_FALSE(view.globalOn);  // "only when I click"
    engine.Options.Interval = 5;
    // The recorded timers are cleared before each SwitchTimer call, so each comparison sees only
    // the entries from that call.
    view.accountTimers.clear();
    engine.SwitchTimer();
    EXPECT_TRUE(view.globalOn);
    EXPECT_EQ(view.globalMs, 300000);
    EXPECT_EQ(view.accountTimers, (std::vector<std::string>{"1:0:0:off", "2:0:0:off"}));
    engine.Options.TimerAccount = true;
    view.accountTimers.clear();
    engine.SwitchTimer();
    EXPECT_FALSE(view.globalOn);
    EXPECT_EQ(view.accountTimers, (std::vector<std::string>{"1:1:0:off", "2:1:150000:on"}));
}

// While FBusy is set, a timer tick only queues its account, and a second tick for the same account
// adds nothing. A tick after FBusy clears drains the whole queue: both accounts connect once and
// the queue ends empty.
TEST_F(Commands, AccountTimerQueuesEachAccountOnce) {
    test::FakeProtocol fake;
    for (int i = 0; i < 2; ++i) {
        auto a = engine.AddAccount();
        a->Enabled = true;
        a->Prot = &fake;
    }
    engine.FBusy = true;  // a check runs
    engine.OnAccountTimer(2);
    engine.OnAccountTimer(2);
    EXPECT_EQ(engine.FQueue.Count(), 1);
    engine.FBusy = false;
    engine.OnAccountTimer(1);
    EXPECT_TRUE(engine.FQueue.Empty());
    EXPECT_EQ(fake.connects, 2);  // both accounts checked by the one queue run
}

// When Shift is held, a double click runs the LeftClick command and a single click runs
// ShiftLeftClick. A click that arrives while FDoubleClicked is set only clears that flag and
// records no event, so the count stays at 1.
TEST_F(Commands, MouseHotKeysWordsAndMessages) {
    engine.Options.LeftClick = cmdMenu;
    engine.Options.DblClick = cmdShow;
    engine.Options.ShiftLeftClick = cmdInfo;
    engine.DoMouseCommand(mcDblClick, true);  // Shift + double click: the left-click command
    EXPECT_EQ(view.events.back(), "Menu");
    engine.FDoubleClicked = true;
    engine.DoMouseCommand(mcClick, false);  // belongs to the double click
    EXPECT_FALSE(engine.FDoubleClicked);
    EXPECT_EQ(view.events.size(), 1u);
    engine.DoMouseCommand(mcClick, true);
    EXPECT_EQ(view.events.back(), "ShowInfo(all)");

    // Hot key 3 runs the command stored in Action[2], giving ToggleShow. Hot key 9 gives
    // ShowMessages without any Action entry being set here.
    engine.Options.Action[0] = cmdShow;
    engine.Options.Action[2] = 0x100 | cmdToggleShow;
    engine.DoHKCommand(3);
    EXPECT_EQ(view.events.back(), "ToggleShow");
    engine.DoHKCommand(9);
    EXPECT_EQ(view.events.back(), "ShowMessages");

    // Word lookup ignores case, so "CHECK" and "checkall" both map to 3. An unknown word and the
    // empty string both map to 0.
    struct Word {
        const char* word;
        int cmd;
    } words[] = {{"checkall", 3}, {"CHECK", 3}, {"Show", 1}, {"DELSPAM", 12}, {"soundoff", 19},
                 {"unknown", 0},  {"", 0}};
    for (auto& w : words) EXPECT_EQ(StrToAction(w.word), w.cmd) << w.word;
    EXPECT_EQ(ActionNames().size(), 16u);

    // With no accounts, a check-all command sent as message 1035 reports NoAccounts. Message 1034
    // shows the form and 1036 quits.
    engine.HandleWindowMessage(1035, 0x103, 0);  // low byte: command 3, check all
    EXPECT_EQ(view.events.back(), "NoAccounts");
    engine.HandleWindowMessage(1034, 0, 0);
    EXPECT_EQ(view.events.back(), "ShowForm");
    engine.HandleWindowMessage(1036, 0, 0);
    EXPECT_EQ(view.events.back(), "Quit");
}

// A resume with no suspend before it switches AutoCheck on. Otherwise the AutoCheck state from
// before the suspend comes back: off stays off after 4 and 18, and on turns off at 5 and returns
// at 6.
TEST_F(Commands, PowerEventsRememberAutoCheck) {
    engine.DoCommand(cmdAutoCheckOff);
    engine.PowerBroadcast(7);  // resume without a suspend: on
    EXPECT_TRUE(engine.AutoCheck);
    engine.DoCommand(cmdAutoCheckOff);
    engine.PowerBroadcast(4);
    engine.PowerBroadcast(18);
    EXPECT_FALSE(engine.AutoCheck);
    engine.DoCommand(cmdAutoCheckOn);
    engine.PowerBroadcast(5);
    EXPECT_FALSE(engine.AutoCheck);
    engine.PowerBroadcast(6);
    EXPECT_TRUE(engine.AutoCheck);
}

// Load creates the missing nested user folder, names the ini inside it and registers one protocol.
// A fresh engine then reads the written ini: an unknown protocol name falls back to the built-in
// POP3, the .ids file fills account 2's viewed IDs, and FirstWait=30 starts the first timer at
// 30000 ms.
TEST_F(Commands, LoadCreatesTheFolderAndStartsTheTimers) {
    test::TempDir dir;
    std::string user = dir.path() + "new/Telvo/";
    engine.Load(user, dir.path());
    EXPECT_TRUE(platform::DirectoryExists(user));
    EXPECT_EQ(engine.IniName, user + "TelvoPop.ini");
    EXPECT_EQ(engine.Protocols.size(), 1u);

    dir.write("new/Telvo/TelvoPop.ini",
              "[Options]\r\nNumAccounts=2\r\nCheckStartup=1\r\nFirstWait=30\r\nRememberViewed=1\r\n"
              "[Account1]\r\nName=One\r\nProtocol=GONE\r\n[Account2]\r\nName=Two\r\n");
    dir.write("new/Telvo/Account_2.ids", "46000<x@y>\r\n");
    // A second engine is needed because the first one loaded before the ini existed.
    Notifier again(&view);
    again.Load(user, dir.path());
    ASSERT_EQ(again.NumAccounts(), 2);
    EXPECT_EQ(again.Accounts.Get(1)->Prot, again.BuiltInPOP3());  // unknown protocol: built-in
    EXPECT_TRUE(again.Accounts.Get(2)->HasViewed("46000<x@y>"));
    again.StartTimers();
    EXPECT_EQ(view.events.back(), "FirstWait 30000");
}

}  // namespace commands_test
}  // namespace telvo::notifier

namespace telvo::notifier {
namespace commands_test {

// The hook records the text of every box in asked. It returns answer for confirmations and Ok for
// any other box. SetUp loads from dir, so saved files land there and a second engine can reload
// them. dir is declared before engine, so it is destroyed after engine.
class Maintenance : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingView view;
    Notifier engine{&view};
    platform::MessageAnswer answer = platform::MessageAnswer::Yes;
    std::vector<std::string> asked;
    void SetUp() override {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            asked.push_back(r.text);
            return r.kind == platform::MessageKind::Confirmation ? answer : platform::MessageAnswer::Ok;
        });
        engine.Load(dir.path(), dir.path());
    }
    void TearDown() override { platform::setMessageHook(nullptr); }
};

// Rules point at accounts 0, 2 and 3. Declining the question keeps all three accounts. Deleting
// account 2 moves "Three" into slot 2, sets the rule that pointed at the deleted account to -1 and
// shifts the rule for account 3 to 2. A reload from disk shows the same result, and the rule names
// carry their sequence numbers.
TEST_F(Maintenance, DeletingAccountTwoOfThree) {
    for (auto name : {"One", "Two", "Three"}) {
        auto a = engine.AddAccount();
        a->Name = name;
        a->Enabled = true;
    }
    for (int acc : {0, 2, 3}) {
        engine.AddRule("Rule")->Account = acc;
    }
    answer = platform::MessageAnswer::No;
    EXPECT_FALSE(engine.DeleteAccount(2));
    EXPECT_EQ(engine.NumAccounts(), 3);
    answer = platform::MessageAnswer::Yes;
    EXPECT_TRUE(engine.DeleteAccount(2));
    EXPECT_EQ(asked.back(), "Delete Account: Two ?");
    ASSERT_EQ(engine.NumAccounts(), 2);
    EXPECT_EQ(engine.Accounts.Get(2)->Name, "Three");
    EXPECT_EQ(engine.Rules[1]->Account, -1);
    EXPECT_EQ(engine.Rules[2]->Account, 2);

    Notifier again;
    again.Load(dir.path(), dir.path());
    ASSERT_EQ(again.NumAccounts(), 2);
    EXPECT_EQ(again.Accounts.Get(2)->Name, "Three");
    ASSERT_EQ(again.Rules.size(), 3u);
    EXPECT_EQ(again.Rules[2]->Account, 2);
    EXPECT_EQ(again.Rules[2]->Name, "Rule 3");
}

TEST_F(Maintenance, ListsTakeSelectedSendersOnce) {
    engine.Options.WhiteList = {"b@x.org"};
    EXPECT_FALSE(engine.AddToWhiteBlackList(wbWhite, {}));
    EXPECT_EQ(asked.back(), "No message selected.");
    EXPECT_TRUE(engine.AddToWhiteBlackList(wbWhite, {"c@x.org", "B@X.org", "a@x.org", "a@x.org"}));
    EXPECT_EQ(engine.Options.WhiteList, (std::vector<std::string>{"a@x.org", "b@x.org", "c@x.org"}));
    EXPECT_EQ(dir.read("WhiteList.mvdat"), "a@x.org\r\nb@x.org\r\nc@x.org\r\n");
    answer = platform::MessageAnswer::No;
    EXPECT_FALSE(engine.AddToWhiteBlackList(wbBlack, {"s@spam.example"}));
    EXPECT_TRUE(engine.Options.BlackList.empty());
    answer = platform::MessageAnswer::Yes;
    EXPECT_TRUE(engine.AddToWhiteBlackList(wbBlack, {"s@spam.example"}));
    EXPECT_EQ(dir.read("BlackList.mvdat"), "s@spam.example\r\n");
}

// AddRule appends the rule's position to its name, copies LogRules into Log and sets TrayColor to
// -1. MoveRule refuses moving a rule onto itself or out of range.
TEST_F(Maintenance, RulesAddMoveDeleteAndHotKeyModifiers) {
    engine.Options.LogRules = true;
    auto a = engine.AddRule("Delete");
    auto b = engine.AddRule("Mark as Spam");
    EXPECT_EQ(a->Name, "Delete 1");
    EXPECT_EQ(b->Name, "Mark as Spam 2");
    EXPECT_TRUE(a->Log);
    EXPECT_EQ(a->TrayColor, -1);
    EXPECT_FALSE(engine.MoveRule(1, 1));
    EXPECT_FALSE(engine.MoveRule(0, 5));
    EXPECT_TRUE(engine.MoveRule(0, 1));
    EXPECT_EQ(engine.Rules[0], b);
    engine.DeleteRule(0);
    EXPECT_EQ(engine.Rules.size(), 1u);
    EXPECT_EQ(engine.Rules[0], a);

    // HotKeyCode keeps only the key 'K'. ConvertModifiers maps the high bits to another layout,
    // for example 0x8000|0x2000 to 1|4 and 0x4000 to 2.
    EXPECT_EQ(ConvertModifiers(0x8000 | 0x2000 | 'K'), 1 | 4);
    EXPECT_EQ(ConvertModifiers(0x4000 | 'K'), 2);
    EXPECT_EQ(HotKeyCode(0xE000 | 'K'), 'K');
}

// The engine shows no box of its own: its notices and questions reach the
// view with the texts the window shows; without a view nothing is done.
TEST(EngineNotices, GoToTheViewNeverToABox) {
    using K = platform::MessageKind;
    // Confirm returns yes, which starts false, so every question is declined until the test sets
    // it.
    struct View : NotifierView {
        std::vector<std::pair<K, std::string>> told;
        std::vector<std::string> asked;
        bool yes = false;
        void Tell(K kind, const std::string& text) override { told.emplace_back(kind, text); }
        bool Confirm(const std::string& question) override {
            asked.push_back(question);
            return yes;
        }
    } view;
    // The hook collects any box that reaches the platform. It answers Yes, so a stray box would
    // also show up as an unexpected deletion.
    std::vector<std::string> boxes;
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        boxes.push_back(r.text);
        return platform::MessageAnswer::Yes;
    });
    test::TempDir dir;
    Notifier engine{&view};
    engine.Load(dir.path(), dir.path());
    for (auto name : {"One", "Two"}) engine.AddAccount()->Name = name;

    // With yes false, the question reaches the view, DeleteAccount returns false and both accounts
    // remain.
    EXPECT_FALSE(engine.DeleteAccount(2));
    EXPECT_EQ(view.asked, std::vector<std::string>{"Delete Account: Two ?"});
    EXPECT_EQ(engine.NumAccounts(), 2);
    EXPECT_FALSE(engine.AddToWhiteBlackList(wbBlack, {"s@spam.example"}));
    EXPECT_EQ(view.asked.back(),
              "This will add the following e-mails to the Black List:\r\ns@spam.example\r\nAre you sure?");
    EXPECT_TRUE(engine.Options.BlackList.empty());
    view.yes = true;
    EXPECT_TRUE(engine.DeleteAccount(2));
    EXPECT_EQ(engine.NumAccounts(), 1);

    // Errors and information notices arrive through Tell in call order. The empty-selection error
    // comes first, and view.ErrorBox also reaches Tell as an Error.
    EXPECT_FALSE(engine.AddToWhiteBlackList(wbWhite, {}));
    EXPECT_TRUE(engine.AddToWhiteBlackList(wbWhite, {"a@x.org"}));
    engine.Options.MailProgram.clear();
    EXPECT_FALSE(engine.ExecuteProgram(1));
    view.ErrorBox("The check failed");
    const std::vector<std::pair<K, std::string>> expected{{K::Error, "No message selected."},
                                                          {K::Information, "Added to the White List:\r\na@x.org"},
                                                          {K::Error, "No E-Mail Client specified"},
                                                          {K::Error, "The check failed"}};
    EXPECT_EQ(view.told, expected);

    // Without a view the question goes unanswered: nothing is deleted.
    Notifier bare;
    bare.Load(dir.path(), dir.path());
    EXPECT_EQ(bare.NumAccounts(), 1);
    EXPECT_FALSE(bare.DeleteAccount(1));
    EXPECT_EQ(bare.NumAccounts(), 1);
    platform::setMessageHook(nullptr);
    // The streamed boxes.front() is evaluated only when the expectation fails, so it never runs on
    // an empty vector.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace commands_test
}  // namespace telvo::notifier

namespace telvo::notifier {
namespace commands_test {

// Rows are (account, message) pairs. Row {2, 1} names an account that does not exist and adds
// nothing: only messages 1 and 3 change, and the count over rows is 2. The selected addresses come
// back once each, with "ann" before "BOB" even though 'B' sorts first in plain byte order. A body
// request returns nothing.
TEST(Selection, StatusCountsFieldsAndViewedMarks) {
    test::RecordingView view;
    Notifier engine(&view);
    auto acc = engine.AddAccount();
    for (int i = 1; i <= 3; ++i) {
        auto m = acc->Mail->Add();
        m->MsgNum = i;
        m->EditFields().From = i == 3 ? "ann" : "Bob";
        m->EditFields().Address = i == 3 ? "ann@x.org" : "BOB@x.org";
        m->UID = "u" + std::to_string(i);
        m->MsgID = "id" + std::to_string(i);
    }
    std::vector<Notifier::MailRef> rows{{1, 1}, {1, 3}, {2, 1}};
    engine.SetSelectedMailItemStatus(rows, StatusBit(misSpam) | StatusBit(misIgnored), true);
    EXPECT_TRUE(acc->Mail->FindMessage(1)->Spam);
    EXPECT_TRUE(acc->Mail->FindMessage(3)->Ignored);
    EXPECT_FALSE(acc->Mail->FindMessage(2)->Spam);
    EXPECT_EQ(acc->IgnoreCount, 2);
    EXPECT_EQ(engine.CountSelectedMailItemStatus(rows, StatusBit(misSpam)), 2);
    EXPECT_EQ(engine.GetSelectedMails({{1, 1}, {1, 2}, {1, 3}}, raFromAddress),
              (std::vector<std::string>{"ann@x.org", "BOB@x.org"}));
    EXPECT_TRUE(engine.GetSelectedMails(rows, raBody).empty());

    // MarkViewedMessage sets Viewed and records the MsgID. MarkViewed(1) records all three IDs of
    // account 1.
    engine.MarkViewedMessage({1, 2});
    EXPECT_TRUE(acc->Mail->FindMessage(2)->Viewed);
    EXPECT_TRUE(acc->HasViewed("id2"));
    engine.MarkViewed(1);
    EXPECT_EQ(acc->ViewedMsgIDs->size(), 3u);

    // DeleteMail marks the message only when the given UID matches; "nope" is refused.
    EXPECT_TRUE(engine.DeleteMail(1, 2, "u2"));
    EXPECT_TRUE(acc->Mail->FindMessage(2)->ToDelete);
    EXPECT_FALSE(engine.DeleteMail(1, 2, "nope"));
}

}  // namespace commands_test
}  // namespace telvo::notifier
