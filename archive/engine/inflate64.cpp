// Deflate64 and deflate decoding (with the gzip member loop) and explode,
// independent of zlib.

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/engine/codecs.h"
#include "archive/engine/huffman.h"

namespace telvo::arc {

namespace {

// LSB-first bit reader over the read-block callback. Past the end of the
// input it supplies zero bits but remembers that it did.
class LsbReader {
public:
    LsbReader(TDecoderIO& io, int64_t packed) : in_(std::ref(io.Read), packed, 32768) {}

    // When the input runs out, each missing byte still adds 8 zero bits, and padded_ counts them
    // so Drop can tell real bits from filler.
    void Need(int n) {
        while (count_ < n) {
            uint8_t b;
            if (!in_.Next(b)) {
                count_ += 8;
                padded_ += 8;
                continue;
            }
            bits_ |= uint64_t(b) << count_;
            count_ += 8;
        }
    }
    uint32_t Peek(int n) {
        Need(n);
        return uint32_t(bits_ & ((uint64_t(1) << n) - 1));
    }
    void Drop(int n) {
        // The padding sits at the top of the buffer. Example: count_ 10 with 8 padded holds 2 real
        // bits, so Drop(3) sets the overrun.
        if (n > count_ - padded_) overrun_ = true;
        bits_ >>= n;
        count_ -= n;
        if (padded_ > count_) padded_ = count_;
    }
    uint32_t Get(int n) {
        if (n == 0) return 0;
        const uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    void AlignToByte() { Drop(count_ & 7); }
    bool Overrun() const { return overrun_; }
    // Bytes not yet taken: unread input plus whole bytes in the bit buffer.
    int64_t Remaining() const { return in_.Remaining() + (count_ - padded_) / 8; }
    int64_t Consumed(int64_t packed) const { return packed - Remaining(); }

    int Decode(const THuffTable& t) {
        if (t.SingleSymbol >= 0) return t.SingleSymbol;
        // The lookup always peeks MaxLen bits, but only the matched code's Length bits are
        // consumed.
        const uint32_t idx = Peek(t.MaxLen);
        const THuffTable::Entry e = t.Table[idx];
        // -1 means no code starts with these bits, and every caller treats it as invalid data.
        if (e.Length == 0) return -1;
        Drop(e.Length);
        return e.Symbol;
    }

private:
    TBlockInput in_;
    uint64_t bits_ = 0;
    int count_ = 0, padded_ = 0;
    bool overrun_ = false;
};

// The window doubles as the output buffer.
class Window {
public:
    Window(TDecoderIO& io, size_t size, int64_t limit)
        : io_(io), buf_(size, 0), mask_(size - 1), limit_(limit) {}

    bool Put(uint8_t b) {
        buf_[pos_++] = b;
        ++total_;
        if (gzipCrc_) crc_ = Crc32Byte(b, crc_);
        // A full buffer is flushed and writing wraps to its start; earlier bytes stay readable as
        // history until overwritten.
        if (pos_ == buf_.size()) return Flush();
        return true;
    }
    // A copy from dist bytes back; before the output start it gives zeros
    // when allowed, else it is invalid.
    int Copy(uint32_t dist, uint32_t len, bool zerosBeforeStart) {
        if (dist == 0 || dist > buf_.size()) return kDecodeInvalid;
        if (!zerosBeforeStart && dist > total_) return kDecodeInvalid;
        for (uint32_t i = 0; i < len; ++i) {
            // The limit is checked per byte, so a long match cannot push output past the expected
            // size.
            if (limit_ >= 0 && total_ >= limit_) return kDecodeInvalid;
            // Each byte is read after the previous one is written, so overlapping copies repeat:
            // dist 1 with len 4 writes the last byte four times. The mask wraps pos_ - dist
            // because both window sizes used are powers of two.
            const uint8_t b = dist > total_ ? 0 : buf_[(pos_ - dist) & mask_];
            if (!Put(b)) return kDecodeWriteFailed;
        }
        return kDecodeOk;
    }
    bool Flush() {
        const size_t n = pos_ - flushed_;
        if (n > 0 && !io_.Write(buf_.data() + flushed_, int(n))) return false;
        // After a full buffer, writing restarts at 0 and flushed_ follows it, so the next Flush
        // sends only newer bytes.
        if (pos_ == buf_.size()) pos_ = 0;
        flushed_ = pos_;
        return true;
    }
    int64_t Total() const { return total_; }
    bool OverLimit() const { return limit_ >= 0 && total_ > limit_; }
    bool AtLimit() const { return limit_ >= 0 && total_ >= limit_; }
    void StartMemberCrc() {
        gzipCrc_ = true;
        crc_ = kCrc32Start;
        memberStart_ = total_;
    }
    uint32_t MemberCrc() const { return crc_ ^ 0xFFFFFFFFu; }
    int64_t MemberSize() const { return total_ - memberStart_; }

private:
    TDecoderIO& io_;
    std::vector<uint8_t> buf_;
    size_t mask_;
    size_t pos_ = 0, flushed_ = 0;
    int64_t total_ = 0, limit_;
    bool gzipCrc_ = false;
    uint32_t crc_ = kCrc32Start;
    int64_t memberStart_ = 0;
};

// These tables hold deflate's base lengths and extra-bit counts for length codes 257 to 285, then
// base distances and extra bits for distance codes 0 to 31.
constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// This is the order in which a dynamic block sends the code-length code lengths.
constexpr uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int InflateBlocks(LsbReader& br, Window& w, TDecoderIO& io, bool deflate64, int64_t packed) {
    THuffTable lit, dist;
    for (;;) {
        if (io.cancelled()) return kDecodeCancelled;
        // Each block opens with a final-block bit and a two-bit type: 0 is stored, 1 is fixed
        // codes, 2 is dynamic codes, and 3 is rejected below.
        const int final = int(br.Get(1));
        const int type = int(br.Get(2));
        if (br.Overrun()) return kDecodeInputExhausted;
        if (type == 0) {
            // A stored block starts on a byte boundary with LEN and its ones' complement NLEN. Its
            // bytes still pass through the bit reader, so already buffered bits are used first.
            br.AlignToByte();
            const uint32_t len = br.Get(16), nlen = br.Get(16);
            if (br.Overrun()) return kDecodeInputExhausted;
            if ((len ^ 0xFFFF) != nlen) return kDecodeInvalid;
            for (uint32_t i = 0; i < len; ++i) {
                const uint8_t b = uint8_t(br.Get(8));
                if (br.Overrun()) return kDecodeInputExhausted;
                if (w.AtLimit()) return kDecodeInvalid;
                if (!w.Put(b)) return kDecodeWriteFailed;
            }
        } else if (type == 1 || type == 2) {
            // Literal/length lengths occupy slots 0 to 287 and distance lengths always occupy
            // slots 288 to 319.
            uint8_t lens[320] = {};
            int nlit = 288, ndist = 32;
            if (type == 1) {
                for (int i = 0; i < 144; ++i) lens[i] = 8;
                for (int i = 144; i < 256; ++i) lens[i] = 9;
                for (int i = 256; i < 280; ++i) lens[i] = 7;
                for (int i = 280; i < 288; ++i) lens[i] = 8;
                for (int i = 0; i < 32; ++i) lens[288 + i] = 5;
            } else {
                // The header gives 257 to 288 literal/length codes, 1 to 32 distance codes and 4
                // to 19 code-length codes.
                nlit = int(br.Get(5)) + 257;
                ndist = int(br.Get(5)) + 1;
                const int ncl = int(br.Get(4)) + 4;
                if (nlit > 288 || ndist > 32) return kDecodeInvalid;
                uint8_t cl[19] = {};
                for (int i = 0; i < ncl; ++i) cl[kClOrder[i]] = uint8_t(br.Get(3));
                if (br.Overrun()) return kDecodeInputExhausted;
                THuffTable clt;
                // Code-length, literal and distance codes may all be incomplete.
                if (!clt.Build(cl, 19, true, true)) return kDecodeInvalid;
                int n = 0;
                while (n < nlit + ndist) {
                    const int sym = br.Decode(clt);
                    if (br.Overrun()) return kDecodeInputExhausted;
                    if (sym < 0) return kDecodeInvalid;
                    // Symbols 0 to 15 are lengths. 16 repeats the previous length 3 to 6 times, 17
                    // writes 3 to 10 zeros and 18 writes 11 to 138 zeros. No run may cross the end
                    // of the combined list.
                    if (sym < 16) {
                        lens[n++] = uint8_t(sym);
                        continue;
                    }
                    int rep;
                    uint8_t val = 0;
                    if (sym == 16) {
                        if (n == 0) return kDecodeInvalid;
                        val = lens[n - 1];
                        rep = 3 + int(br.Get(2));
                    } else if (sym == 17) {
                        rep = 3 + int(br.Get(3));
                    } else {
                        rep = 11 + int(br.Get(7));
                    }
                    if (n + rep > nlit + ndist) return kDecodeInvalid;
                    while (rep--) lens[n++] = val;
                }
                // A literal code without symbol 256 could never end the block.
                if (lens[256] == 0) return kDecodeInvalid;  // no end-of-block code
                // Move the distance lengths to their fixed place.
                uint8_t d[32] = {};
                std::memcpy(d, lens + nlit, size_t(ndist));
                // Example with nlit 260 and ndist 5: lens[260..264] are saved, lens[260..319] are
                // cleared, and the five lengths go to lens[288..292].
                std::memset(lens + nlit, 0, size_t(320 - nlit));
                std::memcpy(lens + 288, d, 32);
            }
            if (!lit.Build(lens, nlit, true, true)) return kDecodeInvalid;
            // A block may send no distance codes; any match in it is then invalid.
            bool anyDist = false;
            for (int i = 0; i < 32; ++i) anyDist |= lens[288 + i] != 0;
            if (anyDist && !dist.Build(lens + 288, 32, true, true)) return kDecodeInvalid;
            for (;;) {
                if (io.cancelled()) return kDecodeCancelled;
                const int sym = br.Decode(lit);
                if (br.Overrun()) return kDecodeInputExhausted;
                if (sym < 0) return kDecodeInvalid;
                if (sym < 256) {
                    if (w.AtLimit()) return kDecodeInvalid;
                    if (!w.Put(uint8_t(sym))) return kDecodeWriteFailed;
                    continue;
                }
                if (sym == 256) break;
                const int li = sym - 257;
                if (li >= 29) return kDecodeInvalid;
                uint32_t len;
                // In deflate64, length code 285 takes 16 extra bits on base 3, giving 3 to 65538;
                // in deflate it is a fixed 258.
                if (deflate64 && li == 28)
                    len = 3 + br.Get(16);
                else
                    len = kLenBase[li] + br.Get(kLenExtra[li]);
                if (!anyDist) return kDecodeInvalid;
                const int ds = br.Decode(dist);
                // Distance codes 30 and 31 reach up to 49153 + 16383 = 65536 and are accepted only
                // for deflate64.
                if (ds < 0 || (!deflate64 && ds >= 30)) return kDecodeInvalid;
                const uint32_t d = kDistBase[ds] + br.Get(kDistExtra[ds]);
                if (br.Overrun()) return kDecodeInputExhausted;
                // Deflate data never refers before the first output byte, so such a copy is
                // rejected.
                const int rc = w.Copy(d, len, false);
                if (rc != kDecodeOk) return rc;
            }
        } else {
            return kDecodeInvalid;
        }
        // Progress is reported once per finished block, from the bytes consumed so far.
        if (io.Progress) io.Progress(br.Consumed(packed), packed);
        if (final) return kDecodeOk;
    }
}

// Skips the rest of a gzip member header after its 10 fixed bytes.
bool SkipGzipHeaderFields(LsbReader& br, uint8_t flags) {
    // Flag 4 marks an extra field with a 16-bit length, 8 a zero-ended name, 16 a zero-ended
    // comment and 2 a 16-bit header CRC. At most 65536 bytes of the name and of the comment are
    // skipped.
    if (flags & 4) {
        const uint32_t xlen = br.Get(16);
        for (uint32_t i = 0; i < xlen; ++i) br.Get(8);
    }
    for (uint8_t bit : {uint8_t(8), uint8_t(16)}) {
        if (!(flags & bit)) continue;
        for (int i = 0; i < 65536; ++i) {
            if (br.Get(8) == 0) break;
            if (br.Overrun()) return false;
        }
    }
    if (flags & 2) br.Get(16);
    return !br.Overrun();
}

}  // namespace

int InflateData(TDecoderIO& io, TEntryRecord& entry, bool deflate64, bool gzipMembers) {
    LsbReader br(io, entry.PackedSize);
    // Gzip streams run without an output limit; otherwise the window refuses to write past
    // entry.Size. Deflate64 gets the 64 KiB window its distances need.
    Window w(io, deflate64 ? 65536 : 32768, gzipMembers ? -1 : entry.Size);
    if (io.RestartCheck) io.RestartCheck();
    if (gzipMembers) w.StartMemberCrc();
    int rc;
    for (;;) {
        rc = InflateBlocks(br, w, io, deflate64, entry.PackedSize);
        if (rc != kDecodeOk) break;
        if (!gzipMembers) break;
        br.AlignToByte();
        // The trailer holds CRC-32 and then ISIZE, each little-endian and read as two 16-bit
        // halves.
        const uint32_t crc = br.Get(16) | (br.Get(16) << 16);
        const uint32_t isize = br.Get(16) | (br.Get(16) << 16);
        if (br.Overrun()) {
            rc = kDecodeInputExhausted;
            break;
        }
        // Output is flushed before the member is checked, so every member's data reaches the
        // writer.
        if (!w.Flush()) {
            rc = kDecodeWriteFailed;
            break;
        }
        entry.StoredCrc = crc;
        // Fewer than 18 bytes cannot hold another 10-byte header plus an 8-byte trailer, so the
        // member just read counts as the last.
        if (io.cancelled() || br.Remaining() < 18) break;
        // Each member but the last is checked here; the caller checks the
        // last one against StoredCrc.
        if (crc != w.MemberCrc() || isize != uint32_t(w.MemberSize())) {
            rc = kDecodeInvalid;
            break;
        }
        uint8_t h[10];
        for (uint8_t& b : h) b = uint8_t(br.Get(8));
        // Anything after a member that is not a deflate gzip header ends the loop with the result
        // so far.
        if (!IsGzipFamilyMagic(GetLE16(h)) || h[0] != 0x1F || h[1] != 0x8B || h[2] != 8) break;
        if (!SkipGzipHeaderFields(br, h[3])) {
            rc = kDecodeInputExhausted;
            break;
        }
        if (io.RestartCheck) io.RestartCheck();
        w.StartMemberCrc();
    }
    if (rc == kDecodeOk && !w.Flush()) rc = kDecodeWriteFailed;
    // A plain stream of known size must produce exactly that many bytes.
    if (rc == kDecodeOk && entry.Size >= 0 && !gzipMembers && w.Total() != entry.Size) rc = kDecodeInvalid;
    if (io.Progress) io.Progress(entry.PackedSize, entry.PackedSize);
    return rc;
}

// ---- explode ----------------------------------------------------------------

namespace {
// Reads one Shannon-Fano tree of count codes.
bool ReadSfTree(LsbReader& br, int count, THuffTable& t) {
    // Each tree byte holds a length in the low nibble and a repeat count in the high one, each
    // plus 1; 0x23 gives three codes of length 4. The runs must cover exactly count symbols.
    const int n = int(br.Get(8)) + 1;
    std::vector<uint8_t> lens;
    lens.reserve(size_t(count));
    for (int i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(br.Get(8));
        const int len = (b & 15) + 1, rep = (b >> 4) + 1;
        if (int(lens.size()) + rep > count) return false;
        lens.insert(lens.end(), size_t(rep), uint8_t(len));
    }
    if (br.Overrun() || int(lens.size()) != count) return false;
    // Shortest first, stable; the longest codes take the smallest values.
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lens[size_t(a)] < lens[size_t(b)]; });
    std::vector<uint16_t> codes(static_cast<size_t>(count));
    // Codes are given from the longest length to the shortest, and each step adds the previous
    // length's increment before switching. Lengths a=1, b=2, c=2 give c=00, b=01, a=1, and a Kraft
    // sum of 65536.
    uint32_t code = 0, inc = 0;
    int last = 0;
    int64_t kraft = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int s = order[size_t(i)];
        code += inc;
        if (lens[size_t(s)] != last) {
            last = lens[size_t(s)];
            inc = 1u << (16 - last);
        }
        kraft += int64_t(1) << (16 - last);
        codes[size_t(s)] = uint16_t((code & 0xFFFF) >> (16 - last));
    }
    // An over-full set is rejected here, and BuildFromCodes rejects colliding codes.
    if (kraft > 65536) return false;
    return t.BuildFromCodes(lens.data(), codes.data(), count, true);
}
}  // namespace

int ExplodeData(TDecoderIO& io, const TEntryRecord& entry) {
    LsbReader br(io, entry.PackedSize);
    Window w(io, 32768, entry.Size);
    // Flag bit 2 gives 7 low distance bits instead of 6, reaching 8192 back instead of 4096. Flag
    // bit 4 adds a literal tree and raises the shortest match from 2 to 3.
    const bool bigDict = entry.Flags & 2;
    const bool litTree = entry.Flags & 4;
    const int lowBits = bigDict ? 7 : 6;
    const int minMatch = litTree ? 3 : 2;
    THuffTable lit, len, dist;
    int rc = kDecodeOk;
    if ((litTree && !ReadSfTree(br, 256, lit)) || !ReadSfTree(br, 64, len) || !ReadSfTree(br, 64, dist))
        rc = br.Overrun() ? kDecodeInputExhausted : kDecodeInvalid;
    int64_t left = entry.Size;
    // Decoding stops after entry.Size bytes, not at the end of the input.
    while (rc == kDecodeOk && left > 0) {
        if (io.cancelled()) {
            rc = kDecodeCancelled;
            break;
        }
        if (br.Get(1)) {
            const int c = litTree ? br.Decode(lit) : int(br.Get(8));
            if (c < 0) rc = kDecodeInvalid;
            else if (!w.Put(uint8_t(c))) rc = kDecodeWriteFailed;
            --left;
        } else {
            // The low distance bits come raw, before the coded high part. Example with 6 low bits,
            // hi 2 and low 5: distance 2*64+5+1 = 134.
            const uint32_t low = br.Get(lowBits);
            const int hi = br.Decode(dist);
            int l = br.Decode(len);
            if (hi < 0 || l < 0) {
                rc = kDecodeInvalid;
                break;
            }
            // Length symbol 63 takes 8 more bits, so lengths reach 63+255 plus the minimum match.
            if (l == 63) l += int(br.Get(8));
            const uint32_t d = ((uint32_t(hi) << lowBits) | low) + 1;
            // A match is cut to the bytes still expected, so output never exceeds entry.Size.
            const uint32_t n = uint32_t(std::min<int64_t>(l + minMatch, left));
            // Explode may copy from before the first output byte; those positions read as zeros.
            rc = w.Copy(d, n, true);
            left -= n;
        }
        if (rc == kDecodeOk && br.Overrun()) rc = kDecodeInputExhausted;
    }
    // Output decoded before the input ran out is still written.
    if (rc == kDecodeOk || rc == kDecodeInputExhausted) {
        if (!w.Flush()) rc = kDecodeWriteFailed;
    }
    if (io.Progress) io.Progress(entry.PackedSize, entry.PackedSize);
    return rc;
}

}  // namespace telvo::arc
