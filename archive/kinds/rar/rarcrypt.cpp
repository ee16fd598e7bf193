/*
 * Provides the hashes, key derivations and ciphers that RAR encryption and checksums use: SHA-1,
 * SHA-256 with HMAC, BLAKE2sp, the RAR 3 and RAR 5 key derivations, the RAR 2.0 block cipher, and
 * AES-CBC decryption through libcrypto loaded at run time. The hashes keep a running state, a byte
 * count and one partial block, so Update may be called any number of times before Final or Peek.
 * The key derivations use libcrypto's SHA calls when all three of them bind, and the hashes here
 * otherwise. In both cases they branch off a running state by copying it. TAesCbc needs a
 * successful Init before Decrypt, and it decrypts whole 16-byte blocks in place.
 */
#include "archive/kinds/rar/rarcrypt.h"

#include <cstring>
#include <utility>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/engine/lazylib.h"

namespace telvo::arc::rar {

namespace {

// Every call here passes a shift from 1 to 31, so neither half of the expression shifts by 32.
inline uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t Ror(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }
inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Merkle-Damgard padding shared by SHA-1 and SHA-256: 0x80, zeros, the bit
// length big-endian.
template <class H>
void PadAndFlush(H& h, uint8_t* buffer, uint64_t length) {
    // The bytes still waiting in the buffer are the total length modulo 64. With 60 waiting, the
    // 0x80 goes to byte 60, leaving no room for the 8-byte length, so a block of zeros is flushed
    // first. With 55 waiting, the 0x80 lands on byte 55 and the length fits at 56.
    size_t used = size_t(length % 64);
    buffer[used++] = 0x80;
    if (used > 56) {
        std::memset(buffer + used, 0, 64 - used);
        h.Block(buffer);
        used = 0;
    }
    std::memset(buffer + used, 0, 56 - used);
    const uint64_t bits = length * 8;
    for (int i = 0; i < 8; ++i) buffer[56 + i] = uint8_t(bits >> (56 - 8 * i));
    h.Block(buffer);
}

}  // namespace

// ---- SHA-1 -------------------------------------------------------------------

void TSha1::Reset() {
    // These are the standard SHA-1 initial words. FLength counts bytes, and its value modulo 64 is
    // how much of FBuffer holds data.
    static const uint32_t init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(FState, init, sizeof FState);
    FLength = 0;
}

void TSha1::Block(const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    // This expands the 16 message words into the 80-word schedule, one word per round.
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3], e = FState[4];
    // Each round shifts the five registers down by one and puts the new sum into a.
    auto round = [&](uint32_t f, uint32_t k, uint32_t wi) {
        const uint32_t t = Rol(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    };
    // Four loops of twenty, one function each: no branch inside a round.
    for (int i = 0; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999, w[i]);
    for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1, w[i]);
    for (int i = 40; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
    for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6, w[i]);
    // The block's result is added to the chaining state, so the next block starts from this
    // block's digest.
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    FState[4] += e;
}

void TSha1::Update(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The bytes already buffered are derived from the total before it grows. For example, with 10
    // buffered and 100 new, 54 bytes complete the buffer and one block is hashed. The remaining 46
    // are fewer than 64, so they are kept for later.
    size_t used = size_t(FLength % 64);
    FLength += n;
    if (used) {
        const size_t take = std::min(n, 64 - used);
        std::memcpy(FBuffer + used, p, take);
        p += take;
        n -= take;
        // The buffer is still short of a block, so nothing is hashed and the bytes stay buffered.
        if (used + take < 64) return;
        Block(FBuffer);
    }
    for (; n >= 64; p += 64, n -= 64) Block(p);
    std::memcpy(FBuffer, p, n);
}

void TSha1::Peek(uint8_t out[20]) const {
    // The padding is applied to a copy, so the running hash can take more data afterwards. Rar3Key
    // relies on this to read a digest after each stretch of rounds.
    TSha1 copy = *this;
    PadAndFlush(copy, copy.FBuffer, copy.FLength);
    for (int i = 0; i < 5; ++i) PutBe32(out + 4 * i, copy.FState[i]);
}

// ---- SHA-256 -----------------------------------------------------------------

namespace {
// These are the standard SHA-256 round constants, one per round. kSha256Init also serves as the
// BLAKE2s initial words further down.
const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
const uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
}  // namespace

void TSha256::Reset() {
    std::memcpy(FState, kSha256Init, sizeof FState);
    FLength = 0;
}

void TSha256::Block(const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = Be32(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
        // The message schedule extends the 16 block words to 64 with the two sigma mixes.
        const uint32_t s0 = Ror(w[i - 15], 7) ^ Ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Ror(w[i - 2], 17) ^ Ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    uint32_t e = FState[4], f = FState[5], g = FState[6], h = FState[7];
    for (int i = 0; i < 64; ++i) {
        // t1 mixes e, f and g with the round constant and schedule word. t2 mixes a, b and c. Then
        // every register moves down one place.
        const uint32_t t1 = h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        const uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    FState[4] += e;
    FState[5] += f;
    FState[6] += g;
    FState[7] += h;
}

void TSha256::Update(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t used = size_t(FLength % 64);
    FLength += n;
    if (used) {
        const size_t take = std::min(n, 64 - used);
        std::memcpy(FBuffer + used, p, take);
        p += take;
        n -= take;
        if (used + take < 64) return;
        Block(FBuffer);
    }
    for (; n >= 64; p += 64, n -= 64) Block(p);
    std::memcpy(FBuffer, p, n);
}

void TSha256::Final(uint8_t out[32]) {
    // Final pads the object itself, so it must be Reset before it hashes anything else.
    PadAndFlush(*this, FBuffer, FLength);
    for (int i = 0; i < 8; ++i) PutBe32(out + 4 * i, FState[i]);
}

void Sha256(const void* data, size_t n, uint8_t out[32]) {
    TSha256 h;
    h.Update(data, n);
    h.Final(out);
}

THmacSha256::THmacSha256(const void* key, size_t keyLen) {
    // A key longer than a block is replaced by its 32-byte SHA-256 digest. Shorter keys are
    // zero-padded to 64 bytes.
    uint8_t k[64] = {};
    if (keyLen > 64)
        Sha256(key, keyLen, k);
    else
        std::memcpy(k, key, keyLen);
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
    // Each pad is hashed once at construction. Every Mac then starts from copies of these states,
    // so one const object can authenticate any number of messages.
    FInner.Update(pad, 64);
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5C;
    FOuter.Update(pad, 64);
}

void THmacSha256::Mac(const void* data, size_t n, uint8_t out[32]) const {
    TSha256 in = FInner;
    // Mac hashes all its input before it writes the output, so data and out may be the same
    // buffer. Rar5Keys passes u for both.
    in.Update(data, n);
    uint8_t inner[32];
    in.Final(inner);
    TSha256 o = FOuter;
    o.Update(inner, 32);
    o.Final(out);
}

// ---- key derivation ------------------------------------------------------------

namespace {
// UTF-8 to UTF-16LE bytes; invalid bytes pass as themselves.
std::vector<uint8_t> Utf16Le(const std::string& s) {
    // Each character becomes two little-endian bytes. A lead byte without its continuation bytes
    // is read alone and emitted as the code unit of its own value.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        auto cont = [&](size_t k) { return i + k < s.size() && (uint8_t(s[i + k]) & 0xC0) == 0x80; };
        // Two-byte example: C3 A9 gives (3 << 6) | 0x29 = 0xE9, which is output as E9 00.
        if (c >= 0xF0 && c < 0xF8 && cont(1) && cont(2) && cont(3)) {
            cp = (c & 7u) << 18 | (uint8_t(s[i + 1]) & 0x3Fu) << 12 | (uint8_t(s[i + 2]) & 0x3Fu) << 6 |
                 (uint8_t(s[i + 3]) & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
            cp = (c & 15u) << 12 | (uint8_t(s[i + 1]) & 0x3Fu) << 6 | (uint8_t(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && c < 0xE0 && cont(1)) {
            cp = (c & 31u) << 6 | (uint8_t(s[i + 1]) & 0x3Fu);
            len = 2;
        }
        i += len;
        auto put = [&](uint32_t u) {
            out.push_back(uint8_t(u));
            out.push_back(uint8_t(u >> 8));
        };
        // Code points above the 16-bit range become a surrogate pair. For U+1F600, 0xF600 >> 10 =
        // 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}
}  // namespace

namespace {
// libcrypto's SHA-1, where the machine's SHA instructions make it several
// times faster than ours: the RAR 3 key takes 262,144 rounds.
struct TShaCalls {
    // These calls take an opaque context. TShaContext gives them the room, and a plain copy of it
    // branches off a running hash.
    int (*init)(void*) = nullptr;
    int (*update)(void*, const void*, size_t) = nullptr;
    int (*final)(unsigned char*, void*) = nullptr;
};
const TShaCalls* LibSha1();
// The same for SHA-256 (SHA256_CTX, 112 bytes): PBKDF2's rounds.
const TShaCalls* LibSha256();
// Large enough for libcrypto's SHA_CTX (96 bytes), a plain struct.
struct alignas(16) TShaContext {
    unsigned char Bytes[256];
};
}  // namespace

void Rar3Key(const std::string& password, const uint8_t salt[8], uint8_t key[16], uint8_t iv[16]) {
    // RAR 3 takes at most 127 characters of the password.
    std::vector<uint8_t> raw = Utf16Le(password);
    // 254 bytes is 127 UTF-16 units. The 8 salt bytes follow the password in each round's input.
    if (raw.size() > 254) raw.resize(254);
    raw.insert(raw.end(), salt, salt + 8);
    // Each round hashes the password, the salt and the round's number.
    // The rounds' inputs follow one another in the hash, so the rounds
    // between two initial-vector bytes are hashed as one run of bytes.
    constexpr uint32_t kRounds = 0x40000, kStep = kRounds / 16;
    // Each round adds the password and salt plus a 3-byte little-endian round number. The run
    // buffer holds kStep = 16,384 such units, the most that any single call covers.
    const size_t unit = raw.size() + 3;
    std::vector<uint8_t> run(unit * kStep);
    uint8_t d[20];
    const TShaCalls* lib = LibSha1();
    TShaContext c;
    TSha1 own;
    // libcrypto's context is set up only when the library bound SHA-1. Otherwise own is used.
    if (lib) lib->init(&c);
    // Rounds from..to (inclusive), then the digest so far.
    auto rounds = [&](uint32_t from, uint32_t to) {
        uint8_t* p = run.data();
        for (uint32_t i = from; i <= to; ++i, p += unit) {
            std::memcpy(p, raw.data(), raw.size());
            p[raw.size()] = uint8_t(i);
            p[raw.size() + 1] = uint8_t(i >> 8);
            p[raw.size() + 2] = uint8_t(i >> 16);
        }
        // n is the length of the run actually filled: to - from + 1 units.
        const size_t n = size_t(p - run.data());
        if (lib) {
            lib->update(&c, run.data(), n);
            // The digest is read from a copy, so c keeps hashing the next stretch as one
            // continuous stream.
            TShaContext copy = c;
            lib->final(d, &copy);
        } else {
            own.Update(run.data(), n);
            own.Peek(d);
        }
    };
    // iv[k] is the last digest byte after rounds 0 through k * 16,384. For example, iv[1] is read
    // after rounds 0 to 16,384 and iv[15] after rounds 0 to 245,760.
    rounds(0, 0);
    iv[0] = d[19];
    for (uint32_t k = 1; k < 16; ++k) {
        rounds((k - 1) * kStep + 1, k * kStep);
        iv[k] = d[19];
    }
    // The last stretch covers rounds 245,761 to 262,143, one unit short of a full run.
    rounds(15 * kStep + 1, kRounds - 1);
    // The key is the digest's first four words, each little-endian.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) key[4 * w + b] = d[4 * w + 3 - b];
}

bool Rar5Keys(const std::string& password, const uint8_t salt[16], int log2Count, TRar5Keys& out) {
    // The count is 2^log2Count. Outside 0 to 24 there is no key, and the caller gets false.
    if (log2Count < 0 || log2Count > 24) return false;
    const THmacSha256 mac(password.data(), password.size());
    uint8_t block[20];
    std::memcpy(block, salt, 16);
    // This is PBKDF2's first block: the 16-byte salt, then the block index 1 as a big-endian word.
    // The first U is its HMAC, and it also starts the accumulated value fn.
    PutBe32(block + 16, 1);
    uint8_t u[32], fn[32];
    mac.Mac(block, 20, u);
    std::memcpy(fn, u, 32);
    // The rounds: HMAC of the last value, from the key's two pads hashed once.
    const TShaCalls* lib = LibSha256();
    TShaContext inner, outer;
    if (lib) {
        // libcrypto cannot be given the pads hashed inside mac, so the same two pads are derived
        // again and hashed into libcrypto contexts.
        uint8_t k[64] = {};
        if (password.size() > 64)
            Sha256(password.data(), password.size(), k);
        else
            std::memcpy(k, password.data(), password.size());
        uint8_t pad[64];
        for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
        lib->init(&inner);
        lib->update(&inner, pad, 64);
        for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5C;
        lib->init(&outer);
        lib->update(&outer, pad, 64);
    }
    auto round = [&] {
        if (!lib) {
            mac.Mac(u, 32, u);
            return;
        }
        // Each round is HMAC(u) from copies of the pre-hashed pads. lib->final writes into u only
        // after u has been fed in.
        TShaContext c = inner;
        lib->update(&c, u, 32);
        lib->final(u, &c);
        c = outer;
        lib->update(&c, u, 32);
        lib->final(u, &c);
    };
    // Key takes 2^log2Count HMACs in total, counting the first. With log2Count 15, that is 1 +
    // 32,767. HashKey and the password check each continue the same chain for 16 more.
    uint32_t rounds = (1u << log2Count) - 1;
    uint8_t* outs[3] = {out.Key, out.HashKey, nullptr};
    uint8_t check[32];
    outs[2] = check;
    for (int k = 0; k < 3; ++k) {
        for (uint32_t j = 0; j < rounds; ++j) {
            round();
            for (int i = 0; i < 32; ++i) fn[i] ^= u[i];
        }
        std::memcpy(outs[k], fn, 32);
        // The rounds after the key are fixed at 16, which is what makes HashKey and the check
        // value longer runs of the same fn.
        rounds = 16;
    }
    std::memset(out.Check, 0, 8);
    // The 32 check bytes are folded into 8 by XOR: byte i goes into Check[i % 8], so bytes 0, 8,
    // 16 and 24 share Check[0].
    for (int i = 0; i < 32; ++i) out.Check[i % 8] ^= check[i];
    return true;
}

uint32_t Rar5MacCrc(const uint8_t hashKey[32], uint32_t crc) {
    uint8_t raw[4], d[32];
    PutLe32(raw, crc);
    THmacSha256(hashKey, 32).Mac(raw, 4, d);
    uint32_t r = 0;
    // The HMAC of the little-endian CRC is folded into 32 bits as the XOR of its eight
    // little-endian words. Byte 5, for instance, lands in bits 8 to 15.
    for (int i = 0; i < 32; ++i) r ^= uint32_t(d[i]) << ((i & 3) * 8);
    return r;
}

void Rar5MacHash(const uint8_t hashKey[32], uint8_t hash[32]) {
    uint8_t d[32];
    // The 32-byte hash is replaced in place by its HMAC under the hash key, by way of a temporary.
    THmacSha256(hashKey, 32).Mac(hash, 32, d);
    std::memcpy(hash, d, 32);
}

// ---- BLAKE2sp ------------------------------------------------------------------

namespace {
// This is the BLAKE2s message permutation, one row for each of the ten rounds of Compress.
const uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0}};
}  // namespace

void TBlake2sp::Init(TState& s, uint32_t nodeOffset, int nodeDepth, bool lastNode) {
    // Parameters: 32-byte digest, no key, fan-out 8, depth 2, inner length 32.
    uint32_t p[8] = {32u | (8u << 16) | (2u << 24), 0, nodeOffset, (uint32_t(nodeDepth) << 16) | (32u << 24), 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) s.H[i] = kSha256Init[i] ^ p[i];
    s.T[0] = s.T[1] = 0;
    s.Len = 0;
    s.LastNode = lastNode;
}

void TBlake2sp::Compress(TState& s, const uint8_t* block, bool last) {
    uint32_t m[16], v[16];
    for (int i = 0; i < 16; ++i) m[i] = Le32(block + 4 * i);
    for (int i = 0; i < 8; ++i) {
        v[i] = s.H[i];
        v[i + 8] = kSha256Init[i];
    }
    // The 64-bit byte counter enters v[12] and v[13]. The final block inverts v[14], and the last
    // node of a level also inverts v[15].
    v[12] ^= s.T[0];
    v[13] ^= s.T[1];
    if (last) {
        v[14] = ~v[14];
        if (s.LastNode) v[15] = ~v[15];
    }
    // G mixes one column or diagonal of v with two message words. The four column calls and four
    // diagonal calls make one round.
    auto g = [&](int a, int b, int c, int d, uint32_t x, uint32_t y) {
        v[a] += v[b] + x;
        v[d] = Ror(v[d] ^ v[a], 16);
        v[c] += v[d];
        v[b] = Ror(v[b] ^ v[c], 12);
        v[a] += v[b] + y;
        v[d] = Ror(v[d] ^ v[a], 8);
        v[c] += v[d];
        v[b] = Ror(v[b] ^ v[c], 7);
    };
    for (const auto& sg : kSigma) {
        g(0, 4, 8, 12, m[sg[0]], m[sg[1]]);
        g(1, 5, 9, 13, m[sg[2]], m[sg[3]]);
        g(2, 6, 10, 14, m[sg[4]], m[sg[5]]);
        g(3, 7, 11, 15, m[sg[6]], m[sg[7]]);
        g(0, 5, 10, 15, m[sg[8]], m[sg[9]]);
        g(1, 6, 11, 12, m[sg[10]], m[sg[11]]);
        g(2, 7, 8, 13, m[sg[12]], m[sg[13]]);
        g(3, 4, 9, 14, m[sg[14]], m[sg[15]]);
    }
    // The new chaining value is H XOR both halves of v.
    for (int i = 0; i < 8; ++i) s.H[i] ^= v[i] ^ v[i + 8];
}

void TBlake2sp::Feed(TState& s, const uint8_t* p, size_t n) {
    while (n > 0) {
        // A full block is compressed only once more data follows: the last
        // one is compressed by Finish with its flag.
        if (s.Len == 64) {
            // This carries a wrap of T[0] into T[1], so the count behaves as 64 bits.
            s.T[0] += 64;
            if (s.T[0] < 64) ++s.T[1];
            Compress(s, s.Buf, false);
            s.Len = 0;
        }
        // take never crosses the buffer's end, so Buf fills to exactly 64 bytes before the next
        // loop compresses it.
        const size_t take = std::min(n, 64 - s.Len);
        std::memcpy(s.Buf + s.Len, p, take);
        s.Len += take;
        p += take;
        n -= take;
    }
}

void TBlake2sp::Finish(TState& s, uint8_t out[32]) {
    // The counter includes only the real bytes of the last block. The zero padding is not counted.
    // An empty leaf compresses one all-zero block with a count of 0.
    s.T[0] += uint32_t(s.Len);
    if (s.T[0] < s.Len) ++s.T[1];
    std::memset(s.Buf + s.Len, 0, 64 - s.Len);
    Compress(s, s.Buf, true);
    for (int i = 0; i < 8; ++i) PutLe32(out + 4 * i, s.H[i]);
}

void TBlake2sp::Reset() {
    // Only leaf 7 is flagged as the last node. Update needs these leaf states, so Reset must run
    // before the first Update.
    for (int i = 0; i < 8; ++i) Init(FLeaves[i], uint32_t(i), 0, i == 7);
    FBuffered = 0;
}

void TBlake2sp::Update(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Byte k of each 512-byte stripe goes to leaf k / 64.
    while (n > 0) {
        // take stops at the next 64-byte boundary, so each piece goes to a single leaf. For
        // example, at FBuffered 130, off / 64 = 2 picks leaf 2, and at most 62 bytes are taken.
        const size_t off = FBuffered % 512;
        const size_t take = std::min(n, 64 - off % 64);
        Feed(FLeaves[off / 64], p, take);
        FBuffered += take;
        p += take;
        n -= take;
    }
}

void TBlake2sp::Final(uint8_t out[32]) {
    TState root;
    // The root, at depth 1 and flagged as last, hashes the eight 32-byte leaf digests in leaf
    // order.
    Init(root, 0, 1, true);
    for (auto& leaf : FLeaves) {
        uint8_t h[32];
        Finish(leaf, h);
        Feed(root, h, 32);
    }
    Finish(root, out);
    // Resetting after the digest lets the same object hash the next stream.
    Reset();
}

// ---- RAR 2.0 ----------------------------------------------------------------------

namespace {
// The substitution table and key words before the password shuffles them.
constexpr uint8_t kRar20Table[256] = {
    0xD7, 0x13, 0x95, 0x23, 0x49, 0xC5, 0xC0, 0xCD, 0xF9, 0x1C, 0x10, 0x77, 0x30, 0xDD, 0x02, 0x2A,
    0xE8, 0x01, 0xB1, 0xE9, 0x0E, 0x58, 0xDB, 0x19, 0xDF, 0xC3, 0xF4, 0x5A, 0x57, 0xEF, 0x99, 0x89,
    0xFF, 0xC7, 0x93, 0x46, 0x5C, 0x42, 0xF6, 0x0D, 0xD8, 0x28, 0x3E, 0x1D, 0xD9, 0xE6, 0x56, 0x06,
    0x47, 0x18, 0xAB, 0xC4, 0x65, 0x71, 0xDA, 0x7B, 0x5D, 0x5B, 0xA3, 0xB2, 0xCA, 0x43, 0x2C, 0xEB,
    0x6B, 0xFA, 0x4B, 0xEA, 0x31, 0xA7, 0x7D, 0xD3, 0x53, 0x72, 0x9D, 0x90, 0x20, 0xC1, 0x8F, 0x24,
    0x9E, 0x7C, 0xF7, 0xBB, 0x59, 0xD6, 0x8D, 0x2F, 0x79, 0xE4, 0x3D, 0x82, 0xD5, 0xC2, 0xAE, 0xFB,
    0x61, 0x6E, 0x36, 0xE5, 0x73, 0x39, 0x98, 0x5E, 0x69, 0xF3, 0xD4, 0x37, 0xD1, 0xF5, 0x3F, 0x0B,
    0xA4, 0xC8, 0x1F, 0x9C, 0x51, 0xB0, 0xE3, 0x15, 0x4C, 0x63, 0x8B, 0xBC, 0x7F, 0x11, 0xF8, 0x33,
    0xCF, 0x78, 0xBD, 0xD2, 0x08, 0xE2, 0x29, 0x48, 0xB7, 0xCB, 0x87, 0xA5, 0xA6, 0x3C, 0x62, 0x07,
    0x7A, 0x26, 0x9B, 0xAA, 0x45, 0xAC, 0xFC, 0xEE, 0x27, 0x86, 0x3B, 0x80, 0xEC, 0x1B, 0xF0, 0x50,
    0x83, 0x03, 0x55, 0xCE, 0x91, 0x4F, 0x9A, 0x8E, 0x9F, 0xDC, 0xC9, 0x85, 0x4A, 0x40, 0x14, 0x81,
    0xE0, 0xB9, 0x8A, 0x67, 0xAD, 0xB6, 0x2B, 0x22, 0xFE, 0x52, 0xC6, 0x97, 0xE7, 0xB4, 0x3A, 0x0A,
    0x76, 0x1A, 0x66, 0x0C, 0x32, 0x84, 0x16, 0xBF, 0x88, 0x6F, 0xA2, 0xB3, 0x2D, 0x04, 0x94, 0x6C,
    0xA1, 0x38, 0x4E, 0x7E, 0xF2, 0xDE, 0x0F, 0xAF, 0x92, 0x17, 0x21, 0xF1, 0xB5, 0xBE, 0x4D, 0xE1,
    0x00, 0x2E, 0xA9, 0xBA, 0x44, 0x5F, 0xED, 0x41, 0x35, 0xD0, 0xFD, 0xA8, 0x09, 0x12, 0x64, 0x34,
    0x74, 0xB8, 0xA0, 0x60, 0x6D, 0x25, 0x1E, 0x6A, 0x8C, 0x68, 0x96, 0x05, 0xCC, 0x75, 0x70, 0x54,
};
// These are the initial key words that SetKey starts from before the password alters them.
constexpr uint32_t kRar20Key[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
constexpr int kRar20Rounds = 32;
}  // namespace

void TRar20Cipher::SetKey(const std::string& password) {
    std::memcpy(FKey, kRar20Key, sizeof FKey);
    std::memcpy(FTable, kRar20Table, sizeof FTable);
    const auto* pw = reinterpret_cast<const uint8_t*>(password.data());
    const size_t n = password.size();
    // Each pair of password bytes (the last one paired with a zero) moves
    // a run of table entries, 256 times over with a changing offset.
    for (unsigned pass = 0; pass < 256; ++pass) {
        for (size_t i = 0; i < n; i += 2) {
            const uint8_t second = i + 1 < n ? pw[i + 1] : 0;
            // Each pair of password bytes gives a start and an end index, each the low byte of a
            // CRC table entry. from steps up to to, wrapping at 256, and swaps as it goes. When
            // the two are equal, nothing moves.
            uint8_t from = uint8_t(CrcTable32[uint8_t(pw[i] - pass)]);
            const uint8_t to = uint8_t(CrcTable32[uint8_t(second + pass)]);
            for (size_t step = 1; from != to; ++from, ++step)
                std::swap(FTable[from], FTable[(from + i + step) & 0xFF]);
        }
    }
    // Enciphering the password itself (zero-padded to whole blocks) moves
    // the key words on.
    std::vector<uint8_t> padded((n + 15) & ~size_t(15), 0);
    // An empty password leaves padded empty, so no block is enciphered and the key words stay at
    // their defaults.
    if (n) std::memcpy(padded.data(), pw, n);
    Encrypt(padded.data(), padded.size());
}

uint32_t TRar20Cipher::Substitute(uint32_t v) const {
    // Each byte of the word goes through the shuffled table on its own.
    return uint32_t(FTable[v & 0xFF]) | uint32_t(FTable[(v >> 8) & 0xFF]) << 8 |
           uint32_t(FTable[(v >> 16) & 0xFF]) << 16 | uint32_t(FTable[v >> 24]) << 24;
}

void TRar20Cipher::Rounds(uint32_t w[4], bool backward) const {
    for (int r = 0; r < kRar20Rounds; ++r) {
        // Encryption uses key words 0, 1, 2, 3, 0, ... in order. Decryption uses them from round
        // 31 down, which is the reverse order.
        const uint32_t k = FKey[(backward ? kRar20Rounds - 1 - r : r) & 3];
        // In each round, the new right half is the old left half masked by a function of the old
        // right half. The old right half becomes the new left half.
        const uint32_t left = w[0] ^ Substitute((w[2] + Rol(w[3], 11)) ^ k);
        const uint32_t right = w[1] ^ Substitute((w[3] ^ Rol(w[2], 17)) + k);
        w[0] = w[2];
        w[1] = w[3];
        w[2] = left;
        w[3] = right;
    }
}

// The halves swap on the way out, which makes the same rounds, run in the
// other order, undo them.
void TRar20Cipher::Output(const uint32_t w[4], uint8_t* block) const {
    PutLe32(block, w[2] ^ FKey[0]);
    PutLe32(block + 4, w[3] ^ FKey[1]);
    PutLe32(block + 8, w[0] ^ FKey[2]);
    PutLe32(block + 12, w[1] ^ FKey[3]);
}

void TRar20Cipher::NextKey(const uint8_t* cipherBlock) {
    // After each block, the key words change by the CRC entries of the 16 cipher bytes. Encryption
    // and decryption both use ciphertext here, so both sides keep their keys in step.
    for (int i = 0; i < 16; ++i) FKey[i & 3] ^= CrcTable32[cipherBlock[i]];
}

void TRar20Cipher::EncryptBlock(uint8_t* block) {
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = Le32(block + 4 * i) ^ FKey[i];
    Rounds(w, false);
    Output(w, block);
    NextKey(block);
}

void TRar20Cipher::DecryptBlock(uint8_t* block) {
    uint8_t in[16];
    // The ciphertext is saved before Output overwrites the block with plaintext, because NextKey
    // needs the ciphertext.
    std::memcpy(in, block, 16);
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = Le32(block + 4 * i) ^ FKey[i];
    Rounds(w, true);
    Output(w, block);
    NextKey(in);
}

void TRar20Cipher::Encrypt(uint8_t* data, size_t n) {
    // A tail shorter than 16 bytes is left as it is, in both directions.
    for (size_t i = 0; i + 16 <= n; i += 16) EncryptBlock(data + i);
}

void TRar20Cipher::Decrypt(uint8_t* data, size_t n) {
    for (size_t i = 0; i + 16 <= n; i += 16) DecryptBlock(data + i);
}

// ---- AES through libcrypto -------------------------------------------------------

namespace {
// The few calls needed, declared here so that no OpenSSL header is needed.
struct TAesCalls {
    TShaCalls sha1, sha256;  // bound when the library has them
    void* (*ctx_new)() = nullptr;
    void (*ctx_free)(void*) = nullptr;
    const void* (*aes_128_cbc)() = nullptr;
    const void* (*aes_256_cbc)() = nullptr;
    int (*decrypt_init)(void*, const void*, void*, const unsigned char*, const unsigned char*) = nullptr;
    int (*set_padding)(void*, int) = nullptr;
    int (*decrypt_update)(void*, unsigned char*, int*, const unsigned char*, int) = nullptr;
};

bool BindAes(void* lib, TAesCalls& c) {
    // The SHA calls are optional. If any of the three is missing, that set is cleared, and LibSha1
    // or LibSha256 returns null, so the key derivations use the hashes here.
    if (!BindCall(lib, "SHA1_Init", c.sha1.init) || !BindCall(lib, "SHA1_Update", c.sha1.update) ||
        !BindCall(lib, "SHA1_Final", c.sha1.final))
        c.sha1 = {};
    if (!BindCall(lib, "SHA256_Init", c.sha256.init) || !BindCall(lib, "SHA256_Update", c.sha256.update) ||
        !BindCall(lib, "SHA256_Final", c.sha256.final))
        c.sha256 = {};
    // The AES calls are required. The library counts as bound only when all seven of them resolve.
    return BindCall(lib, "EVP_CIPHER_CTX_new", c.ctx_new) && BindCall(lib, "EVP_CIPHER_CTX_free", c.ctx_free) &&
           BindCall(lib, "EVP_aes_128_cbc", c.aes_128_cbc) && BindCall(lib, "EVP_aes_256_cbc", c.aes_256_cbc) &&
           BindCall(lib, "EVP_DecryptInit_ex", c.decrypt_init) &&
           BindCall(lib, "EVP_CIPHER_CTX_set_padding", c.set_padding) &&
           BindCall(lib, "EVP_DecryptUpdate", c.decrypt_update);
}

const TAesCalls* Aes() {
    // A function-local static, so every caller shares one TLazyLibrary, which binds with BindAes.
    static TLazyLibrary<TAesCalls> library(TELVO_CRYPTO_LIBRARY, BindAes);
    return library.Get();
}

const TShaCalls* LibSha1() {
    const TAesCalls* c = Aes();
    return c && c->sha1.init ? &c->sha1 : nullptr;
}

const TShaCalls* LibSha256() {
    const TAesCalls* c = Aes();
    return c && c->sha256.init ? &c->sha256 : nullptr;
}
}  // namespace

TAesCbc::TAesCbc() = default;

TAesCbc::~TAesCbc() {
    // A context exists only if Init got one from ctx_new, which in turn required Aes() to return
    // the bound calls.
    if (FContext) Aes()->ctx_free(FContext);
}

bool TAesCbc::Init(const uint8_t* key, int keyBits, const uint8_t iv[16]) {
    const TAesCalls* c = Aes();
    if (!c) return false;
    // The context is made on the first Init and reused by later ones.
    if (!FContext) FContext = c->ctx_new();
    if (!FContext) return false;
    // A keyBits of 256 selects AES-256. Any other value selects AES-128.
    const void* cipher = keyBits == 256 ? c->aes_256_cbc() : c->aes_128_cbc();
    if (c->decrypt_init(FContext, cipher, nullptr, key, iv) != 1) return false;
    // Padding is off, so each update returns exactly the blocks it was given and holds nothing
    // back for a padding check.
    c->set_padding(FContext, 0);
    return true;
}

void TAesCbc::Decrypt(uint8_t* data, size_t n) {
    const TAesCalls* c = Aes();
    while (n >= 16) {
        // The chunk is capped at 2^30 bytes to fit the int length, and it is kept to whole blocks.
        // With n = 100, 96 bytes are decrypted in place and the last 4 are left untouched.
        const int chunk = int(std::min<size_t>(n & ~size_t(15), 1 << 30));
        int outLen = 0;
        c->decrypt_update(FContext, data, &outLen, data, chunk);
        data += chunk;
        n -= size_t(chunk);
    }
}

}  // namespace telvo::arc::rar
