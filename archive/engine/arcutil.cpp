/*
 * Shared helpers for the archive engine: CRC-32 and CRC-16 checksums, and dates converted between
 * DOS packed fields, Unix seconds and day-count values. They also handle octal header fields,
 * slash and path handling, name translation through the table in kCp437High, file-system checks,
 * string reads from streams, and percentages. Day-count values are days since 1899-12-30 plus the
 * time of day as a fraction. DecodeDateTime and DaysFromCivil do the calendar arithmetic, and
 * LocalToUtc and UtcToLocal apply FileTimeZone. UpdateCrc32 uses a table for short buffers and
 * hands longer ones to GzipCrc32. GzipCrc32 switches from zlib to libdeflate once the process has
 * checksummed 4 MiB.
 */
#include "archive/engine/arcutil.h"

#include "archive/engine/lazylib.h"
#include "common/datetime.h"
#include "common/text.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/engine/streams.h"

namespace telvo::arc {

namespace {
// Builds a reflected CRC table at compile time. Each entry is the index run through eight steps,
// each shifting right and XORing Poly when the shifted-out bit was 1.
template <typename T, uint32_t Poly>
struct CrcTable {
    T v[256];
    constexpr CrcTable() : v{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ Poly : c >> 1;
            v[i] = T(c);
        }
    }
};
constexpr CrcTable<uint32_t, 0xEDB88320u> kT32;
constexpr CrcTable<uint16_t, 0xA001u> kT16;

// Code points for bytes 0x80 to 0xFF, indexed by byte minus 0x80. Cp437ToUtf8 reads it forward and
// Utf8ToCp437 searches it backward.
constexpr uint16_t kCp437High[128] = {
0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0
};


// Counts days from 1970-01-01 with a year that starts in March, so a leap day falls at the end of
// the year. For example, 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388
// + 135080 - 719468 = 0.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // The day of the year from 1 March: March maps to 0 and February to 11, and (153 * month + 2)
    // / 5 gives the days before that month.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t(era) * 146097 + int64_t(doe) - 719468;  // days since 1970-01-01
}
constexpr int64_t kUnixEpochAsDate = 25569;  // 1970-01-01 in days since 1899-12-30

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int MonthDays(int y, int m) {
    static const int d[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be in 1 to 12, since it indexes the table directly.
    return m == 2 && IsLeap(y) ? 29 : d[m - 1];
}

// Inverts DaysFromCivil. The value is rounded to whole milliseconds, then split into days and the
// time of day. For example, 25569.5 gives 1970-01-01 12:00:00.
void DecodeDateTime(TDateTime v, int& y, int& mo, int& d, int& h, int& mi, int& s) {
    int64_t ms = std::llround(v * 86400000.0);
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    // C++ division truncates toward zero, so a negative remainder borrows a day. This keeps the
    // time of day within 0 to 86399999 ms for dates before 1899-12-30.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int64_t z = days - kUnixEpochAsDate + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    mo = int(mp < 10 ? mp + 3 : mp - 9);
    // Fields stay as the calendar gives them; nothing is range-checked.
    y = int(yoe + era * 400) + (mo <= 2);
    int64_t secs = rest / 1000;
    h = int(secs / 3600);
    mi = int(secs / 60 % 60);
    s = int(secs % 60);
}

// Fields are not checked here. TryEncodeDosDate does that for DOS dates.
TDateTime EncodeDT(int y, int mo, int d, int h, int mi, int s) {
    return double(DaysFromCivil(y, unsigned(mo), unsigned(d)) + kUnixEpochAsDate) +
           (h * 3600 + mi * 60 + s) / 86400.0;
}

// Seconds from 1970 within which a time has a zone offset (about 3 million
// years); values past it are no dates a header can mean and stay as they are.
constexpr int64_t kZoneRange = int64_t(1) << 46;

// Rounds toward minus infinity, so -7 / 2 gives -4 where plain division gives -3.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds since 1970 on the wall clock to a date value, encoded as EncodeDT does.
TDateTime SecondsToDate(int64_t wall) {
    // Flooring keeps the fraction non-negative. For example, wall -1 gives days -1 and a fraction
    // of 86399/86400.
    const int64_t days = FloorDiv(wall, 86400);
    return double(days + kUnixEpochAsDate) + double(wall - days * 86400) / 86400.0;
}
}  // namespace

// Copies the compile-time tables into the exported arrays. R8 and R64 expand to 8 and 64
// consecutive entries, so four R64s fill all 256. R is redefined for the second table.
const uint32_t CrcTable32[256] = {
#define R(i) kT32.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R
};
const uint16_t CrcTable16[256] = {
#define R(i) kT16.v[i]
    R64(0), R64(64), R64(128), R64(192)
#undef R
#undef R8
#undef R64
};

// Works on the raw register: no inversion is done before or after, and Crc32Of adds the final XOR.
// A zero or negative length returns crc unchanged.
uint32_t UpdateCrc32(uint32_t crc, const void* buf, long length) {
    const auto* p = static_cast<const uint8_t*>(buf);
    if (length <= 0) return crc;
    if (length >= 64) {
        // The gzip form gives the same register, inverted on both sides.
        return ~GzipCrc32(~crc, p, size_t(length));
    }
    // Buffers under 64 bytes stay on the table loop rather than going through the library call.
    for (long i = 0; i < length; ++i) crc = CrcTable32[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

namespace {
// Holds the libdeflate entry point bound by BindFastCrc.
struct TFastCrc {
    uint32_t (*Crc32)(uint32_t crc, const void* buffer, size_t length) = nullptr;
};

bool BindFastCrc(void* lib, TFastCrc& calls) { return BindCall(lib, "libdeflate_crc32", calls.Crc32); }

// libdeflate folds with carry-less multiplies where the processor has them,
// about 2.5 times zlib's speed, but loading it costs about what zlib's CRC
// takes for 4 MiB: a process opens it once it has checked that much.
constexpr uint64_t kFastCrcAfter = uint64_t(4) << 20;
// Counts the bytes checksummed process-wide. Only relaxed ordering is used, since it only decides
// when to load the library.
std::atomic<uint64_t> CrcBytes{0};

const TFastCrc* FastCrc(size_t length) {
    // Once the count passes the threshold, it is no longer added to. Near the threshold, several
    // threads may each add before any of them sees the total.
    if (CrcBytes.load(std::memory_order_relaxed) < kFastCrcAfter &&
        CrcBytes.fetch_add(length, std::memory_order_relaxed) + length < kFastCrcAfter)
        return nullptr;
    // The function-local static loads the library once, on first use past the threshold.
    static const TLazyLibrary<TFastCrc> lib("libdeflate.so.0", BindFastCrc);
    return lib.Get();
}
}  // namespace

uint32_t GzipCrc32(uint32_t crc, const void* buf, size_t length) {
    if (const TFastCrc* fast = FastCrc(length)) return fast->Crc32(crc, buf, length);
    // Used whenever FastCrc gives no table of calls.
    return uint32_t(crc32_z(crc, static_cast<const Bytef*>(buf), length));
}

uint32_t UpdateCrc16(uint32_t crc, const void* buf, long length) {
    const auto* p = static_cast<const uint8_t*>(buf);
    if (length <= 0) return crc;
    // Only the low 16 bits of the register are used, so the result always fits 16 bits when at
    // least one byte is read.
    uint32_t c = crc & 0xFFFF;
    for (long i = 0; i < length; ++i) c = CrcTable16[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

uint32_t Crc32Of(const void* buf, size_t length) {
    // The register starts from kCrc32Start and gets the final all-ones XOR here.
    return UpdateCrc32(kCrc32Start, buf, long(length)) ^ 0xFFFFFFFFu;
}

bool TryEncodeDosDate(int year, int month, int day, TDateTime& value) {
    // Years outside 1 to 9999, months outside 1 to 12 and days past the month's end are rejected.
    // So 29 February passes only in leap years.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    if (day < 1 || day > MonthDays(year, month)) return false;
    value = EncodeDT(year, month, day, 0, 0, 0);
    return true;
}

TDateTime EncodeDosDate(int year, int month, int day) {
    TDateTime v;
    // An invalid date falls back to kDosEpochDate instead of failing.
    return TryEncodeDosDate(year, month, day, v) ? v : kDosEpochDate;
}

TDateTime DosDateTimeToDateTime(uint32_t dos) {
    // A zero field, which would decode to month 0, is replaced by a fixed field before decoding.
    if (dos == 0) dos = 0x00210020;
    // Fields are packed from the top: year minus 1980 in bits 25 to 31, month in 21 to 24, day in
    // 16 to 20, hour in 11 to 15, minute in 5 to 10, and seconds halved in 0 to 4.
    const int year = int(dos >> 25) + 1980, month = int((dos >> 21) & 15), day = int((dos >> 16) & 31);
    const int hour = int((dos >> 11) & 31), minute = int((dos >> 5) & 63), second = int(dos & 31) * 2;
    // Out-of-range times give kDosEpochDate. A bad day or month gives the same through
    // EncodeDosDate.
    if (hour > 23 || minute > 59 || second > 59) return kDosEpochDate;
    return EncodeDosDate(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

uint32_t DateTimeToDosDateTime(TDateTime value) {
    int y, mo, d, h, mi, s;
    DecodeDateTime(value, y, mo, d, h, mi, s);
    // Dates before 1980 cannot be held in the seven year bits and get a fixed field.
    if (y < 1980) return 0x00210000;
    // The seven year bits end at 1980 + 127 = 2107, so later years are clamped. Seconds are
    // halved, so 59 is stored as 29 and reads back as 58.
    if (y > 2107) y = 2107;
    return (uint32_t(y - 1980) << 25) | (uint32_t(mo) << 21) | (uint32_t(d) << 16) |
           (uint32_t(h) << 11) | (uint32_t(mi) << 5) | uint32_t(s / 2);
}

// Local and UTC go through the one zone layer (common/datetime), which reads
// the zone once per process instead of once per entry; file times take the C
// library's zone, as ls and the other archivers read them.
uint32_t FileTimeToDosDateTime(int64_t unixSeconds) {
    return DateTimeToDosDateTime(UtcToLocal(double(unixSeconds) / 86400.0 + kUnixEpochAsDate));
}

// The inverse of FileTimeToDosDateTime: DOS fields are taken as local time and converted to Unix
// seconds.
int64_t DosDateTimeToFileTime(uint32_t dos) {
    return std::llround((LocalToUtc(DosDateTimeToDateTime(dos)) - kUnixEpochAsDate) * 86400.0);
}

TDateTime LocalToUtc(TDateTime value) {
    int y, mo, d, h, mi, s;
    DecodeDateTime(value, y, mo, d, h, mi, s);
    // The wall-clock fields are counted as seconds since 1970, as if they were UTC, before the
    // zone is applied.
    int64_t t = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
    if (t > -kZoneRange && t < kZoneRange) {
        const telvo::TimeZone& zone = telvo::FileTimeZone();
        const int64_t wall = t * 1000;
        int64_t ms = zone.WallToUnixMs(wall);
        // A wall time that happens twice is its later instant here, as unzip
        // and bsdtar read archive times (calendars take the first).
        constexpr int64_t kDayMs = 86400 * int64_t(1000);
        // The offset in force a day after the first match is used to look for a second instant
        // with the same wall time.
        const int64_t after = zone.UtcOffsetMs(ms + kDayMs);
        // For example, where clocks go back from +2h to +1h, a wall time of 02:30 first maps to
        // 00:30 UTC. With the later offset it maps to 01:30 UTC, whose offset is +1h, so 01:30 UTC
        // is kept.
        if (const int64_t late = wall - after; late > ms && zone.UtcOffsetMs(late) == after) ms = late;
        t = FloorDiv(ms, 1000);
    }
    // Values outside kZoneRange skip the zone and keep their wall seconds.
    return double(t) / 86400.0 + kUnixEpochAsDate;
}

TDateTime UtcToLocal(TDateTime value) {
    const double seconds = (value - kUnixEpochAsDate) * 86400.0;
    // The negated test also returns NaN unchanged, since any comparison with NaN is false.
    if (!(seconds > -kZoneRange && seconds < kZoneRange)) return value;
    const int64_t t = std::llround(seconds);
    // The offset is floored to whole seconds before it is added, matching the whole-second value.
    return SecondsToDate(t + FloorDiv(telvo::FileTimeZone().UtcOffsetMs(t * 1000), 1000));
}

TDateTime NowDateTime() {
    // Now as a file time (a test's clock when one is installed); whole seconds.
    return SecondsToDate(FloorDiv(telvo::ToMilliseconds(telvo::FileTimeNow()), 1000) - kUnixEpochAsDate * 86400);
}

// The value is taken as local time, the reverse of UnixTimeToDateTime.
int64_t DateTimeToUnixTime(TDateTime local) {
    return std::llround((LocalToUtc(local) - kUnixEpochAsDate) * 86400.0);
}

TDateTime UnixTimeToDateTime(int64_t seconds) {
    // Zero seconds maps to kDosEpochDate rather than to 1970-01-01.
    if (seconds == 0) return kDosEpochDate;
    // Times before 1970 stay before it.
    return UtcToLocal(double(seconds) / 86400.0 + kUnixEpochAsDate);
}

// Characters that are not octal digits are skipped rather than ending the number. So a space- or
// NUL-padded field reads whole, and "0 17" gives 15.
uint64_t OctalToInt(std::string_view text) {
    uint64_t v = 0;
    for (char c : text)
        if (c >= '0' && c <= '7') v = (v << 3) | uint64_t(c - '0');
    return v;
}

// Writes width - 1 digits with leading zeros, and the last byte is a NUL or a space. For example,
// value 8 with width 4 gives '0', '1', '0', NUL. Digits that do not fit are dropped from the top.
void IntToOctal(uint64_t value, int width, bool zeroEnd, char* buffer) {
    if (width <= 0) return;
    std::memset(buffer, '0', size_t(width));
    buffer[width - 1] = zeroEnd ? '\0' : ' ';
    for (int i = width - 2; i >= 0 && value; --i) {
        buffer[i] = char('0' + (value & 7));
        value >>= 3;
    }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder gives an empty result, not the bare name.
    if (folder.empty()) return {};
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string AppendBackslash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

std::string RemoveBackslash(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

// Both backslash and byte 255 become '/'. Then every byte of 0x20 or below, control bytes
// included, is trimmed from both ends.
std::string NormalizeSlashes(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\' || uint8_t(c) == 255) c = '/';
    size_t a = 0, b = s.size();
    while (a < b && uint8_t(s[a]) <= 0x20) ++a;
    while (b > a && uint8_t(s[b - 1]) <= 0x20) --b;
    return s.substr(a, b - a);
}

std::string ToDosSlashes(std::string name) {
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

std::string ToUnixSlashes(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Bytes below 0x80 pass through as they are; the rest are looked up in kCp437High and written as
// UTF-8.
std::string Cp437ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
    return out;
}

// Decodes one- to three-byte UTF-8 sequences without checking continuation bytes. A four-byte
// sequence or a truncated or stray lead byte becomes U+FFFD. That code point has no table entry,
// so it comes out as '?'.
std::string Utf8ToCp437(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = uint8_t(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) { cp = ((c & 0x1Fu) << 6) | (uint8_t(s[i + 1]) & 0x3Fu); n = 2; }
        else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((uint8_t(s[i + 1]) & 0x3Fu) << 6) | (uint8_t(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) { cp = 0xFFFD; n = 4; }
        else { cp = 0xFFFD; n = 1; }
        i += n;
        if (cp < 0x80) { out += char(cp); continue; }
        char mapped = '?';
        // The search is linear over 128 entries and takes the first match. Code points not in the
        // table become '?'.
        for (int k = 0; k < 128; ++k)
            if (kCp437High[k] == cp) { mapped = char(0x80 + k); break; }
        out += mapped;
    }
    return out;
}

// Translated or not, a name read from an archive always gets '/' separators.
std::string OemToAnsiName(const std::string& name, bool translate) {
    return ToUnixSlashes(translate ? Cp437ToUtf8(name) : name);
}
std::string AnsiToOemName(const std::string& name, bool translate) {
    return translate ? Utf8ToCp437(name) : name;
}
std::string ToArchiveName(const std::string& name, bool translate) {
    return AnsiToOemName(ToUnixSlashes(name), translate);
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string ZipNameToUtf8(const std::string& stored, uint16_t flags, bool translate) {
    // With bit 0x800 set (the ZIP flag for UTF-8 names), the name is only re-slashed. Otherwise it
    // goes through the code page table when translate is set.
    if (flags & 0x800) return ToUnixSlashes(stored);
    return OemToAnsiName(stored, translate);
}

int FirstDotPos(const std::string& name) {
    size_t p = name.find('.');
    return int(p == std::string::npos ? name.size() : p);
}

// Everything from the first dot is replaced, and ext must bring its own dot. For example,
// "a.tar.gz" with ".zip" gives "a.zip".
std::string ChangeFirstExt(const std::string& name, const std::string& ext) {
    return name.substr(0, size_t(FirstDotPos(name))) + ext;
}

// Returns the text before the first separator and removes it, with the separator, from text. For
// example, "a,b,c" gives "a" and leaves "b,c". Without a separator, the whole text is returned and
// text is left empty.
std::string SplitAt(std::string& text, char separator) {
    size_t p = text.find(separator);
    std::string head;
    if (p == std::string::npos) {
        head.swap(text);
    } else {
        head = text.substr(0, p);
        text.erase(0, p + 1);
    }
    return head;
}

// Both ',' and ';' separate. Empty pieces are dropped, so "a,,b;" adds "a" and "b". The list is
// appended to, not cleared.
void SplitToStrings(const std::string& text, std::vector<std::string>& list) {
    std::string cur;
    for (char c : text) {
        if (c == ',' || c == ';') {
            if (!cur.empty()) list.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) list.push_back(cur);
}

// An empty path is false without calling stat. stat follows symbolic links, so a link to a folder
// counts as a folder.
bool DirExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsDirectory(const std::string& path) { return DirExists(path); }

// Anything that exists and is not a folder counts, including devices and pipes.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string NotAFileReason(const std::string& path) {
    struct stat st {};
    // An empty result means the path is a regular file or could not be examined at all. Only
    // existing non-regular paths get a reason.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR) : "Not a regular file";
}

std::string SystemErrorText(int error) { return error ? std::strerror(error) : std::string(); }

// The system error is used only when the path is not shown to be a folder or other non-file.
std::string OpenFailureReason(const std::string& path, int error) {
    const std::string notAFile = NotAFileReason(path);
    return notAFile.empty() ? SystemErrorText(error) : notAFile;
}

bool FlushedByClose(int fd) {
    // Closing a duplicate lets close report errors the file system defers to close, while fd
    // itself stays open for the caller.
    const int copy = ::dup(fd);
    // No handle to spare: nothing is learnt, and the writes stand as made.
    if (copy < 0) return true;
    return ::close(copy) == 0;
}

bool IsFileWriteable(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the base
    // name.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    // A base name starting with '.' counts as not writeable, whatever its permissions.
    if (!base.empty() && base[0] == '.') return false;  // hidden
    return access(path.c_str(), W_OK) == 0;
}

// A folder counts as empty when it holds only names starting with '.' and subfolders that are
// empty in the same way. Any other entry, or a folder that cannot be opened, makes it false.
bool IsDirTreeEmpty(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    bool empty = true;
    while (struct dirent* e = readdir(d)) {
        // This skips "." and "..", which would otherwise recurse forever, and hidden entries too.
        if (e->d_name[0] == '.') continue;
        const std::string sub = JoinPath(folder, e->d_name);
        if (!DirExists(sub) || !IsDirTreeEmpty(sub)) {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

bool CreateDirTree(const std::string& path) {
    if (DirExists(path)) return true;
    // The trailing '/' makes the loop below reach the last component as well.
    std::string p = AppendBackslash(path);
    // The first folder refused is why the rest could not be made.
    int refused = 0;
    // Each prefix that ends before a '/' is created in turn. Starting at index 1 skips the root of
    // an absolute path. Folders that already exist are not failures.
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == '/' && mkdir(p.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST && !refused) refused = errno;
    if (DirExists(path)) return true;
    // errno is left as the first refusal, or ENOTDIR when every mkdir seemed to succeed but the
    // path is still not a folder.
    errno = refused ? refused : ENOTDIR;
    return false;
}

bool IsUncPath(const std::string& path) {
    return path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
}

// A drive-rooted path has a backslash as its third character, as in "C:\a". A UNC prefix is
// excluded, and at least four characters are needed.
bool IsDriveRootedPath(const std::string& path) {
    return path.size() >= 4 && !(path[0] == '\\' && path[1] == '\\') && path[2] == '\\';
}

// Clears every attribute bit except the ones listed.
uint32_t MaskAttributes(uint32_t attr) { return attr & (128 | 32 | 1 | 2 | 8 | 4 | 16 | 0x4000); }

bool ReadZString(TStream32& stream, int64_t& offset, std::string& text) {
    char buf[256] = {};
    stream.Seek(offset, soBeginning);
    // Reads up to 256 bytes from offset. The string ends at the first NUL, or after all the bytes
    // read when there is none.
    int n = stream.Read(buf, 256);
    if (n <= 0) return false;
    size_t len = strnlen(buf, size_t(n));
    text.assign(buf, len);
    // The offset moves past the string and its NUL. With no NUL in 256 bytes, it moves 257.
    offset += int64_t(len) + 1;
    return true;
}

// A negative length fails before reading. A short read fails too, but text keeps its new size.
bool ReadFixedString(TStream32& stream, int length, std::string& text) {
    if (length < 0) return false;
    text.assign(size_t(length), '\0');
    return stream.Read(text.data(), length) == length;
}

// Checks a little-endian word against five values, all with low byte 0x1F.
bool IsGzipFamilyMagic(uint16_t w) {
    return w == 0x1E1F || w == 0x8B1F || w == 0x9D1F || w == 0x9E1F || w == 0xA01F;
}

uint8_t Percent64(int64_t part, int64_t whole) {
    if (whole <= 0) return 0;
    // Rounds to the nearest whole percent and clamps it to 0 to 100. For example, 1 of 3 gives 33.
    double r = std::nearbyint(double(part) * 100.0 / double(whole));
    if (r < 0) return 0;
    return uint8_t(r > 100 ? 100 : r);
}

uint8_t Percent(uint32_t a, uint32_t b) { return b == 0 ? 0 : Percent64(a, b); }

// The share of the unpacked size saved by packing. For example, 1000 unpacked and 250 packed gives
// 75. A zero size or no saving gives 0.
int Ratio64(int64_t unpacked, int64_t packed) {
    if (unpacked == 0 || packed >= unpacked) return 0;
    return int(std::nearbyint(double(unpacked - packed) * 100.0 / double(unpacked)));
}

int Ratio(double unpacked, double packed) {
    if (unpacked == 0 || packed >= unpacked) return 0;
    return int(std::nearbyint((unpacked - packed) * 100.0 / unpacked));
}

std::string DeflateLevelName(int flags) {
    static const char* n[4] = {"DeflateN", "DeflateX", "DeflateF", "DeflateS"};
    // Odd flags, or flags outside 0 to 6, give the first name. Otherwise flags / 2 is the index,
    // so 4 gives "DeflateF".
    return (flags & 1) || flags > 6 || flags < 0 ? n[0] : n[flags / 2];
}

std::string Deflate64LevelName(int flags) {
    static const char* n[4] = {"Def-64N", "Def-64X", "Def-64F", "Def-64S"};
    return (flags & 1) || flags > 6 || flags < 0 ? n[0] : n[flags / 2];
}

}  // namespace telvo::arc
