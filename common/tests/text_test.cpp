#include "common/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace telvo;
namespace fs = std::filesystem;

TEST(Text, TrimDropsBlanksAndControls) {
    EXPECT_EQ(Trim(" \t\r\n\x01x y\x1f "), "x y");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \x7f"), "  a \x7f");  // DEL is no control for trimming
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9");  // high bytes are text
}

TEST(Text, CaseInsensitiveCompare) {
    EXPECT_TRUE(SameText("Telvo.INI", "telvo.ini"));
    EXPECT_FALSE(SameText("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ASCII only
    EXPECT_TRUE(SameTextUtf8("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));    // ÉTÉ / été
    EXPECT_TRUE(SameTextUtf8("\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD0\xA0\xD0\x98"));  // При
    EXPECT_FALSE(SameTextUtf8("abc", "abd"));
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    EXPECT_GT(CompareTextUtf8("b", "A"), 0);
    EXPECT_LT(CompareTextUtf8("ab", "ABC"), 0);
    // Invalid bytes compare as themselves and never crash.
    EXPECT_FALSE(SameTextUtf8("\xFF", "\xFE"));
    EXPECT_TRUE(SameTextUtf8("a\xFF", "A\xFF"));
    EXPECT_EQ(Utf8Upper("stra\xC3\x9F" "e \xC3\xA9"), "STRA\xC3\x9F" "E \xC3\x89");
    EXPECT_TRUE(StartsText("HTTP", "http://x"));
    EXPECT_TRUE(EndsText(".ZIP", "a.zip"));
    EXPECT_TRUE(ContainsText("Some Mail", "mail"));
}

TEST(Text, Utf8CutsOnlyAtCharacterBoundaries) {
    const std::string s = "ab\xC3\xA9\xE2\x82\xAC";  // ab é €
    EXPECT_EQ(Utf8Truncate(s, 10), s);
    EXPECT_EQ(Utf8Truncate(s, 7), s);
    EXPECT_EQ(Utf8Truncate(s, 6), "ab\xC3\xA9");
    EXPECT_EQ(Utf8Truncate(s, 4), "ab\xC3\xA9");
    EXPECT_EQ(Utf8Truncate(s, 3), "ab");
    EXPECT_EQ(Utf8Truncate(s, 0), "");
    EXPECT_TRUE(IsValidUtf8(s));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
}

TEST(Text, CodePage1252) {
    EXPECT_EQ(Cp1252ToUtf8("\x80 \xE9"), "\xE2\x82\xAC \xC3\xA9");
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC \xC3\xA9 \xE4\xB8\xAD"), "\x80 \xE9 ?");
}

TEST(Text, Utf16ToUtf8) {
    using namespace std::string_literals;
    struct Case {
        std::string utf16, utf8;
        bool bigEndian = false;
    } cases[] = {
        {"\xFF\xFE" "A\0\xE9\0"s, "A\xC3\xA9"},                            // BOM, little-endian
        {"\xFE\xFF\0A\0\xE9"s, "A\xC3\xA9"},                               // BOM, big-endian
        {"A\0\xAC\x20"s, "A\xE2\x82\xAC"},                                  // no BOM: little-endian
        {"\0A\x20\xAC"s, "A\xE2\x82\xAC", true},                            // no BOM, told big-endian
        {"\xFF\xFE" "A\0"s, "A", true},                                    // the BOM wins
        {"\xFF\xFE=\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},                    // a surrogate pair
        {"\xFF\xFE=\xD8" "A\0"s, "\xEF\xBF\xBD" "A"},                       // a lone high surrogate
        {"\xFF\xFE\x00\xDE" "A\0"s, "\xEF\xBF\xBD" "A"},                   // a lone low surrogate
        {"\xFF\xFE=\xD8"s, "\xEF\xBF\xBD"},                                 // cut after a high surrogate
        {"\xFF\xFE" "A\0B"s, "A"},                                         // an odd last byte
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16, c.bigEndian), c.utf8);
}

// The strict form recurrence rules take: digits only, nine at most, inside
// the bounds given; a refused text leaves the old value.
TEST(Text, BoundedWholeNumbers) {
    struct Case {
        const char* text;
        long long lo, hi;
        std::optional<int> value;
    } cases[] = {
        {"7", 1, 12, 7},          {"+7", 1, 12, 7},          {"-53", -53, 53, -53},
        {"1", 1, 12, 1},          {"12", 1, 12, 12},         {"0", 1, 12, std::nullopt},
        {"13", 1, 12, std::nullopt}, {"-54", -53, 53, std::nullopt},
        {"000000012", 1, 12, 12}, {"0000000012", 1, 12, std::nullopt},  // ten digits
        {"999999999", 0, 999999999, 999999999}, {"-999999999", -999999999, 0, -999999999},
        {"", 0, 9, std::nullopt}, {"-", -9, 9, std::nullopt}, {"+-1", -9, 9, std::nullopt},
        {" 1", 0, 9, std::nullopt}, {"1 ", 0, 9, std::nullopt}, {"0x1", 0, 99, std::nullopt},
        {"1.0", 0, 9, std::nullopt}, {"\xD9\xA1", 0, 9, std::nullopt},  // an Arabic-Indic one
    };
    for (const Case& c : cases) {
        int out = -12345;
        const bool ok = ParseBoundedInt(c.text, c.lo, c.hi, out);
        EXPECT_EQ(ok, c.value.has_value()) << c.text;
        EXPECT_EQ(out, c.value.value_or(-12345)) << c.text;
    }
}

// Code units as a fixed-size name field holds them: padded with zeros.
TEST(Text, Utf16UnitsToUtf8) {
    struct Case {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
        {{u'a', 0xD83D, 0xDE00, u'b'}, "a\xF0\x9F\x98\x80" "b"},   // a surrogate pair
        {{0xD83D, u'A'}, "\xEF\xBF\xBD" "A"},                      // a lone high surrogate
        {{0xDE00, u'A'}, "\xEF\xBF\xBD" "A"},                      // a lone low surrogate
        {{u'A', 0xD83D}, "A\xEF\xBF\xBD"},                         // cut after a high surrogate
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // a pair the wrong way round
        {{u'n', u'a', 0, u'x', 0}, "na"},                            // zero padding ends the name
        {{0xD83D, 0, 0xDE00}, "\xEF\xBF\xBD"},                      // a zero between the halves
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(std::u16string_view(c.units)), c.utf8);
}

TEST(Text, Numbers) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {{"42", 42},       {" -7 ", -7},   {"$FF", 255},   {"0x10", 16},
                 {"$FFFFFFFF", -1}, {"", std::nullopt}, {"12a", std::nullopt},
                 {"99999999999999999999", std::nullopt}, {"+3", 3}, {"-", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntOpt(c.text), c.value) << c.text;
    EXPECT_EQ(StrToIntDef("x", 5), 5);
    EXPECT_EQ(StrToFloatOpt("1,5", ','), 1.5);
    EXPECT_EQ(StrToFloatOpt(" 2.25 "), 2.25);
    EXPECT_EQ(StrToFloatOpt("2.2.2"), std::nullopt);
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    EXPECT_EQ(StrToFloatOpt(FloatToStr(1.0 / 3)), 1.0 / 3);
}

TEST(Text, CommandLineRule) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"C:\\Program Files\\x.zip\" 9", {"C:\\Program Files\\x.zip", "9"}},
        {"a \"\" b", {"a", "b"}},              // an empty pair is skipped
        {"x\"y z\"w", {"xy zw"}},              // quotes group inside a word
        {"\\\"a b\\\"", {"\\a b\\"}},          // backslash is ordinary
        {"\"unterminated arg", {"unterminated arg"}},
        {"-url:http://x/?a=1 \"-outfile:/tmp/my page.htm\"",
         {"-url:http://x/?a=1", "-outfile:/tmp/my page.htm"}},
        {"a\x01" "b\r\nc", {"a", "b", "c"}},  // control characters separate
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
    const std::vector<std::string> args = {"/path/with space/f.txt", "7", "plain"};
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args);
}

TEST(Text, WildcardsWithWindowsSemantics) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"readme", "*.*", true},        {"a.txt", "*.*", true},
        {".hidden", "*", true},         {"A.TXT", "*.txt", true},
        {"a.txt.bak", "*.txt", false},  {"file1.doc", "file?.doc", true},
        {"file12.doc", "file?.doc", false}, {"readme", "readme.*", true},
        {"readme.md", "readme.", false}, {"readme", "readme.", true},
        {"\xC3\x89t\xC3\xA9.doc", "\xC3\xA9T?.DOC", true},  // ? is one character, not byte
        {"abc", "a*b*c*", true},        {"abx", "a*b*c", false},
        {"", "*", true},                {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
    EXPECT_TRUE(MatchesAnyMask("photo.JPG", "*.png; *.jpg"));
    EXPECT_FALSE(MatchesAnyMask("photo.gif", "*.png;*.jpg"));
}

// One matcher, several readings: each row gives the answer under the desktop
// rules, the archive rules and the plain rules.
TEST(Text, WildcardRulesTable) {
    struct Case {
        const char* name;
        const char* mask;
        bool windows, archive, plain;
    } cases[] = {
        {"readme", "*.*", true, false, false},       // every name, or only dotted ones
        {"a.txt", "*.*", true, true, true},
        {"readme", "readme.", true, true, false},    // "name." is a name without extension
        {"readme.md", "readme.", false, false, false},
        {"readme", "readme.*", true, false, false},  // ".*" may be missing
        {"report.doc", "rep*?.doc", true, true, true},
        {"rep.doc", "rep*?.doc", false, true, false},  // "?" after "*" adds nothing
        {"rep.doc", "rep?*.doc", false, false, false},
        {"FILE1.DOC", "file?.doc", true, true, true},
        {"\xC3\x89t\xC3\xA9.doc", "\xC3\xA9T?.DOC", true, false, false},  // characters, folded
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t??", false, true, true},          // bytes
        {"Joe@Example.COM", "*@example.com", true, true, true},
        {"joe@example.com.evil.org", "*@example.com", false, false, false},
        {"", "*", true, true, true},
        {"", "", true, true, true},
        {"x", "", false, false, false},
        {"abc", "a*b*c*", true, true, true},
        {"abx", "a*b*c", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchWildcard(c.name, c.mask, kWindowsMask), c.windows) << c.name << " ~ " << c.mask;
        EXPECT_EQ(MatchWildcard(c.name, c.mask, kArchiveMask), c.archive) << c.name << " ~ " << c.mask;
        EXPECT_EQ(MatchWildcard(c.name, c.mask, kPlainMask), c.plain) << c.name << " ~ " << c.mask;
    }
    // Many stars against a long name that almost matches: no search without end.
    std::string mask;
    for (int i = 0; i < 30; ++i) mask += "*a";
    EXPECT_FALSE(MatchWildcard(std::string(5000, 'a'), mask + "b", kPlainMask));
    EXPECT_FALSE(MatchWildcard(std::string(5000, 'a'), mask + "b", kWindowsMask));
}

TEST(Text, Paths) {
    EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.tar.gz"), ".gz");
    EXPECT_EQ(ChangeFileExt("/a.b/c", ".ics"), "/a.b/c.ics");
    EXPECT_EQ(ChangeFileExt("/a/page.htm", ".ics"), "/a/page.ics");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
    EXPECT_EQ(ToSlashes("tools\\x.exe"), "tools/x.exe");
    EXPECT_EQ(StringReplaceAll("a.B.b", "b", "x", true), "a.x.x");
    EXPECT_EQ(SplitString("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Text, FindsFilesWithoutRegardToCase) {
    char tmpl[] = "/tmp/telvo-case-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    fs::create_directories(dir + "/Data");
    std::ofstream(dir + "/Data/EVENTS.DBF") << "x";
    std::ofstream(dir + "/Data/events.dbf") << "y";
    std::ofstream(dir + "/Data/Holidays.hol") << "z";
    EXPECT_EQ(FindFileNoCase(dir + "/Data", "events.dbf"), dir + "/Data/events.dbf");
    EXPECT_EQ(FindFileNoCase(dir + "/Data/", "HOLIDAYS.HOL"), dir + "/Data/Holidays.hol");
    EXPECT_EQ(FindFileNoCase(dir + "/Data", "none"), std::nullopt);
    EXPECT_EQ(FindFileNoCase(dir + "/nofolder", "x"), std::nullopt);
    EXPECT_EQ(ResolvePathNoCase(dir, "data/holidays.HOL"), dir + "/Data/Holidays.hol");
    EXPECT_EQ(ResolvePathNoCase(dir, "DATA/new/File.txt"), dir + "/Data/new/File.txt");
    fs::remove_all(dir);
}

TEST(TestEnvironment, ProgramAndDataFoldersAreSet) {
    const char* program = std::getenv("TELVO_PROGRAM_DIR");
    const char* data = std::getenv("TELVO_TEST_DATA");
    ASSERT_NE(program, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(EndsText("/bin", program)) << program;
    EXPECT_TRUE(EndsText("common/tests/data", data)) << data;
}
