#include "archive/formats/zoo.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "archive/formats/entryprops.h"

namespace telvo::arc {

namespace {
constexpr uint32_t kZooTag = 0xFDC4A7DC;
constexpr int kLzdMaxBits = 13;
constexpr int kLzdCodes = 1 << kLzdMaxBits;
constexpr int kLzdClear = 256, kLzdEnd = 257, kLzdFirstFree = 258;
constexpr size_t kOutBlock = 4092;
}  // namespace

bool ReadZooEntry(TStream32& s, int64_t pos, TZooEntry& e) {
    e = TZooEntry{};
    uint8_t b[58] = {};
    if (pos <= 0 || s.Seek(pos, soBeginning) != pos) return false;
    const int got = s.Read(b, 58);
    if (got < 51 || GetLE32(b) != kZooTag) return false;
    e.Type = b[4];
    e.Method = b[5];
    e.Next = GetLE32(b + 6);
    e.Data = GetLE32(b + 10);
    e.DosTime = (uint32_t(GetLE16(b + 14)) << 16) | GetLE16(b + 16);
    e.Crc = GetLE16(b + 18);
    e.Unpacked = GetLE32(b + 20);
    e.Packed = GetLE32(b + 24);
    const char* name = reinterpret_cast<const char*>(b + 38);
    e.Name.assign(name, strnlen(name, 13));
    return true;
}

TUnZoo::TUnZoo() {
    ConfirmOverwrites = false;
    CreateStoredDirs = false;
    OverwriteMode = omOverwrite;
    RestoreFileAttr = true;
    DateAttribute = daFileDate;
    UseStoredDirs = true;
}

bool TUnZoo::DecodeLzd(TStream32& s, TStream32* out, const TZooEntry& e) {
    TBlockInput in([&](uint8_t* b, int n) { return ReadBlock(s, b, n, 0, false); }, e.Packed, 4096);
    uint32_t bitBuf = 0;
    int bitCount = 0;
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
    std::vector<uint16_t> prefix(kLzdCodes);
    std::vector<uint8_t> suffix(kLzdCodes);
    // Wide enough for the longest string the 13-bit table can hold.
    std::vector<uint8_t> stack;
    stack.reserve(kLzdCodes + 1);
    std::vector<uint8_t> outBuf;
    outBuf.reserve(kOutBlock + kLzdCodes + 1);
    int64_t done = 0;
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
    int width = 9, limit = 512, nextFree = kLzdFirstFree;
    int old = -1, finChar = 0;
    for (;;) {
        if (GetCancel()) return false;
        int c = code(width);
        if (c < 0) return false;  // the data ended without its end code
        if (c == kLzdEnd) break;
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
        if (c == nextFree) {
            stack.push_back(uint8_t(finChar));
            c = old;
        }
        while (c > 255) {
            if (c >= nextFree || stack.size() > size_t(kLzdCodes)) return false;
            stack.push_back(suffix[size_t(c)]);
            c = prefix[size_t(c)];
        }
        finChar = c;
        stack.push_back(uint8_t(finChar));
        outBuf.insert(outBuf.end(), stack.rbegin(), stack.rend());
        if (nextFree < kLzdCodes) {
            prefix[size_t(nextFree)] = uint16_t(old);
            suffix[size_t(nextFree)] = uint8_t(finChar);
            if (++nextFree >= limit && width < kLzdMaxBits) {
                ++width;
                limit <<= 1;
            }
        }
        old = incoming;
        if (outBuf.size() >= kOutBlock && !flush()) RaiseError(ArchiveFile, CurrentFile, VolumeName, msg::ErrorWriting);
    }
    if (!flush()) RaiseError(ArchiveFile, CurrentFile, VolumeName, msg::ErrorWriting);
    return true;
}

void TUnZoo::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    TStream32& s = *stream;
    uint8_t h[43];
    if (s.Seek(0, soBeginning) != 0 || s.Read(h, 43) != 43 || GetLE32(h + 20) != kZooTag ||
        int32_t(GetLE32(h + 28)) != -int32_t(GetLE32(h + 24))) {
        DoError(ArchiveFile, "", VolumeName, msg::BadFileHeader);
        return;
    }
    // Listing: the chain is followed until an entry points nowhere, back to
    // one already seen, or outside the file.
    FEntries.clear();
    std::unordered_set<int64_t> seen;
    const int64_t size = s.GetSize();
    int64_t pos = GetLE32(h + 24);
    while (!GetCancel()) {
        if (pos <= 0 || pos >= size || !seen.insert(pos).second) break;
        TZooEntry e;
        if (!ReadZooEntry(s, pos, e)) {
            uint8_t tag[4];
            if (s.Seek(pos, soBeginning) == pos && s.Read(tag, 4) == 4 && GetLE32(tag) != kZooTag)
                RaiseError(ArchiveFile, "", VolumeName, msg::BadFileHeader);
            break;
        }
        if (e.Next == 0) break;  // the chain's last, empty entry
        const std::string name = OemToAnsiName(e.Name, TranslateOemChar);
        std::string excluded;
        if (MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            FEntries.push_back(pos);
            ArchiveTotal += e.Unpacked;
            BytesToDo += e.Unpacked;
            NewestFileDate = std::max(NewestFileDate, e.DosTime);
        } else if (!excluded.empty() && OnExcludeFile) {
            OnExcludeFile(excluded);
        }
        pos = e.Next;
    }
    for (const int64_t at : FEntries) {
        if (GetCancel()) break;
        TZooEntry e;
        if (!ReadZooEntry(s, at, e)) {
            DoError(ArchiveFile, "", VolumeName, msg::BadFileHeader);
            continue;
        }
        StoredName = OemToAnsiName(e.Name, TranslateOemChar);
        if (!SetCurrentFile(StoredName)) continue;
        FileTotal = e.Unpacked;
        if (!BeginFile(false)) {
            SkipEntry(e.Packed);
            continue;
        }
        std::unique_ptr<TStream32> out;
        if (!OpenOutput(out, CurrentFile, e.Packed)) {
            --FEntriesWritten;
            continue;
        }
        s.SetPosition(e.Data);
        Crc16Register = 0;
        bool ok = false;
        try {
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
                    DoError(CurrentFile, "", VolumeName, msg::UnsupportedMethod);
                    break;
            }
        } catch (const E_RAISE&) {
            ok = false;
        }
        if (!FinishDecodedEntry(out, 0x20, e.DosTime, ok, 16, e.Crc)) break;
    }
}

}  // namespace telvo::arc
