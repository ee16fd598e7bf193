/*
 * Serves the RAR library's call table from the project's own RAR reader. OpenEx puts a heap
 * RarHandle behind each HANDLE, holding the reader, the caller's callback and the entry last read.
 * Calls go in this order: open, set the callback, then alternate ReadHeaderEx and ProcessFile for
 * each entry, then Close. ProcessFile decodes the pending entry through a TEntrySink into a new
 * temporary file, retries encrypted entries with fresh passwords, and commits the file only after
 * the CRC and hash checks pass. UnrarDll hands out one shared table bound to these functions, and
 * MissingUnrarDll hands out one of error stubs.
 */
#include "archive/kinds/rar/unrardll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/kinds/rar/rararchive.h"
#include "archive/kinds/rar/rarcrypt.h"
#include "archive/engine/streams.h"
#include "archive/engine/targetfolder.h"
#include "archive/engine/checkpipe.h"

namespace telvo::arc::unrar {

namespace {

using rar::TRarStatus;

// State behind one HANDLE. The reader's lambdas capture a raw pointer to it, so it stays at one
// heap address from OpenEx until Close. The pipe and the open target folder are reused by later
// entries.
struct RarHandle {
    rar::TRarArchive archive;
    UNRARCALLBACK callback;
    intptr_t user = 0;
    // Set by a successful header read and cleared by the next read or by ProcessFile, so each
    // entry is processed at most once.
    bool entryPending = false;  // a header was read whose data is still ahead
    rar::TRarEntry entry;
    std::unique_ptr<TCheckPipe> pipe;  // made for the first large file written
    TTargetFolder target;              // where the files written go
};

// Decodes UTF-8 by its lead byte into 1 to 4 byte sequences; continuation bytes are masked but not
// checked. A bad lead byte or a sequence cut off by the end becomes U+FFFD and moves on one byte.
// Example: C3 A9 gives (0x03<<6)|0x29 = 0xE9.
std::u16string ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (uint8_t(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((uint8_t(s[i + 1]) & 0x3Fu) << 6) | (uint8_t(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((uint8_t(s[i + 1]) & 0x3Fu) << 12) | ((uint8_t(s[i + 2]) & 0x3Fu) << 6) |
                 (uint8_t(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        // Code points above the BMP become a surrogate pair. Example: U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += len;
    }
    return out;
}

// The library's code for a reader result; an enciphered entry that fails
// its decoding or its check had the wrong password.
int Code(TRarStatus s, bool encrypted) {
    switch (s) {
        case TRarStatus::Ok: return ERAR_SUCCESS;
        case TRarStatus::End: return ERAR_END_ARCHIVE;
        case TRarStatus::BadArchive: return ERAR_BAD_ARCHIVE;
        // BadData on an enciphered entry usually comes from a wrong key, so it is reported as a
        // password problem.
        case TRarStatus::BadData: return encrypted ? ERAR_MISSING_PASSWORD : ERAR_BAD_DATA;
        case TRarStatus::Unsupported: return ERAR_UNKNOWN_FORMAT;
        case TRarStatus::MissingPassword:
        case TRarStatus::BadPassword: return ERAR_MISSING_PASSWORD;
        case TRarStatus::BrokenChain: return ERAR_BROKEN_CHAIN;
        case TRarStatus::NoMemory: return ERAR_NO_MEMORY;
        case TRarStatus::Read: return ERAR_EREAD;
        case TRarStatus::Open: return ERAR_EOPEN;
        case TRarStatus::Stopped: return ERAR_EWRITE;
    }
    // Reached only for a status value outside the listed cases.
    return ERAR_BAD_DATA;
}

HANDLE OpenEx(RAROpenArchiveDataEx& d) {
    // Comments are not supported, so the comment outputs are reported empty.
    d.OpenResult = 0;
    d.CmtSize = d.CmtState = 0;
    auto h = std::make_unique<RarHandle>();
    RarHandle* raw = h.get();
    // Asks the callback for the next volume and passes the name's address so the callback can
    // rename it; with no callback, or an answer of -1, the reader stops.
    h->archive.OnVolume = [raw](std::string& name) {
        return raw->callback &&
               raw->callback(UCM_CHANGEVOLUME, raw->user, reinterpret_cast<intptr_t>(&name), RAR_VOL_ASK) != -1;
    };
    h->archive.OnPassword = [raw](std::string& password) {
        if (!raw->callback) return false;
        // The buffer is forced to end with a zero in case the callback filled all 128 bytes, and
        // it is wiped once copied. An empty answer counts as no password.
        char buf[128] = {};
        if (raw->callback(UCM_NEEDPASSWORD, raw->user, reinterpret_cast<intptr_t>(buf), intptr_t(sizeof buf)) == -1)
            return false;
        buf[sizeof buf - 1] = 0;
        password = buf;
        std::memset(buf, 0, sizeof buf);
        return !password.empty();
    };
    const TRarStatus s = h->archive.Open(d.ArcName);
    if (s != TRarStatus::Ok) {
        // Only a failure to open the file maps to ERAR_EOPEN; every other failure means the
        // archive itself is bad. The unique_ptr frees the handle on this path.
        d.OpenResult = unsigned(s == TRarStatus::Open ? ERAR_EOPEN : ERAR_BAD_ARCHIVE);
        return nullptr;
    }
    const rar::TRarFlags& f = h->archive.Flags();
    // Example: the first volume of a solid set gives 0x01|0x08|0x100 = 0x109.
    d.Flags = (f.Volume ? 0x01 : 0) | (f.Solid ? 0x08 : 0) | (f.HeadersEncrypted ? 0x80 : 0) |
              (f.FirstVolume ? 0x100 : 0);
    // From here the caller owns the handle until Close deletes it.
    return h.release();
}

int Close(HANDLE handle) {
    auto* h = static_cast<RarHandle*>(handle);
    // A null handle is the only failing case.
    if (!h) return ERAR_ECLOSE;
    delete h;
    return 0;
}

int ReadHeaderEx(HANDLE handle, RARHeaderDataEx& d) {
    auto* h = static_cast<RarHandle*>(handle);
    if (!h) return ERAR_BAD_ARCHIVE;
    // Cleared before reading, so a failed read leaves no entry for ProcessFile.
    h->entryPending = false;
    const TRarStatus s = h->archive.Next(h->entry);
    // Header errors are never treated as password errors.
    if (s != TRarStatus::Ok) return Code(s, false);
    h->entryPending = true;
    const rar::TRarEntry& e = h->entry;
    d = RARHeaderDataEx{};
    d.ArcName = h->archive.VolumeName();
    d.FileName = e.Name;
    d.FileNameW = ToUtf16(e.Name);
    // An unknown size is reported as 0. Example: 5 GiB = 0x140000000 gives UnpSize 0x40000000 and
    // UnpSizeHigh 1.
    const uint64_t size = e.UnknownSize ? 0 : e.UnpSize;
    d.UnpSize = uint32_t(size);
    d.UnpSizeHigh = uint32_t(size >> 32);
    d.PackSize = uint32_t(e.PackSize);
    d.PackSizeHigh = uint32_t(e.PackSize >> 32);
    d.HostOS = e.HostOS;
    d.FileAttr = e.Attr;
    d.FileCRC = e.Crc;
    d.FileTime = e.DosTime;
    // Unix seconds are shifted to the 1601 epoch and scaled to 100 ns units; MTime 0 gives
    // 116444736000000000.
    const uint64_t filetime = uint64_t(e.MTime + kFileTimeToUnix) * 10000000u;
    d.MtimeLow = uint32_t(filetime);
    d.MtimeHigh = uint32_t(filetime >> 32);
    d.UnpVer = e.Version;
    d.Method = e.Method;
    if (e.SplitAfter) d.Flags |= 0x02;
    if (e.Encrypted) d.Flags |= 0x04;
    if (e.Solid) d.Flags |= 0x10;
    // 0xE0 marks a folder only when the entry is not a link.
    if (e.Dir && !e.Link) d.Flags |= 0xE0;
    if (e.Link) {
        // Links of any host read as Unix links, those marked as folders too.
        d.HostOS = 3;
        // 0xA1FF is a Unix symlink mode: 0120000 with permissions 0777.
        d.FileAttr = 0xA1FF;
        d.RedirType = e.Redirect;
        d.RedirName = e.RedirectTarget;
    }
    return 0;
}

// Loops over short writes and retries when a write is interrupted by a signal. A zero-byte or
// failing write returns false, with errno left as the write set it.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Decoded data: to the callback, the check and the file. A large file's
// data goes through a checking thread, which takes the CRC and the write
// off the decoder's.
class TEntrySink final : public rar::TUnpackSink {
public:
    // The fd is -1 when testing, which means nothing is written. Out wraps the fd for the pipe's
    // thread.
    TEntrySink(RarHandle& h, int fd, TCheckPipe* pipe, bool hash) : H(h), Fd(fd), Pipe(pipe), Out(fd), Hash(hash) {}

    bool Write(const uint8_t* data, size_t n) override {
        // The callback sees every chunk before anything else; a -1 answer stops the decoder.
        if (H.callback &&
            H.callback(UCM_PROCESSDATA, H.user, reinterpret_cast<intptr_t>(data), intptr_t(n)) == -1)
            return false;
        // The BLAKE2sp hash is always computed here on the decoder's thread, whether or not a pipe
        // is used.
        if (Hash) Blake.Update(data, n);
        if (!Pipe) {
            Crc = UpdateCrc32(Crc, data, long(n));
            if (Fd >= 0 && !WriteAll(Fd, data, n)) {
                Failed = true;
                // A write that returned 0 may leave errno at 0, so EIO stands in for it.
                Error = errno ? errno : EIO;
                return false;
            }
            return true;
        }
        // Data is gathered into fixed-size slots, and each full slot is handed to the thread. A
        // partial slot waits for more data or for Finish.
        while (n > 0) {
            if (!Slot) Slot = Pipe->Acquire();
            const size_t k = std::min(n, TCheckPipe::kSlotSize - Filled);
            std::memcpy(Slot + Filled, data, k);
            Filled += k;
            data += k;
            n -= k;
            if (Filled == TCheckPipe::kSlotSize) {
                Pipe->Submit(Filled, Fd >= 0 ? &Out : nullptr);
                Slot = nullptr;
                Filled = 0;
            }
        }
        // The thread reports its write errors late, so a failure shows up on a later Write call or
        // in Finish.
        if (const int e = Pipe->WriteError()) {
            Failed = true;
            Error = e;
            return false;
        }
        return true;
    }

    // The CRC-32 of all data; false when a write failed.
    bool Finish(uint32_t& crc) {
        if (Pipe) {
            // The partly filled last slot is flushed before Drain waits for the thread and returns
            // its CRC.
            if (Filled > 0) Pipe->Submit(Filled, Fd >= 0 ? &Out : nullptr);
            Filled = 0;
            Slot = nullptr;
            crc = Pipe->Drain();
            if (const int e = Pipe->WriteError()) {
                Failed = true;
                Error = e;
            }
        } else {
            // The running CRC is finished by an XOR with its start value.
            crc = Crc ^ kCrc32Start;
        }
        return !Failed;
    }
    // Waits for the thread so that nothing writes to the fd while it is truncated or discarded.
    void Drain() {
        if (Pipe) Pipe->Drain();
    }

    RarHandle& H;
    int Fd;
    TCheckPipe* Pipe;
    THandleStream32 Out;
    bool Hash;
    rar::TBlake2sp Blake;
    uint32_t Crc = kCrc32Start;
    // The pipe slot being filled, or null when none is held; Filled counts the bytes already in
    // it.
    uint8_t* Slot = nullptr;
    size_t Filled = 0;
    bool Failed = false;
    int Error = 0;  // the failed write's errno
};

// The new file beside destName below destPath, made through the handle's
// target folder (kept open for the next file): unnamed where the system
// allows, so a run killed while it writes leaves nothing there.
bool CreateOutput(RarHandle& h, const std::string& destPath, const std::string& destName, TTempOutput& temp) {
    std::string base = destPath;
    // An empty destPath falls back to destName's folder, or "./" for a bare name. Example:
    // "out/a/b.txt" gives "out/a/".
    if (base.empty()) {
        const size_t slash = destName.find_last_of('/');
        base = slash == std::string::npos ? std::string("./") : destName.substr(0, slash + 1);
    }
    base = AppendBackslash(base);
    // The folder is reopened only when the base differs from the one already open.
    if ((!h.target.IsOpen() || h.target.Name() != base) && !h.target.Open(base)) return false;
    std::string relative;
    // Below fails when destName does not lie under the folder, so such names end as ERAR_ECREATE.
    return h.target.Below(destName, relative) && h.target.CreateNew(relative, temp) == TTargetFolder::TReach::Ok;
}

// Rounds of passwords for one entry, whatever its asker answers.
constexpr int kMaxPasswordRounds = 64;

int ProcessFile(HANDLE handle, int operation, const std::string& destPath, const std::string& destName) {
    auto* h = static_cast<RarHandle*>(handle);
    // Requires a header read just before; a second call for the same entry answers
    // ERAR_BAD_ARCHIVE.
    if (!h || !h->entryPending) return ERAR_BAD_ARCHIVE;
    h->entryPending = false;
    const rar::TRarEntry& e = h->entry;
    // An entry passed over is decoded only where a solid stream needs it,
    // when the next header is read.
    if (operation == RAR_SKIP) return 0;
    // Folders are run through the reader with no sink; nothing is created for them here.
    if (e.Dir) return Code(h->archive.Process(nullptr), false);
    const bool write = operation == RAR_EXTRACT;
    int fd = -1;
    TTempOutput temp;
    if (write) {
        if (!CreateOutput(*h, destPath, destName, temp)) return ERAR_ECREATE;
        fd = temp.Handle();
    }
    TCheckPipe* pipe = nullptr;
    // A file with an unknown size, or with at least one full slot of data, goes through the
    // handle's shared pipe, which Restart resets for each entry. Smaller files are checked inline.
    if (write && (e.UnknownSize || e.UnpSize >= TCheckPipe::kSlotSize)) {
        if (!h->pipe) h->pipe = std::make_unique<TCheckPipe>();
        pipe = h->pipe.get();
        pipe->Restart();
    }
    // Rebuilt each round so that the CRC, hash and slot state start over.
    std::optional<TEntrySink> sink;
    // A failed write leaves its reason in errno, as the write did: a full
    // disk is told apart from other failures. Any other failure keeps the
    // errno it came with.
    auto fail = [&](int code) {
        const int before = errno;
        // The drain must come before Discard because the thread may still be writing to the fd.
        sink->Drain();  // its thread writes to fd
        const int error = sink->Error;
        temp.Discard();
        errno = code == ERAR_EWRITE && error ? error : before;
        return code;
    };
    // An enciphered entry whose password fails is read again with the next
    // one asked for, as long as passwords are given.
    for (int round = 0;; ++round) {
        sink.emplace(*h, fd, pipe, e.HasHash);
        auto retry = [&] {
            // Only encrypted entries retry, at most kMaxPasswordRounds times, and only when the
            // reader accepts a new password. The output is emptied and rewound so that the next
            // round writes from byte 0.
            if (!e.Encrypted || round >= kMaxPasswordRounds || !h->archive.RetryWithNewPassword()) return false;
            sink->Drain();
            if (fd >= 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) return false;
            if (pipe) pipe->Restart();
            return true;
        };
        const TRarStatus s = h->archive.Process(&*sink);
        uint32_t crc = 0;
        const bool written = sink->Finish(crc);
        if (s != TRarStatus::Ok) {
            // A failed write takes precedence over the reader's own status.
            const int code = sink->Failed ? ERAR_EWRITE : Code(s, e.Encrypted);
            // A missing password is final, because the asker already gave none. A wrong one, or
            // data that would not decode, gets another round.
            if (code == ERAR_MISSING_PASSWORD && s != TRarStatus::MissingPassword && retry()) continue;
            return fail(code);
        }
        if (!written) return fail(ERAR_EWRITE);
        uint8_t hash[32];
        if (e.HasHash) sink->Blake.Final(hash);
        // Checks the CRC, and the BLAKE2sp hash when the entry stores one. On an encrypted entry a
        // mismatch means the password was wrong.
        if (!h->archive.Verify(crc, e.HasHash ? hash : nullptr)) {
            if (retry()) continue;
            return fail(e.Encrypted ? ERAR_MISSING_PASSWORD : ERAR_BAD_DATA);
        }
        break;
    }
    // A test run ends here; it has no file to date or commit.
    if (!write) return 0;
    const time_t mtime = time_t(e.MTime);
    // Access and modification times are both set to the entry's time before the file is put in
    // place.
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd, ts);
    // Commit puts the new file over the target; on failure the temporary file is discarded.
    if (!temp.Commit()) return fail(ERAR_ECREATE);
    // Returned directly because the file is already in place and must not be discarded.
    if (!temp.Close()) return ERAR_ECLOSE;
    return 0;
}

void SetCallback(HANDLE handle, UNRARCALLBACK cb, intptr_t user) {
    auto* h = static_cast<RarHandle*>(handle);
    if (!h) return;
    // The user value comes back as userData on every callback call.
    h->callback = std::move(cb);
    h->user = user;
}

}  // namespace

std::string StartVolume(const std::string& arcName) {
    rar::TRarArchive a;
    // Opens a throwaway reader; on failure arcName comes back unchanged.
    return a.Open(arcName) == TRarStatus::Ok ? a.VolumeName() : arcName;
}

std::shared_ptr<const TUnrarDll> UnrarDll() {
    // Built once by a function-local static. The plain and Ex names share one function, and
    // ChecksStoredCrc is true because ProcessFile verifies each entry itself.
    static const auto dll = [] {
        auto d = std::make_shared<TUnrarDll>();
        d->Loaded = true;
        d->ChecksStoredCrc = true;
        d->RAROpenArchiveEx = OpenEx;
        d->RAROpenArchive = OpenEx;
        d->RARCloseArchive = Close;
        d->RARReadHeaderEx = ReadHeaderEx;
        d->RARReadHeader = ReadHeaderEx;
        d->RARProcessFile = ProcessFile;
        d->RARSetCallback = SetCallback;
        return std::shared_ptr<const TUnrarDll>(d);
    }();
    return dll;
}

std::shared_ptr<const TUnrarDll> MissingUnrarDll() {
    // Opening always fails with ERAR_EOPEN, so no handle ever reaches the other stubs.
    static const auto dll = [] {
        auto d = std::make_shared<TUnrarDll>();
        d->Loaded = false;
        d->RAROpenArchiveEx = [](RAROpenArchiveDataEx& o) -> HANDLE {
            o.OpenResult = ERAR_EOPEN;
            return nullptr;
        };
        d->RAROpenArchive = d->RAROpenArchiveEx;
        d->RARCloseArchive = [](HANDLE) { return 0; };
        d->RARReadHeaderEx = [](HANDLE, RARHeaderDataEx&) { return ERAR_BAD_ARCHIVE; };
        d->RARReadHeader = d->RARReadHeaderEx;
        d->RARProcessFile = [](HANDLE, int, const std::string&, const std::string&) { return ERAR_BAD_ARCHIVE; };
        d->RARSetCallback = [](HANDLE, UNRARCALLBACK, intptr_t) {};
        return std::shared_ptr<const TUnrarDll>(d);
    }();
    return dll;
}

}  // namespace telvo::arc::unrar
