#pragma once
// TZipRun opens an archive entry as the desktop opens a file: the entry is
// extracted into a private folder of its own (a marked, locked work folder
// in the private temporary folder), then a program is started by argv through the
// platform launcher, or a document handed to the desktop's program for it.
// The folder goes with the component, removed without following any link.
//
//   TZipRun r;
//   r.SetArchiveFile("/in/tools.zip");
//   r.Run("bin/check.sh");   // true once extracted and started
//
// TRegArchive checks whether the archive extensions are bound to the
// running program and binds them when its handler agrees; it reads and
// writes only the registry store.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"

namespace telvo::platform {
class Registry;
}

namespace telvo::arc {

enum TExecMethod : uint8_t { emExecuteNoWait, emExecuteAndWait };
// Show modes as callers name them; the desktop decides how windows open.
enum TExecState : uint8_t { esHidden = 0, esNormal = 1, esMaximized = 3, esMinimized = 6 };

// Whether an entry is run rather than opened: a regular file whose Unix
// mode (as stored; 0 when the archive stores none) lets its owner run it,
// under a name that is not a document's. What its bytes hold does not count.
bool RunsAsProgram(const std::string& name, uint32_t unixMode);

class TZipRun : public TUnBase {
public:
    TZipRun();
    ~TZipRun() override;

    TExecMethod ExecutionMethod = emExecuteAndWait;
    TExecState WindowState = esNormal;
    std::string CommandLineParams;  // cleared after every run

    // Become the extractor's OnActivate, OnDeactivate, OnBegin, OnEnd,
    // OnFileExists and OnProgress.
    std::function<void()> OnExtractActivate, OnExtractDeactivate;
    std::function<void(const std::string& fileName, int count, bool& extract)> OnExtractBegin;
    std::function<void(const std::string& fileName, bool crcPass)> OnExtractEnd;
    std::function<void(const std::string& fileName, std::string& newFileName, TOverwriteMode& mode)>
        OnExtractFileExists;
    std::function<void(uint8_t byFile, uint8_t byArchive)> OnExtractProgress;
    // Asked before a document (not a program) is handed to the desktop:
    // false when the desktop has no program for it, and nothing is started.
    // Unset: every document is handed on.
    std::function<bool(const std::string& document)> OnCanOpen;
    // Told when the desktop's program for a document handed on ended
    // without showing it (it could not be started): on a thread of its own,
    // maybe long after Run returned. Unset: documents are not watched.
    std::function<void(const std::string& document)> OnNotShown;

    // The private folder, with a trailing "/"; empty when it could not be made.
    const std::string& RunFolder() const { return FFolder; }

    // Extracts entryName (or FileSpec) and starts it; true when an entry was
    // extracted and started.
    bool Run(const std::string& entryName);
    // Starts file with parameters in folder: -1 when it cannot be started,
    // 0 when not waited for (documents never are), else the exit code. A
    // file is run only when RunsAsProgram by its name and mode and the
    // system runs it (an ELF program, a "#!" script); any other is handed to
    // the desktop, without its execute bits.
    int32_t Execute(const std::string& file, const std::string& parameters, const std::string& folder);

private:
    // The mode the archive stores for the entry; 0 when none.
    uint32_t StoredUnixMode(const std::string& entryName);

    std::string FFolder;
    int FFolderLock = -1;  // the folder's lock, held while the component lives
};

class TRegArchive {
public:
    // store: the registry store file (empty: the user's).
    explicit TRegArchive(std::string store = {});

    bool ActivateOnStartup = true;
    std::vector<std::string> ArcExtensions;
    int IconIndex = 0;
    std::string MenuName;
    // The running program's path (default: this executable's).
    std::string ProgramPath;
    std::function<void(const std::string& appName, bool& cancel)> OnAssociation;

    const std::string& ExtDescription() const { return FExtDescription; }
    void SetExtDescription(const std::string& text) { FExtDescription = text.empty() ? "[Appname]" : text; }
    const std::string& FileDescription() const { return FFileDescription; }
    void SetFileDescription(const std::string& text) { FFileDescription = text.empty() ? "[Appname file]" : text; }
    const std::string& ParamString() const { return FParamString; }
    void SetParamString(const std::string& text) { FParamString = text.empty() ? "%1" : text; }

    // Called once the owner is loaded: Associate when ActivateOnStartup.
    void Loaded();
    // 1 already bound, 254 declined, 255 without OnAssociation, 0 written.
    uint8_t Associate();
    bool IsAssociated() const;

private:
    std::string AppName() const;
    std::string FStore;
    std::string FExtDescription = "[Appname]";
    std::string FFileDescription = "[Appname file]";
    std::string FParamString = "%1";
};

}  // namespace telvo::arc
