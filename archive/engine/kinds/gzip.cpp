#include "archive/engine/kinds/gzip.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
// "%!" (PostScript) is no compressed file and is not taken as one.
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8);
    if (b0 == 0x1F && (b1 == 0x1E || b1 == 0x8B || b1 == 0x9D || b1 == 0x9E || b1 == 0xA0))
        return exe ? atUnsupported : atGZip;
    return atNA;
}
}  // namespace

const TArcKind& GzipKind() {
    static const TArcKind kind{
        "GZip",
        {{atGZip, kcList | kcExtract | kcTest | kcAdd | kcDelete}},
        {".gz", ".z"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
