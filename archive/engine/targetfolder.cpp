#include "archive/engine/targetfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"
#include "archive/engine/tempnames.h"
#include "common/fileio.h"

namespace telvo::arc {

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsLinkAt(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A failed call on name in folder: a link there is the reason to give.
TTargetFolder::TReach FailureAt(int folder, const std::string& name) {
    const int e = errno;
    if (IsLinkAt(folder, name)) return TTargetFolder::TReach::Link;
    errno = e;
    return TTargetFolder::TReach::Failed;
}

// A named temporary in an open folder: our temporaries' name, which marks
// it on any file system, and their lock (tempnames.h). It is made with the
// mode any new file there gets, so it needs no other before its rename.
int CreateLockedTempAt(int folder, std::string& name) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = NewTempName(true);
        const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A cleaner may have taken the file between its creation and the lock.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
            ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}
}  // namespace

// ---- TTempOutput ----------------------------------------------------------------

// An unnamed file is linked into its folder through its handle's name here.
bool ProcFdAvailable() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

namespace {
// A new unnamed file in folder holding what fd's file holds, with its mode
// and times; -1 when none could be made.
int UnnamedCopy(int folder, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    const int copy = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0) return -1;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (CopyFileBytes(fd, 0, copy, 0, st.st_size) != st.st_size || ::fchmod(copy, st.st_mode & 07777) != 0 ||
        ::futimens(copy, times) != 0) {
        const int e = errno;
        ::close(copy);
        errno = e;
        return -1;
    }
    return copy;
}
}  // namespace

bool TTempOutput::Commit(int fd) {
    if (FFolder < 0 || FCommitted) return FCommitted;
    const int own = fd >= 0 ? fd : FFile;
    if (!FlushedByClose(own)) return false;
    // Named, it is a temporary by its name until the rename: a kill before
    // leaves what the next sweep removes.
    if (!FUnnamed) return FCommitted = ::renameat(FFolder, FTempName.c_str(), FFolder, FFinalName.c_str()) == 0;
    // A free name takes the file at once, never replacing what came there
    // meanwhile; a taken one is replaced through a new name beside it.
    if (!FReplacing) {
        const std::string self = "/proc/self/fd/" + std::to_string(own);
        if (::linkat(AT_FDCWD, self.c_str(), FFolder, FFinalName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return FCommitted = true;
        if (errno != EEXIST) return false;
    }
    // Under the name beside, it is a temporary by that name until the
    // rename: a kill between leaves what the next sweep removes. It is not
    // locked, which would cost a call per file: the sweep of another run
    // may take that name in the moment before the rename, and then a copy
    // of the file, which lives on in its handle, goes the same way.
    int from = own, copy = -1;
    int copies = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string self = "/proc/self/fd/" + std::to_string(from);
        const std::string name = NewTempName(true);
        if (::linkat(AT_FDCWD, self.c_str(), FFolder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        if (::renameat(FFolder, name.c_str(), FFolder, FFinalName.c_str()) == 0) {
            FCommitted = true;
            break;
        }
        const int e = errno;
        if (e != ENOENT) ::unlinkat(FFolder, name.c_str(), 0);
        const int made = e == ENOENT && ++copies <= 3 ? UnnamedCopy(FFolder, from) : -1;
        if (made < 0) {
            errno = e;
            break;
        }
        if (copy >= 0) ::close(copy);
        from = copy = made;
    }
    const int e = errno;
    if (copy >= 0) ::close(copy);
    errno = e;
    return FCommitted;
}

bool TTempOutput::Close() {
    if (FFile < 0) return true;
    const bool ok = ::close(FFile) == 0;
    FFile = -1;
    return ok;
}

void TTempOutput::Discard() {
    // Removed while still open, so its lock keeps a cleaner away until then.
    if (FFolder >= 0 && !FCommitted && !FTempName.empty()) ::unlinkat(FFolder, FTempName.c_str(), 0);
    Close();
    if (FFolder >= 0) ::close(FFolder);
    FFolder = -1;
    FTempName.clear();
    FFinalName.clear();
    FCommitted = false;
    FUnnamed = false;
    FReplacing = false;
}

// ---- TTargetFolder --------------------------------------------------------------

bool TTargetFolder::Open(const std::string& target) {
    Close();
    if (target.empty()) return false;
    // A target that could not be made says why, not that it is missing.
    const bool made = CreateDirTree(target);
    const int notMade = errno;
    FTarget = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char buf[PATH_MAX];
    if (FTarget < 0 || !::realpath(target.c_str(), buf)) {
        const int error = made ? errno : notMade;
        Close();
        errno = error;
        return false;
    }
    FName = AppendBackslash(target);
    FReal = AppendBackslash(buf);
    return true;
}

void TTargetFolder::Close() {
    CloseFolders(0);
    if (FTarget >= 0) ::close(FTarget);
    FTarget = -1;
    FName.clear();
    FReal.clear();
    FSwept.clear();
    FNoUnnamed = false;
}

void TTargetFolder::CloseFolders(size_t keep) {
    while (FFolders.size() > keep) {
        ::close(FFolders.back().Handle);
        FFolders.pop_back();
    }
}

bool TTargetFolder::Below(const std::string& path, std::string& relative) const {
    if (FName.empty()) return false;
    size_t from = std::string::npos;
    for (const std::string* base : {&FName, &FReal}) {
        if (path.compare(0, base->size(), *base) == 0) from = base->size();
        else if (path.size() + 1 == base->size() && base->compare(0, path.size(), path) == 0) from = path.size();
        if (from != std::string::npos) break;
    }
    if (from == std::string::npos) return false;
    relative = path.substr(from);
    for (size_t start = 0, i = 0; i <= relative.size(); ++i)
        if (i == relative.size() || relative[i] == '/') {
            if (i - start == 2 && relative.compare(start, 2, "..") == 0) return false;
            start = i + 1;
        }
    return true;
}

TTargetFolder::TReach TTargetFolder::Walk(const std::string& relative, bool whole, bool create, int& handle,
                                          std::string& leaf) {
    if (FTarget < 0) {
        errno = EBADF;
        return TReach::Failed;
    }
    std::vector<std::string> parts;
    for (size_t start = 0, i = 0; i <= relative.size(); ++i)
        if (i == relative.size() || relative[i] == '/') {
            std::string part = relative.substr(start, i - start);
            start = i + 1;
            if (!part.empty() && part != ".") parts.push_back(std::move(part));
        }
    leaf.clear();
    if (!whole && !parts.empty()) {
        leaf = std::move(parts.back());
        parts.pop_back();
    }
    // The calls below read names as C strings: a zero byte would cut one short.
    if (leaf == ".." || leaf.find('\0') != std::string::npos) return TReach::Outside;
    for (const std::string& p : parts)
        if (p == ".." || p.find('\0') != std::string::npos) return TReach::Outside;
    size_t same = 0;
    while (same < FFolders.size() && same < parts.size() && FFolders[same].Name == parts[same]) ++same;
    CloseFolders(same);
    for (size_t i = same; i < parts.size(); ++i) {
        const int parent = i == 0 ? FTarget : FFolders[i - 1].Handle;
        const char* name = parts[i].c_str();
        int fd = ::openat(parent, name, kFolderFlags);
        bool made = false;
        if (fd < 0 && errno == ENOENT && create) {
            made = ::mkdirat(parent, name, 0777) == 0;
            if (!made && errno != EEXIST) return TReach::Failed;
            fd = ::openat(parent, name, kFolderFlags);
        }
        if (fd < 0) return FailureAt(parent, parts[i]);
        FFolders.push_back({parts[i], fd, made});
        if (made) FSwept.insert(FolderKey(FFolders.size()));
    }
    if (create) SweepFolders();
    handle = parts.empty() ? FTarget : FFolders.back().Handle;
    return TReach::Ok;
}

std::string TTargetFolder::FolderKey(size_t depth) const {
    std::string key;
    for (size_t i = 0; i < depth; ++i) (key += FFolders[i].Name) += '/';
    return key;
}

void TTargetFolder::SweepFolders() {
    // What a killed run left below the target goes before anything is
    // written beside it; a folder made by this run holds nothing of the kind.
    for (size_t i = 0; i < FFolders.size(); ++i) {
        if (FFolders[i].Swept) continue;
        FFolders[i].Swept = true;
        if (FSwept.insert(FolderKey(i + 1)).second) RemoveStaleTempFilesAt(FFolders[i].Handle, true);
    }
}

template <class Step>
TTargetFolder::TReach TTargetFolder::Retrying(Step step) {
    TReach r = step();
    // A kept folder removed meanwhile: walk again from the target.
    if (r == TReach::Failed && errno == ENOENT && !FFolders.empty()) {
        CloseFolders(0);
        r = step();
    }
    return r;
}

TTargetFolder::TReach TTargetFolder::FolderOf(const std::string& relative, bool create, int& handle,
                                              std::string& leaf) {
    return Retrying([&] { return Walk(relative, false, create, handle, leaf); });
}

TTargetFolder::TReach TTargetFolder::MakeFolder(const std::string& relative) {
    int handle = -1;
    std::string leaf;
    return Retrying([&] { return Walk(relative, true, true, handle, leaf); });
}

TTargetFolder::TReach TTargetFolder::OpenFile(const std::string& relative, int flags, mode_t mode, int& fd) {
    fd = -1;
    return Retrying([&] {
        int folder = -1;
        std::string leaf;
        const TReach r = Walk(relative, false, (flags & O_CREAT) != 0, folder, leaf);
        if (r != TReach::Ok) return r;
        if (leaf.empty()) {
            errno = EISDIR;
            return TReach::Failed;
        }
        fd = ::openat(folder, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd >= 0 ? TReach::Ok : FailureAt(folder, leaf);
    });
}

TTargetFolder::TReach TTargetFolder::CreateTemp(const std::string& relative, TTempOutput& temp) {
    return MakeTemp(relative, temp, false);
}

TTargetFolder::TReach TTargetFolder::CreateNew(const std::string& relative, TTempOutput& temp) {
    return MakeTemp(relative, temp, ProcFdAvailable());
}

TTargetFolder::TReach TTargetFolder::MakeTemp(const std::string& relative, TTempOutput& temp, bool unnamed) {
    temp.Discard();
    return Retrying([&] {
        int folder = -1;
        std::string leaf;
        const TReach r = Walk(relative, false, true, folder, leaf);
        if (r != TReach::Ok) return r;
        if (leaf.empty()) {
            errno = EISDIR;
            return TReach::Failed;
        }
        // A link standing at the name (an earlier entry of the same name,
        // say) is replaced by the file like any other file there: the
        // rename that puts the file in place never follows it.
        struct stat st {};
        const bool taken = ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (taken && S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return TReach::Failed;
        }
        // Unnamed, it takes the mode any new file gets, and nothing of it
        // outlives the process unless it is put in place.
        int fd = unnamed && !FNoUnnamed ? ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
        // A file system without unnamed files (FAT, FUSE) gets a named
        // temporary, and is not asked again this run.
        if (fd < 0 && unnamed && !FNoUnnamed && (errno == EOPNOTSUPP || errno == EISDIR)) FNoUnnamed = true;
        if (fd < 0) unnamed = false;
        const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (own < 0) {
            if (fd >= 0) ::close(fd);
            return TReach::Failed;
        }
        std::string name;
        if (!unnamed) fd = CreateLockedTempAt(own, name);
        if (fd < 0) {
            const int e = errno;
            ::close(own);
            errno = e;
            return TReach::Failed;
        }
        temp.FFolder = own;
        temp.FFile = fd;
        temp.FTempName = name;
        temp.FFinalName = leaf;
        temp.FUnnamed = unnamed;
        temp.FReplacing = taken;
        return TReach::Ok;
    });
}

TTargetFolder::TReach TTargetFolder::Stat(const std::string& relative, struct stat& st) {
    int folder = -1;
    std::string leaf;
    const TReach r = FolderOf(relative, false, folder, leaf);
    if (r != TReach::Ok) return r;
    // A name missing here is missing: no second walk for it.
    const int rc = leaf.empty() ? ::fstat(folder, &st) : ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    return rc == 0 ? TReach::Ok : TReach::Failed;
}

TTargetFolder::TReach TTargetFolder::Rename(const std::string& from, const std::string& to) {
    int folder = -1;
    std::string fromLeaf, toLeaf;
    TReach r = Retrying([&] { return Walk(from, false, false, folder, fromLeaf); });
    if (r != TReach::Ok) return r;
    // The walk to the new name may close the handle of the old one's folder.
    const int source = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (source < 0) return TReach::Failed;
    r = Retrying([&] { return Walk(to, false, true, folder, toLeaf); });
    if (r == TReach::Ok && (fromLeaf.empty() || toLeaf.empty())) {
        errno = EISDIR;
        r = TReach::Failed;
    }
    if (r == TReach::Ok && IsLinkAt(folder, toLeaf)) r = TReach::Link;
    if (r == TReach::Ok && ::renameat(source, fromLeaf.c_str(), folder, toLeaf.c_str()) != 0) r = TReach::Failed;
    const int e = errno;
    ::close(source);
    errno = e;
    return r;
}

TTargetFolder::TReach TTargetFolder::RemoveFolder(const std::string& relative) {
    return Retrying([&] {
        int folder = -1;
        std::string leaf;
        const TReach r = Walk(relative, false, false, folder, leaf);
        if (r != TReach::Ok) return r;
        if (leaf.empty()) {
            errno = EBUSY;
            return TReach::Failed;
        }
        return ::unlinkat(folder, leaf.c_str(), AT_REMOVEDIR) == 0 ? TReach::Ok : FailureAt(folder, leaf);
    });
}

}  // namespace telvo::arc
