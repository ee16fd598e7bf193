/*
 * Maps between the manager's writer choices and dialog tags, captions, file extensions, archive
 * kinds and compression methods, and copies add settings to and from writers. RunAdd runs one add
 * job. It makes the writer, holds the archive when it is new, and may move an existing archive to
 * the Trash first. It then routes the writer's events to the job context as status lines and
 * questions, and compresses. If nothing was written, it restores the trashed file. Every outcome
 * is gathered into one AddEnd that is sent to the job context once, at the end.
 */
#include "archive/manager/addrun.h"

#include <algorithm>
#include <cctype>

#include "archive/engine/arckinds.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/messages.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/zip/splitter.h"
#include "archive/manager/listing.h"
#include "archive/manager/listjob.h"
#include "archive/manager/runs.h"
#include "common/fileio.h"
#include "platform/folders.h"

namespace telvo::zipman {

using namespace arc;

namespace {

// Each row ties a writer to its dialog button tag and caption; the table order is the dialog
// order.
struct WriterButton {
    Writer writer;
    int tag;
    const char* caption;
};
constexpr WriterButton kButtons[] = {
    {Writer::Bh, 2, "Bh"},   {Writer::Cab, 3, "Cab"}, {Writer::GZip, 4, "gZip"}, {Writer::Jar, 5, "Jar"},
    {Writer::Lha, 6, "Lha"}, {Writer::Tar, 7, "Tar"}, {Writer::Zip, 8, "Zip"},   {Writer::ZipSplitter, 9, "ZipSplitter"},
};

}  // namespace

// Writers without a row get tag 0, which no row uses.
int WriterTag(Writer writer) {
    for (const WriterButton& b : kButtons)
        if (b.writer == writer) return b.tag;
    return 0;
}

// An unknown tag falls back to the Zip writer.
Writer WriterOfTag(int tag) {
    for (const WriterButton& b : kButtons)
        if (b.tag == tag) return b.writer;
    return Writer::Zip;
}

const char* WriterCaption(Writer writer) {
    for (const WriterButton& b : kButtons)
        if (b.writer == writer) return b.caption;
    return "";
}

// Built once, in kButtons order.
const std::vector<Writer>& DialogWriters() {
    static const std::vector<Writer> writers = [] {
        std::vector<Writer> w;
        for (const WriterButton& b : kButtons) w.push_back(b.writer);
        return w;
    }();
    return writers;
}

// For example, "a.lzh" becomes ".LZH", is found at 12 and gives case 13, so Lha. ".ZIP" is found
// at 16 and gives case 17, so ZipSplitter. ".GZ" gives case 25, so GZip.
Writer NewArchiveWriter(const std::string& archive, Writer last) {
    // Positions count from 1 in four-character slots. A plain substring
    // search: a short extension finds the slot it starts (".Z" is ".ZIP"),
    // and ".ZOO" and ".ZLIB" have no writer of their own.
    static const std::string kTable = ".BH .CAB.LHA.LZH.ZIP.ZOO.GZ .TAR.JAR.ZLIB";
    const std::string file = FileOf(archive);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = file.substr(dot);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        const size_t at = kTable.find(ext);
        // A miss becomes 0, which falls to the default together with the unmapped slots.
        switch (at == std::string::npos ? 0 : at + 1) {
            case 1: return Writer::Bh;
            case 5: return Writer::Cab;
            case 9:
            case 13: return Writer::Lha;
            case 17: return Writer::ZipSplitter;
            case 25: return Writer::GZip;
            case 29: return Writer::Tar;
            case 33: return Writer::Jar;
            default: break;
        }
    }
    // With no dot or no mapped slot, the last writer is kept, or Zip when there was none.
    return last == Writer::None ? Writer::Zip : last;
}

Writer AddDialogWriter(TArcType kind) {
    const TKindType* t = KindTypeOf(kind);
    if (!t) return Writer::None;
    // The kind's own writer comes first; an unknown kind gives None.
    if (t->Writer) return Writer(t->Writer->Name);
    // A kind that no writer rewrites still names the writer that makes it.
    for (const TWriterClass* w : ArcKindOf(kind)->Writers)
        if (w->Type == kind) return Writer(w->Name);
    return Writer::None;
}

TArcType WriterKind(Writer writer) {
    // None is never looked up; an unknown writer class gives atNA.
    const TWriterClass* c = writer == Writer::None ? nullptr : WriterClassNamed(WriterClass(writer));
    return c ? c->Type : atNA;
}

// Each method is offered to one fresh writer in kOrder, and those it keeps are listed in that
// order. A writer that keeps only cmStore and cmDeflate gives {cmStore, cmDeflate}.
std::vector<TCompressMethod> WriterMethods(Writer writer) {
    static constexpr TCompressMethod kOrder[] = {cmStore,  cmDeflate, cmFuse,    cmFrozen5, cmFrozen6,
                                                 cmMsZip,  cmQuantum, cmLzx,     cmTarred,  cmTarGzip};
    std::vector<TCompressMethod> methods;
    auto w = MakeWriter(writer);
    if (!w) return methods;
    // The writer's setter keeps only what it supports.
    for (TCompressMethod m : kOrder) {
        w->SetCompressMethod(m);
        if (w->CompressMethod() == m) methods.push_back(m);
    }
    return methods;
}

const char* CompressMethodName(int method) {
    static const char* const kNames[] = {"Store",    "Deflate",  "Fuse",    "Frozen5", "Frozen6", "MsZip", "Lzx",
                                         "Quantum",  "UUEncode", "XXEncode", "Base64", "Tarred",  "TarGzip"};
    // Looked up by method number; a number outside the table gives an empty name.
    return method >= 0 && method < int(std::size(kNames)) ? kNames[method] : "";
}

bool WriterCanEncrypt(Writer writer) {
    // Asks a freshly made writer; false when none can be made.
    auto w = MakeWriter(writer);
    return w && w->CanEncrypt();
}

bool WriterCanEncryptHeaders(Writer writer) { return writer == Writer::Zip || writer == Writer::ZipSplitter; }

const std::vector<std::string>& StoreOnlyExtensions() {
    // A tar file is not compressed: the manager's writers compress it.
    static const std::vector<std::string> exts = [] {
        std::vector<std::string> e = PackedExtensions();
        e.erase(std::remove(e.begin(), e.end(), ".TAR"), e.end());
        return e;
    }();
    return exts;
}

// The values are read from a fresh writer after SetArchiveFile, so archive is the name as that
// writer holds it. If no writer can be made, only the writer and cmStore are set.
AddSettings DefaultsOf(Writer writer, const std::string& archive) {
    AddSettings d;
    d.writer = writer;
    d.method = cmStore;
    auto w = MakeWriter(writer);
    if (!w) return d;
    w->SetArchiveFile(archive);
    d.archive = w->ArchiveFile;
    d.attributes = w->Attributes;
    d.attributesEx = w->AttributesEx;
    d.recurseDirs = w->RecurseDirs;
    d.storedDirNames = w->StoredDirNames;
    d.dateAttribute = w->DateAttribute;
    // Any switch past swMove is folded to swAdd; ApplyAddSettings does the same on the way back.
    d.sw = w->Switch > swMove ? swAdd : w->Switch;
    d.deflateType = w->DeflateType;
    d.method = w->CompressMethod();
    return d;
}

void ApplyAddSettings(TCustomCClass& w, const AddSettings& s) {
    w.DefaultDir = s.defaultDir;
    w.Attributes = s.attributes;
    w.AttributesEx = s.attributesEx;
    // Header encryption is kept only for the two Zip writers.
    w.EncryptHeaders = s.encryptHeaders && WriterCanEncryptHeaders(s.writer);
    w.RecurseDirs = s.recurseDirs;
    w.TranslateOemChar = s.translateOemChar;
    w.Switch = s.sw > swMove ? swAdd : s.sw;
    w.StoredDirNames = s.storedDirNames;
    w.DateAttribute = s.dateAttribute;
    w.CompressionMethod = s.compressionMethod;
    w.DeflateType = s.deflateType;
    w.SetCompressMethod(s.method);
    w.FileSpec = s.fileSpec;
    w.ExcludeSpec = s.excludeSpec;
    w.StoreEmptySubDirs = s.storeEmptySubDirs;
    w.IncludeHiddenDirs = s.includeHiddenDirs;
    w.StoreFilesOfType = StoreOnlyExtensions();
    // Password and method are set only together. Otherwise both are cleared, so no earlier
    // password stays on the writer.
    if (w.CanEncrypt() && !s.password.empty() && s.encryption != emNone) {
        w.Password = s.password;
        w.EncryptionMethod = s.encryption;
    } else {
        w.Password.clear();
        w.EncryptionMethod = emNone;
    }
}

std::string PerFileEndText(const AddEnd& end) {
    const std::string folder = RemoveBackslash(end.folder);
    std::vector<std::string> names;
    for (const std::string& path : end.written) names.push_back(FileOf(path));
    // Builds the text as the count, then the folder with its written names or a nothing-written
    // line, then what was not written, the reasons, and last the fate of the earlier archive.
    std::string text = FilesCompressedText(end.count);
    if (names.empty())
        text += "\n\nNothing was written in " + folder + ".";
    else
        text += "\n\nIn " + folder + ":\n" + ShortList(names);
    text = WithNotWritten(std::move(text), end.notWritten);
    if (!end.reasons.empty()) text += "\n";
    for (const std::string& reason : end.reasons) text += "\n" + reason;
    if (end.earlier != AddEnd::Earlier::None)
        text += std::string("\n\n") + (end.earlier == AddEnd::Earlier::PutBack ? kEarlierPutBack : kEarlierInTrash);
    return text;
}

std::string NonWriteableText(const std::string& archive) {
    return archive + " is ReadOnly, SysFile, or Hidden file...\n\nWrite to this file?";
}

std::string FileExistsText(const std::string& fileName) {
    return fileName + "\n\nFile already exists...\n\nOverwrite this file?";
}

std::string InsertDiskText(const std::string& volumeName) { return "Insert disk# : " + volumeName; }

void WireDiskPrompts(TCustomCClass& c, platform::JobContext& ctx) {
    c.OnInsertDisk = [&ctx](const std::string& volumeName, bool& cancel) {
        // cancel is cleared only on a yes answer; otherwise it keeps the value the writer passed
        // in.
        if (ctx.ask(DiskQuestion{InsertDiskText(volumeName)}).value_or(false)) cancel = false;
    };
    c.OnClearDisk = [&ctx](const std::string& drive, int64_t required, int64_t freeSpace, int64_t total, bool& cancel) {
        // When the disk is too small in total, only the error is shown and cancel is left as it
        // came; when free space is short, the user is asked; otherwise the job goes on.
        if (total < required) {
            ctx.ask(DiskQuestion{kDiskCapacityError});
        } else if (freeSpace < required) {
            if (ctx.ask(DiskQuestion{ClearDiskText(drive, required, freeSpace, total)}).value_or(false)) cancel = false;
        } else {
            cancel = false;
        }
    };
}

void WireNonWriteablePrompt(TCustomCClass& c, platform::JobContext& ctx,
                            std::function<void(const std::string& archive)> declined) {
    c.OnNonWriteableArchive = [&ctx, declined = std::move(declined)](const std::string& archive, bool& writeToFile) {
        // An unanswered question counts as no, and no calls declined.
        writeToFile = ctx.ask(NonWriteableQuestion{archive}).value_or(false);
        if (!writeToFile && declined) declined(archive);
    };
}

std::string NonWriteableReason(const std::string& archive) {
    return FileOf(archive) + " is read-only, hidden or a system file";
}

void RunAdd(const AddSettings& s, platform::JobContext& ctx) {
    AddEnd end;
    end.archive = s.archive;
    auto w = MakeWriter(s.writer);
    // Without a writer or a file spec, the end carries only the archive name.
    if (!w || s.fileSpec.empty()) {
        ctx.notify(end);
        return;
    }
    const std::string className = WriterName(s.writer);
    WireCommon(*w, className, s.archive, ctx);
    // New chose between a new archive and replacing one when the name was
    // chosen; another writer may have made or rewritten the archive since.
    // Held from here (the writer's own hold counts with this one), it is
    // judged as it is now: one made meanwhile is asked about as New asks.
    TArchiveLock hold;
    bool replace = s.replaceExisting;
    if (s.isNew) {
        if (!w->HoldArchive(s.archive, hold)) {
            ctx.notify(end);
            return;
        }
        // Only an existing plain file counts here; answering no keeps it and ends the job with
        // end.kept set.
        if (!replace && FileExists(s.archive) && NotAFileReason(s.archive).empty()) {
            if (!ctx.ask(ReplaceQuestion{OverwriteArchiveText(FileOf(s.archive), true)}).value_or(false)) {
                end.kept = true;
                ctx.notify(end);
                return;
            }
            replace = true;
        }
    }
    // The old file goes to the Trash before anything is written; when it
    // cannot, it is kept and nothing is written. When nothing takes its
    // name, it comes back. A pipe or device under the name stays for the
    // writer to refuse; a link stays, and the file it leads to goes.
    platform::TrashedFile earlier;
    // The link target is trashed, so a link keeps its name. errno is read right after the failed
    // move, for the reason text.
    if (replace && FileExists(s.archive) && NotAFileReason(s.archive).empty() &&
        !platform::MoveToTrash(LinkTarget(s.archive), earlier)) {
        end.trashFailed = true;
        end.reasons.push_back(TrashRefusedText(SystemErrorText(errno)));
        ctx.notify(end);
        return;
    }
    // Reasons are gathered before SetArchiveFile and the settings are applied.
    KeepArchiveReasons(*w, end.reasons);
    w->SetArchiveFile(s.archive);
    ApplyAddSettings(*w, s);
    end.archive = w->ArchiveFile;

    TCustomCClass& c = *w;
    auto status = [&ctx](std::string text) { ctx.notify(RunStatus{std::move(text)}); };
    // The gzip writer names the source at hand by its stored name; what it
    // does not write is told at the end beside the count.
    const bool perFile = s.writer == Writer::GZip;
    auto notWritten = [&](const std::string& why) {
        if (perFile) end.notWritten.push_back(c.EntryStoredName + ": " + why);
    };
    if (perFile) {
        c.OnError = [&, report = c.OnError](const std::string& fileName, const std::string& extended,
                                            const std::string& volumeId, int code) {
            // The original handler still runs first in both branches.
            report(fileName, extended, volumeId, code);
            // Missing files are recorded by their own name. Canceled, missing, or errors with no
            // current stored name go no further; others are recorded under the stored name.
            if (code == msg::FileNotFound) end.notWritten.push_back(fileName + ": " + ArcMessage(code));
            if (code == msg::UserCanceled || code == msg::FileNotFound || c.EntryStoredName.empty()) return;
            notWritten(extended.empty() ? ArcMessage(code) : ArcMessage(code) + " (" + extended + ")");
        };
    } else {
        // A name the archive cannot hold, a chosen file that is gone, or one
        // too large for the kind leaves its file out: the end says which,
        // not only the error list.
        c.OnError = [&, report = c.OnError](const std::string& fileName, const std::string& extended,
                                            const std::string& volumeId, int code) {
            report(fileName, extended, volumeId, code);
            // Errors that name the archive itself are left to the error list, not to the
            // not-written list.
            if ((code == msg::InvalidFileName || code == msg::FileNotFound || code == msg::UnsupportedArcType) &&
                fileName != c.ArchiveFile)
                end.notWritten.push_back(fileName + ": " + ArcMessage(code) + (extended.empty() ? "" : " (" + extended + ")"));
        };
    }
    c.OnBegin = [&](const std::string& fileName, int, bool&) {
        // Passes the job's cancel to the writer before each file.
        RelayCancel(ctx, c);
        status((c.Switch == swDelete ? "Deleting: " : "Compressing: ") + fileName);
    };
    c.OnEnd = [&](const std::string&, bool) { status({}); };
    c.OnDeleteFile = [&](const std::string& fileName, int, int) { status("Deleting: " + fileName); };
    c.OnFileScanStatus = [&](const std::string& fileName, int count, int64_t) {
        RelayCancel(ctx, c);
        status(std::to_string(count) + " " + fileName);
    };
    c.OnRecurseDir = [&](const std::string& dir) { status("Scanning dir: " + dir); };
    c.OnTmpFileMoveBegin = [&](const std::string&, const std::string&, bool&) {
        status("Creating archive from temp file");
    };
    c.OnTmpFileMoveEnd = [&] { status({}); };
    WireNonWriteablePrompt(c, ctx, [&](const std::string& archive) {
        if (perFile)
            notWritten(NonWriteableReason(archive) + " and was kept");
        else
            end.reasons.push_back(NonWriteableReason(archive));
    });
    c.OnRenameDupeFile = [&](const std::string& fileName, std::string& newFileName, bool& rename) {
        // A given name renames the entry; an unanswered question clears rename.
        if (std::optional<std::string> answer = ctx.ask(RenameDupeQuestion{fileName}))
            newFileName = std::move(*answer);
        else
            rename = false;
    };
    c.OnReplaceFile = [&](const std::string& fileName, const std::string& newFileName, TDateTime date,
                          TDateTime newDate, int64_t size, int64_t newSize, uint32_t attr, uint32_t newAttr,
                          bool& replace) {
        const ReplaceSide old{fileName, size, date, attr, c.GetAttrText(attr, '_')};
        const ReplaceSide now{newFileName, newSize, newDate, newAttr, c.GetAttrText(newAttr, '_')};
        // An unanswered question keeps the existing entry.
        replace = ctx.ask(ReplaceQuestion{ReplaceText(old, now)}).value_or(false);
        RelayCancel(ctx, c);
    };
    c.OnFileExists = [&](const std::string& fileName, TDateTime, TOverwriteMode& mode) {
        // An unanswered question counts as Skip. Ignore overwrites this file and turns off
        // ConfirmOverwrites, so later files overwrite without being asked.
        switch (ctx.ask(FileExistsQuestion{fileName}).value_or(FileExistsReply::Skip)) {
            case FileExistsReply::Overwrite: mode = omOverwrite; break;
            case FileExistsReply::Skip:
                mode = omSkip;
                notWritten(FileOf(fileName) + " already exists and was kept");
                break;
            case FileExistsReply::Cancel:
                mode = omSkip;
                c.SetCancel(true);
                break;
            case FileExistsReply::Ignore:
                mode = omOverwrite;
                c.ConfirmOverwrites = false;
                break;
        }
        RelayCancel(ctx, c);
    };
    WireDiskPrompts(c, ctx);
    auto* gzip = dynamic_cast<TGZip*>(w.get());
    // Each source the gzip writer reads adds its output volume to the written list.
    if (gzip) gzip->OnRead = [&end, gzip](int64_t, int) { end.written.push_back(gzip->Current().EntryVolume); };
    if (auto* splitter = dynamic_cast<TZipSplitter*>(w.get())) {
        splitter->OnSplitBegin = [&ctx, splitter](const std::string&, const std::string& tempName, bool& cancel) {
            TArchiveSplitter& sp = splitter->Splitter();
            SplitQuestion q;
            // What the dialog shows is the size of the archive being split.
            q.archiveSize = tempName.empty() || tempName == "NoName" ? splitter->ArchiveSize
                                                                      : std::max<int64_t>(FileSizeOf(tempName), 0);
            sp.ArchiveSize = q.archiveSize;
            q.partType = sp.PartType;
            q.sizeType = sp.CustomSizeType;
            q.partSize = sp.PartSize;
            const std::optional<SplitReply> reply = ctx.ask(q);
            // Closing the split question without a reply cancels the split.
            if (!reply) {
                cancel = true;
                return;
            }
            sp.PartType = reply->partType;
            sp.CustomSizeType = reply->sizeType;
            sp.SetPartSize(reply->partSize);
        };
        splitter->OnSplitProgress = c.OnProgress;
        splitter->OnSplitNewVolume = [&ctx](int, const std::string& name) {
            ctx.notify(RunStatus{"Writing: " + FileOf(name)});
        };
        splitter->OnSplitDeleteVolume = [&ctx](const std::string& name, bool& toRecycleBin) {
            // Each volume the splitter deletes goes to the recycle bin.
            toRecycleBin = true;
            ctx.notify(RunStatus{"Deleting: " + FileOf(name)});
        };
    }
    end.count = c.Compress();
    end.archive = c.ArchiveFile;
    if (gzip) end.folder = gzip->OutputFolder();
    // The earlier archive comes back only when nothing was written and nothing now stands under
    // its name. If the restore fails, the end reports it as still in the Trash.
    if (!earlier.file.empty() && end.count == 0 && !FileExists(s.archive)) {
        end.earlier = AddEnd::Earlier::InTrash;
        if (platform::RestoreFromTrash(earlier)) {
            end.earlier = AddEnd::Earlier::PutBack;
            end.archive = s.archive;
        }
    }
    // Gone before what its events hold.
    w.reset();
    ctx.notify(end);
}

}  // namespace telvo::zipman
