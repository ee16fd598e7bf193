#pragma once
// The fixture of the manager's job-run tests: a driver that runs one job
// to its end on the test's thread, and a scratch folder with peers' help.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/manager/tests/job_driver.h"

namespace telvo::zipman {
namespace {

namespace fs = std::filesystem;
using platform::JobStatus;

class RunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zipman-runs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src" / "sub");
        fs::create_directories(dir / "out");
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Bytes that do not compress, the same for a seed.
    static std::string Noise(size_t size, uint32_t seed) {
        std::string bytes(size, '\0');
        for (char& ch : bytes) {
            seed = seed * 1103515245 + 12345;
            ch = char(seed >> 23);
        }
        return bytes;
    }
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Shell(const std::string& command) {
        std::string out;
        FILE* p = ::popen(("cd '" + (dir / "src").string() + "' && " + command).c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(::pclose(p), 0) << command;
        return out;
    }
    // The names unzip lists, in order.
    std::vector<std::string> UnzipNames(const fs::path& zip) {
        std::vector<std::string> names;
        std::istringstream in(Shell("unzip -Z1 '" + zip.string() + "'"));
        for (std::string line; std::getline(in, line);) names.push_back(line);
        return names;
    }
    fs::path dir;
};

}  // namespace
}  // namespace telvo::zipman
