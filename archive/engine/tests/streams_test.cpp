/*
 * Exercises the engine's 32-bit streams and its store, deflate and inflate filters on memory and
 * disk data. Small helpers fill a memory stream and rewind it, read back its bytes, deflate a
 * buffer through DeflateToStream and inflate it through TDecompressStream with a raw window of
 * -15. The tests cover copy block sizes and cancelling, file positions, filters that live at the
 * same time keeping their own buffers and zlib states, output that matches a fresh zlib stream
 * byte for byte, CRC and cipher handling, and inflating that resumes on a second source after the
 * first runs out.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archive/engine/arcutil.h"
#include "archive/engine/streams.h"
#include "archive/engine/zipcrypt.h"
#include "testutil.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

namespace {
// Clears first so a stream can be refilled, skips WriteBuffer on empty input, and rewinds so the
// next reader starts at byte 0.
void Fill(TMemoryStream32& m, const Bytes& b) {
    m.Clear();
    if (!b.empty()) m.WriteBuffer(b.data(), int(b.size()));
    m.SetPosition(0);
}
// Takes the whole stream whatever its position: GetSize() bytes from Memory().
Bytes Contents(TMemoryStream32& m) { return Bytes(m.Memory(), m.Memory() + m.GetSize()); }

// Uses default codec parameters and no progress callback; the CRC that DeflateToStream computes is
// handed back only when crcOut is given, and a false answer fails the calling test while the
// output is still returned.
Bytes Deflate(const Bytes& in, TDeflateType t, uint32_t* crcOut = nullptr) {
    TMemoryStream32 src, dst;
    Fill(src, in);
    TCodecParams p;
    uint32_t crc = 0;
    EXPECT_TRUE(DeflateToStream(src, dst, p, crc, t, nullptr));
    if (crcOut) *crcOut = crc;
    return Contents(dst);
}

// One ReadBlock call with 10 spare bytes in the buffer, so the end of data, checked through
// EndOfData, stops the read rather than a full buffer; a negative answer leaves an empty result.
Bytes Inflate(const Bytes& packed, size_t expect) {
    TMemoryStream32 src;
    Fill(src, packed);
    TDecompressStream f(&src, -15, 0);
    Bytes out(expect + 10);
    int n = f.ReadBlock(out.data(), 32768, int(out.size()));
    EXPECT_EQ(f.Params.EndOfData, 1);
    out.resize(size_t(std::max(n, 0)));
    return out;
}
}  // namespace

TEST(Stream32, CopyFromRules) {
    TMemoryStream32 empty, dst;
    EXPECT_EQ(dst.CopyFrom(empty, 0), 0);
    TMemoryStream32 src;
    Fill(src, SampleData(300000));
    // Moving off the start makes the count-0 case prove it copies all 300000 bytes, not the 299000
    // that remain.
    src.SetPosition(1000);
    EXPECT_EQ(dst.CopyFrom(src, 0), 300000);  // count 0 rewinds first
    EXPECT_EQ(Contents(dst), Contents(src));
    // A source shorter than asked raises after the complete blocks.
    TMemoryStream32 small, out;
    Fill(small, SampleData(140000));
    EXPECT_THROW(out.CopyFrom(small, 300000), EReadError);
    // 140000 bytes hold one full block of 131072; the other 8928 fall short of a second block, so
    // only the first block reaches out before the throw.
    EXPECT_EQ(out.GetSize(), 131072);
}

// The destination raises the cancel flag during its own first write, so the copy must poll the
// flag between blocks: exactly one 131072-byte block of the 600000 arrives.
TEST(Stream32, CancelStopsCopyBetweenBlocks) {
    TMemoryStream32 src;
    Fill(src, SampleData(600000));
    bool cancel = false;
    struct CancelAfterWrite : TMemoryStream32 {
        bool* flag = nullptr;
        // Writes before raising the flag, so the block in hand is still counted.
        int Write(const void* b, int c) override {
            int n = TMemoryStream32::Write(b, c);
            *flag = true;
            return n;
        }
    } dst;
    dst.flag = &cancel;
    // FCancel points at the same flag the write raises, which is what the copy polls.
    dst.FCancel = &cancel;
    EXPECT_EQ(dst.CopyFrom(src, 0), 131072);
}

TEST(FileStream32, MissingFileGivesNegativeHandle) {
    TempDir dir;
    // Opening a missing file does not throw; it leaves FHandle negative, and a read then answers
    // 0.
    TFileStream32 f(dir.file("missing"), fmOpenRead | fmShareDenyWrite);
    EXPECT_LT(f.FHandle, 0);
    EXPECT_EQ(f.Read(nullptr, 0), 0);
    TFileStream32 c(dir.file("new"), fmCreate);
    ASSERT_GE(c.FHandle, 0);
    Bytes b = SampleData(5000);
    c.WriteBuffer(b.data(), int(b.size()));
    EXPECT_EQ(c.GetSize(), 5000);
    c.SetPosition(4000);
    TMemoryStream32 m;
    // A count past the end copies only the 1000 bytes from position 4000 to the end.
    EXPECT_EQ(c.CopyTo(m, 100000), 1000);
    EXPECT_EQ(m.Position(), 0);
}

// The block reader sizes its buffer to the file it was opened on: reads of
// every size, at any position, still give the file's bytes, also after the
// file grew past that size (appended to: its first bytes stay).
TEST(BufferedFileReader, ReadsMatchTheFileAcrossItsBlock) {
    TempDir dir;
    const std::string path = dir.file("data");
    const Bytes small = SampleData(1000);
    WriteFileBytes(path, small);
    TFileStream32 file(path, fmOpenReadWrite);
    ASSERT_GE(file.FHandle, 0);
    // The reader works on the raw handle and learns its size here: 1000 bytes.
    TBufferedFileReader reader(file.FHandle);
    EXPECT_EQ(reader.GetSize(), 1000);
    uint8_t head[10];
    ASSERT_EQ(reader.Read(head, 10), 10);
    EXPECT_EQ(std::memcmp(head, small.data(), 10), 0);

    const Bytes big = SampleData(200000);  // the same generator: small is its start
    ASSERT_EQ(std::memcmp(big.data(), small.data(), small.size()), 0);
    file.SetPosition(0);
    // Writing from 0 through the stream grows the file to 200000 behind the reader; the first 1000
    // bytes stay the same.
    file.WriteBuffer(big.data(), int(big.size()));
    struct Case {
        int64_t at;
        int count;
    } cases[] = {{0, 7}, {999, 2}, {4095, 3}, {5000, 4096}, {100000, 70000}, {199990, 100}};
    for (const Case& c : cases) {
        Bytes got(size_t(c.count));
        reader.Seek(c.at, soBeginning);
        // The expected count is clipped at the new end: at 199990, asking 100 gives 200000 -
        // 199990 = 10.
        const int expect = int(std::min<int64_t>(c.count, int64_t(big.size()) - c.at));
        ASSERT_EQ(reader.Read(got.data(), c.count), expect) << c.at;
        EXPECT_EQ(std::memcmp(got.data(), big.data() + c.at, size_t(expect)), 0) << c.at;
    }
}

TEST(FileStream32, PositionFollowsEveryMove) {
    TempDir dir;
    const Bytes b = SampleData(70000);
    TFileStream32 f(dir.file("p"), fmCreate);
    ASSERT_TRUE(f.IsOpen());
    // The position is answered without asking the system, so it must track
    // writes, reads, seeks, short reads at the end and size changes.
    EXPECT_EQ(f.Position(), 0);
    f.WriteBuffer(b.data(), 70000);
    EXPECT_EQ(f.Position(), 70000);
    f.SetPosition(100);
    f.WriteBuffer(b.data(), 50);
    EXPECT_EQ(f.Position(), 150);
    Bytes r(1000);
    // Seeking from the end answers the new position, 70000 - 200 = 69800; the 1000-byte read then
    // comes back short with 200.
    EXPECT_EQ(f.Seek(-200, soEnd), 69800);
    EXPECT_EQ(f.Read(r.data(), 1000), 200);
    EXPECT_EQ(f.Position(), 70000);
    EXPECT_EQ(f.Seek(-10, soCurrent), 69990);
    EXPECT_EQ(f.Read(r.data(), 10), 10);
    EXPECT_EQ(0, std::memcmp(r.data(), b.data() + 69990, 10));
    // The position was 70000, above the new size, so it is pulled down to 500.
    f.SetSize(500);
    EXPECT_EQ(f.Position(), 500);
    EXPECT_EQ(f.GetSize(), 500);
    f.SetPosition(20);
    EXPECT_EQ(f.Read(r.data(), 200), 200);
    // The 200 bytes read from 20 join three spans: original bytes 20..99, the 50 rewritten at
    // 100..149, then original bytes 150..219.
    EXPECT_EQ(0, std::memcmp(r.data(), b.data() + 20, 80));
    EXPECT_EQ(0, std::memcmp(r.data() + 80, b.data(), 50));  // what was written at 100
    EXPECT_EQ(0, std::memcmp(r.data() + 130, b.data() + 150, 70));
    EXPECT_EQ(f.Position(), 220);
    // Another handle on the same file sees what was written.
    TFileStream32 g(dir.file("p"), fmOpenRead);
    EXPECT_EQ(g.GetSize(), 500);
}

TEST(Stream32, CopiesAndFiltersDoNotShareTheirBuffers) {
    // Copies nested inside filters, and filters alive at the same time, each
    // keep their own block even though blocks are reused.
    const Bytes a = SampleData(300000, 1), b = RandomBytes(200000, 2);
    TMemoryStream32 srcA, srcB, outA, outB;
    Fill(srcA, a);
    Fill(srcB, b);
    {
        // Both store filters are alive at the same time, each with a 32-bit CRC.
        TStoreStream s1(&outA, TCodecParams{}, 32);
        TStoreStream s2(&outB, TCodecParams{}, 32);
        s1.CopySource(srcA);
        s2.CopySource(srcB);
        // Crc() answers the register before its last inversion, so XOR with all ones gives what
        // Crc32Of gives.
        EXPECT_EQ(s1.Crc() ^ 0xFFFFFFFFu, Crc32Of(a.data(), a.size()));
        EXPECT_EQ(s2.Crc() ^ 0xFFFFFFFFu, Crc32Of(b.data(), b.size()));
    }
    // Checked after the filters are destroyed, when their output is complete.
    EXPECT_EQ(Contents(outA), a);
    EXPECT_EQ(Contents(outB), b);
}

TEST(MemoryStream32, GrowAndShrink) {
    TMemoryStream32 m;
    Bytes b = SampleData(10000);
    m.WriteBuffer(b.data(), 10000);
    // Shrinking below the position pulls the position down to the new size.
    m.SetSize(100);
    EXPECT_EQ(m.Position(), 100);
    EXPECT_EQ(m.GetSize(), 100);
    m.SetPosition(0);
    Bytes r(200);
    EXPECT_EQ(m.Read(r.data(), 200), 100);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 100, r.begin()));
    // A negative position reads nothing rather than throwing.
    m.SetPosition(-1);
    EXPECT_EQ(m.Read(r.data(), 10), 0);
}

TEST(DeflateFilter, EveryTypeRoundTripsThroughZlibAndOurInflate) {
    const Bytes data = SampleData(400000);
    const uint32_t expectCrc = Crc32Of(data.data(), data.size());
    for (TDeflateType t : {dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX}) {
        uint32_t crc = 0;
        Bytes packed = Deflate(data, t, &crc);
        EXPECT_EQ(crc, expectCrc) << int(t);
        // Reference inflater.
        Bytes ref(data.size());
        z_stream z{};
        // A negative window of 15 bits means raw deflate with no zlib header or trailer, as the
        // filter writes.
        inflateInit2(&z, -15);
        z.next_in = packed.data();
        z.avail_in = uInt(packed.size());
        z.next_out = ref.data();
        z.avail_out = uInt(ref.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << int(t);
        inflateEnd(&z);
        EXPECT_EQ(ref, data);
        EXPECT_EQ(Inflate(packed, data.size()), data);
        // The S type must not compress, so the output grows; X must at least halve this sample.
        if (t == dtDeflateS) {
            EXPECT_GT(packed.size(), data.size());
        }
        if (t == dtDeflateX) {
            EXPECT_LT(packed.size(), data.size() / 2);
        }
    }
}

TEST(DeflateFilter, ReusedStatesWriteWhatAFreshZlibStreamWrites) {
    // Reference: a new zlib stream per input with the same settings.
    auto reference = [](const Bytes& in, int level, int windowBits) {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes out(deflateBound(&z, uLong(in.size())) + 16);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    struct Case {
        TDeflateType type;
        int windowBits;
        Bytes data;
    };
    // Covers every type but S, a zlib-wrapped window of 15, incompressible random bytes, empty
    // input and a repeat of the first case; two rounds make each reused state follow other
    // settings.
    const Case cases[] = {
        {dtDeflateN, -15, SampleData(300000, 5)}, {dtDeflateN, -15, SampleData(1000, 6)},
        {dtDeflateX, -15, SampleData(200000, 7)}, {dtDeflateN, 15, SampleData(50000, 8)},
        {dtDeflateN, -15, RandomBytes(70000, 9)}, {dtDeflateF, -15, SampleData(90000, 10)},
        {dtDeflateN, -15, {}},                    {dtDeflateN, -15, SampleData(300000, 5)},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            TMemoryStream32 out;
            {
                // The output is only complete once the filter is destroyed at the end of this
                // scope, so it is read after.
                TCompressStream f(&out, c.type, c.windowBits);
                if (!c.data.empty()) f.WriteBuffer(c.data.data(), int(c.data.size()));
            }
            EXPECT_EQ(Contents(out), reference(c.data, DeflateLevel(c.type), c.windowBits))
                << int(c.type) << " " << c.data.size();
        }
    // Two filters at work at once keep separate states.
    const Bytes x = SampleData(150000, 11), y = SampleData(150000, 12);
    TMemoryStream32 ox, oy;
    {
        // Both filters take turns with 30000-byte writes, so a shared state would mix their
        // streams.
        TCompressStream fx(&ox, dtDeflateN, -15), fy(&oy, dtDeflateN, -15);
        for (size_t p = 0; p < x.size(); p += 30000) {
            fx.WriteBuffer(x.data() + p, 30000);
            fy.WriteBuffer(y.data() + p, 30000);
        }
    }
    // The test requires dtDeflateN to match zlib level -1, its default level.
    EXPECT_EQ(Contents(ox), reference(x, -1, -15));
    EXPECT_EQ(Contents(oy), reference(y, -1, -15));
}

TEST(DeflateFilter, AFailedLastWriteReachesTheCaller) {
    // Everything fits the filter's buffer, so the only write is the last one.
    struct Full : TMemoryStream32 {
        // Accepting 0 bytes on every write must become EWriteError for the caller, not a false
        // answer.
        int Write(const void*, int) override { return 0; }
    } full;
    TMemoryStream32 src;
    Fill(src, SampleData(50000));
    TCodecParams p;
    uint32_t crc = 0;
    EXPECT_THROW(DeflateToStream(src, full, p, crc, dtDeflateN, nullptr), EWriteError);
}

TEST(DeflateFilter, EmptyInput) {
    for (TDeflateType t : {dtDeflateF, dtDeflateN, dtDeflateX}) {
        // Starts at 1 to prove that empty input sets the CRC to 0.
        uint32_t crc = 1;
        Bytes p = Deflate({}, t, &crc);
        // The F, N and X types must write the same two bytes for empty input.
        EXPECT_EQ(p, (Bytes{0x03, 0x00})) << int(t);
        EXPECT_EQ(crc, 0u);
    }
    // The S type writes its own five-byte empty stream.
    Bytes s = Deflate({}, dtDeflateS);
    EXPECT_EQ(s, (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}));
    // A filter destroyed without any input still ends the stream.
    TMemoryStream32 out;
    { TCompressStream f(&out, dtDeflateN, -15); }
    EXPECT_EQ(Contents(out), (Bytes{0x03, 0x00}));
}

TEST(DeflateFilter, CancelEndsCopyAndAnswersFalse) {
    TMemoryStream32 src, dst;
    // Random bytes compress poorly, so output keeps pace with input and a cut short shows in the
    // size.
    Fill(src, RandomBytes(1 << 20));
    bool cancel = false;
    TCodecParams p;
    p.Cancel = &cancel;
    // BytesLeft starts at the full size and must not reach zero once the copy is cancelled.
    int64_t left = 1 << 20;
    p.BytesLeft = &left;
    uint32_t crc = 0;
    int calls = 0;
    bool ok = DeflateToStream(src, dst, p, crc, dtDeflateF, [&](TStream32*) {
        // Cancels on the second progress call; DeflateToStream then answers false.
        if (++calls == 2) cancel = true;
    });
    EXPECT_FALSE(ok);
    EXPECT_GT(left, 0);
    EXPECT_LT(dst.GetSize(), 1 << 20);
}

// Memory sources are deflated in place, files through a copy: same entry,
// and the memory is neither changed nor left unread, enciphered or not.
TEST(DeflateFilter, MemoryAndFileSourcesGiveTheSameEntry) {
    const Bytes data = SampleData(400000);
    TempDir dir;
    WriteFileBytes(dir.file("in.bin"), data);
    // Mode 0 is plain and mode 4 enciphered; each pass keys a fresh TZipKeys from "pw", so both
    // cipher runs start alike.
    for (const uint8_t mode : {uint8_t(0), uint8_t(4)}) {
        SCOPED_TRACE(int(mode));
        Bytes packed[2];
        uint32_t crcs[2] = {};
        for (int file = 0; file < 2; ++file) {
            TMemoryStream32 mem, dst;
            TFileStream32 disk(dir.file("in.bin"), fmOpenRead | fmShareDenyWrite);
            Fill(mem, data);
            // Pass 0 reads the memory stream, pass 1 the file on disk.
            TStream32& src = file ? static_cast<TStream32&>(disk) : mem;
            TCodecParams p;
            p.EncryptMode = mode;
            TZipKeys keys;
            keys.InitKeys("pw");
            p.Keys = &keys;
            ASSERT_TRUE(DeflateToStream(src, dst, p, crcs[file], dtDeflateN, nullptr));
            // Both sources must end fully read.
            EXPECT_EQ(src.Position(), int64_t(data.size()));
            packed[file] = Contents(dst);
            if (!file) {
                // Deflating in place must leave the memory source's bytes as they were.
                EXPECT_EQ(Contents(mem), data);
            }
        }
        EXPECT_EQ(packed[0], packed[1]);
        EXPECT_EQ(crcs[0], crcs[1]);
    }
}

TEST(DeflateFilter, BytesLeftFallsByInputConsumed) {
    TMemoryStream32 src, dst;
    Fill(src, SampleData(700000));
    TCodecParams p;
    int64_t left = 700000;
    p.BytesLeft = &left;
    uint32_t crc = 0;
    ASSERT_TRUE(DeflateToStream(src, dst, p, crc, dtDeflateN, nullptr));
    // BytesLeft falls by each input byte consumed: 700000 down to exactly 0.
    EXPECT_EQ(left, 0);
}

TEST(DeflateFilter, EncryptModeEnciphersAndLeavesCrc) {
    const Bytes data = SampleData(300000);
    TMemoryStream32 src, dst;
    Fill(src, data);
    uint8_t hdr[24];
    const uint32_t crc0 = Crc32Of(data.data(), data.size());
    TZipKeys keys;
    // Keys the cipher by building the 12-byte header at hdr+12 from "pw" and the data's CRC.
    MakeEncryptionHeader(keys, "pw", crc0, hdr + 12);
    TCodecParams p;
    p.EncryptMode = 4;
    p.Keys = &keys;
    // 0x55 must survive: in mode 4 the CRC argument is not written.
    uint32_t crc = 0x55;
    ASSERT_TRUE(DeflateToStream(src, dst, p, crc, dtDeflateN, nullptr));
    EXPECT_EQ(crc, 0x55u);
    // Decipher through the inflate filter.
    ASSERT_TRUE(CheckEncryptionHeader(keys, hdr, 0, crc0, "pw", 0));
    dst.SetPosition(0);
    TDecompressStream f(&dst, -15, 4, &keys);
    Bytes out(data.size());
    EXPECT_EQ(f.ReadBlock(out.data(), 32768, int(out.size())), int(data.size()));
    EXPECT_EQ(out, data);
}

TEST(InflateFilter, DestroyRewindsSourceToEndOfCompressedData) {
    const Bytes data = SampleData(50000);
    Bytes packed = Deflate(data, dtDeflateN);
    const size_t packedSize = packed.size();
    Bytes trailer = {'T', 'A', 'I', 'L'};
    packed.insert(packed.end(), trailer.begin(), trailer.end());
    TMemoryStream32 src;
    Fill(src, packed);
    {
        // Inflation may read past the compressed end; destroying the filter must move the source
        // back to packedSize, the first trailer byte.
        TDecompressStream f(&src, -15, 0);
        Bytes out(data.size());
        EXPECT_EQ(f.ReadBlock(out.data(), 32768, int(out.size())), int(data.size()));
        Bytes more(10);
        // A further read once the end is reached adds no data; it only confirms EndOfData.
        f.ReadBlock(more.data(), 32768, 10);
        EXPECT_EQ(f.Params.EndOfData, 1);
    }
    EXPECT_EQ(src.Position(), int64_t(packedSize));
}

TEST(InflateFilter, ContinuesOnNextVolumeAfterBufferError) {
    const Bytes data = SampleData(120000, 3);
    const Bytes packed = Deflate(data, dtDeflateX);
    // Splits the packed stream over two memory volumes at cuts from 1 byte to 40 bytes before the
    // end.
    for (size_t cut : {size_t(1), size_t(777), packed.size() / 2, packed.size() - 40}) {
        TMemoryStream32 v1, v2;
        Fill(v1, Bytes(packed.begin(), packed.begin() + long(cut)));
        Fill(v2, Bytes(packed.begin() + long(cut), packed.end()));
        TDecompressStream f(&v1, -15, 0);
        Bytes out(data.size());
        int got = 0;
        int rc = f.ReadBlock(out.data(), 32768, int(out.size()));
        // Running out of input mid-stream answers Z_BUF_ERROR, not an end, and total_out gives how
        // much was produced.
        ASSERT_EQ(rc, Z_BUF_ERROR) << cut;
        got = int(f.FZRec.total_out);
        // The same zlib state carries on from the second volume.
        f.ReplaceSource(&v2);
        rc = f.ReadBlock(out.data() + got, 32768, int(out.size()) - got);
        EXPECT_EQ(rc, int(out.size()) - got) << cut;
        EXPECT_EQ(out, data) << cut;
    }
}

// Highly compressible data: the whole input is taken in long before the
// output is complete, so later blocks come from what zlib still holds.
TEST(InflateFilter, OutputPendingAfterTheLastInputIsDrained) {
    // Sizes sit on and around 32768, 65536 and 262144, and past 1 MiB.
    for (size_t size : {size_t(262304), size_t(1048700), size_t(32769), size_t(65535), size_t(99999),
                        size_t(262143), size_t(262145), size_t(500001)}) {
        const Bytes data(size, 'A');
        const Bytes packed = Deflate(data, dtDeflateX);
        // Under 32768 packed bytes, so the input runs out while most output is still pending.
        ASSERT_LT(packed.size(), size_t(32768)) << size;
        TMemoryStream32 src;
        Fill(src, packed);
        TDecompressStream f(&src, -15, 0);
        Bytes out;
        Bytes block(32768);
        for (;;) {
            const int n = f.ReadBlock(block.data(), 32768, int(block.size()));
            ASSERT_GE(n, 0) << size << " after " << out.size();
            out.insert(out.end(), block.begin(), block.begin() + n);
            // Stops at the end of data, or at 0 bytes, which would otherwise loop forever.
            if (f.Params.EndOfData || n == 0) break;
        }
        EXPECT_EQ(f.Params.EndOfData, 1) << size;
        EXPECT_EQ(out.size(), size);
        EXPECT_EQ(out, data) << size;
    }
}

TEST(InflateFilter, CorruptAndTruncatedData) {
    TMemoryStream32 bad;
    Fill(bad, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    TDecompressStream f(&bad, -15, 0);
    uint8_t out[100];
    // Bytes that are not valid deflate answer Z_DATA_ERROR.
    EXPECT_EQ(f.ReadBlock(out, 32768, 100), Z_DATA_ERROR);
    const Bytes data = SampleData(10000);
    Bytes packed = Deflate(data, dtDeflateN);
    packed.resize(packed.size() / 2);
    TMemoryStream32 t;
    Fill(t, packed);
    TDecompressStream g(&t, -15, 0);
    Bytes o(data.size());
    // Half the stream answers Z_BUF_ERROR, with only part of the output made.
    EXPECT_EQ(g.ReadBlock(o.data(), 32768, int(o.size())), Z_BUF_ERROR);
    EXPECT_LT(g.FZRec.total_out, data.size());
}

TEST(InflateFilter, SeekRestartsAndSkips) {
    const Bytes data = SampleData(20000);
    TMemoryStream32 src;
    Fill(src, Deflate(data, dtDeflateN));
    TDecompressStream f(&src, -15, 0);
    // Seeking forward answers the new position, 5000, and the next read starts at data[5000].
    EXPECT_EQ(f.Seek(5000, soCurrent), 5000);
    uint8_t b[10];
    f.ReadBlock(b, 32768, 10);
    EXPECT_EQ(0, std::memcmp(b, data.data() + 5000, 10));
    // Seeking back to 0 starts again from the first byte of data.
    EXPECT_EQ(f.Seek(0, soBeginning), 0);
    f.ReadBlock(b, 32768, 10);
    EXPECT_EQ(0, std::memcmp(b, data.data(), 10));
}

TEST(StoreFilter, CrcWidthsAndEncryptionInPlace) {
    const Bytes data = SampleData(250000);
    for (uint8_t width : {uint8_t(16), uint8_t(32)}) {
        TMemoryStream32 src, dst;
        Fill(src, data);
        TCodecParams p;
        TStoreStream s(&dst, p, width);
        EXPECT_EQ(s.CopySource(src), int64_t(data.size()));
        EXPECT_EQ(Contents(dst), data);
        // CRC-32 starts at kCrc32Start and CRC-16 at 0; Crc() is compared with no last inversion.
        uint32_t expect = width == 32 ? kCrc32Start : 0;
        if (width == 32) UpdateCrc32(data.data(), long(data.size()), expect);
        else UpdateCrc16(data.data(), long(data.size()), expect);
        EXPECT_EQ(s.Crc(), expect);
    }
    TMemoryStream32 dst;
    TCodecParams p;
    p.EncryptMode = 4;
    TZipKeys keys;
    p.Keys = &keys;
    TStoreStream s(&dst, p, 32);
    // Keyed after the filter is built; the filter holds the pointer, so it uses the keys as they
    // are when it writes.
    keys.InitKeys("k");
    Bytes buf = {1, 2, 3, 4};
    // Write enciphers buf in place: the caller's bytes change, and the stream receives the changed
    // bytes.
    s.Write(buf.data(), 4);
    EXPECT_NE(buf, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Contents(dst), buf);
}

// Without the caller's key register the filters refuse to run rather than
// write plain data marked as enciphered.
TEST(StoreFilter, EncipheringWithoutKeysIsRefused) {
    TMemoryStream32 src, dst;
    Fill(src, SampleData(1000));
    TCodecParams p;
    p.EncryptMode = 4;
    // Each of the three filters throws EStreamError when mode 4 comes without Keys.
    EXPECT_THROW(TStoreStream(&dst, p, 32), EStreamError);
    uint32_t crc = 0;
    EXPECT_THROW(DeflateToStream(src, dst, p, crc, dtDeflateN, nullptr), EStreamError);
    EXPECT_THROW(TDecompressStream(&src, -15, 4), EStreamError);
}

TEST(StoreFilter, CancelledCopyAnswersFullCount) {
    TMemoryStream32 src, dst;
    Fill(src, SampleData(500000));
    bool cancel = false;
    TCodecParams p;
    p.Cancel = &cancel;
    TStoreStream s(&dst, p, 32);
    // The progress callback cancels after the first block, so only 102400 of the 500000 bytes
    // arrive while the copy still answers 500000.
    s.FStoreProgress = [&](TStream32*) { cancel = true; };
    EXPECT_EQ(s.CopySource(src), 500000);
    EXPECT_EQ(dst.GetSize(), 102400);
}

TEST(CalcCrc, WholeSourceAndEmpty) {
    const Bytes data = SampleData(300000);
    TMemoryStream32 src;
    Fill(src, data);
    TCodecParams p;
    EXPECT_EQ(CalcStreamCrc(src, p, nullptr, nullptr, 0) ^ 0xFFFFFFFFu,
              Crc32Of(data.data(), data.size()));
    // CalcStreamCrc leaves the source rewound to 0.
    EXPECT_EQ(src.Position(), 0);
    TMemoryStream32 empty;
    // An empty stream gives 0 once inverted.
    EXPECT_EQ(CalcStreamCrc(empty, p, nullptr, nullptr, 0) ^ 0xFFFFFFFFu, 0u);
}

// A deflated entry enciphered by zip inflates through the filter's cipher.
TEST(InflateFilter, ReadsEncryptedDeflatedEntryMadeByZip) {
    if (!HaveTool("zip")) GTEST_SKIP() << "zip missing";
    TempDir dir;
    Bytes plain = SampleData(200000, 9);
    WriteFileBytes(dir.file("f.bin"), plain);
    ASSERT_EQ(RunTool({"zip", "-9", "-P", "pass", "a.zip", "f.bin"}, dir.path()), 0);
    TFileStream32 z(dir.file("a.zip"), fmOpenRead);
    uint8_t lh[30];
    z.ReadBuffer(lh, 30);
    // Offset 8 of the local header holds the method; 8 is deflate.
    ASSERT_EQ(GetLE16(lh + 8), 8);
    // Skips the name and extra field, whose lengths sit at 26 and 28, to reach the 12-byte
    // encryption header.
    z.Seek(GetLE16(lh + 26) + GetLE16(lh + 28), soCurrent);
    uint8_t hdr[24];
    // The header goes to hdr+12, as in the encipher test.
    z.ReadBuffer(hdr + 12, 12);
    TZipKeys keys;
    // Passes the local header's flags, at 6, and its time, at 10, along with the plain data's CRC.
    ASSERT_TRUE(CheckEncryptionHeader(keys, hdr, GetLE16(lh + 6), Crc32Of(plain.data(), plain.size()),
                                      "pass", GetLE16(lh + 10)));
    TDecompressStream f(&z, -15, 4, &keys);
    Bytes out(plain.size());
    EXPECT_EQ(f.ReadBlock(out.data(), 32768, int(out.size())), int(out.size()));
    EXPECT_EQ(out, plain);
}
