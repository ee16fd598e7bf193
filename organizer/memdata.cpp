/*
 * Implements TMemData, a table held in memory where each record is a vector of optional byte
 * strings, one per field. Editing runs through one buffer: Append or Edit fills buffer_, setters
 * change only it, Post moves it into records_ and Cancel drops it. First, Next, MoveTo, Delete and
 * EmptyTable cancel first, so an unposted edit is lost. Typed getters and setters convert between
 * field types by calling one another; for example, a Boolean set on an integer field goes through
 * SetInteger. SaveToBytes writes the 1.91 layout, and LoadFromBytes reads it and older layouts,
 * matching stream fields to table fields by name.
 */
#include "memdata.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/folders.h"
#include "common/bytes.h"
#include "common/text.h"

namespace telvo {

namespace {

// Written into each header. LoadFromBytes compares the version it reads with 1.85 and 1.905, so
// 1.91 gets null flags before both text and fixed values, and its text widths are taken as
// written.
constexpr double kStreamVersion = 1.91;
// The one message for every stream that cannot be read.
constexpr const char* kBadData = "The data is incorrect";


// Keeps the low `bytes` bytes of v and copies their top bit upward. Two bytes FF FE: sign 0x8000,
// (0xFFFE ^ 0x8000) - 0x8000 wraps to all ones but the last bit, which is -2. A width of 0 or of 8
// and more returns v as it is.
int64_t SignExtend(uint64_t v, int bytes) {
    if (bytes >= 8 || bytes <= 0) return static_cast<int64_t>(v);
    const uint64_t sign = uint64_t(1) << (8 * bytes - 1);
    const uint64_t mask = (uint64_t(1) << (8 * bytes)) - 1;
    v &= mask;
    return static_cast<int64_t>((v ^ sign) - sign);
}

// Fixed types read as two's-complement integers. Boolean is left out and handled on its own.
bool IsIntegerType(FieldType t) {
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word ||
           t == FieldType::LargeInt || t == FieldType::AutoInc;
}

// Takes each byte pair as a little-endian UTF-16 unit. A high surrogate followed by a low one
// joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
// surrogate becomes U+FFFD, and a trailing odd byte is dropped.
std::string Utf16LeToUtf8(std::string_view in) {
    std::string out;
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        uint32_t c = static_cast<uint32_t>(GetLE(in.substr(i, 2), 2));
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < in.size()) {
            uint32_t lo = static_cast<uint32_t>(GetLE(in.substr(i + 2, 2), 2));
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        AppendUtf8(out, static_cast<char32_t>(c));
    }
    return out;
}

// UTF-16 code units of valid UTF-8 text (anything else was checked on entry).
std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c;
        int n;
        // The lead byte chooses the sequence length and gives its payload bits, and each
        // continuation byte adds six more. The inner loop stops at the string's end, so a cut
        // sequence yields a partial value instead of a read past the end.
        if (b < 0x80) { c = b; n = 1; }
        else if ((b >> 5) == 6) { c = b & 0x1F; n = 2; }
        else if ((b >> 4) == 14) { c = b & 0x0F; n = 3; }
        else { c = b & 0x07; n = 4; }
        for (int k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Code points above U+FFFF become a surrogate pair. For U+1F600, c is 0xF600, the high
        // unit is 0xD800 + 0x3D and the low unit is 0xDC00 + 0x200.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Bytes of the stream as a cursor that never reads past the end.
struct Cursor {
    std::string_view data;
    size_t pos = 0;
    size_t Left() const { return data.size() - pos; }
    // On failure neither pos nor out changes, which lets callers report a cut record.
    bool Take(size_t n, std::string_view& out) {
        if (n > Left()) return false;
        out = data.substr(pos, n);
        pos += n;
        return true;
    }
    bool Int(int bytes, int64_t& out) {
        std::string_view v;
        if (!Take(bytes, v)) return false;
        out = SignExtend(GetLE(v, bytes), bytes);
        return true;
    }
};

// Text of a stored value as this table keeps it: UTF-8, cut to the width.
std::string StoredText(std::string_view raw, FieldType streamType, int32_t width) {
    // Any byte string that is not valid UTF-8, including one decoded from UTF-16, is read as
    // Windows-1252. A width of 0 or less keeps the whole text.
    std::string text = streamType == FieldType::WideString ? Utf16LeToUtf8(raw) : std::string(raw);
    // Older files hold the Windows code page.
    if (!IsValidUtf8(text)) text = Cp1252ToUtf8(text);
    return width > 0 ? Utf8Truncate(text, static_cast<size_t>(width)) : text;
}

// A fixed value of the stream converted to the table field's form, or
// nullopt when the two cannot be matched.
std::optional<std::string> ConvertFixed(std::string_view raw, FieldType from, const FieldDef& to) {
    // The target's byte count comes from NativeSize, or from the field's own size for types with
    // no native size.
    const int32_t size = NativeSize(to.type) ? NativeSize(to.type) : to.size;
    // The same type at the same length passes through unchanged.
    if (from == to.type && static_cast<int32_t>(raw.size()) == size) return std::string(raw);
    std::string out;
    // Any integer width converts to any integer width. The value is sign-extended from its own
    // length and then written at the target's size, so SmallInt bytes FE FF (-2) go into an
    // Integer field as -2 in 4 bytes.
    if (IsIntegerType(from) && IsIntegerType(to.type) && raw.size() >= 1 && raw.size() <= 8) {
        AppendLE(out, static_cast<uint64_t>(SignExtend(GetLE(raw, static_cast<int>(raw.size())),
                                                    static_cast<int>(raw.size()))),
              size);
        return out;
    }
    // A Boolean of any width counts as true when any of its bytes is nonzero. It is stored as the
    // 2-byte 1 or 0.
    if (from == FieldType::Boolean && to.type == FieldType::Boolean) {
        bool v = raw.find_first_not_of('\0') != std::string_view::npos;
        AppendLE(out, v ? 1 : 0, 2);
        return out;
    }
    // Every other pair, such as Float into Integer, leaves the target field null.
    return std::nullopt;
}

}  // namespace

// Guid values are kept as text.
bool IsTextType(FieldType t) {
    return t == FieldType::String || t == FieldType::WideString || t == FieldType::Guid;
}

// Blob (13) through TypedBinary (19), taken by their numeric values.
bool IsBlobType(FieldType t) {
    auto n = static_cast<uint16_t>(t);
    return n >= 13 && n <= 19;
}

int32_t NativeSize(FieldType t) {
    switch (t) {
        case FieldType::SmallInt:
        case FieldType::Word:
        case FieldType::Boolean: return 2;
        case FieldType::Integer:
        case FieldType::AutoInc:
        case FieldType::Date:
        case FieldType::Time: return 4;
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::DateTime:
        case FieldType::LargeInt: return 8;
        case FieldType::TimeStamp: return 16;
        case FieldType::BCD:
        case FieldType::FMTBcd: return 34;
        // 0 means the size comes from the field definition.
        default: return 0;
    }
}

// Fixed fields get their size from NativeSize, whatever the caller passed. Text keeps its width,
// and a blob's size is ignored because SaveToBytes writes it as 0.
TMemData::TMemData(std::vector<FieldDef> fields) : fields_(std::move(fields)) {
    for (auto& f : fields_)
        if (!IsTextType(f.type) && !IsBlobType(f.type)) f.size = NativeSize(f.type);
}

// When names repeat, the first match wins.
int TMemData::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (SameText(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

// An already active table keeps its state, even Edit or Insert, but the cursor still returns to
// the first record.
void TMemData::Open() {
    if (state_ == State::Inactive) state_ = State::Browse;
    current_ = records_.empty() ? -1 : 0;
}

void TMemData::Close() {
    state_ = State::Inactive;
    records_.clear();
    buffer_.clear();
    current_ = -1;
}

void TMemData::RequireActive() const {
    if (state_ == State::Inactive) throw EMemDataError("Cannot perform this operation on a closed dataset");
}

void TMemData::First() {
    RequireActive();
    Cancel();
    current_ = records_.empty() ? -1 : 0;
}

// Stepping past the last record leaves current_ at RecordCount(), which Eof reports. On an empty
// table current_ stays -1.
void TMemData::Next() {
    RequireActive();
    Cancel();
    if (current_ >= 0 && current_ < RecordCount()) ++current_;
}

void TMemData::MoveTo(int index) {
    RequireActive();
    Cancel();
    if (index < 0 || index >= RecordCount()) throw EMemDataError("Record index out of range");
    current_ = index;
}

// A null value never matches. The scan starts at record 0 each time, so it finds the first match.
// A pending edit is cancelled only when a match is found, through MoveTo.
bool TMemData::Locate(std::string_view field, std::string_view value) {
    RequireActive();
    int idx = FieldIndex(field);
    if (idx < 0) throw EMemDataError("Field '" + std::string(field) + "' not found");
    for (int i = 0; i < RecordCount(); ++i) {
        const Value& v = records_[i][idx];
        if (v && *v == value) {
            MoveTo(i);
            return true;
        }
    }
    return false;
}

// A pending edit is dropped, not posted. The new record joins records_ only on Post, with every
// field null until it is set.
void TMemData::Append() {
    RequireActive();
    Cancel();
    buffer_.assign(fields_.size(), std::nullopt);
    state_ = State::Insert;
}

// Acts only from Browse: in Edit or Insert the call does nothing. With no current record it falls
// back to Append, so editing an empty table starts a new record.
void TMemData::Edit() {
    RequireActive();
    if (state_ != State::Browse) return;
    if (records_.empty() || current_ < 0 || current_ >= RecordCount()) {
        Append();
        return;
    }
    buffer_ = records_[current_];
    state_ = State::Edit;
}

// Insert appends and moves the cursor to the new record, and Edit writes over the current one. In
// Browse, Post only clears the buffer.
void TMemData::Post() {
    if (state_ == State::Insert) {
        records_.push_back(buffer_);
        current_ = RecordCount() - 1;
    } else if (state_ == State::Edit) {
        records_[current_] = buffer_;
    }
    if (state_ != State::Inactive) state_ = State::Browse;
    buffer_.clear();
}

void TMemData::Cancel() {
    if (state_ == State::Edit || state_ == State::Insert) state_ = State::Browse;
    buffer_.clear();
}

// After the erase the cursor stays at the same index, which now holds the next record, or steps
// back to the new last one. Deleting the only record leaves -1.
void TMemData::Delete() {
    RequireActive();
    Cancel();
    if (Eof()) return;
    records_.erase(records_.begin() + current_);
    if (current_ >= RecordCount()) current_ = RecordCount() - 1;
}

void TMemData::EmptyTable() {
    RequireActive();
    Cancel();
    records_.clear();
    current_ = -1;
}

const FieldDef& TMemData::Def(std::string_view field, int& index) const {
    index = FieldIndex(field);
    if (index < 0) throw EMemDataError("Field '" + std::string(field) + "' not found");
    return fields_[index];
}

// During an edit, readers see the buffer, so a getter called after a setter returns the new value
// before Post. At Eof a shared empty record stands in.
const TMemData::Record& TMemData::CurrentRecord() const {
    RequireActive();
    if (state_ == State::Edit || state_ == State::Insert) return buffer_;
    static const Record kEmpty;
    if (Eof()) return kEmpty;
    return records_[current_];
}

const TMemData::Value& TMemData::Readable(std::string_view field, const FieldDef*& def) const {
    int idx;
    def = &Def(field, idx);
    const Record& rec = CurrentRecord();
    static const Value kNull;
    // An empty record reads as null for every field.
    return rec.empty() ? kNull : rec[idx];
}

TMemData::Value& TMemData::Writable(std::string_view field, const FieldDef*& def) {
    int idx;
    def = &Def(field, idx);
    // Setters change only the buffer. records_ changes on Post.
    if (state_ != State::Edit && state_ != State::Insert)
        throw EMemDataError("Dataset not in edit or insert mode");
    return buffer_[idx];
}

bool TMemData::IsNull(std::string_view field) const {
    const FieldDef* def;
    return !Readable(field, def).has_value();
}

// Booleans read as True or False and Float and Currency go through FloatToStr. Every other type
// becomes a decimal integer, which AsInteger gives as 0 for dates and times.
std::string TMemData::AsString(std::string_view field) const {
    const FieldDef* def;
    const Value& v = Readable(field, def);
    if (!v) return {};
    if (IsTextType(def->type) || IsBlobType(def->type)) return *v;
    if (def->type == FieldType::Boolean) return AsBoolean(field) ? "True" : "False";
    if (def->type == FieldType::Float || def->type == FieldType::Currency) return FloatToStr(AsFloat(field));
    return std::to_string(AsInteger(field));
}

int64_t TMemData::AsInteger(std::string_view field) const {
    const FieldDef* def;
    const Value& v = Readable(field, def);
    if (!v) return 0;
    if (IsIntegerType(def->type)) {
        // The value's own length sets the sign-extension width. A Word stored as FF FF extends to
        // -1 and is masked back to 65535.
        int64_t r = SignExtend(GetLE(*v, static_cast<int>(v->size())), static_cast<int>(v->size()));
        return def->type == FieldType::Word ? (r & 0xFFFF) : r;
    }
    if (def->type == FieldType::Boolean) return AsBoolean(field) ? 1 : 0;
    // Float rounds to the nearest integer. Text parses, with 0 as the default, and Currency and
    // date types give 0.
    if (def->type == FieldType::Float) return static_cast<int64_t>(std::llround(AsFloat(field)));
    if (IsTextType(def->type)) return StrToIntDef(*v, 0);
    return 0;
}

bool TMemData::AsBoolean(std::string_view field) const {
    const FieldDef* def;
    const Value& v = Readable(field, def);
    if (!v) return false;
    if (def->type == FieldType::Boolean) return v->find_first_not_of('\0') != std::string::npos;
    return AsInteger(field) != 0;
}

double TMemData::AsFloat(std::string_view field) const {
    const FieldDef* def;
    const Value& v = Readable(field, def);
    if (!v) return 0;
    // These types hold the 8 bytes of a double. A stored value of any other length reads as 0.
    if ((def->type == FieldType::Float || def->type == FieldType::Currency ||
         def->type == FieldType::DateTime) && v->size() == 8)
        return std::bit_cast<double>(GetLE(*v, 8));
    if (IsIntegerType(def->type) || def->type == FieldType::Boolean) return static_cast<double>(AsInteger(field));
    if (IsTextType(def->type)) return StrToFloatOpt(*v).value_or(0);
    return 0;
}

void TMemData::SetNull(std::string_view field) {
    const FieldDef* def;
    Writable(field, def).reset();
}

void TMemData::SetString(std::string_view field, std::string_view value) {
    const FieldDef* def;
    Value& v = Writable(field, def);
    if (IsTextType(def->type)) {
        // Invalid UTF-8 is taken as Windows-1252, and then the text is cut to the field's width in
        // bytes.
        std::string text = IsValidUtf8(value) ? std::string(value) : Cp1252ToUtf8(value);
        v = def->size > 0 ? Utf8Truncate(text, static_cast<size_t>(def->size)) : text;
    } else if (IsBlobType(def->type)) {
        v = std::string(value);
    } else if (def->type == FieldType::Boolean) {
        SetBoolean(field, SameText(Trim(value), "True") || StrToIntDef(value, 0) != 0);
    } else if (def->type == FieldType::Float || def->type == FieldType::Currency) {
        SetFloat(field, StrToFloatOpt(value).value_or(0));
    } else {
        SetInteger(field, StrToIntDef(value, 0));
    }
}

void TMemData::SetInteger(std::string_view field, int64_t value) {
    const FieldDef* def;
    Value& v = Writable(field, def);
    // Integer types store the value at the field's size as AppendLE writes it.
    if (IsIntegerType(def->type)) {
        std::string out;
        AppendLE(out, static_cast<uint64_t>(value), def->size);
        v = out;
    } else if (def->type == FieldType::Boolean) {
        SetBoolean(field, value != 0);
    } else if (def->type == FieldType::Float || def->type == FieldType::Currency) {
        SetFloat(field, static_cast<double>(value));
    } else {
        SetString(field, std::to_string(value));
    }
}

void TMemData::SetBoolean(std::string_view field, bool value) {
    const FieldDef* def;
    Value& v = Writable(field, def);
    // Fields that are not Boolean get 1 or 0 through SetInteger.
    if (def->type != FieldType::Boolean) {
        SetInteger(field, value ? 1 : 0);
        return;
    }
    std::string out;
    AppendLE(out, value ? 1 : 0, 2);
    v = out;
}

void TMemData::SetFloat(std::string_view field, double value) {
    const FieldDef* def;
    Value& v = Writable(field, def);
    // These types store the double's bits. Other fields get llround's result, which rounds halves
    // away from zero, so 2.5 becomes 3.
    if (def->type == FieldType::Float || def->type == FieldType::Currency ||
        def->type == FieldType::DateTime) {
        std::string out;
        AppendLE(out, std::bit_cast<uint64_t>(value), 8);
        v = out;
    } else {
        SetInteger(field, static_cast<int64_t>(std::llround(value)));
    }
}

// Layout: "Ver", the version as an 8-byte double, then the field count in 4 bytes. Each field
// follows with its size (0 for blobs), its type in 2 bytes, the name length counting a terminating
// zero in 2 bytes, and the name. Records follow field by field in table order.
std::string TMemData::SaveToBytes() const {
    std::string out = "Ver";
    AppendLE(out, std::bit_cast<uint64_t>(kStreamVersion), 8);
    AppendLE(out, fields_.size(), 4);
    for (const auto& f : fields_) {
        // 254 keeps the name plus its zero within the 255 bytes LoadFromBytes accepts.
        if (f.name.size() > 254) throw EMemDataError("Field name too long: " + f.name);
        AppendLE(out, static_cast<uint32_t>(IsBlobType(f.type) ? 0 : f.size), 4);
        AppendLE(out, static_cast<uint16_t>(f.type), 2);
        AppendLE(out, f.name.size() + 1, 2);
        out += f.name;
        out.push_back('\0');
    }
    // A pending edit is not saved; callers post first.
    for (const Record& rec : records_) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            const FieldDef& f = fields_[i];
            const Value& v = rec[i];
            if (IsBlobType(f.type)) {
                // Blobs carry no null flag. A null blob is written as length 0 and reads back as
                // an empty value that is not null.
                AppendLE(out, v ? v->size() : 0, 4);
                if (v) out += *v;
            } else if (IsTextType(f.type)) {
                out.push_back(v ? 1 : 0);
                if (!v) continue;
                // The count is in UTF-16 units, matching the 2-byte unit the reader uses.
                if (f.type == FieldType::WideString) {
                    std::u16string w = Utf8ToUtf16(*v);
                    AppendLE(out, w.size(), 4);
                    for (char16_t c : w) AppendLE(out, c, 2);
                } else {
                    AppendLE(out, v->size(), 4);
                    out += *v;
                }
            } else {
                out.push_back(v ? 1 : 0);
                // A null, or a value of the wrong length, is written as zeros so every record
                // keeps the width the header declares. The null flag tells the two apart.
                if (v && static_cast<int32_t>(v->size()) == f.size)
                    out += *v;
                else
                    out.append(static_cast<size_t>(f.size), '\0');
            }
        }
    }
    return out;
}

// The old records go before parsing starts, so a stream that throws leaves the table empty but
// active.
void TMemData::LoadFromBytes(std::string_view bytes) {
    RequireActive();
    Cancel();
    records_.clear();
    current_ = -1;
    // Fewer than 3 bytes loads as an empty table, not an error.
    if (bytes.size() < 3) return;

    Cursor in{bytes};
    double version = 0;
    // A stream without the header reads as version 0: its field count starts at byte 0.
    if (bytes.substr(0, 3) == "Ver") {
        std::string_view v;
        in.pos = 3;
        if (!in.Take(8, v)) throw EMemDataError(kBadData);
        version = std::bit_cast<double>(GetLE(v, 8));
        if (!std::isfinite(version) || version < 0 || version > 100) throw EMemDataError(kBadData);
    }
    // Version 0 has no null flags, any headered version has flags before fixed values, and 1.85
    // adds them before text. From 1.85 up to 1.905 the stored text widths are one more than the
    // characters kept.
    const bool nullBeforeFixed = version > 0;
    const bool nullBeforeText = version >= 1.85;
    const bool widthPlusOne = version >= 1.85 && version < 1.905;

    // A target of -1 marks a field this table lacks: its values are read and skipped.
    struct StreamField {
        FieldType type;
        int32_t width;  // text: characters stored at most; fixed: bytes
        int target;
    };
    int64_t count = 0;
    // Each field entry takes at least 9 bytes (4 + 2 + 2 and one name byte). A count above a ninth
    // of the remaining bytes is refused before anything is stored.
    if (!in.Int(4, count) || count < 0 || static_cast<uint64_t>(count) > in.Left() / 9)
        throw EMemDataError(kBadData);
    std::vector<StreamField> stream;
    for (int64_t i = 0; i < count; ++i) {
        int64_t size = 0, type = 0, nameLen = 0;
        std::string_view name;
        if (!in.Int(4, size) || !in.Int(2, type) || !in.Int(2, nameLen)) throw EMemDataError(kBadData);
        // Int sign-extends, so these are masked back to unsigned: FF FF would otherwise read as
        // -1.
        nameLen &= 0xFFFF;
        type &= 0xFFFF;
        if (nameLen > 255 || nameLen < 1 || !in.Take(static_cast<size_t>(nameLen), name))
            throw EMemDataError(kBadData);
        // 1 to 24 are the FieldType values.
        if (type < 1 || type > 24) throw EMemDataError(kBadData);
        auto ft = static_cast<FieldType>(type);
        // The name ends at its first zero byte.
        name = name.substr(0, name.find('\0'));
        StreamField sf{ft, static_cast<int32_t>(size), FieldIndex(name)};
        if (IsTextType(ft)) {
            if (widthPlusOne) sf.width -= 1;
            if (sf.width < 0) throw EMemDataError(kBadData);
        } else if (!IsBlobType(ft)) {
            // Text widths must not be negative, and fixed widths must lie between 0 and 4096.
            if (size < 0 || size > 4096) throw EMemDataError(kBadData);
        }
        stream.push_back(sf);
    }

    // Records run to the end of the stream, since the stream holds no record count.
    while (in.Left() > 0) {
        Record rec(fields_.size());
        bool cut = false;
        for (const auto& sf : stream) {
            std::string_view raw;
            bool present = true;
            if (IsBlobType(sf.type)) {
                int64_t len = 0;
                if (!in.Int(4, len)) { cut = true; break; }
                if (len < 0) throw EMemDataError(kBadData);
                if (!in.Take(static_cast<size_t>(len), raw)) { cut = true; break; }
            } else if (IsTextType(sf.type)) {
                if (nullBeforeText) {
                    if (!in.Take(1, raw)) { cut = true; break; }
                    present = raw[0] != 0;
                }
                if (present) {
                    int64_t chars = 0;
                    if (!in.Int(4, chars)) { cut = true; break; }
                    if (chars < 0) throw EMemDataError(kBadData);
                    const uint64_t unit = sf.type == FieldType::WideString ? 2 : 1;
                    if (static_cast<uint64_t>(chars) * unit > in.Left()) { cut = true; break; }
                    in.Take(static_cast<size_t>(chars * unit), raw);
                    // Characters beyond the stream field's width are read and then dropped. With
                    // 10 characters stored and a width of 8, 8 are kept, which is 16 bytes for
                    // WideString.
                    raw = raw.substr(0, std::min<uint64_t>(chars, sf.width) * unit);
                }
            } else {
                if (nullBeforeFixed) {
                    if (!in.Take(1, raw)) { cut = true; break; }
                    present = raw[0] != 0;
                }
                // A fixed value is read at its full width even when its null flag is 0.
                if (!in.Take(static_cast<size_t>(sf.width), raw)) { cut = true; break; }
            }
            // Every value is read first to keep the cursor aligned. Only then are absent or
            // unmatched fields skipped, which leaves them null.
            if (sf.target < 0 || !present) continue;
            const FieldDef& to = fields_[sf.target];
            if (IsBlobType(sf.type)) {
                // A value whose kind (blob, text or fixed) differs from the table field's kind is
                // dropped.
                if (IsBlobType(to.type)) rec[sf.target] = std::string(raw);
            } else if (IsTextType(sf.type)) {
                if (IsTextType(to.type)) rec[sf.target] = StoredText(raw, sf.type, to.size);
            } else if (!IsTextType(to.type) && !IsBlobType(to.type)) {
                rec[sf.target] = ConvertFixed(raw, sf.type, to);
            }
        }
        if (cut) break;  // a record cut short by the end is dropped
        records_.push_back(std::move(rec));
    }
    current_ = records_.empty() ? -1 : 0;
}

void TMemData::SaveToFile(const std::string& path) const {
    platform::WriteFileAtomic(path, SaveToBytes());
}

void TMemData::SaveToPrivateFile(const std::string& path) const {
    platform::WritePrivateFile(path, SaveToBytes());
}

void TMemData::LoadFromFile(const std::string& path) {
    LoadFromBytes(platform::ReadFile(path));
}

}  // namespace telvo
