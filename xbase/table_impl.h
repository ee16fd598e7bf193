#pragma once
// Inside of Table, shared by the table code and the command executor.

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "cdx.h"
#include "file.h"
#include "xbase.h"

namespace telvo::xbase {

namespace detail {

// Lock bytes far past any real file offset, in the FoxPro manner: record n
// at kLockBase - n; writers serialise on kLockBase; every opener holds
// kLockBase + 1 shared (exclusive openers hold it alone).
constexpr uint64_t kLockBase = 0x7FFFFFFE;
constexpr uint64_t kUpdateByte = kLockBase;
constexpr uint64_t kOpenByte = kLockBase + 1;
// Shows of append sets hold the show byte alone; a steady read holds it
// shared. The turn byte, held alone by a show waiting for readers to end,
// keeps new readers from overtaking it.
constexpr uint64_t kShowByte = kLockBase + 2;
constexpr uint64_t kTurnByte = kLockBase + 3;
constexpr uint64_t kRecordSpan = 0x40000000;

struct FieldInfo {
    FieldDef def;
    uint32_t offset = 0;  // in the record, after the deleted flag
    int nullBit = -1;
};

// A compiled key expression.
class KeyExpr {
public:
    struct Node;
    KeyExpr();
    ~KeyExpr();
    KeyExpr(KeyExpr&&) noexcept;
    KeyExpr& operator=(KeyExpr&&) noexcept;
    // Raises std::invalid_argument on an expression outside the set.
    static KeyExpr Compile(const std::string& text, const std::vector<FieldInfo>& fields);
    bool Numeric() const { return numeric_; }
    bool Date() const { return date_; }
    uint16_t Length() const { return length_; }
    std::string Evaluate(const uint8_t* record, const std::vector<FieldInfo>& fields,
                         int nullFlagsOffset) const;

private:
    std::unique_ptr<Node> root_;
    bool numeric_ = false;
    bool date_ = false;
    uint16_t length_ = 0;
};

// A record an edit is writing, kept beside the table ("<table>.post~")
// until the write is done. A kill can cut a write of several pages at a page
// boundary; the next writer or opener then finishes it from here, and a
// kill inside the keeping itself leaves an entry whose sum is wrong, the
// record untouched.
class PostJournal {
public:
    PostJournal() = default;
    ~PostJournal() { Close(); }
    PostJournal(const PostJournal&) = delete;
    PostJournal& operator=(const PostJournal&) = delete;

    void SetTable(const std::string& dbfPath);
    void Close();
    // Keeps the record's bytes before and after the write; raises on failure.
    void Keep(uint32_t recno, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);
    // An entry a write left unfinished, with its sum right.
    bool Pending(size_t recLen, uint32_t& recno, std::vector<uint8_t>& before, std::vector<uint8_t>& after);
    void Clear();

private:
    // The journal holds copies of records: it takes its table's mode, also
    // when an older build made it otherwise.
    void Open(bool create);

    std::string table_, path_;
    int fd_ = -1;
};
std::string JournalPath(const std::string& dbfPath);

std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// Makes the folder's entries (names made, renamed, removed) durable.
void SyncFolder(const std::string& path);
// FNV-1a over 64-bit words: enough to tell a cut entry from a whole one.
uint64_t Sum(const uint8_t* p, size_t n, uint64_t h = 14695981039346656037ull);

// Records from first to last, runs in ascending order.
using RecordRuns = std::vector<std::pair<uint32_t, uint32_t>>;
bool InRuns(const RecordRuns& runs, uint32_t n);
// The records of this table a show made and has not put down in the table
// yet (a show killed half way, or one whose flags wait for their writer).
RecordRuns ShownRunsOf(const std::string& dbfPath);
// Puts down what a show killed half way left, and clears away what a show
// killed before it was made left. Nothing while another process shows or
// reads steadily; answers whether the table is clear of shows now.
bool FinishShows(const std::string& dbfPath, bool wait);
// Cancels an edit or append in progress.
void LeaveEditing(Table& t);

// A file's permission bits, or -1 when it cannot be read.
int ModeOf(const std::string& path);
// Table::Create, the new files made with mode (-1: the mode of the table
// they replace, else the usual).
void CreateTable(const std::string& path, const TableDef& def, int mode);

// A pack writes the new table beside the old one under temporary names,
// then puts down a marker: from then on the new set is complete, and when
// the packing process dies before it has moved the set in, the next opener
// does. Without the marker the temporaries are only leftovers.
std::string PackTemporary(const std::string& dbfPath);
// Marks the complete new files as the table's set and moves them in.
void CommitPack(const std::string& dbfPath);
// Moves a marked set in (answers whether there was one).
bool FinishPack(const std::string& dbfPath);
// Removes what a pack that died before its marker left.
void SweepPackTemporaries(const std::string& dbfPath);

// Days since 1899-12-30 <-> Julian day numbers and calendar dates.
constexpr int64_t kJulianOf18991230 = 2415019;
int64_t JulianFromCivil(int y, int m, int d);
void CivilFromJulian(int64_t jd, int& y, int& m, int& d);

}  // namespace detail

struct Table::Impl {
    EngineSettings settings;
    detail::File dbf, fpt;
    detail::Cdx cdx;
    detail::PostJournal journal;
    std::string path;
    bool shared = true, readOnly = false;
    uint8_t version = 0x30;
    uint16_t headerLen = 0, recLen = 0;
    std::vector<detail::FieldInfo> fields;
    int nullFlagsOffset = -1;
    uint32_t memoBlockSize = 64;
    bool memoBinaryPointers = true;  // 4-byte block numbers, else 10 digits

    struct TagInfo {
        std::string name;
        detail::KeyExpr expr;
        int cdxIndex = -1;
    };
    std::vector<TagInfo> tags;
    int curTag = -1;
    std::string curTagName;
    detail::Cdx::Cursor cursor;
    uint32_t cursorStamp = 0;

    std::vector<uint8_t> rec;
    uint32_t recno = 0;
    bool eof = true, bof = true;
    TableState state = TableState::Inactive;
    LockMode lockMode = LockMode::OnPost;
    std::set<uint32_t> heldLocks;  // record locks this table holds
    bool editLocked = false;       // lock taken by Edit, released by Post/Cancel
    bool fileLocked = false;
    // The files' ends as an append set found them, and where its posts left them.
    // (Every memo write moves the memo file's next block.)
    struct FileEnds {
        uint32_t count = 0;
        uint32_t memoNext = 0;
        bool operator==(const FileEnds&) const = default;
    };
    struct AppendSet {
        bool open = false;
        bool whole = true;  // nothing else was written between its posts
        FileEnds before, after;
        uint64_t memoSize = 0;       // the memo file's size before its first post
        uint8_t head[8] = {};        // header bytes before its first post
        uint8_t memoHead[4] = {};
        std::vector<uint32_t> records;
        size_t shown = 0;
    } appendSet;
    FileEnds Ends();
    void SetFlag(uint32_t n, char flag);
    // Records a show made and has not put down yet: shown to every reader.
    detail::RecordRuns shownRuns;
    void ReadShownRuns();
    int steadyReads = 0;  // SteadyRead holds on this table

    std::set<int> modified;                            // fields changed since Edit/Append
    std::map<int, std::optional<std::string>> memos;  // pending memo contents

    // Helpers used by Table and the executor.
    void OpenFiles(const std::string& file, bool sharedOpen, bool ro);
    void CloseFiles();
    uint32_t HeaderCount();
    const uint8_t* RecordAt(uint32_t n);
    bool LoadRecord(uint32_t n);  // false past the end
    bool Visible(uint32_t n);
    std::string MemoRead(int field, const uint8_t* record);
    uint32_t MemoWrite(const std::string& data, bool text);
    void SetMemoPointer(uint8_t* record, int field, uint32_t block);
    std::string KeyOf(const TagInfo& t, const uint8_t* record) const;
    void BlankRecord(std::vector<uint8_t>& r) const;
    bool TryLockTimes(uint64_t off, uint64_t len, bool exclusive);
    void Pause();  // the lock delay between two tries
    void LockUpdate();
    void UnlockUpdate();
    // LockUpdate for a write over a counted record: first finishes a record
    // write a killed writer left (appends go past them all).
    void LockUpdateOfRecord();
    void FinishKilledPost();
    // Appends a finished record buffer (memos already written).
    uint32_t AppendRaw(const std::vector<uint8_t>& r);
    // The memo file before a post writes its pending memos, and undoing
    // those writes when the post fails.
    struct MemoMark {
        bool set = false;
        uint64_t size = 0;
        uint8_t head[4] = {};
    };
    MemoMark MarkMemos();
    void UndoMemos(const MemoMark& m);
    void CheckOpen() const;
    void CheckEditing() const;
    [[noreturn]] void Fail(const std::string& what) const;

    // Navigation.
    void NatFirst();
    void NatLast();
    void NatStep(int dir);
    void TagFirst();
    void TagLast();
    void TagStep(int dir);
    void SyncCursor();
    void SetEof();
    void SetBof();
};

}  // namespace telvo::xbase
