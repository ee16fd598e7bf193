/*
 * Runs the archive listing as a job and supplies the pieces other runs share: error-row builders,
 * the zip comment reader, cancel relaying and the wiring of volume, disk, corrupt-header and drive
 * prompts onto a TZipCommon. RunListing sets up a TArcLister and installs callbacks that turn its
 * events into notices and questions on the JobContext. It then either activates the lister or
 * reports why the archive cannot be listed. Rows go out in batches, and each error, password
 * question or elapsed-time question first flushes the pending batch, so the window receives them
 * in read order. The job ends with a ListEnd that carries the lister's totals and any password
 * outcome.
 */
#include "archive/manager/listjob.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "archive/engine/arckinds.h"
#include "archive/engine/messages.h"
#include "archive/formats/arclister.h"
#include "archive/manager/runs.h"

namespace telvo::zipman {

using namespace arc;

ErrorRow MakeErrorRow(const std::string& className, const std::string& archive, const std::string& fileName,
                      const std::string& extended, int code) {
    return ErrorRow{className, archive, FileOf(fileName), code, ArcMessage(code), extended};
}

ErrorRow ExcludedRow(const std::string& className, const std::string& archive, const std::string& fileName) {
    // Excluded entries carry code 0 and a fixed message, and keep the name as given, where
    // MakeErrorRow passes it through FileOf.
    return ErrorRow{className, archive, fileName, 0, "File Excluded", ""};
}

std::string ReadZipComment(const std::string& archive, TArcType kind, int64_t commentPos, uint16_t commentLength) {
    // Only kinds with a zip end record carry an archive comment. A zero length, or a position at
    // or before 0, yields nothing.
    if (!KindHas(kind, ktZipEndRecord) || commentLength == 0 || commentPos <= 0) return {};
    std::ifstream in(archive, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const int64_t size = in.tellg();
    if (commentPos >= size) return {};
    // The stored length bounds what is shown; trailing bytes past it are
    // not part of the comment.
    const int64_t n = std::min<int64_t>(size - commentPos, commentLength);
    std::string text(size_t(n), '\0');
    in.seekg(commentPos);
    in.read(text.data(), n);
    // A failed seek or read gives an empty string, never part of a comment.
    return in ? text : std::string();
}

bool RelayCancel(platform::JobContext& ctx, TZipCommon& component) {
    // Copies a job cancel onto the component and returns the component's own flag, so a cancel
    // from either side reports true.
    if (ctx.cancelled() && !component.GetCancel()) component.SetCancel(true);
    return component.GetCancel();
}

void WireVolumePrompts(TZipCommon& c, platform::JobContext& ctx) {
    c.OnNextVolume = [&ctx](std::string& volumeName, int volumeId, bool exists, bool& cancel) {
        // A volume that exists is used as it is. For a missing one, the window's answer replaces
        // the name, and no answer cancels.
        cancel = false;
        if (exists) return;
        if (std::optional<std::string> answer = ctx.ask(NextVolumeQuestion{volumeName, volumeId}))
            volumeName = std::move(*answer);
        else
            cancel = true;
    };
    auto disk = [&ctx, &c](const std::string& text, bool& cancel) {
        // Only a yes clears cancel; otherwise the value the component passed in stands.
        // RelayCancel then also hands on a job cancel.
        if (ctx.ask(DiskQuestion{text}).value_or(false)) cancel = false;
        RelayCancel(ctx, c);
    };
    c.OnGetZipFirstDisk = [disk](bool& cancel) { disk("Insert FIRST disk of this archive set.", cancel); };
    c.OnGetZipLastDisk = [disk](bool& cancel) { disk("Insert LAST disk of this archive set.", cancel); };
    c.OnGetZipNextDisk = [disk](const std::string& v, bool& cancel) { disk("Insert disk# : " + v, cancel); };
    c.OnInsertDisk = [disk](const std::string& v, bool& cancel) { disk("Insert disk# : " + v, cancel); };
}

void WireDriveRetryPrompt(TZipCommon& c, platform::JobContext& ctx) {
    c.OnDriveNotAccessible = [&ctx](const std::string& question, bool& retry) {
        // No answer counts as no retry.
        retry = ctx.ask(DriveRetryQuestion{question}).value_or(false);
    };
}

void WireCorruptHeaderPrompt(TZipCommon& c, platform::JobContext& ctx) {
    c.OnCorruptZipHeader = [&ctx, &c](THeaderTypeState headFlag, bool& cancel) {
        // With the directory or end record found the reader knows enough.
        if (headFlag & ((1 << htCentral) | (1 << htEnding))) return;
        // As with the disk prompts, only a yes clears cancel.
        if (ctx.ask(CorruptHeaderQuestion{}).value_or(false)) cancel = false;
        RelayCancel(ctx, c);
    };
}

void RunListing(const ListSettings& settings, platform::JobContext& ctx) {
    TArcLister lister;
    lister.RecurseDirs = settings.recurseDirs;
    lister.TranslateOemChar = settings.translateOemChar;
    lister.ShowEmptyDirs = settings.showEmptyDirs;
    // An empty spec lists every entry by means of "*.*".
    lister.FileSpec = settings.fileSpec.empty() ? std::vector<std::string>{"*.*"} : settings.fileSpec;

    std::vector<EntryRow> batch;
    // The first batch holds kFirstBatch rows. After each flush, the limit becomes the number of
    // rows sent so far, clamped between kBatch and kLargestBatch, so batches grow with the list.
    size_t limit = kFirstBatch, sent = 0;
    auto flush = [&] {
        if (batch.empty()) return;
        sent += batch.size();
        ctx.notify(ListRows{std::move(batch)});
        // The vector is cleared after the move so that it is known to be empty for the next rows.
        batch.clear();
        limit = std::clamp(sent, kBatch, kLargestBatch);
    };
    // An enciphered list is asked for with the extraction's box; a further
    // question means the answer before did not fit.
    bool asked = false, canceled = false, refused = false;
    std::string answered;
    lister.OnGetPassword = [&](const std::string& fileName, std::string& password, bool& tryAgain) {
        flush();
        // The flag tells the window whether a password was asked for before in this run, meaning
        // the earlier one was not accepted.
        std::optional<std::string> answer = ctx.ask(PasswordQuestion{fileName, asked});
        asked = true;
        // No answer and an empty answer both count as cancelled and stop retrying. Any other
        // answer is kept in answered for ListEnd.
        canceled = !answer || answer->empty();
        if (canceled)
            tryAgain = false;
        else
            password = answered = std::move(*answer);
        RelayCancel(ctx, lister);
    };
    lister.OnError = [&](const std::string& fileName, const std::string& extended, const std::string&, int code) {
        // An InvalidPassword error marks the password given as refused, and ListEnd reports this.
        if (code == msg::InvalidPassword) refused = true;
        flush();
        ctx.notify(MakeErrorRow("tarclister", lister.ArchiveFile, fileName, extended, code));
    };
    lister.OnElapsedTime = [&](float seconds) {
        flush();
        ctx.ask(RunElapsed{seconds, true, 0});
    };
    lister.OnExcludeFile = [&](const std::string& fileName) {
        ctx.notify(ExcludedRow("tarclister", lister.ArchiveFile, fileName));
    };
    lister.OnActivate = [&] {
        // The archive comment is asked before ListBegin is sent, so it precedes every row.
        const std::string comment = ReadZipComment(lister.ArchiveFile, lister.ArcType, lister.EndOfDirPos,
                                                   lister.EndingHeader.CommentLength);
        if (!comment.empty()) ctx.ask(ArchiveCommentQuestion{comment});
        RelayCancel(ctx, lister);
        ctx.notify(ListBegin{lister.ArcType});
    };
    // The name being read, now and then: enough to see the listing move
    // without a notice per entry.
    size_t namesRead = 0;
    lister.OnReadFile = [&](const std::string& fileName) {
        // namesRead counts every name, so a status goes out for the first name and for every
        // kStatusEvery-th name after it.
        if (namesRead++ % kStatusEvery == 0) ctx.notify(RunStatus{fileName});
    };
    lister.OnRead = [&](int64_t offset, int) {
        // Once the run is cancelled, rows are dropped instead of batched.
        if (RelayCancel(ctx, lister)) return;
        batch.push_back(RowFromEntry(lister.Current(), offset));
        if (batch.size() >= limit) flush();
    };
    WireVolumePrompts(lister, ctx);
    WireCorruptHeaderPrompt(lister, ctx);
    WireDriveRetryPrompt(lister, ctx);

    lister.SetArchiveFile(settings.archive);
    std::string failure;
    // Only a kind that IsArchiveType accepts is activated. Every other result gets exactly one
    // error row explaining it.
    if (IsArchiveType(lister.ArcType)) {
        lister.Activate();
    } else {
        // Say why the list stays empty. Detection gives atNA both for a
        // missing file and for one that no kind takes.
        // A pipe or device under the name is not read at all.
        const std::string notAFile = FileExists(settings.archive) ? NotAFileReason(settings.archive) : "";
        // Codes are chosen in order: an open error, or a name that is not a plain file, gives
        // ErrorOpening. A missing file then gives FileNotFound, and anything else gives
        // UnknownFileType.
        const int code = lister.ArcType == atFileOpenErr || !notAFile.empty() ? msg::ErrorOpening
                         : lister.ArcType == atNA && !FileExists(settings.archive) ? msg::FileNotFound
                                                                                   : msg::UnknownFileType;
        const ErrorRow row = MakeErrorRow("tarclister", settings.archive, settings.archive, notAFile, code);
        failure = notAFile.empty() ? row.message : row.message + ": " + notAFile;
        ctx.notify(row);
    }
    // Rows still waiting in the batch go out before ListEnd.
    flush();
    ListEnd end{lister.ArcType, ListerTotals(lister.NumFiles(), lister.TotalPacked(), lister.TotalUnpacked()), failure};
    // A refused password becomes a failure text only when the lister was not cancelled. An
    // accepted one is returned in end.password, and a run that never asked sets neither field.
    if (asked && refused && !lister.GetCancel())
        end.passwordFailure = ListNeedsPasswordText(settings.archive, canceled);
    else if (asked && !refused)
        end.password = answered;
    ctx.notify(std::move(end));
}

}  // namespace telvo::zipman
