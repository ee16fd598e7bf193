#include "archive/formats/arclister.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"

namespace telvo::arc {

namespace {
constexpr int kCommentMax = 32767;
constexpr int kFileNotFound = 25192;

uint32_t SwapDateTime(const uint8_t* p) { return SwapWords(GetLE32(p)); }
}  // namespace

TArcLister::TArcLister() { SetZipCmntBufSize(32000); }

void TArcLister::SetCurrentFile(const std::string& storedName, uint16_t zipFlags) {
    FileName = DecodeStoredName(storedName, zipFlags, TranslateOemChar);
    CurrentFile = FileName;
}

bool TArcLister::Activate() {
    if (FBusy) return false;
    FBusy = true;
    *CancelPtr = false;
    RemoveStaleTemporaries();
    EntryVolume = ArchiveFile;
    bool ok = true;
    try {
        Run();
    } catch (...) {
        ok = false;
    }
    Timer.Stop();
    FStream.reset();
    FWalk.reset();
    FHead.clear();
    FBusy = false;
    return ok;
}

void TArcLister::Run() {
    FCount = FHeadersSeen = 0;
    FTotalPacked = FTotalUnpacked = 0;
    FArcPrefix.clear();
    FRarGathered = 0;
    ClearEntry();
    EntryVolume = ArchiveFile;
    if (ArchiveFile.empty() || !FileExists(ArchiveFile)) {
        RaiseError(ArchiveFile, "", "0", kFileNotFound);
        return;
    }
    if (!OnRead) RaiseError("", "OnRead", "0", msg::EventNotAssigned);
    {
        auto s = std::make_unique<TFileStream32>(ArchiveFile, fmOpenRead | fmShareDenyWrite);
        if (!s->IsOpen()) {
            DoError(ArchiveFile, "", "0", msg::ErrorOpening);
            return;
        }
        FStream = std::move(s);
    }
    // The file may have changed since the name was set: find the kind again.
    {
        const TArcType was = ArcType;
        ArcType = DetectArchiveType(*FStream);
        if (was == atZipDS && IsZipFamily(ArcType)) ArcType = atZipDS;
        if (IsArchiveType(ArcType)) InitVolumeNumber();
    }
    // Local headers from the very start of a removable disk: a disk of a
    // spanned set, read from its last disk.
    if (ArcType == atZip && OffsetStart == 0) {
        if (!DiskManager.CheckFileDrive(ArchiveFile)) {
            FStream.reset();
            return;
        }
        if (DiskManager.DriveType == 2) ArcType = atZipDS;
    }
    FFileSize = FStream->GetSize();
    FCache.clear();
    FCacheStart = 0;
    if (OnActivate) OnActivate();
    Timer.Start();
    if (Prepare()) {
        FWalkPos = FStart;
        while (!GetCancel() && FStream && FHeaderSize > 0 &&
               FWalkPos + int64_t(FHeaderSize) < FFileSize) {
            FHeaderOffset = FWalkPos;
            FHead.assign(FHeaderSize, 0);
            const int64_t got = std::min<int64_t>(FHeaderSize, FFileSize - FHeaderOffset);
            if (got <= 0 || !ReadAt(FHeaderOffset, FHead.data(), got)) break;
            FWalkPos += got;
            FileComment.clear();
            const int64_t before = FHeaderOffset;
            FVolumeChanged = false;
            if (!Step()) break;
            // Every header must move the walk on; a pointer back would loop.
            if (FWalkPos <= before && !FVolumeChanged) {
                DoError(ArchiveFile, "", "0", msg::BadFileHeader);
                break;
            }
        }
    }
    Timer.Stop();
    FStream.reset();
    if (OnTotals) OnTotals(FTotalUnpacked, FTotalPacked, Ratio64(FTotalUnpacked, FTotalPacked), FCount);
    if (OnDeactivate) OnDeactivate();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
}

bool TArcLister::ReadAt(int64_t pos, void* buffer, int64_t count) {
    if (pos < 0 || count < 0 || pos + count > FFileSize) return false;
    if (count == 0) return true;
    auto* p = static_cast<uint8_t*>(buffer);
    // Headers are read ahead in one block: a directory of many small
    // entries costs one read per block, not several per entry.
    constexpr int64_t kAhead = 256 * 1024;
    if (count <= kAhead) {
        if (pos < FCacheStart || pos + count > FCacheStart + int64_t(FCache.size())) {
            const int64_t n = std::min(kAhead, FFileSize - pos);
            FCache.resize(size_t(n));
            FCacheStart = pos;
            if (FStream->Seek(pos, soBeginning) != pos) return false;
            int64_t got = 0;
            while (got < n) {
                const int r = FStream->Read(FCache.data() + got, int(n - got));
                if (r <= 0) break;
                got += r;
            }
            FCache.resize(size_t(got));
            if (got < count) return false;
        }
        std::memcpy(p, FCache.data() + (pos - FCacheStart), size_t(count));
        return true;
    }
    if (FStream->Seek(pos, soBeginning) != pos) return false;
    int64_t got = 0;
    while (got < count) {
        const int n = FStream->Read(p + got, int(std::min<int64_t>(count - got, 1 << 20)));
        if (n <= 0) return false;
        got += n;
    }
    return true;
}

void TArcLister::ReadExtra(int64_t pos, int length, int kind, TLocalHeader* local, TCentralHeader* central) {
    std::string extra = ReadBytes(pos, length);
    TCustomMemoryStream32 m;
    m.SetPointer(reinterpret_cast<uint8_t*>(extra.data()), int32_t(extra.size()));
    ReadExtraField(m, int(extra.size()), HighWords, kind, local, central, StrongExtra, AesExtra);
}

std::string TArcLister::ReadBytes(int64_t pos, int64_t count) {
    if (count <= 0 || pos < 0 || pos >= FFileSize) return {};
    count = std::min(count, FFileSize - pos);
    std::string s(size_t(count), '\0');
    if (!ReadAt(pos, s.data(), count)) return {};
    return s;
}

std::string TArcLister::ReadZ(int64_t pos, int64_t maxLength, int64_t* end) {
    std::string s = ReadBytes(pos, maxLength);
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    if (end) *end = pos + int64_t(s.size()) + 1;
    return s;
}

void TArcLister::CloseStream() { FStream.reset(); }

void TArcLister::UseStream(std::unique_ptr<TStream32> stream) {
    FStream = std::move(stream);
    FFileSize = FStream ? FStream->GetSize() : 0;
    FCache.clear();
    FCacheStart = 0;
    FVolumeChanged = true;
}

void TArcLister::NameRead() {
    if (OnReadFile) OnReadFile(FileName);
}

bool TArcLister::BadHeader() {
    if (FHeadersSeen == 0) DoError(ArchiveFile, "", "0", msg::BadFileHeader);
    return false;
}

bool TArcLister::Admit(const std::string& name, bool pathMasks) {
    std::string excluded;
    const bool ok = MatchEntryPath(name, FileSpec, pathMasks ? RecurseDirs : true, ExcludeSpec, &excluded);
    if (!ok && !excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
    return ok;
}

// Counts an admitted entry and raises OnRead; FileName and the entry
// fields are already filled.
void TArcLister::Report(bool folder, int64_t offset, bool counted) {
    if (folder && !ShowEmptyDirs) return;
    if (!counted) ++FCount;
    if (!folder) {
        FTotalPacked += PackedSize;
        FTotalUnpacked += UnpackedSize;
    }
    PumpMessages();
    if (GetCancel()) return;
    if (folder) ExternalAttr |= faDirectory;
    if ((ExternalAttr & faDirectory) && (FileName.empty() || FileName.back() != '/')) FileName += '/';
    if (OnReadBegin) OnReadBegin();
    OnRead(offset, FCount);
    if (OnReadEnd) OnReadEnd();
}

bool TArcLister::Prepare() {
    FHeaderSize = 0;
    FStart = std::max<int64_t>(OffsetStart, 0);
    FWalk.reset();
    if (const TArcKind* kind = ArcKindOf(ArcType); kind && kind->NewWalk && KindCan(ArcType, kcList)) {
        FWalk = kind->NewWalk(ArcType);
        return FWalk->Prepare(*this, FStart, FHeaderSize);
    }
    uint8_t b[64] = {};
    switch (ArcType) {
        case atZip: case atZipExe: case atZipDS: case atZipMV: case atJar: case atJarExe: {
            if (ArcType == atZipDS) return PrepareSpanned();
            if (ArcType == atZipMV && !(ZipFlags & 2) && (ZipFlags & 4) &&
                EndingHeader.CentralDirDisk < EndingHeader.DiskNumber)
                return GatherSpreadDirectory();
            const bool central = ZipFlags & 2, ending = ZipFlags & 4;
            if (ArcType != atZipMV && (!central || !ending)) {
                if (OnCorruptZipHeader) {
                    bool cancel = true;
                    OnCorruptZipHeader(THeaderTypeState(ZipFlags), cancel);
                    if (cancel) return false;
                } else {
                    DoError(ArchiveFile, "OnCorruptZipHeader", "0", msg::EventNotAssigned);
                }
            }
            FZipCentral = central;
            FHeaderSize = central ? TCentralHeader::kSize : TLocalHeader::kSize;
            if (!central && ReadAt(FStart, b, 4) && GetLE32(b) == DESCRIPTOR_SIG) FStart += 4;
            return true;
        }
        case atAce: case atAceExe: {
            if (!ReadAt(FStart, b, 31)) return false;
            FAceVersion = b[15];
            FStart += 4 + GetLE16(b + 2);
            FHeaderSize = 35;
            return true;
        }
        case atArc: case atArcExe: case atPak: case atPakExe:
            FHeaderSize = 29;
            return true;
        case atArj: case atArjExe: {
            if (!ReadAt(FStart, b, 4) || GetLE16(b) != 0xEA60 || GetLE16(b + 2) == 0 ||
                GetLE16(b + 2) > 2600) {
                DoError(ArchiveFile, "", "0", msg::BadFileHeader);
                return false;
            }
            const int64_t afterBasic = FStart + 4 + GetLE16(b + 2) + 4;
            uint8_t ext[2];
            if (!ReadAt(afterBasic, ext, 2)) return false;
            FStart = afterBasic + 2 + (GetLE16(ext) ? GetLE16(ext) + 4 : 0);
            FHeaderSize = 4;
            return true;
        }
        case atCab: case atCabExe: {
            if (!ReadCabHeader(FStart)) {
                DoError(ArchiveFile, "", "0", msg::BadFileHeader);
                return false;
            }
            FHeaderSize = 16;
            return true;
        }
        case atRar: case atRarExe: {
            if (!ReadAt(FStart + 7, b, 7)) return false;
            FStart += 7 + GetLE16(b + 5);
            FHeaderSize = 32;
            return true;
        }
        default:
            return false;  // the tar inside a .tgz and the non-archive kinds
    }
}

// The directory is on the last disk of a spanned set: ask for it and walk
// its central directory.
bool TArcLister::PrepareSpanned() {
    FSpan.Init(this);
    FStream.reset();
    if (!FSpan.OpenNextDisk(FStream)) return false;
    FFileSize = FStream->GetSize();
    FCache.clear();
    FCacheStart = 0;
    if (!(ZipFlags & 2)) return GatherSpreadDirectory();
    FStart = std::max<int64_t>(OffsetStart, 0);
    FZipCentral = true;
    FHeaderSize = TCentralHeader::kSize;
    return true;
}

// A directory that starts on an earlier disk or volume than the end record
// is gathered from each of them and walked in memory.
bool TArcLister::GatherSpreadDirectory() {
    const int first = EndingHeader.CentralDirDisk, last = EndingHeader.DiskNumber;
    const int64_t at = EndingHeader.CentralDirOffset, size = EndingHeader.CentralDirSize;
    if (!(ZipFlags & 4) || first >= last || size <= 0 || size > INT32_MAX) {
        DoError(ArchiveFile, "", "0", msg::BadFileHeader);
        return false;
    }
    auto dir = std::make_unique<TMemoryStream32>();
    std::vector<uint8_t> block(1 << 16);
    for (int disk = first; disk <= last && dir->GetSize() < size; ++disk) {
        std::unique_ptr<TStream32> s;
        FStream.reset();
        bool open = false;
        if (ArcType == atZipDS) {
            FSpan.DiskWanted = uint16_t(disk + 1);
            FSpan.HeaderPos = disk == first ? at : -1;
            open = FSpan.OpenNextDisk(s);
        } else {
            open = OpenNextSplitVolume(s, disk + 1, last + 1);
        }
        if (!open) return false;
        int64_t from = disk == first ? at : 0;
        if (s->Seek(from, soBeginning) != from) break;
        while (dir->GetSize() < size) {
            const int n = s->Read(block.data(), int(std::min<int64_t>(int64_t(block.size()), size - dir->GetSize())));
            if (n <= 0) break;
            dir->Write(block.data(), n);
        }
    }
    if (dir->GetSize() != size) {
        DoError(ArchiveFile, "", "0", msg::BadFileHeader);
        return false;
    }
    FStream = std::move(dir);
    FFileSize = size;
    FCache.clear();
    FCacheStart = 0;
    FStart = 0;
    SfxAdjust = 0;
    FZipCentral = true;
    FHeaderSize = TCentralHeader::kSize;
    return true;
}

// Reads a cabinet header at start; FStart becomes its first file entry.
bool TArcLister::ReadCabHeader(int64_t start) {
    uint8_t b[36];
    if (!ReadAt(start, b, 36) || std::memcmp(b, "MSCF", 4) != 0) return false;
    FCabMinor = b[24];
    FCabMajor = b[25];
    const uint16_t folders = GetLE16(b + 26), flags = GetLE16(b + 30);
    FCabFilesLeft = GetLE16(b + 28);
    FCabNext.clear();
    int64_t p = start + 36;
    if (flags & 4) {
        uint8_t r[4];
        if (!ReadAt(p, r, 4)) return false;
        p += 4 + GetLE16(r);
    }
    if (flags & 1) {
        ReadZ(p, 256, &p);
        ReadZ(p, 256, &p);
    }
    if (flags & 2) {
        FCabNext = ReadZ(p, 256, &p);
        FCabNextDisk = ReadZ(p, 256, &p);
    }
    uint8_t f[8];
    FCabMethod = folders && ReadAt(p, f, 8) ? GetLE16(f + 6) : 0;
    FStart = start + GetLE32(b + 16);
    return true;
}

bool TArcLister::Step() {
    ClearEntry();
    EntryVolume = ArchiveFile;
    if (FWalk) return FWalk->Step(*this);
    switch (ArcType) {
        case atZip: case atZipExe: case atZipDS: case atZipMV: case atJar: case atJarExe:
            return FZipCentral ? StepZipCentral() : StepZipLocal();
        case atAce: case atAceExe: return StepAce();
        case atArc: case atArcExe: case atPak: case atPakExe: return StepArc();
        case atArj: case atArjExe: return StepArj();
        case atCab: case atCabExe: return StepCab();
        case atRar: case atRarExe: return StepRar();
        default: return false;
    }
}

bool TArcLister::StepZipCentral() {
    bool enc = false;
    if (ClassifySignature(GetLE32(FHead.data()), 1, enc) != htCentral) return BadHeader();
    ++FHeadersSeen;
    if (enc) DecryptHeader(ZipKeys(), FHead.data(), TCentralHeader::kSize - 4);
    TCentralHeader& ch = CentralHeader;
    ch.FromBytes(FHead.data());
    std::string raw = ReadBytes(FHeaderOffset + 46, ch.NameLength);
    if (raw.size() != ch.NameLength) return false;
    if (enc) DecryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
    const bool folder = (ch.ExternalAttr & faDirectory) != 0;
    if (folder) {
        FileName = ToUnixSlashes(DecodeStoredName(raw, ch.Flags, TranslateOemChar));
        CurrentFile = FileName;
    } else {
        SetCurrentFile(raw, ch.Flags);
    }
    ReadExtra(FHeaderOffset + 46 + ch.NameLength, ch.ExtraLength, 1, nullptr, &ch);
    if (OnReadFile) OnReadFile(FileName);
    const int64_t commentPos = FHeaderOffset + 46 + ch.NameLength + ch.ExtraLength;
    FileComment = ReadBytes(commentPos, std::min<int>(ch.CommentLength, kCommentMax));
    FWalkPos = commentPos + ch.CommentLength;
    if (ArcType != atZipDS && ArcType != atZipMV && !(ZipFlags & 1))
        DoError(FileName, "", "0", msg::BadFileHeader);
    if (!Admit(FileName, true)) return true;

    FileDate = DosDateTimeToDateTime(uint32_t(ch.Time) | (uint32_t(ch.Date) << 16));
    VersionMadeBy = ch.VersionMadeBy;
    VersionNeeded = ch.VersionNeeded;
    FileCRC = ch.Crc;
    Encrypted = ch.Flags & 1;
    PackedSize = int64_t(ch.PackedSize) + (int64_t(HighWords.PackedHigh) << 32);
    if (Encrypted && ch.Method != 99 && PackedSize >= 12) PackedSize -= 12;
    UnpackedSize = int64_t(ch.UnpackedSize) + (int64_t(HighWords.UnpackedHigh) << 32);
    MethodName = (ch.ExternalAttr & (faDirectory | faVolumeID)) ? std::string()
                                                              : GetMethodName(ch.Method, ch.Flags);
    MethodNumber = ch.Method;
    InternalAttr = ch.InternalAttr;
    ExternalAttr = ch.ExternalAttr & 0xFFFF;
    CompressionRatio = uint8_t(Ratio64(UnpackedSize, PackedSize));
    if (ArcType == atZipDS) {
        char v[16];
        std::snprintf(v, sizeof v, "%.3d", ch.DiskNumberStart + 1);
        EntryVolume = std::string("PKBACK# ") + v;
    } else if (ArcType == atZipMV) {
        int n = ch.DiskNumberStart;
        EntryVolume = NextVolumeName(ArchiveFile, n, true, EndingHeader.DiskNumber + 1);
    }
    const int64_t offset = int64_t(ch.LocalOffset) + (int64_t(HighWords.OffsetHigh) << 32) + SfxAdjust;
    Report(folder, offset);
    return true;
}

bool TArcLister::StepZipLocal() {
    bool enc = false;
    if (ClassifySignature(GetLE32(FHead.data()), 0, enc) != htLocal) return BadHeader();
    ++FHeadersSeen;
    if (enc) DecryptHeader(ZipKeys(), FHead.data(), TLocalHeader::kSize - 4);
    TLocalHeader& lh = LocalHeader;
    lh.FromBytes(FHead.data());
    std::string raw = ReadBytes(FHeaderOffset + 30, lh.NameLength);
    if (raw.size() != lh.NameLength) return false;
    if (enc) DecryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
    SetCurrentFile(raw, lh.Flags);
    ReadExtra(FHeaderOffset + 30 + lh.NameLength, lh.ExtraLength, 0, &lh, nullptr);
    if (OnReadFile) OnReadFile(FileName);
    PackedSize = int64_t(lh.PackedSize) + (int64_t(HighWords.PackedHigh) << 32);
    FWalkPos = FHeaderOffset + 30 + lh.NameLength + lh.ExtraLength + PackedSize;
    if (!Admit(FileName, false)) return true;
    FileDate = DosDateTimeToDateTime(uint32_t(lh.Time) | (uint32_t(lh.Date) << 16));
    VersionMadeBy = VersionNeeded = lh.VersionNeeded;
    FileCRC = lh.Crc;
    Encrypted = lh.Flags & 1;
    if (Encrypted && lh.Method != 99 && PackedSize >= 12) PackedSize -= 12;
    UnpackedSize = int64_t(lh.UnpackedSize) + (int64_t(HighWords.UnpackedHigh) << 32);
    MethodName = GetMethodName(lh.Method, lh.Flags);
    MethodNumber = lh.Method;
    CompressionRatio = uint8_t(Ratio64(UnpackedSize, PackedSize));
    Report(false, FHeaderOffset);
    return true;
}

bool TArcLister::StepAce() {
    uint8_t* h = FHead.data();
    if (h[4] != 1) return false;
    ++FHeadersSeen;
    uint16_t flags = GetLE16(h + 5);
    int64_t packed = GetLE32(h + 7);
    FWalkPos = FHeaderOffset + 4 + GetLE16(h + 2) + packed;
    // Parts of an entry continued from an earlier volume were gathered there.
    if (flags & 0x1000) return true;
    const int64_t offset = FHeaderOffset;
    const std::string name = ReadBytes(FHeaderOffset + 35, GetLE16(h + 33));
    std::vector<uint8_t> first(FHead);
    // An entry that goes on in the next volumes: add up its parts there.
    while (flags & 0x2000) {
        uint8_t m[31], f[35];
        if (!OpenNextVolume() || !ReadAt(std::max<int64_t>(OffsetStart, 0), m, 31)) {
            SetCancel(true);
            return false;
        }
        const int64_t at = std::max<int64_t>(OffsetStart, 0) + 4 + GetLE16(m + 2);
        if (!ReadAt(at, f, 35) || f[4] != 1) {
            DoError(EntryVolume, "", "0", msg::BadFileHeader);
            return false;
        }
        flags = GetLE16(f + 5);
        packed += GetLE32(f + 7);
        FWalkPos = at + 4 + GetLE16(f + 2) + GetLE32(f + 7);
    }
    h = first.data();
    SetCurrentFile(name);
    if (OnReadFile) OnReadFile(FileName);
    const uint32_t attr = GetLE32(h + 19);
    if (!Admit(FileName, false)) return true;
    FileDate = DosDateTimeToDateTime(GetLE32(h + 15));
    VersionMadeBy = VersionNeeded = FAceVersion;
    PackedSize = packed;
    UnpackedSize = GetLE32(h + 11);
    FileCRC = GetLE32(h + 23);
    Encrypted = GetLE16(h + 5) & 0x4000;
    MethodNumber = h[28];
    MethodName = GetMethodName(h[28], 0);
    ExternalAttr = attr;
    InternalAttr = uint16_t(attr);
    CompressionRatio = uint8_t(Ratio64(UnpackedSize, PackedSize));
    Report(attr & faDirectory, offset);
    return true;
}

bool TArcLister::StepArc() {
    const uint8_t* h = FHead.data();
    if (h[0] != 0x1A) return BadHeader();
    const uint8_t method = h[1];
    const bool pak = ArcType == atPak || ArcType == atPakExe;
    if (method == 0 || (!pak && method == 31)) return false;
    ++FHeadersSeen;
    std::string name(reinterpret_cast<const char*>(h + 2), 13);
    name.resize(std::min(name.find('\0'), name.size()));
    const int64_t packed = GetLE32(h + 15);
    FWalkPos = FHeaderOffset + 29 + packed;
    const bool folder = method == 30;
    if (folder) {
        FWalkPos = FHeaderOffset + 29;
        FArcPrefix += OemToAnsiName(name, TranslateOemChar) + "/";
    }
    SetCurrentFile(name);
    FileName = (folder ? FArcPrefix.substr(0, FArcPrefix.size() - 1) : FArcPrefix + FileName);
    if (OnReadFile) OnReadFile(FileName);
    if (!Admit(FileName, false)) return true;
    FileDate = DosDateTimeToDateTime(SwapDateTime(h + 19));
    PackedSize = folder ? 0 : packed;
    UnpackedSize = folder ? 0 : GetLE32(h + 25);
    FileCRC = GetLE16(h + 23);
    MethodNumber = method;
    MethodName = GetMethodName(method, 0, method);
    ExternalAttr = folder && !pak ? faDirectory : faArchive;
    CompressionRatio = uint8_t(Ratio64(UnpackedSize, PackedSize));
    Report(folder, FHeaderOffset);
    return true;
}

// The first file header of the next volume of an ARJ set, after its main
// header; false when it cannot be read.
bool TArcLister::OpenNextVolume() {
    std::string name = GetVolumeName(ArchiveFile, *VolumeNumber);
    if (!RequestVolume(name, *VolumeNumber)) return false;
    auto s = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
    if (!s->IsOpen()) {
        DoError(name, "", "0", msg::ErrorOpening);
        return false;
    }
    FStream = std::move(s);
    FFileSize = FStream->GetSize();
    FCache.clear();
    FCacheStart = 0;
    FVolumeChanged = true;
    EntryVolume = name;
    return true;
}

bool TArcLister::NextArjVolume(uint8_t* b, uint16_t& basic, int64_t& next) {
    if (!OpenNextVolume()) return false;
    uint8_t h[4], e[2];
    if (!ReadAt(0, h, 4) || GetLE16(h) != 0xEA60 || GetLE16(h + 2) > 2600) return false;
    int64_t p = 4 + GetLE16(h + 2) + 4;
    if (!ReadAt(p, e, 2)) return false;
    p += 2 + (GetLE16(e) ? GetLE16(e) + 4 : 0);
    if (!ReadAt(p, h, 4) || GetLE16(h) != 0xEA60) return false;
    basic = GetLE16(h + 2);
    if (basic == 0 || basic > 2600 || !ReadAt(p + 4, b, basic)) return false;
    next = p + 4 + basic + 6 + GetLE32(b + 12);
    if (ReadAt(p + 4 + basic + 4, e, 2) && GetLE16(e)) next += GetLE16(e) + 4;
    return true;
}

bool TArcLister::StepArj() {
    const uint8_t* h = FHead.data();
    uint16_t basic = GetLE16(h + 2);
    if (GetLE16(h) != 0xEA60 || basic == 0) return false;
    if (basic > 2600) {
        DoError(ArchiveFile, "", "0", msg::BadFileHeader);
        return false;
    }
    uint8_t b[2600];
    if (!ReadAt(FHeaderOffset + 4, b, basic) || b[0] > basic) return BadHeader();
    ++FHeadersSeen;
    int64_t packed = GetLE32(b + 12), unpacked = GetLE32(b + 16);
    FWalkPos = FHeaderOffset + 4 + basic + 6 + packed;
    uint16_t ext = 0;
    uint8_t e[2];
    if (ReadAt(FHeaderOffset + 4 + basic + 4, e, 2)) ext = GetLE16(e);
    if (ext) FWalkPos += ext + 4;
    // In a volume set an entry that started in an earlier volume was listed there.
    if (b[4] & 0x08) return true;
    const int64_t offset = FHeaderOffset;
    // An entry that goes on in the next volumes is gathered from all of them.
    while (b[4] & 0x04) {
        int64_t next = 0;
        if (!NextArjVolume(b, basic, next)) {
            SetCancel(true);
            return false;
        }
        packed += GetLE32(b + 12);
        unpacked += GetLE32(b + 16);
        FWalkPos = next;
    }
    std::string name(reinterpret_cast<const char*>(b) + b[0], size_t(basic - b[0]));
    name.resize(std::min(name.find('\0'), name.size()));
    SetCurrentFile(name);
    if (OnReadFile) OnReadFile(FileName);
    if (!Admit(FileName, false)) return true;
    const bool folder = b[6] == 3;
    FileDate = DosDateTimeToDateTime(GetLE32(b + 8));
    VersionMadeBy = b[1];
    VersionNeeded = b[2];
    PackedSize = packed;
    UnpackedSize = unpacked;
    FileCRC = GetLE32(b + 20);
    Encrypted = b[4] & 0x01;
    MethodNumber = b[5];
    MethodName = folder ? "<Dir>" : GetMethodName(b[5], 0, b[6]);
    ExternalAttr = GetLE16(b + 26);
    CompressionRatio = uint8_t(Ratio64(UnpackedSize, PackedSize));
    Report(folder, offset);
    return true;
}

bool TArcLister::StepCab() {
    if (FCabFilesLeft <= 0) return false;
    --FCabFilesLeft;
    ++FHeadersSeen;
    const std::vector<uint8_t> head(FHead);
    const uint8_t* h = head.data();
    int64_t end = 0;
    SetCurrentFile(ReadZ(FHeaderOffset + 16, 256, &end));
    FWalkPos = end;
    if (OnReadFile) OnReadFile(FileName);
    if (Admit(FileName, false)) {
        const uint16_t attr = GetLE16(h + 14);
        FileDate = DosDateTimeToDateTime(SwapDateTime(h + 10));
        VersionMadeBy = FCabMinor;
        VersionNeeded = FCabMajor;
        PackedSize = UnpackedSize = GetLE32(h);
        MethodNumber = FCabMethod;
        MethodName = GetMethodName(FCabMethod, 0);
        ExternalAttr = attr;
        Report(attr & faDirectory, FHeaderOffset);
    }
    // After the last entry of a cabinet that names a next one, go on there.
    if (FCabFilesLeft == 0 && !FCabNext.empty()) {
        const size_t slash = ArchiveFile.find_last_of('/');
        std::string next = (slash == std::string::npos ? std::string() : ArchiveFile.substr(0, slash + 1)) + FCabNext;
        std::string disk = FCabNextDisk;
        if (!RequestVolume(next, *VolumeNumber)) {
            SetCancel(true);
        } else {
            auto st = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
            if (!st->IsOpen()) {
                DoError(next, "", disk, msg::ErrorOpening);
                return false;
            } else {
                FStream = std::move(st);
                FFileSize = FStream->GetSize();
                FCache.clear();
                FCacheStart = 0;
                FVolumeChanged = true;
                if (ReadCabHeader(0)) {
                    FWalkPos = FStart;
                } else {
                    DoError(next, "", disk, msg::BadFileHeader);
                    return false;
                }
            }
        }
    }
    return true;
}

bool TArcLister::StepRar() {
    const uint8_t* h = FHead.data();
    const uint8_t type = h[2];
    const uint16_t flags = GetLE16(h + 3), size = GetLE16(h + 5);
    if (size < 7 || type < 0x72 || type > 0x7B) return BadHeader();
    if (type == 0x7B) return false;  // end of archive
    ++FHeadersSeen;
    int64_t add = 0;
    if ((flags & 0x8000) || type == 0x74) add = GetLE32(h + 7);
    if (type != 0x74) {
        FWalkPos = FHeaderOffset + size + add;
        return true;
    }
    int64_t packed = add, unpacked = GetLE32(h + 11);
    int64_t namePos = FHeaderOffset + 32;
    if (flags & 0x100) {
        uint8_t hi[8];
        if (!ReadAt(namePos, hi, 8)) return false;
        packed += int64_t(GetLE32(hi)) << 32;
        unpacked += int64_t(GetLE32(hi + 4)) << 32;
        namePos += 8;
    }
    FWalkPos = FHeaderOffset + size + packed;
    std::string raw = ReadBytes(namePos, GetLE16(h + 26));
    if (flags & 0x200) raw.resize(std::min(raw.find('\0'), raw.size()));
    if (flags & 0x01) packed += FRarGathered;  // the earlier parts of this entry
    FRarGathered = 0;
    if (flags & 0x02) {
        // The entry goes on in the next volume: listed there, with all its parts.
        FRarGathered = packed;
        uint8_t m[14];
        if (!OpenNextVolume() || !ReadAt(7, m, 7)) {
            SetCancel(true);
            return false;
        }
        FWalkPos = 7 + GetLE16(m + 5);
        return true;
    }
    if (flags & 0x200) {
        FileName = ToUnixSlashes(NormalizeSlashes(raw));
        CurrentFile = FileName;
    } else {
        SetCurrentFile(raw);
    }
    FileName = ToUnixSlashes(FileName);
    for (char& c : FileName)
        if (c == '\\') c = '/';
    if (OnReadFile) OnReadFile(FileName);
    if (!Admit(FileName, false)) return true;
    uint32_t attr = GetLE32(h + 28);
    if (h[15] == 3) attr = (attr & 0x4000) ? faDirectory : faArchive;
    if ((flags & 0xE0) == 0xE0) attr |= faDirectory;
    FileDate = DosDateTimeToDateTime(GetLE32(h + 20));
    VersionMadeBy = h[24];
    FileCRC = GetLE32(h + 16);
    Encrypted = flags & 0x04;
    MethodNumber = h[25];
    ExternalAttr = attr;
    MethodName = GetMethodName(h[25], 0, attr);
    PackedSize = packed;
    UnpackedSize = unpacked;
    CompressionRatio = uint8_t(Ratio64(UnpackedSize, PackedSize));
    Report(attr & faDirectory, FHeaderOffset);
    return true;
}

}  // namespace telvo::arc
