/*
 * Builds ACE archives with the test writer for a set of cases: stored, multi-block and
 * far-distance LZ77, solid, delta, x86-filtered and multi-volume. Each archive must pass an
 * independent reader. Every entry is then decoded straight from its packed bytes with
 * ace::TDecoder. Finally TUnACE extracts the archive and runs a test, and the bytes, pass verdicts
 * and error codes are compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "../../engine/tests/testutil.h"
#include "acewriter.h"
#include "archive/engine/messages.h"
#include "archive/formats/ace.h"
#include "archive/formats/acedecode.h"

namespace telvo::arc::test {
namespace {

using namespace telvo::arc::acetest;
using ace::TResult;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

const char* const kAceReader = "/work/shared/peers/acefile/acefile.py";

// The independent reader's verdict on a written set (its first volume).
int PeerTest(const std::string& first) { return RunTool({"/usr/bin/python3", kAceReader, "--test", "-b", first}); }

// Entry-sized data that an x86 filter has work in: calls and jumps spread
// through text, none in the last bytes.
Bytes CodeLike(size_t n, uint32_t seed) {
    Bytes b = SampleData(n, seed);
    // Every 37 bytes from offset 7 gets a call opcode 0xE8, or a jump 0xE9 in every third slot,
    // followed by a little-endian target from 0x1000 to 0x11FF. For example, i = 7 is slot 0 and
    // gets 0xE9 with target 0x1007. The i + 16 < n bound keeps the last bytes plain.
    for (size_t i = 7; i + 16 < n; i += 37) {
        b[i] = (i / 37) % 3 == 0 ? 0xE9 : 0xE8;
        PutLE32(&b[i + 1], uint32_t(0x1000 + (i % 512)));
    }
    return b;
}

// Every entry of an archive decoded from its packed data.
std::vector<Bytes> DecodeAll(const Archive& a, bool& ok) {
    const std::vector<Bytes> packs = a.Pack();
    ace::TDecoder dec;
    std::vector<Bytes> out;
    ok = true;
    for (size_t i = 0; i < a.Entries.size(); ++i) {
        const Entry& e = a.Entries[i];
        Bytes got;
        if (e.Dir) {
            out.push_back(got);
            continue;
        }
        // In a solid archive every entry after the first continues the previous dictionary.
        // Folders are pushed empty above and never call Begin.
        dec.Begin(a.Solid && i > 0, a.DicBits);
        size_t at = 0;
        const Bytes& p = packs[i];
        const ace::TRead read = [&](uint8_t* buf, size_t n) {
            // The reader hands out at most what remains of the packed bytes, so it returns a short
            // count and then 0 at the end.
            n = std::min(n, p.size() - at);
            std::copy_n(p.begin() + std::ptrdiff_t(at), n, buf);
            at += n;
            return n;
        };
        const ace::TWrite write = [&](const uint8_t* d, size_t n) {
            got.insert(got.end(), d, d + n);
            return true;
        };
        // A failing entry clears ok, but the remaining entries are still decoded so each result
        // can be compared.
        if (dec.Decode(e.Method, e.Data.size(), read, write) != TResult::Ok) ok = false;
        out.push_back(got);
    }
    return out;
}

struct Case {
    const char* name;
    Archive archive;
};

std::vector<Case> Cases() {
    std::vector<Case> cs;
    {
        Archive a;
        a.Entries = {File("stored.txt", SampleData(5000, 1), ace::kStored), File("empty.txt", {}, ace::kStored)};
        cs.push_back({"stored", a});
    }
    {
        Archive a;
        a.BlockSymbols = 700;  // several blocks, each with its own codes
        a.Entries = {File("text.txt", SampleData(60000, 2)), File("noise.bin", RandomBytes(3000, 3)),
                     File("one.txt", Bytes(1, 'x')), File("runs.bin", Bytes(20000, 0xAB))};
        cs.push_back({"lz77", a});
    }
    {
        Archive a;
        a.DicBits = 20;
        a.Entries = {File("far.bin", [] {
                         // A repeat a quarter of a megabyte back: long distances.
                         Bytes r = RandomBytes(300000, 4);
                         // Copies the first 40000 bytes to offset 250000, so the match lies 250000
                         // bytes back, within the 2^20-byte dictionary set above.
                         std::copy_n(r.begin(), 40000, r.begin() + 250000);
                         return r;
                     }())};
        cs.push_back({"lz77-far", a});
    }
    {
        Archive a;
        a.Solid = true;
        a.V20 = true;
        const Bytes base = SampleData(20000, 5);
        Bytes second = base;
        // Flips one bit so b.txt differs from a.txt only at byte 100.
        second[100] ^= 1;
        a.Entries = {File("a.txt", base), File("s.txt", SampleData(3000, 6), ace::kStored), File("b.txt", second),
                     File("c.txt", base, ace::kBlocked)};
        cs.push_back({"solid", a});
    }
    {
        Archive a;
        a.V20 = true;
        Entry delta = File("table.bin", {}, ace::kBlocked);
        // Records of four slowly changing bytes: planes of differences.
        for (int i = 0; i < 8000; ++i)
            for (int k = 0; k < 4; ++k) delta.Data.push_back(uint8_t(i * (k + 1) + k * 50));
        delta.Data.resize(delta.Data.size() + 1000, 'z');
        delta.Plan = {{ace::kModeLz77, 1000, 0, 0},
                      {ace::kModeDelta, 16000, 4, 0},
                      {ace::kModeDelta, 16000, 4, 0},
                      {ace::kModeLz77, 1000, 0, 0}};
        // The plan lengths add to 34000 (1000 + 16000 + 16000 + 1000). The 32000 record bytes plus
        // 1000 'z' make only 33000, so this pads 1000 zero bytes to match the plan.
        delta.Data.resize(34000);
        a.Entries.push_back(delta);
        cs.push_back({"delta", a});
    }
    {
        Archive a;
        a.V20 = true;
        a.Solid = true;
        a.VolumeSize = 9000;  // the second entry runs on into the next volume
        a.Entries = {File("first.txt", SampleData(12000, 10)), File("second.bin", RandomBytes(8000, 11)),
                     File("third.txt", SampleData(4000, 12))};
        cs.push_back({"volumes", a});
    }
    // exeMode selects between the two filter variants the case names call exe16 and exe32.
    for (int exeMode : {0, 1}) {
        Archive a;
        a.V20 = true;
        Entry exe = File("prog.exe", CodeLike(30000, 8), ace::kBlocked);
        exe.Plan = {{ace::kModeExe, 30000, 0, exeMode}};
        Entry mixed = File("mixed.bin", CodeLike(20000, 9), ace::kBlocked);
        // mixed.bin splits its 20000 bytes into 4000 plain LZ77 bytes followed by 16000 filtered
        // ones.
        mixed.Plan = {{ace::kModeLz77, 4000, 0, 0}, {ace::kModeExe, 16000, 0, exeMode}};
        a.Entries = {exe, mixed};
        cs.push_back({exeMode ? "exe32" : "exe16", a});
    }
    return cs;
}

class AceFixtures : public ::testing::TestWithParam<size_t> {};

TEST_P(AceFixtures, PeerAcceptsAndOurDecoderGivesTheSameBytes) {
    // Cases() is rebuilt for each test, so GetParam indexes a fresh copy.
    const Case c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto names = c.archive.Write(dir.file(c.name));
    ASSERT_EQ(PeerTest(names[0]), 0) << "the independent reader refuses the fixture";
    bool ok = false;
    const std::vector<Bytes> got = DecodeAll(c.archive, ok);
    EXPECT_TRUE(ok);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.archive.Entries[i].Data) << c.archive.Entries[i].Name;

    // The same through the component: extracted files, then a test run.
    for (bool test : {false, true}) {
        const std::string out = dir.file(test ? "tested" : "out");
        fs::create_directories(out);
        TUnACE u;
        u.SetArchiveFile(names[0]);
        u.SetExtractDir(out);
        std::vector<int> errors;
        std::map<std::string, bool> verdicts;
        u.OnError = [&](const std::string&, const std::string&, const std::string&, int code) { errors.push_back(code); };
        // Verdicts are keyed by the file name alone, which the loop below looks up by Entry name.
        u.OnEnd = [&](const std::string& n, bool pass) { verdicts[fs::path(n).filename()] = pass; };
        u.OnNextVolume = [](std::string&, int, bool, bool&) {};
        int files = 0;
        for (const auto& e : c.archive.Entries) files += e.Dir ? 0 : 1;
        // Extract and Test both return the number of files handled, and folders are left out of
        // the expected count.
        EXPECT_EQ(test ? u.Test() : u.Extract(), files);
        EXPECT_THAT(errors, IsEmpty());
        for (const auto& e : c.archive.Entries) {
            if (e.Dir) continue;
            EXPECT_TRUE(verdicts[e.Name]) << e.Name;
            if (!test) EXPECT_EQ(ReadFileBytes(out + "/" + e.Name), e.Data) << e.Name;
        }
        // A test run must write nothing into its folder.
        if (test) EXPECT_TRUE(fs::is_empty(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Ace, AceFixtures, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) {
                             std::string n = Cases()[info.param].name;
                             // Test names allow only letters and digits, so "lz77-far" becomes
                             // "lz77_far".
                             for (auto& ch : n)
                                 if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace telvo::arc::test
