#pragma once
// TUnRar extracts and tests RAR archives (RAR 1.5-4.x and RAR 5, solid,
// volume sets) through the RAR library's calls (unrardll.h). It walks the
// block headers itself for totals, 64-bit sizes, names and the stored
// checks, drives the library entry by entry, answers its questions for the
// next volume (OnNextVolume) and the password (Password, then Passwords,
// then OnGetPassword), and takes the decoded data for CRC, progress and
// non-file outputs.
//
//   TUnRar u;
//   u.SetArchiveFile("set.part1.rar");
//   u.SetExtractDir(out);
//   u.OnNextVolume = ...;
//   int n = u.Extract();

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/kinds/rar/rarheaders.h"
#include "archive/kinds/rar/unrardll.h"

namespace telvo::arc {

// The entries of one run as the header walk found them, in archive order
// (continued parts folded into the entry they belong to).
class THighFileSizes {
public:
    void Clear() { FItems.clear(); }
    bool Add(const TRarWalkEntry& e);
    int Count() const { return int(FItems.size()); }
    const TRarWalkEntry& Item(int n) const { return FItems.at(size_t(n)); }
    TRarWalkEntry& Item(int n) { return FItems.at(size_t(n)); }
    // The entry named name at or after from; -1 when there is none.
    int Find(const std::string& name, int from) const;

private:
    std::vector<TRarWalkEntry> FItems;
};

class TUnRar : public TUnBase {
public:
    TUnRar();

    std::shared_ptr<const unrar::TUnrarDll> Library = unrar::UnrarDll();

    void ProcessArchive(TStream32* stream, int arg) override;

    const THighFileSizes& Walked() const { return FSizes; }

private:
    void WalkVolume(const std::string& volume);
    int Callback(unsigned msg, intptr_t user, intptr_t p1, intptr_t p2);
    // error: errno as the library left it, the reason of a file it could
    // not open, create, write or close.
    void ReportLibraryError(int code, const std::string& name, int error = 0);
    // A link entry into the target folder; false when the archive cannot
    // be read on after it.
    bool ExtractLink(unrar::HANDLE handle, const unrar::RARHeaderDataEx& hd, const std::string& name, int64_t size);
    // A new file at the output path copy holding what existing, a regular
    // output file, holds, dated mtime (Unix seconds); both reached through the
    // target folder, a link in either place never followed.
    bool CopyOutputFile(const std::string& copy, const std::string& existing, int64_t mtime);

    THighFileSizes FSizes;
    int FIndex = 0;
    int FOperation = 0;  // 0 pass over, 1 test, 2 extract
    int64_t FEntryLeft = 0;
    int64_t FEntrySize = 0;
    int FVolumeCounter = 0;
    // Passwords given for the entry at hand: each further question means
    // the one before failed.
    int FPasswordAsks = 0;
    // The name OnGetPassword is asked with: the archive's for enciphered
    // headers, else the entry's whose data needs it.
    std::string FAskFor;
    std::unique_ptr<TStream32> FOut;
    std::vector<std::string> FStoredDirs;
    // A link whose target is its data: the data is kept, not written.
    bool FCaptureLink = false;
    std::string FLinkData;
    std::set<std::string> FMadeFiles;  // files written in this run, for hard links and copies
};

// The archive message for a library result; 0 for none.
int RarErrorMessage(int code);

}  // namespace telvo::arc
