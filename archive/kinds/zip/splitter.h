#pragma once
// TArchiveSplitter turns one zip or jar archive into a ".z01" split set;
// TZipSplitter is a zip writer whose finished archive is split by it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/kinds/zip/zip.h"

namespace telvo::arc {

class TArchiveSplitter : public TZipCommon {
public:
    TArchiveSplitter();

    std::string SplitArchiveFile;
    int64_t PartSize = 65536;
    TPartType PartType = ptOtherSize;
    TCustomSizeType CustomSizeType = stBytes;
    std::vector<std::string> PartTypeNames;
    // The source when CompressionMethod is cmInMemory: the caller's stream.
    TStream32* SourceStream = nullptr;

    std::function<void(bool& cancel)> OnSplitBegin;
    std::function<void(int volumesCreated)> OnSplitEnd;
    std::function<void(const std::string& fileName, bool& overwrite)> OnFileExists;
    std::function<void(int index, const std::string& newVolumeName)> OnSplitNewVolume;
    std::function<void(const std::string& volumeName, bool& deleteToRecycleBin)> OnSplitDeleteVolume;

    void SetArchiveFile(const std::string& name) override;
    // Splits ArchiveFile into the set named SplitArchiveFile; answers the
    // number of volumes written (0 on failure: the old set stays, and
    // nothing of the new one is left). What a killed run left is finished
    // or swept first.
    int SplitArchive();

    // Effective part size of a type: its size when usable and below the
    // archive size, else the archive size.
    int64_t PartSizeOf(TPartType type) const;
    int64_t RawPartSize(TPartType type) const;
    int VolumeCount() const;
    bool IsPartTypeUsable(TPartType type) const;
    std::string GetVolumeSizeInBytesStr() const;
    std::string GetSizeOfArchiveStr() const;
    std::string GetNumberOfVolumesStr() const;

    TPartType GetPartType() const override { return PartType; }
    void SetPartType(TPartType t) override { PartType = t; }
    int64_t GetPartSize() const override { return PartSize; }
    void SetPartSize(int64_t v) override;
    bool GetCustomSizeType() const override { return CustomSizeType != stBytes; }
    void SetCustomSizeType(TCustomSizeType t) override { CustomSizeType = t; }
    std::string GetPartSizeText() const override { return GetVolumeSizeInBytesStr(); }

    // Removes the ".zNN" volumes of an earlier set of name that its last
    // volume still names (numbers above keep, up to the first missing),
    // the highest first.
    void RemoveOldVolumes(const std::string& name, int keep, int oldLast);
    // The last disk number an existing set's last volume names (0 for a
    // single archive or no zip).
    static int LastDiskOf(const std::string& name);
};

class TZipSplitter : public TZipBase {
public:
    TZipSplitter();

    TArchiveSplitter& Splitter() { return FSplitter; }

    std::function<void(const std::string& archive, const std::string& tempFileName, bool& cancel)> OnSplitBegin;
    std::function<void(uint8_t byFile, uint8_t byArchive)> OnSplitProgress;
    std::function<void(int index, const std::string& name)> OnSplitNewVolume;
    std::function<void(const std::string& name, bool& toRecycleBin)> OnSplitDeleteVolume;
    std::function<void(int volumesCreated)> OnSplitEnd;

    TPartType GetPartType() const override { return FSplitter.PartType; }
    void SetPartType(TPartType t) override { FSplitter.PartType = t; }
    int64_t GetPartSize() const override { return FSplitter.PartSize; }
    void SetPartSize(int64_t v) override { FSplitter.SetPartSize(v); }
    bool GetCustomSizeType() const override { return FSplitter.GetCustomSizeType(); }
    void SetCustomSizeType(TCustomSizeType t) override { FSplitter.CustomSizeType = t; }
    std::string GetPartSizeText() const override { return FSplitter.GetVolumeSizeInBytesStr(); }

    void SetArchiveFile(const std::string& name) override;
    void SetArcType(TArcType value) override;
    int Compress() override;

    bool MoveTempFile(TStream32* tempStream, const std::string& archive, bool sameDrive,
                      const std::string& tempName) override;
    void DoTmpFileMoveBegin(const std::string& archive, const std::string& tempName, bool& cancel) override;

private:
    TArchiveSplitter FSplitter;
    bool FSplit = false;
};

}  // namespace telvo::arc
