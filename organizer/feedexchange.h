#pragma once
// The organizer's side of the exchange with Feeds, the program that fetches
// one feed and writes one output file: where that file goes, how Feeds is
// started, and what its answer says. The feed gadgets poll with these.
//
//   const std::string out = NewFeedOutputFile();
//   if (std::string problem = StartFeedDownload(address, "#FFEEDD", out); !problem.empty()) ...;
//   ... later, on each poll:
//   FeedAnswer answer = ReadFeedAnswer(out);   // Missing until Feeds is done
//   ... when the gadget goes:
//   RemoveFeedOutputs(out);
//
// Feeds renames its output into place, so an output that exists is whole.

#include <string>
#include <vector>

namespace telvo {

// A new output path in a folder of its own in the private temporary
// folder; no output file is made. Throws std::runtime_error when the folder
// cannot be made.
std::string NewFeedOutputFile();

// The calendar file Feeds saves beside its output for a ".ics" address.
std::string FeedCalendarFile(const std::string& outputFile);

// True for an address Feeds fetches or answers with its message page:
// anything but a local path ("/..." or "~/..."). "http" and "https" count
// in any case; "file:" addresses are Feeds' to refuse.
bool FeedsFetches(const std::string& address);

// The argument vector Feeds reads (each value is the rest of its argument).
std::vector<std::string> FeedsArguments(const std::string& address, const std::string& color,
                                        const std::string& outputFile);

// Deletes the output of an earlier download and its calendar file. Answers
// the message for the user when one of them stays: a download then must not
// start, or the old answer would be shown as the new one.
std::string ClearFeedOutputs(const std::string& outputFile);

// Starts a download: the old outputs go, then Feeds is started by argv from
// the program folder; a local calendar path needs no Feeds, so the answer
// "Use ics" is written at once. Answers the message for the user when the
// download could not start; empty when it did.
std::string StartFeedDownload(const std::string& address, const std::string& color, const std::string& outputFile);

enum class FeedAnswerKind {
    Missing,   // Feeds has not answered (yet)
    Calendar,  // "Use ics": the calendar file (or the local address) holds it
    Address,   // "Use basepath": show the address itself
    Page,      // the page Feeds wrote, or its message page
};

struct FeedAnswer {
    FeedAnswerKind kind = FeedAnswerKind::Missing;
    std::string firstLine;  // without its line end
};

// Reads the output's first line.
FeedAnswer ReadFeedAnswer(const std::string& outputFile);

// The calendar a "Use ics" answer means: Feeds' calendar file, else, for a
// local address, the address itself; empty when neither exists.
std::string FeedCalendarOf(const std::string& outputFile, const std::string& address);

// The gadget goes: both outputs are deleted, and the output's own folder.
void RemoveFeedOutputs(const std::string& outputFile);

}  // namespace telvo
