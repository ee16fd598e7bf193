#include "archive/engine/arcconsts.h"

#include <array>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const char* TArcTypeNames::operator[](size_t t) const {
    static const std::array<const char*, kArcTypeCount> names = [] {
        std::array<const char*, kArcTypeCount> a{"Not avail. ", "Unsupport.", "File Error",
                                                 "Unknown   "};
        for (const TArcKind* kind : ArcKinds())
            for (const TKindType& k : kind->Types) a[k.Type] = k.DisplayName;
        return a;
    }();
    return t < names.size() ? names[t] : nullptr;
}

bool IsArchiveType(TArcType t) {
    return t != atNA && t != atUnsupported && t != atFileOpenErr && t != atUnknown;
}

bool SupportsComments(TArcType t) { return KindCan(t, kcComment); }
bool CanCompress(TArcType t) { return KindCan(t, kcAdd); }
bool CanExtract(TArcType t) { return KindCan(t, kcExtract); }
bool CanTest(TArcType t) { return KindCan(t, kcTest); }

bool IsZipFamily(TArcType t) {
    return t == atJar || t == atJarExe || t == atZip || t == atZipExe || t == atZipMV;
}

bool IsOutsideLibraryKind(TArcType t) {
    return t == atAce || t == atAceExe || t == atCab || t == atCabExe || t == atRar || t == atRarExe;
}

bool IsResourceOffsetZipKind(TArcType t) {
    return t == atJar || t == atJarExe || t == atZip || t == atZipExe;
}

}  // namespace telvo::arc
