/*
 * Reads the ZOO archive header and directory entries for both the listing walk and the extractor,
 * detects the format, and registers the kind. ReadZooArchiveHeader gives the absolute position of
 * the first entry. LearnZooNames then walks the chain once so the name decoder settles before any
 * name is decoded. TZooWalk::Step reads one entry per call at the offset the site holds and hands
 * the next offset back through SetNext. ZooKind ties detection, the walk, method names and the
 * TUnZoo extractor into one static descriptor.
 */
#include "archive/kinds/zoo/zookind.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/zoo/zoo.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

// The tag is at offset 20, the first entry's offset at 24 and its negation at 28. For example, 43
// and -43 sum to zero and pass, and first becomes start + 43.
bool ReadZooArchiveHeader(const TReadAt& readAt, int64_t start, int64_t& first) {
    uint8_t b[34];
    if (!readAt(start, b, sizeof b) || GetLE32(b + 20) != kZooTag) return false;
    first = GetLE32(b + 24);
    const int32_t minus = int32_t(GetLE32(b + 28));
    if (first + minus != 0) return false;
    first += start;
    return true;
}

TZooRead ReadZooEntry(const TReadAt& readAt, int64_t pos, TZooEntry& e) {
    e = TZooEntry{};
    e.Pos = pos;
    uint8_t b[51];
    // A position of zero or below is refused, so a zeroed Next can never send the read back to the
    // archive header.
    if (pos <= 0 || !readAt(pos, b, sizeof b) || GetLE32(b) != kZooTag) return TZooRead::Bad;
    e.Type = b[4];
    e.Method = b[5];
    e.Next = GetLE32(b + 6);
    e.Data = GetLE32(b + 10);
    e.DosTime = SwapDateTime(b + 14);
    e.Crc = GetLE16(b + 18);
    e.Unpacked = GetLE32(b + 20);
    e.Packed = GetLE32(b + 24);
    e.MajorVersion = b[28];
    e.MinorVersion = b[29];
    e.Deleted = b[30] != 0;
    e.CommentPos = GetLE32(b + 32);
    e.CommentSize = GetLE16(b + 36);
    const char* name = reinterpret_cast<const char*>(b + 38);
    // The name field holds 13 bytes and is cut at its first zero byte, or kept at 13 bytes if it
    // has none.
    e.Name.assign(name, strnlen(name, 13));
    // End is returned after the fields are filled, so the caller still has the last entry's
    // contents.
    if (e.Next == 0) return TZooRead::End;
    // Requiring each Next to lie past its own entry makes every walk strictly forward.
    if (e.Next <= pos) return TZooRead::Loop;
    return TZooRead::Ok;
}

void LearnZooNames(const TReadAt& readAt, int64_t pos, TNameDecoder& names) {
    names.Reset();
    TZooEntry e;
    // The first entries tell the code page as well as all of them.
    for (int n = 0; n < 65536 && ReadZooEntry(readAt, pos, e) == TZooRead::Ok; ++n) {
        if (!e.Deleted) names.Learn(e.Name);
        pos = e.Next;
    }
    names.Settle();
}

namespace {
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    // Matches when the low two bytes of v are 'Z' then 'O'; inside an executable the match is
    // reported as unsupported.
    if (uint8_t(v) == 'Z' && uint8_t(v >> 8) == 'O') return exe ? atUnsupported : atZoo;
    return atNA;
}

// The text "ZOO " and the archive's magic number at 20.
bool ConfirmHead(TArcType, const std::vector<uint8_t>& head, size_t at) {
    // Needs 24 bytes from at, so that the tag at offset 20 can be read.
    return head.size() >= at + 24 && std::memcmp(head.data() + at, "ZOO ", 4) == 0 &&
           GetLE32(head.data() + at + 20) == kZooTag;
}

class TZooWalk final : public TArcWalk {
public:
    // On success start is moved to the first directory entry, and the name decoder is settled
    // before any entry is stepped.
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        int64_t first = 0;
        if (!ReadZooArchiveHeader(SiteReadAt(site), start, first)) {
            site.Arc().ReportStatus(site.Arc().ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        start = first;
        LearnZooNames(SiteReadAt(site), start, site.NameDecoder());
        headerSize = 56;
        return true;
    }

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        TZooEntry z;
        switch (ReadZooEntry(SiteReadAt(site), site.HeaderOffset(), z)) {
            case TZooRead::Ok: break;
            case TZooRead::End: return false;
            case TZooRead::Bad: return site.BadHeader();
            case TZooRead::Loop:
                arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
                return false;
        }
        site.HeaderSeen();
        site.SetNext(z.Next);
        // A deleted entry still passes its Next on, but nothing about it is reported.
        if (z.Deleted) return true;
        site.SetCurrentFile(z.Name);
        if (z.CommentPos > 0)
            e.FileComment = site.ReadBytes(z.CommentPos, std::min<int>(z.CommentSize, kCommentMax));
        site.NameRead();
        // Entries the site does not admit are passed over, but the walk continues.
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(z.DosTime);
        e.VersionMadeBy = z.MajorVersion;
        e.VersionNeeded = z.MinorVersion;
        e.PackedSize = z.Packed;
        e.UnpackedSize = z.Unpacked;
        e.FileCRC = z.Crc;
        e.MethodNumber = z.Method;
        e.MethodName = arc.GetMethodName(z.Method, 0);
        e.ExternalAttr = faArchive;
        // The compression ratio is computed from the unpacked and packed sizes and stored as a
        // byte.
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(false, site.HeaderOffset());
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TZooWalk>(); }

const TExtractorClass kUnZoo{.Name = "TUnZoo", .Make = NewComponent<TCustomDClass, TUnZoo>};

std::string MethodName(const TRegisterArc&, int method, int, uint32_t) {
    // Method 0 is named Stored, 1 Fastest and 2 Greatest.
    return MethodFromList(method, {"Stored", "Fastest", "Greatest"}, 0);
}
}  // namespace

const TArcKind& ZooKind() {
    // Built once on first call and returned by reference after that.
    static const TArcKind kind{
        .Name = "ZOO",
        .Types = {{.Type = atZoo,
                   .DisplayName = "ZOO       ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnZoo}},
        .Extensions = {".zoo"},
        .MimeTypes = {"application/x-zoo"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
    };
    return kind;
}

}  // namespace telvo::arc
