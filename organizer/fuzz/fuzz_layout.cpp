// The layout file and theme files are read as the user left them: any text
// gives a layout (or none), never a crash or a hang, and what is written back
// reads as the same layout.
#include <cstddef>
#include <cstdint>
#include <string>

#include "organizer/barrules.h"
#include "organizer/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const telvo::Layout layout = telvo::ParseLayout(text);
    const std::string written = telvo::LayoutText(layout);
    if (telvo::LayoutText(telvo::ParseLayout(written)) != written) __builtin_trap();
    (void)telvo::bar::ParseTheme("x.thm", text);
    return 0;
}
