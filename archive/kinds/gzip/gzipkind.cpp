/*
 * Describes the GZip kind for gzip and compress files: detection by the two magic bytes, a listing
 * walk, method names, and the extractor and writer classes it offers. ReadGzipMemberHeader parses
 * one member header through TByteCursor, a buffered reader that skips variable fields to their
 * real ends. ReadGzipListing builds on it. It takes the first member's header, then the file's
 * last eight bytes as CRC and size, and for compress data decodes everything to count the size.
 * TGzipWalk::Step turns that listing into the file's single entry, also reading an optional name
 * block at the file's end. GzipKind ties the pieces into one static descriptor.
 */
#include "archive/kinds/gzip/gzipkind.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/codecs.h"
#include "archive/kinds/kindutil.h"
#include "archive/engine/namecodec.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/engine/messages.h"
#include "archive/engine/streams.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// Buffered reads from a position, so skipping a long name costs few calls.
class TByteCursor {
public:
    // Starts with an empty buffer, so the first Next seeks to pos and reads; FPos is at every
    // point the stream offset of the next byte handed out.
    TByteCursor(TStream32& s, int64_t pos) : FStream(s), FPos(pos) {}
    bool Next(uint8_t& b) {
        // Each refill seeks to FPos first, so the cursor does not depend on where the stream's own
        // position was left; a failed seek or a read of zero bytes ends the data.
        if (FAt == FEnd) {
            if (FStream.Seek(FPos, soBeginning) != FPos) return false;
            // ReadOrShort may give fewer bytes than asked near the end of the stream; FEnd records
            // how many of FBuf are valid.
            const int n = ReadOrShort(FStream, FBuf, int(sizeof FBuf));
            if (n <= 0) return false;
            FAt = 0;
            FEnd = n;
        }
        b = FBuf[FAt++];
        ++FPos;
        return true;
    }
    int64_t Position() const { return FPos; }

private:
    TStream32& FStream;
    int64_t FPos;
    uint8_t FBuf[4096];
    int FAt = 0, FEnd = 0;
};

// Consumes bytes up to and including the zero. When keep is given it gets at most kMaxKeptName of
// them, while the rest are still skipped, so the cursor lands after the whole field. False when
// the stream ends before any zero byte.
bool SkipZeroTerminated(TByteCursor& c, std::string* keep) {
    for (;;) {
        uint8_t b;
        if (!c.Next(b)) return false;
        if (b == 0) return true;
        if (keep && keep->size() < kMaxKeptName) keep->push_back(char(b));
    }
}
}  // namespace

// Text that is already well-formed UTF-8, or any text when translate is false, comes back
// unchanged. Otherwise each byte is taken as a Latin-1 code point: below 0x80 it stays, at or
// above it becomes two UTF-8 bytes. For example 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9. The
// reserve of twice the size covers the worst case.
std::string GzipNameText(const std::string& raw, bool translate) {
    if (!translate || IsUtf8(raw)) return raw;
    std::string text;
    text.reserve(raw.size() * 2);
    for (const char ch : raw) {
        const auto c = uint8_t(ch);
        if (c < 0x80) {
            text += ch;
        } else {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

TGzHeaderResult ReadGzipMemberHeader(TStream32& s, int64_t pos, TGzMemberHeader& h) {
    // Resets h first, so a failing call leaves no fields of an earlier header behind.
    h = TGzMemberHeader{};
    TByteCursor c(s, pos);
    uint8_t fixed[10];
    int got = 0;
    while (got < 10 && c.Next(fixed[got])) ++got;
    if (got < 2 || !IsGzipFamilyMagic(GetLE16(fixed))) return TGzHeaderResult::NotGzip;
    h.Magic = fixed[1];
    // Magic numbers other than the deflate ones carry no further header: their data starts right
    // after the two magic bytes.
    if (!h.Deflated()) {
        h.DataStart = pos + 2;
        return TGzHeaderResult::Ok;
    }
    // A deflate member needs the whole fixed part, so 2 to 9 bytes give Truncated rather than
    // NotGzip.
    if (got < 10) return TGzHeaderResult::Truncated;
    h.Method = fixed[2];
    h.Flags = fixed[3];
    h.MTime = GetLE32(fixed + 4);
    h.ExtraFlags = fixed[8];
    h.Os = fixed[9];
    // The extra field's length is two little-endian bytes. A length of 600 makes 600 Next calls,
    // served mostly from the 4096-byte buffer. A length reaching past the end of the stream gives
    // Truncated.
    if (h.Flags & kGzExtra) {
        uint8_t lo, hi;
        if (!c.Next(lo) || !c.Next(hi)) return TGzHeaderResult::Truncated;
        for (int n = lo | (hi << 8); n > 0; --n) {
            uint8_t b;
            if (!c.Next(b)) return TGzHeaderResult::Truncated;
        }
    }
    // Name, then comment, in the order RFC 1952 fixes; only the name's bytes are kept.
    if ((h.Flags & kGzName) && !SkipZeroTerminated(c, &h.Name)) return TGzHeaderResult::Truncated;
    if ((h.Flags & kGzComment) && !SkipZeroTerminated(c, nullptr)) return TGzHeaderResult::Truncated;
    // DataStart is the cursor's logical position, after every optional field, and not the stream
    // position, which buffering may have moved further on.
    h.DataStart = c.Position();
    return TGzHeaderResult::Ok;
}

// Only the first member's header is read, while CRC and size come from the file's last eight
// bytes, so with several members they are those of the last one. out is reset first, so a failure
// leaves no earlier values in it.
bool ReadGzipListing(TStream32& s, const std::string& archivePath, TGzListing& out) {
    out = TGzListing{};
    TGzMemberHeader h;
    if (ReadGzipMemberHeader(s, 0, h) != TGzHeaderResult::Ok) return false;
    const int64_t size = s.GetSize();
    out.Magic = h.Magic;
    // Compress data has no header worth the name: the file counts whole.
    out.Packed = h.Deflated() ? size - h.DataStart - 8 : size;
    // Fallback name from the archive path's last component: "/x/backup.tgz" gives "backup.tar",
    // "/x/data.Z" gives "data". A dot at position 0, as in ".profile", keeps the whole name.
    const size_t slash = archivePath.find_last_of('/');
    std::string file = slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        const std::string ext = LowerAscii(file.substr(dot));
        file = file.substr(0, dot) + (ext == ".tgz" || ext == ".taz" ? ".tar" : "");
    }
    if (h.Deflated()) {
        out.Method = h.Method;
        out.Flags = h.Flags;
        out.MTime = h.MTime;
        // An empty stored name, or a header without the name flag, falls back to the file's name.
        out.Name = (h.Flags & kGzName) && !h.Name.empty() ? h.Name : file;
        // For a 1000-byte file with DataStart 20, Packed is 972 and the trailer is read from
        // offset 992. A file too short for header plus trailer fails here, after the fields above
        // were set.
        if (size < h.DataStart + 8) return false;
        uint8_t t[8];
        if (s.Seek(size - 8, soBeginning) != size - 8 || s.Read(t, 8) != 8) return false;
        out.Crc = GetLE32(t);
        out.Unpacked = GetLE32(t + 4);
        return true;
    }
    out.Name = file;
    // Other magic numbers without a deflate or compress decoder are listed with Unpacked left at
    // 0.
    if (h.Magic != 0x9D) return true;
    // Compress keeps no size: the data is decoded and counted.
    s.SetPosition(2);
    TDecoderIO io;
    // Data that ends early ends the count: the count so far stands.
    io.Read = [&s](uint8_t* b, int n) { return ReadOrShort(s, b, n); };
    int64_t count = 0;
    // Nothing is stored: the write callback only adds up the byte counts.
    io.Write = [&count](const uint8_t*, int n) {
        count += n;
        return true;
    };
    try {
        LzwDecodeData(io, size - 2);
    } catch (const EDecodeFailure&) {
        return false;
    }
    out.Unpacked = count;
    return true;
}

namespace {
// "%!" (PostScript) is no compressed file and is not taken as one.
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    // v holds the first bytes little-endian, so b0 and b1 are the file's first two bytes. Any of
    // the five family magic numbers matches. With exe set the file is refused as unsupported
    // rather than taken as GZip.
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8);
    if (b0 == 0x1F && (b1 == 0x1E || b1 == 0x8B || b1 == 0x9D || b1 == 0x9E || b1 == 0xA0))
        return exe ? atUnsupported : atGZip;
    return atNA;
}

class TGzipWalk final : public TArcWalk {
public:
    // The walk starts at offset 0 and wants three header bytes: the two magic bytes and the byte
    // that Step reads as the method.
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        (void)site;
        start = 0;
        headerSize = 3;
        return true;
    }

    // One member stands for the file, as gzip -lN lists it.
    bool Step(TWalkSite& site) override {
        // Reports the whole file as one entry. SetNext to the file's size leaves nothing for a
        // later step, and the false return ends the walk.
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        if (!IsGzipFamilyMagic(GetLE16(h))) return site.BadHeader();
        site.HeaderSeen();
        site.SetNext(site.FileSize());
        TSiteStream s(site);
        TGzListing l;
        // TSiteStream lets the listing code read the site's file as a stream. Any listing failure
        // reports BadFileHeader for the entry and ends the walk.
        if (!ReadGzipListing(s, arc.ArchiveFile, l)) {
            arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        std::string name = l.Name;
        const int64_t size = site.FileSize();
        uint8_t t[8];
        // A trailing name block is looked for only after deflate members.
        if (l.Magic == 0x8B || l.Magic == 0x9E) {
            if (size >= 18 && site.ReadAt(size - 8, t, 8) && t[0] == 0x1F && t[1] == 0x8B && t[2] == 0 && t[3] == 0) {
                // A name block at the end, L + 8 bytes in all: the name (as long
                // as L's low byte), a record that starts with the CRC and the
                // size, then this marker and L.
                const int64_t length = GetLE32(t + 4);
                // For L = 0x10C in a 1000-byte file: nameLength is 0x0C = 12, at = 1000 - 276 =
                // 724, the name is bytes 724..735, and the CRC and size record starts at 736.
                const int nameLength = int(length & 0xFF);
                const int64_t at = size - (length + 8);
                uint8_t v[8];
                // L must hold the name plus the 8-byte record, and the block must begin after the
                // fixed 10-byte header; otherwise the entry is reported bad.
                if (length < nameLength + 8 || at < 10 || !site.ReadAt(at + nameLength, v, 8)) {
                    arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
                    return false;
                }
                const std::string stored = site.ReadBytes(at, nameLength);
                // A name whose first byte is zero keeps the listing's name; any other is cut at
                // its first zero byte.
                if (!stored.empty() && stored[0]) name = stored.substr(0, stored.find('\0'));
                l.Crc = GetLE32(v);
                l.Unpacked = GetLE32(v + 4);
                // The block lies inside what the listing counted as packed data, so its whole
                // length is taken back out.
                l.Packed -= length + 8;
            }
        }
        struct stat st {};
        // stat serves only the read-only attribute; when stat fails the attribute stays clear.
        const bool haveStat = ::stat(arc.ArchiveFile.c_str(), &st) == 0;
        // A zero header time means none was stored, so the archive's own date stands in.
        e.FileDate = l.MTime ? UnixTimeToDateTime(l.MTime) : DosDateTimeToDateTime(arc.ArchiveDate);
        e.FileCRC = l.Crc;
        e.PackedSize = l.Packed;
        e.UnpackedSize = l.Unpacked;
        e.Encrypted = l.Encrypted();
        site.CountEntry();
        e.FileName = name;
        site.NameRead();
        e.ExternalAttr = 0;
        if (haveStat && !(st.st_mode & S_IWUSR)) e.ExternalAttr |= faReadOnly;
        // For compress and the other magic numbers the third head byte serves as method number.
        // Deflate members replace it below with the method from the parsed header.
        e.MethodNumber = h[2];
        e.MethodName = arc.GetMethodName(h[2], GetLE16(h));
        if (l.Magic == 0x8B || l.Magic == 0x9E) {
            e.MethodNumber = l.Method;
            e.MethodName = arc.GetMethodName(l.Method, GetLE16(h));
        }
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        // FileName held the raw stored name while NameRead ran; it is then replaced by its text
        // form with forward slashes.
        e.FileName = ToUnixSlashes(GzipNameText(name, arc.TranslateOemChar));
        // One member, counted when its name was read.
        site.Report(false, 0, true);
        return false;
    }
};

// Every type of the kind gets the same walk.
std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TGzipWalk>(); }

const TExtractorClass kUnGZip{
    .Name = "TUnGZip",
    .Make = NewComponent<TCustomDClass, TUnGZip>,
    .MakeForRun = []() -> std::unique_ptr<TCustomDClass> {
        auto x = std::make_unique<TUnGZip>();
        x->GzTarDeleteOptions = doFinal;
        return x;
    },
};
// Makes new archives only: a gzip file holds one file, so nothing is added
// to or deleted from it.
const TWriterClass kGZip{.Name = "TGZip", .Type = atGZip, .Make = NewComponent<TCustomCClass, TGZip>};

// Methods 0, 8 and 144 are matched by number. Otherwise flags holds the file's first two bytes
// read little-endian, as the walk passes GetLE16 of the head. So 0x1E1F stands for bytes 1F 1E,
// and 0xA01F for bytes 1F A0.
std::string MethodName(const TRegisterArc&, int method, int flags, uint32_t) {
    if (method == 0) return "Stored";
    if (method == 8) return "Deflate";
    if (method == 144) return "LzwMAGIC";
    if (uint32_t(flags) == 0x1E1F) return "PackMAGIC";
    if (uint32_t(flags) == 0xA01F) return "LzhMAGIC";
    return "Unsupported";
}
}  // namespace

const TArcKind& GzipKind() {
    // Built once, on the first call, as a function-local static; every call returns the same
    // object.
    static const TArcKind kind{
        .Name = "GZip",
        .Types = {{.Type = atGZip,
                   .DisplayName = "GZip      ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete,
                   .Extractor = &kUnGZip,
                   .Traits = ktTarInside | ktDeflateMembers | ktLineEndTranslation}},
        .Extensions = {".gz", ".z"},
        .MimeTypes = {"application/gzip", "application/x-compress"},
        .Signature = Signature,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .Writers = {&kGZip},
    };
    return kind;
}

}  // namespace telvo::arc
