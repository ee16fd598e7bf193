#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"
#include "archive/kinds/ace/acekind.h"
#include "archive/kinds/lha/lhakind.h"
#include "archive/kinds/uue/uuekind.h"
#include "archive/engine/zipcrypt.h"
#include "archive/engine/peres.h"

namespace telvo::arc {

namespace {
std::vector<uint8_t> ReadAt(TStream32& s, int64_t pos, int64_t count) {
    std::vector<uint8_t> buf;
    if (pos < 0 || count <= 0) return buf;
    buf.resize(size_t(count));
    if (s.Seek(pos, soBeginning) != pos) return {};
    int64_t got = 0;
    while (got < count) {
        const int n = s.Read(buf.data() + got, int(std::min<int64_t>(count - got, 1 << 20)));
        if (n <= 0) break;
        got += n;
    }
    buf.resize(size_t(got));
    return buf;
}

bool ReadU32At(TStream32& s, int64_t pos, uint32_t& v) {
    auto b = ReadAt(s, pos, 4);
    if (b.size() != 4) return false;
    v = GetLE32(b.data());
    return true;
}

// Keeps the stream's progress hook away while detection reads it.
struct ProgressDetach {
    TStream32& s;
    TProgressHandler saved;
    explicit ProgressDetach(TStream32& st) : s(st), saved(st.FProgress) { s.FProgress = nullptr; }
    ~ProgressDetach() { s.FProgress = saved; }
};
}  // namespace

void TRegisterArc::SetArchiveFile(const std::string& name) {
    if (!FileExists(name)) {
        ArcType = atNA;
        ArchiveFile.clear();
        return;
    }
    ArchiveFile = ToUnixSlashes(name);
    TFileStream32 s(ArchiveFile, fmOpenRead | fmShareDenyNone);
    if (!s.IsOpen()) {
        ArcType = atNA;
        return;
    }
    ArcType = DetectArchiveType(s);
    struct stat st {};
    ArchiveDate = ::stat(ArchiveFile.c_str(), &st) == 0 ? FileTimeToDosDateTime(st.st_mtime) : 0x00210020;
    if (IsArchiveType(ArcType)) InitVolumeNumber();
}

void TRegisterArc::SetArcType(TArcType) {
    if (ArchiveFile.empty()) return;
    TFileStream32 s(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) {
        ArcType = atFileOpenErr;
        return;
    }
    ArcType = DetectArchiveType(s);
}

TArcType TRegisterArc::CheckSpannedDisk() {
    if (!DiskManager.CheckFileDrive(ArchiveFile)) return atNA;
    std::string label = DiskManager.VolumeLabel.substr(0, DiskManager.VolumeLabel.find(' '));
    for (char& c : label) c = char(std::toupper(uint8_t(c)));
    return DiskManager.DriveType == 2 && label == "PKBACK#" ? atZipDS : atZipMV;
}

// Each kind's probe of the first four bytes, in the table's order.
TArcType TRegisterArc::SignatureKind(int context, uint32_t v) { return KindBySignature(*this, v, context == 0); }

TArcType TRegisterArc::FindExeArchiveOffset(TStream32& stream, const std::vector<uint8_t>& head) {
    const int64_t size = ArchiveSize;
    auto byteAt = [&](int64_t p) -> int {
        if (p >= 0 && p < int64_t(head.size())) return head[size_t(p)];
        auto b = ReadAt(stream, p, 1);
        return b.empty() ? -1 : b[0];
    };
    for (int64_t p : {6674, 6867, 7716, 8601, 13138}) {
        if (size < p + 3) continue;
        if (byteAt(p) != 0x1A) continue;
        const int m = byteAt(p + 1);
        if (m == 0x08 || m == 0x09) {
            OffsetStart = p;
            return atArcExe;
        }
        if (m == 0x0A || m == 0x0B) {
            OffsetStart = p;
            return atPakExe;
        }
    }
    if (size > 1949) {
        auto b = ReadAt(stream, 1947, 6);
        if (b.size() >= 5 && b[0] == '-' && b[1] == 'l' && b[2] == 'h' && b[4] == '-') {
            OffsetStart = 1945;
            return atLhaExe;
        }
    }
    for (int64_t p : {7612, 25661}) {
        uint32_t v;
        if (size > p + 4 && ReadU32At(stream, p, v) && v == LOCAL_SIG) {
            OffsetStart = p;
            return atZipExe;
        }
    }
    return atNA;
}

TArcType TRegisterArc::DetectArchiveType(TStream32& stream) {
    try {
        return DetectKind(stream);
    } catch (const EReadError& e) {
        // A file the system refuses to read is no kind to guess at.
        if (e.Error() == 0) throw;
        return atFileOpenErr;
    }
}

TArcType TRegisterArc::DetectKind(TStream32& stream) {
    ProgressDetach detach(stream);
    EndOfDirPos = 0;
    SfxAdjust = 0;
    ZipFlags = 0;
    OffsetStart = -1;
    ArchiveSize = stream.GetSize();
    TArcType kind = atNA;
    if (ArchiveSize <= 19) return atNA;
    const std::vector<uint8_t> head = ReadAt(stream, 0, std::min<int64_t>(ArchiveSize, 32767));
    if (head.size() < 20) return atNA;

    if (head[0] == 'M' && head[1] == 'Z') {
        kind = FindExeArchiveOffset(stream, head);
        if (kind == atZipExe) OffsetStart = FindCentralDir(stream);
        // Self-extractors name their archive's offset in string resources 1-7.
        for (int id = 1; id <= 7 && !IsArchiveType(kind); ++id) {
            const std::string text = ReadExeStringResource(stream, id);
            if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) break;
            const int64_t at = std::stoll(text);
            if (at >= ArchiveSize) break;
            OffsetStart = at;
            const std::vector<uint8_t> b = ReadAt(stream, at, 14);
            if (b.size() < 14) continue;
            if (HasAceMark(b)) {
                kind = atAceExe;
                break;
            }
            kind = SignatureKind(0, GetLE32(b.data()));
            if (kind == atArcExe && OffsetStart == 7716 && at != 7716) OffsetStart = at;
            if (IsResourceOffsetZipKind(kind)) {
                const int64_t cd = FindCentralDir(stream);
                OffsetStart = ZipFlags == 0 ? at : cd;
            }
        }
        if (!IsArchiveType(kind)) {
            // End of the executable image.
            const int64_t imageEnd = int64_t(GetLE16(head.data() + 4)) * 512 + GetLE16(head.data() + 2) - 512;
            uint32_t v = 0;
            if (imageEnd >= 1 && imageEnd + 4 <= ArchiveSize && ReadU32At(stream, imageEnd, v)) {
                OffsetStart = imageEnd;
                auto two = ReadAt(stream, imageEnd + 2, 2);
                if (two.size() == 2 && two[0] == 0x60 && two[1] == 0xEA) OffsetStart = imageEnd + 2;
                if (OffsetStart + 4 <= ArchiveSize && ReadU32At(stream, OffsetStart, v) && v != LOCAL_SIG) {
                    const int64_t keep = OffsetStart;
                    kind = SignatureKind(0, v);
                    if (kind == atArcExe && OffsetStart == 7716 && keep != 7716) OffsetStart = keep;
                }
            }
            if (!IsArchiveType(kind)) {
                OffsetStart = -1;
                EndingHeader = TEndingHeader{};
                const int64_t cd = FindCentralDir(stream);
                if (cd > 0) {
                    OffsetStart = cd;
                    kind = atZipExe;
                } else {
                    // Past the executable header: the archive may follow a
                    // stub of any length, however short.
                    kind = ScanForSignature(stream, 2);
                }
            }
        }
    } else {
        size_t z = 0;
        while (z < head.size() && head[z] == 0) ++z;
        if (z > 0 && ArchiveSize >= 133 && head.size() > 134 && IsLhaMethodId(head.data() + 130)) {
            kind = atLha;
            OffsetStart = 128;
        }
        // A tar header's checksum is a stronger sign than two letters at its
        // start: a tar whose first name begins "PK", "ZO" or "HA" stays a tar.
        if (!IsArchiveType(kind) && IsTarArchive(stream)) kind = atTar;
        if (!IsArchiveType(kind) && z + 4 <= head.size()) {
            kind = KindBySignature(*this, head, z);
            if (kind == atFileOpenErr || kind == atUnknown) return kind;
            if (kind == atZip || kind == atJar) {
                OffsetStart = FindCentralDir(stream);
                if (!(ZipFlags & 1) && OffsetStart <= 0) {
                    OffsetStart = int64_t(z);
                    ZipFlags |= 1;
                }
            } else if (kind == atZipDS || kind == atZipMV) {
                OffsetStart = FindCentralDir(stream);
                if (ZipFlags == 0) ZipFlags = 1;
            } else if (IsArchiveType(kind) && HasAceMark(head)) {
                kind = atAce;
            }
        }
        if (!IsArchiveType(kind)) {
            if (HasAceMark(head)) {
                kind = atAce;
            } else if (IsUUEncoded(stream)) {
                kind = atUUE;
            } else {
                OffsetStart = -1;
                const int64_t cd = FindCentralDir(stream);
                if (cd <= 0) {
                    kind = ScanForSignature(stream, 0);
                } else {
                    OffsetStart = cd;
                    kind = EndingHeader.DiskNumber != 0 ? CheckSpannedDisk() : atZip;
                }
            }
        }
    }
    if (IsArchiveType(kind) && OffsetStart < 0) OffsetStart = 0;
    if (kind == atZip) {
        std::string lower = ArchiveFile;
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".jar") == 0) kind = atJar;
    }
    return kind;
}

namespace {
// The header behind a signature found by a scan must hold before it is
// taken: stubs and data carry the same bytes by chance.

// A RAR marker and the archive header after it, its check included.
bool RarHeaderHolds(TStream32& s, int64_t at) {
    const std::vector<uint8_t> m = ReadAt(s, at, 8);
    if (m.size() < 7 || std::memcmp(m.data(), "Rar!\x1A\x07", 6) != 0) return false;
    if (m[6] == 0) {
        const std::vector<uint8_t> h = ReadAt(s, at + 7, 7);
        if (h.size() != 7 || h[2] != 0x73 || GetLE16(h.data() + 5) < 13) return false;
        const std::vector<uint8_t> head = ReadAt(s, at + 7, GetLE16(h.data() + 5));
        return head.size() == GetLE16(h.data() + 5) &&
               uint16_t(Crc32Of(head.data() + 2, head.size() - 2)) == GetLE16(head.data());
    }
    if (m.size() != 8 || m[6] != 1 || m[7] != 0) return false;
    // RAR 5: a CRC-32, the header size as a variable-length number, the header.
    const std::vector<uint8_t> pre = ReadAt(s, at + 8, 7);
    uint64_t size = 0;
    size_t p = 4;
    for (int shift = 0; p < pre.size(); shift += 7) {
        size |= uint64_t(pre[p] & 0x7F) << shift;
        if (!(pre[p++] & 0x80)) break;
        if (p == pre.size()) return false;
    }
    if (p > pre.size() || size == 0 || size > 0x10000) return false;
    const std::vector<uint8_t> head = ReadAt(s, at + 8, int64_t(p + size));
    return head.size() == p + size && Crc32Of(head.data() + 4, head.size() - 4) == GetLE32(head.data());
}

// The fixed cabinet header: its reserved field zero, version 1, folders
// and files, and a file table inside the cabinet and inside the file.
bool CabHeaderHolds(TStream32& s, int64_t at, int64_t fileSize) {
    const std::vector<uint8_t> h = ReadAt(s, at, 36);
    if (h.size() != 36 || std::memcmp(h.data(), "MSCF\0\0\0\0", 8) != 0) return false;
    const uint32_t cabSize = GetLE32(h.data() + 8), filesAt = GetLE32(h.data() + 16);
    return h[25] == 1 && GetLE16(h.data() + 26) > 0 && GetLE16(h.data() + 28) > 0 && filesAt >= 36 &&
           filesAt < cabSize && at + int64_t(filesAt) < fileSize;
}

// An LHA header with its sum or header CRC.
bool LhaHeaderHolds(TStream32& s, int64_t at) {
    TLhaHeader h;
    return ReadLhaHeader(StreamReadAt(s), at, h) == TLhaRead::Ok;
}

// An ARJ basic header with its CRC-32.
bool ArjHeaderHolds(TStream32& s, int64_t at) {
    const std::vector<uint8_t> h = ReadAt(s, at, 4);
    if (h.size() != 4 || h[0] != 0x60 || h[1] != 0xEA) return false;
    const uint16_t size = GetLE16(h.data() + 2);
    if (size == 0 || size > 2600) return false;
    const std::vector<uint8_t> b = ReadAt(s, at + 4, int64_t(size) + 4);
    return b.size() == size_t(size) + 4 && Crc32Of(b.data(), size) == GetLE32(b.data() + size);
}
}  // namespace

TArcType TRegisterArc::ScanForSignature(TStream32& stream, int64_t from) {
    OffsetStart = 0;
    const int64_t size = ArchiveSize;
    if (from >= size) return atNA;
    // A self-extractor's stub may be of any length: its whole file is
    // searched. Another file only near its start.
    const bool exe = from != 0;
    const int64_t end = exe ? size : from + std::min<int64_t>(size - from, 11 * 32768);
    // Kinds whose header is not checked here are taken in an executable
    // only past where its stub usually ends, as ever.
    constexpr int64_t kStubEnd = 17000;
    constexpr int64_t kBlock = 1 << 16;
    constexpr int64_t kAhead = 16;  // bytes a rule looks at past its position
    for (int64_t blockAt = from; blockAt < end; blockAt += kBlock) {
        const int64_t n = std::min(kBlock, end - blockAt);
        const std::vector<uint8_t> buf = ReadAt(stream, blockAt, n + kAhead);
        if (int64_t(buf.size()) < n) break;
        auto at = [&](int64_t i, const char* t, size_t len) {
            return i + int64_t(len) <= int64_t(buf.size()) && std::memcmp(buf.data() + i, t, len) == 0;
        };
        for (int64_t i = 0; i < n; ++i) {
            const int64_t b = blockAt + i;
            const bool notFirst = b != 0;
            const bool unchecked = !exe || b >= kStubEnd;
            switch (buf[size_t(i)]) {
                case '*':
                    if (unchecked && b >= 7 && b + 5 < size && at(i + 1, "*ACE", 4)) {
                        OffsetStart = b - 7;
                        return b == 7 ? atAce : atAceExe;
                    }
                    break;
                case '-':
                    if (b >= 2 && b + 5 < size && at(i + 1, "lh", 2) && at(i + 4, "-", 1) &&
                        LhaHeaderHolds(stream, b - 2)) {
                        OffsetStart = b - 2;
                        return b == 2 ? atLha : atLhaExe;
                    }
                    break;
                case 'B':
                    if (unchecked && at(i, "BH\x05\x07", 4) && !at(i + 4, "\x0F\x94\xC3\x84", 4)) {
                        OffsetStart = b;
                        return notFirst ? atBhExe : atBh;
                    }
                    break;
                case 'M':
                    if (b + 5 < size && at(i, "MSCF\0\0\0\0", 8) && CabHeaderHolds(stream, b, size)) {
                        OffsetStart = b;
                        return exe ? atCabExe : atCab;
                    }
                    break;
                case 'P':
                    if (unchecked && at(i, "PK\x03\x04", 4) && !at(i + 4, "\x74\x0B\x3D\x00", 4)) {
                        const TArcType k = exe ? atZipExe : atZip;
                        const int64_t cd = FindCentralDir(stream);
                        OffsetStart = cd == 0 ? b : cd;
                        return k;
                    }
                    break;
                case 'R':
                    if (at(i, "Rar!", 4) && RarHeaderHolds(stream, b)) {
                        OffsetStart = b;
                        return notFirst ? atRarExe : atRar;
                    }
                    break;
                case 0x60:
                    if (at(i + 1, "\xEA", 1) && ArjHeaderHolds(stream, b)) {
                        OffsetStart = b;
                        return notFirst ? atArjExe : atArj;
                    }
                    break;
                default:
                    break;
            }
        }
    }
    OffsetStart = 0;
    return atNA;
}

int64_t TRegisterArc::FindCentralDir(TStream32& stream) {
    ProgressDetach detach(stream);
    const int64_t size = stream.GetSize();
    if (size <= 0) return 0;
    // The end record stands within its own 22 bytes plus the longest comment
    // (65535 bytes) of the end; a 32 KB window lost archives with long comments.
    const int64_t win = std::min<int64_t>(size - 1, 32768);
    const int64_t endWin = std::min<int64_t>(size - 1, 22 + 65535);
    ZipFlags = 0;
    const int64_t start = size - endWin;
    const std::vector<uint8_t> buf = ReadAt(stream, start, endWin);
    int64_t endPos = -1;
    uint32_t endSig = 0;
    bool enc = false;
    for (int64_t i = int64_t(buf.size()) - 4; i >= 0; --i) {
        const uint32_t v = GetLE32(buf.data() + i);
        if (ClassifySignature(v, 2, enc) == htEnding) {
            endPos = start + i;
            endSig = v;
            break;
        }
    }
    if (endPos < 0) return 0;
    ZipFlags = 4;
    std::vector<uint8_t> rec = ReadAt(stream, endPos, 26);
    rec.resize(26, 0);
    if (enc) {
        TZipKeys keys;
        DecryptHeader(keys, rec.data(), HeaderSizeAfterSignature(endSig, 2));
    }
    Ending64Header = TEnding64Header{};
    Locator64 = TLocator64{};
    uint32_t v = 0;
    bool have64 = false;
    if (endPos >= 20 && ReadU32At(stream, endPos - 20, v) && v == LOCATOR64_SIG) {
        ZipFlags += 8;
        auto l = ReadAt(stream, endPos - 20, 20);
        if (l.size() == 20) Locator64.FromBytes(l.data());
        if (endPos >= 76 && ReadU32At(stream, endPos - 76, v) && v == END64_SIG) {
            ZipFlags += 16;
            auto e = ReadAt(stream, endPos - 76, 56);
            if (e.size() == 56) Ending64Header.FromBytes(e.data());
            have64 = true;
        }
    }
    int64_t cdPos = 0, cdSize = 0, storedOffset = 0;
    if (IsEndingSignature(endSig)) {
        LargeEndingHeader.FromBytes(rec.data());
        EndingHeader = TEndingHeader{};
        EndingHeader.Signature = endSig;
        EndOfDirPos = endPos + 26;
        cdPos = int64_t(LargeEndingHeader.CentralDirOffset);
        cdSize = LargeEndingHeader.CentralDirSize;
        storedOffset = cdPos;
    } else {
        EndOfDirPos = endPos + 22;
        EndingHeader.FromBytes(rec.data());
        if (have64) {
            // Zip64 writers may leave placeholders in the plain record; the
            // volume code reads disks and the directory's place from there.
            auto fill16 = [](uint16_t& v, uint64_t wide) {
                if (v == 0xFFFF && wide < 0xFFFF) v = uint16_t(wide);
            };
            auto fill32 = [](uint32_t& v, uint64_t wide) {
                if (v == 0xFFFFFFFFu && wide < 0xFFFFFFFFu) v = uint32_t(wide);
            };
            fill16(EndingHeader.DiskNumber, Ending64Header.DiskNumber);
            fill16(EndingHeader.CentralDirDisk, Ending64Header.CentralDirDisk);
            fill32(EndingHeader.CentralDirOffset, Ending64Header.CentralDirOffset);
            fill32(EndingHeader.CentralDirSize, Ending64Header.CentralDirSize);
        }
        cdSize = EndingHeader.CentralDirSize;
        if (have64) {
            cdSize = int64_t(Ending64Header.CentralDirSize);
            storedOffset = int64_t(Ending64Header.CentralDirOffset);
            cdPos = int64_t(Locator64.End64Offset) - cdSize;
        } else {
            storedOffset = EndingHeader.CentralDirOffset;
            cdPos = endPos - cdSize;
        }
    }
    const int64_t behindEnd = (have64 ? endPos - 76 : endPos) - cdSize;
    bool found = false;
    bool cenc = false;
    std::vector<uint8_t> ch;
    for (int64_t pos : {cdPos, behindEnd}) {
        if (pos < 0) continue;
        ch = ReadAt(stream, pos, TCentralHeader::kSize);
        if (ch.size() == size_t(TCentralHeader::kSize) &&
            ClassifySignature(GetLE32(ch.data()), 1, cenc) == htCentral) {
            cdPos = pos;
            found = true;
            break;
        }
    }
    if (found) {
        // The prefix in front of the archive (a self-extractor stub, say).
        SfxAdjust = int32_t(cdPos - storedOffset);
        ZipFlags |= 2;
        if (cenc) {
            TZipKeys keys;
            DecryptHeader(keys, ch.data(), 42);
        }
        CentralHeader.FromBytes(ch.data());
        auto lh = ReadAt(stream, int64_t(CentralHeader.LocalOffset) + SfxAdjust, TLocalHeader::kSize);
        bool lenc = false;
        if (lh.size() == size_t(TLocalHeader::kSize)) {
            LocalHeader.FromBytes(lh.data());
            if (ClassifySignature(LocalHeader.Signature, 0, lenc) == htLocal) ZipFlags |= 1;
        }
        return cdPos;
    }
    // No central directory: the first local header near the start.
    for (int blk = 0; blk < 4; ++blk) {
        const int64_t bstart = blk * win;
        if (bstart >= size) break;
        auto b = ReadAt(stream, bstart, win + 3);
        for (int64_t i = 0; i + 4 <= int64_t(b.size()) && i < win; ++i) {
            const uint32_t s = GetLE32(b.data() + i);
            if (s == LOCAL_SIG || s == LOCAL_SIG_ENC) {
                ZipFlags = 1;
                return bstart + i;
            }
        }
    }
    return -1;
}

bool TRegisterArc::IsUUEncoded(TStream32& stream) {
    return LooksUUEncoded(ReadAt(stream, 0, std::min<int64_t>(ArchiveSize, 5000)));
}

bool TRegisterArc::IsTarArchive(TStream32& stream) {
    // One header and nothing after it is a tar too (an empty member).
    if (ArchiveSize < 512) return false;
    auto h = ReadAt(stream, 0, 512);
    if (h.size() != 512) return false;
    int64_t start = 0;
    if (h[156] == 'V') {
        // GNU tar's volume label is a header of its own: an archive may
        // hold nothing else after it.
        auto next = ReadAt(stream, 512, 512);
        if ((next.size() != 512 || !IsTarHeader(next.data())) && IsTarHeader(h.data())) {
            std::memcpy(TarHeader, h.data(), 512);
            OffsetStart = 512;
            return true;
        }
        if (next.size() != 512) {
            OffsetStart = -1;
            return false;
        }
        h = std::move(next);
        start = 512;
    }
    std::memcpy(TarHeader, h.data(), 512);
    if (IsTarHeader(h.data())) {
        OffsetStart = start;
        return true;
    }
    OffsetStart = -1;
    return false;
}

}  // namespace telvo::arc
