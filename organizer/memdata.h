#pragma once
// In-memory table saved as a versioned binary stream ("settings.bin",
// "SearchEngines.bin", "User.bin"). Saving always writes version 1.91;
// reading also takes the older layouts and streams without a header.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace telvo {

enum class FieldType : uint16_t {
    String = 1, SmallInt = 2, Integer = 3, Word = 4, Boolean = 5, Float = 6, Currency = 7,
    BCD = 8, Date = 9, Time = 10, DateTime = 11, AutoInc = 12, Blob = 13, Memo = 14,
    Graphic = 15, FmtMemo = 16, ParadoxOle = 17, DBaseOle = 18, TypedBinary = 19,
    WideString = 20, LargeInt = 21, Guid = 22, TimeStamp = 23, FMTBcd = 24,
};

bool IsTextType(FieldType t);
bool IsBlobType(FieldType t);

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    // Text: width in bytes (UTF-8, cut at a character boundary). Fixed
    // types: bytes of the value. Blobs: unused.
    int32_t size = 0;
};

// Raised for streams that cannot be read and for misuse of the table.
class EMemDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMemData {
public:
    // A record holds one value per field; nullopt is null. Text holds the
    // text, blobs their bytes, fixed types their little-endian bytes.
    using Value = std::optional<std::string>;
    using Record = std::vector<Value>;

    enum class State { Inactive, Browse, Edit, Insert };

    explicit TMemData(std::vector<FieldDef> fields = {});

    const std::vector<FieldDef>& Fields() const { return fields_; }
    int FieldIndex(std::string_view name) const;  // without regard to case; -1 when missing

    // Opening keeps the records; closing drops them, as the stream is the
    // only place they live.
    void Open();
    void Close();
    bool Active() const { return state_ != State::Inactive; }
    State GetState() const { return state_; }

    int RecordCount() const { return static_cast<int>(records_.size()); }
    int RecNo() const { return current_; }  // 0-based, -1 when empty
    bool Eof() const { return current_ < 0 || current_ >= RecordCount(); }
    void First();
    void Next();
    void MoveTo(int index);
    // Exact, case-sensitive match on a text field; the current record moves
    // there when found.
    bool Locate(std::string_view field, std::string_view value);

    void Append();  // new empty record at the end, in insert state
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyTable();

    // Typed access to the current record (or the pending edit).
    bool IsNull(std::string_view field) const;
    std::string AsString(std::string_view field) const;
    int64_t AsInteger(std::string_view field) const;
    bool AsBoolean(std::string_view field) const;
    double AsFloat(std::string_view field) const;
    void SetNull(std::string_view field);
    void SetString(std::string_view field, std::string_view value);
    void SetInteger(std::string_view field, int64_t value);
    void SetBoolean(std::string_view field, bool value);
    void SetFloat(std::string_view field, double value);

    const Record& CurrentRecord() const;
    const std::vector<Record>& Records() const { return records_; }

    std::string SaveToBytes() const;
    // Replaces the records with those of the stream (the table stays
    // active). Throws EMemDataError for a stream that cannot be read.
    void LoadFromBytes(std::string_view bytes);
    // Written to a new file renamed over the old one.
    void SaveToFile(const std::string& path) const;
    // SaveToFile for the settings streams, which hold passwords: the file
    // is the user's alone.
    void SaveToPrivateFile(const std::string& path) const;
    void LoadFromFile(const std::string& path);

private:
    const FieldDef& Def(std::string_view field, int& index) const;
    Value& Writable(std::string_view field, const FieldDef*& def);
    const Value& Readable(std::string_view field, const FieldDef*& def) const;
    void RequireActive() const;

    std::vector<FieldDef> fields_;
    std::vector<Record> records_;
    Record buffer_;
    State state_ = State::Inactive;
    int current_ = -1;
};

// Fixed-size value bytes for a field type (2 for a logical, 4 for an
// integer...); 0 for text and blobs.
int32_t NativeSize(FieldType t);

}  // namespace telvo
