#pragma once
// The TAR kind: its descriptor, detection bytes and listing walk.

#include <cstdint>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& TarKind();

// A 512-byte header whose octal checksum field holds the sum of its bytes.
bool TarChecksumHolds(const uint8_t* header);

}  // namespace telvo::arc
