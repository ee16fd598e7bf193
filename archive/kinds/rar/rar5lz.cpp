/*
 * Decodes RAR 5 LZ data block by block. Each block starts with a byte-aligned header that gives
 * its end bit, whether it is the last block and whether new code tables follow. ReadBlockHeader
 * fills FBlock and ReadTables builds the four prefix codes. Decode then reads main-code symbols
 * until the last block's end bit: below 256 is a literal, 256 queues a filter, 257 repeats the
 * last match, 258–261 reuse one of four kept distances, and higher values start a new match.
 * Prepare must run before each Decode; for a non-solid entry it resets the window, tables flag,
 * distances and last length.
 */
#include "archive/kinds/rar/rar5lz.h"

namespace telvo::arc::rar {

namespace {
constexpr uint32_t kMainSymbols = 306, kDistSymbols = 64, kLowDistSymbols = 16, kRepSymbols = 44;
// 306 + 64 + 16 + 44 = 430 code lengths, read as one run and then split among the four codes.
constexpr uint32_t kTableSize = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepSymbols;
}  // namespace

bool TRar5Decoder::Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint) {
    uint64_t want = dictionary;
    // A small entry that starts a stream needs no more window than itself
    // (and room for a filter block at its end).
    if (!solid && sizeHint < want) want = sizeHint + TLzWindow::kMargin * 2;
    if (!FWindow.Reserve(want, solid)) return false;
    if (!solid) {
        FWindow.Reset();
        FTablesRead = false;
        for (auto& d : FDistances) d = 0;
        FLastLength = 0;
    }
    return true;
}

void TRar5Decoder::ReadBlockHeader() {
    // Block headers start on a byte boundary; the refill makes sure the up to five header bytes
    // are buffered.
    FIn.AlignByte();
    if (FIn.Low()) FIn.Refill();
    const uint32_t flags = FIn.Bits(8);
    // Bits 3–4 of the flags give the count of size bytes minus one, e.g. flags 0x10 → 3 bytes; a
    // count of 4 is refused.
    const uint32_t byteCount = ((flags >> 3) & 3) + 1;
    if (byteCount == 4) Fail(TRarFault::BadData);
    const uint32_t check = FIn.Bits(8);
    uint32_t size = 0;
    for (uint32_t i = 0; i < byteCount; ++i) size |= FIn.Bits(8) << (8 * i);
    // The check byte must equal this XOR of 0x5A, the flags and the three low bytes of the size.
    const uint8_t sum = uint8_t(0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16));
    if (sum != check) Fail(TRarFault::BadData);
    const uint64_t start = FIn.BytePosition();
    // The last byte holds (flags & 7) + 1 bits of the block.
    FBlock.EndBit = size == 0 ? start * 8 : (start + size - 1) * 8 + (flags & 7) + 1;
    FBlock.Last = flags & 0x40;
    FBlock.Tables = flags & 0x80;
}

void TRar5Decoder::ReadTables() {
    uint8_t table[kTableSize];
    if (!ReadCodeLengths(FIn, table, kTableSize, nullptr)) Fail(TRarFault::BadData);
    // The tables must lie inside the current block.
    if (FIn.BitPosition() > FBlock.EndBit) Fail(TRarFault::BadData);
    FMain.Build(table, kMainSymbols);
    FDist.Build(table + kMainSymbols, kDistSymbols);
    FLowDist.Build(table + kMainSymbols + kDistSymbols, kLowDistSymbols);
    FRep.Build(table + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepSymbols);
    FTablesRead = true;
}

uint32_t TRar5Decoder::SlotLength(uint32_t slot) {
    // Slots 0–7 give lengths 2–9 directly. Slot 8 gives (4 << 1) + 2 plus 1 bit, i.e. 10–11, and
    // slot 9 gives 12–13, so each group of four slots doubles the range.
    if (slot < 8) return slot + 2;
    const uint32_t bits = slot / 4 - 1;
    return ((4 | (slot & 3)) << bits) + 2 + FIn.Bits(bits);
}

void TRar5Decoder::ReadFilter() {
    // A filter number is a 2-bit byte count (1–4) followed by that many little-endian bytes.
    auto number = [this] {
        const uint32_t bytes = FIn.Bits(2) + 1;
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) v |= FIn.Bits(8) << (8 * i);
        return v;
    };
    TFilter f;
    const uint32_t start = number();
    f.Length = number();
    const uint32_t type = FIn.Bits(3);
    switch (type) {
        case 0:
            f.Type = TFilterType::Delta;
            // Delta stores 1–32 channels.
            f.Channels = FIn.Bits(5) + 1;
            break;
        case 1: f.Type = TFilterType::E8; break;
        case 2: f.Type = TFilterType::E8E9; break;
        case 3: f.Type = TFilterType::Arm; break;
        default: Fail(TRarFault::Unsupported);
    }
    // The start is relative to the current window position. All fields are read before the length
    // test, so a dropped filter still leaves the bit stream at the next symbol.
    f.Start = FWindow.Pos + start;
    // Blocks past 4 MiB are outside the format; empty ones change nothing.
    if (f.Length == 0 || f.Length > 0x400000) return;
    FWindow.AddFilter(f);
}

void TRar5Decoder::Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink) {
    TLzWindow& w = FWindow;
    w.BeginFile(&sink, size);
    FIn.Start(&source);
    ReadBlockHeader();
    if (FBlock.Tables) ReadTables();
    // Only a block with tables builds codes; a solid entry may reuse the previous entry's tables,
    // but a fresh stream must bring its own.
    if (!FTablesRead) Fail(TRarFault::BadData);
    for (;;) {
        if (FIn.Low()) FIn.Refill();
        // Reaching the end bit of the last block ends the entry; any other block hands over to the
        // next header.
        if (FIn.BitPosition() >= FBlock.EndBit) {
            if (FBlock.Last) break;
            // The next block header starts at the byte after this block.
            FIn.SeekByte((FBlock.EndBit + 7) / 8);
            ReadBlockHeader();
            if (FBlock.Tables) ReadTables();
            continue;
        }
        if (w.Pos >= w.Limit) {
            // When the window reaches its limit, it is flushed; decoding more than the entry's
            // size, or a flush that frees no room, means the data is bad.
            w.Flush();
            if (w.FileDecoded() > size) Fail(TRarFault::BadData);
            if (w.Pos >= w.Limit) Fail(TRarFault::BadData);
        }
        const uint32_t sym = FMain.Decode(FIn);
        if (sym < 256) {
            w.PutByte(uint8_t(sym));
            continue;
        }
        if (sym >= 262) {
            uint32_t length = SlotLength(sym - 262);
            const uint32_t slot = FDist.Decode(FIn);
            uint64_t dist;
            // Slots 0–3 are distances 1–4. Slot 4 gives (2 << 1) + 1 plus 1 bit, i.e. 5–6. Slot 10
            // gives 33 plus a low-distance code of 0–15, i.e. 33–48. Slot 12 gives 65 plus one
            // long bit shifted by 4 plus the low code, i.e. 65–96.
            if (slot < 4) {
                dist = slot + 1;
            } else {
                const uint32_t bits = slot / 2 - 1;
                dist = (uint64_t(2 | (slot & 1)) << bits) + 1;
                if (bits >= 4) {
                    if (bits > 4) dist += uint64_t(FIn.LongBits(bits - 4)) << 4;
                    dist += FLowDist.Decode(FIn);
                } else {
                    dist += FIn.Bits(bits);
                }
            }
            // Far matches are longer: above 256 adds 1, above 8192 adds 2, above 262144 adds 3.
            // E.g. distance 0x3000 with slot length 2 copies 4 bytes.
            if (dist > 0x100) {
                ++length;
                if (dist > 0x2000) {
                    ++length;
                    if (dist > 0x40000) ++length;
                }
            }
            FDistances[3] = FDistances[2];
            FDistances[2] = FDistances[1];
            FDistances[1] = FDistances[0];
            FDistances[0] = dist;
            FLastLength = length;
            w.Copy(length, dist);
            continue;
        }
        if (sym == 256) {
            ReadFilter();
            continue;
        }
        if (sym == 257) {
            // A repeat before any match (FLastLength 0) copies nothing.
            if (FLastLength) w.Copy(FLastLength, FDistances[0]);
            continue;
        }
        // Symbols 258–261 pick distance 0–3 and move it to the front, e.g. index 2 turns [a, b, c,
        // d] into [c, a, b, d].
        const uint32_t index = sym - 258;
        const uint64_t dist = FDistances[index];
        for (uint32_t i = index; i > 0; --i) FDistances[i] = FDistances[i - 1];
        FDistances[0] = dist;
        const uint32_t length = SlotLength(FRep.Decode(FIn));
        FLastLength = length;
        w.Copy(length, dist);
    }
    w.FinishFile();
    // The bytes written must equal the declared size exactly.
    if (w.FileWritten() != size) Fail(TRarFault::BadData);
}

}  // namespace telvo::arc::rar
