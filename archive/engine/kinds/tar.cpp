#include "archive/engine/kinds/tar.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

// A tar has no signature in its first bytes: detection checks a header's
// checksum. atTarGZip is the writer's tar that is gzipped when finished.
const TArcKind& TarKind() {
    static const TArcKind kind{
        "TAR",
        {{atTar, kcList | kcExtract | kcTest | kcAdd | kcDelete}, {atTarGZip, 0}},
        {".tar", ".tgz"},
        nullptr,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
