/*
 * Tests TUnZoo extraction on archives built by BuildZoo. The well-formed archives, with stored,
 * LZD and LZH entries, must first be accepted by the external lsar tool. Other tests cover
 * test-only runs, escaping names, deleted entries and damaged chains. Damage is done by patching
 * bytes at fixed offsets from the first entry, which starts at byte 43, so these tests depend on
 * the layout BuildZoo writes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unordered_map>

#include "archive/engine/codecs.h"
#include "archive/engine/messages.h"
#include "archive/kinds/zoo/zoo.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/zoo/tests/zoowriter.h"

namespace telvo::arc::test {
namespace zoo_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

using Outcome = ExtractOutcome;

// With test set, entries are checked without being written, as TestingWritesNothing relies on; the
// lambda configures nothing.
Outcome UnZoo(const std::string& archive, const std::string& outDir, bool test = false) {
    return RunExtractor<TUnZoo>(archive, outDir, test, true, [](auto&) {});
}

TEST(UnZoo, StoredLzdAndLzhEntriesPassTheirChecksAfterLsarAcceptsThem) {
    TempDir d;
    const std::vector<ZooFile> files = {
        {"stored.txt", SampleData(5000, 1), 0},
        {"lzd.txt", SampleData(70000, 2), 1},               // past 8192 codes: cleared when full
        {"lzdfull.bin", RandomBytes(40000, 3), 1, false},   // width 13 kept while the table is full
        {"lzh.txt", SampleData(60000, 4), 2},
        {"empty.txt", {}, 0},
    };
    WriteFileBytes(d.file("t.zoo"), BuildZoo(files));
    // lsar runs through sh with its output discarded, and a nonzero exit stops the test here,
    // before the extractor runs.
    ASSERT_EQ(RunTool({"sh", "-c", "lsar -t '" + d.file("t.zoo") + "' >/dev/null"}), 0) << "lsar refuses the fixture";
    Outcome r = UnZoo(d.file("t.zoo"), d.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, int(files.size()));
    for (const auto& f : files) {
        // Each name's verdict must pass and its written bytes must match, the empty entry
        // included.
        EXPECT_TRUE(r.Verdicts[f.Name]) << f.Name;
        EXPECT_EQ(ReadFileBytes(d.file("out/" + f.Name)), f.Data) << f.Name;
    }
    // The chain's last, empty entry is no file.
    EXPECT_EQ(r.Verdicts.size(), files.size());
}

TEST(UnZoo, TestingWritesNothing) {
    TempDir d;
    WriteFileBytes(d.file("t.zoo"), BuildZoo({{"a.txt", SampleData(3000, 5), 1}}));
    Outcome r = UnZoo(d.file("t.zoo"), d.file("out"), true);
    EXPECT_EQ(r.Count, 1);
    EXPECT_TRUE(r.Verdicts["a.txt"]);
    EXPECT_FALSE(fs::exists(d.file("out")));
}

TEST(UnZoo, EscapingNamesStayInsideTheTarget) {
    // A name with ".." is refused with InvalidFileName, and a leading slash is dropped so the file
    // lands inside the target. Neither name may create out/evil.txt, one level above out/in.
    for (const std::string name : {"../evil.txt", "/abs.txt"}) {
        TempDir d;
        WriteFileBytes(d.file("e.zoo"), BuildZoo({{name, Bytes{'x'}, 0}}));
        Outcome r = UnZoo(d.file("e.zoo"), d.file("out/in"));
        EXPECT_FALSE(fs::exists(d.file("out/evil.txt"))) << name;
        if (name[0] == '/') {
            EXPECT_EQ(ReadFileBytes(d.file("out/in/abs.txt")), Bytes{'x'});
        } else {
            EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
        }
    }
}

// A deleted entry stays in the chain with its flag set: the listing and the
// extractor both pass over it.
TEST(UnZoo, DeletedEntriesAreNeitherListedNorExtracted) {
    TempDir d;
    const Bytes kept = SampleData(2000, 9);
    Bytes zoo = BuildZoo({{"gone.txt", SampleData(1000, 8), 0}, {"kept.txt", kept, 1}});
    zoo[43 + 30] = 1;  // the first entry's "deleted" byte
    WriteFileBytes(d.file("t.zoo"), zoo);
    EXPECT_EQ(ListArchive(d.file("t.zoo")).Names(), std::vector<std::string>{"kept.txt"});
    Outcome r = UnZoo(d.file("t.zoo"), d.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, 1);
    EXPECT_FALSE(fs::exists(d.file("out/gone.txt")));
    EXPECT_EQ(ReadFileBytes(d.file("out/kept.txt")), kept);
}

// An entry pointing back is reported by the listing and the extractor
// alike; the entries before it are still listed and extracted.
TEST(UnZoo, ChainPointingBackIsReportedAfterTheEntriesBeforeIt) {
    TempDir d;
    const Bytes first = SampleData(1500, 10);
    Bytes zoo = BuildZoo({{"one.txt", first, 0}, {"two.txt", SampleData(800, 11), 0}});
    // With 1500 stored bytes, 43 + 51 + 1500 = 1594 is where the second header starts, after the
    // first entry's 51 header bytes and its data.
    const size_t second = 43 + 51 + first.size();
    PutLE32(zoo.data() + second + 6, 43);  // the second entry points at the first
    WriteFileBytes(d.file("t.zoo"), zoo);
    const Listing listed = ListArchive(d.file("t.zoo"));
    EXPECT_EQ(listed.Names(), std::vector<std::string>{"one.txt"});
    EXPECT_THAT(listed.Errors, Contains(msg::BadFileHeader));
    Outcome r = UnZoo(d.file("t.zoo"), d.file("out"));
    EXPECT_THAT(r.Errors, Contains(msg::BadFileHeader));
    EXPECT_EQ(r.Count, 1);
    EXPECT_EQ(ReadFileBytes(d.file("out/one.txt")), first);
}

TEST(UnZoo, CraftedArchivesGiveErrorsNotHangs) {
    const Bytes good = BuildZoo({{"a.txt", SampleData(4000, 7), 1}, {"b.txt", SampleData(2000, 8), 2}});
    // e1 is the first entry's offset. Each case patches the field its label names, relative to e1,
    // on a fresh copy of good.
    const size_t e1 = 43;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"chain pointing back to itself", [&](Bytes& b) { PutLE32(b.data() + e1 + 6, uint32_t(e1)); }},
        {"chain past the end", [&](Bytes& b) { PutLE32(b.data() + e1 + 6, 0x7FFFFFF0); }},
        {"wrong tag", [&](Bytes& b) { b[e1] ^= 0xFF; }},
        {"LZD code above the next free code", [&](Bytes& b) {
             // Bytes 2 to 39 of the first entry's data become 0xFF.
             for (size_t i = e1 + 51 + 2; i < e1 + 51 + 40; ++i) b[i] = 0xFF;
         }},
        {"LZD data cut short", [&](Bytes& b) { PutLE32(b.data() + e1 + 24, 10); }},
        {"unknown method", [&](Bytes& b) { b[e1 + 5] = 9; }},
        {"data position past the end", [&](Bytes& b) { PutLE32(b.data() + e1 + 10, 0x7FFFFFF0); }},
        {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }},
    };
    for (const auto& c : cases) {
        TempDir d;
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(d.file("bad.zoo"), bad);
        Outcome r = UnZoo(d.file("bad.zoo"), d.file("out"));
        bool failed = !r.Errors.empty();
        for (const auto& [n, pass] : r.Verdicts) failed |= !pass;
        // A case fails only when both entries come out with no error and every verdict passing.
        EXPECT_TRUE(failed || r.Count < 2) << c.what;
    }
}

}  // namespace zoo_test
}  // namespace telvo::arc::test
