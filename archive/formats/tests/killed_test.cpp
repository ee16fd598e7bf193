// Writers and extractors killed with SIGKILL in the middle of their write:
// while they live their temporaries stay; once they are dead the next
// component that starts where they wrote removes what they left, and the
// archive or output they were replacing stays whole.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "archive/engine/tempnames.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/zip/unzip.h"
#include "fixtures.h"
#include "stopped_writer.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace killed_test {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names NamesIn(const std::string& folder) {
    Names v;
    for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Folders for sources and outputs, and the private temporary folder the
// writer and the next component share.
struct Places {
    TempDir d;
    std::string tmp = d.file("tmp"), priv = d.file("tmp/telvo-" + std::to_string(::geteuid()) + "/");
    Places() {
        fs::create_directories(d.file("src"));
        fs::create_directories(d.file("out"));
        fs::create_directories(priv);
        ::chmod(priv.c_str(), 0700);
    }
    // Sweeps as a component starting on archive does.
    void SweepFor(const std::string& archive) const {
        TZipCommon c;
        c.SetTempDir(priv);
        c.ArchiveFile = archive;
        c.RemoveStaleTemporaries();
    }
};

// The cabinet library writes the cabinet's header last: what a writer
// killed before its header leaves starts with zero bytes.
TEST(KilledWriters, CabinetTemporaryGoesWithTheNextComponentAndTheCabinetStays) {
    Places p;
    WriteFileBytes(p.d.file("src/a.txt"), SampleData(300000, 5));
    WriteFileBytes(p.d.file("src/b.bin"), RandomBytes(300000, 6));
    WriteFileText(p.d.file("old.txt"), "old entry");
    const std::string cab = p.d.file("out/a.cab");
    ASSERT_EQ(RunTool({"gcab", "-c", cab, "old.txt"}, p.d.path()), 0);
    const Bytes old = ReadFileBytes(cab);

    StoppedWriter writer({KILLED_TEST_WRITER, "cab", cab, p.d.file("src/*")}, p.tmp);
    ASSERT_TRUE(writer.Stopped());
    // Beside the cabinet: the new one and the cabinet's lock.
    const Names during = NamesIn(p.d.file("out"));
    ASSERT_EQ(during.size(), 3u);
    EXPECT_EQ(during[0].rfind(".arc", 0), 0u) << during[0];
    EXPECT_EQ(during[1].rfind(".arc", 0), 0u) << during[1];
    p.SweepFor(cab);
    EXPECT_EQ(NamesIn(p.d.file("out")), during);  // its writer lives

    writer.Kill();
    TArcLister lister;
    lister.SetTempDir(p.priv);
    lister.SetArchiveFile(cab);
    Names listed;
    lister.OnRead = [&](int64_t, int) { listed.push_back(lister.Current().FileName); };
    EXPECT_TRUE(lister.Activate());
    EXPECT_EQ(listed, Names{"old.txt"});
    EXPECT_EQ(NamesIn(p.d.file("out")), Names{"a.cab"});
    EXPECT_EQ(ReadFileBytes(cab), old);
    EXPECT_TRUE(fs::is_empty(p.priv));
}

// The same through a link to the cabinet: the temporary and the lock lie
// beside the cabinet the link leads to, and the next component started on
// the link's name removes them there; the link and the cabinet stay.
TEST(KilledWriters, ACabinetWrittenThroughALinkLeavesNothingOnceTheNextComponentStarts) {
    Places p;
    WriteFileBytes(p.d.file("src/a.txt"), SampleData(300000, 5));
    WriteFileBytes(p.d.file("src/b.bin"), RandomBytes(300000, 6));
    WriteFileText(p.d.file("old.txt"), "old entry");
    const std::string cab = p.d.file("out/a.cab"), link = p.d.file("links/a.cab");
    ASSERT_EQ(RunTool({"gcab", "-c", cab, "old.txt"}, p.d.path()), 0);
    fs::create_directories(p.d.file("links"));
    fs::create_symlink("../out/a.cab", link);
    const Bytes old = ReadFileBytes(cab);

    StoppedWriter writer({KILLED_TEST_WRITER, "cab", link, p.d.file("src/*")}, p.tmp);
    ASSERT_TRUE(writer.Stopped());
    EXPECT_EQ(NamesIn(p.d.file("out")).size(), 3u);
    EXPECT_EQ(NamesIn(p.d.file("links")), Names{"a.cab"});
    writer.Kill();
    p.SweepFor(link);
    EXPECT_EQ(NamesIn(p.d.file("out")), Names{"a.cab"});
    EXPECT_EQ(ReadFileBytes(cab), old);
    EXPECT_TRUE(fs::is_symlink(link));
}

// A gzip writer killed after the member's header (18 bytes, no archive yet
// to recognise): the next run writing into the same folder removes it, even
// with no archive named.
TEST(KilledWriters, GzipTemporaryGoesWithTheNextRunIntoItsFolder) {
    Places p;
    WriteFileBytes(p.d.file("src/nul.bin"), Bytes(4000000, 0));
    WriteFileText(p.d.file("src/next.txt"), "next");
    const std::string old = p.d.file("out/nul.gz");
    ASSERT_EQ(RunToFile({"gzip", "-c", p.d.file("src/nul.bin")}, old), 0);
    const Bytes oldBytes = ReadFileBytes(old);

    StoppedWriter writer({KILLED_TEST_WRITER, "gzip", p.d.file("out"), p.d.file("src/nul.bin")}, p.tmp);
    ASSERT_TRUE(writer.Stopped());
    // Beside the old file: the new one and the lock of its name.
    const Names during = NamesIn(p.d.file("out"));
    ASSERT_EQ(during.size(), 3u);
    EXPECT_THAT(during, ::testing::Contains(ArchiveLockName("nul.gz")));
    const std::string temp = during[0] == ArchiveLockName("nul.gz") ? during[1] : during[0];
    EXPECT_EQ(temp.rfind(".arc", 0), 0u) << temp;
    EXPECT_EQ(fs::file_size(p.d.file("out/" + temp)), 18u);
    TGZip live;
    live.SetTempDir(p.priv);
    live.DefaultDir = p.d.file("out");
    live.FileSpec = {p.d.file("src/next.txt")};
    EXPECT_EQ(live.Compress(), 1);
    EXPECT_TRUE(fs::exists(p.d.file("out/" + temp)));  // its writer lives
    fs::remove(p.d.file("out/next.gz"));

    writer.Kill();
    TGZip next;
    next.SetTempDir(p.priv);
    next.DefaultDir = p.d.file("out");
    next.FileSpec = {p.d.file("src/next.txt")};
    EXPECT_EQ(next.Compress(), 1);
    EXPECT_EQ(NamesIn(p.d.file("out")), (Names{"next.gz", "nul.gz"}));
    EXPECT_EQ(ReadFileBytes(old), oldBytes);
    EXPECT_EQ(RunTool({"gzip", "-t", old}), 0);
    EXPECT_TRUE(fs::is_empty(p.priv));
}

// A UU encoder killed while it writes: the next encoding into the output's
// folder removes its temporary, wherever the archive lies.
TEST(KilledWriters, UuencodeTemporaryGoesWithTheNextRunIntoItsFolder) {
    Places p;
    WriteFileBytes(p.d.file("src/big.bin"), RandomBytes(3000000, 7));
    WriteFileText(p.d.file("src/next.bin"), "next");
    const std::string old = p.d.file("out/big.uue");
    ASSERT_EQ(RunToFile({"uuencode", p.d.file("src/big.bin"), "big.bin"}, old), 0);
    const Bytes oldBytes = ReadFileBytes(old);

    StoppedWriter writer({KILLED_TEST_WRITER, "uue", p.d.file("src/big.bin"), old}, p.tmp);
    ASSERT_TRUE(writer.Stopped());
    // Beside the old file: the new one and the lock of its name.
    const Names during = NamesIn(p.d.file("out"));
    ASSERT_EQ(during.size(), 3u);
    EXPECT_EQ(during[0].rfind(".arc", 0), 0u) << during[0];
    EXPECT_EQ(during[1].rfind(".arc", 0), 0u) << during[1];

    writer.Kill();
    TUUEncode next;
    next.SetTempDir(p.priv);
    next.SetArchiveFile(p.d.file("src/next.bin"));
    next.SetOutFilename(p.d.file("out/next.uue"));
    EXPECT_EQ(next.Compress(), 1);
    EXPECT_EQ(NamesIn(p.d.file("out")), (Names{"big.uue", "next.uue"}));
    EXPECT_EQ(ReadFileBytes(old), oldBytes);
    EXPECT_TRUE(fs::is_empty(p.priv));
}

// A RAR extraction killed while it writes an entry that replaces a file:
// the file stays as it was, and once the next extraction into the folder
// has run, the folder holds the entries and nothing else.
TEST(KilledWriters, RarExtractionLeavesNoTemporaryInTheTargetAndTheReplacedFileStays) {
    Places p;
    const Bytes big = RandomBytes(3000000, 9), small = SampleData(5000, 2);
    TestRar4 w;
    w.Entries = {RarFile("big.bin", big), RarFile("small.txt", small)};
    const std::string rar = p.d.file("src/a.rar");
    WriteFileBytes(rar, w.Build()[0]);
    const std::string out = p.d.file("out");
    WriteFileText(out + "/big.bin", "precious");

    StoppedWriter writer({KILLED_TEST_WRITER, "unrar", rar, out}, p.tmp);
    ASSERT_TRUE(writer.Stopped());
    writer.Kill();
    EXPECT_EQ(ReadFileBytes(out + "/big.bin"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    // Where the system makes unnamed files, the entry was written as one.
    const int unnamed = ::open(out.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        EXPECT_EQ(NamesIn(out), Names{"big.bin"});
    }

    TUnRar next;
    next.SetTempDir(p.priv);
    next.SetArchiveFile(rar);
    next.SetExtractDir(out);
    next.OverwriteMode = omOverwrite;
    EXPECT_EQ(next.Extract(), 2);
    EXPECT_EQ(NamesIn(out), (Names{"big.bin", "small.txt"}));
    EXPECT_EQ(ReadFileBytes(out + "/big.bin"), big);
    EXPECT_TRUE(fs::is_empty(p.priv));
}

// What an earlier run left in the target folder, wherever its archive lies,
// goes with the next extraction there, of any kind: a marked temporary no
// one holds. A file of the same look but not marked is the user's and stays.
TEST(KilledWriters, AnEarlierRunsTemporaryInTheTargetGoesWithTheNextExtraction) {
    Places p;
    WriteFileText(p.d.file("src/one.txt"), "one");
    const std::string zip = p.d.file("src/a.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-j", zip, p.d.file("src/one.txt")}), 0);
    TestRar4 w;
    w.Entries = {RarFile("one.txt", {'o', 'n', 'e'})};
    const std::string rar = p.d.file("src/a.rar");
    WriteFileBytes(rar, w.Build()[0]);
    struct Case {
        const char* name;
        std::string archive;
        std::function<std::unique_ptr<TCustomDClass>()> make;
    } cases[] = {{"zip", zip, [] { return std::make_unique<TUnZip>(); }},
                 {"rar", rar, [] { return std::make_unique<TUnRar>(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = p.d.file(std::string("out/") + c.name);
        fs::create_directories(out);
        std::string left = out + "/.arcXXXXXX";
        const int fd = CreateLockedTempFile(left);
        ASSERT_GE(fd, 0);
        ::close(fd);  // its writer is gone: nothing holds it
        WriteFileText(out + "/.arcAbCd12", "the user's");
        auto x = c.make();
        x->SetTempDir(p.priv);
        x->SetArchiveFile(c.archive);
        x->SetExtractDir(out);
        EXPECT_EQ(x->Extract(), 1);
        EXPECT_EQ(NamesIn(out), (Names{".arcAbCd12", "one.txt"}));
    }
}

}  // namespace killed_test
}  // namespace telvo::arc::test
