#pragma once
// TZip: writes zip archives (add, refresh, move, delete, comments) through a
// temporary file that replaces the archive only when it is complete. TJar
// writes jar archives the same way.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/formats/entryprops.h"
#include "archive/formats/writerframe.h"

namespace telvo::arc {

class TZipBase : public TZipCommon, public TCurrentEntry {
public:
    TZipBase();
    ~TZipBase() override;

    std::string DefaultExt = ".zip";
    TSwitch Switch = swAdd;
    TCompressMethod CompressMethod = cmDeflate;
    TDeflateType DeflateType = dtDeflateN;
    std::vector<std::string> StoreFilesOfType = DefaultStoreFilesOfType();
    bool StoreEmptySubDirs = false;
    bool VerifyBeforeDelete = false;
    int LeaveSpaceOnFirstDisk = 0;

    std::function<void(const std::string& fileName, int filesCount, int64_t filesSize)> OnFileScanStatus;
    std::function<void(const std::string& directory)> OnRecurseDir;
    std::function<void(const std::string& archiveFile, bool& writeToFile)> OnNonWriteableArchive;
    // A file whose name is already in the archive may be added under another
    // name instead of replacing that entry.
    std::function<void(const std::string& fileName, std::string& newFileName, bool& rename)> OnRenameDupeFile;

    void SetArchiveFile(const std::string& name) override;
    void SetArcType(TArcType value) override;

    // Runs the writing pass by Switch; answers the files processed.
    virtual int Compress();

    // Comments: load, read and change, then commit in one rewrite of the
    // directory.
    int LoadComments();
    void GetFileComment(int index, std::string& name, std::string& comment);
    void SetFileComment(int index, const std::string& comment);
    void GetArchiveComment(std::string& comment);
    void SetArchiveComment(const std::string& comment);
    bool CommitComments();

    struct Item;  // one entry of the header list

protected:
    TArcType FOwnKind = atZip;

private:
    bool ReadDirectory(TStream32& s, std::vector<Item>& items, int64_t& stubEnd, std::string& comment);
    bool ScanFiles(std::vector<Item>& items);
    bool CompressItem(TStream32& out, Item& it);
    bool CopyItem(TStream32& in, TStream32& out, Item& it);
    bool WriteDirectory(TStream32& out, std::vector<Item>& items, const std::string& comment);
    void ReportEntries(const std::vector<Item>& items);
    bool WriteError();
    bool CheckWriteable();

    std::vector<Item>* FCommentItems = nullptr;
    std::unique_ptr<std::vector<Item>> FComments;
    std::string FArchiveComment;
    bool FCommentsChanged = false;
    bool FWriteFailed = false;
};

class TZip : public TZipBase {};

class TJar : public TZip {
public:
    TJar();
};

}  // namespace telvo::arc
