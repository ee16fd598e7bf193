#include "archive/kinds/rar/rarwindow.h"

#include <cstdlib>

namespace telvo::arc::rar {

TLzWindow::~TLzWindow() = default;

bool TLzWindow::Reserve(uint64_t size, bool keep) {
    uint64_t want = 0x10000;
    while (want < size) want <<= 1;
    if (W && want <= FSize) return true;
    if (want > (uint64_t(1) << 32) || want > SIZE_MAX / 2) return false;
    // Untouched pages of a zeroed block cost nothing: a large window that
    // a small entry never fills stays small.
    TZeroedBlock fresh;
    if (!fresh.Allocate(size_t(want) + 64, true)) return false;
    if (W && keep) {
        const uint64_t from = Pos > FSize ? Pos - FSize : 0;
        for (uint64_t p = from; p < Pos; ++p) fresh.Data()[p & (want - 1)] = W[p & Mask];
    }
    FBlockMemory.Swap(fresh);
    W = FBlockMemory.Data();
    FSize = want;
    Mask = want - 1;
    UpdateLimit();
    return true;
}

void TLzWindow::AddFilter(const TFilter& f) {
    if (!FFilters.empty() && f.Start < FFilters.back().Start) Fail(TRarFault::BadData);
    if (f.Length > FSize - kMargin) Fail(TRarFault::BadData);
    if (FFilters.size() >= kMaxFilters) {
        Flush();
        if (FFilters.size() >= kMaxFilters) Fail(TRarFault::BadData);
    }
    FFilters.push_back(f);
    UpdateLimit();
}

void TLzWindow::UpdateLimit() {
    uint64_t room = FSize > kMargin ? FSize - kMargin : 0;
    Limit = Written + std::min<uint64_t>(room, kMaxWrite);
    // A filter waiting at the written border needs its whole block first.
    if (!FFilters.empty() && FFilters.front().Start == Written) {
        const uint64_t end = FFilters.front().Start + FFilters.front().Length;
        Limit = std::max(Limit, std::min(end, Written + room));
    }
}

void TLzWindow::Emit(uint64_t to) {
    while (Written < to) {
        const size_t at = size_t(Written & Mask);
        const size_t n = size_t(std::min<uint64_t>(to - Written, FSize - at));
        const uint64_t left = FFileSize - FFileWritten;
        const size_t give = size_t(std::min<uint64_t>(n, left));
        if (give && !FSink->Write(W + at, give)) Fail(TRarFault::Stopped);
        FFileWritten += give;
        Written += n;
    }
}

void TLzWindow::Flush() {
    while (Written < Pos) {
        if (FFilters.empty()) {
            Emit(Pos);
            break;
        }
        TFilter& f = FFilters.front();
        if (f.Start < Written) {
            // Its block already left the window: it cannot apply.
            FFilters.pop_front();
            continue;
        }
        if (f.Start > Written) {
            Emit(std::min(f.Start, Pos));
            continue;
        }
        if (Pos < f.Start + f.Length) break;
        // The block, unwrapped, then through this filter and those that
        // follow on the same block.
        if (FBlock.size() < f.Length + 8) FBlock.resize(f.Length + 8);
        for (uint32_t i = 0; i < f.Length;) {
            const size_t at = size_t((f.Start + i) & Mask);
            const size_t n = std::min<size_t>(f.Length - i, FSize - at);
            std::memcpy(FBlock.data() + i, W + at, n);
            i += uint32_t(n);
        }
        const uint32_t fileOffset = uint32_t(FFileWritten);
        const uint8_t* out = nullptr;
        if (!RunFilter(f, FBlock.data(), f.Length, fileOffset, FScratch, out)) Fail(TRarFault::BadData);
        const uint64_t start = f.Start;
        const uint32_t length = f.Length;
        FFilters.pop_front();
        while (!FFilters.empty() && FFilters.front().Start == start && FFilters.front().Length == length) {
            if (out != FBlock.data()) std::memcpy(FBlock.data(), out, length);
            if (!RunFilter(FFilters.front(), FBlock.data(), length, fileOffset, FScratch, out)) Fail(TRarFault::BadData);
            FFilters.pop_front();
        }
        const uint64_t left = FFileSize - FFileWritten;
        const size_t give = size_t(std::min<uint64_t>(length, left));
        if (give && !FSink->Write(out, give)) Fail(TRarFault::Stopped);
        FFileWritten += give;
        Written += length;
    }
    UpdateLimit();
}

void TLzWindow::FinishFile() {
    Flush();
    if (Written < Pos) {
        FFilters.clear();
        Flush();
    }
    FFilters.clear();
    UpdateLimit();
}

// ---- the standard filters ------------------------------------------------------------

namespace {

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void E8(uint8_t* data, uint32_t length, uint32_t fileOffset, bool e9, bool modulo) {
    constexpr uint32_t kFileSize = 0x1000000;
    const uint8_t second = e9 ? 0xE9 : 0xE8;
    for (uint32_t pos = 0; pos + 4 < length;) {
        const uint8_t b = data[pos++];
        if (b != 0xE8 && b != second) continue;
        uint32_t offset = pos + fileOffset;
        if (modulo) offset %= kFileSize;
        const uint32_t addr = Le32(data + pos);
        if (addr & 0x80000000u) {
            if (((addr + offset) & 0x80000000u) == 0) PutLe32(data + pos, addr + kFileSize);
        } else if ((addr - kFileSize) & 0x80000000u) {
            PutLe32(data + pos, addr - offset);
        }
        pos += 4;
    }
}

uint32_t ItaniumGet(const uint8_t* data, uint32_t bitPos, uint32_t count) {
    const uint32_t at = bitPos / 8, bit = bitPos & 7;
    return (Le32(data + at) >> bit) & (0xFFFFFFFFu >> (32 - count));
}

void ItaniumSet(uint8_t* data, uint32_t value, uint32_t bitPos, uint32_t count) {
    const uint32_t at = bitPos / 8, bit = bitPos & 7;
    uint32_t andMask = ~((0xFFFFFFFFu >> (32 - count)) << bit);
    value <<= bit;
    for (uint32_t i = 0; i < 4; ++i) {
        data[at + i] &= uint8_t(andMask);
        data[at + i] |= uint8_t(value);
        andMask = (andMask >> 8) | 0xFF000000u;
        value >>= 8;
    }
}

void Itanium(uint8_t* data, uint32_t length, uint32_t fileOffset) {
    static const uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    fileOffset >>= 4;
    for (uint32_t pos = 0; pos + 21 < length; pos += 16, data += 16, ++fileOffset) {
        const int kind = (data[0] & 0x1F) - 0x10;
        if (kind < 0) continue;
        const uint8_t mask = kMasks[kind];
        if (!mask) continue;
        for (uint32_t i = 0; i <= 2; ++i) {
            if (!(mask & (1u << i))) continue;
            const uint32_t start = i * 41 + 5;
            if (ItaniumGet(data, start + 37, 4) != 5) continue;
            const uint32_t offset = ItaniumGet(data, start + 13, 20);
            ItaniumSet(data, (offset - fileOffset) & 0xFFFFF, start + 13, 20);
        }
    }
}

void Delta(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t channels) {
    uint32_t from = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (uint32_t at = c; at < length; at += channels) dst[at] = prev = uint8_t(prev - src[from++]);
    }
}

void Rgb(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t width, uint32_t posR) {
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < length; i += 3) {
            uint32_t predicted = prev;
            if (i >= width + 3) {
                const uint8_t* upper = dst + i - width;
                const uint32_t up = upper[0], upLeft = upper[-3];
                predicted = prev + up - upLeft;
                const int pa = std::abs(int(predicted - prev));
                const int pb = std::abs(int(predicted - up));
                const int pc = std::abs(int(predicted - upLeft));
                if (pa <= pb && pa <= pc)
                    predicted = prev;
                else if (pb <= pc)
                    predicted = up;
                else
                    predicted = upLeft;
            }
            dst[i] = uint8_t(predicted - *src++);
            prev = dst[i];
        }
    }
    for (uint32_t i = posR; i + 2 < length; i += 3) {
        const uint8_t g = dst[i + 1];
        dst[i] = uint8_t(dst[i] + g);
        dst[i + 2] = uint8_t(dst[i + 2] + g);
    }
}

void Audio(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t channels) {
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t prevByte = 0, prevDelta = 0, dif[7] = {};
        int d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
        for (uint32_t i = c, count = 0; i < length; i += channels, ++count) {
            d3 = d2;
            d2 = int(prevDelta) - d1;
            d1 = int(prevDelta);
            uint32_t predicted = 8 * prevByte + uint32_t(k1 * d1 + k2 * d2 + k3 * d3);
            predicted = (predicted >> 3) & 0xFF;
            const uint32_t cur = *src++;
            predicted -= cur;
            dst[i] = uint8_t(predicted);
            prevDelta = uint32_t(int8_t(uint8_t(predicted - prevByte)));
            prevByte = uint8_t(predicted);
            const int d = int(int8_t(uint8_t(cur))) * 8;
            dif[0] += uint32_t(std::abs(d));
            dif[1] += uint32_t(std::abs(d - d1));
            dif[2] += uint32_t(std::abs(d + d1));
            dif[3] += uint32_t(std::abs(d - d2));
            dif[4] += uint32_t(std::abs(d + d2));
            dif[5] += uint32_t(std::abs(d - d3));
            dif[6] += uint32_t(std::abs(d + d3));
            if ((count & 0x1F) == 0) {
                uint32_t minDif = dif[0], which = 0;
                dif[0] = 0;
                for (uint32_t j = 1; j < 7; ++j) {
                    if (dif[j] < minDif) {
                        minDif = dif[j];
                        which = j;
                    }
                    dif[j] = 0;
                }
                switch (which) {
                    case 1: if (k1 >= -16) --k1; break;
                    case 2: if (k1 < 16) ++k1; break;
                    case 3: if (k2 >= -16) --k2; break;
                    case 4: if (k2 < 16) ++k2; break;
                    case 5: if (k3 >= -16) --k3; break;
                    case 6: if (k3 < 16) ++k3; break;
                    default: break;
                }
            }
        }
    }
}

}  // namespace

bool RunFilter(const TFilter& f, uint8_t* data, uint32_t length, uint32_t fileOffset, std::vector<uint8_t>& scratch,
               const uint8_t*& out) {
    out = data;
    switch (f.Type) {
        case TFilterType::E8:
        case TFilterType::E8E9:
            if (f.Rar3 && length < 4) return false;
            E8(data, length, fileOffset, f.Type == TFilterType::E8E9, !f.Rar3);
            return true;
        case TFilterType::Arm:
            for (uint32_t pos = 0; pos + 3 < length; pos += 4) {
                uint8_t* d = data + pos;
                if (d[3] != 0xEB) continue;
                uint32_t offset = d[0] | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16;
                offset -= (fileOffset + pos) / 4;
                d[0] = uint8_t(offset);
                d[1] = uint8_t(offset >> 8);
                d[2] = uint8_t(offset >> 16);
            }
            return true;
        case TFilterType::Itanium:
            if (length < 21) return false;
            Itanium(data, length, fileOffset);
            return true;
        default:
            break;
    }
    if (scratch.size() < length) scratch.resize(length);
    out = scratch.data();
    switch (f.Type) {
        case TFilterType::Delta:
            if (f.Channels == 0 || f.Channels > 1024) return false;
            Delta(data, scratch.data(), length, f.Channels);
            return true;
        case TFilterType::Rgb:
            if (length < 3 || f.Channels < 3 || f.Channels - 3 > length || f.PosR > 2) return false;
            Rgb(data, scratch.data(), length, f.Channels - 3, f.PosR);
            return true;
        case TFilterType::Audio:
            if (f.Channels == 0 || f.Channels > 128) return false;
            Audio(data, scratch.data(), length, f.Channels);
            return true;
        default:
            return false;
    }
}

}  // namespace telvo::arc::rar
