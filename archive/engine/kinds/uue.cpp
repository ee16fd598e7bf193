/*
 * Lists a UU-encoded file as a single entry. The walk starts at offset 0. Its one step scans at
 * most the first 32768 bytes, line by line, for a line that starts with "begin " and takes the
 * word after the mode as the name. The entry covers the whole file as both packed and unpacked
 * size and carries the archive's own date. The step always sets the next position to the file's
 * end and returns false, so the walk stops after it.
 */
#include "archive/engine/kinds/uue.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"

namespace telvo::arc {

namespace {
class TUueWalk final : public TArcWalk {
public:
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        (void)site;
        start = 0;
        headerSize = 1;
        return true;
    }

    bool Step(TWalkSite& site) override {
        [[maybe_unused]] TCurrentEntry& e = site.Entry();
        [[maybe_unused]] TZipCommon& arc = site.Arc();
        const std::string text = site.ReadBytes(0, std::min<int64_t>(site.FileSize(), 32768));
        size_t line = 0;
        std::string name;
        while (line < text.size()) {
            // For example, "begin 644 a.txt" skips "644" and one space, then takes "a.txt", which
            // ends at a space, CR or LF.
            if (text.compare(line, 6, "begin ") == 0) {
                size_t p = line + 6;
                while (p < text.size() && text[p] != ' ' && text[p] != '\r' && text[p] != '\n') ++p;
                if (p < text.size() && text[p] == ' ') ++p;
                size_t e = p;
                while (e < text.size() && text[e] != ' ' && text[e] != '\r' && text[e] != '\n') ++e;
                name = text.substr(p, e - p);
                break;
            }
            const size_t nl = text.find('\n', line);
            if (nl == std::string::npos) break;
            line = nl + 1;
        }
        site.SetNext(site.FileSize());
        // With no begin line in the scanned text, nothing is listed.
        if (name.empty()) return false;
        site.HeaderSeen();
        e.FileName = ToUnixSlashes(name);
        arc.CurrentFile = e.FileName;
        site.NameRead();
        e.FileDate = DosDateTimeToDateTime(arc.ArchiveDate);
        e.PackedSize = e.UnpackedSize = site.FileSize();
        e.ExternalAttr = faArchive;
        site.Report(false, 0);
        return false;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TUueWalk>(); }
}  // namespace

// Found by its "begin" line, not by its first bytes.
const TArcKind& UueKind() {
    static const TArcKind kind{
        "UUE",
        {{atUUE, kcList | kcExtract | kcTest}},
        {".uue", ".xxe", ".mim"},
        nullptr,
        NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
