#pragma once
// Puts a finished zip archive onto the disks of a removable drive: entries
// first, cut wherever a disk is full, then the directory and the end record
// on the last disk. Each disk holds the archive's name and is labelled
// "PKBACK# " with its number; the user changes disks through the writer's
// events.

#include <cstdint>
#include <memory>
#include <string>

namespace telvo::arc {

class TCompHeaderObj;
class TFileStream32;
class TStream32;
class TZipBase;

class TDiskSpanObj {
public:
    // source: the temporary output, entries at the positions the list
    // records, ending where it stands now.
    TDiskSpanObj(TZipBase& writer, TStream32& source, TCompHeaderObj& list);
    ~TDiskSpanObj();
    // False when a disk was refused, the run was cancelled or a disk could
    // not be written; disks already written keep what they hold.
    bool Run();

private:
    bool PrepareDisk();
    bool NextDisk();
    bool CreateDiskFile();
    bool ClearDisk();
    bool CloseDiskFile();
    bool ReadDrive();
    bool SameDiskAsBefore() const;
    // Moves to the next disk when n bytes do not fit on this one, so that
    // a header is never cut.
    bool KeepTogether(int64_t n);
    bool SpanWrite(const uint8_t* p, int64_t n);
    bool SpanCopy(int64_t pos, int64_t n);
    void Report(const std::string& extended, const std::string& volume, int code);
    std::string DiskText() const { return std::to_string(FDiskNumber); }

    TZipBase& FWriter;
    TStream32& FSource;
    TCompHeaderObj& FList;
    std::unique_ptr<TFileStream32> FDisk;
    int FDiskNumber = 1;       // from 1
    int64_t FRequired = 0;     // free space a disk must offer
    int64_t FFree = 0;         // bytes the current disk file may still take
    int64_t FWritten = 0;      // bytes in the current disk file
    uint32_t FPrevSerial = 0;  // of the disk last written
    bool FHavePrev = false;
};

}  // namespace telvo::arc
