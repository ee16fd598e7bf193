/*
 * Decides whether a stored entry name is selected by include masks and not refused by exclusion
 * masks, and counts admitted entries into an extractor's run totals. MatchEntryPath normalises
 * slashes and trailing folder marks. It checks exclusions first, then each mask. A mask beginning
 * with a zero byte is compared exactly and with case; wildcard masks go through MaskMatches.
 */
#include "archive/engine/entryprops.h"

#include <algorithm>
#include <cctype>

#include "archive/engine/extractor.h"
#include "archive/engine/filescan.h"

namespace telvo::arc {

namespace {
// Stored names end at their first zero byte, so none starts with one.
constexpr char kExactMark = '\0';

// Cast through uint8_t because tolower on a negative char value is undefined.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}
// "*.txt" must not admit "readme", but "*.*" admits it: a name without a dot
// is matched as if it ended with one.
bool MaskMatches(std::string subject, std::string mask) {
    if (MatchesMask(subject, mask)) return true;
    if (mask.find('.') == std::string::npos) return false;
    if (subject.find('.') == std::string::npos) subject += '.';
    return MatchesMask(subject, mask);
}
bool Excluded(const std::string& name, const std::vector<std::string>& exclude) {
    for (const auto& x0 : exclude) {
        const std::string x = ToUnixSlashes(x0);
        if (x.empty()) continue;
        // A mask refuses either the whole path or its last part, so "*.tmp" excludes "a/b/x.tmp".
        if (MaskMatches(name, x) || MaskMatches(FileOf(name), x)) return true;
    }
    return false;
}
}  // namespace

std::string ExactEntryMask(const std::string& storedName) { return kExactMark + storedName; }

bool MatchEntryPath(const std::string& nameIn, const std::vector<std::string>& masks, bool recurse,
                    const std::vector<std::string>& exclude, std::string* excluded) {
    std::string name = ToUnixSlashes(nameIn);
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty()) return false;
    if (Excluded(name, exclude)) {
        if (excluded) *excluded = name;
        return false;
    }
    bool any = false;
    for (const auto& m0 : masks) {
        // An exact mask counts as a given mask, so a list of only exact masks that all miss admits
        // nothing.
        if (!m0.empty() && m0[0] == kExactMark) {
            any = true;
            std::string exact = ToUnixSlashes(m0.substr(1));
            while (!exact.empty() && exact.back() == '/') exact.pop_back();
            if (exact == name) return true;
            continue;
        }
        std::string mask = ToUnixSlashes(m0);
        if (mask.empty()) continue;
        any = true;
        // A mask equal to the whole name, ignoring case, matches before any wildcard rule applies.
        if (Lower(mask) == Lower(name)) return true;
        std::string subject;
        if (FolderOf(mask).empty()) {
            // A bare mask matches in the root, or in every folder when recursing.
            if (!recurse && !FolderOf(name).empty()) continue;
            subject = FileOf(name);
        } else if (!recurse) {
            // Without recursion, a mask with folders matches only names in that same folder, and
            // then only the file parts are compared.
            if (Lower(FolderOf(name)) != Lower(FolderOf(mask))) continue;
            subject = FileOf(name);
            mask = FileOf(mask);
        } else {
            subject = name;
        }
        if (MaskMatches(subject, mask)) return true;
    }
    // True only when no usable mask was given, so a list of empty masks admits every name.
    return !any;
}

bool MatchEntryFile(const std::string& name, const std::vector<std::string>& masks,
                    const std::vector<std::string>& exclude, std::string* excluded) {
    return MatchEntryPath(name, masks, true, exclude, excluded);
}

bool AdmitEntry(TCustomDClass& x, const std::string& name, int64_t unpacked, uint32_t dosTime) {
    std::string excluded;
    // excluded is filled only by the exclusion check, so OnExcludeFile fires for excluded names
    // and not for names that match no mask.
    if (!MatchEntryPath(name, x.FileSpec, x.RecurseDirs, x.ExcludeSpec, &excluded)) {
        if (!excluded.empty() && x.OnExcludeFile) x.OnExcludeFile(excluded);
        return false;
    }
    x.ArchiveTotal += unpacked;
    x.BytesToDo += unpacked;
    x.NewestFileDate = std::max(x.NewestFileDate, dosTime);
    return true;
}

}  // namespace telvo::arc
