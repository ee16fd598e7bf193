// A fetched message as the check and the preview read it: split at the
// empty line, headers and MIME body parsed, the date read.

#include <cstdint>
#include <string>

#include "notifier/message.h"

using namespace telvo::notifier;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string header, body;
    SplitHeaderBody(text, flags & 1, header, body);
    try {
        ParsedMessage m = ParseMessage(header, body);
        ParseMailDate(m.RawDate);
    } catch (const MessageParseError&) {
    }
    try {
        ProcessMessage(text, flags & 2, [](int) {});
    } catch (const MessageParseError&) {
    }
    ParseMailDate(text.substr(0, text.find('\n')));
    return 0;
}
