/*
 * Reads, rewrites and writes zip and jar archives for TZipBase. ReadDirectory fills a list with
 * one entry per central record, or per local header in local mode; each entry holds a 46-byte raw
 * central header with 32-bit sizes plus a TCompFileInfo holding the high words, the name bytes and
 * the extra data. A rewrite pass then sends each entry through CopyEntry (old entries) or through
 * EncodeEntryName, CompleteLocalHeader, WriteLocalHeader, WriteExtraField and MakeCentralHeader
 * (new entries), which update that raw header. WriteDirectory turns the list into central records
 * and end records, with Zip64 forms where values overflow. Member state such as HighWords,
 * AesExtra, StoredNames, FLocal, FHead and FNameBytes/FNameFlags is filled by one step and read by
 * the next, so these calls must run in that order.
 */
#include "archive/kinds/zip/zip.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/engine/namecodec.h"
#include "archive/engine/zipcrypt.h"
#include "archive/kinds/zip/diskspan.h"
#include "archive/kinds/zip/zipaes.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// Both the 32-bit field value that points to a Zip64 field and the size or offset at which Zip64
// becomes necessary.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kUtf8Flag = 0x0800;
// A 4-byte tag and size header plus 7 data bytes, which is exactly what PutAesExtra writes.
constexpr int kAesExtraSize = 11;
// A 4-byte tag and size header plus two 8-byte sizes.
constexpr int kZip64LocalSize = 20;

bool IsAes(TEncryptionMethod m) { return m == emAES2_128 || m == emAES2_192 || m == emAES2_256; }
// Maps AES-128, AES-192 and AES-256 to strengths 1, 2 and 3. This relies on the three methods
// being consecutive in the enum, in that order.
int AesStrength(TEncryptionMethod m) { return int(m - emAES2_128) + 1; }

// Whether an entry of this size may end up with 4 GiB of data or more:
// deflate grows what it cannot shrink (zlib's bound), a cipher adds a little.
bool LocalNeedsZip64(int64_t size) {
    // Example: 4,000,000,000 bytes gives a bound of 4,001,221,845, which is below 0xFFFFFFFF, so
    // no Zip64. 4,294,000,000 bytes gives 4,295,311,574, which is above it, so Zip64 is used.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 1024 >= int64_t(kMax32);
}

// Joins a 32-bit low part and a 16-bit high part. For example, low 0x10 with high 1 gives
// 4,294,967,312.
int64_t Wide(uint32_t low, uint16_t high) { return int64_t(low) | (int64_t(high) << 32); }

// A name that is not plain ASCII is stored as UTF-8 with its mark; readers
// of the mark need no code page. A Linux name that is no UTF-8 is stored as
// its bytes without the mark, which readers would refuse on it.
std::string StoredNameBytes(const std::string& name, uint16_t& flags) {
    // The name is returned unchanged; only the flag is chosen. ASCII and non-UTF-8 names get no
    // flag, and non-ASCII UTF-8 names get 0x0800.
    flags = 0;
    bool ascii = true;
    for (char c : name) ascii &= uint8_t(c) < 0x80;
    if (!ascii && IsUtf8(name)) flags = kUtf8Flag;
    return name;
}

// An entry named by a file's own bytes is marked as made on Unix, as
// Info-ZIP's zip marks it, so its name is read back as those bytes. Unix
// readers then take a mode from the attributes' high word: the one the DOS
// attributes give, unless the entry has one.
void MarkUnixNameBytes(TCentralHeader& c, const std::string& name) {
    // UTF-8 names keep whatever VersionMadeBy and attributes they already have.
    if (IsUtf8(name)) return;
    // A mode already counts when the header claims the Unix host byte and the high 16 bits of the
    // attributes are nonzero. That mode is then kept.
    const bool hasMode =
        (c.VersionMadeBy >> 8) == (kZipMadeByUnixNames >> 8) && (c.ExternalAttr >> 16) != 0;
    c.VersionMadeBy = kZipMadeByUnixNames;
    if (hasMode) return;
    // Unix mode bits in octal: a directory gets 040755, a read-only file 0100444, and any other
    // file 0100644.
    const uint32_t mode = (c.ExternalAttr & faDirectory) ? 040755u
                          : (c.ExternalAttr & faReadOnly) ? 0100444u
                                                          : 0100644u;
    // The low word keeps the DOS attributes. The chosen mode goes into the high word.
    c.ExternalAttr = (c.ExternalAttr & 0xFFFFu) | (mode << 16);
}

// The Info-ZIP Unicode Path field beside a name stored as UTF-8: Info-ZIP's
// unzip translates the names of DOS entries from OEM unless a header has an
// extra field, and older readers that do not know the mark take the name
// from it. Empty for a name without the mark (or too long for the field),
// and for enciphered headers, whose names it would give away.
std::vector<uint8_t> UnicodePathExtra(const std::string& name, uint16_t flags, bool enciphered) {
    // The 0xFF00 cap keeps 5 plus the name length inside the field's 16-bit size.
    if (!(flags & kUtf8Flag) || enciphered || name.size() > 0xFF00) return {};
    // Layout: a 2-byte tag, a 2-byte size, a 1-byte version, a 4-byte CRC and then the name. A
    // 10-byte name makes a 19-byte field.
    std::vector<uint8_t> f(9 + name.size());
    PutLE16(f.data(), 0x7075);
    // The size counts everything after the 4-byte header: 1 + 4 + name. For a 10-byte name that is
    // 15.
    PutLE16(f.data() + 2, uint16_t(5 + name.size()));
    f[4] = 1;
    // The CRC-32 of the same bytes the header stores as its name.
    PutLE32(f.data() + 5, Crc32Of(name.data(), name.size()));
    std::memcpy(f.data() + 9, name.data(), name.size());
    return f;
}

// extra without its Unicode Path fields, then the one for name.
std::vector<uint8_t> WithUnicodePath(const std::vector<uint8_t>& extra, const std::string& name, uint16_t flags,
                                     bool enciphered) {
    std::vector<uint8_t> out;
    size_t p = 0;
    // Walks the extra data as tag/size records. It stops at the first record whose stated size
    // would run past the end.
    while (p + 4 <= extra.size()) {
        const size_t size = GetLE16(extra.data() + p + 2);
        if (p + 4 + size > extra.size()) break;
        // Old Unicode Path records are dropped here so the one appended below is the only one.
        if (GetLE16(extra.data() + p) != 0x7075)
            out.insert(out.end(), extra.begin() + long(p), extra.begin() + long(p + 4 + size));
        p += 4 + size;
    }
    // Bytes that are no field stay as they were.
    out.insert(out.end(), extra.begin() + long(p), extra.end());
    const std::vector<uint8_t> path = UnicodePathExtra(name, flags, enciphered);
    // If the new field would push the extra data past its 16-bit length, the field is left out
    // rather than the extra truncated.
    if (out.size() + path.size() <= 0xFFFF) out.insert(out.end(), path.begin(), path.end());
    return out;
}

// The extra field without the records the directory writer rebuilds.
std::vector<uint8_t> StripRebuiltTags(const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> out;
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        // Drops tag 1 (Zip64), which ForEachCentralRecord writes again from the real sizes, and
        // tag 100.
        const uint16_t tag = GetLE16(extra.data() + p);
        const uint16_t size = GetLE16(extra.data() + p + 2);
        // Unlike WithUnicodePath, a trailing fragment that is no whole record is not kept.
        if (p + 4 + size > extra.size()) break;
        if (tag != 1 && tag != 100) out.insert(out.end(), extra.begin() + long(p), extra.begin() + long(p + 4 + size));
        p += 4 + size;
    }
    return out;
}

void PutAesExtra(uint8_t* q, int strength, uint16_t method) {
    // Layout: tag, size 7, vendor version, the letters "AE", the strength, then the real
    // compression method.
    PutLE16(q, 0x9901);
    PutLE16(q + 2, 7);
    PutLE16(q + 4, 1);  // AE-1: the CRC is kept
    q[6] = 'A';
    q[7] = 'E';
    q[8] = uint8_t(strength);
    // The real method (0 store, 8 deflate); the header itself carries method 99.
    PutLE16(q + 9, method);
}

TEncryptionMethod EntryEncryption(const TCentralHeader& c, const TRawExtra& aes) {
    // Only entries with flag bit 0 set count as encrypted.
    if (!(c.Flags & 1)) return emNone;
    // Data[4] is the strength byte: it follows the 2-byte vendor version and the 2 letters. For
    // example, strength 3 gives emAES2_128 + 2.
    if (c.Method == 99 && aes.Present() && aes.Size >= 7) {
        const int strength = aes.Data[4];
        if (strength >= 1 && strength <= 3) return TEncryptionMethod(emAES2_128 + strength - 1);
    }
    // Any other encrypted entry, including method 99 without a usable AES field, is taken as
    // traditional zip encryption.
    return emZIP_v2;
}

// Adapts TZipAes to the writer's cipher interface. Trailer supplies the 10-byte authentication
// code written after the AES data.
class TAesEntryCipher : public TEntryCipher {
public:
    explicit TAesEntryCipher(const TCryptoCalls& calls) : Aes(calls) {}
    TZipAes Aes;
    void Encrypt(uint8_t* data, size_t n) override { Aes.Encrypt(data, n); }
    std::vector<uint8_t> Trailer() override {
        std::vector<uint8_t> code(10);
        Aes.Code(code.data());
        return code;
    }
};
}  // namespace

// Zip defaults: store and deflate are supported, deflate is chosen, comments get a 32000-byte
// buffer, and OEM names are translated.
TZipBase::TZipBase() {
    FOwnDefaultExt = ".zip";
    SetDefaultExt("");
    FSupportedMethods = (1u << cmStore) | (1u << cmDeflate);
    SetCompressMethod(cmDeflate);
    SetZipCmntBufSize(32000);
    TranslateOemChar = true;
}

TZipBase::~TZipBase() = default;

// A jar differs only in its kind and its default extension.
TJar::TJar() {
    FOwnKind = atJar;
    FOwnDefaultExt = ".jar";
    SetDefaultExt("");
}

void TZipBase::SetArchiveFile(const std::string& name) {
    TCompBase::SetArchiveFile(name);
    // Only a new archive takes the object's own kind; an existing one keeps the type it was
    // detected as.
    if (ArchiveIsNew) ArcType = FOwnKind;
}

void TZipBase::SetArcType(TArcType) {
    // The requested type is ignored: the kind is always the object's own, and the file name is
    // given that kind's extension.
    ArcType = FOwnKind;
    if (ArchiveFile.empty()) return;
    const size_t slash = ArchiveFile.find_last_of('/');
    const size_t dot = ArchiveFile.find_last_of('.');
    // Only a dot after the last slash counts as an extension. "a/b.tar" becomes "a/b" plus
    // DefaultExt(); "a.d/b" keeps its name and gets the extension appended.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ArchiveFile.resize(dot);
    ArchiveFile += DefaultExt();
}

bool TZipBase::CheckTargetDrive() {
    // A removable target gets a set spanned over its disks.
    FSpanTarget = DiskManager.DriveType == 2;
    return true;
}

// ---- reading the old archive ----

bool TZipBase::IsSplitSource(TStream32& s) { return InSplitPass() && OldVolume() == &s; }

bool TZipBase::ReadOld(TStream32& s, bool split, void* buffer, int count) {
    // A split-set read may continue onto the next volume. For either source, a short read counts
    // as failure.
    return split ? ReadAcrossVolumes(buffer, count) : s.Read(buffer, count) == count;
}

// The code page of the names, learnt from the directory as the lister and
// the extractor learn it, so an entry is shown by the name they show.
void TZipBase::LearnNames(TStream32& s) {
    StoredNames.Reset();
    // Nothing is learnt in local mode or without a central directory (ZipFlags bit 2), so
    // StoredNames stays reset.
    if (LocalMode() || !KindHas(ArcType, ktZipRecords) || !(ZipFlags & 2)) return;
    LearnCentralNames([&s](int64_t pos, void* buffer, int64_t count) {
        // The reader hands LearnCentralNames bytes at absolute offsets, and fails on a failed seek
        // or a short read.
        return s.Seek(pos, soBeginning) == pos && s.Read(buffer, int(count)) == int(count);
    }, std::max<int64_t>(OffsetStart, 0), StoredNames);
}

bool TZipBase::LocalMode() const {
    // Local mode walks local headers instead of the directory: a zip or jar with ZipFlags bit 1
    // set and bit 2 clear.
    return (ArcType == atZip || ArcType == atJar) && (ZipFlags & 1) && !(ZipFlags & 2);
}

void TZipBase::ReadDirectory(TStream32& s, TCompHeaderObj& list) {
    const int64_t size = s.GetSize();
    const bool local = LocalMode();
    if (!local && (!KindHas(ArcType, ktZipRecords) || !(ZipFlags & 2))) {
        // What is left when every entry was deleted: just the end record.
        uint8_t e[22];
        s.SetPosition(0);
        // A 22-byte file that begins with the end signature is an archive with no entries, so the
        // list stays empty.
        if (size == 22 && s.Read(e, 22) == 22 && GetLE32(e) == END_SIG) return;
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Run);
    }
    // EndOfDirPos is read as the start of the archive comment. Everything from there to the end of
    // the file, up to 65535 bytes, is the comment; a short read leaves no comment.
    if (!local && EndOfDirPos > 0 && EndOfDirPos < size) {
        s.SetPosition(EndOfDirPos);
        list.ArchiveComment.resize(size_t(std::min<int64_t>(size - EndOfDirPos, 65535)));
        if (s.Read(list.ArchiveComment.data(), int(list.ArchiveComment.size())) != int(list.ArchiveComment.size()))
            list.ArchiveComment.clear();
    }
    if (!local) {
        // The count the end record gives, bounded by what the file can hold,
        // and room for files added in this pass: growing past it would move
        // the whole list while both copies are held.
        uint64_t count = EndingHeader.TotalEntries == 0xFFFF && Ending64Header.TotalEntries
                             ? Ending64Header.TotalEntries
                             : EndingHeader.TotalEntries;
        // A central record has at least 46 bytes, so a 4600-byte file cannot hold more than 100 of
        // them.
        count = std::min<uint64_t>(count, uint64_t(size) / 46);
        // For example, 800 entries reserve 800 + 100 + 64 = 964 slots.
        list.Reserve(size_t(count + count / 8 + 64));
    }
    s.SetPosition(std::max<int64_t>(OffsetStart, 0));
    uint8_t h[46];
    TCompFileInfo info;
    std::string name;
    // The code page is learnt from the directory as it is read: a name that
    // it changes is decoded again afterwards.
    const int first = list.Count();
    StoredNames.Reset();
    // Names are learnt only during this walk over the directory, not by later single reads.
    FLearnNames = !local;
    while (local ? ReadLocalEntry(s, h, info, name) : ReadCentralEntry(s, h, info, name))
        // Both are filled afresh for the next entry.
        list.AddItem(std::move(info), std::move(name), 46, 0, h);
    FLearnNames = false;
    StoredNames.Settle();
    // Names are decoded again only when settling found a code page. Otherwise the names read
    // during the walk stand.
    const bool decodeAgain = !local && !StoredNames.CodePage().empty();
    for (int i = first; i < list.Count(); ++i) {
        auto& item = list.GetItem(i);
        // In a central header, offset 8 holds the flags and offset 4 holds VersionMadeBy.
        if (decodeAgain && item.RawHeader.size() >= 46) {
            const std::string_view extra(reinterpret_cast<const char*>(item.Info.Extra.data()), item.Info.Extra.size());
            item.FullName = ZipEntryText(StoredNames, item.Info.Text, extra, GetLE16(item.RawHeader.data() + 8),
                                         GetLE16(item.RawHeader.data() + 4), TranslateOemChar);
        }
        // Action 2 marks an entry for deletion and 1 marks one to keep. New entries carry 0, which
        // ReportNewEntries looks for.
        item.Info.Action =
            Switch == swDelete && MatchEntryPath(item.FullName, FileSpec, RecurseDirs, ExcludeSpec, nullptr) ? 2 : 1;
    }
}

bool TZipBase::ReadCentralEntry(TStream32& s, uint8_t* h, TCompFileInfo& info, std::string& name) {
    if (s.Read(h, 46) != 46) return false;
    bool enc = false;
    // Kind 1 checks for a central signature and tells whether the header is enciphered.
    if (ClassifySignature(GetLE32(h), 1, enc) != htCentral) return false;
    // The 42 bytes after the 4-byte signature are deciphered.
    if (enc) DecryptHeader(ZipKeys(), h, 42);
    TCentralHeader c;
    c.FromBytes(h);
    std::string raw(c.NameLength, '\0');
    std::vector<uint8_t> extra(c.ExtraLength);
    info = TCompFileInfo{};
    info.Comment.resize(c.CommentLength);
    // A short read of the name, the extra data or the comment reports a bad header.
    if ((!raw.empty() && s.Read(raw.data(), int(raw.size())) != int(raw.size())) ||
        (!extra.empty() && s.Read(extra.data(), int(extra.size())) != int(extra.size())) ||
        (!info.Comment.empty() && s.Read(info.Comment.data(), int(info.Comment.size())) != int(info.Comment.size())))
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
    if (enc) DecryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
    // The wide copy takes the values found in the Zip64 field, while c keeps the 32-bit fields as
    // stored.
    TCentralHeader wide = c;
    {
        TMemoryStream32 m;
        if (!extra.empty()) m.Write(extra.data(), int(extra.size()));
        m.SetPosition(0);
        // This also refreshes the members HighWords, StrongExtra and AesExtra; EntryEncryption
        // reads AesExtra just below.
        ReadExtraField(m, int(extra.size()), HighWords, 1, nullptr, &wide, StrongExtra, AesExtra);
    }
    const int64_t packed = Wide(wide.PackedSize, HighWords.PackedHigh);
    const int64_t unpacked = Wide(wide.UnpackedSize, HighWords.UnpackedHigh);
    // SfxAdjust moves the offsets of an archive that sits behind a stub.
    info.Position = Wide(wide.LocalOffset, HighWords.OffsetHigh) + SfxAdjust;
    info.Disk = c.DiskNumberStart;
    // The list keeps the high words apart from the raw header. For example, 5,000,000,000 packed
    // bytes are stored as low 705,032,704 and high 1.
    info.PackedHigh = uint16_t(uint64_t(packed) >> 32);
    info.UnpackedHigh = uint16_t(uint64_t(unpacked) >> 32);
    info.HeadersEnciphered = enc;
    info.EncryptionMethod = EntryEncryption(c, AesExtra);
    // The directory extra keeps everything except the records that ForEachCentralRecord rebuilds.
    info.Extra = StripRebuiltTags(extra);
    info.Text = raw;
    const std::string_view extraText(reinterpret_cast<const char*>(extra.data()), extra.size());
    // A name with a Unicode Path field says nothing of the code page.
    if (FLearnNames && UnicodePathOf(extraText, raw).empty())
        StoredNames.Learn(raw, ZipNameMarks(raw, c.Flags, c.VersionMadeBy) | ZipHostMark(c.VersionMadeBy));
    name = ZipEntryText(StoredNames, raw, extraText, c.Flags, c.VersionMadeBy, TranslateOemChar);
    // The list keeps the real sizes; the directory writer decides on Zip64.
    c.PackedSize = uint32_t(packed);
    c.UnpackedSize = uint32_t(unpacked);
    c.LocalOffset = uint32_t(info.Position);
    c.ToBytes(h);
    return true;
}

namespace {
// A data descriptor's place and values, found past data of unknown length.
struct TFoundDescriptor {
    int64_t Packed = 0;
    int64_t Unpacked = 0;
    uint32_t Crc = 0;
    int Length = 0;
};

// True at the end of the file, or when the next 4 bytes are a local, central, end or Zip64 end
// signature, in any form ClassifySignature accepts.
bool RecordFollows(const uint8_t* p, int64_t at, int64_t size) {
    if (at == size) return true;  // the archive was cut right behind it
    bool enc = false;
    const uint32_t v = GetLE32(p);
    return ClassifySignature(v, 0, enc) == htLocal || ClassifySignature(v, 1, enc) == htCentral ||
           ClassifySignature(v, 2, enc) == htEnding || v == END64_SIG;
}

// The descriptor is the first place past dataStart that holds a compressed
// size equal to its distance from dataStart (after the signature, when
// there is one, in the 4- or 8-byte form) with the next record or the end
// of the archive right behind it.
bool FindDescriptor(TStream32& s, int64_t dataStart, TFoundDescriptor& d) {
    const int64_t size = s.GetSize();
    // Windows are 1 MiB apart and overlap by 28 bytes: a 4-byte signature, a 20-byte wide body and
    // the next record's 4-byte signature. A candidate near a window's end is therefore still seen
    // whole.
    constexpr int kWindow = 1 << 20, kLook = 28;
    std::vector<uint8_t> buf(size_t(kWindow + kLook));
    for (int64_t base = dataStart; base < size; base += kWindow) {
        const int want = int(std::min<int64_t>(size - base, kWindow + kLook));
        s.SetPosition(base);
        if (s.Read(buf.data(), want) != want) return false;
        // Zeros past a short read keep bytes left over from the previous window from matching.
        std::fill(buf.begin() + want, buf.end(), 0);
        const int last = std::min(want, kWindow);
        for (int i = 0; i < last; ++i) {
            const uint8_t* p = buf.data() + i;
            const int64_t at = base + i, dist = at - dataStart;
            const int64_t left = size - at;
            const bool sig = GetLE32(p) == DESCRIPTOR_SIG;
            // The four forms are tried in this order, and the first match wins: signature with
            // 4-byte sizes, signature with 8-byte sizes, bare 4-byte sizes, bare 8-byte sizes.
            for (int form = 0; form < 4; ++form) {
                const bool withSig = form < 2, wide = form % 2 == 1;
                if (withSig && !sig) continue;
                const int off = withSig ? 4 : 0;
                // The total lengths are 16, 24, 12 and 20 bytes.
                const int length = off + (wide ? 20 : 12);
                // A form is skipped if it runs past the file, or if the window lacks its bytes
                // plus the next 4 bytes and it does not end exactly at the end of the file.
                if (length > left || (length + 4 > want - i && at + length != size)) continue;
                const int64_t packed = wide ? int64_t(GetLE64(p + off + 4)) : int64_t(GetLE32(p + off + 4));
                // Example: 1000 data bytes from dataStart 130. At 1130 a signature, a CRC and a
                // packed size of 1000 match, provided a record starts at 1146.
                if (packed != dist || !RecordFollows(p + length, at + length, size)) continue;
                d.Crc = GetLE32(p + off);
                d.Packed = packed;
                d.Unpacked = wide ? int64_t(GetLE64(p + off + 12)) : int64_t(GetLE32(p + off + 8));
                d.Length = length;
                return true;
            }
        }
    }
    return false;
}
}  // namespace

bool TZipBase::ReadLocalEntry(TStream32& s, uint8_t* h, TCompFileInfo& info, std::string& name) {
    // The header's own offset becomes the entry's Position and LocalOffset.
    const int64_t at = s.Position();
    uint8_t l[30];
    if (s.Read(l, 30) != 30) return false;
    bool enc = false;
    if (ClassifySignature(GetLE32(l), 0, enc) != htLocal) return false;
    if (enc) DecryptHeader(ZipKeys(), l, 26);
    TLocalHeader lh;
    lh.FromBytes(l);
    std::string raw(lh.NameLength, '\0');
    std::vector<uint8_t> extra(lh.ExtraLength);
    if ((!raw.empty() && s.Read(raw.data(), int(raw.size())) != int(raw.size())) ||
        (!extra.empty() && s.Read(extra.data(), int(extra.size())) != int(extra.size())))
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
    if (enc) DecryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
    const int64_t dataStart = s.Position();
    TLocalHeader wide = lh;
    {
        TMemoryStream32 m;
        if (!extra.empty()) m.Write(extra.data(), int(extra.size()));
        m.SetPosition(0);
        ReadExtraField(m, int(extra.size()), HighWords, 0, &wide, nullptr, StrongExtra, AesExtra);
    }
    int64_t packed = Wide(wide.PackedSize, HighWords.PackedHigh);
    int64_t unpacked = Wide(wide.UnpackedSize, HighWords.UnpackedHigh);
    uint32_t crc = lh.Crc;
    // Without a descriptor, the next header follows the data directly.
    int64_t next = dataStart + packed;
    if (lh.Flags & 8) {
        // Written as a stream: the sizes and CRC follow the data.
        TFoundDescriptor d;
        // With flag bit 3 the sizes come from the descriptor, and the next header starts past that
        // descriptor.
        if (!FindDescriptor(s, dataStart, d)) ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
        packed = d.Packed;
        unpacked = d.Unpacked;
        crc = d.Crc;
        next = dataStart + packed + d.Length;
    }
    // A negative size, or data reaching past the file, reports a bad header.
    if (packed < 0 || next > s.GetSize()) ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
    // The stream is left at the next local header for the reading loop.
    s.SetPosition(next);
    // A central header is made from the local one so local-mode entries pass through the same list
    // code. It has no attributes and no comment, and the host byte is 0.
    TCentralHeader c;
    c.VersionMadeBy = 20;
    c.VersionNeeded = lh.VersionNeeded;
    c.Flags = lh.Flags;
    c.Method = lh.Method;
    c.Time = lh.Time;
    c.Date = lh.Date;
    c.Crc = crc;
    c.PackedSize = uint32_t(packed);
    c.UnpackedSize = uint32_t(unpacked);
    c.NameLength = lh.NameLength;
    c.LocalOffset = uint32_t(at);
    c.ToBytes(h);
    info = TCompFileInfo{};
    info.Position = at;
    info.PackedHigh = uint16_t(uint64_t(packed) >> 32);
    info.UnpackedHigh = uint16_t(uint64_t(unpacked) >> 32);
    info.HeadersEnciphered = enc;
    info.EncryptionMethod = EntryEncryption(c, AesExtra);
    // Only the AES field is needed to read the entry; the local forms of the
    // others differ from their directory forms.
    if (AesExtra.Present() && AesExtra.Size >= 7) {
        info.Extra.resize(kAesExtraSize);
        PutLE16(info.Extra.data(), 0x9901);
        PutLE16(info.Extra.data() + 2, 7);
        std::memcpy(info.Extra.data() + 4, AesExtra.Data, 7);
    }
    info.Text = raw;
    name = ZipEntryText(StoredNames, raw, std::string_view(reinterpret_cast<const char*>(extra.data()), extra.size()),
                        c.Flags, 0, TranslateOemChar);
    return true;
}

bool TZipBase::ReadFirstHeader(std::string& name, TStream32& s, TCompHeaderObj&, uint8_t* header) {
    ArcType = DetectArchiveType(s);
    // Fails for kinds without zip records, and for zip kinds that have neither a directory nor
    // local mode.
    if (!KindHas(ArcType, ktZipRecords) || !((ZipFlags & 2) || LocalMode())) return false;
    // Names are learnt before the first header is read so that it is decoded with the settled code
    // page.
    LearnNames(s);
    s.SetPosition(std::max<int64_t>(OffsetStart, 0));
    if (!ReadHeader(header, s, true)) return false;
    name = FEntry.FileName;
    return true;
}

bool TZipBase::ReadHeader(uint8_t* header, TStream32& s, bool) {
    TCompFileInfo info;
    std::string name;
    if (!(LocalMode() ? ReadLocalEntry(s, header, info, name) : ReadCentralEntry(s, header, info, name)))
        return false;
    FillCurrentEntry(name, header, info);
    return true;
}

void TZipBase::FillCurrentEntry(const std::string& name, const uint8_t* raw, const TCompFileInfo& info) {
    TCentralHeader c;
    c.FromBytes(raw);
    FEntry.ClearEntry();
    FEntry.FileName = name;
    // A name that ends in "/" is a folder and is shown with no method name.
    const bool folder = !FEntry.FileName.empty() && FEntry.FileName.back() == '/';
    FEntry.VersionMadeBy = c.VersionMadeBy;
    FEntry.VersionNeeded = c.VersionNeeded;
    FEntry.Encrypted = c.Flags & 1;
    FEntry.PackedSize = Wide(c.PackedSize, info.PackedHigh);
    // The 12-byte header of traditional encryption is not counted: 112 stored bytes show as 100.
    // AES sizes stay as stored.
    if (FEntry.Encrypted && info.EncryptionMethod == emZIP_v2 && FEntry.PackedSize > 11) FEntry.PackedSize -= 12;
    FEntry.UnpackedSize = Wide(c.UnpackedSize, info.UnpackedHigh);
    FEntry.FileCRC = c.Crc;
    FEntry.MethodNumber = c.Method;
    FEntry.MethodName = folder ? std::string() : GetMethodName(c.Method, c.Flags);
    FEntry.ExternalAttr = c.ExternalAttr;
    FEntry.InternalAttr = c.InternalAttr;
    FEntry.CompressionRatio = uint8_t(Ratio64(FEntry.UnpackedSize, FEntry.PackedSize));
    // DOS time in the low word, date in the high word. A zero value leaves FileDate as cleared.
    const uint32_t dt = uint32_t(c.Time) | (uint32_t(c.Date) << 16);
    if (dt > 0) FEntry.FileDate = DosDateTimeToDateTime(dt);
    FEntry.EntryVolume = ArchiveFile;
    FEntry.FileComment.assign(info.Comment.begin(), info.Comment.end());
}

void TZipBase::GetHeaderInfo(const uint8_t* raw, const TCompFileInfo& info, THeaderFields& f) {
    TCentralHeader c;
    c.FromBytes(raw);
    f.Size = Wide(c.UnpackedSize, info.UnpackedHigh);
    f.DosDate = uint32_t(c.Time) | (uint32_t(c.Date) << 16);
    // Only the unpacked size, the DOS date/time and the masked attributes are given.
    f.Attr = MaskAttributes(c.ExternalAttr);
}

TLocalHeader TZipBase::ReadOldLocalHeader(TStream32& old, bool split) {
    uint8_t h[30];
    // A short read during a rewrite is reported as a write error.
    if (!ReadOld(old, split, h, 30)) ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Run);
    bool enc = false;
    if (ClassifySignature(GetLE32(h), 0, enc) != htLocal) ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
    // 26 bytes after the signature are deciphered.
    if (enc) DecryptHeader(ZipKeys(), h, 26);
    TLocalHeader lh;
    lh.FromBytes(h);
    return lh;
}

namespace {
// A Zip64 field in the local header's extra data.
bool HasZip64Field(const std::vector<uint8_t>& extra) {
    // Any record with tag 1 counts. The walk stops when no 4-byte record header fits.
    for (size_t p = 0; p + 4 <= extra.size();) {
        if (GetLE16(&extra[p]) == 1) return true;
        p += 4 + GetLE16(&extra[p + 2]);
    }
    return false;
}
}  // namespace

// Returns the descriptor's length without its optional signature: 0 when flag bit 3 is clear,
// otherwise 12 or 20.
int TZipBase::DescriptorBody(const TLocalHeader& lh, const std::vector<uint8_t>& extra, int64_t packed,
                             int64_t unpacked) {
    // A data descriptor written by another program stays with its entry.
    if (!(lh.Flags & 8)) return 0;
    // A local Zip64 field means 8-byte sizes in the descriptor, however
    // small the entry (streamed Zip64 writers do this).
    const bool wide = packed >= kMax32 || unpacked >= kMax32 || lh.PackedSize == kMax32 || HasZip64Field(extra);
    return wide ? 20 : 12;
}

// Moves past the data and reads 4 bytes, so the stream position changes; CopyEntry restores it
// afterwards. Returns 0, 12, 16, 20 or 24.
int64_t TZipBase::DescriptorAfterData(TStream32& s, bool split, const TLocalHeader& lh,
                                      const std::vector<uint8_t>& extra, int64_t packed, int64_t unpacked) {
    const int body = DescriptorBody(lh, extra, packed, unpacked);
    if (body == 0) return 0;
    // Whether it has its signature is seen only past the data.
    uint8_t d[4] = {};
    bool sig;
    if (split) {
        sig = SkipAcrossVolumes(packed) && ReadAcrossVolumes(d, 4) && GetLE32(d) == DESCRIPTOR_SIG;
    } else {
        s.SetPosition(s.Position() + packed);
        sig = s.Read(d, 4) == 4 && GetLE32(d) == DESCRIPTOR_SIG;
    }
    return (sig ? 4 : 0) + body;
}

// Returns the old entry's full length. For example, name and extra of 10 bytes, 1000 data bytes
// and a 16-byte signed descriptor give 30 + 10 + 1000 + 16 = 1056.
int64_t TZipBase::GetEntrySize(TStream32& old, TStream32&, const uint8_t* raw, const TCompFileInfo& info) {
    TCentralHeader c;
    c.FromBytes(raw);
    // A split set may swap the volume under old while reading on.
    const bool split = IsSplitSource(old);
    const TLocalHeader lh = ReadOldLocalHeader(old, split);
    const int64_t packed = Wide(c.PackedSize, info.PackedHigh);
    const int64_t unpacked = Wide(c.UnpackedSize, info.UnpackedHigh);
    const int64_t names = lh.NameLength + lh.ExtraLength;
    // The extra field is read only for the size of a data descriptor.
    std::vector<uint8_t> extra((lh.Flags & 8) ? lh.ExtraLength : 0);
    const int64_t skip = names - int64_t(extra.size());
    if (split) {
        if (!SkipAcrossVolumes(skip)) ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Run);
    } else {
        old.SetPosition(old.Position() + skip);
    }
    if (!extra.empty() && !ReadOld(old, split, extra.data(), int(extra.size())))
        ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Run);
    // A split read may have moved on to another volume, so the descriptor is probed on the current
    // one rather than on old.
    return 30 + names + packed +
           DescriptorAfterData(split ? *OldVolume() : old, split, lh, extra, packed, unpacked);
}

// Copies an old entry with its name rewritten from FullName, so a renamed entry gets its new name.
// The local and directory Unicode Path fields are replaced, the headers are enciphered again if
// they were before, and the data and any descriptor are copied unchanged.
void TZipBase::CopyEntry(TStream32& old, TStream32& out, TCompHeaderObj& list, int index) {
    auto& item = list.GetItem(index);
    TCompFileInfo& info = item.Info;
    const bool split = IsSplitSource(old);
    TLocalHeader lh = ReadOldLocalHeader(old, split);
    std::vector<uint8_t> oldName(lh.NameLength), extra(lh.ExtraLength);
    if ((!oldName.empty() && !ReadOld(old, split, oldName.data(), int(oldName.size()))) ||
        (!extra.empty() && !ReadOld(old, split, extra.data(), int(extra.size()))))
        ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Run);
    TCentralHeader c;
    c.FromBytes(item.RawHeader.data());
    const int64_t packed = Wide(c.PackedSize, info.PackedHigh);
    const int64_t unpacked = Wide(c.UnpackedSize, info.UnpackedHigh);
    // The data and any data descriptor, which follows the data in the old archive.
    int64_t dataLength = packed;
    // The descriptor's length is found ahead of time, and the position is restored, so that
    // CopyOldBytes moves the data and the descriptor in one run.
    if (!split) {
        const int64_t here = old.Position();
        dataLength += DescriptorAfterData(old, false, lh, extra, packed, unpacked);
        old.SetPosition(here);
    }
    uint16_t nameFlags = 0;
    const std::string name = StoredNameBytes(ToUnixSlashes(item.FullName), nameFlags);
    const std::vector<uint8_t> newExtra = WithUnicodePath(extra, name, nameFlags, info.HeadersEnciphered);
    info.Extra = WithUnicodePath(info.Extra, name, nameFlags, info.HeadersEnciphered);
    // Only the UTF-8 flag bit changes; all other flags stay as the old entry had them.
    lh.Flags = uint16_t((lh.Flags & ~kUtf8Flag) | nameFlags);
    lh.NameLength = uint16_t(name.size());
    lh.ExtraLength = uint16_t(newExtra.size());
    uint8_t h[30];
    lh.ToBytes(h);
    std::string nameOut = name;
    if (info.HeadersEnciphered) {
        // Enciphered headers get their own signature and then encipher the 26 header bytes and the
        // name.
        PutLE32(h, LOCAL_SIG_ENC);
        EncryptHeader(ZipKeys(), h, 26);
        EncryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(nameOut.data()), long(nameOut.size()));
    }
    out.WriteBuffer(h, 30);
    if (!nameOut.empty()) out.WriteBuffer(nameOut.data(), int(nameOut.size()));
    if (!newExtra.empty()) out.WriteBuffer(newExtra.data(), int(newExtra.size()));
    if (split) {
        // A split set: the descriptor's signature is looked for as the bytes arrive.
        if (!CopyAcrossVolumes(out, packed)) ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Run);
        if (const int body = DescriptorBody(lh, extra, packed, unpacked)) {
            uint8_t d[24];
            if (!ReadAcrossVolumes(d, 4)) ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Run);
            // Without a signature, the first 4 bytes already are the CRC, so body − 4 more bytes
            // remain. Body 12 copies 12 bytes in all; with a signature it copies 16.
            const int more = GetLE32(d) == DESCRIPTOR_SIG ? body : body - 4;
            if (!ReadAcrossVolumes(d + 4, more)) ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Run);
            out.WriteBuffer(d, 4 + more);
        }
    } else if (dataLength > 0 && !CopyOldBytes(old, out, dataLength)) {
        return;  // cancelled: the pass discards its output
    }
    // The directory header keeps its sizes and CRC. Only the flags, the name length and the Unix
    // mark follow the rewritten local header.
    c.Flags = lh.Flags;
    c.NameLength = lh.NameLength;
    MarkUnixNameBytes(c, name);
    c.ToBytes(item.RawHeader.data());
    info.Text = name;
}

// ---- writing new entries ----

void TZipBase::InitLocalHeader(uint8_t* header) {
    // Starts each new entry from an empty local header in both FLocal and the 46-byte header
    // buffer.
    FLocal = TLocalHeader{};
    std::memset(header, 0, 46);
    FLocal.ToBytes(header);
}

bool TZipBase::CompressItem(TStream32& newStream, int index, bool& done, TCompHeaderObj& list) {
    // FCur lets CompleteLocalHeader and WriteLocalHeader see whether this entry's headers are
    // enciphered. FWritten stays false until MakeCentralHeader runs.
    FCur = &list.GetFileInfo(index);
    FWritten = false;
    if (CompressMethod() == cmStore) DeflateType = dtDeflateS;
    InitLocalHeader(FHead);
    const bool ok = TCompBase::CompressItem(newStream, index, done, list);
    FCur = nullptr;
    return ok;
}

std::string TZipBase::EncodeEntryName(const std::string& name) {
    // The stored bytes and their flag are kept for CompleteLocalHeader, WriteLocalHeader and
    // MakeCentralHeader, which all run after this.
    FNameBytes = StoredNameBytes(name, FNameFlags);
    return FNameBytes;
}

void TZipBase::CompleteLocalHeader(int64_t packedSize, int64_t size) {
    EntryPacked = packedSize;
    EntryUnpacked = size;
    // Zip64 is decided from the unpacked size alone, through the growth bound, so that it is known
    // before the data is compressed.
    const bool zip64 = LocalNeedsZip64(size);
    const bool aes = (EntryFlags & 1) && IsAes(EntryCipher);
    FLocal = TLocalHeader{};
    // Version needed: 51 with AES, 45 with Zip64, and 20 otherwise.
    FLocal.VersionNeeded = aes ? 51 : zip64 ? 45 : 20;
    FLocal.Flags = uint16_t(EntryFlags | FNameFlags);
    // AES entries carry method 99; their real method goes into the AES field.
    FLocal.Method = aes ? 99 : EntryStored ? 0 : 8;
    FLocal.Time = uint16_t(EntryDosDate);
    FLocal.Date = uint16_t(EntryDosDate >> 16);
    // An empty entry always records CRC 0.
    FLocal.Crc = size == 0 ? 0 : EntryCrc;
    // Saturated sizes send readers to the local Zip64 field that WriteExtraField writes.
    FLocal.PackedSize = zip64 ? kMax32 : uint32_t(packedSize);
    FLocal.UnpackedSize = zip64 ? kMax32 : uint32_t(size);
    FLocal.NameLength = uint16_t(FNameBytes.size());
    // The length must equal what WriteLocalHeader and WriteExtraField write together. Zip64 and
    // AES with no Unicode Path field give 20 + 11 = 31.
    FLocal.ExtraLength = uint16_t((zip64 ? kZip64LocalSize : 0) + (aes ? kAesExtraSize : 0) +
                                  UnicodePathExtra(FNameBytes, FNameFlags, FCur && FCur->HeadersEnciphered).size());
    FLocal.ToBytes(FHead);
}

void TZipBase::WriteLocalHeader(TStream32& s, const std::string& nameBytes) {
    // Header, name and the name's Unicode Path field in one write: it is
    // written twice per entry. The other fields follow (WriteExtraField).
    const bool enciphered = FCur && FCur->HeadersEnciphered;
    const std::vector<uint8_t> path = UnicodePathExtra(nameBytes, FNameFlags, enciphered);
    std::vector<uint8_t> h(30 + nameBytes.size());
    std::memcpy(h.data(), FHead, 30);
    std::memcpy(h.data() + 30, nameBytes.data(), nameBytes.size());
    // An enciphered entry never gets a Unicode Path field, so only the header and the name need
    // enciphering.
    if (enciphered) {
        PutLE32(h.data(), LOCAL_SIG_ENC);
        EncryptHeader(ZipKeys(), h.data(), 26);
        EncryptBlock(ZipKeys(), h.data() + 30, long(nameBytes.size()));
    }
    h.insert(h.end(), path.begin(), path.end());
    s.WriteBuffer(h.data(), int(h.size()));
}

int TZipBase::WriteExtraField(TStream32& s, TCompFileInfo&, bool local) {
    // Directory extras come from info.Extra in ForEachCentralRecord, so only the local form is
    // written here.
    if (!local) return 0;
    uint8_t b[kZip64LocalSize + kAesExtraSize];
    int n = 0;
    // This is the same test as CompleteLocalHeader, on the same EntryUnpacked, so the field
    // matches the length announced there.
    if (LocalNeedsZip64(EntryUnpacked)) {
        PutLE16(b, 1);
        PutLE16(b + 2, 16);
        // Unpacked size first, then packed size: the order of the Zip64 field.
        PutLE64(b + 4, uint64_t(EntryUnpacked));
        PutLE64(b + 12, uint64_t(EntryPacked));
        n = kZip64LocalSize;
    }
    if ((EntryFlags & 1) && IsAes(EntryCipher)) {
        PutAesExtra(b + n, AesStrength(EntryCipher), EntryStored ? 0 : 8);
        n += kAesExtraSize;
    }
    if (n > 0) s.WriteBuffer(b, n);
    return n;
}

std::unique_ptr<TEntryCipher> TZipBase::StartEntryCipher(TStream32& out, const TCompFileInfo& info) {
    // Entries that are not AES encrypted get no cipher object.
    if (!IsAes(info.EncryptionMethod)) return nullptr;
    const int strength = AesStrength(info.EncryptionMethod);
    // Raised errors return once cancelled; the entry must not go on unencrypted.
    const auto fail = [this](const std::string& extended, int code) {
        ReportStatus(ArchiveFile, {code, extended}, "0", TErrorEnds::Run);
        throw E_RAISE(ArcMessage(msg::UserCanceled), msg::UserCanceled);
    };
    const TCryptoCalls* calls = Crypto ? Crypto->Calls() : nullptr;
    if (!calls) fail(Crypto ? Crypto->Name() : "", msg::UnsupportedMethod);
    auto cipher = std::make_unique<TAesEntryCipher>(*calls);
    // The salt length depends on the strength. The salt and the 2-byte password verifier are
    // written ahead of the data, and the cipher's Trailer follows the data.
    std::vector<uint8_t> salt(size_t(TZipAes::SaltLength(strength)));
    uint8_t verifier[2];
    if (!RandomBytes(*Crypto, salt.data(), int(salt.size())) ||
        !cipher->Aes.Init(Password, strength, salt.data(), verifier))
        fail("", msg::ErrorWriting);
    out.WriteBuffer(salt.data(), int(salt.size()));
    out.WriteBuffer(verifier, 2);
    return cipher;
}

// Builds the entry's directory header from the finished local header. The 32-bit sizes go into the
// raw header and the high words into info.
void TZipBase::MakeCentralHeader(int index, uint32_t attr, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    TCompFileInfo& info = item.Info;
    TCentralHeader c;
    c.VersionMadeBy = 20;
    c.VersionNeeded = FLocal.VersionNeeded;
    c.Flags = FLocal.Flags;
    c.Method = FLocal.Method;
    c.Time = FLocal.Time;
    c.Date = FLocal.Date;
    c.Crc = FLocal.Crc;
    c.PackedSize = uint32_t(EntryPacked);
    c.UnpackedSize = uint32_t(EntryUnpacked);
    c.NameLength = FLocal.NameLength;
    c.CommentLength = uint16_t(std::min<size_t>(info.Comment.size(), 65535));
    c.InternalAttr = 0;  // never claims text: we do not look at the data
    c.ExternalAttr = attr;
    MarkUnixNameBytes(c, FNameBytes);
    item.RawHeader.resize(46);
    c.ToBytes(item.RawHeader.data());
    info.PackedHigh = uint16_t(uint64_t(EntryPacked) >> 32);
    info.UnpackedHigh = uint16_t(uint64_t(EntryUnpacked) >> 32);
    info.Text = FNameBytes;
    // Any earlier directory extra is replaced: the AES field first, then the Unicode Path field.
    info.Extra.clear();
    if ((EntryFlags & 1) && IsAes(EntryCipher)) {
        info.Extra.resize(kAesExtraSize);
        PutAesExtra(info.Extra.data(), AesStrength(EntryCipher), EntryStored ? 0 : 8);
    }
    info.Extra = WithUnicodePath(info.Extra, FNameBytes, FNameFlags, info.HeadersEnciphered);
    // Unencrypted entries record emNone, whatever cipher was chosen.
    info.EncryptionMethod = (EntryFlags & 1) ? EntryCipher : emNone;
    FWritten = true;
}

void TZipBase::DoEnd() {
    // Folders and empty files have no data to check.
    if (OnEnd) OnEnd(CurrentFile, FWritten && (EntryUnpacked == 0 || Crc32Register == EntryCrc));
}

// ---- the directory ----

void TZipBase::WriteEmptyEnd(TStream32& s) {
    // An end record with zero entries and no comment: all 22 bytes are zero except the signature.
    uint8_t e[22] = {};
    PutLE32(e, END_SIG);
    s.WriteBuffer(e, 22);
}

uint64_t TZipBase::ForEachCentralRecord(TCompHeaderObj& list, bool ownDisks,
                                        const std::function<bool(const uint8_t*, size_t)>& put) {
    uint64_t count = 0;
    std::vector<uint8_t> rec;
    for (int i = 0; i < list.Count(); ++i) {
        auto& item = list.GetItem(i);
        const TCompFileInfo& info = item.Info;
        // Deleted entries and items without a 46-byte header produce no record.
        if (info.Action == 2 || item.RawHeader.size() < 46) continue;
        TCentralHeader c;
        c.FromBytes(item.RawHeader.data());
        const int64_t unpacked = Wide(c.UnpackedSize, info.UnpackedHigh);
        const int64_t packed = Wide(c.PackedSize, info.PackedHigh);
        std::vector<uint8_t> z64;
        // Appends the value and returns the saturated marker. Values are added in the order
        // unpacked, packed, offset, so packed 5,000,000,000 with offset 100 gives an 8-byte field
        // holding only the packed size.
        auto add64 = [&](int64_t v) {
            uint8_t b[8];
            PutLE64(b, uint64_t(v));
            z64.insert(z64.end(), b, b + 8);
            return kMax32;
        };
        c.UnpackedSize = unpacked >= kMax32 ? add64(unpacked) : uint32_t(unpacked);
        c.PackedSize = packed >= kMax32 ? add64(packed) : uint32_t(packed);
        c.LocalOffset = info.NewPosition >= kMax32 ? add64(info.NewPosition) : uint32_t(info.NewPosition);
        std::vector<uint8_t> extra;
        if (!z64.empty()) {
            uint8_t t[4];
            PutLE16(t, 1);
            PutLE16(t + 2, uint16_t(z64.size()));
            extra.assign(t, t + 4);
            extra.insert(extra.end(), z64.begin(), z64.end());
            c.VersionNeeded = std::max<uint16_t>(c.VersionNeeded, 45);
        }
        // The rebuilt Zip64 field comes before the entry's own extra data.
        extra.insert(extra.end(), info.Extra.begin(), info.Extra.end());
        std::string name = info.Text;
        c.Signature = CENTRAL_SIG;
        c.NameLength = uint16_t(name.size());
        // The extra data and the comment are cut to 65535 bytes, and only that many bytes are
        // copied into the record below.
        c.ExtraLength = uint16_t(std::min<size_t>(extra.size(), 65535));
        c.CommentLength = uint16_t(std::min<size_t>(info.Comment.size(), 65535));
        // A new archive is one file; sets keep each entry's disk.
        c.DiskNumberStart = ownDisks ? info.Disk : 0;
        uint8_t b[46];
        c.ToBytes(b);
        if (info.HeadersEnciphered) {
            PutLE32(b, CENTRAL_SIG_ENC);
            EncryptHeader(ZipKeys(), b, 42);
            EncryptBlock(ZipKeys(), reinterpret_cast<uint8_t*>(name.data()), long(name.size()));
        }
        rec.assign(b, b + 46);
        rec.insert(rec.end(), name.begin(), name.end());
        rec.insert(rec.end(), extra.begin(), extra.begin() + c.ExtraLength);
        rec.insert(rec.end(), info.Comment.begin(), info.Comment.begin() + c.CommentLength);
        // A false return from put stops the walk; the count is the number of records delivered.
        if (!put(rec.data(), rec.size())) return count;
        ++count;
    }
    return count;
}

std::vector<uint8_t> TZipBase::EndRecords(const TDirectoryEnd& d, const std::vector<uint8_t>& comment) {
    std::vector<uint8_t> out;
    // Zip64 end records are needed from 0xFFFF entries on, or when the start or size of the
    // directory reaches 4 GiB. Example: 70,000 entries make the classic counts 0xFFFF.
    const bool wide = d.Count >= 0xFFFF || uint64_t(d.Start) >= kMax32 || d.Size >= kMax32;
    if (wide) {
        TEnding64Header e64;
        // 44 is the 56-byte record minus its 12-byte signature and size field.
        e64.RecordSize = 44;
        e64.VersionMadeBy = 45;
        e64.VersionNeeded = 45;
        e64.DiskNumber = d.LastDisk;
        e64.CentralDirDisk = d.DirDisk;
        e64.EntriesThisDisk = d.OnLastDisk;
        e64.TotalEntries = d.Count;
        e64.CentralDirSize = d.Size;
        e64.CentralDirOffset = uint64_t(d.Start);
        uint8_t b[56];
        e64.ToBytes(b);
        TLocator64 loc;
        loc.End64Disk = d.LastDisk;
        // d.End, the offset just past the directory, is where the Zip64 end record starts.
        loc.End64Offset = uint64_t(d.End);
        loc.TotalDisks = d.LastDisk + 1;
        uint8_t l[20];
        loc.ToBytes(l);
        out.insert(out.end(), b, b + 56);
        out.insert(out.end(), l, l + 20);
    }
    TEndingHeader end;
    end.DiskNumber = uint16_t(d.LastDisk);
    end.CentralDirDisk = uint16_t(d.DirDisk);
    end.EntriesThisDisk = uint16_t(wide ? 0xFFFF : d.OnLastDisk);
    end.TotalEntries = uint16_t(wide ? 0xFFFF : d.Count);
    end.CentralDirSize = wide ? kMax32 : uint32_t(d.Size);
    end.CentralDirOffset = wide ? kMax32 : uint32_t(d.Start);
    const size_t commentLength = std::min<size_t>(comment.size(), 65535);
    end.CommentLength = uint16_t(commentLength);
    uint8_t b[22];
    end.ToBytes(b);
    out.insert(out.end(), b, b + 22);
    out.insert(out.end(), comment.begin(), comment.begin() + long(commentLength));
    return out;
}

bool TZipBase::WriteDirectory(TStream32& out, TCompHeaderObj& list) {
    if (GetCancel()) return false;
    int live = 0;
    for (int i = 0; i < list.Count(); ++i) live += list.GetFileInfo(i).Action != 2 ? 1 : 0;
    // Deleting every entry writes no directory here.
    if (Switch == swDelete && live == 0) return true;  // the bare end record is written instead
    if (FSpanTarget) {
        // The entries sit in the temporary output; they, the directory and
        // the end record go onto the disks in the drive instead.
        TDiskSpanObj span(*this, out, list);
        const bool ok = span.Run();
        FPlacement = ok ? TPlacement::PlacedOk : TPlacement::PlacedFailed;
        return ok;
    }
    const int64_t cdStart = out.Position();
    // Records are gathered and written a large block at a time.
    std::vector<uint8_t> pending;
    // FDirDisk is 0 or more only while CommitComments rewrites a split set, so only then do the
    // entries keep their disks.
    const uint64_t count = ForEachCentralRecord(list, FDirDisk >= 0, [&](const uint8_t* p, size_t n) {
        pending.insert(pending.end(), p, p + n);
        // The pending records are flushed at every 1 MiB.
        if (pending.size() >= (1u << 20)) {
            out.WriteBuffer(pending.data(), int(pending.size()));
            pending.clear();
        }
        return true;
    });
    if (!pending.empty()) out.WriteBuffer(pending.data(), int(pending.size()));
    TDirectoryEnd d;
    d.Count = d.OnLastDisk = count;
    d.Start = cdStart;
    // The end records begin right after the directory.
    d.End = out.Position();
    d.Size = uint64_t(d.End - cdStart);
    // A one-file archive names disk 0; a split set names the disk CommitComments set.
    d.LastDisk = d.DirDisk = uint32_t(std::max(FDirDisk, 0));
    const std::vector<uint8_t> tail = EndRecords(d, list.ArchiveComment);
    out.WriteBuffer(tail.data(), int(tail.size()));
    return true;
}

void TZipBase::ReportNewEntries(TCompHeaderObj& list) {
    if (!OnRead || GetCancel() || Switch == swDelete || CompressedCount == 0) return;
    for (int i = 0; i < list.Count(); ++i) {
        auto& item = list.GetItem(i);
        const TCompFileInfo& info = item.Info;
        // Action 0 marks entries compressed in this pass, which are reported with their new
        // offsets.
        if (info.Action != 0 || item.RawHeader.size() < 46) continue;
        FillCurrentEntry(item.FullName, item.RawHeader.data(), info);
        OnRead(info.NewPosition, i);
    }
}

// ---- comments ----

int TZipBase::LoadComments() {
    FComments = std::make_unique<TCompHeaderObj>();
    FCommentsChanged = false;
    // The object's own kind is accepted even where SupportsComments does not list it.
    if (!SupportsComments(ArcType) && ArcType != FOwnKind) {
        Unsupported();
        return 0;
    }
    // The file's identity is kept so that CommitComments can refuse an archive that changed since.
    FCommentsRead = FileIdentityOf(ArchiveFile);
    TFileStream32 s(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) {
        ReportStatus(ArchiveFile, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return 0;
    }
    const TSwitch saved = Switch;
    // swAdd makes ReadDirectory mark every entry as kept (Action 1).
    Switch = swAdd;
    try {
        ArcType = DetectArchiveType(s);
        ReadDirectory(s, *FComments);
    } catch (const std::exception&) {
        ReportCurrentException(ArchiveFile);
        // A failed read leaves an empty list, so every getter below returns empty.
        FComments->ClearList();
    }
    Switch = saved;
    return FComments->Count();
}

void TZipBase::GetFileComment(int index, std::string& name, std::string& comment) {
    name.clear();
    comment.clear();
    // An out-of-range index, or no loaded list, yields an empty name and comment.
    if (!FComments || index < 0 || index >= FComments->Count()) return;
    name = FComments->GetItem(index).FullName;
    const auto& c = FComments->GetFileInfo(index).Comment;
    comment.assign(c.begin(), c.end());
}

void TZipBase::SetFileComment(int index, const std::string& comment) {
    if (!FComments || index < 0 || index >= FComments->Count()) return;
    std::vector<uint8_t>& old = FComments->GetFileInfo(index).Comment;
    // Comments are cut to 65535 bytes. A change is recorded only when the bytes differ.
    const std::vector<uint8_t> c(comment.begin(), comment.begin() + long(std::min<size_t>(comment.size(), 65535)));
    if (c != old) {
        old = c;
        FCommentsChanged = true;
    }
}

void TZipBase::GetArchiveComment(std::string& comment) {
    comment.clear();
    if (FComments) comment.assign(FComments->ArchiveComment.begin(), FComments->ArchiveComment.end());
}

void TZipBase::SetArchiveComment(const std::string& comment) {
    // An archive comment can be set without loading first, but CommitComments still needs entries
    // read from the archive.
    if (!FComments) FComments = std::make_unique<TCompHeaderObj>();
    const std::vector<uint8_t> c(comment.begin(), comment.begin() + long(std::min<size_t>(comment.size(), 65535)));
    if (c != FComments->ArchiveComment) {
        FComments->ArchiveComment = c;
        FCommentsChanged = true;
    }
}

bool TZipBase::CommitComments() {
    // The list is moved out, so a second commit without a new LoadComments does nothing.
    std::unique_ptr<TCompHeaderObj> items = std::move(FComments);
    FSpanTarget = false;  // comments are rewritten in place, never spanned
    if (!items || !FCommentsChanged || GetCancel()) return false;
    // Entries stay where LoadComments found them only in the archive it
    // read: one that another writer replaced since is left as it is.
    TArchiveLock hold;
    if (!HoldArchive(ArchiveFile, hold)) return false;
    if (!(FileIdentityOf(ArchiveFile) == FCommentsRead)) {
        ReportStatus(ArchiveFile, {msg::ErrorWriting, "The archive changed since its comments were read; nothing was written."},
                     "0", TErrorEnds::Entry);
        return false;
    }
    TFileStream32 in(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!in.IsOpen()) {
        ReportStatus(ArchiveFile, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return false;
    }
    ArcType = DetectArchiveType(in);
    // The directory is rewritten on the last volume of a split set, so it
    // must start there and stay small.
    const bool split = ArcType == atZipMV;
    // A directory and a nonnegative start are needed. A split set also needs its directory on the
    // last disk and fewer than 0xFFFF entries.
    if (!(ZipFlags & 2) || OffsetStart < 0 ||
        (split && (EndingHeader.CentralDirDisk != EndingHeader.DiskNumber || EndingHeader.TotalEntries == 0xFFFF))) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return false;
    }
    // Entries stay byte for byte; only the directory is written anew.
    const int64_t cdStart = OffsetStart;
    TTempFileStream tmp(this, fmCreate, ArchiveFile, GetTempDir());
    if (!tmp.IsOpen()) {
        tmp.DontReplace();
        ReportStatus(ArchiveFile, {msg::ErrorCreating}, "0", TErrorEnds::Entry);
        return false;
    }
    const TSwitch saved = Switch;
    Switch = swAdd;
    // FDirDisk makes ForEachCentralRecord keep each entry's disk and makes the end records name
    // the last disk.
    FDirDisk = split ? EndingHeader.DiskNumber : -1;
    bool ok = true;
    try {
        in.SetPosition(0);
        if (cdStart > 0) tmp.CopyFrom(in, cdStart);
        for (int i = 0; i < items->Count(); ++i)
            items->GetFileInfo(i).NewPosition = items->GetFileInfo(i).Position - (split ? SfxAdjust : 0);
        ok = WriteDirectory(tmp, *items);
    } catch (const std::exception&) {
        ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Entry);
        ok = false;
    }
    Switch = saved;
    FDirDisk = -1;
    if (!ok) {
        // After a failure, DontReplace is called on the temporary file before returning false.
        tmp.DontReplace();
        return false;
    }
    // A failing Finish is reported as a write error.
    if (!tmp.Finish()) {
        ReportStatus(ArchiveFile, {msg::ErrorWriting}, "0", TErrorEnds::Entry);
        return false;
    }
    return true;
}

}  // namespace telvo::arc
