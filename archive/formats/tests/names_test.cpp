// Entry names in legacy code pages, as Info-ZIP stores them from a system
// whose file names are in that code page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "archive/engine/namecodec.h"
#include "archive/formats/unzip.h"
#include "fixtures.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace {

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

// Files named in codePage under dir/src (given in UTF-8, converted by
// iconv), zipped by Info-ZIP into dir/names.zip.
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
    // Without a UTF-8 locale Info-ZIP stores the bytes as they are, unmarked.
    EXPECT_EQ(RunTool({"env", "LC_ALL=C", "zip", "-q", "-r", dir.file("names.zip"), "."},
                      dir.file("src")),
              0);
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

struct CodePageCase {
    const char* CodePage;
    std::vector<std::string> Names;
    bool PeerAgrees;  // unar guesses this code page too
};

class ZipNames : public ::testing::TestWithParam<CodePageCase> {};

// CP932 "表" and "十" end in 0x5C: decoded a byte at a time they were folders.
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

    Listing listed = ListArchive(zip, [](TArcLister&) {});
    EXPECT_EQ(FileNames(listed.Names()), expected);

    TUnZip u;
    u.SetArchiveFile(zip);
    u.SetExtractDir(dir.file("ours"));
    u.Extract();
    EXPECT_EQ(TreeNames(dir.file("ours")), expected);

    if (c.PeerAgrees && HaveTool("unar")) {
        ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", dir.file("peer"), zip}), 0);
        EXPECT_EQ(TreeNames(dir.file("ours")), TreeNames(dir.file("peer")));
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, ZipNames, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.CodePage;
                             std::erase(n, '-');
                             return n;
                         });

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
    EXPECT_EQ(ZipNameMarks(bytes, 0x0800 | 0x0008), TNameDecoder::nfBytes);
    EXPECT_EQ(ZipNameMarks("\xC3\xA4.txt", 0x0800), TNameDecoder::nfUtf8);
    EXPECT_EQ(ZipNameMarks(bytes, 0x0008), 0);
    TNameDecoder learnt;
    learnt.Learn(bytes, ZipNameMarks(bytes, 0x0800));
    learnt.Settle();
    EXPECT_EQ(learnt.CodePage(), "");
    EXPECT_EQ(learnt.Decode(bytes, ZipNameMarks(bytes, 0x0800)), bytes);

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

}  // namespace
}  // namespace telvo::arc::test
