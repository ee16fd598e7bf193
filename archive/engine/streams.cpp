#include "archive/engine/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "archive/engine/arcutil.h"
#include "archive/engine/messages.h"
#include "archive/engine/zipcrypt.h"

namespace telvo::arc {

namespace {
constexpr int kCopyBlock = 131072;
constexpr int kStoreBlock = 102400;

// Enciphering without a key register would write plain data marked as
// enciphered.
TZipKeys& CipherKeys(const TCodecParams& params) {
    if (!params.Keys) throw EStreamError("no cipher keys for an enciphered stream");
    return *params.Keys;
}

void UpdateCrcByWidth(uint8_t width, const void* buf, long count, uint32_t& crc) {
    if (width == 32)
        UpdateCrc32(buf, count, crc);
    else if (width == 16)
        UpdateCrc16(buf, count, crc);
}

// Spare blocks and deflate states of this thread. Setting up fresh ones per
// entry (allocation, zeroing, page faults, heap trimming) cost as much as a
// tenth of writing an archive of small files. The flags outlive the pools, so
// a stream destroyed after them at thread exit frees instead.
constexpr size_t kSpareBlocks = 4;
thread_local bool tBlocksGone = false;
struct TSpareBlocks {
    uint8_t* Blocks[kSpareBlocks] = {};
    size_t Count = 0;
    ~TSpareBlocks() {
        for (size_t i = 0; i < Count; ++i) std::free(Blocks[i]);
        tBlocksGone = true;
    }
};
thread_local TSpareBlocks tBlocks;

struct TSpareDeflate {
    z_stream* Z = nullptr;
    int Level = 0;
    int WindowBits = 0;
};
constexpr size_t kSpareDeflates = 2;
thread_local bool tDeflatesGone = false;
struct TSpareDeflates {
    TSpareDeflate Items[kSpareDeflates];
    size_t Count = 0;
    ~TSpareDeflates() {
        for (size_t i = 0; i < Count; ++i) {
            deflateEnd(Items[i].Z);
            delete Items[i].Z;
        }
        tDeflatesGone = true;
    }
};
thread_local TSpareDeflates tDeflates;

void FreeDeflate(z_stream* z) {
    deflateEnd(z);
    delete z;
}
}  // namespace

TBlockBuffer::TBlockBuffer() {
    if (!tBlocksGone && tBlocks.Count > 0) {
        FData = tBlocks.Blocks[--tBlocks.Count];
        return;
    }
    FData = static_cast<uint8_t*>(std::malloc(kSize));
    if (!FData) throw std::bad_alloc();
}

TBlockBuffer::~TBlockBuffer() {
    if (!tBlocksGone && tBlocks.Count < kSpareBlocks)
        tBlocks.Blocks[tBlocks.Count++] = FData;
    else
        std::free(FData);
}

int DeflateLevel(TDeflateType type) {
    switch (type) {
        case dtDeflateS: return 0;
        case dtDeflateF: return 1;
        case dtDeflateN: return -1;
        case dtDeflateX: return 9;
    }
    return -1;
}

// ---- TStream32 -------------------------------------------------------------

int64_t TStream32::GetSize() {
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream32::SetSize(int64_t) {}

void TStream32::ReadBuffer(void* buffer, int count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream32::WriteBuffer(const void* buffer, int count) {
    if (count == 0) return;
    errno = 0;
    if (Write(buffer, count) != count) throw EWriteError(errno);
}

int64_t TStream32::CopyFrom(TStream32& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    bool ownCancel = false;
    FActiveCancel = FCancel ? FCancel : &ownCancel;
    FActiveProgress = FProgress;
    TBlockBuffer buf;
    int64_t copied = 0;
    while (count > 0 && !*FActiveCancel) {
        const int n = int(std::min<int64_t>(count, kCopyBlock));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        count -= n;
        copied += n;
    }
    FActiveCancel = nullptr;
    return copied;
}

void TStream32::Progress(TStream32* sender) {
    if (sender && sender->FActiveProgress) sender->FActiveProgress(sender);
}

// ---- handle and file streams ----------------------------------------------

int THandleStream32::Read(void* buffer, int count) {
    if (FHandle < 0 || count <= 0) return 0;
    int total = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (total < count) {
        ssize_t n = ::read(FHandle, p + total, size_t(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            FPos = -1;
            throw EReadError(error);
        }
        if (n == 0) break;
        total += int(n);
    }
    if (FPos >= 0) FPos += total;
    if (total > 0 && FOnRead) {
        if (FBytesLeft) *FBytesLeft -= count;
        FOnRead(this);
    }
    return total;
}

int THandleStream32::Write(const void* buffer, int count) {
    if (FHandle < 0 || count <= 0) return 0;
    int total = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (total < count) {
        ssize_t n = ::write(FHandle, p + total, size_t(count - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += int(n);
    }
    if (FPos >= 0) FPos += total;
    return total;
}

int64_t THandleStream32::Seek(int64_t offset, TSeekOrigin origin) {
    if (FHandle < 0) {
        FPos = -1;  // a handle opened later starts where the system says
        return -1;
    }
    if (origin == soCurrent && offset == 0 && FPos >= 0) return FPos;
    if (origin == soBeginning && offset == FPos) return FPos;
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    FPos = int64_t(::lseek(FHandle, off_t(offset), whence));
    return FPos;
}

int64_t THandleStream32::GetSize() {
    struct stat st {};
    if (FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISREG(st.st_mode)) return int64_t(st.st_size);
    return TStream32::GetSize();
}

void THandleStream32::SetSize(int64_t newSize) {
    Seek(newSize, soBeginning);
    if (FHandle < 0 || ::ftruncate(FHandle, off_t(newSize)) != 0)
        throw std::system_error(errno, std::generic_category(), "SetSize");
}

TBufferedFileReader::TBufferedFileReader(int handle) : FHandle(handle) {
    struct stat st {};
    if (FHandle >= 0 && ::fstat(FHandle, &st) == 0) FSize = int64_t(st.st_size);
    FBlock = int(std::clamp<int64_t>(FSize, 4096, kBlock));
    FBuf = std::make_unique_for_overwrite<uint8_t[]>(size_t(FBlock));
}

int TBufferedFileReader::Read(void* buffer, int count) {
    if (FHandle < 0 || count <= 0 || FPos < 0) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    int total = 0;
    while (total < count) {
        if (FPos >= FBufStart && FPos < FBufStart + FBufLen) {
            const int at = int(FPos - FBufStart);
            const int n = std::min(count - total, FBufLen - at);
            std::memcpy(p + total, FBuf.get() + at, size_t(n));
            total += n;
            FPos += n;
            continue;
        }
        // What the buffer would not hold goes straight to the caller.
        const bool direct = count - total >= FBlock;
        uint8_t* into = direct ? p + total : FBuf.get();
        const size_t want = direct ? size_t(count - total) : size_t(FBlock);
        ssize_t n;
        do {
            n = ::pread(FHandle, into, want, off_t(FPos));
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw EReadError(errno);
        if (n == 0) break;
        if (direct) {
            total += int(n);
            FPos += n;
        } else {
            FBufStart = FPos;
            FBufLen = int(n);
        }
    }
    return total;
}

int64_t TBufferedFileReader::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPos : FSize;
    if (base + offset < 0) return -1;
    FPos = base + offset;
    return FPos;
}

int ReadOrShort(TStream32& stream, void* buffer, int count) {
    try {
        return std::max(stream.Read(buffer, count), 0);
    } catch (const EReadError& e) {
        if (e.Error() != 0) throw;
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int64_t CopyFileBytes(int in, int64_t inPos, int out, int64_t outPos, int64_t count) {
    TBlockBuffer buf;
    int64_t done = 0;
    while (done < count) {
        const size_t want = size_t(std::min<int64_t>(count - done, TBlockBuffer::kSize));
        ssize_t got;
        do {
            got = ::pread(in, buf.data(), want, off_t(inPos + done));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t w = ::pwrite(out, buf.data() + put, size_t(got - put), off_t(outPos + done + put));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                return -1;
            }
            put += w;
        }
        done += got;
    }
    return done;
}

TFileStream32::TFileStream32(const std::string& fileName, uint16_t mode)
    : THandleStream32(-1), FFileName(fileName) {
    if (mode == fmCreate) {
        FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        const int access = mode & 3;
        const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
        // Opened without waiting, then looked at: a pipe under the name
        // would otherwise hold the open until something writes to it.
        FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISFIFO(st.st_mode)) {
            ::close(FHandle);
            FHandle = -1;
            errno = ESPIPE;
        } else if (FHandle >= 0 && !S_ISREG(st.st_mode)) {
            // A regular file reads and writes alike either way.
            ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
        }
    }
}

TFileStream32::~TFileStream32() {
    if (FHandle >= 0 && ::close(FHandle) == 0) FHandle = -1;
    FHandle = -1;
}

int64_t TFileStream32::CopyTo(TStream32& target, int64_t count) {
    const int64_t pos = Position();
    count = std::min(count, GetSize() - pos);
    TBlockBuffer buf;
    int64_t copied = 0;
    while (count > 0) {
        const int n = int(std::min<int64_t>(count, kCopyBlock));
        ReadBuffer(buf.data(), n);
        target.WriteBuffer(buf.data(), n);
        count -= n;
        copied += n;
    }
    target.SetPosition(0);
    return copied;
}

// ---- memory streams -------------------------------------------------------

int TCustomMemoryStream32::Read(void* buffer, int count) {
    if (FPosition < 0 || count <= 0) return 0;
    const int64_t avail = int64_t(FSize) - FPosition;
    if (avail <= 0) return 0;
    const int n = int(std::min<int64_t>(count, avail));
    std::memcpy(buffer, FMemory + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int64_t TCustomMemoryStream32::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning: FPosition = int32_t(offset); break;
        case soCurrent: FPosition = int32_t(FPosition + offset); break;
        case soEnd: FPosition = int32_t(FSize + offset); break;
    }
    return FPosition;
}

int TMemoryStream32::Write(const void* buffer, int count) {
    if (FPosition < 0 || count < 0) return 0;
    const int64_t end = int64_t(FPosition) + count;
    if (end <= 0 || end > INT32_MAX) return 0;
    if (end > FSize) {
        if (end > FCapacity) SetCapacity(int32_t(end));
        FSize = int32_t(end);
    }
    std::memcpy(FMemory + FPosition, buffer, size_t(count));
    FPosition = int32_t(end);
    return count;
}

void TMemoryStream32::SetSize(int64_t newSize) {
    if (newSize < 0 || newSize > INT32_MAX) throw EStreamError(ArcMessage(msg::OutOfMemoryExpanding));
    const int32_t old = FPosition;
    SetCapacity(int32_t(newSize));
    FSize = int32_t(newSize);
    if (old > FSize) Seek(0, soEnd);
}

void TMemoryStream32::Clear() {
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

void TMemoryStream32::SetCapacity(int32_t newCapacity) {
    Realloc(newCapacity);
    FCapacity = newCapacity;
}

void TMemoryStream32::Realloc(int32_t& newCapacity) {
    constexpr int32_t kDelta = 8192;
    if (newCapacity > 0 && newCapacity != FSize)
        newCapacity = int32_t((int64_t(newCapacity) + (kDelta - 1)) & ~int64_t(kDelta - 1));
    if (newCapacity == FCapacity) return;
    if (newCapacity == 0) {
        std::free(FMemory);
        FMemory = nullptr;
        return;
    }
    void* p = std::realloc(FMemory, size_t(newCapacity));
    if (!p) throw EStreamError(ArcMessage(msg::OutOfMemoryExpanding));
    FMemory = static_cast<uint8_t*>(p);
}

// ---- filters --------------------------------------------------------------

TCustomStream::TCustomStream(TStream32* strm) : FStrm(strm) {
    static_assert(kBufferSize <= TBlockBuffer::kSize);
    FStrmPos = strm ? strm->Position() : 0;
    FBuffer = FBlock.data();
}

TCustomStream::~TCustomStream() = default;

void TCustomStream::RestoreStrmPos() {
    if (FStrm && FStrm->Position() != FStrmPos) FStrm->SetPosition(FStrmPos);
}

TCompressStream::TCompressStream(TStream32* strm, TDeflateType level, int windowBits)
    : TCustomStream(strm) {
    Params.CRC = kCrc32Start;
    Params.Cancel = &FOwnCancel;
    InitDeflate(level, windowBits);
}

TCompressStream::~TCompressStream() {
    if (FZ) {
        FZ->next_in = nullptr;
        FZ->avail_in = 0;
    }
    try {
        FinishDeflate();
    } catch (...) {
        // A failed final write leaves a truncated entry, which the caller's
        // size and CRC checks report; a destructor must not throw.
        ReleaseDeflate(false);
    }
}

void TCompressStream::InitDeflate(TDeflateType level, int windowBits) {
    ReleaseDeflate(false);
    FLevel = DeflateLevel(level);
    FWindowBits = windowBits;
    // A reset state writes exactly what a new one would.
    if (!tDeflatesGone) {
        for (size_t i = 0; i < tDeflates.Count; ++i) {
            TSpareDeflate& d = tDeflates.Items[i];
            if (d.Level != FLevel || d.WindowBits != FWindowBits) continue;
            z_stream* z = d.Z;
            d = tDeflates.Items[--tDeflates.Count];
            if (deflateReset(z) != Z_OK) {
                FreeDeflate(z);
                break;
            }
            FZ = z;
            break;
        }
    }
    if (!FZ) {
        auto z = std::make_unique<z_stream>();
        if (deflateInit2(z.get(), FLevel, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EStreamError("deflate initialisation failed");
        FZ = z.release();
    }
    FZ->next_out = FBuffer;
    FZ->avail_out = kBufferSize;
    FActive = true;
}

void TCompressStream::ReleaseDeflate(bool reuse) {
    FActive = false;
    if (!FZ) return;
    z_stream* z = FZ;
    FZ = nullptr;
    FZRec.total_in = z->total_in;
    FZRec.total_out = z->total_out;
    if (reuse && !tDeflatesGone) {
        if (tDeflates.Count == kSpareDeflates) {
            FreeDeflate(tDeflates.Items[0].Z);
            tDeflates.Items[0] = tDeflates.Items[--tDeflates.Count];
        }
        z->next_in = z->next_out = nullptr;
        z->avail_in = z->avail_out = 0;
        tDeflates.Items[tDeflates.Count++] = TSpareDeflate{z, FLevel, FWindowBits};
        return;
    }
    FreeDeflate(z);
}

void TCompressStream::FlushBuffer(int bytes) {
    if (bytes <= 0) return;
    if (Params.EncryptMode == 4) CipherKeys(Params).EncryptBuffer(FBuffer, bytes);
    FStrm->WriteBuffer(FBuffer, bytes);
    FStrmPos = FStrm->Position();
}

int TCompressStream::Write(const void* buffer, int count) {
    if (!FZ) return 0;
    FZ->next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    FZ->avail_in = uInt(count);
    RestoreStrmPos();
    DeflateInput();
    return count;
}

void TCompressStream::DeflateInput() {
    while (FZ && FZ->avail_in > 0 && !(Params.Cancel && *Params.Cancel)) {
        const Bytef* before = FZ->next_in;
        const int rc = deflate(FZ, Z_NO_FLUSH);
        const long consumed = long(FZ->next_in - before);
        if (Params.EncryptMode == 0) UpdateCrc32(before, consumed, Params.CRC);
        if (Params.BytesLeft) *Params.BytesLeft -= consumed;
        if (rc < 0 && rc != Z_BUF_ERROR) throw EStreamError("deflate failed");
        if (FZ->avail_out == 0) {
            FlushBuffer(kBufferSize);
            FZ->next_out = FBuffer;
            FZ->avail_out = kBufferSize;
        }
        Progress(this);
    }
}

void TCompressStream::FinishDeflate() {
    if (!FActive || !FZ) return;
    RestoreStrmPos();
    FZ->next_in = nullptr;
    FZ->avail_in = 0;
    bool ended = false;
    try {
        for (;;) {
            const int rc = deflate(FZ, Z_FINISH);
            if (rc < 0 && rc != Z_BUF_ERROR) break;
            if (rc == Z_STREAM_END) ended = true;
            if (rc == Z_STREAM_END || FZ->avail_out != 0) break;
            FlushBuffer(kBufferSize);
            FZ->next_out = FBuffer;
            FZ->avail_out = kBufferSize;
        }
        if (FZ->avail_out < uInt(kBufferSize)) FlushBuffer(kBufferSize - int(FZ->avail_out));
    } catch (...) {
        ReleaseDeflate(false);
        throw;
    }
    // Only a state that ended its stream cleanly is handed on.
    ReleaseDeflate(ended);
}

int64_t TCompressStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == soCurrent) return int64_t(TotalIn());
    return -1;
}

TDecompressStream::TDecompressStream(TStream32* strm, int windowBits, uint8_t encryptMode, TZipKeys* keys)
    : TCustomStream(strm) {
    FEncryptMode = encryptMode;
    Params.Keys = keys;
    if (encryptMode == 4) CipherKeys(Params);
    FZRec.next_in = FBuffer;
    FZRec.avail_in = 0;
    InflateInit(windowBits);
}

TDecompressStream::~TDecompressStream() {
    try {
        if (FStrm && FZRec.avail_in > 0) FStrm->Seek(-int64_t(FZRec.avail_in), soCurrent);
    } catch (...) {
        // Handing unread input back is a courtesy to the next reader, which
        // reports its own failure to read there; a destructor must not throw.
    }
    InflateEnd();
}

void TDecompressStream::InflateInit(int windowBits) {
    if (inflateInit2(&FZRec, windowBits) != Z_OK) throw EStreamError("inflate initialisation failed");
    FActive = true;
}

void TDecompressStream::InflateReset() { inflateReset(&FZRec); }

void TDecompressStream::InflateEnd() {
    if (FActive) inflateEnd(&FZRec);
    FActive = false;
}

int32_t TDecompressStream::ReadBlock(void* buffer, int inCount, int outCount) {
    if (outCount <= 0) return 0;
    FZRec.next_out = static_cast<Bytef*>(buffer);
    FZRec.avail_out = uInt(outCount);
    RestoreStrmPos();
    while (FZRec.avail_out > 0) {
        bool dry = false;
        if (FZRec.avail_in == 0) {
            const int want = std::clamp(inCount, 1, kBufferSize);
            const int n = FStrm ? FStrm->Read(FBuffer, want) : 0;
            FStrmPos = FStrm ? FStrm->Position() : 0;
            if (n > 0) {
                if (FEncryptMode == 4) CipherKeys(Params).DecryptBuffer(FBuffer, n);
                FZRec.next_in = FBuffer;
                FZRec.avail_in = uInt(n);
                Progress(this);
            } else {
                dry = true;
            }
        }
        // With the input used up zlib may still hold output (the end of a
        // long match, bits of the last block): drain it before answering
        // that input is missing.
        const uInt room = FZRec.avail_out;
        const int rc = inflate(&FZRec, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            Params.EndOfData = 1;
            break;
        }
        if (rc < 0 && rc != Z_BUF_ERROR) return rc;
        if (dry && FZRec.avail_out == room) return Z_BUF_ERROR;
    }
    return int32_t(outCount - int(FZRec.avail_out));
}

int64_t TDecompressStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == soBeginning) {
        InflateReset();
        FZRec.next_in = FBuffer;
        FZRec.avail_in = 0;
        Params.EndOfData = 0;
        if (FStrm) FStrm->SetPosition(0);
        FStrmPos = 0;
        return 0;
    }
    int64_t skip = -1;
    if (origin == soCurrent && offset >= 0) skip = offset;
    if (origin == soBeginning && offset > int64_t(FZRec.total_out)) skip = offset - int64_t(FZRec.total_out);
    if (skip > 0) {
        uint8_t tmp[4096];
        while (skip > 0 && !Params.EndOfData) {
            const int n = ReadBlock(tmp, 4096, int(std::min<int64_t>(skip, 4096)));
            if (n <= 0) break;
            skip -= n;
        }
    }
    return int64_t(FZRec.total_out);
}

TCalcStreamCRC::TCalcStreamCRC(TStream32& source, TProgressHandler progress, bool* cancel,
                               const TCodecParams& params, uint8_t crcWidth, int64_t count)
    : TCustomStream(nullptr), FSource(&source) {
    Params = params;
    FCrcWidth = crcWidth;
    FCrc = crcWidth == 32 ? kCrc32Start : 0;
    FCancel = cancel;
    FProgress = progress;
    source.FActiveProgress = progress;
    CopyFrom(source, count);
}

int TCalcStreamCRC::Write(const void* buffer, int count) {
    UpdateCrcByWidth(FCrcWidth, buffer, count, FCrc);
    if (FSource->FActiveProgress) {
        if (Params.BytesLeft) *Params.BytesLeft -= count;
        Progress(FSource);
    }
    return count;
}

uint32_t CalcStreamCrc(TStream32& source, const TCodecParams& params, bool* cancel,
                       TProgressHandler progress, int64_t count) {
    TCalcStreamCRC calc(source, std::move(progress), cancel, params, 32, count);
    source.SetPosition(0);
    return calc.FCrc;
}

TStoreStream::TStoreStream(TStream32* strm, const TCodecParams& params, uint8_t crcWidth)
    : TCustomStream(strm) {
    Params = params;
    FCrcWidth = crcWidth;
    FStoreEncrypt = params.EncryptMode;
    FStoreCancel = params.Cancel;
    if (FStoreEncrypt == 0) Params.CRC = crcWidth == 32 ? kCrc32Start : 0;
    if (FStoreEncrypt == 4) CipherKeys(Params);
}

int TStoreStream::Write(const void* buffer, int count) {
    if (FStoreEncrypt == 0)
        UpdateCrcByWidth(FCrcWidth, buffer, count, Params.CRC);
    else if (FStoreEncrypt == 4)
        CipherKeys(Params).EncryptBuffer(static_cast<uint8_t*>(const_cast<void*>(buffer)), count);
    if (Params.BytesLeft) *Params.BytesLeft -= count;
    FStrm->WriteBuffer(buffer, count);
    if (FSourceRef) Progress(FSourceRef);
    return count;
}

int64_t TStoreStream::Seek(int64_t offset, TSeekOrigin origin) {
    return offset == 0 && origin == soCurrent ? 0 : -1;
}

int64_t TStoreStream::CopySource(TStream32& source) {
    source.FCancel = FStoreCancel;
    source.FProgress = FStoreProgress;
    FSourceRef = &source;
    return StoreCopyFrom(source, 0);
}

int64_t TStoreStream::StoreCopyFrom(TStream32& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    bool ownCancel = false;
    bool* cancel = FStoreCancel ? FStoreCancel : &ownCancel;
    source.FActiveProgress = FStoreProgress;
    FSourceRef = &source;
    TBlockBuffer buf;
    int64_t left = count;
    while (left > 0 && !*cancel) {
        const int n = int(std::min<int64_t>(left, kStoreBlock));
        source.ReadBuffer(buf.data(), n);
        Write(buf.data(), n);
        left -= n;
    }
    return count;
}

bool DeflateToStream(TStream32& source, TStream32& target, const TCodecParams& params,
                     uint32_t& crc, TDeflateType type, TProgressHandler progress, int windowBits) {
    if (params.EncryptMode == 4) CipherKeys(params);
    TCompressStream filter(&target, type, windowBits);
    bool ownCancel = false;
    filter.Params = params;
    if (!filter.Params.Cancel) filter.Params.Cancel = &ownCancel;
    filter.Params.CRC = params.CRC;
    filter.FProgress = progress;
    filter.FActiveProgress = progress;
    filter.FCancel = filter.Params.Cancel;
    source.FCancel = filter.Params.Cancel;
    auto* memory = dynamic_cast<TCustomMemoryStream32*>(&source);
    if (memory && memory->Memory()) {
        // deflate reads its input in place, so a memory source is handed over
        // without the block copy (which costs as much as storing the data).
        const bool* cancel = filter.Params.Cancel;
        int64_t pos = 0;
        const int64_t size = memory->GetSize();
        filter.FActiveProgress = progress;
        while (pos < size && !*cancel) {
            const int n = int(std::min<int64_t>(size - pos, kCopyBlock));
            filter.WriteBuffer(memory->Memory() + pos, n);
            pos += n;
        }
        memory->SetPosition(pos);
    } else {
        filter.CopyFrom(source, 0);
    }
    // Ended here, not in the destructor, so that a failed last write reaches
    // the caller instead of leaving a cut entry that looks complete.
    filter.FinishDeflate();
    if (params.EncryptMode == 0) crc = filter.Params.CRC ^ 0xFFFFFFFFu;
    return !*filter.Params.Cancel;
}

TReadAt StreamReadAt(TStream32& s) {
    return [&s](int64_t pos, uint8_t* buffer, size_t count) {
        if (pos < 0 || s.Seek(pos, soBeginning) != pos) return false;
        size_t done = 0;
        while (done < count) {
            const int want = int(std::min<size_t>(count - done, 1 << 20));
            const int n = s.Read(buffer + done, want);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    };
}

}  // namespace telvo::arc
