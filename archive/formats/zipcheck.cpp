#include "archive/formats/zipcheck.h"

#include "archive/engine/arckinds.h"
#include "archive/engine/messages.h"

namespace telvo::arc {

TZipCheck::TZipCheck() { PasswordAttempts = 3; }

void TZipCheck::Activate() {
    if (FBusy) return;
    BusyScope busy(FBusy);
    if (ArchiveFile.empty() || !KindCan(ArcType, kcTest)) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return;
    }
    if (!OnStatus) {
        ReportStatus(ArchiveFile, {msg::EventNotAssigned, "OnStatus"}, "0", TErrorEnds::Entry);
        return;
    }
    FilesProcessed = 0;
    *CancelPtr = false;
    Timer.Start();
    auto finish = [this] {
        Timer.Stop();
        if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    };
    std::unique_ptr<TCustomDClass> x = NewExtractor(ArcType);
    if (!x) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        finish();
        return;
    }
    x->ShareCancel(*this);
    x->SetTempDir(GetTempDir());
    x->SetArchiveFile(ArchiveFile);
    x->ArcType = ArcType;
    x->CreateStoredDirs = false;
    x->UseStoredDirs = false;
    x->Passwords = Passwords;
    x->FileSpec = FileSpec;
    x->ExcludeSpec = ExcludeSpec;
    x->PasswordAttempts = PasswordAttempts;
    x->RecurseDirs = RecurseDirs;
    x->TranslateOemChar = TranslateOemChar;
    x->CpuType = CpuType;
    x->OnBegin = OnBegin;
    x->OnActivate = OnActivate;
    x->OnDeactivate = OnDeactivate;
    x->OnError = OnError;
    x->OnGetPassword = OnGetPassword;
    x->OnGetZipFirstDisk = OnGetZipFirstDisk;
    x->OnGetZipNextDisk = OnGetZipNextDisk;
    x->OnGetZipLastDisk = OnGetZipLastDisk;
    x->OnProgress = OnProgress;
    x->OnCorruptZipHeader = OnCorruptZipHeader;
    x->OnNestedTarFile = OnNestedTarFile;
    x->OnFileExists = OnFileExists;
    x->OnNextVolume = OnNextVolume;
    std::string changedTo;
    TArcType changedType = ArcType;
    x->OnChangeArchive = [&](const std::string& name, TArcType type) {
        changedTo = name;
        changedType = type;
        if (OnChangeArchive) OnChangeArchive(name, type);
    };
    x->OnEnd = [this](const std::string& name, bool pass) {
        ++FilesProcessed;
        OnStatus(name, pass);
        if (OnEnd) OnEnd(name);
    };
    x->Test();
    if (!changedTo.empty() && changedType != ArcType) SetArchiveFile(changedTo);
    Passwords = x->Passwords;
    finish();
}

}  // namespace telvo::arc
