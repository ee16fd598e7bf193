#pragma once
// TUnTar: extracts or tests the members of a tar archive (ustar, GNU, pax).
// Nothing lands outside ExtractDir: a symbolic link is made only when its
// target, taken from the link's folder, stays inside and runs through no
// existing link; a hard link only to a member extracted in this run.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/kinds/tar/tarkind.h"

namespace telvo::arc {

class TUnTar : public TUnBase {
public:
    TUnTar();

    void ProcessArchive(TStream32* stream, int arg) override;

private:
    void ExtractMember(TStream32& s, const TTarMember& m);
    // Both give the bytes of the member's data that could not be copied.
    int64_t CopyData(TStream32& s, TStream32* out, int64_t left);
    int64_t CopySparse(TStream32& s, TStream32* out, const TTarMember& m);
    bool MakeSymlink(const TTarMember& m);
    bool MakeHardLink(const TTarMember& m);

    std::vector<TTarMember> FMembers;
    std::set<std::string> FExtracted;  // files written in this run
};

}  // namespace telvo::arc
