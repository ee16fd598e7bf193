#pragma once
// Replaces a split set as one. The new volumes are written beside the set
// under the journal's own names (".set.zip.split~1", ...); a record in the
// journal (".set.zip.split~") then commits them, and they take the set's
// names one after the other, the set's own name last. A run killed before
// the record leaves the old set and files that the next run sweeps; one
// killed after it leaves a move that the next run finishes. While a volume
// takes its name, the old file keeps a second link (".set.zip.split~1.old"),
// so a move that fails puts every old volume back, the one that failed
// included. The journal file is also the set's lock: one run at a time.
//
// The next run is the next split of the set, or its next opening, which
// calls Settle before it reads the set.

#include <functional>
#include <string>
#include <vector>

namespace telvo::arc {

class TSplitJournal {
public:
    // Removes the volumes of the old set numbered above keep, up to
    // oldLast, the last one its last volume named.
    using TRemoveOld = std::function<void(const std::string& set, int keep, int oldLast)>;

    enum class TTake {
        Taken,
        Busy,    // another run holds the set
        Failed,  // the journal cannot be made (errno tells why)
        Broken,  // an earlier run's old volumes cannot be put back: see FailedName
    };

    explicit TSplitJournal(std::string set);
    // Whatever is not committed goes (the new files and the journal); a
    // committed move that could not be finished or undone is left to the
    // next run.
    ~TSplitJournal();
    TSplitJournal(const TSplitJournal&) = delete;
    TSplitJournal& operator=(const TSplitJournal&) = delete;

    // Locks the set for a split; what an earlier run left is finished or
    // swept first.
    TTake Take(const TRemoveOld& removeOld);
    // The new file of volume number (from 1): created empty and private;
    // -1 on failure.
    int CreateVolume(int number);
    std::string VolumePath(int number) const;
    // Commits count volumes, written and closed; oldLast as for
    // TRemoveOld. durable: flushed to the disk first (a set is replaced).
    // A name that holds a folder or other non-file refuses the set:
    // FailedName tells which.
    bool Commit(int count, int oldLast, bool durable);
    // The committed volumes take the set's names. Answers -1, or the index
    // of the name that failed, with errno telling why: the old set is back
    // then (unless even that failed, which the next run tries again) and
    // the new files are gone.
    int Place();
    // After Place: the old set's volumes above the new ones go, then the
    // journal.
    void Finish(const TRemoveOld& removeOld);
    const std::string& FailedName() const { return FFailedName; }

    // For an opening of set: finishes or sweeps what an earlier run left,
    // unless a run holds the set now.
    static void Settle(const std::string& set, const TRemoveOld& removeOld);
    // The volume names of a set of count volumes, its own name last.
    static std::vector<std::string> Names(const std::string& set, int count);

private:
    TTake Lock(bool create);
    bool ReadRecord();
    bool WriteBackMark();
    bool SettleLocked(const TRemoveOld& removeOld);
    int Forward();
    bool Back();
    void Done(const TRemoveOld& removeOld);
    void SweepNewFiles();
    bool Clear();
    void Release();
    std::string KeepPath(int number) const;

    std::string FSet, FJournal;
    int FFd = -1;
    bool FCommitted = false;  // the journal holds a record
    bool FBack = false;       // the record says: put the old set back
    bool FDurable = false;
    int FCount = 0, FOldLast = 0;
    std::vector<bool> FHad;  // which names held a file of the old set
    uint64_t FSum = 0;
    std::string FFailedName;
};

}  // namespace telvo::arc
