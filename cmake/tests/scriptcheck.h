#pragma once
// What the tree checks under cmake/ share in their tests: a check script run
// as `cmake -P` with its output, and a private folder of fixture files.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace telvo::testing {

struct ScriptResult {
    int status = -1;
    std::string output;
};

// `defines` are -D arguments, already quoted where they need it.
inline ScriptResult RunCMakeScript(const std::string& defines, const std::string& script) {
    const std::string command = std::string("'") + TELVO_TEST_CMAKE + "' " + defines + " -P '" +
                                TELVO_TEST_SOURCE_DIR + "/cmake/" + script + "' 2>&1";
    ScriptResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    r.status = pclose(pipe);
    return r;
}

// A private folder, removed with everything in it.
struct FixtureFolder {
    std::filesystem::path path;
    FixtureFolder() {
        char pattern[] = "/tmp/telvo-check-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~FixtureFolder() { std::filesystem::remove_all(path); }
    void Write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name) << text;
    }
};

}  // namespace telvo::testing
