/*
 * Runs one extraction or test pass for TCustomDClass: it opens the archive, maps and guards output
 * paths, prompts through events, writes, stamps and closes each entry's file, and checks its CRC.
 * Every output path is mapped below the target folder through FOutputRoot, which is closed at both
 * ends of RunExtract and reopened when the target name changes. BelowTarget and Reached turn
 * refusals into entry-level reports and set FOutputRefused. BeginFile clears FReadFailed and
 * FWriteFailed; CloseOutputFile, EndFile and FinishDecodedEntry read them and adjust
 * FEntriesWritten. The decoder wrappers at the end connect a component's reads, writes, CRC and
 * progress to the shared decoding routines.
 */
#include "archive/engine/extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/engine/arckinds.h"
#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/engine/zipcrypt.h"

namespace telvo::arc {

namespace {
// An output file that closes its handle when freed. One replacing a file is
// written beside it (Temp) and put in place only when whole, so the file it
// would have replaced stays as it was until then.
class TOutputFile : public THandleStream32 {
public:
    // Built with -1 when the handle is taken later from Temp.ReleaseHandle.
    explicit TOutputFile(int fd) : THandleStream32(fd) {}
    ~TOutputFile() override {
        // Removed while its handle still holds the lock.
        Temp.Discard();
        Close();
    }
    bool Close() {
        // Setting FHandle to -1 lets CloseOutputFile and the destructor both call Close without
        // closing twice.
        if (FHandle < 0) return true;
        const bool ok = ::close(FHandle) == 0;
        FHandle = -1;
        return ok;
    }
    TTempOutput Temp;
    std::string Name;  // as opened: removing it checks that name still leads here
};

}  // namespace

// Copies the four record words, and the name only when a positive length is given; an allocation
// failure becomes false instead of escaping.
bool TUnBaseHeaderObj::AddItem(const uint32_t record[4], const char* name, int nameLength) {
    try {
        Item it;
        std::memcpy(it.Values, record, sizeof it.Values);
        if (name && nameLength > 0) it.Name.assign(name, size_t(nameLength));
        FItems.push_back(std::move(it));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

TCustomDClass::TCustomDClass() = default;

TCustomDClass::~TCustomDClass() = default;

namespace {
constexpr const char* kThroughLink = "Name leads through a link";
}  // namespace

// Used when no extract folder is set and the archive path has no folder: the working directory
// with a trailing slash, or "./" if even that cannot be read.
std::string TCustomDClass::TargetFolder() const {
    const std::string base = GetExtractDir();
    if (!base.empty()) return base;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? AppendBackslash(cwd) : "./";
}

// Reopened whenever the target folder name differs from the open one, so a changed ExtractDir
// takes effect on the next call.
TTargetFolder* TCustomDClass::OutputRoot() {
    const std::string base = TargetFolder();
    // Opened once per run; the target folder is the caller's choice and
    // may itself be a link.
    if (!FOutputRoot.IsOpen() || FOutputRoot.Name() != base) {
        if (!FOutputRoot.Open(base)) return nullptr;
    }
    return &FOutputRoot;
}

// Only Ok returns true. Outside and Link report an invalid file name and set FOutputRefused;
// Failed reports a creation error from errno. The flag is recomputed on every call, so it reflects
// the last check.
bool TCustomDClass::Reached(TTargetFolder::TReach reach, const std::string& name) {
    FOutputRefused = reach == TTargetFolder::TReach::Outside || reach == TTargetFolder::TReach::Link;
    switch (reach) {
        case TTargetFolder::TReach::Ok: return true;
        case TTargetFolder::TReach::Outside: ReportStatus(name, {msg::InvalidFileName}, VolumeName, TErrorEnds::Entry); return false;
        case TTargetFolder::TReach::Link: ReportStatus(name, {msg::InvalidFileName, kThroughLink}, VolumeName, TErrorEnds::Entry); return false;
        case TTargetFolder::TReach::Failed: break;
    }
    ReportStatus(name, {msg::ErrorCreating, SystemErrorText(errno)}, VolumeName, TErrorEnds::Entry);
    return false;
}

// A root that cannot be opened is not a refusal (FOutputRefused false) and is reported against the
// target folder; a path outside it is a refusal and is reported against the path.
bool TCustomDClass::BelowTarget(const std::string& path, std::string& relative) {
    TTargetFolder* root = OutputRoot();
    if (!root) {
        FOutputRefused = false;
        ReportStatus(TargetFolder(), {msg::ErrorCreating, SystemErrorText(errno)}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    if (root->Below(path, relative)) return true;
    FOutputRefused = true;
    ReportStatus(path, {msg::InvalidFileName}, VolumeName, TErrorEnds::Entry);
    return false;
}

bool TCustomDClass::CreateOutputFolder(const std::string& folder) {
    std::string relative;
    return BelowTarget(AppendBackslash(folder), relative) && Reached(FOutputRoot.MakeFolder(relative), folder);
}

// create makes missing folders on the way; on success handle and leaf are the folder and last name
// part for the *at system calls.
bool TCustomDClass::OutputFolderOf(const std::string& file, bool create, int& handle, std::string& leaf) {
    std::string relative;
    return BelowTarget(file, relative) && Reached(FOutputRoot.FolderOf(relative, create, handle, leaf), file);
}

namespace {
constexpr const char* kLinkOutside = "Link target outside the target folder";

// lstat examines the link itself, so a dangling link still counts.
bool IsSymlinkPath(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Splits on '/' and drops empty parts, so "a//b/" gives {"a","b"} and "/x" gives {"x"}; running
// while start <= size keeps the last part.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}
}  // namespace

// Frees the leaf's name for a link. Nothing there is fine, a folder is refused with EISDIR, and a
// file or link is unlinked without following it.
bool TCustomDClass::ClearForLink(int folder, const std::string& leaf) {
    struct stat st {};
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::unlinkat(folder, leaf.c_str(), 0) == 0;
}

bool TCustomDClass::MakeSymbolicLink(const std::string& linkName, const std::string& target) {
    std::string base = TargetFolder();
    if (!base.empty() && base.back() != '/') base += '/';
    // A name ending in "/" still makes the link in the folder above: its
    // target is resolved from there.
    std::string link = linkName;
    while (link.size() > base.size() && link.back() == '/') link.pop_back();
    // Only relative targets without zero bytes, for links strictly below the target folder, are
    // considered at all; any absolute target is refused.
    bool inside = !target.empty() && target[0] != '/' && target.find('\0') == std::string::npos &&
                  link.size() > base.size() && link.compare(0, base.size(), base) == 0;
    if (inside) {
        // The target is resolved from the link's own folder as the system
        // would resolve it now, links already there followed (a chain of
        // them too): every step must stay below the target folder.
        std::vector<std::string> resolved = PathParts(FolderOf(link.substr(base.size())));
        std::vector<std::string> pending = PathParts(target);
        std::reverse(pending.begin(), pending.end());
        int hops = 0;
        while (inside && !pending.empty()) {
            const std::string p = pending.back();
            pending.pop_back();
            if (p == ".") continue;
            // ".." pops one resolved part, and popping past base means outside: from {"a"}, the
            // target "../../x" fails on the second "..".
            if (p == "..") {
                if (resolved.empty()) inside = false;
                else resolved.pop_back();
                continue;
            }
            std::string path = base;
            for (const auto& r : resolved) path += r + "/";
            path += p;
            // Parts that are not links, including ones that do not exist yet, are taken as plain
            // names.
            if (!IsSymlinkPath(path)) {
                resolved.push_back(p);
                continue;
            }
            char buf[PATH_MAX];
            const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
            // An unreadable or absolute link, or more than 40 hops, ends the walk as outside; the
            // hop limit keeps a cycle of links from looping for ever.
            if (n <= 0 || buf[0] == '/' || ++hops > 40) {
                inside = false;
                break;
            }
            std::vector<std::string> more = PathParts(std::string(buf, size_t(n)));
            // The link's own parts go reversed onto the end, so they are used before the rest of
            // the original target.
            pending.insert(pending.end(), more.rbegin(), more.rend());
        }
    }
    if (!inside) {
        ReportStatus(link, {msg::InvalidFileName, kLinkOutside}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    int folder = -1;
    std::string leaf;
    // The folder is walked again through FOutputRoot with creation on, so links among its folders
    // are refused there too.
    if (!OutputFolderOf(link, true, folder, leaf)) return false;
    if (!ClearForLink(folder, leaf) || ::symlinkat(target.c_str(), folder, leaf.c_str()) != 0) {
        ReportStatus(link, {msg::ErrorCreating, SystemErrorText(errno)}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    return true;
}

// The existing name must already be reachable. Its folder handle is duplicated because the second
// OutputFolderOf call writes folder again, and the duplicate is closed on every return after it is
// made.
bool TCustomDClass::MakeHardLinkTo(const std::string& link, const std::string& existing) {
    int folder = -1;
    std::string existingLeaf, leaf;
    if (!OutputFolderOf(existing, false, folder, existingLeaf)) return false;
    const int existingFolder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (existingFolder < 0) {
        ReportStatus(link, {msg::ErrorCreating, SystemErrorText(errno)}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    bool made = OutputFolderOf(link, true, folder, leaf);
    if (made && (!ClearForLink(folder, leaf) ||
                 ::linkat(existingFolder, existingLeaf.c_str(), folder, leaf.c_str(), 0) != 0)) {
        ReportStatus(link, {msg::ErrorCreating, SystemErrorText(errno)}, VolumeName, TErrorEnds::Entry);
        made = false;
    }
    ::close(existingFolder);
    return made;
}

// Runs SetCurrentFile only for its mapping and restores CurrentFile; a refused name gives empty
// and is reported by SetCurrentFile.
std::string TCustomDClass::OutputPathOf(const std::string& stored) {
    const std::string saved = CurrentFile;
    std::string out;
    if (SetCurrentFile(stored)) out = CurrentFile;
    CurrentFile = saved;
    return out;
}

bool TCustomDClass::CreateOutputTemp(const std::string& file, TTempOutput& temp) {
    std::string relative;
    return BelowTarget(file, relative) && Reached(FOutputRoot.CreateNew(relative, temp), file);
}

// Both names must map below the target. A plain rename failure is reported as a write error here,
// and any refusal is reported through Reached.
bool TCustomDClass::RenameOutput(const std::string& from, const std::string& to) {
    std::string source, dest;
    if (!BelowTarget(from, source) || !BelowTarget(to, dest)) return false;
    const TTargetFolder::TReach reach = FOutputRoot.Rename(source, dest);
    if (reach == TTargetFolder::TReach::Failed) {
        ReportStatus(to, {msg::ErrorWriting, SystemErrorText(errno)}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    return Reached(reach, to);
}

// Reports nothing: a refusal or a failure just gives false.
bool TCustomDClass::RemoveOutputFolder(const std::string& folder) {
    std::string relative;
    TTargetFolder* root = OutputRoot();
    return root && root->Below(RemoveBackslash(folder), relative) &&
           root->RemoveFolder(relative) == TTargetFolder::TReach::Ok;
}

// Unlinks only if the name, with no final link followed, still has the open handle's device and
// inode; any failed step leaves the name as it is.
void TCustomDClass::RemoveOutputFile(const std::string& file, int handle) {
    std::string relative, leaf;
    int folder = -1;
    struct stat open {}, named {};
    TTargetFolder* root = OutputRoot();
    // Only the file written through handle: the name may lead elsewhere by now.
    if (root && root->Below(file, relative) &&
        root->FolderOf(relative, false, folder, leaf) == TTargetFolder::TReach::Ok && ::fstat(handle, &open) == 0 &&
        ::fstatat(folder, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
        ::unlinkat(folder, leaf.c_str(), 0);
}

// Adds the owner write bit to an existing read-only regular file so it can be replaced; missing
// and already writable names pass unchanged, and the file is opened only so fchmod can act on its
// handle.
bool TCustomDClass::MakeOutputWritable(const std::string& file) {
    std::string relative;
    TTargetFolder* root = OutputRoot();
    // A name that cannot be reached is refused when its file is opened.
    struct stat st {};
    if (!root || !root->Below(file, relative) || root->Stat(relative, st) != TTargetFolder::TReach::Ok ||
        (st.st_mode & S_IWUSR))
        return true;
    // A folder at the name cannot be replaced by a file, so the entry ends with EISDIR.
    if (S_ISDIR(st.st_mode)) {
        ReportStatus(file, {msg::ErrorWriting, SystemErrorText(EISDIR)}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    int fd = -1;
    if (S_ISREG(st.st_mode) &&
        root->OpenFile(relative, O_RDONLY | O_NONBLOCK, 0, fd) == TTargetFolder::TReach::Ok) {
        ::fchmod(fd, st.st_mode | S_IWUSR);
        ::close(fd);
    }
    return true;
}

namespace {
// Access and modification times are set to the same whole second; read-only clears all three write
// bits from the handle's current mode.
void StampHandle(int fd, int64_t unixTime, bool readOnly) {
    struct timespec ts[2] = {{time_t(unixTime), 0}, {time_t(unixTime), 0}};
    ::futimens(fd, ts);
    struct stat st {};
    if (readOnly && ::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & ~mode_t(0222));
}
}  // namespace

// Does nothing silently when the file cannot be reached; an attribute of exactly 0x20 never makes
// it read-only.
void TCustomDClass::StampOutputFile(const std::string& file, uint32_t attr, uint32_t dosDate) {
    std::string relative;
    TTargetFolder* root = OutputRoot();
    int fd = -1;
    if (!root || !root->Below(file, relative) ||
        root->OpenFile(relative, O_RDONLY | O_NONBLOCK, 0, fd) != TTargetFolder::TReach::Ok)
        return;
    StampHandle(fd, DosDateTimeToFileTime(GetDateToStore(dosDate)),
                RestoreFileAttr && attr != 0x20 && (attr & faReadOnly));
    ::close(fd);
}

// Stored with forward slashes and a trailing slash so stored paths can be appended directly; empty
// falls back to the archive's folder.
void TCustomDClass::SetExtractDir(const std::string& dir) {
    if (dir.empty()) {
        FExtractDir.clear();
        return;
    }
    FExtractDir = AppendBackslash(ToUnixSlashes(dir));
}

std::string TCustomDClass::GetExtractDir() const {
    if (!FExtractDir.empty()) return FExtractDir;
    return FolderOf(ArchiveFile);
}

// Maps a stored name under TargetFolder. Any ".." part refuses the entry and clears CurrentFile,
// while "." and empty parts are dropped, so "./a//b.txt" becomes base+"a/b.txt".
bool TCustomDClass::SetCurrentFile(const std::string& storedName) {
    if (storedName.empty()) {
        CurrentFile.clear();
        return true;
    }
    const std::string base = TargetFolder();
    std::string name = ToUnixSlashes(storedName);
    // A name ends at its first zero byte, as the file system reads it:
    // "..\0/x" is "..", never a folder named "..\0".
    name.resize(std::min(name.find('\0'), name.size()));
    if (name.empty()) {
        CurrentFile.clear();
        ReportStatus(storedName, {msg::InvalidFileName}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    const bool isFolder = name.back() == '/';
    // Drop a drive and any root: stored paths are always taken relative.
    if (name.size() >= 2 && std::isalpha(uint8_t(name[0])) && name[1] == ':') name.erase(0, 2);
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            if (part == "..") {
                CurrentFile.clear();
                ReportStatus(storedName, {msg::InvalidFileName}, VolumeName, TErrorEnds::Entry);
                return false;
            }
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    // Nothing is left, e.g. "./": a folder entry maps to the target itself, and a file maps to an
    // empty name.
    if (parts.empty()) {
        CurrentFile = isFolder ? base : std::string();
        return true;
    }
    std::string path = base;
    const size_t folders = isFolder ? parts.size() : parts.size() - 1;
    // With UseStoredDirs off, folders are flattened: "a/b/c.txt" becomes base+"c.txt", and a
    // folder entry maps to base.
    if (UseStoredDirs)
        for (size_t i = 0; i < folders; ++i) path += parts[i] + "/";
    CurrentFile = isFolder ? path : path + parts.back();
    return true;
}

bool TCustomDClass::OpenArchive(std::unique_ptr<TStream32>& stream) {
    if (ArchiveFile.empty()) {
        ReportStatus(ArchiveFile, {msg::FileNotFound}, "0", TErrorEnds::Entry);
        return false;
    }
    // Spanned and split kinds check the drive first, where prompts can end the open; kinds handled
    // outside the library then return true with no stream.
    if (KindHas(ArcType, ktDiskSpanned) || KindHas(ArcType, ktSplitVolumes)) {
        if (!DiskManager.CheckFileDrive(ArchiveFile)) return false;
    }
    if (IsOutsideLibraryKind(ArcType)) return true;
    auto s = std::make_unique<TFileStream32>(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s->IsOpen()) {
        ReportStatus(ArchiveFile, {msg::ErrorOpening, OpenFailureReason(ArchiveFile, errno)}, ArchiveFile,
                     TErrorEnds::Entry);
        return false;
    }
    ArchiveSize = s->GetSize();
    stream = std::move(s);
    return true;
}

void TCustomDClass::InitExtract() {
    ResetCounters();
    PasswordFailed = false;
    EntryEncrypted = false;
    FEntriesWritten = 0;
    *VolumeNumber = -1;
    if (CpuType == cpt80486) CpuType = cptAuto;
    VolumeName = ArchiveFile;
    FLastWasCR = false;
}

// Returns the number of entries counted as written. Only E_RAISE and EStreamError are caught, and
// then the timer and deactivate events still run; ArchiveFile is restored to its value before
// ProcessArchive ran.
int TCustomDClass::RunExtract(TStream32* stream) {
    InitExtract();
    // The target folder is opened and resolved once per run.
    FOutputRoot.Close();
    const std::string savedArchive = ArchiveFile;
    if (OnActivate) OnActivate();
    if (OnElapsedTime) Timer.Start();
    CurrentFile.clear();
    if (!KindHas(ArcType, ktLineEndTranslation)) AsciiTranslation = false;
    try {
        ProcessArchive(stream, 0);
    } catch (const E_RAISE&) {
        // Already reported through OnError.
    } catch (const EStreamError&) {
        ReportCurrentException(ArchiveFile);
    }
    // Closed again so no folder handle outlives the run.
    FOutputRoot.Close();
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    if (OnDeactivate) OnDeactivate();
    ArchiveFile = savedArchive;
    return FEntriesWritten;
}

int TCustomDClass::Extract() {
    // A call made while a run is in progress returns 0 instead of starting a second run.
    if (FBusy) return 0;
    BusyScope busy(FBusy);
    OutputMode = omFiles;
    RemoveStaleTemporaries();
    // What a run killed while it wrote left beside its outputs goes too,
    // wherever the archive is.
    const std::string target = TargetFolder();
    // Only a target folder that differs from the archive's folder is scanned here.
    if (AppendBackslash(FolderOf(ArchiveFile)) != target) RemoveStaleTempFiles(target, true);
    std::unique_ptr<TStream32> stream;
    // OpenArchive reports its own failures, and then no entries are counted.
    if (!OpenArchive(stream)) return 0;
    return RunExtract(stream.get());
}

// Runs the same path as Extract in test mode, without scanning the target folder.
int TCustomDClass::Test() {
    if (FBusy) return 0;
    BusyScope busy(FBusy);
    OutputMode = omTest;
    RemoveStaleTemporaries();
    std::unique_ptr<TStream32> stream;
    if (!OpenArchive(stream)) return 0;
    return RunExtract(stream.get());
}

// Clears the per-entry failure flags for every entry; for files the timer is paused while events
// run, and Resume restarts it on every return.
bool TCustomDClass::BeginFile(bool isFolder) {
    FReadFailed = FWriteFailed = false;
    if (isFolder) return true;
    Timer.Pause();
    struct Resume {
        TArcTimer& t;
        ~Resume() { t.Resume(); }
    } resume{Timer};
    bool extract = true;
    if (OnBegin) {
        if (IsFileOutput() && OnRenameFile) {
            std::string renamed = CurrentFile;
            OnRenameFile(CurrentFile, renamed);
            // A new name stays inside the target folder like a stored one;
            // its folders are made with its file, through no link.
            if (!renamed.empty() && renamed != CurrentFile) {
                std::string relative;
                if (!BelowTarget(renamed, relative)) return false;
                CurrentFile = renamed;
            }
        }
        // The number given is the index this entry would get: one past the entries written so far.
        OnBegin(IsFileOutput() ? CurrentFile : StoredName, FEntriesWritten + 1, extract);
    }
    if (GetCancel() || !extract) return false;
    // Tests and stream outputs skip the overwrite checks and are counted at once.
    if (!IsFileOutput()) {
        ++FEntriesWritten;
        return true;
    }
    // OverwriteMode is reset for each entry, so only OnFileExists can turn it to skip or rename.
    if (ConfirmOverwrites) {
        OverwriteMode = omOverwrite;
        if (FileExists(CurrentFile) || DirExists(CurrentFile)) {
            if (!OnFileExists) {
                ReportStatus(CurrentFile, {msg::EventNotAssigned, "OnFileExists"}, VolumeName, TErrorEnds::Entry);
                return false;
            }
            // With omOverwrite, the same name (ASCII case ignored) ends the loop, and another name
            // becomes CurrentFile and is asked about again if it also exists; omSkip or a cancel
            // ends it too.
            do {
                std::string newName;
                OnFileExists(CurrentFile, newName, OverwriteMode);
                if (newName.empty()) newName = CurrentFile;
                std::string relative;
                if (!BelowTarget(newName, relative)) return false;
                if (OverwriteMode == omOverwrite) {
                    if (LowerAscii(newName) == LowerAscii(CurrentFile)) break;
                    CurrentFile = newName;
                }
            } while (!GetCancel() && OverwriteMode != omSkip && FileExists(CurrentFile));
        }
        if (!GetCancel() && OverwriteMode == omOverwrite && !MakeOutputWritable(CurrentFile)) return false;
        // Any mode other than omOverwrite left here means the entry is not written.
        if (GetCancel() || OverwriteMode != omOverwrite || CurrentFile.empty()) return false;
    } else if (OverwriteMode == omSkip && FileExists(CurrentFile)) {
        return false;
    }
    ++FEntriesWritten;
    return true;
}

// The 12 header bytes are read once and each candidate is tested on a fresh copy: the current
// Password, then the remembered Passwords, then up to PasswordAttempts answers from OnGetPassword.
bool TCustomDClass::CheckPassword(TStream32& stream) {
    // Entries whose tags hold these values count as failed without any data being read.
    if (StrongExtra.Tag == 23 || HighWords.LastTag == 23 || HighWords.LastTag == 0x9901) {
        PasswordFailed = true;
        return false;
    }
    uint8_t kept[12];
    int got = 0;
    try {
        got = ReadBlock(stream, kept, 12, 0, false);
    } catch (const E_RAISE&) {
        // A read already reported through ReadFailed falls through to the short-read failure;
        // anything else propagates.
        if (!ReadFailed()) throw;  // reported where the read failed
    }
    if (got != 12) {
        PasswordFailed = true;
        return false;
    }
    // Each test leaves Password set to its candidate, so a passing one stays in Password.
    auto test = [&](const std::string& pw) {
        uint8_t buf[24];
        std::memcpy(buf + 12, kept, 12);
        Password = pw;
        return TestPassword(buf);
    };
    if (!Password.empty() && test(Password)) return true;
    for (const auto& pw : Passwords)
        if (test(pw)) return true;
    if (!OnGetPassword) {
        ReportStatus(CurrentFile, {msg::EventNotAssigned, "OnGetPassword"}, VolumeName, TErrorEnds::Entry);
        PasswordFailed = true;
        return false;
    }
    for (int attempt = 0; attempt < PasswordAttempts && !GetCancel(); ++attempt) {
        std::string pw;
        bool tryAgain = true;
        Timer.Pause();
        OnGetPassword(CurrentFile, pw, tryAgain);
        Timer.Resume();
        if (!tryAgain) {
            ReportStatus(CurrentFile, {msg::InvalidPassword, "User canceled"}, VolumeName, TErrorEnds::Entry);
            break;
        }
        if (test(pw)) {
            // A working answer is put first in Passwords so later entries try it early.
            Passwords.insert(Passwords.begin(), pw);
            return true;
        }
        Crc32Register = kCrc32Start;
        ReportStatus(CurrentFile, {msg::InvalidPassword}, VolumeName, TErrorEnds::Entry);
        Password.clear();
    }
    PasswordFailed = true;
    return false;
}

bool TCustomDClass::OpenOutput(std::unique_ptr<TStream32>& stream, const std::string& fileName,
                               int64_t packedSize) {
    FOutputRefused = false;
    // An encrypted entry whose password failed gets true with no stream: its data is read, nothing
    // is written, and CloseOutputFile keeps nothing.
    if (EntryEncrypted && PasswordFailed) return true;
    // A test or a stream needs no name: a nameless entry is read all the same.
    if (fileName.empty() && (OutputMode == omFiles || OutputMode == omAppend)) return false;
    switch (OutputMode) {
        case omFiles: {
            // A new name is written in place (and removed if the file is not
            // kept); a file already there is replaced only once the new one
            // is whole.
            int fd = -1;
            std::string relative;
            if (!BelowTarget(fileName, relative)) return false;
            // O_EXCL succeeds only when nothing has the name, so an existing file is never written
            // over in place.
            const TTargetFolder::TReach made =
                FOutputRoot.OpenFile(relative, O_WRONLY | O_CREAT | O_EXCL, 0666, fd);
            if (made == TTargetFolder::TReach::Ok) {
                auto s = std::make_unique<TOutputFile>(fd);
                s->Name = fileName;
                stream = std::move(s);
                return true;
            }
            // A link at the name is replaced like a file (links among the
            // folders above are refused again on the way to the temporary).
            if (made != TTargetFolder::TReach::Link && (made != TTargetFolder::TReach::Failed || errno != EEXIST))
                return Reached(made, fileName);
            auto s = std::make_unique<TOutputFile>(-1);
            if (!CreateOutputTemp(fileName, s->Temp)) return false;
            // The temporary's handle moves into the stream, and Temp stays pending until
            // CloseOutputFile commits or discards it.
            s->FHandle = s->Temp.ReleaseHandle();
            stream = std::move(s);
            return true;
        }
        case omAppend: {
            int fd = -1;
            std::string relative;
            if (!BelowTarget(fileName, relative) ||
                !Reached(FOutputRoot.OpenFile(relative, O_RDWR | O_APPEND, 0666, fd), fileName))
                return false;
            auto s = std::make_unique<TOutputFile>(fd);
            s->Name = fileName;
            s->Seek(0, soEnd);
            stream = std::move(s);
            return true;
        }
        case omRecordStream: {
            if (!RecordStream) return false;
            // A fixed 272-byte record: the 48-bit packed size as 8 little-endian bytes, a length
            // byte and up to 255 name bytes, then the OutStream position at offset 264. No file is
            // opened.
            uint8_t rec[8 + 256 + 8] = {};
            PutLE64(rec, uint64_t(packedSize) & 0xFFFFFFFFFFFFull);
            const std::string n = StoredName.substr(0, 255);
            rec[8] = uint8_t(n.size());
            std::memcpy(rec + 9, n.data(), n.size());
            PutLE64(rec + 264, uint64_t(OutStream ? OutStream->Position() : 0));
            RecordStream->WriteBuffer(rec, int(sizeof rec));
            return true;
        }
        case omDataStream:
            return OutStream != nullptr;
        default:
            return true;
    }
}

// A cancelled run gives false with no OnEnd. The failure flags are consumed, so each failure is
// reported once.
bool TCustomDClass::EndFile(int crcWidth, uint32_t storedCrc) {
    if (GetCancel()) return false;
    const bool readFailed = std::exchange(FReadFailed, false);
    const bool writeFailed = std::exchange(FWriteFailed, false);
    if (readFailed || writeFailed) {
        // Reported as a read or write error where it failed: no CRC verdict
        // on top.
        if (OnEnd) OnEnd(IsFileOutput() ? CurrentFile : StoredName, false);
        return false;
    }
    const uint32_t reg = crcWidth == 16 ? (Crc16Register & 0xFFFF) : Crc32Register;
    const uint32_t mask = crcWidth == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    // Accepts the stored CRC or its complement, masked to the width: at width 16, stored
    // 0x12345678 and register 0x5678 pass.
    const bool pass = reg == (storedCrc & mask) || reg == (~storedCrc & mask);
    // With OnEnd assigned, the verdict goes only to it; a CRC error is reported only when it is
    // not assigned.
    if (OnEnd)
        OnEnd(IsFileOutput() ? CurrentFile : StoredName, pass);
    else if (!pass)
        ReportStatus(CurrentFile, {msg::CrcFailed}, VolumeName, TErrorEnds::Entry);
    return pass;
}

void TCustomDClass::SkipEntry(int64_t packedSize) {
    BytesToDo -= packedSize;
    DoProgress(ArchiveTotal, packedSize, packedSize);
}

// Returns whether a file now stays under the entry's name; for other outputs CurrentFile goes back
// to StoredName so later reports name the entry.
bool TCustomDClass::CloseOutputFile(std::unique_ptr<TStream32>& stream, const std::string& fileName,
                                    uint32_t attr, uint32_t dosDate, std::optional<int64_t> unixTime, bool discard) {
    if (!IsFileOutput()) {
        stream.reset();
        CurrentFile = StoredName;
        return true;
    }
    const bool readOnly = RestoreFileAttr && attr != 0x20 && (attr & faReadOnly);
    auto* out = dynamic_cast<TOutputFile*>(stream.get());
    bool kept = out != nullptr;
    if (out && (FReadFailed || FWriteFailed || discard || GetCancel())) {
        // Its data stopped short (or the run was stopped): no part of it
        // stays under the entry's name.
        if (out->Temp.IsPending()) out->Temp.Discard();
        else RemoveOutputFile(out->Name, out->FHandle);
        out->Close();
        kept = false;
    } else if (out) {
        // The entry's own Unix time is used only when given and DateAttribute is daFileDate;
        // otherwise the DOS date from GetDateToStore is converted.
        const int64_t t = unixTime && DateAttribute == daFileDate ? *unixTime
                                                                  : DosDateTimeToFileTime(GetDateToStore(dosDate));
        const bool isNew = out->Temp.IsPending();
        // Through the handle: the name may lead elsewhere by now. A new file
        // keeps the mode any new file gets, made read-only before it is in
        // place (a file system without modes keeps its own).
        StampHandle(out->FHandle, t, readOnly);
        // What the file system could write only at the close is known before
        // the file is kept under a new name (Commit checks it before the file
        // takes an older one's place).
        const bool flushed = isNew || OutputMode != omFiles || FlushedByClose(out->FHandle);
        // A write error known only at close removes the output; for a file written in place,
        // RemoveOutputFile first checks that the handle still matches the name.
        if (!flushed || (isNew && !out->Temp.Commit(out->FHandle))) {
            // errno is saved before Discard or RemoveOutputFile can change it.
            const int error = errno;
            if (isNew) out->Temp.Discard();
            else RemoveOutputFile(out->Name, out->FHandle);
            FWriteFailed = true;
            kept = false;
            ReportStatus(fileName, {msg::ErrorWriting, SystemErrorText(error)}, VolumeName, TErrorEnds::Entry);
            out->Close();
        } else if (!out->Close()) {
            ReportStatus(fileName, {msg::ErrorClosing, SystemErrorText(errno)}, VolumeName, TErrorEnds::Entry);
        }
    }
    // No output file (an entry whose password failed): nothing was written,
    // and a file of that name is left as it is.
    stream.reset();
    return kept;
}

// Only the first matching mask counts; form may carry a dot added for a dotted mask, and exclusion
// masks are tried against that same form.
bool TCustomDClass::MatchFileSpec(const std::string& name, std::vector<std::string>& masks,
                                  const std::vector<std::string>& excludeMasks) {
    if (name.empty()) return false;
    std::string form = name;
    bool matched = false;
    for (const auto& m : masks) {
        const bool maskDot = m.find('.') != std::string::npos;
        // A dot added for an earlier mask is removed for a dotless one, but a dot the name itself
        // ends with stays.
        if (!maskDot && !form.empty() && form.back() == '.' && name.back() != '.') form.pop_back();
        if (maskDot && form.find('.') == std::string::npos) form += '.';
        if (MatchesMask(form, m)) {
            matched = true;
            break;
        }
    }
    if (!matched) return false;
    for (const auto& x : excludeMasks)
        if (MatchesMask(form, x)) {
            // OnExcludeFile receives the form as matched, which may end in an added dot.
            if (OnExcludeFile) OnExcludeFile(form);
            return false;
        }
    return true;
}

// Unlike MatchEntryPath, an empty mask list admits nothing here, and exclusions are checked only
// while a non-empty mask is being tried.
bool TCustomDClass::MatchFileSpecPath(const std::string& nameIn, std::vector<std::string>& masks,
                                      bool recurse, const std::vector<std::string>& excludeMasks) {
    const std::string name = ToUnixSlashes(nameIn);
    for (auto& maskIn : masks) {
        if (maskIn.empty()) continue;
        for (const auto& x : excludeMasks)
            if (MatchesMask(name, ToUnixSlashes(x)) || MatchesMask(FileOf(name), ToUnixSlashes(x))) {
                if (OnExcludeFile) OnExcludeFile(name);
                return false;
            }
        std::string mask = ToUnixSlashes(maskIn);
        if (LowerAscii(mask) == LowerAscii(name)) return true;
        std::string subject;
        // Without recursion, mask and name must share a folder (ASCII case ignored); with
        // recursion, a folderless mask matches the file part anywhere and a mask with folders
        // matches the whole path.
        if (!recurse) {
            if (LowerAscii(FolderOf(name)) != LowerAscii(FolderOf(mask))) continue;
            subject = FileOf(name);
            mask = FileOf(mask);
        } else if (FolderOf(mask).empty()) {
            subject = FileOf(name);
        } else {
            subject = name;
        }
        if (MatchesMask(subject, mask)) return true;
        if (subject.find('.') == std::string::npos) subject += '.';
        if (mask.find('.') == std::string::npos) {
            mask += '.';
            // The added dot is also written back into masks, so later calls see the mask with its
            // dot.
            maskIn += '.';
        }
        if (MatchesMask(subject, mask)) return true;
    }
    return false;
}

// Component and source are captured by reference, so the returned io is usable only while both
// live; output is captured as a pointer.
TDecoderIO ComponentIO(TZipCommon& c, TStream32& source, TStream32* output, int crcWidth, bool decrypt) {
    TDecoderIO io;
    io.Read = [&c, &source, decrypt](uint8_t* b, int n) { return c.ReadBlock(source, b, n, 0, decrypt); };
    io.Write = [&c, output, crcWidth](const uint8_t* b, int n) {
        return c.WriteBlock(output, b, true, n, crcWidth) == n;
    };
    io.Cancel = c.CancelFlag();
    io.RestartCheck = [&c] { c.Crc32Register = kCrc32Start; };
    // Progress passes ArchiveTotal with the decoder's own total and done counts.
    io.Progress = [&c](int64_t done, int64_t total) { c.DoProgress(c.ArchiveTotal, total, done); };
    return io;
}

TDecoderIO TCustomDClass::MakeDecoderIO(TStream32& source, TStream32* output, int crcWidth, bool decrypt) {
    return ComponentIO(*this, source, output, crcWidth, decrypt);
}

// Bit 0 of the entry flags selects decryption, and progress is set to 100 on return whatever the
// result.
bool InflateEntry(TZipCommon& component, TStream32& source, TStream32* output, TEntryRecord& entry,
                  int crcWidth, bool deflate64) {
    TDecoderIO io = ComponentIO(component, source, output, crcWidth, (entry.Flags & 1) != 0);
    const bool members = KindHas(component.ArcType, ktDeflateMembers);
    const TArcStatus status = DecodeStatus(InflateData(io, entry, deflate64, members));
    component.DoProgress(100, 100, 100);
    return status.Ok();
}

bool ExplodeEntry(TZipCommon& component, TStream32& source, TStream32* output, const TEntryRecord& entry) {
    TDecoderIO io = ComponentIO(component, source, output, 32, (entry.Flags & 1) != 0);
    return DecodeStatus(ExplodeData(io, entry)).Ok();
}

namespace {
// A decoder's failure is reported by the component and ends the run as it
// always did; one reported where it arose (a refused read) only travels on.
template <class Decode>
bool Reported(TZipCommon& component, Decode decode) {
    try {
        return decode();
    } catch (const E_RAISE&) {
        const TArcStatus failure = component.CurrentFailure();
        // A failure already reported propagates; any other is reported here with Run scope and
        // becomes false.
        if (failure.Reported) throw;
        component.ReportStatus(component.CurrentEntryName(), failure, component.CurrentVolume(),
                               TZipCommon::TErrorEnds::Run);
        return false;
    }
}
}  // namespace

// LZW and LH1 read without decryption, checked with CRC-32 and CRC-16 respectively.
bool LzwDecode(TZipCommon& component, TStream32& source, TStream32* output, int64_t size) {
    TDecoderIO io = ComponentIO(component, source, output, 32, false);
    return Reported(component, [&] { return LzwDecodeData(io, size); });
}

// Kept on the component so that a later LzhDecode, which copies them at its start, can use them.
void LzhSetup(TZipCommon& component, int crcWidth, int dicBits, int pBit, int mode) {
    component.Lzh = TLzhSettings{crcWidth, TLzhParams{dicBits, pBit, mode}};
}

bool LzhDecode(TZipCommon& component, TStream32& source, TStream32* output, const TEntryRecord& entry) {
    const TLzhSettings s = component.Lzh;
    // Modes 1 and 2 decrypt while reading.
    TDecoderIO io = ComponentIO(component, source, output, s.CrcWidth, s.Params.Mode == 1 || s.Params.Mode == 2);
    return Reported(component, [&] { return LzhDecodeData(io, entry, s.Params); });
}

bool DecodeLh1(TZipCommon& component, TStream32& source, TStream32* output, const TEntryRecord& entry) {
    TDecoderIO io = ComponentIO(component, source, output, 16, false);
    return Reported(component, [&] { return DecodeLh1Data(io, entry); });
}

bool LzhEncode(TZipCommon& component, TStream32& source, TStream32& target, int dicBits, int crcWidth,
               bool& unpackable) {
    TDecoderIO io;
    io.Read = [&](uint8_t* b, int n) {
        const int got = component.ReadBlock(source, b, n, crcWidth, false);
        component.CountDone(got);
        return got;
    };
    io.Write = [&](const uint8_t* b, int n) {
        std::vector<uint8_t> copy(b, b + n);
        return component.WriteBlockEncrypt(&target, copy.data(), true, n, 0) == n;
    };
    io.Cancel = component.CancelFlag();
    try {
        return LzhEncodeData(io, dicBits, unpackable);
    } catch (...) {
        // A reported failure ends the writing pass as before; any other is
        // reported here and ends the entry.
        const TArcStatus failure = component.CurrentFailure();
        if (failure.Reported) throw;
        component.ReportStatus(component.CurrentEntryName(), failure, component.CurrentVolume(),
                               TZipCommon::TErrorEnds::Entry);
        return false;
    }
}


// Unless keepUndecoded is set, the file is discarded when decoding failed. A cancelled entry gives
// false and is uncounted; otherwise the result is true, and the entry stays counted only if its
// CRC passes.
bool TCustomDClass::FinishDecodedEntry(std::unique_ptr<TStream32>& stream, uint32_t attr, uint32_t dosDate,
                                       bool decoded, int crcWidth, uint32_t storedCrc, bool keepUndecoded) {
    CloseOutputFile(stream, CurrentFile, attr, dosDate, std::nullopt, !decoded && !keepUndecoded);
    if (GetCancel()) {
        // Stopped: its file was not kept, and it is not counted.
        --FEntriesWritten;
        return false;
    }
    bool pass = false;
    // A read or write failure goes through EndFile so that its OnEnd(false) is sent once and the
    // flags are cleared.
    if (decoded || FReadFailed || FWriteFailed) {
        pass = EndFile(crcWidth, storedCrc);
    } else if (OnEnd) {
        OnEnd(IsFileOutput() ? CurrentFile : StoredName, false);
    } else {
        ReportStatus(CurrentFile, {msg::CrcFailed}, VolumeName, TErrorEnds::Entry);
    }
    // A failed verdict takes back the count that BeginFile added.
    if (!pass) --FEntriesWritten;
    return true;
}

}  // namespace telvo::arc
