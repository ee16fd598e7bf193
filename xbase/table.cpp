/*
 * Creates, opens and writes xbase tables, which are a record file with optional sibling .FPT memo
 * and .CDX index files. Creation writes each file under a ".new~" name and renames it over the
 * final name. Opening takes the open-byte lock and finishes any pack that a marker file says is
 * complete. It then checks the header and field list, opens the memo and index files and, when the
 * table is writable, replays a record write cut short that the one-entry post journal still holds.
 * The update byte serializes writers, and AppendRaw writes the record first, then its keys, then
 * the count, undoing all three on failure. Memos always go to fresh blocks at the end of the memo
 * file.
 */
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "table_impl.h"

namespace telvo::xbase {

using namespace detail;

// One settings object per process, built on the first call; a function-local static, so its
// construction is thread-safe under C++11 rules.
EngineSettings& DefaultSettings() {
    static EngineSettings settings;
    return settings;
}

namespace {

// Zero bytes kept after the field list's end mark; CreateTable counts them in the header length.
constexpr size_t kBacklinkSize = 263;
// Bits of header byte 28: the table has a structural index file, or a memo file.
constexpr uint8_t kFlagCdx = 0x01, kFlagMemo = 0x02;
// Bits of a field descriptor's flag byte (byte 18).
constexpr uint8_t kFieldSystem = 0x01, kFieldNullable = 0x02, kFieldBinary = 0x04;

// Converts through unsigned char because std::toupper is undefined for negative char values other
// than EOF.
std::string Upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Width that a type's storage fixes, or 0 when the definition supplies it; CreateTable forces
// these widths and OpenFiles refuses others, except 10-wide memo and general fields.
int FixedWidth(FieldType t) {
    switch (t) {
    case FieldType::Integer:
    case FieldType::Memo:
    case FieldType::General: return 4;
    case FieldType::Double:
    case FieldType::DateTime:
    case FieldType::Date: return 8;
    case FieldType::Logical: return 1;
    default: return 0;
    }
}

// std::strchr also matches the terminating NUL, so without the second test '\0' would count as a
// known type.
bool KnownType(char t) { return std::strchr("CNFIBDTLMG", t) != nullptr && t != '\0'; }

// Writes the last-update date into header bytes 1..3: years since 1900 modulo 100, month 1..12,
// day of month.
void StampDate(uint8_t* h) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    h[1] = uint8_t(tm.tm_year % 100);
    h[2] = uint8_t(tm.tm_mon + 1);
    h[3] = uint8_t(tm.tm_mday);
}

// Replaces the extension after the last dot with ext, lower-cased unless the table's extension
// starts upper-case, then lets FindFileNoCase pick an existing file that differs only in case;
// "data/cust.dbf" with ".FPT" gives "data/cust.fpt", and "data/CUST.DBF" gives "data/CUST.FPT".
std::string SiblingPath(const std::string& dbfPath, const char* ext) {
    auto dot = dbfPath.rfind('.');
    auto slash = dbfPath.rfind('/');
    std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                           ? dbfPath.substr(0, dot)
                           : dbfPath;
    // Keep the case style of the table's own extension.
    bool upper = dot != std::string::npos && dot + 1 < dbfPath.size() &&
                 std::isupper(static_cast<unsigned char>(dbfPath[dot + 1]));
    std::string e = ext;
    if (!upper)
        for (auto& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return FindFileNoCase(base + e);
}

bool Exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

std::string SysError() { return std::strerror(errno); }

constexpr uint8_t kJournalMark[4] = {'T', 'P', 'J', '1'};
constexpr size_t kJournalHead = 20;  // mark, record number, length, sum

// While this marker exists, a pack's new files are complete and only need renaming in.
std::string PackMarker(const std::string& dbfPath) { return dbfPath + ".pack~"; }

// Pairs of a pack's new file and the table file it replaces; the table's
// own file last.
std::vector<std::pair<std::string, std::string>> PackMoves(const std::string& dbfPath) {
    const std::string tmp = PackTemporary(dbfPath);
    return {{SiblingPath(tmp, ".FPT"), SiblingPath(dbfPath, ".FPT")},
            {SiblingPath(tmp, ".CDX"), SiblingPath(dbfPath, ".CDX")},
            {tmp, dbfPath}};
}

}  // namespace

// ---------------------------------------------------------------- sets of files

std::string detail::FolderOf(const std::string& path) {
    // Returns "." for a bare name and "/" for a file at the root, so callers always get a usable
    // folder.
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string detail::NameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Flushes the folder's entry list so that creations, renames and unlinks survive a crash; a folder
// that cannot be opened is skipped silently.
void detail::SyncFolder(const std::string& path) {
    int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// FNV-1a-style mix with the 64-bit FNV prime, folding eight little-endian bytes per step and then
// the tail byte by byte; h carries the running value, so one sum can span several pieces.
uint64_t detail::Sum(const uint8_t* p, size_t n, uint64_t h) {
    for (; n >= 8; p += 8, n -= 8) h = (h ^ GetLE64(p)) * 1099511628211ull;
    for (; n > 0; ++p, --n) h = (h ^ *p) * 1099511628211ull;
    return h;
}

std::string detail::JournalPath(const std::string& dbfPath) { return dbfPath + ".post~"; }

// Permission bits of path, or -1 when stat fails, as for a missing file.
int detail::ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Closes any open descriptor first, so the next Open uses the new path.
void detail::PostJournal::SetTable(const std::string& dbfPath) {
    Close();
    table_ = dbfPath;
    path_ = JournalPath(dbfPath);
}

void detail::PostJournal::Open(bool create) {
    // The table's mode is asked only for a journal there is: most opens
    // find none, and each table open and edit looks.
    int mode = create ? ModeOf(table_) : -1;
    // A new journal gets the table's permissions, or 0600 when the table's mode is unknown.
    fd_ = ::open(path_.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC, mode >= 0 ? mode_t(mode) : 0600);
    if (fd_ < 0) return;
    // An existing journal found here is brought to the table's mode.
    if (!create) mode = ModeOf(table_);
    struct stat st {};
    if (mode >= 0 && ::fstat(fd_, &st) == 0 && int(st.st_mode & 07777) != mode)
        (void)::fchmod(fd_, mode_t(mode));  // a medium without modes keeps its own
}

void detail::PostJournal::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Writes the single entry at offset 0, over any earlier one: a 20-byte head, then the before and
// after images. The length field holds only after.size(), and Pending reads twice that many image
// bytes, so both images must have the record length.
void detail::PostJournal::Keep(uint32_t recno, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    if (fd_ < 0) Open(true);
    if (fd_ < 0) detail::Fail(path_, "cannot create: " + SysError());
    std::vector<uint8_t> e(kJournalHead);
    std::memcpy(e.data(), kJournalMark, 4);
    PutLE32(&e[4], recno);
    PutLE32(&e[8], uint32_t(after.size()));
    e.insert(e.end(), before.begin(), before.end());
    e.insert(e.end(), after.begin(), after.end());
    // Seeded with the 64-bit FNV offset basis; the sum covers the record number, the length and
    // both images, but not the mark.
    uint64_t sum = Sum(&e[4], 8, 14695981039346656037ull);
    sum = Sum(&e[kJournalHead], e.size() - kJournalHead, sum);
    PutLE32(&e[12], uint32_t(sum));
    PutLE32(&e[16], uint32_t(sum >> 32));
    size_t done = 0;
    // pwrite may write less than asked, so the loop continues from where it stopped and retries on
    // EINTR; any other zero or negative result throws.
    while (done < e.size()) {
        ssize_t w = ::pwrite(fd_, e.data() + done, e.size() - done, off_t(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) detail::Fail(path_, "write error: " + SysError());
        done += size_t(w);
    }
}

// Reports an entry only when it reads whole, carries the mark, has the length recLen and its sum
// checks; anything else means nothing is pending. Opens without creating, so a table with no
// journal costs one failed open.
bool detail::PostJournal::Pending(size_t recLen, uint32_t& recno, std::vector<uint8_t>& before,
                                  std::vector<uint8_t>& after) {
    if (fd_ < 0) Open(false);
    if (fd_ < 0) return false;
    auto read = [&](uint8_t* p, size_t n, size_t at) {
        for (size_t got = 0; got < n;) {
            ssize_t r = ::pread(fd_, p + got, n - got, off_t(at + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    };
    uint8_t head[kJournalHead];
    if (!read(head, kJournalHead, 0) || std::memcmp(head, kJournalMark, 4) != 0 || GetLE32(head + 8) != recLen)
        return false;
    std::vector<uint8_t> e(head, head + kJournalHead);
    e.resize(kJournalHead + 2 * recLen);
    if (!read(&e[kJournalHead], 2 * recLen, kJournalHead)) return false;
    uint64_t sum = Sum(&e[4], 8, 14695981039346656037ull);
    sum = Sum(&e[kJournalHead], 2 * recLen, sum);
    if (GetLE32(&e[12]) != uint32_t(sum) || GetLE32(&e[16]) != uint32_t(sum >> 32)) return false;
    recno = GetLE32(&e[4]);
    before.assign(e.begin() + kJournalHead, e.begin() + long(kJournalHead + recLen));
    after.assign(e.begin() + long(kJournalHead + recLen), e.end());
    return true;
}

// Zeroes only the mark: Pending then finds no entry, and the next Keep overwrites the rest.
void detail::PostJournal::Clear() {
    // A write that fails here leaves an entry that is finished again: the
    // same bytes once more.
    static const uint8_t zero[4] = {};
    if (fd_ >= 0) (void)!::pwrite(fd_, zero, sizeof zero, 0);
}

std::string detail::PackTemporary(const std::string& dbfPath) { return dbfPath + ".pack~.dbf"; }

// The marker is made under another name and renamed in, so it appears whole, and the folder is
// synced so it survives a crash. From then on FinishPack, here or in any later opener, completes
// the moves.
void detail::CommitPack(const std::string& dbfPath) {
    // The new files' names reach the disk before the marker's does.
    SyncFolder(dbfPath);
    const std::string made = dbfPath + ".pack~.mark", marker = PackMarker(dbfPath);
    int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) detail::Fail(made, "cannot create: " + SysError());
    ::close(fd);
    // The half-made marker is removed and errno restored, so the message names the rename's error.
    if (std::rename(made.c_str(), marker.c_str()) != 0) {
        int err = errno;
        ::unlink(made.c_str());
        errno = err;
        detail::Fail(marker, "cannot create: " + SysError());
    }
    SyncFolder(dbfPath);
    FinishPack(dbfPath);
}

// Returns true only when this call found the marker and completed the moves; it returns false when
// there is no marker or another process finished first.
bool detail::FinishPack(const std::string& dbfPath) {
    const std::string marker = PackMarker(dbfPath);
    int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Two openers may find the marker at once: the second finds it gone.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    // A link count of 0 means the marker was unlinked after this open, by an opener that already
    // did the moves.
    const bool pending = ::fstat(fd, &st) == 0 && st.st_nlink > 0;
    if (pending) {
        // The journal belongs to the old record numbers.
        ::unlink(JournalPath(dbfPath).c_str());
        // Memo, index, then table. A source that is already gone (ENOENT) was moved by an earlier
        // run that died, so running the list again after a crash completes it.
        for (auto& [from, to] : PackMoves(dbfPath))
            if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
                std::string why = SysError();
                ::close(fd);
                detail::Fail(to, "cannot finish replacing the file by its packed copy: " + why);
            }
        // The renames are synced before the marker goes, so the marker never leaves the disk ahead
        // of them.
        SyncFolder(dbfPath);
        ::unlink(marker.c_str());
        SyncFolder(dbfPath);
    }
    ::close(fd);
    return pending;
}

// Deletes every folder entry whose name starts with the table's file name plus ".pack~.": the
// temporary table, its memo and index copies and an unrenamed marker left by a pack that died
// before committing.
void detail::SweepPackTemporaries(const std::string& dbfPath) {
    if (Exists(PackMarker(dbfPath))) return;  // a set to move in, never leftovers
    const std::string prefix = NameOf(dbfPath) + ".pack~.", folder = FolderOf(dbfPath);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) found.push_back(folder + "/" + e->d_name);
    ::closedir(dir);
    for (auto& f : found) ::unlink(f.c_str());
}

// ---------------------------------------------------------------- creation

void Table::Create(const std::string& path, const TableDef& def) { detail::CreateTable(path, def, -1); }

// A mode of -1 takes the mode of the table being replaced, if there is one. The header is built in
// memory and every file is written under a temporary name; the old journal goes, and files are
// renamed over the old names, only after all of them were written.
void detail::CreateTable(const std::string& pathIn, const TableDef& def, int mode) {
    // An existing table of the same name in another letter case is the one
    // replaced; its set keeps the table's mode.
    const std::string path = FindFileNoCase(pathIn);
    if (mode < 0) mode = ModeOf(path);
    if (def.fields.empty()) Fail(path, "a table needs at least one field");
    std::vector<FieldDef> fields = def.fields;
    int nullable = 0;
    bool memo = false;
    // Byte 0 of every record is the deletion flag.
    uint32_t recLen = 1;
    for (auto& f : fields) {
        f.name = Upper(f.name);
        if (f.name.empty() || f.name.size() > 10) Fail(path, "bad field name \"" + f.name + "\"");
        // Fixed-size types get their own width, whatever the definition says.
        if (int w = FixedWidth(f.type)) f.width = w;
        if (f.width < 1 || f.width > 254) Fail(path, "bad width for field " + f.name);
        if ((f.type == FieldType::Numeric || f.type == FieldType::Float) && f.decimals >= f.width)
            Fail(path, "bad decimals for field " + f.name);
        if (f.nullable) ++nullable;
        if (f.type == FieldType::Memo || f.type == FieldType::General) memo = true;
        recLen += uint32_t(f.width);
    }
    int nullBytes = (nullable + 7) / 8;
    size_t nDesc = fields.size() + (nullable ? 1 : 0);
    // 32 fixed bytes, 32 per descriptor, the 0x0D end mark and the backlink area; the two fields
    // above plus the null flags field give 32 + 96 + 1 + 263 = 392.
    size_t headerLen = 32 + 32 * nDesc + 1 + kBacklinkSize;
    recLen += uint32_t(nullBytes);
    if (recLen > 65500) Fail(path, "records are too long");

    // One byte past the header for the 0x1A end-of-file mark that follows the (still empty)
    // records.
    std::vector<uint8_t> h(headerLen + 1, 0);
    h[0] = 0x30;
    StampDate(h.data());
    PutLE32(&h[4], 0);
    PutLE16(&h[8], uint16_t(headerLen));
    PutLE16(&h[10], uint16_t(recLen));
    h[28] = uint8_t((def.tags.empty() ? 0 : kFlagCdx) | (memo ? kFlagMemo : 0));
    h[29] = 0;  // no code page: text is stored as UTF-8 bytes
    uint8_t* d = &h[32];
    uint32_t off = 1;
    // Name in bytes 0..10 (at most 10 characters, zero padded), type at 11, record offset at 12,
    // width at 16, decimals at 17, flags at 18; off advances so each field starts where the one
    // before ends, which OpenFiles checks.
    auto putDesc = [&](const std::string& name, char type, uint32_t width, uint8_t dec, uint8_t flags) {
        std::memset(d, 0, 32);
        std::memcpy(d, name.data(), std::min<size_t>(name.size(), 10));
        d[11] = uint8_t(type);
        PutLE32(d + 12, off);
        d[16] = uint8_t(width);
        d[17] = dec;
        d[18] = flags;
        off += width;
        d += 32;
    };
    for (auto& f : fields) {
        uint8_t flags = f.nullable ? kFieldNullable : 0;
        // These types store binary values, not text.
        if (f.type == FieldType::General || f.type == FieldType::Integer || f.type == FieldType::Double ||
            f.type == FieldType::DateTime)
            flags |= kFieldBinary;
        putDesc(f.name, char(f.type), uint32_t(f.width), uint8_t(f.decimals), flags);
    }
    // OpenFiles recognizes the null flags field by its type '0'.
    if (nullable) putDesc("_NullFlags", '0', uint32_t(nullBytes), 0, kFieldSystem | kFieldBinary);
    *d = 0x0D;
    h[headerLen] = 0x1A;

    // Each file is written beside its final name and renamed over it, so a
    // table being replaced is never half written.
    std::vector<std::pair<std::string, std::string>> renames;
    auto tmpOf = [](const std::string& p) { return p + ".new~"; };
    try {
        {
            File f;
            f.Create(tmpOf(path), mode);
            f.Write(0, h.data(), h.size());
            f.Sync();
            renames.emplace_back(tmpOf(path), path);
        }
        if (memo) {
            std::string fptPath = SiblingPath(path, ".FPT");
            uint8_t mh[512] = {};
            // Next free block, big-endian: 512 / 64 = 8, so data starts right after the 512-byte
            // header; the block size 64 goes at offset 6.
            PutBE32(mh, 512 / 64);
            PutBE16(mh + 6, 64);
            File f;
            f.Create(tmpOf(fptPath), mode);
            f.Write(0, mh, sizeof mh);
            f.Sync();
            renames.emplace_back(tmpOf(fptPath), fptPath);
        }
        if (!def.tags.empty()) {
            std::vector<FieldInfo> infos;
            uint32_t o = 1;
            for (auto& f : fields) {
                infos.push_back({f, o, -1});
                o += uint32_t(f.width);
            }
            std::vector<CdxTagSpec> specs;
            for (auto& t : def.tags) {
                if (t.name.empty() || t.name.size() > 10) Fail(path, "bad tag name \"" + t.name + "\"");
                KeyExpr e;
                try {
                    e = KeyExpr::Compile(t.expression, infos);
                } catch (const std::invalid_argument& ex) {
                    Fail(path, ex.what());
                }
                // Tag names and expressions are stored upper-case; key length and numeric kind
                // come from the compiled expression.
                specs.push_back({Upper(t.name), Upper(t.expression), e.Length(), e.Numeric()});
            }
            std::string cdxPath = SiblingPath(path, ".CDX");
            Cdx::Create(tmpOf(cdxPath), specs, mode);
            renames.emplace_back(tmpOf(cdxPath), cdxPath);
        }
    } catch (...) {
        // Only temporaries finished so far are listed; they are removed and the old table is left
        // as it was.
        for (auto& r : renames) ::unlink(r.first.c_str());
        throw;
    }
    // Unfinished writes of the table being replaced are of no use to the new one.
    ::unlink(JournalPath(path).c_str());
    for (auto& r : renames)
        if (std::rename(r.first.c_str(), r.second.c_str()) != 0) Fail(r.second, "cannot replace the file");
    // Files of the old table that the new structure does not have go.
    if (!memo) {
        std::string fptPath = SiblingPath(path, ".FPT");
        if (Exists(fptPath)) ::unlink(fptPath.c_str());
    }
    if (def.tags.empty()) {
        std::string cdxPath = SiblingPath(path, ".CDX");
        if (Exists(cdxPath)) ::unlink(cdxPath.c_str());
    }
}

// ---------------------------------------------------------------- opening

void Table::Impl::Fail(const std::string& what) const { detail::Fail(path, what); }

// Throws LockError when the open byte cannot be had within the configured attempts, and Fail for
// any malformed file.
void Table::Impl::OpenFiles(const std::string& file, bool sharedOpen, bool ro) {
    path = FindFileNoCase(file);
    shared = sharedOpen;
    readOnly = ro;
    for (int round = 0;; ++round) {
        dbf.Open(path, ro);
        // Shared openers hold the open byte shared; an exclusive opener alone.
        if (!TryLockTimes(kOpenByte, 1, !shared)) {
            dbf.Close();
            throw LockError(path + (shared ? ": the table is open exclusively elsewhere"
                                           : ": the table is in use and cannot be opened exclusively"));
        }
        // Nobody packs the table while the lock is held. A pack that died
        // with its new set complete is finished first, and a table replaced
        // while this opener waited for the lock is opened again.
        const bool packed = FinishPack(path);
        // Break only when no pack was finished and the open descriptor is still the file at path;
        // otherwise the file is reopened, for at most 101 rounds.
        if (!packed && dbf.IsAt(path)) break;
        dbf.Close();
        if (round >= 100) Fail("the table is being replaced over and over");
    }
    SweepPackTemporaries(path);
    const uint8_t* h = dbf.Data(0, 32);
    if (!h) Fail("the file is shorter than a table header");
    version = h[0];
    uint32_t count = GetLE32(h + 4);
    headerLen = GetLE16(h + 8);
    recLen = GetLE16(h + 10);
    // Accepted version bytes; only 0x30..0x32 bring descriptor offset checks, null flags and the
    // structural index flag.
    bool vfp = version == 0x30 || version == 0x31 || version == 0x32;
    if (!vfp && version != 0x03 && version != 0xF5 && version != 0x83 && version != 0x8B)
        Fail("not a table file (version byte " + std::to_string(version) + ")");
    // At least the 32-byte header, one 32-byte descriptor and the end mark: 65 bytes.
    if (headerLen < 32 + 1 + 32) Fail("the header length " + std::to_string(headerLen) + " is too small");
    const uint8_t* hd = dbf.Data(0, headerLen);
    if (!hd) Fail("the header is longer than the file");
    fields.clear();
    nullFlagsOffset = -1;
    uint32_t off = 1;
    int nullBits = 0, nullFlagsWidth = 0;
    std::vector<std::pair<size_t, uint8_t>> flagsOf;
    size_t pos = 32;
    // Descriptors run from offset 32 up to the 0x0D end mark; record offsets are recomputed from
    // the widths, starting after the deletion flag.
    for (; pos + 32 <= headerLen && hd[pos] != 0x0D; pos += 32) {
        const uint8_t* d = hd + pos;
        FieldInfo fi;
        fi.def.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        fi.def.name = Upper(fi.def.name);
        char type = char(d[11]);
        fi.def.width = d[16];
        fi.def.decimals = d[17];
        uint8_t flags = d[18];
        // Older tables keep long text widths' high byte in the decimals; the
        // field takes that room in the record too.
        if (type == 'C' && fi.def.decimals && !vfp) fi.def.width += fi.def.decimals * 256;
        if (fi.def.width == 0) Fail("field " + fi.def.name + " has width 0");
        fi.offset = off;
        if (vfp && GetLE32(d + 12) != off)
            Fail("field " + fi.def.name + " does not start where the fields before it end");
        off += uint32_t(fi.def.width);
        // The null flags field takes record space but is not a user field; only its offset and
        // width are kept.
        if (type == '0') {
            nullFlagsOffset = int(fi.offset);
            nullFlagsWidth = fi.def.width;
            continue;
        }
        if (!KnownType(type)) Fail("field " + fi.def.name + " has the unsupported type '" + std::string(1, type) + "'");
        fi.def.type = FieldType(type);
        int fixed = FixedWidth(fi.def.type);
        // A 10-wide memo or general field holds its block number as text. One such field switches
        // the whole table to text pointers, which MemoRead, SetMemoPointer and BlankRecord honor.
        if ((type == 'M' || type == 'G') && fi.def.width == 10) {
            memoBinaryPointers = false;
        } else if (fixed && fi.def.width != fixed) {
            Fail("field " + fi.def.name + " has a wrong width");
        }
        // Null bits go to nullable fields in descriptor order.
        fi.def.nullable = vfp && (flags & kFieldNullable);
        if (fi.def.nullable) fi.nullBit = nullBits++;
        fields.push_back(std::move(fi));
    }
    if (pos >= headerLen || hd[pos] != 0x0D) Fail("the field list has no end mark");
    if (fields.empty()) Fail("the table has no fields");
    if (off != recLen)
        Fail("the header's record length " + std::to_string(recLen) + " does not match the fields (" +
             std::to_string(off) + ")");
    if (nullBits && nullFlagsOffset < 0) Fail("nullable fields without a null flags field");
    if (nullBits > nullFlagsWidth * 8) Fail("the null flags field is too short for the nullable fields");
    if (nullFlagsOffset < 0)
        for (auto& f : fields) f.def.nullable = false, f.nullBit = -1;
    uint64_t size = dbf.Size();
    // Computed in 64 bits, so a large count cannot overflow the product.
    if (uint64_t(headerLen) + uint64_t(count) * recLen > size)
        Fail("the header counts " + std::to_string(count) + " records but the file holds only " +
             std::to_string((size - std::min<uint64_t>(size, headerLen)) / recLen));

    bool hasMemo = false;
    for (auto& f : fields) hasMemo |= f.def.type == FieldType::Memo || f.def.type == FieldType::General;
    if (hasMemo) {
        fpt.Open(SiblingPath(path, ".FPT"), ro);
        const uint8_t* mh = fpt.Data(0, 8);
        if (!mh) detail::Fail(fpt.Path(), "the memo file is shorter than its header");
        // Memo block size sits big-endian at offset 6 of the memo header.
        memoBlockSize = GetBE16(mh + 6);
        if (memoBlockSize == 0) memoBlockSize = 512;  // FoxPro 2 stores 0 for the old default
    }
    tags.clear();
    // The index is opened when the header says there is one, or when a file of that name exists.
    bool structural = (vfp || version == 0xF5) && (hd[28] & kFlagCdx);
    std::string cdxPath = SiblingPath(path, ".CDX");
    if (structural || Exists(cdxPath)) {
        cdx.Open(cdxPath, ro);
        for (size_t i = 0; i < cdx.Tags().size(); ++i) {
            const auto& ct = cdx.Tags()[i];
            TagInfo t;
            t.name = ct.spec.name;
            t.cdxIndex = int(i);
            try {
                t.expr = KeyExpr::Compile(ct.spec.expression, fields);
            } catch (const std::invalid_argument& e) {
                detail::Fail(cdx.Path(), std::string("tag ") + t.name + ": " + e.what());
            }
            // A tag whose stored key length differs from what its expression now yields is
            // refused.
            if (t.expr.Length() != ct.spec.keyLength)
                detail::Fail(cdx.Path(), "tag " + t.name + " has a key length that does not match its expression");
            // The numeric kind comes from the compiled expression, not from the file.
            cdx.SetNumeric(int(i), t.expr.Numeric());
            tags.push_back(std::move(t));
        }
    }
    rec.assign(recLen, ' ');
    journal.SetTable(path);
    // A writer killed inside a record's write; a writer busy now finishes
    // it itself.
    if (!ro && dbf.TryLock(kUpdateByte, 1, true)) {
        try {
            FinishKilledPost();
        } catch (...) {
            dbf.Unlock(kUpdateByte, 1);
            throw;
        }
        dbf.Unlock(kUpdateByte, 1);
    }
    // A show killed half way is finished; one held elsewhere just now is
    // read as done.
    if (!ro) {
        try {
            FinishShows(path, false);
        } catch (const Error&) {
            // Another table of the show cannot be opened: read as done below.
        }
    }
    ReadShownRuns();
}

// Releases held record locks and the file lock while the table file is still open, then resets
// every member so that CheckOpen reports the table closed.
void Table::Impl::CloseFiles() {
    if (dbf.IsOpen()) {
        for (auto n : heldLocks) dbf.Unlock(kLockBase - n, 1);
        // The file lock spans kRecordSpan + 1 bytes ending at kLockBase, covering each record's
        // lock byte at kLockBase - n.
        if (fileLocked) dbf.Unlock(kLockBase - kRecordSpan, kRecordSpan + 1);
    }
    heldLocks.clear();
    fileLocked = editLocked = false;
    dbf.Close();
    fpt.Close();
    cdx.Close();
    journal.Close();
    shownRuns.clear();
    steadyReads = 0;
    tags.clear();
    fields.clear();
    curTag = -1;
    curTagName.clear();
    state = TableState::Inactive;
    recno = 0;
    eof = bof = true;
    modified.clear();
    memos.clear();
}

void Table::Impl::CheckOpen() const {
    if (state == TableState::Inactive) throw Error("the table is not open");
}

void Table::Impl::CheckEditing() const {
    CheckOpen();
    if (state != TableState::Edit && state != TableState::Append)
        Fail("the table is not in edit or append state");
}

// Reads the count fresh from the file on each call, since other processes append.
uint32_t Table::Impl::HeaderCount() {
    const uint8_t* h = dbf.Data(4, 4);
    if (!h) Fail("the header cannot be read");
    uint32_t count = GetLE32(h);
    // Never trust a count the file cannot hold (writers grow the file
    // before they raise the count).
    if (count && !RecordAt(count)) {
        uint64_t size = dbf.Size();
        uint64_t room = size > headerLen ? (size - headerLen) / recLen : 0;
        Fail("the header counts " + std::to_string(count) + " records but the file holds only " +
             std::to_string(room));
    }
    return count;
}

// Returns dbf.Data's view of record n (1-based), or null past the file's end; n must be at least
// 1, because 0 wraps around. With headerLen 392 and recLen 16, record 3 starts at 392 + 2 * 16 =
// 424.
const uint8_t* Table::Impl::RecordAt(uint32_t n) {
    return dbf.Data(uint64_t(headerLen) + uint64_t(n - 1) * recLen, recLen);
}

// Copies record n into rec and makes it current; 0, or a record past the end, leaves both
// unchanged and returns false.
bool Table::Impl::LoadRecord(uint32_t n) {
    if (n == 0) return false;
    const uint8_t* r = RecordAt(n);
    if (!r) return false;
    std::memcpy(rec.data(), r, recLen);
    recno = n;
    return true;
}

// A record whose flag byte is '*' is hidden, unless showDeleted is set or n lies in shownRuns.
bool Table::Impl::Visible(uint32_t n) {
    if (settings.showDeleted) return true;
    const uint8_t* r = RecordAt(n);
    return r && (r[0] != '*' || (!shownRuns.empty() && InRuns(shownRuns, n)));
}

std::string Table::Impl::KeyOf(const TagInfo& t, const uint8_t* record) const {
    return t.expr.Evaluate(record, fields, nullFlagsOffset);
}

// Fills r as a new record: spaces, zeroed binary numbers, zeroed binary memo pointers, and each
// nullable field marked null.
void Table::Impl::BlankRecord(std::vector<uint8_t>& r) const {
    r.assign(recLen, ' ');
    for (auto& f : fields) {
        uint8_t* p = r.data() + f.offset;
        switch (f.def.type) {
        case FieldType::Integer:
        case FieldType::Double:
        case FieldType::DateTime:
        case FieldType::General:
        case FieldType::Memo:
            if (memoBinaryPointers || (f.def.type != FieldType::Memo && f.def.type != FieldType::General))
                std::memset(p, 0, size_t(f.def.width));
            break;
        default: break;
        }
        if (f.nullBit >= 0) r[size_t(nullFlagsOffset) + size_t(f.nullBit / 8)] |= uint8_t(1u << (f.nullBit % 8));
    }
    if (nullFlagsOffset >= 0) {
        // Bits past the nullable fields stay clear.
        int bits = 0;
        for (auto& f : fields) bits += f.nullBit >= 0;
        // The space fill leaves bit 5 set: with 3 nullable fields the byte is 0x27 after the loop
        // above, and clearing bits 3..7 leaves 0x07.
        for (int b = bits; b < ((bits + 7) / 8) * 8; ++b)
            r[size_t(nullFlagsOffset) + size_t(b / 8)] &= uint8_t(~(1u << (b % 8)));
    }
}

// Tries at least once, pausing between tries but not after the last.
bool Table::Impl::TryLockTimes(uint64_t off, uint64_t len, bool exclusive) {
    int attempts = std::max(1, settings.lockAttempts);
    for (int i = 0; i < attempts; ++i) {
        if (dbf.TryLock(off, len, exclusive)) return true;
        if (i + 1 < attempts) Pause();
    }
    return false;
}

// A sleep hook in the settings, when set, replaces the real sleep.
void Table::Impl::Pause() {
    if (settings.sleep)
        settings.sleep(settings.lockDelayMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.lockDelayMs));
}

// Writers hold the update byte alone for the moment of a write. A file lock
// holder keeps it shared for as long as it holds the file, so one try tells
// a writer that nobody holds the file; a failed try asks who is in the way.
void Table::Impl::LockUpdate() {
    if (readOnly) Fail("the table is open read-only");
    if (fileLocked) {
        dbf.WaitLock(kUpdateByte, 1, true);  // our shared hold becomes exclusive
        return;
    }
    // Tries are retried only while a shared opener sees record or file locks held elsewhere; their
    // holder may keep them for long, so the tries are bounded and end in LockError.
    int attempts = std::max(1, settings.lockAttempts);
    for (int i = 0;; ++i) {
        if (dbf.TryLock(kUpdateByte, 1, true)) return;
        if (!shared || !dbf.LockedElsewhere(kLockBase - kRecordSpan, kRecordSpan)) {
            dbf.WaitLock(kUpdateByte, 1, true);  // another writer, done soon
            return;
        }
        if (i + 1 >= attempts) throw LockError(path + ": the table is locked by another user");
        Pause();
    }
}

void Table::Impl::LockUpdateOfRecord() {
    LockUpdate();
    // The write of a writer that died holding the lock comes before ours.
    try {
        FinishKilledPost();
    } catch (...) {
        UnlockUpdate();
        throw;
    }
}

// Replays the pending journal entry when the record still looks like a cut write of it, and clears
// the journal either way; callers hold the update byte exclusively.
void Table::Impl::FinishKilledPost() {
    uint32_t n = 0;
    std::vector<uint8_t> before, after;
    if (!journal.Pending(recLen, n, before, after)) return;
    // A record number past the current count cannot be a record of this table.
    const uint8_t* d = n >= 1 && n <= HeaderCount() ? RecordAt(n) : nullptr;
    // The record as a cut write leaves it: each byte old or new. Anything
    // else means the entry is not about this record (stale).
    bool cut = d != nullptr;
    for (size_t i = 0; cut && i < recLen; ++i) cut = d[i] == before[i] || d[i] == after[i];
    if (cut) {
        // The after image is written only when the record differs from it.
        if (std::memcmp(d, after.data(), recLen) != 0)
            dbf.WriteAtOnce(uint64_t(headerLen) + uint64_t(n - 1) * recLen, after.data(), recLen);
        // The keys as the post leaves them; putting in and taking out twice
        // changes nothing.
        bool writing = false;
        for (auto& t : tags) {
            std::string o = KeyOf(t, before.data()), k = KeyOf(t, after.data());
            if (o == k) continue;
            if (!writing) cdx.BeginWrite(), writing = true;
            // Insert comes before remove, and both are skipped when the key is unchanged.
            cdx.Insert(t.cdxIndex, k, n);
            cdx.Remove(t.cdxIndex, o, n);
        }
        if (writing) cdx.EndWrite();
    }
    journal.Clear();
}

// Undoes LockUpdate: with the file lock held the byte drops back to shared, otherwise it is
// released.
void Table::Impl::UnlockUpdate() {
    if (fileLocked)
        dbf.WaitLock(kUpdateByte, 1, false);  // back to the file lock's shared hold
    else
        dbf.Unlock(kUpdateByte, 1);
}

// ---------------------------------------------------------------- memos

std::string Table::Impl::MemoRead(int field, const uint8_t* record) {
    // The field's block number times memoBlockSize locates the 8-byte block head, whose bytes 4..7
    // hold the big-endian length of the data after it; block 8 with 64-byte blocks starts at 512.
    // Block 0 is an empty memo.
    const FieldInfo& f = fields[size_t(field)];
    const uint8_t* p = record + f.offset;
    uint32_t block;
    if (memoBinaryPointers) {
        block = GetLE32(p);
    } else {
        std::string t(reinterpret_cast<const char*>(p), size_t(f.def.width));
        // strtoul skips leading spaces and stops at the first non-digit, so a blank pointer reads
        // as 0.
        block = uint32_t(std::strtoul(t.c_str(), nullptr, 10));
    }
    if (block == 0) return {};
    if (!fpt.IsOpen()) Fail("memo field " + f.def.name + " without a memo file");
    uint64_t off = uint64_t(block) * memoBlockSize;
    const uint8_t* bh = fpt.Data(off, 8);
    if (!bh)
        detail::Fail(fpt.Path(), "memo block " + std::to_string(block) + " of field " + f.def.name +
                                     " lies past the end of the file");
    uint32_t len = GetBE32(bh + 4);
    const uint8_t* data = fpt.Data(off + 8, len);
    if (!data)
        detail::Fail(fpt.Path(), "the memo in block " + std::to_string(block) + " of field " + f.def.name +
                                     " runs past the end of the file");
    return std::string(reinterpret_cast<const char*>(data), len);
}

uint32_t Table::Impl::MemoWrite(const std::string& data, bool text) {
    // Always a fresh block at the end: a reader of the old contents or a
    // crash half way never sees a mixed memo.
    const uint8_t* mh = fpt.Data(0, 8);
    if (!mh) detail::Fail(fpt.Path(), "the memo header cannot be read");
    // Header bytes 0..3 hold the next free block.
    uint32_t next = GetBE32(mh);
    uint64_t size = fpt.Size();
    uint64_t end = (size + memoBlockSize - 1) / memoBlockSize;
    if (next < end) next = uint32_t(end);  // never overwrite what is there
    // Block 0 lies inside the 512-byte header, so the first block past the header is used.
    if (next == 0) next = (512 + memoBlockSize - 1) / memoBlockSize;
    // With 64-byte blocks, a file of 600 bytes and a stored next of 8: end is 10, so the memo goes
    // to block 10; 100 data bytes plus the 8-byte head take 2 blocks, written at 640, and next
    // becomes 12.
    uint64_t total = 8 + data.size();
    uint64_t blocks = (total + memoBlockSize - 1) / memoBlockSize;
    // Block numbers are 32-bit.
    if (uint64_t(next) + blocks > 0xFFFFFFFFull) detail::Fail(fpt.Path(), "the memo file is full");
    std::vector<uint8_t> buf(size_t(blocks * memoBlockSize), 0);
    // Block head: type 1 for text, 0 otherwise, then the length; the rest of the last block is
    // zero padding.
    PutBE32(buf.data(), text ? 1 : 0);
    PutBE32(buf.data() + 4, uint32_t(data.size()));
    std::memcpy(buf.data() + 8, data.data(), data.size());
    fpt.Write(uint64_t(next) * memoBlockSize, buf.data(), buf.size());
    uint8_t nb[4];
    PutBE32(nb, uint32_t(next + blocks));
    // The header is updated after the data; a crash in between leaves blocks that the end-of-file
    // check above steps over.
    fpt.Write(0, nb, 4);
    return next;
}

// Text pointers are decimal, right-aligned in the field width: block 12 in a width of 10 is eight
// spaces, then "12". Block 0 is all spaces.
void Table::Impl::SetMemoPointer(uint8_t* record, int field, uint32_t block) {
    const FieldInfo& f = fields[size_t(field)];
    uint8_t* p = record + f.offset;
    if (memoBinaryPointers) {
        PutLE32(p, block);
    } else {
        char buf[16];
        if (block == 0)
            std::memset(p, ' ', size_t(f.def.width));
        else {
            std::snprintf(buf, sizeof buf, "%*u", f.def.width, block);
            std::memcpy(p, buf, size_t(f.def.width));
        }
    }
}

// ---------------------------------------------------------------- writing

uint32_t Table::Impl::AppendRaw(const std::vector<uint8_t>& r) {
    // All or nothing: the record goes past the counted ones, then its keys,
    // and the count comes last. When a write fails (a full disk) the keys
    // that went in come out and the file is cut back, so the table and its
    // tags stay as they were.
    uint32_t count = HeaderCount();
    uint32_t n = count + 1;
    uint64_t off = uint64_t(headerLen) + uint64_t(count) * recLen;
    uint64_t oldSize = dbf.Size();
    std::vector<uint8_t> over;  // what the record lands on (the end mark)
    if (oldSize > off) {
        // At most the record and one mark byte are kept, since the write below covers no more.
        size_t k = size_t(std::min<uint64_t>(oldSize - off, uint64_t(recLen) + 1));
        const uint8_t* p = dbf.Data(off, k);
        if (p) over.assign(p, p + k);
    }
    std::vector<uint8_t> buf(r);
    // The new end-of-file mark after the record.
    buf.push_back(0x1A);
    size_t keyed = 0;  // tags that may hold the key
    bool indexing = false;
    try {
        dbf.WriteAtOnce(off, buf.data(), buf.size());
        if (!tags.empty()) {
            cdx.BeginWrite();
            indexing = true;
            for (auto& t : tags) {
                // Counted before the insert, so a key that a failing insert may have put in is
                // also taken out.
                ++keyed;
                cdx.Insert(t.cdxIndex, KeyOf(t, r.data()), n);
            }
        }
        const uint8_t* hp = dbf.Data(0, 8);
        if (!hp) Fail("the header cannot be read");
        uint8_t h[8];
        std::memcpy(h, hp, 8);
        // Date and count go in one 8-byte write over the header's start.
        StampDate(h);
        PutLE32(h + 4, n);
        dbf.Write(0, h, 8);
    } catch (...) {
        // Each undo step swallows its own errors so the later steps still run and the original
        // exception is rethrown.
        try {
            for (size_t i = 0; i < keyed; ++i) cdx.Remove(tags[i].cdxIndex, KeyOf(tags[i], r.data()), n);
        } catch (const Error&) {
        }
        try {
            if (indexing) cdx.EndWrite();
        } catch (const Error&) {
        }
        try {
            if (!over.empty()) dbf.Write(off, over.data(), over.size());
            if (dbf.Size() > oldSize) dbf.Truncate(oldSize);
        } catch (const Error&) {
        }
        throw;
    }
    if (indexing) cdx.EndWrite();
    return n;
}

// The current record count and the memo file's next free block (0 without a memo file or a
// readable memo header).
Table::Impl::FileEnds Table::Impl::Ends() {
    FileEnds e;
    e.count = HeaderCount();
    if (fpt.IsOpen()) {
        const uint8_t* mh = fpt.Data(0, 4);
        e.memoNext = mh ? GetBE32(mh) : 0;
    }
    return e;
}

// Writes only the flag byte of record n, such as '*', and mirrors it in rec when n is current.
void Table::Impl::SetFlag(uint32_t n, char flag) {
    if (n < 1 || n > HeaderCount()) Fail("record " + std::to_string(n) + " does not exist");
    dbf.Write(uint64_t(headerLen) + uint64_t(n - 1) * recLen, &flag, 1);
    if (recno == n) rec[0] = uint8_t(flag);
}

// Saves the memo header's next-free field and the memo file size, but only while memos are
// pending; UndoMemos restores both.
Table::Impl::MemoMark Table::Impl::MarkMemos() {
    MemoMark m;
    if (!fpt.IsOpen() || memos.empty()) return m;
    const uint8_t* mh = fpt.Data(0, 4);
    if (!mh) detail::Fail(fpt.Path(), "the memo header cannot be read");
    m.size = fpt.Size();
    std::memcpy(m.head, mh, 4);
    m.set = true;
    return m;
}

void Table::Impl::UndoMemos(const MemoMark& m) {
    // Blocks written for a post that failed belong to no record: they go.
    if (!m.set) return;
    try {
        // Errors are swallowed here, since this runs after a post has already failed.
        fpt.Write(0, m.head, 4);
        if (fpt.Size() > m.size) fpt.Truncate(m.size);
    } catch (const Error&) {
    }
}

}  // namespace telvo::xbase
