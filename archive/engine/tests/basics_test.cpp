/*
 * Unit tests for the engine's small helpers: the message table, archive-kind sets, CRC-32 and
 * CRC-16 routines, conversions between DOS, Unix and date values, percentage and path helpers,
 * CP437 name conversion and the traditional zip cipher. Most tests call one helper with fixed
 * inputs and compare it with a known answer. The CRC tests instead compare the fast routines
 * against the register that the per-byte table gives. Tests that depend on a time zone install one
 * through ZoneScope, so the conversions run in a fixed zone and the default is put back
 * afterwards. The test against Info-ZIP's zip skips when that tool is missing.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstring>

#include "archive/engine/arcconsts.h"
#include "archive/engine/arcutil.h"
#include "common/datetime.h"
#include "archive/engine/messages.h"
#include "archive/engine/streams.h"
#include "archive/engine/zipcrypt.h"
#include "testutil.h"
#include "archive/kinds/kindtypes.h"
#include "archive/engine/tests/kindtype.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

TEST(MessageTable, TextsByIdentifier) {
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {25101, "64 bit hearder"},
        {25136, "Error writing to file"},
        {25160, "Disk full"},
        {25241, "Line found before 'BEGIN'"},
        {25443, "User canceled"},
        {26001,
         "ALL Archives |*.ace;*.arc;*.arj;*.bh;*.cab;*.enc;*.exe;*.gz;*.ha;*.jar;*.lha;*.lzh;"
         "*.mbf;*.mim;*.pak;*.pk3;*.pk_;*.rar;*.tar;*.tgz;*.uue;*.war;*.xxe;*.z;*.zip;*.zlib;"
         "*.zoo"},
        {26899, "Directory does not exist... Create?"},
    };
    // Each listed identifier must map to its exact text, and the identifier is streamed so that a
    // failure names it.
    for (const auto& c : cases) EXPECT_EQ(ArcMessage(c.id), c.text) << c.id;
    // Identifiers inside the range that have no entry answer an empty string rather than failing.
    EXPECT_EQ(ArcMessage(25100), "");
    EXPECT_EQ(ArcMessage(25105), "");
    int n = 0;
    // ArcMessageIds hands back the id array and stores its length in n. Every id it lists must
    // have text, lie within 25101..26899 and be strictly greater than the one before, so the list
    // is sorted and free of duplicates.
    const int* ids = ArcMessageIds(n);
    for (int i = 0; i < n; ++i) {
        EXPECT_FALSE(ArcMessage(ids[i]).empty());
        EXPECT_GE(ids[i], 25101);
        EXPECT_LE(ids[i], 26899);
        if (i) {
            EXPECT_LT(ids[i - 1], ids[i]);
        }
    }
}

TEST(ArcTypeNames, FixedWidthAndTab) {
    EXPECT_STREQ(ArcTypeNames[atNA], "Not avail. ");
    // Entries from index 1 up to kArcTypeCount - 1 are held to exactly ten characters, while atNA
    // is checked as its own eleven-character string.
    for (int t = 1; t < kArcTypeCount; ++t) EXPECT_EQ(std::strlen(ArcTypeNames[t]), 10u) << t;
}

TEST(KindSets, Membership) {
    // Test, extract and compress are separate sets, so a kind can be testable but not extractable,
    // and the reverse.
    EXPECT_FALSE(IsArchiveType(atUnknown));
    EXPECT_TRUE(IsArchiveType(KindType("ZOO")));
    EXPECT_TRUE(CanTest(KindType("JJAR SFX")));
    EXPECT_FALSE(CanExtract(KindType("JJAR SFX")));
    EXPECT_FALSE(CanTest(KindType("CAB")));
    EXPECT_TRUE(CanExtract(KindType("CAB")));
    EXPECT_TRUE(CanCompress(KindType("Zip MVol")));
    EXPECT_FALSE(CanCompress(KindType("ZIP SFX")));
}

TEST(Crc, KnownAnswers) {
    const char* s = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(Crc32Of(s, 9), 0xCBF43926u);
    uint32_t c16 = 0;
    // UpdateCrc16 folds the bytes into a register passed by reference, here starting from zero.
    UpdateCrc16(s, 9, c16);
    EXPECT_EQ(c16, 0xBB3Du);  // CRC-16/ARC
    // The sliced path for long buffers gives the same register as the table.
    Bytes data = SampleData(5000);
    // a goes through the bulk routine over 5000 bytes, and b goes one byte at a time through the
    // table. Both start from kCrc32Start and must end equal.
    uint32_t a = kCrc32Start, b = kCrc32Start;
    UpdateCrc32(data.data(), long(data.size()), a);
    for (uint8_t byte : data) b = Crc32Byte(byte, b);
    EXPECT_EQ(a, b);
    uint32_t unchanged = 0x1234;
    // A zero length leaves the register untouched.
    UpdateCrc16(s, 0, unchanged);
    EXPECT_EQ(unchanged, 0x1234u);
}

TEST(Crc, FastRoutineAgreesWithTheTableAtEveryLengthAndAlignment) {
    // The folding routine works in 16- and 64-byte strides: lengths around
    // those, odd starts, and a buffer taken in pieces must all give the
    // register the byte table gives.
    const Bytes data = RandomBytes(4200, 11);
    // Starts of 0, 1, 3 and 7 move the buffer off word alignment, and the lengths sit on both
    // sides of the 16- and 64-byte strides.
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 1000, 4096}) {
            // table is the reference: the raw register after each byte has gone through Crc32Byte.
            uint32_t table = kCrc32Start;
            for (size_t i = 0; i < length; ++i) table = Crc32Byte(data[start + i], table);
            // This form returns the raw register, without the final XOR.
            EXPECT_EQ(UpdateCrc32(kCrc32Start, data.data() + start, long(length)), table)
                << "start " << start << " length " << length;
            // GzipCrc32 follows zlib's convention: it starts from 0 and returns the finished
            // value, which equals the raw register XORed with kCrc32Start.
            EXPECT_EQ(GzipCrc32(0, data.data() + start, length), table ^ kCrc32Start)
                << "start " << start << " length " << length;
            // Feeding 100-byte pieces and passing each result back in must match one pass over the
            // whole length. std::min shortens the last piece.
            uint32_t pieces = 0;
            for (size_t at = 0; at < length; at += 100)
                pieces = GzipCrc32(pieces, data.data() + start + at, std::min<size_t>(100, length - at));
            EXPECT_EQ(pieces, table ^ kCrc32Start) << "start " << start << " length " << length;
        }
    }
}

TEST(Crc, SameRegisterAcrossTheSwitchToTheFastLibrary) {
    // A process's first few MiB go through zlib's routine, the rest through
    // libdeflate's once it is opened: a stream taken in pieces across the
    // switch still gives zlib's register for the whole.
    const Bytes data = RandomBytes(9 << 20, 5);
    // Pieces of 1000003 bytes over 9 MiB cross the switch in the middle of a piece. The chained
    // result must match one crc32_z call over the whole buffer.
    uint32_t pieces = 0;
    for (size_t at = 0; at < data.size(); at += 1000003)
        pieces = GzipCrc32(pieces, data.data() + at, std::min<size_t>(1000003, data.size() - at));
    EXPECT_EQ(pieces, uint32_t(crc32_z(0, data.data(), data.size())));
    // RTLD_NOLOAD only asks whether the library is already loaded in the process. If it is not
    // loaded but a plain dlopen finds it installed, the switch did not happen and the test fails.
    // If the library is not installed at all, nothing more is checked.
    if (void* probe = ::dlopen("libdeflate.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(probe);
    } else if (void* installed = ::dlopen("libdeflate.so.0", RTLD_LAZY)) {
        ::dlclose(installed);
        ADD_FAILURE() << "libdeflate is installed but was not opened after 9 MiB";
    }
}

TEST(DosDates, ConversionsAndInvalidValues) {
    // This is the value that DOS value 0 converts to, and the invalid values below fall back to
    // it. 1.0 / 1440.0 is one minute in day units.
    const double epoch = 29221.0 + 1.0 / 1440.0;
    EXPECT_NEAR(DosDateTimeToDateTime(0), epoch, 1e-9);
    // 2009-06-15 13:45:30
    const uint32_t dos = (29u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u;
    const double v = DosDateTimeToDateTime(dos);
    // Converting back to DOS must give the exact same bits.
    EXPECT_EQ(DateTimeToDosDateTime(v), dos);
    // Month 13: the fallback date plus the stored time.
    const uint32_t badMonth = (29u << 25) | (13u << 21) | (15u << 16) | (6u << 11);
    EXPECT_NEAR(DosDateTimeToDateTime(badMonth), epoch + 0.25, 1e-9);
    // Hour 25: the whole value falls back.
    const uint32_t badHour = (29u << 25) | (6u << 21) | (15u << 16) | (25u << 11);
    EXPECT_NEAR(DosDateTimeToDateTime(badHour), epoch, 1e-9);
    EXPECT_NEAR(UnixTimeToDateTime(0), epoch, 1e-9);
    // Before 1970 stays before it.
    EXPECT_LT(UnixTimeToDateTime(-86400 * 400), UnixTimeToDateTime(86400 * 400));
}

TEST(Numbers, PercentAndRatio) {
    // A zero whole answers 0 instead of dividing. Results are clamped into 0..100, so 200 of 100
    // gives 100 and a negative part gives 0.
    EXPECT_EQ(Percent64(5, 0), 0);
    EXPECT_EQ(Percent64(200, 100), 100);
    EXPECT_EQ(Percent64(-5, 100), 0);
    EXPECT_EQ(Percent64(1, 8), 12);   // 12.5 rounds to even
    EXPECT_EQ(Percent64(3, 8), 38);   // 37.5 rounds to even
    // Operands near 2^40 must not overflow: 3 of 4 gives 75.
    EXPECT_EQ(Percent64(int64_t(3) << 40, int64_t(4) << 40), 75);
    EXPECT_EQ(Ratio64(0, 0), 0);
    // Ratio64 gives the saving as a percentage: 100 packed to 25 saves 75. A packed size larger
    // than the original clamps to 0, and 0 of 0 gives 0.
    EXPECT_EQ(Ratio64(100, 120), 0);
    EXPECT_EQ(Ratio64(100, 25), 75);
    EXPECT_EQ(Ratio(100.0, 25.0), 75);
    // A bare drive root does not count as drive-rooted, but a path with something after the root
    // does.
    EXPECT_FALSE(IsDriveRootedPath("c:\\"));
    EXPECT_TRUE(IsDriveRootedPath("c:\\x"));
    EXPECT_TRUE(IsUncPath("\\\\srv"));
    EXPECT_EQ(MaskAttributes(0xFFFFFFFF), 0x40BFu);
}

TEST(Names, PathsAndSplitting) {
    // An empty directory gives an empty result rather than the bare name. A slash is added only
    // when the directory lacks one.
    EXPECT_EQ(JoinPath("", "a"), "");
    EXPECT_EQ(JoinPath("/x/", "a"), "/x/a");
    EXPECT_EQ(JoinPath("/x", "a"), "/x/a");
    std::vector<std::string> list;
    // Both ';' and ',' split, and empty pieces are dropped.
    SplitToStrings(";a,,b;", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    std::string t = "one.two";
    // SplitAt returns the text before the first '.' and leaves only the part after it in t.
    EXPECT_EQ(SplitAt(t, '.'), "one");
    EXPECT_EQ(t, "two");
    // Surrounding blanks and the carriage return are trimmed, and backslashes become forward
    // slashes.
    EXPECT_EQ(NormalizeSlashes("  dir\\sub\\f.txt \r"), "dir/sub/f.txt");
    // Everything from the first dot on is replaced, so a.tar.gz becomes a.z rather than a.tar.z.
    EXPECT_EQ(ChangeFirstExt("a.tar.gz", ".z"), "a.z");
    EXPECT_EQ(DeflateLevelName(2), "DeflateX");
    EXPECT_EQ(DeflateLevelName(3), "DeflateN");
    EXPECT_EQ(Deflate64LevelName(6), "Def-64S");
    char oct[8];
    // With true, the 8-byte field is seven zero-padded octal digits ended by a NUL. The UTC test
    // below shows that false ends it with a space instead.
    IntToOctal(0755, 8, true, oct);
    EXPECT_EQ(std::string(oct, 8), std::string("0000755\0", 8));
    // Leading blanks are skipped, and reading stops at the first character that is not an octal
    // digit.
    EXPECT_EQ(OctalToInt(" 0755 x"), 0755u);
}

TEST(Names, Cp437RoundTrip) {
    const std::string oem = "\x84\x94\x81\xE1";  // äöüß
    EXPECT_EQ(Cp437ToUtf8(oem), "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F");
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(oem)), oem);
    EXPECT_EQ(Utf8ToCp437("\xE2\x82\xAC"), "?");  // euro sign is not in CP437
    // Zip names: bit 11 marks UTF-8; the rest are CP437.
    EXPECT_EQ(ZipNameToUtf8("d\\\x84.txt", 0, true), "d/\xC3\xA4.txt");
    EXPECT_EQ(ZipNameToUtf8("\xC3\xA4.txt", 0x800, true), "\xC3\xA4.txt");
}

TEST(ZipCipher, KeysHeaderAndRoundTrip) {
    TZipKeys k;
    // A key set started with no password characters keeps the three initial constants.
    k.InitKeys("");
    EXPECT_EQ(k.Key0, kZipKey0);
    EXPECT_EQ(k.Key1, kZipKey1);
    EXPECT_EQ(k.Key2, kZipKey2);

    uint8_t hdr[24];
    // The 12-byte header is written into the upper half of hdr. After the check, hdr[11] is
    // expected to hold the deciphered check byte, which is the CRC's high byte, 0xAB.
    MakeEncryptionHeader(k, "secret", 0xAB123456u, hdr + 12);
    EXPECT_TRUE(CheckEncryptionHeader(k, hdr, 0, 0xAB123456u, "secret", 0));
    EXPECT_EQ(hdr[11], 0xAB);
    MakeEncryptionHeader(k, "secret", 0xAB123456u, hdr + 12);
    // A header made with "secret" must fail against an empty password.
    EXPECT_FALSE(CheckEncryptionHeader(k, hdr, 0, 0xAB123456u, "", 0));
    // With sizes in a data descriptor the check byte is the time's high byte.
    uint8_t h2[24];
    // With flag 8, the check byte is the top byte 0x77 of the value given to MakeEncryptionHeader.
    // It matches 0x7700 >> 8, while the CRC argument's high byte 0x12 is not compared.
    MakeEncryptionHeader(k, "pw", 0x7700ABCDu, h2 + 12);
    EXPECT_TRUE(CheckEncryptionHeader(k, h2, 8, 0x12345678u, "pw", 0x7700));

    Bytes plain = SampleData(1000);
    Bytes buf = plain;
    TZipKeys e;
    e.InitKeys("pw");
    // Two key sets started from the same password must undo each other: enciphering changes the
    // bytes, and deciphering restores them exactly.
    e.EncryptBuffer(buf.data(), long(buf.size()));
    EXPECT_NE(buf, plain);
    TZipKeys d;
    d.InitKeys("pw");
    d.DecryptBuffer(buf.data(), long(buf.size()));
    EXPECT_EQ(buf, plain);
}

// A stored entry enciphered by Info-ZIP's zip deciphers with our keys.
TEST(ZipCipher, ReadsEntryMadeByZip) {
    if (!HaveTool("zip")) GTEST_SKIP() << "zip missing";
    TempDir dir;
    Bytes plain = SampleData(3000);
    WriteFileBytes(dir.file("f.txt"), plain);
    ASSERT_EQ(RunTool({"zip", "-0", "-P", "s3cret", "a.zip", "f.txt"}, dir.path()), 0);
    Bytes z = ReadFileBytes(dir.file("a.zip"));
    ASSERT_GT(z.size(), 30u);
    // In the local header the signature is at 0, flags at 6, DOS time at 10, and the name and
    // extra lengths at 26 and 28. Entry data starts after the 30 fixed bytes plus both of those
    // lengths.
    ASSERT_EQ(GetLE32(z.data()), 0x04034B50u);
    const uint16_t flags = GetLE16(z.data() + 6);
    ASSERT_TRUE(flags & 1);
    // Only the 16-bit time field is read, which is what the time-byte check compares against when
    // flag 8 is set.
    const uint32_t dosTime = GetLE16(z.data() + 10);
    const size_t data = 30 + GetLE16(z.data() + 26) + GetLE16(z.data() + 28);
    const uint32_t crc = Crc32Of(plain.data(), plain.size());
    uint8_t hdr[24];
    // The 12 enciphered header bytes go into the upper half of hdr, and after a passing check keys
    // is used directly to decipher the body that follows.
    std::memcpy(hdr + 12, z.data() + data, 12);
    TZipKeys keys;
    ASSERT_TRUE(CheckEncryptionHeader(keys, hdr, flags, crc, "s3cret", dosTime));
    // With -0 the entry is stored, so the body is exactly as long as the plain data.
    Bytes body(z.begin() + long(data) + 12, z.begin() + long(data) + 12 + long(plain.size()));
    keys.DecryptBuffer(body.data(), long(body.size()));
    EXPECT_EQ(body, plain);
}

namespace {
// Installs the named zone for a scope and passes nullptr when the scope ends, so later tests do
// not run in that zone.
struct ZoneScope {
    explicit ZoneScope(const char* id) { telvo::SetCurrentTimeZone(telvo::MakeTimeZone(id)); }
    ~ZoneScope() { telvo::SetCurrentTimeZone(nullptr); }
};
}  // namespace

// DOS dates are wall times: across a daylight-saving change the offset to
// the file time follows the zone the components run in.
TEST(UnixTimes, DosDatesAcrossADaylightSavingChange) {
    const ZoneScope zone("Europe/Berlin");
    // Packs the fields in the DOS layout. Seconds are halved, so 58 is stored as 29.
    auto dos = [](int y, int mo, int d, int h, int mi, int s) {
        return (uint32_t(y - 1980) << 25) | (uint32_t(mo) << 21) | (uint32_t(d) << 16) | (uint32_t(h) << 11) |
               (uint32_t(mi) << 5) | uint32_t(s / 2);
    };
    // Berlin moves from +1:00 to +2:00 at 02:00 on 2026-03-29, so 01:59:58 and 03:00:00 are two
    // seconds apart in Unix time. The skipped 02:30 is read at +1:00, giving 01:30 UTC, which is
    // 1800 seconds after 1774746000.
    struct Case {
        uint32_t dos;
        int64_t unix;
    } cases[] = {
        {dos(2026, 3, 29, 1, 59, 58), 1774745998},  // before the spring change, +1:00
        {dos(2026, 3, 29, 3, 0, 0), 1774746000},    // after it, +2:00
        {dos(2026, 3, 29, 2, 30, 0), 1774747800},   // skipped: read with the offset before
        {dos(2026, 7, 1, 12, 0, 0), 1782900000},
        {dos(2026, 10, 25, 2, 30, 0), 1792891800},  // twice: the later one, as unzip and bsdtar read it
        {dos(2026, 12, 24, 18, 0, 0), 1798131600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DosDateTimeToFileTime(c.dos), c.unix) << std::hex << c.dos;
        // The skipped wall time is left out of the reverse check, because its instant, 1774747800,
        // reads as 03:30 on the summer clock.
        if (c.unix != 1774747800) {
            EXPECT_EQ(FileTimeToDosDateTime(c.unix), c.dos) << std::hex << c.dos;
        }
    }
    // The same instant an hour apart on the wall in winter and summer.
    EXPECT_EQ(FileTimeToDosDateTime(1774745998 + 2), dos(2026, 3, 29, 3, 0, 0));
    // LocalToUtc and UtcToLocal on a date value must undo each other.
    EXPECT_NEAR(UtcToLocal(LocalToUtc(46000.5)), 46000.5, 1e-9);
}

TEST(UnixTimes, ConversionsInAZoneWithoutDaylightTime) {
    {
        const ZoneScope zone("UTC");
        // 25569.0 is 1970-01-01 in these date values, so one day later is 86400 seconds.
        const double jan2 = 25569.0 + 1.0;  // 1970-01-02 00:00
        EXPECT_EQ(DateTimeToUnixTime(jan2), 86400);
        EXPECT_NEAR(UnixTimeToDateTime(86400 + 3600), jan2 + 1.0 / 24.0, 1e-9);
        // Negative times count back from 1970: 1969-12-31 23:00, 1969-07-20 20:17.
        EXPECT_NEAR(UnixTimeToDateTime(-3600), 25569.0 - 1.0 / 24.0, 1e-9);
        EXPECT_NEAR(UnixTimeToDateTime(-14182980), 25404.0 + (20 * 60 + 17) / 1440.0, 1e-9);
        // 315532800 + 60 is one minute into 1980. Date word 0x0021 is year 0, month 1, day 1, and
        // time word 0x0020 is minute 1 shifted left by 5.
        EXPECT_EQ(FileTimeToDosDateTime(315532800 + 60), 0x00210020u);  // 1980-01-01 00:01
    }
    char oct[8];
    // With false the octal field ends in a space; 420 is octal 644.
    IntToOctal(420, 8, false, oct);
    EXPECT_EQ(std::string(oct, 8), "0000644 ");
    // Reading stops at the space, so the trailing NUL is never parsed.
    EXPECT_EQ(OctalToInt(std::string("000644 \0", 8)), 420u);
}
