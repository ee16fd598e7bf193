// Archive operations as whole processes: ours (arcop) against Info-ZIP and
// 7z, each run as its own process, timed from outside the same way, with
// its peak resident memory from wait4's getrusage. Within each of the 5
// repetitions the tools take turns going first (so none pays another's
// first touch of the archive alone); the table shows medians.
//
//   arcprocess_bench [x10k] [x100k] [xover] [add] [del] [ren] [addmany] [tar] [gz|gzread|gzwrite]
//                                                    (no argument: every row)
//
// Data is made under $TMPDIR (default /tmp) at run time and removed after.
// With TELVO_BENCH_ARCOP_BEFORE naming the arcop of an earlier build, the
// rows add, del, xover and addmany also run it, as "before", in the same
// turns.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// size bytes of random or text-like data, written or appended a piece at a
// time: a spawned program's peak memory (getrusage) starts from the
// driver's own high-water mark, so the driver stays small.
void WriteData(const std::string& path, size_t size, bool random, uint32_t seed, bool append = false) {
    FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    std::string piece;
    uint32_t x = seed * 2654435761u + 1, k = seed * 7919u;
    for (size_t done = 0; done < size; done += piece.size()) {
        piece.clear();
        const size_t want = std::min<size_t>(size - done, 1 << 16);
        if (random) {
            piece.resize(want);
            for (char& c : piece) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                c = char(x);
            }
        } else {
            while (piece.size() < want) piece += Content(k++);
            piece.resize(want);
        }
        std::fwrite(piece.data(), 1, piece.size(), f);
    }
    std::fclose(f);
}

// count small files in src, 100 a folder.
void MakeFiles(const std::string& src, int count) {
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
}

// count files, 100 a folder, zipped by Info-ZIP at its default level.
void MakeArchive(const std::string& root, int count, const std::string& zipPath) {
    const std::string src = root + "/src";
    MakeFiles(src, count);
    MustRun({"zip", "-q", "-r", zipPath, "."}, src);
    fs::remove_all(src);
}

// tools with a copy of the first ("ours") run by the arcop of an earlier
// build, when TELVO_BENCH_ARCOP_BEFORE names one; an argument that is
// prefix + "ours" becomes prefix + "before" there.
std::vector<Tool> WithBefore(std::vector<Tool> tools, const std::string& prefix = {}) {
    const char* before = std::getenv("TELVO_BENCH_ARCOP_BEFORE");
    if (!before || !*before) return tools;
    Tool t = tools.front();
    t.name = "before";
    t.args.front() = before;
    for (auto& a : t.args)
        if (!prefix.empty() && a == prefix + "ours") a = prefix + "before";
    tools.insert(tools.begin() + 1, t);
    return tools;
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
        if (!Wanted(argc, argv, row) &&
            !(count == 100000 && (Wanted(argc, argv, "add") || Wanted(argc, argv, "del") || Wanted(argc, argv, "ren"))))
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
                std::vector<Tool> tools = WithBefore({
                    {"ours", fresh, {ours, "a", work, addDir + "/added.txt"}, "", {}, {}, 0},
                    {"zip", fresh, {"zip", "-q", work, "added.txt"}, addDir, {}, {}, 0},
                    {"7z", fresh, {"7z", "a", "-tzip", "-bd", work, "added.txt"}, addDir, {}, {}, 0},
                });
                Measure("add one file to a 100,000-entry zip", tools, reps);
            }
            if (Wanted(argc, argv, "ren")) {
                // Ours renames through adding a file of the entry's name
                // (declined as a replacement, the old entry kept renamed):
                // it also adds that file, which 7z rn does not.
                const std::string entry = "d0500/f050000.txt";
                fs::create_directories(addDir + "/d0500");
                {
                    FILE* f = std::fopen((addDir + "/" + entry).c_str(), "wb");
                    std::fputs("replacement\n", f);
                    std::fclose(f);
                }
                std::vector<Tool> tools = {
                    {"ours", fresh, {ours, "r", work, addDir, entry, "d0500/renamed.txt"}, "", {}, {}, 0},
                    {"zipnote -w", fresh,
                     {"sh", "-c", "printf '@ %s\\n@=%s\\n' \"$1\" \"$2\" | zipnote -w \"$0\"", work, entry,
                      "d0500/renamed.txt"},
                     "", {}, {}, 0},
                    {"7z", fresh, {"7z", "rn", "-tzip", "-bd", work, entry, "d0500/renamed.txt"}, "", {}, {}, 0},
                };
                Measure("rename one entry of a 100,000-entry zip (ours also adds a file)", tools, reps);
            }
            if (Wanted(argc, argv, "del")) {
                std::vector<Tool> tools = WithBefore({
                    {"ours", fresh, {ours, "d", work, "d0500/f050000.txt"}, "", {}, {}, 0},
                    {"zip", fresh, {"zip", "-q", "-d", work, "d0500/f050000.txt"}, "", {}, {}, 0},
                    {"7z", fresh, {"7z", "d", "-tzip", "-bd", work, "d0500/f050000.txt"}, "", {}, {}, 0},
                });
                Measure("delete one entry of a 100,000-entry zip", tools, reps);
            }
        }
    }
    if (Wanted(argc, argv, "xover")) {
        // 20,000 small files extracted over an earlier extraction of the
        // same files, each tool in a folder of its own: every file is
        // replaced (ours writes the new one beside the old and renames it
        // over; unzip -o and 7z -aoa write into the old one).
        const std::string zip = root + "/small20000.zip";
        MakeArchive(root, 20000, zip);
        const std::string over = root + "/over-";
        std::vector<Tool> tools = WithBefore(
            {
                {"ours", {}, {ours, "x", zip, over + "ours"}, "", {}, {}, 0},
                {"unzip -o", {}, {"unzip", "-q", "-o", zip, "-d", over + "unzip"}, "", {}, {}, 0},
                {"7z", {}, {"7z", "x", "-y", "-aoa", "-bd", "-o" + over + "7z", zip}, "", {}, {}, 0},
            },
            over);
        for (const Tool& t : tools) MustRun(t.args, t.cwd);
        Measure("extract 20,000 small files over an earlier extraction", tools, reps);
    }
    if (Wanted(argc, argv, "addmany")) {
        // 100,000 small files added to a zip of 10 others, and to no zip:
        // each added name is looked up among those already listed.
        const std::string many = root + "/many", ten = root + "/ten", tenZip = root + "/ten.zip";
        MakeFiles(many, 100000);
        fs::create_directories(ten);
        for (int i = 0; i < 10; ++i) WriteData(ten + "/old" + std::to_string(i) + ".txt", 2000, false, uint32_t(i));
        MustRun({"zip", "-q", "-r", tenZip, "."}, ten);
        const std::string work = root + "/many.zip";
        auto fresh = [tenZip, work] { fs::copy_file(tenZip, work, fs::copy_options::overwrite_existing); };
        auto none = [work] { fs::remove(work); };
        std::vector<Tool> existing = WithBefore({
            {"ours", fresh, {ours, "A", work, many}, "", {}, {}, 0},
            {"zip", fresh, {"zip", "-q", "-r", work, "."}, many, {}, {}, 0},
            {"7z", fresh, {"7z", "a", "-tzip", "-bd", work, "."}, many, {}, {}, 0},
        });
        Measure("add 100,000 files to a 10-entry zip", existing, reps);
        std::vector<Tool> created = WithBefore({
            {"ours", none, {ours, "A", work, many}, "", {}, {}, 0},
            {"zip", none, {"zip", "-q", "-r", work, "."}, many, {}, {}, 0},
            {"7z", none, {"7z", "a", "-tzip", "-bd", work, "."}, many, {}, {}, 0},
        });
        Measure("add 100,000 files to a new zip", created, reps);
        fs::remove_all(many);
        fs::remove(work);
    }
    if (Wanted(argc, argv, "tar")) {
        // The gzip-tar benchmark's corpus: 2,000 files of 20 to 210 KB in 40
        // folders, every fifth random, the rest text.
        const std::string src = root + "/tsrc";
        for (int i = 0; i < 2000; ++i) {
            const std::string folder = src + "/d" + std::to_string(i % 40);
            fs::create_directories(folder);
            WriteData(folder + "/f" + std::to_string(i) + ".dat", 20000 + size_t((i * 7919) % 190000), i % 5 == 0,
                      uint32_t(i));
        }
        const std::string ref = root + "/ref.tar";
        MustRun({"tar", "-cf", ref, "."}, src);
        fs::create_directories(root + "/tarout");
        auto clear = [root] { fs::remove(root + "/tarout/out.tar"); };
        std::vector<Tool> create = {
            {"ours", clear, {ours, "tc", root + "/tarout/out.tar", src}, "", {}, {}, 0},
            {"GNU tar", clear, {"tar", "-cf", root + "/tarout/out.tar", "."}, src, {}, {}, 0},
        };
        Measure("tar create, 2,000 files (200 MiB)", create, reps);
        std::vector<Tool> extract = {
            {"ours", {}, {ours, "tx", ref, root + "/tx{n}"}, "", {}, {}, 0},
            {"GNU tar", {}, {"tar", "-xf", ref, "--one-top-level=" + root + "/tx{n}"}, root, {}, {}, 0},
        };
        Measure("tar extract, 2,000 files (200 MiB)", extract, reps);
    }
    const bool gzRead = Wanted(argc, argv, "gz") || Wanted(argc, argv, "gzread");
    const bool gzWrite = Wanted(argc, argv, "gz") || Wanted(argc, argv, "gzwrite");
    if (gzRead || gzWrite) {
        // Text-like data with a random block in five, 16 MiB at a time.
        const char* mib = std::getenv("TELVO_BENCH_GZ_MIB");
        const int size = mib && std::atoi(mib) > 0 ? std::atoi(mib) : 256;
        const std::string big = root + "/big.dat";
        for (int i = 0; i < size / 16; ++i) WriteData(big, size_t(16) << 20, i % 5 == 4, uint32_t(i), true);
        fs::create_directories(root + "/gzout");
        const std::string out = root + "/gzout/big.dat.gz";
        // Ours names its output big.gz beside the peers' big.dat.gz.
        auto clear = [out, root] {
            fs::remove(out);
            fs::remove(root + "/gzout/big.gz");
        };
        // TELVO_BENCH_GZ_LEVELS picks levels ("19": levels 1 and 9).
        const char* levels = std::getenv("TELVO_BENCH_GZ_LEVELS");
        for (const char* level : {"1", "6", "9"}) {
            if (levels && *levels && !std::strchr(levels, level[0])) continue;
            std::vector<Tool> write = {
                {"ours", clear, {ours, "gz", big, out, level}, "", {}, {}, 0},
                {"gzip", clear, {"sh", "-c", std::string("gzip -") + level + " -c \"$0\" > \"$1\"", big, out}, "", {}, {}, 0},
                {"pigz -p 1", clear, {"sh", "-c", std::string("pigz -p 1 -") + level + " -c \"$0\" > \"$1\"", big, out}, "", {}, {}, 0},
            };
            if (gzWrite)
                Measure(std::string("gzip write, level ") + level + ", " + std::to_string(size) + " MiB", write, reps);
            if (!gzRead) continue;
            const std::string packed = root + "/big" + level + ".gz";
            MustRun({"sh", "-c", std::string("gzip -") + level + " -c \"$0\" > \"$1\"", big, packed});
            std::vector<Tool> read = {
                {"ours", {}, {ours, "gx", packed, root + "/gx{n}"}, "", {}, {}, 0},
                {"gzip", {}, {"sh", "-c", "gzip -dc \"$0\" > \"$1\"", packed, root + "/gzout/plain"}, "", {}, {}, 0},
                {"pigz -p 1", {}, {"sh", "-c", "pigz -p 1 -dc \"$0\" > \"$1\"", packed, root + "/gzout/plain"}, "", {}, {}, 0},
            };
            Measure(std::string("gzip read, level-") + level + " file", read, reps);
        }
    }
    fs::remove_all(root);
    return 0;
}
