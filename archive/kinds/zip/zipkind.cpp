/*
 * Registers the ZIP kind. Detection probes recognise a zip at the head of a file, behind an
 * executable stub, or during a scan, and Settle moves each bid to the central directory that
 * FindCentralDir finds. The listing walk's Prepare chooses between the central directory and the
 * chain of local headers; a directory spread over several disks or volumes is first gathered into
 * memory. Step then reads one record per call, and ReadExtra fills HighWords before 64-bit sizes
 * and offsets are put together. ZipFlags values 2 and 4 record whether the directory and the end
 * record were found, and they decide that choice.
 */
#include "archive/kinds/zip/zipkind.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include <zlib.h>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/arcentry.h"
#include "archive/kinds/kindutil.h"
#include "archive/kinds/zip/splitjournal.h"
#include "archive/kinds/zip/splitter.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "archive/engine/spanning.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
// v is taken as four little-endian bytes with b0 first, so "PK\x03\x04" gives 'P', 'K', 3, 4 and
// becomes atZip, or atZipExe behind a stub. The 1,2 and 7,8 records go to CheckSpannedDisk, the
// two listed letter pairs are refused with atNA, and "PL" counts like "PK".
TArcType Signature(TRegisterArc& arc, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8), b2 = uint8_t(v >> 16),
                  b3 = uint8_t(v >> 24);
    // "PKG5" is tested before the PK prefix, so it yields atUnknown instead of a zip type.
    if (v == Sig4('P', 'K', 'G', '5')) return atUnknown;
    if (b0 == 'P' && (b1 == 'K' || b1 == 'L')) {
        if (b2 == 1 && b3 == 2) return arc.CheckSpannedDisk();
        if (b2 == 7 && b3 == 8) return arc.CheckSpannedDisk();
        if ((b2 == 'G' && b3 == '4') || (b2 == 'C' && b3 == 'I')) return atNA;
        return exe ? atZipExe : atZip;
    }
    return atNA;
}

// "PK" followed by no local, end or spanning record is text.
bool ConfirmHead(TArcType t, const std::vector<uint8_t>& head, size_t at) {
    // Only atZip bids are checked, and a head too short to hold four bytes past at passes. Of the
    // records, 3,4 and 5,6 and '0','0' are accepted: "PK\x05\x06" passes, while "PK\x01\x02"
    // fails.
    if (t != atZip || head.size() < at + 4) return true;
    const uint8_t b2 = head[at + 2], b3 = head[at + 3];
    return (b2 == 3 && b3 == 4) || (b2 == 5 && b3 == 6) || (b2 == '0' && b3 == '0');
}

class TZipWalk final : public TArcWalk {
public:
    // Prepare must run before Step, because it fixes FZipCentral, the header size the site reads
    // for each record, and the start position; returning false stops the walk.
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        TZipCommon& arc = site.Arc();
        // Spanned disks always go through PrepareSpanned. A split set whose end record lies on a
        // later volume than its directory is gathered first.
        if (arc.ArcType == atZipDS) return PrepareSpanned(site, start, headerSize);
        if (arc.ArcType == atZipMV && !(arc.ZipFlags & 2) && (arc.ZipFlags & 4) &&
            arc.EndingHeader.CentralDirDisk < arc.EndingHeader.DiskNumber)
            return GatherSpreadDirectory(site, start, headerSize);
        const bool central = arc.ZipFlags & 2, ending = arc.ZipFlags & 4;
        // Outside split sets, a missing directory or end record goes to OnCorruptZipHeader. cancel
        // starts true, so the handler must clear it for the walk to go on; with no handler the
        // event is reported as unassigned and the walk continues.
        if (arc.ArcType != atZipMV && (!central || !ending)) {
            if (arc.OnCorruptZipHeader) {
                bool cancel = true;
                arc.OnCorruptZipHeader(THeaderTypeState(arc.ZipFlags), cancel);
                if (cancel) return false;
            } else {
                arc.ReportStatus(arc.ArchiveFile, {msg::EventNotAssigned, "OnCorruptZipHeader"}, "0", TZipCommon::TErrorEnds::Entry);
            }
        }
        FZipCentral = central;
        headerSize = central ? TCentralHeader::kSize : TLocalHeader::kSize;
        if (central)
            LearnCentralNames([&site](int64_t pos, void* buffer, int64_t count) {
                return site.ReadAt(pos, buffer, count);
            }, start, site.NameDecoder());
        uint8_t b[4];
        // In a local walk, a data-descriptor signature at the very start is stepped over so the
        // first read lands on a header.
        if (!central && site.ReadAt(start, b, 4) && GetLE32(b) == DESCRIPTOR_SIG) start += 4;
        return true;
    }

    bool Step(TWalkSite& site) override {
        return FZipCentral ? StepCentral(site) : StepLocal(site);
    }

private:
    // The header at hand as a record of the given kind (0 local, 1 central),
    // deciphered when its signature says so, and its stored name behind it.
    // False: no such record (reported unless one was seen) or a short name.
    template <class THeader>
    static bool ReadRecord(TWalkSite& site, int kind, THeaderType expected, THeader& header,
                           std::string& raw) {
        TZipCommon& arc = site.Arc();
        bool enc = false;
        // A signature of any other kind fails through BadHeader, and HeaderSeen is marked only
        // after a match.
        if (ClassifySignature(GetLE32(site.Head().data()), kind, enc) != expected)
            return site.BadHeader();
        site.HeaderSeen();
        // When the signature marks an enciphered record, the fixed part is deciphered before
        // FromBytes parses it, and the name is deciphered after it is read.
        if (enc) arc.DecipherHeader(site.Head().data(), THeader::kSize - 4);
        header.FromBytes(site.Head().data());
        raw = site.ReadBytes(site.HeaderOffset() + THeader::kSize, header.NameLength);
        // A name cut short by the end of the stream fails the record instead of giving a partial
        // name.
        if (raw.size() != header.NameLength) return false;
        if (enc)
            arc.DecipherBlock(reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
        return true;
    }

    bool StepCentral(TWalkSite& site) {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        TCentralHeader& ch = arc.CentralHeader;
        std::string raw;
        if (!ReadRecord(site, 1, htCentral, ch, raw)) return false;
        const bool folder = (ch.ExternalAttr & faDirectory) != 0;
        // The record's parts follow each other: 46 fixed bytes, then the name, the extra field and
        // the comment.
        const std::string extra = site.ReadBytes(site.HeaderOffset() + 46 + ch.NameLength, ch.ExtraLength);
        SetName(site, raw, extra, ch.Flags, ch.VersionMadeBy);
        if (folder) {
            e.FileName = ToUnixSlashes(e.FileName);
            site.SetReportName(e.FileName);
        }
        // This must come before the sizes below. It fills arc.HighWords, whose halves become bits
        // 32 and up of the sizes and the offset.
        ReadExtra(site, extra, 1, nullptr, &ch);
        site.NameRead();
        const int64_t commentPos = site.HeaderOffset() + 46 + ch.NameLength + ch.ExtraLength;
        // The comment read is capped at kCommentMax, but the next record is placed after the full
        // stored length, so a long comment is truncated without throwing the walk off.
        e.FileComment = site.ReadBytes(commentPos, std::min<int>(ch.CommentLength, kCommentMax));
        site.SetNext(commentPos + ch.CommentLength);
        if (arc.ArcType != atZipDS && arc.ArcType != atZipMV && !(arc.ZipFlags & 1))
            arc.ReportStatus(e.FileName, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
        // SetNext comes before Admit, so a refused entry is still skipped correctly; returning
        // true keeps the walk going.
        if (!site.Admit(e.FileName, true)) return true;

        e.FileDate = DosDateTimeToDateTime(uint32_t(ch.Time) | (uint32_t(ch.Date) << 16));
        e.VersionMadeBy = ch.VersionMadeBy;
        e.VersionNeeded = ch.VersionNeeded;
        e.FileCRC = ch.Crc;
        e.Encrypted = ch.Flags & 1;
        // For example, PackedSize 0x10 with PackedHigh 1 gives 0x100000010.
        e.PackedSize = int64_t(ch.PackedSize) + (int64_t(arc.HighWords.PackedHigh) << 32);
        // An enciphered entry other than method 99 has 12 cipher-header bytes inside its packed
        // size. They are taken off only when at least 12 are there.
        if (e.Encrypted && ch.Method != 99 && e.PackedSize >= 12) e.PackedSize -= 12;
        e.UnpackedSize = int64_t(ch.UnpackedSize) + (int64_t(arc.HighWords.UnpackedHigh) << 32);
        // Directory and volume-label entries get an empty method name.
        e.MethodName = (ch.ExternalAttr & (faDirectory | faVolumeID))
                           ? std::string()
                           : arc.GetMethodName(ch.Method, ch.Flags);
        e.MethodNumber = ch.Method;
        e.InternalAttr = ch.InternalAttr;
        e.ExternalAttr = ch.ExternalAttr & 0xFFFF;
        // Only a made-by host byte of 3 gives a Unix mode, taken from the high half of the
        // external attributes; ExternalAttr keeps the low half.
        if ((ch.VersionMadeBy >> 8) == 3) e.UnixMode = ch.ExternalAttr >> 16;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        if (arc.ArcType == atZipDS) {
            char v[16];
            // "%.3d" pads to three digits: DiskNumberStart 0 gives "PKBACK# 001", and 41 gives
            // "PKBACK# 042".
            std::snprintf(v, sizeof v, "%.3d", ch.DiskNumberStart + 1);
            e.EntryVolume = std::string("PKBACK# ") + v;
        } else if (arc.ArcType == atZipMV) {
            int n = ch.DiskNumberStart;
            e.EntryVolume =
                arc.NextVolumeName(arc.ArchiveFile, n, true, arc.EndingHeader.DiskNumber + 1);
        }
        // SfxAdjust is added so the local header position still holds for a zip placed after a
        // stub.
        const int64_t offset =
            int64_t(ch.LocalOffset) + (int64_t(arc.HighWords.OffsetHigh) << 32) + arc.SfxAdjust;
        // A symbolic link made on a Unix system keeps its target as its data.
        e.Link = !folder && (ch.VersionMadeBy >> 8) == 3 && ((ch.ExternalAttr >> 16) & 0170000) == 0120000;
        // 0170000 masks the POSIX file type and 0120000 is the link type. Folders are excluded
        // even when those bits are set.
        if (e.Link) e.LinkTarget = StoredLinkTarget(site, ch, offset, e.PackedSize, e.UnpackedSize);
        site.Report(folder, offset);
        return true;
    }

    // The target of a link entry whose data this file holds plainly (stored
    // or deflated, not enciphered) and whose CRC it passes; empty otherwise.
    static std::string StoredLinkTarget(TWalkSite& site, const TCentralHeader& ch, int64_t offset, int64_t packed,
                                        int64_t unpacked) {
        // A target is only read from a plain single file. Spanned or split sets, enciphered
        // entries, methods other than stored (0) or deflated (8), and empty or oversized sizes all
        // give an empty target.
        const TArcType kind = site.Arc().ArcType;
        if (kind == atZipDS || kind == atZipMV || (ch.Flags & 1) || unpacked <= 0 ||
            unpacked >= kMaxListedLinkTarget || packed <= 0 || packed > 4 * kMaxListedLinkTarget ||
            (ch.Method != 0 && ch.Method != 8))
            return {};
        // The local header is read again because its own name and extra lengths, at bytes 26 and
        // 28, place the data, and they need not match the central record's.
        const std::string local = site.ReadAside(offset, TLocalHeader::kSize);
        if (local.size() != size_t(TLocalHeader::kSize) || GetLE32(reinterpret_cast<const uint8_t*>(local.data())) != LOCAL_SIG)
            return {};
        const auto* l = reinterpret_cast<const uint8_t*>(local.data());
        std::string data = site.ReadAside(offset + TLocalHeader::kSize + GetLE16(l + 26) + GetLE16(l + 28), packed);
        if (int64_t(data.size()) != packed) return {};
        std::string target;
        if (ch.Method == 0) {
            target = std::move(data);
        } else {
            target.resize(size_t(unpacked));
            z_stream z{};
            // -MAX_WBITS makes zlib inflate raw deflate data with no wrapper. A single Z_FINISH
            // call must reach the stream end and produce exactly unpacked bytes, or the target is
            // empty.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return {};
            z.next_in = reinterpret_cast<Bytef*>(data.data());
            z.avail_in = uInt(data.size());
            z.next_out = reinterpret_cast<Bytef*>(target.data());
            z.avail_out = uInt(target.size());
            const int rc = inflate(&z, Z_FINISH);
            const bool whole = rc == Z_STREAM_END && z.total_out == uLong(unpacked);
            // inflateEnd runs before the check returns, so the zlib state is freed on both
            // outcomes.
            inflateEnd(&z);
            if (!whole) return {};
        }
        // The CRC must match the central record, so damaged data never shows up as a link target.
        if (int64_t(target.size()) != unpacked || Crc32Of(target.data(), target.size()) != ch.Crc) return {};
        return target;
    }

    bool StepLocal(TWalkSite& site) {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        TLocalHeader& lh = arc.LocalHeader;
        std::string raw;
        if (!ReadRecord(site, 0, htLocal, lh, raw)) return false;
        const std::string extra = site.ReadBytes(site.HeaderOffset() + 30 + lh.NameLength, lh.ExtraLength);
        SetName(site, raw, extra, lh.Flags, 0);
        ReadExtra(site, extra, 0, &lh, nullptr);
        site.NameRead();
        e.PackedSize = int64_t(lh.PackedSize) + (int64_t(arc.HighWords.PackedHigh) << 32);
        // The next local header follows the data. The packed size here still includes any 12-byte
        // cipher header, which is only subtracted below, so the step covers that header too.
        site.SetNext(site.HeaderOffset() + 30 + lh.NameLength + lh.ExtraLength + e.PackedSize);
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(uint32_t(lh.Time) | (uint32_t(lh.Date) << 16));
        // The local header has no made-by field, so VersionNeeded fills both.
        e.VersionMadeBy = e.VersionNeeded = lh.VersionNeeded;
        e.FileCRC = lh.Crc;
        e.Encrypted = lh.Flags & 1;
        if (e.Encrypted && lh.Method != 99 && e.PackedSize >= 12) e.PackedSize -= 12;
        e.UnpackedSize = int64_t(lh.UnpackedSize) + (int64_t(arc.HighWords.UnpackedHigh) << 32);
        e.MethodName = arc.GetMethodName(lh.Method, lh.Flags);
        e.MethodNumber = lh.Method;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        site.Report(false, site.HeaderOffset());
        return true;
    }

    // A Unicode Path field written for the stored name names the entry.
    static void SetName(TWalkSite& site, const std::string& raw, const std::string& extra,
                        uint16_t flags, uint16_t versionMadeBy) {
        // An empty result means no usable Unicode Path. The raw bytes are then decoded using marks
        // derived from the flags and made-by version; the local walk passes 0 for made-by.
        const std::string unicode = UnicodePathOf(extra, raw);
        if (unicode.empty()) site.SetStoredName(raw, ZipNameMarks(raw, flags, versionMadeBy));
        else site.SetStoredName(unicode, TNameDecoder::nfUtf8);
    }

    // extra is taken by value because the memory stream points into this copy, which lives until
    // ReadExtraField returns. kind 0 goes with local, and kind 1 with central.
    static void ReadExtra(TWalkSite& site, std::string extra, int kind, TLocalHeader* local,
                          TCentralHeader* central) {
        TZipCommon& arc = site.Arc();
        TCustomMemoryStream32 m;
        m.SetPointer(reinterpret_cast<uint8_t*>(extra.data()), int32_t(extra.size()));
        ReadExtraField(m, int(extra.size()), arc.HighWords, kind, local, central, arc.StrongExtra,
                       arc.AesExtra);
    }

    // The directory is on the last disk of a spanned set: ask for it and
    // walk its central directory.
    bool PrepareSpanned(TWalkSite& site, int64_t& start, uint32_t& headerSize) {
        TZipCommon& arc = site.Arc();
        // The current stream is closed and FSpan is reset before asking for the disk that holds
        // the directory. Without a found directory the set is gathered instead; otherwise the walk
        // starts at OffsetStart, with a negative value clamped to 0.
        FSpan.Init(&arc);
        site.CloseStream();
        std::unique_ptr<TStream32> s;
        if (!FSpan.OpenNextDisk(s)) return false;
        site.UseStream(std::move(s));
        if (!(arc.ZipFlags & 2)) return GatherSpreadDirectory(site, start, headerSize);
        start = std::max<int64_t>(arc.OffsetStart, 0);
        FZipCentral = true;
        headerSize = TCentralHeader::kSize;
        return true;
    }

    // A directory that starts on an earlier disk or volume than the end
    // record is gathered from each of them and walked in memory.
    bool GatherSpreadDirectory(TWalkSite& site, int64_t& start, uint32_t& headerSize) {
        TZipCommon& arc = site.Arc();
        const int first = arc.EndingHeader.CentralDirDisk, last = arc.EndingHeader.DiskNumber;
        const int64_t at = arc.EndingHeader.CentralDirOffset,
                      size = arc.EndingHeader.CentralDirSize;
        // The directory must start on an earlier disk than the end record and fit a 32-bit memory
        // stream, or BadFileHeader is reported and the walk stops.
        if (!(arc.ZipFlags & 4) || first >= last || size <= 0 || size > INT32_MAX) {
            arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        auto dir = std::make_unique<TMemoryStream32>();
        std::vector<uint8_t> block(1 << 16);
        // Disks first to last are opened in turn as volumes disk+1, reading from CentralDirOffset
        // on the first and from 0 on the rest, in 64 KiB blocks, until size bytes are held. For
        // example, a 1500-byte directory at offset 900 on a disk with 1000 bytes left takes 1000
        // bytes there and 500 from the start of the next disk.
        for (int disk = first; disk <= last && dir->GetSize() < size; ++disk) {
            std::unique_ptr<TStream32> s;
            site.CloseStream();
            bool open = false;
            if (arc.ArcType == atZipDS) {
                FSpan.DiskWanted = uint16_t(disk + 1);
                FSpan.HeaderPos = disk == first ? at : -1;
                open = FSpan.OpenNextDisk(s);
            } else {
                open = arc.OpenNextSplitVolume(s, disk + 1, last + 1);
            }
            if (!open) return false;
            int64_t from = disk == first ? at : 0;
            // A failed seek or an empty read ends gathering, and the size check below then rejects
            // the partial directory.
            if (s->Seek(from, soBeginning) != from) break;
            while (dir->GetSize() < size) {
                const int n =
                    s->Read(block.data(),
                            int(std::min<int64_t>(int64_t(block.size()), size - dir->GetSize())));
                if (n <= 0) break;
                dir->Write(block.data(), n);
            }
        }
        if (dir->GetSize() != size) {
            arc.ReportStatus(arc.ArchiveFile, {msg::BadFileHeader}, "0", TZipCommon::TErrorEnds::Entry);
            return false;
        }
        // The walk reads the memory copy from 0, and SfxAdjust is zeroed with it.
        site.UseStream(std::move(dir));
        start = 0;
        arc.SfxAdjust = 0;
        FZipCentral = true;
        headerSize = TCentralHeader::kSize;
        return true;
    }

    bool FZipCentral = false;  // walking the central directory, not the local headers
    // Disk-request state shared by PrepareSpanned and GatherSpreadDirectory.
    TDiskSpannObj FSpan;
};

// The type is ignored: every zip type gets a fresh walk, and Prepare reads ArcType from the site.
std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TZipWalk>(); }

// Zip comments of any length the format allows are read whole.
template <class T>
std::unique_ptr<TCustomDClass> NewZipReader() {
    auto x = std::make_unique<T>();
    x->SetZipCmntBufSize(32000);
    return x;
}

const TExtractorClass kUnZip{
    .Name = "TUnZip",
    .Make = NewZipReader<TUnZip>,
    .MakeForRun = []() -> std::unique_ptr<TCustomDClass> {
        auto x = NewZipReader<TUnZip>();
        // For runs, stored directories are created, dates follow daMaxFileDate, and attributes are
        // not restored.
        x->CreateStoredDirs = true;
        x->DateAttribute = daMaxFileDate;
        x->RestoreFileAttr = false;
        return x;
    },
};
const TExtractorClass kUnJar{.Name = "TUnJar", .Make = NewZipReader<TUnJar>};

const TWriterClass kZip{
    .Name = "TZip",
    .Type = atZip,
    .Make = NewComponent<TCustomCClass, TZip>,
    .MakeForRun = []() -> std::unique_ptr<TCustomCClass> {
        auto w = std::make_unique<TZip>();
        w->LeaveSpaceOnFirstDisk = 50000;
        return w;
    },
};
// Rewrites zip archives; a moved file goes only once its entry reads back
// whole.
const TWriterClass kZipSplitter{
    .Name = "TZipSplitter",
    .Type = atZip,
    .Make = NewComponent<TCustomCClass, TZipSplitter>,
    .MakeForRun = []() -> std::unique_ptr<TCustomCClass> {
        auto w = std::make_unique<TZipSplitter>();
        w->VerifyBeforeDelete = true;
        return w;
    },
};
const TWriterClass kJar{.Name = "TJar", .Type = atJar, .Make = NewComponent<TCustomCClass, TJar>};

const TVolumeNaming kJarVolumes{'j', "Jar", 0, false};

std::string MethodName(const TRegisterArc& arc, int method, int flags, uint32_t externalAttr) {
    // Any entry with 0x10 set in its attributes is "<Dir>", whatever its method.
    if (externalAttr & 0x10) return "<Dir>";
    if (method >= 0 && method <= 7)
        return MethodFromList(method,
                              {"Stored", "Shrunk", "Reduce-1", "Reduce-2", "Reduce-3", "Reduce-4", "Imploded", "Tokened"},
                              0);
    // flags & 6 keeps bits 1 and 2, the deflate option bits; flags 0x0A, for example, gives 2.
    if (method == 8) return DeflateLevelName(flags & 6);
    if (method == 9) return Deflate64LevelName(flags & 6);
    if (method == 10) return "DCL-implode";
    // Method 99 is named through the AES extra field only when the walk stored one. The real
    // method at byte 5 is named recursively with attributes 0, so it cannot become "<Dir>", and a
    // nested 99 ends as "Unsupported" instead of recursing again.
    if (method == 99 && arc.AesExtra.Present()) {
        // An AES entry names its real method in the extra field.
        const int actual = GetLE16(arc.AesExtra.Data + 5);
        if (actual == 99) return "Unsupported";
        return MethodName(arc, actual, flags, 0);
    }
    return "Unsupported";
}
}  // namespace

// Spanned sets (atZipDS) are read only; split sets (atZipMV) are written
// by the splitter, which splits zip and jar archives.
namespace {
TProbeBid StubZip(TStream32& s, int64_t size, const std::vector<uint8_t>&) {
    // Two fixed offsets are checked for a local signature. They are skipped when the file is not
    // longer than p+4, and the first match bids atZipExe at that offset.
    for (int64_t p : {7612, 25661}) {
        const std::vector<uint8_t> b = size > p + 4 ? ProbeReadAt(s, p, 4) : std::vector<uint8_t>{};
        if (b.size() == 4 && GetLE32(b.data()) == LOCAL_SIG) return {kBidSignature, atZipExe, p};
    }
    return {};
}

TProbeBid ScanZip(const TScanPlace& p) {
    // Only unchecked places bid, and a local signature followed by those four bytes is refused.
    if (p.Unchecked && p.Has(0, "PK\x03\x04", 4) && !p.Has(4, "\x74\x0B\x3D\x00", 4))
        return {kBidSignature, p.Exe ? atZipExe : atZip, p.Pos};
    return {};
}

// A file that starts with a zip record; failing every other kind, one
// whose end holds an end record, checked in Settle.
TProbeBid HeadZip(TRegisterArc& arc, const THeadPlace& p) {
    // Executable heads get no bid here. A confirmed record bids at Lead; anything else becomes a
    // last-resort kHeadLast with offset -1, which SettleHead resolves.
    if (p.Exe) return {};
    if (p.Lead + 4 <= p.Head.size()) {
        const TArcType t = Signature(arc, GetLE32(p.Head.data() + p.Lead), false);
        if (t != atNA && ConfirmHead(t, p.Head, p.Lead)) return {kHeadRecord, t, int64_t(p.Lead)};
    }
    return {kHeadLast, atZip, -1};
}

// A stub's zip, which its central directory places.
TProbeBid StubDirectory(TRegisterArc& arc, TStream32& s) {
    // EndingHeader is reset so FindCentralDir fills it fresh. A result of 0 or less means there is
    // no directory.
    arc.EndingHeader = TEndingHeader{};
    const int64_t cd = arc.FindCentralDir(s);
    if (cd <= 0) return {};
    return {kBidChecked, atZipExe, cd};
}

bool NamedJar(const std::string& file) {
    std::string lower = file;
    for (char& c : lower) c = char(std::tolower(uint8_t(c)));
    // The suffix test ignores case: "LIB.JAR" matches, while "jar" is too short.
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".jar") == 0;
}

// The archive starts where its central directory says.
void SettleHead(TRegisterArc& arc, TStream32& s, TProbeBid& bid) {
    if (bid.Bid == kHeadLast) {
        // A last-resort bid is withdrawn (Bid 0) when no directory turns up. Otherwise it moves to
        // the directory, and a nonzero end-record disk number sends its type through
        // CheckSpannedDisk.
        arc.OffsetStart = -1;
        const int64_t cd = arc.FindCentralDir(s);
        if (cd <= 0) {
            bid.Bid = 0;
            return;
        }
        bid.Offset = cd;
        bid.Type = arc.EndingHeader.DiskNumber != 0 ? arc.CheckSpannedDisk() : atZip;
    } else if (bid.Type == atZip) {
        const int64_t lead = bid.Offset;
        bid.Offset = arc.FindCentralDir(s);
        // A head zip with no central directory keeps its first-record offset and sets ZipFlags
        // value 1. If that value was already set, the failed result stays.
        if (!(arc.ZipFlags & 1) && bid.Offset <= 0) {
            bid.Offset = lead;
            arc.ZipFlags |= 1;
        }
    } else if (bid.Type == atZipDS || bid.Type == atZipMV) {
        bid.Offset = arc.FindCentralDir(s);
        // Spanned and split bids move to the directory, and ZipFlags 0 becomes 1.
        if (arc.ZipFlags == 0) arc.ZipFlags = 1;
    }
}

void Settle(TRegisterArc& arc, TStream32& s, TProbeWhere where, TProbeBid& bid) {
    if (where == pwHead) {
        SettleHead(arc, s, bid);
    } else {
        const int64_t cd = arc.FindCentralDir(s);
        // A scan bid keeps its scan position when FindCentralDir returns 0; any other result,
        // negative included, replaces it.
        bid.Offset = where == pwScan && cd == 0 ? bid.Offset : cd;
    }
    // A plain zip named .jar is a jar.
    if (bid.Bid > 0 && bid.Type == atZip && NamedJar(arc.ArchiveFile)) bid.Type = atJar;
}
// A split set's replacement that a kill interrupted; the old set's
// volumes left over go to the recycle bin, as a split without a handler
// sends them.
void RecoverSet(const std::string& archive) {
    // The callback receives the set, how many volumes to keep and the old last volume, and removes
    // the leftovers through a fresh splitter that has no handler.
    TSplitJournal::Settle(archive, [](const std::string& set, int keep, int oldLast) {
        TArchiveSplitter().RemoveOldVolumes(set, keep, oldLast);
    });
}
}  // namespace

const TArcKind& ZipKind() {
    // The kind is built once, on the first call, and every caller shares it. The SFX, spanned and
    // JarExe types have no Writer and are read-only, and an atZip write goes through the splitter
    // and becomes atZipMV.
    static const TArcKind kind{
        .Name = "ZIP",
        .Types = {{.Type = atZip,
                   .DisplayName = "ZIP       ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcSplit |
                           kcComment,
                   .Extractor = &kUnZip,
                   .Writer = &kZipSplitter,
                   .AfterWrite = atZipMV,
                   .Traits = ktZipRecords | ktZipEndRecord | ktZipCipher | ktResourceOffset | ktMaySpanDisks},
                  {.Type = atZipExe,
                   .DisplayName = "ZIP SFX   ",
                   .Caps = kcList | kcExtract | kcTest | kcSplit | kcComment,
                   .Extractor = &kUnZip,
                   .Stub = spZipLocal,
                   .Traits = ktZipRecords | ktZipEndRecord | ktZipCipher | ktResourceOffset},
                  {.Type = atZipDS,
                   .DisplayName = "Zip Span  ",
                   .Caps = kcList | kcExtract | kcTest,
                   .Extractor = &kUnZip,
                   .Traits = ktZipEndRecord | ktZipCipher | ktDiskSpanned | ktEntriesNotRun},
                  {.Type = atZipMV,
                   .DisplayName = "Zip MVol  ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcComment,
                   .Extractor = &kUnZip,
                   .Writer = &kZipSplitter,
                   .Traits = ktZipRecords | ktZipEndRecord | ktZipCipher | ktSplitVolumes | ktEntriesNotRun},
                  {.Type = atJar,
                   .DisplayName = "Java JAR  ",
                   .Caps = kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcSplit,
                   .Extractor = &kUnJar,
                   .Writer = &kJar,
                   .Volumes = &kJarVolumes,
                   .Traits = ktZipRecords | ktZipEndRecord | ktZipCipher | ktResourceOffset},
                  {.Type = atJarExe,
                   .DisplayName = "JJAR SFX  ",
                   .Caps = kcList | kcTest | kcSplit,
                   .Extractor = &kUnJar,
                   .Volumes = &kJarVolumes,
                   .Stub = spZipLocal,
                   .Traits = ktZipRecords | ktZipEndRecord | ktZipCipher | ktResourceOffset | ktEntriesNotRun}},
        .Extensions = {".zip", ".jar", ".war", ".pk3"},
        .MimeTypes = {"application/zip", "application/x-java-archive"},
        .Signature = Signature,
        .ConfirmHead = ConfirmHead,
        .NewWalk = NewWalk,
        .MethodName = MethodName,
        .Writers = {&kZip, &kZipSplitter, &kJar},
        .StubProbe = StubZip,
        .StubDirectoryProbe = StubDirectory,
        .ScanProbes = {{'P', ScanZip}},
        .HeadProbe = HeadZip,
        .Settle = Settle,
        .RecoverSet = RecoverSet,
    };
    return kind;
}

}  // namespace telvo::arc
