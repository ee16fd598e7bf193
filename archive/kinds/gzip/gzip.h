#pragma once
// TGZip: compresses each file of FileSpec into its own gzip file (one
// member with the stored name). An output is written beside its final
// place and renamed over it once complete; with swMove a source goes only
// after its member was read back and found whole.

#include <cstdint>
#include <map>
#include <string>

#include "archive/engine/compressor.h"
#include "archive/engine/entryprops.h"

namespace telvo::arc {

enum TGZipExt : uint8_t { exNone, exAppendGZ, exUnderScore };

class TGZip : public TCompBase {
public:
    // The entry at hand, filled before each OnRead.
    const TCurrentEntry& Current() const { return FEntry; }
    TGZip();
    // While a run goes, EntryStoredName is the stored name of the source at
    // hand, from OnBegin on.

    TGZipExt Extension = exAppendGZ;
    // Set by the tar writer: the source is a finished tar that becomes
    // name + DefaultExt, shown under ArchiveFile's name.
    bool TarResult = false;

    void SetArchiveFile(const std::string& name) override;
    int Compress() override;

    // The output name of source in folder by Extension.
    std::string OutputNameFor(const std::string& source, const std::string& folder) const;
    // The folder the last run wrote its files in, with a trailing "/";
    // empty when it ended before choosing one.
    const std::string& OutputFolder() const { return FOutputFolder; }

private:
    // Writes source's gzip to target, the file output names (a link's end).
    bool CompressOne(const std::string& source, const std::string& output, const std::string& target,
                     const TFindData& fd);
    // Deflates source into out as one member; crc and size of what was read.
    bool WriteMember(int srcFd, TStream32& out, const std::string& storedName, uint32_t mtime, uint32_t& crc,
                     uint64_t& size);
    bool MemberReadsBack(const std::string& path, uint32_t crc, uint64_t size);

    // The outputs of this run, each with the stored name of its source.
    std::map<std::string, std::string> FWritten;
    TCurrentEntry FEntry;  // the entry at hand
    std::string FOutputFolder;
};

}  // namespace telvo::arc
