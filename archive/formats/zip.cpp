/*
 * Rewrites zip and jar archives. It reads the existing central directory into Items and then
 * either marks entries for removal or merges newly scanned files over them. Everything is written
 * to a temporary stream: the self-extractor stub, each entry either copied byte for byte or
 * compressed (deflate or store, with optional ZipCrypto or AES), and then a new central directory
 * with zip64 records where needed. Item.Status decides how each entry is handled, and NewOffset
 * and Written, set while entries are written, feed WriteDirectory. The comment functions reuse
 * ReadDirectory and WriteDirectory to rewrite only the directory.
 */
#include "archive/formats/zip.h"

#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/engine/zipcrypt.h"
#include "archive/formats/zipaes.h"

namespace telvo::arc {

// Built once on first use. CompressItem compares these upper-cased with the upper-cased extension
// of each name.
const std::vector<std::string>& DefaultStoreFilesOfType() {
    static const std::vector<std::string> list = {
        ".ACE", ".ARC", ".ARJ", ".BH", ".CAB", ".ENC", ".GZ", ".HA", ".JAR", ".LHA", ".LZH", ".PAK",
        ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ", ".UUE", ".UU", ".WAR", ".XXE", ".Z", ".ZIP", ".ZOO"};
    return list;
}

// Offset is the entry's position in the old archive, including SfxAdjust. NewOffset is its
// position in the output. Only items with Written set and Status other than 2 reach the new
// directory.
struct TZipBase::Item {
    int Status = 1;  // 0 to compress, 1 copied, 2 left out
    std::string Name;
    std::string SourcePath;
    int64_t SourceSize = 0;
    uint32_t SourceAttr = 0;
    uint32_t SourceDate = 0;
    bool Folder = false;
    TCentralHeader Central;
    std::string RawName, Extra, Comment;
    int64_t Packed = 0, Unpacked = 0, Offset = 0, NewOffset = 0;
    bool Written = false;
    bool Enciphered = false;  // headers and name in the enciphered-header form
};

namespace {
constexpr int kBlock = 65536;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
// Zip64 is decided from the source size before any data is written. The local header is rewritten
// in place, so its extra length must be fixed up front.
constexpr int64_t kZip64Threshold = 0xFFFF0000LL;  // room for deflate's growth

// Each char is cast to uint8_t before tolower or toupper, so bytes of 0x80 and above are never
// passed as negative values.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// The stored form of a name: CP437 when it converts both ways, else UTF-8
// with flag bit 11.
std::string StoredNameBytes(const std::string& name, bool translate, uint16_t& flags) {
    // Pure ASCII returns unchanged and leaves flags alone. Otherwise the CP437 form is used only
    // when it converts back to the same UTF-8.
    bool ascii = true;
    for (char c : name) ascii &= uint8_t(c) < 0x80;
    if (ascii) return name;
    if (translate) {
        const std::string oem = Utf8ToCp437(name);
        if (Cp437ToUtf8(oem) == name) return oem;
    }
    // flags is only ever or-ed here, so the caller must pass it in at zero.
    flags |= 0x0800;
    return name;
}

// The extra field without the records this writer rebuilds.
std::string StripRebuiltTags(const std::string& extra) {
    // Walks the tag-and-size records. A record that runs past the end stops the walk, dropping it
    // and everything after it. Tag 1, the zip64 record, is rebuilt by WriteDirectory when needed.
    std::string out;
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        const uint16_t tag = GetLE16(reinterpret_cast<const uint8_t*>(extra.data() + p));
        const uint16_t size = GetLE16(reinterpret_cast<const uint8_t*>(extra.data() + p + 2));
        if (p + 4 + size > extra.size()) break;
        if (tag != 1 && tag != 100) out.append(extra, p, 4 + size);
        p += 4 + size;
    }
    return out;
}

// The archive up to the end of its end record, for detection, whose search
// window does not reach an end record behind a comment of more than 32 KB.
class TCutView : public TStream32 {
public:
    // Reads are clamped at FSize, writes are refused, and end-relative seeks count from FSize. The
    // underlying stream is used through a reference and must outlive the view.
    TCutView(TStream32& s, int64_t size) : FS(s), FSize(size) {}
    int Read(void* b, int n) override {
        const int64_t left = FSize - FS.Position();
        return left <= 0 ? 0 : FS.Read(b, int(std::min<int64_t>(n, left)));
    }
    int Write(const void*, int) override { return 0; }
    int64_t Seek(int64_t o, TSeekOrigin origin) override {
        return origin == soEnd ? FS.Seek(FSize + o, soBeginning) : FS.Seek(o, origin);
    }
    int64_t GetSize() override { return FSize; }

private:
    TStream32& FS;
    int64_t FSize;
};

int64_t FindFarEndRecord(TStream32& s) {
    const int64_t size = s.GetSize();
    // The search covers the largest possible comment plus the 22-byte record. For example, a
    // 100000-byte file is searched from 34443.
    const int64_t from = std::max<int64_t>(0, size - 65535 - 22);
    std::vector<uint8_t> b(size_t(size - from));
    s.SetPosition(from);
    if (s.Read(b.data(), int(b.size())) != int(b.size())) return -1;
    for (int64_t i = int64_t(b.size()) - 22; i >= 0; --i)
        if (GetLE32(b.data() + i) == END_SIG && from + i + 22 + GetLE16(b.data() + i + 20) == size) return from + i;
    return -1;
}

// Writes exactly; remembers a short write.
struct Out {
    TStream32& s;
    bool& failed;
    bool Put(const void* b, int n) {
        if (failed) return false;
        int w = 0;
        try {
            w = s.Write(b, n);
        } catch (...) {
            w = -1;
        }
        if (w != n) failed = true;
        return !failed;
    }
    bool Put(const std::string& b) { return Put(b.data(), int(b.size())); }
};
}  // namespace

TZipBase::TZipBase() {
    SetZipCmntBufSize(32000);
    TranslateOemChar = true;
}

TZipBase::~TZipBase() = default;

TJar::TJar() {
    DefaultExt = ".jar";
    FOwnKind = atJar;
}

// DefaultExt is added only when the last path component has no dot. A dot in a folder name, as in
// "d.v/arc", does not count.
void TZipBase::SetArchiveFile(const std::string& name) {
    std::string n = ToUnixSlashes(name);
    const size_t slash = n.find_last_of('/');
    const size_t dot = n.find_last_of('.');
    if (!n.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash))) n += DefaultExt;
    ArchiveFile = n;
    if (FileExists(n)) {
        TRegisterArc::SetArchiveFile(n);
        ArchiveFile = n;
    } else {
        ArcType = FOwnKind;
    }
}

// The argument is ignored. The kind is always this writer's own, and any extension in the last
// component is replaced by DefaultExt.
void TZipBase::SetArcType(TArcType) {
    ArcType = FOwnKind;
    if (ArchiveFile.empty()) return;
    const size_t slash = ArchiveFile.find_last_of('/');
    const size_t dot = ArchiveFile.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ArchiveFile.resize(dot);
    ArchiveFile += DefaultExt;
}

// A missing or writable file passes. Otherwise the handler must agree, after which the owner write
// bit is added; the chmod result is not checked.
bool TZipBase::CheckWriteable() {
    if (!FileExists(ArchiveFile) || IsFileWriteable(ArchiveFile)) return true;
    if (!OnNonWriteableArchive) {
        DoError(ArchiveFile, "OnNonWriteableArchive", "0", msg::EventNotAssigned);
        return false;
    }
    bool write = false;
    OnNonWriteableArchive(ArchiveFile, write);
    if (!write) return false;
    struct stat st {};
    if (::stat(ArchiveFile.c_str(), &st) == 0) ::chmod(ArchiveFile.c_str(), st.st_mode | S_IWUSR);
    return true;
}

bool TZipBase::WriteError() {
    DoError(ArchiveFile, "", "0", msg::ErrorWriting);
    return false;
}

bool TZipBase::ReadDirectory(TStream32& s, std::vector<Item>& items, int64_t& stubEnd, std::string& comment) {
    TArcType kind = DetectArchiveType(s);
    stubEnd = 0;
    // Large archives get a backward search for an end record that the normal detection window
    // misses. Detection then runs again through a view that ends at that record.
    if (!(ZipFlags & 2) && s.GetSize() > 32768) {
        const int64_t end = FindFarEndRecord(s);
        if (end > 0) {
            TCutView view(s, end + 22);
            kind = DetectArchiveType(view);
            EndOfDirPos = end + 22;
        }
    }
    // A file of exactly 22 bytes that is not detected counts as the empty archive: success with no
    // items.
    if (kind == atNA && s.GetSize() == 22) return true;  // the empty end record
    // Anything other than a zip-family type with ZipFlags bit value 2 set is refused.
    if (!IsZipFamily(kind) || !(ZipFlags & 2)) {
        DoError(ArchiveFile, "", "0", msg::UnsupportedArcType);
        return false;
    }
    comment.clear();
    // Whatever follows the end record, up to 65535 bytes, is taken as the archive comment.
    if (EndOfDirPos > 0 && EndOfDirPos < s.GetSize()) {
        s.SetPosition(EndOfDirPos);
        const int64_t n = std::min<int64_t>(s.GetSize() - EndOfDirPos, 65535);
        comment.resize(size_t(n));
        if (s.Read(comment.data(), int(n)) != int(n)) comment.clear();
    }
    int64_t pos = OffsetStart, firstLocal = -1;
    const int64_t size = s.GetSize();
    // Central headers are read from OffsetStart until a signature is not central or a read falls
    // short. The items read so far are kept in either case.
    while (pos + 46 <= size) {
        uint8_t h[46];
        s.SetPosition(pos);
        if (s.Read(h, 46) != 46) break;
        bool enc = false;
        if (ClassifySignature(GetLE32(h), 1, enc) != htCentral) break;
        if (enc) DecryptHeader(h, 42);
        Item it;
        it.Central.FromBytes(h);
        it.Enciphered = enc;
        it.RawName.resize(it.Central.NameLength);
        it.Extra.resize(it.Central.ExtraLength);
        it.Comment.resize(it.Central.CommentLength);
        if (!it.RawName.empty() && s.Read(it.RawName.data(), int(it.RawName.size())) != int(it.RawName.size())) break;
        if (enc) DecryptBlock(reinterpret_cast<uint8_t*>(it.RawName.data()), long(it.RawName.size()));
        if (!it.Extra.empty() && s.Read(it.Extra.data(), int(it.Extra.size())) != int(it.Extra.size())) break;
        if (!it.Comment.empty() && s.Read(it.Comment.data(), int(it.Comment.size())) != int(it.Comment.size())) break;
        // ReadExtraField fills zip64 values into this copy and HighWords. A PackedSize of 0x10
        // with PackedHigh 1 gives 0x100000010.
        TCentralHeader wide = it.Central;
        {
            TMemoryStream32 m;
            m.Write(it.Extra.data(), int(it.Extra.size()));
            m.SetPosition(0);
            ReadExtraField(m, int(it.Extra.size()), HighWords, 1, nullptr, &wide, StrongExtra, AesExtra);
        }
        it.Packed = int64_t(wide.PackedSize) + (int64_t(HighWords.PackedHigh) << 32);
        it.Unpacked = int64_t(wide.UnpackedSize) + (int64_t(HighWords.UnpackedHigh) << 32);
        it.Offset = int64_t(wide.LocalOffset) + (int64_t(HighWords.OffsetHigh) << 32) + SfxAdjust;
        it.Name = DecodeStoredName(it.RawName, it.Central.Flags, TranslateOemChar);
        it.Folder = (it.Central.ExternalAttr & faDirectory) || (!it.Name.empty() && it.Name.back() == '/');
        // The raw extra still supplied the wide values above. Only the stripped form is kept for
        // rewriting.
        it.Extra = StripRebuiltTags(it.Extra);
        if (firstLocal < 0 || it.Offset < firstLocal) firstLocal = it.Offset;
        pos += 46 + it.Central.NameLength + it.Central.ExtraLength + it.Central.CommentLength;
        items.push_back(std::move(it));
    }
    // A self-extractor stub: the bytes before the first entry.
    if ((kind == atZipExe || kind == atJarExe) && firstLocal > 0) stubEnd = firstLocal;
    return true;
}

// Scans the file spec with this component's options. The hook turns each hit into a Status 0 Item
// named relative to the scan root, without leading slashes. A hit is excluded when either the
// stored name or the bare file name matches an exclusion mask.
bool TZipBase::ScanFiles(std::vector<Item>& items) {
    TArcFileScan scan;
    scan.CancelPtr = CancelPtr;
    scan.SetFileSpec(FileSpec);
    if (!DefaultDir.empty()) scan.SetRootDir(DefaultDir);
    scan.Attributes = Attributes;
    scan.AttributesEx = AttributesEx;
    scan.RecurseDirs = RecurseDirs;
    scan.IncludeHiddenDirs = IncludeHiddenDirs;
    scan.OnRecurseDir = OnRecurseDir;
    scan.OnScanFile = OnFileScanStatus;
    std::vector<Item> found;
    scan.AddFileHook = [&](const std::string& folder, const TFindData& fd) {
        const bool dir = fd.Attr & faDirectory;
        // Folders are added only when StoreEmptySubDirs is set, and they get a trailing slash in
        // their stored name.
        if (dir && !StoreEmptySubDirs) return false;
        const std::string path = dir ? AppendBackslash(JoinPath(folder, fd.Name)) : JoinPath(folder, fd.Name);
        std::string name = GetStoredName(dir ? RemoveBackslash(path) : path, scan.RootDir);
        while (!name.empty() && name.front() == '/') name.erase(0, 1);
        if (name.empty()) return false;
        for (const auto& x : ExcludeSpec)
            if (MatchesMask(name, x) || MatchesMask(fd.Name, x)) {
                if (OnExcludeFile) OnExcludeFile(path);
                return false;
            }
        Item it;
        it.Status = 0;
        it.Folder = dir;
        it.Name = dir ? AppendBackslash(name) : name;
        it.SourcePath = path;
        it.SourceSize = dir ? 0 : fd.Size;
        it.SourceAttr = fd.Attr & 0xFF;
        it.SourceDate = FileTimeToDosDateTime(fd.ModTime);
        found.push_back(std::move(it));
        return true;
    };
    scan.Scan();
    if (GetCancel()) return false;
    // Merge: a found file replaces the entry of the same name.
    for (auto& f : found) {
        auto find = [&](const std::string& name) -> Item* {
            for (auto& o : items)
                if (o.Status != 2 && Lower(o.Name) == Lower(name)) return &o;
            return nullptr;
        };
        Item* old = find(f.Name);
        // The rename handler is asked only outside refresh. The new name is used only when it is
        // non-empty and not already taken; otherwise the found file replaces the old entry.
        if (old && Switch != swRefresh && OnRenameDupeFile) {
            std::string newName = f.Name;
            bool rename = false;
            OnRenameDupeFile(f.Name, newName, rename);
            newName = ToUnixSlashes(newName);
            while (!newName.empty() && newName.front() == '/') newName.erase(0, 1);
            if (rename && !newName.empty() && !find(newName)) {
                f.Name = newName;
                old = nullptr;
            }
        }
        if (Switch == swRefresh) {
            if (!old) continue;
            // Packs Time low and Date high, the same layout as SourceDate. Refresh takes only
            // strictly newer files that already have an entry.
            const uint32_t oldDate = uint32_t(old->Central.Time) | (uint32_t(old->Central.Date) << 16);
            if (f.SourceDate <= oldDate) continue;
        }
        if (old) {
            // The replacement keeps the old entry's comment.
            f.Comment = old->Comment;
            *old = std::move(f);
        } else {
            items.push_back(std::move(f));
        }
    }
    return true;
}

// Copies an entry unchanged, including any encrypted bytes. The header is decrypted only in a
// copy, to learn the name and extra lengths. The length is 30 + name + extra + packed.
bool TZipBase::CopyItem(TStream32& in, TStream32& out, Item& it) {
    uint8_t h[30];
    in.SetPosition(it.Offset);
    if (in.Read(h, 30) != 30) return false;
    bool enc = false;
    if (ClassifySignature(GetLE32(h), 0, enc) != htLocal) {
        DoError(it.Name, "", "0", 25115);
        return false;
    }
    uint8_t plain[30];
    std::memcpy(plain, h, 30);
    if (enc) DecryptHeader(plain, 26);
    TLocalHeader lh;
    lh.FromBytes(plain);
    int64_t length = 30 + lh.NameLength + lh.ExtraLength + it.Packed;
    // A data descriptor written by another program stays with its entry.
    if (lh.Flags & 8) {
        uint8_t d[4];
        in.SetPosition(it.Offset + length);
        const bool sig = in.Read(d, 4) == 4 && GetLE32(d) == DESCRIPTOR_SIG;
        const bool wide = it.Packed >= kMax32 || it.Unpacked >= kMax32;
        // For example, flag 8 with a signature and 32-bit sizes adds 4 + 12 = 16 bytes, and zip64
        // sizes add 4 + 20.
        length += (sig ? 4 : 0) + (wide ? 20 : 12);
    }
    it.NewOffset = out.Position();
    in.SetPosition(it.Offset);
    std::vector<uint8_t> buf(kBlock);
    bool failed = false;
    Out o{out, failed};
    int64_t left = length;
    while (left > 0) {
        PumpMessages();
        if (GetCancel()) return false;
        const int n = int(std::min<int64_t>(left, kBlock));
        // A short read of the old archive is reported as a write error.
        if (in.Read(buf.data(), n) != n) return WriteError();
        if (!o.Put(buf.data(), n)) return WriteError();
        left -= n;
        BytesToDo -= n;
        DoProgress(ArchiveTotal, length, length - left);
    }
    it.Written = true;
    return true;
}

// Compresses one source into out at its current position. Returning true with Status 2 leaves the
// entry out but lets the run go on. Returning false stops the run.
bool TZipBase::CompressItem(TStream32& out, Item& it) {
    CurrentFile = it.Name;
    bool extract = true;
    if (OnBegin) OnBegin(it.Folder ? it.Name : it.SourcePath, FilesProcessed + 1, extract);
    if (GetCancel()) return false;
    if (!extract) {
        it.Status = 2;
        return true;
    }
    std::unique_ptr<TFileStream32> src;
    if (!it.Folder) {
        src = std::make_unique<TFileStream32>(it.SourcePath, fmOpenRead | fmShareDenyWrite);
        if (!src->IsOpen()) {
            DoError(it.SourcePath, "", "0", msg::ErrorOpening);
            it.Status = 2;
            return true;
        }
        it.SourceSize = src->GetSize();
    }
    const int64_t size = it.SourceSize;
    // The strength index counts from emAES2_128, so emAES2_128 gives 1. Folders and empty files
    // are never encrypted.
    const bool aesChosen = EncryptionMethod >= emAES2_128 && EncryptionMethod <= emAES2_256;
    const bool encrypt = !it.Folder && size > 0 && !Password.empty() &&
                         (EncryptionMethod == emZIP_v2 || aesChosen);
    const bool aes = encrypt && aesChosen;
    const int strength = aesChosen ? int(EncryptionMethod - emAES2_128) + 1 : 0;
    bool store = it.Folder || size == 0 || CompressMethod == cmStore || DeflateType == dtDeflateS;
    {
        const size_t dot = it.Name.find_last_of('.');
        const size_t slash = it.Name.find_last_of('/');
        // Only a dot after the last slash starts an extension, so "d.x/f" has none and "a/b.tgz"
        // yields ".TGZ".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            const std::string ext = Upper(it.Name.substr(dot));
            for (const auto& e : StoreFilesOfType)
                if (Upper(e) == ext) store = true;
        }
    }
    const bool zip64 = size >= kZip64Threshold;
    uint16_t flags = 0;
    const std::string raw = StoredNameBytes(it.Name, TranslateOemChar, flags);
    const uint32_t dosDate = GetDateToStore(it.SourceDate);

    // The CRC comes first when the cipher header needs its check byte.
    uint32_t crc = 0;
    // ZipCrypto's 12-byte header needs the CRC before any data, so the source is read once here
    // only to compute it.
    if (encrypt && !aes) {
        uint32_t reg = kCrc32Start;
        std::vector<uint8_t> buf(kBlock);
        src->SetPosition(0);
        for (;;) {
            const int n = src->Read(buf.data(), kBlock);
            if (n <= 0) break;
            UpdateCrc32(buf.data(), n, reg);
            PumpMessages();
            if (GetCancel()) return false;
        }
        crc = ~reg;
    }

    bool failed = false;
    Out o{out, failed};
    it.NewOffset = out.Position();
    const int64_t headerPos = it.NewOffset;
    std::string extra;
    // Reserves 20 bytes for zip64 (4 header bytes and two 8-byte sizes) and 11 for AES (4 header
    // bytes and 7 data bytes). The rewrite then has the same length.
    if (zip64) extra.assign(20, '\0');
    if (aes) extra.append(11, '\0');
    // Called twice: first with zero CRC and size as a placeholder, then with the final values.
    // Version needed is 45 for zip64, 51 for AES, else 20. AES entries store method 99 and keep
    // the real method in their extra record.
    auto buildLocal = [&](uint16_t method, uint32_t crcValue, int64_t packed) {
        TLocalHeader lh;
        lh.VersionNeeded = zip64 ? 45 : aes ? 51 : 20;
        lh.Flags = uint16_t(flags | (encrypt ? 1 : 0));
        if (method == 8) lh.Flags |= uint16_t(DeflateType == dtDeflateF ? 4 : DeflateType == dtDeflateX ? 2 : 0);
        lh.Method = aes ? 99 : method;
        lh.Time = uint16_t(dosDate);
        lh.Date = uint16_t(dosDate >> 16);
        lh.Crc = crcValue;
        lh.PackedSize = zip64 ? kMax32 : uint32_t(packed);
        lh.UnpackedSize = zip64 ? kMax32 : uint32_t(size);
        lh.NameLength = uint16_t(raw.size());
        lh.ExtraLength = uint16_t(extra.size());
        uint8_t b[30];
        lh.ToBytes(b);
        std::string e = extra;
        size_t p = 0;
        if (zip64) {
            PutLE16(reinterpret_cast<uint8_t*>(e.data()), 1);
            PutLE16(reinterpret_cast<uint8_t*>(e.data() + 2), 16);
            PutLE64(reinterpret_cast<uint8_t*>(e.data() + 4), uint64_t(size));
            PutLE64(reinterpret_cast<uint8_t*>(e.data() + 12), uint64_t(packed));
            p = 20;
        }
        if (aes) {
            auto* q = reinterpret_cast<uint8_t*>(e.data() + p);
            PutLE16(q, 0x9901);
            PutLE16(q + 2, 7);
            PutLE16(q + 4, 1);  // AE-1: the CRC is kept
            q[6] = 'A';
            q[7] = 'E';
            q[8] = uint8_t(strength);
            PutLE16(q + 9, method);
        }
        // The last built header is kept in LocalHeader, and the central header copies its version,
        // flags, method and time from it.
        LocalHeader = lh;
        std::string name = raw;
        // With header encryption, the signature is replaced and the header and name are
        // enciphered. The extra field stays plain.
        if (EncryptHeaders) {
            PutLE32(b, LOCAL_SIG_ENC);
            EncryptHeader(b, 26);
            EncryptBlock(reinterpret_cast<uint8_t*>(name.data()), long(name.size()));
        }
        return std::string(reinterpret_cast<char*>(b), 30) + name + e;
    };
    if (!o.Put(buildLocal(store ? 0 : 8, 0, 0))) return WriteError();
    const int64_t dataStart = out.Position();

    // Writes one pass of the data; false on a write error or cancel.
    uint32_t crcReg = kCrc32Start;
    int64_t packed = 0;
    // Resets the CRC and packed count so that a second, stored pass starts fresh. AES writes a
    // fresh salt and 2 verify bytes before the data and a 10-byte code after it. ZipCrypto writes
    // its 12-byte header first.
    auto pass = [&](bool useDeflate) -> bool {
        TZipAes cipher;
        crcReg = kCrc32Start;
        packed = 0;
        if (encrypt && aes) {
            std::vector<uint8_t> salt(size_t(TZipAes::SaltLength(strength)));
            RAND_bytes(salt.data(), int(salt.size()));
            uint8_t ver[2];
            if (!cipher.Init(Password, strength, salt.data(), ver)) return false;
            if (!o.Put(salt.data(), int(salt.size())) || !o.Put(ver, 2)) return false;
            packed += int64_t(salt.size()) + 2;
        } else if (encrypt) {
            uint8_t head[12];
            MakeEncryptionHeader(Password, crc, head);
            if (!o.Put(head, 12)) return false;
            packed += 12;
        }
        auto emit = [&](uint8_t* b, int n) {
            if (encrypt && aes) cipher.Encrypt(b, size_t(n));
            else if (encrypt) ZipKeys().EncryptBuffer(b, n);
            packed += n;
            return o.Put(b, n);
        };
        // Folders have no source, so only their header is written.
        if (!src) return true;
        src->SetPosition(0);
        std::vector<uint8_t> in(kBlock), zout(kBlock + 1024);
        z_stream z{};
        if (useDeflate && deflateInit2(&z, DeflateLevel(DeflateType), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        struct ZEnd {
            z_stream& z;
            bool on;
            ~ZEnd() {
                if (on) deflateEnd(&z);
            }
        } zend{z, useDeflate};
        int64_t done = 0;
        bool ok = true;
        for (bool last = false; !last && ok;) {
            PumpMessages();
            if (GetCancel()) return false;
            const int n = src->Read(in.data(), kBlock);
            if (n < 0) return false;
            // The last block is the one that reaches the size, or an empty read. That block gets
            // Z_FINISH so deflate flushes everything.
            last = n == 0 || done + n >= size;
            UpdateCrc32(in.data(), n, crcReg);
            done += n;
            BytesToDo -= n;
            DoProgress(ArchiveTotal, size, done);
            if (!useDeflate) {
                ok = n == 0 || emit(in.data(), n);
                continue;
            }
            z.next_in = in.data();
            z.avail_in = uInt(n);
            do {
                z.next_out = zout.data();
                z.avail_out = uInt(zout.size());
                deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                const int have = int(zout.size() - z.avail_out);
                if (have > 0) ok = emit(zout.data(), have);
            } while (ok && z.avail_out == 0);
        }
        if (ok && encrypt && aes) {
            uint8_t code[10];
            cipher.Code(code);
            ok = o.Put(code, 10);
            packed += 10;
        }
        // Fails if the source yielded a different number of bytes than its size at open.
        return ok && done == size;
    };
    bool ok = pass(!store);
    // The ZipCrypto header is not counted against the size. For example, a 1000-byte file packed
    // to 1015 with ZipCrypto gives 1003 ≥ 1000, so it is stored.
    if (ok && !store && packed - (encrypt ? (aes ? 0 : 12) : 0) >= size) {
        // Deflating made it larger: store it instead.
        out.SetSize(dataStart);
        out.SetPosition(dataStart);
        store = true;
        ok = pass(false);
    }
    if (!ok) return GetCancel() ? false : WriteError();
    const uint32_t crcValue = it.Folder ? 0 : ~crcReg;
    // Rewrite the local header with the final values.
    const int64_t end = out.Position();
    // Seeks back to rewrite the local header, then returns to the end so the next entry follows
    // the data.
    out.SetPosition(headerPos);
    if (!o.Put(buildLocal(store ? 0 : 8, crcValue, packed))) return WriteError();
    out.SetPosition(end);

    TCentralHeader& ch = it.Central;
    ch = TCentralHeader{};
    ch.VersionMadeBy = 20;
    ch.VersionNeeded = LocalHeader.VersionNeeded;
    ch.Flags = LocalHeader.Flags;
    ch.Method = LocalHeader.Method;
    ch.Time = LocalHeader.Time;
    ch.Date = LocalHeader.Date;
    ch.Crc = crcValue;
    ch.InternalAttr = 0;
    ch.ExternalAttr = it.Folder ? faDirectory : it.SourceAttr;
    it.RawName = raw;
    it.Enciphered = EncryptHeaders;
    // The central extra holds only the AES record. WriteDirectory prepends a zip64 record itself
    // when the values need one.
    it.Extra = aes ? extra.substr(zip64 ? 20 : 0) : std::string();
    if (aes) {
        auto* q = reinterpret_cast<uint8_t*>(it.Extra.data());
        PutLE16(q, 0x9901);
        PutLE16(q + 2, 7);
        PutLE16(q + 4, 1);
        q[6] = 'A';
        q[7] = 'E';
        q[8] = uint8_t(strength);
        // The method here reflects the final store decision, which may differ from what the first
        // pass used.
        PutLE16(q + 9, store ? 0 : 8);
    }
    it.Central.Flags = ch.Flags;
    it.Packed = packed;
    it.Unpacked = size;
    it.Written = true;
    ++FilesProcessed;
    if (OnEnd) OnEnd(it.Folder ? it.Name : it.SourcePath, true);
    return true;
}

// Writes the central directory, then the end records. Each value at or above kMax32 is replaced by
// the marker and appended to one zip64 record in the order unpacked, packed, offset. A 5 GB packed
// size alone gives an 8-byte record body.
bool TZipBase::WriteDirectory(TStream32& out, std::vector<Item>& items, const std::string& comment) {
    bool failed = false;
    Out o{out, failed};
    const int64_t cdStart = out.Position();
    uint64_t count = 0;
    for (auto& it : items) {
        if (it.Status == 2 || !it.Written) continue;
        TCentralHeader ch = it.Central;
        std::string z64;
        auto add64 = [&](uint64_t v) {
            uint8_t b[8];
            PutLE64(b, v);
            z64.append(reinterpret_cast<char*>(b), 8);
        };
        if (it.Unpacked >= kMax32) {
            ch.UnpackedSize = kMax32;
            add64(uint64_t(it.Unpacked));
        } else {
            ch.UnpackedSize = uint32_t(it.Unpacked);
        }
        if (it.Packed >= kMax32) {
            ch.PackedSize = kMax32;
            add64(uint64_t(it.Packed));
        } else {
            ch.PackedSize = uint32_t(it.Packed);
        }
        if (it.NewOffset >= kMax32) {
            ch.LocalOffset = kMax32;
            add64(uint64_t(it.NewOffset));
        } else {
            ch.LocalOffset = uint32_t(it.NewOffset);
        }
        std::string extra = it.Extra;
        if (!z64.empty()) {
            uint8_t t[4];
            PutLE16(t, 1);
            PutLE16(t + 2, uint16_t(z64.size()));
            extra = std::string(reinterpret_cast<char*>(t), 4) + z64 + extra;
            // Any zip64 record raises the version needed to at least 45.
            ch.VersionNeeded = std::max<uint16_t>(ch.VersionNeeded, 45);
        }
        ch.Signature = CENTRAL_SIG;
        ch.NameLength = uint16_t(it.RawName.size());
        ch.ExtraLength = uint16_t(extra.size());
        ch.CommentLength = uint16_t(std::min<size_t>(it.Comment.size(), 65535));
        ch.DiskNumberStart = 0;
        uint8_t b[46];
        ch.ToBytes(b);
        std::string name = it.RawName;
        if (it.Enciphered) {
            PutLE32(b, CENTRAL_SIG_ENC);
            EncryptHeader(b, 42);
            EncryptBlock(reinterpret_cast<uint8_t*>(name.data()), long(name.size()));
        }
        if (!o.Put(b, 46) || !o.Put(name) || !o.Put(extra) || !o.Put(it.Comment.substr(0, ch.CommentLength)))
            return WriteError();
        ++count;
    }
    const int64_t cdEnd = out.Position();
    const uint64_t cdSize = uint64_t(cdEnd - cdStart);
    // In zip64 mode, the zip64 end record sits at cdEnd and the locator points to it. The plain
    // end record then carries markers in place of the count, size and offset.
    const bool wide = count >= 0xFFFF || uint64_t(cdStart) >= kMax32 || cdSize >= kMax32;
    if (wide) {
        TEnding64Header e64;
        e64.RecordSize = 44;
        e64.VersionMadeBy = 45;
        e64.VersionNeeded = 45;
        e64.EntriesThisDisk = e64.TotalEntries = count;
        e64.CentralDirSize = cdSize;
        e64.CentralDirOffset = uint64_t(cdStart);
        uint8_t b[56];
        e64.ToBytes(b);
        TLocator64 loc;
        loc.End64Offset = uint64_t(cdEnd);
        loc.TotalDisks = 1;
        uint8_t l[20];
        loc.ToBytes(l);
        if (!o.Put(b, 56) || !o.Put(l, 20)) return WriteError();
    }
    TEndingHeader end;
    end.EntriesThisDisk = end.TotalEntries = uint16_t(wide ? 0xFFFF : count);
    end.CentralDirSize = wide ? kMax32 : uint32_t(cdSize);
    end.CentralDirOffset = wide ? kMax32 : uint32_t(cdStart);
    const std::string c = comment.substr(0, 65535);
    end.CommentLength = uint16_t(c.size());
    uint8_t b[22];
    end.ToBytes(b);
    if (!o.Put(b, 22) || !o.Put(c)) return WriteError();
    return true;
}

// Reports only entries newly compressed in this run, and none on delete. ZipCrypto's 12-byte
// header is subtracted from the packed size, while AES sizes are reported as written.
void TZipBase::ReportEntries(const std::vector<Item>& items) {
    if (!OnRead || GetCancel()) return;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (it.Status != 0 || !it.Written || Switch == swDelete) continue;
        ClearEntry();
        FileName = it.Name;
        VersionMadeBy = it.Central.VersionMadeBy;
        VersionNeeded = it.Central.VersionNeeded;
        Encrypted = it.Central.Flags & 1;
        PackedSize = it.Packed;
        if (Encrypted && it.Central.Method != 99 && PackedSize > 11) PackedSize -= 12;
        UnpackedSize = it.Unpacked;
        FileCRC = it.Central.Crc;
        MethodNumber = it.Central.Method;
        MethodName = it.Folder ? std::string() : GetMethodName(it.Central.Method, it.Central.Flags);
        ExternalAttr = it.Central.ExternalAttr;
        InternalAttr = it.Central.InternalAttr;
        CompressionRatio = uint8_t(Ratio64(UnpackedSize, PackedSize));
        const uint32_t dt = uint32_t(it.Central.Time) | (uint32_t(it.Central.Date) << 16);
        if (dt > 0) FileDate = DosDateTimeToDateTime(dt);
        EntryVolume = ArchiveFile;
        OnRead(it.NewOffset, int(i));
    }
}

// Checks the archive, reads its directory, then marks deletions or scans files. It writes
// everything to a temporary stream, which replaces the archive only through Finish. It returns the
// number deleted or processed, and 0 on any failure.
int TZipBase::Compress() {
    *CancelPtr = false;
    FilesProcessed = 0;
    FWriteFailed = false;
    ArchiveTotal = BytesToDo = 0;
    if (ArchiveFile.empty()) {
        DoError("", "", "0", 25192);
        return 0;
    }
    const bool exists = FileExists(ArchiveFile);
    if (!exists && (Switch == swDelete || Switch == swRefresh)) {
        DoError(ArchiveFile, "", "0", msg::NothingToDo2);
        return 0;
    }
    if (exists && !CheckWriteable()) return 0;
    if (OnActivate) OnActivate();
    Timer.Start();
    int result = 0;
    try {
        std::vector<Item> items;
        std::unique_ptr<TFileStream32> old;
        int64_t stubEnd = 0;
        std::string comment;
        if (exists) {
            old = std::make_unique<TFileStream32>(ArchiveFile, fmOpenRead | fmShareDenyWrite);
            if (!old->IsOpen()) {
                DoError(ArchiveFile, "", "0", msg::ErrorOpening);
                throw E_RAISE("", 0);
            }
            if (!ReadDirectory(*old, items, stubEnd, comment)) throw E_RAISE("", 0);
        }
        int deleted = 0;
        if (Switch == swDelete) {
            for (auto& it : items) {
                std::string excluded;
                if (MatchEntryPath(it.Name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
                    it.Status = 2;
                    ++deleted;
                    if (OnDeleteFile) OnDeleteFile(it.Name, deleted, int(items.size()));
                }
            }
        } else if (!ScanFiles(items)) {
            throw E_RAISE("", 0);
        }
        int toCompress = 0;
        for (const auto& it : items) {
            if (it.Status == 0) {
                ++toCompress;
                ArchiveTotal += it.SourceSize;
            } else if (it.Status == 1) {
                ArchiveTotal += it.Packed;
            }
        }
        BytesToDo = ArchiveTotal;
        // With nothing to compress and nothing deleted, the run stops before a temporary file is
        // made.
        if (toCompress == 0 && deleted == 0) {
            DoError(ArchiveFile, "", "0", Switch == swDelete ? msg::NothingToDo2 : msg::NothingToDo);
            throw E_RAISE("", 0);
        }
        auto tmp = std::make_unique<TTempFileStream>(this, fmCreate, ArchiveFile, GetTempDir());
        if (!tmp->IsOpen()) {
            DoError(ArchiveFile, "", "0", msg::ErrorCreating);
            tmp->DontReplace();
            throw E_RAISE("", 0);
        }
        bool ok = true;
        bool failed = false;
        Out o{*tmp, failed};
        if (stubEnd > 0) {
            old->SetPosition(0);
            std::string stub(size_t(stubEnd), '\0');
            ok = old->Read(stub.data(), int(stubEnd)) == int(stubEnd) && o.Put(stub);
            if (!ok) WriteError();
        }
        for (auto& it : items) {
            if (!ok || GetCancel()) break;
            if (it.Status == 0) ok = CompressItem(*tmp, it);
            else if (it.Status == 1) ok = CopyItem(*old, *tmp, it) || (WriteError(), false);
        }
        int written = 0;
        for (const auto& it : items) written += (it.Status != 2 && it.Written) ? 1 : 0;
        if (ok && !GetCancel()) {
            if (written == 0) {
                // Every entry deleted: the archive becomes the bare end record.
                uint8_t e[22] = {};
                PutLE32(e, END_SIG);
                ok = o.Put(e, 22) || WriteError();
            } else {
                ok = WriteDirectory(*tmp, items, comment);
            }
        }
        // The old archive is closed before the temporary stream is discarded or finished.
        old.reset();
        if (!ok || GetCancel()) {
            tmp->DontReplace();
            tmp.reset();
            throw E_RAISE("", 0);
        }
        if (!tmp->Finish()) {
            tmp.reset();
            DoError(ArchiveFile, "", "0", msg::ErrorWriting);
            throw E_RAISE("", 0);
        }
        tmp.reset();
        result = Switch == swDelete ? deleted : FilesProcessed;
        ReportEntries(items);
        // A move removes only the sources of files compressed in this run, never folders or copied
        // entries.
        if (Switch == swMove) {
            for (const auto& it : items)
                if (it.Status == 0 && it.Written && !it.Folder) {
                    if (OnDeleteFile) OnDeleteFile(it.SourcePath, 0, 0);
                    EraseFile(it.SourcePath, DeleteOptions);
                }
        }
    } catch (const E_RAISE&) {
        result = 0;
    } catch (const std::exception&) {
        DoError(ArchiveFile, "", "0", msg::ErrorWriting);
        result = 0;
    }
    Timer.Stop();
    FilesProcessed = result;
    if (OnDeactivate) OnDeactivate();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    return result;
}

int TZipBase::LoadComments() {
    // A fresh list is made each time, so earlier edits not yet committed are discarded.
    FComments = std::make_unique<std::vector<Item>>();
    FCommentsChanged = false;
    FArchiveComment.clear();
    if (!SupportsComments(ArcType) && ArcType != atZip) return 0;
    TFileStream32 s(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) {
        DoError(ArchiveFile, "", "0", msg::ErrorOpening);
        return 0;
    }
    int64_t stub = 0;
    // The self-extractor stub end is not needed here. The archive comment is read straight into
    // FArchiveComment.
    if (!ReadDirectory(s, *FComments, stub, FArchiveComment)) return 0;
    return int(FComments->size());
}

void TZipBase::GetFileComment(int index, std::string& name, std::string& comment) {
    name.clear();
    comment.clear();
    // An index out of range, or no list loaded, leaves both outputs empty.
    if (!FComments || index < 0 || index >= int(FComments->size())) return;
    name = (*FComments)[size_t(index)].Name;
    comment = (*FComments)[size_t(index)].Comment;
}

void TZipBase::SetFileComment(int index, const std::string& comment) {
    if (!FComments || index < 0 || index >= int(FComments->size())) return;
    Item& it = (*FComments)[size_t(index)];
    // Comments are cut to 65535 bytes, the field's limit. Only a real change marks the list as
    // changed.
    const std::string c = comment.substr(0, 65535);
    if (c != it.Comment) {
        it.Comment = c;
        FCommentsChanged = true;
    }
}

void TZipBase::GetArchiveComment(std::string& comment) { comment = FArchiveComment; }

void TZipBase::SetArchiveComment(const std::string& comment) {
    const std::string c = comment.substr(0, 65535);
    if (c != FArchiveComment) {
        FArchiveComment = c;
        FCommentsChanged = true;
    }
}

bool TZipBase::CommitComments() {
    // Taking ownership empties FComments, so a second commit without a new LoadComments returns
    // false.
    std::unique_ptr<std::vector<Item>> items = std::move(FComments);
    if (!items || !FCommentsChanged || GetCancel()) return false;
    *CancelPtr = false;
    TFileStream32 in(ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!in.IsOpen()) {
        DoError(ArchiveFile, "", "0", msg::ErrorOpening);
        return false;
    }
    // Entries stay byte for byte; only the directory is written anew.
    int64_t cdStart = in.GetSize();
    DetectArchiveType(in);
    // OffsetStart, set by detection, is where the central directory begins. Every byte before it
    // is copied unchanged.
    cdStart = OffsetStart;
    auto tmp = std::make_unique<TTempFileStream>(this, fmCreate, ArchiveFile, GetTempDir());
    bool failed = false;
    Out o{*tmp, failed};
    in.SetPosition(0);
    std::vector<uint8_t> buf(kBlock);
    for (int64_t left = cdStart; left > 0;) {
        const int n = int(std::min<int64_t>(left, kBlock));
        if (in.Read(buf.data(), n) != n || !o.Put(buf.data(), n)) {
            tmp->DontReplace();
            return WriteError();
        }
        left -= n;
    }
    for (auto& it : *items) {
        // Entries do not move, so each keeps its old offset and all of them are written into the
        // new directory.
        it.NewOffset = it.Offset;
        it.Written = true;
    }
    if (!WriteDirectory(*tmp, *items, FArchiveComment)) {
        tmp->DontReplace();
        return false;
    }
    const bool ok = tmp->Finish();
    if (!ok) DoError(ArchiveFile, "", "0", msg::ErrorWriting);
    return ok;
}

}  // namespace telvo::arc
