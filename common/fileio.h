#pragma once
// Small file routines the common classes need; the platform layer has the
// full set.

#include <sys/types.h>

#include <functional>
#include <string>

namespace telvo {

// Whole file as bytes. False when it cannot be read (a missing file too).
bool ReadWholeFile(const std::string& path, std::string& data);
enum class RegularRead { Ok, Unreadable, NotRegular };
// Whole file as bytes, refusing anything but a regular file: opened without
// waiting and looked at through its handle, so a pipe under the name (even
// one swapped in after a look) never holds the caller. data is empty unless
// Ok. error (when given) gets the errno of an Unreadable read (ENOENT when
// there is no file), 0 otherwise.
RegularRead ReadRegularFile(const std::string& path, std::string& data, int* error = nullptr);
// The file a write to path lands on: path itself unless that is a symbolic
// link, else the end of its chain of links, there or not (a link whose
// file is gone names the file to make). A relative link counts from the
// folder of the link that holds it. Empty, with errno set, when a link
// cannot be read or the chain does not end (ELOOP).
std::string LinkTarget(const std::string& path);
// Writes data to a new file in the same folder, flushes it and renames it
// over path; the old file stays untouched when anything fails. A link is
// written through (LinkTarget), in the folder of the file it names, and
// stays a link; a link into a folder that is gone fails and is left. An
// existing file keeps its mode, a new one gets newFileMode (or the umask's
// default when it is -1). Throws std::runtime_error naming the file on
// failure.
void ReplaceFile(const std::string& path, const std::string& data, int newFileMode = -1);
// ReplaceFile for files that hold secrets: a new file is the user's alone
// (0600), and a rewritten one loses what its group and others could do.
void ReplacePrivateFile(const std::string& path, const std::string& data);
// Why ReplaceFile could not write path, in its words ("Cannot write ..."),
// or empty when it could: tried by making (and removing) the new file it
// would write, so a read-only medium or a link into a folder that is gone
// is known before anything is to be saved.
std::string WhyCannotReplace(const std::string& path);

// Removes from folder what replacements a kill stopped before their rename
// left: regular files of this user named "." + a name ours accepts + "." +
// six letters or digits. Only while nothing writes those files there (the
// caller's lock, or a start before anything of it writes).
void RemoveLeftReplacements(const std::string& folder, const std::function<bool(const std::string& name)>& ours);

// Whether a failed link(2) says the medium has no hard links (FAT, exFAT,
// many network shares).
bool NoHardLinks(int err);

// The process umask, read without umask(2), which would change it for every
// thread meanwhile.
mode_t CurrentUmask();
// The mode a file written in place of path gets: the old file's, or for a
// new one what the umask leaves of rw-rw-rw-.
mode_t ReplacingFileMode(const std::string& path);

// Holds an exclusive lock on a folder while it lives, so that
// read-modify-write cycles of several processes on files in it don't
// interleave.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace telvo
