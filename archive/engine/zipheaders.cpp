/*
 * Converts the zip header records to and from their little-endian byte layouts and classifies
 * signatures. Headers are enciphered with keys from a process-wide cache guarded by a mutex,
 * filled from the platform registry on first use or from defaults. Extra fields are parsed for
 * 64-bit size words and for the strong and aes subfields, and the tag-100 high-word field is
 * written. Stored names are turned into text, preferring a Unicode path subfield whose CRC matches
 * the stored name. LearnCentralNames feeds the central directory's names to a TNameDecoder before
 * ZipEntryText decodes them.
 */
#include "archive/engine/zipheaders.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"
#include "archive/engine/zipcrypt.h"

#include "platform/registry.h"

namespace telvo::arc {

// p must hold 30 bytes.
void TLocalHeader::FromBytes(const uint8_t* p) {
    Signature = GetLE32(p);
    VersionNeeded = GetLE16(p + 4);
    Flags = GetLE16(p + 6);
    Method = GetLE16(p + 8);
    Time = GetLE16(p + 10);
    Date = GetLE16(p + 12);
    Crc = GetLE32(p + 14);
    PackedSize = GetLE32(p + 18);
    UnpackedSize = GetLE32(p + 22);
    NameLength = GetLE16(p + 26);
    ExtraLength = GetLE16(p + 28);
}

void TLocalHeader::ToBytes(uint8_t* p) const {
    PutLE32(p, Signature);
    PutLE16(p + 4, VersionNeeded);
    PutLE16(p + 6, Flags);
    PutLE16(p + 8, Method);
    PutLE16(p + 10, Time);
    PutLE16(p + 12, Date);
    PutLE32(p + 14, Crc);
    PutLE32(p + 18, PackedSize);
    PutLE32(p + 22, UnpackedSize);
    PutLE16(p + 26, NameLength);
    PutLE16(p + 28, ExtraLength);
}

// p must hold 46 bytes.
void TCentralHeader::FromBytes(const uint8_t* p) {
    Signature = GetLE32(p);
    VersionMadeBy = GetLE16(p + 4);
    VersionNeeded = GetLE16(p + 6);
    Flags = GetLE16(p + 8);
    Method = GetLE16(p + 10);
    Time = GetLE16(p + 12);
    Date = GetLE16(p + 14);
    Crc = GetLE32(p + 16);
    PackedSize = GetLE32(p + 20);
    UnpackedSize = GetLE32(p + 24);
    NameLength = GetLE16(p + 28);
    ExtraLength = GetLE16(p + 30);
    CommentLength = GetLE16(p + 32);
    DiskNumberStart = GetLE16(p + 34);
    InternalAttr = GetLE16(p + 36);
    ExternalAttr = GetLE32(p + 38);
    LocalOffset = GetLE32(p + 42);
}

void TCentralHeader::ToBytes(uint8_t* p) const {
    PutLE32(p, Signature);
    PutLE16(p + 4, VersionMadeBy);
    PutLE16(p + 6, VersionNeeded);
    PutLE16(p + 8, Flags);
    PutLE16(p + 10, Method);
    PutLE16(p + 12, Time);
    PutLE16(p + 14, Date);
    PutLE32(p + 16, Crc);
    PutLE32(p + 20, PackedSize);
    PutLE32(p + 24, UnpackedSize);
    PutLE16(p + 28, NameLength);
    PutLE16(p + 30, ExtraLength);
    PutLE16(p + 32, CommentLength);
    PutLE16(p + 34, DiskNumberStart);
    PutLE16(p + 36, InternalAttr);
    PutLE32(p + 38, ExternalAttr);
    PutLE32(p + 42, LocalOffset);
}

void TEndingHeader::FromBytes(const uint8_t* p) {
    Signature = GetLE32(p);
    DiskNumber = GetLE16(p + 4);
    CentralDirDisk = GetLE16(p + 6);
    EntriesThisDisk = GetLE16(p + 8);
    TotalEntries = GetLE16(p + 10);
    CentralDirSize = GetLE32(p + 12);
    CentralDirOffset = GetLE32(p + 16);
    CommentLength = GetLE16(p + 20);
}

void TEndingHeader::ToBytes(uint8_t* p) const {
    PutLE32(p, Signature);
    PutLE16(p + 4, DiskNumber);
    PutLE16(p + 6, CentralDirDisk);
    PutLE16(p + 8, EntriesThisDisk);
    PutLE16(p + 10, TotalEntries);
    PutLE32(p + 12, CentralDirSize);
    PutLE32(p + 16, CentralDirOffset);
    PutLE16(p + 20, CommentLength);
}

// Like the ending record but with an 8-byte directory offset, so 26 bytes.
void TLargeEndingHeader::FromBytes(const uint8_t* p) {
    Signature = GetLE32(p);
    DiskNumber = GetLE16(p + 4);
    CentralDirDisk = GetLE16(p + 6);
    EntriesThisDisk = GetLE16(p + 8);
    TotalEntries = GetLE16(p + 10);
    CentralDirSize = GetLE32(p + 12);
    CentralDirOffset = GetLE64(p + 16);
    CommentLength = GetLE16(p + 24);
}

void TLargeEndingHeader::ToBytes(uint8_t* p) const {
    PutLE32(p, Signature);
    PutLE16(p + 4, DiskNumber);
    PutLE16(p + 6, CentralDirDisk);
    PutLE16(p + 8, EntriesThisDisk);
    PutLE16(p + 10, TotalEntries);
    PutLE32(p + 12, CentralDirSize);
    PutLE64(p + 16, CentralDirOffset);
    PutLE16(p + 24, CommentLength);
}

// 56 bytes; the record-size field at offset 4 is 8 bytes wide.
void TEnding64Header::FromBytes(const uint8_t* p) {
    Signature = GetLE32(p);
    RecordSize = GetLE64(p + 4);
    VersionMadeBy = GetLE16(p + 12);
    VersionNeeded = GetLE16(p + 14);
    DiskNumber = GetLE32(p + 16);
    CentralDirDisk = GetLE32(p + 20);
    EntriesThisDisk = GetLE64(p + 24);
    TotalEntries = GetLE64(p + 32);
    CentralDirSize = GetLE64(p + 40);
    CentralDirOffset = GetLE64(p + 48);
}

void TEnding64Header::ToBytes(uint8_t* p) const {
    PutLE32(p, Signature);
    PutLE64(p + 4, RecordSize);
    PutLE16(p + 12, VersionMadeBy);
    PutLE16(p + 14, VersionNeeded);
    PutLE32(p + 16, DiskNumber);
    PutLE32(p + 20, CentralDirDisk);
    PutLE64(p + 24, EntriesThisDisk);
    PutLE64(p + 32, TotalEntries);
    PutLE64(p + 40, CentralDirSize);
    PutLE64(p + 48, CentralDirOffset);
}

void TLocator64::FromBytes(const uint8_t* p) {
    Signature = GetLE32(p);
    End64Disk = GetLE32(p + 4);
    End64Offset = GetLE64(p + 8);
    TotalDisks = GetLE32(p + 16);
}

void TLocator64::ToBytes(uint8_t* p) const {
    PutLE32(p, Signature);
    PutLE32(p + 4, End64Disk);
    PutLE64(p + 8, End64Offset);
    PutLE32(p + 16, TotalDisks);
}

// kind 0 is local, 1 central, 2 ending, and anything else the descriptor; enciphered changes only
// kinds 0 and 1.
uint32_t HeaderSignature(int kind, bool enciphered) {
    switch (kind) {
        case 0: return enciphered ? LOCAL_SIG_ENC : LOCAL_SIG;
        case 1: return enciphered ? CENTRAL_SIG_ENC : CENTRAL_SIG;
        case 2: return END_SIG;
        default: return DESCRIPTOR_SIG;
    }
}

// Recognises value only as the kind asked for, so a local signature under kind 1 gives htNone.
// enciphered is cleared when nothing matches, so it is never set together with htNone.
THeaderType ClassifySignature(uint32_t value, int kind, bool& enciphered) {
    enciphered = IsEncipheredSignature(value);
    switch (kind) {
        case 0:
            if (value == LOCAL_SIG || value == LOCAL_SIG_ENC) return htLocal;
            break;
        case 1:
            if (value == CENTRAL_SIG || value == CENTRAL_SIG_ENC) return htCentral;
            break;
        case 2:
            if (value == END_SIG || value == LARGE_END_SIG || value == END_SIG_ENC ||
                value == LARGE_END_SIG_ENC)
                return htEnding;
            break;
    }
    enciphered = false;
    return htNone;
}

bool IsLocalOrCentralSignature(uint32_t v) {
    return v == LOCAL_SIG || v == LOCAL_SIG_ENC || v == CENTRAL_SIG || v == CENTRAL_SIG_ENC;
}

bool IsEncipheredSignature(uint32_t v) {
    return v == LOCAL_SIG_ENC || v == CENTRAL_SIG_ENC || v == END_SIG_ENC || v == LARGE_END_SIG_ENC;
}

bool IsEndingSignature(uint32_t v) { return v == LARGE_END_SIG || v == LARGE_END_SIG_ENC; }

// Bytes left after the 4-byte signature: local 30 − 4 = 26, central 46 − 4 = 42. An ending record
// gives 22 − 4 = 18, or 26 − 4 = 22 for the signatures IsEndingSignature accepts.
int HeaderSizeAfterSignature(uint32_t signature, int kind) {
    switch (kind) {
        case 0: return 26;
        case 1: return 42;
        default: return IsEndingSignature(signature) ? 22 : 18;
    }
}

namespace {
// Lock guards Loaded and Keys; while Loaded is false, the next HeaderKeys call reads the registry.
struct THeaderKeyCache {
    std::mutex Lock;
    bool Loaded = false;
    uint32_t Keys[3] = {};
};

THeaderKeyCache& KeyCache() {
    static THeaderKeyCache cache;
    return cache;
}

// Exactly 24 hex digits (blanks around them allowed); anything else is refused.
bool ParseHeaderKeys(const std::string& text, uint32_t keys[3]) {
    // '  0123456789abcdef01234567\n' gives 0x01234567, 0x89ABCDEF and 0x01234567. 23 or 25 digits,
    // inner blanks and a '0x' prefix are all refused.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    const size_t last = text.find_last_not_of(" \t\r\n");
    const std::string hex = text.substr(first, last - first + 1);
    if (hex.size() != 24) return false;
    for (int k = 0; k < 3; ++k) {
        uint32_t v = 0;
        for (int i = 0; i < 8; ++i) {
            const char c = hex[size_t(k * 8 + i)];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            v = (v << 4) | uint32_t(d);
        }
        keys[k] = v;
    }
    return true;
}

// Caller holds the cache lock.
bool LoadInto(THeaderKeyCache& cache, const platform::Registry* registry) {
    // Returns whether the registry held valid keys. The cache is marked loaded either way, holding
    // defaults when it did not, so a bad or missing value is not looked up again until
    // ResetHeaderKeys.
    uint32_t keys[3];
    bool stored = false;
    try {
        if (registry) stored = ParseHeaderKeys(registry->ReadString(kHeaderKeysKey, kHeaderKeysValue), keys);
    } catch (const std::exception&) {
        stored = false;  // an unreadable store must not stop archives being read
    }
    if (!stored) DefaultHeaderKeys(keys[0], keys[1], keys[2]);
    std::copy(keys, keys + 3, cache.Keys);
    cache.Loaded = true;
    return stored;
}
}  // namespace

void DefaultHeaderKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2) {
    // Each default key is the XOR of two of the cipher's start keys.
    k0 = kZipKey0 ^ kZipKey1;
    k1 = kZipKey1 ^ kZipKey2;
    k2 = kZipKey2 ^ kZipKey0;
}

// Reloads from the given registry even when keys are already cached.
bool LoadHeaderKeys(const platform::Registry& registry) {
    THeaderKeyCache& cache = KeyCache();
    std::lock_guard<std::mutex> lock(cache.Lock);
    return LoadInto(cache, &registry);
}

void HeaderKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2) {
    THeaderKeyCache& cache = KeyCache();
    std::lock_guard<std::mutex> lock(cache.Lock);
    // First use reads the registry; if opening it throws, the defaults are cached instead.
    if (!cache.Loaded) {
        try {
            const platform::Registry registry;
            LoadInto(cache, &registry);
        } catch (const std::exception&) {
            LoadInto(cache, nullptr);
        }
    }
    k0 = cache.Keys[0];
    k1 = cache.Keys[1];
    k2 = cache.Keys[2];
}

// Marking the cache loaded lets these keys win over the registry until ResetHeaderKeys.
void SetHeaderKeys(uint32_t k0, uint32_t k1, uint32_t k2) {
    THeaderKeyCache& cache = KeyCache();
    std::lock_guard<std::mutex> lock(cache.Lock);
    cache.Keys[0] = k0;
    cache.Keys[1] = k1;
    cache.Keys[2] = k2;
    cache.Loaded = true;
}

void ResetHeaderKeys() {
    THeaderKeyCache& cache = KeyCache();
    std::lock_guard<std::mutex> lock(cache.Lock);
    cache.Loaded = false;
}

void EncryptHeader(TZipKeys& keys, uint8_t* header, int bytesAfterSignature) {
    // The keys restart from the header keys on every call, so each header is enciphered on its own
    // and can be read without the ones before it. The 4 signature bytes stay plain, so the
    // enciphered signature values can still be classified.
    HeaderKeys(keys.Key0, keys.Key1, keys.Key2);
    keys.EncryptBuffer(header + 4, bytesAfterSignature);
}

void DecryptHeader(TZipKeys& keys, uint8_t* header, int bytesAfterSignature) {
    HeaderKeys(keys.Key0, keys.Key1, keys.Key2);
    keys.DecryptBuffer(header + 4, bytesAfterSignature);
}

void EncryptBlock(TZipKeys& keys, uint8_t* buffer, long count) { keys.EncryptBuffer(buffer, count); }
void DecryptBlock(TZipKeys& keys, uint8_t* buffer, long count) { keys.DecryptBuffer(buffer, count); }

void ReadExtraField(TStream32& stream, int length, THighWords& high, int kind,
                    TLocalHeader* local, TCentralHeader* central, TRawExtra& strong,
                    TRawExtra& aes) {
    high = THighWords{};
    // Both describe this header alone: a tag seen on an earlier entry must
    // not mark the next one.
    strong = TRawExtra{};
    aes = TRawExtra{};
    // end is fixed before parsing, so the stream is left just past the field however the loop
    // stops; a negative length counts as 0.
    const int64_t end = stream.Position() + std::max(length, 0);
    while (length >= 4) {
        uint8_t th[4];
        if (stream.Read(th, 4) != 4) break;
        length -= 4;
        high.LastTag = GetLE16(th);
        high.LastSize = GetLE16(th + 2);
        const int size = high.LastSize;
        // A subfield running past the field ends parsing, and the final seek skips the rest.
        if (size > length) break;  // runs past the field: skip the rest
        std::vector<uint8_t> data(static_cast<size_t>(size));
        if (size > 0 && stream.Read(data.data(), size) != size) break;
        length -= size;
        int pos = 0;
        // Reads 8 bytes only when the 32-bit field holds 0xFFFFFFFF and 8 bytes remain, in the
        // order of the calls below. A local header with UnpackedSize 0xFFFFFFFF and a real
        // PackedSize reads 8 bytes into UnpackedSize alone.
        auto take64 = [&](uint32_t& low, uint16_t* hi) {
            if (low != 0xFFFFFFFFu || pos + 8 > size) return;
            const uint64_t v = GetLE64(data.data() + pos);
            pos += 8;
            low = uint32_t(v);
            if (hi) *hi = uint16_t(v >> 32);
        };
        switch (high.LastTag) {
            case 1:
                if (kind == 0 && local) {
                    take64(local->UnpackedSize, &high.UnpackedHigh);
                    take64(local->PackedSize, &high.PackedHigh);
                } else if (kind == 1 && central) {
                    take64(central->UnpackedSize, &high.UnpackedHigh);
                    take64(central->PackedSize, &high.PackedHigh);
                    take64(central->LocalOffset, &high.OffsetHigh);
                }
                break;
            case 23:
                strong.Tag = high.LastTag;
                strong.Size = high.LastSize;
                // At most 10 bytes are kept, while Size still gives the full length; the aes
                // subfield below keeps at most 7.
                if (size > 0) std::memcpy(strong.Data, data.data(), size_t(std::min(size, 10)));
                break;
            case 100:
                // Tag 100 carries the high words directly: packed, unpacked and, for central
                // headers, the offset.
                if (size >= 4) {
                    high.PackedHigh = GetLE16(data.data());
                    high.UnpackedHigh = GetLE16(data.data() + 2);
                }
                if (kind == 1 && size >= 6) high.OffsetHigh = GetLE16(data.data() + 4);
                break;
            case 0x9901:
                aes.Tag = high.LastTag;
                aes.Size = high.LastSize;
                if (size > 0) std::memcpy(aes.Data, data.data(), size_t(std::min(size, 7)));
                break;
            default:
                break;
        }
    }
    stream.SetPosition(end);
}

// Writes what case 100 above reads: 4 data bytes for a local header, or 6 for a central one with
// the offset word. Returns the bytes written, 8 or 10.
int WriteHighWordsExtra(TStream32& stream, const THighWords& high, int kind) {
    uint8_t b[10];
    const int data = kind == 0 ? 4 : 6;
    PutLE16(b, 100);
    PutLE16(b + 2, uint16_t(data));
    PutLE16(b + 4, high.PackedHigh);
    PutLE16(b + 6, high.UnpackedHigh);
    PutLE16(b + 8, high.OffsetHigh);
    stream.WriteBuffer(b, 4 + data);
    return 4 + data;
}

// Returns the name from the first subfield tagged 0x7075 that has version byte 1, carries the CRC
// of the stored name and is valid UTF-8. A subfield written for another stored name is ignored.
// Returns empty when none matches.
std::string UnicodePathOf(std::string_view extra, std::string_view stored) {
    for (size_t at = 0; at + 4 <= extra.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(extra.data() + at);
        const size_t size = GetLE16(p + 2);
        if (at + 4 + size > extra.size()) break;
        if (GetLE16(p) == 0x7075 && size > 5 && p[4] == 1 &&
            GetLE32(p + 5) == Crc32Of(stored.data(), stored.size())) {
            // The name starts after tag, size, version and CRC, 4 + 1 + 4 = 9 bytes in, and is
            // size − 5 bytes long.
            std::string name(extra.substr(at + 9, size - 5));
            if (IsUtf8(name)) return name;
        }
        at += 4 + size;
    }
    return {};
}

std::string ZipEntryText(const TNameDecoder& names, std::string_view stored, std::string_view extra,
                         uint16_t flags, uint16_t versionMadeBy, bool translate, size_t keep) {
    const std::string unicode = UnicodePathOf(extra, stored);
    // A Unicode path is taken whole; keep shortens only the stored name.
    if (!unicode.empty()) return names.Decode(unicode, TNameDecoder::nfUtf8, translate);
    const std::string_view kept = stored.substr(0, keep);
    return names.Decode(kept, ZipNameMarks(kept, flags, versionMadeBy), translate);
}

void LearnCentralNames(const std::function<bool(int64_t, void*, int64_t)>& read, int64_t pos,
                       TNameDecoder& names) {
    // Reset first so names from an earlier archive do not sway the decoder; Settle ends the
    // learning.
    names.Reset();
    uint8_t h[46];
    std::string raw, extra;
    // A directory of millions of entries is not read twice over: the first
    // entries tell the code page as well as all of them.
    for (int n = 0; n < 65536 && pos >= 0 && read(pos, h, 46) && GetLE32(h) == CENTRAL_SIG; ++n) {
        const uint16_t flags = GetLE16(h + 8), nameLength = GetLE16(h + 28);
        raw.assign(nameLength, '\0');
        if (nameLength > 0 && !read(pos + 46, raw.data(), nameLength)) break;
        extra.assign(GetLE16(h + 30), '\0');
        if (!extra.empty() && !read(pos + 46 + nameLength, extra.data(), int64_t(extra.size()))) break;
        // A name with a Unicode Path field says nothing of the code page.
        const uint16_t madeBy = GetLE16(h + 4);
        if (UnicodePathOf(extra, raw).empty()) names.Learn(raw, ZipNameMarks(raw, flags, madeBy) | ZipHostMark(madeBy));
        // The next record starts after 46 fixed bytes plus the name, extra and comment lengths.
        pos += 46 + int64_t(nameLength) + GetLE16(h + 30) + GetLE16(h + 32);
    }
    names.Settle();
}

}  // namespace telvo::arc
