#pragma once
// TZip: writes zip archives (add, refresh, move, delete, comments) on the
// shared writing pass; this class supplies the zip records, the directory
// and the comment editing. TJar writes jar archives the same way.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/compressor.h"
#include "archive/engine/entryprops.h"
#include "archive/kinds/zip/zipaes.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

class TZipBase : public TCompBase {
public:
    // The entry at hand, filled before each OnRead.
    const TCurrentEntry& Current() const { return FEntry; }
    TZipBase();
    ~TZipBase() override;

    // Encrypts AES entries; opened at the first one.
    std::shared_ptr<const TCryptoLibrary> Crypto = CryptoLibrary();

    // Bytes kept free on the first disk of a spanned set.
    int LeaveSpaceOnFirstDisk = 0;
    // A disk offered for the next part of a spanned set already holds a
    // file of the archive's name; omOverwrite removes it, omSkip stops.
    std::function<void(const std::string& fileName, TDateTime fileDate, TOverwriteMode& mode)>
        OnDiskSpanFileExists;

    // Where the directory stands, for its end records.
    struct TDirectoryEnd {
        uint64_t Count = 0;       // records in the directory
        uint64_t OnLastDisk = 0;  // of those, records on the last disk
        int64_t Start = 0;        // offset of the directory on its first disk
        int64_t End = 0;          // offset after it on the last disk
        uint64_t Size = 0;
        uint32_t LastDisk = 0;  // from 0
        uint32_t DirDisk = 0;   // the disk the directory starts on
    };
    // Calls put with each directory record of the entries not left out, in
    // list order (ownDisks: each names its entry's disk); stops when put
    // answers false. Answers the records put.
    uint64_t ForEachCentralRecord(TCompHeaderObj& list, bool ownDisks,
                                  const std::function<bool(const uint8_t*, size_t)>& put);
    // The end record (with the zip64 end records when due) and the comment.
    static std::vector<uint8_t> EndRecords(const TDirectoryEnd& d, const std::vector<uint8_t>& comment);

    void SetArchiveFile(const std::string& name) override;
    void SetArcType(TArcType value) override;
    bool CanEncrypt() const override { return true; }
    bool SupportsAes() const override { return true; }

    // Comments: load, read and change, then commit in one rewrite of the
    // directory.
    int LoadComments() override;
    void GetFileComment(int index, std::string& name, std::string& comment) override;
    void SetFileComment(int index, const std::string& comment) override;
    void GetArchiveComment(std::string& comment) override;
    void SetArchiveComment(const std::string& comment) override;
    bool CommitComments() override;

    // Writing-pass hooks.
    void CopyEntry(TStream32& oldStream, TStream32& newStream, TCompHeaderObj& list, int index) override;
    void MakeCentralHeader(int index, uint32_t attr, TCompHeaderObj& list) override;
    void InitLocalHeader(uint8_t* header) override;
    bool CompressItem(TStream32& newStream, int index, bool& done, TCompHeaderObj& list) override;
    void CompleteLocalHeader(int64_t packedSize, int64_t size) override;
    void WriteEmptyEnd(TStream32& newStream) override;
    void DoEnd() override;
    int GetHeadSize() override { return 46; }
    int GetLocalHeadSize() override { return 30; }
    uint8_t* GetHeadPtr() override { return FHead; }
    int WriteExtraField(TStream32& newStream, TCompFileInfo& info, bool local) override;
    void ReadDirectory(TStream32& oldStream, TCompHeaderObj& list) override;
    bool ReadFirstHeader(std::string& name, TStream32& oldStream, TCompHeaderObj& list, uint8_t* header) override;
    bool ReadHeader(uint8_t* header, TStream32& s, bool flag) override;
    void ReportNewEntries(TCompHeaderObj& list) override;
    bool WriteDirectory(TStream32& newStream, TCompHeaderObj& list) override;
    void GetHeaderInfo(const uint8_t* raw, const TCompFileInfo& info, THeaderFields& fields) override;
    int64_t GetEntrySize(TStream32& oldStream, TStream32& newStream, const uint8_t* raw,
                         const TCompFileInfo& info) override;
    bool CheckTargetDrive() override;
    std::string EncodeEntryName(const std::string& name) override;
    void WriteLocalHeader(TStream32& s, const std::string& nameBytes) override;
    std::unique_ptr<TEntryCipher> StartEntryCipher(TStream32& out, const TCompFileInfo& info) override;

protected:
    TArcType FOwnKind = atZip;

private:
    // One directory record at the stream's position: its header (real
    // sizes in the low words), list data and decoded name; false at the end.
    bool ReadCentralEntry(TStream32& s, uint8_t* header, TCompFileInfo& info, std::string& name);
    // The same made from the local header at the stream's position, for an
    // archive without a directory; the stream ends up past the entry's data
    // and data descriptor.
    bool ReadLocalEntry(TStream32& s, uint8_t* header, TCompFileInfo& info, std::string& name);
    // The old archive has no directory and is read over its local headers.
    bool LocalMode() const;
    void LearnNames(TStream32& s);
    bool FLearnNames = false;  // the directory reader gives the names it reads to StoredNames
    void FillCurrentEntry(const std::string& name, const uint8_t* raw, const TCompFileInfo& info);
    // Old-archive reads: a split set reads on across volume ends (split),
    // which may swap the stream s for the next volume.
    bool IsSplitSource(TStream32& s);
    bool ReadOld(TStream32& s, bool split, void* buffer, int count);
    TLocalHeader ReadOldLocalHeader(TStream32& old, bool split);
    static int DescriptorBody(const TLocalHeader& lh, const std::vector<uint8_t>& extra, int64_t packed,
                              int64_t unpacked);
    int64_t DescriptorAfterData(TStream32& s, bool split, const TLocalHeader& lh, const std::vector<uint8_t>& extra,
                                int64_t packed, int64_t unpacked);

    uint8_t FHead[46] = {};  // the local header in its first 30 bytes
    TLocalHeader FLocal;
    TCompFileInfo* FCur = nullptr;  // the entry being written
    uint16_t FNameFlags = 0;        // bit 11 when the name is stored as UTF-8
    std::string FNameBytes;         // the name as stored, before any encipherment
    bool FWritten = false;
    std::unique_ptr<TCompHeaderObj> FComments;
    bool FCommentsChanged = false;
    TFileIdentity FCommentsRead;  // the archive LoadComments read
    int FDirDisk = -1;  // the split set's last volume while its comments are committed
    bool FSpanTarget = false;  // the archive goes onto removable disks
    TCurrentEntry FEntry;  // the entry at hand
};

class TZip : public TZipBase {};

class TJar : public TZip {
public:
    TJar();
};

}  // namespace telvo::arc
