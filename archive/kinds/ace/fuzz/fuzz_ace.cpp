// The input is decoded twice: as the packed data of one blocked-method
// entry straight into the decoder (the first four bytes give the size to
// make, up to 1 MiB), and as an ACE archive extracted into a fresh target
// folder inside a box, then tested; anything that lands in the box beside
// the target folder left it.

#include <cstdint>
#include <cstring>
#include <string>

#include "archive/kinds/ace/ace.h"
#include "archive/kinds/ace/acedecode.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;

namespace {
void DecodeRaw(const uint8_t* data, size_t size) {
    if (size < 5) return;
    uint32_t want = 0;
    std::memcpy(&want, data, 4);
    want &= (1u << 20) - 1;
    const int method = data[4] % 3;
    size_t at = 5;
    const ace::TRead read = [&](uint8_t* buf, size_t n) {
        n = std::min(n, size - at);
        std::memcpy(buf, data + at, n);
        at += n;
        return n;
    };
    uint64_t made = 0;
    const ace::TWrite write = [&](const uint8_t*, size_t n) {
        made += n;
        if (made > want) std::abort();  // never more than the entry's size
        return true;
    };
    ace::TDecoder dec;
    dec.Begin(false, 10 + data[4] % 13);
    dec.Decode(method, want, read, write);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodeRaw(data, size);
    const fuzz::TBoxRun run("ace", "ace", data, size);
    TUnACE x;
    run.Prepare(x);
    x.ArcType = atAce;
    x.CreateStoredDirs = true;
    x.OnNextVolume = [](std::string&, int, bool, bool& cancel) { cancel = true; };
    x.OnGetPassword = [](const std::string&, std::string& pw, bool&) { pw.assign(1, 'x'); };
    x.Extract();
    x.Test();
    run.Check(false);
    return 0;
}
