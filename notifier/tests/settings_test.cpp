/*
 * Tests the reading and writing of settings: protected text for passwords in its bracketed and
 * older forms, INI numbers and times, options with their defaults, list files and plugins,
 * accounts with a port after the server name, rules in Rules.ini and in the older layout inside
 * TelvoPop.ini, and the per-account files of viewed IDs. Each test uses its own TempDir, saves
 * through SaveOptions, SaveAccount or SaveRules and reads back through the matching loader.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/inifile.h"
#include "notifier/settings.h"
#include "platform/folders.h"
#include "test_support.h"

namespace telvo::notifier {
namespace settings_test {

using test::TempDir;

TEST(ProtectedText, RoundTripsAndReadsBothForms) {
    for (std::string pw : std::vector<std::string>{"", "secret", "p\xC3\xA4ss w\"rd<>", std::string(400, 'x')}) {
        std::string stored = Encrypt(pw, kDefaultCryptKey);
        EXPECT_EQ(stored.front(), '<');
        EXPECT_EQ(stored.back(), '>');
        // Finding an empty string always succeeds at position 0, so the empty password looks for a
        // byte instead.
        EXPECT_EQ(stored.find(pw.empty() ? "\x01" : pw), std::string::npos);
        EXPECT_EQ(Decrypt(stored, kDefaultCryptKey), pw);
    }
    // An empty password is stored as "<>", and both "<>" and an empty value read back as empty.
    EXPECT_EQ(Encrypt("", kDefaultCryptKey), "<>");
    EXPECT_EQ(Decrypt("<>", kDefaultCryptKey), "");
    EXPECT_EQ(Decrypt("", kDefaultCryptKey), "");
    // another installation key reads the stored value differently
    EXPECT_NE(Decrypt(Encrypt("secret", 1234), 4321), "secret");
    EXPECT_EQ(Decrypt(Encrypt("secret", 1234), 1234), "secret");
    // invalid Base64 stops at the first foreign character
    std::string stored = Encrypt("abcdef", kDefaultCryptKey);
    // The '!' goes after the four Base64 characters that follow '<', which make one three-byte
    // group, so "abc" still comes back.
    std::string cut = stored.substr(0, 5) + "!" + stored.substr(5);
    EXPECT_EQ(Decrypt(cut, kDefaultCryptKey).substr(0, 3), "abc");
}

TEST(ProtectedText, OlderUnbracketedFormIsRead) {
    // the older form maps each byte on its own; reading it is its inverse
    std::string plain = "mail";
    std::string old;
    // The old form is built by hand, and it lacks the brackets of the current form.
    for (unsigned char c : plain) old += char(uint8_t((c ^ 0x5A) + 7));
    EXPECT_EQ(Decrypt(old, kDefaultCryptKey), plain);
}

// The time is a fraction of a day: 22/24 + 30/1440 equals 22.5/24 and is written as "22:30".
// Reading accepts a comma decimal and "10:30 PM". A float that cannot be read gives 0 rather than
// the default, while an unreadable time gives the default.
TEST(IniValues, NumbersAndTimesReadTheSameInEveryLocale) {
    TempDir dir;
    TMemIniFile ini(dir.file("t.ini"));
    WriteIniFloat(ini, "S", "F", 2.5);
    WriteIniTime(ini, "S", "T", 22.0 / 24 + 30.0 / 1440);
    EXPECT_EQ(ini.ReadString("S", "F", ""), "2.5");
    EXPECT_EQ(ini.ReadString("S", "T", ""), "22:30");
    ini.WriteString("S", "Comma", "2,5");
    ini.WriteString("S", "Bad", "soon");
    ini.WriteString("S", "PM", "10:30 PM");
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "S", "F", 0), 2.5);
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "S", "Comma", 0), 2.5);
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "S", "Bad", 7), 0);
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "S", "Missing", 7), 7);
    EXPECT_NEAR(ReadIniTime(ini, "S", "T", 0), 22.5 / 24, 1e-9);
    EXPECT_NEAR(ReadIniTime(ini, "S", "PM", 0), 22.5 / 24, 1e-9);
    EXPECT_NEAR(ReadIniTime(ini, "S", "Bad", 0.25), 0.25, 1e-9);
}

TEST(Options, MissingFileGivesDefaults) {
    TempDir dir;
    StoredOptions s = LoadOptions(dir.file("TelvoPop.ini"), dir.path());
    const TOptionsRecord& o = s.Options;
    EXPECT_DOUBLE_EQ(o.Interval, 5);
    EXPECT_TRUE(o.DeleteNextCheck);
    EXPECT_TRUE(o.QuickCheck);
    EXPECT_TRUE(o.SafeDelete);
    EXPECT_EQ(o.TimeOut, 120);
    EXPECT_EQ(o.CheckingIcon, 3);
    EXPECT_NEAR(o.DontCheckStart, 20.0 / 24, 1e-9);
    EXPECT_NEAR(o.DontCheckEnd, 8.0 / 24, 1e-9);
    EXPECT_EQ(o.LeftClick, 1);
    EXPECT_EQ(o.DblClick, 4);
    EXPECT_EQ(o.Action[3], 4);
    EXPECT_EQ(o.SkinInt, 10);
    EXPECT_EQ(o.Languages.size(), 1u);
    EXPECT_EQ(s.NumAccounts, 0);
    EXPECT_EQ(o.DefSound, "");
    // The sound's file name is looked up in the folder passed as the second argument, and when
    // that file exists its full path becomes DefSound.
    dir.write("mailvane_newmail_lo.wav", "RIFF");
    EXPECT_EQ(LoadOptions(dir.file("TelvoPop.ini"), dir.path()).Options.DefSound,
              dir.file("mailvane_newmail_lo.wav"));
}

TEST(Options, RoundTripWithListsPluginsAndPassword) {
    TempDir dir;
    std::string ini = dir.file("TelvoPop.ini");
    TOptionsRecord o;
    o.Interval = 0.5;
    o.TimerAccount = true;
    o.MailProgram = "/usr/bin/thunderbird -mail";
    o.StartUp = true;
    o.FirstWait = 30;
    o.GetBody = true;
    o.GetBodySize = 50;
    o.DontCheckTimes = true;
    o.DontCheckStart = 22.0 / 24;
    o.DontCheckEnd = 6.0 / 24;
    o.PasswordProtect = true;
    o.Password = "open sesame";
    o.CryptKey = kDefaultCryptKey;
    o.ShiftMiddleClick = 12;
    o.Action[1] = 15;
    o.HotKey[2] = 0x4000 | 'P';
    o.Languages = {"English", "Deutsch"};
    o.Language = 1;
    o.WhiteList = {"*@friends.example", "boss@corp.example"};
    o.BlackList = {"*@spam.example"};
    o.InfoCol[0] = 99;
    std::vector<PluginEntry> plugins{{"Beep", "libbeep.so", 0, true}, {"IMAP", "libimap.so", 1, false}};
    SaveOptions(ini, o, plugins);

    StoredOptions s = LoadOptions(ini, dir.path());
    const TOptionsRecord& r = s.Options;
    EXPECT_DOUBLE_EQ(r.Interval, 0.5);
    EXPECT_TRUE(r.TimerAccount);
    EXPECT_EQ(r.MailProgram, o.MailProgram);
    EXPECT_TRUE(r.StartUp);
    EXPECT_EQ(r.FirstWait, 30);
    EXPECT_TRUE(r.GetBody);
    EXPECT_EQ(r.GetBodySize, 50);
    EXPECT_NEAR(r.DontCheckStart, 22.0 / 24, 1e-9);
    EXPECT_NEAR(r.DontCheckEnd, 6.0 / 24, 1e-9);
    EXPECT_EQ(r.Password, "open sesame");
    // The password round-trips, yet its plain text never appears in the file.
    EXPECT_EQ(dir.read("TelvoPop.ini").find("open sesame"), std::string::npos);
    EXPECT_EQ(r.ShiftMiddleClick, 12);
    EXPECT_EQ(r.Action[1], 15);
    EXPECT_EQ(r.HotKey[2], 0x4000 | 'P');
    EXPECT_EQ(r.Languages, o.Languages);
    EXPECT_EQ(r.Language, 1);
    EXPECT_EQ(r.WhiteList, o.WhiteList);
    EXPECT_EQ(r.BlackList, o.BlackList);
    EXPECT_EQ(r.InfoCol[0], 99);
    ASSERT_EQ(s.Plugins.size(), 2u);
    EXPECT_EQ(s.Plugins[1].DLLName, "libimap.so");
    EXPECT_EQ(s.Plugins[1].Type, 1);
    EXPECT_TRUE(s.Plugins[0].Enabled);
    EXPECT_FALSE(s.Plugins[1].Enabled);
    // Booleans are "1" and "0"
    EXPECT_NE(dir.read("TelvoPop.ini").find("TimerAccount=1\r\n"), std::string::npos);

    // an emptied list removes its file
    o.BlackList.clear();
    SaveOptions(ini, o, plugins);
    EXPECT_FALSE(platform::FileExists(dir.file("BlackList.mvdat")));
}

// The edit puts the key in lower case, spaces round '=', a comma decimal and a trailing space in
// place of the ten characters of "Interval=5", and adds an [info] section whose keys differ in
// case.
TEST(Options, HandEditedFileBetweenRunsIsRead) {
    TempDir dir;
    SaveOptions(dir.file("TelvoPop.ini"), TOptionsRecord{}, {});
    std::string text = dir.read("TelvoPop.ini");
    text += "\r\n[info]\r\ncolumn1=0\r\nCOLUMN2=0\r\nColumn3=0\r\nColumn4=0\r\n";
    auto p = text.find("Interval=5");
    ASSERT_NE(p, std::string::npos);
    text.replace(p, 10, "interval = 12,5 ");
    dir.write("TelvoPop.ini", text);
    StoredOptions s = LoadOptions(dir.file("TelvoPop.ini"), dir.path());
    EXPECT_DOUBLE_EQ(s.Options.Interval, 12.5);
    // four zero widths are reset
    EXPECT_EQ(s.Options.InfoCol[0], 70);
    EXPECT_EQ(s.Options.InfoCol[3], 50);
}

TEST(Accounts, RoundTripAndServerWithPort) {
    TempDir dir;
    std::string ini = dir.file("TelvoPop.ini");
    TAccountItem a;
    a.Name = "Work";
    a.Server = "pop.example.org";
    a.Port = 995;
    a.Protocol = "POP3";
    a.Login = "joe";
    a.Password = "pa:ss";
    a.Color = "clLime";
    a.Enabled = false;
    a.Interval = 2.5;
    // The second 2 is written as NumAccounts, as the read below shows, and the password containing
    // ':' is not kept in plain text.
    SaveAccount(ini, 2, a, 2, kDefaultCryptKey);
    EXPECT_EQ(dir.read("TelvoPop.ini").find("pa:ss"), std::string::npos);
    TMemIniFile file(ini);
    TAccountItem b;
    EXPECT_TRUE(LoadAccount(file, 2, b, kDefaultCryptKey));
    EXPECT_EQ(b.Name, "Work");
    EXPECT_EQ(b.Port, 995);
    EXPECT_EQ(b.Password, "pa:ss");
    EXPECT_EQ(b.Color, "clLime");
    EXPECT_FALSE(b.Enabled);
    EXPECT_DOUBLE_EQ(b.Interval, 2.5);
    ASSERT_TRUE(b.Mail && b.ViewedMsgIDs);
    EXPECT_EQ(file.ReadInteger("Options", "NumAccounts", 0), 2);

    // A missing section returns false and leaves the defaults NoName, port 110 and enabled.
    TAccountItem missing;
    EXPECT_FALSE(LoadAccount(file, 7, missing, kDefaultCryptKey));
    EXPECT_EQ(missing.Name, "NoName");
    EXPECT_EQ(missing.Port, 110);
    EXPECT_TRUE(missing.Enabled);

    // A numeric part after ':' becomes the port, a word such as "pop" gives 110 in place of the
    // stored 4242, and a bare trailing ':' stays in the host while the stored Port is kept.
    struct Case {
        const char* server;
        const char* host;
        int port;
    } cases[] = {{"mail.x:995", "mail.x", 995}, {"mail.x:pop", "mail.x", 110}, {"mail.x:", "mail.x:", 4242}};
    for (auto& c : cases) {
        TMemIniFile f(dir.file("s.ini"));
        f.WriteString("Account1", "Server", c.server);
        f.WriteInteger("Account1", "Port", 4242);
        TAccountItem x;
        LoadAccount(f, 1, x, kDefaultCryptKey);
        EXPECT_EQ(x.Server, c.host) << c.server;
        EXPECT_EQ(x.Port, c.port) << c.server;
    }
}

TEST(Rules, RoundTripOfEveryField) {
    TempDir dir;
    auto r1 = std::make_shared<TRuleItem>();
    r1->Name = "Boss";
    r1->Enabled = true;
    r1->New = true;
    r1->Account = 2;
    r1->Operator = roAll;
    r1->Rows = {{raFromAddress, rcWildcard, "*@corp.example", false},
                {raSubject, rcRegExpr, "^urgent", true},
                {raStatus, rcContains, "4", false}};
    r1->Wav = "/sounds/boss.wav";
    r1->EXE = "/usr/bin/notify-send \"%SUBJECT%\"";
    r1->Important = true;
    r1->Log = false;
    r1->TrayColor = 0xFF;
    auto r2 = std::make_shared<TRuleItem>();
    r2->Name = "Junk";
    r2->Delete = r2->Ignore = r2->Spam = r2->Protect = true;
    r2->Log = true;
    r2->Rows = {{raBody, rcEmpty, "", false}};
    SaveRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini"), {r1, r2});
    std::string text = dir.read("Rules.ini");
    // Areas and comparisons are saved by name, not by number.
    EXPECT_NE(text.find("Area=From (address)\r\n"), std::string::npos);
    EXPECT_NE(text.find("Func2=Reg Expr\r\n"), std::string::npos);

    LoadedRules back = LoadRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini"));
    EXPECT_FALSE(back.OldFormat);
    ASSERT_EQ(back.Rules.size(), 2u);
    EXPECT_EQ(*back.Rules[0], *r1);
    EXPECT_EQ(*back.Rules[1], *r2);
}

// In the old layout the rules sit in TelvoPop.ini as [RuleN] sections counted by NumRules in
// [Options].
TEST(Rules, OldFormatLoadsAndFirstSaveMovesIt) {
    TempDir dir;
    dir.write("TelvoPop.ini",
              "[Options]\r\nNumRules=2\r\nInterval=3\r\n"
              "[Rule1]\r\nName=Old\r\nEnabled=Yes\r\nNew=yes\r\nDelete=Yes\r\nAccount=1\r\n"
              "RowCount=2\r\nArea=from (NAME)\r\nFunc=NOT Contains\r\nText=bob\r\n"
              "Area2=Nonsense\r\nFunc2=Whatever\r\nText2=x\r\n"
              "[Rule2]\r\nName=Second\r\n"
              "[Other]\r\nKeep=1\r\n");
    LoadedRules r = LoadRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini"));
    EXPECT_TRUE(r.OldFormat);
    ASSERT_EQ(r.Rules.size(), 2u);
    const TRuleItem& a = *r.Rules[0];
    EXPECT_TRUE(a.Enabled);
    EXPECT_FALSE(a.New);  // only "Yes" in exact case
    EXPECT_TRUE(a.Delete);
    EXPECT_TRUE(a.Log);
    // Keys absent from the old section take defaults: Log is on and TrayColor is -1.
    EXPECT_EQ(a.TrayColor, -1);
    ASSERT_EQ(a.Rows.size(), 2u);
    // Area names match in any case, "NOT Contains" sets RuleNot, and an unknown area or comparison
    // falls back to header and contains.
    EXPECT_EQ(a.Rows[0].Area, raFromName);
    EXPECT_EQ(a.Rows[0].Compare, rcContains);
    EXPECT_TRUE(a.Rows[0].RuleNot);
    EXPECT_EQ(a.Rows[1].Area, raHeader);
    EXPECT_EQ(a.Rows[1].Compare, rcContains);

    // The first save writes Rules.ini, removes only the rule sections and NumRules from
    // TelvoPop.ini, and keeps Interval and [Other].
    SaveRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini"), r.Rules);
    TMemIniFile old(dir.file("TelvoPop.ini"));
    EXPECT_FALSE(old.SectionExists("Rule1"));
    EXPECT_FALSE(old.SectionExists("Rule2"));
    EXPECT_FALSE(old.ValueExists("Options", "NumRules"));
    EXPECT_EQ(old.ReadString("Options", "Interval", ""), "3");
    EXPECT_TRUE(old.SectionExists("Other"));
    LoadedRules again = LoadRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini"));
    EXPECT_FALSE(again.OldFormat);
    EXPECT_EQ(*again.Rules[0], a);
}

// A folder or a pipe under the rule file's name: reading and saving return
// at once (a child process under an alarm shows a wait), saving fails with
// the reason, and the rules of the old layout stay in "TelvoPop.ini".
TEST(Rules, NoFileUnderTheRuleFilesNameKeepsTheOldRulesAndNeverWaits) {
    struct Case {
        const char* what;
        int (*make)(const char*);
    };
    for (const Case& c : {Case{"a folder", [](const char* p) { return ::mkdir(p, 0700); }},
                          Case{"a pipe", [](const char* p) { return ::mkfifo(p, 0600); }}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string old = "[Options]\r\nNumRules=1\r\n[Rule1]\r\nName=Old\r\nEnabled=Yes\r\n";
        dir.write("TelvoPop.ini", old);
        ASSERT_EQ(c.make(dir.file("Rules.ini").c_str()), 0);
        // The work runs in a child so that alarm(30) can end a blocked open, as a read of a pipe
        // with no writer would, by a signal that WIFEXITED then reports. The child counts as a
        // failure a save that returns or throws any other message, and _exit skips the child's
        // destructors and exit handlers.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(30);
            int failures = 0;
            auto rules = LoadRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini")).Rules;
            rules.push_back(std::make_shared<TRuleItem>());
            try {
                SaveRules(dir.file("Rules.ini"), dir.file("TelvoPop.ini"), rules);
                ++failures;
            } catch (const std::runtime_error& e) {
                failures += std::string(e.what()) != "Cannot write \"" + dir.file("Rules.ini") + "\": it is not a file";
            }
            ::_exit(failures);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "stopped by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The failed save leaves the old rules in TelvoPop.ini, and Rules.ini is still no regular
        // file.
        EXPECT_EQ(dir.read("TelvoPop.ini"), old);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("Rules.ini").c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

TEST(Rules, DeletingAnAccountRenumbersRules) {
    std::vector<TRuleItemPtr> rules;
    for (int acc : {0, 1, 2, 3}) {
        auto r = std::make_shared<TRuleItem>();
        r->Account = acc;
        rules.push_back(r);
    }
    // Rules of the deleted account 2 get -1, higher accounts move down by one and lower ones stay.
    RenumberRulesAfterDelete(rules, 2);
    EXPECT_EQ(rules[0]->Account, 0);
    EXPECT_EQ(rules[1]->Account, 1);
    EXPECT_EQ(rules[2]->Account, -1);
    EXPECT_EQ(rules[3]->Account, 2);
}

TEST(ViewedIds, SavedPerAccountAndEmptyListLeavesFile) {
    TempDir dir;
    TAccountList list;
    for (int i = 0; i < 2; ++i) {
        auto a = std::make_shared<TAccountItem>();
        a->ViewedMsgIDs = std::make_shared<std::vector<std::string>>();
        list.Items.push_back(a);
    }
    list.Items[0]->ViewedMsgIDs =
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"46000.5<a@x>", "46001<b@x>"});
    dir.write("Account_2.ids", "old\r\n");
    // Files are named by account from 1 and hold one ID per line ending in "\r\n"; the second
    // account's empty list leaves its existing file as it was.
    SaveViewedMessageIDs(dir.path(), list);
    EXPECT_EQ(dir.read("Account_1.ids"), "46000.5<a@x>\r\n46001<b@x>\r\n");
    EXPECT_EQ(dir.read("Account_2.ids"), "old\r\n");
    TAccountItem back;
    LoadViewedMessageIDs(dir.path(), 1, back);
    EXPECT_EQ(*back.ViewedMsgIDs, *list.Items[0]->ViewedMsgIDs);
}

}  // namespace settings_test
}  // namespace telvo::notifier
