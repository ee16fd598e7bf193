#include "archive/engine/kinds/bh.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == Sig4('B', 'H', 5, 7)) return exe ? atBhExe : atBh;
    return atNA;
}
}  // namespace

const TArcKind& BhKind() {
    static const TArcKind kind{
        "BH",
        {{atBh, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt},
         {atBhExe, kcList | kcExtract | kcTest}},
        {".bh"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
