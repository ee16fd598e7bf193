/*
 * Decodes the RAR 2.0 stream into the shared window. ReadTables reads a block header and code
 * lengths stored as changes to the previous ones, and builds either the main, distance and repeat
 * prefix codes or one audio code per channel. Decode then loops over symbols until the entry's
 * size is reached, writing literals, matches and repeats, or audio bytes from DecodeAudio's
 * adaptive predictor. Tables, recent distances and predictor state stay in members, so a solid
 * stream carries on across entries. Prepare sizes the window before Decode and, for a non-solid
 * entry, clears that state.
 */
#include "archive/kinds/rar/rar20.h"

#include <cstdlib>

namespace telvo::arc::rar {

namespace {
// Symbol counts of each table. An audio table has 256 deltas plus code 256, which announces new
// tables.
constexpr uint32_t kMainSymbols = 298, kDistSymbols = 48, kRepSymbols = 28, kAudioSymbols = 257;
// Match lengths are base plus extra bits plus 3 (plus 2 for repeats). For example, slot 9 has base
// 10 and one extra bit, so it gives 13 or 14.
const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The first four slots carry no extra bits, and after that slot i carries i/2-1 bits, capped at
// 16. Base adds up the slot widths: slots 4, 5 and 6 start at 4, 6 and 8. Decode adds 1, so slot 6
// gives distances 9 to 12.
struct TDistTable {
    uint32_t Base[48];
    uint8_t Bits[48];
    TDistTable() {
        uint32_t base = 0;
        for (int i = 0; i < 48; ++i) {
            Bits[i] = uint8_t(i < 4 ? 0 : std::min(i / 2 - 1, 16));
            Base[i] = base;
            base += 1u << Bits[i];
        }
    }
};
const TDistTable kDist;
}  // namespace

bool TRar20Decoder::Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint) {
    // The window is at least 64 KiB. A non-solid entry smaller than that needs only its size plus
    // two margins, so a 1000-byte entry with a 4 MiB dictionary gets 1000 + 2 * kMargin.
    uint64_t want = std::max<uint64_t>(dictionary, 0x10000);
    if (!solid && sizeHint + TLzWindow::kMargin * 2 < want) want = sizeHint + TLzWindow::kMargin * 2;
    if (!FWindow.Reserve(want, solid)) return false;
    // A solid entry keeps its window, tables and distance history so that it can refer back into
    // the previous entry.
    if (!solid) {
        FWindow.Reset();
        FTablesRead = false;
        FAudioBlock = false;
        FChannels = 1;
        FChannel = 0;
        FChannelDelta = 0;
        std::memset(FAudio, 0, sizeof FAudio);
        std::memset(FOldTable, 0, sizeof FOldTable);
        for (auto& d : FOldDist) d = 0;
        FOldDistPtr = 0;
        FLastDist = FLastLength = 0;
    }
    return true;
}

bool TRar20Decoder::ReadTables() {
    if (FIn.Low()) FIn.Refill();
    const uint32_t head = FIn.Peek16();
    // Bit 15 selects an audio block. A clear bit 14 drops the old lengths, so the lengths read
    // next count as changes from zero.
    FAudioBlock = head & 0x8000;
    if (!(head & 0x4000)) std::memset(FOldTable, 0, sizeof FOldTable);
    FIn.Skip(2);
    uint32_t tableSize;
    if (FAudioBlock) {
        // Bits 12 and 13 give 1 to 4 channels. The current channel wraps to 0 when the new count
        // is smaller.
        FChannels = ((head >> 12) & 3) + 1;
        if (FChannel >= FChannels) FChannel = 0;
        // The channel bits were peeked along with the first two, so two more are skipped here.
        FIn.Skip(2);
        tableSize = kAudioSymbols * FChannels;
    } else {
        tableSize = kMainSymbols + kDistSymbols + kRepSymbols;
    }
    // Nineteen 4-bit lengths build the prefix code in which the table's own lengths are coded.
    uint8_t bitLength[19];
    for (auto& b : bitLength) b = uint8_t(FIn.Bits(4));
    THuffman lengths;
    lengths.Build(bitLength, 19);
    // Sized for the largest case, four audio channels of 257 symbols each.
    uint8_t table[kAudioSymbols * 4];
    for (uint32_t i = 0; i < tableSize;) {
        if (FIn.Low()) FIn.Refill();
        const uint32_t n = lengths.Decode(FIn);
        // Adds to the old length modulo 16. For example, old 14 with n = 5 gives 3.
        if (n < 16) {
            table[i] = uint8_t((n + FOldTable[i]) & 0xF);
            ++i;
        } else if (n == 16) {
            uint32_t count = FIn.Bits(2) + 3;
            if (i == 0) return false;
            for (; count > 0 && i < tableSize; --count, ++i) table[i] = table[i - 1];
        } else {
            // Code 17 writes 3 to 10 zeros and code 18 writes 11 to 138. Both stop at tableSize.
            uint32_t count = n == 17 ? FIn.Bits(3) + 3 : FIn.Bits(7) + 11;
            for (; count > 0 && i < tableSize; --count) table[i++] = 0;
        }
    }
    FTablesRead = true;
    if (FAudioBlock) {
        for (uint32_t c = 0; c < FChannels; ++c) FAudioTables[c].Build(table + c * kAudioSymbols, kAudioSymbols);
    } else {
        FMain.Build(table, kMainSymbols);
        FDist.Build(table + kMainSymbols, kDistSymbols);
        FRep.Build(table + kMainSymbols + kDistSymbols, kRepSymbols);
    }
    // Kept as the base for the next header that keeps old lengths.
    std::memcpy(FOldTable, table, tableSize);
    return true;
}

uint8_t TRar20Decoder::DecodeAudio(int delta) {
    // Shifts the channel's delta history, predicts the next byte from weighted deltas in eighths,
    // and subtracts the coded delta from that prediction.
    TAudio& v = FAudio[FChannel];
    ++v.ByteCount;
    v.D4 = v.D3;
    v.D3 = v.D2;
    v.D2 = v.LastDelta - v.D1;
    v.D1 = v.LastDelta;
    int predicted = 8 * v.LastChar + v.K1 * v.D1 + v.K2 * v.D2 + v.K3 * v.D3 + v.K4 * v.D4 + v.K5 * FChannelDelta;
    predicted = (predicted >> 3) & 0xFF;
    const uint32_t ch = uint32_t(predicted - delta);
    // The sign-extended delta, scaled to eighths. Dif[0] adds up the error with the weights
    // unchanged, and each later pair adds up the error as if one weight were moved down or up by
    // one.
    const int d = int(int8_t(uint8_t(delta))) * 8;
    v.Dif[0] += uint32_t(std::abs(d));
    v.Dif[1] += uint32_t(std::abs(d - v.D1));
    v.Dif[2] += uint32_t(std::abs(d + v.D1));
    v.Dif[3] += uint32_t(std::abs(d - v.D2));
    v.Dif[4] += uint32_t(std::abs(d + v.D2));
    v.Dif[5] += uint32_t(std::abs(d - v.D3));
    v.Dif[6] += uint32_t(std::abs(d + v.D3));
    v.Dif[7] += uint32_t(std::abs(d - v.D4));
    v.Dif[8] += uint32_t(std::abs(d + v.D4));
    v.Dif[9] += uint32_t(std::abs(d - FChannelDelta));
    v.Dif[10] += uint32_t(std::abs(d + FChannelDelta));
    // The newest delta is kept across channels, so the next channel's prediction can use it.
    FChannelDelta = v.LastDelta = int8_t(uint8_t(ch - uint32_t(v.LastChar)));
    v.LastChar = int(ch & 0xFF);
    // Every 32 bytes the smallest error wins, all sums reset, and the matching weight takes one
    // step.
    if ((v.ByteCount & 0x1F) == 0) {
        uint32_t minDif = v.Dif[0], which = 0;
        v.Dif[0] = 0;
        for (uint32_t i = 1; i < 11; ++i) {
            if (v.Dif[i] < minDif) {
                minDif = v.Dif[i];
                which = i;
            }
            v.Dif[i] = 0;
        }
        switch (which) {
            case 1: if (v.K1 >= -16) --v.K1; break;
            case 2: if (v.K1 < 16) ++v.K1; break;
            case 3: if (v.K2 >= -16) --v.K2; break;
            case 4: if (v.K2 < 16) ++v.K2; break;
            case 5: if (v.K3 >= -16) --v.K3; break;
            case 6: if (v.K3 < 16) ++v.K3; break;
            case 7: if (v.K4 >= -16) --v.K4; break;
            case 8: if (v.K4 < 16) ++v.K4; break;
            case 9: if (FChannelDelta >= -16) --FChannelDelta; break;
            case 10: if (FChannelDelta < 16) ++FChannelDelta; break;
            default: break;
        }
    }
    return uint8_t(ch);
}

void TRar20Decoder::CopyString(uint32_t length, uint32_t distance) {
    // Four-entry ring of recent distances. The pointer is advanced after the write, so (ptr - 1) &
    // 3 is the newest entry.
    FLastDist = FOldDist[FOldDistPtr++ & 3] = distance;
    FLastLength = length;
    FWindow.Copy(length, distance);
}

void TRar20Decoder::Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink) {
    TLzWindow& w = FWindow;
    w.BeginFile(&sink, size);
    FIn.Start(&source);
    if (!FTablesRead && !ReadTables()) Fail(TRarFault::BadData);
    // Output may run up to a window's worth past the entry's size before it counts as damage.
    const uint64_t bound = size + w.Size();
    while (w.FileDecoded() < size) {
        if (FIn.Low()) FIn.Refill();
        // When the window is full, Flush makes room. If there is still no room, or the output has
        // gone past the bound, the data is rejected.
        if (w.Pos >= w.Limit) {
            w.Flush();
            if (w.FileDecoded() > bound) Fail(TRarFault::BadData);
            if (w.Pos >= w.Limit) Fail(TRarFault::BadData);
        }
        if (FAudioBlock) {
            const uint32_t n = FAudioTables[FChannel].Decode(FIn);
            // Audio code 256 means new tables, which may switch back to LZ.
            if (n == 256) {
                if (!ReadTables()) Fail(TRarFault::BadData);
                continue;
            }
            w.PutByte(DecodeAudio(int(n)));
            // Channels take turns, one byte each.
            if (++FChannel == FChannels) FChannel = 0;
            continue;
        }
        const uint32_t sym = FMain.Decode(FIn);
        if (sym < 256) {
            w.PutByte(uint8_t(sym));
            continue;
        }
        // Codes 270 to 297 are full matches. Distances of 0x2000 or more add 1 to the length, and
        // 0x40000 or more add 2.
        if (sym > 269) {
            const uint32_t ls = sym - 270;
            if (ls >= 28) Fail(TRarFault::BadData);
            uint32_t length = kLengthBase[ls] + 3 + FIn.Bits(kLengthBits[ls]);
            const uint32_t ds = FDist.Decode(FIn);
            if (ds >= 48) Fail(TRarFault::BadData);
            const uint32_t dist = kDist.Base[ds] + 1 + FIn.Bits(kDist.Bits[ds]);
            if (dist >= 0x2000) {
                ++length;
                if (dist >= 0x40000) ++length;
            }
            CopyString(length, dist);
            continue;
        }
        if (sym == 269) {
            if (!ReadTables()) Fail(TRarFault::BadData);
            continue;
        }
        // Code 256 repeats the last match exactly.
        if (sym == 256) {
            CopyString(FLastLength, FLastDist);
            continue;
        }
        // Codes 257 to 260 reach 1 to 4 entries back in the ring, and 257 is the newest. Their
        // length is based on +2, with 1 added at each distance threshold.
        if (sym < 261) {
            const uint32_t dist = FOldDist[(FOldDistPtr - (sym - 256)) & 3];
            const uint32_t ls = FRep.Decode(FIn);
            if (ls >= 28) Fail(TRarFault::BadData);
            uint32_t length = kLengthBase[ls] + 2 + FIn.Bits(kLengthBits[ls]);
            if (dist >= 0x101) {
                ++length;
                if (dist >= 0x2000) {
                    ++length;
                    if (dist >= 0x40000) ++length;
                }
            }
            CopyString(length, dist);
            continue;
        }
        // Codes 261 to 268 are length-2 matches. For example, 263 has base 8 and 3 extra bits,
        // which gives distances 9 to 16.
        const uint32_t ss = sym - 261;
        const uint32_t dist = kShortBase[ss] + 1 + FIn.Bits(kShortBits[ss]);
        CopyString(2, dist);
    }
    // A solid stream's next tables may follow the entry's last code.
    if (FIn.Low()) FIn.Refill();
    if (!FIn.Eof() || FIn.Remaining() >= 5) {
        try {
            const uint32_t n = FAudioBlock ? FAudioTables[FChannel].Decode(FIn) : FMain.Decode(FIn);
            if (n == (FAudioBlock ? 256u : 269u)) ReadTables();
        } catch (const TRarError&) {
            // If that peek fails, the tables are marked unread so the next entry reads them
            // itself.
            FTablesRead = false;
        }
    }
    w.FinishFile();
    // The bytes written must match the entry's size exactly.
    if (w.FileWritten() != size) Fail(TRarFault::BadData);
}

}  // namespace telvo::arc::rar
