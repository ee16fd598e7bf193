/*
 * Turns the block headers of RAR 1.5-4.x and RAR 5 volumes into TRarBlock values through a
 * TRarReader callback, so any source of bytes can be walked. ReadRarBlock picks Block4 or Block5
 * by format, and each block tells its kind, where the next one starts and, for file blocks, a
 * TRarWalkEntry. WalkRarVolume feeds ReadRarBlock one block after another from RarFirstBlock. It
 * stops on a Stop block, an end block, enciphered headers or the entry cap. LearnRarNames runs the
 * same walk over RAR 4 volumes first, so the TNameDecoder can settle a code page before legacy
 * names are decoded, and NextRarVolumeName derives the following volume's name.
 */
#include "archive/kinds/rar/rarheaders.h"
#include "common/text.h"

#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

namespace {

const uint8_t kMark4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
const uint8_t kMark5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// No real header comes near this; a larger one is damage.
constexpr uint32_t kMaxHeader5 = 2 * 1024 * 1024;
// A volume with more file blocks than this is not walked further.
constexpr size_t kMaxEntries = 1000000;

// The RAR 4 header starts with a 2-byte check, then the type at byte 2, flags at 3 and the header
// size at 5. The default block is Stop, so every failed read or size check returns it.
TRarBlock Block4(const TRarReader& read, int64_t size, int64_t pos, bool translate, const TNameDecoder& names) {
    TRarBlock b;
    uint8_t h[40];
    if (pos + 7 > size || !read(pos, h, 7)) return b;
    const uint8_t type = h[2];
    const uint16_t flags = GetLE16(h + 3);
    const uint16_t headSize = GetLE16(h + 5);
    if (headSize < 7) return b;
    int64_t dataSize = 0;
    // Flag 0x8000, or any file block, puts a 4-byte data size right after the 7 fixed bytes; for
    // file blocks it is later replaced by the full packed size.
    const bool withData = (flags & 0x8000) || type == 0x74;
    if (withData) {
        uint8_t d[4];
        if (!read(pos + 7, d, 4)) return b;
        dataSize = GetLE32(d);
    }
    b.Kind = TRarBlockKind::Other;
    if (type == 0x73) {
        b.Kind = TRarBlockKind::Main;
        b.Volume = flags & 0x0001;
        b.Solid = flags & 0x0008;
        b.HeadersEncrypted = flags & 0x0080;
        b.FirstVolume = flags & 0x0100;
    } else if (type == 0x7B) {
        b.Kind = TRarBlockKind::End;
        b.NextVolume = flags & 0x0001;
    } else if (type == 0x74) {
        // A file header has 32 fixed bytes, so the whole run is reread from pos.
        if (headSize < 32 || !read(pos, h, 32)) return TRarBlock{};
        TRarWalkEntry& e = b.File;
        e.Offset = pos;
        e.Packed = GetLE32(h + 7);
        e.Unpacked = GetLE32(h + 11);
        e.HostOS = h[15];
        e.Crc = GetLE32(h + 16);
        e.DosTime = GetLE32(h + 20);
        e.Version = h[24];
        e.Method = h[25];
        const uint16_t nameSize = GetLE16(h + 26);
        e.Attr = GetLE32(h + 28);
        int64_t namePos = pos + 32;
        // Flag 0x0100 adds the high 32 bits of the packed and unpacked sizes at offset 32, and the
        // name moves 8 bytes on.
        if (flags & 0x0100) {
            uint8_t hi[8];
            if (headSize < 40 || !read(pos + 32, hi, 8)) return TRarBlock{};
            e.Packed |= int64_t(GetLE32(hi)) << 32;
            e.Unpacked |= int64_t(GetLE32(hi + 4)) << 32;
            namePos += 8;
        }
        // The name must lie wholly inside the header's stated size.
        if (namePos + nameSize > pos + headSize) return TRarBlock{};
        e.RawName.resize(nameSize);
        if (nameSize && !read(namePos, e.RawName.data(), nameSize)) return TRarBlock{};
        if (flags & 0x0200) {
            e.Unicode = true;
            // A zero byte splits an 8-bit name from its packed wide form, which DecodeUnicodeName
            // unpacks from the whole raw name.
            if (e.RawName.find('\0') != std::string::npos) {
                e.Name = Utf16ToUtf8(TZipCommon::DecodeUnicodeName(
                    reinterpret_cast<const uint8_t*>(e.RawName.data()), int(nameSize)));
            } else {
                // Without the packed form the stored name is UTF-8.
                e.Name = RarNameIsUtf8(e.RawName) ? e.RawName : Cp437ToUtf8(e.RawName);
            }
        } else {
            e.Name = RarLegacyName(names, e.RawName, translate);
        }
        e.Name = ToUnixSlashes(e.Name);
        e.SplitBefore = flags & 0x0001;
        e.SplitAfter = flags & 0x0002;
        e.Encrypted = flags & 0x0004;
        // A folder is marked three ways: all three dictionary-size flag bits set, a Unix mode of
        // type 0x4000 on host 3, or the DOS folder attribute 0x10 on other hosts.
        e.Dir = (flags & 0xE0) == 0xE0 || (e.HostOS == 3 && (e.Attr & 0xF000) == 0x4000) ||
                (e.HostOS != 3 && (e.Attr & 0x10));
        dataSize = e.Packed;
        b.Kind = TRarBlockKind::File;
    }
    b.Next = pos + headSize + (withData ? dataSize : 0);
    // Catches sizes whose sum would leave the walk in place or send it backwards, such as a 64-bit
    // packed size with its top bit set.
    if (b.Next <= pos) return TRarBlock{};
    return b;
}

// A RAR 5 header is a 4-byte CRC, the header size as a variable-length number, then that many
// header bytes. At least 6 bytes must be there for a size of up to two bytes; with a one-byte size
// the body starts at pos + 5.
TRarBlock Block5(const TRarReader& read, int64_t size, int64_t pos) {
    TRarBlock b;
    uint8_t pre[7];
    const int avail = int(std::min<int64_t>(7, size - pos));
    if (avail < 6 || !read(pos, pre, avail)) return b;
    const uint8_t* p = pre + 4;
    uint64_t headSize = 0;
    if (!RarVint(p, pre + avail, headSize) || headSize == 0 || headSize > kMaxHeader5) return b;
    const int64_t bodyAt = pos + (p - pre);
    if (bodyAt + int64_t(headSize) > size) return b;
    std::vector<uint8_t> head(headSize);
    if (!read(bodyAt, head.data(), int(headSize))) return b;
    const uint8_t* q = head.data();
    const uint8_t* end = q + headSize;
    uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
    // Type and header flags always come first. Flag 1 adds the extra area's size and flag 2 the
    // data size. The extra area must fit in what is left of the header.
    if (!RarVint(q, end, type) || !RarVint(q, end, flags) || ((flags & 1) && !RarVint(q, end, extraSize)) ||
        ((flags & 2) && !RarVint(q, end, dataSize)) || extraSize > uint64_t(end - q))
        return b;
    // The top bit is cleared so the size stays non-negative as int64_t.
    dataSize &= 0x7FFFFFFFFFFFFFFFull;
    // The extra area is the last extraSize bytes of the header.
    const uint8_t* extra = end - extraSize;
    b.Kind = TRarBlockKind::Other;
    // Archive flags: 1 a volume, 2 a volume number follows, 4 solid. Without a number volNo stays
    // 0, so a volume lacking it counts as the first.
    if (type == 1) {
        uint64_t af = 0, volNo = 0;
        if (!RarVint(q, end, af)) return TRarBlock{};
        if (af & 2) RarVint(q, end, volNo);
        b.Kind = TRarBlockKind::Main;
        b.Volume = af & 1;
        b.Solid = af & 4;
        b.FirstVolume = b.Volume && volNo == 0;
    } else if (type == 4) {  // the headers after this one are enciphered
        b.Kind = TRarBlockKind::Main;
        b.HeadersEncrypted = true;
    } else if (type == 5) {
        uint64_t ef = 0;
        RarVint(q, end, ef);
        b.Kind = TRarBlockKind::End;
        b.NextVolume = ef & 1;
    } else if (type == 2) {
        TRarWalkEntry& e = b.File;
        e.Offset = pos;
        uint64_t ff = 0, unpacked = 0, attr = 0, comp = 0, host = 0, nameLen = 0;
        if (!RarVint(q, end, ff) || !RarVint(q, end, unpacked) || !RarVint(q, end, attr)) return TRarBlock{};
        uint32_t mtime = 0;
        if (ff & 2) {
            if (end - q < 4) return TRarBlock{};
            mtime = GetLE32(q);
            q += 4;
        }
        e.HasCrc = ff & 4;
        if (ff & 4) {
            if (end - q < 4) return TRarBlock{};
            e.Crc = GetLE32(q);
            q += 4;
        }
        // The name must end before the extra area starts.
        if (!RarVint(q, end, comp) || !RarVint(q, end, host) || !RarVint(q, end, nameLen) || extra < q ||
            nameLen > uint64_t(extra - q))
            return TRarBlock{};
        e.RawName.assign(reinterpret_cast<const char*>(q), size_t(nameLen));
        e.Name = ToUnixSlashes(RarNameIsUtf8(e.RawName) ? e.RawName : Cp437ToUtf8(e.RawName));
        e.Unicode = true;
        e.Unpacked = (ff & 8) ? 0 : int64_t(unpacked & 0x7FFFFFFFFFFFFFFFull);
        e.Packed = int64_t(dataSize);
        e.Dir = ff & 1;
        // Host 1 (Unix) maps to RAR 4's host number 3; every other host becomes 2.
        e.HostOS = host == 1 ? 3 : 2;
        e.Attr = uint32_t(attr);
        e.Link = e.HostOS == 3 && (e.Attr & 0xF000) == 0xA000;
        // Compression info keeps the version in its low 6 bits and the method in bits 7-9.
        e.Version = uint8_t(comp & 0x3F);
        e.Method = uint8_t((comp >> 7) & 7);
        e.DosTime = (ff & 2) ? FileTimeToDosDateTime(int64_t(mtime)) : 0;
        // Header flags 0x0008 and 0x0010 say the data goes on from the previous volume or into the
        // next one.
        e.SplitBefore = flags & 0x0008;
        e.SplitAfter = flags & 0x0010;
        // Extra records: type 1 marks an enciphered file, type 3 holds its
        // times (the modification time as Unix seconds or a Windows file time),
        // type 5 makes it a link (also one marked as a folder).
        const uint8_t* x = extra;
        // Each record is a size (counted after the size field itself), a type and a body. A
        // malformed record ends the scan but keeps what was already read.
        while (x < end) {
            uint64_t recSize = 0, recType = 0;
            if (!RarVint(x, end, recSize) || recSize == 0 || recSize > uint64_t(end - x)) break;
            const uint8_t* recEnd = x + recSize;
            if (!RarVint(x, recEnd, recType)) break;
            if (recType == 1) e.Encrypted = true;
            if (recType == 5) {
                e.Link = true;
                uint64_t redirect = 0, redirectFlags = 0, length = 0;
                if (RarVint(x, recEnd, redirect) && RarVint(x, recEnd, redirectFlags) && RarVint(x, recEnd, length) &&
                    length <= uint64_t(recEnd - x) && redirect >= 1 && redirect <= 5) {
                    e.Redirect = uint8_t(redirect);
                    e.RedirectTarget.assign(reinterpret_cast<const char*>(x), size_t(length));
                }
            }
            uint64_t timeFlags = 0;
            // Time flags: 2 means a modification time is present, and 1 makes it 32-bit Unix
            // seconds instead of a 64-bit Windows file time.
            if (recType == 3 && RarVint(x, recEnd, timeFlags) && (timeFlags & 2)) {
                if ((timeFlags & 1) && recEnd - x >= 4) {
                    e.DosTime = FileTimeToDosDateTime(int64_t(GetLE32(x)));
                } else if (!(timeFlags & 1) && recEnd - x >= 8) {
                    const uint64_t ft = uint64_t(GetLE32(x)) | uint64_t(GetLE32(x + 4)) << 32;
                    // Windows file times count 100 ns ticks from 1601. For example, ft =
                    // 116444736000000000 gives 11644473600 seconds, minus the offset is Unix time
                    // 0.
                    e.DosTime = FileTimeToDosDateTime(int64_t(ft / 10000000) - 11644473600LL);
                }
            }
            x = recEnd;
        }
        b.Kind = TRarBlockKind::File;
    }
    b.Next = bodyAt + int64_t(headSize) + int64_t(dataSize);
    // Rejects a header size plus data size that would overflow past int64_t.
    if (b.Next <= pos || b.Next < bodyAt) return TRarBlock{};
    return b;
}

}  // namespace

// Takes at most ten bytes (shift 0 to 63). Bits past the 64th are dropped. Example: 0x96 0x01
// gives 0x16 | 1 << 7 = 150.
bool RarVint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 70 && p < end; shift += 7) {
        const uint8_t b = *p++;
        if (shift < 64) v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Classifies each lead byte as a 1- to 4-byte sequence and checks only that the continuation bytes
// have the 10xxxxxx pattern. An empty string counts as UTF-8.
bool RarNameIsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // For a multi-byte lead, fails when its continuation bytes would run past the end; for
        // ASCII the sum never reaches the limit.
        if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

int RarMarker(const TRarReader& read, int64_t start) {
    uint8_t m[8];
    if (!read(start, m, 7)) return 0;
    if (std::memcmp(m, kMark4, 7) == 0) return 4;
    // The RAR 5 marker shares its first seven bytes with kMark4's form except byte 6, so the
    // eighth byte is read only after those match.
    if (std::memcmp(m, kMark5, 7) == 0 && read(start + 7, m + 7, 1) && m[7] == 0) return 5;
    return 0;
}

std::string RarLegacyName(const TNameDecoder& names, const std::string& raw, bool translate) {
    // A legacy code page learnt from all names wins: a short name in it may
    // happen to be well-formed UTF-8 too (CP866 "Ёлка" is).
    const std::string& page = names.CodePage();
    // An empty page means no legacy code page was learnt.
    if ((page.empty() || page == "UTF-8") && RarNameIsUtf8(raw)) return ToUnixSlashes(raw);
    return names.Decode(raw, 0, translate);
}

void LearnRarNames(const TRarReader& read, int64_t size, int64_t start, TNameDecoder& names) {
    names.Reset();
    // Anything but a RAR 4 marker starts at size, so the loop is skipped, yet Reset and Settle
    // still run.
    int64_t pos = RarMarker(read, start) == 4 ? RarFirstBlock(start, false) : size;
    const TNameDecoder oem;
    // The first entries tell the code page as well as all of them.
    for (int n = 0; n < 65536 && pos < size; ++n) {
        // Names are read with a plain OEM decoder and without translation; only RawName feeds
        // Learn.
        const TRarBlock b = ReadRarBlock(read, size, pos, false, false, &oem);
        if (b.Kind == TRarBlockKind::Stop || b.Kind == TRarBlockKind::End || b.Next <= pos ||
            (b.Kind == TRarBlockKind::Main && b.HeadersEncrypted))
            break;
        if (b.Kind == TRarBlockKind::File && !b.File.Unicode) names.Learn(b.File.RawName);
        pos = b.Next;
    }
    names.Settle();
}

TRarBlock ReadRarBlock(const TRarReader& read, int64_t size, int64_t pos, bool rar5, bool translate,
                       const TNameDecoder* names) {
    // Stands in when the caller gives no decoder.
    static const TNameDecoder kOem;
    try {
        // Allocation of a large header buffer or name can throw; that becomes a Stop block.
        return rar5 ? Block5(read, size, pos) : Block4(read, size, pos, translate, names ? *names : kOem);
    } catch (const std::bad_alloc&) {
        return TRarBlock{};
    }
}

bool WalkRarVolume(TStream32& stream, int64_t start, bool translate, TRarVolumeInfo& info,
                   const TNameDecoder* names) {
    info = TRarVolumeInfo{};
    const int64_t size = stream.GetSize();
    // Reads only wholly inside the stream. A failed seek, a short read or a stream error all give
    // false.
    const TRarReader read = [&](int64_t pos, void* buf, int n) {
        try {
            return pos >= 0 && n >= 0 && pos + n <= size && stream.Seek(pos, soBeginning) == pos &&
                   stream.Read(buf, n) == n;
        } catch (const EStreamError&) {
            return false;
        }
    };
    const int kind = RarMarker(read, start);
    if (!kind) return false;
    info.Rar5 = kind == 5;
    int64_t pos = RarFirstBlock(start, info.Rar5);
    // Reaching kMaxEntries stops the walk without marking it damaged.
    while (info.Files.size() < kMaxEntries) {
        if (pos >= size) break;
        const TRarBlock b = ReadRarBlock(read, size, pos, info.Rar5, translate, names);
        if (b.Kind == TRarBlockKind::Stop) {
            info.Damaged = true;
            break;
        }
        if (b.Kind == TRarBlockKind::Main) {
            if (b.HeadersEncrypted) {
                info.HeadersEncrypted = true;
                break;
            }
            info.Volume = b.Volume;
            info.Solid = b.Solid;
            info.FirstVolume = b.FirstVolume;
        } else if (b.Kind == TRarBlockKind::End) {
            info.EndFound = true;
            info.NextVolume = b.NextVolume;
            break;
        } else if (b.Kind == TRarBlockKind::File) {
            info.Files.push_back(b.File);
        }
        pos = b.Next;
    }
    // True whenever a marker was found, even when the walk stopped at damage.
    return true;
}

std::string NextRarVolumeName(const std::string& name, bool partNames) {
    const size_t slash = name.find_last_of('/');
    const size_t fileAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string lower = LowerAscii(name);
    // The ".part" test looks at the whole lowered path, folders included.
    if (partNames || lower.rfind(".part") != std::string::npos) {
        // The digits right before the last extension, whatever their count.
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > fileAt) {
            size_t d = dot;
            while (d > fileAt && std::isdigit(uint8_t(name[d - 1]))) --d;
            // Digits before the last dot are counted up with carry: "a.part09.rar" gives
            // "a.part10.rar", and "a.part99.rar" gives "a.part100.rar".
            if (d < dot) {
                std::string digits = name.substr(d, dot - d);
                int i = int(digits.size()) - 1;
                for (; i >= 0; --i) {
                    if (digits[size_t(i)] == '9') {
                        digits[size_t(i)] = '0';
                    } else {
                        ++digits[size_t(i)];
                        break;
                    }
                }
                if (i < 0) digits.insert(digits.begin(), '1');
                return name.substr(0, d) + digits + name.substr(dot);
            }
        }
        // With partNames set, a name without such digits has no successor; otherwise the old
        // scheme is tried.
        if (partNames) return {};
    }
    const size_t dot = name.find_last_of('.');
    // The old scheme needs a three-character extension in the file name itself.
    if (dot == std::string::npos || dot < fileAt || name.size() - dot != 4) return {};
    std::string ext = name.substr(dot + 1);
    const char first = char(std::tolower(uint8_t(ext[0])));
    // ".rar" becomes ".r00", or ".R00" when its first letter is upper case.
    if (first == 'r' && LowerAscii(ext) == "rar") return name.substr(0, dot + 1) + (ext[0] == 'R' ? "R00" : "r00");
    if (!std::isdigit(uint8_t(ext[1])) || !std::isdigit(uint8_t(ext[2]))) return {};
    int n = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
    char letter = ext[0];
    // Counting past 99 moves to the next letter, so ".r99" gives ".s00", while ".z99" and ".Z99"
    // have no successor.
    if (n == 100) {
        n = 0;
        if (letter == 'z' || letter == 'Z') return {};
        ++letter;
    }
    char buf[4] = {letter, char('0' + n / 10), char('0' + n % 10), 0};
    return name.substr(0, dot + 1) + buf;
}

}  // namespace telvo::arc
