#include "zipmail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "archive/engine/arcbase.h"
#include "archive/engine/messages.h"
#include "archive/formats/arclister.h"
#include "archive/kinds/zip/zip.h"
#include "common/fileio.h"
#include "common/text.h"
#include "mail.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "utils.h"

namespace telvo::zipmail {

using platform::MessageAnswer;
using platform::MessageKind;

namespace {

constexpr size_t kSkippedShown = 10;

std::string NoSlash(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string NameOf(const std::string& path) {
    const std::string p = NoSlash(path);
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string ParentOf(const std::string& path) {
    const std::string p = NoSlash(path);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return "./";
    return p.substr(0, slash + 1);
}

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// What the writer's scan will meet below a dropped folder, walked the way
// it walks: hidden names and links to folders are passed over.
struct Survey {
    int files = 0;                        // files the archive should hold
    std::vector<std::string> unreadable;  // folders that cannot be listed, dangling links
    std::vector<std::string> special;     // pipes, sockets, devices: never opened
};

void SurveyFolder(const std::string& folder, const std::string& archive, Survey& s) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        s.unreadable.push_back(folder);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : names) {
        if (Hidden(n)) continue;
        const std::string path = folder + n;
        struct stat lst {}, st {};
        if (::lstat(path.c_str(), &lst) != 0) continue;
        if (::stat(path.c_str(), &st) != 0) {
            s.unreadable.push_back(path);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!S_ISLNK(lst.st_mode)) SurveyFolder(path + "/", archive, s);
            continue;
        }
        if (path == archive) continue;
        if (!S_ISREG(st.st_mode)) {
            s.special.push_back(path);
            continue;
        }
        ++s.files;
    }
}

}  // namespace

std::string ProposeArchive(const std::string& firstPath, bool isFolder) {
    const std::string path = NoSlash(firstPath);
    std::string folder, name;
    if (isFolder) {
        folder = path == "/" ? "/" : path + "/";
        name = StripExtension(NameOf(path));
        if (name.empty()) {
            // ".config" has nothing before its dot; the name is what follows.
            name = NameOf(path);
            while (!name.empty() && name[0] == '.') name.erase(0, 1);
        }
    } else {
        folder = ParentOf(path);
        name = NameOf(folder);
    }
    if (name.empty() || name == "/") name = "Archive";
    return folder + name + ".zip";
}

std::string ProposeArchive(const std::string& firstPath) {
    return ProposeArchive(firstPath, platform::DirectoryExists(firstPath));
}

bool HasZipExtension(const std::string& path) {
    return LowerCase(Trim(ExtractFileExt(Trim(path)))) == ".zip";
}

arc::TEncryptionMethod MethodOfChoice(int choice) {
    switch (choice) {
        case 0: return arc::emAES2_128;
        case 1: return arc::emAES2_192;
        case 2: return arc::emAES2_256;
        default: return arc::emZIP_v2;
    }
}

std::string ErrorText(const std::string& fileName, const std::string& extended, int code) {
    return fileName + "\n\nError#: " + std::to_string(code) + "\nError: " + arc::ArcMessage(code) +
           "\n\nExtended: " + extended + "\n\nOnError event...";
}

Result WriteArchive(const Settings& s, const Callbacks& cb) {
    const UserPrompts& prompts = cb.prompts;
    Result r;
    std::string archive = Trim(s.archivePath);
    if (NameOf(archive).empty() || archive.back() == '/') {
        prompts.Tell(MessageKind::Information, "No filename specified");
        r.outcome = Outcome::Refused;
        return r;
    }
    // The writer's default extension for a name without one.
    if (ExtractFileExt(NameOf(archive)).empty()) archive += ".zip";
    const std::string folder = ParentOf(archive);
    if (!platform::DirectoryExists(folder)) {
        prompts.Tell(MessageKind::Information, "The folder " + folder + " does not exist.");
        r.outcome = Outcome::Refused;
        return r;
    }
    // An archive of the name is replaced only with the user's Yes.
    auto mayReplace = [&](const struct stat& existing) {
        platform::MessageRequest ask;
        ask.kind = MessageKind::Confirmation;
        ask.text = archive + " already exists, overwrite?";
        if (prompts.Ask(ask) != MessageAnswer::Yes) return false;
        if (S_ISDIR(existing.st_mode)) {
            prompts.Tell(MessageKind::Information, "Unable to delete archive.");
            return false;
        }
        return true;
    };
    struct stat existing {};
    const bool existed = ::lstat(archive.c_str(), &existing) == 0;
    if (existed && !mayReplace(existing)) {
        r.outcome = Outcome::Refused;
        return r;
    }

    // What goes in: dropped folders by themselves, dropped files by the
    // folder that holds them. Paths set aside never reach the writer.
    // Passes in the order of the drop: each folder, each group of files of
    // one folder at the place of its first file.
    struct Pass {
        bool folder = false;
        std::string root;
        std::vector<std::string> files;
    };
    std::vector<Pass> passes;
    std::map<std::string, size_t> passOfParent;
    std::vector<std::string> setAside;   // missing, unreadable folders, dangling links, pipes
    std::set<std::string> special;       // pipes and devices inside dropped folders
    int candidates = 0;                  // files the archive should hold
    for (const std::string& item : s.files) {
        const std::string path = NoSlash(item);
        if (path.empty() || path == archive) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            setAside.push_back(path);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const std::string root = path == "/" ? "/" : path + "/";
            Survey survey;
            SurveyFolder(root, archive, survey);
            candidates += survey.files;
            setAside.insert(setAside.end(), survey.unreadable.begin(), survey.unreadable.end());
            setAside.insert(setAside.end(), survey.special.begin(), survey.special.end());
            special.insert(survey.special.begin(), survey.special.end());
            passes.push_back({true, root, {}});
            continue;
        }
        if (Hidden(NameOf(path))) continue;
        if (!S_ISREG(st.st_mode)) {
            setAside.push_back(path);
            continue;
        }
        const std::string parent = ParentOf(path);
        if (!passOfParent.count(parent)) {
            passOfParent[parent] = passes.size();
            passes.push_back({false, parent, {}});
        }
        passes[passOfParent[parent]].files.push_back(path);
        ++candidates;
    }

    arc::LockedWorkFolder work(platform::TempFolder);
    if (work.path().empty()) {
        prompts.Tell(MessageKind::Error, "Unable to create the archive: no private temporary folder.");
        return r;
    }
    const std::string target = work.path() + NameOf(archive);
    bool failed = false, cancelled = false;
    std::vector<std::string> unreadable;  // files the writer could not open

    auto onError = [&](const std::string& file, const std::string& ext, const std::string&, int code) {
        if (code == arc::msg::NothingToDo || code == arc::msg::NothingToDo2) return;
        if (code == arc::msg::UserCanceled) {
            cancelled = true;
            return;
        }
        // A file that cannot be read, or is gone, is skipped and counted, not
        // a failure.
        if ((code == arc::msg::ErrorOpening || code == arc::msg::FileNotFound) && file != target && file != archive) {
            if (unreadable.size() < kSkippedShown) unreadable.push_back(file);
            return;
        }
        failed = true;
        prompts.Tell(MessageKind::Error, ErrorText(file, ext, code));
    };
    auto retryDrive = [&prompts](const std::string& question, bool& retry) {
        retry = prompts.Ask({MessageKind::Confirmation, {}, question, false}) == MessageAnswer::Yes;
    };
    // One writing pass into the work archive; names relative to root.
    auto pass = [&](const std::vector<std::string>& specs, bool recurse, const std::string& root,
                    const std::vector<std::string>& exclude, std::vector<std::string>* excluded) {
        if (specs.empty() || failed || cancelled) return;
        arc::TZip z;
        z.SetCompressMethod(arc::cmDeflate);
        z.SetDefaultExt(".zip");
        z.EncryptHeaders = false;
        z.RecurseDirs = recurse;
        z.StoreEmptySubDirs = recurse;
        z.Switch = arc::swAdd;
        z.StoredDirNames = arc::sdExplorer_UserDefineDefaultDir;
        z.DefaultDir = root;
        z.DateAttribute = arc::daFileDate;
        z.DeleteOptions = arc::doAllowUndo;
        z.Attributes = arc::kDefaultAttributes;
        z.CompressionMethod = arc::cmTempFile;
        z.LeaveSpaceOnFirstDisk = 50000;
        z.StoreFilesOfType = arc::DefaultStoreFilesOfType();
        z.SetArchiveFile(target);
        z.FileSpec = specs;
        z.ExcludeSpec = exclude;
        z.Password = s.passPhrase;
        z.EncryptionMethod = s.passPhrase.empty() ? arc::emNone : s.method;
        z.OnError = onError;
        z.OnDriveNotAccessible = retryDrive;
        z.OnExcludeFile = [&](const std::string& file) {
            if (excluded) excluded->push_back(file);
        };
        z.OnBegin = [&](const std::string& file, int, bool&) {
            if (cb.begin) cb.begin(file);
            if (cb.cancelled && cb.cancelled()) z.SetCancel(true);
        };
        z.OnEnd = [&](const std::string&, bool) {
            if (cb.begin) cb.begin({});
        };
        z.OnProgress = [&](uint8_t f, uint8_t a) {
            if (cb.progress) cb.progress(f, a);
            if (cb.cancelled && cb.cancelled()) z.SetCancel(true);
        };
        z.OnGetPassword = [&](const std::string&, std::string& password, bool&) { password = s.passPhrase; };
        z.OnRenameDupeFile = [](const std::string&, std::string&, bool& rename) { rename = false; };
        z.OnReplaceFile = [](const std::string&, const std::string&, arc::TDateTime, arc::TDateTime, int64_t,
                             int64_t, uint32_t, uint32_t, bool& replace) { replace = false; };
        z.Compress();
        if (z.GetCancel() || (cb.cancelled && cb.cancelled())) cancelled = true;
    };

    for (const Pass& p : passes) {
        if (!p.folder) {
            pass(p.files, false, p.root, {}, nullptr);
            continue;
        }
        // The archive inside the folder it zips is left out; the exclusion
        // takes every file of its name below, so those go in again by name.
        // Pipes and devices are never opened.
        std::vector<std::string> exclude;
        if (archive.rfind(p.root, 0) == 0) exclude.push_back(archive);
        for (const std::string& sp : special)
            if (sp.rfind(p.root, 0) == 0) exclude.push_back(sp);
        std::vector<std::string> excluded;
        pass({p.root + "*"}, true, p.root, exclude, &excluded);
        std::vector<std::string> again;
        for (const std::string& file : excluded)
            if (file != archive && !special.count(file)) again.push_back(file);
        pass(again, false, p.root, {}, nullptr);
    }

    if (cancelled) {
        r.outcome = Outcome::Cancelled;
        return r;
    }
    if (!failed && !platform::FileExists(target)) {
        failed = true;
        prompts.Tell(MessageKind::Error, ErrorText(archive, "", arc::msg::NothingToDo));
    }
    int written = 0;
    if (!failed) {
        // Read back: a damaged archive is reported here.
        arc::TArcLister lister;
        lister.SetArchiveFile(target);
        lister.Password = s.passPhrase;
        lister.FileSpec = {"*.*"};
        lister.OnRead = [&](int64_t, int) {
            const std::string& name = lister.Current().FileName;
            if (name.empty() || name.back() != '/') ++written;
        };
        lister.OnError = onError;
        lister.OnDriveNotAccessible = retryDrive;
        lister.Activate();
    }
    if (failed) return r;
    arc::TZipCommon mover;
    // Another window or program writing the archive is waited for, and the
    // wait shown and stoppable as the run is.
    mover.OnArchiveBusy = [&](const std::string& held) {
        if (cb.begin) cb.begin(arc::ArchiveBusyText(held));
        if (cb.cancelled && cb.cancelled()) mover.SetCancel(true);
    };
    arc::TArchiveLock hold;
    if (!mover.HoldArchive(archive, hold)) {
        r.outcome = Outcome::Cancelled;
        return r;
    }
    // Another writer may have made the archive since the start: it is asked
    // about as one found then would have been.
    if (!existed && ::lstat(archive.c_str(), &existing) == 0 && !mayReplace(existing)) {
        r.outcome = Outcome::Refused;
        return r;
    }
    if (!mover.MoveTempFile(nullptr, archive, true, target)) {
        if (mover.GetCancel()) {
            r.outcome = Outcome::Cancelled;
            return r;
        }
        prompts.Tell(MessageKind::Error, "Unable to replace the archive " + archive + ".");
        return r;
    }
    r.outcome = Outcome::Done;
    r.written = written;
    // Files the scan met that are not in the archive (unreadable ones,
    // duplicates of names already taken) and what was set aside.
    r.skipped = static_cast<int>(setAside.size()) + std::max(0, candidates - written);
    for (const auto* list : {&setAside, &unreadable})
        for (const std::string& p : *list)
            if (r.skippedPaths.size() < kSkippedShown) r.skippedPaths.push_back(p);
    return r;
}

std::string SkippedText(const Result& r) {
    if (r.skipped <= 0) return {};
    std::string text = std::to_string(r.skipped) + (r.skipped == 1 ? " file or folder" : " files or folders") +
                       " could not be added to the archive.";
    for (const std::string& p : r.skippedPaths) text += "\n" + p;
    if (r.skipped > static_cast<int>(r.skippedPaths.size()) && !r.skippedPaths.empty()) text += "\n...";
    return text;
}

bool MailArchive(const std::string& archivePath, const Result& written, const std::string& signature,
                 const UserPrompts& prompts) {
    if (written.skipped > 0) {
        platform::MessageRequest ask;
        ask.kind = MessageKind::Confirmation;
        ask.text = SkippedText(written) + "\n\nMail the archive anyway?";
        if (prompts.Ask(ask) != MessageAnswer::Yes) return false;
    }
    // Written through a link, the archive is the file the link leads to;
    // that goes to the mail, and the link stays.
    const std::string linkEnd = LinkTarget(archivePath);
    const std::string& archive = linkEnd.empty() ? archivePath : linkEnd;
    std::string mailed;
    try {
        mailed = NewMailFolder() + NameOf(archivePath);
        if (::rename(archive.c_str(), mailed.c_str()) != 0) {
            if (errno != EXDEV) throw std::runtime_error("Cannot move " + archivePath + " to be mailed.");
            platform::WriteFileAtomic(mailed, platform::ReadFile(archive));
            ::unlink(archive.c_str());
        }
    } catch (const std::exception& e) {
        prompts.Tell(MessageKind::Error, e.what());
        return false;
    }
    platform::MailRequest mail;
    mail.attachments = {mailed};
    mail.body = signature;
    if (SendToComposer(mail, prompts)) return true;
    // Not mailed: the archive goes back where it was written.
    struct stat st {};
    if (::lstat(archive.c_str(), &st) != 0 && ::rename(mailed.c_str(), archive.c_str()) != 0) {
        try {
            platform::WriteFileAtomic(archive, platform::ReadFile(mailed));
        } catch (const std::exception&) {
            prompts.Tell(MessageKind::Information, "The archive was kept as " + mailed);
        }
    }
    return false;
}

}  // namespace telvo::zipmail
