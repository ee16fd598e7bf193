/*
 * Lists ZOO archives. Signature matches "ZO" in the first two bytes, and ConfirmHead also needs
 * the text "ZOO " and the magic word at offset 20. Prepare reads the archive header, checks the
 * offset of the first entry against its stored negation and jumps there. Each Step then reads one
 * 56-byte entry header at fixed offsets and follows its stored pointer to the next. The kind also
 * carries the TUnZoo extractor and the method names.
 */
#include "archive/engine/kinds/zoo.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"
#include "archive/formats/zoo.h"

namespace telvo::arc {

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    // Self-extracting ZOO files are recognised but given atUnsupported.
    if (uint8_t(v) == 'Z' && uint8_t(v >> 8) == 'O') return exe ? atUnsupported : atZoo;
    return atNA;
}

// The text "ZOO " and the archive's magic number at 20.
bool ConfirmHead(TArcType, const std::vector<uint8_t>& head, size_t at) {
    return head.size() >= at + 24 && std::memcmp(head.data() + at, "ZOO ", 4) == 0 &&
           GetLE32(head.data() + at + 20) == 0xFDC4A7DCu;
}

class TZooWalk final : public TArcWalk {
public:
    // The offset of the first entry at 24 must be cancelled by the signed value at 28. For
    // example, 34 and -34 pass, and any other pair stops the walk.
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        uint8_t b[34] = {};
        if (!site.ReadAt(start, b, 34)) return false;
        const uint32_t first = GetLE32(b + 24);
        const int32_t minus = int32_t(GetLE32(b + 28));
        if (int64_t(first) + minus != 0) return false;
        start += first;
        headerSize = 56;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        if (GetLE32(h) != 0xFDC4A7DCu) return site.BadHeader();
        // The pointer to the next header sits at offset 6. A value below 1 ends the walk quietly.
        const int32_t next = int32_t(GetLE32(h + 6));
        if (next < 1) return false;
        site.HeaderSeen();
        // Each header must point strictly forward, so a chain that loops back ends with an error
        // instead of repeating.
        if (next <= site.HeaderOffset()) {
            arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
            return false;
        }
        // The next position is set before the deleted check, so deleted entries are still stepped
        // over.
        site.SetNext(next);
        if (h[30]) return true;  // deleted entry
        std::string name(reinterpret_cast<const char*>(h + 38), 13);
        // The name field holds 13 bytes. It is cut at the first NUL; when there is none, find
        // returns npos and all 13 bytes stay.
        name.resize(std::min(name.find('\0'), name.size()));
        site.SetCurrentFile(name);
        // Comments are read only when their offset is non-zero, and their length at 36 is capped
        // at kCommentMax.
        const int64_t commentPos = GetLE32(h + 32);
        if (commentPos > 0)
            e.FileComment = site.ReadBytes(commentPos, std::min<int>(GetLE16(h + 36), kCommentMax));
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(SwapDateTime(h + 14));
        e.VersionMadeBy = h[28];
        e.VersionNeeded = h[29];
        e.PackedSize = GetLE32(h + 24);
        e.UnpackedSize = GetLE32(h + 20);
        // The CRC is the 16-bit value at 18. Sizes are the 32-bit values at 20 (unpacked) and 24
        // (packed).
        e.FileCRC = GetLE16(h + 18);
        e.MethodNumber = h[5];
        e.MethodName = arc.GetMethodName(h[5], 0);
        e.ExternalAttr = faArchive;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(false, site.HeaderOffset());
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TZooWalk>(); }

const TExtractorClass kUnZoo{.Name = "TUnZoo", .Make = NewComponent<TCustomDClass, TUnZoo>};

std::string MethodName(const TRegisterArc&, int method, int, uint32_t) {
    // Method numbers are named from this three-entry list.
    return MethodFromList(method, {"Stored", "Fastest", "Greatest"}, 0);
}
}  // namespace

const TArcKind& ZooKind() {
    static const TArcKind kind{
        .Name = "ZOO",
        .Types = {{.Type = atZoo, .Caps = kcList | kcExtract | kcTest, .Extractor = &kUnZoo}},
        .Extensions = {".zoo"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
    };
    return kind;
}

}  // namespace telvo::arc
