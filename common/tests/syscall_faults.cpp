#include "syscall_faults.h"

#include <dlfcn.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

struct Faults {
    std::string failName;
    int failErr = 0;
    int failSkip = 0;
    int failTimes = 0;
    bool failOntoOnly = false;
    int failLinks = 0;
    int failNoReplace = 0;
    int killRename = 0;  // counts down to the rename that kills
    int killNameChange = 0;
    int killAfterNameChange = 0;
    std::string takePrefix;
    int takeLinks = 0;
    int linksTaken = 0;
    int killPwrite = 0;
    int report = -1;
};
Faults faults;
std::atomic<int> umaskCalls{0};
std::function<void()> umaskHook;

// The file whose reads fail, by device and inode, and from which byte.
std::atomic<bool> readArmed{false};
dev_t readDevice = 0;
ino_t readInode = 0;
int64_t readFailAt = 0;
std::atomic<long> readsFailed{0};

// The file whose reads wait at a byte until released.
std::atomic<bool> pauseArmed{false};
dev_t pauseDevice = 0;
ino_t pauseInode = 0;
int64_t pauseAt = 0;
std::mutex pauseMutex;
std::condition_variable pauseWake;
bool pauseReleased = false;
std::atomic<bool> pauseReached{false};

// The folder whose files' writes fail, with what, and how many bytes they
// may still take first.
std::atomic<bool> writeArmed{false};
std::string writeFolder;
int writeErr = 0;
std::atomic<int64_t> writeRoom{0};
std::atomic<long> writesFailed{0};

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool Names(const char* path, const std::string& name) {
    if (!path) return false;
    const char* slash = std::strrchr(path, '/');
    return name == (slash ? slash + 1 : path);
}

void Report(const std::string& line) {
    if (faults.report < 0) return;
    const std::string l = line + "\n";
    (void)!::write(faults.report, l.data(), l.size());
}

// How many bytes a read of count at offset may take from fd: all of them,
// fewer up to the failing byte, or -1 for a read that fails.
int64_t Allowed(int fd, int64_t offset, size_t count) {
    if (!readArmed.load() || offset < 0) return int64_t(count);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != readDevice || st.st_ino != readInode) return int64_t(count);
    if (offset >= readFailAt) {
        readsFailed.fetch_add(1);
        return -1;
    }
    return std::min<int64_t>(int64_t(count), readFailAt - offset);
}

// How many of count bytes a read at offset may take from fd: up to the
// pausing byte at once; past it once the pause is released.
size_t PauseAllowed(int fd, int64_t offset, size_t count) {
    if (!pauseArmed.load() || offset < 0) return count;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != pauseDevice || st.st_ino != pauseInode) return count;
    if (offset < pauseAt) return size_t(std::min<int64_t>(int64_t(count), pauseAt - offset));
    std::unique_lock lock(pauseMutex);
    pauseReached.store(true);
    pauseWake.wait(lock, [] { return pauseReleased; });
    return count;
}

// The folder whose files' closes fail, and with what.
std::atomic<bool> closeArmed{false};
std::string closeFolder;
int closeErr = 0;
std::atomic<long> closesFailed{0};

// Whether fd is a regular file of folder (a real path).
bool InFolder(int fd, const std::string& folder) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char path[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (::readlink(link.c_str(), path, sizeof path - 1) <= 0) return false;
    const char* slash = std::strrchr(path, '/');
    return slash && std::string(path, size_t(slash - path)) == folder;
}

// How many of n bytes a write to fd may take: n outside the folder whose
// writes fail, what room is left inside it, -1 (errno set) once it is full.
ssize_t WriteAllowed(int fd, size_t n) {
    if (!writeArmed.load() || n == 0 || !InFolder(fd, writeFolder)) return ssize_t(n);
    const int64_t room = writeRoom.load();
    if (room <= 0) {
        writesFailed.fetch_add(1);
        errno = writeErr;
        return -1;
    }
    return ssize_t(std::min<int64_t>(int64_t(n), room));
}

// Counts what a write inside the folder took against its room.
void Took(ssize_t done) {
    if (done > 0 && writeArmed.load()) writeRoom.fetch_sub(done);
}

ssize_t Refused() {
    errno = EIO;
    return -1;
}

[[noreturn]] void Die() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

// Counts a call that changes a name; the one armed kills.
bool KillsNow() { return faults.killNameChange > 0 && --faults.killNameChange == 0; }

// Takes a link away again as another process would: not a call of this
// process's that a fault counts.
void TakeAway(int folder, const char* name) {
    static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    real(folder, name, 0);
}

// Whether a link just made to the name to is to be taken away again.
bool TakesLink(const char* to) {
    if (faults.takeLinks <= 0 || !to) return false;
    const char* slash = std::strrchr(to, '/');
    const std::string name = slash ? slash + 1 : to;
    if (name.compare(0, faults.takePrefix.size(), faults.takePrefix) != 0) return false;
    --faults.takeLinks;
    ++faults.linksTaken;
    return true;
}

// Makes a call that changes a name (what happens), then kills when it is
// the one armed to die right after.
template <class Call, class Describe>
int ThenMaybeDie(Call call, Describe what) {
    const bool dies = faults.killAfterNameChange > 0 && --faults.killAfterNameChange == 0;
    const int r = call();
    if (dies) {
        Report("after " + what());
        Die();
    }
    return r;
}

}  // namespace

namespace telvo::test {

void FailRenamesOf(const std::string& fileName, int err, int skip, int times) {
    faults.failName = fileName;
    faults.failErr = err;
    faults.failSkip = skip;
    faults.failTimes = times;
}
void FailRenamesOnto(const std::string& fileName, int err, int skip, int times) {
    FailRenamesOf(fileName, err, skip, times);
    faults.failOntoOnly = true;
}
void FailLinks(int err) { faults.failLinks = err; }
void FailNoReplaceRenames(int err) { faults.failNoReplace = err; }
void KillAtRename(int nth) { faults.killRename = nth; }
void KillAtNameChange(int nth) { faults.killNameChange = nth; }
void KillAfterNameChange(int nth) { faults.killAfterNameChange = nth; }
void TakeLinksNamed(const std::string& prefix, int times) {
    faults.takePrefix = prefix;
    faults.takeLinks = times;
    faults.linksTaken = 0;
}
int LinksTaken() { return faults.linksTaken; }
void KillInsidePwrite(int nth) { faults.killPwrite = nth; }
void ReportKillsTo(int fd) { faults.report = fd; }
void DisarmFaults() { faults = Faults{}; }

ChildEnd RunInChild(const std::function<int()>& body) {
    ChildEnd end;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return end;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ReportKillsTo(report[1]);
        ::_exit(body());
    }
    ::close(report[1]);
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(report[0], buf, sizeof buf);
        if (n > 0)
            end.report.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(report[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return end;
    end.started = true;
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return end;
}
int UmaskCalls() { return umaskCalls; }
void ResetUmaskCalls() { umaskCalls = 0; }
void SetUmaskHook(std::function<void()> hook) { umaskHook = std::move(hook); }

ReadFault::ReadFault(const std::string& file, int64_t failAt) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("no file to fail reads of: " + file);
    readDevice = st.st_dev;
    readInode = st.st_ino;
    readFailAt = failAt;
    readsFailed.store(0);
    readArmed.store(true);
}
ReadFault::~ReadFault() { readArmed.store(false); }
long ReadFault::Failed() const { return readsFailed.load(); }

ReadPause::ReadPause(const std::string& file, int64_t at) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("no file to pause reads of: " + file);
    std::lock_guard lock(pauseMutex);
    pauseDevice = st.st_dev;
    pauseInode = st.st_ino;
    pauseAt = at;
    pauseReleased = false;
    pauseReached.store(false);
    pauseArmed.store(true);
}
ReadPause::~ReadPause() {
    Release();
    pauseArmed.store(false);
}
bool ReadPause::Reached() const { return pauseReached.load(); }
void ReadPause::Release() {
    {
        std::lock_guard lock(pauseMutex);
        pauseReleased = true;
    }
    pauseWake.notify_all();
}

WriteFault::WriteFault(const std::string& folder, int err, int64_t room) {
    char real[PATH_MAX] = {};
    if (!::realpath(folder.c_str(), real)) throw std::runtime_error("no folder to fail writes in: " + folder);
    writeFolder = real;
    writeErr = err;
    writeRoom.store(room);
    writesFailed.store(0);
    writeArmed.store(true);
}
WriteFault::~WriteFault() { writeArmed.store(false); }
long WriteFault::Failed() const { return writesFailed.load(); }

CloseFault::CloseFault(const std::string& folder, int err) {
    char real[PATH_MAX] = {};
    if (!::realpath(folder.c_str(), real)) throw std::runtime_error("no folder to fail closes in: " + folder);
    closeFolder = real;
    closeErr = err;
    closesFailed.store(0);
    closeArmed.store(true);
}
CloseFault::~CloseFault() { closeArmed.store(false); }
long CloseFault::Failed() const { return closesFailed.load(); }

}  // namespace telvo::test

namespace {
// A rename the armed failure takes: errno is set.
bool RenameFails(const char* from, const char* to) {
    if (faults.failTimes <= 0 || !((!faults.failOntoOnly && Names(from, faults.failName)) || Names(to, faults.failName)))
        return false;
    if (faults.failSkip > 0) {
        --faults.failSkip;
        return false;
    }
    --faults.failTimes;
    errno = faults.failErr;
    return true;
}
}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    if (RenameFails(from, to)) return -1;
    if (faults.killRename > 0 && --faults.killRename == 0) {
        Report(std::string("rename ") + from + " " + to);
        Die();
    }
    if (KillsNow()) {
        Report(std::string("rename ") + from + " " + to);
        Die();
    }
    return ThenMaybeDie([&] { return real(from, to); }, [&] { return std::string("rename ") + from + " " + to; });
}

extern "C" int link(const char* from, const char* to) noexcept {
    static const auto real = Next<int (*)(const char*, const char*)>("link");
    if (faults.failLinks) {
        errno = faults.failLinks;
        return -1;
    }
    if (KillsNow()) {
        Report(std::string("link ") + from + " " + to);
        Die();
    }
    const int r =
        ThenMaybeDie([&] { return real(from, to); }, [&] { return std::string("link ") + from + " " + to; });
    if (r == 0 && TakesLink(to)) TakeAway(AT_FDCWD, to);
    return r;
}

extern "C" int unlink(const char* path) noexcept {
    static const auto real = Next<int (*)(const char*)>("unlink");
    if (KillsNow()) {
        Report(std::string("unlink ") + path);
        Die();
    }
    return ThenMaybeDie([&] { return real(path); }, [&] { return std::string("unlink ") + path; });
}

// The calls relative to a folder's handle kill alike; the name reported is
// the one given, relative to that folder.
extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    if (RenameFails(from, to)) return -1;
    if ((faults.killRename > 0 && --faults.killRename == 0) || KillsNow()) {
        Report(std::string("rename ") + from + " " + to);
        Die();
    }
    return ThenMaybeDie([&] { return real(fromFolder, from, toFolder, to); },
                        [&] { return std::string("rename ") + from + " " + to; });
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (faults.failLinks) {
        errno = faults.failLinks;
        return -1;
    }
    if (KillsNow()) {
        Report(std::string("link ") + from + " " + to);
        Die();
    }
    const int r = ThenMaybeDie([&] { return real(fromFolder, from, toFolder, to, flags); },
                               [&] { return std::string("link ") + from + " " + to; });
    if (r == 0 && TakesLink(to)) TakeAway(toFolder, to);
    return r;
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    static const auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (faults.failNoReplace && (flags & RENAME_NOREPLACE)) {
        errno = faults.failNoReplace;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int unlinkat(int folder, const char* path, int flags) noexcept {
    static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    if (KillsNow()) {
        Report(std::string("unlink ") + path);
        Die();
    }
    return ThenMaybeDie([&] { return real(folder, path, flags); }, [&] { return std::string("unlink ") + path; });
}

extern "C" int close(int fd) {
    static const auto real = Next<int (*)(int)>("close");
    const bool fails = closeArmed.load() && InFolder(fd, closeFolder);
    const int done = real(fd);
    if (!fails || done != 0) return done;
    closesFailed.fetch_add(1);
    errno = closeErr;
    return -1;
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t allowed = WriteAllowed(fd, n);
    if (allowed < 0) return -1;
    const ssize_t done = real(fd, buf, size_t(allowed));
    Took(done);
    return done;
}

extern "C" ssize_t copy_file_range(int in, off64_t* inOff, int out, off64_t* outOff, size_t n, unsigned flags) {
    static const auto real =
        Next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
    const ssize_t allowed = WriteAllowed(out, n);
    if (allowed < 0) return -1;
    const ssize_t done = real(in, inOff, out, outOff, size_t(allowed), flags);
    Took(done);
    return done;
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t allowed = WriteAllowed(fd, n);
    if (allowed < 0) return -1;
    n = size_t(allowed);
    if (faults.killPwrite > 0 && --faults.killPwrite == 0) {
        const off_t page = off_t(::sysconf(_SC_PAGESIZE));
        const off_t boundary = (off / page + 1) * page;
        const size_t first = off + off_t(n) > boundary ? size_t(boundary - off) : 0;
        if (first > 0) real(fd, buf, first, off);
        char path[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        (void)!::readlink(link.c_str(), path, sizeof path - 1);
        Report(std::string("pwrite ") + path + " " + std::to_string(off) + " " + std::to_string(n) + " " +
               std::to_string(first));
        Die();
    }
    const ssize_t done = real(fd, buf, n, off);
    Took(done);
    return done;
}

extern "C" mode_t umask(mode_t mask) noexcept {
    static const auto real = Next<mode_t (*)(mode_t)>("umask");
    ++umaskCalls;
    const mode_t old = real(mask);
    if (umaskHook) umaskHook();
    return old;
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    if (pauseArmed.load()) count = PauseAllowed(fd, int64_t(::lseek(fd, 0, SEEK_CUR)), count);
    const int64_t allowed = readArmed.load() ? Allowed(fd, int64_t(::lseek(fd, 0, SEEK_CUR)), count) : int64_t(count);
    return allowed < 0 ? Refused() : real(fd, buffer, size_t(allowed));
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    count = PauseAllowed(fd, int64_t(offset), count);
    const int64_t allowed = Allowed(fd, int64_t(offset), count);
    return allowed < 0 ? Refused() : real(fd, buffer, size_t(allowed), offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    count = PauseAllowed(fd, int64_t(offset), count);
    const int64_t allowed = Allowed(fd, int64_t(offset), count);
    return allowed < 0 ? Refused() : real(fd, buffer, size_t(allowed), offset);
}
