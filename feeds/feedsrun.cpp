#include "feedsrun.h"

#include <unistd.h>

#include <fstream>

#include "common/text.h"
#include "feedparser.h"
#include "page.h"
#include "platform/endsignal.h"
#include "platform/folders.h"

namespace telvo::feeds {

namespace {

const char* const kUseBasepath = "Use basepath\r\n";
const char* const kUseIcs = "Use ics\r\n";

// Removes the downloaded copy however the parse ends.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    ~TempFileGuard() { ::unlink(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string SizeText(size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string ToCrLfLines(std::string_view body) {
    std::string out;
    out.reserve(body.size() + body.size() / 32);
    size_t i = 0;
    while (i < body.size()) {
        size_t eol = body.find_first_of("\r\n", i);
        if (eol == std::string_view::npos) {
            out.append(body.substr(i));
            out += "\r\n";
            break;
        }
        out.append(body.substr(i, eol - i));
        out += "\r\n";
        i = eol + ((body[eol] == '\r' && eol + 1 < body.size() && body[eol + 1] == '\n') ? 2 : 1);
    }
    return out;
}

void FeedsRun::ReadArguments(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (StartsWith(arg, "-url:")) url = arg.substr(5);
        if (StartsWith(arg, "-color:")) FColor = arg.substr(7);
        if (StartsWith(arg, "-outfile:")) FOutFile = arg.substr(9);
    }
}

int FeedsRun::FormCreate(const std::vector<std::string>& args) {
    url.clear();
    FColor.clear();
    FOutFile.clear();
    writeFailed_ = false;
    error_.clear();
    ReadArguments(args);
    if (!url.empty() && !FColor.empty() && !FOutFile.empty())
        FetchFeed();
    else if (!FOutFile.empty())
        WriteMessagePage("*Parameters not specified");
    else
        return 2;
    return writeFailed_ ? 1 : 0;
}

void FeedsRun::WriteMessagePage(const std::string& text) {
    WriteOutput("<html><body>" + text + "</body></html>\r\n");
}

void FeedsRun::WriteOutput(const std::string& content) {
    try {
        if (FOutFile.empty()) throw std::runtime_error("No output file given");
        // The organizer polls for this file: it must appear complete.
        platform::WriteFileAtomic(FOutFile, content);
    } catch (const std::exception& e) {
        writeFailed_ = true;
        error_ = e.what();
    }
}

void FeedsRun::FetchFeed() {
    if (url.empty()) {
        WriteMessagePage("No URL Specified");
        return;
    }
    // "HTTP://" is the same scheme as "http://".
    if (url.size() < 4 || !SameText(url.substr(0, 4), "http")) {
        WriteMessagePage("http protocol not specified");
        return;
    }
    const std::string answer = Answer();
    // Ended by the session: the interrupted download has no answer.
    if (platform::EndSignalled()) return;
    WriteOutput(answer);
}

std::string FeedsRun::Answer() {
    try {
        HttpResult response = HttpGet(url, http_);
        // Sent back as "Use basepath", the organizer would load the whole
        // body into its page itself.
        if (response.tooLarge)
            return "<html><body>This feed is larger than " + SizeText(http_.maxBodyBytes) +
                   " and is not shown.</body></html>\r\n";
        if (!response.ok || response.body.empty()) return kUseBasepath;
        if (url.find(".ics") != std::string::npos) {
            platform::WriteFileAtomic(ChangeFileExt(FOutFile, ".ics"), ToCrLfLines(response.body));
            return kUseIcs;
        }
        if (FirstLineAsUtf8(response.body).find("<?xml version") == std::string::npos)
            return kUseBasepath;
        TempFileGuard temp(platform::CreateTempFile("temp", ".xml"));
        {
            std::ofstream out(temp.Path(), std::ios::binary | std::ios::trunc);
            out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
            if (!out.flush()) return kUseBasepath;
        }
        std::string().swap(response.body);
        FeedParser feed;
        feed.LoadFeedFile(temp.Path());
        feed.XMLFile().SetActive(false);
        return JoinLinesCrLf(RenderFeedLines(feed, FColor));
    } catch (const std::exception&) {
        return kUseBasepath;
    }
}

}  // namespace telvo::feeds
