// libFuzzer entry: any bytes through the XML layer, the readers and the page.
// Build (clang):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I feeds -I . \
//     feeds/fuzz/feed_fuzzer.cpp feeds/{xmldoc,model,feedparser,readers,writers,page}.cpp \
//     common/*.cpp -lpugixml -o feed_fuzzer
//   ./feed_fuzzer -max_total_time=60 feeds/tests/data
#include <cstddef>
#include <cstdint>
#include <string>

#include "feedparser.h"
#include "page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    telvo::feeds::FirstLineAsUtf8(bytes);
    telvo::feeds::SanitizeHtml(bytes);
    telvo::feeds::ParseInternetDate(bytes);
    telvo::feeds::RFC822DateTime date;
    date.ParseW3CDate(bytes);
    telvo::feeds::FeedParser feed;
    try {
        feed.LoadFeedData(bytes);
    } catch (const std::exception&) {
    }
    telvo::feeds::RenderFeedLines(feed, "#FFFFFF");
    try {
        feed.GenerateDocument();
        feed.XMLFile().SaveToString();
    } catch (const std::exception&) {
    }
    return 0;
}
