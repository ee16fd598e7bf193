/*
 * Runs the manager's test, View/Run, encode and comment commands as job operations. Each builds
 * its engine component, wires the shared reporting and prompts through WireCommon, sets options
 * from the settings, runs it and notifies an end notice. Component events become notices (status
 * lines, rows) or questions asked through the JobContext. RelayCancel passes the job's cancel to
 * the component as each file begins. UnpackedTar keeps a tar that the tester unpacked open and
 * share-locked, so it can be deleted later only while the path still names that file.
 */
#include "archive/manager/cmdruns.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "archive/engine/arckinds.h"
#include "archive/engine/messages.h"
#include "archive/engine/zipheaders.h"
#include "archive/engine/entryprops.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/zip/zip.h"
#include "archive/formats/zipcheck.h"
#include "archive/formats/ziprun.h"
#include "archive/manager/fileops.h"
#include "archive/manager/listjob.h"
#include "common/text.h"

namespace telvo::zipman {

using namespace arc;

// --- test -----------------------------------------------------------------------

bool TesterRuns(TArcType kind) {
    // An unknown kind is not testable, nor is one without kcTest or without an extractor class.
    const TKindType* t = KindTypeOf(kind);
    return t && (t->Caps & kcTest) && t->Extractor;
}

// Example: " *.txt; ,*.doc " gives {"*.txt", "*.doc"}: commas and semicolons both split, each
// piece is trimmed, and empty pieces are dropped.
std::vector<std::string> SplitMasks(const std::string& text) {
    std::vector<std::string> masks;
    std::string part;
    auto flush = [&] {
        const std::string m = Trim(part);
        if (!m.empty()) masks.push_back(m);
        part.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';')
            flush();
        else
            part += c;
    }
    flush();
    return masks;
}

std::string TestLine(const TestRow& row) { return row.fileName + (row.pass ? " ...Ok" : " ...Failed"); }

std::string TestNestedTarText(const std::string& fileName) {
    return "OnNestedTarFile Event (unit8)\n\nFile: " + fileName +
           "\nCompressed file is a tar archive.\n\nDecompress and verify this archive?";
}

std::vector<std::string> CorruptHeaderLines(uint8_t headFlag) {
    std::vector<std::string> lines{"--> OnCorruptZipHeader Event <--"};
    // A set bit at a header type's index means that header was found; each clear bit adds its
    // line. With all three set, only the banner, the rule and a blank line remain.
    if (!(headFlag & (1 << htLocal))) lines.push_back("LOCAL header missing or corrupt...");
    if (!(headFlag & (1 << htCentral))) lines.push_back("CENTRAL header missing or corrupt...");
    if (!(headFlag & (1 << htEnding))) lines.push_back("ENDING header missing or corrupt...");
    lines.push_back("--------------------------------");
    lines.push_back("");
    return lines;
}

void RunTest(const TestSettings& s, platform::JobContext& ctx) {
    TZipCheck c;
    WireCommon(c, "tzipcheck", s.archive, ctx);
    WireVolumePrompts(c, ctx);
    c.SetArchiveFile(s.archive);
    // Checked after SetArchiveFile, so ArcType is the kind of the opened file; an untestable kind
    // gets an error row and a TestEnd with count 0.
    if (!TesterRuns(c.ArcType)) {
        ctx.notify(MakeErrorRow("tzipcheck", s.archive, s.archive, "", msg::UnsupportedArcType));
        ctx.notify(TestEnd{});
        return;
    }
    c.RecurseDirs = s.recurseDirs;
    c.TranslateOemChar = s.translateOemChar;
    c.FileSpec.clear();
    // Chosen entries become exact masks and take precedence over the typed masks; with neither,
    // "*.*" tests every file.
    if (!s.entries.empty())
        for (const std::string& e : s.entries) c.FileSpec.push_back(ExactEntryMask(e));
    else
        c.FileSpec = s.masks.empty() ? std::vector<std::string>{"*.*"} : s.masks;

    c.OnStatus = [&ctx](const std::string& fileName, bool pass) { ctx.notify(TestRow{fileName, pass}); };
    c.OnBegin = [&ctx, &c](const std::string& fileName, int, bool&) {
        // Relaying at each begin lets a job cancel stop the test before the next file.
        RelayCancel(ctx, c);
        ctx.notify(RunStatus{"Verifying:  " + fileName});
    };
    // A damaged header is noted in the results and the test goes on.
    c.OnCorruptZipHeader = [&ctx](THeaderTypeState headFlag, bool& cancel) {
        ctx.notify(TestLines{CorruptHeaderLines(headFlag)});
        cancel = false;
    };
    c.OnNestedTarFile = [&ctx, &c](const std::string& fileName, bool& doUnTar) {
        // A declined question counts as no, so the nested tar is not unpacked.
        doUnTar = ctx.ask(NestedTarQuestion{fileName}).value_or(false);
        RelayCancel(ctx, c);
    };
    // Testing writes nothing; a question here would only stop the run.
    c.OnFileExists = [](const std::string&, std::string&, TOverwriteMode& mode) { mode = omOverwrite; };
    // The prompt that WireVolumePrompts installed is kept and called first; the volume is reported
    // only when the user did not cancel it.
    const auto askVolume = c.OnNextVolume;
    c.OnNextVolume = [&ctx, askVolume](std::string& volumeName, int volumeId, bool exists, bool& cancel) {
        askVolume(volumeName, volumeId, exists, cancel);
        if (!cancel) ctx.notify(TestVolume{volumeName});
    };
    // The tar is taken while the tester still holds it, so no other
    // process's sweep of stale temporaries finds it free in between.
    std::shared_ptr<UnpackedTar> unpacked;
    c.OnChangeArchive = [&](const std::string& name, TArcType kind) {
        // Only a plain tar is held; a later one replaces the earlier holder, whose destructor then
        // closes its descriptor.
        if (KindHas(kind, ktPlainTar)) unpacked = std::make_shared<UnpackedTar>(name);
        ctx.notify(TestArchiveChanged{name, kind});
    };
    c.Activate();
    TestEnd end;
    // Read after Activate returns, so the count and the cancel flag are final.
    end.count = c.ProcessedFiles();
    end.cancelled = c.GetCancel();
    end.unpackedTar = std::move(unpacked);
    ctx.notify(end);
}

UnpackedTar::UnpackedTar(std::string path) : path_(std::move(path)) {
    // O_NOFOLLOW makes the open fail on a symbolic link, leaving fd_ at -1, and Delete then
    // returns false. The non-blocking lock's result is not checked; the descriptor stays open
    // either way.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A shared lock is enough: the sweep only takes files it can lock alone.
    if (fd_ >= 0) ::flock(fd_, LOCK_SH | LOCK_NB);
}

UnpackedTar::~UnpackedTar() {
    if (fd_ >= 0) ::close(fd_);
}

bool UnpackedTar::Delete() {
    if (fd_ < 0) return false;
    struct stat held {}, named {};
    // The file is unlinked only when the path still names the inode held open (same device and
    // inode). lstat keeps a link put in its place from matching; a replaced file returns false.
    const bool same = ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    return same && ::unlink(path_.c_str()) == 0;
}

std::string DisplayTarText(const std::string& tar) {
    return "Form: frmMain (main)\nBitBtn6 OnClick Event\n\nFile: " + tar +
           "\n\nDisplay contents of the extracted tar archive?";
}

// --- View/Run ----------------------------------------------------------------

void RunViewRun(TZipRun& run, const ViewRunSettings& s, platform::JobContext& ctx) {
    WireCommon(run, "tziprun", s.archive, ctx);
    WireVolumePrompts(run, ctx);
    // Extraction progress goes wherever WireCommon sent the common progress.
    run.OnExtractProgress = run.OnProgress;
    run.OnExtractBegin = [&ctx, &run](const std::string& fileName, int, bool&) {
        RelayCancel(ctx, run);
        ctx.notify(RunStatus{"Extracting: " + fileName});
    };
    run.OnExtractEnd = [&ctx, &s](const std::string& fileName, bool crcPass) {
        if (!crcPass) ctx.notify(MakeErrorRow("tziprun", s.archive, fileName, "", msg::CrcFailed));
    };
    // The run folder is the component's own: an earlier run's copy is replaced.
    run.OnExtractFileExists = [](const std::string&, std::string&, TOverwriteMode& mode) { mode = omOverwrite; };
    run.SetArchiveFile(s.archive);
    run.TranslateOemChar = s.translateOemChar;
    run.UseStoredDirs = s.restoreDirs;
    run.CommandLineParams = s.commandLine;
    run.ExecutionMethod = s.executeAndWait ? emExecuteAndWait : emExecuteNoWait;
    // Either every file or the single chosen entry, matched exactly.
    run.FileSpec = {s.allFiles ? std::string("*.*") : ExactEntryMask(s.entry)};
    std::string refused;
    // Without a canOpen check every document opens; a refused name is kept and reported as
    // ViewRunNoProgram after the run.
    run.OnCanOpen = [&s, &refused](const std::string& document) {
        if (!s.canOpen || s.canOpen(document)) return true;
        refused = document;
        return false;
    };
    // The opener is watched on a thread of its own: what it tells while the
    // run lasts ends the run; later news goes to notShownLater.
    struct Watch {
        std::mutex lock;
        bool running = true;
        std::string notShown;
    };
    auto watch = std::make_shared<Watch>();
    // The watch is shared by value, so the opener's thread can still call this after the function
    // returns. While running is set, the latest document is recorded for this run; after it is
    // cleared, the document goes to notShownLater, if one is set.
    run.OnNotShown = [watch, later = s.notShownLater](const std::string& document) {
        {
            std::lock_guard<std::mutex> held(watch->lock);
            if (watch->running) {
                watch->notShown = document;
                return;
            }
        }
        if (later) later(document);
    };
    bool started = run.Run(s.entry);
    // The callbacks are cleared once Run returns, because OnCanOpen refers to locals of this
    // function by reference.
    run.OnCanOpen = nullptr;
    run.OnNotShown = nullptr;
    std::string notShown;
    {
        std::lock_guard<std::mutex> held(watch->lock);
        // Clearing running under the lock decides each report's route: reports before this land in
        // notShown, and later ones go to notShownLater.
        watch->running = false;
        notShown = watch->notShown;
    }
    if (!refused.empty()) ctx.notify(ViewRunNoProgram{refused});
    if (!notShown.empty()) {
        ctx.notify(ViewRunNotShown{notShown});
        // A document the opener could not show counts the run as not started, so RunEnd carries 0.
        started = false;
    }
    ctx.notify(RunEnd{started ? 1 : 0});
}

// --- encode ----------------------------------------------------------------------

std::string EncodedName(const std::string& input, const std::string& ext) {
    const std::string file = FileOf(input);
    // Only the file part is searched, so a dot in a folder name is never taken. Example:
    // "dir/a.b.txt" with ".uue" gives "dir/a.b.uue", and "dir/readme" gives "dir/readme.uue".
    const size_t dot = file.rfind('.');
    const std::string base = dot == std::string::npos ? input : input.substr(0, input.size() - (file.size() - dot));
    return base + ext;
}

std::string EncodeExistsText(const std::string& fileName) {
    return fileName + "\n\nFile already exists...\n\nOverwrite this file?";
}

void RunEncode(const EncodeSettings& s, platform::JobContext& ctx) {
    TUUEncode e;
    WireCommon(e, "tuuencode", s.input, ctx);
    e.DeleteOptions = doFinal;
    e.SetCompressMethod(s.xx ? cmXXEncode : cmUUEncode);
    e.SetArchiveFile(s.input);
    e.SetOutFilename(s.output);
    e.KBytesPerVolume = s.kBytesPerVolume;
    e.WriteTableToFile = s.writeTable;
    e.OverwriteMode = omSkip;  // an existing output is asked about
    e.OnBegin = [&ctx, &e](const std::string& fileName, int, bool&) {
        RelayCancel(ctx, e);
        ctx.notify(RunStatus{"Compressing: " + fileName});
    };
    e.OnFileExists = [&ctx, &e](const std::string& fileName, TDateTime, TOverwriteMode& mode) {
        // Ignore is taken as Overwrite; a declined question falls to the default, which skips the
        // file and cancels the run.
        switch (ctx.ask(EncodeExistsQuestion{fileName}).value_or(EncodeExistsQuestion::Cancel)) {
            case EncodeExistsQuestion::Overwrite:
            case EncodeExistsQuestion::Ignore: mode = omOverwrite; break;
            case EncodeExistsQuestion::Skip: mode = omSkip; break;
            default:
                mode = omSkip;
                e.SetCancel(true);
                break;
        }
        RelayCancel(ctx, e);
    };
    // Whatever the names look like, one file is never both.
    if (SameFile(s.input, e.OutFilename())) {
        ctx.notify(MakeErrorRow("tuuencode", s.input, s.input, e.OutFilename(), msg::SameInputOutput));
        ctx.notify(RunEnd{0});
        return;
    }
    // The end notice carries the count that Compress returns.
    const int count = e.Compress();
    ctx.notify(RunEnd{count});
}

// --- comments ---------------------------------------------------------------------

bool CommentsEditable(TArcType kind) { return KindCan(kind, kcComment); }

void RunLoadComments(const std::string& archive, platform::JobContext& ctx) {
    TZip zip;
    WireCommon(zip, "tzip", archive, ctx);
    zip.SetArchiveFile(archive);
    // A kind whose comments cannot be edited returns here without sending any notice.
    if (!CommentsEditable(zip.ArcType)) return;
    CommentSet set;
    const int count = zip.LoadComments();
    // Rows are read by index from 0 to count - 1, so names and comments stay parallel, index for
    // index.
    for (int i = 0; i < count; ++i) {
        std::string name, comment;
        zip.GetFileComment(i, name, comment);
        set.names.push_back(name);
        set.comments.push_back(comment);
    }
    zip.GetArchiveComment(set.archiveComment);
    ctx.notify(CommentsLoaded{std::move(set)});
}

void RunCommitComments(const CommentChanges& c, platform::JobContext& ctx) {
    TZip zip;
    WireCommon(zip, "tzip", c.archive, ctx);
    zip.SetArchiveFile(c.archive);
    // With no changes, or a kind without comments, the run ends with 0 before the archive is
    // locked.
    if (c.Empty() || !CommentsEditable(zip.ArcType)) {
        ctx.notify(RunEnd{0});
        return;
    }
    // Read and written again while no other writer of the suite writes it.
    TArchiveLock hold;
    // When the archive cannot be held, the run ends with 0 and no error row.
    if (!zip.HoldArchive(zip.ArchiveFile, hold)) {
        ctx.notify(RunEnd{0});
        return;
    }
    const int count = zip.LoadComments();
    for (const auto& [index, comment] : c.entries) {
        std::string name, old;
        zip.GetFileComment(index, name, old);
        const auto expected = c.names.find(index);
        // Each changed entry must still be at its index under the name read earlier. Example:
        // index 4 read as "a.txt" but now holding "b.txt" gives an error row for "a.txt", and the
        // run ends before CommitComments.
        if (index >= count || expected == c.names.end() || expected->second != name) {
            ctx.notify(MakeErrorRow("tzip", c.archive, expected == c.names.end() ? "" : expected->second,
                                    "The archive changed since its comments were read; nothing was written.",
                                    msg::ErrorWriting));
            ctx.notify(RunEnd{0});
            return;
        }
        zip.SetFileComment(index, comment);
    }
    // The archive comment is set only when the changes carry one.
    if (c.archiveComment) zip.SetArchiveComment(*c.archiveComment);
    RelayCancel(ctx, zip);
    // RunEnd is 1 when the commit succeeds, otherwise 0.
    ctx.notify(RunEnd{zip.CommitComments() ? 1 : 0});
}

}  // namespace telvo::zipman
