/*
 * Extracts a tar stream in two passes. The first pass walks the headers and keeps the members that
 * pass the file spec in FMembers, adding up their sizes and the newest date. The second pass
 * extracts each kept member in turn: folders are made only after a check that they stay inside the
 * target folder; symbolic and hard links are checked before they are made; regular files are
 * copied block by block through OpenOutput. FExtracted holds every output path written in this
 * run, so hard links can only point at files that this run produced.
 */
#include "archive/formats/untar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/formats/entryprops.h"

namespace telvo::arc {

namespace {
// Passed as the detail text of an InvalidFileName error when a link would escape the target
// folder.
constexpr const char* kLinkOutside = "Link target outside the target folder";
// Detail text for a hard link whose target was not written in this run, is empty, or is the link
// itself.
constexpr const char* kLinkNotExtracted = "Hard link to a member not extracted in this run";

// Returns an empty string when realpath fails, so callers take empty to mean "cannot be resolved"
// and refuse.
std::string RealPathOf(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Uses lstat so the last component itself is tested and is not followed. A missing path gives
// false.
bool IsSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Splits on '/' and drops empty parts, so "a//b/" gives {"a","b"}. The loop runs one past the end
// so the last part is flushed.
std::vector<std::string> PartsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    return parts;
}
}  // namespace

TUnTar::TUnTar() = default;

// SetCurrentFile overwrites CurrentFile, so it is saved and restored. This only maps a stored name
// to its output path. The result is empty when the mapping fails.
std::string TUnTar::TargetOf(const std::string& stored) {
    const std::string saved = CurrentFile;
    std::string out;
    if (SetCurrentFile(stored)) out = CurrentFile;
    CurrentFile = saved;
    return out;
}

// The deepest existing folder of path must resolve inside ExtractDir, so
// nothing is created through a link that leads elsewhere.
bool TUnTar::FolderStaysInside(const std::string& folderIn) {
    // An empty ExtractDir stands for the working folder. If the base cannot be resolved, nothing
    // counts as inside.
    const std::string base = RealPathOf(GetExtractDir().empty() ? "." : GetExtractDir());
    if (base.empty()) return false;
    std::string folder = RemoveBackslash(folderIn);
    // Trims trailing components until lstat finds something that exists. For example, "/t/out/a/b"
    // with only "/t/out" present ends at "/t/out". A path with no slash left becomes "." for the
    // check.
    while (!folder.empty()) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0) break;
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) {
            folder.clear();
            break;
        }
        folder.resize(slash);
    }
    const std::string real = RealPathOf(folder.empty() ? "." : folder);
    // The prefix is compared with a trailing '/', so "/t/outer" does not pass for a base of
    // "/t/out".
    return !real.empty() && (real == base || real.compare(0, base.size() + 1, base + "/") == 0);
}

// Returns true when nothing is in the way. A folder is never removed. Any other entry is unlinked
// and dropped from FExtracted, so no later hard link targets a path that has been replaced.
bool TUnTar::ClearForLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) return false;
    if (::unlink(path.c_str()) != 0) return false;
    FExtracted.erase(path);
    return true;
}

// The second parameter is unused. Both lists are cleared first so that nothing from an earlier run
// leaks into this one.
void TUnTar::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    FMembers.clear();
    FExtracted.clear();
    TTarWalker walk(*stream, 0);
    TTarMember m;
    TTarStep step;
    // Stops on cancel or on any step other than Member. The last step is kept so a damaged header
    // can be reported after extraction.
    while (!GetCancel() && (step = walk.Next(m)) == TTarStep::Member) {
        if (m.Type == 'V') continue;  // a volume label
        std::string excluded;
        // A member with an empty name skips matching and is kept, so ExtractMember can report it
        // as an invalid name.
        if (!m.Name.empty() && !MatchEntryPath(m.Name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
            continue;
        }
        ArchiveTotal += int64_t(m.Size);
        const uint32_t dos = FileTimeToDosDateTime(m.MTime);
        if (dos > NewestFileDate) NewestFileDate = dos;
        FMembers.push_back(m);
    }
    BytesToDo = ArchiveTotal;
    // Links are checked against the real target folder, so it must exist.
    if (IsFileOutput() && !FMembers.empty() && !GetExtractDir().empty()) CreateDirTree(GetExtractDir());
    for (const TTarMember& e : FMembers) {
        if (GetCancel()) break;
        try {
            ExtractMember(*stream, e);
        } catch (const E_RAISE&) {
            // Reported where it arose; the next member is still tried.
        }
    }
    // If the walk stopped for a reason other than the normal end, the header error is raised only
    // after the members read before it have been extracted.
    if (!GetCancel() && step != TTarStep::End && step != TTarStep::Member)
        DoError(ArchiveFile, "", VolumeName, msg::BadFileHeader);
    FMembers.clear();
}

// Each early return skips the member's data where the data has not been consumed, so the walker
// position stays valid for the next member.
void TUnTar::ExtractMember(TStream32& s, const TTarMember& m) {
    StoredName = m.Name;
    if (m.Name.empty()) {
        DoError(ArchiveFile, "", VolumeName, msg::InvalidFileName);
        SkipEntry(int64_t(m.Size));
        return;
    }
    if (m.Unsupported()) {
        // One verdict for it all the same: it was not checked.
        DoError(m.Name, "", VolumeName, msg::UnsupportedMethod);
        SkipEntry(int64_t(m.Size));
        if (OnEnd) OnEnd(m.Name, false);
        return;
    }
    if (IsFileOutput()) {
        // When no output path can be made, the member is skipped with no further message.
        if (!SetCurrentFile(m.Name) || CurrentFile.empty()) {
            SkipEntry(int64_t(m.Size));
            return;
        }
    } else {
        CurrentFile = m.Name;
    }
    if (m.IsFolder()) {
        // Folders are created only when both stored-folder options are set. Otherwise the member
        // is simply finished with a zero register and zero check.
        if (IsFileOutput() && CreateStoredDirs && UseStoredDirs) {
            if (!FolderStaysInside(CurrentFile)) {
                DoError(CurrentFile, "", VolumeName, msg::InvalidFileName);
                return;
            }
            if (!CreateDirTree(CurrentFile)) {
                DoError(CurrentFile, "", VolumeName, msg::ErrorCreating);
                return;
            }
        }
        SkipEntry(int64_t(m.Size));
        Crc32Register = 0;
        EndFile(32, 0);
        return;
    }
    FileTotal = int64_t(m.Size);  // shown by the overwrite question
    // When BeginFile declines, for example at the overwrite question, the data is skipped.
    if (!BeginFile(false)) {
        SkipEntry(int64_t(m.Size));
        return;
    }
    if (m.IsLink()) {
        bool ok = true;
        // Type '2' is a symbolic link; any other link type goes the hard-link way. With no file
        // output, the link is only reported as done.
        if (IsFileOutput()) ok = m.Type == '2' ? MakeSymlink(m) : MakeHardLink(m);
        if (!ok) {
            // The entry count is stepped back on each path after BeginFile that ends without a
            // finished entry.
            --FEntriesWritten;
            return;
        }
        Crc32Register = 0;
        EndFile(32, 0);
        return;
    }
    // OpenOutput confines the file itself: its folder is reached through
    // kept handles without following links out of the target folder.
    std::unique_ptr<TStream32> out;
    if (!OpenOutput(out, CurrentFile, int64_t(m.Size))) {
        --FEntriesWritten;
        SkipEntry(int64_t(m.Size));
        return;
    }
    FileTotal = int64_t(m.Size);
    Crc32Register = kCrc32Start;
    int64_t left = int64_t(m.Size);
    // If the seek does not land on DataPos, left keeps the full size and the member is reported as
    // a read error below.
    if (s.Seek(m.DataPos, soBeginning) == m.DataPos) {
        TBlockBuffer buf;
        while (left > 0 && !GetCancel()) {
            // Each read is capped at the buffer size, so a large member goes through in full
            // buffers with a shorter last one.
            const int want = int(std::min<int64_t>(left, TBlockBuffer::kSize));
            const int n = ReadBlock(s, buf.data(), want, 0, false);
            if (n <= 0) break;
            if (WriteBlock(out.get(), buf.data(), true, n, 32) != n) break;
            left -= n;
            BytesToDo -= n;
            DoProgress(ArchiveTotal, FileTotal, FileTotal - left);
        }
    }
    const std::string path = CurrentFile;
    CloseOutputFile(out, path, faArchive, FileTimeToDosDateTime(m.MTime), m.MTime);
    if (GetCancel()) {
        --FEntriesWritten;
        return;
    }
    // Only members whose data arrived in full are entered in FExtracted, so hard links never point
    // at truncated files.
    if (left != 0) DoError(IsFileOutput() ? path : StoredName, "", VolumeName, msg::ErrorReading);
    else if (IsFileOutput()) FExtracted.insert(path);
    // Tar keeps no data check: a member holds when its header sum did and
    // all its data is there.
    EndFile(32, left == 0 ? Crc32Register : Crc32Register ^ 1);
}

// Confines a symbolic link. LinkName must be relative, and the link must lie under the base. No
// folder on the path from the base to the link may itself be a link. The target is then resolved
// from the link's folder, and each of its prefixes is checked too.
bool TUnTar::MakeSymlink(const TTarMember& m) {
    const std::string base = AppendBackslash(GetExtractDir().empty() ? std::string("./") : GetExtractDir());
    const std::string link = CurrentFile;
    bool inside = !m.LinkName.empty() && m.LinkName[0] != '/' && link.compare(0, base.size(), base) == 0;
    std::vector<std::string> resolved;
    if (inside) {
        // The link's folder below ExtractDir, then the target taken from there.
        const std::vector<std::string> folder = PartsOf(FolderOf(link.substr(base.size())));
        std::string walked = base;
        for (const auto& p : folder) {
            walked += p;
            if (IsSymlink(walked)) inside = false;
            walked += "/";
            resolved.push_back(p);
        }
        for (const auto& p : PartsOf(m.LinkName)) {
            if (p == ".") continue;
            // ".." pops one component, and popping past the base marks the link as outside. For a
            // link at base+"a/b/l", "../../x" resolves to {"x"}, but "../../../x" is refused.
            if (p == "..") {
                if (resolved.empty()) {
                    inside = false;
                    break;
                }
                resolved.pop_back();
                continue;
            }
            resolved.push_back(p);
        }
        std::string target = base;
        for (size_t i = 0; inside && i < resolved.size(); ++i) {
            target += resolved[i];
            if (IsSymlink(target)) inside = false;
            target += "/";
        }
    }
    if (!inside || !FolderStaysInside(FolderOf(link))) {
        DoError(link, kLinkOutside, VolumeName, msg::InvalidFileName);
        return false;
    }
    CreateDirTree(FolderOf(link));
    // The stored LinkName is written as given. It has already been shown to resolve inside the
    // base.
    if (!ClearForLink(link) || ::symlink(m.LinkName.c_str(), link.c_str()) != 0) {
        DoError(link, "", VolumeName, msg::ErrorCreating);
        return false;
    }
    return true;
}

// A hard link is made only to a path already written in this run and never to itself. linkat with
// flags 0 links the target entry itself and does not follow it if it is a symbolic link.
bool TUnTar::MakeHardLink(const TTarMember& m) {
    const std::string link = CurrentFile;
    const std::string target = m.LinkName.empty() ? std::string() : TargetOf(m.LinkName);
    if (target.empty() || !FExtracted.count(target) || target == link) {
        DoError(link, kLinkNotExtracted, VolumeName, msg::InvalidFileName);
        return false;
    }
    if (!FolderStaysInside(FolderOf(link))) {
        DoError(link, kLinkOutside, VolumeName, msg::InvalidFileName);
        return false;
    }
    CreateDirTree(FolderOf(link));
    if (!ClearForLink(link) || ::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), 0) != 0) {
        DoError(link, "", VolumeName, msg::ErrorCreating);
        return false;
    }
    // The new link is recorded too, so a later hard link may name it as its target.
    FExtracted.insert(link);
    return true;
}

}  // namespace telvo::arc
