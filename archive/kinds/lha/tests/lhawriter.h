#pragma once
// A test-side LHA writer: level 0, 1, 2 and 3 headers with their sums and
// CRCs, extended headers as given, data packed by the engine's LZH coder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/formats/tests/fixtures.h"

namespace telvo::arc::test {

inline Bytes LzhPack(const Bytes& in, int dicBits) {
    bool unpackable = false;
    Bytes out = LzhEncodeBytes(in, dicBits, &unpackable);
    EXPECT_TRUE(!out.empty() || in.empty());
    EXPECT_FALSE(unpackable);
    return out;
}

struct Ext {
    uint8_t Type;
    Bytes Data;
};

struct LhaFile {
    std::string Name;
    Bytes Data;
    char Letter = '5';      // method letter; 'd' a folder
    int Level = 0;
    std::string Folder;     // a type-2 extended header (levels 1 and 2), parts split by 0xFF
    std::vector<Ext> More;  // further extended headers
    std::string Method;     // a whole method id overriding the letter, data stored
    char Os = 'U';          // the system id of levels 1 and 2
    int Attr = -1;          // the attribute byte of levels 0 and 1, when not the letter's
    bool NoCrc = false;     // a level-0 header ending with the name, as early LHarc wrote
};

constexpr uint32_t kDosTime = 0x5A216000;  // 2025-01-01 12:00
constexpr uint32_t kUnixTime = 1735732800;

inline Bytes Packed(const LhaFile& f) {
    switch (f.Letter) {
        case '5': return LzhPack(f.Data, 13);
        case '6': return LzhPack(f.Data, 15);
        case '7': return LzhPack(f.Data, 16);
        default: return f.Data;
    }
}

inline Bytes LhaEntry(const LhaFile& f) {
    const Bytes data = Packed(f);
    const std::string method = f.Method.empty() ? std::string("-lh") + f.Letter + "-" : f.Method;
    const uint16_t crc = uint16_t(UpdateCrc16(0, f.Data.data(), long(f.Data.size())));
    std::vector<Ext> exts;
    if (f.Level >= 2) exts.push_back({0x00, Bytes{0, 0}});
    if (f.Level >= 2) exts.push_back({0x01, Bytes(f.Name.begin(), f.Name.end())});
    if (!f.Folder.empty()) exts.push_back({0x02, Bytes(f.Folder.begin(), f.Folder.end())});
    exts.insert(exts.end(), f.More.begin(), f.More.end());
    Builder ext;
    for (size_t i = 0; i < exts.size(); ++i) {
        ext.u8(exts[i].Type).bytes(exts[i].Data);
        ext.u16(i + 1 < exts.size() ? uint32_t(exts[i + 1].Data.size() + 3) : 0);
    }
    const uint32_t firstExt = exts.empty() ? 0 : uint32_t(exts[0].Data.size() + 3);
    Builder h;
    if (f.Level < 2) {
        const std::string name = f.Level == 1 && !f.Folder.empty() ? f.Name : f.Name;
        h.u8(0).u8(0).str(method).u32(uint32_t(data.size() + (f.Level == 1 ? ext.size() : 0)));
        h.u32(uint32_t(f.Data.size())).u32(kDosTime).u8(f.Attr >= 0 ? uint32_t(f.Attr) : f.Letter == 'd' ? 0x10 : 0x20);
        h.u8(f.Level).u8(uint32_t(name.size())).str(name);
        if (!f.NoCrc) h.u16(crc);
        if (f.Level == 1) h.u8(uint8_t(f.Os)).u16(firstExt);
        h.b[0] = uint8_t(h.size() - 2);
        uint8_t sum = 0;
        for (size_t i = 2; i < h.size(); ++i) sum = uint8_t(sum + h.b[i]);
        h.b[1] = sum;
        if (f.Level == 1) h.bytes(ext.b);
    } else if (f.Level == 3) {
        Builder ext4;
        for (size_t i = 0; i < exts.size(); ++i) {
            ext4.u8(exts[i].Type).bytes(exts[i].Data);
            ext4.u32(i + 1 < exts.size() ? uint32_t(exts[i + 1].Data.size() + 5) : 0);
        }
        h.u16(4).str(method).u32(uint32_t(data.size())).u32(uint32_t(f.Data.size())).u32(kUnixTime);
        h.u8(0x20).u8(3).u16(crc).u8('U').u32(0).u32(exts.empty() ? 0 : uint32_t(exts[0].Data.size() + 5));
        h.bytes(ext4.b);
        PutLE32(h.b.data() + 24, uint32_t(h.size()));
        const uint16_t hcrc = uint16_t(UpdateCrc16(0, h.b.data(), long(h.size())));
        PutLE16(h.b.data() + 33, hcrc);
    } else {
        h.u16(0).str(method).u32(uint32_t(data.size())).u32(uint32_t(f.Data.size())).u32(kUnixTime);
        h.u8(0x20).u8(2).u16(crc).u8(uint8_t(f.Os)).u16(firstExt).bytes(ext.b);
        PutLE16(h.b.data(), uint16_t(h.size()));
        // The header CRC sits in the first extended header's data.
        const uint16_t hcrc = uint16_t(UpdateCrc16(0, h.b.data(), long(h.size())));
        PutLE16(h.b.data() + 27, hcrc);
    }
    h.bytes(data);
    return h.b;
}

inline Bytes BuildLha(const std::vector<LhaFile>& files) {
    Bytes b;
    for (const auto& f : files) {
        const Bytes e = LhaEntry(f);
        b.insert(b.end(), e.begin(), e.end());
    }
    b.push_back(0);
    return b;
}

}  // namespace telvo::arc::test
