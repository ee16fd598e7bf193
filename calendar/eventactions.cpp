/*
 * Sorts action addresses into kinds by their leading prefix and converts between an address and
 * its edit-field text. It also builds a description from a path, and turns dropped data (a
 * uri-list, plain text or HTML) into lines that are then split by length against the address
 * column. Every drop path ends in SplitLines, which trims each line and drops blank ones.
 * UriListLines also skips '#' lines and replaces a local file: address by its decoded path.
 * HtmlTextLines first strips tags, turns line-ending tags into breaks and resolves character
 * references; CheckDroppedLines and RefusedLinesMessage then apply to the result of any of the
 * three.
 */
#include "calendar/eventactions.h"

#include <cstdint>

#include "common/text.h"

namespace telvo::calendar {

namespace {

struct Prefix {
    const char* text;
    ActionUrlKind kind;
};
constexpr Prefix kPrefixes[] = {{"dial:", ActionUrlKind::Dial},
                                {"skype:", ActionUrlKind::Skype},
                                {"email:", ActionUrlKind::Email}};

// Breaks at every CR or LF, so a CRLF pair leaves an empty piece between them that flush discards.
// Each kept line is trimmed; for example "a\r\n\r\n b " gives {"a", "b"}.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    auto flush = [&] {
        std::string line = Trim(cur);
        if (!line.empty()) lines.push_back(std::move(line));
        cur.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n')
            flush();
        else
            cur.push_back(c);
    }
    // The last line has no terminator, so it is flushed after the loop.
    flush();
    return lines;
}

// Gives the value of one hex digit, or -1 for anything else. AppendReference also uses it for
// decimal digits and rejects values at or above the base.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A local path for a "file:" address; empty when it names another host or
// decodes to something that is no path.
std::string LocalPathOf(std::string_view uri) {
    // UriListLines passes only lines that start with "file:" in any case, so cutting five
    // characters removes exactly the prefix.
    std::string_view rest = uri.substr(5);  // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return {};
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !SameText(host, "localhost")) return {};
        rest.remove_prefix(slash);
    }
    // Without an authority the remainder must itself start with a slash: "file:/tmp/a" passes,
    // "file:tmp" is refused.
    if (rest.empty() || rest.front() != '/') return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A percent sign decodes only when two hex digits follow inside the string; otherwise it
        // is copied as it is. For example "/a%20b" gives "/a b" and "/a%2" stays "/a%2".
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    // A decoded control byte below 0x20, such as one from %0A, makes the whole address unusable as
    // a path.
    for (unsigned char c : path)
        if (c < 0x20) return {};
    // The decoded bytes must form valid UTF-8, else the result is empty and the caller keeps the
    // original file: address.
    return IsValidUtf8(path) ? path : std::string();
}

// Resolves one character reference into UTF-8 in out, or copies it back as "&ref;" when it is
// unknown or invalid.
void AppendReference(std::string& out, std::string_view ref) {
    // ref is the text between "&" and ";".
    struct Named {
        const char* name;
        char32_t code;
    };
    static constexpr Named kNamed[] = {{"amp", '&'},  {"lt", '<'},   {"gt", '>'},
                                       {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    // A numeric reference is decimal, or hex after x or X, with at most eight digits so the value
    // fits in 32 bits. Both "#x41" and "#65" give 'A'.
    if (!ref.empty() && ref.front() == '#') {
        std::string_view digits = ref.substr(1);
        int base = 10;
        if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
            base = 16;
            digits.remove_prefix(1);
        }
        uint32_t code = 0;
        bool ok = !digits.empty() && digits.size() <= 8;
        for (char c : digits) {
            const int v = HexValue(c);
            // A digit outside the base marks the whole reference invalid; the v >= base test is
            // what stops a-f in a decimal reference.
            if (v < 0 || v >= base) ok = false;
            else code = code * base + v;
        }
        // Control characters below 0x20, values past 0x10FFFF and surrogate code points fall
        // through to the verbatim copy. A no-break space, whether numeric or named, is written as
        // a plain space.
        if (ok && code >= 0x20 && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000)) {
            AppendUtf8(out, code == 0xA0 ? ' ' : code);
            return;
        }
    } else {
        // Named references must match exactly, including case, so "&AMP;" is copied back as
        // written.
        for (const Named& n : kNamed)
            if (ref == n.name) {
                AppendUtf8(out, n.code == 0xA0 ? ' ' : n.code);
                return;
            }
    }
    out += '&';
    out += ref;
    out += ';';
}

}  // namespace

ActionUrlKind ActionKindOfUrl(std::string_view url) {
    if (StartsText("http://", url)) return ActionUrlKind::InternetLink;
    for (const Prefix& p : kPrefixes)
        if (StartsText(p.text, url)) return p.kind;
    return ActionUrlKind::FileOrApplication;
}

std::string ActionFieldText(std::string_view url) {
    switch (ActionKindOfUrl(url)) {
        case ActionUrlKind::Dial:
        case ActionUrlKind::Skype:
        case ActionUrlKind::Email:
            // The prefix ends at the first colon, so "dial:1:2" shows "1:2".
            return std::string(url.substr(url.find(':') + 1));
        default:
            return std::string(url);
    }
}

// Undoes ActionFieldText: for the three prefixed kinds, ActionUrl(kind, ActionFieldText(url))
// gives url back, except that the prefix always comes out in lowercase.
std::string ActionUrl(ActionUrlKind kind, std::string_view fieldText) {
    const std::string text(fieldText);
    switch (kind) {
        case ActionUrlKind::Dial:
            return "dial:" + text;
        case ActionUrlKind::Skype:
            return "skype:" + text;
        case ActionUrlKind::Email:
            return "email:" + text;
        default:
            return text;
    }
}

std::string ActionDescription(std::string_view line) {
    std::string name = ExtractFileName(line);
    // Everything from the last dot is removed: "report.final.pdf" gives "report.final", and a name
    // without a dot stays whole. A name such as ".profile" becomes empty.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    // The cut to the column width comes after the extension is removed.
    return Utf8Truncate(name, kActionDescBytes);
}

std::vector<std::string> UriListLines(std::string_view uriList) {
    std::vector<std::string> lines;
    for (std::string& line : SplitLines(uriList)) {
        // SplitLines never yields an empty line, so front() always has a character to read.
        if (line.front() == '#') continue;  // a comment of the list
        if (StartsText("file:", line)) {
            std::string path = LocalPathOf(line);
            // A file: address that gives no local path (another host, a bad decoded result) stays
            // as the original line.
            if (!path.empty()) line = std::move(path);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> PlainTextLines(std::string_view text) { return SplitLines(text); }

std::vector<std::string> HtmlTextLines(std::string_view html) {
    std::string text;
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            const size_t close = html.find('>', i);
            // From an unmatched '<' to the end, nothing more is taken as text.
            if (close == std::string_view::npos) break;  // an unfinished tag
            // The tag name is the lowercased text up to the first blank, so "<BR class=x>" reads
            // as "br" and "<br/>" as "br/".
            std::string tag = LowerCase(html.substr(i + 1, close - i - 1));
            size_t end = 0;
            while (end < tag.size() && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\n' && tag[end] != '>')
                ++end;
            tag.resize(end);
            // Only these tags end a line. An opening <p> or <div> adds no break, so its text joins
            // whatever came before it.
            if (tag == "br" || tag == "br/" || tag == "/p" || tag == "/div" || tag == "/li" || tag == "/tr" ||
                tag == "/h1" || tag == "/h2" || tag == "/h3")
                text += '\n';
            if (tag == "script" || tag == "style") {
                // Their text is no line of the page.
                const size_t stop = LowerCase(html.substr(close)).find("</" + tag);
                i = stop == std::string::npos ? html.size() : close + stop;
                continue;
            }
            i = close + 1;
        } else if (c == '&') {
            const size_t semi = html.find(';', i);
            // A reference is taken only when its ';' lies within ten characters of the '&';
            // otherwise the '&' is plain text. For "&amp;", semi - i is 4.
            if (semi != std::string_view::npos && semi - i <= 10) {
                AppendReference(text, html.substr(i + 1, semi - i - 1));
                i = semi + 1;
            } else {
                text += c;
                ++i;
            }
        } else {
            text += c;
            ++i;
        }
    }
    return SplitLines(text);
}

// A line longer than kActionUrlBytes goes whole to refused, while one of exactly 160 bytes is
// accepted. Both lists keep the input order.
DroppedLines CheckDroppedLines(const std::vector<std::string>& lines) {
    DroppedLines result;
    for (const std::string& line : lines)
        (line.size() > kActionUrlBytes ? result.refused : result.accepted).push_back(line);
    return result;
}

std::string RefusedLinesMessage(const std::vector<std::string>& refused) {
    if (refused.empty()) return {};
    // The limit is written into the text, so a change to kActionUrlBytes needs these strings
    // changed too. One line and several lines get different wording.
    std::string text = refused.size() == 1 ? "This line is too long for an action address (160 bytes at most) and was not added:"
                                           : "These lines are too long for an action address (160 bytes at most) and were not added:";
    for (const std::string& line : refused) text += "\n" + line;
    return text;
}

}  // namespace telvo::calendar
