#include "archive/engine/arcconsts.h"

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const char* const ArcTypeNames[kArcTypeCount] = {
    "Not avail. ", "Unsupport.", "File Error", "Unknown   ", "ACE       ", "ACE SFX   ",
    "ARC       ", "ARC SFX   ", "ARJ       ", "ARJ SFX   ", "BH        ", "BH  SFX   ",
    "CAB       ", "CAB SFX   ", "GZip      ", "HA        ", "Java JAR  ", "JJAR SFX  ",
    "LHA       ", "LHA SFX   ", "LZH       ", "LZH SFX   ", "MsGZ     \t", "PAK       ",
    "PAK SFX   ", "RAR       ", "RAR SFX   ", "TAR       ", "TarGzip   ", "UUE       ",
    "ZIP       ", "ZIP SFX   ", "Zip Span  ", "Zip MVol  ", "ZOO       ",
};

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
