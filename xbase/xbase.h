#pragma once
// The xBase engine: FoxPro tables (.DBF), memo files (.FPT) and compound
// indexes (.CDX), opened shared by several processes with record locks.
//
//   telvo::xbase::Table t;                       // default settings
//   t.Open(dataFolder + "events.dbf");            // shared, read-write
//   t.SetTag("ID");
//   if (t.Seek("{...}")) { t.Edit(); t.Field("CAPTION").SetString("x"); t.Post(); }
//   t.Append(); t.Field("ID").SetString(guid); t.Post();
//   for (t.First(); !t.Eof(); t.Next()) ...
//
// Every failure throws telvo::xbase::Error whose text names the file.
//
// Beside a table's files lies "<table>.post~" once it has been edited: an
// edit of a record that crosses a page boundary keeps the record there until
// it is written whole, so that a process killed inside the write leaves a
// record the next writer or opener can finish. "<table>.show~" lies there
// while a show of appended records is under way (ShowAppendSets).

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::xbase {

// Days since 1899-12-30 with the time of day as the fraction (TDateTime).
using DateTime = double;

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};
// A record or file lock could not be had after every attempt.
class LockError : public Error {
public:
    using Error::Error;
};

// Engine settings; the defaults are the ones the suite uses.
struct EngineSettings {
    int lockAttempts = 5;    // tries before a lock fails
    int lockDelayMs = 100;   // pause between tries
    bool showDeleted = false;  // deleted records are hidden from navigation
    std::string dateFormat = "MM/DD/CCYY";  // dates shown as text (the one format there is)
    // Waits between lock tries; tests replace it so they never sleep.
    std::function<void(int ms)> sleep;
};

// The process-wide defaults a Table takes when it is built without settings.
EngineSettings& DefaultSettings();

enum class FieldType : char {
    Character = 'C',
    Numeric = 'N',
    Float = 'F',
    Integer = 'I',
    Double = 'B',
    Date = 'D',
    DateTime = 'T',
    Logical = 'L',
    Memo = 'M',
    General = 'G',  // binary memo (blob)
};

struct FieldDef {
    std::string name;  // at most 10 characters, stored upper case
    FieldType type = FieldType::Character;
    int width = 0;     // Character, Numeric, Float, Double decimals below; fixed for the rest
    int decimals = 0;
    bool nullable = true;
};

struct TagDef {
    std::string name;        // at most 10 characters
    std::string expression;  // field names, UPPER(), DTOS(), STR(), "+"
};

struct TableDef {
    std::vector<FieldDef> fields;
    std::vector<TagDef> tags;  // kept in "<table>.cdx"
};

class Table;

// One field of the current record.
class FieldRef {
public:
    const FieldDef& Def() const;
    const std::string& Name() const { return Def().name; }

    bool IsNull() const;
    // Text as shown: trailing blanks dropped, dates "MM/DD/CCYY",
    // date-times "MM/DD/CCYY hh:mm:ss", logicals "T"/"F", memos their text.
    std::string AsString() const;
    int64_t AsInteger() const;   // numbers truncated, logical 1/0, null 0
    double AsDouble() const;     // dates as DateTime
    bool AsBoolean() const;
    DateTime AsDateTime() const;
    std::string AsBytes() const;  // memo and blob contents byte for byte
    // A Character field's AsString without the copy: a view into the current
    // record, good until the table moves or the field is set. Raises for
    // other types.
    std::string_view AsStringView() const;

    // Assignments need the table in Append or Edit state. A text longer than
    // a Character field is cut at a UTF-8 character boundary; a number that
    // does not fit a Numeric field raises.
    void SetString(std::string_view value) const;
    void SetInteger(int64_t value) const;
    void SetDouble(double value) const;
    void SetBoolean(bool value) const;
    void SetDateTime(DateTime value) const;
    void SetBytes(std::string_view value) const;  // memo and blob
    void SetNull() const;

private:
    friend class Table;
    FieldRef(Table* table, int index) : table_(table), index_(index) {}
    Table* table_;
    int index_;
};

enum class TableState { Inactive, Browse, Edit, Append };
enum class LockMode { OnPost, OnEdit };  // when the current record gets locked

class Table {
public:
    Table();
    explicit Table(const EngineSettings& settings);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Creates an empty table (and its .fpt and .cdx when needed); an
    // existing file of that name is replaced.
    static void Create(const std::string& path, const TableDef& def);

    // Opens "<folder>/<alias>.dbf"; the file name is looked up without
    // regard to case. Shared: other processes may open it too.
    void Open(const std::string& path, bool shared = true, bool readOnly = false);
    void Open(const std::string& folder, const std::string& alias, bool shared = true,
              bool readOnly = false);
    // (a literal alias would otherwise pick the overload above through bool)
    void Open(const std::string& folder, const char* alias, bool shared = true, bool readOnly = false) {
        Open(folder, std::string(alias), shared, readOnly);
    }
    void Close();  // posts nothing: a pending edit is cancelled
    bool Active() const;
    const std::string& Path() const;
    TableState State() const;
    void SetLockMode(LockMode mode);
    LockMode GetLockMode() const;

    // Structure.
    int FieldCount() const;
    const FieldDef& FieldDefAt(int index) const;
    int FieldIndex(std::string_view name) const;  // -1 when absent, any case
    FieldRef Field(std::string_view name);         // raises when absent
    FieldRef Field(int index);
    std::vector<TagDef> Tags() const;

    // Navigation in the order of the selected tag (record order without one).
    // Deleted records are skipped unless the settings show them.
    void First();
    void Last();
    void Next();
    void Prior();
    void Skip(int64_t count);
    bool Eof() const;
    bool Bof() const;
    void Go(uint32_t recno);  // physical record number from 1
    uint32_t RecNo() const;   // 0 when there is no current record
    uint32_t RecordCount();   // physical records, deleted ones included
    // Re-reads the current record and the header (other processes' posts).
    void Refresh();

    // Index tags: "" selects record order. SetTag keeps the current record.
    void SetTag(std::string_view tagName);
    const std::string& Tag() const;
    // Positions on the first record whose key starts with the key given
    // (trailing blanks ignored); false leaves the table at Eof.
    bool Seek(std::string_view key);
    bool Seek(double key);  // numeric and date tags
    // First record, in the current order, whose field equals the value
    // (text compared without regard to case when caseInsensitive).
    bool Locate(std::string_view fieldName, std::string_view value, bool caseInsensitive = false);

    // Editing. Append starts a new blank record (every nullable field null);
    // Post writes it with its index keys. A post of an edit writes only the
    // fields changed since Edit over the record as it is on disk, holding
    // the record's lock for the moment (LockMode::OnEdit: from Edit on).
    // Lock conflicts raise LockError. A post that fails (a full disk) leaves
    // the table, its memos and its tags as they were, still in Edit or
    // Append state.
    void Append();
    void Edit();
    void Post();
    void Cancel();
    // Marks the current record deleted (its keys stay) and, while deleted
    // records are hidden, moves to the next record (else the one before).
    void Delete();
    void Recall();
    bool IsDeleted() const;

    // Appends that become visible as one. Between BeginAppendSet and the
    // end of the set every appended record is posted hidden (deleted): no
    // reader lists it, and a process killed meanwhile leaves nothing shown.
    // ShowAppendSet shows them all in one step (ShowAppendSets). DropAppendSet
    // takes a set that was never shown out again: off the end of the table
    // with its keys and memo blocks while nothing else was written to the
    // table since it began, else it stays there hidden; a shown set stays.
    // Either leaves the set's records readable through AppendSetRecords
    // until the next set begins.
    void BeginAppendSet();
    void ShowAppendSet();
    void DropAppendSet();
    const std::vector<uint32_t>& AppendSetRecords() const;
    // Shows the sets of several tables of one folder in one step: once it
    // returns every reader finds all of them, and a process killed at any
    // moment of it leaves all or none shown at the next opening (which
    // finishes a show found half done). It waits for steady reads
    // (SteadyRead) of the tables to end; a failure before that step (a full
    // disk) raises and leaves every set hidden. Readers of this engine take
    // the records as shown from that step on; with putDown false their
    // deleted flags are cleared later, by PutDownShows on the first table's
    // path (or by the next opener), so that work can go to another thread.
    static void ShowAppendSets(const std::vector<Table*>& tables, bool putDown = true);
    // Clears the deleted flags of the shows made in the table at that path
    // and in the tables shown with it; touches no Table object, so any
    // thread may run it.
    static void PutDownShows(const std::string& path);

    // Locks between processes. LockRecord tries lockAttempts times with
    // lockDelayMs between; false when the lock could not be had.
    bool LockRecord(uint32_t recno = 0);  // 0: the current record
    void UnlockRecord(uint32_t recno = 0);
    bool LockFile();  // others may read but not write until UnlockAll
    void UnlockAll();

    // Writes buffered changes to disk.
    void Flush();

    struct Impl;

private:
    friend class FieldRef;
    friend class Executor;
    friend class SteadyRead;
    std::unique_ptr<Impl> impl_;
};

// A read of tables that sees each shown set of appends whole or not at all:
// while one lives, shows in these tables (Table::ShowAppendSets) wait for
// it, and it waits for a show under way. Hold one around a walk that must
// agree with itself (a store reading every record). Several tables are
// taken in one order, as shows take them; one nested in another takes
// nothing more of a table it holds.
//
//   { SteadyRead steady({&events, &resources});  store.Refresh(); }
class SteadyRead {
public:
    explicit SteadyRead(std::vector<Table*> tables);
    explicit SteadyRead(Table& table) : SteadyRead(std::vector<Table*>{&table}) {}
    ~SteadyRead();
    SteadyRead(const SteadyRead&) = delete;
    SteadyRead& operator=(const SteadyRead&) = delete;

private:
    void Release();
    std::vector<Table*> tables_;
};

// Runs xBase command strings on tables, one command per call, in the manner
// of the upgrade server: use, set default to, appe[nd] from, zap, pack,
// go top, skip, delete next, recall all, select ... into table, close ...
// A "?" outside quotes takes the next argument as a literal value, so paths
// never become command text; a quoted literal may not hold its quote.
class Executor {
public:
    Executor();
    explicit Executor(const EngineSettings& settings);
    ~Executor();
    void Execute(std::string_view command, const std::vector<std::string>& args = {});
    const std::string& DefaultFolder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The tables of a new data folder with their fields and tags, by alias.
struct PristineTable {
    std::string alias;  // the file is alias + ".dbf"
    TableDef def;
    int blankRecords = 0;  // records the pristine file holds
};
const std::vector<PristineTable>& PristineTables();
// Writes every pristine table into the folder.
void WritePristineTables(const std::string& folder);

}  // namespace telvo::xbase
