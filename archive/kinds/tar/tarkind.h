#pragma once
// The TAR kind: its descriptor, listing walk and the header reader that the
// tar extractor and writer share: ustar (with its prefix field), GNU
// ('L'/'K' long names, sparse members and their extension blocks) and pax
// ('x' records: path, linkpath, size, mtime), numbers in octal or
// base-256, checksums checked. One walk gives the members in order, each
// with the position of its data.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

class TNameDecoder;
class TStream32;

const TArcKind& TarKind();

struct TTarMember {
    std::string Name;      // the whole stored path, as stored ("/" separated)
    std::string LinkName;  // target of a link
    // Given by a pax record: UTF-8 by definition.
    bool PaxName = false, PaxLink = false;
    char Type = '0';       // '0' file, '5' folder, '1' hard link, '2' symbolic link, 'S' sparse ...
    uint64_t Size = 0;     // bytes of data that follow in the archive
    uint64_t RealSize = 0;  // a sparse member's size once expanded
    int64_t MTime = 0;     // Unix seconds
    uint32_t Mode = 0;
    uint32_t Checksum = 0;  // the stored header sum
    int64_t HeaderPos = 0;  // the first header block of the member (long names included)
    int64_t MainPos = 0;    // the member's own header block
    int64_t DataPos = 0;
    bool Sparse = false;    // GNU 'S' or a pax sparse member
    // A sparse member's data regions (offset, length) in the expanded file,
    // in order; the stored data is their bytes one after another. Empty
    // with SparseKnown false when the map could not be read.
    std::vector<std::pair<uint64_t, uint64_t>> SparseMap;
    bool SparseKnown = false;
    bool IsFolder() const { return Type == '5'; }
    bool IsLink() const { return Type == '1' || Type == '2'; }
    bool IsLabel() const { return Type == 'V'; }
    // Fifos, devices, continued members and sparse members whose map is
    // unreadable are not extracted.
    bool Unsupported() const {
        return (Sparse && !SparseKnown) || Type == '3' || Type == '4' || Type == '6' || Type == 'M';
    }
};

enum class TTarStep { Member, End, BadChecksum, Truncated, BadHeader };

// Numeric header fields: octal digits (after any blanks, up to a blank or a
// zero byte) or, when the first byte has its top bit set, a base-256
// number. False for a value that does not fit or is negative where it must
// not be (times may be negative; sizes never).
bool ParseTarNumber(const uint8_t* field, int width, int64_t& value, bool allowNegative = false);
// The unsigned header sum with the checksum field counted as blanks, and
// the signed form that some old writers used.
uint32_t TarSumUnsigned(const uint8_t block[512]);
int32_t TarSumSigned(const uint8_t block[512]);
bool TarChecksumHolds(const uint8_t block[512]);

class TTarWalker {
public:
    explicit TTarWalker(TStream32& s, int64_t start = 0);
    // The next member, its data not read: the walk goes on after the data.
    TTarStep Next(TTarMember& m);
    int64_t Position() const { return FPos; }
    // Bytes of the stream.
    int64_t StreamSize() const { return FSize; }

private:
    bool ReadBlock(int64_t pos, uint8_t* block);
    bool ReadData(int64_t pos, uint64_t size, std::string& out);
    bool RestIsZero();  // the bytes after FPos, fewer than a block
    // The map that a pax 1.0 sparse member keeps in front of its data;
    // moves m.DataPos and m.Size past it.
    bool ReadSparseMapInData(TTarMember& m);

    TStream32& FStream;
    int64_t FPos;
    int64_t FSize;
};

// Member names as text, "/" between folders. A name that is UTF-8 (pax
// records always are) stays as it is; others are the bytes GNU tar was
// given, read in the code page learnt from all such names of the archive.
// They are learnt at the first such name: archives of UTF-8 names are
// walked once. A legacy name may happen to be UTF-8 as well (CP866 "Ёлка"
// is F0 AB AA A0, one character past the Basic Multilingual Plane): in an
// archive of legacy names, a header name whose UTF-8 reading holds such
// characters or C1 controls, which no file name is made of, is read in
// the learnt code page.
class TTarNames {
public:
    // translate false keeps the bytes of names that are no UTF-8.
    TTarNames(TStream32& s, TNameDecoder& names, bool translate);
    // m.Name and m.LinkName as text.
    void Decode(TTarMember& m);

private:
    std::string Text(const std::string& raw, bool pax) const;

    TStream32& FStream;
    TNameDecoder& FNames;
    bool FTranslate;
};

// Header fields written by the tar writer.
void PutTarOctal(uint8_t* field, int width, uint64_t value);
// A number that does not fit the octal field goes in base-256.
void PutTarNumber(uint8_t* field, int width, uint64_t value);
// A time (seconds since 1970): one before 1970 goes in negative base-256, as
// GNU tar writes it.
void PutTarTime(uint8_t* field, int width, int64_t seconds);
// Splits a stored path into the ustar prefix and name fields; false when it
// cannot be split (longer than 256 bytes or no fitting "/").
bool SplitTarName(const std::string& path, std::string& prefix, std::string& name);
// Why a path SplitTarName refuses does not fit: the limit it passes.
std::string TarNameRefusal(const std::string& path);
void SetTarChecksum(uint8_t block[512]);

}  // namespace telvo::arc
