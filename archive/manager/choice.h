#pragma once
// Which component the archive manager runs for a kind, and which commands
// it offers for it. Both come from the kind descriptors (arckinds.h) and the
// components this build has, so a command that is enabled always finds its
// component.

#include <cstdint>
#include <string>

#include "archive/engine/arcconsts.h"

namespace telvo::zipman {

enum class Writer { None, Zip, ZipSplitter, Jar, Tar, GZip, Cab, Lha, Bh };
enum class Extractor { None, UnZip, UnJar, UnArj, UnRar, UnArc, UnCab, UnZoo, UnTar, UnGZip, UnLha, UnAce, UnBh, UUDecode };

// The writer that adds to or deletes from an existing archive of the kind:
// zip archives go to the zip splitter, gzip has none.
Writer WriterFor(arc::TArcType kind);
// The kind an archive is listed as once its writer ran (zip becomes the
// splitter's multi-volume kind).
arc::TArcType KindAfterWrite(arc::TArcType kind);
Extractor ExtractorFor(arc::TArcType kind);
// Testing runs the kind's extractor without output.
inline Extractor TesterFor(arc::TArcType kind);
// Whether this build has the writer (the writer choices of the add dialog
// for a new archive).
bool WriterBuilt(Writer writer);
// The published class names of the components ("TZipSplitter", "TUnZip").
const char* WriterClass(Writer writer);
const char* ExtractorClass(Extractor extractor);
// The writer of a published class name; None for any other name.
Writer WriterNamed(const char* className);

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
std::string FilesAddedText(int count);
inline constexpr const char* kExtractNotSupported = "Extract not supported for this filetype.";
inline constexpr const char* kCompressNotSupported = "Compression not supported for this archive";
inline constexpr const char* kNoFilesToDelete = "No files selected to delete";
inline constexpr const char* kConfirmDelete = "Delete selected file(s)?";
inline constexpr const char* kOpenBeforeAdding = "Open archive before adding files";
inline constexpr const char* kNoArchiveLoaded = "No archive loaded...";
inline constexpr const char* kAborting = "Aborting...";
inline constexpr const char* kUnableToDelete = "Main\nUnable to delete file";
// The New command's question for an existing file.
std::string OverwriteArchiveText(const std::string& fileName);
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
