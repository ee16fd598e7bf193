#pragma once
// TUnACE extracts and tests ACE archives (1.0 and 2.0, solid, volume sets
// ".ace", ".c00", ..., self-extractors) through the ACE library's calls
// (acedll.h). It walks the headers itself for totals and stored empty
// folders, hands the library the wanted names and answers its callbacks:
// file start, data and CRC result, the next volume (OnNextVolume),
// overwrite and password (Password, then OnGetPassword).
//
//   TUnACE u;
//   u.SetArchiveFile("set.ace");
//   u.SetExtractDir(out);
//   u.OnNextVolume = ...;
//   int n = u.Extract();

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/kinds/ace/acedll.h"

namespace telvo::arc {

class TUnACE : public TUnBase {
public:
    TUnACE();

    std::shared_ptr<const unace::TAceDll> Library = unace::AceDll();

    void ProcessArchive(TStream32* stream, int arg) override;

    // The wanted-name list handed to the library: each mask ended by "\r".
    static std::string FileList(const std::vector<std::string>& fileSpec);
    // The number of files the library said it will handle.
    int FilesReported() const { return FFilesReported; }

private:
    bool WalkHeaders(const std::string& volume);
    int Info(unace::ACECallbackStruc& c);
    int Error(unace::ACECallbackStruc& c);
    int Request(unace::ACECallbackStruc& c);
    int State(unace::ACECallbackStruc& c);
    int AskPassword(unace::ACECallbackStruc& c);
    void FileStart(unace::ACECallbackStruc& c, int& answer);
    void CrcResult(unace::ACECallbackStruc& c);
    void RemoveEmptiedFolders(const std::string& from);

    int FFilesReported = 0;
    bool FSelected = false;
    bool FMoveAfter = false;
    std::string FLibraryPath;
    bool FFolderExisted = true;
    uint32_t FDate = 0, FAttr = 0;
    int64_t FSize = 0, FPacked = 0, FDone = 0;
    std::string FVolume;
    int FVolumeNumber = 0;
    std::unique_ptr<TStream32> FOut;
};

}  // namespace telvo::arc
