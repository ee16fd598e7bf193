/*
 * Builds the ACE entry cipher and runs it over whole 8-byte blocks. DeriveKey compresses the
 * password into five words. The constructor XORs those words into the Blowfish P-array and runs
 * the Blowfish key schedule over P and the four S-boxes. Decrypt and Encrypt then work in CBC
 * mode, keeping the previous ciphertext block in FChain between calls, so a new TCipher starts its
 * chain at zero.
 */
#include "archive/kinds/ace/acecipher.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace telvo::arc::ace {

namespace {

// Assembles the word from bytes, so the result does not depend on host byte order.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

constexpr uint32_t kPi[18 + 4 * 256] = {
#include "archive/kinds/ace/acecipher_pi.inc"
};

}  // namespace

std::array<uint32_t, 5> DeriveKey(const std::string& password) {
    // One 64-byte block: the password, 0x80, zeros, and its bit length as
    // the last word; words are read little-endian, unlike SHA-1's own.
    const size_t n = std::min(password.size(), kMaxPasswordBytes);
    // The block starts zeroed, so everything after the 0x80 marker is padding. Since n is at most
    // 50, the marker lands no later than byte 50 and never reaches the length word in bytes 60–63.
    uint8_t block[64] = {};
    std::memcpy(block, password.data(), n);
    block[n] = 0x80;
    uint32_t w[80];
    for (int i = 0; i < 15; ++i) w[i] = Le32(block + 4 * i);
    // Bit length of the used part: "abc" gives 24. Word 14 is always zero here because n is at
    // most 50.
    w[15] = uint32_t(n) << 3;
    // Expansion XORs four earlier words with no one-bit rotation.
    for (int i = 16; i < 80; ++i) w[i] = w[i - 16] ^ w[i - 14] ^ w[i - 8] ^ w[i - 3];
    constexpr uint32_t kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint32_t a = kInit[0], b = kInit[1], c = kInit[2], d = kInit[3], e = kInit[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f = 0, k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = std::rotl(a, 5) + f + e + w[i] + k;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    // Feed-forward of the starting state, as at the end of one compression.
    return {a + kInit[0], b + kInit[1], c + kInit[2], d + kInit[3], e + kInit[4]};
}

TCipher::TCipher(const std::string& password) {
    std::copy_n(kPi, 18, FP);
    std::copy_n(kPi + 18, 4 * 256, &FS[0][0]);
    // The format's own S-box words.
    FS[0][48] = 0x2DA9C55D;
    FS[0][51] = 0x9B87901E;
    FS[0][139] = 0x412C7279;
    const std::array<uint32_t, 5> key = DeriveKey(password);
    // The five key words repeat over the eighteen P entries: P[5] takes key[0] again, P[17] takes
    // key[2].
    for (size_t i = 0; i < 18; ++i) FP[i] ^= key[i % key.size()];
    uint32_t l = 0, r = 0;
    // Starting from a zero block, each encryption replaces the next two words, first in P and then
    // in each S-box, so later subkeys depend on those already replaced: 9 + 512 encryptions in
    // all.
    for (size_t i = 0; i < 18; i += 2) {
        EncryptBlock(l, r);
        FP[i] = l;
        FP[i + 1] = r;
    }
    for (auto& box : FS)
        for (size_t i = 0; i < 256; i += 2) {
            EncryptBlock(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

uint32_t TCipher::Round(uint32_t x) const {
    // Blowfish F: each byte of x picks a word from its own S-box.
    return ((FS[0][x >> 24] + FS[1][(x >> 16) & 0xFF]) ^ FS[2][(x >> 8) & 0xFF]) + FS[3][x & 0xFF];
}

void TCipher::EncryptBlock(uint32_t& l, uint32_t& r) const {
    for (int i = 0; i < 16; i += 2) {
        l ^= FP[i];
        r ^= Round(l);
        r ^= FP[i + 1];
        l ^= Round(r);
    }
    // Undoes the last half-round swap and applies the two output whitening words.
    const uint32_t t = l ^ FP[16];
    l = r ^ FP[17];
    r = t;
}

void TCipher::DecryptBlock(uint32_t& l, uint32_t& r) const {
    // Same structure as EncryptBlock with the P words taken in reverse order.
    for (int i = 16; i > 0; i -= 2) {
        l ^= FP[i + 1];
        r ^= Round(l);
        r ^= FP[i];
        l ^= Round(r);
    }
    const uint32_t t = l ^ FP[1];
    l = r ^ FP[0];
    r = t;
}

void TCipher::Decrypt(uint8_t* p, size_t blocks) {
    for (size_t i = 0; i < blocks; ++i, p += kCipherBlock) {
        // The ciphertext is saved before the block is overwritten, because it becomes the chain
        // value for the next block.
        const uint32_t c0 = Le32(p), c1 = Le32(p + 4);
        uint32_t l = c0, r = c1;
        DecryptBlock(l, r);
        PutLe32(p, l ^ FChain[0]);
        PutLe32(p + 4, r ^ FChain[1]);
        FChain[0] = c0;
        FChain[1] = c1;
    }
}

void TCipher::Encrypt(uint8_t* p, size_t blocks) {
    for (size_t i = 0; i < blocks; ++i, p += kCipherBlock) {
        // CBC: the plaintext is XORed with the previous ciphertext (zero at first) before
        // encryption, and the result becomes the new chain.
        uint32_t l = Le32(p) ^ FChain[0], r = Le32(p + 4) ^ FChain[1];
        EncryptBlock(l, r);
        FChain[0] = l;
        FChain[1] = r;
        PutLe32(p, l);
        PutLe32(p + 4, r);
    }
}

}  // namespace telvo::arc::ace
