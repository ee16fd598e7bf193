#include <gtest/gtest.h>

#include <cstring>

#include "archive/engine/arcbase.h"
#include "archive/engine/zipcrypt.h"
#include "archive/engine/zipheaders.h"
#include "testutil.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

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
    EXPECT_EQ(ClassifySignature(LARGE_END_SIG, 2, enc), htEnding);
    EXPECT_FALSE(enc);
    EXPECT_EQ(ClassifySignature(LARGE_END_SIG, 0, enc), htNone);
    EXPECT_EQ(ClassifySignature(LOCAL_SIG_ENC, 0, enc), htLocal);
    EXPECT_TRUE(enc);
    EXPECT_EQ(ClassifySignature(CENTRAL_SIG, 0, enc), htNone);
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
    uint8_t b[30 + 8];
    h.ToBytes(b);
    std::memcpy(b + 30, "dir/a.tx", 8);
    Bytes plain(b, b + 38);
    EncryptHeader(b, 26);
    EncryptBlock(b + 30, 8);
    EXPECT_EQ(GetLE32(b), LOCAL_SIG_ENC);  // the signature stays plain
    EXPECT_NE(Bytes(b, b + 38), plain);
    DecryptHeader(b, 26);
    DecryptBlock(b + 30, 8);
    EXPECT_EQ(Bytes(b, b + 38), plain);
}

TEST(ZipHeaders, ExtraFieldZip64HighWordsAndOverrun) {
    // Central header with only the compressed size escaped: one 8-byte value.
    Bytes extra;
    auto put16 = [&](uint16_t v) { extra.push_back(uint8_t(v)); extra.push_back(uint8_t(v >> 8)); };
    put16(1);
    put16(8);
    for (int i = 0; i < 8; ++i) extra.push_back(uint8_t(i == 4 ? 0x02 : (i == 0 ? 0x10 : 0)));
    put16(100);
    put16(6);
    put16(0x0001);
    put16(0x0002);
    put16(0x0003);
    put16(0x7777);  // unknown tag running past the end
    put16(50);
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
    const int len = int(extra.size()) - 1;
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
    uint8_t b[46];
    lh.ToBytes(b);
    Bytes nm(name.begin(), name.end());
    EncryptHeader(b, 26);
    EncryptBlock(nm.data(), long(nm.size()));
    append(b, 30);
    append(nm.data(), nm.size());
    append(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    const uint32_t cdOffset = uint32_t(z.size());
    TCentralHeader ch;
    ch.Signature = CENTRAL_SIG_ENC;
    ch.Crc = lh.Crc;
    ch.PackedSize = ch.UnpackedSize = lh.PackedSize;
    ch.NameLength = lh.NameLength;
    ch.LocalOffset = 0;
    ch.ToBytes(b);
    nm.assign(name.begin(), name.end());
    EncryptHeader(b, 42);
    EncryptBlock(nm.data(), long(nm.size()));
    append(b, 46);
    append(nm.data(), nm.size());
    TEndingHeader eh;
    eh.Signature = END_SIG_ENC;
    eh.TotalEntries = eh.EntriesThisDisk = 1;
    eh.CentralDirSize = uint32_t(z.size()) - cdOffset;
    eh.CentralDirOffset = cdOffset;
    eh.ToBytes(b);
    EncryptHeader(b, 18);
    append(b, 22);
    TempDir dir;
    WriteFileBytes(dir.file("enc.zip"), z);
    TZipCommon c;
    c.SetArchiveFile(dir.file("enc.zip"));
    EXPECT_EQ(c.ArcType, atZip);
    EXPECT_EQ(c.OffsetStart, cdOffset);
    EXPECT_EQ(c.ZipFlags & 7, 7);
    EXPECT_EQ(c.CentralHeader.Crc, lh.Crc);
    EXPECT_EQ(c.EndingHeader.CentralDirOffset, cdOffset);
}

// The end record is found behind an archive comment of any allowed length,
// not only behind comments that fit in the last 32 KB.
TEST(ZipHeaders, FindCentralDirBehindLongComments) {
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
        z.insert(z.end(), commentLength, uint8_t('c'));
        TempDir dir;
        WriteFileBytes(dir.file("c.zip"), z);
        TZipCommon c;
        c.SetArchiveFile(dir.file("c.zip"));
        EXPECT_EQ(c.ArcType, atZip);
        EXPECT_EQ(c.ZipFlags & 7, 7);
        EXPECT_EQ(c.OffsetStart, cdOffset);
    }
}
