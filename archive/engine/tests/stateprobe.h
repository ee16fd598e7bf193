#pragma once
// Tests set and read a component's running state (checks, cipher keys,
// counters, the clock) through this probe; everything else keeps it private.

#include <cstdint>

#include "archive/engine/arcbase.h"

namespace telvo::arc {

struct TRunningStateProbe {
    static uint32_t& Crc32(TZipCommon& c) { return c.Crc32Register; }
    static uint32_t& Crc16(TZipCommon& c) { return c.Crc16Register; }
    static TZipKeys& Keys(TZipCommon& c) { return c.ZipKeys(); }
    static TRunState& Run(TZipCommon& c) { return c; }
};

}  // namespace telvo::arc
