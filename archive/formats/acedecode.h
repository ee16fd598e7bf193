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
#include <cstddef>
#include <cstdint>
#include <functional>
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
    uint8_t Predict() const;
    void Adjust(uint8_t sample);

private:
    int Predicted() const;

    int FState = 0, FCode = 0, FAdaptCount = 0, FAdaptUse = 0;
    uint32_t FBytes = 0;
    int FLastSample = 0, FLastDelta = 0, FPredicted = 0;
    int FPredCount[2] = {}, FLastPredCount[2] = {};
    int FDelta[4] = {}, FCoeff[4] = {}, FDif[9] = {};
};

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
        uint8_t Produce(uint8_t left) const;
        void Above(uint8_t self, uint8_t ref);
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
        const size_t w = FWidth, n = FWidth + FPlanes;
        std::fill_n(row, n, uint8_t(0));
        for (uint32_t plane = 0; plane < FPlanes; ++plane) {
            TPixel px;
            if (plane > 0) {
                px.Kind = kind(plane);
                if (px.Kind < 0 || px.Kind > 2) return false;
            }
            TPicContext* model = plane == 0 ? FModel0.data() : FModelN.data();
            if (px.Kind != 0) px.A = px.B = px.C = px.X = 128;
            px.Above(FAbove[plane], FAbove[plane == 0 ? n - 1 : plane - 1]);
            for (size_t col = plane; col < w; col += FPlanes) {
                px.C = px.A;
                px.A = px.D;
                px.B = px.X;
                px.Above(FAbove[col + FPlanes], FAbove[col + FPlanes - 1]);
                TPicContext& ctx = model[Context(px)];
                const uint8_t left = col == 0 ? 0 : row[col - 1];
                int eps = 0;
                if (!error(px, ctx, RiceBits(ctx), col, left, eps)) return false;
                Take(px, ctx, eps);
                row[col] = px.Produce(left);
            }
        }
        std::copy_n(row, n, FAbove.data());
        return true;
    }

private:
    static int Context(const TPixel& p);

    uint32_t FWidth = 0, FPlanes = 0;
    std::vector<uint8_t> FAbove;
    std::vector<TPicContext> FModel0, FModelN;
};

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
        std::vector<uint16_t> Table;  // maxWidth-bit prefix -> symbol, 0xFFFF none
        std::vector<uint8_t> Width;
        int MaxWidth = 0;
    };
    struct TMode {
        int Mode = kModeLz77;
        int DeltaDist = 0, DeltaLen = 0, ExeMode = 0;
    };

    // Bit input: 32-bit little-endian words, each read from its top bit.
    bool Refill();
    uint32_t Peek(int n) const { return n ? uint32_t(FBits >> (FCount - n)) & ((1u << n) - 1) : 0; }
    bool Skip(int n);
    bool Bits(int n, uint32_t& v);
    bool Need(int n) { return FCount >= n || Refill(); }

    bool ReadTree(THuffman& h, int codes, int maxWidth);
    static bool MakeTable(THuffman& h, std::vector<uint8_t>& widths, int maxWidth);
    bool Symbol(const THuffman& h, int& sym);
    bool ReadMode(TMode& m);

    // Decodes into the window until limit bytes came out or a type code was
    // read (typeRead, next holds it). Bytes go to the current sink.
    TResult LzRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next);
    bool Flush();
    bool Emit(const uint8_t* p, size_t n);
    bool ExeFilter(const uint8_t* p, size_t n, bool last);
    TResult DecodeBlocked(uint64_t size);
    bool Put(uint8_t b);
    bool Rice(int bits, uint32_t limit, uint32_t& v);
    bool SoundSymbol(int model, int& sym);
    TResult SoundRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next);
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
