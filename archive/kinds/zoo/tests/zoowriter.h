#pragma once
// A test-side ZOO writer (Debian has no zoo): stored, LZD and LZH entries,
// for the tests and the benchmarks.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/engine/codecs.h"
#include "archive/formats/tests/fixtures.h"

namespace telvo::arc::test {


class ZooBitWriter {
public:
    void Put(int code, int width) {
        buf_ |= uint64_t(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out.push_back(uint8_t(buf_));
            buf_ >>= 8;
            bits_ -= 8;
        }
    }
    Bytes Finish() {
        if (bits_ > 0) out.push_back(uint8_t(buf_));
        bits_ = 0;
        return out;
    }
    Bytes out;

private:
    uint64_t buf_ = 0;
    int bits_ = 0;
};

// LZD as ZOO writes it: a clear code first, codes of the width the reader
// will be at, the end code last. clearWhenFull: a clear code once the table
// is full, else the table stays as it is.
inline Bytes LzdEncode(const Bytes& in, bool clearWhenFull) {
    ZooBitWriter w;
    int decWidth = 9, decLimit = 512, decFree = 258, sinceClear = 0;
    auto emit = [&](int code) {
        w.Put(code, decWidth);
        if (++sinceClear >= 2 && decFree < 8192 && ++decFree >= decLimit && decWidth < 13) {
            ++decWidth;
            decLimit <<= 1;
        }
    };
    auto clear = [&]() {
        w.Put(256, decWidth);
        decWidth = 9;
        decLimit = 512;
        decFree = 258;
        sinceClear = 0;
    };
    std::unordered_map<uint32_t, int> dict;
    int nextFree = 258;
    clear();
    if (in.empty()) {
        w.Put(257, decWidth);
        return w.Finish();
    }
    int cur = in[0];
    for (size_t i = 1; i < in.size(); ++i) {
        const uint32_t key = uint32_t(cur) << 8 | in[i];
        auto it = dict.find(key);
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        emit(cur);
        if (nextFree < 8192) dict[key] = nextFree++;
        cur = in[i];
        if (nextFree == 8192 && clearWhenFull) {
            clear();
            dict.clear();
            nextFree = 258;
        }
    }
    emit(cur);
    w.Put(257, decWidth);
    return w.Finish();
}

inline Bytes LzhEncode13(const Bytes& in) { return LzhEncodeBytes(in, 13); }

struct ZooFile {
    std::string Name;
    Bytes Data;
    int Method = 0;  // 0 stored, 1 LZD, 2 LZH
    bool ClearWhenFull = true;
};

inline Bytes BuildZoo(const std::vector<ZooFile>& files) {
    Builder b;
    b.fixed("ZOO 2.10 Archive.\x1a", 20).u32(0xFDC4A7DC).u32(43).u32(uint32_t(-43)).u8(2).u8(0).u8(1).u32(0).u16(0).u16(0);
    auto entry = [&](const ZooFile* f, const Bytes& packed, uint32_t next) {
        const uint32_t at = uint32_t(b.size());
        b.u32(0xFDC4A7DC).u8(1).u8(f ? f->Method : 0).u32(next).u32(f ? at + 51 : 0).u16(0x5A21).u16(0x6000);
        b.u16(f ? UpdateCrc16(0, f->Data.data(), long(f->Data.size())) : 0);
        b.u32(f ? uint32_t(f->Data.size()) : 0).u32(uint32_t(packed.size()));
        b.u8(f && f->Method == 2 ? 2 : 1).u8(f && f->Method == 2 ? 1 : 0).u8(0).u8(0).u32(0).u16(0);
        b.fixed(f ? f->Name : "", 13);
        b.bytes(packed);
    };
    for (const auto& f : files) {
        const Bytes packed = f.Method == 0 ? f.Data : f.Method == 1 ? LzdEncode(f.Data, f.ClearWhenFull) : LzhEncode13(f.Data);
        entry(&f, packed, uint32_t(b.size() + 51 + packed.size()));
    }
    entry(nullptr, {}, 0);
    b.zeros(7);
    return b.b;
}

}  // namespace telvo::arc::test
