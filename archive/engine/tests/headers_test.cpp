/*
 * Checks the ZIP header layer. The central, local and ending records are turned into little-endian
 * bytes and back, and signatures are classified. Headers and names are enciphered with a key
 * stream. The central directory of an archive built by hand is then found and read. The header
 * keys are process-wide state: SetHeaderKeys, LoadHeaderKeys and ResetHeaderKeys change what a
 * newly built TZipKeys enciphers with, so the fixture puts the defaults back after each of its
 * tests. Archives are put together byte by byte in memory, written to a temporary directory and
 * opened through TZipCommon.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/zipcrypt.h"
#include "archive/engine/zipheaders.h"
#include "platform/registry.h"
#include "testutil.h"
#include "archive/engine/tests/kindtype.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

// Every field gets its own value, so a field written at the wrong offset shows up. The central
// record is 46 bytes, with the signature at offset 0, DiskNumberStart at 34 and LocalOffset at 42.
TEST(ZipHeaders, FieldsSurviveBytesRoundTrip) {
    TCentralHeader c;
    c.VersionMadeBy = 0x031E;
    c.Flags = 0x0809;
    c.Method = 8;
    c.Time = 0x1234;
    c.Date = 0x5678;
    c.Crc = 0xDEADBEEF;
    c.PackedSize = 0x01020304;
    c.UnpackedSize = 0x05060708;
    c.NameLength = 5;
    c.ExtraLength = 10;
    c.CommentLength = 2;
    c.DiskNumberStart = 3;
    c.InternalAttr = 1;
    c.ExternalAttr = 0x81A40000;
    c.LocalOffset = 0xCAFEBABE;
    uint8_t b[46];
    c.ToBytes(b);
    EXPECT_EQ(GetLE32(b), CENTRAL_SIG);
    EXPECT_EQ(GetLE32(b + 42), 0xCAFEBABEu);
    EXPECT_EQ(GetLE16(b + 34), 3);
    TCentralHeader d;
    d.FromBytes(b);
    EXPECT_EQ(std::memcmp(&c.ExternalAttr, &d.ExternalAttr, 4), 0);
    EXPECT_EQ(d.LocalOffset, c.LocalOffset);
    EXPECT_EQ(d.Flags, c.Flags);
    // The large ending record is 26 bytes. A 40-bit offset checks that the upper half of the
    // 64-bit CentralDirOffset survives the round trip.
    TLargeEndingHeader l;
    l.CentralDirOffset = 0x123456789AULL;
    uint8_t lb[26];
    l.ToBytes(lb);
    TLargeEndingHeader l2;
    l2.FromBytes(lb);
    EXPECT_EQ(l2.CentralDirOffset, 0x123456789AULL);
}

TEST(ZipHeaders, SignatureClassification) {
    bool enc = true;
    // enc starts as true to show that the call clears it for a plain signature. With 0 as the
    // second argument, the same signature gives htNone, and so does a plain central signature.
    EXPECT_EQ(ClassifySignature(LARGE_END_SIG, 2, enc), htEnding);
    EXPECT_FALSE(enc);
    EXPECT_EQ(ClassifySignature(LARGE_END_SIG, 0, enc), htNone);
    EXPECT_EQ(ClassifySignature(LOCAL_SIG_ENC, 0, enc), htLocal);
    EXPECT_TRUE(enc);
    EXPECT_EQ(ClassifySignature(CENTRAL_SIG, 0, enc), htNone);
    // The sizes leave out the 4-byte signature: the 26-byte large ending record leaves 22 and the
    // 22-byte ending record leaves 18.
    EXPECT_EQ(HeaderSizeAfterSignature(LARGE_END_SIG, 2), 22);
    EXPECT_EQ(HeaderSizeAfterSignature(END_SIG, 2), 18);
    EXPECT_EQ(HeaderSignature(1, true), CENTRAL_SIG_ENC);
    EXPECT_TRUE(IsLocalOrCentralSignature(CENTRAL_SIG_ENC));
    EXPECT_FALSE(IsLocalOrCentralSignature(END_SIG));
}

TEST(ZipHeaders, EncipheredHeaderAndNameRoundTrip) {
    TLocalHeader h;
    h.Signature = LOCAL_SIG_ENC;
    h.Crc = 0x11223344;
    h.NameLength = 8;
    // Room for the 30-byte local header followed by an 8-byte name.
    uint8_t b[30 + 8];
    h.ToBytes(b);
    std::memcpy(b + 30, "dir/a.tx", 8);
    Bytes plain(b, b + 38);
    TZipKeys keys;
    // 26 is the 30-byte header less its 4-byte signature; the check below confirms the signature
    // is left alone. The same keys object then enciphers the name, and deciphering repeats both
    // steps in the same order.
    EncryptHeader(keys, b, 26);
    EncryptBlock(keys, b + 30, 8);
    EXPECT_EQ(GetLE32(b), LOCAL_SIG_ENC);  // the signature stays plain
    EXPECT_NE(Bytes(b, b + 38), plain);
    DecryptHeader(keys, b, 26);
    DecryptBlock(keys, b + 30, 8);
    EXPECT_EQ(Bytes(b, b + 38), plain);
}

// The header keys come from the user's registry; every test here leaves the
// built-in keys in place for the rest of the run.
class HeaderKeysTest : public ::testing::Test {
protected:
    // Reads the built-in values through DefaultHeaderKeys and installs them with SetHeaderKeys,
    // whatever a test stored or loaded.
    void TearDown() override {
        uint32_t k[3];
        DefaultHeaderKeys(k[0], k[1], k[2]);
        SetHeaderKeys(k[0], k[1], k[2]);
    }
    // Declared before registry so that the temporary directory exists when the registry file is
    // named inside it, because members are built in declaration order.
    TempDir dir;
    telvo::platform::Registry registry{dir.file("registry.ini")};

    // A local header for "a.txt" as enciphered by earlier releases.
    static Bytes OldEncipheredHeader() {
        // 35 bytes, a 30-byte local header followed by a 5-byte name. The tests compare it only
        // through Decipher against PlainHeader.
        return {0x50, 0x4C, 0x03, 0x04, 0x08, 0x2F, 0xCD, 0xA0, 0x94, 0x90, 0x7F, 0xD6,
                0x6B, 0x86, 0xDD, 0x5F, 0xEC, 0x79, 0xF2, 0x61, 0x5C, 0x6C, 0xA9, 0xA2,
                0x4F, 0xF2, 0xE0, 0xFC, 0x7F, 0x0C, 0x2D, 0x2A, 0x5F, 0xCE, 0x5D};
    }
    // Built from fields, so the expected bytes follow TLocalHeader::ToBytes. Fields that are not
    // set keep their defaults.
    static Bytes PlainHeader() {
        TLocalHeader h;
        h.Signature = LOCAL_SIG_ENC;
        h.Method = 8;
        h.Time = 0x6B2C;
        h.Date = 0x5A21;
        h.Crc = 0xCBF43926;
        h.PackedSize = h.UnpackedSize = 9;
        h.NameLength = 5;
        Bytes b(35);
        h.ToBytes(b.data());
        std::memcpy(b.data() + 30, "a.txt", 5);
        return b;
    }
    // Takes its argument by value and deciphers the copy with fresh keys, so the current header
    // keys decide the result. It works on the 26 header bytes first and then the 5 name bytes, the
    // order in which they were enciphered.
    static Bytes Decipher(Bytes b) {
        TZipKeys keys;
        DecryptHeader(keys, b.data(), 26);
        DecryptBlock(keys, b.data() + 30, 5);
        return b;
    }
};

TEST_F(HeaderKeysTest, DefaultKeysReadHeadersOfEarlierReleases) {
    uint32_t k0, k1, k2;
    DefaultHeaderKeys(k0, k1, k2);
    EXPECT_EQ(k0, 0x317131F1u);
    EXPECT_EQ(k1, 0x17131F19u);
    EXPECT_EQ(k2, 0x26622EE8u);
    // With nothing stored, the load fails and the keys in use stay the built-in ones, which still
    // decipher OldEncipheredHeader.
    EXPECT_FALSE(LoadHeaderKeys(registry));  // nothing stored
    HeaderKeys(k0, k1, k2);
    EXPECT_EQ(k0, 0x317131F1u);
    EXPECT_EQ(Decipher(OldEncipheredHeader()), PlainHeader());
}

TEST_F(HeaderKeysTest, StoredKeysChangeTheCipher) {
    // Leading blanks and the trailing newline are accepted, and hex digits are read in either
    // case. The 24 digits split into three 8-digit words, so 01234567, 89abcdef and FEDCBA98
    // become k0, k1 and k2.
    registry.WriteString(kHeaderKeysKey, kHeaderKeysValue, " 0123456789abcdefFEDCBA98\n");
    ASSERT_TRUE(LoadHeaderKeys(registry));
    uint32_t k0, k1, k2;
    HeaderKeys(k0, k1, k2);
    EXPECT_EQ(k0, 0x01234567u);
    EXPECT_EQ(k1, 0x89ABCDEFu);
    EXPECT_EQ(k2, 0xFEDCBA98u);
    Bytes b = PlainHeader();
    TZipKeys keys;
    EncryptHeader(keys, b.data(), 26);
    EncryptBlock(keys, b.data() + 30, 5);
    // Other keys give other bytes, and bytes enciphered with the built-in keys no longer decipher.
    EXPECT_NE(b, OldEncipheredHeader());
    EXPECT_EQ(Decipher(b), PlainHeader());
    EXPECT_NE(Decipher(OldEncipheredHeader()), PlainHeader());
}

TEST_F(HeaderKeysTest, MalformedStoredKeysFallBackToDefault) {
    // Each string must be rejected: empty, blanks only, 23 digits, 25 digits, a 0x prefix, a
    // non-hex G, and digits split by spaces.
    const char* bad[] = {"", "   ", "0123456789ABCDEF0123456",  "0123456789ABCDEF012345678",
                         "0x23456789ABCDEF01234567", "0123456789ABCDEF0123456G",
                         "01234567 89ABCDEF 01234567"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Keys other than the defaults are set before each load. The Decipher check below then
        // shows that a failed load puts the built-in keys back instead of keeping the previous
        // ones.
        SetHeaderKeys(1, 2, 3);
        registry.WriteString(kHeaderKeysKey, kHeaderKeysValue, text);
        EXPECT_FALSE(LoadHeaderKeys(registry));
        EXPECT_EQ(Decipher(OldEncipheredHeader()), PlainHeader());
    }
    // A value of another type is not taken either.
    registry.WriteInteger(kHeaderKeysKey, kHeaderKeysValue, 0x12345678);
    EXPECT_FALSE(LoadHeaderKeys(registry));
    EXPECT_EQ(Decipher(OldEncipheredHeader()), PlainHeader());
}

// The keys are read from the user's store once; a reset reads it again.
TEST_F(HeaderKeysTest, ReadOncePerProcessUntilReset) {
    // A Registry built with no arguments is the user's store. Pointing XDG_DATA_HOME at the
    // temporary directory puts that store there, and the old value, or its absence, is restored at
    // the end.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    telvo::platform::Registry user;
    user.WriteString(kHeaderKeysKey, kHeaderKeysValue, "000000010000000200000003");
    // Drops any cached keys, so the next HeaderKeys call reads the value just written.
    ResetHeaderKeys();
    uint32_t k0, k1, k2;
    HeaderKeys(k0, k1, k2);
    EXPECT_EQ(k0, 1u);
    EXPECT_EQ(k2, 3u);
    // Rewriting the stored value alone leaves the keys in use unchanged until ResetHeaderKeys is
    // called again.
    user.WriteString(kHeaderKeysKey, kHeaderKeysValue, "000000040000000500000006");
    HeaderKeys(k0, k1, k2);
    EXPECT_EQ(k0, 1u);  // cached
    ResetHeaderKeys();
    HeaderKeys(k0, k1, k2);
    EXPECT_EQ(k0, 4u);
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(ZipHeaders, ExtraFieldZip64HighWordsAndOverrun) {
    // Central header with only the compressed size escaped: one 8-byte value.
    Bytes extra;
    auto put16 = [&](uint16_t v) { extra.push_back(uint8_t(v)); extra.push_back(uint8_t(v >> 8)); };
    put16(1);
    put16(8);
    // The low byte is 0x10 and byte 4 is 2, so the little-endian 8-byte value is
    // 0x0000000200000010. Only its low 32 bits, 0x10, are checked, in PackedSize.
    for (int i = 0; i < 8; ++i) extra.push_back(uint8_t(i == 4 ? 0x02 : (i == 0 ? 0x10 : 0)));
    // Tag 100 holds three 16-bit high words: 1, 2 and 3. The test reads the second as UnpackedHigh
    // and the third as OffsetHigh.
    put16(100);
    put16(6);
    put16(0x0001);
    put16(0x0002);
    put16(0x0003);
    put16(0x7777);  // unknown tag running past the end
    put16(50);
    // Only one of the 50 claimed bytes lies inside the field.
    extra.push_back(0xAA);
    extra.push_back('X');  // a byte after the field
    TMemoryStream32 m;
    m.WriteBuffer(extra.data(), int(extra.size()));
    m.SetPosition(0);
    TCentralHeader ch;
    ch.PackedSize = 0xFFFFFFFFu;
    ch.UnpackedSize = 1234;
    THighWords hw;
    TRawExtra strong, aes;
    // The field spans 12 + 10 + 5 = 27 bytes and leaves the trailing X outside. Stopping at 27
    // shows the reader neither follows the 50-byte length nor reads past the field.
    const int len = int(extra.size()) - 1;
    // Only PackedSize holds 0xFFFFFFFF, so the single 8-byte value in tag 1 replaces it, while
    // UnpackedSize keeps 1234.
    ReadExtraField(m, len, hw, 1, nullptr, &ch, strong, aes);
    EXPECT_EQ(ch.PackedSize, 0x10u);
    EXPECT_EQ(ch.UnpackedSize, 1234u);
    EXPECT_EQ(hw.UnpackedHigh, 0x0002);  // tag 100 read after tag 1
    EXPECT_EQ(hw.OffsetHigh, 0x0003);
    EXPECT_EQ(m.Position(), len);  // stopped at the field's end
    // Written high words read back.
    THighWords w;
    w.PackedHigh = 0x12;
    w.UnpackedHigh = 0x34;
    w.OffsetHigh = 0x56;
    TMemoryStream32 o;
    // 10 bytes: a 2-byte tag, a 2-byte length and three 16-bit words.
    EXPECT_EQ(WriteHighWordsExtra(o, w, 1), 10);
    o.SetPosition(0);
    THighWords r;
    ReadExtraField(o, 10, r, 1, nullptr, nullptr, strong, aes);
    EXPECT_EQ(r.PackedHigh, 0x12);
    EXPECT_EQ(r.UnpackedHigh, 0x34);
    EXPECT_EQ(r.OffsetHigh, 0x56);
    EXPECT_EQ(r.LastTag, 100);
}

// An archive with enciphered headers made by hand is found and read back.
TEST(ZipHeaders, FindCentralDirDeciphersHeaders) {
    const std::string name = "x.txt";
    const std::string body = "hello";
    Bytes z;
    auto append = [&](const uint8_t* p, size_t n) { z.insert(z.end(), p, p + n); };
    TLocalHeader lh;
    lh.Signature = LOCAL_SIG_ENC;
    lh.Crc = Crc32Of(body.data(), body.size());
    lh.PackedSize = lh.UnpackedSize = uint32_t(body.size());
    lh.NameLength = uint16_t(name.size());
    // One 46-byte buffer serves, in turn, the 30-byte local record, the 46-byte central record and
    // the 22-byte ending record.
    uint8_t b[46];
    lh.ToBytes(b);
    Bytes nm(name.begin(), name.end());
    TZipKeys keys;
    // The same keys object enciphers each header and its name in the order the file holds them,
    // and the signatures stay plain.
    EncryptHeader(keys, b, 26);
    EncryptBlock(keys, nm.data(), long(nm.size()));
    append(b, 30);
    append(nm.data(), nm.size());
    append(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    // 30 + 5 + 5 = 40: the local header, the name and the body come before the central record.
    const uint32_t cdOffset = uint32_t(z.size());
    TCentralHeader ch;
    ch.Signature = CENTRAL_SIG_ENC;
    ch.Crc = lh.Crc;
    ch.PackedSize = ch.UnpackedSize = lh.PackedSize;
    ch.NameLength = lh.NameLength;
    ch.LocalOffset = 0;
    ch.ToBytes(b);
    // The name was enciphered in place above, so it is reloaded from the plain string before being
    // enciphered again.
    nm.assign(name.begin(), name.end());
    // 42 here and 18 below are the central and ending records less their signatures.
    EncryptHeader(keys, b, 42);
    EncryptBlock(keys, nm.data(), long(nm.size()));
    append(b, 46);
    append(nm.data(), nm.size());
    TEndingHeader eh;
    eh.Signature = END_SIG_ENC;
    eh.TotalEntries = eh.EntriesThisDisk = 1;
    // 51 bytes: the 46-byte central record plus the 5-byte name.
    eh.CentralDirSize = uint32_t(z.size()) - cdOffset;
    eh.CentralDirOffset = cdOffset;
    eh.ToBytes(b);
    EncryptHeader(keys, b, 18);
    append(b, 22);
    TempDir dir;
    WriteFileBytes(dir.file("enc.zip"), z);
    TZipCommon c;
    c.SetArchiveFile(dir.file("enc.zip"));
    EXPECT_EQ(c.ArcType, KindType("ZIP"));
    EXPECT_EQ(c.OffsetStart, cdOffset);
    EXPECT_EQ(c.ZipFlags & 7, 7);
    EXPECT_EQ(c.CentralHeader.Crc, lh.Crc);
    EXPECT_EQ(c.EndingHeader.CentralDirOffset, cdOffset);
}

// The end record is found behind an archive comment of any allowed length,
// not only behind comments that fit in the last 32 KB.
TEST(ZipHeaders, FindCentralDirBehindLongComments) {
    // 40000 lies beyond 32 KB, and 65535 is the largest length the 16-bit CommentLength can hold.
    // The search must therefore reach 65535 + 22 bytes back from the end of the file.
    for (const size_t commentLength : {size_t(0), size_t(40000), size_t(65535)}) {
        SCOPED_TRACE(commentLength);
        const std::string name = "x.txt";
        const std::string body = "hello";
        Bytes z;
        auto append = [&](const uint8_t* p, size_t n) { z.insert(z.end(), p, p + n); };
        uint8_t b[46];
        TLocalHeader lh;
        lh.Crc = Crc32Of(body.data(), body.size());
        lh.PackedSize = lh.UnpackedSize = uint32_t(body.size());
        lh.NameLength = uint16_t(name.size());
        lh.ToBytes(b);
        append(b, 30);
        append(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        append(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        const uint32_t cdOffset = uint32_t(z.size());
        TCentralHeader ch;
        ch.Crc = lh.Crc;
        ch.PackedSize = ch.UnpackedSize = lh.PackedSize;
        ch.NameLength = lh.NameLength;
        ch.ToBytes(b);
        append(b, 46);
        append(reinterpret_cast<const uint8_t*>(name.data()), name.size());
        TEndingHeader eh;
        eh.TotalEntries = eh.EntriesThisDisk = 1;
        eh.CentralDirSize = uint32_t(z.size()) - cdOffset;
        eh.CentralDirOffset = cdOffset;
        eh.CommentLength = uint16_t(commentLength);
        eh.ToBytes(b);
        append(b, 22);
        // The comment follows the ending record, so the record sits commentLength bytes before the
        // end of the file.
        z.insert(z.end(), commentLength, uint8_t('c'));
        TempDir dir;
        WriteFileBytes(dir.file("c.zip"), z);
        TZipCommon c;
        c.SetArchiveFile(dir.file("c.zip"));
        EXPECT_EQ(c.ArcType, KindType("ZIP"));
        EXPECT_EQ(c.ZipFlags & 7, 7);
        EXPECT_EQ(c.OffsetStart, cdOffset);
    }
}
