// Entry names in legacy code pages, as Info-ZIP stores them from a system
// whose file names are in that code page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <zlib.h>

#include "archive/engine/namecodec.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "fixtures.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace names_test {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) v.push_back(line);
    return v;
}

uint32_t GetLE(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(b.at(at + i));
    return v;
}

// Sets the UTF-8 mark (flag bit 11) of each entry whose stored name `marked`
// picks and clears it on the others, in the local and the central headers.
// Info-ZIP decides the mark from the locales the machine has installed, not
// from LC_ALL: where it can switch to a UTF-8 locale it marks every name whose
// bytes happen to be valid UTF-8.
void SetUtf8Marks(const std::string& zip, const std::function<bool(const std::string&)>& marked) {
    std::string b = ReadText(zip);
    const size_t end = b.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos) << zip;
    const uint32_t count = GetLE(b, end + 10, 2);
    size_t at = GetLE(b, end + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(GetLE(b, at, 4), 0x02014B50u) << "central header " << i;
        const uint32_t nameLen = GetLE(b, at + 28, 2);
        const std::string name = b.substr(at + 46, nameLen);
        const size_t local = GetLE(b, at + 42, 4);
        ASSERT_EQ(GetLE(b, local, 4), 0x04034B50u) << name;
        for (const size_t flags : {at + 8, local + 6}) {
            const uint32_t v = (GetLE(b, flags, 2) & ~0x0800u) | (marked(name) ? 0x0800u : 0u);
            b[flags] = char(v & 0xFF);
            b[flags + 1] = char(v >> 8);
        }
        at += 46 + nameLen + GetLE(b, at + 30, 2) + GetLE(b, at + 32, 2);
    }
    WriteFileBytes(zip, Bytes(b.begin(), b.end()));
}

// Files named in codePage under dir/src (given in UTF-8, converted by
// iconv), zipped by Info-ZIP into dir/names.zip with every name unmarked, as
// a system whose file names are in that code page stores them.
std::string MakeZip(TempDir& dir, const std::string& codePage, const std::vector<std::string>& names) {
    std::string list;
    for (const auto& n : names) list += n + "\n";
    WriteFileBytes(dir.file("names.utf8"), Bytes(list.begin(), list.end()));
    EXPECT_EQ(RunToFile({"iconv", "-f", "UTF-8", "-t", codePage, dir.file("names.utf8")},
                        dir.file("names.raw")),
              0);
    for (const auto& raw : Lines(ReadText(dir.file("names.raw")))) {
        const fs::path p = fs::path(dir.file("src")) / raw;
        fs::create_directories(p.parent_path());
        WriteFileBytes(p.string(), Bytes{'x'});
    }
    EXPECT_EQ(RunTool({"env", "LC_ALL=C", "zip", "-q", "-r", dir.file("names.zip"), "."},
                      dir.file("src")),
              0);
    SetUtf8Marks(dir.file("names.zip"), [](const std::string&) { return false; });
    return dir.file("names.zip");
}

std::set<std::string> FileNames(const std::vector<std::string>& names) {
    std::set<std::string> s;
    for (const auto& n : names)
        if (!n.empty() && n.back() != '/') s.insert(n);
    return s;
}

std::set<std::string> TreeNames(const std::string& root) {
    std::set<std::string> s;
    for (const auto& [name, bytes] : Tree(root)) s.insert(name);
    return s;
}

// The lister lists, and the extractor makes (under dir/ours), these names.
void ExpectNamesReadAs(TempDir& dir, const std::string& zip, const std::set<std::string>& expected) {
    EXPECT_EQ(FileNames(ListArchive(zip).Names()), expected);
    TUnZip u;
    u.SetArchiveFile(zip);
    u.SetExtractDir(dir.file("ours"));
    u.Extract();
    EXPECT_EQ(TreeNames(dir.file("ours")), expected);
}

struct CodePageCase {
    const char* CodePage;
    std::vector<std::string> Names;
    bool PeerAgrees;  // unar guesses this code page too
};

void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.CodePage; }

class ZipNames : public ::testing::TestWithParam<CodePageCase> {};

// CP932 "表" and "十" end in 0x5C: decoded a byte at a time they were folders.
// The CP866 bytes of "Ёлка" (F0 AB AA A0) happen to be valid UTF-8: unmarked,
// they are still CP866.
const CodePageCase kCases[] = {
    {"CP932", {"表.txt", "予定表/十月.txt", "ソフト/説明書.txt"}, true},
    {"CP866", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ёлка.txt"}, true},
    {"KOI8-R", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ёлка.txt"}, true},
    // Unmarked names are OEM by custom; unar guesses a Japanese code page here.
    {"CP437", {"Zürich Straße.txt", "Café/naïve.txt", "Ärger.txt"}, false},
};

TEST_P(ZipNames, ListerAndExtractorDecodeWholeNames) {
    const CodePageCase& c = GetParam();
    TempDir dir;
    const std::string zip = MakeZip(dir, c.CodePage, c.Names);
    const std::set<std::string> expected(c.Names.begin(), c.Names.end());
    ExpectNamesReadAs(dir, zip, expected);

    if (c.PeerAgrees && HaveTool("unar")) {
        ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", dir.file("peer"), zip}), 0);
        EXPECT_EQ(TreeNames(dir.file("ours")), TreeNames(dir.file("peer")));
    }
}

// One or two short names tell their code page through what their characters
// are where a detector needs more text: KOI8-R capitals, GBK and Korean
// read as Western or Cyrillic letters, CP932 "表" (95 5C) as a folder.
TEST(ZipNames, ShortListsDecodeInTheirCodePage) {
    const CodePageCase cases[] = {
        {"KOI8-R", {"ПРИВЕТ.txt"}, false},
        {"GBK", {"中文.txt", "文件.txt"}, false},
        {"CP932", {"漢字.txt", "表.txt"}, false},
        {"CP949", {"한국어.txt"}, false},
        {"CP866", {"Отчёт.doc"}, false},
        {"CP437", {"Größe_naïve.txt"}, false},
    };
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(c.CodePage);
        TempDir dir;
        const std::string zip = MakeZip(dir, c.CodePage, c.Names);
        const std::set<std::string> expected(c.Names.begin(), c.Names.end());
        // Info-ZIP stored the bytes it was given.
        if (HaveTool("unzip")) {
            ASSERT_EQ(RunToFile({"env", "LC_ALL=C", "unzip", "-Z1", zip}, dir.file("stored.txt")), 0);
            const std::vector<std::string> raw = Lines(ReadText(dir.file("names.raw")));
            const std::vector<std::string> stored = Lines(ReadText(dir.file("stored.txt")));
            EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), std::set<std::string>(raw.begin(), raw.end()));
        }
        ExpectNamesReadAs(dir, zip, expected);
    }
}

// Among unmarked CP866 names, the one marked UTF-8 is read as UTF-8, as
// Info-ZIP writes it on a machine with a UTF-8 locale: "Ёлка" in CP866 spells
// "𫪠" in UTF-8.
TEST(ZipNames, ANameMarkedUtf8AmongUnmarkedOnesIsUtf8) {
    TempDir dir;
    const std::string zip = MakeZip(dir, "CP866", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ёлка.txt"});
    SetUtf8Marks(zip, [](const std::string& stored) { return stored == "\xF0\xAB\xAA\xA0.txt"; });
    const std::set<std::string> expected = {"Привет мир.txt", "Документы/отчёт за май.txt", "𫪠.txt"};
    ExpectNamesReadAs(dir, zip, expected);
    if (HaveTool("unar")) {
        ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", dir.file("peer"), zip}), 0);
        EXPECT_EQ(TreeNames(dir.file("peer")), expected);
    }
}

// The entries as Info-ZIP's zipinfo names them: the stored bytes.
std::vector<std::string> PeerEntries(TempDir& dir, const std::string& zip) {
    EXPECT_EQ(RunToFile({"env", "LC_ALL=C", "unzip", "-Z1", zip}, dir.file("peer.txt")), 0);
    auto lines = Lines(ReadText(dir.file("peer.txt")));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The writer finds an entry by the name the list shows: deleting it or
// adding a file of that name changes that entry and no other.
TEST_P(ZipNames, WriterFindsEntriesByTheirListedNames) {
    const CodePageCase& c = GetParam();
    if (!HaveTool("unzip")) GTEST_SKIP() << "no unzip";
    TempDir dir;
    const std::string zip = MakeZip(dir, c.CodePage, c.Names);
    const std::vector<std::string> before = PeerEntries(dir, zip);
    const std::vector<std::string> raw = Lines(ReadText(dir.file("names.raw")));

    ASSERT_EQ(RewriteArchive<TZip>(zip, swDelete, {c.Names[1]}), 1);
    std::vector<std::string> expected = before;
    std::erase(expected, raw[1]);
    EXPECT_EQ(PeerEntries(dir, zip), expected);

    // The first name's entry is replaced by a file of the same name, stored
    // in UTF-8 now.
    const std::string first = c.Names[0];
    fs::create_directories(dir.file("new"));
    WriteFileText(dir.file("new/" + first), "replaced");
    ASSERT_EQ(RewriteArchive<TZip>(zip, swAdd, {dir.file("new/" + first)}), 1);
    std::erase(expected, raw[0]);
    const std::vector<std::string> after = PeerEntries(dir, zip);
    EXPECT_EQ(after.size(), expected.size() + 1);
    for (const auto& e : expected) EXPECT_TRUE(std::ranges::count(after, e)) << e;
    Listing listed = ListArchive(zip, [](TArcLister&) {});
    const std::set<std::string> names = FileNames(listed.Names());
    EXPECT_EQ(names.size(), c.Names.size() - 1);
    ASSERT_TRUE(names.count(first));
    EXPECT_EQ(listed.Find(first)->Unpacked, 8);
}

// The file names python's zipfile reads from zip (as their bytes), or
// "(refused)" when it does not read the archive whole.
std::set<std::string> PythonNames(TempDir& dir, const std::string& zip) {
    const int rc = RunToFile({"/usr/bin/python3", "-c",
                              "import sys, zipfile\n"
                              "z = zipfile.ZipFile(sys.argv[1])\n"
                              "assert z.testzip() is None\n"
                              "for i in z.infolist():\n"
                              "    if not i.is_dir():\n"
                              "        enc = 'utf-8' if i.flag_bits & 0x800 else 'cp437'\n"
                              "        print(i.orig_filename.encode(enc).hex())\n",
                              zip},
                             dir.file("python.txt"));
    if (rc != 0) return {"(refused)"};
    std::set<std::string> names;
    for (const std::string& hex : Lines(ReadText(dir.file("python.txt")))) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        names.insert(bytes);
    }
    return names;
}

// A Linux file name that is no UTF-8 is stored as its bytes without the
// UTF-8 mark, beside names that carry it: python's zipfile, unzip, 7z and
// bsdtar read the archive, and ours lists and extracts the same bytes, also
// after the archive was written again to add and to delete an entry.
TEST(ZipNames, NamesThatAreNoUtf8AreKeptAsTheirBytes) {
    const std::vector<std::string> names = {"bad\xFF\xFE.txt", "caf\xE9.txt", "\x8F\xE0\xA8\xA2\xA5\xE2.txt",
                                            "d\xE9j\xE0/x.txt", "Grüße.txt", "plain.txt"};
    TempDir dir;
    WriteNamedFiles(dir.file("src"), names);
    const std::string zip = dir.file("n.zip");
    ASSERT_EQ(RewriteArchive<TZip>(zip, swAdd, {dir.file("src/*")}), int(names.size()));
    WriteNamedFiles(dir.file("more"), {"more.txt"});
    std::set<std::string> expected(names.begin(), names.end());
    const auto expectReadable = [&](const char* stage) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(PythonNames(dir, zip), expected);
        for (const std::vector<std::string>& peer : {std::vector<std::string>{"unzip", "-tq", zip},
                                                     {"7z", "t", zip}, {"bsdtar", "-tf", zip}})
            if (HaveTool(peer[0])) {
                EXPECT_EQ(RunTool(peer), 0) << peer[0];
            }
        if (HaveTool("bsdtar")) {
            fs::remove_all(dir.file("peer"));
            fs::create_directories(dir.file("peer"));
            ASSERT_EQ(RunTool({"bsdtar", "-xf", zip, "-C", dir.file("peer")}), 0);
            EXPECT_EQ(TreeNames(dir.file("peer")), expected);
        }
        fs::remove_all(dir.file("ours"));
        ExpectNamesReadAs(dir, zip, expected);
        // Each file holds the name it was made under.
        for (const auto& [name, bytes] : Tree(dir.file("ours"))) {
            const std::string made = name == "old\xFF.txt" ? "plain.txt" : name;
            EXPECT_EQ(bytes, Bytes(made.begin(), made.end())) << name;
        }
    };
    expectReadable("new");
    ASSERT_EQ(RewriteArchive<TZip>(zip, swAdd, {dir.file("more/more.txt")}), 1);
    expected.insert("more.txt");
    expectReadable("added to");
    ASSERT_EQ(RewriteArchive<TZip>(zip, swDelete, {"caf\xE9.txt"}), 1);
    expected.erase("caf\xE9.txt");
    expectReadable("deleted from");
    // An old entry renamed to such a name, as a file of its name is added.
    WriteNamedFiles(dir.file("again"), {"plain.txt"});
    TZip w;
    w.SetArchiveFile(zip);
    w.FileSpec = {dir.file("again/plain.txt")};
    w.OnReplaceFile = [](const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, uint32_t,
                         uint32_t, bool& replace) { replace = false; };
    w.OnRenameDupeFile = [](const std::string&, std::string& name, bool& rename) {
        name = "old\xFF.txt";
        rename = true;
    };
    ASSERT_EQ(w.Compress(), 1);
    expected.insert("old\xFF.txt");
    expectReadable("renamed in");
}

// Marks every entry of zip as made on MS-DOS (the host byte of "version made
// by" in its central headers), as DOS and Windows programs write them.
void SetDosHost(const std::string& zip) {
    std::string b = ReadText(zip);
    const size_t end = b.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos) << zip;
    size_t at = GetLE(b, end + 16, 4);
    for (uint32_t i = 0, count = GetLE(b, end + 10, 2); i < count; ++i) {
        ASSERT_EQ(GetLE(b, at, 4), 0x02014B50u) << "central header " << i;
        b[at + 5] = 0;
        at += 46 + GetLE(b, at + 28, 2) + GetLE(b, at + 30, 2) + GetLE(b, at + 32, 2);
    }
    WriteFileBytes(zip, Bytes(b.begin(), b.end()));
}

// Names of DOS or Windows programs in the DOS code pages of Central and
// Western Europe, which Western-looking letters do not tell from CP437
// alone: their other letters do ("Łódź" reads "¥ód½" in CP437 and as
// Japanese in CP932, "Øre" as "¥re"). unar reads these in CP932 or
// Windows-1252; the names' own bytes are the oracle. The lister and the
// extractor read them, the writer deletes one by its listed name, and
// Russian and CP437 names stay as they were.
TEST(ZipNames, DosNamesInCentralAndWesternEuropeanCodePages) {
    const CodePageCase cases[] = {
        {"CP852", {"Łódź.txt", "Zażółć.txt", "Kraków.txt"}, false},
        {"CP852", {"Příliš žluťoučký kůň.txt", "Brno/Dvořák.txt", "Košice.txt"}, false},
        {"CP850", {"Øre.txt", "Ålesund.txt"}, false},
        {"CP850", {"São Tomé.txt", "Açores.txt"}, false},
        {"CP866", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ёлка.txt"}, false},
        {"CP437", {"Zürich Straße.txt", "Café/naïve.txt", "Ärger.txt"}, false},
    };
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(std::string(c.CodePage) + " " + c.Names[0]);
        TempDir dir;
        const std::string zip = MakeZip(dir, c.CodePage, c.Names);
        SetDosHost(zip);
        std::set<std::string> expected(c.Names.begin(), c.Names.end());
        ExpectNamesReadAs(dir, zip, expected);
        EXPECT_EQ(RewriteArchive<TZip>(zip, swDelete, {c.Names[1]}), 1);
        expected.erase(c.Names[1]);
        EXPECT_EQ(FileNames(ListArchive(zip).Names()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, ZipNames, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.CodePage;
                             std::erase(n, '-');
                             return n;
                         });

void PutLE(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
}

uint32_t Crc(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// An Info-ZIP Unicode Path field: version 1, the CRC-32 of the stored name
// it was written for, the name in UTF-8.
std::string UnicodePath(const std::string& utf8, uint32_t crc) {
    std::string f;
    PutLE(f, 0x7075, 2);
    PutLE(f, uint32_t(5 + utf8.size()), 2);
    f += '\x01';
    PutLE(f, crc, 4);
    return f + utf8;
}

struct StoredEntry {
    std::string Raw;    // the stored name, unmarked
    std::string Extra;  // in the local and the central header alike
};

// Stored entries holding "x", with a central directory, as DOS programs
// write them.
std::string StoredZip(const std::vector<StoredEntry>& entries) {
    std::string zip, dir;
    const uint32_t crc = Crc("x");
    for (const StoredEntry& e : entries) {
        const uint32_t offset = uint32_t(zip.size());
        auto common = [&](std::string& h) {
            PutLE(h, 10, 2);             // version needed
            PutLE(h, 0, 2);              // flags: no UTF-8 mark
            PutLE(h, 0, 2);              // stored
            PutLE(h, 0x6000, 2);         // time
            PutLE(h, 0x5A21, 2);         // date
            PutLE(h, crc, 4);
            PutLE(h, 1, 4);
            PutLE(h, 1, 4);
            PutLE(h, uint32_t(e.Raw.size()), 2);
            PutLE(h, uint32_t(e.Extra.size()), 2);
        };
        PutLE(zip, 0x04034B50, 4);
        common(zip);
        zip += e.Raw + e.Extra + "x";
        PutLE(dir, 0x02014B50, 4);
        PutLE(dir, 20, 2);  // made by DOS
        common(dir);
        PutLE(dir, 0, 2);  // comment
        PutLE(dir, 0, 2);  // disk
        PutLE(dir, 0, 2);  // internal attributes
        PutLE(dir, 0x20, 4);
        PutLE(dir, offset, 4);
        dir += e.Raw + e.Extra;
    }
    const uint32_t dirAt = uint32_t(zip.size());
    zip += dir;
    PutLE(zip, 0x06054B50, 4);
    PutLE(zip, 0, 4);
    PutLE(zip, uint32_t(entries.size()), 2);
    PutLE(zip, uint32_t(entries.size()), 2);
    PutLE(zip, uint32_t(dir.size()), 4);
    PutLE(zip, dirAt, 4);
    PutLE(zip, 0, 2);
    return zip;
}

// A Unicode Path field names its entry when its CRC-32 is that of the stored
// name; a stale one (the entry renamed by a program unaware of it) is left
// aside for the stored name.
TEST(ZipUnicodePath, NamesTheEntryWhenItsCrcMatches) {
    const std::string sjis = "\x97\x5C\x92\xE8\x95\x5C.txt";  // 予定表.txt, two bytes 0x5C
    const std::string oem = "\x8Erger.txt";                   // Ärger.txt in CP437
    const std::vector<StoredEntry> entries = {
        {sjis, UnicodePath("予定/表.txt", Crc(sjis))},
        {oem, UnicodePath("ignored.txt", Crc("Aerger.txt"))},
        // Behind another field, as Info-ZIP puts it behind its time field.
        {"old.txt", std::string("\x0A\x00\x00\x00", 4) + UnicodePath("new/naïve.txt", Crc("old.txt"))},
        {"stale.txt", UnicodePath("not-this.txt", Crc("stale.txt") ^ 1)},
        // A field that claims more bytes than there are is no field.
        {"short.txt", UnicodePath("no.txt", Crc("short.txt")).substr(0, 10)},
    };
    const std::set<std::string> expected = {"予定/表.txt", "Ärger.txt", "new/naïve.txt", "stale.txt",
                                            "short.txt"};
    TempDir dir;
    const std::string zip = StoredZip(entries);
    WriteFileBytes(dir.file("u.zip"), Bytes(zip.begin(), zip.end()));

    Listing listed = ListArchive(dir.file("u.zip"));
    EXPECT_TRUE(listed.Errors.empty());
    EXPECT_EQ(FileNames(listed.Names()), expected);

    TUnZip u;
    u.SetArchiveFile(dir.file("u.zip"));
    u.SetExtractDir(dir.file("ours"));
    u.Extract();
    EXPECT_EQ(TreeNames(dir.file("ours")), expected);

    // Info-ZIP's unzip reads the field the same way.
    if (HaveTool("unzip")) {
        ASSERT_EQ(RunToFile({"env", "LC_ALL=C.UTF-8", "unzip", "-Z1", dir.file("u.zip")}, dir.file("peer")), 0);
        const std::vector<std::string> lines = Lines(ReadText(dir.file("peer")));
        const std::set<std::string> peer(lines.begin(), lines.end());
        for (const char* name : {"予定/表.txt", "new/naïve.txt", "stale.txt", "short.txt"})
            EXPECT_TRUE(peer.count(name)) << name;
    }
}

// An entry named by its Unicode Path field is found by that name.
TEST(ZipUnicodePath, WriterDeletesTheEntryItNames) {
    if (!HaveTool("unzip")) GTEST_SKIP() << "no unzip";
    const std::string sjis = "\x97\x5C\x92\xE8\x95\x5C.txt";
    const std::string zip = StoredZip({{sjis, UnicodePath("予定/表.txt", Crc(sjis))}, {"\x95\x5C.txt", ""}});
    TempDir dir;
    WriteFileBytes(dir.file("u.zip"), Bytes(zip.begin(), zip.end()));
    const std::string rest = StoredZip({{"\x95\x5C.txt", ""}});
    WriteFileBytes(dir.file("rest.zip"), Bytes(rest.begin(), rest.end()));
    ASSERT_EQ(RewriteArchive<TZip>(dir.file("u.zip"), swDelete, {"予定/表.txt"}), 1);
    EXPECT_EQ(PeerEntries(dir, dir.file("u.zip")), PeerEntries(dir, dir.file("rest.zip")));
}

TEST(NameDecoder, MarkedAndUnreadableNames) {
    TNameDecoder oem;
    oem.Settle();
    struct Row {
        std::string Raw;
        uint16_t Flags;
        std::string Expected;
    } rows[] = {
        // Marked UTF-8 but not: every byte kept, visibly.
        {"a\xFF\xFE/b\xC3.txt", TNameDecoder::nfUtf8, "a%FF%FE/b%C3.txt"},
        {"\xC3\xA4\\x.txt", TNameDecoder::nfUtf8, "\xC3\xA4/x.txt"},
        // Unmarked, nothing learnt: OEM.
        {"d\\\x84.txt", 0, "d/\xC3\xA4.txt"},
        {"plain/name.txt", 0, "plain/name.txt"},
    };
    for (const Row& r : rows) EXPECT_EQ(oem.Decode(r.Raw, r.Flags), r.Expected) << r.Raw;

    // Our zip writer marked a Linux name's own bytes as UTF-8: they come
    // back as they were, and they do not sway the guess for other names.
    const std::string bytes = "\xFF\xFE dir/a\x80.txt";
    EXPECT_EQ(ZipNameMarks(bytes, 0x0800 | 0x0008, 20), TNameDecoder::nfBytes);
    EXPECT_EQ(ZipNameMarks("\xC3\xA4.txt", 0x0800, 20), TNameDecoder::nfUtf8);
    EXPECT_EQ(ZipNameMarks(bytes, 0x0008, 20), 0);
    TNameDecoder learnt;
    learnt.Learn(bytes, ZipNameMarks(bytes, 0x0800, 20));
    learnt.Settle();
    EXPECT_EQ(learnt.CodePage(), "");
    EXPECT_EQ(learnt.Decode(bytes, ZipNameMarks(bytes, 0x0800, 20)), bytes);

    // Unmarked: the bytes of a Unix file where its writer knew the mark
    // (6.3); guessed where it made the entry on DOS or Windows (OEM), did not
    // know the mark (Info-ZIP 3.0 in a legacy locale) or the name is UTF-8.
    const struct {
        std::string Raw;
        uint16_t MadeBy;
        uint16_t Marks;
    } unmarked[] = {
        {bytes, 0x033F, TNameDecoder::nfBytes},
        {bytes, 0x0340, TNameDecoder::nfBytes},
        {bytes, 0x031E, 0},
        {bytes, 0x003F, 0},
        {bytes, 0x0A3F, 0},
        {"\xC3\xA4.txt", 0x033F, 0},
    };
    for (const auto& u : unmarked) EXPECT_EQ(ZipNameMarks(u.Raw, 0, u.MadeBy), u.Marks) << std::hex << u.MadeBy;

    // A name the learnt code page cannot read is not lost: OEM reads it.
    TNameDecoder sjis;
    for (const char* raw : {"\x95\x5C.txt", "\x83\x5C\x83\x74\x83\x67/\x90\xE0\x96\xBE\x8F\x91.txt",
                            "\x97\x5C\x92\xE8\x95\x5C.txt"})
        sjis.Learn(raw);
    sjis.Settle();
    EXPECT_EQ(sjis.CodePage(), "CP932");
    EXPECT_EQ(sjis.Decode("\x95\x5C.txt", 0), "表.txt");
    EXPECT_EQ(sjis.Decode("\x80\xFF.txt", 0), Cp437ToUtf8("\x80\xFF.txt"));
}

std::string InCodePage(TempDir& dir, const std::string& utf8, const std::string& codePage) {
    WriteFileText(dir.file("one.utf8"), utf8);
    EXPECT_EQ(RunToFile({"iconv", "-f", "UTF-8", "-t", codePage, dir.file("one.utf8")}, dir.file("one.raw")), 0);
    return ReadText(dir.file("one.raw"));
}

// What the archive says of the system that wrote its names weighs in: an
// LHA header of MS-DOS or of no system takes Shift-JIS where its names read
// as Japanese, but not Western names that happen to be valid Shift-JIS.
TEST(NameDecoder, ShortNamesAndWhatTheHostSays) {
    const struct {
        const char* CodePage;  // of the names, for iconv
        std::vector<std::string> Names;
        uint16_t Host;
        const char* Expected;  // the code page learnt ("" OEM)
    } rows[] = {
        {"CP932", {"ﾃﾞｰﾀ.txt"}, TNameDecoder::nfSjisHost, "CP932"},
        {"CP932", {"ソフト/説明書.txt"}, 0, "CP932"},
        {"CP437", {"Größe.txt"}, TNameDecoder::nfSjisHost, ""},
        {"CP437", {"Ärger.txt", "naïve.txt"}, TNameDecoder::nfOemHost, ""},
        {"CP1252", {"résumé.pdf"}, 0, "WINDOWS-1252"},
        {"CP866", {"ПРИВЕТ.txt"}, TNameDecoder::nfOemHost, "IBM866"},
        {"KOI8-R", {"ПРИВЕТ.txt"}, TNameDecoder::nfUnixHost, "KOI8-R"},
        {"CP1251", {"Привет мир.txt", "Документы/отчёт.doc"}, 0, "WINDOWS-1251"},
        {"GBK", {"我的文档.doc"}, 0, "GB18030"},
        {"CP949", {"새 폴더/문서.txt"}, 0, "CP949"},
    };
    TempDir dir;
    for (const auto& r : rows) {
        TNameDecoder names;
        std::vector<std::string> raw;
        for (const auto& n : r.Names) {
            raw.push_back(InCodePage(dir, n, r.CodePage));
            names.Learn(raw.back(), r.Host);
        }
        names.Settle();
        EXPECT_EQ(names.CodePage(), r.Expected) << r.CodePage << " " << r.Names[0];
        for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(names.Decode(raw[i], r.Host), r.Names[i]);
    }
}

}  // namespace names_test
}  // namespace telvo::arc::test
