#include "archive/kinds/zip/unzip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "archive/engine/filescan.h"
#include "archive/engine/zipcrypt.h"
#include "archive/engine/entryprops.h"
#include "archive/kinds/zip/zipaes.h"
#include "archive/kinds/zip/zipcodecs.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
constexpr const char* kLinkTooLong = "Link target longer than a path";
constexpr const char* kStrongEncryption = "Strong encryption is not supported";
constexpr const char* kNamesNoFile = "A file named \".\" or without a name";

std::string DiskLabel(int number) {
    char v[32];
    std::snprintf(v, sizeof v, "PKBACK# %.3d", number);
    return v;
}

// Reads an entry across the volumes of a split or spanned set: when one
// volume runs dry the next one is opened and reading goes on at its start.
// Positions are those of the entry's first volume, running on.
class TVolumeSource : public TStream32 {
public:
    using TNext = std::function<TStream32*(int64_t remaining)>;
    TVolumeSource(TStream32* first, int64_t end, TNext next) : FCur(first), FEnd(end), FNext(std::move(next)) {}
    // Where the entry ends; what is left of it when a volume runs dry is
    // where the next volume must show a header.
    void SetEnd(int64_t end) { FEnd = end; }
    int Read(void* buffer, int count) override {
        for (;;) {
            if (!FCur) return 0;
            const int n = FCur->Read(buffer, count);
            if (n > 0 || count <= 0 || !FNext) return std::max(n, 0);
            const int64_t here = FBase + FCur->Position();
            FCur = FNext(FEnd >= 0 ? FEnd - here : -1);
            if (!FCur) return 0;
            FBase = here;
            FCur->SetPosition(0);
        }
    }
    int Write(const void*, int) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (!FCur) return -1;
        const int64_t here = FBase + FCur->Position();
        const int64_t target = origin == soBeginning ? offset : origin == soCurrent ? here + offset : FEnd + offset;
        if (target < FBase) return -1;
        const int64_t size = FCur->GetSize();
        if (target - FBase <= size) return FBase + FCur->Seek(target - FBase, soBeginning);
        // Past this volume: read on into the next ones.
        FCur->Seek(0, soEnd);
        int64_t skip = target - FBase - size;
        uint8_t b[4096];
        while (skip > 0) {
            const int n = Read(b, int(std::min<int64_t>(skip, sizeof b)));
            if (n <= 0) break;
            skip -= n;
        }
        return FCur ? FBase + FCur->Position() : -1;
    }
    int64_t GetSize() override { return FEnd; }

private:
    TStream32* FCur;
    int64_t FBase = 0;
    int64_t FEnd;
    TNext FNext;
};

// The packed data of one entry, never read past its end: deciphered by the
// component (the traditional cipher) or by AES. The AES authentication code
// covers every byte, so what a decoder leaves unread is drained before the
// check.
class TEntrySource : public TStream32 {
public:
    TEntrySource(TZipCommon& owner, TStream32& src, int64_t size, bool decrypt, TZipAes* aes)
        : FOwner(owner), FSrc(src), FAes(aes), FLeft(size), FDecrypt(decrypt) {}
    int Read(void* buffer, int count) override {
        const int want = int(std::min<int64_t>(count, FLeft));
        if (want <= 0) return 0;
        const int n = FOwner.ReadBlock(FSrc, buffer, want, 0, FDecrypt);
        if (n <= 0) return 0;
        if (FAes) FAes->Decrypt(static_cast<uint8_t*>(buffer), size_t(n));
        FLeft -= n;
        FDone += n;
        return n;
    }
    int Write(const void*, int) override { return 0; }
    // Only the inflater's give-back of unused input at its end arrives here;
    // nothing after the entry is read through this source.
    int64_t Seek(int64_t, TSeekOrigin) override { return FDone; }
    int64_t Done() const { return FDone; }
    void Drain() {
        uint8_t b[4096];
        while (FLeft > 0 && Read(b, sizeof b) > 0) {
        }
    }

private:
    TZipCommon& FOwner;
    TStream32& FSrc;
    TZipAes* FAes;
    int64_t FLeft;
    int64_t FDone = 0;
    bool FDecrypt;
};

// The name masks are matched against: a nameless entry names the target
// folder itself, as one named "." does, and is taken as that one is.
const std::string& MaskedName(const std::string& name) {
    static const std::string kDot = ".";
    return name.empty() ? kDot : name;
}

// Stored, shrunk, reduced, imploded, deflated and deflate64.
bool IsDecodableMethod(uint16_t method) { return method <= 6 || method == 8 || method == 9; }

// Data that ends early counts as short; the callers report the entry or
// header it leaves unread. A read the system refused travels on, to be
// reported as a read error.
bool ReadExact(TStream32& s, void* buf, int n) { return ReadOrShort(s, buf, n) == n; }

// The stored name as text: a Unicode Path field among the extra bytes at the
// stream's position names the entry when it was written for these bytes;
// stored bytes are cut to keep. The stream stays where it was.
std::string EntryName(const TNameDecoder& names, TStream32& s, int extraLength, const std::string& raw,
                      uint16_t flags, uint16_t versionMadeBy, bool translate, size_t keep = std::string::npos) {
    const int64_t at = s.Position();
    std::string extra(size_t(extraLength), '\0');
    const bool read = extra.empty() || ReadExact(s, extra.data(), extraLength);
    s.SetPosition(at);
    return ZipEntryText(names, raw, read ? std::string_view(extra) : std::string_view(), flags, versionMadeBy,
                        translate, keep);
}
}  // namespace

TUnZip::TUnZip() { SetZipCmntBufSize(32000); }

bool TUnZip::TestPassword(uint8_t buffer[24]) {
    return CheckEncryptionHeader(ZipKeys(), buffer, FEntryFlags, FEntryCrc, Password, FEntryTime);
}

bool TUnZip::FindLocalHeader(TStream32& s, int64_t stored, int64_t& found) {
    std::vector<uint8_t> buf(32768 + 30);
    if (s.Seek(stored + 1, soBeginning) != stored + 1) return false;
    int n = 0;
    try {
        n = s.Read(buf.data(), int(buf.size()));
    } catch (const EStreamError&) {
        return false;  // no header found there; the caller reports the entry
    } catch (const E_RAISE&) {
        return false;
    }
    for (int i = 0; i + 30 <= n; ++i) {
        bool enc = false;
        if (ClassifySignature(GetLE32(buf.data() + i), 0, enc) != htLocal) continue;
        TLocalHeader lh;
        uint8_t h[30];
        std::memcpy(h, buf.data() + i, 30);
        if (enc) DecryptHeader(ZipKeys(), h, 26);
        lh.FromBytes(h);
        if (lh.NameLength == 0 || stored + 1 + i + 30 + lh.NameLength > s.GetSize()) continue;
        found = stored + 1 + i;
        return true;
    }
    return false;
}

bool TUnZip::BuildCentralList(TStream32& s, int64_t& pos, size_t limit, bool countOnly) {
    bool& first = FFirstRecord;
    const int64_t size = s.GetSize();
    size_t taken = 0;
    while (!GetCancel() && pos + 46 <= size && taken < limit) {
        uint8_t h[46];
        if (s.Seek(pos, soBeginning) != pos || !ReadExact(s, h, 46)) break;
        bool enc = false;
        if (ClassifySignature(GetLE32(h), 1, enc) != htCentral) break;
        if (enc) DecryptHeader(ZipKeys(), h, 42);
        Entry e;
        e.HaveCentral = true;
        e.Central.FromBytes(h);
        std::string raw(e.Central.NameLength, '\0');
        if (!raw.empty() && !ReadExact(s, raw.data(), int(raw.size()))) break;
        if (enc) DecryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
        s.SetPosition(pos + 46 + e.Central.NameLength);
        const std::string name =
            EntryName(StoredNames, s, e.Central.ExtraLength, raw, e.Central.Flags, e.Central.VersionMadeBy,
                      TranslateOemChar, 255);
        ReadExtraField(s, e.Central.ExtraLength, HighWords, 1, nullptr, &e.Central, StrongExtra, AesExtra);
        const THighWords hw = HighWords;
        pos += 46 + e.Central.NameLength + e.Central.ExtraLength + e.Central.CommentLength;
        std::string excluded;
        if (!MatchEntryPath(MaskedName(name), FileSpec, RecurseDirs, ExcludeSpec, countOnly ? nullptr : &excluded)) {
            if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
            if (!countOnly) first = false;
            continue;
        }
        if (countOnly) {
            ArchiveTotal += int64_t(e.Central.PackedSize) + (int64_t(hw.PackedHigh) << 32);
            if (e.Central.Flags & 1) ArchiveTotal -= 12;
            continue;
        }
        ++taken;
        e.Name = name;
        e.Packed = int64_t(e.Central.PackedSize) + (int64_t(hw.PackedHigh) << 32);
        e.Unpacked = int64_t(e.Central.UnpackedSize) + (int64_t(hw.UnpackedHigh) << 32);
        e.Attr = e.Central.ExternalAttr;
        e.Disk = e.Central.DiskNumberStart;
        int64_t local = int64_t(e.Central.LocalOffset) + (int64_t(hw.OffsetHigh) << 32) + SfxAdjust + FCorrection;
        if (ArcType != atZipDS && ArcType != atZipMV) {
            // Read apart from the directory, so neither reader's buffer is lost.
            TStream32& probe = FProbe ? *FProbe : s;
            uint8_t sig[4];
            bool lenc = false;
            const bool ok = probe.Seek(local, soBeginning) == local && ReadExact(probe, sig, 4) &&
                            ClassifySignature(GetLE32(sig), 0, lenc) == htLocal;
            if (!ok) {
                int64_t found = 0;
                if (first && FindLocalHeader(s, local, found)) {
                    FCorrection = found - local;
                    local = found;
                } else {
                    ReportStatus(name, {msg::BadLocalOffset}, VolumeName, TErrorEnds::Entry);
                    first = false;
                    continue;
                }
            }
        }
        first = false;
        e.Offset = local;
        e.Central.LocalOffset = uint32_t(local);
        const uint32_t dt = uint32_t(e.Central.Time) | (uint32_t(e.Central.Date) << 16);
        if (dt > NewestFileDate) NewestFileDate = dt;
        if (!FTotalKnown) ArchiveTotal += e.Packed;
        if (e.Central.Flags & 1) {
            if (EncryptionMethod == emNone) EncryptionMethod = emZIP_v2;
            if (!FTotalKnown) ArchiveTotal -= 12;
        }
        FEntries.push_back(e);
    }
    return !FEntries.empty();
}

// A directory that starts on an earlier disk or volume than the end record:
// read from there on, across the volumes it runs over.
bool TUnZip::BuildSpreadCentralList() {
    const int disk = EndingHeader.CentralDirDisk;
    const int64_t at = EndingHeader.CentralDirOffset;
    if (!(ArcType == atZipDS ? OpenDiskOf(disk, at) : OpenVolumeOf(disk))) {
        FStream = nullptr;
        return false;
    }
    TVolumeSource dir(FStream, at + int64_t(EndingHeader.CentralDirSize),
                      [this](int64_t) { return NextVolume(-1); });
    OffsetStart = at;
    SfxAdjust = 0;
    const bool built = BuildCentralList(dir);
    if (!FStream) FEntries.clear();
    return built && FStream;
}

bool TUnZip::BuildLocalList(TStream32& s) {
    if (OnCorruptZipHeader) {
        bool cancel = true;
        OnCorruptZipHeader(THeaderTypeState(ZipFlags), cancel);
        if (cancel) return false;
    }
    int64_t pos = std::max<int64_t>(OffsetStart, 0);
    uint8_t h[30];
    if (s.Seek(pos, soBeginning) == pos && ReadExact(s, h, 4) && GetLE32(h) == DESCRIPTOR_SIG) pos += 4;
    const int64_t size = s.GetSize();
    while (!GetCancel() && pos + 30 <= size) {
        if (s.Seek(pos, soBeginning) != pos || !ReadExact(s, h, 30)) break;
        bool enc = false;
        if (ClassifySignature(GetLE32(h), 0, enc) != htLocal) break;
        if (enc) DecryptHeader(ZipKeys(), h, 26);
        TLocalHeader lh;
        lh.FromBytes(h);
        std::string raw(lh.NameLength, '\0');
        if (!raw.empty() && !ReadExact(s, raw.data(), int(raw.size()))) break;
        if (enc) DecryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
        const std::string name = EntryName(StoredNames, s, lh.ExtraLength, raw, lh.Flags, 0, TranslateOemChar);
        ReadExtraField(s, lh.ExtraLength, HighWords, 0, &lh, nullptr, StrongExtra, AesExtra);
        Entry e;
        e.Packed = int64_t(lh.PackedSize) + (int64_t(HighWords.PackedHigh) << 32);
        e.Unpacked = int64_t(lh.UnpackedSize) + (int64_t(HighWords.UnpackedHigh) << 32);
        e.Disk = 0;
        e.Offset = pos;
        // Local headers carry no attributes: a name ending in "/" is a folder.
        e.Attr = !name.empty() && name.back() == '/' ? faDirectory : faArchive;
        pos += 30 + lh.NameLength + lh.ExtraLength + e.Packed;
        std::string excluded;
        if (!MatchEntryPath(MaskedName(name), FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
            if (lh.Flags & 8) break;
            continue;
        }
        ArchiveTotal += e.Packed;
        if (lh.Flags & 1) ArchiveTotal -= 12;
        FEntries.push_back(e);
        // Sizes that follow the data cannot be walked past.
        if (lh.Flags & 8) break;
    }
    return !FEntries.empty();
}

bool TUnZip::OpenVolumeOf(int disk) {
    if (ArcType != atZipMV || disk == FVolumeDisk) return true;
    const int last = EndingHeader.DiskNumber;
    if (disk == last) {
        FVolume.reset();
        FStream = nullptr;
    }
    if (!OpenNextSplitVolume(FVolume, disk + 1, last + 1)) return false;
    FStream = FVolume.get();
    FVolumeDisk = disk;
    return true;
}

bool TUnZip::OpenDiskOf(int disk, int64_t headerPos) {
    if (disk == FVolumeDisk && FStream) return true;
    FStream = nullptr;
    FSpan.DiskWanted = uint16_t(disk + 1);
    FSpan.HeaderPos = headerPos;
    if (!FSpan.OpenNextDisk(FVolume)) return false;
    FStream = FVolume.get();
    FVolumeDisk = disk;
    VolumeName = DiskLabel(disk + 1);
    return true;
}

bool TUnZip::OpenEntryVolume(const Entry& e) {
    if (ArcType == atZipDS) return OpenDiskOf(e.Disk, e.Offset);
    return OpenVolumeOf(e.Disk);
}

TStream32* TUnZip::NextVolume(int64_t remaining) {
    // Data never runs on past the disk of the end record: sizes that say so lie.
    if (FVolumeDisk >= EndingHeader.DiskNumber) {
        ReportStatus(CurrentFile.empty() ? ArchiveFile : CurrentFile, {msg::ErrorReading}, VolumeName, TErrorEnds::Entry);
        return nullptr;
    }
    bool ok = false;
    if (ArcType == atZipMV) ok = OpenVolumeOf(FVolumeDisk + 1);
    else if (ArcType == atZipDS) ok = OpenDiskOf(FVolumeDisk + 1, remaining);
    if (!ok) FStream = nullptr;
    return ok ? FStream : nullptr;
}

void TUnZip::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    FEntries.clear();
    FCorrection = 0;
    FVolume.reset();
    FStream = stream;
    FVolumeDisk = ArcType == atZipMV ? EndingHeader.DiskNumber : 0;
    // A one-file archive is read through block buffers: the directory by
    // one, the entries by the other.
    std::unique_ptr<TBufferedFileReader> reader, probe;
    auto* file = dynamic_cast<THandleStream32*>(stream);
    if (ArcType != atZipDS && ArcType != atZipMV && file && file->Handle() >= 0) {
        reader = std::make_unique<TBufferedFileReader>(file->Handle());
        probe = std::make_unique<TBufferedFileReader>(file->Handle());
        FStream = reader.get();
    }
    struct ProbeScope {
        TStream32*& p;
        ~ProbeScope() { p = nullptr; }
    } probeScope{FProbe};
    FProbe = probe.get();
    // However the walk ends, even by a caller's signal travelling through,
    // none of its state is kept.
    struct Cleanup {
        TUnZip& u;
        ~Cleanup() {
            u.FEntries.clear();
            u.FVolume.reset();
            u.FStream = nullptr;
        }
    } cleanup{*this};
    try {
        if (ArcType == atZipDS) {
            // The directory is on the last disk: ask for it first.
            FSpan.Init(this);
            if (!FSpan.OpenNextDisk(FVolume)) {
                FVolume.reset();
                FStream = nullptr;
                return;
            }
            FStream = FVolume.get();
            FVolumeDisk = EndingHeader.DiskNumber;
            VolumeName = DiskLabel(FVolumeDisk + 1);
            if (!(ZipFlags & 2) && EndingHeader.CentralDirDisk >= EndingHeader.DiskNumber) {
                ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
                FVolume.reset();
                FStream = nullptr;
                return;
            }
        }
        auto extractAll = [this] {
            for (const Entry& e : FEntries) {
                if (GetCancel()) break;
                const int written = FEntriesWritten;
                try {
                    ExtractEntry(e);
                } catch (...) {
                    // One broken entry ends its own step, not the archive,
                    // and is not counted as written.
                    FEntriesWritten = written;
                    ReportCurrentException(CurrentFile.empty() ? ArchiveFile : CurrentFile);
                }
                if (!FStream) break;
            }
        };
        FFirstRecord = true;
        FTotalKnown = false;
        StoredNames.Reset();
        if ((ZipFlags & 2) && ArcType != atZipDS && ArcType != atZipMV) {
            TStream32& dir = *FStream;
            LearnCentralNames([&dir](int64_t pos, void* buffer, int64_t count) {
                return dir.Seek(pos, soBeginning) == pos && ReadExact(dir, buffer, int(count));
            }, OffsetStart, StoredNames);
        }
        if ((ArcType == atZipDS || ArcType == atZipMV) && !(ZipFlags & 2) && (ZipFlags & 4) &&
            EndingHeader.CentralDirDisk < EndingHeader.DiskNumber) {
            const bool built = BuildSpreadCentralList();
            BytesToDo = ArchiveTotal;
            if (built) extractAll();
        } else if ((ZipFlags & 2) && reader) {
            // The directory of a one-file archive is taken a batch of
            // entries at a time, so memory stays flat however many it
            // holds; the total for progress is added up first.
            constexpr size_t kBatch = 4096;
            TStream32& dir = *FStream;
            if (EndingHeader.TotalEntries > kBatch || EndingHeader.TotalEntries == 0xFFFF) {
                int64_t pos = OffsetStart;
                BuildCentralList(dir, pos, SIZE_MAX, true);
                FTotalKnown = true;
            }
            BytesToDo = ArchiveTotal;
            int64_t pos = OffsetStart;
            while (!GetCancel() && FStream) {
                FEntries.clear();
                const int64_t before = ArchiveTotal;
                if (!BuildCentralList(dir, pos, kBatch)) break;
                if (!FTotalKnown) BytesToDo += ArchiveTotal - before;
                extractAll();
            }
        } else {
            const bool built = (ZipFlags & 2) ? BuildCentralList(*FStream) : BuildLocalList(*FStream);
            BytesToDo = ArchiveTotal;
            if (built) extractAll();
        }
    } catch (...) {
        // Ends the call; a failure not reported where it arose is reported here.
        ReportCurrentException(ArchiveFile);
    }
}

void TUnZip::ExtractEntry(const Entry& e) {
    if (!OpenEntryVolume(e)) {
        FStream = nullptr;
        return;
    }
    TVolumeSource::TNext next;
    if (ArcType == atZipMV || ArcType == atZipDS) next = [this](int64_t remaining) { return NextVolume(remaining); };
    // Until the local header is read the entry's end is unknown.
    TVolumeSource s(FStream, -1, next);
    uint8_t h[30];
    if (s.Seek(e.Offset, soBeginning) != e.Offset || !ReadExact(s, h, 30)) {
        ReportStatus(ArchiveFile, {msg::BadLocalOffset}, VolumeName, TErrorEnds::Entry);
        return;
    }
    bool enc = false;
    if (ClassifySignature(GetLE32(h), 0, enc) != htLocal) {
        ReportStatus(ArchiveFile, {msg::BadLocalOffset}, VolumeName, TErrorEnds::Entry);
        return;
    }
    if (enc) DecryptHeader(ZipKeys(), h, 26);
    LocalHeader.FromBytes(h);
    std::string raw(LocalHeader.NameLength, '\0');
    if (!raw.empty() && !ReadExact(s, raw.data(), int(raw.size()))) return;
    if (enc) DecryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
    // The directory's name, as the lister shows it; the local copy only
    // stands in without a directory.
    const std::string name =
        e.HaveCentral ? e.Name
                      : EntryName(StoredNames, s, LocalHeader.ExtraLength, raw, LocalHeader.Flags, 0,
                                  TranslateOemChar, 255);
    ReadExtraField(s, LocalHeader.ExtraLength, HighWords, 0, &LocalHeader, nullptr, StrongExtra, AesExtra);
    const int64_t dataStart = e.Offset + 30 + LocalHeader.NameLength + LocalHeader.ExtraLength;
    s.SetEnd(dataStart + e.Packed);

    const uint16_t flags = e.HaveCentral ? e.Central.Flags : LocalHeader.Flags;
    const uint16_t method = e.HaveCentral ? e.Central.Method : LocalHeader.Method;
    const uint32_t dosDate = e.HaveCentral ? (uint32_t(e.Central.Time) | (uint32_t(e.Central.Date) << 16))
                                           : (uint32_t(LocalHeader.Time) | (uint32_t(LocalHeader.Date) << 16));
    int64_t packed = e.Packed;
    const int64_t unpacked = e.Unpacked;
    uint32_t crc = LocalHeader.Crc;
    if (packed != 0 && crc == 0 && e.HaveCentral) crc = e.Central.Crc;
    FEntryFlags = flags;
    FEntryCrc = crc;
    FEntryTime = uint32_t(LocalHeader.Time);

    uint32_t attr = e.Attr;
    if (ArcType == atJar || ArcType == atJarExe) attr = !name.empty() && name.back() == '/' ? faDirectory : faArchive;
    if (!name.empty() && name.back() == '/') attr |= faDirectory;
    const bool folder = attr & faDirectory;
    StoredName = name;
    if (IsFileOutput()) {
        if (!SetCurrentFile(name)) {
            SkipEntry(packed);
            return;
        }
        // A file named "." or nothing at all has no place: passed over, and said so.
        if (!folder && CurrentFile.empty()) {
            ReportStatus(name, {msg::InvalidFileName, kNamesNoFile}, VolumeName, TErrorEnds::Entry);
            SkipEntry(packed);
            return;
        }
    } else {
        CurrentFile = name;
    }
    // A method no decoder here reads is refused before anything is asked
    // or written: no empty file is left behind and it is not counted.
    const bool aesEntry = (flags & 1) && method == 99 && AesExtra.Present() && !(flags & 0x40);
    if (!folder && !IsDecodableMethod(aesEntry ? GetLE16(AesExtra.Data + 5) : method)) {
        ReportStatus(IsFileOutput() ? CurrentFile : StoredName, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
        SkipEntry(packed);
        if (OnEnd) OnEnd(IsFileOutput() ? CurrentFile : StoredName, false);
        return;
    }
    // The overwrite question shows the entry's size.
    FileTotal = unpacked;
    if (!BeginFile(folder)) {
        SkipEntry(packed);
        return;
    }
    s.SetPosition(dataStart);
    EntryEncrypted = !folder && (flags & 1);
    PasswordFailed = false;
    bool skipData = false, reported = false;
    std::unique_ptr<TZipAes> aes;
    uint16_t aesMethod = 0, aesVersion = 0;
    if (EntryEncrypted && aesEntry) {
        const int strength = AesExtra.Data[4];
        aesVersion = GetLE16(AesExtra.Data);
        aesMethod = GetLE16(AesExtra.Data + 5);
        const int saltLen = TZipAes::SaltLength(strength);
        uint8_t head[18];
        const TCryptoCalls* calls = Crypto ? Crypto->Calls() : nullptr;
        if (!calls) {
            // Not a wrong password: no password is asked for.
            skipData = true;
            PasswordFailed = true;
            reported = true;
            ReportStatus(CurrentFile, {msg::UnsupportedMethod, Crypto ? Crypto->Name() : ""}, VolumeName, TErrorEnds::Entry);
        } else if (strength < 1 || strength > 3 || packed < saltLen + 12 || !ReadExact(s, head, saltLen + 2)) {
            skipData = true;
            PasswordFailed = true;
        } else {
            packed -= saltLen + 12;
            auto fits = [&](const std::string& pw) {
                auto a = std::make_unique<TZipAes>(*calls);
                uint8_t ver[2];
                if (pw.empty() || !a->Init(pw, strength, head, ver) || ver[0] != head[saltLen] ||
                    ver[1] != head[saltLen + 1])
                    return false;
                aes = std::move(a);
                Password = pw;
                return true;
            };
            bool ok = fits(Password);
            for (size_t i = 0; !ok && i < Passwords.size(); ++i) ok = fits(Passwords[i]);
            for (int attempt = 0; !ok && OnGetPassword && attempt < PasswordAttempts && !GetCancel(); ++attempt) {
                std::string pw;
                bool again = true;
                OnGetPassword(CurrentFile, pw, again);
                if (!again) break;
                ok = fits(pw);
                if (ok) Passwords.insert(Passwords.begin(), pw);
                else ReportStatus(CurrentFile, {msg::InvalidPassword}, VolumeName, TErrorEnds::Entry);
            }
            if (!ok) {
                skipData = true;
                PasswordFailed = true;
            }
        }
        EncryptionMethod = strength == 1 ? emAES2_128 : strength == 2 ? emAES2_192 : emAES2_256;
    } else if (EntryEncrypted) {
        if ((flags & 0x40) || StrongExtra.Tag == 23) {
            EncryptionMethod = emUnsupported;
            PasswordFailed = true;
            skipData = true;
            reported = true;
            ReportStatus(CurrentFile, {msg::PasswordProtected, kStrongEncryption}, VolumeName, TErrorEnds::Entry);
        } else if (method != 99) {
            if (EncryptionMethod == emNone) EncryptionMethod = emZIP_v2;
            if (!CheckPassword(s)) skipData = true;
            packed -= 12;
        }
    }
    if (folder) {
        if (IsFileOutput() && CreateStoredDirs && !CreateOutputFolder(CurrentFile)) return;
        Crc32Register = crc;
        EndFile(32, crc);
        return;
    }
    // A symbolic link made on a Unix system keeps its target as the data:
    // it is read into memory and becomes a link, not a file.
    const bool linkEntry = IsFileOutput() && e.HaveCentral && (e.Central.VersionMadeBy >> 8) == 3 &&
                           ((e.Central.ExternalAttr >> 16) & 0170000) == 0120000;
    std::unique_ptr<TStream32> out;
    if (linkEntry) {
        if (unpacked >= int64_t(kMaxLinkTarget)) {
            --FEntriesWritten;
            ReportStatus(CurrentFile, {msg::InvalidFileName, kLinkTooLong}, VolumeName, TErrorEnds::Entry);
            SkipEntry(packed);
            if (OnEnd) OnEnd(CurrentFile, false);
            return;
        }
        out = std::make_unique<TMemoryStream32>();
    } else if (!OpenOutput(out, CurrentFile, packed)) {
        --FEntriesWritten;
        SkipEntry(packed);
        return;
    }
    if (skipData) {
        --FEntriesWritten;
        SkipEntry(packed);
        if (linkEntry) out.reset();
        else CloseOutputFile(out, CurrentFile, attr, dosDate, std::nullopt, true);
        Crc32Register = ~crc ^ 0x5A5A5A5A;  // a verdict of failure in either polarity
        // A failure reported as such (strong encryption, no AES library): no CRC failure on top.
        if (!reported) EndFile(32, crc);
        else if (OnEnd) OnEnd(IsFileOutput() ? CurrentFile : StoredName, false);
        return;
    }
    Crc32Register = kCrc32Start;
    bool decoded = false;
    try {
        if (aes) {
            TEntrySource plain(*this, s, packed, false, aes.get());
            EntryEncrypted = false;
            decoded = DecodeData(e, plain, out.get(), uint16_t(flags & ~1), aesMethod, packed, unpacked, false);
            plain.Drain();
            uint8_t code[10], stored[10];
            aes->Code(code);
            const bool authentic = ReadExact(s, stored, 10) && std::memcmp(code, stored, 10) == 0;
            // The second form stores no CRC: the code alone vouches for the data.
            if (aesVersion == 2 && authentic && decoded) crc = ~Crc32Register;
            if (!authentic) decoded = false, crc = ~Crc32Register ^ 1;
        } else {
            decoded = DecodeData(e, s, out.get(), flags, method, packed, unpacked, EntryEncrypted);
        }
    } catch (const E_RAISE&) {
        // Reported through OnError where it was raised; the caller shows it
        // and the next entry is still tried.
        decoded = false;
    } catch (...) {
        decoded = false;
        ReportCurrentException(CurrentFile);
    }
    Crc32Register = ~Crc32Register;
    if (!decoded && !GetCancel() && Crc32Register == crc) Crc32Register = ~crc ^ 1;
    if (linkEntry) {
        auto* memory = static_cast<TMemoryStream32*>(out.get());
        const std::string target(reinterpret_cast<const char*>(memory->Memory()), size_t(memory->GetSize()));
        out.reset();
        const bool whole = decoded && !GetCancel() && FStream && (Crc32Register == crc || Crc32Register == ~crc);
        if (whole && !MakeSymbolicLink(CurrentFile, target)) {
            --FEntriesWritten;
            if (OnEnd) OnEnd(CurrentFile, false);
            return;
        }
    } else {
        // Cut short by a volume that never came: no part of it is kept.
        CloseOutputFile(out, CurrentFile, attr, dosDate, std::nullopt, !FStream);
    }
    // Cut short by a cancel or a volume that never came: not a handled entry.
    if (GetCancel() || !FStream) {
        --FEntriesWritten;
        return;
    }
    // A read that failed was reported as such: the entry is not written.
    if (ReadFailed() || OutputFailed()) --FEntriesWritten;
    EndFile(32, crc);
}

bool TUnZip::DecodeData(const Entry& e, TStream32& src, TStream32* out, uint16_t flags, uint16_t method,
                        int64_t packed, int64_t unpacked, bool encrypted) {
    (void)e;
    TStream32& source = src;
    TEntryRecord rec;
    rec.Flags = uint16_t(flags & ~uint16_t(encrypted ? 0 : 1));
    rec.PackedSize = packed;
    rec.Size = unpacked;
    FileTotal = packed;
    switch (method) {
        case 0: {
            // Like a deflated entry, never more output than the entry claims;
            // data of another length than claimed fails the entry.
            const int64_t take = unpacked >= 0 ? std::min(packed, unpacked) : packed;
            return UnStore(source, out, take, encrypted, 32) == 0 && take == packed && take == unpacked;
        }
        case 1:
            return UnShrink(*this, source, out, packed, unpacked, encrypted);
        case 2: case 3: case 4: case 5:
            return UnReduce(*this, source, out, packed, unpacked, method - 1, encrypted);
        case 6:
            return ExplodeEntry(*this, source, out, rec);
        case 8:
            return InflateDeflated(source, out, packed, unpacked, encrypted);
        case 9:
            return InflateEntry(*this, source, out, rec, 32, true);
        default:
            ReportStatus(CurrentFile, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
            return false;
    }
}

// Deflated data through zlib, in output blocks of at most 32 KB. The output
// never exceeds the size the entry claims, and a stream that ends early or
// runs on past that size fails the entry.
bool TUnZip::InflateDeflated(TStream32& src, TStream32* out, int64_t packed, int64_t unpacked, bool encrypted) {
    constexpr int kBlock = 32768;
    TEntrySource input(*this, src, packed, encrypted, nullptr);
    TDecompressStream z(&input, GetWindowBits(), 0);
    std::vector<uint8_t> block(kBlock);
    // A negative size is unknown: the stream's end decides.
    int64_t left = unpacked >= 0 ? unpacked : INT64_MAX;
    while (left > 0) {
        if (GetCancel()) return false;
        const int n = z.ReadBlock(block.data(), kBlock, int(std::min<int64_t>(left, kBlock)));
        if (n <= 0) return false;
        if (WriteBlock(out, block.data(), true, n, 32) != n) return false;
        left -= n;
        DoProgress(ArchiveTotal, packed, input.Done());
        if (z.Params.EndOfData) break;
    }
    if (unpacked < 0) return z.Params.EndOfData != 0;
    if (left != 0) return false;
    if (z.Params.EndOfData) return true;
    uint8_t extra;
    return z.ReadBlock(&extra, kBlock, 1) == 0 && z.Params.EndOfData;
}

}  // namespace telvo::arc
