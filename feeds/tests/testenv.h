#pragma once
// Folders of the tests: the environment when set, else the build's own.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace telvo::feeds::testing {

inline std::string TestData() {
    const char* dir = std::getenv("TELVO_TEST_DATA");
    return dir && *dir ? dir : FEEDS_TEST_DATA;
}

inline std::string ProgramDir() {
    const char* dir = std::getenv("TELVO_PROGRAM_DIR");
    return dir && *dir ? dir : FEEDS_PROGRAM_DIR;
}

// The bytes of a file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string DataFile(const std::string& name) { return ReadAll(TestData() + "/" + name); }

}  // namespace telvo::feeds::testing
