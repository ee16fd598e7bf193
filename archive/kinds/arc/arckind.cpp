/*
 * Reads ARC and PAK headers for both the listing walk and TUnArc, tracks the folder prefix of PAK
 * entries, and registers the kind. The kind is detected by its leading bytes or by a marker at
 * fixed offsets inside a self-extracting stub, and it supplies method names and four archive
 * types, of which only ARC and ARC SFX have an extractor. The walk first learns the name code page
 * from every header, then reads one header per step and reports each entry with its folder prefix.
 */
#include "archive/kinds/arc/arckind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/arc/arc.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

TArcRead ReadArcHeader(const TReadAt& readAt, int64_t pos, TArcHeader& h) {
    h = TArcHeader{};
    h.Pos = pos;
    uint8_t b[29];
    // The first two bytes are read alone because the end header and the folder-end header are only
    // that long.
    if (!readAt(pos, b, 2) || b[0] != 0x1A) return TArcRead::Bad;
    h.Method = b[1];
    if (h.Method == 0) return TArcRead::End;
    if (h.Method == kArcFolderEnd) {
        h.Next = pos + 2;
        return TArcRead::Ok;
    }
    if (!readAt(pos, b, sizeof b)) return TArcRead::Bad;
    const char* name = reinterpret_cast<const char*>(b + 2);
    // The name field is 13 bytes. A name that fills it without a nul keeps all 13 characters.
    h.Name.assign(name, strnlen(name, 13));
    h.Packed = GetLE32(b + 15);
    h.DosTime = SwapDateTime(b + 19);
    h.Crc = GetLE16(b + 23);
    h.Unpacked = GetLE32(b + 25);
    // A folder's entries follow its header directly, so its Next skips only the header.
    h.Next = pos + 29 + (h.Method == kArcFolder ? 0 : int64_t(h.Packed));
    return TArcRead::Ok;
}

void LearnArcNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names) {
    names.Reset();
    TArcHeader h;
    // The first headers tell the code page as well as all of them.
    for (int n = 0; n < 65536 && ReadArcHeader(readAt, pos, h) == TArcRead::Ok && h.Next > pos; ++n) {
        names.Learn(h.Name);
        pos = h.Next;
    }
    names.Settle();
}

bool TArcFolders::Take(const TArcHeader& h, const std::string& name) {
    if (h.Method == kArcFolder) {
        FPrefix += name + "/";
        return true;
    }
    if (h.Method != kArcFolderEnd) return false;
    // Cuts back to the slash before the trailing one: "a/b/" becomes "a/", and "a/" becomes "". An
    // end with no folder open leaves "".
    const size_t cut = FPrefix.size() >= 2 ? FPrefix.find_last_of('/', FPrefix.size() - 2) : std::string::npos;
    FPrefix = cut == std::string::npos ? std::string() : FPrefix.substr(0, cut + 1);
    return true;
}

namespace {
TArcType Signature(TRegisterArc& arc, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8);
    // b0 is the file's first byte, which for a plain archive is the first header's 0x1A, and b1 is
    // that header's method.
    if (v == Sig4(char(0xB7), char(0xDF), 'T', 'W')) {
        if (!exe) return atArc;
        // The archive data then starts at the fixed offset 7716.
        arc.OffsetStart = 7716;
        return atArcExe;
    }
    if (b0 == 0x1A) {
        // A first entry that is stored (2) or a PAK folder (30) marks plain ARC. In an executable
        // the same bytes give atUnsupported.
        if (b1 == 0x02 || b1 == 0x1E) return exe ? atUnsupported : atArc;
        if (b1 == 0x08 || b1 == 0x09) return exe ? atArcExe : atArc;
        if (b1 == 0x0A || b1 == 0x0B) return exe ? atPakExe : atPak;
    }
    if (b0 == 0xB7 && (b1 == 0x92 || b1 == 0xDF)) {
        arc.OffsetStart = 7716;
        return atArcExe;
    }
    return atNA;
}

class TArcKindWalk final : public TFixedHeaderWalk {
public:
    TArcKindWalk() : TFixedHeaderWalk(29) {}

    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        if (!TFixedHeaderWalk::Prepare(site, start, headerSize)) return false;
        LearnArcNames(SiteReadAt(site), start, site.NameDecoder());
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        TArcHeader h;
        switch (ReadArcHeader(SiteReadAt(site), site.HeaderOffset(), h)) {
            case TArcRead::Ok: break;
            case TArcRead::End: return false;
            case TArcRead::Bad: return site.BadHeader();
        }
        site.HeaderSeen();
        site.SetNext(h.Next);
        const bool folder = h.Method == kArcFolder;
        const std::string prefix = FFolders.Prefix();
        // Folder ends are dropped here. Folder headers go on to be listed as entries, named with
        // the prefix from before they were entered.
        if (FFolders.Take(h, site.NameDecoder().Decode(h.Name, 0, arc.TranslateOemChar)) && !folder) return true;
        site.SetCurrentFile(h.Name);
        e.FileName = prefix + e.FileName;
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        const bool pak = arc.ArcType == atPak || arc.ArcType == atPakExe;
        e.FileDate = DosDateTimeToDateTime(h.DosTime);
        // Folders report no sizes.
        e.PackedSize = folder ? 0 : h.Packed;
        e.UnpackedSize = folder ? 0 : h.Unpacked;
        e.FileCRC = h.Crc;
        e.MethodNumber = h.Method;
        e.MethodName = arc.GetMethodName(h.Method, 0, h.Method);
        // Only folders outside the PAK types get the directory attribute.
        e.ExternalAttr = folder && !pak ? faDirectory : faArchive;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(folder, site.HeaderOffset());
        return true;
    }

private:
    TArcFolders FFolders;
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TArcKindWalk>(); }

const TExtractorClass kUnArc{.Name = "TUnArc", .Make = NewComponent<TCustomDClass, TUnArc>};

std::string MethodName(const TRegisterArc& arc, int method, int, uint32_t externalAttr) {
    if (arc.ArcType == atPak || arc.ArcType == atPakExe)
        return MethodFromList(method, {"Stored", "RLE", "Squeezed", "FixedLen", "FixedLen", "FixedLen", "Varible",
                                       "Varible", "Crushed", "Distill"},
                              2);
    if (method >= 1 && method <= 11)
        return MethodFromList(method, {"Stored", "Stored", "Packed", "Squeezed", "Crunched", "Crunched", "Squashed",
                                       "Pack10", "Pack11", "Pack12", "Stored"},
                              1);
    return externalAttr == 30 ? "<Dir>" : "Unsupported";
}
}  // namespace

namespace {
// The marker pair at one of the ends its makers' stubs have: surer than
// the method id or signature that data inside a stub may hold.
TProbeBid StubArc(TStream32& s, int64_t size, const std::vector<uint8_t>& head) {
    // Bytes inside the already read head come from it. Others are read from the stream, giving -1
    // when that read returns nothing.
    auto byteAt = [&](int64_t p) -> int {
        if (p >= 0 && p < int64_t(head.size())) return head[size_t(p)];
        auto b = ProbeReadAt(s, p, 1);
        return b.empty() ? -1 : b[0];
    };
    // Only these offsets are tried, each needing room for three bytes. A hit bids one above
    // kBidChecked, with the offset as the start.
    for (int64_t p : {6674, 6867, 7716, 8601, 13138}) {
        if (size < p + 3) continue;
        if (byteAt(p) != 0x1A) continue;
        const int m = byteAt(p + 1);
        if (m == 0x08 || m == 0x09) return {kBidChecked + 1, atArcExe, p};
        if (m == 0x0A || m == 0x0B) return {kBidChecked + 1, atPakExe, p};
    }
    return {};
}
}  // namespace

const TArcKind& ArcKind() {
    static const TArcKind kind{
        .Name = "ARC",
        .Types = {{.Type = atArc,
                   .DisplayName = "ARC       ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnArc},
                  {.Type = atArcExe,
                   .DisplayName = "ARC SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnArc,
                   .Stub = spOffsetStart},
                  {.Type = atPak, .DisplayName = "PAK       ", .Caps = kcList},
                  {.Type = atPakExe,
                   .DisplayName = "PAK SFX   ",
                   .Caps = kcList,
                   .Stub = spOffsetStart}},
        .Extensions = {".arc", ".pak"},
        .MimeTypes = {"application/x-arc"},
        .Signature = Signature,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .StubProbe = StubArc,
    };
    return kind;
}

}  // namespace telvo::arc
