#pragma once
// File scanning with wildcard masks: walks a folder tree, admits entries by
// attributes and masks, and collects them in a list that may be kept sorted.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

// Attribute bits as the archive formats store them.
inline constexpr uint32_t faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08,
                          faDirectory = 0x10, faArchive = 0x20, faNormal = 0x80,
                          faCompressed = 0x800, faNotIndexed = 0x2000, faEncrypted = 0x4000;

// What the walk found about one entry.
struct TFindData {
    std::string Name;
    uint32_t Attr = 0;
    int64_t Size = 0;
    int64_t ModTime = 0;  // seconds since 1970 UTC
};

// Attributes of a path on this system: a name starting with "." is hidden,
// a file its owner cannot write is read-only.
bool GetFindData(const std::string& folder, const std::string& name, TFindData& fd);

// One wildcard mask as the archive components read it (kArchiveMask: "*",
// "?", literals over bytes, case-insensitive; "name." takes a name without
// an extension).
class TInternalMask {
public:
    explicit TInternalMask(const std::string& mask);
    bool Matches(const std::string& name) const;

private:
    std::string FMask;
};

// The same, with no mask and "*.*" taking every name.
bool MatchesMask(const std::string& name, const std::string& mask);

struct TFileObject {
    std::string Name;  // empty for a folder
    std::string Path;  // folder with a trailing "/"; a folder entry's own path
    int64_t Size = 0;
    uint32_t Attr = 0;
    uint32_t DosDateTime = 0;
};

class TFilesList {
public:
    bool CaseSensitive = false;
    int Add(std::unique_ptr<TFileObject> item);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Sort();
    int Compare(const TFileObject& a, const TFileObject& b) const;
    bool Find(const TFileObject& item, int& index) const;
    TArcSortOptions SortType() const { return FSortType; }
    void SetSortType(TArcSortOptions t);
    int Count() const { return int(FItems.size()); }
    const TFileObject& operator[](int i) const { return *FItems[size_t(i)]; }

private:
    std::vector<std::unique_ptr<TFileObject>> FItems;
    TArcSortOptions FSortType = soUnsort;
};

enum TfsScanOptions : uint8_t { soScanDir, soScanDrvs };

class TArcFileScan {
public:
    TArcFileScan();
    virtual ~TArcFileScan() = default;

    void SetFileSpec(const std::vector<std::string>& spec);
    std::vector<std::string>& FileSpec() { return FFileSpec; }
    std::string RootDir = "/";
    void SetRootDir(const std::string& dir);
    TArcFileAttributes Attributes = kDefaultAttributes;
    TArcFileAttributes AttributesEx = 0;
    bool RecurseDirs = true;
    bool IncludeHiddenDirs = false;
    bool UpdateList = true;
    TfsScanOptions ScanOptions = soScanDir;
    TArcSortOptions Sorted() const { return FList.SortType(); }
    void SetSorted(TArcSortOptions s);

    std::function<void(const std::string& fileName, int filesCount, int64_t filesSize)> OnScanFile;
    std::function<void(int filesCount, int64_t filesSize)> OnFinished;
    std::function<void(const std::string& dir)> OnRootDirChange;
    std::function<void(const std::string& directory)> OnRecurseDir;
    // The writers replace this hook; it answers whether the entry was taken.
    std::function<bool(const std::string& folder, const TFindData& fd)> AddFileHook;

    virtual void Scan();
    virtual void Stop() { *CancelPtr = true; }
    virtual void ScanFolder(const std::string& folder, uint32_t attrMask,
                            const std::vector<TInternalMask>* masks);
    virtual bool AddFile(const std::string& folder, const TFindData& fd);
    void SetAttribute(TArcFileAttribute a, bool on);

    TFilesList& List() { return FList; }
    int FilesCount() const { return FCount; }
    int64_t FilesSize() const { return FSize; }
    bool* CancelPtr;

private:
    bool Admitted(const TFindData& fd) const;
    void ProcessEntry(const std::string& folder, const TFindData& fd,
                      const std::vector<TInternalMask>* masks);
    void ScanFlat();
    std::string FDefaultMask = "*";
    std::vector<std::string> FFileSpec;
    TFilesList FList;
    int FCount = 0;
    int64_t FSize = 0;
    bool FCancel = false;
};

}  // namespace telvo::arc
