#pragma once
// The one way bound controls and grids reach a table: a cursor over
// records with fields by name, edit/post/cancel, and change notices.
// Adapters (adapters/) put it over xbase::Table and TMemData; tests use a
// small in-memory source.
//
//   ui::DataSource& ds = ...;
//   ds.moveTo(3);
//   ds.edit(); ds.setValue(ds.fieldIndex("SUBJECT"), "x"); ds.post();
//
// Failures of the table underneath reach the caller as DataSourceError
// with the table's own text; the source stays in the state it had.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QVariant>

namespace telvo::ui {

class DataSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldKind { Text, Integer, Float, Boolean, Date, DateTime, Memo, Blob };

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Text;
    int width = 0;  // bytes for text, 0 when not fixed
};

enum class DataState { Inactive, Browse, Edit, Insert };

// What changed; rows are 0-based positions in the source's order.
struct DataChange {
    enum class Kind { Reset, RecordChanged, RecordInserted, RecordRemoved, CursorMoved, StateChanged };
    Kind kind = Kind::Reset;
    int row = -1;
};

class DataSource {
public:
    virtual ~DataSource() = default;

    virtual DataState state() const = 0;
    virtual int recordCount() const = 0;
    virtual int currentRow() const = 0;  // -1 when empty
    virtual void moveTo(int row) = 0;

    virtual std::vector<FieldInfo> fields() const = 0;
    // Without regard to case; -1 when missing. Sources that can answer
    // without building fields() override it (row stylers ask per row).
    virtual int fieldIndex(std::string_view name) const;

    // The current record's value (null QVariant for a null field).
    virtual QVariant value(int field) const = 0;
    // Any record's value without moving the cursor seen by listeners.
    virtual QVariant valueAt(int row, int field) const = 0;

    virtual void edit() = 0;
    virtual void append() = 0;
    virtual void setValue(int field, const QVariant& v) = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    virtual void remove() = 0;

    using Listener = std::function<void(const DataChange&)>;
    int subscribe(Listener listener);
    void unsubscribe(int id);

protected:
    void notify(const DataChange& change);

private:
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
};

}  // namespace telvo::ui
