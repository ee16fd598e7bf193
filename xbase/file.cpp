#include "file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace telvo::xbase::detail {

void Fail(const std::string& path, const std::string& what) { throw Error(path + ": " + what); }

namespace {
std::string SysError() { return std::strerror(errno); }
std::atomic<int64_t> writeBudget{-1};
}  // namespace

void SetWriteBudgetForTest(int64_t bytes) { writeBudget = bytes; }

File::~File() { Close(); }

void File::Open(const std::string& path, bool readOnly) {
    Close();
    path_ = path;
    readOnly_ = readOnly;
    fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0) Fail(path, "cannot open: " + SysError());
    knownSize_ = 0;
}

void File::Create(const std::string& path, int mode) {
    Close();
    path_ = path;
    readOnly_ = false;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode >= 0 ? mode_t(mode) : 0644);
    if (fd_ < 0) Fail(path, "cannot create: " + SysError());
    // Exactly that mode, whatever the umask; a medium without modes keeps its own.
    if (mode >= 0) (void)::fchmod(fd_, mode_t(mode));
}

void File::Close() {
    if (map_) ::munmap(map_, mapCap_);
    map_ = nullptr;
    mapCap_ = 0;
    knownSize_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

uint64_t File::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail(path_, "cannot read the file size: " + SysError());
    knownSize_ = uint64_t(st.st_size);
    return knownSize_;
}

void File::Remap(uint64_t size) {
    // Map well past the end: other processes grow the file, and touching
    // only offsets below the known size never faults.
    size_t cap = size_t(size + size / 2 + (1u << 20));
    cap = (cap + 0xFFFF) & ~size_t(0xFFFF);
    if (map_) ::munmap(map_, mapCap_);
    map_ = nullptr;
    mapCap_ = 0;
    // Writable when the file is: small updates of existing bytes (counts,
    // stamps, index pages) then cost no system call.
    void* p = ::mmap(nullptr, cap, readOnly_ ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) Fail(path_, "cannot map the file: " + SysError());
    map_ = static_cast<uint8_t*>(p);
    mapCap_ = cap;
}

const uint8_t* File::Data(uint64_t off, size_t n) {
    uint64_t end = off + n;
    if (end < off) return nullptr;
    if (end > knownSize_ || !map_) {
        if (end > Size()) return nullptr;
        if (knownSize_ == 0) return nullptr;
        if (!map_ || knownSize_ > mapCap_) Remap(knownSize_);
    }
    return map_ + off;
}

void File::Read(uint64_t off, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(off + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) Fail(path_, "read error: " + SysError());
        if (r == 0) Fail(path_, "the file ends before offset " + std::to_string(off + n));
        done += size_t(r);
    }
}

void File::Write(uint64_t off, const void* buf, size_t n) {
    if (readOnly_) Fail(path_, "the file is open read-only");
    if (map_ && off + n <= knownSize_ && off + n <= mapCap_ && off + n >= off) {
        std::memcpy(map_ + off, buf, n);
        return;
    }
    WriteAtOnce(off, buf, n);
}

void File::WriteAtOnce(uint64_t off, const void* buf, size_t n) {
    if (readOnly_) Fail(path_, "the file is open read-only");
    // The test budget limits only writes that extend the file.
    const bool limited = writeBudget.load() >= 0 && off + n > Size();
    size_t done = 0;
    while (done < n) {
        size_t chunk = n - done;
        int64_t budget = limited ? writeBudget.load() : -1;
        if (budget >= 0) {
            if (budget == 0) {
                errno = ENOSPC;
                Fail(path_, "write error: " + SysError());
            }
            chunk = size_t(std::min<uint64_t>(chunk, uint64_t(budget)));
        }
        ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + done, chunk, off_t(off + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) Fail(path_, "write error: " + SysError());
        if (budget >= 0) writeBudget -= r;
        done += size_t(r);
    }
    if (off + n > knownSize_ && knownSize_ != 0) knownSize_ = off + n;
    if (knownSize_ > mapCap_ && map_) Remap(knownSize_);
}

void File::Truncate(uint64_t size) {
    if (readOnly_) Fail(path_, "the file is open read-only");
    while (::ftruncate(fd_, off_t(size)) != 0)
        if (errno != EINTR) Fail(path_, "cannot cut the file: " + SysError());
    // Still mapped past the end, but nothing below the old size counts now.
    knownSize_ = size;
}

bool File::IsAt(const std::string& path) const {
    struct stat mine {}, named {};
    return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

void File::Sync() {
    if (fd_ >= 0 && !readOnly_ && ::fdatasync(fd_) != 0) Fail(path_, "cannot flush: " + SysError());
}

namespace {
bool LockOp(int fd, int cmd, short type, uint64_t off, uint64_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(off);
    fl.l_len = off_t(len);
    fl.l_pid = 0;
    for (;;) {
        if (::fcntl(fd, cmd, &fl) == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}
}  // namespace

bool File::TryLock(uint64_t off, uint64_t len, bool exclusive) {
    // A lock on a read-only descriptor can only be shared.
    short type = (exclusive && !readOnly_) ? F_WRLCK : F_RDLCK;
    if (LockOp(fd_, F_OFD_SETLK, type, off, len)) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    Fail(path_, "lock error: " + SysError());
}

void File::WaitLock(uint64_t off, uint64_t len, bool exclusive) {
    short type = (exclusive && !readOnly_) ? F_WRLCK : F_RDLCK;
    if (!LockOp(fd_, F_OFD_SETLKW, type, off, len)) Fail(path_, "lock error: " + SysError());
}

bool File::LockedElsewhere(uint64_t off, uint64_t len) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(off);
    fl.l_len = off_t(len);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) Fail(path_, "lock error: " + SysError());
    return fl.l_type != F_UNLCK;
}

void File::Unlock(uint64_t off, uint64_t len) { LockOp(fd_, F_OFD_SETLK, F_UNLCK, off, len); }

std::string FindFileNoCase(const std::string& path) {
    if (::access(path.c_str(), F_OK) == 0) return path;
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return path;
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = (slash == std::string::npos ? std::string() : folder + "/") + e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found.empty() ? path : found;
}

}  // namespace telvo::xbase::detail
