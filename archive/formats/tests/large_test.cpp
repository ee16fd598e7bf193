// Archives past 4 GiB. Slow and disk-hungry: runs only with
// TELVO_LARGE_TESTS=1 (ctest -L large).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "archive/kinds/cab/cab.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "fixtures.h"

namespace telvo::arc::test {
namespace {

TEST(ZipLarge, EntryPastFourGiBUsesZip64Records) {
    if (!std::getenv("TELVO_LARGE_TESTS")) GTEST_SKIP() << "set TELVO_LARGE_TESTS=1";
    TempDir d;
    const int64_t size = (int64_t(1) << 32) + 70000;
    // Sparse: mostly zeros, with marks at both ends.
    std::filesystem::create_directories(d.file("src/a"));
    {
        const std::string path = d.file("src/a/big.bin");
        WriteFileText(path, "head");
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
    }
    // Subfolders are scanned before the files beside them: this one lands past 4 GiB.
    WriteFileText(d.file("src/small.txt"), "after the big one");
    TZip z;
    z.SetArchiveFile(d.file("big.zip"));
    z.FileSpec = {d.file("src/*")};
    z.SetCompressMethod(cmStore);
    z.SetTempDir(d.path());
    std::vector<int> errors;
    z.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { errors.push_back(c); };
    ASSERT_EQ(z.Compress(), 2);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(RunTool({"unzip", "-tqq", d.file("big.zip")}), 0);
    EXPECT_EQ(RunTool({"7z", "t", d.file("big.zip")}), 0);
    EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                       "sys.exit(not(z.getinfo('a/big.bin').file_size==(1<<32)+70000 and z.read('small.txt')==b'after the big one'))\n",
                       d.file("big.zip")}),
              0);
    Listing l = ListArchive(d.file("big.zip"));
    ASSERT_NE(l.Find("a/big.bin"), nullptr);
    ASSERT_NE(l.Find("small.txt"), nullptr);
    EXPECT_EQ(l.Find("a/big.bin")->Unpacked, size);

    // An update copies the large entry; the new one lands past 4 GiB.
    WriteFileText(d.file("later.txt"), "added later");
    TZip add;
    add.SetArchiveFile(d.file("big.zip"));
    add.FileSpec = {d.file("later.txt")};
    add.SetTempDir(d.path());
    ASSERT_EQ(add.Compress(), 1);
    EXPECT_EQ(RunTool({"unzip", "-tqq", d.file("big.zip")}), 0);
    l = ListArchive(d.file("big.zip"));
    ASSERT_NE(l.Find("later.txt"), nullptr);
    EXPECT_GT(l.Find("later.txt")->Offset, int64_t(1) << 32);

    // Our extractor tests both entries.
    TUnZip u;
    u.SetArchiveFile(d.file("big.zip"));
    std::map<std::string, bool> verdicts;
    u.OnEnd = [&](const std::string& n, bool p) { verdicts[n] = p; };
    u.Test();
    EXPECT_TRUE(verdicts["a/big.bin"]);
    EXPECT_TRUE(verdicts["small.txt"]);
    EXPECT_TRUE(verdicts["later.txt"]);
}

// The largest files a cabinet takes, stored and MSZIP, are written whole:
// cabextract and gcab read them back.
TEST(CabLarge, TheLargestFilesACabinetTakesAreWrittenWhole) {
    if (!std::getenv("TELVO_LARGE_TESTS")) GTEST_SKIP() << "set TELVO_LARGE_TESTS=1";
    const struct {
        TCompressMethod method;
        int64_t size;  // of a file named "big": what one cabinet holds
    } cases[] = {{cmStore, 2146959415}, {cmMsZip, 65535LL * 32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir d;
        std::filesystem::create_directories(d.file("src"));
        const std::string path = d.file("src/big");
        WriteFileText(path, "head");
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        TMakeCab m;
        m.SetArchiveFile(d.file("big.cab"));
        m.FileSpec = {path};
        m.SetCompressMethod(c.method);
        std::vector<int> errors;
        m.OnError = [&](const std::string&, const std::string&, const std::string&, int e) { errors.push_back(e); };
        ASSERT_EQ(m.Compress(), 1);
        EXPECT_TRUE(errors.empty());
        EXPECT_LE(std::filesystem::file_size(d.file("big.cab")), 0x7FFFFFFFu);
        EXPECT_EQ(RunTool({"cabextract", "-q", "-t", d.file("big.cab")}), 0);
        EXPECT_EQ(RunTool({"sh", "-c", "gcab -l '" + d.file("big.cab") + "' | grep -q '^big " + std::to_string(c.size) + " '"}), 0);
    }
}

// A cabinet's file count is 16-bit: the 65,536th file is refused and the
// others are written (gcab writes a cabinet no reader takes).
TEST(CabLarge, The65536thFileIsRefused) {
    if (!std::getenv("TELVO_LARGE_TESTS")) GTEST_SKIP() << "set TELVO_LARGE_TESTS=1";
    TempDir d;
    std::filesystem::create_directories(d.file("src"));
    for (int i = 0; i < 65536; ++i) WriteFileText(d.file("src/" + std::to_string(i)), "");
    TMakeCab m;
    m.SetArchiveFile(d.file("many.cab"));
    m.FileSpec = {d.file("src/*")};
    std::vector<std::string> said;
    m.OnError = [&](const std::string&, const std::string& extended, const std::string&, int) { said.push_back(extended); };
    ASSERT_EQ(m.Compress(), 65535);
    EXPECT_EQ(said, std::vector<std::string>{"A cabinet holds at most 65,535 files"});
    EXPECT_EQ(RunTool({"sh", "-c", "test $(cabextract -l '" + d.file("many.cab") + "' | grep -cE '^ *[0-9]+ [|]') -eq 65535"}), 0);
}

}  // namespace
}  // namespace telvo::arc::test
