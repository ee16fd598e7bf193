// TelvoPop's own files on a real desktop: a pipe (or another non-file)
// under one of their names never holds the program, and the files that hold
// passwords, addresses or messages are the user's alone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/text.h"
#include "notifier/engine.h"
#include "notifier/rules.h"
#include "notifier/settings.h"
#include "platform/hooks.h"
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
            return platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override { platform::setMessageHook(nullptr); }
    std::vector<std::string> told;
};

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
