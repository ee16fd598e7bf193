#include "archive/engine/kinds/zip.h"

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc& arc, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8), b2 = uint8_t(v >> 16), b3 = uint8_t(v >> 24);
    if (v == Sig4('P', 'K', 'G', '5')) return atUnknown;
    if (b0 == 'P' && (b1 == 'K' || b1 == 'L')) {
        if (b2 == 1 && b3 == 2) return arc.CheckSpannedDisk();
        if (b2 == 7 && b3 == 8) return arc.CheckSpannedDisk();
        if ((b2 == 'G' && b3 == '4') || (b2 == 'C' && b3 == 'I')) return atNA;
        return exe ? atZipExe : atZip;
    }
    return atNA;
}
}  // namespace

// Spanned sets (atZipDS) are read only; split sets (atZipMV) are written
// by the splitter, which splits zip and jar archives.
const TArcKind& ZipKind() {
    static const TArcKind kind{
        "ZIP",
        {{atZip, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcSplit | kcComment},
         {atZipExe, kcList | kcExtract | kcTest | kcSplit | kcComment},
         {atZipDS, kcList | kcExtract | kcTest},
         {atZipMV, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcComment},
         {atJar, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcSplit},
         {atJarExe, kcList | kcTest | kcSplit}},
        {".zip", ".jar", ".war", ".pk3"},
        Signature,
        nullptr,
    };
    return kind;
}

}  // namespace telvo::arc
