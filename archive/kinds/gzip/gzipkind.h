#pragma once
// The GZip kind (gzip and compress files): its descriptor, detection
// bytes, listing walk and the member header reader that the gzip extractor
// shares. A member header (RFC 1952) is the fixed ten bytes, then the
// optional extra field, name and comment, each skipped to its real end
// whatever its length.

#include <cstdint>
#include <string>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

class TStream32;

const TArcKind& GzipKind();

enum : uint8_t {
    kGzText = 0x01, kGzMultiPart = 0x02, kGzExtra = 0x04, kGzName = 0x08, kGzComment = 0x10,
    kGzEncrypted = 0x20,
};

struct TGzMemberHeader {
    uint8_t Magic = 0;  // the second byte: 0x8B, 0x9E (deflate), 0x9D (compress), 0x1E, 0xA0
    uint8_t Method = 0, Flags = 0, ExtraFlags = 0, Os = 0;
    uint32_t MTime = 0;
    std::string Name;      // the stored name bytes, at most kMaxKeptName of them
    int64_t DataStart = 0;  // the compressed data, from the start of the stream
    bool Deflated() const { return Magic == 0x8B || Magic == 0x9E; }
};

enum class TGzHeaderResult { Ok, NotGzip, Truncated };

// Names longer than this are still skipped in full but kept only this far.
inline constexpr size_t kMaxKeptName = 1024;

// Reads the member header at pos. The compress family (1F 9D) and the
// other magic numbers of the family have only their two magic bytes.
TGzHeaderResult ReadGzipMemberHeader(TStream32& s, int64_t pos, TGzMemberHeader& h);

// What a listing shows of a gzip or compress file, as gzip -lN shows it:
// the stored name (else the file's name without its last extension, ".tgz"
// giving ".tar"); as packed size the data between header and trailer (gzip
// -l's ratio) or a compress file's whole size; for gzip the last member's
// size and CRC; compress data is decoded to count its size.
struct TGzListing {
    std::string Name;
    int64_t Packed = 0;
    int64_t Unpacked = 0;
    uint32_t Crc = 0;
    uint32_t MTime = 0;  // 0: none stored
    uint8_t Magic = 0, Method = 0, Flags = 0;
    bool Encrypted() const { return Flags & kGzEncrypted; }
};
// False for a file of another kind or a header cut short.
bool ReadGzipListing(TStream32& s, const std::string& archivePath, TGzListing& out);

// A stored name as text. The format's names are ISO 8859-1, but gzip on
// today's systems, like our writer, stores a file's own bytes: well-formed
// UTF-8 is taken as it is. translate false keeps the bytes.
std::string GzipNameText(const std::string& raw, bool translate);

}  // namespace telvo::arc
