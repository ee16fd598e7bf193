/*
 * Checks the cabinet reader (TUnCab), the lister and the writer (TMakeCab) against outside tools:
 * gcab builds source cabinets, cabextract is the peer whose listing and extraction ours must
 * match, and TestCabFolderSet builds multi-cabinet sets and cabinets to damage. Each extraction
 * goes through UnCab, which wraps RunExtractor and returns an Outcome holding the count, error
 * codes, per-file verdicts and the volume names asked for. MakeCab likewise collects error codes,
 * their extended text and each file's end result in a Made. Several tests swap the Library of a
 * reader or writer to bind a missing, partial or size-bounded cabinet library.
 */
#include <gmock/gmock.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "archive/engine/messages.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/cab/tests/cabwriter.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/formats/tests/toolrun.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace cab_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// TELVO_SAMPLE_CORPUS is a path fixed at build time; the three sample cabinets used below are read
// from its cab folder.
const std::string kCorpus = TELVO_SAMPLE_CORPUS "/cab/";

// RTLD_NOLOAD makes dlopen only report whether the library is already in the process, never load
// it, so asking does not change the answer that later tests check.
bool Loaded(const char* library) { return ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD) != nullptr; }
// Taken before any test runs, whatever order they run in.
const bool kReaderLoadedAtStart = Loaded(cabinet::kCabinetReaderLibrary);
const bool kWriterLoadedAtStart = Loaded(cabinet::kCabinetWriterLibrary);

using Outcome = ExtractOutcome;

// configure is called on the TUnCab before it runs, which lets a test set FileSpec, OnNextVolume
// or Library; every call here passes false as RunExtractor's fourth argument.
template <class F>
Outcome UnCab(const std::string& archive, const std::string& outDir, bool test, F configure) {
    return RunExtractor<TUnCab>(archive, outDir, test, false, configure);
}
// The plain form extracts (test false) with the reader left as RunExtractor sets it up.
Outcome UnCab(const std::string& archive, const std::string& outDir, bool test = false) {
    return UnCab(archive, outDir, test, [](TUnCab&) {});
}


// Three source files cover compressible text (150000 bytes), incompressible random bytes in a
// subfolder (70000) and a zero-length entry, so each cabinet has an empty file as well as data
// spanning many blocks.
struct Sources {
    TempDir dir;
    Bytes text = SampleData(150000, 3);
    Bytes bin = RandomBytes(70000, 4);
    Sources() {
        fs::create_directories(dir.file("src/sub"));
        WriteFileBytes(dir.file("src/a.txt"), text);
        WriteFileBytes(dir.file("src/sub/b.bin"), bin);
        WriteFileBytes(dir.file("src/empty"), {});
    }
    // Keys use forward slashes because Tree reports paths relative to the output folder; stored
    // cabinet names with backslashes must come out in this form.
    std::map<std::string, Bytes> Expected() const {
        return {{"a.txt", text}, {"sub/b.bin", bin}, {"empty", {}}};
    }
};

// One pass stores the files and one compresses them with MSZIP (gcab's -z); gcab runs inside src
// so the names it stores are relative.
TEST(UnCab, GcabStoredAndMsZipCabinetsExtractByteForByte) {
    Sources s;
    for (const bool zip : {false, true}) {
        const std::string cab = s.dir.file(zip ? "z.cab" : "s.cab");
        std::vector<std::string> argv = {"gcab", "-c"};
        if (zip) argv.push_back("-z");
        argv.insert(argv.end(), {cab, "a.txt", "sub/b.bin", "empty"});
        ASSERT_EQ(RunTool(argv, s.dir.file("src")), 0);
        const std::string out = s.dir.file(zip ? "outz" : "outs");
        Outcome r = UnCab(cab, out);
        EXPECT_EQ(r.Count, 3) << zip;
        EXPECT_THAT(r.Errors, IsEmpty()) << zip;
        EXPECT_EQ(r.Verdicts.size(), 3u);
        for (const auto& [name, pass] : r.Verdicts) EXPECT_TRUE(pass) << name;
        EXPECT_EQ(Tree(out), s.Expected()) << zip;
    }
}

// cabextract's extraction is the reference: our count must equal the number of files it wrote, and
// every path and byte must match.
TEST(UnCab, SamplesMatchCabextract) {
    for (const char* name : {"test_read_format_cab_1.cab", "test_read_format_cab_2.cab",
                             "test_read_format_cab_lzx_e8.cab"}) {
        TempDir d;
        ASSERT_EQ(RunTool({"cabextract", "-q", "-d", d.file("peer"), kCorpus + name}), 0) << name;
        Outcome r = UnCab(kCorpus + name, d.file("ours"));
        EXPECT_THAT(r.Errors, IsEmpty()) << name;
        const auto expected = Tree(d.file("peer"));
        EXPECT_EQ(r.Count, int(expected.size())) << name;
        EXPECT_EQ(Tree(d.file("ours")), expected) << name;
    }
}

// What cabextract lists of a file: the names after its heading.
std::vector<std::string> CabextractNames(const std::string& file, const std::string& scratch) {
    // The sed expression keeps what follows the last "| " on each line of cabextract's listing,
    // which is the name column; stderr is dropped so warnings never count as names.
    const std::string out = scratch + "/cabextract.txt";
    RunTool({"sh", "-c", "cabextract -l '" + file + "' 2>/dev/null | sed -n 's/^.*| .*| //p' > '" + out + "'"});
    std::vector<std::string> names;
    std::string line;
    // The output is split on newlines; the column heading "Name" also passes the sed filter and is
    // left out here. A last line with no newline after it is not taken.
    for (uint8_t c : ReadFileBytes(out)) {
        if (c != '\n') {
            line += char(c);
        } else {
            if (line != "Name") names.push_back(line);
            line.clear();
        }
    }
    return names;
}

// A cabinet appended after 5000 bytes of other data must be found by listing and extraction, while
// the "MSCF" written 700 bytes in heads nothing and must not stop the search.
TEST(CabListing, CabinetInsideOtherDataIsFoundAndGarbageAfterMscfIsNot) {
    Sources s;
    ASSERT_EQ(RunTool({"gcab", "-c", "-z", s.dir.file("plain.cab"), "a.txt", "sub/b.bin", "empty"}, s.dir.file("src")), 0);
    const Bytes cab = ReadFileBytes(s.dir.file("plain.cab"));
    // Other data before the cabinet, with "MSCF" in it that heads no cabinet.
    Bytes data = SampleData(5000, 21);
    const std::string mark = "MSCF\0\0\0\0garbage";
    std::copy(mark.begin(), mark.end(), data.begin() + 700);
    data.insert(data.end(), cab.begin(), cab.end());
    WriteFileBytes(s.dir.file("inside.bin"), data);
    EXPECT_THAT(CabextractNames(s.dir.file("inside.bin"), s.dir.path()), ElementsAre("a.txt", "sub/b.bin", "empty"));
    const Listing r = ListArchive(s.dir.file("inside.bin"));
    EXPECT_EQ(r.Kind, atCab);
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_THAT(r.Names(), ElementsAre("a.txt", "sub/b.bin", "empty"));
    Outcome x = UnCab(s.dir.file("inside.bin"), s.dir.file("out"));
    EXPECT_THAT(x.Errors, IsEmpty());
    EXPECT_EQ(x.Count, 3);
    EXPECT_EQ(Tree(s.dir.file("out")), s.Expected());

    // "MSCF" twice and bytes that no cabinet header holds: nothing listed.
    Bytes garbage = {'M', 'S', 'C', 'F', 'M', 'S', 'C', 'F'};
    // The two marks at offsets 0 and 4 are followed by 4000 random bytes, so no header read at
    // either offset holds.
    const Bytes rest = RandomBytes(4000, 22);
    garbage.insert(garbage.end(), rest.begin(), rest.end());
    WriteFileBytes(s.dir.file("mscf.bin"), garbage);
    EXPECT_THAT(CabextractNames(s.dir.file("mscf.bin"), s.dir.path()), IsEmpty());
    // No kind takes it, which the list window reports as an unknown file type.
    const Listing g = ListArchive(s.dir.file("mscf.bin"));
    // atNA is the kind reported when no kind accepts the file; no entries may be listed either.
    EXPECT_EQ(g.Kind, atNA);
    EXPECT_THAT(g.Entries, IsEmpty());
}

// A header that holds at a glance but whose tables do not read (here the
// cabinet's own header copied without them) is no cabinet: the search goes on
// past it to the real one, as cabextract's does, at the file's start, inside
// other data and behind a stub.
TEST(CabListing, ACabinetAfterAFalseHeaderIsFound) {
    // Four layouts put the same false header before the real cabinet: at the file's start with and
    // without a gap, after 300 bytes of data, and behind an executable stub.
    Sources s;
    ASSERT_EQ(RunTool({"gcab", "-c", "-z", s.dir.file("plain.cab"), "a.txt", "sub/b.bin", "empty"},
                      s.dir.file("src")),
              0);
    const Bytes cab = ReadFileBytes(s.dir.file("plain.cab"));
    // The real cabinet's first 36 bytes, so the header fields agree with a cabinet while the
    // tables they point to are not where they say.
    const Bytes falseHeader(cab.begin(), cab.begin() + 36);
    // "MZ" followed by 20000 bytes of data stands in for an executable; with that before it the
    // listing reports atCabExe rather than atCab.
    Bytes stub = {'M', 'Z'};
    const Bytes code = SampleData(20000, 5);
    stub.insert(stub.end(), code.begin(), code.end());
    const struct {
        const char* What;
        Bytes Before;  // what stands before the false header
        Bytes Gap;     // between it and the cabinet
        TArcType Kind;
    } cases[] = {
        {"at the start, the cabinet 4 bytes later", {}, {'x', 'x', 'x', 'x'}, atCab},
        {"at the start, the cabinet right after it", {}, {}, atCab},
        {"inside other data", SampleData(300, 2), {0, 0, 0, 0}, atCab},
        {"behind a stub", stub, {'x', 'x', 'x', 'x'}, atCabExe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes data = c.Before;
        data.insert(data.end(), falseHeader.begin(), falseHeader.end());
        data.insert(data.end(), c.Gap.begin(), c.Gap.end());
        data.insert(data.end(), cab.begin(), cab.end());
        const std::string file = s.dir.file("false.bin");
        WriteFileBytes(file, data);
        EXPECT_THAT(CabextractNames(file, s.dir.path()), ElementsAre("a.txt", "sub/b.bin", "empty"));
        const Listing r = ListArchive(file);
        EXPECT_EQ(r.Kind, c.Kind);
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_THAT(r.Names(), ElementsAre("a.txt", "sub/b.bin", "empty"));
        if (c.Kind != atCab) continue;  // a cabinet behind a stub is left to its stub
        const std::string out = s.dir.file("out");
        // The same output folder is reused for each case and Tree compares the whole folder, so it
        // is cleared first.
        std::filesystem::remove_all(out);
        Outcome x = UnCab(file, out);
        EXPECT_THAT(x.Errors, IsEmpty());
        EXPECT_EQ(x.Count, 3);
        EXPECT_EQ(Tree(out), s.Expected());
    }
}

// gcab marks every name as UTF-8, also names in a legacy code page that it
// takes from the file system as they are: the mark is plainly false there.
TEST(CabNames, FalselyMarkedLegacyNamesAreDecodedWhole) {
    // Each case writes the names in a legacy code page, lets gcab store them with its UTF-8 mark,
    // then expects listing and extraction to give the original UTF-8 names back.
    struct Case {
        const char* CodePage;
        std::vector<std::string> Names;
    } cases[] = {
        // "表" and "十" end in 0x5C in CP932.
        {"CP932", {"表.txt", "予定表/十月.txt", "ソフト/説明書.txt"}},
        // Not "Ёлка": its CP866 bytes happen to be UTF-8, which the mark then rightly claims.
        {"CP866", {"Привет мир.txt", "Документы/отчёт за май.txt", "Ель.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CodePage);
        TempDir d;
        std::string list;
        for (const auto& n : c.Names) list += n + "\n";
        WriteFileBytes(d.file("names.utf8"), Bytes(list.begin(), list.end()));
        // iconv turns the UTF-8 list into the code page's bytes; each converted line then becomes
        // a file name on disk made of those raw bytes.
        ASSERT_EQ(RunToFile({"iconv", "-f", "UTF-8", "-t", c.CodePage, d.file("names.utf8")}, d.file("names.raw")), 0);
        const Bytes rawList = ReadFileBytes(d.file("names.raw"));
        // env runs gcab under the C locale, and every raw name is added to its argument list in
        // the order the list gives.
        std::vector<std::string> argv = {"env", "LC_ALL=C", "gcab", "-c", d.file("n.cab")};
        std::string line;
        for (const uint8_t b : rawList) {
            if (b != '\n') {
                line += char(b);
                continue;
            }
            // A name with "/" makes its folder first, so "予定表/十月.txt" becomes a file inside a
            // folder, both named in code-page bytes.
            const fs::path p = fs::path(d.file("src")) / line;
            fs::create_directories(p.parent_path());
            WriteFileBytes(p.string(), Bytes{'x'});
            argv.push_back(line);
            line.clear();
        }
        ASSERT_EQ(RunTool(argv, d.file("src")), 0);
        // The expected names are the UTF-8 originals: a CP932 name whose second byte is 0x5C only
        // comes back right if the name is decoded as a whole rather than split at that byte.
        const std::set<std::string> expected(c.Names.begin(), c.Names.end());
        std::set<std::string> listed;
        for (const auto& e : ListArchive(d.file("n.cab")).Entries) listed.insert(e.Name);
        EXPECT_EQ(listed, expected);
        // The outcome is ignored here; only the names that were written are compared.
        UnCab(d.file("n.cab"), d.file("out"));
        std::set<std::string> written;
        for (const auto& [name, bytes] : Tree(d.file("out"))) written.insert(name);
        EXPECT_EQ(written, expected);
    }
}

// Testing sample 2 must report all 4 files as passing and must not even create the output folder.
TEST(UnCab, TestingWritesNothingAndReportsEachFile) {
    TempDir d;
    Outcome r = UnCab(kCorpus + "test_read_format_cab_2.cab", d.file("out"), true);
    EXPECT_EQ(r.Count, 4);
    EXPECT_EQ(r.Verdicts.size(), 4u);
    for (const auto& [name, pass] : r.Verdicts) EXPECT_TRUE(pass) << name;
    EXPECT_FALSE(fs::exists(d.file("out")));
}

TEST(UnCab, FileSpecPicksFilesAndCountsOnlyThem) {
    TempDir d;
    Outcome r = UnCab(kCorpus + "test_read_format_cab_2.cab", d.file("out"), false,
                      [](TUnCab& u) { u.FileSpec = {"dir1/*"}; });
    EXPECT_EQ(r.Count, 1);
    EXPECT_THAT(Tree(d.file("out")), ElementsAre(::testing::Key("dir1/file1")));
}

// A set of two stored cabinets with a file that runs from the first into
// the second, and one in a folder of its own in the second.
struct TwoCabinetSet {
    // With a at 3000 bytes and b at 5000, b runs from 3000 to 8000 of the folder's data; SplitAt
    // 6500 leaves 3500 bytes of b in the first cabinet and 1500 in the second, and with 1000-byte
    // blocks it cuts the block from 6000 to 7000 in half.
    TempDir dir;
    Bytes a = SampleData(3000, 11), b = RandomBytes(5000, 12), c = SampleData(2500, 13);
    // ownFolderFrom goes to TestCabFolderSet's OwnFolderFrom; the default of 2 gives c.txt, the
    // third file, its own folder, and SIZE_MAX keeps every file in the continued folder.
    explicit TwoCabinetSet(size_t ownFolderFrom = 2) {
        TestCabFolderSet set;
        set.OwnFolderFrom = ownFolderFrom;
        set.BlockSize = 1000;
        // Names are stored with backslashes as cabinets hold them; sub\b.bin is expected to come
        // out as sub/b.bin.
        set.Files = {{"a.txt", a}, {"sub\\b.bin", b}, {"c.txt", c}};
        set.SplitAt = 6500;  // inside b, cutting a block as real sets do
        set.Names = {"set1.cab", "set2.cab"};
        const auto cabs = set.Build();
        WriteFileBytes(dir.file("set1.cab"), cabs[0]);
        WriteFileBytes(dir.file("set2.cab"), cabs[1]);
    }
};

// cabextract must test the fixture cleanly first, so a failure below is ours and not the
// fixture's.
TEST(UnCab, TwoCabinetSetAsksForTheSecondAndExtractsEachFileOnce) {
    TwoCabinetSet s;
    ASSERT_EQ(RunTool({"cabextract", "-q", "-t", s.dir.file("set1.cab")}), 0) << "the peer refuses the fixture";
    Outcome r = UnCab(s.dir.file("set1.cab"), s.dir.file("out"));
    EXPECT_THAT(r.Asked, ElementsAre("set2.cab"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, 3);
    for (const auto& [name, pass] : r.Verdicts) EXPECT_TRUE(pass) << name;
    const std::map<std::string, Bytes> expected = {{"a.txt", s.a}, {"sub/b.bin", s.b}, {"c.txt", s.c}};
    EXPECT_EQ(Tree(s.dir.file("out")), expected);
}

// The event only records what it is asked for; b.bin, which lies in both cabinets, must still be
// one entry, and TotalUnpacked is 3000 + 5000 + 2500 = 10500.
TEST(CabListing, FileContinuedIntoTheNextCabinetIsListedOnce) {
    TwoCabinetSet s;
    std::vector<std::string> asked;
    Listing r = ListArchive(s.dir.file("set1.cab"), [&](TArcLister& l) {
        l.OnNextVolume = [&](std::string& name, int, bool, bool&) { asked.push_back(fs::path(name).filename()); };
    });
    EXPECT_THAT(r.Names(), ElementsAre("a.txt", "sub/b.bin", "c.txt"));
    EXPECT_THAT(asked, ElementsAre("set2.cab"));
    EXPECT_EQ(r.NumFiles, 3);
    EXPECT_EQ(r.TotalUnpacked, int64_t(s.a.size() + s.b.size() + s.c.size()));
    // cabextract lists the set the same way.
    ASSERT_EQ(RunTool({"sh", "-c", "cabextract -l '" + s.dir.file("set1.cab") + "' | grep -c '| ' > '" +
                                       s.dir.file("n.txt") + "'"}),
              0);
    const Bytes n = ReadFileBytes(s.dir.file("n.txt"));
    // grep -c counts the lines that hold "| " in cabextract's listing: its heading and three files
    // make 4.
    EXPECT_EQ(std::string(n.begin(), n.end()), "4\n");  // the heading and three files
}

// Opened at set2.cab, extraction must still write b.bin whole from both cabinets, while c.txt,
// dropped when the set is joined, only shows up as CorruptInput.
TEST(UnCab, FileTheJoinedSetDropsIsReportedNotReadFreed) {
    // c starts in the second cabinet inside the continued folder; libmspack
    // (and cabextract) drop it when the two are joined. Opened at the
    // second cabinet, the set is read from its first.
    TwoCabinetSet s(SIZE_MAX);
    Outcome r = UnCab(s.dir.file("set2.cab"), s.dir.file("out"));
    EXPECT_THAT(r.Errors, Contains(msg::CorruptInput));
    EXPECT_EQ(ReadFileBytes(s.dir.file("out/sub/b.bin")), s.b);
}

// The files on disk are both lower case while the second cabinet is named "Split-2.CAB" inside the
// first, so the next cabinet is found only by matching without regard to case; opening the second
// cabinet must walk back to the first.
TEST(UnCab, SetsAreFollowedWhateverTheCaseOfTheirNamesAndFromAnyCabinet) {
    // The cabinets name each other "split-1.cab" and "Split-2.CAB"; the
    // files are spelt otherwise.
    TempDir d;
    const Bytes a = SampleData(3000, 31), b = RandomBytes(5000, 32), c = SampleData(2500, 33);
    TestCabFolderSet set;
    set.BlockSize = 1000;
    set.Files = {{"a.txt", a}, {"sub\\b.bin", b}, {"c.txt", c}};
    set.SplitAt = 6500;
    set.OwnFolderFrom = 2;
    set.Names = {"split-1.cab", "Split-2.CAB"};
    const auto cabs = set.Build();
    WriteFileBytes(d.file("split-1.cab"), cabs[0]);
    WriteFileBytes(d.file("split-2.cab"), cabs[1]);
    // cabextract finds the second cabinet under its other spelling too.
    ASSERT_EQ(RunTool({"cabextract", "-q", "-t", d.file("split-1.cab")}), 0);
    const std::map<std::string, Bytes> expected = {{"a.txt", a}, {"sub/b.bin", b}, {"c.txt", c}};
    // Each pass opens a different member of the set and expects the same three files from listing
    // and from extraction.
    for (const char* opened : {"split-1.cab", "split-2.cab"}) {
        SCOPED_TRACE(opened);
        // No volume event: a cabinet that is there is taken as it is.
        const Listing l = ListArchive(d.file(opened), [](TArcLister& x) { x.OnNextVolume = nullptr; });
        EXPECT_THAT(l.Errors, IsEmpty());
        EXPECT_THAT(l.Names(), ElementsAre("a.txt", "sub/b.bin", "c.txt"));
        fs::remove_all(d.file("out"));
        Outcome r = UnCab(d.file(opened), d.file("out"), false, [](TUnCab& u) { u.OnNextVolume = nullptr; });
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_EQ(r.Count, 3);
        EXPECT_EQ(Tree(d.file("out")), expected);
        // With the event, it is asked for the file that is there.
        fs::remove_all(d.file("out"));
        // With the default event the name asked for is the spelling on disk, "split-2.cab", not
        // the one the cabinet stores.
        Outcome asked = UnCab(d.file(opened), d.file("out"));
        EXPECT_THAT(asked.Asked, ElementsAre("split-2.cab"));
        EXPECT_EQ(Tree(d.file("out")), expected);
    }
}

// Two separate checks: the file table is read after the folders even when the header points
// elsewhere, and one file that cannot be created does not stop the files after it.
TEST(UnCab, FileTableIsReadAfterTheFoldersAndAFileThatCannotBeMadeCostsOnlyItself) {
    Sources s;
    ASSERT_EQ(RunTool({"gcab", "-c", s.dir.file("g.cab"), "a.txt", "sub/b.bin", "empty"}, s.dir.file("src")), 0);
    // The header's offset of the file table pointed elsewhere: the cabinet
    // library reads the table after the folders all the same.
    Bytes cab = ReadFileBytes(s.dir.file("g.cab"));
    // Overwrites the header's file-table offset with size minus 40, a place inside the cabinet
    // that holds no table; cabextract must still extract and list all three files before ours is
    // compared.
    PutLE32(cab.data() + 16, uint32_t(cab.size() - 40));
    WriteFileBytes(s.dir.file("hidden.cab"), cab);
    ASSERT_EQ(RunTool({"cabextract", "-q", "-d", s.dir.file("peer"), s.dir.file("hidden.cab")}), 0);
    ASSERT_EQ(Tree(s.dir.file("peer")), s.Expected());
    EXPECT_THAT(CabextractNames(s.dir.file("hidden.cab"), s.dir.path()), ElementsAre("a.txt", "sub/b.bin", "empty"));
    const Listing l = ListArchive(s.dir.file("hidden.cab"));
    EXPECT_THAT(l.Errors, IsEmpty());
    EXPECT_THAT(l.Names(), ElementsAre("a.txt", "sub/b.bin", "empty"));
    Outcome r = UnCab(s.dir.file("hidden.cab"), s.dir.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(Tree(s.dir.file("out")), s.Expected());

    // "x" is written as a file, so "x\b" cannot be: reported, and the files
    // after it are written all the same, as cabextract writes them.
    TestCabFolderSet set;
    const Bytes x = SampleData(700, 41), xb = SampleData(800, 42), z = SampleData(900, 43);
    set.Files = {{"x", x}, {"x\\b", xb}, {"z", z}};
    WriteFileBytes(s.dir.file("clash.cab"), set.Build()[0]);
    // cabextract's exit status is not asserted here, since one of its files fails; only what it
    // wrote is compared.
    RunTool({"cabextract", "-q", "-d", s.dir.file("peer2"), s.dir.file("clash.cab")});
    const std::map<std::string, Bytes> written = {{"x", x}, {"z", z}};
    ASSERT_EQ(Tree(s.dir.file("peer2")), written);
    // Exactly one ErrorCreating is expected, and Count is 2 because the failed file is not
    // counted.
    Outcome c = UnCab(s.dir.file("clash.cab"), s.dir.file("out2"));
    EXPECT_THAT(c.Errors, ElementsAre(msg::ErrorCreating));
    EXPECT_EQ(c.Count, 2);
    EXPECT_EQ(Tree(s.dir.file("out2")), written);
}

// Setting cancel refuses set2.cab: a.txt lies wholly in the first cabinet (bytes 0 to 3000) and is
// written in full, while c.txt never begins.
TEST(UnCab, RefusedNextCabinetStopsWithoutHalfFiles) {
    TwoCabinetSet s;
    Outcome r = UnCab(s.dir.file("set1.cab"), s.dir.file("out"), false,
                      [](TUnCab& u) { u.OnNextVolume = [](std::string&, int, bool, bool& cancel) { cancel = true; }; });
    EXPECT_THAT(r.Errors, Contains(msg::UserCanceled));
    EXPECT_EQ(ReadFileBytes(s.dir.file("out/a.txt")), s.a);
    EXPECT_FALSE(fs::exists(s.dir.file("out/c.txt")));
}

// Three ways the reading library can be absent: bound as missing, a reader name that does not
// exist, and libz, which loads but has no reading calls; CabinetDllThrough takes the reader's name
// first and the writer's second.
TEST(UnCab, MissingLibraryReports25261AndDoesNothing) {
    const struct {
        const char* what;
        std::shared_ptr<const cabinet::TCabinetDll> library;
    } cases[] = {
        {"bound missing", cabinet::MissingCabinetDll()},
        {"no such reading library",
         cabinet::CabinetDllThrough("libtelvo-absent-reader.so.0", cabinet::kCabinetWriterLibrary)},
        {"a library without the reading calls", cabinet::CabinetDllThrough("libz.so.1", cabinet::kCabinetWriterLibrary)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        Outcome r = UnCab(kCorpus + "test_read_format_cab_1.cab", d.file("out"), false,
                          [&](TUnCab& u) { u.Library = c.library; });
        // Each case must give exactly the code 25261, extract nothing and not create the output
        // folder.
        EXPECT_EQ(r.Count, 0);
        EXPECT_THAT(r.Errors, ElementsAre(25261));
        EXPECT_FALSE(fs::exists(d.file("out")));
    }
}

// The target is out/in, so a name climbing one level would land at out/evil.txt and one climbing
// two at evil.txt in the temp folder; both places are checked for every case.
TEST(UnCab, EscapingNamesStayInsideTheTarget) {
    struct Case {
        std::string stored;
        std::string landsAt;  // empty: refused
    };
    // Names that climb with ".." are refused with InvalidFileName and nothing is counted; a
    // leading backslash or drive letter is dropped and the rest is written under the target.
    const std::vector<Case> cases = {
        {"..\\evil.txt", ""},
        {"sub\\..\\..\\evil.txt", ""},
        {"\\abs\\rooted.txt", "abs/rooted.txt"},
        {"C:\\drive\\d.txt", "drive/d.txt"},
        {"ok\\plain.txt", "ok/plain.txt"},
    };
    for (const auto& c : cases) {
        TempDir d;
        TestCabFolderSet set;
        set.Files = {{c.stored, Bytes{'x', 'y'}}};
        WriteFileBytes(d.file("e.cab"), set.Build()[0]);
        Outcome r = UnCab(d.file("e.cab"), d.file("out/in"));
        EXPECT_FALSE(fs::exists(d.file("out/evil.txt"))) << c.stored;
        EXPECT_FALSE(fs::exists(d.file("evil.txt"))) << c.stored;
        if (c.landsAt.empty()) {
            EXPECT_EQ(r.Count, 0) << c.stored;
            EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName)) << c.stored;
        } else {
            EXPECT_EQ(ReadFileBytes(d.file("out/in/" + c.landsAt)), (Bytes{'x', 'y'})) << c.stored;
        }
    }
}

// Each damage is applied to a copy of one good two-file cabinet, and all that is required is at
// least one reported error.
TEST(UnCab, CraftedCabinetsGiveErrorsNotCrashes) {
    TestCabFolderSet set;
    set.Files = {{"a", SampleData(3000, 1)}, {"b", SampleData(100, 2)}};
    const Bytes good = set.Build()[0];
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // The truncation takes 500 bytes off the end and, for a cabinet under 500 bytes, leaves it
    // empty instead of wrapping; the field offsets used are those the case names give.
    const std::vector<Case> cases = {
        {"truncated in the data", [](Bytes& b) { b.resize(std::max<size_t>(b.size(), 500) - 500); }},
        {"truncated in the headers", [](Bytes& b) { b.resize(60); }},
        {"file count far past the records", [](Bytes& b) { PutLE16(b.data() + 28, 60000); }},
        {"folder index past the folders", [&](Bytes& b) { PutLE16(b.data() + CabFirstFileOffset(b) + 8, 7); }},
        {"data block longer than a block", [&](Bytes& b) { PutLE16(b.data() + CabFirstDataOffset(b) + 6, 0xFFFF); }},
        {"file past its folder's end", [&](Bytes& b) { PutLE32(b.data() + CabFirstFileOffset(b), 0x7FFFFFF0); }},
        {"unknown method", [&](Bytes& b) { PutLE16(b.data() + 36 + 6, 9); }},
        {"name without its end", [&](Bytes& b) {
             // Every byte from the first file record's name to the end of the file becomes 'n', so
             // that name has no terminating zero byte anywhere.
             const size_t f = CabFirstFileOffset(b) + 16;
             for (size_t i = f; i < b.size(); ++i) b[i] = 'n';
         }},
    };
    for (const auto& c : cases) {
        TempDir d;
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(d.file("bad.cab"), bad);
        Outcome r = UnCab(d.file("bad.cab"), d.file("out"));
        EXPECT_THAT(r.Errors, Not(IsEmpty())) << c.what;
    }
}

// ---- TMakeCab ---------------------------------------------------------------

struct Made {
    // Count is what Compress returns; Said pairs each error's file name with its extended text;
    // Ends maps each file name to its last end result, so a later call for the same name
    // overwrites an earlier one.
    int Count = 0;
    std::vector<int> Errors;
    std::vector<std::pair<std::string, std::string>> Said;  // file and extended text of each error
    std::map<std::string, bool> Ends;
};

// The source is every file under folder; configure runs last, so a test can replace FileSpec and
// set the method, Library or events on top of these defaults.
template <class F>
Made MakeCab(const std::string& cab, const std::string& folder, F configure) {
    TMakeCab m;
    m.SetArchiveFile(cab);
    m.FileSpec = {folder + "/*"};
    Made r;
    // Only the file name part of the path is kept, so tests can compare against plain names such
    // as "big".
    m.OnError = [&](const std::string& file, const std::string& extended, const std::string&, int c) {
        r.Errors.push_back(c);
        r.Said.emplace_back(fs::path(file).filename(), extended);
    };
    m.OnEnd = [&](const std::string& n, bool ok) { r.Ends[fs::path(n).filename()] = ok; };
    configure(m);
    r.Count = m.Compress();
    return r;
}

// Each cabinet must pass cabextract's test, be listed by gcab and be extracted the same by
// cabextract and by us.
TEST(MakeCab, StoredAndMsZipCabinetsPassThePeersAndReadBack) {
    Sources s;
    for (const TCompressMethod method : {cmStore, cmMsZip}) {
        const std::string cab = s.dir.file(method == cmStore ? "s.cab" : "z.cab");
        Made r = MakeCab(cab, s.dir.file("src"), [&](TMakeCab& m) { m.SetCompressMethod(method); });
        EXPECT_EQ(r.Count, 3);
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_EQ(RunTool({"cabextract", "-q", "-t", cab}), 0);
        // The dot in 'sub.b.bin' matches any separator, so the check passes whichever slash gcab
        // shows.
        EXPECT_EQ(RunTool({"sh", "-c", "gcab -l '" + cab + "' | grep -q 'sub.b.bin'"}), 0);
        TempDir out;
        ASSERT_EQ(RunTool({"cabextract", "-q", "-d", out.file("peer"), cab}), 0);
        EXPECT_EQ(Tree(out.file("peer")), s.Expected());
        Outcome back = UnCab(cab, out.file("ours"));
        EXPECT_EQ(Tree(out.file("ours")), s.Expected());
        EXPECT_THAT(back.Errors, IsEmpty());
    }
    // The MSZIP cabinet must be smaller, which the 150000 bytes of sample text allow.
    EXPECT_LT(fs::file_size(s.dir.file("z.cab")), fs::file_size(s.dir.file("s.cab")));
}

// An unsupported method must leave an existing file byte for byte as it was, count nothing, raise
// only UnsupportedMethod and never reach a file's end event.
TEST(MakeCab, LzxAndQuantumAreRefusedBeforeAnythingIsWritten) {
    Sources s;
    for (const TCompressMethod method : {cmLzx, cmQuantum}) {
        const std::string cab = s.dir.file("x.cab");
        WriteFileText(cab, "old cabinet");
        Made r = MakeCab(cab, s.dir.file("src"), [&](TMakeCab& m) { m.SetCompressMethod(method); });
        EXPECT_EQ(r.Count, 0);
        EXPECT_THAT(r.Errors, ElementsAre(msg::UnsupportedMethod));
        EXPECT_EQ(ReadFileBytes(cab), (Bytes{'o', 'l', 'd', ' ', 'c', 'a', 'b', 'i', 'n', 'e', 't'}));
        EXPECT_TRUE(r.Ends.empty());
    }
}

TEST(MakeCab, LevelsAreClampedAndGiveTheCompressionType) {
    TMakeCab m;
    struct Row {
        int set;
        int lzx, qLevel, qMemory;
    };
    // The rows show the clamped ranges: LZX 15 to 21, Quantum level 1 to 7, Quantum memory 10 to
    // 21; for example 30 gives 21, 7, 21 and 5 gives 15, 5, 10.
    for (const Row& row : {Row{30, 21, 7, 21}, Row{0, 15, 1, 10}, Row{17, 17, 7, 17}, Row{5, 15, 5, 10}}) {
        m.SetLzxLevel(row.set);
        m.SetQuantumLevel(row.set);
        m.SetQuantumMemory(row.set);
        EXPECT_EQ(m.LzxLevel(), row.lzx) << row.set;
        EXPECT_EQ(m.QuantumLevel(), row.qLevel) << row.set;
        EXPECT_EQ(m.QuantumMemory(), row.qMemory) << row.set;
    }
    m.SetLzxLevel(21);
    m.SetCompressMethod(cmLzx);
    // LZX at level 21 gives 21 * 256 + 3 = 5379.
    EXPECT_EQ(m.CompressionType(), 21 * 256 + 3);
    m.SetQuantumLevel(7);
    m.SetQuantumMemory(21);
    m.QuantumType = ctLzx;
    m.SetCompressMethod(cmQuantum);
    // Quantum with memory 21 and level 7, with QuantumType set to ctLzx, gives 21 * 256 + 7 * 16 +
    // 3 = 5491.
    EXPECT_EQ(m.CompressionType(), 21 * 256 + 7 * 16 + 3);
    m.SetCompressMethod(cmDeflate);  // not a cabinet method: kept as it was
    EXPECT_EQ(m.CompressMethod(), cmQuantum);
}

// The second pass must replace the cabinet, not add to it: afterwards it holds only new.txt, and a
// changed inode shows a new file was renamed into place.
TEST(MakeCab, OldCabinetIsReplacedByRenameAndKeptWhenNothingCouldBeAdded) {
    Sources s;
    const std::string cab = s.dir.file("r.cab");
    ASSERT_EQ(MakeCab(cab, s.dir.file("src"), [](TMakeCab&) {}).Count, 3);
    struct stat before {};
    ::stat(cab.c_str(), &before);
    const Bytes first = ReadFileBytes(cab);
    // A second pass with one new file: a new file takes the old one's place.
    fs::create_directories(s.dir.file("two"));
    WriteFileText(s.dir.file("two/new.txt"), "new");
    Made r = MakeCab(cab, s.dir.file("two"), [](TMakeCab&) {});
    EXPECT_EQ(r.Count, 1);
    struct stat after {};
    ::stat(cab.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);
    TempDir out;
    UnCab(cab, out.path());
    EXPECT_EQ(Tree(out.path()), (std::map<std::string, Bytes>{{"new.txt", Bytes{'n', 'e', 'w'}}}));
    // Every source unreadable: reported, not counted, the cabinet untouched.
    if (::geteuid() != 0) {
        fs::create_directories(s.dir.file("three"));
        WriteFileText(s.dir.file("three/locked.txt"), "x");
        ::chmod(s.dir.file("three/locked.txt").c_str(), 0);
        const Bytes kept = ReadFileBytes(cab);
        Made f = MakeCab(cab, s.dir.file("three"), [](TMakeCab&) {});
        EXPECT_EQ(f.Count, 0);
        EXPECT_THAT(f.Errors, Contains(msg::ErrorOpening));
        EXPECT_EQ(ReadFileBytes(cab), kept);
    }
    (void)first;
}

// The first OnBegin deletes its file after the scan has found it, so one add fails: Count is 2 of
// 3, exactly one end is false, and the cabinet cabextract tests is still sound.
TEST(MakeCab, AFailedAddIsReportedAndNotCounted) {
    Sources s;
    const std::string cab = s.dir.file("f.cab");
    int scanned = 0;
    Made r = MakeCab(cab, s.dir.file("src"), [&](TMakeCab& m) {
        // The file goes away between the scan and its addition.
        m.OnBegin = [&](const std::string& name, int, bool&) {
            if (++scanned == 1) fs::remove(name);
        };
    });
    EXPECT_EQ(r.Count, 2);
    EXPECT_THAT(r.Errors, Contains(msg::ErrorOpening));
    int failed = 0;
    for (const auto& [n, ok] : r.Ends) failed += !ok;
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(RunTool({"cabextract", "-q", "-t", cab}), 0);
}

// With the library bound as missing, the code is 25261 and no cabinet file is created.
TEST(MakeCab, MissingLibraryReports25261) {
    Sources s;
    Made r = MakeCab(s.dir.file("m.cab"), s.dir.file("src"),
                     [](TMakeCab& m) { m.Library = cabinet::MissingCabinetDll(); });
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, ElementsAre(25261));
    EXPECT_FALSE(fs::exists(s.dir.file("m.cab")));
}

// Both flags were taken during static initialisation, before any test, so this holds only if
// nothing loaded the libraries at start-up; writing must then load the writer and reading the
// reader.
TEST(MakeCab, LibrariesAreOpenedOnlyWhenACabinetIsWrittenOrRead) {
    EXPECT_FALSE(kReaderLoadedAtStart);
    EXPECT_FALSE(kWriterLoadedAtStart);
    Sources s;
    const std::string cab = s.dir.file("lazy.cab");
    Made r = MakeCab(cab, s.dir.file("src"), [](TMakeCab& m) { m.SetCompressMethod(cmMsZip); });
    EXPECT_EQ(r.Count, 3);
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_TRUE(Loaded(cabinet::kCabinetWriterLibrary));
    EXPECT_EQ(RunTool({"cabextract", "-q", "-t", cab}), 0);
    TempDir out;
    UnCab(cab, out.file("x"));
    EXPECT_EQ(Tree(out.file("x")), s.Expected());
    EXPECT_TRUE(Loaded(cabinet::kCabinetReaderLibrary));
}

TEST(MakeCab, WritingLibraryThatCannotBeLoadedReports25261AndWritesNothing) {
    const struct {
        const char* what;
        const char* library;
    } cases[] = {
        {"no such library", "libtelvo-absent-writer.so.0"},
        {"a library without the writing calls", "libz.so.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sources s;
        // The reader stays real and only the writer is varied, so the second half shows reading
        // works without a writer.
        const auto library = cabinet::CabinetDllThrough(cabinet::kCabinetReaderLibrary, c.library);
        Made r = MakeCab(s.dir.file("m.cab"), s.dir.file("src"), [&](TMakeCab& m) { m.Library = library; });
        EXPECT_EQ(r.Count, 0);
        EXPECT_THAT(r.Errors, ElementsAre(25261));
        EXPECT_FALSE(fs::exists(s.dir.file("m.cab")));
        // No file starting ".arc" may be left in the folder either.
        EXPECT_THAT(Tree(s.dir.path()), Not(Contains(::testing::Key(::testing::StartsWith(".arc")))));

        // An existing cabinet is left as it was, and reading needs no writer.
        ASSERT_EQ(RunTool({"gcab", "-c", "../old.cab", "a.txt"}, s.dir.file("src")), 0);
        const Bytes before = ReadFileBytes(s.dir.file("old.cab"));
        r = MakeCab(s.dir.file("old.cab"), s.dir.file("src"), [&](TMakeCab& m) { m.Library = library; });
        EXPECT_THAT(r.Errors, ElementsAre(25261));
        EXPECT_EQ(ReadFileBytes(s.dir.file("old.cab")), before);
        Outcome back = UnCab(s.dir.file("old.cab"), s.dir.file("out"), false,
                             [&](TUnCab& u) { u.Library = library; });
        EXPECT_THAT(back.Errors, IsEmpty());
        EXPECT_EQ(ReadFileBytes(s.dir.file("out/a.txt")), s.text);
    }
}

// A file the format cannot hold, or one that would take the cabinet past
// its largest size, is refused before anything is written, and the run
// goes on. The large sources are sparse: nothing of them is read.
TEST(MakeCab, FilesPastTheFormatsLimitsAreRefusedAndTheRestIsWritten) {
    // 65535 blocks of 32768 bytes give 2,147,450,880, the figure in the first two messages.
    constexpr int64_t kFolderMost = 65535LL * 32768;
    // The largest file named "big" that a stored cabinet holds alone: 64
    // bytes of headers and records, 8 a block, the data.
    constexpr int64_t kStoredMost = 2146959415;
    const std::string tooLarge = "Files larger than 2,147,450,880 bytes cannot be stored in a cabinet";
    const std::string folderFull = "The files of a cabinet add up to at most 2,147,450,880 bytes";
    const std::string cabinetFull = "A cabinet holds at most 2,147,483,647 bytes";
    const struct {
        TCompressMethod method;
        int64_t size;
        const std::string& why;
        bool aloneFits;
    } cases[] = {
        {cmStore, (int64_t(1) << 32) + 100, tooLarge, false},
        {cmStore, int64_t(5) << 29, tooLarge, false},
        {cmMsZip, int64_t(9) << 29, tooLarge, false},
        {cmMsZip, int64_t(5) << 29, tooLarge, false},
        {cmMsZip, kFolderMost + 1, tooLarge, false},
        {cmStore, kStoredMost + 1, cabinetFull, false},
        // After the 5 bytes of small.txt.
        {cmMsZip, kFolderMost - 4, folderFull, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.method == cmStore ? " stored" : " MSZIP"));
        TempDir d;
        fs::create_directories(d.file("src"));
        WriteFileText(d.file("src/small.txt"), "small");
        WriteFileText(d.file("src/big"), "");
        // resize_file makes big sparse at the case's size without writing data.
        fs::resize_file(d.file("src/big"), uintmax_t(c.size));
        // RecurseDirs off with explicit FileSpec paths adds exactly the listed files, in the order
        // given.
        auto make = [&](const std::string& cab, std::vector<std::string> files) {
            return MakeCab(cab, d.file("src"), [&](TMakeCab& m) {
                m.SetCompressMethod(c.method);
                m.RecurseDirs = false;  // the files in the order given
                m.FileSpec = files;
            });
        };
        if (!c.aloneFits) {
            // Alone: refused, and no cabinet is left.
            Made alone = make(d.file("alone.cab"), {d.file("src/big")});
            EXPECT_EQ(alone.Count, 0);
            EXPECT_THAT(alone.Said, Contains(std::pair<std::string, std::string>("big", c.why)));
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(d.path())) left.push_back(e.path().filename());
            EXPECT_THAT(left, ElementsAre("src"));
        }
        // After a small file: that one is written, and the peers read it.
        Made both = make(d.file("both.cab"), {d.file("src/small.txt"), d.file("src/big")});
        EXPECT_EQ(both.Count, 1);
        EXPECT_THAT(both.Errors, ElementsAre(msg::UnsupportedArcType));
        EXPECT_THAT(both.Said, ElementsAre(std::pair<std::string, std::string>("big", c.why)));
        EXPECT_EQ(both.Ends["big"], false);
        EXPECT_THAT(CabextractNames(d.file("both.cab"), d.path()), ElementsAre("small.txt"));
        EXPECT_EQ(RunTool({"cabextract", "-q", "-t", d.file("both.cab")}), 0);
    }
}

// The cabinet's largest size is a parameter of the cabinet library: a
// stored file that would take the cabinet past it is refused before it is
// written; a compressed cabinet that is larger once written is not put in
// place, and says why.
TEST(MakeCab, ACabinetStaysWithinItsLargestSize) {
    struct Case {
        const char* what;
        TCompressMethod method;
        int count;  // files written of three; 0: no cabinet
    } cases[] = {
        {"stored", cmStore, 2},
        {"incompressible, MSZIP", cmMsZip, 0},
    };
    // Three random 60000-byte files: stored, two of them (120000 bytes plus headers) fit within
    // 150000 and the third is refused; under MSZIP random data does not shrink, so the written
    // cabinet exceeds the bound and is not put in place.
    constexpr uint32_t kLargest = 150000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        fs::create_directories(d.file("src"));
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            WriteFileBytes(d.file(std::string("src/") + name), RandomBytes(60000, uint32_t(name[0])));
        const auto real = cabinet::CabinetDll();
        // The table is a copy of the real library's; only FCICreate is wrapped so that the CCAB
        // passed on has cb set to the bound.
        auto bounded = std::make_shared<cabinet::TCabinetDll>(*real);
        bounded->FCICreate = [real](cabinet::ERF* erf, cabinet::PFNFCIFILEPLACED placed, cabinet::PFNALLOC alloc,
                                    cabinet::PFNFREE free, cabinet::PFNFCIOPEN open, cabinet::PFNFCIREAD read,
                                    cabinet::PFNFCIWRITE write, cabinet::PFNFCICLOSE close, cabinet::PFNFCISEEK seek,
                                    cabinet::PFNFCIDELETE remove, cabinet::PFNFCIGETTEMPFILE temp,
                                    const cabinet::CCAB& params, void* pv) {
            cabinet::CCAB p = params;
            p.cb = kLargest;
            return real->FCICreate(erf, placed, alloc, free, open, read, write, close, seek, remove, temp, p, pv);
        };
        const std::string cab = d.file("b.cab");
        Made r = MakeCab(cab, d.file("src"), [&](TMakeCab& m) {
            m.Library = bounded;
            m.SetCompressMethod(c.method);
        });
        EXPECT_EQ(r.Count, c.count);
        EXPECT_THAT(r.Errors, ElementsAre(msg::UnsupportedArcType));
        if (c.count == 0) {
            EXPECT_FALSE(fs::exists(cab));
            // When no cabinet is left, the one error names b.cab and carries the same text as the
            // format's largest size, although the bound here is 150000.
            EXPECT_THAT(r.Said, ElementsAre(std::pair<std::string, std::string>(
                                    "b.cab", "A cabinet holds at most 2,147,483,647 bytes")));
            EXPECT_THAT(Tree(d.path()), Not(Contains(::testing::Key(::testing::StartsWith(".arc")))));
            continue;
        }
        EXPECT_LE(fs::file_size(cab), kLargest);
        EXPECT_EQ(CabextractNames(cab, d.path()).size(), size_t(c.count));
        EXPECT_EQ(RunTool({"cabextract", "-q", "-t", cab}), 0);
    }
}

// Two non-ASCII names written as UTF-8 must be stored, counted and extracted back under the same
// bytes with their contents intact.
TEST(MakeCab, NonAsciiNamesSurviveTheRoundTrip) {
    TempDir d;
    fs::create_directories(d.file("src"));
    WriteFileText(d.file("src/caf\xC3\xA9.txt"), "latin");
    WriteFileText(d.file("src/\xE6\x97\xA5\xE6\x9C\xAC.txt"), "cjk");
    Made r = MakeCab(d.file("n.cab"), d.file("src"), [](TMakeCab&) {});
    EXPECT_EQ(r.Count, 2);
    Outcome back = UnCab(d.file("n.cab"), d.file("out"));
    EXPECT_EQ(back.Count, 2);
    EXPECT_EQ(ReadFileBytes(d.file("out/caf\xC3\xA9.txt")), (Bytes{'l', 'a', 't', 'i', 'n'}));
    EXPECT_EQ(ReadFileBytes(d.file("out/\xE6\x97\xA5\xE6\x9C\xAC.txt")), (Bytes{'c', 'j', 'k'}));
}

}  // namespace cab_test
}  // namespace telvo::arc::test
