/*
 * Reads vCard text in its 2.1, 3.0 and 4.0 forms into Contact records, and writes a Contact back
 * as a 3.0 card. Parse first settles how the bytes hold the text, converting UTF-16 to UTF-8.
 * LineReader then joins folded lines into content lines, ParseLine splits each into name,
 * parameters and raw value, and CardBuilder collects the read properties of the outer card between
 * BEGIN and END. One ValueText serves the whole file, so its cached CHARSET reader and its
 * once-guessed legacy code page carry from card to card. Cards with nothing to show, and cards
 * that never end, are reported as problems.
 */
#include "vcard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "common/charset.h"
#include "common/text.h"

namespace telvo::vcard {

namespace {

// ---- small text helpers ----------------------------------------------------

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Only ASCII letters change, so the bytes of UTF-8 sequences pass through untouched.
std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

// An ASCII case-insensitive compare; texts of different length never match.
bool Iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Only blanks and tabs are trimmed; CR and LF stay.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A lone CR and a CR LF pair each become one LF, so "a\r\nb\rc" becomes "a\nb\nc".
std::string Lf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Soft line breaks ("=" at a line end) were joined while unfolding.
std::string DecodeQuotedPrintable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An "=" needs two more characters after it; "=C3=A9" gives the bytes C3 A9, while "=4" at
        // the end or "=G1" is copied as written.
        if (s[i] == '=' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// ---- content lines -----------------------------------------------------------

struct Param {
    std::string name;                 // upper case
    std::vector<std::string> values;  // as written, quotes removed
};

struct Property {
    std::string name;  // upper case, group removed
    std::vector<Param> params;
    // A view into the line handed to ParseLine, so a Property must not be used after that string
    // changes or dies.
    std::string_view rawValue;

    // Names are stored upper case, so key must be given upper case.
    const Param* Find(std::string_view key) const {
        for (const Param& p : params)
            if (p.name == key) return &p;
        return nullptr;
    }
    // Looks through every TYPE parameter, ignoring case, so "TYPE=home;TYPE=WORK" answers both
    // HOME and WORK.
    bool HasType(std::string_view type) const {
        for (const Param& p : params) {
            if (p.name != "TYPE") continue;
            for (const std::string& v : p.values)
                if (Iequals(v, type)) return true;
        }
        return false;
    }
    // The first value of the first parameter named key; "" when there is none.
    std::string Value1(std::string_view key) const {
        const Param* p = Find(key);
        return p && !p->values.empty() ? p->values.front() : std::string();
    }
};

// Splits "a,b" and drops the quotes of "\"a,b\"".
void AddParamValues(Param& p, std::string_view raw) {
    // A quote toggles the quoted state and is dropped, and commas split only outside quotes, so
    // `"a,b",c` yields "a,b" and "c".
    std::string cur;
    bool quoted = false;
    for (char c : raw) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ',' && !quoted) {
            if (!cur.empty()) p.values.push_back(std::string(TrimView(cur)));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) p.values.push_back(std::string(TrimView(cur)));
}

bool IsEncodingWord(std::string_view v) {
    return Iequals(v, "QUOTED-PRINTABLE") || Iequals(v, "BASE64") || Iequals(v, "8BIT") ||
           Iequals(v, "7BIT") || Iequals(v, "B");
}

// The position of the colon that ends the name and parameters (quoted
// parameter values may hold colons); npos when there is none.
size_t ValueColon(std::string_view line) {
    // In `X;LABEL="a:b":v` the colon inside the quotes is passed over and the one after the
    // closing quote ends the head.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

bool ParseLine(std::string_view line, Property& prop) {
    // Returns false when there is no value colon or the name is empty; the caller then skips the
    // line. The params are cleared on each call because one Property is reused line after line.
    const size_t colon = ValueColon(line);
    if (colon == std::string_view::npos) return false;
    std::string_view head = line.substr(0, colon);
    prop.rawValue = line.substr(colon + 1);
    prop.params.clear();
    // name;param;param
    size_t semi = head.find(';');
    std::string_view name = TrimView(head.substr(0, semi));
    // A group prefix is dropped after its last dot: "item1.EMAIL" becomes "EMAIL".
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(dot + 1);
    prop.name = UpperAscii(name);
    while (semi != std::string_view::npos) {
        size_t next = semi + 1;
        bool quoted = false;
        // Semicolons inside quoted parameter values do not end the item.
        while (next < head.size() && (head[next] != ';' || quoted)) {
            if (head[next] == '"') quoted = !quoted;
            ++next;
        }
        std::string_view item = TrimView(head.substr(semi + 1, next - semi - 1));
        semi = next < head.size() ? next : std::string_view::npos;
        // Empty items, as in "TEL;;HOME", are skipped.
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        Param p;
        // "TEL;HOME;VOICE" gives two TYPE parameters, and "NOTE;QUOTED-PRINTABLE" gives ENCODING.
        if (eq == std::string_view::npos) {
            // vCard 2.1 writes types and encodings as bare words.
            p.name = IsEncodingWord(item) ? "ENCODING" : "TYPE";
            p.values.push_back(std::string(item));
        } else {
            p.name = UpperAscii(TrimView(item.substr(0, eq)));
            AddParamValues(p, item.substr(eq + 1));
            // vCard 4.0 writes type lists quoted: TYPE="home,voice".
            if (p.name == "TYPE") {
                // After the quotes are removed, TYPE="home,voice" is a single value "home,voice";
                // splitting it again yields "home" and "voice", and empty pieces are dropped.
                std::vector<std::string> split;
                for (const std::string& v : p.values)
                    for (const std::string& t : SplitString(v, ','))
                        if (!TrimView(t).empty()) split.push_back(std::string(TrimView(t)));
                p.values = std::move(split);
            }
        }
        prop.params.push_back(std::move(p));
    }
    // A line such as ":x" has an empty name and is rejected.
    return !prop.name.empty();
}

// The properties whose values a card keeps; the others are passed over
// without decoding.
bool IsReadProperty(const std::string& n) {
    // VERSION is not listed here, because Add handles it before this check.
    return n == "FN" || n == "N" || n == "ORG" || n == "TITLE" || n == "EMAIL" || n == "TEL" || n == "ADR" ||
           n == "URL" || n == "BDAY" || n == "NOTE";
}

// The value's bytes, quoted-printable decoded.
std::string ValueBytes(const Property& prop) {
    // Only quoted-printable is decoded; any other ENCODING leaves the raw value as it stands.
    if (Iequals(prop.Value1("ENCODING"), "QUOTED-PRINTABLE")) return DecodeQuotedPrintable(prop.rawValue);
    return std::string(prop.rawValue);
}

// The values' text in UTF-8. A value is in the character set its CHARSET
// names, else UTF-8; values that are neither are in the code page of the
// program that wrote the file: one for the whole file, found from all those
// values together when the first of them is met.
class ValueText {
public:
    // text is the whole file, which Settle reads again later, so it must outlive this object.
    explicit ValueText(std::string_view text) : text_(text) {}

    // The value's text: decoded, line breaks as "\n"; still escaped.
    std::string Decoded(const Property& prop) {
        // The bytes are decoded from quoted-printable, then converted by the declared character
        // set or as UTF-8, else by the legacy code page; line breaks are then made "\n".
        const std::string bytes = ValueBytes(prop);
        std::string text;
        if (!Declared(prop, bytes, text)) text = Legacy(bytes);
        return Lf(text);
    }

private:
    // False for bytes in neither the CHARSET named nor UTF-8.
    bool Declared(const Property& prop, const std::string& bytes, std::string& out) {
        // A CHARSET other than UTF-8 is tried first. If its conversion fails, the bytes may still
        // pass as UTF-8 below.
        const std::string charset = prop.Value1("CHARSET");
        if (!charset.empty() && !Iequals(charset, "UTF-8") && !Iequals(charset, "UTF8")) {
            // Files name one character set on value after value.
            if (!charset_ || !Iequals(charset, charsetName_)) {
                charset_ = std::make_unique<CodePageReader>(charset);
                charsetName_ = charset;
            }
            if (charset_->ToUtf8(bytes, out)) return true;
        }
        // With no CHARSET, with UTF-8 named, or after a failed conversion, the bytes are taken
        // only when they are valid UTF-8; plain ASCII always passes.
        if (!IsValidUtf8(bytes)) return false;
        out = bytes;
        return true;
    }

    std::string Legacy(const std::string& bytes) {
        // Settle runs once, at the first value that is neither declared nor UTF-8, and its result
        // serves every later value and card.
        if (!settled_) Settle();
        std::string out;
        // legacy_ is null when detection named nothing; either that or a failed conversion falls
        // through to Windows-1252.
        if (legacy_ && legacy_->ToUtf8(bytes, out)) return out;
        // West European address books of old Windows wrote their code page
        // without saying so; the detector leaves Latin text to this.
        return Cp1252ToUtf8(bytes);
    }

    void Settle();

    std::string_view text_;
    // The name charset_ was built for, compared on the next declared value.
    std::string charsetName_;
    std::unique_ptr<CodePageReader> charset_, legacy_;
    bool settled_ = false;
};

// Unescapes one text (a component when structured). Version 2.1 knows only
// the escaped semicolon.
std::string Unescape(std::string_view s, bool v21) {
    // In 3.0 and 4.0, "\n" and "\N" become a line break and "\;", "\,", "\\" and "\:" become the
    // character itself. In 2.1 only "\;" is undone, so "a\,b" stays "a\,b" there but reads "a,b"
    // in 3.0.
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[i + 1];
            if (!v21 || n == ';') {
                if (n == 'n' || n == 'N') out += '\n';
                else if (n == ';' || n == ',' || n == '\\' || n == ':') out += n;
                else {
                    // An unknown escape keeps its backslash, and the next character is read
                    // normally, so "\t" stays "\t".
                    out += s[i];
                    continue;
                }
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Components split at unescaped semicolons, each unescaped and trimmed.
std::vector<std::string> Components(std::string_view s, bool v21) {
    // An escaped character is skipped over, so "\;" does not split. The loop runs to i == size to
    // emit the last part. "Doe;John;;Dr.;" yields "Doe", "John", "", "Dr." and "", and an empty
    // value yields a single empty part.
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] == '\\') {
            ++i;
            continue;
        }
        if (i == s.size() || s[i] == ';') {
            parts.push_back(Trim(Unescape(s.substr(start, i - start), v21)));
            start = i + 1;
        }
    }
    return parts;
}

// A component past the end reads as "", so short N or ADR values fill the missing fields with
// empty text.
std::string Part(const std::vector<std::string>& parts, size_t i) { return i < parts.size() ? parts[i] : std::string(); }

// ---- cards -------------------------------------------------------------------

struct CardBuilder {
    // Holds a pointer to the file's single ValueText; Parse assigns a fresh builder at each outer
    // BEGIN.
    explicit CardBuilder(ValueText& text) : values(&text) {}

    ValueText* values;
    Contact c;
    bool v21 = false;
    // Kept with preferences until Finish, which orders them.
    std::vector<std::pair<int, std::string>> emails;  // preference (lower first), address
    // The preference of the FN and N taken so far: of several, the most
    // preferred wins, else the first.
    int fnPreference = kNotTaken, nPreference = kNotTaken;
    // Above every value Preference returns (at most 101), so the first non-empty FN or N is always
    // taken.
    static constexpr int kNotTaken = 1000;

    // TYPE=PREF counts as 1, and PREF=n is clamped to 1..100, so PREF=0 gives 1 and PREF=250 gives
    // 100. With neither, the result is 101, so any stated preference wins over none.
    static int Preference(const Property& p) {
        if (p.HasType("PREF")) return 1;
        const std::string pref = p.Value1("PREF");
        if (!pref.empty()) {
            const long long v = StrToIntDef(pref, 100);
            return v < 1 ? 1 : v > 100 ? 100 : int(v);
        }
        return 101;
    }

    void AddPhone(const Property& p, std::string number) {
        // A 4.0 "tel:" URI loses its scheme, case ignored: "tel:+4930123" becomes "+4930123".
        if (number.size() > 4 && Iequals(std::string_view(number).substr(0, 4), "tel:")) number = number.substr(4);
        number = Trim(number);
        if (number.empty()) return;
        const bool fax = p.HasType("FAX");
        const bool work = p.HasType("WORK");
        std::string* slot = nullptr;
        // Fax is checked first, so "WORK,FAX" goes to workFax, not workPhone. A number with none
        // of these types, or whose slot is already filled, goes to otherPhones.
        if (fax) slot = work ? &c.workFax : &c.homeFax;
        else if (p.HasType("CELL") || p.HasType("MOBILE")) slot = &c.mobile;
        else if (p.HasType("PAGER")) slot = &c.pager;
        else if (work) slot = &c.workPhone;
        else if (p.HasType("HOME")) slot = &c.homePhone;
        if (slot && slot->empty()) *slot = number;
        else c.otherPhones.push_back(number);
    }

    void AddAddress(const Property& p, const std::string& value) {
        // Components in ADR order: post office box, extended, street, locality, region, postal
        // code, country.
        const auto parts = Components(value, v21);
        Address a{Part(parts, 0), Part(parts, 1), Part(parts, 2), Part(parts, 3),
                  Part(parts, 4), Part(parts, 5), Part(parts, 6)};
        if (a.Empty()) return;
        // WORK wins over HOME when both are given. A second address for a filled slot moves to
        // other while that is empty; otherwise it is dropped.
        Address* slot = p.HasType("WORK") ? &c.work : p.HasType("HOME") ? &c.home : &c.other;
        if (!slot->Empty()) slot = c.other.Empty() ? &c.other : nullptr;
        if (slot) *slot = a;
    }

    void AddBirthday(const Property& p, const std::string& value) {
        // A VALUE=text birthday such as "circa 1980" is not a date and is skipped.
        if (Iequals(p.Value1("VALUE"), "text")) return;
        std::string digits;
        const std::string v = Trim(value);
        if (v.rfind("--", 0) == 0) return;  // no year: nothing a date column can hold
        // Reading stops at a time part, and any character other than a digit or "-" rejects the
        // value. "1980-04-15", "19800415" and "1980-04-15T00:00:00Z" all give 1980, 4, 15.
        for (char ch : v) {
            if (ch == 'T' || ch == 't') break;
            if (ch >= '0' && ch <= '9') digits += ch;
            else if (ch != '-') return;
        }
        // Only a full year, month and day pass; "80-04-15" has six digits and is rejected. stoi
        // sees digits only here.
        if (digits.size() != 8) return;
        const int y = std::stoi(digits.substr(0, 4)), m = std::stoi(digits.substr(4, 2)),
                  d = std::stoi(digits.substr(6, 2));
        static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (y < 1 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return;
        // February 29 needs a leap year: 2000 passes and 1900 does not.
        if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return;
        c.birthYear = y;
        c.birthMonth = m;
        c.birthDay = d;
    }

    void Add(const Property& p) {
        const std::string& n = p.name;
        if (n == "VERSION") {
            // v21 decides how escapes are undone for the lines of the card that follow it.
            v21 = Trim(std::string(p.rawValue)) == "2.1";
            return;
        }
        // Unread properties return before their values are decoded, so they never trigger Settle.
        if (!IsReadProperty(n)) return;
        const std::string value = values->Decoded(p);
        if (n == "FN") {
            std::string name = Trim(Unescape(value, v21));
            const int preference = Preference(p);
            // An empty FN is ignored, and on a tie the earlier name stays.
            if (name.empty() || preference >= fnPreference) return;
            fnPreference = preference;
            c.formattedName = std::move(name);
        } else if (n == "N") {
            const auto parts = Components(value, v21);
            const int preference = Preference(p);
            // An N whose every component is empty is ignored, so it cannot displace a real one.
            if (std::all_of(parts.begin(), parts.end(), [](const std::string& part) { return part.empty(); }) ||
                preference >= nPreference)
                return;
            nPreference = preference;
            c.family = Part(parts, 0);
            c.given = Part(parts, 1);
            c.additional = Part(parts, 2);
            c.prefix = Part(parts, 3);
            c.suffix = Part(parts, 4);
        } else if (n == "ORG") {
            const auto parts = Components(value, v21);
            // ORG and TITLE are assigned each time, so a later one replaces an earlier one.
            c.organization = Part(parts, 0);
            c.unit = Part(parts, 1);
            c.subUnit = Part(parts, 2);
        } else if (n == "TITLE") {
            c.title = Trim(Unescape(value, v21));
        } else if (n == "EMAIL") {
            std::string address = Trim(Unescape(value, v21));
            // A "mailto:" prefix is dropped, case ignored, only when an address follows it.
            if (address.size() > 7 && Iequals(std::string_view(address).substr(0, 7), "mailto:"))
                address = address.substr(7);
            if (!address.empty()) emails.push_back({Preference(p), address});
        } else if (n == "TEL") {
            AddPhone(p, Unescape(value, v21));
        } else if (n == "ADR") {
            AddAddress(p, value);
        } else if (n == "URL") {
            // Only the first URL is kept; in 2.1 its text is not unescaped at all.
            if (c.url.empty()) c.url = Trim(v21 ? value : Unescape(value, false));
        } else if (n == "BDAY") {
            AddBirthday(p, value);
        } else if (n == "NOTE") {
            // Several NOTE lines are joined with line breaks.
            if (!c.note.empty()) c.note += "\n";
            c.note += Unescape(value, v21);
        }
    }

    Contact Finish() {
        // The sort is stable, so addresses of equal preference keep their file order, and the most
        // preferred comes first.
        std::stable_sort(emails.begin(), emails.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& e : emails) c.emails.push_back(std::move(e.second));
        // Moves the contact out; Parse assigns a new builder before the next card.
        return std::move(c);
    }
};

// A title, address, URL, birthday or note alone does not make a card worth importing.
bool HasContent(const Contact& c) {
    return !c.formattedName.empty() || !c.family.empty() || !c.given.empty() || !c.organization.empty() ||
           !c.emails.empty() || !c.workPhone.empty() || !c.homePhone.empty() || !c.mobile.empty() ||
           !c.pager.empty() || !c.homeFax.empty() || !c.workFax.empty() || !c.otherPhones.empty();
}

// Physical lines joined into content lines: a line that starts with a
// blank or tab continues the one before; a quoted-printable value ending in
// "=" continues on the next line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {
        // A UTF-8 byte order mark is skipped.
        if (text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.remove_prefix(3);
    }

    // The next content line and the number of its first physical line.
    bool Next(std::string& line, int& number) {
        // Blank physical lines before a content line are skipped; number counts physical lines
        // from 1.
        std::string_view phys;
        do {
            if (!Physical(phys)) return false;
        } while (TrimView(phys).empty());
        number = lineNo_;
        line.assign(phys);
        for (;;) {
            // Tested again after each join, so a quoted-printable value may run over many lines.
            // The "=" is removed and the next line is appended whole, its leading blanks included.
            const bool qpSoft = !line.empty() && line.back() == '=' && IsQuotedPrintable(line);
            std::string_view peek;
            const size_t savedPos = pos_;
            const int savedNo = lineNo_;
            if (!Physical(peek)) break;
            if (qpSoft) {
                line.pop_back();
                line.append(peek);
                continue;
            }
            // A folded line loses one leading blank or tab: "NOTE:ab" followed by " cd" gives
            // "NOTE:abcd".
            if (!peek.empty() && (peek[0] == ' ' || peek[0] == '\t')) {
                line.append(peek.substr(1));
                continue;
            }
            // The peeked line is not a continuation, so its position and number are restored and
            // the next call reads it again.
            pos_ = savedPos;
            lineNo_ = savedNo;
            break;
        }
        return true;
    }

private:
    static bool IsQuotedPrintable(const std::string& line) {
        const size_t colon = ValueColon(line);
        if (colon == std::string::npos) return false;
        // Matches anywhere in the head, so both "ENCODING=QUOTED-PRINTABLE" and the bare 2.1 word
        // count.
        const std::string head = UpperAscii(std::string_view(line).substr(0, colon));
        return head.find("QUOTED-PRINTABLE") != std::string::npos;
    }

    // A line ends at CR, LF or CR LF. A trailing line break adds no empty last line, because
    // reading stops once pos_ reaches the end.
    bool Physical(std::string_view& out) {
        if (pos_ >= text_.size()) return false;
        size_t end = pos_;
        while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
        out = text_.substr(pos_, end - pos_);
        if (end < text_.size() && text_[end] == '\r') ++end;
        if (end < text_.size() && text_[end] == '\n') ++end;
        pos_ = end;
        ++lineNo_;
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int lineNo_ = 0;
};

// Uses its own LineReader over the whole file, apart from Parse's reader.
void ValueText::Settle() {
    settled_ = true;
    // Enough text to tell a code page; a huge file need not be read twice.
    constexpr size_t kSampleMax = 16 * 1024;
    std::string sample;
    LineReader reader(text_);
    std::string line, ignored;
    int number = 0;
    Property prop;
    // The size is checked before each line, so the sample may pass the limit by one value.
    while (sample.size() < kSampleMax && reader.Next(line, number)) {
        if (!ParseLine(line, prop) || !IsReadProperty(prop.name)) continue;
        const std::string bytes = ValueBytes(prop);
        // Only values that are neither declared nor UTF-8 feed the guess, each followed by a line
        // break.
        if (!Declared(prop, bytes, ignored)) (sample += bytes) += '\n';
    }
    std::string codePage = DetectCodePage(sample);
    // The detector takes Ukrainian KOI8-U for the Russian KOI8-R it extends
    // (where KOI8-R has box drawing, no name has).
    if (codePage == "KOI8-R") codePage = "KOI8-U";
    // With no name detected, legacy_ stays null and Legacy falls back to Windows-1252.
    if (!codePage.empty()) legacy_ = std::make_unique<CodePageReader>(codePage);
}

// How the bytes of a file hold its text. UTF-16 is known by its BOM or,
// without one, by its zero bytes: the lines of a card are mostly ASCII,
// whose every other byte is zero in UTF-16, and 8-bit text has none.
enum class TextForm { Bytes, Utf16Le, Utf16Be, Unknown };

TextForm FormOf(std::string_view text) {
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') return TextForm::Utf16Le;
    if (text.size() >= 2 && text[0] == '\xFE' && text[1] == '\xFF') return TextForm::Utf16Be;
    // Looks at whole byte pairs within the first 4096 bytes; an odd last byte is not examined.
    const size_t units = std::min<size_t>(text.size(), 4096) / 2;
    size_t evenZeros = 0, oddZeros = 0;
    for (size_t i = 0; i < units * 2; i += 2) {
        evenZeros += text[i] == '\0';
        oddZeros += text[i + 1] == '\0';
    }
    if (evenZeros == 0 && oddZeros == 0) return TextForm::Bytes;
    // For "BEGIN" in UTF-16LE, every odd byte is zero and no even one, so this test holds. A stray
    // zero in 8-bit text, say 1 in 500 pairs, meets neither test and gives Unknown.
    if (oddZeros * 4 >= units && evenZeros * 8 <= oddZeros) return TextForm::Utf16Le;
    if (evenZeros * 4 >= units && oddZeros * 8 <= evenZeros) return TextForm::Utf16Be;
    return TextForm::Unknown;  // UTF-32, or no text at all
}

bool IsBlank(std::string_view text) {
    // Empty text counts as blank.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// ---- writing -----------------------------------------------------------------

void Fold(std::string& out, const std::string& line) {
    // 75 octets a line, never inside a UTF-8 sequence.
    size_t at = 0;
    // The first line takes 75 octets; later ones take 74 after their leading blank, so each line
    // is 75 octets long. A 100-octet ASCII line becomes 75 octets, "\r\n ", then 25.
    size_t limit = 75;
    while (line.size() - at > limit) {
        size_t cut = at + limit;
        while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line, at, cut - at);
        out += "\r\n ";
        at = cut;
        limit = 74;
    }
    out.append(line, at, std::string::npos);
    out += "\r\n";
}

void Line(std::string& out, const std::string& nameAndParams, const std::string& value) {
    // An empty value writes no line.
    if (value.empty()) return;
    Fold(out, nameAndParams + ":" + value);
}

// Each part is escaped, so a ";" inside it becomes "\;". Parts are joined even when empty:
// "Doe;John;;;".
std::string Structured(std::initializer_list<const std::string*> parts) {
    std::string out;
    bool first = true;
    for (const std::string* p : parts) {
        if (!first) out += ';';
        first = false;
        out += EscapeText(*p);
    }
    return out;
}

bool AnyOf(std::initializer_list<const std::string*> parts) {
    for (const std::string* p : parts)
        if (!p->empty()) return true;
    return false;
}

void WriteAddress(std::string& out, const char* head, const Address& a) {
    if (a.Empty()) return;
    Line(out, head,
         Structured({&a.poBox, &a.extended, &a.street, &a.locality, &a.region, &a.postalCode, &a.country}));
}

}  // namespace

bool Address::Empty() const {
    return poBox.empty() && extended.empty() && street.empty() && locality.empty() && region.empty() &&
           postalCode.empty() && country.empty();
}

// Prefix, given, additional, family and suffix, skipping empty ones: "Dr. John Doe".
std::string ComposedName(const Contact& c) {
    std::string out;
    for (const std::string* p : {&c.prefix, &c.given, &c.additional, &c.family, &c.suffix}) {
        if (p->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *p;
    }
    return out;
}

// Falls back from FN to the composed name, then the organisation, then the first address, else "".
std::string DisplayName(const Contact& c) {
    if (!c.formattedName.empty()) return c.formattedName;
    std::string name = ComposedName(c);
    if (!name.empty()) return name;
    if (!c.organization.empty()) return c.organization;
    return c.emails.empty() ? std::string() : c.emails.front();
}

// CR is dropped, so a CR LF break becomes a single "\n"; colons are not escaped.
std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case ',': out += "\\,"; break;
            case ';': out += "\\;"; break;
            case '\n': out += "\\n"; break;
            case '\r': break;
            default: out += ch;
        }
    }
    return out;
}

ParseResult Parse(std::string_view text) {
    // Windows address books save "Unicode" files as UTF-16, with a BOM or
    // without.
    const TextForm form = FormOf(text);
    std::string utf8;
    if (form == TextForm::Utf16Le || form == TextForm::Utf16Be) {
        // text now views utf8, which lives until Parse returns, as ValueText and LineReader
        // require.
        utf8 = Utf16ToUtf8(text, form == TextForm::Utf16Be);
        text = utf8;
    }
    ParseResult result;
    ValueText values(text);
    LineReader reader(text);
    std::string line;
    int number = 0;
    Property prop;
    int cardNo = 0;
    int depth = 0;       // 1 inside a card, more inside an embedded one (2.1 AGENT)
    int cardLine = 0;
    bool afterAgent = false;  // the line before was an AGENT without a value
    CardBuilder builder(values);
    auto finishCard = [&] {
        Contact c = builder.Finish();
        if (HasContent(c))
            result.contacts.push_back(std::move(c));
        else
            result.problems.push_back({cardNo, cardLine, DisplayName(c),
                                       "holds no name, organisation, e-mail address or number"});
    };
    while (reader.Next(line, number)) {
        if (!ParseLine(line, prop)) continue;
        // exchange hands back the previous flag: embedded is true when the line before was
        // "AGENT:" with no value, and the flag is set for the next line.
        const bool embedded = std::exchange(afterAgent, prop.name == "AGENT" && TrimView(prop.rawValue).empty());
        if (prop.name == "BEGIN" && Iequals(TrimView(prop.rawValue), "VCARD")) {
            // Only a 2.1 AGENT embeds a card; any other BEGIN inside a card
            // starts the next one, and the card before ended there.
            if (depth == 1 && !embedded) {
                // The open card is finished as if END:VCARD stood before this BEGIN.
                finishCard();
                depth = 0;
            }
            if (depth == 0) {
                ++cardNo;
                cardLine = number;
                // The fresh builder keeps the shared ValueText, so character set readers and the
                // settled code page carry across cards.
                builder = CardBuilder(values);
            }
            ++depth;
            continue;
        }
        if (prop.name == "END" && Iequals(TrimView(prop.rawValue), "VCARD")) {
            // An END without a BEGIN is ignored.
            if (depth == 0) continue;
            // Ending an embedded card only returns to the outer one.
            if (--depth > 0) continue;
            finishCard();
            continue;
        }
        // Properties outside any card, and those of embedded cards, are ignored.
        if (depth == 1) builder.Add(prop);
    }
    // An unclosed card is reported and not imported, whatever it holds.
    if (depth > 0) {
        Contact c = builder.Finish();
        result.problems.push_back({cardNo, cardLine, DisplayName(c), "ends without END:VCARD"});
    }
    // With no card begun, the reason is chosen: an undecided byte form, blank text after any UTF-8
    // mark, or no BEGIN:VCARD line.
    if (cardNo == 0) {
        if (form == TextForm::Unknown)
            result.unreadable = "its text is in no encoding the import reads (UTF-8, UTF-16 or a Windows code page)";
        else if (IsBlank(text.substr(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0)))
            result.unreadable = "the file is empty";
        else
            result.unreadable = "no line of it reads BEGIN:VCARD";
    }
    return result;
}

std::string Write(const Contact& c) {
    // Always written as a 3.0 card.
    std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // N and FN are required in 3.0, even when empty.
    Fold(out, "N:" + Structured({&c.family, &c.given, &c.additional, &c.prefix, &c.suffix}));
    // FN takes the display name, so a card without one gets the composed name, organisation or
    // address.
    Fold(out, "FN:" + EscapeText(DisplayName(c)));
    if (AnyOf({&c.organization, &c.unit, &c.subUnit})) {
        std::string org = EscapeText(c.organization);
        // The unit is written whenever a sub-unit follows, so the sub-unit stays third: "A" with
        // sub-unit "C" gives "A;;C".
        if (!c.unit.empty() || !c.subUnit.empty()) org += ";" + EscapeText(c.unit);
        if (!c.subUnit.empty()) org += ";" + EscapeText(c.subUnit);
        Fold(out, "ORG:" + org);
    }
    Line(out, "TITLE", EscapeText(c.title));
    for (size_t i = 0; i < c.emails.size(); ++i)
        Line(out, i == 0 ? "EMAIL;TYPE=INTERNET,PREF" : "EMAIL;TYPE=INTERNET", EscapeText(c.emails[i]));
    Line(out, "TEL;TYPE=WORK,VOICE", EscapeText(c.workPhone));
    Line(out, "TEL;TYPE=HOME,VOICE", EscapeText(c.homePhone));
    Line(out, "TEL;TYPE=CELL", EscapeText(c.mobile));
    Line(out, "TEL;TYPE=PAGER", EscapeText(c.pager));
    Line(out, "TEL;TYPE=HOME,FAX", EscapeText(c.homeFax));
    Line(out, "TEL;TYPE=WORK,FAX", EscapeText(c.workFax));
    for (const std::string& p : c.otherPhones) Line(out, "TEL;TYPE=VOICE", EscapeText(p));
    WriteAddress(out, "ADR;TYPE=HOME", c.home);
    WriteAddress(out, "ADR;TYPE=WORK", c.work);
    WriteAddress(out, "ADR", c.other);
    Line(out, "URL", c.url);
    // Written only with a year, as "1980-04-15", a form AddBirthday reads back.
    if (c.birthYear > 0) {
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", c.birthYear, c.birthMonth, c.birthDay);
        Line(out, "BDAY", date);
    }
    Line(out, "NOTE", EscapeText(c.note));
    out += "END:VCARD\r\n";
    return out;
}

}  // namespace telvo::vcard
