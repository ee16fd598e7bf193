#include "archive/engine/kinds/ace.h"

namespace telvo::arc {

// ACE archives carry "**ACE**" at offset 7, which detection looks for
// itself: the first four bytes are a CRC and a size.
const TArcKind& AceKind() {
    static const TArcKind kind{
        "ACE",
        {{atAce, kcList | kcExtract | kcTest}, {atAceExe, kcList | kcExtract | kcTest}},
        {".ace"},
        nullptr,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
