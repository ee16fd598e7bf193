/*
 * Helpers shared by the engine tests: a temporary folder removed with its contents on destruction,
 * whole-file reads and writes, running an outside program with its standard streams on /dev/null
 * and waiting for its exit code, repeatable sample data from a seeded Mersenne Twister, and a data
 * folder named by an environment variable.
 */
#include "testutil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

extern char** environ;

namespace telvo::arc::test {

TempDir::TempDir() {
    // mkdtemp fills in the XXXXXX in place, so the string's own buffer is passed and then kept.
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/arcengXXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors go into ec so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFileBytes(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

int RunTool(const std::vector<std::string>& argv, const std::string& folder) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // All three standard streams go to /dev/null, so tool output never mixes with test output.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // -1 when the program cannot start, and also when it ended on a signal.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
    // Runs through the shell so that command -v can answer; it exits 0 only when the name is
    // found.
    return RunTool({"sh", "-c", "command -v " + name}) == 0;
}

Bytes SampleData(size_t size, uint32_t seed) {
    static const char* words[] = {"archive ", "stream ", "deflate ", "window ", "the ",
                                  "of ", "and ", "header\n", "entry ", "0123456789 "};
    std::mt19937 gen(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        // One draw in eight adds up to 16 random bytes; otherwise a word is added, cut short at
        // size.
        if (gen() % 8 == 0) {
            for (int i = 0; i < 16 && out.size() < size; ++i) out.push_back(uint8_t(gen()));
        } else {
            const char* w = words[gen() % 10];
            for (const char* p = w; *p && out.size() < size; ++p) out.push_back(uint8_t(*p));
        }
    }
    return out;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (auto& b : out) b = uint8_t(gen());
    return out;
}

std::string DataPath(const std::string& name) {
    const char* d = std::getenv("TELVO_TEST_DATA");
    // Falls back to the current folder when the variable is unset.
    return std::string(d ? d : ".") + "/" + name;
}

}  // namespace telvo::arc::test
