// LZH encoding in the "lh5" format: hash-chain match finder with one step of
// lazy matching, blocks of Huffman-coded literals, lengths and positions.

#include <algorithm>
#include <cstring>
#include <numeric>
#include <memory>
#include <queue>
#include <vector>

#include "archive/engine/codecs.h"

namespace telvo::arc {

namespace {
// NC, NT, CBIT and TBIT match the decoder in LzhDecodeData, so the tables written here can be read
// there.
constexpr int NC = 510, NT = 19, CBIT = 9, TBIT = 5;
constexpr int MAXMATCH = 256, THRESHOLD = 3;
// Hashes take 15 bits, giving 32768 chain heads.
constexpr int kHashBits = 15;
// The search effort, as zlib spends it at its default level: a chain of
// 128 candidates, a quarter of that after a match of 8 or more, no search
// for a longer match after one of 16 or more, and a match of 128 ends it.
constexpr int kMaxChain = 128;
constexpr int kGoodLength = 8;
constexpr int kMaxLazy = 16;
constexpr int kNiceLength = 128;
// The text buffer holds at least this much beside the dictionary, so that
// it slides (and the hash tables are renumbered) once per 128 KB, not once
// per dictionary.
constexpr int kMinSlide = 1 << 17;

// Huffman code lengths of at most 16 bits; answers the single symbol when
// only one has a frequency (its length stays 0), -1 for none, else n.
int MakeTree(int n, const uint32_t* freq, uint8_t* len, uint16_t* code) {
    // Lengths and codes are cleared first, so unused symbols keep a length of 0 and write no bits.
    std::fill(len, len + n, 0);
    std::fill(code, code + n, 0);
    std::vector<int> used;
    for (int i = 0; i < n; ++i)
        if (freq[i]) used.push_back(i);
    if (used.empty()) return -1;
    if (used.size() == 1) return used[0];
    // Depths from a plain Huffman tree.
    struct Node {
        uint64_t f;
        int id;
        // Ties are broken by id, so equal input always gives the same tree.
        bool operator>(const Node& o) const { return f != o.f ? f > o.f : id > o.id; }
    };
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    std::vector<int> parent(used.size() * 2, -1);
    for (size_t i = 0; i < used.size(); ++i) heap.push({freq[used[i]], int(i)});
    int next = int(used.size());
    while (heap.size() > 1) {
        Node a = heap.top();
        heap.pop();
        Node b = heap.top();
        heap.pop();
        parent[size_t(a.id)] = parent[size_t(b.id)] = next;
        heap.push({a.f + b.f, next++});
    }
    int lenCount[17] = {};
    for (size_t i = 0; i < used.size(); ++i) {
        int d = 0;
        // Depth is counted by climbing parent links. Leaves are ids below used.size(), and inner
        // nodes come after them.
        for (int p = int(i); parent[size_t(p)] >= 0; p = parent[size_t(p)]) ++d;
        ++lenCount[std::min(d, 16)];
    }
    // Fold lengths above 16 back so the code space is exactly filled.
    uint32_t cum = 0;
    for (int i = 16; i > 0; --i) cum += uint32_t(lenCount[i]) << (16 - i);
    // Each pass takes one 16-bit leaf off and moves one shorter leaf down a level as two. That
    // lowers cum by exactly 1, until the lengths fill the 16-bit code space exactly.
    while (cum != (1u << 16)) {
        --lenCount[16];
        for (int i = 15; i > 0; --i)
            if (lenCount[i]) {
                --lenCount[i];
                lenCount[i + 1] += 2;
                break;
            }
        --cum;
    }
    // The rarest symbols take the longest codes.
    std::vector<int> order = used;
    // stable_sort keeps symbols of equal frequency in index order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] < freq[b]; });
    size_t k = 0;
    for (int l = 16; l > 0; --l)
        for (int c = 0; c < lenCount[l]; ++c) len[order[k++]] = uint8_t(l);
    uint16_t start[18] = {};
    int count[17] = {};
    for (int i = 0; i < n; ++i) ++count[len[i]];
    count[0] = 0;
    // Canonical codes: each length starts where the shorter one ended, doubled, and codes are
    // handed out in symbol order within a length.
    for (int l = 1; l <= 16; ++l) start[l + 1] = uint16_t((start[l] + count[l]) << 1);
    for (int i = 0; i < n; ++i)
        if (len[i]) code[i] = start[len[i]]++;
    return n;
}

class Encoder {
public:
    Encoder(TDecoderIO& io, int dicBits, bool& unpackable)
        : io_(io), unpackable_(unpackable), dicSize_(1 << dicBits), slide_(std::max(dicSize_, kMinSlide)),
          np_(dicBits + 1), pbit_(dicBits <= 13 ? 4 : 5) {
        // Room for the dictionary side, the read-ahead half, a full match and a few guard bytes.
        text_.assign(size_t(2 * slide_ + MAXMATCH + 8), 0);
        head_.assign(size_t(1) << kHashBits, -1);
        prev_.assign(size_t(dicSize_), -1);
        out_.reserve(32769);
    }

    bool Run() {
        // Data is read in at slide_, so the buffer has room for positions below it once it slides.
        end_ = Fill(slide_, slide_ + MAXMATCH);
        int pos = slide_;
        int remainder = end_ - pos;
        if (remainder == 0) {
            unpackable_ = true;  // nothing to pack: the writer stores it
            return true;
        }
        int matchLen = 0, matchPos = 0;
        Insert(pos);
        FindMatch(pos, remainder, matchLen, matchPos);
        while (remainder > 0 && !unpackable_) {
            if (io_.cancelled()) return false;
            // Lazy matching: the match found at the previous position is kept or dropped once the
            // match one byte further on is known.
            const int lastLen = matchLen, lastPos = matchPos;
            Advance(pos, remainder);
            if (lastLen >= kMaxLazy) matchLen = 0;
            else FindMatch(pos, remainder, matchLen, matchPos, lastLen);
            // When the later match is longer, or the earlier one is under 3, only the byte before
            // pos is sent as a literal.
            if (matchLen > lastLen || lastLen < THRESHOLD) {
                Output(text_[size_t(pos - 1)], 0);
            } else {
                // Length 3 is code 256. pos has moved one past the match start, so the distance
                // less one is pos - lastPos - 2, and LzhDecodeData adds the 1 back. For example, a
                // match at 1000 from 990 sends 9.
                Output(uint32_t(lastLen + (256 - THRESHOLD)), uint32_t((pos - lastPos - 2) & (dicSize_ - 1)));
                for (int k = lastLen - 1; k > 0; --k) Advance(pos, remainder);
                FindMatch(pos, remainder, matchLen, matchPos);
            }
        }
        if (!unpackable_) {
            SendBlock();
            // Seven zero bits push out any partly filled last byte.
            PutBits(7, 0);
            FlushOut();
        }
        return !io_.cancelled();
    }

private:
    int Fill(int at, int count) {
        int got = 0;
        while (got < count) {
            const int n = io_.Read(text_.data() + at + got, count - got);
            if (n <= 0) break;
            got += n;
        }
        bytesIn_ += got;
        return at + got;
    }
    static int Hash(const uint8_t* p) { return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & ((1 << kHashBits) - 1); }
    void Insert(int pos) {
        // Positions with fewer than three bytes left are never hashed.
        if (pos + 2 >= end_) return;
        const int h = Hash(&text_[size_t(pos)]);
        prev_[size_t(pos & (dicSize_ - 1))] = head_[size_t(h)];
        head_[size_t(h)] = pos;
    }
    void Advance(int& pos, int& remainder) {
        --remainder;
        ++pos;
        // When pos reaches the end, the upper part moves down by slide_. Every position stored in
        // head_ and prev_ moves down with it, and those that fall below 0 become -1. The freed
        // room is then refilled.
        if (pos == 2 * slide_) {
            // Slide: the upper half moves down and the next part is read.
            std::memmove(text_.data(), text_.data() + slide_, size_t(slide_ + MAXMATCH));
            pos -= slide_;
            end_ -= slide_;
            for (int& h : head_) h = h >= slide_ ? h - slide_ : -1;
            for (int& p : prev_) p = p >= slide_ ? p - slide_ : -1;
            const int before = end_;
            end_ = Fill(end_, 2 * slide_ + MAXMATCH - end_);
            remainder += end_ - before;
        }
        Insert(pos);
    }
    void FindMatch(int pos, int remainder, int& len, int& mpos, int prevLen = 0) {
        len = 0;
        mpos = 0;
        if (remainder < THRESHOLD) return;
        const int limit = std::min(MAXMATCH, remainder);
        const int nice = std::min(kNiceLength, limit);
        // Insert has already stored the older head of this hash in prev_ at pos, so the chain
        // starts at the previous position with the same hash.
        int cand = prev_[size_t(pos & (dicSize_ - 1))];
        const uint8_t* cur = &text_[size_t(pos)];
        const int maxChain = prevLen >= kGoodLength ? kMaxChain / 4 : kMaxChain;
        for (int chain = 0; cand >= 0 && chain < maxChain; ++chain) {
            const int dist = pos - cand;
            if (dist <= 0 || dist > dicSize_) break;
            const uint8_t* c = &text_[size_t(cand)];
            // A candidate is compared in full only if it matches the first byte and the byte at
            // the current best length, which any longer match must also match.
            if (c[len] == cur[len] && c[0] == cur[0]) {
                int l = 0;
                while (l < limit && c[l] == cur[l]) ++l;
                if (l > len) {
                    len = l;
                    mpos = cand;
                    if (l >= nice) break;
                }
            }
            const int nxt = prev_[size_t(cand & (dicSize_ - 1))];
            // A link that does not lead to an older position was overwritten in the ring, so the
            // chain ends there.
            if (nxt >= cand) break;
            cand = nxt;
        }
        if (len < THRESHOLD) len = 0;
    }
    void Output(uint32_t c, uint32_t p) {
        // The length code is kept in the low 9 bits, and the distance less one above them.
        codes_.push_back(c | (p << 9));
        codeBytes_ += c < 256 ? 1 : 3;
        // codeBytes_ guesses the block size: 1 byte per literal, 3 per match and one extra byte
        // for every 8 codes. A block goes out before the guess passes 32744.
        if (codes_.size() % 8 == 1) ++codeBytes_;
        ++cFreq_[c];
        if (c >= 256) {
            int bits = 0;
            for (uint32_t q = p; q; q >>= 1) ++bits;
            // Positions are counted by bit length, so 9 counts under 4.
            ++pFreq_[bits];
        }
        if (codeBytes_ > 32768 - 24) SendBlock();
    }
    void PutBits(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) {
            bitBuf_ = uint8_t((bitBuf_ << 1) | ((v >> i) & 1));
            if (++bitCount_ == 8) {
                PutByte(bitBuf_);
                bitBuf_ = 0;
                bitCount_ = 0;
            }
        }
    }
    void PutByte(uint8_t b) {
        if (unpackable_) return;
        // Packing gives up once the output would reach the size of the input read so far. The flag
        // then stops all further output.
        if (bytesOut_ + 1 >= bytesIn_) {
            unpackable_ = true;
            return;
        }
        out_.push_back(b);
        ++bytesOut_;
        if (out_.size() == 32768) FlushOut();
    }
    void FlushOut() {
        if (!out_.empty() && !unpackable_) io_.Write(out_.data(), int(out_.size()));
        out_.clear();
    }
    void CountTFreq() {
        std::fill(std::begin(tFreq_), std::end(tFreq_), 0u);
        int n = NC;
        while (n > 0 && cLen_[n - 1] == 0) --n;
        for (int i = 0; i < n;) {
            const int k = cLen_[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen_[i] == 0) ++i, ++count;
                // The same run rules ReadCLen undoes. A run of 19 is sent as one single zero plus
                // a run of 18.
                if (count <= 2) tFreq_[0] += uint32_t(count);
                else if (count <= 18) ++tFreq_[1];
                else if (count == 19) ++tFreq_[0], ++tFreq_[1];
                else ++tFreq_[2];
            } else {
                ++tFreq_[k + 2];
            }
        }
    }
    void WritePtLen(int n, int nbit, int special) {
        while (n > 0 && ptLen_[n - 1] == 0) --n;
        PutBits(nbit, uint32_t(n));
        for (int i = 0; i < n;) {
            const int k = ptLen_[i++];
            // Lengths over 6 are sent as ones then a zero. For example, 9 is 111 110, which
            // ReadPtLen reads as 7 plus two 1 bits.
            if (k <= 6) PutBits(3, uint32_t(k));
            else PutBits(k - 3, (1u << (k - 3)) - 2);
            if (i == special) {
                while (i < 6 && ptLen_[i] == 0) ++i;
                PutBits(2, uint32_t(i - 3));
            }
        }
    }
    void WriteCLen() {
        int n = NC;
        while (n > 0 && cLen_[n - 1] == 0) --n;
        PutBits(CBIT, uint32_t(n));
        for (int i = 0; i < n;) {
            const int k = cLen_[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen_[i] == 0) ++i, ++count;
                if (count <= 2) {
                    for (int j = 0; j < count; ++j) PutBits(ptLen_[0], ptCode_[0]);
                } else if (count <= 18) {
                    PutBits(ptLen_[1], ptCode_[1]);
                    PutBits(4, uint32_t(count - 3));
                } else if (count == 19) {
                    PutBits(ptLen_[0], ptCode_[0]);
                    PutBits(ptLen_[1], ptCode_[1]);
                    PutBits(4, 15);
                } else {
                    PutBits(ptLen_[2], ptCode_[2]);
                    PutBits(CBIT, uint32_t(count - 20));
                }
            } else {
                PutBits(ptLen_[k + 2], ptCode_[k + 2]);
            }
        }
    }
    void SendBlock() {
        if (codes_.empty()) return;
        // A single literal or length code is sent as a count of 0 followed by the symbol. It then
        // has a length of 0, so the codes below write no bits for it, and LzhDecodeData reads its
        // SingleSymbol without bits.
        const int root = MakeTree(NC, cFreq_, cLen_, cCode_);
        PutBits(16, uint32_t(codes_.size()));
        if (root >= NC) {
            CountTFreq();
            const int troot = MakeTree(NT, tFreq_, ptLen_, ptCode_);
            if (troot >= NT) {
                WritePtLen(NT, TBIT, 3);
            } else {
                PutBits(TBIT, 0);
                PutBits(TBIT, uint32_t(std::max(troot, 0)));
            }
            WriteCLen();
        } else {
            PutBits(TBIT, 0);
            PutBits(TBIT, 0);
            PutBits(CBIT, 0);
            PutBits(CBIT, uint32_t(root));
        }
        // The position tree takes over ptLen_ and ptCode_. This must happen after WriteCLen has
        // used them for the length table.
        const int proot = MakeTree(np_, pFreq_, ptLen_, ptCode_);
        if (proot >= np_) {
            WritePtLen(np_, pbit_, -1);
        } else {
            PutBits(pbit_, 0);
            PutBits(pbit_, uint32_t(std::max(proot, 0)));
        }
        for (uint32_t v : codes_) {
            const uint32_t c = v & 511, p = v >> 9;
            PutBits(cLen_[c], cCode_[c]);
            if (c >= 256) {
                int bits = 0;
                for (uint32_t q = p; q; q >>= 1) ++bits;
                PutBits(ptLen_[bits], ptCode_[bits]);
                // The top bit of p is implied by its bit count, so only bits - 1 low bits follow.
                // For example, p = 9 sends the code for 4 and then the bits 001.
                if (bits > 1) PutBits(bits - 1, p & (0xFFFFu >> (17 - bits)));
            }
        }
        codes_.clear();
        codeBytes_ = 0;
        std::fill(std::begin(cFreq_), std::end(cFreq_), 0u);
        std::fill(std::begin(pFreq_), std::end(pFreq_), 0u);
    }

    TDecoderIO& io_;
    bool& unpackable_;
    int dicSize_, slide_, np_, pbit_;
    std::vector<uint8_t> text_;
    std::vector<int> head_, prev_;
    int end_ = 0;
    // bytesIn_ counts everything read so far, including read-ahead, and PutByte measures bytesOut_
    // against it.
    int64_t bytesIn_ = 0, bytesOut_ = 0;
    std::vector<uint32_t> codes_;
    int codeBytes_ = 0;
    uint32_t cFreq_[NC] = {}, pFreq_[32] = {}, tFreq_[NT] = {};
    uint8_t cLen_[NC] = {}, ptLen_[32] = {};
    uint16_t cCode_[NC] = {}, ptCode_[32] = {};
    std::vector<uint8_t> out_;
    uint8_t bitBuf_ = 0;
    int bitCount_ = 0;
};
}  // namespace

bool LzhEncodeData(TDecoderIO& io, int dicBits, bool& unpackable) {
    unpackable = false;
    // Only dictionaries of 2^13 to 2^16 bytes are accepted.
    if (dicBits < 13 || dicBits > 16) return false;
    // The Encoder holds several large arrays, so it is made on the heap.
    auto enc = std::make_unique<Encoder>(io, dicBits, unpackable);
    return enc->Run();
}

}  // namespace telvo::arc
