#pragma once
// TUnLha extracts and tests LHA archives: headers of levels 0 to 3 read by
// the LHA kind's header reader (sums and header CRCs verified), methods
// "-lh0-", "-lh1-", "-lh4-" to "-lh7-" and "-lhd-" folders; every other
// method id is refused for its entry. Each file ends with a CRC-16 check.
// TLha creates and updates LHA archives on the shared writing pass: new
// entries get level-0 headers ("-lh0-", "-lh5-", "-lh6-", "-lhd-"), old
// entries are copied with the header level they had.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"
#include "archive/engine/entryprops.h"

namespace telvo::arc {

struct TLhaHeader;

class TUnLha : public TUnBase {
public:
    TUnLha();
    void ProcessArchive(TStream32* stream, int arg) override;

private:
    void ExtractEntry(TStream32& s, int64_t pos);
    std::vector<int64_t> FEntries;
};

class TLha : public TCompBase {
public:
    // The entry at hand, filled before each OnRead.
    const TCurrentEntry& Current() const { return FEntry; }
    TLha();

    void SetArchiveFile(const std::string& name) override;
    void SetArcType(TArcType value) override;

    // Writing-pass hooks. An entry's raw header in the list is its whole
    // header as it stands in the archive (extended headers included).
    void CopyEntry(TStream32& oldStream, TStream32& newStream, TCompHeaderObj& list, int index) override;
    bool CompressFile(TStream32& newStream, int index, TCompHeaderObj& list) override;
    void DoEnd() override;
    int GetHeadSize() override { return 37; }
    int GetLocalHeadSize() override { return 24; }
    uint8_t* GetHeadPtr() override { return FHead; }
    void ReadDirectory(TStream32& oldStream, TCompHeaderObj& list) override;
    void ReportNewEntries(TCompHeaderObj& list) override;
    bool WriteDirectory(TStream32& newStream, TCompHeaderObj& list) override;
    void GetHeaderInfo(const uint8_t* raw, const TCompFileInfo& info, THeaderFields& fields) override;
    int64_t GetEntrySize(TStream32& oldStream, TStream32& newStream, const uint8_t* raw,
                         const TCompFileInfo& info) override;
    bool ReadFirstHeader(std::string& name, TStream32& oldStream, TCompHeaderObj& list, uint8_t* header) override;
    bool ReadNextHeader(std::string& name, TStream32& oldStream, bool flag) override;
    // A name in UTF-8, which lhasa, bsdtar and Linux programs read as typed;
    // in an old archive whose names are in a code page, in that code page
    // when it holds the name (LHA headers have no mark for UTF-8, and an
    // archive's names are read in one code page).
    std::string EncodeEntryName(const std::string& name) override;

private:
    void FillEntry(const std::string& name, const std::vector<uint8_t>& raw);
    // As the lister names it, in the code page learnt from the archive's names.
    std::string EntryName(const TLhaHeader& h) const;

    uint8_t FHead[37] = {};
    bool FWritten = false;
    // The old archive's names are in a code page, not UTF-8.
    bool FCodePageNames = false;
    int64_t FListNext = -1;  // the next header of a listing
    TCurrentEntry FEntry;  // the entry at hand
};

// The whole header raw (an entry's header bytes as stored) rebuilt at its
// own level with another stored name ("/" between folders); false when the
// name does not fit that level's header. codePage: the archive's learnt code
// page, in which a link's stored "name|target" is parted.
bool RenameLhaHeader(const std::vector<uint8_t>& raw, const std::string& name, const std::string& codePage,
                     std::vector<uint8_t>& out);

}  // namespace telvo::arc
