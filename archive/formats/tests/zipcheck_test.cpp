/*
 * Runs the archive tester over real archives and checks the per-entry verdicts, the error codes,
 * password reuse and the switch from a gzip file to its inner tar. Check sets the tester's
 * temporary folder and archive, then points its callbacks at a CheckRun record before Activate
 * runs the test. Tree takes a snapshot of every path under a folder, so a test can show that
 * testing wrote no file. Each case makes its own Fixture, which holds a src folder with two sample
 * files and an empty tmp folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "archive/engine/messages.h"
#include "archive/formats/zipcheck.h"
#include "fixtures.h"
#include "archive/engine/tests/kindtype.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;

// What one Activate reported, in call order: Rows holds (name, pass) from OnStatus, Ends holds
// names from OnEnd, and Errors holds the codes from OnError.
struct CheckRun {
    std::vector<std::pair<std::string, bool>> Rows;
    std::vector<std::string> Ends;
    std::vector<int> Errors;
};

// Every file under folder, for "nothing was written" checks.
std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> out;
    // Paths only, directories included: a file rewritten in place with the same name would not
    // show as a change.
    for (const auto& e : fs::recursive_directory_iterator(folder)) out.insert(e.path().string());
    return out;
}

// Tests archive with a fresh tester whose temporary folder is temp.
template <class F>
CheckRun Check(TZipCheck& c, const std::string& archive, const std::string& temp, F configure) {
    // The archive and the temporary folder are set first and configure runs last, so a case can
    // replace or clear a callback (RefusedRuns clears OnStatus) before Activate does the work.
    c.SetTempDir(temp);
    c.SetArchiveFile(archive);
    CheckRun r;
    c.OnStatus = [&](const std::string& name, bool pass) { r.Rows.emplace_back(name, pass); };
    c.OnEnd = [&](const std::string& name) { r.Ends.push_back(name); };
    c.OnError = [&](const std::string&, const std::string&, const std::string&, int code) { r.Errors.push_back(code); };
    configure(c);
    c.Activate();
    return r;
}

// Two sample files of 3000 and 5000 bytes with seeds 1 and 2; the tmp folder is the tester's
// scratch space.
struct Fixture {
    TempDir Dir;
    Fixture() {
        fs::create_directories(Dir.file("src"));
        fs::create_directories(Dir.file("tmp"));
        WriteFileBytes(Dir.file("src/a.txt"), SampleData(3000, 1));
        WriteFileBytes(Dir.file("src/b.txt"), SampleData(5000, 2));
    }
    std::string Src() const { return Dir.file("src"); }
};

// One row per testable kind, the archives made by the Debian tools (or,
// for the kinds Debian cannot write, the small archives kept as fuzz seeds):
// one verdict per entry, all passing, and no file written anywhere.
TEST(ZipCheckTest, EveryTestableKind) {
    const std::string seeds = KINDS_DIR;
    const struct {
        const char* Archive;
        std::vector<std::string> Make;  // run in src; empty: copied from Seed
        const char* Seed;
        TArcType Kind;
        std::vector<std::string> Names;  // the verdicts' names, sorted
    } cases[] = {
        {"t.zip", {"zip", "-q", "../t.zip", "a.txt", "b.txt"}, "", KindType("ZIP"), {"a.txt", "b.txt"}},
        {"a.txt.gz", {"sh", "-c", "gzip -c a.txt > ../a.txt.gz"}, "", KindType("GZip"), {"a.txt"}},
        {"t.tar", {"tar", "cf", "../t.tar", "a.txt", "b.txt"}, "", KindType("TAR"), {"a.txt", "b.txt"}},
        {"t.arj", {"arj", "a", "-y", "../t.arj", "a.txt", "b.txt"}, "", KindType("ARJ"), {"a.txt", "b.txt"}},
        {"t.arc", {"arc", "a", "../t.arc", "a.txt", "b.txt"}, "", KindType("ARC"), {"a.txt", "b.txt"}},
        {"t.uue", {"sh", "-c", "uuencode a.txt a.txt > ../t.uue"}, "", KindType("UUE"), {"a.txt"}},
        {"t.lzh", {}, "lha/fuzz/seeds_lha/level2.lzh", KindType("LZH"), {"d.txt"}},
        {"t.zoo", {}, "zoo/fuzz/seeds_zoo/stored.zoo", KindType("ZOO"), {"a.txt", "b.txt"}},
        {"t.rar", {}, "rar/fuzz/seeds_rar/stored4.rar", KindType("RAR"), {"a.txt", "dir/b.txt"}},
        {"t.bh", {}, "bh/fuzz/seeds_bh/deflate.bh", KindType("BH"), {"m2.txt", "t.txt"}},
        {"t.ace", {}, "ace/fuzz/seeds_ace/solid.ace", KindType("ACE"), {"a.txt", "b.txt"}},
    };
    // A fresh Fixture per case, so one tool's archive never sits beside another's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Archive);
        Fixture f;
        const std::string archive = f.Dir.file(c.Archive);
        // Seed is a path relative to KINDS_DIR, and Make runs with src as its working folder,
        // which is why the archives are written to "../".
        if (c.Make.empty()) fs::copy_file(seeds + "/" + c.Seed, archive);
        else ASSERT_EQ(RunTool(c.Make, f.Src()), 0);
        // Taken after the archive exists, so the archive is part of the snapshot and only paths
        // added by the tester would differ.
        const std::set<std::string> before = Tree(f.Dir.path());
        TZipCheck check;
        const CheckRun r = Check(check, archive, f.Dir.file("tmp"), [](TZipCheck&) {});
        // An LZH file may be reported as LHA; both are treated as LZH before comparing.
        EXPECT_EQ(check.ArcType == KindType("LHA") ? KindType("LZH") : check.ArcType, c.Kind);
        // gtest evaluates the streamed message only when the expectation fails, so front() is only
        // read from a non-empty vector.
        EXPECT_TRUE(r.Errors.empty()) << r.Errors.front();
        std::vector<std::string> names;
        for (const auto& [name, pass] : r.Rows) {
            EXPECT_TRUE(pass) << name;
            names.push_back(name);
        }
        // The verdicts arrive in archive order, which depends on the tool, so they are sorted to
        // match the table; RAR's "dir/b.txt" keeps its folder.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.Names);
        EXPECT_EQ(r.Ends.size(), r.Rows.size());
        // ProcessedFiles counts the entries that got a verdict: one per row.
        EXPECT_EQ(check.ProcessedFiles(), int(r.Rows.size()));
        EXPECT_EQ(Tree(f.Dir.path()), before);
    }
}

// A damaged zip entry fails alone; the others pass, and nothing is written.
TEST(ZipCheckTest, FlippedByteFailsOneEntry) {
    Fixture f;
    // -0 stores without compression, so b.txt's bytes appear verbatim in the zip and can be found
    // by search.
    ASSERT_EQ(RunTool({"zip", "-q", "-0", "../t.zip", "a.txt", "b.txt"}, f.Src()), 0);
    Bytes zip = ReadFileBytes(f.Dir.file("t.zip"));
    // b.txt's data: stored, so its first bytes are the file's.
    const Bytes b = ReadFileBytes(f.Dir.file("src/b.txt"));
    // The first 64 bytes of b.txt mark where its stored data begins inside the zip.
    const auto at = std::search(zip.begin(), zip.end(), b.begin(), b.begin() + 64);
    ASSERT_NE(at, zip.end());
    *(at + 100) ^= 0x20;
    // Bit 0x20 of the byte 100 past that start was flipped above; the sizes and headers are
    // untouched, so only b.txt's stored check fails.
    WriteFileBytes(f.Dir.file("t.zip"), zip);
    const std::set<std::string> before = Tree(f.Dir.path());
    TZipCheck check;
    const CheckRun r = Check(check, f.Dir.file("t.zip"), f.Dir.file("tmp"), [](TZipCheck&) {});
    // a.txt still passes and the verdicts keep the order in which zip stored the entries.
    EXPECT_EQ(r.Rows, (std::vector<std::pair<std::string, bool>>{{"a.txt", true}, {"b.txt", false}}));
    EXPECT_EQ(Tree(f.Dir.path()), before);
}

// Three runs the tester refuses before any entry gets a verdict; each reports exactly one error
// code.
TEST(ZipCheckTest, RefusedRuns) {
    Fixture f;
    ASSERT_EQ(RunTool({"gcab", "-c", "../t.cab", "a.txt"}, f.Src()), 0);
    ASSERT_EQ(RunTool({"zip", "-q", "../t.zip", "a.txt"}, f.Src()), 0);
    const struct {
        std::string Archive;
        bool Status;
        int Error;
    } cases[] = {
        {f.Dir.file("t.cab"), true, msg::UnsupportedArcType},  // cabinets are not testable
        {"", true, msg::UnsupportedArcType},
        {f.Dir.file("t.zip"), false, msg::EventNotAssigned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Archive);
        TZipCheck check;
        const CheckRun r = Check(check, c.Archive, f.Dir.file("tmp"), [&](TZipCheck& x) {
            // Without an OnStatus handler the tester reports EventNotAssigned instead of testing.
            if (!c.Status) x.OnStatus = nullptr;
        });
        EXPECT_EQ(r.Errors, std::vector<int>{c.Error});
        EXPECT_TRUE(r.Rows.empty());
    }
}

TEST(ZipCheckTest, TypedPasswordIsKept) {
    Fixture f;
    ASSERT_EQ(RunTool({"zip", "-q", "-P", "s3cret", "../t.zip", "a.txt", "b.txt"}, f.Src()), 0);
    int asked = 0;
    TZipCheck check;
    const CheckRun r = Check(check, f.Dir.file("t.zip"), f.Dir.file("tmp"), [&](TZipCheck& c) {
        // Counts how often the tester asks; the handler always answers with the archive's
        // password.
        c.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
            ++asked;
            pw = "s3cret";
            again = true;
        };
    });
    EXPECT_EQ(asked, 1);  // the second entry takes the password already given
    EXPECT_EQ(r.Rows, (std::vector<std::pair<std::string, bool>>{{"a.txt", true}, {"b.txt", true}}));
    // The typed password is kept in Passwords after the run.
    EXPECT_NE(std::find(check.Passwords.begin(), check.Passwords.end(), "s3cret"), check.Passwords.end());
}

// A gzip file holding a tar: its members get the verdicts, and the tester
// names the temporary tar afterwards.
TEST(ZipCheckTest, TgzSwitchesToTheTemporaryTar) {
    // tar czf writes a gzip file whose content is a tar, so the tester first meets a single gzip
    // member.
    Fixture f;
    ASSERT_EQ(RunTool({"tar", "czf", "../t.tgz", "a.txt", "b.txt"}, f.Src()), 0);
    TZipCheck check;
    std::vector<std::string> changed;
    const CheckRun r = Check(check, f.Dir.file("t.tgz"), f.Dir.file("tmp"), [&](TZipCheck& c) {
        // Answering doUnTar = true makes the tester unpack the inner tar and give verdicts to its
        // members.
        c.OnNestedTarFile = [](const std::string&, bool& doUnTar) { doUnTar = true; };
        c.OnChangeArchive = [&](const std::string& name, TArcType) { changed.push_back(name); };
    });
    EXPECT_TRUE(r.Errors.empty());
    std::map<std::string, bool> rows(r.Rows.begin(), r.Rows.end());
    EXPECT_TRUE(rows["a.txt"]);
    EXPECT_TRUE(rows["b.txt"]);
    ASSERT_EQ(changed.size(), 1u);
    // After the switch ArchiveFile names the temporary tar reported by OnChangeArchive, and that
    // tar sits in the tmp folder given to the tester.
    EXPECT_EQ(check.ArchiveFile, changed[0]);
    EXPECT_EQ(check.ArcType, KindType("TAR"));
    EXPECT_EQ(FolderOf(check.ArchiveFile), AppendBackslash(f.Dir.file("tmp")));
}

}  // namespace
}  // namespace telvo::arc::test
