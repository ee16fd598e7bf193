// Test helper: a cabinet or gzip writer that stops for good inside its
// write and says "writing" on its output, so that a test can kill it
// right there.
//
//   archive_stopping_writer cab ARCHIVE SOURCE SOURCE...
//     Stops when the cabinet library opens its second source to read it,
//     inside its write, the first one's data in the temporary.
//   archive_stopping_writer gzip OUTFOLDER SOURCE
//     Stops at the first progress report, the member's header written.
//   archive_stopping_writer uue ARCHIVE OUTFILE
//     Stops at the first progress report.
//   archive_stopping_writer unrar ARCHIVE OUTFOLDER
//     Extracts; stops at the second progress report of the first entry,
//     its first block decoded and on its way into the output.
//
// It ends with 1 when the write finished without stopping.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "archive/kinds/cab/cab.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/uue/uue.h"

using namespace telvo::arc;

namespace {

[[noreturn]] void SayWritingAndStop() {
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    for (;;) ::pause();
}

}  // namespace

// The cabinet library opens each source through GIO's g_file_read, which
// this program puts in front of GIO's own (it exports its symbols).
extern "C" void* g_file_read(void* file, void* cancellable, void** error) {
    static int calls = 0;
    if (++calls == 2) SayWritingAndStop();
    // GIO came privately with the cabinet library: found through its handle.
    using Read = void* (*)(void*, void*, void**);
    static const auto read =
        reinterpret_cast<Read>(::dlsym(::dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD), "g_file_read"));
    return read(file, cancellable, error);
}

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "cab" && argc >= 4) {
        TMakeCab m;
        m.SetArchiveFile(argv[2]);
        m.FileSpec.assign(argv + 3, argv + argc);
        m.SetCompressMethod(cmMsZip);
        m.Compress();
        return 1;
    }
    if (kind == "gzip" && argc == 4) {
        TGZip g;
        g.DefaultDir = argv[2];
        g.FileSpec = {argv[3]};
        g.ConfirmOverwrites = false;
        g.OnProgress = [](uint8_t, uint8_t) { SayWritingAndStop(); };
        g.Compress();
        return 1;
    }
    if (kind == "uue" && argc == 4) {
        TUUEncode e;
        e.SetArchiveFile(argv[2]);
        e.SetOutFilename(argv[3]);
        e.OnProgress = [](uint8_t, uint8_t) { SayWritingAndStop(); };
        e.Compress();
        return 1;
    }
    if (kind == "unrar" && argc == 4) {
        TUnRar x;
        x.SetArchiveFile(argv[2]);
        x.SetExtractDir(argv[3]);
        x.OverwriteMode = omOverwrite;
        int reports = 0;
        x.OnProgress = [&reports](uint8_t, uint8_t) {
            if (++reports == 2) SayWritingAndStop();
        };
        x.Extract();
        return 1;
    }
    return 2;
}
