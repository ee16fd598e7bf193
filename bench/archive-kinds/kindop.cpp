// One operation of ours on the extract-only and library-backed kinds, as a
// whole process for the kinds benchmark to time beside the peer programs:
//   kindop x KIND ARCHIVE FOLDER [PASSWORD]   extract (KIND: arj, arc, zoo, cab, rar, z)
//   kindop c CABINET FOLDER        write an MSZIP cabinet of the folder's files
//   kindop s ZIP PARTBYTES SET     split a zip into a ".z01" set
//   kindop z ZIP FOLDER            write a stored zip of the folder (fixture)
// Exit status 0 when every entry was handled without an error.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "archive/kinds/arc/arc.h"
#include "archive/kinds/arj/arj.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/zip/splitter.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/kinds/zip/zip.h"
#include "archive/kinds/zoo/zoo.h"

using namespace telvo::arc;

namespace {
int errors = 0;

template <class C>
void Watch(C& c) {
    c.OnError = [](const std::string& name, const std::string&, const std::string&, int code) {
        std::fprintf(stderr, "error %d: %s\n", code, name.c_str());
        ++errors;
    };
}

template <class U>
int Extract(const std::string& archive, const std::string& folder, const std::string& password = {}) {
    U u;
    if constexpr (requires { u.Password; }) u.Password = password;
    Watch(u);
    u.OnEnd = [](const std::string& name, bool ok) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", name.c_str());
            ++errors;
        }
    };
    // Volume sets: the next volume is taken when it exists.
    u.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    u.ConfirmOverwrites = false;
    u.SetArchiveFile(archive);
    u.SetExtractDir(folder);
    return u.Extract();
}

int Usage() {
    std::fprintf(stderr, "usage: kindop x KIND ARCHIVE FOLDER | c CAB FOLDER | s ZIP PARTBYTES SET | z ZIP FOLDER\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string op = argv[1];
    int n = -1;
    if (op == "x" && argc >= 5) {
        const std::string kind = argv[2], archive = argv[3], folder = argv[4];
        if (kind == "arj") n = Extract<TUnARJ>(archive, folder);
        else if (kind == "arc") n = Extract<TUnArc>(archive, folder);
        else if (kind == "zoo") n = Extract<TUnZoo>(archive, folder);
        else if (kind == "cab") n = Extract<TUnCab>(archive, folder);
        else if (kind == "rar") n = Extract<TUnRar>(archive, folder, argc >= 6 ? argv[5] : "");
        else if (kind == "z") n = Extract<TUnGZip>(archive, folder);
        else return Usage();
    } else if (op == "c" || op == "z") {
        std::unique_ptr<TCompBase> w;
        if (op == "c") {
            auto m = std::make_unique<TMakeCab>();
            m->SetCompressMethod(cmMsZip);
            w = std::move(m);
        } else {
            auto z = std::make_unique<TZip>();
            z->SetCompressMethod(cmStore);
            w = std::move(z);
        }
        Watch(*w);
        w->SetArchiveFile(argv[2]);
        w->FileSpec = {std::string(argv[3]) + "/*"};
        n = w->Compress();
    } else if (op == "s" && argc >= 5) {
        TArchiveSplitter s;
        Watch(s);
        s.SetArchiveFile(argv[2]);
        s.PartType = ptOtherSize;
        s.CustomSizeType = stBytes;
        s.SetPartSize(std::atoll(argv[3]));
        s.SplitArchiveFile = argv[4];
        n = s.SplitArchive();
    } else {
        return Usage();
    }
    std::printf("%d\n", n);
    return errors == 0 && n > 0 ? 0 : 1;
}
