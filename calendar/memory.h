#pragma once
// Fresh memory about to be filled at once. Its first touch faults once per
// 4 KiB page, and those faults are most of the cost of filling a large
// listing or of opening a large table.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace telvo::calendar {

// Asks for 2 MiB pages over a large buffer about to be filled from its
// start: its first touch then faults once per 2 MiB. Pages past what is
// filled stay untouched, so at most one 2 MiB page is backed beyond it.
void AdviseLargePages(const void* data, size_t bytes);

// Backs the pages of a buffer that will be written whole, in one call
// instead of a fault each (large pages where they fit). Nothing happens
// where the system cannot.
void Prefault(const void* data, size_t bytes);

// The room a vector has reserved.
template <typename T> void PrefaultCapacity(const std::vector<T>& v) {
    Prefault(v.data(), v.capacity() * sizeof(T));
}

// Room for many objects made at once (the events of a table being opened),
// taken from one prefaulted block. Objects made with TBulkAllocator hold
// the arena, so it goes with the last of them; the room of one that goes
// before is not reused.
class TBulkArena {
public:
    explicit TBulkArena(size_t bytes);
    ~TBulkArena();
    TBulkArena(const TBulkArena&) = delete;
    TBulkArena& operator=(const TBulkArena&) = delete;
    // Null when the block is used up.
    void* Take(size_t bytes, size_t align);
    bool Owns(const void* p) const {
        return static_cast<const char*>(p) >= base_ && static_cast<const char*>(p) < base_ + size_;
    }

private:
    char* base_;
    size_t size_, used_ = 0;
};

template <typename T> struct TBulkAllocator {
    using value_type = T;
    std::shared_ptr<TBulkArena> arena;
    explicit TBulkAllocator(std::shared_ptr<TBulkArena> a) : arena(std::move(a)) {}
    template <typename U> TBulkAllocator(const TBulkAllocator<U>& o) : arena(o.arena) {}
    T* allocate(size_t n) {
        if (void* p = arena->Take(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
        return std::allocator<T>().allocate(n);  // past the block's end
    }
    void deallocate(T* p, size_t n) {
        if (!arena->Owns(p)) std::allocator<T>().deallocate(p, n);
    }
    template <typename U> bool operator==(const TBulkAllocator<U>& o) const { return arena == o.arena; }
};

}  // namespace telvo::calendar
