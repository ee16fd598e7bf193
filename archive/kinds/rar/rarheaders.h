#pragma once
// The block headers of RAR archives (RAR 1.5-4.x and RAR 5), read without
// decoding any data: file entries with their sizes, checks, names and split
// flags, and whether a volume says another one follows. Every size and
// count is checked against the volume's length. The lister's RAR walk and
// the RAR extractor read headers through these routines.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/engine/namecodec.h"

namespace telvo::arc {

class TStream32;

struct TRarWalkEntry {
    std::string Name;     // UTF-8, "/" between folders
    std::string RawName;  // as stored
    bool Unicode = false;  // RAR 4: the name had the packed wide form (or UTF-8)
    int64_t Packed = 0, Unpacked = 0;
    uint32_t Crc = 0;
    bool HasCrc = true;
    uint32_t DosTime = 0;
    uint8_t HostOS = 0;   // 3: Unix (RAR 5's Unix too)
    uint32_t Attr = 0;
    bool Dir = false;
    bool Link = false;    // RAR 5: a symbolic link or other redirection, a folder's too
    // RAR 5's redirection: 1 Unix link, 2 Windows link, 3 junction, 4 hard
    // link, 5 file copy (0: none), and its target as stored.
    uint8_t Redirect = 0;
    std::string RedirectTarget;
    bool Encrypted = false;
    bool SplitBefore = false, SplitAfter = false;
    uint8_t Version = 0;
    uint8_t Method = 0;
    int64_t Offset = 0;  // of its header in the volume
};

struct TRarVolumeInfo {
    bool Rar5 = false;
    bool Volume = false;           // one of a set
    bool FirstVolume = false;
    bool Solid = false;
    bool HeadersEncrypted = false;  // nothing past the archive header can be read
    bool EndFound = false;
    bool NextVolume = false;       // the end block says another volume follows
    bool Damaged = false;          // the walk stopped at a header it could not read
    std::vector<TRarWalkEntry> Files;  // file blocks in stored order, folders included
};

// A RAR 5 number at p: seven bits a byte, low bits first, the top bit set
// while more follow. False when it does not end within ten bytes before
// end; p moves past what was read either way.
bool RarVint(const uint8_t*& p, const uint8_t* end, uint64_t& v);
// Whether a stored name is well-formed UTF-8 by its byte pattern (a name
// that is not is read as code page 437).
bool RarNameIsUtf8(const std::string& s);

// All count bytes at pos, or false.
using TRarReader = std::function<bool(int64_t pos, void* buffer, int count)>;

enum class TRarBlockKind { File, Main, End, Other, Stop };

// One block: what it is, where the next one starts, and what it says.
struct TRarBlock {
    TRarBlockKind Kind = TRarBlockKind::Stop;
    int64_t Next = 0;
    TRarWalkEntry File;  // Kind File
    // Kind Main: the archive's flags; kind End: NextVolume.
    bool Volume = false, FirstVolume = false, Solid = false, HeadersEncrypted = false, NextVolume = false;
};

// The archive's marker at start: 4 for RAR 1.5-4.x, 5 for RAR 5, 0 for none.
int RarMarker(const TRarReader& read, int64_t start);
// Where the first block after the marker at start stands.
inline int64_t RarFirstBlock(int64_t start, bool rar5) { return start + (rar5 ? 8 : 7); }
// Reads the block at pos of a volume of size bytes. Kind Stop: damaged or
// past the end (the walk ends there); translate turns 8-bit names from the
// code page names learnt (OEM without it). A RAR 4 name stored neither in
// the wide form nor in UTF-8 is in the code page of the system that wrote it.
TRarBlock ReadRarBlock(const TRarReader& read, int64_t size, int64_t pos, bool rar5, bool translate,
                       const TNameDecoder* names = nullptr);
// Walks the whole volume from its marker at start; false without a marker.
bool WalkRarVolume(TStream32& stream, int64_t start, bool translate, TRarVolumeInfo& info,
                   const TNameDecoder* names = nullptr);
// Walks the RAR 4 file blocks of a volume from its marker at start and gives
// each name in a legacy code page to names, then settles it. RAR 5 names and
// enciphered headers teach nothing.
void LearnRarNames(const TRarReader& read, int64_t size, int64_t start, TNameDecoder& names);
// A RAR 4 name without the Unicode mark as text: in the legacy code page
// learnt from all names when there is one, else UTF-8 as it is (Unix hosts
// store their names so; an OEM name is hardly ever valid UTF-8 as well), else
// OEM.
std::string RarLegacyName(const TNameDecoder& names, const std::string& raw, bool translate);
// The name of the volume after name: "x.partN.rar" keeps its form and digit
// count (growing when the number does), "x.rar" gives "x.r00", ".r99" gives
// ".s00". Empty when no next name can be formed.
std::string NextRarVolumeName(const std::string& name, bool partNames);

}  // namespace telvo::arc
