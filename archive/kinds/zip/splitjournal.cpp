#include "archive/kinds/zip/splitjournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/engine/arcutil.h"
#include "archive/engine/drives.h"
#include "common/bytes.h"

namespace telvo::arc {

namespace {

// The record: mark, volume count, the old set's last disk, sum; then one
// bit per name, set where the old set had a file. The mark that turns the
// move back follows it, with the low half of the record's sum.
constexpr uint8_t kMark[4] = {'T', 'S', 'J', '1'};
constexpr uint8_t kBackMark[4] = {'T', 'S', 'J', 'B'};
constexpr size_t kHead = 20;
constexpr uint32_t kMaxVolumes = 0xFFFF;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// FNV-1a: enough to tell a cut record from a whole one.
uint64_t Sum(const uint8_t* p, size_t n, uint64_t h) {
    for (; n > 0; ++p, --n) h = (h ^ *p) * 1099511628211ull;
    return h;
}

bool ReadAt(int fd, uint8_t* p, size_t n, size_t at) {
    for (size_t got = 0; got < n;) {
        const ssize_t r = ::pread(fd, p + got, n - got, off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

bool WriteAt(int fd, const uint8_t* p, size_t n, size_t at) {
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(fd, p + done, n - done, off_t(at + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// Makes the folder's entries (names made, renamed, removed) durable.
void SyncFolder(const std::string& path) {
    const std::string folder = FolderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TSplitJournal::TSplitJournal(std::string set) : FSet(std::move(set)) {
    FJournal = FolderOf(FSet) + "." + FileOf(FSet) + ".split~";
}

TSplitJournal::~TSplitJournal() {
    if (FFd < 0) return;
    if (!FCommitted) SweepNewFiles();
    Release();
}

std::vector<std::string> TSplitJournal::Names(const std::string& set, int count) {
    std::vector<std::string> names;
    for (int i = 1; i < count; ++i) names.push_back(SplitVolumeName(i, set));
    names.push_back(set);
    return names;
}

std::string TSplitJournal::VolumePath(int number) const { return FJournal + std::to_string(number); }
std::string TSplitJournal::KeepPath(int number) const { return VolumePath(number) + ".old"; }

TSplitJournal::TTake TSplitJournal::Lock(bool create) {
    for (int round = 0; round < 100; ++round) {
        const int fd = ::open(FJournal.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (fd < 0) return TTake::Failed;
        int locked;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return err == EWOULDBLOCK ? TTake::Busy : TTake::Failed;
        }
        // The run before may have removed the journal between our open and
        // the lock: then a fresh one is made.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(FJournal.c_str(), &named) == 0 &&
            SameInode(held, named)) {
            if (!S_ISREG(held.st_mode)) {
                ::close(fd);
                errno = EINVAL;
                return TTake::Failed;
            }
            FFd = fd;
            return TTake::Taken;
        }
        ::close(fd);
        if (!create) {
            errno = ENOENT;
            return TTake::Failed;
        }
    }
    errno = EAGAIN;
    return TTake::Failed;
}

bool TSplitJournal::ReadRecord() {
    FCommitted = FBack = false;
    uint8_t head[kHead];
    if (!ReadAt(FFd, head, kHead, 0) || std::memcmp(head, kMark, 4) != 0) return false;
    const uint32_t count = GetLE32(head + 4), oldLast = GetLE32(head + 8);
    if (count < 1 || count > kMaxVolumes || oldLast > kMaxVolumes) return false;
    std::vector<uint8_t> bits((count + 7) / 8);
    if (!ReadAt(FFd, bits.data(), bits.size(), kHead)) return false;
    const uint64_t sum = Sum(bits.data(), bits.size(), Sum(head + 4, 8, 14695981039346656037ull));
    if (GetLE64(head + 12) != sum) return false;
    FCount = int(count);
    FOldLast = int(oldLast);
    FHad.assign(count, false);
    for (uint32_t i = 0; i < count; ++i) FHad[i] = bits[i / 8] & (1u << (i % 8));
    FSum = sum;
    FCommitted = true;
    uint8_t back[8];
    FBack = ReadAt(FFd, back, sizeof back, kHead + bits.size()) && std::memcmp(back, kBackMark, 4) == 0 &&
            GetLE32(back + 4) == uint32_t(sum);
    return true;
}

bool TSplitJournal::WriteBackMark() {
    uint8_t back[8];
    std::memcpy(back, kBackMark, 4);
    PutLE32(back + 4, uint32_t(FSum));
    FBack = true;
    return WriteAt(FFd, back, sizeof back, kHead + (size_t(FCount) + 7) / 8) && (!FDurable || ::fdatasync(FFd) == 0);
}

TSplitJournal::TTake TSplitJournal::Take(const TRemoveOld& removeOld) {
    const TTake taken = Lock(true);
    if (taken != TTake::Taken) return taken;
    if (!SettleLocked(removeOld)) {
        Release();
        return TTake::Broken;
    }
    return TTake::Taken;
}

int TSplitJournal::CreateVolume(int number) {
    return ::open(VolumePath(number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool TSplitJournal::Commit(int count, int oldLast, bool durable) {
    const std::vector<std::string> names = Names(FSet, count);
    std::vector<uint8_t> record(kHead + (size_t(count) + 7) / 8);
    FFailedName = FSet;
    for (int i = 0; i < count; ++i) {
        struct stat st {};
        if (::lstat(names[size_t(i)].c_str(), &st) != 0) continue;
        // A folder (or a device) is no volume of an old set: it stays.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            FFailedName = names[size_t(i)];
            return false;
        }
        record[kHead + size_t(i) / 8] |= uint8_t(1u << (i % 8));
    }
    std::memcpy(record.data(), kMark, 4);
    PutLE32(&record[4], uint32_t(count));
    PutLE32(&record[8], uint32_t(oldLast));
    const uint64_t sum = Sum(&record[kHead], record.size() - kHead, Sum(&record[4], 8, 14695981039346656037ull));
    PutLE64(&record[12], sum);
    // The new files' names reach the disk before the record does.
    if (durable) SyncFolder(FJournal);
    if (::ftruncate(FFd, 0) != 0 || !WriteAt(FFd, record.data(), record.size(), 0) ||
        (durable && ::fdatasync(FFd) != 0))
        return false;
    FDurable = durable;
    return ReadRecord();
}

int TSplitJournal::Forward() {
    const std::vector<std::string> names = Names(FSet, FCount);
    for (int i = 0; i < FCount; ++i) {
        const std::string temp = VolumePath(i + 1), keep = KeepPath(i + 1), &name = names[size_t(i)];
        if (!Exists(temp)) continue;  // in place already
        if (FHad[size_t(i)] && !Exists(keep) && ::link(name.c_str(), keep.c_str()) != 0 && errno != ENOENT) {
            // A file system without hard links: the old volume moves aside.
            if (::rename(name.c_str(), keep.c_str()) != 0 && errno != ENOENT) return i;
        }
        if (::rename(temp.c_str(), name.c_str()) != 0) return i;
    }
    return -1;
}

bool TSplitJournal::Back() {
    const std::vector<std::string> names = Names(FSet, FCount);
    bool whole = true;
    // The set's own name last, as it took its new volume last.
    for (int i = 0; i < FCount; ++i) {
        const std::string keep = KeepPath(i + 1), &name = names[size_t(i)];
        struct stat kept {}, now {};
        if (::lstat(keep.c_str(), &kept) == 0) {
            if (::lstat(name.c_str(), &now) == 0 && SameInode(kept, now)) {
                ::unlink(keep.c_str());  // never replaced
            } else if (::rename(keep.c_str(), name.c_str()) != 0) {
                FFailedName = name;
                whole = false;
            }
        } else if (!FHad[size_t(i)] && !Exists(VolumePath(i + 1))) {
            // A name the old set did not have took a new volume.
            if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
                FFailedName = name;
                whole = false;
            }
        }
    }
    return whole;
}

int TSplitJournal::Place() {
    const int failed = Forward();
    if (failed < 0) return -1;
    const int error = errno;
    FFailedName = Names(FSet, FCount)[size_t(failed)];
    // Marked first, so that a kill while the old set goes back is not
    // finished the other way.
    WriteBackMark();
    if (Back()) {
        SweepNewFiles();
        Clear();
    }
    errno = error;
    return failed;
}

void TSplitJournal::Done(const TRemoveOld& removeOld) {
    // The new set's names are on the disk before anything of the old one goes.
    if (FDurable) SyncFolder(FJournal);
    if (removeOld) removeOld(FSet, FCount - 1, FOldLast);
    for (int i = 1; i <= FCount; ++i)
        if (FHad[size_t(i - 1)]) ::unlink(KeepPath(i).c_str());
    Clear();
}

void TSplitJournal::Finish(const TRemoveOld& removeOld) {
    if (FFd < 0 || !FCommitted) return;
    Done(removeOld);
    Release();
}

bool TSplitJournal::SettleLocked(const TRemoveOld& removeOld) {
    if (!ReadRecord()) {
        SweepNewFiles();
        return Clear();
    }
    FDurable = true;
    if (!FBack) {
        const int failed = Forward();
        if (failed < 0) {
            Done(removeOld);
            return true;
        }
        FFailedName = Names(FSet, FCount)[size_t(failed)];
        WriteBackMark();
    }
    if (!Back()) return false;
    SweepNewFiles();
    return Clear();
}

void TSplitJournal::Settle(const std::string& set, const TRemoveOld& removeOld) {
    if (set.empty()) return;
    TSplitJournal journal(set);
    if (!Exists(journal.FJournal) || journal.Lock(false) != TTake::Taken) return;
    journal.SettleLocked(removeOld);
}

void TSplitJournal::SweepNewFiles() {
    const std::string folder = FolderOf(FJournal), prefix = FileOf(FJournal);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (std::strncmp(n, prefix.c_str(), prefix.size()) != 0) continue;
        n += prefix.size();
        if (!*n) continue;
        while (*n >= '0' && *n <= '9') ++n;
        if (!*n) found.push_back(folder + e->d_name);
    }
    ::closedir(dir);
    for (const auto& f : found) ::unlink(f.c_str());
}

bool TSplitJournal::Clear() {
    if (::ftruncate(FFd, 0) != 0) return false;
    FCommitted = FBack = false;
    return true;
}

void TSplitJournal::Release() {
    if (FFd < 0) return;
    // Removed while still locked: a run that opened it meanwhile finds it
    // gone once it has the lock, and makes a new one.
    if (!FCommitted) ::unlink(FJournal.c_str());
    ::close(FFd);
    FFd = -1;
}

}  // namespace telvo::arc
