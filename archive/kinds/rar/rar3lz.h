#pragma once
// The RAR 2.9/3.x decoder: LZ blocks with their prefix-code tables, PPMd
// blocks, switches between them, and the filters that the format sends as
// virtual-machine programs (the standard ones are recognised by their code;
// any other program is refused).

#include <cstdint>
#include <vector>

#include "archive/kinds/rar/ppmd.h"
#include "archive/kinds/rar/rarbits.h"
#include "archive/kinds/rar/rarwindow.h"

namespace telvo::arc::rar {

class TRar3Decoder {
public:
    bool Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint);
    void Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink);

private:
    bool ReadTables();
    bool ReadEndOfBlock();
    void ReadFilterLz();
    void ReadFilterPpm();
    void AddFilter(uint32_t firstByte, const uint8_t* code, uint32_t size);
    int PpmChar();

    TBitInput FIn;
    TLzWindow FWindow;
    THuffman FMain, FDist, FLowDist, FRep;
    uint8_t FOldTable[404] = {};
    bool FTablesRead = false;
    bool FPpmBlock = false;
    int FPpmEscape = 2;
    TPpmd FPpm;
    uint32_t FOldDist[4] = {};
    uint32_t FLastLength = 0;
    uint32_t FPrevLowDist = 0, FLowDistRepeats = 0;

    // The filter programs seen in the stream, by number: their kind and the
    // block length used last.
    struct TProgram {
        TFilterType Type;
        uint32_t LastLength;
    };
    std::vector<TProgram> FPrograms;
    uint32_t FLastProgram = 0;
};

}  // namespace telvo::arc::rar
