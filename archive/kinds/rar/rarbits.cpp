/*
 * Low-level helpers for the decoders: a zero-filled block that a huge request of 2 MiB or more
 * places in a 2 MiB-aligned anonymous mapping, a bit reader over a sliding buffer refilled from a
 * source, and canonical Huffman tables with a quick lookup by prefix. ReadCodeLengths builds a
 * THuffman for the 20-symbol length code and reads a table's lengths through it, from the same
 * TBitInput the caller then decodes with.
 */
#include "archive/kinds/rar/rarbits.h"

#include <sys/mman.h>

#include <cstdlib>

namespace telvo::arc::rar {

bool TZeroedBlock::Allocate(size_t size, bool huge) {
    Free();
    constexpr size_t kHuge = size_t(2) << 20;
    if (!huge || size < kHuge) {
        FData = static_cast<uint8_t*>(std::calloc(size, 1));
        return FData != nullptr;
    }
    // The extra 2 MiB lets the start move up to the next 2 MiB boundary and still hold size bytes;
    // anonymous pages start zeroed, like calloc's.
    const size_t mapped = size + kHuge;
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return false;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(map) + kHuge - 1) & ~uintptr_t(kHuge - 1);
    ::madvise(reinterpret_cast<void*>(at), size, MADV_HUGEPAGE);
    // Free must unmap from this unaligned start, with the full length.
    FMap = map;
    FMapped = mapped;
    FData = reinterpret_cast<uint8_t*>(at);
    return true;
}

void TZeroedBlock::Free() {
    if (FMap)
        ::munmap(FMap, FMapped);
    else
        std::free(FData);
    FData = nullptr;
    FMap = nullptr;
    FMapped = 0;
}

void TBitInput::Refill() {
    if (FEof) {
        // The padding allows a symbol past the end; more is damage.
        if (FPos > FEnd + 16) Fail(TRarFault::Truncated);
        FLimit = FEnd + 16;
        return;
    }
    // Up to kKeep bytes behind the read position stay, so SeekByte can step back; FBase is the
    // absolute offset of buffer index 0.
    const size_t from = FPos > kKeep ? FPos - kKeep : 0;
    const size_t keep = FEnd - from;
    std::memmove(FBuffer.get(), FBuffer.get() + from, keep);
    FBase += from;
    FPos -= from;
    FEnd = keep;
    while (FEnd < kSize) {
        const size_t n = FSource->Read(FBuffer.get() + FEnd, kSize - FEnd);
        if (n == 0) {
            FEof = true;
            break;
        }
        FEnd += n;
    }
    // Zeros after the data make reads past the end give zero bits.
    std::memset(FBuffer.get() + FEnd, 0, kPad);
    FLimit = FEof ? FEnd + 16 : FEnd - kAhead;
    if (FEof && FPos > FEnd + 16) Fail(TRarFault::Truncated);
}

uint8_t TBitInput::SlowByte() {
    if (!FEof) {
        Refill();
        if (FPos < FEnd) return FBuffer[FPos++];
    }
    // Past the end each call gives zero; more than 32 such bytes mean a truncated stream.
    if (++FOverrun > 32) Fail(TRarFault::Truncated);
    return 0;
}

void TBitInput::SeekByte(uint64_t at) {
    // Only offsets still in the buffer can be reached, up to 8 bytes into the padding.
    if (at < FBase || at > FBase + FEnd + 8) Fail(TRarFault::BadData);
    FPos = size_t(at - FBase);
    FBit = 0;
}

void THuffman::Build(const uint8_t* lengths, uint32_t count) {
    uint32_t lengthCount[16] = {};
    for (uint32_t i = 0; i < count; ++i) ++lengthCount[lengths[i] & 15];
    lengthCount[0] = 0;
    FLimit[0] = 0;
    FPosition[0] = 0;
    uint32_t upper = 0;
    // FLimit[len] is the first left-justified 16-bit code past those of length len; FPosition[len]
    // indexes FSymbols at its first symbol. For lengths {1,2,2}: FLimit[1]=0x8000,
    // FLimit[2]=0x10000, FPosition[2]=1.
    for (int len = 1; len < 16; ++len) {
        upper += lengthCount[len];
        FLimit[len] = upper << (16 - len);
        upper *= 2;
        FPosition[len] = FPosition[len - 1] + lengthCount[len - 1];
    }
    uint32_t fill[16];
    std::memcpy(fill, FPosition, sizeof fill);
    std::memset(FSymbols, 0, sizeof FSymbols);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned len = lengths[i] & 15;
        if (len) FSymbols[fill[len]++] = uint16_t(i);
    }
    FCount = count;
    unsigned len = 1;
    for (uint32_t code = 0; code < (1u << kQuickBits); ++code) {
        const uint32_t bits = code << (16 - kQuickBits);
        while (len < 16 && bits >= FLimit[len]) ++len;
        if (len > kQuickBits) {
            // Longer codes: decoded by the slow path, which FLimit[kQuickBits] selects.
            FQuickLen[code] = 0;
            FQuickSym[code] = 0;
            continue;
        }
        FQuickLen[code] = uint8_t(len);
        // For {1,2,2}, prefix 0xC000 gives 1 + (0x4000 >> 14) = 2, the third symbol.
        uint32_t pos = FPosition[len] + ((bits - FLimit[len - 1]) >> (16 - len));
        if (pos >= count) pos = 0;
        FQuickSym[code] = FSymbols[pos];
    }
}

bool ReadCodeLengths(TBitInput& in, uint8_t* lengths, uint32_t size, const uint8_t* previous) {
    uint8_t codeLengths[20];
    // A 15 followed by 0 is a literal 15; followed by n it is n + 2 zeros, so 15 then 3 gives 5.
    for (uint32_t i = 0; i < 20;) {
        if (in.Low()) in.Refill();
        const uint32_t len = in.Bits(4);
        if (len == 15) {
            uint32_t zeros = in.Bits(4);
            if (zeros == 0) {
                codeLengths[i++] = 15;
            } else {
                for (zeros += 2; zeros > 0 && i < 20; --zeros) codeLengths[i++] = 0;
            }
        } else {
            codeLengths[i++] = uint8_t(len);
        }
    }
    THuffman code;
    code.Build(codeLengths, 20);
    for (uint32_t i = 0; i < size;) {
        if (in.Low()) in.Refill();
        const uint32_t n = code.Decode(in);
        if (n < 16) {
            // With previous, the value is added modulo 16 to the old table's length.
            lengths[i] = uint8_t(previous ? (n + previous[i]) & 0xF : n);
            ++i;
        } else if (n < 18) {
            const uint32_t count = n == 16 ? in.Bits(3) + 3 : in.Bits(7) + 11;
            if (i == 0) return false;
            for (uint32_t k = 0; k < count && i < size; ++k, ++i) lengths[i] = lengths[i - 1];
        } else {
            const uint32_t count = n == 18 ? in.Bits(3) + 3 : in.Bits(7) + 11;
            for (uint32_t k = 0; k < count && i < size; ++k) lengths[i++] = 0;
        }
    }
    return true;
}

}  // namespace telvo::arc::rar
