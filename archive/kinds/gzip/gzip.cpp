/*
 * Compresses each scanned file into its own single-member gzip file rather than into one archive.
 * Compress scans the file spec, names each output, and skips clashes, links back to the source,
 * non-files and declined overwrites. It then calls CompressOne, which writes the member to a
 * temporary beside the real target and renames it over that target. WriteMember produces the gzip
 * header, raw deflate data and trailer, either straight into the file or into memory first. In
 * move mode MemberReadsBack inflates the written file again before the source is erased. FWritten,
 * EntryStoredName and BytesToDo carry per-run state between these steps.
 */
#include "archive/kinds/gzip/gzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/kinds/gzip/gzipkind.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// Size in bytes of each read from a source and of each deflate or inflate buffer.
constexpr int kBlock = 131072;

// Text after the last '/', or the whole path when there is none; "a/b/" gives "".
std::string FileOf(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}
// Only the file part is searched for a dot. So "dir.x/a.tar" with ".gz" gives "dir.x/a.gz", while
// "dir.x/a" gives "dir.x/a.gz" rather than cutting at the folder's dot.
std::string ChangeLastExt(const std::string& path, const std::string& ext) {
    const std::string f = FileOf(path);
    const size_t d = f.find_last_of('.');
    if (d == std::string::npos) return path + ext;
    return path.substr(0, path.size() - (f.size() - d)) + ext;
}

// Writes to a file descriptor, failing on a short write.
class TFdStream : public THandleStream32 {
public:
    explicit TFdStream(int fd) : THandleStream32(fd) {}
};

// The output stream of cmInMemory: everything in memory, written out whole.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    // Retries calls interrupted by a signal. A write of zero bytes counts as failure so the loop
    // cannot spin.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Append-only sink: reads return nothing, and Seek ignores its arguments and reports the end.
class TVectorStream : public TStream32 {
public:
    std::vector<uint8_t> Data;
    int Read(void*, int) override { return 0; }
    int Write(const void* b, int n) override {
        const auto* p = static_cast<const uint8_t*>(b);
        Data.insert(Data.end(), p, p + n);
        return n;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return int64_t(Data.size()); }
    int64_t GetSize() override { return int64_t(Data.size()); }
};
}  // namespace

TGZip::TGZip() {
    FOwnDefaultExt = ".gz";
    SetDefaultExt("");
    DeleteOptions = doAllowUndo;
    DeflateType = dtDeflateN;
    // Bit mask of allowed methods; only deflate is set.
    FSupportedMethods = 1u << cmDeflate;
    SetCompressMethod(cmDeflate);
    ConfirmOverwrites = true;
    ArcType = atGZip;
    Switch = swAdd;
    // Names are kept as the system gives them (UTF-8), as gzip does.
    TranslateOemChar = false;
}

// A name whose last component has no dot gets the default extension appended; OffsetStart is reset
// to -1 for the new file.
void TGZip::SetArchiveFile(const std::string& nameIn) {
    std::string name = ToUnixSlashes(nameIn);
    if (!name.empty() && FileOf(name).find('.') == std::string::npos) name += DefaultExt();
    ArchiveFile = name;
    OffsetStart = -1;
    *CancelPtr = false;
}

// With exNone the name changes only when it would equal the source. exAppendGZ always replaces the
// last extension. exUnderScore swaps the last character, so "a.txt" becomes "a.tx_".
std::string TGZip::OutputNameFor(const std::string& source, const std::string& folder) const {
    std::string out = folder + FileOf(source);
    if (TarResult) out += DefaultExt();
    switch (Extension) {
        case exNone:
            if (out == source) out = ChangeLastExt(out, DefaultExt());
            break;
        case exAppendGZ:
            out = ChangeLastExt(out, DefaultExt());
            break;
        case exUnderScore:
            if (!out.empty()) out.back() = '_';
            break;
    }
    return out;
}

int TGZip::Compress() {
    // A call made while another is running returns 0 at once; the result is otherwise the number
    // of outputs written.
    if (FBusy) return 0;
    BusyScope busy(FBusy);
    *CancelPtr = false;
    ResetCounters();
    FWritten.clear();
    FOutputFolder.clear();
    EntryStoredName.clear();
    // Nothing is done without either an archive name or a default folder, and without a file spec.
    if ((ArchiveFile.empty() && DefaultDir.empty()) || FileSpec.empty()) return 0;
    if (Switch == swDelete) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return 0;
    }
    if (Switch == swRead) return 0;
    if (!ArchiveFile.empty() && !DiskManager.CheckFileDrive(ArchiveFile)) return 0;
    RemoveStaleTemporaries();
    if (OnActivate) OnActivate();
    if (OnElapsedTime) Timer.Start();
    const bool savedConfirm = ConfirmOverwrites;

    struct Found {
        std::string Path;
        TFindData Fd;
    };
    std::vector<Found> found;
    TArcFileScan scan;
    scan.SetFileSpec(FileSpec);
    scan.Attributes = Attributes;
    scan.AttributesEx = AttributesEx;
    scan.RecurseDirs = RecurseDirs;
    scan.IncludeHiddenDirs = IncludeHiddenDirs;
    scan.CancelPtr = CancelPtr;
    scan.OnScanFile = OnFileScanStatus;
    scan.OnRecurseDir = OnRecurseDir;
    std::string root;
    // The scan reports its current root before the files under it, so roots[i] stays the root of
    // found[i].
    scan.OnRootDirChange = [&](const std::string& dir) { root = dir; };
    std::vector<std::string> roots;
    scan.AddFileHook = [&](const std::string& folder, const TFindData& fd) {
        // Folders are not collected, and NewestFileDate tracks the latest DOS date/time seen.
        if (fd.Attr & faDirectory) return false;
        found.push_back({JoinPath(folder, fd.Name), fd});
        roots.push_back(root);
        const uint32_t dos = FileTimeToDosDateTime(fd.ModTime);
        if (dos > NewestFileDate) NewestFileDate = dos;
        return true;
    };
    scan.Scan();
    // BytesToDo falls by every byte read and by the size of every skipped file, so progress ends
    // near zero.
    ArchiveTotal = BytesToDo = scan.FilesSize();
    if (!GetCancel()) ReportMissingFiles();

    // Outputs go to DefaultDir, else the archive's folder, else the working directory, else ".".
    std::string folder = !DefaultDir.empty() ? DefaultDir : FolderOf(ArchiveFile);
    if (folder.empty()) {
        char cwd[4096];
        folder = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
    folder = AppendBackslash(ToUnixSlashes(folder));
    FOutputFolder = folder;
    // The outputs' temporaries lie beside them, wherever the archive is.
    if (ArchiveFile.empty() || AppendBackslash(FolderOf(ArchiveFile)) != folder) RemoveStaleTempFiles(folder, true);

    int count = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (GetCancel()) break;
        const std::string& source = found[i].Path;
        ScanRoot = roots[i];
        // With TarResult only the bare file name is stored; otherwise the name is taken relative
        // to the file's scan root.
        EntryStoredName = TarResult ? FileOf(source) : GetStoredName(source, ScanRoot);
        bool extract = true;
        if (OnBegin) OnBegin(source, int(i) + 1, extract);
        if (GetCancel()) break;
        if (!extract) continue;
        const std::string output = OutputNameFor(source, folder);
        if (output == source) {
            ReportStatus(source, {msg::SameInputOutput, output}, "0", TErrorEnds::Entry);
            if (OnEnd) OnEnd(output, false);
            continue;
        }
        // FWritten maps each output written in this run to the stored name it was written from.
        if (const auto earlier = FWritten.find(output); earlier != FWritten.end()) {
            // Two sources of one name in different folders: the first one's
            // output stays, and the message says whose it is.
            ReportStatus(source,
                         {msg::ErrorCreating, FileOf(output) + " was written from " + earlier->second +
                                                  " earlier in this run"},
                         "0", TErrorEnds::Entry);
            if (OnEnd) OnEnd(output, false);
            continue;
        }
        // Another writer of the suite writing this output is waited for;
        // what it left there is asked about as any file.
        TArchiveLock hold;
        // Failing to hold an output ends the whole run, not just this file.
        if (!HoldArchive(output, hold)) break;
        // A link under the output's name is written through; one that
        // leads to the source would have it replaced by its own gzip.
        const std::string target = hold.Target();
        if (target != output) {
            if (const TArcStatus fault = TargetStatus(target); !fault.Ok()) {
                ReportStatus(output, fault, "0", TErrorEnds::Entry);
                if (OnEnd) OnEnd(output, false);
                continue;
            }
            // Same device and inode means the link leads to the source itself.
            if (const TFileIdentity in = FileIdentityOf(source), out = FileIdentityOf(target);
                in.Exists && out.Exists && in.Device == out.Device && in.Inode == out.Inode) {
                ReportStatus(source, {msg::SameInputOutput, output}, "0", TErrorEnds::Entry);
                if (OnEnd) OnEnd(output, false);
                continue;
            }
        }
        // A folder, pipe or device under the output's name is neither asked
        // about nor replaced.
        if (const std::string why = NotAFileReason(output); !why.empty()) {
            ReportStatus(output, {msg::ErrorOpening, why}, "0", TErrorEnds::Entry);
            if (OnEnd) OnEnd(output, false);
            continue;
        }
        // Reset for each file before OnFileExists may change it; any answer other than overwrite
        // skips the file.
        OverwriteMode = omOverwrite;
        if (ConfirmOverwrites && FileExists(output)) {
            // Without an OnFileExists handler the run stops rather than overwrite unasked.
            if (!OnFileExists) {
                ReportStatus(output, {msg::EventNotAssigned, "OnFileExists"}, "0", TErrorEnds::Entry);
                break;
            }
            OnFileExists(output, UnixTimeToDateTime(found[i].Fd.ModTime), OverwriteMode);
            if (OverwriteMode == omOverwrite && !CheckWriteable(output)) {
                if (OnEnd) OnEnd(output, true);
                break;
            }
        }
        if (OverwriteMode != omOverwrite) {
            // Skipped files still count against BytesToDo.
            BytesToDo -= found[i].Fd.Size;
            if (OnEnd) OnEnd(output, true);
            continue;
        }
        bool ok = false;
        try {
            // Write and stream errors are reported against the output. E_RAISE is taken as failure
            // without a further report. Other exceptions leave Compress, so the rest of the run,
            // including the restore of ConfirmOverwrites, is then skipped.
            ok = CompressOne(source, output, target, found[i].Fd);
        } catch (const E_RAISE&) {
            ok = false;
        } catch (const EWriteError& e) {
            ReportStatus(output, WriteFailure(e.Error()), "0", TErrorEnds::Entry);
            ok = false;
        } catch (const EStreamError& e) {
            ReportStatus(output, {msg::ErrorWriting, e.what()}, "0", TErrorEnds::Entry);
            ok = false;
        }
        // A cancel ends the run before OnEnd is called for this file.
        if (GetCancel()) break;
        if (ok) {
            ++count;
            FWritten.emplace(output, EntryStoredName);
        }
        if (OnEnd) OnEnd(output, ok);
    }
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    // ConfirmOverwrites is restored to its value from before the run.
    ConfirmOverwrites = savedConfirm;
    if (OnDeactivate) OnDeactivate();
    FilesProcessed = count;
    return count;
}

bool TGZip::CompressOne(const std::string& source, const std::string& output, const std::string& target,
                        const TFindData& found) {
    // Returns false after reporting when the source can't be opened, the temporary can't be made,
    // writing fails, or the run is cancelled. On any such return the temporary is removed.
    const int src = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) {
        ReportStatus(source, {msg::ErrorOpening, SystemErrorText(errno)}, "0", TErrorEnds::Entry);
        return false;
    }
    struct CloseSrc {
        int fd;
        ~CloseSrc() { ::close(fd); }
    } closeSrc{src};
    // The new file is built beside the output and renamed over it.
    std::string temp = FolderOf(target) + ".arcXXXXXX";
    // A target with no folder part gets its temporary in the working directory.
    if (FolderOf(target).empty()) temp = ".arcXXXXXX";
    const int fd = CreateLockedTempFile(temp);
    if (fd < 0) {
        ReportStatus(output, {msg::ErrorOpening, SystemErrorText(errno)}, "0", TErrorEnds::Entry);
        return false;
    }
    bool keep = false;
    // keep turns true only after the rename succeeds; until then every return deletes the
    // temporary.
    struct DropTemp {
        int fd;
        const std::string& name;
        bool& keep;
        ~DropTemp() {
            if (!keep) ::unlink(name.c_str());
            ::close(fd);
        }
    } dropTemp{fd, temp, keep};

    uint32_t mtime;
    // Unless the file's own date is asked for, the time passes through DOS date/time form, with
    // that form's two-second resolution.
    if (DateAttribute == daFileDate) mtime = uint32_t(found.ModTime);
    else mtime = uint32_t(DosDateTimeToFileTime(GetDateToStore(FileTimeToDosDateTime(found.ModTime))));
    const std::string stored = EntryStoredName;
    FileTotal = found.Size;
    uint32_t crc = 0;
    uint64_t size = 0;
    bool ok;
    // In-memory mode builds the whole member in a vector and writes it in one pass. Otherwise
    // deflate output goes straight to the temporary's descriptor.
    if (CompressionMethod == cmInMemory) {
        TVectorStream mem;
        ok = WriteMember(src, mem, stored, mtime, crc, size);
        if (ok && !WriteAll(fd, mem.Data.data(), mem.Data.size())) {
            ReportStatus(output, WriteFailure(errno), "0", TErrorEnds::Entry);
            ok = false;
        }
    } else {
        TFdStream out(fd);
        ok = WriteMember(src, out, stored, mtime, crc, size);
    }
    if (!ok || GetCancel()) return false;
    // The file's date is the header's.
    struct timespec ts[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    ::futimens(fd, ts);
    struct stat st {};
    const bool replacing = ::stat(target.c_str(), &st) == 0;
    // A replaced file keeps its permission bits; a new one gets 0644.
    const mode_t mode = replacing ? (st.st_mode & 07777) : mode_t(0644);
    ::fchmod(fd, mode);
    // Flushed before the rename only when it replaces a file, whose data a
    // crash right after must not take with it; a new file risks nothing.
    // What the file system writes only at the close is known before either.
    if ((replacing && ::fsync(fd) != 0) || !FlushedByClose(fd) || ::rename(temp.c_str(), target.c_str()) != 0) {
        ReportStatus(output, WriteFailure(errno), "0", TErrorEnds::Entry);
        return false;
    }
    keep = true;
    if (Switch == swMove) {
        // A source goes only once its member reads back whole.
        if (!MemberReadsBack(output, crc, size)) {
            ReportStatus(output, {msg::CrcFailed}, "0", TErrorEnds::Entry);
            return false;
        }
        EraseFile(source, DeleteOptions);
    }
    if (OnRead) {
        FEntry.ClearEntry();
        FEntry.FileName = TarResult ? FileOf(ArchiveFile) : stored;
        struct stat os {};
        // PackedSize is the output's size on disk, or 0 if it can't be read.
        FEntry.PackedSize = ::stat(output.c_str(), &os) == 0 ? int64_t(os.st_size) : 0;
        FEntry.UnpackedSize = int64_t(size);
        FEntry.FileCRC = crc;
        // Method 8 is deflate, the only method written.
        FEntry.MethodNumber = 8;
        FEntry.MethodName = "Deflated";
        FEntry.CompressionRatio = uint8_t(Ratio64(FEntry.UnpackedSize, FEntry.PackedSize));
        FEntry.FileDate = UnixTimeToDateTime(mtime);
        FEntry.EntryVolume = output;
        OnRead(0, 1);
    }
    return true;
}

bool TGZip::WriteMember(int srcFd, TStream32& out, const std::string& storedName, uint32_t mtime, uint32_t& crc,
                        uint64_t& size) {
    // gzip magic, method 8 (deflate), the name flag, then a 4-byte mtime, and extra-flags and OS
    // bytes left zero.
    uint8_t head[10] = {0x1F, 0x8B, 8, kGzName, 0, 0, 0, 0, 0, 0};
    PutLE32(head + 4, mtime);
    out.WriteBuffer(head, 10);
    std::string name = storedName;
    // The stored name is written NUL-terminated, so anything after an embedded NUL is dropped.
    const size_t nul = name.find('\0');
    if (nul != std::string::npos) name.resize(nul);
    out.WriteBuffer(name.c_str(), int(name.size() + 1));

    z_stream z{};
    // A negative window size gives raw deflate without a zlib wrapper, because the gzip header and
    // trailer are written by hand. Init failure is reported as out of memory.
    if (deflateInit2(&z, DeflateLevel(DeflateType), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ReportStatus(storedName, {msg::OutOfMemoryExpanding}, "0", TErrorEnds::Entry);
        return false;
    }
    struct End {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};
    std::vector<uint8_t> in(kBlock), buf(kBlock);
    crc = 0;
    size = 0;
    int flush = Z_NO_FLUSH;
    // Each chunk read is added to the CRC and size, then deflated. The inner loop drains output
    // until deflate leaves buffer space. A zero-byte read switches to Z_FINISH, which flushes the
    // rest of the stream and ends the outer loop.
    do {
        if (GetCancel()) return false;
        ssize_t n;
        do {
            n = ::read(srcFd, in.data(), in.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            ReportStatus(storedName, {msg::ErrorReading, SystemErrorText(errno)}, "0", TErrorEnds::Entry);
            return false;
        }
        if (n == 0) flush = Z_FINISH;
        crc = GzipCrc32(crc, in.data(), size_t(n));
        size += uint64_t(n);
        BytesToDo -= n;
        z.next_in = in.data();
        z.avail_in = uInt(n);
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR) return false;
            const int produced = int(buf.size() - z.avail_out);
            if (produced > 0) out.WriteBuffer(buf.data(), produced);
        } while (z.avail_out == 0);
        DoProgress(ArchiveTotal, FileTotal, int64_t(size));
    } while (flush != Z_FINISH);
    uint8_t trailer[8];
    PutLE32(trailer, crc);
    // The trailer holds the CRC-32 and the size modulo 2^32, so a 5 GiB source stores 1 GiB.
    PutLE32(trailer + 4, uint32_t(size));
    out.WriteBuffer(trailer, 8);
    return true;
}

// Reopens the written file, checks its header, and inflates its raw deflate data from DataStart.
// The inflated CRC and length must equal both the values given and the trailer's. The trailer must
// also end the file, so trailing bytes fail the check.
bool TGZip::MemberReadsBack(const std::string& path, uint32_t crc, uint64_t size) {
    TFileStream32 s(path, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) return false;
    TGzMemberHeader h;
    if (ReadGzipMemberHeader(s, 0, h) != TGzHeaderResult::Ok || !h.Deflated()) return false;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    std::vector<uint8_t> in(kBlock), out(kBlock);
    s.SetPosition(h.DataStart);
    uint32_t c = 0;
    uint64_t n = 0;
    int rc = Z_OK;
    int64_t base = h.DataStart;
    while (rc != Z_STREAM_END) {
        // base is the file position where the current input chunk began. Running out of input
        // before the stream ends means the file is truncated.
        if (z.avail_in == 0) {
            base = s.Position();
            const int got = s.Read(in.data(), kBlock);
            if (got <= 0) return false;
            z.next_in = in.data();
            z.avail_in = uInt(got);
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return false;
        const uInt produced = uInt(out.size() - z.avail_out);
        c = GzipCrc32(c, out.data(), produced);
        n += produced;
    }
    // Input read past the deflate end is not yet consumed. For a chunk at 4096 with next_in
    // advanced 100 bytes, the trailer starts at 4196, hence the seek back.
    const int64_t trailerPos = base + int64_t(z.next_in - in.data());
    uint8_t t[8];
    if (s.Seek(trailerPos, soBeginning) != trailerPos || s.Read(t, 8) != 8) return false;
    return c == crc && n == size && GetLE32(t) == crc && GetLE32(t + 4) == uint32_t(size) &&
           trailerPos + 8 == s.GetSize();
}

}  // namespace telvo::arc
