#include "archive/engine/kinds/rar.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == Sig4('R', 'a', 'r', '!')) return exe ? atRarExe : atRar;
    return atNA;
}

class TRarWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        uint8_t b[7];
        if (!site.ReadAt(start + 7, b, 7)) return false;
        start += 7 + GetLE16(b + 5);
        headerSize = 32;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        const uint8_t type = h[2];
        const uint16_t flags = GetLE16(h + 3), size = GetLE16(h + 5);
        if (size < 7 || type < 0x72 || type > 0x7B) return site.BadHeader();
        if (type == 0x7B) return false;  // end of archive
        site.HeaderSeen();
        int64_t add = 0;
        if ((flags & 0x8000) || type == 0x74) add = GetLE32(h + 7);
        if (type != 0x74) {
            site.SetNext(site.HeaderOffset() + size + add);
            return true;
        }
        int64_t packed = add, unpacked = GetLE32(h + 11);
        int64_t namePos = site.HeaderOffset() + 32;
        if (flags & 0x100) {
            uint8_t hi[8];
            if (!site.ReadAt(namePos, hi, 8)) return false;
            packed += int64_t(GetLE32(hi)) << 32;
            unpacked += int64_t(GetLE32(hi + 4)) << 32;
            namePos += 8;
        }
        site.SetNext(site.HeaderOffset() + size + packed);
        std::string raw = site.ReadBytes(namePos, GetLE16(h + 26));
        if (flags & 0x200) raw.resize(std::min(raw.find('\0'), raw.size()));
        if (flags & 0x01) packed += FRarGathered;  // the earlier parts of this entry
        FRarGathered = 0;
        if (flags & 0x02) {
            // The entry goes on in the next volume: listed there, with all its parts.
            FRarGathered = packed;
            uint8_t m[14];
            if (!site.OpenNextVolume() || !site.ReadAt(7, m, 7)) {
                arc.SetCancel(true);
                return false;
            }
            site.SetNext(7 + GetLE16(m + 5));
            return true;
        }
        if (flags & 0x200) {
            e.FileName = ToUnixSlashes(NormalizeSlashes(raw));
            arc.CurrentFile = e.FileName;
        } else {
            site.SetCurrentFile(raw);
        }
        e.FileName = ToUnixSlashes(e.FileName);
        for (char& c : e.FileName)
            if (c == '\\') c = '/';
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        uint32_t attr = GetLE32(h + 28);
        if (h[15] == 3) attr = (attr & 0x4000) ? faDirectory : faArchive;
        if ((flags & 0xE0) == 0xE0) attr |= faDirectory;
        e.FileDate = DosDateTimeToDateTime(GetLE32(h + 20));
        e.VersionMadeBy = h[24];
        e.FileCRC = GetLE32(h + 16);
        e.Encrypted = flags & 0x04;
        e.MethodNumber = h[25];
        e.ExternalAttr = attr;
        e.MethodName = arc.GetMethodName(h[25], 0, attr);
        e.PackedSize = packed;
        e.UnpackedSize = unpacked;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(attr & faDirectory, site.HeaderOffset());
        return true;
    }

private:
    int64_t FRarGathered = 0;  // the earlier parts of a continued entry
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TRarWalk>(); }
}  // namespace

const TArcKind& RarKind() {
    static const TArcKind kind{
        "RAR",
        {{atRar, kcList | kcExtract | kcTest}, {atRarExe, kcList | kcExtract | kcTest}},
        {".rar"},
        Signature,
        nullptr,
        NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
