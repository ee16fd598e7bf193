#pragma once
// Instances that use one Telvo folder hold a shared lock on it for their
// whole run; the data upgrade needs it exclusively. Linux lets a folder be
// renamed while files in it are open, so without this lock an upgrade could
// move tables away under a running instance.

#include <string>
#include <utility>

namespace telvo {

class TelvoFolderLock {
public:
    // kind names the lock: "lock" is held for the run, "setup" only while
    // an instance checks and fills the folder at start.
    explicit TelvoFolderLock(std::string kind = "lock") : kind_(std::move(kind)) {}
    ~TelvoFolderLock();
    TelvoFolderLock(const TelvoFolderLock&) = delete;
    TelvoFolderLock& operator=(const TelvoFolderLock&) = delete;

    // The lock file lives beside the folder (".<name>.lock"), so that it
    // stays put when the folder itself is moved.
    std::string LockFileFor(const std::string& folder) const;

    // Non-blocking; true when held afterwards. Switching from exclusive to
    // shared or back re-locks the same file.
    bool TryShared(const std::string& folder);
    bool TryExclusive(const std::string& folder);
    // Wait up to waitMs (an upgrade or a start elsewhere finishing); not
    // at all when the lock file cannot be made.
    bool Shared(const std::string& folder, int waitMs);
    bool Exclusive(const std::string& folder, int waitMs);
    // The errno of the last failure to make or open the lock file, 0 when
    // the last failure was another instance's lock.
    int FileError() const { return fileError_; }
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& Folder() const { return folder_; }

private:
    bool Take(const std::string& folder, int operation);
    std::string kind_;
    int fd_ = -1;
    int fileError_ = 0;
    std::string folder_;
};

}  // namespace telvo
