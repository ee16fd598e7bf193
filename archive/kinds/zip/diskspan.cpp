#include "archive/kinds/zip/diskspan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "archive/engine/drives.h"
#include "archive/engine/messages.h"
#include "archive/engine/zipheaders.h"
#include "archive/kinds/zip/zip.h"

namespace telvo::arc {

namespace {
constexpr int64_t kDiskReserve = 10000;
constexpr uint32_t kSpanMarker = 0x08074B50u;
// A handler that keeps answering "go on" without ever giving a usable disk
// must not hold the run for ever.
constexpr int kMaxDiskRequests = 16;

std::string DiskLabel(int number) {
    char v[16];
    std::snprintf(v, sizeof v, "%.3d", number);
    return std::string("PKBACK# ") + v;
}

bool ReadAt(TStream32& s, int64_t pos, void* buf, int n) {
    s.SetPosition(pos);
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const int got = s.Read(p, n);
        if (got <= 0) return false;
        p += got;
        n -= got;
    }
    return true;
}
}  // namespace

TDiskSpanObj::TDiskSpanObj(TZipBase& writer, TStream32& source, TCompHeaderObj& list)
    : FWriter(writer), FSource(source), FList(list) {}

TDiskSpanObj::~TDiskSpanObj() = default;

void TDiskSpanObj::Report(const std::string& extended, const std::string& volume, int code) {
    FWriter.ReportStatus(FWriter.ArchiveFile, {code, extended}, volume, TZipCommon::TErrorEnds::Entry);
}

bool TDiskSpanObj::ReadDrive() { return FWriter.DiskManager.CheckFileDrive(FWriter.ArchiveFile); }

bool TDiskSpanObj::SameDiskAsBefore() const {
    return FHavePrev && FWriter.DiskManager.SerialNumber == FPrevSerial;
}

bool TDiskSpanObj::Run() {
    const int64_t entriesEnd = FSource.Position();
    // Each entry runs from its local header to the next entry's (or to the
    // directory), data descriptor included.
    std::map<int64_t, int64_t> extent;
    int live = 0;
    for (int i = 0; i < FList.Count(); ++i) {
        const auto& item = FList.GetItem(i);
        if (item.Info.Action == 2 || item.RawHeader.size() < 46) continue;
        extent[item.Info.NewPosition] = 0;
        ++live;
    }
    for (auto it = extent.begin(); it != extent.end(); ++it) {
        const auto next = std::next(it);
        it->second = (next == extent.end() ? entriesEnd : next->first) - it->first;
    }
    uint64_t dirBytes = 0;
    FWriter.ForEachCentralRecord(FList, true, [&](const uint8_t*, size_t n) {
        dirBytes += n;
        return true;
    });
    const int64_t total = entriesEnd + int64_t(dirBytes) + 22 + int64_t(FList.ArchiveComment.size());

    FDiskNumber = 1;
    FHavePrev = false;
    FRequired = int64_t(std::max(FWriter.LeaveSpaceOnFirstDisk, 0)) + kDiskReserve;
    bool ok = PrepareDisk();
    if (ok && total + kDiskReserve > FFree) {
        uint8_t m[4];
        PutLE32(m, kSpanMarker);
        ok = SpanWrite(m, 4);
    }
    int done = 0;
    for (int i = 0; ok && i < FList.Count(); ++i) {
        auto& item = FList.GetItem(i);
        TCompFileInfo& info = item.Info;
        if (info.Action == 2 || item.RawHeader.size() < 46) continue;
        if (FWriter.GetCancel()) {
            ok = false;
            break;
        }
        const int64_t pos = info.NewPosition;
        const int64_t size = extent[pos];
        uint8_t h[30];
        const uint32_t sig = size >= 30 && ReadAt(FSource, pos, h, 30) ? GetLE32(h) : 0;
        if (GetLE32(item.RawHeader.data()) != CENTRAL_SIG || (sig != LOCAL_SIG && sig != LOCAL_SIG_ENC)) {
            Report("", "0", msg::BadFileHeader);
            ok = false;
            break;
        }
        // An enciphered header hides its lengths; the directory knows them.
        const int64_t head = sig == LOCAL_SIG ? 30 + GetLE16(h + 26) + GetLE16(h + 28)
                                              : 30 + GetLE16(item.RawHeader.data() + 28) + int64_t(info.Extra.size());
        if (!KeepTogether(std::min(head, size))) {
            ok = false;
            break;
        }
        info.Disk = uint16_t(FDiskNumber - 1);
        info.NewPosition = FWritten;
        ok = SpanCopy(pos, size);
        ++done;
        if (FWriter.OnProgress) {
            const auto p = uint8_t(std::min(100, done * 100 / std::max(live, 1)));
            FWriter.OnProgress(p, p);
        }
    }
    if (ok && FWriter.GetCancel()) ok = false;

    int dirDisk = -1;
    int64_t dirStart = 0;
    std::vector<int> recordDisk;
    uint64_t count = 0, written = 0;
    if (ok) {
        count = FWriter.ForEachCentralRecord(FList, true, [&](const uint8_t* p, size_t n) {
            if (!KeepTogether(int64_t(n))) return false;
            if (dirDisk < 0) dirDisk = FDiskNumber - 1, dirStart = FWritten;
            recordDisk.push_back(FDiskNumber - 1);
            written += n;
            return SpanWrite(p, int64_t(n));
        });
        ok = count == uint64_t(live);
    }
    if (ok) {
        if (dirDisk < 0) dirDisk = FDiskNumber - 1, dirStart = FWritten;
        TZipBase::TDirectoryEnd d;
        d.Count = count;
        d.Start = dirStart;
        d.Size = written;
        d.DirDisk = uint32_t(dirDisk);
        // The end records stay whole on the last disk.
        const size_t tail = TZipBase::EndRecords(d, FList.ArchiveComment).size();
        ok = KeepTogether(int64_t(tail));
        if (ok) {
            d.LastDisk = uint32_t(FDiskNumber - 1);
            d.End = FWritten;
            d.OnLastDisk = uint64_t(std::count(recordDisk.begin(), recordDisk.end(), FDiskNumber - 1));
            const std::vector<uint8_t> end = TZipBase::EndRecords(d, FList.ArchiveComment);
            ok = SpanWrite(end.data(), int64_t(end.size()));
        }
    }
    return CloseDiskFile() && ok;
}

bool TDiskSpanObj::CloseDiskFile() {
    if (!FDisk) return true;
    const bool ok = ::fsync(FDisk->Handle()) == 0 && FlushedByClose(FDisk->Handle());
    FDisk.reset();
    if (!ok) Report("", DiskText(), msg::ErrorWriting);
    return ok;
}

bool TDiskSpanObj::KeepTogether(int64_t n) {
    if (n <= FFree || FWritten == 0) return true;
    return NextDisk();
}

bool TDiskSpanObj::SpanWrite(const uint8_t* p, int64_t n) {
    while (n > 0) {
        if (FFree <= 0 && !NextDisk()) return false;
        const int chunk = int(std::min<int64_t>({n, FFree, 1 << 20}));
        if (FDisk->Write(p, chunk) != chunk) {
            Report("", DiskText(), msg::ErrorWriting);
            return false;
        }
        FFree -= chunk;
        FWritten += chunk;
        p += chunk;
        n -= chunk;
    }
    return true;
}

bool TDiskSpanObj::SpanCopy(int64_t pos, int64_t n) {
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(std::max<int64_t>(n, 1), 1 << 20)));
    while (n > 0) {
        if (FWriter.GetCancel()) return false;
        const int chunk = int(std::min<int64_t>(n, int64_t(buf.size())));
        if (!ReadAt(FSource, pos, buf.data(), chunk)) {
            Report("", "0", msg::ErrorReading);
            return false;
        }
        if (!SpanWrite(buf.data(), chunk)) return false;
        pos += chunk;
        n -= chunk;
    }
    return true;
}

bool TDiskSpanObj::NextDisk() {
    if (!CloseDiskFile()) return false;
    ++FDiskNumber;
    FRequired = kDiskReserve;
    return PrepareDisk();
}

bool TDiskSpanObj::PrepareDisk() {
    TZipBase& w = FWriter;
    const std::string& archive = w.ArchiveFile;
    if (!w.OnInsertDisk) {
        Report("OnInsertDisk", DiskText(), msg::EventNotAssigned);
        return false;
    }
    if (!ReadDrive()) return false;
    if (!FileExists(archive) && !SameDiskAsBefore() && w.DiskManager.FreeSpace >= FRequired) return CreateDiskFile();
    for (int asked = 0;; ++asked) {
        if (asked >= kMaxDiskRequests) {
            Report("OnInsertDisk", DiskText(), msg::VolumeOutOfSequence);
            return false;
        }
        bool cancel = true;
        w.OnInsertDisk(DiskText(), cancel);
        if (cancel || w.GetCancel()) {
            w.SetCancel(true);
            Report("", DiskText(), msg::UserCanceled);
            return false;
        }
        if (!ReadDrive()) return false;
        // Checked first: the disk just filled still holds its part of the
        // set under the archive's name, and must not be offered for removal.
        if (SameDiskAsBefore()) continue;
        if (FileExists(archive)) {
            if (!w.OnDiskSpanFileExists) {
                Report("OnFileExists", DiskText(), msg::EventNotAssigned);
                return false;
            }
            struct stat st {};
            const TDateTime date = ::stat(archive.c_str(), &st) == 0 ? UnixTimeToDateTime(st.st_mtime) : 0;
            TOverwriteMode mode = omSkip;
            w.OnDiskSpanFileExists(archive, date, mode);
            if (mode == omSkip) {
                w.SetCancel(true);
                return false;
            }
            w.EraseFile(archive, w.DeleteOptions);
            if (!ReadDrive()) return false;
        }
        if (w.DiskManager.FreeSpace < w.DiskManager.TotalSpace && !ClearDisk()) return false;
        if (w.DiskManager.FreeSpace >= FRequired) return CreateDiskFile();
    }
}

bool TDiskSpanObj::ClearDisk() {
    TZipBase& w = FWriter;
    if (!w.OnClearDisk) {
        if (w.DiskManager.FreeSpace > FRequired) return true;
        Report("OnClearDisk", DiskText(), msg::EventNotAssigned);
        return false;
    }
    for (int asked = 0; asked < kMaxDiskRequests; ++asked) {
        bool cancel = true;
        w.OnClearDisk(w.DiskManager.Drive, FRequired, w.DiskManager.FreeSpace, w.DiskManager.TotalSpace, cancel);
        if (cancel || w.GetCancel()) {
            w.SetCancel(true);
            Report("", DiskText(), msg::UserCanceled);
            return false;
        }
        if (!ReadDrive()) return false;
        if (w.DiskManager.FreeSpace > FRequired) return true;
    }
    Report("OnClearDisk", DiskText(), msg::DiskFull);
    return false;
}

bool TDiskSpanObj::CreateDiskFile() {
    TZipBase& w = FWriter;
    FDisk = std::make_unique<TFileStream32>(w.ArchiveFile, fmCreate);
    if (!FDisk->IsOpen()) {
        FDisk.reset();
        Report("", DiskText(), msg::ErrorOpening);
        return false;
    }
    const std::string label = DiskLabel(FDiskNumber);
    if (w.DiskManager.VolumeLabel != label && !DriveInfoProvider().SetVolumeLabel(w.DiskManager.Drive, label))
        Report("", label, msg::SpannedLabel);
    if (!ReadDrive()) return false;
    FFree = w.DiskManager.FreeSpace - (FDiskNumber == 1 ? int64_t(std::max(w.LeaveSpaceOnFirstDisk, 0)) : 0);
    FWritten = 0;
    FPrevSerial = w.DiskManager.SerialNumber;
    FHavePrev = true;
    return true;
}

}  // namespace telvo::arc
