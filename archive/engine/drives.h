#pragma once
// Drive information under an archive and the names of volumes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace telvo::arc {

// Raw facts about the drive that holds a path.
struct TDriveFacts {
    bool DiskPresent = true;
    bool WriteProtected = false;
    bool InfoReadable = true;
    std::string VolumeLabel;
    uint32_t SerialNumber = 0;
    std::string FileSystemName;
    uint32_t MaxComponentLength = 255;
    uint32_t FileSystemFlags = 0;
    uint8_t DriveType = 3;  // 0 unknown, 1 none, 2 removable, 3 fixed, 4 remote, 5 CD, 6 RAM
    uint8_t RemovableType = 0;
    int64_t FreeSpace = 0;
    int64_t TotalSpace = 0;
    std::string Root;
    std::string ErrorText;  // why the information could not be read
};

class TDriveInfoProvider {
public:
    virtual ~TDriveInfoProvider() = default;
    virtual TDriveFacts Query(const std::string& path) = 0;
    // Gives the disk in the drive of path a new volume label; false when it
    // cannot. Real drives are never relabelled.
    virtual bool SetVolumeLabel(const std::string& path, const std::string& label) {
        (void)path;
        (void)label;
        return false;
    }
};

// Linux: every drive is fixed; a read-only mount is write protected.
class TLinuxDriveInfo : public TDriveInfoProvider {
public:
    TDriveFacts Query(const std::string& path) override;
};

// Scripted drive for tests of spanning and disk prompts. Each query takes
// the next disk of the script; the last one stays.
class TFakeDriveInfo : public TDriveInfoProvider {
public:
    std::function<TDriveFacts(const std::string& path, int call)> Script;
    std::function<bool(const std::string& path, const std::string& label)> Relabel;
    TDriveFacts Fixed;
    int Calls = 0;
    TDriveFacts Query(const std::string& path) override {
        const int call = Calls++;
        return Script ? Script(path, call) : Fixed;
    }
    bool SetVolumeLabel(const std::string& path, const std::string& label) override {
        return Relabel && Relabel(path, label);
    }
};

// The process-wide provider (Linux by default; tests install a fake).
TDriveInfoProvider& DriveInfoProvider();
void SetDriveInfoProvider(std::shared_ptr<TDriveInfoProvider> provider);

extern const char* const DriveTypeNames[9];

// The number after the last "PKBACK# " of a label when only digits follow.
uint16_t DiskNumberOfLabel(const std::string& label);

class TDiskManager {
public:
    // Failures go to the owner, which reports them on its one path:
    // (file, extended, volume, code).
    std::function<void(const std::string&, const std::string&, const std::string&, int)> ReportStatusMethod;
    // Answer false when the owner has no handler for the event.
    std::function<bool(bool& abort)> DiskInDrvEvent;
    std::function<bool(bool& abort)> WriteProtectEvent;
    // The drive's information cannot be read: true reads it again; question
    // is the text to ask. Unanswered: not read again.
    std::function<bool(const std::string& question)> DriveNotAccessibleEvent;

    uint32_t FileSystemFlags = 0;
    std::string DriveTypeText;
    std::string SerialText;
    uint32_t SerialNumber = 0;
    std::string FileSystemName;
    uint8_t RemovableType = 0;
    uint16_t DiskNumber = 0;
    std::string VolumeLabel;
    std::string Drive;
    uint8_t DriveType = 0;
    int64_t FreeSpace = 0;
    int64_t TotalSpace = 0;
    uint32_t MaxComponentLength = 0;

    bool CheckFileDrive(const std::string& fileName);
    bool ReadDriveInfo(const std::string& drive);
};

// ".z01" style name of part number of a split zip set.
std::string SplitVolumeName(int number, const std::string& name);

}  // namespace telvo::arc
