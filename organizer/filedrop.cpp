#include "filedrop.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/fileio.h"

namespace telvo::gadgets {

namespace {

constexpr size_t kBlock = 1 << 20;

std::string BaseName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Quoted(const std::string& path) {
    std::string quoted(1, '"');
    quoted += BaseName(path);
    quoted += '"';
    return quoted;
}

// The names a folder holds, sorted so a drop runs in a stable order.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& err) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        err = errno;
        return false;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    err = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return err == 0;
}

uint64_t SizeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) return 0;
    std::vector<std::string> names;
    int err = 0;
    ListFolder(path, names, err);
    uint64_t total = 0;
    for (const std::string& n : names) total += SizeOf(path + "/" + n);
    return total;
}

// Whether folder is path or lies inside it.
bool Inside(const std::string& folder, const std::string& path) {
    char a[PATH_MAX], b[PATH_MAX];
    if (!::realpath(folder.c_str(), a) || !::realpath(path.c_str(), b)) return false;
    const std::string f = a, p = b;
    return f == p || (f.size() > p.size() && f.compare(0, p.size(), p) == 0 && (p == "/" || f[p.size()] == '/'));
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Renames from onto to; without replace a name taken meanwhile is not
// overwritten (EEXIST).
int RenameInto(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails on a taken name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (!NoHardLinks(errno)) return errno;
    // Neither (exFAT): the name is looked at right before a plain rename,
    // the closest such a medium comes.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Our temporaries: the prefix and six letters or digits, as every build
// has named them. Nothing else is ever swept.
constexpr char kTempPrefix[] = ".telvo-drop-";
constexpr size_t kTempPrefixSize = sizeof kTempPrefix - 1, kTempRandom = 6;
constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool IsTempName(const char* name) {
    if (std::strncmp(name, kTempPrefix, kTempPrefixSize) != 0) return false;
    const char* random = name + kTempPrefixSize;
    for (size_t i = 0; i < kTempRandom; ++i)
        if (!random[i] || !std::strchr(kNameChars, random[i])) return false;
    return random[kTempRandom] == '\0';
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new file under a temporary's name in folder, made with the mode it is
// to keep (the umask applies, and a medium without modes takes what it
// can: no chmod to refuse), and locked for as long as it is written, so a
// sweep leaves it alone. -1 with errno when none could be made.
int CreateTemp(const std::string& folder, mode_t mode, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t r[kTempRandom];
        if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
            for (uint8_t& b : r) b = static_cast<uint8_t>(std::rand());
        path = folder + "/" + kTempPrefix;
        for (uint8_t b : r) path += kNameChars[b % (sizeof kNameChars - 1)];
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A sweep may have taken it between its making and the lock.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && mine.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
            SameInode(mine, named))
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes from folder the temporaries of drops a kill stopped: files of
// our name, of this user, that no drop holds locked.
void SweepTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (IsTempName(e->d_name)) names.push_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // Looked at before it is opened, so no pipe or device ever is.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && SameInode(st, held) && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &now) == 0 && SameInode(held, now))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

}  // namespace

FileDrop::FileDrop(std::vector<std::string> sources, std::string targetFolder, DropKind kind, UserPrompts prompts)
    : sources_(std::move(sources)), target_(std::move(targetFolder)), kind_(kind), prompts_(std::move(prompts)) {
    while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
}

DropOutcome FileDrop::Run() {
    outcome_ = {};
    umask_ = CurrentUmask();
    progress_ = {};
    swept_.clear();
    // A folder moved away or removed since the list showed it.
    struct stat there {};
    const int err = ::stat(target_.c_str(), &there) != 0 ? errno : S_ISDIR(there.st_mode) ? 0 : ENOTDIR;
    if (err != 0) {
        outcome_.failure = err == ENOENT || err == ENOTDIR
                               ? "The folder " + target_ + " is no longer there: it was moved, renamed or deleted. " +
                                     "Nothing was " + (kind_ == DropKind::Move ? "moved" : "copied") + " into it."
                               : "The folder " + target_ + " cannot be reached: " + std::strerror(err) + ".";
        prompts_.Tell(platform::MessageKind::Error, outcome_.failure);
        return outcome_;
    }
    Sweep(target_);
    for (const std::string& s : sources_) progress_.total += SizeOf(s);
    for (const std::string& source : sources_) {
        if (Cancelled()) {
            outcome_.stopped = true;
            break;
        }
        const std::string name = BaseName(source);
        if (name.empty() || name == "/" || name == "." || name == "..") continue;
        progress_.item = name;
        Progress(0);
        const Step step = Place(source, target_ + "/" + name);
        if (step == Step::Stop) break;
        ++(step == Step::Done ? outcome_.placed : outcome_.skipped);
    }
    return outcome_;
}

void FileDrop::Sweep(const std::string& folder) {
    if (swept_.insert(folder).second) SweepTemporaries(folder);
}

void FileDrop::Progress(uint64_t bytes) {
    progress_.done = std::min(progress_.total, progress_.done + bytes);
    if (onProgress) onProgress(progress_);
}

FileDrop::Step FileDrop::Fail(const std::string& item, const std::string& why) {
    const bool move = kind_ == DropKind::Move;
    outcome_.failure = Quoted(item) + (move ? " could not be moved into " : " could not be copied into ") + target_ +
                       ": " + why + "." + (move ? "\nIt is still where it was." : "");
    prompts_.Tell(platform::MessageKind::Error, outcome_.failure);
    return Step::Stop;
}

FileDrop::Step FileDrop::Fail(const std::string& item, int err) { return Fail(item, std::strerror(err)); }

FileDrop::Step FileDrop::AskReplace(const std::string& target, bool folders) {
    platform::MessageRequest ask;
    ask.kind = platform::MessageKind::Confirmation;
    ask.withCancel = true;
    ask.defaultNo = true;
    ask.text = folders ? "A folder " + Quoted(target) + " is already in " + FolderOf(target) +
                             ".\n\nPut the dropped folder's items into it? Items of the same name are asked about "
                             "one by one.\n\nNo leaves it as it is and goes on; Cancel stops here."
                       : Quoted(target) + " is already in " + FolderOf(target) +
                             ".\n\nReplace it with the one dropped?\n\nNo keeps it and goes on; Cancel stops here.";
    switch (prompts_.Ask(ask)) {
        case platform::MessageAnswer::Yes:
        case platform::MessageAnswer::Ok: return Step::Done;
        case platform::MessageAnswer::No: return Step::Skipped;
        case platform::MessageAnswer::Cancel: break;
    }
    outcome_.stopped = true;
    return Step::Stop;
}

FileDrop::Step FileDrop::Place(const std::string& source, const std::string& target) {
    if (Cancelled()) {
        outcome_.stopped = true;
        return Step::Stop;
    }
    struct stat st {}, there {};
    if (::lstat(source.c_str(), &st) != 0) return Fail(source, errno);
    const bool exists = ::lstat(target.c_str(), &there) == 0;
    // Dropped where it already is.
    if (exists && st.st_dev == there.st_dev && st.st_ino == there.st_ino) return Step::Skipped;
    if (S_ISDIR(st.st_mode)) return PlaceFolder(source, target, exists);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Fail(source, "it is no file or folder (a pipe, a device or a socket)");
    if (exists) {
        if (S_ISDIR(there.st_mode)) return Fail(source, "a folder of that name is in the way");
        const Step answer = AskReplace(target, false);
        if (answer != Step::Done) return answer;
    }
    if (kind_ == DropKind::Move) {
        // On one file system the move is one rename, whole or not at all.
        const int err = RenameInto(source, target, exists);
        if (err == 0) {
            Progress(S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0);
            return Step::Done;
        }
        if (err != EXDEV) return Fail(source, err);
    }
    const Step copied = S_ISLNK(st.st_mode) ? CopyLink(source, target, exists) : CopyFile(source, target, exists);
    if (copied != Step::Done || kind_ != DropKind::Move) return copied;
    // The copy is whole and in place: only now the original goes.
    if (::unlink(source.c_str()) != 0) {
        const int err = errno;
        outcome_.failure = Quoted(source) + " was copied into " + target_ + ", but the original could not be removed: " +
                           std::strerror(err) + ".";
        prompts_.Tell(platform::MessageKind::Warning, outcome_.failure);
        return Step::Stop;
    }
    return Step::Done;
}

FileDrop::Step FileDrop::PlaceFolder(const std::string& source, const std::string& target, bool exists) {
    if (Inside(FolderOf(target), source)) return Fail(source, "a folder cannot go into itself");
    if (exists) {
        struct stat there {};
        if (::lstat(target.c_str(), &there) == 0 && !S_ISDIR(there.st_mode))
            return Fail(source, "a file of that name is in the way");
        const Step answer = AskReplace(target, true);
        if (answer != Step::Done) return answer;
    } else {
        if (kind_ == DropKind::Move) {
            const int err = RenameInto(source, target, false);
            if (err == 0) {
                Progress(SizeOf(target));
                return Step::Done;
            }
            if (err != EXDEV) return Fail(source, err);
        }
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0) return Fail(source, errno);
        // The owner keeps full use of what a drop made.
        if (::mkdir(target.c_str(), (st.st_mode & 07777 & ~umask_) | 0700) != 0) return Fail(source, errno);
        swept_.insert(target);  // new: nothing of an earlier drop in it
    }
    std::vector<std::string> names;
    int err = 0;
    if (!ListFolder(source, names, err)) return Fail(source, err);
    bool whole = true;
    for (const std::string& name : names) {
        const Step step = Place(source + "/" + name, target + "/" + name);
        if (step == Step::Stop) return Step::Stop;
        whole = whole && step == Step::Done;
    }
    // What was left out (a name kept) stays in the original folder.
    if (kind_ == DropKind::Move && whole && ::rmdir(source.c_str()) != 0) {
        const int e = errno;
        outcome_.failure = Quoted(source) + " was moved into " + target_ +
                           ", but the original folder could not be removed: " + std::strerror(e) + ".";
        prompts_.Tell(platform::MessageKind::Warning, outcome_.failure);
        return Step::Stop;
    }
    return Step::Done;
}

FileDrop::Step FileDrop::CopyFile(const std::string& source, const std::string& target, bool replace) {
    // Opened without waiting and checked through its handle: a pipe swapped
    // in under the name never holds the drop.
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Fail(source, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return Fail(source, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return Fail(source, "it is no file or folder (a pipe, a device or a socket)");
    }
    const std::string folder = FolderOf(target);
    Sweep(folder);
    std::string temp;
    const int out = CreateTemp(folder, st.st_mode & 07777, temp);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return Fail(source, err);
    }
    // Removed while still open, so its lock keeps a sweep away until then.
    auto discard = [&] {
        ::unlink(temp.c_str());
        ::close(in);
        ::close(out);
    };
    auto failed = [&](int err) {
        discard();
        return Fail(source, err);
    };
    if (block_.empty()) block_.resize(kBlock);
    for (;;) {
        if (Cancelled()) {
            discard();
            outcome_.stopped = true;
            return Step::Stop;
        }
        const ssize_t n = ::read(in, block_.data(), block_.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return failed(errno);
        }
        if (n == 0) break;
        if (!WriteAll(out, block_.data(), static_cast<size_t>(n))) return failed(errno);
        Progress(static_cast<uint64_t>(n));
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);  // the time is kept where the file system can
    // On the disk before it takes the place of a file or its original goes;
    // a plain new copy leaves its original, and needs no wait.
    const bool lasting = replace || kind_ == DropKind::Move;
    if (lasting && ::fsync(out) != 0) return failed(errno);
    // What a file system writes only at a close (NFS, FUSE) is learnt from
    // a second handle's close, while the lock holds.
    const int second = ::dup(out);
    if (second >= 0 && ::close(second) != 0) return failed(errno);
    if (const int err = RenameInto(temp, target, replace)) return failed(err);
    ::close(in);
    ::close(out);
    if (lasting) {
        // The new name on the disk too, before the caller removes the original.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return Step::Done;
}

FileDrop::Step FileDrop::CopyLink(const std::string& source, const std::string& target, bool replace) {
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(source.c_str(), to.data(), to.size());
    if (n < 0) return Fail(source, errno);
    to.resize(static_cast<size_t>(n));
    if (!replace) return ::symlink(to.c_str(), target.c_str()) == 0 ? Step::Done : Fail(source, errno);
    // Made beside it and renamed over it, so the old one goes only once the new one is there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp =
            FolderOf(target) + "/.telvo-drop-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::symlink(to.c_str(), temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return Fail(source, errno);
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::unlink(temp.c_str());
            return Fail(source, err);
        }
        return Step::Done;
    }
    return Fail(source, EEXIST);
}

}  // namespace telvo::gadgets
