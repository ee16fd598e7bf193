#pragma once
// TUnZoo extracts and tests ZOO archives: a chain of directory entries, each
// pointing at its data and at the next entry. Method 0 is stored, 1 (LZD)
// is decoded here, 2 by the engine's LZH decoder; every entry ends with a
// CRC-16 check. The chain is walked with loops detected, the LZD tables are
// bounded at 8192 codes and codes above the next free one are refused.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"

namespace telvo::arc {

struct TZooEntry {
    uint8_t Type = 0, Method = 0;
    uint32_t Next = 0, Data = 0;
    uint32_t DosTime = 0;  // date in the high word
    uint16_t Crc = 0;
    uint32_t Unpacked = 0, Packed = 0;
    std::string Name;  // as stored, at most 12 characters
};
// Reads the 58-byte directory entry at pos (fewer at the end of the file are
// padded); false when no entry with the tag stands there.
bool ReadZooEntry(TStream32& s, int64_t pos, TZooEntry& e);

class TUnZoo : public TUnBase {
public:
    TUnZoo();
    void ProcessArchive(TStream32* stream, int arg) override;

private:
    bool DecodeLzd(TStream32& s, TStream32* out, const TZooEntry& e);
    std::vector<int64_t> FEntries;
};

}  // namespace telvo::arc
