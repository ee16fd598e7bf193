#include "archive/engine/arckinds.h"
#include "archive/kinds/kindtypes.h"

#include "archive/kinds/ace/acekind.h"
#include "archive/kinds/arc/arckind.h"
#include "archive/kinds/arj/arjkind.h"
#include "archive/kinds/bh/bhkind.h"
#include "archive/kinds/cab/cabkind.h"
#include "archive/kinds/gzip/gzipkind.h"
#include "archive/kinds/ha/hakind.h"
#include "archive/kinds/lha/lhakind.h"
#include "archive/kinds/msgz/msgzkind.h"
#include "archive/kinds/rar/rarkind.h"
#include "archive/kinds/tar/tarkind.h"
#include "archive/kinds/uue/uuekind.h"
#include "archive/kinds/zip/zipkind.h"
#include "archive/kinds/zoo/zookind.h"

namespace telvo::arc {

namespace {
// No two kinds share a stored number, and the numbers leave no gap below
// kArcTypeCount, which the tables by type count on.
constexpr bool KindTypesAreDistinct() {
    bool seen[kArcTypeLimit] = {};
    int count = 0;
    for (std::span<const TArcType> types : kKindTypeLists)
        for (TArcType t : types) {
            if (int(t) < kFirstKindType || seen[t]) return false;
            seen[t] = true;
            ++count;
        }
    return count == kArcTypeCount - kFirstKindType;
}
static_assert(KindTypesAreDistinct(), "two archive types share a number, or a number is skipped");
}  // namespace

// The order is the order of signature detection: whole four-byte
// signatures first, then LHA (bytes 2 and 3), before the kinds that look
// only at the first two bytes, which an LHA header may start with too.
// Equal bids of the probes go to the kind listed first.
const std::vector<const TArcKind*>& ArcKindTable() {
    static const std::vector<const TArcKind*> kinds{
        &BhKind(),
        &RarKind(),
        &CabKind(),
        &MsGzKind(),
        &LhaKind(),
        &AceKind(),
        &ArcKind(),
        &ArjKind(),
        &GzipKind(),
        &HaKind(),
        &TarKind(),
        &UueKind(),
        &ZipKind(),
        &ZooKind(),
    };
    return kinds;
}

}  // namespace telvo::arc
