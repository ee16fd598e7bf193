/*
 * Turns entries reported by the lister into EntryRow values, then renders, compares and totals
 * them for the list. CellText and CompareRows switch on the same Column values, and
 * SortState::Less calls CompareRows with the column it remembers. SumRows and ListerTotals both
 * derive the ratio through arc::Ratio64, which StatusPanels then formats. ReadCommandLine looks at
 * the first argument only.
 */
#include "archive/manager/listing.h"

#include <langinfo.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "archive/engine/arcutil.h"
#include "archive/formats/ziprun.h"
#include "common/datetime.h"
#include "common/text.h"

namespace telvo::zipman {

const ColumnInfo& ColumnOf(int column) {
    static const std::array<ColumnInfo, kColumnCount> columns{{
        {"FileName", 120, false},
        {"Date / Time", 110, false},
        {"Size", 75, true},
        {"Packed", 70, true},
        {"Ratio", 75, true},
        {"Folder", 150, false},
        {"File Type", 80, false},
        {"VolumeID", 70, false},
    }};
    // An out-of-range column falls back to the FileName column instead of reading past the array.
    // A negative column also falls back, because its size_t cast is huge.
    return columns[size_t(column) < columns.size() ? size_t(column) : 0];
}

EntryRow RowFromEntry(const arc::TCurrentEntry& entry, int64_t offset) {
    EntryRow row;
    row.name = ExtractFileName(entry.FileName);
    row.folder = ExtractFilePath(entry.FileName);
    row.date = entry.FileDate;
    row.size = entry.UnpackedSize;
    row.packed = entry.PackedSize;
    row.ratio = entry.CompressionRatio;
    row.volume = entry.EntryVolume;
    row.offset = offset;
    row.encrypted = entry.Encrypted;
    // A link is never marked as a program, whatever mode bits it carries, and only a link
    // allocates the shared target string.
    row.program = !entry.Link && arc::RunsAsProgram(entry.FileName, entry.UnixMode);
    if (entry.Link) row.link = std::make_shared<const std::string>(entry.LinkTarget);
    return row;
}

std::string DateText(arc::TDateTime date, char dateSeparator, char timeSeparator) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(date, y, mo, d);
    DecodeTime(date, h, mi, s, ms);
    // Maps hours to a 12-hour clock: 0 becomes 12 am, 13 becomes 1 pm, and 12 stays 12 pm.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    char buf[40];
    // The year is cut to two digits, and the double modulo keeps a negative year in 0..99. For
    // example, -5 gives (-5 + 100) % 100 = 95.
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d %02d%c%02d %s", mo, dateSeparator, d, dateSeparator,
                  ((y % 100) + 100) % 100, h12, timeSeparator, mi, h < 12 ? "am" : "pm");
    return buf;
}

// Returns the first character outside a conversion that is neither alphanumeric nor a space. For
// "%m/%d/%y" that is '/', and for "%H.%M" it is '.'. A composite conversion such as %D gives its
// own separator directly.
char PatternSeparator(const std::string& pattern, char fallback) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%') {
            // Skips an E or O modifier (as in %Ex), so the letter examined next is the conversion
            // itself.
            if (++i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) ++i;
            if (i >= pattern.size()) break;
            // Composite conversions carry their own separator.
            if (pattern[i] == 'T' || pattern[i] == 'R' || pattern[i] == 'r') return ':';
            if (pattern[i] == 'D') return '/';
            if (pattern[i] == 'F') return '-';
            // Any other conversion letter is passed over, %% included, so a literal percent never
            // counts as the separator.
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') return c;
    }
    return fallback;
}

DateSeparators LocaleDateSeparators() {
    // Reads the formats of whatever LC_TIME locale the process has set. In the C locale these are
    // %m/%d/%y and %H:%M:%S, giving '/' and ':'.
    return {PatternSeparator(::nl_langinfo(D_FMT), '/'), PatternSeparator(::nl_langinfo(T_FMT), ':')};
}

std::string FallbackTypeName(const std::string& fileName) {
    std::string ext = ExtractFileExt(fileName);
    // The leading dot is dropped, so "a.txt" gives "TXT File", while an empty extension gives just
    // " File".
    if (!ext.empty()) ext.erase(0, 1);
    return UpperCase(ext) + " File";
}

std::string CellText(const EntryRow& row, int column) {
    switch (column) {
        case colName: return row.name;
        case colDate: {
            // The separators are read from the locale again for every date cell, and nothing is
            // cached.
            const DateSeparators seps = LocaleDateSeparators();
            return DateText(row.date, seps.date, seps.time);
        }
        case colSize: return std::to_string(row.size);
        case colPacked: return std::to_string(row.packed);
        case colRatio: return std::to_string(row.ratio) + "%";
        case colFolder: return row.folder;
        case colType:
            // A link with an empty target shows plain "Link". Any other link names its target.
            if (row.link) return row.link->empty() ? "Link" : "Link to " + *row.link;
            return FallbackTypeName(row.name);
        case colVolume: return row.volume;
        default: return {};
    }
}

namespace {
template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}
}  // namespace

int CompareRows(const EntryRow& a, const EntryRow& b, int column) {
    switch (column) {
        // Numbers and dates compare by value. The type column compares extensions only, so two
        // names with the same extension tie. Any unknown column falls back to the name.
        case colDate: return Sign(a.date, b.date);
        case colSize: return Sign(a.size, b.size);
        case colPacked: return Sign(a.packed, b.packed);
        case colRatio: return Sign(a.ratio, b.ratio);
        case colFolder: return CompareTextUtf8(a.folder, b.folder);
        case colType: return CompareText(ExtractFileExt(a.name), ExtractFileExt(b.name));
        case colVolume: return CompareTextUtf8(a.volume, b.volume);
        default: return CompareTextUtf8(a.name, b.name);
    }
}

void SortState::Click(int column) {
    // A repeated click flips the direction. Because a fresh state is colName descending, a first
    // click on the name column turns it ascending.
    if (column == column_) {
        ascending_ = !ascending_;
    } else {
        column_ = column;
        ascending_ = true;
    }
}

bool SortState::Less(const EntryRow& a, const EntryRow& b) const {
    const int c = CompareRows(a, b, column_);
    // Rows that compare equal give false in both directions, so std::stable_sort keeps them in
    // their existing order.
    return ascending_ ? c < 0 : c > 0;
}

Totals SumRows(const std::vector<EntryRow>& rows, const std::vector<int>& indexes) {
    Totals t;
    auto add = [&t](const EntryRow& r) {
        ++t.files;
        t.packed += r.packed;
        t.unpacked += r.size;
    };
    // An empty index list means all rows. Indexes outside rows are skipped and not counted.
    if (indexes.empty()) {
        for (const EntryRow& r : rows) add(r);
    } else {
        for (int i : indexes)
            if (i >= 0 && size_t(i) < rows.size()) add(rows[size_t(i)]);
    }
    t.ratio = arc::Ratio64(t.unpacked, t.packed);
    return t;
}

Totals ListerTotals(int64_t files, int64_t packed, int64_t unpacked) {
    return Totals{files, packed, unpacked, arc::Ratio64(unpacked, packed)};
}

std::vector<std::string> StatusPanels(arc::TArcType kind, const Totals& totals) {
    const char* name = arc::ArcTypeNames[kind];  // null for a value no kind has
    // The kind panel stays blank while there are no files, or when the kind has no name.
    return {
        totals.files > 0 && name ? name : "",
        "Files: " + std::to_string(totals.files),
        "Packed: " + std::to_string(totals.packed),
        "Unpacked: " + std::to_string(totals.unpacked),
        "Ratio: " + std::to_string(totals.ratio) + "%",
    };
}

StartRequest ReadCommandLine(const std::vector<std::string>& args) {
    StartRequest r;
    if (args.empty()) return r;
    const std::string& first = args.front();
    std::error_code ec;
    // is_regular_file is given an error_code, so a missing or unreadable path yields false and
    // nothing is thrown.
    const bool isFile = !first.empty() && std::filesystem::is_regular_file(first, ec);
    // A name containing ".zip" is still opened even when no such file exists yet.
    if (isFile || ContainsText(first, ".zip")) {
        // Kept absolute: the window never changes the current folder.
        std::filesystem::path p = std::filesystem::absolute(first, ec);
        // When absolute() fails, the argument is kept as given. Otherwise dot segments are removed
        // lexically, so "/a/b/../c.zip" becomes "/a/c.zip" without links being resolved.
        r.open = ec ? first : p.lexically_normal().string();
    } else {
        // An empty first argument, or a name that is neither a regular file nor contains ".zip",
        // asks for a new archive. With no arguments at all, neither field is set.
        r.newArchive = true;
    }
    return r;
}

}  // namespace telvo::zipman
