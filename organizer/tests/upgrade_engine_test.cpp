// The upgrade run end to end on the xBase engine's executor.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "test_env.h"
#include "upgrade.h"
#include "xbase_fixture.h"

namespace fs = std::filesystem;

namespace telvo {
namespace {

// Reads one field of every row, in file order, as text, so a test can compare a whole column with
// a list.
std::vector<std::string> Column(const std::string& path, const char* field) {
    xbase::Table t;
    t.Open(path, true, true);
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.Field(field).AsString());
    return values;
}

// Appends one row per value and sets only the named field; the other fields keep whatever Append
// gave them.
void AddRows(const std::string& path, const char* field, const std::vector<std::string>& values) {
    xbase::Table t;
    t.Open(path);
    for (const auto& v : values) {
        t.Append();
        t.Field(field).SetString(v);
        t.Post();
    }
}

// Builds two sets of tables: the program's pristine set in the current structure, and the user's
// older set one column short. Each set holds rows that show which side a value came from.
class EngineUpgrade : public testing::Profile {
protected:
    void SetUp() override {
        Profile::SetUp();
        pristine = root + "program/Data";
        telvo = root + "data/Telvo";
        fs::create_directories(pristine);
        testing::WriteFixtureTables(pristine, true);
        AddRows(pristine + "/title.dbf", "TITLE", {"Mr", "Dr"});
        AddRows(pristine + "/global.dbf", "COMPANY", {"pristine"});
        AddRows(pristine + "/resource.dbf", "RESNAME", {"Calendar"});
        fs::create_directories(telvo + "/Data");
        testing::WriteFixtureTables(telvo + "/Data", false);  // one column fewer
        AddRows(telvo + "/Data/events.dbf", "CAPTION", {"one", "two", "three"});
        AddRows(telvo + "/Data/taskpad.dbf", "SUBJECT", {"task a", "task b"});
        AddRows(telvo + "/Data/title.dbf", "TITLE", {"Prof", "Dr"});
        AddRows(telvo + "/Data/global.dbf", "COMPANY", {"mine"});
        std::vector<std::string> calendars;
        // There are twenty user calendars against one pristine one. A count of 20 afterwards shows
        // the pristine row was not added; a merge would give 21.
        for (int i = 0; i < 20; ++i) calendars.push_back("Calendar " + std::to_string(i));
        AddRows(telvo + "/Data/resource.dbf", "RESNAME", calendars);
    }
    std::string pristine, telvo;
};

TEST_F(EngineUpgrade, OldRowsLandInTheNewStructure) {
    TfrmUpgrade u;
    u.prompts = Prompts();
    u.programVersion = "2009.7.1.0";
    u.programDataFolder = pristine;
    // On failure, the last message shown is printed so the output says which step refused.
    ASSERT_TRUE(u.CheckDataVersion(telvo + "/")) << (messages.empty() ? "" : messages.back());

    xbase::Table events;
    events.Open(telvo + "/Data/events.dbf", true, true);
    EXPECT_GE(events.FieldIndex("PRIORITY"), 0);  // the current structure
    events.Close();
    EXPECT_EQ(Column(telvo + "/Data/events.dbf", "CAPTION"),
              (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(Column(telvo + "/Data/taskpad.dbf", "SUBJECT"), (std::vector<std::string>{"task a", "task b"}));
    // title is merged: pristine {Mr, Dr} and user {Prof, Dr} come out once each and sorted, giving
    // Dr, Mr, Prof.
    EXPECT_EQ(Column(telvo + "/Data/title.dbf", "TITLE"), (std::vector<std::string>{"Dr", "Mr", "Prof"}));
    // global keeps only the user's row; the pristine row is not brought in.
    EXPECT_EQ(Column(telvo + "/Data/global.dbf", "COMPANY"), std::vector<std::string>{"mine"});
    EXPECT_EQ(Column(telvo + "/Data/resource.dbf", "RESNAME").size(), 20u);  // every calendar kept
    EXPECT_EQ(ReadDataVersion(telvo), "2009.7.1.0");
    EXPECT_FALSE(fs::exists(telvo + "/Data/temp.dbf"));
}

TEST_F(EngineUpgrade, AnUnreadableOldTableStopsTheUpgradeWithNothingChanged) {
    const std::string events = Read(telvo + "/Data/events.dbf");
    // Files broken in earlier rounds stay broken, so later rounds run with more than one
    // unreadable table; the last message must still name the table just broken.
    for (const char* broken : {"taskpad.dbf", "resource.dbf", "global.dbf"}) {
        SCOPED_TRACE(broken);
        messages.clear();
        Write(telvo + "/Data/" + broken, "this is not a table");
        TfrmUpgrade u;
        u.prompts = Prompts();
        u.programVersion = "2009.7.1.0";
        u.programDataFolder = pristine;
        EXPECT_FALSE(u.CheckDataVersion(telvo + "/"));
        EXPECT_EQ(Read(telvo + "/Data/" + broken), "this is not a table");
        EXPECT_EQ(Read(telvo + "/Data/events.dbf"), events);
        // "0.0" is the version the untouched folder reports, which shows nothing was written.
        EXPECT_EQ(ReadDataVersion(telvo), "0.0");
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find(broken), std::string::npos) << messages.back();
        for (const auto& m : messages) EXPECT_EQ(m.find("Telvo has been upgraded"), std::string::npos);
    }
}

}  // namespace
}  // namespace telvo
