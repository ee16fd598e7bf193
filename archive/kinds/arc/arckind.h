#pragma once
// The ARC kind (ARC and PAK): its descriptor, detection bytes, listing walk
// and the header reader that the walk and the extractor share. Each entry
// is a 29-byte header (0x1A, the method, name, sizes, date, CRC) and its
// data; a header of method 0 ends the archive. PAK keeps folders as entries
// of method 30, whose own entries follow them, up to a two-byte header of
// method 31 that leaves the folder again.

#include <cstdint>
#include <string>

#include "archive/engine/arckinds.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

const TArcKind& ArcKind();

inline constexpr uint8_t kArcFolder = 30;     // a PAK folder: its entries follow
inline constexpr uint8_t kArcFolderEnd = 31;  // back out of the folder

struct TArcHeader {
    int64_t Pos = 0;
    uint8_t Method = 0;
    std::string Name;  // as stored
    uint32_t Packed = 0, Unpacked = 0;
    uint32_t DosTime = 0;  // date in the high word
    uint16_t Crc = 0;
    int64_t Next = 0;  // the next header: after the data, or inside a folder
};

enum class TArcRead { Ok, End, Bad };

// The header at pos. End: the end header (method 0); Bad: no header there,
// or one cut short.
TArcRead ReadArcHeader(const TReadAt& readAt, int64_t pos, TArcHeader& h);

// Walks the headers from pos and gives each name (of folders too) to names,
// then settles it.
void LearnArcNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names);

// The PAK folders a walk is in.
class TArcFolders {
public:
    // Takes a folder header or a folder's end; false for any other header.
    bool Take(const TArcHeader& h, const std::string& name);
    // What the names of the entries here begin with ("" or "a/b/").
    const std::string& Prefix() const { return FPrefix; }

private:
    std::string FPrefix;
};

}  // namespace telvo::arc
