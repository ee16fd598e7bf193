/*
 * Drives the Notifier engine's CheckMail through a FakeProtocol, whose mailbox, call log and
 * failure switches the tests set directly, and through the built-in POP3 client against a scripted
 * loopback server. The Check fixture sets a temporary ini folder, a recording view and launcher
 * and an always-Yes message hook, and adds one enabled account named Home. Tests fill fake.box,
 * add rules, run checks and read back acc->Mail, acc->Status and what the view and launcher
 * recorded. ServedCheck serves a ServedBox once per connection and tests how new mail, known
 * identifiers and the kept list behave across quick checks, full checks and failures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/text.h"
#include "notifier/engine.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "scripted_server.h"
#include "test_support.h"

namespace telvo::notifier {
namespace engine_test {

using test::FakeProtocol;
using test::MakeMessage;

class Check : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingView view;
    FakeProtocol fake;
    Notifier engine{&view};
    // Records start, open and mail requests instead of launching anything, so tests can compare
    // targets and arguments.
    std::shared_ptr<platform::RecordingLauncher> launcher = std::make_shared<platform::RecordingLauncher>();
    TAccountItemPtr acc;

    void SetUp() override {
        platform::SetLauncher(launcher);
        // Every confirmation the engine asks for is answered Yes, so a check never waits on a
        // dialog.
        platform::setMessageHook([](const platform::MessageRequest&) { return platform::MessageAnswer::Yes; });
        // Keeps files the engine writes, such as the rule log, inside the temporary folder.
        engine.IniPath = dir.path();
        engine.LogRuleName = dir.file("Rules.log");
        acc = engine.AddAccount();
        acc->Name = "Home";
        acc->Enabled = true;
        // The account talks to the fake directly instead of going through SetProtocol.
        acc->Prot = &fake;
        // With this off, a message marked for deletion is deleted within the same check, as
        // RuleDeletionRechecksOnceAndDeletes expects; tests that need the mark kept turn it back
        // on.
        engine.Options.DeleteNextCheck = false;
    }
    void TearDown() override {
        platform::SetLauncher(nullptr);
        platform::setMessageHook(nullptr);
    }
    void Add(const std::string& uid, const std::string& from, const std::string& subject,
             const std::string& extra = "", const std::string& body = "Hello\r\n") {
        // The Message-ID is made from the uid, so "u1" gives an id ending in <u1@id>, which tests
        // match against MsgID.
        fake.box.push_back({uid, MakeMessage(from, subject, uid + "@id", extra, body)});
    }
    // Rules are appended in call order, and that order decides things such as which rule's sound
    // is used.
    TRuleItemPtr Rule(const std::string& name, TRuleRow row) {
        auto r = std::make_shared<TRuleItem>();
        r->Name = name;
        r->Enabled = true;
        r->Rows = {row};
        engine.Rules.push_back(r);
        return r;
    }
    // Returns the first stored message with this subject, or nullptr; tests keep subjects unique.
    TMailItemPtr Find(const std::string& subject) {
        for (auto& m : *acc->Mail)
            if (m->Fields().Subject == subject) return m;
        return nullptr;
    }
};

TEST_F(Check, FullCheckStoresMessagesAndMarksOnlyUnseenAsNew) {
    engine.Options.QuickCheck = false;
    // The display name, Reply-To and X-Priority 2 are checked below as From, ReplyTo and mpHigh.
    Add("u1", "\"Ann Smith\" <ann@x.org>", "First", "Reply-To: help@x.org\r\nX-Priority: 2\r\n");
    Add("u2", "bob@y.org", "Second");
    EXPECT_EQ(engine.CheckMail(1, true, true), 2);
    ASSERT_EQ(acc->Mail->Count(), 2);
    auto m = Find("First");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Fields().From, "Ann Smith");
    EXPECT_EQ(m->Fields().Address, "ann@x.org");
    EXPECT_EQ(m->Fields().ReplyTo, "help@x.org");
    EXPECT_EQ(m->Fields().MailTo, "me@example.org");
    EXPECT_EQ(m->Priority, mpHigh);
    EXPECT_EQ(m->Fields().Status, "Unknown");
    EXPECT_EQ(m->UID, "u1");  // kept with safe delete
    // Size is whole kilobytes plus one: 500 bytes gives 0 + 1 = 1, and exactly 1024 bytes gives 2.
    EXPECT_EQ(m->Size, int(fake.box[0].text.size()) / 1024 + 1);
    EXPECT_TRUE(EndsText("<u1@id>", m->MsgID));
    EXPECT_TRUE(m->New);
    EXPECT_EQ(Find("Second")->Fields().From, "bob@y.org");  // no name: the whole sender text
    EXPECT_TRUE(StartsText("Checked: ", acc->Status)) << acc->Status;
    EXPECT_FALSE(acc->Error);
    EXPECT_EQ(fake.log.back(), "quit");
    // A single sound request with no rule sound file after the colon.
    EXPECT_EQ(view.sounds, std::vector<std::string>{"1:"});

    // On the next check only the newly added u3 is New; First loses its flag.
    Add("u3", "carl@z.org", "Third");
    EXPECT_EQ(engine.CheckMail(1, true, true), 3);
    EXPECT_FALSE(Find("First")->New);
    EXPECT_TRUE(Find("Third")->New);
    EXPECT_EQ(acc->IgnoreCount, 0);
}

TEST_F(Check, QuickCheckFetchesOnlyNewMessagesAndDropsGoneOnes) {
    Add("u1", "a@x.org", "One");
    Add("u2", "b@x.org", "Two");
    engine.CheckMail(1, true, true);
    ASSERT_EQ(acc->Mail->Count(), 2);
    fake.box.erase(fake.box.begin());  // One is gone
    Add("u3", "c@x.org", "Three");
    Add("u4", "d@x.org", "Four");
    fake.log.clear();
    view.sounds.clear();
    // A quick check with Notify false, after One was removed and two messages were added on the
    // server.
    EXPECT_EQ(engine.CheckMail(1, false, true), 3);
    EXPECT_EQ(Find("One"), nullptr);
    // The known messages take the numbers the server now gives them: Two moves from 2 to 1 once
    // One is gone.
    EXPECT_EQ(Find("Two")->MsgNum, 1);
    EXPECT_EQ(Find("Three")->MsgNum, 2);
    // without Notify the downloading status stays
    EXPECT_EQ(acc->Status, "Home - Downloading 2 messages...");
    // Notify false leaves the earlier New flags and the download status in place and plays no
    // sound; the next notifying check clears them.
    EXPECT_TRUE(Find("Two")->New);  // Notify false keeps the flags
    EXPECT_TRUE(view.sounds.empty());

    engine.CheckMail(1, true, true);
    EXPECT_TRUE(StartsText("Quick Checked: ", acc->Status)) << acc->Status;
    EXPECT_FALSE(Find("Two")->New);
}

// Identical UIDs are paired one by one in order, so the third "dup" counts as the new message and
// each keeps its position number.
TEST_F(Check, QuickCheckMatchesDuplicateIdentifiersOneByOne) {
    Add("dup", "a@x.org", "A");
    Add("dup", "b@x.org", "B");
    engine.CheckMail(1, true, true);
    Add("dup", "c@x.org", "C");
    engine.CheckMail(1, true, true);
    ASSERT_EQ(acc->Mail->Count(), 3);
    EXPECT_EQ(Find("A")->MsgNum, 1);
    EXPECT_EQ(Find("B")->MsgNum, 2);
    EXPECT_EQ(Find("C")->MsgNum, 3);
}

// The marked spam is deleted in the same check: only u1 reaches the fake's delete list, and the
// list keeps one message; FBusy has to be clear once the recheck ends.
TEST_F(Check, RuleDeletionRechecksOnceAndDeletes) {
    Add("u1", "spam@bad.example", "Buy now");
    Add("u2", "friend@good.example", "Hi");
    Rule("Kill", {raFromAddress, rcWildcard, "*@bad.example", false})->Delete = true;
    engine.CheckMail(1, true, true);
    ASSERT_EQ(fake.box.size(), 1u);
    EXPECT_EQ(fake.deletedUids, std::vector<std::string>{"u1"});
    EXPECT_EQ(acc->Mail->Count(), 1);
    EXPECT_EQ(acc->Status, "1 message(s) deleted.");
    EXPECT_FALSE(engine.FBusy);
}

// When DELE is refused, the engine has to give up with an error rather than reconnect again and
// again; three connections is the allowed ceiling.
TEST_F(Check, ServerRefusingDeleNeverLoops) {
    fake.refuseDele = true;
    Add("u1", "spam@bad.example", "Buy now");
    Rule("Kill", {raFromAddress, rcContains, "bad.example", false})->Delete = true;
    engine.CheckMail(1, true, true);
    EXPECT_LE(fake.connects, 3);
    EXPECT_EQ(fake.box.size(), 1u);
    EXPECT_TRUE(acc->Error);
    EXPECT_FALSE(engine.FBusy);
}

TEST_F(Check, SafeDeleteRefusesUnconfirmedIdentifiers) {
    Add("u1", "a@x.org", "One");
    engine.Options.DeleteNextCheck = true;
    engine.CheckMail(1, true, true);
    // the server now numbers another message first
    fake.box.insert(fake.box.begin(), {"u0", MakeMessage("z@x.org", "Zero", "u0@id")});
    Find("One")->ToDelete = true;
    auto refused = [&] {
        return !view.errors.empty() &&
               view.errors.back().find("Message identifiers don't match.") != std::string::npos;
    };
    // With safe delete the mismatch refuses the deletion with an error box, and the mark stays set
    // for a later try.
    engine.CheckMail(1, true, true);
    EXPECT_EQ(fake.box.size(), 2u);
    EXPECT_TRUE(refused());
    EXPECT_TRUE(acc->Error);
    EXPECT_TRUE(Find("One")->ToDelete);
    view.errors.clear();

    // a server without unique identifiers: nothing can be confirmed
    fake.box.erase(fake.box.begin());
    // The fake stops answering UIDL while the account still believes it does, so no identifier can
    // be confirmed and the delete is refused again.
    fake.uidlSupported = false;
    acc->UIDLSupported = true;
    engine.CheckMail(1, true, true);
    EXPECT_EQ(fake.box.size(), 1u);
    EXPECT_TRUE(refused());

    // safe delete off: deleted by number
    engine.Options.SafeDelete = false;
    Find("One")->ToDelete = true;
    engine.CheckMail(1, true, true);
    EXPECT_NE(acc->Status.find("=> 1 message(s) deleted."), std::string::npos) << acc->Status;
    EXPECT_TRUE(fake.box.empty());
}

TEST_F(Check, ListsAndRuleActionsWithLog) {
    engine.Options.LogRules = true;
    engine.Options.WhiteList = {"*@friends.example"};
    // friends.example is on both lists and the whitelist wins, so Pal is Whitelisted, protected
    // and not deleted.
    engine.Options.BlackList = {"*@friends.example", "*@spam.example"};
    Add("u1", "Pal <pal@friends.example>", "From a friend");
    Add("u2", "Spammer <x@spam.example>", "Cheap\tpills");
    Add("u3", "boss@corp.example", "Urgent plan");
    // This header is what makes Weekly count as Spam below.
    Add("u4", "news@corp.example", "Weekly", "X-ME-Content: Deliver-To=Junk\r\n");
    auto protect = Rule("Keep corp", {raFromAddress, rcWildcard, "*@corp.example", false});
    protect->Protect = true;
    protect->Delete = true;  // protect runs first: never deleted
    protect->Log = true;
    auto boss = Rule("Boss", {raSubject, rcContains, "urgent", false});
    boss->Important = true;
    boss->Wav = "boss.wav";
    boss->TrayColor = 0xFF;
    boss->Log = true;
    auto second = Rule("Also sound", {raSubject, rcContains, "plan", false});
    second->Wav = "other.wav";
    second->Log = true;
    // Deferred deletion keeps the marked messages in the list, so their flags can be checked.
    engine.Options.DeleteNextCheck = true;
    engine.CheckMail(1, true, true);

    auto pal = Find("From a friend");
    EXPECT_TRUE(pal->Protect);
    EXPECT_EQ(pal->Fields().Status, "Whitelisted");
    EXPECT_FALSE(pal->ToDelete);
    auto spam = Find("Cheap\tpills");
    EXPECT_EQ(spam->Fields().Status, "Blacklisted");
    EXPECT_TRUE(spam->Ignored);
    EXPECT_TRUE(spam->ToDelete);
    auto plan = Find("Urgent plan");
    EXPECT_TRUE(plan->Protect);
    EXPECT_FALSE(plan->ToDelete);
    EXPECT_TRUE(plan->Important);
    EXPECT_EQ(plan->TrayColor, 0xFF);
    EXPECT_TRUE(Find("Weekly")->Spam);
    EXPECT_EQ(engine.FNotifyWav, "boss.wav");  // the first rule's sound wins
    EXPECT_EQ(acc->IgnoreCount, 2);

    std::string log = dir.read("Rules.log");
    auto lines = SplitString(log, '\n');
    ASSERT_GE(lines.size(), 6u) << log;
    // The log is tab-separated with CRLF line ends, so each line split on '\n' keeps a trailing
    // \r.
    EXPECT_EQ(lines[0], "Date\tAction\tRuleName\tFrom\tSubject\tAccount\r");
    std::vector<std::string> actions;
    // Skips the header row and the empty piece after the last newline.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        auto f = SplitString(lines[i], '\t');
        ASSERT_EQ(f.size(), 6u) << lines[i];
        actions.push_back(f[1] + " " + f[2]);
        EXPECT_EQ(f[5], "Home\r");
    }
    // The blacklist deletion comes first. Keep corp protects the boss mail, then Boss logs three
    // actions and Also sound logs its sound on the same message, and Keep corp protects the news
    // mail last; the whitelisted message logs nothing.
    std::vector<std::string> want{"DELETE BlackList", "PROTECT Keep corp", "WAV Boss", "IMPORTANT Boss",
                                  "TRAYCOLOR Boss", "WAV Also sound", "PROTECT Keep corp"};
    EXPECT_EQ(actions, want);
    // The tab in the subject is written as a space, so the log keeps six columns.
    EXPECT_NE(log.find("Cheap pills"), std::string::npos);
    // the important balloon lists the message
    ASSERT_FALSE(view.balloons.empty());
    EXPECT_TRUE(StartsText("Important|boss@corp.example", view.balloons.back())) << view.balloons.back();
    // the first matching rule's sound is played for new mail
    EXPECT_EQ(view.sounds.back(), "1:boss.wav");
}

// The balloon for a new important message also lists the known ones still
// important and new, with the texts they had when the check began; one that
// has no texts (known by its identifier only) still gets its line.
TEST_F(Check, ImportantBalloonListsKnownImportantMessages) {
    Add("k1", "kept@x.org", "Known with texts");
    Add("k2", "bare@x.org", "Known by identifier");
    engine.CheckMail(1, false, true);
    ASSERT_EQ(acc->Mail->Count(), 2);
    for (auto& m : *acc->Mail) {
        m->Important = true;
        m->New = true;
    }
    // Only the identifiers of the second are known, as after a restart.
    auto bare = Find("Known by identifier");
    ASSERT_TRUE(bare);
    // Rebuilds the second item with only its number, UID and MsgID, the way a list restored from
    // stored identifiers would hold it.
    auto stripped = std::make_shared<TMailItem>();
    stripped->MsgNum = bare->MsgNum;
    stripped->UID = bare->UID;
    stripped->MsgID = bare->MsgID;
    stripped->Important = stripped->New = true;
    TMailItems list;
    for (auto& m : *acc->Mail) list.Add(m == bare ? stripped : m);
    *acc->Mail = std::move(list);

    auto boss = Rule("Boss", {raSubject, rcContains, "urgent", false});
    boss->Important = true;
    Add("n1", "boss@corp.example", "Urgent");
    view.balloons.clear();
    engine.CheckMail(1, false, true);
    ASSERT_EQ(view.balloons.size(), 1u);
    const std::string pad(20 - std::string("kept@x.org").size(), ' ');
    EXPECT_EQ(view.balloons[0], "Important|kept@x.org" + pad + "\tKnown with texts\r\n" + std::string(20, ' ') +
                                    "\t\r\nboss@corp.example   \tUrgent\r\n|30");
}

// Hello was seen by the first check, so a New-only rule added later must not ignore it on a full
// recheck; only the message that comes afterwards matches.
TEST_F(Check, NewOnlyRuleSkipsMessagesSeenBefore) {
    Add("u1", "a@x.org", "Hello");
    engine.CheckMail(1, true, true);
    auto r = Rule("Only new", {raSubject, rcContains, "hello", false});
    r->New = true;
    r->Ignore = true;
    engine.Options.QuickCheck = false;
    engine.CheckMail(1, true, true);
    EXPECT_FALSE(Find("Hello")->Ignored);
    Add("u2", "b@x.org", "Hello again");
    engine.CheckMail(1, true, true);
    EXPECT_TRUE(Find("Hello again")->Ignored);
}

TEST_F(Check, UnwritableLogAndBrokenRowsNeverStopChecking) {
    engine.Options.LogRules = true;
    // The log folder does not exist, and the status row compares against text that is not a
    // number; neither may fail the check or stop the rule that works.
    engine.LogRuleName = dir.file("missing/dir/Rules.log");
    Add("u1", "a@x.org", "One");
    Add("u2", "b@x.org", "Two");
    Rule("Broken", {raStatus, rcContains, "not a number", false})->Ignore = true;
    auto ok = Rule("Works", {raSubject, rcContains, "two", false});
    ok->Ignore = true;
    ok->Log = true;
    EXPECT_EQ(engine.CheckMail(1, true, true), 2);
    EXPECT_FALSE(Find("One")->Ignored);
    EXPECT_TRUE(Find("Two")->Ignored);
    EXPECT_FALSE(acc->Error) << acc->Status;
}

// The command template is split into whole arguments before placeholders are filled. Quotes, $()
// and ; from the subject therefore reach the program as plain text in one argument, with the quote
// marks dropped, and %MSGNUM% gives 1.
TEST_F(Check, ProgramActionGetsWholeArgumentsThroughLauncher) {
    Add("u1", "\"Eve\" <eve@x.org>", "a \"quoted\" $(subject); rm -rf ~");
    auto r = Rule("Run", {raSubject, rcContains, "quoted", false});
    r->EXE = "/usr/bin/handler --subject %SUBJECT% %ACCOUNT% %MSGNUM%";
    engine.CheckMail(1, true, true);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "start");
    EXPECT_EQ(launcher->calls[0].target, "/usr/bin/handler");
    std::vector<std::string> want{"--subject", "a quoted $(subject); rm -rf ~", "Home", "1"};
    EXPECT_EQ(launcher->calls[0].args, want);
}

TEST_F(Check, ProgramActionWithRealStubProgram) {
    // With no launcher set, a real process runs; it writes its arguments to the file named in
    // TELVOPOP_STUB_OUT.
    platform::SetLauncher(nullptr);  // the desktop launcher, starting a real process
    std::string out = dir.file("args.txt");
    setenv("TELVOPOP_STUB_OUT", out.c_str(), 1);
    Add("u1", "eve@x.org", "semi; colon | pipe `tick` * glob");
    Rule("Run", {raSubject, rcContains, "colon", false})->EXE =
        std::string(TELVO_STUB_PROGRAM) + " %SUBJECT% %FROMADDRESS%";
    engine.CheckMail(1, true, true);
    std::string text;
    // Polls for up to 600 × 50 ms, 30 seconds, until the other process has written the sender.
    for (int i = 0; i < 600 && text.find("eve@x.org") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // waits for the other process
        text = dir.read("args.txt");
    }
    // argc=2 shows that the shell characters neither split nor expanded the subject.
    EXPECT_EQ(text, "argc=2\n[semi; colon | pipe `tick` * glob]\n[eve@x.org]\n");
}

TEST_F(Check, StatusTextsOfFailures) {
    // With the Online option on and the view offline, the check does nothing, returns 0 and says
    // "Not On-Line".
    view.online = false;
    engine.Options.Online = true;
    EXPECT_EQ(engine.CheckMail(1, true, true), 0);
    EXPECT_EQ(acc->Status, "Not On-Line");
    engine.Options.Online = false;

    acc->Prot = nullptr;
    EXPECT_EQ(engine.CheckMail(1, true, true), 0);
    EXPECT_TRUE(StartsText("Error: No protocol defined for account Home", acc->Status));
    EXPECT_EQ(view.errors.size(), 1u);
    acc->Prot = &fake;

    // A protocol still connected is reported, counts as an error and returns 0, and it ends up
    // disconnected.
    fake.connected = true;
    EXPECT_EQ(engine.CheckMail(1, true, true), 0);
    EXPECT_EQ(acc->Status, "Error: Already Connected");
    EXPECT_TRUE(acc->Error);
    EXPECT_FALSE(fake.connected);

    // lastError makes the fake's connect fail; with NoError on, no new error box is shown, so the
    // count stays at one.
    fake.lastError = "Mailbox is locked";
    engine.Options.NoError = true;
    EXPECT_EQ(engine.CheckMail(1, true, true), -1);
    EXPECT_TRUE(StartsText("Connect Error: Plug-in Error: Mailbox is locked\r\n", acc->Status)) << acc->Status;
    EXPECT_EQ(view.errors.size(), 1u);  // NoError: no box
    fake.lastError.clear();

    engine.Options.NoError = false;
    // FBusy stands for a check in progress; CheckMail refuses to start, and CheckAllMail reports
    // the same through a balloon.
    engine.FBusy = true;
    EXPECT_EQ(engine.CheckMail(1, true, true), 0);
    EXPECT_TRUE(StartsText("Error: Still busy checking", acc->Status));
    engine.CheckAllMail();
    ASSERT_FALSE(view.balloons.empty());
    EXPECT_EQ(view.balloons.back(), "TelvoPop|Error: Still Busy Checking|15");
    engine.FBusy = false;

    Add("u1", "a@x.org", "One");
    Add("u2", "a@x.org", "Two");
    // stopped while the first message is fetched
    fake.onRetrieve = [&](int) { engine.StopAll(); };
    EXPECT_EQ(engine.CheckMail(1, true, true), -1);
    EXPECT_TRUE(StartsText("User Aborted.\r\n", acc->Status)) << acc->Status;
    EXPECT_TRUE(acc->Error);
}

TEST_F(Check, FetchChoiceFollowsBodyOptions) {
    std::string body;
    // 600 lines of about 103 bytes each come to roughly 60 KB, so the 50 KB limit is exceeded and
    // the 100 KB limit is not.
    for (int i = 0; i < 600; ++i) body += "line " + std::to_string(i) + std::string(94, '.') + "\r\n";
    Add("u1", "a@x.org", "Big", "", body);  // about 60 KB
    engine.Options.QuickCheck = false;
    struct Case {
        bool getBody;
        int sizeKB, lines;
        size_t bodyLines;  // 0: header only
    } cases[] = {
        {false, 0, 0, 0},     // header only
        {true, 0, 0, 600},    // no limits: the whole message
        {true, 100, 3, 600},  // small enough: whole
        {true, 50, 3, 3},     // too big: top lines
        {true, 50, 0, 0},     // too big, no lines: header
    };
    for (auto& c : cases) {
        engine.Options.GetBody = c.getBody;
        engine.Options.GetBodySize = c.sizeKB;
        engine.Options.GetBodyLines = c.lines;
        engine.CheckMail(1, true, true);
        auto m = Find("Big");
        ASSERT_TRUE(m);
        // Size gives the whole message even when only the header or top lines were fetched.
        EXPECT_GT(m->Size, 50);
        const std::string& body = m->Fields().Body;
        // A body ending in a newline splits into one more piece than it has lines.
        size_t lines = body.empty() ? 0 : SplitString(body, '\n').size() - 1;
        EXPECT_EQ(lines, c.bodyLines) << c.sizeKB << "/" << c.lines;
        EXPECT_NE(m->Fields().Header.find("Subject: Big"), std::string::npos);
    }
}

// A check asked for while one runs waits for it to end and then runs on
// its own: checks never nest.
TEST_F(Check, ACheckAskedForDuringACheckRunsAfterIt) {
    engine.Options.QuickCheck = false;
    for (int i = 0; i < 5; ++i) Add("u" + std::to_string(i), "a@x.org", "M" + std::to_string(i));
    int inner = -2;
    int connectsThen = -1;
    // Runs only on the first fetch: it asks for a second check, which must not start yet, so inner
    // is still -2 when the request returns.
    fake.onRetrieve = [&](int) {
        if (connectsThen >= 0) return;
        connectsThen = fake.connects;
        engine.RequestCheck(1, false, false, [&](int r) { inner = r; });
        EXPECT_EQ(inner, -2);
    };
    EXPECT_EQ(engine.CheckMail(1, true, true), 5);
    // The outer check connected once; the queued check then connected once more and found the same
    // five, so the list is not doubled.
    EXPECT_EQ(connectsThen, 1);
    EXPECT_EQ(inner, 5);
    EXPECT_EQ(fake.connects, 2);
    EXPECT_EQ(acc->Mail->Count(), 5);
    EXPECT_FALSE(engine.FBusy);
}

TEST_F(Check, DeleteSpamKeepsProtectedAndWhitelistedMail) {
    Add("u1", "a@spam.example", "Spam 1");
    Add("u2", "b@x.org", "Spam but protected");
    Add("u3", "c@white.example", "Spam but white");
    Add("u4", "d@x.org", "Spam but important");
    engine.Options.DeleteNextCheck = true;
    engine.CheckMail(1, true, true);
    // The mark is set after the first check, and the exceptions are made on copies of the stored
    // messages.
    for (auto& m : *acc->Mail) m->Spam = true;
    Find("Spam but protected")->Protect = true;
    Find("Spam but important")->Important = true;
    engine.Options.WhiteList = {"*@white.example"};
    // Turned off so that DeleteSpam deletes at once; only u1 has no protection, whitelist entry or
    // importance.
    engine.Options.DeleteNextCheck = false;
    engine.DeleteSpam(1, true);
    EXPECT_EQ(fake.deletedUids, std::vector<std::string>{"u1"});
    EXPECT_EQ(fake.box.size(), 3u);
}

TEST_F(Check, ReplyAndNewMessageGoThroughTheLauncher) {
    Add("u1", "Boss <boss@corp.example>", "Plan", "Reply-To: team@corp.example\r\n");
    engine.Options.GetBody = true;
    engine.CheckMail(1, true, true);
    auto m = Find("Plan");
    ASSERT_TRUE(m);
    // A reply is written as a draft file and opened; its To line uses the Reply-To address, not
    // the sender address passed in.
    engine.SendMail(m->Fields().Address, "Re: Plan", "", m);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "open");
    std::ifstream in(launcher->calls[0].target);
    std::string draft((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(draft.find("\r\nTo: team@corp.example\r\n"), std::string::npos) << draft;
    EXPECT_NE(draft.find("X-Unsent: 1"), std::string::npos);
    std::filesystem::remove(launcher->calls[0].target);

    // A new message opens a bare mailto: link.
    engine.DoCommand(cmdNewMessage);
    EXPECT_EQ(launcher->calls.back().target, "mailto:");
    // With UseMAPI on, sending goes through the launcher's mail call instead of opening a file.
    engine.Options.UseMAPI = true;
    engine.SendMail("x@y.z", "S", "B", nullptr);
    EXPECT_EQ(launcher->calls.back().kind, "mail");
}

// Checks against the built-in client and a scripted server, one session
// per connection the check opens.
class ServedCheck : public ::testing::Test {
protected:
    test::RecordingView view;
    Notifier engine{&view};
    TAccountItemPtr acc;
    test::ServedBox box;

    void SetUp() override {
        acc = engine.AddAccount();
        acc->Name = "Served";
        acc->Server = "127.0.0.1";
        acc->Enabled = true;
        engine.SetProtocol(1);
        // A short timeout lets a broken session fail quickly; NoError keeps error boxes out of
        // view.errors.
        engine.Options.TimeOut = 5;
        engine.Options.NoError = true;
    }
    // A message with the given Date and Message-ID headers; empty: none.
    static std::string Message(const std::string& subject, const std::string& date,
                               const std::string& msgId) {
        return "From: a@x.org\r\nTo: me@example.org\r\nSubject: " + subject + "\r\n" +
               (date.empty() ? "" : "Date: " + date + "\r\n") +
               (msgId.empty() ? "" : "Message-ID: " + msgId + "\r\n") + "\r\nHello\r\n";
    }
    void Put(const std::string& subject, const std::string& date, const std::string& msgId) {
        box.messages.push_back(Message(subject, date, msgId));
        // UIDs are built from the subject, so a message put back with the same subject gets the
        // same UID.
        box.uids.push_back("uid-" + subject);
    }
    // Each check gets its own server on a new port that accepts the given number of sessions.
    // afterSession runs after each served session, which lets a test change the box between the
    // connections of one check; the server is finished before the result is returned.
    int Check(int sessions = 1, std::function<void()> afterSession = nullptr) {
        test::ScriptedServer server(
            [&](test::ScriptedServer::Conn& c) {
                box.Serve(c);
                if (afterSession) afterSession();
            },
            sessions);
        acc->Port = server.port();
        int r = engine.CheckMail(1, true, true);
        server.Finish();
        return r;
    }
    std::vector<std::string> Subjects(bool onlyNew = false) const {
        std::vector<std::string> out;
        for (auto& m : *acc->Mail)
            if (!onlyNew || m->New) out.push_back(m->Fields().Subject);
        return out;
    }
};

// A message is old only when its whole identifier was in the last check:
// "0" (neither header), a bare date that begins an old identifier, and an
// identifier that only the join of two old ones holds are all new once.
TEST_F(ServedCheck, NewMailIsJudgedByTheWholeIdentifier) {
    // Message identifiers here are the Date text, or "0" when there is none, followed by the
    // Message-ID.
    const std::string date = "Mon, 14 Dec 2026 10:00:00 +0000";
    struct Mode {
        const char* what;
        bool quick, safeDelete;
    };
    for (const Mode& mode : {Mode{"full check", false, true}, Mode{"quick check", true, true},
                             Mode{"quick check without identifiers", true, false}}) {
        SCOPED_TRACE(mode.what);
        // Each mode starts from an empty list and an empty set of known identifiers.
        acc->Mail = std::make_shared<TMailItems>();
        acc->MsgIDs = {};
        box = {};
        view.sounds.clear();
        engine.Options.QuickCheck = mode.quick;
        engine.Options.SafeDelete = mode.safeDelete;

        Put("A", date, "<a@x>");
        Put("B", "", "<b@x>");
        Put("C", "", "<c@x>");
        EXPECT_EQ(Check(), 3) << acc->Status;
        EXPECT_EQ(Subjects(true), (std::vector<std::string>{"A", "B", "C"}));

        Put("Neither header", "", "");
        // Its identifier is the date alone, which is a prefix of A's date plus Message-ID.
        Put("Date only", date, "");              // begins A's identifier
        // Its identifier is "0<b@x>0<c". The known "0<b@x>" and "0<c@x>" joined read
        // "0<b@x>0<c@x>", which contains it, so a match against the joined text would wrongly call
        // it old.
        Put("Across the join", "", "<b@x>0<c");  // "0<b@x>" + "0<c@x>" holds it
        EXPECT_EQ(Check(), 6) << acc->Status;
        EXPECT_FALSE(acc->Error) << acc->Status;
        EXPECT_EQ(Subjects(true),
                  (std::vector<std::string>{"Neither header", "Date only", "Across the join"}));
        // One sound for each check that found new mail: the first check and this one.
        EXPECT_EQ(view.sounds.size(), 2u);

        // A third check over the same box finds nothing new and plays no sound.
        EXPECT_EQ(Check(), 6) << acc->Status;
        EXPECT_EQ(Subjects(true), std::vector<std::string>{});
        EXPECT_EQ(view.sounds.size(), 2u);
    }
}

// A quick check adds the identifiers of the messages it fetched to the
// set it was given; one that lost a known message makes the set again, so
// that message is new when it comes back. Also over a list and set the
// caller made, as a running notifier holds them.
TEST_F(ServedCheck, QuickChecksKnowEveryMessageOfTheLastCheckAndNoOther) {
    const std::string date;  // no Date header: the identifier is "0" and the Message-ID
    engine.Options.QuickCheck = true;
    engine.Options.SafeDelete = true;
    for (const bool madeByCaller : {false, true}) {
        SCOPED_TRACE(madeByCaller ? "list made by the caller" : "list made by a first check");
        acc->Mail = std::make_shared<TMailItems>();
        acc->MsgIDs = {};
        box = {};
        for (std::string s : {"A", "B", "C"}) Put(s, date, "<" + s + "@x>");
        if (madeByCaller) {
            for (std::string s : {"A", "B", "C"}) {
                auto m = acc->Mail->Add();
                m->UID = "uid-" + s;
                // Written in the form the check itself builds: "0" for the missing Date, then the
                // Message-ID.
                m->MsgID = "0<" + s + "@x>";
            }
            // Called as a running notifier would before checking; the check then treats the
            // hand-made items as known and finds none new.
            RefreshAccountCounts(*acc, true);
            EXPECT_EQ(Check(), 3) << acc->Status;
            EXPECT_EQ(Subjects(true), std::vector<std::string>{});
        } else {
            EXPECT_EQ(Check(), 3) << acc->Status;
            EXPECT_EQ(Subjects(true), (std::vector<std::string>{"A", "B", "C"}));
        }

        Put("D", date, "<D@x>");
        EXPECT_EQ(Check(), 4) << acc->Status;
        EXPECT_EQ(Subjects(true), std::vector<std::string>{"D"});
        EXPECT_EQ(Check(), 4) << acc->Status;
        EXPECT_EQ(Subjects(true), std::vector<std::string>{});

        // B leaves the server as E comes (as many messages as before), and
        // B comes back
        box.messages.erase(box.messages.begin() + 1);
        box.uids.erase(box.uids.begin() + 1);
        Put("E", date, "<E@x>");
        EXPECT_EQ(Check(), 4) << acc->Status;
        EXPECT_EQ(Subjects(true), std::vector<std::string>{"E"});
        Put("B", date, "<B@x>");
        EXPECT_EQ(Check(), 5) << acc->Status;
        EXPECT_EQ(Subjects(true), std::vector<std::string>{"B"});
        EXPECT_FALSE(acc->Error) << acc->Status;
    }
}

// A full check that fails after some messages keeps the list of the last
// good check, and what that check knew: a later check finds only the
// message that came since new. A refused fetch, a broken connection and
// an answer over the size limit.
TEST_F(ServedCheck, FailedFullCheckKeepsTheLastGoodList) {
    engine.Options.QuickCheck = false;
    struct Case {
        const char* what;
        std::string answer;  // to the second message's header
    };
    // Limits a single answer to 64 KB, so the 100 KB flood is over the limit.
    static_cast<TPluginPOP3*>(engine.BuiltInPOP3())->POP.SetMaxAnswer(64 * 1024);
    std::string flood = "+OK\r\n";
    while (flood.size() < 100 * 1024) flood += std::string(998, 'x') + "\r\n";
    flood += ".\r\n";
    for (const Case& tc : {Case{"refused", "-ERR not now\r\n"},
                           Case{"broken connection", "garbage\r\n"},
                           Case{"answer over the limit", flood}}) {
        SCOPED_TRACE(tc.what);
        acc->Mail = std::make_shared<TMailItems>();
        acc->MsgIDs = {};
        box = {};
        for (std::string s : {"One", "Two", "Three"}) Put(s, "", "<" + s + "@x>");
        ASSERT_EQ(Check(), 3) << acc->Status;

        Put("Fresh", "", "<fresh@x>");
        // Only the header or body request for message 2 is answered badly; every other command
        // gets an empty string.
        box.answer = [&](const std::string& cmd) {
            return cmd == "TOP 2 0" || cmd == "RETR 2" ? tc.answer : std::string();
        };
        EXPECT_EQ(Check(), -1);
        EXPECT_TRUE(acc->Error);
        ASSERT_EQ(Subjects(), (std::vector<std::string>{"One", "Two", "Three"}));
        EXPECT_EQ(Subjects(true), std::vector<std::string>{});
        // The kept list still numbers Three as 3, as in the last good check.
        EXPECT_EQ((*acc->Mail)[2]->MsgNum, 3);

        box.answer = nullptr;
        // Only Fresh is new: the known set kept from the last good check still holds One, Two and
        // Three.
        EXPECT_EQ(Check(), 4) << acc->Status;
        EXPECT_EQ(Subjects(true), std::vector<std::string>{"Fresh"});
    }
}

// The check deleted a message and then failed, in its fetch or at its
// log-in: the kept list goes without the deleted message, and the others
// carry the numbers the server now gives them.
TEST_F(ServedCheck, FailedCheckKeepsTheListWithoutWhatItDeleted) {
    engine.Options.QuickCheck = false;
    engine.Options.DeleteNextCheck = true;
    struct Case {
        const char* what;
        std::string command;  // answered badly after the deletion
        std::string answer;
    };
    for (const Case& tc : {Case{"fetch fails", "TOP 2 0", "garbage\r\n"},
                           Case{"log-in refused", "PASS", "-ERR locked\r\n"}}) {
        SCOPED_TRACE(tc.what);
        acc->Mail = std::make_shared<TMailItems>();
        box = {};
        for (std::string s : {"One", "Two", "Three"}) Put(s, "", "<" + s + "@x>");
        ASSERT_EQ(Check(), 3) << acc->Status;
        (*acc->Mail)[0]->ToDelete = true;

        // DELE numbers are recorded and applied to the box only after the session ends.
        std::vector<int> deletes;
        int logins = 0;
        box.answer = [&](const std::string& cmd) -> std::string {
            if (StartsText("DELE ", cmd)) {
                deletes.push_back(int(StrToIntDef(cmd.substr(5), 0)));
                return "+OK\r\n";
            }
            // The first log-in is let through; the case's bad answer then hits the fetch in the
            // first session or the log-in of the second.
            if (StartsText("PASS", cmd) && ++logins == 1) return "";
            return StartsText(tc.command, cmd) ? tc.answer : "";
        };
        auto applyDeletes = [&] {
            for (int n : deletes) {
                // Numbers are 1-based, hence the n - 1.
                box.messages.erase(box.messages.begin() + (n - 1));
                box.uids.erase(box.uids.begin() + (n - 1));
            }
            deletes.clear();
        };
        EXPECT_EQ(Check(2, applyDeletes), -1);
        EXPECT_TRUE(acc->Error);
        ASSERT_EQ(box.messages.size(), 2u);
        EXPECT_EQ(Subjects(), (std::vector<std::string>{"Two", "Three"}));
        ASSERT_EQ(acc->Mail->Count(), 2);
        // With One gone, Two and Three carry the numbers 1 and 2 that the server now gives them.
        EXPECT_EQ((*acc->Mail)[0]->MsgNum, 1);
        EXPECT_EQ((*acc->Mail)[1]->MsgNum, 2);
        EXPECT_EQ((*acc->Mail)[1]->UID, "uid-Three");
        box.answer = nullptr;
    }
}

}  // namespace engine_test
}  // namespace telvo::notifier
