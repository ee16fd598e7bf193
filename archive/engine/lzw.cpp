// compress (.Z) decoding: LZW codes of 9 up to MaxBits bits, LSB first,
// with the clear code in block mode.

#include <algorithm>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/engine/codecs.h"
#include "archive/engine/messages.h"

namespace telvo::arc {

bool LzwDecodeData(TDecoderIO& io, int64_t size) {
    constexpr int kInBlock = 32768;
    constexpr int kOutSize = 16384;
    std::vector<uint8_t> in(kInBlock + 64 + 1);
    // Room for a whole string past the flush mark: a string is written
    // straight into it, back to front.
    std::vector<uint8_t> out(kOutSize + 65538);
    size_t outLen = 0;
    std::vector<uint16_t> prefix(65537, 0);
    std::vector<uint8_t> suffix(65537, 0);
    // Each code's string length, so that its last byte's place is known
    // before its chain is walked (at most one more than the codes since a
    // clear: it fits).
    std::vector<uint16_t> length(65537, 1);
    for (int i = 0; i < 256; ++i) suffix[size_t(i)] = uint8_t(i);
    int64_t codesRead = 0;

    auto flushOut = [&](bool final) {
        if (io.Progress) io.Progress(final ? size : codesRead, size);
        if (outLen > 0 && !io.Write(out.data(), int(outLen)))
            throw EDecodeFailure(msg::ErrorWriting);
        outLen = 0;
    };

    // Header: the flags byte (the magic was read by the caller).
    uint8_t flags = 0;
    if (io.Read(&flags, 1) != 1) return false;
    if (flags & 0x60) throw EDecodeFailure(msg::IncompleteCodeSet);
    const int maxBits = flags & 31;
    // Codes above 16 bits do not fit the tables: refused as an incomplete set.
    if (maxBits > 16 || maxBits < 9)
        throw EDecodeFailure(msg::IncompleteCodeSet);
    const int64_t maxMaxCode = int64_t(1) << maxBits;
    const bool blockMode = flags & 0x80;
    int nBits = 9;
    int64_t maxCode = (1 << nBits) - 1;
    int64_t freeEnt = blockMode ? 257 : 256;
    int64_t oldCode = -1;
    int finChar = 0;

    int inSize = 0;       // bytes held in `in`
    int64_t posBits = 0;  // bit position within `in`
    int rsize = 1;        // what the last refill delivered
    for (;;) {
        // Keep the unread bytes and top up when few are left.
        const int64_t o = posBits >> 3;
        const int e = o <= inSize ? int(inSize - o) : 0;
        if (e > 0 && o > 0) std::copy(in.begin() + o, in.begin() + o + e, in.begin());
        inSize = e;
        posBits = 0;
        if (inSize < 64) {
            rsize = io.Read(in.data() + inSize, kInBlock);
            if (rsize < 0) rsize = 0;
            inSize += rsize;
            std::fill(in.begin() + inSize, in.end(), 0);
        }
        const int64_t inBits = rsize > 0 ? int64_t(inSize - inSize % nBits) << 3
                                         : (int64_t(inSize) << 3) - (nBits - 1);
        bool resetBuf = false;
        while (inBits > posBits && !resetBuf) {
            if ((codesRead & 4095) == 0 && io.cancelled()) {
                flushOut(false);
                return false;
            }
            const int64_t group = int64_t(nBits) << 3;
            if (freeEnt > maxCode) {
                // Codes widen at the end of a group of eight.
                posBits = (posBits - 1) + (group - (posBits - 1 + group) % group);
                ++nBits;
                maxCode = nBits == maxBits ? maxMaxCode : (int64_t(1) << nBits) - 1;
                resetBuf = true;
                break;
            }
            const size_t byte = size_t(posBits >> 3);
            const uint32_t raw = uint32_t(in[byte]) | (uint32_t(in[byte + 1]) << 8) |
                                 (uint32_t(in[byte + 2]) << 16);
            const int64_t code = (raw >> (posBits & 7)) & ((uint32_t(1) << nBits) - 1);
            posBits += nBits;
            ++codesRead;
            if (oldCode == -1) {
                if (code >= 256) throw EDecodeFailure(msg::CorruptInput);
                finChar = int(code);
                oldCode = code;
                out[outLen++] = uint8_t(code);
                continue;
            }
            if (code == 256 && blockMode) {
                std::fill(prefix.begin(), prefix.begin() + 256, 0);
                freeEnt = 256;
                posBits = (posBits - 1) + (group - (posBits - 1 + group) % group);
                nBits = 9;
                maxCode = (1 << nBits) - 1;
                resetBuf = true;
                break;
            }
            const int64_t inCode = code;
            int64_t c = code;
            size_t n;  // the string's length
            uint8_t* p;  // where its next byte goes, from the back
            if (c >= freeEnt) {
                if (c > freeEnt) {
                    flushOut(true);
                    return false;
                }
                // The code being defined: the last string and its first byte.
                c = oldCode;
                n = size_t(length[size_t(c)]) + 1;
                p = out.data() + outLen + n - 1;
                *p-- = uint8_t(finChar);
            } else {
                n = length[size_t(c)];
                p = out.data() + outLen + n - 1;
            }
            // Codes only refer to smaller ones: the walk ends at a byte
            // after exactly the string's length.
            while (c >= 256) {
                *p-- = suffix[size_t(c)];
                c = prefix[size_t(c)];
            }
            finChar = suffix[size_t(c)];
            *p = uint8_t(finChar);
            outLen += n;
            if (outLen >= size_t(kOutSize)) flushOut(false);
            if (freeEnt < maxMaxCode) {
                prefix[size_t(freeEnt)] = uint16_t(oldCode);
                suffix[size_t(freeEnt)] = uint8_t(finChar);
                length[size_t(freeEnt)] = uint16_t(length[size_t(oldCode)] + 1);
                ++freeEnt;
            }
            oldCode = inCode;
        }
        if (resetBuf) continue;
        if (rsize <= 0) break;
    }
    flushOut(true);
    return true;
}

}  // namespace telvo::arc
