#pragma once
// Which shared objects a process has mapped (/proc/PID/maps): the bar's
// tests check that a start leaves the web engine, Qt Quick, QML and the GL
// renderer out until a feed page shows.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>

namespace telvo::ui::test {

// The libraries whose files' names begin with one of `prefixes`, or whose
// paths hold one of `parts`; of this process when `pid` is 0.
inline std::set<std::string> MappedLibraries(pid_t pid, std::initializer_list<const char*> prefixes,
                                             std::initializer_list<const char*> parts = {}) {
    std::ifstream maps(pid ? "/proc/" + std::to_string(pid) + "/maps" : std::string("/proc/self/maps"));
    std::set<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const std::string name = std::filesystem::path(path).filename().string();
        for (const char* p : prefixes)
            if (name.rfind(p, 0) == 0) found.insert(name);
        for (const char* p : parts)
            if (path.find(p) != std::string::npos) found.insert(name);
    }
    return found;
}

// What only a feed page should bring: the web engine, Qt Quick and QML.
inline constexpr std::initializer_list<const char*> kWebLibraries = {"libQt6WebEngine", "libQt6Quick", "libQt6Qml"};

}  // namespace telvo::ui::test
