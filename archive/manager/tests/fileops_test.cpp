// Renaming the archive and saving it under another name.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "archive/engine/archivelock.h"
#include "archive/manager/fileops.h"

namespace telvo::zipman {
namespace {

namespace fs = std::filesystem;

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zipman-fileops-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        Write("a.zip", "archive a");
        Write("b.zip", "archive b");
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string P(const std::string& name) { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(FileOpsTest, RenameNeverReplacesAnExistingFile) {
    EXPECT_NE(RenameArchive(P("a.zip"), P("b.zip")), "");
    EXPECT_EQ(Read("a.zip"), "archive a");
    EXPECT_EQ(Read("b.zip"), "archive b");

    EXPECT_EQ(RenameArchive(P("a.zip"), P("c.zip")), "");
    EXPECT_FALSE(fs::exists(dir / "a.zip"));
    EXPECT_EQ(Read("c.zip"), "archive a");
    EXPECT_NE(RenameArchive(P("missing.zip"), P("d.zip")), "");
}

TEST_F(FileOpsTest, SaveAsCopiesIntoPlaceAndKnowsTheSameFileByIdentity) {
    EXPECT_EQ(SaveArchiveAs(P("a.zip"), P("copy.zip")), "");
    EXPECT_EQ(Read("copy.zip"), "archive a");
    EXPECT_EQ(Read("a.zip"), "archive a");

    // Replacing an existing file (the user agreed).
    EXPECT_EQ(SaveArchiveAs(P("a.zip"), P("b.zip")), "");
    EXPECT_EQ(Read("b.zip"), "archive a");

    // The same file under another spelling or through a link: untouched.
    fs::create_symlink(dir / "a.zip", dir / "link.zip");
    for (const std::string& same : {P("link.zip"), (dir / "." / "a.zip").string()}) {
        EXPECT_TRUE(SameFile(P("a.zip"), same)) << same;
        EXPECT_EQ(SaveArchiveAs(P("a.zip"), same), "");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.zip"));
    EXPECT_FALSE(SameFile(P("a.zip"), P("A.ZIP")));

    // A copy that cannot be made is reported and leaves nothing behind.
    EXPECT_NE(SaveArchiveAs(P("a.zip"), P("no/such/folder/x.zip")), "");
    EXPECT_NE(SaveArchiveAs(P("missing.zip"), P("b.zip")), "");
    EXPECT_EQ(Read("b.zip"), "archive a");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(files, 4u);  // a, b, copy, link: no temporary left
}

// Save As over a link writes the file the link leads to and keeps the
// link, as a copy through it would; a rename takes the link itself along.
// A writer holding the archive through another link is waited for.
TEST_F(FileOpsTest, SaveAsOverALinkWritesWhereItLeadsAndKeepsIt) {
    fs::create_directories(dir / "links");
    fs::create_symlink("../b.zip", dir / "links" / "b.zip");
    fs::create_symlink("../new.zip", dir / "links" / "dangling.zip");
    EXPECT_EQ(SaveArchiveAs(P("a.zip"), P("links/b.zip")), "");
    EXPECT_EQ(SaveArchiveAs(P("a.zip"), P("links/dangling.zip")), "");
    for (const char* link : {"links/b.zip", "links/dangling.zip"}) EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(Read("b.zip"), "archive a");
    EXPECT_EQ(Read("new.zip"), "archive a");

    {
        arc::TArchiveLock lock;
        ASSERT_TRUE(lock.TryAcquire(P("b.zip")));
        const std::string why = std::async(std::launch::async, [&] {
                                    return SaveArchiveAs(P("a.zip"), P("links/b.zip"));
                                }).get();
        EXPECT_EQ(why, "Another window or program is writing " + P("links/b.zip") + "; try again when it is done.");
    }
    EXPECT_EQ(RenameArchive(P("links/b.zip"), P("links/c.zip")), "");
    EXPECT_EQ(fs::read_symlink(dir / "links" / "c.zip"), "../b.zip");
    EXPECT_EQ(Read("b.zip"), "archive a");
}

// While another writer of the suite rewrites an archive, it is neither
// renamed (the writer would put it back under the old name) nor replaced
// by a copy; each says why, and works once the writer is done.
TEST_F(FileOpsTest, AnArchiveAnotherWriterHoldsIsNeitherRenamedNorReplaced) {
    for (const std::string& held : {P("a.zip"), P("b.zip")}) {
        std::promise<void> holding, done;
        std::thread other([&] {
            arc::TArchiveLock lock;
            lock.TryAcquire(held);
            holding.set_value();
            done.get_future().wait();
        });
        holding.get_future().wait();
        const std::string why = held == P("a.zip") ? RenameArchive(P("a.zip"), P("c.zip")) : SaveArchiveAs(P("a.zip"), P("b.zip"));
        done.set_value();
        other.join();
        EXPECT_EQ(why, "Another window or program is writing " + held + "; try again when it is done.");
        EXPECT_EQ(Read("a.zip"), "archive a");
        EXPECT_EQ(Read("b.zip"), "archive b");
        EXPECT_FALSE(fs::exists(dir / "c.zip"));
    }
    EXPECT_EQ(RenameArchive(P("a.zip"), P("c.zip")), "");
    EXPECT_EQ(SaveArchiveAs(P("c.zip"), P("b.zip")), "");
    EXPECT_EQ(Read("b.zip"), "archive a");
}

}  // namespace
}  // namespace telvo::zipman
