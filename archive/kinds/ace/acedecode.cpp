/*
 * Decodes one ACE entry's data and passes it to a caller's write callback. Stored entries are
 * copied through. LZ77 entries run LzRun over a power-of-two window. Blocked entries go through
 * DecodeBlocked, which switches between LZ77, an x86 call filter, delta, sound and picture modes
 * on type codes read from the stream. Input comes from a read callback into FIn and then a 64-bit
 * bit buffer filled by Refill. Decoded bytes land in FWindow, and Flush passes the unflushed span
 * to Emit, which routes it by FSink. In solid mode Begin keeps window and position between
 * entries, so entries must be decoded in archive order.
 */
#include "archive/kinds/ace/acedecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace telvo::arc::ace {

namespace {

// Size of each read into FIn: 64 KiB.
constexpr size_t kInBlock = 65536;
// Marks table slots that no code reaches; Symbol fails when it lands on one.
constexpr uint16_t kNoSymbol = 0xFFFF;
// Code tables hold a symbol (below 512: at most 290 widths are read) and its
// width (at most 11) in one entry.
constexpr int kSymbolBits = 9;
// Past the packed data the stream reads as zero words; a code may look into
// them, but using up more than that is a truncated entry.
constexpr int kMaxPadBits = 64;

// The format's code order comes from one particular quicksort (falling
// keys, not stable): equal widths must end up exactly where it leaves them.
void SortFalling(std::vector<uint8_t>& keys, std::vector<uint16_t>& vals, int left, int right) {
    int l = left, r = right;
    // The pivot is the rightmost key, not a middle one; changing it would reorder equal widths.
    const uint8_t m = keys[size_t(right)];
    for (;;) {
        while (l < right && keys[size_t(l)] > m) ++l;
        while (r > left && keys[size_t(r)] < m) --r;
        if (l <= r) {
            std::swap(keys[size_t(l)], keys[size_t(r)]);
            std::swap(vals[size_t(l)], vals[size_t(r)]);
            ++l;
            --r;
        }
        if (l >= r) break;
    }
    // A two-element subrange is settled by one compare-and-swap instead of recursion, again as the
    // format's sort does.
    if (left < r) {
        if (left < r - 1) {
            SortFalling(keys, vals, left, r);
        } else if (keys[size_t(left)] < keys[size_t(r)]) {
            std::swap(keys[size_t(left)], keys[size_t(r)]);
            std::swap(vals[size_t(left)], vals[size_t(r)]);
        }
    }
    if (right > l) {
        if (l < right - 1) {
            SortFalling(keys, vals, l, right);
        } else if (keys[size_t(l)] < keys[size_t(right)]) {
            std::swap(keys[size_t(l)], keys[size_t(right)]);
            std::swap(vals[size_t(l)], vals[size_t(right)]);
        }
    }
}

// Little-endian word from four bytes.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Rows may outgrow a tiny dictionary; past this they must fit the window.
constexpr size_t kMinPicRow = size_t(1) << 16;
// A residue needs at most nine bits of value; longer unary tails are damage.
constexpr uint32_t kMaxRice = 0xFFFF;

// Channel of byte k in a group of four. Sound16 alternates 0,1,0,1; Sound32A gives 0,1,0,2;
// Sound32B gives 1,0,2,0; anything else gives channel 0 throughout.
constexpr int SoundChannelOf(int mode, int k) {
    switch (mode) {
        case kModeSound16: return k & 1;
        case kModeSound32A: return k & 1 ? (k == 1 ? 1 : 2) : 0;
        case kModeSound32B: return k & 1 ? 0 : (k == 0 ? 1 : 2);
        default: return 0;
    }
}

}  // namespace

// Any mode other than Sound8 or Sound16 counts as three channels.
int SoundChannels(int mode) { return mode == kModeSound8 ? 1 : mode == kModeSound16 ? 2 : 3; }

// Only i mod 4 matters, because groups repeat every four bytes.
int SoundChannel(int mode, uint64_t i) { return SoundChannelOf(mode, int(i & 3)); }

// Predictor 2 is the average rounded down. Predictors 3 and up wrap mod 256: A=200, B=100, C=10
// gives 290 & 255 = 34.
int TPicture::TPixel::Predict(int predictor) const {
    switch (predictor) {
        case 0: return A;
        case 1: return B;
        case 2: return (A + B) >> 1;
        default: return (A + B - C) & 0xFF;
    }
}

// Kind 1 centres the difference from left at 128: out=10, left=20 gives 118. Kind 2 and above
// subtract 11/16 of left: left=32 removes 22, so out=50 gives 156.
int TPicture::TPixel::Wanted(uint8_t out, uint8_t left) const {
    switch (Kind) {
        case 0: return out;
        case 1: return (out - left + 128) & 0xFF;
        default: return (out - (left * 11 >> 4) + 128) & 0xFF;
    }
}

bool TPicture::Reset(uint32_t width, uint32_t planes, size_t maxRow) {
    // Rejects a zero width, more planes than pixels, or a row of width+planes bytes larger than
    // maxRow; false leaves the old picture state untouched.
    if (width == 0 || planes > width || size_t(width) + planes > maxRow) return false;
    FWidth = width;
    FPlanes = planes;
    FAbove.assign(size_t(width) + planes, 0);
    FModel0.assign(kPicContexts, TPicContext{});
    FModelN.assign(kPicContexts, TPicContext{});
    return true;
}

// Symbol indices ordered by falling width; zero widths gather at the end, and equal widths keep
// the format's quicksort order.
std::vector<uint16_t> CodeOrder(const uint8_t* widths, int count) {
    std::vector<uint8_t> keys(widths, widths + count);
    std::vector<uint16_t> vals(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) vals[size_t(i)] = uint16_t(i);
    if (count > 1) SortFalling(keys, vals, 0, count - 1);
    return vals;
}

// Copies the newest min(FPos, old size) bytes to their positions modulo the new size, so
// back-references into history still resolve. Both sizes are powers of two, so masks work.
void TDecoder::Grow(size_t size) {
    std::vector<uint8_t> w(size);
    const size_t keep = size_t(std::min<uint64_t>(FPos, FWindow.size()));
    for (size_t i = 1; i <= keep; ++i) w[(FPos - i) & (size - 1)] = FWindow[(FPos - i) & FMask];
    FWindow.swap(w);
    FMask = size - 1;
}

void TDecoder::Begin(bool solid, int dicBits) {
    // Out-of-range dictionary sizes are clamped rather than rejected.
    const size_t size = size_t(1) << std::clamp(dicBits, kMinDicBits, kMaxDicBits);
    // A non-solid entry or first use restarts at position 0 and reallocates only when the size
    // changes. A solid entry keeps its history and can only grow the window; a smaller request
    // keeps the larger one.
    if (!solid || FWindow.empty()) {
        FPos = FFlushed = 0;
        if (FWindow.size() != size) {
            FWindow.assign(size, 0);
            FWindow.shrink_to_fit();
            FMask = size - 1;
        }
    } else if (size > FWindow.size()) {
        Grow(size);
    }
}

bool TDecoder::Refill() {
    // Keeps more than 32 bits buffered. A whole word is read when four bytes are at hand;
    // otherwise bytes are taken one by one, refilling FIn through FRead, and missing bytes read as
    // zero.
    while (FCount <= 32) {
        uint32_t w = 0;
        if (FInEnd - FInPos >= 4) {
            w = Le32(FIn.data() + FInPos);
            FInPos += 4;
        } else {
            uint8_t b[4] = {};
            int k = 0;
            while (k < 4) {
                if (FInPos == FInEnd) {
                    if (FInDone) break;
                    FInEnd = (*FRead)(FIn.data(), FIn.size());
                    FInPos = 0;
                    if (FInEnd == 0) {
                        FInDone = true;
                        break;
                    }
                }
                b[k++] = FIn[FInPos++];
            }
            // A word with no real bytes counts as 32 padding bits; after kMaxPadBits of them,
            // Refill fails.
            if (k == 0) {
                if (FPadBits >= kMaxPadBits) return false;
                FPadBits += 32;
            }
            w = Le32(b);
        }
        FBits = (FBits << 32) | w;
        FCount += 32;
    }
    return true;
}

// The buffer's lowest FPadBits bits are padding, so consuming into them, making FCount smaller
// than FPadBits, means the entry ran out of real data.
inline bool TDecoder::Skip(int n) {
    FCount -= n;
    return FCount >= FPadBits;
}

inline bool TDecoder::Bits(int n, uint32_t& v) {
    if (!Need(n)) return false;
    v = Peek(n);
    return Skip(n);
}

// Slots are filled from the narrowest used code to the widest, each symbol taking 2^(maxWidth−w)
// slots. With maxWidth 3 and widths 1,2,2, the width-1 symbol fills slots 0–3 and the others take
// two slots each in 4–7.
bool TDecoder::MakeTable(THuffman& h, std::vector<uint8_t>& widths, int maxWidth) {
    const std::vector<uint16_t> order = CodeOrder(widths.data(), int(widths.size()));
    size_t used = 0;
    while (used < order.size() && widths[order[used]] != 0) ++used;
    // With fewer than two nonzero widths, the first symbol in order is forced to width 1 and
    // becomes the only code. This also happens when every width is zero, so the table is never
    // empty.
    if (used < 2) {
        widths[order[0]] = 1;
        used = 1;
    }
    const size_t total = size_t(1) << maxWidth;
    h.Table.assign(total, kNoSymbol);
    size_t pos = 0;
    for (size_t i = used; i-- > 0;) {
        const uint16_t sym = order[i];
        const int w = widths[sym];
        // Overlong widths, symbols past the table's 9-bit field and oversubscribed tables are
        // rejected; undersubscribed slots stay kNoSymbol.
        if (w > maxWidth || sym >= 1 << kSymbolBits) return false;
        const size_t rep = size_t(1) << (maxWidth - w);
        if (pos + rep > total) return false;
        std::fill_n(h.Table.begin() + std::ptrdiff_t(pos), rep, uint16_t(sym | w << kSymbolBits));
        pos += rep;
    }
    h.MaxWidth = maxWidth;
    return true;
}

// Looks at MaxWidth bits but consumes only the matched code's own width, stored above the symbol
// bits.
inline bool TDecoder::Symbol(const THuffman& h, int& sym) {
    if (!Need(h.MaxWidth)) return false;
    const uint16_t e = h.Table[Peek(h.MaxWidth)];
    if (e == kNoSymbol) return false;
    sym = e & ((1 << kSymbolBits) - 1);
    return Skip(e >> kSymbolBits);
}

// Tree header: a 9-bit count, then lower and upper (4 bits each). Next come upper+1 3-bit widths
// for a small width-coding tree, then the widths themselves. Symbols below upper are values;
// symbol upper itself means a run of 4 bits + 4 zeros, capped at count.
bool TDecoder::ReadTree(THuffman& h, int codes, int maxWidth) {
    uint32_t count = 0, lower = 0, upper = 0;
    if (!Bits(9, count) || !Bits(4, lower) || !Bits(4, upper)) return false;
    // The stored count is one less than the real one, and it is capped at codes+1.
    count = std::min<uint32_t>(count + 1, uint32_t(codes) + 1);
    std::vector<uint8_t> ww(upper + 1);
    for (auto& w : ww) {
        uint32_t v = 0;
        if (!Bits(3, v)) return false;
        w = uint8_t(v);
    }
    THuffman wt;
    if (!MakeTable(wt, ww, kMaxWidthWidth)) return false;
    std::vector<uint8_t> widths;
    widths.reserve(count);
    while (widths.size() < count) {
        int s = 0;
        if (!Symbol(wt, s)) return false;
        if (uint32_t(s) < upper) {
            widths.push_back(uint8_t(s));
        } else {
            uint32_t run = 0;
            if (!Bits(4, run)) return false;
            widths.resize(widths.size() + std::min<size_t>(run + 4, count - widths.size()), 0);
        }
    }
    // Values are running sums mod upper, and only nonzero results are raised by lower. With upper
    // 4, lower 1 and raw 1,1,2: sums 1,2,0, widths 2,3,0.
    if (upper > 0)
        for (size_t i = 1; i < widths.size(); ++i) widths[i] = uint8_t((widths[i] + widths[i - 1]) % upper);
    for (auto& w : widths)
        if (w) w = uint8_t(w + lower);
    return MakeTable(h, widths, maxWidth);
}

// 8-bit mode number. Delta adds an 8-bit distance and a 17-bit length, exe adds an 8-bit exe mode;
// other modes carry nothing more.
bool TDecoder::ReadMode(TMode& m) {
    uint32_t v = 0;
    if (!Bits(8, v)) return false;
    m = TMode{};
    m.Mode = int(v);
    if (m.Mode == kModeDelta) {
        uint32_t d = 0, l = 0;
        if (!Bits(8, d) || !Bits(17, l)) return false;
        m.DeltaDist = int(d);
        m.DeltaLen = int(l);
    } else if (m.Mode == kModeExe) {
        if (!Bits(8, v)) return false;
        m.ExeMode = int(v);
    }
    return true;
}

// Out counts bytes in FOutDone, and a failed write marks the decode cancelled. Exe runs the bytes
// through the call filter. Delta only collects bytes, to be reordered once its block is complete.
bool TDecoder::Emit(const uint8_t* p, size_t n) {
    switch (FSink) {
        case TSink::Out:
            FOutDone += n;
            if (!(*FWrite)(p, n)) {
                FCancelled = true;
                return false;
            }
            return true;
        case TSink::Exe: return ExeFilter(p, n, false);
        case TSink::Delta: FDelta.insert(FDelta.end(), p, p + n); return true;
    }
    return false;
}

// A span that wraps past the end of the window is emitted in two pieces.
bool TDecoder::Flush() {
    while (FFlushed < FPos) {
        const size_t at = size_t(FFlushed & FMask);
        const size_t n = size_t(std::min<uint64_t>(FPos - FFlushed, FWindow.size() - at));
        FFlushed += n;
        if (!Emit(FWindow.data() + at, n)) return false;
    }
    return true;
}

// x86 CALL and JMP operands were stored as absolute targets (relative to the
// entry's start); an opcode is looked at only with its widest operand in
// hand, so the last four bytes wait for more data or the block's end.
bool TDecoder::ExeFilter(const uint8_t* p, size_t n, bool last) {
    auto& b = FExePending;
    b.insert(b.end(), p, p + n);
    size_t i = 0;
    // Runs only while five bytes are held, so a 32-bit operand is always complete.
    while (i + 4 < b.size()) {
        const uint8_t op = b[i];
        // The opcode's offset in the entry's output: FOutDone counts what was already written
        // ahead of the pending buffer.
        const uint32_t pos = uint32_t(FOutDone + i);
        if (op == 0xE8 && FExeMode != 0) {
            // Stored 0x1000 at offset 0x200 becomes 0xE00; the operand bytes are then skipped, not
            // scanned as opcodes.
            const uint32_t v = Le32(&b[i + 1]) - pos;
            for (int k = 0; k < 4; ++k) b[i + 1 + size_t(k)] = uint8_t(v >> (8 * k));
            i += 5;
        } else if (op == 0xE8 || op == 0xE9) {
            const uint16_t v = uint16_t((b[i + 1] | b[i + 2] << 8) - pos);
            b[i + 1] = uint8_t(v);
            b[i + 2] = uint8_t(v >> 8);
            i += 3;
        } else {
            ++i;
        }
    }
    // At a block's end, the unscanned tail of up to four bytes is written unchanged.
    const size_t out = last ? b.size() : i;
    if (out == 0) return true;
    FOutDone += out;
    const bool ok = (*FWrite)(b.data(), out);
    b.erase(b.begin(), b.begin() + std::ptrdiff_t(out));
    if (!ok) FCancelled = true;
    return ok;
}

// Decodes until limit bytes or a type code. Flushing once half the window is pending keeps
// unflushed bytes from being overwritten.
TResult TDecoder::LzRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next) {
    typeRead = false;
    const uint64_t half = FWindow.size() / 2;
    const auto corrupt = [&] {
        Flush();
        return FCancelled ? TResult::Cancelled : TResult::Corrupt;
    };
    while (produced < limit) {
        if (FPos - FFlushed >= half && !Flush()) return TResult::Cancelled;
        if (FSymsLeft == 0) {
            uint32_t n = 0;
            // A new block brings the main tree, the length tree and a 15-bit symbol count. A count
            // of 0 becomes −1, which the decrement never brings back to zero.
            if (!ReadTree(FMain, kMainCodes, kMaxCodeWidth) || !ReadTree(FLen, kLenCodes, kMaxCodeWidth) || !Bits(15, n)) return corrupt();
            // A block that claims no symbols runs on with its codes.
            FSymsLeft = n ? int(n) : -1;
        }
        if (FSymsLeft > 0) --FSymsLeft;
        int sym = 0;
        if (!Symbol(FMain, sym)) return corrupt();
        if (sym < 256) {
            FWindow[FPos++ & FMask] = uint8_t(sym);
            ++produced;
            continue;
        }
        if (sym == kTypeCode) {
            if (!ReadMode(next)) return corrupt();
            typeRead = true;
            break;
        }
        if (sym > kTypeCode) return corrupt();
        uint32_t dist = 0;
        int len = 0;
        // Symbols 256–259 reuse a recent distance: 256 the newest, 259 the oldest. The chosen
        // distance moves to the newest slot. Lengths start at 2 for 256–257 and at 3 for 258–259.
        if (sym <= 259) {
            int ls = 0;
            if (!Symbol(FLen, ls)) return corrupt();
            const int k = 3 - (sym & 3);
            dist = FHist[k];
            for (int j = k; j < 3; ++j) FHist[j] = FHist[j + 1];
            FHist[3] = dist;
            len = ls + ((sym & 3) > 1 ? 3 : 2);
        } else {
            // Symbols 260 and 261 are distances 0 and 1. Symbol 260+b with b≥2 reads b−1 bits
            // above 2^(b−1), so 265 covers 16–31.
            const int bits = sym - 260;
            if (bits < 2) {
                dist = uint32_t(bits);
            } else {
                uint32_t v = 0;
                if (!Bits(bits - 1, v)) return corrupt();
                dist = v + (1u << (bits - 1));
            }
            std::memmove(FHist, FHist + 1, 3 * sizeof FHist[0]);
            FHist[3] = dist;
            int ls = 0;
            if (!Symbol(FLen, ls)) return corrupt();
            // Longer distances have a higher minimum length: +2 up to 255, +3 up to 8191, +4
            // beyond.
            len = ls + (dist <= 255 ? 2 : dist <= 8191 ? 3 : 4);
        }
        // Distances are stored one short, so 0 means the previous byte.
        ++dist;
        if (produced + uint64_t(len) > limit) return corrupt();
        // A match may not reach before the first decoded byte or further back than the window
        // holds.
        if (dist > std::min<uint64_t>(FPos, FWindow.size())) return corrupt();
        uint64_t from = FPos - dist;
        // Byte-by-byte so overlapping matches repeat: distance 1, length 5 repeats the last byte
        // five times.
        for (int j = 0; j < len; ++j) FWindow[FPos++ & FMask] = FWindow[from++ & FMask];
        produced += uint64_t(len);
    }
    return Flush() ? TResult::Ok : TResult::Cancelled;
}

// Copies into the window in pieces that neither cross the window's end nor push the unflushed span
// past half the window.
bool TDecoder::Put(const uint8_t* p, size_t n) {
    const size_t half = FWindow.size() / 2;
    while (n > 0) {
        if (FPos - FFlushed >= half && !Flush()) return false;
        const size_t at = size_t(FPos & FMask);
        const size_t k = std::min({n, half - size_t(FPos - FFlushed), FWindow.size() - at});
        std::memcpy(FWindow.data() + at, p, k);
        FPos += k;
        p += k;
        n -= k;
    }
    return FPos - FFlushed < half || Flush();
}

// A value of `bits` raw bits plus a count of ones ended by a zero, the ones scaled by 2^bits. With
// bits=2, "10" then "110" gives 2 + (2<<2) = 10. Values above limit fail.
inline bool TDecoder::Rice(int bits, uint32_t limit, uint32_t& v) {
    // Mostly the whole code is in the buffer, with a short unary part.
    if (FCount >= 32 || Refill()) {
        const uint64_t top = FBits << (64 - FCount);
        const int ones = std::countl_one(top << bits);
        // The fast path needs fewer than 16 ones and the ending zero already buffered.
        if (ones < 16 && bits + ones < FCount) {
            v = (bits ? uint32_t(top >> (64 - bits)) : 0) + (uint32_t(ones) << bits);
            if (v > limit) return false;
            return Skip(bits + ones + 1);
        }
    }
    if (!Bits(bits, v)) return false;
    // The unary part, up to 16 ones at a time.
    for (;;) {
        if (!Need(16)) return false;
        const int ones = std::countl_one(Peek(16) << 16);
        v += uint32_t(std::min(ones, 16)) << bits;
        if (v > limit) return false;
        if (ones < 16) return Skip(ones + 1);
        if (!Skip(16)) return false;
    }
}

// Each channel has three trees, all read together with a 15-bit symbol count at the start of a
// block.
inline bool TDecoder::SoundSymbol(int model, int& sym) {
    if (FSoundSymsLeft == 0) {
        for (int m = 0; m < 3 * SoundChannels(FSoundMode); ++m)
            if (!ReadTree(FSoundTrees[m], kSoundCodes, kSoundMaxWidth)) return false;
        uint32_t n = 0;
        if (!Bits(15, n)) return false;
        FSoundSymsLeft = n ? int(n) : -1;
    }
    if (FSoundSymsLeft > 0) --FSoundSymsLeft;
    return Symbol(FSoundTrees[model], sym);
}

TResult TDecoder::SoundRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next) {
    typeRead = false;
    // Samples come in groups of four bytes; a tail shorter than that cannot
    // be coded in this mode.
    limit &= ~uint64_t(3);
    if (limit == 0) return TResult::Corrupt;
    switch (FSoundMode) {
        case kModeSound8: return SoundLoop<kModeSound8>(limit, produced, typeRead, next);
        case kModeSound16: return SoundLoop<kModeSound16>(limit, produced, typeRead, next);
        case kModeSound32A: return SoundLoop<kModeSound32A>(limit, produced, typeRead, next);
        default: return SoundLoop<kModeSound32B>(limit, produced, typeRead, next);
    }
}

// The mode is a template argument so each byte of a group of four knows its
// channel at compile time. The hot loops start on a cache line, so their
// speed does not shift with the size of unrelated code before them.
template <int Mode>
[[gnu::aligned(64)]] TResult TDecoder::SoundLoop(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next) {
    // The channels are worked on as locals: stores into the window could
    // alias members, locals they cannot.
    TSoundChannel ch[3] = {FChannels[0], FChannels[1], FChannels[2]};
    const size_t half = FWindow.size() / 2;
    uint8_t* const window = FWindow.data();
    const size_t mask = FMask;
    TResult r = TResult::Ok;
    // pos mirrors FPos and is stored back before every Flush, which reads FPos.
    uint64_t i = 0, pos = FPos;
    // One byte of channel C; false ends the run (r or typeRead tell why).
    const auto step = [&]<int C>(std::integral_constant<int, C>) {
        TSoundChannel& c = ch[C];
        int code = 0;
        // A negative model reads no symbol, so Take gets code 0.
        const int model = c.Model();
        if (model >= 0) {
            // The trees are numbered three per channel: channel C's tree `model` is 3*C+model.
            if (!SoundSymbol(3 * C + model, code)) {
                r = TResult::Corrupt;
                return false;
            }
            if (code == kSoundTypeCode) {
                if (ReadMode(next)) typeRead = true;
                else r = TResult::Corrupt;
                return false;
            }
        }
        const uint8_t sample = uint8_t(c.Take(code) + c.Predict());
        c.Adjust(sample);
        window[pos++ & mask] = sample;
        ++i;
        return true;
    };
    using C0 = std::integral_constant<int, SoundChannelOf(Mode, 0)>;
    using C1 = std::integral_constant<int, SoundChannelOf(Mode, 1)>;
    using C2 = std::integral_constant<int, SoundChannelOf(Mode, 2)>;
    using C3 = std::integral_constant<int, SoundChannelOf(Mode, 3)>;
    while (i < limit) {
        // Flushes before a group of four could push the unflushed span past half the window.
        if (pos - FFlushed + 4 > half) {
            FPos = pos;
            if (!Flush()) {
                r = TResult::Cancelled;
                break;
            }
        }
        // Up to the next flush, whole groups go straight into the window
        // (half the window is at least 512 bytes, a whole number of groups).
        const uint64_t end = std::min<uint64_t>(limit, i + ((half - (pos - FFlushed)) & ~uint64_t(3)));
        bool more = true;
        while (more && i < end) more = step(C0{}) && step(C1{}) && step(C2{}) && step(C3{});
        if (!more) break;
    }
    // Position and channel state are written back, so a later run in the same mode continues where
    // this one stopped.
    FPos = pos;
    produced = i;
    std::copy_n(ch, 3, FChannels);
    if (r == TResult::Cancelled || !Flush()) return TResult::Cancelled;
    return r;
}

bool TDecoder::StartPicture() {
    uint32_t width = 0, planes = 0;
    const size_t maxRow = std::max(FWindow.size(), kMinPicRow);
    // Width is a Rice value of at most maxRow; planes is another of at most width.
    if (!Rice(12, uint32_t(maxRow), width) || !Rice(2, width, planes)) return false;
    if (!FPicture.Reset(width, planes, maxRow)) return false;
    FRow.resize(size_t(width) + planes);
    return true;
}

[[gnu::aligned(64)]] TResult TDecoder::PictureRun(uint64_t limit, uint64_t& produced, bool& typeRead, TMode& next) {
    typeRead = false;
    // Two bits per call; −1 tells the row decoder the stream ran out.
    const auto kind = [&](uint32_t) {
        uint32_t k = 0;
        return Bits(2, k) ? int(k) : -1;
    };
    const auto error = [&](const TPicture::TPixel&, const TPicContext&, int bits, size_t, uint8_t, int& eps) {
        uint32_t v = 0;
        if (!Rice(bits, kMaxRice, v)) return false;
        // Zigzag: 0, 1, 2, 3 decode to 0, −1, 1, −2.
        eps = v & 1 ? -int(v >> 1) - 1 : int(v >> 1);
        return true;
    };
    while (produced < limit) {
        uint32_t more = 0;
        // Each row is preceded by one bit: 1 means a row follows, 0 means a mode switch.
        if (!Bits(1, more)) return TResult::Corrupt;
        if (!more) {
            if (!ReadMode(next)) return TResult::Corrupt;
            typeRead = true;
            break;
        }
        if (!FPicture.Row(FRow.data(), kind, error)) return TResult::Corrupt;
        // The last row may run past the entry's end; the rest is dropped.
        const size_t n = size_t(std::min<uint64_t>(limit - produced, FPicture.Width()));
        if (!Put(FRow.data(), n)) return TResult::Cancelled;
        produced += n;
    }
    return Flush() ? TResult::Ok : TResult::Cancelled;
}

// Runs one mode after another over the entry until size bytes are produced; a pending switch from
// the last run takes effect at the top of the loop.
TResult TDecoder::DecodeBlocked(uint64_t size) {
    TMode mode, next;
    bool haveNext = false;
    uint8_t lastDelta = 0;
    uint64_t decoded = 0;
    while (decoded < size) {
        if (haveNext) {
            // Any filter tail held back is written at every switch.
            if (FSink == TSink::Exe && !ExeFilter(nullptr, 0, true)) return TResult::Cancelled;
            // Sound and picture state carries on while the mode stays.
            if (next.Mode != mode.Mode) {
                // Entering a sound mode clears the channels and forces new trees; entering picture
                // mode reads a new picture header.
                if (next.Mode >= kModeSound8 && next.Mode <= kModeSound32B) {
                    FSoundMode = next.Mode;
                    for (auto& c : FChannels) c = TSoundChannel{};
                    FSoundSymsLeft = 0;
                } else if (next.Mode == kModePicture && !StartPicture()) {
                    return TResult::Corrupt;
                }
            }
            mode = next;
            haveNext = false;
        }
        if (mode.Mode == kModeLz77 || mode.Mode == kModeExe) {
            const TSink sink = mode.Mode == kModeExe ? TSink::Exe : TSink::Out;
            // A change of exe mode first writes the held tail, which was scanned under the old
            // mode's rule.
            if (FSink == TSink::Exe && sink == TSink::Exe && FExeMode != mode.ExeMode &&
                !ExeFilter(nullptr, 0, true))
                return TResult::Cancelled;
            FSink = sink;
            FExeMode = mode.ExeMode;
            uint64_t produced = 0;
            const TResult r = LzRun(size - decoded, produced, haveNext, next);
            decoded += produced;
            if (r != TResult::Ok) return r;
        } else if (mode.Mode == kModeDelta) {
            // Length must be a whole number of planes of dist bytes each.
            const auto len = uint32_t(mode.DeltaLen), dist = uint32_t(mode.DeltaDist);
            if (dist == 0 || len == 0 || len % dist != 0) return TResult::Corrupt;
            FSink = TSink::Delta;
            FDelta.clear();
            uint64_t have = 0;
            while (have < len) {
                uint64_t produced = 0;
                bool typeRead = false;
                TMode m;
                const TResult r = LzRun(len - have, produced, typeRead, m);
                have += produced;
                if (r != TResult::Ok) return r;
                if (typeRead) {
                    // A switch inside a delta block takes effect after it.
                    if (haveNext) return TResult::Corrupt;
                    next = m;
                    haveNext = true;
                    // A type code before any delta data makes the switch take effect at once, and
                    // the empty block is skipped.
                    if (have == 0) break;
                }
            }
            decoded += have;
            FSink = TSink::Out;
            if (have == 0) continue;
            if (decoded > size) return TResult::Corrupt;
            // The running sum carries across delta blocks through lastDelta.
            for (auto& b : FDelta) b = lastDelta = uint8_t(b + lastDelta);
            const uint32_t plane = len / dist;
            FDeltaOut.resize(len);
            size_t o = 0;
            // FDelta holds dist planes of len/dist bytes, and the output interleaves them. With
            // len 6 and dist 2: a0 a1 a2 b0 b1 b2 becomes a0 b0 a1 b1 a2 b2.
            for (uint32_t pos = 0; pos < plane; ++pos)
                for (uint32_t d = 0; d < dist; ++d) FDeltaOut[o++] = FDelta[d * plane + pos];
            if (!Emit(FDeltaOut.data(), len)) return TResult::Cancelled;
        } else if (mode.Mode >= kModeSound8 && mode.Mode <= kModePicture) {
            FSink = TSink::Out;
            uint64_t produced = 0;
            const TResult r = mode.Mode == kModePicture ? PictureRun(size - decoded, produced, haveNext, next)
                                                        : SoundRun(size - decoded, produced, haveNext, next);
            decoded += produced;
            if (r != TResult::Ok) return FCancelled ? TResult::Cancelled : r;
        } else {
            return TResult::Corrupt;
        }
    }
    if (FSink == TSink::Exe && !ExeFilter(nullptr, 0, true)) return TResult::Cancelled;
    return TResult::Ok;
}

// Stored data is copied through and mirrored into the window. For LZ77 and blocked entries, the
// bit reader, block count and distance history are reset per entry, while the window survives.
TResult TDecoder::Decode(int method, uint64_t size, const TRead& read, const TWrite& write) {
    if (FWindow.empty()) Begin(false, kMinDicBits);
    FRead = &read;
    FWrite = &write;
    FCancelled = false;
    FOutDone = 0;
    FSink = TSink::Out;
    FExePending.clear();
    FDelta.clear();
    if (method == kStored) {
        if (FIn.size() < kInBlock) FIn.resize(kInBlock);
        uint64_t left = size;
        while (left > 0) {
            const size_t n = read(FIn.data(), size_t(std::min<uint64_t>(left, FIn.size())));
            if (n == 0) return TResult::Corrupt;
            // Later entries of a solid run may copy from stored data.
            for (size_t i = 0; i < n; ++i) FWindow[(FPos + i) & FMask] = FIn[i];
            FPos += n;
            FFlushed = FPos;
            left -= n;
            if (!write(FIn.data(), n)) return TResult::Cancelled;
        }
        return TResult::Ok;
    }
    if (method != kLz77 && method != kBlocked) return TResult::Unsupported;
    // A zero-size packed entry reads nothing from the input.
    if (size == 0) return TResult::Ok;
    if (FIn.size() < kInBlock) FIn.resize(kInBlock);
    FInPos = FInEnd = 0;
    FInDone = false;
    FBits = 0;
    FCount = FPadBits = 0;
    FSymsLeft = 0;
    std::fill(std::begin(FHist), std::end(FHist), 0u);
    TResult r = TResult::Ok;
    if (method == kLz77) {
        uint64_t produced = 0;
        bool typeRead = false;
        TMode m;
        r = LzRun(size, produced, typeRead, m);
        // Mode switches belong to the blocked method only.
        if (r == TResult::Ok && typeRead) r = TResult::Corrupt;
    } else {
        r = DecodeBlocked(size);
    }
    if (FCancelled) return TResult::Cancelled;
    // Even a clean run is corrupt unless exactly size bytes reached the output.
    if (r == TResult::Ok && FOutDone != size) r = TResult::Corrupt;
    return r;
}

}  // namespace telvo::arc::ace
