// Extract, test and delete runs as jobs, checked with Info-ZIP and tar.

#include <algorithm>
#include <cerrno>
#include <numeric>

#include "archive/engine/messages.h"
#include "archive/manager/addrun.h"
#include "archive/manager/cmdruns.h"
#include "archive/manager/listjob.h"
#include "archive/manager/tests/runfixture.h"
#include "archive/engine/tests/kindtype.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "common/tests/syscall_faults.h"

namespace telvo::zipman {
namespace {

using namespace arc;

// The chosen names hold wildcard characters, and "a*.txt" and "sub/a?.txt" are real files. Read as
// patterns, "a*.txt" would also take ab.txt and a1.txt. This test passes only if the delete run
// compares each name exactly.
TEST_F(RunsTest, DeleteTakesExactlyTheChosenNamesWhateverWildcardsTheyHold) {
    // Each file holds its own name as its bytes, so any file later read back shows which entry it
    // came from.
    for (const char* name : {"a*.txt", "ab.txt", "a1.txt", "sub/ab.txt", "sub/a?.txt"}) Write(dir / "src" / name, name);
    const fs::path zip = dir / "d.zip";
    // The single quotes stop the shell from expanding the wildcards, so zip stores the literal
    // names "a*.txt" and "sub/a?.txt".
    Shell("zip -q '" + zip.string() + "' 'a*.txt' ab.txt a1.txt sub/ab.txt 'sub/a?.txt'");
    Driver d;
    DeleteSettings s{zip.string(), KindType("ZIP"), {"a*.txt", "sub/ab.txt"}};
    d.Run([s](platform::JobContext& ctx) { RunDelete(s, ctx); });
    // Count reads the RunEnd count. Exactly 2 means only the two named entries went; any pattern
    // match would raise it.
    EXPECT_EQ(d.Count(), 2);
    // unzip -Z1 lists the remaining entries in stored order. "sub/a?.txt" staying shows that
    // deleting "sub/ab.txt" did not reach the name that would match it as a pattern.
    EXPECT_EQ(UnzipNames(zip), (std::vector<std::string>{"ab.txt", "a1.txt", "sub/a?.txt"}));
    // Shell fails the test on a nonzero exit status, so this also checks that the rewritten
    // archive tests clean under Info-ZIP.
    Shell("unzip -tq '" + zip.string() + "'");
}

TEST_F(RunsTest, ExtractingOneEntryInAFolderWritesThatFileOnly) {
    // "sub/abc.txt" shares a prefix with the chosen entry, and top-level "ab.txt" shares its file
    // name. Either would show up if the entry were matched loosely.
    for (const char* name : {"ab.txt", "sub/ab.txt", "sub/abc.txt"}) Write(dir / "src" / name, name);
    const fs::path zip = dir / "e.zip";
    Shell("zip -q -r '" + zip.string() + "' ab.txt sub");
    Driver d;
    ExtractSettings s;
    s.archive = zip.string();
    s.kind = KindType("ZIP");
    s.entries = {"sub/ab.txt"};
    s.extractDir = (dir / "out").string();
    d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
    EXPECT_EQ(d.Count(), 1);
    std::vector<std::string> written;
    // Walks everything under out and records each regular file relative to out. Any extra file
    // written, at any depth, makes the vector differ.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        if (e.is_regular_file()) written.push_back(fs::relative(e.path(), dir / "out").string());
    EXPECT_EQ(written, std::vector<std::string>{"sub/ab.txt"});
    EXPECT_EQ(Read(dir / "out" / "sub" / "ab.txt"), "sub/ab.txt");
}

TEST_F(RunsTest, BlakHoleAndUuencodedFilesExtract) {
    Write(dir / "src" / "one.txt", "first file\n");
    Write(dir / "src" / "two.bin", Noise(3000, 7));
    const fs::path bh = dir / "b.bh";
    {
        // The writer lives in its own block, so it is gone before b.bh is read below.
        auto w = MakeWriter(Writer::Bh);
        w->SetArchiveFile(bh.string());
        w->FileSpec = {(dir / "src" / "one.txt").string(), (dir / "src" / "two.bin").string()};
        // Compress returns the number of files it stored; both given files must have gone in.
        ASSERT_EQ(w->Compress(), 2);
    }
    const fs::path uu = dir / "two.uue";
    // uuencode reads two.bin (Shell runs in src) and records "two.bin" as the name in its header.
    // The output is redirected into the .uue file.
    Shell("uuencode two.bin two.bin > '" + uu.string() + "'");
    struct Case {
        fs::path archive;
        TArcType kind;
        std::vector<std::string> files;
    } cases[] = {{bh, KindType("BH"), {"one.txt", "two.bin"}}, {uu, KindType("UUE"), {"two.bin"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.string());
        // out is emptied for each case, so files left by one case cannot satisfy the next case's
        // checks.
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        Driver d;
        ExtractSettings s;
        s.archive = c.archive.string();
        s.kind = c.kind;
        // Stored folders are ignored, so each entry comes out directly under out. This holds even
        // though the BlakHole writer was given full source paths.
        s.useStoredDirs = false;
        s.extractDir = (dir / "out").string();
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        EXPECT_EQ(d.Count(), int(c.files.size()));
        EXPECT_TRUE(d.Errors().empty());
        // Each extracted file must match its source byte for byte. Two.bin is 3000 bytes of noise,
        // so a faulty decoder cannot pass by chance.
        for (const std::string& f : c.files) EXPECT_EQ(Read(dir / "out" / f), Read(dir / "src" / f)) << f;
    }
}

TEST_F(RunsTest, ATarInsideAGzipIsUnpackedOnlyWhenTheAnswerIsYes) {
    Write(dir / "src" / "one.txt", "first file\n");
    Write(dir / "src" / "sub" / "two.txt", Noise(2000, 3));
    const fs::path tgz = dir / "t.tgz";
    // tar czf writes one gzip stream holding a tar, so extracting the gzip yields a .tar the run
    // may then offer to unpack.
    Shell("tar czf '" + tgz.string() + "' one.txt sub/two.txt");
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        Driver d;
        // The answer is the case's yes or no, returned for every ExtractNestedTarQuestion the run
        // asks.
        d.On<ExtractNestedTarQuestion>([yes](const ExtractNestedTarQuestion&) { return yes; });
        ExtractSettings s;
        s.archive = tgz.string();
        s.kind = KindType("GZip");
        s.extractDir = (dir / "out").string();
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        EXPECT_TRUE(d.Errors().empty());
        // In both cases the nested tar is asked about exactly once, never per entry.
        ASSERT_EQ(d.Asked<ExtractNestedTarQuestion>().size(), 1u);
        std::vector<std::string> written;
        for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
            if (e.is_regular_file()) written.push_back(fs::relative(e.path(), dir / "out").string());
        // recursive_directory_iterator gives no fixed order, so the names are sorted before
        // comparing.
        std::sort(written.begin(), written.end());
        // The tar the gzip held stays beside what came out of it.
        if (yes) {
            // With yes, the tar's two entries come out with their folder, and the tar itself
            // (t.tar, named from t.tgz) is kept too.
            EXPECT_EQ(written, (std::vector<std::string>{"one.txt", "sub/two.txt", "t.tar"}));
            EXPECT_EQ(Read(dir / "out" / "sub" / "two.txt"), Read(dir / "src" / "sub" / "two.txt"));
        } else {
            // With no, only the tar is written. Its name is checked only by extension, and its
            // contents are checked by listing it with tar.
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(fs::path(written[0]).extension(), ".tar");
            EXPECT_EQ(Shell("tar tf '" + (dir / "out" / written[0]).string() + "'"), "one.txt\nsub/two.txt\n");
        }
    }
}

TEST_F(RunsTest, AMissingVolumeIsAskedForAndTheSetExtracts) {
    Write(dir / "src" / "big.bin", Noise(90000, 11));
    const fs::path arj = dir / "v.arj";
    // Noise does not compress. Splitting 90000 bytes into volumes of at most 30000 therefore needs
    // several volumes, the second of which is v.a01.
    Shell("arj a -y -m1 -v30000 '" + arj.string() + "' big.bin >/dev/null");
    ASSERT_TRUE(fs::exists(dir / "v.a01"));
    // Every later volume is somewhere the extractor does not look.
    fs::create_directories(dir / "moved");
    // rfind("v.a", 0) == 0 is a prefix test. It moves every volume after the first, and the .arj
    // file stays where the extractor starts.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() != ".arj" && e.path().filename().string().rfind("v.a", 0) == 0)
            fs::rename(e.path(), dir / "moved" / e.path().filename());
    Driver d;
    // Each volume question is answered with the same file name inside moved, so every volume the
    // run asks for can be found.
    d.On<NextVolumeQuestion>([&](const NextVolumeQuestion& volume) {
        return (dir / "moved" / fs::path(volume.volumeName).filename()).string();
    });
    ExtractSettings s;
    s.archive = arj.string();
    s.kind = KindType("ARJ");
    s.extractDir = (dir / "out").string();
    d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
    // The list is compared with an empty vector rather than tested with empty(), so a failure
    // prints the error codes.
    EXPECT_EQ(d.Errors(), std::vector<int>{});
    const auto volumes = d.Asked<NextVolumeQuestion>();
    ASSERT_FALSE(volumes.empty());
    // The first question must be for v.a01, the first volume moved away.
    EXPECT_EQ(fs::path(volumes[0].volumeName).filename(), "v.a01");
    // EXPECT_TRUE on == avoids gtest printing two 90000-byte strings when they differ.
    EXPECT_TRUE(Read(dir / "out" / "big.bin") == Read(dir / "src" / "big.bin"));
    // The file's later parts go onto its first without an overwrite question.
    EXPECT_TRUE(d.Asked<OverwriteQuestion>().empty());
}

// The elapsed time is a question: each run waits for it before it ends, so
// its end box cannot open on top of it.
TEST_F(RunsTest, TheElapsedTimeIsAskedBeforeEveryRunEnds) {
    // Both files get the same noise from seed 1, so neither compresses.
    for (const char* name : {"one.txt", "two.txt"}) Write(dir / "src" / name, Noise(5000, 1));
    const fs::path zip = dir / "e.zip";
    Shell("zip -q '" + zip.string() + "' one.txt two.txt");
    ExtractSettings x;
    x.archive = zip.string();
    x.kind = KindType("ZIP");
    x.extractDir = (dir / "out").string();
    TestSettings t;
    t.archive = zip.string();
    AddSettings a;
    a.writer = Writer::Zip;
    a.archive = (dir / "new.zip").string();
    a.isNew = true;
    // The add run is given a wildcard spec and resolves it inside defaultDir. It makes a new
    // archive, so nothing there exists to replace.
    a.fileSpec = {(dir / "src" / "*.txt").string()};
    a.defaultDir = (dir / "src").string();
    // Extract, test and add are wrapped alike as job operations, each paired with a label for
    // SCOPED_TRACE.
    const std::pair<const char*, platform::JobRunner::Operation> runs[] = {
        {"extract", [x](platform::JobContext& ctx) { RunExtract(x, false, ctx); }},
        {"test", [t](platform::JobContext& ctx) { RunTest(t, ctx); }},
        {"add", [a](platform::JobContext& ctx) { RunAdd(a, ctx); }},
    };
    for (const auto& [what, op] : runs) {
        SCOPED_TRACE(what);
        Driver d;
        int asked = 0;
        // The question is answered on this thread while Run pumps the job's queue. So d.notices
        // holds exactly the notices delivered before the question, and none of them may be an end
        // notice.
        d.On<RunElapsed>([&](const RunElapsed& elapsed) {
            ++asked;
            EXPECT_FALSE(elapsed.fromLister);
            for (const AnyNotice& n : d.notices)
                EXPECT_FALSE(std::get_if<RunEnd>(&n) || std::get_if<TestEnd>(&n) || std::get_if<AddEnd>(&n));
            // Acknowledged is the answer to the elapsed-time question; once given, the run may go
            // on to end.
            return platform::Acknowledged{};
        });
        d.Run(op);
        // Exactly one elapsed-time question per run, for each of the three kinds of run.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(d.Errors().empty());
    }
}

TEST_F(RunsTest, EmptyStoredFoldersAreMadeOnlyWhenAsked) {
    fs::create_directories(dir / "src" / "empty");
    Write(dir / "src" / "one.txt", "one");
    const fs::path zip = dir / "f.zip";
    // zip -r stores the empty folder as an entry of its own, with no files under it.
    Shell("zip -q -r '" + zip.string() + "' one.txt empty");
    for (bool create : {false, true}) {
        SCOPED_TRACE(create);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        Driver d;
        ExtractSettings s;
        s.archive = zip.string();
        s.kind = KindType("ZIP");
        s.createStoredDirs = create;
        s.extractDir = (dir / "out").string();
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        EXPECT_TRUE(fs::exists(dir / "out" / "one.txt"));
        // The empty folder exists after extraction exactly when createStoredDirs was set.
        EXPECT_EQ(fs::is_directory(dir / "out" / "empty"), create);
    }
}

TEST_F(RunsTest, AListingShowsTheNameBeingReadNowAndThen) {
    // The loop runs in src and writes 600 small files, f1000.txt to f1599.txt, each holding its
    // number.
    Shell("for i in $(seq 1000 1599); do echo $i > f$i.txt; done");
    const fs::path zip = dir / "many.zip";
    // The shell expands f*.txt in sorted order, so f1000.txt is the archive's first entry.
    Shell("zip -q '" + zip.string() + "' f*.txt");
    Driver d;
    ListSettings s{zip.string()};
    d.Run([s](platform::JobContext& ctx) { RunListing(s, ctx); });
    std::vector<std::string> statuses;
    size_t rows = 0;
    // Statuses and listed rows are gathered across all notices. Rows arrive in batches, so their
    // sizes are summed.
    for (const AnyNotice& n : d.notices) {
        if (const auto* st = std::get_if<RunStatus>(&n)) statuses.push_back(st->text);
        if (const auto* r = std::get_if<ListRows>(&n)) rows += r->rows.size();
    }
    // All 600 entries are listed, however the rows were batched.
    EXPECT_EQ(rows, 600u);
    ASSERT_FALSE(statuses.empty());
    // The first status names the first entry read.
    EXPECT_EQ(statuses[0], "f1000.txt");
    // Not one notice per entry.
    EXPECT_LT(statuses.size(), rows / 100);
    // rfind('f', 0) == 0 checks that every status text is an entry's name.
    for (const std::string& t : statuses) EXPECT_EQ(t.rfind('f', 0), 0u) << t;
}

// Nothing to list: the error row and the end say why, and a file that
// exists is never reported as missing.
TEST_F(RunsTest, AListingOfNoArchiveSaysWhy) {
    Write(dir / "src" / "b.txt", "bb");
    // The 7z archive is built from src into dir, beside notes.txt and the missing gone.zip. This
    // gives one case for each expected failure.
    Shell("7z a ../x.7z b.txt >/dev/null");
    Write(dir / "notes.txt", "plain words\n");
    const struct {
        fs::path path;
        int code;
        const char* text;
    } cases[] = {
        {dir / "x.7z", msg::UnknownFileType, "Unknown file type"},
        {dir / "notes.txt", msg::UnknownFileType, "Unknown file type"},
        {dir / "gone.zip", msg::FileNotFound, "File not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        Driver d;
        ListSettings s{c.path.string()};
        d.Run([s](platform::JobContext& ctx) { RunListing(s, ctx); });
        // Exactly one error row, with the case's code, and no other.
        EXPECT_EQ(d.Errors(), std::vector<int>{c.code});
        ASSERT_FALSE(d.notices.empty());
        // The listing's last notice must be its ListEnd, carrying the failure text and the kind
        // found.
        const auto* end = std::get_if<ListEnd>(&d.notices.back());
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->failure, c.text);
        // None of the failing cases may report a kind that counts as an archive type.
        EXPECT_FALSE(IsArchiveType(end->kind));
    }
    // A listed archive has no failure.
    Shell("zip -q ../ok.zip b.txt");
    Driver d;
    ListSettings s{(dir / "ok.zip").string()};
    d.Run([s](platform::JobContext& ctx) { RunListing(s, ctx); });
    const auto* end = std::get_if<ListEnd>(&d.notices.back());
    ASSERT_NE(end, nullptr);
    // A successful listing ends with an empty failure text and sends no error rows.
    EXPECT_TRUE(end->failure.empty());
    EXPECT_TRUE(d.Errors().empty());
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
        // The three files are reset to "old" before each case, since the Yes case overwrites them.
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) Write(dir / "out" / name, "old");
        Driver d;
        // Every overwrite question gets the case's kind with its third field set to true. The run
        // must ask once and then apply that kind to all three files.
        d.On<OverwriteQuestion>([&](const OverwriteQuestion&) { return OverwriteReply{c.kind, "", true}; });
        ExtractSettings s;
        s.archive = tar.string();
        s.kind = KindType("TAR");
        s.extractDir = (dir / "out").string();
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        // Only the first file is asked about; the answer carries over to the other two.
        EXPECT_EQ(d.Asked<OverwriteQuestion>().size(), 1u) << c.expected;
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
    s.kind = KindType("ZIP");
    s.extractDir = (dir / "out").string();
    {
        Driver d;
        // Passing true makes RunExtract test rather than extract. The entry is counted, yet out
        // must stay empty.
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
    // The damaged entry gives exactly one CrcFailed error.
    EXPECT_EQ(d.Errors(), std::vector<int>{msg::CrcFailed});
}

// Flattens the run end's failures into "entry: reason" lines, in the order the run reported them.
std::vector<std::string> Failures(const RunEnd& end) {
    std::vector<std::string> lines;
    for (const EntryFailure& n : end.failures) lines.push_back(n.entry + ": " + n.reason);
    return lines;
}

// The end of an extraction names each entry it skipped and why, once, as
// the error list has it: links pointing out of the target, Info-ZIP's,
// bsdtar's and RAR 5's (a junction among them). A refused link is told as
// refused, never as failing its check as well.
TEST_F(RunsTest, TheEndOfAnExtractionNamesEachLinkItSkippedAndWhy) {
    fs::create_directories(dir / "src" / "links");
    Write(dir / "src" / "good.txt", "good\n");
    // Three links: one climbs out of the extraction folder, one is absolute, and ok_link points to
    // a file inside it.
    fs::create_symlink("../../../etc/passwd", dir / "src" / "bad_symlink");
    fs::create_symlink("/etc/passwd", dir / "src" / "links" / "bad_link");
    fs::create_symlink("../good.txt", dir / "src" / "links" / "ok_link");
    // zip -y stores the links as links rather than the files they lead to.
    Shell("zip -q -y ../l.zip good.txt bad_symlink links/bad_link links/ok_link");
    Shell("bsdtar -cf ../l.tar good.txt bad_symlink links/bad_link links/ok_link");
    // Builds a RAR 5 link record with the given name, target and redirect value. The Attr value is
    // the same for every link.
    auto link = [](const std::string& name, const std::string& target, int redirect) {
        arc::test::TestRar5File f;
        f.Name = name;
        f.Attr = 0xA1FF;
        f.Redirect = redirect;
        f.Target = target;
        return f;
    };
    // The junction is a folder entry whose target is a Windows absolute path. In the RAR case it
    // is expected to be refused alongside the two symlinks.
    arc::test::TestRar5File good, junction = link("links/dir_junction", "\\??\\C:\\Windows", 3);
    good.Name = "good.txt";
    good.Data = {'g', 'o', 'o', 'd', '\n'};
    junction.Dir = true;
    junction.RedirectFlags = 1;
    arc::test::TestRar5 w;
    w.Files = {good, link("bad_symlink", "../../../etc/passwd", 1), link("links/bad_link", "/etc/passwd", 1), junction,
               link("links/ok_link", "../good.txt", 1)};
    const arc::test::Bytes rar = w.Build();
    // The RAR 5 archive built in memory is written to l.rar for the run to read.
    std::ofstream(dir / "l.rar", std::ios::binary).write(reinterpret_cast<const char*>(rar.data()), long(rar.size()));

    const std::string outside = "Invalid file name (Link target outside the target folder)";
    struct Case {
        fs::path archive;
        TArcType kind;
        std::vector<std::string> left;
    } cases[] = {
        {dir / "l.zip", KindType("ZIP"), {"bad_symlink", "links/bad_link"}},
        {dir / "l.tar", KindType("TAR"), {"bad_symlink", "links/bad_link"}},
        {dir / "l.rar", KindType("RAR"), {"bad_symlink", "links/bad_link", "links/dir_junction"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.string());
        fs::remove_all(dir / "out");
        Driver d;
        ExtractSettings s;
        s.archive = c.archive.string();
        s.kind = c.kind;
        s.extractDir = (dir / "out").string();
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        // In each format only good.txt and ok_link come out.
        EXPECT_EQ(d.Count(), 2);
        // ok_link is recreated as a link with its stored relative target unchanged.
        EXPECT_EQ(fs::read_symlink(dir / "out" / "links" / "ok_link"), "../good.txt");
        std::vector<std::string> expected;
        for (const std::string& name : c.left) expected.push_back(name + ": " + outside);
        EXPECT_EQ(Failures(d.End()), expected);
        // One InvalidFileName error per refused link and nothing else, so no failed check is added
        // for it.
        EXPECT_EQ(d.Errors(), std::vector<int>(c.left.size(), msg::InvalidFileName));
        // accumulate starts from the header and the single reason, then adds each refused name
        // indented by four spaces. For the zip this gives the reason line followed by "
        // bad_symlink" and "    links/bad_link".
        EXPECT_EQ(ExtractEndText(d.End()),
                  std::accumulate(c.left.begin(), c.left.end(), "Files Extracted: 2\n\nSkipped or failed:\n" + outside,
                                  [](const std::string& text, const std::string& name) { return text + "\n    " + name; }));
    }
}

// The box lists the entries under their reasons, in the order reported, up
// to a screenful; the rest are counted.
TEST(ExtractEnd, EntriesStandUnderTheirReasonsUpToAScreenful) {
    // A RunEnd with count 3 and no failures to start from.
    RunEnd end{3, {}};
    end.failures = {{"a", "Link target"}, {"b.txt", "File fails CRC check"}, {"c", "Link target"}};
    // Entries are grouped under their reason in order of first appearance. "c" joins "a" under
    // "Link target" ahead of the CRC failure that came between them.
    EXPECT_EQ(ExtractEndText(end), "Files Extracted: 3\n\nSkipped or failed:\nLink target\n    a\n    c\n"
                                   "File fails CRC check\n    b.txt");
    // Four past a screenful, alternating between two reasons: all of the
    // first reason's, then the second's while room is left.
    const size_t n = kFailuresShown + 4, evens = (n + 1) / 2;
    end.failures.clear();
    for (size_t i = 0; i < n; ++i) end.failures.push_back({"f" + std::to_string(i), i % 2 ? "odd" : "even"});
    std::string expected = "Files Extracted: 3\n\nSkipped or failed:\neven";
    // All the even names are listed first, under "even".
    for (size_t i = 0; i < n; i += 2) expected += "\n    f" + std::to_string(i);
    expected += "\nodd";
    // Odd names follow, starting from f1, until kFailuresShown names are shown in all. In the
    // example of 10, that is f1, f3 and f5 after the seven even names.
    for (size_t i = 1, shown = evens; shown < kFailuresShown; i += 2, ++shown) expected += "\n    f" + std::to_string(i);
    // The 4 entries past a screenful are only counted.
    EXPECT_EQ(ExtractEndText(end), expected + "\n... and 4 more in Error Messages");
    // With no failures the text is the count line alone.
    EXPECT_EQ(ExtractEndText(RunEnd{7, {}}), "Files Extracted: 7");
}

// An entry that fails its check with nothing else to say is told as such,
// and listed (its file is kept, and counted, as it came out); a run with
// nothing skipped or failed ends with the count alone.
TEST_F(RunsTest, ADamagedEntryIsListedAsFailingItsCheck) {
    Write(dir / "src" / "data.bin", std::string(4000, 'q'));
    Write(dir / "src" / "fine.txt", "fine");
    const fs::path zip = dir / "s.zip";
    // Both files are stored uncompressed (-0), so an in-place byte change corrupts data.bin's
    // contents without breaking the archive's structure.
    Shell("zip -q -0 '" + zip.string() + "' data.bin fine.txt");
    ExtractSettings s;
    s.archive = zip.string();
    s.kind = KindType("ZIP");
    s.extractDir = (dir / "out").string();
    {
        Driver d;
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        // An undamaged run ends with the count alone.
        EXPECT_EQ(ExtractEndText(d.End()), "Files Extracted: 2");
    }
    std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(30 + 8 + 100);
    f.put('X');
    f.close();
    // out is cleared, so the second run writes into an empty folder as the first did.
    fs::remove_all(dir / "out");
    Driver d;
    d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
    EXPECT_EQ(d.Errors(), std::vector<int>{msg::CrcFailed});
    // The damaged entry is listed once, as failing its check.
    EXPECT_EQ(Failures(d.End()), std::vector<std::string>{"data.bin: File fails CRC check"});
    // The damaged file is still counted, since its file is kept as it came out.
    EXPECT_EQ(ExtractEndText(d.End()), "Files Extracted: 2\n\nSkipped or failed:\nFile fails CRC check\n    data.bin");
}

// A full disk inside an entry is that entry's one reason, told on the
// archive as the extractor tells it, with no failed check on top; the old
// file stays and only the whole file is counted.
TEST_F(RunsTest, AFullDiskIsTheOneReasonForItsEntry) {
    Write(dir / "src" / "small.txt", "small");
    // big.bin is 400000 bytes of one letter. It compresses well in the zip but is large on
    // extraction, unlike the five-byte small.txt.
    Write(dir / "src" / "big.bin", std::string(400000, 'b'));
    const fs::path zip = dir / "f.zip";
    Shell("zip -q '" + zip.string() + "' small.txt big.bin");
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // An existing big.bin, so the test can show that the old file survives the failed write.
    Write(out / "big.bin", "old");
    ExtractSettings s;
    s.archive = zip.string();
    s.kind = KindType("ZIP");
    s.extractDir = out.string();
    // Overwrites go ahead without a question, so the only thing stopping big.bin is the write
    // fault.
    s.confirmOverwrites = false;
    Driver d;
    {
        // The fault is scoped to the run alone, so the files are read back after it has ended.
        telvo::test::WriteFault full(out.string(), ENOSPC, 100000);
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
    }
    // The old big.bin is untouched, and small.txt still comes out whole.
    EXPECT_EQ(Read(out / "big.bin"), "old");
    EXPECT_EQ(Read(out / "small.txt"), "small");
    // The reason names the file being written. The entry listed under it is the archive's path,
    // and the count of 1 covers small.txt only.
    EXPECT_EQ(ExtractEndText(d.End()), "Files Extracted: 1\n\nSkipped or failed:\nDisk full (" +
                                           (out / "big.bin").string() + ")\n    " + zip.string());
}

// A password that does not fit is said when its entry is asked for again;
// the question names the entry as stored, the prompt in lower case. An
// entry extracted with a later password is no failure; one whose every
// password failed, or whose question was canceled after a wrong answer, is,
// once, for its last answer and no failed check on top.
TEST_F(RunsTest, AWrongPasswordIsSaidWhenItsEntryIsAskedForAgain) {
    Write(dir / "src" / "Secret Plan.TXT", "the plan");
    const fs::path zip = dir / "p.zip";
    // Info-ZIP draws the cipher header at random, and a wrong password
    // passes its check byte one time in 256: zip again until none here does.
    for (int draw = 0;; ++draw) {
        // Up to 20 attempts; a run of that many unlucky draws fails the test rather than looping
        // forever.
        ASSERT_LT(draw, 20);
        fs::remove(zip);
        Shell("zip -q -P secret '" + zip.string() + "' 'Secret Plan.TXT'");
        // The Python script exits 0 only when zipfile rejects all three wrong passwords with
        // RuntimeError. Any password it accepts makes it exit 1, and the archive is zipped again.
        if (std::system(("/usr/bin/python3 -c \"import zipfile,sys\n"
                         "z=zipfile.ZipFile(sys.argv[1])\n"
                         "for p in (b'wrong',b'worse',b'bad'):\n"
                         "  try: z.open('Secret Plan.TXT',pwd=p)\n"
                         "  except RuntimeError: continue\n"
                         "  sys.exit(1)\n\" '" +
                         zip.string() + "'")
                            .c_str()) == 0)
            break;
    }
    struct Case {
        // Each answer in turn; nullopt cancels the question.
        std::vector<std::optional<std::string>> answers;  // nothing: canceled
        int count;
        std::vector<std::string> left;
    } cases[] = {
        {{"wrong", "secret"}, 1, {}},
        {{"wrong", "worse", "bad"}, 0, {"Secret Plan.TXT: Invalid password"}},
        {{"wrong", std::nullopt}, 0, {"Secret Plan.TXT: Invalid password (User canceled)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.back().value_or("canceled"));
        fs::remove_all(dir / "out");
        Driver d;
        size_t answered = 0;
        // Answers are handed out in the order the run asks, counted by answered.
        d.On<PasswordQuestion>([&](const PasswordQuestion&) { return c.answers[answered++]; });
        ExtractSettings s;
        s.archive = zip.string();
        s.kind = KindType("ZIP");
        s.extractDir = (dir / "out").string();
        d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
        const std::vector<PasswordQuestion> asked = d.Asked<PasswordQuestion>();
        // The run asks once per answer: it stops asking after the right password, after a cancel,
        // or after the third wrong one.
        ASSERT_EQ(asked.size(), c.answers.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            // The question names the target path under out, with the entry's stored case kept.
            EXPECT_EQ(asked[i].fileName, (dir / "out" / "Secret Plan.TXT").string()) << i;
            // Only questions after the first are flagged as following a wrong answer.
            EXPECT_EQ(asked[i].wrong, i > 0) << i;
            // The prompt lowercases the name and, after a wrong answer, adds a line saying so.
            EXPECT_EQ(PasswordPrompt(asked[i]), i == 0 ? "secret plan.txt" : "secret plan.txt\nInvalid password") << i;
        }
        EXPECT_EQ(d.Count(), c.count);
        EXPECT_EQ(Failures(d.End()), c.left);
        const std::vector<int> errors = d.Errors();
        // A password failure never adds a CrcFailed error on top.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), msg::CrcFailed), 0);
    }
}

// A RAR password that does not fit is said when its entry is asked for
// again, as a zip's is; the entry extracted with a later one is no failure.
TEST_F(RunsTest, AWrongRarPasswordIsSaidWhenItsEntryIsAskedForAgain) {
    // b.txt takes "password", d.txt "password2"; a.txt and c.txt are plain.
    const fs::path rar = dir / "p.rar";
    // The sample corpus path is a string macro joined to the file name at compile time.
    fs::copy_file(TELVO_SAMPLE_CORPUS "/rar/test_read_format_rar5_encrypted.rar", rar);
    Driver d;
    // "wrong" then "password" go to b.txt and "password2" to d.txt. Each entry needing a password
    // takes the next answer.
    const std::vector<std::string> answers{"wrong", "password", "password2"};
    size_t answered = 0;
    d.On<PasswordQuestion>([&](const PasswordQuestion&) { return std::optional<std::string>(answers[answered++]); });
    ExtractSettings s;
    s.archive = rar.string();
    s.kind = KindType("RAR");
    s.extractDir = (dir / "out").string();
    d.Run([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
    std::vector<std::string> prompts;
    for (const PasswordQuestion& q : d.Asked<PasswordQuestion>()) prompts.push_back(PasswordPrompt(q));
    // d.txt is asked for once: the wrong answer re-asks only the entry it was given for.
    EXPECT_EQ(prompts, (std::vector<std::string>{"b.txt", "b.txt\nInvalid password", "d.txt"}));
    // All four entries come out, the plain and the enciphered.
    EXPECT_EQ(d.Count(), 4);
    EXPECT_EQ(Failures(d.End()), std::vector<std::string>{});
    EXPECT_EQ(Read(dir / "out" / "d.txt"), "This is from d.txt");
}

// A list enciphered with a password is asked for with the extraction's
// question, again after an answer that does not fit; the extraction then
// takes the password the list was read with. A list no password opened
// says so at its end.
TEST_F(RunsTest, AnEncipheredListAsksForItsPasswordAndTheExtractionTakesIt) {
    const fs::path rar = dir / "Headers.rar";
    fs::copy_file(TELVO_SAMPLE_CORPUS "/rar/test_read_format_rar5_encrypted_filenames.rar", rar);
    struct Case {
        std::vector<std::optional<std::string>> answers;  // nothing: canceled
        size_t rows;
        std::string password, failure;
    } cases[] = {
        {{"password"}, 4, "password", ""},
        {{"wrong", "password"}, 4, "password", ""},
        {{std::nullopt}, 0, "", ListNeedsPasswordText(rar.string(), true)},
        {{"wrong", std::nullopt}, 0, "", ListNeedsPasswordText(rar.string(), true)},
        {{"a", "b", "c"}, 0, "", ListNeedsPasswordText(rar.string(), false)},
    };
    for (const Case& c : cases) {
        // The case index, from pointer difference, labels failures.
        SCOPED_TRACE(std::to_string(&c - cases));
        Driver d;
        size_t answered = 0;
        // Answers are handed out in order; nullopt cancels.
        d.On<PasswordQuestion>([&](const PasswordQuestion&) { return c.answers[answered++]; });
        ListSettings s;
        s.archive = rar.string();
        d.Run([s](platform::JobContext& ctx) { RunListing(s, ctx); });
        const std::vector<PasswordQuestion> asked = d.Asked<PasswordQuestion>();
        ASSERT_EQ(asked.size(), c.answers.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            // The names are enciphered too, so the question names the archive itself rather than
            // an entry.
            EXPECT_EQ(asked[i].fileName, rar.string()) << i;
            EXPECT_EQ(PasswordPrompt(asked[i]), i == 0 ? "headers.rar" : "headers.rar\nInvalid password") << i;
        }
        size_t rows = 0;
        const ListEnd* end = nullptr;
        for (const AnyNotice& n : d.notices) {
            if (const auto* r = std::get_if<ListRows>(&n)) rows += r->rows.size();
            if (const auto* e = std::get_if<ListEnd>(&n)) end = e;
        }
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(rows, c.rows);
        // The ListEnd carries the password that opened the list, empty when none did.
        EXPECT_EQ(end->password, c.password);
        // A canceled question yields the text made with true, and three wrong answers the one made
        // with false.
        EXPECT_EQ(end->passwordFailure, c.failure);
        // Only cases whose list opened go on to extract.
        if (c.password.empty()) continue;

        fs::remove_all(dir / "out");
        Driver x;
        ExtractSettings e;
        e.archive = rar.string();
        e.kind = end->kind;
        e.extractDir = (dir / "out").string();
        // The extraction is seeded with the password the listing found. Asking nothing and
        // extracting all four files shows it is used.
        e.passwords = {end->password};
        x.Run([e](platform::JobContext& ctx) { RunExtract(e, false, ctx); });
        EXPECT_TRUE(x.Asked<PasswordQuestion>().empty());
        EXPECT_EQ(x.Count(), 4);
        EXPECT_EQ(Failures(x.End()), std::vector<std::string>{});
        EXPECT_EQ(Read(dir / "out" / "c.txt"), "This is from c.txt");
    }
}

// An extraction of a list enciphered with a password that no answer opens
// ends saying the password is wrong, not that a header is bad.
TEST_F(RunsTest, AnEncipheredListNoPasswordOpensEndsWithInvalidPassword) {
    const fs::path rar = dir / "Headers.rar";
    fs::copy_file(TELVO_SAMPLE_CORPUS "/rar/test_read_format_rar5_encrypted_filenames.rar", rar);
    // One case with no known password and one with a wrong one. The question is always canceled,
    // so no answer can open the list.
    for (const std::vector<std::string>& known : {std::vector<std::string>{}, std::vector<std::string>{"wrong"}}) {
        SCOPED_TRACE(known.empty() ? "no password" : "a wrong one");
        fs::remove_all(dir / "out");
        Driver d;
        d.On<PasswordQuestion>([](const PasswordQuestion&) { return std::optional<std::string>(); });
        ExtractSettings e;
        e.archive = rar.string();
        e.kind = KindType("RAR");
        e.extractDir = (dir / "out").string();
        e.passwords = known;
        d.Run([e](platform::JobContext& ctx) { RunExtract(e, false, ctx); });
        EXPECT_EQ(d.Count(), 0);
        // The failure is listed against the archive path, as "Invalid password", with no entries
        // extracted.
        EXPECT_EQ(Failures(d.End()), std::vector<std::string>{rar.string() + ": Invalid password"});
    }
}

}  // namespace

}  // namespace telvo::zipman
