#include "archive/kinds/bh/bhkind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/bh/bh.h"
#include "archive/engine/messages.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

TBhRead ReadBhHeader(const TBhReadAt& readAt, int64_t pos, int64_t fileSize, TBhHeader& h) {
    h = TBhHeader{};
    h.Pos = pos;
    if (pos >= fileSize) return TBhRead::End;
    uint8_t* b = h.Head;
    if (!readAt(pos, b, kBhHeadSize)) return TBhRead::Bad;
    if (GetLE32(b) != kBhSignature || GetLE16(b + 4) == 0) return TBhRead::Bad;
    h.VersionMadeBy = b[7];
    h.VersionNeeded = b[8];
    h.Flags = b[9];
    h.Method = b[10];
    h.DosTime = GetLE32(b + 11);
    h.Packed = GetLE32(b + 15);
    h.Unpacked = GetLE32(b + 19);
    h.Crc = GetLE32(b + 23);
    h.Attr = GetLE16(b + 27);
    h.NameLength = GetLE16(b + 33);
    h.ExtraLength = GetLE16(b + 35);
    h.DataPos = pos + kBhHeadSize + h.NameLength + h.ExtraLength;
    h.Next = h.DataPos + h.Packed;
    if (h.Next > fileSize) return TBhRead::Bad;
    h.NameTooLong = h.NameLength >= 256;
    if (!h.NameTooLong) {
        h.Name.resize(h.NameLength);
        if (!readAt(pos + kBhHeadSize, reinterpret_cast<uint8_t*>(h.Name.data()), h.Name.size()))
            return TBhRead::Bad;
    }
    return TBhRead::Ok;
}

void LearnBhNames(const TBhReadAt& readAt, int64_t pos, int64_t fileSize, TNameDecoder& names) {
    names.Reset();
    TBhHeader h;
    bool ours = true;
    // The first headers tell the code page as well as all of them.
    for (int n = 0; n < 65536 && ReadBhHeader(readAt, pos, fileSize, h) == TBhRead::Ok && h.Next > pos; ++n) {
        ours = ours && h.VersionMadeBy == kBhMadeBy && h.VersionNeeded == kBhNeeded &&
               h.Name.find('\\') == std::string::npos;
        if (!h.NameTooLong) names.Learn(h.Name, TNameDecoder::nfOemHost);
        pos = h.Next;
    }
    if (ours) names.PreferOem();
    names.Settle();
}

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == kBhSignature) return exe ? atBhExe : atBh;
    return atNA;
}

class TBhWalk final : public TFixedHeaderWalk {
public:
    TBhWalk() : TFixedHeaderWalk(kBhHeadSize) {}

    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        if (!TFixedHeaderWalk::Prepare(site, start, headerSize)) return false;
        LearnBhNames(SiteReadAt(site), start, site.FileSize(), site.NameDecoder());
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        TBhHeader h;
        const TBhRead r = ReadBhHeader(SiteReadAt(site), site.HeaderOffset(), site.FileSize(), h);
        if (r == TBhRead::End) return false;
        if (r == TBhRead::Bad) return site.BadHeader();
        site.HeaderSeen();
        site.SetNext(h.Next);
        if (h.NameTooLong) {
            arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, arc.CurrentVolume(), TZipCommon::TErrorEnds::Entry);
            return true;
        }
        site.SetCurrentFile(h.Name);
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(h.DosTime);
        e.VersionMadeBy = h.VersionMadeBy;
        e.VersionNeeded = h.VersionNeeded;
        e.Encrypted = h.Encrypted();
        e.MethodNumber = h.Method;
        e.MethodName = arc.GetMethodName(h.Method, h.Flags);
        e.PackedSize = e.Encrypted && h.Packed >= 12 ? h.Packed - 12 : h.Packed;
        e.UnpackedSize = h.Unpacked;
        e.FileCRC = h.Crc;
        e.ExternalAttr = h.Attr;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(h.Attr & faDirectory, site.HeaderOffset());
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TBhWalk>(); }

const TExtractorClass kUnBh{.Name = "TUnBh", .Make = NewComponent<TCustomDClass, TUnBh>};
const TWriterClass kBlakHole{.Name = "TBlakHole", .Type = atBh, .Make = NewComponent<TCustomCClass, TBlakHole>};

std::string MethodName(const TRegisterArc&, int method, int flags, uint32_t) {
    if (method == 8) return DeflateLevelName(flags & 6);
    return MethodFromList(method, {"Stored", "Fused1", "Deflate", "Fused3"}, 0);
}
}  // namespace

namespace {
TProbeBid ScanBh(const TScanPlace& p) {
    if (p.Unchecked && p.Has(0, "BH\x05\x07", 4) && !p.Has(4, "\x0F\x94\xC3\x84", 4))
        return {kBidSignature, p.Pos != 0 ? atBhExe : atBh, p.Pos};
    return {};
}
}  // namespace

const TArcKind& BhKind() {
    static const TArcKind kind{
        .Name = "BH",
        .Types = {{.Type = atBh,
                   .DisplayName = "BH        ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt,
                   .Extractor = &kUnBh,
                   .Writer = &kBlakHole,
                   .Traits = ktZipCipher},
                  {.Type = atBhExe,
                   .DisplayName = "BH  SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnBh,
                   .Stub = spOffsetStart,
                   .Traits = ktZipCipher}},
        .Extensions = {".bh"},
        .Signature = Signature,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .Writers = {&kBlakHole},
        .ScanProbes = {{'B', ScanBh}},
    };
    return kind;
}

}  // namespace telvo::arc
