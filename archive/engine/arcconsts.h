#pragma once
// Enumerations shared by every archive component.

#include <cstddef>
#include <cstdint>
#include <string>

namespace telvo::arc {

// An archive's type. These values are the engine's own; the archive kinds
// number theirs from kFirstKindType on (archive/kinds/<kind>/<kind>types.h),
// and the engine learns them from the kind table.
enum TArcType : uint8_t { atNA, atUnsupported, atFileOpenErr, atUnknown };
inline constexpr int kFirstKindType = atUnknown + 1;
// Every value a TArcType holds, for the tables by type.
inline constexpr size_t kArcTypeLimit = size_t(1) << (8 * sizeof(TArcType));

enum TArcFileAttribute : uint8_t {
    fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsVolumeID, fsDirectory,
    fsArchive, fsCompressed, fsEncrypted,
};
using TArcFileAttributes = uint16_t;  // bit set of TArcFileAttribute
constexpr TArcFileAttributes AttrBit(TArcFileAttribute a) { return TArcFileAttributes(1u << a); }
inline constexpr TArcFileAttributes kDefaultAttributes =
    AttrBit(fsZeroAttr) | AttrBit(fsReadOnly) | AttrBit(fsArchive) | AttrBit(fsCompressed) |
    AttrBit(fsEncrypted);

enum TDateAttribute : uint8_t { daFileDate, daSysDate, daMaxFileDate };
enum TDeleteOptions : uint8_t { doFinal, doAllowUndo };
enum TCompressionMethod : uint8_t { cmInMemory, cmTempFile };
enum TOverwriteMode : uint8_t { omOverwrite, omSkip };
enum TStoredDirNames : uint8_t {
    sdNone, sdAbsolute, sdAbsoluteNoDrv, sdAbsoluteNoRoot, sdRelative, sdRelativeStoreStart,
    sdExplorer_Auto, sdExplorer_UserDefineDefaultDir,
};
enum TEncryptionMethod : uint8_t {
    emNone, emAES2_128, emAES2_192, emAES2_256, emZIP_v2, emUnsupported,
};
enum TPartType : uint8_t {
    pt1mb, ptFloppy_120mb, ptFloppy_144mb, ptFloppy_288mb, ptZipDisk_100mb, ptZipDisk_250mb,
    ptCDRom_650mb, ptCDRom_700mb, ptOtherSize, ptNoSplit,
};
enum TCustomSizeType : uint8_t { stBytes, stKB, stMB };
enum TDeflateType : uint8_t { dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX };
enum TCpuType : uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };
enum TArcSortOptions : uint8_t { soUnsort, soByName, soByType, soBySize, soByTime, soByPath };

// Display names of the kinds, fixed width for the manager's totals line:
// the archive types' come from the kind table, on first use.
struct TArcTypeNames {
    const char* operator[](size_t t) const;
};
inline constexpr TArcTypeNames ArcTypeNames{};

bool IsArchiveType(TArcType t);
bool SupportsComments(TArcType t);
bool CanCompress(TArcType t);
bool CanExtract(TArcType t);
bool CanTest(TArcType t);
bool IsOutsideLibraryKind(TArcType t);
bool IsResourceOffsetZipKind(TArcType t);

}  // namespace telvo::arc
