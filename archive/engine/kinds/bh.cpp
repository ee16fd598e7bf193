/*
 * Detects BH archives by a four-byte mark and lists them. Each entry is a 37-byte fixed header,
 * then its name, then its packed data. Signature and the walk check the same mark, which the walk
 * reads whole as a little-endian number.
 */
#include "archive/engine/kinds/bh.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == Sig4('B', 'H', 5, 7)) return exe ? atBhExe : atBh;
    return atNA;
}

class TBhWalk final : public TFixedHeaderWalk {
public:
    TBhWalk() : TFixedHeaderWalk(37) {}

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        if (GetLE32(h) != 0x07054842u || GetLE16(h + 4) == 0) return site.BadHeader();
        site.HeaderSeen();
        const uint16_t nameLength = GetLE16(h + 33);
        const int64_t packedStored = GetLE32(h + 15);
        // The next header comes after the name and the stored data: 37 + nameLength + packedStored
        // bytes on, e.g. 37 + 8 + 100 = 145.
        site.SetNext(site.HeaderOffset() + 37 + nameLength + packedStored);
        site.SetCurrentFile(site.ReadBytes(site.HeaderOffset() + 37, nameLength));
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        const uint32_t attr = GetLE32(h + 27);
        e.FileDate = DosDateTimeToDateTime(GetLE32(h + 11));
        e.VersionMadeBy = h[7];
        e.VersionNeeded = h[8];
        e.Encrypted = h[9] & 1;
        e.MethodNumber = h[10];
        e.MethodName = arc.GetMethodName(h[10], h[9]);
        // For encrypted entries, 12 bytes of the stored size are not counted as packed data,
        // unless fewer than 12 are stored.
        e.PackedSize = e.Encrypted && packedStored >= 12 ? packedStored - 12 : packedStored;
        e.UnpackedSize = GetLE32(h + 19);
        e.FileCRC = GetLE32(h + 23);
        e.ExternalAttr = attr;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        // Folders are told apart by the directory bit of the stored attributes.
        site.Report(attr & faDirectory, site.HeaderOffset());
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TBhWalk>(); }
}  // namespace

const TArcKind& BhKind() {
    static const TArcKind kind{
        "BH",
        {{atBh, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt},
         {atBhExe, kcList | kcExtract | kcTest}},
        {".bh"},
        Signature,
        nullptr,
        NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
