#pragma once
// Writer settings shared by the archive writers. They belong with the
// writer base of the engine; until that exists the zip writer keeps them
// here.

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::arc {

enum TCompressMethod : uint8_t {
    cmStore, cmDeflate, cmFuse, cmFrozen5, cmFrozen6, cmMsZip, cmLzx, cmQuantum,
    cmUUEncode, cmXXEncode, cmBase64, cmTarred, cmTarGzip,
};
enum TSwitch : uint8_t { swAdd, swRefresh, swMove, swDelete, swRead };

// Extensions stored without compression by default.
const std::vector<std::string>& DefaultStoreFilesOfType();

}  // namespace telvo::arc
