#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "xbase.h"

namespace fs = std::filesystem;
using namespace telvo::xbase;

namespace {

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
        t.Field("STAMP").SetDateTime(45000.75);  // 18:00
        t.Field("DONE").SetBoolean(true);
        t.Field("NOTE").SetString("line one\r\nline two");
        t.Field("BLOB").SetBytes(blob);
        t.Field("PLAIN").SetString("abcdefgh");
        t.Post();
        t.Append();
        t.Post();  // every nullable field null
    }
    Table t;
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
    for (int i = 0; i < t.FieldCount() - 1; ++i) EXPECT_TRUE(t.Field(i).IsNull()) << t.FieldDefAt(i).name;
    EXPECT_FALSE(t.Field("PLAIN").IsNull());
    EXPECT_EQ(t.Field("NOTE").AsString(), "");
    EXPECT_EQ(t.Field("COUNT").AsInteger(), 0);
}
