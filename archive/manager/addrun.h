#pragma once
// New and Add: which writer a new archive gets, what the add dialog offers
// for it, and the writing run itself as a job operation (platform/job.h).
// The run sends progress, status texts and error rows as notices, asks the
// window through questions (replace, rename, pass phrase, disks, split) and
// ends with AddEnd.
//
//   AddSettings s = ...;                      // from the add dialog
//   face->start([s](platform::JobContext& ctx) { RunAdd(s, ctx); });

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"
#include "archive/engine/compressor.h"
#include "archive/manager/choice.h"
#include "platform/job.h"

namespace telvo::zipman {

// The tags of the add dialog's writer buttons (Bh 2 ... ZipSplitter 9).
int WriterTag(Writer writer);
// Any tag that names no writer gives Zip.
Writer WriterOfTag(int tag);
// The button caption of a writer ("Bh", "Cab", "gZip", ...).
const char* WriterCaption(Writer writer);
// The writers in button order.
const std::vector<Writer>& DialogWriters();

// The writer a new archive's name chooses by its extension (a plain
// substring search of the upper-case extension, so ".Z" finds ".ZIP");
// an extension it does not place keeps last, and Zip when nothing was
// chosen before.
Writer NewArchiveWriter(const std::string& archive, Writer last);
// The only writer the add dialog offers for an existing archive of the
// kind; None for kinds it leaves alone.
Writer AddDialogWriter(arc::TArcType kind);
// The type of the archives the writer makes; atNA for None.
arc::TArcType WriterKind(Writer writer);

// The compression methods of a writer in the dialog's order.
std::vector<arc::TCompressMethod> WriterMethods(Writer writer);
// The name of a method (index = method value); empty past the table.
const char* CompressMethodName(int method);
bool WriterCanEncrypt(Writer writer);
// Only zip archives hide their names; a jar must stay readable.
bool WriterCanEncryptHeaders(Writer writer);
// Files with these extensions are stored, not compressed.
const std::vector<std::string>& StoreOnlyExtensions();

// The gzip writer's note when it is chosen.
inline constexpr const char* kGZipSingleFiles =
    "All files matching the \"File(s):\" field\non this form, will be compressed as single\n"
    "files in \"Default Dir:\" ";

// Everything the add dialog sets on the writer.
struct AddSettings {
    Writer writer = Writer::None;
    std::string archive;
    bool isNew = false;
    // New over an existing file: move it to the Trash first.
    bool replaceExisting = false;
    std::vector<std::string> fileSpec, excludeSpec;
    std::string defaultDir;
    arc::TArcFileAttributes attributes = arc::kDefaultAttributes;
    arc::TArcFileAttributes attributesEx = 0;
    bool encryptHeaders = false;
    bool recurseDirs = false;
    bool translateOemChar = true;
    bool storeEmptySubDirs = false;
    bool includeHiddenDirs = true;
    arc::TSwitch sw = arc::swAdd;
    arc::TStoredDirNames storedDirNames = arc::sdRelative;
    arc::TDateAttribute dateAttribute = arc::daFileDate;
    arc::TCompressionMethod compressionMethod = arc::cmTempFile;
    arc::TDeflateType deflateType = arc::dtDeflateN;
    arc::TCompressMethod method = arc::cmDeflate;
    std::string password;
    arc::TEncryptionMethod encryption = arc::emNone;
};
// What the add dialog shows of a writer before the user changes it: the
// target with the writer's default extension and the writer's own options.
AddSettings DefaultsOf(Writer writer, const std::string& archive);
// Sets the writer's options from the settings. The switch is the writer's
// own choice of add, refresh or move (a delete or read left on it goes).
void ApplyAddSettings(arc::TCustomCClass& writer, const AddSettings& settings);

// Notices.
struct AddEnd {
    int count = 0;         // files compressed, added or revised
    std::string archive;   // the archive as the writer named it
    // The old file could not be moved away: nothing was written, and
    // reasons says why.
    bool trashFailed = false;
    // New met an archive of the name made after the name was chosen, and
    // the user kept it: nothing was written.
    bool kept = false;
    // Why the archive was not written, a line each (the writer's reports
    // about the archive as a whole).
    std::vector<std::string> reasons;
    // New over an existing file that wrote nothing: where the old file is.
    enum class Earlier { None, PutBack, InTrash } earlier = Earlier::None;
    // Each source whose file was not written, with why ("sub/a.txt: ..."):
    // gZip's, which writes a file per source, and any writer's refused names.
    std::vector<std::string> notWritten;
    // gZip's: the folder it wrote its files in (its Default Folder, not the
    // archive's: empty when it chose none) and the files written there.
    std::string folder;
    std::vector<std::string> written;
};
// The box after a run that writes a file per source: the count, the folder
// and the files written there (the first few), or that none was, the
// sources not written with why, and where an earlier file of the name is.
std::string PerFileEndText(const AddEnd& end);

// Questions (a declined question is No).
struct ReplaceQuestion {
    using Answer = bool;  // replace
    std::string text;
};
struct NonWriteableQuestion {
    using Answer = bool;  // write to it
    std::string archive;
};
struct RenameDupeQuestion {
    using Answer = std::string;  // the new name; declined: no rename
    std::string fileName;
};
enum class FileExistsReply { Overwrite, Skip, Cancel, Ignore };
struct FileExistsQuestion {
    using Answer = FileExistsReply;
    std::string fileName;
};
struct SplitReply {
    arc::TPartType partType = arc::ptNoSplit;
    arc::TCustomSizeType sizeType = arc::stBytes;
    int64_t partSize = 65536;
};
// The split settings of the zip splitter when it starts splitting a new
// archive (declined: the run is cancelled).
struct SplitQuestion {
    using Answer = SplitReply;
    int64_t archiveSize = 0;
    arc::TPartType partType = arc::ptNoSplit;
    arc::TCustomSizeType sizeType = arc::stBytes;
    int64_t partSize = 65536;
};

std::string NonWriteableText(const std::string& archive);
std::string FileExistsText(const std::string& fileName);
std::string InsertDiskText(const std::string& volumeName);
inline constexpr const char* kDiskCapacityError = "Diskette capacity error!\n\n(OnClearDiskette event)";

// The writers' disk prompts (insert a disk, make room on it), as questions.
void WireDiskPrompts(arc::TCustomCClass& writer, platform::JobContext& ctx);
// The writer's question for a read-only, hidden or system archive; declined
// is told the archive when the answer is No.
void WireNonWriteablePrompt(arc::TCustomCClass& writer, platform::JobContext& ctx,
                            std::function<void(const std::string& archive)> declined);
// Why a writer left such an archive alone.
std::string NonWriteableReason(const std::string& archive);

void RunAdd(const AddSettings& settings, platform::JobContext& ctx);

}  // namespace telvo::zipman
