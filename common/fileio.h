#pragma once
// Small file routines the common classes need; the platform layer has the
// full set.

#include <sys/types.h>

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
// Writes data to a new file in the same folder, flushes it and renames it
// over path; the old file stays untouched when anything fails. A link is
// written through; an existing file keeps its mode, a new one gets
// newFileMode (or the umask's default when it is -1). Throws
// std::runtime_error naming the file on failure.
void ReplaceFile(const std::string& path, const std::string& data, int newFileMode = -1);
// ReplaceFile for files that hold secrets: a new file is the user's alone
// (0600), and a rewritten one loses what its group and others could do.
void ReplacePrivateFile(const std::string& path, const std::string& data);

// Where a file written in place of path lands, so that a symbolic link is
// written through and stays a link: path itself, or the end of its chain
// of links, a relative link text taken from its link's folder. The end
// need not exist (a dangling link): a new file is made there. Empty, errno
// set, when the chain loops (ELOOP) or a link cannot be read.
std::string ResolveLinks(const std::string& path);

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
