/*
 * Reads RAR 4 and RAR 5 archives, including multi-volume sets. TState opens each volume, finds its
 * marker (scanning a self-extractor stub only in the first volume), and walks its blocks,
 * deciphering headers when they are encrypted. Next returns each entry that starts in the set;
 * when the caller passed over the previous entry, it skips that entry's parts or, in a solid
 * stream, decodes it so the decoder state stays current. Process sends the entry's parts through
 * TPartSource, which deciphers whole cipher blocks and crosses volumes through NextPart, into the
 * decoder chosen by version. Passwords come from OnPassword and are kept apart for headers and
 * data; derived keys are cached.
 */
#include "archive/kinds/rar/rararchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/kinds/rar/rarheaders.h"
#include "archive/kinds/rar/rar15.h"
#include "archive/kinds/rar/rar20.h"
#include "archive/kinds/rar/rar3lz.h"
#include "archive/kinds/rar/rar5lz.h"
#include "archive/kinds/rar/rarcrypt.h"
#include "common/text.h"

namespace telvo::arc::rar {

namespace {

// Block walking starts right after the marker: 7 bytes for RAR 4, 8 for RAR 5.
const uint8_t kMark4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
const uint8_t kMark5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// Limits the header size that a RAR 5 size field may ask to read.
constexpr uint32_t kMaxHeader5 = 2 * 1024 * 1024;
// NextVolume refuses to open more volumes than this.
constexpr int kMaxVolumes = 100000;
// The largest dictionary a RAR 5.0 entry may declare.
constexpr uint64_t kMaxDictionary5 = uint64_t(4) << 30;

// RAR 4's packed wide name: the 8-bit name, a zero, then the wide form
// coded against the 8-bit bytes and one high byte.
std::u16string DecodeWideName(const uint8_t* name, size_t size) {
    // The wide form starts after the zero that ends the 8-bit name; that name's length (zero) also
    // bounds the runs below.
    size_t zero = 0;
    while (zero < size && name[zero]) ++zero;
    std::u16string out;
    size_t in = zero + 1;
    if (in >= size) return out;
    const uint8_t high = name[in++];
    // Each flags byte holds four 2-bit operations, highest first; e.g. 0x1B gives operations 0, 1,
    // 2, 3.
    uint32_t flags = 0;
    int flagBits = 0;
    // The output is capped at 4096 characters, and any operation that runs short of input returns
    // what has been built.
    while (in < size && out.size() < 4096) {
        if (flagBits == 0) {
            flags = name[in++];
            flagBits = 8;
        }
        flagBits -= 2;
        switch ((flags >> flagBits) & 3) {
            // Operation 0 takes one byte with high byte 0; operation 1 takes one byte with the
            // shared high byte; operation 2 takes a little-endian pair.
            case 0:
                if (in >= size) return out;
                out += char16_t(name[in++]);
                break;
            case 1:
                if (in >= size) return out;
                out += char16_t(name[in++] | (high << 8));
                break;
            case 2:
                if (in + 1 >= size) return out;
                out += char16_t(name[in] | (name[in + 1] << 8));
                in += 2;
                break;
            default: {
                if (in >= size) return out;
                // Operation 3 copies a run from the 8-bit name at the same position. With bit 7
                // set, (length & 0x7F) + 2 characters are copied, each with a correction byte
                // added mod 256 and the shared high byte. Otherwise length + 2 characters are
                // copied as they are; e.g. length byte 3 copies 5 characters.
                uint32_t length = name[in++];
                if (length & 0x80) {
                    if (in >= size) return out;
                    const uint8_t correction = name[in++];
                    for (length = (length & 0x7F) + 2; length > 0 && out.size() < zero; --length)
                        out += char16_t(((name[out.size()] + correction) & 0xFF) | (high << 8));
                } else {
                    for (length += 2; length > 0 && out.size() < zero; --length) out += char16_t(name[out.size()]);
                }
                break;
            }
        }
    }
    return out;
}

int64_t DosToUnix(uint32_t dos) {
    // The DOS packing holds the year since 1980 in bits 25–31 (plus 80 for tm's 1900 base), the
    // month 1–12, the day, hours, minutes, and seconds in 2-second units. mktime reads the fields
    // as local time; a failure gives 0.
    std::tm t{};
    t.tm_year = int((dos >> 25) & 0x7F) + 80;
    t.tm_mon = int((dos >> 21) & 0x0F) - 1;
    t.tm_mday = int((dos >> 16) & 0x1F);
    t.tm_hour = int((dos >> 11) & 0x1F);
    t.tm_min = int((dos >> 5) & 0x3F);
    t.tm_sec = int((dos & 0x1F) * 2);
    t.tm_isdst = -1;
    const time_t r = std::mktime(&t);
    return r == time_t(-1) ? 0 : int64_t(r);
}

TRarStatus FaultStatus(TRarFault f) {
    switch (f) {
        case TRarFault::NoMemory: return TRarStatus::NoMemory;
        case TRarFault::Unsupported: return TRarStatus::Unsupported;
        case TRarFault::Read: return TRarStatus::Read;
        case TRarFault::Stopped: return TRarStatus::Stopped;
        // Every other fault, Truncated among them, is reported as BadData.
        default: return TRarStatus::BadData;
    }
}

// An entry's data is read ahead in blocks of this size.
constexpr size_t kReadBlock = 0x10000;
// Passwords tried for one header or entry, whatever its asker answers.
constexpr int kMaxPasswordRounds = 64;

}  // namespace

// Two naming schemes are handled. "name.partN.rar" gives the same count of digits ending in 1,
// e.g. "a.part07.rar" → "a.part01.rar"; it returns empty when the name is already the first part
// or has no ".part" before the digits. The old ".r00"-style extension, with a letter from 'r' on
// and two digits, gives ".rar", in upper case when the extension's letter is upper, e.g. "x.R05" →
// "x.RAR".
std::string FirstRarVolumeName(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t fileAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string lower = LowerAscii(name);
    const size_t dot = name.find_last_of('.');
    // The dot must fall inside the file name and not be its first character.
    if (dot == std::string::npos || dot <= fileAt) return {};
    const std::string ext = lower.substr(dot);
    if (ext == ".rar") {
        size_t d = dot;
        while (d > fileAt && std::isdigit(uint8_t(name[d - 1]))) --d;
        // The ".part" test runs on the lowercase copy, so ".PART" matches as well.
        if (d == dot || d < fileAt + 5 || lower.compare(d - 5, 5, ".part") != 0) return {};
        std::string digits(dot - d, '0');
        digits.back() = '1';
        if (name.compare(d, dot - d, digits) == 0) return {};
        return name.substr(0, d) + digits + name.substr(dot);
    }
    if (ext.size() == 4 && std::isdigit(uint8_t(ext[2])) && std::isdigit(uint8_t(ext[3])) &&
        std::isalpha(uint8_t(ext[1])) && ext[1] >= 'r')
        return name.substr(0, dot + 1) + (std::isupper(uint8_t(name[dot + 1])) ? "RAR" : "rar");
    return {};
}

// Holds all state of an open archive: the open volume, the header and data passwords, the current
// entry and its part, the saved entry start used for retries, and the decoders that persist across
// entries.
struct TRarArchive::TState {
    TRarArchive& Owner;
    explicit TState(TRarArchive& owner) : Owner(owner) {}
    ~TState() {
        if (Fd >= 0) ::close(Fd);
    }

    TRarFlags Flags;
    // The code page of RAR 4 names stored neither wide nor in UTF-8.
    TNameDecoder Names;
    std::string Volume;
    // Owned descriptor: closed by the destructor and when OpenVolume replaces it.
    int Fd = -1;
    // ReadAt refuses any range that goes past this size.
    int64_t VolumeSize = 0;
    int64_t Pos = 0;  // next block
    // The count of opened volumes. The archive header's flags are taken only while it is 1, that
    // is, from the volume that was opened first.
    int Volumes = 1;
    // Chooses the naming scheme that NextRarVolumeName follows.
    bool PartNames = false;
    bool EndSeen = false;

    // Header encryption.
    bool HeadCrypt = false;
    uint8_t HeadSalt[16] = {};
    int HeadKdf = 0;
    bool HeadHasCheck = false;
    uint8_t HeadCheck[8] = {};

    // The current entry.
    TRarEntry Entry;
    bool Pending = false;  // read, data not yet passed
    int64_t DataPos = 0;
    uint64_t DataLeft = 0;   // of the current part
    int64_t Next = 0;        // the block after the current part
    // Data encryption of the current entry.
    bool HasSalt3 = false;
    uint8_t Salt[16] = {};
    uint8_t Iv[16] = {};
    int Kdf = 0;
    bool HasCheck = false;
    uint8_t Check[8] = {};
    // RAR 5 entries whose checksums are keyed by HashKey (see Verify).
    bool UseMac = false;
    uint8_t HashKey[32] = {};
    bool HaveHashKey = false;

    std::string Password;
    bool PasswordSet = false;
    // The headers' password, kept apart from the data's so that an entry
    // whose data fails does not cost the headers after it. Known once a
    // header deciphered with it or its check value agreed; until then a
    // failing header asks for the next one.
    std::string HeadPassword;
    bool HeadPasswordSet = false;
    bool HeadPasswordKnown = false;
    // Header password retries counted over the whole archive; past kMaxPasswordRounds, BadPassword
    // is returned.
    int HeadRounds = 0;
    // An enciphered entry of a solid stream was left undecoded for want of
    // a password: the entries that go on with the stream cannot be decoded
    // whatever password they would get, and fail without asking.
    bool StreamLost = false;
    // Derived keys per password and salt, so that each entry of an archive with one password pays
    // for the key derivation only once.
    struct TCached3 {
        std::string Password;
        uint8_t Salt[8];
        uint8_t Key[16], Iv[16];
    };
    struct TCached5 {
        std::string Password;
        uint8_t Salt[16];
        int Kdf;
        TRar5Keys Keys;
    };
    std::vector<TCached3> Cache3;
    std::vector<TCached5> Cache5;

    // Where the current entry starts, to read it again with another password.
    struct TEntryStart {
        bool Valid = false;
        TRarEntry Entry;
        std::string Volume;
        int64_t DataPos = 0, Next = 0;
        uint64_t DataLeft = 0;
        bool HasSalt3 = false, HasCheck = false, UseMac = false;
        uint8_t Salt[16] = {}, Iv[16] = {}, Check[8] = {};
        int Kdf = 0;
    } Start;
    // Called by Next for each new entry, so that RetryWithNewPassword can rewind to it.
    void KeepStart() {
        Start.Valid = true;
        Start.Entry = Entry;
        Start.Volume = Volume;
        Start.DataPos = DataPos;
        Start.DataLeft = DataLeft;
        Start.Next = Next;
        Start.HasSalt3 = HasSalt3;
        Start.HasCheck = HasCheck;
        Start.UseMac = UseMac;
        std::memcpy(Start.Salt, Salt, 16);
        std::memcpy(Start.Iv, Iv, 16);
        std::memcpy(Start.Check, Check, 8);
        Start.Kdf = Kdf;
    }

    // Created on first use and kept for the archive's life, so a solid stream's window and tables
    // survive from one entry to the next.
    std::unique_ptr<TRar5Decoder> Lz5;
    std::unique_ptr<TRar3Decoder> Lz3;
    std::unique_ptr<TRar20Decoder> Lz20;
    std::unique_ptr<TRar15Decoder> Lz15;

    // ---- file access --------------------------------------------------------------
    bool ReadAt(int64_t pos, void* buf, size_t n) const {
        // Compares n against VolumeSize - pos, so pos + n is never computed. The loop handles
        // short reads; a zero or failed pread gives false.
        if (pos < 0 || pos > VolumeSize || int64_t(n) > VolumeSize - pos) return false;
        auto* p = static_cast<uint8_t*>(buf);
        while (n > 0) {
            const ssize_t r = ::pread(Fd, p, n, off_t(pos));
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
            pos += r;
        }
        return true;
    }

    TRarStatus OpenVolume(const std::string& path, bool first) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A missing first volume is Open; a missing later one breaks the chain. The old descriptor
        // is closed only once the new one is open.
        if (fd < 0) return first ? TRarStatus::Open : TRarStatus::BrokenChain;
        if (Fd >= 0) ::close(Fd);
        Fd = fd;
        Volume = path;
        VolumeSize = ::lseek(fd, 0, SEEK_END);
        if (VolumeSize < 0) VolumeSize = 0;
        // Only the first volume may have its marker past offset 0.
        const int64_t mark = FindMarker(first);
        if (mark < 0) return first ? TRarStatus::BadArchive : TRarStatus::BrokenChain;
        uint8_t m[8];
        ReadAt(mark, m, 8);
        const bool rar5 = std::memcmp(m, kMark5, 8) == 0;
        // A later volume must use the same format as the first one.
        if (!first && rar5 != Flags.Rar5) return TRarStatus::BrokenChain;
        Flags.Rar5 = rar5;
        Pos = mark + (rar5 ? 8 : 7);
        // Each volume starts with plain headers; header encryption comes back on only when this
        // volume's own archive or encryption header is read.
        EndSeen = false;
        HeadCrypt = false;
        return TRarStatus::Ok;
    }

    // The marker at the start, or (first volume only) past a stub.
    int64_t FindMarker(bool scan) {
        uint8_t m[8];
        // A marker at offset 0 is either RAR 4's 7 bytes or RAR 5's first 7 bytes followed by its
        // zero eighth byte.
        if (ReadAt(0, m, 7) && (std::memcmp(m, kMark4, 7) == 0 || (std::memcmp(m, kMark5, 7) == 0 && ReadAt(0, m, 8) &&
                                                                   m[7] == 0)))
            return 0;
        if (!scan) return -1;
        std::vector<uint8_t> buf(0x10000 + 8);
        // A self-extractor's stub may be of any length: the whole file is searched.
        for (int64_t at = 0; at < VolumeSize; at += 0x10000) {
            const size_t n = size_t(std::min<int64_t>(VolumeSize - at, int64_t(buf.size())));
            if (!ReadAt(at, buf.data(), n)) return -1;
            for (size_t i = 0; i + 7 <= n && i < 0x10000; ++i) {
                // Both markers share their first six bytes; the seventh, 0 or 1, tells RAR 4 from
                // RAR 5.
                if (buf[i] != 'R' || std::memcmp(buf.data() + i, kMark4, 6) != 0) continue;
                if (buf[i + 6] == 0 && Plausible4(at + int64_t(i))) return at + int64_t(i);
                if (buf[i + 6] == 1 && Plausible5(at + int64_t(i))) return at + int64_t(i);
            }
        }
        return -1;
    }
    // A marker inside a stub counts only with an archive header after it.
    bool Plausible4(int64_t at) {
        uint8_t h[13];
        if (!ReadAt(at, h, 7) || std::memcmp(h, kMark4, 7) != 0 || !ReadAt(at + 7, h, 13)) return false;
        // Header bytes: CRC16 at 0, type at 2, size at 5. An archive header has type 0x73 and at
        // least 13 bytes, and the low 16 bits of CRC32 over bytes 2 onward must match.
        const uint16_t size = GetLE16(h + 5);
        if (h[2] != 0x73 || size < 13) return false;
        std::vector<uint8_t> head(size);
        if (!ReadAt(at + 7, head.data(), size)) return false;
        return uint16_t(Crc32Of(head.data() + 2, size - 2)) == GetLE16(head.data());
    }
    bool Plausible5(int64_t at) {
        uint8_t h[16];
        if (!ReadAt(at, h, 8) || std::memcmp(h, kMark5, 8) != 0 || !ReadAt(at + 8, h, 7)) return false;
        // After the marker: a 4-byte CRC32, then the header size as a vint of at most 3 bytes. The
        // total covers the CRC, the vint and the size, and the CRC is taken over all bytes after
        // it.
        const uint8_t* p = h + 4;
        uint64_t size = 0;
        if (!RarVint(p, h + 7, size) || size == 0 || size > 0x10000) return false;
        const size_t total = size_t(p - h) + size_t(size);
        std::vector<uint8_t> head(total);
        if (!ReadAt(at + 8, head.data(), total)) return false;
        return Crc32Of(head.data() + 4, total - 4) == GetLE32(head.data());
    }

    // ---- passwords and keys -----------------------------------------------------------
    TRarStatus NeedPassword() {
        // Asks only when no password is set; no callback, a refusal or an empty answer gives
        // MissingPassword.
        if (PasswordSet) return TRarStatus::Ok;
        std::string pw;
        if (!Owner.OnPassword || !Owner.OnPassword(pw) || pw.empty()) return TRarStatus::MissingPassword;
        Password = std::move(pw);
        PasswordSet = true;
        return TRarStatus::Ok;
    }
    void ForgetPassword() {
        Password.clear();
        PasswordSet = false;
    }
    TRarStatus NeedHeadPassword() {
        if (HeadPasswordSet) return TRarStatus::Ok;
        // The header password starts as a copy of the data password, which is asked for if needed.
        if (const TRarStatus s = NeedPassword(); s != TRarStatus::Ok) return s;
        HeadPassword = Password;
        HeadPasswordSet = true;
        return TRarStatus::Ok;
    }
    // The headers' password failed: the next one is asked for, unless a
    // header deciphered with it before (then the header is damaged).
    TRarStatus NextHeadPassword() {
        if (HeadPasswordKnown || ++HeadRounds > kMaxPasswordRounds) return TRarStatus::BadPassword;
        HeadPassword.clear();
        HeadPasswordSet = false;
        // Both passwords are cleared, so the answer to the new question serves the headers and the
        // data.
        ForgetPassword();
        return NeedHeadPassword();
    }
    const TCached3& Key3(const std::string& password, const uint8_t salt[8]) {
        for (const auto& c : Cache3)
            if (c.Password == password && std::memcmp(c.Salt, salt, 8) == 0) return c;
        // Once more than 16 keys are held, the next miss empties the cache before adding.
        if (Cache3.size() > 16) Cache3.clear();
        TCached3 c;
        c.Password = password;
        std::memcpy(c.Salt, salt, 8);
        Rar3Key(password, salt, c.Key, c.Iv);
        Cache3.push_back(std::move(c));
        return Cache3.back();
    }
    // The KDF parameter is part of the key. A derivation that fails returns null and caches
    // nothing.
    const TRar5Keys* Key5(const std::string& password, const uint8_t salt[16], int kdf) {
        for (const auto& c : Cache5)
            if (c.Password == password && c.Kdf == kdf && std::memcmp(c.Salt, salt, 16) == 0) return &c.Keys;
        if (Cache5.size() > 16) Cache5.clear();
        TCached5 c;
        c.Password = password;
        std::memcpy(c.Salt, salt, 16);
        c.Kdf = kdf;
        if (!Rar5Keys(password, salt, kdf, c.Keys)) return nullptr;
        Cache5.push_back(std::move(c));
        return &Cache5.back().Keys;
    }

    // ---- blocks -----------------------------------------------------------------------
    struct TBlock {
        std::vector<uint8_t> Head;  // deciphered, as stored
        int64_t DataPos = 0;
        uint64_t DataSize = 0;
        // Where the block after this one starts: the data follows the header.
        int64_t Next = 0;
        // RAR 5: where type-specific fields and the extra area start.
        size_t Body = 0;
        size_t ExtraAt = 0;
        uint64_t Type = 0, Flags = 0;
    };

    TRarStatus ReadBlock4(int64_t pos, TBlock& b) {
        int64_t headAt = pos;
        if (HeadCrypt) {
            uint8_t salt[8], first[16];
            // Each enciphered RAR 4 header is an 8-byte salt followed by the header under
            // AES-128-CBC, padded to 16 bytes. The first cipher block is deciphered alone to learn
            // the size.
            if (!ReadAt(pos, salt, 8) || !ReadAt(pos + 8, first, 16)) return TRarStatus::BadArchive;
            const TCached3& k = Key3(HeadPassword, salt);
            TAesCbc aes;
            if (!aes.Init(k.Key, 128, k.Iv)) return TRarStatus::Unsupported;
            aes.Decrypt(first, 16);
            const uint16_t size = GetLE16(first + 5);
            if (size < 7) return TRarStatus::BadPassword;
            // Example: size 45 → padded 48, so the data starts at pos + 8 + 48.
            const size_t padded = (size_t(size) + 15) & ~size_t(15);
            b.Head.resize(padded);
            // Past the end: the size came from a wrong key.
            if (!ReadAt(pos + 8, b.Head.data(), padded)) return TRarStatus::BadPassword;
            // The whole padded header is read again from its start and deciphered with a fresh
            // Init, so CBC starts over from the same IV.
            aes.Init(k.Key, 128, k.Iv);
            aes.Decrypt(b.Head.data(), padded);
            // With a wrong key the size or the CRC comes out as garbage, so both failures are read
            // as a wrong password, which sends NextFileBlock to the next password.
            if (uint16_t(Crc32Of(b.Head.data() + 2, size - 2)) != GetLE16(b.Head.data())) return TRarStatus::BadPassword;
            b.Head.resize(size);
            b.DataPos = pos + 8 + int64_t(padded);
        } else {
            uint8_t base[7];
            // A plain header starts with 7 fixed bytes: CRC (2), type (1), flags (2), size (2).
            if (!ReadAt(headAt, base, 7)) return TRarStatus::BadArchive;
            const uint16_t size = GetLE16(base + 5);
            if (size < 7) return TRarStatus::BadArchive;
            b.Head.resize(size);
            if (!ReadAt(headAt, b.Head.data(), size)) return TRarStatus::BadArchive;
            b.DataPos = pos + size;
        }
        const uint8_t type = b.Head[2];
        const uint16_t flags = GetLE16(b.Head.data() + 3);
        b.Type = type;
        b.Flags = flags;
        b.DataSize = 0;
        // A data size at offset 7 is present when flag 0x8000 is set, and always for the file
        // (0x74) and 0x7A blocks. On those two, flag 0x0100 adds the high 32 bits at offset 32.
        if ((flags & 0x8000) || type == 0x74 || type == 0x7A) {
            if (b.Head.size() < 11) return TRarStatus::BadArchive;
            b.DataSize = GetLE32(b.Head.data() + 7);
            if ((type == 0x74 || type == 0x7A) && (flags & 0x0100)) {
                if (b.Head.size() < 40) return TRarStatus::BadArchive;
                b.DataSize |= uint64_t(GetLE32(b.Head.data() + 32)) << 32;
            }
        }
        b.Next = b.DataPos + int64_t(b.DataSize);
        // Each block must move Pos forward; data sizes above INT64_MAX / 2 are refused.
        if (b.Next <= pos || b.DataSize > uint64_t(INT64_MAX / 2)) return TRarStatus::BadArchive;
        return TRarStatus::Ok;
    }

    TRarStatus ReadBlock5(int64_t pos, TBlock& b) {
        size_t total = 0;
        if (HeadCrypt) {
            uint8_t iv[16], first[16];
            // Each enciphered RAR 5 header carries its own 16-byte IV and uses the AES-256 key
            // from the archive's encryption header (HeadSalt, HeadKdf).
            if (!ReadAt(pos, iv, 16) || !ReadAt(pos + 16, first, 16)) return TRarStatus::BadArchive;
            const TRar5Keys* k = Key5(HeadPassword, HeadSalt, HeadKdf);
            TAesCbc aes;
            if (!k || !aes.Init(k->Key, 256, iv)) return TRarStatus::Unsupported;
            aes.Decrypt(first, 16);
            const uint8_t* p = first + 4;
            uint64_t size = 0;
            if (!RarVint(p, first + 16, size) || size == 0 || size > kMaxHeader5) return TRarStatus::BadPassword;
            total = size_t(p - first) + size_t(size);
            const size_t padded = (total + 15) & ~size_t(15);
            b.Head.resize(padded);
            if (!ReadAt(pos + 16, b.Head.data(), padded)) return TRarStatus::BadPassword;
            aes.Init(k->Key, 256, iv);
            aes.Decrypt(b.Head.data(), padded);
            if (Crc32Of(b.Head.data() + 4, total - 4) != GetLE32(b.Head.data())) return TRarStatus::BadPassword;
            b.Head.resize(total);
            b.DataPos = pos + 16 + int64_t(padded);
        } else {
            uint8_t pre[7];
            // Near the end of a volume fewer than 7 bytes may be left; 6 are enough for the CRC
            // and a 2-byte size vint.
            const size_t avail = size_t(std::min<int64_t>(7, VolumeSize - pos));
            if (avail < 6 || !ReadAt(pos, pre, avail)) return TRarStatus::BadArchive;
            const uint8_t* p = pre + 4;
            uint64_t size = 0;
            if (!RarVint(p, pre + avail, size) || size == 0 || size > kMaxHeader5) return TRarStatus::BadArchive;
            total = size_t(p - pre) + size_t(size);
            b.Head.resize(total);
            if (!ReadAt(pos, b.Head.data(), total)) return TRarStatus::BadArchive;
            b.DataPos = pos + int64_t(total);
        }
        const uint8_t* q = b.Head.data() + 4;
        const uint8_t* end = b.Head.data() + total;
        uint64_t size = 0, extraSize = 0, dataSize = 0;
        // The size vint is read again only to step past it. Then come the type and the flags; flag
        // 1 adds the extra area size and flag 2 adds the data size.
        RarVint(q, end, size);
        if (!RarVint(q, end, b.Type) || !RarVint(q, end, b.Flags) || ((b.Flags & 1) && !RarVint(q, end, extraSize)) ||
            ((b.Flags & 2) && !RarVint(q, end, dataSize)) || extraSize > uint64_t(end - q))
            return TRarStatus::BadArchive;
        if (dataSize > uint64_t(INT64_MAX / 2)) return TRarStatus::BadArchive;
        b.Body = size_t(q - b.Head.data());
        // The extra area is the header's last bytes; e.g. total 40 with extra size 10 gives
        // ExtraAt 30, and Body marks where the type-specific fields start.
        b.ExtraAt = total - size_t(extraSize);
        b.DataSize = dataSize;
        b.Next = b.DataPos + int64_t(dataSize);
        if (b.Next <= pos) return TRarStatus::BadArchive;
        return TRarStatus::Ok;
    }

    // ---- entries ----------------------------------------------------------------------
    TRarStatus ParseFile4(const TBlock& b, TRarEntry& e) {
        const uint8_t* h = b.Head.data();
        const size_t hs = b.Head.size();
        const uint16_t flags = uint16_t(b.Flags);
        e = TRarEntry{};
        HasSalt3 = false;
        e.PackSize = b.DataSize;
        // Fixed offsets of a RAR 4 file header: unpacked size at 11, host OS at 15, CRC at 16, DOS
        // time at 20, version at 24, method at 25, name size at 26, attributes at 28. The name
        // starts at 32, or at 40 when flag 0x0100 adds the high halves of the sizes.
        e.UnpSize = GetLE32(h + 11);
        e.HostOS = h[15];
        e.Crc = GetLE32(h + 16);
        e.HasCrc = true;
        e.DosTime = GetLE32(h + 20);
        e.MTime = DosToUnix(e.DosTime);
        e.Version = h[24];
        e.Method = h[25];
        const uint16_t nameSize = GetLE16(h + 26);
        e.Attr = GetLE32(h + 28);
        size_t at = 32;
        if (flags & 0x0100) {
            if (hs < 40) return TRarStatus::BadArchive;
            e.UnpSize |= uint64_t(GetLE32(h + 36)) << 32;
            at = 40;
        }
        // An all-ones unpacked size means the size is unknown.
        if (e.UnpSize == 0xFFFFFFFFFFFFFFFFull) e.UnknownSize = true;
        if (at + nameSize > hs) return TRarStatus::BadArchive;
        const size_t n = nameSize;
        const std::string raw(reinterpret_cast<const char*>(h + at), n);
        // Flag 0x0200 marks a Unicode name: with a zero inside, it is the packed wide form;
        // otherwise it is UTF-8 when valid and CP437 when not. Without the flag, the code page
        // learnt in Open decodes it.
        if (flags & 0x0200) {
            if (raw.find('\0') != std::string::npos)
                e.Name = Utf16ToUtf8(DecodeWideName(h + at, n));
            else
                e.Name = RarNameIsUtf8(raw) ? raw : Cp437ToUtf8(raw);
        } else {
            e.Name = RarLegacyName(Names, raw, true);
        }
        e.Name = ToUnixSlashes(e.Name);
        at += n;
        // The salt follows the name when flag 0x0400 is set and 8 bytes remain.
        if ((flags & 0x0400) && at + 8 <= hs) {
            std::memcpy(Salt, h + at, 8);
            HasSalt3 = true;
        }
        e.SplitBefore = flags & 0x0001;
        e.SplitAfter = flags & 0x0002;
        e.Encrypted = flags & 0x0004;
        e.Solid = flags & 0x0010;
        // Flag bits 5–7 all set mark a directory; otherwise they give the dictionary, 64 KiB <<
        // bits, e.g. 0x60 → 3 → 512 KiB.
        e.Dir = (flags & 0xE0) == 0xE0;
        // Host 3 stores Unix modes (0x4000 directory, 0xA000 symbolic link); other hosts mark
        // directories with DOS attribute 0x10.
        if (e.HostOS == 3) {
            if ((e.Attr & 0xF000) == 0x4000) e.Dir = true;
            if ((e.Attr & 0xF000) == 0xA000) e.Link = true;
        } else if (e.Attr & 0x10) {
            e.Dir = true;
        }
        e.Dictionary = e.Dir ? 0 : uint64_t(0x10000) << ((flags >> 5) & 7);
        return TRarStatus::Ok;
    }

    TRarStatus ParseFile5(const TBlock& b, TRarEntry& e) {
        const uint8_t* q = b.Head.data() + b.Body;
        const uint8_t* end = b.Head.data() + b.ExtraAt;
        e = TRarEntry{};
        UseMac = HasCheck = false;
        uint64_t ff = 0, unpacked = 0, attr = 0, ci = 0, host = 0, nameLen = 0;
        if (!RarVint(q, end, ff) || !RarVint(q, end, unpacked) || !RarVint(q, end, attr)) return TRarStatus::BadArchive;
        // File flags: 1 directory, 2 a 32-bit Unix modification time, 4 a CRC, 8 an unknown size.
        if (ff & 2) {
            if (end - q < 4) return TRarStatus::BadArchive;
            e.MTime = GetLE32(q);
            e.DosTime = FileTimeToDosDateTime(e.MTime);
            q += 4;
        }
        if (ff & 4) {
            if (end - q < 4) return TRarStatus::BadArchive;
            e.Crc = GetLE32(q);
            e.HasCrc = true;
            q += 4;
        }
        if (!RarVint(q, end, ci) || !RarVint(q, end, host) || !RarVint(q, end, nameLen) || nameLen > uint64_t(end - q))
            return TRarStatus::BadArchive;
        const std::string raw(reinterpret_cast<const char*>(q), size_t(nameLen));
        e.Name = ToUnixSlashes(RarNameIsUtf8(raw) ? raw : Cp437ToUtf8(raw));
        e.UnknownSize = ff & 8;
        e.UnpSize = e.UnknownSize ? UINT64_MAX : unpacked;
        e.PackSize = b.DataSize;
        e.Dir = ff & 1;
        // Host 1 is stored as 3 (Unix), so the mode tests match the RAR 4 case; any other host
        // becomes 2.
        e.HostOS = host == 1 ? 3 : 2;
        e.Attr = uint32_t(attr);
        // Compression info: bits 0–5 give the version (kept as 50 + n), bit 6 solid, bits 7–9 the
        // method (0x30 + n, with 0x30 meaning stored), and bits 10–14 the dictionary, 128 KiB <<
        // n. E.g. n = 5 gives 4 MiB; above 15 it gives UINT64_MAX, which Process refuses.
        e.Version = uint8_t(50 + (ci & 0x3F));
        e.Solid = ci & 0x40;
        e.Method = uint8_t(0x30 + ((ci >> 7) & 7));
        const uint32_t dictBits = uint32_t((ci >> 10) & 0x1F);
        e.Dictionary = dictBits > 15 ? UINT64_MAX : uint64_t(0x20000) << dictBits;
        e.SplitBefore = b.Flags & 0x08;
        e.SplitAfter = b.Flags & 0x10;
        if (e.HostOS == 3 && (e.Attr & 0xF000) == 0xA000) e.Link = true;
        // The extra records.
        const uint8_t* x = b.Head.data() + b.ExtraAt;
        const uint8_t* xend = b.Head.data() + b.Head.size();
        while (x < xend) {
            uint64_t recSize = 0, recType = 0;
            // Each record is a vint size covering its type and body; a bad size ends the walk, and
            // an unreadable type skips only that record.
            if (!RarVint(x, xend, recSize) || recSize == 0 || recSize > uint64_t(xend - x)) break;
            const uint8_t* r = x;
            const uint8_t* rend = x + recSize;
            x = rend;
            if (!RarVint(r, rend, recType)) continue;
            if (recType == 1) {
                uint64_t version = 0, flags = 0;
                // Encryption record: version (only 0), flags, one KDF byte, 16-byte salt, 16-byte
                // IV. With flag 1, 8 check bytes follow, then 4 bytes that must match the first 4
                // of their SHA-256; flag 2 turns on keyed checksums.
                if (!RarVint(r, rend, version) || !RarVint(r, rend, flags) || rend - r < 33) return TRarStatus::BadArchive;
                if (version != 0) return TRarStatus::Unsupported;
                e.Encrypted = true;
                Kdf = *r++;
                std::memcpy(Salt, r, 16);
                std::memcpy(Iv, r + 16, 16);
                r += 32;
                if ((flags & 1) && rend - r >= 12) {
                    uint8_t sum[32];
                    Sha256(r, 8, sum);
                    // A damaged check value is not taken as a wrong password.
                    HasCheck = std::memcmp(sum, r + 8, 4) == 0;
                    std::memcpy(Check, r, 8);
                }
                UseMac = flags & 2;
            } else if (recType == 2) {
                uint64_t hashType = 0;
                // Only hash type 0 with 32 bytes is kept.
                if (RarVint(r, rend, hashType) && hashType == 0 && rend - r >= 32) {
                    std::memcpy(e.Hash, r, 32);
                    e.HasHash = true;
                }
            } else if (recType == 3) {
                uint64_t tf = 0;
                // Time record: flag 2 means a modification time is present; flag 1 means 32-bit
                // Unix seconds, otherwise a 64-bit FILETIME.
                if (RarVint(r, rend, tf) && (tf & 2)) {
                    if (tf & 1) {
                        if (rend - r >= 4) e.MTime = GetLE32(r);
                    } else if (rend - r >= 8) {
                        const uint64_t ft = uint64_t(GetLE32(r)) | uint64_t(GetLE32(r + 4)) << 32;
                        // FILETIME counts 100 ns units since 1601; dividing by 10^7 gives seconds,
                        // and the constant moves the epoch to 1970.
                        e.MTime = int64_t(ft / 10000000) - 11644473600LL;
                    }
                    e.DosTime = FileTimeToDosDateTime(e.MTime);
                }
            } else if (recType == 5) {
                uint64_t type = 0, flags = 0, length = 0;
                // A redirection of type 1–5 keeps its target; the entry is marked as a link even
                // when these fields fail to read.
                if (RarVint(r, rend, type) && RarVint(r, rend, flags) && RarVint(r, rend, length) &&
                    length <= uint64_t(rend - r) && type >= 1 && type <= 5) {
                    e.Redirect = uint8_t(type);
                    e.RedirectTarget.assign(reinterpret_cast<const char*>(r), size_t(length));
                }
                e.Link = true;
            }
        }
        return TRarStatus::Ok;
    }

    TRarStatus ParseCrypt5(const TBlock& b) {
        const uint8_t* q = b.Head.data() + b.Body;
        const uint8_t* end = b.Head.data() + b.ExtraAt;
        uint64_t version = 0, flags = 0;
        // Archive encryption header: version (only 0), flags, one KDF byte, 16-byte salt and an
        // optional 8-byte check with its 4-byte SHA-256 guard.
        if (!RarVint(q, end, version) || !RarVint(q, end, flags) || end - q < 17) return TRarStatus::BadArchive;
        if (version != 0) return TRarStatus::Unsupported;
        HeadKdf = *q++;
        std::memcpy(HeadSalt, q, 16);
        q += 16;
        HeadHasCheck = false;
        if ((flags & 1) && end - q >= 12) {
            uint8_t sum[32];
            Sha256(q, 8, sum);
            HeadHasCheck = std::memcmp(sum, q + 8, 4) == 0;
            std::memcpy(HeadCheck, q, 8);
        }
        Flags.HeadersEncrypted = true;
        if (const TRarStatus s = NeedHeadPassword(); s != TRarStatus::Ok) return s;
        // With a valid check, each password is judged at once and a mismatch asks for the next
        // one, up to the round limit. Without a check, the first password is taken and
        // ReadBlock5's CRC judges it later.
        for (;;) {
            const TRar5Keys* k = Key5(HeadPassword, HeadSalt, HeadKdf);
            if (!k) return TRarStatus::BadArchive;
            if (!HeadHasCheck) break;
            if (std::memcmp(k->Check, HeadCheck, 8) == 0) {
                HeadPasswordKnown = true;
                break;
            }
            if (const TRarStatus s = NextHeadPassword(); s != TRarStatus::Ok) return s;
        }
        HeadCrypt = true;
        return TRarStatus::Ok;
    }

    TRarStatus NextVolume() {
        if (Volumes >= kMaxVolumes) return TRarStatus::BrokenChain;
        // NotOnVolume refusals and unnamed or failing volumes all end as BrokenChain; the count of
        // opened volumes grows only on success.
        std::string name = NextRarVolumeName(Volume, PartNames);
        if (name.empty()) return TRarStatus::BrokenChain;
        if (Owner.OnVolume && !Owner.OnVolume(name)) return TRarStatus::BrokenChain;
        const TRarStatus s = OpenVolume(name, false);
        if (s != TRarStatus::Ok) return s;
        ++Volumes;
        return TRarStatus::Ok;
    }

    // Reads blocks from Pos until a file block (whole or continued) or the
    // end of the set.
    TRarStatus NextFileBlock(TBlock& b) {
        for (;;) {
            if (Pos >= VolumeSize || EndSeen) {
                // Without an end block a volume of a set still goes on when
                // the next one is there.
                if (!Flags.Volume) return TRarStatus::End;
                // With no end block, reading goes on only if the next volume's file exists. After
                // an end block, its "more volumes" flag decides.
                if (!EndSeen) {
                    const std::string next = NextRarVolumeName(Volume, PartNames);
                    if (next.empty() || ::access(next.c_str(), F_OK) != 0) return TRarStatus::End;
                }
                if (EndSeen && !EndNext) return TRarStatus::End;
                if (const TRarStatus s = NextVolume(); s != TRarStatus::Ok) return s;
                continue;
            }
            const TRarStatus s = Flags.Rar5 ? ReadBlock5(Pos, b) : ReadBlock4(Pos, b);
            // Pos is unchanged, so the same header is read again with the next password.
            if (s == TRarStatus::BadPassword) {
                // The same header again, with the next password.
                if (const TRarStatus p = NextHeadPassword(); p != TRarStatus::Ok) return p;
                continue;
            }
            if (s != TRarStatus::Ok) return s;
            // A header that deciphered and passed its CRC proves the header password, so later
            // failures count as damage.
            if (HeadCrypt) HeadPasswordKnown = true;
            if (!Flags.Rar5) {
                const uint16_t flags = uint16_t(b.Flags);
                switch (b.Type) {
                    case 0x73:
                        if (Volumes == 1) {
                            // RAR 4 archive flags: 0x0001 volume, 0x0008 solid, 0x0100 first
                            // volume, 0x0010 new volume naming. With 0x0080, headers are
                            // enciphered from the next block on.
                            Flags.Volume = flags & 0x0001;
                            Flags.Solid = flags & 0x0008;
                            Flags.FirstVolume = flags & 0x0100;
                            PartNames = flags & 0x0010;
                        }
                        if (flags & 0x0080) {
                            Flags.HeadersEncrypted = true;
                            if (const TRarStatus p = NeedHeadPassword(); p != TRarStatus::Ok) return p;
                            // Pos moves past the archive header before HeadCrypt is set, so this
                            // plain header is not read again as ciphered.
                            Pos = b.Next;
                            HeadCrypt = true;
                            continue;
                        }
                        break;
                    case 0x7B:
                        // End block (0x7B): flag 1 says another volume follows. Pos is not
                        // advanced; EndSeen sends the next pass to the volume change.
                        EndSeen = true;
                        EndNext = flags & 0x0001;
                        continue;
                    case 0x74:
                        // A file header needs 32 bytes for ParseFile4's fixed fields; Pos stays at
                        // the block, and the callers move it to b.Next.
                        if (b.Head.size() < 32) return TRarStatus::BadArchive;
                        return TRarStatus::Ok;
                    default:
                        break;
                }
            } else {
                switch (b.Type) {
                    case 1: {
                        const uint8_t* q = b.Head.data() + b.Body;
                        const uint8_t* end = b.Head.data() + b.ExtraAt;
                        // RAR 5 main header flags: 1 volume, 2 volume number present, 4 solid;
                        // volume number 0 is the first volume.
                        uint64_t af = 0, volNo = 0;
                        RarVint(q, end, af);
                        if (af & 2) RarVint(q, end, volNo);
                        if (Volumes == 1) {
                            Flags.Volume = af & 1;
                            Flags.Solid = af & 4;
                            Flags.FirstVolume = Flags.Volume && volNo == 0;
                            VolumeNumber = volNo;
                        }
                        // RAR 5 volumes are always named by part numbers.
                        PartNames = true;
                        break;
                    }
                    case 4: {
                        // Pos moves past the encryption header before ParseCrypt5, so the headers
                        // after it are read as enciphered.
                        Pos = b.Next;
                        if (const TRarStatus c = ParseCrypt5(b); c != TRarStatus::Ok) return c;
                        continue;
                    }
                    case 5: {
                        const uint8_t* q = b.Head.data() + b.Body;
                        uint64_t ef = 0;
                        RarVint(q, b.Head.data() + b.ExtraAt, ef);
                        EndSeen = true;
                        EndNext = ef & 1;
                        continue;
                    }
                    // Type 2 is a file header; every other type is passed over.
                    case 2:
                        return TRarStatus::Ok;
                    default:
                        break;
                }
            }
            Pos = b.Next;
        }
    }
    bool EndNext = false;
    uint64_t VolumeNumber = 0;

    // Moves on to the next part of the current entry.
    TRarStatus NextPart() {
        // A continued part must come next; End here breaks the chain, since the entry promised
        // more parts.
        Pos = Next;
        TBlock b;
        // A continued part starts its volume: an end block comes first.
        if (const TRarStatus s = NextFileBlock(b); s != TRarStatus::Ok)
            return s == TRarStatus::End ? TRarStatus::BrokenChain : s;
        TRarEntry part;
        if (Flags.Rar5) {
            uint8_t salt[16], iv[16];
            // ParseFile5 overwrites the cipher fields, so the first part's salt, IV, check and MAC
            // flag are saved around it.
            std::memcpy(salt, Salt, 16);
            std::memcpy(iv, Iv, 16);
            const bool mac = UseMac, check = HasCheck;
            if (const TRarStatus s = ParseFile5(b, part); s != TRarStatus::Ok) return s;
            // The cipher runs on across parts: the first part's parameters stay.
            std::memcpy(Salt, salt, 16);
            std::memcpy(Iv, iv, 16);
            UseMac = mac;
            HasCheck = check;
        } else {
            // Only 8 salt bytes matter for RAR 4, but the whole 16-byte array is saved and
            // restored.
            uint8_t salt[16];
            std::memcpy(salt, Salt, 16);
            const bool had = HasSalt3;
            if (const TRarStatus s = ParseFile4(b, part); s != TRarStatus::Ok) return s;
            std::memcpy(Salt, salt, 16);
            HasSalt3 = had;
        }
        if (!part.SplitBefore) return TRarStatus::BadData;
        // Each part's CRC and hash replace the entry's, so after the last part the entry holds the
        // last part's values, which Verify checks.
        Entry.Crc = part.Crc;
        Entry.HasCrc = part.HasCrc;
        if (part.HasHash) {
            std::memcpy(Entry.Hash, part.Hash, 32);
            Entry.HasHash = true;
        }
        Entry.SplitAfter = part.SplitAfter;
        Entry.PackSize += part.PackSize;
        DataPos = b.DataPos;
        DataLeft = b.DataSize;
        Next = b.Next;
        return TRarStatus::Ok;
    }

    // Past the current entry's remaining parts, without their data.
    TRarStatus SkipParts() {
        // Only the headers of the remaining parts are walked; their data is never read.
        while (Entry.SplitAfter)
            if (const TRarStatus s = NextPart(); s != TRarStatus::Ok) return s;
        Pos = Next;
        return TRarStatus::Ok;
    }
};

namespace {

// The packed bytes of the current entry, part after part, deciphered.
class TPartSource final : public TPackedSource {
public:
    explicit TPartSource(TRarArchive::TState& s) : S(s) {}
    enum class TCipher { None, Aes, Rar20 };
    TCipher Cipher = TCipher::None;
    TAesCbc Aes;
    TRar20Cipher Rar20;

    size_t Read(uint8_t* out, size_t n) override {
        if (Cipher == TCipher::None) return ReadRaw(out, n);
        // Whole cipher blocks only; a part may end inside one.
        size_t done = 0;
        while (done < n) {
            if (FReadyAt < FReady) {
                const size_t k = std::min(n - done, FReady - FReadyAt);
                std::memcpy(out + done, FBuf + FReadyAt, k);
                FReadyAt += k;
                done += k;
                continue;
            }
            // Move the partial block to the front and read behind it.
            std::memmove(FBuf, FBuf + FReady, FRaw - FReady);
            FRaw -= FReady;
            FReady = FReadyAt = 0;
            const size_t got = ReadRaw(FBuf + FRaw, sizeof FBuf - FRaw);
            FRaw += got;
            const size_t whole = FRaw & ~size_t(15);
            // Fewer than 16 bytes left at the end of the data are never deciphered or returned.
            if (whole == 0) break;
            // Aes is not re-initialised between calls, so the CBC chain runs on across reads and
            // parts.
            if (Cipher == TCipher::Aes)
                Aes.Decrypt(FBuf, whole);
            else
                Rar20.Decrypt(FBuf, whole);
            FReady = whole;
        }
        return done;
    }

    // An archive-level cause of a read failure; Process reports it in place of the decoder's
    // fault.
    TRarStatus Status = TRarStatus::Ok;

private:
    size_t ReadRaw(uint8_t* out, size_t n) {
        // When a part's data runs out, ReadRaw moves to the next part; the entry ends only after
        // the last part.
        while (S.DataLeft == 0) {
            if (!S.Entry.SplitAfter) return 0;
            const TRarStatus s = S.NextPart();
            if (s != TRarStatus::Ok) {
                Status = s;
                // Fail unwinds through the decoder to the catch in Process.
                Fail(TRarFault::Read);
            }
        }
        const size_t k = size_t(std::min<uint64_t>(n, S.DataLeft));
        if (!S.ReadAt(S.DataPos, out, k)) {
            Status = TRarStatus::Read;
            Fail(TRarFault::Read);
        }
        S.DataPos += int64_t(k);
        S.DataLeft -= k;
        return k;
    }

    TRarArchive::TState& S;
    // 16 bytes of slack hold the partial cipher block carried over from the last read.
    uint8_t FBuf[kReadBlock + 16];
    size_t FRaw = 0, FReady = 0, FReadyAt = 0;
};

// Output that is discarded: used to move a solid stream past an entry.
class TNullSink final : public TUnpackSink {
public:
    bool Write(const uint8_t*, size_t) override { return true; }
};

class TCrcSink final : public TUnpackSink {
public:
    bool Write(const uint8_t* data, size_t n) override {
        // A running CRC32; Next finishes it by XOR with kCrc32Start before it calls Verify.
        Crc = UpdateCrc32(Crc, data, long(n));
        return true;
    }
    uint32_t Crc = kCrc32Start;
};

}  // namespace

TRarArchive::TRarArchive() : F(std::make_unique<TState>(*this)) {}
TRarArchive::~TRarArchive() = default;

const TRarFlags& TRarArchive::Flags() const { return F->Flags; }
const std::string& TRarArchive::VolumeName() const { return F->Volume; }
const TRarEntry& TRarArchive::Entry() const { return F->Entry; }

TRarStatus TRarArchive::Open(const std::string& path) {
    TState& s = *F;
    // The first volume may have its marker after a stub.
    TRarStatus st = s.OpenVolume(path, true);
    if (st != TRarStatus::Ok) return st;
    // The archive header: volume flags, naming.
    TState::TBlock b;
    // The archive header is read here only to learn the flags; Pos is left at it, so NextFileBlock
    // reads it again.
    st = s.Flags.Rar5 ? s.ReadBlock5(s.Pos, b) : s.ReadBlock4(s.Pos, b);
    if (st != TRarStatus::Ok) return TRarStatus::BadArchive;
    bool later = false;
    if (!s.Flags.Rar5 && b.Type == 0x73) {
        const uint16_t flags = uint16_t(b.Flags);
        s.Flags.Volume = flags & 0x0001;
        s.Flags.Solid = flags & 0x0008;
        s.Flags.FirstVolume = flags & 0x0100;
        s.Flags.HeadersEncrypted = flags & 0x0080;
        s.PartNames = flags & 0x0010;
        // A volume that is not the first one means the set was opened at a later volume.
        later = s.Flags.Volume && !s.Flags.FirstVolume;
    } else if (s.Flags.Rar5 && b.Type == 1) {
        const uint8_t* q = b.Head.data() + b.Body;
        const uint8_t* end = b.Head.data() + b.ExtraAt;
        uint64_t af = 0, volNo = 0;
        RarVint(q, end, af);
        if (af & 2) RarVint(q, end, volNo);
        s.Flags.Volume = af & 1;
        s.Flags.Solid = af & 4;
        s.Flags.FirstVolume = s.Flags.Volume && volNo == 0;
        s.PartNames = true;
        later = s.Flags.Volume && volNo > 0;
    } else if (s.Flags.Rar5 && b.Type == 4) {
        // A RAR 5 encryption header is parsed later by NextFileBlock, which asks for the password.
        s.Flags.HeadersEncrypted = true;
    }
    if (later) {
        // Opened at a later volume: the set is read from its first.
        const std::string first = FirstRarVolumeName(path);
        if (!first.empty() && ::access(first.c_str(), R_OK) == 0) {
            TRarFlags keep = s.Flags;
            // The first volume must have its marker at offset 0 and the same format. If it cannot
            // be opened, the flags are restored and the given path is opened again.
            if (s.OpenVolume(first, false) == TRarStatus::Ok) {
                s.Flags.FirstVolume = true;
            } else {
                s.Flags = keep;
                if (s.OpenVolume(path, true) != TRarStatus::Ok) return TRarStatus::BadArchive;
            }
        }
    }
    // The marker stands right before the first block.
    if (!s.Flags.Rar5 && !s.Flags.HeadersEncrypted)
        LearnRarNames([&s](int64_t pos, void* buffer, int count) {
            return count >= 0 && s.ReadAt(pos, buffer, size_t(count));
        }, s.VolumeSize, s.Pos - 7, s.Names);
    return TRarStatus::Ok;
}

TRarStatus TRarArchive::Next(TRarEntry& entry) {
    TState& s = *F;
    // The caller passed over the previous entry without calling Process.
    if (s.Pending) {
        s.Pending = false;
        // A solid stream needs every entry decoded to reach the next one.
        const bool decode = !s.Entry.Dir && s.Entry.PackSize > 0 && (s.Flags.Solid || s.Entry.Solid) &&
                            s.Entry.Method != 0x30;
        if (decode) {
            // An enciphered entry passed over opens the stream for the ones
            // after it: its password is found as for one processed, by its
            // check.
            for (int round = 0;; ++round) {
                // Process needs Pending set, including on each retry.
                s.Pending = true;
                TCrcSink crc;
                const bool check = s.Entry.Encrypted;
                // For ciphered entries the output is checksummed, so a wrong password that decodes
                // without error still shows up in the CRC.
                const TRarStatus r = Process(check ? &crc : nullptr);
                // A stop request and a broken volume chain end Next at once; other errors of the
                // passed-over entry are ignored.
                if (r == TRarStatus::Stopped || r == TRarStatus::BrokenChain) return r;
                const bool wrong = check && (r == TRarStatus::BadPassword ||
                                             (r == TRarStatus::Ok && !Verify(crc.Crc ^ kCrc32Start, nullptr)));
                // A retry happens only while RetryWithNewPassword can rewind, that is, for a
                // ciphered entry that does not go on from an earlier solid entry.
                if (!wrong || round >= kMaxPasswordRounds || !RetryWithNewPassword()) break;
            }
        } else if (const TRarStatus r = s.SkipParts(); r != TRarStatus::Ok) {
            return r;
        }
    }
    for (;;) {
        TState::TBlock b;
        const TRarStatus st = s.NextFileBlock(b);
        if (st != TRarStatus::Ok) return st;
        // Pos moves past the entry's data now; Process reads that data through DataPos and
        // DataLeft.
        s.Pos = b.Next;
        TRarEntry e;
        if (s.Flags.Rar5) {
            if (const TRarStatus p = s.ParseFile5(b, e); p != TRarStatus::Ok) return p;
        } else if (const TRarStatus p = s.ParseFile4(b, e); p != TRarStatus::Ok) {
            return p;
        }
        // The rest of an entry that began in a volume before.
        if (e.SplitBefore) continue;
        s.Entry = e;
        s.DataPos = b.DataPos;
        s.DataLeft = b.DataSize;
        s.Next = b.Next;
        s.HaveHashKey = false;
        s.Pending = true;
        s.KeepStart();
        entry = e;
        return TRarStatus::Ok;
    }
}

TRarStatus TRarArchive::Process(TUnpackSink* sink) {
    TState& s = *F;
    // Process works on the entry that Next returned, and only once.
    if (!s.Pending) return TRarStatus::BadArchive;
    s.Pending = false;
    TRarEntry& e = s.Entry;
    // Directories have no data, but their parts are still walked so that Pos lands after them.
    if (e.Dir) return s.SkipParts();
    TNullSink null;
    TUnpackSink& out = sink ? *sink : null;
    TPartSource source(s);
    // An entry that does not go on from an earlier one starts a new stream, which clears
    // StreamLost.
    if (!e.Solid) s.StreamLost = false;
    if (e.Encrypted) {
        if (e.Solid && s.StreamLost) {
            s.SkipParts();
            return TRarStatus::MissingPassword;
        }
        if (const TRarStatus p = s.NeedPassword(); p != TRarStatus::Ok) {
            // Without a password this entry stays undecoded, which loses the rest of a solid
            // stream.
            s.StreamLost = true;
            s.SkipParts();
            return p;
        }
        bool ok = false;
        TPartSource::TCipher cipher = TPartSource::TCipher::Aes;
        if (s.Flags.Rar5) {
            const TRar5Keys* k = s.Key5(s.Password, s.Salt, s.Kdf);
            // A check value that disagrees: nothing is decoded yet, so the
            // next password is asked for at once, in a solid stream too.
            for (int round = 0; k && s.HasCheck && std::memcmp(k->Check, s.Check, 8) != 0; ++round) {
                s.ForgetPassword();
                // After kMaxPasswordRounds mismatches the answer is BadPassword.
                const TRarStatus p = round < kMaxPasswordRounds ? s.NeedPassword() : TRarStatus::BadPassword;
                if (p != TRarStatus::Ok) {
                    s.StreamLost = true;
                    s.SkipParts();
                    return p;
                }
                k = s.Key5(s.Password, s.Salt, s.Kdf);
            }
            if (k) {
                // The hash key is kept for Verify's keyed checksum.
                std::memcpy(s.HashKey, k->HashKey, 32);
                s.HaveHashKey = true;
                ok = source.Aes.Init(k->Key, 256, s.Iv);
            }
        } else if (e.Version >= 29 && s.HasSalt3) {
            const auto& k = s.Key3(s.Password, s.Salt);
            ok = source.Aes.Init(k.Key, 128, k.Iv);
        } else if (e.Version >= 29) {
            // RAR 3 without a salt: the key of an empty salt.
            const uint8_t zero[8] = {};
            const auto& k = s.Key3(s.Password, zero);
            ok = source.Aes.Init(k.Key, 128, k.Iv);
        } else if (e.Version == 20 || e.Version == 26) {
            source.Rar20.SetKey(s.Password);
            cipher = TPartSource::TCipher::Rar20;
            ok = true;
        } else {
            s.SkipParts();
            return TRarStatus::Unsupported;  // the RAR 1.5 cipher
        }
        // Every failure path here walks the remaining parts, so the next call to Next starts at
        // the right block.
        if (!ok) {
            s.SkipParts();
            return TRarStatus::Unsupported;
        }
        source.Cipher = cipher;
    }
    TRarStatus result = TRarStatus::Ok;
    // Data said to run past the end of its volume: the volume is cut short.
    if (s.DataPos + int64_t(s.DataLeft) > s.VolumeSize) {
        s.SkipParts();
        return TRarStatus::Read;
    }
    try {
        const uint64_t size = e.UnpSize;
        const bool solid = e.Solid;
        // Stored data is copied as it comes. Data that ends short of a known size is Truncated,
        // which FaultStatus reports as BadData. With an unknown size, size is UINT64_MAX and the
        // loop runs until the source is empty.
        if (e.Method == 0x30) {
            uint8_t buf[kReadBlock];
            uint64_t left = size;
            while (left > 0) {
                const size_t n = source.Read(buf, size_t(std::min<uint64_t>(left, sizeof buf)));
                if (n == 0) break;
                if (!out.Write(buf, n)) Fail(TRarFault::Stopped);
                left -= n;
            }
            if (left > 0 && !e.UnknownSize) Fail(TRarFault::Truncated);
        } else if (s.Flags.Rar5) {
            // RAR 5 accepts only version 50 and methods 0x30–0x35.
            if (e.Version != 50 || e.Method > 0x35) Fail(TRarFault::Unsupported);
            // A dictionary above 4 GiB, including the UINT64_MAX from ParseFile5, is refused.
            if (e.Dictionary > kMaxDictionary5) Fail(TRarFault::Unsupported);
            if (!s.Lz5) s.Lz5 = std::make_unique<TRar5Decoder>();
            if (!s.Lz5->Prepare(e.Dictionary, solid, size)) Fail(TRarFault::NoMemory);
            s.Lz5->Decode(source, size, out);
        } else if (e.Version == 29 || e.Version == 36) {
            if (!s.Lz3) s.Lz3 = std::make_unique<TRar3Decoder>();
            if (!s.Lz3->Prepare(e.Dictionary, solid, size)) Fail(TRarFault::NoMemory);
            s.Lz3->Decode(source, size, out);
        } else if (e.Version == 20 || e.Version == 26) {
            if (!s.Lz20) s.Lz20 = std::make_unique<TRar20Decoder>();
            if (!s.Lz20->Prepare(e.Dictionary, solid, size)) Fail(TRarFault::NoMemory);
            s.Lz20->Decode(source, size, out);
        } else if (e.Version == 15) {
            if (!s.Lz15) s.Lz15 = std::make_unique<TRar15Decoder>();
            if (!s.Lz15->Prepare(e.Dictionary, solid, size)) Fail(TRarFault::NoMemory);
            s.Lz15->Decode(source, size, out);
        } else {
            Fail(TRarFault::Unsupported);
        }
    } catch (const TRarError& err) {
        // A part or volume failure recorded by the source, such as BrokenChain, wins over the
        // decoder's generic Read fault.
        result = source.Status != TRarStatus::Ok ? source.Status : FaultStatus(err.Fault);
    } catch (const std::bad_alloc&) {
        result = TRarStatus::NoMemory;
    }
    // Enciphered data that decodes as garbage is reported as a wrong password.
    if (result == TRarStatus::BadData && e.Encrypted) result = TRarStatus::BadPassword;
    // After a broken chain or a stop request the remaining parts are not walked.
    if (result == TRarStatus::BrokenChain || result == TRarStatus::Stopped) return result;
    // A failure to skip the remaining parts is reported only when decoding itself succeeded.
    if (const TRarStatus r = s.SkipParts(); r != TRarStatus::Ok && result == TRarStatus::Ok) result = r;
    // The password is forgotten, so the next Process or retry asks for a new one.
    if (result == TRarStatus::BadPassword) s.ForgetPassword();
    return result;
}

bool TRarArchive::RetryWithNewPassword() {
    TState& s = *F;
    const TState::TEntryStart& k = s.Start;
    // The first entry of a solid stream starts the decoder afresh: it can
    // be read again as any entry that stands alone.
    if (!k.Valid || !k.Entry.Encrypted || k.Entry.Solid || s.Volume != k.Volume) return false;
    s.ForgetPassword();
    s.Entry = k.Entry;
    s.DataPos = k.DataPos;
    s.DataLeft = k.DataLeft;
    s.Next = k.Next;
    // Pos is set after the entry's first part; SkipParts and NextPart move on from Next.
    s.Pos = k.Next;
    s.HasSalt3 = k.HasSalt3;
    s.HasCheck = k.HasCheck;
    s.UseMac = k.UseMac;
    std::memcpy(s.Salt, k.Salt, 16);
    std::memcpy(s.Iv, k.Iv, 16);
    std::memcpy(s.Check, k.Check, 8);
    s.Kdf = k.Kdf;
    s.HaveHashKey = false;
    // Pending makes the next Process read the entry again from its first part with the new
    // password.
    s.Pending = true;
    return true;
}

bool TRarArchive::Verify(uint32_t crc, const uint8_t* hash) const {
    const TState& s = *F;
    const TRarEntry& e = s.Entry;
    // The stored checksums are keyed only for RAR 5 ciphered entries with the MAC flag whose hash
    // key was derived in Process.
    const bool mac = e.Encrypted && s.Flags.Rar5 && s.UseMac && s.HaveHashKey;
    if (e.HasCrc) {
        const uint32_t want = mac ? Rar5MacCrc(s.HashKey, crc) : crc;
        if (want != e.Crc) return false;
    }
    // The hash is compared only when both a stored hash and a computed one exist; an entry with
    // neither checksum passes.
    if (e.HasHash && hash) {
        uint8_t h[32];
        std::memcpy(h, hash, 32);
        if (mac) Rar5MacHash(s.HashKey, h);
        if (std::memcmp(h, e.Hash, 32) != 0) return false;
    }
    return true;
}

}  // namespace telvo::arc::rar
