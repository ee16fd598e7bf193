#pragma once
// The writing pass every archive writer shares: read the old archive's
// entries, scan the disk, decide per file (add, replace, refresh, keep,
// rename, skip), build the new archive in a temporary file or in memory,
// let the format write its directory and put the result in place.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"
#include "archive/engine/filescan.h"

namespace telvo::arc {

enum TSwitch : uint8_t { swAdd, swRefresh, swMove, swDelete, swRead };

enum TCompressMethod : uint8_t {
    cmStore, cmDeflate, cmFuse, cmFrozen5, cmFrozen6, cmMsZip, cmLzx, cmQuantum,
    cmUUEncode, cmXXEncode, cmBase64, cmTarred, cmTarGzip,
};

struct TCompFileInfo {
    std::string Text;  // the format's own (zip: the name as stored)
    uint8_t Action = 0;  // 0 compress from disk, 1 copy, 2 leave out, 3 copy renamed
    int64_t Position = 0;
    uint16_t UnpackedHigh = 0;
    uint16_t PackedHigh = 0;
    bool HeadersEnciphered = false;
    TEncryptionMethod EncryptionMethod = emNone;
    std::vector<uint8_t> Comment;
    std::vector<uint8_t> Extra;
    int64_t NewPosition = 0;  // where the entry landed in the new archive
    uint16_t Disk = 0;        // split sets: the volume the entry starts on, from 0
};

// The extensions writers store without compression unless told otherwise.
const std::vector<std::string>& DefaultStoreFilesOfType();

// The entry list of one writing pass.
class TCompHeaderObj {
public:
    struct Item {
        std::vector<uint8_t> RawHeader;
        TCompFileInfo Info;
        std::string FullName;
        int RootLength = 0;
    };
    // Taken by value: a reader that hands its entry over moves it in.
    bool AddItem(TCompFileInfo info, std::string fullName, int headerSize, int rootLength,
                 const uint8_t* rawHeader);
    // Room for n more entries, so an old directory is not moved as it grows.
    void Reserve(size_t n) { FItems.reserve(FItems.size() + n); }
    TCompFileInfo& GetFileInfo(int n) { return FItems.at(size_t(n)).Info; }
    Item& GetItem(int n) { return FItems.at(size_t(n)); }
    int Count() const { return int(FItems.size()); }
    // The first item of that name, ASCII letters compared without regard to
    // case, every other byte (a path separator too) as it is; -1 for none.
    int IndexOfName(const std::string& name) const;
    // Between these two, names are looked up through an index made once
    // lookups become many (a scan adding thousands of files to a large
    // list), and an item's name changes only through SetFullName.
    void BeginNameLookups();
    void EndNameLookups();
    void SetFullName(int n, std::string name);
    void ClearList() {
        FItems.clear();
        FNameIndex.clear();
        FIndexed = false;
        ArchiveComment.clear();
    }
    std::vector<uint8_t> ArchiveComment;

private:
    void IndexName(int n);
    void UnindexName(int n);
    std::vector<Item> FItems;
    // Items by the hash of their name as compared; made on demand while
    // lookups are on.
    mutable std::unordered_multimap<uint64_t, int> FNameIndex;
    mutable bool FIndexed = false;
    mutable int FSlowLookups = 0;
    bool FLookupsOn = false;
};

// A cipher a format puts on an entry's data in place of the traditional one.
class TEntryCipher {
public:
    virtual ~TEntryCipher() = default;
    virtual void Encrypt(uint8_t* data, size_t n) = 0;
    // Bytes that follow the enciphered data (an authentication code).
    virtual std::vector<uint8_t> Trailer() = 0;
};

// A file under a name as a writer last saw it: whether there was one, which
// one, its size and times.
struct TFileIdentity {
    bool Exists = false;
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0, Modified = 0, Changed = 0;
    bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity FileIdentityOf(const std::string& path);

// Size, date and attributes of an entry, for the replace decision.
struct THeaderFields {
    int64_t Size = 0;
    uint32_t DosDate = 0;
    uint32_t Attr = 0;
};

class TCustomCClass : public TZipCommon {
public:
    TCustomCClass();

    // Properties.
    TCompressMethod CompressMethod() const { return FCompressMethod; }
    void SetCompressMethod(TCompressMethod m);
    const std::string& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const std::string& ext);
    TDeflateType DeflateType = dtDeflateN;
    bool StoreEmptySubDirs = false;
    std::vector<std::string> StoreFilesOfType;
    TSwitch Switch = swAdd;
    bool VerifyBeforeDelete = false;

    std::function<void(const std::string& drive, int64_t required, int64_t freeSpace, int64_t total,
                       bool& cancel)> OnClearDisk;
    std::function<void(const std::string& archiveFile, bool& writeToFile)> OnNonWriteableArchive;
    std::function<void(const std::string& fileName, int filesCount, int64_t filesSize)> OnFileScanStatus;
    std::function<void(const std::string& directory)> OnRecurseDir;
    std::function<void(const std::string& fileName, std::string& newFileName, bool& rename)> OnRenameDupeFile;
    std::function<void(const std::string& fileName, const std::string& newFileName, TDateTime date,
                       TDateTime newDate, int64_t fileSize, int64_t newFileSize, uint32_t attr,
                       uint32_t newAttr, bool& replace)> OnReplaceFile;
    std::function<void(const std::string& fileName, TDateTime fileDate, TOverwriteMode& mode)> OnFileExists;

    void SetArchiveFile(const std::string& name) override;
    virtual int Compress();
    virtual bool CanEncrypt() const;
    static uint16_t DeflateFlagBits(uint16_t flags, TDeflateType type);
    void ApplyDefaultExt();
    std::string GetCommonRoot() const;
    bool StoreFile(TStream32& source, TStream32& target, int crcWidth);
    void ListArchive();

    // Format hooks, in slot order.
    virtual bool WriteArchive(TCompHeaderObj& list);
    virtual void DoReadEntry(const std::string&) {}
    virtual void CopyEntry(TStream32&, TStream32&, TCompHeaderObj&, int) {}
    virtual void MakeCentralHeader(int, uint32_t, TCompHeaderObj&) {}
    virtual void InitLocalHeader(uint8_t*) {}
    virtual bool CompressItem(TStream32& newStream, int index, bool& done, TCompHeaderObj& list);
    virtual void CompleteLocalHeader(int64_t, int64_t) {}
    virtual void CopyHeaderFields(uint8_t*, uint8_t*) {}
    virtual void WriteEmptyEnd(TStream32&) {}
    virtual bool CompressFile(TStream32& newStream, int index, TCompHeaderObj& list);
    virtual void DoEnd() {}
    virtual bool ReadFirstHeader(std::string& name, TStream32& oldStream, TCompHeaderObj& list, uint8_t* header);
    virtual int GetHeadSize() { return 0; }
    virtual int GetLocalHeadSize() { return 0; }
    virtual bool ReadNextHeader(std::string& name, TStream32& oldStream, bool flag);
    virtual uint8_t* GetHeadPtr() { return nullptr; }
    virtual int WriteExtraField(TStream32&, TCompFileInfo&, bool) { return 0; }
    virtual void ReadDirectory(TStream32&, TCompHeaderObj&) {}
    virtual bool CommitComments() {
        Unsupported();
        return false;
    }
    virtual void ReportNewEntries(TCompHeaderObj&) {}
    virtual void GetFileComment(int, std::string&, std::string&) {}
    virtual void SetFileComment(int, const std::string&) { Unsupported(); }
    virtual void SetArchiveComment(const std::string&) { Unsupported(); }
    virtual int LoadComments() {
        Unsupported();
        return 0;
    }
    virtual bool WriteDirectory(TStream32&, TCompHeaderObj&) { return true; }
    virtual void GetHeaderInfo(const uint8_t*, const TCompFileInfo&, THeaderFields&) {}
    virtual int64_t GetEntrySize(TStream32&, TStream32&, const uint8_t*, const TCompFileInfo&) { return 0; }
    virtual void GetArchiveComment(std::string&) { Unsupported(); }
    virtual void UnsupportedNameOp(const std::string&) { Unsupported(); }
    virtual bool ReadHeader(uint8_t*, TStream32&, bool) { return false; }

    // Further hooks of formats that need more than the slots above.
    // Writers with their own AES entries keep the AES choices.
    virtual bool SupportsAes() const { return false; }
    // The target drive, once read: false stops the pass (the format reported why).
    virtual bool CheckTargetDrive() { return true; }
    // The bytes of an entry name as stored in the header.
    virtual std::string EncodeEntryName(const std::string& name) { return ToArchiveName(name, TranslateOemChar); }
    // Why the format cannot store name, or null.
    virtual const char* NameRefusal(const std::string&) { return nullptr; }
    // Writes the local header (GetHeadPtr, GetLocalHeadSize or GetHeadSize
    // bytes) and the encoded name.
    virtual void WriteLocalHeader(TStream32& s, const std::string& nameBytes);
    // An entry of info's EncryptionMethod that a format enciphers itself:
    // writes the cipher's header and returns it; null for the traditional cipher.
    virtual std::unique_ptr<TEntryCipher> StartEntryCipher(TStream32&, const TCompFileInfo&) { return nullptr; }

    // Pass state.
    bool ArchiveIsNew = true;
    bool Changed = false;
    int CompressedCount = 0;
    int DeletedCount = 0;
    std::vector<std::string> MovedSources;
    std::string ScanRoot;
    TCompFileInfo WorkInfo;
    uint32_t EntryCrc = 0;        // finished CRC of the entry just written
    uint16_t EntryFlags = 0;      // general-purpose flags for the format's header
    bool EntryStored = false;     // the entry's data was stored, not deflated
    uint32_t EntryDosDate = 0;    // the date to store, by DateAttribute
    std::string EntryStoredName;  // the stored name of the entry being written
    std::string EntryNameBytes;   // that name as the header stores it
    int64_t EntryUnpacked = 0;    // the sizes last given to CompleteLocalHeader
    int64_t EntryPacked = 0;
    TEncryptionMethod EntryCipher = emNone;  // how the entry's data is enciphered

protected:
    void Unsupported() { ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry); }
    uint32_t FSupportedMethods = 1u << cmStore;
    std::string FOwnDefaultExt;
    bool InitCompress();
    int RunCompress();
    bool CheckWriteable(const std::string& archiveFile);
    void ScanFiles(TCompHeaderObj& list);
    // Each file named in FileSpec (no mask) that is not there is said to
    // be passed over: chosen in a list, it may be gone by now.
    void ReportMissingFiles();
    bool AcceptFile(const std::string& folder, const TFindData& fd, TCompHeaderObj& list);
    void AddOrReplace(const std::string& fullPath, const TFindData& fd, TCompHeaderObj& list);
    void WriteEntries(TStream32* oldStream, TStream32& newStream, TCompHeaderObj& list);
    bool IsStoredType(const std::string& name) const;
    // Formats whose headers hold 32-bit sizes: a file of 4 GiB or more is
    // refused for its entry (reported), never stored with a cut size.
    bool FitsHeaderSize(const std::string& file, int64_t size);
    // Split sets: make the old stream the volume of disk (from 0); read on
    // across volume ends while copying count bytes. A CopyEntry of a split
    // set copies its data with CopyAcrossVolumes: the old stream it was
    // given is replaced at each volume end.
    // Copies count bytes of an old entry with progress by entry; false when cancelled.
    bool CopyOldBytes(TStream32& oldStream, TStream32& newStream, int64_t count);
    // Copies count bytes from inPos of the old archive's file to outPos of
    // the new one in one block (the file system's own copy where it has one,
    // else through a buffer); answers the bytes copied, 0 at the old file's
    // end, or -1 with errno set. A seam for tests that need a failing disk.
    virtual int64_t CopyFileBlock(int in, int64_t inPos, int out, int64_t outPos, int64_t count);
    bool SeekOldVolume(int disk);
    bool CopyAcrossVolumes(TStream32& newStream, int64_t count);
    // The same for reading a header or skipping data of a split set.
    bool ReadAcrossVolumes(void* buffer, int count);
    bool SkipAcrossVolumes(int64_t count);
    bool InSplitPass() const { return KindHas(ArcType, ktSplitVolumes) && FOldHolder && *FOldHolder; }
    TStream32* OldVolume() { return FOldHolder ? FOldHolder->get() : nullptr; }
    // Set by a format whose directory pass put the finished archive in
    // place by other means (disks of a spanned set): whether that worked.
    // The temporary output is then discarded instead of moved.
    enum class TPlacement : uint8_t { Move, PlacedOk, PlacedFailed };
    TPlacement FPlacement = TPlacement::Move;

private:
    // Kept entries lying back to back in a one-file old archive, from
    // index first on, copied as one run of blocks between the two files;
    // answers the last index copied (first - 1 when cancelled).
    int CopyKeptRun(TStream32& reader, THandleStream32& oldFile, THandleStream32& newFile, TCompHeaderObj& list,
                    int first);
    bool FNoKernelCopy = false;  // the file systems refused copy_file_range once
    bool OpenOldVolume(int disk);
    std::unique_ptr<TStream32>* FOldHolder = nullptr;  // the pass's old stream, swapped per volume
    int FOldDisk = 0;
    int FLastDisk = 0;
    TCompressMethod FCompressMethod = cmStore;
    std::string FDefaultExt;
    bool FAnyAccepted = false;
    std::string FTempName;
    std::string FLockPath;  // the archive's lock file while the pass holds it

protected:
    // The pass could not read the old archive, write the new one or put it
    // in place: what it meant to write is not in the archive.
    bool FPassFailed = false;
    // The file the pass writes while it holds the archive: ArchiveFile, or
    // where its links lead (TArchiveLock::Target).
    std::string FWriteTarget;
};

// The published face of every writer.
class TCompBase : public TCustomCClass {};

}  // namespace telvo::arc
