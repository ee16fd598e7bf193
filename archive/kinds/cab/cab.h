#pragma once
// Cabinet files: TUnCab extracts and tests them (following a set across
// cabinets), TMakeCab writes one from a file scan. Both drive the cabinet
// library's calls (cabinetdll.h); its file operations go through
// TStreamCabinetFileHandler, which keeps the open files as engine streams.
//
//   TUnCab u;
//   u.SetArchiveFile("set1.cab");
//   u.SetExtractDir(out);
//   u.OnNextVolume = ...;          // asked for each next cabinet of a set
//   int n = u.Extract();
//
// The library is injectable (Library); a missing one makes every run report
// 25261 and do nothing.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"
#include "archive/kinds/cab/cabinetdll.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

class ECabinetError : public E_RAISE {
public:
    ECabinetError(int code, int type);
    int ErrorCode, ErrorType;
};

// File operations handed to the cabinet library; the handle is the open
// file's descriptor.
class TCabinetFileHandler {
public:
    virtual ~TCabinetFileHandler() = default;
    virtual cabinet::INT_PTR CabOpen(const std::string& name, int openFlags, int shareMode, int& err) = 0;
    virtual uint32_t CabRead(cabinet::INT_PTR hf, void* buffer, uint32_t count, int& err) = 0;
    virtual uint32_t CabWrite(cabinet::INT_PTR hf, const void* buffer, uint32_t count, int& err) = 0;
    virtual int CabClose(cabinet::INT_PTR hf, int& err) = 0;
    virtual int64_t CabSeek(cabinet::INT_PTR hf, int64_t distance, int origin, int& err) = 0;
    virtual int CabDelete(const std::string& name, int& err) = 0;
};

class TStreamCabinetFileHandler : public TCabinetFileHandler {
public:
    cabinet::INT_PTR CabOpen(const std::string& name, int openFlags, int shareMode, int& err) override;
    uint32_t CabRead(cabinet::INT_PTR hf, void* buffer, uint32_t count, int& err) override;
    uint32_t CabWrite(cabinet::INT_PTR hf, const void* buffer, uint32_t count, int& err) override;
    int CabClose(cabinet::INT_PTR hf, int& err) override;
    int64_t CabSeek(cabinet::INT_PTR hf, int64_t distance, int origin, int& err) override;
    int CabDelete(const std::string& name, int& err) override;
    int OpenCount() const { return int(FFiles.size()); }
    // The cabinet of a self-extractor starts at offset of the file of that
    // name: opened for reading, the file shows the library the cabinet
    // alone. Cabinet offsets count from the cabinet's own start.
    void SetCabinetStart(const std::string& name, int64_t offset) {
        FStartName = name;
        FStartOffset = offset;
    }

private:
    std::map<cabinet::INT_PTR, std::unique_ptr<TFileStream32>> FFiles;
    std::map<cabinet::INT_PTR, int64_t> FStarts;  // handles of such a file
    std::string FStartName;
    int64_t FStartOffset = 0;
};

class TUnCab : public TUnBase {
public:
    TUnCab();
    ~TUnCab() override;

    std::shared_ptr<const cabinet::TCabinetDll> Library = cabinet::CabinetDll();

    void ProcessArchive(TStream32* stream, int arg) override;

protected:
    // The library's notices, in the order the library raises them.
    virtual cabinet::INT_PTR CabinetInfo(cabinet::FDINOTIFICATION& n);
    virtual cabinet::INT_PTR CopyFile(cabinet::FDINOTIFICATION& n);
    virtual cabinet::INT_PTR CloseFileInfo(cabinet::FDINOTIFICATION& n);
    virtual cabinet::INT_PTR NextCabinet(cabinet::FDINOTIFICATION& n);

private:
    cabinet::INT_PTR Notify(cabinet::FDINOTIFICATIONTYPE type, cabinet::FDINOTIFICATION& n);
    void JudgeError();
    void EndOpenOutput();

    TStreamCabinetFileHandler FHandler;
    cabinet::HFDI FContext = nullptr;
    std::shared_ptr<const cabinet::TCabinetDll> FContextLibrary;
    cabinet::ERF FErf;
    std::unique_ptr<TStream32> FOut;
    int64_t FFileSize = 0;
    int64_t FWritten = 0;
    int FFileResult = 0;  // 1 skip, 2 extract
    std::exception_ptr FRaised;  // what the write callback could not throw
    bool FListing = false;
    // The listing pass's entries, matched once their code page is known.
    struct TListed {
        std::string Raw;
        uint16_t Attribs;
        int64_t Size;
        uint32_t DosDate;
    };
    std::vector<TListed> FListed;
    bool FFirstInfo = true;
    std::string FNextCab, FNextDisk, FCabPath;
    uint16_t FSetId = 0, FCabIndex = 0;
    bool FBrokenSet = false;
    std::map<std::string, std::string> FChosenVolumes;  // next cabinet name (upper case) -> file
};

enum TCompressionType : uint8_t { ctStore, ctMsZip, ctLzx };

class TCabInterface : public TCompBase {
public:
    virtual bool GetNextCabinet(cabinet::CCAB& params, std::string& newCabName, uint32_t previousEstimate,
                                bool& abort);
    virtual void GetTempFileName(std::string& name, bool& ok);
    virtual cabinet::INT_PTR GetOpenInfo(const std::string& name, uint16_t& date, uint16_t& time,
                                         uint16_t& attributes, cabinet::INT_PTR& handle, int& err);

protected:
    TStreamCabinetFileHandler FHandler;
};

class TMakeCab : public TCabInterface {
public:
    TMakeCab();
    ~TMakeCab() override;

    std::shared_ptr<const cabinet::TCabinetDll> Library = cabinet::CabinetDll();

    bool FailOnIncompressible = true;
    TCompressionType QuantumType = ctMsZip;
    int LzxLevel() const { return FLzxLevel; }
    void SetLzxLevel(int v) { FLzxLevel = v < 15 ? 15 : v > 21 ? 21 : v; }
    int QuantumLevel() const { return FQuantumLevel; }
    void SetQuantumLevel(int v) { FQuantumLevel = v < 1 ? 1 : v > 7 ? 7 : v; }
    int QuantumMemory() const { return FQuantumMemory; }
    void SetQuantumMemory(int v) { FQuantumMemory = v < 10 ? 10 : v > 21 ? 21 : v; }
    std::function<void(cabinet::CCAB& params, std::string& newCabFileName, uint32_t previousEstimate,
                       bool& abortCreation)> OnGetNextCabinet;

    // The method text and number of the last file added.
    std::string MethodName;
    int MethodNumber = 0;

    void SetArcType(TArcType) override { ArcType = atCab; }
    bool WriteArchive(TCompHeaderObj& list) override;
    bool CompressFile(TStream32& newStream, int index, TCompHeaderObj& list) override;
    bool GetNextCabinet(cabinet::CCAB& params, std::string& newCabName, uint32_t previousEstimate,
                        bool& abort) override;
    int GetHeadSize() override { return 36; }
    int GetLocalHeadSize() override { return 36; }
    uint8_t* GetHeadPtr() override { return FHeader; }
    bool WriteDirectory(TStream32&, TCompHeaderObj&) override { return true; }
    // The compression type FCIAddFile gets for the current settings.
    uint16_t CompressionType() const;

private:
    void ListCabinet();
    cabinet::HFCI FContext = nullptr;
    cabinet::ERF FErf;
    cabinet::CCAB FParams;
    bool FNewArchive = true;
    int FLzxLevel = 21, FQuantumLevel = 7, FQuantumMemory = 21;
    uint8_t FHeader[36] = {};
};

}  // namespace telvo::arc
