#pragma once
// The ACE decoder: stored entries, the 1.0 LZ77 method (Huffman-coded
// literals and matches) and the 2.0 blocked method, whose blocks switch
// between plain LZ77, LZ77 over byte planes of differences (delta) and
// LZ77 with x86 CALL/JMP targets made absolute (exe). The sound and picture
// blocks of 2.0 are not decoded: they answer Unsupported.
//
// Memory is the window (the entry's dictionary size, 1 KiB to 4 MiB, the
// largest seen in a solid run) plus fixed buffers; every table, length and
// distance is checked, and reading past the packed data ends the entry as
// corrupt, so work is bounded by the input.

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

    bool ReadTree(THuffman& h, int codes);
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
};

}  // namespace telvo::arc::ace
