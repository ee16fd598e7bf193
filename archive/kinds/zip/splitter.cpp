#include "archive/kinds/zip/splitter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/engine/messages.h"
#include "archive/kinds/zip/splitjournal.h"
#include "common/fileio.h"

namespace telvo::arc {

namespace {

constexpr int kSameNames = msg::SameInputOutput;
constexpr int kSizeTooSmall = msg::SizeTooSmall;
constexpr uint32_t kSpanMarker = 0x08074B50u;

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool Exists(const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0;
}

std::string Grouped(int64_t v) {
    std::string digits = std::to_string(v < 0 ? 0 : v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

bool ReadAt(TStream32& s, int64_t pos, void* buf, int64_t n) {
    if (pos < 0 || n < 0 || pos + n > s.GetSize()) return false;
    s.SetPosition(pos);
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const int chunk = int(std::min<int64_t>(n, 1 << 20));
        const int got = s.Read(p, chunk);
        if (got <= 0) return false;
        p += got;
        n -= got;
    }
    return true;
}

// One central record, its fields decoded to 64 bits.
struct Entry {
    TCentralHeader h;
    std::vector<uint8_t> name, extra, comment;
    uint64_t packed = 0, offset = 0;
    bool zip64Offset = false;
};

// Parses the zip64 field (tag 1) and the high-word field (tag 100).
void DecodeSizes(Entry& e) {
    e.packed = e.h.PackedSize;
    e.offset = e.h.LocalOffset;
    const auto& x = e.extra;
    for (size_t p = 0; p + 4 <= x.size();) {
        const uint16_t tag = GetLE16(&x[p]), size = GetLE16(&x[p + 2]);
        if (p + 4 + size > x.size()) break;
        const uint8_t* d = &x[p + 4];
        if (tag == 1) {
            size_t q = 0;
            if (e.h.UnpackedSize == 0xFFFFFFFFu && q + 8 <= size) q += 8;
            if (e.h.PackedSize == 0xFFFFFFFFu && q + 8 <= size) e.packed = GetLE64(d + q), q += 8;
            if (e.h.LocalOffset == 0xFFFFFFFFu && q + 8 <= size) e.offset = GetLE64(d + q), e.zip64Offset = true;
        } else if (tag == 100 && size >= 6) {
            e.packed = e.h.PackedSize | (uint64_t(GetLE16(d)) << 32);
            e.offset = e.h.LocalOffset | (uint64_t(GetLE16(d + 4)) << 32);
        }
        p += 4 + size;
    }
}

// The central record with its new volume and offset; the offset goes where
// the source kept it (tag 100, zip64), or into a new zip64 field when it
// no longer fits 32 bits.
std::vector<uint8_t> Rewrite(Entry e, uint64_t offset, uint16_t disk) {
    std::vector<uint8_t> extra;
    bool placed = false;
    const auto& x = e.extra;
    for (size_t p = 0; p + 4 <= x.size();) {
        const uint16_t tag = GetLE16(&x[p]), size = GetLE16(&x[p + 2]);
        if (p + 4 + size > x.size()) {
            extra.insert(extra.end(), x.begin() + long(p), x.end());
            break;
        }
        std::vector<uint8_t> field(x.begin() + long(p), x.begin() + long(p + 4 + size));
        uint8_t* d = field.data() + 4;
        if (tag == 1 && e.zip64Offset) {
            size_t q = 0;
            if (e.h.UnpackedSize == 0xFFFFFFFFu) q += 8;
            if (e.h.PackedSize == 0xFFFFFFFFu) q += 8;
            PutLE64(d + q, offset);
            placed = true;
        } else if (tag == 100 && size >= 6) {
            PutLE16(d + 4, uint16_t(offset >> 32));
            e.h.LocalOffset = uint32_t(offset);
            placed = true;
        }
        extra.insert(extra.end(), field.begin(), field.end());
        p += 4 + size;
    }
    if (!placed) {
        if (offset >= 0xFFFFFFFFu) {
            // A zip64 field of its own, after any other.
            if (e.h.UnpackedSize == 0xFFFFFFFFu || e.h.PackedSize == 0xFFFFFFFFu) {
                // Rebuild the existing zip64 field with the offset in its place.
                std::vector<uint8_t> rebuilt;
                for (size_t p = 0; p + 4 <= extra.size();) {
                    const uint16_t tag = GetLE16(&extra[p]), size = GetLE16(&extra[p + 2]);
                    if (tag == 1) {
                        std::vector<uint8_t> f(extra.begin() + long(p), extra.begin() + long(p + 4 + size));
                        size_t q = 4 + (e.h.UnpackedSize == 0xFFFFFFFFu ? 8 : 0) +
                                   (e.h.PackedSize == 0xFFFFFFFFu ? 8 : 0);
                        f.resize(std::max(f.size(), q));
                        f.insert(f.begin() + long(q), 8, 0);
                        PutLE64(&f[q], offset);
                        PutLE16(&f[2], uint16_t(f.size() - 4));
                        rebuilt.insert(rebuilt.end(), f.begin(), f.end());
                    } else {
                        rebuilt.insert(rebuilt.end(), extra.begin() + long(p), extra.begin() + long(p + 4 + size));
                    }
                    p += 4 + size;
                }
                extra = rebuilt;
            } else {
                uint8_t f[12];
                PutLE16(f, 1);
                PutLE16(f + 2, 8);
                PutLE64(f + 4, offset);
                extra.insert(extra.end(), f, f + 12);
            }
            e.h.LocalOffset = 0xFFFFFFFFu;
            if (e.h.VersionNeeded < 45) e.h.VersionNeeded = 45;
        } else {
            e.h.LocalOffset = uint32_t(offset);
        }
    }
    e.h.DiskNumberStart = disk;
    e.h.ExtraLength = uint16_t(extra.size());
    std::vector<uint8_t> out(TCentralHeader::kSize);
    e.h.ToBytes(out.data());
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), e.comment.begin(), e.comment.end());
    return out;
}

// Volumes written under the journal's names beside the set, each opened
// when the first byte for it comes.
class VolumeWriter {
public:
    VolumeWriter(TArchiveSplitter& owner, TSplitJournal& journal, int64_t part, int expected)
        : FOwner(owner), FJournal(journal), FPart(part), FExpected(expected) {}
    // The files themselves are the journal's: it sweeps or places them.
    ~VolumeWriter() { Close(); }
    int Count() const { return int(Temps.size()); }
    int Disk() const { return Count() - 1; }
    int64_t Pos() const { return FWritten; }
    int64_t Room() const { return FFd < 0 ? 0 : FPart - FWritten; }
    // Why writing stopped (Ok when it was cancelled), on which file and
    // volume: the splitter reports it.
    TArcStatus Failure;
    std::string FailedFile, FailedVolume;

    // Keeps n bytes together on one volume when they fit in a part.
    bool Reserve(int64_t n) {
        if (FFd >= 0 && Room() >= n) return true;
        if (FFd >= 0 && FWritten == 0) return true;
        return Next();
    }
    bool Write(const uint8_t* p, int64_t n) {
        while (n > 0) {
            if (Room() <= 0 && !Next()) return false;
            const int64_t chunk = std::min(n, Room());
            int64_t done = 0;
            while (done < chunk) {
                const ssize_t w = ::write(FFd, p + done, size_t(chunk - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return Fail(FOwner.SplitArchiveFile, WriteFailure(w < 0 ? errno : ENOSPC), std::to_string(Count()));
                done += w;
            }
            FWritten += chunk;
            p += chunk;
            n -= chunk;
        }
        return true;
    }
    bool Copy(TStream32& src, int64_t pos, int64_t n) {
        // Entry data is a plain byte copy: from a file, the kernel moves it
        // without passing it through here.
        auto* file = dynamic_cast<THandleStream32*>(&src);
        if (file && file->Handle() >= 0 && FCopyRange && !CopyRange(file->Handle(), pos, n)) return false;
        if (n == 0) return true;
        std::vector<uint8_t> buf(size_t(std::min<int64_t>(n, kCopyBlock)) + 1);
        while (n > 0) {
            if (FOwner.GetCancel()) return false;
            const int64_t chunk = std::min<int64_t>(n, int64_t(buf.size()));
            if (!ReadAt(src, pos, buf.data(), chunk)) {
                return Fail(FOwner.ArchiveFile, {msg::ErrorReading}, "0");
            }
            if (!Write(buf.data(), chunk)) return false;
            pos += chunk;
            n -= chunk;
        }
        return true;
    }
    bool Close() {
        if (FFd < 0) return true;
        const bool closed = ::close(FFd) == 0;
        FFd = -1;
        return closed;
    }
    // Flushes the finished volumes to disk: before they are renamed over
    // files of an earlier set, which a crash must not leave half written.
    bool Sync() {
        for (const auto& t : Temps) {
            const int fd = ::open(t.c_str(), O_RDONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0) ::close(fd);
            if (!ok) return false;
        }
        return true;
    }
    std::vector<std::string> Temps;

private:
    bool Fail(const std::string& file, const TArcStatus& why, const std::string& volume) {
        Failure = why;
        FailedFile = file;
        FailedVolume = volume;
        return false;
    }
    // Copies what the file system lets copy_file_range move, advancing pos
    // and n; a file system without it leaves the rest to the plain copy.
    bool CopyRange(int from, int64_t& pos, int64_t& n) {
        while (n > 0) {
            if (FOwner.GetCancel()) return false;
            if (Room() <= 0 && !Next()) return false;
            loff_t at = pos;
            const ssize_t w = ::copy_file_range(from, &at, FFd, nullptr, size_t(std::min({n, Room(), kCopyBlock})), 0);
            if (w < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                FCopyRange = false;
                return true;
            }
            if (w < 0) return Fail(FOwner.SplitArchiveFile, WriteFailure(errno), std::to_string(Count()));
            if (w == 0) {
                return Fail(FOwner.ArchiveFile, {msg::ErrorReading}, "0");
            }
            FWritten += w;
            pos += w;
            n -= w;
        }
        return true;
    }
    bool Next() {
        if (!Close()) return Fail(FOwner.SplitArchiveFile, WriteFailure(errno), std::to_string(Count()));
        if (Count() >= 0xFFFE) return Fail(FOwner.SplitArchiveFile, {msg::MaxVolumes}, std::to_string(Count()));
        const int number = Count() + 1;
        if (FOwner.OnProgress && FExpected > 0) {
            const int p = std::min(100, int((int64_t(number - 1) * 100 + FExpected / 2) / FExpected));
            FOwner.OnProgress(uint8_t(p), uint8_t(p));
        }
        FFd = FJournal.CreateVolume(number);
        if (FFd < 0)
            return Fail(FOwner.SplitArchiveFile, {msg::ErrorOpening, SystemErrorText(errno)}, std::to_string(number));
        Temps.push_back(FJournal.VolumePath(number));
        FWritten = 0;
        return true;
    }

    TArchiveSplitter& FOwner;
    TSplitJournal& FJournal;
    int64_t FPart;
    int FExpected;
    int FFd = -1;
    int64_t FWritten = 0;
    bool FCopyRange = true;
    static constexpr int64_t kCopyBlock = 1 << 20;
};

}  // namespace

TArchiveSplitter::TArchiveSplitter() {
    ConfirmOverwrites = true;
    PartTypeNames = {"1.0mb",         "1.2mb floppy",  "1.44mb floppy", "2.88mb floppy", "100mb ZipDisk",
                     "250mb ZipDisk", "650mb CD-Rom", "700mb CD-Rom",  "Other Size"};
}

void TArchiveSplitter::SetArchiveFile(const std::string& name) {
    if (name.empty()) {
        ArchiveFile.clear();
        ArcType = atNA;
        ArchiveSize = 0;
        return;
    }
    TRegisterArc::SetArchiveFile(name);
    struct stat st {};
    ArchiveSize = ::stat(name.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

void TArchiveSplitter::SetPartSize(int64_t v) {
    PartSize = PartType == ptOtherSize || PartType == ptNoSplit ? v : RawPartSize(PartType);
}

int64_t TArchiveSplitter::RawPartSize(TPartType type) const {
    static constexpr int64_t kSizes[] = {1024000,   1213952,   1457664,   2915328,
                                         102400000, 256000000, 665600000, 716800000};
    if (type < ptOtherSize) return kSizes[type];
    if (type != ptOtherSize || PartSize <= 0) return 0;
    const int64_t mult = CustomSizeType == stKB ? 1024 : CustomSizeType == stMB ? 1024000 : 1;
    const int64_t size = PartSize * mult;
    return size <= 65535 ? 0 : size;
}

int64_t TArchiveSplitter::PartSizeOf(TPartType type) const {
    const int64_t raw = RawPartSize(type);
    if (raw != 0 && raw <= ArchiveSize) return raw;
    return KindHas(ArcType, ktZipRecords) ? ArchiveSize : raw;
}

int TArchiveSplitter::VolumeCount() const {
    const int64_t part = PartSizeOf(PartType);
    if (part <= 0 || ArchiveSize <= 0 || !KindHas(ArcType, ktZipRecords)) return 0;
    // The last volume holds what is left, however little; an archive that
    // is not split is a set of one.
    return int((ArchiveSize + part - 1) / part);
}

bool TArchiveSplitter::IsPartTypeUsable(TPartType type) const {
    if (type == ptNoSplit) return true;
    if (type == ptOtherSize) return ArchiveSize > 65536 && RawPartSize(ptOtherSize) > 65535;
    const int64_t raw = RawPartSize(type);
    return raw > 0 && raw < ArchiveSize;
}

std::string TArchiveSplitter::GetVolumeSizeInBytesStr() const { return Grouped(PartSizeOf(PartType)); }
std::string TArchiveSplitter::GetSizeOfArchiveStr() const { return Grouped(ArchiveSize); }
std::string TArchiveSplitter::GetNumberOfVolumesStr() const { return Grouped(VolumeCount()); }

int TArchiveSplitter::LastDiskOf(const std::string& name) {
    TFileStream32 s(name, fmOpenRead | fmShareDenyNone);
    if (!s.IsOpen()) return 0;
    const int64_t size = s.GetSize();
    const int64_t tail = std::min<int64_t>(size, 65535 + 22);
    std::vector<uint8_t> buf(static_cast<size_t>(tail));
    if (tail < 22 || !ReadAt(s, size - tail, buf.data(), tail)) return 0;
    for (int64_t i = tail - 22; i >= 0; --i) {
        if (GetLE32(&buf[size_t(i)]) == END_SIG && i + 22 + GetLE16(&buf[size_t(i) + 20]) == tail)
            return GetLE16(&buf[size_t(i) + 4]);
    }
    return 0;
}

void TArchiveSplitter::RemoveOldVolumes(const std::string& name, int keep, int oldLast) {
    int top = keep;
    while (top < oldLast && Exists(SplitVolumeName(top + 1, name))) ++top;
    // The highest first: a run stopped halfway leaves a row from keep + 1
    // on, which the next run still finds.
    for (int n = top; n > keep; --n) {
        const std::string v = SplitVolumeName(n, name);
        bool toBin = false;
        if (OnSplitDeleteVolume)
            OnSplitDeleteVolume(v, toBin);
        else
            toBin = true;
        EraseFile(v, toBin ? doAllowUndo : doFinal);
    }
}

int TArchiveSplitter::SplitArchive() {
    if (FBusy) return 0;
    BusyScope busy(FBusy);
    *CancelPtr = false;
    const bool callerStream = CompressionMethod == cmInMemory && SourceStream;
    if ((!callerStream && ArchiveFile.empty()) || !KindHas(ArcType, ktZipRecords)) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return 0;
    }
    if (SplitArchiveFile.empty()) {
        ReportStatus(ArchiveFile, {msg::NothingToDo}, "0", TErrorEnds::Entry);
        return 0;
    }
    if (!callerStream && SameFile(ArchiveFile, SplitArchiveFile)) {
        ReportStatus(SplitArchiveFile, {kSameNames}, "0", TErrorEnds::Entry);
        return 0;
    }
    const int64_t part = PartSizeOf(PartType);
    if (part > 0 && part < 65536) {
        ReportStatus(SplitArchiveFile, {kSizeTooSmall}, "0", TErrorEnds::Entry);
        return 0;
    }
    if (part <= 0 || part >= ArchiveSize) {
        ReportStatus(SplitArchiveFile, {msg::NothingToDo}, "0", TErrorEnds::Entry);
        return 0;
    }
    if (!KindCan(ArcType, kcSplit)) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return 0;
    }
    // One run at a time on the set; what an interrupted one left is
    // finished or swept first, so the question below is about the set as
    // it stands.
    const auto removeOld = [this](const std::string& set, int keep, int oldLast) {
        RemoveOldVolumes(set, keep, oldLast);
    };
    // A link under the set's name is written through: the set is made
    // where it leads, and the link stays.
    const std::string set = LinkTarget(SplitArchiveFile);
    if (const TArcStatus fault = TargetStatus(set); !fault.Ok()) {
        ReportStatus(SplitArchiveFile, fault, "0", TErrorEnds::Entry);
        return 0;
    }
    TSplitJournal journal(set);
    switch (journal.Take(removeOld)) {
        case TSplitJournal::TTake::Taken:
            break;
        case TSplitJournal::TTake::Busy:
            ReportStatus(SplitArchiveFile, {msg::NotAccessible}, "0", TErrorEnds::Entry);
            return 0;
        case TSplitJournal::TTake::Failed:
            ReportStatus(SplitArchiveFile, {msg::ErrorOpening, SystemErrorText(errno)}, "1", TErrorEnds::Entry);
            return 0;
        case TSplitJournal::TTake::Broken:
            ReportStatus(journal.FailedName(), {msg::ErrorWriting}, "0", TErrorEnds::Entry);
            return 0;
    }
    if (Exists(set)) {
        // Replaced only when the new set is complete.
        if (!OnFileExists) {
            ReportStatus(SplitArchiveFile, {msg::EventNotAssigned, "OnFileExists"}, "0", TErrorEnds::Entry);
            return 0;
        }
        bool overwrite = false;
        OnFileExists(SplitArchiveFile, overwrite);
        if (!overwrite) {
            ReportStatus(SplitArchiveFile, {msg::UserCanceled}, "0", TErrorEnds::Entry);
            return 0;
        }
    }
    Timer.Start();
    const int expected = VolumeCount();
    std::unique_ptr<TFileStream32> own;
    TStream32* src = SourceStream;
    if (!callerStream) {
        own = std::make_unique<TFileStream32>(ArchiveFile, fmOpenRead | fmShareDenyWrite);
        if (!own->IsOpen()) {
            ReportStatus(ArchiveFile, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
            return 0;
        }
        src = own.get();
    }
    if (OnSplitBegin) {
        bool cancel = false;
        OnSplitBegin(cancel);
        if (cancel) return 0;
    }
    const int64_t size = src->GetSize();

    // The end record, and the zip64 records when it points there.
    const int64_t tail = std::min<int64_t>(size, 65535 + 22);
    std::vector<uint8_t> tb(size_t(std::max<int64_t>(tail, 0)));
    int64_t endPos = -1;
    if (tail >= 22 && ReadAt(*src, size - tail, tb.data(), tail)) {
        for (int64_t i = tail - 22; i >= 0; --i)
            if (GetLE32(&tb[size_t(i)]) == END_SIG && i + 22 + GetLE16(&tb[size_t(i) + 20]) <= tail) {
                endPos = size - tail + i;
                break;
            }
    }
    if (endPos < 0) {
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
        return 0;
    }
    TEndingHeader end;
    end.FromBytes(&tb[size_t(endPos - (size - tail))]);
    std::vector<uint8_t> comment(tb.begin() + long(endPos - (size - tail) + 22),
                                 tb.begin() + long(endPos - (size - tail) + 22 + end.CommentLength));
    uint64_t cdOffset = end.CentralDirOffset, cdSize = end.CentralDirSize, total = end.TotalEntries;
    int64_t cdEnd = endPos;
    bool had64 = false;
    uint8_t lb[TLocator64::kSize];
    if (endPos >= TLocator64::kSize && ReadAt(*src, endPos - TLocator64::kSize, lb, TLocator64::kSize) &&
        GetLE32(lb) == LOCATOR64_SIG) {
        TLocator64 loc;
        loc.FromBytes(lb);
        uint8_t eb[TEnding64Header::kSize];
        // The record sits just before the locator; its stored offset may be
        // off by a stub in front.
        const int64_t at = endPos - TLocator64::kSize - TEnding64Header::kSize;
        if (at >= 0 && ReadAt(*src, at, eb, TEnding64Header::kSize) && GetLE32(eb) == END64_SIG) {
            TEnding64Header e64;
            e64.FromBytes(eb);
            cdOffset = e64.CentralDirOffset;
            cdSize = e64.CentralDirSize;
            total = e64.TotalEntries;
            cdEnd = at;
            had64 = true;
        }
    }
    if (end.DiskNumber != 0 || cdSize > uint64_t(cdEnd)) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return 0;
    }
    // Bytes in front of the archive (a stub) shift every stored offset.
    const int64_t shift = cdEnd - int64_t(cdSize) - int64_t(cdOffset);
    std::vector<uint8_t> cd(static_cast<size_t>(cdSize));
    if (!ReadAt(*src, cdEnd - int64_t(cdSize), cd.data(), int64_t(cdSize))) {
        ReportStatus(ArchiveFile, {msg::ErrorReading}, "0", TErrorEnds::Entry);
        return 0;
    }
    std::vector<Entry> entries;
    for (size_t p = 0; p + TCentralHeader::kSize <= cd.size();) {
        const uint32_t sig = GetLE32(&cd[p]);
        if (sig == CENTRAL_SIG_ENC) {
            ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
            return 0;
        }
        if (sig != CENTRAL_SIG) break;
        Entry e;
        e.h.FromBytes(&cd[p]);
        const size_t n = e.h.NameLength, x = e.h.ExtraLength, c = e.h.CommentLength;
        if (p + TCentralHeader::kSize + n + x + c > cd.size()) break;  // counted below
        const uint8_t* q = &cd[p + TCentralHeader::kSize];
        e.name.assign(q, q + n);
        e.extra.assign(q + n, q + n + x);
        e.comment.assign(q + n + x, q + n + x + c);
        DecodeSizes(e);
        entries.push_back(std::move(e));
        p += TCentralHeader::kSize + n + x + c;
    }
    // A directory that ends before the count its end record gives would
    // leave entries out of the set.
    if (entries.size() != total) {
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
        return 0;
    }

    VolumeWriter out(*this, journal, part, expected);
    // The writer stops with a status; it is told here, once.
    auto stopped = [&] {
        ReportStatus(out.FailedFile, out.Failure, out.FailedVolume, TErrorEnds::Entry);
        return 0;
    };
    uint8_t marker[4];
    PutLE32(marker, kSpanMarker);
    if (!out.Write(marker, 4)) return stopped();
    std::vector<std::vector<uint8_t>> central;
    int done = 0;
    for (const Entry& e : entries) {
        CurrentFile.assign(e.name.begin(), e.name.end());
        uint8_t lh[TLocalHeader::kSize];
        const int64_t at = int64_t(e.offset) + shift;
        if (!ReadAt(*src, at, lh, TLocalHeader::kSize) || GetLE32(lh) != LOCAL_SIG) {
            // A set without this entry would lose it.
            ReportStatus(CurrentFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
            return 0;
        }
        TLocalHeader l;
        l.FromBytes(lh);
        const int64_t headLen = TLocalHeader::kSize + l.NameLength + l.ExtraLength;
        int64_t dataLen = int64_t(e.packed);
        if (l.Flags & 0x0008) {
            // The data descriptor follows the data; its sizes are 8 bytes wide
            // when the entry has zip64 sizes.
            bool wide = false;
            std::vector<uint8_t> lx(l.ExtraLength);
            if (ReadAt(*src, at + TLocalHeader::kSize + l.NameLength, lx.data(), l.ExtraLength))
                for (size_t p = 0; p + 4 <= lx.size(); p += 4 + GetLE16(&lx[p + 2]))
                    if (GetLE16(&lx[p]) == 1) wide = true;
            uint8_t sig[4] = {};
            const bool hasSig = ReadAt(*src, at + headLen + dataLen, sig, 4) && GetLE32(sig) == DESCRIPTOR_SIG;
            dataLen += (hasSig ? 4 : 0) + 4 + (wide ? 16 : 8);
        }
        if (at + headLen + dataLen > size) {
            ReportStatus(CurrentFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
            return 0;
        }
        if (!out.Reserve(headLen)) return stopped();
        central.push_back(Rewrite(e, uint64_t(out.Pos()), uint16_t(out.Disk())));
        if (!out.Copy(*src, at, headLen + dataLen)) return stopped();
        ++done;
    }
    int64_t dirBytes = 0;
    for (const auto& c : central) dirBytes += int64_t(c.size());
    const int64_t endBytes = 22 + int64_t(comment.size());
    if (out.Room() < dirBytes + endBytes && !out.Reserve(dirBytes + endBytes)) return stopped();
    int dirDisk = -1;
    int64_t dirOffset = 0;
    std::vector<int> recordDisk;
    for (const auto& c : central) {
        if (!out.Reserve(int64_t(c.size()))) return stopped();
        if (dirDisk < 0) dirDisk = out.Disk(), dirOffset = out.Pos();
        recordDisk.push_back(out.Room() > 0 ? out.Disk() : out.Disk() + 1);
        if (!out.Write(c.data(), int64_t(c.size()))) return stopped();
    }
    if (dirDisk < 0) dirDisk = out.Disk(), dirOffset = out.Pos();
    const bool need64 = had64 || central.size() >= 0xFFFF || uint64_t(dirBytes) >= 0xFFFFFFFFu ||
                        uint64_t(dirOffset) >= 0xFFFFFFFFu;
    if (!out.Reserve(endBytes + (need64 ? TEnding64Header::kSize + TLocator64::kSize : 0))) return stopped();
    const uint64_t onLast = uint64_t(std::count(recordDisk.begin(), recordDisk.end(), out.Disk()));
    TEndingHeader e;
    e.DiskNumber = e.CentralDirDisk = uint16_t(out.Disk());
    e.CentralDirDisk = uint16_t(dirDisk);
    e.EntriesThisDisk = uint16_t(std::min<uint64_t>(onLast, 0xFFFF));
    e.TotalEntries = uint16_t(std::min<uint64_t>(central.size(), 0xFFFF));
    e.CentralDirSize = uint32_t(std::min<uint64_t>(uint64_t(dirBytes), 0xFFFFFFFFu));
    e.CentralDirOffset = uint32_t(std::min<uint64_t>(uint64_t(dirOffset), 0xFFFFFFFFu));
    e.CommentLength = uint16_t(comment.size());
    if (need64) {
        TEnding64Header z;
        z.RecordSize = TEnding64Header::kSize - 12;
        z.VersionMadeBy = z.VersionNeeded = 45;
        z.DiskNumber = uint32_t(out.Disk());
        z.CentralDirDisk = uint32_t(dirDisk);
        z.EntriesThisDisk = onLast;
        z.TotalEntries = central.size();
        z.CentralDirSize = uint64_t(dirBytes);
        z.CentralDirOffset = uint64_t(dirOffset);
        TLocator64 loc;
        loc.End64Disk = uint32_t(out.Disk());
        loc.End64Offset = uint64_t(out.Pos());
        loc.TotalDisks = uint32_t(out.Count());
        uint8_t b[TEnding64Header::kSize + TLocator64::kSize];
        z.ToBytes(b);
        loc.ToBytes(b + TEnding64Header::kSize);
        if (!out.Write(b, sizeof b)) return stopped();
    }
    std::vector<uint8_t> eb(22);
    e.ToBytes(eb.data());
    eb.insert(eb.end(), comment.begin(), comment.end());
    if (!out.Write(eb.data(), int64_t(eb.size()))) return stopped();
    if (!out.Close()) {
        ReportStatus(SplitArchiveFile, WriteFailure(errno), std::to_string(out.Count()), TErrorEnds::Entry);
        return 0;
    }
    own.reset();

    // The set is complete: the volumes take their names, the last one the
    // set's own, never over the source archive.
    const int count = out.Count();
    const std::vector<std::string> names = TSplitJournal::Names(set, count);
    for (const auto& n : names)
        if (!callerStream && SameFile(n, ArchiveFile)) {
            ReportStatus(n, {kSameNames}, "0", TErrorEnds::Entry);
            return 0;
        }
    bool replacing = false;
    for (const auto& n : names) replacing = replacing || Exists(n);
    if (replacing && !out.Sync()) {
        ReportStatus(SplitArchiveFile, WriteFailure(errno), std::to_string(count), TErrorEnds::Entry);
        return 0;
    }
    // Temporary files are private; the set gets the old target's mode, or
    // what the umask leaves of rw-rw-rw-.
    const mode_t mode = ReplacingFileMode(set);
    for (const auto& t : out.Temps) ::chmod(t.c_str(), mode);
    if (!journal.Commit(count, LastDiskOf(set), replacing)) {
        // A folder or device under a volume's name is why, else the system's refusal.
        const std::string notAFile = NotAFileReason(journal.FailedName());
        TArcStatus why = notAFile.empty() ? WriteFailure(errno) : TArcStatus{msg::ErrorWriting, notAFile};
        const auto at = std::find(names.begin(), names.end(), journal.FailedName());
        ReportStatus(journal.FailedName(), why,
                     std::to_string(at == names.end() ? count : int(at - names.begin()) + 1), TErrorEnds::Entry);
        return 0;
    }
    const int failed = journal.Place();
    if (failed >= 0) {
        ReportStatus(names[size_t(failed)], WriteFailure(errno), std::to_string(failed + 1), TErrorEnds::Entry);
        return 0;
    }
    for (int i = 0; i < count; ++i)
        if (OnSplitNewVolume) OnSplitNewVolume(i + 1, names[size_t(i)]);
    journal.Finish(removeOld);
    if (OnProgress) OnProgress(100, 100);
    if (OnSplitEnd) OnSplitEnd(count);
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    (void)done;
    return count;
}

// ---------------------------------------------------------------------------

TZipSplitter::TZipSplitter() {
    ConfirmOverwrites = true;
    FSplitter.PartType = ptNoSplit;
    FSplitter.PartTypeNames.push_back("No split");
    FOwnKind = TypeWith(ktZipRecords | ktSplitVolumes);
    TZipSplitter::SetArcType(FOwnKind);
}

void TZipSplitter::SetArchiveFile(const std::string& name) {
    TZipBase::SetArchiveFile(name);
    struct stat st {};
    ArchiveSize = ::stat(name.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    FSplitter.ArchiveSize = ArchiveSize;
}

void TZipSplitter::SetArcType(TArcType) {
    TZipBase::SetArcType(TypeWith(ktZipRecords | ktSplitVolumes));
}

int TZipSplitter::Compress() {
    // What is no file at all is refused as such by the writing pass.
    if (!KindHas(ArcType, ktZipRecords) && NotAFileReason(ArchiveFile).empty()) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return 0;
    }
    FSplitter.OnError = OnError;
    FSplitter.OnProgress = OnSplitProgress;
    FSplitter.OnSplitNewVolume = OnSplitNewVolume;
    FSplitter.OnSplitDeleteVolume = OnSplitDeleteVolume;
    FSplitter.OnSplitEnd = OnSplitEnd;
    return TZipBase::Compress();
}

void TZipSplitter::DoTmpFileMoveBegin(const std::string& archive, const std::string& tempName, bool& cancel) {
    FSplit = false;
    struct stat st {};
    const int64_t out = tempName != "NoName" && ::stat(tempName.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
    // The target drive as the writer checked it when it started.
    const bool removable = DiskManager.DriveType == 2;
    if (OnSplitBegin && !removable) {
        if (out < 0 || out > 65536) OnSplitBegin(archive, tempName, cancel);
        FSplit = !cancel && FSplitter.PartType != ptNoSplit;
    }
    if (!cancel) TZipBase::DoTmpFileMoveBegin(archive, tempName, cancel);
}

bool TZipSplitter::MoveTempFile(TStream32* tempStream, const std::string& archive, bool sameDrive,
                                const std::string& tempName) {
    std::unique_ptr<TFileStream32> file;
    TStream32* source = tempStream;
    if (!tempName.empty() && tempName != "NoName") {
        file = std::make_unique<TFileStream32>(tempName, fmOpenRead | fmShareDenyNone);
        if (file->IsOpen()) source = file.get();
    }
    const int64_t size = source ? source->GetSize() : 0;
    const int64_t raw = FSplitter.RawPartSize(FSplitter.PartType);
    if (!FSplit || raw == 0 || raw >= size) {
        file.reset();
        // The volumes of an earlier set lie beside the file a link leads to.
        const std::string target = LinkTarget(archive);
        const int oldLast = TArchiveSplitter::LastDiskOf(target);
        if (!TZipBase::MoveTempFile(tempStream, archive, sameDrive, tempName)) return false;
        FSplitter.RemoveOldVolumes(target, 0, oldLast);
        return true;
    }
    if (!source) return false;
    FSplitter.ArcType = FSplitter.DetectArchiveType(*source);
    FSplitter.ArchiveSize = size;
    FSplitter.CompressionMethod = cmInMemory;
    FSplitter.SourceStream = source;
    FSplitter.SplitArchiveFile = archive;
    // The archive is the writer's to replace; it goes only when the set is made.
    FSplitter.OnFileExists = [](const std::string&, bool& overwrite) { overwrite = true; };
    const int made = FSplitter.SplitArchive();
    FSplitter.SourceStream = nullptr;
    return made > 0;
}

}  // namespace telvo::arc
