#include "archive/kinds/rar/rar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/engine/entryprops.h"

namespace telvo::arc {

using namespace unrar;

namespace {
constexpr int kUnrarMissing = msg::UnrarMissing;
constexpr int kBrokenChain = msg::BrokenChain;
constexpr int kInvalidPassword = msg::InvalidPassword;
constexpr const char* kLinkNotExtracted = "Hard link to a file not extracted in this run";
constexpr const char* kCopyNotExtracted = "Copy of a file not extracted in this run";

}  // namespace

int RarErrorMessage(int code) {
    switch (code) {
        case ERAR_END_ARCHIVE: return msg::EofNotFound;
        case ERAR_NO_MEMORY: return msg::OutOfMemory;
        case ERAR_BAD_DATA: return msg::BadBlock;
        case ERAR_BAD_ARCHIVE:
        case ERAR_UNKNOWN_FORMAT: return msg::UnsupportedArcType;
        case ERAR_EOPEN: return msg::ErrorOpening;
        case ERAR_ECREATE:
        case ERAR_EWRITE: return msg::ErrorWriting;
        case ERAR_ECLOSE: return msg::ErrorClosing;
        case ERAR_EREAD: return msg::ErrorReading;
        case ERAR_BROKEN_CHAIN: return kBrokenChain;
        case ERAR_MISSING_PASSWORD: return kInvalidPassword;
        default: return 0;
    }
}

bool THighFileSizes::Add(const TRarWalkEntry& e) {
    try {
        FItems.push_back(e);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int THighFileSizes::Find(const std::string& name, int from) const {
    for (size_t i = size_t(std::max(from, 0)); i < FItems.size(); ++i)
        if (FItems[i].Name == name) return int(i);
    return -1;
}

TUnRar::TUnRar() = default;

void TUnRar::WalkVolume(const std::string& volume) {
    TFileStream32 file(volume, fmOpenRead | fmShareDenyWrite);
    if (!file.IsOpen())
        ReportStatus(volume, {msg::ErrorOpening, OpenFailureReason(volume, errno)}, volume, TErrorEnds::Run);
    // Headers of a few bytes each: read through a block buffer.
    TBufferedFileReader s(file.Handle());
    TRarVolumeInfo info;
    const int64_t start = volume == ArchiveFile && OffsetStart > 0 ? OffsetStart : 0;
    // The names of a set are in the code page its first volume read shows;
    // the decoder reads them so too.
    if (volume == ArchiveFile) {
        const int64_t size = s.GetSize();
        LearnRarNames([&s, size](int64_t pos, void* buffer, int count) {
            return pos >= 0 && count >= 0 && pos + count <= size && s.Seek(pos, soBeginning) == pos &&
                   s.Read(buffer, count) == count;
        }, size, start, StoredNames);
    }
    if (!WalkRarVolume(s, start, TranslateOemChar, info, &StoredNames)) {
        ReportStatus(volume, {msg::ErrorReading}, volume, TErrorEnds::Entry);
        return;
    }
    for (const TRarWalkEntry& e : info.Files) {
        if (e.SplitBefore) {
            // A continued part: its check is the one that counts at the end.
            for (int i = FSizes.Count() - 1; i >= 0; --i) {
                TRarWalkEntry& first = FSizes.Item(i);
                if (first.Name != e.Name) continue;
                if (e.HasCrc) {
                    first.Crc = e.Crc;
                    first.HasCrc = true;
                }
                first.Packed += e.Packed;
                first.SplitAfter = e.SplitAfter;
                break;
            }
            continue;
        }
        if (!FSizes.Add(e)) ReportStatus(ArchiveFile, {msg::OutOfMemory}, volume, TErrorEnds::Run);
        // A link to a folder is made as a link, with the files.
        if (e.Dir && !e.Link) {
            if (IsFileOutput() && CreateStoredDirs) FStoredDirs.push_back(e.Name);
            continue;
        }
        if (!MatchEntryPath(e.Name, FileSpec, RecurseDirs, ExcludeSpec, nullptr)) continue;
        ArchiveTotal += e.Unpacked;
        BytesToDo += e.Unpacked;
        if (e.DosTime > NewestFileDate) NewestFileDate = e.DosTime;
    }
    if (IsFileOutput() && CreateStoredDirs) {
        for (const auto& d : FStoredDirs) {
            const std::string keep = CurrentFile;
            if (SetCurrentFile(AppendBackslash(d)) && !CurrentFile.empty()) CreateOutputFolder(CurrentFile);
            CurrentFile = keep;
        }
        FStoredDirs.clear();
    }
}

void TUnRar::ReportLibraryError(int code, const std::string& name, int error) {
    const int m = RarErrorMessage(code);
    const bool fileError = code == ERAR_EOPEN || code == ERAR_ECREATE || code == ERAR_EWRITE || code == ERAR_ECLOSE;
    if (m)
        ReportStatus(name.empty() ? ArchiveFile : name, {m, fileError ? SystemErrorText(error) : std::string()},
                     VolumeName, TErrorEnds::Entry);
}

int TUnRar::Callback(unsigned message, intptr_t, intptr_t p1, intptr_t p2) {
    try {
        switch (message) {
            case UCM_CHANGEVOLUME: {
                auto& name = *reinterpret_cast<std::string*>(p1);
                Timer.Pause();
                const bool chosen = RequestVolume(name, ++FVolumeCounter);
                Timer.Resume();
                if (!chosen) {
                    LastArchivePercent = 100;
                    DoProgress(100, 100, 100);
                    return -1;
                }
                VolumeName = name;
                WalkVolume(name);
                return 0;
            }
            case UCM_PROCESSDATA: {
                if (GetCancel()) return -1;
                if (FOperation == RAR_SKIP) return 0;
                const auto* data = reinterpret_cast<const uint8_t*>(p1);
                const int n = int(p2);
                // A library that checks the data itself is not checked after.
                const int width = Library->ChecksStoredCrc ? 0 : 32;
                if (FCaptureLink) {
                    if (FLinkData.size() + size_t(n) >= kMaxLinkTarget) return -1;
                    FLinkData.append(reinterpret_cast<const char*>(data), size_t(n));
                    UpdateCrc(width, data, n);
                } else if (IsFileOutput()) {
                    UpdateCrc(width, data, n);
                } else if (WriteBlock(FOut.get(), data, true, n, width) != n) {
                    return -1;
                }
                FEntryLeft -= n;
                BytesToDo -= n;
                DoProgress(ArchiveTotal, FEntrySize, FEntrySize - FEntryLeft);
                return 0;
            }
            case UCM_NEEDPASSWORD: {
                auto* buf = reinterpret_cast<char*>(p1);
                const size_t size = size_t(p2);
                if (!buf || size == 0) return -1;
                // Password and Passwords first, then OnGetPassword up to
                // PasswordAttempts times; without a handler the entry's
                // result reports 26517.
                std::vector<std::string> known;
                if (!Password.empty()) known.push_back(Password);
                for (const std::string& p : Passwords)
                    if (!p.empty()) known.push_back(p);
                if (FPasswordAsks > 0 && FOperation != RAR_SKIP) {
                    // Asked again for the entry at hand: the last password
                    // failed. Data a caller's stream took already cannot be
                    // taken back.
                    if (OutputMode != omTest && !IsFileOutput() && FEntryLeft != FEntrySize) return -1;
                    BytesToDo += FEntrySize - FEntryLeft;
                    FEntryLeft = FEntrySize;
                }
                const size_t ask = size_t(FPasswordAsks++);
                std::string pw;
                if (ask < known.size()) {
                    pw = known[ask];
                } else {
                    if (!OnGetPassword || int(ask - known.size()) >= PasswordAttempts) return -1;
                    // Asked again after an answer: it did not fit. Said before
                    // the next question, as the zip extractor does.
                    if (ask > known.size()) ReportStatus(FAskFor, {msg::InvalidPassword}, VolumeName, TErrorEnds::Entry);
                    bool tryAgain = true;
                    Timer.Pause();
                    OnGetPassword(FAskFor, pw, tryAgain);
                    Timer.Resume();
                    if (!tryAgain || pw.empty()) return -1;
                }
                const size_t n = std::min(pw.size(), size - 1);
                std::memcpy(buf, pw.data(), n);
                buf[n] = 0;
                return 0;
            }
            default:
                return 0;
        }
    } catch (const E_RAISE&) {
        return -1;
    }
}

bool TUnRar::ExtractLink(HANDLE handle, const RARHeaderDataEx& hd, const std::string& name, int64_t size) {
    StoredName = name;
    FEntrySize = FEntryLeft = FileTotal = size;
    const bool begun = SetCurrentFile(name) && BeginFile(false);
    // The target is the data for a RAR 4 link, a record of its own in RAR 5.
    const bool fromData = hd.RedirType == 0;
    FLinkData.clear();
    FCaptureLink = begun && fromData;
    FOperation = FCaptureLink ? RAR_TEST : RAR_SKIP;
    FAskFor = begun ? CurrentFile : name;
    Crc32Register = kCrc32Start;
    FPasswordAsks = 0;
    const int rc = Library->RARProcessFile(handle, FOperation, std::string(), std::string());
    FCaptureLink = false;
    FOperation = RAR_SKIP;
    const bool encrypted = (hd.Flags & 0x04) != 0;
    if (rc != 0) {
        if (begun) --FEntriesWritten;
        if (GetCancel()) return false;
        ReportLibraryError(rc, begun ? CurrentFile : name);
        if (begun && OnEnd) OnEnd(CurrentFile, false);
        return encrypted && (rc == ERAR_UNKNOWN_FORMAT || rc == ERAR_MISSING_PASSWORD);
    }
    if (!begun) return true;
    bool made = false;
    if (fromData && !Library->ChecksStoredCrc && ~Crc32Register != hd.FileCRC) {
        ReportStatus(CurrentFile, {msg::CrcFailed}, VolumeName, TErrorEnds::Entry);
    } else if (hd.RedirType == 4) {
        const std::string existing = OutputPathOf(hd.RedirName);
        if (existing.empty() || !FMadeFiles.count(existing) || existing == CurrentFile)
            ReportStatus(CurrentFile, {msg::InvalidFileName, kLinkNotExtracted}, VolumeName, TErrorEnds::Entry);
        else made = MakeHardLinkTo(CurrentFile, existing);
        if (made) FMadeFiles.insert(CurrentFile);
    } else if (hd.RedirType == 5) {
        // A copy of an earlier file: only of one this run wrote, so nothing
        // outside the target or left there before is read.
        const std::string existing = OutputPathOf(hd.RedirName);
        if (existing.empty() || !FMadeFiles.count(existing) || existing == CurrentFile)
            ReportStatus(CurrentFile, {msg::InvalidFileName, kCopyNotExtracted}, VolumeName, TErrorEnds::Entry);
        else made = CopyOutputFile(CurrentFile, existing, UnixMtime(hd));
        if (made) FMadeFiles.insert(CurrentFile);
    } else {
        // Windows links and junctions spell their targets with backslashes;
        // a junction's is absolute and refused as such.
        const std::string target = fromData ? FLinkData : hd.RedirType == 1 ? hd.RedirName : ToUnixSlashes(hd.RedirName);
        made = MakeSymbolicLink(CurrentFile, target);
    }
    if (!made) --FEntriesWritten;
    if (OnEnd) OnEnd(CurrentFile, made);
    return true;
}

bool TUnRar::CopyOutputFile(const std::string& copy, const std::string& existing, int64_t mtime) {
    int folder = -1;
    std::string existingLeaf, leaf;
    if (!OutputFolderOf(existing, false, folder, existingLeaf)) return false;
    const int from = ::openat(folder, existingLeaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (from < 0 || ::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (from >= 0) ::close(from);
        ReportStatus(copy, {msg::InvalidFileName, kCopyNotExtracted}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    if (!OutputFolderOf(copy, true, folder, leaf)) {
        ::close(from);
        return false;
    }
    const int to = ClearForLink(folder, leaf)
                       ? ::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  st.st_mode & 0777)
                       : -1;
    bool made = to >= 0;
    std::vector<char> block(1 << 16);
    for (ssize_t n; made && (n = ::read(from, block.data(), block.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        made = n > 0;
        for (ssize_t done = 0; made && done < n;) {
            const ssize_t w = ::write(to, block.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            made = w > 0;
            done += w;
        }
    }
    ::close(from);
    // The copy's own date, as the library stamps every file it writes.
    if (made) {
        const struct timespec ts[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
        ::futimens(to, ts);
    }
    if (to >= 0 && ::close(to) != 0) made = false;
    if (!made) {
        const int error = errno;
        if (to >= 0) ::unlinkat(folder, leaf.c_str(), 0);
        ReportStatus(copy, {msg::ErrorCreating, SystemErrorText(error)}, VolumeName, TErrorEnds::Entry);
    }
    return made;
}

void TUnRar::ProcessArchive(TStream32*, int) {
    if (!Library || !Library->Loaded) ReportStatus(ArchiveFile, {kUnrarMissing}, "0", TErrorEnds::Run);
    FSizes.Clear();
    FStoredDirs.clear();
    FMadeFiles.clear();
    FIndex = 0;
    FVolumeCounter = 0;
    FPasswordAsks = 0;
    FOperation = RAR_SKIP;
    // Enciphered headers are asked for under the archive's name.
    FAskFor = ArchiveFile;
    const bool testFlag = !IsFileOutput();
    // A later volume of a set is read from the set's first, as the library does.
    WalkVolume(StartVolume(ArchiveFile));

    RAROpenArchiveDataEx open;
    // Filled only up to CmtSize: left unset, so a small archive does not
    // touch its pages.
    constexpr unsigned kCommentSize = 16384;
    const auto comment = std::make_unique_for_overwrite<char[]>(kCommentSize);
    open.ArcName = ArchiveFile;
    open.OpenMode = RAR_OM_EXTRACT;
    open.CmtBuf = comment.get();
    open.CmtBufSize = kCommentSize;
    const HANDLE handle = Library->RAROpenArchiveEx(open);
    if (!handle) {
        const int m = RarErrorMessage(int(open.OpenResult));
        ReportStatus(ArchiveFile, {m ? m : msg::UnsupportedArcType}, VolumeName, TErrorEnds::Run);
    }
    struct Closer {
        const TUnrarDll& lib;
        HANDLE h;
        ~Closer() { lib.RARCloseArchive(h); }
    } closer{*Library, handle};
    Library->RARSetCallback(
        handle, [this](unsigned m, intptr_t u, intptr_t a, intptr_t b) { return Callback(m, u, a, b); },
        intptr_t(testFlag));

    RARHeaderDataEx hd;
    int rc = Library->RARReadHeaderEx(handle, hd);
    if (rc != 0) {
        // Enciphered headers that no password given opens are no bad header.
        const int m = rc == ERAR_MISSING_PASSWORD ? kInvalidPassword : msg::BadFileHeader;
        if (rc != ERAR_END_ARCHIVE && !GetCancel()) ReportStatus(ArchiveFile, {m}, VolumeName, TErrorEnds::Entry);
        return;
    }
    while (rc == 0 && !GetCancel()) {
        std::string name = hd.FileName;
        int idx = FSizes.Find(name, FIndex);
        // A name the library could not convert: the walk's entry in step.
        if (idx < 0 && FIndex < FSizes.Count()) {
            idx = FIndex;
            name = FSizes.Item(idx).Name;
        }
        // The list grows at each volume switch: entries are reached by index.
        if (idx >= 0) FIndex = idx + 1;
        int64_t unpacked = int64_t(hd.UnpSize) | (int64_t(hd.UnpSizeHigh) << 32);
        if (idx >= 0 && FSizes.Item(idx).Unpacked > unpacked) unpacked = FSizes.Item(idx).Unpacked;
        const bool isDir = (hd.Flags & 0xE0) == 0xE0;
        // Links are not made: nothing is written outside regular files.
        const bool isLink = hd.HostOS == 3 && (hd.FileAttr & 0xF000) == 0xA000;
        const bool encrypted = (hd.Flags & 0x04) != 0;
        if (isLink && !isDir && !testFlag && MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, nullptr)) {
            if (!ExtractLink(handle, hd, name, unpacked)) return;
            rc = Library->RARReadHeaderEx(handle, hd);
            continue;
        }
        int op = RAR_SKIP;
        std::string excluded;
        if (!isDir && !isLink && MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            StoredName = name;
            FEntrySize = FEntryLeft = FileTotal = unpacked;
            if (SetCurrentFile(name)) {
                Crc32Register = kCrc32Start;
                bool begin = BeginFile(false);
                if (begin && IsFileOutput()) {
                    // The library writes the file itself, confined to the
                    // target folder it is given; a name through a link is
                    // refused here, with its message.
                    if (!CreateOutputFolder(FolderOf(CurrentFile))) {
                        --FEntriesWritten;
                        begin = false;
                    }
                } else if (begin && !OpenOutput(FOut, CurrentFile, idx >= 0 ? FSizes.Item(idx).Packed : 0)) {
                    --FEntriesWritten;
                    begin = false;
                }
                if (begin) op = testFlag ? RAR_TEST : RAR_EXTRACT;
            }
        } else if (!excluded.empty() && OnExcludeFile) {
            OnExcludeFile(excluded);
        }
        FOperation = op;
        FPasswordAsks = 0;
        // An entry passed over may still be decoded, for the solid stream,
        // when the next header is read: it is asked for under its name.
        FAskFor = op == RAR_SKIP ? name : IsFileOutput() ? CurrentFile : StoredName;
        rc = Library->RARProcessFile(handle, op, op == RAR_EXTRACT ? TargetFolder() : std::string(),
                                     op == RAR_EXTRACT ? CurrentFile : std::string());
        const int writeError = errno;
        FOperation = RAR_SKIP;
        if (op != RAR_SKIP) {
            FOut.reset();
            const std::string shown = IsFileOutput() ? CurrentFile : StoredName;
            if (rc == 0) {
                bool pass = true;
                if (idx >= 0 && FSizes.Item(idx).HasCrc && !encrypted && !Library->ChecksStoredCrc) {
                    const uint32_t reg = Crc32Register, stored = FSizes.Item(idx).Crc;
                    pass = reg == stored || reg == ~stored;
                }
                if (OnEnd)
                    OnEnd(shown, pass);
                else if (!pass)
                    ReportStatus(shown, {msg::CrcFailed}, VolumeName, TErrorEnds::Entry);
                if (!pass) --FEntriesWritten;
                else if (op == RAR_EXTRACT) FMadeFiles.insert(CurrentFile);
            } else {
                --FEntriesWritten;
                if (GetCancel()) break;
                // A full disk is said so, as for every other kind.
                if (rc == ERAR_EWRITE && (writeError == ENOSPC || writeError == EDQUOT))
                    ReportStatus(ArchiveFile, {msg::DiskFull, CurrentFile}, "0", TErrorEnds::Entry);
                else
                    ReportLibraryError(rc, shown, writeError);
                if (OnEnd) OnEnd(shown, false);
                // An entry the library cannot decipher costs only itself.
                if (!(encrypted && (rc == ERAR_UNKNOWN_FORMAT || rc == ERAR_MISSING_PASSWORD))) return;
            }
        } else if (rc != 0) {
            if (!GetCancel()) ReportLibraryError(rc, name);
            return;
        }
        if (CurrentFile != StoredName && !IsFileOutput()) CurrentFile = StoredName;
        FPasswordAsks = 0;
        rc = Library->RARReadHeaderEx(handle, hd);
    }
    if (rc != 0 && rc != ERAR_END_ARCHIVE && !GetCancel()) ReportLibraryError(rc, ArchiveFile);
}

}  // namespace telvo::arc
