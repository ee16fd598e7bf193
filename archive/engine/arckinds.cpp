#include "archive/engine/arckinds.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "archive/engine/arcutil.h"
#include "archive/engine/extractor.h"

#include "archive/kinds/ace/acekind.h"
#include "archive/kinds/arc/arckind.h"
#include "archive/kinds/arj/arjkind.h"
#include "archive/kinds/bh/bhkind.h"
#include "archive/kinds/cab/cabkind.h"
#include "archive/kinds/gzip/gzipkind.h"
#include "archive/kinds/ha/hakind.h"
#include "archive/kinds/lha/lhakind.h"
#include "archive/kinds/msgz/msgzkind.h"
#include "archive/kinds/rar/rarkind.h"
#include "archive/kinds/tar/tarkind.h"
#include "archive/kinds/uue/uuekind.h"
#include "archive/kinds/zip/zipkind.h"
#include "archive/kinds/zoo/zookind.h"

namespace telvo::arc {

const TKindType* TArcKind::TypeOf(TArcType t) const {
    for (const TKindType& k : Types)
        if (k.Type == t) return &k;
    return nullptr;
}

TKindCaps TArcKind::CapsOf(TArcType t) const {
    const TKindType* k = TypeOf(t);
    return k ? k->Caps : 0;
}

// The order is the order of signature detection: whole four-byte
// signatures first, then LHA (bytes 2 and 3), before the kinds that look
// only at the first two bytes, which an LHA header may start with too.
const std::vector<const TArcKind*>& ArcKinds() {
    static const std::vector<const TArcKind*> kinds{
        &BhKind(),  &RarKind(), &CabKind(), &MsGzKind(), &LhaKind(), &AceKind(), &ArcKind(),
        &ArjKind(), &GzipKind(), &HaKind(), &TarKind(),  &UueKind(), &ZipKind(), &ZooKind(),
    };
    return kinds;
}

std::vector<std::string> ArchiveExtensions() {
    std::vector<std::string> exts;
    for (const TArcKind* kind : ArcKinds()) exts.insert(exts.end(), kind->Extensions.begin(), kind->Extensions.end());
    return exts;
}

const std::vector<std::string>& PackedExtensions() {
    static const std::vector<std::string> packed = [] {
        // Packed files of a kind no module here reads.
        std::vector<std::string> exts = {".pk_"};
        for (const TArcKind* kind : ArcKinds()) {
            const auto& compressible = kind->CompressibleExtensions;
            for (const std::string& ext : kind->Extensions)
                if (std::find(compressible.begin(), compressible.end(), ext) == compressible.end()) exts.push_back(ext);
            exts.insert(exts.end(), kind->OtherPackedExtensions.begin(), kind->OtherPackedExtensions.end());
        }
        for (std::string& ext : exts)
            for (char& c : ext) c = char(std::toupper(uint8_t(c)));
        std::sort(exts.begin(), exts.end());
        exts.erase(std::unique(exts.begin(), exts.end()), exts.end());
        return exts;
    }();
    return packed;
}

const TArcKind* ArcKindOf(TArcType t) {
    static const std::array<const TArcKind*, kArcTypeCount> byType = [] {
        std::array<const TArcKind*, kArcTypeCount> a{};
        for (const TArcKind* kind : ArcKinds())
            for (const TKindType& k : kind->Types) a[k.Type] = kind;
        return a;
    }();
    return size_t(t) < byType.size() ? byType[t] : nullptr;
}

const TKindType* KindTypeOf(TArcType t) {
    const TArcKind* kind = ArcKindOf(t);
    return kind ? kind->TypeOf(t) : nullptr;
}

bool KindCan(TArcType t, TKindCap cap) {
    const TKindType* k = KindTypeOf(t);
    return k && (k->Caps & cap) != 0;
}

std::unique_ptr<TCustomDClass> NewExtractor(TArcType t) {
    const TKindType* k = KindTypeOf(t);
    return k && k->Extractor ? k->Extractor->Make() : nullptr;
}

const TWriterClass* WriterClassNamed(const std::string& name) {
    for (const TArcKind* kind : ArcKinds())
        for (const TWriterClass* w : kind->Writers)
            if (name == w->Name) return w;
    return nullptr;
}

TArcType KindBySignature(TRegisterArc& arc, uint32_t v, bool exe) {
    for (const TArcKind* kind : ArcKinds()) {
        if (!kind->Signature) continue;
        const TArcType t = kind->Signature(arc, v, exe);
        if (t != atNA) return t;
    }
    return atNA;
}

TArcType KindBySignature(TRegisterArc& arc, const std::vector<uint8_t>& head, size_t at) {
    if (head.size() < at + 4) return atNA;
    const uint32_t v = GetLE32(head.data() + at);
    for (const TArcKind* kind : ArcKinds()) {
        if (!kind->Signature) continue;
        const TArcType t = kind->Signature(arc, v, false);
        if (t == atNA) continue;
        if (t == atFileOpenErr || t == atUnknown || !kind->ConfirmHead || kind->ConfirmHead(t, head, at)) return t;
    }
    return atNA;
}

}  // namespace telvo::arc
