// One fuzz entry per decoder, chosen at build time by FUZZ_TARGET.

#include <cstdlib>

#include "archive/engine/arcbase.h"
#include "archive/engine/codecs.h"
#include "archive/engine/messages.h"

using namespace telvo::arc;

namespace {
// Every decoder must stop at the size it was given.
[[maybe_unused]] void CheckBound(int64_t written, int64_t limit) {
    // A negative limit means no bound was set. Aborting makes the fuzzer record the input as a
    // failure.
    if (limit >= 0 && written > limit) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input needs a selector byte plus at least one data byte.
    if (size < 2) return 0;
    // The selector's low bits choose decoder options; the rest of the input is the compressed
    // stream.
    [[maybe_unused]] const uint8_t sel = data[0];
    TMemoryIO in(data + 1, size - 1, /*keep=*/false);
    TEntryRecord e;
    e.PackedSize = int64_t(size - 1);
    // 1 << 13 = 8192 is the expected size that bounds each decoder's output.
    e.Size = 1 << 13;
#if FUZZ_TARGET == 1
    InflateData(in.io, e, sel & 1, sel & 2);
    // Gzip member mode decodes without an output limit, so only plain streams are checked.
    if (!(sel & 2)) CheckBound(in.Written, e.Size);
#elif FUZZ_TARGET == 2
    // Bits 2 and 4 of the selector land exactly on the explode flags ExplodeData reads.
    e.Flags = sel & 6;
    ExplodeData(in.io, e);
    CheckBound(in.Written, e.Size);
#elif FUZZ_TARGET == 3
    // Errors reported by throwing E_RAISE are expected outcomes.
    try {
        LzwDecodeData(in.io, e.PackedSize);
    } catch (const E_RAISE&) {
    }
#elif FUZZ_TARGET == 4
    static const TLzhParams params[4] = {{13, 4, 3}, {15, 5, 5}, {16, 5, 6}, {16, 5, 0}};
    LzhDecodeData(in.io, e, params[sel & 3]);
    CheckBound(in.Written, e.Size);
#elif FUZZ_TARGET == 5
    DecodeLh1Data(in.io, e);
    CheckBound(in.Written, e.Size);
#elif FUZZ_TARGET == 6
    // This target feeds the whole input, selector byte included, as the archive stream.
    TMemoryStream32 m;
    m.WriteBuffer(data, int(size));
    m.SetPosition(0);
    TZipCommon c;
    c.ArchiveFile = sel & 1 ? "x.jar" : "x.zip";
    c.DetectArchiveType(m);
#elif FUZZ_TARGET == 7
    TMemoryStream32 m;
    m.WriteBuffer(data + 1, int(size - 1));
    m.SetPosition(0);
    THighWords hw;
    TRawExtra strong, aes;
    TCentralHeader ch;
    // All-ones 32-bit values are the zip marker that the real values come from the zip64 extra
    // field.
    ch.PackedSize = ch.UnpackedSize = ch.LocalOffset = 0xFFFFFFFFu;
    ReadExtraField(m, int(size - 1), hw, sel & 1, nullptr, &ch, strong, aes);
#endif
    return 0;
}
