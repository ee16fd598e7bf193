/*
 * Decodes two older zip methods from a stored entry into an output stream. UnShrink undoes a
 * variable-width LZW code with partial clearing, and UnReduce undoes follower-set byte coding
 * followed by expansion of back-references. Both pull bits least-significant first through BitIn,
 * which reads the packed bytes in 32 KB blocks (deciphering when asked) and counts them as done.
 * They push bytes through ByteOut, which writes in blocks and reports entry progress. Each stops
 * at the unpacked size, on cancel or at the end of input, and succeeds only when exactly the
 * unpacked size came out.
 */
#include "archive/kinds/zip/zipcodecs.h"

#include <vector>

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
constexpr int kBlock = 32768;

// Least-significant-bit-first reader over at most `packed` bytes.
class BitIn {
public:
    BitIn(TZipCommon& c, TStream32& s, int64_t packed, bool decrypt)
        : FC(c), FS(s), FLeft(packed), FDecrypt(decrypt), FBuf(kBlock) {}
    // False at the end of the data.
    bool Bits(int n, uint32_t& v) {
        // At most n+7 bits are held, so with n at most 13 the 32-bit hold cannot overflow.
        while (FCount < n) {
            int b = NextByte();
            if (b < 0) return false;
            FHold |= uint32_t(b) << FCount;
            FCount += 8;
        }
        v = FHold & ((1u << n) - 1);
        FHold >>= n;
        FCount -= n;
        return true;
    }

private:
    int NextByte() {
        if (FPos == FLen) {
            // Input ends once the packed budget is spent or the run is cancelled, so a decoder
            // never reads past its entry.
            if (FLeft <= 0 || FC.GetCancel()) return -1;
            const int want = int(std::min<int64_t>(FLeft, kBlock));
            FLen = FC.ReadBlock(FS, FBuf.data(), want, 0, FDecrypt);
            if (FLen <= 0) return -1;
            FLeft -= FLen;
            FC.CountDone(FLen);
            FPos = 0;
        }
        return FBuf[size_t(FPos++)];
    }
    TZipCommon& FC;
    TStream32& FS;
    int64_t FLeft;
    bool FDecrypt;
    std::vector<uint8_t> FBuf;
    int FPos = 0, FLen = 0;
    uint32_t FHold = 0;
    int FCount = 0;
};

// Output buffered in blocks; each flush moves the progress.
class ByteOut {
public:
    ByteOut(TZipCommon& c, TStream32* out, int64_t total) : FC(c), FOut(out), FTotal(total) { FBuf.reserve(kBlock); }
    void Put(uint8_t b) {
        FBuf.push_back(b);
        ++FDone;
        if (FBuf.size() == size_t(kBlock)) Flush();
    }
    void Flush() {
        if (FBuf.empty()) return;
        const int n = int(FBuf.size());
        if (FC.WriteBlock(FOut, FBuf.data(), true, n, 32) != n) throw EDecodeFailure(msg::ErrorWriting);
        FBuf.clear();
        FC.EntryProgress(FTotal, FDone);
    }
    int64_t Done() const { return FDone; }

private:
    TZipCommon& FC;
    TStream32* FOut;
    int64_t FTotal;
    int64_t FDone = 0;
    std::vector<uint8_t> FBuf;
};
}  // namespace

bool UnShrink(TZipCommon& c, TStream32& source, TStream32* out, int64_t packed, int64_t unpacked,
              bool encrypted) {
    // Codes fit in 13 bits (8192 slots): 0..255 are literals, 256 is the control code, new strings
    // start at 257, and kFree in prefix marks a slot unused.
    constexpr int kMaxCode = 8192;
    constexpr int kFree = -1;
    std::vector<int> prefix(kMaxCode, kFree);
    std::vector<uint8_t> suffix(kMaxCode, 0);
    std::vector<uint8_t> stack;
    stack.reserve(kMaxCode);
    BitIn in(c, source, packed, encrypted);
    ByteOut o(c, out, unpacked);
    auto fail = [&](int code) {
        o.Flush();
        c.ReportStatus(c.CurrentEntryName(), {code}, c.CurrentVolume(), TZipCommon::TErrorEnds::Run);
        return false;
    };
    int codeSize = 9;
    uint32_t code = 0;
    if (unpacked == 0) return true;
    if (!in.Bits(codeSize, code)) return fail(msg::BadBlock);
    // The first code must be a literal; it is output and becomes the prefix of the next new code.
    if (code > 255) return fail(msg::BadBlock);
    int oldCode = int(code);
    uint8_t finalChar = uint8_t(code);
    o.Put(finalChar);
    int freePtr = 257;
    while (o.Done() < unpacked && !c.GetCancel()) {
        if (!in.Bits(codeSize, code)) break;
        if (code == 256) {
            uint32_t ctl = 0;
            if (!in.Bits(codeSize, ctl)) break;
            // After 256 comes a subcode; 1 widens codes by one bit, capped at 13.
            if (ctl == 1) {
                if (codeSize < 13) ++codeSize;
            } else if (ctl == 2) {
                // Partial clear: leaves (codes no other code builds on) are freed.
                std::vector<bool> isPrefix(kMaxCode, false);
                for (int i = 257; i < kMaxCode; ++i)
                    if (prefix[size_t(i)] != kFree && prefix[size_t(i)] >= 257) isPrefix[size_t(prefix[size_t(i)])] = true;
                for (int i = 257; i < kMaxCode; ++i)
                    if (!isPrefix[size_t(i)]) prefix[size_t(i)] = kFree;
                freePtr = 257;
                while (freePtr < kMaxCode && prefix[size_t(freePtr)] != kFree) ++freePtr;
            } else {
                return fail(msg::BadBlock);
            }
            continue;
        }
        if (code >= uint32_t(kMaxCode)) return fail(msg::BadBlock);
        const int inCode = int(code);
        int cur = int(code);
        stack.clear();
        if (cur >= 257 && prefix[size_t(cur)] == kFree) {
            // Not yet defined: the code being built now (KwKwK).
            stack.push_back(finalChar);
            cur = oldCode;
        }
        // Walks the chain down to a literal, collecting suffixes last to first; a freed link is a
        // bad block and the stack cap catches a cycle of codes.
        while (cur >= 257) {
            if (prefix[size_t(cur)] == kFree) return fail(msg::BadBlock);
            if (stack.size() >= size_t(kMaxCode)) return fail(msg::StackOverflow);
            stack.push_back(suffix[size_t(cur)]);
            cur = prefix[size_t(cur)];
        }
        if (cur == 256) return fail(msg::BadBlock);
        finalChar = uint8_t(cur);
        stack.push_back(finalChar);
        // Example: after first code 65 ('A') and then 66, slot 257 holds prefix 65 and suffix 'B';
        // a later 257 pushes 'B' then 'A' and writes "AB", cut at the unpacked size.
        for (auto it = stack.rbegin(); it != stack.rend() && o.Done() < unpacked; ++it) o.Put(*it);
        // The new code is the previous string plus the first byte of this one; freePtr then skips
        // slots kept by a partial clear, and once the table is full nothing is added.
        if (freePtr < kMaxCode) {
            prefix[size_t(freePtr)] = oldCode;
            suffix[size_t(freePtr)] = finalChar;
            while (freePtr < kMaxCode && prefix[size_t(freePtr)] != kFree) ++freePtr;
        }
        oldCode = inCode;
    }
    o.Flush();
    // Input that ran out early yields false here without a status report.
    return o.Done() == unpacked;
}

bool UnReduce(TZipCommon& c, TStream32& source, TStream32* out, int64_t packed, int64_t unpacked,
              int factor, bool encrypted) {
    if (factor < 1 || factor > 4) return false;
    BitIn in(c, source, packed, encrypted);
    ByteOut o(c, out, unpacked);
    uint8_t followers[256][64];
    uint8_t counts[256];
    // Follower sets come first, for bytes 255 down to 0: a 6-bit count, then that many 8-bit
    // followers. Input ending at the very first count succeeds only for an empty entry.
    for (int i = 255; i >= 0; --i) {
        uint32_t n = 0;
        if (!in.Bits(6, n)) return unpacked == 0;
        counts[i] = uint8_t(n);
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t v = 0;
            if (!in.Bits(8, v)) return false;
            followers[i][j] = uint8_t(v);
        }
    }
    // Bits needed to index n followers, at least 1: n of 1 or 2 gives 1, 3 gives 2, 33 gives 6.
    auto bitsFor = [](int n) {
        int b = 0;
        while ((1 << b) < n) ++b;
        return b == 0 && n > 0 ? 1 : b;
    };
    std::vector<uint8_t> window(4096, 0);
    int64_t pos = 0;
    auto put = [&](uint8_t b) {
        window[size_t(pos & 4095)] = b;
        ++pos;
        o.Put(b);
    };
    // Length bits in the byte after the 144 marker: factor 1 to 4 leaves 7, 6, 5 or 4 of them.
    const uint32_t lenMask = 0x7Fu >> (factor - 1);
    int state = 0;
    uint32_t v = 0, len = 0;
    uint8_t last = 0;
    while (o.Done() < unpacked && !c.GetCancel()) {
        uint32_t ch = 0;
        // With no followers for the previous byte, 8 raw bits follow; otherwise a 1 bit precedes
        // raw bits and a 0 bit precedes an index into that set. last follows decoded bytes before
        // marker handling.
        if (counts[last] == 0) {
            if (!in.Bits(8, ch)) break;
        } else {
            uint32_t bit = 0;
            if (!in.Bits(1, bit)) break;
            if (bit) {
                if (!in.Bits(8, ch)) break;
            } else {
                uint32_t idx = 0;
                if (!in.Bits(bitsFor(counts[last]), idx)) break;
                if (idx >= counts[last]) {
                    o.Flush();
                    c.ReportStatus(c.CurrentEntryName(), {msg::BadBlock}, c.CurrentVolume(), TZipCommon::TErrorEnds::Run);
                    return false;
                }
                ch = followers[last][idx];
            }
        }
        last = uint8_t(ch);
        // Byte 144 starts a sequence: 144 then 0 is a literal 144. Otherwise the next byte holds
        // the length, one more byte is added when the length bits are all set, and a last byte
        // completes the distance.
        switch (state) {
            case 0:
                if (ch != 144) put(uint8_t(ch));
                else state = 1;
                break;
            case 1:
                if (ch == 0) {
                    put(144);
                    state = 0;
                } else {
                    v = ch;
                    len = v & lenMask;
                    state = len == lenMask ? 2 : 3;
                }
                break;
            case 2:
                len += ch;
                state = 3;
                break;
            default: {
                // Example with factor 2: v = 0xC5 gives length 5 and high bits 3; with ch = 0x10
                // the distance is 3*256+16+1 = 785 and 8 bytes are copied. The largest distance,
                // 4096, fits the window, and positions before the start read as 0.
                const int64_t dist = int64_t(((v >> (8 - factor)) & ((1u << factor) - 1)) * 256 + ch) + 1;
                for (uint32_t i = 0; i < len + 3 && o.Done() < unpacked; ++i) {
                    const int64_t from = pos - dist;
                    put(from < 0 ? 0 : window[size_t(from & 4095)]);
                }
                state = 0;
                break;
            }
        }
    }
    o.Flush();
    return o.Done() == unpacked;
}

}  // namespace telvo::arc
