#pragma once
// Listing an archive as a job (platform/job.h): the lister runs on the
// job's worker and its rows reach the window in batches; the archive's
// comment and the lister's prompts are questions the window answers.
//
//   face->start([s](platform::JobContext& ctx) { RunListing(s, ctx); });
//   // notices: ListBegin, ListRows..., ErrorRow..., ListEnd

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "archive/manager/listing.h"
#include "platform/job.h"

namespace telvo::arc {
class TZipCommon;
}

namespace telvo::zipman {

struct ListSettings {
    std::string archive;
    std::vector<std::string> fileSpec{"*.*"};
    bool recurseDirs = true;
    bool translateOemChar = true;
    bool showEmptyDirs = false;
};

// Notices.
struct ListBegin {
    arc::TArcType kind = arc::atNA;
};
struct ListRows {
    std::vector<EntryRow> rows;
};
struct ListEnd {
    arc::TArcType kind = arc::atNA;
    Totals totals;  // the lister's own totals
    // Why nothing could be listed (the message of the error row sent for
    // it): a missing file, one that does not open, one of no kind read here.
    std::string failure;
    // An enciphered list: the password it was read with, for the runs
    // that follow; or, when no password given opened it, the box's text.
    std::string password = {};
    std::string passwordFailure = {};
};
// A row of the error list.
struct ErrorRow {
    std::string className;
    std::string archive;
    std::string fileName;
    int code = 0;  // 0: an excluded file, no number
    std::string message;
    std::string extended;
};
ErrorRow MakeErrorRow(const std::string& className, const std::string& archive, const std::string& fileName,
                      const std::string& extended, int code);
ErrorRow ExcludedRow(const std::string& className, const std::string& archive, const std::string& fileName);

// Questions.
struct ArchiveCommentQuestion {
    using Answer = platform::Acknowledged;  // the comment was shown
    std::string comment;
};
struct CorruptHeaderQuestion {
    using Answer = bool;  // go on
};
struct NextVolumeQuestion {
    using Answer = std::string;  // the volume chosen
    std::string volumeName;
    int volumeId = 0;
};
struct DiskQuestion {
    using Answer = bool;  // inserted
    std::string text;
};
// A drive whose information cannot be read (text: the question).
struct DriveRetryQuestion {
    using Answer = bool;  // read it again
    std::string text;
};

// The first rows go out at once so the window paints early; later
// batches grow with the rows sent so far (a batch the window has to place
// before the shown rows moves them all), up to the largest.
inline constexpr size_t kFirstBatch = 64;
inline constexpr size_t kBatch = 4096;
inline constexpr size_t kLargestBatch = 32768;
// Every so many entries the name being read goes to the status bar.
inline constexpr size_t kStatusEvery = 512;

// The archive's zip comment, when it has one: the bytes from the comment's
// place to the end of the file.
std::string ReadZipComment(const std::string& archive, arc::TArcType kind, int64_t commentPos,
                           uint16_t commentLength);

void RunListing(const ListSettings& settings, platform::JobContext& ctx);

// Hands a cancel of the job to the component on the job's own thread. A
// cancel hook would run on the cancelling thread, where the component may
// already be gone or busy reporting; the components' callbacks call this.
bool RelayCancel(platform::JobContext& ctx, arc::TZipCommon& component);

// The volume and disk prompts of a component, as questions.
void WireVolumePrompts(arc::TZipCommon& component, platform::JobContext& ctx);
// A zip whose directory and end record are both missing: go on?
void WireCorruptHeaderPrompt(arc::TZipCommon& component, platform::JobContext& ctx);
// Whether to read an unreadable drive again, as a question.
void WireDriveRetryPrompt(arc::TZipCommon& component, platform::JobContext& ctx);

}  // namespace telvo::zipman
