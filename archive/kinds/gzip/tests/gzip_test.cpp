/*
 * Checks the gzip extractor, lister and writer against real tools and against hand-built members.
 * The tools are gzip, pigz, compress and tar, plus Python's gzip and tarfile modules. Gunzip wraps
 * one TUnGZip run and records verdicts, error codes and changed-archive events into a GzRun.
 * Member builds a single deflate member with any header fields, and Gzip wraps one TGZip run.
 * Reading tests cover peer outputs, joined and large members, damaged input, name rules and nested
 * tars. Escape tests check that nothing leaves the target, and writing tests check outputs, names,
 * overwrite and move rules, and header times across a zone change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <cmath>
#include <map>
#include <sstream>

#include "archive/engine/messages.h"
#include "archive/kinds/gzip/gzipkind.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/formats/tests/toolrun.h"

namespace telvo::arc::test {
namespace gzip_test {

namespace fs = std::filesystem;

// Count is what Test or Extract returned. Verdicts is keyed by the name passed to OnEnd, so a
// second verdict for one name replaces the first.
struct GzRun {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
    std::vector<std::string> Changed;
    int TarQuestions = 0;
};

// The recording handlers are set before configure runs, so configure may add handlers or replace
// these ones.
template <class F>
GzRun Gunzip(const std::string& archive, const std::string& out, bool test, F configure) {
    TUnGZip u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(out);
    GzRun r;
    u.OnEnd = [&](const std::string& n, bool pass) { r.Verdicts[n] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    u.OnChangeArchive = [&](const std::string& n, TArcType) { r.Changed.push_back(n); };
    configure(u);
    r.Count = test ? u.Test() : u.Extract();
    return r;
}
GzRun Gunzip(const std::string& archive, const std::string& out, bool test = false) {
    return Gunzip(archive, out, test, [](TUnGZip&) {});
}

// An empty Verdicts fails, so a run that ends no entry never counts as passing.
bool AllPass(const GzRun& r) {
    if (r.Verdicts.empty()) return false;
    for (const auto& [n, p] : r.Verdicts)
        if (!p) return false;
    return true;
}

// One gzip member made by hand, with any header fields.
Bytes Member(const Bytes& data, uint8_t flags = 0, const std::string& name = "", const Bytes& extra = {},
             const std::string& comment = "", uint32_t mtime = 0) {
    // Header: magic 1F 8B, method 8, the flags, mtime, extra flags 0 and OS 3. Optional fields
    // follow in the order extra, name, comment, each written only when its flag bit (0x04, 0x08,
    // 0x10) is set, so a flag may be set with empty field text.
    Builder b;
    b.u8(0x1F).u8(0x8B).u8(8).u8(flags).u32(mtime).u8(0).u8(3);
    if (flags & 0x04) b.u16(uint32_t(extra.size())).bytes(extra);
    if (flags & 0x08) b.str(name).u8(0);
    if (flags & 0x10) b.str(comment).u8(0);
    b.bytes(RawDeflate(data));
    // Trailer: zlib's crc32 of the data, then its length cut to 32 bits.
    b.u32(uint32_t(crc32(0, data.data(), uInt(data.size())))).u32(uint32_t(data.size()));
    return b.b;
}

// ---- reading ---------------------------------------------------------------

TEST(UnGzipPeers, ExtractsWhatTheDebianToolsWrite) {
    // Each of the seven commands runs on both a compressible sample and random bytes, and every
    // result is extracted and then tested.
    TempDir d;
    const Bytes text = SampleData(200000, 3);
    const Bytes bin = RandomBytes(70000, 4);
    struct Case {
        std::string label;
        std::vector<std::string> argv;  // run in the folder on "in.dat" (or its copy)
        std::string archive;
        std::string expectName;
    };
    // Every case starts from a fresh copy of the same data.
    const std::vector<Case> cases = {
        {"gzip -N", {"gzip", "-N", "-k", "in.dat"}, "in.dat.gz", "in.dat"},
        {"gzip -n", {"gzip", "-n", "-k", "in.dat"}, "in.dat.gz", "in.dat"},
        {"gzip -9", {"gzip", "-9", "-k", "in.dat"}, "in.dat.gz", "in.dat"},
        {"pigz", {"pigz", "-k", "in.dat"}, "in.dat.gz", "in.dat"},
        {"pigz -11 (zopfli)", {"pigz", "-11", "-k", "in.dat"}, "in.dat.gz", "in.dat"},
        {"compress -b12", {"compress", "-b12", "-f", "in.dat"}, "in.dat.Z", "in.dat"},
        {"compress -b16", {"compress", "-b16", "-f", "in.dat"}, "in.dat.Z", "in.dat"},
    };
    for (const Bytes* data : {&text, &bin}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            // The folder joins the case index with t or b for the data, e.g. p5t for compress -b12
            // on text, so no run sees another's files.
            const std::string folder = d.file("p" + std::to_string(&c - cases.data()) + (data == &text ? "t" : "b"));
            fs::create_directories(folder + "/out");
            WriteFileBytes(folder + "/in.dat", *data);
            // gzip and pigz keep in.dat because of -k; compress replaces it with in.dat.Z, and -f
            // makes it do so even when the data does not shrink, as with random bytes.
            ASSERT_EQ(RunTool(c.argv, folder), 0);
            const GzRun r = Gunzip(folder + "/" + c.archive, folder + "/out");
            EXPECT_EQ(r.Count, 1);
            EXPECT_TRUE(AllPass(r));
            EXPECT_TRUE(r.Errors.empty());
            // Even gzip -n, which stores no name, yields in.dat: the archive name in.dat.gz less
            // its last extension.
            EXPECT_EQ(ReadFileBytes(folder + "/out/" + c.expectName), *data);
            const GzRun t = Gunzip(folder + "/" + c.archive, folder + "/out", true);
            EXPECT_EQ(t.Count, 1);
            EXPECT_TRUE(AllPass(t));
        }
    }
}

TEST(UnGzipPeers, ConcatenatedMembersAllFormTheOutput) {
    TempDir d;
    const Bytes a = SampleData(50000, 1), b = SampleData(30000, 2);
    WriteFileBytes(d.file("a"), a);
    WriteFileBytes(d.file("b"), b);
    // gzip -k makes separate a.gz and b.gz, whose bytes are then joined into ab.gz.
    ASSERT_EQ(RunTool({"gzip", "-k", "a", "b"}, d.path()), 0);
    Bytes both = ReadFileBytes(d.file("a.gz"));
    const Bytes second = ReadFileBytes(d.file("b.gz"));
    both.insert(both.end(), second.begin(), second.end());
    WriteFileBytes(d.file("ab.gz"), both);
    fs::create_directories(d.file("out"));
    const GzRun r = Gunzip(d.file("ab.gz"), d.file("out"));
    ASSERT_EQ(r.Count, 1);
    EXPECT_TRUE(AllPass(r));
    Bytes expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    // The first member's name stands for the whole output, as gzip -dN does.
    EXPECT_EQ(ReadFileBytes(d.file("out/a")), expect);
    // gzip -dc on the joined file gives the same data, a cross-check of the expectation itself.
    ASSERT_EQ(RunToFile({"gzip", "-dc", d.file("ab.gz")}, d.file("peer.out")), 0);
    EXPECT_EQ(ReadFileBytes(d.file("peer.out")), expect);

    // A broken first member fails the whole output although the last one holds.
    Bytes broken = both;
    // A member's last eight bytes are CRC then size, so size - 6 falls in the CRC's third byte.
    broken[ReadFileBytes(d.file("a.gz")).size() - 6] ^= 0xFF;  // the first member's CRC
    WriteFileBytes(d.file("bad.gz"), broken);
    const GzRun bad = Gunzip(d.file("bad.gz"), d.file("out"), true);
    // One verdict for the single output, and it fails.
    ASSERT_EQ(bad.Verdicts.size(), 1u);
    EXPECT_FALSE(bad.Verdicts.begin()->second);
}

TEST(UnGzipPeers, PythonExtraFieldAndCommentAreSkippedToTheirEnds) {
    TempDir d;
    const Bytes data = SampleData(20000, 9);
    WriteFileBytes(d.file("in.dat"), data);
    // A long extra field and comment (over 255 bytes each) and a name.
    const char* script =
        "import zlib,struct,sys\n"
        "d=open('in.dat','rb').read()\n"
        "c=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
        "body=c.compress(d)+c.flush()\n"
        "extra=b'AB'+struct.pack('<H',600)+bytes(range(256))*2+bytes(88)\n"
        "h=b'\\x1f\\x8b\\x08'+bytes([4|8|16])+struct.pack('<I',1700000000)+b'\\x00\\x03'\n"
        "h+=struct.pack('<H',len(extra))+extra+b'named.txt\\x00'+b'c'*700+b'\\x00'\n"
        "open('x.gz','wb').write(h+body+struct.pack('<II',zlib.crc32(d),len(d)))\n"
        "import gzip; assert gzip.open('x.gz').read()==d\n";
    // Flags 4|8|16 set extra, name and comment. The extra field is 2 + 2 + 512 + 88 = 604 bytes by
    // its two-byte length, and the comment runs 700 bytes before its zero. Python's own gzip
    // module must read the file back before the test goes on.
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", script}, d.path()), 0);
    fs::create_directories(d.file("out"));
    const GzRun r = Gunzip(d.file("x.gz"), d.file("out"));
    EXPECT_EQ(r.Count, 1);
    EXPECT_TRUE(AllPass(r));
    // The stored name, not the archive's name x, names the output.
    EXPECT_EQ(ReadFileBytes(d.file("out/named.txt")), data);
    struct stat st {};
    ASSERT_EQ(::stat(d.file("out/named.txt").c_str(), &st), 0);
    // The header time becomes the output's modification time.
    EXPECT_EQ(st.st_mtime, 1700000000);
}

// Members of several MiB: the decoded data passes through many blocks of
// the reader, whose CRC and writes run beside the inflating.
TEST(UnGzipLarge, ManyBlocksAcrossMembersKeepTheirOrderAndChecks) {
    TempDir d;
    // a is 3,000,000 sample bytes with 700,000 random bytes put in at offset 1,000,000, so one
    // member mixes well-compressed and incompressible stretches; only the first member has a name.
    Bytes a = SampleData(3000000, 21);
    const Bytes noise = RandomBytes(700000, 22);
    a.insert(a.begin() + 1000000, noise.begin(), noise.end());
    const Bytes b = SampleData(1300001, 23);
    Bytes both = Member(a, 0x08, "big.bin");
    // firstSize marks where the second member starts, for the flips below.
    const size_t firstSize = both.size();
    const Bytes second = Member(b);
    both.insert(both.end(), second.begin(), second.end());
    WriteFileBytes(d.file("big.gz"), both);
    Bytes expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    fs::create_directories(d.file("out"));
    const GzRun r = Gunzip(d.file("big.gz"), d.file("out"));
    EXPECT_EQ(r.Count, 1);
    EXPECT_TRUE(AllPass(r));
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(ReadFileBytes(d.file("out/big.bin")), expect);
    EXPECT_TRUE(AllPass(Gunzip(d.file("big.gz"), d.file("out"), true)));

    // A wrong CRC or size in either member fails the output.
    for (size_t at : {firstSize - 8, firstSize - 1, both.size() - 8, both.size() - 4}) {
        SCOPED_TRACE(at);
        Bytes bad = both;
        bad[at] ^= 0x01;
        WriteFileBytes(d.file("bad.gz"), bad);
        for (bool test : {false, true}) EXPECT_FALSE(AllPass(Gunzip(d.file("bad.gz"), d.file("out"), test)));
    }
}

TEST(UnGzipLarge, ACutMemberLeavesAllThatInflatesBeforeTheCut) {
    TempDir d;
    const Bytes data = SampleData(2500000, 31);
    const Bytes whole = Member(data, 0x08, "cut.bin");
    // Keeping two thirds of the member drops the trailer and ends the deflate data mid-stream.
    const Bytes cut(whole.begin(), whole.begin() + long(whole.size() * 2 / 3));
    WriteFileBytes(d.file("cut.gz"), cut);
    // What zlib gives from the same bytes is what the output must hold.
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    Bytes expect(data.size());
    // The header is the fixed 10 bytes plus "cut.bin" and its zero, 18 in all, since flag 0x08
    // adds only the name.
    const size_t header = 10 + std::string("cut.bin").size() + 1;
    z.next_in = const_cast<uint8_t*>(cut.data() + header);
    z.avail_in = uInt(cut.size() - header);
    z.next_out = expect.data();
    z.avail_out = uInt(expect.size());
    // With all input given and room for the whole data, inflate returns Z_OK rather than
    // Z_STREAM_END, since the stream is cut; avail_out tells how much it produced.
    ASSERT_EQ(inflate(&z, Z_NO_FLUSH), Z_OK);
    expect.resize(expect.size() - z.avail_out);
    inflateEnd(&z);
    // More than a million bytes must come out, so an empty output cannot meet the check below.
    ASSERT_GT(expect.size(), 1000000u);
    fs::create_directories(d.file("out"));
    const GzRun r = Gunzip(d.file("cut.gz"), d.file("out"));
    // The run fails with ErrorReading, yet the output keeps the inflated prefix under the stored
    // name.
    EXPECT_FALSE(AllPass(r));
    EXPECT_THAT(r.Errors, testing::Contains(msg::ErrorReading));
    EXPECT_EQ(ReadFileBytes(d.file("out/cut.bin")), expect);
}

TEST(UnGzipLarge, AFailedWriteIsReportedAndFailsTheEntry) {
    TempDir d;
    // Random data keeps the output near its 3,000,000 bytes, well above the 1,000,000 given to
    // FileSizeLimit, whose scope ends before the checks.
    const Bytes data = RandomBytes(3000000, 41);
    WriteFileBytes(d.file("w.gz"), Member(data, 0x08, "w.bin"));
    fs::create_directories(d.file("out"));
    GzRun r;
    {
        const FileSizeLimit limit(1000000);
        r = Gunzip(d.file("w.gz"), d.file("out"));
    }
    EXPECT_FALSE(AllPass(r));
    EXPECT_THAT(r.Errors, testing::Contains(msg::ErrorWriting));
    // Nothing of the cut file stays, under its name or beside it.
    EXPECT_TRUE(fs::is_empty(d.file("out")));
}

// OutputName gets the stored name, the archive path and the text flag. Without a stored name it
// takes the archive name less its last extension, .tgz giving .tar. Text mode adds .txt only to a
// name without an extension. A stored .tgz or .gz name is cut the same way as an archive name.
TEST(UnGzipNames, OutputNameRules) {
    struct Case {
        std::string stored, archive;
        bool text;
        std::string expect;
    } cases[] = {
        {"", "/x/notes.txt.gz", false, "notes.txt"},
        {"", "/x/backup.tgz", false, "backup.tar"},
        {"", "/x/data.Z", false, "data"},
        {"report.txt", "/x/anything.gz", false, "report.txt"},
        {"readme", "/x/r.gz", true, "readme.txt"},
        {"readme.TXT", "/x/r.gz", true, "readme.TXT"},
        {"a.tgz", "/x/a.gz", false, "a.tar"},
        {"a.tar", "/x/a.tar.gz", false, "a.tar"},
        {"x.gz", "/x/x.gz", false, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " in " + c.archive);
        EXPECT_EQ(TUnGZip::OutputName(c.stored, c.archive, c.text), c.expect);
    }
}

// Each damaged file runs in extract and test mode. error is a code expected among those reported,
// or 0 where only a failing verdict is required. written says whether a regular file may stay in
// out.
TEST(UnGzipCrafted, DamagedInputGivesAnErrorNeverACrash) {
    TempDir d;
    const Bytes data = SampleData(40000, 5);
    const Bytes good = Member(data, 0x08, "f.bin");
    struct Case {
        std::string label;
        Bytes bytes;
        int error;         // expected among the errors (0: any failure verdict)
        bool written;      // an output file is left
    };
    // cut(n) keeps the first n bytes of the good member; cut(8) stops inside the fixed header.
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
    Bytes flipped = good;
    flipped[good.size() / 2] ^= 0x55;
    Bytes badCrc = good;
    badCrc[good.size() - 8] ^= 1;
    Bytes badSize = good;
    badSize[good.size() - 4] ^= 1;
    Bytes hugeExtra = Member(data, 0x04, "", Bytes(10));
    // Bytes 10 and 11 are the extra field's length, set to 65535, far past the end of the file.
    hugeExtra[10] = 0xFF, hugeExtra[11] = 0xFF;  // an extra field longer than the file
    // "name never ends" sets flag 8 and gives "abc" with no zero. "compress bad flags" puts 0x70
    // after the compress magic, and "compress cut" is the magic alone. Both compress cases still
    // leave an output file.
    const std::vector<Case> cases = {
        {"header only", cut(8), msg::BadFileHeader, false},
        {"name never ends", Builder().u8(0x1F).u8(0x8B).u8(8).u8(8).u32(0).u16(0).str("abc").b, msg::BadFileHeader,
         false},
        {"cut in the data", cut(good.size() / 2), 0, true},
        {"cut in the trailer", cut(good.size() - 3), 0, true},
        {"flipped data byte", flipped, 0, true},
        {"wrong CRC", badCrc, 0, true},
        {"wrong size", badSize, 0, true},
        {"extra field past the end", hugeExtra, msg::BadFileHeader, false},
        {"encrypted flag", Member(data, 0x20), msg::PasswordProtected, false},
        {"multi-part flag", Member(data, 0x02), 25264, false},
        {"pack magic", Builder().u8(0x1F).u8(0x1E).zeros(40).b, msg::UnsupportedMethod, false},
        {"compress bad flags", Builder().u8(0x1F).u8(0x9D).u8(0x70).zeros(20).b, 0, true},
        {"compress cut", Builder().u8(0x1F).u8(0x9D).b, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = d.file(std::to_string(&c - cases.data()));
        fs::create_directories(dir + "/out");
        WriteFileBytes(dir + "/f.gz", c.bytes);
        for (bool test : {false, true}) {
            const GzRun r = Gunzip(dir + "/f.gz", dir + "/out", test);
            if (c.error) {
                EXPECT_NE(std::find(r.Errors.begin(), r.Errors.end(), c.error), r.Errors.end());
            } else {
                EXPECT_FALSE(AllPass(r));
            }
        }
        bool any = false;
        // out is checked once, after both the extract and the test run.
        for (const auto& e : fs::directory_iterator(dir + "/out")) any |= e.is_regular_file();
        EXPECT_EQ(any, c.written);
    }
}

TEST(GzipListing, AsGzipLnShowsIt) {
    TempDir d;
    WriteFileBytes(d.file("x.tar"), SampleData(70000, 1));
    WriteFileBytes(d.file("notes.v2.txt"), SampleData(5000, 2));
    // The five files are a gzip -N member storing x.tar, a -n member for a name with two dots, a
    // -n .tgz, a compress file, and two joined members. gzip -lN's figures and names are the
    // reference.
    ASSERT_EQ(RunToFile({"gzip", "-N", "-c", "x.tar"}, d.file("named.x.gz"), d.path()), 0);
    ASSERT_EQ(RunToFile({"gzip", "-n", "-c", "notes.v2.txt"}, d.file("notes.v2.txt.gz"), d.path()), 0);
    ASSERT_EQ(RunToFile({"gzip", "-n", "-c", "x.tar"}, d.file("backup.tgz"), d.path()), 0);
    ASSERT_EQ(RunToFile({"compress", "-c", "x.tar"}, d.file("x.tar.Z"), d.path()), 0);
    Bytes two = ReadFileBytes(d.file("named.x.gz"));
    const Bytes second = ReadFileBytes(d.file("notes.v2.txt.gz"));
    two.insert(two.end(), second.begin(), second.end());
    WriteFileBytes(d.file("two.gz"), two);
    for (const std::string name : {"named.x.gz", "notes.v2.txt.gz", "backup.tgz", "x.tar.Z", "two.gz"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(RunToFile({"gzip", "-lN", d.file(name)}, d.file("list")), 0);
        const Bytes raw = ReadFileBytes(d.file("list"));
        std::istringstream lines(std::string(raw.begin(), raw.end()));
        std::string header, packed, unpacked, ratio, shown;
        std::getline(lines, header);
        // After its header line gzip -lN prints compressed size, uncompressed size, ratio and
        // name, in that order.
        lines >> packed >> unpacked >> ratio >> shown;
        TFileStream32 s(d.file(name), fmOpenRead);
        TGzListing l;
        ASSERT_TRUE(ReadGzipListing(s, d.file(name), l));
        // The data between header and trailer; a compress file counts whole.
        TGzMemberHeader h;
        ASSERT_EQ(ReadGzipMemberHeader(s, 0, h), TGzHeaderResult::Ok);
        // gzip's compressed column is the whole file, so for a gzip member the listing's Packed is
        // that less the header and the 8-byte trailer.
        EXPECT_EQ(l.Packed, h.Deflated() ? std::stoll(packed) - h.DataStart - 8 : std::stoll(packed));
        EXPECT_EQ(l.Unpacked, std::stoll(unpacked));
        // gzip -lN prints the name with the archive's folder, so the bare listed name is joined to
        // that folder. For example notes.v2.txt.gz gives notes.v2.txt and backup.tgz gives
        // backup.tar.
        EXPECT_EQ(d.file(l.Name), shown);
    }
}

// ---- nested tar ----------------------------------------------------------

struct TgzFixture {
    TempDir d;
    std::string tgz;
    TgzFixture() {
        fs::create_directories(d.file("src/sub"));
        WriteFileBytes(d.file("src/a.txt"), SampleData(3000, 1));
        WriteFileBytes(d.file("src/sub/b.bin"), RandomBytes(70000, 2));
        tgz = d.file("backup.tgz");
        // tar runs in src, so it stores a.txt, sub/ and sub/b.bin with relative names; out and tmp
        // start empty.
        EXPECT_EQ(RunTool({"tar", "czf", tgz, "a.txt", "sub"}, d.file("src")), 0);
        fs::create_directories(d.file("out"));
        fs::create_directories(d.file("tmp"));
    }
};

TEST(UnGzipNestedTar, TestingWritesTheTarToAPrivateTemporaryFileAndTestsEveryMember) {
    TgzFixture f;
    int asked = 0;
    // Answering yes in test mode makes the run test every tar member, and Changed gets the
    // temporary tar's path.
    const GzRun r = Gunzip(f.tgz, f.d.file("out"), true, [&](TUnGZip& u) {
        // SetTempDir sends the temporary tar into tmp so its folder can be checked.
        u.SetTempDir(f.d.file("tmp"));
        u.OnNestedTarFile = [&](const std::string&, bool& yes) {
            ++asked;
            yes = true;
        };
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.Count, 2);  // a.txt and sub/b.bin; the folder is no file
    EXPECT_TRUE(AllPass(r));
    ASSERT_EQ(r.Changed.size(), 1u);
    // The temporary tar lies in tmp and still exists once the run is over.
    EXPECT_EQ(FolderOf(r.Changed[0]), AppendBackslash(f.d.file("tmp")));
    EXPECT_TRUE(FileExists(r.Changed[0]));
    // Nothing was written beside the archive or into the target.
    EXPECT_TRUE(fs::is_empty(f.d.file("out")));
    // Once the run is over no handle of the process keeps the tar open (and
    // so locked against the sweep of stale temporary files).
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(fd.path(), ec).string(), r.Changed[0]) << fd.path();
    }
}

TEST(UnGzipNestedTar, ExtractingUntarsWithStoredFolders) {
    TgzFixture f;
    // With yes, extraction writes backup.tar into out and unpacks it there, keeping the stored
    // folders.
    const GzRun r = Gunzip(f.tgz, f.d.file("out"), false, [&](TUnGZip& u) {
        u.OnNestedTarFile = [&](const std::string&, bool& yes) { yes = true; };
    });
    EXPECT_TRUE(AllPass(r));
    EXPECT_EQ(ReadFileBytes(f.d.file("out/a.txt")), ReadFileBytes(f.d.file("src/a.txt")));
    EXPECT_EQ(ReadFileBytes(f.d.file("out/sub/b.bin")), ReadFileBytes(f.d.file("src/sub/b.bin")));
    EXPECT_TRUE(FileExists(f.d.file("out/backup.tar")));  // the tar itself stays
}

TEST(UnGzipNestedTar, WithoutTheEventTheTarIsWrittenAndTheMissingEventReported) {
    TgzFixture f;
    // With no OnNestedTarFile handler the run reports EventNotAssigned, writes only backup.tar
    // (Count 1) and unpacks nothing; tar tf confirms the tar is whole.
    const GzRun r = Gunzip(f.tgz, f.d.file("out"));
    EXPECT_NE(std::find(r.Errors.begin(), r.Errors.end(), msg::EventNotAssigned), r.Errors.end());
    EXPECT_EQ(r.Count, 1);
    ASSERT_EQ(RunTool({"tar", "tf", f.d.file("out/backup.tar")}), 0);
    EXPECT_FALSE(FileExists(f.d.file("out/a.txt")));
}

TEST(UnGzipNestedTar, TheTarExtractorTakesTheOverwriteSettings) {
    TgzFixture f;
    // With out/a.txt already present and ConfirmOverwrites on, OnFileExists is asked only once,
    // for a.txt. omSkip keeps its text, while sub/b.bin is still written.
    WriteFileText(f.d.file("out/a.txt"), "keep me");
    int asked = 0;
    const GzRun r = Gunzip(f.tgz, f.d.file("out"), false, [&](TUnGZip& u) {
        u.ConfirmOverwrites = true;
        u.OnNestedTarFile = [&](const std::string&, bool& yes) { yes = true; };
        u.OnFileExists = [&](const std::string&, std::string&, TOverwriteMode& m) {
            ++asked;
            m = omSkip;
        };
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFileBytes(f.d.file("out/a.txt")), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(ReadFileBytes(f.d.file("out/sub/b.bin")), ReadFileBytes(f.d.file("src/sub/b.bin")));
}

TEST(UnGzipEscapes, StoredNamesAndNestedMembersStayInsideTheTarget) {
    TempDir d;
    const Bytes data = SampleData(100, 1);
    // A nested tar whose members try to leave: "../x", a link out and a
    // member through it, a hard link to /etc/passwd.
    fs::create_directories(d.file("t"));
    // Besides the escaping members, ok.txt is a plain 800-byte member that must still be
    // extracted.
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import tarfile,io,sys\n"
                       "t=tarfile.open(sys.argv[1],'w:gz',format=tarfile.GNU_FORMAT)\n"
                       "def add(n,kind=tarfile.REGTYPE,link='',data=b'evil'):\n"
                       "  i=tarfile.TarInfo(n);i.type=kind;i.linkname=link;i.size=len(data) if kind==tarfile.REGTYPE else 0\n"
                       "  t.addfile(i,io.BytesIO(data) if kind==tarfile.REGTYPE else None)\n"
                       "add('../x');add('out',tarfile.SYMTYPE,'../..');add('out/y');add('pw',tarfile.LNKTYPE,'/etc/passwd')\n"
                       "add('ok.txt',data=b'fine' * 200)\n"
                       "t.close()\n",
                       d.file("t/evil.tgz")}),
              0);
    struct Case {
        std::string label;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"dot-dot stored name", Member(data, 0x08, "../evil")},
        {"absolute stored name", Member(data, 0x08, "/abs/evil")},
        {"nested tar", ReadFileBytes(d.file("t/evil.tgz"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own w with box/target inside, so anything written one or two levels
        // above the target shows up in box or in w.
        TempDir w;
        const std::string box = w.file("box"), target = box + "/target";
        fs::create_directories(target);
        WriteFileBytes(w.file("in.gz"), c.bytes);
        // The run's own result is not checked: only what lands on disk counts.
        Gunzip(w.file("in.gz"), target, false, [](TUnGZip& u) {
            u.OnNestedTarFile = [](const std::string&, bool& yes) { yes = true; };
        });
        // box may hold only target, and w only box and the archive.
        for (const auto& e : fs::directory_iterator(box)) EXPECT_EQ(e.path(), fs::path(target));
        for (const auto& e : fs::directory_iterator(w.path()))
            EXPECT_TRUE(e.path() == fs::path(box) || e.path() == fs::path(w.file("in.gz"))) << e.path();
        // No symlink may be made anywhere under the target.
        for (const auto& e : fs::recursive_directory_iterator(target)) EXPECT_FALSE(e.is_symlink()) << e.path();
        if (c.label == "nested tar") {
            // "fine" is four bytes, so 200 of them give 800.
            EXPECT_EQ(ReadFileBytes(target + "/ok.txt").size(), 800u);
        }
    }
}

TEST(UnGzipEscapes, AStoredNameThatIsNoPlainNameGivesWayToTheArchiveName) {
    const Bytes data = SampleData(100, 1);
    struct Case {
        std::string stored, archive, written;
        bool said;  // the run reports the replacement
    } cases[] = {
        {"../evil", "in.gz", "in", true},
        {"/abs/evil", "in.gz", "in", true},
        {"dir/name", "in.gz", "in", true},
        {"dir\\name", "in.gz", "in", true},
        {"C:evil", "in.gz", "in", true},
        {"..", "in.gz", "in", true},
        {".", "in.gz", "in", true},
        {"bad\nname", "in.gz", "in", true},
        {"../evil", "backup.tgz", "backup.tar", true},
        {"report.txt", "in.gz", "report.txt", false},
        {"..hidden-but-plain", "in.gz", "..hidden-but-plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " in " + c.archive);
        TempDir w;
        const std::string target = w.file("target");
        fs::create_directories(target);
        WriteFileBytes(w.file(c.archive), Member(data, 0x08, c.stored));
        const GzRun r = Gunzip(w.file(c.archive), target);
        EXPECT_EQ(r.Count, 1);
        EXPECT_TRUE(AllPass(r));
        EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), msg::InvalidFileName) > 0, c.said);
        EXPECT_EQ(ReadFileBytes(target + "/" + c.written), data);
        // Nothing else was made, inside the target or beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(target), {}), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(w.path()), {}), 2);
    }
}

// ---- writing ---------------------------------------------------------------

struct Sources {
    // Three sources: 300,000 compressible bytes, 50,000 random bytes and an empty file.
    TempDir d;
    Bytes text = SampleData(300000, 11);
    Bytes bin = RandomBytes(50000, 12);
    Sources() {
        fs::create_directories(d.file("src"));
        fs::create_directories(d.file("out"));
        WriteFileBytes(d.file("src/report.txt"), text);
        WriteFileBytes(d.file("src/photo.bin"), bin);
        WriteFileBytes(d.file("src/empty.dat"), {});
    }
};

template <class F>
int Gzip(const std::string& archive, const std::vector<std::string>& spec, F configure, std::vector<int>* errors = nullptr) {
    TGZip g;
    g.SetArchiveFile(archive);
    g.FileSpec = spec;
    g.DeleteOptions = doFinal;
    if (errors) g.OnError = [errors](const std::string&, const std::string&, const std::string&, int c) { errors->push_back(c); };
    configure(g);
    return g.Compress();
}

// A stored name is ISO 8859-1 by the format, but gzip and our writer store
// a file's own bytes, UTF-8 here: the lister and the extractor read both.
TEST(UnGzipNames, StoredNamesInUtf8OrLatin1AreReadAsText) {
    const Bytes data = SampleData(100, 2);
    // The name is UTF-8 text here. Three archives carry it: gzip -k's, the writer's, and a
    // hand-built member whose name is in Latin-1 bytes.
    const std::string text = "Größe déjà.txt";
    TempDir w;
    fs::create_directories(w.file("src"));
    fs::create_directories(w.file("ours"));
    WriteFileBytes(w.file("src/" + text), data);
    ASSERT_EQ(RunTool({"gzip", "-k", w.file("src/" + text)}), 0);
    fs::rename(w.file("src/" + text + ".gz"), w.file("gnu.gz"));
    // Our writer names each output after its source, beside the archive named.
    ASSERT_EQ(Gzip(w.file("ours/x.gz"), {w.file("src/" + text)}, [](TGZip&) {}), 1);
    ASSERT_EQ(std::distance(fs::directory_iterator(w.file("ours")), {}), 1);
    // The only file in ours is the writer's output; it moves to ours.gz beside the others.
    fs::rename(fs::directory_iterator(w.file("ours"))->path(), w.file("ours.gz"));
    WriteFileBytes(w.file("latin1.gz"), Member(data, 0x08, "Gr\xF6\xDF" "e d\xE9j\xE0.txt"));
    for (const char* archive : {"gnu.gz", "ours.gz", "latin1.gz"}) {
        SCOPED_TRACE(archive);
        // Listing and extraction must both give the UTF-8 name for every archive, with no errors.
        EXPECT_THAT(ListArchive(w.file(archive)).Names(), ::testing::ElementsAre(text));
        const std::string target = w.file(std::string("out-") + archive);
        fs::create_directories(target);
        const GzRun r = Gunzip(w.file(archive), target);
        EXPECT_EQ(r.Count, 1);
        EXPECT_THAT(r.Errors, ::testing::IsEmpty());
        EXPECT_THAT(Tree(target), ::testing::ElementsAre(::testing::Pair(text, data)));
    }
    // gzip -N gives back the stored bytes: the same name.
    fs::create_directories(w.file("peer"));
    fs::copy_file(w.file("ours.gz"), w.file("peer/ours.gz"));
    // gzip -dN deletes peer/ours.gz, so the folder ends with only the restored file.
    ASSERT_EQ(RunTool({"gzip", "-dN", w.file("peer/ours.gz")}), 0);
    EXPECT_THAT(Tree(w.file("peer")), ::testing::ElementsAre(::testing::Pair(text, data)));
}

TEST(GzipWriter, OutputsAreReadSilentlyByGzipPigzAndPython) {
    Sources s;
    const int n = Gzip(s.d.file("out/x.gz"), {s.d.file("src/*.*")}, [](TGZip&) {});
    EXPECT_EQ(n, 3);
    struct Out {
        std::string gz, source;
    } outs[] = {{"report.gz", "report.txt"}, {"photo.gz", "photo.bin"}, {"empty.gz", "empty.dat"}};
    for (const auto& o : outs) {
        SCOPED_TRACE(o.gz);
        const std::string gz = s.d.file("out/" + o.gz);
        EXPECT_EQ(RunTool({"gzip", "-t", gz}), 0);
        EXPECT_EQ(RunTool({"pigz", "-t", gz}), 0);
        ASSERT_EQ(RunToFile({"gzip", "-dc", gz}, s.d.file("peer.out")), 0);
        EXPECT_EQ(ReadFileBytes(s.d.file("peer.out")), ReadFileBytes(s.d.file("src/" + o.source)));
        // gzip -lN shows the stored name; Python reads the name field too.
        ASSERT_EQ(RunToFile({"gzip", "-lN", gz}, s.d.file("list.out")), 0);
        const Bytes list = ReadFileBytes(s.d.file("list.out"));
        EXPECT_NE(std::string(list.begin(), list.end()).find(o.source), std::string::npos);
        EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                           "import gzip,sys;assert gzip.open(sys.argv[1]).read()==open(sys.argv[2],'rb').read()",
                           gz, s.d.file("src/" + o.source)}),
                  0);
        // The header time is the source's, and so is the output's date.
        struct stat src {}, out {};
        ASSERT_EQ(::stat(s.d.file("src/" + o.source).c_str(), &src), 0);
        ASSERT_EQ(::stat(gz.c_str(), &out), 0);
        const Bytes head = ReadFileBytes(gz);
        // Header bytes 4..7 hold the mtime.
        EXPECT_EQ(int64_t(GetLE32(head.data() + 4)), int64_t(src.st_mtime));
        EXPECT_EQ(out.st_mtime, src.st_mtime);
    }
}

TEST(GzipWriter, EmptySourceGivesADeflateMemberWithTheEmptyFinalBlock) {
    Sources s;
    ASSERT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/empty.dat")}, [](TGZip&) {}), 1);
    const Bytes gz = ReadFileBytes(s.d.file("out/empty.gz"));
    const std::string name = "empty.dat";
    // 10 header bytes, "empty.dat" and its zero (10), 2 bytes of deflate data and the 8-byte
    // trailer: 30 in all.
    ASSERT_EQ(gz.size(), 10 + name.size() + 1 + 2 + 8);
    // Method 8, and only the name flag 0x08.
    EXPECT_EQ(gz[2], 8);
    EXPECT_EQ(gz[3], 0x08);
    const size_t data = 10 + name.size() + 1;
    // 03 00 is a final fixed-Huffman block holding only its end code; the CRC and size of empty
    // data are both 0.
    EXPECT_EQ(gz[data], 0x03);
    EXPECT_EQ(gz[data + 1], 0x00);
    EXPECT_EQ(GetLE32(gz.data() + data + 2), 0u);
    EXPECT_EQ(GetLE32(gz.data() + data + 6), 0u);
}

TEST(GzipWriter, InMemoryOutputIsByteIdenticalToTempFileOutput) {
    Sources s;
    fs::create_directories(s.d.file("mem"));
    // For three deflate levels, the temporary-file route and cmInMemory must give the same bytes.
    for (TDeflateType level : {dtDeflateF, dtDeflateN, dtDeflateX}) {
        ASSERT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.txt")},
                       [&](TGZip& g) {
                           g.DeflateType = level;
                           // ConfirmOverwrites off lets each pass replace the outputs of the pass
                           // before.
                           g.ConfirmOverwrites = false;
                       }),
                  1);
        ASSERT_EQ(Gzip(s.d.file("mem/x.gz"), {s.d.file("src/report.txt")},
                       [&](TGZip& g) {
                           g.DeflateType = level;
                           g.ConfirmOverwrites = false;
                           g.CompressionMethod = cmInMemory;
                       }),
                  1);
        EXPECT_EQ(ReadFileBytes(s.d.file("out/report.gz")), ReadFileBytes(s.d.file("mem/report.gz")));
        // And our own reader gives the source back.
        const GzRun r = Gunzip(s.d.file("mem/report.gz"), s.d.file("mem"));
        EXPECT_TRUE(AllPass(r));
        EXPECT_EQ(ReadFileBytes(s.d.file("mem/report.txt")), s.text);
    }
}

TEST(GzipWriter, ExtensionRules) {
    Sources s;
    // exNone with the archive in the sources' folder: the output would be
    // the source itself, so it gets the default extension.
    ASSERT_EQ(Gzip(s.d.file("src/x.gz"), {s.d.file("src/photo.bin")}, [](TGZip& g) { g.Extension = exNone; }), 1);
    // photo.bin itself is untouched, and the output takes .gz instead.
    EXPECT_TRUE(FileExists(s.d.file("src/photo.gz")));
    EXPECT_EQ(ReadFileBytes(s.d.file("src/photo.bin")), s.bin);
    // exUnderScore puts _ in place of the extension's last character: report.txt gives report.tx_.
    ASSERT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.txt")}, [](TGZip& g) { g.Extension = exUnderScore; }),
              1);
    EXPECT_TRUE(FileExists(s.d.file("out/report.tx_")));
    // In another folder exNone keeps the source's own name, photo.bin.
    ASSERT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/photo.bin")}, [](TGZip& g) { g.Extension = exNone; }), 1);
    EXPECT_TRUE(FileExists(s.d.file("out/photo.bin")));
}

TEST(GzipWriter, TwoSourcesMappingToOneOutputWriteOnlyTheFirst) {
    Sources s;
    WriteFileBytes(s.d.file("src/report.doc"), SampleData(1000, 99));
    std::vector<int> errors;
    std::map<std::string, bool> ends;
    // report.txt and report.doc both map to report.gz. One of them is refused with ErrorCreating,
    // so one file is written and out/report.gz stays a valid gzip.
    const int n = Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.*")}, [&](TGZip& g) {
        g.OnEnd = [&](const std::string& f, bool pass) { ends[f] = ends.count(f) ? ends[f] && pass : pass; };
    }, &errors);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(errors, std::vector<int>{msg::ErrorCreating});
    ASSERT_EQ(RunTool({"gzip", "-t", s.d.file("out/report.gz")}), 0);
}

// Sources of one name in two folders map to one output: the first one's
// stays, the other is refused, and the message names whose output it is.
TEST(GzipWriter, SameNamedSourcesInTwoFoldersKeepTheFirstOutputAndSayWhose) {
    TempDir d;
    fs::create_directories(d.file("out"));
    const std::map<std::string, std::string> texts = {{"a.txt", "top"}, {"sub/a.txt", "nested"}};
    for (const auto& [name, text] : texts) {
        fs::create_directories(fs::path(d.file("src/" + name)).parent_path());
        WriteFileText(d.file("src/" + name), text);
    }
    struct Error {
        std::string file, extended;
        int code;
    };
    std::vector<Error> errors;
    // The order in which the run takes the two sources is not fixed by the test, so the checks go
    // by begun rather than by a set order.
    std::vector<std::string> begun;  // the stored names, in the order they came
    TGZip g;
    g.SetArchiveFile(d.file("out/x.gz"));
    g.FileSpec = {d.file("src/*.txt")};
    g.RecurseDirs = true;
    // EntryStoredName is read inside OnBegin, where it holds the stored name of the source at
    // hand.
    g.OnBegin = [&](const std::string&, int, bool&) { begun.push_back(g.EntryStoredName); };
    g.OnError = [&](const std::string& f, const std::string& x, const std::string&, int c) {
        errors.push_back({f, x, c});
    };
    EXPECT_EQ(g.Compress(), 1);
    ASSERT_EQ(std::set<std::string>(begun.begin(), begun.end()), (std::set<std::string>{"a.txt", "sub/a.txt"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, msg::ErrorCreating);
    // The refused source is the second one begun, and its message names the first one's stored
    // name.
    EXPECT_EQ(errors[0].file, d.file("src/" + begun[1]));
    EXPECT_EQ(errors[0].extended, "a.gz was written from " + begun[0] + " earlier in this run");
    ASSERT_EQ(RunToFile({"gzip", "-dc", d.file("out/a.gz")}, d.file("peer.out")), 0);
    const Bytes first = ReadFileBytes(d.file("peer.out"));
    EXPECT_EQ(std::string(first.begin(), first.end()), texts.at(begun[0]));
    EXPECT_THAT(ListArchive(d.file("out/a.gz")).Names(), ::testing::ElementsAre(begun[0]));
}

TEST(GzipWriter, ExistingOutputsAreAskedAboutAndKeptWithoutAnAnswer) {
    Sources s;
    WriteFileText(s.d.file("out/report.gz"), "old");
    std::vector<int> errors;
    // Without an OnFileExists handler an existing output is kept, nothing is written, and
    // EventNotAssigned is reported.
    EXPECT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.txt")}, [](TGZip&) {}, &errors), 0);
    EXPECT_EQ(errors, std::vector<int>{msg::EventNotAssigned});
    EXPECT_EQ(ReadFileBytes(s.d.file("out/report.gz")), Bytes({'o', 'l', 'd'}));

    bool endPass = false;
    // With omSkip still no file is written, yet the entry's OnEnd passes.
    EXPECT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.txt")}, [&](TGZip& g) {
        g.OnFileExists = [](const std::string&, TDateTime, TOverwriteMode& m) { m = omSkip; };
        g.OnEnd = [&](const std::string&, bool pass) { endPass = pass; };
    }), 0);
    EXPECT_TRUE(endPass);
    EXPECT_EQ(ReadFileBytes(s.d.file("out/report.gz")), Bytes({'o', 'l', 'd'}));

    // With omOverwrite the output is written and takes the old file's place.
    EXPECT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.txt")}, [&](TGZip& g) {
        g.OnFileExists = [](const std::string&, TDateTime, TOverwriteMode& m) { m = omOverwrite; };
    }), 1);
    EXPECT_EQ(RunTool({"gzip", "-t", s.d.file("out/report.gz")}), 0);
    // Replaced by rename: no temporary file is left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(s.d.file("out"))) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(GzipWriter, MoveDeletesASourceOnlyOnceItsMemberIsWritten) {
    Sources s;
    // With swMove the source is gone, and the output decompresses to its bytes.
    EXPECT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.txt")}, [](TGZip& g) { g.Switch = swMove; }), 1);
    EXPECT_FALSE(FileExists(s.d.file("src/report.txt")));
    ASSERT_EQ(RunToFile({"gzip", "-dc", s.d.file("out/report.gz")}, s.d.file("peer.out")), 0);
    EXPECT_EQ(ReadFileBytes(s.d.file("peer.out")), s.text);

    // An output folder that cannot take the file: the source stays.
    if (::geteuid() != 0) {
        fs::create_directories(s.d.file("ro"));
        ::chmod(s.d.file("ro").c_str(), 0555);
        EXPECT_EQ(Gzip(s.d.file("ro/x.gz"), {s.d.file("src/photo.bin")}, [](TGZip& g) { g.Switch = swMove; }), 0);
        EXPECT_TRUE(FileExists(s.d.file("src/photo.bin")));
        ::chmod(s.d.file("ro").c_str(), 0755);
    }
    std::vector<int> errors;
    // An archive in a folder that does not exist: the run reports an error, writes nothing and
    // keeps the source.
    EXPECT_EQ(Gzip(s.d.file("nowhere/x.gz"), {s.d.file("src/photo.bin")}, [](TGZip& g) { g.Switch = swMove; }, &errors),
              0);
    EXPECT_FALSE(errors.empty());
    EXPECT_TRUE(FileExists(s.d.file("src/photo.bin")));
}

TEST(GzipDates, HeaderTimesFollowTheZoneRulesAcrossSummerTime) {
    // Berlin is one hour ahead of UTC in winter and two in summer. The reported FileDate is local
    // time, while the header keeps the UTC seconds.
    ZoneScope zone("Europe/Berlin");
    Sources s;
    // 2023-07-01 12:00 UTC is 14:00 in Berlin; 2023-01-15 12:00 UTC is 13:00.
    struct Case {
        int64_t utc;
        int hour;
    } cases[] = {{1688212800, 14}, {1673784000, 13}};
    for (const auto& c : cases) {
        // Both access and modification times are set to the case's instant.
        struct timespec ts[2] = {{time_t(c.utc), 0}, {time_t(c.utc), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, s.d.file("src/report.txt").c_str(), ts, 0), 0);
        TDateTime reported = 0;
        ASSERT_EQ(Gzip(s.d.file("out/x.gz"), {s.d.file("src/report.txt")}, [&](TGZip& g) {
            g.ConfirmOverwrites = false;
            // Current() is filled before each OnRead, so FileDate is read there.
            g.OnRead = [&](int64_t, int) { reported = g.Current().FileDate; };
        }), 1);
        // A TDateTime's fraction is the time of day, so the fraction times 24 gives the hour: 14
        // in the summer case, 13 in the winter one.
        const double hours = (reported - std::floor(reported)) * 24.0;
        EXPECT_NEAR(hours, c.hour, 1e-6);
        const Bytes gz = ReadFileBytes(s.d.file("out/report.gz"));
        EXPECT_EQ(int64_t(GetLE32(gz.data() + 4)), c.utc);
        // Extracted again, the file has the same instant.
        const GzRun r = Gunzip(s.d.file("out/report.gz"), s.d.file("out"));
        EXPECT_TRUE(AllPass(r));
        struct stat st {};
        ASSERT_EQ(::stat(s.d.file("out/report.txt").c_str(), &st), 0);
        // The extracted file's modification time is the same UTC instant as the source's.
        EXPECT_EQ(st.st_mtime, c.utc);
    }
}

}  // namespace gzip_test
}  // namespace telvo::arc::test
