#include "archive/engine/kinds/lha.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"

namespace telvo::arc {

namespace {
// "-l" at bytes 2 and 3: the method of a first header.
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    if (uint8_t(v >> 16) == 0x2D && uint8_t(v >> 24) == 0x6C) return exe ? atLhaExe : atLha;
    return atNA;
}

class TLhaWalk final : public TFixedHeaderWalk {
public:
    TLhaWalk() : TFixedHeaderWalk(22) {}

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        if (h[0] == 0) return false;
        const uint8_t level = h[20];
        if (level > 2 || h[2] != '-' || h[6] != '-') return site.BadHeader();
        site.HeaderSeen();
        const int64_t packed = GetLE32(h + 7);
        std::string name, folder;
        int64_t extPos = 0;
        if (level < 2) {
            name = site.ReadBytes(site.HeaderOffset() + 22, h[21]);
            site.SetNext(site.HeaderOffset() + 2 + h[0] + packed);
            uint8_t c[2] = {};
            site.ReadAt(site.HeaderOffset() + 22 + h[21], c, 2);
            e.FileCRC = GetLE16(c);
            if (level == 1) extPos = site.HeaderOffset() + 2 + h[0] - 2;
            e.FileDate = DosDateTimeToDateTime(GetLE32(h + 15));
        } else {
            site.SetNext(site.HeaderOffset() + GetLE16(h) + packed);
            uint8_t c[2] = {};
            site.ReadAt(site.HeaderOffset() + 21, c, 2);
            e.FileCRC = GetLE16(c);
            extPos = site.HeaderOffset() + 24;
            e.FileDate = UnixTimeToDateTime(GetLE32(h + 15));
        }
        // Extended headers: a size word, then type, data and the next size word.
        for (int guard = 0; extPos > 0 && guard < 64; ++guard) {
            uint8_t s[2];
            if (!site.ReadAt(extPos, s, 2)) break;
            const uint16_t size = GetLE16(s);
            if (size < 3) break;
            const std::string data = site.ReadBytes(extPos + 2, size - 2);
            if (data.size() != size_t(size - 2)) break;
            const std::string content = data.substr(1, size - 3);
            if (data[0] == 1) name = content;
            if (data[0] == 2) {
                folder = content;
                for (char& ch : folder)
                    if (uint8_t(ch) == 0xFF) ch = '/';
                if (!folder.empty() && folder.back() != '/') folder += '/';
            }
            extPos = extPos + 2 + size - 2;
        }
        const bool isFolder = h[5] == 'd';
        site.SetCurrentFile(folder + name);
        if (isFolder) while (!e.FileName.empty() && e.FileName.back() == '/') e.FileName.pop_back();
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        const int64_t unpacked = GetLE32(h + 11);
        e.PackedSize = std::min(packed, unpacked);
        e.UnpackedSize = unpacked;
        e.MethodNumber = h[5];
        e.MethodName = arc.GetMethodName(h[5], 0);
        e.ExternalAttr = level == 2 ? 0 : h[19];
        e.InternalAttr = 32;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(isFolder, site.HeaderOffset());
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TLhaWalk>(); }
}  // namespace

const TArcKind& LhaKind() {
    static const TArcKind kind{
        "LHA",
        {{atLha, kcList | kcExtract | kcTest | kcAdd | kcDelete},
         {atLhaExe, kcList | kcExtract | kcTest},
         {atLzh, kcList | kcExtract | kcTest | kcAdd | kcDelete},
         {atLzhExe, kcList | kcExtract | kcTest}},
        {".lha", ".lzh"},
        Signature,
        nullptr,
        NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
