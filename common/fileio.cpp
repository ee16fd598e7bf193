/*
 * Reads whole files and replaces them so that a reader sees either the old or the new content. The
 * readers collect bytes through ReadRest. ReplaceFile and ReplacePrivateFile share Replace, which
 * writes a hidden file beside the target, syncs it and renames it over the target. FolderLock
 * holds flock on the folder rather than the file, because each replace puts a new file under the
 * name.
 */
#include "fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "text.h"

namespace telvo {

namespace {

// Appends what remains of fd to data; false on a read error.
bool ReadRest(int fd, std::string& data) {
    // Reads 64 KiB at a time until read returns 0; interrupted reads are retried, and on another
    // error the bytes already read stay appended.
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& data) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    data.clear();
    const bool ok = ReadRest(fd, data);
    close(fd);
    return ok;
}

RegularRead ReadRegularFile(const std::string& path, std::string& data, int* error) {
    data.clear();
    if (error)
        *error = 0;
    // O_NONBLOCK keeps open from waiting for a writer on a FIFO; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return RegularRead::Unreadable;
    }
    struct stat st {};
    // Checking the open handle judges the object actually opened, not whatever the name leads to
    // by now.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return RegularRead::NotRegular;
    }
    // A regular file's reads ignore O_NONBLOCK.
    const bool ok = ReadRest(fd, data);
    const int readError = errno;
    close(fd);
    if (ok)
        return RegularRead::Ok;
    if (error)
        *error = readError;
    data.clear();
    return RegularRead::Unreadable;
}

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

std::string ResolveLinks(const std::string& path) {
    // As many links as the kernel follows in one path.
    constexpr int kMaxLinks = 40;
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        if (links == kMaxLinks) {
            errno = ELOOP;
            return {};
        }
        char text[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), text, sizeof text);
        // A text that fills the whole buffer may have been cut off, so it counts as too long.
        if (n <= 0 || n == static_cast<ssize_t>(sizeof text)) {
            if (n >= 0)
                errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return {};
        }
        const std::string next(text, static_cast<size_t>(n));
        // "/a/b/link" holding "x/y" gives "/a/b/x/y"; with no slash in at, npos + 1 wraps to 0 and
        // the text is taken as it is.
        at = next[0] == '/' ? next : at.substr(0, at.find_last_of('/') + 1) + next;
    }
}

mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status)) {
        // Adding 7 skips the newline and "Umask:"; strtoul passes the tab and reads octal, so
        // "0022" gives 022.
        const auto pos = status.find("\nUmask:");
        if (pos != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status.c_str() + pos + 7, nullptr, 8));
    }
    return 022;
}

mode_t ReplacingFileMode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

namespace {

void Replace(const std::string& path, const std::string& data, int newFileMode, mode_t keptBits) {
    std::string target = path;
    struct stat st {};
    // Write through a link to the file it names, so the link survives.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (realpath(path.c_str(), real))
            target = real;
    }
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw std::runtime_error("Cannot write \"" + path + "\": it is a folder");

    std::string dir = ExcludeTrailingPathDelimiter(ExtractFilePath(target));
    if (dir.empty())
        dir = ".";
    // Staying in the target's folder keeps the rename on one file system, so it is atomic.
    std::string temp = dir + "/." + ExtractFileName(target) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Cannot write \"" + path + "\": " + ErrnoText(errno));
    // Throws, so nothing after a call runs; open tells whether fd still needs closing.
    auto fail = [&](const char* what, int err, bool open) {
        if (open)
            close(fd);
        unlink(temp.c_str());
        throw std::runtime_error(std::string("Cannot ") + what + " \"" + path + "\": " +
                                 ErrnoText(err));
    };
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", errno, true);
        }
        done += static_cast<size_t>(n);
    }
    mode_t mode;
    // When exists is true, st holds the target's stat here; with keptBits 07700, a mode of 0644
    // becomes 0600.
    if (exists)
        mode = st.st_mode & keptBits;
    else if (newFileMode >= 0)
        mode = static_cast<mode_t>(newFileMode);
    else
        mode = 0666 & ~CurrentUmask();
    // mkostemp creates the file as 0600, so the mode is set before the rename makes the file
    // visible.
    fchmod(fd, mode);
    if (fsync(fd) != 0)
        fail("write", errno, true);
    if (close(fd) != 0)
        fail("write", errno, false);
    if (rename(temp.c_str(), target.c_str()) != 0)
        fail("replace", errno, false);
    // Syncing the folder makes the rename durable; a failure here goes unreported, since the
    // content is already in place.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

}  // namespace

void ReplaceFile(const std::string& path, const std::string& data, int newFileMode) {
    Replace(path, data, newFileMode, 07777);
}

void ReplacePrivateFile(const std::string& path, const std::string& data) {
    Replace(path, data, 0600, 07700);
}

// If the folder cannot be opened, fd_ stays negative and no lock is held.
FolderLock::FolderLock(const std::string& folder) {
    fd_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        close(fd_);  // releases the lock
}

}  // namespace telvo
