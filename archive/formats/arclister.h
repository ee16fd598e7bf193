#pragma once
// TArcLister: lists the entries of an archive of any kind that detection
// recognises, one OnRead per admitted entry, then OnTotals.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"
#include "archive/engine/entryprops.h"

namespace telvo::arc {

// Each kind's walk (arckinds.h) reads the headers; the lister drives it
// through TWalkSite: bounded reads, the entry, counting and OnRead.
class TArcLister : public TZipCommon, private TWalkSite {
public:
    TArcLister();

    bool ShowEmptyDirs = false;

    std::function<void(const std::string& fileName)> OnReadFile;
    std::function<void()> OnReadBegin, OnReadEnd;
    std::function<void(int64_t unpackSize, int64_t packSize, int ratio, int numFiles)> OnTotals;

    // Lists ArchiveFile. False when a walk is running already or an
    // exception ended the walk; true otherwise, also after reported failures.
    bool Activate();

    // The entry at hand, filled by the walk; valid in OnRead and OnReadFile.
    const TCurrentEntry& Current() const { return FEntry; }

    // The entry's stored name (OEM unless flagged UTF-8) becomes its FileName.
    void SetCurrentFile(const std::string& storedName, uint16_t zipFlags = 0);

    int NumFiles() const { return FCount; }
    int64_t TotalPacked() const { return FTotalPacked; }
    int64_t TotalUnpacked() const { return FTotalUnpacked; }

private:
    void Run();
    bool Prepare();
    bool Step();  // one header at FHeaderOffset; false ends the walk

    // TWalkSite
    TZipCommon& Arc() override { return *this; }
    TCurrentEntry& Entry() override { return FEntry; }
    TNameDecoder& NameDecoder() override { return StoredNames; }
    void SetReportName(const std::string& name) override { CurrentFile = name; }
    int64_t FileSize() const override { return FFileSize; }
    bool ReadAt(int64_t pos, void* buffer, int64_t count) override;
    std::string ReadBytes(int64_t pos, int64_t count) override;
    std::string ReadZ(int64_t pos, int64_t maxLength, int64_t* end) override;
    std::string ReadAside(int64_t pos, int64_t count) override;
    std::vector<uint8_t>& Head() override { return FHead; }
    int64_t HeaderOffset() const override { return FHeaderOffset; }
    int64_t Next() const override { return FWalkPos; }
    void SetNext(int64_t pos) override { FWalkPos = pos; }
    void SetStoredName(const std::string& storedName, uint16_t zipFlags) override {
        SetCurrentFile(storedName, zipFlags);
    }
    void NameRead() override;
    bool Admit(const std::string& name, bool pathMasks) override;
    void CountEntry() override { ++FCount; }
    void Report(bool folder, int64_t offset, bool counted) override;
    void HeaderSeen() override { ++FHeadersSeen; }
    bool BadHeader() override;
    void CloseStream() override;
    void UseStream(std::unique_ptr<TStream32> stream) override;
    bool OpenNextVolume() override;

    TCurrentEntry FEntry;
    std::unique_ptr<TArcWalk> FWalk;
    bool FBusy = false;
    std::unique_ptr<TStream32> FStream;
    std::vector<uint8_t> FHead;
    std::vector<uint8_t> FCache;
    int64_t FCacheStart = 0;
    uint32_t FHeaderSize = 0;
    int64_t FWalkPos = 0, FHeaderOffset = 0, FStart = 0, FFileSize = 0;
    int FCount = 0, FHeadersSeen = 0;
    int64_t FTotalPacked = 0, FTotalUnpacked = 0;
    bool FVolumeChanged = false;
};

}  // namespace telvo::arc
