/*
 * Provides the cabinet library's decompression (FDI) and compression (FCI) calls on two lazily
 * opened libraries: libmspack reads cabinets and libgcab writes them. ReadCabHeaders parses the
 * header and entries itself, so each notice carries stored names, folder codes and set links.
 * DoCopy matches those entries with libmspack's records and joins earlier or later cabinets of a
 * set when a file needs them, asking the caller only for next cabinets it has not chosen yet. The
 * writing side checks format limits as each file is added, and a flush writes the whole cabinet to
 * a temporary file beside the target, then renames it over the target. CabinetDllThrough gathers
 * these calls into one TCabinetDll; MissingCabinetDll gives one whose calls do nothing.
 */
#include "archive/kinds/cab/cabinetdll.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libgcab.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/kinds/cab/cabkind.h"
#include "archive/engine/lazylib.h"
#include "common/fileio.h"

namespace telvo::arc::cabinet {

// ---- cabinet headers ----------------------------------------------------------

namespace {
// Longest stored name accepted; ReadZ reads one byte more so the terminating NUL fits.
constexpr int kMaxCabName = 256;

// Reads a NUL-terminated string at pos and moves pos past its NUL. It fails when nothing is left
// to read or when no NUL appears within the bytes read, so a name of more than kMaxCabName
// characters is refused. Example: "disk2.cab" followed by NUL leaves out as "disk2.cab" and adds
// 10 to pos.
bool ReadZ(const std::function<int(int64_t, void*, int)>& readAt, int64_t size, int64_t& pos, std::string& out) {
    out.clear();
    char buf[kMaxCabName + 1];
    // Near the end of the cabinet the read shrinks to what is left; at or past the end, want is
    // zero or negative and the read fails.
    const int want = int(std::min<int64_t>(kMaxCabName + 1, size - pos));
    if (want <= 0) return false;
    const int got = readAt(pos, buf, want);
    if (got <= 0) return false;
    const void* end = std::memchr(buf, 0, size_t(got));
    if (!end) return false;
    out.assign(buf, size_t(static_cast<const char*>(end) - buf));
    pos += int64_t(out.size()) + 1;
    return true;
}
}  // namespace

// Parses the fixed 36-byte header, the optional reserve and set names, and with withFiles also
// every folder's method and every file entry. It returns false on any short read, a missing
// signature, an overlong name or a file naming a folder that does not exist. h is reset first, so
// on failure it holds only what was read before the failure.
bool ReadCabHeaders(const std::function<int(int64_t, void*, int)>& readAt, int64_t size, TCabRawHeader& h,
                    bool withFiles) {
    h = TCabRawHeader{};
    uint8_t b[36];
    // Field offsets within the fixed header: cabinet size at 8, files offset at 16, version at 24
    // and 25, counts at 26 and 28, flags at 30, set id at 32 and index at 34.
    if (size < 36 || readAt(0, b, 36) != 36 || std::memcmp(b, "MSCF", 4) != 0) return false;
    h.CabSize = GetLE32(b + 8);
    h.FilesOffset = GetLE32(b + 16);
    h.VersionMinor = b[24];
    h.VersionMajor = b[25];
    h.Folders = GetLE16(b + 26);
    h.Files = GetLE16(b + 28);
    h.Flags = GetLE16(b + 30);
    h.SetID = GetLE16(b + 32);
    h.Index = GetLE16(b + 34);
    int64_t pos = 36;
    uint8_t folderReserve = 0, fileReserve = 0;
    (void)fileReserve;
    // With flag 4 set, four bytes follow: a 16-bit header reserve length, then the per-folder and
    // per-file reserve lengths. pos skips those four bytes and the header reserve.
    if (h.Flags & 4) {
        uint8_t r[4];
        if (readAt(pos, r, 4) != 4) return false;
        pos += 4 + GetLE16(r);
        folderReserve = r[2];
        fileReserve = r[3];
    }
    // Flag 1 brings the previous cabinet's name and disk, flag 2 the next one's; each pair is read
    // in that order, and a failed read ends the parse.
    if ((h.Flags & 1) && (!ReadZ(readAt, size, pos, h.PrevName) || !ReadZ(readAt, size, pos, h.PrevDisk)))
        return false;
    if ((h.Flags & 2) && (!ReadZ(readAt, size, pos, h.NextName) || !ReadZ(readAt, size, pos, h.NextDisk)))
        return false;
    if (!withFiles) return true;
    // Each folder entry is 8 bytes with its 16-bit method at offset 6, followed by the folder
    // reserve bytes.
    for (int i = 0; i < h.Folders; ++i) {
        uint8_t f[8];
        if (pos + 8 > size || readAt(pos, f, 8) != 8) return false;
        h.FolderMethods.push_back(GetLE16(f + 6));
        pos += 8 + folderReserve;
    }
    // The file entries follow the folders; the header's offset of them is
    // not where the cabinet library reads them.
    for (int i = 0; i < h.Files; ++i) {
        uint8_t f[16];
        if (pos + 16 > size || readAt(pos, f, 16) != 16) return false;
        pos += 16;
        TCabRawFile r;
        r.Size = GetLE32(f);
        r.Offset = GetLE32(f + 4);
        r.Folder = GetLE16(f + 8);
        r.Date = GetLE16(f + 10);
        r.Time = GetLE16(f + 12);
        r.Attribs = GetLE16(f + 14);
        if (!ReadZ(readAt, size, pos, r.Name)) return false;
        // Folder codes at or above kCabContinuedFromPrev mark continuations and pass; any smaller
        // code must index a real folder.
        if (r.Folder < kCabContinuedFromPrev && r.Folder >= h.Folders) return false;
        h.List.push_back(std::move(r));
    }
    return true;
}

// ---- FDI over libmspack ---------------------------------------------------------

namespace {

// The name under which libmspack writes a file's data: it goes to the
// handle the copy notice answered, through the caller's write callback.
const char kOutputName[] = "\x01" "fdi output";

// libmspack, opened when a cabinet is first read.
#define TELVO_MSPACK_CALLS(X) \
    X(sys_selftest, mspack_sys_selftest_internal) \
    X(create_cab_decompressor, mspack_create_cab_decompressor) \
    X(destroy_cab_decompressor, mspack_destroy_cab_decompressor)
struct MspackCalls {
    TELVO_MSPACK_CALLS(TELVO_LAZY_MEMBER)
};

bool BindMspack(void* lib, MspackCalls& calls) { return true TELVO_MSPACK_CALLS(TELVO_LAZY_BIND); }

using MspackLibrary = TLazyLibrary<MspackCalls>;

struct FdiContext;

// The mspack_system is the first member, so the pointer libmspack passes back to every callback
// can be cast to MsSystem to find the context.
struct MsSystem {
    mspack_system base;
    FdiContext* ctx;
};

// One open file as libmspack sees it: either a cabinet handle from the caller's open callback or,
// with output set, the handle the copy notice answered.
struct MsFile {
    FdiContext* ctx;
    INT_PTR hf;
    bool output;
};

// One cabinet of a set: libmspack's cabinet, the headers parsed here and the path it was opened
// from. files[i] pairs the i-th parsed entry with libmspack's record.
struct OpenCab {
    mscabd_cabinet* cab = nullptr;
    TCabRawHeader raw;
    std::vector<mscabd_file*> files;  // libmspack's records in stored order (null when unmatched)
    std::string path;                  // the file it was opened from
};

// State of one FDI context: the caller's callbacks, the error record to fill, libmspack's system
// and decompressor, and what the current copy needs.
struct FdiContext {
    const MspackCalls* ms = nullptr;
    PFNALLOC alloc;
    PFNFREE free;
    PFNOPEN open;
    PFNREAD read;
    PFNWRITE write;
    PFNCLOSE close;
    PFNSEEK seek;
    ERF* erf = nullptr;
    MsSystem sys{};
    mscab_decompressor* cabd = nullptr;
    // Cabinets of the set by stored name (upper case): the file chosen for each.
    std::map<std::string, std::string> chosen;
    // Handle the next extraction writes to; MsOpen hands it out when libmspack opens kOutputName.
    INT_PTR outHandle = 0;
    // Set when the write callback accepted fewer bytes than given, so the failure is reported as
    // the target file's fault and not as a damaged cabinet.
    bool writeRefused = false;
    std::deque<std::string> names;  // file names libmspack holds while cabinets are open
};

// Fills the caller's error record; code 0 clears it. Nothing happens when no record was given.
void SetError(ERF* erf, int code) {
    if (!erf) return;
    erf->erfOper = code;
    erf->erfType = 0;
    erf->fError = code != 0;
}

// ASCII-only upper-casing for the keys of chosen, so cabinet names match regardless of case; other
// bytes are compared unchanged.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

mspack_file* MsOpen(mspack_system* self, const char* filename, int mode) {
    FdiContext* ctx = reinterpret_cast<MsSystem*>(self)->ctx;
    // Compares the pointer itself, not the text: only the kOutputName array that DoCopy passes to
    // extract reaches this branch, so no real file name can be mistaken for the output.
    if (filename == kOutputName) {
        auto* f = new (std::nothrow) MsFile{ctx, ctx->outHandle, true};
        return reinterpret_cast<mspack_file*>(f);
    }
    // Every other file is a cabinet and is opened only for reading; a request to write one is
    // refused.
    if (mode != MSPACK_SYS_OPEN_READ) return nullptr;
    const INT_PTR hf = ctx->open(filename, 0, 0);
    if (hf == -1) return nullptr;
    auto* f = new (std::nothrow) MsFile{ctx, hf, false};
    // When the record cannot be allocated, the handle is closed again so it does not stay open.
    if (!f) ctx->close(hf);
    return reinterpret_cast<mspack_file*>(f);
}

void MsClose(mspack_file* file) {
    auto* f = reinterpret_cast<MsFile*>(file);
    if (!f) return;
    if (!f->output) f->ctx->close(f->hf);
    delete f;
}

int MsRead(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<MsFile*>(file);
    // The output file can only be written and cabinets can only be read; the wrong direction or a
    // negative count gives -1.
    if (f->output || bytes < 0) return -1;
    const uint32_t n = f->ctx->read(f->hf, buffer, uint32_t(bytes));
    return n == uint32_t(-1) ? -1 : int(n);
}

int MsWrite(mspack_file* file, void* buffer, int bytes) {
    auto* f = reinterpret_cast<MsFile*>(file);
    if (!f->output || bytes < 0) return -1;
    const uint32_t n = f->ctx->write(f->hf, buffer, uint32_t(bytes));
    // A short write is a failure for libmspack; writeRefused lets DoCopy tell it apart from a
    // decoding error.
    if (n != uint32_t(bytes)) {
        f->ctx->writeRefused = true;
        return -1;
    }
    return bytes;
}

int MsSeek(mspack_file* file, off_t offset, int mode) {
    auto* f = reinterpret_cast<MsFile*>(file);
    if (f->output) return -1;
    return f->ctx->seek(f->hf, int64_t(offset), mode) < 0 ? -1 : 0;
}

off_t MsTell(mspack_file* file) {
    auto* f = reinterpret_cast<MsFile*>(file);
    // The output has no position to report, so 0 stands for it; a cabinet's position is a
    // zero-distance seek from the current place (origin 1).
    if (f->output) return 0;
    return off_t(f->ctx->seek(f->hf, 0, 1));
}

// libmspack's messages are dropped.
void MsMessage(mspack_file*, const char*, ...) {}

// libmspack's free has no context to reach the caller's callbacks by, so
// its memory comes from malloc on both sides.
void* MsAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }

void MsFree(void* p) { std::free(p); }

// libmspack passes source first and destination second; memmove also copes with overlapping
// ranges.
void MsCopy(void* src, void* dest, size_t bytes) { std::memmove(dest, src, bytes); }

// Converts libmspack's error to an FDI error; every error not listed here is reported as a corrupt
// cabinet.
int MapMspackError(int err) {
    switch (err) {
        case MSPACK_ERR_OK: return FDIERROR_NONE;
        case MSPACK_ERR_OPEN: return FDIERROR_CABINET_NOT_FOUND;
        case MSPACK_ERR_SIGNATURE: return FDIERROR_NOT_A_CABINET;
        case MSPACK_ERR_NOMEMORY: return FDIERROR_ALLOC_FAIL;
        case MSPACK_ERR_WRITE: return FDIERROR_TARGET_FILE;
        default: return FDIERROR_CORRUPT_CABINET;
    }
}

// Reads the cabinet headers of an open handle through the caller's callbacks.
bool RawHeaders(FdiContext& ctx, INT_PTR hf, TCabRawHeader& h, bool withFiles) {
    // Saves the current position and finds the size by seeking to the end; a failed size check
    // ends the read. readAt seeks before every read and fails when the seek lands elsewhere.
    const int64_t here = ctx.seek(hf, 0, 1);
    const int64_t size = ctx.seek(hf, 0, 2);
    if (size < 0) return false;
    auto readAt = [&](int64_t off, void* buf, int n) -> int {
        if (ctx.seek(hf, off, 0) != off) return -1;
        const uint32_t got = ctx.read(hf, buf, uint32_t(n));
        return got == uint32_t(-1) ? -1 : int(got);
    };
    const bool ok = ReadCabHeaders(readAt, size, h, withFiles);
    // Puts the handle back where it was, if that position could be read.
    if (here >= 0) ctx.seek(hf, here, 0);
    return ok;
}

// Opens one cabinet of a set with its stored records; false with the error set.
bool OpenOne(FdiContext& ctx, const std::string& path, OpenCab& oc) {
    // The path is kept in names, a deque, so the c_str pointer given to libmspack stays valid
    // while cabinets are open; RealFDICopy clears names after each copy.
    ctx.names.push_back(path);
    const char* name = ctx.names.back().c_str();
    const INT_PTR hf = ctx.open(path, 0, 0);
    if (hf == -1) {
        SetError(ctx.erf, FDIERROR_CABINET_NOT_FOUND);
        return false;
    }
    const bool rawOk = RawHeaders(ctx, hf, oc.raw, true);
    ctx.close(hf);
    if (!rawOk) {
        SetError(ctx.erf, FDIERROR_NOT_A_CABINET);
        return false;
    }
    // Only cabinet format version 1.3 is opened.
    if (oc.raw.VersionMajor != 1 || oc.raw.VersionMinor != 3) {
        SetError(ctx.erf, FDIERROR_UNKNOWN_CABINET_VERSION);
        return false;
    }
    // libmspack opens the file again by name, through MsOpen and the caller's open callback.
    oc.cab = ctx.cabd->open(ctx.cabd, name);
    if (!oc.cab) {
        SetError(ctx.erf, MapMspackError(ctx.cabd->last_error(ctx.cabd)));
        return false;
    }
    oc.path = path;
    // libmspack keeps the stored order; a record is used only when it agrees.
    std::vector<mscabd_file*> ms;
    for (mscabd_file* f = oc.cab->files; f; f = f->next) ms.push_back(f);
    // Entries libmspack lists differently from the parsed headers (name, size or offset) stay
    // null, and copying such a file is reported as corrupt.
    oc.files.assign(oc.raw.List.size(), nullptr);
    for (size_t i = 0; i < oc.raw.List.size() && i < ms.size(); ++i) {
        const TCabRawFile& r = oc.raw.List[i];
        if (ms[i]->filename && r.Name == ms[i]->filename && r.Size == ms[i]->length && r.Offset == ms[i]->offset)
            oc.files[i] = ms[i];
    }
    return true;
}

// Directory part of a path, with its trailing slash kept; a path without a slash gives an empty
// string.
std::string FolderOf(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// True when any entry of the cabinet continues from the previous cabinet.
bool FirstFolderContinued(const TCabRawHeader& h) {
    for (const auto& f : h.List)
        if (f.Folder == kCabContinuedFromPrev || f.Folder == kCabContinuedPrevAndNext) return true;
    return false;
}

// Most cabinets one copy joins into a set, in either direction.
constexpr int kMaxSetLength = 999;

// One FDICopy: every file of the cabinet reported, the wanted ones decoded.
bool DoCopy(FdiContext& ctx, const std::string& cabinet, const std::string& path, const PFNFDINOTIFY& notify,
            void* user) {
    // The cabinet named by this call counts as chosen, so a later cabinet naming it as its
    // previous one finds this path without asking the caller.
    SetError(ctx.erf, 0);
    const std::string full = path + cabinet;
    ctx.chosen[Upper(cabinet)] = full;
    std::deque<OpenCab> set;  // the cabinets joined to this one, in set order
    set.emplace_back();
    if (!OpenOne(ctx, full, set.front())) return false;
    mscabd_cabinet* const main = set.front().cab;
    const TCabRawHeader& raw = set.front().raw;
    // On every return the cabinets that were opened but never joined are closed one by one, and
    // the main cabinet is closed last.
    struct Closer {
        FdiContext& ctx;
        mscabd_cabinet* cab;
        std::deque<OpenCab>& set;
        ~Closer() {
            // Cabinets joined to the set are freed with it; others alone.
            for (auto& oc : set)
                if (oc.cab && oc.cab != cab && !oc.cab->prevcab && !oc.cab->nextcab) ctx.cabd->close(ctx.cabd, oc.cab);
            ctx.cabd->close(ctx.cabd, cab);
        }
    } closer{ctx, main, set};
    // Index of this call's cabinet in set; it grows by one for each earlier cabinet put in front
    // of it.
    size_t mainIndex = 0;  // where the cabinet of this call stands in set

    auto abort = [&] {
        SetError(ctx.erf, FDIERROR_USER_ABORT);
        return false;
    };
    FDINOTIFICATION n;
    n.pv = user;
    n.psz1 = raw.NextName;
    n.psz2 = raw.NextDisk;
    n.psz3 = path;
    n.setID = raw.SetID;
    n.iCabinet = raw.Index;
    // First notice: the next cabinet's name and disk and this cabinet's folder, with the set id
    // and index. A handler answering -1 aborts the copy.
    if (notify(fdintCABINET_INFO, n) == -1) return abort();

    // Joins the earlier cabinets a folder continued from (the user chose
    // them already: they are read from where they were found).
    auto joinPrevious = [&]() -> bool {
        // Keeps joining while the front cabinet has a previous one and holds a file continued from
        // it. At kMaxSetLength cabinets the loop just stops and the copy goes on.
        while (set.front().cab->flags & MSCAB_HDR_PREVCAB && FirstFolderContinued(set.front().raw)) {
            if (set.size() >= size_t(kMaxSetLength)) break;
            const std::string prevName = set.front().raw.PrevName;
            auto it = ctx.chosen.find(Upper(prevName));
            // An earlier cabinet not yet chosen is looked for under its stored name in the front
            // cabinet's folder.
            const std::string prevPath =
                it != ctx.chosen.end() ? it->second : CabinetInFolder(FolderOf(set.front().path), prevName);
            OpenCab prev;
            if (!OpenOne(ctx, prevPath, prev)) return false;
            if (ctx.cabd->prepend(ctx.cabd, set.front().cab, prev.cab) != MSPACK_ERR_OK) {
                ctx.cabd->close(ctx.cabd, prev.cab);
                SetError(ctx.erf, FDIERROR_WRONG_CABINET);
                return false;
            }
            set.push_front(std::move(prev));
            ++mainIndex;
        }
        return true;
    };
    // Joins later cabinets until the named file ends in one.
    auto joinNext = [&](const std::string& fileName) -> bool {
        for (;;) {
            const OpenCab& tail = set.back();
            // This call's cabinet is known to hold the file as continued to the next one. In a
            // later cabinet the file's continuation code is looked up by name; no matching entry
            // leaves 0, which ends the joining.
            uint16_t code = kCabContinuedToNext;  // as the file stands in this call's cabinet
            if (&tail != &set[mainIndex]) {
                code = 0;
                for (const auto& f : tail.raw.List)
                    if (f.Name == fileName && f.Folder >= kCabContinuedFromPrev) code = f.Folder;
            }
            // The file ends in the tail cabinet once its code no longer says it continues to the
            // next.
            if (code != kCabContinuedToNext && code != kCabContinuedPrevAndNext) return true;
            // A file still continued when the tail has no next cabinet, or when the set is full,
            // reports the next cabinet as not found.
            if (!(tail.cab->flags & MSCAB_HDR_NEXTCAB) || set.size() >= size_t(kMaxSetLength)) {
                SetError(ctx.erf, FDIERROR_CABINET_NOT_FOUND);
                return false;
            }
            FDINOTIFICATION nn;
            nn.pv = user;
            nn.psz1 = tail.raw.NextName;
            nn.psz2 = tail.raw.NextDisk;
            nn.psz3 = FolderOf(tail.path);
            nn.setID = tail.raw.SetID;
            nn.iCabinet = uint16_t(tail.raw.Index + 1);
            std::string nextPath;
            // A next cabinet chosen before is opened without asking. Otherwise the handler gets
            // the notice and may change its name or folder; the path is built from whatever nn
            // holds afterwards, and the choice is recorded under the stored next name.
            auto it = ctx.chosen.find(Upper(nn.psz1));
            if (it != ctx.chosen.end()) {
                nextPath = it->second;
            } else {
                if (notify(fdintNEXT_CABINET, nn) == -1) return abort();
                nextPath = AppendBackslash(nn.psz3) + nn.psz1;
                if (nn.psz3.empty()) nextPath = nn.psz1;
                ctx.chosen[Upper(tail.raw.NextName)] = nextPath;
            }
            OpenCab next;
            if (!OpenOne(ctx, nextPath, next)) return false;
            if (ctx.cabd->append(ctx.cabd, set.back().cab, next.cab) != MSPACK_ERR_OK) {
                ctx.cabd->close(ctx.cabd, next.cab);
                SetError(ctx.erf, FDIERROR_WRONG_CABINET);
                return false;
            }
            set.push_back(std::move(next));
        }
    };

    const size_t count = raw.List.size();
    for (size_t i = 0; i < count; ++i) {
        // Entries are walked in the order the headers list them, so notices follow the cabinet's
        // stored order.
        const TCabRawFile f = set[mainIndex].raw.List[i];
        mscabd_file* const msFile = set[mainIndex].files[i];
        n = FDINOTIFICATION{};
        n.pv = user;
        n.psz1 = f.Name;
        n.cb = int32_t(f.Size);
        n.date = f.Date;
        n.time = f.Time;
        n.attribs = f.Attribs;
        n.iFolder = f.Folder;
        n.setID = raw.SetID;
        n.iCabinet = raw.Index;
        if (f.Folder == kCabContinuedFromPrev || f.Folder == kCabContinuedPrevAndNext) {
            // Decoded with the cabinet it starts in.
            n.psz2 = raw.PrevName;
            n.psz3 = raw.PrevDisk;
            if (notify(fdintPARTIAL_FILE, n) == -1) return abort();
            continue;
        }
        // The copy notice's answer decides: -1 aborts, 0 skips the file, any other value is the
        // handle its data is written to.
        const INT_PTR hf = notify(fdintCOPY_FILE, n);
        if (hf == -1) return abort();
        if (hf == 0) continue;
        if (!msFile) {
            SetError(ctx.erf, FDIERROR_CORRUPT_CABINET);
            return false;
        }
        // A file in the first folder of a cabinet that has a previous one may start in that
        // earlier cabinet, so the earlier cabinets are joined first.
        if (f.Folder == 0 && (main->flags & MSCAB_HDR_PREVCAB) && !joinPrevious()) return false;
        if ((f.Folder == kCabContinuedToNext) && !joinNext(f.Name)) return false;
        // Joining cabinets may drop records of the later one: the file is
        // decoded only while the joined set still lists it.
        mscabd_file* found = nullptr;
        // After joining, the file list starts at the front cabinet; the file is decoded only if
        // its very record is still there with the same name, offset and size.
        for (mscabd_file* x = set.front().cab->files; x && !found; x = x->next)
            if (x == msFile && x->filename && f.Name == x->filename && x->offset == f.Offset && x->length == f.Size)
                found = x;
        if (!found) {
            SetError(ctx.erf, FDIERROR_CORRUPT_CABINET);
            return false;
        }
        // These two must be set before extract: MsOpen hands out outHandle, and MsWrite sets
        // writeRefused.
        ctx.outHandle = hf;
        ctx.writeRefused = false;
        const int err = ctx.cabd->extract(ctx.cabd, found, kOutputName);
        if (err != MSPACK_ERR_OK) {
            // A refused write is reported as a target file error, whatever error libmspack gave.
            SetError(ctx.erf, ctx.writeRefused ? FDIERROR_TARGET_FILE : MapMspackError(err));
            return false;
        }
        n.hf = hf;
        n.cb = 0;
        // The close notice gets the output handle and a cb of 0.
        if (notify(fdintCLOSE_FILE_INFO, n) == -1) return abort();
    }
    return true;
}

// Builds an FDI context over libmspack. It fails with an MDI error when the library is missing,
// its offsets differ in size from this build's off_t, or any callback other than free is empty.
HFDI RealFDICreate(const MspackLibrary& library, PFNALLOC alloc, PFNFREE free, PFNOPEN open, PFNREAD read,
                   PFNWRITE write, PFNCLOSE close, PFNSEEK seek, int, ERF* erf) {
    const MspackCalls* ms = library.Get();
    // What MSPACK_SYS_SELFTEST checks: the library's file offsets are ours.
    if (!ms || ms->sys_selftest(int(sizeof(off_t))) != MSPACK_ERR_OK || !alloc || !open || !read || !write ||
        !close || !seek) {
        SetError(erf, FDIERROR_MDI_FAIL);
        return nullptr;
    }
    // The context is owned by the returned handle and freed by RealFDIDestroy.
    auto* ctx = new FdiContext;
    ctx->ms = ms;
    ctx->alloc = std::move(alloc);
    ctx->free = std::move(free);
    ctx->open = std::move(open);
    ctx->read = std::move(read);
    ctx->write = std::move(write);
    ctx->close = std::move(close);
    ctx->seek = std::move(seek);
    ctx->erf = erf;
    // Points the system back at its context, which every callback reaches through MsSystem.
    ctx->sys.ctx = ctx;
    mspack_system& s = ctx->sys.base;
    s.open = MsOpen;
    s.close = MsClose;
    s.read = MsRead;
    s.write = MsWrite;
    s.seek = MsSeek;
    s.tell = MsTell;
    s.message = MsMessage;
    s.alloc = MsAlloc;
    s.free = MsFree;
    s.copy = MsCopy;
    s.null_ptr = nullptr;
    ctx->cabd = ms->create_cab_decompressor(&s);
    if (!ctx->cabd) {
        delete ctx;
        SetError(erf, FDIERROR_ALLOC_FAIL);
        return nullptr;
    }
    // A damaged MSZIP block is an error, not silently patched.
    ctx->cabd->set_param(ctx->cabd, MSCABD_PARAM_FIXMSZIP, 0);
    return ctx;
}

// Reads only the headers, without file entries. The info is filled whenever the headers read
// cleanly, but the result is true only for version 1.3.
bool RealFDIIsCabinet(HFDI h, INT_PTR hf, FDICABINETINFO* info) {
    auto* ctx = static_cast<FdiContext*>(h);
    if (!ctx) return false;
    TCabRawHeader raw;
    if (!RawHeaders(*ctx, hf, raw, false)) return false;
    if (info) {
        info->cbCabinet = int32_t(raw.CabSize);
        info->cFolders = raw.Folders;
        info->cFiles = raw.Files;
        info->setID = raw.SetID;
        info->iCabinet = raw.Index;
        info->fReserve = raw.Flags & 4;
        info->hasprev = raw.Flags & 1;
        info->hasnext = raw.Flags & 2;
    }
    return raw.VersionMajor == 1 && raw.VersionMinor == 3;
}

bool RealFDICopy(HFDI h, const std::string& cabinet, const std::string& path, int, PFNFDINOTIFY notify, void*,
                 void* user) {
    auto* ctx = static_cast<FdiContext*>(h);
    if (!ctx || !notify) return false;
    try {
        const bool ok = DoCopy(*ctx, cabinet, path, notify, user);
        // names is cleared both on return and when a notice handler throws, so the name pointers
        // given to libmspack last for one copy only.
        ctx->names.clear();
        return ok;
    } catch (...) {
        ctx->names.clear();
        throw;
    }
}

bool RealFDIDestroy(HFDI h) {
    auto* ctx = static_cast<FdiContext*>(h);
    if (!ctx) return false;
    ctx->ms->destroy_cab_decompressor(ctx->cabd);
    delete ctx;
    return true;
}

// ---- FCI over libgcab -------------------------------------------------------------

// libgcab and the GLib calls used with it, opened when a cabinet is first
// written: linked, they made every archive process load GLib, GIO and eight
// more libraries at start.
#define TELVO_GCAB_CALLS(X) \
    X(cabinet_new, gcab_cabinet_new) \
    X(cabinet_add_folder, gcab_cabinet_add_folder) \
    X(cabinet_write, gcab_cabinet_write) \
    X(folder_new, gcab_folder_new) \
    X(folder_add_file, gcab_folder_add_file) \
    X(file_new_with_file, gcab_file_new_with_file) \
    X(file_set_date_time, gcab_file_set_date_time) \
    X(file_set_attributes, gcab_file_set_attributes) \
    X(object_unref, g_object_unref) \
    X(error_free, g_error_free) \
    X(io_error_quark, g_io_error_quark) \
    X(date_time_new_utc, g_date_time_new_utc) \
    X(date_time_unref, g_date_time_unref) \
    X(cancellable_new, g_cancellable_new) \
    X(cancellable_cancel, g_cancellable_cancel) \
    X(cancellable_is_cancelled, g_cancellable_is_cancelled) \
    X(file_new_for_path, g_file_new_for_path) \
    X(file_open_readwrite, g_file_open_readwrite) \
    X(io_stream_get_output_stream, g_io_stream_get_output_stream) \
    X(io_stream_is_closed, g_io_stream_is_closed) \
    X(io_stream_close, g_io_stream_close) \
    X(output_stream_is_closed, g_output_stream_is_closed) \
    X(output_stream_flush, g_output_stream_flush)
struct GcabCalls {
    TELVO_GCAB_CALLS(TELVO_LAZY_MEMBER)
};

// Symbols of GLib and GIO are found through libgcab's own dependencies.
bool BindGcab(void* lib, GcabCalls& calls) { return true TELVO_GCAB_CALLS(TELVO_LAZY_BIND); }

using GcabLibrary = TLazyLibrary<GcabCalls>;

// State of one FCI context. Only the open and close callbacks and the cabinet parameters are kept;
// libgcab holds the folders and files until the flush writes them.
struct FciContext {
    const GcabCalls* g = nullptr;
    ERF* erf = nullptr;
    PFNFCIOPEN open;
    PFNFCICLOSE close;
    CCAB ccab;
    GCabCabinet* cab = nullptr;
    GCabFolder* folder = nullptr;
    int folderType = -1;
    PFNFCISTATUS status;  // of the flush in progress
    GCancellable* cancel = nullptr;
    // What the cabinet holds so far, for its limits: its size (exact for
    // stored folders, the block headers alone for compressed ones, whose
    // size is known only once written), the current folder's data, counts.
    uint64_t cabBytes = 36;
    uint64_t folderBytes = 0;
    uint32_t files = 0;
    // The flush in progress: the new cabinet's handle, and whether it grew
    // past the largest cabinet.
    int outFd = -1;
    bool tooLarge = false;
};

// Number of 32768-byte data blocks the bytes need. Example: 40000 bytes need 2 blocks.
uint64_t Blocks(uint64_t bytes) { return (bytes + 32767) / 32768; }

// The system's error behind a GIO error: GIO ends its text with the
// system's words for it (g_strerror), which name the number.
int SystemErrorOf(const GcabCalls& g, const GError* e) {
    // GIO's no-space error gives ENOSPC directly. Otherwise the message's ending is compared with
    // each system error text from 1 to 255, skipping unknown numbers, and EIO is the answer when
    // none matches.
    if (e->domain == g.io_error_quark() && e->code == G_IO_ERROR_NO_SPACE) return ENOSPC;
    const std::string text = e->message ? e->message : "";
    for (int n = 1; n < 256; ++n) {
        const std::string words = SystemErrorText(n);
        if (words.rfind("Unknown error", 0) == 0 || words.size() > text.size()) continue;
        if (text.compare(text.size() - words.size(), words.size(), words) == 0) return n;
    }
    return EIO;
}

// Fills the caller's error record with an FCI error and its type; code 0 clears it.
void FciError(ERF* erf, int code, int type = 0) {
    if (!erf) return;
    erf->erfOper = code;
    erf->erfType = type;
    erf->fError = code != 0;
}

// Creates the FCI context with an empty libgcab cabinet. It fails with an MCI error when the
// library is missing or open or close is empty.
HFCI RealFCICreate(const GcabLibrary& library, ERF* erf, PFNFCIFILEPLACED, PFNALLOC, PFNFREE, PFNFCIOPEN open,
                   PFNFCIREAD, PFNFCIWRITE, PFNFCICLOSE close, PFNFCISEEK, PFNFCIDELETE, PFNFCIGETTEMPFILE,
                   const CCAB& ccab, void*) {
    const GcabCalls* g = library.Get();
    if (!g || !open || !close) {
        FciError(erf, FCIERR_MCI_FAIL);
        return nullptr;
    }
    auto* ctx = new FciContext;
    ctx->g = g;
    ctx->erf = erf;
    ctx->open = std::move(open);
    ctx->close = std::move(close);
    ctx->ccab = ccab;
    ctx->cab = g->cabinet_new();
    return ctx;
}

bool RealFCIAddFile(HFCI h, const std::string& source, const std::string& nameInCab, bool, PFNFCIGETNEXTCABINET,
                    PFNFCISTATUS, PFNFCIGETOPENINFO openInfo, uint16_t typeCompress) {
    auto* ctx = static_cast<FciContext*>(h);
    if (!ctx) return false;
    FciError(ctx->erf, 0);
    // Only the low four bits choose the method; any method other than store or MSZIP is refused.
    const int method = typeCompress & 0x0F;
    if (method != tcompTYPE_NONE && method != tcompTYPE_MSZIP) {
        FciError(ctx->erf, FCIERR_BAD_COMPR_TYPE);
        return false;
    }
    uint16_t date = 0, time = 0, attribs = 0;
    int err = 0;
    // The open-info callback supplies the date, time and attributes; its handle is closed right
    // away, and the size is then taken from stat.
    const INT_PTR hf = openInfo ? openInfo(source, date, time, attribs, err) : -1;
    if (hf == -1) {
        FciError(ctx->erf, FCIERR_OPEN_SRC, err);
        return false;
    }
    ctx->close(hf, err);
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        FciError(ctx->erf, FCIERR_OPEN_SRC, errno);
        return false;
    }
    // What the cabinet cannot hold is refused before anything is written.
    const uint64_t size = uint64_t(st.st_size);
    // A file starts a new folder when none is open or its method differs from the open folder's.
    const bool fresh = !ctx->folder || ctx->folderType != method;
    const uint64_t before = fresh ? 0 : ctx->folderBytes, after = before + size;
    auto folderSize = [method](uint64_t bytes) { return 8 * Blocks(bytes) + (method == tcompTYPE_NONE ? bytes : 0); };
    // record is the file entry: 16 fixed bytes, the name and its NUL. growth is what the folder
    // gains: 8 bytes per block, plus the data itself when stored. Example: a first stored file
    // "a.txt" of 40000 bytes gives record 22 and growth 40016, so the check compares 36+8+22+40016
    // = 40082 with the limit.
    const uint64_t record = 16 + nameInCab.size() + 1, growth = folderSize(after) - folderSize(before);
    int limit = 0;
    // The limits are checked in this order and the first one hit is reported as the error type.
    if (size > kCabMaxFolderBytes)
        limit = clFileTooLarge;
    else if (after > kCabMaxFolderBytes)
        limit = clFolderFull;
    else if (ctx->files >= kCabMaxFiles)
        limit = clTooManyFiles;
    else if (ctx->cabBytes + (fresh ? 8 : 0) + record + growth > std::min<uint64_t>(ctx->ccab.cb, kCabMaxSize))
        limit = clCabinetFull;
    if (limit) {
        FciError(ctx->erf, FCIERR_CAB_FORMAT_LIMIT, limit);
        return false;
    }
    // A new folder costs 8 bytes in the cabinet; its data count starts again at 0.
    if (fresh) {
        ctx->folder = ctx->g->folder_new(method == tcompTYPE_NONE ? GCAB_COMPRESSION_NONE : GCAB_COMPRESSION_MSZIP);
        GError* gerr = nullptr;
        const bool added = ctx->g->cabinet_add_folder(ctx->cab, ctx->folder, &gerr);
        ctx->g->object_unref(ctx->folder);  // the cabinet holds it
        if (!added) {
            if (gerr) ctx->g->error_free(gerr);
            ctx->folder = nullptr;
            FciError(ctx->erf, FCIERR_CAB_FORMAT_LIMIT);
            return false;
        }
        ctx->folderType = method;
        ctx->folderBytes = 0;
        ctx->cabBytes += 8;
    }
    // Stored names use backslashes.
    std::string stored = nameInCab;
    for (char& c : stored)
        if (c == '/') c = '\\';
    GFile* file = ctx->g->file_new_for_path(source.c_str());
    GCabFile* cf = ctx->g->file_new_with_file(stored.c_str(), file);
    ctx->g->object_unref(file);
    // Decodes the DOS date and time. A zero month or day is raised to 1, and seconds are kept at
    // two-second steps: time 0x6021 gives 12:01:02.
    GDateTime* dt = ctx->g->date_time_new_utc(1980 + (date >> 9), std::max(1, (date >> 5) & 15), std::max(1, date & 31),
                                        (time >> 11) & 31, (time >> 5) & 63, double((time & 31) * 2));
    if (dt) {
        ctx->g->file_set_date_time(cf, dt);
        ctx->g->date_time_unref(dt);
    }
    ctx->g->file_set_attributes(cf, attribs);
    GError* gerr = nullptr;
    // The file is only recorded here; libgcab reads the source when the cabinet is written.
    const bool ok = ctx->g->folder_add_file(ctx->folder, cf, FALSE, nullptr, &gerr);
    ctx->g->object_unref(cf);
    if (!ok) {
        if (gerr) ctx->g->error_free(gerr);
        FciError(ctx->erf, FCIERR_OPEN_SRC);
        return false;
    }
    // The counts grow only after the file is accepted, so a refused file leaves the limits as they
    // were.
    ctx->cabBytes += record + growth;
    ctx->folderBytes = after;
    ++ctx->files;
    return true;
}

// Progress callback during writing. It checks the temporary file's size first and then lets the
// status callback cancel by answering -1.
void GcabProgress(goffset current, goffset total, gpointer data) {
    auto* ctx = static_cast<FciContext*>(data);
    // A compressed cabinet's size shows only as it is written: past the
    // largest cabinet, the writing stops there.
    struct stat st {};
    // Growing past the smaller of the cabinet size asked for and kCabMaxSize cancels the write and
    // marks tooLarge, which the flush reports as a full cabinet.
    if (ctx->outFd >= 0 && ::fstat(ctx->outFd, &st) == 0 &&
        uint64_t(st.st_size) > std::min<uint64_t>(ctx->ccab.cb, kCabMaxSize)) {
        ctx->tooLarge = true;
        ctx->g->cancellable_cancel(ctx->cancel);
        return;
    }
    if (ctx->status && ctx->status(0, uint32_t(current), uint32_t(total)) == -1)
        ctx->g->cancellable_cancel(ctx->cancel);
}

bool RealFCIFlushCabinet(HFCI h, bool, PFNFCIGETNEXTCABINET, PFNFCISTATUS status) {
    auto* ctx = static_cast<FciContext*>(h);
    if (!ctx) return false;
    FciError(ctx->erf, 0);
    // The target is the cabinet path followed by its name; an empty path writes to the current
    // folder.
    const std::string target = ctx->ccab.szCabPath + ctx->ccab.szCab;
    std::string folder = ctx->ccab.szCabPath.empty() ? std::string("./") : ctx->ccab.szCabPath;
    // Written beside the cabinet and renamed over it once complete.
    std::string temp = AppendBackslash(folder) + ".arcXXXXXX";
    // The locked temporary file is both where the cabinet is written and the descriptor
    // GcabProgress measures.
    const int lockFd = CreateLockedTempFile(temp);
    if (lockFd < 0) {
        FciError(ctx->erf, FCIERR_CAB_FILE, errno);
        return false;
    }
    GFile* gf = ctx->g->file_new_for_path(temp.c_str());
    GError* gerr = nullptr;
    GFileIOStream* io = ctx->g->file_open_readwrite(gf, nullptr, &gerr);
    bool ok = io != nullptr;
    int failType = 0;
    ctx->status = status;
    ctx->cancel = ctx->g->cancellable_new();
    ctx->outFd = lockFd;
    ctx->tooLarge = false;
    if (ok) {
        GOutputStream* out = ctx->g->io_stream_get_output_stream(reinterpret_cast<GIOStream*>(io));
        ok = ctx->g->cabinet_write(ctx->cab, out, nullptr, GcabProgress, ctx, ctx->cancel, &gerr);
        // libgcab closes the stream once the cabinet is complete.
        if (ok && !ctx->g->output_stream_is_closed(out)) ok = ctx->g->output_stream_flush(out, nullptr, &gerr);
        // When the stream still needs closing, gerr is passed only if no error came earlier, so
        // the first error is the one kept.
        if (!ctx->g->io_stream_is_closed(reinterpret_cast<GIOStream*>(io)) && !ctx->g->io_stream_close(reinterpret_cast<GIOStream*>(io), nullptr, ok ? &gerr : nullptr))
            ok = false;
        ctx->g->object_unref(io);
    }
    // The GIO error's system error number becomes the error type.
    if (gerr) {
        failType = SystemErrorOf(*ctx->g, gerr);
        ctx->g->error_free(gerr);
    }
    const bool cancelled = ctx->g->cancellable_is_cancelled(ctx->cancel);
    ctx->g->object_unref(ctx->cancel);
    ctx->cancel = nullptr;
    ctx->status = nullptr;
    ctx->outFd = -1;
    ctx->g->object_unref(gf);
    struct stat written {};
    // The finished file is checked once more against the size limit, beyond the checks made during
    // writing.
    if (ok && ::fstat(lockFd, &written) == 0 && uint64_t(written.st_size) > std::min<uint64_t>(ctx->ccab.cb, kCabMaxSize))
        ctx->tooLarge = true;
    if (ctx->tooLarge) ok = false;
    // The data must reach the disk before the rename, so a failed sync or close fails the flush
    // and reports errno.
    if (ok && (::fsync(lockFd) != 0 || !FlushedByClose(lockFd))) {
        failType = errno;
        ok = false;
    }
    // The temporary file gets the mode ReplacingFileMode gives for the target before it replaces
    // it.
    if (ok) ::fchmod(lockFd, ReplacingFileMode(target));
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        failType = errno;
        ok = false;
    }
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok) ::unlink(temp.c_str());
    ::close(lockFd);
    // A too-large cabinet takes precedence; otherwise a cancelled write is a user abort, and any
    // other failure a cabinet file error with its system error.
    if (ctx->tooLarge)
        FciError(ctx->erf, FCIERR_CAB_FORMAT_LIMIT, clCabinetFull);
    else if (!ok)
        FciError(ctx->erf, cancelled ? FCIERR_USER_ABORT : FCIERR_CAB_FILE, failType);
    return ok;
}

// Only drops the open folder, so the next added file starts a new folder and is counted 8 bytes
// for it.
bool RealFCIFlushFolder(HFCI h, PFNFCIGETNEXTCABINET, PFNFCISTATUS) {
    auto* ctx = static_cast<FciContext*>(h);
    if (!ctx) return false;
    ctx->folder = nullptr;  // the next file starts a folder
    return true;
}

// Releases the libgcab cabinet with everything added to it and frees the context.
bool RealFCIDestroy(HFCI h) {
    auto* ctx = static_cast<FciContext*>(h);
    if (!ctx) return false;
    ctx->g->object_unref(ctx->cab);
    delete ctx;
    return true;
}

}  // namespace

const char* const kCabinetReaderLibrary = TELVO_MSPACK_LIBRARY;
const char* const kCabinetWriterLibrary = TELVO_GCAB_LIBRARY;

// One shared instance, built on the first call and then returned to every caller.
std::shared_ptr<const TCabinetDll> CabinetDll() {
    static const auto dll = CabinetDllThrough(kCabinetReaderLibrary, kCabinetWriterLibrary);
    return dll;
}

// Builds the call table over the two named libraries; neither is opened until one of its calls
// needs it.
std::shared_ptr<const TCabinetDll> CabinetDllThrough(const std::string& readerLibrary,
                                                     const std::string& writerLibrary) {
    auto d = std::make_shared<TCabinetDll>();
    // Loaded is true whether or not the libraries can be opened; FDILoad and FCILoad tell whether
    // each one can.
    d->Loaded = true;
    auto reader = std::make_shared<MspackLibrary>(readerLibrary, BindMspack);
    auto writer = std::make_shared<GcabLibrary>(writerLibrary, BindGcab);
    // The lambdas hold shared pointers to the libraries, which therefore live as long as any copy
    // of these calls.
    d->FDILoad = [reader] { return reader->Get() != nullptr; };
    d->FCILoad = [writer] { return writer->Get() != nullptr; };
    d->FDICreate = [reader](auto&&... args) { return RealFDICreate(*reader, std::forward<decltype(args)>(args)...); };
    d->FDIIsCabinet = RealFDIIsCabinet;
    d->FDICopy = RealFDICopy;
    d->FDIDestroy = RealFDIDestroy;
    d->FCICreate = [writer](auto&&... args) { return RealFCICreate(*writer, std::forward<decltype(args)>(args)...); };
    d->FCIAddFile = RealFCIAddFile;
    d->FCIFlushCabinet = RealFCIFlushCabinet;
    d->FCIFlushFolder = RealFCIFlushFolder;
    d->FCIDestroy = RealFCIDestroy;
    return d;
}

// Every call of this table reports success except the create calls, which return null, and the
// load checks, which say false.
std::shared_ptr<const TCabinetDll> MissingCabinetDll() {
    static const auto dll = [] {
        auto d = std::make_shared<TCabinetDll>();
        d->Loaded = false;
        d->FDICreate = [](auto&&...) -> HFDI { return nullptr; };
        d->FDIIsCabinet = [](auto&&...) { return true; };
        d->FDICopy = [](auto&&...) { return true; };
        d->FDIDestroy = [](auto&&...) { return true; };
        d->FDILoad = [] { return false; };
        d->FCILoad = [] { return false; };
        d->FCICreate = [](auto&&...) -> HFCI { return nullptr; };
        d->FCIAddFile = [](auto&&...) { return true; };
        d->FCIFlushCabinet = [](auto&&...) { return true; };
        d->FCIFlushFolder = [](auto&&...) { return true; };
        d->FCIDestroy = [](auto&&...) { return true; };
        return std::shared_ptr<const TCabinetDll>(d);
    }();
    return dll;
}

}  // namespace telvo::arc::cabinet
