#pragma once
// The RAR 1.5 decoder: adaptive byte and distance rankings over fixed
// prefix-code tables, short and long matches chosen by running averages.

#include <cstdint>

#include "archive/kinds/rar/rarbits.h"
#include "archive/kinds/rar/rarwindow.h"

namespace telvo::arc::rar {

class TRar15Decoder {
public:
    bool Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint);
    void Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink);

private:
    void InitHuff();
    void CorrHuff(uint16_t* charSet, uint8_t* numToPlace);
    uint32_t DecodeNum(uint32_t num, uint32_t startPos, const uint32_t* decTab, const uint32_t* posTab);
    void GetFlagsBuf();
    void ShortLZ();
    void LongLZ();
    void HuffDecode();
    void CopyString(uint32_t distance, uint32_t length);

    TBitInput FIn;
    TLzWindow FWindow;
    bool FStarted = false;
    int64_t FLeft = 0;  // bytes still to decode, minus one
    uint16_t FChSet[256], FChSetA[256], FChSetB[256], FChSetC[256];
    uint8_t FNToPl[256], FNToPlB[256], FNToPlC[256];
    uint32_t FAvrPlc = 0, FAvrPlcB = 0, FAvrLn1 = 0, FAvrLn2 = 0, FAvrLn3 = 0;
    uint32_t FNumHuf = 0, FBuf60 = 0, FMaxDist3 = 0, FNhfb = 0, FNlzb = 0;
    uint32_t FFlagBuf = 0;
    int FFlagsCnt = 0;
    uint32_t FStMode = 0, FLCount = 0;
    uint32_t FOldDist[4] = {};
    uint32_t FOldDistPtr = 0;
    uint32_t FLastDist = 0, FLastLength = 0;
};

}  // namespace telvo::arc::rar
