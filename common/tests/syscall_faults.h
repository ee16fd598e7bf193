#pragma once
// Faults put into this process's own rename(2), link(2), unlink(2) (and
// their forms relative to a folder's handle), write(2), pwrite(2), copy_file_range(2), read(2) and pread(2), for tests that show what a failure or a kill at that very moment
// leaves behind. A test that kills arms the fault in a child process; one
// that fails a call arms it around that call. Disarmed, the calls are the
// system's.
//
// Linked into a test program, the calls of the code under test reach these
// definitions before the C library's.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace telvo::test {

// Renames by rename(2) or renameat(2) whose source or target is a file of
// this name (folder not counted) fail with err: after `skip` such renames,
// the next `times`.
void FailRenamesOf(const std::string& fileName, int err, int skip = 0, int times = 1);
// Only renames onto a file of this name fail so; renames away from it
// work.
void FailRenamesOnto(const std::string& fileName, int err, int skip = 0, int times = 1);
// Every link fails with err, as on a file system without hard links.
void FailLinks(int err);
// Every rename that may not replace (renameat2 with RENAME_NOREPLACE) fails
// with err, as on the FUSE file systems of flash drives (EINVAL).
void FailNoReplaceRenames(int err);
// The nth rename from now (1: the next one) kills the process with SIGKILL
// before it happens.
void KillAtRename(int nth);
// The same for the nth rename, link or unlink: every call that changes a
// name.
void KillAtNameChange(int nth);
// The nth rename, link or unlink from now is made, and the process killed
// with SIGKILL right after it.
void KillAfterNameChange(int nth);
// The next `times` links (link, linkat) whose new name (folder not
// counted) starts with prefix are removed again right after they are made,
// as another process's sweep may take a name it finds.
void TakeLinksNamed(const std::string& prefix, int times);
// Links taken away so since the last TakeLinksNamed.
int LinksTaken();
// The nth pwrite from now kills the process inside it, as a kill landing in
// the kernel's copy does: what lies before the first page boundary inside
// the write is written, the rest is not (a write within one page is not
// made at all).
void KillInsidePwrite(int nth);
// Each kill first writes one line to fd: "rename FROM TO", "link FROM TO",
// "unlink PATH" or "pwrite PATH OFFSET LENGTH WRITTEN" ("after " in front of
// a name change that was made).
void ReportKillsTo(int fd);
void DisarmFaults();

// How a child run by RunInChild ended.
struct ChildEnd {
    bool started = false;
    int exitCode = -1;    // when it ended by itself
    bool killed = false;  // by SIGKILL
    std::string report;   // what the faults' kills reported
};
// Runs body in a forked child whose kills report back here (body arms the
// fault); body's answer is the child's exit code.
ChildEnd RunInChild(const std::function<int()>& body);

// Calls of umask(2) since the last ResetUmaskCalls: reading the umask that
// way changes it for every thread meanwhile.
int UmaskCalls();
void ResetUmaskCalls();
// Runs hook inside every umask(2) call, after the mask changed and before
// the call returns (an empty hook: none). Set while no umask call runs.
void SetUmaskHook(std::function<void()> hook);

// While it lives, every read of file (through any handle, by read or
// pread) fails with EIO from byte failAt on, as a failing disk fails it; a
// read that starts before failAt stops short there.
class ReadFault {
public:
    ReadFault(const std::string& file, int64_t failAt);
    ~ReadFault();
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;
    // Reads that failed so far.
    long Failed() const;
};

// While it lives, a read of file (through any handle, by read or pread)
// that would take bytes from pauseAt on waits until Release, as a slow disk
// or network holds it; a read that starts before pauseAt stops short there.
class ReadPause {
public:
    ReadPause(const std::string& file, int64_t pauseAt);
    ~ReadPause();  // releases too
    ReadPause(const ReadPause&) = delete;
    ReadPause& operator=(const ReadPause&) = delete;
    // True once a read waits at the pause.
    bool Reached() const;
    void Release();
};

// While it lives, writes into a regular file of folder (by write, pwrite or
// copy_file_range, through any handle, an unlinked file's too) fail with err
// once `room` more bytes have gone there, as on a disk that fills up (ENOSPC)
// or a failing one (EIO): the write that reaches the mark stops short at it,
// every later one fails. Files elsewhere are written as ever.
class WriteFault {
public:
    WriteFault(const std::string& folder, int err, int64_t room = 0);
    ~WriteFault();
    WriteFault(const WriteFault&) = delete;
    WriteFault& operator=(const WriteFault&) = delete;
    // Writes that failed so far.
    long Failed() const;
};

// While it lives, closing a handle of a regular file of folder fails with
// err, as a network or FUSE file system that writes at the close reports
// what it could not write; the handle is closed all the same.
class CloseFault {
public:
    CloseFault(const std::string& folder, int err);
    ~CloseFault();
    CloseFault(const CloseFault&) = delete;
    CloseFault& operator=(const CloseFault&) = delete;
    // Closes that failed so far.
    long Failed() const;
};

}  // namespace telvo::test
