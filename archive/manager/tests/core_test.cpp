// The archive manager's window-free rules: history, command line, totals,
// sort order, enabling and component choice, box texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>

#include "archive/engine/arckinds.h"
#include "archive/engine/arcutil.h"
#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"
#include "archive/manager/choice.h"
#include "archive/manager/history.h"
#include "archive/manager/listing.h"
#include "archive/manager/runs.h"
#include "common/datetime.h"
#include "platform/registry.h"
#include "archive/kinds/kindtypes.h"
#include "archive/engine/tests/kindtype.h"

namespace telvo::zipman {
namespace {

namespace fs = std::filesystem;
using namespace arc;

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("zipman-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name, const std::string& bytes = "x") const {
        const fs::path p = path / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

// --- history -------------------------------------------------------------

TEST(History, KeepsEightNewestFirstAsOpenedAcrossARestart) {
    TempDir dir;
    platform::Registry registry((dir.path / "registry.ini").string());
    ArchiveHistory history;
    for (int i = 1; i <= 9; ++i) history.Opened("/data/Archive" + std::to_string(i) + ".ZIP");
    history.Save(registry);

    ArchiveHistory reread;
    reread.Load(registry);
    std::vector<std::string> expected;
    for (int i = 9; i >= 2; --i) expected.push_back("/data/Archive" + std::to_string(i) + ".ZIP");
    EXPECT_EQ(reread.Items(), expected);
}

TEST(History, ADuplicateInOtherCaseIsListedOnceAsOpenedLast) {
    ArchiveHistory history;
    history.Opened("/data/One.zip");
    history.Opened("/data/Two.zip");
    history.Opened("/DATA/one.ZIP");
    EXPECT_EQ(history.Items(), (std::vector<std::string>{"/DATA/one.ZIP", "/data/Two.zip"}));
}

TEST(History, SavingReplacesWhatWasStoredAndRemoveTakesOnlyTheExactPath) {
    TempDir dir;
    platform::Registry registry((dir.path / "registry.ini").string());
    ArchiveHistory history;
    history.Opened("/a/x.tar");
    history.Opened("/a/y.tar");
    history.Save(registry);

    EXPECT_FALSE(history.Remove("/a/Y.tar"));
    EXPECT_TRUE(history.Remove("/a/y.tar"));
    history.Save(registry);
    ArchiveHistory reread;
    reread.Load(registry);
    EXPECT_EQ(reread.Items(), std::vector<std::string>{"/a/x.tar"});
}

// --- command line ----------------------------------------------------------

TEST(CommandLine, FirstArgumentChoosesOpenOrNewArchive) {
    TempDir dir;
    const std::string rar = dir.file("music.rar", "Rar!");
    const std::string upper = dir.file("BACKUP.ZIP", "PK");
    const std::string dash = dir.file("-reverse", "data");
    const std::string inZipFolder = dir.file("old.zip.d/notes.txt", "text");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> open;
        bool newArchive;
    } cases[] = {
        {{}, std::nullopt, false},
        {{"newarchive"}, std::nullopt, true},
        {{upper}, upper, false},
        {{rar, "9", "/home"}, rar, false},  // "Open with" on any kind
        {{inZipFolder}, inZipFolder, false},
        {{dash}, dash, false},
        {{(dir.path / "missing.zip").string()}, (dir.path / "missing.zip").string(), false},
        {{(dir.path / "missing.rar").string()}, std::nullopt, true},
        {{"-reverse-not-here"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        const StartRequest r = ReadCommandLine(c.args);
        EXPECT_EQ(r.open, c.open);
        EXPECT_EQ(r.newArchive, c.newArchive);
    }
}

TEST(CommandLine, ARelativeNameIsKeptAbsolute) {
    TempDir dir;
    dir.file("rel.tar");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    const StartRequest r = ReadCommandLine({"rel.tar"});
    fs::current_path(before);
    EXPECT_EQ(r.open, (dir.path / "rel.tar").string());
}

// --- rows, totals, sorting -----------------------------------------------

EntryRow Row(const std::string& name, TDateTime date, int64_t size, int64_t packed, int ratio) {
    TCurrentEntry e;
    e.FileName = name;
    e.FileDate = date;
    e.UnpackedSize = size;
    e.PackedSize = packed;
    e.CompressionRatio = uint8_t(ratio);
    e.EntryVolume = "/a/b.zip";
    return RowFromEntry(e, 77);
}

TEST(Rows, CellsSplitTheNameAndFormatTheValues) {
    const EntryRow r = Row("docs/sub/Report.final.TXT", EncodeDateTime(2026, 3, 4, 15, 7, 0), 5000000000LL, 1234, 8);
    EXPECT_EQ(r.Path(), "docs/sub/Report.final.TXT");
    const std::vector<std::string> cells = {"Report.final.TXT", "03/04/26 03:07 pm", "5000000000", "1234", "8%",
                                            "docs/sub/",        "TXT File",          "/a/b.zip"};
    for (int c = 0; c < kColumnCount; ++c) EXPECT_EQ(CellText(r, c), cells[size_t(c)]) << c;
    EXPECT_EQ(DateText(EncodeDateTime(2025, 12, 31, 0, 5, 0), '.', ':'), "12.31.25 12:05 am");
    EXPECT_EQ(r.offset, 77);
}

// The texts compare wrongly in every one of these columns; the values do not.
TEST(Sorting, ComparesStoredValuesWhateverTheLocaleWrites) {
    const EntryRow early = Row("b", EncodeDateTime(2025, 12, 1, 10, 0, 0), 9, 9, 9);
    const EntryRow late = Row("A", EncodeDateTime(2026, 1, 2, 9, 0, 0), 10, 5000000000LL, 10);
    for (char sep : {'/', '.'}) EXPECT_GT(DateText(early.date, sep), DateText(late.date, sep));
    for (int column : {colDate, colSize, colPacked, colRatio}) {
        SortState sort;
        sort.Click(column);
        EXPECT_TRUE(sort.Less(early, late)) << column;
        sort.Click(column);
        EXPECT_TRUE(sort.Less(late, early)) << column;
    }
    EXPECT_LT(CompareRows(late, early, colName), 0);  // "A" before "b" without case
    const EntryRow sameDaylater = Row("c", EncodeDateTime(2025, 12, 1, 11, 0, 0), 1, 1, 1);
    EXPECT_LT(CompareRows(early, sameDaylater, colDate), 0);
}

TEST(Rows, DateSeparatorsComeFromTheLocalesPatterns) {
    struct Case {
        const char* pattern;
        char expected;
    } cases[] = {
        {"%d.%m.%Y", '.'}, {"%d/%m/%y", '/'}, {"%Y-%m-%d", '-'}, {"%m/%d/%y", '/'}, {"%T", ':'},
        {"%H.%M.%S", '.'}, {"%r", ':'},       {"%D", '/'},       {"%Ey", '?'},      {"", '?'},
    };
    for (const Case& c : cases) EXPECT_EQ(PatternSeparator(c.pattern, '?'), c.expected) << c.pattern;
}

// Under real locales the cells follow the locale's separators and sorting
// still goes by value. Locales this machine lacks are skipped.
TEST(Sorting, CellsFollowGermanAndBritishLocalesAndSortingDoesNot) {
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    struct Case {
        const char* locale;
        const char* cell;
    } cases[] = {{"de_DE.UTF-8", "12.01.25 10:00 am"}, {"en_GB.UTF-8", "12/01/25 10:00 am"}};
    int ran = 0;
    for (const Case& c : cases) {
        if (!std::setlocale(LC_TIME, c.locale)) continue;
        ++ran;
        SCOPED_TRACE(c.locale);
        const EntryRow early = Row("b", EncodeDateTime(2025, 12, 1, 10, 0, 0), 9, 9, 9);
        const EntryRow late = Row("A", EncodeDateTime(2026, 1, 2, 9, 0, 0), 10, 5000000000LL, 10);
        EXPECT_EQ(CellText(early, colDate), c.cell);
        SortState sort;
        sort.Click(colDate);
        EXPECT_TRUE(sort.Less(early, late));
    }
    std::setlocale(LC_TIME, saved.c_str());
    if (ran == 0) GTEST_SKIP() << "neither de_DE.UTF-8 nor en_GB.UTF-8 is installed";
}

TEST(Sorting, AFreshListDescendsByNameAndOnlyTheSameHeaderTurnsTheOrder) {
    SortState sort;
    EXPECT_EQ(sort.Column(), colName);
    EXPECT_FALSE(sort.Ascending());
    sort.Click(colName);
    EXPECT_TRUE(sort.Ascending());
    sort.Click(colSize);
    EXPECT_EQ(sort.Column(), colSize);
    EXPECT_TRUE(sort.Ascending());
    sort.Click(colSize);
    EXPECT_FALSE(sort.Ascending());
}

TEST(Totals, SumsPast4GiBOverAllOrSelectedRows) {
    const std::vector<EntryRow> rows = {Row("a", 0, 3LL << 30, 1LL << 30, 0), Row("b", 0, 3LL << 30, 1LL << 30, 0),
                                        Row("c", 0, 100, 100, 0)};
    const Totals all = SumRows(rows, {});
    EXPECT_EQ(all.files, 3);
    EXPECT_EQ(all.unpacked, (6LL << 30) + 100);
    EXPECT_EQ(all.packed, (2LL << 30) + 100);
    EXPECT_EQ(all.ratio, 67);
    const Totals picked = SumRows(rows, {0, 1});
    EXPECT_EQ(picked.files, 2);
    EXPECT_EQ(picked.unpacked, 6LL << 30);
    EXPECT_EQ(StatusPanels(KindType("ZIP"), picked),
              (std::vector<std::string>{"ZIP       ", "Files: 2", "Packed: 2147483648", "Unpacked: 6442450944",
                                        "Ratio: 67%"}));
    EXPECT_EQ(StatusPanels(KindType("ZIP"), SumRows({}, {}))[0], "");
    EXPECT_EQ(SumRows({Row("s", 0, 10, 12, 0)}, {}).ratio, 0);  // grew when packed
}

// --- enabling and components -------------------------------------------------

TEST(Choice, CommandsAndComponentsAgreePerKind) {
    struct Case {
        TArcType kind;
        bool add, remove, extract, test, comment;
        Writer writer;
        Extractor extractor;
    } cases[] = {
        {KindType("ZIP"), true, true, true, true, true, Writer::ZipSplitter, Extractor::UnZip},
        {KindType("Zip MVol"), true, true, true, true, true, Writer::ZipSplitter, Extractor::UnZip},
        {KindType("ZIP SFX"), false, false, true, true, true, Writer::None, Extractor::UnZip},
        {KindType("Java JAR"), true, true, true, true, false, Writer::Jar, Extractor::UnJar},
        {KindType("TAR"), true, true, true, true, false, Writer::Tar, Extractor::UnTar},
        {KindType("GZip"), false, false, true, true, false, Writer::None, Extractor::UnGZip},
        {KindType("CAB"), false, false, true, false, false, Writer::Cab, Extractor::UnCab},
        {KindType("CAB SFX"), false, false, false, false, false, Writer::None, Extractor::None},
        // The tester reads self-extracting ACE archives, which Extract refuses.
        {KindType("ACE SFX"), false, false, false, true, false, Writer::None, Extractor::None},
        {KindType("RAR"), false, false, true, true, false, Writer::None, Extractor::UnRar},
        {KindType("ACE"), false, false, true, true, false, Writer::None, Extractor::UnAce},
        {KindType("BH"), true, true, true, true, false, Writer::Bh, Extractor::UnBh},
        {KindType("BH  SFX"), false, false, true, true, false, Writer::None, Extractor::UnBh},
        {KindType("UUE"), false, false, true, true, false, Writer::None, Extractor::UUDecode},
        {KindType("LZH"), true, true, true, true, false, Writer::Lha, Extractor::UnLha},
        {KindType("PAK"), false, false, false, false, false, Writer::None, Extractor::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ArcTypeNames[c.kind]);
        const Enabling e = EnableMenus(c.kind);
        EXPECT_TRUE(e.close);
        EXPECT_EQ(e.add, c.add);
        EXPECT_EQ(e.remove, c.remove);
        EXPECT_EQ(e.extract, c.extract);
        EXPECT_EQ(e.test, c.test);
        EXPECT_EQ(e.comment, c.comment);
        EXPECT_EQ(WriterFor(c.kind), c.writer);
        EXPECT_EQ(ExtractorFor(c.kind), c.extractor);
        // An enabled command always finds its component.
        if (e.extract) {
            EXPECT_NE(ExtractorFor(c.kind), Extractor::None);
        }
        if (e.add || e.remove) {
            EXPECT_NE(WriterFor(c.kind), Writer::None);
        }
    }
    EXPECT_EQ(KindAfterWrite(KindType("ZIP")), KindType("Zip MVol"));
    EXPECT_EQ(KindAfterWrite(KindType("TAR")), KindType("TAR"));
}

// The manager runs whatever class a kind's descriptor names, so a kind added
// to the table needs no list here.
TEST(Choice, ComponentsAreTheClassesTheKindTableNames) {
    for (int i = 0; i < kArcTypeCount; ++i) {
        const TArcType t = TArcType(i);
        if (!IsArchiveType(t)) continue;
        SCOPED_TRACE(ArcTypeNames[t]);
        const TKindType& k = *KindTypeOf(t);
        const Extractor x = ExtractorFor(t);
        if (k.Extractor && (k.Caps & kcExtract) && !k.LeftToItsStub) {
            EXPECT_STREQ(x.Name(), k.Extractor->Name);
            EXPECT_NE(MakeExtractor(t), nullptr);
            EXPECT_EQ(ExtractorName(x), LowerAscii(k.Extractor->Name));
        } else {
            EXPECT_EQ(x, Extractor::None);
            EXPECT_EQ(MakeExtractor(t), nullptr);
        }
        const Writer w = WriterFor(t);
        if (k.Writer && (k.Caps & kcAdd)) {
            EXPECT_STREQ(w.Name(), k.Writer->Name);
            EXPECT_NE(MakeWriter(w), nullptr);
        } else {
            EXPECT_EQ(w, Writer::None);
        }
    }
    // Every writer of the table can be made, the add dialog's buttons or not.
    for (const TArcKind* kind : ArcKinds())
        for (const TWriterClass* c : kind->Writers) {
            const Writer w(c->Name);
            EXPECT_TRUE(WriterBuilt(w)) << c->Name;
            EXPECT_NE(MakeWriter(w), nullptr) << c->Name;
            EXPECT_EQ(WriterName(w), LowerAscii(c->Name));
        }
    for (const char* name : {"", "TNoSuchWriter", "TUnZip"}) {
        EXPECT_FALSE(WriterBuilt(Writer(name))) << name;
        EXPECT_EQ(MakeWriter(Writer(name)), nullptr) << name;
    }
    EXPECT_EQ(Writer(nullptr), Writer::None);
    EXPECT_EQ(MakeWriter(Writer::None), nullptr);
}

TEST(Choice, NothingIsOfferedWithoutAnArchiveOrWhileAJobRuns) {
    for (TArcType kind : {atNA, atUnknown, atFileOpenErr}) {
        const Enabling e = EnableMenus(kind);
        EXPECT_FALSE(e.close || e.add || e.remove || e.extract || e.test || e.comment);
    }
    const Enabling busy = EnableMenus(KindType("ZIP"), true);
    EXPECT_FALSE(busy.close || busy.add || busy.remove || busy.extract || busy.test || busy.comment);
}

// --- box texts ---------------------------------------------------------------

TEST(Texts, SizesPast4GiBAndTheReplaceQuestion) {
    EXPECT_EQ(DiskSizeText(5000000000LL), "5,000,000,000");
    EXPECT_EQ(DiskSizeText(999), "999");
    EXPECT_EQ(DiskSizeText(-1), "not available");
    EXPECT_EQ(DeletedText(2), "Deleted : 2 files");
    const ReplaceSide a{"old.txt", 5000000000LL, EncodeDateTime(2026, 1, 2, 13, 4, 0), 0x20, "a____"};
    const ReplaceSide b{"new.txt", 12, EncodeDateTime(2026, 1, 3, 9, 0, 0), 0x21, "ar___"};
    EXPECT_EQ(ReplaceText(a, b),
              "REPLACE:\n   old.txt\n   Size: 5000000000\n   Date: 01/02/26 01:04 pm\n   Attr: a____  (32)\n\n"
              "WITH:\n   new.txt\n   Size: 12\n   Date: 01/03/26 09:00 am\n   Attr: ar___  (33)");
    EXPECT_EQ(ElapsedTimeText(2, false, 5000000), "Seconds: 2\nBytesPerSec: 2,500,000\n\nOnElapsedTime event");
    EXPECT_EQ(ElapsedTimeText(0.5, true, 1), "Seconds: 0.5\n\nOnElapsedTime event");
    // The locale's grouping, whatever its width.
    EXPECT_EQ(ElapsedTimeText(4, false, 4000000000LL, "."), "Seconds: 4\nBytesPerSec: 1.000.000.000\n\nOnElapsedTime event");
    EXPECT_EQ(ElapsedTimeText(1, false, 1234567, "\u202f"), "Seconds: 1\nBytesPerSec: 1\u202f234\u202f567\n\nOnElapsedTime event");
}

}  // namespace
}  // namespace telvo::zipman
