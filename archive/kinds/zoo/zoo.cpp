/*
 * Extracts ZOO entries in two passes. The first walks the directory chain from the header, decodes
 * names with the settled StoredNames, and records the position of each matching entry along with
 * the totals for progress. The second re-reads each recorded entry, opens its output and decodes
 * its data by method. LZD is decoded here into a 13-bit table of prefix and suffix pairs and
 * written out in blocks that feed the progress counts; stored and LZH data go to the engine's
 * routines. Crc16Register is zeroed before each entry, and FinishDecodedEntry receives the stored
 * CRC-16.
 */
#include "archive/kinds/zoo/zoo.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/entryprops.h"

namespace telvo::arc {

namespace {
// The table has 8192 codes: 0–255 are literal bytes, 256 clears, 257 ends the stream, and learned
// strings start at 258.
constexpr int kLzdMaxBits = 13;
constexpr int kLzdCodes = 1 << kLzdMaxBits;
constexpr int kLzdClear = 256, kLzdEnd = 257, kLzdFirstFree = 258;
// Output is flushed once the buffer reaches this size. The buffer's reserve adds room for one
// longest string, so the insert that crosses the mark does not reallocate.
constexpr size_t kOutBlock = 4092;
}  // namespace

TUnZoo::TUnZoo() = default;

bool TUnZoo::DecodeLzd(TStream32& s, TStream32* out, const TZooEntry& e) {
    // Reads at most e.Packed bytes of the entry's data, 4096 at a time.
    TBlockInput in([&](uint8_t* b, int n) { return ReadBlock(s, b, n, 0, false); }, e.Packed, 4096);
    uint32_t bitBuf = 0;
    int bitCount = 0;
    // Codes are packed least significant bit first. At width 9 the bytes 0x00 0x01 give bitBuf
    // 0x100, which is code 256 (clear). The lambda returns -1 when the input runs out before width
    // bits are gathered.
    auto code = [&](int width) -> int {
        while (bitCount < width) {
            uint8_t b;
            if (!in.Next(b)) return -1;
            bitBuf |= uint32_t(b) << bitCount;
            bitCount += 8;
        }
        const int c = int(bitBuf & ((1u << width) - 1));
        bitBuf >>= width;
        bitCount -= width;
        return c;
    };
    // Code n stands for the string of prefix[n] followed by the byte suffix[n]; only codes from
    // 258 up to nextFree are ever filled.
    std::vector<uint16_t> prefix(kLzdCodes);
    std::vector<uint8_t> suffix(kLzdCodes);
    // Wide enough for the longest string the 13-bit table can hold.
    std::vector<uint8_t> stack;
    stack.reserve(kLzdCodes + 1);
    std::vector<uint8_t> outBuf;
    outBuf.reserve(kOutBlock + kLzdCodes + 1);
    int64_t done = 0;
    // Writes the buffered bytes, lowers BytesToDo and reports progress against the entry's
    // unpacked size; returns false on a short write, and callers turn that into EDecodeFailure.
    auto flush = [&]() {
        if (outBuf.empty()) return true;
        const int n = int(outBuf.size());
        done += n;
        const bool ok = WriteBlock(out, outBuf.data(), true, n, 16) == n;
        outBuf.clear();
        BytesToDo -= n;
        DoProgress(ArchiveTotal, e.Unpacked, done);
        return ok;
    };
    // The width grows when nextFree reaches limit: 9 bits below 512, 10 below 1024, and so on up
    // to 13 bits from 4096. At 8192 no entry is added and the width stays at 13.
    int width = 9, limit = 512, nextFree = kLzdFirstFree;
    int old = -1, finChar = 0;
    for (;;) {
        if (GetCancel()) return false;
        int c = code(width);
        if (c < 0) return false;  // the data ended without its end code
        if (c == kLzdEnd) break;
        // After a clear the next code must be a literal byte; it is output alone and adds no table
        // entry, because there is no previous string to extend.
        if (c == kLzdClear) {
            width = 9;
            limit = 512;
            nextFree = kLzdFirstFree;
            c = code(width);
            if (c < 0 || c > 255) return false;
            outBuf.push_back(uint8_t(c));
            old = finChar = c;
            continue;
        }
        if (old < 0) {
            // A stream that does not start with a clear code starts with a byte.
            if (c > 255) return false;
            outBuf.push_back(uint8_t(c));
            old = finChar = c;
            continue;
        }
        const int incoming = c;
        if (c > nextFree || c == kLzdClear || c == kLzdEnd) return false;
        stack.clear();
        // A code equal to nextFree is the one about to be defined: its string is old's string plus
        // that string's first byte, which finChar still holds from the last output.
        if (c == nextFree) {
            stack.push_back(uint8_t(finChar));
            c = old;
        }
        // Walks the chain back to its literal, pushing suffixes in reverse; the size check stops a
        // chain longer than the table could hold.
        while (c > 255) {
            if (c >= nextFree || stack.size() > size_t(kLzdCodes)) return false;
            stack.push_back(suffix[size_t(c)]);
            c = prefix[size_t(c)];
        }
        finChar = c;
        stack.push_back(uint8_t(finChar));
        outBuf.insert(outBuf.end(), stack.rbegin(), stack.rend());
        // The new entry is old's string followed by the first byte of the string just output.
        if (nextFree < kLzdCodes) {
            prefix[size_t(nextFree)] = uint16_t(old);
            suffix[size_t(nextFree)] = uint8_t(finChar);
            if (++nextFree >= limit && width < kLzdMaxBits) {
                ++width;
                limit <<= 1;
            }
        }
        // old keeps the code as received, not the literal the walk ended on, so the next entry
        // extends the whole string.
        old = incoming;
        if (outBuf.size() >= kOutBlock && !flush()) throw EDecodeFailure(msg::ErrorWriting);
    }
    if (!flush()) throw EDecodeFailure(msg::ErrorWriting);
    return true;
}

void TUnZoo::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    TStream32& s = *stream;
    const TReadAt readAt = StreamReadAt(s);
    int64_t first = 0;
    if (!ReadZooArchiveHeader(readAt, 0, first)) {
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        return;
    }
    // Listing: the chain is followed to its last, empty entry or out of the
    // file; deleted entries are passed over, as the listing does.
    FEntries.clear();
    LearnZooNames(readAt, first, StoredNames);
    const int64_t size = s.GetSize();
    // Stops at the chain's end entry, on cancel, or once the position reaches the file size.
    for (int64_t pos = first; !GetCancel() && pos < size;) {
        TZooEntry e;
        const TZooRead r = ReadZooEntry(readAt, pos, e);
        if (r == TZooRead::End) break;
        if (r == TZooRead::Bad) ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Run);
        if (r == TZooRead::Loop) {
            // The entries before it are still extracted.
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
            break;
        }
        pos = e.Next;
        // The position advances before a deleted entry is skipped, so the chain still continues
        // past it.
        if (e.Deleted) continue;
        const std::string name = StoredNames.Decode(e.Name, 0, TranslateOemChar);
        std::string excluded;
        if (MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            FEntries.push_back(e.Pos);
            ArchiveTotal += e.Unpacked;
            BytesToDo += e.Unpacked;
            NewestFileDate = std::max(NewestFileDate, e.DosTime);
        } else if (!excluded.empty() && OnExcludeFile) {
            OnExcludeFile(excluded);
        }
    }
    // The second pass re-reads every kept entry by its recorded position rather than reusing the
    // first pass's copies.
    for (const int64_t at : FEntries) {
        if (GetCancel()) break;
        TZooEntry e;
        if (ReadZooEntry(readAt, at, e) != TZooRead::Ok) {
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
            continue;
        }
        StoredName = StoredNames.Decode(e.Name, 0, TranslateOemChar);
        if (!SetCurrentFile(StoredName)) continue;
        FileTotal = e.Unpacked;
        // When BeginFile declines the entry, SkipEntry passes over its packed data instead of
        // decoding it.
        if (!BeginFile(false)) {
            SkipEntry(e.Packed);
            continue;
        }
        std::unique_ptr<TStream32> out;
        if (!OpenOutput(out, CurrentFile, e.Packed)) {
            --FEntriesWritten;
            continue;
        }
        // The stream is placed at the entry's data, since the reads above went through readAt
        // rather than the stream position.
        s.SetPosition(e.Data);
        Crc16Register = 0;
        bool ok = false;
        ok = DecodeStep([&] {
            switch (e.Method) {
                case 0:
                    ok = UnStore(s, out.get(), e.Packed, false, 16) == 0;
                    break;
                case 1:
                    ok = DecodeLzd(s, out.get(), e);
                    break;
                case 2: {
                    LzhSetup(*this, 16, 13, 4, 0);
                    TEntryRecord rec;
                    rec.PackedSize = e.Packed;
                    rec.Size = e.Unpacked;
                    ok = LzhDecode(*this, s, out.get(), rec);
                    break;
                }
                default:
                    ReportStatus(CurrentFile, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
                    break;
            }
            return ok;
        });
        // A false result from FinishDecodedEntry ends extraction of the remaining entries.
        if (!FinishDecodedEntry(out, 0x20, e.DosTime, ok, 16, e.Crc)) break;
    }
}

}  // namespace telvo::arc
