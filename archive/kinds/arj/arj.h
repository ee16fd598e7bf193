#pragma once
// TUnARJ extracts and tests ARJ archives, volume sets (".a01" onward) and
// garbled entries, its headers read by the ARJ kind's reader (arjkind.h). Methods 1-3 go through the engine's LZH decoder, method
// 4 through a small decoder here. A garbled entry's file is put in place
// only when its CRC passes, so a wrong password never costs an existing
// file; a file spanning volumes only once its last part is written.
//
//   TUnARJ u;
//   u.SetArchiveFile("set.arj");
//   u.SetExtractDir(out);
//   u.OnNextVolume = ...;  // asked for ".a01" and on
//   int n = u.Extract();

#include <cstdint>
#include <memory>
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
    // The output of a part a later entry goes on with and the file it
    // writes, dropped when none does; Passed: whether every part so far passed.
    struct TCarried {
        TUnARJ& Self;
        std::unique_ptr<TStream32> Out;
        std::string Name;
        bool Passed = true;
        ~TCarried() { Self.DropOutput(Out, Name); }
    };
    void DropOutput(std::unique_ptr<TStream32>& out, const std::string& name);
    void DropSpanningFile();

    // A file going on in the next volume: its name as the next part spells
    // it, as written, its output (open, not yet in place) and whether its
    // parts so far passed. It is counted once, with its last part.
    std::string FSpanningName, FSpanningFile;
    std::unique_ptr<TStream32> FSpanningOut;
    bool FSpanningPassed = true;
    int FVolume = 1;
};

}  // namespace telvo::arc
