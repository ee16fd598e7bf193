/*
 * Checks the upgrade form's version arithmetic and its lookup-table names. It then drives
 * CheckDataVersion against a profile of pristine program tables and older user tables, with a
 * RecordingServer standing in for the command server. The fixture snapshots every file of the user
 * folder before each run. The tests compare that snapshot afterwards, look up the logged commands
 * and their arguments, and inject failures either before a named step or at a command. Each run
 * must end either upgraded with the success notice, or with the folder as it was and no work
 * folders beside it.
 */
#include "upgrade.h"

#include <gtest/gtest.h>

namespace telvo {
namespace {

// The number is minor + 500 * major, and only the first two parts count: "2009.7.1.0" and "2009.7"
// both give 7 + 1004500 = 1004507.
TEST(VersionNumbers, Table) {
    struct Case {
        const char* text;
        bool ok;
        long long number;
    };
    for (const Case& c : std::initializer_list<Case>{{"2009.7.1.0", true, 7 + 500 * 2009LL},
                                                    {"2010.1", true, 1 + 500 * 2010LL},
                                                    {"2009.7", true, 7 + 500 * 2009LL},
                                                    {"", true, 0},
                                                    {"  ", true, 0},
                                                    {"3", true, 1500},
                                                    {"x.1", false, 0},
                                                    {"1.y", false, 0}}) {
        // n starts at -1 so that a success which left n unset would show up.
        long long n = -1;
        EXPECT_EQ(VersionNumber(c.text, n), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.number) << c.text;
        }
    }
}

// Names match whole and without regard to case; a prefix such as "tit" or "task" does not count.
TEST(LookupTables, WholeNamesOnly) {
    for (const char* yes : {"title.dbf", "TITLE.DBF", "mr_ms.dbf", "taskcat.dbf", "shipvia.dbf"})
        EXPECT_TRUE(TfrmUpgrade::IsLookupTable(yes)) << yes;
    for (const char* no : {"events.dbf", "task.dbf", "on.dbf", "ship.dbf", "tit.dbf"})
        EXPECT_FALSE(TfrmUpgrade::IsLookupTable(no)) << no;
}

}  // namespace
}  // namespace telvo

// ---- the upgrade run, with a recording command server -------------------

#include <filesystem>
#include <map>

#include "common/inifile.h"
#include "common/text.h"
#include "folderlock.h"
#include "test_env.h"
#include "xbase_fixture.h"

namespace fs = std::filesystem;

namespace telvo {
namespace {

struct Command {
    std::string text;
    std::vector<std::string> args;
};

// Logs each command before deciding whether to throw, so the failing command is still in the log.
class RecordingServer : public UpgradeServer {
public:
    RecordingServer(std::vector<Command>& log, std::string failOn) : log_(log), failOn_(std::move(failOn)) {}
    void Execute(std::string_view command, const std::vector<std::string>& args) override {
        log_.push_back({std::string(command), args});
        if (!failOn_.empty() && command == failOn_) throw std::runtime_error("command failed");
    }

private:
    std::vector<Command>& log_;
    std::string failOn_;
};

// Keys are paths relative to folder and values are the full contents. Only regular files are kept,
// so an empty folder left behind is not seen here; that is why the tests check the work folders
// separately.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

class Upgrade : public testing::Profile {
protected:
    void SetUp() override {
        Profile::SetUp();
        pristine = root + "program/Data";
        telvo = root + "data/Telvo";
        fs::create_directories(pristine);
        testing::WriteFixtureTables(pristine, true);
        Write(pristine + "/settings.bin", "pristine settings");
        Write(pristine + "/defaults.xml", "pristine xml");
        fs::create_directories(telvo + "/Data");
        testing::WriteFixtureTables(telvo + "/Data", false);
        xbase::Table events;
        events.Open(telvo + "/Data/events.dbf");
        events.Append();
        events.Field("ID").SetString("{old-event}");
        events.Post();
        events.Close();
        Write(telvo + "/Data/settings.bin", "my settings");
        Write(telvo + "/Data/Custom.dbf", "a table of my own");
        Write(telvo + "/Backup/events.dbf", "a same-named copy elsewhere");
        Write(telvo + "/telvo.ini", "[Colors]\r\nBack=1\r\n");
        before = Snapshot(telvo);
    }

    // Each createServer call builds a new RecordingServer that writes into the fixture's shared
    // commands log. failOn is copied into the lambda so it outlives this call.
    TfrmUpgrade Make(const std::string& failOn = {}) {
        TfrmUpgrade u;
        u.prompts = Prompts();
        u.programVersion = "2009.7.1.0";
        u.programDataFolder = pristine;
        u.createServer = [this, failOn] { return std::make_unique<RecordingServer>(commands, failOn); };
        return u;
    }

    // Concatenates, in log order, the arguments of every command whose text matches exactly.
    std::vector<std::string> ArgsOf(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& c : commands)
            if (c.text == text)
                for (const auto& a : c.args) out.push_back(a);
        return out;
    }

    std::string pristine, telvo;
    std::map<std::string, std::string> before;
    std::vector<Command> commands;
};

TEST_F(Upgrade, RunsTheCommandsAndKeepsSettings) {
    TfrmUpgrade u = Make();
    ASSERT_TRUE(u.CheckDataVersion(telvo + "/"));
    // The first message is the question that names the data's version; a folder without a version
    // reads as (Unknown).
    EXPECT_NE(messages.front().find("the data you want to open is (Unknown)\r"), std::string::npos);
    EXPECT_EQ(messages.back(), "Telvo has been upgraded ");
    EXPECT_EQ(ReadDataVersion(telvo), "2009.7.1.0");
    EXPECT_EQ(TIniFile(telvo + "/telvo.ini").ReadString("Colors", "Back", ""), "1");  // same file

    // Paths and names reach the server as arguments only.
    EXPECT_EQ(ArgsOf("set default to ?"), std::vector<std::string>{telvo + "xoxx/Data"});
    const auto appended = ArgsOf("appe from ?");
    EXPECT_NE(std::find(appended.begin(), appended.end(), telvo + "xox/Data/events.dbf"), appended.end());
    // No command text contains the temporary root, which shows that paths travel only as
    // arguments.
    for (const auto& c : commands) EXPECT_EQ(c.text.find(root), std::string::npos) << c.text;
    // The same-named table under Backup is not appended; only the Data folder's tables are.
    for (const auto& a : appended) EXPECT_EQ(a.find("Backup"), std::string::npos) << a;

    // The lookup table is merged without duplicates.
    auto at = std::find_if(commands.begin(), commands.end(),
                           [](const Command& c) { return c.text.find("SELECT") == 0; });
    ASSERT_NE(at, commands.end());
    EXPECT_EQ(at->text, "SELECT * from title DISTINCT ORDER BY title INTO TABLE Temp");
    // The two commands between SELECT and zap are not pinned; only the order SELECT, then zap,
    // then append from temp is.
    EXPECT_EQ((at + 3)->text, "zap ");
    EXPECT_EQ((at + 4)->text, "appe from temp ");

    // Settings files and tables that are not the program's stay as they were.
    auto after = Snapshot(telvo);
    for (const char* kept : {"Data/settings.bin", "Data/Custom.dbf", "Backup/events.dbf"})
        EXPECT_EQ(after[kept], before[kept]) << kept;
    // defaults.xml exists only in the pristine data and must not appear in the user's Data folder.
    EXPECT_EQ(after.count("Data/defaults.xml"), 0u);  // stripped, never copied
    for (const char* gone : {"xox", "xoxx", "xoxb"}) EXPECT_FALSE(fs::exists(telvo + gone)) << gone;
}

TEST_F(Upgrade, EveryFailureLeavesTheOldDataIntact) {
    struct Case {
        const char* step;     // injected before this step
        const char* command;  // or this command fails
    };
    // The first six cases throw from beforeStep at the named step. The last three leave step empty
    // and make the server throw on that command instead.
    for (const Case& c : std::initializer_list<Case>{{"move away", ""},
                                                    {"copy", ""},
                                                    {"strip", ""},
                                                    {"table events.dbf", ""},
                                                    {"copy back", ""},
                                                    {"move back", ""},
                                                    {"", "appe from ?"},
                                                    {"", "zap "},
                                                    {"", "set default to ?"}}) {
        SCOPED_TRACE(std::string(c.step) + c.command);
        // Both logs are cleared for each case, so each round's checks see only their own run.
        messages.clear();
        commands.clear();
        TfrmUpgrade u = Make(c.command);
        const std::string step = c.step;
        u.beforeStep = [step](std::string_view s) {
            if (s == step) throw std::runtime_error("injected");
        };
        EXPECT_FALSE(u.CheckDataVersion(telvo + "/"));
        // The whole folder must match the snapshot byte for byte, including the settings, the
        // custom tables and telvo.ini.
        EXPECT_EQ(Snapshot(telvo), before);
        for (const char* gone : {"xox", "xoxx", "xoxb"}) EXPECT_FALSE(fs::exists(telvo + gone)) << gone;
        for (const auto& m : messages) EXPECT_EQ(m.find("Telvo has been upgraded"), std::string::npos);
    }
}

TEST_F(Upgrade, RefusalsAndDeclines) {
    TfrmUpgrade u = Make();
    // Cancel declines the opening question, so no server command runs.
    answer = platform::MessageAnswer::Cancel;
    EXPECT_FALSE(u.CheckDataVersion(telvo + "/"));
    EXPECT_EQ(messages.back(), "Update aborted");
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(Snapshot(telvo), before);

    messages.clear();
    answer = platform::MessageAnswer::Ok;
    // A share path names the computer and is never upgraded here.
    EXPECT_FALSE(u.CheckDataVersion("/" + telvo + "/"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("You cannot open the database\r\rPlease go to computer \r\rtmp\r\r", 0), 0u)
        << messages[0];

    // Another instance holding the folder keeps the upgrade out.
    messages.clear();
    // With a second holder on the folder the upgrade is refused, and the caller's own lock, passed
    // in, is still held afterwards.
    TelvoFolderLock other;
    ASSERT_TRUE(other.TryShared(telvo + "/"));
    TelvoFolderLock mine;
    ASSERT_TRUE(mine.TryShared(telvo + "/"));
    EXPECT_FALSE(u.CheckDataVersion(telvo + "/", &mine));
    EXPECT_EQ(messages.back().rfind("Someone is busy on the address book", 0), 0u);
    EXPECT_TRUE(mine.Held());
    EXPECT_EQ(Snapshot(telvo), before);

    // Equal versions open without a question.
    messages.clear();
    // The same u is reused here. Once the folder reports the program's version, CheckDataVersion
    // returns true without asking anything.
    WriteDataVersion(telvo, "2009.7.1.0");
    EXPECT_TRUE(u.CheckDataVersion(telvo + "/"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Upgrade, MissingServerIsReported) {
    TfrmUpgrade u = Make();
    // A factory that returns a null server is reported, and the folder is left as it was.
    u.createServer = [] { return std::unique_ptr<UpgradeServer>(); };
    EXPECT_FALSE(u.CheckDataVersion(telvo + "/"));
    EXPECT_EQ(messages.back().rfind("Telvo could not connect to the upgrade dll", 0), 0u);
    EXPECT_EQ(Snapshot(telvo), before);
}

}  // namespace
}  // namespace telvo
