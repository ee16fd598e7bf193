/*
 * Lists HA archives: the kind descriptor ties a two-byte signature check, a per-entry walk and
 * method names together. The walk first samples the archive's headers so the name decoder can
 * settle on one code page, then reads each 18-byte header with its folder path, file name and a
 * length byte, fills the current entry and points the engine at the next header. Folders come from
 * method 14 and are reported as such.
 */
#include "archive/kinds/ha/hakind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// v holds the first bytes of the file, lowest byte first: "HA" matches, and an executable carrying
// it is refused rather than listed.
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (uint8_t(v) == 'H' && uint8_t(v >> 8) == 'A') return exe ? atUnsupported : atHA;
    return atNA;
}

// The stored path with "/" for the 0xFF that parts its folders, and one
// after its last folder. The name is decoded whole after that: 0xFF is no
// byte of a character, "/" no second byte of a CP932 one.
std::string HaFolders(std::string path) {
    std::replace(path.begin(), path.end(), char(0xFF), '/');
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

class THaWalk final : public TFixedHeaderWalk {
public:
    // Every entry starts with an 18-byte fixed header, read by the base walk before Step.
    THaWalk() : TFixedHeaderWalk(18, 3) {}

    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        if (!TFixedHeaderWalk::Prepare(site, start, headerSize)) return false;
        TNameDecoder& names = site.NameDecoder();
        names.Reset();
        // The first headers tell the code page as well as all of them.
        uint8_t h[18];
        // At most 65536 headers are sampled, and a read that falls short ends the sampling; Settle
        // then works with whatever names were learned.
        for (int64_t pos = start, n = 0; n < 65536 && site.ReadAt(pos, h, 18); ++n) {
            int64_t end = pos + 18;
            const std::string path = site.ReadZ(end, 1024, &end);
            const std::string name = site.ReadZ(end, 1024, &end);
            uint8_t m = 0;
            if (!site.ReadAt(end, &m, 1)) break;
            // The sample is learned in the same form Step builds, so the chosen code page fits the
            // names actually shown.
            names.Learn(HaFolders(path) + name);
            const int64_t next = end + 1 + m + GetLE32(h + 2) - 1;
            // The walk only ever moves forward; a next position at or before this header ends the
            // sampling instead of looping.
            if (next <= pos) break;
            pos = next;
        }
        names.Settle();
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        // Header fields: bytes 2 to 5 packed size, 6 to 9 unpacked size, 10 to 13 CRC, 14 to 17
        // Unix time; byte 1 holds version (high nibble) and method (low nibble).
        site.HeaderSeen();
        int64_t end = site.HeaderOffset() + 18;
        const std::string path = site.ReadZ(end, 1024, &end);
        const std::string name = site.ReadZ(end, 1024, &end);
        uint8_t m = 0;
        if (!site.ReadAt(end, &m, 1)) return false;
        const int64_t packed = GetLE32(h + 2);
        // The window starts one byte before the version and method byte.
        site.SetNext(end + 1 + m + packed - 1);
        site.SetCurrentFile(HaFolders(path) + name);
        site.NameRead();
        // The next header is already set, so an entry the filters turn down is skipped without
        // stopping the walk.
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = UnixTimeToDateTime(GetLE32(h + 14));
        e.VersionMadeBy = e.VersionNeeded = h[1] >> 4;
        e.MethodNumber = h[1] & 15;
        e.MethodName = arc.GetMethodName(e.MethodNumber, 0);
        e.PackedSize = packed;
        e.UnpackedSize = GetLE32(h + 6);
        e.FileCRC = GetLE32(h + 10);
        e.ExternalAttr = faArchive;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        // The first argument marks the entry as a folder.
        site.Report(e.MethodNumber == 14, site.HeaderOffset());
        return true;
    }
};

// Every HA type gets the same walk.
std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<THaWalk>(); }

std::string MethodName(const TRegisterArc&, int method, int, uint32_t) {
    // Methods 0 to 2 are named from the list; 14 and 15 get their own names and any other number
    // is unsupported.
    if (method >= 0 && method <= 2) return MethodFromList(method, {"Cpy", "Asc", "HSC"}, 0);
    if (method == 14) return "<Dir>";
    if (method == 15) return "Special";
    return "Unsupported";
}
}  // namespace

const TArcKind& HaKind() {
    static const TArcKind kind{
        .Name = "HA",
        .Types = {{.Type = atHA, .DisplayName = "HA        ", .Caps = kcList}},
        .Extensions = {".ha"},
        .Signature = Signature,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
    };
    return kind;
}

}  // namespace telvo::arc
