#include "archive/kinds/rar/rarkind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/rar/rarheaders.h"
#include "archive/kinds/rar/rararchive.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == Sig4('R', 'a', 'r', '!')) return exe ? atRarExe : atRar;
    return atNA;
}

// RAR 1.5-4.x and RAR 5 blocks through the shared header reader; a file
// split over volumes is listed once, in the volume where it ends, with the
// packed sizes of all its parts.
class TRarWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        const int kind = RarMarker(Reader(site), start);
        if (!kind) return site.BadHeader();
        FRar5 = kind == 5;
        FVolume = site.Arc().ArchiveFile;
        start = RarFirstBlock(start, FRar5);
        // A later volume of a set lists the set from its first volume.
        const TRarBlock main = ReadRarBlock(Reader(site), site.FileSize(), start, FRar5, false);
        if (main.Kind == TRarBlockKind::Main && main.Volume && !main.FirstVolume) {
            const std::string first = rar::FirstRarVolumeName(FVolume);
            if (!first.empty() && FileExists(first)) {
                auto st = std::make_unique<TFileStream32>(first, fmOpenRead | fmShareDenyWrite);
                if (st->IsOpen()) {
                    site.UseStream(std::move(st));
                    if (RarMarker(Reader(site), 0) != kind) return site.BadHeader();
                    FVolume = first;
                    site.Entry().EntryVolume = first;
                    start = RarFirstBlock(0, FRar5);
                }
            }
        }
        // The marker stands right before the first block.
        if (!FRar5) LearnRarNames(Reader(site), site.FileSize(), start - 7, site.NameDecoder());
        // Each step reads what its block needs; the lister's loop wants a
        // header size past which data must follow, and a 7-byte end block
        // that closes a volume must stay in its reach.
        headerSize = 1;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TZipCommon& arc = site.Arc();
        const TRarBlock b = ReadRarBlock(Reader(site), site.FileSize(), site.HeaderOffset(), FRar5, arc.TranslateOemChar,
                                          &site.NameDecoder());
        if (b.Kind == TRarBlockKind::Stop) return site.BadHeader();
        site.HeaderSeen();
        if (b.Kind == TRarBlockKind::Main && b.HeadersEncrypted) return ListEnciphered(site);
        if (b.Kind == TRarBlockKind::End) return b.NextVolume && NextVolume(site);
        site.SetNext(b.Next);
        if (b.Kind != TRarBlockKind::File) return true;
        const TRarWalkEntry& f = b.File;
        int64_t packed = f.Packed;
        if (f.SplitBefore) packed += FGathered;  // the earlier parts of this entry
        FGathered = 0;
        if (f.SplitAfter) {
            // The entry goes on in the next volume: listed there, with all its parts.
            FGathered = packed;
            if (NextVolume(site)) return true;
            // Without the next volume (reported) the entry is listed as far
            // as it is there, and the walk ends.
            if (!arc.GetCancel()) ReportEntry(site, f, packed);
            return false;
        }
        ReportEntry(site, f, packed, f.SplitBefore ? -1 : b.Next - f.Packed);
        return true;
    }

private:
    // dataAt: where the entry's data lie whole in this volume (-1: not).
    void ReportEntry(TWalkSite& site, const TRarWalkEntry& f, int64_t packed, int64_t dataAt = -1) const {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        e.FileName = f.Name;
        site.SetReportName(e.FileName);
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return;
        // A file copy is made as a file; every other redirection is a link,
        // also one marked as a folder: it is made as the link it is.
        e.Link = (f.Link || (f.HostOS == 3 && (f.Attr & 0xF000) == 0xA000)) && f.Redirect != 5;
        uint32_t attr = f.Attr;
        if (f.HostOS == 3) {
            e.UnixMode = f.Attr;
            attr = f.Dir ? faDirectory : faArchive;
        }
        if (f.Dir) attr |= faDirectory;
        if (e.Link) attr &= ~uint32_t(faDirectory);
        e.FileDate = DosDateTimeToDateTime(f.DosTime);
        e.VersionMadeBy = f.Version;
        e.FileCRC = f.Crc;
        e.Encrypted = f.Encrypted;
        // RAR 5 numbers its methods from 0; the names are those of 0x30 on.
        const uint8_t method = FRar5 ? uint8_t(0x30 + f.Method) : f.Method;
        e.MethodNumber = method;
        e.ExternalAttr = attr;
        e.MethodName = arc.GetMethodName(method, 0, attr);
        e.PackedSize = packed;
        e.UnpackedSize = f.Unpacked;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        // RAR 5 keeps a link's target in its redirection record, RAR 4 as
        // its data, read here when stored.
        if (f.Redirect != 0)
            e.LinkTarget = f.RedirectTarget;
        else if (e.Link && dataAt >= 0 && !FRar5 && f.Method == 0x30 && !f.Encrypted && f.Packed == f.Unpacked &&
                 f.Unpacked < kMaxListedLinkTarget)
            e.LinkTarget = site.ReadAside(dataAt, f.Packed);
        site.Report(attr & faDirectory, site.HeaderOffset());
    }

    // Headers enciphered with a password: read through the engine's RAR
    // reader, which asks again after each password that fails: Password,
    // then Passwords, then OnGetPassword (PasswordAttempts times). Ends
    // the walk.
    bool ListEnciphered(TWalkSite& site) {
        TZipCommon& arc = site.Arc();
        std::vector<std::string> known;
        if (!arc.Password.empty()) known.push_back(arc.Password);
        for (const std::string& p : arc.Passwords)
            if (!p.empty()) known.push_back(p);
        size_t tried = 0;
        int asked = 0;
        rar::TRarArchive a;
        a.OnPassword = [&](std::string& out) {
            if (arc.GetCancel()) return false;
            if (tried < known.size()) {
                out = known[tried++];
                return true;
            }
            if (!arc.OnGetPassword || asked >= arc.PasswordAttempts) return false;
            ++asked;
            bool again = true;
            out.clear();
            arc.OnGetPassword(FVolume, out, again);
            return again && !out.empty();
        };
        a.OnVolume = [&arc, this](std::string& name) {
            if (!arc.OnNextVolume && !FileExists(name)) {
                arc.ReportStatus(name, {msg::FileNotFound}, "0", TZipCommon::TErrorEnds::Entry);
                return false;
            }
            if (!arc.RequestVolume(name, *arc.VolumeNumber)) return false;
            FVolume = name;
            return true;
        };
        if (a.Open(FVolume) != rar::TRarStatus::Ok) return site.BadHeader();
        rar::TRarEntry r;
        rar::TRarStatus st = a.Next(r);
        if (st == rar::TRarStatus::BadPassword || st == rar::TRarStatus::MissingPassword) {
            if (arc.GetCancel()) return false;
            if (known.empty() && !arc.OnGetPassword)
                arc.ReportStatus(FVolume, {msg::EventNotAssigned, "OnGetPassword"}, "0", TZipCommon::TErrorEnds::Entry);
            else
                arc.ReportStatus(FVolume, {msg::InvalidPassword}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        for (; st == rar::TRarStatus::Ok && !arc.GetCancel(); st = a.Next(r)) {
            site.Entry().EntryVolume = a.VolumeName();
            TRarWalkEntry f;
            f.Name = r.Name;
            f.Packed = int64_t(r.PackSize);
            f.Unpacked = r.UnknownSize ? 0 : int64_t(r.UnpSize);
            f.Crc = r.Crc;
            f.DosTime = r.DosTime;
            f.HostOS = r.HostOS;
            f.Attr = r.Attr;
            f.Dir = r.Dir;
            f.Encrypted = r.Encrypted;
            f.Version = r.Version;
            f.Method = FRar5 ? uint8_t(r.Method - 0x30) : r.Method;
            f.Link = r.Link;
            f.Redirect = r.Redirect;
            f.RedirectTarget = r.RedirectTarget;
            ReportEntry(site, f, f.Packed);
        }
        if (st != rar::TRarStatus::End && !arc.GetCancel()) arc.ReportStatus(a.VolumeName(), {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
        return false;
    }

    static TRarReader Reader(TWalkSite& site) {
        return [&site](int64_t pos, void* buffer, int count) { return site.ReadAt(pos, buffer, count); };
    }

    // Goes on in the volume after the current one ("x.partN.rar" of any
    // digit count, or "x.r00" on).
    bool NextVolume(TWalkSite& site) {
        TZipCommon& arc = site.Arc();
        std::string next = NextRarVolumeName(FVolume, FRar5);
        if (next.empty()) {
            arc.ReportStatus(FVolume, {msg::BrokenChain}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        // A volume that is not there, and no one to ask for it.
        if (!arc.OnNextVolume && !FileExists(next)) {
            arc.ReportStatus(next, {msg::FileNotFound}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        if (!arc.RequestVolume(next, *arc.VolumeNumber)) return false;
        auto st = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
        if (!st->IsOpen()) {
            arc.ReportStatus(next, {msg::ErrorOpening}, next, TZipCommon::TErrorEnds::Entry);
            return false;
        }
        site.UseStream(std::move(st));
        FVolume = next;
        site.Entry().EntryVolume = next;
        if (RarMarker(Reader(site), 0) != (FRar5 ? 5 : 4)) {
            arc.ReportStatus(next, {msg::BadFileHeader}, next, TZipCommon::TErrorEnds::Entry);
            return false;
        }
        site.SetNext(RarFirstBlock(0, FRar5));
        return true;
    }

    bool FRar5 = false;
    std::string FVolume;       // the volume being walked
    int64_t FGathered = 0;     // the earlier parts of a continued entry
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TRarWalk>(); }

const TExtractorClass kUnRar{
    .Name = "TUnRar",
    .Make = NewComponent<TCustomDClass, TUnRar>,
    .MakeForRun = []() -> std::unique_ptr<TCustomDClass> {
        auto x = std::make_unique<TUnRar>();
        x->CreateStoredDirs = true;
        return x;
    },
};

const TVolumeNaming kRarVolumes{'q', "Rar", 0, true};

std::string MethodName(const TRegisterArc&, int method, int, uint32_t externalAttr) {
    if (externalAttr & 0x10) return "<Dir>";
    return MethodFromList(method, {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"}, '0');
}
}  // namespace

namespace {
// A RAR marker and the archive header after it, its check included.
bool RarHeaderHolds(TStream32& s, int64_t at) {
    const std::vector<uint8_t> m = ProbeReadAt(s, at, 8);
    if (m.size() < 7 || std::memcmp(m.data(), "Rar!\x1A\x07", 6) != 0) return false;
    if (m[6] == 0) {
        const std::vector<uint8_t> h = ProbeReadAt(s, at + 7, 7);
        if (h.size() != 7 || h[2] != 0x73 || GetLE16(h.data() + 5) < 13) return false;
        const std::vector<uint8_t> head = ProbeReadAt(s, at + 7, GetLE16(h.data() + 5));
        return head.size() == GetLE16(h.data() + 5) &&
               uint16_t(Crc32Of(head.data() + 2, head.size() - 2)) == GetLE16(head.data());
    }
    if (m.size() != 8 || m[6] != 1 || m[7] != 0) return false;
    // RAR 5: a CRC-32, the header size as a variable-length number, the header.
    const std::vector<uint8_t> pre = ProbeReadAt(s, at + 8, 7);
    uint64_t size = 0;
    size_t p = 4;
    for (int shift = 0; p < pre.size(); shift += 7) {
        size |= uint64_t(pre[p] & 0x7F) << shift;
        if (!(pre[p++] & 0x80)) break;
        if (p == pre.size()) return false;
    }
    if (p > pre.size() || size == 0 || size > 0x10000) return false;
    const std::vector<uint8_t> head = ProbeReadAt(s, at + 8, int64_t(p + size));
    return head.size() == p + size && Crc32Of(head.data() + 4, head.size() - 4) == GetLE32(head.data());
}

TProbeBid ScanRar(const TScanPlace& p) {
    if (p.Has(0, "Rar!", 4) && RarHeaderHolds(p.Stream, p.Pos)) return {kBidChecked, p.Pos != 0 ? atRarExe : atRar, p.Pos};
    return {};
}
}  // namespace

const TArcKind& RarKind() {
    static const TArcKind kind{
        .Name = "RAR",
        .Types = {{.Type = atRar,
                   .DisplayName = "RAR       ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnRar,
                   .Volumes = &kRarVolumes,
                   .UnixModes = true,
                   .Traits = ktOutsideLibrary},
                  {.Type = atRarExe,
                   .DisplayName = "RAR SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnRar,
                   .Volumes = &kRarVolumes,
                   .UnixModes = true,
                   .Stub = spOffsetStart,
                   .Traits = ktOutsideLibrary}},
        .Extensions = {".rar"},
        .MimeTypes = {"application/vnd.rar"},
        .Signature = Signature,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .ScanProbes = {{'R', ScanRar}},
    };
    return kind;
}

}  // namespace telvo::arc
