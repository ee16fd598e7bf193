/*
 * Checks the archive lister end to end by building archives on disk, then calling ListArchive and
 * comparing the returned Listing's kind, names, sizes, CRCs, offsets, volumes, totals and error
 * codes with the known input. Archives come either from external packers run through RunTool or
 * from bytes assembled with Builder, for kinds no installed tool writes and for corrupt headers.
 * ListArchive takes an optional callback that configures the TArcLister before the walk, mostly by
 * installing event handlers such as OnNextVolume, OnCorruptZipHeader or OnGetZipLastDisk that
 * accept or refuse a prompt. Drive information comes from a shared provider set with
 * SetDriveInfoProvider, so tests that install a fake reset it to null before later listings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "archive/engine/messages.h"
#include "fixtures.h"
#include "archive/engine/tests/kindtype.h"

namespace telvo::arc::test {
namespace lister_test {

using ::testing::Contains;
using ::testing::Not;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// CRC-32 over the whole buffer, the value the lister is expected to report for an entry holding
// these bytes.
uint32_t Crc(const Bytes& b) { return Crc32Of(b.data(), b.size()); }

// A small tree: a text file, a binary file in a folder and an empty folder.
struct Tree {
    // Every file of the tree lives under dir's "src" folder, and archives are written beside it in
    // dir.
    TempDir dir;
    // Later tests rely on a.txt being exactly 5000 bytes, for example the 5700-byte total with
    // b.bin.
    Bytes text = SampleData(5000, 3);
    Bytes bin = RandomBytes(700, 9);
    Tree() {
        // Creating "src/sub" also creates "src"; "src/empty" is left without files so it only
        // shows up as a folder entry.
        std::filesystem::create_directories(dir.file("src/sub"));
        std::filesystem::create_directories(dir.file("src/empty"));
        WriteFileBytes(dir.file("src/a.txt"), text);
        WriteFileBytes(dir.file("src/sub/b.bin"), bin);
    }
};

TEST(Lister, InfoZipArchiveListsEntriesWithTheirFields) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    // The tool runs inside "src", so the stored names are relative ("a.txt", "sub/b.bin") rather
    // than starting with "src/".
    ASSERT_EQ(RunTool({"zip", "-r", "-q", zip, "a.txt", "sub", "empty"}, t.dir.file("src")), 0);

    Listing r = ListArchive(zip);
    ASSERT_TRUE(r.Result);
    EXPECT_EQ(r.Kind, KindType("ZIP"));
    EXPECT_TRUE(r.Errors.empty());
    // zip stored "sub/" and "empty/" as well, but by default folder entries are left out of the
    // listing.
    EXPECT_THAT(r.Names(), UnorderedElementsAre("a.txt", "sub/b.bin"));
    const Listed* a = r.Find("a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Unpacked, 5000);
    // Method 8 compresses the repetitive sample data, so the packed size must come out below the
    // 5000 unpacked bytes.
    EXPECT_LT(a->Packed, 5000);
    EXPECT_EQ(a->Crc, Crc(t.text));
    EXPECT_EQ(a->Method, 8);
    const Listed* b = r.Find("sub/b.bin");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Crc, Crc(t.bin));
    EXPECT_EQ(b->Unpacked, 700);
    EXPECT_EQ(r.NumFiles, 2);
    // 5000 bytes of a.txt plus 700 of b.bin.
    EXPECT_EQ(r.TotalUnpacked, 5700);
    EXPECT_EQ(r.TotalPacked, a->Packed + b->Packed);
    // FileNum counts the listed entries from 1, so the last of two files carries 2.
    EXPECT_EQ(r.Entries.back().FileNum, 2);

    // Each reported offset is where the entry's local header stands.
    const Bytes raw = ReadFileBytes(zip);
    // Offset is an absolute file position: the four little-endian bytes found there must be the
    // local header signature.
    for (const auto& e : r.Entries) EXPECT_EQ(GetLE32(raw.data() + e.Offset), LOCAL_SIG) << e.Name;

    // Folders appear, with a trailing slash, only when asked for, and count then.
    Listing d = ListArchive(zip, [](TArcLister& l) { l.ShowEmptyDirs = true; });
    // With ShowEmptyDirs set, both the folder that holds a file and the empty one are listed with
    // a trailing slash.
    EXPECT_THAT(d.Names(), UnorderedElementsAre("a.txt", "sub/", "sub/b.bin", "empty/"));
    // NumFiles now counts the two folders too, while the unpacked total stays 5700 because folders
    // add no bytes.
    EXPECT_EQ(d.NumFiles, 4);
    EXPECT_EQ(d.TotalUnpacked, 5700);
}

// A failure that is no archive error (here the window's handler) ends the
// listing with an error report instead of a silent false.
TEST(Lister, AFailingHandlerIsReported) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-r", "-q", zip, "a.txt", "sub"}, t.dir.file("src")), 0);
    Listing r = ListArchive(zip, [](TArcLister& l) {
        // The exception leaves the handler and is turned into a single UnknownError report with
        // Result false.
        l.OnReadFile = [](const std::string&) { throw std::runtime_error("list view gone"); };
    });
    EXPECT_FALSE(r.Result);
    EXPECT_THAT(r.Errors, ElementsAre(msg::UnknownError));
    // The lister is free for the next listing.
    EXPECT_TRUE(ListArchive(zip).Result);
}

TEST(Lister, MasksAndExclusions) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-r", "-q", zip, "a.txt", "sub"}, t.dir.file("src")), 0);
    // One masks case: include masks, exclude masks, whether masks reach into folders, and the
    // names expected in archive order.
    struct Case {
        std::vector<std::string> spec, exclude;
        bool recurse;
        std::vector<std::string> expected;
    } cases[] = {
        {{"*.bin"}, {}, true, {"sub/b.bin"}},
        {{"*.bin"}, {}, false, {}},
        {{"sub/*"}, {}, false, {"sub/b.bin"}},
        {{"*"}, {"*.txt"}, true, {"sub/b.bin"}},
        {{"A.TXT"}, {}, true, {"a.txt"}},
        {{}, {}, true, {"a.txt", "sub/b.bin"}},
    };
    for (const auto& c : cases) {
        int excluded = 0;
        Listing r = ListArchive(zip, [&](TArcLister& l) {
            l.FileSpec = c.spec;
            l.ExcludeSpec = c.exclude;
            l.RecurseDirs = c.recurse;
            // Counts the files an exclusion removed; only the "*.txt" case removes one, a.txt.
            l.OnExcludeFile = [&](const std::string&) { ++excluded; };
        });
        EXPECT_EQ(r.Names(), c.expected) << (c.spec.empty() ? "" : c.spec[0]);
        EXPECT_EQ(excluded, c.exclude.empty() ? 0 : 1);
        EXPECT_EQ(r.NumFiles, int(c.expected.size()));
    }
}

TEST(Lister, StubInFrontShiftsOffsetsAndCommentsAreRead) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    // Without -r only a.txt is stored, giving exactly one entry.
    ASSERT_EQ(RunTool({"zip", "-q", zip, "a.txt"}, t.dir.file("src")), 0);
    // Python's zipfile reopens the archive in append mode and rewrites it with an entry comment
    // and an archive comment.
    ASSERT_EQ(RunTool({"python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'a')\n"
                       "z.getinfo('a.txt').comment=b'hello entry'\n"
                       "z.comment=b'archive note'\n"
                       "z.close()\n",
                       zip}),
              0);
    // A 4096-byte stub beginning with "MZ" is put in front of the zip bytes, so every zip position
    // moves by 4096.
    Bytes stub(4096, 0x90);
    stub[0] = 'M';
    stub[1] = 'Z';
    Bytes zipBytes = ReadFileBytes(zip);
    Bytes all = stub;
    all.insert(all.end(), zipBytes.begin(), zipBytes.end());
    const std::string sfx = t.dir.file("t.exe");
    WriteFileBytes(sfx, all);

    Listing r = ListArchive(sfx);
    ASSERT_EQ(r.Entries.size(), 1u);
    EXPECT_EQ(r.Kind, KindType("ZIP SFX"));
    // The first local header stood at 0 inside the zip and is reported at 4096, counted from the
    // start of the whole file.
    EXPECT_EQ(r.Entries[0].Offset, 4096);
    // The entry comment comes from the central directory record that Python rewrote.
    EXPECT_EQ(r.Entries[0].Comment, "hello entry");
    EXPECT_EQ(r.Entries[0].Crc, Crc(t.text));
}

TEST(Lister, EncryptedEntriesReportDataWithoutTheCipherHeader) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    // -P encrypts the entry, which puts a 12-byte cipher header before its data.
    ASSERT_EQ(RunTool({"zip", "-q", "-P", "secret", zip, "a.txt"}, t.dir.file("src")), 0);
    Listing r = ListArchive(zip);
    ASSERT_EQ(r.Entries.size(), 1u);
    EXPECT_TRUE(r.Entries[0].Encrypted);
    const Bytes raw = ReadFileBytes(zip);
    // Offset 18 of the first local header holds its compressed size, which includes the cipher
    // header.
    const uint32_t stored = GetLE32(raw.data() + 18);
    // Packed is the stored size less the 12 header bytes.
    EXPECT_EQ(r.Entries[0].Packed, int64_t(stored) - 12);

    // A stored size under 12 cannot hold a cipher header and is kept.
    Bytes patched = raw;
    // With no archive comment the end record is the last 22 bytes, and its field at 16 is the
    // central directory's offset.
    const size_t cd = GetLE32(raw.data() + raw.size() - 22 + 16);
    // Offset 20 of the central header is the compressed size; 11 is too small to hold the 12-byte
    // cipher header.
    PutLE32(patched.data() + cd + 20, 11);
    WriteFileBytes(t.dir.file("p.zip"), patched);
    Listing p = ListArchive(t.dir.file("p.zip"));
    ASSERT_EQ(p.Entries.size(), 1u);
    // The size is reported as stored rather than reduced to a negative value.
    EXPECT_EQ(p.Entries[0].Packed, 11);
}

TEST(Lister, UnicodeNamesAndZip64FromOtherPrograms) {
    TempDir d;
    // The name is written as raw UTF-8 bytes so it does not depend on the source file's encoding.
    const std::string name = "gr\xC3\xBC\xC3\x9F" "e.txt";  // "grüße.txt"
    WriteFileText(d.file(name), "hello");
    // Writes u.zip with the UTF-8 name and a stored 10-byte big.bin, allowing Zip64 records, and
    // also writes c.zip with one empty entry, which this test does not list.
    ASSERT_EQ(RunTool({"python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w',allowZip64=True)\n"
                       "z.write(sys.argv[2],sys.argv[2].split('/')[-1])\n"
                       "i=zipfile.ZipInfo('big.bin');z.writestr(i,b'x'*10,compress_type=0)\n"
                       "z.close()\n"
                       "zipfile.ZipFile(sys.argv[3],'w').writestr('cp.txt',b'')\n",
                       d.file("u.zip"), d.file(name), d.file("c.zip")}),
              0);
    Listing r = ListArchive(d.file("u.zip"));
    // ElementsAre also checks archive order: the Unicode name first, then big.bin.
    EXPECT_THAT(r.Names(), ElementsAre(name, "big.bin"));
    // Zip64 records written by 7z: sizes come from the extra field.
    ASSERT_EQ(RunTool({"7z", "a", "-tzip", "-mx=0", d.file("z.zip"), d.file(name)}), 0);
    Listing z = ListArchive(d.file("z.zip"));
    ASSERT_EQ(z.Entries.size(), 1u);
    EXPECT_EQ(z.Entries[0].Unpacked, 5);
}

TEST(Lister, ZipWithoutCentralDirectoryAsksAndReadsLocalHeaders) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", zip, "a.txt", "sub"}, t.dir.file("src")), 0);
    Bytes raw = ReadFileBytes(zip);
    // Reads the central directory offset from the end record; cutting the file there keeps only
    // local headers and data.
    const size_t cd = GetLE32(raw.data() + raw.size() - 22 + 16);
    raw.resize(cd);
    WriteFileBytes(t.dir.file("cut.zip"), raw);

    // No OnCorruptZipHeader handler: EventNotAssigned is reported, yet the walk still goes on over
    // the local headers.
    Listing noEvent = ListArchive(t.dir.file("cut.zip"));
    EXPECT_THAT(noEvent.Errors, Contains(msg::EventNotAssigned));
    // The walk over local headers also yields the "sub/" folder entry, though ShowEmptyDirs is
    // left unset.
    EXPECT_THAT(noEvent.Names(), ElementsAre("a.txt", "sub/", "sub/b.bin"));
    EXPECT_EQ(noEvent.Find("sub/b.bin")->Crc, Crc(t.bin));

    bool asked = false;
    Listing refused = ListArchive(t.dir.file("cut.zip"), [&](TArcLister& l) {
        // flags is a bit set indexed by header kind; only local headers were found, and cancel
        // arrives true, so a handler that leaves it unchanged refuses.
        l.OnCorruptZipHeader = [&](THeaderTypeState flags, bool& cancel) {
            asked = true;
            EXPECT_TRUE(flags & (1 << htLocal));
            EXPECT_FALSE(flags & (1 << htCentral));
            EXPECT_TRUE(cancel);
        };
    });
    EXPECT_TRUE(asked);
    // The refusal lists nothing, but the totals are still reported.
    EXPECT_TRUE(refused.Entries.empty());
    EXPECT_TRUE(refused.Totals);
}

TEST(Lister, SplitSetNamesTheVolumeOfEachEntry) {
    TempDir d;
    WriteFileBytes(d.file("one.bin"), RandomBytes(150000, 1));
    WriteFileBytes(d.file("two.bin"), RandomBytes(150000, 2));
    // Splitting at 64k turns the 300000 random bytes into several parts, set.z01 first and set.zip
    // last.
    ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "set.zip", "one.bin", "two.bin"}, d.path()), 0);
    ASSERT_TRUE(std::filesystem::exists(d.file("set.z01")));
    Listing r = ListArchive(d.file("set.zip"));
    EXPECT_EQ(r.Kind, KindType("Zip MVol"));
    ASSERT_EQ(r.Entries.size(), 2u);
    // Volume names the full path of the part holding the entry's local header.
    EXPECT_EQ(r.Entries[0].Volume, d.file("set.z01"));
    EXPECT_EQ(r.Entries[0].Unpacked, 150000);
    // 150000 random bytes cannot fit in one 64k part, so the second entry starts in a later part.
    EXPECT_NE(r.Entries[1].Volume, d.file("set.z01"));
}

// Other kinds made by the Debian tools.
TEST(Lister, KindsMadeByOtherTools) {
    Tree t;
    const std::string src = t.dir.file("src");
    struct Case {
        std::string file;
        std::vector<std::string> argv;
        TArcType kind;
        std::vector<std::string> names;
    } cases[] = {
        {"a.txt.gz", {"sh", "-c", "gzip -9 -N -c a.txt > ../a.txt.gz"}, KindType("GZip"), {"a.txt"}},
        {"a.Z", {"sh", "-c", "compress -c a.txt > ../a.Z"}, KindType("GZip"), {"a"}},
        {"t.tar", {"tar", "cf", "../t.tar", "a.txt", "sub"}, KindType("TAR"), {"a.txt", "sub/b.bin"}},
        {"t.arj", {"arj", "a", "-r", "-y", "../t.arj", "a.txt", "sub/b.bin"}, KindType("ARJ"), {"a.txt", "sub/b.bin"}},
        {"t.cab", {"gcab", "-c", "../t.cab", "a.txt", "sub/b.bin"}, KindType("CAB"), {"a.txt", "sub/b.bin"}},
        {"t.uue", {"sh", "-c", "uuencode a.txt a.txt > ../t.uue"}, KindType("UUE"), {"a.txt"}},
        {"t.jar", {"zip", "-q", "-r", "../t.jar", "a.txt"}, KindType("Java JAR"), {"a.txt"}},
    };
    // Each tool runs inside "src" and writes its archive one level up, in t.dir.
    for (const auto& c : cases) {
        ASSERT_EQ(RunTool(c.argv, src), 0) << c.file;
        Listing r = ListArchive(t.dir.file(c.file));
        EXPECT_EQ(r.Kind, c.kind) << c.file;
        EXPECT_EQ(r.Names(), c.names) << c.file;
        EXPECT_TRUE(r.Errors.empty()) << c.file;
        EXPECT_EQ(r.NumFiles, int(c.names.size())) << c.file;
        // A UUE file is listed with the whole file size as both its packed and unpacked size.
        if (c.kind == KindType("UUE")) {
            const int64_t size = int64_t(std::filesystem::file_size(t.dir.file(c.file)));
            EXPECT_EQ(r.TotalPacked, size);
            EXPECT_EQ(r.TotalUnpacked, size);
        } else if (!r.Entries.empty() && c.file != "a.Z") {
            const Listed& first = r.Entries[0];
            EXPECT_EQ(first.Unpacked, 5000) << c.file;
            // TAR and CAB entries are not checked against a CRC here.
            if (c.kind != KindType("TAR") && c.kind != KindType("CAB")) {
                EXPECT_EQ(first.Crc, Crc(t.text)) << c.file;
            }
        }
    }
}

TEST(Lister, ArjVolumeSetListsEachEntryOnceWithItsWholeSize) {
    TempDir d;
    WriteFileBytes(d.file("big.bin"), RandomBytes(120000, 3));
    WriteFileText(d.file("s.txt"), "small");
    // -v50K splits the 120000 random bytes over several volumes, the second being t.a01.
    ASSERT_EQ(RunTool({"arj", "a", "-v50K", "-y", "t.arj", "big.bin", "s.txt"}, d.path()), 0);
    ASSERT_TRUE(std::filesystem::exists(d.file("t.a01")));
    std::vector<int> volumes;
    Listing r = ListArchive(d.file("t.arj"), [&](TArcLister& l) {
        // The handler may change the volume name through the reference; here it only records the
        // ids and refuses a missing volume.
        l.OnNextVolume = [&](std::string&, int id, bool exists, bool& cancel) {
            volumes.push_back(id);
            EXPECT_TRUE(exists);
            cancel = !exists;
        };
    });
    EXPECT_THAT(r.Names(), ElementsAre("big.bin", "s.txt"));
    ASSERT_EQ(r.Entries.size(), 2u);
    // big.bin is listed once with its whole size even though its data runs over several volumes;
    // 120000 plus the 5 bytes of "small" gives 120005.
    EXPECT_EQ(r.Entries[0].Unpacked, 120000);
    EXPECT_EQ(r.TotalUnpacked, 120005);
    EXPECT_EQ(r.NumFiles, 2);
    EXPECT_FALSE(volumes.empty());

    // A refused volume ends the walk.
    Listing refused = ListArchive(d.file("t.arj"), [&](TArcLister& l) {
        // Refusing the first request ends the walk with UserCanceled and no entries at all, since
        // big.bin continues past the first volume.
        l.OnNextVolume = [](std::string&, int, bool, bool& cancel) { cancel = true; };
    });
    EXPECT_TRUE(refused.Entries.empty());
    EXPECT_THAT(refused.Errors, Contains(msg::UserCanceled));
}

// arj skips any number of extended headers, and so does the walk; the
// rewritten archives pass arj's own test first.
TEST(Lister, ArjExtendedHeadersAreSkippedWhateverTheirNumber) {
    TempDir d;
    WriteFileBytes(d.file("a.txt"), SampleData(5000, 3));
    WriteFileText(d.file("s.txt"), "small");
    ASSERT_EQ(RunTool({"arj", "a", "-y", "plain.arj", "a.txt", "s.txt"}, d.path()), 0);
    const Listing plain = ListArchive(d.file("plain.arj"));
    ASSERT_THAT(plain.Names(), ElementsAre("a.txt", "s.txt"));
    const std::vector<std::vector<std::string>> cases = {
        {"one"},
        {"first extended header", "second"},
        {"third one", "of", "three"},
    };
    for (const auto& exts : cases) {
        SCOPED_TRACE(exts.size());
        // Each case inserts one, two or three extended headers carrying the given strings into the
        // otherwise unchanged plain archive.
        WriteFileBytes(d.file("x.arj"), WithArjExtHeaders(ReadFileBytes(d.file("plain.arj")), exts));
        // arj's own test must accept the rewritten file before the lister's result counts.
        ASSERT_EQ(RunTool({"sh", "-c", "arj t x.arj > /dev/null"}, d.path()), 0);
        const Listing r = ListArchive(d.file("x.arj"));
        EXPECT_EQ(r.Kind, KindType("ARJ"));
        EXPECT_TRUE(r.Errors.empty());
        // The extended headers must change nothing: the same names, sizes and CRCs as the plain
        // archive.
        ASSERT_EQ(r.Names(), plain.Names());
        for (size_t i = 0; i < r.Entries.size(); ++i) {
            EXPECT_EQ(r.Entries[i].Unpacked, plain.Entries[i].Unpacked);
            EXPECT_EQ(r.Entries[i].Packed, plain.Entries[i].Packed);
            EXPECT_EQ(r.Entries[i].Crc, plain.Entries[i].Crc);
        }
    }
}

// Hand-made archives of the kinds no Debian tool writes.
Bytes AceArchive() {
    Builder b;
    // Main header with the "**ACE**" signature and no entries of its own.
    b.u16(0).u16(26).u8(0).u16(0).str("**ACE**").u8(20).u8(20).u8(2).u8(0).u32(0).zeros(8);
    const std::string name = "ace.txt";
    const std::string data = "ACEDATA!!";
    // Entry header size is 31 plus the name length; the packed size is the 9 data bytes and the
    // unpacked size is 20, the firstSize checked later.
    b.u16(0).u16(31 + uint32_t(name.size())).u8(1).u16(0).u32(uint32_t(data.size())).u32(20);
    // 0xCAFEBABE is the CRC HandMadeKinds expects to read back.
    b.u32(0x5A210000).u32(0x20).u32(0xCAFEBABE).u8(0).u8(3).u16(0).u16(0).u16(uint32_t(name.size()));
    b.str(name).str(data);
    return b.b;
}
// One ACE volume: main header, then entries (name, packed bytes, flags).
Bytes AceVolume(const std::vector<std::tuple<std::string, std::string, uint16_t, uint32_t>>& entries) {
    Builder b;
    b.u16(0).u16(26).u8(0).u16(0).str("**ACE**").u8(20).u8(20).u8(2).u8(0).u32(0).zeros(8);
    for (const auto& [name, data, flags, unpacked] : entries) {
        // The spanning test marks the first part of an entry with 0x2000 and its continuation with
        // 0x1000, each carrying the whole unpacked size.
        b.u16(0).u16(31 + uint32_t(name.size())).u8(1).u16(flags).u32(uint32_t(data.size())).u32(unpacked);
        b.u32(0x5A210000).u32(0x20).u32(0x1234).u8(0).u8(3).u16(0).u16(0).u16(uint32_t(name.size()));
        b.str(name).str(data);
    }
    return b.b;
}

Bytes RarArchive() {
    Builder b;
    b.str(std::string("Rar!\x1a\x07\x00", 7));
    // Main header, 13 bytes long, then one file header and an end header.
    b.u16(0).u8(0x73).u16(0).u16(13).zeros(6);
    // The name uses a backslash and is expected back as "dir/r.txt".
    const std::string name = "dir\\r.txt";
    // Packed and unpacked sizes are both 4, the length of "rar!", and 0x12345678 is the CRC
    // checked in HandMadeKinds.
    b.u16(0).u8(0x74).u16(0x8000).u16(32 + uint32_t(name.size())).u32(4).u32(4).u8(2).u32(0x12345678);
    b.u32(0x5A210000).u8(29).u8(0x30).u16(uint32_t(name.size())).u32(0x20).str(name).str("rar!");
    b.u16(0).u8(0x7B).u16(0x4000).u16(7);
    return b.b;
}
Bytes BhArchive() {
    Builder b;
    const std::string name = "bh.txt";
    // One entry: 3 packed and 3 unpacked bytes followed by the 0xABCD1234 CRC.
    b.str("BH\x05\x07").u16(33).u8(0).u8(20).u8(20).u8(0).u8(0).u32(0x5A210000).u32(3).u32(3);
    b.u32(0xABCD1234).u32(0x20).u16(0).u16(uint32_t(name.size())).u16(0).str(name).str("bh!");
    return b.b;
}
Bytes HaArchive() {
    Builder b;
    // One entry of 5 packed and 5 unpacked bytes with CRC 0x11223344.
    b.str("HA").u16(1).u8(0x20).u32(5).u32(5).u32(0x11223344).u32(1000000000);
    // The NUL-ended path "path" and name "ha.txt" are joined into "path/ha.txt"; the 5 data bytes
    // are "hello".
    b.str("path").u8(0).str("ha.txt").u8(0).u8(1).u8(2).str("hello").zeros(4);
    return b.b;
}
Bytes ArcArchive(uint8_t marker2) {
    Builder b;
    // marker2 is the byte after 0x1A: 2 is expected to list as ARC and 10 as PAK; names fill fixed
    // 13-byte fields.
    b.u8(0x1A).u8(marker2).fixed("ARC.TXT", 13).u32(4).u16(0x5A21).u16(0).u16(0x1234).u32(4).str("arc!");
    b.u8(0x1A).u8(marker2).fixed("TWO.TXT", 13).u32(2).u16(0x5A21).u16(0).u16(0x4321).u32(2).str("2!");
    // A marker followed by a zero type byte ends the entries.
    b.u8(0x1A).u8(0).zeros(4);
    return b.b;
}
Bytes LhaArchive() {
    Builder b;
    // Level 0, stored.
    const std::string n0 = "L0.TXT";
    // Level-0 header: its length byte is 22 plus the name length, and byte 1 takes the sum filled
    // in below.
    b.u8(22 + uint32_t(n0.size())).u8(0).str("-lh0-").u32(3).u32(3).u32(0x5A210000).u8(0x20).u8(0);
    b.u8(uint32_t(n0.size())).str(n0).u16(0xBEEF);
    uint8_t sum = 0;
    // The sum covers every header byte from offset 2 onward, wrapping at 256.
    for (size_t i = 2; i < b.size(); ++i) sum = uint8_t(sum + b.b[i]);
    b.b[1] = sum;  // the header sum is checked
    b.str("ab!");
    // Level 2 with a folder in its extended headers.
    Builder ext;
    ext.u16(3 + 2).u8(1).str("L2.TXT");  // placeholder sizes fixed below
    const std::string name = "L2.TXT", dir = std::string("docs") + char(0xFF);
    // Each extended header is 3 bytes plus its data, and a 2-byte zero size ends them:
    // (3+6)+(3+5)+2 = 19.
    const uint32_t extLen = (3 + uint32_t(name.size())) + (3 + uint32_t(dir.size())) + 2;
    // Level-2 header size 26 + 19 - 2 = 43.
    b.u16(26 + extLen - 2 + 0).str("-lh0-").u32(4).u32(4).u32(1000000000).u8(0x20).u8(2).u16(0xF00D).u8('U');
    b.u16(3 + uint32_t(name.size())).u8(1).str(name);
    // The folder "docs" ends with 0xFF and is expected to come out as "docs/" before the file
    // name.
    b.u16(3 + uint32_t(dir.size())).u8(2).str(dir);
    b.u16(0).str("l2!!");
    // A zero byte in place of a header ends the archive.
    b.u8(0);
    return b.b;
}
Bytes ZooArchive(bool loop) {
    Builder b;
    // The archive header is 34 bytes, and the first entry starts at 34.
    b.fixed("ZOO 2.10 Archive.\x1a", 20).u32(0xFDC4A7DC).u32(34).u32(uint32_t(-34)).u8(2).u8(0);
    auto entry = [&](uint32_t next, const std::string& name, uint32_t size) {
        // Each entry record fills 56 bytes: 28 here and 28 on the next line.
        b.u32(0xFDC4A7DC).u8(1).u8(0).u32(next).u32(0).u16(0x21).u16(0x5A00).u16(0x7777).u32(size).u32(size);
        b.u8(2).u8(0).u8(0).u8(0).u32(0).u16(0).fixed(name, 13).zeros(5);
    };
    // The first entry's 3 data bytes end at 34 + 56 + 3 = 93, where the second entry starts.
    entry(34 + 56 + 3, "ZOO1.TXT", 3);
    b.str("z1!");
    // When loop is set the second entry points back to 34, the first entry, so the chain never
    // ends; otherwise it points just past its 2 data bytes, at 151.
    entry(loop ? 34 : 34 + 2 * 56 + 3 + 2, "ZOO2.TXT", 2);
    b.str("z2");
    // An entry with next 0 ends the chain.
    entry(0, "", 0);
    return b.b;
}

TEST(Lister, HandMadeKinds) {
    TempDir d;
    struct Case {
        std::string file;
        Bytes data;
        TArcType kind;
        std::vector<std::string> names;
        int64_t firstSize;
        uint32_t firstCrc;
    } cases[] = {
        {"a.ace", AceArchive(), KindType("ACE"), {"ace.txt"}, 20, 0xCAFEBABE},
        {"a.rar", RarArchive(), KindType("RAR"), {"dir/r.txt"}, 4, 0x12345678},
        {"a.bh", BhArchive(), KindType("BH"), {"bh.txt"}, 3, 0xABCD1234},
        {"a.ha", HaArchive(), KindType("HA"), {"path/ha.txt"}, 5, 0x11223344},
        {"a.arc", ArcArchive(2), KindType("ARC"), {"ARC.TXT", "TWO.TXT"}, 4, 0x1234},
        {"a.pak", ArcArchive(10), KindType("PAK"), {"ARC.TXT", "TWO.TXT"}, 4, 0x1234},
        {"a.lzh", LhaArchive(), KindType("LHA"), {"L0.TXT", "docs/L2.TXT"}, 3, 0xBEEF},
        {"a.zoo", ZooArchive(false), KindType("ZOO"), {"ZOO1.TXT", "ZOO2.TXT"}, 3, 0x7777},
    };
    for (const auto& c : cases) {
        WriteFileBytes(d.file(c.file), c.data);
        Listing r = ListArchive(d.file(c.file));
        EXPECT_EQ(r.Kind, c.kind) << c.file;
        EXPECT_EQ(r.Names(), c.names) << c.file;
        EXPECT_TRUE(r.Errors.empty()) << c.file;
        EXPECT_EQ(r.NumFiles, int(c.names.size())) << c.file;
        // With no entries there are no first-entry fields to compare.
        if (r.Entries.empty()) continue;
        EXPECT_EQ(r.Entries[0].Unpacked, c.firstSize) << c.file;
        EXPECT_EQ(r.Entries[0].Crc, c.firstCrc) << c.file;
    }
}

// A level-0 LHA header with its stored data.
Bytes LhaLevel0(const std::string& method, const std::string& name, const std::string& data) {
    Builder b;
    // The header length byte is 22 plus the name length; both sizes equal the stored data's
    // length.
    b.u8(22 + uint32_t(name.size())).u8(0).str(method).u32(uint32_t(data.size())).u32(uint32_t(data.size()));
    b.u32(0x5A210000).u8(0x20).u8(0).u8(uint32_t(name.size())).str(name);
    // CRC-16 of the data, so lha accepts the entry.
    b.u16(UpdateCrc16(0, data.data(), long(data.size())));
    uint8_t sum = 0;
    // The header sum from offset 2 onward goes to byte 1, as in LhaArchive.
    for (size_t i = 2; i < b.size(); ++i) sum = uint8_t(sum + b.b[i]);
    b.b[1] = sum;
    return b.str(data).b;
}

// Every method family of the LHA container is found, not only ids that
// start "-l"; lhasa reads the same files. Bytes that only look like the
// start of an id leave the file to the kinds after LHA.
TEST(Lister, LhaArchivesAreFoundByAnyMethodIdOfTheFamily) {
    TempDir d;
    struct Case {
        std::string first;  // the first entry's method id
        std::string name;
    } cases[] = {
        {"-pm0-", "PM.TXT"},  // PMarc
        {"-lz4-", "LZ.TXT"},  // LArc
        {"-lh0-", "LH.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Builder b;
        // Two level-0 entries followed by the terminating zero byte.
        b.bytes(LhaLevel0(c.first, c.name, "first entry's data\n")).bytes(LhaLevel0("-lh0-", "TWO.TXT", "two\n")).u8(0);
        WriteFileBytes(d.file("x.lzh"), b.b);
        // lha must accept the file, confirming it is a well-formed archive with this method id.
        ASSERT_EQ(RunTool({"sh", "-c", "lha t x.lzh > /dev/null"}, d.path()), 0);
        const Listing r = ListArchive(d.file("x.lzh"));
        EXPECT_EQ(r.Kind, KindType("LHA"));
        EXPECT_THAT(r.Names(), ElementsAre(c.name, "TWO.TXT"));
        EXPECT_TRUE(r.Errors.empty());
        if (!r.Entries.empty()) {
            // 19 is the length of "first entry's data\n".
            EXPECT_EQ(r.Entries[0].Unpacked, 19);
        }
    }

    // ARC archives whose first name starts like an id stay ARC archives.
    for (const std::string& name : {std::string("-p.txt"), std::string("-lx.txt"), std::string("-pmx.txt")}) {
        SCOPED_TRACE(name);
        Builder b;
        // An ARC entry whose 13-byte name field starts with "-", followed by the end marker.
        b.u8(0x1A).u8(2).fixed(name, 13).u32(4).u16(0x5A21).u16(0).u16(0x1234).u32(4).str("arc!");
        b.u8(0x1A).u8(0).zeros(4);
        WriteFileBytes(d.file("n.arc"), b.b);
        const Listing r = ListArchive(d.file("n.arc"));
        EXPECT_EQ(r.Kind, KindType("ARC"));
        EXPECT_THAT(r.Names(), ElementsAre(name));
    }
}

TEST(Lister, AceEntrySpanningTwoVolumesIsListedOnce) {
    TempDir d;
    // span.bin holds 5 bytes in the first volume and 4 in the second, set.C00.
    WriteFileBytes(d.file("set.ace"), AceVolume({{"first.txt", "abc", 0, 3}, {"span.bin", "12345", 0x2000, 9}}));
    WriteFileBytes(d.file("set.C00"), AceVolume({{"span.bin", "6789", 0x1000, 9}, {"last.txt", "zz", 0, 2}}));
    Listing r = ListArchive(d.file("set.ace"), [](TArcLister& l) {
        l.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    });
    EXPECT_THAT(r.Names(), ElementsAre("first.txt", "span.bin", "last.txt"));
    ASSERT_EQ(r.Entries.size(), 3u);
    // The two parts' packed sizes are summed: 5 + 4 = 9.
    EXPECT_EQ(r.Entries[1].Packed, 9);
    EXPECT_EQ(r.NumFiles, 3);
    // 3 for first.txt, 9 for span.bin and 2 for last.txt.
    EXPECT_EQ(r.TotalPacked, 3 + 9 + 2);
    EXPECT_EQ(r.TotalUnpacked, 3 + 9 + 2);
}

// One RAR volume holding one file part.
Bytes RarVolume(const std::string& name, const std::string& data, uint16_t flags, uint32_t unpacked) {
    Builder b;
    b.str(std::string("Rar!\x1a\x07\x00", 7));
    b.u16(0).u8(0x73).u16(0x0001).u16(13).zeros(6);
    // The flags are ORed onto 0x8000; the test gives the first part 0x02 and the second 0x01.
    b.u16(0).u8(0x74).u16(0x8000 | flags).u16(32 + uint32_t(name.size())).u32(uint32_t(data.size())).u32(unpacked);
    b.u8(2).u32(0x12345678).u32(0x5A210000).u8(29).u8(0x30).u16(uint32_t(name.size())).u32(0x20).str(name).str(data);
    b.u16(0).u8(0x7B).u16(0x4000).u16(7);
    return b.b;
}

TEST(Lister, RarEntrySpanningTwoVolumesIsListedOnce) {
    TempDir d;
    WriteFileBytes(d.file("set.rar"), RarVolume("span.bin", "12345", 0x02, 9));
    WriteFileBytes(d.file("set.r00"), RarVolume("span.bin", "6789", 0x01, 9));
    std::vector<std::string> asked;
    Listing r = ListArchive(d.file("set.rar"), [&](TArcLister& l) {
        l.OnNextVolume = [&](std::string& name, int, bool exists, bool& cancel) {
            asked.push_back(name);
            // When the asked name does not exist the handler points it at set.r00 through the
            // reference.
            if (!exists) name = d.file("set.r00");
            // Refusing after more than three asks stops a walk that keeps asking.
            cancel = asked.size() > 3;
        };
    });
    EXPECT_FALSE(asked.empty());
    EXPECT_THAT(r.Names(), ElementsAre("span.bin"));
    ASSERT_EQ(r.Entries.size(), 1u);
    EXPECT_EQ(r.Entries[0].Packed, 9);
    // The 5 and 4 packed bytes are summed to 9, and the entry is listed once.
    EXPECT_EQ(r.Entries[0].Unpacked, 9);
    EXPECT_EQ(r.NumFiles, 1);
}

// A cabinet of stored files; next names the following cabinet.
Bytes Cabinet(const std::vector<std::pair<std::string, uint32_t>>& files, const std::string& next) {
    Builder names;
    // One file record per file: size, then zero and fixed fields, then the name ended by NUL.
    for (const auto& [n, size] : files) names.u32(size).u32(0).u16(0).u16(0x5A21).u16(0).u16(0x20).str(n).u8(0);
    Builder b;
    // A next cabinet adds its name, a NUL and "disk" with its NUL; for "two.cab" that is 36 + 7 +
    // 1 + 5 = 49.
    const uint32_t header = 36 + (next.empty() ? 0 : uint32_t(next.size()) + 1 + 5);
    // Eight bytes of folder record come between the header and the file records, so for "two.cab"
    // these start at 57.
    const uint32_t filesAt = header + 8;
    // The total size field is the file-records position plus their length; the next field gives
    // that position.
    b.str("MSCF").u32(0).u32(filesAt + uint32_t(names.size())).u32(0).u32(filesAt).u32(0).u8(3).u8(1);
    // The flags field is 2 only when a next cabinet is named.
    b.u16(1).u16(uint32_t(files.size())).u16(next.empty() ? 0 : 2).u16(7).u16(0);
    if (!next.empty()) b.str(next).u8(0).str("disk").u8(0);
    b.u32(0).u16(0).u16(0);
    b.bytes(names.b);
    return b.b;
}

TEST(Lister, CabinetSetGoesOnInTheNextCabinet) {
    TempDir d;
    WriteFileBytes(d.file("one.cab"), Cabinet({{"a.txt", 10}, {"b.txt", 20}}, "two.cab"));
    WriteFileBytes(d.file("two.cab"), Cabinet({{"c.txt", 30}}, ""));
    Listing r = ListArchive(d.file("one.cab"), [](TArcLister& l) {
        l.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    });
    EXPECT_EQ(r.Kind, KindType("CAB"));
    EXPECT_THAT(r.Names(), ElementsAre("a.txt", "b.txt", "c.txt"));
    // 10 + 20 + 30 bytes over the two cabinets.
    EXPECT_EQ(r.TotalUnpacked, 60);
    // A missing next cabinet ends the walk after the first one's entries.
    std::filesystem::remove(d.file("two.cab"));
    Listing cut = ListArchive(d.file("one.cab"), [](TArcLister& l) {
        l.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    });
    EXPECT_THAT(cut.Names(), ElementsAre("a.txt", "b.txt"));
    EXPECT_THAT(cut.Errors, Contains(msg::UserCanceled));
}

TEST(Lister, CraftedHeadersEndTheWalkWithAnError) {
    TempDir d;
    // An ARJ main header that claims more than the 2600 bytes a header may hold.
    Builder arj;
    // A plain main header, then a header claiming 3000 bytes.
    arj.u8(0x60).u8(0xEA).u16(30).u8(30).zeros(29).u32(0).u16(0);
    arj.u8(0x60).u8(0xEA).u16(3000).zeros(3100);
    // A tar entry whose size runs far past the end of the file.
    Bytes tar(1536, 0);
    std::memcpy(tar.data(), "big", 3);
    std::memcpy(tar.data() + 100, "0000644", 7);
    // Eleven octal sevens give 8^11 - 1 = 8589934591 bytes, far beyond the 1536-byte file.
    std::memcpy(tar.data() + 124, "77777777777", 11);
    std::memcpy(tar.data() + 136, "00000000000", 11);
    tar[156] = '0';
    uint32_t sum = 0;
    // The tar checksum sums the header with its own eight-byte field counted as spaces.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : tar[size_t(i)];
    std::snprintf(reinterpret_cast<char*>(tar.data() + 148), 8, "%06o", sum);
    // A gzip extra field longer than the whole file.
    Builder gz;
    // The flag byte 4 announces an extra field, whose 60000-byte length exceeds the 20 bytes that
    // follow.
    gz.u8(0x1F).u8(0x8B).u8(8).u8(4).u32(0).u8(0).u8(3).u16(60000).zeros(20);
    struct Case {
        std::string file;
        Bytes data;
    } cases[] = {{"loop.zoo", ZooArchive(true)}, {"big.arj", arj.b}, {"big.tar", tar}, {"short.gz", gz.b}};
    for (const auto& c : cases) {
        WriteFileBytes(d.file(c.file), c.data);
        Listing r = ListArchive(d.file(c.file));
        EXPECT_TRUE(r.Result) << c.file;
        EXPECT_THAT(r.Errors, Contains(msg::BadFileHeader)) << c.file;
        EXPECT_TRUE(r.Totals) << c.file;
        // At most one entry may come before the error ends the walk.
        EXPECT_LE(r.Entries.size(), 1u) << c.file;
    }
}

TEST(Lister, FailuresAndReentry) {
    TempDir d;
    WriteFileText(d.file("a.txt"), "x");
    ASSERT_EQ(RunTool({"zip", "-q", "a.zip", "a.txt"}, d.path()), 0);
    {
        TArcLister l;
        std::vector<int> errors;
        l.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { errors.push_back(c); };
        // A missing file makes Activate fail with error code 25192.
        l.SetArchiveFile(d.file("missing.zip"));
        // OnRead is set so the missing file is the only reason Activate can fail.
        l.OnRead = [](int64_t, int) {};
        EXPECT_FALSE(l.Activate());
        EXPECT_THAT(errors, ElementsAre(25192));
        errors.clear();
        // Without OnRead an existing archive still fails, now with EventNotAssigned.
        l.OnRead = nullptr;
        l.SetArchiveFile(d.file("a.zip"));
        EXPECT_FALSE(l.Activate());
        EXPECT_THAT(errors, ElementsAre(msg::EventNotAssigned));
    }
    {
        TArcLister l;
        l.SetArchiveFile(d.file("a.zip"));
        bool inner = true;
        // Activate called from inside OnRead while a walk runs returns false; the outer walk still
        // succeeds.
        l.OnRead = [&](int64_t, int) { inner = l.Activate(); };
        EXPECT_TRUE(l.Activate());
        EXPECT_FALSE(inner);
    }
}

TEST(Lister, CancelInsideOnReadStopsTheWalk) {
    TempDir d;
    for (int i = 0; i < 5; ++i) WriteFileText(d.file("f" + std::to_string(i)), "x");
    ASSERT_EQ(RunTool({"sh", "-c", "zip -q a.zip f0 f1 f2 f3 f4"}, d.path()), 0);
    std::vector<int> errors;
    Listing r = ListArchive(d.file("a.zip"), [&](TArcLister& l) {
        auto inner = l.OnRead;
        // Keeps the handler ListArchive installed so entries are still recorded, then cancels once
        // the second entry has been read.
        l.OnRead = [&l, inner](int64_t o, int n) {
            inner(o, n);
            if (n == 2) l.SetCancel(true);
        };
    });
    // Cancelling during the second entry leaves exactly two entries.
    EXPECT_EQ(r.Entries.size(), 2u);
    EXPECT_THAT(r.Errors, Contains(msg::UserCanceled));
}

TEST(Lister, SpannedSetIsListedFromItsLastDisk) {
    SpannedSample set;
    ASSERT_TRUE(set.made);
    // Insert and Answer come from the fixture; the second test below calls Insert(1) again before
    // listing.
    set.Insert(1);
    Listing r = ListArchive(set.path, [&](TArcLister& l) { set.Answer(l); });
    EXPECT_EQ(r.Kind, KindType("Zip Span"));
    // The lister asks for the last disk once and, per the expected names, reads the directory
    // there.
    EXPECT_THAT(set.asked, ElementsAre("last"));
    EXPECT_TRUE(r.Errors.empty());
    ASSERT_THAT(r.Names(), ElementsAre("stored.bin", "text.txt", "small.txt"));
    const Listed& stored = r.Entries[0];
    // Volume here is the disk label, not a file path.
    EXPECT_EQ(stored.Volume, "PKBACK# 001");
    EXPECT_EQ(stored.Unpacked, 100000);
    EXPECT_EQ(stored.Crc, Crc(set.stored));
    EXPECT_EQ(stored.Method, 0);
    EXPECT_EQ(r.Entries[1].Method, 8);
    // The stored file fills the first disk; the text starts on the second.
    EXPECT_EQ(r.Entries[1].Volume, "PKBACK# 002");
    // Labels compare as strings, so the third entry lies on the same disk as the second or a later
    // one.
    EXPECT_GE(r.Entries[2].Volume, r.Entries[1].Volume);
    EXPECT_EQ(r.TotalUnpacked, int64_t(set.stored.size() + set.text.size() + set.small.size()));

    // The last disk refused: nothing is walked, the walk still ends normally.
    set.Insert(1);
    Listing refused = ListArchive(set.path, [&](TArcLister& l) {
        l.OnGetZipLastDisk = [](bool& cancel) { cancel = true; };
    });
    // Refusing the last disk still ends normally, with Result true and the totals reported.
    EXPECT_TRUE(refused.Result);
    EXPECT_TRUE(refused.Entries.empty());
    EXPECT_THAT(refused.Errors, Contains(msg::UserCanceled));
    EXPECT_TRUE(refused.Totals);
    // No handler for it.
    ErrorLog log;
    Listing unasked = ListArchive(set.path, [&](TArcLister& l) {
        auto keep = l.OnError;
        // Wraps ListArchive's error handler so the Listing still gathers codes while the extended
        // text is logged too.
        l.OnError = [&log, keep](const std::string& f, const std::string& e, const std::string& v, int c) {
            keep(f, e, v, c);
            log.extended.push_back(e);
        };
    });
    EXPECT_TRUE(unasked.Entries.empty());
    EXPECT_THAT(unasked.Errors, Contains(msg::EventNotAssigned));
    // The extended error text names the missing event.
    EXPECT_THAT(log.extended, Contains("OnGetZipLastDisk"));
}

// So many entries that the directory runs over two disks or volumes.
TEST(Lister, DirectoryRunningOverSeveralDisksOrVolumes) {
    WideDirectorySet set;
    ASSERT_TRUE(set.made);
    // Starts from the last disk, which already holds the directory's end.
    set.Insert(set.Last());
    Listing spanned = ListArchive(set.path, [&](TArcLister& l) { set.Answer(l); });
    EXPECT_EQ(spanned.Kind, KindType("Zip Span"));
    EXPECT_TRUE(spanned.Errors.empty());
    ASSERT_EQ(spanned.Entries.size(), 800u);
    EXPECT_EQ(spanned.NumFiles, 800);
    EXPECT_EQ(spanned.Entries.front().Volume, "PKBACK# 001");
    EXPECT_EQ(spanned.Entries.back().Name, set.names.back());
    // Starting from the last disk, it is never asked for again, and at most one question per disk
    // is asked.
    EXPECT_THAT(set.asked, Not(Contains("last")));
    EXPECT_LE(set.asked.size(), size_t(set.Last()));

    // Resets the drive provider before the split set is read from a plain folder.
    SetDriveInfoProvider(nullptr);
    Listing split = ListArchive(set.dir.file("split.zip"), [](TArcLister& l) {
        l.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    });
    EXPECT_EQ(split.Kind, KindType("Zip MVol"));
    EXPECT_EQ(split.Entries.size(), 800u);
    EXPECT_TRUE(split.Errors.empty());
    EXPECT_EQ(split.Entries.front().Volume, set.dir.file("split.z01"));
    // Without the volume event the directory cannot be gathered.
    std::vector<std::string> extended;
    Listing unasked = ListArchive(set.dir.file("split.zip"), [&](TArcLister& l) {
        // Replaces the error handler, so the failure is seen only through the extended text.
        l.OnError = [&](const std::string&, const std::string& e, const std::string&, int) { extended.push_back(e); };
    });
    EXPECT_TRUE(unasked.Entries.empty());
    EXPECT_THAT(extended, Contains("OnNextVolume"));
}

// Local headers from the start of a disk: on a removable drive the archive
// is read as a spanned set, elsewhere as the plain zip it looks like.
TEST(Lister, LocalHeadersAtTheStartOfARemovableDiskAskForTheLastDisk) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-r", zip, "a.txt", "sub"}, t.dir.file("src")), 0);
    Bytes raw = ReadFileBytes(zip);
    raw.resize(GetLE32(raw.data() + raw.size() - 22 + 16));
    WriteFileBytes(zip, raw);
    // The fake provider first reports a non-removable drive, so the cut zip is read as a plain
    // archive.
    auto drive = std::make_shared<TFakeDriveInfo>();
    SetDriveInfoProvider(drive);
    int asked = 0;
    auto configure = [&](TArcLister& l) {
        // Accepts reading the local headers, so the walk can go on without a central directory.
        l.OnCorruptZipHeader = [](THeaderTypeState, bool& cancel) { cancel = false; };
        l.OnGetZipLastDisk = [&](bool& cancel) {
            ++asked;
            cancel = true;
        };
    };
    Listing fixed = ListArchive(zip, configure);
    // On this drive no last disk is asked for and the local headers are listed.
    EXPECT_EQ(asked, 0);
    EXPECT_THAT(fixed.Names(), ElementsAre("a.txt", "sub/", "sub/b.bin"));

    // With DriveType 2 and a first-disk label, the lister asks for the last disk once, and the
    // refusal lists nothing.
    drive->Fixed.DriveType = 2;
    drive->Fixed.VolumeLabel = "PKBACK# 001";
    Listing removable = ListArchive(zip, configure);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(removable.Entries.empty());
    EXPECT_THAT(removable.Errors, Contains(msg::UserCanceled));

    // A drive that cannot be read ends the call before anything is walked.
    drive->Fixed.DiskPresent = false;
    Listing absent = ListArchive(zip, configure);
    EXPECT_TRUE(absent.Result);
    EXPECT_THAT(absent.Errors, Contains(25170));
    EXPECT_TRUE(absent.Entries.empty());
    EXPECT_FALSE(absent.Totals);
    // Resets the provider so the fake does not reach later tests.
    SetDriveInfoProvider(nullptr);
}

// A gzip file with its name in a block at the end: the name, a 256-byte
// record (CRC, size, reserved), the marker 1F 8B 00 00 and the block length
// L = name length + 256.
Bytes GzipWithNameBlock(const Bytes& member, const std::string& name, uint32_t crc, uint32_t size,
                        uint32_t length) {
    Builder b;
    // The record is 4 CRC bytes, 4 size bytes and 248 zeros, 256 in all, then the marker and the
    // block length.
    b.bytes(member).str(name).u32(crc).u32(size).zeros(248).u8(0x1F).u8(0x8B).u16(0).u32(length);
    return b.b;
}

TEST(Lister, GzipNameBlockAtTheEnd) {
    Tree t;
    ASSERT_EQ(RunTool({"sh", "-c", "gzip -9 -n -c a.txt > ../a.gz"}, t.dir.file("src")), 0);
    const Bytes member = ReadFileBytes(t.dir.file("a.gz"));
    const uint32_t crc = Crc(t.text), size = uint32_t(t.text.size());
    const std::string name = "inner.txt";
    // Length 256 + 9 for "inner.txt" = 265, which fits the block exactly.
    WriteFileBytes(t.dir.file("named.gz"), GzipWithNameBlock(member, name, crc, size, 256 + uint32_t(name.size())));
    Listing r = ListArchive(t.dir.file("named.gz"));
    EXPECT_EQ(r.Kind, KindType("GZip"));
    EXPECT_TRUE(r.Errors.empty());
    ASSERT_THAT(r.Names(), ElementsAre(name));
    EXPECT_EQ(r.Entries[0].Crc, crc);
    EXPECT_EQ(r.Entries[0].Unpacked, int64_t(size));
    // The deflate data alone: no header, no trailer, no name block.
    EXPECT_EQ(r.Entries[0].Packed, int64_t(member.size()) - 18);

    // Lengths that do not fit the file or the block end with an error.
    struct Case {
        std::string what;
        uint32_t length;
    } cases[] = {
        {"past the start of the file", 0xFFFFFFF0u},
        {"into the header", uint32_t(member.size() + 256 + name.size())},
        {"too short for the record", uint32_t(name.size())},
    };
    for (const auto& c : cases) {
        WriteFileBytes(t.dir.file("lie.gz"), GzipWithNameBlock(member, name, crc, size, c.length));
        Listing lie = ListArchive(t.dir.file("lie.gz"));
        EXPECT_TRUE(lie.Result) << c.what;
        EXPECT_THAT(lie.Errors, Contains(msg::BadFileHeader)) << c.what;
        EXPECT_TRUE(lie.Entries.empty()) << c.what;
    }
}

// The 54-byte header names a chain of folder blocks (position at 41, count
// at 49, each block's size at its offset 2); 29-byte records follow it.
Bytes MsGzArchive(uint32_t chainAt, uint16_t blocks, const std::vector<uint16_t>& sizes) {
    Builder b;
    // 4 + 4 + 33 bytes put the chain position at 41, 4 more bytes put the block count at 49, and 3
    // zeros end the 54-byte header.
    b.u32(0x8C655D13).u8(0x3A).u8(1).u8(2).u8(0).zeros(33).u32(chainAt).zeros(4).u16(blocks).zeros(3);
    // Each block writes its type and size then pads to that size, so sizes 10 and 8 place the
    // records at 54 + 10 + 8 = 72; a size below 4 still writes 4 bytes.
    for (uint16_t size : sizes) b.u16(1).u16(size).zeros(size >= 4 ? size - 4 : 0);
    auto record = [&](const std::string& name, uint32_t unpacked, uint32_t packed, uint32_t data, uint16_t date,
                      uint16_t time, uint16_t attr) {
        // Fixed fields fill 22 bytes and the next line adds 7 more, making the 29-byte record
        // before the name.
        b.u16(0).u32(unpacked).u32(packed).u32(data).u16(date).u16(time).u16(attr).u16(0xFFFF);
        // The record length field counts the 29 bytes, the name and the 3 trailing zeros.
        b.u16(29 + uint32_t(name.size()) + 3).u32(0).u8(uint32_t(name.size())).str(name).zeros(3);
    };
    record("first.txt", 1000, 400, 0x1234, 0x5A21, 0x6000, 0x20);
    record("second.dat", 50, 50, 0x1400, 0x5A22, 0x0000, 0x21);
    return b.b;
}

TEST(Lister, MsGzRecordsAfterTheFolderChain) {
    TempDir d;
    WriteFileBytes(d.file("set.z"), MsGzArchive(54, 2, {10, 8}));
    Listing r = ListArchive(d.file("set.z"));
    EXPECT_EQ(r.Kind, KindType("MsGZ"));
    EXPECT_TRUE(r.Errors.empty());
    ASSERT_THAT(r.Names(), ElementsAre("first.txt", "second.dat"));
    const Listed& a = r.Entries[0];
    EXPECT_EQ(a.Unpacked, 1000);
    EXPECT_EQ(a.Packed, 400);
    EXPECT_EQ(a.Offset, 0x1234);
    // The record's date 0x5A21 and time 0x6000 combine into one value with the date in the upper
    // half.
    EXPECT_EQ(a.Date, DosDateTimeToDateTime(0x5A216000u));
    EXPECT_EQ(a.ExternalAttr, 0x20u);
    // The records carry no CRC or method, so 0 and an empty name are reported.
    EXPECT_EQ(a.Crc, 0u);
    EXPECT_EQ(a.MethodName, "");
    EXPECT_EQ(r.Entries[1].ExternalAttr, 0x21u);
    // 1000 + 50 unpacked bytes.
    EXPECT_EQ(r.TotalUnpacked, 1050);

    // A chain that would not move on, or runs out of the file, is refused.
    struct Case {
        std::string what;
        Bytes data;
    } cases[] = {
        {"block of size 0", MsGzArchive(54, 2, {10, 0})},
        {"more blocks than the file holds", MsGzArchive(54, 60000, {10, 8})},
        {"chain beyond the file", MsGzArchive(0x7FFFFFF0u, 1, {10})},
        {"chain inside the header", MsGzArchive(20, 1, {10})},
    };
    for (const auto& c : cases) {
        WriteFileBytes(d.file("bad.z"), c.data);
        Listing bad = ListArchive(d.file("bad.z"));
        EXPECT_TRUE(bad.Result) << c.what;
        EXPECT_THAT(bad.Errors, Contains(msg::BadFileHeader)) << c.what;
        EXPECT_TRUE(bad.Entries.empty()) << c.what;
    }
}

}  // namespace lister_test
}  // namespace telvo::arc::test
