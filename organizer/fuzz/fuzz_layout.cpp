// The layout file and theme files are read as the user left them: any text
// gives a layout (or none), never a crash or a hang, and from the second
// write on the file no longer changes. (The first may: a show flag of 2
// takes the stored height but writes 0, as the reading rules say.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "organizer/barrules.h"
#include "organizer/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = telvo::LayoutText(telvo::ParseLayout(text));
    const std::string second = telvo::LayoutText(telvo::ParseLayout(first));
    if (telvo::LayoutText(telvo::ParseLayout(second)) != second) __builtin_trap();
    (void)telvo::bar::ParseTheme("x.thm", text);
    return 0;
}
