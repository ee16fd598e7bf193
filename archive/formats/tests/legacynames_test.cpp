// Entry names of ACE, ARJ, ARC, ZOO, RAR 4, tar and HA archives in legacy code pages: the
// code page is learnt from all names of the archive and each name decoded
// whole, by the lister and the kind's extractor alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "archive/kinds/ace/tests/acewriter.h"
#include "archive/kinds/ace/ace.h"
#include "archive/kinds/arc/arc.h"
#include "archive/kinds/arj/arj.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/zoo/zoo.h"
#include "fixtures.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "toolrun.h"
#include "archive/kinds/zoo/tests/zoowriter.h"

namespace telvo::arc::test {
namespace legacynames_test {

namespace fs = std::filesystem;

std::string Encode(const TempDir& d, const std::string& utf8, const char* codePage) {
    WriteFileBytes(d.file("name.utf8"), Bytes(utf8.begin(), utf8.end()));
    EXPECT_EQ(RunToFile({"iconv", "-f", "UTF-8", "-t", codePage, d.file("name.utf8")}, d.file("name.raw")), 0);
    const Bytes raw = ReadFileBytes(d.file("name.raw"));
    return std::string(raw.begin(), raw.end());
}

// The DOS tools take "\" in a name for a folder: they store placeholders of
// the same length, replaced in the archive's bytes afterwards.
std::string Placeholder(size_t i, size_t length) {
    std::string p = "Z" + std::to_string(i);
    p.resize(length - 4, 'Q');
    return p + ".TXT";
}

void Replace(Bytes& b, const std::string& from, const std::string& to) {
    const auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
    ASSERT_NE(at, b.end()) << from;
    std::copy(to.begin(), to.end(), at);
}

// Each basic header's CRC-32 again after its name changed.
void FixArjCrcs(Bytes& b) {
    for (size_t pos = 0, first = 1; pos + 4 <= b.size() && GetLE16(&b[pos + 2]) != 0; first = 0) {
        const size_t size = GetLE16(&b[pos + 2]);
        PutLE32(&b[pos + 4 + size], Crc32Of(&b[pos + 4], size));
        const uint32_t packed = first ? 0 : GetLE32(&b[pos + 4 + 12]);
        pos += 4 + size + 4;
        while (GetLE16(&b[pos]) != 0) pos += 2 + GetLE16(&b[pos]) + 4;
        pos += 2 + packed;
    }
}

std::set<std::string> FilesUnder(const std::string& root) {
    std::set<std::string> s;
    for (const auto& [name, bytes] : Tree(root)) s.insert(name);
    return s;
}

struct KindCase {
    const char* Kind;
    // Writes dir/a.<kind> holding files of the stored (raw) names.
    std::function<std::string(TempDir&, const std::vector<std::string>&)> Make;
    std::function<ExtractOutcome(const std::string&, const std::string&)> Extract;
    // unar knows the ACE signature but lists no entry of such an archive.
    bool UnarReads = true;
};

std::string WithTool(TempDir& d, const std::vector<std::string>& raw, const std::string& archive,
                     std::vector<std::string> argv) {
    fs::create_directories(d.file("src"));
    for (size_t i = 0; i < raw.size(); ++i) {
        WriteFileBytes(d.file("src/" + Placeholder(i, raw[i].size())), Bytes{'x'});
        argv.push_back(Placeholder(i, raw[i].size()));
    }
    EXPECT_EQ(RunToFile(argv, d.file("tool.out"), d.file("src")), 0);
    Bytes b = ReadFileBytes(archive);
    for (size_t i = 0; i < raw.size(); ++i) {
        std::string stored = Placeholder(i, raw[i].size());
        // ARC keeps names in capitals; ARJ as given.
        const auto at = std::search(b.begin(), b.end(), stored.begin(), stored.end());
        if (at == b.end())
            for (char& c : stored) c = char(std::tolower(uint8_t(c)));
        Replace(b, stored, raw[i]);
    }
    WriteFileBytes(archive, b);
    return archive;
}

// GNU tar on Linux stores the bytes of the names it was given.
std::string WithTar(TempDir& d, const std::vector<std::string>& raw) {
    std::vector<std::string> argv = {"tar", "-cf", d.file("a.tar")};
    fs::create_directories(d.file("src"));
    for (const auto& n : raw) {
        WriteFileBytes(d.file("src/" + n), Bytes{'x'});
        argv.push_back(n);
    }
    EXPECT_EQ(RunToFile(argv, d.file("tool.out"), d.file("src")), 0);
    return d.file("a.tar");
}

const KindCase kKinds[] = {
    {"ace",
     [](TempDir& d, const std::vector<std::string>& raw) {
         acetest::Archive a;
         a.V20 = true;
         for (const auto& n : raw) a.Entries.push_back(acetest::File(n, Bytes{'x'}, ace::kStored));
         const std::string path = a.Write(d.file("a"))[0];
         EXPECT_EQ(RunTool({"/usr/bin/python3", TELVO_PEERS "/acefile/acefile.py", "--test", "-b", path}), 0)
             << "the independent reader refuses the fixture";
         return path;
     },
     [](const std::string& a, const std::string& out) {
         return RunExtractor<TUnACE>(a, out, false, true, [](TUnACE&) {});
     },
     false},
    {"arj",
     [](TempDir& d, const std::vector<std::string>& raw) {
         const std::string a = WithTool(d, raw, d.file("a.arj"), {"arj", "a", "-y", d.file("a.arj")});
         Bytes b = ReadFileBytes(a);
         FixArjCrcs(b);
         WriteFileBytes(a, b);
         return a;
     },
     [](const std::string& a, const std::string& out) {
         return RunExtractor<TUnARJ>(a, out, false, true, [](TUnARJ&) {});
     }},
    {"arc",
     [](TempDir& d, const std::vector<std::string>& raw) {
         return WithTool(d, raw, d.file("a.arc"), {"arc", "a", d.file("a.arc")});
     },
     [](const std::string& a, const std::string& out) {
         return RunExtractor<TUnArc>(a, out, false, true, [](TUnArc&) {});
     }},
    {"zoo",
     [](TempDir& d, const std::vector<std::string>& raw) {
         std::vector<ZooFile> files;
         for (const auto& n : raw) files.push_back({n, Bytes{'x'}});
         WriteFileBytes(d.file("a.zoo"), BuildZoo(files));
         return d.file("a.zoo");
     },
     [](const std::string& a, const std::string& out) {
         return RunExtractor<TUnZoo>(a, out, false, true, [](TUnZoo&) {});
     }},
    {"rar",
     [](TempDir& d, const std::vector<std::string>& raw) {
         TestRar4 w;
         for (const auto& n : raw) w.Entries.push_back(RarFile(n, Bytes{'x'}));
         WriteFileBytes(d.file("a.rar"), w.Build()[0]);
         return d.file("a.rar");
     },
     [](const std::string& a, const std::string& out) {
         return RunExtractor<TUnRar>(a, out, false, true, [](TUnRar&) {});
     }},
    {"tar", [](TempDir& d, const std::vector<std::string>& raw) { return WithTar(d, raw); },
     [](const std::string& a, const std::string& out) {
         return RunExtractor<TUnTar>(a, out, false, true, [](TUnTar&) {});
     }},
};

struct CodePageCase {
    const char* CodePage;
    std::vector<std::string> Names;  // 8.3 names, for ARC
    bool PeerAgrees = true;           // unar guesses this code page too
};

// CP932 "表", "十", "予" and "ソ" end in 0x5C: decoded a byte at a time they
// were folders.
const CodePageCase kCodePages[] = {
    {"CP932", {"表.txt", "予定表.txt", "ソフト.txt", "十月.txt"}},
    {"CP866", {"Привет.txt", "отчёт.txt", "Ёлка.txt", "Документ.txt"}},
    {"KOI8-R", {"Привет.txt", "отчёт.txt", "Ёлка.txt", "Документ.txt"}},
    // Unmarked names are OEM by custom; unar reads these as Windows-1252.
    {"CP437", {"Café.txt", "naïve.txt", "Größe.txt", "señor.txt"}, false},
};

void PrintTo(const KindCase& k, std::ostream* os) { *os << k.Kind; }
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.CodePage; }

class LegacyNames : public ::testing::TestWithParam<std::tuple<KindCase, CodePageCase>> {};

TEST_P(LegacyNames, ListerAndExtractorDecodeWholeNames) {
    const auto& [kind, page] = GetParam();
    TempDir d;
    std::vector<std::string> raw;
    for (const auto& n : page.Names) raw.push_back(Encode(d, n, page.CodePage));
    const std::string archive = kind.Make(d, raw);
    const std::set<std::string> expected(page.Names.begin(), page.Names.end());

    std::set<std::string> listed;
    for (const auto& n : ListArchive(archive).Names()) listed.insert(n);
    EXPECT_EQ(listed, expected);

    const ExtractOutcome r = kind.Extract(archive, d.file("ours"));
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(FilesUnder(d.file("ours")), expected);
    if (kind.UnarReads && page.PeerAgrees && HaveTool("unar")) {
        ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", d.file("peer"), archive}), 0);
        EXPECT_EQ(FilesUnder(d.file("ours")), FilesUnder(d.file("peer")));
    }
}

// RAR 4 keeps "\" between folders: a name is decoded in its code page first,
// so a second byte 0x5C of a CP932 character stays in it, and a "\" after a
// letter of another code page that would lead a CP932 character ("ы" is
// 0xEB in CP866) parts folders all the same.
TEST(LegacyRarNames, FoldersArePartedAfterTheNameIsDecoded) {
    const CodePageCase cases[] = {
        {"CP932", {"予定表/十月.txt", "表/ソフト/説明書.txt", "十月/表.txt"}},
        {"CP866", {"Архивы/Мы/счёт.txt", "Документы/Ты.txt", "Ёлка/шары.txt"}},
        {"KOI8-R", {"Архивы/Мы/счёт.txt", "Документы/Ты.txt", "Ёлка/шары.txt"}},
    };
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(c.CodePage);
        TempDir d;
        TestRar4 w;
        for (const auto& n : c.Names) {
            std::string raw = Encode(d, n, c.CodePage);
            // Only the "/" the name was given with: no byte of a character.
            for (size_t i = 0, at = 0; i < n.size(); ++i)
                if (n[i] == '/') {
                    at = Encode(d, n.substr(0, i), c.CodePage).size();
                    raw[at] = '\\';
                }
            w.Entries.push_back(RarFile(raw, Bytes{'x'}));
        }
        WriteFileBytes(d.file("a.rar"), w.Build()[0]);
        const std::set<std::string> expected(c.Names.begin(), c.Names.end());
        std::set<std::string> listed;
        for (const auto& n : ListArchive(d.file("a.rar")).Names()) listed.insert(n);
        EXPECT_EQ(listed, expected);
        const ExtractOutcome r = RunExtractor<TUnRar>(d.file("a.rar"), d.file("ours"), false, true, [](TUnRar&) {});
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_EQ(FilesUnder(d.file("ours")), expected);
        if (HaveTool("unar")) {
            ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", d.file("peer"), d.file("a.rar")}), 0);
            EXPECT_EQ(FilesUnder(d.file("ours")), FilesUnder(d.file("peer")));
        }
    }
}

// A link's target is decoded as the name it points at, so the link still
// resolves; a name that is UTF-8 stays as it is beside legacy ones.
TEST(LegacyTarNames, LinkTargetsAreDecodedLikeNames) {
    TempDir d;
    const CodePageCase& page = kCodePages[0];
    std::vector<std::string> raw;
    for (const auto& n : page.Names) raw.push_back(Encode(d, n, page.CodePage));
    const std::string symlink = Encode(d, "リンク表", page.CodePage), hard = Encode(d, "ハード表", page.CodePage);
    const std::string utf8 = "日本語.txt";
    fs::create_directories(d.file("src"));
    for (const auto& n : raw) WriteFileBytes(d.file("src/" + n), Bytes{'x'});
    WriteFileBytes(d.file("src/" + utf8), Bytes{'y'});
    fs::create_symlink(raw[0], d.file("src/" + symlink));
    fs::create_hard_link(d.file("src/" + raw[1]), d.file("src/" + hard));
    std::vector<std::string> argv = {"tar", "-cf", d.file("a.tar")};
    argv.insert(argv.end(), raw.begin(), raw.end());
    argv.insert(argv.end(), {symlink, hard, utf8});
    ASSERT_EQ(RunToFile(argv, d.file("tool.out"), d.file("src")), 0);

    std::set<std::string> expected(page.Names.begin(), page.Names.end());
    expected.insert({"リンク表", "ハード表", utf8});
    std::set<std::string> listed;
    for (const auto& n : ListArchive(d.file("a.tar")).Names()) listed.insert(n);
    EXPECT_EQ(listed, expected);

    const std::string out = d.file("ours");
    const ExtractOutcome r = RunExtractor<TUnTar>(d.file("a.tar"), out, false, true, [](TUnTar&) {});
    EXPECT_TRUE(r.Errors.empty());
    ASSERT_TRUE(fs::is_symlink(out + "/リンク表"));
    EXPECT_EQ(fs::read_symlink(out + "/リンク表").string(), page.Names[0]);
    EXPECT_EQ(ReadFileBytes(out + "/リンク表"), Bytes{'x'});
    EXPECT_EQ(fs::hard_link_count(out + "/" + page.Names[1]), 2u);
    EXPECT_EQ(ReadFileBytes(out + "/ハード表"), Bytes{'x'});
    EXPECT_EQ(ReadFileBytes(out + "/" + utf8), Bytes{'y'});
    // lsar reads the UTF-8 name in the archive's code page too, and escapes it.
    if (HaveTool("lsar")) {
        ASSERT_EQ(RunToFile({"lsar", d.file("a.tar")}, d.file("lsar.txt")), 0);
        const Bytes text = ReadFileBytes(d.file("lsar.txt"));
        std::istringstream lines(std::string(text.begin(), text.end()));
        std::string line;
        std::getline(lines, line);  // the archive's own line
        std::set<std::string> peer;
        while (std::getline(lines, line))
            if (line.find('%') == std::string::npos) peer.insert(line);
        listed.erase(utf8);
        EXPECT_EQ(listed, peer);
    }
}

// Member names as GNU tar lists them: the stored bytes.
std::vector<std::string> TarMembers(TempDir& d, const std::string& tar) {
    EXPECT_EQ(RunToFile({"tar", "--quoting-style=literal", "-tf", tar}, d.file("members.txt")), 0);
    const Bytes text = ReadFileBytes(d.file("members.txt"));
    std::istringstream lines(std::string(text.begin(), text.end()));
    std::vector<std::string> v;
    for (std::string line; std::getline(lines, line);) v.push_back(line);
    std::sort(v.begin(), v.end());
    return v;
}

class LegacyTarWriter : public ::testing::TestWithParam<CodePageCase> {};

// The tar writer finds a member by the name the list shows: deleting it or
// adding a file of that name changes that member and no other.
TEST_P(LegacyTarWriter, FindsMembersByTheirListedNames) {
    const CodePageCase& page = GetParam();
    TempDir d;
    std::vector<std::string> raw;
    for (const auto& n : page.Names) raw.push_back(Encode(d, n, page.CodePage));
    const std::string tar = WithTar(d, raw);
    std::vector<std::string> expected = TarMembers(d, tar);
    ASSERT_EQ(expected.size(), raw.size());

    ASSERT_EQ(RewriteArchive<TTar>(tar, swDelete, {page.Names[1]}), 1);
    std::erase(expected, raw[1]);
    EXPECT_EQ(TarMembers(d, tar), expected);

    // The first name's member is replaced by a file of the same name, stored
    // in UTF-8 now.
    const std::string first = page.Names[0];
    fs::create_directories(d.file("new"));
    WriteFileBytes(d.file("new/" + first), Bytes{'r', 'e', 'p', 'l', 'a', 'c', 'e', 'd'});
    ASSERT_EQ(RewriteArchive<TTar>(tar, swAdd, {d.file("new/" + first)}), 1);
    std::erase(expected, raw[0]);
    expected.push_back(first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TarMembers(d, tar), expected);
    const Listing listed = ListArchive(tar);
    std::set<std::string> names(page.Names.begin(), page.Names.end());
    names.erase(page.Names[1]);
    const std::vector<std::string> shown = listed.Names();
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), names);
    ASSERT_TRUE(listed.Find(first));
    EXPECT_EQ(listed.Find(first)->Unpacked, 8);
}

// HA is listed only: stored files, each "path\0name\0" and one byte of
// machine data after the fixed header; folders in the path end in 0xFF.
Bytes HaArchive(const std::vector<std::string>& raw, const std::vector<std::string>& paths = {}) {
    Bytes b = {'H', 'A', uint8_t(raw.size()), uint8_t(raw.size() >> 8)};
    for (size_t i = 0; i < raw.size(); ++i) {
        const std::string& n = raw[i];
        const std::string path = i < paths.size() ? paths[i] : std::string();
        uint8_t fixed[17] = {0x20};
        PutLE32(fixed + 1, 1);
        PutLE32(fixed + 5, 1);
        PutLE32(fixed + 9, Crc32Of(reinterpret_cast<const uint8_t*>("x"), 1));
        PutLE32(fixed + 13, 1000000000);
        b.insert(b.end(), fixed, fixed + 17);
        b.insert(b.end(), path.begin(), path.end());
        b.push_back(0);
        b.insert(b.end(), n.begin(), n.end());
        b.insert(b.end(), {0, 1, 2, 'x'});
    }
    return b;
}

class LegacyListedNames : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(LegacyListedNames, HaListerDecodesWholeNames) {
    const CodePageCase& page = GetParam();
    TempDir d;
    std::vector<std::string> raw;
    for (const auto& n : page.Names) raw.push_back(Encode(d, n, page.CodePage));
    WriteFileBytes(d.file("a.ha"), HaArchive(raw));
    std::set<std::string> listed;
    for (const auto& n : ListArchive(d.file("a.ha")).Names()) listed.insert(n);
    EXPECT_EQ(listed, std::set<std::string>(page.Names.begin(), page.Names.end()));
}

// The list shows an HA entry's stored path before its name, decoded with it.
TEST(LegacyHaNames, ListedWithTheirStoredPaths) {
    const struct {
        const char* CodePage;
        std::vector<std::pair<std::string, std::string>> Names;  // folders, name
    } cases[] = {
        {"CP932", {{"予定表/", "十月.txt"}, {"表/ソフト/", "説明書.txt"}, {"", "表.txt"}}},
        // "ы" would lead a CP932 character: the 0xFF after it parts all the same.
        {"CP866", {{"Архивы/Мы/", "счёт.txt"}, {"Документы/", "отчёт.txt"}, {"", "Ёлка.txt"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        TempDir d;
        std::vector<std::string> raw, paths;
        std::set<std::string> expected;
        for (const auto& [folders, name] : c.Names) {
            std::string path = folders.empty() ? "" : Encode(d, folders, c.CodePage);
            std::replace(path.begin(), path.end(), '/', '\xFF');
            paths.push_back(path);
            raw.push_back(Encode(d, name, c.CodePage));
            expected.insert(folders + name);
        }
        WriteFileBytes(d.file("a.ha"), HaArchive(raw, paths));
        std::set<std::string> listed;
        for (const auto& n : ListArchive(d.file("a.ha")).Names()) listed.insert(n);
        EXPECT_EQ(listed, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LegacyListedNames, ::testing::ValuesIn(kCodePages),
                         [](const auto& info) {
                             std::string n = info.param.CodePage;
                             std::erase(n, '-');
                             return n;
                         });

INSTANTIATE_TEST_SUITE_P(CodePages, LegacyTarWriter, ::testing::ValuesIn(kCodePages),
                         [](const auto& info) {
                             std::string n = info.param.CodePage;
                             std::erase(n, '-');
                             return n;
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, LegacyNames, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kCodePages)),
                         [](const auto& info) {
                             std::string n = std::string(std::get<0>(info.param).Kind) + "_" +
                                             std::get<1>(info.param).CodePage;
                             std::erase(n, '-');
                             return n;
                         });

}  // namespace legacynames_test
}  // namespace telvo::arc::test
