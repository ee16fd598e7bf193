/*
 * Registers the list-only HA kind under the ".ha" extension; it is recognised when the file's
 * first two bytes are "H" and "A".
 */
#include "archive/engine/kinds/ha.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    // Inside an executable the same bytes give atUnsupported.
    if (uint8_t(v) == 'H' && uint8_t(v >> 8) == 'A') return exe ? atUnsupported : atHA;
    return atNA;
}
}  // namespace

const TArcKind& HaKind() {
    static const TArcKind kind{
        "HA",
        {{atHA, kcList}},
        {".ha"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
