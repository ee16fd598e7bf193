#pragma once
// A codec's input and output in memory, for the codec tests.

#include <utility>

#include "archive/engine/codecs.h"
#include "testutil.h"

namespace telvo::arc::test {

// Reads from a byte vector and collects what is written; a write can be
// made to fail after a number of writes.
struct MemIO : TMemoryIO {
    Bytes in;
    Bytes& out = Out;
    bool& cancel = Cancelled;
    int failWritesAfter = -1;
    explicit MemIO(Bytes data) : TMemoryIO(nullptr, 0), in(std::move(data)) {
        Data = in.data();
        Size = in.size();
        auto keep = std::move(io.Write);
        io.Write = [this, keep](const uint8_t* b, int n) {
            if (failWritesAfter == 0) return false;
            if (failWritesAfter > 0) --failWritesAfter;
            return keep(b, n);
        };
    }
};

}  // namespace telvo::arc::test
