#pragma once
// What the archive manager's window shows of a listing, without the window:
// one row of stored values per entry, the cell texts, the compare rule of
// each column, the totals of the status bar and the command line.
//
//   EntryRow row = RowFromEntry(lister.Current(), offset);   // in the lister's OnRead
//   SortState sort;  sort.Click(2);                // header click on "Size"
//   std::stable_sort(rows..., [&](a, b) { return sort.Less(a, b); });
//   Totals t = SumRows(rows, selected);  StatusPanels(kind, t);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "archive/engine/arcentry.h"

namespace telvo::zipman {

// The eight columns of the list.
enum Column : int { colName, colDate, colSize, colPacked, colRatio, colFolder, colType, colVolume, kColumnCount };
struct ColumnInfo {
    const char* caption;
    int width;
    bool rightAligned;
};
const ColumnInfo& ColumnOf(int column);

struct EntryRow {
    std::string name;    // file-name part
    std::string folder;  // folder part with its "/", empty at the root
    arc::TDateTime date = 0;
    int64_t size = 0;
    int64_t packed = 0;
    int ratio = 0;
    bool encrypted = false;
    bool program = false;  // View/Run runs it rather than opening it (arc::RunsAsProgram)
    std::string volume;
    int64_t offset = 0;  // the header's position, as OnRead reported it
    // A link, not a file: its target, whose text its type cell shows (empty
    // when the archive keeps it packed); null for every other entry, so a
    // list of files costs a pointer a row.
    std::shared_ptr<const std::string> link = {};

    // The stored name that selects exactly this entry.
    std::string Path() const { return folder + name; }
};

EntryRow RowFromEntry(const arc::TCurrentEntry& entry, int64_t offset);

// "mm/dd/yy hh:mm am/pm" with the locale's separators.
std::string DateText(arc::TDateTime date, char dateSeparator = '/', char timeSeparator = ':');
// The separator a strftime pattern puts between its fields (the locale's
// date or time format); fallback when it has none.
char PatternSeparator(const std::string& pattern, char fallback);
// The date and time separators of the current LC_TIME locale.
struct DateSeparators {
    char date = '/', time = ':';
};
DateSeparators LocaleDateSeparators();
// The cell of every column but colType of a file, whose text is the
// desktop's type name of the file (a link's is "Link to " and its target);
// dates with the locale's separators.
std::string CellText(const EntryRow& row, int column);
// The type name when the desktop knows none: the extension in capitals and
// " File".
std::string FallbackTypeName(const std::string& fileName);

// Header clicks: the same column again turns the order round, another one
// starts ascending. A fresh list is ordered by name, descending.
class SortState {
public:
    void Click(int column);
    int Column() const { return column_; }
    bool Ascending() const { return ascending_; }
    // Compares stored values: dates by value, sizes as 64-bit numbers,
    // ratio as a number, texts without regard to case.
    bool Less(const EntryRow& a, const EntryRow& b) const;

private:
    int column_ = colName;
    bool ascending_ = false;
};
int CompareRows(const EntryRow& a, const EntryRow& b, int column);

struct Totals {
    int64_t files = 0;
    int64_t packed = 0;
    int64_t unpacked = 0;
    int ratio = 0;
};
// The sums over the given rows (all of them when indexes is empty).
Totals SumRows(const std::vector<EntryRow>& rows, const std::vector<int>& indexes);
// The lister's own totals.
Totals ListerTotals(int64_t files, int64_t packed, int64_t unpacked);
// The five status panels: kind, "Files: ", "Packed: ", "Unpacked: ", "Ratio: ".
std::vector<std::string> StatusPanels(arc::TArcType kind, const Totals& totals);

// What the first command-line argument asks for.
struct StartRequest {
    std::optional<std::string> open;  // the archive to list
    bool newArchive = false;          // show the new-archive dialog
};
// args: argv after the program's name, as given. An existing file is
// opened whatever its kind; otherwise a name with ".zip" in it is tried
// and anything else opens the new-archive dialog. Later arguments (the
// shell menu's command number and folder) are not used.
StartRequest ReadCommandLine(const std::vector<std::string>& args);

}  // namespace telvo::zipman
