#pragma once
// The default list of extensions the zip writer stores without compression.
// TSwitch and TCompressMethod come from the engine's writer base.

#include <string>
#include <vector>

#include "archive/engine/compressor.h"

namespace telvo::arc {

const std::vector<std::string>& DefaultStoreFilesOfType();

}  // namespace telvo::arc
