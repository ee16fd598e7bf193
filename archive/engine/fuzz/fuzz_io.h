#pragma once
// Feeding fuzz input to the decoders: reads come from the input, writes go
// nowhere but are counted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/engine/codecs.h"

namespace telvo::arc::fuzz {

struct InputIO {
    const uint8_t* data;
    size_t size, pos = 0;
    int64_t written = 0;
    bool cancel = false;
    TDecoderIO io;
    InputIO(const uint8_t* d, size_t n) : data(d), size(n) {
        io.Read = [this](uint8_t* b, int count) {
            const size_t k = std::min(size_t(count), size - pos);
            if (k) std::memcpy(b, data + pos, k);
            pos += k;
            return int(k);
        };
        io.Write = [this](const uint8_t*, int count) {
            written += count;
            return true;
        };
        io.Cancel = &cancel;
    }
};

}  // namespace telvo::arc::fuzz
