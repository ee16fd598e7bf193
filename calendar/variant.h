#pragma once
// The loosely typed value every calendar field holds. Text values are byte
// strings, so binary values (patterns, blobs) pass through untouched.

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"

namespace telvo::calendar {

class Variant {
public:
    enum class Kind : uint8_t { Empty, Null, Bool, Int, Double, DateTime, String, Array };

    Variant() = default;
    static Variant Null() { Variant v; v.kind_ = Kind::Null; return v; }
    Variant(bool b) : kind_(Kind::Bool), i_(b ? 1 : 0) {}
    Variant(int v) : kind_(Kind::Int), i_(v) {}
    Variant(int64_t v) : kind_(Kind::Int), i_(v) {}
    Variant(double v) : kind_(Kind::Double), d_(v) {}
    Variant(const char* s) : kind_(Kind::String), s_(s) {}
    Variant(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
    Variant(std::vector<Variant> a) : kind_(Kind::Array), a_(std::move(a)) {}
    static Variant Date(double v) { Variant r(v); r.kind_ = Kind::DateTime; return r; }

    Kind kind() const { return kind_; }
    bool IsEmpty() const { return kind_ == Kind::Empty; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsNullOrEmpty() const { return kind_ == Kind::Empty || kind_ == Kind::Null; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsNumber() const {
        return kind_ == Kind::Int || kind_ == Kind::Double || kind_ == Kind::DateTime ||
               kind_ == Kind::Bool;
    }

    // Conversions; a value that does not convert gives def.
    int64_t ToInt(int64_t def = 0) const;
    double ToDouble(double def = 0) const;
    bool ToBool(bool def = false) const;
    std::string ToString() const;
    const std::string& Bytes() const { return s_; }  // String kind only
    const std::vector<Variant>& Array() const { return a_; }
    std::vector<Variant>& Array() { return a_; }

    // Same kind and same value.
    bool Identical(const Variant& o) const;
    // Equal as values (1 equals 1.0 and "1"? no: numbers with numbers, text
    // with text); Null and Empty equal nothing, not even themselves.
    bool ValueEquals(const Variant& o) const;
    bool operator==(const Variant& o) const { return Identical(o); }

    // Order used to sort events by ID: Null/Empty first, numbers, then text.
    static int Compare(const Variant& a, const Variant& b);

private:
    Kind kind_ = Kind::Empty;
    int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
    std::vector<Variant> a_;
};

// An ID counts as a resource only when it is not empty, Null or empty text.
bool IsEmptyID(const Variant& v);
// Two IDs match when both are non-empty and equal as values.
bool SameID(const Variant& a, const Variant& b);

// Values in the tagged encoding of binary form streams (one tag byte, then
// the value). Reading checks every length against the end of the input.
void WriteTaggedValue(std::string& out, const Variant& v);
bool ReadTaggedValue(const std::string& in, size_t& pos, Variant& out, int depth = 0);

// Little-endian helpers for the packed stored values.
void PutInt32(std::string& out, int32_t v);
void PutInt64(std::string& out, int64_t v);
void PutDouble(std::string& out, double v);
int32_t GetInt32(const std::string& in, size_t pos);
int64_t GetInt64(const std::string& in, size_t pos);
double GetDouble(const std::string& in, size_t pos);
void SetInt32(std::string& buf, size_t pos, int32_t v);
void SetDouble(std::string& buf, size_t pos, double v);

}  // namespace telvo::calendar
