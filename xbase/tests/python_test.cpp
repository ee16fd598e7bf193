// Tables we write are read by Debian's python3-dbf, and tables it writes are
// read by us.
#include <gtest/gtest.h>

#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;

// Writes a table with every field type through this library, then has python3-dbf print each
// record as the repr of a list, so the expected text pins each conversion, the nulls and the
// deleted flag.
TEST(PythonDbf, ReadsTablesWeWrite) {
    // Skips rather than fails, so a machine without the Python package reports the test as
    // skipped.
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    TempDir dir;
    TableDef d;
    d.fields = {{"NAME", FieldType::Character, 20, 0, true},  {"AMOUNT", FieldType::Numeric, 10, 2, true},
                {"CNT", FieldType::Integer, 0, 0, true},      {"RATIO", FieldType::Double, 0, 2, true},
                {"DAY", FieldType::Date, 0, 0, true},         {"STAMP", FieldType::DateTime, 0, 0, true},
                {"DONE", FieldType::Logical, 0, 0, true},     {"NOTE", FieldType::Memo, 0, 0, true},
                {"BLOB", FieldType::General, 0, 0, true}};
    // The tag makes Create write an index file beside the table, which python3-dbf then has to
    // open alongside it.
    d.tags = {{"NAME", "UPPER(NAME)"}};
    Table::Create(dir / "ours.dbf", d);
    {
        Table t;
        t.Open(dir / "ours.dbf");
        t.Append();
        // Non-ASCII text; the script sets the code page to utf8 so Python decodes these bytes as
        // the same characters.
        t.Field("NAME").SetString("Grüße");
        t.Field("AMOUNT").SetDouble(12.5);
        t.Field("CNT").SetInteger(-3);
        t.Field("RATIO").SetDouble(0.25);
        t.Field("DAY").SetString("02/29/2024");
        t.Field("STAMP").SetString("03/15/2023 18:00:05");
        t.Field("DONE").SetBoolean(true);
        t.Field("NOTE").SetString("memo\r\ntext");
        // The explicit length keeps the leading zero byte, which would otherwise end the string at
        // once.
        t.Field("BLOB").SetBytes(std::string("\0\x01\xff", 3));
        t.Post();
        // Only NAME is set here, so every other nullable field stays null, which python3-dbf
        // prints as <null>.
        t.Append();
        t.Field("NAME").SetString("second");
        t.Post();
        t.Append();
        t.Field("NAME").SetString("gone");
        t.Field("NOTE").SetString("old");
        t.Post();
        // The third record is edited right after its first post, so its memo is written twice; the
        // reader must see only the newer text.
        t.Edit();
        t.Field("NOTE").SetString("newer memo");  // a memo rewritten in a new block
        t.Post();
        // The deleted record still comes up in the Python loop, with is_deleted True.
        t.Delete();
    }
    // The script sets the code page after opening and prints one repr line per record, deleted
    // ones included.
    std::string out = RunPython(dir, R"(
import dbf
t = dbf.Table(')" + (dir / "ours.dbf") + R"(')
t.open(dbf.READ_WRITE)
t.codepage = dbf.CodePage('utf8')
for r in t:
    print(repr([r.name.rstrip() if r.name is not None else None, r.amount, r.cnt, r.ratio, r.day, r.stamp, r.done, r.note, r.blob, dbf.is_deleted(r)]))
)");
    // Values appear as Python reprs: the memo's CR LF as escaped \r\n and the blob as a bytes
    // literal.
    EXPECT_EQ(out,
              "['Grüße', 12.5, -3, 0.25, datetime.date(2024, 2, 29), datetime.datetime(2023, 3, 15, 18, 0, 5), "
              "True, 'memo\\r\\ntext', b'\\x00\\x01\\xff', False]\n"
              "['second', <null>, <null>, <null>, <null>, <null>, <null>, <null>, <null>, False]\n"
              "['gone', <null>, <null>, <null>, <null>, <null>, <null>, 'newer memo', <null>, True]\n");
}

// The reverse direction: python3-dbf creates a Visual FoxPro table with three records and deletes
// the third, this library reads every value back and appends a record, and Python must then see
// that record.
TEST(PythonDbf, WeReadTablesItWrites) {
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    TempDir dir;
    std::string out = RunPython(dir, R"(
import dbf, datetime
t = dbf.Table(')" + (dir / "py.dbf") + R"(', 'name C(20) NULL; amount N(10,2); cnt I; ratio B; day D NULL; stamp T; done L; note M; blob G NULL', dbf_type='vfp', codepage='utf8')
t.open(dbf.READ_WRITE)
t.append(('Grüße', 12.5, -3, 0.25, datetime.date(2024, 2, 29), datetime.datetime(2023, 3, 15, 18, 0, 5), True, 'memo\r\ntext', b'\x00\x01bin'))
t.append((None, 0, 7, 0, None, None, False, '', None))
t.append(('gone', 1, 1, 1, None, None, None, 'x' * 3000, None))
dbf.delete(t[2])
t.close()
print('ok')
)");
    // ASSERT stops the test here if the script failed, since the table the reads below need would
    // not exist.
    ASSERT_EQ(out, "ok\n");
    // With showDeleted the deleted third record can be visited; the table called hidden below
    // shows the default.
    EngineSettings s;
    s.showDeleted = true;
    Table t(s);
    // The name differs in letter case from the file Python created, and the open must still find
    // it.
    t.Open(dir / "PY.DBF");
    ASSERT_EQ(t.RecordCount(), 3u);
    t.Go(1);
    EXPECT_EQ(t.Field("NAME").AsString(), "Grüße");
    EXPECT_DOUBLE_EQ(t.Field("AMOUNT").AsDouble(), 12.5);
    EXPECT_EQ(t.Field("CNT").AsInteger(), -3);
    EXPECT_DOUBLE_EQ(t.Field("RATIO").AsDouble(), 0.25);
    // Dates read back as MM/DD/YYYY text, here a leap day.
    EXPECT_EQ(t.Field("DAY").AsString(), "02/29/2024");
    EXPECT_EQ(t.Field("STAMP").AsString(), "03/15/2023 18:00:05");
    EXPECT_TRUE(t.Field("DONE").AsBoolean());
    EXPECT_EQ(t.Field("NOTE").AsString(), "memo\r\ntext");
    EXPECT_EQ(t.Field("BLOB").AsBytes(), std::string("\0\x01" "bin", 5));
    EXPECT_FALSE(t.IsDeleted());
    t.Go(2);
    // Python appended None for the nullable day, and it reads as null here.
    EXPECT_TRUE(t.Field("DAY").IsNull());
    EXPECT_EQ(t.Field("CNT").AsInteger(), 7);
    EXPECT_EQ(t.Field("NOTE").AsString(), "");
    t.Go(3);
    EXPECT_TRUE(t.IsDeleted());
    // The long memo must come back whole.
    EXPECT_EQ(t.Field("NOTE").AsString(), std::string(3000, 'x'));
    // Deleted records stay hidden with the default settings.
    Table hidden;
    hidden.Open(dir / "py.dbf");
    int visible = 0;
    // Without showDeleted, navigation skips the deleted record, so only two of the three are
    // visited.
    for (hidden.First(); !hidden.Eof(); hidden.Next()) ++visible;
    EXPECT_EQ(visible, 2);
    // And we can add to it.
    hidden.Append();
    hidden.Field("NAME").SetString("ours");
    hidden.Field("NOTE").SetString("added");
    hidden.Post();
    // t[3] is zero-based, so it is the record just added; len counts the deleted record too,
    // giving 4.
    out = RunPython(dir, R"(
import dbf
t = dbf.Table(')" + (dir / "py.dbf") + R"(')
t.open()
print(len(t), t[3].name.rstrip(), t[3].note)
)");
    EXPECT_EQ(out, "4 ours added\n");
}

// Times before 1899-12-30 (the day less the time of day: -1.25 is
// 29 December 06:00) and on the last day of the range, as python3-dbf
// writes and reads them.
TEST(PythonDbf, TimesBefore1900AndOnTheLastDayAgreeWithIt) {
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    TempDir dir;
    // Each case pairs a stored value, in days with a fraction for the time of day, with the repr
    // python3-dbf prints for it.
    struct Case {
        DateTime value;
        const char* python;
    };
    // Tracing the first case: 7596 days back from 1899-12-30 is 1879-03-14 (20 years with 5 leap
    // days make 7305 days, then 291 more), and the extra negative 10/24 shows as 10:00 on that
    // day.
    const Case cases[] = {
        {-7596.0 - 10.0 / 24, "datetime.datetime(1879, 3, 14, 10, 0)"},
        {-1.25, "datetime.datetime(1899, 12, 29, 6, 0)"},
        {0.5, "datetime.datetime(1899, 12, 30, 12, 0)"},
        {2958465.0 + 11.0 / 24, "datetime.datetime(9999, 12, 31, 11, 0)"},
    };
    TableDef d;
    d.fields = {{"N", FieldType::Integer, 0, 0, true}, {"STAMP", FieldType::DateTime, 0, 0, true},
                {"DAY", FieldType::Date, 0, 0, true}};
    Table::Create(dir / "ours.dbf", d);
    {
        Table t;
        t.Open(dir / "ours.dbf");
        for (const Case& c : cases) {
            t.Append();
            // The case's index in the array goes into N, so each row read back can be matched to
            // its case.
            t.Field("N").SetInteger(int(&c - cases));
            t.Field("STAMP").SetDateTime(c.value);
            // The date field keeps only the day, and the second Python loop checks it against the
            // stamp's date.
            t.Field("DAY").SetDateTime(c.value);
            t.Post();
        }
    }
    std::string want, days;
    for (const Case& c : cases) want += std::string(c.python) + "\n";
    std::string out = RunPython(dir, R"(
import dbf
t = dbf.Table(')" + (dir / "ours.dbf") + R"(')
t.open()
for r in t:
    print(repr(r.stamp))
for r in t:
    print(r.day == r.stamp.date())
)");
    // Four reprs, then one True for each record whose day matches its stamp's date.
    EXPECT_EQ(out, want + "True\nTrue\nTrue\nTrue\n");
    out = RunPython(dir, R"(
import dbf, datetime
t = dbf.Table(')" + (dir / "py.dbf") + R"(', 'n I; stamp T', dbf_type='vfp')
t.open(dbf.READ_WRITE)
for n, s in enumerate([)" + [&] {
        std::string list;
        for (const Case& c : cases) list += std::string(c.python) + ", ";
        return list;
    }() + R"(]):
    t.append((n, s))
t.close()
print('ok')
)");
    ASSERT_EQ(out, "ok\n");
    Table t;
    t.Open(dir / "py.dbf");
    for (t.First(); !t.Eof(); t.Next())
        EXPECT_DOUBLE_EQ(t.Field("STAMP").AsDateTime(), cases[t.Field("N").AsInteger()].value) << t.Field("N").AsInteger();
}

// python3-dbf writes a FoxPro table, this library reads every type back and appends a record, and
// Python then reads the new record and checks the long memo.
TEST(PythonDbf, OlderFoxProTablesAreReadAndExtended) {
    // Tables of the older format: ten-digit memo block numbers, no null flags.
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    TempDir dir;
    std::string out = RunPython(dir, R"(
import dbf, datetime
t = dbf.Table(')" + (dir / "fp.dbf") + R"(', 'name C(20); amount N(10,2); day D; done L; note M', dbf_type='fp')
t.open(dbf.READ_WRITE)
t.append(('Smith', 12.5, datetime.date(2024, 2, 29), True, 'memo text'))
t.append(('Jones', 1, None, False, 'x' * 700))
t.close()
print('ok')
)");
    ASSERT_EQ(out, "ok\n");
    Table t;
    // No First comes before the reads below: they expect Open to leave the table on record 1.
    t.Open(dir / "fp.dbf");
    // The numeric text keeps both decimals of N(10,2).
    EXPECT_EQ(t.Field("AMOUNT").AsString(), "12.50");
    EXPECT_EQ(t.Field("DAY").AsString(), "02/29/2024");
    EXPECT_TRUE(t.Field("DONE").AsBoolean());
    EXPECT_EQ(t.Field("NOTE").AsString(), "memo text");
    t.Next();
    // None in a table without null flags still reads as a null date here.
    EXPECT_TRUE(t.Field("DAY").IsNull());
    EXPECT_EQ(t.Field("NOTE").AsString(), std::string(700, 'x'));
    t.Append();
    t.Field("NAME").SetString("added");
    t.Field("NOTE").SetString("new memo");
    t.Post();
    // t[2] is the appended record; t[1].note checks that writing the new memo left the 700-byte
    // one intact.
    out = RunPython(dir, R"(
import dbf
t = dbf.Table(')" + (dir / "fp.dbf") + R"(')
t.open()
print(len(t), t[2].name.rstrip(), t[2].note, t[1].note == 'x' * 700)
)");
    EXPECT_EQ(out, "3 added new memo True\n");
}
