/*
 * Runs one compression pass and keeps the in-memory list of archive entries it works from.
 * Compress holds the archive lock and re-reads the archive's name and type, then InitCompress
 * resets the counters and RunCompress checks the target before calling WriteArchive. WriteArchive
 * opens a temporary output, copies any stub, reads the old directory into a TCompHeaderObj, and
 * scans the file specs. In that scan, AcceptFile and AddOrReplace give each item an Action: 0
 * compress new data, 1 copy as kept, 2 drop, 3 copy under a new name. WriteEntries carries out
 * each Action in list order, WriteDirectory ends the archive, and the temporary stream's Finish
 * puts it in place. FOldHolder points at the old-archive stream so that the split-volume routines
 * can swap volumes under every reader.
 */
#include "archive/engine/compressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <cstring>
#include <unordered_set>

#include "archive/engine/arckinds.h"
#include "archive/engine/zipcrypt.h"

namespace telvo::arc {

namespace {
// The extension, dot included, after the last dot of the last path part; empty when there is none.
// For example "dir/x.tar" gives ".tar", while "a.b/c" gives "" because that dot lies in the folder
// part.
std::string ExtOf(const std::string& p) {
    const size_t s = p.find_last_of('/');
    const size_t d = p.find_last_of('.');
    return d == std::string::npos || (s != std::string::npos && d < s) ? std::string() : p.substr(d);
}
}  // namespace

// stat follows links, so a link reports its target. When stat fails, the identity comes back as
// constructed, with Exists not set. Both times are in nanoseconds: seconds times 10^9 plus the
// nanosecond part.
TFileIdentity FileIdentityOf(const std::string& path) {
    struct stat st {};
    TFileIdentity id;
    if (::stat(path.c_str(), &st) != 0) return id;
    id.Exists = true;
    id.Device = uint64_t(st.st_dev);
    id.Inode = uint64_t(st.st_ino);
    id.Size = int64_t(st.st_size);
    id.Modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.Changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

namespace {
// Folds ASCII letters only; every other byte, including each byte of a multibyte UTF-8 character,
// compares exactly.
char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Names are equal when they have the same length and every byte matches after LowerByte. This is
// the comparison the name index and the linear scan both use.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (LowerByte(a[k]) != LowerByte(b[k])) return false;
    return true;
}

// FNV-1a over the name as compared.
uint64_t NameHash(const std::string& name) {
    // FNV-1a offset basis and prime. Each byte is folded with LowerByte before hashing, so two
    // names that SameName calls equal always hash alike, and the index can find one by the other.
    uint64_t h = 14695981039346656037ull;
    for (const char c : name) h = (h ^ uint8_t(LowerByte(c))) * 1099511628211ull;
    return h;
}

// Linear lookups allowed before the index is made: adding a file or two to
// a large archive costs no index.
constexpr int kLookupsBeforeIndex = 8;
}  // namespace

// Raw header bytes are copied only when both a pointer and a positive size are given. Once the
// index exists, the new item is added to it at once so that lookups keep seeing it. Running out of
// memory answers false instead of throwing.
bool TCompHeaderObj::AddItem(TCompFileInfo info, std::string fullName, int headerSize, int rootLength,
                             const uint8_t* rawHeader) {
    try {
        Item it;
        it.Info = std::move(info);
        it.FullName = std::move(fullName);
        it.RootLength = rootLength;
        if (rawHeader && headerSize > 0) it.RawHeader.assign(rawHeader, rawHeader + headerSize);
        FItems.push_back(std::move(it));
        if (FIndexed) IndexName(Count() - 1);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The index maps each name hash to item numbers; several items may share a hash.
void TCompHeaderObj::IndexName(int n) { FNameIndex.emplace(NameHash(FItems[size_t(n)].FullName), n); }

// Must run while the item still has its old name, since the old name's hash is what finds the
// bucket. Only the entry carrying this item number is removed; other items of the same hash stay.
void TCompHeaderObj::UnindexName(int n) {
    auto [from, to] = FNameIndex.equal_range(NameHash(FItems[size_t(n)].FullName));
    for (auto it = from; it != to; ++it)
        if (it->second == n) {
            FNameIndex.erase(it);
            return;
        }
}

// Starts counting linear lookups; the index is built only once they pass kLookupsBeforeIndex.
void TCompHeaderObj::BeginNameLookups() {
    FLookupsOn = true;
    FSlowLookups = 0;
}

// Releases the index and its memory. Later lookups, and items added later, go linear and unindexed
// until BeginNameLookups runs again.
void TCompHeaderObj::EndNameLookups() {
    FLookupsOn = false;
    FIndexed = false;
    FNameIndex = {};
}

// Unindexes under the old name and reindexes under the new one, so the index never holds a stale
// hash for this item.
void TCompHeaderObj::SetFullName(int n, std::string name) {
    if (FIndexed) UnindexName(n);
    FItems.at(size_t(n)).FullName = std::move(name);
    if (FIndexed) IndexName(n);
}

// Although const, it counts lookups and builds the index, so those members change under a const
// call. After BeginNameLookups, lookups one to eight scan the list and the ninth builds the index.
// The answer is the lowest item number of that name (ASCII case folded), so the indexed and linear
// paths always agree; -1 when no item matches.
int TCompHeaderObj::IndexOfName(const std::string& name) const {
    if (FLookupsOn && !FIndexed && ++FSlowLookups > kLookupsBeforeIndex) {
        FNameIndex.reserve(FItems.size());
        for (size_t i = 0; i < FItems.size(); ++i) FNameIndex.emplace(NameHash(FItems[i].FullName), int(i));
        FIndexed = true;
    }
    if (FIndexed) {
        // Names of one hash in no order: the first item of the name wins.
        int first = -1;
        auto [from, to] = FNameIndex.equal_range(NameHash(name));
        for (auto it = from; it != to; ++it)
            if ((first < 0 || it->second < first) && SameName(FItems[size_t(it->second)].FullName, name))
                first = it->second;
        return first;
    }
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameName(FItems[i].FullName, name)) return int(i);
    return -1;
}

// The default list of extensions whose files are stored without compression.
const std::vector<std::string>& DefaultStoreFilesOfType() { return PackedExtensions(); }

TCustomCClass::TCustomCClass() : StoreFilesOfType(DefaultStoreFilesOfType()) {}

// FSupportedMethods is a bit mask indexed by the method's value. A method whose bit is clear is
// ignored without any report.
void TCustomCClass::SetCompressMethod(TCompressMethod m) {
    if (FSupportedMethods & (1u << m)) FCompressMethod = m;
}

// Empty or "." brings back the component's own default. Otherwise a dot is put in front when the
// text has none, and the text is cut to four characters and lowercased: "ZIP" becomes ".zip" and
// ".tgz2" becomes ".tgz". ArchiveFile then gains the extension if it has none, or swaps it when
// its current extension equals the old default. For example "a.zip" with old ".zip" and new ".lzh"
// gives "a.lzh"; any other extension is left as it is.
void TCustomCClass::SetDefaultExt(const std::string& extIn) {
    std::string ext = extIn;
    if (ext.empty() || ext == ".") {
        ext = FOwnDefaultExt;
    } else {
        if (ext.find('.') == std::string::npos) ext = "." + ext;
        ext = LowerAscii(ext.substr(0, 4));
    }
    const std::string old = FDefaultExt;
    FDefaultExt = ext;
    if (ArchiveFile.empty()) return;
    const std::string cur = ExtOf(ArchiveFile);
    if (cur.empty())
        ArchiveFile += FDefaultExt;
    else if (!old.empty() && LowerAscii(cur) == LowerAscii(old))
        ArchiveFile = ArchiveFile.substr(0, ArchiveFile.size() - cur.size()) + FDefaultExt;
}

void TCustomCClass::ApplyDefaultExt() {
    if (!ArchiveFile.empty() && ExtOf(ArchiveFile).empty()) ArchiveFile += FDefaultExt;
}

// For a gzipped tar, ".gz" is taken off so that the tar is built under the plain name, and an
// existing file of that name is erased first. WriteArchive later gzips the tar into name.gz. A
// name that does not exist yet is only recorded, with type atNA. An existing one goes through the
// base class so that its type is detected. OffsetStart of -1 makes the old archive's start be
// found again.
void TCustomCClass::SetArchiveFile(const std::string& nameIn) {
    std::string name = ToUnixSlashes(nameIn);
    if (FCompressMethod == cmTarGzip) {
        if (LowerAscii(ExtOf(name)) == ".gz") name.erase(name.size() - 3);
        if (FileExists(name)) EraseFile(name, doAllowUndo);
    }
    if (!name.empty() && ExtOf(name).empty()) name += FDefaultExt;
    ArchiveIsNew = !FileExists(name);
    if (ArchiveIsNew) {
        ArchiveFile = name;
        ArcType = atNA;
    } else {
        TRegisterArc::SetArchiveFile(name);
    }
    if (FCompressMethod == cmTarGzip) ArcType = TypeWith(ktGzippedTar);
    OffsetStart = -1;
    *CancelPtr = false;
}

bool TCustomCClass::CanEncrypt() const {
    return KindCan(ArcType, kcEncrypt);
}

// ORs the bit pattern for the deflate type (a table index from 0 to 3) into flag bits 1 and 2. For
// example, type index 1 adds 4, and type index 2 adds nothing.
uint16_t TCustomCClass::DeflateFlagBits(uint16_t flags, TDeflateType type) {
    static const uint16_t bits[4] = {6, 4, 0, 2};
    return uint16_t(flags | bits[type]);
}

// The longest folder prefix that all FileSpec entries share, compared case-insensitively and cut
// back to a whole folder. For example "/a/bc/x" and "/a/bd/y" share "/a/b", which FolderOf cuts to
// "/a/". The letter case comes from the first spec, and an empty FileSpec gives "".
std::string TCustomCClass::GetCommonRoot() const {
    std::string root;
    bool first = true;
    for (const auto& spec : FileSpec) {
        const std::string f = FolderOf(ToUnixSlashes(spec));
        if (first) {
            root = f;
            first = false;
            continue;
        }
        size_t n = 0;
        while (n < root.size() && n < f.size() && std::tolower(uint8_t(root[n])) == std::tolower(uint8_t(f[n]))) ++n;
        root = FolderOf(root.substr(0, n));
    }
    return root;
}

// A name with no extension is never a stored type; otherwise its extension is matched
// case-insensitively against StoreFilesOfType.
bool TCustomCClass::IsStoredType(const std::string& name) const {
    const std::string ext = LowerAscii(ExtOf(name));
    if (ext.empty()) return false;
    for (const auto& e : StoreFilesOfType)
        if (LowerAscii(e) == ext) return true;
    return false;
}

// Sizes up to 4294967295 fit. From 2^32 on, the entry is reported and refused.
bool TCustomCClass::FitsHeaderSize(const std::string& file, int64_t size) {
    if (size < (int64_t(1) << 32)) return true;
    ReportStatus(file, {msg::UnsupportedArcType, "Files of 4 GiB or more cannot be stored in this archive type"}, "0", TErrorEnds::Entry);
    return false;
}

// Copies the source unchanged through TStoreStream, which keeps the CRC and enciphers when
// EncryptMode is 4. A 32-bit register is inverted to give the final CRC. With traditional
// encryption, EntryCrc is left as computed before the encryption header was written. Success means
// the pass was not cancelled and the whole source was read.
bool TCustomCClass::StoreFile(TStream32& source, TStream32& target, int crcWidth) {
    TCodecParams p;
    p.Cancel = CancelPtr;
    p.BytesLeft = &BytesToDo;
    p.EncryptMode = EntryCipher == emZIP_v2 ? 4 : 0;
    p.Keys = &ZipKeys();
    TStoreStream store(&target, p, uint8_t(crcWidth));
    store.FStoreProgress = [this](TStream32* s) { ProgressByPosition(s); };
    const int64_t size = source.GetSize();
    store.CopySource(source);
    if (p.EncryptMode == 0) EntryCrc = store.Crc() ^ (crcWidth == 32 ? 0xFFFFFFFFu : 0u);
    return !GetCancel() && source.Position() == size;
}

// Requires OnRead. The archive is opened for reading with others' writes denied, and each header
// read is passed to DoReadEntry, with OnRead given the stream position and a running count. When
// the first header cannot be read, no callback runs at all.
void TCustomCClass::ListArchive() {
    if (!OnRead) {
        ReportStatus(ArchiveFile, {msg::EventNotAssigned, "OnRead"}, "0", TErrorEnds::Entry);
        return;
    }
    TFileStream32 s(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) {
        ReportStatus(ArchiveFile, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return;
    }
    TCompHeaderObj list;
    std::string name;
    std::vector<uint8_t> header(size_t(std::max(GetHeadSize(), 1)));
    int count = 0;
    if (!ReadFirstHeader(name, s, list, header.data())) return;
    do {
        DoReadEntry(name);
        ++count;
        OnRead(s.Position(), count);
    } while (!GetCancel() && ReadNextHeader(name, s, false));
}

// OffsetStart below 0 means the start is not known yet, so reading begins at byte 0.
bool TCustomCClass::ReadFirstHeader(std::string&, TStream32& oldStream, TCompHeaderObj&, uint8_t* header) {
    oldStream.SetPosition(OffsetStart < 0 ? 0 : OffsetStart);
    return ReadHeader(header, oldStream, true);
}

bool TCustomCClass::ReadNextHeader(std::string&, TStream32& oldStream, bool flag) {
    return ReadHeader(GetHeadPtr(), oldStream, flag);
}

// FBusy makes a nested call return 0 without doing anything. AES methods the format cannot write
// fall back to emZIP_v2. ForgetLock clears the lock path and write target on every exit, and the
// archive name is set again under the lock so that ArchiveIsNew and the type match the file as it
// is now.
int TCustomCClass::Compress() {
    if (FBusy) return 0;
    BusyScope busy(FBusy);
    if ((EncryptionMethod == emAES2_128 || EncryptionMethod == emAES2_192 || EncryptionMethod == emAES2_256) &&
        !SupportsAes())
        EncryptionMethod = emZIP_v2;
    *CancelPtr = false;
    OutputMode = omFiles;
    // Another writer of the suite may be rewriting the archive: this one
    // waits for it, then reads the archive as it is now. Every read of the
    // archive for the pass is made while it holds it.
    TArchiveLock hold;
    if (!HoldArchive(ArchiveFile, hold)) return 0;
    FLockPath = hold.Path();
    FWriteTarget = hold.Target();
    struct ForgetLock {
        std::string& path;
        std::string& target;
        ~ForgetLock() {
            path.clear();
            target.clear();
        }
    } forgetLock{FLockPath, FWriteTarget};
    if (!ArchiveFile.empty()) SetArchiveFile(ArchiveFile);
    RemoveStaleTemporaries();
    if (!InitCompress()) return 0;
    return RunCompress();
}

// For swDelete, DefaultDir is cleared. sdExplorer_Auto stores names relative to the specs' common
// root, and the user-defined mode refuses to run without a DefaultDir. These rules apply only when
// there are file specs.
bool TCustomCClass::InitCompress() {
    ResetCounters();
    CompressedCount = DeletedCount = 0;
    Changed = false;
    FAnyAccepted = false;
    WorkInfo = TCompFileInfo{};
    GetHeadSize();
    if (!DiskManager.CheckFileDrive(ArchiveFile) || !CheckTargetDrive()) return false;
    if (!FileSpec.empty()) {
        if (Switch == swDelete) DefaultDir.clear();
        if (StoredDirNames == sdExplorer_Auto) DefaultDir = GetCommonRoot();
        if (StoredDirNames == sdExplorer_UserDefineDefaultDir && DefaultDir.empty()) {
            ReportStatus(ArchiveFile, {msg::PropertyNotAssigned, "DefaultDir"}, "0", TErrorEnds::Entry);
            return false;
        }
    }
    return true;
}

// Returns the number of entries compressed, or deleted for swDelete, and 0 after a cancel or a
// refused target. The early return for a missing folder gives CompressedCount, which InitCompress
// has just set to 0.
int TCustomCClass::RunCompress() {
    const std::string folder = FolderOf(ArchiveFile);
    if (!folder.empty() && !DirExists(folder)) {
        ReportStatus(ArchiveFile, {msg::InvalidDirectory, folder}, "0", TErrorEnds::Entry);
        return CompressedCount;
    }
    // A folder, pipe or device under the archive's name is neither read nor replaced.
    if (const std::string why = NotAFileReason(ArchiveFile); !why.empty()) {
        ReportStatus(ArchiveFile, {msg::ErrorOpening, why}, "0", TErrorEnds::Entry);
        return 0;
    }
    // Links that loop, or one that leads into a missing folder, leave
    // nowhere to write.
    if (!ArchiveFile.empty())
        if (const TArcStatus fault = TargetStatus(FWriteTarget); !fault.Ok()) {
            ReportStatus(ArchiveFile, fault, "0", TErrorEnds::Entry);
            return 0;
        }
    // An exception from WriteArchive is reported once, and the counts are zeroed so that the move
    // phase below erases no sources.
    if (!ArchiveFile.empty() && !GetCancel()) {
        TCompHeaderObj list;
        MovedSources.clear();
        FPassFailed = false;
        try {
            WriteArchive(list);
        } catch (const std::exception&) {
            ReportStatus(ArchiveFile, CurrentFailure(true), "0", TErrorEnds::Entry);
            CompressedCount = DeletedCount = 0;
            FPassFailed = true;
        }
        // A source goes only once its entry is safely in the finished archive.
        if (!FPassFailed && FileExists(ArchiveFile) && Switch == swMove && !GetCancel()) {
            ResetCounters();
            // The names the new archive holds, as compared.
            std::unordered_set<std::string> held;
            // With VerifyBeforeDelete, only sources whose stored names (lowercased) belong to
            // entries the new archive keeps, meaning any Action other than 2, may be erased. n
            // counts every source visited, skipped ones included, so OnDeleteFile sees positions
            // in MovedSources.
            if (VerifyBeforeDelete)
                for (int i = 0; i < list.Count(); ++i)
                    if (list.GetFileInfo(i).Action != 2) held.insert(LowerAscii(list.GetItem(i).FullName));
            int n = 0;
            for (const auto& src : MovedSources) {
                if (GetCancel()) break;
                ++n;
                if (VerifyBeforeDelete && !held.count(LowerAscii(GetStoredName(src, ScanRoot)))) continue;
                if (EraseFile(src, DeleteOptions) && OnDeleteFile) OnDeleteFile(src, n, int(MovedSources.size()));
            }
        }
    }
    if (GetCancel()) return 0;
    return Switch == swDelete ? DeletedCount : CompressedCount;
}

// Refuses with omSkip or after a cancel. A read-only archive needs OnNonWriteableArchive to agree.
// The owner write bit is then added to its mode and the archive counts as writeable.
bool TCustomCClass::CheckWriteable(const std::string& archiveFile) {
    if (GetCancel() || OverwriteMode == omSkip) return false;
    if (IsFileWriteable(archiveFile)) return true;
    if (!OnNonWriteableArchive) {
        ReportStatus(archiveFile, {msg::EventNotAssigned, "OnNonWriteableArchive"}, "0", TErrorEnds::Entry);
        return false;
    }
    bool write = false;
    OnNonWriteableArchive(archiveFile, write);
    if (!write) return false;
    struct stat st {};
    if (::stat(archiveFile.c_str(), &st) == 0) ::chmod(archiveFile.c_str(), st.st_mode | S_IWUSR);
    return true;
}

bool TCustomCClass::WriteArchive(TCompHeaderObj& list) {
    // swRead only lists an archive that exists; nothing is written.
    if (Switch == swRead) {
        if (!ArchiveIsNew) ListArchive();
        return true;
    }
    // Delete and refresh need existing entries, so a new archive has nothing for them to do.
    if (ArchiveIsNew && (Switch == swDelete || Switch == swRefresh)) {
        ReportStatus(ArchiveFile, {msg::NothingToDo2}, "0", TErrorEnds::Entry);
        return false;
    }
    if (!ArchiveIsNew && !CheckWriteable(ArchiveFile)) return false;
    if (OnElapsedTime) Timer.Start();
    if (OnActivate) OnActivate();
    bool ok = true;
    // Nothing is written, and so nothing replaced, while this is false.
    bool canWrite = true;
    {
        std::unique_ptr<TStream32> newStream;
        TTempFileStream* tempFile = nullptr;
        TTempMemStream* tempMem = nullptr;
        // cmTempFile builds the new archive in a temporary file in GetTempDir; otherwise it is
        // built in memory. FTempName is kept so that CompressItem never packs the temporary file
        // into itself when the scan finds it.
        if (CompressionMethod == cmTempFile) {
            auto t = std::make_unique<TTempFileStream>(this, fmCreate, ArchiveFile, GetTempDir());
            if (!t->IsOpen()) {
                ReportStatus(ArchiveFile, {msg::ErrorCreating, SystemErrorText(errno)}, "0", TErrorEnds::Entry);
                canWrite = false;
            }
            FTempName = t->TempName;
            tempFile = t.get();
            newStream = std::move(t);
        } else {
            auto m = std::make_unique<TTempMemStream>(this, fmCreate, ArchiveFile);
            tempMem = m.get();
            newStream = std::move(m);
        }
        // A pass that throws must not put its half-written archive in place.
        struct KeepOldOnThrow {
            TTempFileStream* file;
            TTempMemStream* mem;
            std::unique_ptr<TStream32>** holder;
            // The count of exceptions in flight when the guard is made, so that only an exception
            // raised inside this block counts.
            int pending = std::uncaught_exceptions();
            ~KeepOldOnThrow() {
                *holder = nullptr;
                if (std::uncaught_exceptions() <= pending) return;
                if (file) file->DontReplace();
                if (mem) mem->DontReplace();
            }
        } keepOld{tempFile, tempMem, &FOldHolder};
        std::unique_ptr<TStream32> oldStream;
        // Split-volume routines swap the old stream through this pointer, so every later read of
        // the old archive must go through FOldHolder rather than a saved pointer.
        FOldHolder = &oldStream;
        if (!ArchiveIsNew && canWrite) {
            auto opened = std::make_unique<TTempFileStream>(this, fmOpenRead | fmShareDenyWrite, ArchiveFile, "");
            if (!opened->IsOpen()) {
                // Written without them, the old archive's entries would be lost.
                ReportStatus(ArchiveFile, {msg::ErrorOpening, SystemErrorText(errno)}, "0", TErrorEnds::Entry);
                canWrite = false;
            } else {
                oldStream = std::move(opened);
            }
            // For zip records the type is detected again, which finds the entry directory and
            // OffsetStart. Other kinds only need the archive's size.
            if (!oldStream) {
            } else if (KindHas(ArcType, ktZipRecords)) {
                // Setting the name cleared OffsetStart; a split set needs its
                // directory found again as much as a plain zip does.
                ArcType = DetectArchiveType(*oldStream);
            } else {
                ArchiveSize = oldStream->GetSize();
            }
        }
        // Bytes before the first entry, such as a stub, are copied unchanged. spOffsetStart copies
        // up to OffsetStart; spZipLocal copies up to the first local header's offset plus
        // SfxAdjust. For example, with OffsetStart 5000 under spOffsetStart, bytes 0 to 4999 are
        // copied first.
        if (oldStream && ArchiveSize > 0 && OffsetStart > 0) {
            int64_t prefix = 0;
            const TKindType* kind = KindTypeOf(ArcType);
            switch (kind ? kind->Stub : spNone) {
                case spOffsetStart:
                    prefix = OffsetStart;
                    break;
                case spZipLocal:
                    prefix = int64_t(CentralHeader.LocalOffset) + SfxAdjust;
                    break;
                case spNone:
                    break;
            }
            if (prefix > 0) {
                oldStream->SetPosition(0);
                newStream->CopyFrom(*oldStream, prefix);
            }
        }
        if (oldStream) {
            if (Switch == swDelete) ExcludeSpec.clear();
            auto* file = dynamic_cast<THandleStream32*>(oldStream.get());
            // A one-file zip with an open OS handle reads its many directory records through a
            // block buffer. Split sets and other kinds read through the stream, so that volumes
            // can change under it.
            if (KindHas(ArcType, ktZipRecords) && !KindHas(ArcType, ktSplitVolumes) && file && file->Handle() >= 0) {
                // Its many small records read through a block buffer.
                TBufferedFileReader reader(file->Handle());
                reader.SetPosition(std::max<int64_t>(OffsetStart, 0));
                ReadDirectory(reader, list);
            } else {
                oldStream->SetPosition(std::max<int64_t>(OffsetStart, 0));
                ReadDirectory(*oldStream, list);
            }
        }
        // For a split set, copying begins on the volume of the first entry when ZipFlags bit 1 is
        // set and that volume is not the directory's. When that volume cannot be opened, nothing
        // is scanned or written.
        bool firstVolumeOpen = canWrite;
        if (oldStream && KindHas(ArcType, ktSplitVolumes)) {
            // The directory sits on the last volume; copying starts on the
            // volume of the first entry.
            FLastDisk = EndingHeader.DiskNumber;
            FOldDisk = FLastDisk;
            if ((ZipFlags & 2) && CentralHeader.DiskNumberStart != EndingHeader.DiskNumber) {
                firstVolumeOpen = SeekOldVolume(CentralHeader.DiskNumberStart);
                if (firstVolumeOpen) oldStream->SetPosition(int64_t(CentralHeader.LocalOffset));
            }
        }
        if (firstVolumeOpen) {
            // An old archive with no entries counts as size 0 for what follows.
            if (list.Count() == 0) ArchiveSize = 0;
            ScanFiles(list);
            if (!GetCancel() && FAnyAccepted) WriteEntries(oldStream.get(), *newStream, list);
        }
        // Move means the temporary stream puts the archive in place. WriteDirectory may change it
        // when the format places the archive itself, and then the temporary stream must not
        // replace anything.
        FPlacement = TPlacement::Move;
        // With nothing compressed or deleted, the temporary output is thrown away and the old
        // archive stays untouched.
        if (firstVolumeOpen && (CompressedCount > 0 || DeletedCount > 0)) {
            // Deleting every entry leaves an archive that holds only an empty end record.
            if (Switch == swDelete && DeletedCount == list.Count()) WriteEmptyEnd(*newStream);
            WriteDirectory(*newStream, list);
            if (FPlacement != TPlacement::Move) {
                if (tempFile) tempFile->DontReplace();
                if (tempMem) tempMem->DontReplace();
            }
        } else {
            if (tempFile) tempFile->DontReplace();
            if (tempMem) tempMem->DontReplace();
        }
        // The old archive is closed before Finish places the new one.
        oldStream.reset();
        FOldHolder = nullptr;
        if (tempFile) ok = tempFile->Finish();
        if (tempMem) ok = tempMem->Finish();
        newStream.reset();
    }
    if (!canWrite) FPassFailed = true;
    // When the format placed the archive itself, the result comes only from FPlacement, and a
    // failure zeroes the counts so that no source is moved.
    if (FPlacement != TPlacement::Move) {
        // The format reported its own failures.
        ok = FPlacement == TPlacement::PlacedOk;
        if (!ok) {
            CompressedCount = DeletedCount = 0;
            FPassFailed = true;
        }
    } else if (!ok && (CompressedCount > 0 || DeletedCount > 0)) {
        // The archive could not be put in place: nothing counts as written.
        ReportStatus(ArchiveFile, {msg::ErrorUpdating, SystemErrorText(PlaceError())}, "0", TErrorEnds::Entry);
        CompressedCount = DeletedCount = 0;
        FPassFailed = true;
    }
    ReportNewEntries(list);
    // The tar just written under the plain name is gzipped into name.gz, and ArchiveFile takes
    // that name.
    if (KindHas(ArcType, ktGzippedTar)) {
        FinishArchive(ArchiveFile + ".gz");
        ArchiveFile += ".gz";
    }
    if (OnDeactivate) OnDeactivate();
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    return ok;
}

void TCustomCClass::ScanFiles(TCompHeaderObj& list) {
    // Every file the scan finds goes to AcceptFile. The name index lives only for the scan, and
    // EndLookups drops it even when the scan throws. A cancel raised during the scan is copied
    // into *CancelPtr. The bytes to do become the total size of the files scanned.
    if (Switch != swDelete) {
        TArcFileScan scan;
        scan.SetFileSpec(FileSpec);
        scan.Attributes = Attributes;
        if (StoreEmptySubDirs) scan.Attributes |= AttrBit(fsDirectory);
        scan.AttributesEx = AttributesEx;
        scan.RecurseDirs = RecurseDirs;
        scan.IncludeHiddenDirs = IncludeHiddenDirs;
        scan.CancelPtr = CancelPtr;
        scan.OnScanFile = OnFileScanStatus;
        scan.OnRecurseDir = OnRecurseDir;
        scan.OnRootDirChange = [this](const std::string& dir) { ScanRoot = dir; };
        scan.AddFileHook = [this, &list](const std::string& folder, const TFindData& fd) {
            return AcceptFile(folder, fd, list);
        };
        const bool cancelBefore = GetCancel();
        // Each accepted file is looked up among those listed.
        list.BeginNameLookups();
        struct EndLookups {
            TCompHeaderObj& list;
            ~EndLookups() { list.EndNameLookups(); }
        } endLookups{list};
        scan.Scan();
        if (!cancelBefore && GetCancel()) *CancelPtr = true;
        ArchiveTotal = BytesToDo = scan.FilesSize();
        if (!GetCancel()) ReportMissingFiles();
    } else {
        // For delete, the directory read has already marked the entries to drop with Action 2; any
        // such entry means there is work.
        for (int i = 0; i < list.Count(); ++i) FAnyAccepted |= list.GetFileInfo(i).Action == 2;
    }
    // After a cancel, FAnyAccepted is cleared for every switch except swMove.
    if (GetCancel() || !FAnyAccepted) {
        if (!FAnyAccepted) ReportStatus(ArchiveFile, {msg::NothingToDo}, "0", TErrorEnds::Entry);
        if (Switch != swMove) FAnyAccepted = false;
    }
}

// Only specs naming one file, with no wildcard in the name part, are checked. lstat counts a
// dangling link as present, and only ENOENT is reported as missing.
void TCustomCClass::ReportMissingFiles() {
    for (const std::string& spec : FileSpec) {
        if (spec.empty() || FileOf(spec).find_first_of("*?") != std::string::npos) continue;
        struct stat st {};
        if (::lstat(spec.c_str(), &st) != 0 && errno == ENOENT)
            ReportStatus(spec, {msg::FileNotFound}, "0", TErrorEnds::Entry);
    }
}

// Answers whether the file was taken, for the scan to count. A folder is taken only when
// StoreEmptySubDirs is set and its tree is empty. The lock file is recognised by device and inode,
// not by name alone.
bool TCustomCClass::AcceptFile(const std::string& folder, const TFindData& fd, TCompHeaderObj& list) {
    const bool isDir = fd.Attr & faDirectory;
    const std::string full = isDir ? AppendBackslash(JoinPath(folder, fd.Name)) : JoinPath(folder, fd.Name);
    // The archive's own lock file is no file to add.
    if (!isDir && !FLockPath.empty() && fd.Name == FileOf(FLockPath)) {
        const TFileIdentity lock = FileIdentityOf(FLockPath), found = FileIdentityOf(full);
        if (lock.Exists && lock.Device == found.Device && lock.Inode == found.Inode) return false;
    }
    if (isDir && !(StoreEmptySubDirs && IsDirTreeEmpty(full))) return false;
    if (!isDir) {
        const std::string ext = LowerAscii(ExtOf(fd.Name));
        for (const auto& e : ScanExtensions)
            if (!ext.empty() && LowerAscii(e) == ext) {
                if (OnExcludeFile) OnExcludeFile(full);
                return false;
            }
    }
    const std::string stored = GetStoredName(full, ScanRoot);
    for (const auto& maskIn : ExcludeSpec) {
        const std::string mask = ToUnixSlashes(maskIn);
        const std::string mfolder = FolderOf(mask), mname = mask.substr(mfolder.size());
        bool hit;
        if (mfolder.empty()) {
            hit = MatchesMask(fd.Name, mname);
        } else {
            const std::string absFolder = mfolder[0] == '/' ? mfolder : ScanRoot + mfolder;
            hit = LowerAscii(full).rfind(LowerAscii(absFolder), 0) == 0 && MatchesMask(fd.Name, mname);
        }
        if (hit) {
            if (OnExcludeFile) OnExcludeFile(full);
            return false;
        }
    }
    AddOrReplace(full, fd, list);
    return true;
}

// NewestFileDate tracks the latest DOS date among the files seen. A name the archive lacks is
// appended, except under swRefresh, which only updates entries already there. An item already
// queued with Action 0 is ignored, so the first file found under a stored name wins.
void TCustomCClass::AddOrReplace(const std::string& fullPath, const TFindData& fd, TCompHeaderObj& list) {
    const uint32_t date = FileTimeToDosDateTime(fd.ModTime);
    NewestFileDate = std::max(NewestFileDate, date);
    const std::string stored = GetStoredName(fullPath, ScanRoot);
    const int rootLen = int(ScanRoot.size());
    auto append = [&]() {
        TCompFileInfo info;
        info.HeadersEnciphered = EncryptHeaders;
        info.UnpackedHigh = uint16_t(uint64_t(fd.Size) >> 32);
        info.EncryptionMethod = EncryptionMethod;
        list.AddItem(info, fullPath, GetHeadSize(), rootLen, GetHeadPtr());
        Changed = true;
        FAnyAccepted = true;
    };
    const int index = ArchiveIsNew || list.Count() == 0 ? -1 : list.IndexOfName(stored);
    if (index < 0) {
        if (Switch != swRefresh) append();
        return;
    }
    TCompFileInfo& old = list.GetFileInfo(index);
    if (old.Action == 0) return;
    THeaderFields f;
    GetHeaderInfo(list.GetItem(index).RawHeader.data(), old, f);
    // Size, DOS date and attributes all equal means the archive already holds this data; the
    // contents are not compared.
    const bool unchanged = f.Size == fd.Size && f.DosDate == date && f.Attr == fd.Attr;
    // Only a source whose data the archive already holds may go with swMove;
    // one whose replacement was declined keeps the only copy of its data.
    if (unchanged && Switch == swMove) MovedSources.push_back(fullPath);
    bool declined = false;
    if (!unchanged) {
        // Refresh replaces in place, and only for a strictly newer date. The item becomes Action 0
        // under the full source path and is compressed anew.
        if (Switch == swRefresh) {
            if (DosDateTimeToDateTime(date) > DosDateTimeToDateTime(f.DosDate)) {
                // The new data is written as this pass is set to write it.
                old.Action = 0;
                old.EncryptionMethod = EncryptionMethod;
                old.HeadersEnciphered = EncryptHeaders;
                list.SetFullName(index, fullPath);
                list.GetItem(index).RootLength = rootLen;
                FAnyAccepted = true;
                Changed = true;
            }
            return;
        }
        if (!OnReplaceFile) {
            ReportStatus(fullPath, {msg::EventNotAssigned, "OnReplaceFile"}, "0", TErrorEnds::Entry);
            return;
        }
        bool replace = false;
        OnReplaceFile(list.GetItem(index).FullName, fullPath, DosDateTimeToDateTime(f.DosDate),
                      DosDateTimeToDateTime(date), f.Size, fd.Size, f.Attr, fd.Attr, replace);
        // Accepting the replacement drops the old entry (Action 2) and appends the new file as a
        // separate item.
        if (replace) {
            old.Action = 2;
            append();
            return;
        }
        declined = true;
    }
    // The handler is asked again for as long as its new name is already taken. An accepted rename
    // copies the old entry under the new name (Action 3) and appends the file under its own name.
    // Without a rename, the old entry is kept as it is (Action 1).
    if ((unchanged && (Switch == swAdd || Switch == swMove)) || declined) {
        if (OnRenameDupeFile) {
            const std::string oldName = list.GetItem(index).FullName;
            std::string newName = oldName;
            bool rename = true;
            do {
                OnRenameDupeFile(oldName, newName, rename);
            } while (rename && newName != oldName && list.IndexOfName(newName) >= 0);
            // A new name the format cannot store would leave the old entry
            // under the name of the new one: both stay as they are.
            const char* refused = rename && newName != oldName ? NameRefusal(newName) : nullptr;
            if (refused) ReportStatus(newName, {msg::InvalidFileName, refused}, "0", TErrorEnds::Entry);
            if (rename && newName != oldName && !refused) {
                list.GetFileInfo(index).Action = 3;
                list.SetFullName(index, newName);
                append();
                return;
            }
        }
        list.GetFileInfo(index).Action = 1;
    }
}

// Items are handled in list order, so entries appear in the new archive in the list's order.
void TCustomCClass::WriteEntries(TStream32* oldStream, TStream32& newStream, TCompHeaderObj& list) {
    // A split set swaps the old stream per volume; the pass owns it.
    const bool split = KindHas(ArcType, ktSplitVolumes) && FOldHolder && oldStream && FOldHolder->get() == oldStream;
    // Kept entries of a one-file zip go over file to file in runs.
    auto* oldFile = dynamic_cast<THandleStream32*>(oldStream);
    auto* newFile = dynamic_cast<THandleStream32*>(&newStream);
    std::unique_ptr<TBufferedFileReader> reader;
    if (!split && KindHas(ArcType, ktZipRecords) && oldFile && oldFile->Handle() >= 0 && newFile && newFile->Handle() >= 0)
        reader = std::make_unique<TBufferedFileReader>(oldFile->Handle());
    for (int i = 0; i < list.Count(); ++i) {
        if (GetCancel()) break;
        TCompFileInfo& info = list.GetFileInfo(i);
        // A run of kept entries is copied in one go. An answer below i means the copy was
        // cancelled, and the loop stops.
        if (reader && info.Action == 1) {
            const int last = CopyKeptRun(*reader, *oldFile, *newFile, list, i);
            if (last < i) break;
            i = last;
            continue;
        }
        if (split && (info.Action == 1 || info.Action == 3)) {
            // A deleted entry's volumes are passed over by going straight to
            // the volume that holds the next entry to keep.
            if (!SeekOldVolume(info.Disk)) break;
            oldStream = FOldHolder->get();
        }
        switch (info.Action) {
            case 1:
                if (oldStream) {
                    info.NewPosition = newStream.Position();
                    oldStream->SetPosition(info.Position);
                    // The entry's length comes from its header. An answer of 0 or less copies
                    // nothing, so the entry is left out of the new data.
                    const int64_t n = GetEntrySize(*oldStream, newStream, list.GetItem(i).RawHeader.data(), info);
                    if (split) {
                        // Measuring may have read on into later volumes.
                        if (!SeekOldVolume(info.Disk)) break;
                        oldStream = FOldHolder->get();
                    }
                    oldStream->SetPosition(info.Position);
                    if (split) {
                        const bool copied = n <= 0 || CopyAcrossVolumes(newStream, n);
                        oldStream = FOldHolder->get();
                        if (!copied) return;
                    } else if (n > 0) {
                        CopyOldBytes(*oldStream, newStream, n);
                    }
                }
                break;
            case 2:
                ++DeletedCount;
                if (OnDeleteFile) OnDeleteFile(list.GetItem(i).FullName, DeletedCount, 0);
                break;
            case 3:
                if (oldStream) {
                    info.NewPosition = newStream.Position();
                    // The format stores the new name in its own form (EncodeEntryName).
                    oldStream->SetPosition(info.Position);
                    CopyEntry(*oldStream, newStream, list, i);
                    if (split) oldStream = FOldHolder->get();  // CopyEntry may have read on into later volumes
                }
                break;
            // A folder item is dropped unless StoreEmptySubDirs is set. After a successful pack,
            // the item takes its stored name for the directory, and the move list has already got
            // the full path.
            case 0: {
                const std::string& name = list.GetItem(i).FullName;
                if (!name.empty() && name.back() == '/' && !StoreEmptySubDirs) {
                    info.Action = 2;
                    break;
                }
                const int64_t before = newStream.Position();
                bool done = false;
                if (CompressItem(newStream, i, done, list) && done) {
                    ++CompressedCount;
                    if (Switch == swMove) MovedSources.push_back(name);
                    list.GetItem(i).FullName = EntryStoredName;
                } else {
                    list.GetFileInfo(i).Action = 2;
                    // A cancel drops this item and every later one, and cuts the output back to
                    // where this entry began.
                    if (GetCancel()) {
                        for (int k = i + 1; k < list.Count(); ++k) list.GetFileInfo(k).Action = 2;
                        newStream.SetSize(before);
                    }
                }
                break;
            }
            default:
                break;
        }
    }
}

// disk must lie from 0 to FLastDisk, and volume numbers count from 1: disk 0 is volume 1 of
// FLastDisk + 1. Any failure cancels the whole pass.
bool TCustomCClass::OpenOldVolume(int disk) {
    if (!FOldHolder || disk < 0 || disk > FLastDisk) {
        ReportStatus(ArchiveFile, {msg::ErrorReading}, "0", TErrorEnds::Entry);
        SetCancel(true);
        return false;
    }
    int number = disk + 1;
    if (!OpenNextVolumeStream(*FOldHolder, number, FLastDisk + 1)) {
        SetCancel(true);
        return false;
    }
    FOldDisk = disk;
    return true;
}

// Reopens only when another volume is needed or no stream is open.
bool TCustomCClass::SeekOldVolume(int disk) {
    if (FOldHolder && *FOldHolder && disk == FOldDisk) return true;
    return OpenOldVolume(disk);
}

// Copies in blocks of up to 64 KiB and reports progress after each block. A cancel returns false,
// leaving the bytes already copied in newStream.
bool TCustomCClass::CopyOldBytes(TStream32& oldStream, TStream32& newStream, int64_t count) {
    TBlockBuffer buf;
    for (int64_t done = 0; done < count;) {
        if (GetCancel()) return false;
        const int n = int(std::min<int64_t>(count - done, 65536));
        oldStream.ReadBuffer(buf.data(), n);
        newStream.WriteBuffer(buf.data(), n);
        done += n;
        if (OnProgress) DoProgress(ArchiveTotal, count, done);
    }
    return true;
}

// Entries join the run while they are kept and each starts where the last ended. Each one's new
// offset keeps its distance from the run's start: with the run at old 1000 and newStart 400, an
// entry at old 1300 lands at 700. A cancel answers first - 1, so the caller stops.
int TCustomCClass::CopyKeptRun(TStream32& reader, THandleStream32& oldFile, THandleStream32& newFile,
                               TCompHeaderObj& list, int first) {
    // Each entry's length comes from its local header, read once through
    // the buffer; the run grows while the next kept entry starts where
    // this one ends.
    const int64_t runStart = list.GetFileInfo(first).Position;
    const int64_t newStart = newFile.Position();
    int64_t runEnd = runStart;
    int last = first;
    for (int k = first; k < list.Count(); ++k) {
        TCompFileInfo& info = list.GetFileInfo(k);
        if (info.Action != 1 || info.Position != runEnd) break;
        reader.SetPosition(info.Position);
        const int64_t n = GetEntrySize(reader, newFile, list.GetItem(k).RawHeader.data(), info);
        info.NewPosition = newStart + (info.Position - runStart);
        runEnd += std::max<int64_t>(n, 0);
        last = k;
    }
    const int64_t count = runEnd - runStart;
    for (int64_t done = 0; done < count;) {
        if (GetCancel()) return first - 1;
        const int64_t n = CopyFileBlock(oldFile.Handle(), runStart + done, newFile.Handle(), newStart + done,
                                        std::min<int64_t>(count - done, 1 << 20));
        // A negative count is a failed copy and raises a write error carrying errno. A count of 0
        // means the old file ended inside the run.
        if (n < 0) throw EWriteError(errno);
        if (n == 0) throw EReadError();
        done += n;
        // As reading the old archive through its stream reports it.
        if (BytesToDo > 0) {
            BytesToDo -= n;
            DoTmpFileProgress(&oldFile);
        }
        if (OnProgress) DoProgress(ArchiveTotal, count, done);
    }
    // The copies write at explicit offsets, so the stream's own position has to be moved to the
    // run's end.
    newFile.SetPosition(newStart + count);
    return last;
}

// copy_file_range works at explicit offsets without moving either file's position, and may copy
// less than asked, so the caller loops. An interrupted call is retried. Errors saying the kernel
// cannot copy between these files switch this object to CopyFileBytes for the rest of its life;
// other errors answer -1 with errno set.
int64_t TCustomCClass::CopyFileBlock(int in, int64_t inPos, int out, int64_t outPos, int64_t count) {
    if (!FNoKernelCopy) {
        loff_t from = loff_t(inPos), to = loff_t(outPos);
        ssize_t n;
        do {
            n = ::copy_file_range(in, &from, out, &to, size_t(count), 0);
        } while (n < 0 && errno == EINTR);
        if (n >= 0) return n;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return -1;
        FNoKernelCopy = true;
    }
    return CopyFileBytes(in, inPos, out, outPos, count);
}

// Reads up to 32 KiB at a time from whichever volume FOldHolder holds. A failed read reports the
// volume and cancels the pass. Progress is measured against the entry's full length.
bool TCustomCClass::CopyAcrossVolumes(TStream32& newStream, int64_t count) {
    TBlockBuffer buf;
    const int64_t total = count;
    while (count > 0) {
        if (GetCancel()) return false;
        const int want = int(std::min<int64_t>(count, 32768));
        const int got = (*FOldHolder)->Read(buf.data(), want);
        if (got < 0) {
            ReportStatus(VolumeName, {msg::ErrorReading}, "0", TErrorEnds::Entry);
            SetCancel(true);
            return false;
        }
        if (got > 0) {
            newStream.WriteBuffer(buf.data(), got);
            count -= got;
            if (OnProgress) DoProgress(ArchiveTotal, total, total - count);
        }
        // A short read is the end of this volume: the entry goes on in the next.
        if (got < want && count > 0 && !OpenOldVolume(FOldDisk + 1)) return false;
    }
    return true;
}

// Every pass through here ends with DoEnd, whether or not the file was packed.
bool TCustomCClass::CompressItem(TStream32& newStream, int index, bool& done, TCompHeaderObj& list) {
    done = false;
    auto& item = list.GetItem(index);
    if (CompressionMethod == cmTempFile && item.FullName == FTempName) return false;
    CurrentFile = item.FullName;
    // ScanRoot is set back to the root that was active when this file was found, clamped to the
    // name's length, so that the stored name is made relative to it.
    ScanRoot = item.FullName.substr(0, size_t(std::max(0, std::min<int>(item.RootLength, int(item.FullName.size())))));
    bool extract = true;
    if (OnBegin) OnBegin(CurrentFile, index + 1, extract);
    EntryStoredName = GetStoredName(CurrentFile, ScanRoot);
    if (extract && item.Info.Action != 3 && OnRenameFile) {
        // Only the name part of the handler's answer is used, and it keeps the old folder:
        // "docs/a.txt" renamed to "x/b.txt" gives "docs/b.txt". A name already taken asks again,
        // and an empty or unchanged answer keeps the current name.
        for (;;) {
            std::string newName = EntryStoredName;
            OnRenameFile(EntryStoredName, newName);
            if (newName.empty() || newName == EntryStoredName) break;
            const std::string withFolder = FolderOf(EntryStoredName) + newName.substr(FolderOf(newName).size());
            if (list.IndexOfName(withFolder) >= 0) continue;
            EntryStoredName = withFolder;
            break;
        }
    }
    if (extract && !GetCancel()) {
        item.Info.Position = newStream.Position();
        item.Info.NewPosition = item.Info.Position;
        done = CompressFile(newStream, index, list);
    }
    DoEnd();
    return done;
}

// Uses the local header's size where the format gives one, else the general header size, followed
// by the encoded name bytes.
void TCustomCClass::WriteLocalHeader(TStream32& s, const std::string& nameBytes) {
    const int headSize = GetLocalHeadSize() > 0 ? GetLocalHeadSize() : GetHeadSize();
    const uint8_t* head = GetHeadPtr();
    if (head && headSize > 0) s.WriteBuffer(head, headSize);
    if (!nameBytes.empty()) s.WriteBuffer(nameBytes.data(), int(nameBytes.size()));
}

namespace {
// Enciphers what is written through it on the way to the archive.
class TCipherStream : public TStream32 {
public:
    // Each write is enciphered in a copy of the buffer, so the caller's data stays unchanged.
    // Reading answers 0 bytes, and seeks and sizes go to the target.
    TCipherStream(TStream32& target, TEntryCipher& cipher) : FTarget(target), FCipher(cipher) {}
    int Read(void*, int) override { return 0; }
    int Write(const void* buffer, int count) override {
        if (count <= 0) return 0;
        FBuf.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
        FCipher.Encrypt(FBuf.data(), FBuf.size());
        FTarget.WriteBuffer(FBuf.data(), count);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FTarget.Seek(offset, origin); }
    int64_t GetSize() override { return FTarget.GetSize(); }

private:
    TStream32& FTarget;
    TEntryCipher& FCipher;
    std::vector<uint8_t> FBuf;
};
}  // namespace

// The header is written first with a packed size of 0 and written again over itself once the data
// is done. That needs a seekable output, and the rewrite must be the same length, which holds
// because the name bytes are fixed before the first write.
bool TCustomCClass::CompressFile(TStream32& newStream, int index, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    TCompFileInfo& info = item.Info;
    const bool isFolder = !item.FullName.empty() && item.FullName.back() == '/';
    std::string plainName = ToUnixSlashes(EntryStoredName);
    if (isFolder && (plainName.empty() || plainName.back() != '/')) plainName += '/';
    EntryNameBytes = EncodeEntryName(plainName);
    auto writeHeader = [&]() { WriteLocalHeader(newStream, EntryNameBytes); };
    EntryFlags = 0;
    EntryStored = true;
    EntryCipher = emNone;
    EntryPacked = EntryUnpacked = 0;
    TFindData fd;
    {
        const std::string path = isFolder ? RemoveBackslash(item.FullName) : item.FullName;
        const size_t slash = path.find_last_of('/');
        GetFindData(path.substr(0, slash), path.substr(slash + 1), fd);
    }
    EntryDosDate = GetDateToStore(FileTimeToDosDateTime(fd.ModTime));
    // A folder entry has no data: a CRC of 0 and zero sizes, and its directory record carries
    // faDirectory.
    if (isFolder) {
        EntryCrc = 0;
        Crc32Register = kCrc32Start;
        Crc16Register = 0;
        CompleteLocalHeader(0, 0);
        writeHeader();
        WriteEncryptionMark(newStream);
        MakeCentralHeader(index, faDirectory, list);
        return true;
    }
    TDeflateType level = DeflateType;
    if (IsStoredType(item.FullName)) level = dtDeflateS;
    TFileStream32 src(item.FullName, fmOpenRead | fmShareDenyNone);
    if (!src.IsOpen()) {
        ReportStatus(item.FullName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return false;
    }
    const int64_t size = src.GetSize();
    // Empty files are never enciphered, and neither are files in formats that cannot encrypt.
    const bool encrypt = size > 0 && info.EncryptionMethod != emNone && CanEncrypt();
    // The header's check byte comes from the CRC, so bit 3 (which tells
    // readers to check the time instead) must stay clear.
    if (encrypt) {
        EntryFlags |= 1;
        EntryCipher = info.EncryptionMethod;
    }
    if (level != dtDeflateS) EntryFlags = DeflateFlagBits(EntryFlags, level);
    Crc32Register = kCrc32Start;
    FileTotal = size;
    const int64_t entryStart = newStream.Position();
    CompleteLocalHeader(0, size);
    writeHeader();
    WriteExtraField(newStream, info, true);
    WriteEncryptionMark(newStream);
    const int64_t dataStart = newStream.Position();
    const int64_t bytesBefore = BytesToDo;
    std::unique_ptr<TEntryCipher> cipher;
    if (encrypt) cipher = StartEntryCipher(newStream, info);
    const bool traditional = encrypt && !cipher;
    if (encrypt && !cipher) EntryCipher = emZIP_v2;
    // Traditional zip encryption needs the CRC before the data, so the source is read once just
    // for the CRC. The 12-byte encryption header is made from the keys, the password and that CRC.
    // BytesToDo is then set back, so the extra read does not count toward progress.
    if (traditional) {
        TCodecParams p;
        p.Cancel = CancelPtr;
        p.BytesLeft = &BytesToDo;
        EntryCrc = CalcStreamCrc(src, p, CancelPtr, [this](TStream32* s) { ProgressByPosition(s); }, 0) ^
                   0xFFFFFFFFu;
        if (GetCancel()) return false;
        uint8_t hdr[12];
        MakeEncryptionHeader(ZipKeys(), Password, EntryCrc, hdr);
        newStream.WriteBuffer(hdr, 12);
    }
    BytesToDo = bytesBefore;
    std::unique_ptr<TCipherStream> ciphered;
    if (cipher) ciphered = std::make_unique<TCipherStream>(newStream, *cipher);
    TStream32& dataOut = ciphered ? static_cast<TStream32&>(*ciphered) : newStream;
    bool ok;
    if (level == dtDeflateS) {
        EntryStored = true;
        ok = StoreFile(src, dataOut, 32);
    } else if (size < 257) {
        // Small files are deflated in memory first: an incompressible one is stored.
        TMemoryStream32 packed;
        TCodecParams p;
        p.Cancel = CancelPtr;
        uint32_t crc = 0;
        DeflateToStream(src, packed, p, crc, level, nullptr, GetWindowBits());
        if (!traditional) EntryCrc = crc;
        if (packed.GetSize() > size) {
            src.SetPosition(0);
            EntryStored = true;
            ok = StoreFile(src, dataOut, 32);
        } else {
            EntryStored = false;
            std::vector<uint8_t> bytes(packed.Memory(), packed.Memory() + packed.GetSize());
            if (traditional) ZipKeys().EncryptBuffer(bytes.data(), long(bytes.size()));
            if (!bytes.empty()) dataOut.WriteBuffer(bytes.data(), int(bytes.size()));
            ok = true;
        }
    } else {
        EntryStored = false;
        TCodecParams p;
        p.Cancel = CancelPtr;
        p.BytesLeft = &BytesToDo;
        p.EncryptMode = traditional ? 4 : 0;
        p.Keys = &ZipKeys();
        uint32_t crc = 0;
        ok = DeflateToStream(src, dataOut, p, crc, level, [this](TStream32* s) { ProgressByPosition(s); },
                             GetWindowBits());
        if (!traditional) EntryCrc = crc;
    }
    if (!ok || GetCancel()) return false;
    // Ciphers of the StartEntryCipher kind may end their data with a trailer, which is written
    // after it.
    if (cipher) {
        const std::vector<uint8_t> trailer = cipher->Trailer();
        if (!trailer.empty()) newStream.WriteBuffer(trailer.data(), int(trailer.size()));
    }
    // The format's method follows EntryStored; stored data has no level bits.
    if (EntryStored) EntryFlags &= uint16_t(~6u);
    Crc32Register = EntryCrc;
    // The packed size runs from the end of the encryption mark, so it includes any 12-byte
    // encryption header and cipher trailer. The high words of both sizes go into info for the
    // extra field.
    const int64_t packedSize = newStream.Position() - dataStart;
    CompleteLocalHeader(packedSize, size);
    info.PackedHigh = uint16_t(uint64_t(packedSize) >> 32);
    info.UnpackedHigh = uint16_t(uint64_t(size) >> 32);
    const int64_t end = newStream.Position();
    newStream.SetPosition(entryStart);
    writeHeader();
    WriteExtraField(newStream, info, true);
    newStream.SetPosition(end);
    MakeCentralHeader(index, fd.Attr, list);
    return true;
}

// Fills the buffer exactly, moving to the next volume while bytes remain. A read of 0 ends the
// current volume.
bool TCustomCClass::ReadAcrossVolumes(void* buffer, int count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const int got = (*FOldHolder)->Read(p, count);
        if (got < 0) {
            ReportStatus(VolumeName, {msg::ErrorReading}, "0", TErrorEnds::Entry);
            SetCancel(true);
            return false;
        }
        p += got;
        count -= got;
        // A short read is the end of this volume: the bytes go on in the next.
        if (count > 0 && !OpenOldVolume(FOldDisk + 1)) return false;
    }
    return true;
}

// Seeks within the current volume when the skip fits; otherwise it uses up the rest and opens the
// next. For example, skipping 1000 with 300 left opens the next volume and skips 700 there.
bool TCustomCClass::SkipAcrossVolumes(int64_t count) {
    while (count > 0) {
        TStream32& s = **FOldHolder;
        const int64_t left = s.GetSize() - s.Position();
        if (count <= left) {
            s.SetPosition(s.Position() + count);
            return true;
        }
        count -= std::max<int64_t>(left, 0);
        if (!OpenOldVolume(FOldDisk + 1)) return false;
    }
    return true;
}

}  // namespace telvo::arc
