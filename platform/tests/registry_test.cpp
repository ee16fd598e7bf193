/*
 * Exercises Registry, a store of typed values under backslash-separated keys kept in one file.
 * Each test writes through Registry objects on its own store path and checks what reads, key
 * listings and deletions return afterwards, sometimes after a reopen. Two objects on one store and
 * two peer processes check that writes re-read the file and lose nothing. Other cases cover the
 * file's mode, skipped bad lines, leftover files, failing stores, and the desktop autostart
 * entries mirrored from the run key.
 */
#include "platform/registry.h"

#include "platform/folders.h"
#include "test_env.h"

#include <sys/stat.h>

namespace telvo::platform {
namespace {

using testing::Peer;
using testing::PlatformTest;
using testing::WriteText;

using Names = std::vector<std::string>;

class RegistryTest : public PlatformTest {
protected:
    // Every RegistryTest works on the store at this path under the fixture's Path.
    std::string Store() const { return Path("store/registry.ini"); }
};

TEST_F(RegistryTest, DefaultStoreIsInUserFolder) {
    Registry registry;
    // With no path given, the store lands in data/Telvo under the fixture's root_.
    EXPECT_EQ(registry.StoreFile(), root_ + "data/Telvo/registry.ini");
}

TEST_F(RegistryTest, ValuesSurviveAReopenWithTheirTypes) {
    // The text holds CR LF, quotes, a tab, backslashes, a control byte and non-ASCII letters, all
    // of which must survive the file; the bytes are built with an explicit length of 6 so the
    // leading NUL is kept.
    const std::string text = "line one\r\nline \"two\"\ttab \\ back\\slash \x01 ünï";
    const std::string bytes("\x00\x01\xff\x7f\n\"", 6);
    {
        // The writer is destroyed at the end of this block, so every value below is read back from
        // the file by a fresh object.
        Registry registry(Store());
        registry.WriteString("Software\\Telvo\\Calendar", "Text", text);
        registry.WriteString("Software\\Telvo\\Calendar", "Empty", "");
        // An empty value name is a value of its own, distinct from the one named Empty.
        registry.WriteString("Software\\Telvo\\Calendar", "", "default value");
        registry.WriteString("Software\\Telvo\\Calendar", "odd \"name\"=[x]", "v");
        registry.WriteInteger("Software\\Telvo\\Calendar", "Min", INT64_MIN);
        registry.WriteInteger("Software\\Telvo\\Calendar", "Max", INT64_MAX);
        registry.WriteBinary("Software\\Telvo\\Calendar", "Pattern", bytes);
    }
    Registry reopened(Store());
    const std::string key = "Software\\Telvo\\Calendar";
    EXPECT_EQ(reopened.ReadString(key, "Text"), text);
    EXPECT_TRUE(reopened.ValueExists(key, "Empty"));
    // Because Empty exists, its stored empty string is returned and the default "def" is not used.
    EXPECT_EQ(reopened.ReadString(key, "Empty", "def"), "");
    EXPECT_EQ(reopened.ReadString(key, ""), "default value");
    EXPECT_EQ(reopened.ReadString(key, "odd \"name\"=[x]"), "v");
    EXPECT_EQ(reopened.ReadInteger(key, "Min"), INT64_MIN);
    EXPECT_EQ(reopened.ReadInteger(key, "Max"), INT64_MAX);
    EXPECT_EQ(reopened.ReadBinary(key, "Pattern"), bytes);
    auto v = reopened.ReadValue(key, "Pattern");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, RegistryValue::Type::Binary);
}

TEST_F(RegistryTest, MissingOrOtherTypeGivesDefault) {
    Registry registry(Store());
    registry.WriteInteger("Software\\Telvo", "Count", 3);
    registry.WriteString("Software\\Telvo", "Name", "12");
    // A value of another type is never converted: the string "12" does not read as the integer 12,
    // and the default is returned instead.
    EXPECT_EQ(registry.ReadString("Software\\Telvo", "Count", "def"), "def");
    EXPECT_EQ(registry.ReadInteger("Software\\Telvo", "Name", -1), -1);
    EXPECT_EQ(registry.ReadBinary("Software\\Telvo", "Name"), "");
    EXPECT_EQ(registry.ReadInteger("Software\\Other", "Count", 9), 9);
    EXPECT_FALSE(registry.ReadValue("Software\\Telvo", "Nothing"));
    // Overwriting changes the type.
    registry.WriteString("Software\\Telvo", "Count", "three");
    EXPECT_EQ(registry.ReadString("Software\\Telvo", "Count"), "three");
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndKeepFirstSpelling) {
    Registry registry(Store());
    registry.WriteString("Software\\Telvo\\StartAt", "LastView", "Day");
    // Differently cased key and name address the same value, which takes the new data but keeps
    // the spelling first written; leading, trailing and doubled backslashes are dropped.
    registry.WriteString("SOFTWARE\\telvo\\startat", "lastview", "Week");
    registry.WriteString("\\Software\\\\Telvo\\StartAt\\", "Other", "x");
    EXPECT_EQ(registry.ReadString("software\\TELVO\\StartAt", "LASTVIEW"), "Week");
    EXPECT_EQ(registry.ValueNames("Software\\Telvo\\StartAt"), (Names{"LastView", "Other"}));
    EXPECT_EQ(registry.SubKeys("software"), (Names{"Telvo"}));
    EXPECT_TRUE(registry.KeyExists("SOFTWARE\\TELVO"));
    // A prefix of a key's name is not a key.
    EXPECT_FALSE(registry.KeyExists("Software\\Telv"));
}

TEST_F(RegistryTest, SubKeysAndDeletion) {
    Registry registry(Store());
    registry.WriteInteger("Software\\Telvo\\Feeds\\One", "a", 1);
    registry.WriteInteger("Software\\Telvo\\Feeds\\Two\\Deep", "b", 2);
    registry.WriteInteger("Software\\Telvo\\FeedsOld", "c", 3);
    registry.WriteInteger("Software\\Telvo", "d", 4);
    // Only direct children are listed: Two\Deep shows as Two, and FeedsOld is a sibling of Feeds,
    // not part of it.
    EXPECT_EQ(registry.SubKeys("Software\\Telvo"), (Names{"Feeds", "FeedsOld"}));
    EXPECT_EQ(registry.SubKeys("Software\\Telvo\\Feeds"), (Names{"One", "Two"}));
    EXPECT_EQ(registry.SubKeys("Software\\Nothing"), Names{});

    // Deletion matches the name regardless of case; the second call finds nothing and returns
    // false, as does a missing key.
    EXPECT_TRUE(registry.DeleteValue("Software\\Telvo", "D"));
    EXPECT_FALSE(registry.DeleteValue("Software\\Telvo", "d"));
    EXPECT_FALSE(registry.DeleteValue("Software\\Nothing", "d"));

    // DeleteKey removes the key together with everything below it.
    EXPECT_TRUE(registry.DeleteKey("software\\telvo\\feeds"));
    EXPECT_FALSE(registry.KeyExists("Software\\Telvo\\Feeds\\Two\\Deep"));
    EXPECT_FALSE(registry.KeyExists("Software\\Telvo\\Feeds"));
    EXPECT_EQ(registry.ReadInteger("Software\\Telvo\\FeedsOld", "c"), 3);  // a name sharing the prefix
    EXPECT_FALSE(registry.DeleteKey("Software\\Telvo\\Feeds"));
    // An empty key path deletes nothing and gives false.
    EXPECT_FALSE(registry.DeleteKey(""));
}

TEST_F(RegistryTest, ChangesByOthersAreSeenAndKept) {
    // Two objects on one file: each write re-reads the store first, so one object's values are not
    // overwritten by the other's older copy.
    Registry first(Store());
    Registry second(Store());
    first.WriteInteger("Software\\Telvo", "A", 1);
    EXPECT_EQ(second.ReadInteger("Software\\Telvo", "A"), 1);
    second.WriteInteger("Software\\Telvo", "B", 2);
    first.WriteInteger("Software\\Telvo", "C", 3);  // re-reads: B stays
    EXPECT_EQ(second.ValueNames("Software\\Telvo"), (Names{"A", "B", "C"}));
}

// A write killed before its rename leaves its new store beside the old
// one; the next change, under the store's lock, takes it away, and only
// that: other files that look alike stay.
TEST_F(RegistryTest, WhatAKilledWriteLeftGoesAtTheNextChange) {
    ForceDirectories(Path("store"));
    // Only names made of a dot, the store's name, a dot and six letters or digits count as
    // leftovers; a shorter suffix, a hyphen, a missing leading dot or another store's name are
    // kept.
    const Names left = {".registry.ini.Ab12Cd", ".registry.ini.000000"};
    const Names kept = {".registry.ini.bak", ".registry.ini.Ab-12C", "registry.ini.Ab12Cd", ".other.ini.Ab12Cd"};
    for (const auto& name : left) WriteText(Path("store/" + name), "half a store");
    for (const auto& name : kept) WriteText(Path("store/" + name), "mine");
    Registry registry(Store());
    // A missing integer with no default reads as 0.
    EXPECT_EQ(registry.ReadInteger("Software\\Telvo", "A"), 0);
    for (const auto& name : left) EXPECT_TRUE(FileExists(Path("store/" + name))) << name;  // reads take nothing
    registry.WriteInteger("Software\\Telvo", "A", 1);
    for (const auto& name : left) EXPECT_FALSE(FileExists(Path("store/" + name))) << name;
    for (const auto& name : kept) EXPECT_EQ(ReadFile(Path("store/" + name)), "mine") << name;
    EXPECT_EQ(registry.ReadInteger("Software\\Telvo", "A"), 1);
}

TEST_F(RegistryTest, StoreIsPrivateAndBadLinesAreSkipped) {
    Registry registry(Store());
    registry.WriteInteger("Software\\Telvo", "A", 1);
    struct stat st {};
    ASSERT_EQ(::stat(Store().c_str(), &st), 0);
    // After a write, the store is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Replacing the file by hand: a value before any key, a non-integer int, a bad hex digit, a
    // line without a value and an unterminated string are each skipped, while CR LF endings are
    // accepted.
    WriteText(Store(),
              "\"orphan\"=int:1\r\n[Software\\Telvo]\r\n\"A\"=int:x\r\n\"B\"=hex:0g\r\n"
              "garbage\r\n\"C\"=\"unterminated\r\n\"D\"=int:4\r\n\"E\"=hex:0A0b\r\n");
    EXPECT_EQ(registry.ValueNames("Software\\Telvo"), (Names{"D", "E"}));
    // Hex digits may be of either case: 0A0b gives bytes 0x0a and 0x0b.
    EXPECT_EQ(registry.ReadBinary("Software\\Telvo", "E"), "\x0a\x0b");
}

TEST_F(RegistryTest, UnreadableStoreFailsWritesAndIsNotReplaced) {
    // A folder at the store's path makes writes throw runtime_error, and reads return their
    // default while the folder stays in place.
    ForceDirectories(Store());  // a folder where the file should be
    Registry registry(Store());
    EXPECT_THROW(registry.WriteInteger("Software\\Telvo", "A", 1), std::runtime_error);
    EXPECT_EQ(registry.ReadInteger("Software\\Telvo", "A", 5), 5);
    EXPECT_TRUE(DirectoryExists(Store()));
    // A newline in a key name is refused with invalid_argument.
    EXPECT_THROW(registry.WriteString("Bad\nKey", "A", "x"), std::invalid_argument);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    Registry registry(Store());
    // The seed is written first so that the store exists before the peers start.
    registry.WriteInteger("Software\\Telvo\\Race", "seed", 0);
    const int count = 60;
    Peer a({"registry", Store(), "a", std::to_string(count)});
    Peer b({"registry", Store(), "b", std::to_string(count)});
    EXPECT_EQ(a.ReadLine(), "done");
    EXPECT_EQ(b.ReadLine(), "done");
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    auto names = registry.ValueNames("Software\\Telvo\\Race");
    // 2 * 60 + 1 = 121 names, so neither process overwrote the other's writes.
    EXPECT_EQ(names.size(), 2u * count + 1);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(registry.ReadInteger("Software\\Telvo\\Race", "a" + std::to_string(i), -1), i);
        EXPECT_EQ(registry.ReadInteger("Software\\Telvo\\Race", "b" + std::to_string(i), -1), i);
    }
}

class AutostartTest : public RegistryTest {
protected:
    // Reads the desktop file written for this autostart name.
    std::string Entry(const std::string& name) { return ReadFile(AutostartEntryPath(name)); }
    static std::string ExecLine(const std::string& entry) {
        auto pos = entry.find("\nExec=");
        // pos + 6 skips the six characters of "\nExec=" and the line runs to the next newline,
        // e.g. "\nExec=/a b\nX" gives "/a b"; an entry with no Exec line gives "".
        return pos == std::string::npos ? "" : entry.substr(pos + 6, entry.find('\n', pos + 1) - pos - 6);
    }
};

TEST_F(AutostartTest, RunValueWritesDesktopEntry) {
    Registry registry(Store());
    // WriteAutostart stores the command under kRunKey and writes a matching desktop file under
    // config/autostart in root_.
    WriteAutostart(registry, "Telvo", "/opt/telvo/telvo /autostart");
    EXPECT_EQ(registry.ReadString(kRunKey, "Telvo"), "/opt/telvo/telvo /autostart");
    EXPECT_EQ(AutostartEntryPath("Telvo"), root_ + "config/autostart/Telvo.desktop");
    EXPECT_EQ(Entry("Telvo"),
              "[Desktop Entry]\nType=Application\nName=Telvo\nExec=/opt/telvo/telvo /autostart\n"
              "X-GNOME-Autostart-enabled=true\n");

    DeleteAutostart(registry, "telvo");  // names ignore case
    EXPECT_FALSE(registry.ValueExists(kRunKey, "Telvo"));
    EXPECT_FALSE(FileExists(AutostartEntryPath("Telvo")));
}

TEST_F(AutostartTest, ExecQuotesArgumentsForTheDesktop) {
    struct Case {
        const char* command;
        const char* exec;  // as stored in the file
    };
    // The expected lines show that quoted arguments stay quoted, % is doubled, and inside quotes $
    // and the backquote each get two backslashes and a backslash becomes four; arguments holding ;
    // or ' get wrapped in double quotes.
    const Case cases[] = {
        {"\"/opt/my apps/telvo\" /min", "\"/opt/my apps/telvo\" /min"},
        {"/opt/telvo/feeds 100%", "/opt/telvo/feeds 100%%"},
        {"/bin/prog \"$HOME `id` a\\b\"", "/bin/prog \"\\\\$HOME \\\\`id\\\\` a\\\\\\\\b\""},
        {"/bin/prog a;b 'c'", "/bin/prog \"a;b\" \"'c'\""},
    };
    Registry registry(Store());
    for (const auto& c : cases) {
        WriteAutostart(registry, "Telvo", c.command);
        EXPECT_EQ(ExecLine(Entry("Telvo")), c.exec) << c.command;
    }
}

TEST_F(AutostartTest, EntryStaysInItsFolderAndOnItsLines) {
    Registry registry(Store());
    // A plain WriteString under kRunKey writes the desktop file too.
    registry.WriteString(kRunKey, "../../evil\nName", "/bin/prog\n--flag");  // plain writes mirror too
    std::string path = AutostartEntryPath("../../evil\nName");
    // Each slash and the newline become underscores, plus one at the front, so the file stays
    // inside the autostart folder.
    EXPECT_EQ(path, root_ + "config/autostart/_.._.._evil_Name.desktop");
    std::string entry = ReadFile(path);
    EXPECT_NE(entry.find("\nName=../../evil\\nName\n"), std::string::npos) << entry;
    // The newline in the command does not start a new line in the entry; it shows as a space.
    EXPECT_EQ(ExecLine(entry), "/bin/prog --flag");

    // Deleting Software\Microsoft takes the run key with it, and with it the mirrored desktop
    // file.
    registry.DeleteKey("Software\\Microsoft");
    EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace telvo::platform
