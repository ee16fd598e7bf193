/*
 * Builds ZOO archives inside the test, with its own LZD encoder and the engine's LZH encoder, and
 * checks TUnZoo's extraction and testing, names that escape the target, and damaged archives.
 * BuildZoo writes an archive header, then a chain of entry headers each followed by its packed
 * data and pointing to the next, and closes the chain with an empty entry. The first test has lsar
 * accept the archive before TUnZoo reads it, so a fault in the writer cannot pass as a fault in
 * the reader.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unordered_map>

#include "archive/engine/codecs.h"
#include "archive/engine/messages.h"
#include "archive/formats/zoo.h"
#include "fixtures.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// ---- a test-side ZOO writer (Debian has no zoo) ------------------------------

class BitWriter {
public:
    // Bits are packed low-first: each code sits above the pending bits and full bytes leave lowest
    // first. For example, Put(256, 9) writes byte 0x00 and keeps one pending bit set to 1.
    void Put(int code, int width) {
        buf_ |= uint64_t(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out.push_back(uint8_t(buf_));
            buf_ >>= 8;
            bits_ -= 8;
        }
    }
    // A final partial byte is written with zero bits padding its top.
    Bytes Finish() {
        if (bits_ > 0) out.push_back(uint8_t(buf_));
        bits_ = 0;
        return out;
    }
    Bytes out;

private:
    uint64_t buf_ = 0;
    int bits_ = 0;
};

// LZD as ZOO writes it: a clear code first, codes of the width the reader
// will be at, the end code last. clearWhenFull: a clear code once the table
// is full, else the table stays as it is.
Bytes LzdEncode(const Bytes& in, bool clearWhenFull) {
    BitWriter w;
    // The dec* values track the reader's code width as it decodes, so every code is written at the
    // width the reader will expect; codes 256 (clear) and 257 (end) are reserved, so the first
    // free code is 258.
    int decWidth = 9, decLimit = 512, decFree = 258, sinceClear = 0;
    auto emit = [&](int code) {
        w.Put(code, decWidth);
        // The reader adds no table entry for the first code after a clear, so counting starts at
        // the second; the width steps from 9 to 10 bits when the free code reaches 512 and stops
        // at 13 once 8192 is reached.
        if (++sinceClear >= 2 && decFree < 8192 && ++decFree >= decLimit && decWidth < 13) {
            ++decWidth;
            decLimit <<= 1;
        }
    };
    auto clear = [&]() {
        w.Put(256, decWidth);
        decWidth = 9;
        decLimit = 512;
        decFree = 258;
        sinceClear = 0;
    };
    // Key: the current prefix code shifted left 8 bits, or'ed with the next byte; the value is
    // that string's code.
    std::unordered_map<uint32_t, int> dict;
    int nextFree = 258;
    clear();
    // Empty input is only a clear code followed by the end code.
    if (in.empty()) {
        w.Put(257, decWidth);
        return w.Finish();
    }
    int cur = in[0];
    for (size_t i = 1; i < in.size(); ++i) {
        const uint32_t key = uint32_t(cur) << 8 | in[i];
        auto it = dict.find(key);
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        emit(cur);
        // The writer's table stops at 8192 codes; without clearWhenFull it keeps matching against
        // the full table.
        if (nextFree < 8192) dict[key] = nextFree++;
        cur = in[i];
        if (nextFree == 8192 && clearWhenFull) {
            clear();
            dict.clear();
            nextFree = 258;
        }
    }
    // The prefix still pending is flushed before the end code.
    emit(cur);
    w.Put(257, decWidth);
    return w.Finish();
}

// Runs the engine's LZH encoder with 13 as its parameter, reading from in and appending to out
// through a TDecoderIO; the unpackable flag is ignored.
Bytes LzhEncode13(const Bytes& in) {
    Bytes out;
    size_t pos = 0;
    TDecoderIO io;
    io.Read = [&](uint8_t* b, int n) {
        const int k = int(std::min<size_t>(size_t(n), in.size() - pos));
        std::copy_n(in.begin() + long(pos), k, b);
        pos += size_t(k);
        return k;
    };
    io.Write = [&](const uint8_t* b, int n) {
        out.insert(out.end(), b, b + n);
        return true;
    };
    bool unpackable = false;
    EXPECT_TRUE(LzhEncodeData(io, 13, unpackable));
    return out;
}

struct ZooFile {
    std::string Name;
    Bytes Data;
    int Method = 0;  // 0 stored, 1 LZD, 2 LZH
    bool ClearWhenFull = true;
};

Bytes BuildZoo(const std::vector<ZooFile>& files) {
    Builder b;
    // The archive header: a 20-byte text field, the tag, the first entry at offset 43 and the
    // two's complement of 43.
    b.fixed("ZOO 2.10 Archive.\x1a", 20).u32(0xFDC4A7DC).u32(43).u32(uint32_t(-43)).u8(2).u8(0).u8(1).u32(0).u16(0).u16(0);
    // Every entry header takes 51 bytes with its data right after (hence at + 51); the null entry
    // has no data position and a next pointer of 0, which ends the chain.
    auto entry = [&](const ZooFile* f, const Bytes& packed, uint32_t next) {
        const uint32_t at = uint32_t(b.size());
        b.u32(0xFDC4A7DC).u8(1).u8(f ? f->Method : 0).u32(next).u32(f ? at + 51 : 0).u16(0x5A21).u16(0x6000);
        b.u16(f ? UpdateCrc16(0, f->Data.data(), long(f->Data.size())) : 0);
        b.u32(f ? uint32_t(f->Data.size()) : 0).u32(uint32_t(packed.size()));
        b.u8(f && f->Method == 2 ? 2 : 1).u8(f && f->Method == 2 ? 1 : 0).u8(0).u8(0).u32(0).u16(0);
        b.fixed(f ? f->Name : "", 13);
        b.bytes(packed);
    };
    for (const auto& f : files) {
        const Bytes packed = f.Method == 0 ? f.Data : f.Method == 1 ? LzdEncode(f.Data, f.ClearWhenFull) : LzhEncode13(f.Data);
        // The next pointer is where the following header will start: the current end plus this
        // header and its packed data.
        entry(&f, packed, uint32_t(b.size() + 51 + packed.size()));
    }
    entry(nullptr, {}, 0);
    b.zeros(7);
    return b.b;
}

struct Outcome {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
};

Outcome UnZoo(const std::string& archive, const std::string& outDir, bool test = false) {
    TUnZoo u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(outDir);
    Outcome r;
    // Verdicts are keyed by file name only, so a name that gets rewritten still lands under its
    // last component.
    u.OnEnd = [&](const std::string& name, bool pass) { r.Verdicts[fs::path(name).filename()] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    r.Count = test ? u.Test() : u.Extract();
    return r;
}

// Stored, LZD (cleared when full and kept full), LZH and an empty file all extract to their
// original bytes with passing verdicts.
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
    ASSERT_EQ(RunTool({"sh", "-c", "lsar -t '" + d.file("t.zoo") + "' >/dev/null"}), 0) << "lsar refuses the fixture";
    Outcome r = UnZoo(d.file("t.zoo"), d.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, int(files.size()));
    for (const auto& f : files) {
        EXPECT_TRUE(r.Verdicts[f.Name]) << f.Name;
        EXPECT_EQ(ReadFileBytes(d.file("out/" + f.Name)), f.Data) << f.Name;
    }
    // The chain's last, empty entry is no file.
    EXPECT_EQ(r.Verdicts.size(), files.size());
}

// Testing decodes and checks but does not even create the extraction folder.
TEST(UnZoo, TestingWritesNothing) {
    TempDir d;
    WriteFileBytes(d.file("t.zoo"), BuildZoo({{"a.txt", SampleData(3000, 5), 1}}));
    Outcome r = UnZoo(d.file("t.zoo"), d.file("out"), true);
    EXPECT_EQ(r.Count, 1);
    EXPECT_TRUE(r.Verdicts["a.txt"]);
    EXPECT_FALSE(fs::exists(d.file("out")));
}

TEST(UnZoo, EscapingNamesStayInsideTheTarget) {
    // "../evil.txt" must be rejected with InvalidFileName; "/abs.txt" loses its leading slash and
    // is written inside the target.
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

TEST(UnZoo, CraftedArchivesGiveErrorsNotHangs) {
    const Bytes good = BuildZoo({{"a.txt", SampleData(4000, 7), 1}, {"b.txt", SampleData(2000, 8), 2}});
    // Offset of the first entry header; the damage below is relative to it: +5 method, +6 next
    // pointer, +10 data position, +24 packed size, +51 data.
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
             // Fills the packed LZD bytes after the first two with 0xFF, so the codes read exceed
             // the next free code.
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
        // The case passes when the reader returns at all with an error, a failing verdict or fewer
        // than two entries.
        EXPECT_TRUE(failed || r.Count < 2) << c.what;
    }
}

}  // namespace
}  // namespace telvo::arc::test
