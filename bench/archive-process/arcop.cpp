// One archive operation of ours as a whole process, for the process
// benchmark to time beside Info-ZIP and 7z:
//   arcop x ARCHIVE FOLDER   extract every entry, overwriting (unzip -o -q)
//   arcop t ARCHIVE          test every entry (unzip -tq)
//   arcop a ARCHIVE FILE     add one file, stored under its own name
//   arcop A ARCHIVE FOLDER   add FOLDER's files and subfolders, stored
//                            relative to it (zip -r ARCHIVE . in FOLDER)
//   arcop d ARCHIVE NAME     delete one entry (zip -d)
//   arcop r ARCHIVE ROOT FILE NEW
//                            add ROOT/FILE (stored as FILE) over the entry of
//                            that name, which is kept renamed to NEW (the
//                            writer's only renaming route)
//   arcop tc ARCHIVE FOLDER  tar FOLDER's contents (tar -cf ARCHIVE -C FOLDER .)
//   arcop tx ARCHIVE FOLDER  untar into FOLDER (tar -xf)
//   arcop gz FILE OUT LEVEL  gzip FILE at level 1, 6 or 9 into OUT's folder
//                            (as FILE's name with .gz for its extension)
//   arcop gx ARCHIVE FOLDER  gunzip into FOLDER
// Exit status 0 when every entry was handled without an error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"

using namespace telvo::arc;

namespace {
int Usage() {
    std::fprintf(stderr,
                 "usage: arcop x|t ARCHIVE [FOLDER] | a ARCHIVE FILE | A ARCHIVE FOLDER | d ARCHIVE NAME\n"
                 "       arcop r ARCHIVE ROOT FILE NEW\n"
                 "       arcop tc|tx ARCHIVE FOLDER | gz FILE OUT LEVEL | gx ARCHIVE FOLDER\n");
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
    auto onError = [&](const std::string& name, const std::string&, const std::string&, int code) {
        std::fprintf(stderr, "error %d: %s\n", code, name.c_str());
        ++errors;
    };
    // The zip writer on the archive, adding from the folder argv[3] with the
    // names stored relative to it.
    auto addFromFolder = [&](TZip& z, bool recurse, const std::string& mask) {
        z.OnError = onError;
        z.SetArchiveFile(archive);
        z.SetTempDir(FolderOf(archive));
        z.RecurseDirs = recurse;
        z.StoredDirNames = sdExplorer_UserDefineDefaultDir;
        z.DefaultDir = argv[3];
        z.FileSpec = {std::string(argv[3]) + "/" + mask};
    };
    if (op == "r" && argc >= 6) {
        TZip z;
        addFromFolder(z, false, argv[4]);
        const std::string renamed = argv[5];
        z.OnReplaceFile = [](const std::string&, const std::string&, double, double, int64_t, int64_t, uint32_t,
                             uint32_t, bool& replace) { replace = false; };
        z.OnRenameDupeFile = [&](const std::string&, std::string& newName, bool& rename) {
            newName = renamed;
            rename = true;
        };
        const int n = z.Compress();
        std::printf("%d\n", n);
        return errors == 0 && n == 1 ? 0 : 1;
    }
    if (op == "A" && argc >= 4) {
        TZip z;
        addFromFolder(z, true, "*");
        const int n = z.Compress();
        std::printf("%d\n", n);
        return errors == 0 && n > 0 ? 0 : 1;
    }
    if ((op == "tc" || op == "tx" || op == "gx") && argc >= 4) {
        const std::string folder = argv[3];
        if (op == "tc") {
            TTar t;
            t.OnError = onError;
            t.SetArchiveFile(archive);
            t.SetTempDir(FolderOf(archive));
            t.FileSpec = {folder + "/*"};
            const int n = t.Compress();
            std::printf("%d\n", n);
            return errors == 0 && n > 0 ? 0 : 1;
        }
        std::unique_ptr<TUnBase> u;
        if (op == "tx") u = std::make_unique<TUnTar>();
        else u = std::make_unique<TUnGZip>();
        u->OnError = onError;
        u->OnEnd = [&](const std::string& name, bool ok) {
            if (!ok) {
                std::fprintf(stderr, "failed: %s\n", name.c_str());
                ++errors;
            }
        };
        u->SetArchiveFile(archive);
        u->SetExtractDir(folder);
        const int n = u->Extract();
        std::printf("%d\n", n);
        return errors == 0 && n > 0 ? 0 : 1;
    }
    if (op == "gz" && argc >= 5) {
        const int level = std::atoi(argv[4]);
        TGZip g;
        g.OnError = onError;
        g.SetArchiveFile(argv[3]);
        g.SetTempDir(FolderOf(std::string(argv[3])));
        g.FileSpec = {archive};
        g.RecurseDirs = false;
        g.DeflateType = level <= 1 ? dtDeflateF : level >= 9 ? dtDeflateX : dtDeflateN;
        g.ConfirmOverwrites = false;
        const int n = g.Compress();
        std::printf("%d\n", n);
        return errors == 0 && n == 1 ? 0 : 1;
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
