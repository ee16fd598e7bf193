#include "archive/formats/arclister.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"

namespace telvo::arc {

namespace {
}  // namespace

TArcLister::TArcLister() { SetZipCmntBufSize(32000); }

void TArcLister::SetCurrentFile(const std::string& storedName, uint16_t zipFlags) {
    FEntry.FileName = StoredNames.Decode(storedName, zipFlags, TranslateOemChar);
    CurrentFile = FEntry.FileName;
}

bool TArcLister::Activate() {
    if (FBusy) return false;
    FBusy = true;
    *CancelPtr = false;
    RemoveStaleTemporaries();
    FEntry.EntryVolume = ArchiveFile;
    // However the listing ends, even by a caller's signal travelling
    // through, the lister is free again.
    struct Cleanup {
        TArcLister& l;
        ~Cleanup() {
            l.Timer.Stop();
            l.FStream.reset();
            l.FWalk.reset();
            l.FHead.clear();
            l.FBusy = false;
        }
    } cleanup{*this};
    try {
        Run();
    } catch (...) {
        ReportCurrentException(ArchiveFile);
        return false;
    }
    return true;
}

void TArcLister::Run() {
    FCount = FHeadersSeen = 0;
    FTotalPacked = FTotalUnpacked = 0;
    FEntry.ClearEntry();
    FEntry.EntryVolume = ArchiveFile;
    if (ArchiveFile.empty() || !FileExists(ArchiveFile)) {
        ReportStatus(ArchiveFile, {msg::FileNotFound}, "0", TErrorEnds::Run);
        return;
    }
    if (!OnRead) ReportStatus("", {msg::EventNotAssigned, "OnRead"}, "0", TErrorEnds::Run);
    {
        auto s = std::make_unique<TFileStream32>(ArchiveFile, fmOpenRead | fmShareDenyWrite);
        if (!s->IsOpen()) {
            ReportStatus(ArchiveFile, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
            return;
        }
        FStream = std::move(s);
    }
    // The file may have changed since the name was set: find the kind again.
    {
        const TArcType was = ArcType;
        ArcType = DetectArchiveType(*FStream);
        if (KindHas(was, ktDiskSpanned) && KindHas(ArcType, ktZipRecords)) ArcType = was;
        if (IsArchiveType(ArcType)) InitVolumeNumber();
    }
    // Local headers from the very start of a removable disk: a disk of a
    // spanned set, read from its last disk.
    if (KindHas(ArcType, ktMaySpanDisks) && OffsetStart == 0) {
        if (!DiskManager.CheckFileDrive(ArchiveFile)) {
            FStream.reset();
            return;
        }
        if (DiskManager.DriveType == 2) ArcType = TypeWith(ktZipEndRecord | ktDiskSpanned);
    }
    FFileSize = FStream->GetSize();
    FCache.clear();
    FCacheStart = 0;
    if (OnActivate) OnActivate();
    Timer.Start();
    if (Prepare()) {
        FWalkPos = FStart;
        while (!GetCancel() && FStream && FHeaderSize > 0 &&
               FWalkPos + int64_t(FHeaderSize) < FFileSize) {
            FHeaderOffset = FWalkPos;
            FHead.assign(FHeaderSize, 0);
            const int64_t got = std::min<int64_t>(FHeaderSize, FFileSize - FHeaderOffset);
            if (got <= 0 || !ReadAt(FHeaderOffset, FHead.data(), got)) break;
            FWalkPos += got;
            FEntry.FileComment.clear();
            const int64_t before = FHeaderOffset;
            FVolumeChanged = false;
            if (!Step()) break;
            // Every header must move the walk on; a pointer back would loop.
            if (FWalkPos <= before && !FVolumeChanged) {
                ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
                break;
            }
        }
    }
    Timer.Stop();
    FStream.reset();
    if (OnTotals) OnTotals(FTotalUnpacked, FTotalPacked, Ratio64(FTotalUnpacked, FTotalPacked), FCount);
    if (OnDeactivate) OnDeactivate();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
}

bool TArcLister::ReadAt(int64_t pos, void* buffer, int64_t count) {
    if (pos < 0 || count < 0 || pos + count > FFileSize) return false;
    if (count == 0) return true;
    auto* p = static_cast<uint8_t*>(buffer);
    // Headers are read ahead in one block: a directory of many small
    // entries costs one read per block, not several per entry.
    constexpr int64_t kAhead = 256 * 1024;
    if (count <= kAhead) {
        if (pos < FCacheStart || pos + count > FCacheStart + int64_t(FCache.size())) {
            const int64_t n = std::min(kAhead, FFileSize - pos);
            FCache.resize(size_t(n));
            FCacheStart = pos;
            if (FStream->Seek(pos, soBeginning) != pos) return false;
            int64_t got = 0;
            while (got < n) {
                const int r = FStream->Read(FCache.data() + got, int(n - got));
                if (r <= 0) break;
                got += r;
            }
            FCache.resize(size_t(got));
            if (got < count) return false;
        }
        std::memcpy(p, FCache.data() + (pos - FCacheStart), size_t(count));
        return true;
    }
    if (FStream->Seek(pos, soBeginning) != pos) return false;
    int64_t got = 0;
    while (got < count) {
        const int n = FStream->Read(p + got, int(std::min<int64_t>(count - got, 1 << 20)));
        if (n <= 0) return false;
        got += n;
    }
    return true;
}

std::string TArcLister::ReadBytes(int64_t pos, int64_t count) {
    if (count <= 0 || pos < 0 || pos >= FFileSize) return {};
    count = std::min(count, FFileSize - pos);
    std::string s(size_t(count), '\0');
    if (!ReadAt(pos, s.data(), count)) return {};
    return s;
}

std::string TArcLister::ReadAside(int64_t pos, int64_t count) {
    if (count <= 0 || pos < 0 || pos >= FFileSize) return {};
    count = std::min(count, FFileSize - pos);
    // Inside what was read ahead it is there already; elsewhere it is read
    // on its own, the read-ahead kept for the headers.
    if (pos >= FCacheStart && pos + count <= FCacheStart + int64_t(FCache.size()))
        return std::string(reinterpret_cast<const char*>(FCache.data() + (pos - FCacheStart)), size_t(count));
    if (FStream->Seek(pos, soBeginning) != pos) return {};
    std::string s(size_t(count), '\0');
    int64_t got = 0;
    while (got < count) {
        const int n = FStream->Read(s.data() + got, int(std::min<int64_t>(count - got, 1 << 20)));
        if (n <= 0) return {};
        got += n;
    }
    return s;
}

std::string TArcLister::ReadZ(int64_t pos, int64_t maxLength, int64_t* end) {
    std::string s = ReadBytes(pos, maxLength);
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    if (end) *end = pos + int64_t(s.size()) + 1;
    return s;
}

void TArcLister::CloseStream() { FStream.reset(); }

void TArcLister::UseStream(std::unique_ptr<TStream32> stream) {
    FStream = std::move(stream);
    FFileSize = FStream ? FStream->GetSize() : 0;
    FCache.clear();
    FCacheStart = 0;
    FVolumeChanged = true;
}

void TArcLister::NameRead() {
    if (OnReadFile) OnReadFile(FEntry.FileName);
}

bool TArcLister::BadHeader() {
    if (FHeadersSeen == 0) ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
    return false;
}

bool TArcLister::Admit(const std::string& name, bool pathMasks) {
    std::string excluded;
    const bool ok = MatchEntryPath(name, FileSpec, pathMasks ? RecurseDirs : true, ExcludeSpec, &excluded);
    if (!ok && !excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
    return ok;
}

// Counts an admitted entry and raises OnRead; the entry's name and
// fields are already filled.
void TArcLister::Report(bool folder, int64_t offset, bool counted) {
    if (folder && !ShowEmptyDirs) return;
    if (!counted) ++FCount;
    if (!folder) {
        FTotalPacked += FEntry.PackedSize;
        FTotalUnpacked += FEntry.UnpackedSize;
    }
    if (GetCancel()) return;
    if (folder) FEntry.ExternalAttr |= faDirectory;
    std::string& name = FEntry.FileName;
    if ((FEntry.ExternalAttr & faDirectory) && (name.empty() || name.back() != '/')) name += '/';
    if (OnReadBegin) OnReadBegin();
    OnRead(offset, FCount);
    if (OnReadEnd) OnReadEnd();
}

// The kind's walk finds its first header; kinds without a walk (the tar
// inside a .tgz, the non-archive values) list nothing.
bool TArcLister::Prepare() {
    FHeaderSize = 0;
    FStart = std::max<int64_t>(OffsetStart, 0);
    FWalk.reset();
    StoredNames.Reset();
    const TArcKind* kind = ArcKindOf(ArcType);
    if (!kind || !kind->NewWalk || !KindCan(ArcType, kcList)) return false;
    FWalk = kind->NewWalk(ArcType);
    return FWalk && FWalk->Prepare(*this, FStart, FHeaderSize);
}

bool TArcLister::Step() {
    FEntry.ClearEntry();
    FEntry.EntryVolume = ArchiveFile;
    return FWalk->Step(*this);
}

// The next volume of an ACE, ARJ or RAR set, asked for and opened; the
// walk goes on in it.
bool TArcLister::OpenNextVolume() {
    std::string name = GetVolumeName(ArchiveFile, *VolumeNumber);
    if (!RequestVolume(name, *VolumeNumber)) return false;
    auto s = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
    if (!s->IsOpen()) {
        ReportStatus(name, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return false;
    }
    FStream = std::move(s);
    FFileSize = FStream->GetSize();
    FCache.clear();
    FCacheStart = 0;
    FVolumeChanged = true;
    FEntry.EntryVolume = name;
    return true;
}

}  // namespace telvo::arc
