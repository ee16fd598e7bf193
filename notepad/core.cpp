/*
 * Editor logic kept apart from any window code: the mode taken from the file extension, which
 * commands show, how saving is chosen, the undo list, plain-file decoding and encoding, theme
 * colour variants and caption texts. UndoHistory holds the only state here; the rest are functions
 * of their arguments. DecodePlainFile and EncodePlainFile work as a pair. The decoder turns any
 * file into UTF-8 text with '\n' line ends and records the encoding, byte-order mark, line ends
 * and an odd trailing byte. The encoder writes those back, or reports the first character the
 * file's encoding cannot hold.
 */
#include "notepad/core.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"

namespace telvo::notepad {

// Only an ".rtf" extension, in any case, gives the rich mode.
Mode ModeForPath(std::string_view path) {
    return LowerCase(ExtractFileExt(path)) == ".rtf" ? Mode::Rich : Mode::Plain;
}

// Starts from Visibility's defaults; rich mode hides the contact fields, and plain mode hides the
// rich-text commands.
Visibility VisibilityFor(Mode mode) {
    Visibility v;
    if (mode == Mode::Rich) {
        v.contactFields = false;
    } else {
        v.symbolGallery = v.paragraph = v.fontAndColors = v.insertImages = v.saveAsRich = false;
    }
    return v;
}

// A name is asked for on Save As, for an empty path and for the new-document name; only otherwise
// is the path the target. The dialog shows the file name without its extension, and only Save As
// in plain mode saves a copy.
SaveChoice ChooseSave(std::string_view documentPath, bool saveAs, bool plain) {
    SaveChoice s;
    s.askName = saveAs || documentPath.empty() || documentPath == kNewDocumentName;
    if (!s.askName) s.target = std::string(documentPath);
    s.dialogName = ChangeFileExt(ExtractFileName(documentPath), "");
    s.filter = plain ? kPlainFilter : kRichFilter;
    s.copy = saveAs && plain;
    return s;
}

// An unmodified document is dropped without asking. Yes drops it only if saving succeeds, and an
// answer outside the three gives false.
bool MayDropDocument(bool modified, const std::function<Answer()>& ask, const std::function<bool()>& save) {
    if (!modified) return true;
    switch (ask()) {
        case Answer::Cancel: return false;
        case Answer::No: return true;
        case Answer::Yes: return save();
    }
    return false;
}

std::string SaveQuestion(std::string_view documentName) {
    return "Do you want to save the changes you made to \"" + std::string(documentName) + "\"?";
}

std::string NotFoundMessage(std::string_view text) { return "Text \"" + std::string(text) + "\" not found."; }

// Bytes up to and including space are trimmed from both ends, and an address left empty is
// replaced by the default one.
std::string ScreenTipFooter(std::string_view address) {
    std::string_view a = address;
    while (!a.empty() && static_cast<unsigned char>(a.front()) <= ' ') a.remove_prefix(1);
    while (!a.empty() && static_cast<unsigned char>(a.back()) <= ' ') a.remove_suffix(1);
    return "For more help and news, visit " + std::string(a.empty() ? kDefaultWebAddress : a);
}

// --- undo ---------------------------------------------------------------------

std::string UndoName(UndoKind kind) {
    switch (kind) {
        case UndoKind::Typing: return "Typing";
        case UndoKind::Delete: return "Delete";
        case UndoKind::DragDrop: return "Drug And Drop";
        case UndoKind::Cut: return "Cut";
        case UndoKind::Paste: return "Paste";
        case UndoKind::ColorChange: return "Color Change";
        default: return "Unknown";
    }
}

// Unknown is ignored, and consecutive Typing records merge into one entry. last_ is set before the
// colour check, so a colour change on an empty selection ends a typing run without adding an
// entry. New entries go to the front.
void UndoHistory::Record(UndoKind kind, bool selectionEmpty, int depth) {
    if (kind == UndoKind::Unknown) return;
    if (kind == UndoKind::Typing && last_ == UndoKind::Typing) return;
    last_ = kind;
    if (kind == UndoKind::ColorChange && selectionEmpty) return;
    entries_.insert(entries_.begin(), Entry{kind, depth});
}

// Removes the k newest entries, with k clamped to 1 through the count, and returns the depth of
// the oldest removed one, or -1 when empty. With depths 5, 4 and 3 from the front, Undo(2) removes
// 5 and 4 and returns 4.
int UndoHistory::Undo(int k) {
    if (entries_.empty()) return -1;
    k = std::clamp(k, 1, int(entries_.size()));
    const int depth = entries_[size_t(k - 1)].depth;
    entries_.erase(entries_.begin(), entries_.begin() + k);
    // What comes next starts an entry of its own.
    last_ = UndoKind::Unknown;
    return depth;
}

// Drops entries from the front until one has a smaller depth. With depths 7, 6 and 2, Trim(6)
// keeps only 2. A typing run is broken only if something went.
void UndoHistory::Trim(int depth) {
    const auto keep = std::find_if(entries_.begin(), entries_.end(), [depth](const Entry& e) { return e.depth < depth; });
    if (keep != entries_.begin()) last_ = UndoKind::Unknown;
    entries_.erase(entries_.begin(), keep);
}

void UndoHistory::Clear() {
    entries_.clear();
    last_ = UndoKind::Unknown;
}

std::vector<std::string> UndoHistory::Captions() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(UndoName(e.kind));
    return out;
}

// k is the index of the last selected entry: 0 gives "Undo 1 Action", 2 gives "Undo 3 Actions",
// and a negative k gives "Cancel".
std::string UndoHistory::HotText(int k) {
    if (k < 0) return "Cancel";
    return "Undo " + std::to_string(k + 1) + (k == 0 ? " Action" : " Actions");
}

// --- merge fields and plain files -----------------------------------------------

std::string MergeFieldText(std::string_view name) { return "\xC2\xAB" + std::string(name) + "\xC2\xBB "; }

namespace {

// The code point at i of valid UTF-8, i moved past it; a stray byte reads
// as itself.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    // The lead byte alone sets the length; continuation bytes are not checked. A byte from 0x80 to
    // 0xBF as lead, or a sequence running past the end, is returned as itself after one step.
    const auto byte = [&](size_t k) { return char32_t(static_cast<unsigned char>(s[k])); };
    const char32_t c = byte(i);
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) {
        ++i;
        return c;
    }
    // The mask keeps the lead byte's payload bits: for C3 A9 it is (0xC3 & 0x1F) << 6 | 0x29 =
    // 0xE9.
    char32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (byte(i + k) & 0x3F);
    i += n;
    return cp;
}

// Surrogate values are not rejected; each gets the three bytes of its number, which the WTF-8
// helpers rely on.
std::string Utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// The characters of Windows-1252's bytes 0x80 to 0x9F, as the reader maps
// them (an undefined byte to the control character of its number).
const std::array<char32_t, 32>& Cp1252High() {
    // Built once from the decoder, so encoding looks up exactly the characters decoding produces.
    static const std::array<char32_t, 32> high = [] {
        std::array<char32_t, 32> h{};
        for (size_t k = 0; k < h.size(); ++k) {
            const std::string utf8 = Cp1252ToUtf8(std::string(1, char(0x80 + k)));
            size_t at = 0;
            h[k] = NextCodePoint(utf8, at);
        }
        return h;
    }();
    return high;
}

// Appends text in Windows-1252; false at the first character it lacks,
// which goes to missing.
bool AppendCp1252(std::string& out, std::string_view text, char32_t& missing) {
    // Code points below 0x80 and from 0xA0 to 0xFF are written as the byte of the same number.
    // Others are searched in the 32 characters of 0x80 to 0x9F, and the index found gives the byte
    // 0x80 + index.
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodePoint(text, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            out += char(cp);
            continue;
        }
        const auto& high = Cp1252High();
        const auto at = std::find(high.begin(), high.end(), cp);
        if (at == high.end()) {
            missing = cp;
            return false;
        }
        out += char(0x80 + (at - high.begin()));
    }
    return true;
}

// None gives no bytes, which joins two pieces of one file line; an unknown value gives LF.
std::string_view EndBytes(LineEnd end) {
    switch (end) {
        case LineEnd::Lf: return "\n";
        case LineEnd::CrLf: return "\r\n";
        case LineEnd::Cr: return "\r";
        case LineEnd::ParagraphSeparator: return "\xE2\x80\xA9";
        case LineEnd::None: return "";
    }
    return "\n";
}

bool IsUtf16(TextEncoding encoding) { return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be; }

// UTF-16 units to UTF-8, unit(k) giving the k-th of n; a lone surrogate
// takes the three bytes UTF-8 would give its number.
template <class Unit>
std::string Wtf8FromUnits(size_t n, const Unit& unit) {
    std::string out;
    out.reserve(n + n / 2);
    for (size_t k = 0; k < n; ++k) {
        char32_t c = unit(k);
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < n) {
            const char32_t low = unit(k + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (c < 0x80)
            out += char(c);
        else
            out += Utf8Of(c);
    }
    return out;
}

}  // namespace

std::string Wtf8FromUtf16(std::u16string_view units) {
    return Wtf8FromUnits(units.size(), [&](size_t k) { return char32_t(units[k]); });
}

// Code points above 0xFFFF are split back into a pair, and a surrogate value read from three bytes
// returns as the same single unit, so UTF-16 with lone surrogates survives a round trip.
std::u16string Utf16FromWtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

namespace {

// Marks that join the character before them: a piece never starts with one.
bool JoinsThePrevious(char16_t u) {
    // Low surrogates, combining-mark ranges, variation selectors and U+200D.
    return (u >= 0xDC00 && u < 0xE000) || (u >= 0x0300 && u < 0x0370) || (u >= 0x1AB0 && u < 0x1B00) ||
           (u >= 0x1DC0 && u < 0x1E00) || (u >= 0x20D0 && u < 0x2100) || (u >= 0xFE20 && u < 0xFE30) ||
           (u >= 0xFE00 && u < 0xFE10) || u == 0x200D;
}

}  // namespace

// Gives where a piece of a long line ends, so pieces hold at most kPieceLength units. When more
// than that remains, line[limit] exists, and the search first looks back an eighth of a piece for
// a blank, then up to 64 units for any break the next unit does not join.
size_t PieceEnd(std::u16string_view line, size_t from) {
    if (line.size() - std::min(from, line.size()) <= kPieceLength) return line.size();
    const size_t limit = from + kPieceLength;
    // After a blank near the limit: the piece then ends where the line
    // would wrap anyway.
    for (size_t at = limit; at > limit - kPieceLength / 8; --at)
        if ((line[at - 1] == u' ' || line[at - 1] == u'\t') && !JoinsThePrevious(line[at])) return at;
    for (size_t at = limit; at > limit - 64; --at)
        if (!JoinsThePrevious(line[at])) return at;
    // A run of marks: anywhere but between the halves of a pair.
    return line[limit] >= 0xDC00 && line[limit] < 0xE000 ? limit - 1 : limit;
}

// FF FE or FE FF means UTF-16, and an odd last byte is kept in trailing to be written back.
// Otherwise a UTF-8 mark is stripped, invalid UTF-8 is read as Windows-1252, and the encoding
// keeps its default.
PlainFile DecodePlainFile(std::string_view bytes) {
    PlainFile f;
    std::string decoded;
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        const bool big = bytes[0] == '\xFE';
        f.encoding = big ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        f.bom = true;
        bytes.remove_prefix(2);
        if (bytes.size() % 2) f.trailing = std::string(bytes.substr(bytes.size() - 1));
        const auto byte = [&](size_t i) { return char32_t(static_cast<unsigned char>(bytes[i])); };
        decoded = Wtf8FromUnits(bytes.size() / 2, [&](size_t k) {
            return big ? byte(2 * k) << 8 | byte(2 * k + 1) : byte(2 * k + 1) << 8 | byte(2 * k);
        });
        bytes = decoded;
    } else {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            f.bom = true;
            bytes.remove_prefix(3);
        }
        if (!IsValidUtf8(bytes)) {
            f.encoding = TextEncoding::Windows1252;
            decoded = Cp1252ToUtf8(bytes);
            bytes = decoded;
        }
    }
    // The first CR or LF sets the file's line end; a paragraph separator
    // stays one wherever it is.
    if (const size_t first = bytes.find_first_of("\r\n"); first != std::string_view::npos)
        f.lineEnd = bytes[first] == '\n'                                         ? LineEnd::Lf
                    : first + 1 < bytes.size() && bytes[first + 1] == '\n' ? LineEnd::CrLf
                                                                           : LineEnd::Cr;
    // Every line end becomes '\n', and lines whose end differs from the file's own are recorded by
    // line index. "a\r\nb\nc" gives lineEnd CrLf, text "a\nb\nc" and otherEnds {(1, Lf)}.
    f.text.reserve(bytes.size());
    size_t line = 0;
    for (size_t i = 0; i < bytes.size();) {
        // 0xE2 is searched for so paragraph separators are found, but it also starts other
        // characters; those fall to the last branch below.
        const size_t stop = bytes.find_first_of("\r\n\xE2", i);
        f.text.append(bytes.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i));
        if (stop == std::string_view::npos) break;
        i = stop;
        LineEnd end;
        if (bytes[i] == '\n') {
            end = LineEnd::Lf;
            i += 1;
        } else if (bytes[i] == '\r') {
            const bool lf = i + 1 < bytes.size() && bytes[i + 1] == '\n';
            end = lf ? LineEnd::CrLf : LineEnd::Cr;
            i += lf ? 2 : 1;
        } else if (bytes.substr(i, 3) == "\xE2\x80\xA9") {
            end = LineEnd::ParagraphSeparator;
            i += 3;
        } else {
            // Only the 0xE2 lead byte is copied here, and its remaining bytes join the next span.
            f.text += bytes[i++];
            continue;
        }
        if (end != f.lineEnd) f.otherEnds.emplace_back(line, end);
        f.text += '\n';
        ++line;
    }
    return f;
}

// The reverse of DecodePlainFile. For Windows-1252, the first character it cannot hold and its
// file line go to unstorable, and nothing is returned. UTF-16 always gets its byte-order mark and
// the kept trailing byte.
std::optional<std::string> EncodePlainFile(const PlainFile& file, Unstorable* unstorable) {
    const std::string_view text = file.text;
    const bool utf16 = IsUtf16(file.encoding);
    // UTF-16 is written as UTF-8 first, then turned into its units.
    std::string out = file.bom && !utf16 ? "\xEF\xBB\xBF" : "";
    out.reserve(out.size() + text.size() + text.size() / 16);
    auto other = file.otherEnds.begin();
    // line counts the text's lines, pieces of a long one too; fileLine the
    // file's, which the user is told.
    for (size_t i = 0, line = 0, fileLine = 0;; ++line) {
        const size_t nl = text.find('\n', i);
        const std::string_view part = text.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i);
        char32_t missing = 0;
        if (file.encoding != TextEncoding::Windows1252) {
            out.append(part);
        } else if (!AppendCp1252(out, part, missing)) {
            if (unstorable) *unstorable = {missing, fileLine};
            return std::nullopt;
        }
        if (nl == std::string_view::npos) break;
        while (other != file.otherEnds.end() && other->first < line) ++other;
        const LineEnd end = other != file.otherEnds.end() && other->first == line ? other->second : file.lineEnd;
        if (end == LineEnd::ParagraphSeparator && file.encoding == TextEncoding::Windows1252) {
            if (unstorable) *unstorable = {0x2029, fileLine};
            return std::nullopt;
        }
        out += EndBytes(end);
        // An end of None joins pieces of one file line, so the file line number stays the same.
        if (end != LineEnd::None) ++fileLine;
        i = nl + 1;
    }
    if (!utf16) return out;
    const std::u16string units = Utf16FromWtf8(out);
    std::string().swap(out);
    const bool big = file.encoding == TextEncoding::Utf16Be;
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    bytes.reserve(2 + 2 * units.size() + file.trailing.size());
    for (const char16_t u : units) {
        const char high = char(u >> 8), low = char(u & 0xFF);
        bytes += big ? high : low;
        bytes += big ? low : high;
    }
    return bytes + file.trailing;
}

// Each '\n', U+2028 and U+2029 becomes the chosen line end; everything else is copied as it is.
std::string EncodePlainFile(std::string_view text, LineEnd lineEnd, bool bom) {
    const std::string_view eol = EndBytes(lineEnd);
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += eol;
            i += 2;
        } else if (text[i] == '\n') {
            out += eol;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The code is shown as U+ with at least four hex digits, such as U+1F600. Controls, space and the
// two separators are shown by code alone, and others are quoted too. The line is stored from zero
// and shown from one, and any encoding other than Windows-1252 and UTF-8 is named UTF-16.
std::string EncodingQuestion(std::string_view documentName, TextEncoding encoding, const Unstorable& what) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(what.character));
    const bool visible = what.character > 0x20 && !(what.character >= 0x7F && what.character < 0xA0) &&
                         what.character != 0x2028 && what.character != 0x2029;
    std::string shown = code;
    if (visible) shown = std::string("\"").append(Utf8Of(what.character)).append("\" (").append(code).append(")");
    const std::string name = encoding == TextEncoding::Windows1252 ? "Windows-1252"
                             : encoding == TextEncoding::Utf8      ? "UTF-8"
                                                                   : "UTF-16";
    std::string text = "The file \"";
    text.append(documentName).append("\" is stored in ").append(name);
    text.append(", which cannot hold the character ").append(shown).append(" in line ");
    text.append(std::to_string(what.line + 1)).append(".\nSave it in UTF-8 instead? Every other character of the file ");
    text.append("is then written in UTF-8 as it is shown here, and programs that read it as ").append(name);
    text.append(" show its accented letters and symbols differently. No leaves the file as it is.");
    return text;
}

// --- colours ------------------------------------------------------------------

const std::array<ColorMap, 6> kColorMaps = {{
    {"Default", {kWindowColor, kWindowTextColor, 0x8CB4D2, 0x8B0000, 0xFF0000, 0x0000FF, 0x2F6B55, 0x800080, 0x00FFFF, 0x00A5FF}},
    {"Theme1", {kWindowColor, kWindowTextColor, 0x1F497D, 0xEEECE1, 0x4F81BD, 0xC0504D, 0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646}},
    {"Theme2", {kWindowColor, kWindowTextColor, 0x69676D, 0xC9C2D1, 0xCEB966, 0x9CB084, 0x6BB1C9, 0x6585CF, 0x7E6BC9, 0xA379BB}},
    {"Theme3", {kWindowColor, kWindowTextColor, 0x323232, 0xE3DED1, 0xF07F09, 0x9F2936, 0x1B587C, 0x4E8542, 0x604878, 0xC19859}},
    {"Theme4", {kWindowColor, kWindowTextColor, 0x646B86, 0xC5D1D7, 0xD16349, 0xCCB400, 0x8CADAE, 0x8C7B70, 0x8FB08C, 0xD19049}},
    {"Theme5", {kWindowColor, kWindowTextColor, 0x464646, 0xDEF5FA, 0x2DA2BF, 0xDA1F28, 0xEB641B, 0x39639D, 0x474B78, 0x7D3C4A}},
}};

const std::array<Color, 10> kStandardColors = {0xC00000, 0xFF0000, 0xFFC000, 0xFFFF00, 0x92D050,
                                               0x00B050, 0x00B0F0, 0x0070C0, 0x002060, 0x7030A0};

// The two system placeholders are replaced by the given colours with their top byte cleared; any
// other value is returned unchanged.
Color ResolveColor(Color c, Color window, Color windowText) {
    if (c == kWindowColor) return window & 0xFFFFFF;
    if (c == kWindowTextColor) return windowText & 0xFFFFFF;
    return c;
}

namespace {

// n / 100 to the nearest whole number, a half to the even neighbour.
int RoundHundredths(int n) {
    // The callers pass only values from 0 to 25500 here. 1250 gives 12 and 1350 gives 14.
    const int q = n / 100, r = n % 100;
    if (r > 50 || (r == 50 && (q & 1))) return q + 1;
    return q;
}

// Light mode moves each channel toward 255, giving 255 − percent·(255 − x)/100, so 0 at 50 becomes
// 127.5 and rounds to 128. Dark mode scales each channel to percent·x/100, so 200 at 75 becomes
// 150.
Color MapComponents(Color c, bool light, int percent) {
    Color out = 0;
    for (int shift : {16, 8, 0}) {
        const int x = int((c >> shift) & 0xFF);
        const int v = light ? RoundHundredths(25500 - percent * (255 - x)) : RoundHundredths(x * percent);
        out |= Color(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

}  // namespace

std::array<std::array<Color, 10>, 5> CalcThemeColorVariations(const std::array<Color, 10>& colors) {
    struct Step {
        bool light;
        int percent;
    };
    static constexpr Step kDark[5] = {{true, 50}, {true, 35}, {true, 25}, {true, 15}, {true, 5}};
    // The third row repeats the second.
    static constexpr Step kMiddle[5] = {{true, 80}, {true, 60}, {true, 60}, {false, 75}, {false, 50}};
    static constexpr Step kBright[5] = {{false, 90}, {false, 75}, {false, 50}, {false, 25}, {false, 10}};
    std::array<std::array<Color, 10>, 5> rows{};
    for (size_t i = 0; i < colors.size(); ++i) {
        const Color c = colors[i] & 0xFFFFFF;
        // Integer mean of the three channels. Below 20 takes the dark steps, below 230 the middle
        // ones, and the rest the bright ones; black at the first dark step gives 0x808080.
        const int brightness = int(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
        const Step* steps = brightness < 20 ? kDark : brightness < 230 ? kMiddle : kBright;
        for (size_t row = 0; row < 5; ++row) rows[row][i] = MapComponents(c, steps[row].light, steps[row].percent);
    }
    return rows;
}

// Known values give their name; any other prints its low byte first, so 0x123456 gives "$563412",
// which fills the 8-byte buffer exactly.
std::string ColorCaption(Color c) {
    struct Ident {
        Color color;
        const char* name;
    };
    static constexpr Ident kIdents[] = {
        {0x000000, "clBlack"},  {0x800000, "clMaroon"}, {0x008000, "clGreen"},      {0x808000, "clOlive"},
        {0x000080, "clNavy"},   {0x800080, "clPurple"}, {0x008080, "clTeal"},       {0x808080, "clGray"},
        {0xC0C0C0, "clSilver"}, {0xFF0000, "clRed"},    {0x00FF00, "clLime"},       {0xFFFF00, "clYellow"},
        {0x0000FF, "clBlue"},   {0xFF00FF, "clFuchsia"}, {0x00FFFF, "clAqua"},      {0xFFFFFF, "clWhite"},
        {0xC0DCC0, "clMoneyGreen"}, {0xA6CAF0, "clSkyBlue"}, {0xFFFBF0, "clCream"}, {0xA0A0A4, "clMedGray"},
        {kWindowColor, "clWindow"}, {kWindowTextColor, "clWindowText"}, {kNoColor, "clNone"},
    };
    for (const Ident& i : kIdents)
        if (i.color == c) return i.name;
    char text[8];
    std::snprintf(text, sizeof text, "$%02X%02X%02X", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF), unsigned((c >> 16) & 0xFF));
    return text;
}

// --- symbols ------------------------------------------------------------------

const std::vector<SymbolGroup>& SymbolGroups() {
    static const std::vector<SymbolGroup> groups = {
        {"Basic Math", {0x00B1, 0x2260, 0x2264, 0x2265, 0x00F7, 0x00D7, 0x221E, 0x2211}},
        {"Greek Letters", {0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8, 0x03B9, 0x03BA}},
        {"Symbols", {0x00A9, 0x00AE, 0x2122}},
        {"Currency Symbols", {0x20AC, 0x0024, 0x00A3, 0x00A5, 0x20A3}},
    };
    return groups;
}

// Font name, then the decimal code point: 0x00B1 gives "#177".
std::string SymbolCaption(char32_t c) { return std::string(kSymbolFont) + " #" + std::to_string(uint32_t(c)); }

// --- small things ---------------------------------------------------------------

std::string LineText(int line) {
    char text[32];
    // At least three digits wide, so 7 gives " Line:   7 ".
    std::snprintf(text, sizeof text, " Line: %3d ", line);
    return text;
}

std::string ColumnText(int column) {
    char text[32];
    std::snprintf(text, sizeof text, " Column: %3d ", column);
    return text;
}

bool IsOpenableLink(std::string_view url) {
    const std::string u = LowerCase(Trim(url));
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        if (u.compare(0, scheme.size(), scheme) == 0 && u.size() > scheme.size()) return true;
    return false;
}

}  // namespace telvo::notepad
