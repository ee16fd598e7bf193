#pragma once
// The ACE kind: its descriptor, detection bytes and listing walk.

#include <cstdint>
#include <vector>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& AceKind();

// "**ACE**" at offset 7 of the bytes where an archive starts.
bool HasAceMark(const std::vector<uint8_t>& head);

}  // namespace telvo::arc
