#include "archive/formats/ziprun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "archive/engine/compressor.h"
#include "archive/engine/messages.h"
#include "archive/engine/arckinds.h"
#include "archive/formats/arclister.h"
#include "common/text.h"
#include "platform/launcher.h"
#include "platform/registry.h"

namespace telvo::arc {

namespace {
// Names programs have here: none after a dot, or a script's or an
// installer's. A document or an image marked executable (as files from a
// Windows disk often are) is still opened by its program.
bool IsProgramName(const std::string& name) {
    const std::string file = FileOf(ToUnixSlashes(name));
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return true;
    static const char* const kPrograms[] = {"sh", "bash", "zsh", "ksh", "csh", "py", "pl", "rb",
                                            "run", "bin", "appimage", "out"};
    const std::string ext = LowerAscii(file.substr(dot + 1));
    for (const char* p : kPrograms)
        if (ext == p) return true;
    return false;
}

std::string OwnExecutable() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool IsExeExtension(const std::string& ext) { return LowerAscii(ext) == ".exe"; }

std::string ClassesKey(const std::string& sub) { return "Software\\Classes\\" + sub; }
}  // namespace

bool RunsAsProgram(const std::string& name, uint32_t unixMode) {
    const uint32_t type = unixMode & S_IFMT;
    return (type == 0 || type == S_IFREG) && (unixMode & S_IXUSR) && IsProgramName(name);
}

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
        const bool program = RunsAsProgram(entryName, StoredUnixMode(entryName));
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
                // Our own copy is runnable when the archive says it is a
                // program, never by its bytes; an earlier run's copy of
                // that name may have been one.
                struct stat st {};
                const mode_t bits = ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
                const mode_t mode = program ? bits | S_IXUSR : bits & ~mode_t(0111);
                if (file.compare(0, FFolder.size(), FFolder) == 0 && ::chmod(file.c_str(), mode) == 0)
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

uint32_t TZipRun::StoredUnixMode(const std::string& entryName) {
    TArcLister lister;
    lister.ShareCancel(*this);
    lister.SetArchiveFile(ArchiveFile);
    lister.ArcType = ArcType;
    lister.Passwords = Passwords;
    lister.TranslateOemChar = TranslateOemChar;
    const std::string wanted = ToUnixSlashes(entryName);
    uint32_t mode = 0;
    lister.OnRead = [&](int64_t, int) {
        const TCurrentEntry& e = lister.Current();
        if (ToUnixSlashes(e.FileName) == wanted && !e.Link) mode = e.UnixMode;
    };
    lister.Activate();
    return mode;
}

int32_t TZipRun::Execute(const std::string& file, const std::string& parameters, const std::string& folder) {
    platform::Launcher& launcher = platform::CurrentLauncher();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (RunsAsProgram(file, st.st_mode)) {
        const std::vector<std::string> args = SplitCommandLine(parameters);
        errno = 0;
        const int32_t result = ExecutionMethod == emExecuteNoWait
                                   ? (launcher.StartProgram(file, args, folder) ? 0 : -1)
                                   : launcher.RunAndWait(file, args, folder);
        // Marked executable but no program the system runs (a text file from
        // a FAT disk, where every file has the bit): a document after all,
        // and our copy loses the bit so that no opener runs it either.
        if (result != -1 || errno != ENOEXEC) return result;
        if (::chmod(file.c_str(), st.st_mode & 0666) != 0) return -1;
    }
    if (OnCanOpen && !OnCanOpen(file)) return -1;
    if (!OnNotShown) return launcher.OpenDocument(file) ? 0 : -1;
    return launcher.OpenDocument(file, [told = OnNotShown, file] { told(file); }) ? 0 : -1;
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
