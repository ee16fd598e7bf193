#pragma once
// System calls of this test program seen and steered by the tests: every
// umask(2) call is counted, and reads of a chosen file can be made to fail
// the way a failing disk fails them. The program's own definitions of
// umask, read and pread come before the C library's, so the archive code
// linked in calls them.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace telvo::arc::test {

// umask(2) calls made in this process so far.
long UmaskCalls();
// Runs hook inside every umask(2) call, after the mask changed and before
// the call returns (an empty hook: none). Set while no umask call runs.
void SetUmaskHook(std::function<void()> hook);

// While it lives, every read of file (through any handle, by read or
// pread) fails with EIO from byte failAt on; a read that starts before
// failAt stops short there.
class ReadFault {
public:
    ReadFault(const std::string& file, int64_t failAt);
    ~ReadFault();
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;
    // Reads that failed so far.
    long Failed() const;
};

}  // namespace telvo::arc::test
