/*
 * Replaces umask, read, pread and pread64 with definitions that do their own work and then forward
 * to the next definition, which dlsym with RTLD_NEXT finds. umask counts each call and then runs
 * the hook. The read calls ask Allowed, which compares the descriptor's device and inode with
 * those of the armed file and then lets the read through whole, cuts it short at gFailAt, or
 * refuses it with EIO. ReadFault arms this state from a stat of its file and disarms it when
 * destroyed, so the globals hold one fault at a time and a second ReadFault replaces the first.
 */
#include "syscalls.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <utility>

namespace {

std::atomic<long> gUmaskCalls{0};
std::function<void()> gUmaskHook;

// The file whose reads fail, by device and inode, and from which byte.
std::atomic<bool> gArmed{false};
// These are written before gArmed is stored as true, so a reader that loads gArmed as true also
// sees them.
dev_t gDevice = 0;
ino_t gInode = 0;
int64_t gFailAt = 0;
std::atomic<long> gFailed{0};

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// How many bytes a read of count at offset may take from fd: all of them,
// fewer up to the failing byte, or -1 for a read that fails.
int64_t Allowed(int fd, int64_t offset, size_t count) {
    // A negative offset comes from lseek failing, as on a pipe, and such a read is let through
    // whole.
    if (!gArmed.load() || offset < 0) return int64_t(count);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != gDevice || st.st_ino != gInode) return int64_t(count);
    if (offset >= gFailAt) {
        gFailed.fetch_add(1);
        return -1;
    }
    // With gFailAt 100, a 64-byte read at offset 60 gets 40 bytes, and the next read, at 100,
    // fails and is counted.
    return std::min<int64_t>(int64_t(count), gFailAt - offset);
}

ssize_t Refused() {
    errno = EIO;
    return -1;
}

}  // namespace

extern "C" {

mode_t umask(mode_t mask) {
    static const auto next = Next<mode_t (*)(mode_t)>("umask");
    gUmaskCalls.fetch_add(1);
    const mode_t old = next(mask);
    if (gUmaskHook) gUmaskHook();
    return old;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    // gArmed is checked first so that unarmed reads make no extra lseek call.
    const int64_t allowed = gArmed.load() ? Allowed(fd, int64_t(::lseek(fd, 0, SEEK_CUR)), count) : int64_t(count);
    return allowed < 0 ? Refused() : next(fd, buffer, size_t(allowed));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    const int64_t allowed = Allowed(fd, int64_t(offset), count);
    return allowed < 0 ? Refused() : next(fd, buffer, size_t(allowed), offset);
}

// pread64 is replaced as well as pread, so code built for large files also meets the fault.
ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    const int64_t allowed = Allowed(fd, int64_t(offset), count);
    return allowed < 0 ? Refused() : next(fd, buffer, size_t(allowed), offset);
}

}  // extern "C"

namespace telvo::arc::test {

long UmaskCalls() { return gUmaskCalls.load(); }

void SetUmaskHook(std::function<void()> hook) { gUmaskHook = std::move(hook); }

ReadFault::ReadFault(const std::string& file, int64_t failAt) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("no file to fail reads of: " + file);
    gDevice = st.st_dev;
    gInode = st.st_ino;
    gFailAt = failAt;
    gFailed.store(0);
    gArmed.store(true);
}

ReadFault::~ReadFault() { gArmed.store(false); }

long ReadFault::Failed() const { return gFailed.load(); }

}  // namespace telvo::arc::test
