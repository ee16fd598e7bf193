#pragma once
// Small pieces the kinds' walks share.

#include <cstdint>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "archive/engine/arckinds.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/filescan.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

// A new component of class T, as its base class (a kind's Make).
template <class Base, class T>
std::unique_ptr<Base> NewComponent() {
    return std::make_unique<T>();
}

// The name of method in a list that starts at method number first;
// "Unsupported" outside it.
inline std::string MethodFromList(int method, std::initializer_list<const char*> names, int first) {
    const int i = method - first;
    if (i >= 0 && i < int(names.size())) return *(names.begin() + i);
    return "Unsupported";
}

// The longest entry comment a walk reads.
inline constexpr int kCommentMax = 32767;
// The longest link target a walk reads from an entry's data: longer than
// any path the system takes, as the extractors refuse it.
inline constexpr int64_t kMaxListedLinkTarget = 4096;

// A DOS date and time stored time first.
inline uint32_t SwapDateTime(const uint8_t* p) { return SwapWords(GetLE32(p)); }

// The walked file's bounded reads, for the kinds' header readers.
inline TReadAt SiteReadAt(TWalkSite& site) {
    return [&site](int64_t pos, uint8_t* buffer, size_t count) { return site.ReadAt(pos, buffer, int64_t(count)); };
}

// The walked file as a stream, for header readers that take one.
class TSiteStream : public TStream32 {
public:
    explicit TSiteStream(TWalkSite& site) : FSite(site) {}
    int Read(void* buffer, int count) override {
        if (count <= 0 || FPos >= FSite.FileSize()) return 0;
        const std::string b = FSite.ReadBytes(FPos, count);
        std::memcpy(buffer, b.data(), b.size());
        FPos += int64_t(b.size());
        return int(b.size());
    }
    int Write(const void*, int) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t to = origin == soBeginning ? offset : origin == soCurrent ? FPos + offset : FSite.FileSize() + offset;
        if (to < 0) return -1;
        FPos = to;
        return FPos;
    }
    int64_t GetSize() override { return FSite.FileSize(); }

private:
    TWalkSite& FSite;
    int64_t FPos = 0;
};

}  // namespace telvo::arc
