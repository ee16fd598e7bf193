#include "archive/formats/unrardll.h"
#include "common/text.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"
#include "archive/engine/targetfolder.h"
#include "archive/engine/kinds/rarheaders.h"
#include "archive/formats/checkpipe.h"

namespace telvo::arc::unrar {

namespace {

constexpr int kMaxVolumes = 999;
constexpr size_t kReadBlock = 65536;

struct RarHandle {
    archive* a = nullptr;
    UNRARCALLBACK callback;
    intptr_t user = 0;
    std::string volume;  // the file being read
    int fd = -1;
    bool partNames = false;
    bool hasNext = false;       // the volume being read says another follows
    bool chainBroken = false;   // a next volume was refused or could not be opened
    int volumes = 1;
    // Left unset and no larger than the volumes read so far: a small archive
    // touches few pages and leaves the heap small.
    std::unique_ptr<uint8_t[]> buffer;
    size_t bufferSize = 0;
    bool entryPending = false;  // a header was read whose data is still ahead
    archive_entry* entry = nullptr;
    std::string password;
    // The stored check of each file by name, from the volumes walked so far
    // (a continued part's check replaces the one before).
    struct Check {
        uint32_t crc = 0;
        bool known = false;
    };
    std::map<std::string, Check> checks;
    std::unique_ptr<TCheckPipe> pipe;  // made for the first large file written
    TTargetFolder target;              // where the files written go
};

// Walks the volume open at h.fd: what it says of its successor and of its
// files' checks; false when it cannot be walked. The walk reads at positions,
// so the handle's own position, where libarchive reads on, stays. Called
// before the volume's first read (libarchive is done with the block it was
// given last), it also sizes the read buffer to the largest volume so far.
bool LearnVolume(RarHandle& h, TRarVolumeInfo& info) {
    TBufferedFileReader s(h.fd);
    const size_t want = size_t(std::clamp<int64_t>(s.GetSize(), 4096, int64_t(kReadBlock)));
    if (want > h.bufferSize) {
        h.buffer = std::make_unique_for_overwrite<uint8_t[]>(want);
        h.bufferSize = want;
    }
    const bool walked = WalkRarVolume(s, 0, true, info);
    h.hasNext = walked && info.Volume && info.NextVolume;
    for (const TRarWalkEntry& e : info.Files) {
        if (e.Dir || e.Encrypted) continue;
        auto& c = h.checks[e.Name];
        if (!e.SplitBefore) c = {};
        if (e.HasCrc) c = {e.Crc, true};
    }
    if (info.Rar5) h.partNames = true;
    if (LowerAscii(h.volume).find(".part") != std::string::npos) h.partNames = h.partNames || info.Volume;
    return walked;
}

la_ssize_t ReadVolume(archive*, void* client, const void** buf) {
    auto& h = *static_cast<RarHandle*>(client);
    for (;;) {
        if (h.fd < 0) return 0;
        *buf = h.buffer.get();
        const ssize_t n = ::read(h.fd, h.buffer.get(), h.bufferSize);
        if (n != 0) return n < 0 ? -1 : n;
        if (!h.hasNext || h.volumes >= kMaxVolumes) return 0;
        // The set goes on: the next volume is asked for and read after this one.
        std::string next = NextRarVolumeName(h.volume, h.partNames);
        if (next.empty() || !h.callback ||
            h.callback(UCM_CHANGEVOLUME, h.user, reinterpret_cast<intptr_t>(&next), RAR_VOL_ASK) == -1) {
            h.chainBroken = true;
            return 0;
        }
        const int fd = ::open(next.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            h.chainBroken = true;
            return 0;
        }
        ::close(h.fd);
        h.fd = fd;
        h.volume = next;
        ++h.volumes;
        TRarVolumeInfo info;
        LearnVolume(h, info);
    }
}

int CloseVolume(archive*, void* client) {
    auto& h = *static_cast<RarHandle*>(client);
    if (h.fd >= 0) ::close(h.fd);
    h.fd = -1;
    return ARCHIVE_OK;
}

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

// The entry's name in UTF-8 whatever the process locale: the wide form
// first (UTF-32 here), then what libarchive converted itself.
std::string EntryName(archive_entry* e) {
    if (const wchar_t* w = archive_entry_pathname_w(e)) {
        std::string out;
        for (; *w; ++w) {
            uint32_t c = uint32_t(*w);
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
            AppendUtf8(out, char32_t(c));
        }
        return out;
    }
    if (const char* u = archive_entry_pathname_utf8(e)) return u;
    const char* n = archive_entry_pathname(e);
    return n ? n : "";
}

int MapFailure(RarHandle& h, int fallback) {
    if (h.chainBroken) return ERAR_BROKEN_CHAIN;
    const int e = archive_errno(h.a);
    if (e == ENOMEM) return ERAR_NO_MEMORY;
    return fallback;
}

HANDLE OpenEx(RAROpenArchiveDataEx& d) {
    d.OpenResult = 0;
    d.CmtSize = d.CmtState = 0;
    auto h = std::make_unique<RarHandle>();
    h->volume = d.ArcName;
    h->fd = ::open(d.ArcName.c_str(), O_RDONLY | O_CLOEXEC);
    if (h->fd < 0) {
        d.OpenResult = ERAR_EOPEN;
        return nullptr;
    }
    TRarVolumeInfo info;
    if (!LearnVolume(*h, info)) {
        ::close(h->fd);
        d.OpenResult = ERAR_BAD_ARCHIVE;
        return nullptr;
    }
    d.Flags = (info.Volume ? 0x01 : 0) | (info.Solid ? 0x08 : 0) | (info.HeadersEncrypted ? 0x80 : 0) |
              (info.FirstVolume ? 0x100 : 0);
    h->a = archive_read_new();
    if (!h->a) {
        ::close(h->fd);
        d.OpenResult = ERAR_NO_MEMORY;
        return nullptr;
    }
    archive_read_support_format_rar(h->a);
    archive_read_support_format_rar5(h->a);
    archive_read_set_read_callback(h->a, ReadVolume);
    archive_read_set_close_callback(h->a, CloseVolume);
    archive_read_set_callback_data(h->a, h.get());
    if (archive_read_open1(h->a) != ARCHIVE_OK) {
        d.OpenResult = (d.Flags & 0x80) ? ERAR_MISSING_PASSWORD : ERAR_BAD_ARCHIVE;
        archive_read_free(h->a);
        return nullptr;
    }
    return h.release();
}

int Close(HANDLE handle) {
    auto* h = static_cast<RarHandle*>(handle);
    if (!h) return ERAR_ECLOSE;
    archive_read_free(h->a);
    delete h;
    return 0;
}

int ReadHeaderEx(HANDLE handle, RARHeaderDataEx& d) {
    auto* h = static_cast<RarHandle*>(handle);
    if (!h) return ERAR_BAD_ARCHIVE;
    if (h->entryPending) {
        h->entryPending = false;
        if (archive_read_data_skip(h->a) != ARCHIVE_OK) return MapFailure(*h, ERAR_BAD_DATA);
    }
    const int r = archive_read_next_header(h->a, &h->entry);
    if (r == ARCHIVE_EOF) return h->chainBroken ? ERAR_BROKEN_CHAIN : ERAR_END_ARCHIVE;
    if (r < ARCHIVE_WARN) return MapFailure(*h, ERAR_BAD_ARCHIVE);
    h->entryPending = true;
    d = RARHeaderDataEx{};
    d.ArcName = h->volume;
    d.FileName = ToUnixSlashes(EntryName(h->entry));
    d.FileNameW = ToUtf16(d.FileName);
    const int64_t size = archive_entry_size_is_set(h->entry) ? archive_entry_size(h->entry) : 0;
    d.UnpSize = uint32_t(uint64_t(size));
    d.UnpSizeHigh = uint32_t(uint64_t(size) >> 32);
    d.HostOS = 3;
    d.FileAttr = archive_entry_mode(h->entry);
    d.FileTime = FileTimeToDosDateTime(int64_t(archive_entry_mtime(h->entry)));
    if (archive_entry_is_data_encrypted(h->entry) > 0) d.Flags |= 0x04;
    if (archive_entry_filetype(h->entry) == AE_IFDIR) d.Flags |= 0xE0;
    if (archive_entry_filetype(h->entry) == AE_IFLNK) d.FileAttr = (d.FileAttr & 0x0FFF) | 0xA000;
    return 0;
}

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

bool AskPassword(RarHandle& h) {
    if (!h.password.empty()) return true;
    if (!h.callback) return false;
    char buf[128] = {};
    if (h.callback(UCM_NEEDPASSWORD, h.user, reinterpret_cast<intptr_t>(buf), intptr_t(sizeof buf)) == -1)
        return false;
    buf[sizeof buf - 1] = 0;
    h.password = buf;
    return !h.password.empty();
}

// The new file beside destName below destPath, made through the handle's
// target folder (kept open for the next file).
bool CreateOutput(RarHandle& h, const std::string& destPath, const std::string& destName, TTempOutput& temp) {
    std::string base = destPath;
    if (base.empty()) {
        const size_t slash = destName.find_last_of('/');
        base = slash == std::string::npos ? std::string("./") : destName.substr(0, slash + 1);
    }
    base = AppendBackslash(base);
    if ((!h.target.IsOpen() || h.target.Name() != base) && !h.target.Open(base)) return false;
    std::string relative;
    return h.target.Below(destName, relative) && h.target.CreateTemp(relative, temp) == TTargetFolder::TReach::Ok;
}

int ProcessFile(HANDLE handle, int operation, const std::string& destPath, const std::string& destName) {
    auto* h = static_cast<RarHandle*>(handle);
    if (!h || !h->entry || !h->entryPending) return ERAR_BAD_ARCHIVE;
    h->entryPending = false;
    if (operation == RAR_SKIP || archive_entry_filetype(h->entry) == AE_IFDIR) {
        return archive_read_data_skip(h->a) == ARCHIVE_OK ? 0 : MapFailure(*h, ERAR_BAD_DATA);
    }
    if (archive_entry_is_data_encrypted(h->entry) > 0) {
        const bool have = AskPassword(*h);
        if (archive_read_data_skip(h->a) != ARCHIVE_OK) return MapFailure(*h, ERAR_BAD_DATA);
        return have ? ERAR_UNKNOWN_FORMAT : ERAR_MISSING_PASSWORD;
    }
    const bool write = operation == RAR_EXTRACT;
    int fd = -1;
    TTempOutput temp;
    if (write) {
        if (!CreateOutput(*h, destPath, destName, temp)) {
            archive_read_data_skip(h->a);
            return ERAR_ECREATE;
        }
        fd = temp.Handle();
    }
    // A large file's data goes through a checking thread, which takes our
    // CRC and the write off this one while libarchive reads the next block.
    TCheckPipe* pipe = nullptr;
    THandleStream32 out(fd);
    if (write && (!archive_entry_size_is_set(h->entry) ||
                  archive_entry_size(h->entry) >= la_int64_t(TCheckPipe::kSlotSize))) {
        if (!h->pipe) h->pipe = std::make_unique<TCheckPipe>();
        pipe = h->pipe.get();
        pipe->Restart();
    }
    uint8_t* slot = nullptr;
    size_t filled = 0;
    auto fail = [&](int code) {
        if (pipe) pipe->Drain();  // its thread writes to fd
        temp.Discard();
        return code;
    };
    uint32_t crc = kCrc32Start;
    for (;;) {
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(h->a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        // A warning here is a failed check: the data is not kept.
        if (r != ARCHIVE_OK) return fail(MapFailure(*h, ERAR_BAD_DATA));
        if (size == 0) continue;
        if (h->callback &&
            h->callback(UCM_PROCESSDATA, h->user, reinterpret_cast<intptr_t>(buf), intptr_t(size)) == -1)
            return fail(ERAR_EWRITE);
        if (!pipe) {
            crc = UpdateCrc32(crc, buf, long(size));
            if (write && !WriteAll(fd, buf, size)) return fail(ERAR_EWRITE);
            continue;
        }
        // libarchive's block lives only until its next read: copied into
        // the pipe's blocks.
        for (const auto* p = static_cast<const uint8_t*>(buf); size > 0;) {
            if (!slot) slot = pipe->Acquire();
            const size_t n = std::min(size, TCheckPipe::kSlotSize - filled);
            std::memcpy(slot + filled, p, n);
            filled += n;
            p += n;
            size -= n;
            if (filled == TCheckPipe::kSlotSize) {
                pipe->Submit(filled, &out);
                slot = nullptr;
                filled = 0;
            }
        }
        if (pipe->WriteError()) return fail(ERAR_EWRITE);
    }
    if (pipe) {
        if (filled > 0) pipe->Submit(filled, &out);
        crc = pipe->Drain() ^ kCrc32Start;
        if (pipe->WriteError()) return fail(ERAR_EWRITE);
    }
    // The archive's own check, where the walk found one for this name.
    const auto check = h->checks.find(ToUnixSlashes(EntryName(h->entry)));
    if (check != h->checks.end() && check->second.known && (crc ^ kCrc32Start) != check->second.crc)
        return fail(ERAR_BAD_DATA);
    if (!write) return 0;
    const time_t mtime = archive_entry_mtime(h->entry);
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd, ts);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (!temp.Commit()) return fail(ERAR_ECREATE);
    if (!temp.Close()) return ERAR_ECLOSE;
    return 0;
}

void SetCallback(HANDLE handle, UNRARCALLBACK cb, intptr_t user) {
    auto* h = static_cast<RarHandle*>(handle);
    if (!h) return;
    h->callback = std::move(cb);
    h->user = user;
}

}  // namespace

std::shared_ptr<const TUnrarDll> UnrarDll() {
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
