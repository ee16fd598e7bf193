// The system calls archive work makes per file, counted by strace over the
// test program run again for one job: what each file costs beyond what a
// regular file needs shows as calls per file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "fixtures.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace syscallcount_test {

namespace fs = std::filesystem;

constexpr const char* kJob = "TELVO_SYSCALL_JOB";

// The job the program run under strace does: "x ARCHIVE FOLDER" extracts,
// "a ARCHIVE FOLDER" zips the folder's files.
TEST(SystemCallsJob, DISABLED_Run) {
    const char* job = std::getenv(kJob);
    if (!job) GTEST_SKIP() << "run by SystemCallsPerFile only";
    std::istringstream words(job);
    std::string verb, archive, folder;
    words >> verb >> archive >> folder;
    if (verb == "x") {
        TUnZip u;
        u.SetArchiveFile(archive);
        u.SetExtractDir(folder);
        u.ConfirmOverwrites = false;
        u.OverwriteMode = omOverwrite;
        EXPECT_GT(u.Extract(), 0);
    } else {
        TZip z;
        z.SetArchiveFile(archive);
        z.FileSpec = {folder + "/*.*"};
        EXPECT_GT(z.Compress(), 0);
    }
}

// Calls by name that the job made, or empty when strace could not run it
// here (no ptrace); a job that ran and failed fails the test.
std::map<std::string, long> CallsOf(const std::string& job, const std::string& out) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    fs::remove(out);
    // A leak check stops the program under its own tracer, which strace already is.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") +
                                    "detect_leaks=0";
    const int rc = RunTool({"env", std::string(kJob) + "=" + job, noLeakCheck, "strace", "-f", "-qq", "-c", "-o", out,
                            "--", self, "--gtest_also_run_disabled_tests", "--gtest_filter=SystemCallsJob.DISABLED_Run"});
    std::map<std::string, long> calls;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        std::istringstream cols(line);
        std::vector<std::string> c;
        for (std::string w; cols >> w;) c.push_back(w);
        if (c.size() >= 5 && std::isdigit(static_cast<unsigned char>(c[0][0])) && c.back() != "total")
            calls[c.back()] = std::stol(c[3]);
    }
    if (!calls.empty()) {
        EXPECT_EQ(rc, 0) << "the job failed: " << job;
    }
    return calls;
}

struct Files {
    TempDir d;
    // count small files in "src<count>", zipped by Info-ZIP as "a<count>.zip".
    std::string Make(int count) {
        const std::string src = d.file("src" + std::to_string(count));
        fs::create_directories(src);
        for (int i = 0; i < count; ++i) WriteFileText(src + "/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
        const std::string zip = d.file("a" + std::to_string(count) + ".zip");
        EXPECT_EQ(RunTool({"zip", "-q", "-r", zip, "."}, src), 0);
        return zip;
    }
};

long Sum(const std::map<std::string, long>& calls, std::initializer_list<const char*> names) {
    long n = 0;
    for (const char* name : names) {
        const auto it = calls.find(name);
        if (it != calls.end()) n += it->second;
    }
    return n;
}

// The calls per file of a job over n and 2n files: their difference over n.
struct PerFile {
    std::map<std::string, long> small, large;
    int n = 0;
    double operator()(std::initializer_list<const char*> names) const {
        return double(Sum(large, names) - Sum(small, names)) / n;
    }
};

constexpr int kFiles = 100;

// Extracting over an earlier extraction: each file replaced by a new one
// made with its final mode and renamed over the old one from a name beside
// it: no change of mode, no lock, no more looks at the old name than the
// two the build before made. Into an empty folder: neither a mode change
// nor a lock nor a look.
TEST(SystemCallsPerFile, ExtractionOverAnEarlierOneAndIntoANewFolder) {
    if (!HaveTool("strace") || !HaveTool("zip")) GTEST_SKIP() << "strace or zip missing";
    Files f;
    for (const bool over : {true, false}) {
        SCOPED_TRACE(over ? "over an earlier extraction" : "into a new folder");
        PerFile per;
        per.n = kFiles;
        for (const int count : {kFiles, 2 * kFiles}) {
            const std::string zip = f.Make(count);
            const std::string out = f.d.file((over ? "over" : "new") + std::to_string(count));
            if (over) {
                TUnZip u;
                u.SetArchiveFile(zip);
                u.SetExtractDir(out);
                ASSERT_EQ(u.Extract(), count);
            }
            auto calls = CallsOf("x " + zip + " " + out, f.d.file("strace.txt"));
            if (calls.empty()) GTEST_SKIP() << "strace cannot trace here";
            (count == kFiles ? per.small : per.large) = std::move(calls);
            ASSERT_EQ(Tree(out).size(), size_t(count));
            fs::remove_all(f.d.file("src" + std::to_string(count)));
        }
        EXPECT_EQ(per({"fchmod", "chmod", "fchmodat"}), 0);
        EXPECT_EQ(per({"flock"}), 0);
        EXPECT_LE(per({"fstat", "newfstatat", "statx", "lstat", "stat"}), over ? 2 : 0);
        EXPECT_LE(per({"fcntl"}), over ? 1 : 0);
    }
}

// Adding files to a new zip: each source opened and looked at once, with
// no call to change how its handle reads, which a regular file does not
// need.
TEST(SystemCallsPerFile, AddingRegularFiles) {
    if (!HaveTool("strace") || !HaveTool("zip")) GTEST_SKIP() << "strace or zip missing";
    Files f;
    PerFile per;
    per.n = kFiles;
    for (const int count : {kFiles, 2 * kFiles}) {
        f.Make(count);
        auto calls = CallsOf("a " + f.d.file("new" + std::to_string(count) + ".zip") + " " +
                                 f.d.file("src" + std::to_string(count)),
                             f.d.file("strace.txt"));
        if (calls.empty()) GTEST_SKIP() << "strace cannot trace here";
        (count == kFiles ? per.small : per.large) = std::move(calls);
    }
    EXPECT_EQ(per({"fcntl"}), 0);
    EXPECT_EQ(per({"fchmod", "flock"}), 0);
}

}  // namespace syscallcount_test
}  // namespace telvo::arc::test
