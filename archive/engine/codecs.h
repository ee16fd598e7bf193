#pragma once
// The engine's own decoders and the LZH encoder. Each reads through a
// read-block callback (which deciphers when the component says so) and
// writes through a write-block callback (which handles the output mode and
// the CRC); they poll the shared cancel flag and report progress.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "archive/engine/messages.h"

namespace telvo::arc {

class TStream32;
class TZipCommon;

struct TDecoderIO {
    // Reads up to count bytes; 0 at the end of the data.
    std::function<int(uint8_t* buffer, int count)> Read;
    // Writes count bytes; false when the write failed.
    std::function<bool(const uint8_t* buffer, int count)> Write;
    bool* Cancel = nullptr;
    // Called where a new stream of output starts (each gzip member): the
    // running check that Write keeps starts over.
    std::function<void()> RestartCheck;
    // Per-file progress: produced or consumed so far against the total.
    std::function<void(int64_t done, int64_t total)> Progress;
    bool cancelled() const { return Cancel && *Cancel; }
};

// A decoder fed from bytes already in memory; what it writes is kept in Out
// (or, with keep false, only counted in Written).
struct TMemoryIO {
    TMemoryIO(const uint8_t* data, size_t size, bool keep = true) : Data(data), Size(size) {
        io.Read = [this](uint8_t* b, int count) {
            const size_t k = std::min(size_t(std::max(count, 0)), Size - Pos);
            if (k) std::memcpy(b, Data + Pos, k);
            Pos += k;
            return int(k);
        };
        io.Write = [this, keep](const uint8_t* b, int count) {
            if (keep) Out.insert(Out.end(), b, b + count);
            Written += count;
            return true;
        };
        io.Cancel = &Cancelled;
    }
    TMemoryIO(const TMemoryIO&) = delete;
    TMemoryIO& operator=(const TMemoryIO&) = delete;

    const uint8_t* Data;
    size_t Size, Pos = 0;
    std::vector<uint8_t> Out;
    int64_t Written = 0;
    bool Cancelled = false;
    TDecoderIO io;
};

struct TEntryRecord {
    uint16_t Flags = 0;          // zip general-purpose flags
    int64_t PackedSize = 0;      // compressed bytes to read
    int64_t Size = -1;           // uncompressed size; -1 when unknown
    uint32_t StoredCrc = 0;      // gzip: the last member's trailer CRC lands here
};

// Results of the inflate and explode decoders.
enum : int {
    kDecodeOk = 0,
    kDecodeWriteFailed = -2,
    kDecodeInputExhausted = -3,
    kDecodeInvalid = -4,
    kDecodeCancelled = -5,
};

// What each result means to the component running the decoder. A write that
// failed and a cancel were reported by the component's own write and cancel;
// data that does not decode fails the entry, and that entry's verdict
// (FinishDecodedEntry: OnEnd, or a CRC failure) is its report.
inline TArcStatus DecodeStatus(int result) {
    switch (result) {
        case kDecodeOk: return {};
        case kDecodeWriteFailed: return {msg::ErrorWriting, {}, true};
        case kDecodeCancelled: return {msg::UserCanceled, {}, true};
        case kDecodeInputExhausted:
        case kDecodeInvalid:
        default: return {msg::CrcFailed, {}, false};
    }
}

// Deflate or deflate64 (zip methods 8 and 9); with gzipMembers the data is a
// gzip file after its first member header: further members are decoded into
// the same output, each member's CRC and size are checked but the last one's,
// whose CRC lands in entry.StoredCrc for the caller to compare.
int InflateData(TDecoderIO& io, TEntryRecord& entry, bool deflate64, bool gzipMembers = false);

// Zip method 6 (implode).
int ExplodeData(TDecoderIO& io, const TEntryRecord& entry);

// compress (.Z) data after its two magic bytes were read: the flags byte
// comes first. Answers true when the data ended normally; raises
// EDecodeFailure msg::IncompleteCodeSet for reserved flags or widths above 16
// and msg::CorruptInput for a bad first code, msg::ErrorWriting when a write
// fails.
bool LzwDecodeData(TDecoderIO& io, int64_t size);

// The decoders' input: bytes from a read callback, fetched a block at a
// time and never past the packed size.
class TBlockInput {
public:
    TBlockInput(std::function<int(uint8_t* buffer, int count)> read, int64_t packed, size_t block)
        : read_(std::move(read)), left_(packed), buf_(std::max<size_t>(block, 1)) {}

    // The next byte; false (b untouched) once the input is used up.
    bool Next(uint8_t& b) {
        if (pos_ == end_ && !Refill()) return false;
        b = buf_[pos_++];
        return true;
    }
    // Bytes not yet handed out: still to be read plus still buffered.
    int64_t Remaining() const { return left_ + int64_t(end_ - pos_); }

private:
    bool Refill() {
        if (left_ <= 0 || !read_) return false;
        const int want = int(std::min<int64_t>(left_, int64_t(buf_.size())));
        const int n = read_(buf_.data(), want);
        if (n <= 0) {
            left_ = 0;  // a short source ends the data
            return false;
        }
        left_ -= n;
        pos_ = 0;
        end_ = size_t(n);
        return true;
    }

    std::function<int(uint8_t* buffer, int count)> read_;
    int64_t left_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, end_ = 0;
};

// Static-Huffman LZ77 ("lh5" family) used by LHA -lh4- to -lh7-, ARJ 1-3,
// BH and ZOO: dicBits gives the position-code count (dicBits + 1), pBit the
// width of that count, mode < 5 a 26624-byte window, else 65536.
struct TLzhParams {
    int DicBits = 13;
    int PBit = 4;
    int Mode = 3;
};
// How the LZH decoder of a component reads its next entry: set per entry by
// LzhSetup, read by LzhDecode.
struct TLzhSettings {
    int CrcWidth = 16;
    TLzhParams Params;
};
// Produces exactly entry.Size bytes unless the data is corrupt; answers
// false for a table or back-reference that breaks its bounds.
bool LzhDecodeData(TDecoderIO& io, const TEntryRecord& entry, const TLzhParams& p);
// The LZH decoder's 16-bit bit buffer, MSB first, as the ARJ method-4
// decoder reads it too: BitBuf holds the next 16 bits of the data. Past
// the packed size (or the end of the input) zero bits come in.
struct TLzhBitReader {
    TLzhBitReader(std::function<int(uint8_t* buffer, int count)> read, int64_t packed)
        : Input(std::move(read), packed, 4096) {}
    uint16_t BitBuf = 0;

    TBlockInput Input;
    uint8_t SubBitBuf = 0;
    int BitCount = 0;
};
// Clears the buffer and loads the first 16 bits.
void LzhInitGetBits(TLzhBitReader& r);
// Shifts n bits (0 to 16) out of BitBuf and as many new ones in.
void LzhFillBuf(TLzhBitReader& r, int n);
// -lh1- (adaptive Huffman, 4 KB window).
bool DecodeLh1Data(TDecoderIO& io, const TEntryRecord& entry);

// Encodes the whole input into the "lh5" format with a 2^dicBits window
// (13 to 16). Answers false when cancelled; unpackable is set, and output
// stops, once the output would not be smaller than the input.
bool LzhEncodeData(TDecoderIO& io, int dicBits, bool& unpackable);

}  // namespace telvo::arc
