#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "archive/engine/arcbase.h"
#include "archive/engine/tests/testutil.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

namespace {
struct DetectedArchive {
    TArcType kind;
    int64_t offset;
    int32_t sfx;
};

DetectedArchive DetectFile(const std::string& path) {
    TZipCommon c;
    c.SetArchiveFile(path);
    return {c.ArcType, c.OffsetStart, c.SfxAdjust};
}

Bytes DetectJoined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes the checksum of the tar header block at the start of t.
void DetectSealTar(Bytes& t) {
    std::memset(t.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += t[size_t(i)];
    char chk[8];
    std::snprintf(chk, sizeof chk, "%06o", sum);
    std::memcpy(t.data() + 148, chk, 7);
}

// A tar header block with a valid checksum for the given name.
Bytes DetectTarNamed(const std::string& name) {
    Bytes t(1536, 0);
    std::memcpy(t.data(), name.data(), name.size());
    std::memcpy(t.data() + 100, "0000644", 7);
    std::memcpy(t.data() + 108, "0000000", 7);
    std::memcpy(t.data() + 116, "0000000", 7);
    std::memcpy(t.data() + 124, "00000000005", 11);
    std::memcpy(t.data() + 136, "00000000000", 11);
    t[156] = '0';
    std::memcpy(t.data() + 257, "ustar", 5);
    DetectSealTar(t);
    std::memcpy(t.data() + 512, "hello", 5);
    return t;
}

// A file's detection: its kind and where the archive starts.
struct DetectRow {
    const char* name;
    Bytes data;
    TArcType kind;
    int64_t offset;
};

using DetectMarks = std::initializer_list<std::pair<size_t, std::string>>;

// base with each text at its place.
Bytes DetectMarked(Bytes base, DetectMarks marks) {
    for (const auto& [at, text] : marks) std::memcpy(base.data() + at, text.data(), text.size());
    return base;
}

// A plain file's first bytes.
Bytes DetectHead(DetectMarks marks) { return DetectMarked(Bytes(200, 'x'), marks); }

// An executable stub reaching past the places its makers put archives.
Bytes DetectStub(DetectMarks marks) {
    Bytes b(9000, 0);
    b[0] = 'M';
    b[1] = 'Z';
    return DetectMarked(std::move(b), marks);
}

void ExpectDetected(const std::vector<DetectRow>& rows) {
    TempDir dir;
    for (const DetectRow& r : rows) {
        WriteFileBytes(dir.file(r.name), r.data);
        const DetectedArchive d = DetectFile(dir.file(r.name));
        EXPECT_EQ(d.kind, r.kind) << r.name;
        EXPECT_EQ(d.offset, r.offset) << r.name;
    }
}

// A RAR marker and archive header with its check; broken: the check fails.
Bytes DetectRarStart(bool broken = false) {
    Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    PutLE16(b.data() + 7, uint16_t(Crc32Of(b.data() + 9, 11) ^ (broken ? 1 : 0)));
    return b;
}
}  // namespace

class DetectTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        WriteFileBytes(dir->file("a.txt"), SampleData(20000));
        WriteFileBytes(dir->file("b.bin"), SampleData(5000, 4));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static bool Make(const std::vector<std::string>& argv) { return RunTool(argv, dir->path()) == 0; }
    static TempDir* dir;
};
TempDir* DetectTools::dir = nullptr;

TEST_F(DetectTools, ArchivesMadeByDebianTools) {
    struct Case {
        const char* tool;
        std::vector<std::string> argv;
        const char* file;
        TArcType kind;
    } cases[] = {
        {"zip", {"zip", "-q", "t.zip", "a.txt", "b.bin"}, "t.zip", atZip},
        {"zip", {"zip", "-q", "t.jar", "a.txt"}, "t.jar", atJar},
        {"gzip", {"sh", "-c", "gzip -c a.txt > t.gz"}, "t.gz", atGZip},
        {"compress", {"sh", "-c", "compress -c a.txt > t.Z"}, "t.Z", atGZip},
        {"tar", {"tar", "cf", "t.tar", "a.txt", "b.bin"}, "t.tar", atTar},
        {"arj", {"arj", "a", "t.arj", "a.txt"}, "t.arj", atArj},
        {"uuencode", {"sh", "-c", "uuencode a.txt a.txt > t.uue"}, "t.uue", atUUE},
        {"gcab", {"gcab", "-c", "t.cab", "a.txt"}, "t.cab", atCab},
        {"7z", {"7z", "a", "-tzip", "-mm=Deflate64", "t64.zip", "a.txt"}, "t64.zip", atZip},
    };
    for (const auto& c : cases) {
        if (!HaveTool(c.tool)) continue;
        ASSERT_TRUE(Make(c.argv)) << c.file;
        EXPECT_EQ(DetectFile(dir->file(c.file)).kind, c.kind) << c.file;
    }
}

TEST_F(DetectTools, ZipBehindPrefixAndOffsets) {
    if (!HaveTool("zip")) GTEST_SKIP();
    ASSERT_TRUE(Make({"zip", "-q", "p.zip", "a.txt", "b.bin"}));
    const Bytes zip = ReadFileBytes(dir->file("p.zip"));
    const Bytes prefix = RandomBytes(5000, 11);
    Bytes withPrefix = DetectJoined(prefix, zip);
    withPrefix[0] = 'X';  // not an executable
    WriteFileBytes(dir->file("pre.zip"), withPrefix);
    DetectedArchive d = DetectFile(dir->file("pre.zip"));
    EXPECT_EQ(d.kind, atZip);
    EXPECT_EQ(d.sfx, 5000);
    TZipCommon c;
    c.SetArchiveFile(dir->file("p.zip"));
    ASSERT_EQ(c.ArcType, atZip);
    const int64_t cdPlain = c.OffsetStart;
    EXPECT_EQ(c.ZipFlags & 7, 7);
    EXPECT_EQ(d.offset, cdPlain + 5000);
    EXPECT_EQ(c.EndOfDirPos, int64_t(zip.size()));
    // The same bytes named ".jar" are a jar.
    WriteFileBytes(dir->file("same.JAR"), zip);
    EXPECT_EQ(DetectFile(dir->file("same.JAR")).kind, atJar);
    // A stub executable in front makes a self-extracting zip.
    Bytes exe(3000, 0);
    exe[0] = 'M';
    exe[1] = 'Z';
    WriteFileBytes(dir->file("sfx.exe"), DetectJoined(exe, zip));
    d = DetectFile(dir->file("sfx.exe"));
    EXPECT_EQ(d.kind, atZipExe);
    EXPECT_EQ(d.sfx, 3000);
}

TEST(Detect, HandMadeEdgeCases) {
    TempDir dir;
    Bytes endOnly(22, 0);
    PutLE32(endOnly.data(), END_SIG);
    Bytes lzhAfterZeros(300, 0);
    std::memcpy(lzhAfterZeros.data() + 128, "\x20\x00-lh5-", 7);
    Bytes zoo(100, 0);
    std::memcpy(zoo.data(), "ZOO 2.10 Archive.\x1a", 18);
    PutLE32(zoo.data() + 20, 0xFDC4A7DCu);
    Bytes volTar = DetectTarNamed("volume");
    volTar[156] = 'V';
    {
        // Recompute the volume header's checksum, then add a real header.
        DetectSealTar(volTar);
        Bytes inner = DetectTarNamed("inner.txt");
        volTar.resize(512);
        volTar.insert(volTar.end(), inner.begin(), inner.end());
    }
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    std::string mline = "M" + std::string(60, '5');
    const DetectRow cases[] = {
        {"nineteen.zip", Bytes(19, 'P'), atNA, -1},
        {"end.zip", endOnly, atZip, 0},
        {"zeros.lzh", lzhAfterZeros, atLha, 128},
        {"a.zoo", zoo, atZoo, 0},
        {"pk.tar", DetectTarNamed("PKnotes.txt"), atTar, 0},
        {"zo.tar", DetectTarNamed("ZOnes.txt"), atTar, 0},
        {"ha.tar", DetectTarNamed("HAppy.txt"), atTar, 0},
        {"vol.tar", volTar, atTar, 512},
        {"doc.ps", text("%!PS-Adobe-3.0\n%%Title: x\nshowpage\n"), atNA, -1},
        {"uu6.txt", text("some mail text\nbegin 644 file.bin\n" + mline + "\n`\nend\n"), atUUE, 0},
        {"uuM.txt", text("intro\nbegin 444 file.bin\n" + mline + "\nend\n"), atUUE, 0},
        {"prose.txt", text("Let us begin\nbegin the work now\nMore text follows here\n"), atNA, -1},
        {"pktext.txt", text("PK is how we abbreviate the project name in notes.\n"), atNA, -1},
    };
    for (const DetectRow& c : cases) {
        WriteFileBytes(dir.file(c.name), c.data);
        TZipCommon comp;
        comp.SetArchiveFile(dir.file(c.name));
        const TArcType k = comp.ArcType;
        if (c.kind == atNA) {
            EXPECT_FALSE(IsArchiveType(k)) << c.name << " " << int(k);
        } else {
            EXPECT_EQ(k, c.kind) << c.name;
            EXPECT_EQ(comp.OffsetStart, c.offset) << c.name;
        }
    }
    TZipCommon missing;
    missing.SetArchiveFile(dir.file("nothing-here"));
    EXPECT_EQ(missing.ArcType, atNA);
    EXPECT_EQ(missing.ArchiveFile, "");
}

// A plain file's head may suit several kinds: a mark inside the first
// header beats the signature its first bytes happen to make, a zip record
// beats the mark, and a zip named .jar is a jar however it was found.
TEST(Detect, HeadBidsTakeTheSurest) {
    const std::string local("PK\x03\x04", 4);
    ExpectDetected({
        {"arc-sig.ace", DetectHead({{0, "\x1A\x08"}, {7, "**ACE**"}}), atAce, 0},
        {"zip-mark.zip", DetectHead({{0, local}, {7, "**ACE**"}}), atZip, 0},
        {"head.jar", DetectHead({{0, local}}), atJar, 0},
        {"found.jar", DetectHead({{40, local}}), atJar, 40},
        {"found.zip", DetectHead({{40, local}}), atZip, 40},
    });
}

// A stub may carry the marks of several kinds at the ends their makers
// use: the surest wins, wherever its kind stands in the table.
TEST(Detect, StubEndsOfSeveralKindsTakeTheSurest) {
    const std::string local("PK\x03\x04", 4);
    ExpectDetected({
        {"arc-over-zip.exe", DetectStub({{6674, "\x1A\x08"}, {7612, local}}), atArcExe, 6674},
        {"pak-over-lha.exe", DetectStub({{1947, "-lh5-"}, {6867, "\x1A\x0A"}}), atPakExe, 6867},
        {"lha-over-zip.exe", DetectStub({{1947, "-lh5-"}, {7612, local}}), atLhaExe, 1945},
    });
}

// Behind a stub whose header names where its image ends, the archive
// starts where its signature stands there, though the probe of a PKARC
// signature names the place of that kind's usual stub.
TEST(Detect, AStubsArchiveStartsWhereItsSignatureWasRead) {
    // Pages of 512 bytes and the bytes used of the last: the image's end.
    auto imageEnd = [](uint16_t lastBytes, uint16_t pages) {
        const char b[4] = {char(lastBytes), char(lastBytes >> 8), char(pages), char(pages >> 8)};
        return std::string(b, 4);
    };
    const std::string pkarc("\xB7\xDF" "TW", 4);
    ExpectDetected({
        {"pkarc-1024.exe", DetectStub({{2, imageEnd(0, 3)}, {1024, pkarc}}), atArcExe, 1024},
        {"pkarc-7716.exe", DetectStub({{2, imageEnd(36, 16)}, {7716, pkarc}}), atArcExe, 7716},
        {"arc-1024.exe", DetectStub({{2, imageEnd(0, 3)}, {1024, "\x1A\x08"}}), atArcExe, 1024},
    });
}

TEST(Detect, SpannedSetsByDriveLabel) {
    TempDir dir;
    Bytes data(200, 0);
    PutLE32(data.data(), DESCRIPTOR_SIG);
    PutLE32(data.data() + 4, LOCAL_SIG);
    WriteFileBytes(dir.file("set.zip"), data);
    auto fake = std::make_shared<TFakeDriveInfo>();
    SetDriveInfoProvider(fake);
    EXPECT_EQ(DetectFile(dir.file("set.zip")).kind, atZipMV);
    fake->Fixed.DriveType = 2;
    fake->Fixed.VolumeLabel = "PKBACK# 001";
    EXPECT_EQ(DetectFile(dir.file("set.zip")).kind, atZipDS);
    fake->Fixed.VolumeLabel = "BACKUP";
    EXPECT_EQ(DetectFile(dir.file("set.zip")).kind, atZipMV);
    SetDriveInfoProvider(nullptr);
}

TEST(Detect, SignatureScanFindsEmbeddedArchivesPastStubsOfAnyLength) {
    // Where the real archive starts in an executable, and marks that only
    // look like one before it.
    struct Case {
        const char* label;
        size_t stub;
        std::vector<size_t> falseMarks;
    } cases[] = {
        {"short stub", 18000, {}},
        {"archive before the usual stub end", 9000, {}},
        {"long stub", 728000, {}},
        {"false marks in the stub", 400000, {3000, 20000, 370000}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes exe(c.stub, 0x90);
        exe[0] = 'M';
        exe[1] = 'Z';
        for (size_t at : c.falseMarks) {
            const Bytes bad = DetectRarStart(true);
            std::copy(bad.begin(), bad.end(), exe.begin() + long(at));
        }
        WriteFileBytes(dir.file("r.exe"), DetectJoined(exe, DetectRarStart()));
        DetectedArchive d = DetectFile(dir.file("r.exe"));
        EXPECT_EQ(d.kind, atRarExe);
        EXPECT_EQ(d.offset, int64_t(c.stub));
    }
}

TEST(Detect, SelfExtractorNamesArchiveOffsetInStringResource) {
    Bytes pe(9000, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    PutLE32(pe.data() + 0x3C, 0x80);
    std::memcpy(pe.data() + 0x80, "PE\0\0", 4);
    PutLE16(pe.data() + 0x84, 0x14C);
    PutLE16(pe.data() + 0x86, 1);           // one section
    PutLE16(pe.data() + 0x94, 224);         // optional header size
    const size_t opt = 0x98;
    PutLE16(pe.data() + opt, 0x10B);
    PutLE32(pe.data() + opt + 96 + 16, 0x1000);  // resource directory RVA
    PutLE32(pe.data() + opt + 96 + 20, 0x100);
    const size_t sec = opt + 224;
    std::memcpy(pe.data() + sec, ".rsrc", 5);
    PutLE32(pe.data() + sec + 8, 0x100);
    PutLE32(pe.data() + sec + 12, 0x1000);
    PutLE32(pe.data() + sec + 16, 0x100);
    PutLE32(pe.data() + sec + 20, 0x200);
    uint8_t* r = pe.data() + 0x200;
    PutLE16(r + 14, 1);
    PutLE32(r + 16, 6);                     // RT_STRING
    PutLE32(r + 20, 0x80000000u | 0x18);
    PutLE16(r + 0x18 + 14, 1);
    PutLE32(r + 0x18 + 16, 1);              // block of ids 0-15
    PutLE32(r + 0x18 + 20, 0x80000000u | 0x30);
    PutLE16(r + 0x30 + 14, 1);
    PutLE32(r + 0x30 + 16, 0x409);
    PutLE32(r + 0x30 + 20, 0x48);           // data entry
    PutLE32(r + 0x48, 0x1000 + 0x58);
    PutLE32(r + 0x48 + 4, 0x60);
    uint8_t* t = r + 0x58;
    t += 2;                                 // string 0: empty
    PutLE16(t, 4);                          // string 1: "8000"
    for (int i = 0; i < 4; ++i) PutLE16(t + 2 + 2 * i, uint16_t("8000"[i]));
    std::memcpy(pe.data() + 8000 + 7, "**ACE**", 7);
    TempDir dir;
    WriteFileBytes(dir.file("ace.exe"), pe);
    DetectedArchive d = DetectFile(dir.file("ace.exe"));
    EXPECT_EQ(d.kind, atAceExe);
    EXPECT_EQ(d.offset, 8000);
    // A resource naming an offset past the end is ignored.
    pe.resize(7000);
    WriteFileBytes(dir.file("short.exe"), pe);
    EXPECT_NE(DetectFile(dir.file("short.exe")).kind, atAceExe);
}
