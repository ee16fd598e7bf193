/*
 * Build joins the shared folder's files into one byte stream, cuts that stream at SplitAt into one
 * or two ranges, and emits one cabinet per range. Each cabinet holds a 36-byte header with no
 * reserve area, then the neighbour cabinet names, one or two folder records, the file records that
 * touch its range, and the stored data blocks laid over that range. Files from OwnFolderFrom on
 * stay out of the shared stream. They are written only into the last cabinet, as a second folder
 * that is never cut. Every field is little-endian, and every data block's checksum stays zero.
 */
#pragma once
// A test-side writer of stored cabinets: one folder, optionally split over
// two cabinets of a set inside a data block, with the continuation codes a
// split file carries in each.

#include <string>
#include <utility>
#include <vector>

#include "archive/engine/tests/testutil.h"
#include "archive/engine/arcutil.h"

namespace telvo::arc::test {

struct TestCabFolderSet {
    std::vector<std::pair<std::string, Bytes>> Files;  // stored names (backslashes) and data
    // Size of each data block in the shared folder; only the folder's last block may be shorter.
    size_t BlockSize = 32768;
    size_t SplitAt = 0;  // folder offset where the second cabinet starts (inside a block); 0: one cabinet
    // Names[k] is cabinet k's name; only a neighbour's header writes it, so a one-cabinet build
    // uses neither entry.
    std::vector<std::string> Names = {"one.cab", "two.cab"};
    // Files from this index on form a folder of their own in the last cabinet.
    size_t OwnFolderFrom = SIZE_MAX;
    uint16_t SetId = 0x1234;
    uint16_t Date = 0x5A21, Time = 0x6000;

    std::vector<Bytes> Build() const {
        Bytes stream;
        std::vector<size_t> offsets;
        // With OwnFolderFrom left at SIZE_MAX, or past the end, every file goes into the shared
        // folder.
        const size_t mainFiles = std::min(OwnFolderFrom, Files.size());
        for (size_t i = 0; i < mainFiles; ++i) {
            const auto& f = Files[i];
            // Each file's start within the uncompressed folder stream; it is written as the
            // record's folder offset.
            offsets.push_back(stream.size());
            stream.insert(stream.end(), f.second.begin(), f.second.end());
        }
        std::vector<std::pair<size_t, size_t>> parts;
        // A SplitAt of zero, or one at or past the stream's end, yields a single cabinet holding
        // the whole folder.
        if (SplitAt == 0 || SplitAt >= stream.size())
            parts.push_back({0, stream.size()});
        else
            parts = {{0, SplitAt}, {SplitAt, stream.size()}};
        std::vector<Bytes> cabs;
        for (size_t k = 0; k < parts.size(); ++k) {
            const auto [from, to] = parts[k];
            // prev and next say whether this cabinet has a neighbour before or after it in the
            // set; both feed the header flags and the name list.
            const bool prev = k > 0, next = k + 1 < parts.size();
            Bytes names;
            // Appends s with its terminating NUL to the neighbour-name area.
            auto z = [&](const std::string& s) {
                names.insert(names.end(), s.begin(), s.end());
                names.push_back(0);
            };
            // Each neighbour contributes its cabinet name followed by an empty disk name.
            if (prev) {
                z(Names[k - 1]);
                z("");
            }
            if (next) {
                z(Names[k + 1]);
                z("");
            }
            Bytes files;
            int count = 0;
            for (size_t i = 0; i < mainFiles; ++i) {
                const size_t off = offsets[i], end = off + Files[i].second.size();
                // A non-empty file belongs wherever its bytes overlap [from, to). An empty file at
                // offset 15 with SplitAt 15 fails the first cabinet (off < to is false and next is
                // set) and lands in the second. An empty file at the stream's end lands only in
                // the last cabinet.
                const bool inside = Files[i].second.empty() ? (off >= from && (off < to || (!next && off == to)))
                                                            : (off < to && end > from);
                if (!inside) continue;
                uint16_t code = 0;
                // Sizes 10 and 20 with SplitAt 15 give file 1 (bytes 10..30) code 0xFFFE in
                // cabinet 0 (after) and 0xFFFD in cabinet 1 (before); file 0 appears only in
                // cabinet 0, with code 0.
                const bool before = off < from, after = end > to;
                if (before && after) code = 0xFFFF;
                else if (before) code = 0xFFFD;
                else if (after) code = 0xFFFE;
                Bytes r(16);
                PutLE32(r.data(), uint32_t(Files[i].second.size()));
                PutLE32(r.data() + 4, uint32_t(off));
                // Folder index of the record: 0 is the shared folder, and the three high codes
                // mark a file continued from the previous cabinet, into the next, or both.
                PutLE16(r.data() + 8, code);
                PutLE16(r.data() + 10, Date);
                PutLE16(r.data() + 12, Time);
                // Attribute word 0x20, the archive bit, in every record.
                PutLE16(r.data() + 14, 0x20);
                r.insert(r.end(), Files[i].first.begin(), Files[i].first.end());
                r.push_back(0);
                files.insert(files.end(), r.begin(), r.end());
                ++count;
            }
            // Blocks are laid over the whole folder; the one the split falls
            // in is cut, its second part carrying the block's whole size.
            Bytes data;
            int blocks = 0;
            // Blocks are placed on the whole stream at multiples of BlockSize, then clipped to
            // this cabinet's range. With 30 bytes and SplitAt 15, cabinet 0 gets bytes 0..15 and
            // cabinet 1 gets bytes 15..30 of the same block.
            for (size_t p = 0; p < stream.size(); p += BlockSize) {
                const size_t q = std::min(p + BlockSize, stream.size());
                const size_t a = std::max(p, from), e = std::min(q, to);
                if (a >= e) continue;
                // The part that stops short of the block's end records an uncompressed size of 0.
                // The part holding the block's end records the full q - p, e.g. 0 and 30 in the
                // example above.
                const uint16_t uncomp = e < q ? 0 : uint16_t(q - p);
                Bytes h(8);
                PutLE16(h.data() + 4, uint16_t(e - a));
                PutLE16(h.data() + 6, uncomp);
                data.insert(data.end(), h.begin(), h.end());
                data.insert(data.end(), stream.begin() + long(a), stream.begin() + long(e));
                ++blocks;
            }
            // The last cabinet's own folder, uncut.
            Bytes ownData;
            int ownBlocks = 0;
            // The own folder goes only into a cabinet with no next one, and only when some files
            // lie past mainFiles.
            const bool own = !next && mainFiles < Files.size();
            if (own) {
                size_t off = 0;
                Bytes ownStream;
                for (size_t i = mainFiles; i < Files.size(); ++i) {
                    Bytes r(16);
                    PutLE32(r.data(), uint32_t(Files[i].second.size()));
                    PutLE32(r.data() + 4, uint32_t(off));
                    // These records point at folder index 1, the second folder record, with
                    // offsets counted from that folder's own start.
                    PutLE16(r.data() + 8, 1);
                    PutLE16(r.data() + 10, Date);
                    PutLE16(r.data() + 12, Time);
                    PutLE16(r.data() + 14, 0x20);
                    r.insert(r.end(), Files[i].first.begin(), Files[i].first.end());
                    r.push_back(0);
                    files.insert(files.end(), r.begin(), r.end());
                    ++count;
                    off += Files[i].second.size();
                    ownStream.insert(ownStream.end(), Files[i].second.begin(), Files[i].second.end());
                }
                // Own-folder blocks are never cut, so each block's stored and uncompressed sizes
                // are equal.
                for (size_t p = 0; p < ownStream.size(); p += BlockSize) {
                    const size_t n = std::min(BlockSize, ownStream.size() - p);
                    Bytes h(8);
                    PutLE16(h.data() + 4, uint16_t(n));
                    PutLE16(h.data() + 6, uint16_t(n));
                    ownData.insert(ownData.end(), h.begin(), h.end());
                    ownData.insert(ownData.end(), ownStream.begin() + long(p), ownStream.begin() + long(p + n));
                    ++ownBlocks;
                }
            }
            const size_t folderRecords = own ? 2 : 1;
            // The file records follow the 36-byte header, the name area, and 8 bytes per folder
            // record.
            const size_t filesAt = 36 + names.size() + 8 * folderRecords;
            const size_t dataAt = filesAt + files.size();
            Bytes cab(36);
            std::copy_n("MSCF", 4, cab.begin());
            // Total cabinet size: everything up to the data, then the shared folder's blocks and
            // the own folder's blocks.
            PutLE32(cab.data() + 8, uint32_t(dataAt + data.size() + ownData.size()));
            PutLE32(cab.data() + 16, uint32_t(filesAt));
            // Format version 1.3, minor byte first.
            cab[24] = 3;
            cab[25] = 1;
            PutLE16(cab.data() + 26, uint16_t(folderRecords));
            PutLE16(cab.data() + 28, uint16_t(count));
            // Flag bit 1 marks a previous cabinet and bit 2 a next one, matching the names written
            // above.
            PutLE16(cab.data() + 30, uint16_t((prev ? 1 : 0) | (next ? 2 : 0)));
            PutLE16(cab.data() + 32, SetId);
            // Cabinets are numbered from 0 within the set.
            PutLE16(cab.data() + 34, uint16_t(k));
            cab.insert(cab.end(), names.begin(), names.end());
            Bytes folder(8);
            // The shared folder's blocks begin right after the file records; the compression type
            // bytes stay zero, meaning stored.
            PutLE32(folder.data(), uint32_t(dataAt));
            PutLE16(folder.data() + 4, uint16_t(blocks));
            cab.insert(cab.end(), folder.begin(), folder.end());
            if (own) {
                Bytes second(8);
                PutLE32(second.data(), uint32_t(dataAt + data.size()));
                PutLE16(second.data() + 4, uint16_t(ownBlocks));
                cab.insert(cab.end(), second.begin(), second.end());
            }
            cab.insert(cab.end(), files.begin(), files.end());
            cab.insert(cab.end(), data.begin(), data.end());
            cab.insert(cab.end(), ownData.begin(), ownData.end());
            cabs.push_back(std::move(cab));
        }
        return cabs;
    }
};

// Where the first file record and the first data block of a one-cabinet,
// one-folder build stand.
inline size_t CabFirstFileOffset(const Bytes& cab) { return GetLE32(cab.data() + 16); }
// With no neighbour names, the header's 36 bytes are followed directly by the only folder record,
// whose first field is the data offset.
inline size_t CabFirstDataOffset(const Bytes& cab) { return GetLE32(cab.data() + 36); }

}  // namespace telvo::arc::test
