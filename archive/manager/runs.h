#pragma once
// The archive manager's component runs other than listing, each as a job
// operation (platform/job.h): extract, test and delete. Each acts on
// exactly the entries it is given (stored names, never masks) or on the
// mask when none are given; each sends progress, status texts and error
// rows as notices and asks the window through questions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "archive/manager/choice.h"
#include "platform/job.h"

namespace telvo::arc {
class TZipCommon;
class TCustomDClass;
class TCustomCClass;
}  // namespace telvo::arc

namespace telvo::zipman {

// The extractor of the kind with the window's settings; null when Extract
// refuses the kind.
std::unique_ptr<arc::TCustomDClass> MakeExtractor(arc::TArcType kind);
std::unique_ptr<arc::TCustomCClass> MakeWriter(Writer which);
// The class name the error list shows for a component.
std::string ExtractorName(Extractor which);
std::string WriterName(Writer which);

// What every run reports the same way: error rows, excluded files,
// progress (with the job's cancel handed on), pass-phrase questions and
// the elapsed time.
void WireCommon(arc::TZipCommon& component, const std::string& className, const std::string& archive,
                platform::JobContext& ctx);
// Passes a writer's reports on and keeps, each once, those about its
// archive as a whole (it could not be opened, written or put in place) as
// lines for the box at the end of the run.
void KeepArchiveReasons(arc::TZipCommon& writer, std::vector<std::string>& reasons);
// The size of a file, -1 when it cannot be read.
int64_t FileSizeOf(const std::string& path);

// Notices.
struct RunProgress {
    int byFile = 0, byArchive = 0;
};
struct RunStatus {
    std::string text;
};
// A component's OnElapsedTime, a question; the window shows it while
// "Display ElapsedTime" is ticked.
struct RunElapsed {
    using Answer = platform::Acknowledged;
    double seconds = 0;
    bool fromLister = false;
    int64_t totalBytes = 0;  // the component's whole-operation bytes
};
// An entry an extraction skipped or failed to write whole, and why: what
// its rows in the error list say.
struct EntryFailure {
    std::string entry;   // below the target folder; as reported when not there
    std::string reason;  // the message, its detail in brackets
};
struct RunEnd {
    int count = 0;  // entries written, tested or deleted
    std::vector<EntryFailure> failures = {};  // an extraction's, in the order reported
    std::vector<std::string> reasons = {};    // a delete's: why the archive was not written
};
// The box after an extraction: "Files Extracted: " and the count, then the
// entries skipped or failed under their reasons (the first few; all of them
// are in the error list).
std::string ExtractEndText(const RunEnd& end);
inline constexpr size_t kFailuresShown = 15;

// Questions.
struct OverwriteReply {
    enum Kind { Yes, No, Cancel } kind = Cancel;
    std::string outputName;     // a new name for the output, empty: as asked
    bool dontAskAgain = false;  // the answer holds for every later file
};
struct OverwriteQuestion {
    using Answer = OverwriteReply;
    std::string existing;   // the output file
    std::string entry;      // the stored name
    int64_t existingSize = 0, entrySize = 0;
    double existingDate = 0;  // the output file's last write
    // The entry's date as listed; 0: not known (the window fills it from
    // the list, which read the same headers).
    double entryDate = 0;
};
// The local time of a file's last write; 0 when it cannot be read.
double FileDateOf(const std::string& path);
// A gzip found to hold a tar: unpack the tar as well?
struct ExtractNestedTarQuestion {
    using Answer = bool;
    std::string fileName;
};
struct PasswordQuestion {
    using Answer = std::string;
    std::string fileName;  // as the component names it
    // The password given for it last time did not fit.
    bool wrong = false;
};
// The box's prompt: the file-name part in lower case and, asked again,
// that the last password was wrong.
std::string PasswordPrompt(const PasswordQuestion& question);

struct ExtractSettings {
    std::string archive;
    arc::TArcType kind = arc::atNA;
    std::vector<std::string> entries;  // stored names; empty: every entry the mask takes
    std::string mask = "*.*";
    std::string extractDir;            // empty: the archive's folder
    bool useStoredDirs = true;
    arc::TDateAttribute dateAttribute = arc::daFileDate;
    bool confirmOverwrites = true;
    bool restoreFileAttr = false;
    bool createStoredDirs = false;
    bool recurseDirs = true;
    bool translateOemChar = true;
    // Tried before anyone is asked: the one the list was read with.
    std::vector<std::string> passwords;
};
// Extracts (or, with test, decodes without writing); the count is in RunEnd.
void RunExtract(const ExtractSettings& settings, bool test, platform::JobContext& ctx);

struct DeleteSettings {
    std::string archive;
    arc::TArcType kind = arc::atNA;
    std::vector<std::string> entries;  // stored names
    bool translateOemChar = true;
};
void RunDelete(const DeleteSettings& settings, platform::JobContext& ctx);

}  // namespace telvo::zipman
