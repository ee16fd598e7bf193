/*
 * Finds files for archiving. Scan resets the list and the totals, then takes one of two paths: it
 * walks folder trees from each spec entry's folder or RootDir with wildcard masks, or, without
 * recursion, expands each spec entry with glob. Every found entry passes through ProcessEntry.
 * ProcessEntry admits it by the Attributes and AttributesEx sets, applies the masks to files only,
 * and hands it to AddFileHook, whose default AddFile stores a TFileObject in TFilesList. Once a
 * sort type is set, TFilesList inserts each item at its binary-searched place. Cancellation is one
 * flag reached through CancelPtr and checked between entries.
 */
#include "archive/engine/filescan.h"

#include <dirent.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archive/engine/arcutil.h"
#include "common/text.h"

namespace telvo::arc {

namespace {
// Only ASCII a to z are uppercased; every other byte, UTF-8 bytes included, passes unchanged, so
// case-insensitive compares here fold just those letters.
char Up(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
std::string Upper(std::string s) {
    for (char& c : s) c = Up(c);
    return s;
}
// Folder part (with "/") and name part of a spec entry.
void SplitSpec(const std::string& spec, std::string& folder, std::string& name) {
    folder = FolderOf(spec);
    name = FileOf(spec);
}
// The current folder with a trailing "/", where relative names start.
std::string CurrentFolder() {
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? AppendBackslash(cwd) : "./";
}
std::string ExtOf(const std::string& name) {
    // The extension keeps its dot and starts at the last one: "a.tar.gz" gives ".gz", "README"
    // gives an empty string, and ".profile" is all extension.
    const size_t p = name.find_last_of('.');
    return p == std::string::npos ? std::string() : name.substr(p);
}
}  // namespace

bool GetFindData(const std::string& folder, const std::string& name, TFindData& fd) {
    // An empty folder means the current one. stat follows symbolic links, so a link to a folder
    // reports as a folder. When stat fails, as for a broken link or an entry removed since
    // listing, the callers skip the entry.
    const std::string path = JoinPath(folder.empty() ? "." : folder, name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    fd.Name = name;
    fd.Attr = 0;
    if (S_ISDIR(st.st_mode)) fd.Attr |= faDirectory;
    // Hidden comes only from a leading dot, and read-only only from a non-folder without its
    // owner's write bit; a plain writable file gets attr 0.
    if (!name.empty() && name[0] == '.') fd.Attr |= faHidden;
    if (!S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) fd.Attr |= faReadOnly;
    fd.Size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
    fd.ModTime = int64_t(st.st_mtime);
    return true;
}

TInternalMask::TInternalMask(const std::string& mask) : FMask(mask) {}

bool TInternalMask::Matches(const std::string& name) const {
    return MatchWildcard(name, FMask, kArchiveMask);
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    constexpr MaskRules kRules = [] {
        MaskRules r = kArchiveMask;
        r.starDotStarAll = true;
        return r;
    }();
    // No mask, like "*.*", takes every name.
    return MatchWildcard(name, mask.empty() ? "*" : mask, kRules);
}

int TFilesList::Add(std::unique_ptr<TFileObject> item) {
    if (FSortType == soUnsort) {
        FItems.push_back(std::move(item));
        return int(FItems.size()) - 1;
    }
    // Find gives the first slot whose item is not less than the new one, so an equal item goes in
    // front of existing equal ones and the order holds without re-sorting.
    int idx = 0;
    Find(*item, idx);
    FItems.insert(FItems.begin() + idx, std::move(item));
    return idx;
}

void TFilesList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    FItems.erase(FItems.begin() + index);
}

int TFilesList::Compare(const TFileObject& a, const TFileObject& b) const {
    auto text = [&](const std::string& x, const std::string& y) {
        // Unless CaseSensitive is set, both sides are uppercased copies, so "b.TXT" and "B.txt"
        // tie by name.
        const std::string l = CaseSensitive ? x : Upper(x), r = CaseSensitive ? y : Upper(y);
        return l < r ? -1 : l > r ? 1 : 0;
    };
    switch (FSortType) {
        case soByName: return text(a.Name, b.Name);
        case soByType: return text(ExtOf(a.Name), ExtOf(b.Name));
        case soBySize: return a.Size < b.Size ? -1 : a.Size > b.Size ? 1 : 0;
        case soByTime: return a.DosDateTime < b.DosDateTime ? -1 : a.DosDateTime > b.DosDateTime ? 1 : 0;
        case soByPath: return text(a.Path, b.Path);
        default: return 0;
    }
}

void TFilesList::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&](const auto& a, const auto& b) { return Compare(*a, *b) < 0; });
}

// This is a lower-bound search, meaningful only while the list is ordered by the current sort
// type. Example with sizes 10, 20, 20, 30: looking for 20 gives index 1 and true, and looking for
// 25 gives index 3 and false.
bool TFilesList::Find(const TFileObject& item, int& index) const {
    int lo = 0, hi = Count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (Compare(*FItems[size_t(mid)], item) < 0) lo = mid + 1;
        else hi = mid;
    }
    index = lo;
    return lo < Count() && Compare(*FItems[size_t(lo)], item) == 0;
}

void TFilesList::SetSortType(TArcSortOptions t) {
    // A new type re-sorts the items already held, so later Add and Find calls see an ordered list.
    if (t == FSortType) return;
    FSortType = t;
    Sort();
}

// CancelPtr starts at the object's own flag; pointing it at another bool makes Stop, Scan and the
// walk all use that one instead.
TArcFileScan::TArcFileScan() : CancelPtr(&FCancel) {
    // The default hook calls the virtual AddFile, so a subclass override is reached through it.
    AddFileHook = [this](const std::string& folder, const TFindData& fd) { return AddFile(folder, fd); };
}

void TArcFileScan::SetFileSpec(const std::vector<std::string>& spec) {
    FFileSpec = spec;
    // Clearing the default mask is what sends Scan down the spec-list path when RecurseDirs is
    // set.
    FDefaultMask.clear();
}

void TArcFileScan::SetRootDir(const std::string& dir) { RootDir = AppendBackslash(dir); }

void TArcFileScan::SetSorted(TArcSortOptions s) {
    FList.SetSortType(s);
    if (FList.Count() > 0 && OnFinished) OnFinished(FCount, FSize);
}

void TArcFileScan::SetAttribute(TArcFileAttribute a, bool on) {
    if (on) Attributes |= AttrBit(a);
    else Attributes &= TArcFileAttributes(~AttrBit(a));
}

// Folders are stored with an empty Name and their own path, files with their name and containing
// folder; both paths end in a separator. It always answers true.
bool TArcFileScan::AddFile(const std::string& folder, const TFindData& fd) {
    auto o = std::make_unique<TFileObject>();
    if (fd.Attr & faDirectory) {
        o->Path = AppendBackslash(JoinPath(folder, fd.Name));
    } else {
        o->Name = fd.Name;
        o->Path = AppendBackslash(folder);
    }
    o->Size = fd.Size;
    o->Attr = fd.Attr;
    o->DosDateTime = FileTimeToDosDateTime(fd.ModTime);
    FList.Add(std::move(o));
    return true;
}

namespace {
bool Meets(uint32_t attr, TArcFileAttributes set) {
    static const uint32_t bits[9] = {0, faReadOnly, faHidden, faSysFile, faVolumeID, faDirectory,
                                     faArchive, faCompressed, faEncrypted};
    // The zero-attribute bit admits entries with no attributes or exactly faNormal. Bit i of the
    // set, for i from 1 to 8, asks for bits[i], and any single asked-for attribute is enough.
    if ((set & AttrBit(fsZeroAttr)) && (attr == 0 || attr == faNormal)) return true;
    for (int i = 1; i < 9; ++i)
        if ((set & (1u << i)) && (attr & bits[i])) return true;
    return false;
}
}  // namespace

bool TArcFileScan::Admitted(const TFindData& fd) const {
    // faNotIndexed entries pass the include test whatever Attributes holds; AttributesEx is
    // applied last and wins.
    const bool in = (fd.Attr & faNotIndexed) || Meets(fd.Attr, Attributes);
    return in && !Meets(fd.Attr, AttributesEx);
}

void TArcFileScan::ProcessEntry(const std::string& folder, const TFindData& fd,
                                const std::vector<TInternalMask>* masks) {
    if (!Admitted(fd)) return;
    if (fd.Attr & faDirectory) {
        // Folders bypass the masks and never add to FCount or FSize, and the hook's answer for
        // them is ignored.
        if (UpdateList && AddFileHook) AddFileHook(AppendBackslash(folder), fd);
        return;
    }
    if (masks) {
        bool any = false;
        for (const auto& m : *masks)
            if ((any = m.Matches(fd.Name))) break;
        if (!any) return;
    }
    if (UpdateList && AddFileHook) {
        // A hook that declines a file keeps it out of the totals and out of OnScanFile.
        if (!AddFileHook(AppendBackslash(folder), fd)) return;
        ++FCount;
        FSize += fd.Size;
        if (OnScanFile) OnScanFile(fd.Name, FCount, FSize);
    } else {
        ++FCount;
        FSize += fd.Size;
    }
}

void TArcFileScan::ScanFolder(const std::string& folder, uint32_t attrMask,
                              const std::vector<TInternalMask>* masks) {
    (void)attrMask;
    if (ScanOptions == soScanDrvs && folder.empty()) {
        ScanFolder("/", attrMask, masks);
        return;
    }
    if (!RecurseDirs && folder.empty()) {
        ScanFlat();
        return;
    }
    if (OnRecurseDir) OnRecurseDir(folder);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;  // folders that cannot be listed are skipped
    // All names are read and the directory closed before processing, so only one directory handle
    // is open at a time. The order is whatever readdir returns.
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names) {
        if (*CancelPtr) break;
        TFindData fd;
        if (!GetFindData(folder, n, fd)) continue;
        ProcessEntry(folder, fd, masks);
        if ((fd.Attr & faDirectory) && RecurseDirs) {
            struct stat lst {};
            const std::string sub = AppendBackslash(JoinPath(folder, n));
            // Links to folders are not followed: they could loop.
            if (::lstat(RemoveBackslash(sub).c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) continue;
            // Descent does not depend on admission. Dot-named folders may still be listed, but
            // they are entered only with IncludeHiddenDirs.
            if (!(fd.Attr & faHidden) || IncludeHiddenDirs) ScanFolder(sub, attrMask, masks);
        }
    }
}

void TArcFileScan::ScanFlat() {
    for (const auto& spec : FFileSpec) {
        if (*CancelPtr) break;
        glob_t g{};
        // GLOB_PERIOD lets wildcards match a leading dot. Any non-zero result, no match included,
        // skips the entry after freeing.
        if (::glob(spec.c_str(), GLOB_NOSORT | GLOB_PERIOD, nullptr, &g) != 0) {
            ::globfree(&g);
            continue;
        }
        std::string folder, name;
        SplitSpec(spec, folder, name);
        // A bare name is the current folder's, as in the recursive walk.
        if (folder.empty()) folder = CurrentFolder();
        if (g.gl_pathc > 0 && OnRootDirChange) OnRootDirChange(folder);
        for (size_t i = 0; i < g.gl_pathc && !*CancelPtr; ++i) {
            std::string f, n;
            SplitSpec(g.gl_pathv[i], f, n);
            if (f.empty()) f = folder;
            // With GLOB_PERIOD a pattern such as ".*" also yields "." and "..", which are never
            // entries.
            if (n == "." || n == "..") continue;
            TFindData fd;
            if (GetFindData(f, n, fd)) ProcessEntry(f, fd, nullptr);
        }
        ::globfree(&g);
    }
}

void TArcFileScan::Scan() {
    FList.Clear();
    FCount = 0;
    FSize = 0;
    *CancelPtr = false;
    // The guard reports OnFinished on every way out of Scan, including an exception from a
    // callback.
    struct Finish {
        TArcFileScan& s;
        ~Finish() {
            if (s.OnFinished) s.OnFinished(s.FCount, s.FSize);
        }
    } finish{*this};
    const uint32_t attrMask = 0;
    if (RecurseDirs && FDefaultMask.empty()) {
        FFileSpec.erase(std::remove_if(FFileSpec.begin(), FFileSpec.end(),
                                       [](const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }),
                        FFileSpec.end());
        while (!FFileSpec.empty() && !*CancelPtr) {
            std::string root, first;
            SplitSpec(FFileSpec.front(), root, first);
            if (root.empty()) {
                root = RootDir;
                if (root.empty()) root = CurrentFolder();
            }
            std::vector<std::string> names = {first};
            // Merge the later entries of the same folder.
            for (size_t i = 1; i < FFileSpec.size();) {
                std::string f, n;
                SplitSpec(FFileSpec[i], f, n);
                // A later bare entry counts as being in this round's folder, so every bare entry
                // joins the first round. Folders compare uppercased, so "/Data/" and "/data/" are
                // one round.
                std::string fr = f.empty() ? root : f;
                if (Upper(AppendBackslash(fr)) != Upper(AppendBackslash(root))) {
                    ++i;
                    continue;
                }
                // Each mask is tested as a name against the other. With "*.txt" held, "a.txt"
                // matches it and is dropped. With "a.txt" held, "a.txt" matches "*.txt", so the
                // broader mask replaces it.
                bool dropped = false;
                for (auto& m : names) {
                    if (MatchesMask(n, m)) {
                        dropped = true;
                        break;
                    }
                    if (MatchesMask(m, n)) {
                        m = n;
                        dropped = true;
                        break;
                    }
                }
                if (!dropped) names.push_back(n);
                // i stays put, since the next entry moves into slot i.
                FFileSpec.erase(FFileSpec.begin() + long(i));
            }
            std::vector<TInternalMask> masks;
            for (const auto& m : names) masks.emplace_back(m == "*.*" || m.empty() ? "*" : m);
            FFileSpec.erase(FFileSpec.begin());
            RootDir = AppendBackslash(root);
            if (OnRootDirChange) OnRootDirChange(RootDir);
            ScanFolder(RootDir, attrMask, &masks);
        }
    } else if (RecurseDirs) {
        if (DirExists(RootDir)) {
            std::vector<std::string> parts;
            SplitToStrings(FDefaultMask, parts);
            std::vector<TInternalMask> masks;
            for (auto p : parts) {
                p.erase(std::remove(p.begin(), p.end(), ' '), p.end());
                masks.emplace_back(p == "*.*" ? "*" : p);
            }
            ScanFolder(RootDir, attrMask, &masks);
        }
    } else {
        // An empty folder sends ScanFolder to ScanFlat, unless soScanDrvs turns it into a
        // one-level listing of "/".
        ScanFolder("", attrMask, nullptr);
    }
}

}  // namespace telvo::arc
