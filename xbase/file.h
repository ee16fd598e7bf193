#pragma once
// The file layer under the engine: positional I/O,
// a read mapping that follows growth by other processes, and byte-range
// locks that belong to the open file (so two tables in one process exclude
// each other like two processes do).

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "xbase.h"

namespace telvo::xbase::detail {

[[noreturn]] void Fail(const std::string& path, const std::string& what);

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Open(const std::string& path, bool readOnly);
    // Truncates. A new file gets mode (-1: the usual 0644 less the umask).
    void Create(const std::string& path, int mode = -1);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    uint64_t Size();
    // [off, off+n) of the file through the mapping; nullptr past the end.
    const uint8_t* Data(uint64_t off, size_t n);
    void Read(uint64_t off, void* buf, size_t n);  // raises on a short read
    void Write(uint64_t off, const void* buf, size_t n);
    // One pwrite, never a copy into the mapping, which a kill can stop at
    // any byte: a record then goes down whole, or is cut at most at a page
    // boundary inside the kernel.
    void WriteAtOnce(uint64_t off, const void* buf, size_t n);
    void Truncate(uint64_t size);
    void Sync();
    // Whether the open file is the one path names now (not replaced since).
    bool IsAt(const std::string& path) const;

    bool TryLock(uint64_t off, uint64_t len, bool exclusive);
    void WaitLock(uint64_t off, uint64_t len, bool exclusive);
    void Unlock(uint64_t off, uint64_t len);
    // Whether another open file holds a lock that overlaps the range.
    bool LockedElsewhere(uint64_t off, uint64_t len);

private:
    void Remap(uint64_t size);
    int fd_ = -1;
    bool readOnly_ = false;
    std::string path_;
    uint8_t* map_ = nullptr;
    size_t mapCap_ = 0;
    uint64_t knownSize_ = 0;
};

// Test hook: when not negative, the bytes that writes extending a file may
// still put down, in this process. Past them a write stops short and fails
// as on a full disk; rewrites of bytes a file already holds go through.
void SetWriteBudgetForTest(int64_t bytes);

// Looks a file up in its folder without regard to case; the path as given
// when nothing matches.
std::string FindFileNoCase(const std::string& path);

}  // namespace telvo::xbase::detail
