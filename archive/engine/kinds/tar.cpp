/*
 * Lists tar archives through the fixed-header walk, one 512-byte header per step. Each step checks
 * the header's checksum, reads the octal data size to place the next header after the padded data,
 * and builds the name from the ustar prefix and the name field. It reports regular files, hard and
 * symbolic links, and folders. Other entry types are stepped over. The kind has no signature
 * function, so the shared checksum test is the only way a header is recognised.
 */
#include "archive/engine/kinds/tar.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"

namespace telvo::arc {

// The sum of the header's bytes, its checksum field counted as blanks.
bool TarChecksumHolds(const uint8_t* h) {
    uint64_t sum = 0;
    // The eight bytes of the checksum field are summed as spaces whatever they hold, so they add 8
    // × 32 = 256.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    const std::string field(reinterpret_cast<const char*>(h + 148), 8);
    bool digit = false;
    // A field with no octal digit fails outright, whatever OctalToInt makes of it.
    for (char c : field) digit |= c >= '0' && c <= '7';
    return digit && OctalToInt(field) == sum;
}

namespace {
class TTarWalk final : public TFixedHeaderWalk {
public:
    TTarWalk() : TFixedHeaderWalk(512) {}

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        const uint8_t* h = site.Head().data();
        // A failed checksum ends the walk without an error. An all-zero end block fails here
        // because its checksum field has no digit.
        if (!TarChecksumHolds(h)) return false;
        site.HeaderSeen();
        const uint64_t size =
            OctalToInt(std::string_view(reinterpret_cast<const char*>(h + 124), 12));
        // A data size larger than the whole file is reported as a bad header and stops the walk.
        if (size > uint64_t(site.FileSize())) {
            arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
            return false;
        }
        // The data is padded to whole 512-byte blocks: a size of 1000 gives (1000 + 511) / 512 ×
        // 512 = 1024.
        const int64_t padded = (int64_t(size) + 511) / 512 * 512;
        const char type = char(h[156]);
        const bool folder = type == '5';
        // A folder's size is not added, so its next header comes straight after its own.
        site.SetNext(site.HeaderOffset() + 512 + (folder ? 0 : padded));
        std::string name(reinterpret_cast<const char*>(h), 100);
        // The 100-byte field ends at its first NUL. If it has none, all 100 bytes are kept,
        // because find returns npos.
        name.resize(std::min(name.find('\0'), name.size()));
        if (std::memcmp(h + 257, "ustar", 5) == 0 && h[345]) {
            std::string prefix(reinterpret_cast<const char*>(h + 345), 155);
            prefix.resize(std::min(prefix.find('\0'), prefix.size()));
            name = prefix + "/" + name;
        }
        // Entries skipped from here on still move the walk on, since SetNext has already run.
        if (name.empty() || h[148] == 0) return true;
        // Only types '0', '1', '2', NUL and '5' are listed.
        if (!(type == '0' || type == '1' || type == '2' || type == 0 || folder)) return true;
        e.FileName = ToUnixSlashes(name);
        while (folder && !e.FileName.empty() && e.FileName.back() == '/') e.FileName.pop_back();
        arc.CurrentFile = e.FileName;
        site.NameRead();
        if (!site.Admit(e.FileName, false)) return true;
        const int64_t mtime =
            int64_t(OctalToInt(std::string_view(reinterpret_cast<const char*>(h + 136), 12)));
        e.FileDate = mtime > 0 ? UnixTimeToDateTime(mtime) : kDosEpochDate;
        e.PackedSize = e.UnpackedSize = int64_t(size);
        // The checksum value is stored as the entry's CRC.
        e.FileCRC =
            uint32_t(OctalToInt(std::string_view(reinterpret_cast<const char*>(h + 148), 8)));
        e.MethodName = arc.GetMethodName(0, 0);
        e.ExternalAttr = folder ? faDirectory : 0;
        site.Report(folder, site.HeaderOffset());
        return true;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TTarWalk>(); }
}  // namespace

// A tar has no signature in its first bytes: detection checks a header's
// checksum. atTarGZip is the writer's tar that is gzipped when finished.
const TArcKind& TarKind() {
    static const TArcKind kind{
        "TAR",
        {{atTar, kcList | kcExtract | kcTest | kcAdd | kcDelete}, {atTarGZip, 0}},
        {".tar", ".tgz"},
        nullptr,
        nullptr,
        NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
