#pragma once
// The ACE decoder: stored entries, the 1.0 LZ77 method (Huffman-coded
// literals and matches) and the 2.0 blocked method, whose blocks switch
// between plain LZ77, LZ77 over byte planes of differences (delta), LZ77
// with x86 CALL/JMP targets made absolute (exe), sound (per-channel linear
// prediction, Huffman-coded residues) and picture (rows predicted from their
// neighbours, Rice-coded residues). Sound and picture bytes go through the
// window too, so later LZ77 blocks and solid entries can copy from them.
//
// Memory is the window (the entry's dictionary size, 1 KiB to 4 MiB, the
// largest seen in a solid run) plus fixed buffers and two picture rows no
// wider than the window (or 64 KiB for small ones); every table, length and
// distance is checked, and reading past the packed data ends the entry as
// corrupt, so work is bounded by the input.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace telvo::arc::ace {

inline constexpr int kStored = 0, kLz77 = 1, kBlocked = 2;
inline constexpr int kMinDicBits = 10, kMaxDicBits = 22;
inline constexpr int kMaxCodeWidth = 11, kMaxWidthWidth = 7;
inline constexpr int kMainCodes = 284, kLenCodes = 255;
inline constexpr int kTypeCode = 283;
inline constexpr int kModeLz77 = 0, kModeDelta = 1, kModeExe = 2;
inline constexpr int kModeSound8 = 3, kModeSound16 = 4, kModeSound32A = 5, kModeSound32B = 6, kModePicture = 7;
inline constexpr int kSoundRunCodes = 32, kSoundTypeCode = 288, kSoundCodes = 289, kSoundMaxWidth = 10;
inline constexpr int kPicContexts = 365;

enum class TResult { Ok, Corrupt, Unsupported, Cancelled };

// Packed bytes of the entry: answers how many were put in buf, 0 at the end.
using TRead = std::function<size_t(uint8_t* buf, size_t size)>;
// Decoded bytes; false stops the entry as cancelled.
using TWrite = std::function<bool(const uint8_t* data, size_t size)>;

// The order codes are handed out in: symbols by falling width, equal widths
// in the order the format's own sort leaves them. Codes go to the symbols
// from the end of this list (shortest first), each taking the next run of
// maxWidth-bit prefixes. Writers must follow it to be read back.
std::vector<uint16_t> CodeOrder(const uint8_t* widths, int count);

// The channel (0..2) that byte i of a sound block belongs to, and how many
// channels the mode has.
int SoundChannel(int mode, uint64_t i);
int SoundChannels(int mode);

// One sound channel: the residue coding state (runs of zeros, the adaptive
// choice between two models) and the sample predictor. Writers drive the
// same object to code what this reads.
class TSoundChannel {
public:
    // The model (0..2 within the channel) the next symbol is read with, or -1
    // inside a run of zeros, which reads none.
    int Model() const { return FState == 2 ? -1 : FState == 1 ? 2 : FAdaptUse; }
    // The residue a symbol (ignored inside a run) stands for.
    uint8_t Take(int code);
    // A channel that changes less than the filter's error keeps its last sample.
    uint8_t Predict() const { return uint8_t(FPredCount[0] > FPredCount[1] ? FLastSample : FPredicted); }
    void Adjust(uint8_t sample);

private:
    // Bits of a signed byte's magnitude, by byte.
    static constexpr std::array<uint8_t, 256> kMagnitudeBits = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) t[size_t(v)] = uint8_t(std::bit_width(unsigned(v < 128 ? v : 256 - v)));
        return t;
    }();
    static int Signed(int v) { return int(int8_t(uint8_t(v))); }

    int FState = 0, FCode = 0, FAdaptCount = 0, FAdaptUse = 0;
    uint32_t FBytes = 0;
    int FLastSample = 0, FPredicted = 0;
    int FPredCount[2] = {}, FLastPredCount[2] = {};
    int FDelta[4] = {}, FCoeff[4] = {}, FDif[9] = {};
};

// Inline: the decoder runs these once a byte.
inline uint8_t TSoundChannel::Take(int code) {
    int value = 0;
    if (FState == 1) {
        value = code;
        FState = 0;
    } else if (FState == 0 && code >= kSoundRunCodes) {
        value = code - kSoundRunCodes;
        FAdaptCount = (FAdaptCount * 7 >> 3) + value;
        FAdaptUse = FAdaptCount > 40 ? 1 : 0;
    } else {
        // A run code stands for itself plus one zeros, then a plain residue.
        if (FState == 0) {
            FState = 2;
            FCode = code;
        }
        if (FCode == 0) FState = 1;
        else --FCode;
    }
    return uint8_t(value & 1 ? 255 - (value >> 1) : value >> 1);
}

inline void TSoundChannel::Adjust(uint8_t byte) {
    const int sample = Signed(byte);
    ++FBytes;
    const int err = Signed(FPredicted - sample), dif = err * 8;
    for (int k = 0; k < 4; ++k) {
        FDif[2 * k] += std::abs(dif - FDelta[k]);
        FDif[2 * k + 1] += std::abs(dif + FDelta[k]);
    }
    FDif[8] += std::abs(dif);
    const int lastDelta = Signed(sample - FLastSample);
    FPredCount[0] += kMagnitudeBits[uint8_t(err)];
    FPredCount[1] += kMagnitudeBits[uint8_t(FLastSample - sample)];
    FLastSample = sample;
    if ((FBytes & 0x1F) == 0) {
        // Nudge the coefficient whose change would have erred least.
        int least = 0xFFFF, at = 8;
        for (int i = 8; i >= 0; --i) {
            if (FDif[i] <= least) {
                least = FDif[i];
                at = i;
            }
            FDif[i] = 0;
        }
        if (at != 8) {
            int& c = FCoeff[at >> 1];
            if ((at & 1) == 0) {
                if (c >= -16) --c;
            } else if (c <= 16) {
                ++c;
            }
        }
        if ((FBytes & 0xFF) == 0)
            for (int i = 0; i < 2; ++i) {
                FPredCount[i] -= FLastPredCount[i];
                FLastPredCount[i] = FPredCount[i];
            }
    }
    FDelta[3] = FDelta[2];
    FDelta[2] = FDelta[1];
    FDelta[1] = lastDelta - FDelta[0];
    FDelta[0] = lastDelta;
    int sum = 8 * FLastSample;
    for (int k = 0; k < 4; ++k) sum += FCoeff[k] * FDelta[k];
    FPredicted = (sum >> 3) & 0xFF;
}

// The picture mode's error statistics for one neighbourhood class.
struct TPicContext {
    int Used = 0, Predictor = 0, Average = 4;
    int Errors[4] = {};
};

// A picture: rows of Width bytes, interleaved Planes ways; each plane after
// the first may be coded as a difference against the one before it (kinds
// 1 and 2). Row() walks a row pixel by pixel; error() supplies each pixel's
// residue: the decoder reads it, a writer derives it from the wanted bytes.
class TPicture {
public:
    struct TPixel {
        int Kind = 0;
        int A = 0, B = 0, C = 0, D = 0, X = 0;  // above, left, above-left, above-right, this
        int Predict(int predictor) const;
        // The pixel value X must take for the plane to give out.
        int Wanted(uint8_t out, uint8_t left) const;
    };

    bool Reset(uint32_t width, uint32_t planes, size_t maxRow);
    uint32_t Width() const { return FWidth; }
    // The Rice parameter for the pixel's next residue (counts the use).
    static int RiceBits(TPicContext& c);
    // Takes the residue: sets X and updates the statistics.
    static void Take(TPixel& p, TPicContext& c, int eps);

    // kind(plane) -> the plane's kind (planes after the first), -1 to stop;
    // error(pixel, context, riceBits, col, left, eps) -> false to stop.
    template <class Kind, class Error>
    bool Row(uint8_t* row, Kind&& kind, Error&& error) {
        const size_t w = FWidth, step = FPlanes, n = w + step;
        const uint8_t* const above = FAbove.data();
        std::fill_n(row, n, uint8_t(0));
        for (size_t plane = 0; plane < step; ++plane) {
            int k = 0;
            if (plane > 0) {
                k = kind(uint32_t(plane));
                if (k < 0 || k > 2) return false;
            }
            TPicContext* const model = plane == 0 ? FModel0.data() : FModelN.data();
            const uint8_t ref = above[plane == 0 ? n - 1 : plane - 1];
            const bool ok = k == 0   ? Plane<0>(row, above, w, step, plane, ref, model, error)
                            : k == 1 ? Plane<1>(row, above, w, step, plane, ref, model, error)
                                     : Plane<2>(row, above, w, step, plane, ref, model, error);
            if (!ok) return false;
        }
        std::copy_n(row, n, FAbove.data());
        return true;
    }

private:
    // A plane's pixel value for a byte, given the byte of the plane before.
    template <int K>
    static int Coded(int self, int ref) {
        if constexpr (K == 0) return self;
        else if constexpr (K == 1) return (128 + self - ref) & 0xFF;
        else return (128 + self - (ref * 11 >> 4)) & 0xFF;
    }
    // The byte a pixel value gives out, given the byte to its left.
    template <int K>
    static uint8_t Byte(int x, int left) {
        if constexpr (K == 0) return uint8_t(x);
        else if constexpr (K == 1) return uint8_t(x + left - 128);
        else return uint8_t(x + (left * 11 >> 4) - 128);
    }

    // The kind is a template argument so the per-pixel loop has no switch.
    template <int K, class Error>
    static bool Plane(uint8_t* row, const uint8_t* above, size_t w, size_t step, size_t plane, uint8_t ref,
                      TPicContext* model, Error& error) {
        TPixel px;
        px.Kind = K;
        if (K != 0) px.A = px.B = px.C = px.X = 128;
        px.D = Coded<K>(above[plane], ref);
        for (size_t col = plane; col < w; col += step) {
            px.C = px.A;
            px.A = px.D;
            px.B = px.X;
            px.D = Coded<K>(above[col + step], above[col + step - 1]);
            TPicContext& ctx = model[Context(px)];
            const uint8_t left = col == 0 ? 0 : row[col - 1];
            int eps = 0;
            if (!error(std::as_const(px), std::as_const(ctx), RiceBits(ctx), col, left, eps)) return false;
            Take(px, ctx, eps);
            row[col] = Byte<K>(px.X, left);
        }
        return true;
    }

    // A neighbour difference (-255..255, at d + 255) cut into nine steps.
    static constexpr std::array<int8_t, 511> kSteps = [] {
        std::array<int8_t, 511> t{};
        for (int d = -255; d <= 255; ++d) {
            const int a = d < 0 ? -d : d;
            const int q = a == 0 ? 0 : a <= 2 ? 1 : a <= 6 ? 2 : a <= 20 ? 3 : 4;
            t[size_t(d + 255)] = int8_t(d < 0 ? -q : q);
        }
        return t;
    }();
    // Bits of a signed byte's folded (non-negative) form, by byte.
    static constexpr std::array<uint8_t, 256> kFoldedBits = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const int s = v < 128 ? v : v - 256;
            t[size_t(v)] = uint8_t(std::bit_width(unsigned(s >= 0 ? 2 * s : -2 * s - 1)));
        }
        return t;
    }();

    // Every neighbour is a byte value, so the table covers each difference.
    static int Context(const TPixel& p) {
        return std::abs(81 * kSteps[size_t(p.D - p.A + 255)] + 9 * kSteps[size_t(p.A - p.C + 255)] +
                        kSteps[size_t(p.C - p.B + 255)]);
    }

    uint32_t FWidth = 0, FPlanes = 0;
    std::vector<uint8_t> FAbove;
    std::vector<TPicContext> FModel0, FModelN;
};

inline int TPicture::RiceBits(TPicContext& c) {
    const auto used = unsigned(++c.Used), average = unsigned(c.Average);
    // bit_width(average / used) without dividing: the least k with
    // average < used << k, which is one of these two.
    const int k = std::max(0, int(std::bit_width(average)) - int(std::bit_width(used)));
    return average >= uint64_t(used) << k ? k + 1 : k;
}

// Scalars throughout: this is on the chain from one pixel to the next,
// where arrays indexed at run time cost trips through memory.
inline void TPicture::Take(TPixel& p, TPicContext& c, int eps) {
    const int g0 = p.A, g1 = p.B, g2 = (p.A + p.B) >> 1, g3 = (p.A + p.B - p.C) & 0xFF;
    const int pred = c.Predictor;
    const int guess = pred & 2 ? (pred & 1 ? g3 : g2) : (pred & 1 ? g1 : g0);
    const int x = (guess + eps) & 0xFF;
    p.X = x;
    c.Average += std::abs(eps);
    if (c.Used == 128) {
        c.Used >>= 1;
        c.Average >>= 1;
    }
    const int e0 = c.Errors[0] + kFoldedBits[uint8_t(x - g0)], e1 = c.Errors[1] + kFoldedBits[uint8_t(x - g1)];
    const int e2 = c.Errors[2] + kFoldedBits[uint8_t(x - g2)], e3 = c.Errors[3] + kFoldedBits[uint8_t(x - g3)];
    // The first of equal least errors wins.
    int best = 0, least = e0;
    if (e1 < least) best = 1, least = e1;
    if (e2 < least) best = 2, least = e2;
    if (e3 < least) best = 3;
    c.Predictor = best;
    const int halve = std::max(std::max(e0, e1), std::max(e2, e3)) > 0x7F ? 1 : 0;
    c.Errors[0] = e0 >> halve;
    c.Errors[1] = e1 >> halve;
    c.Errors[2] = e2 >> halve;
    c.Errors[3] = e3 >> halve;
}

class TDecoder {
public:
    // Starts an entry. A solid entry keeps what earlier entries left in the
    // window; any other starts from an empty one.
    void Begin(bool solid, int dicBits);
    TResult Decode(int method, uint64_t size, const TRead& read, const TWrite& write);
    // The window's size now (bytes).
    size_t WindowSize() const { return FWindow.size(); }

private:
    struct THuffman {
        // maxWidth-bit prefix -> symbol | its width << 9, 0xFFFF none
        std::vector<uint16_t> Table;
        int MaxWidth = 0;
    };
    struct TMode {
        int Mode = kModeLz77;
        int DeltaDist = 0, DeltaLen = 0, ExeMode = 0;
    };

    // Bit input: 32-bit little-endian words, each read from its top bit.
    // The helpers the per-symbol loops use are inline (defined in the .cpp
    // only), so they are not calls in position-independent code.
    bool Refill();
    uint32_t Peek(int n) const { return n ? uint32_t(FBits >> (FCount - n)) & ((1u << n) - 1) : 0; }
    inline bool Skip(int n);
    inline bool Bits(int n, uint32_t& v);
    bool Need(int n) { return FCount >= n || Refill(); }

    bool ReadTree(THuffman& h, int codes, int maxWidth);
    static bool MakeTable(THuffman& h, std::vector<uint8_t>& widths, int maxWidth);
    inline bool Symbol(const THuffman& h, int& sym);
    bool ReadMode(TMode& m);

    // Decodes into the window until limit bytes came out or a type code was
    // read (typeRead, next holds it). Bytes go to the current sink.
    TResult LzRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next);
    bool Flush();
    bool Emit(const uint8_t* p, size_t n);
    bool ExeFilter(const uint8_t* p, size_t n, bool last);
    TResult DecodeBlocked(uint64_t size);
    // Puts bytes into the window, flushing each time half of it is pending.
    bool Put(const uint8_t* p, size_t n);
    inline bool Rice(int bits, uint32_t limit, uint32_t& v);
    inline bool SoundSymbol(int model, int& sym);
    TResult SoundRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next);
    template <int Mode>
    TResult SoundLoop(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next);
    bool StartPicture();
    TResult PictureRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next);
    void Grow(size_t size);

    std::vector<uint8_t> FWindow;
    size_t FMask = 0;
    uint64_t FPos = 0, FFlushed = 0;

    const TRead* FRead = nullptr;
    const TWrite* FWrite = nullptr;
    std::vector<uint8_t> FIn;
    size_t FInPos = 0, FInEnd = 0;
    bool FInDone = false;
    uint64_t FBits = 0;
    int FCount = 0;
    int FPadBits = 0;  // zero bits put in past the packed data
    bool FCancelled = false;

    THuffman FMain, FLen;
    int FSymsLeft = 0;
    uint32_t FHist[4] = {};

    // Where flushed bytes go: the output (through the exe filter when on)
    // or the delta block being gathered.
    enum class TSink { Out, Exe, Delta } FSink = TSink::Out;
    int FExeMode = 0;
    std::vector<uint8_t> FExePending;
    uint64_t FOutDone = 0;  // bytes of the entry written
    std::vector<uint8_t> FDelta, FDeltaOut;

    int FSoundMode = 0;
    TSoundChannel FChannels[3];
    THuffman FSoundTrees[9];
    int FSoundSymsLeft = 0;
    TPicture FPicture;
    std::vector<uint8_t> FRow;
};

}  // namespace telvo::arc::ace
