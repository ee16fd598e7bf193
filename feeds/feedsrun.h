#pragma once
// One run of the Feeds program: read "-url:", "-color:" and "-outfile:",
// fetch the address and answer through the output file with the feed page,
// a one-line message page, "Use ics" or "Use basepath".

#include <string>
#include <vector>

#include "http.h"

namespace telvo::feeds {

class FeedsRun {
public:
    explicit FeedsRun(HttpOptions http = {}) : http_(std::move(http)) {}

    // The whole run; returns the process exit code (0 when an answer was
    // written).
    int FormCreate(const std::vector<std::string>& args);
    // Why the answer could not be written (empty when it was); the program
    // shows it, the run itself shows nothing.
    const std::string& Error() const { return error_; }
    void ReadArguments(const std::vector<std::string>& args);
    void FetchFeed();
    void WriteMessagePage(const std::string& text);

    std::string url;
    std::string FColor;
    std::string FOutFile;

private:
    // The answer for the current address, computed before anything is written.
    std::string Answer();
    void WriteOutput(const std::string& content);

    HttpOptions http_;
    bool writeFailed_ = false;
    std::string error_;
};

// The lines of a body split at CR LF, CR or LF, each written back with CR LF
// (a final line break adds no empty line).
std::string ToCrLfLines(std::string_view body);

}  // namespace telvo::feeds
