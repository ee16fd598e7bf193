#pragma once
// Faults put into this process's own rename(2) and pwrite(2), for tests that
// show what a failure or a kill at that very moment leaves behind. A test
// that kills arms the fault in a child process; one that fails a call arms
// it around that call. Disarmed, both calls are the system's.
//
// Linked into a test program, the calls of the code under test reach these
// definitions before the C library's.

#include <string>

namespace telvo::test {

// Renames whose source or target is a file of this name (folder not
// counted) fail with err: after `skip` such renames, the next `times`.
void FailRenamesOf(const std::string& fileName, int err, int skip = 0, int times = 1);
// The nth rename from now (1: the next one) kills the process with SIGKILL
// before it happens.
void KillAtRename(int nth);
// The nth pwrite from now kills the process inside it, as a kill landing in
// the kernel's copy does: what lies before the first page boundary inside
// the write is written, the rest is not (a write within one page is not
// made at all).
void KillInsidePwrite(int nth);
// Each kill first writes one line to fd: "rename FROM TO" or
// "pwrite PATH OFFSET LENGTH WRITTEN".
void ReportKillsTo(int fd);
void DisarmFaults();

// Calls of umask(2) since the last ResetUmaskCalls: reading the umask that
// way changes it for every thread meanwhile.
int UmaskCalls();
void ResetUmaskCalls();

}  // namespace telvo::test
