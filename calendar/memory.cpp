/*
 * Makes the first writes to fresh memory cheap. Prefault rounds a buffer inward to the whole pages
 * it owns, asks for 2 MiB pages over it, then has the kernel back them for writing in one call.
 * TBulkArena takes one block from global operator new, prefaults it when built, and hands out
 * aligned slices by moving an offset forward; the whole block goes back only in the destructor.
 */
#include "calendar/memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace telvo::calendar {

namespace {
constexpr uintptr_t kLarge = uintptr_t(2) << 20;
}

void AdviseLargePages(const void* data, size_t bytes) {
    if (bytes < 2 * kLarge) return;
    // The start rounds up and the end rounds down to 2 MiB. For example, data 0x10000100 and 5 MiB
    // give first 0x10200000 and last 0x10400000, so only one 2 MiB page is advised.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void Prefault(const void* data, size_t bytes) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Whole pages inside the buffer only: the ones it shares with its
    // neighbours are theirs to touch.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (last <= first) return;
    AdviseLargePages(data, bytes);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

TBulkArena::TBulkArena(size_t bytes) : base_(static_cast<char*>(::operator new(bytes))), size_(bytes) {
    Prefault(base_, size_);
}

TBulkArena::~TBulkArena() { ::operator delete(base_); }

void* TBulkArena::Take(size_t bytes, size_t align) {
    const size_t at = (used_ + align - 1) & ~(align - 1);
    // Checked as two comparisons so that at + bytes is never computed when it could overflow. With
    // size_ 64, used_ 13 and align 8, at becomes 16, so a request of up to 48 bytes fits.
    if (at > size_ || bytes > size_ - at) return nullptr;
    used_ = at + bytes;
    return base_ + at;
}

}  // namespace telvo::calendar
