#pragma once
// The BH kind: its descriptor, detection bytes, listing walk and the header
// reader the walk, the extractor and the writer share.

#include <cstdint>
#include <string>

#include "archive/engine/arckinds.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

const TArcKind& BhKind();

inline constexpr uint32_t kBhSignature = 0x07054842;  // "BH" 05 07
inline constexpr int kBhHeadSize = 37;
// The versions our writer puts in every header.
inline constexpr uint8_t kBhMadeBy = 7, kBhNeeded = 0;

struct TBhHeader {
    int64_t Pos = 0;      // where the header starts
    int64_t DataPos = 0;  // where the packed data starts (after name and extra field)
    int64_t Next = 0;     // where the next header starts
    uint8_t Head[kBhHeadSize] = {};
    uint8_t VersionMadeBy = 0, VersionNeeded = 0, Flags = 0, Method = 0;
    uint32_t DosTime = 0;
    int64_t Packed = 0;  // as stored: the 12-byte encryption header included
    int64_t Unpacked = 0;
    uint32_t Crc = 0;
    uint16_t Attr = 0;
    uint16_t NameLength = 0, ExtraLength = 0;
    std::string Name;          // as stored (OEM), empty when too long to read
    bool NameTooLong = false;  // 256 bytes or more: the entry is not taken
    bool Encrypted() const { return Flags & 1; }
};

enum class TBhRead { Ok, End, Bad };

using TBhReadAt = TReadAt;

// The header at pos. End: no header starts there (the end of the file);
// Bad: a broken chain (short header, wrong signature, zero header size,
// a name or data that runs past fileSize).
TBhRead ReadBhHeader(const TBhReadAt& readAt, int64_t pos, int64_t fileSize, TBhHeader& h);

// Walks the headers from pos and gives each name to names, then settles it.
// BH names are DOS ones. An archive that may be our writer's (every header
// carries its versions and no name a backslash: it parts folders with "/",
// DOS programs with "\") reads in CP437, the page that writer stores new
// archives' names in, unless another page reads more of its names as words
// or CP437 reads none as a word: a DOS program's archive without folders
// carries the same versions, and names in that program's page.
void LearnBhNames(const TBhReadAt& readAt, int64_t pos, int64_t fileSize, TNameDecoder& names);

}  // namespace telvo::arc
