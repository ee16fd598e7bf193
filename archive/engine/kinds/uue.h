#pragma once
// The UUE kind: its descriptor, detection bytes and listing walk.

#include <cstdint>
#include <vector>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& UueKind();

// The start of a file (its first 5000 bytes) holds a UU or MIME header
// followed, for UU, by a full line.
bool LooksUUEncoded(const std::vector<uint8_t>& head);

}  // namespace telvo::arc
