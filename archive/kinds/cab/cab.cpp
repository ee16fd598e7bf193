/*
 * Reads and writes cabinet archives through a loaded library whose decompress (FDI…) and compress
 * (FCI…) calls take callbacks. TStreamCabinetFileHandler gives both sides handle-based file
 * access: each handle keys an owned file stream. A file opened for reading under the name given to
 * SetCabinetStart has every seek shifted by a stored start offset, so a cabinet placed after other
 * data looks as if it begins at zero. TUnCab reads each cabinet of a set twice: a listing pass
 * totals the matching entries and learns the names' code page, then a copying pass whose
 * notifications open, fill and close output files and ask for the next cabinet. TMakeCab creates a
 * compression context, adds each chosen file through CompressFile, then flushes the cabinet,
 * turning the library's error record into reports.
 */
#include "archive/kinds/cab/cab.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "archive/kinds/cab/cabkind.h"
#include "archive/engine/entryprops.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

using namespace cabinet;

namespace {
constexpr int kCabinetDllMissing = msg::CabinetDllMissing;
// Bounds the loop over a cabinet set in ProcessArchive; running out of rounds reports MaxVolumes.
constexpr int kMaxCabinets = 999;

// Keeps the trailing slash, so FolderPart("a/b.cab") is "a/" and FilePart gives "b.cab"; joined
// they rebuild the path, and a bare name has an empty folder.
std::string FolderPart(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}
std::string FilePart(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}
// ASCII-only uppercase, used to compare cabinet names without regard to case; bytes outside a–z,
// UTF-8 bytes included, stay as they are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}
// What a cabinet cannot hold, by the limit the library met.
std::string CabLimitText(int limit) {
    // Any limit code other than the three named falls to the total-size text.
    switch (limit) {
        case clFileTooLarge: return "Files larger than 2,147,450,880 bytes cannot be stored in a cabinet";
        case clFolderFull: return "The files of a cabinet add up to at most 2,147,450,880 bytes";
        case clTooManyFiles: return "A cabinet holds at most 65,535 files";
        default: return "A cabinet holds at most 2,147,483,647 bytes";
    }
}
// A stored name as text: UTF-8 when the entry says so, else in the code
// page learnt from the cabinet's names.
std::string CabNameToText(const TNameDecoder& names, const std::string& stored, uint16_t attribs,
                          bool translate) {
    return names.Decode(stored, attribs & 0x80 ? TNameDecoder::nfUtf8 : 0, translate);
}
}  // namespace

// The message is formed inside the initializer list, so it exists when the base is built; code 3
// with type 0 gives "Cabinet error 3 (type 0)".
ECabinetError::ECabinetError(int code, int type)
    : E_RAISE([&] {
          char b[64];
          std::snprintf(b, sizeof b, "Cabinet error %d (type %d)", code, type);
          return std::string(b);
      }()),
      ErrorCode(code),
      ErrorType(type) {}

// ---- file handler -------------------------------------------------------------

INT_PTR TStreamCabinetFileHandler::CabOpen(const std::string& name, int openFlags, int shareMode, int& err) {
    // Create wins over read-write, which wins over write; with none of these flags the file is
    // opened read-only.
    uint16_t mode;
    if (openFlags & kOpenCreate)
        mode = fmCreate;
    else if (openFlags & kOpenReadWrite)
        mode = fmOpenReadWrite;
    else if (openFlags & kOpenWrite)
        mode = fmOpenWrite;
    else
        mode = fmOpenRead;
    // Create takes no share flags; other modes take exclusive sharing when kOpenExclusive is set,
    // else the caller's shareMode.
    if (mode != fmCreate) mode = uint16_t(mode | ((openFlags & kOpenExclusive) ? fmShareExclusive : uint16_t(shareMode)));
    // Cleared so a failed open reports the error of this attempt, not a stale one.
    errno = 0;
    auto s = std::make_unique<TFileStream32>(name, mode);
    if (!s->IsOpen()) {
        err = errno;
        return -1;
    }
    // The stream's handle doubles as the key the library sees, so FFiles holds one owned stream
    // per open handle until CabClose.
    const INT_PTR h = s->Handle();
    const bool reading = !(openFlags & (kOpenCreate | kOpenReadWrite | kOpenWrite));
    // Only read opens of exactly the start name get the offset; writers and other files open at
    // zero. A seek that does not land on the offset fails the open with EINVAL.
    if (reading && FStartOffset > 0 && name == FStartName) {
        if (s->Seek(FStartOffset, soBeginning) != FStartOffset) {
            err = EINVAL;
            return -1;
        }
        // Remembered so CabSeek can hide the offset from the library.
        FStarts[h] = FStartOffset;
    }
    FFiles[h] = std::move(s);
    return h;
}

uint32_t TStreamCabinetFileHandler::CabRead(INT_PTR hf, void* buffer, uint32_t count, int& err) {
    auto it = FFiles.find(hf);
    // An unknown handle, or a count too large for int, gives -1 without setting err.
    if (it == FFiles.end() || count > 0x7FFFFFFF) return uint32_t(-1);
    errno = 0;
    const int n = it->second->Read(buffer, int(count));
    if (n < 0) {
        err = errno;
        return uint32_t(-1);
    }
    // A short read still returns what was read; err then takes errno, which stays 0 unless the
    // read set it.
    if (uint32_t(n) < count) err = errno;
    return uint32_t(n);
}

uint32_t TStreamCabinetFileHandler::CabWrite(INT_PTR hf, const void* buffer, uint32_t count, int& err) {
    auto it = FFiles.find(hf);
    // Same checks and short-count handling as CabRead.
    if (it == FFiles.end() || count > 0x7FFFFFFF) return uint32_t(-1);
    errno = 0;
    const int n = it->second->Write(buffer, int(count));
    if (n < 0) {
        err = errno;
        return uint32_t(-1);
    }
    if (uint32_t(n) < count) err = errno;
    return uint32_t(n);
}

int TStreamCabinetFileHandler::CabClose(INT_PTR hf, int& err) {
    auto it = FFiles.find(hf);
    if (it == FFiles.end()) {
        err = EBADF;
        return -1;
    }
    // Erasing the entry destroys the owned stream; its start offset goes too, so a later handle
    // with the same value gets no stale offset.
    FFiles.erase(it);
    FStarts.erase(hf);
    return 0;
}

// Origins 0, 1 and 2 are passed to TSeekOrigin by value. Only start-relative seeks are shifted
// going in, but every result is shifted back: with offset 1000, seeking to 0 from the start asks
// the stream for 1000, and the 1000 it returns is reported as 0.
int64_t TStreamCabinetFileHandler::CabSeek(INT_PTR hf, int64_t distance, int origin, int& err) {
    auto it = FFiles.find(hf);
    if (it == FFiles.end() || origin < 0 || origin > 2) return -1;
    const auto start = FStarts.find(hf);
    const int64_t base = start == FStarts.end() ? 0 : start->second;
    errno = 0;
    const int64_t p = it->second->Seek(origin == 0 ? distance + base : distance, TSeekOrigin(origin));
    // A start-relative seek that lands short sets err but still returns the shifted position.
    if (p < 0 || (origin == 0 && p != distance + base)) err = errno;
    return p < 0 ? p : p - base;
}

int TStreamCabinetFileHandler::CabDelete(const std::string& name, int& err) {
    if (::unlink(name.c_str()) != 0) {
        err = errno;
        return -1;
    }
    return 0;
}

// ---- TUnCab -------------------------------------------------------------------

TUnCab::TUnCab() = default;

// The context goes back to the library that made it, which can differ from the current Library.
TUnCab::~TUnCab() {
    if (FContext && FContextLibrary) FContextLibrary->FDIDestroy(FContext);
}

// A stop turns any notification into -1, which aborts the library's copy; unhandled types answer
// 0.
INT_PTR TUnCab::Notify(FDINOTIFICATIONTYPE type, FDINOTIFICATION& n) {
    if (GetCancel()) return -1;
    switch (type) {
        case fdintCABINET_INFO: return CabinetInfo(n);
        case fdintCOPY_FILE: return CopyFile(n);
        case fdintCLOSE_FILE_INFO: return CloseFileInfo(n);
        case fdintNEXT_CABINET: return NextCabinet(n);
        default: return 0;
    }
}

// Only the first info of a pass is kept, since ProcessArchive sets FFirstInfo before each copying
// FDICopy; its next name and path steer the loop to the following cabinet.
INT_PTR TUnCab::CabinetInfo(FDINOTIFICATION& n) {
    if (FFirstInfo) {
        FFirstInfo = false;
        FNextCab = n.psz1;
        FNextDisk = n.psz2;
        FCabPath = n.psz3;
        FSetId = n.setID;
        FCabIndex = n.iCabinet;
    }
    return GetCancel() ? -1 : 0;
}

INT_PTR TUnCab::CopyFile(FDINOTIFICATION& n) {
    // DOS date in the high 16 bits, time in the low, the same packing CloseFileInfo uses.
    const uint32_t dosDate = (uint32_t(n.date) << 16) | n.time;
    // Nothing is written in the listing pass: the raw name, attributes, size and date are queued
    // for the totals, and 0 tells the library to skip the file.
    if (FListing) {
        // Names are decoded once the whole cabinet has told its code page.
        StoredNames.Learn(n.psz1, n.attribs & 0x80 ? TNameDecoder::nfUtf8 : 0);
        FListed.push_back({n.psz1, uint16_t(n.attribs), int64_t(n.cb), dosDate});
        return GetCancel() ? -1 : 0;
    }
    const std::string name = CabNameToText(StoredNames, n.psz1, n.attribs, TranslateOemChar);
    std::string excluded;
    // Entries not matching are skipped with 0; when an exclusion applies, its path goes to
    // OnExcludeFile.
    if (!MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
        if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
        return GetCancel() ? -1 : 0;
    }
    // FFileResult 1 means the entry was chosen, 2 that its output is open; CloseFileInfo,
    // EndOpenOutput and the write callback act on these values.
    FFileResult = 1;
    FFileSize = uint32_t(n.cb);
    FileTotal = FFileSize;
    StoredName = name;
    // When SetCurrentFile declines, the entry is skipped.
    if (!SetCurrentFile(name)) return 0;
    // BeginFile is told whether attribute bit 0x10, the DOS directory bit, is set.
    if (!BeginFile((n.attribs & 0x10) != 0)) return GetCancel() ? -1 : 0;
    // Any output still open from an earlier entry is closed before the new one opens.
    EndOpenOutput();
    if (!OpenOutput(FOut, CurrentFile, FFileSize)) {
        // FEntriesWritten is stepped back so the failed entry is not counted.
        --FEntriesWritten;
        // A file that cannot be made (reported) costs only itself; without
        // the target folder nothing can be written, and the run stops here.
        if (!FOutputRefused && IsFileOutput() && !OutputRoot()) *CancelPtr = true;
        return 0;
    }
    FFileResult = 2;
    FWritten = 0;
    // Each output starts a fresh CRC.
    Crc32Register = kCrc32Start;
    auto* h = dynamic_cast<THandleStream32*>(FOut.get());
    // The library needs a handle other than 0 or -1 to go on; the write callback ignores it, so 1
    // serves when the output has no OS handle.
    return h && h->FHandle > 0 ? INT_PTR(h->FHandle) : INT_PTR(1);
}

INT_PTR TUnCab::CloseFileInfo(FDINOTIFICATION& n) {
    // Extracted only if the output was open, no write failed and exactly the declared size
    // arrived; 100 of 120 bytes counts as not extracted.
    const bool extracted = FFileResult == 2 && !FWriteFailed && FWritten == FFileSize;
    const std::string shown = IsFileOutput() ? CurrentFile : StoredName;
    // Not kept when the run was stopped meanwhile or it could not be put
    // in place (reported): then it is not counted either.
    const bool kept = CloseOutputFile(FOut, CurrentFile, n.attribs, (uint32_t(n.date) << 16) | n.time);
    if (!kept) --FEntriesWritten;
    // Without OnEnd, a file not fully extracted is reported as a CRC failure.
    if (OnEnd)
        OnEnd(shown, extracted && kept);
    else if (!extracted)
        ReportStatus(shown, {msg::CrcFailed}, VolumeName, TErrorEnds::Entry);
    FFileResult = 0;
    // FFileResult returns to 0 before the library goes on, so EndOpenOutput does not treat this
    // file as cut short.
    return 1;
}

INT_PTR TUnCab::NextCabinet(FDINOTIFICATION& n) {
    // The library's suggested folder (psz3) and name (psz1) form the default, which the user may
    // change in RequestVolume; the timer is paused during the wait.
    std::string name = CabinetInFolder(n.psz3.empty() ? std::string() : AppendBackslash(n.psz3), n.psz1);
    Timer.Pause();
    const bool chosen = RequestVolume(name, *VolumeNumber + 1);
    Timer.Resume();
    if (!chosen) {
        // Refusing marks the set broken and aborts the copy with -1.
        FBrokenSet = true;
        return -1;
    }
    // Remembered under the uppercased suggested name, so the loop in ProcessArchive, which meets
    // the same next name, uses this choice without asking again.
    FChosenVolumes[Upper(n.psz1)] = name;
    // The library is handed the chosen file split into name and folder.
    n.psz1 = FilePart(name);
    n.psz3 = FolderPart(name);
    return 0;
}

void TUnCab::EndOpenOutput() {
    if (FFileResult == 2) {
        // Cut short: by a failed read or write (reported as such), by the
        // library giving up, or by a stop. Nothing of the file stays and it
        // is not counted.
        --FEntriesWritten;
        const bool failed = ReadFailed() || OutputFailed();
        const std::string shown = IsFileOutput() ? CurrentFile : StoredName;
        CloseOutputFile(FOut, CurrentFile, 0x20, 0, std::nullopt, true);
        if (failed && OnEnd) OnEnd(shown, false);
    } else if (FOut) {
        CloseOutputFile(FOut, CurrentFile, 0x20, 0, std::nullopt, true);
    }
    // Reset so a second call does nothing.
    FFileResult = 0;
}

// Reads and clears the library's error record, so each error is judged once; it either returns,
// possibly after a report, or reports and throws ECabinetError.
void TUnCab::JudgeError() {
    if (!FErf.fError) return;
    const int code = FErf.erfOper, type = FErf.erfType;
    FErf = ERF{};
    // The library gave up at a read reported as failed: nothing more to say.
    if (ReadFailed()) return;
    // A user abort ends quietly and clears FBrokenSet.
    if (code == FDIERROR_USER_ABORT) {
        FBrokenSet = false;
        return;
    }
    if (GetCancel()) return;
    // Corruption is reported for the entry without throwing.
    if (code == FDIERROR_CORRUPT_CABINET) {
        ReportStatus(ArchiveFile, {msg::CorruptInput, CurrentFile}, VolumeName, TErrorEnds::Entry);
        return;
    }
    const ECabinetError e(code, type);
    // The output write that failed was told by WriteBlock.
    if (code == FDIERROR_TARGET_FILE && OutputFailed()) throw e;
    // The code picks the message: a missing cabinet gives ErrorOpening, a target-file error
    // ErrorWriting, any other BadFileHeader.
    const int report = code == FDIERROR_CABINET_NOT_FOUND ? msg::ErrorOpening
                       : code == FDIERROR_TARGET_FILE     ? msg::ErrorWriting
                                                          : msg::BadFileHeader;
    ReportStatus(ArchiveFile, {report, e.what()}, VolumeName, TErrorEnds::Entry);
    throw e;
}

// Both parameters go unused; the cabinet comes from ArchiveFile and OffsetStart.
void TUnCab::ProcessArchive(TStream32*, int) {
    if (!Library || !Library->Loaded || (Library->FDILoad && !Library->FDILoad()))
        ReportStatus(ArchiveFile, {kCabinetDllMissing}, "0", TErrorEnds::Run);
    Crc32Register = kCrc32Start;
    FChosenVolumes.clear();
    FBrokenSet = false;
    FRaised = nullptr;
    // The decompression context is kept across calls and rebuilt only when none exists or Library
    // changed.
    if (!FContext || FContextLibrary != Library) {
        if (FContext && FContextLibrary) FContextLibrary->FDIDestroy(FContext);
        FContextLibrary = Library;
        FErf = ERF{};
        // The callbacks capture this, so the context must not outlive the object; the destructor
        // destroys it.
        FContext = Library->FDICreate(
            [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); },
            [this](const std::string& name, int flags, int) {
                int err = 0;
                return FHandler.CabOpen(name, flags, fmShareDenyWrite, err);
            },
            [this](INT_PTR hf, void* b, uint32_t n) -> uint32_t {
                int err = 0;
                try {
                    return FHandler.CabRead(hf, b, n, err);
                } catch (...) {
                    // Nothing crosses the library: the failure is reported
                    // here (a refused read as a read error), and the
                    // library gives up.
                    ReportCurrentException(FFileResult == 2 ? CurrentFile : ArchiveFile);
                    return uint32_t(-1);
                }
            },
            // Every write carries the current file's data, whatever the handle.
            [this](INT_PTR, const void* b, uint32_t n) -> uint32_t {
                // Writes with no open output, during a stop, or too large for int fail with -1.
                if (GetCancel() || FFileResult != 2 || n > 0x7FFFFFFF) return uint32_t(-1);
                int done = 0;
                try {
                    done = WriteBlock(FOut.get(), b, true, int(n), 32);
                } catch (...) {
                    // A full disk ends the run: held until the library gave
                    // up and the cut file is gone.
                    FRaised = std::current_exception();
                }
                // A partial write counts as failure; FWriteFailed keeps CloseFileInfo from calling
                // the file extracted.
                if (done != int(n)) {
                    FWriteFailed = true;
                    return uint32_t(-1);
                }
                // Progress counts the current file's bytes against FFileSize, and BytesToDo falls
                // by the same amount.
                FWritten += n;
                BytesToDo -= n;
                DoProgress(ArchiveTotal, FFileSize, FWritten);
                return n;
            },
            [this](INT_PTR hf) {
                int err = 0;
                return FHandler.CabClose(hf, err);
            },
            [this](INT_PTR hf, int64_t d, int origin) {
                int err = 0;
                return FHandler.CabSeek(hf, d, origin, err);
            },
            int(CpuType) - 1, &FErf);
        // On failure FErf holds the reason; JudgeError reports it and may throw.
        if (!FContext) {
            FContextLibrary.reset();
            JudgeError();
            return;
        }
    }
    // A cabinet behind a stub or other data is read from where it starts.
    FHandler.SetCabinetStart(ArchiveFile, OffsetStart > 0 ? OffsetStart : 0);
    // Is it a cabinet at all?
    {
        int err = 0;
        // Opened through FHandler, so the start offset applies and FDIIsCabinet reads the header
        // as if at position 0.
        const INT_PTR hf = FHandler.CabOpen(ArchiveFile, 0, fmShareDenyWrite, err);
        if (hf == -1)
            ReportStatus(ArchiveFile, {msg::ErrorOpening, OpenFailureReason(ArchiveFile, err)}, ArchiveFile,
                         TErrorEnds::Run);
        FDICABINETINFO info;
        const bool isCab = Library->FDIIsCabinet(FContext, hf, &info);
        // The handle is closed before the answer is acted on, so nothing stays open when the file
        // is not a cabinet.
        if (FHandler.CabClose(hf, err) != 0) ReportStatus(ArchiveFile, {msg::ErrorClosing}, ArchiveFile, TErrorEnds::Run);
        if (!isCab) {
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, ArchiveFile, TErrorEnds::Entry);
            return;
        }
    }
    // A later cabinet of a set is extracted with the set from its first.
    std::string current = OffsetStart > 0 ? ArchiveFile : FirstCabinetOf(ArchiveFile);
    auto notify = [this](FDINOTIFICATIONTYPE t, FDINOTIFICATION& n) { return Notify(t, n); };
    // One cabinet per round; the next name from CabinetInfo, or the user's choice, becomes the
    // following round's file.
    for (int cabinets = 0; cabinets < kMaxCabinets; ++cabinets) {
        VolumeName = current;
        const std::string name = FilePart(current), path = FolderPart(current);
        // Listing pass: the totals of what this cabinet holds for us.
        FListing = true;
        ArchiveTotal = BytesToDo = 0;
        FListed.clear();
        StoredNames.Reset();
        // The cabinet is given to the library as name and folder, split by FilePart and
        // FolderPart.
        const bool listed = Library->FDICopy(FContext, name, path, 0, notify, nullptr, this);
        FListing = false;
        if (!listed) {
            JudgeError();
            return;
        }
        // Settle fixes the code page from all names learnt, before any name is decoded.
        StoredNames.Settle();
        // Totals use the same filter as CopyFile, so progress matches what the copy pass writes:
        // entries of 10 and 20 bytes with the first excluded give ArchiveTotal 20.
        for (const TListed& f : FListed) {
            const std::string text = CabNameToText(StoredNames, f.Raw, f.Attribs, TranslateOemChar);
            std::string excluded;
            if (!MatchEntryPath(text, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
                if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
                continue;
            }
            ArchiveTotal += f.Size;
            BytesToDo += f.Size;
            // Comparing whole DOS values orders by date first, then time, since the date sits in
            // the high bits.
            if (f.DosDate > NewestFileDate) NewestFileDate = f.DosDate;
        }
        FListed.clear();
        // Reset so CabinetInfo keeps this pass's next-cabinet fields only.
        FFirstInfo = true;
        FNextCab.clear();
        const bool copied = Library->FDICopy(FContext, name, path, 0, notify, nullptr, this);
        // Closes whatever the copy left open before a held exception is rethrown.
        EndOpenOutput();
        if (FRaised) std::rethrow_exception(std::exchange(FRaised, nullptr));
        if (!copied) JudgeError();
        // The set ends on a stop, a failed copy, no next cabinet, or a next name equal to this one
        // apart from case, which would loop forever.
        if (GetCancel() || !copied || FNextCab.empty() || Upper(FNextCab) == Upper(name)) return;
        // A cabinet already chosen in NextCabinet is reused without asking again.
        auto it = FChosenVolumes.find(Upper(FNextCab));
        std::string next;
        if (it != FChosenVolumes.end()) {
            next = it->second;
        } else {
            // Otherwise the default lies in the folder the cabinet named, or beside the current
            // cabinet when it named none.
            next = CabinetInFolder(FCabPath.empty() ? path : AppendBackslash(FCabPath), FNextCab);
            Timer.Pause();
            const bool chosen = RequestVolume(next, *VolumeNumber + 1);
            Timer.Resume();
            if (!chosen) return;
        }
        current = next;
    }
    // Reached only after kMaxCabinets rounds without the set ending.
    ReportStatus(ArchiveFile, {msg::MaxVolumes}, VolumeName, TErrorEnds::Entry);
}

// ---- TCabInterface ------------------------------------------------------------

bool TCabInterface::GetNextCabinet(CCAB&, std::string&, uint32_t, bool& abort) {
    // The base refuses any further cabinet: abort is set and false returned.
    abort = true;
    return false;
}

void TCabInterface::GetTempFileName(std::string& name, bool& ok) {
    name = GetTempFilename(GetTempDir());
    // An empty name means no temporary file could be named.
    ok = !name.empty();
}

INT_PTR TCabInterface::GetOpenInfo(const std::string& name, uint16_t& date, uint16_t& time, uint16_t& attributes,
                                   INT_PTR& handle, int& err) {
    struct stat st {};
    // The source is stat'ed first for its times and mode, then opened through FHandler; a failure
    // in either step is reported and gives -1.
    if (::stat(name.c_str(), &st) != 0) {
        err = errno;
        handle = -1;
        ReportStatus(name, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return -1;
    }
    handle = FHandler.CabOpen(name, 0, fmShareDenyNone, err);
    if (handle == -1) {
        ReportStatus(name, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return -1;
    }
    // The modification time becomes a DOS date/time after GetDateToStore, split into its two
    // 16-bit halves.
    const uint32_t dos = GetDateToStore(FileTimeToDosDateTime(int64_t(st.st_mtime)));
    date = uint16_t(dos >> 16);
    time = uint16_t(dos);
    // Attributes come from POSIX: 0x20 always, 0x01 when the owner cannot write, 0x02 for a name
    // starting with a dot, 0x40 when the owner can execute. Mode 0555 on ".x" gives 0x63.
    attributes = 0x20;
    if (!(st.st_mode & S_IWUSR)) attributes |= 0x01;
    // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is used.
    const std::string file = name.substr(name.find_last_of('/') + 1);
    if (!file.empty() && file[0] == '.') attributes |= 0x02;
    if (st.st_mode & S_IXUSR) attributes |= 0x40;
    return handle;
}

// ---- TMakeCab -------------------------------------------------------------------

TMakeCab::TMakeCab() {
    FOwnDefaultExt = ".cab";
    SetDefaultExt(".CAB");
    // One bit per method number; the four methods listed are the ones accepted.
    FSupportedMethods = (1u << cmStore) | (1u << cmMsZip) | (1u << cmLzx) | (1u << cmQuantum);
    SetCompressMethod(cmMsZip);
    ArcType = atCab;
    IncludeHiddenDirs = false;
    StoredDirNames = sdRelative;
    RecurseDirs = true;
}

TMakeCab::~TMakeCab() {
    if (FContext && Library) Library->FCIDestroy(FContext);
}

// Packs settings into the library's type word: LZX puts its level in the high byte; Quantum puts
// memory in the high byte, level in bits 4–7 and a QuantumType code in bits 0–3. Memory 21, level
// 7 and code 3 give 21*256+7*16+3 = 5491.
uint16_t TMakeCab::CompressionType() const {
    switch (CompressMethod()) {
        case cmMsZip: return tcompTYPE_MSZIP;
        case cmLzx: return uint16_t(FLzxLevel * 256 + tcompTYPE_LZX);
        case cmQuantum: {
            const int t = QuantumType == ctStore ? 0 : QuantumType == ctMsZip ? 1 : 3;
            return uint16_t(FQuantumMemory * 256 + FQuantumLevel * 16 + t);
        }
        default: return tcompTYPE_NONE;
    }
}

bool TMakeCab::GetNextCabinet(CCAB& params, std::string& newCabName, uint32_t previousEstimate, bool& abort) {
    // abort starts true, so with no handler no new cabinet is made.
    abort = true;
    if (OnGetNextCabinet) OnGetNextCabinet(params, newCabName, previousEstimate, abort);
    if (abort) {
        // Clearing both names leaves the library no next target.
        params.szCab.clear();
        params.szCabPath.clear();
        return false;
    }
    params.szCab = FilePart(newCabName);
    params.szCabPath = FolderPart(newCabName);
    return true;
}

// Reads the cabinet headers itself, without the library, and calls OnRead for each file with its
// offset and a running count from 1.
void TMakeCab::ListCabinet() {
    if (!OnRead) {
        ReportStatus(ArchiveFile, {msg::EventNotAssigned, "OnRead"}, "0", TErrorEnds::Entry);
        return;
    }
    TFileStream32 s(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) {
        ReportStatus(ArchiveFile, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return;
    }
    TCabRawHeader h;
    // ReadCabHeaders reads through this lambda, which seeks before every read.
    auto readAt = [&](int64_t off, void* b, int n) {
        s.SetPosition(off);
        return s.Read(b, n);
    };
    if (!ReadCabHeaders(readAt, s.GetSize(), h, true)) {
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
        return;
    }
    int count = 0;
    for (const auto& f : h.List) {
        if (GetCancel()) break;
        // A file continued from the cabinet before was reported there.
        if (f.Folder == kCabContinuedFromPrev || f.Folder == kCabContinuedPrevAndNext) continue;
        // A fresh decoder for each name, so nothing is learnt across names.
        CurrentFile = CabNameToText(TNameDecoder(), f.Name, f.Attribs, TranslateOemChar);
        OnRead(int64_t(f.Offset), ++count);
    }
}

bool TMakeCab::WriteArchive(TCompHeaderObj& list) {
    if (!Library || !Library->Loaded) ReportStatus(ArchiveFile, {kCabinetDllMissing}, "0", TErrorEnds::Run);
    // A read request lists an existing cabinet; for a missing one it returns true with nothing
    // listed.
    FNewArchive = !FileExists(ArchiveFile);
    if (Switch == swDelete) ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Run);
    if (Switch == swRead) {
        if (!FNewArchive) ListCabinet();
        return true;
    }
    if (Library->FCILoad && !Library->FCILoad()) ReportStatus(ArchiveFile, {kCabinetDllMissing}, "0", TErrorEnds::Run);
    // libgcab writes stored and MSZIP folders only.
    if (CompressMethod() == cmLzx || CompressMethod() == cmQuantum) {
        ReportStatus(ArchiveFile, {msg::UnsupportedMethod, MethodName}, "0", TErrorEnds::Entry);
        return false;
    }
    if (!FNewArchive && !IsFileWriteable(ArchiveFile)) {
        if (!OnNonWriteableArchive) {
            ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Entry);
            return false;
        }
        bool write = false;
        OnNonWriteableArchive(ArchiveFile, write);
        if (!write) return false;
        struct stat st {};
        // The owner write bit is added, keeping the other mode bits.
        if (::stat(ArchiveFile.c_str(), &st) != 0 || ::chmod(ArchiveFile.c_str(), st.st_mode | S_IWUSR) != 0) {
            ReportStatus(ArchiveFile, {msg::ErrorWriting, SystemErrorText(errno)}, "0", TErrorEnds::Entry);
            return false;
        }
    }
    StoreEmptySubDirs = false;
    if (OnActivate) OnActivate();
    if (OnElapsedTime) Timer.Start();
    // Finish runs on every return from here on, by exception too: it destroys the context, stops
    // the timer and calls OnElapsedTime and OnDeactivate.
    struct Finish {
        TMakeCab& c;
        ~Finish() {
            if (c.FContext) c.Library->FCIDestroy(c.FContext);
            c.FContext = nullptr;
            c.Timer.Stop();
            if (c.OnElapsedTime) c.OnElapsedTime(float(c.Timer.ElapsedSeconds()));
            if (c.OnDeactivate) c.OnDeactivate();
        }
    } finish{*this};
    FParams = CCAB{};
    FParams.fFailOnIncompressible = FailOnIncompressible ? 1 : 0;
    // Written where a link under the archive's name leads.
    FParams.szCab = FilePart(FWriteTarget);
    FParams.szCabPath = FolderPart(FWriteTarget);
    FErf = ERF{};
    // The file-placed callback does nothing; file access goes through FHandler, and the library
    // reports failures in FErf.
    FContext = Library->FCICreate(
        &FErf, [](CCAB&, const std::string&, int32_t, bool) { return 0; },
        [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); },
        [this](const std::string& name, int flags, int, int& err) {
            return FHandler.CabOpen(name, flags, fmShareDenyNone, err);
        },
        [this](INT_PTR hf, void* b, uint32_t n, int& err) -> uint32_t {
            // A stop fails the read, so the library gives up adding.
            if (GetCancel()) {
                err = -1;
                return uint32_t(-1);
            }
            return FHandler.CabRead(hf, b, n, err);
        },
        [this](INT_PTR hf, const void* b, uint32_t n, int& err) { return FHandler.CabWrite(hf, b, n, err); },
        [this](INT_PTR hf, int& err) { return FHandler.CabClose(hf, err); },
        [this](INT_PTR hf, int64_t d, int origin, int& err) { return FHandler.CabSeek(hf, d, origin, err); },
        [this](const std::string& name, int& err) { return FHandler.CabDelete(name, err); },
        [this](std::string& name) {
            bool ok = false;
            GetTempFileName(name, ok);
            return ok;
        },
        FParams, this);
    if (!FContext) {
        ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Entry);
        return false;
    }
    // ScanFiles fills list; only entries with Action 0 whose name does not end in '/' are
    // compressed.
    ScanFiles(list);
    if (GetCancel() || list.Count() == 0) return false;
    for (int i = 0; i < list.Count() && !GetCancel(); ++i) {
        if (list.GetFileInfo(i).Action != 0) continue;
        bool done = false;
        auto& item = list.GetItem(i);
        if (!item.FullName.empty() && item.FullName.back() == '/') continue;
        TMemoryStream32 unused;  // the library writes the cabinet itself
        if (CompressItem(unused, i, done, list) && done) {
            ++CompressedCount;
            // Removed by the run once the cabinet is in place, as by every writer.
            if (Switch == swMove) MovedSources.push_back(item.FullName);
            // The list entry takes the stored name set while compressing.
            item.FullName = EntryStoredName;
        } else {
            // Action 2 marks the entry as not added.
            list.GetFileInfo(i).Action = 2;
        }
    }
    if (GetCancel() || CompressedCount == 0) {
        // Nothing was added: the old cabinet stays as it was.
        CompressedCount = 0;
        return false;
    }
    // Drives progress during the flush, answering -1 on a stop to abort it.
    const auto status = [this](unsigned, uint32_t done, uint32_t total) -> int32_t {
        if (GetCancel()) return -1;
        DoProgress(ArchiveTotal, total, done);
        return 0;
    };
    const bool flushed = Library->FCIFlushCabinet(
        FContext, false, [this](CCAB& p, uint32_t est) {
            std::string name;
            bool abort = true;
            return GetNextCabinet(p, name, est, abort) && !abort;
        },
        status);
    if (!flushed) {
        // Order matters: a stop wins, then a format limit, then ENOSPC or EDQUOT in erfType as a
        // full disk, else a general write error.
        const int code = GetCancel() || FErf.erfOper == FCIERR_USER_ABORT ? msg::UserCanceled
                         : FErf.erfOper == FCIERR_CAB_FORMAT_LIMIT          ? msg::UnsupportedArcType
                         : FErf.erfType == ENOSPC || FErf.erfType == EDQUOT ? msg::DiskFull
                                                                            : msg::ErrorWriting;
        // A limit is explained by CabLimitText; other codes get the system text for erfType.
        const std::string why = code == msg::UnsupportedArcType ? CabLimitText(FErf.erfType)
                                                                : SystemErrorText(int(FErf.erfType));
        if (!GetCancel()) ReportStatus(ArchiveFile, {code, why}, "0", TErrorEnds::Entry);
        CompressedCount = 0;
        FPassFailed = true;
        return false;
    }
    return true;
}

bool TMakeCab::CompressFile(TStream32&, int index, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    FileTotal = 0;
    {
        struct stat st {};
        // Size for progress and BytesToDo; a failed stat leaves 0.
        if (::stat(item.FullName.c_str(), &st) == 0) FileTotal = st.st_size;
    }
    static const char* const kNames[] = {"Stored", "MsZIP", "Lzx", "Quantum"};
    const uint16_t type = CompressionType();
    // The low four bits of the type word are the method; masking with 3 keeps the table index in
    // range.
    MethodNumber = type & 0x0F;
    MethodName = kNames[MethodNumber & 3];
    // libgcab marks every name beyond ASCII as UTF-8, so such names are
    // stored in UTF-8 whatever TranslateOemChar says.
    std::string stored = ToUnixSlashes(EntryStoredName);
    bool utf8 = false;
    // Any byte from 0x80 marks the name as UTF-8: "é" stored as two UTF-8 bytes sets it, plain
    // ASCII does not.
    for (unsigned char c : stored) utf8 = utf8 || c >= 0x80;
    bool ok = Library->FCIAddFile(
        FContext, item.FullName, stored, false,
        [this](CCAB& p, uint32_t est) {
            std::string name;
            bool abort = true;
            return GetNextCabinet(p, name, est, abort) && !abort;
        },
        [this](unsigned, uint32_t, uint32_t) -> int32_t { return GetCancel() ? -1 : 0; },
        [this, utf8](const std::string& name, uint16_t& date, uint16_t& time, uint16_t& attribs, int& err) {
            INT_PTR handle = -1;
            GetOpenInfo(name, date, time, attribs, handle, err);
            // Bit 0x80 is the same flag CabNameToText reads back.
            if (utf8) attribs |= 0x80;
            return handle;
        },
        type);
    // An open failure of the source is not reported again here, since GetOpenInfo already did.
    if (!ok && !GetCancel() && FErf.erfOper == FCIERR_CAB_FORMAT_LIMIT)
        ReportStatus(item.FullName, {msg::UnsupportedArcType, CabLimitText(FErf.erfType)}, "0", TErrorEnds::Entry);
    else if (!ok && !GetCancel() && FErf.erfOper != FCIERR_OPEN_SRC)
        ReportStatus(item.FullName, {FErf.erfOper == FCIERR_BAD_COMPR_TYPE ? msg::UnsupportedMethod : msg::ErrorReading}, "0", TErrorEnds::Entry);
    if (ok && !GetCancel() && OnRead) OnRead(0, 0);
    ok = ok && !GetCancel();
    // BytesToDo falls by the file's size whether or not it was added.
    BytesToDo -= FileTotal;
    if (OnEnd) OnEnd(item.FullName, ok);
    EntryStoredName = ToUnixSlashes(EntryStoredName);
    return ok;
}

}  // namespace telvo::arc
