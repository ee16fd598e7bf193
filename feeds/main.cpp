// Feeds: fetches one feed for the organizer and answers through a file.
#include <string>
#include <vector>

#include "feedsrun.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    telvo::feeds::FeedsRun run;
    return run.FormCreate(args);
}
