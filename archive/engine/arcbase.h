#pragma once
// The archive component base: TRegisterArc (archive name, kind, zip
// records, detection) and TZipCommon (options, events, block I/O with
// cipher and CRC, progress, cancel, errors, temporary archives).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "archive/engine/archivelock.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/codecs.h"
#include "archive/engine/drives.h"
#include "archive/engine/messages.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/streams.h"
#include "archive/engine/zipcrypt.h"
#include "archive/engine/zipheaders.h"

namespace telvo::arc {

// Elapsed-time timer; the clock is injectable so tests need no sleeping.
class TArcTimer {
public:
    std::function<int64_t()> TickSource;  // milliseconds
    TArcTimer();
    void Start();
    void Stop();
    void Pause();
    void Resume();
    bool Running() const { return FRunning; }
    double ElapsedSeconds() const { return FElapsed; }

private:
    int64_t FStart = 0, FPausedAt = 0;
    bool FRunning = false, FPaused = false;
    double FElapsed = 0;
};

class TRegisterArc {
public:
    TRegisterArc();
    virtual ~TRegisterArc() = default;
    TRegisterArc(const TRegisterArc&) = delete;
    TRegisterArc& operator=(const TRegisterArc&) = delete;

    std::string About() const { return "Telvo archive components 7.0"; }

    bool EncryptHeaders = false;
    std::function<void(bool& abort)> OnDiskInDrvErr;
    std::function<void(bool& abort)> OnDiskWriteProtectErr;

    int ZipCmntBufSize() const { return FZipCmntBufSize; }
    void SetZipCmntBufSize(int v) { FZipCmntBufSize = v < 2000 ? 2000 : v > 32767 ? 32767 : v; }

    int64_t EndOfDirPos = 0;
    int32_t SfxAdjust = 0;
    uint32_t ArchiveDate = 0;
    std::string ArchiveFile;
    TArcType ArcType = atNA;
    int64_t ArchiveSize = 0;
    int64_t OffsetStart = -1;
    int32_t* VolumeNumber;
    char VolumeLetter = 0;
    TLocalHeader LocalHeader;
    TCentralHeader CentralHeader;
    TEndingHeader EndingHeader;
    TLargeEndingHeader LargeEndingHeader;
    TEnding64Header Ending64Header;
    TLocator64 Locator64;
    uint8_t TarHeader[512] = {};
    uint8_t ZipFlags = 0;
    THighWords HighWords;
    TRawExtra StrongExtra, AesExtra;
    TDiskManager DiskManager;

    virtual std::string GetArchiveFile() { return ArchiveFile; }
    virtual void SetArchiveFile(const std::string& name);
    virtual void SetArcType(TArcType value);
    virtual void WriteEncryptionMark(TStream32&) {}
    virtual bool IsZipKind() const;

    // Detection (never raises).
    TArcType DetectArchiveType(TStream32& stream);
    int64_t FindCentralDir(TStream32& stream);
    TArcType SignatureKind(int context, uint32_t firstBytes);
    TArcType FindExeArchiveOffset(TStream32& stream, const std::vector<uint8_t>& head);
    TArcType ScanForSignature(TStream32& stream, int64_t from);
    virtual TArcType CheckSpannedDisk();

    // Volumes.
    void InitVolumeNumber();
    std::string GetVolumeName(const std::string& name, int number);

protected:
    // DetectArchiveType's work; a read the system refuses raises.
    TArcType DetectKind(TStream32& stream);
    int32_t FVolumeNumber = 0;

private:
    int FZipCmntBufSize = 2000;
};

class TZipCommon;

// Temporary archives carry our naming ("arc" in the temporary folder,
// ".arc" beside an archive or an output, then six random characters and the
// six that check them: tempnames.h), which is their mark on any file
// system, and an exclusive flock held by their writer for as long as it
// lives: a file of that naming without the lock was left by a writer that
// is gone. They are private until put in place. Work folders in the
// temporary folder ("arc" and six characters) are marked by the sticky bit
// on a private mode and locked the same way.
// Creates a file from a template ending in "XXXXXX" (the check is added),
// private and locked; answers its handle (the name in path) or -1.
int CreateLockedTempFile(std::string& path);
// Creates a folder from such a template, marked and locked through the
// handle it answers (-1 on failure); closing the handle lets it go.
int CreateLockedTempFolder(std::string& path);
// Removes name inside the folder open as parent, and below it, through
// handles only: a link is removed, never followed.
bool RemoveTreeAt(int parent, const char* name);
// A work folder of our own ("arc" and six characters) made in the folder
// that folderOf gives, marked and locked while it lives so that a sweep
// removes what a killed run left, and removed with what it holds when it
// goes. path() ends in "/", or is empty when none could be made: folderOf
// threw or gave nothing (the caller reports it), or the folder refused.
class LockedWorkFolder {
public:
    explicit LockedWorkFolder(const std::function<std::string()>& folderOf);
    ~LockedWorkFolder();
    LockedWorkFolder(const LockedWorkFolder&) = delete;
    LockedWorkFolder& operator=(const LockedWorkFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string parent_, name_, path_;
    int lock_ = -1;
};
// Removes what killed writers left in folder: the unlocked files of our
// naming ("arc" names and work folders in the temporary folder, ".arc"
// names beside archives and outputs), and those that earlier builds marked
// by mode alone. Nothing else is touched, whatever it holds.
void RemoveStaleTempFiles(const std::string& folder, bool besideArchive);

// A new archive built beside the old one; freeing it puts it in place or,
// after a cancel, deletes it. An old archive opened for reading just closes.
class TTempFileStream : public TFileStream32 {
public:
    TTempFileStream(TZipCommon* owner, uint16_t mode, const std::string& name,
                    const std::string& folder);
    ~TTempFileStream() override;
    int Read(void* buffer, int count) override;
    int64_t CopyFrom(TStream32& source, int64_t count) override;
    // Frees the stream without replacing the archive.
    void DontReplace() { FReplace = false; }
    bool Finish();  // puts the archive in place now; false on failure

    std::string TargetName;
    TZipCommon* Owner;
    TDeleteOptions DeleteMode = doAllowUndo;
    uint16_t OpenMode;
    std::string TempName;
    bool IsNew = false;

private:
    bool FReplace = true;
    bool FDone = false;
};

class TTempMemStream : public TMemoryStream32 {
public:
    TTempMemStream(TZipCommon* owner, uint16_t mode, const std::string& name);
    ~TTempMemStream() override;
    int64_t CopyFrom(TStream32& source, int64_t count) override;
    void DontReplace() { FReplace = false; }
    bool Finish();

    std::string TargetName;
    TZipCommon* Owner;
    std::string TempName;
    bool IsNew = false;

private:
    bool FReplace = true;
    bool FDone = false;
};

// Output modes of block writes.
enum : uint8_t {
    omFiles = 0, omRecordStream = 1, omDataStream = 2, omMemory = 3, omTest = 6, omAppend = 7,
};

// What a component's caller sets before a run, as one value: copied from
// one component to another, or kept by a window between runs.
struct TArcOptions {
    bool AsciiTranslation = false;
    TArcFileAttributes Attributes = kDefaultAttributes;
    TArcFileAttributes AttributesEx = 0;
    bool ConfirmOverwrites = false;
    TDateAttribute DateAttribute = daFileDate;
    TDeleteOptions DeleteOptions = doAllowUndo;
    std::vector<std::string> ScanExtensions;
    std::vector<std::string> ExcludeSpec;
    TEncryptionMethod EncryptionMethod = emNone;
    std::string ExtractDir;
    std::vector<std::string> FileSpec;
    bool IncludeHiddenDirs = false;
    int PasswordAttempts = 3;
    bool RecurseDirs = true;
    TStoredDirNames StoredDirNames = sdRelative;
    bool UseStoredDirs = true;
    TCompressionMethod CompressionMethod = cmTempFile;
    TOverwriteMode OverwriteMode = omOverwrite;
    std::string Password;
    bool TranslateOemChar = true;
    std::vector<std::string> Passwords;
    std::string DefaultDir;
};

// A component's events, one callback each, raised on the caller's thread
// when assigned.
struct TArcEvents {
    std::function<void(const std::string& fileName, const std::string& extendedMsg,
                       const std::string& volumeId, int eCode)> OnError;
    std::function<void(float seconds)> OnElapsedTime;
    std::function<void()> OnActivate, OnDeactivate;
    std::function<void(const std::string& fileName, int count, bool& extract)> OnBegin;
    std::function<void(const std::string& fileName, bool crcPass)> OnEnd;
    std::function<void(uint8_t byFile, uint8_t byArchive)> OnProgress;
    std::function<void(const std::string& fileName, std::string& password, bool& tryAgain)> OnGetPassword;
    std::function<void(std::string& volumeName, int volumeId, bool exists, bool& cancel)> OnNextVolume;
    std::function<void(bool& cancel)> OnGetZipFirstDisk, OnGetZipLastDisk;
    std::function<void(const std::string& volumeName, bool& cancel)> OnGetZipNextDisk, OnInsertDisk;
    std::function<void(int64_t offset, int fileNum)> OnRead;
    std::function<void(const std::string& fileName, std::string& newFileName)> OnRenameFile;
    std::function<void(const std::string& fileName, int count, int maxCount)> OnDeleteFile;
    std::function<void(const std::string& fileName)> OnExcludeFile;
    std::function<void(THeaderTypeState headFlag, bool& cancel)> OnCorruptZipHeader;
    std::function<void(const std::string& fileName, bool& doUnTar)> OnNestedTarFile;
    std::function<void(const std::string& fileName)> OnRemoveTempfile;
    std::function<void(const std::string& archive, const std::string& tempFileName, bool& cancel)> OnTmpFileMoveBegin;
    std::function<void(uint8_t byFile, uint8_t byArchive)> OnTmpFileProgress;
    std::function<void()> OnTmpFileMoveEnd;
    // A temporary folder that does not exist: create answers whether to make it.
    std::function<void(const std::string& folder, bool& create)> OnCreateTempDir;
    // A drive whose information cannot be read: retry answers whether to
    // read it again, question is the text to ask.
    std::function<void(const std::string& question, bool& retry)> OnDriveNotAccessible;
    // Another writer of the suite is rewriting the archive, and this one
    // waits for it (HoldArchive): told as the wait begins and at each look
    // after, so the run can show it and be stopped.
    std::function<void(const std::string& archive)> OnArchiveBusy;
};

// The running state of one operation and of its entry at hand: names,
// counters, where output goes, the checks the block callbacks advance, how
// the LZH decoder reads the entry, the cancel flag and the clock. Each
// component owns its own, so that components on different threads never
// share it, and keeps it to itself and its kinds; callers read the little
// they need through accessors, and tests through TRunningStateProbe.
struct TRunState {
    std::string VolumeName;
    std::string CurrentFile;
    int FilesProcessed = 0;
    int64_t ArchiveTotal = 0;   // whole-operation bytes
    int64_t FileTotal = 0;      // bytes of the current file
    int64_t BytesToDo = 0;      // bytes still to do
    uint8_t LastFilePercent = 0, LastArchivePercent = 0;
    uint32_t NewestFileDate = 0;
    uint8_t OutputMode = omFiles;
    TStream32* OutStream = nullptr;      // modes 1, 2
    TStream32* RecordStream = nullptr;   // mode 1
    uint8_t* OutMemory = nullptr;        // mode 3
    bool EntryEncrypted = false;
    // The code page of the open archive's unmarked names, learnt before its
    // entries are read (OEM until then).
    TNameDecoder StoredNames;
    int ArjPasswordPos = 0;
    uint32_t Crc16Register = 0;
    uint32_t Crc32Register = kCrc32Start;
    TLzhSettings Lzh;
    TArcTimer Timer;
    bool FCancel = false;
    bool* CancelPtr = &FCancel;  // another component's flag when nested
    bool FBusy = false;
    bool FLastWasCR = false;  // ASCII translation across block ends
    // A read of the entry at hand was refused (and reported): the entry
    // fails and nothing of it is kept.
    bool FReadFailed = false;
    // A write of the entry at hand's output failed (and was reported once):
    // the entry fails with no CRC verdict on top.
    bool FWriteFailed = false;
    int FPlaceError = 0;  // errno of the last failure to put an archive in place

    TRunState() = default;
    TRunState(const TRunState&) = delete;
    TRunState& operator=(const TRunState&) = delete;
};

class TZipCommon : public TRegisterArc, public TArcOptions, public TArcEvents, protected TRunState {
public:
    TZipCommon();
    ~TZipCommon() override = default;

    TArcOptions& Options() { return *this; }
    const TArcOptions& Options() const { return *this; }
    TArcEvents& Events() { return *this; }
    const TArcEvents& Events() const { return *this; }

    static constexpr int VersionMajor = 7, VersionMinor = 0;

    // Header records deciphered or enciphered with the current entry's keys.
    void DecipherHeader(uint8_t* header, int size) { DecryptHeader(FZipKeys, header, size); }
    void DecipherBlock(uint8_t* bytes, long size) { DecryptBlock(FZipKeys, bytes, size); }

    // Set while an operation runs; the event loop pumped between blocks
    // must not start another one on the same component.
    bool Busy() const { return FBusy; }
    bool GetCancel() const { return *CancelPtr; }
    virtual void SetCancel(bool value);
    // The cancel flag, shared with temporary streams, scanners and codecs.
    bool* CancelFlag() const { return CancelPtr; }
    // Makes this component answer to owner's cancel (a nested component).
    void ShareCancel(const TZipCommon& owner) { CancelPtr = owner.CancelPtr; }

    // Where block writes of entry data go: files (the default), a stream
    // (with the records of a rebuilt archive in another), memory or nowhere
    // (a test).
    void SetOutput(uint8_t mode, TStream32* out = nullptr, TStream32* records = nullptr,
                   uint8_t* memory = nullptr) {
        OutputMode = mode;
        OutStream = out;
        RecordStream = records;
        OutMemory = memory;
    }
    // What callers read of a run: entries done, the operation's bytes and
    // the current entry's bytes.
    int ProcessedFiles() const { return FilesProcessed; }
    int64_t OperationBytes() const { return ArchiveTotal; }
    int64_t EntryBytes() const { return FileTotal; }
    const std::string& CurrentEntryName() const { return CurrentFile; }
    const std::string& CurrentVolume() const { return VolumeName; }
    // The system refused a read of the entry at hand: reported already.
    bool ReadFailed() const { return FReadFailed; }
    // A write of the entry at hand's output failed: reported already.
    bool OutputFailed() const { return FWriteFailed; }
    // The system's reason the last MoveTempFile failed (0: none known).
    int PlaceError() const { return FPlaceError; }

    // Block I/O.
    virtual int ReadBlock(TStream32& stream, void* buffer, int count, int crcWidth, bool decrypt);
    int WriteBlock(TStream32* stream, const void* buffer, bool isEntryData, int count, int crcWidth);
    virtual int WriteBlockEncrypt(TStream32* stream, void* buffer, bool isEntryData, int count, int crcWidth);
    virtual int WriteBlockDecrypt(TStream32* stream, void* buffer, bool isEntryData, int count, int crcWidth);
    void UpdateCrc(int width, const void* buffer, long count);
    int64_t UnStore(TStream32& stream, TStream32* outStream, int64_t packedSize, bool encrypted,
                    int crcWidth);
    int ReadShortBuffer(TStream32& stream, uint8_t buffer[255], int count);

    // Progress.
    void DoProgress(int64_t archiveTotal, int64_t fileTotal, int64_t fileDone);
    void ProgressByPosition(TStream32* stream);
    // Counts bytes of the operation done; tells the progress of the entry
    // at hand against the operation; both at once.
    void CountDone(int64_t bytes) { BytesToDo -= bytes; }
    void EntryProgress(int64_t fileTotal, int64_t fileDone) { DoProgress(ArchiveTotal, fileTotal, fileDone); }
    void BlockDone(int64_t bytes, int64_t fileTotal, int64_t fileDone) {
        CountDone(bytes);
        EntryProgress(fileTotal, fileDone);
    }
    std::function<void(uint8_t, uint8_t)> ProgressMethod;  // default: OnProgress

    // Errors: one path, described above TCustomDClass (extractor.h).
    // ReportStatus tells OnError once (unless the status was reported
    // already; a cancelled run reports UserCanceled) and then ends what ends
    // says: the entry or volume at hand (the caller goes on with the next)
    // or the run (E_RAISE is raised, not once cancelled).
    enum class TErrorEnds { Entry, Run };
    void ReportStatus(const std::string& fileName, const TArcStatus& status, const std::string& volumeId,
                      TErrorEnds ends);
    // Inside a catch block: the one place a failure in flight becomes a
    // status. An E_RAISE was reported where it was raised (Reported); a
    // decoder's EDecodeFailure carries its code (msg::ErrorWriting after
    // WriteBlock told the entry's failed write is Reported); a read the system refused
    // is msg::ErrorReading and fails the entry at hand (ReadFailed); any
    // other stream failure msg::StreamError, memory msg::OutOfMemory, else
    // msg::UnknownError, each with its own text. What is no std::exception
    // (a job's cancel) is rethrown. Writing an archive, a stream that
    // cannot be read or written whole (a source, the old archive, the new
    // one) is msg::ErrorReading or msg::ErrorWriting with no text.
    TArcStatus CurrentFailure(bool writingArchive = false);
    // ReportStatus of CurrentFailure, ending the entry at hand, so that no
    // failure ends unreported.
    void ReportCurrentException(const std::string& fileName);
    // Runs one entry's decoding step: its answer, or false once a failure
    // with a status was raised inside it (reported here unless reported
    // where it arose). Other failures travel on to end the run.
    template <class Step>
    bool DecodeStep(Step&& step) {
        try {
            return step();
        } catch (const E_RAISE&) {
            ReportStatus(CurrentFile, CurrentFailure(), VolumeName, TErrorEnds::Entry);
            return false;
        }
    }

    bool IsFileOutput() const { return OutputMode == omFiles; }
    // Closes an output by mode: files are freed (false when closing fails).
    bool CloseOutStream(std::unique_ptr<TStream32>& stream);
    static int GetWindowBits() { return -15; }
    uint32_t GetDateToStore(uint32_t fileDate) const;
    virtual TDateTime ConvertDate(uint32_t dosDateTime) { return DosDateTimeToDateTime(dosDateTime); }

    // Temporary folder and files.
    std::string GetTempDir();
    void SetTempDir(const std::string& dir);
    std::string GetTempFilename(const std::string& folder);
    // A new temporary archive file in folder (empty: the temporary folder),
    // opened and locked for as long as the handle stays open; -1 on failure.
    int CreateTempArchive(const std::string& folder, std::string& name);
    // Removes what killed writing passes left: temporary archives and work
    // folders in the temporary folder and temporaries beside ArchiveFile
    // that no live writer holds locked. Every component calls it when it
    // starts working.
    void RemoveStaleTemporaries();
    std::unique_ptr<TFileStream32> OpenFileReadWrite(const std::string& fileName);
    std::unique_ptr<TFileStream32> OpenReadOnly(const std::string& fileName);
    bool EraseFile(const std::string& fileName, TDeleteOptions options);

    // Holds archive against the suite's other writers while lock lives
    // (archivelock.h), waiting, told through OnArchiveBusy, while one of
    // them writes it; false when the run was stopped meanwhile.
    bool HoldArchive(const std::string& archive, TArchiveLock& lock);

    // Putting a finished temporary archive in place: written beside the
    // archive, flushed, then renamed over it, the archive held meanwhile.
    // The old archive is never removed first.
    virtual bool MoveTempFile(TStream32* tempStream, const std::string& archive, bool sameDrive,
                              const std::string& tempName);
    virtual void DoTmpFileMoveBegin(const std::string& archive, const std::string& tempName, bool& cancel);
    virtual void DoTmpFileMoveEnd();
    virtual void DoTmpFileProgress(TStream32* stream);

    void SetAttribute(TArcFileAttribute attr, bool on);
    void SetAttributeEx(TArcFileAttribute attr, bool on);

    // Entry texts and stored names.
    std::string GetAttrText(uint32_t attr, char fill, int hostSystem = 0) const;
    std::string GetMethodName(int method, int flags, uint32_t externalAttr = 0) const;
    std::string GetStoredName(const std::string& path, const std::string& root) const;
    static uint32_t FileAttributesMask(TArcFileAttributes set);

    // Volumes.
    bool RequestVolume(std::string& name, int volumeId);
    static std::string NextVolumeName(const std::string& name, int& number, bool lastIsArchive,
                                      int lastNumber);
    bool OpenNextSplitVolume(std::unique_ptr<TStream32>& stream, int number, int lastNumber);
    // The next volume of an ACE, ARJ, JAR or RAR set, asked for and opened.
    bool OpenNextVolume(std::unique_ptr<TStream32>& stream, std::string& name);
    // As OpenNextSplitVolume, opened as a temporary stream in read mode.
    virtual bool OpenNextVolumeStream(std::unique_ptr<TStream32>& stream, int& number, int lastNumber);
    // Asks for VolumeName (always, or only when it is missing) and opens it
    // as volume number: a plain file stream or a temporary stream.
    bool AskAndOpenVolume(std::unique_ptr<TStream32>& stream, int number, int volumeId, bool askAlways,
                          bool asTempStream);

    // Entry names and texts.
    std::string GetFileTypeName(const std::string& fileName) const;
    // A RAR 3 name: the 8-bit name, a zero byte and the packed wide name.
    static std::u16string DecodeUnicodeName(const uint8_t* name, int headerNameSize);

    // Hooks the writers and splitters fill; the base has no split.
    virtual void FinishArchive(const std::string& finalName) { (void)finalName; }
    virtual bool GetCustomSizeType() const { return false; }
    virtual void SetCustomSizeType(TCustomSizeType) {}
    virtual TPartType GetPartType() const { return ptNoSplit; }
    virtual void SetPartType(TPartType) {}
    virtual int64_t GetPartSize() const { return 65536; }
    virtual void SetPartSize(int64_t) {}
    virtual std::vector<int64_t> GetSplitList() const { return {}; }
    virtual void SetSplitList(const std::vector<int64_t>&) {}
    virtual std::string GetPartSizeText() const { return {}; }
    void ClearScanList() { ScanExtensions.clear(); }

    // Decoder callbacks bound to this component.
    int CodecRead(TStream32& source, void* buffer, int count, int crcWidth, bool decrypt) {
        return ReadBlock(source, buffer, count, crcWidth, decrypt);
    }

protected:
    // The traditional cipher's keys for the entry at hand (see TRunState).
    TZipKeys& ZipKeys() { return FZipKeys; }
    // The decoder bridge restarts the check and carries the LZH settings.
    friend TDecoderIO ComponentIO(TZipCommon&, TStream32&, TStream32*, int, bool);
    friend void LzhSetup(TZipCommon&, int, int, int, int);
    friend bool LzhDecode(TZipCommon&, TStream32&, TStream32*, const TEntryRecord&);
    // A temporary archive counts its copy against the run's bytes.
    friend class TTempFileStream;
    friend class TTempMemStream;
    // Defined by tests only, to set or read the running state.
    friend struct TRunningStateProbe;

    std::string FTempDir;
    struct BusyScope {
        bool& flag;
        explicit BusyScope(bool& f) : flag(f) { flag = true; }
        ~BusyScope() { flag = false; }
    };
    void ResetCounters();
    // A write of the entry at hand's output failed with error: told once
    // per entry, with the system's reason; a full disk ends the run.
    void ReportOutputFailure(int error);

private:
    TZipKeys FZipKeys;
};

}  // namespace telvo::arc
