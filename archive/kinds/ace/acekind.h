#pragma once
// The ACE kind: its descriptor, detection bytes and listing walk.

#include <cstdint>
#include <vector>

#include "archive/engine/arckinds.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

const TArcKind& AceKind();

// "**ACE**" at offset 7 of the bytes where an archive starts.
bool HasAceMark(const std::vector<uint8_t>& head);

// The fixed part of a block header: the 35 bytes at the block's position
// (header CRC and size first; the name follows). The next block is at
// position + 4 + HeadSize + Packed.
struct TAceBlock {
    uint16_t HeadSize = 0;
    uint8_t Type = 0;  // 1: a file
    uint16_t Flags = 0;
    uint32_t Packed = 0, Unpacked = 0, DosTime = 0, Attr = 0, Crc = 0;
    uint8_t Method = 0, Quality = 0;
    uint16_t NameSize = 0;
};
TAceBlock ParseAceBlock(const uint8_t* h);

// Walks the file blocks from the first one at pos and gives each name to
// names, then settles it.
void LearnAceNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names);

}  // namespace telvo::arc
