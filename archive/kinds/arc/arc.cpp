/*
 * Extracts ARC entries in two passes. ProcessArchive first walks every header, entering and
 * leaving PAK folders, and keeps the position and folder prefix of each entry that matches the
 * file specs. It then rereads each kept header, opens the output and passes the data, which starts
 * 29 bytes after the header, to Decode. Decode picks a decoder by method. Every decoder pulls
 * packed bytes through a TArcIO, which stops at the entry's packed size, and pushes output back
 * through it, in 32767-byte blocks and optionally through its run-length state. The crunch table's
 * slot numbers are the codes, so it must be filled in the same order when writing and when
 * reading.
 */
#include "archive/kinds/arc/arc.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/entryprops.h"

namespace telvo::arc {

namespace {
constexpr uint8_t kRunMarker = 0x90;
// Put flushes whenever the buffer reaches this size.
constexpr size_t kOutBlock = 32767;
constexpr int kBadBits = msg::IncorrectBits;
constexpr int kBadTree = msg::BadDecodeTree;
constexpr int kStackOverflow = msg::StackOverflow;

// The decoders' ends: bytes in from the packed data, bytes out through the
// component's write callback (CRC-16), optionally through run-length unpacking.
class TArcIO {
public:
    // The input is limited to the entry's packed size, so Next reports -1 at the end of this
    // entry's data instead of reading on into the next header.
    TArcIO(TUnArc& c, TStream32& s, TStream32* out, const TArcHeader& h)
        : FC(c), FOut(out), FTotal(h.Unpacked),
          FIn([&c, &s](uint8_t* b, int n) { return c.ReadBlock(s, b, n, 0, false); }, h.Packed, 32767) {
        FBuf.reserve(kOutBlock);
    }
    // Returns 0..255, or -1 once no packed bytes are left.
    int Next() {
        uint8_t b;
        return FIn.Next(b) ? b : -1;
    }
    void Put(uint8_t c) {
        FBuf.push_back(c);
        if (FBuf.size() >= kOutBlock) Flush();
    }
    // Run-length unpacking: 0x90 n repeats the last byte n - 1 more times,
    // 0x90 0 is a literal 0x90.
    void PutPacked(uint8_t c) {
        // FLast holds the last literal byte; neither a run nor the literal 0x90 from "0x90 0"
        // changes it. Example: 'A' 0x90 4 gives AAAA (the A, then three more), and 'A' 0x90 1 adds
        // nothing after the A.
        if (!FAfterMarker) {
            if (c == kRunMarker) {
                FAfterMarker = true;
            } else {
                Put(c);
                FLast = c;
            }
            return;
        }
        FAfterMarker = false;
        if (c == 0) {
            Put(kRunMarker);
        } else {
            while (--c) Put(FLast);
        }
    }
    // The done counter and the progress call run before the failure check, so a short write still
    // counts as progress, and the throw comes only after the buffer is cleared.
    void Flush() {
        if (FBuf.empty()) return;
        const int n = int(FBuf.size());
        FDone += n;
        const bool ok = FC.WriteBlock(FOut, FBuf.data(), true, n, 16) == n;
        FBuf.clear();
        FC.BlockDone(n, FTotal, FDone);
        if (!ok) throw EDecodeFailure(msg::ErrorWriting);
    }
    bool Cancelled() const { return FC.GetCancel(); }

private:
    TUnArc& FC;
    TStream32* FOut;
    int64_t FTotal, FDone = 0;
    TBlockInput FIn;
    std::vector<uint8_t> FBuf;
    bool FAfterMarker = false;
    uint8_t FLast = 0;
};

// Squeezed data is a little-endian node count, two 16-bit children per node, then a bit stream
// read from the low bit of each byte upward. A negative child is a leaf for symbol -(child+1), so
// -1 is byte 0 and -257 is symbol 256, the end mark. Decoded bytes still go through run-length
// unpacking.
bool Unsqueeze(TArcIO& io) {
    const int lo = io.Next(), hi = io.Next();
    // An input that ends before the count, or anywhere inside the tree, fails the entry instead of
    // ending it.
    if (lo < 0 || hi < 0) return false;
    // Sign extension makes a count with the top bit set negative, so it is refused instead of
    // being read as a count of up to 65535.
    const int nodes = int16_t(lo | (hi << 8));
    if (nodes < 0 || nodes > 256) throw EDecodeFailure(kBadTree);
    std::vector<int16_t> tree(size_t(std::max(nodes, 1)) * 2);
    for (int i = 0; i < nodes * 2; ++i) {
        const int a = io.Next(), b = io.Next();
        if (a < 0 || b < 0) return false;
        tree[size_t(i)] = int16_t(a | (b << 8));
        // A child is a leaf (negative) or a node that exists.
        if (tree[size_t(i)] >= nodes || tree[size_t(i)] < -257)
            throw EDecodeFailure(kBadTree);
    }
    if (nodes == 0) return true;  // nothing but the end
    int byte = 0, bits = 0;
    for (;;) {
        if (io.Cancelled()) return false;
        int node = 0;
        // A walk longer than the node count goes round a loop.
        for (int steps = 0;; ++steps) {
            // Each step goes down to one more internal node, so a tree without loops reaches a
            // leaf within nodes steps. More steps mean a cycle, such as a node that is its own
            // child.
            if (steps > nodes) throw EDecodeFailure(kBadTree);
            if (bits == 0) {
                byte = io.Next();
                if (byte < 0) return true;  // the end of the input ends the data
                bits = 8;
            }
            node = tree[size_t(node) * 2 + (byte & 1)];
            byte >>= 1;
            --bits;
            if (node < 0) break;
        }
        const int symbol = -(node + 1);
        // Symbol 256 ends the data even when packed bytes remain.
        if (symbol == 256) return true;
        io.PutPacked(uint8_t(symbol));
    }
}

// Crunch with fixed 12-bit codes: two codes share three bytes, high bits first, so 0x12 0x34 0x56
// gives 0x123 and 0x456. half keeps the middle byte's low nibble until the second code is read.
// newHash picks the table's hash, and packed sends output through run-length unpacking.
bool Uncrunch12(TArcIO& io, bool newHash, bool packed) {
    TArcCrunchTable table(newHash);
    for (int b = 0; b < 256; ++b) table.Enter(TArcCrunchTable::kNoPred, uint8_t(b));
    int freeEntries = 4096 - 256;
    int half = -1;
    auto code = [&]() -> int {
        if (half < 0) {
            const int b1 = io.Next(), b2 = io.Next();
            if (b1 < 0 || b2 < 0) return -1;
            half = b2 & 0x0F;
            return (b1 << 4) | (b2 >> 4);
        }
        const int b3 = io.Next();
        // A pair whose third byte is missing yields -1 here, so an odd last code written as two
        // bytes is read whole, and the end is seen on the next call.
        const int c3 = b3 < 0 ? -1 : (half << 8) | b3;
        half = -1;
        return c3;
    };
    auto put = [&](uint8_t b) { packed ? io.PutPacked(b) : io.Put(b); };
    int old = code();
    if (old < 0) return true;
    // At masks the code to 12 bits, so any first code reads some slot. The single-byte strings sit
    // wherever Enter placed them.
    uint8_t fin = table.At(old).Foll;
    put(fin);
    std::vector<uint8_t> stack;
    stack.reserve(4097);
    for (;;) {
        if (io.Cancelled()) return false;
        const int cur = code();
        if (cur < 0) return true;
        stack.clear();
        int walk = cur;
        // An unused slot can only be the string about to be added: the previous string followed by
        // its own first byte, which fin still holds. So fin goes last and the walk starts at old.
        if (!table.At(cur).Used) {
            stack.push_back(fin);
            walk = old;
        }
        // The walk pushes bytes from last to first. The 4096 bound stops a predecessor chain that
        // loops through the table.
        while (table.At(walk).Pred != TArcCrunchTable::kNoPred) {
            if (stack.size() >= 4096) throw EDecodeFailure(kStackOverflow);
            stack.push_back(table.At(walk).Foll);
            walk = table.At(walk).Pred;
        }
        fin = table.At(walk).Foll;
        stack.push_back(fin);
        // The new string is the previous one plus the current one's first byte. Additions stop
        // after 3840 (4096 - 256) or when Enter finds no free slot, which is the same bookkeeping
        // Crunch12 in the tests uses, so slot numbers agree.
        if (freeEntries > 0 && table.Enter(uint16_t(old), fin) >= 0) --freeEntries;
        old = cur;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) put(*it);
    }
}

// compress-style LZW: codes start 9 bits wide and grow by one each time the next free entry passes
// the largest code of the width, up to maxBits. Code 256 clears the table and returns to 9 bits.
bool UnLzw(TArcIO& io, int maxBits, bool packed) {
    const int maxMax = 1 << maxBits;
    std::vector<uint16_t> prefix(static_cast<size_t>(maxMax));
    std::vector<uint8_t> suffix(static_cast<size_t>(maxMax));
    for (int i = 0; i < 256; ++i) suffix[size_t(i)] = uint8_t(i);
    int bits = 9, maxCode = (1 << 9) - 1, freeEnt = 257;
    bool clearFlag = false;
    std::vector<uint8_t> group(16);
    int offset = 0, size = 0;
    // Codes come in groups of as many bytes as the width, as compress writes them.
    auto code = [&]() -> int {
        // A new group is read when the current one is used up, when the width grows, or after a
        // clear. The rest of the old group is dropped, so a width change always starts a fresh
        // group.
        if (clearFlag || offset >= size || freeEnt > maxCode) {
            if (freeEnt > maxCode) {
                ++bits;
                // At the widest width maxCode is maxMax, which freeEnt never exceeds, so the width
                // stops growing there.
                maxCode = bits >= maxBits ? maxMax : (1 << bits) - 1;
            }
            if (clearFlag) {
                bits = 9;
                maxCode = (1 << 9) - 1;
                clearFlag = false;
            }
            int got = 0;
            while (got < bits) {
                const int b = io.Next();
                if (b < 0) break;
                group[size_t(got++)] = uint8_t(b);
            }
            if (got <= 0) return -1;
            offset = 0;
            // Codes start at offsets below size. A full 9-byte group at width 9 gives 72 - 8 = 64,
            // so codes start at 0, 9, ..., 63: eight codes. A short last group yields only the
            // whole codes it holds.
            size = got * 8 - (bits - 1);
            if (size <= 0) return -1;
        }
        // At most 13 bits from a shift of at most 7: three bytes hold them,
        // and the group has room past its last byte.
        const size_t at = size_t(offset >> 3);
        const uint32_t window = uint32_t(group[at]) | uint32_t(group[at + 1]) << 8 | uint32_t(group[at + 2]) << 16;
        const int value = int((window >> (offset & 7)) & ((1u << bits) - 1));
        offset += bits;
        return value;
    };
    auto put = [&](uint8_t b) { packed ? io.PutPacked(b) : io.Put(b); };
    int old = code();
    if (old < 0) return true;
    // The first code must be a literal byte; anything else fails the entry.
    if (old > 255) return false;
    uint8_t fin = uint8_t(old);
    put(fin);
    std::vector<uint8_t> stack;
    stack.reserve(size_t(maxMax) + 1);
    for (;;) {
        if (io.Cancelled()) return false;
        int cur = code();
        if (cur < 0) return true;
        if (cur == 256) {
            // freeEnt becomes 256, so the entry made after the next code lands on slot 256, the
            // clear code, and new strings start at 257 again.
            std::fill(prefix.begin(), prefix.end(), 0);
            clearFlag = true;
            freeEnt = 256;
            cur = code();
            if (cur < 0) return true;
        }
        const int incoming = cur;
        if (cur > freeEnt) return false;  // a code never given out
        stack.clear();
        // The code being defined right now is the previous string plus its own first byte, as in
        // the crunch decoder.
        if (cur == freeEnt) {
            stack.push_back(fin);
            cur = old;
        }
        while (cur >= 256) {
            // A chain longer than the table can hold means the prefixes loop.
            if (stack.size() > size_t(maxMax)) throw EDecodeFailure(kStackOverflow);
            stack.push_back(suffix[size_t(cur)]);
            cur = prefix[size_t(cur)];
        }
        fin = suffix[size_t(cur)];
        stack.push_back(fin);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) put(*it);
        // Once freeEnt reaches maxMax the table is frozen, and codes keep decoding against it.
        if (freeEnt < maxMax) {
            prefix[size_t(freeEnt)] = uint16_t(old);
            suffix[size_t(freeEnt)] = fin;
            ++freeEnt;
        }
        // old takes the code as read, not the value the walk left in cur.
        old = incoming;
    }
}
}  // namespace

// ---- the crunch table ------------------------------------------------------------

TArcCrunchTable::TArcCrunchTable(bool newHash) : FNewHash(newHash), FSlots(4096) {}

// The key is pred + foll cut to 16 bits, so the no-predecessor marker 0xFFFF plus byte 0x41 gives
// 0x40. The newer hash keeps the low 12 bits of a product.
int TArcCrunchTable::Hash(uint16_t pred, uint8_t foll) const {
    const uint32_t sum = uint16_t(pred + foll);
    if (FNewHash) return int((sum * 15073u) & 0xFFF);
    // The mid-square hash of the first crunch variant.
    const uint32_t local = (sum | 0x800) & 0xFFFF;
    // Example: key 0x40 becomes 0x840, its square is 0x441000, and bits 6 to 17 give 0x040, slot
    // 64.
    return int(((local * local) >> 6) & 0xFFF);
}

// When the home slot is taken, the string goes to the end of that slot's chain, then probes from
// 101 slots past it, one slot at a time with wrap at 4096. The free slot found is linked from the
// chain's end. A Next of 0 ends a chain.
int TArcCrunchTable::Enter(uint16_t pred, uint8_t foll) {
    int h = Hash(pred, foll);
    if (FSlots[size_t(h)].Used) {
        // The guard bounds the chain walk even if the links form a loop.
        for (int guard = 0; FSlots[size_t(h)].Next != 0 && guard < 4096; ++guard) h = FSlots[size_t(h)].Next;
        int free = (h + 101) & 0xFFF;
        int tries = 0;
        while (FSlots[size_t(free)].Used) {
            free = (free + 1) & 0xFFF;
            if (++tries >= 4096) return -1;
        }
        FSlots[size_t(h)].Next = uint16_t(free);
        h = free;
    }
    Slot& s = FSlots[size_t(h)];
    s.Used = true;
    s.Next = 0;
    s.Pred = pred;
    s.Foll = foll;
    return h;
}

// ---- the component ---------------------------------------------------------------

TUnArc::TUnArc() = default;

bool TUnArc::Decode(TStream32& s, TStream32* out, const TArcHeader& h) {
    TArcIO io(*this, s, out, h);
    bool ok = true;
    switch (h.Method) {
        case 1:
        case 2:
            // Stored methods copy each byte. Method 3 only run-length unpacks.
            for (int c; (c = io.Next()) >= 0;) io.Put(uint8_t(c));
            break;
        case 3:
            for (int c; (c = io.Next()) >= 0;) io.PutPacked(uint8_t(c));
            break;
        case 4:
            ok = Unsqueeze(io);
            break;
        case 5:
        case 6:
        case 7:
            ok = Uncrunch12(io, h.Method == 7, h.Method != 5);
            break;
        case 8: {
            // Method 8 data starts with its largest code width, and only 12 is accepted.
            if (io.Next() != 12) {
                ReportStatus(CurrentFile, {kBadBits}, VolumeName, TErrorEnds::Entry);
                return false;
            }
            ok = UnLzw(io, 12, true);
            break;
        }
        case 9:
            ok = UnLzw(io, 13, false);
            break;
        default:
            ReportStatus(CurrentFile, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
            return false;
    }
    // This also runs when a decoder returned false, so the bytes decoded before the failure are
    // written.
    io.Flush();
    return ok;
}

void TUnArc::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    TStream32& s = *stream;
    const int64_t size = s.GetSize();
    const TReadAt readAt = StreamReadAt(s);
    FEntries.clear();
    // Listing: the entries in the order the listing walk gives them, PAK
    // folders entered and left as it does.
    TArcFolders folders;
    TArcHeader h;
    // Every name is read once before listing, so names are decoded with one setting throughout.
    LearnArcNames(readAt, OffsetStart > 0 ? OffsetStart : 0, StoredNames);
    // An Ok header's Next lies at least 2 bytes past pos, so the walk always moves forward. A Bad
    // header is reported and, like the end header, stops the listing.
    for (int64_t pos = OffsetStart > 0 ? OffsetStart : 0; !GetCancel() && pos < size; pos = h.Next) {
        const TArcRead r = ReadArcHeader(readAt, pos, h);
        if (r == TArcRead::Bad) ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        if (r != TArcRead::Ok) break;
        // The prefix is taken before Take, so a folder header changes only the names of the
        // headers after it.
        const std::string prefix = folders.Prefix();
        if (folders.Take(h, StoredNames.Decode(h.Name, 0, TranslateOemChar))) continue;
        // Take has already consumed folder headers (30) and folder ends (31), so only other
        // methods above 9 reach here.
        if (h.Method > 9) {
            ReportStatus(h.Name, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
            continue;
        }
        const std::string name = prefix + StoredNames.Decode(h.Name, 0, TranslateOemChar);
        std::string excluded;
        if (MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            FEntries.push_back({pos, prefix});
            ArchiveTotal += h.Unpacked;
            BytesToDo += h.Unpacked;
            NewestFileDate = std::max(NewestFileDate, h.DosTime);
        } else if (!excluded.empty() && OnExcludeFile) {
            OnExcludeFile(excluded);
        }
    }
    for (const Entry& e : FEntries) {
        if (GetCancel()) break;
        // The header is read again because h holds only the last header from the listing pass.
        if (ReadArcHeader(readAt, e.Position, h) != TArcRead::Ok) break;
        StoredName = e.Prefix + StoredNames.Decode(h.Name, 0, TranslateOemChar);
        if (!SetCurrentFile(StoredName)) continue;
        FileTotal = h.Unpacked;
        if (!BeginFile(false)) {
            SkipEntry(h.Packed);
            continue;
        }
        std::unique_ptr<TStream32> out;
        if (!OpenOutput(out, CurrentFile, h.Packed)) {
            --FEntriesWritten;
            continue;
        }
        // The data begins right after the 29-byte header.
        s.SetPosition(e.Position + 29);
        // Reset for each entry, so each is checked against its own header's CRC.
        Crc16Register = 0;
        const bool ok = DecodeStep([&] { return Decode(s, out.get(), h); });
        // A false result here stops the whole run. Failing to select, begin or open an entry only
        // skips that entry.
        if (!FinishDecodedEntry(out, 0x20, h.DosTime, ok, 16, h.Crc)) break;
    }
}

}  // namespace telvo::arc
