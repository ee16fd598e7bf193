// Test, View/Run, encode and comment runs as jobs, checked with Info-ZIP,
// tar, gzip and uudecode.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/engine/messages.h"
#include "archive/kinds/tar/tar.h"
#include "archive/formats/ziprun.h"
#include "archive/manager/cmdruns.h"
#include "archive/manager/tests/job_driver.h"
#include "platform/launcher.h"

namespace telvo::zipman {
namespace {

namespace fs = std::filesystem;
using namespace arc;

// Fixture giving each test a fresh scratch folder with a "src/sub" tree, plus helpers to write and
// read whole files, run shell tools, and pick typed notices out of a job driver.
class CmdRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so concurrent test processes and
        // different tests never share a folder.
        dir = fs::temp_directory_path() / ("zipman-cmdruns-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that crashed before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir / "src" / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }
    static void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Runs a command in the source folder; its output.
    std::string Shell(const std::string& command) {
        // Output of the command goes to a file in the scratch folder, not in "src", so it never
        // ends up in an archive built there.
        const fs::path out = dir / "shell.out";
        // Both stdout and stderr are captured, so a failing tool's message is printed with the
        // failed exit-code expectation.
        const int rc = std::system(("cd '" + (dir / "src").string() + "' && (" + command + ") > '" + out.string() +
                                    "' 2>&1")
                                       .c_str());
        EXPECT_EQ(rc, 0) << command << "\n" << Read(out);
        return Read(out);
    }
    // Keeps only the TestRow alternatives of the driver's notices, in the order they were posted.
    static std::vector<TestRow> Rows(const Driver& d) {
        std::vector<TestRow> rows;
        for (const AnyNotice& n : d.notices)
            if (const auto* r = std::get_if<TestRow>(&n)) rows.push_back(*r);
        return rows;
    }
    // Returns the first TestEnd notice, or null when the job posted none; callers assert non-null
    // before dereferencing.
    static const TestEnd* End(const Driver& d) {
        for (const AnyNotice& n : d.notices)
            if (const auto* e = std::get_if<TestEnd>(&n)) return e;
        return nullptr;
    }
    fs::path dir;
};

// --- test -----------------------------------------------------------------------

TEST_F(CmdRunsTest, AFlippedByteFailsExactlyItsEntryAndSelectionsAreTakenExactly) {
    Write(dir / "src" / "good.txt", std::string(3000, 'g'));
    Write(dir / "src" / "bad.bin", std::string(4000, 'q'));
    // A name holding a literal '*', used to tell an exact entry selection apart from a wildcard
    // mask.
    Write(dir / "src" / "a*.txt", "star");
    Write(dir / "src" / "ab.txt", "ab");
    const fs::path zip = dir / "t.zip";
    // "-0" stores without compression, so a byte changed in the file is a byte changed in
    // bad.bin's data and its CRC check must fail.
    Shell("zip -q -0 '" + zip.string() + "' bad.bin good.txt 'a*.txt' ab.txt");
    // bad.bin is stored first: change one byte of its data.
    {
        std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
        // 30 is the fixed size of a ZIP local header and 7 the length of "bad.bin"; adding 100
        // lands inside that entry's 4000 stored bytes, past its name.
        f.seekp(30 + 7 + 100);
        f.put('X');
    }
    // Each case gives an entry list, a mask list and the (name, pass) rows expected; empty lists
    // for both select every entry.
    struct Case {
        std::vector<std::string> entries, masks;
        std::vector<std::pair<std::string, bool>> rows;
    } cases[] = {
        {{}, {}, {{"bad.bin", false}, {"good.txt", true}, {"a*.txt", true}, {"ab.txt", true}}},
        {{"a*.txt"}, {}, {{"a*.txt", true}}},  // the stored name, not a mask
        {{}, {"*.txt"}, {{"good.txt", true}, {"a*.txt", true}, {"ab.txt", true}}},
    };
    for (const Case& c : cases) {
        Driver d;
        TestSettings s;
        s.archive = zip.string();
        s.entries = c.entries;
        s.masks = c.masks;
        d.Run([s](platform::JobContext& ctx) { RunTest(s, ctx); });
        std::vector<std::pair<std::string, bool>> rows;
        for (const TestRow& r : Rows(d)) rows.emplace_back(r.fileName, r.pass);
        // Row order is not part of the contract, so both sides are sorted before comparing.
        std::sort(rows.begin(), rows.end());
        auto expected = c.rows;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
        ASSERT_NE(End(d), nullptr);
        // The end notice counts exactly the entries tested, e.g. 1 for the "a*.txt" case, not the
        // archive's 4.
        EXPECT_EQ(End(d)->count, int(c.rows.size()));
        // A plain ZIP has no nested tar, so no temporary tar is handed back.
        EXPECT_EQ(End(d)->unpackedTar, nullptr);
    }
    // The per-row text is the name, " ...", then "Ok" or "Failed".
    EXPECT_EQ(TestLine({"bad.bin", false}), "bad.bin ...Failed");
    EXPECT_EQ(TestLine({"good.txt", true}), "good.txt ...Ok");
}

// A file that no format recognises yields exactly one error, UnsupportedArcType, and no rows at
// all.
TEST_F(CmdRunsTest, ANonArchiveIsRefusedWithItsMessage) {
    Write(dir / "plain.txt", "no archive here");
    Driver d;
    TestSettings s;
    s.archive = (dir / "plain.txt").string();
    d.Run([s](platform::JobContext& ctx) { RunTest(s, ctx); });
    EXPECT_EQ(d.Errors(), std::vector<int>{msg::UnsupportedArcType});
    EXPECT_TRUE(Rows(d).empty());
}

TEST_F(CmdRunsTest, AGzipHoldingATarTestsTheTarAndLeavesOnlyItsOwnTemporaryFile) {
    Write(dir / "src" / "one.txt", "first");
    Write(dir / "src" / "sub" / "two.txt", "second");
    const fs::path tgz = dir / "t.tgz";
    Shell("tar czf '" + tgz.string() + "' one.txt sub/two.txt");
    // Runs the same archive twice, once declining and once accepting the offer to test the inner
    // tar.
    for (bool unTar : {false, true}) {
        SCOPED_TRACE(unTar);
        Driver d;
        // The handler's return value is the answer to the question; the test then checks it was
        // asked exactly once per run.
        d.On<NestedTarQuestion>([unTar](const NestedTarQuestion&) { return unTar; });
        TestSettings s;
        s.archive = tgz.string();
        d.Run([s](platform::JobContext& ctx) { RunTest(s, ctx); });
        ASSERT_EQ(d.Asked<NestedTarQuestion>().size(), 1u);
        const TestEnd* end = End(d);
        ASSERT_NE(end, nullptr);
        // Declining leaves no unpacked tar behind for the caller to own.
        if (!unTar) {
            EXPECT_EQ(end->unpackedTar, nullptr);
            continue;
        }
        std::vector<std::string> names;
        for (const TestRow& r : Rows(d))
            if (r.pass) names.push_back(r.fileName);
        // The gzip's member and then each entry of its tar.
        EXPECT_NE(std::find(names.begin(), names.end(), "sub/two.txt"), names.end());
        ASSERT_NE(end->unpackedTar, nullptr);
        // The unpacked tar lives at its own temporary path, distinct from the .tgz being tested.
        const std::string tar = end->unpackedTar->Path();
        EXPECT_NE(tar, tgz.string());
        ASSERT_TRUE(fs::exists(tar));

        // While the window holds it, another component's sweep of stale
        // temporary files leaves it alone.
        TTar other;
        // A separate TTar sweeping stale temporaries must not remove a file still referenced by a
        // live TestEnd.
        other.RemoveStaleTemporaries();
        EXPECT_TRUE(fs::exists(tar));

        // A file put in its place is no longer the tester's: kept.
        fs::remove(tar);
        // Replacing the file at that path makes it not the tester's own, so Delete refuses and
        // returns false, leaving the new content.
        Write(tar, "someone else's");
        EXPECT_FALSE(end->unpackedTar->Delete());
        EXPECT_EQ(Read(tar), "someone else's");
        fs::remove(tar);
    }
    // The tester's own tar goes; the archive itself stays.
    Driver d;
    // A fresh run, since the loop above removed its tars by hand.
    d.On<NestedTarQuestion>([](const NestedTarQuestion&) { return true; });
    TestSettings s;
    s.archive = tgz.string();
    d.Run([s](platform::JobContext& ctx) { RunTest(s, ctx); });
    ASSERT_NE(End(d)->unpackedTar, nullptr);
    // Delete succeeds on the untouched temporary tar, removes it, and never touches the source
    // archive.
    EXPECT_TRUE(End(d)->unpackedTar->Delete());
    EXPECT_FALSE(fs::exists(End(d)->unpackedTar->Path()));
    EXPECT_TRUE(fs::exists(tgz));
}

TEST(CmdRunsText, MasksAndDamagedHeaderLines) {
    // Masks split on commas and semicolons, trimmed of spaces, with empty pieces dropped; an
    // all-blank string gives no masks.
    EXPECT_EQ(SplitMasks("a.txt, sub/b.txt;*.dat ;"), (std::vector<std::string>{"a.txt", "sub/b.txt", "*.dat"}));
    EXPECT_TRUE(SplitMasks(" ").empty());
    // With only the local-header bit set, lines are emitted for the central and ending headers but
    // none for the local one, between a banner and a separator plus a blank line.
    EXPECT_EQ(CorruptHeaderLines(uint8_t(1 << htLocal)),
              (std::vector<std::string>{"--> OnCorruptZipHeader Event <--", "CENTRAL header missing or corrupt...",
                                        "ENDING header missing or corrupt...", "--------------------------------", ""}));
}

// --- View/Run ----------------------------------------------------------------

TEST_F(CmdRunsTest, ViewRunExtractsIntoItsOwnFolderAndStartsThroughTheLauncher) {
    Write(dir / "src" / "sub" / "run.sh", "#!/bin/sh\necho hi\n");
    Write(dir / "src" / "readme.txt", "read me");
    Write(dir / "src" / "other.txt", "other");
    // The script is made executable before zipping, so its entry carries that mode.
    fs::permissions(dir / "src" / "sub" / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    const fs::path zip = dir / "r.zip";
    Shell("zip -q '" + zip.string() + "' sub/run.sh readme.txt other.txt");
    // The recording launcher replaces the global one, so no program is really started; it is reset
    // at the end of the test.
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    struct Case {
        std::string entry;
        bool all, restoreDirs, wait;
        std::string kind;  // the launcher call expected
        std::string started;  // relative to the run folder
        std::vector<std::string> args;
        std::vector<std::string> extracted;
    } cases[] = {
        {"sub/run.sh", false, true, true, "run", "sub/run.sh", {"-v", "two words"}, {"sub/run.sh"}},
        {"sub/run.sh", false, false, false, "start", "run.sh", {"-v", "two words"}, {"run.sh"}},
        {"readme.txt", true, true, true, "open", "readme.txt", {}, {"other.txt", "readme.txt", "sub/run.sh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry + (c.all ? " all" : " single"));
        launcher->calls.clear();
        TZipRun run;
        ViewRunSettings s;
        s.archive = zip.string();
        s.entry = c.entry;
        s.allFiles = c.all;
        s.restoreDirs = c.restoreDirs;
        s.executeAndWait = c.wait;
        // One argument is quoted; the expected args show it split into "-v" and "two words".
        s.commandLine = "-v \"two words\"";
        Driver d;
        d.Run([&run, s](platform::JobContext& ctx) { RunViewRun(run, s, ctx); });
        EXPECT_EQ(d.Count(), 1);
        ASSERT_EQ(launcher->calls.size(), 1u);
        EXPECT_EQ(launcher->calls[0].kind, c.kind);
        // The target is the run folder string joined directly with the relative path. Without
        // restoreDirs, "sub/run.sh" is extracted flat as "run.sh". Executing with wait gives
        // "run", without wait "start", and a text entry is opened with no arguments even though a
        // command line is set.
        EXPECT_EQ(launcher->calls[0].target, run.RunFolder() + c.started);
        EXPECT_EQ(launcher->calls[0].args, c.args);
        std::vector<std::string> files;
        // Lists every regular file under the run folder, so a single-entry run is seen to extract
        // only that entry, and allFiles all three.
        for (const auto& e : fs::recursive_directory_iterator(run.RunFolder()))
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), run.RunFolder()).string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.extracted);
    }
    platform::SetLauncher(nullptr);
}

// --- encode ----------------------------------------------------------------------

TEST_F(CmdRunsTest, EncodedOutputDecodesWithUudecode) {
    std::string bytes;
    // Since 7 is coprime with 256, char(i * 7) walks through every byte value, so all of them must
    // survive the round trip.
    for (int i = 0; i < 5000; ++i) bytes += char(i * 7);
    Write(dir / "src" / "data.bin", bytes);
    EncodeSettings s;
    s.input = (dir / "src" / "data.bin").string();
    s.output = (dir / "data.uue").string();
    Driver d;
    d.Run([s](platform::JobContext& ctx) { RunEncode(s, ctx); });
    EXPECT_EQ(d.Count(), 1);
    EXPECT_TRUE(d.Errors().empty());
    fs::create_directories(dir / "dec");
    // Shell starts in "src", so "../dec" is the decode folder and "../data.uue" the encoder's
    // output.
    Shell("cd ../dec && uudecode -o out.bin ../data.uue");
    EXPECT_EQ(Read(dir / "dec" / "out.bin"), bytes);

    // An existing output is asked about: No keeps it, and so does a
    // question left unanswered (Stop while it is shown).
    for (bool answered : {true, false}) {
        // Restores an existing output before each pass, since the first part of the test already
        // wrote one.
        Write(dir / "data.uue", "kept");
        Driver again;
        again.On<EncodeExistsQuestion>([answered](const EncodeExistsQuestion&) {
            // nullopt stands for a question left unanswered; both it and Skip must leave the file
            // as it was.
            return answered ? std::optional(EncodeExistsQuestion::Skip) : std::nullopt;
        });
        again.Run([s](platform::JobContext& ctx) { RunEncode(s, ctx); });
        EXPECT_EQ(again.questions.size(), 1u);
        EXPECT_EQ(again.Count(), 0);
        EXPECT_EQ(Read(dir / "data.uue"), "kept");
    }
}

TEST_F(CmdRunsTest, EncodeRefusesOneFileAsInputAndOutputHoweverItIsNamed) {
    Write(dir / "src" / "data.ENC", "payload");
    // A symlink is a fourth spelling of the input path, alongside the plain path and ones through
    // "..", "." segments.
    fs::create_symlink(dir / "src" / "data.ENC", dir / "link.enc");
    const std::string input = (dir / "src" / "data.ENC").string();
    // Each output names the input file; every one must be refused with SameInputOutput before
    // anything is written.
    for (const std::string& output :
         {input, (dir / "src" / "sub" / ".." / "data.ENC").string(), (dir / "src" / "." / "data.ENC").string(),
          (dir / "link.enc").string()}) {
        SCOPED_TRACE(output);
        EncodeSettings s;
        s.input = input;
        s.output = output;
        Driver d;
        d.Run([s](platform::JobContext& ctx) { RunEncode(s, ctx); });
        EXPECT_EQ(d.Count(), 0);
        EXPECT_EQ(d.Errors(), std::vector<int>{msg::SameInputOutput});
        EXPECT_EQ(Read(input), "payload");
    }
    // Only the file's own extension is replaced; the dot in "b.c" belongs to a directory and is
    // kept, and a name with no extension just gets the new one appended.
    EXPECT_EQ(EncodedName("/a/b.c/photo.jpg", ".ENC"), "/a/b.c/photo.ENC");
    EXPECT_EQ(EncodedName("/a/b.c/photo", ".uue"), "/a/b.c/photo.uue");
}

// --- comments ---------------------------------------------------------------------

TEST_F(CmdRunsTest, ACommentCommitChangesTheDirectoryOnly) {
    Write(dir / "src" / "a.txt", std::string(2000, 'a'));
    Write(dir / "src" / "b.txt", "bee");
    Write(dir / "src" / "sub" / "c.txt", "sea");
    const fs::path zip = dir / "c.zip";
    Shell("zip -q '" + zip.string() + "' a.txt b.txt sub/c.txt");
    // Per-entry lines from unzip -v (sizes, method, CRC, name), kept to prove the commit leaves
    // entry data unchanged.
    const std::string entriesBefore = Shell("unzip -v '" + zip.string() + "' | grep -E 'txt$'");

    Driver load;
    load.Run([z = zip.string()](platform::JobContext& ctx) { RunLoadComments(z, ctx); });
    const CommentsLoaded* loaded = nullptr;
    for (const AnyNotice& n : load.notices)
        if ((loaded = std::get_if<CommentsLoaded>(&n))) break;
    ASSERT_NE(loaded, nullptr);
    // Loaded names come in the archive's entry order, which the commit's indexes below refer to.
    EXPECT_EQ(loaded->set.names, (std::vector<std::string>{"a.txt", "b.txt", "sub/c.txt"}));

    CommentChanges c;
    c.archive = zip.string();
    // Index 1 is b.txt; names[1] must still match the stored name for the change to be accepted.
    c.entries[1] = "second entry";
    c.names[1] = "b.txt";
    c.archiveComment = "Whole archive";
    Driver commit;
    commit.Run([c](platform::JobContext& ctx) { RunCommitComments(c, ctx); });
    EXPECT_EQ(commit.Count(), 1);
    // zipinfo -z shows the archive comment, -v the per-entry comments.
    EXPECT_NE(Shell("zipinfo -z '" + zip.string() + "'").find("Whole archive"), std::string::npos);
    EXPECT_NE(Shell("zipinfo -v '" + zip.string() + "'").find("second entry"), std::string::npos);
    EXPECT_EQ(Shell("unzip -v '" + zip.string() + "' | grep -E 'txt$'"), entriesBefore);
    // Shell expects exit code 0, so this fails the test unless unzip's integrity check passes.
    Shell("unzip -tq '" + zip.string() + "'");

    // Names that no longer match: nothing is written.
    const std::string before = Read(zip);
    // Same changes, but index 1 now names an entry that is not there.
    CommentChanges stale = c;
    stale.names[1] = "renamed.txt";
    stale.entries[1] = "lost";
    Driver refused;
    refused.Run([stale](platform::JobContext& ctx) { RunCommitComments(stale, ctx); });
    EXPECT_EQ(refused.Count(), 0);
    EXPECT_EQ(refused.Errors().size(), 1u);
    // The refused commit leaves the archive byte for byte as it was.
    EXPECT_EQ(Read(zip), before);
}

}  // namespace
}  // namespace telvo::zipman
