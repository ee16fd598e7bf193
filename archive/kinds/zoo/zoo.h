#pragma once
// TUnZoo extracts and tests ZOO archives: a chain of directory entries, each
// pointing at its data and at the next entry, read by the ZOO kind's reader
// (zookind.h), which lets the chain move forward only. Method 0 is
// stored, 1 (LZD) is decoded here, 2 by the engine's LZH decoder; every
// entry ends with a CRC-16 check. The LZD tables are bounded at 8192 codes
// and codes above the next free one are refused.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/kinds/zoo/zookind.h"

namespace telvo::arc {

class TUnZoo : public TUnBase {
public:
    TUnZoo();
    void ProcessArchive(TStream32* stream, int arg) override;

private:
    bool DecodeLzd(TStream32& s, TStream32* out, const TZooEntry& e);
    std::vector<int64_t> FEntries;
};

}  // namespace telvo::arc
