#pragma once
// The LHA kind: its descriptor, detection bytes, listing walk and the header
// reader the walk and the extractor share.

#include <cstdint>
#include <string>

#include "archive/engine/arckinds.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

const TArcKind& LhaKind();

struct TLhaHeader {
    int64_t Pos = 0;       // where the header starts
    int64_t DataPos = 0;   // where the packed data starts
    int64_t Next = 0;      // where the next header starts
    int Level = 0;
    std::string Method;    // the whole five-byte id, "-lh5-"
    int64_t Packed = 0;    // packed data alone (extended headers not counted)
    int64_t Unpacked = 0;
    uint32_t DosTime = 0;  // local DOS date-time, from the Unix time when there is one
    bool HasUnixTime = false;
    int64_t UnixTime = 0;
    uint8_t Attr = 0;
    uint16_t Crc = 0;      // CRC-16 of the unpacked data
    bool HasCrc = true;    // false: a level-0 header that ends before its CRC field
    uint8_t OsId = 0;
    std::string Name;      // folder and name as stored, 0xFF made "/" (UTF-8 when stored as UTF-16)
    std::string Comment;   // what follows a zero byte in the name
    bool NameIsUnicode = false;
    // The folder or file part stored only in 8 bits beside a part in UTF-16,
    // as stored ("/" after a folder): read in the code page passed to
    // ReadLhaHeader, and what LearnLhaNames learns of the header.
    std::string CodePagePart;
    bool IsFolder = false;
    bool IsSymlink = false;
    std::string LinkTarget;
    uint16_t UnixMode = 0;  // from the Unix extension; 0 when none is stored
    // The method letter when the whole id is one this reader decodes:
    // "-lh0-" to "-lh7-" but "-lh2-"/"-lh3-", and "-lhd-"; "0" for the
    // stored "-lz4-" and "-pm0-"; else 0.
    char Letter() const;
};

// The five bytes at m are a method id of the LHA family ("-lh5-", "-lzs-",
// "-pm2-", ...).
bool IsLhaMethodId(const uint8_t* m);

enum class TLhaRead { Ok, End, Bad };

using TLhaReadAt = TReadAt;

// Reads the header at pos: levels 0 to 3, the level-0/1 sum and the level-2/3
// header CRC verified, extended headers read by type (name, folder, UTF-16
// name and folder, MS-DOS attribute, 64-bit sizes, Unix time and mode). End:
// the archive's end mark (a zero byte or the end of the file). Bad: a header
// that does not hold.
// A link's "name|target" is parted at the first "|" that is no second byte
// of a character in codePage (the names' code page, see TNameDecoder); a
// part of a name in 8 bits beside one in UTF-16 is read in it.
TLhaRead ReadLhaHeader(const TLhaReadAt& readAt, int64_t pos, TLhaHeader& h, const std::string& codePage = {});

// The entry's name as text (a folder's without a separator at the end).
std::string LhaEntryName(const TNameDecoder& names, const TLhaHeader& h, bool translate);

// Walks the headers from pos and gives each name not stored as UTF-16 to
// names, then settles it.
void LearnLhaNames(const TLhaReadAt& readAt, int64_t pos, TNameDecoder& names);

}  // namespace telvo::arc
