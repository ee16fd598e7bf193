#include "archive/kinds/bh/bh.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/engine/zipcrypt.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
constexpr int kLzhMethod = 3;
constexpr char kNameTooLong[] = "Name of 256 bytes or more";
constexpr char kNotInOemCodePage[] = "Name has characters the DOS code page (437) cannot hold";
constexpr char kNotInCodePage[] = "Name has characters the archive's code page (%s) cannot hold";
}  // namespace

// ---- TUnBh -----------------------------------------------------------------

TUnBh::TUnBh() = default;

bool TUnBh::TestPassword(uint8_t buffer[24]) {
    return CheckEncryptionHeader(ZipKeys(), buffer, FEntryFlags, FEntryCrc, Password, FEntryTime);
}

void TUnBh::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    TStream32& s = *stream;
    const TBhReadAt readAt = StreamReadAt(s);
    const int64_t size = s.GetSize();
    int64_t pos = OffsetStart > 0 ? OffsetStart : 0;
    FEntries.clear();
    FPasswordRefused = false;
    LearnBhNames(readAt, pos, size, StoredNames);
    while (!GetCancel()) {
        TBhHeader h;
        const TBhRead r = ReadBhHeader(readAt, pos, size, h);
        if (r == TBhRead::End) break;
        if (r == TBhRead::Bad) {
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
            break;
        }
        if (h.NameTooLong)
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        else if (AdmitEntry(*this, StoredNames.Decode(h.Name, 0, TranslateOemChar), h.Unpacked, h.DosTime))
            FEntries.push_back(pos);
        if (h.Next <= pos) break;
        pos = h.Next;
    }
    ExtractEach(*this, FEntries, [&](int64_t at) { ExtractEntry(s, at); });
}

void TUnBh::ExtractEntry(TStream32& s, int64_t pos) {
    TBhHeader h;
    if (ReadBhHeader(StreamReadAt(s), pos, s.GetSize(), h) != TBhRead::Ok) {
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        return;
    }
    StoredName = StoredNames.Decode(h.Name, 0, TranslateOemChar);
    if (!SetCurrentFile(StoredName)) return;
    const bool folder = h.Attr & faDirectory;
    const int method = h.Method == 2 ? 8 : h.Method;
    FileTotal = h.Unpacked;
    int64_t packed = h.Packed;
    if (!BeginFile(folder)) {
        SkipEntry(packed);
        return;
    }
    if (folder) {
        if (IsFileOutput() && CreateStoredDirs) CreateOutputFolder(CurrentFile);
        return;
    }
    if (method != 0 && method != 1 && method != kLzhMethod && method != 8) {
        ReportStatus(IsFileOutput() ? CurrentFile : StoredName, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
        --FEntriesWritten;
        SkipEntry(packed);
        return;
    }
    EntryEncrypted = h.Encrypted();
    PasswordFailed = false;
    s.SetPosition(h.DataPos);
    if (EntryEncrypted) {
        if (FPasswordRefused || packed < 12) {
            if (!FPasswordRefused) ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
            --FEntriesWritten;
            SkipEntry(packed);
            return;
        }
        // The check byte comes from the CRC (bit 3 is never set in BH).
        FEntryFlags = 0;
        FEntryCrc = h.Crc;
        FEntryTime = h.DosTime;
        if (!CheckPassword(s)) {
            // A header that could not be read refused no password.
            FPasswordRefused = !ReadFailed();
            --FEntriesWritten;
            SkipEntry(packed);
            return;
        }
        packed -= 12;
    }
    std::unique_ptr<TStream32> out;
    if (!OpenOutput(out, CurrentFile, packed)) {
        --FEntriesWritten;
        SkipEntry(packed);
        return;
    }
    Crc32Register = kCrc32Start;
    TEntryRecord rec;
    rec.Flags = EntryEncrypted ? 1 : 0;
    rec.PackedSize = packed;
    rec.Size = h.Unpacked;
    bool ok = false;
    ok = DecodeStep([&] {
        switch (method) {
            case 0:
                ok = packed == h.Unpacked && UnStore(s, out.get(), packed, EntryEncrypted, 32) == 0;
                break;
            case 1:
            case kLzhMethod: {
                // A 64 KB window: a 15-bit dictionary reaches back 32 KB.
                TDecoderIO io = MakeDecoderIO(s, out.get(), 32, EntryEncrypted);
                const TLzhParams p = method == 1 ? TLzhParams{13, 4, 5} : TLzhParams{15, 5, 5};
                ok = LzhDecodeData(io, rec, p);
                break;
            }
            default:
                ok = InflateEntry(*this, s, out.get(), rec, 32, false);
                break;
        }
        return ok;
    });
    FinishDecodedEntry(out, h.Attr, h.DosTime, ok, 32, h.Crc);
}

// ---- TBlakHole -------------------------------------------------------------

TBlakHole::TBlakHole() {
    FOwnDefaultExt = ".bh";
    SetDefaultExt("");
    FSupportedMethods = (1u << cmDeflate) | (1u << cmFuse);
    SetCompressMethod(cmDeflate);
    ArcType = atBh;
}

void TBlakHole::SetArchiveFile(const std::string& name) {
    TCompBase::SetArchiveFile(name);
    StoredNames.Reset();
    if (ArchiveIsNew) ArcType = atBh;
}

void TBlakHole::SetArcType(TArcType) {
    ArcType = atBh;
    ApplyDefaultExt();
}

int TBlakHole::Compress() {
    EncryptionMethod = Password.empty() ? emNone : emZIP_v2;
    return TCompBase::Compress();
}

void TBlakHole::InitLocalHeader(uint8_t* h) {
    std::memset(h, 0, kBhHeadSize);
    PutLE32(h, kBhSignature);
    h[6] = kBhHeadSize;
    h[7] = kBhMadeBy;
    h[8] = kBhNeeded;
    h[10] = 8;
}

void TBlakHole::CompleteLocalHeader(int64_t packedSize, int64_t size) {
    EntryPacked = packedSize;
    EntryUnpacked = size;
    uint8_t* h = FHead;
    InitLocalHeader(h);
    const uint8_t flags = uint8_t(EntryFlags & 7);
    PutLE16(h + 4, uint16_t(kBhHeadSize + EntryNameBytes.size()));
    h[9] = flags;
    h[10] = EntryStored ? 0 : FLzh ? kLzhMethod : 8;
    PutLE32(h + 11, EntryDosDate);
    PutLE32(h + 15, uint32_t(packedSize));
    PutLE32(h + 19, uint32_t(size));
    PutLE32(h + 23, size == 0 ? 0 : EntryCrc);
    PutLE16(h + 27, FAttr);
    PutLE16(h + 33, uint16_t(EntryNameBytes.size()));
    PutLE16(h + 35, 0);
}

std::string TBlakHole::EncodeEntryName(const std::string& name) {
    const std::string slashed = ToUnixSlashes(name);
    std::string out;
    if (!TranslateOemChar) return slashed;
    // Names written in one archive are read back in one code page: CP437 in
    // a new one (BH names are DOS ones), else the one its names are in.
    return EncodeInCodePage(StoredNames.CodePage(), slashed, out) ? out : Utf8ToCp437(slashed);
}

const char* TBlakHole::NameRefusal(const std::string& name) {
    std::string encoded;
    // Every name of the archive is read in one code page: a character it
    // lacks would come back as "?", and names differing only there would
    // become one.
    const std::string& page = StoredNames.CodePage();
    if (TranslateOemChar && !EncodeInCodePage(page, ToUnixSlashes(name), encoded)) {
        if (page.empty()) return kNotInOemCodePage;
        FRefusal = kNotInCodePage;
        FRefusal.replace(FRefusal.find("%s"), 2, page);
        return FRefusal.c_str();
    }
    // Readers do not take such a name.
    if (EncodeEntryName(name).size() >= 256) return kNameTooLong;
    return nullptr;
}

bool TBlakHole::CompressFile(TStream32& out, int index, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    const bool isFolder = !item.FullName.empty() && item.FullName.back() == '/';
    const std::string path = isFolder ? RemoveBackslash(item.FullName) : item.FullName;
    const size_t slash = path.find_last_of('/');
    TFindData fd;
    if (!GetFindData(path.substr(0, slash == std::string::npos ? 0 : slash),
                     slash == std::string::npos ? path : path.substr(slash + 1), fd)) {
        ReportStatus(item.FullName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return false;
    }
    FAttr = uint16_t(isFolder ? faDirectory : fd.Attr);
    FLzh = false;
    if (!isFolder && !FitsHeaderSize(item.FullName, fd.Size)) return false;
    const std::string name = ToUnixSlashes(EntryStoredName) + (isFolder ? "/" : "");
    if (const char* why = NameRefusal(name)) {
        ReportStatus(name, {msg::InvalidFileName, why}, "0", TErrorEnds::Entry);
        return false;
    }
    if (isFolder || CompressMethod() != cmFuse) {
        return TCompBase::CompressFile(out, index, list);
    }
    return CompressFuse(out, index, list);
}

bool TBlakHole::CompressFuse(TStream32& out, int index, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    EntryNameBytes = EncodeEntryName(ToUnixSlashes(EntryStoredName));
    EntryFlags = 0;
    EntryStored = false;
    EntryCipher = emNone;
    TFileStream32 src(item.FullName, fmOpenRead | fmShareDenyNone);
    if (!src.IsOpen()) {
        ReportStatus(item.FullName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return false;
    }
    TFindData fd;
    {
        const size_t slash = item.FullName.find_last_of('/');
        GetFindData(item.FullName.substr(0, slash), item.FullName.substr(slash + 1), fd);
    }
    EntryDosDate = GetDateToStore(FileTimeToDosDateTime(fd.ModTime));
    const int64_t size = src.GetSize();
    const bool encrypt = size > 0 && !Password.empty();
    FileTotal = size;
    const int64_t start = out.Position();
    CompleteLocalHeader(0, size);
    WriteLocalHeader(out, EntryNameBytes);
    const int64_t dataStart = out.Position();
    const int64_t bytesBefore = BytesToDo;
    auto startCipher = [&]() {
        // The header's check byte comes from the CRC of the whole source.
        TCodecParams p;
        p.Cancel = CancelPtr;
        EntryCrc = CalcStreamCrc(src, p, CancelPtr, nullptr, 0) ^ 0xFFFFFFFFu;
        src.SetPosition(0);
        uint8_t hdr[12];
        MakeEncryptionHeader(ZipKeys(), Password, EntryCrc, hdr);
        out.WriteBuffer(hdr, 12);
        EntryFlags = 1;
        EntryCipher = emZIP_v2;
    };
    if (encrypt) startCipher();
    EntryEncrypted = encrypt;
    Crc32Register = kCrc32Start;
    bool unpackable = false;
    bool ok = LzhEncode(*this, src, out, 14, 32, unpackable);
    if (!encrypt) EntryCrc = Crc32Register ^ 0xFFFFFFFFu;
    FLzh = ok && !unpackable;
    if (ok && unpackable) {
        // Not smaller packed: stored, with a fresh cipher start.
        out.SetSize(dataStart);
        out.SetPosition(dataStart);
        src.SetPosition(0);
        BytesToDo = bytesBefore;
        if (encrypt) startCipher();
        EntryStored = true;
        ok = StoreFile(src, out, 32);
    }
    EntryEncrypted = false;
    if (!ok || GetCancel()) {
        out.SetSize(start);
        out.SetPosition(start);
        if (!GetCancel()) ReportStatus(item.FullName, {msg::ErrorReading}, "0", TErrorEnds::Entry);
        return false;
    }
    const int64_t end = out.Position();
    CompleteLocalHeader(end - dataStart, size);
    out.SetPosition(start);
    WriteLocalHeader(out, EntryNameBytes);
    out.SetPosition(end);
    MakeCentralHeader(index, FAttr, list);
    return true;
}

void TBlakHole::MakeCentralHeader(int index, uint32_t, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    item.RawHeader.assign(FHead, FHead + kBhHeadSize);
    item.RawHeader.insert(item.RawHeader.end(), EntryNameBytes.begin(), EntryNameBytes.end());
    item.Info.Text = EntryNameBytes;
    FWritten = true;
}

void TBlakHole::DoEnd() {
    if (OnEnd) OnEnd(CurrentFile, FWritten);
    FWritten = false;
    FLzh = false;
}

namespace {
int64_t RawSize(const uint8_t* raw) { return kBhHeadSize + GetLE16(raw + 33) + GetLE16(raw + 35); }
}  // namespace

void TBlakHole::ReadDirectory(TStream32& s, TCompHeaderObj& list) {
    const TBhReadAt readAt = StreamReadAt(s);
    const int64_t size = s.GetSize();
    int64_t pos = std::max<int64_t>(OffsetStart, 0);
    // Entries are named as the lister names them, so one is found by the
    // name it is shown under.
    LearnBhNames(readAt, pos, size, StoredNames);
    while (!GetCancel()) {
        TBhHeader h;
        const TBhRead r = ReadBhHeader(readAt, pos, size, h);
        if (r == TBhRead::End) break;
        if (r == TBhRead::Bad || h.Next <= pos) {
            // Writing on would lose what lies behind the damage.
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
            return;
        }
        // Header, name and extra field as they stand: kept whole, whatever
        // the name's length.
        std::vector<uint8_t> raw(size_t(h.DataPos - pos));
        if (!readAt(pos, raw.data(), raw.size())) ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
        const std::string stored(reinterpret_cast<const char*>(raw.data()) + kBhHeadSize, h.NameLength);
        const std::string name = StoredNames.Decode(stored, 0, TranslateOemChar);
        TCompFileInfo info;
        info.Position = pos;
        info.Text = stored;
        info.EncryptionMethod = h.Encrypted() ? emZIP_v2 : emNone;
        info.Action =
            Switch == swDelete && MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, nullptr) ? 2 : 1;
        ArchiveTotal += int64_t(raw.size()) + h.Packed;
        list.AddItem(info, name, int(raw.size()), 0, raw.data());
        pos = h.Next;
    }
}

int64_t TBlakHole::GetEntrySize(TStream32&, TStream32&, const uint8_t* raw, const TCompFileInfo&) {
    return RawSize(raw) + GetLE32(raw + 15);
}

void TBlakHole::CopyEntry(TStream32& old, TStream32& out, TCompHeaderObj& list, int index) {
    auto& item = list.GetItem(index);
    const std::vector<uint8_t> raw = item.RawHeader;
    const std::string name = EncodeEntryName(item.FullName);
    const uint16_t oldName = GetLE16(raw.data() + 33), extra = GetLE16(raw.data() + 35);
    if (const char* why = NameRefusal(item.FullName)) {
        // Kept under its old name rather than lost.
        ReportStatus(item.FullName, {msg::InvalidFileName, why}, "0", TErrorEnds::Entry);
        item.FullName = StoredNames.Decode(item.Info.Text, 0, TranslateOemChar);
        out.WriteBuffer(raw.data(), int(raw.size()));
    } else {
        std::vector<uint8_t> h(raw.begin(), raw.begin() + kBhHeadSize);
        PutLE16(h.data() + 4, uint16_t(kBhHeadSize + name.size() + extra));
        PutLE16(h.data() + 33, uint16_t(name.size()));
        h.insert(h.end(), name.begin(), name.end());
        // The extra field goes along: the header still counts it.
        h.insert(h.end(), raw.begin() + kBhHeadSize + oldName, raw.end());
        out.WriteBuffer(h.data(), int(h.size()));
        item.RawHeader = h;
        item.Info.Text = name;
    }
    old.SetPosition(item.Info.Position + int64_t(raw.size()));
    CopyOldBytes(old, out, GetLE32(raw.data() + 15));
}

void TBlakHole::GetHeaderInfo(const uint8_t* raw, const TCompFileInfo&, THeaderFields& f) {
    f.Size = GetLE32(raw + 19);
    f.DosDate = GetLE32(raw + 11);
    f.Attr = GetLE16(raw + 27);
}

void TBlakHole::FillEntry(const std::string& name, const uint8_t* h) {
    FEntry.ClearEntry();
    FEntry.FileName = name;
    const int64_t packed = GetLE32(h + 15);
    FEntry.Encrypted = h[9] & 1;
    FEntry.PackedSize = FEntry.Encrypted && packed > 11 ? packed - 12 : packed;
    FEntry.UnpackedSize = GetLE32(h + 19);
    FEntry.FileCRC = GetLE32(h + 23);
    FEntry.VersionMadeBy = h[7];
    FEntry.VersionNeeded = h[8];
    FEntry.MethodNumber = h[10];
    FEntry.MethodName = GetMethodName(h[10], h[9]);
    FEntry.ExternalAttr = GetLE16(h + 27);
    FEntry.FileDate = DosDateTimeToDateTime(GetLE32(h + 11));
    FEntry.CompressionRatio = uint8_t(Ratio64(FEntry.UnpackedSize, FEntry.PackedSize));
    FEntry.EntryVolume = ArchiveFile;
}

void TBlakHole::ReportNewEntries(TCompHeaderObj& list) {
    if (!OnRead || GetCancel()) return;
    int n = 0;
    for (int i = 0; i < list.Count(); ++i) {
        auto& item = list.GetItem(i);
        if (item.Info.Action == 2 || item.RawHeader.size() < size_t(kBhHeadSize)) continue;
        FillEntry(item.FullName, item.RawHeader.data());
        OnRead(item.Info.NewPosition, ++n);
    }
}

bool TBlakHole::ReadFirstHeader(std::string& name, TStream32& s, TCompHeaderObj&, uint8_t*) {
    FListNext = std::max<int64_t>(OffsetStart, 0);
    LearnBhNames(StreamReadAt(s), FListNext, s.GetSize(), StoredNames);
    return ReadNextHeader(name, s, true);
}

bool TBlakHole::ReadNextHeader(std::string& name, TStream32& s, bool) {
    while (FListNext >= 0) {
        TBhHeader h;
        if (ReadBhHeader(StreamReadAt(s), FListNext, s.GetSize(), h) != TBhRead::Ok || h.Next <= FListNext) {
            FListNext = -1;
            return false;
        }
        FListNext = h.Next;
        if (h.NameTooLong) {
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Entry);
            continue;
        }
        name = StoredNames.Decode(h.Name, 0, TranslateOemChar);
        FillEntry(name, h.Head);
        s.SetPosition(h.Pos);
        return true;
    }
    return false;
}

}  // namespace telvo::arc
