#include "page.h"

#include <cstring>

#include "common/text.h"

namespace telvo::feeds {

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

std::string EscapeHref(std::string_view link) {
    std::string out;
    out.reserve(link.size());
    for (char c : link) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Character references a browser would resolve before reading the scheme.
std::string DecodeForSchemeCheck(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t j = i + 1;
        if (j < s.size() && s[j] == '#') {
            ++j;
            bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
            if (hex) ++j;
            unsigned long v = 0;
            size_t start = j;
            while (j < s.size()) {
                int d = DigitValue(s[j]);
                if (d < 0 || d >= (hex ? 16 : 10)) break;
                v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                if (v > 0x10FFFF) v = 0x10FFFF;
                ++j;
            }
            if (j == start) {
                out += s[i];
                continue;
            }
            if (j < s.size() && s[j] == ';') ++j;
            out += v < 0x80 ? static_cast<char>(v) : '?';
            i = j - 1;
            continue;
        }
        static const std::pair<const char*, char> kNamed[] = {
            {"colon;", ':'}, {"tab;", '\t'}, {"newline;", '\n'}};
        bool named = false;
        for (const auto& [name, ch] : kNamed) {
            size_t len = std::strlen(name);
            if (LowerCase(s.substr(j, len)) == name) {
                out += ch;
                i = j + len - 1;
                named = true;
                break;
            }
        }
        if (!named) out += s[i];
    }
    return out;
}

bool IsLinkAttribute(const std::string& name) {
    static const char* const kLinks[] = {"href",   "src",    "action", "formaction", "background",
                                         "lowsrc", "dynsrc", "data",   "xlink:href", "poster",
                                         "cite",   "longdesc", "usemap", "codebase", "srcset"};
    for (const char* l : kLinks)
        if (name == l) return true;
    return false;
}

// Elements that carry a document of their own (whose scripts would run in
// the page), navigate without a click, or write script addresses into
// links: dropped as a script is. Their content, the fallback a browser
// without them shows, stays.
bool IsDroppedElement(const std::string& name) {
    static const char* const kDropped[] = {"iframe", "frame", "frameset", "object", "embed",
                                           "applet", "portal", "meta",     "animate", "set"};
    for (const char* d : kDropped)
        if (name == d) return true;
    return false;
}

// An attribute whose value is a document: "srcdoc" holds a whole page.
bool IsDocumentAttribute(const std::string& name) { return name == "srcdoc"; }

// A value written back between double quotes. Angle brackets are written as
// references: a value holding "</style><img onerror=...>" inside an element
// whose content the browser reads as plain text would end that element
// there and start markup this sanitizer never saw.
std::string QuotedValue(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '"') out += "&quot;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    out += '"';
    return out;
}

bool IsAttrNameChar(char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == ':' || c == '.';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Position of the case-insensitive closing tag "</name", or npos.
size_t FindClosingTag(std::string_view html, size_t from, std::string_view name) {
    std::string lower = LowerCase(html.substr(from));
    size_t pos = lower.find("</" + std::string(name));
    return pos == std::string::npos ? pos : from + pos;
}

}  // namespace

bool IsAllowedLink(std::string_view link) {
    std::string s;
    for (char c : DecodeForSchemeCheck(link))
        if (static_cast<unsigned char>(c) > ' ') s += c;
    s = LowerCase(s);
    // "//host/x" takes the page's own scheme, which is file: a page on disk.
    if (s.size() >= 2 && (s[0] == '/' || s[0] == '\\') && (s[1] == '/' || s[1] == '\\')) return false;
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return true;
    for (size_t i = 0; i < colon; ++i) {
        char c = s[i];
        bool schemeChar = IsAsciiAlpha(c) || (i > 0 && (IsAsciiDigit(c) || c == '+' || c == '-' || c == '.'));
        if (!schemeChar) return true;  // a path or query holding ":", no scheme
    }
    std::string scheme = s.substr(0, colon);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string SafeHref(std::string_view link) {
    return IsAllowedLink(link) ? EscapeHref(link) : std::string();
}

std::string SanitizeHtml(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    size_t i = 0;
    const size_t n = html.size();
    while (i < n) {
        char c = html[i];
        if (c != '<') {
            out += c;
            ++i;
            continue;
        }
        if (html.substr(i, 4) == "<!--") {
            size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html[i + 1] == '!' || html[i + 1] == '?')) {
            size_t end = html.find('>', i);
            i = end == std::string_view::npos ? n : end + 1;
            continue;
        }
        bool closing = i + 1 < n && html[i + 1] == '/';
        size_t p = i + (closing ? 2 : 1);
        if (p >= n || !IsAsciiAlpha(html[p])) {
            out += "&lt;";
            ++i;
            continue;
        }
        size_t nameStart = p;
        while (p < n && IsAttrNameChar(html[p])) ++p;
        std::string name = LowerCase(html.substr(nameStart, p - nameStart));
        // Attributes up to the closing ">", quotes respected.
        std::string rebuilt = std::string(closing ? "</" : "<") + std::string(html.substr(nameStart, p - nameStart));
        bool selfClosing = false;
        bool ended = false;
        while (p < n) {
            while (p < n && IsSpace(html[p])) ++p;
            if (p >= n) break;
            if (html[p] == '>') {
                ended = true;
                ++p;
                break;
            }
            if (html[p] == '/') {
                selfClosing = p + 1 < n && html[p + 1] == '>';
                ++p;
                continue;
            }
            size_t an = p;
            while (p < n && !IsSpace(html[p]) && html[p] != '>' && html[p] != '=' &&
                   !(html[p] == '/' && p + 1 < n && html[p + 1] == '>'))
                ++p;
            std::string attrName(html.substr(an, p - an));
            if (attrName.empty()) {  // a stray "=" or quote
                ++p;
                continue;
            }
            while (p < n && IsSpace(html[p])) ++p;
            bool hasValue = false;
            std::string value;
            if (p < n && html[p] == '=') {
                hasValue = true;
                ++p;
                while (p < n && IsSpace(html[p])) ++p;
                if (p < n && (html[p] == '"' || html[p] == '\'')) {
                    char q = html[p++];
                    size_t end = html.find(q, p);
                    if (end == std::string_view::npos) end = n;
                    value = std::string(html.substr(p, end - p));
                    p = end < n ? end + 1 : n;
                } else {
                    size_t vs = p;
                    while (p < n && !IsSpace(html[p]) && html[p] != '>') ++p;
                    value = std::string(html.substr(vs, p - vs));
                }
            }
            bool validName = true;
            for (char ch : attrName)
                if (!IsAttrNameChar(ch)) validName = false;
            std::string lowerName = LowerCase(attrName);
            if (!validName || StartsText("on", lowerName) || IsDocumentAttribute(lowerName)) continue;
            if (IsLinkAttribute(lowerName) && !IsAllowedLink(value)) continue;
            rebuilt += ' ' + attrName;
            if (hasValue) rebuilt += '=' + QuotedValue(value);
        }
        if (!ended) {
            // An unfinished tag is text.
            out += "&lt;";
            ++i;
            continue;
        }
        if (name == "script") {
            if (!closing && !selfClosing) {
                size_t close = FindClosingTag(html, p, "script");
                if (close == std::string_view::npos) {
                    p = n;
                } else {
                    size_t gt = html.find('>', close);
                    p = gt == std::string_view::npos ? n : gt + 1;
                }
            }
            i = p;
            continue;
        }
        if (IsDroppedElement(name)) {
            i = p;
            continue;
        }
        out += rebuilt;
        out += selfClosing ? " />" : ">";
        i = p;
    }
    return out;
}

std::string PageHeader(std::string_view color, std::string_view title) {
    const std::string c(color);
    std::string h;
    h += "<html><head><style><!-- .comments    { font-family: Arial; font-size: 12px; color: #008000 } "
         "td { font-family: Arial; font-size: 12px } .tdeven      { font-family: Arial; font-size: 12px; "
         "background-color: ";
    h += c + "; } ";
    h += ".tdodd       { font-size: 12px; font-family: Arial ; background-color: " + c + "; } ";
    h += ".title       { font-size: 12px; font-family: Arial; color: #808080; background-color: " + c +
         "; font-weight: bold } ";
    h += ".channel     { font-family: Microsoft Sans Serif; font-size: 11px; background-color: " + c +
         "; color: " + c + "; }";
    h += "p            { font-family: Microsoft Sans Serif; font-size: 11px; background-color: " + c +
         "; line-height: 120%;margin-top: 0;margin-bottom: 5; text-indent: 0%; color:#008000 } ";
    h += "body { border-top: 1px solid #000000; background-color: " + c +
         "; color: #000000; font-family: Verdana, Arial; font-size: 12px;   ";
    h += "scrollbar-face-color: #EFEFEF;   scrollbar-highlight-color: #FFFFFF; "
         "scrollbar-shadow-color: #C0C0C0;   scrollbar-3dlight-color:#C0C0C0;   scrollbar-arrow-color:black; "
         "scrollbar-track-color:#EEEEEE;   scrollbar-darkshadow-color:#EEEEEE; } ";
    h += "a:link.def {color: #000099; text-decoration: none; font-size:13px; font-family:Arial } "
         "a:visited.def {color: #808080; text-decoration: none;  font-size:13px; font-family:Arial } "
         "a:hover.def {color: #FFA500; text-decoration: underline,bold;  font-size:13px; font-family:Arial  }"
         "a:active.def {color: #07519A; font-size:13px; text-decoration: none; font-family:Arial  }";
    h += "a:link.p {color: #07519A; font-size:12px; text-decoration: none; font-family:Arial } "
         "a:visited.p {color: #808080; text-decoration: none;  font-size:12px; font-family:Arial }"
         "a:hover.p {color: #FFA500; text-decoration: underline;  font-size:12px; font-family:Arial  }"
         "a:active.p {color: #07519A; font-weight:bold; text-decoration: none; font-size:12px; font-family:Arial  }";
    h += "a:link {color: #07519A; font-size:12px; text-decoration: none; font-family:Arial }"
         "a:visited {color: #808080; text-decoration: none;  font-size:12px; font-family:Arial }"
         "a:hover {color: #FFA500; text-decoration: underline;  font-size:12px; font-family:Arial  }"
         "a:active {color: #07519A; font-weight:bold; text-decoration: none; font-size:12px; font-family:Arial  }";
    h += "--> </style>";
    h += "<Title=";
    h += title;
    h += "</head><body  topmargin=\"0\" leftmargin=\"0\" rightmargin=\"0\" "
         "style=\"border-width:0;font-family: Arial; font-size: 11px\">";
    h += "<table cellspacing=\"1\" cellpadding=\"3\" width=\"100%\" bgcolor=" + c + ">";
    return h;
}

std::string ItemCell(const RSSItem& item) {
    return "<a class=\"def\" href=\"" + SafeHref(item.Link.Value()) + "\">" +
           EscapeHtml(item.Title.Value()) + "</a>";
}

void AddItemRow(std::vector<std::string>& lines, const RSSItem& first, const RSSItem* partner) {
    lines.push_back("<tr>");
    lines.push_back(std::string("<td class=\"tdodd\"  valign=\"top\" ") +
                    (partner ? " " : " colspan= 2 ") + ">" + ItemCell(first) + "</td>");
    lines.push_back("</tr>");
    if (partner) {
        lines.push_back("<tr>");
        lines.push_back("<td class=\"tdodd\"  valign=\"top\" >" + ItemCell(*partner) + "</td>");
        lines.push_back("</tr>");
    }
}

std::vector<std::string> RenderFeedLines(const FeedParser& feed, std::string_view color) {
    const RSSItems& items = feed.Items();
    const RSSChannel& ch = feed.Channel();
    std::string title = items.Count() > 0 ? EscapeHtml(ch.Required.Title()) : std::string();
    std::vector<std::string> lines;
    lines.reserve(items.Count() * 3 + 8);
    lines.push_back(PageHeader(color, title));
    if (items.Count() > 0) {
        lines.push_back("<tr><td colspan=2 ><a class=\"defmain\" href=\"" + SafeHref(ch.Required.Link()) +
                        "\">" + title + "</a></td></tr>");
        lines.push_back("<tr><td colspan=2 >" + SanitizeHtml(ch.Required.Desc()) + "</td></tr>");
        lines.push_back("<tr><td colspan=2 >" + SanitizeHtml(ch.Optional.Copyright.Value()) + "</td></tr>");
        lines.push_back("<tr><td colspan=2 ><hr color=#D0D0D0 size=1></td></tr>");
    }
    for (size_t i = 0; i < items.Count(); i += 2)
        AddItemRow(lines, items[i], i + 1 < items.Count() ? &items[i + 1] : nullptr);
    lines.push_back("</table></body></html>");
    return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const std::string& l : lines) size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (const std::string& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

}  // namespace telvo::feeds
