// Damaged files give an error that names the file, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "test_support.h"
#include "xbase.h"

using namespace telvo::xbase;

namespace {
std::string ReadAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& p, const std::string& data) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}
void Poke32(std::string& s, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + size_t(i)] = char(v >> (8 * i));
}
void Poke16(std::string& s, size_t off, uint16_t v) {
    s[off] = char(v);
    s[off + 1] = char(v >> 8);
}

// A small table: three records, a memo on each, one tag.
void MakeTable(const TempDir& dir) {
    TableDef d;
    d.fields = {{"NAME", FieldType::Character, 10, 0, true}, {"NOTE", FieldType::Memo, 0, 0, true}};
    d.tags = {{"NAME", "NAME"}};
    Table::Create(dir / "t.dbf", d);
    Table t;
    t.Open(dir / "t.dbf");
    for (const char* n : {"one", "two", "three"}) {
        t.Append();
        t.Field("NAME").SetString(n);
        t.Field("NOTE").SetString(std::string("note of ") + n);
        t.Post();
    }
}

// Opens the table, walks it by tag and reads every memo.
void UseTable(const TempDir& dir) {
    Table t;
    t.Open(dir / "t.dbf");
    t.SetTag("NAME");
    for (t.First(); !t.Eof(); t.Next()) t.Field("NOTE").AsString();
    t.Seek("two");
}

struct BadCase {
    const char* name;
    const char* file;     // which file is damaged
    const char* message;  // part of the expected error text
    std::function<void(std::string&)> damage;
    const char* named = nullptr;  // the file the error names, when not the damaged one
};
}  // namespace

TEST(BadFiles, GiveAnErrorNamingTheFile) {
    const BadCase cases[] = {
        {"count past the end", "t.dbf", "counts 1000 records", [](std::string& s) { Poke32(s, 4, 1000); }},
        {"header length too small", "t.dbf", "header length", [](std::string& s) { Poke16(s, 8, 40); }},
        {"header length past the end", "t.dbf", "header", [](std::string& s) { Poke16(s, 8, 60000); }},
        {"record length wrong", "t.dbf", "record length", [](std::string& s) { Poke16(s, 10, 7); }},
        {"field list without end mark", "t.dbf", "end mark",
         [](std::string& s) {
             for (size_t i = 32; i < 32 + 32 * 4; i += 32)
                 if (s[i] == 0x0D) s[i] = 'X';
             Poke16(s, 8, 140);
         }},
        {"not a table", "t.dbf", "not a table", [](std::string& s) { s[0] = 'P'; }},
        {"older table whose long text runs past the record", "t.dbf", "record length",
         [](std::string& s) {
             s[0] = 0x03;
             s[32 + 17] = 1;  // NAME: the decimals hold the width's high byte
         }},
        {"truncated header", "t.dbf", "shorter", [](std::string& s) { s.resize(20); }},
        {"memo pointer past the end", "t.dbf", "past the end",
         [](std::string& s) {
             uint16_t hl = uint16_t(uint8_t(s[8]) | (uint8_t(s[9]) << 8));
             Poke32(s, hl + 1 + 10, 0x00FFFFFF);  // NOTE of record 1
         },
         "t.fpt"},
        {"memo length past the end", "t.fpt", "past the end",
         [](std::string& s) {
             // First memo block starts at 512; its length is big-endian at +4.
             s[516] = 0x7F;
         }},
        {"index root outside the file", "t.cdx", "broken index", [](std::string& s) { Poke32(s, 1536, 0x7FFFFE00); }},
        {"index root not on a page", "t.cdx", "broken index", [](std::string& s) { Poke32(s, 1536, 1537); }},
        {"index page of a bad type", "t.cdx", "broken index", [](std::string& s) { Poke16(s, 2560, 77); }},
        {"index leaf with a bad layout", "t.cdx", "broken index", [](std::string& s) { s[2560 + 23] = 0; }},
        {"index leaf claiming too many keys", "t.cdx", "broken index", [](std::string& s) { Poke16(s, 2562, 400); }},
        {"index page pointing at itself", "t.cdx", "broken index",
         [](std::string& s) {
             // Turn the root into an interior page whose only child is itself.
             std::string page(512, '\0');
             Poke16(page, 0, 1);
             Poke16(page, 2, 1);
             Poke32(page, 4, 0xFFFFFFFF);
             Poke32(page, 8, 0xFFFFFFFF);
             std::memset(&page[12], ' ', 10);
             page[22] = 0, page[23] = 0, page[24] = 0, page[25] = 1;
             page[26] = 0, page[27] = 0, page[28] = 0x0A, page[29] = 0;
             s.replace(2560, 512, page);
         }},
        {"tag directory pointing outside", "t.cdx", "broken index",
         [](std::string& s) { Poke32(s, 0, 0x10000); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MakeTable(dir);
        std::string path = dir / c.file;
        std::string named = dir / (c.named ? c.named : c.file);
        std::string data = ReadAll(path);
        c.damage(data);
        WriteAll(path, data);
        try {
            UseTable(dir);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(named), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
        }
    }
}

TEST(BadFiles, NullFlagsTooShortForTheNullableFields) {
    // Nine nullable fields need two bytes of null flags; the header says one
    // (and a record length to match).
    TempDir dir;
    TableDef d;
    for (int i = 0; i < 9; ++i) d.fields.push_back({"F" + std::to_string(i), FieldType::Character, 1, 0, true});
    Table::Create(dir / "n.dbf", d);
    {
        Table t;
        t.Open(dir / "n.dbf");
        t.Append();
        t.Post();
    }
    std::string data = ReadAll(dir / "n.dbf");
    size_t flags = 32 + 32 * 9;
    ASSERT_EQ(data.substr(flags, 10), std::string("_NullFlags"));
    data[flags + 16] = 1;
    Poke16(data, 10, uint16_t(uint8_t(data[10]) - 1));
    WriteAll(dir / "n.dbf", data);
    Table t;
    try {
        t.Open(dir / "n.dbf");
        for (int i = 0; i < t.FieldCount(); ++i) t.Field(i).IsNull();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("null flags"), std::string::npos) << e.what();
    }
}

TEST(BadFiles, AHalfWrittenAppendLeavesAReadableTable) {
    // A process that dies after writing a record but before counting it
    // leaves extra bytes: the table opens with the counted records and the
    // next append takes the place.
    TempDir dir;
    MakeTable(dir);
    std::string data = ReadAll(dir / "t.dbf");
    data.pop_back();  // the end-of-file mark
    data += " garbage..garbage";
    WriteAll(dir / "t.dbf", data);
    Table t;
    t.Open(dir / "t.dbf");
    EXPECT_EQ(t.RecordCount(), 3u);
    t.Append();
    t.Field("NAME").SetString("four");
    t.Post();
    EXPECT_EQ(t.RecordCount(), 4u);
    t.SetTag("NAME");
    ASSERT_TRUE(t.Seek("four"));
    EXPECT_EQ(t.Field("NAME").AsString(), "four");
}

TEST(BadFiles, RandomDamageNeverCrashesOrHangs) {
    // Bytes flipped anywhere in any of the three files: every use either
    // works or raises our error.
    std::mt19937 rng(7);
    int errors = 0;
    for (int round = 0; round < 300; ++round) {
        TempDir dir;
        MakeTable(dir);
        const char* files[] = {"t.dbf", "t.fpt", "t.cdx"};
        std::string path = dir / files[round % 3];
        std::string data = ReadAll(path);
        int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) data[rng() % data.size()] = char(rng());
        WriteAll(path, data);
        try {
            UseTable(dir);
            Table t;
            t.Open(dir / "t.dbf");
            t.SetTag("NAME");
            for (t.Last(); !t.Bof(); t.Prior()) t.Field("NAME").AsString();
            t.Append();
            t.Field("NAME").SetString("added");
            t.Field("NOTE").SetString("memo");
            t.Post();
        } catch (const Error&) {
            ++errors;
        }
    }
    EXPECT_GT(errors, 0);
}
