#include "feedexchange.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/text.h"
#include "platform/folders.h"
#include "platform/launcher.h"

namespace telvo {

namespace {

const char* const kUseIcs = "Use ics";
const char* const kUseBasepath = "Use basepath";

bool IsLocalPath(const std::string& address) {
    return StartsText("/", address) || StartsText("~/", address);
}

std::string LocalPath(const std::string& address) {
    if (StartsText("~/", address))
        if (const char* home = std::getenv("HOME")) return std::string(home) + address.substr(1);
    return address;
}

// Deletes path; the error when it is still there afterwards, else 0.
int Delete(const std::string& path) {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

}  // namespace

std::string NewFeedOutputFile() {
    // A folder of its own holds the name for the gadget's life; Feeds
    // writes its outputs into it through temporary files of its own.
    std::string folder = platform::TempFolder() + "feed-XXXXXX";
    if (!::mkdtemp(folder.data()))
        throw std::runtime_error(std::string("No folder for the feed output: ") + std::strerror(errno));
    return folder + "/feed.htm";
}

std::string FeedCalendarFile(const std::string& outputFile) { return ChangeFileExt(outputFile, ".ics"); }

bool FeedsFetches(const std::string& address) { return !IsLocalPath(address); }

std::vector<std::string> FeedsArguments(const std::string& address, const std::string& color,
                                        const std::string& outputFile) {
    return {"-url:" + address, "-color:" + color, "-outfile:" + outputFile};
}

std::string ClearFeedOutputs(const std::string& outputFile) {
    for (const std::string& path : {outputFile, FeedCalendarFile(outputFile)})
        if (const int error = Delete(path))
            return "The old feed output " + path + " could not be deleted: " + std::strerror(error);
    return {};
}

std::string StartFeedDownload(const std::string& address, const std::string& color, const std::string& outputFile) {
    if (std::string problem = ClearFeedOutputs(outputFile); !problem.empty()) return problem;
    if (!FeedsFetches(address)) {
        try {
            platform::WriteFileAtomic(outputFile, std::string(kUseIcs) + "\r\n");
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    const std::string program = platform::ProgramFolder() + "feeds";
    if (!platform::CurrentLauncher().StartProgram(program, FeedsArguments(address, color, outputFile)))
        return program + " could not be started.";
    return {};
}

FeedAnswer ReadFeedAnswer(const std::string& outputFile) {
    FeedAnswer answer;
    if (!platform::FileExists(outputFile)) return answer;
    std::ifstream in(outputFile, std::ios::binary);
    if (!in) return answer;
    std::getline(in, answer.firstLine);
    while (!answer.firstLine.empty() && (answer.firstLine.back() == '\r' || answer.firstLine.back() == '\n'))
        answer.firstLine.pop_back();
    if (answer.firstLine.find(kUseIcs) != std::string::npos)
        answer.kind = FeedAnswerKind::Calendar;
    else if (answer.firstLine.find(kUseBasepath) != std::string::npos)
        answer.kind = FeedAnswerKind::Address;
    else
        answer.kind = FeedAnswerKind::Page;
    return answer;
}

std::string FeedCalendarOf(const std::string& outputFile, const std::string& address) {
    const std::string saved = FeedCalendarFile(outputFile);
    if (platform::FileExists(saved)) return saved;
    if (IsLocalPath(address) && platform::FileExists(LocalPath(address))) return LocalPath(address);
    return {};
}

void RemoveFeedOutputs(const std::string& outputFile) {
    std::remove(outputFile.c_str());
    std::remove(FeedCalendarFile(outputFile).c_str());
    // The folder NewFeedOutputFile made goes once it is empty.
    const std::string folder = outputFile.substr(0, outputFile.rfind('/'));
    if (folder.rfind(platform::TempFolder() + "feed-", 0) == 0) ::rmdir(folder.c_str());
}

}  // namespace telvo
