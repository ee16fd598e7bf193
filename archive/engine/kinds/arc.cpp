/*
 * Recognises ARC and PAK archives from their first bytes and lists their entries. Signature picks
 * the archive type and, for some self-extracting forms, moves the archive start. The walk reads
 * one 29-byte header per entry; the method byte marks the entry as a file, a folder or the end.
 * The folder path is kept across calls in the walk's prefix.
 */
#include "archive/engine/kinds/arc.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"
#include "archive/formats/arc.h"

namespace telvo::arc {

namespace {
// v holds the first four bytes low byte first, so b0 is the first byte and b1 the second. A 0x1A
// 0x08 start gives atArcExe only for an executable, while 0xB7 0x92 gives atArcExe even when exe
// is false.
TArcType Signature(TRegisterArc& arc, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8);
    if (v == Sig4(char(0xB7), char(0xDF), 'T', 'W')) {
        if (!exe) return atArc;
        arc.OffsetStart = 7716;
        return atArcExe;
    }
    if (b0 == 0x1A) {
        if (b1 == 0x02 || b1 == 0x1E) return exe ? atUnsupported : atArc;
        if (b1 == 0x08 || b1 == 0x09) return exe ? atArcExe : atArc;
        if (b1 == 0x0A || b1 == 0x0B) return exe ? atPakExe : atPak;
    }
    if (b0 == 0xB7 && (b1 == 0x92 || b1 == 0xDF)) {
        arc.OffsetStart = 7716;
        return atArcExe;
    }
    return atNA;
}

class TArcKindWalk final : public TFixedHeaderWalk {
public:
    TArcKindWalk() : TFixedHeaderWalk(29) {}

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        if (h[0] != 0x1A) return site.BadHeader();
        const uint8_t method = h[1];
        const bool pak = arc.ArcType == atPak || arc.ArcType == atPakExe;
        // Method 0 ends the listing, and so does 31, except in PAK archives.
        if (method == 0 || (!pak && method == 31)) return false;
        site.HeaderSeen();
        std::string name(reinterpret_cast<const char*>(h + 2), 13);
        name.resize(std::min(name.find('\0'), name.size()));
        const int64_t packed = GetLE32(h + 15);
        // A file's data follows its header, so the next header is 29 bytes plus the packed size
        // further on.
        site.SetNext(site.HeaderOffset() + 29 + packed);
        const bool folder = method == 30;
        // A folder's entries follow its header directly, so its packed size is not skipped. Its
        // name joins the prefix, which only grows. Example: folder SUB at offset 0 gives next 29
        // and prefix SUB/, and a later A.TXT is listed as SUB/A.TXT.
        if (folder) {
            site.SetNext(site.HeaderOffset() + 29);
            FArcPrefix += OemToAnsiName(name, arc.TranslateOemChar) + "/";
        }
        site.SetCurrentFile(name);
        e.FileName =
            (folder ? FArcPrefix.substr(0, FArcPrefix.size() - 1) : FArcPrefix + e.FileName);
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(SwapDateTime(h + 19));
        e.PackedSize = folder ? 0 : packed;
        e.UnpackedSize = folder ? 0 : GetLE32(h + 25);
        e.FileCRC = GetLE16(h + 23);
        e.MethodNumber = method;
        e.MethodName = arc.GetMethodName(method, 0, method);
        // Only ARC folders are marked as directories; PAK folders keep faArchive.
        e.ExternalAttr = folder && !pak ? faDirectory : faArchive;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(folder, site.HeaderOffset());
        return true;
    }

private:
    std::string FArcPrefix;  // the folders entered so far
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TArcKindWalk>(); }

const TExtractorClass kUnArc{.Name = "TUnArc", .Make = NewComponent<TCustomDClass, TUnArc>};

// An externalAttr of 30 matches the folder method number the walk uses, so such entries are named
// <Dir>.
std::string MethodName(const TRegisterArc& arc, int method, int, uint32_t externalAttr) {
    if (arc.ArcType == atPak || arc.ArcType == atPakExe)
        return MethodFromList(method, {"Stored", "RLE", "Squeezed", "FixedLen", "FixedLen", "FixedLen", "Varible",
                                       "Varible", "Crushed", "Distill"},
                              2);
    if (method >= 1 && method <= 11)
        return MethodFromList(method, {"Stored", "Stored", "Packed", "Squeezed", "Crunched", "Crunched", "Squashed",
                                       "Pack10", "Pack11", "Pack12", "Stored"},
                              1);
    return externalAttr == 30 ? "<Dir>" : "Unsupported";
}
}  // namespace

const TArcKind& ArcKind() {
    static const TArcKind kind{
        .Name = "ARC",
        .Types = {{.Type = atArc, .Caps = kcList | kcExtract | kcTest, .Extractor = &kUnArc},
                  {.Type = atArcExe, .Caps = kcList | kcExtract | kcTest, .Extractor = &kUnArc},
                  {.Type = atPak, .Caps = kcList},
                  {.Type = atPakExe, .Caps = kcList}},
        .Extensions = {".arc", ".pak"},
        .Signature = Signature,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
    };
    return kind;
}

}  // namespace telvo::arc
