/*
 * Reads, extracts and rewrites LHA archives. TUnLha finds the first header (past an optional
 * 128-byte prefix), learns the code page of the stored names, walks the headers collecting the
 * offsets of admitted entries and then decodes each one by the letter of its method id. TLha adds
 * files as level-0 headers, reads an existing archive into a list that keeps each raw header (its
 * length in the item's extra bytes), copies kept entries under their possibly new names through
 * RenameLhaHeader, and closes the archive with one zero byte. ReadFirstHeader and ReadNextHeader
 * list the archive one header at a time through FListNext.
 */
#include "archive/kinds/lha/lha.h"

#include <algorithm>
#include <cstring>

#include "archive/engine/filescan.h"
#include "archive/kinds/lha/lhakind.h"
#include "archive/engine/messages.h"
#include "archive/engine/entryprops.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// A reader over a header held in memory. The range is checked as count against size - pos so the
// sum cannot overflow: with size 30, pos 25 and count 10, 10 > 5 fails.
TLhaReadAt MemoryReader(const uint8_t* data, size_t size) {
    return [data, size](int64_t pos, uint8_t* buffer, size_t count) {
        if (pos < 0 || size_t(pos) > size || count > size - size_t(pos)) return false;
        std::memcpy(buffer, data + pos, count);
        return true;
    };
}

// Where the first header stands: some archives have a 128-byte prefix
// (a zero byte first), unless a level-2 header of 256 bytes starts there.
int64_t FirstHeaderPos(const TLhaReadAt& readAt, int64_t pos) {
    uint8_t b[22];
    // Byte 20 is the header level and byte 2 the "-" that opens the method id. A level-2 header of
    // 256 bytes stores its size 0x0100 low byte first, so it starts with a zero byte too and must
    // not be skipped.
    if (readAt(pos, b, 1) && b[0] == 0 && !(readAt(pos, b, 22) && b[20] == 2 && b[2] == '-')) pos += 128;
    return pos;
}

constexpr const char* kNameTooLong = "Name too long for the header";
// A level-0 header holds 22 bytes beside the name in a size byte.
constexpr size_t kMaxLevel0Name = 255 - 22;

// The entry's raw header length, kept in the list's extra bytes.
int64_t RawLength(const TCompFileInfo& info) {
    // Fewer than eight extra bytes give 0, which ParseRaw turns down.
    return info.Extra.size() >= 8 ? int64_t(GetLE64(info.Extra.data())) : 0;
}
void SetRawLength(TCompFileInfo& info, size_t n) {
    // The extra bytes are replaced, not appended to.
    info.Extra.assign(8, 0);
    PutLE64(info.Extra.data(), n);
}
// codePage: the archive's learnt code page, in which a link's "name|target" is parted.
bool ParseRaw(const uint8_t* raw, size_t n, TLhaHeader& h, const std::string& codePage) {
    // Null, empty or anything short of a full, well-formed header fails.
    return raw && n > 0 && ReadLhaHeader(MemoryReader(raw, n), 0, h, codePage) == TLhaRead::Ok;
}

// The level-0 and level-1 checksum: the bytes summed modulo 256.
uint8_t HeaderSum(const uint8_t* p, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + p[i]);
    return sum;
}

// One extended header: its type byte and its data, without the trailing size of the header after
// it.
struct TExt {
    uint8_t Type;
    std::string Data;
};

// The extended headers from pos on (size field width w), the first size given.
bool ReadExts(const std::vector<uint8_t>& raw, size_t pos, uint32_t next, int w, std::vector<TExt>& exts) {
    // Each extended header of size next holds the type byte, next - 1 - w data bytes, then w bytes
    // giving the size of the one after; size 0 ends the chain. With w = 2 and next = 5: a type,
    // two data bytes, two size bytes. A size below 1 + w or one running past raw fails.
    while (next != 0) {
        if (next < uint32_t(1 + w) || pos + next > raw.size()) return false;
        exts.push_back({raw[pos], std::string(reinterpret_cast<const char*>(raw.data() + pos + 1), next - 1 - w)});
        const uint8_t* sz = raw.data() + pos + next - w;
        pos += next;
        next = w == 2 ? GetLE16(sz) : GetLE32(sz);
    }
    return true;
}

// The names an entry carries in its extended headers give way to the new one.
void DropNames(std::vector<TExt>& exts) {
    exts.erase(std::remove_if(exts.begin(), exts.end(),
                              [](const TExt& e) { return e.Type == 0x01 || e.Type == 0x02 || e.Type == 0x44 ||
                                                         e.Type == 0x45; }),
               exts.end());
}

void PutSize(std::vector<uint8_t>& b, uint32_t v, int w) {
    // The lowest w bytes of v, low byte first.
    for (int i = 0; i < w; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void AppendExts(std::vector<uint8_t>& b, const std::vector<TExt>& exts, int w) {
    // Each header carries the size of the one after it (data plus type byte plus w), so the last
    // carries 0; the caller writes the first size itself.
    for (size_t i = 0; i < exts.size(); ++i) {
        b.push_back(exts[i].Type);
        b.insert(b.end(), exts[i].Data.begin(), exts[i].Data.end());
        PutSize(b, i + 1 < exts.size() ? uint32_t(exts[i + 1].Data.size() + 1 + size_t(w)) : 0, w);
    }
}
}  // namespace

// Rebuilds a raw header under a new name, keeping all other fields. Level 0 keeps the whole path
// in the name field, level 1 keeps the file part there and the folder in an extended header,
// levels 2 and 3 keep both in extended headers. Fails when the header does not parse or the new
// name does not fit.
bool RenameLhaHeader(const std::vector<uint8_t>& raw, const std::string& nameIn, const std::string& codePage,
                     std::vector<uint8_t>& out) {
    TLhaHeader h;
    if (!ParseRaw(raw.data(), raw.size(), h, codePage)) return false;
    // A link keeps its target behind the name.
    const std::string name = h.IsSymlink && !h.LinkTarget.empty() ? nameIn + "|" + h.LinkTarget : nameIn;
    std::string folder, file = name;
    // A folder entry is all folder and no file part, and its folder part always ends in "/".
    if (h.IsFolder) {
        folder = name;
        file.clear();
        if (!folder.empty() && folder.back() != '/') folder += '/';
    } else if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) {
        folder = name.substr(0, slash + 1);
        file = name.substr(slash + 1);
    }
    // Folder extended headers separate folders with 0xFF: "a/b/" becomes "a\xFFb\xFF".
    std::string folderExt = folder;
    for (char& c : folderExt)
        if (c == '/') c = '\xFF';
    out.clear();
    if (h.Level == 0) {
        // The old name's length, which tells where the fields after the name begin.
        const int n = raw[21];
        const std::string whole = h.IsFolder ? folder : name;
        // The extension area behind the data CRC (os id, Unix fields) stays;
        // a header without the CRC stays without it.
        const size_t tail = h.HasCrc ? raw.size() - size_t(24 + n) : 0;
        // The size byte counts the header minus its first two bytes, so that count, 22 + name +
        // tail, must stay within 255.
        if (22 + whole.size() + tail > 255) return false;
        out.assign(raw.begin(), raw.begin() + 22);
        out[21] = uint8_t(whole.size());
        out.insert(out.end(), whole.begin(), whole.end());
        // Everything after the old name (CRC and extension area) follows the new name unchanged.
        out.insert(out.end(), raw.begin() + 22 + n, raw.end());
        // Size byte and checksum are recomputed last, over bytes 2 on.
        out[0] = uint8_t(out.size() - 2);
        out[1] = HeaderSum(out.data() + 2, out.size() - 2);
        return true;
    }
    if (h.Level == 1) {
        const int n = raw[21];
        // The size byte covers the base header, which ends with the two-byte size of the first
        // extended header.
        const size_t baseEnd = size_t(2 + raw[0]);
        std::vector<TExt> exts;
        if (baseEnd > raw.size() || !ReadExts(raw, baseEnd, GetLE16(raw.data() + baseEnd - 2), 2, exts)) return false;
        DropNames(exts);
        // The new folder goes first; a name without a folder gets no folder header.
        if (!folderExt.empty()) exts.insert(exts.begin(), {0x02, folderExt});
        // Base: fields, name, data CRC, os id and whatever else stood there, next size.
        const size_t tail = baseEnd - 2 - size_t(24 + n);
        if (22 + file.size() + tail + 2 > 255) return false;
        out.assign(raw.begin(), raw.begin() + 22);
        out[21] = uint8_t(file.size());
        out.insert(out.end(), file.begin(), file.end());
        // CRC and extension area, up to but not including the old first extended size, which is
        // written anew.
        out.insert(out.end(), raw.begin() + 22 + n, raw.begin() + long(baseEnd) - 2);
        // Type byte, data and the two-byte next size make up the first extended header.
        PutSize(out, exts.empty() ? 0 : uint32_t(exts[0].Data.size() + 3), 2);
        const size_t extStart = out.size();
        AppendExts(out, exts, 2);
        // The size byte and checksum count only the base header, not the extended headers behind
        // it.
        out[0] = uint8_t(extStart - 2);
        // The packed size of a level-1 header counts its extended headers.
        PutLE32(out.data() + 7, uint32_t(uint64_t(h.Packed) + (out.size() - extStart)));
        out[1] = HeaderSum(out.data() + 2, extStart - 2);
        return true;
    }
    // Levels 2 and 3: every name in extended headers, the header CRC in the
    // common header (type 0), which is put first.
    const int w = h.Level == 2 ? 2 : 4;
    // The first extended header starts at byte 26 (level 2) or 32 (level 3), with its size field
    // just before it.
    const size_t first = h.Level == 2 ? 26 : 32;
    std::vector<TExt> exts;
    if (!ReadExts(raw, first, w == 2 ? GetLE16(raw.data() + first - 2) : GetLE32(raw.data() + first - 4), w, exts))
        return false;
    DropNames(exts);
    // The common header is kept with its other data; a header without one gets one with two zero
    // bytes.
    auto common = std::find_if(exts.begin(), exts.end(), [](const TExt& e) { return e.Type == 0x00; });
    TExt crcExt{0x00, std::string(2, '\0')};
    if (common != exts.end()) {
        crcExt = *common;
        if (crcExt.Data.size() < 2) crcExt.Data.resize(2, '\0');
        exts.erase(common);
    }
    // The CRC field is zero while the CRC is computed over the header.
    crcExt.Data[0] = crcExt.Data[1] = '\0';
    // Order: common header, file name (written even when empty, as for a folder), then the folder.
    std::vector<TExt> named = {crcExt, {0x01, file}};
    if (!folderExt.empty()) named.push_back({0x02, folderExt});
    exts.insert(exts.begin(), named.begin(), named.end());
    out.assign(raw.begin(), raw.begin() + long(first) - w);
    PutSize(out, uint32_t(exts[0].Data.size() + 1 + size_t(w)), w);
    AppendExts(out, exts, w);
    if (w == 2) {
        // A size whose low byte is 0 would read as the end mark: one byte more.
        if ((out.size() & 0xFF) == 0) out.push_back(0);
        if (out.size() > 0xFFFF) return false;
        // Level 2 keeps the total header size at byte 0, level 3 at byte 24.
        PutLE16(out.data(), uint16_t(out.size()));
    } else {
        PutLE32(out.data() + 24, uint32_t(out.size()));
    }
    const uint16_t crc = uint16_t(UpdateCrc16(0, out.data(), long(out.size())));
    // The CRC goes into the first two data bytes of the common header, right after its type byte
    // (byte 27 for level 2).
    PutLE16(out.data() + first + 1, crc);
    return true;
}

TUnLha::TUnLha() = default;

void TUnLha::ProcessArchive(TStream32* stream, int) {
    // Without a stream nothing is listed or extracted.
    if (!stream) return;
    TStream32& s = *stream;
    const TLhaReadAt readAt = StreamReadAt(s);
    int64_t pos = FirstHeaderPos(readAt, OffsetStart > 0 ? OffsetStart : 0);
    FEntries.clear();
    // Names are learned before any header is read so that every name is decoded in the same code
    // page.
    LearnLhaNames(readAt, pos, StoredNames);
    const int64_t size = s.GetSize();
    while (!GetCancel() && pos < size) {
        TLhaHeader h;
        const TLhaRead r = ReadLhaHeader(readAt, pos, h, StoredNames.CodePage());
        if (r == TLhaRead::End) break;
        // A damaged header ends the scan; the entries admitted before it are still extracted
        // below.
        if (r == TLhaRead::Bad) {
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
            break;
        }
        const std::string name = LhaEntryName(StoredNames, h, TranslateOemChar);
        if (AdmitEntry(*this, name, h.Unpacked, h.DosTime)) FEntries.push_back(pos);
        // Only forward steps are taken, so a header pointing back cannot loop the scan.
        if (h.Next <= pos) break;
        pos = h.Next;
    }
    // Extraction starts only when the whole scan is done, from the recorded offsets.
    ExtractEach(*this, FEntries, [&](int64_t at) { ExtractEntry(s, at); });
}

void TUnLha::ExtractEntry(TStream32& s, int64_t pos) {
    TLhaHeader h;
    // The header is read again at its offset, as only offsets were kept by the scan.
    if (ReadLhaHeader(StreamReadAt(s), pos, h, StoredNames.CodePage()) != TLhaRead::Ok) {
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        return;
    }
    StoredName = LhaEntryName(StoredNames, h, TranslateOemChar);
    if (!SetCurrentFile(StoredName)) return;
    const char letter = h.Letter();
    FileTotal = h.Unpacked;
    // An entry the caller turns down is stepped over by its packed size.
    if (!BeginFile(h.IsFolder)) {
        SkipEntry(h.Packed);
        return;
    }
    if (h.IsSymlink) {
        // Its target is read from the name; there is no data to check.
        // The target is decoded as the name it points at, so the link resolves.
        const std::string target =
            StoredNames.Decode(h.LinkTarget, h.NameIsUnicode ? TNameDecoder::nfUtf8 : 0, TranslateOemChar);
        // Only file output creates the link; a failure counts the entry as not written and ends it
        // as failed.
        if (IsFileOutput() && !MakeSymbolicLink(CurrentFile, target)) {
            --FEntriesWritten;
            if (OnEnd) OnEnd(CurrentFile, false);
            return;
        }
        Crc16Register = 0;
        EndFile(16, 0);
        return;
    }
    // A folder's data, if any, are its extended attributes.
    if (h.IsFolder) {
        // Folders are created only for file output when stored folders are wanted; their data are
        // not read.
        if (IsFileOutput() && CreateStoredDirs && !CurrentFile.empty()) CreateOutputFolder(CurrentFile);
        return;
    }
    // The whole method id counts ("-lz5-" and "-pm1-" are other codecs).
    if (letter == 0 || letter == 'd') {
        ReportStatus(IsFileOutput() ? CurrentFile : StoredName, {msg::UnsupportedMethod, h.Method}, VolumeName, TErrorEnds::Entry);
        --FEntriesWritten;
        return;
    }
    std::unique_ptr<TStream32> out;
    if (!OpenOutput(out, CurrentFile, h.Packed)) {
        --FEntriesWritten;
        return;
    }
    // The decoder reads from the first data byte.
    s.SetPosition(h.DataPos);
    Crc16Register = 0;
    bool ok = false;
    TEntryRecord rec;
    rec.PackedSize = h.Packed;
    rec.Size = h.Unpacked;
    // Stored data must be exactly as long unpacked as packed. Letters 4 to 7 share one decoder set
    // up differently; any other letter leaves ok false.
    ok = DecodeStep([&] {
        switch (letter) {
            case '0':
                ok = h.Packed == h.Unpacked && UnStore(s, out.get(), h.Packed, false, 16) == 0;
                break;
            case '1':
                ok = DecodeLh1(*this, s, out.get(), rec);
                break;
            case '4':
                LzhSetup(*this, 16, 12, 4, 3);
                ok = LzhDecode(*this, s, out.get(), rec);
                break;
            case '5':
                LzhSetup(*this, 16, 13, 4, 3);
                ok = LzhDecode(*this, s, out.get(), rec);
                break;
            case '6':
                LzhSetup(*this, 16, 15, 5, 5);
                ok = LzhDecode(*this, s, out.get(), rec);
                break;
            case '7':
                LzhSetup(*this, 16, 16, 5, 6);
                ok = LzhDecode(*this, s, out.get(), rec);
                break;
            default:
                break;
        }
        return ok;
    });
    // Data that could not be decoded (another program's codec under the
    // same id, say) leave no file that would pass for the entry.
    // A header without a CRC has nothing to check the data against.
    FinishDecodedEntry(out, h.Level >= 2 ? 0x20 : h.Attr, h.DosTime, ok, 16,
                       h.HasCrc ? h.Crc : Crc16Register & 0xFFFF, false);
}

// ---- TLha ----------------------------------------------------------------

TLha::TLha() {
    // Store and two LZH methods are offered, the larger-window one by default.
    FOwnDefaultExt = ".lha";
    SetDefaultExt("");
    FSupportedMethods = (1u << cmStore) | (1u << cmFrozen5) | (1u << cmFrozen6);
    SetCompressMethod(cmFrozen6);
    ArcType = atLha;
}

void TLha::SetArchiveFile(const std::string& name) {
    TCompBase::SetArchiveFile(name);
    // A new archive file starts with no learned code page and names written as they are.
    StoredNames.Reset();
    FCodePageNames = false;
    if (ArchiveIsNew) ArcType = atLha;
}

void TLha::SetArcType(TArcType) {
    // The type asked for is ignored: this component writes only one type.
    ArcType = atLha;
    ApplyDefaultExt();
}

bool TLha::CompressFile(TStream32& out, int index, TCompHeaderObj& list) {
    auto& item = list.GetItem(index);
    // A trailing "/" in the full name marks a folder.
    const bool isFolder = !item.FullName.empty() && item.FullName.back() == '/';
    std::string stored = ToUnixSlashes(EntryStoredName);
    while (!stored.empty() && stored[0] == '/') stored.erase(0, 1);
    // A folder is stored with a trailing "/", which is dropped again for the name reported after
    // writing.
    if (isFolder && (stored.empty() || stored.back() != '/')) stored += '/';
    const std::string nameBytes = EncodeEntryName(stored);
    // The limit is taken on the encoded bytes, as those fill the one-byte name length.
    if (nameBytes.size() > kMaxLevel0Name) {
        // Cutting it would store another file's name.
        ReportStatus(stored, {msg::InvalidFileName, kNameTooLong}, "0", TErrorEnds::Entry);
        return false;
    }
    TFindData fd;
    {
        // The file's attributes and time are looked up by its folder and its name.
        const std::string path = isFolder ? RemoveBackslash(item.FullName) : item.FullName;
        const size_t slash = path.find_last_of('/');
        if (!GetFindData(path.substr(0, slash == std::string::npos ? 0 : slash),
                         slash == std::string::npos ? path : path.substr(slash + 1), fd)) {
            ReportStatus(item.FullName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
            return false;
        }
    }
    EntryDosDate = GetDateToStore(FileTimeToDosDateTime(fd.ModTime));
    std::unique_ptr<TFileStream32> src;
    int64_t size = 0;
    if (!isFolder) {
        src = std::make_unique<TFileStream32>(item.FullName, fmOpenRead | fmShareDenyNone);
        if (!src->IsOpen()) {
            ReportStatus(item.FullName, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
            return false;
        }
        size = src->GetSize();
        // Sizes that do not fit the header's 32-bit fields are turned down there.
        if (!FitsHeaderSize(item.FullName, size)) return false;
    }
    // Level 0: size, sum, method, packed, unpacked, date, attribute, level,
    // name length, name, data CRC.
    std::vector<uint8_t> h(24 + nameBytes.size(), 0);
    h[0] = uint8_t(h.size() - 2);
    const bool store = isFolder || size == 0 || CompressMethod() == cmStore || IsStoredType(item.FullName);
    char letter = isFolder ? 'd' : store ? '0' : CompressMethod() == cmFrozen5 ? '5' : '6';
    // The method id is written with letter 0 for now; byte 5 gets the real letter once the data
    // are written.
    std::memcpy(h.data() + 2, "-lh0-", 5);
    // Unpacked size at 11, DOS date at 15, attribute at 19, level 0 at 20, name length at 21.
    PutLE32(h.data() + 11, uint32_t(size));
    PutLE32(h.data() + 15, EntryDosDate);
    h[19] = uint8_t(isFolder ? faDirectory : fd.Attr);
    h[20] = 0;
    h[21] = uint8_t(nameBytes.size());
    std::memcpy(h.data() + 22, nameBytes.data(), nameBytes.size());
    const int64_t start = out.Position();
    // This first copy of the header only reserves its room; it is written again below with packed
    // size, method, CRC and checksum filled in.
    out.WriteBuffer(h.data(), int(h.size()));
    const int64_t dataStart = out.Position();
    FileTotal = size;
    Crc16Register = 0;
    bool ok = true;
    if (letter == '5' || letter == '6') {
        bool unpackable = false;
        ok = LzhEncode(*this, *src, out, letter == '5' ? 13 : 14, 16, unpackable);
        EntryCrc = Crc16Register & 0xFFFF;
        if (ok && unpackable) {
            // Not smaller packed: the data goes in as it is.
            out.SetSize(dataStart);
            out.SetPosition(dataStart);
            src->SetPosition(0);
            letter = '0';
        }
    }
    if (ok && letter == '0') {
        EntryCrc = 0;
        if (src) ok = StoreFile(*src, out, 16);
    }
    if (!ok || GetCancel()) {
        // A half entry would derail every reader.
        out.SetSize(start);
        out.SetPosition(start);
        if (!GetCancel()) ReportStatus(item.FullName, {msg::ErrorReading}, "0", TErrorEnds::Entry);
        return false;
    }
    const int64_t end = out.Position();
    // The header is completed and written over its placeholder, then writing goes on from the end
    // of the data.
    h[5] = uint8_t(letter);
    PutLE32(h.data() + 7, uint32_t(end - dataStart));
    PutLE16(h.data() + 22 + nameBytes.size(), uint16_t(EntryCrc));
    h[1] = HeaderSum(h.data() + 2, h.size() - 2);
    out.SetPosition(start);
    out.WriteBuffer(h.data(), int(h.size()));
    out.SetPosition(end);
    // The item keeps its header and its length, for copying and for reporting it later.
    item.RawHeader = h;
    SetRawLength(item.Info, h.size());
    EntryStoredName = isFolder ? stored.substr(0, stored.size() - 1) : stored;
    EntryPacked = end - dataStart;
    EntryUnpacked = size;
    FWritten = true;
    return true;
}

std::string TLha::EncodeEntryName(const std::string& name) {
    const std::string slashed = ToUnixSlashes(name);
    // Code-page encoding is used only once an archive read in has held a name that is not UTF-8.
    if (!TranslateOemChar || !FCodePageNames) return slashed;
    // Names written in one archive are read back in one code page: the one
    // its other names are in. A name it cannot hold is kept whole.
    std::string out;
    return EncodeInCodePage(StoredNames.CodePage(), slashed, out) ? out : slashed;
}

void TLha::DoEnd() {
    if (OnEnd) OnEnd(CurrentFile, FWritten);
    // The flag is cleared so each entry reports its own outcome.
    FWritten = false;
}

void TLha::ReadDirectory(TStream32& s, TCompHeaderObj& list) {
    const TLhaReadAt readAt = StreamReadAt(s);
    int64_t pos = FirstHeaderPos(readAt, std::max<int64_t>(OffsetStart, 0));
    // Entries are named as the lister names them, so one is found by the
    // name it is shown under.
    LearnLhaNames(readAt, pos, StoredNames);
    const int64_t size = s.GetSize();
    while (!GetCancel() && pos < size) {
        TLhaHeader h;
        const TLhaRead r = ReadLhaHeader(readAt, pos, h, StoredNames.CodePage());
        if (r == TLhaRead::End) break;
        // A damaged header or one that does not step forward ends the whole run, before anything
        // is written.
        if (r == TLhaRead::Bad || h.Next <= pos) {
            // Writing on would lose what lies behind the damage.
            ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
            return;
        }
        // The raw header runs from the header start to the first data byte.
        std::vector<uint8_t> raw(size_t(h.DataPos - pos));
        if (!readAt(pos, raw.data(), raw.size())) ReportStatus(ArchiveFile, {msg::BadFileHeader}, "0", TErrorEnds::Run);
        const std::string name = EntryName(h);
        // One name or link target that is not UTF-8 is enough to write new names in the code page.
        if (!IsUtf8(h.NameIsUnicode ? h.CodePagePart : h.Name) || !IsUtf8(h.LinkTarget)) FCodePageNames = true;
        TCompFileInfo info;
        info.Position = pos;
        info.Text = name;
        SetRawLength(info, raw.size());
        // Action 2 marks entries matched for deletion, 1 those kept.
        info.Action =
            Switch == swDelete && MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, nullptr) ? 2 : 1;
        // The total counts header and data of every entry.
        ArchiveTotal += int64_t(raw.size()) + h.Packed;
        list.AddItem(info, name, int(raw.size()), 0, raw.data());
        pos = h.Next;
    }
}

int64_t TLha::GetEntrySize(TStream32&, TStream32&, const uint8_t* raw, const TCompFileInfo& info) {
    TLhaHeader h;
    const int64_t n = RawLength(info);
    // An entry is its header plus its packed data; a header that does not parse gives 0.
    return ParseRaw(raw, size_t(n), h, StoredNames.CodePage()) ? n + h.Packed : 0;
}

void TLha::CopyEntry(TStream32& old, TStream32& out, TCompHeaderObj& list, int index) {
    auto& item = list.GetItem(index);
    TLhaHeader h;
    const size_t n = size_t(RawLength(item.Info));
    if (!ParseRaw(item.RawHeader.data(), std::min(n, item.RawHeader.size()), h, StoredNames.CodePage())) return;
    // The header is renamed to the item's current name, which may differ from the stored one.
    std::vector<uint8_t> raw(item.RawHeader.begin(), item.RawHeader.begin() + long(n));
    std::vector<uint8_t> renamed;
    if (RenameLhaHeader(raw, EncodeEntryName(item.FullName), StoredNames.CodePage(), renamed)) {
        raw = renamed;
    } else {
        // Kept under its old name rather than lost.
        ReportStatus(item.FullName, {msg::InvalidFileName, kNameTooLong}, "0", TErrorEnds::Entry);
        // The item gets back its stored name to match the header written.
        item.FullName = item.Info.Text;
    }
    out.WriteBuffer(raw.data(), int(raw.size()));
    // The data follow the old header, and are copied without change.
    old.SetPosition(item.Info.Position + int64_t(n));
    CopyOldBytes(old, out, h.Packed);
    // The item keeps the header as written, so later steps see the new name.
    item.RawHeader = raw;
    SetRawLength(item.Info, raw.size());
}

bool TLha::WriteDirectory(TStream32& out, TCompHeaderObj&) {
    if (GetCancel()) return false;
    const uint8_t endMark = 0;
    // One zero byte after the last entry ends the archive.
    out.WriteBuffer(&endMark, 1);
    return true;
}

void TLha::GetHeaderInfo(const uint8_t* raw, const TCompFileInfo& info, THeaderFields& f) {
    TLhaHeader h;
    if (!ParseRaw(raw, size_t(RawLength(info)), h, StoredNames.CodePage())) return;
    f.Size = h.Unpacked;
    f.DosDate = h.DosTime;
    // Level-2 and later headers carry no DOS attribute, so folder or archive is derived from the
    // folder flag.
    f.Attr = h.Level >= 2 ? (h.IsFolder ? faDirectory : faArchive) : h.Attr;
}

void TLha::FillEntry(const std::string& name, const std::vector<uint8_t>& raw) {
    // The entry is cleared first, so a header that does not parse leaves it empty.
    FEntry.ClearEntry();
    TLhaHeader h;
    if (!ParseRaw(raw.data(), raw.size(), h, StoredNames.CodePage())) return;
    FEntry.FileName = name;
    FEntry.PackedSize = h.Packed;
    FEntry.UnpackedSize = h.Unpacked;
    FEntry.FileDate = DosDateTimeToDateTime(h.DosTime);
    // The method number is the fourth character of the method id, as '5' in "-lh5-".
    FEntry.MethodNumber = uint8_t(h.Method[3]);
    FEntry.MethodName = GetMethodName(FEntry.MethodNumber, 0);
    FEntry.VersionMadeBy = FEntry.VersionNeeded = 350;
    FEntry.FileCRC = h.Crc;
    FEntry.ExternalAttr = h.Level >= 2 ? 0 : h.Attr;
    FEntry.CompressionRatio = uint8_t(Ratio64(FEntry.UnpackedSize, FEntry.PackedSize));
    FEntry.EntryVolume = ArchiveFile;
}

void TLha::ReportNewEntries(TCompHeaderObj& list) {
    if (!OnRead || GetCancel()) return;
    int n = 0;
    for (int i = 0; i < list.Count(); ++i) {
        auto& item = list.GetItem(i);
        // Deleted entries and entries without a kept header are not reported; n counts only the
        // reported ones.
        if (item.Info.Action == 2 || item.RawHeader.empty()) continue;
        const size_t len = std::min(item.RawHeader.size(), size_t(RawLength(item.Info)));
        FillEntry(item.FullName, std::vector<uint8_t>(item.RawHeader.begin(), item.RawHeader.begin() + long(len)));
        OnRead(item.Info.NewPosition, ++n);
    }
}

std::string TLha::EntryName(const TLhaHeader& h) const { return LhaEntryName(StoredNames, h, TranslateOemChar); }

bool TLha::ReadFirstHeader(std::string& name, TStream32& s, TCompHeaderObj&, uint8_t*) {
    // Listing starts at the first header, past any prefix, with names learned first as in
    // extraction.
    FListNext = FirstHeaderPos(StreamReadAt(s), std::max<int64_t>(OffsetStart, 0));
    LearnLhaNames(StreamReadAt(s), FListNext, StoredNames);
    return ReadNextHeader(name, s, true);
}

bool TLha::ReadNextHeader(std::string& name, TStream32& s, bool) {
    // -1 marks a listing that has ended or met a bad header.
    if (FListNext < 0) return false;
    const TLhaReadAt readAt = StreamReadAt(s);
    TLhaHeader h;
    // A bad header or one that does not step forward ends the listing for good.
    if (ReadLhaHeader(readAt, FListNext, h, StoredNames.CodePage()) != TLhaRead::Ok || h.Next <= FListNext) {
        FListNext = -1;
        return false;
    }
    std::vector<uint8_t> raw(size_t(h.DataPos - h.Pos));
    if (!readAt(h.Pos, raw.data(), raw.size())) return false;
    name = EntryName(h);
    FillEntry(name, raw);
    // The stream is left at the start of the header just listed.
    s.SetPosition(h.Pos);
    FListNext = h.Next;
    return true;
}

}  // namespace telvo::arc
