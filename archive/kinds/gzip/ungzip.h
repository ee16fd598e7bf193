#pragma once
// TUnGZip: extracts or tests the one file a gzip (".gz", ".tgz", ".z") or
// compress (".Z") file carries. Concatenated gzip members all belong to the
// output, each checked against its own trailer. When the data is a tar, it
// may hand the tar on to a TUnTar in the same run (OnNestedTarFile).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/extractor.h"
#include "archive/kinds/gzip/gzipkind.h"

namespace telvo::arc {

class TUnGZip : public TUnBase {
public:
    TUnGZip();

    // Kept for the caller; extraction does not read it.
    TDeleteOptions GzTarDeleteOptions = doAllowUndo;

    void ProcessArchive(TStream32* stream, int arg) override;

    // The output name of a member: name as stored (empty: none stored),
    // archive the archive's file name, text the member's text flag.
    static std::string OutputName(const std::string& storedName, const std::string& archive, bool text);

private:
    bool DecodeGzip(TStream32& s, const TGzMemberHeader& first);
    bool DecodeCompress(TStream32& s);
    // Every decoded byte passes here: the nested-tar question on the first
    // block, then the output (or the temporary tar while testing).
    bool Emit(const uint8_t* data, int n);
    bool Decide(const uint8_t* data, int n);
    bool Flush();
    // Where the checking thread may take over Emit for a block: it writes
    // to out itself (null: nothing to write while testing).
    bool HandOver(THandleStream32*& out) const;
    bool WriteFailed(int error);
    void RunNestedTar(const std::string& tarFile);

    TStream32* FOut = nullptr;
    std::unique_ptr<TStream32> FTempTar;  // the nested tar while testing
    std::string FTempTarName;
    int FTempTarFd = -1;
    bool FDecided = false, FDoUnTar = false;
    std::vector<uint8_t> FPending;  // output held back until the tar question is answered
    int64_t FDone = 0, FPacked = 0;
};

}  // namespace telvo::arc
