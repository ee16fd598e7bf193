#pragma once
// While an archive is rewritten, no other writer of the suite starts on it.
// A writer holds the archive's lock: an exclusive flock on a file beside
// the archive whose name follows from the archive's (a temporary's name,
// tempnames.h), which the holder removes as it lets go. The lock lives on a
// name of its own, so it survives the rename of a new archive over the
// old one; a killed holder's flock goes with its process, and the file it
// left is taken by the next holder or by any sweep of temporaries. Readers
// take no lock.
//
//   TArchiveLock lock;
//   if (!lock.Acquire(archive, waiting, stopped)) return;  // stopped while waiting
//   ... read the archive as it is now, write and rename the new one ...
//
// Holds are counted per thread: a writer inside another's pass (a tar's
// gzip step, a temporary moved into place) that holds the same archive
// takes no second lock, which would wait on the first. Two threads, or two
// processes, wait on each other.
//
// An archive named through a symbolic link is the file the link leads to:
// the lock is that file's, so two links to one archive wait for each
// other, and Target() is the file the holder writes, the link staying.

#include <functional>
#include <string>

#include "archive/engine/messages.h"

namespace telvo::arc {

class TArchiveLock {
public:
    TArchiveLock() = default;
    ~TArchiveLock() { Release(); }
    TArchiveLock(TArchiveLock&& other) noexcept;
    TArchiveLock& operator=(TArchiveLock&& other) noexcept;
    TArchiveLock(const TArchiveLock&) = delete;
    TArchiveLock& operator=(const TArchiveLock&) = delete;

    // Holds archive, waiting while another holder has it: waiting() is
    // called as the wait begins and at each look after, and a true stop()
    // ends the wait, answering false. Where no lock file can be made (a
    // folder the user may not write to, a read-only medium), nothing can
    // be written beside the archive either: it holds nothing and answers
    // true, leaving the writer to fail as it will.
    bool Acquire(const std::string& archive, const std::function<void()>& waiting,
                 const std::function<bool()>& stop);
    // The same without waiting: false when another holds it now.
    bool TryAcquire(const std::string& archive);
    void Release();
    // The lock file while held; empty otherwise.
    const std::string& Path() const { return FPath; }
    // The file to write for the archive last asked for: the archive, or
    // where its links lead (LinkTarget, common/fileio.h); empty when they
    // loop. TargetStatus says whether it can be written.
    const std::string& Target() const { return FTarget; }

private:
    enum class TStep { Held, Busy, NoLock, Retry };
    bool Hold(const std::string& archive, const std::function<void()>* waiting, const std::function<bool()>* stop);
    std::string FKey;   // of this thread's holds; empty: none
    std::string FPath;
    std::string FTarget;
};

// Whether target (a Target()) can be written: links that loop are refused
// in the system's words, a file whose folder does not exist (the end of a
// dangling link too) as an invalid directory naming that folder.
TArcStatus TargetStatus(const std::string& target);

// What a writer waiting for the archive says while it waits.
std::string ArchiveBusyText(const std::string& archive);

// How often, at most, a waiting writer looks again, in milliseconds.
inline constexpr int kArchiveLockPollMs = 50;

}  // namespace telvo::arc
