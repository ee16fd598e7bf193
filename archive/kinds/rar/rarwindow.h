#pragma once
// The sliding window of the RAR LZ decoders and the way out of it: decoded
// bytes sit in a power-of-two window at absolute positions, and leave it in
// order through the standard filters (E8, E8E9, ARM, Itanium, delta, RGB,
// audio), each applied once its whole block is decoded. One window serves
// the entries of a solid stream; each entry's output is clipped to its size.

#include <cstdint>
#include <deque>
#include <vector>

#include "archive/kinds/rar/rarbits.h"

namespace telvo::arc::rar {

enum class TFilterType : uint8_t { Delta, E8, E8E9, Arm, Itanium, Rgb, Audio };

struct TFilter {
    uint64_t Start = 0;   // absolute window position of the block
    uint32_t Length = 0;
    TFilterType Type = TFilterType::Delta;
    bool Rar3 = false;    // RAR 3's E8 offsets are not taken modulo 16 MiB
    uint32_t Channels = 0;  // delta and audio; RGB: the line width
    uint32_t PosR = 0;      // RGB: where red starts
};

// Runs one filter over data (its block), giving the filtered bytes in data
// or in scratch; false for parameters outside the format's bounds.
bool RunFilter(const TFilter& f, uint8_t* data, uint32_t length, uint32_t fileOffset, std::vector<uint8_t>& scratch,
               const uint8_t*& out);

class TLzWindow {
public:
    // The largest match any RAR version copies at once, and room for a
    // match that starts right at the flush limit.
    static constexpr uint32_t kMargin = 0x1200;
    static constexpr uint32_t kMaxWrite = 0x400000;
    static constexpr size_t kMaxFilters = 8192;

    TLzWindow() = default;
    TLzWindow(const TLzWindow&) = delete;
    TLzWindow& operator=(const TLzWindow&) = delete;
    ~TLzWindow();

    // A window of at least size bytes (a power of two); the content of a
    // solid stream is kept when it grows. False without the memory.
    bool Reserve(uint64_t size, bool keep);
    uint64_t Size() const { return FSize; }
    void Reset() {
        Pos = Written = 0;
        FFilters.clear();
    }

    // A new entry: up to size bytes go to sink from here on.
    void BeginFile(TUnpackSink* sink, uint64_t size) {
        FSink = sink;
        FFileSize = size;
        FFileWritten = 0;
        UpdateLimit();
    }
    uint64_t FileWritten() const { return FFileWritten; }
    // Bytes decoded for the current entry so far (written or not).
    uint64_t FileDecoded() const { return FFileWritten + (Pos - Written); }

    void AddFilter(const TFilter& f);
    size_t FilterCount() const { return FFilters.size(); }
    void ClearFilters() { FFilters.clear(); }

    // Writes out what is decoded, up to the first filter whose block is not
    // yet whole.
    void Flush();
    // At the entry's end: what is left goes out, filters never completed
    // are dropped.
    void FinishFile();

    uint8_t* W = nullptr;
    uint64_t Mask = 0;
    uint64_t Pos = 0;      // next position to decode
    uint64_t Written = 0;  // positions before this left the window
    uint64_t Limit = 0;    // the decoders flush when Pos reaches it

    void PutByte(uint8_t b) { W[Pos++ & Mask] = b; }

    void Copy(uint32_t length, uint64_t distance) {
        const size_t d = size_t(Pos & Mask);
        const size_t s = size_t((Pos - distance) & Mask);
        if (d + length + 8 <= FSize && s + length + 8 <= FSize) {
            uint8_t* dst = W + d;
            const uint8_t* src = W + s;
            if (distance >= 8) {
                for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
            } else {
                // A short distance repeats a pattern: byte by byte, no wrap.
                for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
            }
            Pos += length;
            return;
        }
        for (uint32_t i = 0; i < length; ++i) {
            W[Pos & Mask] = W[(Pos - distance) & Mask];
            ++Pos;
        }
    }

private:
    void Emit(uint64_t to);
    void UpdateLimit();

    uint64_t FSize = 0;
    TZeroedBlock FBlockMemory;
    TUnpackSink* FSink = nullptr;
    uint64_t FFileSize = 0, FFileWritten = 0;
    std::deque<TFilter> FFilters;
    std::vector<uint8_t> FBlock, FScratch;
};

}  // namespace telvo::arc::rar
