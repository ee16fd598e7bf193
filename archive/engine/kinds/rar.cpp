#include "archive/engine/kinds/rar.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == Sig4('R', 'a', 'r', '!')) return exe ? atRarExe : atRar;
    return atNA;
}
}  // namespace

const TArcKind& RarKind() {
    static const TArcKind kind{
        "RAR",
        {{atRar, kcList | kcExtract | kcTest}, {atRarExe, kcList | kcExtract | kcTest}},
        {".rar"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
