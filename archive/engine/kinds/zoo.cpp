#include "archive/engine/kinds/zoo.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (uint8_t(v) == 'Z' && uint8_t(v >> 8) == 'O') return exe ? atUnsupported : atZoo;
    return atNA;
}
}  // namespace

const TArcKind& ZooKind() {
    static const TArcKind kind{
        "ZOO",
        {{atZoo, kcList | kcExtract | kcTest}},
        {".zoo"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
