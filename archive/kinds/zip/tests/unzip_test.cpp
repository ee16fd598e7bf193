/*
 * Exercises TUnZip and TUnJar on archives made by external tools (zip, 7z, python3, jar) or
 * assembled byte by byte with Builder, then checks the written files, the per-entry verdicts, the
 * error codes and the callback calls. Outcome gathers one run: the Unzip helper wires OnEnd and
 * OnError into it, lets the test adjust the component, then runs Test() or Extract(). Many tests
 * damage an archive by patching fields at their standard zip header offsets, usually located
 * through the end record assumed to be the last 22 bytes. The spanned-set tests drive disk changes
 * through the SpannedSample and WideDirectorySet fixtures, whose Insert and Answer calls stand in
 * for the user.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "archive/engine/messages.h"
#include "archive/kinds/zip/unzip.h"
#include "platform/hooks.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace unzip_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Result of one Extract() or Test() run, filled only by the handlers that the Unzip helper
// installs.
struct Outcome {
    int Count = 0;
    // Keys are the name OnEnd passes: the archive name ("a.txt") when testing, the output path
    // (out + "/a.txt") when extracting, as the later lookups show. A repeated name keeps its last
    // verdict.
    std::map<std::string, bool> Verdicts;  // OnEnd by entry
    // Error codes in the order OnError reported them.
    std::vector<int> Errors;
};

// OnEnd and OnError capture r by reference, so they are only valid during this call. configure
// runs after they are set, so a test can replace either one, and then r gets nothing from it.
// Count is what Test() or Extract() returns.
template <class F>
Outcome Unzip(const std::string& archive, const std::string& outDir, bool test, F configure) {
    TUnZip u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(outDir);
    Outcome r;
    u.OnEnd = [&](const std::string& name, bool pass) { r.Verdicts[name] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    configure(u);
    r.Count = test ? u.Test() : u.Extract();
    return r;
}
// Plain extraction (or test) with no extra settings.
Outcome Unzip(const std::string& archive, const std::string& outDir, bool test = false) {
    return Unzip(archive, outDir, test, [](TUnZip&) {});
}

// Values come out in the map's key order, sorted by name rather than archive order, so
// ElementsAre(true, true, true) matches entries by sorted name.
std::vector<bool> Passes(const Outcome& r) {
    std::vector<bool> v;
    for (const auto& [k, p] : r.Verdicts) v.push_back(p);
    return v;
}

// Source tree shared by many tests: a text file, a binary file in a subfolder and an empty file,
// all under src, so archives are built with src as the tool's working directory.
struct Src {
    TempDir dir;
    Bytes text = SampleData(300000, 5);
    Bytes bin = RandomBytes(40000, 6);
    Src() {
        // The sub folder must exist before b.bin can be written into it.
        fs::create_directories(dir.file("src/sub"));
        WriteFileBytes(dir.file("src/a.txt"), text);
        WriteFileBytes(dir.file("src/sub/b.bin"), bin);
        WriteFileBytes(dir.file("src/empty.txt"), {});
    }
    // Expects the tree relative to out, which holds only if the archive stored the names relative
    // to src.
    void Check(const std::string& out) const {
        EXPECT_EQ(ReadFileBytes(out + "/a.txt"), text);
        EXPECT_EQ(ReadFileBytes(out + "/sub/b.bin"), bin);
        EXPECT_TRUE(fs::exists(out + "/empty.txt"));
        EXPECT_EQ(fs::file_size(out + "/empty.txt"), 0u);
    }
};

// -0 stores and -1, -6, -9 deflate. With -r, zip also stores a sub/ folder entry, yet Count must
// be 3, one for each file.
TEST(UnZip, InfoZipMethodsAndLevelsExtractByteForByte) {
    Src s;
    for (std::string level : {"-0", "-1", "-6", "-9"}) {
        const std::string zip = s.dir.file("t" + level + ".zip");
        // Run in src so that the names are stored without the src/ prefix.
        ASSERT_EQ(RunTool({"zip", "-q", "-r", level, zip, "a.txt", "sub", "empty.txt"}, s.dir.file("src")), 0);
        const std::string out = s.dir.file("out" + level);
        Outcome r = Unzip(zip, out);
        EXPECT_EQ(r.Count, 3) << level;
        EXPECT_THAT(Passes(r), Each(true)) << level;
        EXPECT_TRUE(r.Errors.empty()) << level;
        s.Check(out);
    }
}

// -fz makes zip write Zip64 records even for small files. The archive comment is set afterwards,
// so the end record is no longer the last 22 bytes.
TEST(UnZip, InfoZipZip64RecordsAndComments) {
    Src s;
    const std::string zip = s.dir.file("z64.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", "-fz", zip, "a.txt", "sub", "empty.txt"}, s.dir.file("src")), 0);
    // zip -z reads the new comment from standard input, here piped in through sh.
    ASSERT_EQ(RunTool({"sh", "-c", "echo 'set comment' | zip -q -z z64.zip"}, s.dir.path()), 0);
    Outcome r = Unzip(zip, s.dir.file("o"));
    EXPECT_EQ(r.Count, 3);
    EXPECT_THAT(Passes(r), Each(true));
    s.Check(s.dir.file("o"));
    Listing l = ListArchive(zip);
    // The Zip64 records must still yield the right uncompressed size in the listing.
    EXPECT_EQ(l.Find("a.txt")->Unpacked, int64_t(s.text.size()));
}

TEST(UnZip, OlderLargeArchiveEndRecordIsRead) {
    Src s;
    const std::string zip = s.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", zip, "a.txt", "sub"}, s.dir.file("src")), 0);
    Bytes raw = ReadFileBytes(zip);
    // Replace the end record by the 26-byte form with a 64-bit directory offset.
    const size_t end = raw.size() - 22;
    TEndingHeader e;
    e.FromBytes(raw.data() + end);
    // Drops the old end record so that the new one takes its place at the end of the file.
    raw.resize(end);
    Builder b;
    // Same fields as the plain record up to the directory size; the disk numbers are written as
    // zero.
    b.u32(LARGE_END_SIG).u16(0).u16(0).u16(e.EntriesThisDisk).u16(e.TotalEntries).u32(e.CentralDirSize);
    // The 64-bit offset is written as two little-endian 32-bit halves, low half first and high
    // half zero, followed by a zero 16-bit field. That gives 4+2+2+2+2+4+8+2 = 26 bytes.
    b.u32(e.CentralDirOffset).u32(0).u16(0);
    raw.insert(raw.end(), b.b.begin(), b.b.end());
    WriteFileBytes(s.dir.file("large.zip"), raw);
    Listing l = ListArchive(s.dir.file("large.zip"));
    // The listing must find both files through the rewritten record.
    EXPECT_THAT(l.Names(), ::testing::UnorderedElementsAre("a.txt", "sub/b.bin"));
    Outcome r = Unzip(s.dir.file("large.zip"), s.dir.file("o"));
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(ReadFileBytes(s.dir.file("o/sub/b.bin")), s.bin);
}

// Test mode decodes every entry and reports a verdict, but writes no file.
TEST(UnZip, TestDecodesWithoutWritingAndCatchesDamage) {
    Src s;
    const std::string zip = s.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", zip, "a.txt", "sub"}, s.dir.file("src")), 0);
    const std::string out = s.dir.file("out");
    Outcome r = Unzip(zip, out, true);
    // a.txt, sub/ and sub/b.bin: three verdicts, although only two are files.
    EXPECT_EQ(r.Verdicts.size(), 3u);  // the folder entry passes too
    EXPECT_THAT(Passes(r), Each(true));
    // Checking a.txt suffices: no file may appear under out in test mode.
    EXPECT_FALSE(fs::exists(out + "/a.txt"));

    // A flipped byte inside the stored binary fails its CRC only.
    ASSERT_EQ(RunTool({"zip", "-q", "-0", "-r", s.dir.file("s.zip"), "a.txt", "sub"}, s.dir.file("src")), 0);
    Bytes raw = ReadFileBytes(s.dir.file("s.zip"));
    Listing l = ListArchive(s.dir.file("s.zip"));
    const Listed* b = l.Find("sub/b.bin");
    ASSERT_NE(b, nullptr);
    // Skips the 30-byte fixed local header and the 9-byte name "sub/b.bin", then goes 100 bytes
    // further. With -0 the data is stored as is, so the flip changes content and no header field.
    raw[size_t(b->Offset + 30 + 9 + 100)] ^= 0xFF;
    WriteFileBytes(s.dir.file("bad.zip"), raw);
    Outcome bad = Unzip(s.dir.file("bad.zip"), out, true);
    // The damage in b.bin must not spill over to the entry before it.
    EXPECT_TRUE(bad.Verdicts["a.txt"]);
    EXPECT_FALSE(bad.Verdicts["sub/b.bin"]);
}

// Info-ZIP at -9 packs repeated bytes so tightly that the entry's input is
// used up long before its output: every byte must still come out.
TEST(UnZip, HighlyCompressibleDeflatedEntriesExtractWhole) {
    // Entries of one repeated byte whose sizes sit on and around powers of two, from 32 KiB to 1
    // MiB, plus a few odd sizes.
    TempDir d;
    const size_t sizes[] = {262144, 262143, 262145, 262304, 1048575, 1048576, 1048577, 1048700,
                            32767,  32769,  65537,  100003, 333333,  777777};
    std::vector<std::string> names;
    for (size_t size : sizes) {
        // The fill byte depends on the size: for 262144, 262144 % 26 = 12 gives 'm'. Neighbouring
        // sizes therefore differ in content as well as length.
        const Bytes data(size, uint8_t('a' + size % 26));
        names.push_back("same" + std::to_string(size) + ".bin");
        WriteFileBytes(d.file(names.back()), data);
    }
    // A run of one byte inside other data ends the same way.
    Bytes mixed = SampleData(5000, 3);
    // 700000 zero bytes after 5000 bytes of mixed data.
    mixed.insert(mixed.end(), 700000, 0);
    names.push_back("mixed.bin");
    WriteFileBytes(d.file("mixed.bin"), mixed);
    std::vector<std::string> argv = {"zip", "-q", "-9", "same.zip"};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(RunTool(argv, d.path()), 0);
    // Extraction runs first and writes out. Testing must leave those files alone, because the
    // comparison below reads them after both runs.
    for (bool test : {false, true}) {
        SCOPED_TRACE(test ? "test" : "extract");
        Outcome r = Unzip(d.file("same.zip"), d.file("out"), test);
        EXPECT_EQ(r.Count, int(names.size()));
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_EQ(r.Verdicts.size(), names.size());
        EXPECT_THAT(Passes(r), Each(true));
    }
    for (const std::string& n : names) {
        // The size check first gives a readable message. EXPECT_TRUE on == avoids printing vectors
        // of up to a megabyte when they differ.
        const Bytes got = ReadFileBytes(d.file("out/" + n)), want = ReadFileBytes(d.file(n));
        EXPECT_EQ(got.size(), want.size()) << n;
        EXPECT_TRUE(got == want) << n;
    }
}

// A deflated entry whose sizes lie: the output never grows past the size
// the entry claims, and a stream that ends early or runs on fails it.
TEST(UnZip, DeflatedEntryWithLyingSizesFails) {
    Src s;
    const std::string zip = s.dir.file("one.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "one.zip", "src/a.txt"}, s.dir.path()), 0);
    const Bytes raw = ReadFileBytes(zip);
    const uint8_t centralSig[] = {0x50, 0x4B, 0x01, 0x02};
    // The central header signature "PK\1\2". The archive holds one entry, so the first match is
    // its header.
    const auto central = std::search(raw.begin(), raw.end(), std::begin(centralSig), std::end(centralSig));
    ASSERT_NE(central, raw.end());
    const size_t centralAt = size_t(central - raw.begin());
    // The true uncompressed size, which each case shifts or keeps.
    const uint32_t size = uint32_t(s.text.size());
    struct Case {
        const char* what;
        uint32_t claimed;
        int flipAt;  // a byte of the deflated data flipped, or -1
    };
    // One case claims 1000 bytes fewer than the true size, one 1000 more, and the third keeps the
    // true size but damages the stream.
    const Case cases[] = {
        {"claims less than the stream holds", size - 1000, -1},
        {"claims more than the stream holds", size + 1000, -1},
        {"damaged stream", size, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = raw;
        // The entry starts at offset 0, and offset 22 of a local header is its uncompressed size.
        PutLE32(&bad[22], c.claimed);
        // Offset 24 of a central header is its uncompressed size. Both copies are changed so that
        // they agree.
        PutLE32(&bad[centralAt + 24], c.claimed);
        // Data begins after the 30-byte header, the 9-byte name and the local extra field, whose
        // length is at offset 28. The flip hits the 200th byte of the deflated stream.
        if (c.flipAt >= 0) bad[30 + 9 + GetLE16(&raw[28]) + size_t(c.flipAt)] ^= 0x55;
        WriteFileBytes(s.dir.file("bad.zip"), bad);
        // The three cases claim different sizes, so each gets its own output folder.
        const std::string out = s.dir.file(std::string("out-") + std::to_string(c.claimed));
        Outcome r = Unzip(s.dir.file("bad.zip"), out);
        ASSERT_EQ(r.Verdicts.size(), 1u);
        EXPECT_FALSE(r.Verdicts.begin()->second);
        // A failed entry may leave a partial file or none. If one is there, it must not be longer
        // than the size that was claimed.
        if (fs::exists(out + "/src/a.txt")) {
            EXPECT_LE(fs::file_size(out + "/src/a.txt"), c.claimed);
        }
    }
}

// The fixture was made by "zip -P right"; its cipher headers were checked so
// that "wrong" and "nope" fail their check bytes (one password in 256 passes
// that check by chance, so a fresh archive per run would make a flaky test).
TEST(UnZip, TraditionalEncryptionAndPasswords) {
    TempDir d;
    // FORMATS_TEST_DATA names the folder that holds the checked-in archive described above.
    const std::string zip = std::string(FORMATS_TEST_DATA) + "/enc.zip";
    std::string textStr;
    // 200 lines of 12 bytes: 2400 bytes of expected text.
    for (int i = 0; i < 200; ++i) textStr += "secret text\n";
    const Bytes text(textStr.begin(), textStr.end());
    Bytes bin;
    // Every byte value 0 to 255, ten times over: 2560 bytes.
    for (int r = 0; r < 10; ++r)
        for (int i = 0; i < 256; ++i) bin.push_back(uint8_t(i));
    {
        // A preset password is used without any callback.
        Outcome r = Unzip(zip, d.file("o1"), false, [](TUnZip& u) { u.Password = "right"; });
        EXPECT_EQ(r.Count, 2);
        EXPECT_EQ(ReadFileBytes(d.file("o1/a.txt")), text);
        EXPECT_EQ(ReadFileBytes(d.file("o1/sub/b.bin")), bin);
    }
    {
        int asked = 0;
        // The list's "nope" is tried, then the callback answers "wrong" and then "right". again =
        // true keeps the asking going after each miss.
        Outcome r = Unzip(zip, d.file("o2"), false, [&](TUnZip& u) {
            u.Passwords = {"nope"};
            u.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
                ++asked;
                pw = asked == 2 ? "right" : "wrong";
                again = true;
            };
        });
        EXPECT_EQ(asked, 2);  // the found one is kept for the next entry
        EXPECT_EQ(ReadFileBytes(d.file("o2/sub/b.bin")), bin);
        EXPECT_EQ(r.Count, 2);
    }
    {
        Outcome r = Unzip(zip, d.file("o3"), false, [](TUnZip& u) {
            // Two attempts with a callback that always answers "wrong", so no entry can be
            // decrypted and nothing is counted.
            u.PasswordAttempts = 2;
            u.OnGetPassword = [](const std::string&, std::string& pw, bool& again) {
                pw = "wrong";
                again = true;
            };
        });
        EXPECT_EQ(r.Count, 0);
        EXPECT_FALSE(r.Verdicts.begin()->second);
        // A failed entry may leave no file or an empty one, but never plaintext.
        EXPECT_TRUE(!fs::exists(d.file("o3/a.txt")) || fs::file_size(d.file("o3/a.txt")) == 0);
    }
}

// Offsets of the local and central header of each entry, in directory order.
std::vector<std::pair<size_t, size_t>> HeaderOffsets(const Bytes& raw) {
    // Starts at the directory offset, the field at +16 of the end record. This holds only for
    // archives without a comment.
    std::vector<std::pair<size_t, size_t>> v;
    size_t at = GetLE32(raw.data() + raw.size() - 22 + 16);
    // Stops at the first position that does not hold a full 46-byte central header with its
    // signature, so a short or damaged directory ends the walk.
    while (at + 46 <= raw.size() && GetLE32(&raw[at]) == CENTRAL_SIG) {
        // Offset 42 of a central header holds the entry's local header offset.
        v.emplace_back(GetLE32(&raw[at + 42]), at);
        // Name, extra and comment lengths sit at +28, +30 and +32. A header with a 5-byte name, 24
        // extra bytes and no comment is 46 + 5 + 24 = 75 bytes long.
        at += 46 + GetLE16(&raw[at + 28]) + GetLE16(&raw[at + 30]) + GetLE16(&raw[at + 32]);
    }
    return v;
}

// Strong encryption cannot be read: the entry says so through OnError,
// leaves no file and is not counted; the traditionally encrypted entry
// after it still finds its password.
TEST(UnZip, StrongEncryptionIsReportedAsSuch) {
    TempDir d;
    const Bytes raw = ReadFileBytes(std::string(FORMATS_TEST_DATA) + "/enc.zip");
    const auto headers = HeaderOffsets(raw);
    ASSERT_EQ(headers.size(), 2u);
    // The first entry, a.txt, is the one made to look strongly encrypted. b.bin after it stays
    // traditionally encrypted.
    const auto [local, central] = headers[0];
    struct Case {
        const char* what;
        bool flag, tag;  // general purpose bit 6; a strong-encryption extra field (0x0017)
    };
    for (const Case& c : {Case{"bit 6", true, false}, Case{"bit 6 and extra field", true, true},
                          Case{"extra field", false, true}}) {
        SCOPED_TRACE(c.what);
        Bytes bad = raw;
        if (c.flag) {
            // Flags sit at +6 in a local header and at +8 in a central one. 0x40 in the low byte
            // is bit 6.
            bad[local + 6] |= 0x40;
            bad[central + 8] |= 0x40;
        }
        if (c.tag) {
            // The first extra field of each header becomes a strong-encryption one.
            PutLE16(&bad[local + 30 + GetLE16(&bad[local + 26])], 0x17);
            // Local extra data starts after 30 bytes plus the name length at +26; central extra
            // data after 46 bytes plus the name length at +28. Only the field ID is overwritten,
            // so its length stays valid.
            PutLE16(&bad[central + 46 + GetLE16(&bad[central + 28])], 0x17);
        }
        WriteFileBytes(d.file("strong.zip"), bad);
        const std::string out = d.file(std::string("o-") + c.what);
        // ErrorLog records each error's code, extended text and file, keeping them in the same
        // order.
        ErrorLog log;
        std::map<std::string, bool> verdicts;
        TUnZip u;
        u.SetArchiveFile(d.file("strong.zip"));
        u.SetExtractDir(out);
        u.Password = "right";
        log.Attach(u);
        u.OnEnd = [&](const std::string& n, bool pass) { verdicts[n] = pass; };
        // Only b.bin is counted.
        EXPECT_EQ(u.Extract(), 1);
        EXPECT_THAT(log.codes, ElementsAre(msg::PasswordProtected));
        ASSERT_EQ(log.extended.size(), 1u);
        EXPECT_NE(LowerAscii(log.extended[0]).find("strong encryption"), std::string::npos) << log.extended[0];
        // The error names the output path of the entry that was passed over.
        EXPECT_EQ(log.files, std::vector<std::string>{out + "/a.txt"});
        EXPECT_FALSE(fs::exists(out + "/a.txt"));
        EXPECT_FALSE(verdicts[out + "/a.txt"]);
        // b.bin still decrypts with "right" after the refused entry.
        EXPECT_TRUE(verdicts[out + "/sub/b.bin"]);
        EXPECT_EQ(ReadFileBytes(out + "/sub/b.bin").size(), 2560u);
    }
}

TEST(UnZip, SevenZipDeflate64AndStubbedArchives) {
    Src s;
    const std::string zip = s.dir.file("d64.zip");
    // 7z writes Deflate64 when asked with -mm=Deflate64.
    ASSERT_EQ(RunTool({"7z", "a", "-tzip", "-mm=Deflate64", zip, "a.txt", "sub", "empty.txt"}, s.dir.file("src")), 0);
    Listing l = ListArchive(zip);
    ASSERT_FALSE(l.Entries.empty());
    // 9 is the zip method number of Deflate64.
    EXPECT_EQ(l.Find("a.txt")->Method, 9);
    Outcome r = Unzip(zip, s.dir.file("o"));
    EXPECT_THAT(Passes(r), Each(true));
    s.Check(s.dir.file("o"));

    // The same archive behind a self-extractor stub.
    Bytes all(5000, 0x90);
    all[0] = 'M';
    all[1] = 'Z';
    Bytes z = ReadFileBytes(zip);
    all.insert(all.end(), z.begin(), z.end());
    WriteFileBytes(s.dir.file("sfx.exe"), all);
    // The name ends in .exe, but the contents must still be found as a zip.
    Outcome x = Unzip(s.dir.file("sfx.exe"), s.dir.file("x"));
    EXPECT_THAT(Passes(x), Each(true));
    s.Check(s.dir.file("x"));
}

TEST(UnZip, LocalHeadersFoundWhenAllOffsetsAreShort) {
    Src s;
    const std::string zip = s.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", zip, "a.txt", "sub"}, s.dir.file("src")), 0);
    Bytes raw = ReadFileBytes(zip);
    // 22 bytes slipped in before the entries; the end record is mended but
    // no stored local offset is.
    Bytes junk(22, 'j');
    raw.insert(raw.begin(), junk.begin(), junk.end());
    const size_t end = raw.size() - 22;
    // +16 of the end record is the directory offset. Adding 22 points it at the moved directory
    // while the local offsets inside it stay short.
    PutLE32(raw.data() + end + 16, GetLE32(raw.data() + end + 16) + 22);
    WriteFileBytes(s.dir.file("shift.zip"), raw);
    Outcome r = Unzip(s.dir.file("shift.zip"), s.dir.file("o"));
    // Both files must be found through their shifted local headers.
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(ReadFileBytes(s.dir.file("o/a.txt")), s.text);
    EXPECT_EQ(ReadFileBytes(s.dir.file("o/sub/b.bin")), s.bin);
}

TEST(UnZip, SplitSetAsksForEachVolume) {
    TempDir d;
    // One random 150000-byte file and one text file, so that 64 KiB pieces make several volumes.
    const Bytes one = RandomBytes(150000, 1), two = SampleData(400000, 2);
    WriteFileBytes(d.file("one.bin"), one);
    WriteFileBytes(d.file("two.txt"), two);
    ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "-0", "set.zip", "one.bin"}, d.path()), 0);
    ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "set2.zip", "one.bin", "two.txt"}, d.path()), 0);
    // Zip64 records: the plain end record holds no directory offset then.
    ASSERT_EQ(RunTool({"zip", "-q", "-fz", "-s", "64k", "set64.zip", "one.bin", "two.txt"}, d.path()), 0);
    // The same with placeholders for the disk numbers in the plain record,
    // as other Zip64 writers leave them.
    fs::create_directories(d.file("sat"));
    // Copies every piece of the set64 set (same stem, any extension) so that the patched copy
    // keeps its volumes beside it.
    for (const auto& f : fs::directory_iterator(d.path()))
        if (f.path().stem() == "set64") fs::copy_file(f.path(), d.file("sat/" + f.path().filename().string()));
    Bytes last = ReadFileBytes(d.file("sat/set64.zip"));
    ASSERT_GT(last.size(), 22u);
    const size_t endAt = last.size() - 22;
    // 0x06054B50 is the signature of the plain end record.
    ASSERT_EQ(GetLE32(&last[endAt]), 0x06054B50u);
    // Offset +4 holds the two 16-bit disk numbers. Writing 0xFFFFFFFF sets both to the 0xFFFF
    // placeholder.
    PutLE32(&last[endAt + 4], 0xFFFFFFFFu);
    WriteFileBytes(d.file("sat/set64.zip"), last);
    for (std::string name : {"set.zip", "set2.zip", "set64.zip", "sat/set64.zip"}) {
        std::vector<int> asked;
        std::string outName = "o" + name;
        // "sat/set64.zip" becomes the flat folder name "osat-set64.zip".
        std::replace(outName.begin(), outName.end(), '/', '-');
        const std::string out = d.file(outName);
        Outcome r = Unzip(d.file(name), out, false, [&](TUnZip& u) {
            // Records each requested volume id and leaves cancel as it is, so reading goes on.
            u.OnNextVolume = [&](std::string&, int id, bool, bool&) { asked.push_back(id); };
        });
        EXPECT_FALSE(asked.empty()) << name;
        EXPECT_EQ(ReadFileBytes(out + "/one.bin"), one) << name;
        EXPECT_THAT(Passes(r), Each(true)) << name;
        if (name != "set.zip") {
            EXPECT_EQ(ReadFileBytes(out + "/two.txt"), two) << name;
        }
    }
    // Without the event the set cannot be read and nothing is written.
    Outcome none = Unzip(d.file("set.zip"), d.file("none"));
    EXPECT_EQ(none.Count, 0);
    EXPECT_FALSE(none.Errors.empty());
}

TEST(UnZip, ArchiveWithoutCentralDirectory) {
    Src s;
    const std::string zip = s.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", zip, "a.txt", "sub"}, s.dir.file("src")), 0);
    Bytes raw = ReadFileBytes(zip);
    // Cuts the file at the directory offset, keeping only the local headers and data.
    raw.resize(GetLE32(raw.data() + raw.size() - 22 + 16));
    WriteFileBytes(s.dir.file("cut.zip"), raw);
    for (bool cancel : {true, false}) {
        const std::string out = s.dir.file(cancel ? "c" : "n");
        Outcome r = Unzip(s.dir.file("cut.zip"), out, false, [&](TUnZip& u) {
            // The handler's answer decides whether reading goes on from the local headers alone
            // (cancel false, two files) or stops (cancel true, nothing).
            u.OnCorruptZipHeader = [&](THeaderTypeState, bool& c) { c = cancel; };
        });
        EXPECT_EQ(r.Count, cancel ? 0 : 2);
        if (!cancel) {
            EXPECT_EQ(ReadFileBytes(out + "/a.txt"), s.text);
            EXPECT_EQ(ReadFileBytes(out + "/sub/b.bin"), s.bin);
        }
    }
}

// A method no decoder reads is reported, writes nothing (an existing file
// of that name stays as it was) and is not counted; the rest extracts.
TEST(UnZip, UnsupportedMethodIsReportedAndTheRestExtracts) {
    Src s;
    const std::string zip = s.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", zip, "a.txt", "sub/b.bin"}, s.dir.file("src")), 0);
    Bytes raw = ReadFileBytes(zip);
    // Directory offset from the end record (no archive comment).
    const size_t cd = GetLE32(raw.data() + raw.size() - 22 + 16);
    // a.txt was named first, so its local header is at 0 and its central header at cd. Method
    // fields sit at +8 and +10, and 77 is set as a method that no decoder reads.
    PutLE16(raw.data() + 8, 77);
    PutLE16(raw.data() + cd + 10, 77);
    WriteFileBytes(s.dir.file("m.zip"), raw);
    // The same with a real bzip2 entry as Info-ZIP writes it.
    ASSERT_EQ(RunTool({"zip", "-q", "-Z", "bzip2", s.dir.file("bz.zip"), "a.txt"}, s.dir.file("src")), 0);
    // b.bin is added with the default method, so one entry stays readable.
    ASSERT_EQ(RunTool({"zip", "-q", s.dir.file("bz.zip"), "sub/b.bin"}, s.dir.file("src")), 0);
    ASSERT_EQ(ListArchive(s.dir.file("bz.zip")).Find("a.txt")->Method, 12);
    for (std::string name : {"m.zip", "bz.zip"}) {
        SCOPED_TRACE(name);
        const std::string out = s.dir.file("o-" + name);
        Outcome r = Unzip(s.dir.file(name), out);
        EXPECT_EQ(r.Count, 1);
        EXPECT_THAT(r.Errors, ElementsAre(msg::UnsupportedMethod));
        // Verdicts use output paths when extracting.
        EXPECT_FALSE(r.Verdicts[out + "/a.txt"]);
        EXPECT_FALSE(fs::exists(out + "/a.txt"));
        EXPECT_EQ(ReadFileBytes(out + "/sub/b.bin"), s.bin);

        // Test mode reports the same single error and counts one entry.
        Outcome t = Unzip(s.dir.file(name), out, true);
        EXPECT_EQ(t.Count, 1);
        EXPECT_THAT(t.Errors, ElementsAre(msg::UnsupportedMethod));

        // Without OnEnd the failure is not reported a second time as a CRC error.
        const std::string kept = s.dir.file("k-" + name);
        fs::create_directories(kept);
        WriteFileText(kept + "/a.txt", "keep me");
        // Uses a bare component with no OnEnd, so only the ErrorLog handlers are attached.
        ErrorLog log;
        TUnZip u;
        u.SetArchiveFile(s.dir.file(name));
        u.SetExtractDir(kept);
        log.Attach(u);
        EXPECT_EQ(u.Extract(), 1);
        EXPECT_THAT(log.codes, ElementsAre(msg::UnsupportedMethod));
        // The unreadable entry must leave the existing file untouched.
        EXPECT_EQ(ReadFileBytes(kept + "/a.txt"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    }
}

TEST(UnZip, NamesNeverLeaveTheTargetFolder) {
    TempDir d;
    // Python's zipfile writes the names exactly as given, including "..", a leading "/" and
    // "ok/../../".
    ASSERT_EQ(RunTool({"python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                       "for n in ['../evil.txt','/abs.txt','ok/../../up.txt','fine/x.txt']:\n"
                       "  i=zipfile.ZipInfo('a');i.filename=n;z.writestr(i,b'data')\n"
                       "z.close()\n",
                       d.file("evil.zip")}),
              0);
    fs::create_directories(d.file("box/out"));
    // box/out sits inside box, so an escape by one or two levels would land in box or in d itself.
    Outcome r = Unzip(d.file("evil.zip"), d.file("box/out"));
    EXPECT_FALSE(fs::exists(d.file("box/evil.txt")));
    EXPECT_FALSE(fs::exists(d.file("up.txt")));
    EXPECT_FALSE(fs::exists(d.file("box/up.txt")));
    // The absolute name is written relative to the target instead of being refused.
    EXPECT_TRUE(fs::exists(d.file("box/out/abs.txt")));
    EXPECT_TRUE(fs::exists(d.file("box/out/fine/x.txt")));
    EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
}

// A folder of the output replaced between two entries of one extraction
// (from OnBegin, right before the second entry's file is opened): what the
// extraction writes after that stays inside the target folder.
TEST(UnZip, FolderSwappedForALinkBetweenEntriesLeadsNowhere) {
    struct Case {
        const char* what;
        bool keepOldFolderInside;  // renamed within the target instead of removed
        bool storedFolders;
    };
    for (const Case c : {Case{"removed, link planted", false, false}, Case{"renamed inside, link planted", true, false},
                         Case{"removed, folder entries created", false, true}}) {
        SCOPED_TRACE(c.what);
        TempDir d;
        // Two files in d before the folder entry d/sub/, so the swap at entry 2 happens after
        // d/a.txt already exists.
        ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                           "import zipfile,sys\n"
                           "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                           "for n in ['d/a.txt','d/b.txt','d/sub/','d/sub/c.txt','e.txt']:\n"
                           "  z.writestr(n,b'' if n.endswith('/') else b'data')\n"
                           "z.close()\n",
                           d.file("swap.zip")}),
                  0);
        fs::create_directories(d.file("out"));
        fs::create_directories(d.file("outside"));
        Outcome r = Unzip(d.file("swap.zip"), d.file("out"), false, [&](TUnZip& u) {
            // When true, folder entries such as d/sub/ are created as folders too.
            u.CreateStoredDirs = c.storedFolders;
            // c is copied into the lambda because the handler runs during Extract inside this loop
            // iteration.
            u.OnBegin = [&, c](const std::string&, int number, bool&) {
                if (number != 2) return;
                if (c.keepOldFolderInside) fs::rename(d.file("out/d"), d.file("out/moved"));
                else fs::remove_all(d.file("out/d"));
                // After this, out/d is a link to outside, and any later write under d/ that
                // followed it would escape the target.
                fs::create_directory_symlink(d.file("outside"), d.file("out/d"));
            };
        });
        // Nothing may reach the link's destination in any case.
        EXPECT_TRUE(fs::is_empty(d.file("outside")));
        // An entry outside d/ still extracts after the swap.
        EXPECT_TRUE(fs::exists(d.file("out/e.txt")));
        if (c.keepOldFolderInside) {
            // The handle kept on the folder goes with it.
            EXPECT_TRUE(fs::exists(d.file("out/moved/b.txt")));
            EXPECT_TRUE(fs::exists(d.file("out/moved/sub/c.txt")));
        } else {
            EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
        }
    }
}

// A directory of more entries than are read at once (4,096): every entry
// is still extracted once, masks and exclusions hold across the batches,
// and the progress total covers the whole archive from the start.
TEST(UnZip, LargeDirectoryIsExtractedInBatches) {
    TempDir d;
    // Deflated entries named f<i/1000>/<five digits>, ending .tmp when i % 7 == 0; the data is "x"
    // followed by i.
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                       "[z.writestr('f%d/%05d.%s'%(i//1000,i,'tmp' if i%7==0 else 'txt'),b'x%d'%i) for i in range(10000)]\n"
                       "z.close()\n",
                       d.file("many.zip")}),
              0);
    int excluded = 0;
    int64_t firstTotal = -1, lastTotal = -1;
    Outcome r = Unzip(d.file("many.zip"), d.file("out"), false, [&](TUnZip& u) {
        // Masks out the .tmp entries; each exclusion is counted in the handler.
        u.ExcludeSpec = {"*.tmp"};
        u.OnExcludeFile = [&](const std::string&) { ++excluded; };
        u.OnProgress = [&](uint8_t, uint8_t) {
            // OperationBytes is read at the first progress call and at each later one. Equal
            // values mean the total covered the whole archive from the start.
            if (firstTotal < 0) firstTotal = u.OperationBytes();
            lastTotal = u.OperationBytes();
        };
    });
    // Multiples of 7 in 0 to 9999: 9996 = 7 × 1428, plus 0 itself, gives 1429 excluded, so 8571
    // extracted.
    EXPECT_EQ(r.Count, 10000 - 1429);
    EXPECT_EQ(excluded, 1429);
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_THAT(Passes(r), Each(true));
    // 9999 % 7 = 3, so entry 9999 is a .txt. It sits in f9 and holds "x9999".
    EXPECT_EQ(ReadFileBytes(d.file("out/f9/09999.txt")), (Bytes{'x', '9', '9', '9', '9'}));
    EXPECT_FALSE(fs::exists(d.file("out/f0/00000.tmp")));
    EXPECT_GT(firstTotal, 0);
    EXPECT_EQ(firstTotal, lastTotal);
}

// A colon inside a name is part of the name: the file lands in its folder
// and no folder is made of the part before the colon.
TEST(UnZip, ColonInANameMakesNoFolder) {
    TempDir d;
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                       "z.writestr('fine/x:y.txt',b'data')\n"
                       "z.close()\n",
                       d.file("colon.zip")}),
              0);
    fs::create_directories(d.file("out"));
    Outcome r = Unzip(d.file("colon.zip"), d.file("out"));
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(ReadFileBytes(d.file("out/fine/x:y.txt")), Bytes({'d', 'a', 't', 'a'}));
    // The colon must not split the name into a folder "x:".
    EXPECT_FALSE(fs::exists(d.file("out/fine/x:")));
}

// A failure inside one entry that is no archive error (here the window's
// handler) ends that entry with a report; the next entry still extracts.
TEST(UnZip, AFailingHandlerEndsItsEntryWithAReport) {
    Src s;
    const std::string zip = s.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", zip, "a.txt", "sub"}, s.dir.file("src")), 0);
    fs::create_directories(s.dir.file("out"));
    Outcome r = Unzip(zip, s.dir.file("out"), false, [](TUnZip& u) {
        // Throws for a.txt only. The exception must be turned into one report, and extraction must
        // go on with sub/b.bin.
        u.OnBegin = [](const std::string& name, int, bool&) {
            if (name.find("a.txt") != std::string::npos) throw std::runtime_error("view gone");
        };
    });
    // Exactly one error: the exception surfaces as UnknownError.
    EXPECT_THAT(r.Errors, ElementsAre(msg::UnknownError));
    EXPECT_FALSE(fs::exists(s.dir.file("out/a.txt")));
    EXPECT_EQ(ReadFileBytes(s.dir.file("out/sub/b.bin")), s.bin);
}

// Writes a one-entry zip with raw method data.
void RawZip(const std::string& path, const std::string& name, uint16_t method, const Bytes& data, const Bytes& plain) {
    // The entry sits at offset 0. The local header, name and data come first, then a central
    // header pointing at offset 0, then an end record for one entry.
    Builder b;
    // The CRC covers the decoded bytes, so data may be in any method as long as plain is what it
    // decodes to.
    const uint32_t crc = Crc32Of(plain.data(), plain.size());
    // Fields in standard local header order: version needed 10, flags 0, the method, the time and
    // date fields, CRC, compressed size, uncompressed size.
    b.u32(LOCAL_SIG).u16(10).u16(0).u16(method).u16(0).u16(0x5A21).u32(crc).u32(uint32_t(data.size()));
    // No local extra field.
    b.u32(uint32_t(plain.size())).u16(uint32_t(name.size())).u16(0).str(name).bytes(data);
    const uint32_t cd = uint32_t(b.size());
    // Central header: version made by and needed, flags, method, time and date, CRC and both
    // sizes, as in the local header.
    b.u32(CENTRAL_SIG).u16(10).u16(10).u16(0).u16(method).u16(0).u16(0x5A21).u32(crc).u32(uint32_t(data.size()));
    // Zero extra, comment, disk and internal attribute; external attribute 0x20; local offset 0;
    // then the name.
    b.u32(uint32_t(plain.size())).u16(uint32_t(name.size())).u16(0).u16(0).u16(0).u16(0).u32(0x20).u32(0).str(name);
    const uint32_t cdSize = uint32_t(b.size()) - cd;
    // End record: disk 0, directory disk 0, one entry on this disk and in total, directory size
    // and offset, no comment.
    b.u32(END_SIG).u16(0).u16(0).u16(1).u16(1).u32(cdSize).u32(cd).u16(0);
    WriteFileBytes(path, b.b);
}

// A stored name holding a zero byte ends there, as the file system reads
// it: "..\0/x" names the parent folder and is refused, nothing lands
// beside the target folder.
TEST(UnZip, ZeroByteInANameCannotLeaveTheTarget) {
    TempDir d;
    const Bytes data = {'d', 'a', 't', 'a'};
    // Built with an explicit length so that the embedded zero byte is kept; a plain literal would
    // stop at it.
    for (const std::string& name : {std::string("..\0/up.txt", 10), std::string("ok/..\0/../x.txt", 16),
                                   std::string("sub/a\0b.txt", 11)}) {
        // The names hold zero bytes, so the trace shows their length (10, 16 or 11) instead.
        SCOPED_TRACE(name.size());
        // Each case starts with an empty box so that a stray file from an earlier case cannot be
        // mistaken for this one.
        fs::remove_all(d.file("box"));
        fs::create_directories(d.file("box/out"));
        RawZip(d.file("zero.zip"), name, 0, data, data);
        Outcome r = Unzip(d.file("zero.zip"), d.file("box/out"));
        // box must hold nothing but out, whatever the name tried.
        for (const auto& e : fs::directory_iterator(d.file("box"))) EXPECT_EQ(e.path().filename(), "out");
        if (name.rfind("sub/", 0) == 0) {
            // "sub/a\0b.txt" is cut at the zero byte, so the file is written as sub/a.
            EXPECT_EQ(ReadFileBytes(d.file("box/out/sub/a")), data);
        } else {
            EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
        }
    }
}

// A file entry named "." or with no name at all (unzip and 7z write such
// entries under a name of their own) has no place in the target: it is
// passed over, and an error says so, with the directory and from the local
// headers alone; the other entries extract, and a folder entry "./" (the
// target itself) passes over nothing. A test reads each of them.
TEST(UnZip, FilesNamedDotOrNothingAreSaidToBePassedOver) {
    TempDir d;
    // orig_filename is set as well so that zipfile keeps the names "." and "" unchanged.
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                       "for n,data in [('a.txt','a'),('.','dot'),('','none'),('./',''),('b.txt','b')]:\n"
                       "  i=zipfile.ZipInfo('x');i.filename=n;i.orig_filename=n;z.writestr(i,data)\n"
                       "z.close()\n",
                       d.file("dot.zip")}),
              0);
    Bytes raw = ReadFileBytes(d.file("dot.zip"));
    // A second copy holds only the local headers, so the same rule must hold without a directory.
    raw.resize(GetLE32(raw.data() + raw.size() - 22 + 16));
    WriteFileBytes(d.file("local.zip"), raw);
    for (const char* zip : {"dot.zip", "local.zip"}) {
        SCOPED_TRACE(zip);
        fs::remove_all(d.file("out"));
        std::vector<std::string> said;
        Outcome r = Unzip(d.file(zip), d.file("out"), false, [&](TUnZip& u) {
            // Replaces the helper's OnError, so r.Errors stays empty here and the names land in
            // said.
            u.OnError = [&](const std::string& name, const std::string& why, const std::string&, int code) {
                EXPECT_EQ(code, msg::InvalidFileName) << name;
                EXPECT_EQ(why, "A file named \".\" or without a name") << name;
                said.push_back(name);
            };
            // Lets reading go on from local headers when the directory is missing.
            u.OnCorruptZipHeader = [](THeaderTypeState, bool& cancel) { cancel = false; };
        });
        EXPECT_THAT(said, ::testing::UnorderedElementsAre(".", ""));
        // Only a.txt and b.txt are counted; the "." and "" entries and the "./" folder entry are
        // not.
        EXPECT_EQ(r.Count, 2);
        EXPECT_EQ(Tree(d.file("out")), (std::map<std::string, Bytes>{{"a.txt", {'a'}}, {"b.txt", {'b'}}}));
    }
    // Testing writes nothing, so the bad names raise no error and all four file entries pass.
    const Outcome t = Unzip(d.file("dot.zip"), d.file("out"), true);
    EXPECT_THAT(t.Errors, IsEmpty());
    EXPECT_EQ(t.Count, 4);
    for (const char* name : {"a.txt", ".", "", "b.txt"}) EXPECT_TRUE(t.Verdicts.at(name)) << name;
}

// A stored entry is cut at the size it claims, as a deflated one is, and
// data of another length than claimed fails it, whatever its CRC covers.
TEST(UnZip, StoredEntryOfAnotherLengthThanClaimedFails) {
    TempDir d;
    const Bytes data = RandomBytes(1000, 4);
    struct Case {
        const char* what;
        // stored is how many bytes follow the header, claimed is the uncompressed size written in
        // both headers, and crcOver is how many leading bytes the CRC covers.
        size_t stored, claimed, crcOver;
        bool pass;
    };
    const Case cases[] = {
        {"as claimed", 1000, 1000, 1000, true},
        {"longer, CRC of all", 1000, 600, 1000, false},
        {"longer, CRC of the claimed part", 1000, 600, 600, false},
        {"shorter, CRC of all", 600, 1000, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first stored bytes of the 1000 random ones.
        const Bytes stored(data.begin(), data.begin() + long(c.stored));
        const uint32_t crc = Crc32Of(data.data(), c.crcOver);
        const std::string name = "s.bin";
        Builder b;
        // Method 0 (stored). The compressed size is the true stored length, so the next header is
        // where that length puts it.
        b.u32(LOCAL_SIG).u16(10).u16(0).u16(0).u16(0).u16(0x5A21).u32(crc).u32(uint32_t(c.stored));
        b.u32(uint32_t(c.claimed)).u16(uint32_t(name.size())).u16(0).str(name).bytes(stored);
        // A second entry shows that reading goes on at the right place.
        const uint32_t second = uint32_t(b.size());
        const Bytes next = {'n', 'e', 'x', 't'};
        const uint32_t nextCrc = Crc32Of(next.data(), next.size());
        // A 4-byte stored entry named n.txt (name length 5) at offset second.
        b.u32(LOCAL_SIG).u16(10).u16(0).u16(0).u16(0).u16(0x5A21).u32(nextCrc).u32(4).u32(4).u16(5).u16(0);
        b.str("n.txt").bytes(next);
        const uint32_t cd = uint32_t(b.size());
        b.u32(CENTRAL_SIG).u16(10).u16(10).u16(0).u16(0).u16(0).u16(0x5A21).u32(crc).u32(uint32_t(c.stored));
        b.u32(uint32_t(c.claimed)).u16(uint32_t(name.size())).u16(0).u16(0).u16(0).u16(0).u32(0x20).u32(0).str(name);
        b.u32(CENTRAL_SIG).u16(10).u16(10).u16(0).u16(0).u16(0).u16(0x5A21).u32(nextCrc).u32(4).u32(4);
        // The second central header points at offset second.
        b.u16(5).u16(0).u16(0).u16(0).u16(0).u32(0x20).u32(second).str("n.txt");
        const uint32_t cdSize = uint32_t(b.size()) - cd;
        // Two entries on this disk and in total.
        b.u32(END_SIG).u16(0).u16(0).u16(2).u16(2).u32(cdSize).u32(cd).u16(0);
        WriteFileBytes(d.file("s.zip"), b.b);
        const std::string out = d.file(std::string("o-") + c.what);
        Outcome r = Unzip(d.file("s.zip"), out);
        EXPECT_EQ(r.Verdicts[out + "/s.bin"], c.pass);
        EXPECT_TRUE(r.Verdicts[out + "/n.txt"]);
        // For "shorter", claimed is 1000 and only 600 bytes exist, so the limit still holds.
        EXPECT_LE(fs::file_size(out + "/s.bin"), c.claimed);
        if (c.pass) {
            // Only the matching case may hand back the full 1000 bytes.
            EXPECT_EQ(ReadFileBytes(out + "/s.bin"), data);
        }
        Outcome t = Unzip(d.file("s.zip"), out, true);
        EXPECT_EQ(t.Verdicts["s.bin"], c.pass);
    }
}

// When a local header names its entry otherwise than the directory, the
// directory's name (the one the lister shows) is the one written.
TEST(UnZip, LocalNameDifferingFromTheDirectoryIsNotUsed) {
    TempDir d;
    fs::create_directories(d.file("src/aa"));
    WriteFileText(d.file("src/aa/b.txt"), "the entry");
    WriteFileText(d.file("src/c.txt"), "another");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", d.file("t.zip"), "aa/b.txt", "c.txt"}, d.file("src")), 0);
    const Bytes raw = ReadFileBytes(d.file("t.zip"));
    // Local header offset of the first directory entry, aa/b.txt.
    const size_t local = HeaderOffsets(raw)[0].first;
    // The local name sits right after the 30-byte fixed header. The check makes sure the 8-byte
    // replacements below overwrite exactly that name.
    ASSERT_EQ(std::string(raw.begin() + long(local) + 30, raw.begin() + long(local) + 38), "aa/b.txt");
    for (std::string localName : {"zz/q.txt", "../b.txt"}) {
        SCOPED_TRACE(localName);
        Bytes bad = raw;
        // Both replacements are 8 bytes long, so every length field stays right.
        std::copy(localName.begin(), localName.end(), bad.begin() + long(local) + 30);
        fs::create_directories(d.file("box"));
        WriteFileBytes(d.file("box/t.zip"), bad);
        // The lister reads names from the directory, so it is unaffected by the changed local
        // name.
        EXPECT_THAT(ListArchive(d.file("box/t.zip")).Names(), ElementsAre("aa/b.txt", "c.txt"));
        const std::string out = d.file("box/out");
        fs::remove_all(out);
        Outcome r = Unzip(d.file("box/t.zip"), out);
        EXPECT_EQ(r.Count, 2);
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_THAT(Passes(r), Each(true));
        EXPECT_EQ(ReadFileBytes(out + "/aa/b.txt"), (Bytes{'t', 'h', 'e', ' ', 'e', 'n', 't', 'r', 'y'}));
        EXPECT_FALSE(fs::exists(out + "/zz"));
        // "../b.txt" from the local header would have landed here.
        EXPECT_FALSE(fs::exists(d.file("box/b.txt")));
        Outcome t = Unzip(d.file("box/t.zip"), out, true);
        // The verdict is given under the directory's name.
        EXPECT_EQ(t.Verdicts.count("aa/b.txt"), 1u);
    }
}

TEST(UnZip, JarFoldersFollowTheirNames) {
    TempDir d;
    ASSERT_EQ(RunTool({"python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                       "i=zipfile.ZipInfo('META-INF/');i.external_attr=0;z.writestr(i,b'')\n"
                       "i=zipfile.ZipInfo('META-INF/MANIFEST.MF');i.external_attr=0x10;z.writestr(i,b'Manifest-Version: 1.0\\n')\n"
                       "z.close()\n",
                       d.file("t.jar")}),
              0);
    TUnJar u;
    u.SetArchiveFile(d.file("t.jar"));
    // The kind is known as soon as the archive is set.
    EXPECT_EQ(u.ArcType, atJar);
    u.SetExtractDir(d.file("o"));
    // Needed for the META-INF/ entry to become a folder.
    u.CreateStoredDirs = true;
    u.Extract();
    EXPECT_TRUE(fs::is_directory(d.file("o/META-INF")));
    EXPECT_EQ(ReadFileBytes(d.file("o/META-INF/MANIFEST.MF")).size(), 22u);

    // An entry without a name has no file part and no folder part: nothing is written.
    const Bytes data = {'j', 'a', 'r'};
    RawZip(d.file("noname.jar"), "", 0, data, data);
    Outcome r = Unzip(d.file("noname.jar"), d.file("n"));
    // Nothing is written, so nothing is counted.
    EXPECT_EQ(r.Count, 0);
}

TEST(UnZip, ArchiveMadeByJar) {
    // Skipped where no jar tool is installed.
    if (!HaveTool("jar")) GTEST_SKIP() << "no jar tool";
    Src s;
    ASSERT_EQ(RunTool({"jar", "cf", s.dir.file("t.jar"), "a.txt", "sub"}, s.dir.file("src")), 0);
    Listing l = ListArchive(s.dir.file("t.jar"));
    EXPECT_EQ(l.Kind, atJar);
    EXPECT_NE(l.Find("META-INF/MANIFEST.MF"), nullptr);
    TUnJar u;
    u.SetArchiveFile(s.dir.file("t.jar"));
    u.SetExtractDir(s.dir.file("o"));
    std::map<std::string, bool> verdicts;
    u.OnEnd = [&](const std::string& n, bool p) { verdicts[n] = p; };
    u.Extract();
    EXPECT_EQ(ReadFileBytes(s.dir.file("o/a.txt")), s.text);
    EXPECT_EQ(ReadFileBytes(s.dir.file("o/sub/b.bin")), s.bin);
    // The jar tool adds META-INF entries of its own, and they must pass too.
    for (const auto& [n, p] : verdicts) EXPECT_TRUE(p) << n;
}

// A plain LZW coder in the shrink layout: 9 to 13 bit codes, 256,1 raises the size.
Bytes Shrink(const Bytes& in) {
    // Maps (prefix code, next byte) to a code. Codes 0 to 255 are the bytes themselves, 256 is the
    // control code, and new codes start at 257.
    std::map<std::pair<int, uint8_t>, int> dict;
    Bytes out;
    uint32_t hold = 0;
    int count = 0, size = 9, next = 257;
    // Packs each code least significant bit first at the current width, writing out whole bytes as
    // they fill.
    auto emit = [&](int code) {
        hold |= uint32_t(code) << count;
        count += size;
        while (count >= 8) {
            out.push_back(uint8_t(hold));
            hold >>= 8;
            count -= 8;
        }
    };
    // in must not be empty: its first byte is read before any check.
    int w = in[0];
    for (size_t i = 1; i < in.size(); ++i) {
        auto it = dict.find({w, in[i]});
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        emit(w);
        // Codes stop at 8192, the number that 13 bits hold. After that the dictionary no longer
        // grows, but coding goes on.
        if (next < 8192) {
            // When the next code would not fit, 256 and then 1 are written at the old width before
            // it grows. With size 9, reaching next = 512 writes them in 9 bits, and later codes
            // use 10.
            if (next == (1 << size) && size < 13) {
                emit(256);
                emit(1);
                ++size;
            }
            dict[{w, in[i]}] = next++;
        }
        w = in[i];
    }
    emit(w);
    // Flushes the last partial byte, padded with zero bits.
    if (count) out.push_back(uint8_t(hold));
    return out;
}

TEST(UnZip, ShrunkAndReducedEntries) {
    TempDir d;
    const Bytes plain = SampleData(60000, 11);
    // Method 1 is shrink.
    RawZip(d.file("shrink.zip"), "s.txt", 1, Shrink(plain), plain);
    // Reduce with factor 2: empty follower sets, literals, an escaped 144 and
    // one copy of 6 bytes from distance 4.
    Builder bits;
    std::vector<uint8_t> stream;
    uint32_t hold = 0;
    int count = 0;
    // The same least-significant-bit-first packer as in Shrink.
    auto put = [&](uint32_t v, int n) {
        hold |= v << count;
        count += n;
        while (count >= 8) {
            stream.push_back(uint8_t(hold));
            hold >>= 8;
            count -= 8;
        }
    };
    // 256 follower-set lengths of zero at 6 bits each: no byte has followers, so each later byte
    // is read as a plain 8-bit value.
    for (int i = 0; i < 256; ++i) put(0, 6);
    // The literals a, b, c, d.
    for (uint8_t ch : {'a', 'b', 'c', 'd'}) put(ch, 8);
    put(144, 8);
    put(0, 8);          // literal 144
    put(144, 8);
    put(0x03, 8);       // length 3 (+3), high distance bits 0
    put(3, 8);          // distance 3 + 1
    // After the copy: a b c d 144, then 6 bytes from 4 back (b c d 144 b c, reading its own
    // output), then 'z', giving 12 bytes.
    put('z', 8);
    if (count) stream.push_back(uint8_t(hold));
    const Bytes reducedPlain = {'a', 'b', 'c', 'd', 144, 'b', 'c', 'd', 144, 'b', 'c', 'z'};
    // Method 3 is reduce with factor 2.
    RawZip(d.file("reduce.zip"), "r.bin", 3, stream, reducedPlain);

    Outcome s = Unzip(d.file("shrink.zip"), d.file("o"));
    EXPECT_THAT(Passes(s), Each(true));
    EXPECT_EQ(ReadFileBytes(d.file("o/s.txt")), plain);
    Outcome r = Unzip(d.file("reduce.zip"), d.file("o"));
    EXPECT_THAT(Passes(r), Each(true));
    EXPECT_EQ(ReadFileBytes(d.file("o/r.bin")), reducedPlain);

    // Garbage in place of shrunk data fails without a crash.
    Bytes junk = RandomBytes(3000, 4);
    // The CRC and size claim plain, but the data is random.
    RawZip(d.file("junk.zip"), "j.txt", 1, junk, plain);
    Outcome j = Unzip(d.file("junk.zip"), d.file("o"), true);
    // Test mode: whatever the decoder makes of the junk, the entry must fail.
    EXPECT_THAT(Passes(j), Each(false));

    // A bad control code (256 followed by 3) is reported through OnError
    // and fails the entry; the component itself shows nothing.
    const uint32_t codes = 256 | (3u << 9);
    Bytes bad = {uint8_t(codes), uint8_t(codes >> 8), uint8_t(codes >> 16), 0, 0};
    RawZip(d.file("bad.zip"), "b.txt", 1, bad, plain);
    std::vector<std::string> shown;
    // Records any message the platform would show. The hook is cleared after the run so that later
    // tests see no hook.
    platform::setMessageHook([&](const platform::MessageRequest& m) {
        shown.push_back(m.text);
        return platform::MessageAnswer::Ok;
    });
    Outcome b = Unzip(d.file("bad.zip"), d.file("o"), true);
    platform::setMessageHook(nullptr);
    // The bad code comes through OnError as 25116, whose text is asserted on the next line.
    EXPECT_THAT(b.Errors, Contains(25116));
    EXPECT_EQ(ArcMessage(25116), "Bad block");
    // The component must not show the message itself.
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_THAT(Passes(b), Each(false));
}

// The disks asked for after the last one: the first, then each next one once.
void ExpectDisksInOrder(const std::vector<std::string>& asked, size_t from) {
    // Index from holds "first". Each later index holds its count from there plus one as text: with
    // from = 1, asked[2] is "2" and asked[3] is "3".
    ASSERT_GT(asked.size(), from);
    EXPECT_EQ(asked[from], "first");
    for (size_t i = from + 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], std::to_string(i - from + 1));
}

TEST(UnZip, SpannedSetAsksForTheLastDiskThenEachDiskInTurn) {
    // A spanned set whose disks are swapped in by Insert and requested through the handlers that
    // Answer installs, each request being logged in asked.
    SpannedSample set;
    ASSERT_TRUE(set.made);
    ASSERT_GE(set.Last(), 3);
    // Disk 1 is in the drive, so the last disk, which holds the directory, must be asked for
    // first.
    set.Insert(1);
    const std::string out = set.dir.file("out");
    Outcome r = Unzip(set.path, out, false, [&](TUnZip& u) {
        // Checked inside configure, after SetArchiveFile has seen the inserted disk.
        EXPECT_EQ(u.ArcType, atZipDS);
        set.Answer(u);
    });
    EXPECT_EQ(r.Count, 3);
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_THAT(Passes(r), ElementsAre(true, true, true));
    EXPECT_EQ(ReadFileBytes(out + "/stored.bin"), set.stored);
    EXPECT_EQ(ReadFileBytes(out + "/text.txt"), set.text);
    EXPECT_EQ(ReadFileBytes(out + "/small.txt"), set.small);
    ASSERT_FALSE(set.asked.empty());
    // The last disk first, for its directory.
    EXPECT_EQ(set.asked[0], "last");
    ExpectDisksInOrder(set.asked, 1);

    // Testing with the last disk already in: checked entry by entry, nothing written.
    set.asked.clear();
    // The last disk is already in, so the first request is for "first".
    set.Insert(set.Last());
    Outcome t = Unzip(set.path, set.dir.file("test"), true, [&](TUnZip& u) { set.Answer(u); });
    EXPECT_EQ(t.Count, 3);
    EXPECT_THAT(Passes(t), ElementsAre(true, true, true));
    ExpectDisksInOrder(set.asked, 0);
    // Test mode creates not even the output folder.
    EXPECT_FALSE(fs::exists(set.dir.file("test")));
}

// So many entries that the directory itself runs over two disks.
TEST(UnZip, DirectoryRunningOverSeveralDisksOrVolumes) {
    WideDirectorySet set;
    ASSERT_TRUE(set.made);
    const Bytes& last = set.disks.back();
    // The end record on the last disk: the directory's start disk (+6) is lower than this disk's
    // number (+4), so the directory spans disks.
    ASSERT_LT(GetLE16(last.data() + last.size() - 22 + 6), GetLE16(last.data() + last.size() - 22 + 4));

    set.Insert(set.Last());
    Outcome spanned = Unzip(set.path, set.dir.file("ds"), false, [&](TUnZip& u) { set.Answer(u); });
    EXPECT_EQ(spanned.Count, 800);
    EXPECT_THAT(Passes(spanned), Each(true));
    EXPECT_TRUE(spanned.Errors.empty());
    EXPECT_EQ(ReadFileBytes(set.dir.file("ds/" + set.names[799])),
              Bytes({'c', 'o', 'n', 't', 'e', 'n', 't', ' ', '7', '9', '9'}));
    // The directory's disks, then each disk once from the first.
    EXPECT_LE(set.asked.size(), size_t(2 * set.Last()));

    // The same bytes as a split set on a fixed drive.
    SetDriveInfoProvider(nullptr);
    Outcome split = Unzip(set.dir.file("split.zip"), set.dir.file("mv"), false, [&](TUnZip& u) {
        EXPECT_EQ(u.ArcType, atZipMV);
        // Cancels only when the next volume is missing.
        u.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    });
    EXPECT_EQ(split.Count, 800);
    EXPECT_THAT(Passes(split), Each(true));
}

TEST(UnZip, SpannedSetDamagedDataFailsItsCrc) {
    SpannedSample set;
    ASSERT_TRUE(set.made);
    // One byte of the stored file's data on the first disk.
    set.disks[0][5000] ^= 0x55;
    set.Insert(set.Last());
    Outcome r = Unzip(set.path, set.dir.file("out"), true, [&](TUnZip& u) { set.Answer(u); });
    EXPECT_EQ(r.Verdicts["stored.bin"], false);
    EXPECT_EQ(r.Verdicts["text.txt"], true);
    EXPECT_EQ(r.Verdicts["small.txt"], true);
}

TEST(UnZip, SpannedSetSizeRunningPastTheLastDiskIsAnError) {
    SpannedSample set;
    ASSERT_TRUE(set.made);
    // The stored file's directory entry claims more data than the set holds.
    Bytes& last = set.disks.back();
    // Directory offset from the last disk's end record.
    const size_t dir = GetLE32(last.data() + last.size() - 22 + 16);
    ASSERT_EQ(GetLE32(last.data() + dir), CENTRAL_SIG);
    // +20 and +24 are the compressed and uncompressed sizes. Both claim 1000000 bytes.
    PutLE32(last.data() + dir + 20, 1000000);
    PutLE32(last.data() + dir + 24, 1000000);
    set.Insert(set.Last());
    Outcome r = Unzip(set.path, set.dir.file("out"), true, [&](TUnZip& u) { set.Answer(u); });
    EXPECT_THAT(r.Errors, Contains(msg::ErrorReading));
    // Reading past the last disk fails stored.bin with ErrorReading, and later entries still pass.
    EXPECT_EQ(r.Verdicts["stored.bin"], false);
    EXPECT_EQ(r.Verdicts["small.txt"], true);
    // The overlong size must not set off endless disk requests.
    EXPECT_LE(set.asked.size(), size_t(3 * set.Last()));
}

TEST(UnZip, SpannedSetFailuresEndWithAClearError) {
    struct Case {
        std::string what;
        // Runs after log.Attach and SetArchiveFile, so it can override the handlers that Answer
        // sets.
        std::function<void(SpannedSample&, TUnZip&)> setup;
        int code;
        std::string extended;
    } cases[] = {
        {"no last-disk handler", [](SpannedSample& s, TUnZip& u) { s.Answer(u); u.OnGetZipLastDisk = nullptr; },
         msg::EventNotAssigned, "OnGetZipLastDisk"},
        {"no first-disk handler", [](SpannedSample& s, TUnZip& u) { s.Answer(u); u.OnGetZipFirstDisk = nullptr; },
         msg::EventNotAssigned, "OnGetZipFirstDisk"},
        {"no next-disk handler", [](SpannedSample& s, TUnZip& u) { s.Answer(u); u.OnGetZipNextDisk = nullptr; },
         msg::EventNotAssigned, "OnGetZipNextDisk"},
        {"cancel at the second disk",
         [](SpannedSample& s, TUnZip& u) {
             s.Answer(u);
             u.OnGetZipNextDisk = [&s](const std::string& n, bool& cancel) {
                 s.asked.push_back(n);
                 cancel = true;
             };
         },
         msg::UserCanceled, ""},
        {"cancel from the progress display",
         [](SpannedSample& s, TUnZip& u) {
             s.Answer(u);
             // SetCancel from inside a progress call must stop extraction with UserCanceled.
             u.OnProgress = [&u](uint8_t, uint8_t) { u.SetCancel(true); };
         },
         msg::UserCanceled, ""},
        {"the first disk offered again and again",
         [](SpannedSample& s, TUnZip& u) {
             s.Answer(u);
             u.OnGetZipNextDisk = [&s](const std::string& n, bool& cancel) {
                 s.asked.push_back(n);
                 // Always puts disk 1 back, so the disk asked for never arrives. This must end
                 // with error 25446 rather than endless asking.
                 s.Insert(1);
                 cancel = false;
             };
         },
         25446, "OnGetZipNextDisk"},
        {"no disk with the last one's directory",
         [](SpannedSample& s, TUnZip& u) {
             s.Answer(u);
             u.OnGetZipLastDisk = [&s](bool& cancel) {
                 s.asked.push_back("last");
                 // Disk 2 never holds the directory, so the request for the last disk cannot be
                 // met.
                 s.Insert(2);
                 cancel = false;
             };
         },
         25446, "OnGetZipLastDisk"},
    };
    for (const auto& c : cases) {
        SpannedSample set;
        ASSERT_TRUE(set.made);
        // Every case starts with disk 1 in, so the last disk is asked for first.
        set.Insert(1);
        ErrorLog log;
        TUnZip u;
        u.SetArchiveFile(set.path);
        u.SetExtractDir(set.dir.file("out"));
        log.Attach(u);
        c.setup(set, u);
        // Each failure stops before any entry is counted.
        EXPECT_EQ(u.Extract(), 0) << c.what;
        ASSERT_THAT(log.codes, Contains(c.code)) << c.what;
        // codes and extended run in parallel, so the first matching code gives the index of its
        // extended text.
        const size_t at = size_t(std::find(log.codes.begin(), log.codes.end(), c.code) - log.codes.begin());
        if (!c.extended.empty()) {
            EXPECT_EQ(log.extended[at], c.extended) << c.what;
        }
        // Asking stops: a handler that never brings the wanted disk is not asked for ever.
        EXPECT_LE(set.asked.size(), 20u) << c.what;
        // No file is written once the set cannot be read.
        EXPECT_FALSE(fs::exists(set.dir.file("out/text.txt"))) << c.what;
    }
}

TEST(UnZip, SpannedSetWrongDiskIsReportedAndAskedAgain) {
    SpannedSample set;
    ASSERT_TRUE(set.made);
    // The directory is at hand, so only the data disks are asked for.
    set.Insert(set.Last());
    bool offeredWrong = false;
    ErrorLog log;
    TUnZip u;
    u.SetArchiveFile(set.path);
    u.SetExtractDir(set.dir.file("out"));
    log.Attach(u);
    set.Answer(u);
    u.OnGetZipNextDisk = [&](const std::string& n, bool& cancel) {
        // The first time the disk before the wanted one comes back.
        set.Insert(offeredWrong ? std::stoi(n) : std::stoi(n) - 1);
        offeredWrong = true;
        cancel = false;
    };
    EXPECT_EQ(u.Extract(), 3);
    // The wrong disk is reported once as 25446, and the request is made again.
    EXPECT_THAT(log.codes, ElementsAre(25446));
    EXPECT_EQ(ReadFileBytes(set.dir.file("out/text.txt")), set.text);
}

}  // namespace unzip_test
}  // namespace telvo::arc::test
