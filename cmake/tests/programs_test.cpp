// "make run" builds the target "programs": everything the build puts into
// the program folder, and nothing of the tests, fuzzers or benchmarks. The
// build's own manifest is the oracle: ninja's graph of a target names every
// file built on the way to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

std::string Ninja(const std::string& tool) {
    return Run(std::string("'") + TELVO_TEST_NINJA + "' -C '" + TELVO_TEST_BUILD_DIR + "' -t " + tool + " 2>/dev/null");
}

// The files a target needs, its own included.
std::set<std::string> Needs(const std::string& target) {
    std::set<std::string> files;
    const std::string graph = Ninja("graph " + target);
    const std::string mark = "label=\"";
    for (size_t at = graph.find(mark); at != std::string::npos; at = graph.find(mark, at)) {
        at += mark.size();
        files.insert(graph.substr(at, graph.find('"', at) - at));
    }
    return files;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(Programs, TheProgramsTargetBuildsTheProgramFolderAndNoTest) {
    const std::set<std::string> programs = Needs("programs");
    ASSERT_FALSE(programs.empty()) << "no target \"programs\"";

    // Every file the build writes into the program folder.
    std::set<std::string> programFolder;
    for (const std::string& file : Needs("all"))
        if (StartsWith(file, "bin/")) programFolder.insert(file);
    for (const char* needed : {"bin/telvo", "bin/telvosnip", "bin/Data/SearchEngines.bin", "bin/Data/events.dbf"})
        EXPECT_TRUE(programFolder.count(needed)) << needed;
    for (const std::string& file : programFolder) EXPECT_TRUE(programs.count(file)) << file << " is left out";

    for (const std::string& file : programs)
        for (const char* other : {"tests/", "fuzz/", "bench/"})
            EXPECT_FALSE(StartsWith(file, other)) << file << " is built for \"programs\"";
}

}  // namespace
