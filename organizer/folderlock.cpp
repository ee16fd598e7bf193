#include "folderlock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/text.h"

namespace telvo {

TelvoFolderLock::~TelvoFolderLock() { Release(); }

std::string TelvoFolderLock::LockFileFor(const std::string& folder) const {
    const std::string path = ExcludeTrailingPathDelimiter(folder);
    return ExtractFilePath(path) + "." + ExtractFileName(path) + "." + kind_;
}

bool TelvoFolderLock::Take(const std::string& folder, int operation) {
    if (fd_ >= 0 && folder != folder_) Release();
    fileError_ = 0;
    if (fd_ < 0) {
        fd_ = ::open(LockFileFor(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            fileError_ = errno;
            return false;
        }
        folder_ = folder;
    }
    if (::flock(fd_, operation | LOCK_NB) == 0) return true;
    return false;
}

bool TelvoFolderLock::TryShared(const std::string& folder) {
    if (Take(folder, LOCK_SH)) return true;
    if (fd_ >= 0 && folder_ == folder) {
        // keep the file open only when a lock is held
        ::close(fd_);
        fd_ = -1;
    }
    return false;
}

bool TelvoFolderLock::TryExclusive(const std::string& folder) {
    if (Take(folder, LOCK_EX)) return true;
    // A failed conversion may have dropped a shared lock; take it back.
    if (fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) Release();
    return false;
}

bool TelvoFolderLock::Shared(const std::string& folder, int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!TryShared(folder)) {
        // A read-only or full medium stays so: waiting would only delay the news.
        if (fileError_ || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool TelvoFolderLock::Exclusive(const std::string& folder, int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!TryExclusive(folder)) {
        if (fileError_ || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void TelvoFolderLock::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    folder_.clear();
}

}  // namespace telvo
