#pragma once
// The one way extraction makes folders and files: below a target folder
// opened once, each name reached from the target's handle one component at
// a time without following a link, so nothing is made through a link that
// was there before or that the run itself made. The handles of the last
// folder's path are kept for the next name: no path is resolved again per
// entry, and a folder swapped for a link meanwhile leads nowhere. A folder
// below the target that was there before is swept of what killed runs left
// (tempnames.h) the first time the run writes into it.

#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace telvo::arc {

// A new file beside its final name (named, or unnamed where the system
// allows), put in place only when complete.
class TTempOutput {
public:
    TTempOutput() = default;
    ~TTempOutput() { Discard(); }
    TTempOutput(const TTempOutput&) = delete;
    TTempOutput& operator=(const TTempOutput&) = delete;

    bool IsOpen() const { return FFile >= 0; }
    int Handle() const { return FFile; }
    // Made and neither put in place nor discarded yet.
    bool IsPending() const { return FFolder >= 0 && !FCommitted; }
    // Hands the file's handle to the caller, who closes it (after Commit:
    // an unnamed file whose handle is closed first is gone).
    int ReleaseHandle() {
        const int fd = FFile;
        FFile = -1;
        return fd;
    }
    // Puts the file in place over its final name (a link there is
    // replaced, not followed), with the mode its handle has: the mode the
    // system gave it when it was made, or any other the caller set through
    // the handle before, so that the file under that name has it wherever a
    // kill lands; fd: its handle when released. The handle stays open, to
    // be closed and no more (what is put in place may be a copy). Until in
    // place, whatever name it has is a temporary's (tempnames.h). A file
    // whose writes fail at the close (FlushedByClose) is not put in place.
    bool Commit(int fd = -1);
    // Closes the handle; false when the close failed.
    bool Close();
    // Removes the file unless it was put in place, and closes everything.
    void Discard();

private:
    friend class TTargetFolder;
    int FFolder = -1;
    int FFile = -1;
    std::string FTempName, FFinalName;
    bool FCommitted = false;
    bool FUnnamed = false;
    bool FReplacing = false;  // its name was taken when it was made
};

class TTargetFolder {
public:
    // Outside: a ".." or a zero byte in the name; Link: a part of the name
    // (or the name itself) is a link; Failed: the system refused (errno).
    enum class TReach { Ok, Outside, Link, Failed };

    TTargetFolder() = default;
    ~TTargetFolder() { Close(); }
    TTargetFolder(const TTargetFolder&) = delete;
    TTargetFolder& operator=(const TTargetFolder&) = delete;

    // Opens target, made first when missing; the target itself is the
    // caller's choice and may be reached through a link. False with errno
    // telling why.
    bool Open(const std::string& target);
    void Close();
    bool IsOpen() const { return FTarget >= 0; }
    // The target as spelt, ending in "/".
    const std::string& Name() const { return FName; }

    // path's part below the target ("/" between parts): false when path is
    // spelt neither from the target nor from its resolved form, or takes a "..".
    bool Below(const std::string& path, std::string& relative) const;

    // The folder holding relative's last part, made where missing when
    // create; handle stays this object's and holds until its next call.
    TReach FolderOf(const std::string& relative, bool create, int& handle, std::string& leaf);
    // relative as a folder, made with those above it.
    TReach MakeFolder(const std::string& relative);
    // open(2) of relative's file (O_NOFOLLOW added); its folders are made
    // only for O_CREAT.
    TReach OpenFile(const std::string& relative, int flags, mode_t mode, int& fd);
    // A new locked file with a temporary's name (tempnames.h) in
    // relative's folder, put in place over relative by its Commit; Failed
    // (EISDIR) when relative is a folder.
    TReach CreateTemp(const std::string& relative, TTempOutput& temp);
    // The same, made unnamed where the system allows: it takes the mode any
    // new file gets and leaves nothing behind if the process dies first.
    TReach CreateNew(const std::string& relative, TTempOutput& temp);
    // relative's own status (a link is reported as the link).
    TReach Stat(const std::string& relative, struct stat& st);
    TReach Rename(const std::string& from, const std::string& to);
    // Removes relative when it is an empty folder.
    TReach RemoveFolder(const std::string& relative);

private:
    struct TOpenFolder {
        std::string Name;
        int Handle;
        bool Swept;  // of what killed runs left, or made by this run
    };
    // folders: every part of relative (whole) or all but the last.
    TReach Walk(const std::string& relative, bool whole, bool create, int& handle, std::string& leaf);
    // Walk, once more from the target when a kept folder was removed meanwhile.
    template <class Step>
    TReach Retrying(Step step);
    void CloseFolders(size_t keep);
    // The open folders' path below the target down to depth, "/" after each.
    std::string FolderKey(size_t depth) const;
    // Sweeps each open folder the first time this run writes below it.
    void SweepFolders();
    TReach MakeTemp(const std::string& relative, TTempOutput& temp, bool unnamed);

    int FTarget = -1;
    std::string FName;  // as spelt, ending in "/"
    std::string FReal;  // as resolved, ending in "/"
    std::vector<TOpenFolder> FFolders;
    std::set<std::string> FSwept;  // FolderKey of each folder swept or made
    bool FNoUnnamed = false;       // the file system refused an unnamed file
};

}  // namespace telvo::arc
