#include "archive/engine/kinds/arj.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"
#include "archive/formats/arj.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (uint8_t(v) == 0x60 && uint8_t(v >> 8) == 0xEA) return exe ? atArjExe : atArj;
    return atNA;
}

// The main header's size follows the two signature bytes.
bool ConfirmHead(TArcType, const std::vector<uint8_t>& head, size_t at) {
    const uint16_t size = head.size() >= at + 4 ? GetLE16(head.data() + at + 2) : 0;
    return size != 0 && size <= 2600;
}

// The extended headers after a basic header's CRC, each a size, its data
// and a CRC, end with a size of 0. pos: at the first size; answers where
// the data after them starts, -1 when they cannot be read.
int64_t AfterExtHeaders(TWalkSite& site, int64_t pos) {
    // Far more than any writer stores; a crafted chain ends here.
    constexpr int kMaxExtHeaders = 1024;
    for (int count = 0; count <= kMaxExtHeaders; ++count) {
        uint8_t size[2];
        if (!site.ReadAt(pos, size, 2)) return -1;
        pos += 2;
        if (GetLE16(size) == 0) return pos;
        pos += GetLE16(size) + 4;
    }
    return -1;
}

class TArjWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        TZipCommon& arc = site.Arc();
        uint8_t b[4];
        if (!site.ReadAt(start, b, 4) || GetLE16(b) != 0xEA60 || GetLE16(b + 2) == 0 ||
            GetLE16(b + 2) > 2600) {
            arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
            return false;
        }
        const int64_t first = AfterExtHeaders(site, start + 4 + GetLE16(b + 2) + 4);
        if (first < 0) return false;
        start = first;
        headerSize = 4;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        uint16_t basic = GetLE16(h + 2);
        if (GetLE16(h) != 0xEA60 || basic == 0) return false;
        if (basic > 2600) {
            arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
            return false;
        }
        uint8_t b[2600];
        if (!site.ReadAt(site.HeaderOffset() + 4, b, basic) || b[0] > basic)
            return site.BadHeader();
        site.HeaderSeen();
        int64_t packed = GetLE32(b + 12), unpacked = GetLE32(b + 16);
        const int64_t data = AfterExtHeaders(site, site.HeaderOffset() + 4 + basic + 4);
        if (data < 0) return site.BadHeader();
        site.SetNext(data + packed);
        // In a volume set an entry that started in an earlier volume was listed there.
        if (b[4] & 0x08) return true;
        const int64_t offset = site.HeaderOffset();
        // An entry that goes on in the next volumes is gathered from all of them.
        while (b[4] & 0x04) {
            int64_t next = 0;
            if (!NextVolume(site, b, basic, next)) {
                arc.SetCancel(true);
                return false;
            }
            packed += GetLE32(b + 12);
            unpacked += GetLE32(b + 16);
            site.SetNext(next);
        }
        std::string name(reinterpret_cast<const char*>(b) + b[0], size_t(basic - b[0]));
        name.resize(std::min(name.find('\0'), name.size()));
        site.SetCurrentFile(name);
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        const bool folder = b[6] == 3;
        e.FileDate = DosDateTimeToDateTime(GetLE32(b + 8));
        e.VersionMadeBy = b[1];
        e.VersionNeeded = b[2];
        e.PackedSize = packed;
        e.UnpackedSize = unpacked;
        e.FileCRC = GetLE32(b + 20);
        e.Encrypted = b[4] & 0x01;
        e.MethodNumber = b[5];
        e.MethodName = folder ? "<Dir>" : arc.GetMethodName(b[5], 0, b[6]);
        e.ExternalAttr = GetLE16(b + 26);
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(folder, offset);
        return true;
    }

private:
    // The first file header of the next volume of the set, after its main
    // header; false when it cannot be read.
    static bool NextVolume(TWalkSite& site, uint8_t* b, uint16_t& basic, int64_t& next) {
        if (!site.OpenNextVolume()) return false;
        uint8_t h[4];
        if (!site.ReadAt(0, h, 4) || GetLE16(h) != 0xEA60 || GetLE16(h + 2) > 2600) return false;
        const int64_t p = AfterExtHeaders(site, 4 + GetLE16(h + 2) + 4);
        if (p < 0 || !site.ReadAt(p, h, 4) || GetLE16(h) != 0xEA60) return false;
        basic = GetLE16(h + 2);
        if (basic == 0 || basic > 2600 || !site.ReadAt(p + 4, b, basic)) return false;
        const int64_t data = AfterExtHeaders(site, p + 4 + basic + 4);
        if (data < 0) return false;
        next = data + GetLE32(b + 12);
        return true;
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

const TArcKind& ArjKind() {
    static const TArcKind kind{
        .Name = "ARJ",
        .Types = {{.Type = atArj, .Caps = kcList | kcExtract | kcTest, .Extractor = &kUnArj, .Volumes = &kArjVolumes},
                  {.Type = atArjExe, .Caps = kcList | kcExtract | kcTest, .Extractor = &kUnArj}},
        .Extensions = {".arj"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
    };
    return kind;
}

}  // namespace telvo::arc
