#include "archive/kinds/lha/lhakind.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/streams.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/arcutil.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// 0xFF parts folders in LHA names and folder headers: it is no byte of a
// character in any code page LHA was used with (second bytes of CP932 end at
// 0xFC), so it is a separator wherever it stands. A "\" is left to the
// name's decoder, which parts folders once the name is read in its code page
// (in CP932 it may be a character's second byte).
std::string LhaPath(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (uint8_t(c) == 0xFF) c = '/';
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

// The bytes of s one character at a time in the code page: f(i, n) for the
// n bytes (1 or 2) at i, until f answers false.
template <class F>
void EachChar(const std::string& s, bool unicode, const std::string& codePage, F f) {
    const bool sjis = !unicode && codePage == "CP932";
    const bool dbcs = sjis || (!unicode && (codePage == "CP949" || codePage == "CP950" || codePage == "GB18030"));
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        const bool lead = sjis ? (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) : c >= 0x81 && c <= 0xFE;
        const size_t n = dbcs && lead && i + 1 < s.size() ? 2 : 1;
        if (!f(i, n)) return;
        i += n;
    }
}

// The first "|" of a name that is not the second byte of a double-byte
// character in the code page (CP932 "ポ" is 83 7C).
size_t LinkBar(const std::string& s, bool unicode, const std::string& codePage) {
    size_t bar = std::string::npos;
    EachChar(s, unicode, codePage, [&](size_t i, size_t n) {
        if (n == 1 && s[i] == '|') bar = i;
        return bar == std::string::npos;
    });
    return bar;
}

// Whether the name ends in a folder separator of its own.
bool EndsInSeparator(const std::string& s, bool unicode, const std::string& codePage) {
    bool separator = false;
    EachChar(s, unicode, codePage, [&](size_t i, size_t n) {
        separator = n == 1 && (s[i] == '/' || s[i] == '\\');
        return true;
    });
    return separator;
}

// A name field ends at a zero byte; Amiga and MorphOS programs put the
// file's comment after it.
std::string NameOf(const std::string& field, std::string& comment) {
    const size_t zero = field.find('\0');
    if (zero == std::string::npos) return field;
    comment = field.substr(zero + 1);
    while (!comment.empty() && comment.back() == '\0') comment.pop_back();
    return field.substr(0, zero);
}

// Hosts whose attribute byte is the MS-DOS one: no system named (level 0),
// MS-DOS, OS/2 and Windows.
bool DosAttributes(uint8_t osId) { return osId == 0 || osId == 'M' || osId == '2' || osId == 'w' || osId == 'W'; }
}  // namespace

char TLhaHeader::Letter() const {
    if (Method.size() != 5 || Method[0] != '-' || Method[4] != '-') return 0;
    // LArc's and PMarc's stored methods.
    if (Method == "-lz4-" || Method == "-pm0-") return '0';
    if (Method.compare(0, 3, "-lh") != 0) return 0;
    const char c = Method[3];
    if (c == 'd' || c == '0' || c == '1' || (c >= '4' && c <= '7')) return c;
    return 0;
}

namespace {
// What the extended headers of one header say.
struct TExtFields {
    std::string Name, Folder, UName, UFolder, Comment;
    int64_t CrcField = -1;  // offset in the header of the header CRC
    bool Symlink = false, HasUnixTime = false, Has64 = false, HasDosAttr = false;
    int64_t UnixTime = 0, Packed64 = 0, Unpacked64 = 0;
    uint8_t DosAttr = 0;
    uint16_t UnixMode = 0;
    int64_t Total = 0;  // bytes of extended headers
    int64_t End = 0;    // where they end
};

// The chain of extended headers from extPos (first size nextSize, fields of
// sizeWidth bytes), within limit. mem: the header's bytes from pos, or empty
// to read them.
bool ReadExts(const TLhaReadAt& readAt, int64_t pos, const std::vector<uint8_t>& mem, int64_t extPos,
              int64_t limit, uint32_t nextSize, int sizeWidth, TExtFields& x) {
    std::vector<uint8_t> d;
    for (int count = 0; nextSize != 0; ++count) {
        if (count >= kMaxExtHeaders || nextSize < uint32_t(1 + sizeWidth) || extPos + nextSize > limit) return false;
        d.resize(nextSize);
        if (mem.empty()) {
            if (!readAt(extPos, d.data(), d.size())) return false;
        } else {
            std::memcpy(d.data(), mem.data() + (extPos - pos), d.size());
        }
        const std::string data(reinterpret_cast<const char*>(d.data() + 1), d.size() - 1 - size_t(sizeWidth));
        switch (d[0]) {
            case 0x00:
                if (data.size() >= 2) x.CrcField = extPos - pos + 1;
                break;
            case 0x01: x.Name = NameOf(data, x.Comment); break;
            case 0x02: x.Folder = data; break;
            case 0x40:
                if (!data.empty()) {
                    x.HasDosAttr = true;
                    x.DosAttr = d[1];
                }
                break;
            case 0x42:
                // 64-bit sizes: packed, then unpacked.
                if (data.size() >= 16 && GetLE64(d.data() + 1) < uint64_t(1) << 62 &&
                    GetLE64(d.data() + 9) < uint64_t(1) << 62) {
                    x.Has64 = true;
                    x.Packed64 = int64_t(GetLE64(d.data() + 1));
                    x.Unpacked64 = int64_t(GetLE64(d.data() + 9));
                }
                break;
            case 0x44: x.UName = Utf16ToUtf8(data); break;
            case 0x45: x.UFolder = Utf16ToUtf8(data); break;
            case 0x50:
                if (data.size() >= 2) x.UnixMode = GetLE16(d.data() + 1);
                if (data.size() >= 2 && (GetLE16(d.data() + 1) & 0xF000) == 0xA000) x.Symlink = true;
                break;
            case 0x54:
                if (data.size() >= 4) {
                    x.HasUnixTime = true;
                    x.UnixTime = GetLE32(d.data() + 1);
                }
                break;
            default: break;
        }
        x.Total += nextSize;
        extPos += nextSize;
        nextSize = sizeWidth == 2 ? GetLE16(d.data() + d.size() - 2) : GetLE32(d.data() + d.size() - 4);
    }
    x.End = extPos;
    return true;
}

// A level-2 or level-3 header of total bytes: its extended headers and its CRC.
bool ReadLongHeader(const TLhaReadAt& readAt, int64_t pos, int64_t total, size_t first, int sizeWidth,
                    std::vector<uint8_t>& base, TExtFields& x) {
    if (total < int64_t(first) || total > kMaxExtTotal) return false;
    base.resize(size_t(total));
    if (!readAt(pos, base.data(), base.size())) return false;
    const uint32_t nextSize = sizeWidth == 2 ? GetLE16(base.data() + first - 2) : GetLE32(base.data() + first - 4);
    x = TExtFields{};
    if (!ReadExts(readAt, pos, base, pos + int64_t(first), pos + total, nextSize, sizeWidth, x)) return false;
    if (x.CrcField < 0) return true;
    std::vector<uint8_t> check = base;
    check[size_t(x.CrcField)] = check[size_t(x.CrcField) + 1] = 0;
    return uint16_t(UpdateCrc16(0, check.data(), long(check.size()))) == GetLE16(base.data() + x.CrcField);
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
    TExtFields x;
    std::string name;
    if (h.Level <= 1) {
        const int hsize = b[0];
        const int n = b[21];
        // Early level-0 headers end with the name, before the data CRC; their
        // size says so.
        h.HasCrc = !(h.Level == 0 && hsize == 20 + n);
        if (h.HasCrc && hsize < 22 + n + (h.Level == 1 ? 3 : 0)) return TLhaRead::Bad;
        base.resize(size_t(2 + hsize));
        if (!readAt(pos, base.data(), base.size())) return TLhaRead::Bad;
        uint8_t sum = 0;
        for (size_t i = 2; i < base.size(); ++i) sum = uint8_t(sum + base[i]);
        if (sum != base[1]) return TLhaRead::Bad;
        name = NameOf(std::string(reinterpret_cast<const char*>(base.data() + 22), size_t(n)), h.Comment);
        if (h.HasCrc) h.Crc = GetLE16(base.data() + 22 + n);
        h.DosTime = GetLE32(b + 15);
        if (h.Level == 0) {
            // The Unix extension: os id, minor version, time, mode, uid, gid.
            const size_t e = size_t(24 + n);
            if (base.size() >= e + 6 && base[e] == 'U') {
                h.OsId = 'U';
                h.HasUnixTime = true;
                h.UnixTime = GetLE32(base.data() + e + 2);
                if (base.size() >= e + 8) h.UnixMode = GetLE16(base.data() + e + 6);
                if ((h.UnixMode & 0xF000) == 0xA000) h.IsSymlink = true;
            } else if (base.size() > e) {
                h.OsId = base[e];
            }
            h.DataPos = pos + 2 + hsize;
        } else {
            h.OsId = base[size_t(24 + n)];
            const int64_t extPos = pos + 2 + hsize;
            if (!ReadExts(readAt, pos, {}, extPos, extPos + std::min<int64_t>(packed, kMaxExtTotal),
                          GetLE16(base.data() + base.size() - 2), 2, x))
                return TLhaRead::Bad;
            // The packed size there counts the extended headers.
            if (x.Total > packed) return TLhaRead::Bad;
            packed -= x.Total;
            h.DataPos = x.End;
        }
        if (!x.Name.empty()) {
            name = x.Name;
            h.Comment = x.Comment;
        }
    } else if (h.Level == 2 || h.Level == 3) {
        int64_t total;
        size_t first;
        int sizeWidth = 2;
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
        uint8_t os = 0;
        if (!readAt(pos + 23, &os, 1)) return TLhaRead::Bad;
        // OS-9/68K programs give a level-2 header's size 2 bytes short.
        if (!ReadLongHeader(readAt, pos, total, first, sizeWidth, base, x) &&
            !(h.Level == 2 && os == 'K' && ReadLongHeader(readAt, pos, total + 2, first, sizeWidth, base, x)))
            return TLhaRead::Bad;
        h.Crc = GetLE16(base.data() + 21);
        h.OsId = base[23];
        h.HasUnixTime = true;
        h.UnixTime = GetLE32(b + 15);
        h.DataPos = pos + int64_t(base.size());
        name = x.Name;
        h.Comment = x.Comment;
        if (x.Has64) {
            packed = x.Packed64;
            h.Unpacked = x.Unpacked64;
        }
    } else {
        return TLhaRead::Bad;
    }
    if (x.Symlink) h.IsSymlink = true;
    if (x.UnixMode) h.UnixMode = x.UnixMode;
    if (x.HasUnixTime) {
        h.HasUnixTime = true;
        h.UnixTime = x.UnixTime;
    }
    h.Packed = packed;
    h.Next = h.DataPos + packed;
    if (h.HasUnixTime) h.DosTime = FileTimeToDosDateTime(h.UnixTime);
    std::string full;
    if (!x.UName.empty() || !x.UFolder.empty()) {
        h.NameIsUnicode = true;
        // A part not given in UTF-16 is in the archive's code page.
        std::string f;
        if (x.UFolder.empty() && !x.Folder.empty()) {
            h.CodePagePart = LhaPath(x.Folder);
            if (!EndsInSeparator(h.CodePagePart, false, codePage)) h.CodePagePart += '/';
            f = ToUnixSlashes(DecodeInCodePage(codePage, h.CodePagePart));
        } else {
            f = x.UFolder;
        }
        if (x.UName.empty()) {
            h.CodePagePart += LhaPath(name);
            full = ToUnixSlashes(DecodeInCodePage(codePage, LhaPath(name)));
        } else {
            full = x.UName;
        }
        if (!f.empty() && f.back() != '/') f += '/';
        full = f + full;
    } else {
        std::string f = LhaPath(x.Folder);
        if (!f.empty() && !EndsInSeparator(f, false, codePage)) f += '/';
        full = f + LhaPath(name);
    }
    // A folder: "-lhd-"; a name ending in a separator with no data (Amiga
    // programs store empty folders so); or the MS-DOS folder attribute,
    // whose data are the folder's extended attributes (OS/2 programs).
    const uint8_t dosAttr = x.HasDosAttr ? x.DosAttr : h.Level <= 1 ? h.Attr : 0;
    h.IsFolder = h.Method == "-lhd-" || (h.Unpacked == 0 && EndsInSeparator(full, h.NameIsUnicode, codePage)) ||
                 ((x.HasDosAttr || h.Level <= 1) && DosAttributes(h.OsId) && (dosAttr & 0x10));
    // A Unix symbolic link: "-lhd-" with "name|target".
    const size_t bar = LinkBar(full, h.NameIsUnicode, codePage);
    if (h.Method == "-lhd-" && bar != std::string::npos) h.IsSymlink = true;
    if (h.IsSymlink) {
        h.IsFolder = false;
        if (bar != std::string::npos) {
            h.LinkTarget = full.substr(bar + 1);
            full.resize(bar);
        }
    }
    // A "\" at the end is left to the decoder, as every "\" is.
    if (h.IsFolder)
        while (!full.empty() && full.back() == '/') full.pop_back();
    h.Name = full;
    return TLhaRead::Ok;
}

std::string LhaEntryName(const TNameDecoder& names, const TLhaHeader& h, bool translate) {
    std::string name = names.Decode(h.Name, h.NameIsUnicode ? TNameDecoder::nfUtf8 : 0, translate);
    if (h.IsFolder)
        while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

void LearnLhaNames(const TLhaReadAt& readAt, int64_t pos, TNameDecoder& names) {
    names.Reset();
    TLhaHeader h;
    // The first headers tell the code page as well as all of them.
    for (int n = 0; n < 65536 && ReadLhaHeader(readAt, pos, h) == TLhaRead::Ok && h.Next > pos; ++n) {
        // A link's name and target as stored, however they are parted.
        const uint16_t host = h.OsId == 0 || h.OsId == 'M' ? TNameDecoder::nfSjisHost | TNameDecoder::nfOemHost
                              : DosAttributes(h.OsId)   ? TNameDecoder::nfOemHost
                              : h.OsId == 'U'           ? TNameDecoder::nfUnixHost
                                                        : 0;
        if (!h.NameIsUnicode)
            names.Learn(h.IsSymlink && !h.LinkTarget.empty() ? h.Name + "|" + h.LinkTarget : h.Name, host);
        else if (!h.CodePagePart.empty())
            names.Learn(h.CodePagePart, host);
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
        e.MethodNumber = uint8_t(h.IsFolder ? 'd' : h.Method.compare(0, 3, "-lh") == 0 ? h.Method[3] : h.Letter());
        e.FileComment = h.Comment;
        e.MethodName = arc.GetMethodName(e.MethodNumber, 0);
        // A link stored as a "-lhd-" entry carries the folder attribute.
        e.ExternalAttr = h.Level >= 2 ? 0 : h.IsSymlink ? h.Attr & ~0x10u : h.Attr;
        e.InternalAttr = 32;
        e.UnixMode = h.UnixMode;
        e.Link = h.IsSymlink;
        // Read as the names are, so it names the entry it points at.
        if (e.Link)
            e.LinkTarget = site.NameDecoder().Decode(h.LinkTarget, h.NameIsUnicode ? TNameDecoder::nfUtf8 : 0,
                                                     arc.TranslateOemChar);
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

namespace {
TProbeBid StubLha(TStream32& s, int64_t size, const std::vector<uint8_t>&) {
    if (size > 1949) {
        auto b = ProbeReadAt(s, 1947, 6);
        if (b.size() >= 5 && b[0] == '-' && b[1] == 'l' && b[2] == 'h' && b[4] == '-') return {kBidChecked, atLhaExe, 1945};
    }
    return {};
}

TProbeBid ScanLha(const TScanPlace& p) {
    TLhaHeader h;
    if (p.Pos >= 2 && p.Pos + 5 < p.FileSize && p.Has(1, "lh", 2) && p.Has(4, "-", 1) &&
        ReadLhaHeader(StreamReadAt(p.Stream), p.Pos - 2, h) == TLhaRead::Ok)
        return {kBidChecked, p.Pos == 2 ? atLha : atLhaExe, p.Pos - 2};
    return {};
}
}  // namespace

namespace {
// Some makers put a block of 128 zero bytes before the first header.
TProbeBid HeadLha(TRegisterArc&, const THeadPlace& p) {
    if (p.Exe || p.Lead == 0 || p.FileSize < 133 || p.Head.size() <= 134 || !IsLhaMethodId(p.Head.data() + 130))
        return {};
    return {kHeadBehindLead, atLha, 128};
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
        .MimeTypes = {"application/x-lha"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .Writers = {&kLha},
        .StubProbe = StubLha,
        .ScanProbes = {{'-', ScanLha}},
        .HeadProbe = HeadLha,
    };
    return kind;
}

}  // namespace telvo::arc
