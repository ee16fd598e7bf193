#include "text.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cwctype>
#include <cstdio>
#include <random>
#include <locale.h>

namespace telvo {

namespace {

bool IsBlank(unsigned char c) { return c <= 0x20; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Decodes one UTF-8 sequence at s[i]; an invalid byte decodes as itself
// with the high bit marked so it never equals a real character.
char32_t DecodeAt(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        ++i;
        return 0x80000000u | c;
    }
    if (i + len > s.size()) {
        ++i;
        return 0x80000000u | c;
    }
    for (int k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0x80000000u | c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0x80000000u | c;
    }
    i += len;
    return cp;
}

void EncodeValid(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Invalid input bytes decode with the high bit marked and encode back as themselves.
void Encode(std::string& out, char32_t cp) {
    if (cp & 0x80000000u)
        out += static_cast<char>(cp & 0xFF);
    else
        EncodeValid(out, cp);
}

locale_t Utf8Locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

char32_t FoldLower(char32_t cp) {
    if (cp & 0x80000000u)
        return cp;
    if (cp < 0x80)
        return static_cast<char32_t>(AsciiLower(static_cast<char>(cp)));
    locale_t loc = Utf8Locale();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

char32_t FoldUpper(char32_t cp) {
    if (cp & 0x80000000u)
        return cp;
    if (cp < 0x80)
        return static_cast<char32_t>(AsciiUpper(static_cast<char>(cp)));
    locale_t loc = Utf8Locale();
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc)) : cp;
}

std::u32string Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        out += DecodeAt(s, i);
    return out;
}

const char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

void AppendUtf8(std::string& out, char32_t codePoint) { EncodeValid(out, codePoint); }

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(static_cast<unsigned char>(s[i])))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(static_cast<unsigned char>(s[n - 1])))
        --n;
    return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = AsciiUpper(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = AsciiLower(c);
    return r;
}

int CompareText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(AsciiUpper(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view s, std::string_view part) {
    return LowerCase(s).find(LowerCase(part)) != std::string::npos;
}

std::string Utf8Lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        Encode(out, FoldLower(DecodeAt(s, i)));
    return out;
}

std::string Utf8Upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        Encode(out, FoldUpper(DecodeAt(s, i)));
    return out;
}

int CompareTextUtf8(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = FoldLower(DecodeAt(a, i));
        const char32_t y = FoldLower(DecodeAt(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool SameTextUtf8(std::string_view a, std::string_view b) { return CompareTextUtf8(a, b) == 0; }

std::string Utf8Truncate(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes)
        return std::string(s);
    size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(s.substr(0, cut));
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (DecodeAt(s, i) & 0x80000000u)
            return false;
    return true;
}

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        char32_t cp = c;
        if (c >= 0x80 && c < 0xA0)
            cp = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : c;
        Encode(out, cp);
    }
    return out;
}

namespace {

// UTF-16 code units to UTF-8: unit(k) gives the k-th of n; a lone surrogate
// becomes U+FFFD. With stopAtNul the text ends at the first zero unit.
template <class Unit>
std::string FromUtf16(size_t n, const Unit& unit, bool stopAtNul) {
    std::string out;
    out.reserve(n);
    for (size_t k = 0; k < n;) {
        char32_t c = unit(k++);
        if (c == 0 && stopAtNul) break;
        if (c >= 0xD800 && c < 0xE000) {
            const char32_t lo = c < 0xDC00 && k < n ? unit(k) : 0;
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++k;
            } else {
                c = 0xFFFD;
            }
        }
        EncodeValid(out, c);
    }
    return out;
}

}  // namespace

std::string Utf16ToUtf8(std::string_view s, bool bigEndian) {
    size_t pos = 0;
    bool big = bigEndian;
    if (s.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(s[0]), b1 = static_cast<unsigned char>(s[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            pos = 2;
            big = false;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            pos = 2;
            big = true;
        }
    }
    const auto unit = [&](size_t k) -> char32_t {
        const auto a = static_cast<unsigned char>(s[pos + 2 * k]), b = static_cast<unsigned char>(s[pos + 2 * k + 1]);
        return big ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    return FromUtf16((s.size() - pos) / 2, unit, false);
}

std::string Utf16ToUtf8(std::u16string_view units) {
    return FromUtf16(units.size(), [&](size_t k) { return char32_t(units[k]); }, true);
}

std::string Utf8ToCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const char32_t cp = DecodeAt(s, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == cp)
                mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                             bool ignoreCase) {
    if (from.empty())
        return std::string(s);
    const std::string hay = ignoreCase ? LowerCase(s) : std::string(s);
    const std::string needle = ignoreCase ? LowerCase(from) : std::string(from);
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t hit = hay.find(needle, pos);
        if (hit == std::string::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + needle.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::vector<std::string> SplitString(std::string_view s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t hit = s.find(sep, start);
        if (hit == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, hit - start));
        start = hit + 1;
    }
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::optional<long long> StrToIntOpt(std::string_view text) {
    const std::string t = Trim(text);
    std::string_view s = t;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return std::nullopt;
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    if (base == 16 && !negative) {
        // Hexadecimal reads as the bit pattern, as in "$FFFFFFFF" = -1 for 32 bits.
        if (value <= 0xFFFFFFFFull && value > 0x7FFFFFFFull)
            return static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(value)));
        return static_cast<long long>(value);
    }
    if (negative) {
        if (value > 9223372036854775808ull)
            return std::nullopt;
        return value == 9223372036854775808ull ? INT64_MIN : -static_cast<long long>(value);
    }
    if (value > 9223372036854775807ull)
        return std::nullopt;
    return static_cast<long long>(value);
}

long long StrToIntDef(std::string_view s, long long def) {
    const auto v = StrToIntOpt(s);
    return v ? *v : def;
}

bool ParseBoundedInt(std::string_view v, long long lo, long long hi, int& out) {
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    // Nine digits fit an int whatever they are.
    if (i == v.size() || v.size() - i > 9) return false;
    long long n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return false;
        n = n * 10 + (v[i] - '0');
    }
    if (negative) n = -n;
    if (n < lo || n > hi) return false;
    out = static_cast<int>(n);
    return true;
}

std::optional<double> StrToFloatOpt(std::string_view text, char decimalSeparator) {
    std::string t = Trim(text);
    if (decimalSeparator != '.')
        std::replace(t.begin(), t.end(), decimalSeparator, '.');
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

std::string FloatToStr(double value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return "0";
    return std::string(buf, end);
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string arg;
        bool quoted = false;
        while (i < line.size()) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && IsBlank(static_cast<unsigned char>(c))) {
                break;
            } else {
                arg += c;
            }
            ++i;
        }
        if (!arg.empty())
            args.push_back(std::move(arg));
    }
    return args;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (a.empty())
            continue;
        if (!out.empty())
            out += ' ';
        const bool needsQuotes =
            std::any_of(a.begin(), a.end(), [](char c) { return IsBlank(static_cast<unsigned char>(c)); });
        if (needsQuotes)
            out += '"' + a + '"';
        else
            out += a;
    }
    return out;
}

namespace {

bool GlobMatch(const std::u32string& name, const std::u32string& mask) {
    size_t n = 0, m = 0, starM = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            starM = m++;
            starN = n;
        } else if (starM != std::u32string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == U'*')
        ++m;
    return m == mask.size();
}

std::u32string Folded(std::string_view s) {
    std::u32string r = Decode(s);
    for (auto& c : r)
        c = FoldLower(c);
    return r;
}

}  // namespace

bool MatchWildcard(std::string_view name, std::string_view mask, const MaskRules& rules) {
    if (rules.starDotStarAll && mask == "*.*")
        return true;
    auto chars = [&rules](std::string_view s) {
        if (rules.unicode)
            return Folded(s);
        std::u32string r;
        r.reserve(s.size());
        for (const unsigned char c : s)
            r.push_back(c >= 'A' && c <= 'Z' ? char32_t(c - 'A' + 'a') : char32_t(c));
        return r;
    };
    const std::u32string n = chars(name);
    std::u32string m = chars(mask);
    if (rules.starTakesQuestion) {
        std::u32string kept;
        bool afterStar = false;
        for (const char32_t c : m) {
            if (afterStar && c == U'?')
                continue;
            afterStar = c == U'*';
            kept.push_back(c);
        }
        m.swap(kept);
    }
    if (GlobMatch(n, m))
        return true;
    if (n.find(U'.') != std::u32string::npos)
        return false;
    if (rules.bareDotNoExt && m.size() > 1 && m.back() == U'.')
        return GlobMatch(n, m.substr(0, m.size() - 1));
    if (rules.dotStarNoExt && m.size() > 2 && m.compare(m.size() - 2, 2, U".*") == 0)
        return GlobMatch(n, m.substr(0, m.size() - 2));
    return false;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    return MatchWildcard(name, mask, kWindowsMask);
}

bool MatchesAnyMask(std::string_view name, std::string_view masks) {
    for (const auto& part : SplitString(masks, ';')) {
        const std::string m = Trim(part);
        if (!m.empty() && MatchesMask(name, m))
            return true;
    }
    return false;
}

std::string ExtractFileName(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
    const std::string name = ExtractFileName(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const std::string name = ExtractFileName(path);
    const size_t dot = name.find_last_of('.');
    const size_t base = path.size() - name.size();
    const std::string stem(path.substr(0, dot == std::string::npos ? path.size() : base + dot));
    return stem + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string p(path);
    if (p.empty() || p.back() != '/')
        p += '/';
    return p;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string ToSlashes(std::string_view path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::optional<std::string> FindFileNoCase(const std::string& folder, const std::string& name) {
    const std::string dir = IncludeTrailingPathDelimiter(folder.empty() ? "." : folder);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == name) {
            found = dir + entry;
            break;
        }
        if (!found && SameTextUtf8(entry, name))
            found = dir + entry;
    }
    closedir(d);
    return found;
}

std::string ResolvePathNoCase(const std::string& base, const std::string& relative) {
    std::string current = ExcludeTrailingPathDelimiter(base.empty() ? "." : base);
    bool missing = false;
    for (const auto& part : SplitString(ToSlashes(relative), '/')) {
        if (part.empty() || part == ".")
            continue;
        if (!missing && part != "..") {
            if (auto hit = FindFileNoCase(current, part)) {
                current = *hit;
                continue;
            }
            missing = true;
        }
        current = IncludeTrailingPathDelimiter(current) + part;
    }
    return current;
}

std::string GuidText(uint64_t a, uint64_t b) {
    a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x4000;               // version 4
    b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xFFFF), unsigned(a & 0xFFFF), unsigned(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

std::string NewGuidText() {
    // One generator per thread: an import makes keys off the window thread.
    thread_local std::mt19937_64 rng(std::random_device{}());
    const uint64_t a = rng();
    return GuidText(a, rng());
}

}  // namespace telvo
