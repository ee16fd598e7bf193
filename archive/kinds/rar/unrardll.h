#pragma once
// The RAR library's calls as TUnRar uses them, carried by our own RAR
// reader (archive/kinds/rar: RAR 1.5-4.x and RAR 5, solid archives, volume
// sets, self-extractors, passwords). The callback is a closure given per
// handle, so it reaches its component through what it captured. Decoded
// files are written to a new file (unnamed where the system allows, so a
// killed run leaves none) and put in place over the target only once their
// data passed the archive's checks, so a damaged entry or a wrong password
// never costs an existing file.
//
// An enciphered entry without a password, or with one that does not fit
// (its check value, its data or its CRC says so), answers
// ERAR_MISSING_PASSWORD.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace telvo::arc::unrar {

inline constexpr int ERAR_SUCCESS = 0, ERAR_END_ARCHIVE = 10, ERAR_NO_MEMORY = 11, ERAR_BAD_DATA = 12,
                     ERAR_BAD_ARCHIVE = 13, ERAR_UNKNOWN_FORMAT = 14, ERAR_EOPEN = 15, ERAR_ECREATE = 16,
                     ERAR_ECLOSE = 17, ERAR_EREAD = 18, ERAR_EWRITE = 19, ERAR_SMALL_BUF = 20,
                     ERAR_BROKEN_CHAIN = 21, ERAR_MISSING_PASSWORD = 22;
inline constexpr unsigned RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1;
inline constexpr int RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2;
// Callback messages: change volume (p1: the std::string* of the volume name,
// which the callback may change; p2: RAR_VOL_ASK), process data (p1: the
// bytes, p2: their count), need password (p1: a char buffer, p2: its size).
inline constexpr unsigned UCM_CHANGEVOLUME = 0, UCM_PROCESSDATA = 1, UCM_NEEDPASSWORD = 2;
inline constexpr intptr_t RAR_VOL_ASK = 0, RAR_VOL_NOTIFY = 1;

using HANDLE = void*;
using UNRARCALLBACK = std::function<int(unsigned msg, intptr_t userData, intptr_t p1, intptr_t p2)>;

struct RAROpenArchiveDataEx {
    std::string ArcName;  // UTF-8
    unsigned OpenMode = RAR_OM_EXTRACT;
    unsigned OpenResult = 0;
    char* CmtBuf = nullptr;
    unsigned CmtBufSize = 0, CmtSize = 0, CmtState = 0;
    unsigned Flags = 0;  // 0x01 volume, 0x08 solid, 0x80 enciphered headers, 0x100 first volume
};

struct RARHeaderDataEx {
    std::string ArcName;
    std::string FileName;  // UTF-8, "/" between folders
    std::u16string FileNameW;
    unsigned Flags = 0;    // 0x01 continued from before, 0x02 continued after, 0x04 enciphered, 0xE0 folder
    unsigned PackSize = 0, PackSizeHigh = 0, UnpSize = 0, UnpSizeHigh = 0;
    unsigned HostOS = 0, FileCRC = 0, FileTime = 0, UnpVer = 0, Method = 0, FileAttr = 0;
    // The modification time as a Windows FILETIME (100 ns since 1601, UTC).
    unsigned MtimeLow = 0, MtimeHigh = 0;
    // A link: RedirType as RAR 5 stores it (0 when the target is the data,
    // as RAR 4 keeps a Unix link) and its target, UTF-8.
    unsigned RedirType = 0;
    std::string RedirName;
};

struct TUnrarDll {
    bool Loaded = false;
    // RARProcessFile itself compares each file's data with the CRC its
    // headers store (ERAR_BAD_DATA, nothing written, when they differ), so
    // the caller need not run the same check over the data again.
    bool ChecksStoredCrc = false;
    std::function<HANDLE(RAROpenArchiveDataEx&)> RAROpenArchiveEx;
    std::function<HANDLE(RAROpenArchiveDataEx&)> RAROpenArchive;
    std::function<int(HANDLE)> RARCloseArchive;
    std::function<int(HANDLE, RARHeaderDataEx&)> RARReadHeaderEx;
    std::function<int(HANDLE, RARHeaderDataEx&)> RARReadHeader;
    // destName: the file to write (RAR_EXTRACT), below destPath: the file
    // and its folders are made from a handle on destPath (its folder when
    // empty) and through no link; a name that leaves it answers ERAR_ECREATE.
    // With ERAR_EWRITE, errno holds the failed write's reason.
    std::function<int(HANDLE, int operation, const std::string& destPath, const std::string& destName)> RARProcessFile;
    std::function<void(HANDLE, UNRARCALLBACK, intptr_t userData)> RARSetCallback;
};

// Seconds between 1601 and 1970, the starts of FILETIME and of Unix time.
inline constexpr int64_t kFileTimeToUnix = 11644473600;
// The modification time of a header in Unix seconds.
inline int64_t UnixMtime(const RARHeaderDataEx& d) {
    return int64_t((uint64_t(d.MtimeHigh) << 32 | d.MtimeLow) / 10000000u) - kFileTimeToUnix;
}

std::shared_ptr<const TUnrarDll> UnrarDll();
// The volume the library starts from for arcName: the set's first volume
// when arcName is a later one and the first is beside it, else arcName.
std::string StartVolume(const std::string& arcName);
// Stubs bound when the library is missing: open and read answer errors,
// close 0, set-callback nothing.
std::shared_ptr<const TUnrarDll> MissingUnrarDll();

}  // namespace telvo::arc::unrar
