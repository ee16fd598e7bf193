#pragma once
// Lookup tables for prefix codes, indexed by the next maxLen bits of the
// input in stream order (LSB-first for deflate and implode, MSB-first for
// LZH). Every table checks its code lengths before use.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telvo::arc {

struct THuffTable {
    struct Entry {
        uint16_t Symbol;
        uint8_t Length;  // 0: no code has these bits
    };
    std::vector<Entry> Table;
    int MaxLen = 0;
    int SingleSymbol = -1;  // a table of one code decodes it without bits

    // Canonical codes from lengths (0 = unused). Answers false for an
    // over-subscribed set, or an incomplete one unless allowIncomplete.
    bool Build(const uint8_t* lengths, int count, bool lsbFirst, bool allowIncomplete);
    // Codes given explicitly, MSB-first values of the given lengths.
    bool BuildFromCodes(const uint8_t* lengths, const uint16_t* codes, int count, bool lsbFirst);
};

}  // namespace telvo::arc
