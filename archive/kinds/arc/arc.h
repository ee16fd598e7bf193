#pragma once
// TUnArc extracts and tests ARC archives (and PAK's folder entries): stored,
// packed (run-length), squeezed (Huffman), crunched with a fixed 12-bit code
// and a hashed table (methods 5-7), crunched with a dynamic 9-12 bit code
// (8) and squashed (9-13 bits); every entry ends with a CRC-16 check. Every
// tree, stack, table and code is bounded: squeeze children are checked
// against the node count, codes above the next free one are refused, the
// string stacks hold the longest string of the widest code.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/kinds/arc/arckind.h"

namespace telvo::arc {

// The fixed 12-bit crunch table (methods 5-7), shared with test writers:
// Enter places (predecessor, follower) as the decoder does.
class TArcCrunchTable {
public:
    static constexpr uint16_t kNoPred = 0xFFFF;
    explicit TArcCrunchTable(bool newHash);
    // The slot the string took; -1 when the table is full.
    int Enter(uint16_t pred, uint8_t foll);
    struct Slot {
        bool Used = false;
        uint16_t Next = 0, Pred = 0;
        uint8_t Foll = 0;
    };
    const Slot& At(int code) const { return FSlots[size_t(code & 0xFFF)]; }

private:
    int Hash(uint16_t pred, uint8_t foll) const;
    bool FNewHash;
    std::vector<Slot> FSlots;
};

class TUnArc : public TUnBase {
public:
    TUnArc();
    void ProcessArchive(TStream32* stream, int arg) override;

private:
    struct Entry {
        int64_t Position;
        std::string Prefix;  // the PAK folders the entry lies in
    };
    bool Decode(TStream32& s, TStream32* out, const TArcHeader& h);
    std::vector<Entry> FEntries;
};

}  // namespace telvo::arc
