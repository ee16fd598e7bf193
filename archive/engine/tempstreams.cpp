#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "archive/engine/arcbase.h"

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
        PumpMessages();
        if (cancel && *cancel) break;
        const int n = int(std::min<int64_t>(left, int64_t(buf.size())));
        source.ReadBuffer(buf.data(), n);
        self.WriteBuffer(buf.data(), n);
        left -= n;
    }
    return count;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "arc" (or ".arc") and the six characters mkstemp fills in.
bool IsTempName(const char* name, bool dotted) {
    if (dotted && *name++ != '.') return false;
    if (std::strncmp(name, "arc", 3) != 0) return false;
    for (int i = 3; i < 9; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return name[9] == '\0';
}

// A copy cut short holds the start of an archive, or nothing yet.
bool HoldsArchiveOrNothing(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (st.st_size == 0) return true;
    THandleStream32 s(fd);
    s.SetPosition(0);
    TRegisterArc probe;
    probe.ArchiveFile = path;
    return IsArchiveType(probe.DetectArchiveType(s));
}
}  // namespace

int CreateLockedTempFile(std::string& path) {
    const std::string pattern = path;
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = pattern;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A cleaner may have taken the file between its creation and the
        // lock: then it is gone, and a fresh one is made.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && mine.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
            SameInode(mine, named))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void RemoveStaleTempFiles(const std::string& folder, bool besideArchive) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (IsTempName(e->d_name, besideArchive)) names.emplace_back(e->d_name);
    for (const std::string& name : names) {
        const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, now {};
        // Only a private file of ours (mkstemp's mode, not yet given the
        // archive's) that no writer holds.
        const bool candidate = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                               (st.st_mode & 07777) == 0600 && st.st_nlink == 1 &&
                               ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (candidate && (!besideArchive || HoldsArchiveOrNothing(fd, AppendBackslash(folder) + name)) &&
            ::fstatat(dfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(st, now))
            ::unlinkat(dfd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

namespace {
// A destructor may not throw: the failure of a late Finish is reported, and
// what the error handler itself throws then stops here.
void ReportFromDestructor(TZipCommon& owner, const std::string& target) {
    try {
        owner.ReportCurrentException(target);
    } catch (...) {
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
    FCancel = owner->CancelPtr;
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
    return CopyInBlocks(*this, source, count, Owner->CancelPtr);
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
        const bool flushed = !replacing || ::fsync(FHandle) == 0;
        bool cancel = Owner->GetCancel();
        Owner->DoTmpFileMoveBegin(TargetName, TempName, cancel);
        if (cancel) *Owner->CancelPtr = true;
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
    FCancel = owner->CancelPtr;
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
    return CopyInBlocks(*this, source, count, Owner->CancelPtr);
}

bool TTempMemStream::Finish() {
    if (FDone) return true;
    FDone = true;
    if (!IsNew || Owner->GetCancel() || !FReplace || TargetName.empty()) return !IsNew;
    bool cancel = false;
    Owner->DoTmpFileMoveBegin(TargetName, TempName, cancel);
    if (cancel) *Owner->CancelPtr = true;
    bool ok = false;
    if (!Owner->GetCancel()) ok = Owner->MoveTempFile(this, TargetName, false, "NoName");
    Owner->DoTmpFileMoveEnd();
    return ok;
}

}  // namespace telvo::arc
