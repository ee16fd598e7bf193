#pragma once
// What every RAR decoder shares: the error it throws, the packed bytes it
// reads (chunk by chunk, most significant bit first, with zero padding
// after the end so that a symbol never reads outside the buffer), the
// canonical prefix-code tables (one lookup for short codes), and the sink
// that takes decoded bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace telvo::arc::rar {

enum class TRarFault {
    BadData,      // the packed data breaks the format
    Truncated,    // the packed data ends too early
    NoMemory,     // a window or model could not be allocated
    Unsupported,  // a method or filter this decoder does not know
    Read,         // the packed data could not be read
    Stopped,      // the sink asked to stop
};

struct TRarError {
    TRarFault Fault;
};

[[noreturn]] inline void Fail(TRarFault f) { throw TRarError{f}; }

// A zeroed block for a window or a model. With huge, a large one is mapped
// on 2 MiB boundaries and marked for huge pages: a decoder that runs
// through a 4 MiB window then takes two page faults instead of a thousand.
// (A model touches its memory sparsely: there small pages keep it small.)
class TZeroedBlock {
public:
    TZeroedBlock() = default;
    TZeroedBlock(const TZeroedBlock&) = delete;
    TZeroedBlock& operator=(const TZeroedBlock&) = delete;
    ~TZeroedBlock() { Free(); }
    // False without the memory; the old block is gone either way.
    bool Allocate(size_t size, bool huge);
    void Free();
    uint8_t* Data() const { return FData; }
    void Swap(TZeroedBlock& other) {
        std::swap(FData, other.FData);
        std::swap(FMap, other.FMap);
        std::swap(FMapped, other.FMapped);
    }

private:
    uint8_t* FData = nullptr;
    void* FMap = nullptr;
    size_t FMapped = 0;
};

// The packed bytes of one entry, across volumes and through the cipher.
class TPackedSource {
public:
    virtual ~TPackedSource() = default;
    // Up to n bytes; 0 at the end. Throws TRarError when it cannot read.
    virtual size_t Read(uint8_t* buffer, size_t n) = 0;
};

// Where decoded bytes go; false stops the decoder.
class TUnpackSink {
public:
    virtual ~TUnpackSink() = default;
    virtual bool Write(const uint8_t* data, size_t n) = 0;
};

class TBitInput {
public:
    static constexpr size_t kSize = 0x10000;
    static constexpr size_t kPad = 64;    // zeros after the data
    static constexpr size_t kKeep = 32;   // bytes kept before the position at a refill
    static constexpr size_t kAhead = 40;  // a symbol and its extra bits fit in this

    TBitInput() : FBuffer(std::make_unique<uint8_t[]>(kSize + kPad)) {}

    void Start(TPackedSource* source) {
        FSource = source;
        FPos = FEnd = 0;
        FBit = 0;
        FBase = 0;
        FEof = false;
        Refill();
    }

    // Whether the position passed the point where a refill is due.
    bool Low() const { return FPos >= FLimit; }
    // Reads on when the data goes on; past the end by more than a symbol
    // the data is truncated.
    void Refill();
    // All packed data is in the buffer and the position is at or past its
    // last byte.
    bool Exhausted() const { return FEof && FPos + (FBit ? 1 : 0) >= FEnd; }
    bool Eof() const { return FEof; }
    // Bytes of the buffer from the position on.
    size_t Remaining() const { return FEnd > FPos ? FEnd - FPos : 0; }

    // The next 16 bits, most significant first.
    uint32_t Peek16() const {
        uint32_t v;
        std::memcpy(&v, FBuffer.get() + FPos, 4);
        return (__builtin_bswap32(v) << FBit) >> 16;
    }
    // The next 32 bits.
    uint32_t Peek32() const {
        uint64_t v;
        std::memcpy(&v, FBuffer.get() + FPos, 8);
        return uint32_t((__builtin_bswap64(v) << FBit) >> 32);
    }
    void Skip(unsigned n) {
        FBit += n;
        FPos += FBit >> 3;
        FBit &= 7;
    }
    // n bits (0 to 16).
    uint32_t Bits(unsigned n) {
        const uint32_t v = n ? Peek16() >> (16 - n) : 0;
        Skip(n);
        return v;
    }
    // n bits (0 to 32).
    uint32_t LongBits(unsigned n) {
        const uint32_t v = n ? uint32_t(uint64_t(Peek32()) >> (32 - n)) : 0;
        Skip(n);
        return v;
    }
    void AlignByte() {
        if (FBit) {
            FBit = 0;
            ++FPos;
        }
    }
    // A byte at a byte boundary (PPMd's range coder reads this way); zeros
    // past the end, for a few bytes.
    uint8_t Byte() { return FPos < FEnd ? FBuffer[FPos++] : SlowByte(); }

    // Absolute positions in the entry's packed stream.
    uint64_t BitPosition() const { return (FBase + FPos) * 8 + FBit; }
    uint64_t BytePosition() const { return FBase + FPos; }
    // Moves to an absolute byte position still in the buffer.
    void SeekByte(uint64_t at);

private:
    uint8_t SlowByte();
    std::unique_ptr<uint8_t[]> FBuffer;
    TPackedSource* FSource = nullptr;
    size_t FPos = 0, FEnd = 0, FLimit = 0;
    unsigned FBit = 0;
    uint64_t FBase = 0;  // absolute offset of FBuffer[0]
    bool FEof = false;
    unsigned FOverrun = 0;  // zero bytes given past the end
};

// A canonical prefix code, most significant bit first, as RAR builds them:
// codes go by length, then by symbol. Lengths past a complete set, or a set
// left incomplete, still decode to some symbol: never outside the table.
class THuffman {
public:
    static constexpr int kQuickBits = 10;
    static constexpr int kMaxSymbols = 512;

    void Build(const uint8_t* lengths, uint32_t count);

    uint32_t Decode(TBitInput& in) const {
        const uint32_t bits = in.Peek16() & 0xFFFE;
        if (bits < FLimit[kQuickBits]) {
            const uint32_t i = bits >> (16 - kQuickBits);
            in.Skip(FQuickLen[i]);
            return FQuickSym[i];
        }
        unsigned len = kQuickBits + 1;
        while (len < 15 && bits >= FLimit[len]) ++len;
        in.Skip(len);
        uint32_t pos = FPosition[len] + ((bits - FLimit[len - 1]) >> (16 - len));
        if (pos >= FCount) pos = 0;
        return FSymbols[pos];
    }

private:
    uint32_t FLimit[16] = {};     // left-aligned 16-bit upper bound of each length's codes
    uint32_t FPosition[16] = {};  // index in FSymbols of each length's first code
    uint32_t FCount = 0;
    uint16_t FSymbols[kMaxSymbols] = {};
    uint16_t FQuickSym[1 << kQuickBits] = {};
    uint8_t FQuickLen[1 << kQuickBits] = {};
};

// The code lengths of the LZ tables of RAR 2.9 and 5, size of them: first
// the 20 lengths of the code they are coded with (four bits each; 15 and a
// count n of four bits stand for n + 2 zeros, or for 15 itself when n is
// 0), then each length in that code: 0-15 itself (with previous, a change
// to the previous table's length, modulo 16), 16-17 repeats of the length
// before, 18-19 zeros. False when a repeat comes before any length.
bool ReadCodeLengths(TBitInput& in, uint8_t* lengths, uint32_t size, const uint8_t* previous);

}  // namespace telvo::arc::rar
