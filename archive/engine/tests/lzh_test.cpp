/*
 * Tests the LZH codecs in three parts. The static-Huffman encoder LzhEncodeData is checked against
 * the decoder LzhDecodeData and, when they are installed, the external lha and arj tools. The
 * adaptive -lh1- decoder DecodeLh1Data is checked against a reference encoder kept in this file,
 * and the shared bit reader is checked on its own. Data passes through MemIO, which wraps an input
 * buffer and collects output, while a TEntryRecord's PackedSize and Size bound the decoding. To
 * pass encoder output to lha, LhaArchive wraps it in a one-entry level-0 archive and LhasaPrint
 * runs the tool on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "archive/engine/arcutil.h"
#include "archive/engine/codecs.h"
#include "memio.h"
#include "testutil.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

namespace {
// The tests expect unpackable to be true for random or empty input and false for data that
// compresses.
Bytes Encode(const Bytes& data, int dicBits, bool& unpackable) {
    MemIO m(data);
    EXPECT_TRUE(LzhEncodeData(m.io, dicBits, unpackable));
    return m.out;
}

// PackedSize bounds how much is read and Size how much is written. out receives whatever the
// decoder produced, even when decoding fails, so tests can check partial output.
bool Decode(const Bytes& packed, int64_t size, TLzhParams p, Bytes& out) {
    MemIO m(packed);
    TEntryRecord e;
    e.PackedSize = int64_t(packed.size());
    e.Size = size;
    const bool ok = LzhDecodeData(m.io, e, p);
    out = m.out;
    return ok;
}

// A level-0 LHA archive of one entry, for lhasa to check.
Bytes LhaArchive(const char* method, const Bytes& packed, const Bytes& original) {
    const std::string name = "data.bin";
    // The header is 22 + 8 + 2 = 32 bytes, and byte 0 stores 30, the size without the two leading
    // bytes.
    Bytes h(22 + name.size() + 2);
    h[0] = uint8_t(h.size() - 2);
    std::memcpy(h.data() + 2, method, 5);
    PutLE32(h.data() + 7, uint32_t(packed.size()));
    PutLE32(h.data() + 11, uint32_t(original.size()));
    PutLE32(h.data() + 15, 0x5A210000u);
    // Bytes 19 to 21 hold an attribute, header level 0 and the name length.
    h[19] = 0x20;
    h[20] = 0;
    h[21] = uint8_t(name.size());
    std::memcpy(h.data() + 22, name.data(), name.size());
    uint32_t crc = 0;
    // The CRC-16 of the original data follows the name.
    UpdateCrc16(original.data(), long(original.size()), crc);
    PutLE16(h.data() + 22 + name.size(), uint16_t(crc));
    uint8_t sum = 0;
    // The checksum byte is the sum of every header byte from index 2 onward. It leaves out byte 1
    // itself and must be computed last, once all fields are in place.
    for (size_t i = 2; i < h.size(); ++i) sum = uint8_t(sum + h[i]);
    h[1] = sum;
    h.insert(h.end(), packed.begin(), packed.end());
    // A zero header size after the data ends the archive.
    h.push_back(0);
    return h;
}

// lhasa extracts the entry to stdout; answers what it produced.
bool LhasaPrint(const Bytes& archive, Bytes& out) {
    TempDir dir;
    WriteFileBytes(dir.file("a.lzh"), archive);
    // lha t checks the archive first; a failure there returns false without extracting.
    if (RunTool({"lha", "t", "a.lzh"}, dir.path()) != 0) return false;
    // A shell redirect captures the output of lha pq in out.bin.
    if (RunTool({"sh", "-c", "lha pq a.lzh > out.bin"}, dir.path()) != 0) return false;
    out = ReadFileBytes(dir.file("out.bin"));
    return true;
}

Bytes Mixed(size_t n, uint32_t seed) {
    Bytes d = SampleData(n, seed);
    // Repeats far apart: distances above 32 KB.
    Bytes block = RandomBytes(3000, seed + 1);
    // For n = 300000 the block lands at 75000 and 115000. A copy that would not fit inside the
    // data is skipped.
    for (size_t at : {n / 4, n / 4 + 40000}) {
        if (at + block.size() < d.size()) std::copy(block.begin(), block.end(), d.begin() + long(at));
    }
    return d;
}
}  // namespace

TEST(LzhEncode, EverySettingDecodesWithLhasaAndOurDecoder) {
    struct Setting {
        const char* method;
        int dicBits;
        TLzhParams read;
    } settings[] = {
        {"-lh5-", 13, {13, 4, 3}},
        {"-lh6-", 14, {15, 5, 5}},
        {"-lh7-", 16, {16, 5, 6}},
    };
    const Bytes data = Mixed(300000, 4);
    for (const auto& s : settings) {
        bool unpackable = true;
        const Bytes packed = Encode(data, s.dicBits, unpackable);
        // Mixed data must compress, and to less than half its size.
        ASSERT_FALSE(unpackable) << s.method;
        EXPECT_LT(packed.size(), data.size() / 2) << s.method;
        Bytes out;
        EXPECT_TRUE(Decode(packed, int64_t(data.size()), s.read, out)) << s.method;
        EXPECT_TRUE(out == data) << s.method;
        if (HaveTool("lha")) {
            Bytes viaLhasa;
            EXPECT_TRUE(LhasaPrint(LhaArchive(s.method, packed, data), viaLhasa)) << s.method;
            EXPECT_TRUE(viaLhasa == data) << s.method;
        }
    }
}

TEST(LzhEncode, UnpackableEmptyAndSingleCodes) {
    bool unpackable = false;
    // 100000 random bytes do not compress. An empty input is also reported as unpackable, and it
    // produces no output.
    Encode(RandomBytes(100000, 1), 13, unpackable);
    EXPECT_TRUE(unpackable);
    const Bytes none = Encode({}, 13, unpackable);
    EXPECT_TRUE(unpackable);
    EXPECT_TRUE(none.empty());
    // One repeated byte: a position tree with a single code.
    const Bytes run(50000, 'q');
    const Bytes packed = Encode(run, 13, unpackable);
    EXPECT_FALSE(unpackable);
    Bytes out;
    EXPECT_TRUE(Decode(packed, int64_t(run.size()), {13, 4, 3}, out));
    EXPECT_TRUE(out == run);
    // One byte: the block holds a single character code (count 0).
    const Bytes one = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
    Bytes single = {0x00, 0x01,              // one code
                    0x00, 0x00 | 0, 0, 0};   // filled below
    // 16 bits count 1; TBIT 0, TBIT 0; CBIT 0, CBIT 'z'; PBIT 0, PBIT 0; then
    // the code takes no bits. Written MSB first.
    uint64_t bits = 0;
    int n = 0;
    auto put = [&](uint32_t v, int w) {
        bits = (bits << w) | v;
        n += w;
    };
    // The 16-bit count is 10, one per output byte. The widths add up to 16 + 5 + 5 + 9 + 9 + 4 + 4
    // = 52 bits, padded with zeros to 56, so the block is seven bytes.
    put(10, 16);
    put(0, 5);
    put(0, 5);
    put(0, 9);
    put('z', 9);
    put(0, 4);
    put(0, 4);
    while (n % 8) put(0, 1);
    single.clear();
    // k runs 48, 40, ..., 0, taking bytes from the high end of the 56 bits.
    for (int k = n - 8; k >= 0; k -= 8) single.push_back(uint8_t(bits >> k));
    // Ten output bytes, each from a symbol whose single code takes no bits.
    EXPECT_TRUE(Decode(single, 10, {13, 4, 3}, out));
    EXPECT_EQ(out, one);
    if (HaveTool("lha")) {
        Bytes viaLhasa;
        ASSERT_TRUE(LhasaPrint(LhaArchive("-lh5-", single, one), viaLhasa));
        EXPECT_EQ(viaLhasa, one);
    }
}

TEST(LzhDecode, ArjMethodsMadeByArj) {
    // arj is needed to make the input, so without it the whole test is skipped.
    if (!HaveTool("arj")) GTEST_SKIP() << "arj missing";
    // Matches reach back across the 26624-byte window boundary.
    Bytes data = SampleData(120000, 31);
    const Bytes block = RandomBytes(2000, 9);
    // Copies at 1000, 26000 and 52000 are 25000 and 26000 bytes apart, both just under 26624.
    std::copy(block.begin(), block.end(), data.begin() + 1000);
    std::copy(block.begin(), block.end(), data.begin() + 26000);
    std::copy(block.begin(), block.end(), data.begin() + 52000);
    for (const char* m : {"-m1", "-m2", "-m3"}) {
        TempDir dir;
        WriteFileBytes(dir.file("f.bin"), data);
        ASSERT_EQ(RunTool({"arj", "a", m, "-y", "t.arj", "f.bin"}, dir.path()), 0) << m;
        const Bytes a = ReadFileBytes(dir.file("t.arj"));
        // Main header, then the first local header.
        size_t p = 4 + GetLE16(a.data() + 2) + 4;
        while (GetLE16(a.data() + p) != 0) p += 2 + GetLE16(a.data() + p) + 4;
        p += 2;
        // h points at the local header's basic part. Byte 5 is the method, required here to be at
        // least 1, and bytes 12, 16 and 20 give the packed size, the original size and the CRC-32.
        ASSERT_EQ(GetLE16(a.data() + p), 0xEA60);
        const size_t basic = GetLE16(a.data() + p + 2);
        const uint8_t* h = a.data() + p + 4;
        ASSERT_GE(h[5], 1);
        const uint32_t packedSize = GetLE32(h + 12), size = GetLE32(h + 16), crc = GetLE32(h + 20);
        // The local header's CRC and its extended headers are skipped the same way to reach the
        // packed data.
        size_t d = p + 4 + basic + 4;
        while (GetLE16(a.data() + d) != 0) d += 2 + GetLE16(a.data() + d) + 4;
        d += 2;
        const Bytes packed(a.begin() + long(d), a.begin() + long(d + packedSize));
        Bytes out;
        // All three methods are decoded with the same parameter triple.
        EXPECT_TRUE(Decode(packed, size, {16, 5, 0}, out)) << m;
        EXPECT_EQ(Crc32Of(out.data(), out.size()), crc) << m;
        EXPECT_TRUE(out == data) << m;
    }
}

TEST(LzhDecode, CorruptBlocksNeverOverrunOrOverproduce) {
    const Bytes data = Mixed(60000, 6);
    bool unpackable = false;
    const Bytes packed = Encode(data, 13, unpackable);
    std::mt19937 gen(5);
    for (int round = 0; round < 300; ++round) {
        Bytes bad = packed;
        // XOR with a value from 1 to 255 always changes the byte, and four bytes are hit each
        // round.
        for (int k = 0; k < 4; ++k) bad[gen() % bad.size()] ^= uint8_t(1 + gen() % 255);
        Bytes out;
        // The result is ignored: a corrupt block may decode or fail, but it must never write more
        // than Size bytes.
        Decode(bad, int64_t(data.size()), {13, 4, 3}, out);
        EXPECT_LE(out.size(), data.size());
    }
    // A block of zero codes and an over-long code-length count are refused.
    Bytes out;
    // The first two bytes are the block's 16-bit symbol count: 0 in this input and 5 in the next,
    // whose following five bits are all ones.
    EXPECT_FALSE(Decode({0x00, 0x00, 0xFF}, 100, {13, 4, 3}, out));
    EXPECT_FALSE(Decode({0x00, 0x05, 0xF8, 0x00}, 100, {13, 4, 3}, out));  // 31 length codes
}

namespace {
// The -lh1- coder as the LZHUF description gives it: an adaptive Huffman
// tree of 314 symbols and positions coded with a fixed table.
class Lh1Encoder {
public:
    // Counts the calls to Reconst, so a test can prove that the frequency halving ran.
    int reconsts = 0;
    Bytes Encode(const Bytes& in) {
        Start();
        // The window is 4096 bytes, matches run up to 60 bytes, and the window starts filled with
        // blanks. Writing begins at 4036, so early matches can reach back into those blanks.
        constexpr int N = 4096, F = 60;
        std::vector<uint8_t> text(N, ' ');
        size_t i = 0;
        int r = N - F;
        while (i < in.size()) {
            // Longest match in the window (brute force; tests are small).
            int bestLen = 0, bestPos = 0;
            // back stops at N - F - 1, and a position is sent as back - 1.
            for (int back = 1; back < N - F; ++back) {
                const int p = (r - back) & (N - 1);
                int l = 0;
                while (l < F && i + size_t(l) < in.size()) {
                    // Once l reaches back, the match overlaps bytes not yet in the window. They
                    // are read from the input, where they will be.
                    const uint8_t c = l < back ? text[size_t((p + l) & (N - 1))] : in[i + size_t(l - back)];
                    if (c != in[i + size_t(l)]) break;
                    ++l;
                }
                if (l > bestLen) {
                    bestLen = l;
                    bestPos = back - 1;
                }
            }
            int len = 1;
            // Matches of three or more bytes become symbols 256 to 313. A length of 3 gives 255 -
            // 2 + 3 = 256, and a length of 60 gives 313, the last of the 314 symbols.
            if (bestLen > 2) {
                EncodeChar(255 - 2 + bestLen);
                EncodePosition(bestPos);
                len = bestLen;
            } else {
                EncodeChar(in[i]);
            }
            for (int k = 0; k < len; ++k, ++i) {
                text[size_t(r)] = in[i];
                r = (r + 1) & (N - 1);
            }
        }
        while (n_) Bit(0);
        return out_;
    }

private:
    // 314 leaves give 627 nodes, and node R, 626, is the root.
    static constexpr int N_CHAR = 314, T = N_CHAR * 2 - 1, R = T - 1;
    // freq_[T] is a sentinel of 0xFFFF that stops Update's scan. The prnt_ entries from T on map
    // each symbol to its leaf node, and son_ values of T or more mark leaves.
    unsigned freq_[T + 1];
    int prnt_[T + N_CHAR], son_[T];
    Bytes out_;
    uint8_t acc_ = 0;
    int n_ = 0;

    void Bit(int b) {
        acc_ = uint8_t((acc_ << 1) | (b & 1));
        if (++n_ == 8) {
            out_.push_back(acc_);
            acc_ = 0;
            n_ = 0;
        }
    }
    void Start() {
        // Leaves start at a count of 1. Internal node j is then built from nodes i and i + 1,
        // which keeps the counts ascending.
        for (int i = 0; i < N_CHAR; ++i) {
            freq_[i] = 1;
            son_[i] = i + T;
            prnt_[i + T] = i;
        }
        for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            prnt_[i] = prnt_[i + 1] = j;
        }
        freq_[T] = 0xFFFF;
        // The root's parent is 0, which ends Update's climb.
        prnt_[R] = 0;
    }
    // Runs when the root count reaches 0x8000. Leaves are gathered at the front with their counts
    // halved and rounded up. Each pair's sum is then inserted where it keeps the counts ascending,
    // and the parent links are rewritten from son_.
    void Reconst() {
        ++reconsts;
        int j = 0;
        for (int i = 0; i < T; ++i)
            if (son_[i] >= T) {
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        for (int i = 0, k = N_CHAR; k < T; i += 2, ++k) {
            const unsigned f = freq_[i] + freq_[i + 1];
            freq_[k] = f;
            int l = k - 1;
            while (f < freq_[l]) --l;
            ++l;
            for (int m = k; m > l; --m) {
                freq_[m] = freq_[m - 1];
                son_[m] = son_[m - 1];
            }
            freq_[l] = f;
            son_[l] = i;
        }
        for (int i = 0; i < T; ++i) {
            const int k = son_[i];
            prnt_[k] = i;
            // An internal node's children sit at son and son + 1, while a leaf's one prnt_ entry
            // sits at son + T.
            if (k < T) prnt_[k + 1] = i;
        }
    }
    void Update(int c) {
        if (freq_[R] == 0x8000) Reconst();
        c = prnt_[c + T];
        do {
            const unsigned k = ++freq_[c];
            int l = c + 1;
            // When the raised count exceeds the next node's count, the node swaps with the last
            // node of lower count so the counts stay ascending. The parent links of both subtrees
            // are updated to match.
            if (k > freq_[l]) {
                while (k > freq_[++l]) {
                }
                --l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                const int i = son_[c];
                prnt_[i] = l;
                if (i < T) prnt_[i + 1] = l;
                const int j = son_[l];
                son_[l] = i;
                prnt_[j] = c;
                if (j < T) prnt_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
        } while ((c = prnt_[c]) != 0);
    }
    void EncodeChar(int c) {
        // From the leaf's node up to the root: odd nodes are right children.
        std::vector<int> bits;
        // Each node's bit is the parity of its own index. The bits are gathered from leaf to root
        // and sent root first. The tree is updated only after the code is sent, so a decoder must
        // update after decoding, in the same order.
        for (int k = prnt_[c + T]; k != R; k = prnt_[k]) bits.push_back(k & 1);
        for (auto it = bits.rbegin(); it != bits.rend(); ++it) Bit(*it);
        Update(c);
    }
    void EncodePosition(int p) {
        // Upper six bits: codes of 3..8 bits, counts 1, 3, 8, 12, 24, 16.
        const int counts[6] = {1, 3, 8, 12, 24, 16};
        // The counts 1, 3, 8, 12, 24 and 16 give canonical codes to all 64 upper values. Upper 0
        // gives 000, and upper 1 gives 0010 (code 2 in four bits).
        int upper = p >> 6, code = 0, len = 3, first = 0;
        for (int g = 0; g < 6; ++g) {
            if (upper < first + counts[g]) {
                code += upper - first;
                len = g + 3;
                break;
            }
            code = (code + counts[g]) << 1;
            first += counts[g];
        }
        for (int i = len - 1; i >= 0; --i) Bit((code >> i) & 1);
        // The low six bits follow unchanged.
        for (int i = 5; i >= 0; --i) Bit((p >> i) & 1);
    }
};
}  // namespace

TEST(LzhDecode, Lh1RebuildsItsTreeLikeLhasa) {
    // More than 32768 symbols: the tree's frequencies are halved on the way.
    Bytes data = SampleData(60000, 77);
    const Bytes noise = RandomBytes(40000, 78);
    data.insert(data.begin() + 20000, noise.begin(), noise.end());
    Lh1Encoder enc;
    const Bytes packed = enc.Encode(data);
    ASSERT_GT(enc.reconsts, 0);
    MemIO m(packed);
    TEntryRecord e;
    e.PackedSize = int64_t(packed.size());
    e.Size = int64_t(data.size());
    EXPECT_TRUE(DecodeLh1Data(m.io, e));
    EXPECT_TRUE(m.out == data);
    if (HaveTool("lha")) {
        Bytes viaLhasa;
        ASSERT_TRUE(LhasaPrint(LhaArchive("-lh1-", packed, data), viaLhasa));
        EXPECT_TRUE(viaLhasa == data);
    }
}

// A header that claims far more than the data holds: decoding stops soon
// after the input is used up instead of making up the rest from zero bits.
TEST(LzhDecode, Lh1StopsWhenItsInputIsUsedUp) {
    const Bytes data = SampleData(5000, 79);
    Lh1Encoder enc;
    const Bytes packed = enc.Encode(data);
    MemIO m(packed);
    TEntryRecord e;
    e.PackedSize = int64_t(packed.size());
    // The header claims 2^40 bytes against 5000 real ones. The decoder must fail and stop within
    // 4096 bytes of the real length.
    e.Size = int64_t(1) << 40;
    EXPECT_FALSE(DecodeLh1Data(m.io, e));
    EXPECT_LT(m.out.size(), data.size() + 4096);
}

TEST(LzhDecode, Lh1MatchesLhasa) {
    // The first match copies blanks from before the start of the text.
    std::string s = "    hello hello hello world, hello world; the rain in spain falls mainly on the plain. ";
    for (int i = 0; i < 30; ++i) s += "line " + std::to_string(i % 7) + " of the lh1 test data\n";
    const Bytes data(s.begin(), s.end());
    Lh1Encoder enc;
    const Bytes packed = enc.Encode(data);
    MemIO m(packed);
    TEntryRecord e;
    e.PackedSize = int64_t(packed.size());
    e.Size = int64_t(data.size());
    EXPECT_TRUE(DecodeLh1Data(m.io, e));
    EXPECT_EQ(std::string(m.out.begin(), m.out.end()), s);
    if (HaveTool("lha")) {
        Bytes viaLhasa;
        ASSERT_TRUE(LhasaPrint(LhaArchive("-lh1-", packed, data), viaLhasa));
        EXPECT_EQ(std::string(viaLhasa.begin(), viaLhasa.end()), s);
    }
}

// The shared bit buffer against a 64-bit window over the same bytes: after
// each shift BitBuf shows the 16 bits at the running bit position, zero bits
// past the packed size, and nothing past the packed size is read.
TEST(LzhBits, BitBufferFollowsTheBitPosition) {
    const Bytes data = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A};
    for (int64_t packed : {int64_t(8), int64_t(3), int64_t(0)}) {
        SCOPED_TRACE(packed);
        uint64_t window = 0;
        // window holds the first packed bytes from the top down. Bytes beyond packed stay zero, as
        // the reader must show them.
        for (int64_t i = 0; i < packed; ++i) window |= uint64_t(data[size_t(i)]) << (56 - 8 * i);
        size_t pos = 0;
        TLzhBitReader r(
            [&](uint8_t* b, int n) {
                const int got = std::min<int>(n, 2);  // short reads must not matter
                std::memcpy(b, data.data() + pos, size_t(got));
                pos += size_t(got);
                return got;
            },
            packed);
        LzhInitGetBits(r);
        int at = 0;
        EXPECT_EQ(r.BitBuf, uint16_t(window >> 48));
        // The shifts add up to 54 bits and include a zero shift. After each one, BitBuf must equal
        // the 16 bits of window that start at position at.
        for (int n : {1, 7, 8, 0, 3, 16, 5, 2, 12}) {
            LzhFillBuf(r, n);
            at += n;
            // The running positions go from 1 to 54, so here the expected value always comes from
            // window.
            const uint16_t expect = at < 64 ? uint16_t((window << at) >> 48) : 0;
            EXPECT_EQ(r.BitBuf, expect) << "after " << at << " bits";
        }
        // The reader must not fetch bytes beyond packed, even when packed is 0.
        EXPECT_LE(int64_t(pos), packed);
    }
}
