/*
 * Gathers facts about the drive under an archive path and copies them into a TDiskManager, asking
 * event handlers what to do when a disk is missing, write-protected or unreadable. One
 * process-wide provider, held in a function-local shared pointer, answers every query. It starts
 * as the Linux provider, which uses statvfs and reports every readable path as a fixed drive, and
 * SetDriveInfoProvider can replace it. ReadDriveInfo runs three bounded retry loops in order (disk
 * present, write protection, readability), querying the provider again after each retry answer. It
 * then refuses drive type 1 and copies the facts into the manager's fields.
 */
#include "archive/engine/drives.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/engine/arcutil.h"
#include "archive/engine/messages.h"

namespace telvo::arc {

namespace {
// The question whether to read an unreadable drive again.
std::string RetryText(const std::string& drive, const std::string& reason) {
    // A slash is added when missing so the question names a folder, e.g. drive "/mnt" gives "/mnt/
    // ", then the not-accessible message, a blank line and the reason.
    std::string root = drive;
    if (root.empty() || root.back() != '/') root += '/';
    return root + " " + ArcMessage(msg::NotAccessible) + "\r\n\r\n" + reason;
}

// A function-local static exists on first use from any caller; returning the pointer itself lets
// SetDriveInfoProvider replace it in place.
std::shared_ptr<TDriveInfoProvider>& ProviderSlot() {
    static std::shared_ptr<TDriveInfoProvider> p = std::make_shared<TLinuxDriveInfo>();
    return p;
}
}  // namespace

// The old provider is released when the slot is replaced, so a reference taken here should not be
// kept across SetDriveInfoProvider unless another shared_ptr also owns it.
TDriveInfoProvider& DriveInfoProvider() { return *ProviderSlot(); }

void SetDriveInfoProvider(std::shared_ptr<TDriveInfoProvider> provider) {
    // A null argument restores the Linux provider, so the slot is never empty and
    // DriveInfoProvider never dereferences null.
    ProviderSlot() = provider ? std::move(provider) : std::make_shared<TLinuxDriveInfo>();
}

// Indexed by drive type, or by RemovableType for removable drives; with nine entries,
// ReadDriveInfo maps other types of 9 and above to index 0.
const char* const DriveTypeNames[9] = {"Unknown", "None",    "Floppy",
                                       "Fixed",   "Network", "CD-ROM",
                                       "RAM",     "3\xC2\xBD Floppy", "5\xC2\xBC Floppy"};

// Walks up to the nearest existing folder: "/mnt/usb/new/a.zip" with only "/mnt/usb" present
// becomes "/mnt/usb", and a relative "a/b" where neither part exists shrinks to empty and then to
// ".".
TDriveFacts TLinuxDriveInfo::Query(const std::string& path) {
    TDriveFacts f;
    // The nearest existing folder of the path.
    std::string dir = path;
    while (!dir.empty() && !DirExists(dir)) {
        const size_t p = dir.find_last_of('/');
        if (p == std::string::npos) dir.clear();
        else dir.resize(p == 0 ? 1 : p);
        // Stops at "/" even if DirExists refuses it, because p == 0 would keep resizing to "/" for
        // ever.
        if (dir == "/") break;
    }
    if (dir.empty()) dir.push_back('.');
    f.Root = dir;
    struct statvfs sv {};
    // On failure the facts are marked unreadable with the errno text, which ReadDriveInfo puts in
    // its retry question.
    if (statvfs(dir.c_str(), &sv) != 0) {
        f.InfoReadable = false;
        f.ErrorText = std::strerror(errno);
        return f;
    }
    // Type 3 for every readable path, so ReadDriveInfo's removable-only write-protect prompt never
    // runs for this provider; a read-only mount only sets WriteProtected.
    f.DriveType = 3;
    f.WriteProtected = (sv.f_flag & ST_RDONLY) != 0;
    f.SerialNumber = uint32_t(sv.f_fsid);
    f.MaxComponentLength = uint32_t(sv.f_namemax);
    // Both factors are widened to 64 bits before multiplying so that large file systems do not
    // overflow.
    f.FreeSpace = int64_t(sv.f_bavail) * int64_t(sv.f_frsize);
    f.TotalSpace = int64_t(sv.f_blocks) * int64_t(sv.f_frsize);
    return f;
}

// Returns 0 unless the text after the last "PKBACK# " is 1 to 255 decimal digits worth at most
// 65535: "PKBACK# 007" gives 7, while "PKBACK# 12a", "PKBACK# 70000" and a bare "PKBACK# " give 0.
uint16_t DiskNumberOfLabel(const std::string& label) {
    const std::string key = "PKBACK# ";
    const size_t p = label.rfind(key);
    if (p == std::string::npos) return 0;
    const std::string rest = label.substr(p + key.size());
    if (rest.empty() || rest.size() > 255) return 0;
    unsigned v = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + unsigned(c - '0');
        // Checked after each digit, so v stays far below unsigned overflow however many digits
        // follow.
        if (v > 0xFFFF) return 0;
    }
    return uint16_t(v);
}

// Reduces the name to its folder: "a.zip" becomes ".", "/a.zip" becomes "/", and "/d/a.zip"
// becomes "/d".
bool TDiskManager::CheckFileDrive(const std::string& fileName) {
    std::string dir = fileName;
    const size_t p = dir.find_last_of('/');
    dir = p == std::string::npos ? "." : (p == 0 ? "/" : dir.substr(0, p));
    return ReadDriveInfo(dir);
}

bool TDiskManager::ReadDriveInfo(const std::string& drive) {
    // Set before any check, so Drive names the queried drive even when the read fails.
    Drive = drive;
    auto report = [&](int code) {
        if (ReportStatusMethod) ReportStatusMethod(drive, "0", "0", code);
    };
    TDriveFacts f = DriveInfoProvider().Query(drive);
    // A handler that keeps answering "retry" must not hold the call for ever.
    constexpr int kMaxRetries = 16;
    int retries = 0;
    while (!f.DiskPresent) {
        // Counted before asking, so the handler is asked at most 16 times and the 17th pass fails
        // without asking.
        if (++retries > kMaxRetries) {
            report(msg::NotAccessible);
            return false;
        }
        // abort starts true, so a handler that returns true without setting it cancels the read.
        bool abort = true;
        if (!DiskInDrvEvent || !DiskInDrvEvent(abort)) {
            report(msg::NotAccessible);
            return false;
        }
        if (abort) {
            report(msg::UserCanceled);
            return false;
        }
        f = DriveInfoProvider().Query(drive);
    }
    // Only removable disks are asked about: a read-only fixed mount still
    // reads, and detection must not fail on it.
    retries = 0;
    while (f.DriveType == 2 && f.WriteProtected) {
        if (++retries > kMaxRetries) {
            report(msg::WriteProtected);
            return false;
        }
        bool abort = true;
        if (!WriteProtectEvent || !WriteProtectEvent(abort)) {
            report(msg::WriteProtected);
            return false;
        }
        if (abort) {
            report(msg::UserCanceled);
            return false;
        }
        f = DriveInfoProvider().Query(drive);
    }
    retries = 0;
    // A missing handler, any answer other than true, or more than 16 retries ends the read as not
    // accessible.
    while (f.InfoReadable == false) {
        if (++retries > kMaxRetries || !DriveNotAccessibleEvent ||
            !DriveNotAccessibleEvent(RetryText(drive, f.ErrorText))) {
            report(msg::NotAccessible);
            return false;
        }
        f = DriveInfoProvider().Query(drive);
    }
    if (f.DriveType == 1) {
        report(msg::NotAccessible);
        return false;
    }
    VolumeLabel = f.VolumeLabel;
    // Taken from the label each time, so a label without the "PKBACK# " suffix resets DiskNumber
    // to 0.
    DiskNumber = DiskNumberOfLabel(f.VolumeLabel);
    SerialNumber = f.SerialNumber;
    char serial[9];
    // Eight uppercase hex digits plus the terminator fill serial[9] exactly, e.g. 0x1A2B gives
    // "00001A2B".
    std::snprintf(serial, sizeof serial, "%08X", f.SerialNumber);
    SerialText = serial;
    MaxComponentLength = f.MaxComponentLength;
    FileSystemName = f.FileSystemName;
    DriveType = f.DriveType;
    FreeSpace = f.FreeSpace;
    TotalSpace = f.TotalSpace;
    // RemovableType is kept only for removable drives, where it replaces the drive type as the
    // DriveTypeNames index.
    RemovableType = f.DriveType == 2 ? f.RemovableType : 0;
    DriveTypeText = DriveTypeNames[f.DriveType == 2 ? RemovableType : (f.DriveType < 9 ? f.DriveType : 0)];
    FileSystemFlags = f.FileSystemFlags;
    return true;
}

// Replaces the extension of the last path part with ".z" and at least two digits: (3,
// "/d/set.zip") gives "/d/set.z03", and a dot in a folder is ignored, so (3, "/d.x/set") gives
// "/d.x/set.z03".
std::string SplitVolumeName(int number, const std::string& name) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".z%02d", number);
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const std::string base =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
    return base + ext;
}

}  // namespace telvo::arc
