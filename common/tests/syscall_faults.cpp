#include "syscall_faults.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Faults {
    std::string failName;
    int failErr = 0;
    int failSkip = 0;
    int failTimes = 0;
    int killRename = 0;  // counts down to the rename that kills
    int killPwrite = 0;
    int report = -1;
};
Faults faults;
std::atomic<int> umaskCalls{0};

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

[[noreturn]] void Die() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

}  // namespace

namespace telvo::test {

void FailRenamesOf(const std::string& fileName, int err, int skip, int times) {
    faults.failName = fileName;
    faults.failErr = err;
    faults.failSkip = skip;
    faults.failTimes = times;
}
void KillAtRename(int nth) { faults.killRename = nth; }
void KillInsidePwrite(int nth) { faults.killPwrite = nth; }
void ReportKillsTo(int fd) { faults.report = fd; }
void DisarmFaults() { faults = Faults{}; }
int UmaskCalls() { return umaskCalls; }
void ResetUmaskCalls() { umaskCalls = 0; }

}  // namespace telvo::test

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    if (faults.failTimes > 0 && (Names(from, faults.failName) || Names(to, faults.failName))) {
        if (faults.failSkip > 0) {
            --faults.failSkip;
        } else {
            --faults.failTimes;
            errno = faults.failErr;
            return -1;
        }
    }
    if (faults.killRename > 0 && --faults.killRename == 0) {
        Report(std::string("rename ") + from + " " + to);
        Die();
    }
    return real(from, to);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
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
    return real(fd, buf, n, off);
}

extern "C" mode_t umask(mode_t mask) noexcept {
    static const auto real = Next<mode_t (*)(mode_t)>("umask");
    ++umaskCalls;
    return real(mask);
}
