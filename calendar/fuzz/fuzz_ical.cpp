// A calendar file is read, its items written and the result read again.
// What we write must be UTF-8 folded to 75 octets, whatever we read.

#include <cstdlib>
#include <string>

#include "calendar/ical.h"
#include "calendar/scheduler.h"
#include "common/text.h"

using namespace telvo::calendar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto first = TiCalPackage::CreateFromText(text, true);
    std::vector<std::shared_ptr<riCalItem>> items;
    for (const auto& e : first->GetItems()) items.push_back(e.item);
    const std::string saved = TiCalPackage::SaveToText(items);
    if (!telvo::IsValidUtf8(saved)) std::abort();
    size_t lineStart = 0;
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] != '\n') continue;
        if (i - lineStart > 76) std::abort();  // 75 octets and the CR
        lineStart = i + 1;
    }
    auto second = TiCalPackage::CreateFromText(saved, true);
    // Everything written is read back.
    if (second->GetItems().size() != items.size() || !second->Report().SkippedEvents.empty()) std::abort();
    return 0;
}
