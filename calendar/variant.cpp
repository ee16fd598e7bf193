/*
 * Converts Variant values between kinds, compares them for identity, value equality and sort
 * order, and decides when an ID counts as empty. It also writes and reads little-endian integers
 * and doubles in byte strings. On top of those it encodes a Variant as a tagged value: a one-byte
 * tag, then a payload, with integers in the narrowest width that holds them and arrays as a count
 * followed by their elements. ReadTaggedValue moves pos past what it used and returns false on
 * short input or an unknown tag.
 */
#include "variant.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/bytes.h"

namespace telvo::calendar {

namespace {
// Text that cannot start a number is turned down before the library's
// parser, which reports it by throwing: keys such as GUIDs are tried often.
bool MayBeNumber(const std::string& s) {
    // Leading whitespace (space and '\t' through '\r') is skipped, and the first other character
    // decides. So "  42" passes and "{ab…" fails, while 'i', 'I', 'n' and 'N' let "inf" and "nan"
    // through to the parser.
    for (char c : s) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'i' || c == 'I' ||
               c == 'n' || c == 'N';
    }
    // Empty or all-whitespace text is not a number, so the caller gets its default.
    return false;
}
}  // namespace

// Bool and Int return the stored integer, a finite double is truncated toward zero (3.9 gives 3,
// -3.9 gives -3), and a string is parsed as base-10. Every other kind gives def.
int64_t Variant::ToInt(int64_t def) const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return i_;
        case Kind::Double:
        case Kind::DateTime:
            // The ±9.2e18 bound keeps the cast inside int64_t's range, which ends near 9.22e18;
            // NaN and infinities also fall back to def.
            if (!std::isfinite(d_) || d_ > 9.2e18 || d_ < -9.2e18) return def;
            return static_cast<int64_t>(d_);
        case Kind::String: {
            if (!MayBeNumber(s_)) return def;
            try {
                size_t used = 0;
                // stoll throws invalid_argument or out_of_range, and both derive from
                // std::logic_error.
                long long v = std::stoll(s_, &used, 10);
                // Only a parse of the whole string counts: "12abc" uses 2 of 5 characters and
                // gives def, and so does "12 " with trailing space. Leading spaces are consumed by
                // stoll.
                return used == s_.size() ? v : def;
            } catch (const std::logic_error&) {
                return def;  // no number, or none that fits: the caller's default
            }
        }
        default: return def;
    }
}

double Variant::ToDouble(double def) const {
    switch (kind_) {
        case Kind::Bool:
        // Integers above 2^53 lose precision in this conversion.
        case Kind::Int: return static_cast<double>(i_);
        case Kind::Double:
        case Kind::DateTime: return d_;
        case Kind::String: {
            if (!MayBeNumber(s_)) return def;
            try {
                size_t used = 0;
                double v = std::stod(s_, &used);
                return used == s_.size() ? v : def;
            } catch (const std::logic_error&) {
                return def;  // no number, or none that fits: the caller's default
            }
        }
        default: return def;
    }
}

// Strings are not parsed here, so String, Array, Null and Empty all return def.
bool Variant::ToBool(bool def) const {
    switch (kind_) {
        case Kind::Bool:
        case Kind::Int: return i_ != 0;
        case Kind::Double:
        case Kind::DateTime: return d_ != 0;
        default: return def;
    }
}

// A double is written with %.17g, enough digits to read back the same double: 0.1 gives
// "0.10000000000000001" and 5.0 gives "5". Null, Empty and Array give an empty string.
std::string Variant::ToString() const {
    switch (kind_) {
        case Kind::Bool: return i_ ? "True" : "False";
        case Kind::Int: return std::to_string(i_);
        case Kind::Double:
        case Kind::DateTime: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", d_);
            return buf;
        }
        case Kind::String: return s_;
        default: return {};
    }
}

// Kinds must match exactly, so Int 1 and Double 1.0 are not identical.
bool Variant::Identical(const Variant& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Kind::Empty:
        case Kind::Null: return true;
        case Kind::Bool:
        case Kind::Int: return i_ == o.i_;
        case Kind::Double:
        // NaN counts as identical to NaN here, unlike with ==.
        case Kind::DateTime: return d_ == o.d_ || (std::isnan(d_) && std::isnan(o.d_));
        case Kind::String: return s_ == o.s_;
        case Kind::Array: return a_ == o.a_;
    }
    return false;
}

// Null or Empty equals nothing, not even another Null or Empty.
bool Variant::ValueEquals(const Variant& o) const {
    if (IsNullOrEmpty() || o.IsNullOrEmpty()) return false;
    if (IsNumber() && o.IsNumber()) return ToDouble() == o.ToDouble();
    if (kind_ == Kind::String && o.kind_ == Kind::String) return s_ == o.s_;
    if (kind_ == Kind::Array && o.kind_ == Kind::Array) {
        if (a_.size() != o.a_.size()) return false;
        for (size_t i = 0; i < a_.size(); ++i)
            if (!a_[i].ValueEquals(o.a_[i])) return false;
        return true;
    }
    // A number stored as text by a table compares with the number.
    if ((IsNumber() && o.kind_ == Kind::String) || (kind_ == Kind::String && o.IsNumber()))
        return ToString() == o.ToString();
    return false;
}

// Orders by rank: Null or Empty, then numbers as doubles, then strings bytewise, then everything
// else. Values of that last rank all compare 0, and a NaN compares 0 with any number.
int Variant::Compare(const Variant& a, const Variant& b) {
    auto rank = [](const Variant& v) {
        if (v.IsNullOrEmpty()) return 0;
        if (v.IsNumber()) return 1;
        if (v.kind_ == Kind::String) return 2;
        return 3;
    };
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 1) {
        double x = a.ToDouble(), y = b.ToDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ra == 2) return a.s_ < b.s_ ? -1 : (a.s_ > b.s_ ? 1 : 0);
    return 0;
}

bool IsEmptyID(const Variant& v) {
    // A string with no bytes is an empty ID as well.
    return v.IsNullOrEmpty() || (v.IsString() && v.Bytes().empty());
}

bool SameID(const Variant& a, const Variant& b) {
    // An empty ID never matches, not even another empty one.
    return !IsEmptyID(a) && !IsEmptyID(b) && a.ValueEquals(b);
}


// ---- little-endian -------------------------------------------------------

void PutInt32(std::string& out, int32_t v) { AppendLE(out, static_cast<uint32_t>(v), 4); }
void PutInt64(std::string& out, int64_t v) { AppendLE(out, static_cast<uint64_t>(v), 8); }
// The double's bit pattern is copied out through memcpy and written as 8 little-endian bytes.
void PutDouble(std::string& out, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutInt64(out, static_cast<int64_t>(u));
}
// These readers do no bounds check: the caller must make sure 4 or 8 bytes remain at pos.
int32_t GetInt32(const std::string& in, size_t pos) { return static_cast<int32_t>(GetLE32(BytesOf(in) + pos)); }
int64_t GetInt64(const std::string& in, size_t pos) { return static_cast<int64_t>(GetLE64(BytesOf(in) + pos)); }
double GetDouble(const std::string& in, size_t pos) {
    uint64_t u = static_cast<uint64_t>(GetInt64(in, pos));
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
// Overwrites 4 bytes at pos in place; buf keeps its length when those bytes already exist.
void SetInt32(std::string& buf, size_t pos, int32_t v) {
    std::string t;
    PutInt32(t, v);
    buf.replace(pos, 4, t);
}
void SetDouble(std::string& buf, size_t pos, double v) {
    std::string t;
    PutDouble(t, v);
    buf.replace(pos, 8, t);
}

// ---- tagged values ---------------------------------------------------------

namespace {
// Each enumerator is the byte written before its payload.
enum Tag : uint8_t {
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6,
    vaLString = 12, vaNil = 13, vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18,
    vaInt64 = 19, vaFalse = 8, vaTrue = 9, vaDouble = 22
};

// Example: 100 takes a tag plus 1 byte, 1000 a tag plus E8 03, 70000 a tag plus 4 bytes, and
// anything beyond 32 bits a tag plus 8 bytes.
void WriteInteger(std::string& out, int64_t v) {
    if (v >= -128 && v <= 127) {
        out.push_back(static_cast<char>(vaInt8));
        out.push_back(static_cast<char>(static_cast<int8_t>(v)));
    } else if (v >= -32768 && v <= 32767) {
        out.push_back(static_cast<char>(vaInt16));
        uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        out.push_back(static_cast<char>(vaInt32));
        PutInt32(out, static_cast<int32_t>(v));
    } else {
        out.push_back(static_cast<char>(vaInt64));
        PutInt64(out, v);
    }
}

// 80-bit extended to double, for values other writers stored that way.
double ExtendedToDouble(const std::string& in, size_t pos) {
    uint64_t mant = static_cast<uint64_t>(GetInt64(in, pos));
    uint16_t se = GetLE16(BytesOf(in) + pos + 8);
    int exp = se & 0x7FFF;
    bool neg = se & 0x8000;
    if (exp == 0 && mant == 0) return neg ? -0.0 : 0.0;
    // Casting the mantissa to double rounds it to 53 bits.
    double v = std::ldexp(static_cast<double>(mant), exp - 16383 - 63);
    return neg ? -v : v;
}
}  // namespace

// DateTime is written under vaDate so it reads back as a Date. Strings go out as their raw bytes,
// never as vaWString.
void WriteTaggedValue(std::string& out, const Variant& v) {
    switch (v.kind()) {
        case Variant::Kind::Null: out.push_back(static_cast<char>(vaNull)); break;
        case Variant::Kind::Empty: out.push_back(static_cast<char>(vaNil)); break;
        case Variant::Kind::Bool: out.push_back(static_cast<char>(v.ToBool() ? vaTrue : vaFalse)); break;
        case Variant::Kind::Int: WriteInteger(out, v.ToInt()); break;
        case Variant::Kind::Double:
            out.push_back(static_cast<char>(vaDouble));
            PutDouble(out, v.ToDouble());
            break;
        case Variant::Kind::DateTime:
            out.push_back(static_cast<char>(vaDate));
            PutDouble(out, v.ToDouble());
            break;
        case Variant::Kind::String: {
            const std::string& s = v.Bytes();
            // Up to 255 bytes uses a one-byte length; a 300-byte string gets vaLString and a
            // 4-byte length of 300.
            if (s.size() <= 255) {
                out.push_back(static_cast<char>(vaString));
                out.push_back(static_cast<char>(s.size()));
            } else {
                out.push_back(static_cast<char>(vaLString));
                PutInt32(out, static_cast<int32_t>(s.size()));
            }
            out += s;
            break;
        }
        case Variant::Kind::Array:
            out.push_back(static_cast<char>(vaList));
            // The count is itself a tagged integer, which is why ReadTaggedValue reads it back
            // with a recursive call.
            WriteInteger(out, static_cast<int64_t>(v.Array().size()));
            for (const auto& e : v.Array()) WriteTaggedValue(out, e);
            break;
    }
}

// On false, pos may already have moved past part of the value.
bool ReadTaggedValue(const std::string& in, size_t& pos, Variant& out, int depth) {
    // need checks that pos is not past the end and that n bytes remain. It subtracts so that pos +
    // n cannot overflow.
    auto need = [&](size_t n) { return pos <= in.size() && in.size() - pos >= n; };
    if (!need(1)) return false;
    uint8_t tag = static_cast<uint8_t>(in[pos++]);
    switch (tag) {
        case vaNull: out = Variant::Null(); return true;
        case vaNil: out = Variant(); return true;
        case vaFalse: out = Variant(false); return true;
        case vaTrue: out = Variant(true); return true;
        case vaInt8:
            if (!need(1)) return false;
            out = Variant(static_cast<int64_t>(static_cast<int8_t>(in[pos])));
            pos += 1;
            return true;
        case vaInt16:
            if (!need(2)) return false;
            out = Variant(static_cast<int64_t>(static_cast<int16_t>(GetLE16(BytesOf(in) + pos))));
            pos += 2;
            return true;
        case vaInt32:
            if (!need(4)) return false;
            out = Variant(static_cast<int64_t>(GetInt32(in, pos)));
            pos += 4;
            return true;
        case vaInt64:
            if (!need(8)) return false;
            out = Variant(GetInt64(in, pos));
            pos += 8;
            return true;
        case vaSingle: {
            if (!need(4)) return false;
            uint32_t u = static_cast<uint32_t>(GetInt32(in, pos));
            float f;
            std::memcpy(&f, &u, 4);
            out = Variant(static_cast<double>(f));
            pos += 4;
            return true;
        }
        case vaExtended:
            if (!need(10)) return false;
            out = Variant(ExtendedToDouble(in, pos));
            pos += 10;
            return true;
        case vaCurrency:
            if (!need(8)) return false;
            // Currency is an int64 in units of 1/10000: 12345 reads as 1.2345.
            out = Variant(static_cast<double>(GetInt64(in, pos)) / 10000.0);
            pos += 8;
            return true;
        case vaDate:
        case vaDouble:
            if (!need(8)) return false;
            out = tag == vaDate ? Variant::Date(GetDouble(in, pos)) : Variant(GetDouble(in, pos));
            pos += 8;
            return true;
        case vaString: {
            if (!need(1)) return false;
            // A single byte gives the length, so this form holds at most 255 bytes.
            size_t n = static_cast<uint8_t>(in[pos++]);
            if (!need(n)) return false;
            out = Variant(in.substr(pos, n));
            pos += n;
            return true;
        }
        case vaLString: {
            if (!need(4)) return false;
            int32_t n = GetInt32(in, pos);
            pos += 4;
            if (n < 0 || !need(static_cast<size_t>(n))) return false;
            out = Variant(in.substr(pos, static_cast<size_t>(n)));
            pos += static_cast<size_t>(n);
            return true;
        }
        case vaWString: {
            if (!need(4)) return false;
            int32_t n = GetInt32(in, pos);
            pos += 4;
            // n counts UTF-16 code units of 2 bytes each, checked against the whole 2-byte pairs
            // left.
            if (n < 0 || static_cast<size_t>(n) > (in.size() - pos) / 2) return false;
            std::string utf8;
            for (int32_t i = 0; i < n; ++i) {
                uint32_t c = GetLE16(BytesOf(in) + pos);
                pos += 2;
                // A high surrogate followed by a low one joins into one code point: D83D then DE00
                // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is passed
                // on alone.
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
                    uint32_t lo = GetLE16(BytesOf(in) + pos);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                        pos += 2;
                        ++i;
                    }
                }
                AppendUtf8(utf8, c);
            }
            out = Variant(utf8);
            return true;
        }
        case vaList: {
            if (depth > 4) return false;  // nested arrays of task links, never deeper
            Variant count;
            // The count is read one level deeper and must be a number.
            if (!ReadTaggedValue(in, pos, count, depth + 1) || !count.IsNumber()) return false;
            // A count that is not integral gives -1 and is rejected below.
            int64_t n = count.ToInt(-1);
            // Each element takes at least one byte: a count beyond the input is a lie.
            if (n < 0 || static_cast<uint64_t>(n) > in.size() - pos) return false;
            std::vector<Variant> items;
            // n is bounded by the bytes left, so the reserve never asks for more elements than
            // there are input bytes.
            items.reserve(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) {
                Variant e;
                if (!ReadTaggedValue(in, pos, e, depth + 1)) return false;
                items.push_back(std::move(e));
            }
            out = Variant(std::move(items));
            return true;
        }
        default: return false;
    }
}

}  // namespace telvo::calendar
