#pragma once
// The ZOO kind: its descriptor, detection bytes, listing walk and the
// directory reader that the walk and the extractor share. A ZOO archive is
// a header naming its first directory entry, then a chain of entries, each
// pointing at its data and at the next entry; the chain ends with an empty
// entry that points nowhere.

#include <cstdint>
#include <string>

#include "archive/engine/arckinds.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

const TArcKind& ZooKind();

inline constexpr uint32_t kZooTag = 0xFDC4A7DC;

// The archive header at start: the position of the first directory entry,
// which the header stores twice (once negated); false when the tag or that
// check is wrong.
bool ReadZooArchiveHeader(const TReadAt& readAt, int64_t start, int64_t& first);

struct TZooEntry {
    int64_t Pos = 0;
    uint8_t Type = 0, Method = 0;
    uint32_t Next = 0, Data = 0;
    uint32_t DosTime = 0;  // date in the high word
    uint16_t Crc = 0;      // CRC-16 of the unpacked data
    uint32_t Unpacked = 0, Packed = 0;
    uint8_t MajorVersion = 0, MinorVersion = 0;
    bool Deleted = false;  // kept in the chain, no longer part of the archive
    uint32_t CommentPos = 0;
    uint16_t CommentSize = 0;
    std::string Name;  // as stored, at most 12 characters
};

enum class TZooRead {
    Ok,
    End,   // the chain's last, empty entry
    Bad,   // no whole entry stands there
    Loop,  // the entry points back at or before itself
};

// The 51-byte directory entry at pos. The chain moves forward only, so a
// crafted one cannot loop; one pointing past the file ends after its entry.
TZooRead ReadZooEntry(const TReadAt& readAt, int64_t pos, TZooEntry& e);

// Walks the chain from the entry at pos and gives each name of an entry not
// deleted to names, then settles it.
void LearnZooNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names);

}  // namespace telvo::arc
