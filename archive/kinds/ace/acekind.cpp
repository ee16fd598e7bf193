/*
 * Registers the ACE archive kind: its detection probes, a listing walk over file blocks, method
 * names and the extractor that runs it. The walk's Prepare steps past the main header and learns
 * the names' code page from every file block before any entry is listed. Step then parses one
 * 35-byte block header at a time. For an entry that goes on into later volumes, it opens each
 * volume and adds up the packed sizes. It fills the current entry from the header of the entry's
 * first part.
 */
#include "archive/kinds/ace/acekind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/ace/ace.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

// At least 14 bytes are needed so that the seven compared bytes, 7 to 13, exist.
bool HasAceMark(const std::vector<uint8_t>& head) {
    return head.size() >= 14 && std::memcmp(head.data() + 7, "**ACE**", 7) == 0;
}

// h must hold at least 35 bytes, since the name size is read from bytes 33 and 34; bytes 29 to 32
// are not read.
TAceBlock ParseAceBlock(const uint8_t* h) {
    TAceBlock b;
    b.HeadSize = GetLE16(h + 2);
    b.Type = h[4];
    b.Flags = GetLE16(h + 5);
    b.Packed = GetLE32(h + 7);
    b.Unpacked = GetLE32(h + 11);
    b.DosTime = GetLE32(h + 15);
    b.Attr = GetLE32(h + 19);
    b.Crc = GetLE32(h + 23);
    b.Method = h[27];
    b.Quality = h[28];
    b.NameSize = GetLE16(h + 33);
    return b;
}

void LearnAceNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names) {
    names.Reset();
    uint8_t h[35];
    // The first blocks tell the code page as well as all of them.
    for (int n = 0; n < 65536 && readAt(pos, h, 35); ++n) {
        const TAceBlock b = ParseAceBlock(h);
        if (b.Type != 1) break;
        std::string name(b.NameSize, '\0');
        if (!readAt(pos + 35, reinterpret_cast<uint8_t*>(name.data()), name.size())) break;
        names.Learn(name);
        // The sum is widened to 64 bits so a large packed size cannot wrap. For example, a block
        // at 100 with HeadSize 40 and Packed 1000 puts the next block at 1144.
        pos += 4 + int64_t(b.HeadSize) + int64_t(b.Packed);
    }
    names.Settle();
}

namespace {
class TAceWalk final : public TArcWalk {
public:
    // Byte 15 of the main header is kept as the version for every entry. The main header's own
    // size moves start to the first file block, and 35 is the size of the fixed block header that
    // Step reads.
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        uint8_t b[31] = {};
        if (!site.ReadAt(start, b, 31)) return false;
        FAceVersion = b[15];
        start += 4 + GetLE16(b + 2);
        LearnAceNames(SiteReadAt(site), start, site.NameDecoder());
        headerSize = 35;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        uint8_t* h = site.Head().data();
        const TAceBlock block = ParseAceBlock(h);
        if (block.Type != 1) return false;
        site.HeaderSeen();
        uint16_t flags = block.Flags;
        int64_t packed = block.Packed;
        // The next position is set before the continued-part return below, so skipped parts still
        // move the walk on.
        site.SetNext(site.HeaderOffset() + 4 + block.HeadSize + packed);
        // Parts of an entry continued from an earlier volume were gathered there.
        if (flags & 0x1000) return true;
        const int64_t offset = site.HeaderOffset();
        const std::string name = site.ReadBytes(site.HeaderOffset() + 35, block.NameSize);
        // This copy of the first part's header is where the entry's fields are read from after the
        // loop has read later volumes.
        std::vector<uint8_t> first(site.Head());
        // An entry that goes on in the next volumes: add up its parts there.
        while (flags & 0x2000) {
            uint8_t m[31], f[35];
            if (!site.OpenNextVolume() ||
                !site.ReadAt(std::max<int64_t>(arc.OffsetStart, 0), m, 31)) {
                arc.SetCancel(true);
                return false;
            }
            const int64_t at = std::max<int64_t>(arc.OffsetStart, 0) + 4 + GetLE16(m + 2);
            if (!site.ReadAt(at, f, 35) || f[4] != 1) {
                arc.ReportStatus(e.EntryVolume, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
                return false;
            }
            flags = GetLE16(f + 5);
            packed += GetLE32(f + 7);
            site.SetNext(at + 4 + GetLE16(f + 2) + GetLE32(f + 7));
        }
        h = first.data();
        site.SetCurrentFile(name);
        site.NameRead();
        const uint32_t attr = GetLE32(h + 19);
        // A name that is not admitted is passed over, but the walk goes on.
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(GetLE32(h + 15));
        e.VersionMadeBy = e.VersionNeeded = FAceVersion;
        e.PackedSize = packed;
        e.UnpackedSize = GetLE32(h + 11);
        e.FileCRC = GetLE32(h + 23);
        // Flag 0x4000 marks an enciphered entry.
        e.Encrypted = GetLE16(h + 5) & 0x4000;
        // Byte 27 is the method, byte 28 the quality it ran at.
        const TAceBlock head = ParseAceBlock(h);
        e.MethodNumber = head.Method;
        e.MethodName = arc.GetMethodName(head.Method, head.Quality);
        e.ExternalAttr = attr;
        e.InternalAttr = uint16_t(attr);
        // The ratio is cut to 8 bits.
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(attr & faDirectory, offset);
        return true;
    }

private:
    uint8_t FAceVersion = 0;
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TAceWalk>(); }

const TExtractorClass kUnAce{
    .Name = "TUnACE",
    .Make = NewComponent<TCustomDClass, TUnACE>,
    .MakeForRun = []() -> std::unique_ptr<TCustomDClass> {
        // An extractor made for a run does not set file attributes back.
        auto x = std::make_unique<TUnACE>();
        x->RestoreFileAttr = false;
        return x;
    },
};

const TVolumeNaming kAceVolumes{'C', "Ace", 0, false};

// Method 0 stores; LZ77 (1) and the blocked method (2) are named by their
// quality, 1 to 5, as flags.
std::string MethodName(const TRegisterArc&, int method, int flags, uint32_t) {
    if (method == 0) return "Stored";
    if (method != 1 && method != 2) return "Unsupported";
    return MethodFromList(flags, {"Fastest", "Fast", "Normal", "Good", "Best"}, 1);
}
}  // namespace

namespace {
TProbeBid ScanAce(const TScanPlace& p) {
    // The probe fires at a '*', and the archive is taken to start seven bytes earlier. At 7 that
    // start is the file's start, a plain archive; anything further in is a self-extractor, so a
    // mark found at 1031 gives an archive starting at 1024.
    if (p.Unchecked && p.Pos >= 7 && p.Pos + 5 < p.FileSize && p.Has(1, "*ACE", 4))
        return {kBidSignature, p.Pos == 7 ? atAce : atAceExe, p.Pos - 7};
    return {};
}
}  // namespace

// ACE archives carry "**ACE**" at offset 7, which the scan probe looks
// for: the first four bytes are a CRC and a size.
namespace {
// The mark beats another kind's signature that the header's first bytes
// happen to make.
TProbeBid HeadAce(TRegisterArc&, const THeadPlace& p) {
    if (!HasAceMark(p.Head)) return {};
    // Only a self-extractor reports where its archive starts; -1 is given otherwise.
    return {kHeadMark, p.Exe ? atAceExe : atAce, p.Exe ? p.Offset : -1};
}
}  // namespace

const TArcKind& AceKind() {
    static const TArcKind kind{
        .Name = "ACE",
        .Types = {{.Type = atAce,
                   .DisplayName = "ACE       ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnAce,
                   .Volumes = &kAceVolumes,
                   .UnixModes = true,
                   .Traits = ktOutsideLibrary},
                  {.Type = atAceExe,
                   .DisplayName = "ACE SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnAce,
                   .Stub = spOffsetStart,
                   .LeftToItsStub = true,
                   .Traits = ktOutsideLibrary}},
        .Extensions = {".ace"},
        .MimeTypes = {"application/x-ace"},
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .ScanProbes = {{'*', ScanAce}},
        .HeadProbe = HeadAce,
    };
    return kind;
}

}  // namespace telvo::arc
