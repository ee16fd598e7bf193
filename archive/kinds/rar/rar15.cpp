/*
 * Decodes RAR 1.5 compressed data into a sliding window. It uses adaptive tables: each entry holds
 * a symbol in its high byte and a use counter in its low byte, and an entry moves forward as it is
 * used. Flag bits from the stream pick, for each step, a literal (HuffDecode), a long match
 * (LongLZ) or a short match (ShortLZ). Running averages such as FAvrPlc, FAvrLn1 and FAvrLn2 pick
 * which code table each step reads with. Prepare must run before Decode. In solid mode the second
 * and later calls keep the window, tables and averages from the file before.
 */
#include "archive/kinds/rar/rar15.h"

namespace telvo::arc::rar {

namespace {
constexpr uint32_t kStartL1 = 2, kStartL2 = 3, kStartHf0 = 4, kStartHf1 = 5, kStartHf2 = 5, kStartHf3 = 6,
                   kStartHf4 = 8;
const uint32_t kDecL1[] = {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf200, 0xffff};
const uint32_t kPosL1[] = {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32};
const uint32_t kDecL2[] = {0xa000, 0xc000, 0xd000, 0xe000, 0xea00, 0xee00, 0xf000, 0xf200, 0xf240, 0xffff};
const uint32_t kPosL2[] = {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36};
const uint32_t kDecHf0[] = {0x8000, 0xc000, 0xe000, 0xf200, 0xf200, 0xf200, 0xf200, 0xf200, 0xffff};
const uint32_t kPosHf0[] = {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33};
const uint32_t kDecHf1[] = {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff};
const uint32_t kPosHf1[] = {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127};
const uint32_t kDecHf2[] = {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff};
const uint32_t kPosHf2[] = {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0};
const uint32_t kDecHf3[] = {0x800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff};
const uint32_t kPosHf3[] = {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0};
const uint32_t kDecHf4[] = {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
const uint32_t kPosHf4[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0};
const uint32_t kShortLen1[] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0};
const uint32_t kShortXor1[] = {0, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
const uint32_t kShortLen2[] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0};
const uint32_t kShortXor2[] = {0, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
}  // namespace

// Returns false only when the window cannot be reserved. The model state is reset for a non-solid
// file and for the first solid one.
bool TRar15Decoder::Prepare(uint64_t dictionary, bool solid, uint64_t sizeHint) {
    uint64_t want = std::max<uint64_t>(dictionary, 0x10000);
    // A non-solid file needs no more than its own size plus two margins. For example, a 4 MiB
    // dictionary with sizeHint 1000 reserves 1000 + 2*kMargin.
    if (!solid && sizeHint + TLzWindow::kMargin * 2 < want) want = sizeHint + TLzWindow::kMargin * 2;
    if (!FWindow.Reserve(want, solid)) return false;
    if (!solid || !FStarted) {
        FWindow.Reset();
        FAvrPlcB = FAvrLn1 = FAvrLn2 = FAvrLn3 = FNumHuf = FBuf60 = 0;
        FAvrPlc = 0x3500;
        FMaxDist3 = 0x2001;
        FNhfb = FNlzb = 0x80;
        for (auto& d : FOldDist) d = 0;
        FOldDistPtr = 0;
        FLastDist = FLastLength = 0;
        InitHuff();
        FStarted = true;
    }
    return true;
}

void TRar15Decoder::InitHuff() {
    for (uint32_t i = 0; i < 256; ++i) {
        FChSet[i] = FChSetB[i] = uint16_t(i << 8);
        FChSetA[i] = uint16_t(i);
        // Set C starts with (256 - i) & 0xFF in its high byte: entry 0 holds 0, entry 1 holds
        // 0xFF, entry 255 holds 1.
        FChSetC[i] = uint16_t(((~i + 1) & 0xFF) << 8);
    }
    std::memset(FNToPl, 0, sizeof FNToPl);
    std::memset(FNToPlB, 0, sizeof FNToPlB);
    std::memset(FNToPlC, 0, sizeof FNToPlC);
    CorrHuff(FChSetB, FNToPlB);
}

// Sets the counters by bands of 32 entries: entries 0..31 get 7 and entries 224..255 get 0.
// numToPlace[c] is the first index of band c (numToPlace[6] = 32, numToPlace[0] = 224). An entry
// whose counter is c therefore swaps into band c.
void TRar15Decoder::CorrHuff(uint16_t* charSet, uint8_t* numToPlace) {
    for (int i = 7; i >= 0; --i)
        for (int j = 0; j < 32; ++j, ++charSet) *charSet = uint16_t((*charSet & ~0xFF) | i);
    std::memset(numToPlace, 0, 256);
    for (int i = 6; i >= 0; --i) numToPlace[i] = uint8_t((7 - i) * 32);
}

// Keeps the top 12 bits of num. Each table threshold not above num adds one bit to the code length
// startPos, and that many bits are skipped. Example with kDecL1: 0x9000 passes 0x8000 but not
// 0xa000, so startPos becomes 3. The result is ((0x9000 - 0x8000) >> 13) + kPosL1[3] = 2. The last
// threshold of 0xffff stops the loop, because a masked num is at most 0xFFF0.
uint32_t TRar15Decoder::DecodeNum(uint32_t num, uint32_t startPos, const uint32_t* decTab, const uint32_t* posTab) {
    int i = 0;
    for (num &= 0xFFF0; decTab[i] <= num; ++i) ++startPos;
    FIn.Skip(startPos);
    return ((num - (i ? decTab[i - 1] : 0)) >> (16 - startPos)) + posTab[startPos];
}

void TRar15Decoder::CopyString(uint32_t distance, uint32_t length) {
    // FLeft may go below zero here, and that ends Decode's loop.
    FLeft -= length;
    FWindow.Copy(length, distance);
}

void TRar15Decoder::GetFlagsBuf() {
    const uint32_t place = DecodeNum(FIn.Peek16(), kStartHf2, kDecHf2, kPosHf2);
    // A place of 256 or more leaves FFlagBuf as it was.
    if (place >= 256) return;
    uint32_t flags, newPlace;
    for (;;) {
        flags = FChSetC[place];
        FFlagBuf = flags >> 8;
        newPlace = FNToPlC[flags++ & 0xFF]++;
        // A counter that wraps to zero rescales the whole set and tries again. Otherwise the entry
        // swaps with the first one of its new counter band.
        if ((flags & 0xFF) != 0) break;
        CorrHuff(FChSetC, FNToPlC);
    }
    FChSetC[place] = FChSetC[newPlace];
    FChSetC[newPlace] = uint16_t(flags);
}

void TRar15Decoder::ShortLZ() {
    FNumHuf = 0;
    uint32_t bits = FIn.Peek16();
    // After two repeats in a row, a single bit decides whether the last match is repeated again.
    if (FLCount == 2) {
        FIn.Skip(1);
        if (bits >= 0x8000) {
            CopyString(FLastDist, FLastLength);
            return;
        }
        bits <<= 1;
        FLCount = 0;
    }
    bits = (bits >> 8) & 0xFF;
    uint32_t length = 0;
    if (FAvrLn1 < 37) {
        for (;; ++length) {
            const uint32_t len = length == 1 ? FBuf60 + 3 : kShortLen1[length];
            // The mask keeps the top len bits. Example with len 3 (index 1, FBuf60 0): the mask is
            // 0xE0, and 0xA5 ^ 0xa0 = 0x05 gives 0 under it, so length is 1. Index 15 stops the
            // search whatever the bits are.
            if (length >= 15 || ((bits ^ kShortXor1[length]) & (~(0xFFu >> len) & 0xFF)) == 0) {
                FIn.Skip(len);
                break;
            }
        }
    } else {
        for (;; ++length) {
            const uint32_t len = length == 3 ? FBuf60 + 3 : kShortLen2[length];
            if (length >= 15 || ((bits ^ kShortXor2[length]) & (~(0xFFu >> len) & 0xFF)) == 0) {
                FIn.Skip(len);
                break;
            }
        }
    }
    // Codes 9 to 14 are not plain short matches. Code 9 repeats the last match. Code 14 reads an
    // explicit distance. Codes 10 to 13 reuse a distance from the ring of four.
    if (length >= 9) {
        if (length == 9) {
            ++FLCount;
            CopyString(FLastDist, FLastLength);
            return;
        }
        if (length == 14) {
            FLCount = 0;
            length = DecodeNum(FIn.Peek16(), kStartL2, kDecL2, kPosL2) + 5;
            // This peek follows the bits DecodeNum skipped. Forcing the top bit gives a distance
            // in 0x8000..0xFFFF.
            const uint32_t distance = (FIn.Peek16() >> 1) | 0x8000;
            FIn.Skip(15);
            FLastLength = length;
            FLastDist = distance;
            CopyString(distance, length);
            return;
        }
        FLCount = 0;
        const uint32_t saveLength = length;
        // Codes 10 to 13 give k = 1..4, and (FOldDistPtr - k) & 3 selects the k-th most recent
        // distance.
        const uint32_t distance = FOldDist[(FOldDistPtr - (length - 9)) & 3];
        length = DecodeNum(FIn.Peek16(), kStartL1, kDecL1, kPosL1) + 2;
        // This pair makes no copy. It toggles FBuf60, which changes the code length for index 1
        // (or 3) in later short codes.
        if (length == 0x101 && saveLength == 10) {
            FBuf60 ^= 1;
            return;
        }
        if (distance > 256) ++length;
        if (distance >= FMaxDist3) ++length;
        FOldDist[FOldDistPtr++] = distance;
        FOldDistPtr &= 3;
        FLastLength = length;
        FLastDist = distance;
        CopyString(distance, length);
        return;
    }
    // Codes 0 to 8 take their distance from set A. The chosen entry swaps one place toward the
    // front, the distance is its value plus one, and the length is the code plus 2.
    FLCount = 0;
    FAvrLn1 += length;
    FAvrLn1 -= FAvrLn1 >> 4;
    int place = int(DecodeNum(FIn.Peek16(), kStartHf2, kDecHf2, kPosHf2) & 0xFF);
    uint32_t distance = FChSetA[place];
    if (--place != -1) {
        const uint16_t last = FChSetA[place];
        FChSetA[place + 1] = last;
        FChSetA[place] = uint16_t(distance);
    }
    length += 2;
    FOldDist[FOldDistPtr++] = ++distance;
    FOldDistPtr &= 3;
    FLastLength = length;
    FLastDist = distance;
    CopyString(distance, length);
}

void TRar15Decoder::LongLZ() {
    FNumHuf = 0;
    // FNlzb and FNhfb rise and halve against each other. Decode compares the two to decide which
    // of LongLZ and HuffDecode a flag pattern selects.
    FNlzb += 16;
    if (FNlzb > 0xFF) {
        FNlzb = 0x90;
        FNhfb >>= 1;
    }
    const uint32_t oldAvr2 = FAvrLn2;
    uint32_t bits = FIn.Peek16();
    uint32_t length;
    if (FAvrLn2 >= 122) {
        length = DecodeNum(bits, kStartL2, kDecL2, kPosL2);
    } else if (FAvrLn2 >= 64) {
        length = DecodeNum(bits, kStartL1, kDecL1, kPosL1);
    } else if (bits < 0x100) {
        length = bits;
        FIn.Skip(16);
    } else {
        for (length = 0; ((bits << length) & 0x8000) == 0; ++length) {
        }
        FIn.Skip(length + 1);
    }
    FAvrLn2 += length;
    FAvrLn2 -= FAvrLn2 >> 5;
    bits = FIn.Peek16();
    uint32_t place;
    if (FAvrPlcB > 0x28FF)
        place = DecodeNum(bits, kStartHf2, kDecHf2, kPosHf2);
    else if (FAvrPlcB > 0x6FF)
        place = DecodeNum(bits, kStartHf1, kDecHf1, kPosHf1);
    else
        place = DecodeNum(bits, kStartHf0, kDecHf0, kPosHf0);
    FAvrPlcB += place;
    FAvrPlcB -= FAvrPlcB >> 8;
    uint32_t distance, newPlace;
    for (;;) {
        distance = FChSetB[place & 0xFF];
        newPlace = FNToPlB[distance++ & 0xFF]++;
        if (!(distance & 0xFF))
            CorrHuff(FChSetB, FNToPlB);
        else
            break;
    }
    FChSetB[place & 0xFF] = FChSetB[newPlace];
    FChSetB[newPlace] = uint16_t(distance);
    // The table symbol gives the high byte, and the next 8 stream bits give the low byte. The
    // whole value is shifted down one bit, so only 7 bits are consumed. Example: symbol 3 with
    // peek byte 0xAB gives 0x3AB >> 1 = 0x1D5.
    distance = ((distance & 0xFF00) | (FIn.Peek16() >> 8)) >> 1;
    FIn.Skip(7);
    const uint32_t oldAvr3 = FAvrLn3;
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= FMaxDist3) {
            ++FAvrLn3;
            FAvrLn3 -= FAvrLn3 >> 8;
        } else if (FAvrLn3 > 0) {
            --FAvrLn3;
        }
    }
    length += 3;
    if (distance >= FMaxDist3) ++length;
    if (distance <= 256) length += 8;
    // The old averages set FMaxDist3 for the next match. This match's length has already used the
    // previous value.
    if (oldAvr3 > 0xB0 || (FAvrPlc >= 0x2A00 && oldAvr2 < 0x40))
        FMaxDist3 = 0x7F00;
    else
        FMaxDist3 = 0x2001;
    FOldDist[FOldDistPtr++] = distance;
    FOldDistPtr &= 3;
    FLastLength = length;
    FLastDist = distance;
    CopyString(distance, length);
}

void TRar15Decoder::HuffDecode() {
    const uint32_t bits = FIn.Peek16();
    int place;
    if (FAvrPlc > 0x75FF)
        place = int(DecodeNum(bits, kStartHf4, kDecHf4, kPosHf4));
    else if (FAvrPlc > 0x5DFF)
        place = int(DecodeNum(bits, kStartHf3, kDecHf3, kPosHf3));
    else if (FAvrPlc > 0x35FF)
        place = int(DecodeNum(bits, kStartHf2, kDecHf2, kPosHf2));
    else if (FAvrPlc > 0x0DFF)
        place = int(DecodeNum(bits, kStartHf1, kDecHf1, kPosHf1));
    else
        place = int(DecodeNum(bits, kStartHf0, kDecHf0, kPosHf0));
    place &= 0xFF;
    if (FStMode) {
        // Only a place of 0 with bits at or below 0xFFF becomes -1, the escape. Every other place
        // moves down by one, and place 0 becomes literal 0xFF.
        if (place == 0 && bits > 0xFFF) place = 0x100;
        if (--place == -1) {
            const uint32_t b = FIn.Peek16();
            FIn.Skip(1);
            // One bit leaves FStMode. Otherwise a match of 3 or 4 bytes follows, with its distance
            // built from a table code shifted left 5 plus 5 more bits.
            if (b & 0x8000) {
                FNumHuf = FStMode = 0;
                return;
            }
            const uint32_t length = (b & 0x4000) ? 4 : 3;
            FIn.Skip(1);
            uint32_t distance = DecodeNum(FIn.Peek16(), kStartHf2, kDecHf2, kPosHf2);
            distance = (distance << 5) | (FIn.Peek16() >> 11);
            FIn.Skip(5);
            CopyString(distance, length);
            return;
        }
    } else if (FNumHuf++ >= 16 && FFlagsCnt == 0) {
        FStMode = 1;
    }
    place &= 0xFF;
    FAvrPlc += uint32_t(place);
    FAvrPlc -= FAvrPlc >> 8;
    FNhfb += 16;
    if (FNhfb > 0xFF) {
        FNhfb = 0x90;
        FNlzb >>= 1;
    }
    FWindow.PutByte(uint8_t(FChSet[place] >> 8));
    --FLeft;
    uint32_t cur, newPlace;
    for (;;) {
        cur = FChSet[place];
        newPlace = FNToPl[cur++ & 0xFF]++;
        // A counter above 0xA1 rescales the set before the swap.
        if ((cur & 0xFF) > 0xA1)
            CorrHuff(FChSet, FNToPl);
        else
            break;
    }
    FChSet[place] = FChSet[newPlace];
    FChSet[newPlace] = uint16_t(cur);
}

void TRar15Decoder::Decode(TPackedSource& source, uint64_t size, TUnpackSink& sink) {
    TLzWindow& w = FWindow;
    w.BeginFile(&sink, size);
    FIn.Start(&source);
    FFlagsCnt = 0;
    FFlagBuf = 0;
    FStMode = 0;
    FLCount = 0;
    // FLeft is one less than the bytes still to produce. A size of 0 reads no flags and decodes
    // nothing, and only the final size check runs.
    FLeft = int64_t(size) - 1;
    if (FLeft >= 0) {
        if (FIn.Low()) FIn.Refill();
        GetFlagsBuf();
        FFlagsCnt = 8;
    }
    const uint64_t bound = size + w.Size();
    while (FLeft >= 0) {
        if (FIn.Low()) FIn.Refill();
        if (w.Pos >= w.Limit) {
            w.Flush();
            // Decoding more than size plus a window's worth, or a window still full after a flush,
            // means the stream does not match its declared size.
            if (w.FileDecoded() > bound) Fail(TRarFault::BadData);
            if (w.Pos >= w.Limit) Fail(TRarFault::BadData);
        }
        if (FStMode) {
            HuffDecode();
            continue;
        }
        if (--FFlagsCnt < 0) {
            GetFlagsBuf();
            FFlagsCnt = 7;
        }
        // A flag of 1 picks LongLZ or HuffDecode, depending on FNlzb against FNhfb. The pattern 01
        // picks the other one, and 00 picks ShortLZ. FFlagsCnt counts the bits left in FFlagBuf.
        if (FFlagBuf & 0x80) {
            FFlagBuf <<= 1;
            if (FNlzb > FNhfb)
                LongLZ();
            else
                HuffDecode();
        } else {
            FFlagBuf <<= 1;
            if (--FFlagsCnt < 0) {
                GetFlagsBuf();
                FFlagsCnt = 7;
            }
            if (FFlagBuf & 0x80) {
                FFlagBuf <<= 1;
                if (FNlzb > FNhfb)
                    HuffDecode();
                else
                    LongLZ();
            } else {
                FFlagBuf <<= 1;
                ShortLZ();
            }
        }
    }
    w.FinishFile();
    if (w.FileWritten() != size) Fail(TRarFault::BadData);
}

}  // namespace telvo::arc::rar
