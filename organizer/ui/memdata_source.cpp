/*
 * Adapts a TMemData table to the UI kit's DataSource interface. Reads go through decode, which
 * turns each stored byte string into a QVariant by the field's kind, and writes go through the
 * table's typed setters by field name. Every table call that can throw a table error runs inside
 * guarded, so callers catch only DataSourceError. Each cursor move, state change or record change
 * is followed by notify with a DataChange kind and the row it concerns, so bound controls stay in
 * step. moveTo and append post a pending edit or insert first, and remove cancels a pending insert
 * rather than deleting anything.
 */
#include "organizer/ui/memdata_source.h"

#include <QByteArray>
#include <bit>
#include <cstring>

#include "platform/ui/adapters/datetime_values.h"

namespace telvo::ui {

namespace {

// Reads at most the first 8 bytes as a little-endian integer, and an empty string gives 0. With
// isSigned, a shorter value's top bit is spread into the high bytes: two bytes FF FF give 0xFFFF,
// bit 15 is set, so every bit above 16 is filled and the result is -1.
int64_t readLE(const std::string& bytes, bool isSigned) {
    uint64_t v = 0;
    const size_t n = std::min<size_t>(bytes.size(), 8);
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    if (isSigned && n > 0 && n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
}

// Folds the table's many field types into the few kinds the UI kit knows; any type not named here
// reads as a blob if IsBlobType says so, otherwise as an integer.
FieldKind kindOf(FieldType t) {
    switch (t) {
        case FieldType::String:
        case FieldType::WideString:
        case FieldType::Guid: return FieldKind::Text;
        case FieldType::Boolean: return FieldKind::Boolean;
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::BCD:
        case FieldType::FMTBcd: return FieldKind::Float;
        case FieldType::DateTime: return FieldKind::DateTime;
        case FieldType::Memo:
        case FieldType::FmtMemo: return FieldKind::Memo;
        default: return IsBlobType(t) ? FieldKind::Blob : FieldKind::Integer;
    }
}

// A stored value as the table's typed readers would give it.
QVariant decode(const FieldDef& def, const TMemData::Value& v) {
    // A value with nothing stored gives an invalid QVariant, which bound controls can tell apart
    // from an empty string or zero.
    if (!v) return {};
    const std::string& b = *v;
    switch (kindOf(def.type)) {
        case FieldKind::Text:
        case FieldKind::Memo: return QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
        case FieldKind::Blob: return QByteArray(b.data(), static_cast<qsizetype>(b.size()));
        // True when any byte is nonzero, so an empty byte string reads as false.
        case FieldKind::Boolean: return b.find_first_not_of('\0') != std::string::npos;
        case FieldKind::Float:
            // Only an 8-byte value is read as a double; BCD and FMTBcd, and any other width, give
            // a null variant.
            if (b.size() == 8 && def.type != FieldType::BCD && def.type != FieldType::FMTBcd)
                return std::bit_cast<double>(static_cast<uint64_t>(readLE(b, false)));
            return {};
        case FieldKind::DateTime:
            // The stored 8 bytes are a double, turned into a QDateTime by toQDateTime; any other
            // width gives null.
            if (b.size() == 8) return toQDateTime(std::bit_cast<double>(static_cast<uint64_t>(readLE(b, false))));
            return {};
        default:
            // Integer kinds are sign-extended except Word, which reads unsigned: two bytes FF FF
            // are 65535 as a Word and -1 otherwise.
            return static_cast<qlonglong>(readLE(b, def.type != FieldType::Word));
    }
}

}  // namespace

MemDataSource::MemDataSource(TMemData& table) : table_(table) {}

// Turns the table's own errors and std::invalid_argument into DataSourceError; any other exception
// passes through unchanged.
template <typename F>
void MemDataSource::guarded(F&& f) {
    try {
        f();
    } catch (const EMemDataError& e) {
        throw DataSourceError(e.what());
    } catch (const std::invalid_argument& e) {
        throw DataSourceError(e.what());
    }
}

// Every accessor calls this first, so a bad field index throws even while the table is inactive.
const FieldDef& MemDataSource::def(int field) const {
    if (field < 0 || field >= static_cast<int>(table_.Fields().size())) throw DataSourceError("No such field");
    return table_.Fields()[static_cast<size_t>(field)];
}

DataState MemDataSource::state() const {
    switch (table_.GetState()) {
        case TMemData::State::Inactive: return DataState::Inactive;
        case TMemData::State::Browse: return DataState::Browse;
        case TMemData::State::Edit: return DataState::Edit;
        case TMemData::State::Insert: return DataState::Insert;
    }
    // Reached only if the table reports a state outside the four named.
    return DataState::Inactive;
}

int MemDataSource::recordCount() const { return table_.RecordCount(); }

int MemDataSource::currentRow() const {
    // The record being appended has no stored row yet, so it reports the row it will take; at Eof
    // there is no current row and -1 is returned.
    if (state() == DataState::Insert) return table_.RecordCount();
    return table_.Eof() ? -1 : table_.RecNo();
}

void MemDataSource::moveTo(int row) {
    // Moving to the current row in Browse does nothing and sends no notice; in Edit or Insert the
    // call goes on so the pending change gets posted.
    if (row == currentRow() && state() == DataState::Browse) return;
    // The range is checked before posting, so an out-of-range row leaves a pending edit untouched.
    if (row < 0 || row >= recordCount()) throw DataSourceError("Record index out of range");
    if (state() == DataState::Edit || state() == DataState::Insert) post();
    guarded([&] { table_.MoveTo(row); });
    notify({DataChange::Kind::CursorMoved, row});
}

std::vector<FieldInfo> MemDataSource::fields() const {
    std::vector<FieldInfo> out;
    for (const FieldDef& f : table_.Fields())
        out.push_back({f.name, kindOf(f.type), IsTextType(f.type) ? f.size : 0});
    return out;
}

QVariant MemDataSource::value(int field) const {
    const FieldDef& d = def(field);
    if (state() == DataState::Inactive) return {};
    // The current record holds the unsaved values while editing or inserting, so controls see what
    // was typed.
    const TMemData::Record& rec = table_.CurrentRecord();
    if (rec.empty()) return {};
    return decode(d, rec[static_cast<size_t>(field)]);
}

QVariant MemDataSource::valueAt(int row, int field) const {
    const FieldDef& d = def(field);
    // The current row goes through value so a pending edit shows instead of the stored record.
    if (row == currentRow()) return value(field);
    if (row < 0 || row >= recordCount()) return {};
    // Any other row is decoded straight from the stored records.
    return decode(d, table_.Records()[static_cast<size_t>(row)][static_cast<size_t>(field)]);
}

void MemDataSource::edit() {
    // Only Browse can start an edit; in other states the call is ignored with no notice.
    if (state() != DataState::Browse) return;
    guarded([&] { table_.Edit(); });
    notify({DataChange::Kind::StateChanged, currentRow()});
}

void MemDataSource::append() {
    // A pending edit is posted before the new record starts, so its typed values are kept.
    if (state() == DataState::Edit || state() == DataState::Insert) post();
    guarded([&] { table_.Append(); });
    notify({DataChange::Kind::StateChanged, currentRow()});
}

void MemDataSource::setValue(int field, const QVariant& v) {
    const FieldDef& d = def(field);
    if (state() != DataState::Edit && state() != DataState::Insert) throw DataSourceError("Not editing");
    guarded([&] {
        // A null QVariant clears the field whatever its kind.
        if (v.isNull()) {
            table_.SetNull(d.name);
            return;
        }
        switch (kindOf(d.type)) {
            case FieldKind::Text:
            case FieldKind::Memo: table_.SetString(d.name, v.toString().toStdString()); break;
            case FieldKind::Blob: {
                const QByteArray bytes = v.toByteArray();
                // Blob bytes are stored as a raw byte string of the same length, zero bytes
                // included.
                table_.SetString(d.name, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
                break;
            }
            case FieldKind::Boolean: table_.SetBoolean(d.name, v.toBool()); break;
            case FieldKind::Float: table_.SetFloat(d.name, v.toDouble()); break;
            case FieldKind::DateTime:
                // A QDate value goes through fromQDate; anything else is taken as a date-time.
                table_.SetFloat(d.name, v.typeId() == QMetaType::QDate ? fromQDate(v.toDate()) : fromQDateTime(v.toDateTime()));
                break;
            default: table_.SetInteger(d.name, v.toLongLong()); break;
        }
    });
    notify({DataChange::Kind::RecordChanged, currentRow()});
}

void MemDataSource::post() {
    // The state is kept before Post because the first notice must tell an insert from an edit.
    const DataState before = state();
    if (before != DataState::Edit && before != DataState::Insert) return;
    guarded([&] { table_.Post(); });
    const int row = currentRow();
    // Two notices in this order: the record's change or insertion, then the state change.
    notify({before == DataState::Insert ? DataChange::Kind::RecordInserted : DataChange::Kind::RecordChanged, row});
    notify({DataChange::Kind::StateChanged, row});
}

void MemDataSource::cancel() {
    const DataState before = state();
    if (before != DataState::Edit && before != DataState::Insert) return;
    table_.Cancel();
    const int row = currentRow();
    // The bound controls show the stored values again.
    if (before == DataState::Edit) notify({DataChange::Kind::RecordChanged, row});
    notify({DataChange::Kind::StateChanged, row});
}

void MemDataSource::remove() {
    // A record still being inserted is not stored yet, so removing it only cancels it.
    if (state() == DataState::Insert) {
        cancel();
        return;
    }
    const int row = currentRow();
    // With no current row there is nothing to delete.
    if (row < 0) return;
    guarded([&] { table_.Delete(); });
    notify({DataChange::Kind::RecordRemoved, row});
    // The second notice tells where the cursor ended after the delete, which may be -1.
    notify({DataChange::Kind::CursorMoved, currentRow()});
}

// Sends only a Reset notice with the current row; the table itself is not touched.
void MemDataSource::reload() { notify({DataChange::Kind::Reset, currentRow()}); }

}  // namespace telvo::ui
