#pragma once
// The archive manager's remaining component runs as job operations
// (platform/job.h): the integrity test, View/Run, encoding, and reading and
// committing comments. Like runs.h they send progress, status texts and
// error rows as notices and ask the window through questions.
//
//   face->start([s](platform::JobContext& ctx) { RunTest(s, ctx); });
//   // notices: TestRow..., TestArchiveChanged, ErrorRow..., TestEnd

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "archive/manager/runs.h"
#include "platform/job.h"

namespace telvo::arc {
class TZipRun;
}

namespace telvo::zipman {

// --- test -----------------------------------------------------------------------

// Whether the tester runs for the kind. The Test command is offered exactly
// then, so an enabled button never ends in "unsupported".
bool TesterRuns(arc::TArcType kind);

struct TestSettings {
    std::string archive;
    std::vector<std::string> entries;  // stored names, taken exactly
    std::vector<std::string> masks;    // used when no entries are given; none: all
    bool recurseDirs = true;
    bool translateOemChar = true;
};
// Splits a mask text at "," and ";" (blanks around a mask dropped).
std::vector<std::string> SplitMasks(const std::string& text);

// Notices.
struct TestRow {  // one verdict per entry
    std::string fileName;
    bool pass = false;
};
std::string TestLine(const TestRow& row);
struct TestLines {  // lines for the result list (a damaged header)
    std::vector<std::string> lines;
};
// The tester moved on to the tar it unpacked from a gzip into a temporary
// file of its own.
struct TestArchiveChanged {
    std::string archive;
    arc::TArcType kind = arc::atNA;
};
struct TestVolume {  // the volume being tested
    std::string name;
};
// The tar a test unpacked from a gzip into a temporary file, held locked
// so that no component's sweep of stale temporary files takes it while the
// window still offers it.
class UnpackedTar {
public:
    explicit UnpackedTar(std::string path);
    ~UnpackedTar();
    UnpackedTar(const UnpackedTar&) = delete;
    UnpackedTar& operator=(const UnpackedTar&) = delete;
    const std::string& Path() const { return path_; }
    // Deletes the file while the name still leads to the file held: never
    // any other file.
    bool Delete();

private:
    std::string path_;
    int fd_ = -1;
};

struct TestEnd {
    int count = 0;
    bool cancelled = false;
    std::shared_ptr<UnpackedTar> unpackedTar;  // null when none was made
};

// Questions.
struct NestedTarQuestion {
    using Answer = bool;  // unpack and test the tar
    std::string fileName;
};
std::string TestNestedTarText(const std::string& fileName);
// The result lines for a damaged header: which of the headers is missing.
std::vector<std::string> CorruptHeaderLines(uint8_t headFlag);  // bits of THeaderType

void RunTest(const TestSettings& settings, platform::JobContext& ctx);

// The question the main window asks after a test unpacked a tar from a gzip.
std::string DisplayTarText(const std::string& tar);

// --- View/Run ----------------------------------------------------------------

struct ViewRunSettings {
    std::string archive;
    std::string entry;         // the stored name to start
    bool allFiles = false;     // extract every entry first
    bool restoreDirs = true;   // keep stored folders
    bool executeAndWait = true;
    std::string commandLine;   // parameters, split like a command line
    bool translateOemChar = true;
    // Whether the desktop has a program for a document (unset: assumed).
    std::function<bool(const std::string& document)> canOpen;
    // Told, on a thread of its own, when the desktop's program for a
    // document could not show it after the run had ended.
    std::function<void(const std::string& document)> notShownLater;
};
// The entry was extracted but is a document the desktop has no program
// for: nothing was started.
struct ViewRunNoProgram {
    std::string document;  // the extracted copy
};
// The desktop's program for the document ended without showing it: it
// could not be started.
struct ViewRunNotShown {
    std::string document;  // the extracted copy
};
// Extracts into the run component's private folder and starts the entry;
// RunEnd's count is 1 when it was started. The component keeps the folder
// (and so the extracted files) until it goes away.
void RunViewRun(arc::TZipRun& run, const ViewRunSettings& settings, platform::JobContext& ctx);

// --- encode ----------------------------------------------------------------------

struct EncodeSettings {
    std::string input;
    std::string output;
    int kBytesPerVolume = 0;
    bool writeTable = false;
    bool xx = false;  // XX instead of UU
};
// Input and output are compared with SameFile (fileops.h): by device and
// inode when both exist, else by their normalised names.
inline constexpr const char* kSameInOut = "Error: infile and outfile are the same";
// The output name for an input: its extension replaced.
std::string EncodedName(const std::string& input, const std::string& ext);

// Question.
struct EncodeExistsQuestion {
    enum Reply { Overwrite, Skip, Cancel, Ignore };
    using Answer = Reply;
    std::string fileName;
};
std::string EncodeExistsText(const std::string& fileName);

void RunEncode(const EncodeSettings& settings, platform::JobContext& ctx);

// --- comments ---------------------------------------------------------------------

// The comments of a zip archive as loaded: one per entry, and the archive's.
struct CommentSet {
    std::vector<std::string> names;
    std::vector<std::string> comments;
    std::string archiveComment;
};
// Whether the comment editor loads the kind (zip, self-extracting and
// multi-volume zip alike).
bool CommentsEditable(arc::TArcType kind);
// Notice: the archive's comments (nothing is sent when it cannot be read).
struct CommentsLoaded {
    CommentSet set;
};
void RunLoadComments(const std::string& archive, platform::JobContext& ctx);

struct CommentChanges {
    std::string archive;
    std::map<int, std::string> entries;  // by index; each with its name
    std::map<int, std::string> names;
    std::optional<std::string> archiveComment;
    bool Empty() const { return entries.empty() && !archiveComment; }
};
// Writes the changes in one rewrite of the directory; RunEnd's count is 1
// when the archive was written. An entry whose name no longer matches (the
// archive changed meanwhile) stops the commit with an error row.
void RunCommitComments(const CommentChanges& changes, platform::JobContext& ctx);

}  // namespace telvo::zipman
