#pragma once
// TUnARJ extracts and tests ARJ archives, volume sets (".a01" onward) and
// garbled entries, its headers read by the ARJ kind's reader (arjkind.h). Methods 1-3 go through the engine's LZH decoder, method
// 4 through a small decoder here. A garbled entry is decoded into a new
// file beside its target and renamed over it only when its CRC passes, so
// a wrong password never costs an existing file.
//
//   TUnARJ u;
//   u.SetArchiveFile("set.arj");
//   u.SetExtractDir(out);
//   u.OnNextVolume = ...;  // asked for ".a01" and on
//   int n = u.Extract();

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/kinds/arj/arjkind.h"

namespace telvo::arc {

class TUnARJ : public TUnBase {
public:
    TUnARJ();
    void ProcessArchive(TStream32* stream, int arg) override;

private:
    struct Entry {
        int64_t Position;
        uint32_t Attr;
    };
    bool ListVolume(TStream32& s);
    void ExtractEntry(TStream32& s, const Entry& e);
    bool DecodeData(TStream32& s, TStream32* out, const TArjHeader& h, bool garbled);
    bool DecodeFastest(TStream32& s, TStream32* out, const TArjHeader& h, bool garbled);

    std::vector<Entry> FEntries;
    bool FMultiVolume = false;
    bool FContinues = false;       // the last file header read goes on in the next volume
    bool FPasswordRefused = false;
    // A file going on in the next volume: its output as named and as written.
    std::string FSpanningName, FSpanningFile;
    int FVolume = 1;
};

}  // namespace telvo::arc
