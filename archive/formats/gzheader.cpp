/*
 * Reads one gzip-family member header at a stream position into TGzMemberHeader and finds where
 * its packed data starts. A 4096-byte buffered cursor lets the optional extra field, name and
 * comment be walked byte by byte without a seek per byte.
 */
#include "archive/formats/gzheader.h"

#include <cstring>
#include <vector>

#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"

namespace telvo::arc {

namespace {
// Buffered reads from a position, so skipping a long name costs few calls.
class TByteCursor {
public:
    TByteCursor(TStream32& s, int64_t pos) : FStream(s), FPos(pos) {}
    // The cursor refills only when its buffer is used up, seeking to FPos first. A failed seek, a
    // throwing read and a zero-length read all end the input with false.
    bool Next(uint8_t& b) {
        if (FAt == FEnd) {
            if (FStream.Seek(FPos, soBeginning) != FPos) return false;
            int n = 0;
            try {
                n = FStream.Read(FBuf, int(sizeof FBuf));
            } catch (...) {
                n = 0;
            }
            if (n <= 0) return false;
            FAt = 0;
            FEnd = n;
        }
        b = FBuf[FAt++];
        ++FPos;
        return true;
    }
    int64_t Position() const { return FPos; }

private:
    TStream32& FStream;
    int64_t FPos;
    uint8_t FBuf[4096];
    int FAt = 0, FEnd = 0;
};

// Consumes bytes up to and including the zero. When keep is given it stores at most kMaxKeptName
// bytes, and the rest are still skipped. Returns false when the input ends first.
bool SkipZeroTerminated(TByteCursor& c, std::string* keep) {
    for (;;) {
        uint8_t b;
        if (!c.Next(b)) return false;
        if (b == 0) return true;
        if (keep && keep->size() < kMaxKeptName) keep->push_back(char(b));
    }
}
}  // namespace

TGzHeaderResult ReadGzipMemberHeader(TStream32& s, int64_t pos, TGzMemberHeader& h) {
    h = TGzMemberHeader{};
    TByteCursor c(s, pos);
    uint8_t fixed[10];
    int got = 0;
    while (got < 10 && c.Next(fixed[got])) ++got;
    if (got < 2 || !IsGzipFamilyMagic(GetLE16(fixed))) return TGzHeaderResult::NotGzip;
    h.Magic = fixed[1];
    if (!h.Deflated()) {
        h.DataStart = pos + 2;
        return TGzHeaderResult::Ok;
    }
    if (got < 10) return TGzHeaderResult::Truncated;
    h.Method = fixed[2];
    h.Flags = fixed[3];
    h.MTime = GetLE32(fixed + 4);
    h.ExtraFlags = fixed[8];
    h.Os = fixed[9];
    if (h.Flags & kGzExtra) {
        uint8_t lo, hi;
        if (!c.Next(lo) || !c.Next(hi)) return TGzHeaderResult::Truncated;
        // The extra field's length is little-endian: lo 0x05 with hi 0x01 skips 261 bytes.
        for (int n = lo | (hi << 8); n > 0; --n) {
            uint8_t b;
            if (!c.Next(b)) return TGzHeaderResult::Truncated;
        }
    }
    if ((h.Flags & kGzName) && !SkipZeroTerminated(c, &h.Name)) return TGzHeaderResult::Truncated;
    if ((h.Flags & kGzComment) && !SkipZeroTerminated(c, nullptr)) return TGzHeaderResult::Truncated;
    h.DataStart = c.Position();
    return TGzHeaderResult::Ok;
}

}  // namespace telvo::arc
