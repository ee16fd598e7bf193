/*
 * Maps each archive kind to its writer and extractor class through the kind descriptors, turns
 * those and the kind's capabilities into the menu enabling, and builds the texts of the manager's
 * boxes. WriterFor, KindAfterWrite and ExtractorFor each look up the kind's descriptor and fall
 * back to None, or to the kind itself, when the descriptor or a capability is missing. EnableMenus
 * combines them, so an enabled command finds its component. The text builders only format their
 * arguments: the count texts share ShortList through WithNotWritten, and the disk and elapsed-time
 * texts share DiskSizeText.
 */
#include "archive/manager/choice.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>

#include "archive/engine/arckinds.h"
#include "archive/manager/cmdruns.h"
#include "archive/manager/listing.h"

namespace telvo::zipman {

using namespace arc;

// None has an empty name, so it prints as "(none)" rather than nothing.
void PrintTo(const Writer& writer, std::ostream* os) { *os << (*writer.Name() ? writer.Name() : "(none)"); }
void PrintTo(const Extractor& extractor, std::ostream* os) {
    *os << (*extractor.Name() ? extractor.Name() : "(none)");
}

// None is refused before the lookup; any other writer counts only when WriterClassNamed finds its
// class name.
bool WriterBuilt(Writer writer) { return writer != Writer::None && WriterClassNamed(WriterClass(writer)); }

Writer WriterFor(TArcType kind) {
    const TKindType* t = KindTypeOf(kind);
    // The kind needs a descriptor, a writer class and the kcAdd capability; a kind whose table
    // names a writer but lacks kcAdd still gets None.
    return t && t->Writer && (t->Caps & kcAdd) ? Writer(t->Writer->Name) : Writer::None;
}

TArcType KindAfterWrite(TArcType kind) {
    const TKindType* t = KindTypeOf(kind);
    // AfterWrite is used only when it is set (not atNA); an unknown kind, or one without it, is
    // returned unchanged.
    return t && t->AfterWrite != atNA ? t->AfterWrite : kind;
}

Extractor ExtractorFor(TArcType kind) {
    const TKindType* t = KindTypeOf(kind);
    // A kind left to its stub gets no extractor even when the table names one, and so does a kind
    // without kcExtract.
    if (!t || !(t->Caps & kcExtract) || !t->Extractor || t->LeftToItsStub) return Extractor::None;
    return Extractor(t->Extractor->Name);
}

Enabling EnableMenus(TArcType kind, bool busy) {
    Enabling e;
    // A running job or a kind that is no archive returns the Enabling defaults, all false.
    if (busy || !IsArchiveType(kind)) return e;
    e.close = true;
    // Only an archive its writer can rewrite (delete from) takes later
    // additions: a cabinet is written whole by New.
    const bool writable = WriterFor(kind) != Writer::None && KindCan(kind, kcDelete);
    e.add = writable;
    e.remove = writable;
    e.extract = ExtractorFor(kind) != Extractor::None;
    e.test = TesterRuns(kind);
    // Both the kind's kcComment capability and SupportsComments must agree before the comment
    // items are offered.
    e.comment = KindCan(kind, kcComment) && SupportsComments(kind);
    return e;
}

std::string FilesExtractedText(int count) { return "Files Extracted: " + std::to_string(count); }
std::string DeletedText(int count) { return "Deleted : " + std::to_string(count) + " files"; }
std::string FilesCompressedText(int count) { return "Files Compressed: " + std::to_string(count); }
std::string ShortList(const std::vector<std::string>& lines) {
    // Example: 13 lines give the first ten joined by newlines, then "... and 3 more"; no lines
    // give an empty string.
    constexpr size_t kShown = 10;
    std::string text;
    for (size_t i = 0; i < lines.size() && i < kShown; ++i) text += (i ? "\n" : "") + lines[i];
    if (lines.size() > kShown) text += "\n... and " + std::to_string(lines.size() - kShown) + " more";
    return text;
}

std::string WithNotWritten(std::string text, const std::vector<std::string>& notWritten) {
    // When every file was written, the plain count text comes back unchanged.
    if (notWritten.empty()) return text;
    return text + "\n\nNot written: " + std::to_string(notWritten.size()) + "\n" + ShortList(notWritten);
}

std::string FilesCompressedText(int count, const std::vector<std::string>& notWritten) {
    return WithNotWritten(FilesCompressedText(count), notWritten);
}
std::string FilesAddedText(int count) { return "Files added/revised: " + std::to_string(count); }
std::string FilesAddedText(int count, const std::vector<std::string>& notWritten) {
    return WithNotWritten(FilesAddedText(count), notWritten);
}

std::string NotWrittenText(const std::string& archive, bool created, const std::vector<std::string>& reasons) {
    std::string text = FileOf(archive) + (created ? " was not written." : " was not changed.");
    // A blank line separates the heading from the reasons only when there are reasons.
    if (!reasons.empty()) text += "\n";
    for (const std::string& reason : reasons) text += "\n" + reason;
    return text;
}

std::string ListNeedsPasswordText(const std::string& archive, bool canceled) {
    return "The list of files in " + FileOf(archive) + " is enciphered: " +
           (canceled ? "it needs a password to be shown." : "the password given does not open it.");
}

std::string TrashRefusedText(const std::string& reason) {
    return "Unable to move the earlier archive to the Trash" + (reason.empty() ? "" : ": " + reason);
}

std::string OverwriteArchiveText(const std::string& fileName, bool regularFile) {
    return fileName + ": already exists...\n\nOVERWRITE?\n" +
           (regularFile ? "(will be moved to the Trash)"
                        : "(it is not a regular file: it stays, and no archive is written in its place)");
}

std::string ReplaceText(const ReplaceSide& old, const ReplaceSide& replacement) {
    auto side = [](const ReplaceSide& s) {
        return "   " + s.fileName + "\n   Size: " + std::to_string(s.size) + "\n   Date: " + DateText(s.date) +
               "\n   Attr: " + s.attrText + "  (" + std::to_string(s.attr) + ")";
    };
    return "REPLACE:\n" + side(old) + "\n\nWITH:\n" + side(replacement);
}

std::string DiskSizeText(int64_t size, const std::string& thousands) {
    // Negative sizes (such as -1) mean the system gave no figure.
    if (size < 0) return "not available";
    std::string digits = std::to_string(size), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that starts a group of three from the right. Example:
        // "1234567" has seven digits, so one goes before the digits at i = 1 and i = 4, giving
        // "1,234,567"; 0 gives "0".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += thousands;
        out += digits[i];
    }
    return out;
}

std::string ClearDiskText(const std::string& drive, int64_t required, int64_t free, int64_t total) {
    return "Drive: " + drive + "\nRequired space: " + DiskSizeText(required) +
           "\nFree space   : " + DiskSizeText(free) + "\nDisk capacity: " + DiskSizeText(total) +
           "\n\nInsert coding for floppy format or erase files here...\n\n"
           "NOTE: In this demo, you'll have to select cancel or\n"
           "manually erase the files from the diskette before\npressing Ok\n\n(OnClearDiskette event...)";
}

std::string NestedTarText(const std::string& fileName) {
    return "OnNestedTarFile Event (main)\n\nFile: " + fileName +
           "\nCompressed file is a tar archive.\n\nDecompress the tar archive?";
}

std::string ElapsedTimeText(double seconds, bool fromLister, int64_t totalBytes, const std::string& thousands) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Seconds: %g", seconds);
    std::string text = buf;
    // A lister run shows only the seconds.
    if (!fromLister) {
        // With zero or negative seconds the byte count itself stands for the rate, avoiding a
        // division by zero. Example: 3000 bytes in 2 s give 1500, shown as "1,500".
        const double rate = seconds > 0 ? double(totalBytes) / seconds : double(totalBytes);
        text += "\nBytesPerSec: " + DiskSizeText(int64_t(std::llround(rate)), thousands);
    }
    return text + "\n\nOnElapsedTime event";
}

}  // namespace telvo::zipman
