#include "archive/engine/kinds/lha.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
// "-l" at bytes 2 and 3: the method of a first header.
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (uint8_t(v >> 16) == 0x2D && uint8_t(v >> 24) == 0x6C) return exe ? atLhaExe : atLha;
    return atNA;
}
}  // namespace

const TArcKind& LhaKind() {
    static const TArcKind kind{
        "LHA",
        {{atLha, kcList | kcExtract | kcTest | kcAdd | kcDelete},
         {atLhaExe, kcList | kcExtract | kcTest},
         {atLzh, kcList | kcExtract | kcTest | kcAdd | kcDelete},
         {atLzhExe, kcList | kcExtract | kcTest}},
        {".lha", ".lzh"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
