// LZH decoding: the static-Huffman "lh5" family and the adaptive -lh1-.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/engine/codecs.h"
#include "archive/engine/huffman.h"
#include "archive/engine/messages.h"

namespace telvo::arc {

namespace {
// If Input.Next delivers no byte, b keeps its zero, so reads past the end give zero bits.
uint8_t NextLzhByte(TLzhBitReader& r) {
    uint8_t b = 0;  // zero bits past the end
    r.Input.Next(b);
    return b;
}
}  // namespace

// Keeps the next 16 bits in BitBuf, highest bit first, by shifting n bits out and filling them
// from SubBitBuf and further bytes. For example, with BitCount 3 and n 5, the three held bits fill
// in, a new byte is fetched, and its top two bits complete the 5.
void LzhFillBuf(TLzhBitReader& r, int n) {
    n = std::clamp(n, 0, 16);
    uint32_t buf = uint32_t(r.BitBuf) << n;
    while (n > r.BitCount) {
        n -= r.BitCount;
        buf |= uint32_t(r.SubBitBuf) << n;
        r.SubBitBuf = NextLzhByte(r);
        r.BitCount = 8;
    }
    r.BitCount -= n;
    buf |= uint32_t(r.SubBitBuf) >> r.BitCount;
    // Keeps only the low BitCount bits of SubBitBuf, the ones not yet moved into BitBuf.
    r.SubBitBuf = uint8_t(uint8_t(r.SubBitBuf << (8 - r.BitCount)) >> (8 - r.BitCount));  // drop used bits
    r.BitBuf = uint16_t(buf);
}

// Must be called before the first read, so that BitBuf starts out holding 16 bits.
void LzhInitGetBits(TLzhBitReader& r) {
    r.BitBuf = 0;
    r.SubBitBuf = 0;
    r.BitCount = 0;
    LzhFillBuf(r, 16);
}

namespace {

// MSB-first bit reader; past the end of the input it reads zero bits.
class MsbReader {
public:
    MsbReader(TDecoderIO& io, int64_t packed, size_t block) : in_(std::ref(io.Read), packed, block) {}

    // Bits are held left-aligned in the 64-bit bits_, and whole bytes are added until n are ready.
    // Each missing byte counts in past_. Callers here ask for at most 32 bits.
    uint32_t Peek(int n) {
        if (n == 0) return 0;
        while (count_ < n) {
            uint8_t b = 0;
            if (!in_.Next(b)) ++past_;
            bits_ |= uint64_t(b) << (56 - count_);
            count_ += 8;
        }
        return uint32_t(bits_ >> (64 - n));
    }
    void Drop(int n) {
        if (n == 0) return;
        bits_ <<= n;
        count_ -= n;
    }
    uint32_t Get(int n) {
        const uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    // A one-symbol table returns its symbol without using any bits. Otherwise a MaxLen-bit peek
    // indexes the table, and an entry of length 0 means there is no code, so -1 is returned.
    int Decode(const THuffTable& t) {
        if (t.SingleSymbol >= 0) return t.SingleSymbol;
        const THuffTable::Entry e = t.Table[Peek(t.MaxLen)];
        if (e.Length == 0) return -1;
        Drop(e.Length);
        return e.Symbol;
    }

    // More zero bytes made up than any code can still be waiting for: the
    // input is used up, whatever size the header claims.
    bool Overrun() const { return past_ > 8; }

private:
    TBlockInput in_;
    uint64_t bits_ = 0;
    int count_ = 0;
    int64_t past_ = 0;
};

constexpr int NC = 510;  // 256 literals and lengths 3..256
constexpr int NT = 19;
constexpr int CBIT = 9;
constexpr int TBIT = 5;

// The table becomes a single fixed symbol, which Decode returns without reading bits. A code
// outside the alphabet fails.
bool MakeSingle(THuffTable& t, uint32_t code, int limit) {
    if (code >= uint32_t(limit)) return false;
    t.Table.clear();
    t.MaxLen = 0;
    t.SingleSymbol = int(code);
    return true;
}

bool MakeTable(THuffTable& t, const uint8_t* lens, int n) {
    t.SingleSymbol = -1;
    return t.Build(lens, n, false, false);
}

// The count of lengths is read first, in nbit bits. A zero count means the next nbit bits name the
// only symbol.
bool ReadPtLen(MsbReader& br, THuffTable& t, int nn, int nbit, int special) {
    const uint32_t n = br.Get(nbit);
    if (n == 0) return MakeSingle(t, br.Get(nbit), nn);
    if (n > uint32_t(nn)) return false;
    uint8_t lens[32] = {};
    int i = 0;
    while (i < int(n)) {
        // Lengths under 7 take 3 bits. A 7 grows by one for each following 1 bit, up to 16, so 111
        // 1 1 0 gives 9.
        int c = int(br.Peek(3));
        if (c == 7) {
            br.Drop(3);
            while (br.Get(1)) {
                if (++c > 16) return false;
            }
        } else {
            br.Drop(3);
        }
        lens[i++] = uint8_t(c);
        // After the special-th length, two bits give 0 to 3 zero lengths. The special value -1
        // never triggers this.
        if (i == special) {
            int z = int(br.Get(2));
            while (--z >= 0 && i < nn) lens[i++] = 0;
        }
    }
    return MakeTable(t, lens, nn);
}

bool ReadCLen(MsbReader& br, THuffTable& ct, const THuffTable& pt) {
    const uint32_t n = br.Get(CBIT);
    if (n == 0) return MakeSingle(ct, br.Get(CBIT), NC);
    if (n > uint32_t(NC)) return false;
    uint8_t lens[NC] = {};
    int i = 0;
    while (i < int(n)) {
        int c = br.Decode(pt);
        if (c < 0) return false;
        // Symbols 0, 1 and 2 are runs of zero lengths: one zero, 3 to 18 zeros from 4 bits, or 20
        // to 531 zeros from 9 bits. For example, symbol 2 followed by the value 5 gives 25. Any
        // other symbol is a length of c - 2.
        if (c <= 2) {
            if (c == 0) c = 1;
            else if (c == 1) c = int(br.Get(4)) + 3;
            else c = int(br.Get(CBIT)) + 20;
            if (i + c > NC) return false;
            while (--c >= 0) lens[i++] = 0;
        } else {
            lens[i++] = uint8_t(c - 2);
        }
    }
    return MakeTable(ct, lens, NC);
}

}  // namespace

bool LzhDecodeData(TDecoderIO& io, const TEntryRecord& entry, const TLzhParams& p) {
    // np is the number of position codes. It must fit the 32-entry length array in ReadPtLen.
    const size_t winSize = p.Mode < 5 ? 26624 : 65536;
    const int np = p.DicBits + 1;
    if (np > 32 || p.PBit < 1 || p.PBit > 5) return false;
    MsbReader br(io, entry.PackedSize, winSize);
    // The window starts out filled with spaces, which early copies may read.
    std::vector<uint8_t> win(winSize, ' ');
    size_t pos = 0;
    int64_t produced = 0;
    const int64_t size = entry.Size < 0 ? 0 : entry.Size;
    THuffTable ct, pt, post;
    uint32_t blockLeft = 0;
    // Writes win[0..pos). ring equals pos at each write here, because every write before the last
    // happens exactly when both reach winSize.
    auto flush = [&]() {
        if (pos == 0) return;
        if (!io.Write(win.data(), int(pos))) throw EDecodeFailure(msg::ErrorWriting);
        if (io.Progress) io.Progress(produced, size);
        pos = 0;
    };
    // The window is a ring; "pos" restarts at 0 after each flush, so the
    // source of a copy wraps at the window size.
    size_t ring = 0;  // ring position of the next byte
    auto put = [&](uint8_t b) {
        win[ring] = b;
        ring = ring + 1 == winSize ? 0 : ring + 1;
        ++pos;
        ++produced;
        if (pos == winSize) flush();
    };
    while (produced < size) {
        if (io.cancelled()) break;
        if (blockLeft == 0) {
            // Each block starts with a 16-bit count of codes and its three tables. A count of 0
            // ends the data.
            blockLeft = br.Get(16);
            if (blockLeft == 0) break;
            if (!ReadPtLen(br, pt, NT, TBIT, 3) || !ReadCLen(br, ct, pt) ||
                !ReadPtLen(br, post, np, p.PBit, -1)) {
                // Output decoded before the failed tables is still written before returning false.
                flush();
                return false;
            }
        }
        --blockLeft;
        const int c = br.Decode(ct);
        if (c < 0) break;
        if (c < 256) {
            put(uint8_t(c));
            continue;
        }
        // Codes from 256 upward are match lengths starting at 3, so 256 gives 3.
        int len = c - 253;
        int pc = br.Decode(post);
        if (pc < 0) break;
        // Position code 0 means distance 1. Otherwise pc - 1 extra bits follow the implied top
        // bit. For example, pc 4 with extra 5 gives 8 + 5 + 1 = 14 bytes back.
        uint32_t dist = pc == 0 ? 0 : (1u << (pc - 1)) + br.Get(pc - 1);
        dist += 1;
        if (dist > winSize) break;  // reaches outside the window
        // Matches are cut to what the entry still needs.
        len = int(std::min<int64_t>(len, size - produced));
        size_t from = (ring + winSize - dist) % winSize;
        // Bytes are copied one at a time, so a copy that overlaps the bytes it writes repeats
        // them. Distance 1 repeats the last byte len times.
        for (int k = 0; k < len; ++k) {
            put(win[from]);
            from = from + 1 == winSize ? 0 : from + 1;
        }
    }
    flush();
    // A cancel, an unknown code or a distance outside the window stops early, and the entry then
    // fails the size check.
    return produced == size;
}

// ---- -lh1- --------------------------------------------------------------------

namespace {
// Symbols 256 to 313 are lengths c - 253, from 3 to 60, which matches F in DecodeLh1Data.
constexpr int N_CHAR = 314;
constexpr int T = N_CHAR * 2 - 1;
constexpr int R = T - 1;
constexpr unsigned MAX_FREQ = 0x8000;

// Nodes are kept in order of rising frequency. son[i] at T or above is a leaf holding symbol
// son[i] - T. Otherwise son[i] and son[i] + 1 are its children. prnt[c + T] is the leaf of symbol
// c.
struct AdaptiveTree {
    unsigned freq[T + 1];
    int prnt[T + N_CHAR];
    int son[T];

    // Every symbol starts at frequency 1, and nodes N_CHAR to R join pairs in order, so node 314
    // holds leaves 0 and 1 with frequency 2. freq[T] = 0xFFFF stops the scan in Update.
    void Start() {
        for (int i = 0; i < N_CHAR; ++i) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        int i = 0;
        for (int j = N_CHAR; j <= R; ++j, i += 2) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[T] = 0xFFFF;
        prnt[R] = 0;
    }

    // Gathers the leaves at the front with frequencies halved, rounded up so that none drops to 0.
    // It then rebuilds the inner nodes, putting each pair's sum at its sorted place, and finally
    // resets every parent link.
    void Reconst() {
        int j = 0;
        for (int i = 0; i < T; ++i)
            if (son[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        for (int i = 0, jj = N_CHAR; jj < T; i += 2, ++jj) {
            const unsigned f = freq[i] + freq[i + 1];
            freq[jj] = f;
            int k = jj - 1;
            while (f < freq[k]) --k;
            ++k;
            std::memmove(&freq[k + 1], &freq[k], sizeof(unsigned) * size_t(jj - k));
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], sizeof(int) * size_t(jj - k));
            son[k] = i;
        }
        for (int i = 0; i < T; ++i) {
            const int k = son[i];
            if (k >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    // Climbs from the symbol's leaf to the root, adding one at each node. When a node's count
    // passes the next ones, it swaps subtrees with the last node of smaller count, which keeps the
    // frequencies in order.
    void Update(int c) {
        if (freq[R] == MAX_FREQ) Reconst();
        c = prnt[c + T];
        do {
            const unsigned k = ++freq[c];
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                const int i = son[c];
                prnt[i] = l;
                if (i < T) prnt[i + 1] = l;
                const int j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < T) prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
};

// Position codes of -lh1-: the upper six bits by a fixed code table.
struct PositionTable {
    uint8_t code[256], len[256];
    PositionTable() {
        // The counts add up to 64, one for each six-bit upper value. Each l-bit code fills 2^(8-l)
        // of the 256 entries: 32 + 48 + 64 + 48 + 48 + 16 = 256.
        const int counts[6] = {1, 3, 8, 12, 24, 16};  // codes of 3..8 bits
        int i = 0, upper = 0;
        for (int l = 3; l <= 8; ++l)
            for (int k = 0; k < counts[l - 3]; ++k, ++upper)
                for (int r = 0; r < (1 << (8 - l)); ++r, ++i) {
                    code[i] = uint8_t(upper);
                    len[i] = uint8_t(l);
                }
    }
};
}  // namespace

bool DecodeLh1Data(TDecoderIO& io, const TEntryRecord& entry) {
    static const PositionTable pos;
    auto tree = std::make_unique<AdaptiveTree>();
    tree->Start();
    MsbReader br(io, entry.PackedSize, 32768);
    constexpr int N = 4096, F = 60;
    std::vector<uint8_t> text(N, ' ');
    // Writes start F bytes before the end of the space-filled 4096-byte ring.
    int r = N - F;
    std::vector<uint8_t> out;
    out.reserve(32768);
    const int64_t size = entry.Size < 0 ? 0 : entry.Size;
    int64_t produced = 0;
    auto flush = [&]() {
        if (!out.empty() && !io.Write(out.data(), int(out.size())))
            throw EDecodeFailure(msg::ErrorWriting);
        out.clear();
        if (io.Progress) io.Progress(produced, size);
    };
    auto emit = [&](uint8_t b) {
        out.push_back(b);
        text[size_t(r)] = b;
        r = (r + 1) & (N - 1);
        ++produced;
        if (out.size() == 32768) flush();
    };
    try {
        while (produced < size && !io.cancelled() && !br.Overrun()) {
            int c = tree->son[R];
            while (c < T) c = tree->son[c + int(br.Get(1))];
            c -= T;
            // The tree must be updated after every symbol, in the same order as when packing, so
            // that both sides keep the same codes.
            tree->Update(c);
            if (c < 256) {
                emit(uint8_t(c));
                continue;
            }
            uint32_t i = br.Get(8);
            const uint32_t upper = uint32_t(pos.code[i]) << 6;
            // An l-bit code is followed by l - 2 more bits. The 8 - l bits already read after the
            // code plus these make the low six position bits.
            for (int j = pos.len[i] - 2; j > 0; --j) i = (i << 1) | br.Get(1);
            const int p = int(upper | (i & 0x3F));
            // Copies start p + 1 bytes behind the write position, in the 4096-byte ring.
            int k = (r - p - 1) & (N - 1);
            const int64_t len = std::min<int64_t>(c - 253, size - produced);
            for (int64_t m = 0; m < len; ++m) {
                emit(text[size_t(k)]);
                k = (k + 1) & (N - 1);
            }
        }
    } catch (...) {
        // Output decoded before an exception is passed on before the exception continues.
        flush();
        throw;
    }
    flush();
    return produced == size;
}

}  // namespace telvo::arc
