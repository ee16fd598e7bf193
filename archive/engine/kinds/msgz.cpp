/*
 * Registers the list-only MsGZ kind with no extensions, recognised only when the four leading
 * bytes equal one fixed value.
 */
#include "archive/engine/kinds/msgz.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    // Inside an executable a match gives atUnsupported.
    if (v == 0x8C655D13u) return exe ? atUnsupported : atMsGZ;
    return atNA;
}
}  // namespace

const TArcKind& MsGzKind() {
    static const TArcKind kind{
        "MsGZ",
        {{atMsGZ, kcList}},
        {},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
