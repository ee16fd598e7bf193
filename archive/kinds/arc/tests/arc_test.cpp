/*
 * Tests TUnArc in three ways. It checks archives made by the arc tool against nomarch and unar,
 * archives built here for methods 5 to 7, PAK folders and run-length markers, and crafted entries
 * and escaping names. Built archives use ArcEntry headers and an end header of 0x1A 0. Their data
 * comes from RlePack and Crunch12, which enter crunch strings in the decoder's order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/engine/messages.h"
#include "archive/kinds/arc/arc.h"
#include "archive/formats/tests/fixtures.h"

namespace telvo::arc::test {
namespace arc_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Outcome {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
};

// Verdicts are keyed by path relative to outDir. Count is whatever Extract or Test returns.
Outcome UnArc(const std::string& archive, const std::string& outDir, bool test = false) {
    TUnArc u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(outDir);
    Outcome r;
    u.OnEnd = [&](const std::string& name, bool pass) {
        r.Verdicts[fs::relative(name, outDir).string()] = pass;
    };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    r.Count = test ? u.Test() : u.Extract();
    return r;
}

// Maps each regular file under root to its bytes by relative path. The map is empty when root does
// not exist.
std::map<std::string, Bytes> Tree(const std::string& root) {
    std::map<std::string, Bytes> t;
    if (!fs::exists(root)) return t;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) t[fs::relative(e.path(), root).string()] = ReadFileBytes(e.path().string());
    return t;
}

// Text that arc crunches or squashes rather than squeezes.
Bytes Words(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += "line " + std::to_string(i % 37) + " the quick brown fox jumps over the lazy dog " +
             std::to_string(i * 7 % 13) + "\n";
    return Bytes(s.begin(), s.end());
}

// Counting lines: arc squeezes these.
Bytes Numbers(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
    return Bytes(s.begin(), s.end());
}

// The archive's second byte is the first entry's method.
int MethodOf(const std::string& archive) {
    const Bytes b = ReadFileBytes(archive);
    return b.size() > 1 ? b[1] : -1;
}

TEST(UnArc, EveryMethodArcWritesExtractsAsNomarchAndUnarDo) {
    struct Case {
        const char* what;
        Bytes data;
        std::string command;  // arc's command letters
        int method;
        bool unar = true;  // unar 1.10 fails on arc's squeezed entries ("read more data than was available")
    };
    // A run longer than 255, followed by two 0x90 bytes that must come back as literals.
    Bytes runs(300, 'A');
    for (const uint8_t b : {uint8_t(0x90), uint8_t(0x90), uint8_t('B')}) runs.push_back(b);
    const std::vector<Case> cases = {
        {"stored", RandomBytes(3000, 1), "a", 2},
        {"packed", runs, "a", 3},
        {"squeezed", Numbers(8000), "a", 4, false},
        {"crunched", Words(400), "a", 8},
        {"squashed", Words(400), "aq", 9},
    };
    for (const auto& c : cases) {
        TempDir d;
        fs::create_directories(d.file("src"));
        WriteFileBytes(d.file("src/f.dat"), c.data);
        // Each case first checks that arc picked the expected method. It then compares this
        // extractor's output byte for byte with the source and with nomarch's output, and the
        // whole tree with unar's where unar can read it.
        ASSERT_EQ(RunTool({"sh", "-c", "arc " + c.command + " ../t.arc f.dat >/dev/null 2>&1"}, d.file("src")), 0);
        ASSERT_EQ(MethodOf(d.file("t.arc")), c.method) << c.what << ": arc chose another method";
        fs::create_directories(d.file("nomarch"));
        ASSERT_EQ(RunTool({"sh", "-c", "nomarch ../t.arc >/dev/null"}, d.file("nomarch")), 0) << c.what;
        if (c.unar) {
            ASSERT_EQ(RunTool({"sh", "-c", "unar -q -o unar t.arc"}, d.path()), 0) << c.what;
        }
        Outcome r = UnArc(d.file("t.arc"), d.file("ours"));
        EXPECT_EQ(r.Count, 1) << c.what;
        EXPECT_THAT(r.Errors, IsEmpty()) << c.what;
        EXPECT_TRUE(r.Verdicts["f.dat"]) << c.what;
        EXPECT_EQ(ReadFileBytes(d.file("ours/f.dat")), c.data) << c.what;
        EXPECT_EQ(ReadFileBytes(d.file("nomarch/f.dat")), c.data) << c.what;
        if (c.unar) {
            EXPECT_EQ(Tree(d.file("ours")), Tree(d.file("unar"))) << c.what;
        }
    }
}

// ---- methods 5-7 and PAK folders from a test-side writer ------------------------

Bytes RlePack(const Bytes& in) {
    // Example: 0x90 becomes 0x90 0, and 300 'x' become 'x' 0x90 255 'x' 0x90 45. Runs of one or
    // two stay literal, and 0x90 never starts a run.
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        const uint8_t b = in[i];
        if (b == 0x90) {
            out.push_back(0x90);
            out.push_back(0);
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < in.size() && in[i + n] == b && n < 255) ++n;
        out.push_back(b);
        if (n >= 3) {
            out.push_back(0x90);
            out.push_back(uint8_t(n));
        } else {
            for (size_t k = 1; k < n; ++k) out.push_back(b);
        }
        i += n;
    }
    return out;
}

// Greedy LZW over the same table: w is the slot of the longest known string. Each emitted code
// except the last adds (w, next byte) while free entries remain, as Uncrunch12 does. Codes are
// packed two per three bytes, and an odd last code takes two bytes with a zero low nibble.
Bytes Crunch12(const Bytes& in, bool newHash) {
    TArcCrunchTable table(newHash);
    std::map<uint32_t, int> known;
    int single[256];
    for (int b = 0; b < 256; ++b) single[b] = table.Enter(TArcCrunchTable::kNoPred, uint8_t(b));
    int freeEntries = 4096 - 256;
    std::vector<int> codes;
    if (!in.empty()) {
        int w = single[in[0]];
        for (size_t i = 1; i < in.size(); ++i) {
            auto it = known.find(uint32_t(w) << 8 | in[i]);
            if (it != known.end()) {
                w = it->second;
                continue;
            }
            codes.push_back(w);
            if (freeEntries > 0) {
                const int slot = table.Enter(uint16_t(w), in[i]);
                if (slot >= 0) {
                    known[uint32_t(w) << 8 | in[i]] = slot;
                    --freeEntries;
                }
            }
            w = single[in[i]];
        }
        codes.push_back(w);
    }
    Bytes out;
    for (size_t i = 0; i < codes.size(); i += 2) {
        const int a = codes[i];
        out.push_back(uint8_t(a >> 4));
        if (i + 1 < codes.size()) {
            out.push_back(uint8_t(((a & 0xF) << 4) | (codes[i + 1] >> 8)));
            out.push_back(uint8_t(codes[i + 1]));
        } else {
            out.push_back(uint8_t((a & 0xF) << 4));
        }
    }
    return out;
}

void ArcEntry(Builder& b, int method, const std::string& name, const Bytes& packed, const Bytes& data) {
    // Writes a 29-byte header with a fixed date and time, the packed size and the CRC-16 of the
    // unpacked data.
    b.u8(0x1A).u8(uint32_t(method)).fixed(name, 13).u32(uint32_t(packed.size())).u16(0x5A21).u16(0x6000);
    b.u16(UpdateCrc16(0, data.data(), long(data.size()))).u32(uint32_t(data.size())).bytes(packed);
}

TEST(UnArc, CrunchedMethodsFiveToSevenFromOurWriter) {
    const Bytes data = Words(300);
    for (const int method : {5, 6, 7}) {
        TempDir d;
        // Methods 6 and 7 crunch run-length packed data, and method 7 uses the newer hash.
        const Bytes source = method == 5 ? data : RlePack(data);
        Builder b;
        ArcEntry(b, method, "c.txt", Crunch12(source, method == 7), data);
        b.u8(0x1A).u8(0);
        WriteFileBytes(d.file("c.arc"), b.b);
        Outcome r = UnArc(d.file("c.arc"), d.file("out"));
        EXPECT_EQ(r.Count, 1) << method;
        EXPECT_TRUE(r.Verdicts["c.txt"]) << method;
        EXPECT_EQ(ReadFileBytes(d.file("out/c.txt")), data) << method;
    }
}

TEST(UnArc, PakFoldersPrefixTheirEntriesAndTheirEndGoesBackUp) {
    TempDir d;
    const Bytes a = {'a'}, b2 = {'b'}, c = {'c'};
    Builder b;
    ArcEntry(b, 2, "top.txt", a, a);
    ArcEntry(b, 30, "DIR", {}, {});
    ArcEntry(b, 2, "in.txt", b2, b2);
    // The two-byte folder-end header.
    b.u8(0x1A).u8(31);
    ArcEntry(b, 2, "after.txt", c, c);
    b.u8(0x1A).u8(0);
    WriteFileBytes(d.file("p.pak"), b.b);
    Outcome r = UnArc(d.file("p.pak"), d.file("out"));
    // Folder entries are not counted as files.
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(Tree(d.file("out")), (std::map<std::string, Bytes>{{"top.txt", a}, {"DIR/in.txt", b2}, {"after.txt", c}}));
    // The listing reads the same headers: the folder's end is no entry and
    // no end of the archive.
    const Listing l = ListArchive(d.file("p.pak"), [](TArcLister& x) { x.ShowEmptyDirs = true; });
    EXPECT_THAT(l.Names(), ElementsAre("top.txt", "DIR/", "DIR/in.txt", "after.txt"));
    EXPECT_THAT(l.Errors, IsEmpty());
}

TEST(UnArc, RunsAndLiteralMarkersUnpack) {
    TempDir d;
    Bytes data(300, 'x');
    for (const uint8_t b : {uint8_t(0x90), uint8_t('y'), uint8_t(0x90), uint8_t(0x90)}) data.push_back(b);
    Builder b;
    ArcEntry(b, 3, "r.bin", RlePack(data), data);
    b.u8(0x1A).u8(0);
    WriteFileBytes(d.file("r.arc"), b.b);
    Outcome r = UnArc(d.file("r.arc"), d.file("out"));
    EXPECT_EQ(ReadFileBytes(d.file("out/r.bin")), data);
    EXPECT_TRUE(r.Verdicts["r.bin"]);
}

TEST(UnArc, CraftedEntriesGiveErrorsNotCrashes) {
    struct Case {
        const char* what;
        int method;
        Bytes packed;
        int code;  // expected report, 0: a failed check is enough
    };
    const Bytes data = Words(20);
    // The loop case has one node whose two children are both node 0, so the data byte 0xFF never
    // reaches a leaf. In the LZW case the first 9-bit code is 0x41, a literal, and the next is
    // 511, above the next free code 257.
    const std::vector<Case> cases = {
        {"method 8 without 12 bits", 8, {13, 1, 2, 3}, 25134},
        {"squeeze node count above 256", 4, {0x01, 0x02, 0, 0}, 25152},
        {"squeeze child past the nodes", 4, {0x01, 0x00, 0x05, 0x00, 0xFE, 0xFF}, 25152},
        {"squeeze tree with a loop", 4, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}, 25152},
        {"LZW code above the next free code", 9, {0x41, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"crunch walking unused slots", 5, Bytes(600, 0xEE), 0},
        {"unknown method", 20, {1, 2, 3}, msg::UnsupportedMethod},
    };
    for (const auto& c : cases) {
        TempDir d;
        Builder b;
        ArcEntry(b, c.method, "x.txt", c.packed, data);
        b.u8(0x1A).u8(0);
        WriteFileBytes(d.file("x.arc"), b.b);
        Outcome r = UnArc(d.file("x.arc"), d.file("out"));
        // No entry may pass in any crafted case.
        EXPECT_EQ(r.Count, 0) << c.what;
        if (c.code) {
            EXPECT_THAT(r.Errors, Contains(c.code)) << c.what;
        }
    }
}

TEST(UnArc, EscapingNamesStayInsideTheTarget) {
    // "../evil.txt" must yield InvalidFileName and nothing above out. "/abs.txt" is written inside
    // the target as abs.txt.
    for (const std::string name : {"../evil.txt", "/abs.txt"}) {
        TempDir d;
        Builder b;
        ArcEntry(b, 2, name, Bytes{'x'}, Bytes{'x'});
        b.u8(0x1A).u8(0);
        WriteFileBytes(d.file("e.arc"), b.b);
        Outcome r = UnArc(d.file("e.arc"), d.file("out/in"));
        EXPECT_FALSE(fs::exists(d.file("out/evil.txt"))) << name;
        if (name[0] == '/') {
            EXPECT_EQ(ReadFileBytes(d.file("out/in/abs.txt")), Bytes{'x'});
        } else {
            EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
        }
    }
}

}  // namespace arc_test
}  // namespace telvo::arc::test
