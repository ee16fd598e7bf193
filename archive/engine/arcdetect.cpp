/*
 * Works out which archive kind a file holds and where its data starts, filling TRegisterArc's
 * ArcType, OffsetStart, ArchiveSize and zip directory fields. SetArchiveFile and SetArcType open
 * the file and call DetectArchiveType, which wraps DetectKind and turns nonzero read errors into
 * atFileOpenErr. DetectKind treats an MZ head with stub bids, string resources, the image end and
 * a stub-directory bid, and any other head with head bids, each falling back to a signature scan.
 * FindCentralDir locates a zip end record, any Zip64 records and the central directory, noting
 * what it found in ZipFlags.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"
#include "archive/engine/zipcrypt.h"
#include "archive/engine/peres.h"

namespace telvo::arc {

// Reads in requests of at most 1 MB and returns fewer bytes when the stream ends or a read fails.
// A negative pos, a count of zero or less, or a seek that lands elsewhere gives an empty buffer.
std::vector<uint8_t> ProbeReadAt(TStream32& s, int64_t pos, int64_t count) {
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

namespace {
std::vector<uint8_t> ReadAt(TStream32& s, int64_t pos, int64_t count) { return ProbeReadAt(s, pos, count); }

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
    // Restoring in the destructor puts the hook back on every return and on an exception.
    explicit ProgressDetach(TStream32& st) : s(st), saved(st.FProgress) { s.FProgress = nullptr; }
    ~ProgressDetach() { s.FProgress = saved; }
};
}  // namespace

// Each kind's RecoverSet runs before the existence check. A missing file clears ArchiveFile and
// gives atNA; a file that exists but will not open keeps its name and also gives atNA.
void TRegisterArc::SetArchiveFile(const std::string& name) {
    // A set that a killed writer left half replaced is made whole before
    // it is read.
    if (!name.empty())
        for (const TArcKind* kind : ArcKinds())
            if (kind->RecoverSet) kind->RecoverSet(ToUnixSlashes(name));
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

// The argument is ignored and the type is detected again from the file. An empty name leaves
// ArcType as it is, and a failed open gives atFileOpenErr.
void TRegisterArc::SetArcType(TArcType) {
    if (ArchiveFile.empty()) return;
    TFileStream32 s(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) {
        ArcType = atFileOpenErr;
        return;
    }
    ArcType = DetectArchiveType(s);
}

// The label is cut at its first space and upper-cased, so "pkback# 001" compares as "PKBACK#".
// atNA when the disk manager rejects the drive.
TArcType TRegisterArc::CheckSpannedDisk() {
    if (!DiskManager.CheckFileDrive(ArchiveFile)) return atNA;
    std::string label = DiskManager.VolumeLabel.substr(0, DiskManager.VolumeLabel.find(' '));
    for (char& c : label) c = char(std::toupper(uint8_t(c)));
    // A removable disk labelled as a disk of a spanned set holds one; any
    // other place a volume of a split set.
    return DiskManager.DriveType == 2 && label == "PKBACK#" ? TypeWith(ktZipEndRecord | ktDiskSpanned)
                                                            : TypeWith(ktZipRecords | ktSplitVolumes);
}

// Each kind's probe of the first four bytes, in the table's order.
TArcType TRegisterArc::SignatureKind(int context, uint32_t v) { return KindBySignature(*this, v, context == 0); }

// OffsetStart moves only for a positive bid, but the bid's type is returned in either case.
TArcType TRegisterArc::FindExeArchiveOffset(TStream32& stream, const std::vector<uint8_t>& head) {
    TProbeBid best = BestStubBid(*this, stream, ArchiveSize, head);
    if (best.Bid > 0) OffsetStart = best.Offset;
    return best.Type;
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

// The zip fields are reset so none carry over from an earlier file. A file of 19 bytes or fewer,
// or a head read under 20 bytes, is atNA; the head holds at most 32767 bytes.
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
        // Self-extractors name their archive's offset in string resources 1-7.
        for (int id = 1; id <= 7 && !IsArchiveType(kind); ++id) {
            const std::string text = ReadExeStringResource(stream, id);
            // The first resource that is empty, over five characters or not all digits ends the
            // search, as does an offset at or past the end.
            if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) break;
            const int64_t at = std::stoll(text);
            if (at >= ArchiveSize) break;
            OffsetStart = at;
            const std::vector<uint8_t> b = ReadAt(stream, at, 14);
            // Too short a read there moves on to the next resource id.
            if (b.size() < 14) continue;
            const TProbeBid marked = BestHeadBid(*this, {stream, b, 0, at, ArchiveSize, true});
            if (marked.Bid > 0) {
                OffsetStart = marked.Offset;
                kind = marked.Type;
                break;
            }
            kind = SignatureKind(0, GetLE32(b.data()));
            // Where the signature was read, whatever place a probe names
            // for its kind's usual stub.
            OffsetStart = at;
            // When the directory search finds no end record, ZipFlags is 0 and the named offset
            // stands; otherwise OffsetStart takes the search's result.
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
                // A local zip header signature here is not probed; such a file is left to the
                // searches below.
                if (OffsetStart + 4 <= ArchiveSize && ReadU32At(stream, OffsetStart, v) && v != LOCAL_SIG) {
                    // The probe receives this register and so could move OffsetStart; the image
                    // end is put back afterwards.
                    const int64_t keep = OffsetStart;
                    kind = SignatureKind(0, v);
                    OffsetStart = keep;
                }
            }
            if (!IsArchiveType(kind)) {
                OffsetStart = -1;
                const TProbeBid placed = BestStubDirectoryBid(*this, stream);
                if (placed.Bid > 0) {
                    OffsetStart = placed.Offset;
                    kind = placed.Type;
                } else {
                    // Past the executable header: the archive may follow a
                    // stub of any length, however short.
                    kind = ScanForSignature(stream, 2);
                }
            }
        }
    } else {
        // Counts leading zero bytes for the bids to skip; an all-zero head gives z equal to
        // head.size().
        size_t z = 0;
        while (z < head.size() && head[z] == 0) ++z;
        // Every kind bids on the head; a search of the file's start is left
        // when none holds.
        const TProbeBid bid = BestHeadBid(*this, {stream, head, z, 0, ArchiveSize, false});
        if (bid.Bid > 0) {
            if (bid.Type == atFileOpenErr || bid.Type == atUnknown) return bid.Type;
            OffsetStart = bid.Offset;
            kind = bid.Type;
        } else {
            OffsetStart = -1;
            kind = ScanForSignature(stream, 0);
        }
    }
    if (IsArchiveType(kind) && OffsetStart < 0) OffsetStart = 0;
    return kind;
}

// OffsetStart is 0 unless a positive bid names a place.
TArcType TRegisterArc::ScanForSignature(TStream32& stream, int64_t from) {
    OffsetStart = 0;
    const TProbeBid best = ScanForArchive(*this, stream, from, ArchiveSize);
    if (best.Bid > 0) OffsetStart = best.Offset;
    return best.Type;
}

// Returns the central directory's position, else the first local header's near the start, else -1;
// 0 when the file is empty or has no end record. ZipFlags gets 4 for an end record, 8 for a Zip64
// locator, 16 for a Zip64 end record, then 2 for a directory and 1 for a local header behind it;
// the local-header scan sets it to just 1.
int64_t TRegisterArc::FindCentralDir(TStream32& stream) {
    ProgressDetach detach(stream);
    const int64_t size = stream.GetSize();
    if (size <= 0) return 0;
    // The end record stands within its own 22 bytes plus the longest comment
    // (65535 bytes) of the end; a 32 KB window lost archives with long comments.
    const int64_t win = std::min<int64_t>(size - 1, 32768);
    // A 1000-byte file is searched over its last 999 bytes, a 1 MB file over its last 65557.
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
    // The Zip64 locator lies 20 bytes before the end record and the Zip64 end record 56 bytes
    // before the locator, at endPos-76.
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
    // The record IsEndingSignature accepts is read as LargeEndingHeader, is 26 bytes long, and its
    // stored directory offset is taken as the directory's place.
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
            // The directory is taken to end where the next record starts: a size of 300 before a
            // record at 5000 gives 4700.
            cdPos = int64_t(Locator64.End64Offset) - cdSize;
        } else {
            storedOffset = EndingHeader.CentralDirOffset;
            cdPos = endPos - cdSize;
        }
    }
    // Tried when the first guess holds no central header: right behind the end records, whatever
    // offsets they store.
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

}  // namespace telvo::arc
