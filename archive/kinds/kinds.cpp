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
// The stored numbers of the types: settings and lists hold them.
struct TTypePin {
    TArcType Type;
    int Number;
};
constexpr TTypePin kTypePins[] = {
    {atAce, 4}, {atAceExe, 5}, {atArc, 6}, {atArcExe, 7}, {atArj, 8}, {atArjExe, 9}, {atBh, 10},
    {atBhExe, 11}, {atCab, 12}, {atCabExe, 13}, {atGZip, 14}, {atHA, 15}, {atJar, 16},
    {atJarExe, 17}, {atLha, 18}, {atLhaExe, 19}, {atLzh, 20}, {atLzhExe, 21}, {atMsGZ, 22},
    {atPak, 23}, {atPakExe, 24}, {atRar, 25}, {atRarExe, 26}, {atTar, 27}, {atTarGZip, 28},
    {atUUE, 29}, {atZip, 30}, {atZipExe, 31}, {atZipDS, 32}, {atZipMV, 33}, {atZoo, 34},
};
constexpr bool TypesKeepTheirNumbers() {
    int next = kFirstKindType;
    for (const TTypePin& p : kTypePins)
        if (int(p.Type) != p.Number || p.Number != next++) return false;
    return next == kArcTypeCount;
}
static_assert(TypesKeepTheirNumbers(), "an archive type's stored number changed");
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
