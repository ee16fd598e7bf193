#pragma once
// Running a peer program with its standard output kept in a file, and a
// time zone with summer time for the tests of dates.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace telvo::arc::test {

// Runs argv (no shell) in folder with its output in outFile; the exit code.
inline int RunToFile(const std::vector<std::string>& argv, const std::string& outFile,
                     const std::string& folder = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a peer lists, one line each, run under a UTF-8 locale that every
// machine has.
inline std::vector<std::string> PeerLines(const std::vector<std::string>& argv) {
    char path[] = "/tmp/peer-linesXXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return {"(no temporary file)"};
    ::close(fd);
    std::vector<std::string> run = {"env", "LC_ALL=C.UTF-8"};
    run.insert(run.end(), argv.begin(), argv.end());
    std::vector<std::string> lines;
    if (RunToFile(run, path) != 0) lines.push_back("(failed)");
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ::unlink(path);
    return lines;
}

// Puts the test process in a zone with summer time for its lifetime.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace telvo::arc::test
