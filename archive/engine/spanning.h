#pragma once
// Reading zip sets spanned over removable disks labelled "PKBACK# " and a
// number: asks for the last, first and next disks through the owner's events.

#include <cstdint>
#include <memory>

namespace telvo::arc {

class TStream32;
class TZipCommon;

class TDiskSpannObj {
public:
    void Init(TZipCommon* owner);
    // Frees the current stream and opens the wanted disk's archive file.
    bool OpenNextDisk(std::unique_ptr<TStream32>& stream);
    bool VerifyDisk();

    TZipCommon* Owner = nullptr;
    int64_t HeaderPos = 0;   // where the next disk must show a header; negative: its label decides
    uint16_t DiskWanted = 0; // 0 the last disk, 1 the first, then the next number
};

}  // namespace telvo::arc
