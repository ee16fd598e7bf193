/*
 * Tests how LoadOneRecordTable reads the settings and user tables in a Profile folder. A missing
 * file is created with the default record and then reads back as Loaded. A damaged file is
 * reported once, kept beside itself as ".bad", and replaced by defaults. A valid stream with no
 * record gets the default record, and a file with the older 30-wide PassAnswer field still reads.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "protect.h"
#include "test_env.h"

namespace telvo {
namespace {

using testing::Profile;

TEST_F(Profile, MissingSettingsFileIsWrittenWithTheDefaults) {
    TMemData t = MakeSettingsTable();
    // The first load reports Created and the second reports Loaded, so the defaults reached the
    // file.
    EXPECT_EQ(LoadOneRecordTable(t, root + kSettingsFile, ApplySettingsDefaults, Prompts()), StreamLoad::Created);
    TMemData back = MakeSettingsTable();
    EXPECT_EQ(LoadOneRecordTable(back, root + kSettingsFile, ApplySettingsDefaults, Prompts()), StreamLoad::Loaded);
    ASSERT_EQ(back.RecordCount(), 1);
    EXPECT_EQ(back.AsInteger("PassTimeMinutes"), 0);
    EXPECT_FALSE(back.IsNull("PassTimeMinutes"));
    // The default MainPass is stored in protected form, not as an empty string.
    EXPECT_EQ(back.AsString("MainPass"), ProtectText(""));
    EXPECT_EQ(UnprotectText(back.AsString("MainPass")), "");
    struct Flag {
        const char* name;
        bool value;
    };
    for (const Flag& f : std::initializer_list<Flag>{
             {"UseMasterPassword", false}, {"LoadTelvoAtStartup", true}, {"TelvoPinned", true},
             {"DisplayGettingStarted", true}, {"ShowTelvoOnTaskbar", false}, {"Sizeable", true},
             {"VisableEmail", true}, {"VisableFavorites3", true}, {"WorkSun", false},
             {"WorkMon", true}, {"WorkFri", true}, {"WorkSat", false}, {"WorkTimeOnly", true}}) {
        EXPECT_EQ(back.AsBoolean(f.name), f.value) << f.name;
    }
    // These fields get no default and stay null.
    for (const char* unset : {"VisableFavorites4", "VisableTools2", "ShowGradient", "CurrentSE",
                              "Fontname", "TransparentColor"})
        EXPECT_TRUE(back.IsNull(unset)) << unset;
    EXPECT_EQ(back.AsString("EmailSignature"), "");
}

TEST_F(Profile, CorruptOrEmptySettingsFallBackToDefaults) {
    const std::string path = root + kSettingsFile;
    Write(path, std::string("Ver\x8f\xc2\xf5\x28\x5c\x8f\xfe\x3f\x01\x00\x00\x00\x05", 16));
    TMemData t = MakeSettingsTable();
    // The 16 bytes do not form a valid table stream, so the load gives Defaulted, one message with
    // the "The data is incorrect" text, and a ".bad" copy of the file.
    EXPECT_EQ(LoadOneRecordTable(t, path, ApplySettingsDefaults, Prompts()), StreamLoad::Defaulted);
    EXPECT_TRUE(t.AsBoolean("TelvoPinned"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("The data is incorrect"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(path + ".bad"));

    // A valid stream without a record gets the default record.
    TMemData empty = MakeSettingsTable();
    // Opened with no Append, the table is saved as a valid stream with zero records.
    empty.Open();
    Write(path, empty.SaveToBytes());
    TMemData t2 = MakeSettingsTable();
    EXPECT_EQ(LoadOneRecordTable(t2, path, ApplySettingsDefaults, Prompts()), StreamLoad::Defaulted);
    EXPECT_EQ(t2.RecordCount(), 1);
    EXPECT_TRUE(t2.AsBoolean("LoadTelvoAtStartup"));
}

TEST_F(Profile, OlderNarrowAnswerFieldStillReads) {
    // Files of earlier versions hold PassAnswer 30 wide, as plain text.
    TMemData old({{"PassQuestion", FieldType::String, 60}, {"PassAnswer", FieldType::String, 30}});
    old.Open();
    old.Append();
    old.SetString("PassQuestion", "Pet?");
    old.SetString("PassAnswer", "Rex");
    old.Post();
    old.SaveToFile(root + kSettingsFile);
    TMemData t = MakeSettingsTable();
    EXPECT_EQ(LoadOneRecordTable(t, root + kSettingsFile, ApplySettingsDefaults, Prompts()), StreamLoad::Loaded);
    // UnprotectText yields "Rex" whether the value was protected on load or kept plain, since
    // plain values read back unchanged.
    EXPECT_EQ(UnprotectText(t.AsString("PassAnswer")), "Rex");
    EXPECT_EQ(t.AsString("PassQuestion"), "Pet?");
}

TEST_F(Profile, UserPreferencesDefaults) {
    TMemData u = MakeUserTable();
    // The return value is not checked. The file is missing, so the defaults apply.
    LoadOneRecordTable(u, root + kUserFile, ApplyUserDefaults, Prompts());
    EXPECT_FALSE(u.AsBoolean("RunAtStartup"));
    EXPECT_FALSE(u.AsBoolean("StartInTray"));
    EXPECT_FALSE(u.AsBoolean("CloseTotray"));
    EXPECT_TRUE(u.AsBoolean("ShowCloseDialog"));
}

}  // namespace
}  // namespace telvo
