#include "archive/kinds/tar/tarkind.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/tar/untar.h"
#include "archive/engine/messages.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
constexpr uint64_t kMaxLongName = 1 << 20;    // GNU long names and pax records
constexpr int kMaxSparseBlocks = 1 << 16;     // extension blocks of one sparse member
constexpr size_t kMaxSparseRegions = 1 << 20;  // data regions of one sparse member

using TSparseMap = std::vector<std::pair<uint64_t, uint64_t>>;

std::string FieldText(const uint8_t* p, int width) {
    int n = 0;
    while (n < width && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), size_t(n));
}

bool AllZero(const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

uint64_t Blocks(uint64_t size) { return (size + 511) / 512; }

// A pax decimal (possibly signed, possibly with a fraction).
bool PaxNumber(const std::string& v, int64_t& out, bool allowNegative) {
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && v[i] == '-') {
        if (!allowNegative) return false;
        neg = true;
        ++i;
    }
    if (i >= v.size() || v[i] < '0' || v[i] > '9') return false;
    uint64_t x = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        if (x > (uint64_t(std::numeric_limits<int64_t>::max()) - 9) / 10) return false;
        x = x * 10 + uint64_t(v[i] - '0');
    }
    out = neg ? -int64_t(x) : int64_t(x);
    return true;
}

// The records "length key=value\n" of a pax extended header.
struct TPax {
    bool HavePath = false, HaveLink = false, HaveSize = false, HaveTime = false, Sparse = false;
    bool HaveSparseName = false;
    std::string Path, Link, SparseName;
    int64_t Size = 0, MTime = 0, RealSize = 0;
    // GNU's sparse forms: 0.0 gives offset/numbytes records in turn, 0.1
    // one "map" record, 1.0 (major 1) the map in front of the data.
    int64_t SparseMajor = -1;
    TSparseMap SparseMap;
    bool SparseMapBad = false;
    int64_t PendingOffset = -1;
};

// "offset,length,offset,length..." of a 0.1 sparse map.
bool ParseSparseList(const std::string& v, TSparseMap& map) {
    std::vector<uint64_t> numbers;
    size_t p = 0;
    while (p <= v.size()) {
        const size_t comma = std::min(v.find(',', p), v.size());
        int64_t n = 0;
        if (!PaxNumber(v.substr(p, comma - p), n, false)) return false;
        if (numbers.size() >= 2 * kMaxSparseRegions) return false;
        numbers.push_back(uint64_t(n));
        p = comma + 1;
    }
    if (numbers.size() % 2) return false;
    for (size_t i = 0; i < numbers.size(); i += 2) map.emplace_back(numbers[i], numbers[i + 1]);
    return true;
}

bool ParsePax(const std::string& data, TPax& pax) {
    size_t p = 0;
    while (p < data.size()) {
        if (data[p] == '\0') break;  // padding
        size_t q = p;
        uint64_t len = 0;
        while (q < data.size() && data[q] >= '0' && data[q] <= '9' && len < data.size()) len = len * 10 + uint64_t(data[q++] - '0');
        if (q >= data.size() || data[q] != ' ' || len <= q - p + 1 || p + len > data.size() ||
            data[p + len - 1] != '\n')
            return false;
        const std::string rec = data.substr(q + 1, p + len - 1 - (q + 1));
        const size_t eq = rec.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = rec.substr(0, eq), value = rec.substr(eq + 1);
        if (key == "path") {
            pax.HavePath = true;
            pax.Path = value;
        } else if (key == "linkpath") {
            pax.HaveLink = true;
            pax.Link = value;
        } else if (key == "size") {
            if (!PaxNumber(value, pax.Size, false)) return false;
            pax.HaveSize = true;
        } else if (key == "mtime") {
            if (PaxNumber(value, pax.MTime, true)) pax.HaveTime = true;
        } else if (key.rfind("GNU.sparse.", 0) == 0) {
            pax.Sparse = true;
            int64_t real = 0;
            if ((key == "GNU.sparse.realsize" || key == "GNU.sparse.size") && PaxNumber(value, real, false))
                pax.RealSize = real;
            // The real name of a sparse member; its path is a made-up one.
            if (key == "GNU.sparse.name") {
                pax.SparseName = value;
                pax.HaveSparseName = true;
            }
            int64_t n = 0;
            if (key == "GNU.sparse.major") {
                if (PaxNumber(value, n, false)) pax.SparseMajor = n;
            } else if (key == "GNU.sparse.offset") {
                if (pax.PendingOffset >= 0 || !PaxNumber(value, n, false)) pax.SparseMapBad = true;
                else pax.PendingOffset = n;
            } else if (key == "GNU.sparse.numbytes") {
                if (pax.PendingOffset < 0 || !PaxNumber(value, n, false) || pax.SparseMap.size() >= kMaxSparseRegions) {
                    pax.SparseMapBad = true;
                } else {
                    pax.SparseMap.emplace_back(uint64_t(pax.PendingOffset), uint64_t(n));
                    pax.PendingOffset = -1;
                }
            } else if (key == "GNU.sparse.map") {
                pax.SparseMap.clear();
                if (!ParseSparseList(value, pax.SparseMap)) pax.SparseMapBad = true;
            }
        }
        p += len;
    }
    return true;
}

// Regions in order, inside the expanded size, and exactly the stored bytes.
bool SparseMapHolds(const TSparseMap& map, uint64_t realSize, uint64_t stored) {
    uint64_t end = 0, total = 0;
    for (const auto& [offset, length] : map) {
        if (offset < end || length > realSize || offset > realSize - length) return false;
        end = offset + length;
        total += length;
    }
    return total == stored;
}

// Old GNU map entries: 12-byte offset and length pairs; an empty offset
// ends the list.
bool ReadGnuSparseEntries(const uint8_t* p, int count, TSparseMap& map) {
    for (int i = 0; i < count; ++i, p += 24) {
        if (p[0] == 0) break;
        int64_t offset = 0, length = 0;
        if (!ParseTarNumber(p, 12, offset) || !ParseTarNumber(p + 12, 12, length)) return false;
        if (map.size() >= kMaxSparseRegions) return false;
        map.emplace_back(uint64_t(offset), uint64_t(length));
    }
    return true;
}
}  // namespace

bool ParseTarNumber(const uint8_t* f, int width, int64_t& value, bool allowNegative) {
    value = 0;
    if (f[0] == 0xFF) {
        // Negative base-256, two's complement: what is above 64 bits only
        // extends the sign.
        if (!allowNegative || width < 8) return false;
        for (int i = 0; i < width - 8; ++i)
            if (f[i] != 0xFF) return false;
        if (!(f[width - 8] & 0x80)) return false;
        uint64_t v = 0;
        for (int i = width - 8; i < width; ++i) v = (v << 8) | f[i];
        value = int64_t(v);
        return true;
    }
    if (f[0] & 0x80) {
        uint64_t v = f[0] & 0x3F;
        for (int i = 1; i < width; ++i) {
            if (v > (std::numeric_limits<uint64_t>::max() >> 8)) return false;
            v = (v << 8) | f[i];
        }
        if (v > uint64_t(std::numeric_limits<int64_t>::max())) return false;
        value = int64_t(v);
        return true;
    }
    // Blanks may stand before the digits; the number ends at the first
    // blank or zero byte, so a field that starts with one reads as 0, as
    // GNU tar, bsdtar and Python read it.
    int i = 0;
    while (i < width && f[i] == ' ') ++i;
    uint64_t v = 0;
    for (; i < width && f[i] >= '0' && f[i] <= '7'; ++i) {
        if (v > (uint64_t(std::numeric_limits<int64_t>::max()) >> 3)) return false;
        v = (v << 3) | uint64_t(f[i] - '0');
    }
    if (i < width && f[i] != ' ' && f[i] != 0) return false;
    value = int64_t(v);
    return true;
}

uint32_t TarSumUnsigned(const uint8_t b[512]) {
    uint32_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
    return sum;
}

int32_t TarSumSigned(const uint8_t b[512]) {
    int32_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : int8_t(b[i]);
    return sum;
}

bool TarChecksumHolds(const uint8_t b[512]) {
    int64_t stored = 0;
    if (!ParseTarNumber(b + 148, 8, stored)) return false;
    bool digit = false;
    for (int i = 148; i < 156; ++i) digit |= b[i] >= '0' && b[i] <= '7';
    if (!digit) return false;
    return stored == int64_t(TarSumUnsigned(b)) || stored == int64_t(TarSumSigned(b));
}

TTarWalker::TTarWalker(TStream32& s, int64_t start) : FStream(s), FPos(start), FSize(s.GetSize()) {}

bool TTarWalker::ReadBlock(int64_t pos, uint8_t* block) {
    if (pos < 0 || pos + 512 > FSize) return false;
    if (FStream.Seek(pos, soBeginning) != pos) return false;
    return ReadOrShort(FStream, block, 512) == 512;
}

bool TTarWalker::RestIsZero() {
    uint8_t rest[512] = {};
    const int n = int(FSize - FPos);
    if (n <= 0) return true;
    if (FStream.Seek(FPos, soBeginning) != FPos) return false;
    if (ReadOrShort(FStream, rest, n) != n) return false;
    return AllZero(rest, n);
}

bool TTarWalker::ReadData(int64_t pos, uint64_t size, std::string& out) {
    if (size > kMaxLongName || pos + int64_t(size) > FSize) return false;
    out.assign(size_t(size), '\0');
    if (size == 0) return true;
    if (FStream.Seek(pos, soBeginning) != pos) return false;
    return ReadOrShort(FStream, out.data(), int(size)) == int(size);
}

bool TTarWalker::ReadSparseMapInData(TTarMember& m) {
    // Decimal numbers, each ending in a newline: the region count, then
    // offset and length of each; padded to a whole block.
    std::vector<uint64_t> numbers;
    uint64_t want = 1;
    uint64_t current = 0;
    bool inNumber = false;
    uint64_t used = 0;
    uint8_t b[512];
    while (numbers.size() < want) {
        if (used + 512 > m.Size || !ReadBlock(m.DataPos + int64_t(used), b)) return false;
        used += 512;
        for (int i = 0; i < 512 && numbers.size() < want; ++i) {
            if (b[i] >= '0' && b[i] <= '9') {
                if (current > (std::numeric_limits<uint64_t>::max() - 9) / 10) return false;
                current = current * 10 + uint64_t(b[i] - '0');
                inNumber = true;
            } else if (b[i] == '\n' && inNumber) {
                numbers.push_back(current);
                current = 0;
                inNumber = false;
                if (numbers.size() == 1) {
                    if (numbers[0] > kMaxSparseRegions) return false;
                    want = 1 + 2 * numbers[0];
                }
            } else {
                return false;
            }
        }
    }
    m.SparseMap.clear();
    for (size_t i = 1; i + 1 < numbers.size(); i += 2) m.SparseMap.emplace_back(numbers[i], numbers[i + 1]);
    m.DataPos += int64_t(used);
    m.Size -= used;
    return true;
}

TTarStep TTarWalker::Next(TTarMember& m) {
    m = TTarMember{};
    std::string longName, longLink;
    bool haveLongName = false, haveLongLink = false;
    TPax pax;
    bool first = true;
    uint8_t b[512];
    for (;;) {
        if (FPos >= FSize) return first ? TTarStep::End : TTarStep::Truncated;
        if (FSize - FPos < 512) return first && RestIsZero() ? TTarStep::End : TTarStep::Truncated;
        if (!ReadBlock(FPos, b)) return TTarStep::Truncated;
        if (AllZero(b, 512)) {
            // A zero block where a header belongs ends the archive, as GNU
            // tar and bsdtar read it: what follows (another archive joined
            // on, or left-over bytes) is not listed.
            if (!first) return TTarStep::BadHeader;
            FPos = FSize;
            return TTarStep::End;
        }
        if (!TarChecksumHolds(b)) return TTarStep::BadChecksum;
        if (first) m.HeaderPos = FPos;
        first = false;
        int64_t size = 0;
        if (!ParseTarNumber(b + 124, 12, size)) return TTarStep::BadHeader;
        const char type = char(b[156]);
        const int64_t dataPos = FPos + 512;
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g' || type == 'X') {
            std::string data;
            if (type != 'g' && !ReadData(dataPos, uint64_t(size), data)) {
                return uint64_t(size) > kMaxLongName ? TTarStep::BadHeader : TTarStep::Truncated;
            }
            if (type == 'L' || type == 'K') {
                const size_t z = data.find('\0');
                if (z != std::string::npos) data.resize(z);
                if (type == 'L') {
                    longName = data;
                    haveLongName = true;
                } else {
                    longLink = data;
                    haveLongLink = true;
                }
            } else if (type == 'x' || type == 'X') {
                if (!ParsePax(data, pax)) return TTarStep::BadHeader;
            }
            if (size > FSize) return TTarStep::Truncated;
            FPos = dataPos + int64_t(Blocks(uint64_t(size)) * 512);
            continue;
        }
        m.MainPos = FPos;
        m.Type = type == '\0' || type == '7' ? '0' : type;
        int64_t v = 0;
        if (ParseTarNumber(b + 148, 8, v)) m.Checksum = uint32_t(v);
        if (ParseTarNumber(b + 100, 8, v)) m.Mode = uint32_t(v & 07777);
        if (ParseTarNumber(b + 136, 12, v, true)) m.MTime = v;
        const std::string magic(reinterpret_cast<const char*>(b + 257), 6);
        std::string name = FieldText(b, 100);
        // POSIX ustar keeps the start of a long path in the prefix field;
        // GNU's own magic uses those bytes for other things.
        if (magic == std::string("ustar\0", 6)) {
            const std::string prefix = FieldText(b + 345, 155);
            if (!prefix.empty()) name = prefix + "/" + name;
        }
        m.LinkName = FieldText(b + 157, 100);
        if (haveLongName) name = longName;
        if (haveLongLink) m.LinkName = longLink;
        if (pax.HavePath) name = pax.Path;
        if (pax.HaveSparseName) name = pax.SparseName;
        if (pax.HaveLink) m.LinkName = pax.Link;
        m.PaxName = pax.HavePath || pax.HaveSparseName;
        m.PaxLink = pax.HaveLink;
        if (pax.HaveTime) m.MTime = pax.MTime;
        if (pax.HaveSize) size = pax.Size;
        // Old archives mark a folder only by the "/" that ends its name.
        if (m.Type == '0' && !name.empty() && name.back() == '/') m.Type = '5';
        m.Name = name;
        int64_t next = dataPos;
        bool mapRead = true;
        if (m.Type == 'S') {
            // GNU sparse: four regions in the header, more in extension
            // blocks before the data.
            m.Sparse = true;
            int64_t real = 0;
            if (ParseTarNumber(b + 483, 12, real)) m.RealSize = uint64_t(real);
            mapRead = ReadGnuSparseEntries(b + 386, 4, m.SparseMap);
            bool more = b[482] != 0;
            for (int k = 0; more; ++k) {
                if (k >= kMaxSparseBlocks || !ReadBlock(next, b)) return TTarStep::Truncated;
                mapRead = mapRead && ReadGnuSparseEntries(b, 21, m.SparseMap);
                more = b[504] != 0;
                next += 512;
            }
        }
        if (pax.Sparse) {
            m.Sparse = true;
            if (pax.RealSize > 0) m.RealSize = uint64_t(pax.RealSize);
            m.SparseMap = pax.SparseMap;
            mapRead = !pax.SparseMapBad && pax.PendingOffset < 0 && pax.SparseMajor <= 1;
        }
        // Links, devices and fifos carry no data whatever their size field says.
        const bool hasData = !(m.Type == '1' || m.Type == '2' || m.Type == '3' || m.Type == '4' || m.Type == '6');
        m.Size = hasData ? uint64_t(size) : 0;
        m.DataPos = next;
        if (int64_t(m.Size) > FSize) {
            FPos = FSize;
            return TTarStep::Truncated;
        }
        FPos = next + int64_t(Blocks(m.Size) * 512);
        if (m.Sparse) {
            if (mapRead && pax.Sparse && pax.SparseMajor == 1) mapRead = ReadSparseMapInData(m);
            if (mapRead && m.RealSize == 0 && !m.SparseMap.empty())
                m.RealSize = m.SparseMap.back().first + m.SparseMap.back().second;
            m.SparseKnown = mapRead && SparseMapHolds(m.SparseMap, m.RealSize, m.Size);
            if (!m.SparseKnown) m.SparseMap.clear();
        }
        return TTarStep::Member;
    }
}

TTarNames::TTarNames(TStream32& s, TNameDecoder& names, bool translate)
    : FStream(s), FNames(names), FTranslate(translate) {
    FNames.Reset();
}

namespace {
// Well-formed UTF-8 that holds a character past the Basic Multilingual
// Plane or a C1 control.
bool UnlikelyUtf8Name(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = uint8_t(s[i]);
        if (c >= 0xF0) return true;
        if (c == 0xC2 && i + 1 < s.size() && uint8_t(s[i + 1]) < 0xA0) return true;
    }
    return false;
}

bool LegacyName(const std::string& raw, bool pax) { return !IsUtf8(raw) || (!pax && UnlikelyUtf8Name(raw)); }
}  // namespace

std::string TTarNames::Text(const std::string& raw, bool pax) const {
    if (IsUtf8(raw)) {
        const std::string& page = FNames.CodePage();
        if (pax || page.empty() || page == "UTF-8" || !UnlikelyUtf8Name(raw)) return ToUnixSlashes(raw);
    }
    return FNames.Decode(raw, 0, FTranslate);
}

void TTarNames::Decode(TTarMember& m) {
    if (!FNames.Settled() && FTranslate && (LegacyName(m.Name, m.PaxName) || LegacyName(m.LinkName, m.PaxLink))) {
        // The names before this member were UTF-8: the code page is learnt
        // from here on. The first members tell it as well as all of them.
        TTarWalker walk(FStream, m.HeaderPos);
        TTarMember next;
        for (int n = 0; n < 65536 && walk.Next(next) == TTarStep::Member; ++n) {
            if (LegacyName(next.Name, next.PaxName)) FNames.Learn(next.Name);
            if (LegacyName(next.LinkName, next.PaxLink)) FNames.Learn(next.LinkName);
        }
        FNames.Settle();
    }
    m.Name = Text(m.Name, m.PaxName);
    m.LinkName = Text(m.LinkName, m.PaxLink);
}

void PutTarOctal(uint8_t* field, int width, uint64_t value) {
    // width - 1 digits and a zero byte.
    std::memset(field, '0', size_t(width - 1));
    field[width - 1] = 0;
    for (int i = width - 2; i >= 0 && value; --i) {
        field[i] = uint8_t('0' + (value & 7));
        value >>= 3;
    }
}

void PutTarNumber(uint8_t* field, int width, uint64_t value) {
    const int digits = width - 1;
    if (digits >= 22 || (value >> (3 * digits)) == 0) {
        PutTarOctal(field, width, value);
        return;
    }
    std::memset(field, 0, size_t(width));
    for (int i = width - 1; i > 0; --i) {
        field[i] = uint8_t(value);
        value >>= 8;
    }
    field[0] = 0x80;
}

void PutTarTime(uint8_t* field, int width, int64_t seconds) {
    if (seconds >= 0) {
        PutTarNumber(field, width, uint64_t(seconds));
        return;
    }
    // Two's complement: the bytes in front of the last eight only extend the sign.
    std::memset(field, 0xFF, size_t(width));
    uint64_t v = uint64_t(seconds);
    for (int i = width - 1; i >= width - 8; --i) {
        field[i] = uint8_t(v);
        v >>= 8;
    }
}

bool SplitTarName(const std::string& path, std::string& prefix, std::string& name) {
    if (path.size() <= 100) {
        prefix.clear();
        name = path;
        return true;
    }
    if (path.size() > 256) return false;
    // The prefix takes everything up to a "/" such that both parts fit.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash > 155) break;
        if (slash == 0) continue;
        if (path.size() - slash - 1 <= 100 && path.size() - slash - 1 > 0) {
            prefix = path.substr(0, slash);
            name = path.substr(slash + 1);
            return true;
        }
    }
    return false;
}

std::string TarNameRefusal(const std::string& path) {
    if (path.size() > 256) return "Name longer than 256 bytes";
    // The last part (a folder's with its "/") has the name field to itself.
    const size_t slash = path.size() < 2 ? std::string::npos : path.rfind('/', path.size() - 2);
    if (slash == std::string::npos || slash == 0) return "Name longer than 100 bytes";
    if (path.size() - slash - 1 > 100) return "Name after its folders longer than 100 bytes";
    return "Folders of the name longer than 155 bytes";
}

void SetTarChecksum(uint8_t b[512]) {
    std::memset(b + 148, ' ', 8);
    const uint32_t sum = TarSumUnsigned(b);
    // Six digits, a zero byte and a blank, as tar writers do.
    std::memset(b + 148, '0', 6);
    uint32_t v = sum;
    for (int i = 153; i >= 148 && v; --i) {
        b[i] = uint8_t('0' + (v & 7));
        v >>= 3;
    }
    b[154] = 0;
    b[155] = ' ';
}

namespace {

// The whole archive in one step, member by member as GNU tar lists them:
// long names, pax records and sparse maps are read, not listed, and a
// header that ends the file is read like any other.
class TTarWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        (void)site;
        start = 0;
        headerSize = 1;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        site.SetNext(site.FileSize());
        TSiteStream s(site);
        TTarWalker walk(s, 0);
        TTarNames names(s, site.NameDecoder(), arc.TranslateOemChar);
        TTarMember m;
        TTarStep step;
        while (!arc.GetCancel() && (step = walk.Next(m)) == TTarStep::Member) {
            site.HeaderSeen();
            e.ClearEntry();
            names.Decode(m);
            e.FileName = m.Name;
            const bool folder = m.IsFolder();
            while (folder && !e.FileName.empty() && e.FileName.back() == '/') e.FileName.pop_back();
            site.SetReportName(e.FileName);
            e.EntryVolume = arc.ArchiveFile;
            site.NameRead();
            // GNU tar lists a member without a name too; masks cannot pick it.
            if (e.FileName.empty() ? !arc.FileSpec.empty() : !site.Admit(e.FileName, false)) continue;
            e.FileDate = UnixTimeToDateTime(m.MTime);
            e.PackedSize = int64_t(m.Size);
            e.UnpackedSize = m.Sparse && m.RealSize > 0 ? int64_t(m.RealSize) : int64_t(m.Size);
            e.FileCRC = m.Checksum;
            e.MethodName = arc.GetMethodName(0, 0);
            e.ExternalAttr = folder ? faDirectory : m.IsLabel() ? faVolumeID : 0;
            e.UnixMode = m.Mode;
            e.Link = m.IsLink();
            if (e.Link) e.LinkTarget = m.LinkName;
            e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
            site.Report(folder, m.HeaderPos);
        }
        if (!arc.GetCancel() && step != TTarStep::End) arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
        return false;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TTarWalk>(); }

const TExtractorClass kUnTar{.Name = "TUnTar", .Make = NewComponent<TCustomDClass, TUnTar>};
const TWriterClass kTar{.Name = "TTar", .Type = atTar, .Make = NewComponent<TCustomCClass, TTar>};

std::string MethodName(const TRegisterArc& arc, int method, int, uint32_t) {
    return arc.ArcType == atTar && method == 0 ? "Tarred" : "Unsupported";
}
}  // namespace

namespace {
// Where the first member's header starts when it is the file's first
// block (or follows a GNU volume label) and its checksum holds; -1 when
// not. A label and nothing after it is a tar too, as is one header alone
// (an empty member).
int64_t TarStart(TStream32& s, int64_t size) {
    if (size < 512) return -1;
    std::vector<uint8_t> h = ProbeReadAt(s, 0, 512);
    if (h.size() != 512) return -1;
    if (h[156] == 'V') {
        const std::vector<uint8_t> next = ProbeReadAt(s, 512, 512);
        if ((next.size() != 512 || !IsTarHeader(next.data())) && IsTarHeader(h.data())) return 512;
        if (next.size() != 512) return -1;
        return IsTarHeader(next.data()) ? 512 : -1;
    }
    return IsTarHeader(h.data()) ? 0 : -1;
}

// A checksum that holds is a surer sign than two letters at the start: a
// tar whose first name begins "PK", "ZO" or "HA" stays a tar.
TProbeBid HeadTar(TRegisterArc&, const THeadPlace& p) {
    if (p.Exe) return {};
    const int64_t start = TarStart(p.Stream, p.FileSize);
    return start < 0 ? TProbeBid{} : TProbeBid{kHeadChecksum, atTar, start};
}

// Keeps the first member's header, or a volume label with none after it.
void Settle(TRegisterArc& arc, TStream32& s, TProbeWhere, TProbeBid& bid) {
    std::vector<uint8_t> h = ProbeReadAt(s, bid.Offset, 512);
    if (h.size() != 512 || !IsTarHeader(h.data())) h = ProbeReadAt(s, 0, 512);
    if (h.size() == 512) std::memcpy(arc.TarHeader, h.data(), 512);
}
}  // namespace

// A tar has no signature in its first bytes: detection checks a header's
// checksum. atTarGZip is the writer's tar that is gzipped when finished.
const TArcKind& TarKind() {
    static const TArcKind kind{
        .Name = "TAR",
        .Types = {{.Type = atTar,
                   .DisplayName = "TAR       ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete,
                   .Extractor = &kUnTar,
                   .Writer = &kTar,
                   .Traits = ktPlainTar},
                  {.Type = atTarGZip, .DisplayName = "TarGzip   ", .Caps = 0, .Traits = ktGzippedTar}},
        .Extensions = {".tar", ".tgz"},
        .MimeTypes = {"application/x-tar", "application/x-compressed-tar", "application/x-tarz"},
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .Writers = {&kTar},
        .HeadProbe = HeadTar,
        .Settle = Settle,
    };
    return kind;
}

}  // namespace telvo::arc
