#include "fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text.h"

namespace telvo {

bool ReadWholeFile(const std::string& path, std::string& data) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    data.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

void ReplaceFile(const std::string& path, const std::string& data) {
    const std::string folder = ExtractFilePath(path);
    std::string tmpl = (folder.empty() ? std::string("./") : folder) + "." +
                       ExtractFileName(path) + ".XXXXXX";
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    auto fail = [&](const char* what) {
        const int err = errno;
        throw std::runtime_error(std::string("Cannot write \"") + path + "\": " + what + ": " +
                                 std::strerror(err));
    };
    if (fd < 0)
        fail("create");
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    else
        fchmod(fd, 0644);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            unlink(tmpl.c_str());
            errno = err;
            fail("write");
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) {
        const int err = errno;
        close(fd);
        unlink(tmpl.c_str());
        errno = err;
        fail("flush");
    }
    close(fd);
    if (rename(tmpl.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(tmpl.c_str());
        errno = err;
        fail("rename");
    }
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
