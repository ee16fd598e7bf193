#pragma once
// Tests set and read a component's running state (checks and cipher keys)
// through this probe; everything else keeps it private.

#include <cstdint>

#include "archive/engine/arcbase.h"

namespace telvo::arc {

struct TRunningStateProbe {
    static uint32_t& Crc32(TZipCommon& c) { return c.Crc32Register; }
    static uint32_t& Crc16(TZipCommon& c) { return c.Crc16Register; }
    static TZipKeys& Keys(TZipCommon& c) { return c.ZipKeys(); }
};

}  // namespace telvo::arc
