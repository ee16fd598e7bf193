#include "archive/formats/ziprun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "archive/engine/compressor.h"
#include "archive/engine/messages.h"
#include "archive/engine/arckinds.h"
#include "common/text.h"
#include "platform/launcher.h"
#include "platform/registry.h"

namespace telvo::arc {

namespace {
// What the desktop would run rather than open: an executable file, a
// script or an ELF image.
bool IsProgram(const std::string& file, bool& needsExecBit) {
    needsExecBit = false;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & S_IXUSR) return true;
    char head[4] = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    needsExecBit = (n >= 2 && head[0] == '#' && head[1] == '!') || (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0);
    return needsExecBit;
}

std::string OwnExecutable() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool IsExeExtension(const std::string& ext) { return LowerAscii(ext) == ".exe"; }

std::string ClassesKey(const std::string& sub) { return "Software\\Classes\\" + sub; }
}  // namespace

// ---- TZipRun ------------------------------------------------------------------

TZipRun::TZipRun() {
    // Locked while the component lives: after a crash the next component's
    // sweep of the temporary folder removes it.
    std::string tmpl = GetTempDir() + "arcXXXXXX";
    FFolderLock = CreateLockedTempFolder(tmpl);
    if (FFolderLock >= 0) FFolder = AppendBackslash(tmpl);
}

TZipRun::~TZipRun() {
    if (FFolder.empty()) return;
    const std::string folder = RemoveBackslash(FFolder);
    const int parent = ::open(FolderOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool removed = parent >= 0 && RemoveTreeAt(parent, FileOf(folder).c_str());
    if (parent >= 0) ::close(parent);
    ::close(FFolderLock);
    if (removed && OnRemoveTempfile) OnRemoveTempfile(folder);
}

bool TZipRun::Run(const std::string& entryName) {
    if (FBusy) return false;
    BusyScope busy(FBusy);
    *CancelPtr = false;
    if (ArchiveFile.empty() || entryName.empty() || FFolder.empty()) return false;
    SetExtractDir(FFolder);
    if (KindHas(ArcType, ktEntriesNotRun)) return false;
    std::unique_ptr<TCustomDClass> x = NewExtractor(ArcType);
    if (!x) return false;
    bool started = false;
    if (OnActivate) OnActivate();
    Timer.Start();
    try {
        x->ShareCancel(*this);
        x->SetTempDir(GetTempDir());
        x->SetArchiveFile(ArchiveFile);
        x->ArcType = ArcType;
        x->FileSpec = FileSpec.empty() ? std::vector<std::string>{entryName} : FileSpec;
        x->SetExtractDir(FFolder);
        x->Passwords = Passwords;
        x->UseStoredDirs = UseStoredDirs;
        x->RestoreFileAttr = false;
        x->TranslateOemChar = TranslateOemChar;
        x->OnActivate = OnExtractActivate;
        x->OnDeactivate = OnExtractDeactivate;
        x->OnBegin = OnExtractBegin;
        x->OnEnd = OnExtractEnd;
        x->OnFileExists = OnExtractFileExists;
        x->OnProgress = OnExtractProgress;
        x->OnError = OnError;
        x->OnGetPassword = OnGetPassword;
        x->OnNextVolume = OnNextVolume;
        if (x->Extract() > 0) {
            // The started file's path by the extractor's own rule: always
            // inside the folder.
            if (x->SetCurrentFile(entryName) && !x->CurrentEntryName().empty()) {
                const std::string file = x->CurrentEntryName();
                started = Execute(file, CommandLineParams, FolderOf(file)) != -1;
            }
        }
    } catch (const std::exception&) {
        ReportCurrentException(ArchiveFile);
        started = false;
    }
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    if (OnDeactivate) OnDeactivate();
    CommandLineParams.clear();
    return started;
}

int32_t TZipRun::Execute(const std::string& file, const std::string& parameters, const std::string& folder) {
    platform::Launcher& launcher = platform::CurrentLauncher();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    bool needsExecBit = false;
    if (!IsProgram(file, needsExecBit)) {
        if (OnCanOpen && !OnCanOpen(file)) return -1;
        if (!OnNotShown) return launcher.OpenDocument(file) ? 0 : -1;
        return launcher.OpenDocument(file, [told = OnNotShown, file] { told(file); }) ? 0 : -1;
    }
    if (needsExecBit) {
        // Only our own extracted copy is made runnable.
        if (FFolder.empty() || file.compare(0, FFolder.size(), FFolder) != 0) return -1;
        if (::chmod(file.c_str(), st.st_mode | S_IXUSR) != 0) return -1;
    }
    const std::vector<std::string> args = SplitCommandLine(parameters);
    if (ExecutionMethod == emExecuteNoWait) return launcher.StartProgram(file, args, folder) ? 0 : -1;
    return launcher.RunAndWait(file, args, folder);
}

// ---- TRegArchive --------------------------------------------------------------

TRegArchive::TRegArchive(std::string store)
    : ArcExtensions(DefaultStoreFilesOfType()), ProgramPath(OwnExecutable()), FStore(std::move(store)) {}

void TRegArchive::Loaded() {
    if (ActivateOnStartup) Associate();
}

std::string TRegArchive::AppName() const {
    if (FExtDescription != "[Appname]") return FExtDescription;
    const std::string file = FileOf(ProgramPath);
    return file.substr(0, file.find('.'));
}

bool TRegArchive::IsAssociated() const {
    try {
        platform::Registry reg(FStore);
        for (const std::string& ext : ArcExtensions) {
            if (IsExeExtension(ext)) continue;
            const std::string cls = reg.ReadString(ClassesKey(ext), "");
            if (cls.empty()) return false;
            const std::string command = reg.ReadString(ClassesKey(cls + "\\Shell\\Open\\Command"), "");
            std::string program;
            if (!command.empty() && command[0] == '"') {
                const size_t end = command.find('"', 1);
                if (end == std::string::npos) return false;
                program = command.substr(1, end - 1);
            } else {
                program = command.substr(0, command.find(' '));
            }
            if (program.empty() || program != ProgramPath) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

uint8_t TRegArchive::Associate() {
    if (!OnAssociation) return 255;
    if (IsAssociated()) return 1;
    const std::string app = AppName();
    bool cancel = true;
    OnAssociation(app, cancel);
    if (cancel) return 254;
    const std::string description = FFileDescription == "[Appname file]" ? app + " file" : FFileDescription;
    platform::Registry reg(FStore);
    for (const std::string& ext : ArcExtensions) {
        if (IsExeExtension(ext)) continue;
        try {
            reg.WriteString(ClassesKey(ext), "", app);
            reg.WriteString(ClassesKey(app), "", description);
            reg.WriteString(ClassesKey(app + "\\DefaultIcon"), "", ProgramPath + "," + std::to_string(IconIndex));
            reg.WriteString(ClassesKey(app + "\\Shell\\Open\\Command"), "",
                            "\"" + ProgramPath + "\" \"" + FParamString + "\"");
            if (!MenuName.empty()) reg.WriteString(ClassesKey(app + "\\Shell\\Open"), "", MenuName);
        } catch (const std::exception&) {
            // One extension that cannot be written does not stop the others.
        }
    }
    return 0;
}

}  // namespace telvo::arc
