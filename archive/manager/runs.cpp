/*
 * Builds the extractor and writer components for a run and ties their callbacks to the job
 * context, so each report becomes a notice and each prompt a question. WireCommon installs the
 * handlers every run shares. The extract and delete runs then wrap some of those handlers, keeping
 * the earlier one and calling it first, so the wrapping must come after WireCommon. An extraction
 * holds error reports in a pending list until an entry's begin or end decides whether they count
 * as failures of that entry; what remains becomes RunEnd's failures. Each run resets its component
 * before sending RunEnd, because the component's callbacks refer to the run's locals.
 */
#include "archive/manager/runs.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "archive/engine/arckinds.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"
#include "archive/engine/entryprops.h"
#include "archive/engine/messages.h"
#include "archive/manager/addrun.h"
#include "archive/manager/listjob.h"
#include "common/text.h"

namespace telvo::zipman {

using namespace arc;

// Null when the kind has no extractor; otherwise a run-specific factory is preferred over the
// plain one.
std::unique_ptr<TCustomDClass> MakeExtractor(TArcType kind) {
    if (ExtractorFor(kind) == Extractor::None) return nullptr;
    const TExtractorClass& c = *KindTypeOf(kind)->Extractor;
    return c.MakeForRun ? c.MakeForRun() : c.Make();
}

// Null both for Writer::None and for a writer whose class is not found by name. Every writer
// starts as a non-recursing add, which the caller may change.
std::unique_ptr<TCustomCClass> MakeWriter(Writer which) {
    const TWriterClass* c = which == Writer::None ? nullptr : WriterClassNamed(WriterClass(which));
    if (!c) return nullptr;
    std::unique_ptr<TCustomCClass> w = c->MakeForRun ? c->MakeForRun() : c->Make();
    w->RecurseDirs = false;
    w->Switch = swAdd;
    return w;
}

std::string ExtractorName(Extractor which) { return LowerAscii(which.Name()); }

std::string WriterName(Writer which) { return LowerAscii(which.Name()); }

int64_t FileSizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // -1 marks an unreadable size, for example a missing file.
    return ec ? -1 : int64_t(size);
}

double FileDateOf(const std::string& path) {
    struct stat st {};
    // A failed stat gives 0, the same value OverwriteQuestion uses for an unknown date.
    return ::stat(path.c_str(), &st) == 0 ? UnixTimeToDateTime(st.st_mtime) : 0;
}

namespace {

// Each stored name goes through ExactEntryMask, so chosen entries are not read as masks.
std::vector<std::string> ExactMasks(const std::vector<std::string>& entries) {
    std::vector<std::string> masks;
    masks.reserve(entries.size());
    for (const std::string& e : entries) masks.push_back(ExactEntryMask(e));
    return masks;
}

}  // namespace

void WireCommon(TZipCommon& c, const std::string& className, const std::string& archive, platform::JobContext& ctx) {
    // A password refused is reported before the next one is asked for:
    // that question says so.
    auto refused = std::make_shared<std::optional<std::string>>();
    c.OnError = [&ctx, className, archive, refused](const std::string& fileName, const std::string& extended,
                                                    const std::string&, int code) {
        // Only a bare refusal, with no extended text, marks the file. If "a.txt" is refused and
        // the next question is for "a.txt", that question has wrong=true.
        if (code == msg::InvalidPassword && extended.empty()) *refused = fileName;
        ctx.notify(MakeErrorRow(className, archive, fileName, extended, code));
    };
    c.OnExcludeFile = [&ctx, className, archive](const std::string& fileName) {
        ctx.notify(ExcludedRow(className, archive, fileName));
    };
    c.OnProgress = [&ctx, &c](uint8_t byFile, uint8_t byArchive) {
        ctx.notify(RunProgress{byFile, byArchive});
        RelayCancel(ctx, c);
    };
    c.OnTmpFileProgress = c.OnProgress;
    c.OnArchiveBusy = [&ctx, &c](const std::string& archive) {
        ctx.notify(RunStatus{ArchiveBusyText(archive)});
        RelayCancel(ctx, c);
    };
    WireDriveRetryPrompt(c, ctx);
    // Asked, not told: the run waits, so its end box cannot open over this one.
    c.OnElapsedTime = [&ctx, &c](float seconds) {
        ctx.ask(RunElapsed{seconds, false, c.OperationBytes()});
        RelayCancel(ctx, c);
    };
    c.OnGetPassword = [&ctx, refused](const std::string& fileName, std::string& password, bool& tryAgain) {
        const bool wrong = *refused == fileName;
        // Cleared on every ask, so a later question for the same file is flagged only after a new
        // refusal.
        refused->reset();
        // No answer sets tryAgain to false, which ends the asking for this file; the password is
        // left unchanged.
        if (std::optional<std::string> answer = ctx.ask(PasswordQuestion{fileName, wrong}))
            password = std::move(*answer);
        else
            tryAgain = false;
    };
}

void KeepArchiveReasons(TZipCommon& c, std::vector<std::string>& reasons) {
    // The handler already installed is kept as tell and called first. A delete calls this after
    // WireCommon so both run.
    c.OnError = [&c, &reasons, tell = c.OnError](const std::string& fileName, const std::string& extended,
                                                const std::string& volumeId, int code) {
        if (tell) tell(fileName, extended, volumeId, code);
        // Cancels and reports about single entries are not archive reasons; only reports naming
        // the archive itself are kept.
        if (code == msg::UserCanceled || fileName != c.ArchiveFile) return;
        // For example, the message for the code followed by ": " and the extended text, or the
        // message alone. Identical lines are kept once.
        const std::string line = ArcMessage(code) + (extended.empty() ? "" : ": " + extended);
        if (std::find(reasons.begin(), reasons.end(), line) == reasons.end()) reasons.push_back(line);
    };
}

std::string PasswordPrompt(const PasswordQuestion& q) {
    std::string text = Utf8Lower(FileOf(q.fileName));
    if (q.wrong) text += "\n" + ArcMessage(msg::InvalidPassword);
    return text;
}

std::string ExtractEndText(const RunEnd& end) {
    std::string text = FilesExtractedText(end.count);
    if (end.failures.empty()) return text;
    text += "\n\nSkipped or failed:";
    // Under each reason, in the order first reported, its entries: a line
    // each, short enough not to wrap.
    std::vector<std::string> reasons;
    // Reasons are listed in the order each first appears among the failures.
    for (const EntryFailure& f : end.failures)
        if (std::find(reasons.begin(), reasons.end(), f.reason) == reasons.end()) reasons.push_back(f.reason);
    // Counts only entry lines, not reason headings. With 20 failures and a limit of 15, the text
    // ends with "... and 5 more in Error Messages".
    size_t shown = 0;
    for (const std::string& reason : reasons) {
        // Once the limit is reached, no further reason heading is written without entries under
        // it.
        if (shown == kFailuresShown) break;
        text += "\n" + reason;
        for (const EntryFailure& f : end.failures)
            if (f.reason == reason && shown < kFailuresShown) {
                text += "\n    " + f.entry;
                ++shown;
            }
    }
    if (end.failures.size() > shown)
        text += "\n... and " + std::to_string(end.failures.size() - shown) + " more in Error Messages";
    return text;
}

void RunExtract(const ExtractSettings& s, bool test, platform::JobContext& ctx) {
    // Every entry skipped or failed, and why, for the box at the end: what
    // the error list is told, each once. (Made before the extractor, which
    // may report until it is gone.)
    RunEnd end;
    // Pairs of entry and reason already added, so repeated reports add one failure.
    std::set<std::pair<std::string, std::string>> noted;
    // What was reported since the last entry began: an entry's verdict
    // settles its own reports (a password that failed before one fitted is
    // no failure of its entry), the rest stand.
    struct Reported {
        std::string fileName, extended;
        int code;
    };
    // Reports that no entry's begin or end has yet decided on.
    std::vector<Reported> pending;
    const Extractor which = test ? TesterFor(s.kind) : ExtractorFor(s.kind);
    auto x = which == Extractor::None ? nullptr : MakeExtractor(s.kind);
    if (!x) {
        // An unsupported kind or tester still ends the run, with a count of 0.
        ctx.notify(RunEnd{0});
        return;
    }
    WireCommon(*x, ExtractorName(which), s.archive, ctx);
    WireVolumePrompts(*x, ctx);
    WireCorruptHeaderPrompt(*x, ctx);
    // The decoder reports the files it passes over as it scans.
    if (which == Extractor::UUDecode)
        x->OnExcludeFile = [&ctx](const std::string& fileName) { ctx.notify(RunStatus{"Scanning dir: " + fileName}); };
    x->SetArchiveFile(s.archive);
    x->SetExtractDir(s.extractDir);
    x->UseStoredDirs = s.useStoredDirs;
    x->DateAttribute = s.dateAttribute;
    x->ConfirmOverwrites = s.confirmOverwrites;
    // Without confirmation, existing files are overwritten without asking.
    if (!s.confirmOverwrites) x->OverwriteMode = omOverwrite;
    x->RestoreFileAttr = s.restoreFileAttr;
    x->CreateStoredDirs = s.createStoredDirs;
    x->TranslateOemChar = s.translateOemChar;
    x->RecurseDirs = s.recurseDirs;
    x->Passwords = s.passwords;
    // With no chosen entries, the mask is used, and an empty mask becomes "*.*".
    x->FileSpec = s.entries.empty() ? std::vector<std::string>{s.mask.empty() ? "*.*" : s.mask} : ExactMasks(s.entries);
    // Selected files are extracted without the elapsed-time box.
    if (!s.entries.empty()) x->OnElapsedTime = nullptr;
    std::string target = x->GetExtractDir();
    // A trailing slash makes the prefix test below match whole folder names only.
    if (!target.empty() && target.back() != '/') target += '/';
    auto note = [&](const std::string& fileName, int code, const std::string& extended) {
        EntryFailure n;
        // With target "/out/", "/out/dir/a.txt" becomes "dir/a.txt". A name equal to the target,
        // or outside it, is kept as reported.
        n.entry = !target.empty() && fileName.size() > target.size() && fileName.compare(0, target.size(), target) == 0
                      ? fileName.substr(target.size())
                      : fileName;
        // For example, the message followed by " (detail)" when extended text exists.
        n.reason = ArcMessage(code) + (extended.empty() ? "" : " (" + extended + ")");
        if (noted.emplace(n.entry, n.reason).second) end.failures.push_back(std::move(n));
    };
    auto settle = [&] {
        for (const Reported& r : pending) note(r.fileName, r.code, r.extended);
        pending.clear();
    };
    // Captured before replacing it, so the error list still gets every row and pending keeps a
    // copy.
    const auto tell = x->OnError;
    x->OnError = [&, tell](const std::string& fileName, const std::string& extended, const std::string& volume,
                           int code) {
        tell(fileName, extended, volume, code);
        pending.push_back({fileName, extended, code});
    };
    // Asked again: the answer before did not fit, which that report said;
    // what this answer leads to is the verdict.
    const auto ask = x->OnGetPassword;
    x->OnGetPassword = [&, ask](const std::string& fileName, std::string& password, bool& tryAgain) {
        // A new question for a file means the last answer was wrong, and the shared handler
        // already shows that. The refusal is dropped here, so only the outcome of this answer is
        // judged.
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const Reported& r) {
                                         return r.fileName == fileName && r.code == msg::InvalidPassword &&
                                                r.extended.empty();
                                     }),
                      pending.end());
        ask(fileName, password, tryAgain);
    };
    x->OnBegin = [&](const std::string& fileName, int, bool&) {
        // Reports still pending when a new entry begins stand as failures of whatever file they
        // named.
        settle();
        RelayCancel(ctx, *x);
        ctx.notify(RunStatus{(test ? "Testing: " : "Extracting: ") + fileName});
    };
    // A failed verdict after a report is that report's: no CRC failure on top.
    // A full disk is reported on the archive, with the entry's file as its
    // extended text.
    x->OnEnd = [&](const std::string& fileName, bool crcPass) {
        bool told = false;
        for (auto r = pending.begin(); r != pending.end();) {
            // Reports belong to this entry if they name it, or if they are a full-disk report
            // carrying the entry's file as extended text.
            if (r->fileName != fileName && !(r->code == msg::DiskFull && r->extended == fileName)) {
                ++r;
                continue;
            }
            // A passing entry drops its reports, such as a password that failed before one fitted.
            // A failing entry turns them into failures.
            if (!crcPass) note(r->fileName, r->code, r->extended);
            told = true;
            r = pending.erase(r);
        }
        // A CRC row is added only when the entry failed and nothing already explained why.
        if (crcPass || told) return;
        ctx.notify(MakeErrorRow(ExtractorName(which), s.archive, fileName, "", msg::CrcFailed));
        note(fileName, msg::CrcFailed, "");
    };
    x->OnNestedTarFile = [&ctx, &x](const std::string& fileName, bool& doUnTar) {
        doUnTar = ctx.ask(ExtractNestedTarQuestion{fileName}).value_or(false);
        RelayCancel(ctx, *x);
    };
    // "Don't ask again" keeps its answer for the rest of the run.
    std::optional<OverwriteReply::Kind> sticky;
    x->OnFileExists = [&](const std::string& fileName, std::string& newFileName, TOverwriteMode& mode) {
        OverwriteReply reply;
        if (sticky) {
            reply.kind = *sticky;
        } else {
            OverwriteQuestion q{fileName, x->StoredName, FileSizeOf(fileName), x->EntryBytes()};
            q.existingDate = FileDateOf(fileName);
            // No answer leaves the reply at its default kind, Cancel.
            if (std::optional<OverwriteReply> answer = ctx.ask(q)) reply = std::move(*answer);
            // A job cancel overrides whatever the window answered.
            if (RelayCancel(ctx, *x)) reply.kind = OverwriteReply::Cancel;
            if (reply.dontAskAgain && reply.kind != OverwriteReply::Cancel) sticky = reply.kind;
        }
        switch (reply.kind) {
            case OverwriteReply::Yes:
                mode = omOverwrite;
                newFileName = reply.outputName;
                break;
            case OverwriteReply::No: mode = omSkip; break;
            case OverwriteReply::Cancel:
                mode = omSkip;
                // Cancel skips this file and also stops the component.
                x->SetCancel(true);
                break;
        }
    };
    end.count = test ? x->Test() : x->Extract();
    // Gone before what its events hold.
    x.reset();
    // Picks up reports made after the last entry began that its end did not decide on.
    settle();
    ctx.notify(std::move(end));
}

void RunDelete(const DeleteSettings& s, platform::JobContext& ctx) {
    RunEnd end;
    const Writer which = WriterFor(s.kind);
    auto w = MakeWriter(which);
    // No writer or no entries ends the run with a count of 0 and no reasons.
    if (!w || s.entries.empty()) {
        ctx.notify(end);
        return;
    }
    WireCommon(*w, WriterName(which), s.archive, ctx);
    // Installed after WireCommon, whose OnError it calls first.
    KeepArchiveReasons(*w, end.reasons);
    WireDiskPrompts(*w, ctx);
    WireNonWriteablePrompt(*w, ctx, [&end](const std::string& archive) {
        end.reasons.push_back(NonWriteableReason(archive));
    });
    w->SetArchiveFile(s.archive);
    w->TranslateOemChar = s.translateOemChar;
    w->FileSpec = ExactMasks(s.entries);
    // Left empty so that only FileSpec decides which entries are deleted.
    w->ExcludeSpec.clear();
    // Replaces MakeWriter's swAdd; Compress then performs the delete and returns its count.
    w->Switch = swDelete;
    w->OnDeleteFile = [&ctx, &w](const std::string& fileName, int, int) {
        RelayCancel(ctx, *w);
        ctx.notify(RunStatus{"Deleting: " + fileName});
    };
    end.count = w->Compress();
    // Gone before what its events hold.
    w.reset();
    ctx.notify(std::move(end));
}

}  // namespace telvo::zipman
