// The user's uca.xml is outside text: merging never fails on it, and a file
// without actions of ours comes back byte for byte after install and
// uninstall.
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
    const std::string removed = MergeThunarActions(merged, {});
    // An empty file is taken as none and gets the skeleton of a new one.
    if (!uca.empty() && uca.find("telvozipcontext-") == std::string::npos && removed != uca) std::abort();
    return 0;
}
