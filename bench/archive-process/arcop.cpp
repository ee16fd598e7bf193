// One archive operation of ours as a whole process, for the process
// benchmark to time beside Info-ZIP and 7z:
//   arcop x ARCHIVE FOLDER   extract every entry, overwriting (unzip -o -q)
//   arcop t ARCHIVE          test every entry (unzip -tq)
//   arcop a ARCHIVE FILE     add one file, stored under its own name
//   arcop d ARCHIVE NAME     delete one entry (zip -d)
// Exit status 0 when every entry was handled without an error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/formats/unzip.h"
#include "archive/formats/zip.h"

using namespace telvo::arc;

namespace {
int Usage() {
    std::fprintf(stderr, "usage: arcop x|t ARCHIVE [FOLDER] | a ARCHIVE FILE | d ARCHIVE NAME\n");
    return 2;
}

std::string FolderOf(const std::string& path) {
    const size_t s = path.find_last_of('/');
    return s == std::string::npos ? std::string(".") : path.substr(0, s);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string op = argv[1], archive = argv[2];
    int errors = 0;
    if (op == "x" || op == "t") {
        if (op == "x" && argc < 4) return Usage();
        TUnZip u;
        u.OnError = [&](const std::string& name, const std::string&, const std::string&, int code) {
            std::fprintf(stderr, "error %d: %s\n", code, name.c_str());
            ++errors;
        };
        u.OnEnd = [&](const std::string& name, bool ok) {
            if (!ok) {
                std::fprintf(stderr, "failed: %s\n", name.c_str());
                ++errors;
            }
        };
        u.SetArchiveFile(archive);
        int n;
        if (op == "x") {
            u.SetExtractDir(argv[3]);
            n = u.Extract();
        } else {
            n = u.Test();
        }
        std::printf("%d\n", n);
        return errors == 0 ? 0 : 1;
    }
    if ((op == "a" || op == "d") && argc >= 4) {
        TZip z;
        z.OnError = [&](const std::string& name, const std::string&, const std::string&, int code) {
            std::fprintf(stderr, "error %d: %s\n", code, name.c_str());
            ++errors;
        };
        z.SetArchiveFile(archive);
        z.SetTempDir(FolderOf(archive));
        z.Switch = op == "a" ? swAdd : swDelete;
        z.RecurseDirs = false;  // as zip without -r
        if (op == "a") {
            // Stored under its name alone, as zip -j does.
            z.StoredDirNames = sdNone;
            z.FileSpec = {argv[3]};
        } else {
            z.FileSpec = {argv[3]};
        }
        const int n = z.Compress();
        std::printf("%d\n", n);
        return errors == 0 && n == 1 ? 0 : 1;
    }
    return Usage();
}
