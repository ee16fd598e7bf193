#include "archive/kinds/cab/cabkind.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/cab/cabinetdll.h"
#include "common/text.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == Sig4('M', 'S', 'C', 'F')) return exe ? atCabExe : atCab;
    return atNA;
}

// The fixed header's fields agree: its reserved field zero, version 1,
// folders and files, the file table inside the cabinet.
bool FixedHeaderHolds(const uint8_t* h) {
    const uint32_t cabSize = GetLE32(h + 8), filesAt = GetLE32(h + 16);
    return std::memcmp(h, "MSCF\0\0\0\0", 8) == 0 && h[25] == 1 && GetLE16(h + 26) > 0 && GetLE16(h + 28) > 0 &&
           filesAt >= 36 && filesAt < cabSize;
}

// The folder and file records after such a header read too: "MSCF" in other
// data, or a header copied without its tables, is no cabinet.
bool TablesRead(const std::function<int(int64_t, void*, int)>& readAt, int64_t size) {
    cabinet::TCabRawHeader h;
    return cabinet::ReadCabHeaders(readAt, size, h, true);
}

// A file that starts "MSCF" is a cabinet only when its headers hold (a
// cabinet whose tables lie past the head is found by the search instead).
bool ConfirmHead(TArcType, const std::vector<uint8_t>& head, size_t at) {
    if (head.size() < at + 36 || !FixedHeaderHolds(head.data() + at)) return false;
    const int64_t size = int64_t(head.size() - at);
    return TablesRead(
        [&](int64_t off, void* buf, int n) -> int {
            if (off < 0 || off >= size || n <= 0) return 0;
            const int got = int(std::min<int64_t>(n, size - off));
            std::memcpy(buf, head.data() + at + size_t(off), size_t(got));
            return got;
        },
        size);
}

class TCabWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        if (!ReadHeader(site, start)) {
            site.Arc().ReportStatus(site.Arc().ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        // A later cabinet of a set lists the set from its first.
        if (start == 0 && FHasPrev) {
            const std::string first = FirstCabinetOf(site.Arc().ArchiveFile);
            auto st = std::make_unique<TFileStream32>(first, fmOpenRead | fmShareDenyWrite);
            if (first != site.Arc().ArchiveFile && st->IsOpen()) {
                site.UseStream(std::move(st));
                site.Entry().EntryVolume = first;
                if (!ReadHeader(site, 0)) {
                    site.Arc().ReportStatus(first, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
                    return false;
                }
            }
        }
        start = FStart;
        headerSize = 16;
        LearnNames(site);
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        if (FCabFilesLeft <= 0) return false;
        --FCabFilesLeft;
        site.HeaderSeen();
        const std::vector<uint8_t> head(site.Head());
        const uint8_t* h = head.data();
        int64_t end = 0;
        site.SetStoredName(site.ReadZ(site.HeaderOffset() + 16, 256, &end),
                           GetLE16(h + 14) & 0x80 ? TNameDecoder::nfUtf8 : 0);
        site.SetNext(end);
        site.NameRead();
        // A file continued from the cabinet before was listed there, with its whole size.
        const uint16_t folder = GetLE16(h + 8);
        const bool continued = folder == 0xFFFD || folder == 0xFFFF;
        if (!continued && site.Admit(e.FileName, false)) {
            const uint16_t attr = GetLE16(h + 14);
            e.FileDate = DosDateTimeToDateTime(SwapDateTime(h + 10));
            e.VersionMadeBy = FCabMinor;
            e.VersionNeeded = FCabMajor;
            e.PackedSize = e.UnpackedSize = GetLE32(h);
            e.MethodNumber = FCabMethod;
            e.MethodName = arc.GetMethodName(FCabMethod, 0);
            e.ExternalAttr = attr;
            site.Report(attr & faDirectory, site.HeaderOffset());
        }
        // After the last entry of a cabinet that names a next one, go on there.
        if (FCabFilesLeft == 0 && !FCabNext.empty()) {
            std::string next = CabinetInFolder(FolderOf(arc.ArchiveFile), FCabNext);
            std::string disk = FCabNextDisk;
            if (!arc.RequestVolume(next, *arc.VolumeNumber)) {
                arc.SetCancel(true);
            } else {
                auto st = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
                if (!st->IsOpen()) {
                    arc.ReportStatus(next, {msg::ErrorOpening}, disk, TZipCommon::TErrorEnds::Entry);
                    return false;
                } else {
                    site.UseStream(std::move(st));
                    if (ReadHeader(site, 0)) {
                        site.SetNext(FStart);
                        LearnNames(site);
                    } else {
                        arc.ReportStatus(next, {msg::BadFileHeader}, disk, TZipCommon::TErrorEnds::Entry);
                        return false;
                    }
                }
            }
        }
        return true;
    }

private:
    // The code page of the cabinet's names, from all of its file entries.
    void LearnNames(TWalkSite& site) {
        TNameDecoder& names = site.NameDecoder();
        names.Reset();
        int64_t pos = FStart;
        uint8_t h[16];
        for (int i = 0; i < FCabFilesLeft && site.ReadAt(pos, h, 16); ++i) {
            const std::string raw = site.ReadZ(pos + 16, 256, &pos);
            names.Learn(raw, GetLE16(h + 14) & 0x80 ? TNameDecoder::nfUtf8 : 0);
        }
        names.Settle();
    }

    // Reads a cabinet header at start; FStart becomes its first file entry.
    bool ReadHeader(TWalkSite& site, int64_t start) {
        uint8_t b[36];
        if (!site.ReadAt(start, b, 36) || std::memcmp(b, "MSCF", 4) != 0) return false;
        FCabMinor = b[24];
        FCabMajor = b[25];
        const uint16_t folders = GetLE16(b + 26), flags = GetLE16(b + 30);
        FCabFilesLeft = GetLE16(b + 28);
        FCabNext.clear();
        FHasPrev = flags & 1;
        int64_t p = start + 36;
        int folderReserve = 0;
        if (flags & 4) {
            uint8_t r[4];
            if (!site.ReadAt(p, r, 4)) return false;
            p += 4 + GetLE16(r);
            folderReserve = r[2];
        }
        if (flags & 1) {
            site.ReadZ(p, 256, &p);
            site.ReadZ(p, 256, &p);
        }
        if (flags & 2) {
            FCabNext = site.ReadZ(p, 256, &p);
            FCabNextDisk = site.ReadZ(p, 256, &p);
        }
        uint8_t f[8];
        FCabMethod = folders && site.ReadAt(p, f, 8) ? GetLE16(f + 6) : 0;
        // The file entries follow the folders, where the cabinet library
        // reads them, whatever the header's offset of them says.
        FStart = p + int64_t(folders) * (8 + folderReserve);
        return true;
    }

    uint8_t FCabMinor = 0, FCabMajor = 0;
    uint16_t FCabMethod = 0;
    int FCabFilesLeft = 0;
    std::string FCabNext, FCabNextDisk;
    bool FHasPrev = false;
    int64_t FStart = 0;
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TCabWalk>(); }

// The previous cabinet that the cabinet file path names; empty for none.
std::string PreviousCabinetName(const std::string& path) {
    TFileStream32 s(path, fmOpenRead | fmShareDenyNone);
    uint8_t b[36];
    if (!s.IsOpen() || s.Read(b, 36) != 36 || std::memcmp(b, "MSCF", 4) != 0 || !(GetLE16(b + 30) & 1)) return {};
    int64_t p = 36;
    if (GetLE16(b + 30) & 4) {
        uint8_t r[4];
        if (s.Seek(p, soBeginning) != p || s.Read(r, 4) != 4) return {};
        p += 4 + GetLE16(r);
    }
    char name[257] = {};
    if (s.Seek(p, soBeginning) != p || s.Read(name, 256) <= 0) return {};
    return std::string(name, strnlen(name, 256));
}
}  // namespace

std::string CabinetInFolder(const std::string& folder, const std::string& stored) {
    if (stored.empty() || stored.find('/') != std::string::npos) return folder + stored;
    return FindFileNoCase(folder.empty() ? std::string(".") : folder, stored).value_or(folder + stored);
}

std::string FirstCabinetOf(const std::string& path) {
    std::string first = path;
    std::vector<std::string> seen{path};
    for (int n = 0; n < 999; ++n) {
        const std::string prev = PreviousCabinetName(first);
        if (prev.empty()) break;
        const std::string file = CabinetInFolder(FolderOf(first), prev);
        if (!FileExists(file) || std::find(seen.begin(), seen.end(), file) != seen.end()) break;
        seen.push_back(file);
        first = file;
    }
    return first;
}

namespace {

const TExtractorClass kUnCab{.Name = "TUnCab", .Make = NewComponent<TCustomDClass, TUnCab>};
const TWriterClass kMakeCab{.Name = "TMakeCab", .Type = atCab, .Make = NewComponent<TCustomCClass, TMakeCab>};

std::string MethodName(const TRegisterArc&, int method, int, uint32_t) {
    const int m = method & 15;
    if (m <= 3) return MethodFromList(m, {"Stored", "MsZIP", "Quantum", "Lzx"}, 0);
    return "Lzx" + std::to_string(m);
}
}  // namespace

// Cabinets are written whole: entries are neither added nor deleted.
namespace {
// A cabinet header at `at` whose file table lies inside the file and whose
// tables read: a false one leaves the search going on past it.
bool CabHeaderHolds(TStream32& s, int64_t at, int64_t fileSize) {
    const std::vector<uint8_t> h = ProbeReadAt(s, at, 36);
    if (h.size() != 36 || !FixedHeaderHolds(h.data()) || at + int64_t(GetLE32(h.data() + 16)) >= fileSize)
        return false;
    return TablesRead(
        [&](int64_t off, void* buf, int n) -> int {
            if (n <= 0) return 0;
            const std::vector<uint8_t> b = ProbeReadAt(s, at + off, n);
            std::memcpy(buf, b.data(), b.size());
            return int(b.size());
        },
        fileSize - at);
}

TProbeBid ScanCab(const TScanPlace& p) {
    if (p.Pos + 5 < p.FileSize && p.Has(0, "MSCF\0\0\0\0", 8) && CabHeaderHolds(p.Stream, p.Pos, p.FileSize))
        return {kBidChecked, p.Exe ? atCabExe : atCab, p.Pos};
    return {};
}
}  // namespace

const TArcKind& CabKind() {
    static const TArcKind kind{
        .Name = "CAB",
        .Types = {{.Type = atCab,
                   .DisplayName = "CAB       ",
                   .Caps = kcList | kcExtract | kcAdd,
                   .Extractor = &kUnCab,
                   .Writer = &kMakeCab,
                   .Traits = ktOutsideLibrary},
                  {.Type = atCabExe,
                   .DisplayName = "CAB SFX   ",
                   .Caps = kcList | kcExtract,
                   .Extractor = &kUnCab,
                   .Stub = spOffsetStart,
                   .LeftToItsStub = true,
                   .Traits = ktOutsideLibrary | ktEntriesNotRun}},
        .Extensions = {".cab"},
        .MimeTypes = {"application/vnd.ms-cab-compressed"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .Writers = {&kMakeCab},
        .ScanProbes = {{'M', ScanCab}},
    };
    return kind;
}

}  // namespace telvo::arc
