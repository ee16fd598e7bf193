#pragma once
// A test-side writer of RAR 4 archives (no RAR creator is packaged):
// headers with their CRC-16, optional packed Unicode names, 64-bit sizes,
// enciphered-entry flags, RAR 2.0 entries enciphered with a password,
// packed data given by the caller, and volume sets that split a file's data.

#include <string>
#include <vector>

#include "archive/engine/tests/testutil.h"
#include "archive/engine/arcutil.h"
#include "archive/kinds/rar/rarcrypt.h"

namespace telvo::arc::test {

struct TestRarEntry {
    std::string Name;      // as stored (8-bit part)
    Bytes Data;
    bool UnicodeForm = false;  // store the name as "?" plus the packed wide form of WideName
    std::u16string WideName;
    bool Dir = false;
    bool Encrypted = false;
    uint32_t Attr = 0;  // Unix mode; 0 for a plain file or folder
    uint8_t Version = 29;
    uint8_t Method = 0x30;  // stored; any other takes Packed as the data area
    Bytes Packed;
    // With Encrypted and version 20 or 26: the data area is zero-padded to
    // whole blocks and enciphered with RAR 2.0's cipher under this password.
    std::string Rar20Password;
};

inline TestRarEntry RarFile(const std::string& name, const Bytes& data) {
    TestRarEntry e;
    e.Name = name;
    e.Data = data;
    return e;
}

struct TestRar4 {
    std::vector<TestRarEntry> Entries;
    // Volume sizes in data bytes: the data of all entries is cut after this
    // many bytes per volume (0: a single archive).
    size_t VolumeData = 0;
    // Volumes named "x.rar", "x.r00", ... (else "x.partN.rar").
    bool OldNaming = false;
    uint32_t DosTime = 0x5A216000;

    static void PutHeader(Bytes& out, Bytes head) {
        PutLE16(head.data() + 5, uint16_t(head.size()));
        const uint32_t crc = Crc32Of(head.data() + 2, head.size() - 2);
        PutLE16(head.data(), uint16_t(crc));
        out.insert(out.end(), head.begin(), head.end());
    }

    static Bytes PackedName(const std::u16string& w) {
        Bytes b = {'?', 0, 0};  // 8-bit name, its end, the high byte
        for (size_t i = 0; i < w.size(); i += 4) {
            b.push_back(0xAA);  // four full 16-bit characters follow
            for (size_t k = i; k < i + 4 && k < w.size(); ++k) {
                b.push_back(uint8_t(w[k]));
                b.push_back(uint8_t(w[k] >> 8));
            }
        }
        return b;
    }

    Bytes FileHeader(const TestRarEntry& e, uint64_t packed, uint64_t unpacked, uint32_t crc, bool before,
                     bool after) const {
        Bytes name = e.UnicodeForm ? PackedName(e.WideName) : Bytes(e.Name.begin(), e.Name.end());
        const bool high = unpacked > 0xFFFFFFFFull || packed > 0xFFFFFFFFull;
        uint16_t flags = 0x8000;
        if (before) flags |= 0x0001;
        if (after) flags |= 0x0002;
        if (e.Encrypted) flags |= 0x0004;
        if (high) flags |= 0x0100;
        if (e.UnicodeForm) flags |= 0x0200;
        if (e.Dir) flags |= 0x00E0;
        Bytes h(32);
        h[2] = 0x74;
        PutLE16(h.data() + 3, flags);
        PutLE32(h.data() + 7, uint32_t(packed));
        PutLE32(h.data() + 11, uint32_t(unpacked));
        h[15] = 3;
        PutLE32(h.data() + 16, crc);
        PutLE32(h.data() + 20, DosTime);
        h[24] = e.Version;
        h[25] = e.Method;
        PutLE16(h.data() + 26, uint16_t(name.size()));
        PutLE32(h.data() + 28, e.Attr ? e.Attr : e.Dir ? 0x41EDu : 0x81A4u);
        if (high) {
            Bytes hi(8);
            PutLE32(hi.data(), uint32_t(packed >> 32));
            PutLE32(hi.data() + 4, uint32_t(unpacked >> 32));
            h.insert(h.end(), hi.begin(), hi.end());
        }
        h.insert(h.end(), name.begin(), name.end());
        return h;
    }

    // One archive, or the volumes of a set.
    std::vector<Bytes> Build() const {
        std::vector<Bytes> vols;
        const bool set = VolumeData > 0;
        auto start = [&](size_t n) {
            Bytes v = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
            Bytes main(13);
            main[2] = 0x73;
            uint16_t flags = 0;
            if (set) flags |= 0x0001 | (OldNaming ? 0 : 0x0010) | (n == 0 ? 0x0100 : 0);
            PutLE16(main.data() + 3, flags);
            PutHeader(v, main);
            return v;
        };
        auto finish = [&](Bytes& v, bool next) {
            Bytes end(7);
            end[2] = 0x7B;
            PutLE16(end.data() + 3, uint16_t(0x4000 | (next ? 0x0001 : 0)));
            PutHeader(v, end);
        };
        Bytes cur = start(0);
        size_t room = set ? VolumeData : SIZE_MAX;
        for (size_t i = 0; i < Entries.size(); ++i) {
            const TestRarEntry& e = Entries[i];
            const uint32_t whole = Crc32Of(e.Data.data(), e.Data.size());
            Bytes area = e.Method == 0x30 ? e.Data : e.Packed;
            if (e.Encrypted && !e.Rar20Password.empty()) {
                area.resize((area.size() + 15) & ~size_t(15), 0);
                rar::TRar20Cipher cipher;
                cipher.SetKey(e.Rar20Password);
                cipher.Encrypt(area.data(), area.size());
            }
            size_t done = 0;
            bool before = false;
            do {
                if (room == 0) {
                    finish(cur, true);
                    vols.push_back(std::move(cur));
                    cur = start(vols.size());
                    room = VolumeData;
                }
                const size_t n = std::min(room, area.size() - done);
                const bool after = done + n < area.size();
                const uint32_t crc = after ? Crc32Of(area.data() + done, n) : whole;
                PutHeader(cur, FileHeader(e, n, e.Data.size(), crc, before, after));
                cur.insert(cur.end(), area.begin() + long(done), area.begin() + long(done + n));
                done += n;
                if (set) room -= n;
                before = true;
            } while (done < area.size());
        }
        finish(cur, false);
        vols.push_back(std::move(cur));
        return vols;
    }
};

// A test-side writer of stored RAR 5 archives: each file with its CRC-32,
// its BLAKE2sp hash (given by the caller), or both.
struct TestRar5File {
    std::string Name;
    Bytes Data;
    bool Crc = true;
    Bytes Blake2;  // 32 bytes, or empty for none
    uint32_t Attr = 0x81A4;
    // A redirection record: 1 Unix link, 2 Windows link, 3 junction, 4 hard
    // link, 5 file copy (0: none).
    int Redirect = 0;
    std::string Target;
    int RedirectFlags = 0;  // 1: the target is a folder
    bool Dir = false;       // the directory flag of the file header
    uint32_t MTime = 0;     // Unix seconds, stored when not 0
};

struct TestRar5 {
    std::vector<TestRar5File> Files;

    static void Vint(Bytes& b, uint64_t v) {
        do {
            b.push_back(uint8_t((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
            v >>= 7;
        } while (v);
    }
    // CRC-32, size, then the header's fields.
    static void PutHeader(Bytes& out, const Bytes& fields) {
        Bytes sized;
        Vint(sized, fields.size());
        sized.insert(sized.end(), fields.begin(), fields.end());
        Bytes crc(4);
        PutLE32(crc.data(), Crc32Of(sized.data(), sized.size()));
        out.insert(out.end(), crc.begin(), crc.end());
        out.insert(out.end(), sized.begin(), sized.end());
    }

    Bytes Build() const {
        Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
        Bytes main;
        Vint(main, 1);  // type
        Vint(main, 0);  // flags
        Vint(main, 0);  // archive flags
        PutHeader(out, main);
        for (const TestRar5File& f : Files) {
            Bytes extra;
            if (f.Redirect) {
                Bytes rec;
                Vint(rec, 5);
                Vint(rec, uint64_t(f.Redirect));
                Vint(rec, uint64_t(f.RedirectFlags));
                Vint(rec, f.Target.size());
                rec.insert(rec.end(), f.Target.begin(), f.Target.end());
                Vint(extra, rec.size());
                extra.insert(extra.end(), rec.begin(), rec.end());
            }
            if (!f.Blake2.empty()) {
                Bytes rec;
                Vint(rec, 2);  // hash
                Vint(rec, 0);  // BLAKE2sp
                rec.insert(rec.end(), f.Blake2.begin(), f.Blake2.end());
                Vint(extra, rec.size());
                extra.insert(extra.end(), rec.begin(), rec.end());
            }
            Bytes h;
            Vint(h, 2);                            // file
            Vint(h, (extra.empty() ? 0 : 1) | 2);  // extra area, data area
            if (!extra.empty()) Vint(h, extra.size());
            Vint(h, f.Data.size());
            Vint(h, (f.Dir ? 1 : 0) | (f.MTime ? 2 : 0) | (f.Crc ? 4 : 0));  // file flags: a folder, time, CRC-32
            Vint(h, f.Data.size());
            Vint(h, f.Attr);  // attributes
            if (f.MTime) {
                Bytes t(4);
                PutLE32(t.data(), f.MTime);
                h.insert(h.end(), t.begin(), t.end());
            }
            if (f.Crc) {
                Bytes c(4);
                PutLE32(c.data(), Crc32Of(f.Data.data(), f.Data.size()));
                h.insert(h.end(), c.begin(), c.end());
            }
            Vint(h, 0);  // stored, version 0
            Vint(h, 1);  // Unix
            Vint(h, f.Name.size());
            h.insert(h.end(), f.Name.begin(), f.Name.end());
            h.insert(h.end(), extra.begin(), extra.end());
            PutHeader(out, h);
            out.insert(out.end(), f.Data.begin(), f.Data.end());
        }
        Bytes end;
        Vint(end, 5);
        Vint(end, 0);
        Vint(end, 0);
        PutHeader(out, end);
        return out;
    }
};

}  // namespace telvo::arc::test
