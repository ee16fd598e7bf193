#include "archive/manager/fileops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "archive/engine/archivelock.h"
#include "archive/engine/arcutil.h"

namespace telvo::zipman {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

namespace {
std::string BusyText(const std::string& archive) {
    return "Another window or program is writing " + archive + "; try again when it is done.";
}
}  // namespace

std::string RenameArchive(const std::string& from, const std::string& to) {
    if (to.empty()) return "No file name given";
    // A writer that holds it would put its archive back under the old name.
    arc::TArchiveLock hold;
    if (!hold.TryAcquire(from)) return BusyText(from);
    // rename() would silently replace an existing target.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) return "File already exists: " + to;
    return std::string(std::strerror(errno)) + ": " + to;
}

std::string SaveArchiveAs(const std::string& from, const std::string& to) {
    if (to.empty()) return "No file name given";
    if (SameFile(from, to)) return {};
    // Not over an archive another writer is rewriting; a link under the
    // name is written through and stays.
    arc::TArchiveLock hold;
    if (!hold.TryAcquire(to)) return BusyText(to);
    if (hold.Target().empty()) return std::string(std::strerror(ELOOP)) + ": " + to;
    const fs::path target(hold.Target());
    std::string temp = (target.parent_path().empty() ? fs::path(".") : target.parent_path()) /
                       ("." + target.filename().string() + ".XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::string(std::strerror(errno)) + ": " + to;
    ::close(fd);
    std::error_code ec;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        // On disk, with nothing the file system fails at the close, before
        // it takes the old file's place.
        const int copy = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (copy < 0 || ::fsync(copy) != 0 || !arc::FlushedByClose(copy)) ec = std::error_code(errno, std::generic_category());
        if (copy >= 0) ::close(copy);
    }
    if (!ec) fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return ec.message() + ": " + to;
    }
    return {};
}

}  // namespace telvo::zipman
