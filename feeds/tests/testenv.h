#pragma once
// Folders of the tests: the environment when set, else the build's own.

#include <cstdlib>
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

}  // namespace telvo::feeds::testing
