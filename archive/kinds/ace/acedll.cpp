#include "archive/kinds/ace/acedll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/targetfolder.h"
#include "archive/kinds/ace/acecipher.h"
#include "archive/kinds/ace/acedecode.h"
#include "common/text.h"

namespace telvo::arc::unace {

namespace {

constexpr uint16_t kAddSize = 0x0001, k64Bit = 0x0004, kContPrev = 0x1000, kContNext = 0x2000,
                   kPassword = 0x4000;
constexpr uint16_t kMainSolid = 0x8000;
// How far into a file (a self-extractor) the main header is looked for.
constexpr size_t kSearch = 1 << 20;
constexpr int kMaxVolumes = 999;

struct TFileHead {
    std::string Name;
    uint16_t Flags = 0;
    uint64_t Packed = 0, Unpacked = 0;
    uint32_t Time = 0, Attr = 0, Crc = 0;
    uint8_t Method = 0;
    uint16_t Params = 0;
    uint64_t DataAt = 0;
};

struct TVolume {
    int Fd = -1;
    uint16_t MainFlags = 0;
    std::vector<TFileHead> Files;
    TVolume() = default;
    TVolume(const TVolume&) = delete;
    TVolume& operator=(TVolume&& o) noexcept {
        std::swap(Fd, o.Fd);
        MainFlags = o.MainFlags;
        Files = std::move(o.Files);
        return *this;
    }
    ~TVolume() {
        if (Fd >= 0) ::close(Fd);
    }
    bool ReadAt(uint64_t at, void* buf, size_t n) const {
        auto* p = static_cast<uint8_t*>(buf);
        while (n > 0) {
            const ssize_t r = ::pread(Fd, p, n, off_t(at));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            at += uint64_t(r);
            n -= size_t(r);
        }
        return true;
    }
};

// One header block at at: its body (after CRC and size) checked by its
// CRC-16; false when it is cut short or damaged.
bool ReadBlock(const TVolume& v, uint64_t at, uint64_t size, std::vector<uint8_t>& body) {
    uint8_t head[4];
    if (at + 4 > size || !v.ReadAt(at, head, 4)) return false;
    const uint16_t len = GetLE16(head + 2);
    if (len < 3 || at + 4 + len > size) return false;
    body.resize(len);
    if (!v.ReadAt(at + 4, body.data(), len)) return false;
    return (UpdateCrc32(kCrc32Start, body.data(), long(len)) & 0xFFFF) == GetLE16(head);
}

// The headers of one volume; 0 or the failure's result.
int ParseVolume(const std::string& path, TVolume& v) {
    v = TVolume();
    v.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (v.Fd < 0) return ACE_ERROR_OPEN;
    struct stat st {};
    if (::fstat(v.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return ACE_ERROR_OPEN;
    const uint64_t size = uint64_t(st.st_size);
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(size, kSearch)));
    if (!v.ReadAt(0, head.data(), head.size())) return ACE_ERROR_READ;
    std::vector<uint8_t> body;
    uint64_t at = 0;
    bool found = false;
    for (size_t p = 0; p + 14 <= head.size() && !found; ++p) {
        if (std::memcmp(head.data() + p + 7, "**ACE**", 7) != 0) continue;
        if (ReadBlock(v, p, size, body) && body[0] == 0 && body.size() >= 26) {
            found = true;
            at = p;
            v.MainFlags = GetLE16(body.data() + 1);
        }
    }
    if (!found) return ACE_ERROR_READ;
    at += 4 + body.size();
    while (at + 4 <= size) {
        if (!ReadBlock(v, at, size, body)) return ACE_ERROR_READ;
        const uint8_t type = body[0];
        const uint16_t flags = GetLE16(body.data() + 1);
        const uint64_t next = at + 4 + body.size();
        uint64_t add = 0;
        if (type == 1 || type == 3) {
            const bool wide = (flags & k64Bit) != 0;
            const size_t fixed = 3 + (wide ? 16 : 8) + 20;
            if (!(flags & kAddSize) || body.size() < fixed) return ACE_ERROR_READ;
            TFileHead f;
            const uint8_t* b = body.data() + 3;
            f.Flags = flags;
            f.Packed = wide ? GetLE64(b) : GetLE32(b);
            f.Unpacked = wide ? GetLE64(b + 8) : GetLE32(b + 4);
            b += wide ? 16 : 8;
            f.Time = GetLE32(b);
            f.Attr = GetLE32(b + 4);
            f.Crc = GetLE32(b + 8);
            f.Method = b[12];
            f.Params = GetLE16(b + 14);
            const uint16_t nameLen = GetLE16(b + 18);
            if (fixed + nameLen > body.size()) return ACE_ERROR_READ;
            f.Name.assign(reinterpret_cast<const char*>(b + 20), nameLen);
            f.DataAt = next;
            add = f.Packed;
            v.Files.push_back(std::move(f));
        } else if (flags & kAddSize) {
            if (body.size() < ((flags & k64Bit) ? 11u : 7u)) return ACE_ERROR_READ;
            add = (flags & k64Bit) ? GetLE64(body.data() + 3) : GetLE32(body.data() + 3);
        }
        if (add > size - next) break;  // data past the end: read as far as it goes
        at = next + add;
    }
    return 0;
}

// The stored name as a relative path, or empty when it leads out of the
// target folder: "\" and "/" separate folders, a drive or root is dropped,
// ".." is refused.
std::string SafeRelative(std::string name, bool excludePath) {
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    std::string out;
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        const std::string part = name.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return {};
        if (!out.empty()) out += '/';
        out += part;
    }
    if (excludePath) {
        const size_t slash = out.find_last_of('/');
        if (slash != std::string::npos) out.erase(0, slash + 1);
    }
    return out;
}


std::string NextVolumeName(const std::string& current, int number) {
    const size_t slash = current.find_last_of('/');
    const size_t dot = current.find_last_of('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? current.substr(0, dot)
                                 : current;
    char ext[16];
    std::snprintf(ext, sizeof ext, number <= 100 ? ".c%02d" : ".%d", number - 1);
    return stem + ext;
}

class TRun {
public:
    TRun(ACEInitDllStruc& init, const std::string& archive, const ACEFilesStruc& files, bool extract,
         const std::string& dest, bool excludePath, const std::string& password)
        : init_(init), name_(archive), extract_(extract), excludePath_(excludePath), translate_(files.TranslateNames),
          password_(password) {
        for (size_t i = 0; i <= files.FileList.size();) {
            size_t j = files.FileList.find_first_of("\r\n", i);
            if (j == std::string::npos) j = files.FileList.size();
            if (j > i) wanted_.push_back(files.FileList.substr(i, j - i));
            i = j + 1;
        }
        if (extract) {
            dest_ = dest.empty() ? std::string("./") : dest;
            if (dest_.back() != '/') dest_ += '/';
        }
    }

    int Run() {
        if (const int rc = ParseVolume(name_, vol_)) return Fail(rc == ACE_ERROR_OPEN ? ACE_CALLBACK_ERROR_OPEN
                                                                                      : ACE_CALLBACK_ERROR_HEADER,
                                                                 rc);
        // Each name is read whole before it is split: in a double-byte code
        // page the second byte of a character may be a backslash.
        for (const TFileHead& f : vol_.Files) names_.Learn(f.Name);
        names_.Settle();
        DecodeNames(vol_);
        solid_ = (vol_.MainFlags & kMainSolid) != 0;
        // Every file is made from a handle on the destination, through no
        // link; a destination that cannot be made ends the run with why.
        if (extract_ && !root_.Open(dest_)) return Fail(ACE_CALLBACK_ERROR_WRITE, ACE_ERROR_WRITE);
        if (Info(ACE_CALLBACK_INFO_FILELISTCREATE) == ACE_CALLBACK_RETURN_CANCEL ||
            Info(ACE_CALLBACK_INFO_FILELISTCREATEEND) == ACE_CALLBACK_RETURN_CANCEL)
            return ACE_ERROR_USER;
        for (const TFileHead& f : vol_.Files)
            if (!(f.Flags & kContPrev) && !(f.Attr & 0x10) && Wanted(f.Name) &&
                Info(ACE_CALLBACK_INFO_FILEFOUND) == ACE_CALLBACK_RETURN_CANCEL)
                return ACE_ERROR_USER;
        while (index_ < vol_.Files.size()) {
            const TFileHead f = vol_.Files[index_++];
            if (f.Flags & kContPrev) continue;  // the rest of an entry not read here
            const int rc = Entry(f);
            if (rc != 0) return rc;
        }
        return failed_ ? ACE_ERROR_CRC : ACE_ERROR_NOERROR;
    }

private:
    void DecodeNames(TVolume& v) const {
        for (TFileHead& f : v.Files) f.Name = names_.Decode(f.Name, 0, translate_);
    }

    int Fail(int code, int result) {
        ACECallbackStruc c;
        c.StructureType = ACE_CALLBACK_TYPE_ARCHIVE;
        c.Code = code;
        c.ArchiveName = &name_;
        if (init_.ErrorCallback) init_.ErrorCallback(c);
        return result;
    }

    int Info(int code) {
        ACECallbackStruc c;
        c.StructureType = ACE_CALLBACK_TYPE_ARCHIVE;
        c.Code = code;
        c.ArchiveName = &name_;
        return init_.InfoCallback ? init_.InfoCallback(c) : ACE_CALLBACK_RETURN_OK;
    }

    int State(ACECallbackStruc& c) { return init_.StateCallback ? init_.StateCallback(c) : ACE_CALLBACK_RETURN_OK; }
    int Request(ACECallbackStruc& c) {
        return init_.RequestCallback ? init_.RequestCallback(c) : ACE_CALLBACK_RETURN_CANCEL;
    }

    bool Wanted(const std::string& name) const {
        for (const std::string& w : wanted_)
            if (w == "*" || MatchesMask(name, w)) return true;
        return false;
    }

    // Moves on to the next volume of the set, asked through the request
    // callback; its first entry must be the part that goes on.
    bool NextVolume() {
        if (volumes_ >= kMaxVolumes) {
            Fail(ACE_CALLBACK_ERROR_VOLUME, 0);
            return false;
        }
        std::string next = NextVolumeName(name_, volumes_);
        ACECallbackStruc c;
        c.StructureType = ACE_CALLBACK_TYPE_ARCHIVE;
        c.Code = ACE_CALLBACK_REQUEST_CHANGEVOLUME;
        c.ArchiveName = &next;
        c.VolumeNumber = volumes_;
        const int a = Request(c);
        if (a == ACE_CALLBACK_RETURN_CANCEL) {
            cancelled_ = true;
            return false;
        }
        TVolume v;
        if (a != ACE_CALLBACK_RETURN_OK || ParseVolume(next, v) != 0 || v.Files.empty() ||
            !(v.Files[0].Flags & kContPrev)) {
            Fail(ACE_CALLBACK_ERROR_VOLUME, 0);
            return false;
        }
        DecodeNames(v);
        vol_ = std::move(v);
        name_ = next;
        ++volumes_;
        index_ = 1;
        return true;
    }

    int Entry(const TFileHead& first) {
        if (first.Attr & 0x10) return SkipParts(first) ? 0 : Stopped();
        const std::string& shown = first.Name;
        bool selected = Wanted(first.Name);
        const bool encrypted = (first.Flags & kPassword) != 0;
        ACECallbackStruc c;
        c.StructureType = ACE_CALLBACK_TYPE_FILE;
        c.FileName = shown;
        c.Attributes = first.Attr;
        c.Time = first.Time;
        c.Crc = first.Crc;
        c.Size = first.Unpacked;
        c.CompressedSize = first.Packed;
        c.Encrypted = encrypted;
        std::string rel, out;
        if (selected && extract_) {
            rel = SafeRelative(first.Name, excludePath_);
            if (rel.empty()) selected = false;
            else out = dest_ + rel;
            c.OutputName = out;
        }
        if (selected) {
            c.Code = ACE_CALLBACK_STATE_STARTFILE;
            const int a = State(c);
            if (a == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
            if (a == ACE_CALLBACK_RETURN_NO) selected = false;
        }
        if (selected && encrypted && password_.empty()) {
            c.Code = ACE_CALLBACK_REQUEST_PASSWORD;
            std::string pw;
            c.Password = &pw;
            const int a = Request(c);
            if (a == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
            if (a == ACE_CALLBACK_RETURN_OK) password_ = pw;
            c.Password = nullptr;
        }
        // A solid run decodes what it does not keep: later entries build on it.
        const bool decode = (!encrypted || !password_.empty()) && first.Method <= ace::kBlocked && (selected || solid_);
        if (!decode) {
            if (!SkipParts(first)) return Stopped();
            if (selected) return EndCrc(c, ACE_CRC_UNSUPPORTED);
            return 0;
        }
        int fd = -1;
        TTempOutput temp;
        if (selected && extract_) {
            struct stat st {};
            // A name through a link, or through something not a folder, is
            // passed over.
            const TTargetFolder::TReach seen = root_.IsOpen() ? root_.Stat(rel, st) : TTargetFolder::TReach::Failed;
            if (seen == TTargetFolder::TReach::Ok) {
                c.Code = ACE_CALLBACK_REQUEST_OVERWRITE;
                const int a = Request(c);
                if (a == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
                if (a != ACE_CALLBACK_RETURN_OK) selected = false;
            } else if (seen != TTargetFolder::TReach::Failed || errno != ENOENT) {
                selected = false;
            }
            if (selected) {
                const TTargetFolder::TReach made = root_.CreateTemp(rel, temp);
                if (made == TTargetFolder::TReach::Link || made == TTargetFolder::TReach::Outside) {
                    selected = false;
                } else if (made != TTargetFolder::TReach::Ok) {
                    Fail(ACE_CALLBACK_ERROR_WRITE, 0);
                    return ACE_ERROR_WRITE;
                }
                fd = temp.Handle();
            }
        }
        TFileHead part = first;
        uint64_t off = 0;
        bool stopped = false;
        const ace::TRead read = [&](uint8_t* buf, size_t size) -> size_t {
            for (;;) {
                if (off < part.Packed) {
                    const size_t n = size_t(std::min<uint64_t>(size, part.Packed - off));
                    const ssize_t r = ::pread(vol_.Fd, buf, n, off_t(part.DataAt + off));
                    if (r <= 0) return 0;
                    off += uint64_t(r);
                    return size_t(r);
                }
                if (!(part.Flags & kContNext)) return 0;
                if (!NextVolume()) {
                    stopped = true;
                    return 0;
                }
                part = vol_.Files[0];
                off = 0;
            }
        };
        // Enciphered data goes through in whole blocks; a wrong password
        // gives garbage that fails the codes or the CRC.
        std::unique_ptr<ace::TCipher> cipher;
        std::vector<uint8_t> clear;
        size_t clearAt = 0, clearEnd = 0;
        if (encrypted) {
            cipher = std::make_unique<ace::TCipher>(password_);
            clear.resize(1 << 16);
        }
        const ace::TRead readClear = [&](uint8_t* buf, size_t size) -> size_t {
            if (clearAt == clearEnd) {
                size_t have = 0;
                while (have < clear.size()) {
                    const size_t n = read(clear.data() + have, clear.size() - have);
                    if (n == 0) break;
                    have += n;
                }
                clearAt = 0;
                clearEnd = have - have % ace::kCipherBlock;
                cipher->Decrypt(clear.data(), clearEnd / ace::kCipherBlock);
                if (clearEnd == 0) return 0;
            }
            const size_t n = std::min(size, clearEnd - clearAt);
            std::memcpy(buf, clear.data() + clearAt, n);
            clearAt += n;
            return n;
        };
        uint32_t crc = kCrc32Start;
        uint64_t done = 0;
        bool writeFailed = false;
        int writeError = 0;
        const ace::TWrite write = [&](const uint8_t* p, size_t n) {
            crc = UpdateCrc32(crc, p, long(n));
            if (!selected) return true;
            done += n;
            if (fd >= 0) {
                for (size_t left = n; left > 0;) {
                    const ssize_t w = ::write(fd, p + (n - left), left);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        writeFailed = true;
                        writeError = w < 0 ? errno : ENOSPC;
                        return false;
                    }
                    left -= size_t(w);
                }
            }
            ACECallbackStruc pc = c;
            pc.StructureType = ACE_CALLBACK_TYPE_PROGRESS;
            pc.Code = ACE_CALLBACK_STATE_PROGRESS;
            pc.Data = p;
            pc.DataSize = n;
            pc.Done = done;
            if (State(pc) == ACE_CALLBACK_RETURN_CANCEL) {
                cancelled_ = true;
                return false;
            }
            return true;
        };
        dec_.Begin(solid_ && decodedAny_, (first.Params & 15) + ace::kMinDicBits);
        decodedAny_ = true;
        const ace::TResult r = dec_.Decode(first.Method, first.Unpacked, encrypted ? readClear : read, write);
        if (cancelled_) return ACE_ERROR_USER;
        if (writeFailed) {
            errno = writeError;
            Fail(ACE_CALLBACK_ERROR_WRITE, 0);
            return ACE_ERROR_WRITE;
        }
        if (stopped) return Stopped();
        // The rest of a damaged entry's parts, to reach the entries after it.
        while (part.Flags & kContNext) {
            if (!NextVolume()) return Stopped();
            part = vol_.Files[0];
        }
        if (!selected) return 0;
        int result = ACE_CRC_OK;
        if (r == ace::TResult::Unsupported) result = ACE_CRC_UNSUPPORTED;
        else if (r != ace::TResult::Ok || (crc != part.Crc)) result = ACE_CRC_FAILED;
        if (fd >= 0 && result == ACE_CRC_OK) {
            if (!temp.Commit()) {
                Fail(ACE_CALLBACK_ERROR_WRITE, 0);
                return ACE_ERROR_WRITE;
            }
            temp.Close();
            fd = -1;
        }
        c.Crc = part.Crc;
        return EndCrc(c, result);
    }

    int EndCrc(ACECallbackStruc& c, int result) {
        if (result != ACE_CRC_OK) failed_ = true;
        c.StructureType = ACE_CALLBACK_TYPE_CRCCHECK;
        c.Code = ACE_CALLBACK_STATE_ENDCRCCHECK;
        c.CrcResult = result;
        c.Password = nullptr;
        return State(c) == ACE_CALLBACK_RETURN_CANCEL ? ACE_ERROR_USER : 0;
    }

    bool SkipParts(const TFileHead& first) {
        uint16_t flags = first.Flags;
        while (flags & kContNext) {
            if (!NextVolume()) return false;
            flags = vol_.Files[0].Flags;
        }
        return true;
    }

    int Stopped() const { return cancelled_ ? ACE_ERROR_USER : ACE_ERROR_READ; }

    ACEInitDllStruc& init_;
    std::string name_;
    bool extract_;
    bool excludePath_;
    bool translate_;
    std::string password_;
    std::string dest_;
    TTargetFolder root_;
    std::vector<std::string> wanted_;
    TNameDecoder names_;
    TVolume vol_;
    size_t index_ = 0;
    int volumes_ = 1;
    bool solid_ = false, decodedAny_ = false, failed_ = false, cancelled_ = false;
    ace::TDecoder dec_;
};

}  // namespace

std::shared_ptr<const TAceDll> AceDll() {
    static const auto dll = [] {
        auto d = std::make_shared<TAceDll>();
        d->Loaded = true;
        d->ACEInitDll = [](ACEInitDllStruc& init) {
            return init.StateCallback && init.RequestCallback ? ACE_ERROR_NOERROR : ACE_ERROR_PARAM;
        };
        d->ACEReadArchiveData = [](const std::string&, void*) { return ACE_ERROR_PARAM; };
        d->ACEList = [](const std::string&, void*) { return ACE_ERROR_PARAM; };
        d->ACETest = [](ACEInitDllStruc& init, const std::string& archive, ACETestStruc& t) {
            return TRun(init, archive, t.Files, false, {}, false, t.DecryptPassword).Run();
        };
        d->ACEExtract = [](ACEInitDllStruc& init, const std::string& archive, ACEExtractStruc& x) {
            return TRun(init, archive, x.Files, true, x.DestinationDir, x.ExcludePath, x.DecryptPassword).Run();
        };
        return std::shared_ptr<const TAceDll>(d);
    }();
    return dll;
}

std::shared_ptr<const TAceDll> MissingAceDll() {
    static const auto dll = [] {
        auto d = std::make_shared<TAceDll>();
        d->ACEInitDll = [](ACEInitDllStruc&) { return ACE_ERROR_OPEN; };
        d->ACEReadArchiveData = [](const std::string&, void*) { return ACE_ERROR_OPEN; };
        d->ACEList = d->ACEReadArchiveData;
        d->ACETest = [](ACEInitDllStruc&, const std::string&, ACETestStruc&) { return ACE_ERROR_OPEN; };
        d->ACEExtract = [](ACEInitDllStruc&, const std::string&, ACEExtractStruc&) { return ACE_ERROR_OPEN; };
        return std::shared_ptr<const TAceDll>(d);
    }();
    return dll;
}

}  // namespace telvo::arc::unace
