#pragma once
// TArcLister: lists the entries of an archive of any kind that detection
// recognises, one OnRead per admitted entry, then OnTotals.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/spanning.h"
#include "archive/formats/entryprops.h"

namespace telvo::arc {

class TArcLister : public TZipCommon, public TCurrentEntry {
public:
    TArcLister();

    bool ShowEmptyDirs = false;

    std::function<void(const std::string& fileName)> OnReadFile;
    std::function<void()> OnReadBegin, OnReadEnd;
    std::function<void(int64_t unpackSize, int64_t packSize, int ratio, int numFiles)> OnTotals;

    // Lists ArchiveFile. False when a walk is running already or an
    // exception ended the walk; true otherwise, also after reported failures.
    bool Activate();

    // The entry's stored name (OEM unless flagged UTF-8) becomes FileName.
    void SetCurrentFile(const std::string& storedName, uint16_t zipFlags = 0);

    int NumFiles() const { return FCount; }
    int64_t TotalPacked() const { return FTotalPacked; }
    int64_t TotalUnpacked() const { return FTotalUnpacked; }

private:
    void Run();
    bool Prepare();
    bool PrepareSpanned();
    bool GatherSpreadDirectory();
    bool SkipMsGzChain(int64_t& start);
    bool Step();  // one header at FHeaderOffset; false ends the walk
    bool ReadAt(int64_t pos, void* buffer, int64_t count);
    std::string ReadBytes(int64_t pos, int64_t count);
    void ReadExtra(int64_t pos, int length, int kind, TLocalHeader* local, TCentralHeader* central);
    std::string ReadZ(int64_t pos, int64_t maxLength, int64_t* end = nullptr);
    bool Admit(const std::string& name, bool pathMasks);
    void Report(bool folder, int64_t offset);
    bool BadHeader();

    bool StepZipCentral();
    bool StepZipLocal();
    bool StepAce();
    bool StepArc();
    bool StepArj();
    bool OpenNextVolume();
    bool NextArjVolume(uint8_t* basicHeader, uint16_t& basicSize, int64_t& next);
    bool StepBh();
    bool StepCab();
    bool ReadCabHeader(int64_t start);
    bool StepGzip();
    bool StepHa();
    bool StepLha();
    bool StepMsGz();
    bool StepRar();
    bool StepTar();
    bool StepZoo();
    bool StepUue();

    bool FBusy = false;
    std::unique_ptr<TStream32> FStream;
    TDiskSpannObj FSpan;
    std::vector<uint8_t> FHead;
    std::vector<uint8_t> FCache;
    int64_t FCacheStart = 0;
    uint32_t FHeaderSize = 0;
    int64_t FWalkPos = 0, FHeaderOffset = 0, FStart = 0, FFileSize = 0;
    int FCount = 0, FHeadersSeen = 0;
    int64_t FTotalPacked = 0, FTotalUnpacked = 0;
    bool FZipCentral = false;
    bool FVolumeChanged = false;
    uint8_t FAceVersion = 0;
    uint8_t FCabMinor = 0, FCabMajor = 0;
    uint16_t FCabMethod = 0;
    int FCabFilesLeft = 0;
    std::string FCabNext, FCabNextDisk;
    std::string FArcPrefix;
    int64_t FRarGathered = 0;
};

}  // namespace telvo::arc
