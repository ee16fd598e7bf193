// TelvoPop's own files on a real desktop: a pipe (or another non-file)
// under one of their names never holds the program, a file it cannot read
// is said and never written over unasked, every file of a save is tried,
// what killed writes left goes at the next start, and the files that hold
// passwords, addresses or messages are the user's alone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/text.h"
#include "notifier/engine.h"
#include "notifier/rules.h"
#include "notifier/settings.h"
#include "notifier/userfiles.h"
#include "platform/hooks.h"
#include "common/tests/unreadable_files.h"
#include "test_support.h"

namespace telvo::notifier {
namespace stored_files_test {

namespace fs = std::filesystem;
using test::EndsWithoutWaitingOn;
using test::RecordingView;
using test::TempDir;

int ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool IsPipe(const std::string& path) { return fs::is_fifo(path); }

// The files of a TelvoPop that remembers viewed messages and speaks German.
void WriteSettings(const TempDir& dir) {
    dir.write("TelvoPop.ini",
              "[Options]\r\nNumAccounts=1\r\nRememberViewed=1\r\n"
              "[Languages]\r\nCount=1\r\nLanguage1=Deutsch\r\nActive=1\r\n"
              "[Account1]\r\nName=Work\r\nServer=mail.example.org\r\nPassword=<>\r\n");
    dir.write("Rules.ini", "[Options]\r\nNumRules=1\r\n[Rule1]\r\nName=Bills\r\nEnabled=1\r\n");
    dir.write("WhiteList.mvdat", "*@example.org\r\n");
    dir.write("BlackList.mvdat", "*@spam.example\r\n");
    dir.write("Account_1.ids", "1.5<a@x>\r\n");
    fs::create_directories(dir.file("languages"));
    dir.write("languages/Deutsch.mvlang", "Check mail=Mail abrufen\r\n");
}

class StoredFiles : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            told.push_back(r.text);
            return r.kind == platform::MessageKind::Confirmation ? answer : platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override { platform::setMessageHook(nullptr); }
    std::vector<std::string> told;
    platform::MessageAnswer answer = platform::MessageAnswer::No;  // to questions
};

// How a file comes to be one TelvoPop cannot read: its owner took every
// right away, or a run under sudo left it root's and 0600 (here: nobody's).
enum class Unreadable { NoRights, OtherOwner };
const char* Name(Unreadable how) { return how == Unreadable::NoRights ? "mode 000" : "another user's"; }
// False where it cannot be made so (another owner needs root).
bool MakeUnreadable(const std::string& path, Unreadable how) {
    if (how == Unreadable::NoRights) return ::chmod(path.c_str(), 0) == 0;
    return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0 && ::chmod(path.c_str(), 0600) == 0;
}
const std::string kDenied = std::strerror(EACCES);

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool EndsStr(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A pipe under any file TelvoPop reads at start: the start goes on at once
// without it, says which file it passed over, and the pipe stays a pipe;
// the other files are read as usual.
TEST_F(StoredFiles, APipeUnderAFileReadAtStartIsPassedOverAndSaid) {
    for (const char* name : {"TelvoPop.ini", "Rules.ini", "WhiteList.mvdat", "BlackList.mvdat", "Account_1.ids",
                             "languages/Deutsch.mvlang"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        WriteSettings(dir);
        const std::string pipe = dir.file(name);
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        told.clear();
        RecordingView view;
        Notifier engine(&view);
        ASSERT_TRUE(EndsWithoutWaitingOn(pipe, [&] { engine.Load(dir.path(), dir.path()); }));
        EXPECT_TRUE(IsPipe(pipe));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("\"" + pipe + "\": it is not a file"), std::string::npos) << told[0];
        const bool ini = std::string(name) == "TelvoPop.ini";
        EXPECT_EQ(engine.NumAccounts(), ini ? 0 : 1);
        EXPECT_EQ(engine.Rules.size(), std::string(name) == "Rules.ini" ? 0u : 1u);
        if (!ini) {
            EXPECT_EQ(engine.Options.WhiteList.empty(), std::string(name) == "WhiteList.mvdat");
        }
        if (std::string(name) == "Account_1.ids") {
            EXPECT_TRUE(engine.Accounts.Get(1)->ViewedMsgIDs->empty());
        }
        if (!ini && std::string(name) != "languages/Deutsch.mvlang") {
            EXPECT_EQ(engine.Lang.Translate("Check mail", 1), "Mail abrufen");
        }

        // The way out writes nothing over what the start passed over, and says
        // nothing more.
        told.clear();
        ASSERT_TRUE(EndsWithoutWaitingOn(pipe, [&] {
            engine.SavePosINI(TWindowPos{});
            engine.SaveState();
        }));
        EXPECT_TRUE(IsPipe(pipe));
        EXPECT_TRUE(told.empty()) << told[0];
        EXPECT_TRUE(view.errors.empty()) << view.errors[0];
    }
}

// Each save into a file of TelvoPop under whose name a pipe stands is
// refused at once with the reason, and the pipe stays.
TEST_F(StoredFiles, ASaveOverAPipeIsRefusedAtOnceAndSaysWhy) {
    TAccountItem account;
    account.Name = "Work";
    account.Password = "secret";
    account.ViewedMsgIDs = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"1.5<a@x>"});
    TAccountList accounts;
    accounts.Items.push_back(std::make_shared<TAccountItem>(account));
    TOptionsRecord options;
    options.WhiteList = {"*@example.org"};
    auto rule = std::make_shared<TRuleItem>();
    rule->Name = "Bills";
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> save;
    };
    const Case cases[] = {
        {"TelvoPop.ini", [&](const TempDir& d) { SaveOptions(d.file("TelvoPop.ini"), options, {}); }},
        {"TelvoPop.ini", [&](const TempDir& d) { SaveAccount(d.file("TelvoPop.ini"), 1, account, 1, 1); }},
        {"TelvoPop.ini", [&](const TempDir& d) { SavePosINI(d.file("TelvoPop.ini"), TWindowPos{}, options); }},
        {"Rules.ini", [&](const TempDir& d) { SaveRules(d.file("Rules.ini"), d.file("TelvoPop.ini"), {rule}); }},
        {"WhiteList.mvdat", [&](const TempDir& d) { SaveListFile(d.file("WhiteList.mvdat"), options.WhiteList); }},
        {"Account_1.ids", [&](const TempDir& d) { SaveViewedMessageIDs(d.path(), accounts); }},
        {"Rules.log", [&](const TempDir& d) { AppendRuleLog(d.file("Rules.log"), "Delete", "Bills", "a", "b", "c"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string pipe = dir.file(c.name);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        std::string error;
        ASSERT_TRUE(EndsWithoutWaitingOn(pipe, [&] {
            try {
                c.save(dir);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }));
        EXPECT_EQ(error, "Cannot write \"" + pipe + "\": it is not a file");
        EXPECT_TRUE(IsPipe(pipe));
    }
    // An empty list deletes its file, never a pipe in its place.
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("BlackList.mvdat").c_str(), 0600), 0);
    SaveListFile(dir.file("BlackList.mvdat"), {});
    EXPECT_TRUE(IsPipe(dir.file("BlackList.mvdat")));
}

// A file of TelvoPop's that is there but cannot be read: the start says
// which and why and goes on without it, and nothing on the way out (the
// window's position, the options, the viewed identifiers) writes over it,
// though the session changed what would go there.
TEST_F(StoredFiles, AFileThatCannotBeReadIsSaidAtStartAndLeftAsItIsOnTheWayOut) {
    for (Unreadable how : {Unreadable::NoRights, Unreadable::OtherOwner}) {
        for (const char* name : {"TelvoPop.ini", "Rules.ini", "WhiteList.mvdat", "BlackList.mvdat", "Account_1.ids"}) {
            SCOPED_TRACE(std::string(name) + ", " + Name(how));
            TempDir dir;
            WriteSettings(dir);
            const std::string path = dir.file(name);
            const std::string before = dir.read(name);
            if (!MakeUnreadable(path, how)) continue;
            const int mode = ModeOf(path);
            told.clear();
            RecordingView view;
            {
                const telvo::test::WithoutReadingAnyFile modes;
                if (!modes.Skipped().empty()) GTEST_SKIP() << modes.Skipped();
                Notifier engine(&view);
                engine.Load(dir.path(), dir.path());
                ASSERT_EQ(told.size(), 1u);
                EXPECT_TRUE(Contains(told[0], "Cannot read \"" + path + "\": " + kDenied + ".")) << told[0];
                const std::string file = name;
                EXPECT_EQ(engine.NumAccounts(), file == "TelvoPop.ini" ? 0 : 1);
                EXPECT_EQ(engine.Rules.size(), file == "Rules.ini" ? 0u : 1u);
                EXPECT_EQ(engine.Options.WhiteList.size(), file == "WhiteList.mvdat" ? 0u : 1u);
                EXPECT_EQ(engine.Options.BlackList.size(), file == "BlackList.mvdat" ? 0u : 1u);
                if (file == "Account_1.ids") {
                    EXPECT_TRUE(engine.Accounts.Get(1)->ViewedMsgIDs->empty());
                }

                // what this session would save over each of them
                engine.Options.WhiteList.push_back("*@new.example");
                engine.Options.BlackList.push_back("*@junk.example");
                if (engine.NumAccounts() > 0)
                    engine.Accounts.Get(1)->ViewedMsgIDs =
                        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"2.5<b@x>"});
                told.clear();
                engine.SavePosINI(TWindowPos{});
                engine.SaveState();
                engine.SaveOptionsFile(false);
                EXPECT_TRUE(told.empty()) << told[0];
                EXPECT_TRUE(view.errors.empty()) << view.errors[0];
            }
            EXPECT_EQ(dir.read(name), before);
            EXPECT_EQ(ModeOf(path), mode);
        }
    }
}

// A save the user asks for after being told asks before it writes over a
// file the start could not read: No leaves the file and says it was not
// saved; Yes writes it, readable again, and the way out saves it from then
// on.
TEST_F(StoredFiles, ASaveTheUserAsksForAsksBeforeWritingOverAFileThatCouldNotBeRead) {
    struct Case {
        const char* name;
        std::function<void(Notifier&)> save;
        const char* saved;  // in the file once written
    };
    const Case cases[] = {
        {"TelvoPop.ini", [](Notifier& e) { e.SaveOptionsFile(); }, "[Options]"},
        {"TelvoPop.ini",
         [](Notifier& e) {
             e.AddAccount()->Name = "Fresh";
             e.SaveAccountINI(e.NumAccounts());
         },
         "Name=Fresh"},
        {"Rules.ini",
         [](Notifier& e) {
             e.AddRule("Mine");
             e.SaveRulesINI();
         },
         "Name=Mine 1"},
        {"WhiteList.mvdat", [](Notifier& e) { e.AddToWhiteBlackList(wbWhite, {"anna@example.org"}); },
         "anna@example.org"},
    };
    for (const Case& c : cases) {
        for (platform::MessageAnswer reply : {platform::MessageAnswer::No, platform::MessageAnswer::Yes}) {
            const bool yes = reply == platform::MessageAnswer::Yes;
            SCOPED_TRACE(std::string(c.saved) + (yes ? ", Yes" : ", No"));
            TempDir dir;
            WriteSettings(dir);
            const std::string path = dir.file(c.name);
            const std::string before = dir.read(c.name);
            ASSERT_TRUE(MakeUnreadable(path, Unreadable::NoRights));
            RecordingView view;
            const telvo::test::WithoutReadingAnyFile modes;
            if (!modes.Skipped().empty()) GTEST_SKIP() << modes.Skipped();
            Notifier engine(&view);
            engine.Load(dir.path(), dir.path());
            told.clear();
            answer = reply;
            std::string error;
            try {
                c.save(engine);
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (!view.errors.empty()) error = view.errors[0];
            ASSERT_FALSE(told.empty());
            EXPECT_TRUE(Contains(told[0], "Cannot read \"" + path + "\": " + kDenied + ".")) << told[0];
            EXPECT_TRUE(Contains(told[0], "Write over it?")) << told[0];
            if (!yes) {
                EXPECT_EQ(error.rfind("Not saved: \"" + path + "\" ", 0), 0u) << error;
                EXPECT_TRUE(EndsStr(error, " is left as it was.")) << error;
                EXPECT_EQ(ModeOf(path), 0);
                continue;
            }
            EXPECT_EQ(error, "");
            std::string text;
            ASSERT_TRUE(ReadUserFile(path, text));  // its owner reads it again
            EXPECT_TRUE(Contains(text, c.saved)) << text;
            EXPECT_NE(text, before);
            // Nothing left unread there: the way out keeps it up to date.
            told.clear();
            engine.SavePosINI(TWindowPos{11, 22, 500, 400});
            engine.SaveOptionsFile(false);
            EXPECT_TRUE(told.empty()) << told[0];
            EXPECT_TRUE(view.errors.empty()) << view.errors[0];
            ASSERT_TRUE(ReadUserFile(path, text));
            EXPECT_TRUE(Contains(text, c.saved)) << text;
        }
    }
}

// A file read at start that cannot be read when a save on the way out
// would keep the rest of it is left as it is, and the failure is said.
TEST_F(StoredFiles, ASaveOnTheWayOutLeavesAFileThatCannotBeReadAnyMore) {
    TempDir dir;
    WriteSettings(dir);
    RecordingView view;
    const telvo::test::WithoutReadingAnyFile modes;
    if (!modes.Skipped().empty()) GTEST_SKIP() << modes.Skipped();
    Notifier engine(&view);
    engine.Load(dir.path(), dir.path());
    const std::string ini = dir.file("TelvoPop.ini");
    ASSERT_EQ(::chmod(ini.c_str(), 0), 0);
    const std::string notSaved = "Not saved: \"" + ini + "\" cannot be read (" + kDenied + ") and is left as it was.";
    engine.SavePosINI(TWindowPos{});
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], notSaved);
    try {
        engine.SaveOptionsFile(false);
        ADD_FAILURE() << "saved";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), notSaved);
    }
    ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
    EXPECT_TRUE(Contains(dir.read("TelvoPop.ini"), "Name=Work")) << dir.read("TelvoPop.ini");
    EXPECT_FALSE(Contains(dir.read("TelvoPop.ini"), "[Position]"));
}

// An options save writes the settings and both lists whatever one of them
// does, and names each file that failed, and only those.
TEST_F(StoredFiles, EveryFileOfAnOptionsSaveIsTriedAndEachFailureNamed) {
    TOptionsRecord options;
    options.WhiteList = {"*@example.org"};
    options.BlackList = {"*@spam.example"};
    const std::vector<std::string> all = {"TelvoPop.ini", "WhiteList.mvdat", "BlackList.mvdat"};
    for (const std::vector<std::string>& pipes : std::vector<std::vector<std::string>>{
             {"WhiteList.mvdat"}, {"WhiteList.mvdat", "BlackList.mvdat"}, {"TelvoPop.ini"}}) {
        SCOPED_TRACE(JoinStrings(pipes, " "));
        TempDir dir;
        for (const std::string& name : pipes) ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
        std::string error;
        ASSERT_TRUE(EndsWithoutWaitingOn(dir.file(pipes[0]), [&] {
            try {
                SaveOptions(dir.file("TelvoPop.ini"), options, {});
            } catch (const std::exception& e) {
                error = e.what();
            }
        }));
        for (const std::string& name : all) {
            const bool pipe = std::find(pipes.begin(), pipes.end(), name) != pipes.end();
            EXPECT_EQ(Contains(error, "Cannot write \"" + dir.file(name) + "\": it is not a file"), pipe)
                << name << ": " << error;
            EXPECT_EQ(IsPipe(dir.file(name)), pipe) << name;
            if (!pipe) {
                EXPECT_FALSE(dir.read(name).empty()) << name;
            }
        }
        EXPECT_EQ(SplitString(error, '\n').size(), pipes.size()) << error;
    }
}

// Viewed identifiers that are there but cannot be read say nothing of
// which messages were seen: the first check finds none of the box new
// (which could sound, notify and run rules for new mail on all of it),
// and mail that comes after is new as always. Read, they count as usual.
TEST_F(StoredFiles, UnreadableViewedIdentifiersMakeNoMessageNewAtTheFirstCheck) {
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "read" : "unreadable");
        TempDir dir;
        WriteSettings(dir);
        if (!readable) {
            ASSERT_TRUE(MakeUnreadable(dir.file("Account_1.ids"), Unreadable::NoRights));
        }
        RecordingView view;
        const telvo::test::WithoutReadingAnyFile modes;
        if (!modes.Skipped().empty()) GTEST_SKIP() << modes.Skipped();
        Notifier engine(&view);
        engine.Load(dir.path(), dir.path());
        test::FakeProtocol server;
        for (const char* id : {"one", "two"})
            server.box.push_back({id, test::MakeMessage("anna@example.org", id, std::string(id) + "@x")});
        engine.Accounts.Get(1)->Prot = &server;
        EXPECT_EQ(engine.CheckMail(1, true, false), 2);
        EXPECT_EQ(engine.Accounts.CountNew(1), readable ? 2 : 0);
        server.box.push_back({"three", test::MakeMessage("anna@example.org", "three", "three@x")});
        EXPECT_EQ(engine.CheckMail(1, true, false), 3);
        EXPECT_EQ(engine.Accounts.CountNew(1), 1);
    }
}

// A write killed before its rename leaves its new file beside the one it
// replaces; the next start takes those of TelvoPop's files away and
// nothing else.
TEST_F(StoredFiles, WhatKilledWritesLeftGoesAtTheNextStart) {
    TempDir dir;
    WriteSettings(dir);
    std::vector<std::string> left;
    for (const char* name : {"TelvoPop.ini", "Rules.ini", "WhiteList.mvdat", "Account_1.ids", "Account_12.ids",
                             "TelvoPop.customize"}) {
        // named as the write names them
        std::string temp = dir.file(std::string(".") + name + ".XXXXXX");
        const int fd = ::mkstemp(temp.data());
        ASSERT_GE(fd, 0);
        ::close(fd);
        left.push_back(temp);
    }
    const std::vector<std::string> kept = {".TelvoPop.ini.bak", ".TelvoPop.ini.abc12", ".telvo.ini.AbC123",
                                           ".Account_x.ids.AbC123", "TelvoPop.ini.AbC123", ".Rules.ini.AbC12-"};
    for (const std::string& name : kept) dir.write(name, "mine\r\n");
    fs::create_directory(dir.file(".BlackList.mvdat.AbC123"));

    RecordingView view;
    Notifier engine(&view);
    engine.Load(dir.path(), dir.path());
    for (const std::string& temp : left) EXPECT_FALSE(fs::exists(temp)) << temp;
    for (const std::string& name : kept) EXPECT_EQ(dir.read(name), "mine\r\n") << name;
    EXPECT_TRUE(fs::is_directory(dir.file(".BlackList.mvdat.AbC123")));
    EXPECT_EQ(engine.Accounts.Get(1)->Name, "Work");
}

// A fresh TelvoPop makes its folder and every file that holds a password,
// an address or a message for the user alone, whatever the umask lets
// others have.
TEST_F(StoredFiles, AFreshTelvoPopsFilesAreTheUsersAlone) {
    const mode_t umaskBefore = ::umask(022);
    TempDir base;
    const std::string folder = base.file("Telvo/");
    {
        RecordingView view;
        Notifier engine(&view);
        engine.Load(folder, base.path());
        EXPECT_EQ(ModeOf(folder), 0700);
        engine.Options.RememberViewed = true;
        engine.Options.LogRules = true;
        engine.Options.WhiteList = {"*@example.org"};
        engine.Options.BlackList = {"*@spam.example"};
        engine.Options.Password = "start";
        engine.SaveOptionsFile();
        auto acc = engine.AddAccount();
        acc->Name = "Work";
        acc->Password = "secret";
        acc->ViewedMsgIDs = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"1.5<a@x>"});
        SaveAccount(engine.IniName, 1, *acc, 1, engine.Options.CryptKey);
        engine.AddRule("Bills");
        SaveRules(engine.RuleName, engine.IniName, engine.Rules);
        engine.SavePosINI(TWindowPos{});
        engine.SaveState();
        AppendRuleLog(engine.LogRuleName, "Delete", "Bills", "anna@example.org", "Invoice", "Work");
        EXPECT_TRUE(view.errors.empty()) << view.errors[0];
    }
    ::umask(umaskBefore);
    for (const char* name : {"TelvoPop.ini", "Rules.ini", "WhiteList.mvdat", "BlackList.mvdat", "Account_1.ids",
                             "Rules.log"})
        EXPECT_EQ(ModeOf(folder + name), 0600) << name;
}

// The files an older build left open to others are the user's alone once
// TelvoPop has opened its folder (it may never write some of them again);
// a file without a secret keeps its mode, and so does one of another user.
TEST_F(StoredFiles, AnOlderBuildsFilesAreTightenedWhenTelvoPopOpensItsFolder) {
    TempDir dir;
    WriteSettings(dir);
    dir.write("Rules.log", "Date\tAction\tRuleName\tFrom\tSubject\tAccount\r\n");
    dir.write("Account_7.ids", "2.5<b@x>\r\n");  // of an account deleted since
    dir.write("TelvoPop.customize", "[Bar:Mail]\r\nActions=actCheckAll\r\n");
    const char* const secret[] = {"TelvoPop.ini", "Rules.ini", "WhiteList.mvdat", "BlackList.mvdat",
                                  "Account_1.ids", "Account_7.ids", "Rules.log"};
    for (const char* name : secret) ::chmod(dir.file(name).c_str(), 0644);
    ::chmod(dir.file("TelvoPop.customize").c_str(), 0644);
    ::chmod(dir.path().c_str(), 0755);
    const bool otherOwner = ::getuid() == 0 && ::chown(dir.file("Rules.log").c_str(), 65534, 65534) == 0;

    RecordingView view;
    Notifier engine(&view);
    engine.Load(dir.path(), dir.path());
    EXPECT_EQ(ModeOf(dir.path()), 0700);
    for (const char* name : secret)
        EXPECT_EQ(ModeOf(dir.file(name)), otherOwner && std::string(name) == "Rules.log" ? 0644 : 0600) << name;
    EXPECT_EQ(ModeOf(dir.file("TelvoPop.customize")), 0644);
    EXPECT_EQ(engine.Accounts.Get(1)->Name, "Work");  // read as before
}

// Settings TelvoPop cannot save (a folder it may not write, as on a
// read-only medium, or the settings behind a link into a folder moved
// away): the start says so in its one notice, the saves of the way out
// say nothing more, and a save the user asks for says why it failed.
TEST_F(StoredFiles, SettingsThatCannotBeSavedAreSaidAtStartAndOnlyThere) {
    struct Case {
        const char* what;
        bool link;
        std::string reason;
    };
    for (const Case& c : {Case{"a folder it may not write", false, kDenied},
                          Case{"behind a link into a folder gone", true, "whose folder is missing"}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteSettings(dir);
        const std::string ini = dir.file("TelvoPop.ini");
        if (c.link) {
            fs::remove(ini);
            fs::create_symlink("dots/TelvoPop.ini", ini);
        }
        const std::string before = c.link ? "" : dir.read("TelvoPop.ini");
        const telvo::test::WithoutReadingAnyFile modes;
        if (!modes.Skipped().empty()) GTEST_SKIP() << modes.Skipped();
        if (!c.link) {
            ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
        }
        told.clear();
        RecordingView view;
        Notifier engine(&view);
        engine.Load(dir.path(), dir.path());
        EXPECT_TRUE(engine.CannotSave());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(Contains(told[0], "Cannot write \"" + ini + "\"")) << told[0];
        EXPECT_TRUE(Contains(told[0], c.reason)) << told[0];
        EXPECT_TRUE(EndsStr(told[0], "TelvoPop cannot save its settings there: what is changed in this run is lost "
                                     "when it ends."))
            << told[0];

        told.clear();
        for (const bool sessionEnds : {false, true}) {
            engine.FShutDown = sessionEnds;
            engine.Quit();
            engine.SavesOfTheEnd([&] {
                engine.SavePosINI(TWindowPos{});
                engine.SaveOptionsAtTheEnd();
            });
        }
        EXPECT_TRUE(told.empty()) << told[0];
        EXPECT_TRUE(view.errors.empty()) << view.errors[0];
        try {
            engine.SaveOptionsFile();
            ADD_FAILURE() << "saved";
        } catch (const std::exception& e) {
            EXPECT_TRUE(Contains(e.what(), "Cannot write \"" + ini + "\"")) << e.what();
        }
        ::chmod(dir.path().c_str(), 0700);
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(ini));
            EXPECT_FALSE(fs::exists(dir.file("dots")));
        } else {
            EXPECT_EQ(dir.read("TelvoPop.ini"), before);
        }
    }
}

// A list kept behind a link: written through it while it holds
// addresses; emptied, its file goes and the link stays for the next ones.
TEST_F(StoredFiles, AListBehindALinkKeepsTheLinkWhenItEmpties) {
    TempDir dir;
    fs::create_directories(dir.file("dots"));
    fs::create_symlink("dots/WhiteList.mvdat", dir.file("WhiteList.mvdat"));
    RecordingView view;
    Notifier engine(&view);
    engine.Load(dir.path(), dir.path());
    engine.Options.WhiteList = {"*@example.org"};
    engine.SaveOptionsFile();
    EXPECT_EQ(dir.read("dots/WhiteList.mvdat"), "*@example.org\r\n");
    engine.Options.WhiteList.clear();
    engine.SaveOptionsFile();
    EXPECT_FALSE(fs::exists(dir.file("dots/WhiteList.mvdat")));
    ASSERT_TRUE(fs::is_symlink(dir.file("WhiteList.mvdat")));
    EXPECT_EQ(fs::read_symlink(dir.file("WhiteList.mvdat")), "dots/WhiteList.mvdat");
    engine.Options.WhiteList = {"*@example.net"};
    engine.SaveOptionsFile();
    EXPECT_EQ(dir.read("dots/WhiteList.mvdat"), "*@example.net\r\n");
    EXPECT_TRUE(fs::is_symlink(dir.file("WhiteList.mvdat")));
}

// A save that fails only on the way out (the folder became read-only
// since the start) is said once, in one notice for every file: not again
// by the next save of the end that fails alike, nor later in the run.
TEST_F(StoredFiles, AFailureOfTheEndIsSaidOnceForAllItsSaves) {
    for (const bool sessionEnds : {false, true}) {
        SCOPED_TRACE(sessionEnds ? "session ends" : "quit");
        TempDir dir;
        WriteSettings(dir);
        RecordingView view;
        Notifier engine(&view);
        engine.Load(dir.path(), dir.path());
        ASSERT_FALSE(engine.CannotSave());
        engine.Accounts.Get(1)->ViewedMsgIDs =
            std::make_shared<std::vector<std::string>>(std::vector<std::string>{"2.5<b@x>"});
        const telvo::test::WithoutReadingAnyFile modes;
        if (!modes.Skipped().empty()) GTEST_SKIP() << modes.Skipped();
        ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
        engine.FShutDown = sessionEnds;
        told.clear();
        // As the window's end: the engine's quit, then its close.
        engine.SavesOfTheEnd([&] {
            engine.SaveState();
            engine.SavePosINI(TWindowPos{});
            engine.SaveState();
            engine.SavePosINI(TWindowPos{});
            engine.SaveOptionsAtTheEnd();
        });
        engine.SavePosINI(TWindowPos{});
        ::chmod(dir.path().c_str(), 0700);
        const std::vector<std::string>& said = sessionEnds ? told : view.errors;
        EXPECT_TRUE((sessionEnds ? view.errors : told).empty());
        ASSERT_EQ(said.size(), 1u);
        for (const char* name : {"TelvoPop.ini", "Account_1.ids", "WhiteList.mvdat", "BlackList.mvdat"}) {
            const std::string line = "Cannot write \"" + dir.file(name) + "\": " + kDenied;
            const size_t at = said[0].find(line);
            EXPECT_NE(at, std::string::npos) << name << ": " << said[0];
            EXPECT_EQ(said[0].find(line, at + 1), std::string::npos) << name << " twice: " << said[0];
        }
    }
}

// A save on the way out that cannot be written is said in a box; at the
// end of the session, when no one would answer the box and it would hold
// the end, it is said without waiting.
TEST_F(StoredFiles, AFailedSaveAtTheEndOfTheSessionHoldsNothingUp) {
    for (bool sessionEnds : {false, true}) {
        SCOPED_TRACE(sessionEnds ? "session ends" : "quit");
        TempDir dir;
        RecordingView view;
        Notifier engine(&view);
        engine.Load(dir.path(), dir.path());
        engine.IniName = dir.file("gone/TelvoPop.ini");  // a folder no longer there
        engine.FShutDown = sessionEnds;
        told.clear();
        engine.SavePosINI(TWindowPos{});
        EXPECT_EQ(view.errors.size(), sessionEnds ? 0u : 1u);
        ASSERT_EQ(told.size(), sessionEnds ? 1u : 0u);
        if (sessionEnds) {
            EXPECT_NE(told[0].find(engine.IniName), std::string::npos) << told[0];
        }
    }
}

}  // namespace stored_files_test
}  // namespace telvo::notifier
