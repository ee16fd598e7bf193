/*
 * Tests TMemData's binary stream. A table defined by name, type and size is filled through Append,
 * the setters and Post, saved with SaveToBytes, and read back with LoadFromBytes, which matches
 * stored fields to the table's own fields by name. StreamBuilder writes streams by hand so that
 * older versions, reordered or extra fields, cut records and corrupt headers can be fed to a
 * Target table and judged through Load's string view of the first record. Corrupt input must throw
 * EMemDataError and leave no records, while a record cut short is dropped and the earlier ones are
 * kept.
 */
#include "memdata.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace telvo {
namespace {

// Renders each byte as two lowercase hex digits, high nibble first, so saved bytes can be compared
// against a readable expected string.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

TMemData SmallTable() {
    return TMemData({{"Flag", FieldType::Boolean, 2},
                     {"Count", FieldType::Integer, 4},
                     {"Name", FieldType::String, 5},
                     {"Note", FieldType::Memo, 0}});
}

TEST(MemData, SavesTheDocumentedLayout) {
    TMemData t = SmallTable();
    t.Open();
    t.Append();
    t.SetBoolean("Flag", true);
    t.SetInteger("Count", -2);
    t.SetString("Name", "ab");
    t.SetString("Note", "xyz");
    t.Post();
    t.Append();  // all null
    t.Post();

    // Field headers follow the same order StreamBuilder::Field writes: size, type, name length
    // counting the terminating zero, then the name.
    const std::string expected =
        "566572" "8fc2f5285c8ffe3f"           // "Ver", 1.91
        "04000000"                            // four fields
        "02000000" "0500" "0500" "466c616700"  // Flag: logical, size 2
        "04000000" "0300" "0600" "436f756e7400"  // Count: integer, size 4
        "05000000" "0100" "0500" "4e616d6500"  // Name: text 5
        "00000000" "0e00" "0500" "4e6f746500"  // Note: memo
        "01" "0100" "01" "feffffff" "01" "02000000" "6162" "03000000" "78797a"
        "00" "0000" "00" "00000000" "00" "00000000";
    EXPECT_EQ(Hex(t.SaveToBytes()), expected);

    TMemData back = SmallTable();
    back.Open();
    back.LoadFromBytes(t.SaveToBytes());
    ASSERT_EQ(back.RecordCount(), 2);
    EXPECT_TRUE(back.AsBoolean("Flag"));
    EXPECT_EQ(back.AsInteger("Count"), -2);
    EXPECT_EQ(back.AsString("Name"), "ab");
    EXPECT_EQ(back.AsString("Note"), "xyz");
    back.Next();
    EXPECT_TRUE(back.IsNull("Flag"));
    EXPECT_TRUE(back.IsNull("Name"));
    // The null memo reads back as an empty string, while the null text field above reports IsNull.
    EXPECT_EQ(back.AsString("Note"), "");
}

// Writes streams of any version by hand.
struct StreamBuilder {
    double version;  // 0: no header
    std::string out;
    // Writes the Ver tag and the raw bits of the version's double only when a version is given,
    // then the field count as four little-endian bytes.
    explicit StreamBuilder(double v, int fieldCount) : version(v) {
        if (v > 0) {
            out = "Ver";
            Put(std::bit_cast<uint64_t>(v), 8);
        }
        Put(static_cast<uint32_t>(fieldCount), 4);
    }
    // Appends the low n bytes of v, least significant first.
    StreamBuilder& Put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    StreamBuilder& Field(const std::string& name, FieldType type, int32_t size) {
        Put(static_cast<uint32_t>(size), 4).Put(static_cast<uint16_t>(type), 2);
        Put(name.size() + 1, 2);
        out += name;
        out.push_back('\0');
        return *this;
    }
    StreamBuilder& Text(const std::string& s) {
        // Streams from 1.85 on put a non-null marker byte before text; older ones do not.
        if (version >= 1.85) out.push_back(1);
        Put(s.size(), 4);
        out += s;
        return *this;
    }
    StreamBuilder& NullText() {
        out.push_back(0);
        return *this;
    }
    StreamBuilder& Int(int32_t v) {
        // Integers and booleans get the marker in every versioned stream; only headerless streams
        // leave it out.
        if (version > 0) out.push_back(1);
        return Put(static_cast<uint32_t>(v), 4);
    }
    StreamBuilder& Bool(bool v) {
        if (version > 0) out.push_back(1);
        return Put(v ? 1 : 0, 2);
    }
    // A blob gets no marker byte, only its length and bytes.
    StreamBuilder& Blob(const std::string& s) {
        Put(s.size(), 4);
        out += s;
        return *this;
    }
};

// The table every hand-written stream is loaded into.
TMemData Target() {
    return TMemData({{"Name", FieldType::String, 6},
                     {"Count", FieldType::Integer, 4},
                     {"On", FieldType::Boolean, 2}});
}

struct Loaded {
    int records;
    std::string name;  // of the first record; "<null>" for null
    std::string count;
    std::string on;
};

Loaded Load(const std::string& bytes) {
    TMemData t = Target();
    t.Open();
    t.LoadFromBytes(bytes);
    Loaded r{t.RecordCount(), "", "", ""};
    // An empty load stops here, leaving the field strings empty as the zero-record cases expect.
    if (r.records == 0) return r;
    auto show = [&](const char* f) { return t.IsNull(f) ? std::string("<null>") : t.AsString(f); };
    r.name = show("Name");
    r.count = show("Count");
    r.on = show("On");
    return r;
}

struct OddCase {
    const char* what;
    std::string bytes;
    Loaded expected;
};

std::vector<OddCase> OddStreams() {
    std::vector<OddCase> cases;
    {
        StreamBuilder b(1.91, 3);
        b.Field("ON", FieldType::Boolean, 2).Field("count", FieldType::Integer, 4)
            .Field("NAME", FieldType::String, 6);
        b.Bool(true).Int(7).Text("abc");
        // The stored order and case differ from Target's, yet each value lands in the field of the
        // same name, so names match without regard to case.
        cases.push_back({"fields in another order and case", b.out, {1, "abc", "7", "True"}});
    }
    {
        StreamBuilder b(1.91, 5);
        b.Field("Extra", FieldType::String, 10).Field("Name", FieldType::String, 6)
            .Field("Pic", FieldType::Graphic, 0).Field("Big", FieldType::LargeInt, 8)
            .Field("Count", FieldType::Integer, 4);
        // Each unmatched field's value must be consumed whole (text, blob, a marked 8-byte
        // LargeInt) for Count's 5 to be found after them.
        b.Text("skipped!").Text("kept").Blob("\x01\x02\x03").Put(1, 1).Put(99, 8).Int(5);
        cases.push_back({"extra fields skipped whole", b.out, {1, "kept", "5", "<null>"}});
    }
    {
        StreamBuilder b(1.91, 1);
        b.Field("Name", FieldType::String, 6);
        b.Text("only");
        cases.push_back({"missing fields stay null", b.out, {1, "only", "<null>", "<null>"}});
    }
    {
        StreamBuilder b(1.91, 2);
        b.Field("Name", FieldType::String, 6).Field("Count", FieldType::Integer, 4);
        b.Text("first").Int(1).Text("second");
        // Only two of Count's four bytes follow, so the second record is dropped and only the
        // first counts.
        b.out += std::string("\x01\x02", 2);  // count cut short
        cases.push_back({"a short record is dropped", b.out, {1, "first", "1", "<null>"}});
    }
    {
        StreamBuilder b(0, 2);
        b.Field("Name", FieldType::String, 6).Field("Count", FieldType::Integer, 4);
        b.Text("old").Int(3);
        cases.push_back({"no Ver: version 0 without null bytes", b.out, {1, "old", "3", "<null>"}});
    }
    {
        StreamBuilder b(1.8, 2);
        b.Field("Name", FieldType::String, 6).Field("Count", FieldType::Integer, 4);
        b.Text("v18").Int(4);
        cases.push_back({"1.8: no null byte before text", b.out, {1, "v18", "4", "<null>"}});
    }
    {
        StreamBuilder b(1.9, 2);
        b.Field("Name", FieldType::String, 4).Field("Count", FieldType::Integer, 4);  // width 3
        b.Text("abcdef").Int(9);
        // A 1.9 stream stores a text size one above the width, so a stored size of 4 holds 3
        // characters and abcdef reads as abc.
        cases.push_back({"1.9: stored size counts one more", b.out, {1, "abc", "9", "<null>"}});
    }
    {
        StreamBuilder b(1.91, 2);
        b.Field("Name", FieldType::String, 30).Field("Count", FieldType::SmallInt, 2);
        // 0xFFFE read as a signed 16-bit value is -2, widened into the Integer Count.
        b.Text("h\xC3\xA9llo!!").Put(1, 1).Put(0xFFFE, 2);
        cases.push_back({"wider text cut at a character boundary, small int widened", b.out,
                         {1, "h\xC3\xA9llo", "-2", "<null>"}});
    }
    {
        StreamBuilder b(1.91, 1);
        b.Field("Name", FieldType::String, 6);
        b.NullText();
        cases.push_back({"null text", b.out, {1, "<null>", "<null>", "<null>"}});
    }
    {
        StreamBuilder b(1.91, 1);
        b.Field("Name", FieldType::String, 10);
        b.Text("caf\xE9");
        cases.push_back({"code page text becomes UTF-8", b.out, {1, "caf\xC3\xA9", "<null>", "<null>"}});
    }
    // Too short even for the Ver tag, so nothing loads and no error is raised.
    cases.push_back({"shorter than three bytes", "Ve", {0, "", "", ""}});
    {
        StreamBuilder b(1.91, 0);
        cases.push_back({"no fields, no records", b.out, {0, "", "", ""}});
    }
    return cases;
}

TEST(MemData, ReadsOddStreams) {
    for (const auto& c : OddStreams()) {
        SCOPED_TRACE(c.what);
        Loaded got = Load(c.bytes);
        EXPECT_EQ(got.records, c.expected.records);
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.count, c.expected.count);
        EXPECT_EQ(got.on, c.expected.on);
    }
}

// Every case must throw EMemDataError with the fixed message and leave the table with no records.
TEST(MemData, RefusesCorruptStreams) {
    std::vector<std::pair<const char*, std::string>> cases;
    {
        StreamBuilder b(1.91, 1);
        // A hand-written field header whose name length is 300, past the 255 allowed.
        b.Put(6, 4).Put(1, 2).Put(300, 2);
        b.out += std::string(300, 'a');
        cases.push_back({"name length above 255", b.out});
    }
    {
        // A field count near the largest int32 with no field data after it.
        StreamBuilder b(1.91, 0x7FFFFFFF);
        cases.push_back({"field count beyond the stream", b.out});
    }
    {
        StreamBuilder b(1.91, 1);
        b.Field("Name", FieldType::String, 6);
        b.out.push_back(1);
        // A text length of 0xFFFFFFFF, which is -1 when read as signed.
        b.Put(0xFFFFFFFF, 4);
        cases.push_back({"negative text count", b.out});
    }
    {
        StreamBuilder b(1.91, 1);
        b.Field("Name", static_cast<FieldType>(99), 6);
        cases.push_back({"unknown field type", b.out});
    }
    // Ver followed by only two bytes cannot hold the eight-byte version.
    cases.push_back({"header cut short", std::string("Ver\x01\x02", 5)});
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TMemData t = Target();
        t.Open();
        try {
            t.LoadFromBytes(bytes);
            ADD_FAILURE() << "no error";
        } catch (const EMemDataError& e) {
            EXPECT_STREQ(e.what(), "The data is incorrect");
        }
        EXPECT_EQ(t.RecordCount(), 0);
    }
}

// The second record's blob claims a length near 2 GiB with no bytes after it. The load must treat
// this as a short record and keep the first record, without reserving memory of that size.
TEST(MemData, HugeBlobLengthIsACutRecordNotAnAllocation) {
    StreamBuilder b(1.91, 2);
    b.Field("Name", FieldType::String, 6).Field("Pic", FieldType::Graphic, 0);
    b.Text("a").Blob("x");
    b.Text("b").Put(0x7FFFFFF0, 4);
    EXPECT_EQ(Load(b.out).records, 1);
}

// WideString values go in and come out as UTF-8, including a character outside the basic plane.
TEST(MemData, WideTextRoundTripsAsUtf8) {
    TMemData t({{"W", FieldType::WideString, 10}});
    t.Open();
    t.Append();
    t.SetString("W", "\xE2\x82\xAC\xF0\x9F\x98\x80x");  // euro, emoji, x
    t.Post();
    TMemData back({{"W", FieldType::WideString, 10}});
    back.Open();
    back.LoadFromBytes(t.SaveToBytes());
    EXPECT_EQ(back.AsString("W"), "\xE2\x82\xAC\xF0\x9F\x98\x80x");
}

// A setter called outside Edit or Append throws, and Cancel drops the pending edit. Post cuts text
// to the field size, so 13 characters in the 6-wide Name leave much t.
TEST(MemData, EditingIsExplicit) {
    TMemData t = Target();
    t.Open();
    t.Append();
    t.SetString("Name", "one");
    t.Post();
    EXPECT_THROW(t.SetString("Name", "x"), EMemDataError);
    t.Edit();
    t.SetString("Name", "two");
    t.Cancel();
    EXPECT_EQ(t.AsString("Name"), "one");
    t.Edit();
    t.SetString("Name", "much too long");
    t.Post();
    EXPECT_EQ(t.AsString("Name"), "much t");
    EXPECT_THROW(t.AsString("Nope"), EMemDataError);
}

// Locate compares whole values with case and moves to the match; on a miss it leaves the current
// record where it was. RecNo counts from zero here, so the third record is 2.
TEST(MemData, LocateIsExactAndCaseSensitive) {
    TMemData t = Target();
    t.Open();
    for (const char* n : {"Google", "Bing", "google"}) {
        t.Append();
        t.SetString("Name", n);
        t.Post();
    }
    EXPECT_TRUE(t.Locate("Name", "google"));
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_FALSE(t.Locate("Name", "BING"));
    EXPECT_EQ(t.RecNo(), 2);
}

}  // namespace
}  // namespace telvo
