/*
 * Answers the engine's questions about archive kinds by walking the kinds' table (ArcKindTable) in
 * its order. Lookups by type go through a per-type array built on first use, and the packed
 * extensions and the search's probes grouped by lead byte are likewise built once. Detection comes
 * in three shapes: the best stub bid, head bids ranked by sureness with the four-byte signatures
 * asked among them, and a byte-by-byte search that stops at the first position any kind bids on.
 * In each, only the winning kind's Settle runs, and it may change arc and the bid.
 */
#include "archive/engine/arckinds.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "archive/engine/arcutil.h"
#include "archive/engine/extractor.h"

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

const std::vector<const TArcKind*>& ArcKinds() { return ArcKindTable(); }

std::vector<std::string> ArchiveExtensions() {
    std::vector<std::string> exts;
    for (const TArcKind* kind : ArcKinds()) exts.insert(exts.end(), kind->Extensions.begin(), kind->Extensions.end());
    return exts;
}

// Built once: each kind's extensions minus its compressible ones, plus its other packed ones,
// upper-cased, sorted and made unique. An extension two kinds share, ".zip" from both, ends as one
// ".ZIP".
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
    // Indexed by type value and filled in table order, so a type listed by two kinds maps to the
    // later one; slots no kind names stay null.
    static const std::array<const TArcKind*, kArcTypeLimit> byType = [] {
        std::array<const TArcKind*, kArcTypeLimit> a{};
        for (const TArcKind* kind : ArcKinds())
            for (const TKindType& k : kind->Types) a[k.Type] = kind;
        return a;
    }();
    // Any value outside the array, the non-archive ones past kArcTypeLimit included, answers null
    // rather than reading past it.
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

bool KindHas(TArcType t, TKindTrait trait) {
    const TKindType* k = KindTypeOf(t);
    return k && (k->Traits & trait) != 0;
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
    // Four bytes must exist at at: a 6-byte head with at 3 needs 7 and answers atNA without asking
    // any kind.
    if (head.size() < at + 4) return atNA;
    const uint32_t v = GetLE32(head.data() + at);
    for (const TArcKind* kind : ArcKinds()) {
        if (!kind->Signature) continue;
        const TArcType t = kind->Signature(arc, v, false);
        if (t == atNA) continue;
        // atFileOpenErr and atUnknown pass without confirmation; a kind whose ConfirmHead refuses
        // leaves the bytes to the kinds after it.
        if (t == atFileOpenErr || t == atUnknown || !kind->ConfirmHead || kind->ConfirmHead(t, head, at)) return t;
    }
    return atNA;
}

TProbeBid BestStubBid(TRegisterArc& arc, TStream32& s, int64_t fileSize, const std::vector<uint8_t>& head) {
    TProbeBid best;
    const TArcKind* winner = nullptr;
    for (const TArcKind* kind : ArcKinds()) {
        if (!kind->StubProbe) continue;
        const TProbeBid bid = kind->StubProbe(s, fileSize, head);
        // Strictly greater, so of equal bids the earlier kind keeps the win; when every bid is 0
        // there is no winner, no Settle, and Bid 0 returns.
        if (bid.Bid > best.Bid) {
            best = bid;
            winner = kind;
        }
    }
    if (winner && winner->Settle) winner->Settle(arc, s, pwStubEnd, best);
    return best;
}

TProbeBid BestStubDirectoryBid(TRegisterArc& arc, TStream32& s) {
    for (const TArcKind* kind : ArcKinds()) {
        if (!kind->StubDirectoryProbe) continue;
        const TProbeBid bid = kind->StubDirectoryProbe(arc, s);
        // The first positive bid wins, not the highest: table order alone decides here.
        if (bid.Bid > 0) return bid;
    }
    return {};
}

TProbeBid BestHeadBid(TRegisterArc& arc, const THeadPlace& place) {
    struct TKindBid {
        const TArcKind* Kind;
        TProbeBid Bid;
    };
    std::vector<TKindBid> bids;
    for (const TArcKind* kind : ArcKinds()) {
        if (!kind->HeadProbe) continue;
        const TProbeBid bid = kind->HeadProbe(arc, place);
        if (bid.Bid > 0) bids.push_back({kind, bid});
    }
    // Stable: of equal bids the kind earlier in the table goes first.
    std::stable_sort(bids.begin(), bids.end(), [](const TKindBid& a, const TKindBid& b) { return a.Bid.Bid > b.Bid.Bid; });
    // The signatures are asked once the surer bids have failed, in table
    // order; a probe that matches may set arc's offset.
    bool signaturesAsked = place.Exe;
    auto signatures = [&]() -> TProbeBid {
        signaturesAsked = true;
        const TArcType t = KindBySignature(arc, place.Head, place.Lead);
        if (t == atNA) return {};
        return {kHeadSignature, t, arc.OffsetStart};
    };
    for (TKindBid& b : bids) {
        // The signatures slot in before the first bid below kHeadSignature. With bids 6 and 2, the
        // 6 is settled first; if its Settle zeroes it, the signatures are asked before the 2.
        if (!signaturesAsked && b.Bid.Bid < kHeadSignature) {
            const TProbeBid bid = signatures();
            if (bid.Bid > 0) return bid;
        }
        if (b.Kind->Settle) b.Kind->Settle(arc, place.Stream, pwHead, b.Bid);
        // Settle may have set the bid to 0, passing the file to the next bid.
        if (b.Bid.Bid > 0) return b.Bid;
    }
    // No bid fell below kHeadSignature, or there were none: the signatures are asked last.
    return signaturesAsked ? TProbeBid{} : signatures();
}

TProbeBid ScanForArchive(TRegisterArc& arc, TStream32& s, int64_t from, int64_t size) {
    struct TLeadProbe {
        const TArcKind* Kind;
        TProbeBid (*Bid)(const TScanPlace&);
    };
    static const std::array<std::vector<TLeadProbe>, 256> byLead = [] {
        std::array<std::vector<TLeadProbe>, 256> a;
        for (const TArcKind* kind : ArcKinds())
            for (const TScanProbe& p : kind->ScanProbes) a[p.Lead].push_back({kind, p.Bid});
        return a;
    }();
    if (from >= size) return {};
    // A self-extractor's stub may be of any length: its whole file is
    // searched. Another file only near its start.
    const bool exe = from != 0;
    // A plain file is searched at most 11 * 32768 = 360448 bytes from its start.
    const int64_t end = exe ? size : from + std::min<int64_t>(size - from, 11 * 32768);
    // Kinds whose header is not checked are taken in an executable only
    // past where its stub usually ends.
    constexpr int64_t kStubEnd = 17000;
    constexpr int64_t kBlock = 1 << 16;
    constexpr int64_t kAhead = 16;  // bytes a probe looks at past its position
    for (int64_t blockAt = from; blockAt < end; blockAt += kBlock) {
        const int64_t n = std::min(kBlock, end - blockAt);
        // Each block is read kAhead bytes long, so a probe near a block's end still sees the bytes
        // past it.
        const std::vector<uint8_t> buf = ProbeReadAt(s, blockAt, n + kAhead);
        // A read shorter than the block ends the search with no bid.
        if (int64_t(buf.size()) < n) break;
        for (int64_t i = 0; i < n; ++i) {
            const std::vector<TLeadProbe>& probes = byLead[buf[size_t(i)]];
            if (probes.empty()) continue;
            const int64_t b = blockAt + i;
            // Avail counts what is readable from this position to the buffer's end; Unchecked
            // holds everywhere in a plain file, but only from byte 17000 on behind a stub.
            const TScanPlace place{s, buf.data() + i, buf.size() - size_t(i), b, size, exe, !exe || b >= kStubEnd};
            TProbeBid best;
            const TArcKind* winner = nullptr;
            for (const TLeadProbe& p : probes) {
                const TProbeBid bid = p.Bid(place);
                if (bid.Bid > best.Bid) {
                    best = bid;
                    winner = p.Kind;
                }
            }
            // The first position with any positive bid ends the search, even when a later position
            // would bid higher.
            if (winner) {
                if (winner->Settle) winner->Settle(arc, s, pwScan, best);
                return best;
            }
        }
    }
    return {};
}

}  // namespace telvo::arc
