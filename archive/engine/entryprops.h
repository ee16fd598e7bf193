#pragma once
// The current-entry properties (arcentry.h) that listers and writers fill
// before each OnRead, the matching of entry names against masks that readers
// share, and stored names.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/arcutil.h"

namespace telvo::arc {

// A mask that selects exactly one stored name: "*" and "?" in it are taken
// as they are, and letter case counts. Callers that act on chosen entries
// (delete, extract, test) pass these instead of masks.
std::string ExactEntryMask(const std::string& storedName);

// An empty mask list admits every name. A refused name is left in *excluded
// when an exclusion mask refused it (for OnExcludeFile).
// A stored path against masks that may carry folders; recurse lets a mask
// without folder match a name in any folder.
bool MatchEntryPath(const std::string& name, const std::vector<std::string>& masks, bool recurse,
                    const std::vector<std::string>& exclude, std::string* excluded);
bool MatchEntryFile(const std::string& name, const std::vector<std::string>& masks,
                    const std::vector<std::string>& exclude, std::string* excluded);

// Runs extract for each listed entry until the run is cancelled; a
// failure raised inside one entry (reported already) ends only that entry.
template <class F>
void ExtractEach(TZipCommon& x, const std::vector<int64_t>& entries, F extract) {
    for (const int64_t at : entries) {
        if (x.GetCancel()) break;
        try {
            extract(at);
        } catch (const E_RAISE&) {
        }
    }
}

class TCustomDClass;
// An extractor's listed entry against its FileSpec and ExcludeSpec
// (OnExcludeFile for an excluded one); an admitted entry counts in the
// run's totals.
bool AdmitEntry(TCustomDClass& x, const std::string& name, int64_t unpacked, uint32_t dosTime);

}  // namespace telvo::arc
