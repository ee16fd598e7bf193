#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "archive/engine/arcbase.h"
#include "archive/engine/tempnames.h"

namespace telvo::arc {

namespace {
constexpr int kTempCopyBlock = 100000;

bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    auto folder = [](const std::string& p) {
        const size_t s = p.find_last_of('/');
        return s == std::string::npos ? std::string(".") : (s == 0 ? std::string("/") : p.substr(0, s));
    };
    return ::stat(folder(a).c_str(), &sa) == 0 && ::stat(folder(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev;
}

int64_t CopyInBlocks(TStream32& self, TStream32& source, int64_t count, bool* cancel) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    std::vector<uint8_t> buf(size_t(std::clamp<int64_t>(count, 1, kTempCopyBlock)));
    int64_t left = count;
    while (left > 0) {
        if (cancel && *cancel) break;
        const int n = int(std::min<int64_t>(left, int64_t(buf.size())));
        source.ReadBuffer(buf.data(), n);
        self.WriteBuffer(buf.data(), n);
        left -= n;
    }
    return count;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The mark a folder of ours in the temporary folder carries, and a
// temporary file of earlier builds: the sticky bit on a private mode. No
// ordinary file or folder has it. Temporary files made now are private too,
// but their name is their mark.
constexpr mode_t kTempFileMode = S_ISVTX | S_IRUSR | S_IWUSR;
constexpr mode_t kTempFolderMode = S_ISVTX | S_IRWXU;

constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandom = 6, kCheck = 6;

void RandomChars(char* out) {
    uint8_t r[kRandom];
    if (::getrandom(r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) {
        std::random_device device;
        for (uint8_t& b : r) b = uint8_t(device());
    }
    for (size_t i = 0; i < kRandom; ++i) out[i] = kNameChars[r[i] % (sizeof kNameChars - 1)];
}

// The six characters that follow from six random ones (FNV-1a over them
// and a key of ours): a name that only happens to look like ours almost
// never has them.
std::string CheckChars(const char* random) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 0x100000001b3ull;
    };
    for (const char* k = "telvo temporary:"; *k; ++k) mix(static_cast<unsigned char>(*k));
    for (size_t i = 0; i < kRandom; ++i) mix(static_cast<unsigned char>(random[i]));
    std::string check(kCheck, ' ');
    for (char& c : check) {
        c = kNameChars[h % (sizeof kNameChars - 1)];
        h /= sizeof kNameChars - 1;
    }
    return check;
}

bool IsNameChars(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Which of our temporaries' names name is: "arc" (or ".arc") and six
// characters, marked by mode (folders, and files of earlier builds), or
// followed by the six that check them.
enum class TTempName { None, ByMode, Checked };
TTempName TempNameForm(const char* name, bool dotted) {
    if (dotted && *name++ != '.') return TTempName::None;
    if (std::strncmp(name, "arc", 3) != 0) return TTempName::None;
    const char* random = name + 3;
    const size_t length = std::strlen(random);
    if (length == kRandom && IsNameChars(random, kRandom)) return TTempName::ByMode;
    if (length == kRandom + kCheck && IsNameChars(random, kRandom) && CheckChars(random) == random + kRandom)
        return TTempName::Checked;
    return TTempName::None;
}

// Ours: a file of one name, marked by its name or its mode, or, only in
// the temporary folder, a marked work folder.
bool IsMarked(const struct stat& st, TTempName form, bool besideArchive) {
    if (st.st_uid != ::geteuid()) return false;
    if (S_ISREG(st.st_mode))
        return st.st_nlink == 1 && (form == TTempName::Checked || (st.st_mode & 07777) == kTempFileMode);
    return form == TTempName::ByMode && !besideArchive && S_ISDIR(st.st_mode) &&
           (st.st_mode & 07777) == kTempFolderMode;
}

// Fills the trailing "XXXXXX" of a template with letters and digits, and
// for a file adds the characters that check them.
bool FillTemplate(std::string& path, bool checked) {
    if (path.size() < kRandom || path.compare(path.size() - kRandom, kRandom, "XXXXXX") != 0) {
        errno = EINVAL;
        return false;
    }
    char* random = path.data() + path.size() - kRandom;
    RandomChars(random);
    if (checked) path += CheckChars(random);
    return true;
}

// Creates a marked file or folder from a template, made private and with
// its mark (so it is never seen unmarked) and locked; answers its handle or
// -1.
int CreateMarked(std::string& path, bool folder) {
    const std::string pattern = path;
    const mode_t mark = folder ? kTempFolderMode : kTempFileMode;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = pattern;
        if (!FillTemplate(path, !folder)) return -1;
        int fd;
        if (folder) {
            if (::mkdir(path.c_str(), mark) != 0) {
                if (errno == EEXIST) continue;
                return -1;
            }
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mark);
            if (fd < 0 && errno == EEXIST) continue;
        }
        if (fd < 0) return -1;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A cleaner may have taken it between its creation and the lock:
        // then it is gone, and a fresh one is made.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && mine.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
            SameInode(mine, named)) {
            // A umask that takes the owner's own rights would spoil the mode.
            if ((mine.st_mode & 07777) != mark) ::fchmod(fd, mark);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}
}  // namespace

int CreateLockedTempFile(std::string& path) { return CreateMarked(path, false); }

int CreateLockedTempFolder(std::string& path) { return CreateMarked(path, true); }

LockedWorkFolder::LockedWorkFolder(const std::function<std::string()>& folderOf) {
    std::string folder;
    try {
        folder = folderOf();
    } catch (const std::exception&) {
        return;
    }
    if (folder.empty()) return;
    parent_ = folder.back() == '/' ? folder : folder + "/";
    std::string made = parent_ + "arcXXXXXX";
    lock_ = CreateLockedTempFolder(made);
    if (lock_ < 0) return;
    name_ = made.substr(parent_.size());
    path_ = made + "/";
}

LockedWorkFolder::~LockedWorkFolder() {
    if (lock_ < 0) return;
    // Removed through handles, so a link put inside is never followed.
    const int parent = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        RemoveTreeAt(parent, name_.c_str());
        ::close(parent);
    }
    ::close(lock_);
}

bool RemoveTreeAt(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return errno == ENOENT;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        RemoveTreeAt(::dirfd(d), e->d_name);
    }
    ::closedir(d);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

std::string NewTempName(bool dotted) {
    char random[kRandom];
    RandomChars(random);
    return std::string(dotted ? ".arc" : "arc") + std::string(random, kRandom) + CheckChars(random);
}

std::string ArchiveLockName(const std::string& archiveFileName) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char* k = "telvo archive lock:"; *k; ++k) h = (h ^ static_cast<unsigned char>(*k)) * 0x100000001b3ull;
    for (const char c : archiveFileName) {
        const unsigned char lower = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c);
        h = (h ^ lower) * 0x100000001b3ull;
    }
    char chars[kRandom];
    for (char& c : chars) {
        c = kNameChars[h % (sizeof kNameChars - 1)];
        h /= sizeof kNameChars - 1;
    }
    return ".arc" + std::string(chars, kRandom) + CheckChars(chars);
}

void RemoveStaleTempFilesAt(int folder, bool besideArchive) {
    // A handle of its own to read: the caller's keeps its place.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return;
    }
    std::vector<std::pair<std::string, TTempName>> names;
    while (const dirent* e = ::readdir(dir)) {
        const TTempName form = TempNameForm(e->d_name, besideArchive);
        if (form != TTempName::None) names.emplace_back(e->d_name, form);
    }
    ::closedir(dir);
    for (const auto& [name, form] : names) {
        // Looked at before it is opened, so no device or pipe ever is.
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !IsMarked(st, form, besideArchive))
            continue;
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Left behind when no writer holds its lock.
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && SameInode(st, held) && IsMarked(held, form, besideArchive) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameInode(held, now)) {
            if (S_ISDIR(held.st_mode))
                RemoveTreeAt(folder, name.c_str());
            else
                ::unlinkat(folder, name.c_str(), 0);
        }
        ::close(fd);
    }
}

void RemoveStaleTempFiles(const std::string& folder, bool besideArchive) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    RemoveStaleTempFilesAt(fd, besideArchive);
    ::close(fd);
}

namespace {
// A destructor may not throw: the failure of a late Finish is reported, and
// what the error handler itself throws then stops here.
void ReportFromDestructor(TZipCommon& owner, const std::string& target) {
    try {
        owner.ReportCurrentException(target);
    } catch (...) {
        // Even a cancel stops here: it cannot leave a destructor.
    }
}
}  // namespace

TTempFileStream::TTempFileStream(TZipCommon* owner, uint16_t mode, const std::string& name,
                                 const std::string& folder)
    : TFileStream32(mode == fmCreate ? std::string() : name, mode == fmCreate ? fmOpenRead : mode),
      Owner(owner),
      OpenMode(mode) {
    if (mode == fmCreate) {
        // Kept open, and so locked, until the archive is in place.
        std::string temp;
        const int fd = owner->CreateTempArchive(folder, temp);
        Adopt(fd, fd >= 0 ? temp : std::string());
    }
    TempName = FileName();
    DeleteMode = owner->DeleteOptions;
    FCancel = owner->CancelFlag();
    FBytesLeft = &owner->BytesToDo;
    if (mode == fmCreate) {
        TargetName = name;
        IsNew = true;
    }
}

TTempFileStream::~TTempFileStream() {
    try {
        Finish();
    } catch (...) {
        ReportFromDestructor(*Owner, TargetName);
    }
}

int TTempFileStream::Read(void* buffer, int count) {
    const int n = THandleStream32::Read(buffer, count);
    if (n > 0 && Owner->BytesToDo > 0 && !IsNew) {
        Owner->BytesToDo -= count;
        Owner->DoTmpFileProgress(this);
    }
    return n;
}

int64_t TTempFileStream::CopyFrom(TStream32& source, int64_t count) {
    return CopyInBlocks(*this, source, count, Owner->CancelFlag());
}

bool TTempFileStream::Finish() {
    if (FDone) return true;
    FDone = true;
    if (!IsNew) return true;  // the destructor closes an old archive
    bool ok = false;
    const bool cancelled = Owner->GetCancel();
    if (!cancelled && FReplace && !TargetName.empty() && FHandle >= 0) {
        // The handle stays open through the move: its lock tells other
        // components that this temporary archive is still in use.
        // Flushed first only when it replaces an archive: a crash right after
        // the rename must not leave an empty file where the old one was. A new
        // archive has nothing to lose, and the flush costs as much as the writing.
        struct stat existing {};
        const bool replacing = ::lstat(TargetName.c_str(), &existing) == 0;
        const bool flushed = (!replacing || ::fsync(FHandle) == 0) && FlushedByClose(FHandle);
        if (!flushed) Owner->FPlaceError = errno;
        bool cancel = Owner->GetCancel();
        Owner->DoTmpFileMoveBegin(TargetName, TempName, cancel);
        if (cancel) *Owner->CancelFlag() = true;
        if (flushed && !Owner->GetCancel()) {
            ok = Owner->MoveTempFile(nullptr, TargetName, SameFileSystem(TempName, TargetName), TempName);
            if (Owner->ArchiveSize > 65536) Owner->DoTmpFileMoveEnd();
        }
    }
    if (FHandle >= 0) {
        // Renamed into place, the name is no longer ours to remove.
        struct stat mine {}, named {};
        if (!TempName.empty() && ::fstat(FHandle, &mine) == 0 && ::lstat(TempName.c_str(), &named) == 0 &&
            SameInode(mine, named))
            ::unlink(TempName.c_str());
        ::close(FHandle);
        FHandle = -1;
    }
    return ok;
}

TTempMemStream::TTempMemStream(TZipCommon* owner, uint16_t mode, const std::string& name)
    : Owner(owner) {
    FCancel = owner->CancelFlag();
    if (mode == fmCreate) {
        TargetName = name;
        TempName = "NoName";
        IsNew = true;
    } else {
        TempName = name;
    }
}

TTempMemStream::~TTempMemStream() {
    try {
        Finish();
    } catch (...) {
        ReportFromDestructor(*Owner, TargetName);
    }
}

int64_t TTempMemStream::CopyFrom(TStream32& source, int64_t count) {
    return CopyInBlocks(*this, source, count, Owner->CancelFlag());
}

bool TTempMemStream::Finish() {
    if (FDone) return true;
    FDone = true;
    if (!IsNew || Owner->GetCancel() || !FReplace || TargetName.empty()) return !IsNew;
    bool cancel = false;
    Owner->DoTmpFileMoveBegin(TargetName, TempName, cancel);
    if (cancel) *Owner->CancelFlag() = true;
    bool ok = false;
    if (!Owner->GetCancel()) ok = Owner->MoveTempFile(this, TargetName, false, "NoName");
    Owner->DoTmpFileMoveEnd();
    return ok;
}

}  // namespace telvo::arc
