#include "archive/engine/kinds/arj.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (uint8_t(v) == 0x60 && uint8_t(v >> 8) == 0xEA) return exe ? atArjExe : atArj;
    return atNA;
}
}  // namespace

const TArcKind& ArjKind() {
    static const TArcKind kind{
        "ARJ",
        {{atArj, kcList | kcExtract | kcTest}, {atArjExe, kcList | kcExtract | kcTest}},
        {".arj"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
