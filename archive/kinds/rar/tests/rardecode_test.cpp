// The RAR decoders on hand-made streams (the only RAR 2.0 and RAR 5 filter
// data we have: no packaged tool writes RAR), the hashes and key
// derivations against published vectors, and damaged input against the
// decoders' bounds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/kinds/rar/rar15.h"
#include "archive/kinds/rar/rar20.h"
#include "archive/kinds/rar/rar3lz.h"
#include "archive/kinds/rar/rar5lz.h"
#include "archive/kinds/rar/rarcrypt.h"
#include "archive/engine/tests/testutil.h"

namespace telvo::arc::test {
namespace rardecode_test {

using namespace telvo::arc::rar;

std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(RarCrypt, HashesAndKeyDerivationMatchPublishedVectors) {
    uint8_t d[32];
    TSha1 sha1;
    sha1.Update("abc", 3);
    sha1.Peek(d);
    EXPECT_EQ(Hex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A million "a" across blocks, fed in uneven pieces.
    const std::string million(1000, 'a');
    TSha1 longer;
    for (int i = 0; i < 1000; ++i) {
        longer.Update(million.data() + (i % 3), 1000 - (i % 3));
        longer.Update(million.data(), i % 3);
    }
    longer.Peek(d);
    EXPECT_EQ(Hex(d, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    Sha256("abc", 3, d);
    EXPECT_EQ(Hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231, case 2.
    THmacSha256("Jefe", 4).Mac("what do ya want for nothing?", 28, d);
    EXPECT_EQ(Hex(d, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // PBKDF2-HMAC-SHA256 over 1024 rounds (as Python's hashlib gives it).
    TRar5Keys k{};
    uint8_t salt4[16];
    std::memcpy(salt4, "saltsaltsaltsalt", 16);
    ASSERT_TRUE(Rar5Keys("password", salt4, 10, k));
    EXPECT_EQ(Hex(k.Key, 32), "72b62d16d04f2d4ce237e499167fa39507191d6f4579bac8952aa7c74d24ff49");
    EXPECT_FALSE(Rar5Keys("password", salt4, 25, k)) << "more rounds than the format allows";
}

// unar checks the cipher against archives (UnRar.Rar20Enciphered...); here
// the key words must carry over from call to call, for a short password over
// chained blocks and for 127 four-byte characters, whose table shuffle
// reaches far past one byte of offset.
TEST(RarCrypt, Rar20CipherDeciphersInPiecesWhatItEncipheredWhole) {
    std::string longPassword;
    for (int i = 0; i < 127; ++i) longPassword += "\xF0\x9F\x98\x80";
    const std::string plain = "0123456789abcdefRAR2.0 block pad0123456789abcdef";
    for (const std::string& password : {std::string("password"), longPassword}) {
        std::vector<uint8_t> data(plain.begin(), plain.end());
        TRar20Cipher enc;
        enc.SetKey(password);
        enc.Encrypt(data.data(), data.size());
        EXPECT_NE(std::string(data.begin(), data.end()), plain) << password.size();
        TRar20Cipher dec;
        dec.SetKey(password);
        for (size_t at = 0; at < data.size(); at += 16) dec.Decrypt(data.data() + at, 16);
        EXPECT_EQ(std::string(data.begin(), data.end()), plain) << password.size();
        TRar20Cipher other;
        other.SetKey(password + "x");
        std::vector<uint8_t> again(plain.begin(), plain.end());
        other.Encrypt(again.data(), again.size());
        std::vector<uint8_t> first(plain.begin(), plain.end());
        TRar20Cipher same;
        same.SetKey(password);
        same.Encrypt(first.data(), first.size());
        EXPECT_NE(again, first) << "another password, another cipher text";
    }
}

TEST(RarCrypt, Blake2spMatchesTheTreeOfBlake2s) {
    TBlake2sp h;
    uint8_t d[32];
    h.Final(d);
    EXPECT_EQ(Hex(d, 32), "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
    std::vector<uint8_t> data;
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 256; ++i) data.push_back(uint8_t(i));
    data.insert(data.end(), {'a', 'b', 'c'});
    // In pieces that cross the leaves' blocks unevenly.
    for (size_t at = 0; at < data.size();) {
        const size_t n = std::min<size_t>(data.size() - at, 1 + at % 97);
        h.Update(data.data() + at, n);
        at += n;
    }
    h.Final(d);
    EXPECT_EQ(Hex(d, 32), "6a77c23e2edb071a6ce1be80876c51383b7b747291e8bd791312c26d34a9a04f");
}

// ---- hand-made streams ----------------------------------------------------------------

// Bits most significant first, as every RAR version packs them.
struct RarBitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    RarBitWriter& Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
        return *this;
    }
    RarBitWriter& Lengths(std::initializer_list<std::pair<int, int>> runs, int codeBits) {
        // Each length sent as the bit-length code's symbol of that value.
        for (const auto& [count, len] : runs)
            for (int i = 0; i < count; ++i) Put(uint32_t(len), codeBits);
        return *this;
    }
};

class MemorySource final : public TPackedSource {
public:
    explicit MemorySource(std::vector<uint8_t> d) : Data(std::move(d)) {}
    size_t Read(uint8_t* buffer, size_t n) override {
        n = std::min(n, Data.size() - Pos);
        std::memcpy(buffer, Data.data() + Pos, n);
        Pos += n;
        return n;
    }
    std::vector<uint8_t> Data;
    size_t Pos = 0;
};

class BytesSink final : public TUnpackSink {
public:
    bool Write(const uint8_t* d, size_t n) override {
        Out.insert(Out.end(), d, d + n);
        return true;
    }
    std::vector<uint8_t> Out;
};

template <class D>
std::vector<uint8_t> Decode(D& d, std::vector<uint8_t> packed, uint64_t size, bool solid = false) {
    EXPECT_TRUE(d.Prepare(0x10000, solid, size));
    MemorySource src(std::move(packed));
    BytesSink sink;
    d.Decode(src, size, sink);
    return sink.Out;
}

template <class D>
TRarFault DecodeFault(std::vector<uint8_t> packed, uint64_t size) {
    D d;
    try {
        Decode(d, std::move(packed), size);
    } catch (const TRarError& e) {
        return e.Fault;
    }
    return TRarFault::Stopped;  // no fault
}

const std::string kText = "hello hello hello, RAR!";

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Literals of kText, a 3-byte match at distance 6, then a delta filter with
// two channels over 8 literals.
std::vector<uint8_t> Rar5Stream(bool badCheck) {
    RarBitWriter w;
    for (int i = 0; i < 20; ++i) w.Put(5, 4);
    w.Lengths({{306, 9}, {64, 6}, {16, 4}, {44, 6}}, 5);
    for (char c : kText) w.Put(uint8_t(c), 9);
    w.Put(262 + 1, 9).Put(4, 6).Put(1, 1);
    w.Put(256, 9).Put(0, 2).Put(0, 8).Put(0, 2).Put(8, 8).Put(0, 3).Put(1, 5);
    for (char c : std::string("abcdefgh")) w.Put(uint8_t(c), 9);
    const uint32_t size = uint32_t(w.bytes.size());
    const uint8_t flags = uint8_t(0x80 | 0x40 | (size > 255 ? 1 << 3 : 0) | ((w.bits - 1) % 8));
    std::vector<uint8_t> out = {flags, 0, uint8_t(size)};
    if (size > 255) out.push_back(uint8_t(size >> 8));
    uint8_t check = uint8_t(0x5A ^ flags);
    for (size_t i = 2; i < out.size(); ++i) check ^= out[i];
    out[1] = uint8_t(check ^ (badCheck ? 1 : 0));
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    return out;
}

std::vector<uint8_t> DeltaOf(const std::string& src, int channels) {
    std::vector<uint8_t> dst(src.size());
    size_t from = 0;
    for (int c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (size_t at = size_t(c); at < src.size(); at += size_t(channels)) dst[at] = prev = uint8_t(prev - uint8_t(src[from++]));
    }
    return dst;
}

// The LZ tables' lengths as RAR 2.9 and 5 code them. Each case's stream:
// the 20 lengths of the code (as written), then the table in that code.
TEST(RarDecode, CodeLengthsOfTheTables) {
    // Twenty codes of five bits: symbol s is s in five bits.
    const auto fives = [](RarBitWriter& w) {
        for (int i = 0; i < 20; ++i) w.Put(5, 4);
    };
    struct Case {
        const char* what;
        std::function<void(RarBitWriter&)> write;
        uint32_t size;
        bool withPrevious;  // the previous table: all 15
        bool ok;
        std::vector<uint8_t> lengths;
    } cases[] = {
        {"15 then 0 is a length of 15; 15 then 2 four zeros",
         [](RarBitWriter& w) {
             for (int i = 0; i < 15; ++i) w.Put(5, 4);
             w.Put(15, 4).Put(0, 4).Put(15, 4).Put(2, 4);
             // Symbol 15 now has the one 15-bit code after the fifteen 5-bit ones.
             w.Put(3, 5).Put(15u << 10, 15).Put(14, 5);
         },
         3, false, true, {3, 15, 14}},
        {"a run of zeros past the 20th length is cut there",
         [](RarBitWriter& w) {
             for (int i = 0; i < 18; ++i) w.Put(5, 4);
             w.Put(15, 4).Put(5, 4);
             w.Put(2, 5).Put(0, 5).Put(9, 5);
         },
         3, false, true, {2, 0, 9}},
        {"lengths, a repeat of three and four zeros",
         [&](RarBitWriter& w) {
             fives(w);
             w.Put(1, 5).Put(2, 5).Put(3, 5).Put(16, 5).Put(0, 3).Put(18, 5).Put(1, 3);
         },
         10, false, true, {1, 2, 3, 3, 3, 3, 0, 0, 0, 0}},
        {"with a previous table: changes to it, modulo 16",
         [&](RarBitWriter& w) {
             fives(w);
             w.Put(1, 5).Put(2, 5).Put(3, 5).Put(16, 5).Put(0, 3).Put(18, 5).Put(1, 3);
         },
         10, true, true, {0, 1, 2, 2, 2, 2, 0, 0, 0, 0}},
        {"long runs stop at the table's end",
         [&](RarBitWriter& w) {
             fives(w);
             w.Put(7, 5).Put(17, 5).Put(127, 7);
         },
         6, false, true, {7, 7, 7, 7, 7, 7}},
        {"a repeat before any length",
         [&](RarBitWriter& w) {
             fives(w);
             w.Put(16, 5).Put(0, 3);
         },
         4, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RarBitWriter w;
        c.write(w);
        MemorySource src(w.bytes);
        TBitInput in;
        in.Start(&src);
        const std::vector<uint8_t> previous(c.size, 15);
        std::vector<uint8_t> lengths(c.size, 0xEE);
        ASSERT_EQ(ReadCodeLengths(in, lengths.data(), c.size, c.withPrevious ? previous.data() : nullptr), c.ok);
        if (c.ok) {
            EXPECT_EQ(lengths, c.lengths);
        }
    }
}

TEST(RarDecode, Rar5LiteralsMatchAndDeltaFilter) {
    std::vector<uint8_t> expected = Bytes(kText + ", R");
    const std::vector<uint8_t> delta = DeltaOf("abcdefgh", 2);
    expected.insert(expected.end(), delta.begin(), delta.end());
    TRar5Decoder d;
    EXPECT_EQ(Decode(d, Rar5Stream(false), expected.size()), expected);
    // The same stream continuing a solid one: the window goes on.
    EXPECT_EQ(Decode(d, Rar5Stream(false), expected.size(), true), expected);
    EXPECT_EQ(DecodeFault<TRar5Decoder>(Rar5Stream(true), expected.size()), TRarFault::BadData) << "block check";
}

// kText, a match, a short match, the last match again, the end code.
std::vector<uint8_t> Rar3Stream() {
    RarBitWriter w;
    w.Put(0, 1).Put(0, 1);
    for (int i = 0; i < 20; ++i) w.Put(5, 4);
    w.Lengths({{299, 9}, {60, 6}, {17, 5}, {28, 5}}, 5);
    for (char c : kText) w.Put(uint8_t(c), 9);
    w.Put(271, 9).Put(4, 6).Put(1, 1);  // 3 bytes at distance 6
    w.Put(263, 9).Put(1, 2);            // 2 bytes at distance 2
    w.Put(258, 9);                      // again: 2 bytes at distance 2
    w.Put(256, 9).Put(0, 2);
    return w.bytes;
}

TEST(RarDecode, Rar29LiteralsMatchesAndEndCode) {
    const std::vector<uint8_t> expected = Bytes(kText + ", R R R");
    TRar3Decoder d;
    EXPECT_EQ(Decode(d, Rar3Stream(), expected.size()), expected);
}

// New tables start the low-distance repeats afresh: a repeat begun before
// them does not carry over.
TEST(RarDecode, Rar29NewTablesEndLowDistanceRepeats) {
    auto tables = [](RarBitWriter& w) {
        w.Put(0, 1).Put(0, 1);
        for (int i = 0; i < 20; ++i) w.Put(5, 4);
        w.Lengths({{299, 9}, {60, 6}, {17, 5}, {28, 5}}, 5);
    };
    RarBitWriter w;
    tables(w);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 64; ++i) {
        w.Put(uint32_t(i * 3), 9);
        expected.push_back(uint8_t(i * 3));
    }
    auto copy = [&](size_t length, size_t dist) {
        for (size_t k = 0; k < length; ++k) expected.push_back(expected[expected.size() - dist]);
    };
    // Distance slot 10: 33 plus a low part from its own table; 16 repeats
    // the last low part for this and the next 15 matches.
    w.Put(271, 9).Put(10, 6).Put(5, 5);
    copy(3, 38);
    w.Put(271, 9).Put(10, 6).Put(16, 5);
    copy(3, 38);
    w.Put(256, 9).Put(1, 1);  // new tables follow
    while (w.bits % 8) w.Put(0, 1);
    tables(w);
    w.Put(271, 9).Put(10, 6).Put(2, 5);
    copy(3, 35);
    w.Put(256, 9).Put(0, 2);
    TRar3Decoder d;
    EXPECT_EQ(Decode(d, w.bytes, expected.size()), expected);
}

TEST(RarDecode, Rar20LzAndAudioBlocks) {
    RarBitWriter w;
    w.Put(0, 1).Put(0, 1);
    for (int i = 0; i < 19; ++i) w.Put(5, 4);
    w.Lengths({{298, 9}, {48, 6}, {28, 5}}, 5);
    for (char c : kText) w.Put(uint8_t(c), 9);
    w.Put(270, 9).Put(4, 6).Put(1, 1);
    TRar20Decoder lz;
    EXPECT_EQ(Decode(lz, w.bytes, kText.size() + 3), Bytes(kText + ", R"));

    // One audio channel: deltas of 0 from a flat start give the predictor's bytes.
    RarBitWriter a;
    a.Put(1, 1).Put(0, 1).Put(0, 2);
    for (int i = 0; i < 19; ++i) a.Put(5, 4);
    a.Lengths({{257, 9}}, 5);
    for (int i = 0; i < 4; ++i) a.Put(0, 9);
    a.Put(3, 9);
    TRar20Decoder audio;
    EXPECT_EQ(Decode(audio, a.bytes, 5), (std::vector<uint8_t>{0, 0, 0, 0, 0xFD}));
}

TEST(RarDecode, DamagedStreamsEndInErrorsWithinTheirSize) {
    // Cut streams, and streams of noise, never write past the entry.
    std::vector<std::vector<uint8_t>> streams = {Rar5Stream(false), Rar3Stream()};
    for (auto s : streams) {
        s.resize(s.size() / 2);
        EXPECT_NE(DecodeFault<TRar5Decoder>(s, 100), TRarFault::Stopped);
        EXPECT_NE(DecodeFault<TRar3Decoder>(s, 100), TRarFault::Stopped);
    }
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
    for (uint64_t size : {uint64_t(0), uint64_t(10), uint64_t(100000)}) {
        TRar5Decoder d5;
        TRar3Decoder d3;
        TRar20Decoder d20;
        TRar15Decoder d15;
        for (int k = 0; k < 4; ++k) {
            MemorySource src(noise);
            BytesSink sink;
            try {
                if (k == 0 && d5.Prepare(0x10000, false, size)) d5.Decode(src, size, sink);
                if (k == 1 && d3.Prepare(0x10000, false, size)) d3.Decode(src, size, sink);
                if (k == 2 && d20.Prepare(0x10000, false, size)) d20.Decode(src, size, sink);
                if (k == 3 && d15.Prepare(0x10000, false, size)) d15.Decode(src, size, sink);
            } catch (const TRarError&) {
            }
            EXPECT_LE(sink.Out.size(), size) << "decoder " << k;
        }
    }
}

}  // namespace rardecode_test
}  // namespace telvo::arc::test
