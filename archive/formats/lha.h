#pragma once
// TUnLha extracts and tests LHA archives: headers of levels 0 to 3 read by
// the LHA kind's header reader (sums and header CRCs verified), methods
// "-lh0-", "-lh1-", "-lh4-" to "-lh7-" and "-lhd-" folders; every other
// method id is refused for its entry. Each file ends with a CRC-16 check.

#include <cstdint>
#include <vector>

#include "archive/engine/extractor.h"

namespace telvo::arc {

class TUnLha : public TUnBase {
public:
    TUnLha();
    void ProcessArchive(TStream32* stream, int arg) override;

private:
    void ExtractEntry(TStream32& s, int64_t pos);
    std::vector<int64_t> FEntries;
};

}  // namespace telvo::arc
