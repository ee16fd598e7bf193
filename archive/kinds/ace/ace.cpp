#include "archive/kinds/ace/ace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "archive/engine/filescan.h"
#include "archive/kinds/ace/acekind.h"
#include "archive/engine/messages.h"
#include "archive/engine/streams.h"
#include "archive/engine/entryprops.h"

namespace telvo::arc {

using namespace unace;

namespace {
constexpr uint32_t kFolderAttr = 0x10;
constexpr uint16_t kContinuedFromBefore = 0x1000;

std::string Unslashed(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}
}  // namespace

TUnACE::TUnACE() = default;

std::string TUnACE::FileList(const std::vector<std::string>& fileSpec) {
    if (fileSpec.empty()) return "*";
    std::string list;
    for (const auto& f : fileSpec) list += f + '\r';
    return list;
}

bool TUnACE::WalkHeaders(const std::string& volume) {
    TFileStream32 s(volume, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) {
        ReportStatus(volume, {msg::ErrorOpening, OpenFailureReason(volume, errno)}, volume, TErrorEnds::Entry);
        return false;
    }
    FFilesReported = 0;
    ArchiveTotal = BytesToDo = 0;
    NewestFileDate = 0;
    const int64_t size = s.GetSize();
    const int64_t start = volume == ArchiveFile && OffsetStart > 0 ? OffsetStart : 0;
    auto readAt = [&](int64_t at, void* buf, int n) {
        return at >= 0 && at + n <= size && s.Seek(at, soBeginning) == at && s.Read(buf, n) == n;
    };
    uint8_t m[31];
    if (!readAt(start, m, 31) || std::memcmp(m + 7, "**ACE**", 7) != 0) return false;
    std::vector<std::string> folders;
    int64_t pos = start + 4 + GetLE16(m + 2);
    // The names of a set are in the code page its first volume shows.
    if (volume == ArchiveFile)
        LearnAceNames([&](int64_t at, uint8_t* buf, size_t n) { return readAt(at, buf, int(n)); }, pos, StoredNames);
    uint8_t h[35];
    while (readAt(pos, h, 35)) {
        const TAceBlock b = ParseAceBlock(h);
        if (b.Type != 1) break;
        std::string raw(b.NameSize, '\0');
        if (!readAt(pos + 35, raw.data(), int(raw.size()))) break;
        const std::string name = StoredNames.Decode(raw, 0, TranslateOemChar);
        if (b.Attr & kFolderAttr) {
            if (IsFileOutput() && CreateStoredDirs) folders.push_back(Unslashed(name));
        } else {
            const std::string own = Unslashed(FolderOf(name));
            folders.erase(std::remove(folders.begin(), folders.end(), own), folders.end());
            if (!(b.Flags & kContinuedFromBefore) && MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, nullptr)) {
                ArchiveTotal += b.Unpacked;
                BytesToDo += b.Unpacked;
                if (b.DosTime > NewestFileDate) NewestFileDate = b.DosTime;
            }
        }
        pos += 4 + int64_t(b.HeadSize) + int64_t(b.Packed);
    }
    for (const auto& d : folders) {
        const std::string keep = CurrentFile;
        if (SetCurrentFile(AppendBackslash(d)) && !CurrentFile.empty()) CreateOutputFolder(CurrentFile);
        CurrentFile = keep;
    }
    return true;
}

int TUnACE::Info(ACECallbackStruc& c) {
    if (GetCancel()) return ACE_CALLBACK_RETURN_CANCEL;
    switch (c.Code) {
        case ACE_CALLBACK_INFO_FILELISTCREATE: FFilesReported = 0; return ACE_CALLBACK_RETURN_OK;
        case ACE_CALLBACK_INFO_FILELISTCREATEEND: FFilesReported = 0; return ACE_CALLBACK_RETURN_NO;
        case ACE_CALLBACK_INFO_FILEFOUND: ++FFilesReported; return ACE_CALLBACK_RETURN_NO;
        default: return ACE_CALLBACK_RETURN_NO;
    }
}

int TUnACE::Error(ACECallbackStruc& c) {
    const int error = errno;
    int m = msg::ErrorReading;
    std::string why;
    switch (c.Code) {
        case ACE_CALLBACK_ERROR_OPEN: m = msg::ErrorOpening; break;
        case ACE_CALLBACK_ERROR_WRITE:
            if (error == ENOSPC || error == EDQUOT) {
                if (!GetCancel()) ReportStatus(ArchiveFile, {msg::DiskFull, CurrentFile}, "0", TErrorEnds::Entry);
                return ACE_CALLBACK_RETURN_CANCEL;
            }
            // The library leaves the reason of the file it could not make,
            // write or put in place.
            m = msg::ErrorWriting;
            why = SystemErrorText(error);
            break;
        case ACE_CALLBACK_ERROR_HEADER: m = msg::BadFileHeader; break;
        case ACE_CALLBACK_ERROR_VOLUME: m = msg::BrokenChain; break;
        default: break;
    }
    if (!GetCancel())
        ReportStatus(c.ArchiveName ? *c.ArchiveName : ArchiveFile, {m, why}, VolumeName, TErrorEnds::Entry);
    return ACE_CALLBACK_RETURN_CANCEL;
}

int TUnACE::AskPassword(ACECallbackStruc& c) {
    if (!OnGetPassword) {
        ReportStatus(c.FileName, {msg::EventNotAssigned, "OnGetPassword"}, VolumeName, TErrorEnds::Entry);
        return ACE_CALLBACK_RETURN_NO;
    }
    for (int attempt = 1; attempt <= PasswordAttempts; ++attempt) {
        std::string pw = Password;
        bool tryAgain = true;
        try {
            Timer.Pause();
            OnGetPassword(c.FileName, pw, tryAgain);
            Timer.Resume();
        } catch (const std::exception&) {
            // A question that fails declines the entry; a cancel (no
            // std::exception) travels on and ends the run.
            Timer.Resume();
            if (c.Password) c.Password->clear();
            return ACE_CALLBACK_RETURN_NO;
        } catch (...) {
            Timer.Resume();
            if (c.Password) c.Password->clear();
            throw;
        }
        if (!tryAgain) {
            ReportStatus(c.FileName, {msg::InvalidPassword}, VolumeName, TErrorEnds::Entry);
            return ACE_CALLBACK_RETURN_CANCEL;
        }
        if (!pw.empty()) {
            if (c.Password) *c.Password = pw;
            return ACE_CALLBACK_RETURN_OK;
        }
        if (attempt == PasswordAttempts) ReportStatus(c.FileName, {msg::PasswordFailed}, VolumeName, TErrorEnds::Entry);
    }
    return ACE_CALLBACK_RETURN_CANCEL;
}

int TUnACE::Request(ACECallbackStruc& c) {
    if (c.StructureType == ACE_CALLBACK_TYPE_ARCHIVE && c.Code == ACE_CALLBACK_REQUEST_CHANGEVOLUME) {
        if (!OnNextVolume) {
            ReportStatus(FVolume, {msg::EventNotAssigned, "OnNextVolume"}, "0", TErrorEnds::Entry);
            return ACE_CALLBACK_RETURN_CANCEL;
        }
        std::string name = GetVolumeName(FVolume, c.VolumeNumber - 1);
        Timer.Pause();
        const bool chosen = RequestVolume(name, c.VolumeNumber);
        Timer.Resume();
        if (!chosen) return ACE_CALLBACK_RETURN_CANCEL;
        if (c.ArchiveName) *c.ArchiveName = name;
        FVolume = VolumeName = name;
        FVolumeNumber = c.VolumeNumber;
        if (!FileExists(name)) return ACE_CALLBACK_RETURN_NO;
        return WalkHeaders(name) ? ACE_CALLBACK_RETURN_OK : ACE_CALLBACK_RETURN_CANCEL;
    }
    if (c.StructureType == ACE_CALLBACK_TYPE_FILE && c.Code == ACE_CALLBACK_REQUEST_OVERWRITE) {
        if (OverwriteMode == omSkip || !MakeOutputWritable(c.OutputName)) return ACE_CALLBACK_RETURN_NO;
        return ACE_CALLBACK_RETURN_OK;
    }
    if (c.StructureType == ACE_CALLBACK_TYPE_FILE && c.Code == ACE_CALLBACK_REQUEST_PASSWORD) return AskPassword(c);
    return ACE_CALLBACK_RETURN_CANCEL;
}

void TUnACE::FileStart(ACECallbackStruc& c, int& answer) {
    answer = ACE_CALLBACK_RETURN_NO;
    // The library passed over the file begun before (its overwrite refused):
    // it was not written.
    if (FSelected) --FEntriesWritten;
    FSelected = false;
    std::string excluded;
    if (!MatchEntryPath(c.FileName, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
        if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
        return;
    }
    StoredName = c.FileName;
    if (!SetCurrentFile(StoredName) || CurrentFile.empty()) return;
    FDate = c.Time;
    FAttr = c.Attributes;
    FSize = FileTotal = int64_t(c.Size);
    FPacked = int64_t(c.CompressedSize);
    FDone = 0;
    Crc32Register = kCrc32Start;
    FMoveAfter = false;
    if (IsFileOutput()) {
        FLibraryPath = c.OutputName;
        FFolderExisted = DirExists(FolderOf(FLibraryPath));
        if (!BeginFile(false)) return;
        FMoveAfter = LowerAscii(CurrentFile) != LowerAscii(FLibraryPath);
        // The library passes over a name through a link without a word:
        // such a name is refused here, with its message.
        if (!CreateOutputFolder(FolderOf(FLibraryPath)) ||
            (FMoveAfter && !CreateOutputFolder(FolderOf(CurrentFile)))) {
            --FEntriesWritten;
            return;
        }
    } else {
        if (!BeginFile((c.Attributes & kFolderAttr) != 0)) return;
        if (!OpenOutput(FOut, CurrentFile, FPacked)) {
            --FEntriesWritten;
            return;
        }
    }
    FSelected = true;
    answer = ACE_CALLBACK_RETURN_OK;
}

// Folders the library made for a file that was moved away, up to (never
// including) the target folder.
void TUnACE::RemoveEmptiedFolders(const std::string& from) {
    const std::string stop = Unslashed(TargetFolder());
    std::string folder = Unslashed(from);
    while (folder.size() > stop.size() + 1 && folder.compare(0, stop.size(), stop) == 0 &&
           folder[stop.size()] == '/') {
        if (!RemoveOutputFolder(folder)) break;
        folder = Unslashed(FolderOf(folder));
    }
}

void TUnACE::CrcResult(ACECallbackStruc& c) {
    if (!FSelected) return;
    FSelected = false;
    const bool pass = c.CrcResult == ACE_CRC_OK;
    const std::string shown = IsFileOutput() ? CurrentFile : StoredName;
    if (c.CrcResult == ACE_CRC_UNSUPPORTED) ReportStatus(shown, {msg::UnsupportedArcType}, VolumeName, TErrorEnds::Entry);
    if (IsFileOutput()) {
        if (FMoveAfter && pass) RenameOutput(FLibraryPath, CurrentFile);
        if (FMoveAfter && !FFolderExisted) RemoveEmptiedFolders(FolderOf(FLibraryPath));
        if (pass) StampOutputFile(CurrentFile, FAttr, FDate);
    } else {
        FOut.reset();
    }
    if (OnEnd)
        OnEnd(shown, pass);
    else if (!pass && c.CrcResult == ACE_CRC_FAILED)
        ReportStatus(shown, {msg::CrcFailed}, VolumeName, TErrorEnds::Entry);
    if (!pass) --FEntriesWritten;
    if (!IsFileOutput()) CurrentFile = StoredName;
}

int TUnACE::State(ACECallbackStruc& c) {
    if (GetCancel()) return ACE_CALLBACK_RETURN_CANCEL;
    switch (c.StructureType) {
        case ACE_CALLBACK_TYPE_FILE:
            if (c.Code == ACE_CALLBACK_STATE_STARTFILE) {
                int answer = ACE_CALLBACK_RETURN_NO;
                FileStart(c, answer);
                return GetCancel() ? ACE_CALLBACK_RETURN_CANCEL : answer;
            }
            return ACE_CALLBACK_RETURN_OK;
        case ACE_CALLBACK_TYPE_PROGRESS: {
            if (!FSelected) return ACE_CALLBACK_RETURN_OK;
            const int n = int(c.DataSize);
            if (!IsFileOutput() && WriteBlock(FOut.get(), c.Data, true, n, 32) != n)
                return ACE_CALLBACK_RETURN_CANCEL;
            FDone += n;
            BytesToDo -= n;
            DoProgress(ArchiveTotal, FSize, FDone);
            return GetCancel() ? ACE_CALLBACK_RETURN_CANCEL : ACE_CALLBACK_RETURN_OK;
        }
        case ACE_CALLBACK_TYPE_CRCCHECK: CrcResult(c); return ACE_CALLBACK_RETURN_OK;
        default: return ACE_CALLBACK_RETURN_OK;
    }
}

void TUnACE::ProcessArchive(TStream32*, int) {
    VolumeLetter = 'c';
    FVolume = VolumeName = ArchiveFile;
    FVolumeNumber = 0;
    FSelected = false;
    LastArchivePercent = 0;
    if (!Library || !Library->Loaded) ReportStatus(ArchiveFile, {msg::AceMissing}, "0", TErrorEnds::Run);
    std::vector<char> comment(8192);
    ACEInitDllStruc init;
    init.UserObject = this;
    init.CommentBuf = comment.data();
    init.CommentBufSize = 8191;
    init.TempDir = GetTempDir().substr(0, 255);
    // A callback that raises ends the run: the library is told to cancel.
    auto guard = [this](int (TUnACE::*f)(ACECallbackStruc&)) {
        return [this, f](ACECallbackStruc& c) {
            try {
                return (this->*f)(c);
            } catch (const E_RAISE&) {
                return ACE_CALLBACK_RETURN_CANCEL;
            }
        };
    };
    init.InfoCallback = guard(&TUnACE::Info);
    init.ErrorCallback = guard(&TUnACE::Error);
    init.RequestCallback = guard(&TUnACE::Request);
    init.StateCallback = guard(&TUnACE::State);
    if (Library->ACEInitDll(init) != 0 || !WalkHeaders(ArchiveFile)) {
        ReportStatus(ArchiveFile, {msg::AceMissing}, "0", TErrorEnds::Entry);
        return;
    }
    if (IsFileOutput()) {
        ACEExtractStruc x;
        x.Files.FileList = FileList(FileSpec);
        x.Files.TranslateNames = TranslateOemChar;
        x.DestinationDir = TargetFolder();
        x.ExcludePath = !UseStoredDirs;
        x.DecryptPassword = Password;
        Library->ACEExtract(init, ArchiveFile, x);
    } else {
        ACETestStruc t;
        t.Files.FileList = FileList(FileSpec);
        t.Files.TranslateNames = TranslateOemChar;
        t.DecryptPassword = Password;
        Library->ACETest(init, ArchiveFile, t);
    }
    // A file begun but never ended (the run stopped inside it) was not written.
    if (FSelected) {
        FSelected = false;
        --FEntriesWritten;
    }
    FOut.reset();
}

}  // namespace telvo::arc
