#pragma once
// PPMd variant H as RAR 2.9 and 3.x use it: the context model with its
// sub-allocator in one block of the size the stream declares (units of 12
// bytes, 32-bit offsets), and the RAR range decoder reading whole bytes.

#include <cstdint>
#include <memory>

#include "archive/kinds/rar/rarbits.h"

namespace telvo::arc::rar {

class TPpmd {
public:
    TPpmd();
    ~TPpmd();
    TPpmd(const TPpmd&) = delete;
    TPpmd& operator=(const TPpmd&) = delete;

    // Reads a block's parameters and starts the coder; escape receives the
    // escape byte when the block names one. False when the block cannot
    // start (no model, an order of 1, no memory).
    bool Init(TBitInput& in, int& escape);
    // The next byte; -1 for data the model cannot decode.
    int DecodeChar();

private:
    struct TState;
    struct TContext;
    struct TSee2;
    struct TModel;
    std::unique_ptr<TModel> M;
};

}  // namespace telvo::arc::rar
