#pragma once
// TTar: creates, adds to, deletes from and lists tar archives on the shared
// writing pass, in the ustar form (names up to 256 bytes through the prefix
// field, sizes of 8 GiB and more in base-256, modes from the files). With
// cmTarGzip the finished tar is also compressed to name.tar.gz by a private
// TGZip.

#include <cstdint>
#include <memory>
#include <string>

#include "archive/engine/compressor.h"
#include "archive/engine/entryprops.h"
#include "archive/kinds/tar/tarkind.h"

namespace telvo::arc {

class TTar : public TCompBase {
public:
    // The entry at hand, filled before each OnRead.
    const TCurrentEntry& Current() const { return FEntry; }
    TTar();

    uint32_t UnixUID = 2;
    uint32_t UnixGID = 2;
    std::string UnixUName = "root";
    std::string UnixGName = "root";

    void SetArchiveFile(const std::string& name) override;
    void SetArcType(TArcType value) override;
    void FinishArchive(const std::string& finalName) override;

    // Writing-pass hooks.
    void CopyEntry(TStream32& oldStream, TStream32& newStream, TCompHeaderObj& list, int index) override;
    bool CompressFile(TStream32& newStream, int index, TCompHeaderObj& list) override;
    int GetHeadSize() override { return 512; }
    int GetLocalHeadSize() override { return 512; }
    uint8_t* GetHeadPtr() override { return FHead; }
    void ReadDirectory(TStream32& oldStream, TCompHeaderObj& list) override;
    void ReportNewEntries(TCompHeaderObj& list) override;
    bool WriteDirectory(TStream32& newStream, TCompHeaderObj& list) override;
    void GetHeaderInfo(const uint8_t* raw, const TCompFileInfo& info, THeaderFields& fields) override;
    int64_t GetEntrySize(TStream32& oldStream, TStream32& newStream, const uint8_t* raw,
                         const TCompFileInfo& info) override;
    bool ReadFirstHeader(std::string& name, TStream32& oldStream, TCompHeaderObj& list, uint8_t* header) override;
    bool ReadNextHeader(std::string& name, TStream32& oldStream, bool flag) override;
    // Names are stored as the system gives them (UTF-8), as GNU tar stores
    // them: never in a DOS code page, whatever TranslateOemChar says.
    std::string EncodeEntryName(const std::string& name) override { return ToUnixSlashes(name); }

private:
    // A member's header record kept in the entry list: its main block with
    // the size and time the walk found (extended headers included).
    static void MemberRecord(const TTarMember& m, const uint8_t* mainBlock, uint8_t* record);
    bool BuildHeader(const std::string& storedName, char type, uint64_t size, int64_t mtime, uint32_t mode,
                     uint8_t* header);
    void FillEntry(const std::string& name, const uint8_t* record);
    bool CopyData(TStream32& from, TStream32& to, uint64_t size);

    uint8_t FHead[512] = {};
    std::unique_ptr<TTarWalker> FListWalk;
    TCurrentEntry FEntry;  // the entry at hand
};

}  // namespace telvo::arc
