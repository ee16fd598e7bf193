/*
 * Provides helpers for split and spanned archives: tar header checks, volume-name arithmetic, a
 * bounded string read, and a decoder for a packed 16-bit name stored after an 8-bit one.
 * TZipCommon::OpenNextVolume and OpenNextVolumeStream ask the owner's handler for the next file.
 * TDiskSpannObj walks a spanned disk set: first the last disk, then the first, then each following
 * one, checking each before it opens it. Where a needed handler is unassigned,
 * OpenNextVolumeStream and OpenNextDisk report it and set the owner's cancel flag.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"
#include "archive/engine/spanning.h"

namespace telvo::arc {

// Sums all 512 bytes, counting the checksum field itself (bytes 148..155) as spaces. An all-zero
// block sums to 8 × 32 = 256.
uint32_t TarHeaderChecksum(const uint8_t block[512]) {
    uint32_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? uint32_t(' ') : block[i];
    return sum;
}

bool IsTarHeader(const uint8_t block[512]) {
    const std::string field(reinterpret_cast<const char*>(block + 148), 8);
    // The field must hold at least one octal digit, so an all-zero block, whose sum is 256, is
    // never taken as a header.
    if (field.find_first_of("01234567") == std::string::npos) return false;
    return OctalToInt(field) == TarHeaderChecksum(block);
}

// Uses the last three decimal digits of number. Without an extension they are appended: 'dir/arc'
// with 3 gives 'dir/arc3'. With nvChangeFilename they overwrite the end of the base, after the
// base is cut to eight characters if shortNames is set: 'arc.zip' with 3 gives 'ar3.zip'.
// Otherwise they overwrite the end of a four-character extension padded with '_': 3 gives
// 'arc.zi3', 12 gives 'arc.z12', 1234 gives 'arc.234'.
std::string MakeVolumeName(const std::string& name, int number, TNextVolumeName mode, bool shortNames) {
    const std::string digits = std::to_string(number % 1000);
    const std::string folder = FolderOf(name);
    std::string file = name.substr(folder.size());
    const size_t dot = file.find_last_of('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    if (ext.empty()) return name + digits;
    if (mode == nvChangeFilename) {
        if (shortNames && base.size() > 8) base.resize(8);  // an 8.3 name
        if (base.size() >= digits.size())
            base.replace(base.size() - digits.size(), digits.size(), digits);
        else
            base = digits;
    } else {
        // The extension keeps four characters with its dot.
        while (ext.size() < 4) ext += '_';
        ext = ext.substr(0, 4 - digits.size()) + digits;
    }
    return folder + base + ext;
}

std::string ShiftChars(bool subtract, const std::string& text, int amount) {
    std::string out = text;
    for (char& c : out) c = char(uint8_t(c) + (subtract ? -amount : amount));
    return out;
}

void* LoadArchiverDll(const std::string& fileName) {
    // RTLD_NOW resolves every symbol at load, so a library lacking one fails here rather than at
    // first call. RTLD_LOCAL keeps its symbols out of the global scope. The result is null on
    // failure.
    return ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Advances offset by length even on a short read, so the position moves past the field either way;
// true only when every byte arrived. A zero length reads nothing and succeeds.
bool ReadStringAt(TStream32& stream, int64_t& offset, int length, std::string& text) {
    if (length < 0) return false;
    text.assign(size_t(length), '\0');
    stream.SetPosition(offset);
    const int n = length ? stream.Read(text.data(), length) : 0;
    offset += length;
    return n == length;
}

bool CompareBytes(const void* a, const void* b, size_t length) { return std::memcmp(a, b, length) == 0; }

bool TZipCommon::OpenNextVolume(std::unique_ptr<TStream32>& stream, std::string& name) {
    if (!OnNextVolume) return false;
    std::string next = GetVolumeName(name, *VolumeNumber);
    if (!RequestVolume(next, *VolumeNumber)) return false;
    // The old volume is closed before the next is opened, so on failure stream stays empty,
    // ArchiveSize is 0 and name keeps the old volume.
    stream.reset();
    auto s = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
    if (!s->IsOpen()) {
        ReportStatus(next, {msg::ErrorOpening}, next, TErrorEnds::Entry);
        ArchiveSize = 0;
        return false;
    }
    ArchiveSize = s->GetSize();
    name = next;
    stream = std::move(s);
    return true;
}

bool TZipCommon::OpenNextVolumeStream(std::unique_ptr<TStream32>& stream, int& number, int lastNumber) {
    int n = number - 1;
    VolumeName = NextVolumeName(ArchiveFile, n, true, lastNumber);
    if (!OnNextVolume) {
        ReportStatus(VolumeName, {msg::EventNotAssigned, "OnNextVolume"}, "0", TErrorEnds::Entry);
        *CancelPtr = true;
        return false;
    }
    stream.reset();
    return AskAndOpenVolume(stream, number, number + 1, false, true);
}

std::string TZipCommon::GetFileTypeName(const std::string& fileName) const {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    // A dot before the last '/' belongs to a folder, not an extension: 'v1.2/readme' gives 'File',
    // while 'a/b.tar.gz' gives 'GZ File'.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "File";
    std::string ext = fileName.substr(dot + 1);
    for (char& c : ext) c = char(std::toupper(uint8_t(c)));
    return ext + " File";
}

// The buffer holds an 8-bit name ending in NUL, then one high byte, then flag bytes. Each 2-bit
// field of a flag byte, read from the top, picks one step. 0 takes a byte with high byte 0, 1
// takes a byte with the stored high byte, 2 takes a little-endian 16-bit unit, and 3 copies a run
// from the 8-bit name at the same position. Output stops at 512 units or the end of the buffer.
std::u16string TZipCommon::DecodeUnicodeName(const uint8_t* name, int headerNameSize) {
    std::u16string out;
    if (!name || headerNameSize <= 0) return out;
    const int nameLen = int(strnlen(reinterpret_cast<const char*>(name), size_t(headerNameSize)));
    int enc = nameLen + 1;
    // Nothing follows the 8-bit name, so it is widened byte for byte.
    if (enc >= headerNameSize) {
        for (int i = 0; i < nameLen; ++i) out += char16_t(name[i]);
        return out;
    }
    const uint8_t high = name[enc++];
    uint8_t flags = 0;
    int flagBits = 0;
    size_t dest = 0;
    constexpr size_t kMax = 512;
    while (enc < headerNameSize && dest < kMax) {
        if (flagBits == 0) {
            flags = name[enc++];
            flagBits = 8;
        }
        switch (flags >> 6) {
            case 0:
                if (enc >= headerNameSize) return out;
                out += char16_t(name[enc++]);
                ++dest;
                break;
            case 1:
                if (enc >= headerNameSize) return out;
                out += char16_t(name[enc++] + (high << 8));
                ++dest;
                break;
            case 2:
                if (enc + 1 >= headerNameSize) return out;
                out += char16_t(name[enc] + (name[enc + 1] << 8));
                enc += 2;
                ++dest;
                break;
            default: {
                if (enc >= headerNameSize) return out;
                int length = name[enc++];
                // With bit 7 set, a correction byte follows and (length & 0x7F) + 2 units are
                // taken from the 8-bit name plus the correction, with the stored high byte; a
                // length of 0x81 gives 3 units. Without bit 7, length + 2 units are copied
                // unchanged. Positions past the 8-bit name give 0.
                if (length & 0x80) {
                    if (enc >= headerNameSize) return out;
                    const uint8_t correction = name[enc++];
                    for (length = (length & 0x7F) + 2; length > 0 && dest < kMax; --length, ++dest)
                        out += char16_t(((dest < size_t(nameLen) ? name[dest] : 0) + correction) & 0xFF) |
                               char16_t(high << 8);
                } else {
                    for (length += 2; length > 0 && dest < kMax; --length, ++dest)
                        out += char16_t(dest < size_t(nameLen) ? name[dest] : 0);
                }
                break;
            }
        }
        flags = uint8_t(flags << 2);
        flagBits -= 2;
    }
    return out;
}

// ---- spanned disk sets ---------------------------------------------------------

namespace {
// A handler that keeps answering "retry" without the wanted disk ever
// arriving would otherwise keep the operation asking for ever.
constexpr int kMaxDiskRequests = 16;

std::string DiskLabel(int number) {
    char v[16];
    std::snprintf(v, sizeof v, "%.3d", number);
    return std::string("PKBACK# ") + v;
}
}  // namespace

void TDiskSpannObj::Init(TZipCommon* owner) {
    Owner = owner;
    DiskWanted = 0;
    HeaderPos = 0;
}

bool TDiskSpannObj::VerifyDisk() {
    if (!Owner->DiskManager.CheckFileDrive(Owner->ArchiveFile)) return false;
    // A numbered label names its disk for certain: another number is the
    // wrong disk even when a header happens to stand at the position.
    const uint16_t labelled = Owner->DiskManager.DiskNumber;
    if (KindHas(Owner->ArcType, ktDiskSpanned) && labelled != 0 && labelled != DiskWanted) return false;
    TFileStream32 s(Owner->ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s.IsOpen()) return false;
    // A negative position: nothing is known of the disk's contents.
    if (HeaderPos >= 0 && s.GetSize() >= HeaderPos + 30) {
        uint8_t b[4];
        s.SetPosition(HeaderPos);
        if (s.Read(b, 4) != 4) return false;
        const uint32_t v = GetLE32(b);
        // The size check asks for 30 bytes at HeaderPos, the size of a local header, before one of
        // these signatures is looked for.
        return v == DESCRIPTOR_SIG || v == LOCAL_SIG || v == CENTRAL_SIG;
    }
    // With nothing to read at HeaderPos, a spanned set trusts the label alone, a split set accepts
    // the file, and any other kind is refused.
    if (KindHas(Owner->ArcType, ktDiskSpanned)) return labelled == DiskWanted;
    return KindHas(Owner->ArcType, ktSplitVolumes);
}

bool TDiskSpannObj::OpenNextDisk(std::unique_ptr<TStream32>& stream) {
    stream.reset();
    TZipCommon& c = *Owner;
    // DiskWanted picks the handler: 0 for the last disk, 1 for the first, any other number for the
    // next.
    const char* eventName = DiskWanted == 0 ? "OnGetZipLastDisk" : DiskWanted == 1 ? "OnGetZipFirstDisk" : "OnGetZipNextDisk";
    const bool assigned = DiskWanted == 0 ? bool(c.OnGetZipLastDisk)
                                          : DiskWanted == 1 ? bool(c.OnGetZipFirstDisk) : bool(c.OnGetZipNextDisk);
    if (!assigned) {
        c.ReportStatus(c.ArchiveFile, {msg::EventNotAssigned, eventName}, "0", TZipCommon::TErrorEnds::Entry);
        *c.CancelFlag() = true;
        return false;
    }
    const std::string wanted = DiskWanted == 0 ? std::string("0") : DiskLabel(DiskWanted);
    // Each disk refused after the user was asked is reported; the first
    // look only finds out whether the right disk is in already.
    auto accepted = [&](bool found, int asked) {
        if (found) return true;
        if (asked > 0) c.ReportStatus(c.ArchiveFile, {msg::VolumeOutOfSequence, eventName}, wanted, TZipCommon::TErrorEnds::Entry);
        return false;
    };
    if (DiskWanted == 0) {
        const TArcType was = c.ArcType;
        // Pass 0 only checks the drive, and each later pass follows a prompt. The loop gives up
        // after 16 prompts (17 checks) or on cancel.
        for (int asked = 0;; ++asked) {
            // Cleared before each check, so a type or flags found on a refused disk do not carry
            // over.
            c.ArcType = atNA;
            c.ZipFlags = 0;
            {
                TFileStream32 s(c.ArchiveFile, fmOpenRead | fmShareDenyWrite);
                if (s.IsOpen()) c.ArcType = c.DetectArchiveType(s);
            }
            const bool zip = KindHas(c.ArcType, ktZipEndRecord);
            // The disk passes only when an end record is found and ZipFlags has the bit of value 4
            // set.
            if (accepted(zip && (c.ZipFlags & 4), asked)) break;
            if (asked >= kMaxDiskRequests || c.GetCancel()) {
                *c.CancelFlag() = true;
                return false;
            }
            // cancel starts true, so a handler that leaves it alone cancels the operation.
            bool cancel = true;
            c.OnGetZipLastDisk(cancel);
            if (cancel) {
                c.SetCancel(true);
                return false;
            }
        }
        // The set stays a spanned set whatever the last disk looks like alone.
        if (KindHas(was, ktDiskSpanned)) c.ArcType = was;
        DiskWanted = 1;
    } else {
        for (int asked = 0;; ++asked) {
            if (accepted(VerifyDisk(), asked)) break;
            if (asked >= kMaxDiskRequests || c.GetCancel()) {
                *c.CancelFlag() = true;
                return false;
            }
            bool cancel = true;
            if (DiskWanted == 1)
                c.OnGetZipFirstDisk(cancel);
            else
                c.OnGetZipNextDisk(std::to_string(DiskWanted), cancel);
            if (cancel) {
                c.SetCancel(true);
                return false;
            }
        }
        ++DiskWanted;
    }
    auto s = std::make_unique<TFileStream32>(c.ArchiveFile, fmOpenRead | fmShareDenyWrite);
    if (!s->IsOpen()) {
        c.ReportStatus(c.ArchiveFile, {msg::ErrorOpening}, "0", TZipCommon::TErrorEnds::Entry);
        *c.CancelFlag() = true;
        return false;
    }
    c.ArchiveSize = s->GetSize();
    stream = std::move(s);
    return true;
}

}  // namespace telvo::arc
