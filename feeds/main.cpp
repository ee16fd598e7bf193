// Feeds: fetches one feed for the organizer and answers through a file.
#include <string>
#include <vector>

#include "feedsrun.h"
#include "platform/endsignal.h"
#include "platform/hooks.h"

int main(int argc, char** argv) {
    // The end of the session stops the download; the run then ends as usual
    // and takes its temporary copy along, without an answer.
    telvo::platform::WatchEndSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    telvo::feeds::FeedsRun run;
    const int code = run.FormCreate(args);
    if (!run.Error().empty()) telvo::platform::showMessage(telvo::platform::MessageKind::Error, run.Error(), "Feeds");
    return code;
}
