#include "archive/engine/arcconsts.h"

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

bool SupportsComments(TArcType t) { return t == atZip || t == atZipExe || t == atZipMV; }

bool CanCompress(TArcType t) {
    switch (t) {
        case atBh: case atCab: case atGZip: case atJar: case atLha: case atLzh: case atTar:
        case atZip: case atZipMV:
            return true;
        default:
            return false;
    }
}

bool CanExtract(TArcType t) {
    if (!IsArchiveType(t)) return false;
    switch (t) {
        case atHA: case atMsGZ: case atPak: case atPakExe: case atJarExe: case atTarGZip:
            return false;
        default:
            return true;
    }
}

bool CanTest(TArcType t) {
    if (t == atJarExe) return true;
    if (t == atCab || t == atCabExe) return false;
    return CanExtract(t);
}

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
