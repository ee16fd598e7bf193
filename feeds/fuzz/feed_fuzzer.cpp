// Fuzz entry: any bytes through the XML layer, the readers and the page.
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
