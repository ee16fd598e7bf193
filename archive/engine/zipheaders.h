#pragma once
// Zip header records, read and written field by field (little-endian, no
// padding), their signatures and the enciphered-header form.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/engine/namecodec.h"

namespace telvo::platform {
class Registry;
}

namespace telvo::arc {

class TStream32;
struct TZipKeys;

inline constexpr uint32_t LOCAL_SIG = 0x04034B50u;
inline constexpr uint32_t LOCAL_SIG_ENC = 0x04034C50u;
inline constexpr uint32_t CENTRAL_SIG = 0x02014B50u;
inline constexpr uint32_t CENTRAL_SIG_ENC = 0x02014C50u;
inline constexpr uint32_t END_SIG = 0x06054B50u;
inline constexpr uint32_t END_SIG_ENC = 0x06054C50u;
inline constexpr uint32_t LARGE_END_SIG = 0x06055B50u;
inline constexpr uint32_t LARGE_END_SIG_ENC = 0x06055C50u;
inline constexpr uint32_t END64_SIG = 0x06064B50u;
inline constexpr uint32_t LOCATOR64_SIG = 0x07064B50u;
inline constexpr uint32_t DESCRIPTOR_SIG = 0x08074B50u;

struct TLocalHeader {
    static constexpr int kSize = 30;
    uint32_t Signature = LOCAL_SIG;
    uint16_t VersionNeeded = 20;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t Time = 0;
    uint16_t Date = 0;
    uint32_t Crc = 0;
    uint32_t PackedSize = 0;
    uint32_t UnpackedSize = 0;
    uint16_t NameLength = 0;
    uint16_t ExtraLength = 0;

    void FromBytes(const uint8_t* p);
    void ToBytes(uint8_t* p) const;
};

struct TCentralHeader {
    static constexpr int kSize = 46;
    uint32_t Signature = CENTRAL_SIG;
    uint16_t VersionMadeBy = 20;
    uint16_t VersionNeeded = 20;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t Time = 0;
    uint16_t Date = 0;
    uint32_t Crc = 0;
    uint32_t PackedSize = 0;
    uint32_t UnpackedSize = 0;
    uint16_t NameLength = 0;
    uint16_t ExtraLength = 0;
    uint16_t CommentLength = 0;
    uint16_t DiskNumberStart = 0;
    uint16_t InternalAttr = 0;
    uint32_t ExternalAttr = 0;
    uint32_t LocalOffset = 0;

    void FromBytes(const uint8_t* p);
    void ToBytes(uint8_t* p) const;
};

struct TEndingHeader {
    static constexpr int kSize = 22;
    uint32_t Signature = END_SIG;
    uint16_t DiskNumber = 0;
    uint16_t CentralDirDisk = 0;
    uint16_t EntriesThisDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t CentralDirSize = 0;
    uint32_t CentralDirOffset = 0;
    uint16_t CommentLength = 0;

    void FromBytes(const uint8_t* p);
    void ToBytes(uint8_t* p) const;
};

struct TLargeEndingHeader {
    static constexpr int kSize = 26;
    uint32_t Signature = LARGE_END_SIG;
    uint16_t DiskNumber = 0;
    uint16_t CentralDirDisk = 0;
    uint16_t EntriesThisDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t CentralDirSize = 0;
    uint64_t CentralDirOffset = 0;
    uint16_t CommentLength = 0;

    void FromBytes(const uint8_t* p);
    void ToBytes(uint8_t* p) const;
};

struct TEnding64Header {
    static constexpr int kSize = 56;
    uint32_t Signature = END64_SIG;
    uint64_t RecordSize = 0;
    uint16_t VersionMadeBy = 0;
    uint16_t VersionNeeded = 0;
    uint32_t DiskNumber = 0;
    uint32_t CentralDirDisk = 0;
    uint64_t EntriesThisDisk = 0;
    uint64_t TotalEntries = 0;
    uint64_t CentralDirSize = 0;
    uint64_t CentralDirOffset = 0;

    void FromBytes(const uint8_t* p);
    void ToBytes(uint8_t* p) const;
};

struct TLocator64 {
    static constexpr int kSize = 20;
    uint32_t Signature = LOCATOR64_SIG;
    uint32_t End64Disk = 0;
    uint64_t End64Offset = 0;
    uint32_t TotalDisks = 0;

    void FromBytes(const uint8_t* p);
    void ToBytes(uint8_t* p) const;
};

enum THeaderType : uint8_t { htLocal, htCentral, htEnding, htLocator, htEnding64, htNone };
using THeaderTypeState = uint8_t;  // bit set of THeaderType

// Beside the records: the high words of sizes above 32 bits of the current
// entry, and what the last extra field held.
struct THighWords {
    uint16_t LastTag = 0;
    uint16_t LastSize = 0;
    uint16_t PackedHigh = 0;
    uint16_t UnpackedHigh = 0;
    uint16_t OffsetHigh = 0;
};

// Raw data of a strong-encryption (23) or AES (0x9901) extra field.
struct TRawExtra {
    uint16_t Tag = 0;
    uint16_t Size = 0;
    uint8_t Data[10] = {};
    bool Present() const { return Tag != 0; }
};

uint32_t HeaderSignature(int kind, bool enciphered);
THeaderType ClassifySignature(uint32_t value, int kind, bool& enciphered);

// Walks the plain central directory from pos and gives each name not marked
// as UTF-8 to names, then settles it. read(pos, buffer, count) is false past
// the end.
void LearnCentralNames(const std::function<bool(int64_t, void*, int64_t)>& read, int64_t pos,
                       TNameDecoder& names);
// The entry's name from an Info-ZIP Unicode Path field (0x7075) among the
// extra bytes: its UTF-8 name when the field was written for this stored
// name (the CRC-32 of the stored bytes matches), else empty. A program that
// renamed the entry without knowing the field leaves it stale; the CRC shows.
std::string UnicodePathOf(std::string_view extra, std::string_view stored);
// The entry's name as text: its Unicode Path field's, else the stored bytes
// (cut to keep) read as their marks (ZipNameMarks) and the learnt code page
// say. versionMadeBy is 0 where only a local header is at hand.
std::string ZipEntryText(const TNameDecoder& names, std::string_view stored, std::string_view extra,
                         uint16_t flags, uint16_t versionMadeBy, bool translate,
                         size_t keep = std::string_view::npos);
bool IsLocalOrCentralSignature(uint32_t value);
bool IsEncipheredSignature(uint32_t value);
bool IsEndingSignature(uint32_t value);  // the large end record
int HeaderSizeAfterSignature(uint32_t signature, int kind);

// The three key words of the enciphered-header form. They come from the
// per-user registry value kHeaderKeysValue under kHeaderKeysKey (24 hex
// digits, Key0 first), read once per process; without a well-formed value
// they are DefaultHeaderKeys, which every older archive was written with.
inline constexpr const char* kHeaderKeysKey = "Software\\Telvo\\Security";
inline constexpr const char* kHeaderKeysValue = "ZipHeaderKeys";
void HeaderKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2);
void DefaultHeaderKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2);
// Reads the keys from the given store now (false: the default was taken).
bool LoadHeaderKeys(const platform::Registry& registry);
// Sets the keys for the rest of the process (tests, tools).
void SetHeaderKeys(uint32_t k0, uint32_t k1, uint32_t k2);
// Forgets the keys: the next use reads the user's registry again.
void ResetHeaderKeys();
// Encipher or decipher the bytes of a header record behind its signature;
// the cipher state continues in keys for the name that follows.
void EncryptHeader(TZipKeys& keys, uint8_t* header, int bytesAfterSignature);
void DecryptHeader(TZipKeys& keys, uint8_t* header, int bytesAfterSignature);
void EncryptBlock(TZipKeys& keys, uint8_t* buffer, long count);
void DecryptBlock(TZipKeys& keys, uint8_t* buffer, long count);

// Reads an extra field of a local (kind 0) or central (kind 1) header; the
// ZIP64 values replace the 32-bit fields. The stream ends just past the field.
void ReadExtraField(TStream32& stream, int length, THighWords& high, int kind,
                    TLocalHeader* local, TCentralHeader* central, TRawExtra& strong,
                    TRawExtra& aes);

// Writes the tag-100 field of the high words: 4 data bytes for a local
// header, 6 for a central one. Answers the bytes written.
int WriteHighWordsExtra(TStream32& stream, const THighWords& high, int kind);

}  // namespace telvo::arc
