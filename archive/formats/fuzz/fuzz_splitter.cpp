// The input is a zip archive behind a 64 KiB stub, so that it is larger
// than the smallest part: the splitter reads its end records, directory and
// local headers and writes a set of 64 KiB volumes into a fresh target
// folder inside a box; nothing may land beside it.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/arckinds.h"
#include "archive/formats/fuzz/fuzz_box.h"
#include "archive/kinds/zip/splitter.h"

using namespace telvo::arc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(65536, 0);
    input.insert(input.end(), data, data + size);
    const fuzz::TBoxRun run("splitter", "zip", input.data(), input.size());
    TArchiveSplitter s;
    s.SetTempDir(run.Dir.string());
    s.SetArchiveFile(run.Archive.string());
    // Whatever detection made of it, the splitter's own reading is the
    // target: a zip behind a stub, which the splitter takes.
    s.ArcType = atNA;
    for (const TArcKind* kind : ArcKinds())
        for (const TKindType& t : kind->Types)
            if (s.ArcType == atNA && (t.Traits & ktZipRecords) && (t.Caps & kcSplit) && t.Stub != spNone)
                s.ArcType = t.Type;
    s.PartType = ptOtherSize;
    s.CustomSizeType = stBytes;
    s.SetPartSize(65536);
    s.SplitArchiveFile = (run.Target / "set.zip").string();
    s.SplitArchive();
    run.Check(false);
    return 0;
}
