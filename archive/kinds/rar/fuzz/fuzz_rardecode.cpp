// The RAR decoders on raw packed data, then the same bytes as a RAR archive
// read entry by entry. The first byte chooses the decoder (RAR 5, 2.9, 2.0,
// 1.5), whether a second entry continues the stream, and the dictionary;
// the next two the entry's size. No decoder may write past that size.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "archive/kinds/rar/rar15.h"
#include "archive/kinds/rar/rar20.h"
#include "archive/kinds/rar/rar3lz.h"
#include "archive/kinds/rar/rar5lz.h"
#include "archive/kinds/rar/rararchive.h"

using namespace telvo::arc::rar;

namespace {

class TMemorySource final : public TPackedSource {
public:
    TMemorySource(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    size_t Read(uint8_t* buffer, size_t n) override {
        // Short reads, so that refills happen inside the stream too.
        n = std::min({n, FSize - FPos, size_t(4093)});
        std::memcpy(buffer, FData + FPos, n);
        FPos += n;
        return n;
    }

private:
    const uint8_t* FData;
    size_t FSize, FPos = 0;
};

class TCountSink final : public TUnpackSink {
public:
    bool Write(const uint8_t*, size_t n) override {
        Written += n;
        return true;
    }
    uint64_t Written = 0;
};

template <class D>
void Run(const uint8_t* data, size_t size, uint64_t dictionary, uint64_t length, bool twice) {
    D d;
    for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
        if (!d.Prepare(dictionary, pass > 0, length)) return;
        TMemorySource src(data, size);
        TCountSink sink;
        try {
            d.Decode(src, length, sink);
        } catch (const TRarError&) {
        }
        if (sink.Written > length) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t sel = data[0];
    const uint64_t length = data[1] | uint64_t(data[2]) << 8;
    const uint64_t dictionary = uint64_t(0x10000) << ((sel >> 3) & 7);
    const bool twice = sel & 4;
    switch (sel & 3) {
        case 0: Run<TRar5Decoder>(data + 3, size - 3, dictionary, length, twice); break;
        case 1: Run<TRar3Decoder>(data + 3, size - 3, dictionary, length, twice); break;
        case 2: Run<TRar20Decoder>(data + 3, size - 3, dictionary, length, twice); break;
        default: Run<TRar15Decoder>(data + 3, size - 3, dictionary, length, twice); break;
    }
    // The whole input as an archive.
    const int fd = ::memfd_create("rar", 0);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == ssize_t(size)) {
        TRarArchive a;
        a.OnPassword = [](std::string& pw) {
            pw = "pw";
            return true;
        };
        a.OnVolume = [](std::string&) { return false; };
        if (a.Open("/proc/self/fd/" + std::to_string(fd)) == TRarStatus::Ok) {
            TRarEntry e;
            for (int i = 0; i < 64 && a.Next(e) == TRarStatus::Ok; ++i) {
                TCountSink sink;
                a.Process(&sink);
                if (!e.UnknownSize && sink.Written > e.UnpSize) std::abort();
            }
        }
    }
    ::close(fd);
    return 0;
}
