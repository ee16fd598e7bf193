#pragma once
// The archive manager's list of archives opened last, newest first. It
// lives in memory while the window runs and reaches the registry store
// when the window closes ("Software\Telvo\ArchiveHistory": one value per
// archive, named by its path).

#include <string>
#include <vector>

namespace telvo::platform {
class Registry;
}

namespace telvo::zipman {

inline constexpr const char* kHistoryKey = "Software\\Telvo\\ArchiveHistory";
inline constexpr int kHistoryStored = 8;

class ArchiveHistory {
public:
    const std::vector<std::string>& Items() const { return items_; }

    // The path goes to the top as it was opened (Linux names are case
    // sensitive), replacing an earlier entry that differs only in case.
    void Opened(const std::string& path);
    // Removes the entry with exactly this path; false when there is none.
    bool Remove(const std::string& path);

    void Load(const platform::Registry& registry);
    // Replaces the stored list with the newest kHistoryStored entries.
    void Save(platform::Registry& registry) const;

private:
    std::vector<std::string> items_;
};

}  // namespace telvo::zipman
