#pragma once
// BH archives: a chain of entries (37-byte header, name, extra field, data)
// with no directory. TUnBh extracts and tests them (stored, LZH, deflate,
// the traditional zip cipher); TBlakHole creates and updates them on the
// shared writing pass, deflating or (cmFuse) LZH-packing.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"
#include "archive/kinds/bh/bhkind.h"
#include "archive/engine/entryprops.h"

namespace telvo::arc {

class TUnBh : public TUnBase {
public:
    TUnBh();
    void ProcessArchive(TStream32* stream, int arg) override;
    bool TestPassword(uint8_t buffer[24]) override;

private:
    void ExtractEntry(TStream32& s, int64_t pos);
    std::vector<int64_t> FEntries;
    bool FPasswordRefused = false;  // every later enciphered entry is skipped
    uint16_t FEntryFlags = 0;
    uint32_t FEntryCrc = 0;
    uint32_t FEntryTime = 0;
};

class TBlakHole : public TCompBase {
public:
    // The entry at hand, filled before each OnRead.
    const TCurrentEntry& Current() const { return FEntry; }
    TBlakHole();

    void SetArchiveFile(const std::string& name) override;
    void SetArcType(TArcType value) override;
    // Entries are enciphered when Password is set.
    int Compress() override;

    // Writing-pass hooks. An entry's raw header in the list is its 37-byte
    // header, name and extra field as they stand in the archive.
    void CopyEntry(TStream32& oldStream, TStream32& newStream, TCompHeaderObj& list, int index) override;
    void MakeCentralHeader(int index, uint32_t attr, TCompHeaderObj& list) override;
    void InitLocalHeader(uint8_t* header) override;
    bool CompressFile(TStream32& newStream, int index, TCompHeaderObj& list) override;
    void CompleteLocalHeader(int64_t packedSize, int64_t size) override;
    void DoEnd() override;
    int GetHeadSize() override { return kBhHeadSize; }
    int GetLocalHeadSize() override { return kBhHeadSize; }
    uint8_t* GetHeadPtr() override { return FHead; }
    void ReadDirectory(TStream32& oldStream, TCompHeaderObj& list) override;
    void ReportNewEntries(TCompHeaderObj& list) override;
    void GetHeaderInfo(const uint8_t* raw, const TCompFileInfo& info, THeaderFields& fields) override;
    int64_t GetEntrySize(TStream32& oldStream, TStream32& newStream, const uint8_t* raw,
                         const TCompFileInfo& info) override;
    bool ReadFirstHeader(std::string& name, TStream32& oldStream, TCompHeaderObj& list, uint8_t* header) override;
    bool ReadNextHeader(std::string& name, TStream32& oldStream, bool flag) override;
    const char* NameRefusal(const std::string& name) override;
    std::string EncodeEntryName(const std::string& name) override;

private:
    // The LZH path: packed with a 14-bit dictionary, stored when not smaller.
    bool CompressFuse(TStream32& out, int index, TCompHeaderObj& list);
    void FillEntry(const std::string& name, const uint8_t* head);

    uint8_t FHead[kBhHeadSize] = {};
    uint16_t FAttr = 0;   // attributes of the file being written
    bool FLzh = false;    // the entry being written is LZH-packed
    bool FWritten = false;
    int64_t FListNext = -1;
    TCurrentEntry FEntry;  // the entry at hand
    std::string FRefusal;  // the text NameRefusal gave last
};

}  // namespace telvo::arc
