/*
 * Writes and rewrites tar archives for the compression base. New files get a 512-byte ustar
 * header, their data and zero padding. ReadDirectory lists existing members and stores the byte
 * span of each member's headers in Info.Extra; GetEntrySize and CopyEntry later read that span
 * back, and CopyEntry rewrites kept members with a single rebuilt header. WriteDirectory ends the
 * archive with two zero blocks padded out to a 10240-byte record. For tar.gz, SetArchiveFile moves
 * the work onto the bare tar name and FinishArchive gzips that file at the end of the pass.
 * Listing is done through FListWalk, which ReadFirstHeader creates and ReadNextHeader advances.
 */
#include "archive/kinds/tar/tar.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// Twenty 512-byte blocks make one tar record.
constexpr int kRecord = 10240;

// Rounds up to whole 512-byte blocks: 0 gives 0, 1 and 512 give 512, and 513 gives 1024.
uint64_t Padded(uint64_t size) { return (size + 511) / 512 * 512; }
// The size field sits at offset 124; a value that cannot be parsed reads as 0.
uint64_t RecordSize(const uint8_t* r) {
    int64_t v = 0;
    return ParseTarNumber(r + 124, 12, v) ? uint64_t(v) : 0;
}
// The mtime field sits at offset 136; a value that cannot be parsed reads as 0.
int64_t RecordTime(const uint8_t* r) {
    int64_t v = 0;
    return ParseTarNumber(r + 136, 12, v, true) ? v : 0;
}
void PutField(uint8_t* p, int width, const std::string& s) {
    // No terminator is written; the zeroed header block supplies it whenever the string is shorter
    // than the field.
    std::memcpy(p, s.data(), std::min<size_t>(s.size(), size_t(width)));
}
}  // namespace

TTar::TTar() {
    FOwnDefaultExt = ".tar";
    SetDefaultExt("");
    // A bit mask of the methods this class accepts.
    FSupportedMethods = (1u << cmTarred) | (1u << cmTarGzip);
    SetCompressMethod(cmTarred);
    ArcType = atTar;
    // Names are kept as the system gives them (UTF-8), as tar does.
    TranslateOemChar = false;
}

void TTar::SetArchiveFile(const std::string& nameIn) {
    if (CompressMethod() != cmTarGzip) {
        TCompBase::SetArchiveFile(nameIn);
        if (ArchiveIsNew) ArcType = atTar;
        return;
    }
    // The tar is written under the name without ".gz" and compressed when
    // the pass ends; nothing is touched before that.
    std::string name = ToUnixSlashes(nameIn);
    // ".gz" is stripped case-insensitively: "b.TAR.GZ" gives "b.TAR".
    if (name.size() > 3 && LowerAscii(name.substr(name.size() - 3)) == ".gz") name.resize(name.size() - 3);
    const size_t slash = name.find_last_of('/');
    // The default extension is added only when no dot follows the last slash, so "dir/backup" gets
    // it but "dir/backup.tar" does not.
    if (!name.empty() && name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        name += DefaultExt();
    ArchiveFile = name;
    ArchiveIsNew = true;
    ArcType = atTarGZip;
    OffsetStart = -1;
    *CancelPtr = false;
}

// Whatever type is passed, the archive stays a plain tar.
void TTar::SetArcType(TArcType) {
    ArcType = atTar;
    ApplyDefaultExt();
}

bool TTar::BuildHeader(const std::string& stored, char type, uint64_t size, int64_t mtime, uint32_t mode,
                       uint8_t* h) {
    std::string prefix, name;
    // Refused when SplitTarName cannot fit the name into the prefix and name fields.
    if (!SplitTarName(stored, prefix, name)) return false;
    std::memset(h, 0, 512);
    PutField(h, 100, name);
    // Masking with 07777 keeps only the permission and special bits and drops the file type bits.
    PutTarOctal(h + 100, 8, mode & 07777);
    PutTarNumber(h + 108, 8, UnixUID);
    PutTarNumber(h + 116, 8, UnixGID);
    PutTarNumber(h + 124, 12, size);
    PutTarTime(h + 136, 12, mtime);
    h[156] = uint8_t(type);
    std::memcpy(h + 257, "ustar\0" "00", 8);
    // Names are cut to 31 bytes so that the 32-byte field keeps a zero at its end.
    PutField(h + 265, 32, UnixUName.substr(0, 31));
    PutField(h + 297, 32, UnixGName.substr(0, 31));
    PutField(h + 345, 155, prefix);
    // The checksum is computed last because it covers every other byte of the header.
    SetTarChecksum(h);
    return true;
}

bool TTar::CopyData(TStream32& from, TStream32& to, uint64_t size) {
    TBlockBuffer buf;
    uint64_t done = 0;
    // Cancel is checked once per block. A read that fails or returns nothing ends the copy with
    // false.
    while (done < size) {
        if (GetCancel()) return false;
        const int want = int(std::min<uint64_t>(size - done, TBlockBuffer::kSize));
        const int n = from.Read(buf.data(), want);
        if (n <= 0) return false;
        to.WriteBuffer(buf.data(), n);
        done += uint64_t(n);
        BytesToDo -= n;
        DoProgress(ArchiveTotal, int64_t(size), int64_t(done));
    }
    return true;
}

bool TTar::CompressFile(TStream32& newStream, int index, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    // Folder items are named with a trailing '/'.
    const bool isFolder = !item.FullName.empty() && item.FullName.back() == '/';
    std::string stored = ToUnixSlashes(EntryStoredName);
    while (!stored.empty() && stored[0] == '/') stored.erase(0, 1);
    if (isFolder && (stored.empty() || stored.back() != '/')) stored += '/';
    const std::string nameBytes = EncodeEntryName(stored);
    // The trailing slash is removed before stat is called on a folder.
    const std::string path = isFolder ? RemoveBackslash(item.FullName) : item.FullName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ReportStatus(item.FullName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return false;
    }
    int64_t mtime = int64_t(st.st_mtime);
    // Unless file dates are kept, the time passes through the DOS date that is chosen for storage.
    if (DateAttribute != daFileDate)
        mtime = DosDateTimeToFileTime(GetDateToStore(FileTimeToDosDateTime(mtime)));
    EntryDosDate = FileTimeToDosDateTime(mtime);
    std::unique_ptr<TFileStream32> src;
    uint64_t size = 0;
    if (!isFolder) {
        src = std::make_unique<TFileStream32>(item.FullName, fmOpenRead | fmShareDenyNone);
        if (!src->IsOpen()) {
            ReportStatus(item.FullName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
            return false;
        }
        size = uint64_t(src->GetSize());
    }
    uint8_t h[512];
    // Type '5' marks a folder and '0' a regular file; folders have size 0.
    if (!BuildHeader(nameBytes, isFolder ? '5' : '0', size, mtime, uint32_t(st.st_mode), h)) {
        // Cutting the name would store another file's name: refused instead.
        ReportStatus(stored, {msg::InvalidFileName, TarNameRefusal(nameBytes)}, "0", TErrorEnds::Entry);
        return false;
    }
    const int64_t start = newStream.Position();
    FileTotal = int64_t(size);
    newStream.WriteBuffer(h, 512);
    if (!isFolder) {
        const bool whole = CopyData(*src, newStream, size);
        if (!whole) {
            // A half member would derail every reader: it goes again.
            newStream.SetSize(start);
            newStream.SetPosition(start);
            if (!GetCancel()) ReportStatus(item.FullName, {msg::ErrorReading}, "0", TErrorEnds::Entry);
            return false;
        }
        static const uint8_t zeros[512] = {};
        // Example: 1000 bytes pad up to 1024, so 24 zeros are written.
        const int pad = int(Padded(size) - size);
        if (pad > 0) newStream.WriteBuffer(zeros, pad);
    }
    std::memcpy(FHead, h, 512);
    item.RawHeader.assign(h, h + 512);
    item.Info.Extra.assign(8, 0);
    // The header span is 512 because only one header block precedes the data.
    PutLE64(item.Info.Extra.data(), 512);
    item.Info.Position = start;
    item.Info.NewPosition = start;
    EntryStoredName = stored;
    EntryCrc = 0;
    return true;
}

// Starts from the member's main header block, then writes in the walker's size and mtime and
// recomputes the checksum.
void TTar::MemberRecord(const TTarMember& m, const uint8_t* mainBlock, uint8_t* r) {
    std::memcpy(r, mainBlock, 512);
    PutTarNumber(r + 124, 12, m.Size);
    PutTarTime(r + 136, 12, m.MTime);
    SetTarChecksum(r);
}

void TTar::ReadDirectory(TStream32& s, TCompHeaderObj& list) {
    TTarWalker walk(s, 0);
    // Members are named as the lister names them, so one is found by the
    // name it is shown under. Kept members are copied with their stored
    // headers.
    TTarNames names(s, StoredNames, true);
    TTarMember m;
    TTarStep step;
    while (!GetCancel() && (step = walk.Next(m)) == TTarStep::Member) {
        TCompFileInfo info;
        // Text keeps the name as read, before Decode changes m.Name.
        info.Text = m.Name;
        names.Decode(m);
        // When the raw name marked a folder but the decoded name lost its slash, the slash is
        // restored.
        if (!info.Text.empty() && info.Text.back() == '/' && (m.Name.empty() || m.Name.back() != '/')) m.Name += '/';
        uint8_t main[512], record[512];
        s.SetPosition(m.MainPos);
        s.ReadBuffer(main, 512);
        MemberRecord(m, main, record);
        info.Position = m.HeaderPos;
        info.Extra.assign(8, 0);
        // The span covers every header block before the data; one extra block plus the main one
        // gives 1024.
        PutLE64(info.Extra.data(), uint64_t(m.DataPos - m.HeaderPos));
        // Action 2 marks a member to delete, and 1 a member to keep.
        info.Action = Switch == swDelete && MatchEntryPath(m.Name, FileSpec, RecurseDirs, ExcludeSpec, nullptr) ? 2 : 1;
        ArchiveTotal += int64_t(512 + m.Size);
        list.AddItem(info, m.Name, 512, 0, record);
    }
    if (!GetCancel() && step != TTarStep::End)
        // Writing on would lose what lies behind the damage.
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
}

// Example: a span of 1024 and a size of 1000 give 1024 + 1024 = 2048. Without Extra, a single
// 512-byte header is assumed.
int64_t TTar::GetEntrySize(TStream32&, TStream32&, const uint8_t* raw, const TCompFileInfo& info) {
    const int64_t span = info.Extra.size() >= 8 ? int64_t(GetLE64(info.Extra.data())) : 512;
    return span + int64_t(Padded(RecordSize(raw)));
}

void TTar::CopyEntry(TStream32& old, TStream32& out, TCompHeaderObj& list, int index) {
    auto& item = list.GetItem(index);
    const uint8_t* r = item.RawHeader.data();
    std::string name = item.FullName;
    // A type byte of 0 is written back as '0'.
    const bool folder = r[156] == '5';
    if (folder && (name.empty() || name.back() != '/')) name += '/';
    int64_t mode = 0;
    ParseTarNumber(r + 100, 8, mode);
    uint8_t h[512];
    const uint64_t size = RecordSize(r);
    const std::string nameBytes = EncodeEntryName(name);
    if (!BuildHeader(nameBytes, char(r[156] ? r[156] : '0'), size, RecordTime(r), uint32_t(mode), h)) {
        ReportStatus(name, {msg::InvalidFileName, TarNameRefusal(nameBytes)}, "0", TErrorEnds::Entry);
        // Marked as deleted, so the member is left out of the output.
        item.Info.Action = 2;
        return;
    }
    // Owner and link fields stay as they were.
    std::memcpy(h + 108, r + 108, 16);
    std::memcpy(h + 157, r + 157, 100);
    std::memcpy(h + 265, r + 265, 64);
    SetTarChecksum(h);
    const int64_t span = item.Info.Extra.size() >= 8 ? int64_t(GetLE64(item.Info.Extra.data())) : 512;
    // Skips every old header block, so the extra blocks are dropped and only the rebuilt header is
    // written.
    old.SetPosition(item.Info.Position + span);
    out.WriteBuffer(h, 512);
    CopyOldBytes(old, out, int64_t(Padded(size)));
    item.RawHeader.assign(h, h + 512);
    item.Info.Extra.assign(8, 0);
    // Only one header now precedes the data.
    PutLE64(item.Info.Extra.data(), 512);
}

bool TTar::WriteDirectory(TStream32& out, TCompHeaderObj&) {
    if (GetCancel()) return false;
    // Two zero blocks end the archive; zeros then fill its last record.
    const int64_t end = out.Position() + 1024;
    // Example: position 3072 gives end 4096, which rounds up to 10240, so 7168 zeros are written.
    const int64_t total = (end + kRecord - 1) / kRecord * kRecord;
    std::vector<uint8_t> zeros(size_t(total - out.Position()), 0);
    out.WriteBuffer(zeros.data(), int(zeros.size()));
    return true;
}

void TTar::GetHeaderInfo(const uint8_t* raw, const TCompFileInfo&, THeaderFields& f) {
    f.Size = int64_t(RecordSize(raw));
    f.DosDate = FileTimeToDosDateTime(RecordTime(raw));
    f.Attr = raw[156] == '5' ? faDirectory : faArchive;
}

void TTar::FillEntry(const std::string& name, const uint8_t* r) {
    FEntry.ClearEntry();
    FEntry.FileName = name;
    // Tar stores no compression, so the packed size equals the unpacked size.
    FEntry.PackedSize = FEntry.UnpackedSize = int64_t(RecordSize(r));
    FEntry.FileDate = UnixTimeToDateTime(RecordTime(r));
    FEntry.MethodName = "Tarred";
    FEntry.ExternalAttr = r[156] == '5' ? faDirectory : faArchive;
    int64_t sum = 0;
    ParseTarNumber(r + 148, 8, sum);
    // Tar keeps no data CRC, so the header checksum is shown in its place.
    FEntry.FileCRC = uint32_t(sum);
    FEntry.EntryVolume = ArchiveFile;
}

void TTar::ReportNewEntries(TCompHeaderObj& list) {
    if (!OnRead || GetCancel()) return;
    int n = 0;
    for (int i = 0; i < list.Count(); ++i) {
        auto& item = list.GetItem(i);
        // Members that were deleted or that have no full header are skipped; n counts only the
        // members reported.
        if (item.Info.Action == 2 || item.RawHeader.size() < 512) continue;
        FillEntry(item.FullName, item.RawHeader.data());
        OnRead(item.Info.NewPosition, ++n);
    }
}

bool TTar::ReadFirstHeader(std::string& name, TStream32& s, TCompHeaderObj&, uint8_t*) {
    // A new walker starts from offset 0 for each listing.
    FListWalk = std::make_unique<TTarWalker>(s, 0);
    return ReadNextHeader(name, s, true);
}

bool TTar::ReadNextHeader(std::string& name, TStream32& s, bool) {
    if (!FListWalk) return false;
    TTarMember m;
    if (FListWalk->Next(m) != TTarStep::Member) {
        // The walker is freed at the end of the archive or on damage, so later calls answer false.
        FListWalk.reset();
        return false;
    }
    uint8_t main[512], record[512];
    s.SetPosition(m.MainPos);
    if (s.Read(main, 512) != 512) return false;
    MemberRecord(m, main, record);
    name = m.Name;
    FillEntry(m.Name, record);
    // On success the stream is left at the start of the member's headers.
    s.SetPosition(m.HeaderPos);
    return true;
}

void TTar::FinishArchive(const std::string& finalName) {
    // No gzip file is made when the pass was cancelled, changed nothing, or left no tar file
    // behind.
    if (GetCancel() || (CompressedCount == 0 && DeletedCount == 0) || !FileExists(ArchiveFile)) return;
    TGZip gz;
    gz.ShareCancel(*this);
    gz.SetArchiveFile(finalName);
    gz.FileSpec = {ArchiveFile};
    gz.Switch = swAdd;
    gz.Extension = exNone;
    gz.RecurseDirs = false;
    gz.StoredDirNames = sdNone;
    gz.TarResult = true;
    gz.DeflateType = DeflateType == dtDeflateS ? dtDeflateN : DeflateType;
    gz.CompressionMethod = CompressionMethod;
    gz.OnBegin = OnBegin;
    gz.OnEnd = OnEnd;
    gz.OnRead = OnRead;
    gz.OnProgress = OnProgress;
    gz.OnError = OnError;
    gz.OnActivate = OnActivate;
    gz.OnDeactivate = OnDeactivate;
    gz.OnFileExists = OnFileExists;
    gz.OnNonWriteableArchive = OnNonWriteableArchive;
    gz.OnArchiveBusy = OnArchiveBusy;
    gz.TranslateOemChar = TranslateOemChar;
    gz.DateAttribute = DateAttribute;
    if (!GetTempDir().empty()) gz.SetTempDir(GetTempDir());
    // Without its gzip file the pass wrote nothing it was asked for.
    if (gz.Compress() == 0) {
        // Counts are cleared so that the pass reports no work done.
        CompressedCount = DeletedCount = 0;
        FPassFailed = true;
    }
}

}  // namespace telvo::arc
