/*
 * Shared machinery of the archive components: a pausable elapsed-time timer, block reads and
 * writes, progress relays, error reporting, temporary folders and files, and putting a finished
 * temporary archive in place. On the read side, ReadBlock decrypts with the password XOR or the
 * zip cipher and updates the CRC. A decoder then hands the data to WriteBlock, which translates
 * line ends, routes by OutputMode and updates the CRC on the untranslated bytes. Failures caught
 * anywhere become a status through CurrentFailure and reach OnError through ReportStatus, which
 * may end the entry or the whole run. All of this reads and writes the inherited TRunState, and
 * ResetCounters clears it before a run.
 */
#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "archive/engine/zipcrypt.h"
#include "common/fileio.h"

#include "platform/folders.h"

namespace telvo::arc {

namespace {
// True for the kinds whose entry data uses the zip cipher; the block reads and writes use this to
// choose ZipKeys.
bool IsZipCipherKind(TArcType t) { return KindHas(t, ktZipCipher); }
}  // namespace

// True for the kinds that carry zip records.
bool TRegisterArc::IsZipKind() const { return KindHas(ArcType, ktZipRecords); }

// ---- timer ------------------------------------------------------------------

TArcTimer::TArcTimer() {
    // The default clock is steady_clock in milliseconds, so a change of the wall clock does not
    // move the elapsed time.
    TickSource = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
}

// Each Start begins afresh: elapsed time is cleared and any pause is forgotten.
void TArcTimer::Start() {
    FStart = TickSource();
    FElapsed = 0;
    FRunning = true;
    FPaused = false;
}

// A paused timer is resumed first, so the paused span is not counted. Example: start at 1000,
// pause at 3000, resume at 5000 (FStart becomes 3000), stop at 7000, giving 4.0 seconds.
void TArcTimer::Stop() {
    if (!FRunning) return;
    if (FPaused) Resume();
    FElapsed = double(TickSource() - FStart) / 1000.0;
    FRunning = false;
}

void TArcTimer::Pause() {
    // Does nothing when the timer is not running or already paused, so a second Pause cannot move
    // FPausedAt.
    if (!FRunning || FPaused) return;
    FPausedAt = TickSource();
    FPaused = true;
}

void TArcTimer::Resume() {
    if (!FPaused) return;
    // Moves the start forward by the length of the pause.
    FStart += TickSource() - FPausedAt;
    FPaused = false;
}

// ---- TRegisterArc -----------------------------------------------------------

TRegisterArc::TRegisterArc() : VolumeNumber(&FVolumeNumber) {}

// ---- TZipCommon -------------------------------------------------------------

TZipCommon::TZipCommon() {
    // Only relays: a window's loop is no business of a component, which may
    // run on a job's thread.
    ProgressMethod = [this](uint8_t byFile, uint8_t byArchive) {
        // Relays only when OnProgress is assigned; an unassigned event makes progress a no-op.
        if (OnProgress) OnProgress(byFile, byArchive);
    };
    // A disk manager's status is reported as ending the entry only, with code and the extended
    // text e.
    DiskManager.ReportStatusMethod = [this](const std::string& f, const std::string& e,
                                       const std::string& v, int code) { ReportStatus(f, {code, e}, v, TErrorEnds::Entry); };
    DiskManager.DiskInDrvEvent = [this](bool& abort) {
        // Answers false when no handler is assigned, so the disk manager knows nobody answered;
        // true once the handler has set abort.
        if (!OnDiskInDrvErr) return false;
        OnDiskInDrvErr(abort);
        return true;
    };
    DiskManager.WriteProtectEvent = [this](bool& abort) {
        if (!OnDiskWriteProtectErr) return false;
        OnDiskWriteProtectErr(abort);
        return true;
    };
    DiskManager.DriveNotAccessibleEvent = [this](const std::string& question) {
        // Stays false unless a handler says otherwise, so an unanswered drive is not read again.
        bool retry = false;
        if (OnDriveNotAccessible) OnDriveNotAccessible(question, retry);
        return retry;
    };
}

void TZipCommon::ResetCounters() {
    *CancelPtr = false;
    FReadFailed = FWriteFailed = false;
    FilesProcessed = 0;
    ArchiveTotal = FileTotal = BytesToDo = 0;
    LastFilePercent = LastArchivePercent = 0;
    NewestFileDate = 0;
}

void TZipCommon::SetCancel(bool value) {
    *CancelPtr = value;
    // Setting the flag reports UserCanceled as ending the entry only, so SetCancel itself never
    // raises.
    if (value) ReportStatus(CurrentFile, {msg::UserCanceled}, VolumeName, TErrorEnds::Entry);
}

int TZipCommon::ReadBlock(TStream32& stream, void* buffer, int count, int crcWidth, bool decrypt) {
    int n = 0;
    try {
        // An exception from the stream is turned into a status and reported. It is raised again
        // only when the system refused the read and that was not yet reported, and the run is not
        // cancelled. Otherwise the read counts as zero bytes.
        n = stream.Read(buffer, count);
    } catch (...) {
        // The data ends here; the reason is reported, not taken for an end.
        const TArcStatus failure = CurrentFailure();
        // Falls back to the archive's name when no entry is at hand.
        ReportStatus(CurrentFile.empty() ? ArchiveFile : CurrentFile, failure, VolumeName, TErrorEnds::Entry);
        // A refused read ends the entry: what came before is not its whole
        // data. The decoder in between only unwinds.
        if (ReadFailed() && !failure.Reported && !GetCancel())
            throw E_RAISE(ArcMessage(msg::ErrorReading), msg::ErrorReading);
        n = 0;
    }
    // A negative count becomes zero, so neither the cipher nor the CRC sees any bytes.
    if (n < 0) n = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    if (decrypt && n > 0) {
        if (KindHas(ArcType, ktPasswordXor)) {
            if (!Password.empty())
                for (int i = 0; i < n; ++i) {
                    // Each byte is XORed with the password byte at ArjPasswordPos, cycling through
                    // the password. The position persists across calls, so data split into blocks
                    // decrypts as if read whole. Example: a two-byte password at position 1 with n
                    // = 3 uses bytes 1, 0, 1 and leaves the position at 0.
                    p[i] ^= uint8_t(Password[size_t(ArjPasswordPos)]);
                    ArjPasswordPos = (ArjPasswordPos + 1) % int(Password.size());
                }
        } else if (IsZipCipherKind(ArcType)) {
            ZipKeys().DecryptBuffer(p, n);
        }
    }
    // The CRC covers the decrypted bytes; width 0, as UnStore passes, skips it.
    UpdateCrc(crcWidth, p, n);
    return n;
}

void TZipCommon::UpdateCrc(int width, const void* buffer, long count) {
    // Any width other than 16 or 32 leaves both registers untouched.
    if (width == 16)
        UpdateCrc16(buffer, count, Crc16Register);
    else if (width == 32)
        UpdateCrc32(buffer, count, Crc32Register);
}

int TZipCommon::WriteBlock(TStream32* stream, const void* buffer, bool isEntryData, int count,
                           int crcWidth) {
    // Zero or negative counts write nothing and report nothing.
    if (count <= 0) return 0;
    const auto* src = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> translated;
    const uint8_t* data = src;
    int len = count;
    if (AsciiTranslation) {
        // The reservation is only an estimate; the vector still grows when more line feeds need a
        // CR.
        translated.reserve(size_t(count) + size_t(count) / 8);
        for (int i = 0; i < count; ++i) {
            // The byte before the first one comes from FLastWasCR, so a CR ending one block and an
            // LF starting the next are not doubled. Example: "a\nb\r\n" becomes "a\r\nb\r\n".
            const bool prevCR = i > 0 ? src[i - 1] == '\r' : FLastWasCR;
            if (src[i] == '\n' && !prevCR) translated.push_back('\r');
            translated.push_back(src[i]);
        }
        // Carried to the next call; it is safe to index because count is at least 1 here.
        FLastWasCR = src[count - 1] == '\r';
        data = translated.data();
        len = int(translated.size());
    }
    int written = 0;
    errno = 0;
    switch (OutputMode) {
        case omFiles:
        case omAppend:
        case omRecordStream:
        case omDataStream: {
            // omFiles and omAppend write to the stream passed in; the stream modes write to
            // OutStream from SetOutput. A null target writes zero bytes, which counts as a failure
            // below.
            TStream32* target = (OutputMode == omFiles || OutputMode == omAppend) ? stream : OutStream;
            written = target ? target->Write(data, len) : 0;
            break;
        }
        case omMemory:
            if (OutMemory) {
                // Nothing here bounds the copy: the caller's memory must hold all translated
                // bytes. The pointer advances, so consecutive blocks append.
                std::memcpy(OutMemory, data, size_t(len));
                OutMemory += len;
                written = len;
            }
            break;
        case omTest:
            // A test discards the data but counts it as written, so no failure is reported.
            written = len;
            break;
        default:
            // An unknown mode writes nothing, and since len is at least 1 that is reported as an
            // output failure.
            written = 0;
            break;
    }
    // Told once per entry: the blocks after a failed one fail alike, and
    // the decoder giving up on it (EDecodeFailure) is no new failure.
    if (written < len) ReportOutputFailure(errno);
    // The CRC is taken over the caller's untranslated bytes, so translation never changes it. It
    // is updated even after a failed write.
    if (isEntryData) UpdateCrc(crcWidth, src, count);
    // A full write answers the caller's count even when translation lengthened the data. A short
    // one answers the translated bytes actually written.
    return written == len ? count : written;
}

void TZipCommon::ReportOutputFailure(int error) {
    // Reports once until ResetCounters clears FWriteFailed.
    if (FWriteFailed) return;
    // Marked failed before a full disk ends the run: the entry's output
    // is then discarded, never put in place, and not counted.
    FWriteFailed = true;
    --FilesProcessed;
    // With Run, ReportStatus raises unless the run is cancelled, so the ErrorWriting report below
    // follows a full disk only in a cancelled run.
    if (error == ENOSPC || error == EDQUOT) ReportStatus(ArchiveFile, {msg::DiskFull, CurrentFile}, "0", TErrorEnds::Run);
    ReportStatus(CurrentFile, {msg::ErrorWriting, SystemErrorText(error)}, "0", TErrorEnds::Entry);
}

int TZipCommon::WriteBlockEncrypt(TStream32* stream, void* buffer, bool isEntryData, int count,
                                  int crcWidth) {
    // Encrypts the caller's buffer in place before writing, so the buffer no longer holds plain
    // data afterwards.
    if (isEntryData && EntryEncrypted && IsZipCipherKind(ArcType))
        ZipKeys().EncryptBuffer(static_cast<uint8_t*>(buffer), count);
    return WriteBlock(stream, buffer, isEntryData, count, crcWidth);
}

int TZipCommon::WriteBlockDecrypt(TStream32* stream, void* buffer, bool isEntryData, int count,
                                  int crcWidth) {
    // Decrypts in place before the write, so both the output and the CRC see plain data.
    if (isEntryData && EntryEncrypted && IsZipCipherKind(ArcType))
        ZipKeys().DecryptBuffer(static_cast<uint8_t*>(buffer), count);
    return WriteBlock(stream, buffer, isEntryData, count, crcWidth);
}

int64_t TZipCommon::UnStore(TStream32& stream, TStream32* outStream, int64_t packedSize,
                            bool encrypted, int crcWidth) {
    // The XOR cipher is undone on the read side and the zip cipher on the write side, through
    // EntryEncrypted. The read passes CRC width 0, so the CRC is taken once, at the write. The
    // answer is the bytes left unread: 0 when done, more after a cancel or a short read.
    const bool xorCipher = KindHas(ArcType, ktPasswordXor);
    std::vector<uint8_t> buf(32768);
    int64_t left = packedSize;
    // The caller's EntryEncrypted is saved here and restored on return.
    const bool saved = EntryEncrypted;
    EntryEncrypted = encrypted && !xorCipher;
    while (left > 0 && !GetCancel()) {
        // Blocks of at most 32768 bytes: 70000 packed bytes are read as 32768, 32768 and 4464.
        const int want = int(std::min<int64_t>(left, 32768));
        const int n = ReadBlock(stream, buf.data(), want, 0, encrypted && xorCipher);
        if (n <= 0) break;
        left -= n;
        BytesToDo -= n;
        WriteBlockDecrypt(outStream, buf.data(), true, n, crcWidth);
        DoProgress(ArchiveTotal, packedSize, packedSize - left);
    }
    EntryEncrypted = saved;
    return left;
}

int TZipCommon::ReadShortBuffer(TStream32& stream, uint8_t buffer[255], int count) {
    // The whole buffer is zeroed first, so bytes past what was read are zero. The count is clamped
    // to 0..255.
    std::memset(buffer, 0, 255);
    return stream.Read(buffer, std::clamp(count, 0, 255));
}

void TZipCommon::DoProgress(int64_t archiveTotal, int64_t fileTotal, int64_t fileDone) {
    try {
        LastFilePercent = Percent64(fileDone, fileTotal);
        // The archive percent comes from what is done of ArchiveTotal, that is ArchiveTotal minus
        // BytesToDo.
        LastArchivePercent = Percent64(archiveTotal - BytesToDo, archiveTotal);
        if (ProgressMethod) ProgressMethod(LastFilePercent, LastArchivePercent);
    } catch (...) {
        // A failing progress display must not end the operation, but it is told.
        ReportCurrentException(CurrentFile);
    }
}

void TZipCommon::ProgressByPosition(TStream32* stream) {
    // Gated on OnProgress, not on ProgressMethod, and on a stream being given; the stream's
    // position is the file progress.
    if (OnProgress && stream) DoProgress(ArchiveTotal, FileTotal, stream->Position());
}

void TZipCommon::ReportStatus(const std::string& fileName, const TArcStatus& status, const std::string& volumeId,
                              TErrorEnds ends) {
    // An Ok status is neither reported nor ends anything.
    if (status.Ok()) return;
    if (!status.Reported) {
        // The timer is paused while OnError runs, so time spent answering the user is not counted.
        // It is resumed also when the handler throws.
        Timer.Pause();
        const int code = GetCancel() ? msg::UserCanceled : status.Code;
        try {
            if (OnError) OnError(fileName, status.Extended, volumeId, code);
        } catch (...) {
            Timer.Resume();
            throw;
        }
        Timer.Resume();
    }
    // A cancelled operation unwinds quietly; the caller sees the cancel flag.
    if (ends == TErrorEnds::Run && !GetCancel()) throw E_RAISE(ArcMessage(status.Code), status.Code);
}

// Classifies the exception in flight by rethrowing it, so it must be called inside a catch
// handler. A bare throw with no active exception calls std::terminate.
TArcStatus TZipCommon::CurrentFailure(bool writingArchive) {
    try {
        throw;
    } catch (const EDecodeFailure& e) {
        // A decoder gives up on a failed output write that WriteBlock told.
        return {e.code(), {}, e.code() == msg::ErrorWriting && FWriteFailed};
    } catch (const E_RAISE& e) {
        // A code of 0 becomes UnknownError; an E_RAISE is always marked reported.
        return {e.code() ? e.code() : msg::UnknownError, {}, true};
    } catch (const EReadError& e) {
        // While writing an archive, a refused read gives no text and does not set FReadFailed.
        if (writingArchive) return TArcStatus::Failed(msg::ErrorReading);
        // An error number of 0 means the system gave no reason, so this is a stream error rather
        // than a refused read.
        if (e.Error() == 0) return TArcStatus::Failed(msg::StreamError, e.what());
        // ReadBlock checks this flag to decide whether to raise ErrorReading.
        FReadFailed = true;
        return TArcStatus::Failed(msg::ErrorReading, e.what());
    } catch (const EWriteError& e) {
        // The system's reason, when it gave one, says why the archive was not written.
        if (writingArchive) return TArcStatus::Failed(msg::ErrorWriting, e.Error() ? e.what() : "");
        return TArcStatus::Failed(msg::StreamError, e.what());
    } catch (const EStreamError& e) {
        return TArcStatus::Failed(msg::StreamError, e.what());
    } catch (const std::bad_alloc&) {
        return TArcStatus::Failed(msg::OutOfMemory);
    } catch (const std::exception& e) {
        return TArcStatus::Failed(msg::UnknownError, e.what());
    }
    // Anything else is no failure of ours but a signal of the caller (a
    // job's cancel, say): it travels on.
}

void TZipCommon::ReportCurrentException(const std::string& fileName) {
    ReportStatus(fileName, CurrentFailure(), VolumeName, TErrorEnds::Entry);
}

bool TZipCommon::CloseOutStream(std::unique_ptr<TStream32>& stream) {
    switch (OutputMode) {
        case omFiles:
        case omAppend: {
            auto* h = dynamic_cast<THandleStream32*>(stream.get());
            // Succeeds when the stream is no handle stream, is closed already, or closes cleanly.
            // The handle is set to -1 before the stream is freed.
            const bool ok = !h || h->FHandle < 0 || ::close(h->FHandle) == 0;
            if (h) h->FHandle = -1;
            stream.reset();
            return ok;
        }
        case omRecordStream:
        case omDataStream:
        case omMemory:
            // In these modes the caller owns the stream, which is left untouched; unknown modes
            // answer false.
            return true;
        default:
            return false;
    }
}

uint32_t TZipCommon::GetDateToStore(uint32_t fileDate) const {
    switch (DateAttribute) {
        case daSysDate: return DateTimeToDosDateTime(NowDateTime());
        // NewestFileDate is 0 after ResetCounters until something raises it.
        case daMaxFileDate: return NewestFileDate;
        default: return fileDate;
    }
}

std::string TZipCommon::GetTempDir() {
    // The cached folder is kept while it still exists; otherwise the platform's temporary folder
    // is read again.
    if (!FTempDir.empty() && DirExists(FTempDir)) return FTempDir;
    FTempDir = platform::TempFolder();
    return FTempDir;
}

void TZipCommon::SetTempDir(const std::string& dir) {
    std::string d = AppendBackslash(dir);
    if (!d.empty() && !DirExists(d)) {
        // Asked, not decided: unanswered, the folder is not made.
        bool create = false;
        if (OnCreateTempDir) OnCreateTempDir(d, create);
        if (create) CreateDirTree(d);
    }
    // When no usable folder results, FTempDir is cleared and the GetTempDir call falls back to the
    // platform folder.
    FTempDir = d.empty() || !DirExists(d) ? std::string() : d;
    GetTempDir();
}

std::string TZipCommon::GetTempFilename(const std::string& folder) {
    std::string name;
    const int fd = CreateTempArchive(folder, name);
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

int TZipCommon::CreateTempArchive(const std::string& folder, std::string& name) {
    std::string dir = folder.empty() ? GetTempDir() : AppendBackslash(folder);
    // A folder that is missing and cannot be made gives way to the temporary folder.
    if (!DirExists(dir) && !CreateDirTree(dir)) dir = GetTempDir();
    name = dir + "arcXXXXXX";
    const int fd = CreateLockedTempFile(name);
    // An empty name tells the caller that no file was created, besides the -1.
    if (fd < 0) name.clear();
    return fd;
}

void TZipCommon::RemoveStaleTemporaries() {
    try {
        // Sweeps the temporary folder first; an archive-less component stops after it.
        RemoveStaleTempFiles(GetTempDir(), false);
    } catch (const std::exception&) {
        // No temporary folder: nothing of ours can lie there, and nothing
        // failed; an operation that needs the folder reports its absence.
    }
    if (ArchiveFile.empty()) return;
    const std::string folder = FolderOf(ArchiveFile);
    // An archive without a folder part is swept in "./".
    RemoveStaleTempFiles(folder.empty() ? std::string("./") : folder, true);
    // Written through a link, the archive's temporaries lie where it leads.
    const std::string target = LinkTarget(ArchiveFile);
    if (!target.empty() && FolderOf(target) != folder)
        RemoveStaleTempFiles(FolderOf(target).empty() ? std::string("./") : FolderOf(target), true);
}

std::unique_ptr<TFileStream32> TZipCommon::OpenFileReadWrite(const std::string& fileName) {
    auto s = std::make_unique<TFileStream32>(fileName, fmOpenReadWrite | fmShareDenyWrite);
    if (!s->IsOpen()) {
        // Reported as ending the entry only; the null answer is the caller's signal.
        ReportStatus(fileName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return nullptr;
    }
    return s;
}

std::unique_ptr<TFileStream32> TZipCommon::OpenReadOnly(const std::string& fileName) {
    auto s = std::make_unique<TFileStream32>(fileName, fmOpenRead | fmShareDenyWrite);
    // The stream is returned even when it failed to open, so the caller must check IsOpen;
    // ArchiveSize is 0 then.
    ArchiveSize = s->IsOpen() ? s->GetSize() : 0;
    return s;
}

bool TZipCommon::EraseFile(const std::string& fileName, TDeleteOptions options) {
    // doAllowUndo moves the file to the trash; any other option unlinks it outright.
    if (options == doAllowUndo) {
        return platform::MoveToTrash(fileName);
    }
    return ::unlink(fileName.c_str()) == 0;
}

bool TZipCommon::HoldArchive(const std::string& archive, TArchiveLock& lock) {
    return lock.Acquire(
        archive, [&] { if (OnArchiveBusy) OnArchiveBusy(archive); }, [this] { return GetCancel(); });
}

bool TZipCommon::MoveTempFile(TStream32* tempStream, const std::string& archive, bool sameDrive,
                              const std::string& tempName) {
    // Cleared first, so a 0 after failure means no system reason is known.
    FPlaceError = 0;
    TArchiveLock hold;
    if (!HoldArchive(archive, hold)) return false;
    // An archive named through a link is written where the link leads.
    const std::string target = hold.Target();
    if (const TArcStatus fault = TargetStatus(target); !fault.Ok()) {
        // An empty target gets ELOOP, any other fault ENOENT.
        FPlaceError = target.empty() ? ELOOP : ENOENT;
        return false;
    }
    // Temporary files are private; the finished archive gets the old one's mode.
    const mode_t mode = ReplacingFileMode(target);
    // Same file system: the finished file is renamed over the archive.
    if (sameDrive && !tempName.empty()) {
        ::chmod(tempName.c_str(), mode);
        if (::rename(tempName.c_str(), target.c_str()) == 0) return true;
        // Only a cross-device rename (EXDEV) falls through to the copy; other rename errors fail
        // at once.
        if (errno != EXDEV) {
            FPlaceError = errno;
            return false;
        }
    }
    // Otherwise it is copied to a new file beside the archive, flushed, and
    // that one is renamed over the archive.
    std::unique_ptr<TFileStream32> ownSource;
    TStream32* source = tempStream;
    // An empty name or "NoName" means the data is read from tempStream itself.
    if (!tempName.empty() && tempName != "NoName") {
        ownSource = std::make_unique<TFileStream32>(tempName, fmOpenRead);
        if (!ownSource->IsOpen()) {
            FPlaceError = errno;
            return false;
        }
        source = ownSource.get();
    }
    if (!source) return false;
    std::string sibling = FolderOf(target);
    // The sibling is made in the target's folder, so the final rename never crosses file systems.
    sibling = (sibling.empty() ? std::string("./") : sibling) + ".arcXXXXXX";
    // Locked while it lives, so no other component takes it for a leftover.
    const int fd = CreateLockedTempFile(sibling);
    if (fd < 0) {
        FPlaceError = errno;
        if (errno == ENOSPC) ReportStatus(archive, {msg::DiskFull}, "0", TErrorEnds::Entry);
        return false;
    }
    THandleStream32 out(fd);
    const int64_t size = source->GetSize();
    source->SetPosition(0);
    // The run's byte counters are reused to measure the copy for DoTmpFileProgress.
    ArchiveTotal = size;
    BytesToDo = size;
    std::vector<uint8_t> buf(100000);
    bool ok = true;
    int64_t left = size;
    while (left > 0) {
        if (GetCancel()) {
            ok = false;
            break;
        }
        const int n = int(std::min<int64_t>(left, int64_t(buf.size())));
        errno = 0;
        // Any short read fails the copy, with errno as the reason.
        if (source->Read(buf.data(), n) != n) {
            FPlaceError = errno;
            ok = false;
            break;
        }
        if (out.Write(buf.data(), n) != n) {
            FPlaceError = errno;
            if (errno == ENOSPC || errno == EDQUOT) ReportStatus(archive, {msg::DiskFull}, "0", TErrorEnds::Entry);
            ok = false;
            break;
        }
        left -= n;
        BytesToDo = left;
        DoTmpFileProgress(source);
    }
    // The data is flushed before the rename, so the archive is replaced only by a file whose
    // contents reached the disk.
    if (ok && (::fsync(fd) != 0 || !FlushedByClose(fd))) {
        FPlaceError = errno;
        ok = false;
    }
    if (ok) ::fchmod(fd, mode);
    if (ok && ::rename(sibling.c_str(), target.c_str()) != 0) {
        FPlaceError = errno;
        ok = false;
    }
    // On any failure the sibling is removed and the old archive is left as it was.
    if (!ok) ::unlink(sibling.c_str());
    ::close(fd);
    return ok;
}

void TZipCommon::DoTmpFileMoveBegin(const std::string& archive, const std::string& tempName,
                                    bool& cancel) {
    if (OnTmpFileMoveBegin) OnTmpFileMoveBegin(archive, tempName, cancel);
}

void TZipCommon::DoTmpFileMoveEnd() {
    if (OnTmpFileMoveEnd) OnTmpFileMoveEnd();
}

void TZipCommon::DoTmpFileProgress(TStream32*) {
    if (!OnTmpFileProgress) return;
    // Both percents are the same copy progress.
    const uint8_t p = Percent64(ArchiveTotal - BytesToDo, ArchiveTotal);
    OnTmpFileProgress(p, p);
}

void TZipCommon::SetAttribute(TArcFileAttribute attr, bool on) {
    // The attribute's bit is set or cleared in Attributes.
    if (on)
        Attributes |= AttrBit(attr);
    else
        Attributes &= TArcFileAttributes(~AttrBit(attr));
}

void TZipCommon::SetAttributeEx(TArcFileAttribute attr, bool on) {
    // As SetAttribute, but for AttributesEx.
    if (on)
        AttributesEx |= AttrBit(attr);
    else
        AttributesEx &= TArcFileAttributes(~AttrBit(attr));
}

uint32_t TZipCommon::FileAttributesMask(TArcFileAttributes set) {
    // Bit i of set selects entry i of the table, for i from 0 to 8; bit 0 adds nothing.
    static const uint32_t bits[9] = {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x800, 0x4000};
    uint32_t m = 0;
    for (int i = 0; i < 9; ++i)
        if (set & (1u << i)) m |= bits[i];
    return m;
}

}  // namespace telvo::arc
