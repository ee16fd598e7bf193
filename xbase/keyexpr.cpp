/*
 * Compiles an index key expression over a table's fields into a small tree, then evaluates that
 * tree against a raw record to build the key bytes. Parser reads the text by hand: Expr joins
 * Terms with '+', and Term either applies UPPER, DTOS or STR to a nested expression or resolves a
 * field name, checking types and text lengths as it goes. Compile accepts either one numeric or
 * date field, which gives an 8-byte key, or a text tree of 1 to 240 bytes. Evaluate walks the same
 * tree with Num or Text.
 */
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "table_impl.h"

namespace telvo::xbase::detail {

// Integer Julian day number from a Gregorian date, counting months from March so that leap day
// falls at the year's end. For 2000-01-01: a=1, yy=6799, mm=10, giving
// 1+306+2481635+1699-67+16-32045 = 2451545.
int64_t JulianFromCivil(int y, int m, int d) {
    int64_t a = (14 - m) / 12;
    int64_t yy = y + 4800 - a;
    int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Inverse of JulianFromCivil, so 2451545 gives back 2000, 1, 1.
void CivilFromJulian(int64_t jd, int& y, int& m, int& d) {
    int64_t a = jd + 32044;
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t dd = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * dd / 4;
    int64_t mm = (5 * e + 2) / 153;
    d = int(e - (153 * mm + 2) / 5 + 1);
    m = int(mm + 3 - 12 * (mm / 10));
    y = int(100 * b + dd - 4800 + mm / 10);
}

// kind selects how Text evaluates the node. numeric is set only by a Field term, for number and
// date fields. length is the byte width of a text result.
struct KeyExpr::Node {
    enum Kind { Field, Upper, Dtos, Str, Concat } kind = Field;
    int field = -1;
    // Used only by Str nodes; STR(x) with no width keeps 10 and 0.
    int width = 10, decimals = 0;
    bool numeric = false;  // result type
    bool date = false;
    int length = 0;        // for text results
    std::vector<std::unique_ptr<Node>> kids;
};

// Defined here, where Node is complete, so the tree's unique_ptr members can be destroyed and
// moved.
KeyExpr::KeyExpr() = default;
KeyExpr::~KeyExpr() = default;
KeyExpr::KeyExpr(KeyExpr&&) noexcept = default;
KeyExpr& KeyExpr::operator=(KeyExpr&&) noexcept = default;

namespace {

// Holds references to the expression text and the field list, so both must outlive the parser. p
// is the read position.
struct Parser {
    const std::string& s;
    const std::vector<FieldInfo>& fields;
    size_t p = 0;

    [[noreturn]] void Bad(const std::string& why) {
        throw std::invalid_argument("index expression \"" + s + "\": " + why);
    }
    void Blanks() {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    }
    bool Eat(char c) {
        Blanks();
        if (p < s.size() && s[p] == c) {
            ++p;
            return true;
        }
        return false;
    }
    // Upper-cases the name so that field and function names match in any case.
    std::string Ident() {
        Blanks();
        size_t b = p;
        while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_')) ++p;
        if (b == p) Bad("a name is missing");
        std::string id = s.substr(b, p - b);
        for (auto& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
        return id;
    }
    // At most three digits are accepted, so stoi cannot overflow; STR checks the range itself.
    int Number() {
        Blanks();
        size_t b = p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
        if (b == p || p - b > 3) Bad("a width is missing");
        return std::stoi(s.substr(b, p - b));
    }
    // A single term is returned as it is. Every part of a '+' join must be text, and lengths add:
    // a C50 field plus a C40 field gives 90.
    std::unique_ptr<KeyExpr::Node> Expr() {
        auto first = Term();
        if (!Eat('+')) return first;
        auto cat = std::make_unique<KeyExpr::Node>();
        cat->kind = KeyExpr::Node::Concat;
        cat->kids.push_back(std::move(first));
        do cat->kids.push_back(Term());
        while (Eat('+'));
        for (auto& k : cat->kids) {
            if (k->numeric) Bad("only text can be joined with +");
            cat->length += k->length;
        }
        return cat;
    }
    std::unique_ptr<KeyExpr::Node> Term() {
        std::string id = Ident();
        auto n = std::make_unique<KeyExpr::Node>();
        if (Eat('(')) {
            // The argument is a full expression, so UPPER(A+B) parses; its type is checked
            // afterwards.
            auto arg = Expr();
            if (id == "UPPER") {
                if (arg->numeric) Bad("UPPER() needs text");
                n->kind = KeyExpr::Node::Upper;
                n->length = arg->length;
            } else if (id == "DTOS") {
                // Only a date field sets date, so the argument is always one Date or DateTime
                // field.
                if (!arg->date) Bad("DTOS() needs a date");
                n->kind = KeyExpr::Node::Dtos;
                n->length = 8;
            } else if (id == "STR") {
                // Dates are numeric too, so they are rejected here explicitly.
                if (!arg->numeric || arg->date) Bad("STR() needs a number");
                n->kind = KeyExpr::Node::Str;
                if (Eat(',')) {
                    n->width = Number();
                    if (Eat(',')) n->decimals = Number();
                }
                // For STR(x,5,2), width is 5 and decimals is 2; decimals must stay below width.
                if (n->width < 1 || n->width > 240 || n->decimals >= n->width) Bad("bad STR() width");
                n->length = n->width;
            } else {
                Bad("unknown function " + id + "()");
            }
            if (!Eat(')')) Bad("\")\" is missing");
            n->kids.push_back(std::move(arg));
            return n;
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].def.name != id) continue;
            n->kind = KeyExpr::Node::Field;
            n->field = int(i);
            switch (fields[i].def.type) {
            // Character fields keep their width, and Logical fields become one byte of text. Every
            // other indexable type, dates included, becomes numeric.
            case FieldType::Character: n->length = fields[i].def.width; break;
            case FieldType::Logical: n->length = 1; break;
            case FieldType::Date:
            case FieldType::DateTime: n->numeric = n->date = true; break;
            case FieldType::Memo:
            case FieldType::General: Bad("memo fields cannot be indexed");
            default: n->numeric = true;
            }
            return n;
        }
        Bad("no field " + id);
    }
};

// Returns a field's value as a double. Date text "YYYYMMDD" and DateTime day/millisecond pairs
// become Julian days, shifted to days since 1899-12-30 unless asJulian is set. An unparsable date
// or an all-zero DateTime yields 0. Other types go through strtod, so blank text gives 0.
double NumberOf(const uint8_t* rec, const FieldInfo& f, bool asJulian) {
    const uint8_t* p = rec + f.offset;
    switch (f.def.type) {
    case FieldType::Integer: return double(int32_t(GetLE32(p)));
    case FieldType::Double: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case FieldType::Date: {
        int y = 0, m = 0, d = 0;
        // A blank date fails the count of three and yields 0. Only month 1..12 and day 1..31 are
        // checked.
        if (std::sscanf(reinterpret_cast<const char*>(p), "%4d%2d%2d", &y, &m, &d) != 3 || m < 1 || m > 12 ||
            d < 1 || d > 31)
            return 0;
        int64_t jd = JulianFromCivil(y, m, d);
        return asJulian ? double(jd) : double(jd - kJulianOf18991230);
    }
    case FieldType::DateTime: {
        int64_t jd = int32_t(GetLE32(p));
        uint32_t ms = GetLE32(p + 4);
        if (jd == 0 && ms == 0) return 0;
        // A millisecond count of 43200000 adds half a day.
        double v = double(jd) + ms / 86400000.0;
        return asJulian ? v : v - double(kJulianOf18991230);
    }
    default: {
        std::string t(reinterpret_cast<const char*>(p), size_t(f.def.width));
        return std::strtod(t.c_str(), nullptr);
    }
    }
}

// With nullBit 10, this tests byte nullFlagsOffset+1 with mask 1<<2. A negative bit or offset
// means the field can never be null.
bool IsNullInRecord(const uint8_t* rec, const FieldInfo& f, int nullFlagsOffset) {
    if (f.nullBit < 0 || nullFlagsOffset < 0) return false;
    return rec[size_t(nullFlagsOffset) + size_t(f.nullBit / 8)] & (1u << (f.nullBit % 8));
}

std::string Text(const KeyExpr::Node& n, const uint8_t* rec, const std::vector<FieldInfo>& fields, int nfo);

// Only Field nodes are numeric, so n.field is always valid here. A null field counts as 0.
double Num(const KeyExpr::Node& n, const uint8_t* rec, const std::vector<FieldInfo>& fields, int nfo) {
    const FieldInfo& f = fields[size_t(n.field)];
    if (IsNullInRecord(rec, f, nfo)) return 0;
    return NumberOf(rec, f, true);
}

std::string Text(const KeyExpr::Node& n, const uint8_t* rec, const std::vector<FieldInfo>& fields, int nfo) {
    switch (n.kind) {
    case KeyExpr::Node::Field: {
        const FieldInfo& f = fields[size_t(n.field)];
        if (IsNullInRecord(rec, f, nfo)) return std::string(size_t(n.length), ' ');
        std::string s(reinterpret_cast<const char*>(rec + f.offset), size_t(n.length));
        // NUL bytes become spaces so that NUL-padded and space-padded values compare equal.
        for (auto& c : s)
            if (c == '\0') c = ' ';
        return s;
    }
    case KeyExpr::Node::Upper: {
        std::string s = Text(*n.kids[0], rec, fields, nfo);
        for (auto& c : s)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        return s;
    }
    case KeyExpr::Node::Dtos: {
        const KeyExpr::Node& k = *n.kids[0];
        const FieldInfo& f = fields[size_t(k.field)];
        if (k.kind != KeyExpr::Node::Field || IsNullInRecord(rec, f, nfo)) return std::string(8, ' ');
        double jd = NumberOf(rec, f, true);
        // Blank or invalid dates read as 0 and give 8 spaces; floor drops a DateTime's time of
        // day.
        if (jd <= 0) return std::string(8, ' ');
        int y, m, d;
        CivilFromJulian(int64_t(std::floor(jd)), y, m, d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
        return buf;
    }
    case KeyExpr::Node::Str: {
        double v = Num(*n.kids[0], rec, fields, nfo);
        char buf[300];
        // STR(x,5,2) of 3.14159 gives " 3.14". A value of 1234.5 prints as "1234.50", which is 7
        // bytes, so it becomes "*****".
        std::snprintf(buf, sizeof buf, "%*.*f", n.width, n.decimals, v);
        std::string s = buf;
        if (int(s.size()) > n.width) s.assign(size_t(n.width), '*');
        return s;
    }
    case KeyExpr::Node::Concat: {
        std::string s;
        for (auto& k : n.kids) s += Text(*k, rec, fields, nfo);
        return s;
    }
    }
    return {};
}

}  // namespace

// The whole text must parse, apart from trailing blanks. A lone numeric field takes the 8-byte
// numeric form; anything else must be text of 1 to 240 bytes.
KeyExpr KeyExpr::Compile(const std::string& text, const std::vector<FieldInfo>& fields) {
    Parser ps{text, fields};
    KeyExpr e;
    e.root_ = ps.Expr();
    ps.Blanks();
    if (ps.p != text.size()) ps.Bad("unexpected text after the expression");
    if (e.root_->kind == Node::Field && e.root_->numeric) {
        e.numeric_ = true;
        e.date_ = e.root_->date;
        e.length_ = 8;
    } else {
        if (e.root_->numeric) ps.Bad("unsupported expression");
        if (e.root_->length < 1 || e.root_->length > 240) ps.Bad("the key is longer than 240 bytes");
        e.length_ = uint16_t(e.root_->length);
    }
    return e;
}

// fields must be the list the expression was compiled against, since nodes hold indexes into it.
std::string KeyExpr::Evaluate(const uint8_t* record, const std::vector<FieldInfo>& fields,
                              int nullFlagsOffset) const {
    if (numeric_) return NumericKey(Num(*root_, record, fields, nullFlagsOffset));
    return Text(*root_, record, fields, nullFlagsOffset);
}

}  // namespace telvo::xbase::detail
