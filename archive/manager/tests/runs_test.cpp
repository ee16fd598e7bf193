// Extract, test and delete runs as jobs, checked with Info-ZIP and tar.

#include "archive/engine/messages.h"
#include "archive/manager/tests/runfixture.h"

namespace telvo::zipman {
namespace {

using namespace arc;

TEST_F(RunsTest, DeleteTakesExactlyTheChosenNamesWhateverWildcardsTheyHold) {
    for (const char* name : {"a*.txt", "ab.txt", "a1.txt", "sub/ab.txt", "sub/a?.txt"}) Write(dir / "src" / name, name);
    const fs::path zip = dir / "d.zip";
    Shell("zip -q '" + zip.string() + "' 'a*.txt' ab.txt a1.txt sub/ab.txt 'sub/a?.txt'");
    Driver d;
    DeleteSettings s{zip.string(), atZip, {"a*.txt", "sub/ab.txt"}};
    d.Run([s](platform::JobContext& ctx) { RunDelete(s, ctx); });
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(UnzipNames(zip), (std::vector<std::string>{"ab.txt", "a1.txt", "sub/a?.txt"}));
    Shell("unzip -tq '" + zip.string() + "'");
}

TEST_F(RunsTest, ExtractingOneEntryInAFolderWritesThatFileOnly) {
    for (const char* name : {"ab.txt", "sub/ab.txt", "sub/abc.txt"}) Write(dir / "src" / name, name);
    const fs::path zip = dir / "e.zip";
    Shell("zip -q -r '" + zip.string() + "' ab.txt sub");
    Driver d;
    ExtractSettings s;
    s.archive = zip.string();
    s.kind = atZip;
    s.entries = {"sub/ab.txt"};
    s.extractDir = (dir / "out").string();
    d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
    EXPECT_EQ(d.Count(), 1);
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        if (e.is_regular_file()) written.push_back(fs::relative(e.path(), dir / "out").string());
    EXPECT_EQ(written, std::vector<std::string>{"sub/ab.txt"});
    EXPECT_EQ(Read(dir / "out" / "sub" / "ab.txt"), "sub/ab.txt");
}

TEST_F(RunsTest, DontAskAgainKeepsTheAnswerForEveryLaterFile) {
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) Write(dir / "src" / name, std::string("new ") + name);
    const fs::path tar = dir / "t.tar";
    Shell("tar cf '" + tar.string() + "' one.txt two.txt three.txt");
    struct Case {
        OverwriteReply::Kind kind;
        std::string expected;
    } cases[] = {{OverwriteReply::No, "old"}, {OverwriteReply::Yes, "new"}};
    for (const Case& c : cases) {
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) Write(dir / "out" / name, "old");
        Driver d;
        d.answer = [&](const std::any& q) -> std::optional<std::any> {
            if (!std::any_cast<OverwriteQuestion>(&q)) return std::nullopt;
            return OverwriteReply{c.kind, "", true};
        };
        ExtractSettings s;
        s.archive = tar.string();
        s.kind = atTar;
        s.extractDir = (dir / "out").string();
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        EXPECT_EQ(d.questions.size(), 1u) << c.expected;
        for (const char* name : {"one.txt", "two.txt", "three.txt"})
            EXPECT_EQ(Read(dir / "out" / name).substr(0, 3), c.expected) << name;
    }
}

TEST_F(RunsTest, TestingWritesNothingAndReportsADamagedEntry) {
    Write(dir / "src" / "data.bin", std::string(4000, 'q'));
    const fs::path zip = dir / "s.zip";
    Shell("zip -q -0 '" + zip.string() + "' data.bin");
    ExtractSettings s;
    s.archive = zip.string();
    s.kind = atZip;
    s.extractDir = (dir / "out").string();
    {
        Driver d;
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, true, ctx); });
        EXPECT_EQ(d.Count(), 1);
        EXPECT_TRUE(d.Errors().empty());
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
    // One byte of the stored data changed: the check fails.
    std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(30 + 8 + 100);
    f.put('X');
    f.close();
    Driver d;
    d.Run([s](platform::JobContext& ctx) { RunExtract(s, true, ctx); });
    EXPECT_EQ(d.Errors(), std::vector<int>{msg::CrcFailed});
}

}  // namespace
}  // namespace telvo::zipman
