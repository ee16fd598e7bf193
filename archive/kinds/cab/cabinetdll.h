#pragma once
// The cabinet library's calls (FDI for reading, FCI for writing) as the
// cabinet components use them, carried by libmspack (reading) and libgcab
// (writing), each opened at its first use. Callbacks are closures, so each reaches its component through
// what it captured; no process-wide state is involved.
//
// A missing library is a value of the same shape whose calls are stubs:
// create answers 0, every other call true. The components check Loaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace telvo::arc::cabinet {

using INT_PTR = intptr_t;

// The error record each context fills.
struct ERF {
    int erfOper = 0;
    int erfType = 0;
    bool fError = false;
};

enum FDIERROR : int {
    FDIERROR_NONE, FDIERROR_CABINET_NOT_FOUND, FDIERROR_NOT_A_CABINET, FDIERROR_UNKNOWN_CABINET_VERSION,
    FDIERROR_CORRUPT_CABINET, FDIERROR_ALLOC_FAIL, FDIERROR_BAD_COMPR_TYPE, FDIERROR_MDI_FAIL,
    FDIERROR_TARGET_FILE, FDIERROR_RESERVE_MISMATCH, FDIERROR_WRONG_CABINET, FDIERROR_USER_ABORT,
};

enum FCIERROR : int {
    FCIERR_NONE, FCIERR_OPEN_SRC, FCIERR_READ_SRC, FCIERR_ALLOC_FAIL, FCIERR_TEMP_FILE, FCIERR_BAD_COMPR_TYPE,
    FCIERR_CAB_FILE, FCIERR_USER_ABORT, FCIERR_MCI_FAIL, FCIERR_CAB_FORMAT_LIMIT,
};

enum FDINOTIFICATIONTYPE : int {
    fdintCABINET_INFO, fdintPARTIAL_FILE, fdintCOPY_FILE, fdintCLOSE_FILE_INFO, fdintNEXT_CABINET,
    fdintENUMERATE,
};

// Names are bytes as stored (OEM, or UTF-8 with attribute 0x80).
struct FDINOTIFICATION {
    int32_t cb = 0;          // copy file: the size
    std::string psz1;        // copy/close: the name; cabinet info and next cabinet: the next cabinet
    std::string psz2;        // cabinet info and next cabinet: the next disk
    std::string psz3;        // cabinet info and next cabinet: the cabinet path (in-out for next cabinet)
    void* pv = nullptr;      // the caller's value given to FDICopy
    INT_PTR hf = 0;          // close: the handle the copy notice answered
    uint16_t date = 0, time = 0, attribs = 0;
    uint16_t setID = 0, iCabinet = 0, iFolder = 0;
    FDIERROR fdie = FDIERROR_NONE;
};

struct FDICABINETINFO {
    int32_t cbCabinet = 0;
    uint16_t cFolders = 0, cFiles = 0, setID = 0, iCabinet = 0;
    bool fReserve = false, hasprev = false, hasnext = false;
};

// Open flags as the library passes them.
inline constexpr int kOpenWrite = 0x0001, kOpenReadWrite = 0x0002, kOpenCreate = 0x0100,
                     kOpenTruncate = 0x0200, kOpenExclusive = 0x0400;

using PFNALLOC = std::function<void*(uint32_t)>;
using PFNFREE = std::function<void(void*)>;
using PFNOPEN = std::function<INT_PTR(const std::string& name, int oflag, int pmode)>;
using PFNREAD = std::function<uint32_t(INT_PTR hf, void* pv, uint32_t cb)>;
using PFNWRITE = std::function<uint32_t(INT_PTR hf, const void* pv, uint32_t cb)>;
using PFNCLOSE = std::function<int(INT_PTR hf)>;
using PFNSEEK = std::function<int64_t(INT_PTR hf, int64_t dist, int seektype)>;
using PFNFDINOTIFY = std::function<INT_PTR(FDINOTIFICATIONTYPE, FDINOTIFICATION&)>;

// Cabinet parameters of a cabinet being written.
struct CCAB {
    uint32_t cb = 0x7FFFFFFF;
    uint32_t cbFolderThresh = 0x7FFFFFFF;
    uint32_t cbReserveCFHeader = 0, cbReserveCFFolder = 0, cbReserveCFData = 0;
    int iCab = 0, iDisk = 0;
    int fFailOnIncompressible = 0;
    uint16_t setID = 0;
    std::string szDisk, szCab, szCabPath;
};

// Compression types of FCIAddFile.
inline constexpr uint16_t tcompTYPE_NONE = 0, tcompTYPE_MSZIP = 1, tcompTYPE_QUANTUM = 2, tcompTYPE_LZX = 3;

// What one cabinet holds. A folder's data is at most 65,535 blocks of
// 32,768 bytes (the block count is 16-bit), and libgcab writes every file
// of a cabinet into one folder; the file count is 16-bit; a cabinet is at
// most CCAB::cb bytes, whose largest value is the format's 2 GiB less a
// byte.
inline constexpr uint64_t kCabMaxFolderBytes = 65535ull * 32768;
inline constexpr uint32_t kCabMaxFiles = 65535;
inline constexpr uint32_t kCabMaxSize = 0x7FFFFFFF;
// The erfType of FCIERR_CAB_FORMAT_LIMIT: the limit met.
enum TCabLimit : int { clFileTooLarge = 1, clFolderFull, clTooManyFiles, clCabinetFull };

using PFNFCIFILEPLACED = std::function<int(CCAB&, const std::string& file, int32_t size, bool continuation)>;
using PFNFCIGETTEMPFILE = std::function<bool(std::string& name)>;
using PFNFCIDELETE = std::function<int(const std::string& name, int& err)>;
using PFNFCIOPEN = std::function<INT_PTR(const std::string& name, int oflag, int pmode, int& err)>;
using PFNFCIREAD = std::function<uint32_t(INT_PTR hf, void* pv, uint32_t cb, int& err)>;
using PFNFCIWRITE = std::function<uint32_t(INT_PTR hf, const void* pv, uint32_t cb, int& err)>;
using PFNFCICLOSE = std::function<int(INT_PTR hf, int& err)>;
using PFNFCISEEK = std::function<int64_t(INT_PTR hf, int64_t dist, int seektype, int& err)>;
using PFNFCIGETNEXTCABINET = std::function<bool(CCAB&, uint32_t previousEstimate)>;
// typeStatus 0 file (cb1 compressed, cb2 uncompressed), 1 folder, 2 cabinet.
using PFNFCISTATUS = std::function<int32_t(unsigned typeStatus, uint32_t cb1, uint32_t cb2)>;
using PFNFCIGETOPENINFO = std::function<INT_PTR(const std::string& name, uint16_t& date, uint16_t& time,
                                                uint16_t& attribs, int& err)>;

// The headers of one cabinet as stored, read with every offset and count
// checked against the cabinet's size.
struct TCabRawFile {
    std::string Name;
    uint32_t Size = 0, Offset = 0;
    uint16_t Folder = 0, Date = 0, Time = 0, Attribs = 0;
};
struct TCabRawHeader {
    uint32_t CabSize = 0, FilesOffset = 0;
    uint8_t VersionMinor = 0, VersionMajor = 0;
    uint16_t Folders = 0, Files = 0, Flags = 0, SetID = 0, Index = 0;
    std::string PrevName, PrevDisk, NextName, NextDisk;
    std::vector<uint16_t> FolderMethods;
    std::vector<TCabRawFile> List;
};
// CFFILE folder codes of files split between cabinets.
inline constexpr uint16_t kCabContinuedFromPrev = 0xFFFD, kCabContinuedToNext = 0xFFFE,
                          kCabContinuedPrevAndNext = 0xFFFF;
// readAt(offset, buffer, count) answers the bytes read. False for no cabinet
// or a damaged header; withFiles also reads the folder and file records.
bool ReadCabHeaders(const std::function<int(int64_t, void*, int)>& readAt, int64_t size, TCabRawHeader& h,
                    bool withFiles);

using HFDI = void*;
using HFCI = void*;

struct TCabinetDll {
    bool Loaded = false;
    // Open the reading and the writing library on their first call; false
    // when it cannot be opened. Empty: nothing more is needed.
    std::function<bool()> FDILoad, FCILoad;
    std::function<HFDI(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK, int cpuType, ERF*)> FDICreate;
    std::function<bool(HFDI, INT_PTR hf, FDICABINETINFO*)> FDIIsCabinet;
    std::function<bool(HFDI, const std::string& cabinet, const std::string& path, int flags, PFNFDINOTIFY,
                       void* decrypt, void* user)> FDICopy;
    std::function<bool(HFDI)> FDIDestroy;

    std::function<HFCI(ERF*, PFNFCIFILEPLACED, PFNALLOC, PFNFREE, PFNFCIOPEN, PFNFCIREAD, PFNFCIWRITE,
                       PFNFCICLOSE, PFNFCISEEK, PFNFCIDELETE, PFNFCIGETTEMPFILE, const CCAB&, void* pv)> FCICreate;
    std::function<bool(HFCI, const std::string& source, const std::string& nameInCab, bool execute,
                       PFNFCIGETNEXTCABINET, PFNFCISTATUS, PFNFCIGETOPENINFO, uint16_t typeCompress)> FCIAddFile;
    std::function<bool(HFCI, bool getNextCab, PFNFCIGETNEXTCABINET, PFNFCISTATUS)> FCIFlushCabinet;
    std::function<bool(HFCI, PFNFCIGETNEXTCABINET, PFNFCISTATUS)> FCIFlushFolder;
    std::function<bool(HFCI)> FCIDestroy;
};

// The libraries' file names, as the dynamic loader looks them up.
extern const char* const kCabinetReaderLibrary;
extern const char* const kCabinetWriterLibrary;

// The calls carried by the real libraries, each opened when a cabinet is
// first read or written.
std::shared_ptr<const TCabinetDll> CabinetDll();
// The same, through the libraries of those file names.
std::shared_ptr<const TCabinetDll> CabinetDllThrough(const std::string& readerLibrary,
                                                     const std::string& writerLibrary);
// The calls bound when the library is missing.
std::shared_ptr<const TCabinetDll> MissingCabinetDll();

}  // namespace telvo::arc::cabinet
