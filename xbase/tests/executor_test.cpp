// The upgrade's command strings carry old tables into the new structure.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;
namespace fs = std::filesystem;

namespace {
// Gives each test a fresh temporary root holding an empty "old" folder for the tables being
// carried over and a "new" folder that starts with the tables from WritePristineTables, which the
// commands then fill.
struct Folders {
    TempDir root;
    std::string oldData, newData;
    Folders() {
        oldData = root / "old";
        newData = root / "new";
        fs::create_directories(oldData);
        fs::create_directories(newData);
        WritePristineTables(newData);
    }
};

// Walks the table in record order, since no tag is set, and collects one field as text. With
// showDeleted left false, deleted records are skipped, so the same table can be read with and
// without them.
std::vector<std::string> Column(const std::string& path, const char* field, bool showDeleted = false) {
    EngineSettings s;
    s.showDeleted = showDeleted;
    Table t(s);
    t.Open(path);
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.Field(field).AsString());
    return out;
}

// Runs the commands in order with no arguments; the first one that throws stops the rest.
void RunAll(Executor& x, std::initializer_list<const char*> commands) {
    for (auto c : commands) x.Execute(c);
}
}  // namespace

// Trailing blanks, the abbreviation "appe" and mixed case are all accepted as written.
TEST(Executor, AppendFromCarriesRecordsIntoTheNewStructure) {
    Folders f;
    // An older "events" with fewer fields, a narrower caption, a field the
    // new structure dropped and a number kept as text.
    TableDef old;
    old.fields = {{"ID", FieldType::Character, 38, 0, false},       {"CAPTION", FieldType::Character, 100, 0, false},
                  {"START", FieldType::DateTime, 0, 0, true},       {"RECINFO", FieldType::General, 0, 0, true},
                  {"OBSOLETE", FieldType::Character, 10, 0, false}, {"LABELCOL", FieldType::Numeric, 10, 0, false},
                  {"MESS", FieldType::Memo, 0, 0, true}};
    Table::Create(f.oldData + "/EVENTS.DBF", old);
    // Forty bytes with 0x01 first, 0xFF last and zeros between, so a general field that dropped or
    // trimmed bytes at either end would compare unequal.
    std::string pattern(40, '\0');
    pattern[0] = 1, pattern[39] = char(0xFF);
    {
        Table t;
        t.Open(f.oldData + "/EVENTS.DBF");
        for (int i = 0; i < 3; ++i) {
            t.Append();
            t.Field("ID").SetString("{id-" + std::to_string(i) + "}");
            t.Field("CAPTION").SetString("Meeting " + std::to_string(i));
            t.Field("START").SetDateTime(45000.5 + i);
            t.Field("RECINFO").SetBytes(pattern);
            t.Field("LABELCOL").SetInteger(255 + i);
            t.Field("MESS").SetString("notes " + std::to_string(i));
            t.Post();
        }
        // Record 2 holds "{id-1}"; its deletion must survive the append.
        t.Go(2);
        t.Delete();
    }
    Executor x;
    // Each "?" is filled from the argument list, so the folder path is never parsed as command
    // text.
    x.Execute("set default to ?", {f.newData});
    RunAll(x, {"set sysformats on", "set point to \".\"", "set sysformats off"});
    RunAll(x, {"use", "use events.dbf excl", "set safety off "});
    x.Execute("appe from ?", {f.oldData + "/events.dbf"});
    x.Execute("Close databases");

    Table t;
    t.Open(f.newData, "events");
    // Three, not two: the deleted record is carried over and still counted.
    EXPECT_EQ(t.RecordCount(), 3u);
    t.SetTag("ID");
    ASSERT_TRUE(t.Seek("{id-2}"));
    EXPECT_EQ(t.Field("CAPTION").AsString(), "Meeting 2");
    // Record 2 was stored as 45000.5 + 2 and LABELCOL as 255 + 2, so 45002.5 and 257 show that
    // record 2's values came over.
    EXPECT_DOUBLE_EQ(t.Field("START").AsDateTime(), 45002.5);
    EXPECT_EQ(t.Field("RECINFO").AsBytes(), pattern);
    EXPECT_EQ(t.Field("LABELCOL").AsInteger(), 257);
    EXPECT_EQ(t.Field("MESS").AsString(), "notes 2");
    // REMDATE exists only in the new structure, so appended records leave it null.
    EXPECT_TRUE(t.Field("REMDATE").IsNull());
    // The deleted record came over deleted.
    EXPECT_FALSE(t.Seek("{id-1}"));
}

TEST(Executor, GlobalKeepsOnlyTheOldRecord) {
    Folders f;
    TableDef old;
    old.fields = {{"COMPANY", FieldType::Character, 40, 0, false}, {"CALSYNC", FieldType::DateTime, 0, 0, true}};
    Table::Create(f.oldData + "/global.dbf", old);
    {
        Table t;
        t.Open(f.oldData + "/global.dbf");
        t.Append();
        t.Field("COMPANY").SetString("Old Co");
        t.Field("CALSYNC").SetDateTime(45100.25);
        t.Post();
    }
    Executor x;
    x.Execute("set default to \"" + f.newData + "\"");
    // Here the path is quoted inside the command text instead of passed as an argument. Zap
    // empties the new table first, so only the old record remains afterwards.
    RunAll(x, {"use", "use global.dbf excl", "set safety off ", "zap "});
    x.Execute("appe from \"" + f.oldData + "/global.dbf\"");
    x.Execute("Close databases");
    EXPECT_EQ(Column(f.newData + "/global.dbf", "COMPANY"), std::vector<std::string>{"Old Co"});
}

TEST(Executor, ResourceKeepsItsFirstCalendar) {
    Folders f;
    {
        Table::Create(f.oldData + "/resource.dbf", PristineTables()[4].def);
        Table t;
        t.Open(f.oldData + "/resource.dbf");
        for (const char* n : {"Home", "Work", "Sport"}) {
            t.Append();
            t.Field("RESNAME").SetString(n);
            t.Post();
        }
        t.First();
        // Home is deleted in the old table, and "recall all" later brings it back.
        t.Delete();  // a deleted calendar is recalled by the upgrade
    }
    Executor x;
    x.Execute("set default to ?", {f.newData});
    RunAll(x, {"use", "use resource.dbf excl", "set safety off "});
    x.Execute("appe from ?", {f.oldData + "/resource.dbf"});
    // "go top", "skip 1" and "Delete next 10000" mark every record after the first, so only Home
    // stays visible while showDeleted still lists all three.
    RunAll(x, {"recall all ", "go top ", "skip 16 ", "Delete next 10000 ", "Pack ", "Go top ", "skip 1 ",
            "Delete next 10000 ", "use", "Close databases"});
    EXPECT_EQ(Column(f.newData + "/resource.dbf", "RESNAME"), std::vector<std::string>{"Home"});
    EXPECT_EQ(Column(f.newData + "/resource.dbf", "RESNAME", true),
              (std::vector<std::string>{"Home", "Work", "Sport"}));
}

TEST(Executor, LookupTablesMergeWithoutDuplicates) {
    Folders f;
    TableDef def;
    def.fields = {{"TITLE", FieldType::Character, 20, 0, false}};
    auto fill = [&](const std::string& path, std::initializer_list<const char*> rows) {
        Table::Create(path, def);
        Table t;
        t.Open(path);
        for (auto r : rows) {
            t.Append();
            t.Field("TITLE").SetString(r);
            t.Post();
        }
    };
    // After the append the new table holds Dr, Prof, Mr, Dr, Mr, Mrs. DISTINCT with ORDER BY into
    // Temp gives Dr, Mr, Mrs, Prof, and zap followed by "appe from temp" writes that back.
    fill(f.oldData + "/title.dbf", {"Mr", "Dr", "Mr", "Mrs"});
    fill(f.newData + "/title.dbf", {"Dr", "Prof"});
    Executor x;
    x.Execute("set default to ?", {f.newData});
    RunAll(x, {"use", "use title.dbf excl", "set safety off "});
    x.Execute("appe from ?", {f.oldData + "/title.dbf"});
    RunAll(x, {"Close databases ", "SELECT * from title DISTINCT ORDER BY title INTO TABLE Temp", "Close databases ",
            "use title.dbf excl", "zap ", "appe from temp ", "Close databases ", "clear memory", "close all"});
    EXPECT_EQ(Column(f.newData + "/title.dbf", "TITLE"), (std::vector<std::string>{"Dr", "Mr", "Mrs", "Prof"}));
}

TEST(Executor, CommandTextCannotBeSmuggledInThroughAPath) {
    Folders f;
    Executor x;
    x.Execute("set default to ?", {f.newData});
    x.Execute("use events excl");
    // Every one of these must throw even though an argument is supplied: text after a quoted
    // literal or after a "?", a quote inside the literal, a missing operand, an unknown verb, and
    // extra operands.
    for (const std::string& bad : std::vector<std::string>{"appe from \"" + f.oldData + "/x\" zap",      // a folder name ending the literal
                            "appe from \"" + f.oldData + "/a\"b.dbf\"",   // a quote inside the literal
                            "appe from ? zap", "set default to", "frobnicate", "zap now", "skip 1 2"}) {
        EXPECT_THROW(x.Execute(bad, {f.oldData}), Error) << bad;
    }
    // An argument is a value even when it looks like commands.
    EXPECT_THROW(x.Execute("appe from ?", {"x\" zap \""}), Error);
    // Events still has no records, so none of the rejected commands appended or zapped anything
    // before failing.
    Table t;
    x.Execute("use");
    t.Open(f.newData, "events");
    EXPECT_EQ(t.RecordCount(), 0u);
    EXPECT_THROW(x.Execute("use nosuchtable"), Error);
    EXPECT_THROW(x.Execute("pack"), Error);  // no table in use
    x.Execute("use events");
    // Use without excl opens the table shared, and pack then needs the exclusive mode.
    EXPECT_THROW(x.Execute("pack"), Error);  // not exclusive
}

TEST(Executor, ArgumentsAreTakenLiterally) {
    // A folder whose name holds a backslash, a quote and a blank.
    Folders f;
    // The backslash, the blank and the quote would break a command if the path were pasted into
    // it; passed through "?", the path is used byte for byte.
    std::string odd = f.root / "odd\\ \"folder";
    fs::create_directories(odd);
    TableDef def;
    def.fields = {{"TASKNAME", FieldType::Character, 30, 0, false}};
    Table::Create(odd + "/caltasks.dbf", def);
    {
        Table t;
        t.Open(odd + "/caltasks.dbf");
        t.Append();
        t.Field("TASKNAME").SetString("carried");
        t.Post();
    }
    Executor x;
    x.Execute("set default to ?", {f.newData});
    x.Execute("use ? excl", {"CalTasks.dbf"});
    x.Execute("appe from ?", {odd + "/caltasks.dbf"});
    x.Execute("use");
    EXPECT_EQ(Column(f.newData + "/CalTasks.dbf", "TASKNAME"), std::vector<std::string>{"carried"});
    // Opening and appending from the odd folder leaves the default folder as it was set.
    EXPECT_EQ(x.DefaultFolder(), f.newData);
}

TEST(Executor, OldWindowsTextBecomesUtf8) {
    Folders f;
    TableDef def;
    def.fields = {{"TASKNAME", FieldType::Character, 30, 0, false}};
    Table::Create(f.oldData + "/caltasks.dbf", def);
    {
        Table t;
        t.Open(f.oldData + "/caltasks.dbf");
        t.Append();
        // The literal is split after \xDF because a hex escape would otherwise take the following
        // "e" as another digit.
        t.Field("TASKNAME").SetString("Gr\xFC\xDF" "e \x80");  // Windows-1252 bytes
        t.Post();
        t.Append();
        t.Field("TASKNAME").SetString("Grüße");  // already UTF-8: kept
        t.Post();
    }
    Executor x;
    x.Execute("set default to ?", {f.newData});
    x.Execute("use CalTasks excl");
    x.Execute("appe from ?", {f.oldData + "/caltasks.dbf"});
    x.Execute("use");
    // The expected text shows 0xFC, 0xDF and 0x80 read as ü, ß and €, while text that is already
    // valid UTF-8 is not converted a second time.
    EXPECT_EQ(Column(f.newData + "/CalTasks.dbf", "TASKNAME"), (std::vector<std::string>{"Grüße €", "Grüße"}));
}
