#include "archive/kinds/arj/arjkind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/arj/arj.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

TArjRead ReadArjHeader(const TReadAt& readAt, int64_t pos, TArjHeader& h) {
    h = TArjHeader{};
    h.Pos = pos;
    uint8_t b[kArjMaxBasicHeader];
    if (pos < 0 || !readAt(pos, b, 4) || GetLE16(b) != kArjId) return TArjRead::End;
    h.BasicSize = GetLE16(b + 2);
    if (h.BasicSize == 0) return TArjRead::End;
    if (h.BasicSize > kArjMaxBasicHeader || !readAt(pos + 4, b, h.BasicSize)) return TArjRead::Bad;
    h.FirstSize = b[0];
    if (h.FirstSize < 30 || h.FirstSize > h.BasicSize) return TArjRead::Bad;
    h.Version = b[1];
    h.MinVersion = b[2];
    h.HostOS = b[3];
    h.Flags = b[4];
    h.Method = b[5];
    h.FileType = b[6];
    h.PasswordModifier = b[7];
    const uint32_t stamp = GetLE32(b + 8);
    if (h.HostOS == kArjHostUnix || h.HostOS == kArjHostNext) {
        h.UnixTime = stamp;
        h.DosTime = FileTimeToDosDateTime(stamp);
    } else {
        h.DosTime = stamp;
    }
    h.Packed = GetLE32(b + 12);
    h.Unpacked = GetLE32(b + 16);
    h.Crc = GetLE32(b + 20);
    h.NamePos = GetLE16(b + 24);
    h.Access = GetLE16(b + 26);
    const char* name = reinterpret_cast<const char*>(b + h.FirstSize);
    h.Name.assign(name, strnlen(name, size_t(h.BasicSize - h.FirstSize)));
    // Far more extended headers than any writer stores; a crafted chain ends here.
    constexpr int kMaxExtHeaders = 1024;
    int64_t p = pos + 4 + h.BasicSize + 4;
    for (int count = 0;; ++count) {
        uint8_t size[2];
        if (count > kMaxExtHeaders || !readAt(p, size, 2)) return TArjRead::Bad;
        p += 2;
        if (GetLE16(size) == 0) break;
        p += GetLE16(size) + 4;
    }
    h.DataPos = p;
    h.NextPos = p + h.Packed;
    return TArjRead::Ok;
}

void LearnArjNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names) {
    names.Reset();
    TArjHeader h;
    int64_t at = ReadArjHeader(readAt, pos, h) == TArjRead::Ok ? h.DataPos : -1;
    // The first headers tell the code page as well as all of them.
    for (int n = 0; n < 65536 && ReadArjHeader(readAt, at, h) == TArjRead::Ok && h.NextPos > at; ++n) {
        names.Learn(h.Name);
        at = h.NextPos;
    }
    names.Settle();
}

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (uint8_t(v) == 0x60 && uint8_t(v >> 8) == 0xEA) return exe ? atArjExe : atArj;
    return atNA;
}

// The main header's size follows the two signature bytes.
bool ConfirmHead(TArcType, const std::vector<uint8_t>& head, size_t at) {
    const uint16_t size = head.size() >= at + 4 ? GetLE16(head.data() + at + 2) : 0;
    return size != 0 && size <= kArjMaxBasicHeader;
}

class TArjWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        TArjHeader main;
        if (ReadArjHeader(SiteReadAt(site), start, main) != TArjRead::Ok) {
            site.Arc().ReportStatus(site.Arc().ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        LearnArjNames(SiteReadAt(site), start, site.NameDecoder());
        start = main.DataPos;
        headerSize = 4;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        TArjHeader h;
        switch (ReadArjHeader(SiteReadAt(site), site.HeaderOffset(), h)) {
            case TArjRead::Ok: break;
            case TArjRead::End: return false;
            case TArjRead::Bad:
                arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
                return false;
        }
        site.HeaderSeen();
        site.SetNext(h.NextPos);
        // In a volume set an entry that started in an earlier volume was listed there.
        if (h.Flags & kArjExtFile) return true;
        const int64_t offset = site.HeaderOffset();
        int64_t packed = h.Packed, unpacked = h.Unpacked;
        // An entry that goes on in the next volumes is gathered from all of them.
        for (TArjHeader part = h; part.Flags & kArjVolume;) {
            if (!NextVolume(site, part)) {
                arc.SetCancel(true);
                return false;
            }
            packed += part.Packed;
            unpacked += part.Unpacked;
            site.SetNext(part.NextPos);
        }
        site.SetCurrentFile(h.Name);
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        const bool folder = h.FileType == 3;
        e.FileDate = h.UnixTime ? UnixTimeToDateTime(*h.UnixTime) : DosDateTimeToDateTime(h.DosTime);
        e.VersionMadeBy = h.Version;
        e.VersionNeeded = h.MinVersion;
        e.PackedSize = packed;
        e.UnpackedSize = unpacked;
        e.FileCRC = h.Crc;
        e.Encrypted = h.Flags & kArjGarbled;
        e.MethodNumber = h.Method;
        e.MethodName = folder ? "<Dir>" : arc.GetMethodName(h.Method, 0, h.FileType);
        e.ExternalAttr = h.Access;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(folder, offset);
        return true;
    }

private:
    // The first file header of the next volume of the set, after its main
    // header; false when it cannot be read.
    static bool NextVolume(TWalkSite& site, TArjHeader& part) {
        if (!site.OpenNextVolume()) return false;
        const TReadAt readAt = SiteReadAt(site);
        TArjHeader main;
        return ReadArjHeader(readAt, 0, main) == TArjRead::Ok &&
               ReadArjHeader(readAt, main.DataPos, part) == TArjRead::Ok;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TArjWalk>(); }

const TExtractorClass kUnArj{
    .Name = "TUnARJ",
    .Make = NewComponent<TCustomDClass, TUnARJ>,
    .MakeForRun = []() -> std::unique_ptr<TCustomDClass> {
        auto x = std::make_unique<TUnARJ>();
        x->CreateStoredDirs = true;
        return x;
    },
};

// The volumes after "name.arj" are "name.a01" on.
const TVolumeNaming kArjVolumes{'a', "Arj", 1, false};

std::string MethodName(const TRegisterArc&, int method, int, uint32_t externalAttr) {
    if (method >= 0 && method <= 4) return MethodFromList(method, {"Stored", "Most", "2nd Most", "2nd Fast", "Fastest"}, 0);
    return externalAttr == 3 ? "<Dir>" : "Unsupported";
}
}  // namespace

namespace {
// An ARJ basic header with its CRC-32.
bool ArjHeaderHolds(TStream32& s, int64_t at) {
    const std::vector<uint8_t> h = ProbeReadAt(s, at, 4);
    if (h.size() != 4 || h[0] != 0x60 || h[1] != 0xEA) return false;
    const uint16_t size = GetLE16(h.data() + 2);
    if (size == 0 || size > 2600) return false;
    const std::vector<uint8_t> b = ProbeReadAt(s, at + 4, int64_t(size) + 4);
    return b.size() == size_t(size) + 4 && Crc32Of(b.data(), size) == GetLE32(b.data() + size);
}

TProbeBid ScanArj(const TScanPlace& p) {
    if (p.Has(1, "\xEA", 1) && ArjHeaderHolds(p.Stream, p.Pos))
        return {kBidChecked, p.Pos != 0 ? atArjExe : atArj, p.Pos};
    return {};
}
}  // namespace

const TArcKind& ArjKind() {
    static const TArcKind kind{
        .Name = "ARJ",
        .Types = {{.Type = atArj,
                   .DisplayName = "ARJ       ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnArj,
                   .Volumes = &kArjVolumes,
                   .Traits = ktPasswordXor},
                  {.Type = atArjExe,
                   .DisplayName = "ARJ SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnArj,
                   .Stub = spOffsetStart,
                   .Traits = ktPasswordXor}},
        .Extensions = {".arj"},
        .MimeTypes = {"application/x-arj"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .ScanProbes = {{0x60, ScanArj}},
    };
    return kind;
}

}  // namespace telvo::arc
