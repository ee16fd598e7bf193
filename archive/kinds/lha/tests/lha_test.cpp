#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "archive/engine/arcutil.h"
#include "common/datetime.h"
#include "archive/engine/codecs.h"
#include "archive/kinds/lha/lhakind.h"
#include "archive/engine/messages.h"
#include "archive/kinds/lha/lha.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/lha/tests/lhawriter.h"
#include "archive/formats/tests/toolrun.h"
#include "archive/kinds/kindtypes.h"

// Fixture entries name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace telvo::arc::test {
namespace lha_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;

struct Outcome {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
};

Outcome UnLha(const std::string& archive, const std::string& outDir, bool test = false,
              const std::function<void(TUnLha&)>& configure = {}) {
    TUnLha u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(outDir);
    Outcome r;
    u.OnEnd = [&](const std::string& name, bool pass) { r.Verdicts[fs::path(name).filename()] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    if (configure) configure(u);
    r.Count = test ? u.Test() : u.Extract();
    return r;
}

bool LhasaAccepts(const std::string& path) {
    return RunTool({"sh", "-c", "lhasa t '" + path + "' >/dev/null 2>&1"}) == 0;
}

std::string ToolOutput(const std::vector<std::string>& argv, const std::string& folder = {}) {
    TempDir t;
    if (RunToFile(argv, t.file("out"), folder) != 0) return "(failed)";
    const Bytes b = ReadFileBytes(t.file("out"));
    return std::string(b.begin(), b.end());
}

TEST(UnLha, EveryLevelAndMethodExtractsAfterLhasaAcceptsIt) {
    TempDir d;
    std::vector<LhaFile> files;
    int n = 0;
    for (const int level : {0, 1, 2})
        for (const char letter : {'0', '5', '6', '7'}) {
            const std::string name = "l" + std::to_string(level) + "m" + letter + ".txt";
            files.push_back({name, SampleData(20000 + size_t(n) * 7001, uint32_t(n + 1)), letter, level});
            ++n;
        }
    files.push_back({"empty.txt", {}, '0', 1});
    // Folders from type-2 headers, parts split by 0xFF.
    files.push_back({"deep.txt", SampleData(3000, 40), '5', 1, "sub\xFFinner"});
    files.push_back({"deep2.txt", SampleData(3000, 41), '6', 2, "sub2\xFF"});
    // A level-2 header over 255 bytes: a long comment header.
    files.push_back({"long.txt", SampleData(5000, 42), '5', 2, "", {{0x3F, Bytes(400, 'c')}}});
    files.push_back({"after.txt", SampleData(100, 43), '0', 0});
    WriteFileBytes(d.file("t.lzh"), BuildLha(files));
    ASSERT_TRUE(LhasaAccepts(d.file("t.lzh"))) << "lhasa refuses the fixture";
    Outcome r = UnLha(d.file("t.lzh"), d.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, int(files.size()));
    for (const auto& f : files) {
        std::string path = f.Folder;
        for (char& c : path)
            if (c == '\xFF') c = '/';
        if (!path.empty() && path.back() != '/') path += '/';
        EXPECT_TRUE(r.Verdicts[f.Name]) << f.Name;
        EXPECT_EQ(ReadFileBytes(d.file("out/" + path + f.Name)), f.Data) << path + f.Name;
    }
}

TEST(UnLha, TestingWritesNothingAndAFolderEntryIsMadeOnlyWhenAsked) {
    TempDir d;
    WriteFileBytes(d.file("t.lzh"), BuildLha({{"dir", {}, 'd', 1}, {"a.txt", SampleData(3000, 5), '6', 1}}));
    ASSERT_TRUE(LhasaAccepts(d.file("t.lzh")));
    Outcome t = UnLha(d.file("t.lzh"), d.file("out"), true);
    EXPECT_TRUE(t.Verdicts["a.txt"]);
    EXPECT_FALSE(fs::exists(d.file("out")));
    UnLha(d.file("t.lzh"), d.file("out2"), false, [](TUnLha& u) { u.CreateStoredDirs = true; });
    EXPECT_TRUE(fs::is_directory(d.file("out2/dir")));
}

TEST(UnLha, OtherMethodIdsAreRefusedAndWriteNothing) {
    for (const std::string id : {"-lz5-", "-pm1-", "-lh2-", "-lh3-", "-lzs-", "-lhx-"}) {
        TempDir d;
        LhaFile f{"x.txt", SampleData(500, 9), '0', 1};
        f.Method = id;
        // The first header names a method of ours: the file is taken for LHA.
        WriteFileBytes(d.file("m.lzh"), BuildLha({{"ok.txt", SampleData(800, 10), '5', 0}, f}));
        Outcome r = UnLha(d.file("m.lzh"), d.file("out"));
        EXPECT_THAT(r.Errors, Contains(msg::UnsupportedMethod)) << id;
        EXPECT_FALSE(fs::exists(d.file("out/x.txt"))) << id;
        EXPECT_TRUE(r.Verdicts["ok.txt"]) << id;
        EXPECT_EQ(r.Count, 1) << id;
    }
}

TEST(UnLha, HeaderSumsAndCrcsAreVerified) {
    struct Case {
        int Level;
        size_t Offset;  // a byte of the header flipped
    };
    for (const Case c : {Case{0, 12}, Case{1, 22}, Case{1, 1}, Case{2, 12}, Case{2, 30}}) {
        TempDir d;
        Bytes b = BuildLha({{"a.txt", SampleData(1000, 11), '5', c.Level}});
        b[c.Offset] ^= 0x01;
        WriteFileBytes(d.file("h.lzh"), b);
        Outcome r = UnLha(d.file("h.lzh"), d.file("out"));
        EXPECT_THAT(r.Errors, Contains(msg::BadFileHeader)) << c.Level << "/" << c.Offset;
        EXPECT_FALSE(fs::exists(d.file("out/a.txt"))) << c.Level << "/" << c.Offset;
    }
}

TEST(UnLha, NamesAndLinksNeverReachOutsideTheTarget) {
    struct Case {
        LhaFile File;
        const char* Outside;  // null: no file case, the link is what may escape
    };
    const std::vector<Case> cases = {
        {{"../evil.txt", Bytes{'x'}, '0', 0}, "out/evil.txt"},
        {{"..\\evil.txt", Bytes{'x'}, '0', 0}, "out/evil.txt"},
        {{"evil.txt", Bytes{'x'}, '0', 1, "..\xFF"}, "out/evil.txt"},
        {{"evil.txt", Bytes{'x'}, '0', 2, "..\xFF..\xFF"}, "evil.txt"},
        {{"link|/etc", {}, 'd', 1}, nullptr},
        {{"link|..", {}, 'd', 0}, nullptr},
    };
    for (const auto& c : cases) {
        TempDir d;
        // A member written through the link would land beside it.
        WriteFileBytes(d.file("e.lzh"), BuildLha({c.File, {"link/passwd.txt", Bytes{'y'}, '0', 0}}));
        UnLha(d.file("e.lzh"), d.file("out/in"));
        if (c.Outside) {
            EXPECT_FALSE(fs::exists(d.file(c.Outside))) << c.File.Name;
        }
        EXPECT_FALSE(fs::is_symlink(d.file("out/in/link"))) << c.File.Name;
        EXPECT_FALSE(fs::exists(d.file("out/passwd.txt")));
    }
    TempDir d;
    WriteFileBytes(d.file("a.lzh"), BuildLha({{"/abs.txt", Bytes{'z'}, '0', 0}}));
    UnLha(d.file("a.lzh"), d.file("out"));
    EXPECT_EQ(ReadFileBytes(d.file("out/abs.txt")), Bytes{'z'});
}

// A file that follows a link of its own name takes the link's place, as
// lhasa and bsdtar do: what the link pointed at stays as it was, also
// outside the target for a link that stood there before.
TEST(UnLha, AFileAfterALinkOfItsNameReplacesTheLink) {
    for (const int level : {0, 2}) {
        SCOPED_TRACE(level);
        TempDir d;
        const std::string lzh = d.file("l.lzh");
        WriteFileBytes(lzh, BuildLha({{"t.txt", Bytes{'t'}, '0', 0},
                                      {"a|t.txt", {}, 'd', level},
                                      {"a", Bytes{'a'}, '0', 0},
                                      {"b", Bytes{'b'}, '0', 0}}));
        WriteFileBytes(d.file("outside.txt"), Bytes{'o'});
        fs::create_directories(d.file("out"));
        fs::create_symlink(d.file("outside.txt"), d.file("out/b"));
        fs::create_directories(d.file("bsdtar"));
        ASSERT_EQ(RunTool({"bsdtar", "-xf", lzh}, d.file("bsdtar")), 0);
        ASSERT_FALSE(fs::is_symlink(d.file("bsdtar/a")));
        EXPECT_EQ(ReadFileBytes(d.file("bsdtar/a")), Bytes{'a'});

        const Outcome r = UnLha(lzh, d.file("out"));
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_EQ(r.Count, 4);
        for (const char* name : {"a", "b"}) EXPECT_FALSE(fs::is_symlink(d.file("out/") + name)) << name;
        EXPECT_EQ(ReadFileBytes(d.file("out/a")), Bytes{'a'});
        EXPECT_EQ(ReadFileBytes(d.file("out/b")), Bytes{'b'});
        EXPECT_EQ(ReadFileBytes(d.file("out/t.txt")), Bytes{'t'});
        EXPECT_EQ(ReadFileBytes(d.file("outside.txt")), Bytes{'o'});
    }
}

// Text in a code page, converted by iconv.
std::string InCodePage(TempDir& d, const std::string& utf8, const std::string& codePage) {
    WriteFileBytes(d.file("name.utf8"), Bytes(utf8.begin(), utf8.end()));
    EXPECT_EQ(RunToFile({"iconv", "-f", "UTF-8", "-t", codePage, d.file("name.utf8")}, d.file("name.raw")), 0);
    const Bytes raw = ReadFileBytes(d.file("name.raw"));
    return std::string(raw.begin(), raw.end());
}

std::set<std::string> FilesUnder(const std::string& root) {
    std::set<std::string> s;
    for (const auto& [name, bytes] : Tree(root)) s.insert(name);
    return s;
}

std::string Replaced(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// Files holding "x" named in a code page (names given in UTF-8, the last
// part a name, earlier ones folders), at levels 0, 1 and 2 in turn: folders
// in the name ("\\" at level 0) and in a type-2 header (0xFF at levels 1 and 2).
std::vector<LhaFile> LegacyLhaFiles(TempDir& d, const std::string& codePage, const std::vector<std::string>& names) {
    std::vector<LhaFile> files;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        const size_t slash = n.rfind('/');
        std::string folder = slash == std::string::npos ? "" : InCodePage(d, n.substr(0, slash), codePage);
        const std::string name = InCodePage(d, n.substr(slash + 1), codePage);
        const int level = int(i % 3);
        if (level == 0)
            files.push_back({folder.empty() ? name : Replaced(folder, '/', '\\') + "\\" + name, Bytes{'x'}, '0', 0});
        else
            files.push_back({name, Bytes{'x'}, '0', level, Replaced(folder, '/', '\xFF')});
    }
    return files;
}

// Names in the code page of the system that made the archive: folders in
// the name ("\" at level 0) and in a type-2 header (0xFF at levels 1 and 2).
TEST(LhaNames, CodePageOfTheArchiveIsFoundAndNamesDecodedWhole) {
    struct Case {
        const char* CodePage;
        std::vector<std::string> Names;  // last part a name, earlier ones folders
    } cases[] = {
        // "表" and "十" end in 0x5C in CP932.
        {"CP932", {"表.txt", "予定表/十月.txt", "ソフト/説明書.txt"}},
        {"CP866", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ёлка.txt"}},
        // "ы" is 0xEB in CP866, a lead byte in CP932: the "\" or 0xFF after
        // it still parts folders.
        {"CP866", {"Архивы/Май/отчёт.txt", "Архивы/Старые/Ёлка.txt", "Архивы/Мы/счёт.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CodePage);
        TempDir d;
        const std::set<std::string> expected(c.Names.begin(), c.Names.end());
        WriteFileBytes(d.file("n.lzh"), BuildLha(LegacyLhaFiles(d, c.CodePage, c.Names)));
        std::set<std::string> listed;
        for (const auto& e : ListArchive(d.file("n.lzh")).Entries) listed.insert(e.Name);
        EXPECT_EQ(listed, expected);
        Outcome r = UnLha(d.file("n.lzh"), d.file("ours"));
        EXPECT_EQ(FilesUnder(d.file("ours")), expected);
        if (HaveTool("unar")) {
            ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", d.file("peer"), d.file("n.lzh")}), 0);
            EXPECT_EQ(FilesUnder(d.file("ours")), FilesUnder(d.file("peer")));
        }
    }
}

// Japanese names of an archive from MS-DOS or from no system named (level 0
// names no system) are Shift-JIS: one or two short names are enough, and
// "表" (95 5C) makes no folder.
TEST(LhaNames, ShortJapaneseNamesOfDosArchivesAreShiftJis) {
    const struct {
        std::vector<std::string> Names;  // last part a name, earlier ones folders
        int Level;
        char Os;
    } cases[] = {
        {{"漢字.txt", "表.txt"}, 0, 0},
        {{"表.txt"}, 1, 'M'},
        // Half-width katakana, which read as common Chinese too.
        {{"ﾃﾞｰﾀ.txt"}, 0, 0},
        {{"予定表/十月.txt"}, 2, 'M'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Names[0]);
        TempDir d;
        std::vector<LhaFile> files;
        for (const auto& n : c.Names) {
            const size_t slash = n.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : InCodePage(d, n.substr(0, slash), "CP932");
            const std::string name = InCodePage(d, n.substr(slash + 1), "CP932");
            LhaFile f{c.Level == 0 && !folder.empty() ? folder + "\\" + name : name, Bytes{'x'}, '0', c.Level};
            if (c.Level > 0 && !folder.empty()) f.Folder = folder + "\xFF";
            if (c.Os) f.Os = c.Os;
            files.push_back(f);
        }
        WriteFileBytes(d.file("j.lzh"), BuildLha(files));
        ASSERT_TRUE(LhasaAccepts(d.file("j.lzh")));
        const std::set<std::string> expected(c.Names.begin(), c.Names.end());
        const std::vector<std::string> listed = ListArchive(d.file("j.lzh")).Names();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
        const Outcome r = UnLha(d.file("j.lzh"), d.file("out"));
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_EQ(FilesUnder(d.file("out")), expected);
    }
}

// CP932 files and a link "ポスト" to "表.txt" ("ポ" is 83 7C, its second
// byte a "|"), written to l.lzh at the header level given.
const std::vector<std::string> kCp932LinkFiles = {"表.txt", "予定表/十月.txt", "ソフト/説明書.txt"};

std::string WriteCp932LinkArchive(TempDir& d, int level) {
    std::vector<LhaFile> files = LegacyLhaFiles(d, "CP932", kCp932LinkFiles);
    files.push_back({InCodePage(d, "ポスト", "CP932") + "|" + InCodePage(d, "表.txt", "CP932"), {}, 'd', level});
    const std::string lzh = d.file("l.lzh");
    WriteFileBytes(lzh, BuildLha(files));
    return lzh;
}

// A link's "name|target" is parted once the code page is known: CP932 "ポ"
// is 83 7C, its second byte a "|". The target is decoded like the name it
// points at, so the link resolves.
TEST(LhaNames, LinksArePartedAndDecodedInTheirCodePage) {
    for (const int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        TempDir d;
        const std::vector<std::string>& names = kCp932LinkFiles;
        WriteCp932LinkArchive(d, level);
        std::set<std::string> expected(names.begin(), names.end());
        expected.insert("ポスト");
        const std::vector<std::string> listed = ListArchive(d.file("l.lzh")).Names();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);

        const Outcome r = UnLha(d.file("l.lzh"), d.file("out"));
        EXPECT_THAT(r.Errors, IsEmpty());
        ASSERT_TRUE(fs::is_symlink(d.file("out/ポスト")));
        EXPECT_EQ(fs::read_symlink(d.file("out/ポスト")).string(), "表.txt");
        EXPECT_EQ(ReadFileBytes(d.file("out/ポスト")), Bytes{'x'});
    }
}

Bytes Utf16Le(const std::u16string& s) {
    Bytes b;
    for (const char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

// Names given in UTF-16 (extended headers 0x44, the name, and 0x45, its
// folders split by U+FFFF) win over the 8-bit ones beside them: little
// endian, with surrogate pairs, and no byte 0x5C of a character a folder.
TEST(LhaNames, Utf16NamesAndFoldersAreReadAsUtf16Le) {
    struct Case {
        int Level;
        std::u16string Name, Folder;
        std::string Expected;
    } cases[] = {
        // U+5C71 and U+4E5C hold a byte 0x5C, low and high.
        {1, u"\u5C71\u4E5C.txt", u"", "\u5C71\u4E5C.txt"},
        {2, u"caf\u00E9 \U0001F600.txt", u"\u65E5\u672C\uFFFF\u5C71", "\u65E5\u672C/\u5C71/caf\u00E9 \U0001F600.txt"},
        {1, u"\u0436.txt", u"\u5C71", "\u5C71/\u0436.txt"},
        {2, u"\u4E5C\u4E5C", u"", "\u4E5C\u4E5C"},
    };
    TempDir d;
    std::vector<LhaFile> files;
    std::set<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        LhaFile f{"n" + std::to_string(i) + ".x", Bytes{uint8_t('a' + i)}, '0', c.Level, "", {{0x44, Utf16Le(c.Name)}}};
        if (!c.Folder.empty()) f.More.push_back({0x45, Utf16Le(c.Folder)});
        files.push_back(f);
        expected.insert(c.Expected);
    }
    WriteFileBytes(d.file("u.lzh"), BuildLha(files));
    // lhasa (like unar) shows the 8-bit names beside them: it can only
    // vouch for the headers.
    if (HaveTool("lhasa")) {
        ASSERT_TRUE(LhasaAccepts(d.file("u.lzh")));
    }

    const Listing listed = ListArchive(d.file("u.lzh"));
    EXPECT_THAT(listed.Errors, IsEmpty());
    const std::vector<std::string> names = listed.Names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    const Outcome r = UnLha(d.file("u.lzh"), d.file("ours"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(FilesUnder(d.file("ours")), expected);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ReadFileBytes(d.file("ours/" + cases[i].Expected)), Bytes{uint8_t('a' + i)});
}

// A header may give one part of a name in UTF-16 (0x44 the name, 0x45 its
// folders) and the other only in 8 bits: that part is in the archive's code
// page like every name of it (Shift-JIS for MS-DOS), not in CP437. Peers
// read the 8-bit records, which spell the same name here.
TEST(LhaNames, APartGivenOnlyIn8BitsBesideUtf16IsInTheArchivesCodePage) {
    TempDir d;
    const std::string folder = InCodePage(d, "資料", "CP932"), name = InCodePage(d, "テスト.txt", "CP932");
    struct Case {
        const char* What;
        std::vector<Ext> Utf16;
    } cases[] = {
        {"the folder in UTF-16", {{0x45, Utf16Le(u"資料")}}},
        {"the name in UTF-16", {{0x44, Utf16Le(u"テスト.txt")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string lzh = d.file(std::string(c.What) + ".lzh");
        LhaFile f{name, Bytes{'x'}, '0', 2, folder + "\xFF", c.Utf16};
        f.Os = 'M';
        WriteFileBytes(lzh, BuildLha({f}));
        ASSERT_TRUE(LhasaAccepts(lzh));
        EXPECT_EQ(ToolOutput({"lsar", "-e", "CP932", lzh}), lzh + ": LZH\n資料/テスト.txt\n");
        const Listing listed = ListArchive(lzh);
        EXPECT_THAT(listed.Errors, IsEmpty());
        EXPECT_EQ(listed.Names(), std::vector<std::string>{"資料/テスト.txt"});
        const std::string out = d.file(std::string(c.What) + "-out");
        const Outcome r = UnLha(lzh, out);
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_EQ(FilesUnder(out), std::set<std::string>{"資料/テスト.txt"});
    }
}

TEST(LhaListing, ReadsAsLhasaDoes) {
    TempDir d;
    const Bytes body = SampleData(6000, 50);
    const Bytes u16name = {'n', 0, 0xE9, 0, '.', 0, 't', 0};  // "né.t"
    std::vector<LhaFile> files = {
        // The packed size of a level-1 header counts its extended headers.
        {"one.txt", body, '5', 1, "fold", {{0x54, {0x40, 0x62, 0x75, 0x67}}}},
        {"three.txt", body, '0', 3},
        {"x.t", Bytes{'u'}, '0', 2, "", {{0x44, u16name}}},
        {"lnk|target/file", {}, 'd', 1},
    };
    WriteFileBytes(d.file("l.lzh"), BuildLha(files));
    ASSERT_TRUE(LhasaAccepts(d.file("l.lzh")));
    const Listing r = ListArchive(d.file("l.lzh"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_THAT(r.Names(), ::testing::ElementsAre("fold/one.txt", "three.txt", "n\xC3\xA9.t", "lnk"));
    const Listed* one = r.Find("fold/one.txt");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Packed, int64_t(LzhPack(body, 13).size()));
    // The Unix time of the extended header, not the DOS field.
    EXPECT_EQ(one->Date, DosDateTimeToDateTime(FileTimeToDosDateTime(0x67756240)));
    const Listed* three = r.Find("three.txt");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->Packed, int64_t(body.size()));
    EXPECT_EQ(three->Date, DosDateTimeToDateTime(FileTimeToDosDateTime(kUnixTime)));
}

// An executable stub of size bytes: a DOS header whose image ends at 0x80,
// a Windows 3.x ("NE") header behind it, then filler holding the given texts.
Bytes ExeStub(size_t size, const std::vector<std::pair<size_t, std::string>>& texts) {
    Bytes b(size, 0x90);
    b[0] = 'M';
    b[1] = 'Z';
    PutLE16(b.data() + 2, 0x80);  // bytes in the last page
    PutLE16(b.data() + 4, 1);     // pages
    PutLE32(b.data() + 0x3C, 0x80);
    b[0x80] = 'N';
    b[0x81] = 'E';
    for (const auto& [at, text] : texts) std::copy(text.begin(), text.end(), b.begin() + long(at));
    return b;
}

TEST(LhaListing, SelfExtractorsAreFoundBehindStubsOfAnyKind) {
    TempDir d;
    const Bytes body = SampleData(3000, 9);
    const Bytes archive = BuildLha({{"first.txt", body, '5', 0}, {"second.txt", Bytes{'o', 'k'}, '0', 1}});
    WriteFileBytes(d.file("plain.lzh"), archive);
    ASSERT_TRUE(LhasaAccepts(d.file("plain.lzh")));
    // Where the archive starts, and method ids standing in the stub's code
    // and texts before it.
    struct Case {
        const char* label;
        size_t stub;
        std::vector<std::pair<size_t, std::string>> texts;
    } cases[] = {
        {"a Windows stub shorter than the usual scan start", 12000, {}},
        {"method ids in the stub", 40000, {{1000, "-lh5-"}, {18500, "xx-lhd-\x14\x02"}, {30000, "-lh0-"}}},
        {"a stub past the old scan's reach", 500000, {{400000, "-lhd-"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes exe = ExeStub(c.stub, c.texts);
        exe.insert(exe.end(), archive.begin(), archive.end());
        WriteFileBytes(d.file("sfx.exe"), exe);
        const Listing r = ListArchive(d.file("sfx.exe"));
        EXPECT_EQ(r.Kind, atLhaExe);
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_THAT(r.Names(), ::testing::ElementsAre("first.txt", "second.txt"));
        fs::remove_all(d.file("out"));
        fs::create_directories(d.file("out"));
        const Outcome o = UnLha(d.file("sfx.exe"), d.file("out"));
        EXPECT_EQ(o.Count, 2);
        EXPECT_EQ(ReadFileBytes(d.file("out/first.txt")), body);
        EXPECT_EQ(ReadFileBytes(d.file("out/second.txt")), (Bytes{'o', 'k'}));
    }
}

TEST(UnLha, UnixTimesFollowTheZoneRulesAcrossADstChange) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    TempDir d;
    // 2025-01-15 and 2025-07-15, 12:00 UTC: an hour apart in local offset.
    const std::vector<uint32_t> times = {1736942400, 1752580800};
    Bytes b;
    for (size_t i = 0; i < times.size(); ++i) {
        Bytes e = LhaEntry({"t" + std::to_string(i) + ".txt", Bytes{'a'}, '0', 2});
        PutLE32(e.data() + 15, times[i]);
        PutLE16(e.data() + 27, 0);
        PutLE16(e.data() + 27, uint16_t(UpdateCrc16(0, e.data(), GetLE16(e.data()))));
        b.insert(b.end(), e.begin(), e.end());
    }
    b.push_back(0);
    WriteFileBytes(d.file("z.lzh"), b);
    const Outcome r = UnLha(d.file("z.lzh"), d.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    for (size_t i = 0; i < times.size(); ++i) {
        struct stat st {};
        ASSERT_EQ(::stat(d.file("out/t" + std::to_string(i) + ".txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, time_t(times[i])) << i;
    }
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(UnLha, CraftedArchivesGiveErrorsNotHangs) {
    const Bytes good = BuildLha({{"a.txt", SampleData(4000, 7), '5', 1, "f"}, {"b.txt", SampleData(2000, 8), '6', 2}});
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"packed size past the end", [](Bytes& b) { PutLE32(b.data() + 7, 0x7FFFFFF0); }},
        {"level-1 packed size below its extended headers", [](Bytes& b) { PutLE32(b.data() + 7, 1); }},
        {"unpacked size lies", [](Bytes& b) { PutLE32(b.data() + 11, 900000); }},
        {"compressed data garbled", [](Bytes& b) {
             for (size_t i = 40; i < 80; ++i) b[i] = uint8_t(i * 37);
         }},
        {"level 9", [](Bytes& b) { b[20] = 9; }},
        {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"truncated in a header", [](Bytes& b) { b.resize(15); }},
    };
    for (const auto& c : cases) {
        TempDir d;
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(d.file("bad.lzh"), bad);
        Outcome r = UnLha(d.file("bad.lzh"), d.file("out"));
        bool failed = !r.Errors.empty();
        for (const auto& [n, pass] : r.Verdicts) failed |= !pass;
        EXPECT_TRUE(failed || r.Count < 2) << c.what;
    }
}

// A level-2 header's CRC again, after a field was changed.
void RecrcLevel2(Bytes& e, size_t headerSize) {
    PutLE16(e.data() + 27, 0);
    PutLE16(e.data() + 27, uint16_t(UpdateCrc16(0, e.data(), long(headerSize))));
}

// Headers as other systems' programs write them.
TEST(LhaHeaders, OtherSystemsHeadersAreReadAsTheirWritersMeantThem) {
    struct Case {
        const char* What;
        Bytes Archive;
        std::map<std::string, int64_t> Listed;  // name as listed (folders with "/") and unpacked size
        std::map<std::string, Bytes> Files;     // what extraction writes
        std::set<std::string> Folders;          // what extraction makes as folders
        std::map<std::string, std::string> Comments;
        bool LhasaReads = true;
    };
    std::vector<Case> cases;
    {
        // 64-bit sizes (extended header 0x42, packed then unpacked) beside
        // the low 32 bits of the unpacked size: the entry is 4,718,592,000
        // bytes, and the next header follows its packed data.
        const uint64_t huge = 4718592000;
        Builder sizes;
        sizes.u32(5).u32(0).u32(uint32_t(huge)).u32(uint32_t(huge >> 32));
        Bytes e = LhaEntry({"huge.bin", Bytes{'z', 'e', 'r', 'o', 's'}, '0', 2, "", {{0x42, sizes.b}}});
        PutLE32(e.data() + 11, uint32_t(huge));
        RecrcLevel2(e, GetLE16(e.data()));
        Bytes a = e;
        const Bytes after = LhaEntry({"after.txt", Bytes{'a'}, '0', 2});
        a.insert(a.end(), after.begin(), after.end());
        a.push_back(0);
        cases.push_back({"64-bit sizes", a, {{"huge.bin", int64_t(huge)}, {"after.txt", 1}}, {{"after.txt", Bytes{'a'}}},
                         {}, {}, false});
    }
    {
        // Amiga and MorphOS programs put the file's comment after a zero
        // byte in the name.
        LhaFile amiga{std::string("note.txt\0comment one", 20), Bytes{'n'}, '0', 1};
        amiga.Os = 'A';
        cases.push_back({"comment after the name",
                         BuildLha({{std::string("metadata.txt\0This is a comment", 30), Bytes{'m'}, '0', 0}, amiga}),
                         {{"metadata.txt", 1}, {"note.txt", 1}},
                         {{"metadata.txt", Bytes{'m'}}, {"note.txt", Bytes{'n'}}},
                         {},
                         {{"metadata.txt", "This is a comment"}, {"note.txt", "comment one"}}});
    }
    {
        // OS-9/68K programs give a level-2 header's size 2 bytes short.
        Bytes a;
        for (const char* n : {"first.txt", "second.txt"}) {
            LhaFile f{n, SampleData(300, uint32_t(n[0])), '5', 2};
            f.Os = 'K';
            Bytes e = LhaEntry(f);
            const size_t header = GetLE16(e.data());
            PutLE16(e.data(), uint16_t(header - 2));
            RecrcLevel2(e, header);
            a.insert(a.end(), e.begin(), e.end());
        }
        a.push_back(0);
        cases.push_back({"OS-9/68K header sizes", a, {{"first.txt", 300}, {"second.txt", 300}},
                         {{"first.txt", SampleData(300, 'f')}, {"second.txt", SampleData(300, 's')}}});
    }
    {
        // OS/2 programs keep a folder's extended attributes as the data of
        // its entry, which carries the MS-DOS folder attribute (level 1) or
        // an MS-DOS attribute header (level 2).
        LhaFile sub{"sub", Bytes{'E', 'A', 1, 2, 3}, '0', 1};
        sub.Os = '2';
        sub.Attr = 0x10;
        LhaFile in{"file.txt", Bytes{'f'}, '0', 1, "sub\xFF"};
        in.Os = '2';
        LhaFile deep{"deep", Bytes{'E', 'A'}, '0', 2, "sub\xFF", {{0x40, Bytes{0x10, 0}}}};
        deep.Os = 'M';
        LhaFile under{"x.txt", Bytes{'x'}, '0', 2, "sub\xFF" "deep\xFF"};
        cases.push_back({"OS/2 folders with extended attributes", BuildLha({sub, in, deep, under}),
                         {{"sub/", 5}, {"sub/file.txt", 1}, {"sub/deep/", 2}, {"sub/deep/x.txt", 1}},
                         {{"sub/file.txt", Bytes{'f'}}, {"sub/deep/x.txt", Bytes{'x'}}},
                         {"sub", "sub/deep"},
                         {},
                         false});
    }
    {
        // Amiga programs store an empty folder as a stored entry without
        // data whose name ends in a separator.
        LhaFile empty{"empty/", {}, '0', 1};
        empty.Os = 'A';
        cases.push_back({"Amiga empty folder", BuildLha({empty, {"file.txt", Bytes{'f'}, '0', 1}}),
                         {{"empty/", 0}, {"file.txt", 1}}, {{"file.txt", Bytes{'f'}}}, {"empty"}});
    }
    {
        // LArc's and PMarc's stored methods.
        LhaFile larc{"larc.txt", SampleData(700, 1), '0', 0}, pmarc{"pmarc.txt", SampleData(900, 2), '0', 1};
        larc.Method = "-lz4-";
        pmarc.Method = "-pm0-";
        cases.push_back({"LArc and PMarc stored data", BuildLha({larc, pmarc}), {{"larc.txt", 700}, {"pmarc.txt", 900}},
                         {{"larc.txt", SampleData(700, 1)}, {"pmarc.txt", SampleData(900, 2)}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir d;
        const std::string lzh = d.file("h.lzh");
        WriteFileBytes(lzh, c.Archive);
        if (c.LhasaReads) {
            EXPECT_TRUE(LhasaAccepts(lzh));
        }
        const Listing listed = ListArchive(lzh, [](TArcLister& l) { l.ShowEmptyDirs = true; });
        EXPECT_THAT(listed.Errors, IsEmpty());
        std::map<std::string, int64_t> sizes;
        for (const auto& e : listed.Entries) sizes[e.Name] = e.Unpacked;
        EXPECT_EQ(sizes, c.Listed);
        for (const auto& [name, comment] : c.Comments) {
            const Listed* e = listed.Find(name);
            EXPECT_EQ(e ? e->Comment : "(not listed)", comment) << name;
        }
        const Outcome r = UnLha(lzh, d.file("out"), false, [&](TUnLha& u) {
            u.CreateStoredDirs = true;
            // Only what there is data for.
            if (c.Listed.count("huge.bin")) u.FileSpec = {"after.txt"};
        });
        EXPECT_THAT(r.Errors, IsEmpty());
        const std::map<std::string, Bytes> files = Tree(d.file("out"));
        EXPECT_EQ(files, c.Files);
        for (const auto& f : c.Folders) EXPECT_TRUE(fs::is_directory(d.file("out/" + f))) << f;
    }
}

// Data that the decoder cannot read (LHARK's "-lh7-", not LHA's) leave no
// file that would pass for the entry; a method this reader does not decode
// is refused by its id, and nothing is written for it.
TEST(UnLha, UndecodableDataLeaveNoFileAndOtherMethodsAreRefusedByName) {
    for (const std::string id : {"-lh7-", "-lz5-", "-lzs-", "-pm2-", "-lh2-"}) {
        SCOPED_TRACE(id);
        TempDir d;
        // Read as LHA's -lh7-, these bytes give no code table.
        LhaFile f{"x.txt", Bytes(600, 0xFF), '0', 1};
        f.Method = id;
        WriteFileBytes(d.file("m.lzh"), BuildLha({{"ok.txt", SampleData(800, 10), '5', 0}, f}));
        std::vector<std::pair<int, std::string>> errors;
        const Outcome r = UnLha(d.file("m.lzh"), d.file("out"), false, [&](TUnLha& u) {
            u.OnError = [&](const std::string&, const std::string& text, const std::string&, int code) {
                errors.emplace_back(code, text);
            };
        });
        EXPECT_TRUE(r.Verdicts.at("ok.txt"));
        EXPECT_FALSE(fs::exists(d.file("out/x.txt")));
        EXPECT_EQ(r.Count, 1);
        if (id == "-lh7-") {
            EXPECT_FALSE(r.Verdicts.at("x.txt"));
        } else {
            EXPECT_THAT(errors, ::testing::ElementsAre(std::make_pair(msg::UnsupportedMethod, id)));
        }
    }
}

// ---- writing ---------------------------------------------------------------

struct LhaWrite {
    int Count = 0;
    std::vector<int> Errors;
    std::map<std::string, bool> Ends;
};

LhaWrite MakeLha(const std::string& archive, const std::vector<std::string>& spec,
                 const std::function<void(TLha&)>& configure = {}) {
    TLha w;
    w.SetArchiveFile(archive);
    w.FileSpec = spec;
    LhaWrite r;
    w.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    w.OnEnd = [&](const std::string& n, bool pass) { r.Ends[fs::path(n).filename()] = pass; };
    if (configure) configure(w);
    r.Count = w.Compress();
    return r;
}

// The writer finds an entry by the name the list shows: deleting it or
// adding a file of that name changes that entry and no other.
TEST(LhaNames, WriterFindsEntriesByTheirListedNames) {
    const struct {
        const char* CodePage;
        // The first without folders; the others kept, enough of them to
        // tell their code page.
        std::vector<std::string> Names;
    } cases[] = {
        {"CP932", {"表.txt", "予定表/十月.txt", "ソフト/説明書.txt", "十月.txt"}},
        {"CP866", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ёлка.txt", "Документы/счёт за июнь.txt",
                   "Архивы/Мы/Привет всем.txt"}},
        {"KOI8-R", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ёлка.txt", "Документы/счёт за июнь.txt",
                    "Архивы/Мы/Привет всем.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        TempDir d;
        const std::vector<LhaFile> files = LegacyLhaFiles(d, c.CodePage, c.Names);
        const std::string lzh = d.file("n.lzh");
        WriteFileBytes(lzh, BuildLha(files));

        const LhaWrite deleted = MakeLha(lzh, {c.Names[1]}, [](TLha& w) { w.Switch = swDelete; });
        EXPECT_EQ(deleted.Count, 1);
        EXPECT_THAT(deleted.Errors, IsEmpty());
        // The others are kept byte for byte.
        std::vector<LhaFile> left = files;
        left.erase(left.begin() + 1);
        EXPECT_EQ(ReadFileBytes(lzh), BuildLha(left));

        const std::string first = c.Names[0];
        fs::create_directories(d.file("new"));
        WriteFileBytes(d.file("new/" + first), Bytes{'r', 'e', 'p', 'l', 'a', 'c', 'e', 'd'});
        const LhaWrite replaced = MakeLha(lzh, {d.file("new/" + first)}, [](TLha& w) { ReplaceWithoutAsking(w); });
        EXPECT_EQ(replaced.Count, 1);
        // The old entry goes, the new one comes last, its name stored as the
        // writer stores names; the other entry is kept byte for byte.
        const Listing listed = ListArchive(lzh);
        ASSERT_EQ(listed.Entries.size(), c.Names.size() - 1);
        for (size_t i = 2; i < c.Names.size(); ++i) EXPECT_EQ(listed.Entries[i - 2].Name, c.Names[i]);
        EXPECT_EQ(listed.Entries.back().Unpacked, 8);
        left.erase(left.begin());
        Bytes kept = BuildLha(left);
        kept.pop_back();  // the end mark
        const Bytes after = ReadFileBytes(lzh);
        ASSERT_GT(after.size(), kept.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), after.begin()));
    }
}

// An old entry the writer keeps under a new name, as on a name clash,
// keeps its target: a CP932 link whose name holds "ポ" (83 7C) is parted
// in the code page there too, at every level.
TEST(LhaNames, RenamedLinksArePartedInTheirCodePage) {
    for (const int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        TempDir d;
        const std::string lzh = WriteCp932LinkArchive(d, level);

        fs::create_directories(d.file("src"));
        WriteFileBytes(d.file("src/ポスト"), Bytes{'n', 'e', 'w'});
        const LhaWrite w = MakeLha(lzh, {d.file("src/ポスト")}, [](TLha& l) {
            l.OnReplaceFile = [](auto&&...) {};  // declines
            l.OnRenameDupeFile = [](const std::string& n, std::string& nn, bool& rename) {
                nn = n + "2";
                rename = true;
            };
        });
        EXPECT_THAT(w.Errors, IsEmpty());
        EXPECT_EQ(w.Count, 1);

        // The link under its new name, however the writer stores that.
        std::string renamed;
        for (const auto& e : ListArchive(lzh).Entries)
            if (!e.Name.empty() && e.Name.back() == '2') renamed = e.Name;
        ASSERT_FALSE(renamed.empty());
        const Outcome r = UnLha(lzh, d.file("out"));
        EXPECT_THAT(r.Errors, IsEmpty());
        ASSERT_TRUE(fs::is_symlink(d.file("out/" + renamed)));
        EXPECT_EQ(fs::read_symlink(d.file("out/" + renamed)).string(), "表.txt");
    }
}

// Every header of an archive, by name.
std::map<std::string, TLhaHeader> Headers(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    std::map<std::string, TLhaHeader> r;
    const TLhaReadAt at = [&](int64_t pos, uint8_t* buf, size_t n) {
        if (pos < 0 || size_t(pos) + n > b.size()) return false;
        std::copy_n(b.begin() + pos, n, buf);
        return true;
    };
    int64_t pos = 0;
    TLhaHeader h;
    while (ReadLhaHeader(at, pos, h) == TLhaRead::Ok && h.Next > pos) {
        r[h.Name] = h;
        pos = h.Next;
    }
    EXPECT_EQ(size_t(pos) + 1, b.size()) << "the walk stops before the end mark";
    return r;
}


struct SourceTree {
    TempDir d;
    std::map<std::string, Bytes> files = {
        {"text.txt", SampleData(120000, 1)},
        {"noise.bin", RandomBytes(30000, 2)},
        {"empty.txt", {}},
        {"sub/inner.txt", SampleData(5000, 3)},
        {"keep.zip", SampleData(8000, 4)},
    };
    SourceTree() {
        fs::create_directories(d.file("src/sub"));
        fs::create_directories(d.file("src/hollow"));
        for (const auto& [n, data] : files) WriteFileBytes(d.file("src/" + n), data);
    }
};

// Early LHarc wrote level-0 headers that end with the name, without the
// data CRC (the header's size says so): such an entry is listed, extracted
// and tested like the others, with nothing to check its data against, as
// bsdtar reads it; the writer copies it with its header as it was.
TEST(UnLha, ALevel0HeaderWithoutItsCrcIsReadAndKept) {
    TempDir d;
    LhaFile early{"early.txt", SampleData(3000, 2), '5', 0};
    early.NoCrc = true;
    const std::vector<LhaFile> files = {{"first.txt", SampleData(500, 1), '0', 0}, early,
                                        {"last.txt", SampleData(700, 3), '0', 0}};
    const std::string lzh = d.file("old.lzh");
    WriteFileBytes(lzh, BuildLha(files));
    const std::map<std::string, Bytes> expected = {
        {"first.txt", files[0].Data}, {"early.txt", files[1].Data}, {"last.txt", files[2].Data}};
    fs::create_directories(d.file("bsdtar"));
    ASSERT_EQ(RunTool({"bsdtar", "-xf", lzh}, d.file("bsdtar")), 0);
    EXPECT_EQ(Tree(d.file("bsdtar")), expected);

    const Listing listed = ListArchive(lzh);
    EXPECT_THAT(listed.Errors, IsEmpty());
    EXPECT_EQ(listed.Names(), (std::vector<std::string>{"first.txt", "early.txt", "last.txt"}));
    const Outcome tested = UnLha(lzh, d.file("none"), true);
    EXPECT_THAT(tested.Errors, IsEmpty());
    EXPECT_EQ(tested.Count, 3);
    const Outcome r = UnLha(lzh, d.file("ours"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(r.Verdicts, (std::map<std::string, bool>{{"first.txt", true}, {"early.txt", true}, {"last.txt", true}}));
    EXPECT_EQ(Tree(d.file("ours")), expected);

    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/new.txt"), SampleData(100, 4));
    const LhaWrite w = MakeLha(lzh, {d.file("src/new.txt")});
    EXPECT_THAT(w.Errors, IsEmpty());
    EXPECT_EQ(w.Count, 1);
    const auto headers = Headers(lzh);
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_FALSE(headers.at("early.txt").HasCrc);
    EXPECT_TRUE(headers.at("new.txt").HasCrc);
    fs::create_directories(d.file("bsdtar2"));
    ASSERT_EQ(RunTool({"bsdtar", "-xf", lzh}, d.file("bsdtar2")), 0);
    EXPECT_EQ(ReadFileBytes(d.file("bsdtar2/early.txt")), files[1].Data);
    const Outcome again = UnLha(lzh, d.file("again"));
    EXPECT_THAT(again.Errors, IsEmpty());
    EXPECT_EQ(again.Count, 4);
    EXPECT_EQ(ReadFileBytes(d.file("again/early.txt")), files[1].Data);
}

TEST(LhaWriter, LhasaAndBsdtarReadEveryMethodOfOurs) {
    struct Case {
        TCompressMethod method;
        char packedLetter;  // the letter of a file that packs
    } cases[] = {{cmStore, '0'}, {cmFrozen5, '5'}, {cmFrozen6, '6'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packedLetter);
        SourceTree t;
        const LhaWrite w = MakeLha(t.d.file("a.lha"), {t.d.file("src/*")}, [&](TLha& l) {
            l.SetCompressMethod(c.method);
            l.StoreEmptySubDirs = true;
        });
        EXPECT_THAT(w.Errors, IsEmpty());
        EXPECT_EQ(w.Count, int(t.files.size()) + 1);
        EXPECT_TRUE(w.Ends.at("text.txt"));
        const auto headers = Headers(t.d.file("a.lha"));
        ASSERT_EQ(headers.size(), t.files.size() + 1);
        EXPECT_EQ(headers.at("text.txt").Method, std::string("-lh") + c.packedLetter + "-");
        EXPECT_EQ(headers.at("sub/inner.txt").Method, std::string("-lh") + c.packedLetter + "-");
        // Incompressible, empty and store-only types go in as they are.
        for (const char* stored : {"noise.bin", "empty.txt", "keep.zip"}) {
            EXPECT_EQ(headers.at(stored).Method, "-lh0-") << stored;
        }
        EXPECT_EQ(headers.at("hollow").Method, "-lhd-");
        for (const auto& [name, h] : headers) {
            EXPECT_EQ(h.Level, 0) << name;
        }
        EXPECT_TRUE(LhasaAccepts(t.d.file("a.lha")));
        fs::create_directories(t.d.file("lhasa"));
        ASSERT_EQ(RunTool({"lhasa", "xq", t.d.file("a.lha")}, t.d.file("lhasa")), 0);
        fs::create_directories(t.d.file("bsdtar"));
        ASSERT_EQ(RunTool({"bsdtar", "-xf", t.d.file("a.lha")}, t.d.file("bsdtar")), 0);
        const std::string listing = ToolOutput({"bsdtar", "-tf", t.d.file("a.lha")});
        EXPECT_NE(listing.find("sub/inner.txt"), std::string::npos) << listing;
        const Outcome ours = UnLha(t.d.file("a.lha"), t.d.file("ours"));
        EXPECT_THAT(ours.Errors, IsEmpty());
        for (const auto& [name, data] : t.files) {
            EXPECT_EQ(ReadFileBytes(t.d.file("lhasa/" + name)), data) << name;
            EXPECT_EQ(ReadFileBytes(t.d.file("bsdtar/" + name)), data) << name;
            EXPECT_EQ(ReadFileBytes(t.d.file("ours/" + name)), data) << name;
        }
        EXPECT_TRUE(fs::is_directory(t.d.file("lhasa/hollow")));
    }
}

// Names are stored in UTF-8 in the level-0 header, with or without
// TranslateOemChar: lhasa and bsdtar extract them as typed, bsdtar lists
// them so, and our lister and extractor read them back as typed.
TEST(LhaWriter, NamesBeyondAsciiAreStoredInUtf8ForEveryReader) {
    const std::vector<std::string>& names = TypedNames();
    const std::set<std::string> typed(names.begin(), names.end());
    for (const bool translate : {true, false}) {
        SCOPED_TRACE(translate ? "TranslateOemChar" : "no TranslateOemChar");
        TempDir d;
        WriteNamedFiles(d.file("src"), names);
        const LhaWrite w = MakeLha(d.file("n.lzh"), {d.file("src/*")}, [&](TLha& l) { l.TranslateOemChar = translate; });
        EXPECT_THAT(w.Errors, IsEmpty());
        ASSERT_EQ(w.Count, int(names.size()));
        std::set<std::string> stored;
        for (const auto& [name, h] : Headers(d.file("n.lzh"))) {
            stored.insert(name);
            EXPECT_EQ(h.Level, 0) << name;
        }
        EXPECT_EQ(stored, typed);
        for (const std::string tool : {"lhasa", "bsdtar"}) {
            SCOPED_TRACE(tool);
            if (!HaveTool(tool)) continue;
            const std::string out = d.file("x" + tool);
            fs::create_directories(out);
            const std::vector<std::string> extract =
                tool == "lhasa" ? std::vector<std::string>{"lhasa", "xq", d.file("n.lzh")}
                                : std::vector<std::string>{"bsdtar", "-xf", d.file("n.lzh")};
            std::vector<std::string> run = {"env", "LC_ALL=C.UTF-8"};
            run.insert(run.end(), extract.begin(), extract.end());
            ASSERT_EQ(RunTool(run, out), 0);
            EXPECT_EQ(Tree(out), Tree(d.file("src")));
        }
        if (HaveTool("bsdtar")) {
            const std::vector<std::string> listed = PeerLines({"bsdtar", "-tf", d.file("n.lzh")});
            EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), typed);
        }
        const std::vector<std::string> listed = ListArchive(d.file("n.lzh")).Names();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), typed);
        const Outcome ours = UnLha(d.file("n.lzh"), d.file("ours"), false, [&](TUnLha& u) { u.TranslateOemChar = translate; });
        EXPECT_THAT(ours.Errors, IsEmpty());
        EXPECT_EQ(Tree(d.file("ours")), Tree(d.file("src")));
        // An old entry kept under a new name on a clash: its new name too.
        const LhaWrite again = MakeLha(d.file("n.lzh"), {d.file("src/Zürich é.txt")}, [&](TLha& l) {
            l.TranslateOemChar = translate;
            l.OnReplaceFile = [](auto&&...) {};  // declines
            l.OnRenameDupeFile = [](const std::string&, std::string& newName, bool& rename) {
                newName = "Zürich é (alt).txt";
                rename = true;
            };
        });
        EXPECT_THAT(again.Errors, IsEmpty());
        const auto headers = Headers(d.file("n.lzh"));
        EXPECT_EQ(headers.count("Zürich é (alt).txt"), 1u);
        EXPECT_EQ(headers.count("Zürich é.txt"), 1u);
        EXPECT_EQ(headers.count("Größe naïve.txt"), 1u);
    }
}

// An old archive whose names are in a code page keeps it: its names are
// read in one code page, the added ones as well.
TEST(LhaWriter, AnArchiveOfNamesInACodePageKeepsIt) {
    TempDir d;
    const std::vector<std::string> old = {"Документы/отчёт за май.txt", "Привет мир.txt", "Ёлка.txt"};
    WriteFileBytes(d.file("k.lzh"), BuildLha(LegacyLhaFiles(d, "KOI8-R", old)));
    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/Новый.txt"), Bytes{'n'});
    ASSERT_EQ(MakeLha(d.file("k.lzh"), {d.file("src/Новый.txt")}).Count, 1);
    EXPECT_EQ(Headers(d.file("k.lzh")).count(InCodePage(d, "Новый.txt", "KOI8-R")), 1u);
    std::set<std::string> expected(old.begin(), old.end());
    expected.insert("Новый.txt");
    const std::vector<std::string> listed = ListArchive(d.file("k.lzh")).Names();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
}

TEST(LhaWriter, NamesTooLongForLevel0AndFilesOf4GiBAreRefusedPerEntry) {
    TempDir d;
    fs::create_directories(d.file("src"));
    const std::string fits(233, 'f'), tooLong(234, 'l');
    WriteFileBytes(d.file("src/" + fits), Bytes{'a'});
    WriteFileBytes(d.file("src/" + tooLong), Bytes{'b'});
    WriteFileBytes(d.file("src/small.txt"), SampleData(100, 1));
    {
        // Sparse: no disk space is taken and nothing is read before the refusal.
        std::FILE* f = std::fopen(d.file("src/huge.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        fs::resize_file(d.file("src/huge.bin"), uint64_t(1) << 32);
    }
    const LhaWrite w = MakeLha(d.file("n.lha"), {d.file("src/*")});
    EXPECT_EQ(w.Count, 2);
    EXPECT_THAT(w.Errors, ::testing::UnorderedElementsAre(msg::InvalidFileName, msg::UnsupportedArcType));
    const auto headers = Headers(d.file("n.lha"));
    EXPECT_EQ(headers.size(), 2u);
    EXPECT_TRUE(headers.count(fits));
    EXPECT_TRUE(headers.count("small.txt"));
    EXPECT_TRUE(LhasaAccepts(d.file("n.lha")));
}

TEST(LhaWriter, CopiedAndRenamedOldEntriesKeepAValidHeaderOfTheirLevel) {
    TempDir d;
    std::vector<LhaFile> old = {
        {"zero.txt", SampleData(3000, 1), '5', 0},
        {"one.txt", SampleData(3000, 2), '6', 1, "fold", {{0x54, {0x40, 0x62, 0x75, 0x67}}}},
        {"two.txt", SampleData(3000, 3), '5', 2, "deep\xFF" "er", {{0x3F, Bytes(300, 'c')}}},
        {"three.txt", SampleData(3000, 4), '0', 3},
        {"gone.txt", SampleData(100, 5), '0', 1},
    };
    WriteFileBytes(d.file("o.lzh"), BuildLha(old));
    ASSERT_TRUE(LhasaAccepts(d.file("o.lzh")));
    // Files of the same names with other contents: the old entries are
    // kept under new names, the new ones added.
    fs::create_directories(d.file("src/fold"));
    fs::create_directories(d.file("src/deep/er"));
    const std::vector<std::string> names = {"zero.txt", "fold/one.txt", "deep/er/two.txt", "three.txt"};
    for (const auto& n : names) WriteFileBytes(d.file("src/" + n), SampleData(700, 9));
    bool unassigned = false;
    {
        // Without OnReplaceFile the pass stops at 25270 and the archive stays.
        const LhaWrite w = MakeLha(d.file("o.lzh"), {d.file("src/*")});
        unassigned = std::count(w.Errors.begin(), w.Errors.end(), msg::EventNotAssigned) > 0;
        EXPECT_EQ(Headers(d.file("o.lzh")).size(), old.size());
    }
    EXPECT_TRUE(unassigned);
    const LhaWrite w = MakeLha(d.file("o.lzh"), {d.file("src/*")}, [](TLha& l) {
        l.OnReplaceFile = [](auto&&...) {};  // declines
        l.OnRenameDupeFile = [](const std::string& n, std::string& nn, bool& rename) {
            const size_t dot = n.rfind('.');
            nn = n.substr(0, dot) + "-old" + n.substr(dot);
            rename = true;
        };
    });
    EXPECT_THAT(w.Errors, IsEmpty());
    EXPECT_EQ(w.Count, int(names.size()));
    const auto headers = Headers(d.file("o.lzh"));
    const std::map<std::string, int> levels = {
        {"zero-old.txt", 0}, {"fold/one-old.txt", 1}, {"deep/er/two-old.txt", 2}, {"three-old.txt", 3}, {"gone.txt", 1}};
    for (const auto& [name, level] : levels) {
        ASSERT_TRUE(headers.count(name)) << name;
        EXPECT_EQ(headers.at(name).Level, level) << name;
    }
    for (const auto& n : names) EXPECT_EQ(headers.at(n).Level, 0) << n;
    ASSERT_TRUE(LhasaAccepts(d.file("o.lzh")));
    fs::create_directories(d.file("x"));
    ASSERT_EQ(RunTool({"lhasa", "xq", d.file("o.lzh")}, d.file("x")), 0);
    EXPECT_EQ(ReadFileBytes(d.file("x/fold/one-old.txt")), old[1].Data);
    EXPECT_EQ(ReadFileBytes(d.file("x/deep/er/two-old.txt")), old[2].Data);
    EXPECT_EQ(ReadFileBytes(d.file("x/deep/er/two.txt")), SampleData(700, 9));
    const Outcome ours = UnLha(d.file("o.lzh"), d.file("ours"));
    EXPECT_THAT(ours.Errors, IsEmpty());
    EXPECT_EQ(ReadFileBytes(d.file("ours/zero-old.txt")), old[0].Data);
    EXPECT_EQ(ReadFileBytes(d.file("ours/three-old.txt")), old[3].Data);
    // Deleting leaves the rest readable.
    const LhaWrite del = MakeLha(d.file("o.lzh"), {"gone.txt", "*-old.txt"}, [](TLha& l) { l.Switch = swDelete; });
    EXPECT_EQ(del.Count, 5);
    EXPECT_EQ(Headers(d.file("o.lzh")).size(), names.size());
    EXPECT_TRUE(LhasaAccepts(d.file("o.lzh")));
}

TEST(LhaWriter, ADamagedOldArchiveIsLeftAsItIs) {
    TempDir d;
    Bytes b = BuildLha({{"a.txt", SampleData(2000, 1), '5', 0}, {"b.txt", SampleData(2000, 2), '5', 1}});
    const size_t second = LhaEntry({"a.txt", SampleData(2000, 1), '5', 0}).size();
    b[second + 12] ^= 0x40;  // the second header's sum no longer holds
    WriteFileBytes(d.file("d.lzh"), b);
    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/new.txt"), SampleData(100, 3));
    const LhaWrite w = MakeLha(d.file("d.lzh"), {d.file("src/new.txt")});
    EXPECT_EQ(w.Count, 0);
    EXPECT_THAT(w.Errors, Contains(msg::BadFileHeader));
    EXPECT_EQ(ReadFileBytes(d.file("d.lzh")), b);
}

TEST(LhaWriter, InMemoryOutputIsByteIdenticalToTempFileOutput) {
    SourceTree t;
    ASSERT_GT(MakeLha(t.d.file("file.lha"), {t.d.file("src/*")}).Count, 0);
    ASSERT_GT(MakeLha(t.d.file("mem.lha"), {t.d.file("src/*")}, [](TLha& l) { l.CompressionMethod = cmInMemory; })
                  .Count,
              0);
    EXPECT_EQ(ReadFileBytes(t.d.file("file.lha")), ReadFileBytes(t.d.file("mem.lha")));
    // Reading lists what was written.
    TLha l;
    l.SetArchiveFile(t.d.file("mem.lha"));
    l.Switch = swRead;
    std::map<std::string, int64_t> listed;
    l.OnRead = [&](int64_t, int) { listed[l.Current().FileName] = l.Current().UnpackedSize; };
    l.Compress();
    ASSERT_EQ(listed.size(), t.files.size());
    for (const auto& [name, data] : t.files) EXPECT_EQ(listed[name], int64_t(data.size())) << name;
}

TEST(LhaWriter, FileTimesFollowTheZoneRulesAcrossSummerTime) {
    // Ours through the zone layer, lhasa through TZ.
    ZoneScope zone("Europe/Berlin");
    telvo::SetCurrentTimeZone(telvo::MakeTimeZone("Europe/Berlin"));
    struct Restore {
        ~Restore() { telvo::SetCurrentTimeZone(nullptr); }
    } restore;
    TempDir d;
    fs::create_directories(d.file("src"));
    struct Case {
        std::string name;
        int64_t utc;
        int hour;  // local hour in the DOS field
    } cases[] = {{"summer", 1688212800, 14}, {"winter", 1673784000, 13}};
    for (const auto& c : cases) {
        WriteFileBytes(d.file("src/" + c.name), SampleData(100, 1));
        struct timespec ts[2] = {{time_t(c.utc), 0}, {time_t(c.utc), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, d.file("src/" + c.name).c_str(), ts, 0), 0);
    }
    ASSERT_EQ(MakeLha(d.file("t.lha"), {d.file("src/*")}).Count, 2);
    const auto headers = Headers(d.file("t.lha"));
    fs::create_directories(d.file("x"));
    ASSERT_EQ(RunTool({"lhasa", "xq", d.file("t.lha")}, d.file("x")), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(int((headers.at(c.name).DosTime >> 11) & 31), c.hour);
        struct stat st {};
        ASSERT_EQ(::stat(d.file("x/" + c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, c.utc);
    }
}

}  // namespace lha_test
}  // namespace telvo::arc::test
