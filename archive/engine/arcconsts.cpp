/*
 * Answers questions about archive types from the kind table reached through ArcKinds, KindCan and
 * KindHas. The display-name table is built once, on the first lookup, from the four engine names
 * and each kind type's DisplayName. TypeWith gives the first type, in table order, whose traits
 * contain every trait asked for, else atNA.
 */
#include "archive/engine/arcconsts.h"

#include <array>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const char* TArcTypeNames::operator[](size_t t) const {
    static const std::array<const char*, kArcTypeLimit> names = [] {
        std::array<const char*, kArcTypeLimit> a{"Not avail. ", "Unsupport.", "File Error",
                                                 "Unknown   "};
        for (const TArcKind* kind : ArcKinds())
            for (const TKindType& k : kind->Types) a[k.Type] = k.DisplayName;
        return a;
    }();
    // Types no kind names stay nullptr, as does any index past the table.
    return t < names.size() ? names[t] : nullptr;
}

bool IsArchiveType(TArcType t) {
    return t != atNA && t != atUnsupported && t != atFileOpenErr && t != atUnknown;
}

bool SupportsComments(TArcType t) { return KindCan(t, kcComment); }
bool CanCompress(TArcType t) { return KindCan(t, kcAdd); }
bool CanExtract(TArcType t) { return KindCan(t, kcExtract); }
bool CanTest(TArcType t) { return KindCan(t, kcTest); }

bool IsOutsideLibraryKind(TArcType t) { return KindHas(t, ktOutsideLibrary); }
bool IsResourceOffsetZipKind(TArcType t) { return KindHas(t, ktResourceOffset); }

TArcType TypeWith(TKindTraits traits) {
    for (const TArcKind* kind : ArcKinds())
        for (const TKindType& k : kind->Types)
            if ((k.Traits & traits) == traits) return k.Type;
    return atNA;
}

}  // namespace telvo::arc
