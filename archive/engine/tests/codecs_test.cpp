#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "archive/engine/arcutil.h"
#include "archive/engine/codecs.h"
#include "archive/engine/messages.h"
#include "memio.h"
#include "testutil.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

namespace {
Bytes RawDeflate(const Bytes& data, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

int Inflate(const Bytes& packed, int64_t size, bool d64, Bytes& out) {
    MemIO m(packed);
    TEntryRecord e;
    e.PackedSize = int64_t(packed.size());
    e.Size = size;
    const int rc = InflateData(m.io, e, d64);
    out = m.out;
    return rc;
}

// Finds the first local entry of a zip made by a tool.
struct ZipEntry {
    uint16_t flags, method;
    Bytes data;
    uint32_t crc, size;
};
ZipEntry FirstZipEntry(const Bytes& z) {
    ZipEntry e{};
    e.flags = GetLE16(z.data() + 6);
    e.method = GetLE16(z.data() + 8);
    e.crc = GetLE32(z.data() + 14);
    uint32_t packed = GetLE32(z.data() + 18);
    e.size = GetLE32(z.data() + 22);
    const size_t off = 30 + GetLE16(z.data() + 26) + GetLE16(z.data() + 28);
    if (e.flags & 8) {
        // Sizes in the central directory.
        for (size_t i = 0; i + 46 < z.size(); ++i)
            if (GetLE32(z.data() + i) == 0x02014B50u) {
                e.crc = GetLE32(z.data() + i + 16);
                packed = GetLE32(z.data() + i + 20);
                e.size = GetLE32(z.data() + i + 24);
                break;
            }
    }
    e.data.assign(z.begin() + long(off), z.begin() + long(off + packed));
    return e;
}
}  // namespace

TEST(OwnInflate, DecodesZlibAtEveryLevel) {
    const Bytes data = SampleData(300000, 21);
    for (int level : {0, 1, 6, 9}) {
        Bytes out;
        EXPECT_EQ(Inflate(RawDeflate(data, level), int64_t(data.size()), false, out), kDecodeOk) << level;
        EXPECT_EQ(out, data) << level;
    }
    Bytes out;
    EXPECT_EQ(Inflate(RawDeflate({}, 6), 0, false, out), kDecodeOk);
    EXPECT_TRUE(out.empty());
}

TEST(OwnInflate, ErrorsOnBadData) {
    Bytes out;
    // Stored block whose NLEN is not the complement of LEN.
    EXPECT_EQ(Inflate({0x01, 0x05, 0x00, 0xFA, 0xFE, 'a', 'b', 'c', 'd', 'e'}, 5, false, out), kDecodeInvalid);
    // Block type 3.
    EXPECT_EQ(Inflate({0x07, 0x00}, 0, false, out), kDecodeInvalid);
    const Bytes data = SampleData(50000);
    Bytes packed = RawDeflate(data, 6);
    // Truncated input.
    Bytes cut(packed.begin(), packed.begin() + long(packed.size() / 2));
    EXPECT_EQ(Inflate(cut, int64_t(data.size()), false, out), kDecodeInputExhausted);
    EXPECT_LT(out.size(), data.size());
    // More output than the entry claims is refused.
    EXPECT_EQ(Inflate(packed, 1000, false, out), kDecodeInvalid);
    EXPECT_LE(out.size(), 1000u);
    // A distance before the start of the output.
    Bytes far = {0x63, 0x00, 0x02, 0x00};  // fixed block: literal, then bad copy
    EXPECT_NE(Inflate(far, 100, false, out), kDecodeOk);
}

TEST(OwnInflate, CancelAndWriteFailure) {
    const Bytes data = SampleData(200000);
    MemIO m(RawDeflate(data, 6));
    m.cancel = true;
    TEntryRecord e;
    e.PackedSize = int64_t(m.in.size());
    e.Size = int64_t(data.size());
    EXPECT_EQ(InflateData(m.io, e, false), kDecodeCancelled);
    MemIO w(RawDeflate(data, 6));
    w.failWritesAfter = 1;
    EXPECT_EQ(InflateData(w.io, e, false), kDecodeWriteFailed);
}

TEST(OwnInflate, SurvivesCorruptedStreams) {
    const Bytes data = SampleData(20000, 5);
    const Bytes packed = RawDeflate(data, 9);
    std::mt19937 gen(99);
    for (int round = 0; round < 300; ++round) {
        Bytes bad = packed;
        for (int k = 0; k < 3; ++k) bad[gen() % bad.size()] ^= uint8_t(1 + gen() % 255);
        Bytes out;
        Inflate(bad, int64_t(data.size()), round % 2 == 0, out);
        EXPECT_LE(out.size(), data.size());
    }
}

TEST(OwnInflate, Deflate64EntriesMadeBy7z) {
    if (!HaveTool("7z")) GTEST_SKIP() << "7z missing";
    TempDir dir;
    // Long repeats far apart give distances above 32 KB and long lengths.
    Bytes data = SampleData(150000, 8);
    Bytes block = RandomBytes(40000, 3);
    data.insert(data.end(), block.begin(), block.end());
    const Bytes middle = SampleData(20000, 9);
    data.insert(data.end(), middle.begin(), middle.end());
    data.insert(data.end(), block.begin(), block.end());
    data.insert(data.end(), 70000, 'z');
    WriteFileBytes(dir.file("f.bin"), data);
    ASSERT_EQ(RunTool({"7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", "a.zip", "f.bin"}, dir.path()), 0);
    ZipEntry e = FirstZipEntry(ReadFileBytes(dir.file("a.zip")));
    ASSERT_EQ(e.method, 9);
    Bytes out;
    EXPECT_EQ(Inflate(e.data, e.size, true, out), kDecodeOk);
    EXPECT_EQ(out, data);
    EXPECT_EQ(Crc32Of(out.data(), out.size()), e.crc);
    // Without the switch the same stream is not decoded.
    EXPECT_NE(Inflate(e.data, e.size, false, out), kDecodeOk);
}

namespace {
// The first member header of a gzip file: answers the offset of its data.
size_t GzipDataOffset(const Bytes& g) {
    size_t p = 10;
    const uint8_t flg = g[3];
    if (flg & 4) p += 2 + GetLE16(g.data() + p);
    if (flg & 8) while (g[p++] != 0) {}
    if (flg & 16) while (g[p++] != 0) {}
    if (flg & 2) p += 2;
    return p;
}

Bytes GzipMember(const Bytes& data, bool extra, const std::string& name) {
    Bytes g = {0x1F, 0x8B, 8, uint8_t((extra ? 4 : 0) | (name.empty() ? 0 : 8)), 0, 0, 0, 0, 0, 3};
    if (extra) {
        const Bytes x = {'A', 'B', 4, 0, 1, 2, 3, 4};
        g.push_back(uint8_t(x.size()));
        g.push_back(0);
        g.insert(g.end(), x.begin(), x.end());
    }
    if (!name.empty()) {
        g.insert(g.end(), name.begin(), name.end());
        g.push_back(0);
    }
    const Bytes body = RawDeflate(data, 6);
    g.insert(g.end(), body.begin(), body.end());
    uint8_t t[8];
    PutLE32(t, Crc32Of(data.data(), data.size()));
    PutLE32(t + 4, uint32_t(data.size()));
    g.insert(g.end(), t, t + 8);
    return g;
}

int InflateGzip(const Bytes& g, Bytes& out, uint32_t& storedCrc) {
    const size_t off = GzipDataOffset(g);
    MemIO m(Bytes(g.begin() + long(off), g.end()));
    TEntryRecord e;
    e.PackedSize = int64_t(g.size() - off);
    const int rc = InflateData(m.io, e, false, true);
    out = m.out;
    storedCrc = e.StoredCrc;
    return rc;
}
}  // namespace

TEST(GzipMembers, MultiMemberFromGzipAndExtraFields) {
    const Bytes a = SampleData(70000, 1), b = SampleData(30000, 2), c = SampleData(10, 3);
    Bytes expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    if (HaveTool("gzip")) {
        TempDir dir;
        WriteFileBytes(dir.file("a"), a);
        WriteFileBytes(dir.file("b"), b);
        ASSERT_EQ(RunTool({"sh", "-c", "gzip -c a > t.gz && gzip -c b >> t.gz"}, dir.path()), 0);
        Bytes out;
        uint32_t crc = 0;
        EXPECT_EQ(InflateGzip(ReadFileBytes(dir.file("t.gz")), out, crc), kDecodeOk);
        EXPECT_EQ(out, expect);
        EXPECT_EQ(crc, Crc32Of(b.data(), b.size()));
    }
    // Later members with FEXTRA and FNAME are skipped over properly.
    Bytes g = GzipMember(a, true, "first");
    Bytes m2 = GzipMember(b, true, "second.txt");
    Bytes m3 = GzipMember(c, false, "");
    g.insert(g.end(), m2.begin(), m2.end());
    g.insert(g.end(), m3.begin(), m3.end());
    expect.insert(expect.end(), c.begin(), c.end());
    Bytes out;
    uint32_t crc = 0;
    EXPECT_EQ(InflateGzip(g, out, crc), kDecodeOk);
    EXPECT_EQ(out, expect);
    EXPECT_EQ(crc, Crc32Of(c.data(), c.size()));
    // A damaged CRC of an earlier member is caught.
    Bytes bad = GzipMember(a, false, "");
    bad[bad.size() - 8] ^= 1;
    bad.insert(bad.end(), m2.begin(), m2.end());
    EXPECT_EQ(InflateGzip(bad, out, crc), kDecodeInvalid);
}

// ---- explode ------------------------------------------------------------------

namespace {
// LSB-first bit writer; codes go out most significant bit first, as the
// implode format stores its bit-reversed Shannon-Fano codes.
struct BitWriter {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    void Bit(int b) {
        acc |= uint32_t(b & 1) << n;
        if (++n == 8) {
            out.push_back(uint8_t(acc));
            acc = 0;
            n = 0;
        }
    }
    void Raw(uint32_t v, int bits) {
        for (int i = 0; i < bits; ++i) Bit(int(v >> i));
    }
    void Code(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) Bit(int(v >> i));
    }
    Bytes Done() {
        if (n) out.push_back(uint8_t(acc));
        n = 0;
        return out;
    }
};

// Trees where every code has one length: symbol s of count codes of length
// L has the Shannon-Fano code (count - 1 - s), by the format's description.
void EqualTree(Bytes& b, int count, int len) {
    const int groups = count / 16;
    b.push_back(uint8_t(groups - 1));
    for (int i = 0; i < groups; ++i) b.push_back(uint8_t(0xF0 | (len - 1)));
}

int Explode(const Bytes& packed, uint16_t flags, int64_t size, Bytes& out) {
    MemIO m(packed);
    TEntryRecord e;
    e.Flags = flags;
    e.PackedSize = int64_t(packed.size());
    e.Size = size;
    const int rc = ExplodeData(m.io, e);
    out = m.out;
    return rc;
}
}  // namespace

TEST(Explode, FourKDictionaryWithoutLiteralTree) {
    Bytes head;
    EqualTree(head, 64, 6);  // lengths
    EqualTree(head, 64, 6);  // distances
    BitWriter w;
    // A match before any output: 3 zero bytes (length code 1 + 2).
    w.Bit(0);
    w.Raw((5 - 1) & 63, 6);
    w.Code(63 - 0, 6);
    w.Code(63 - 1, 6);
    for (char c : std::string("abcd")) {
        w.Bit(1);
        w.Raw(uint8_t(c), 8);
    }
    // Distance 4, length 10 (code 8).
    w.Bit(0);
    w.Raw(3, 6);
    w.Code(63 - 0, 6);
    w.Code(63 - 8, 6);
    // Distance 70 (high part 1, low 5), length 63 + 2 + 10 via code 63.
    w.Bit(0);
    w.Raw(5, 6);
    w.Code(63 - 1, 6);
    w.Code(63 - 63, 6);
    w.Raw(10, 8);
    Bytes packed = head;
    Bytes bits = w.Done();
    packed.insert(packed.end(), bits.begin(), bits.end());
    std::string expect = std::string(3, '\0') + "abcd" + "abcdabcdab";
    const size_t before = expect.size();
    for (size_t i = 0; i < 75; ++i) expect += before + i < 70 ? '\0' : expect[before + i - 70];
    Bytes out;
    EXPECT_EQ(Explode(packed, 0, int64_t(expect.size()), out), kDecodeOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), expect);
}

TEST(Explode, EightKDictionaryWithLiteralTree) {
    Bytes head;
    EqualTree(head, 256, 8);
    EqualTree(head, 64, 6);
    EqualTree(head, 64, 6);
    BitWriter w;
    const std::string text = "implode!";
    for (char c : text) {
        w.Bit(1);
        w.Code(255 - uint8_t(c), 8);
    }
    // Distance 8 (low 7 bits 7, high 0), length 3 + 13 = 16.
    w.Bit(0);
    w.Raw(7, 7);
    w.Code(63 - 0, 6);
    w.Code(63 - 13, 6);
    Bytes packed = head;
    Bytes bits = w.Done();
    packed.insert(packed.end(), bits.begin(), bits.end());
    Bytes out;
    EXPECT_EQ(Explode(packed, 2 | 4, 24, out), kDecodeOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), "implode!implode!implode!");
    // A tree whose counts do not add up is refused.
    Bytes bad = {0x00, 0xF5};  // 16 codes where 64 are needed
    EXPECT_EQ(Explode(bad, 0, 10, out), kDecodeInvalid);
    // Truncated data ends short.
    Bytes cut(packed.begin(), packed.end() - 3);
    EXPECT_NE(Explode(cut, 2 | 4, 24, out), kDecodeOk);
}

// ---- LZW ----------------------------------------------------------------------

namespace {
bool Lzw(const Bytes& file, Bytes& out) {
    MemIO m(Bytes(file.begin() + 2, file.end()));
    const bool ok = LzwDecodeData(m.io, int64_t(file.size()));
    out = m.out;
    return ok;
}
}  // namespace

TEST(Lzw, FilesMadeByCompress) {
    if (!HaveTool("compress")) GTEST_SKIP() << "compress missing";
    TempDir dir;
    Bytes data = SampleData(400000, 12);
    Bytes rnd = RandomBytes(100000, 5);  // fills the table and forces clears
    data.insert(data.end(), rnd.begin(), rnd.end());
    // A long run: strings of over a thousand bytes, across output blocks.
    data.insert(data.end(), size_t(1) << 20, 0);
    WriteFileBytes(dir.file("f"), data);
    for (const char* bits : {"12", "16"}) {
        ASSERT_EQ(RunTool({"sh", "-c", std::string("compress -c -b") + bits + " f > f.Z"}, dir.path()), 0);
        const Bytes z = ReadFileBytes(dir.file("f.Z"));
        ASSERT_EQ(z[0], 0x1F);
        ASSERT_EQ(z[1], 0x9D);
        Bytes out;
        EXPECT_TRUE(Lzw(z, out)) << bits;
        ASSERT_EQ(out.size(), data.size()) << bits;
        EXPECT_TRUE(out == data) << bits;
    }
}

TEST(Lzw, HandMadeCodes) {
    // 9-bit codes, LSB first.
    auto pack = [](uint8_t flags, const std::vector<int>& codes) {
        Bytes b = {0x1F, 0x9D, flags};
        uint64_t acc = 0;
        int n = 0;
        for (int c : codes) {
            acc |= uint64_t(c) << n;
            n += 9;
            while (n >= 8) {
                b.push_back(uint8_t(acc));
                acc >>= 8;
                n -= 8;
            }
        }
        if (n) b.push_back(uint8_t(acc));
        return b;
    };
    Bytes out;
    // Without block mode 256 is an ordinary code: "ab" then code 256 = "ab".
    EXPECT_TRUE(Lzw(pack(0x10, {'a', 'b', 256, 258}), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abababa");
    // KwKwK: code equal to the next free one.
    EXPECT_TRUE(Lzw(pack(0x90, {'a', 257}), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaa");
    // A code two above the next free one: what came before is written.
    EXPECT_FALSE(Lzw(pack(0x90, {'x', 'y', 262}), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "xy");
    try {
        Lzw(pack(0x70, {'a'}), out);
        ADD_FAILURE() << "no exception";
    } catch (const E_RAISE& e) {
        EXPECT_EQ(e.code(), 25139);
    }
    try {
        Lzw(pack(0x90, {300}), out);
        ADD_FAILURE() << "no exception";
    } catch (const E_RAISE& e) {
        EXPECT_EQ(e.code(), 25140);
    }
    EXPECT_THROW(Lzw(pack(0x91, {'a'}), out), E_RAISE);  // 17 bits do not fit
}
