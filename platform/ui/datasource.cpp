/*
 * Gives every DataSource two shared pieces of behaviour. The first is a case-blind field lookup
 * built on fields(). The second is a listener list that subscribe, unsubscribe and notify keep
 * together, with ids counted up from 1.
 */
#include "platform/ui/datasource.h"

#include <algorithm>
#include <strings.h>

namespace telvo::ui {

int DataSource::fieldIndex(std::string_view name) const {
    const std::vector<FieldInfo> all = fields();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name.size() == name.size() &&
            strncasecmp(all[i].name.data(), name.data(), name.size()) == 0)
            return static_cast<int>(i);
    return -1;
}

int DataSource::subscribe(Listener listener) {
    listeners_.emplace_back(nextId_, std::move(listener));
    // Ids are not reused after unsubscribe, so a stale id matches nothing and removes nothing.
    return nextId_++;
}

void DataSource::unsubscribe(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void DataSource::notify(const DataChange& change) {
    // A listener may unsubscribe while being told.
    const auto copy = listeners_;
    for (const auto& [id, listener] : copy) listener(change);
}

}  // namespace telvo::ui
