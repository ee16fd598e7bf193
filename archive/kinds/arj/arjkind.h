#pragma once
// The ARJ kind: its descriptor, detection bytes, listing walk and the
// header reader that the walk and the extractor share. An archive is its
// main header, then a header per entry with the entry's data after it, then
// an end marker; every basic header is followed by its CRC and a chain of
// extended headers (each a size, its data and a CRC) ended by a size of 0.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/engine/arckinds.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

const TArcKind& ArjKind();

inline constexpr uint16_t kArjId = 0xEA60;
inline constexpr uint16_t kArjMaxBasicHeader = 2600;

// One ARJ header as stored; the main header has the same form (its size
// fields hold dates, and no data follows it).
struct TArjHeader {
    int64_t Pos = 0;
    uint16_t BasicSize = 0;
    uint8_t FirstSize = 0, Version = 0, MinVersion = 0, HostOS = 0, Flags = 0, Method = 0, FileType = 0,
            PasswordModifier = 0;
    // The stamp as a local DOS date-time whatever the host stored; UnixTime
    // the exact one where the host stores seconds since 1970.
    uint32_t DosTime = 0, Packed = 0, Unpacked = 0, Crc = 0;
    std::optional<int64_t> UnixTime;
    uint16_t NamePos = 0, Access = 0;
    std::string Name;     // as stored
    int64_t DataPos = 0;  // after the basic header, its CRC and the extended headers
    int64_t NextPos = 0;  // the header after this entry's data
};

// Host systems whose archivers store stamps as seconds since 1970 (UTC),
// as arj itself reads them; every other host stores a DOS date-time.
enum : uint8_t { kArjHostUnix = 2, kArjHostNext = 8 };

enum : uint8_t {
    kArjGarbled = 0x01,
    kArjVolume = 0x04,     // the entry goes on in the next volume
    kArjExtFile = 0x08,    // the entry began in the volume before
};

enum class TArjRead {
    Ok,
    End,  // the end marker, or no header here
    Bad,  // a header whose sizes are out of bounds or that is cut short
};

// The header at pos, its extended headers skipped whatever their number
// (up to a bound no writer comes near).
TArjRead ReadArjHeader(const TReadAt& readAt, int64_t pos, TArjHeader& h);

// Walks the entries after the main header at pos and gives each name to
// names, then settles it.
void LearnArjNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names);

}  // namespace telvo::arc
