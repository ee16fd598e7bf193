/*
 * TUnLha works in two passes over an LHA stream. ProcessArchive walks the headers, keeps the
 * position of each entry the file specs admit and adds its size to the totals. ExtractEntry then
 * rereads each kept header and decodes that entry. Both passes read through StreamReader.
 */
#include "archive/formats/lha.h"

#include <algorithm>

#include "archive/engine/kinds/lha.h"
#include "archive/engine/messages.h"
#include "archive/formats/entryprops.h"

namespace telvo::arc {

namespace {
// Wraps the stream as a reader for ReadLhaHeader. A negative position, a seek that lands elsewhere
// or a short read gives false. Reads are split into pieces of at most 1 MiB so each fits Read's
// int count.
TLhaReadAt StreamReader(TStream32& s) {
    return [&s](int64_t pos, uint8_t* buffer, size_t count) {
        if (pos < 0 || s.Seek(pos, soBeginning) != pos) return false;
        size_t done = 0;
        while (done < count) {
            const int want = int(std::min<size_t>(count - done, 1 << 20));
            const int n = s.Read(buffer + done, want);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    };
}
}  // namespace

// Defaults: existing files are overwritten without asking, stored paths are used but their folders
// are not created, and attributes and dates come from the archive.
TUnLha::TUnLha() {
    ConfirmOverwrites = false;
    CreateStoredDirs = false;
    OverwriteMode = omOverwrite;
    RestoreFileAttr = true;
    DateAttribute = daFileDate;
    UseStoredDirs = true;
}

void TUnLha::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    TStream32& s = *stream;
    const TLhaReadAt readAt = StreamReader(s);
    int64_t pos = OffsetStart > 0 ? OffsetStart : 0;
    // A 128-byte prefix stands before the first header of some archives.
    uint8_t first = 0;
    // A zero first byte is taken as that prefix. A failed read leaves pos where it was.
    if (readAt(pos, &first, 1) && first == 0) pos += 128;
    FEntries.clear();
    const int64_t size = s.GetSize();
    while (!GetCancel() && pos < size) {
        TLhaHeader h;
        const TLhaRead r = ReadLhaHeader(readAt, pos, h);
        if (r == TLhaRead::End) break;
        if (r == TLhaRead::Bad) {
            DoError(ArchiveFile, "", VolumeName, msg::BadFileHeader);
            break;
        }
        const std::string name = h.NameIsUnicode ? h.Name : OemToAnsiName(h.Name, TranslateOemChar);
        std::string excluded;
        if (MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            FEntries.push_back(pos);
            ArchiveTotal += h.Unpacked;
            BytesToDo += h.Unpacked;
            NewestFileDate = std::max(NewestFileDate, h.DosTime);
        } else if (!excluded.empty() && OnExcludeFile) {
            OnExcludeFile(excluded);
        }
        // A next position that does not move forward would repeat the same header forever, so the
        // walk stops.
        if (h.Next <= pos) break;
        pos = h.Next;
    }
    // Extraction waits until every header is counted, so ArchiveTotal and BytesToDo are complete
    // before the first file. An E_RAISE ends only its own entry.
    for (const int64_t at : FEntries) {
        if (GetCancel()) break;
        try {
            ExtractEntry(s, at);
        } catch (const E_RAISE&) {
            // The entry ends; the next one is tried.
        }
    }
}

void TUnLha::ExtractEntry(TStream32& s, int64_t pos) {
    TLhaHeader h;
    if (ReadLhaHeader(StreamReader(s), pos, h) != TLhaRead::Ok) {
        DoError(ArchiveFile, "", VolumeName, msg::BadFileHeader);
        return;
    }
    StoredName = h.NameIsUnicode ? h.Name : OemToAnsiName(h.Name, TranslateOemChar);
    if (!SetCurrentFile(StoredName)) return;
    const char letter = h.Letter();
    FileTotal = h.Unpacked;
    // When BeginFile declines the entry, its packed bytes are skipped.
    if (!BeginFile(letter == 'd')) {
        SkipEntry(h.Packed);
        return;
    }
    if (letter == 'd') {
        if (IsFileOutput() && CreateStoredDirs && !CurrentFile.empty()) CreateDirTree(CurrentFile);
        return;
    }
    // The whole method id counts ("-lz5-" and "-pm1-" are other codecs); links
    // are not made, so nothing can be written through one.
    if (letter == 0 || h.IsSymlink) {
        DoError(IsFileOutput() ? CurrentFile : StoredName, "", VolumeName, msg::UnsupportedMethod);
        --FEntriesWritten;
        return;
    }
    std::unique_ptr<TStream32> out;
    if (!OpenOutput(out, CurrentFile, h.Packed)) {
        --FEntriesWritten;
        return;
    }
    s.SetPosition(h.DataPos);
    Crc16Register = 0;
    bool ok = false;
    TEntryRecord rec;
    rec.PackedSize = h.Packed;
    rec.Size = h.Unpacked;
    try {
        switch (letter) {
            case '0':
                // A stored entry whose packed and unpacked sizes differ fails without being read.
                ok = h.Packed == h.Unpacked && UnStore(s, out.get(), h.Packed, false, 16) == 0;
                break;
            case '1':
                ok = DecodeLh1(*this, s, out.get(), rec);
                break;
            case '4':
                // Each of "-lh4-" to "-lh7-" configures the shared LzhDecode through LzhSetup with
                // its own parameters.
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
    } catch (const E_RAISE&) {
        ok = false;
    }
    // For headers of level 2 and above, 0x20 is passed instead of Attr. ok, which is false after a
    // failed or throwing decode, is checked along with the stored CRC-16.
    FinishDecodedEntry(out, h.Level >= 2 ? 0x20 : h.Attr, h.DosTime, ok, 16, h.Crc);
}

}  // namespace telvo::arc
