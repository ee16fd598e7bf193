#include "archive/kinds/msgz/msgzkind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (v == 0x8C655D13u) return exe ? atUnsupported : atMsGZ;
    return atNA;
}

class TMsGzWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        if (!SkipChain(site, start)) {
            site.Arc().ReportStatus(site.Arc().ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        headerSize = 29;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        const uint8_t* h = site.Head().data();
        const uint16_t length = GetLE16(h + 22);
        if (length < 29) return site.BadHeader();
        site.HeaderSeen();
        site.SetNext(site.HeaderOffset() + length);
        site.SetCurrentFile(site.ReadBytes(site.HeaderOffset() + 29, h[28]));
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(SwapDateTime(h + 14));
        e.PackedSize = GetLE32(h + 6);
        e.UnpackedSize = GetLE32(h + 2);
        e.ExternalAttr = GetLE16(h + 18);
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        // The record names where the entry's data lies.
        site.Report(e.ExternalAttr & faDirectory, GetLE32(h + 10));
        return true;
    }

private:
    // The archive header names where a chain of folder blocks starts (32 bits
    // at 41) and how many there are (16 bits at 49); each block carries its
    // size in 16 bits at its offset 2. The entry records follow the chain.
    static bool SkipChain(TWalkSite& site, int64_t& start) {
        constexpr int kHeader = 54, kMinBlock = 6;
        uint8_t h[kHeader];
        if (!site.ReadAt(start, h, kHeader)) return false;
        const int64_t first = GetLE32(h + 41);
        const int count = GetLE16(h + 49);
        if (first == 0 || count == 0) {
            start += kHeader;
            return true;
        }
        int64_t p = start + first;
        if (p < start + kHeader) return false;
        // Every block moves on by at least its minimum size and must end inside
        // the file, so a lying size or count cannot hold the walk.
        for (int i = 0; i < count; ++i) {
            uint8_t b[4];
            if (!site.ReadAt(p, b, 4)) return false;
            const uint16_t size = GetLE16(b + 2);
            if (size < kMinBlock || p + size > site.FileSize()) return false;
            p += size;
        }
        start = p;
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TMsGzWalk>(); }
}  // namespace

const TArcKind& MsGzKind() {
    static const TArcKind kind{
        .Name = "MsGZ",
        .Types = {{.Type = atMsGZ, .DisplayName = "MsGZ     \t", .Caps = kcList, .Traits = ktLineEndTranslation}},
        .Extensions = {},
        .Signature = Signature,
        .NewWalk = NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
