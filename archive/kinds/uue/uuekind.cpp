/*
 * Recognizes UU text for the archive registry and lists it as a single entry. HeadUue passes the
 * first 5000 bytes to LooksUUEncoded, which looks for a strict "begin" header and, for some modes,
 * a full data line after it. TUueWalk reads the first 32 KB line by line with TUueLines, takes the
 * name from the first "begin" line and reports one entry covering the whole file. TUueLines,
 * ParseBeginLine and UueNameText are shared with the decoder, so listing and extraction read names
 * the same way.
 */
#include "archive/kinds/uue/uuekind.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/uue/uue.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// False when the text would run past the end of the bytes.
bool HasAt(const std::vector<uint8_t>& b, size_t pos, const char* text) {
    const size_t n = std::strlen(text);
    return pos + n <= b.size() && std::memcmp(b.data() + pos, text, n) == 0;
}

bool IsOctalDigit(uint8_t c) { return c >= '0' && c <= '7'; }

// Longer lines than any encoder writes; the decoder refuses them too.
constexpr size_t kUueLineLimit = 256;

class TUueWalk final : public TFixedHeaderWalk {
public:
    TUueWalk() : TFixedHeaderWalk(1, 0) {}

    bool Step(TWalkSite& site) override {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        // The header sits near the start: the first 32 KB are searched.
        const std::string head = site.ReadBytes(0, std::min<int64_t>(site.FileSize(), 32768));
        TMemoryStream32 stream;
        stream.Write(head.data(), int(head.size()));
        stream.SetPosition(0);
        TUueLines lines(stream, kUueLineLimit);
        std::string line, mode, name;
        bool tooLong = false;
        while (lines.Next(line, tooLong))
            if (!tooLong && ParseBeginLine(line, mode, name)) break;
        // The next entry would start at end of file, so the walk ends after this one.
        site.SetNext(site.FileSize());
        if (name.empty()) return false;
        site.HeaderSeen();
        e.FileName = ToUnixSlashes(UueNameText(name, arc.TranslateOemChar));
        site.SetReportName(e.FileName);
        site.NameRead();
        e.FileDate = DosDateTimeToDateTime(arc.ArchiveDate);
        // Both sizes are the whole text's size, not the decoded size.
        e.PackedSize = e.UnpackedSize = site.FileSize();
        e.ExternalAttr = faArchive;
        site.Report(false, 0);
        return false;
    }
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TUueWalk>(); }

const TExtractorClass kUUDecode{
    .Name = "TUUDecode",
    .Make = NewComponent<TCustomDClass, TUUDecode>,
    .MakeForRun = []() -> std::unique_ptr<TCustomDClass> {
        auto x = std::make_unique<TUUDecode>();
        // Volume numbering for this run starts at 0.
        x->SetVolumeStartNum(0);
        return x;
    },
};
// Encodes one file into a new text; a text is never added to.
const TWriterClass kUUEncode{.Name = "TUUEncode", .Type = atUUE, .Make = NewComponent<TCustomCClass, TUUEncode>};
}  // namespace

// A mode beginning with 6 or 7, as in "begin 644 f", or a base64 header is accepted at once. Any
// other valid header, such as "begin 0444 f", also needs a later line of exactly "M" and 60
// characters. A header needs 3 or 4 octal digits, a blank and a name character above blank.
bool LooksUUEncoded(const std::vector<uint8_t>& b) {
    // A header must read "begin", a blank, an octal mode, a blank and a name
    // (or "begin-base64 "), so that prose with a line "begin..." is not taken.
    auto lineEnd = [&](size_t s) {
        size_t e = s;
        while (e < b.size() && b[e] != '\n') ++e;
        return e;
    };
    auto isHeader = [&](size_t s) {
        const size_t e = lineEnd(s);
        if (HasAt(b, s, "begin-base64 ")) return e > s + 13;
        if (!HasAt(b, s, "begin ")) return false;
        size_t i = s + 6, digits = 0;
        while (i < e && IsOctalDigit(b[i])) ++i, ++digits;
        return digits >= 3 && digits <= 4 && i < e && b[i] == ' ' && i + 1 < e && b[i + 1] > ' ';
    };
    bool sawBegin = false;
    for (size_t s = 0; s + 2 < b.size(); s = lineEnd(s) + 1) {
        if (isHeader(s)) {
            if (HasAt(b, s, "begin 6") || HasAt(b, s, "begin 7") || HasAt(b, s, "begin-base64"))
                return true;
            sawBegin = true;
            continue;
        }
        if (sawBegin && b[s] == 'M') {
            // A full UU line: "M" and 60 characters of the UU alphabet.
            size_t e = lineEnd(s);
            // A CR before the newline is not counted in the line's length.
            if (e > s && b[e - 1] == '\r') --e;
            bool ok = e - s == 61;
            // 0x20 to 0x60 covers the UU alphabet together with the blank that old encoders wrote.
            for (size_t i = s; ok && i < e; ++i) ok = b[i] >= 0x20 && b[i] <= 0x60;
            if (ok) return true;
        }
    }
    return false;
}

// Returns false only when no byte at all is left. A last line without a newline is still returned.
// Characters past FLimit+1 are read and counted but dropped. With a limit of 80, a line of 80
// characters plus CR keeps 81, loses the CR and is not too long.
bool TUueLines::Next(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        if (FPos == FEnd) {
            if (FEof) break;
            const int got = FStream.Read(FBuf.data(), int(FBuf.size()));
            if (got <= 0) {
                FEof = true;
                break;
            }
            FPos = 0;
            FEnd = size_t(got);
        }
        any = true;
        const uint8_t* start = FBuf.data() + FPos;
        const void* nl = std::memchr(start, '\n', FEnd - FPos);
        const size_t n = nl ? size_t(static_cast<const uint8_t*>(nl) - start) : FEnd - FPos;
        const size_t room = FLimit + 1 > line.size() ? FLimit + 1 - line.size() : 0;
        line.append(reinterpret_cast<const char*>(start), std::min(n, room));
        FPos += n;
        FConsumed += int64_t(n);
        if (nl) {
            ++FPos;
            ++FConsumed;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    tooLong = line.size() > FLimit;
    return any;
}

// The mode may be any run of decimal digits, "999" included. The name is the rest of the line,
// blanks and all: "begin 644 my file" gives "644" and "my file". An empty name fails.
bool ParseBeginLine(const std::string& line, std::string& mode, std::string& name) {
    if (line.compare(0, 6, "begin ") != 0) return false;
    size_t p = 6;
    while (p < line.size() && std::isdigit(uint8_t(line[p]))) ++p;
    if (p == 6 || p >= line.size() || line[p] != ' ') return false;
    mode = line.substr(6, p - 6);
    name = line.substr(p + 1);
    return !name.empty();
}

// With translation on, text that is not valid UTF-8 has every byte from 0x80 up, and every
// backslash, written as "%" and two hex digits. So 0xE9 becomes "%E9" and "\\" becomes "%5C".
std::string UueNameText(const std::string& raw, bool translate) {
    if (!translate || IsUtf8(raw)) return raw;
    // Every byte past ASCII: pieces of it that happen to be UTF-8 are no
    // more its characters than the rest.
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char ch : raw) {
        const auto c = uint8_t(ch);
        if (c < 0x80 && c != '\\') {
            text += ch;
            continue;
        }
        text += '%';
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text;
}

// Found by its "begin" line, not by its first bytes.
namespace {
// Executable heads are never bid on. Only the first 5000 bytes are tested.
TProbeBid HeadUue(TRegisterArc&, const THeadPlace& p) {
    if (p.Exe) return {};
    const std::vector<uint8_t> start(p.Head.begin(), p.Head.begin() + std::min<size_t>(p.Head.size(), 5000));
    return LooksUUEncoded(start) ? TProbeBid{kHeadText, atUUE, -1} : TProbeBid{};
}
}  // namespace

const TArcKind& UueKind() {
    static const TArcKind kind{
        .Name = "UUE",
        .Types = {{.Type = atUUE,
                   .DisplayName = "UUE       ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUUDecode}},
        .Extensions = {".uue", ".xxe", ".mim"},
        .OtherPackedExtensions = {".uu", ".enc"},
        // MIME mail is mostly text.
        .CompressibleExtensions = {".mim"},
        .MimeTypes = {"text/x-uuencode"},
        .NewWalk = NewWalk,
        .Writers = {&kUUEncode},
        .HeadProbe = HeadUue,
    };
    return kind;
}

}  // namespace telvo::arc
