#pragma once
// TUnZip: extracts or tests the entries of zip and jar archives, also behind
// a self-extractor stub, split over ".z01" volumes or spanned over disks
// labelled "PKBACK# 001" and on. TUnJar is the same for jar archives.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/engine/spanning.h"
#include "archive/kinds/zip/zipaes.h"

namespace telvo::arc {

class TUnZip : public TUnBase {
public:
    TUnZip();

    // Decrypts AES entries; opened at the first one.
    std::shared_ptr<const TCryptoLibrary> Crypto = CryptoLibrary();

    void ProcessArchive(TStream32* stream, int arg) override;
    bool TestPassword(uint8_t buffer[24]) override;

    struct Entry {
        uint32_t Attr = 0;
        uint16_t Disk = 0;
        int64_t Offset = 0;
        bool HaveCentral = false;
        TCentralHeader Central;
        std::string Name;  // as the directory gives it
        int64_t Packed = 0, Unpacked = 0;
    };

private:
    // Reads directory records from pos on into FEntries, at most limit of
    // them, leaving pos at the next; countOnly adds up ArchiveTotal alone
    // (nothing kept, nothing reported).
    bool BuildCentralList(TStream32& s, int64_t& pos, size_t limit, bool countOnly = false);
    bool BuildCentralList(TStream32& s) {
        int64_t pos = OffsetStart;
        return BuildCentralList(s, pos, SIZE_MAX);
    }
    bool BuildLocalList(TStream32& s);
    bool BuildSpreadCentralList();
    bool FindLocalHeader(TStream32& s, int64_t stored, int64_t& found);
    void ExtractEntry(const Entry& e);
    bool DecodeData(const Entry& e, TStream32& src, TStream32* out, uint16_t flags, uint16_t method,
                    int64_t packed, int64_t unpacked, bool encrypted);
    bool InflateDeflated(TStream32& src, TStream32* out, int64_t packed, int64_t unpacked, bool encrypted);
    bool OpenVolumeOf(int disk);
    // Spanned sets: the disk (counted from 0) with a header at headerPos
    // (negative: the disk's label alone decides).
    bool OpenDiskOf(int disk, int64_t headerPos);
    bool OpenEntryVolume(const Entry& e);
    // The next volume or disk once reading ran off the current one.
    TStream32* NextVolume(int64_t remaining);

    std::vector<Entry> FEntries;
    TStream32* FStream = nullptr;               // the archive or the current volume
    TStream32* FProbe = nullptr;                // a second reader of a one-file archive, for local headers
    std::unique_ptr<TStream32> FVolume;         // an opened volume of a split set
    int FVolumeDisk = -1;                       // disk of the open volume or disk
    TDiskSpannObj FSpan;
    int64_t FCorrection = 0;
    bool FFirstRecord = true;  // the first directory record is still to come
    bool FTotalKnown = false;  // ArchiveTotal was added up before the entries were read
    uint16_t FEntryFlags = 0;
    uint32_t FEntryCrc = 0, FEntryTime = 0;
};

using TUnJar = TUnZip;  // jar archives are zip archives

}  // namespace telvo::arc
