/*
 * Runs the engine's decoders through a TUnBase component rather than on their own. The component's
 * read path deciphers with its zip keys, its write path sends output to a memory stream and keeps
 * the running CRC, and EndFile compares that CRC with the stored one. TRunningStateProbe reaches
 * into the component's running state to mark an entry encrypted, reset the CRC register or load
 * keys before a decoder starts. Inputs come from zip, 7z or compress when those tools are present.
 * One test checks that a decoder's error reaches an attached ErrorLog before the exception leaves.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "archive/engine/tests/stateprobe.h"
#include "archive/engine/extractor.h"
#include "archive/engine/zipcrypt.h"
#include "testutil.h"
#include "archive/engine/tests/kindtype.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

namespace {
struct LocalEntry {
    TLocalHeader lh;
    int64_t dataPos = 0;
};
// Reads the fixed 30-byte local header at offset 0 and places the data after the name and extra
// field. Only the archive's first entry is looked at.
LocalEntry FirstLocal(TStream32& s) {
    LocalEntry e;
    uint8_t b[30];
    s.SetPosition(0);
    s.ReadBuffer(b, 30);
    e.lh.FromBytes(b);
    e.dataPos = 30 + e.lh.NameLength + e.lh.ExtraLength;
    return e;
}

// Checks the 12-byte header by the zip rule. flags, crc and time must be set from the entry before
// CheckPassword calls this.
class Reader : public TUnBase {
public:
    uint16_t flags = 0;
    uint32_t crc = 0, time = 0;
    bool TestPassword(uint8_t buffer[24]) override {
        return CheckEncryptionHeader(ZipKeys(), buffer, flags, crc, Password, time);
    }
};
}  // namespace

// The decoders run through the component: its read callback deciphers,
// its write callback keeps the CRC that EndFile checks.
TEST(ComponentCodecs, EncryptedDeflateAndDeflate64FromTools) {
    if (!HaveTool("zip") || !HaveTool("7z")) GTEST_SKIP() << "zip or 7z missing";
    TempDir dir;
    const Bytes data = SampleData(200000, 17);
    WriteFileBytes(dir.file("f.bin"), data);
    ASSERT_EQ(RunTool({"zip", "-q", "-P", "pw", "enc.zip", "f.bin"}, dir.path()), 0);
    ASSERT_EQ(RunTool({"7z", "a", "-tzip", "-mm=Deflate64", "d64.zip", "f.bin"}, dir.path()), 0);
    for (const char* name : {"enc.zip", "d64.zip"}) {
        Reader r;
        r.SetArchiveFile(dir.file(name));
        ASSERT_EQ(r.ArcType, KindType("ZIP")) << name;
                TMemoryStream32 out;
        r.SetOutput(omDataStream, &out);
        TFileStream32 s(dir.file(name), fmOpenRead);
        LocalEntry e = FirstLocal(s);
        // The header check needs the local flags and time, plus the entry's CRC as the component
        // read it.
        r.flags = e.lh.Flags;
        r.crc = r.CentralHeader.Crc;
        r.time = e.lh.Time;
        // Marks the running entry as encrypted from flag bit 0, so the read path deciphers.
        TRunningStateProbe::Run(r).EntryEncrypted = e.lh.Flags & 1;
        r.Password = "pw";
        s.SetPosition(e.dataPos);
        TEntryRecord rec;
        rec.Flags = e.lh.Flags;
        rec.PackedSize = r.CentralHeader.PackedSize;
        rec.Size = r.CentralHeader.UnpackedSize;
        // CheckPassword consumes the 12-byte header, so the decoder has 12 fewer packed bytes to
        // read.
        if (e.lh.Flags & 1) {
            ASSERT_TRUE(r.CheckPassword(s)) << name;
            rec.PackedSize -= 12;
        }
        // The write path updates this register, so it must start at kCrc32Start for EndFile's
        // comparison to hold. Method 9 selects Deflate64.
        TRunningStateProbe::Crc32(r) = kCrc32Start;
        EXPECT_TRUE(InflateEntry(r, s, nullptr, rec, 32, e.lh.Method == 9)) << name;
        EXPECT_TRUE(r.EndFile(32, r.CentralHeader.Crc)) << name;
        EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.GetSize()), data) << name;
    }
}

TEST(ComponentCodecs, LzwAndLzhThroughComponent) {
    if (!HaveTool("compress")) GTEST_SKIP() << "compress missing";
    TempDir dir;
    const Bytes data = SampleData(100000, 23);
    WriteFileBytes(dir.file("f"), data);
    ASSERT_EQ(RunTool({"sh", "-c", "compress -c f > f.Z"}, dir.path()), 0);
    TUnBase r;
    r.SetArchiveFile(dir.file("f.Z"));
    EXPECT_EQ(r.ArcType, KindType("GZip"));
        TMemoryStream32 out;
    r.SetOutput(omDataStream, &out);
    TFileStream32 s(dir.file("f.Z"), fmOpenRead);
    // Skips the two magic bytes, so the decoder starts at the flags byte.
    s.SetPosition(2);
    TRunningStateProbe::Crc32(r) = kCrc32Start;
    EXPECT_TRUE(LzwDecode(r, s, nullptr, s.GetSize()));
    EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.GetSize()), data);
    // The register is kept raw, so XOR with 0xFFFFFFFF gives the finished CRC.
    EXPECT_EQ(TRunningStateProbe::Crc32(r) ^ 0xFFFFFFFFu, Crc32Of(data.data(), data.size()));

    // A BH-style entry enciphered with the zip cipher decodes like its plain twin.
    TUnBase w;
    w.ArcType = KindType("BH");
    TMemoryStream32 src, packed;
    src.WriteBuffer(data.data(), int(data.size()));
    src.SetPosition(0);
    bool unpackable = false;
    // unpackable must stay false, so that packed holds LZH output to encipher.
    ASSERT_TRUE(LzhEncode(w, src, packed, 13, 32, unpackable));
    ASSERT_FALSE(unpackable);
    Bytes cipher(packed.Memory(), packed.Memory() + packed.GetSize());
    TZipKeys writerKeys;
    writerKeys.InitKeys("bh");
    writerKeys.EncryptBuffer(cipher.data(), long(cipher.size()));
    TMemoryStream32 in;
    in.WriteBuffer(cipher.data(), int(cipher.size()));
    in.SetPosition(0);
    TUnBase b;
    b.ArcType = KindType("BH");
        TMemoryStream32 plain;
    b.SetOutput(omDataStream, &plain);
    // The decoder's keys start from the same password, so its read path deciphers what writerKeys
    // enciphered.
    TRunningStateProbe::Keys(b).InitKeys("bh");
    LzhSetup(b, 32, 13, 4, 1);
    TEntryRecord rec;
    rec.PackedSize = int64_t(cipher.size());
    rec.Size = int64_t(data.size());
    TRunningStateProbe::Crc32(b) = kCrc32Start;
    EXPECT_TRUE(LzhDecode(b, in, nullptr, rec));
    EXPECT_EQ(Bytes(plain.Memory(), plain.Memory() + plain.GetSize()), data);
    EXPECT_TRUE(b.EndFile(32, Crc32Of(data.data(), data.size())));
}

// A decoder's own failure, run through a component, reaches its OnError
// before it travels on to the caller.
TEST(Bridge, DecoderFailuresAreReportedThroughTheComponent) {
    TUnBase r;
    ErrorLog log;
    log.Attach(r);
        TMemoryStream32 out;
    r.SetOutput(omDataStream, &out);
    TMemoryStream32 in;
    // A flags byte with bits 0x60 set and nothing after it. LzwDecode must raise, and the attached
    // log must have seen exactly one code, IncompleteCodeSet.
    const uint8_t reservedFlags = 0x60 | 12;
    in.WriteBuffer(&reservedFlags, 1);
    in.SetPosition(0);
    EXPECT_THROW(LzwDecode(r, in, nullptr, 1), E_RAISE);
    EXPECT_EQ(log.codes, std::vector<int>{msg::IncompleteCodeSet});
}
