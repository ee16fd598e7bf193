#include "archive/engine/archivelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "archive/engine/arcutil.h"
#include "archive/engine/tempnames.h"
#include "common/fileio.h"

namespace telvo::arc {

namespace {

struct THeldLock {
    int Folder = -1;
    int File = -1;
    std::string Name;
    int Count = 0;
};

// The locks this process holds, by the holding thread, folder and name: a
// flock taken again through a second handle would wait on the first.
std::mutex gHeldMutex;
std::map<std::string, THeldLock>& Held() {
    static std::map<std::string, THeldLock> held;
    return held;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int TryLock(int fd) {
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return r;
}

}  // namespace

std::string ArchiveBusyText(const std::string& archive) {
    return "Waiting: another window or program is writing " + FileOf(archive);
}

TArchiveLock::TArchiveLock(TArchiveLock&& other) noexcept
    : FKey(std::exchange(other.FKey, {})),
      FPath(std::exchange(other.FPath, {})),
      FTarget(std::exchange(other.FTarget, {})) {}

TArchiveLock& TArchiveLock::operator=(TArchiveLock&& other) noexcept {
    if (this != &other) {
        Release();
        FKey = std::exchange(other.FKey, {});
        FPath = std::exchange(other.FPath, {});
        FTarget = std::exchange(other.FTarget, {});
    }
    return *this;
}

TArcStatus TargetStatus(const std::string& target) {
    if (target.empty()) return {msg::ErrorOpening, SystemErrorText(ELOOP)};
    const std::string folder = FolderOf(target);
    if (!folder.empty() && !DirExists(folder)) return {msg::InvalidDirectory, folder};
    return {};
}

bool TArchiveLock::Acquire(const std::string& archive, const std::function<void()>& waiting,
                           const std::function<bool()>& stop) {
    return Hold(archive, &waiting, &stop);
}

bool TArchiveLock::TryAcquire(const std::string& archive) { return Hold(archive, nullptr, nullptr); }

bool TArchiveLock::Hold(const std::string& archive, const std::function<void()>* waiting,
                        const std::function<bool()>* stop) {
    Release();
    FTarget = LinkTarget(archive);
    // Links that loop name no file to hold; the writer refuses them.
    if (FTarget.empty()) return true;
    const std::string folderName = FolderOf(FTarget);
    const int folder = ::open(folderName.empty() ? "." : folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // No folder: the writer says so itself.
    if (folder < 0) return true;
    struct stat where {};
    ::fstat(folder, &where);
    const std::string name = ArchiveLockName(FileOf(FTarget));
    std::ostringstream key;
    key << std::this_thread::get_id() << ' ' << where.st_dev << ':' << where.st_ino << '/' << name;
    {
        std::lock_guard<std::mutex> guard(gHeldMutex);
        auto it = Held().find(key.str());
        if (it != Held().end()) {
            ++it->second.Count;
            FKey = key.str();
            FPath = folderName + name;
            ::close(folder);
            return true;
        }
    }
    auto unlocked = [&](int fd, bool answer) {
        if (fd >= 0) ::close(fd);
        ::close(folder);
        return answer;
    };
    for (;;) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EINTR) continue;
        // No lock file can be made here, so no new archive either.
        if (fd < 0) return unlocked(-1, true);
        struct stat mine {};
        if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) return unlocked(fd, true);
        if (TryLock(fd) != 0) {
            // A file system without locks holds nothing back.
            if (errno != EWOULDBLOCK) return unlocked(fd, true);
            if (!waiting) return unlocked(fd, false);
            // Looked at again soon at first, then at a steady pace.
            for (int pause = 5;; pause = std::min(pause * 2, kArchiveLockPollMs)) {
                if (*waiting) (*waiting)();
                if (*stop && (*stop)()) return unlocked(fd, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                if (TryLock(fd) == 0) break;
                if (errno != EWOULDBLOCK) return unlocked(fd, true);
            }
        }
        // The holder before, or a sweep, may have removed the name while
        // this one waited: the lock is the one on the file under the name.
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(mine, named)) {
            std::lock_guard<std::mutex> guard(gHeldMutex);
            Held()[key.str()] = THeldLock{folder, fd, name, 1};
            FKey = key.str();
            FPath = folderName + name;
            return true;
        }
        ::close(fd);
    }
}

void TArchiveLock::Release() {
    if (FKey.empty()) return;
    THeldLock gone;
    {
        std::lock_guard<std::mutex> guard(gHeldMutex);
        auto it = Held().find(FKey);
        FKey.clear();
        FPath.clear();
        if (it == Held().end() || --it->second.Count > 0) return;
        gone = it->second;
        Held().erase(it);
    }
    // The name goes while the lock is still held, so none is left behind.
    struct stat mine {}, named {};
    if (::fstat(gone.File, &mine) == 0 && ::fstatat(gone.Folder, gone.Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameInode(mine, named))
        ::unlinkat(gone.Folder, gone.Name.c_str(), 0);
    ::close(gone.File);
    ::close(gone.Folder);
}

}  // namespace telvo::arc
