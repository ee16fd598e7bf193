#pragma once
// Which component the archive manager runs for a kind, and which commands
// it offers for it. Both come from the kind descriptors (arckinds.h) and the
// components this build has, so a command that is enabled always finds its
// component.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "archive/engine/arcconsts.h"

namespace telvo::zipman {

// A writer or extractor class of the kind table by its published name
// ("TZipSplitter", "TUnZip"); the empty name is none. Any class a kind names
// is one, so a kind added to the table needs nothing here; the named
// constants are those the add dialog and the runs single out.
template <class Tag>
class ComponentClass {
public:
    constexpr ComponentClass() = default;
    constexpr explicit ComponentClass(const char* className) : name_(className ? className : "") {}
    constexpr const char* Name() const { return name_; }
    friend constexpr bool operator==(ComponentClass a, ComponentClass b) {
        return std::string_view(a.name_) == std::string_view(b.name_);
    }
    friend constexpr bool operator<(ComponentClass a, ComponentClass b) {
        return std::string_view(a.name_) < std::string_view(b.name_);
    }

private:
    const char* name_ = "";
};

namespace detail {
struct WriterClasses;
struct ExtractorClasses;
}  // namespace detail
struct Writer : ComponentClass<detail::WriterClasses> {
    using ComponentClass::ComponentClass;
    static const Writer None, Zip, ZipSplitter, Jar, Tar, GZip, Cab, Lha, Bh;
};
struct Extractor : ComponentClass<detail::ExtractorClasses> {
    using ComponentClass::ComponentClass;
    static const Extractor None, UnZip, UnJar, UnRar, UnCab, UnTar, UnGZip, UnLha, UnAce, UnBh, UUDecode;
};
// Test failures name the class.
void PrintTo(const Writer& writer, std::ostream* os);
void PrintTo(const Extractor& extractor, std::ostream* os);
inline constexpr Writer Writer::None{};
inline constexpr Writer Writer::Zip{"TZip"};
inline constexpr Writer Writer::ZipSplitter{"TZipSplitter"};
inline constexpr Writer Writer::Jar{"TJar"};
inline constexpr Writer Writer::Tar{"TTar"};
inline constexpr Writer Writer::GZip{"TGZip"};
inline constexpr Writer Writer::Cab{"TMakeCab"};
inline constexpr Writer Writer::Lha{"TLha"};
inline constexpr Writer Writer::Bh{"TBlakHole"};
inline constexpr Extractor Extractor::None{};
inline constexpr Extractor Extractor::UnZip{"TUnZip"};
inline constexpr Extractor Extractor::UnJar{"TUnJar"};
inline constexpr Extractor Extractor::UnRar{"TUnRar"};
inline constexpr Extractor Extractor::UnCab{"TUnCab"};
inline constexpr Extractor Extractor::UnTar{"TUnTar"};
inline constexpr Extractor Extractor::UnGZip{"TUnGZip"};
inline constexpr Extractor Extractor::UnLha{"TUnLha"};
inline constexpr Extractor Extractor::UnAce{"TUnACE"};
inline constexpr Extractor Extractor::UnBh{"TUnBh"};
inline constexpr Extractor Extractor::UUDecode{"TUUDecode"};

// The writer that adds to or deletes from an existing archive of the kind:
// zip archives go to the zip splitter, gzip has none.
Writer WriterFor(arc::TArcType kind);
// The kind whose writer adds to an archive of the kind (a zip is written by
// the splitter of the multi-volume kind); the archive is listed as what it
// then is.
arc::TArcType KindAfterWrite(arc::TArcType kind);
Extractor ExtractorFor(arc::TArcType kind);
// Testing runs the kind's extractor without output.
inline Extractor TesterFor(arc::TArcType kind);
// Whether this build has the writer (the writer choices of the add dialog
// for a new archive).
bool WriterBuilt(Writer writer);
// The published class names of the components ("TZipSplitter", "TUnZip").
inline const char* WriterClass(Writer writer) { return writer.Name(); }
inline const char* ExtractorClass(Extractor extractor) { return extractor.Name(); }

struct Enabling {
    bool close = false;     // "&Close", "Save &As...", "&Sort"
    bool add = false;       // Add button, "&Add Files"
    bool remove = false;    // "&Delete"
    bool extract = false;   // Extract, View/Run
    bool test = false;      // Test button, "&Test Archive..."
    bool comment = false;   // comment items
};
// With busy set (a job runs) nothing that touches the archive is offered.
Enabling EnableMenus(arc::TArcType kind, bool busy = false);

// --- box texts ---------------------------------------------------------

std::string FilesExtractedText(int count);
std::string DeletedText(int count);
std::string FilesCompressedText(int count);
// The count and, below it, the files that were not written, each with why
// (the first ten, then how many more).
std::string FilesCompressedText(int count, const std::vector<std::string>& notWritten);
std::string FilesAddedText(int count);
std::string FilesAddedText(int count, const std::vector<std::string>& notWritten);
// Lines of a box's list: the first ten, then how many more.
std::string ShortList(const std::vector<std::string>& lines);
// text, then below it the files that were not written, as FilesCompressedText.
std::string WithNotWritten(std::string text, const std::vector<std::string>& notWritten);
// The end of a run that left the archive as it was: that it was not written
// (created) or not changed, then why, a reason a line.
std::string NotWrittenText(const std::string& archive, bool created, const std::vector<std::string>& reasons);
// A list of files enciphered with a password: none was given (canceled),
// or none given opened it.
std::string ListNeedsPasswordText(const std::string& archive, bool canceled);
// New over an existing archive whose replacement could not be written.
inline constexpr const char* kEarlierPutBack = "The earlier archive of that name was put back.";
inline constexpr const char* kEarlierInTrash = "The earlier archive of that name is in the Trash.";
inline constexpr const char* kEarlierKept = "The earlier archive of that name is kept as it was.";
// Why New over an existing archive wrote nothing: the earlier one could not
// go to the Trash first (reason: the system's words).
std::string TrashRefusedText(const std::string& reason);
inline constexpr const char* kExtractNotSupported = "Extract not supported for this filetype.";
inline constexpr const char* kCompressNotSupported = "Compression not supported for this archive";
inline constexpr const char* kNoFilesToDelete = "No files selected to delete";
inline constexpr const char* kConfirmDelete = "Delete selected file(s)?";
inline constexpr const char* kOpenBeforeAdding = "Open archive before adding files";
inline constexpr const char* kAddWouldReplace =
    "Files cannot be added to this archive: it can only be written anew, which would not keep the files it holds.";
inline constexpr const char* kNoArchiveLoaded = "No archive loaded...";
inline constexpr const char* kAborting = "Aborting...";
// The New command's question for an existing file; what is no regular
// file (a pipe, a device) is not moved to the Trash, and it says so.
std::string OverwriteArchiveText(const std::string& fileName, bool regularFile);
// The writers' question before replacing an entry; sizes are 64-bit.
struct ReplaceSide {
    std::string fileName;
    int64_t size = 0;
    double date = 0;
    uint32_t attr = 0;
    std::string attrText;  // the writer's attribute text, "_" as filler
};
std::string ReplaceText(const ReplaceSide& old, const ReplaceSide& replacement);
// A size of the disk questions: thousands separators, "not available" when
// negative.
std::string DiskSizeText(int64_t size, const std::string& thousands = ",");
std::string ClearDiskText(const std::string& drive, int64_t required, int64_t free, int64_t total);
std::string NestedTarText(const std::string& fileName);
// The rate's thousands are grouped with the given separator (the locale's).
std::string ElapsedTimeText(double seconds, bool fromLister, int64_t totalBytes, const std::string& thousands = ",");

inline Extractor TesterFor(arc::TArcType kind) {
    return arc::CanTest(kind) ? ExtractorFor(kind) : Extractor::None;
}

}  // namespace telvo::zipman
