// The user's uca.xml is outside text: merging our actions in and out again
// must never throw past the merge, and must give back what removing ours
// from the original gives.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "shellmenu/menus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using telvo::shellmenu::MergeThunarActions;
    static const std::string ours = telvo::shellmenu::ThunarActions("/opt/telvo/");
    const std::string uca(reinterpret_cast<const char*>(data), size);
    std::string merged;
    try {
        merged = MergeThunarActions(uca, ours);
    } catch (const std::runtime_error&) {
        return 0;  // no </actions> to put ours before
    }
    if (MergeThunarActions(merged, {}) != MergeThunarActions(uca, {})) std::abort();
    return 0;
}
