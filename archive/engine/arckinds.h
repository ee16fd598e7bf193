#pragma once
// The archive kinds behind one table, like a format module list. Each kind
// family (zip, ACE, ARC, ...) is one folder of the archive kinds, kinds/<kind>/,
// built as its own library over this engine, with one constant descriptor:
// the TArcType values it covers and what each of them allows, its file
// extensions, its probes (first bytes, head, stub, stub directory,
// search), its header reader and listing walk, the extractor and writer
// classes that read and write it, its method names and its volume naming.
// Detection, the lister, the tester, the run component and the archive
// manager ask this table instead of switching over TArcType; the engine
// names no kind's type, includes no kind's header and sees the table only
// through ArcKindTable().
//
// Adding a kind is its folder and one line in the table (kinds/kinds.cpp),
// and touches no file of the engine. The folder, kinds/<kind>/, holds the
// descriptor and its code, <kind>types.h with its TArcType values (each a
// number no other kind uses, never changed) and a CMakeLists.txt that
// calls telvo_archive_kind and names its tests (telvo_test_sources, into
// the archive test programs) and its fuzzers. The build picks up the folder
// and writes archive/kinds/kindtypes.h into the build tree, gathering every
// kind's types; kinds.cpp refuses two kinds with one number. The display names
// (ArcTypeNames), the open dialog's archive filter (messages.cpp), the
// writers' list of packed files (PackedExtensions) and the desktop entry's
// MIME types (written at build time) come from the table.
//
//   if (KindCan(arc.ArcType, kcComment)) ...
//   auto walk = ArcKindOf(type)->NewWalk(type);   // driven through a TWalkSite
//   auto x = NewExtractor(type);                  // null when none reads it
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

class TRegisterArc;
class TStream32;
class TZipCommon;
class TCustomDClass;
class TCustomCClass;
class TNameDecoder;
struct TCurrentEntry;

// What a kind's type allows, as bits.
enum TKindCap : uint16_t {
    kcList = 1 << 0,
    kcExtract = 1 << 1,
    kcTest = 1 << 2,
    kcAdd = 1 << 3,
    kcDelete = 1 << 4,
    kcEncrypt = 1 << 5,
    kcSplit = 1 << 6,
    kcComment = 1 << 7,
};
using TKindCaps = uint16_t;

// What a listing walk asks of the lister that drives it. The lister reads
// the header at HeaderOffset (the walk's header size) into Head, clears the
// entry and calls Step until it answers false or the walk leaves the file.
class TWalkSite {
public:
    virtual ~TWalkSite() = default;

    // The component: options, zip records, volume numbers, events, errors.
    virtual TZipCommon& Arc() = 0;
    // The entry fields the walk fills before Report.
    virtual TCurrentEntry& Entry() = 0;
    // The code page of the archive's unmarked names, learnt in Prepare.
    virtual TNameDecoder& NameDecoder() = 0;
    // Names the entry at hand in error reports, for a walk that sets
    // FileName itself.
    virtual void SetReportName(const std::string& name) = 0;

    // Bounded reads of the file under the walk (a volume switch changes it).
    virtual int64_t FileSize() const = 0;
    // All count bytes at pos, or false.
    virtual bool ReadAt(int64_t pos, void* buffer, int64_t count) = 0;
    // Up to count bytes at pos, fewer at the end of the file.
    virtual std::string ReadBytes(int64_t pos, int64_t count) = 0;
    // A zero-ended text of at most maxLength bytes; *end is past its zero.
    virtual std::string ReadZ(int64_t pos, int64_t maxLength, int64_t* end) = 0;
    // Up to count bytes at pos, away from where the walk reads its headers:
    // what was read ahead for them stays (a link's target in its entry's data).
    virtual std::string ReadAside(int64_t pos, int64_t count) = 0;

    // The header at hand, where the walk goes on after it.
    virtual std::vector<uint8_t>& Head() = 0;
    virtual int64_t HeaderOffset() const = 0;
    virtual int64_t Next() const = 0;
    virtual void SetNext(int64_t pos) = 0;

    // A stored name (OEM unless the zip flags say UTF-8) becomes FileName.
    virtual void SetStoredName(const std::string& storedName, uint16_t zipFlags) = 0;
    void SetCurrentFile(const std::string& storedName) { SetStoredName(storedName, 0); }
    virtual void NameRead() = 0;  // OnReadFile with FileName
    virtual bool Admit(const std::string& name, bool pathMasks) = 0;
    // Counts an admitted entry (unless CountEntry did already) and raises
    // OnRead; folders only when the lister shows them.
    virtual void CountEntry() = 0;
    virtual void Report(bool folder, int64_t offset, bool counted) = 0;
    void Report(bool folder, int64_t offset) { Report(folder, offset, false); }

    // A header was recognised; BadHeader reports one that was not (unless
    // an earlier one was) and answers false to end the walk.
    virtual void HeaderSeen() = 0;
    virtual bool BadHeader() = 0;

    // Volume switch: the walk goes on in another stream; the walk's loop
    // then takes Next as it is, also when it points back.
    virtual void CloseStream() = 0;
    virtual void UseStream(std::unique_ptr<TStream32> stream) = 0;
    // The next volume of the set (GetVolumeName), asked for and opened.
    virtual bool OpenNextVolume() = 0;
};

// One kind's listing walk, holding its own running state.
class TArcWalk {
public:
    virtual ~TArcWalk() = default;
    // Finds the first header: start comes at the archive's offset and
    // becomes the first header's, headerSize the bytes read for each Step.
    // False: nothing to list (a failure is reported already).
    virtual bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) = 0;
    // One header at site.HeaderOffset(); false ends the walk.
    virtual bool Step(TWalkSite& site) = 0;
};

// A walk whose headers all have one size, from the archive's offset or
// from a fixed place in the file.
class TFixedHeaderWalk : public TArcWalk {
public:
    explicit TFixedHeaderWalk(uint32_t headerSize, int64_t fixedStart = -1)
        : FHeaderSize(headerSize), FFixedStart(fixedStart) {}
    bool Prepare(TWalkSite&, int64_t& start, uint32_t& headerSize) override {
        if (FFixedStart >= 0) start = FFixedStart;
        headerSize = FHeaderSize;
        return true;
    }

private:
    uint32_t FHeaderSize;
    int64_t FFixedStart;
};

// An extractor class of archive/formats as a kind names it.
struct TExtractorClass {
    const char* Name;  // the published class name, "TUnZip"
    // A new one with the class's options and the kind's own defaults.
    std::unique_ptr<TCustomDClass> (*Make)();
    // A new one with the options an extraction under a window starts from,
    // where they differ from Make's; null: as Make.
    std::unique_ptr<TCustomDClass> (*MakeForRun)() = nullptr;
};

// A writer class of archive/formats as a kind names it.
struct TWriterClass {
    const char* Name;  // "TZipSplitter"
    TArcType Type;     // the type of the archives it makes
    std::unique_ptr<TCustomCClass> (*Make)();
    std::unique_ptr<TCustomCClass> (*MakeForRun)() = nullptr;
};

// How the volumes of a set are named after the first: the extension gives
// way to a letter and a two-digit number (".a01", ".r00", ".c05").
struct TVolumeNaming {
    char Letter;             // after a first volume whose extension ends without digits
    const char* DefaultExt;  // what a name without an extension counts as
    int FirstNumber;         // the number of the volume after such a first one
    // RAR: "name.partN.rar" sets keep their form, and the letter moves on
    // at every hundred (".r99", then ".s00").
    bool PartNames;
};

// Where a rewritten archive's executable stub ends: the bytes before it
// are copied over as they are.
enum TStubPrefix : uint8_t {
    spNone,         // no stub
    spOffsetStart,  // up to the archive's offset
    spZipLocal,     // up to the first local header, as the central directory places it
};

// What the code serving several kinds needs to know of a type, as bits.
enum TKindTrait : uint16_t {
    // Local headers and a central directory that the zip writer rewrites
    // and the splitter cuts.
    ktZipRecords = 1 << 0,
    // A zip end record: its comment, disk numbers and directory place.
    ktZipEndRecord = 1 << 1,
    // Entries enciphered with the traditional zip cipher.
    ktZipCipher = 1 << 2,
    // Read by an outside library, which opens the archive file itself.
    ktOutsideLibrary = 1 << 3,
    // A self-extractor's string resource names where it starts, and its
    // central directory may move it.
    ktResourceOffset = 1 << 4,
    // A set split into volumes of one name series, its directory on the
    // last volume: the writer rewrites it volume by volume.
    ktSplitVolumes = 1 << 5,
    // A set spanned over removable disks, each labelled with its number.
    ktDiskSpanned = 1 << 6,
    // Local headers from the very start of a removable disk: one disk of a
    // disk-spanned set of the kind.
    ktMaySpanDisks = 1 << 7,
    // Entries enciphered by XOR with the password's characters in turn.
    ktPasswordXor = 1 << 8,
    // Tar headers with nothing around them.
    ktPlainTar = 1 << 9,
    // A compressed stream that may hold a tar: extracting or testing it
    // unpacks the tar and moves on to it.
    ktTarInside = 1 << 10,
    // A tar its writer gzips once it is written.
    ktGzippedTar = 1 << 11,
    // Deflate data runs on as members, each with its own header and check.
    ktDeflateMembers = 1 << 12,
    // One file of text or data whose line ends extraction may translate.
    ktLineEndTranslation = 1 << 13,
    // The run component opens no entry of it.
    ktEntriesNotRun = 1 << 14,
};
using TKindTraits = uint16_t;

struct TKindType {
    TArcType Type;
    // Its name in the manager's totals line: ten characters wide (the
    // tab of MsGZ's is kept as it always was).
    const char* DisplayName = nullptr;
    TKindCaps Caps;
    // The class that extracts and tests this type; null when none does.
    const TExtractorClass* Extractor = nullptr;
    // The writer that rewrites an archive of this type (adding, deleting);
    // null when none does.
    const TWriterClass* Writer = nullptr;
    // What an archive of this type is listed as once its writer rewrote
    // it; atNA: as before.
    TArcType AfterWrite = atNA;
    // The names of a volume set; null: the type has no such sets.
    const TVolumeNaming* Volumes = nullptr;
    // Entries made on Unix (host 3) carry a Unix mode as their attributes.
    bool UnixModes = false;
    // An executable-stub type: what a rewrite keeps of the stub.
    TStubPrefix Stub = spNone;
    // A self-extractor the archive manager leaves to its own program to
    // unpack, though the engine reads it.
    bool LeftToItsStub = false;
    TKindTraits Traits = 0;
};

// A probe's answer: how sure the kind is that an archive of it starts
// here (0: not of this kind; more: surer), the type and where it starts.
// Detection asks every kind and takes the best bid; of equal bids the
// kind earlier in the table wins.
struct TProbeBid {
    int Bid = 0;
    TArcType Type = atNA;
    int64_t Offset = -1;
};

// Bids: a header whose check holds beats a bare signature.
inline constexpr int kBidSignature = 1;
inline constexpr int kBidChecked = 2;

// One position of a file searched for an archive inside it.
struct TScanPlace {
    TStream32& Stream;
    const uint8_t* Bytes;  // from the position on
    size_t Avail;          // readable at Bytes: 16 past the position when the file has them
    int64_t Pos;
    int64_t FileSize;
    bool Exe;  // the search runs behind an executable stub
    // Kinds whose header a probe does not check are taken here: stubs
    // carry their bare signatures by chance.
    bool Unchecked;
    bool Has(size_t off, const char* text, size_t len) const {
        return off + len <= Avail && std::memcmp(Bytes + off, text, len) == 0;
    }
};

// A probe of the search: asked at each byte equal to Lead.
struct TScanProbe {
    uint8_t Lead;
    TProbeBid (*Bid)(const TScanPlace& place);
};

// A file's first bytes for the head probes: a plain file's, or those at
// the place an executable's string resource names.
struct THeadPlace {
    TStream32& Stream;
    const std::vector<uint8_t>& Head;  // from Offset on
    size_t Lead;                       // zero bytes at the start of Head
    int64_t Offset;
    int64_t FileSize;
    bool Exe;  // behind an executable stub
};

// Bids on a file's head, surest first. The first four bytes against each
// kind's Signature (KindBySignature) make kHeadSignature; a kind bids
// kHeadLast for a check that reads more of the file, made in its Settle
// only when nothing surer held.
inline constexpr int kHeadBehindLead = 7;  // a checked header behind a block of zero bytes
inline constexpr int kHeadChecksum = 6;    // a header whose checksum holds
inline constexpr int kHeadRecord = 5;      // a signature followed by the record it names
inline constexpr int kHeadMark = 4;        // a text mark at its place in the first header
inline constexpr int kHeadSignature = 3;
inline constexpr int kHeadText = 2;  // lines of a text encoding
inline constexpr int kHeadLast = 1;

// Where a probe's winner is settled: at a known end of a stub, found by
// the search, or at the file's head.
enum TProbeWhere : uint8_t { pwStubEnd, pwScan, pwHead };

struct TArcKind {
    const char* Name;
    std::vector<TKindType> Types;
    std::vector<std::string> Extensions{};  // lower case, with the dot
    // Files with these extensions hold the kind's data too, though the open
    // dialog does not offer them; writers store them as they are.
    std::vector<std::string> OtherPackedExtensions{};
    // Extensions of the kind whose files still shrink when compressed:
    // writers compress them like any other file.
    std::vector<std::string> CompressibleExtensions{};
    // The shared MIME database's types of the kind's files, which the
    // desktop entry offers to open.
    std::vector<std::string> MimeTypes{};
    // The kind of an archive whose first four bytes (little-endian) are v,
    // exe when they follow an executable stub; atNA when not of this kind.
    // May set arc.OffsetStart to where the kind's usual stub puts it
    // (detection takes the place it read the bytes at) or ask arc about
    // spanned disks.
    TArcType (*Signature)(TRegisterArc& arc, uint32_t v, bool exe) = nullptr;
    // A plain file whose first bytes at head[at] gave type t is taken only
    // when the bytes after them agree; null: the signature is enough.
    bool (*ConfirmHead)(TArcType t, const std::vector<uint8_t>& head, size_t at) = nullptr;
    // A new walk for the given type (one of Types); null: not listed.
    std::unique_ptr<TArcWalk> (*NewWalk)(TArcType type) = nullptr;
    // The name of an entry's method (method, flags and attributes as the
    // kind stores them; arc.ArcType is one of Types); null: "Unsupported".
    std::string (*MethodName)(const TRegisterArc& arc, int method, int flags, uint32_t externalAttr) = nullptr;
    // Every writer of the kind, those for new archives included.
    std::vector<const TWriterClass*> Writers{};
    // The archive behind a self-extractor's stub at the places its
    // makers put it (head: the file's first bytes); null: none.
    TProbeBid (*StubProbe)(TStream32& s, int64_t fileSize, const std::vector<uint8_t>& head) = nullptr;
    // The archive behind a stub whose end and string resources named
    // none, placed by a directory the kind keeps at the file's end; it may
    // fill arc's records. Null: none. Asked before the stub is searched.
    TProbeBid (*StubDirectoryProbe)(TRegisterArc& arc, TStream32& s) = nullptr;
    // The search's probes, one per byte a header of the kind opens with.
    std::vector<TScanProbe> ScanProbes{};
    // The kind's bid on a file's head, besides its Signature; it leaves
    // arc as it is (Settle fills arc for the winner).
    TProbeBid (*HeadProbe)(TRegisterArc& arc, const THeadPlace& place) = nullptr;
    // Completes the winning bid (the winner only: it may read the file
    // into arc's records); null: the bid stands. At the head, a Bid it
    // sets to 0 leaves the file to the bids after it.
    void (*Settle)(TRegisterArc& arc, TStream32& s, TProbeWhere where, TProbeBid& bid) = nullptr;
    // Finishes or sweeps what an interrupted replacement of the set named
    // archive left beside it; asked before that name is opened. Null: the
    // kind's writers leave nothing to finish.
    void (*RecoverSet)(const std::string& archive) = nullptr;

    bool Covers(TArcType t) const { return TypeOf(t) != nullptr; }
    const TKindType* TypeOf(TArcType t) const;  // null when not covered
    TKindCaps CapsOf(TArcType t) const;         // 0 when not covered
};

// Four bytes as the little-endian value a signature probe sees.
constexpr uint32_t Sig4(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// count bytes of s at pos, fewer at its end; none when pos is outside it.
std::vector<uint8_t> ProbeReadAt(TStream32& s, int64_t pos, int64_t count);
// The best of every kind's stub probe.
TProbeBid BestStubBid(TRegisterArc& arc, TStream32& s, int64_t fileSize, const std::vector<uint8_t>& head);
// The first kind's bid on a stub's archive by the directory at the
// file's end; Bid 0 when none bids.
TProbeBid BestStubDirectoryBid(TRegisterArc& arc, TStream32& s);
// The best bid on a file's head that its kind settles; Bid 0 when none
// does. Behind a stub only the head probes bid.
TProbeBid BestHeadBid(TRegisterArc& arc, const THeadPlace& place);
// The first archive a search of s from `from` finds: the best bid at the
// first position where any kind bids.
TProbeBid ScanForArchive(TRegisterArc& arc, TStream32& s, int64_t from, int64_t fileSize);

// Every kind, in the order of signature detection.
const std::vector<const TArcKind*>& ArcKinds();
// The table behind ArcKinds: not the engine's, but the kinds' (kinds.cpp),
// linked whole into every program that links telvo_archive_kinds; a
// program without it fails to link rather than finding no kind.
const std::vector<const TArcKind*>& ArcKindTable();
const TArcKind* ArcKindOf(TArcType t);  // null for the non-archive values
// Every kind's extensions, in table order.
std::vector<std::string> ArchiveExtensions();
// The extensions of files already packed, which writers store without
// compressing them again: upper case, in alphabetical order.
const std::vector<std::string>& PackedExtensions();
const TKindType* KindTypeOf(TArcType t);  // null for the non-archive values
bool KindCan(TArcType t, TKindCap cap);
bool KindHas(TArcType t, TKindTrait trait);
// The first type in the table with all the traits; atNA when none has them.
TArcType TypeWith(TKindTraits traits);
// A new extractor for t (its class's Make); null when none reads t.
std::unique_ptr<TCustomDClass> NewExtractor(TArcType t);
// The writer class of that published name in any kind; null when none.
const TWriterClass* WriterClassNamed(const std::string& name);
// The first kind whose signature probe takes v; atNA when none does.
TArcType KindBySignature(TRegisterArc& arc, uint32_t v, bool exe);
// The same for a plain file whose first bytes are head[at...]: a kind
// whose ConfirmHead turns those bytes down leaves them to the kinds after it.
TArcType KindBySignature(TRegisterArc& arc, const std::vector<uint8_t>& head, size_t at);

}  // namespace telvo::arc
