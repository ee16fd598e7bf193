#pragma once
// Reads string resources of a Windows executable as data (nothing runs):
// self-extractors name the offset of their archive in them.

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::arc {

class TStream32;

// String resource `id` (first language found), converted to 8-bit text;
// empty when the file has none or is no valid executable.
std::string ReadExeStringResource(TStream32& stream, int id);

}  // namespace telvo::arc
