#pragma once
// The fields of the entry at hand that listers fill before each OnRead and
// that a kind's listing walk reads from its headers.

#include <cstdint>
#include <string>

#include "archive/engine/arcutil.h"

namespace telvo::arc {

struct TCurrentEntry {
    std::string FileName;
    TDateTime FileDate = kDosEpochDate;
    int64_t PackedSize = 0;
    int64_t UnpackedSize = 0;
    uint8_t CompressionRatio = 0;
    uint32_t FileCRC = 0;
    bool Encrypted = false;
    std::string MethodName;
    uint16_t MethodNumber = 0;
    uint16_t VersionMadeBy = 0;
    uint16_t VersionNeeded = 0;
    uint16_t InternalAttr = 0;
    uint32_t ExternalAttr = 0;
    // The Unix mode stored for the entry by an archive made on Unix; 0 when
    // it stores none.
    uint32_t UnixMode = 0;
    std::string EntryVolume;
    std::string FileComment;
    // A symbolic or hard link, not a file of its own; its target as stored,
    // empty where the kind keeps it packed with the entry's data.
    bool Link = false;
    std::string LinkTarget;

    // The state at the start of a walk; EntryVolume is the walker's to set.
    void ClearEntry() {
        FileName.clear();
        FileDate = kDosEpochDate;
        PackedSize = UnpackedSize = 0;
        CompressionRatio = 0;
        FileCRC = 0;
        Encrypted = false;
        MethodName.clear();
        MethodNumber = VersionMadeBy = VersionNeeded = InternalAttr = 0;
        ExternalAttr = UnixMode = 0;
        FileComment.clear();
        Link = false;
        LinkTarget.clear();
    }
};

}  // namespace telvo::arc
