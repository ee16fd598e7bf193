#include "archive/engine/kinds/rar.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"
#include "archive/formats/rar.h"
#include "archive/engine/kinds/rarheaders.h"
#include "archive/engine/rar/rararchive.h"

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
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const TRarBlock b = ReadRarBlock(Reader(site), site.FileSize(), site.HeaderOffset(), FRar5, arc.TranslateOemChar,
                                          &site.NameDecoder());
        if (b.Kind == TRarBlockKind::Stop) return site.BadHeader();
        site.HeaderSeen();
        if (b.Kind == TRarBlockKind::Main && b.HeadersEncrypted) return false;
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
            return NextVolume(site);
        }
        e.FileName = f.Name;
        site.SetReportName(e.FileName);
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        uint32_t attr = f.Attr;
        if (f.HostOS == 3) attr = f.Dir ? faDirectory : faArchive;
        if (f.Dir) attr |= faDirectory;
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
        site.Report(attr & faDirectory, site.HeaderOffset());
        return true;
    }

private:
    static TRarReader Reader(TWalkSite& site) {
        return [&site](int64_t pos, void* buffer, int count) { return site.ReadAt(pos, buffer, count); };
    }

    // Goes on in the volume after the current one ("x.partN.rar" of any
    // digit count, or "x.r00" on).
    bool NextVolume(TWalkSite& site) {
        TZipCommon& arc = site.Arc();
        std::string next = NextRarVolumeName(FVolume, FRar5);
        if (next.empty() || !arc.RequestVolume(next, *arc.VolumeNumber)) {
            arc.SetCancel(true);
            return false;
        }
        auto st = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
        if (!st->IsOpen()) {
            arc.DoError(next, "", next, msg::ErrorOpening);
            return false;
        }
        site.UseStream(std::move(st));
        FVolume = next;
        site.Entry().EntryVolume = next;
        if (RarMarker(Reader(site), 0) != (FRar5 ? 5 : 4)) {
            arc.DoError(next, "", next, msg::BadFileHeader);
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

const TArcKind& RarKind() {
    static const TArcKind kind{
        .Name = "RAR",
        .Types = {{.Type = atRar,
                   .DisplayName = "RAR       ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnRar,
                   .Volumes = &kRarVolumes,
                   .UnixModes = true},
                  {.Type = atRarExe,
                   .DisplayName = "RAR SFX   ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnRar,
                   .Volumes = &kRarVolumes,
                   .UnixModes = true,
                   .Stub = spOffsetStart}},
        .Extensions = {".rar"},
        .Signature = Signature,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
    };
    return kind;
}

}  // namespace telvo::arc
