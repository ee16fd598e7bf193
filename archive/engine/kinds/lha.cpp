#include "archive/engine/kinds/lha.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/kinds/kindutil.h"
#include "archive/formats/lha.h"

namespace telvo::arc {

namespace {
// Folder separators in an LHA name: 0xFF and "\" (not the second byte of a
// double-byte character) become "/". 0xFF is no byte of a character in any
// code page LHA was used with (second bytes of CP932 end at 0xFC): after a
// byte that would lead a CP932 character, as a CP866 "ы" does, it is still a
// separator. A "\" kept there is parted by the name's decoder unless the
// code page makes it a character's second byte.
std::string LhaPath(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = uint8_t(s[i]);
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < s.size() && uint8_t(s[i + 1]) != 0xFF) {
            r += s[i];
            r += s[++i];
        } else if (c == 0xFF || c == '\\') {
            r += '/';
        } else {
            r += char(c);
        }
    }
    return r;
}

std::string Utf16ToUtf8(const std::string& s) {
    std::string r;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        uint32_t c = uint8_t(s[i]) | (uint32_t(uint8_t(s[i + 1])) << 8);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < s.size()) {
            const uint32_t lo = uint8_t(s[i + 2]) | (uint32_t(uint8_t(s[i + 3])) << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c == 0xFFFF) c = '/';  // folder separator in the UTF-16 folder header
        AppendUtf8(r, char32_t(c));
    }
    return r;
}

// Sizes that a header may claim: far past any real header.
constexpr int64_t kMaxExtTotal = 1 << 20;
constexpr int kMaxExtHeaders = 4096;
}  // namespace

char TLhaHeader::Letter() const {
    if (Method.size() != 5 || Method.compare(0, 3, "-lh") != 0 || Method[4] != '-') return 0;
    const char c = Method[3];
    if (c == 'd' || c == '0' || c == '1' || (c >= '4' && c <= '7')) return c;
    return 0;
}

namespace {
// The first "|" of a name that is not the second byte of a double-byte
// character in the code page (CP932 "ポ" is 83 7C).
size_t LinkBar(const std::string& s, bool unicode, const std::string& codePage) {
    if (unicode) return s.find('|');
    const bool sjis = codePage == "CP932";
    const bool dbcs = sjis || codePage == "CP949" || codePage == "CP950" || codePage == "GB18030";
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = uint8_t(s[i]);
        if (c == '|') return i;
        const bool lead = sjis ? (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) : c >= 0x81 && c <= 0xFE;
        if (dbcs && lead && i + 1 < s.size()) ++i;
    }
    return std::string::npos;
}
}  // namespace

TLhaRead ReadLhaHeader(const TLhaReadAt& readAt, int64_t pos, TLhaHeader& h, const std::string& codePage) {
    h = TLhaHeader{};
    h.Pos = pos;
    uint8_t b[22];
    if (!readAt(pos, b, 1) || b[0] == 0) {
        // A level-2 header of 256 bytes or a multiple starts with a zero too.
        if (!readAt(pos, b, 22) || b[20] != 2 || b[2] != '-' || b[6] != '-') return TLhaRead::End;
    }
    if (!readAt(pos, b, 22)) return TLhaRead::Bad;
    if (b[2] != '-' || b[6] != '-') return TLhaRead::Bad;
    h.Level = b[20];
    h.Method.assign(reinterpret_cast<const char*>(b + 2), 5);
    int64_t packed = GetLE32(b + 7);
    h.Unpacked = GetLE32(b + 11);
    h.Attr = b[19];
    std::vector<uint8_t> base;
    int64_t extPos = 0, extLimit = 0;
    uint32_t nextSize = 0;
    int sizeWidth = 2;
    std::string name, folder, uName, uFolder;
    int64_t crcField = -1;  // offset in the header of the header CRC
    if (h.Level <= 1) {
        const int hsize = b[0];
        const int n = b[21];
        if (hsize < 22 + n + (h.Level == 1 ? 3 : 0)) return TLhaRead::Bad;
        base.resize(size_t(2 + hsize));
        if (!readAt(pos, base.data(), base.size())) return TLhaRead::Bad;
        uint8_t sum = 0;
        for (size_t i = 2; i < base.size(); ++i) sum = uint8_t(sum + base[i]);
        if (sum != base[1]) return TLhaRead::Bad;
        name.assign(reinterpret_cast<const char*>(base.data() + 22), size_t(n));
        h.Crc = GetLE16(base.data() + 22 + n);
        h.DosTime = GetLE32(b + 15);
        if (h.Level == 0) {
            // The Unix extension: os id, minor version, time, mode, uid, gid.
            const size_t e = size_t(24 + n);
            if (base.size() >= e + 6 && base[e] == 'U') {
                h.OsId = 'U';
                h.HasUnixTime = true;
                h.UnixTime = GetLE32(base.data() + e + 2);
                if (base.size() >= e + 8 && (GetLE16(base.data() + e + 6) & 0xF000) == 0xA000) h.IsSymlink = true;
            } else if (base.size() > e) {
                h.OsId = base[e];
            }
            h.DataPos = pos + 2 + hsize;
        } else {
            h.OsId = base[size_t(24 + n)];
            nextSize = GetLE16(base.data() + base.size() - 2);
            extPos = pos + 2 + hsize;
            extLimit = extPos + std::min<int64_t>(packed, kMaxExtTotal);
        }
    } else if (h.Level == 2 || h.Level == 3) {
        int64_t total;
        size_t first;
        if (h.Level == 2) {
            total = GetLE16(b);
            first = 26;
        } else {
            uint8_t t[32];
            if (GetLE16(b) != 4 || !readAt(pos, t, 32)) return TLhaRead::Bad;
            total = GetLE32(t + 24);
            first = 32;
            sizeWidth = 4;
        }
        if (total < int64_t(first) || total > kMaxExtTotal) return TLhaRead::Bad;
        base.resize(size_t(total));
        if (!readAt(pos, base.data(), base.size())) return TLhaRead::Bad;
        h.Crc = GetLE16(base.data() + 21);
        h.OsId = base[23];
        h.HasUnixTime = true;
        h.UnixTime = GetLE32(b + 15);
        nextSize = sizeWidth == 2 ? GetLE16(base.data() + first - 2) : GetLE32(base.data() + first - 4);
        extPos = pos + int64_t(first);
        extLimit = pos + total;
        h.DataPos = pos + total;
    } else {
        return TLhaRead::Bad;
    }
    // Extended headers: a type byte, its data, the size of the next one.
    int64_t extTotal = 0;
    std::vector<uint8_t> d;
    for (int count = 0; nextSize != 0; ++count) {
        if (count >= kMaxExtHeaders || nextSize < uint32_t(1 + sizeWidth) || extPos + nextSize > extLimit)
            return TLhaRead::Bad;
        d.resize(nextSize);
        if (h.Level <= 1) {
            if (!readAt(extPos, d.data(), d.size())) return TLhaRead::Bad;
        } else {
            std::memcpy(d.data(), base.data() + (extPos - pos), d.size());
        }
        const std::string data(reinterpret_cast<const char*>(d.data() + 1), d.size() - 1 - size_t(sizeWidth));
        switch (d[0]) {
            case 0x00:
                if (data.size() >= 2 && h.Level >= 2) crcField = extPos - pos + 1;
                break;
            case 0x01: name = data; break;
            case 0x02: folder = data; break;
            case 0x44: uName = Utf16ToUtf8(data); break;
            case 0x45: uFolder = Utf16ToUtf8(data); break;
            case 0x50:
                if (data.size() >= 2 && (GetLE16(d.data() + 1) & 0xF000) == 0xA000) h.IsSymlink = true;
                break;
            case 0x54:
                if (data.size() >= 4) {
                    h.HasUnixTime = true;
                    h.UnixTime = GetLE32(d.data() + 1);
                }
                break;
            default: break;
        }
        extTotal += nextSize;
        extPos += nextSize;
        nextSize = sizeWidth == 2 ? GetLE16(d.data() + d.size() - 2) : GetLE32(d.data() + d.size() - 4);
    }
    if (h.Level == 1) {
        // The packed size there counts the extended headers.
        if (extTotal > packed) return TLhaRead::Bad;
        packed -= extTotal;
        h.DataPos = extPos;
    } else if (h.Level >= 2 && crcField >= 0) {
        const uint16_t stored = GetLE16(base.data() + crcField);
        base[size_t(crcField)] = base[size_t(crcField) + 1] = 0;
        if (uint16_t(UpdateCrc16(0, base.data(), long(base.size()))) != stored) return TLhaRead::Bad;
    }
    h.Packed = packed;
    h.Next = h.DataPos + packed;
    if (h.HasUnixTime) h.DosTime = FileTimeToDosDateTime(h.UnixTime);
    std::string full;
    if (!uName.empty() || !uFolder.empty()) {
        h.NameIsUnicode = true;
        full = uName.empty() ? Cp437ToUtf8(LhaPath(name)) : uName;
        std::string f = uFolder.empty() ? Cp437ToUtf8(LhaPath(folder)) : uFolder;
        if (!f.empty() && f.back() != '/') f += '/';
        full = f + full;
    } else {
        std::string f = LhaPath(folder);
        if (!f.empty() && f.back() != '/') f += '/';
        full = f + LhaPath(name);
    }
    h.IsFolder = h.Method == "-lhd-";
    // A Unix symbolic link: "-lhd-" with "name|target".
    const size_t bar = LinkBar(full, h.NameIsUnicode, codePage);
    if (h.IsFolder && bar != std::string::npos) h.IsSymlink = true;
    if (h.IsSymlink) {
        h.IsFolder = false;
        if (bar != std::string::npos) {
            h.LinkTarget = full.substr(bar + 1);
            full.resize(bar);
        }
    }
    if (h.IsFolder)
        while (!full.empty() && full.back() == '/') full.pop_back();
    h.Name = full;
    return TLhaRead::Ok;
}

void LearnLhaNames(const TLhaReadAt& readAt, int64_t pos, TNameDecoder& names) {
    names.Reset();
    TLhaHeader h;
    // The first headers tell the code page as well as all of them.
    for (int n = 0; n < 65536 && ReadLhaHeader(readAt, pos, h) == TLhaRead::Ok && h.Next > pos; ++n) {
        // A link's name and target as stored, however they are parted.
        if (!h.NameIsUnicode) names.Learn(h.IsSymlink && !h.LinkTarget.empty() ? h.Name + "|" + h.LinkTarget : h.Name);
        pos = h.Next;
    }
    names.Settle();
}

bool IsLhaMethodId(const uint8_t* m) {
    if (m[0] != '-' || m[4] != '-') return false;
    // LHarc, LHA and LArc ids: "-lh0-" ... "-lh7-", "-lhd-", "-lzs-", "-lz5-", ...
    if (m[1] == 'l') return std::isalnum(m[2]) && std::isalnum(m[3]);
    // PMarc: "-pm0-", "-pm1-", "-pm2-", "-pms-"; PopCom: "-pc1-".
    if (m[1] == 'p' && m[2] == 'm') return m[3] == '0' || m[3] == '1' || m[3] == '2' || m[3] == 's';
    return m[1] == 'p' && m[2] == 'c' && m[3] == '1';
}

namespace {
// "-l" or "-p" at bytes 2 and 3: the start of a first header's method id.
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    const uint8_t dash = uint8_t(v >> 16), letter = uint8_t(v >> 24);
    if (dash == '-' && (letter == 'l' || (letter == 'p' && !exe))) return exe ? atLhaExe : atLha;
    return atNA;
}

// The whole method id of the first header.
bool ConfirmHead(TArcType, const std::vector<uint8_t>& head, size_t at) {
    return head.size() >= at + 22 && IsLhaMethodId(head.data() + at + 2);
}

class TLhaWalk final : public TFixedHeaderWalk {
public:
    TLhaWalk() : TFixedHeaderWalk(22) {}

    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        if (!TFixedHeaderWalk::Prepare(site, start, headerSize)) return false;
        LearnLhaNames(SiteReadAt(site), start, site.NameDecoder());
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        TLhaHeader h;
        const TLhaRead r = ReadLhaHeader(SiteReadAt(site), site.HeaderOffset(), h, site.NameDecoder().CodePage());
        if (r == TLhaRead::End) return false;
        if (r == TLhaRead::Bad) return site.BadHeader();
        site.HeaderSeen();
        site.SetNext(h.Next);
        e.FileCRC = h.Crc;
        e.FileDate = DosDateTimeToDateTime(h.DosTime);
        site.SetStoredName(h.Name, h.NameIsUnicode ? 0x0800 : 0);
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        e.PackedSize = h.Packed;
        e.UnpackedSize = h.Unpacked;
        e.MethodNumber = uint8_t(h.Method[3]);
        e.MethodName = arc.GetMethodName(e.MethodNumber, 0);
        // A link stored as a "-lhd-" entry carries the folder attribute.
        e.ExternalAttr = h.Level >= 2 ? 0 : h.IsSymlink ? h.Attr & ~0x10u : h.Attr;
        e.InternalAttr = 32;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(h.IsFolder, site.HeaderOffset());
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TLhaWalk>(); }

const TExtractorClass kUnLha{.Name = "TUnLha", .Make = NewComponent<TCustomDClass, TUnLha>};
const TWriterClass kLha{.Name = "TLha", .Type = atLha, .Make = NewComponent<TCustomCClass, TLha>};

std::string MethodName(const TRegisterArc&, int method, int, uint32_t) {
    if (method == 'd') return "<Dir>";
    if (method == '0') return "Stored";
    if (method >= '1' && method <= '7') return "Frozen-" + std::string(1, char(method));
    return "Unsupported";
}
}  // namespace

const TArcKind& LhaKind() {
    static const TArcKind kind{
        .Name = "LHA",
        .Types = {{.Type = atLha,
                   .DisplayName = "LHA       ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete,
                   .Extractor = &kUnLha,
                   .Writer = &kLha},
                  {.Type = atLhaExe,
                   .DisplayName = "LHA SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnLha,
                   .Stub = spOffsetStart},
                  {.Type = atLzh,
                   .DisplayName = "LZH       ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete,
                   .Extractor = &kUnLha,
                   .Writer = &kLha},
                  {.Type = atLzhExe,
                   .DisplayName = "LZH SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnLha,
                   .Stub = spOffsetStart}},
        .Extensions = {".lha", ".lzh"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .Writers = {&kLha},
    };
    return kind;
}

}  // namespace telvo::arc
