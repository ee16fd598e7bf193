/*
 * Decodes the RAR 3.x stream, whose blocks are either LZ with prefix-code tables or PPM, and
 * queues the filters it finds on the shared window. ReadTables picks the block kind from its
 * header. Decode then loops, taking PPM characters with an escape character for control codes, or
 * LZ symbols for literals, matches, repeats, block ends and filter records. Both kinds of filter
 * record go through AddFilter, which identifies the program by its code's length and CRC-32,
 * remembers it by number for reuse, and hands a TFilter to the window. Tables, distance history,
 * PPM state and programs persist across solid entries, and Prepare clears them for a non-solid
 * entry.
 */
#include "archive/kinds/rar/rar3lz.h"

#include "archive/engine/arcutil.h"

namespace telvo::arc::rar {

namespace {
constexpr uint32_t kMainSymbols = 299, kDistSymbols = 60, kLowDistSymbols = 17, kRepSymbols = 28;
// All four tables' lengths are read as one array of this size.
constexpr uint32_t kTableSize = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepSymbols;
// Upper bound on the program numbers a stream may use.
constexpr size_t kMaxPrograms = 1024;

const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Sixty distance slots. Base adds up 2^bits, so slot 10 starts at 32 with 4 bits, which gives
// distances 33 to 48 after the +1.
struct TDistTable {
    uint32_t Base[60];
    uint8_t Bits[60];
    TDistTable() {
        static const uint8_t kBits[60] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,
                                          6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13,
                                          14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                          16, 16, 16, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18};
        uint32_t base = 0;
        for (int i = 0; i < 60; ++i) {
            Base[i] = base;
            Bits[i] = kBits[i];
            base += 1u << kBits[i];
        }
    }
};
const TDistTable kDist;

// A bit reader over a filter's own bytes; zeros past their end.
class TCodeBits {
public:
    TCodeBits(const uint8_t* data, uint32_t size) : FData(data), FSize(size) {}
    // Takes three bytes from the current byte and shifts away the bits already read. At bit offset
    // 3, the 24-bit value is shifted right by 5 and masked to 16 bits.
    uint32_t Peek16() const {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t at = FPos / 8 + i;
            v = (v << 8) | (at < FSize ? FData[at] : 0);
        }
        return (v >> (8 - FPos % 8)) & 0xFFFF;
    }
    void Skip(uint32_t n) { FPos += n; }
    uint32_t Bits(uint32_t n) {
        const uint32_t v = Peek16() >> (16 - n);
        Skip(n);
        return v;
    }
    // The VM's variable-length number.
    uint32_t Number() {
        const uint32_t data = Peek16();
        // The top two bits choose the form. 00 gives 4 bits in 6, so 0x1C00 yields 7. 01 gives 8
        // bits in 10, or, when the next nibble is zero, 0xFFFFFF00 or-ed with 8 bits in 14. 10
        // gives 16 bits and 11 gives 32.
        switch (data & 0xC000) {
            case 0:
                Skip(6);
                return (data >> 10) & 0xF;
            case 0x4000:
                if ((data & 0x3C00) == 0) {
                    Skip(14);
                    return 0xFFFFFF00u | ((data >> 2) & 0xFF);
                }
                Skip(10);
                return (data >> 6) & 0xFF;
            case 0x8000: {
                Skip(2);
                const uint32_t v = Peek16();
                Skip(16);
                return v;
            }
            default: {
                Skip(2);
                uint32_t v = Peek16() << 16;
                Skip(16);
                v |= Peek16();
                Skip(16);
                return v;
            }
        }
    }
    // True once reading has gone into the zero padding past the record.
    bool Past() const { return FPos > FSize * 8; }
    // Bytes consumed, counting a partly read byte as a whole one.
    uint32_t BytePos() const { return (FPos + 7) / 8; }

private:
    const uint8_t* FData;
    uint32_t FSize;
    uint32_t FPos = 0;
};

}  // namespace

bool TRar3Decoder::Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint) {
    uint64_t want = dictionary;
    // A small non-solid entry needs only its size plus two margins.
    if (!solid && sizeHint + TLzWindow::kMargin * 2 < want) want = sizeHint + TLzWindow::kMargin * 2;
    // A filter's block may be as long as the filter machine's memory,
    // whatever the dictionary.
    want = std::max<uint64_t>(want, 0x40000 + TLzWindow::kMargin * 2);
    if (!FWindow.Reserve(want, solid)) return false;
    // A non-solid entry starts with no tables, no programs, an empty history and escape character
    // 2.
    if (!solid) {
        FWindow.Reset();
        FTablesRead = false;
        FPpmBlock = false;
        FPpmEscape = 2;
        std::memset(FOldTable, 0, sizeof FOldTable);
        for (auto& d : FOldDist) d = 0;
        FLastLength = 0;
        FPrevLowDist = FLowDistRepeats = 0;
        FPrograms.clear();
        FLastProgram = 0;
    }
    return true;
}

bool TRar3Decoder::ReadTables() {
    // Tables start on a byte boundary.
    FIn.AlignByte();
    if (FIn.Low()) FIn.Refill();
    const uint32_t head = FIn.Peek16();
    // Bit 15 marks a PPM block, whose own header is read by the model.
    if (head & 0x8000) {
        FPpmBlock = true;
        return FPpm.Init(FIn, FPpmEscape);
    }
    FPpmBlock = false;
    // Each LZ block starts its low-distance repeats afresh.
    FPrevLowDist = 0;
    FLowDistRepeats = 0;
    // A clear bit 14 drops the lengths kept from the previous tables before they go to
    // ReadCodeLengths.
    if (!(head & 0x4000)) std::memset(FOldTable, 0, sizeof FOldTable);
    FIn.Skip(2);
    uint8_t table[kTableSize];
    if (!ReadCodeLengths(FIn, table, kTableSize, FOldTable)) return false;
    FTablesRead = true;
    FMain.Build(table, kMainSymbols);
    FDist.Build(table + kMainSymbols, kDistSymbols);
    FLowDist.Build(table + kMainSymbols + kDistSymbols, kLowDistSymbols);
    FRep.Build(table + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepSymbols);
    std::memcpy(FOldTable, table, sizeof FOldTable);
    return true;
}

// "1": new tables here; "00": the entry ends; "01": it ends and the next
// entry starts with new tables.
bool TRar3Decoder::ReadEndOfBlock() {
    const uint32_t bits = FIn.Peek16();
    bool newTable, newFile = false;
    if (bits & 0x8000) {
        newTable = true;
        FIn.Skip(1);
    } else {
        newFile = true;
        newTable = bits & 0x4000;
        FIn.Skip(2);
    }
    // When new tables are announced they are marked unread. So "01" leaves them for the next
    // entry's Decode, and false ends this entry.
    FTablesRead = !newTable;
    if (newFile) return false;
    if (!ReadTables()) Fail(TRarFault::BadData);
    return true;
}

void TRar3Decoder::ReadFilterLz() {
    // The low three bits code the record length. Values 0 to 5 give 1 to 6, value 6 gives the next
    // byte plus 7, and value 7 gives the next 16 bits.
    const uint32_t first = FIn.Bits(8);
    uint32_t length = (first & 7) + 1;
    if (length == 7)
        length = FIn.Bits(8) + 7;
    else if (length == 8)
        length = FIn.Bits(16);
    if (length == 0) Fail(TRarFault::BadData);
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length; ++i) {
        if (FIn.Low()) FIn.Refill();
        code[i] = uint8_t(FIn.Bits(8));
    }
    AddFilter(first, code.data(), length);
}

int TRar3Decoder::PpmChar() {
    const int c = FPpm.DecodeChar();
    // A negative value from the model means damaged data.
    if (c < 0) Fail(TRarFault::BadData);
    return c;
}

void TRar3Decoder::ReadFilterPpm() {
    const uint32_t first = uint32_t(PpmChar());
    uint32_t length = (first & 7) + 1;
    // The same length scheme as the LZ record, read from PPM characters. A 16-bit length comes
    // high byte first.
    if (length == 7) {
        length = uint32_t(PpmChar()) + 7;
    } else if (length == 8) {
        length = uint32_t(PpmChar()) << 8;
        length |= uint32_t(PpmChar());
    }
    if (length == 0) Fail(TRarFault::BadData);
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length; ++i) code[i] = uint8_t(PpmChar());
    AddFilter(first, code.data(), length);
}

void TRar3Decoder::AddFilter(uint32_t firstByte, const uint8_t* code, uint32_t size) {
    TCodeBits in(code, size);
    uint32_t number;
    // Bit 0x80 gives an explicit number, where 0 clears the list and any other value is one more
    // than the index. Without it, the last program is used again.
    if (firstByte & 0x80) {
        number = in.Number();
        if (number == 0) {
            FPrograms.clear();
        } else {
            --number;
        }
    } else {
        number = FLastProgram;
    }
    // The number may equal the list's size only to add a new program. With three known, number 3
    // is new.
    if (number > FPrograms.size() || number >= kMaxPrograms) Fail(TRarFault::BadData);
    FLastProgram = number;
    const bool fresh = number == FPrograms.size();
    uint32_t start = in.Number();
    if (firstByte & 0x40) start += 258;
    TFilter f;
    f.Rar3 = true;
    // The start is relative to the current window position, and bit 0x40 adds 258.
    f.Start = FWindow.Pos + start;
    if (firstByte & 0x20) {
        f.Length = in.Number();
    } else {
        // A new program with no explicit length gets 0, which is rejected below.
        f.Length = fresh ? 0 : FPrograms[number].LastLength;
    }
    uint32_t regs[7] = {};
    // Bit 0x10 is followed by a 7-bit mask of the registers that are given.
    if (firstByte & 0x10) {
        const uint32_t mask = in.Bits(7);
        for (uint32_t i = 0; i < 7; ++i)
            if (mask & (1u << i)) regs[i] = in.Number();
    }
    if (fresh) {
        const uint32_t codeSize = in.Number();
        // The code must fit inside the record's remaining bytes.
        if (codeSize == 0 || codeSize >= 0x10000 || in.BytePos() + codeSize > size) Fail(TRarFault::BadData);
        std::vector<uint8_t> program(codeSize);
        for (uint32_t i = 0; i < codeSize; ++i) program[i] = uint8_t(in.Bits(8));
        // The standard filters, known by their code's length and CRC-32.
        struct TKnown {
            uint32_t Size, Crc;
            TFilterType Type;
        };
        static const TKnown kKnown[] = {{53, 0xAD576887, TFilterType::E8},     {57, 0x3CD7E57E, TFilterType::E8E9},
                                        {120, 0x3769893F, TFilterType::Itanium}, {29, 0x0E06077D, TFilterType::Delta},
                                        {149, 0x1C2C5DC8, TFilterType::Rgb},    {216, 0xBC85E701, TFilterType::Audio}};
        const uint32_t crc = Crc32Of(program.data(), program.size());
        const TKnown* known = nullptr;
        for (const auto& k : kKnown)
            if (k.Size == codeSize && k.Crc == crc) known = &k;
        // Programs not in the table are refused, not run.
        if (!known) Fail(TRarFault::Unsupported);
        FPrograms.push_back({known->Type, 0});
    }
    // Stored so that later records for this program can leave out their length.
    FPrograms[number].LastLength = f.Length;
    f.Type = FPrograms[number].Type;
    // Parameters: delta and audio their channels in R0; RGB its line width
    // plus 3 in R0 and where red starts in R1.
    f.Channels = regs[0];
    f.PosR = regs[1];
    // Global data for the program: standard filters take none.
    if (firstByte & 0x08) {
        const uint32_t dataSize = in.Number();
        if (dataSize > 0x2000) Fail(TRarFault::BadData);
    }
    // Reading past the record's end means it was cut short.
    if (in.Past()) Fail(TRarFault::BadData);
    // Filters cover at most 256 KiB, and delta, RGB and audio filters at most 128 KiB.
    if (f.Length == 0 || f.Length > 0x40000) Fail(TRarFault::BadData);
    if ((f.Type == TFilterType::Delta || f.Type == TFilterType::Rgb || f.Type == TFilterType::Audio) &&
        f.Length > 0x20000)
        Fail(TRarFault::BadData);
    FWindow.AddFilter(f);
}

void TRar3Decoder::Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink) {
    TLzWindow& w = FWindow;
    w.BeginFile(&sink, size);
    // Filters queued for an earlier entry are dropped.
    w.ClearFilters();
    FIn.Start(&source);
    if (!FTablesRead && !ReadTables()) Fail(TRarFault::BadData);
    // Output past the entry's size is allowed for a window's worth (the
    // stream may end after it); more is damage.
    const uint64_t bound = size + w.Size();
    for (;;) {
        if (FIn.Low()) FIn.Refill();
        // A stream that ends without its end code ends with its data.
        if (FIn.Eof() && FIn.Exhausted() && w.FileDecoded() >= size) break;
        if (w.Pos >= w.Limit) {
            w.Flush();
            if (w.FileDecoded() > bound) Fail(TRarFault::BadData);
            if (w.Pos >= w.Limit) Fail(TRarFault::BadData);
        }
        // Characters other than the escape are literals. After an escape, the next character
        // decides: 0 reads new tables, 2 ends the entry, 3 reads a filter, 4 copies a match
        // (3-byte distance + 2, length + 32), 5 repeats the last byte length + 4 times, and any
        // other value writes the escape itself.
        if (FPpmBlock) {
            const int ch = PpmChar();
            if (ch != FPpmEscape) {
                w.PutByte(uint8_t(ch));
                continue;
            }
            const int next = PpmChar();
            switch (next) {
                case 0:
                    if (!ReadTables()) Fail(TRarFault::BadData);
                    continue;
                case 2:
                    goto done;
                case 3:
                    ReadFilterPpm();
                    continue;
                case 4: {
                    uint32_t dist = 0;
                    // For example, bytes 0, 0, 5 and then length 10 copy 42 bytes from distance 7.
                    for (int i = 0; i < 3; ++i) dist = (dist << 8) | uint32_t(PpmChar());
                    const uint32_t length = uint32_t(PpmChar());
                    w.Copy(length + 32, dist + 2);
                    continue;
                }
                case 5: {
                    const uint32_t length = uint32_t(PpmChar());
                    w.Copy(length + 4, 1);
                    continue;
                }
                default:
                    w.PutByte(uint8_t(ch));
                    continue;
            }
        }
        const uint32_t sym = FMain.Decode(FIn);
        if (sym < 256) {
            w.PutByte(uint8_t(sym));
            continue;
        }
        // Codes 271 to 298 are full matches.
        if (sym >= 271) {
            const uint32_t ls = sym - 271;
            uint32_t length = kLengthBase[ls] + 3 + FIn.Bits(kLengthBits[ls]);
            const uint32_t ds = FDist.Decode(FIn);
            if (ds >= 60) Fail(TRarFault::BadData);
            uint32_t dist = kDist.Base[ds] + 1;
            const uint32_t bits = kDist.Bits[ds];
            if (bits > 0) {
                // Slots above 9 read all but the low 4 bits directly and take those 4 from
                // FLowDist. Code 16 there reuses the previous low part for this match and the next
                // 15.
                if (ds > 9) {
                    if (bits > 4) dist += FIn.Bits(bits - 4) << 4;
                    if (FLowDistRepeats > 0) {
                        --FLowDistRepeats;
                        dist += FPrevLowDist;
                    } else {
                        const uint32_t low = FLowDist.Decode(FIn);
                        if (low == 16) {
                            FLowDistRepeats = 16 - 1;
                            dist += FPrevLowDist;
                        } else {
                            dist += low;
                            FPrevLowDist = low;
                        }
                    }
                } else {
                    dist += FIn.Bits(bits);
                }
            }
            // Distances of 0x2000 or more add 1 to the length, and 0x40000 or more add 2.
            if (dist >= 0x2000) {
                ++length;
                if (dist >= 0x40000) ++length;
            }
            // History is shifted with the newest distance first.
            FOldDist[3] = FOldDist[2];
            FOldDist[2] = FOldDist[1];
            FOldDist[1] = FOldDist[0];
            FOldDist[0] = dist;
            FLastLength = length;
            w.Copy(length, dist);
            continue;
        }
        // Code 256 ends the block, and false from ReadEndOfBlock ends the entry.
        if (sym == 256) {
            if (!ReadEndOfBlock()) break;
            continue;
        }
        if (sym == 257) {
            ReadFilterLz();
            continue;
        }
        if (sym == 258) {
            // Code 258 repeats the last length at the newest distance. It does nothing before any
            // match.
            if (FLastLength) w.Copy(FLastLength, FOldDist[0]);
            continue;
        }
        // Codes 259 to 262 take history entry 0 to 3 and move it to the front. For example, 261
        // moves entry 2 up and shifts entries 0 and 1 down.
        if (sym < 263) {
            const uint32_t index = sym - 259;
            const uint32_t dist = FOldDist[index];
            for (uint32_t i = index; i > 0; --i) FOldDist[i] = FOldDist[i - 1];
            FOldDist[0] = dist;
            const uint32_t ls = FRep.Decode(FIn);
            if (ls >= 28) Fail(TRarFault::BadData);
            const uint32_t length = kLengthBase[ls] + 2 + FIn.Bits(kLengthBits[ls]);
            FLastLength = length;
            w.Copy(length, dist);
            continue;
        }
        // Codes 263 to 270 are length-2 matches with short distances.
        const uint32_t ss = sym - 263;
        const uint32_t dist = kShortBase[ss] + 1 + FIn.Bits(kShortBits[ss]);
        FOldDist[3] = FOldDist[2];
        FOldDist[2] = FOldDist[1];
        FOldDist[1] = FOldDist[0];
        FOldDist[0] = dist;
        FLastLength = 2;
        w.Copy(2, dist);
    }
done:
    w.FinishFile();
    // The bytes written must equal the entry's size.
    if (w.FileWritten() != size) Fail(TRarFault::BadData);
}

}  // namespace telvo::arc::rar
