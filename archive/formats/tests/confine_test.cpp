// Every extracting kind makes its folders and files below the target folder
// only, never through a link found there or made by the run itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "archive/kinds/ace/tests/acewriter.h"
#include "archive/engine/messages.h"
#include "archive/kinds/ace/ace.h"
#include "archive/kinds/arc/arc.h"
#include "archive/kinds/arj/arj.h"
#include "archive/kinds/bh/bh.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/zoo/zoo.h"
#include "fixtures.h"
#include "archive/kinds/lha/tests/lhawriter.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "toolrun.h"
#include "archive/kinds/zoo/tests/zoowriter.h"

namespace telvo::arc::test {
namespace confine_test {

namespace fs = std::filesystem;
using ::testing::Contains;

const Bytes kNested = {'n', 'e', 's', 't', 'e', 'd', '\n'};
const Bytes kPlain = {'p', 'l', 'a', 'i', 'n', '\n'};

// The source tree the archivers take: "pre/x/y.txt", the empty folder
// "pre/d" and "ok.txt".
struct Sources {
    TempDir d;
    Sources() {
        fs::create_directories(d.file("src/pre/x"));
        fs::create_directories(d.file("src/pre/d"));
        WriteFileBytes(d.file("src/pre/x/y.txt"), kNested);
        WriteFileBytes(d.file("src/ok.txt"), kPlain);
    }
    std::string Src() const { return d.file("src"); }
};

// What lies below root, links not followed and skip's inside left out.
std::set<std::string> Walk(const std::string& root, const std::string& skip) {
    std::set<std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        seen.insert(it->path().lexically_relative(root).string());
        if (it->path() == fs::path(skip)) it.disable_recursion_pending();
    }
    return seen;
}

template <class T>
std::function<ExtractOutcome(const std::string&, const std::string&)> Extractor(
    std::function<void(T&)> configure = {}) {
    return [configure](const std::string& archive, const std::string& target) {
        return RunExtractor<T>(archive, target, false, false, [&](T& u) {
            u.CreateStoredDirs = true;
            u.UseStoredDirs = true;
            if (configure) configure(u);
        });
    };
}

void ArcEntry(Builder& b, int method, const std::string& name, const Bytes& data) {
    b.u8(0x1A).u8(uint32_t(method)).fixed(name, 13).u32(uint32_t(data.size())).u16(0x5A21).u16(0x6000);
    b.u16(UpdateCrc16(0, data.data(), long(data.size()))).u32(uint32_t(data.size())).bytes(data);
}

struct Kind {
    const char* name;
    // Writes the archive (from the sources or by hand); its path.
    std::function<std::string(const Sources&)> make;
    std::function<ExtractOutcome(const std::string&, const std::string&)> extract;
    bool holdsPlain = true;    // "ok.txt" is in the archive as well
    bool holdsFolder = false;  // "pre/d" is a folder entry
};

std::vector<Kind> Kinds() {
    const auto tool = MadeByTool<Sources>;
    auto lhaLevel = [](int level) {
        return [level](const Sources& s) {
            WriteFileBytes(s.d.file("a.lzh"), BuildLha({{"", {}, 'd', level, "pre\xFF" "d\xFF", {}, {}},
                                                        {"y.txt", kNested, '0', level, "pre\xFFx\xFF", {}, {}},
                                                        {"ok.txt", kPlain, '0', level, "", {}, {}}}));
            return s.d.file("a.lzh");
        };
    };
    auto arj = [&](bool enciphered) {
        // arj takes a folder named first for the base folder: it finds the files itself.
        std::vector<std::string> argv = {"arj", "a", "-y", "-r", "-a1", "@", "*"};
        if (enciphered) argv.insert(argv.begin() + 2, "-gsecret");
        return tool(argv, "a.arj");
    };
    std::vector<Kind> kinds = {
        {"zip", tool({"zip", "-qr", "@", "pre", "ok.txt"}, "a.zip"), Extractor<TUnZip>(), true, true},
        {"tar", tool({"tar", "-cf", "@", "pre", "ok.txt"}, "a.tar"), Extractor<TUnTar>(), true, true},
        {"gzip with a nested tar", tool({"tar", "-czf", "@", "pre", "ok.txt"}, "a.tgz"),
         Extractor<TUnGZip>([](TUnGZip& u) {
             u.OnNestedTarFile = [](const std::string&, bool& yes) { yes = true; };
         }),
         true, true},
        {"LHA level 0",
         [](const Sources& s) {
             TLha w;
             w.SetArchiveFile(s.d.file("a.lzh"));
             w.FileSpec = {s.d.file("src/*")};
             w.StoreEmptySubDirs = true;
             EXPECT_EQ(w.Compress(), 3);
             return s.d.file("a.lzh");
         },
         Extractor<TUnLha>(), true, true},
        {"LHA level 1", lhaLevel(1), Extractor<TUnLha>(), true, true},
        {"LHA level 2", lhaLevel(2), Extractor<TUnLha>(), true, true},
        {"ARJ", arj(false), Extractor<TUnARJ>(), true, true},
        {"ARJ enciphered", arj(true), Extractor<TUnARJ>([](TUnARJ& u) { u.Password = "secret"; }), true, true},
        {"ARC with PAK folders",
         [](const Sources& s) {
             Builder b;
             ArcEntry(b, 30, "pre", {});
             ArcEntry(b, 30, "x", {});
             ArcEntry(b, 2, "y.txt", kNested);
             b.u8(0x1A).u8(31).u8(0x1A).u8(31);
             ArcEntry(b, 2, "ok.txt", kPlain);
             b.u8(0x1A).u8(0);
             WriteFileBytes(s.d.file("a.arc"), b.b);
             return s.d.file("a.arc");
         },
         Extractor<TUnArc>()},
        {"ZOO",
         [](const Sources& s) {
             WriteFileBytes(s.d.file("a.zoo"), BuildZoo({{"pre/x/y.txt", kNested}, {"ok.txt", kPlain}}));
             return s.d.file("a.zoo");
         },
         Extractor<TUnZoo>()},
        {"CAB", tool({"gcab", "-c", "@", "pre/x/y.txt", "ok.txt"}, "a.cab"), Extractor<TUnCab>()},
        {"RAR",
         [](const Sources& s) {
             TestRar4 w;
             TestRarEntry pre, d;
             pre.Name = "pre";
             d.Name = "pre\\d";
             pre.Dir = d.Dir = true;
             w.Entries = {pre, d, RarFile("pre\\x\\y.txt", kNested), RarFile("ok.txt", kPlain)};
             WriteFileBytes(s.d.file("a.rar"), w.Build()[0]);
             return s.d.file("a.rar");
         },
         Extractor<TUnRar>(), true, true},
        {"BH",
         [](const Sources& s) {
             TBlakHole w;
             w.SetArchiveFile(s.d.file("a.bh"));
             w.FileSpec = {s.d.file("src/*")};
             w.StoreEmptySubDirs = true;
             EXPECT_EQ(w.Compress(), 3);
             return s.d.file("a.bh");
         },
         Extractor<TUnBh>(), true, true},
        {"UU",
         [](const Sources& s) {
             EXPECT_EQ(RunToFile({"uuencode", s.d.file("src/pre/x/y.txt"), "pre/x/y.txt"}, s.d.file("a.uue")), 0);
             return s.d.file("a.uue");
         },
         Extractor<TUUDecode>(), false},
        {"ACE",
         [](const Sources& s) {
             acetest::Archive a;
             a.Entries = {acetest::Folder("pre\\d"), acetest::File("pre\\x\\y.txt", kNested),
                          acetest::File("ok.txt", kPlain)};
             return a.Write(s.d.file("a")).front();
         },
         Extractor<TUnACE>(), true, true},
    };
    return kinds;
}

// Each kind's archive holds a folder entry and a nested file below "pre";
// the target already holds "pre" as a link to a folder beside it. Nothing
// new appears beside the target, the names through the link are refused
// with their message, and the rest of the archive is still extracted.
TEST(ExtractionConfined, NothingIsMadeThroughALinkInTheTarget) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Sources s;
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive));

        // The fixture itself, into a target without the link.
        const std::string plain = s.d.file("plain");
        const ExtractOutcome p = k.extract(archive, plain);
        EXPECT_EQ(ReadFileBytes(plain + "/pre/x/y.txt"), kNested);
        if (k.holdsFolder) {
            EXPECT_TRUE(fs::is_directory(plain + "/pre/d"));
        }

        const std::string box = s.d.file("box"), target = box + "/target", outside = box + "/outside";
        fs::create_directories(target);
        fs::create_directories(outside);
        fs::create_directory_symlink("../outside", target + "/pre");
        const std::set<std::string> before = Walk(box, target);
        const ExtractOutcome r = k.extract(archive, target);
        EXPECT_EQ(Walk(box, target), before);
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
        EXPECT_TRUE(fs::is_symlink(target + "/pre"));
        if (k.holdsPlain) {
            EXPECT_EQ(ReadFileBytes(target + "/ok.txt"), kPlain);
        }
        EXPECT_EQ(r.Count, k.holdsPlain ? 1 : 0);
    }
}

// A link the run made itself leads nowhere either, even to a folder inside
// the target: a later member through it is refused.
TEST(ExtractionConfined, NothingIsMadeThroughALinkTheRunMade) {
    Sources s;
    fs::create_directories(s.d.file("links/real"));
    fs::create_directory_symlink("real", s.d.file("links/in"));
    fs::create_directories(s.d.file("files/in"));
    WriteFileBytes(s.d.file("files/in/f.txt"), kNested);
    ASSERT_EQ(RunTool({"tar", "-cf", s.d.file("a.tar"), "-C", s.d.file("links"), "real", "in", "-C",
                       s.d.file("files"), "in/f.txt", "-C", s.Src(), "ok.txt"}),
              0);
    const std::string target = s.d.file("target");
    const ExtractOutcome r = Extractor<TUnTar>()(s.d.file("a.tar"), target);
    EXPECT_TRUE(fs::is_symlink(target + "/in"));
    EXPECT_TRUE(fs::is_empty(target + "/real"));
    EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
    EXPECT_EQ(ReadFileBytes(target + "/ok.txt"), kPlain);
}

// A cabinet whose only file cannot be made stops there and counts nothing.
TEST(ExtractionConfined, CabinetThatWroteNothingCountsNothing) {
    Sources s;
    ASSERT_EQ(RunTool({"gcab", "-c", s.d.file("a.cab"), "ok.txt"}, s.Src()), 0);
    const std::string target = s.d.file("target");
    fs::create_directories(target + "/ok.txt");
    const ExtractOutcome r = Extractor<TUnCab>()(s.d.file("a.cab"), target);
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, Contains(msg::ErrorCreating));
    EXPECT_TRUE(fs::is_empty(target + "/ok.txt"));
}

}  // namespace confine_test
}  // namespace telvo::arc::test
