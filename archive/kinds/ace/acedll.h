#pragma once
// The ACE library's calls as TUnACE uses them, carried by our own decoder
// (acedecode.h). The four callbacks are closures kept in the caller's
// initialisation record, which every run is handed, so they reach their
// component through what they captured; nothing is process-wide.
//
// Extracting writes each file to a new file in its target folder and
// renames it over the target only once its CRC passed, so a damaged entry
// or a wrong password never costs an existing file. An enciphered entry
// that gets no password is not decoded: its CRC result says so
// (ACE_CRC_UNSUPPORTED).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace telvo::arc::unace {

// Callback answers.
inline constexpr int ACE_CALLBACK_RETURN_OK = 0, ACE_CALLBACK_RETURN_NO = 1, ACE_CALLBACK_RETURN_CANCEL = 2;
// Structure types.
inline constexpr int ACE_CALLBACK_TYPE_ARCHIVE = 1, ACE_CALLBACK_TYPE_FILE = 2, ACE_CALLBACK_TYPE_PROGRESS = 7,
                     ACE_CALLBACK_TYPE_CRCCHECK = 8;
// Information codes: the list of wanted files is begun, made, and each
// wanted file is counted.
inline constexpr int ACE_CALLBACK_INFO_FILELISTCREATE = 281, ACE_CALLBACK_INFO_FILELISTCREATEEND = 282,
                     ACE_CALLBACK_INFO_FILEFOUND = 320;
// Requests: the next volume (archive), overwrite and password (file).
inline constexpr int ACE_CALLBACK_REQUEST_CHANGEVOLUME = 801, ACE_CALLBACK_REQUEST_OVERWRITE = 832,
                     ACE_CALLBACK_REQUEST_PASSWORD = 835;
// States: a file starts (answer 1 passes it over), data went by, its CRC
// was checked.
inline constexpr int ACE_CALLBACK_STATE_STARTFILE = 1040, ACE_CALLBACK_STATE_PROGRESS = 1041,
                     ACE_CALLBACK_STATE_ENDCRCCHECK = 1042;
// Errors (the error callback): the run stops after any. With a write error
// errno holds the reason.
inline constexpr int ACE_CALLBACK_ERROR_OPEN = 401, ACE_CALLBACK_ERROR_READ = 402,
                     ACE_CALLBACK_ERROR_WRITE = 403, ACE_CALLBACK_ERROR_HEADER = 404,
                     ACE_CALLBACK_ERROR_VOLUME = 405;
// CRC results.
inline constexpr int ACE_CRC_OK = 0, ACE_CRC_FAILED = 1, ACE_CRC_UNSUPPORTED = 2;
// Results of the calls.
inline constexpr int ACE_ERROR_NOERROR = 0, ACE_ERROR_OPEN = 5, ACE_ERROR_READ = 6, ACE_ERROR_WRITE = 7,
                     ACE_ERROR_PARAM = 8, ACE_ERROR_CRC = 9, ACE_ERROR_USER = 255;

struct ACECallbackStruc {
    int StructureType = 0;
    int Code = 0;
    // Archive: the volume's name (a change-volume request may replace it)
    // and, for a request, the number of the volume wanted (".c00" is 1).
    std::string* ArchiveName = nullptr;
    int VolumeNumber = 0;
    // File: the stored name as text ("/" between folders) and where the library
    // writes it when extracting.
    std::string FileName;
    std::string OutputName;
    uint32_t Attributes = 0, Time = 0, Crc = 0;
    uint64_t Size = 0, CompressedSize = 0;
    bool Encrypted = false;
    std::string* Password = nullptr;  // a password request fills it
    // Progress: the data just decoded.
    const uint8_t* Data = nullptr;
    size_t DataSize = 0;
    uint64_t Done = 0;
    int CrcResult = ACE_CRC_OK;
};
using ACECallback = std::function<int(ACECallbackStruc&)>;

struct ACEInitDllStruc {
    void* UserObject = nullptr;
    unsigned MaxArchiveTestBytes = 0x1FFFF;
    unsigned MaxFileBufSize = 0x2FFFF;
    char* CommentBuf = nullptr;
    unsigned CommentBufSize = 0;
    std::string TempDir;
    ACECallback InfoCallback, ErrorCallback, RequestCallback, StateCallback;
};

struct ACEFilesStruc {
    std::string SourceDir;
    std::string FileList;  // names or masks, each ended by "\r"
    std::string ExcludeList;
    bool FullMatch = true;
    // Stored names, masks matched against them and the files written are
    // text, in the code page learnt from all names of the archive; false
    // keeps the stored bytes.
    bool TranslateNames = true;
};
struct ACETestStruc {
    ACEFilesStruc Files;
    std::string DecryptPassword;
};
struct ACEExtractStruc {
    ACEFilesStruc Files;
    std::string DestinationDir;
    bool ExcludePath = false;
    std::string DecryptPassword;
};

struct TAceDll {
    bool Loaded = false;
    std::function<int(ACEInitDllStruc&)> ACEInitDll;
    std::function<int(const std::string&, void*)> ACEReadArchiveData;
    std::function<int(const std::string&, void*)> ACEList;
    std::function<int(ACEInitDllStruc&, const std::string&, ACETestStruc&)> ACETest;
    std::function<int(ACEInitDllStruc&, const std::string&, ACEExtractStruc&)> ACEExtract;
};

std::shared_ptr<const TAceDll> AceDll();
// The library as missing: not loaded, every call bound to a failure.
std::shared_ptr<const TAceDll> MissingAceDll();

}  // namespace telvo::arc::unace
