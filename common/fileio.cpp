#include "fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "text.h"

namespace telvo {

namespace {

// Appends what remains of fd to data; false on a read error.
bool ReadRest(int fd, std::string& data) {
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
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return RegularRead::Unreadable;
    }
    struct stat st {};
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

// As the system follows them (SYMLOOP_MAX on Linux).
constexpr int kMaxLinks = 40;

}  // namespace

bool NoHardLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS; }

mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status)) {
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

std::string LinkTarget(const std::string& path) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;  // the end of the chain, there or not
        if (links == kMaxLinks)
            break;
        std::string text(PATH_MAX, '\0');
        const ssize_t n = readlink(current.c_str(), text.data(), text.size());
        if (n < 0)
            return {};
        if (n == 0 || static_cast<size_t>(n) >= text.size()) {
            errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return {};
        }
        text.resize(static_cast<size_t>(n));
        // The system reads a relative link from the folder that holds it.
        current = text.front() == '/' ? text : ExtractFilePath(current) + text;
    }
    errno = ELOOP;
    return {};
}

namespace {

// The new file a replacement of path writes before its rename.
struct NewFile {
    std::string target;  // what path names in the end (LinkTarget)
    std::string named;   // path as messages name it
    std::string dir, temp;
    struct stat old {};
    bool exists = false;
    int fd = -1;
};

NewFile OpenReplacement(const std::string& path) {
    NewFile f;
    // Written through a link (a settings file kept in a dotfiles folder):
    // the link survives, also one whose file is not there yet.
    f.target = LinkTarget(path);
    if (f.target.empty())
        throw std::runtime_error("Cannot write \"" + path + "\": " + ErrnoText(errno));
    const bool linked = f.target != path;
    f.named = linked ? "\"" + path + "\" (a link to \"" + f.target + "\")" : "\"" + path + "\"";
    f.exists = stat(f.target.c_str(), &f.old) == 0;
    if (f.exists && S_ISDIR(f.old.st_mode))
        throw std::runtime_error("Cannot write " + f.named + ": it is a folder");
    f.dir = ExcludeTrailingPathDelimiter(ExtractFilePath(f.target));
    if (f.dir.empty())
        f.dir = ".";
    f.temp = f.dir + "/." + ExtractFileName(f.target) + ".XXXXXX";
    f.fd = mkostemp(f.temp.data(), O_CLOEXEC);
    if (f.fd < 0) {
        const int err = errno;
        // The folder the link points into was moved or removed: the link
        // stays as the user made it.
        if (linked && err == ENOENT)
            throw std::runtime_error("Cannot write \"" + path + "\": it is a link to \"" + f.target +
                                     "\", whose folder is missing");
        throw std::runtime_error("Cannot write " + f.named + ": " + ErrnoText(err));
    }
    return f;
}

void Replace(const std::string& path, const std::string& data, int newFileMode, mode_t keptBits) {
    const NewFile f = OpenReplacement(path);
    const int fd = f.fd;
    const std::string& temp = f.temp;
    auto fail = [&](const char* what, int err, bool open) {
        if (open)
            close(fd);
        unlink(temp.c_str());
        throw std::runtime_error(std::string("Cannot ") + what + " " + f.named + ": " + ErrnoText(err));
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
    if (f.exists)
        mode = f.old.st_mode & keptBits;
    else if (newFileMode >= 0)
        mode = static_cast<mode_t>(newFileMode);
    else
        mode = 0666 & ~CurrentUmask();
    fchmod(fd, mode);
    if (fsync(fd) != 0)
        fail("write", errno, true);
    if (close(fd) != 0)
        fail("write", errno, false);
    if (rename(temp.c_str(), f.target.c_str()) != 0)
        fail("replace", errno, false);
    const int dirFd = open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

std::string WhyCannotReplace(const std::string& path) {
    try {
        const NewFile f = OpenReplacement(path);
        close(f.fd);
        unlink(f.temp.c_str());
        return {};
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

namespace {

// "." + name + "." + the six letters and digits mkostemp puts in: the new
// file of a replacement before its rename. Empty when entry is no such name.
std::string ReplacedName(const std::string& entry) {
    constexpr size_t kUnique = 6;
    if (entry.size() < kUnique + 3 || entry[0] != '.' || entry[entry.size() - kUnique - 1] != '.')
        return {};
    for (size_t i = entry.size() - kUnique; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return {};
    }
    return entry.substr(1, entry.size() - kUnique - 2);
}

}  // namespace

void RemoveLeftReplacements(const std::string& folder, const std::function<bool(const std::string&)>& ours) {
    const std::string dir = IncludeTrailingPathDelimiter(folder.empty() ? "." : folder);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> left;
    while (const dirent* entry = readdir(d)) {
        const std::string name = ReplacedName(entry->d_name);
        if (name.empty() || !ours(name))
            continue;
        struct stat st {};
        // Never a link, a folder or another user's file that looks so.
        if (lstat((dir + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            left.push_back(dir + entry->d_name);
    }
    closedir(d);
    for (const std::string& path : left)
        unlink(path.c_str());
}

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
