// Extract-only and library-backed kinds as whole processes: ours (kindop)
// against the peer programs, each run its own process with its peak memory
// (wait4's getrusage); tools take turns going first; medians of 5.
//
//   kinds_bench [arj] [arc] [zoo] [cab] [rar] [z] [split]     (no argument: every row)
//
// Data is made under $TMPDIR (default /tmp) at run time and removed after.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../archive-process/procbench.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "archive/kinds/zoo/tests/zoowriter.h"

namespace fs = std::filesystem;
using namespace procbench;
using telvo::arc::test::Bytes;

namespace {

constexpr int kReps = 5;

// Text-like bytes that pack about as well as source files.
Bytes Text(size_t size, uint32_t seed) {
    static const char* words[] = {"archive ", "entry ", "folder ", "stream ", "header ", "record ",
                                  "window ", "extract ", "volume ", "disk "};
    Bytes b;
    b.reserve(size + 16);
    uint32_t x = seed * 2654435761u + 12345;
    while (b.size() < size) {
        x = x * 1103515245u + 12345;
        const char* w = words[(x >> 16) % 10];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
        if ((x >> 8) % 13 == 0) {
            const std::string n = std::to_string(x % 100000) + "\n";
            b.insert(b.end(), n.begin(), n.end());
        }
    }
    b.resize(size);
    return b;
}

Bytes Random(size_t size, uint32_t seed) {
    Bytes b(size);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = uint8_t(x);
    }
    return b;
}

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Makes a fixture in a child process: a spawned tool's peak memory starts
// at the peak of the process that spawned it (the kernel carries it over
// the exec), so this one must never grow.
void InChild(const std::function<void()>& make) {
    std::fflush(nullptr);  // else the child prints what is buffered a second time
    const pid_t pid = ::fork();
    if (pid == 0) {
        make();
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "fixture failed\n");
        std::exit(1);
    }
}

// count files of size bytes each, text-like, in folder.
std::vector<std::string> MakeFiles(const std::string& folder, int count, size_t size) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("file" + std::to_string(i) + ".txt");
    InChild([&] {
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) WriteFile(folder + "/" + names[size_t(i)], Text(size, uint32_t(i + 1)));
    });
    return names;
}

// Each tool extracts into a folder of its own, emptied before each run.
std::function<void()> Fresh(const std::string& out) {
    return [out] {
        fs::remove_all(out);
        fs::create_directories(out);
    };
}

std::string Size(const std::string& file) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f MiB", double(fs::file_size(file)) / 1048576.0);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/telvo-kinds-" + std::to_string(getpid());
    fs::create_directories(root);
    const std::string ours = KINDOP_PATH;
    const std::string out = root + "/out";
    std::printf("| row (whole processes, median of %d; peak memory) | ours | peers |\n|---|---|---|\n", kReps);

    if (Wanted(argc, argv, "arj")) {
        // 64 MiB in 16 files, packed by arj itself at its default method.
        const std::string src = root + "/arjsrc", arj = root + "/big.arj";
        MakeFiles(src, 16, 4 << 20);
        MustRun({"arj", "a", "-y", "-e", arj, "*.txt"}, src);
        fs::remove_all(src);
        std::vector<Tool> tools = {
            {"ours", Fresh(out + "1"), {ours, "x", "arj", arj, out + "1"}, "", {}, {}, 0},
            {"arj x", Fresh(out + "2"), {"arj", "x", "-y", arj, out + "2/"}, "", {}, {}, 0},
            {"unar", Fresh(out + "3"), {"unar", "-q", "-f", "-o", out + "3", arj}, "", {}, {}, 0},
        };
        Measure("ARJ extract 64 MiB (" + Size(arj) + " packed, -m1)", tools, kReps);
    }
    if (Wanted(argc, argv, "arc")) {
        // One file: unar 1.10 crashes on the second crunched entry of an
        // archive. arc picks the method (crunched for text).
        const std::string src = root + "/arcsrc", arc = root + "/big.arc";
        const auto names = MakeFiles(src, 1, 16 << 20);
        MustRun({"arc", "a", arc, names[0]}, src);
        fs::remove_all(src);
        std::vector<Tool> tools = {
            {"ours", Fresh(out + "1"), {ours, "x", "arc", arc, out + "1"}, "", {}, {}, 0},
            {"unar", Fresh(out + "3"), {"unar", "-q", "-f", "-o", out + "3", arc}, "", {}, {}, 0},
            {"nomarch", Fresh(out + "5"), {"nomarch", arc}, out + "5", {}, {}, 0},
        };
        Measure("ARC extract 16 MiB (" + Size(arc) + " packed, crunched)", tools, kReps);
    }
    if (Wanted(argc, argv, "zoo")) {
        // LZH entries from the test-side writer (Debian has no zoo).
        const std::string zoo = root + "/big.zoo";
        InChild([&] {
            std::vector<telvo::arc::test::ZooFile> files;
            for (int i = 0; i < 8; ++i)
                files.push_back({"file" + std::to_string(i) + ".txt", Text(4 << 20, uint32_t(i + 1)), 2});
            WriteFile(zoo, telvo::arc::test::BuildZoo(files));
        });
        std::vector<Tool> tools = {
            {"ours", Fresh(out + "1"), {ours, "x", "zoo", zoo, out + "1"}, "", {}, {}, 0},
            {"unar", Fresh(out + "3"), {"unar", "-q", "-f", "-o", out + "3", zoo}, "", {}, {}, 0},
        };
        Measure("ZOO extract 32 MiB (" + Size(zoo) + " packed, LZH)", tools, kReps);
    }
    if (Wanted(argc, argv, "cab")) {
        const std::string src = root + "/cabsrc", cab = root + "/peer.cab";
        const auto names = MakeFiles(src, 16, 4 << 20);
        std::vector<std::string> gcab = {"gcab", "-c", "-z", out + "2/new.cab"};
        gcab.insert(gcab.end(), names.begin(), names.end());
        std::vector<Tool> make = {
            {"ours", Fresh(out + "1"), {ours, "c", out + "1/new.cab", src}, "", {}, {}, 0},
            {"gcab -c -z", Fresh(out + "2"), gcab, src, {}, {}, 0},
        };
        Measure("cabinet create 64 MiB, MSZIP", make, kReps);
        // Extraction reads twice as much: 32 files of 4 MiB.
        const auto more = MakeFiles(src + "2", 32, 4 << 20);
        std::vector<std::string> gcabMore = {"gcab", "-c", "-z", cab};
        gcabMore.insert(gcabMore.end(), more.begin(), more.end());
        MustRun(gcabMore, src + "2");
        fs::remove_all(src);
        fs::remove_all(src + "2");
        std::vector<Tool> tools = {
            {"ours", Fresh(out + "1"), {ours, "x", "cab", cab, out + "1"}, "", {}, {}, 0},
            {"cabextract", Fresh(out + "2"), {"cabextract", "-q", "-d", out + "2", cab}, "", {}, {}, 0},
        };
        Measure("cabinet extract 128 MiB (" + Size(cab) + " MSZIP, by gcab)", tools, kReps);
    }
    if (Wanted(argc, argv, "rar")) {
        // A large stored RAR 4 archive from the test-side writer.
        const std::string rar = root + "/big.rar";
        InChild([&] {
            telvo::arc::test::TestRar4 w;
            for (int i = 0; i < 4; ++i)
                w.Entries.push_back(
                    telvo::arc::test::RarFile("file" + std::to_string(i) + ".bin", Random(64 << 20, uint32_t(i + 1))));
            WriteFile(rar, w.Build().front());
        });
        auto rows = [&](const std::string& row, const std::string& archive) {
            std::vector<Tool> tools = {
                {"ours", Fresh(out + "1"), {ours, "x", "rar", archive, out + "1"}, "", {}, {}, 0},
                {"unar", Fresh(out + "3"), {"unar", "-q", "-f", "-o", out + "3", archive}, "", {}, {}, 0},
                {"bsdtar", Fresh(out + "4"), {"bsdtar", "-xf", archive, "-C", out + "4"}, "", {}, {}, 0},
            };
            Measure(row, tools, kReps);
        };
        rows("RAR 4 stored, 256 MiB", rar);
        const char* corpus = std::getenv("TELVO_CORPUS");
        const std::string samples = std::string(corpus && *corpus ? corpus : "/work/shared/corpus") + "/rar/";
        for (const char* s : {"test_read_format_rar_compress_normal.rar", "test_read_format_rar5_compressed.rar",
                              "test_read_format_rar5_solid.rar",
                              // RAR 2.9: the largest sample (PPMd and LZ blocks, 230 MiB out), LZ blocks
                              // (19 MiB out), an E8 filter
                              "test_read_format_rar_ppmd_lzss_conversion.rar", "test_read_format_rar_multi_lzss_blocks.rar",
                              "test_read_format_rar_filter.rar",
                              // RAR 5: the largest sample, eight volumes (bsdtar reads the first only)
                              "test_read_format_rar5_multiarchive.part01.rar"})
            if (fs::exists(samples + s)) rows(std::string("sample ") + s, samples + s);
        // The solid samples joined into one run: each tool extracts them one
        // after another, the enciphered ones with their password (no peer
        // deciphers RAR: theirs end at the first enciphered entry).
        std::string oursSet, unarSet, bsdtarSet;
        for (const char* s : {"test_read_format_rar5_solid.rar", "test_read_format_rar4_solid_encrypted.rar",
                              "test_read_format_rar5_solid_encrypted.rar"}) {
            const std::string a = samples + s;
            if (!fs::exists(a)) continue;
            oursSet += "'" + ours + "' x rar '" + a + "' " + out + "1 password >/dev/null; ";
            unarSet += "unar -q -f -p password -o " + out + "3 '" + a + "' >/dev/null 2>&1; ";
            bsdtarSet += "bsdtar --passphrase password -xf '" + a + "' -C " + out + "4 2>/dev/null; ";
        }
        if (!oursSet.empty()) {
            std::vector<Tool> tools = {
                {"ours", Fresh(out + "1"), {"sh", "-c", oursSet + "true"}, "", {}, {}, 0},
                {"unar", Fresh(out + "3"), {"sh", "-c", unarSet + "true"}, "", {}, {}, 0},
                {"bsdtar", Fresh(out + "4"), {"sh", "-c", bsdtarSet + "true"}, "", {}, {}, 0},
            };
            Measure("solid samples joined (3 archives)", tools, kReps);
            // Like for like: no tool is given the password, so each decodes
            // the plain solid stream and stops at the enciphered entries.
            std::string oursPlain;
            for (const char* s : {"test_read_format_rar5_solid.rar", "test_read_format_rar4_solid_encrypted.rar",
                                  "test_read_format_rar5_solid_encrypted.rar"})
                if (fs::exists(samples + s))
                    oursPlain += "'" + ours + "' x rar '" + samples + s + "' " + out + "1 >/dev/null 2>&1; ";
            std::vector<Tool> plain = {
                {"ours", Fresh(out + "1"), {"sh", "-c", oursPlain + "true"}, "", {}, {}, 0},
                {"unar", Fresh(out + "3"), {"sh", "-c", unarSet + "true"}, "", {}, {}, 0},
                {"bsdtar", Fresh(out + "4"), {"sh", "-c", bsdtarSet + "true"}, "", {}, {}, 0},
            };
            Measure("solid samples joined (3 archives), no password for anyone", plain, kReps);
        }
    }
    if (Wanted(argc, argv, "z")) {
        // 200 MiB of text through compress's LZW (16-bit codes), made by
        // compress itself.
        const std::string src = root + "/zsrc", z = root + "/big.txt.Z";
        const auto names = MakeFiles(src, 1, 200 << 20);
        MustRun({"sh", "-c", "compress -c '" + names[0] + "' > '" + z + "'"}, src);
        fs::remove_all(src);
        std::vector<Tool> tools = {
            {"ours", Fresh(out + "1"), {ours, "x", "z", z, out + "1"}, "", {}, {}, 0},
            {"compress -dc", Fresh(out + "2"), {"sh", "-c", "compress -dc '" + z + "' > big.txt"}, out + "2", {}, {}, 0},
        };
        Measure(".Z decode 200 MiB (" + Size(z) + " packed)", tools, kReps);
    }
    if (Wanted(argc, argv, "split")) {
        // A stored 200 MiB zip of incompressible files, split into 64 MiB parts.
        const std::string src = root + "/zipsrc", zip = root + "/big.zip";
        InChild([&] {
            fs::create_directories(src);
            for (int i = 0; i < 20; ++i)
                WriteFile(src + "/file" + std::to_string(i) + ".bin", Random(10 << 20, uint32_t(i + 1)));
        });
        MustRun({"zip", "-q", "-0", "-r", zip, "."}, src);
        fs::remove_all(src);
        std::vector<Tool> tools = {
            {"ours", Fresh(out + "1"), {ours, "s", zip, std::to_string(64 << 20), out + "1/set.zip"}, "", {}, {}, 0},
            {"zip -s 64m", Fresh(out + "2"), {"zip", "-q", "-s", "64m", zip, "--out", out + "2/set.zip"}, "", {}, {}, 0},
        };
        Measure("split a 200 MiB zip into 64 MiB parts", tools, kReps);
    }
    fs::remove_all(root);
    return 0;
}
