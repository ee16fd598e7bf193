#pragma once
// Small pieces the kinds' walks share.

#include <cstdint>

#include "archive/engine/arcutil.h"
#include "archive/engine/filescan.h"

namespace telvo::arc {

// The longest entry comment a walk reads.
inline constexpr int kCommentMax = 32767;

// A DOS date and time stored time first.
inline uint32_t SwapDateTime(const uint8_t* p) { return SwapWords(GetLE32(p)); }

}  // namespace telvo::arc
