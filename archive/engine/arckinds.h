#pragma once
// The archive kinds behind one table. Each kind family (zip, ACE, ARC, ...)
// is one module under kinds/ with one descriptor: the TArcType values it
// covers and what each of them allows, its file extensions, its signature
// probe and a factory for its listing walk. The lister and the manager ask
// this table instead of switching over TArcType. A new kind is a new module
// with its TArcType values (arcconsts.h) and one line in the table
// (arckinds.cpp).
//
//   if (KindCan(arc.ArcType, kcComment)) ...
//   auto walk = ArcKindOf(type)->NewWalk(type);   // driven through a TWalkSite

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/arcconsts.h"

namespace telvo::arc {

class TRegisterArc;
class TStream32;
class TZipCommon;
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

    // Bounded reads of the file under the walk (a volume switch changes it).
    virtual int64_t FileSize() const = 0;
    // All count bytes at pos, or false.
    virtual bool ReadAt(int64_t pos, void* buffer, int64_t count) = 0;
    // Up to count bytes at pos, fewer at the end of the file.
    virtual std::string ReadBytes(int64_t pos, int64_t count) = 0;
    // A zero-ended text of at most maxLength bytes; *end is past its zero.
    virtual std::string ReadZ(int64_t pos, int64_t maxLength, int64_t* end) = 0;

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

struct TKindType {
    TArcType Type;
    TKindCaps Caps;
};

struct TArcKind {
    const char* Name;
    std::vector<TKindType> Types;
    std::vector<std::string> Extensions;  // lower case, with the dot
    // The kind of an archive whose first four bytes (little-endian) are v,
    // exe when they follow an executable stub; atNA when not of this kind.
    // May set arc.OffsetStart or ask arc about spanned disks.
    TArcType (*Signature)(TRegisterArc& arc, uint32_t v, bool exe) = nullptr;
    // A plain file whose first bytes at head[at] gave type t is taken only
    // when the bytes after them agree; null: the signature is enough.
    bool (*ConfirmHead)(TArcType t, const std::vector<uint8_t>& head, size_t at) = nullptr;
    // A new walk for the given type (one of Types); null: not listed.
    std::unique_ptr<TArcWalk> (*NewWalk)(TArcType type) = nullptr;

    bool Covers(TArcType t) const;
    TKindCaps CapsOf(TArcType t) const;  // 0 when not covered
};

// Four bytes as the little-endian value a signature probe sees.
constexpr uint32_t Sig4(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Every kind, in the order of signature detection.
const std::vector<const TArcKind*>& ArcKinds();
const TArcKind* ArcKindOf(TArcType t);  // null for the non-archive values
bool KindCan(TArcType t, TKindCap cap);
// The first kind whose signature probe takes v; atNA when none does.
TArcType KindBySignature(TRegisterArc& arc, uint32_t v, bool exe);
// The same for a plain file whose first bytes are head[at...]: a kind
// whose ConfirmHead turns those bytes down leaves them to the kinds after it.
TArcType KindBySignature(TRegisterArc& arc, const std::vector<uint8_t>& head, size_t at);

}  // namespace telvo::arc
