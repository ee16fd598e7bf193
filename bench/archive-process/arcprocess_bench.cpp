// Archive operations as whole processes: ours (arcop) against Info-ZIP and
// 7z, each run as its own process, timed from outside the same way, with
// its peak resident memory from wait4's getrusage. Within each of the 5
// repetitions the tools take turns going first (so none pays another's
// first touch of the archive alone); the table shows medians.
//
//   arcprocess_bench [x10k] [x100k] [add] [del]     (no argument: every row)
//
// Data is made under $TMPDIR (default /tmp) at run time and removed after.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "procbench.h"

namespace fs = std::filesystem;
using namespace procbench;

namespace {

// Text-like content of 200 to 4,200 bytes, a little different per file.
std::string Content(uint32_t seed) {
    static const char* words[] = {"archive ", "entry ", "folder ", "stream ", "header ", "record ",
                                  "window ", "extract ", "small ", "file "};
    uint32_t x = seed * 2654435761u + 12345;
    const size_t size = 200 + (x % 4000);
    std::string s;
    while (s.size() < size) {
        x = x * 1103515245u + 12345;
        s += words[(x >> 16) % 10];
        if ((x >> 8) % 13 == 0) s += std::to_string(x % 100000) + "\n";
    }
    s.resize(size);
    return s;
}

// count files, 100 a folder, zipped by Info-ZIP at its default level.
void MakeArchive(const std::string& root, int count, const std::string& zipPath) {
    const std::string src = root + "/src";
    for (int i = 0; i < count; ++i) {
        char folder[64], name[64];
        std::snprintf(folder, sizeof folder, "d%04d", i / 100);
        std::snprintf(name, sizeof name, "/f%06d.txt", i);
        if (i % 100 == 0) fs::create_directories(src + "/" + folder);
        FILE* f = std::fopen((src + "/" + folder + name).c_str(), "wb");
        const std::string c = Content(uint32_t(i));
        std::fwrite(c.data(), 1, c.size(), f);
        std::fclose(f);
    }
    MustRun({"zip", "-q", "-r", zipPath, "."}, src);
    fs::remove_all(src);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/telvo-arcprocess-" + std::to_string(getpid());
    fs::create_directories(root);
    const std::string ours = ARCOP_PATH;
    const int reps = 5;
    std::printf("| row (whole processes, median of %d; peak memory) | ours | Info-ZIP | 7z |\n|---|---|---|---|\n", reps);
    for (int count : {10000, 100000}) {
        const char* row = count == 10000 ? "x10k" : "x100k";
        if (!Wanted(argc, argv, row) && !(count == 100000 && (Wanted(argc, argv, "add") || Wanted(argc, argv, "del"))))
            continue;
        const std::string zip = root + "/small" + std::to_string(count) + ".zip";
        MakeArchive(root, count, zip);
        if (Wanted(argc, argv, row)) {
            const std::string out = root + "/out{n}";
            std::vector<Tool> tools = {
                {"ours", {}, {ours, "x", zip, out}, "", {}, {}, 0},
                {"unzip", {}, {"unzip", "-q", "-o", zip, "-d", out}, "", {}, {}, 0},
                {"7z", {}, {"7z", "x", "-y", "-bd", "-o" + out, zip}, "", {}, {}, 0},
            };
            Measure("extract " + std::to_string(count) + " small files", tools, reps);
        }
        if (count == 100000) {
            const std::string work = root + "/work.zip";
            const std::string addDir = root + "/add";
            fs::create_directories(addDir);
            {
                FILE* f = std::fopen((addDir + "/added.txt").c_str(), "wb");
                const std::string c = Content(7);
                std::fwrite(c.data(), 1, c.size(), f);
                std::fclose(f);
            }
            auto fresh = [zip, work] { fs::copy_file(zip, work, fs::copy_options::overwrite_existing); };
            if (Wanted(argc, argv, "add")) {
                std::vector<Tool> tools = {
                    {"ours", fresh, {ours, "a", work, addDir + "/added.txt"}, "", {}, {}, 0},
                    {"zip", fresh, {"zip", "-q", work, "added.txt"}, addDir, {}, {}, 0},
                    {"7z", fresh, {"7z", "a", "-tzip", "-bd", work, "added.txt"}, addDir, {}, {}, 0},
                };
                Measure("add one file to a 100,000-entry zip", tools, reps);
            }
            if (Wanted(argc, argv, "del")) {
                std::vector<Tool> tools = {
                    {"ours", fresh, {ours, "d", work, "d0500/f050000.txt"}, "", {}, {}, 0},
                    {"zip", fresh, {"zip", "-q", "-d", work, "d0500/f050000.txt"}, "", {}, {}, 0},
                    {"7z", fresh, {"7z", "d", "-tzip", "-bd", work, "d0500/f050000.txt"}, "", {}, {}, 0},
                };
                Measure("delete one entry of a 100,000-entry zip", tools, reps);
            }
        }
    }
    fs::remove_all(root);
    return 0;
}
