/*
 * Lists zip archives: Signature sorts an archive by its first four bytes, ConfirmHead rejects a
 * plain "PK" start that is followed by none of the accepted record bytes, and TZipWalk walks the
 * entry headers. Prepare picks between the central directory and the local headers from
 * arc.ArcType and the bits of arc.ZipFlags. For spanned or spread sets it may also swap the site's
 * stream for a later disk or for an in-memory copy of the directory. Each Step then reads one
 * header, decrypts it when its signature asks for that, fills site.Entry() and sets where the next
 * header starts. The steps share state through arc: CentralHeader or LocalHeader, the HighWords
 * that extra fields fill in, and SfxAdjust.
 */
#include "archive/engine/kinds/zip.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/arcentry.h"
#include "archive/engine/kinds/kindutil.h"
#include "archive/engine/spanning.h"

namespace telvo::arc {

namespace {
// The bytes of v are taken low byte first, so v = 0x04034B50 gives 'P', 'K', 3, 4 and falls
// through to atZip, or to atZipExe when exe is set. Two byte pairs hand the choice to
// arc.CheckSpannedDisk, and the 'G','4' and 'C','I' pairs reject the start.
TArcType Signature(TRegisterArc& arc, uint32_t v, bool exe) {
    const uint8_t b0 = uint8_t(v), b1 = uint8_t(v >> 8), b2 = uint8_t(v >> 16),
                  b3 = uint8_t(v >> 24);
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
    // Types other than atZip are never second-guessed, and neither is a head too short to hold
    // four bytes at at.
    if (t != atZip || head.size() < at + 4) return true;
    const uint8_t b2 = head[at + 2], b3 = head[at + 3];
    return (b2 == 3 && b3 == 4) || (b2 == 5 && b3 == 6) || (b2 == '0' && b3 == '0');
}

class TZipWalk final : public TArcWalk {
public:
    // Must run before the first Step, since it sets FZipCentral, the position and the header size
    // that Step relies on.
    bool Prepare(TWalkSite& site, int64_t& start, uint32_t& headerSize) override {
        TZipCommon& arc = site.Arc();
        if (arc.ArcType == atZipDS) return PrepareSpanned(site, start, headerSize);
        // A split set whose end record was found but whose central directory was not, and whose
        // directory begins on an earlier disk, is read by gathering that directory.
        if (arc.ArcType == atZipMV && !(arc.ZipFlags & 2) && (arc.ZipFlags & 4) &&
            arc.EndingHeader.CentralDirDisk < arc.EndingHeader.DiskNumber)
            return GatherSpreadDirectory(site, start, headerSize);
        const bool central = arc.ZipFlags & 2, ending = arc.ZipFlags & 4;
        // A missing central directory or end record on an ordinary archive goes to the handler.
        // cancel starts out true, so the handler must clear it for the walk to go on. With no
        // handler, the error is reported and the walk goes on.
        if (arc.ArcType != atZipMV && (!central || !ending)) {
            if (arc.OnCorruptZipHeader) {
                bool cancel = true;
                arc.OnCorruptZipHeader(THeaderTypeState(arc.ZipFlags), cancel);
                if (cancel) return false;
            } else {
                arc.DoError(arc.ArchiveFile, "OnCorruptZipHeader", "0", msg::EventNotAssigned);
            }
        }
        FZipCentral = central;
        headerSize = central ? TCentralHeader::kSize : TLocalHeader::kSize;
        uint8_t b[4];
        // A local walk that starts on a four-byte DESCRIPTOR_SIG word steps over it, so that the
        // first header lines up.
        if (!central && site.ReadAt(start, b, 4) && GetLE32(b) == DESCRIPTOR_SIG) start += 4;
        return true;
    }

    bool Step(TWalkSite& site) override {
        return FZipCentral ? StepCentral(site) : StepLocal(site);
    }

private:
    bool StepCentral(TWalkSite& site) {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        bool enc = false;
        // A signature other than a central one ends the walk through site.BadHeader. enc comes
        // back set when the header must be decrypted in place before it is parsed.
        if (ClassifySignature(GetLE32(site.Head().data()), 1, enc) != htCentral)
            return site.BadHeader();
        site.HeaderSeen();
        if (enc) DecryptHeader(arc.ZipKeys(), site.Head().data(), TCentralHeader::kSize - 4);
        TCentralHeader& ch = arc.CentralHeader;
        ch.FromBytes(site.Head().data());
        std::string raw = site.ReadBytes(site.HeaderOffset() + 46, ch.NameLength);
        // A name cut short by the end of the stream stops the walk rather than parsing past it.
        if (raw.size() != ch.NameLength) return false;
        if (enc)
            DecryptBlock(arc.ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
        const bool folder = (ch.ExternalAttr & faDirectory) != 0;
        site.SetStoredName(raw, ch.Flags);
        if (folder) {
            // Only folder names get their slashes turned, and arc.CurrentFile is kept in step with
            // the new form.
            e.FileName = ToUnixSlashes(e.FileName);
            arc.CurrentFile = e.FileName;
        }
        // The extra field can set arc.HighWords, whose upper 32 bits are added below to the sizes
        // and the offset. So it must be read before those are computed.
        ReadExtra(site, site.HeaderOffset() + 46 + ch.NameLength, ch.ExtraLength, 1, nullptr, &ch);
        site.NameRead();
        const int64_t commentPos = site.HeaderOffset() + 46 + ch.NameLength + ch.ExtraLength;
        // The stored comment is cut to kCommentMax, but the next header is still found past the
        // full CommentLength.
        e.FileComment = site.ReadBytes(commentPos, std::min<int>(ch.CommentLength, kCommentMax));
        site.SetNext(commentPos + ch.CommentLength);
        // The error is reported once for each entry, but the entry is still listed.
        if (arc.ArcType != atZipDS && arc.ArcType != atZipMV && !(arc.ZipFlags & 1))
            arc.DoError(e.FileName, "", "0", msg::BadFileHeader);
        // An entry refused by the filter is skipped, yet true keeps the walk going to the next
        // header.
        if (!site.Admit(e.FileName, true)) return true;

        e.FileDate = DosDateTimeToDateTime(uint32_t(ch.Time) | (uint32_t(ch.Date) << 16));
        e.VersionMadeBy = ch.VersionMadeBy;
        e.VersionNeeded = ch.VersionNeeded;
        e.FileCRC = ch.Crc;
        e.Encrypted = ch.Flags & 1;
        e.PackedSize = int64_t(ch.PackedSize) + (int64_t(arc.HighWords.PackedHigh) << 32);
        // For encrypted entries other than method 99, 12 bytes are taken off the packed size, as
        // long as there are at least 12.
        if (e.Encrypted && ch.Method != 99 && e.PackedSize >= 12) e.PackedSize -= 12;
        e.UnpackedSize = int64_t(ch.UnpackedSize) + (int64_t(arc.HighWords.UnpackedHigh) << 32);
        // Folders and volume labels get an empty method name.
        e.MethodName = (ch.ExternalAttr & (faDirectory | faVolumeID))
                           ? std::string()
                           : arc.GetMethodName(ch.Method, ch.Flags);
        e.MethodNumber = ch.Method;
        e.InternalAttr = ch.InternalAttr;
        e.ExternalAttr = ch.ExternalAttr & 0xFFFF;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        if (arc.ArcType == atZipDS) {
            char v[16];
            // Volumes of a spanned set are named from the zero-based start disk, so disk 0 becomes
            // "PKBACK# 001".
            std::snprintf(v, sizeof v, "%.3d", ch.DiskNumberStart + 1);
            e.EntryVolume = std::string("PKBACK# ") + v;
        } else if (arc.ArcType == atZipMV) {
            int n = ch.DiskNumberStart;
            e.EntryVolume =
                arc.NextVolumeName(arc.ArchiveFile, n, true, arc.EndingHeader.DiskNumber + 1);
        }
        // SfxAdjust moves the stored local offset by the bytes that sit in front of the archive.
        // GatherSpreadDirectory sets it to zero.
        const int64_t offset =
            int64_t(ch.LocalOffset) + (int64_t(arc.HighWords.OffsetHigh) << 32) + arc.SfxAdjust;
        site.Report(folder, offset);
        return true;
    }

    bool StepLocal(TWalkSite& site) {
        TCurrentEntry& e = site.Entry();
        TZipCommon& arc = site.Arc();
        bool enc = false;
        if (ClassifySignature(GetLE32(site.Head().data()), 0, enc) != htLocal)
            return site.BadHeader();
        site.HeaderSeen();
        if (enc) DecryptHeader(arc.ZipKeys(), site.Head().data(), TLocalHeader::kSize - 4);
        TLocalHeader& lh = arc.LocalHeader;
        lh.FromBytes(site.Head().data());
        std::string raw = site.ReadBytes(site.HeaderOffset() + 30, lh.NameLength);
        if (raw.size() != lh.NameLength) return false;
        if (enc)
            DecryptBlock(arc.ZipKeys(), reinterpret_cast<uint8_t*>(raw.data()), long(raw.size()));
        site.SetStoredName(raw, lh.Flags);
        ReadExtra(site, site.HeaderOffset() + 30 + lh.NameLength, lh.ExtraLength, 0, &lh, nullptr);
        site.NameRead();
        e.PackedSize = int64_t(lh.PackedSize) + (int64_t(arc.HighWords.PackedHigh) << 32);
        // The next header is found from the packed size before the 12-byte cut below, so the skip
        // covers all of the stored data.
        site.SetNext(site.HeaderOffset() + 30 + lh.NameLength + lh.ExtraLength + e.PackedSize);
        if (!site.Admit(e.FileName, false)) return true;
        e.FileDate = DosDateTimeToDateTime(uint32_t(lh.Time) | (uint32_t(lh.Date) << 16));
        // A local header carries only the version needed, so it fills both version fields.
        e.VersionMadeBy = e.VersionNeeded = lh.VersionNeeded;
        e.FileCRC = lh.Crc;
        e.Encrypted = lh.Flags & 1;
        if (e.Encrypted && lh.Method != 99 && e.PackedSize >= 12) e.PackedSize -= 12;
        e.UnpackedSize = int64_t(lh.UnpackedSize) + (int64_t(arc.HighWords.UnpackedHigh) << 32);
        e.MethodName = arc.GetMethodName(lh.Method, lh.Flags);
        e.MethodNumber = lh.Method;
        e.CompressionRatio = uint8_t(Ratio64(e.UnpackedSize, e.PackedSize));
        // Local entries are always reported as files, at their own header offset.
        site.Report(false, site.HeaderOffset());
        return true;
    }

    // kind is 0 for a local header and 1 for a central one. The results land in arc.HighWords,
    // arc.StrongExtra and arc.AesExtra. The memory stream points into extra, which stays alive
    // until ReadExtraField returns.
    static void ReadExtra(TWalkSite& site, int64_t pos, int length, int kind, TLocalHeader* local,
                          TCentralHeader* central) {
        TZipCommon& arc = site.Arc();
        std::string extra = site.ReadBytes(pos, length);
        TCustomMemoryStream32 m;
        m.SetPointer(reinterpret_cast<uint8_t*>(extra.data()), int32_t(extra.size()));
        ReadExtraField(m, int(extra.size()), arc.HighWords, kind, local, central, arc.StrongExtra,
                       arc.AesExtra);
    }

    // The directory is on the last disk of a spanned set: ask for it and
    // walk its central directory.
    bool PrepareSpanned(TWalkSite& site, int64_t& start, uint32_t& headerSize) {
        TZipCommon& arc = site.Arc();
        FSpan.Init(&arc);
        site.CloseStream();
        std::unique_ptr<TStream32> s;
        // The current stream is closed first, and FSpan then opens the disk it asks for. If the
        // user cannot supply it, the walk ends.
        if (!FSpan.OpenNextDisk(s)) return false;
        site.UseStream(std::move(s));
        // When no central directory was found, it is gathered from the disks instead.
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
        // The directory has to start on an earlier disk than the end record, and its size has to
        // be positive and fit an int32 memory stream.
        if (!(arc.ZipFlags & 4) || first >= last || size <= 0 || size > INT32_MAX) {
            arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
            return false;
        }
        auto dir = std::make_unique<TMemoryStream32>();
        std::vector<uint8_t> block(1 << 16);
        // For example, with CentralDirDisk 1, DiskNumber 3, offset 5000 and size 100000, disk 1 is
        // read from 5000 to its end, say 60000 bytes. Disk 2 gives the other 40000 bytes from
        // offset 0, and disk 3 is never opened.
        for (int disk = first; disk <= last && dir->GetSize() < size; ++disk) {
            std::unique_ptr<TStream32> s;
            site.CloseStream();
            bool open = false;
            if (arc.ArcType == atZipDS) {
                // Disks are asked for by one-based number, and only the first one is given a
                // header position.
                FSpan.DiskWanted = uint16_t(disk + 1);
                FSpan.HeaderPos = disk == first ? at : -1;
                open = FSpan.OpenNextDisk(s);
            } else {
                open = arc.OpenNextSplitVolume(s, disk + 1, last + 1);
            }
            if (!open) return false;
            int64_t from = disk == first ? at : 0;
            // A failed seek stops the gathering. The size check below then reports the short
            // directory.
            if (s->Seek(from, soBeginning) != from) break;
            while (dir->GetSize() < size) {
                const int n =
                    s->Read(block.data(),
                            int(std::min<int64_t>(int64_t(block.size()), size - dir->GetSize())));
                if (n <= 0) break;
                dir->Write(block.data(), n);
            }
        }
        // Running out of disks or data before size bytes were gathered is a bad header.
        if (dir->GetSize() != size) {
            arc.DoError(arc.ArchiveFile, "", "0", msg::BadFileHeader);
            return false;
        }
        site.UseStream(std::move(dir));
        start = 0;
        // Offsets in the gathered copy begin at 0, so no self-extractor shift applies.
        arc.SfxAdjust = 0;
        FZipCentral = true;
        headerSize = TCentralHeader::kSize;
        return true;
    }

    bool FZipCentral = false;  // walking the central directory, not the local headers
    TDiskSpannObj FSpan;
};

std::unique_ptr<TArcWalk> NewWalk(TArcType) { return std::make_unique<TZipWalk>(); }
}  // namespace

// Spanned sets (atZipDS) are read only; split sets (atZipMV) are written
// by the splitter, which splits zip and jar archives.
const TArcKind& ZipKind() {
    // Spanned and jar self-extracting types are limited to listing, testing and, for atJarExe,
    // splitting. atZipExe can be listed, extracted, tested, split and commented, but not changed
    // in place.
    static const TArcKind kind{
        "ZIP",
        {{atZip, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcSplit | kcComment},
         {atZipExe, kcList | kcExtract | kcTest | kcSplit | kcComment},
         {atZipDS, kcList | kcExtract | kcTest},
         {atZipMV, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcComment},
         {atJar, kcList | kcExtract | kcTest | kcAdd | kcDelete | kcEncrypt | kcSplit},
         {atJarExe, kcList | kcTest | kcSplit}},
        {".zip", ".jar", ".war", ".pk3"},
        Signature,
        ConfirmHead,
        NewWalk,
    };
    return kind;
}

}  // namespace telvo::arc
