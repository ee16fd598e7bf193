#include "archive/engine/kinds/arc.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc& arc, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8);
    if (v == Sig4(char(0xB7), char(0xDF), 'T', 'W')) {
        if (!exe) return atArc;
        arc.OffsetStart = 7716;
        return atArcExe;
    }
    if (b0 == 0x1A) {
        if (b1 == 0x02 || b1 == 0x1E) return exe ? atUnsupported : atArc;
        if (b1 == 0x08 || b1 == 0x09) return exe ? atArcExe : atArc;
        if (b1 == 0x0A || b1 == 0x0B) return exe ? atPakExe : atPak;
    }
    if (b0 == 0xB7 && (b1 == 0x92 || b1 == 0xDF)) {
        arc.OffsetStart = 7716;
        return atArcExe;
    }
    return atNA;
}
}  // namespace

const TArcKind& ArcKind() {
    static const TArcKind kind{
        "ARC",
        {{atArc, kcList | kcExtract | kcTest},
         {atArcExe, kcList | kcExtract | kcTest},
         {atPak, kcList},
         {atPakExe, kcList}},
        {".arc", ".pak"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
