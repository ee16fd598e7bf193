#include "archive/manager/runs.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "archive/engine/arcutil.h"
#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"
#include "archive/formats/arc.h"
#include "archive/formats/arj.h"
#include "archive/formats/bh.h"
#include "archive/formats/cab.h"
#include "archive/formats/entryprops.h"
#include "archive/formats/extractors.h"
#include "archive/formats/gzip.h"
#include "archive/formats/lha.h"
#include "archive/formats/rar.h"
#include "archive/formats/splitter.h"
#include "archive/formats/tar.h"
#include "archive/formats/ungzip.h"
#include "archive/formats/untar.h"
#include "archive/formats/unzip.h"
#include "archive/formats/uue.h"
#include "archive/formats/zip.h"
#include "archive/formats/zoo.h"
#include "archive/manager/addrun.h"
#include "archive/manager/listjob.h"

namespace telvo::zipman {

using namespace arc;

std::unique_ptr<TCustomDClass> MakeExtractor(TArcType kind) {
    const Extractor which = ExtractorFor(kind);
    std::unique_ptr<TUnBase> x = which == Extractor::None ? nullptr : NewExtractor(kind);
    if (!x) return nullptr;
    switch (which) {
        case Extractor::UnZip:
            x->CreateStoredDirs = true;
            x->DateAttribute = daMaxFileDate;
            x->RestoreFileAttr = false;
            break;
        case Extractor::UnArj:
        case Extractor::UnRar: x->CreateStoredDirs = true; break;
        case Extractor::UnAce: x->RestoreFileAttr = false; break;
        case Extractor::UUDecode: static_cast<TUUDecode&>(*x).SetVolumeStartNum(0); break;
        case Extractor::UnGZip: static_cast<TUnGZip&>(*x).GzTarDeleteOptions = doFinal; break;
        default: break;
    }
    return x;
}

std::unique_ptr<TCustomCClass> MakeWriter(Writer which) {
    std::unique_ptr<TCustomCClass> w;
    switch (which) {
        case Writer::Zip: w = std::make_unique<TZip>(); break;
        case Writer::ZipSplitter: w = std::make_unique<TZipSplitter>(); break;
        case Writer::Jar: w = std::make_unique<TJar>(); break;
        case Writer::Tar: w = std::make_unique<TTar>(); break;
        case Writer::GZip: w = std::make_unique<TGZip>(); break;
        case Writer::Cab: w = std::make_unique<TMakeCab>(); break;
        case Writer::Lha: w = std::make_unique<TLha>(); break;
        case Writer::Bh: w = std::make_unique<TBlakHole>(); break;
        default: return nullptr;
    }
    w->RecurseDirs = false;
    w->Switch = swAdd;
    // A moved file goes only once its entry reads back whole.
    if (which == Writer::ZipSplitter) w->VerifyBeforeDelete = true;
    if (auto* zip = dynamic_cast<TZipBase*>(w.get()); zip && which == Writer::Zip) zip->LeaveSpaceOnFirstDisk = 50000;
    return w;
}

const char* ExtractorName(Extractor which) {
    switch (which) {
        case Extractor::UnZip: return "tunzip";
        case Extractor::UnJar: return "tunjar";
        case Extractor::UnArj: return "tunarj";
        case Extractor::UnRar: return "tunrar";
        case Extractor::UnArc: return "tunarc";
        case Extractor::UnCab: return "tuncab";
        case Extractor::UnZoo: return "tunzoo";
        case Extractor::UnTar: return "tuntar";
        case Extractor::UnGZip: return "tungzip";
        case Extractor::UnLha: return "tunlha";
        case Extractor::UnAce: return "tunace";
        case Extractor::UnBh: return "tunbh";
        case Extractor::UUDecode: return "tuudecode";
        case Extractor::None: break;
    }
    return "";
}

const char* WriterName(Writer which) {
    switch (which) {
        case Writer::Zip: return "tzip";
        case Writer::ZipSplitter: return "tzipsplitter";
        case Writer::Jar: return "tjar";
        case Writer::Tar: return "ttar";
        case Writer::GZip: return "tgzip";
        case Writer::Cab: return "tmakecab";
        case Writer::Lha: return "tlha";
        case Writer::Bh: return "tblakhole";
        case Writer::None: break;
    }
    return "";
}

int64_t FileSizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(size);
}

double FileDateOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? UnixTimeToDateTime(st.st_mtime) : 0;
}

namespace {

std::vector<std::string> ExactMasks(const std::vector<std::string>& entries) {
    std::vector<std::string> masks;
    masks.reserve(entries.size());
    for (const std::string& e : entries) masks.push_back(ExactEntryMask(e));
    return masks;
}

}  // namespace

void WireCommon(TZipCommon& c, const std::string& className, const std::string& archive, platform::JobContext& ctx) {
    c.OnError = [&ctx, className, archive](const std::string& fileName, const std::string& extended,
                                           const std::string&, int code) {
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
    // Asked, not told: the run waits, so its end box cannot open over this one.
    c.OnElapsedTime = [&ctx, &c](float seconds) {
        ctx.ask(RunElapsed{seconds, false, c.ArchiveTotal});
        RelayCancel(ctx, c);
    };
    c.OnGetPassword = [&ctx](const std::string& fileName, std::string& password, bool& tryAgain) {
        if (std::optional<std::string> answer = ctx.ask(PasswordQuestion{fileName}))
            password = std::move(*answer);
        else
            tryAgain = false;
    };
}

void RunExtract(const ExtractSettings& s, bool test, platform::JobContext& ctx) {
    const Extractor which = test ? TesterFor(s.kind) : ExtractorFor(s.kind);
    auto x = which == Extractor::None ? nullptr : MakeExtractor(s.kind);
    if (!x) {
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
    if (!s.confirmOverwrites) x->OverwriteMode = omOverwrite;
    x->RestoreFileAttr = s.restoreFileAttr;
    x->CreateStoredDirs = s.createStoredDirs;
    x->TranslateOemChar = s.translateOemChar;
    x->RecurseDirs = s.recurseDirs;
    x->FileSpec = s.entries.empty() ? std::vector<std::string>{s.mask.empty() ? "*.*" : s.mask} : ExactMasks(s.entries);
    // Selected files are extracted without the elapsed-time box.
    if (!s.entries.empty()) x->OnElapsedTime = nullptr;
    x->OnBegin = [&ctx, test, &x](const std::string& fileName, int, bool&) {
        RelayCancel(ctx, *x);
        ctx.notify(RunStatus{(test ? "Testing: " : "Extracting: ") + fileName});
    };
    x->OnEnd = [&ctx, &s, which](const std::string& fileName, bool crcPass) {
        if (!crcPass) ctx.notify(MakeErrorRow(ExtractorName(which), s.archive, fileName, "", msg::CrcFailed));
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
            OverwriteQuestion q{fileName, x->StoredName, FileSizeOf(fileName), x->FileTotal};
            q.existingDate = FileDateOf(fileName);
            if (std::optional<OverwriteReply> answer = ctx.ask(q)) reply = std::move(*answer);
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
                x->SetCancel(true);
                break;
        }
    };
    const int count = test ? x->Test() : x->Extract();
    ctx.notify(RunEnd{count});
}

void RunDelete(const DeleteSettings& s, platform::JobContext& ctx) {
    const Writer which = WriterFor(s.kind);
    auto w = MakeWriter(which);
    if (!w || s.entries.empty()) {
        ctx.notify(RunEnd{0});
        return;
    }
    WireCommon(*w, WriterName(which), s.archive, ctx);
    WireDiskPrompts(*w, ctx);
    w->SetArchiveFile(s.archive);
    w->TranslateOemChar = s.translateOemChar;
    w->FileSpec = ExactMasks(s.entries);
    w->ExcludeSpec.clear();
    w->Switch = swDelete;
    w->OnDeleteFile = [&ctx, &w](const std::string& fileName, int, int) {
        RelayCancel(ctx, *w);
        ctx.notify(RunStatus{"Deleting: " + fileName});
    };
    const int count = w->Compress();
    ctx.notify(RunEnd{count});
}

}  // namespace telvo::zipman
