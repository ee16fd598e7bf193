/*
 * Fills a direct lookup table for a prefix code, indexed by the next MaxLen bits in stream order.
 * Build checks the code lengths' Kraft sum and derives canonical codes, then hands them to
 * BuildFromCodes. BuildFromCodes spreads each code over every slot that begins with it and rejects
 * any slot claimed twice.
 */
#include "archive/engine/huffman.h"

namespace telvo::arc {

namespace {
uint32_t Reverse(uint32_t v, int bits) {
    uint32_t r = 0;
    // Reverses the low bits of v: Reverse(0b110, 3) = 0b011.
    for (int i = 0; i < bits; ++i) r = (r << 1) | ((v >> i) & 1);
    return r;
}
}  // namespace

bool THuffTable::BuildFromCodes(const uint8_t* lengths, const uint16_t* codes, int count, bool lsbFirst) {
    MaxLen = 0;
    SingleSymbol = -1;
    for (int i = 0; i < count; ++i)
        if (lengths[i] > MaxLen) MaxLen = lengths[i];
    if (MaxLen == 0 || MaxLen > 16) return false;
    Table.assign(size_t(1) << MaxLen, Entry{0, 0});
    for (int s = 0; s < count; ++s) {
        const int len = lengths[s];
        if (len == 0) continue;
        const uint32_t code = codes[s] & ((1u << len) - 1);
        const int fill = MaxLen - len;
        if (lsbFirst) {
            // An LSB-first stream delivers a code's first bit lowest, so the reversed code fills
            // the low len bits. Example with MaxLen 3 and code 1 of length 1: LSB-first it takes
            // slots 1, 3, 5 and 7, and MSB-first it takes slots 4 to 7.
            const uint32_t base = Reverse(code, len);
            for (uint32_t k = 0; k < (1u << fill); ++k) {
                Entry& e = Table[base | (k << len)];
                if (e.Length) return false;  // two codes share bits
                e = Entry{uint16_t(s), uint8_t(len)};
            }
        } else {
            const uint32_t base = code << fill;
            for (uint32_t k = 0; k < (1u << fill); ++k) {
                Entry& e = Table[base | k];
                if (e.Length) return false;
                e = Entry{uint16_t(s), uint8_t(len)};
            }
        }
    }
    return true;
}

bool THuffTable::Build(const uint8_t* lengths, int count, bool lsbFirst, bool allowIncomplete) {
    int blCount[17] = {};
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > 16) return false;
        if (lengths[i]) {
            ++blCount[lengths[i]];
            ++used;
        }
    }
    if (used == 0) return false;
    // Kraft sum in units of 2^-16.
    int64_t kraft = 0;
    // Example: lengths 1, 2, 2 sum to 32768 + 16384 + 16384 = 65536, which is a complete code.
    for (int l = 1; l <= 16; ++l) kraft += int64_t(blCount[l]) << (16 - l);
    if (kraft > (int64_t(1) << 16)) return false;
    if (kraft < (int64_t(1) << 16) && !allowIncomplete) return false;
    std::vector<uint16_t> codes(size_t(count), 0);
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        // blCount[0] stays 0 because unused symbols are never counted, so codes start at 0;
        // lengths 1, 2, 2 get codes 0, 10 and 11.
        code = (code + uint32_t(blCount[l - 1])) << 1;
        next[l] = code;
    }
    for (int i = 0; i < count; ++i)
        if (lengths[i]) codes[size_t(i)] = uint16_t(next[lengths[i]]++);
    return BuildFromCodes(lengths, codes.data(), count, lsbFirst);
}

}  // namespace telvo::arc
