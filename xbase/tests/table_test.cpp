/*
 * Each test creates tables from a TableDef of fields and tags in a TempDir, writes them through
 * Append or Edit, the Field setters and Post, and usually reads them back through a fresh Table,
 * so values come from the files and not from memory. The tests cover round trips of every field
 * type and of nulls, navigation over deleted records, Cancel and refused values, the limits of the
 * date range, and locking between two openings in one process. They also cover file names in
 * another letter case, Post writing only changed fields, and text padded by other programs. The
 * last two open the tables in the program's Data folder and check the file modes of journal,
 * packed and recreated files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_support.h"
#include "xbase.h"

namespace fs = std::filesystem;
using namespace telvo::xbase;

namespace {

// One field per type plus PLAIN, the only one created with the last flag false, which the second
// record shows stays non-null; the tags cover an uppercased name, a date-plus-name key and a plain
// integer.
TableDef AllTypes() {
    TableDef d;
    d.fields = {
        {"NAME", FieldType::Character, 20, 0, true},   {"AMOUNT", FieldType::Numeric, 10, 2, true},
        {"RATE", FieldType::Float, 12, 4, true},       {"COUNT", FieldType::Integer, 0, 0, true},
        {"RATIO", FieldType::Double, 0, 3, true},      {"DAY", FieldType::Date, 0, 0, true},
        {"STAMP", FieldType::DateTime, 0, 0, true},    {"DONE", FieldType::Logical, 0, 0, true},
        {"NOTE", FieldType::Memo, 0, 0, true},         {"BLOB", FieldType::General, 0, 0, true},
        {"PLAIN", FieldType::Character, 5, 0, false},
    };
    d.tags = {{"NAME", "UPPER(NAME)"}, {"DAY", "DTOS(DAY)+NAME"}, {"COUNT", "COUNT"}};
    return d;
}
}  // namespace

TEST(Table, RoundTripsEveryFieldType) {
    TempDir dir;
    Table::Create(dir / "all.dbf", AllTypes());
    // The split literal keeps "b" out of the \x1a escape, and the explicit 12 keeps the leading
    // zero byte; CR LF and 0x1A must pass through unchanged.
    std::string blob("\x00\x01\xff\r\n\x1a" "binary", 12);
    {
        Table t;
        t.Open(dir / "all.dbf");
        t.Append();
        t.Field("NAME").SetString("Grüße");
        t.Field("AMOUNT").SetDouble(-1234.5);
        t.Field("RATE").SetString("3.1416");
        t.Field("COUNT").SetInteger(-7);
        t.Field("RATIO").SetDouble(0.125);
        t.Field("DAY").SetString("02/29/2024");
        // 45000 days after 1899-12-30 is 03/15/2023, and .75 of a day is 18:00, as the read below
        // expects.
        t.Field("STAMP").SetDateTime(45000.75);  // 18:00
        t.Field("DONE").SetBoolean(true);
        t.Field("NOTE").SetString("line one\r\nline two");
        t.Field("BLOB").SetBytes(blob);
        // Eight characters into a 5-wide field read back as "abcde".
        t.Field("PLAIN").SetString("abcdefgh");
        t.Post();
        t.Append();
        t.Post();  // every nullable field null
    }
    Table t;
    // The file name is given in upper case and a field name in lower case at the next read; both
    // must still match.
    t.Open(dir / "ALL.DBF");
    ASSERT_EQ(t.RecordCount(), 2u);
    t.Go(1);
    EXPECT_EQ(t.Field("name").AsString(), "Grüße");
    EXPECT_DOUBLE_EQ(t.Field("AMOUNT").AsDouble(), -1234.5);
    EXPECT_EQ(t.Field("AMOUNT").AsString(), "-1234.50");
    EXPECT_DOUBLE_EQ(t.Field("RATE").AsDouble(), 3.1416);
    EXPECT_EQ(t.Field("COUNT").AsInteger(), -7);
    EXPECT_DOUBLE_EQ(t.Field("RATIO").AsDouble(), 0.125);
    EXPECT_EQ(t.Field("DAY").AsString(), "02/29/2024");
    EXPECT_DOUBLE_EQ(t.Field("STAMP").AsDateTime(), 45000.75);
    EXPECT_EQ(t.Field("STAMP").AsString(), "03/15/2023 18:00:00");
    EXPECT_TRUE(t.Field("DONE").AsBoolean());
    EXPECT_EQ(t.Field("NOTE").AsString(), "line one\r\nline two");
    EXPECT_EQ(t.Field("BLOB").AsBytes(), blob);
    EXPECT_EQ(t.Field("PLAIN").AsString(), "abcde");
    for (int i = 0; i < t.FieldCount(); ++i) EXPECT_FALSE(t.Field(i).IsNull()) << t.FieldDefAt(i).name;
    t.Go(2);
    // FieldCount() - 1 leaves out PLAIN, the last field and the only non-nullable one.
    for (int i = 0; i < t.FieldCount() - 1; ++i) EXPECT_TRUE(t.Field(i).IsNull()) << t.FieldDefAt(i).name;
    EXPECT_FALSE(t.Field("PLAIN").IsNull());
    EXPECT_EQ(t.Field("NOTE").AsString(), "");
    // Null memos read as an empty string and null integers as zero.
    EXPECT_EQ(t.Field("COUNT").AsInteger(), 0);
}

TEST(Table, NavigationHidesDeletedRecordsAndKeepsEofBofRight) {
    TempDir dir;
    TableDef d;
    d.fields = {{"N", FieldType::Integer, 0, 0, false}};
    Table::Create(dir / "n.dbf", d);
    Table t;
    t.Open(dir / "n.dbf");
    // On an empty table First sets Eof and Bof together.
    t.First();
    EXPECT_TRUE(t.Eof() && t.Bof());
    t.Next();  // harmless on an empty table
    EXPECT_TRUE(t.Eof());
    for (int i = 1; i <= 5; ++i) {
        t.Append();
        t.Field("N").SetInteger(i);
        t.Post();
    }
    t.Go(3);
    t.Delete();
    EXPECT_EQ(t.Field("N").AsInteger(), 4);  // moved on to the next record
    t.Go(5);
    t.Delete();
    EXPECT_EQ(t.Field("N").AsInteger(), 4);  // no next: the one before
    std::vector<int64_t> seen;
    // The deleted records 3 and 5 are skipped.
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.Field("N").AsInteger());
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(t.Field("N").AsInteger(), 4);  // Eof stays on the last record
    t.Last();
    EXPECT_FALSE(t.Eof());
    t.Prior();
    t.Prior();
    EXPECT_EQ(t.Field("N").AsInteger(), 1);
    t.Prior();
    // Prior from the first visible record sets Bof.
    EXPECT_TRUE(t.Bof());
    // Skip counts only visible records, so two steps reach 4 over the deleted 3.
    t.Skip(2);
    EXPECT_EQ(t.Field("N").AsInteger(), 4);
    // Go reaches a deleted record by its number; Recall clears its mark, leaving only record 5
    // deleted.
    t.Go(3);
    t.Recall();
    EngineSettings all;
    all.showDeleted = true;
    Table u(all);
    u.Open(dir / "n.dbf");
    int count = 0, deleted = 0;
    for (u.First(); !u.Eof(); u.Next()) ++count, deleted += u.IsDeleted();
    EXPECT_EQ(count, 5);
    EXPECT_EQ(deleted, 1);
}

TEST(Table, CancelAndBadValuesLeaveTheRecordAlone) {
    TempDir dir;
    TableDef d;
    d.fields = {{"NAME", FieldType::Character, 5, 0, true},
                {"AMT", FieldType::Numeric, 5, 1, true},
                {"N", FieldType::Integer, 0, 0, true},
                {"DAY", FieldType::Date, 0, 0, true},
                {"OK", FieldType::Logical, 0, 0, true},
                {"NOTE", FieldType::Memo, 0, 0, true}};
    Table::Create(dir / "c.dbf", d);
    Table t;
    t.Open(dir / "c.dbf");
    t.Append();
    t.Field("NAME").SetString("äää");  // 6 bytes: cut at a character boundary
    t.Field("NOTE").SetString("kept");
    t.Post();
    // "ää" is 4 bytes; a third ä would need 6 in a 5-byte field.
    EXPECT_EQ(t.Field("NAME").AsString(), "ää");
    t.Edit();
    t.Field("NAME").SetString("new");
    t.Field("NOTE").SetString("dropped");
    // Cancel drops the field change and the memo change alike.
    t.Cancel();
    EXPECT_EQ(t.Field("NAME").AsString(), "ää");
    EXPECT_EQ(t.Field("NOTE").AsString(), "kept");
    // Cancelling an Append adds no record and returns to the record before.
    t.Append();
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 1u);
    EXPECT_EQ(t.Field("NOTE").AsString(), "kept");

    t.Edit();
    struct {
        const char* field;
        const char* text;
    } bad[] = {{"AMT", "12345.6"}, {"AMT", "abc"}, {"N", "1.5"}, {"N", "99999999999"},
               {"DAY", "02/30/2024"}, {"DAY", "soon"}, {"OK", "maybe"}};
    for (auto& b : bad) EXPECT_THROW(t.Field(b.field).SetString(b.text), Error) << b.field << "=" << b.text;
    EXPECT_THROW(t.Field("NOPE"), Error);
    // "-99.9" is exactly 5 characters with 1 decimal, so it fits.
    t.Field("AMT").SetString("-99.9");
    t.Field("DAY").SetString("12/31/1899");
    t.Field("OK").SetString(".T.");
    t.Post();
    EXPECT_EQ(t.Field("AMT").AsString(), "-99.9");
    EXPECT_EQ(t.Field("DAY").AsString(), "12/31/1899");
    // 12/31/1899 is day 1, one day after the 12/30/1899 origin.
    EXPECT_DOUBLE_EQ(t.Field("DAY").AsDateTime(), 1.0);
    EXPECT_TRUE(t.Field("OK").AsBoolean());
    t.Edit();
    t.Field("NOTE").SetNull();
    t.Field("AMT").SetNull();
    t.Post();
    EXPECT_TRUE(t.Field("NOTE").IsNull());
    EXPECT_TRUE(t.Field("AMT").IsNull());
    // Writing outside Edit or Append is refused.
    EXPECT_THROW(t.Field("NAME").SetString("x"), Error);
}

// Every time of the first and the last day of the range is a date; the
// days beyond are refused.
TEST(Table, TheRangeHoldsTheWholeOfItsFirstAndLastDay) {
    TempDir dir;
    TableDef d;
    d.fields = {{"STAMP", FieldType::DateTime, 0, 0, true}, {"DAY", FieldType::Date, 0, 0, true}};
    Table::Create(dir / "r.dbf", d);
    Table t;
    t.Open(dir / "r.dbf");
    struct Case {
        DateTime value;
        const char* shown;  // empty: refused
    };
    // Day 2958465 is 12/31/9999 and -693593 is 01/01/0001; one day beyond either end is refused.
    const Case cases[] = {
        {2958465.0, "12/31/9999 00:00:00"},
        {2958465.0 + 11.0 / 24, "12/31/9999 11:00:00"},
        {2958465.0 + 86399.0 / 86400, "12/31/9999 23:59:59"},
        {2958466.0, ""},
        {-693593.0, "01/01/0001 00:00:00"},
        {-693593.5, "01/01/0001 12:00:00"},  // the day less the time of day
        {-693594.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        t.Append();
        // An empty shown string marks a refused case, and Cancel discards its append.
        if (!*c.shown) {
            EXPECT_THROW(t.Field("STAMP").SetDateTime(c.value), Error);
            EXPECT_THROW(t.Field("DAY").SetDateTime(c.value), Error);
            t.Cancel();
            continue;
        }
        t.Field("STAMP").SetDateTime(c.value);
        t.Field("DAY").SetDateTime(c.value);
        t.Post();
        EXPECT_EQ(t.Field("STAMP").AsString(), c.shown);
        // The date field shows the first 10 characters, the day without the time.
        EXPECT_EQ(t.Field("DAY").AsString(), std::string(c.shown).substr(0, 10));
        // AsDateTime must return the stored value, negative fraction included.
        EXPECT_DOUBLE_EQ(t.Field("STAMP").AsDateTime(), c.value);
    }
}

TEST(Table, TwoOpeningsInOneProcessSeeEachOtherAndLockApart) {
    TempDir dir;
    TableDef d;
    d.fields = {{"NAME", FieldType::Character, 10, 0, true}};
    d.tags = {{"NAME", "UPPER(NAME)"}};
    Table::Create(dir / "Projects.dbf", d);
    EngineSettings s;
    s.sleep = [](int) {};
    Table a(s), b(s);
    // Opened by folder and alias, the alias in another letter case than the file.
    a.Open(dir.path.string(), "projects");  // other letter case than the file
    b.Open(dir / "PROJECTS.DBF");
    a.Append();
    a.Field("NAME").SetString("first");
    a.Post();
    // b sees a's append without reopening.
    EXPECT_EQ(b.RecordCount(), 1u);
    b.SetTag("NAME");
    ASSERT_TRUE(b.Seek("FIRST"));
    a.SetLockMode(LockMode::OnEdit);
    a.Edit();
    // a's Edit in OnEdit mode holds the record lock, so b can neither lock nor post.
    EXPECT_FALSE(b.LockRecord(1));
    b.Edit();
    b.Field("NAME").SetString("second");
    EXPECT_THROW(b.Post(), LockError);
    b.Cancel();
    a.Field("NAME").SetString("changed");
    a.Post();  // releases the lock taken by Edit
    EXPECT_TRUE(b.LockRecord(1));
    // Releases the lock b took just before.
    b.UnlockAll();
    b.Refresh();
    EXPECT_EQ(b.Field("NAME").AsString(), "changed");
    // The index follows a's change: the new key is found and the old one is gone.
    ASSERT_TRUE(b.Seek("CHANGED"));
    EXPECT_FALSE(b.Seek("FIRST"));
}

TEST(Table, AFileLockKeepsOtherWritersOut) {
    TempDir dir;
    TableDef d;
    d.fields = {{"NAME", FieldType::Character, 10, 0, true}};
    Table::Create(dir / "f.dbf", d);
    EngineSettings s;
    s.sleep = [](int) {};
    Table a(s), b(s);
    a.Open(dir / "f.dbf");
    b.Open(dir / "f.dbf");
    a.Append();
    a.Post();
    ASSERT_TRUE(a.LockFile());
    // Refresh and First put b on the record a appended, so the Delete below has a record to act
    // on.
    b.Refresh();
    b.First();
    EXPECT_FALSE(b.LockFile());
    EXPECT_FALSE(b.LockRecord(1));
    b.Append();
    EXPECT_THROW(b.Post(), LockError);
    b.Cancel();
    EXPECT_THROW(b.Delete(), LockError);
    a.Edit();  // the holder itself writes freely
    a.Field("NAME").SetString("mine");
    a.Post();
    a.Append();
    a.Post();
    a.UnlockAll();
    b.Append();
    b.Field("NAME").SetString("theirs");
    b.Post();
    // a's two appends and b's one.
    EXPECT_EQ(b.RecordCount(), 3u);
}

TEST(Table, CreateReplacesATableNamedInAnotherCase) {
    TempDir dir;
    TableDef d;
    d.fields = {{"A", FieldType::Character, 4, 0, true}};
    d.tags = {{"A", "A"}};
    Table::Create(dir / "events.dbf", d);
    d.fields.push_back({"B", FieldType::Memo, 0, 0, true});
    // Creating through an upper-case name must replace the lower-case files rather than add new
    // ones; the memo field added here brings the .fpt.
    Table::Create(dir / "EVENTS.DBF", d);
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"events.cdx", "events.dbf", "events.fpt"}));
    Table t;
    t.Open(dir / "Events.Dbf");
    EXPECT_EQ(t.FieldCount(), 2);
}

TEST(Table, PostOnlyWritesTheFieldsItChanged) {
    // Two users edit different fields of one record: both changes stay.
    TempDir dir;
    TableDef d;
    d.fields = {{"A", FieldType::Character, 10, 0, true}, {"B", FieldType::Character, 10, 0, true}};
    Table::Create(dir / "p.dbf", d);
    Table x, y;
    x.Open(dir / "p.dbf");
    y.Open(dir / "p.dbf");
    x.Append();
    x.Post();
    y.First();
    x.Edit();
    y.Edit();
    x.Field("A").SetString("from x");
    y.Field("B").SetString("from y");
    x.Post();
    // y's Post writes only B, so x's A survives.
    y.Post();
    x.Refresh();
    EXPECT_EQ(x.Field("A").AsString(), "from x");
    EXPECT_EQ(x.Field("B").AsString(), "from y");
}

TEST(Table, TextFieldsReadAsStoredWithoutTrailingBlanksOrZeros) {
    // Other writers pad with blanks, zeros or both; the runs cross the
    // eight-byte steps the blanks are skipped in.
    struct Case {
        std::string raw;  // the field's 20 bytes, padded with blanks
        std::string text;
        int64_t number;
        bool logical;
    };
    // Each row gives the raw field bytes, the text expected back, and the AsInteger and AsBoolean
    // results; "ab \0 \0\0  \0", for one, drops its trailing mix of blanks and zeros to give "ab".
    const Case cases[] = {
        {"abc", "abc", 0, false},
        {"  lead", "  lead", 0, false},
        {std::string("abc") + std::string(17, '\0'), "abc", 0, false},
        {std::string("ab \0 \0\0  \0", 10), "ab", 0, false},
        {"", "", 0, false},
        {std::string(20, '\0'), "", 0, false},
        {"x       y", "x       y", 0, false},
        {"x       y       z   ", "x       y       z", 0, false},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", 0, false},
        {"  12345678", "  12345678", 12345678, false},
        {" T", " T", 0, true},
        {"true", "true", 0, true},
        {"trueish", "trueish", 0, false},
    };
    TempDir dir;
    TableDef d;
    d.fields = {{"NAME", FieldType::Character, 20, 0, true}, {"N", FieldType::Integer, 0, 0, true}};
    Table::Create(dir / "t.dbf", d);
    {
        Table t;
        t.Open(dir / "t.dbf");
        for (size_t i = 0; i < std::size(cases); ++i) {
            t.Append();
            // The marker "@@i" lets the loop below find each record's NAME bytes in the file.
            t.Field("NAME").SetString("@@" + std::to_string(i));
            t.Post();
        }
    }
    // The raw bytes go into the file as another program would leave them.
    std::string bytes;
    {
        std::ifstream in(dir / "t.dbf", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The trailing blank keeps "@@1 " from matching inside "@@10" to "@@12".
        const std::string mark = "@@" + std::to_string(i) + " ";
        const size_t at = bytes.find(mark);
        ASSERT_NE(at, std::string::npos);
        std::string raw = cases[i].raw;
        // Padding to 20 bytes makes the replace overwrite exactly the field's width.
        raw.resize(20, ' ');
        bytes.replace(at, 20, raw);
    }
    std::ofstream(dir / "t.dbf", std::ios::binary | std::ios::trunc) << bytes;

    Table t;
    t.Open(dir / "t.dbf");
    t.First();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_FALSE(t.Eof());
        EXPECT_EQ(t.Field("NAME").AsString(), c.text);
        EXPECT_EQ(t.Field("NAME").AsStringView(), c.text);
        // " T" and "true" read as true and "trueish" as false; "  12345678" reads as 12345678
        // despite its leading blanks.
        EXPECT_EQ(t.Field("NAME").AsInteger(), c.number);
        EXPECT_EQ(t.Field("NAME").AsBoolean(), c.logical);
        t.Next();
    }
    // AsStringView is refused on an integer field.
    EXPECT_THROW(t.Field("N").AsStringView(), Error);
}

TEST(Pristine, EveryTableTheDataModulesOpenIsInTheProgramFolder) {
    const char* programDir = std::getenv("TELVO_PROGRAM_DIR");
    // TELVO_PROGRAM_DIR overrides the built-in XBASE_PROGRAM_DIR.
    if (!programDir) programDir = XBASE_PROGRAM_DIR;
    std::string data = std::string(programDir) + "/Data";
    struct Expect {
        const char* alias;
        int fields;
        const char* tag;
        uint32_t records;
    } expect[] = {{"addrbook", 108, nullptr, 0}, {"taskpad", 11, nullptr, 0}, {"events", 23, "ID", 0},
                  {"global", 86, nullptr, 1},    {"resource", 5, nullptr, 0}, {"aactions", 8, "eventID", 0},
                  {"tactions", 8, "taskID", 0},  {"Projects", 2, nullptr, 0}, {"CalTasks", 1, nullptr, 0},
                  {"passw", 6, nullptr, 0},      {"holiday", 4, nullptr, 0}};
    for (auto& e : expect) {
        Table t;
        t.Open(data, e.alias, true, true);
        EXPECT_EQ(t.FieldCount(), e.fields) << e.alias;
        EXPECT_EQ(t.RecordCount(), e.records) << e.alias;
        if (e.tag) {
            EXPECT_NO_THROW(t.SetTag(e.tag)) << e.alias;
        }
    }
    Table events;
    events.Open(data, "EVENTS", true, true);
    EXPECT_EQ(events.Field("CAPTION").Def().width, 254);
    EXPECT_EQ(events.Field("RECINFO").Def().type, FieldType::General);
    EXPECT_EQ(events.Field("START").Def().type, FieldType::DateTime);
    EXPECT_EQ(events.Field("MESS").Def().type, FieldType::Memo);
    Table global;
    global.Open(data, "global", true, true);
    // The single record in global has CALSYNC null.
    EXPECT_TRUE(global.Field("CALSYNC").IsNull());
    EXPECT_EQ(global.Field("CURRCODE").Def().width, 3);
}

namespace {

// Returns the permission bits of a file, or 0 when stat fails.
mode_t ModeOfFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// The journal keeps copies of records, a pack or a new structure replaces
// the table's files: each takes the table's own mode, whatever the umask,
// and a journal an older build left open to others is closed to them.
TEST(Table, FilesBesideATableTakeItsMode) {
    // Sets umask 022 for the test and restores the previous one on leaving scope; 022 alone would
    // leave new files readable by group and others, so matching modes must come from the table.
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } usual;
    for (const mode_t mode : {mode_t(0600), mode_t(0640)}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        TableDef d;
        // Records of 770 bytes: some lie over a page boundary, whose edits
        // go through the journal.
        d.fields = {{"NAME", FieldType::Character, 20, 0, true}, {"MORE", FieldType::Character, 250, 0, true},
                    {"REST", FieldType::Character, 250, 0, true}, {"LAST", FieldType::Character, 249, 0, true},
                    {"NOTE", FieldType::Memo, 0, 0, true}};
        d.tags = {{"NAME", "NAME"}};
        const std::string dbf = dir / "global.dbf", journal = dbf + ".post~";
        Table::Create(dbf, d);
        // Gives the table's three files the mode under test.
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) ::chmod((dir / (std::string("global") + ext)).c_str(), mode);
        // An older build's journal, open to everyone.
        ASSERT_EQ(::close(::open(journal.c_str(), O_WRONLY | O_CREAT, 0644)), 0);
        // chmod makes the journal's mode independent of the umask that open's mode passes through.
        ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
        {
            Table t;
            t.Open(dbf);
            for (int i = 0; i < 8; ++i) {
                t.Append();
                t.Field("NAME").SetString("record " + std::to_string(i));
                t.Post();
            }
            for (t.First(); !t.Eof(); t.Next()) {
                t.Edit();
                t.Field("LAST").SetString("SMS password");
                t.Post();
            }
        }
        // The old journal must have been brought to the table's mode.
        EXPECT_EQ(ModeOfFile(journal), mode);
        ::unlink(journal.c_str());
        {
            Table t;
            t.Open(dbf);
            for (t.First(); !t.Eof(); t.Next()) {
                t.Edit();
                t.Field("REST").SetString("edited");
                t.Post();
            }
        }
        EXPECT_EQ(ModeOfFile(journal), mode) << "a new journal";

        Executor x;
        // The ? is filled from the argument list.
        x.Execute("set default to ?", {dir.path.string()});
        // Pack under exclusive use rewrites the table's files, and the Create below replaces them;
        // the new files must keep the mode.
        for (const char* c : {"use global excl", "go top", "delete", "pack", "use"}) x.Execute(c);
        Table::Create(dir / "GLOBAL.DBF", d);
        for (const char* ext : {".dbf", ".fpt", ".cdx"})
            EXPECT_EQ(ModeOfFile(dir / (std::string("global") + ext)), mode) << ext;
    }
}
