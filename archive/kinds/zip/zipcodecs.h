#pragma once
// The oldest zip methods: shrink (1) and reduce (2 to 5), decoded through
// the component's read and write callbacks.

#include <cstdint>

namespace telvo::arc {

class TZipCommon;
class TStream32;

bool UnShrink(TZipCommon& c, TStream32& source, TStream32* out, int64_t packed, int64_t unpacked,
              bool encrypted);
bool UnReduce(TZipCommon& c, TStream32& source, TStream32* out, int64_t packed, int64_t unpacked,
              int factor, bool encrypted);

}  // namespace telvo::arc
