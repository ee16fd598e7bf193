/*
 * Keeps the recently opened archives in items_, newest at index 0. Opened moves a path to the
 * front, Remove drops an exact match, and Load and Save copy the list from and to the registry
 * key, where each path is a value name with an empty value.
 */
#include "archive/manager/history.h"

#include <algorithm>

#include "common/text.h"
#include "platform/registry.h"

namespace telvo::zipman {

void ArchiveHistory::Opened(const std::string& path) {
    auto same = std::find_if(items_.begin(), items_.end(),
                             [&](const std::string& item) { return SameTextUtf8(item, path); });
    // Only the first match that differs at most in case is erased before the path goes to the
    // front.
    if (same != items_.end()) items_.erase(same);
    items_.insert(items_.begin(), path);
}

bool ArchiveHistory::Remove(const std::string& path) {
    auto it = std::find(items_.begin(), items_.end(), path);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
}

void ArchiveHistory::Load(const platform::Registry& registry) {
    items_.clear();
    for (const std::string& name : registry.ValueNames(kHistoryKey))
        if (!name.empty()) items_.push_back(name);
}

void ArchiveHistory::Save(platform::Registry& registry) const {
    // Deleting the key first drops every stored value, so only the entries written below remain.
    registry.DeleteKey(kHistoryKey);
    const size_t n = std::min(items_.size(), size_t(kHistoryStored));
    for (size_t i = 0; i < n; ++i) registry.WriteString(kHistoryKey, items_[i], "");
}

}  // namespace telvo::zipman
