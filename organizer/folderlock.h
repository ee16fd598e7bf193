#pragma once
// Instances that use one Telvo folder hold a shared lock on it for their
// whole run; the data upgrade needs it exclusively. Linux lets a folder be
// renamed while files in it are open, so without this lock an upgrade could
// move tables away under a running instance.

#include <string>

namespace telvo {

class TelvoFolderLock {
public:
    TelvoFolderLock() = default;
    ~TelvoFolderLock();
    TelvoFolderLock(const TelvoFolderLock&) = delete;
    TelvoFolderLock& operator=(const TelvoFolderLock&) = delete;

    // The lock file lives beside the folder (".<name>.lock"), so that it
    // stays put when the folder itself is moved.
    static std::string LockFileFor(const std::string& folder);

    // Non-blocking; true when held afterwards. Switching from exclusive to
    // shared or back re-locks the same file.
    bool TryShared(const std::string& folder);
    bool TryExclusive(const std::string& folder);
    // Waits up to waitMs for a shared lock (an upgrade elsewhere finishing).
    bool Shared(const std::string& folder, int waitMs);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& Folder() const { return folder_; }

private:
    bool Take(const std::string& folder, int operation);
    int fd_ = -1;
    std::string folder_;
};

}  // namespace telvo
