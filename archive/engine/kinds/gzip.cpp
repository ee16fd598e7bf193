/*
 * Detects files compressed in the gzip family by their first two bytes and lists each as a single
 * entry. The walk reads the 10-byte header, then the optional extra field and name. It takes the
 * CRC and size from the last 8 bytes, or from a name block stored at the end when that marker is
 * present. With no stored name, the entry is named after the archive file up to its first dot.
 */
#include "archive/engine/kinds/gzip.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"
#include <sys/stat.h>

namespace telvo::arc {

namespace {
// "%!" (PostScript) is no compressed file and is not taken as one.
TArcType Signature(TRegisterArc&, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8);
    if (b0 == 0x1F && (b1 == 0x1E || b1 == 0x8B || b1 == 0x9D || b1 == 0x9E || b1 == 0xA0))
        return exe ? atUnsupported : atGZip;
    return atNA;
}
// Example: foo.tar.gz gives foo; a name with no dot is kept whole.
std::string BaseUpToFirstDot(const std::string& path) {
    const std::string name = FileOf(path);
    return name.substr(0, name.find('.'));
}


class TGzipWalk final : public TFixedHeaderWalk {
public:
    TGzipWalk() : TFixedHeaderWalk(10, 0) {}

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        if (!IsGzipFamilyMagic(GetLE16(h))) return site.BadHeader();
        site.HeaderSeen();
        // The member runs to the end of the file, so there is nothing after it to walk.
        site.SetNext(site.FileSize());
        const uint8_t flags = h[3];
        const bool deflated = h[1] == 0x8B || h[1] == 0x9E;
        int64_t p = 10, xlen = 0;
        // Only deflated forms read the flag-driven fields. When the extra-field length cannot be
        // read, only its 2 length bytes are skipped.
        if (deflated && (flags & 0x04)) {
            uint8_t x[2];
            if (site.ReadAt(p, x, 2)) xlen = GetLE16(x);
            p += 2 + xlen;
        }
        std::string name;
        if (deflated && (flags & 0x08)) name = site.ReadZ(p, 255, nullptr);
        if (name.empty()) name = BaseUpToFirstDot(arc.ArchiveFile);
        struct stat st {};
        const bool haveStat = ::stat(arc.ArchiveFile.c_str(), &st) == 0;
        if (h[1] == 0x9D) {
            e.FileDate = DosDateTimeToDateTime(arc.ArchiveDate);
        } else {
            e.FileDate = UnixTimeToDateTime(GetLE32(h + 4));
        }
        if (deflated) {
            // 18 bytes is the 10-byte header plus the 8-byte trailer.
            if (site.FileSize() < 18) return site.BadHeader();
            uint8_t t[8];
            if (!site.ReadAt(site.FileSize() - 8, t, 8)) return site.BadHeader();
            e.FileCRC = GetLE32(t);
            e.UnpackedSize = GetLE32(t + 4);
            int64_t block = 0;
            if (t[0] == 0x1F && t[1] == 0x8B && t[2] == 0 && t[3] == 0) {
                // A name block at the end, L + 8 bytes in all: the name (as long
                // as L's low byte), a record that starts with the CRC and the
                // size, then this marker and L.
                const int64_t length = GetLE32(t + 4);
                const int nameLength = int(length & 0xFF);
                // Example: L = 268 gives a 12-byte name and a block that starts 276 bytes before
                // the end. A block shorter than its name plus 8, or one starting before p, is a
                // bad header.
                const int64_t at = site.FileSize() - (length + 8);
                uint8_t v[8];
                if (length < nameLength + 8 || at < p || !site.ReadAt(at + nameLength, v, 8)) {
                    arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
                    return false;
                }
                const std::string stored = site.ReadBytes(at, nameLength);
                if (!stored.empty()) name = stored.substr(0, stored.find('\0'));
                if (name.empty()) name = BaseUpToFirstDot(arc.ArchiveFile);
                e.FileCRC = GetLE32(v);
                e.UnpackedSize = GetLE32(v + 4);
                block = length + 8;
            }
            e.Encrypted = flags & 0x20;
            // Example: a 1000-byte file with a 6-byte extra field and no name block gives 1000 - 8
            // - 8 = 984.
            e.PackedSize = site.FileSize() - 8 - ((flags & 0x04) ? xlen + 2 : 0) - block;
            if (e.PackedSize < 0 || p > site.FileSize() - 8 - block) {
                arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
                return false;
            }
        } else {
            e.PackedSize = e.UnpackedSize = site.FileSize() - 10;
        }
        // The trailer holds the size in 32 bits, so a value smaller than the packed size is raised
        // to it.
        if (e.UnpackedSize < e.PackedSize) e.UnpackedSize = e.PackedSize;
        site.CountEntry();
        e.FileName = name;
        site.NameRead();
        e.ExternalAttr = 0;
        // A file whose owner may not write it lists its member as read-only.
        if (haveStat && !(st.st_mode & S_IWUSR)) e.ExternalAttr |= faReadOnly;
        e.MethodNumber = h[2];
        e.MethodName = arc.GetMethodName(h[2], GetLE16(h));
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        // The name is set untranslated for NameRead first, then replaced by its translated form.
        e.FileName = OemToAnsiName(name, arc.TranslateOemChar);
        // One member, counted when its name was read.
        site.Report(false, 0, true);
        // Returning false ends the walk after this one member.
        return false;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TGzipWalk>(); }
}  // namespace

const TArcKind& GzipKind() {
    static const TArcKind kind{
        "GZip",
        {{atGZip, kcList | kcExtract | kcTest | kcAdd | kcDelete}},
        {".gz", ".z"},
        Signature,
        nullptr,
        NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
