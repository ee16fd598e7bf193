// Loads one feed file and writes its page, as the program does after the
// download. Usage: feeds_bench FILE [RUNS]; prints the fastest run in ms.
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "feedparser.h"
#include "page.h"

// The process's peak resident memory in KiB, from /proc.
static long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: feeds_bench FILE [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    double best = 1e300;
    size_t pageBytes = 0, items = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        telvo::feeds::FeedParser feed;
        feed.LoadFeedFile(argv[1]);
        feed.XMLFile().SetActive(false);
        std::string page = telvo::feeds::JoinLinesCrLf(telvo::feeds::RenderFeedLines(feed, "#FFEEDD"));
        auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
        pageBytes = page.size();
        items = feed.Items().Count();
    }
    std::printf("%.3f ms, %zu items, page %zu bytes, peak %ld KiB\n", best, items, pageBytes, PeakKiB());
    return 0;
}
