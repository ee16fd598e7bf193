/*
 * Builds ACE archives for tests, entirely in memory and then as files. Write calls Volumes,
 * Volumes calls Pack, and Pack sends each entry through PackBlocked. PackBlocked drives the
 * LzCoder, the SoundCoder and PutPictureRows, which all write into one BitOut stream. Widths and
 * Codes turn symbol counts into Huffman codes the way the reader rebuilds them, and PutTree writes
 * those widths. One LzCoder serves a whole archive: NewEntry must run before each entry, and
 * stored, sound and picture bytes are fed to it too, so its dictionary holds what the decoder's
 * holds.
 */
#pragma once
// A test-side ACE writer (no ACE creator is packaged): stored entries, the
// 1.0 LZ77 method and the 2.0 blocked method with its delta, exe, sound and
// picture blocks, solid runs and volume sets (".ace", ".c00", ...). The
// LZ77 coder is simple: greedy matches over short hash chains, the four
// repeat distances, Huffman codes per block. Sound and picture residues
// come from the decoder's own predictors, which is only sound because the
// output is checked by an independent reader before our decoder sees it.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <queue>
#include <string>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/kinds/ace/acecipher.h"
#include "archive/kinds/ace/acedecode.h"

namespace telvo::arc::acetest {

using Bytes = std::vector<uint8_t>;

// Computes the CRC over a whole buffer, starting from kCrc32Start. Volumes stores it for the
// entry's original data in every part header, not for the packed bytes.
inline uint32_t AceCrc(const Bytes& b) { return UpdateCrc32(kCrc32Start, b.data(), long(b.size())); }

// Gathers bits most significant first into a 32-bit word and emits each full word low byte first.
// Example: Put(5,3) then Finish gives cur_ 0b101 shifted left by 29, which is 0xA0000000, emitted
// as 00 00 00 A0.
class BitOut {
public:
    // Writes the low n bits of v, highest first. n of zero writes nothing.
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            cur_ = (cur_ << 1) | ((v >> i) & 1u);
            if (++bits_ == 32) Word();
        }
    }
    // Pads the last partial word with zero bits so the stream is a whole number of 32-bit words.
    // It returns a copy and keeps out intact.
    Bytes Finish() {
        if (bits_) {
            cur_ <<= 32 - bits_;
            Word();
        }
        return out;
    }
    Bytes out;

private:
    void Word() {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(cur_ >> (8 * k)));
        cur_ = 0;
        bits_ = 0;
    }
    uint32_t cur_ = 0;
    int bits_ = 0;
};

// Code widths of at most maxWidth bits for freq; at least two symbols get
// one (the reader gives a lone symbol a width of its own choosing).
inline std::vector<uint8_t> Widths(std::vector<uint32_t> freq, int maxWidth) {
    // Counts the symbols in use. If fewer than two are used, the first unused slots get a count of
    // one. Example: freq {5,0,0} becomes {5,1,0} and yields widths {1,1,0}.
    int used = 0;
    for (auto f : freq) used += f ? 1 : 0;
    for (size_t i = 0; used < 2 && i < freq.size(); ++i)
        if (!freq[i]) {
            freq[i] = 1;
            ++used;
        }
    for (;;) {
        struct Node {
            uint64_t f;
            int id;
            // Ties on frequency fall back to the id, so equal inputs always build the same tree.
            // std::greater turns the queue into a min-heap.
            bool operator>(const Node& o) const { return f != o.f ? f > o.f : id > o.id; }
        };
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
        // Internal nodes are numbered from freq.size() upward. n leaves make at most n-1 merges,
        // so 2n parent slots are enough.
        std::vector<int> parent(freq.size() * 2, -1);
        int next = int(freq.size());
        for (size_t i = 0; i < freq.size(); ++i)
            if (freq[i]) q.push({freq[i], int(i)});
        while (q.size() > 1) {
            const Node a = q.top();
            q.pop();
            const Node b = q.top();
            q.pop();
            parent[size_t(a.id)] = parent[size_t(b.id)] = next;
            q.push({a.f + b.f, next++});
        }
        std::vector<uint8_t> w(freq.size(), 0);
        int maxw = 0;
        for (size_t i = 0; i < freq.size(); ++i) {
            if (!freq[i]) continue;
            int d = 0;
            // A leaf's code width is its number of ancestors.
            for (int p = parent[i]; p >= 0; p = parent[size_t(p)]) ++d;
            w[i] = uint8_t(d);
            maxw = std::max(maxw, d);
        }
        if (maxw <= maxWidth) return w;
        // When the tree is too deep, each used count is halved. OR-ing in one keeps every used
        // symbol nonzero, so the symbol set stays the same while the counts flatten, and the build
        // is retried.
        for (auto& f : freq)
            if (f) f = (f >> 1) | 1u;
    }
}

// The codes the reader derives from widths (its table order).
inline std::vector<uint32_t> Codes(const std::vector<uint8_t>& w, int maxWidth) {
    // Takes the reader's symbol order. The count of leading nonzero widths in that order is the
    // number of symbols that get codes.
    const std::vector<uint16_t> order = ace::CodeOrder(w.data(), int(w.size()));
    std::vector<uint32_t> code(w.size(), 0);
    size_t used = 0;
    while (used < order.size() && w[order[used]]) ++used;
    uint32_t pos = 0;
    // Walks the used symbols from last to first. pos counts in units of 2^-maxWidth, and each code
    // is pos cut down to its width. Example: maxWidth 3 and ordered widths {1,2,2} give codes 00,
    // 01 and 1, taking the last symbol first.
    for (size_t i = used; i-- > 0;) {
        const int width = w[order[i]];
        code[order[i]] = pos >> (maxWidth - width);
        pos += 1u << (maxWidth - width);
    }
    return code;
}

// Widths as the reader takes them: a width-code tree over the differences
// (mod 12) of neighbouring widths, runs of four or more equal ones packed.
inline void PutTree(BitOut& bo, const std::vector<uint8_t>& widths) {
    constexpr int kUpper = 12;
    std::vector<std::pair<int, int>> items;  // symbol, run length (symbol 12)
    std::vector<int> raw(widths.size());
    for (size_t i = 0; i < widths.size(); ++i)
        raw[i] = i == 0 ? widths[0] : (widths[i] - widths[i - 1] + kUpper) % kUpper;
    for (size_t i = 0; i < raw.size();) {
        size_t run = 0;
        while (i + run < raw.size() && raw[i + run] == 0 && run < 19) ++run;
        if (run >= 4) {
            items.push_back({kUpper, int(run)});
            i += run;
        } else {
            items.push_back({raw[i], 0});
            ++i;
        }
    }
    std::vector<uint32_t> freq(kUpper + 1, 0);
    for (auto& it : items) ++freq[size_t(it.first)];
    const std::vector<uint8_t> ww = Widths(freq, ace::kMaxWidthWidth);
    const std::vector<uint32_t> wc = Codes(ww, ace::kMaxWidthWidth);
    // The header holds the count minus one in 9 bits, the lower and upper symbol in 4 bits each,
    // then a 3-bit width for each of the 13 width-code symbols.
    bo.Put(uint32_t(widths.size() - 1), 9);
    bo.Put(0, 4);  // lower width
    bo.Put(kUpper, 4);
    for (auto w : ww) bo.Put(w, 3);
    for (auto& it : items) {
        bo.Put(wc[size_t(it.first)], ww[size_t(it.first)]);
        // A run item carries its length minus four. In the example above, the run of five zeros is
        // symbol 12 followed by 1.
        if (it.first == kUpper) bo.Put(uint32_t(it.second - 4), 4);
    }
}

// Holds one symbol of the LZ-like stream. Sym below 256 is a literal, 256 to 259 are repeat
// distances, 260 and up are new distances, and kTypeCode starts a new block. Len is the length
// symbol for both kinds of match.
struct Token {
    uint16_t Sym = 0;        // main symbol
    uint16_t Len = 0;        // length symbol (matches)
    uint32_t Extra = 0;      // distance bits (260..282) or mode word
    int ExtraBits = 0;
    // Used only when Sym is kTypeCode. DeltaLen carries the next block's byte count, which PutMode
    // writes as the delta length.
    int Mode = -1, DeltaDist = 0, DeltaLen = 0, ExeMode = 0;  // type code
};

// A block plan of the blocked method: Length bytes of the entry in Mode.
// A picture block not at the entry's end holds whole rows.
struct Segment {
    int Mode = ace::kModeLz77;
    size_t Length = 0;
    int DeltaDist = 0;
    int ExeMode = 1;
    uint32_t Width = 0, Planes = 1;  // picture
};

// Greedy LZ77 over a dictionary that solid entries share.
class LzCoder {
public:
    // The window is 2^dicBits bytes. head_ has 65536 buckets, matching Hash's 16-bit result.
    explicit LzCoder(int dicBits) : dic_(size_t(1) << dicBits), head_(1 << 16, -1) {}

    // The repeat distances are cleared for every entry, even a solid one. Only a non-solid entry
    // drops the dictionary and the hash chains.
    void NewEntry(bool solid) {
        for (auto& h : hist_) h = 0;
        if (!solid) {
            data_.clear();
            prev_.clear();
            std::fill(head_.begin(), head_.end(), -1);
            start_ = 0;
        }
    }

    // Bytes another coder took: in the dictionary, not coded here.
    void Append(const Bytes& bytes) {
        const size_t begin = data_.size();
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        prev_.resize(data_.size(), -1);
        // Hashing these bytes lets later LZ blocks match into sound or picture data.
        for (size_t i = begin; i < data_.size(); ++i) Insert(i);
    }

    // Codes bytes (appended to the dictionary), no match running past them.
    void Code(const Bytes& bytes, std::vector<Token>& out) {
        const size_t begin = data_.size(), end = begin + bytes.size();
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        prev_.resize(data_.size(), -1);
        size_t i = begin;
        while (i < end) {
            size_t bestLen = 0, bestDist = 0;
            int bestRep = -1;
            // Tries the four recent distances, with k=0 the newest (hist_[3]). Stored values are
            // distance minus one. Repeats 0 and 1 need two bytes and repeats 2 and 3 need three.
            // Length symbols run from 0 to 254.
            for (int k = 0; k < 4; ++k) {
                const size_t d = size_t(hist_[3 - k]) + 1;
                if (d > i - start_ || d > dic_) continue;
                const size_t base = k > 1 ? 3 : 2;
                const size_t len = MatchLen(i, d, end, base + 254);
                if (len >= base && len > bestLen) {
                    bestLen = len;
                    bestRep = k;
                    bestDist = d;
                }
            }
            if (i + 3 <= end) {
                int cand = head_[Hash(i)];
                // Follows at most 16 hash-chain links. A chain only goes back in the data, so once
                // a distance passes the window, every later link would too.
                for (int steps = 0; cand >= int(start_) && steps < 16; ++steps, cand = prev_[size_t(cand)]) {
                    const size_t d = i - size_t(cand);
                    if (d > dic_) break;
                    const size_t raw = d - 1;
                    // The minimum match length grows with distance: 2 up to distance 256, 3 up to
                    // 8192, otherwise 4. A new distance must beat a repeat by two bytes, since a
                    // repeat is the cheaper code.
                    const size_t base = raw <= 255 ? 2 : raw <= 8191 ? 3 : 4;
                    const size_t len = MatchLen(i, d, end, base + 254);
                    if (len >= base && len > bestLen + (bestRep >= 0 ? 1 : 0)) {
                        bestLen = len;
                        bestDist = d;
                        bestRep = -1;
                    }
                }
            }
            Token t;
            size_t step = 1;
            if (bestLen >= 2 && bestRep >= 0) {
                const int k = bestRep, at = 3 - k;
                const uint32_t d = hist_[at];
                // Moves the repeat to the newest slot and shifts the slots above it down. Example:
                // {a,b,c,d} with k=2 uses b and becomes {a,c,d,b}.
                for (int j = at; j < 3; ++j) hist_[j] = hist_[j + 1];
                hist_[3] = d;
                t.Sym = uint16_t(256 + k);
                t.Len = uint16_t(bestLen - (k > 1 ? 3 : 2));
                step = bestLen;
            } else if (bestLen >= 2) {
                const uint32_t raw = uint32_t(bestDist - 1);
                int bits = 0;
                while ((raw >> bits) != 0) ++bits;
                t.Sym = uint16_t(260 + bits);
                if (bits >= 2) {
                    t.ExtraBits = bits - 1;
                    t.Extra = raw - (1u << (bits - 1));
                }
                // A new distance enters as the newest and drops the oldest.
                for (int j = 0; j < 3; ++j) hist_[j] = hist_[j + 1];
                hist_[3] = raw;
                t.Len = uint16_t(bestLen - (raw <= 255 ? 2 : raw <= 8191 ? 3 : 4));
                step = bestLen;
            } else {
                t.Sym = data_[i];
            }
            out.push_back(t);
            // Every position a match covers is hashed as well, not just its first byte.
            for (size_t j = 0; j < step; ++j, ++i) Insert(i);
        }
    }

private:
    uint32_t Hash(size_t i) const {
        // Reads three bytes, so callers keep i+2 inside data_.
        return ((uint32_t(data_[i]) << 10) ^ (uint32_t(data_[i + 1]) << 5) ^ data_[i + 2]) & 0xFFFF;
    }
    void Insert(size_t i) {
        if (i + 3 > data_.size()) return;
        const uint32_t h = Hash(i);
        prev_[i] = head_[h];
        head_[h] = int(i);
    }
    size_t MatchLen(size_t i, size_t d, size_t end, size_t max) const {
        size_t n = 0;
        while (i + n < end && n < max && data_[i + n] == data_[i + n - d]) ++n;
        return n;
    }

    size_t dic_;
    // Holds every byte of the current run, both coded and appended. head_ holds the newest
    // position for each hash, and prev_ links each position to the older one, with -1 ending a
    // chain.
    Bytes data_;
    std::vector<int> head_, prev_;
    size_t start_ = 0;
    // Holds the last four distances minus one, with the newest in slot 3.
    uint32_t hist_[4] = {};
};

inline void PutMode(BitOut& bo, int mode, int deltaDist, int deltaLen, int exeMode) {
    // The mode takes 8 bits. A delta block adds its distance in 8 bits and its byte length in 17
    // bits, and an exe block adds its exe mode in 8 bits.
    bo.Put(uint32_t(mode), 8);
    if (mode == ace::kModeDelta) {
        bo.Put(uint32_t(deltaDist), 8);
        bo.Put(uint32_t(deltaLen), 17);
    } else if (mode == ace::kModeExe) {
        bo.Put(uint32_t(exeMode), 8);
    }
}

// Tokens to bits, a fresh pair of trees every blockSymbols symbols.
inline void PutTokens(BitOut& bo, const std::vector<Token>& tokens, size_t blockSymbols) {
    for (size_t b = 0; b < tokens.size(); b += blockSymbols) {
        const size_t e = std::min(tokens.size(), b + blockSymbols);
        std::vector<uint32_t> mf(ace::kMainCodes, 0), lf(ace::kLenCodes, 0);
        for (size_t i = b; i < e; ++i) {
            ++mf[tokens[i].Sym];
            // Only repeat and distance symbols, 256 up to kTypeCode, use a length code.
            if (tokens[i].Sym >= 256 && tokens[i].Sym < ace::kTypeCode) ++lf[tokens[i].Len];
        }
        const auto mw = Widths(mf, ace::kMaxCodeWidth), lw = Widths(lf, ace::kMaxCodeWidth);
        const auto mc = Codes(mw, ace::kMaxCodeWidth), lc = Codes(lw, ace::kMaxCodeWidth);
        PutTree(bo, mw);
        PutTree(bo, lw);
        // The symbol count field is 15 bits wide, so blockSymbols can be at most 32767, the
        // Archive default.
        bo.Put(uint32_t(e - b), 15);
        for (size_t i = b; i < e; ++i) {
            const Token& t = tokens[i];
            bo.Put(mc[t.Sym], mw[t.Sym]);
            if (t.Sym == ace::kTypeCode) {
                PutMode(bo, t.Mode, t.DeltaDist, t.DeltaLen, t.ExeMode);
            } else if (t.Sym >= 260) {
                // A distance symbol's extra bits come before its length code.
                if (t.ExtraBits) bo.Put(t.Extra, t.ExtraBits);
                bo.Put(lc[t.Len], lw[t.Len]);
            } else if (t.Sym >= 256) {
                bo.Put(lc[t.Len], lw[t.Len]);
            }
        }
    }
}

// The bytes the dictionary sees for a delta block (planes of differences).
inline Bytes DeltaForward(const uint8_t* p, size_t n, int dist, uint8_t& last) {
    // Splits the block into dist planes, byte d of each group going to plane d. Each byte is then
    // sent as its difference from the previous one in that sequence. last carries over to the
    // entry's next delta block. Example: dist 2 and {10,20,11,21} with last 0 give seq
    // {10,11,20,21} and output {10,1,9,1}.
    const size_t plane = n / size_t(dist);
    Bytes seq(n), out(n);
    for (size_t pos = 0; pos < plane; ++pos)
        for (size_t d = 0; d < size_t(dist); ++d) seq[d * plane + pos] = p[pos * size_t(dist) + d];
    for (size_t i = 0; i < n; ++i) {
        out[i] = uint8_t(seq[i] - last);
        last = seq[i];
    }
    return out;
}

// CALL/JMP operands made absolute; at is the entry position of p[0].
inline Bytes ExeForward(const uint8_t* p, size_t n, size_t at, int exeMode) {
    Bytes b(p, p + n);
    size_t i = 0;
    // Any E8 becomes absolute when exeMode is nonzero, with its 32-bit operand raised by the
    // byte's entry position. Otherwise E8 and E9 get their 16-bit operand raised. Example: at 100,
    // an E8 at i=5 with operand 0x10 becomes 0x79. The last four bytes are never tested.
    while (i + 4 < n) {
        const uint32_t pos = uint32_t(at + i);
        if (b[i] == 0xE8 && exeMode != 0) {
            const uint32_t v = GetLE32(&b[i + 1]) + pos;
            PutLE32(&b[i + 1], v);
            i += 5;
        } else if (b[i] == 0xE8 || b[i] == 0xE9) {
            const uint16_t v = uint16_t(GetLE16(&b[i + 1]) + pos);
            PutLE16(&b[i + 1], v);
            i += 3;
        } else {
            ++i;
        }
    }
    return b;
}

inline void PutRice(BitOut& bo, uint32_t v, int bits) {
    // Writes the low bits in binary, then the rest in unary as ones ending in a zero. Example:
    // v=13 with bits 2 writes 01, then 111, then 0.
    if (bits) bo.Put(v & ((1u << bits) - 1), bits);
    for (uint32_t q = v >> bits; q > 0; --q) bo.Put(1, 1);
    bo.Put(0, 1);
}

// Sound blocks: residues from the channels' predictors, zeros packed in
// runs where a residue follows inside the block; three Huffman models per
// channel with fresh codes every blockSymbols symbols.
class SoundCoder {
public:
    // Model is 3*channel plus the model the channel state chose. Next is a pointer only, so the
    // Segment must outlive the next Flush; PackBlocked flushes right after Type.
    struct Sym {
        int Model = 0, Code = 0;
        const Segment* Next = nullptr;  // type code: the block that follows
    };

    // Resets the predictor and the code state of all three channels when a sound block starts in a
    // new mode.
    void Start(int mode) {
        mode_ = mode;
        for (int c = 0; c < 3; ++c) pred_[c] = code_[c] = ace::TSoundChannel{};
    }

    void Code(const uint8_t* p, size_t n) {
        std::vector<int> v(n);
        std::vector<size_t> nextSame(n, n);
        size_t last[3] = {n, n, n};
        for (size_t i = 0; i < n; ++i) {
            const int ch = ace::SoundChannel(mode_, i);
            const int d = (p[i] - pred_[ch].Predict()) & 0xFF;
            // Folds the residue byte into a non-negative code. Residue 1 becomes 2, and 255 (minus
            // one) becomes 1.
            v[i] = d < 128 ? 2 * d : 2 * (255 - d) + 1;
            pred_[ch].Adjust(p[i]);
            // nextSame links each sample to the next sample of the same channel, so zero runs are
            // counted per channel.
            if (last[ch] < n) nextSame[last[ch]] = i;
            last[ch] = i;
        }
        for (size_t i = 0; i < n; ++i) {
            const int ch = ace::SoundChannel(mode_, i);
            ace::TSoundChannel& c = code_[ch];
            const int m = c.Model();
            int code = v[i];
            if (m < 0) {
                code = 0;  // inside a run: no symbol
            } else if (m == 0 || m == 1) {
                code = v[i] + ace::kSoundRunCodes;
                if (v[i] == 0) {
                    size_t zeros = 0, j = i;
                    // In models 0 and 1, a zero may start a run of up to kSoundRunCodes zeros in
                    // its channel. The run code zeros-1 is used only when a sample of that channel
                    // follows within this block; otherwise the zero is sent literally.
                    while (j < n && v[j] == 0 && zeros < size_t(ace::kSoundRunCodes)) {
                        ++zeros;
                        j = nextSame[j];
                    }
                    if (j < n) code = int(zeros) - 1;
                }
            }
            if (m >= 0) syms_.push_back({3 * ch + m, code});
            // The channel state advances on every sample, including those inside a run that emit
            // nothing.
            c.Take(code);
        }
        count_ = n;
    }

    void Type(const Segment& next) {
        // The type code goes under the model of the channel that would take the next sample.
        const int ch = ace::SoundChannel(mode_, count_);
        syms_.push_back({3 * ch + code_[ch].Model(), ace::kSoundTypeCode, &next});
    }

    void Flush(BitOut& bo, size_t blockSymbols) {
        const int models = 3 * ace::SoundChannels(mode_);
        for (size_t b = 0; b < syms_.size(); b += blockSymbols) {
            const size_t e = std::min(syms_.size(), b + blockSymbols);
            // Each of the 3*channels models gets its own tree per block, and all trees come before
            // the symbol count.
            std::vector<std::vector<uint32_t>> freq(size_t(models), std::vector<uint32_t>(ace::kSoundCodes, 0));
            for (size_t i = b; i < e; ++i) ++freq[size_t(syms_[i].Model)][size_t(syms_[i].Code)];
            std::vector<std::vector<uint8_t>> w;
            std::vector<std::vector<uint32_t>> c;
            for (auto& f : freq) {
                w.push_back(Widths(f, ace::kSoundMaxWidth));
                c.push_back(Codes(w.back(), ace::kSoundMaxWidth));
                PutTree(bo, w.back());
            }
            bo.Put(uint32_t(e - b), 15);
            for (size_t i = b; i < e; ++i) {
                const Sym& s = syms_[i];
                bo.Put(c[size_t(s.Model)][size_t(s.Code)], w[size_t(s.Model)][size_t(s.Code)]);
                // The following block's length travels in the delta-length field of the mode word.
                if (s.Next) PutMode(bo, s.Next->Mode, s.Next->DeltaDist, int(s.Next->Length), s.Next->ExeMode);
            }
        }
        syms_.clear();
    }

private:
    int mode_ = ace::kModeSound8;
    ace::TSoundChannel pred_[3], code_[3];
    std::vector<Sym> syms_;
    size_t count_ = 0;
};

// Picture rows: each plane after the first as a difference of kind
// plane % 3; residues Rice-coded with the decoder's own statistics.
inline void PutPictureRows(BitOut& bo, ace::TPicture& pic, const uint8_t* p, size_t n) {
    const size_t w = pic.Width();
    // got is the row buffer that pic.Row fills. Each row of want is one width long, and the last
    // row is padded with zeros.
    Bytes want, got(2 * w + 1);  // planes are at most the width
    for (size_t at = 0; at < n; at += w) {
        want.assign(p + at, p + std::min(n, at + w));
        want.resize(w, 0);
        // A 1 bit announces another row. PackBlocked writes a 0 bit before a mode word to end the
        // picture.
        bo.Put(1, 1);
        const auto kind = [&](uint32_t plane) {
            bo.Put(plane % 3, 2);
            return int(plane % 3);
        };
        const auto error = [&](const ace::TPicture::TPixel& px, const ace::TPicContext& ctx, int bits, size_t col,
                               uint8_t left, int& eps) {
            // The residue is the wanted value minus the prediction, wrapped to a signed byte. It
            // is folded like a zigzag and Rice-coded with the bit count the decoder's statistics
            // give.
            eps = int(int8_t(uint8_t(px.Wanted(want[col], left) - px.Predict(ctx.Predictor))));
            PutRice(bo, eps >= 0 ? uint32_t(2 * eps) : uint32_t(-2 * eps - 1), bits);
            return true;
        };
        pic.Row(got.data(), kind, error);
    }
}

// The packed data of a blocked entry: LZ77 tokens, sound symbols and
// picture rows in one bit stream, each mode's type code written by the
// coder of the block it ends.
inline Bytes PackBlocked(LzCoder& lz, const Bytes& data, std::vector<Segment> plan, size_t blockSymbols) {
    // With no plan, the entry is one LZ77 block.
    if (plan.empty()) plan.push_back({ace::kModeLz77, data.size(), 0, 0});
    BitOut bo;
    std::vector<Token> tokens;
    SoundCoder sound;
    ace::TPicture pic;
    const auto lzLike = [](int m) { return m <= ace::kModeExe; };
    const auto isSound = [](int m) { return m >= ace::kModeSound8 && m <= ace::kModeSound32B; };
    size_t at = 0;
    // Starts in LZ77, so a leading LZ77 segment needs no type code.
    int mode = ace::kModeLz77;
    uint8_t lastDelta = 0;
    for (const Segment& s : plan) {
        // Writes a type code before every segment except a leading LZ77 one. Back-to-back LZ77
        // segments merge silently, but repeated non-LZ modes each get their own code, carrying
        // their own length.
        if (!(at == 0 && s.Mode == ace::kModeLz77) && (s.Mode != mode || s.Mode != ace::kModeLz77)) {
            if (lzLike(mode)) {
                Token t;
                t.Sym = ace::kTypeCode;
                t.Mode = s.Mode;
                t.DeltaDist = s.DeltaDist;
                t.DeltaLen = int(s.Length);
                t.ExeMode = s.ExeMode;
                tokens.push_back(t);
                // When the next mode is still LZ-like, the tokens keep sharing Huffman blocks.
                // Otherwise they are flushed here, because the next bits belong to a different
                // coder.
                if (!lzLike(s.Mode)) {
                    PutTokens(bo, tokens, blockSymbols);
                    tokens.clear();
                }
            } else if (isSound(mode)) {
                sound.Type(s);
                sound.Flush(bo, blockSymbols);
            } else {
                bo.Put(0, 1);
                PutMode(bo, s.Mode, s.DeltaDist, int(s.Length), s.ExeMode);
            }
            // Sound state restarts, and a picture sends its width and planes and resets, only when
            // the mode changes.
            if (s.Mode != mode) {
                if (isSound(s.Mode)) sound.Start(s.Mode);
                if (s.Mode == ace::kModePicture) {
                    PutRice(bo, s.Width, 12);
                    PutRice(bo, s.Planes, 2);
                    pic.Reset(s.Width, s.Planes, size_t(1) << 24);
                }
            }
            mode = s.Mode;
        }
        const uint8_t* p = data.data() + at;
        if (s.Mode == ace::kModeDelta) {
            lz.Code(DeltaForward(p, s.Length, s.DeltaDist, lastDelta), tokens);
        } else if (s.Mode == ace::kModeExe) {
            lz.Code(ExeForward(p, s.Length, at, s.ExeMode), tokens);
        } else if (s.Mode == ace::kModeLz77) {
            lz.Code(Bytes(p, p + s.Length), tokens);
        } else {
            if (isSound(s.Mode)) sound.Code(p, s.Length);
            else PutPictureRows(bo, pic, p, s.Length);
            // Sound and picture bytes are not LZ-coded but still enter the dictionary.
            lz.Append(Bytes(p, p + s.Length));
        }
        at += s.Length;
    }
    // Ends the stream with the pending coder's data. A picture needs nothing more.
    if (lzLike(mode)) PutTokens(bo, tokens, blockSymbols);
    else if (isSound(mode)) sound.Flush(bo, blockSymbols);
    return bo.Finish();
}

struct Entry {
    std::string Name;
    Bytes Data;
    int Method = ace::kLz77;        // stored, LZ77 or blocked
    std::vector<Segment> Plan;      // blocked: the blocks (empty: one LZ77 block)
    // 0x20 is the default attribute for files. Folder uses 0x10.
    uint32_t Attr = 0x20;
    bool Dir = false;
    bool Encrypted = false;         // with the archive's Password, or flag only without one
    uint8_t Quality = 3;            // what a packed entry's header says it ran at (1 to 5)
};

// Builds a file entry with default attributes, quality and no plan.
inline Entry File(const std::string& name, const Bytes& data, int method = ace::kLz77) {
    Entry e;
    e.Name = name;
    e.Data = data;
    e.Method = method;
    return e;
}

// Builds a directory entry. Pack gives it empty packed data, and its header's method byte is zero.
inline Entry Folder(const std::string& name) {
    Entry e;
    e.Name = name;
    e.Method = ace::kStored;
    e.Attr = 0x10;
    e.Dir = true;
    return e;
}

struct Archive {
    std::vector<Entry> Entries;
    bool V20 = false;
    bool Solid = false;
    int DicBits = 15;
    size_t BlockSymbols = 32767;
    // When VolumeSize is nonzero, Volumes splits entries across parts of at most this many bytes
    // where room allows.
    size_t VolumeSize = 0;  // bytes per volume (0: one file)
    std::string Password;   // enciphers the entries flagged Encrypted
    uint32_t DosTime = 0x5A216000;

    static void PutHeader(Bytes& out, const Bytes& body) {
        // The header keeps only the low 16 bits of the CRC and a 16-bit body length.
        const uint32_t crc = UpdateCrc32(kCrc32Start, body.data(), long(body.size()));
        out.push_back(uint8_t(crc));
        out.push_back(uint8_t(crc >> 8));
        out.push_back(uint8_t(body.size()));
        out.push_back(uint8_t(body.size() >> 8));
        out.insert(out.end(), body.begin(), body.end());
    }

    Bytes MainHeader(int volume) const {
        uint16_t flags = 0;
        // 0x100 marks a 2.0 archive, 0x800 a volume set and 0x8000 a solid one.
        if (V20) flags |= 0x100;
        if (VolumeSize) flags |= 0x800;
        if (Solid) flags |= 0x8000;
        Bytes b = {0, uint8_t(flags), uint8_t(flags >> 8)};
        const std::string magic = "**ACE**";
        b.insert(b.end(), magic.begin(), magic.end());
        b.push_back(V20 ? 20 : 10);
        b.push_back(V20 ? 20 : 10);
        b.push_back(2);  // Win32
        // The volume number is the part's index in the set, kept as one byte.
        b.push_back(uint8_t(volume));
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(DosTime >> (8 * k)));
        b.insert(b.end(), 8, 0);
        Bytes out;
        PutHeader(out, b);
        return out;
    }

    Bytes FileHeader(const Entry& e, uint32_t packed, uint32_t crc, bool before, bool after) const {
        uint16_t flags = 0x0001;
        // before marks a part that continues an entry from the previous volume, and after marks
        // one that goes on into the next.
        if (before) flags |= 0x1000;
        if (after) flags |= 0x2000;
        if (e.Encrypted) flags |= 0x4000;
        if (Solid) flags |= 0x8000;
        Bytes b = {1, uint8_t(flags), uint8_t(flags >> 8)};
        auto u32 = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
        };
        // packed is this part's byte count. The size and CRC are those of the whole original data.
        u32(packed);
        u32(uint32_t(e.Data.size()));
        u32(DosTime);
        u32(e.Attr);
        u32(crc);
        b.push_back(uint8_t(e.Dir ? 0 : e.Method));
        b.push_back(e.Method == ace::kStored ? 0 : e.Quality);
        // The dictionary size is sent as DicBits minus 10.
        const uint16_t params = uint16_t(DicBits - 10);
        b.push_back(uint8_t(params));
        b.push_back(uint8_t(params >> 8));
        b.push_back(0);
        b.push_back(0);
        b.push_back(uint8_t(e.Name.size()));
        b.push_back(uint8_t(e.Name.size() >> 8));
        b.insert(b.end(), e.Name.begin(), e.Name.end());
        Bytes out;
        PutHeader(out, b);
        return out;
    }

    // The packed data of every entry, one coder across a solid run.
    std::vector<Bytes> Pack() const {
        std::vector<Bytes> packs;
        LzCoder lz(DicBits);
        bool first = true;
        for (const Entry& e : Entries) {
            if (e.Dir) {
                packs.emplace_back();
                continue;
            }
            // The first non-directory entry always starts a fresh dictionary.
            lz.NewEntry(Solid && !first);
            first = false;
            if (e.Method == ace::kStored) {
                // Stored bytes still fill the dictionary of a solid run.
                std::vector<Token> ignored;
                lz.Code(e.Data, ignored);
                packs.push_back(e.Data);
                continue;
            }
            // An empty file gets no bit stream at all.
            if (e.Data.empty()) {
                packs.emplace_back();
                continue;
            }
            packs.push_back(PackBlocked(lz, e.Data, e.Plan, BlockSymbols));
        }
        return packs;
    }

    std::vector<Bytes> Volumes() const {
        std::vector<Bytes> packs = Pack();
        std::vector<Bytes> vols(1, MainHeader(0));
        for (size_t n = 0; n < Entries.size(); ++n) {
            const Entry& e = Entries[n];
            Bytes& p = packs[n];
            if (e.Encrypted && !Password.empty()) {
                // Encrypted data is padded with zeros to whole cipher blocks before it is
                // enciphered, so its packed size grows.
                p.resize((p.size() + ace::kCipherBlock - 1) / ace::kCipherBlock * ace::kCipherBlock, 0);
                ace::TCipher(Password).Encrypt(p.data(), p.size() / ace::kCipherBlock);
            }
            const uint32_t crc = AceCrc(e.Data);
            size_t off = 0;
            do {
                // The probe only measures header size, which does not depend on the values given.
                Bytes probe = FileHeader(e, 0, crc, false, false);
                size_t part = p.size() - off;
                if (VolumeSize) {
                    const size_t used = vols.back().size() + probe.size();
                    const size_t room = VolumeSize > used ? VolumeSize - used : 0;
                    // When the volume is full and holds more than its main header, a new volume is
                    // opened and the split is retried. The continue jumps to the loop test, which
                    // still holds.
                    if (room == 0 && off < p.size() && vols.back().size() > MainHeader(0).size()) {
                        vols.push_back(MainHeader(int(vols.size())));
                        continue;
                    }
                    // Each part carries at least one byte, so the split always advances, even when
                    // a header alone fills the volume.
                    part = std::min(part, std::max<size_t>(room, 1));
                }
                const bool after = off + part < p.size();
                Bytes h = FileHeader(e, uint32_t(part), crc, off > 0, after);
                vols.back().insert(vols.back().end(), h.begin(), h.end());
                vols.back().insert(vols.back().end(), p.begin() + std::ptrdiff_t(off),
                                   p.begin() + std::ptrdiff_t(off + part));
                off += part;
                // An unfinished entry opens the next volume at once, so the rest starts there. An
                // empty pack still gets one header with a packed size of zero.
                if (after) vols.push_back(MainHeader(int(vols.size())));
            } while (off < p.size());
        }
        return vols;
    }

    // Writes the set as base + ".ace", ".c00", ...; answers the file names.
    std::vector<std::string> Write(const std::string& base) const {
        std::vector<std::string> names;
        const std::vector<Bytes> vols = Volumes();
        for (size_t i = 0; i < vols.size(); ++i) {
            char ext[16];
            // Part 0 is base.ace, and part i is .c followed by i-1 in two digits. The format for
            // part 0 ignores the extra argument.
            std::snprintf(ext, sizeof ext, i == 0 ? ".ace" : ".c%02d", int(i) - 1);
            names.push_back(base + ext);
            std::ofstream f(names.back(), std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(vols[i].data()), std::streamsize(vols[i].size()));
        }
        return names;
    }
};

}  // namespace telvo::arc::acetest
