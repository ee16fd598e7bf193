/*
 * Declares the decoder for the LZ and audio format. Prepare sizes the window, and for a non-solid
 * entry it resets the tables, history and predictors. Decode then runs once per entry, with state
 * carried across solid entries.
 */
#pragma once
// The RAR 2.0 decoder: LZ with prefix-code tables and the multimedia
// (audio) blocks with their per-channel predictors.

#include <cstdint>

#include "archive/kinds/rar/rarbits.h"
#include "archive/kinds/rar/rarwindow.h"

namespace telvo::arc::rar {

class TRar20Decoder {
public:
    bool Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint);
    void Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink);

private:
    bool ReadTables();
    uint8_t DecodeAudio(int delta);
    void CopyString(uint32_t length, uint32_t distance);

    // Per-channel predictor. K1 to K5 are weights, D1 to D4 are recent deltas, and Dif holds the
    // accumulated error of each candidate weight step.
    struct TAudio {
        int K1, K2, K3, K4, K5;
        int D1, D2, D3, D4;
        int LastDelta;
        uint32_t Dif[11];
        uint32_t ByteCount;
        int LastChar;
    };

    TBitInput FIn;
    TLzWindow FWindow;
    THuffman FMain, FDist, FRep, FAudioTables[4];
    // Last code lengths for up to four audio channels, used when a header keeps old lengths.
    uint8_t FOldTable[257 * 4] = {};
    bool FTablesRead = false;
    bool FAudioBlock = false;
    uint32_t FChannels = 1, FChannel = 0;
    int FChannelDelta = 0;
    TAudio FAudio[4] = {};
    uint32_t FOldDist[4] = {};
    uint32_t FOldDistPtr = 0;
    uint32_t FLastDist = 0, FLastLength = 0;
};

}  // namespace telvo::arc::rar
