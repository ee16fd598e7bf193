#pragma once
// Streams with 64-bit positions, block copies that pump the event loop and
// honour a shared cancel flag, and the store, CRC, deflate and inflate
// filters that sit in front of another stream.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
    // The system refused the read (error: its errno): a read error, never
    // the end of the data.
    explicit EReadError(int error) : EStreamError(std::strerror(error)), FError(error) {}
    // The refusing errno; 0 when the data only ended early.
    int Error() const { return FError; }

private:
    int FError = 0;
};
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
    // The system refused the write (error: its errno, 0 when not known).
    explicit EWriteError(int error) : EStreamError(error ? std::strerror(error) : "Stream write error"), FError(error) {}
    int Error() const { return FError; }

private:
    int FError = 0;
};

class TStream32;
struct TZipKeys;
using TProgressHandler = std::function<void(TStream32* sender)>;

// How a writer or reader hands a filter its accounting.
struct TCodecParams {
    uint32_t CRC = 0xFFFFFFFFu;
    int64_t* BytesLeft = nullptr;
    bool* Cancel = nullptr;
    uint8_t EndOfData = 0;
    uint8_t EncryptMode = 0;  // 4: traditional zip cipher
    TZipKeys* Keys = nullptr;  // mode 4: the entry's key register, owned by the caller
    uint16_t Flags() const { return uint16_t(EndOfData | (EncryptMode << 8)); }
    void SetFlags(uint16_t f) {
        EndOfData = uint8_t(f);
        EncryptMode = uint8_t(f >> 8);
    }
};

class TStream32 {
public:
    virtual ~TStream32() = default;

    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    int64_t Size() { return GetSize(); }

    // Exact reads and writes; a short one raises EReadError / EWriteError.
    void ReadBuffer(void* buffer, int count);
    void WriteBuffer(const void* buffer, int count);

    // Copies count bytes (0: the whole source from its start) in blocks,
    // pumping the event loop and stopping when the cancel flag is set.
    virtual int64_t CopyFrom(TStream32& source, int64_t count);
    virtual void Progress(TStream32* sender);

    TProgressHandler FProgress;
    bool* FActiveCancel = nullptr;
    TProgressHandler FActiveProgress;
    bool* FCancel = nullptr;
    int64_t* FBytesLeft = nullptr;
    TProgressHandler FOnRead;
};

class THandleStream32 : public TStream32 {
public:
    explicit THandleStream32(int handle) : FHandle(handle) {}
    ~THandleStream32() override { FHandle = -1; }

    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return FHandle; }

    int FHandle = -1;

private:
    // The file position as last set by this stream (-1: ask the system), so
    // that asking for it costs no system call.
    int64_t FPos = -1;
};

inline constexpr uint16_t fmCreate = 0xFFFF;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream32 : public THandleStream32 {
public:
    // Never raises: a file that cannot be opened leaves FHandle at -1. A
    // pipe is never opened (its open would wait for a writer): errno ESPIPE.
    TFileStream32(const std::string& fileName, uint16_t mode);
    ~TFileStream32() override;
    bool IsOpen() const { return FHandle >= 0; }
    int64_t CopyTo(TStream32& target, int64_t count);
    const std::string& FileName() const { return FFileName; }

protected:
    // Takes over an open handle (closed with the stream).
    void Adopt(int handle, const std::string& fileName) {
        FHandle = handle;
        FFileName = fileName;
    }

private:
    std::string FFileName;
};

// Reads a file through a block buffer with positioned reads: headers of a
// few bytes each cost no system call, seeking costs none, and the size is
// taken once. The file is read-only to it and the handle stays the caller's.
class TBufferedFileReader : public TStream32 {
public:
    static constexpr int kBlock = 65536;
    explicit TBufferedFileReader(int handle);
    int Read(void* buffer, int count) override;
    int Write(const void*, int) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }

private:
    int FHandle;
    int64_t FSize = 0;
    int64_t FPos = 0;
    int64_t FBufStart = 0;
    int FBufLen = 0;
    // No larger than the file and left unset: a small file leaves the heap
    // small (a later large allocation then maps fresh pages instead of
    // clearing freed ones).
    int FBlock = kBlock;
    std::unique_ptr<uint8_t[]> FBuf;
};

// Copies count bytes from inPos of one file to outPos of another through a
// buffer; answers the bytes copied (fewer at the source's end) or -1 with
// errno set. Neither file's position moves.
int64_t CopyFileBytes(int in, int64_t inPos, int out, int64_t outPos, int64_t count);

// How header readers read: the bytes the stream gave. A stream that fails
// only ends the data early: the reader reports the header it leaves cut. A
// read the system refused, and what is no std::exception (a job's cancel),
// travel on, to be reported once by the component (TZipCommon::CurrentFailure).
int ReadOrShort(TStream32& stream, void* buffer, int count);

class TCustomMemoryStream32 : public TStream32 {
public:
    void SetPointer(uint8_t* memory, int32_t size) {
        FMemory = memory;
        FSize = size;
    }
    int Read(void* buffer, int count) override;
    int Write(const void*, int) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }
    uint8_t* Memory() const { return FMemory; }

    uint8_t* FMemory = nullptr;
    int32_t FSize = 0;
    int32_t FPosition = 0;
};

class TMemoryStream32 : public TCustomMemoryStream32 {
public:
    ~TMemoryStream32() override { Clear(); }
    int Write(const void* buffer, int count) override;
    void SetSize(int64_t newSize) override;
    void Clear();

protected:
    virtual void Realloc(int32_t& newCapacity);
    void SetCapacity(int32_t newCapacity);
    int32_t FCapacity = 0;
};

// A block of TBlockBuffer::kSize bytes, not zeroed, reused by the thread's
// next copy or filter instead of allocated anew.
class TBlockBuffer {
public:
    static constexpr int kSize = 131072;
    TBlockBuffer();
    ~TBlockBuffer();
    TBlockBuffer(const TBlockBuffer&) = delete;
    TBlockBuffer& operator=(const TBlockBuffer&) = delete;
    uint8_t* data() const { return FData; }

private:
    uint8_t* FData;
};

// Common base of the four filters.
class TCustomStream : public TStream32 {
public:
    explicit TCustomStream(TStream32* strm);
    ~TCustomStream() override;

    uint8_t FCrcWidth = 32;
    uint8_t* FBuffer = nullptr;
    uint8_t FEncryptMode = 0;
    TStream32* FStrm = nullptr;
    int64_t FStrmPos = 0;
    z_stream FZRec{};
    TCodecParams Params;

    static constexpr int kBufferSize = 131070;

protected:
    void RestoreStrmPos();

private:
    TBlockBuffer FBlock;
};

// Deflate filter: what is written is compressed into FStrm.
class TCompressStream : public TCustomStream {
public:
    TCompressStream(TStream32* strm, TDeflateType level, int windowBits);
    ~TCompressStream() override;

    int Read(void*, int) override { return -1; }
    int Write(const void* buffer, int count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    virtual void InitDeflate(TDeflateType level, int windowBits);
    virtual void DeflateInput();
    virtual void FinishDeflate();
    uint64_t TotalIn() const { return FZ ? FZ->total_in : FZRec.total_in; }

private:
    void FlushBuffer(int bytes);
    void ReleaseDeflate(bool reuse);
    // The deflate state, taken from the thread's spare ones when one was
    // set up for the same level and window (FZRec stays unused).
    z_stream* FZ = nullptr;
    int FLevel = 0;
    int FWindowBits = 0;
    bool FActive = false;
    bool FOwnCancel = false;
};

// Inflate filter: reads decompress from FStrm.
class TDecompressStream : public TCustomStream {
public:
    // Mode 4 deciphers with keys, which the caller owns and keeps alive.
    TDecompressStream(TStream32* strm, int windowBits, uint8_t encryptMode, TZipKeys* keys = nullptr);
    ~TDecompressStream() override;

    // Answers the bytes produced, or a negative zlib code: -5 when the
    // source ran dry first (replace FStrm, zero FStrmPos and read on).
    int32_t ReadBlock(void* buffer, int inCount, int outCount);
    int Read(void* buffer, int count) override { return ReadBlock(buffer, count, count); }
    int Write(const void*, int) override { return -1; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Continue on another source (the next volume) with the same state.
    void ReplaceSource(TStream32* strm) {
        FStrm = strm;
        FStrmPos = 0;
    }

    virtual void InflateReset();
    virtual void InflateEnd();
    virtual void InflateInit(int windowBits);

private:
    bool FActive = false;
};

// CRC filter: computes the CRC of a source inside its constructor.
class TCalcStreamCRC : public TCustomStream {
public:
    TCalcStreamCRC(TStream32& source, TProgressHandler progress, bool* cancel,
                   const TCodecParams& params, uint8_t crcWidth, int64_t count);
    int Read(void*, int) override { return -1; }
    int Write(const void* buffer, int count) override;
    int64_t Seek(int64_t, TSeekOrigin) override { return -1; }
    uint32_t FCrc = 0;

private:
    TStream32* FSource;
};

// Copy filter: stores data unchanged while computing its CRC or enciphering it.
class TStoreStream : public TCustomStream {
public:
    TStoreStream(TStream32* strm, const TCodecParams& params, uint8_t crcWidth);
    int Read(void*, int) override { return -1; }
    int Write(const void* buffer, int count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t CopySource(TStream32& source);
    virtual int64_t StoreCopyFrom(TStream32& source, int64_t count);

    uint8_t FStoreEncrypt = 0;
    bool* FStoreCancel = nullptr;
    TProgressHandler FStoreProgress;
    TStream32* FSourceRef = nullptr;
    uint32_t Crc() const { return Params.CRC; }
};

// Reads count bytes at pos; false when fewer are there. The kinds' header
// readers take their bytes this way, from a stream or from memory.
using TReadAt = std::function<bool(int64_t pos, uint8_t* buffer, size_t count)>;
TReadAt StreamReadAt(TStream32& s);

// The CRC-32 register of a whole source before its final inversion.
uint32_t CalcStreamCrc(TStream32& source, const TCodecParams& params, bool* cancel,
                       TProgressHandler progress, int64_t count);

// Compresses the whole of source into target; false when cancelled.
bool DeflateToStream(TStream32& source, TStream32& target, const TCodecParams& params,
                     uint32_t& crc, TDeflateType type, TProgressHandler progress,
                     int windowBits = -15);

int DeflateLevel(TDeflateType type);

}  // namespace telvo::arc
