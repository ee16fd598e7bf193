#pragma once
// The RAR 5 LZ decoder: blocks with their own headers and optional new
// prefix-code tables, four repeated distances, filters (delta, E8, E8E9,
// ARM). One decoder object carries a solid stream across its entries.

#include <cstdint>

#include "archive/kinds/rar/rarbits.h"
#include "archive/kinds/rar/rarwindow.h"

namespace telvo::arc::rar {

class TRar5Decoder {
public:
    // The window for an entry with the given dictionary; solid keeps the
    // stream's state (the window only grows). sizeHint: the entry's size
    // when it starts a stream, to keep the window of a small file small.
    bool Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint);
    // Decodes one entry's packed data into sink, up to size bytes; throws
    // TRarError.
    void Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink);

private:
    struct TBlock {
        uint64_t EndBit = 0;  // absolute bit position where the block ends
        bool Last = false;
        bool Tables = false;
    };
    void ReadBlockHeader();
    void ReadTables();
    void ReadFilter();
    uint32_t SlotLength(uint32_t slot);

    TBitInput FIn;
    TLzWindow FWindow;
    TBlock FBlock;
    THuffman FMain, FDist, FLowDist, FRep;
    bool FTablesRead = false;
    uint64_t FDistances[4] = {};
    uint32_t FLastLength = 0;
};

}  // namespace telvo::arc::rar
