/*
 * Finds a string resource of a PE executable by reading only its headers and resource tree through
 * the stream. Reader reads little-endian values at file offsets; the section table turns resource
 * RVAs into file offsets. The tree is walked from type 6 to block id / 16 + 1 to the first
 * language entry. The 16 length-prefixed strings of that block are then stepped through up to the
 * one at id % 16.
 */
#include "archive/engine/peres.h"

#include <algorithm>

#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

namespace {
struct Reader {
    TStream32& s;
    int64_t size;
    bool ok = true;
    // A read outside the file, or a short one, clears ok and gives 0; ok is never set again, so
    // one test after a run of reads covers them all.
    uint32_t U32(int64_t at) {
        uint8_t b[4];
        if (at < 0 || at + 4 > size || s.Seek(at, soBeginning) != at || s.Read(b, 4) != 4) {
            ok = false;
            return 0;
        }
        return GetLE32(b);
    }
    uint16_t U16(int64_t at) {
        uint8_t b[2];
        if (at < 0 || at + 2 > size || s.Seek(at, soBeginning) != at || s.Read(b, 2) != 2) {
            ok = false;
            return 0;
        }
        return GetLE16(b);
    }
};

struct Section {
    uint32_t va, vsize, raw, rawSize;
};
}  // namespace

std::string ReadExeStringResource(TStream32& stream, int id) {
    Reader r{stream, stream.GetSize()};
    if (r.U16(0) != 0x5A4D) return {};
    const int64_t pe = r.U32(0x3C);
    if (!r.ok || r.U32(pe) != 0x00004550) return {};
    const int nsec = r.U16(pe + 6);
    const int optSize = r.U16(pe + 20);
    const int64_t opt = pe + 24;
    const uint16_t magic = r.U16(opt);
    // The data directories start 112 bytes into a PE32+ optional header (magic 0x20B) and 96 bytes
    // into a PE32 one; entry 2, of 8 bytes each, is the resource table.
    const int64_t dirs = opt + (magic == 0x20B ? 112 : 96);
    const uint32_t resRva = r.U32(dirs + 2 * 8);
    if (!r.ok || resRva == 0 || nsec > 96) return {};
    std::vector<Section> secs;
    const int64_t table = opt + optSize;
    for (int i = 0; i < nsec; ++i) {
        const int64_t e = table + int64_t(i) * 40;
        secs.push_back({r.U32(e + 12), r.U32(e + 8), r.U32(e + 20), r.U32(e + 16)});
    }
    if (!r.ok) return {};
    auto fileOf = [&](uint32_t rva) -> int64_t {
        for (const auto& sct : secs) {
            // A section spans the larger of its virtual and raw sizes: va 0x1000 and raw 0x400 map
            // RVA 0x1234 to file offset 0x634.
            const uint32_t span = std::max(sct.vsize, sct.rawSize);
            if (rva >= sct.va && rva - sct.va < span) return int64_t(sct.raw) + (rva - sct.va);
        }
        return -1;
    };
    const int64_t root = fileOf(resRva);
    if (root < 0) return {};
    // One directory level: the entry with this id (or the first one).
    auto find = [&](int64_t dir, int want, int64_t& out) {
        const int named = r.U16(dir + 12), ids = r.U16(dir + 14);
        if (!r.ok || named + ids > 4096) return false;
        for (int i = 0; i < named + ids; ++i) {
            const int64_t e = dir + 16 + int64_t(i) * 8;
            const uint32_t name = r.U32(e), off = r.U32(e + 4);
            if (!r.ok) return false;
            // With want < 0 the first entry is taken, named or not, and counts as found even when
            // it is no subdirectory.
            if (want < 0 || (!(name & 0x80000000u) && int(name) == want)) {
                out = root + (off & 0x7FFFFFFFu);
                return bool(off & 0x80000000u) || want < 0;
            }
        }
        return false;
    };
    int64_t typeDir = 0, blockDir = 0, langEntry = 0;
    // Id 35, for example, is string 3 of block 3.
    if (!find(root, 6, typeDir) || !find(typeDir, id / 16 + 1, blockDir) || !find(blockDir, -1, langEntry))
        return {};
    // langEntry may be a further directory in odd files; take its data entry.
    const uint32_t dataRva = r.U32(langEntry), dataSize = r.U32(langEntry + 4);
    int64_t pos = fileOf(dataRva);
    if (!r.ok || pos < 0) return {};
    const int64_t end = pos + dataSize;
    for (int i = 0; i < 16 && pos + 2 <= end; ++i) {
        const uint16_t len = r.U16(pos);
        pos += 2;
        if (!r.ok || pos + int64_t(len) * 2 > end) return {};
        if (i == id % 16) {
            std::string text;
            // At most 255 characters are kept; UTF-16 units of 256 and up become '?'.
            for (int k = 0; k < len && k < 255; ++k) {
                const uint16_t ch = r.U16(pos + 2 * k);
                text += ch < 256 ? char(ch) : '?';
            }
            return r.ok ? text : std::string();
        }
        pos += int64_t(len) * 2;
    }
    return {};
}

}  // namespace telvo::arc
