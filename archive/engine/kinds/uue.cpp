#include "archive/engine/kinds/uue.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

// Found by its "begin" line, not by its first bytes.
const TArcKind& UueKind() {
    static const TArcKind kind{
        "UUE",
        {{atUUE, kcList | kcExtract | kcTest}},
        {".uue", ".xxe", ".mim"},
        nullptr,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
