#include "archive/engine/kinds/cab.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == Sig4('M', 'S', 'C', 'F')) return exe ? atCabExe : atCab;
    return atNA;
}
}  // namespace

// Cabinets are written whole: entries are neither added nor deleted.
const TArcKind& CabKind() {
    static const TArcKind kind{
        "CAB",
        {{atCab, kcList | kcExtract | kcAdd}, {atCabExe, kcList | kcExtract}},
        {".cab"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
