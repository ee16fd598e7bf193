// Test helper: one quick-zip run that stops for good at its first progress
// report and says "writing" on its output, so that a test can kill it
// there. An existing archive is replaced.
//
//   quickzip_stopping_zip ARCHIVE ITEM...
//
// It ends with 1 when the run finished without stopping.

#include <unistd.h>

#include <cstdio>

#include "quickzip/core.h"

using namespace telvo;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    quickzip::StartInfo start;
    start.command = 2;
    for (int i = 2; i < argc; ++i) start.items.push_back(argv[i]);
    quickzip::ZipSettings s = quickzip::ProposeZip(start);
    s.archivePath = argv[1];
    quickzip::ZipCallbacks cb;
    cb.replaceArchive = [](const std::string&) { return true; };
    cb.progress = [](int, int) {
        std::fputs("writing\n", stdout);
        std::fflush(stdout);
        for (;;) ::pause();
    };
    quickzip::RunZip(s, cb);
    return 1;
}
