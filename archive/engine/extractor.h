#pragma once
// The extractor frame every archive reader shares: opening the archive, the
// per-entry services (names against masks, the output path confined to the
// target folder, overwrite questions, passwords, output by mode, CRC check,
// dates and attributes) around the format's own entry loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/codecs.h"
#include "archive/engine/targetfolder.h"

namespace telvo::arc {

// Entry records of an extractor that needs two passes.
class TUnBaseHeaderObj {
public:
    struct Item {
        uint32_t Values[4] = {};
        std::string Name;
    };
    bool AddItem(const uint32_t record[4], const char* name, int nameLength);
    const Item& GetItem(int n) const { return FItems.at(size_t(n)); }
    int Count() const { return int(FItems.size()); }
    void ClearList() { FItems.clear(); }
    void Done() { FItems.clear(); }

private:
    std::vector<Item> FItems;
};

// The options every extractor adds to the component's.
struct TExtractOptions {
    TCpuType CpuType = cptAuto;
    bool CreateStoredDirs = false;
    bool RestoreFileAttr = true;
};

// The events every extractor adds to the component's.
struct TExtractEvents {
    std::function<void(const std::string& archiveName, TArcType arcType)> OnChangeArchive;
    std::function<void(const std::string& fileName, std::string& newFileName, TOverwriteMode& mode)> OnFileExists;
};

// How a failure is told: once, through OnError with a code of the message
// table (messages.h), by the component, which also decides what ends. There
// is one way to report, TZipCommon::ReportStatus(file, status, volume,
// ends), and every kind, reader, writer and the splitter uses it:
// - ends is TErrorEnds::Entry (the entry or volume at hand fails, the
//   caller goes on with the next) or TErrorEnds::Run (E_RAISE unwinds to
//   RunExtract or the writer's run; an E_RAISE is always reported already:
//   catch it only to unwind).
// - Below the component nothing reports. A decoder answers true/false and
//   gives up deep in its loop with EDecodeFailure(code), or returns a
//   kDecode* result that DecodeStatus maps; it gets its bytes through
//   MakeDecoderIO. When its output write fails it gives up with
//   EDecodeFailure(msg::ErrorWriting): WriteBlock has told that failure,
//   once per entry, and it is not told again. Helpers of a writer or the
//   splitter keep a TArcStatus of why they stopped and the component
//   reports it.
// - A thrown failure becomes a status at one place only,
//   TZipCommon::CurrentFailure (ReadBlock does it for every decoder read: a
//   read the system refused is reported as msg::ErrorReading, fails the
//   entry, and its half-written file is removed with no CRC verdict on top).
// - A kind runs each entry's decoding as ok = DecodeStep([&] { ... }) and
//   then gives the entry's verdict with FinishDecodedEntry (or EndFile): a
//   bad CRC is that verdict (OnEnd), not a second report.
class TCustomDClass : public TZipCommon, public TExtractOptions, public TExtractEvents {
public:
    TCustomDClass();
    ~TCustomDClass() override;
    TCustomDClass(const TCustomDClass&) = delete;
    TCustomDClass& operator=(const TCustomDClass&) = delete;

    TExtractOptions& ExtractOptions() { return *this; }
    const TExtractOptions& ExtractOptions() const { return *this; }
    TExtractEvents& ExtractEvents() { return *this; }
    const TExtractEvents& ExtractEvents() const { return *this; }

    bool PasswordFailed = false;
    TUnBaseHeaderObj EntryList;
    std::string StoredName;

    int Extract();  // files; answers the entries written
    int Test();     // decodes everything, writes nothing

    void SetArchiveFile(const std::string& name) override { TRegisterArc::SetArchiveFile(name); }
    void SetExtractDir(const std::string& dir);
    std::string GetExtractDir() const;

    // The format's entry loop and its hooks.
    virtual void ProcessArchive(TStream32* stream, int arg) {
        (void)stream;
        (void)arg;
    }
    virtual bool EndFile(int crcWidth, uint32_t storedCrc);
    // buffer: the deciphered 12-byte header in its first half.
    virtual bool TestPassword(uint8_t buffer[24]) {
        (void)buffer;
        return false;
    }

    // The output path of a stored name, always inside ExtractDir: a root or
    // drive is dropped; a name with a ".." component is refused (msg::InvalidFileName) and
    // CurrentFile is left empty.
    bool SetCurrentFile(const std::string& storedName);
    bool BeginFile(bool isFolder);
    bool CheckPassword(TStream32& stream);
    // In omFiles a new name is made and written in place; a file already
    // there is replaced only when CloseOutputFile keeps the new one, written
    // beside it until then. omAppend goes on writing fileName itself.
    bool OpenOutput(std::unique_ptr<TStream32>& stream, const std::string& fileName, int64_t packedSize);
    void SkipEntry(int64_t packedSize);
    // unixTime: the entry's exact time where the format keeps one; the file
    // gets it in place of dosDate's two-second form when file dates are kept.
    // A discarded file (or one whose read failed, or any once the run is
    // stopped) is removed, not kept; a file it would have replaced stays as
    // it was. Failing to put a kept file in place is a write error. False
    // when the file was not kept.
    bool CloseOutputFile(std::unique_ptr<TStream32>& stream, const std::string& fileName, uint32_t attr,
                         uint32_t dosDate, std::optional<int64_t> unixTime = std::nullopt, bool discard = false);
    // Closes a decoded entry's output and gives its verdict; a decoder that
    // gave up fails the entry whatever its CRC says, and with keepUndecoded
    // false leaves no file. False when the run was cancelled meanwhile: the
    // entry then leaves no file and is not counted.
    bool FinishDecodedEntry(std::unique_ptr<TStream32>& stream, uint32_t attr, uint32_t dosDate, bool decoded,
                            int crcWidth, uint32_t storedCrc, bool keepUndecoded = true);
    // Creates a folder (and those above it) for a folder entry, confined like
    // an output file: inside the target folder, through no link. A refused
    // name (msg::InvalidFileName) or a failure (msg::ErrorCreating) is
    // reported here.
    bool CreateOutputFolder(const std::string& folder);
    bool MatchFileSpec(const std::string& name, std::vector<std::string>& masks,
                       const std::vector<std::string>& excludeMasks);
    bool MatchFileSpecPath(const std::string& name, std::vector<std::string>& masks, bool recurse,
                           const std::vector<std::string>& excludeMasks);

    // The engine's decoders driven through this component's callbacks.
    TDecoderIO MakeDecoderIO(TStream32& source, TStream32* output, int crcWidth, bool decrypt);

protected:
    bool OpenArchive(std::unique_ptr<TStream32>& stream);
    int RunExtract(TStream32* stream);
    void InitExtract();
    // The folder every output path is spelt from: ExtractDir, else the
    // working folder.
    std::string TargetFolder() const;
    // Every folder and file of a run is made through this handle on the
    // target folder (see TTargetFolder); nullptr when it cannot be opened.
    TTargetFolder* OutputRoot();
    // The open folder holding an output file and the file's own name, the
    // folders made when create; false after reporting a refused name or a
    // failure. handle holds until the next call on the output root.
    bool OutputFolderOf(const std::string& file, bool create, int& handle, std::string& leaf);
    // A new file beside an output file, put in place by its Commit.
    bool CreateOutputTemp(const std::string& file, TTempOutput& temp);
    // Moves one output file to another output name.
    bool RenameOutput(const std::string& from, const std::string& to);
    // A symbolic link at the output path link naming target, made only when
    // the link and every path the target names stay inside the target
    // folder (resolved now, against what this run made); otherwise refused
    // with a message naming it. An old file in its place goes, a folder
    // stays.
    bool MakeSymbolicLink(const std::string& link, const std::string& target);
    // A link target read from entry data is refused at this length: longer
    // than any path the system takes.
    static constexpr size_t kMaxLinkTarget = 4096;
    // A hard link at the output path link to existing, an output file the
    // run made; both reached through the target folder, a link in link's
    // place never followed.
    bool MakeHardLinkTo(const std::string& link, const std::string& existing);
    // The output path of a stored name (empty when it is refused), the
    // current file left as it was.
    std::string OutputPathOf(const std::string& stored);
    // Makes room for a link at leaf of the open folder.
    static bool ClearForLink(int folder, const std::string& leaf);
    // Removes the output file written through handle, when its name still
    // leads to that file.
    void RemoveOutputFile(const std::string& file, int handle);
    // Removes an output folder when it is empty; false when it was not.
    bool RemoveOutputFolder(const std::string& folder);
    // A read-only file about to be overwritten is made writable (never one
    // reached through a link); false, reported, when it is a folder.
    bool MakeOutputWritable(const std::string& file);
    // Gives a file written by someone else (a library) the entry's date and
    // read-only attribute, reached like an output file.
    void StampOutputFile(const std::string& file, uint32_t attr, uint32_t dosDate);
    std::string FExtractDir;
    int FEntriesWritten = 0;
    // Counts an admitted entry into the run's totals.
    friend bool AdmitEntry(TCustomDClass& x, const std::string& name, int64_t unpacked, uint32_t dosTime);
    // The last output name was refused (a link or ".." on its way), as
    // against the system failing to make it.
    bool FOutputRefused = false;

private:
    // Reports what reaching name gave; true when it was reached.
    bool Reached(TTargetFolder::TReach reach, const std::string& name);
    bool BelowTarget(const std::string& path, std::string& relative);
    TTargetFolder FOutputRoot;
};

// The published name of every extractor's base: the same class, not a
// layer of its own.
using TUnBase = TCustomDClass;

// The one adapter between a component and the engine's decoders: reads go
// through its ReadBlock (deciphering when asked), writes through its
// WriteBlock (output mode and running CRC of crcWidth bits), with its cancel
// flag and progress.
TDecoderIO ComponentIO(TZipCommon& component, TStream32& source, TStream32* output, int crcWidth, bool decrypt);

// Routines named as the formats call them.
bool InflateEntry(TZipCommon& component, TStream32& source, TStream32* output, TEntryRecord& entry,
                  int crcWidth, bool deflate64);
bool ExplodeEntry(TZipCommon& component, TStream32& source, TStream32* output, const TEntryRecord& entry);
bool LzwDecode(TZipCommon& component, TStream32& source, TStream32* output, int64_t size);
// Sets how component's LZH decoder reads its next entry.
void LzhSetup(TZipCommon& component, int crcWidth, int dicBits, int pBit, int mode);
bool LzhDecode(TZipCommon& component, TStream32& source, TStream32* output, const TEntryRecord& entry);
bool DecodeLh1(TZipCommon& component, TStream32& source, TStream32* output, const TEntryRecord& entry);
// Encodes all of source into target; unpackable tells the writer to store.
bool LzhEncode(TZipCommon& component, TStream32& source, TStream32& target, int dicBits, int crcWidth,
               bool& unpackable);

}  // namespace telvo::arc
