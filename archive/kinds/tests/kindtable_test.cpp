// Every TArcType against the kind table: a file of the type is detected as
// it, listed by its kind's walk, extracted or tested by the extractor class
// the table names, and written by the writer classes the table names; what
// the table says a type allows matches the classes it names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "archive/kinds/ace/tests/acewriter.h"
#include "archive/engine/arckinds.h"
#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"
#include "archive/engine/messages.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/zip/zip.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/lha/tests/lhawriter.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "archive/formats/tests/toolrun.h"
#include "archive/kinds/zoo/tests/zoowriter.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

using Files = std::map<std::string, Bytes>;

// Lines of words: text every packer of the old kinds packs.
Bytes TableLines(int n, int seed) {
    static const char* const kWords[] = {"archive", "kind", "table", "header", "walk", "entry", "volume", "method"};
    std::string s;
    for (int i = 0; i < n; ++i) {
        for (int w = 0; w < 6; ++w) s += std::string(kWords[(i * 7 + w * 3 + seed) % 8]) + (w < 5 ? " " : "\n");
    }
    return Bytes(s.begin(), s.end());
}

const Bytes kA = TableLines(400, 1);
const Bytes kB = TableLines(150, 5);

// The sources every tool and writer takes: "a.txt" and "sub/b.txt".
struct TableSources {
    TempDir d;
    TableSources() {
        fs::create_directories(d.file("src/sub"));
        WriteFileBytes(d.file("src/a.txt"), kA);
        WriteFileBytes(d.file("src/sub/b.txt"), kB);
    }
    std::string Src() const { return d.file("src"); }
    std::string Tool(std::vector<std::string> argv, const std::string& archive) const {
        for (auto& a : argv)
            if (a == "@") a = d.file(archive);
        EXPECT_EQ(RunTool(argv, Src()), 0) << argv[0];
        return d.file(archive);
    }
    std::string Write(const std::string& name, const Bytes& data) const {
        WriteFileBytes(d.file(name), data);
        return d.file(name);
    }
};

const Files kBoth = {{"a.txt", kA}, {"sub/b.txt", kB}};
const Files kFlat = {{"a.txt", kA}, {"b.txt", kB}};
const Files kOne = {{"a.txt", kA}};

// An executable stub before the archive, as a self-extractor has: "MZ" and
// nothing detection could take for an archive, long enough that the
// archive is found by the scan behind the image (or at a fixed offset).
Bytes TableSfx(const Bytes& archive, size_t stub = 20000) {
    Bytes b(stub, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b.insert(b.end(), archive.begin(), archive.end());
    return b;
}

void TableArcEntry(Builder& b, int method, const std::string& name, const Bytes& data) {
    b.u8(0x1A).u8(uint32_t(method)).fixed(name, 13).u32(uint32_t(data.size())).u16(0x5A21).u16(0x6000);
    b.u16(UpdateCrc16(0, data.data(), long(data.size()))).u32(uint32_t(data.size())).bytes(data);
}

Bytes HandArc(int method) {
    Builder b;
    TableArcEntry(b, method, "a.txt", kA);
    TableArcEntry(b, method, "b.txt", kB);
    b.u8(0x1A).u8(0);
    return b.b;
}

Bytes HandHa() {
    Builder b;
    b.str("HA").u16(1).u8(0x20).u32(uint32_t(kA.size())).u32(uint32_t(kA.size()));
    b.u32(Crc32Of(kA.data(), kA.size())).u32(1000000000);
    b.str("").u8(0).str("a.txt").u8(0).u8(1).u8(2).bytes(kA);
    return b.b;
}

// The 54-byte header naming one folder block, then one 29-byte record.
Bytes HandMsGz() {
    Builder b;
    b.u32(0x8C655D13).u8(0x3A).u8(1).u8(2).u8(0).zeros(33).u32(54).zeros(4).u16(1).zeros(3);
    b.u16(1).u16(10).zeros(6);
    const std::string name = "a.txt";
    b.u16(0).u32(uint32_t(kA.size())).u32(400).u32(0x1234).u16(0x5A21).u16(0x6000).u16(0x20).u16(0xFFFF);
    b.u16(29 + uint32_t(name.size()) + 3).u32(0).u8(uint32_t(name.size())).str(name).zeros(3);
    return b.b;
}

Bytes HandLha() {
    return BuildLha({{"a.txt", kA, '5', 0, "", {}, {}}, {"b.txt", kB, '5', 2, "sub\xFF", {}, {}}});
}

Bytes HandRar() {
    TestRar4 w;
    w.Entries = {RarFile("a.txt", kA), RarFile("sub\\b.txt", kB)};
    return w.Build()[0];
}

Bytes HandAce() {
    acetest::Archive a;
    a.Entries = {acetest::File("a.txt", kA), acetest::File("sub\\b.txt", kB)};
    TempDir d;
    return ReadFileBytes(a.Write(d.file("a")).front());
}

// A file of one type and what a run on it needs: the handlers that answer
// for volumes and disks.
struct Fixture {
    TableSources s;
    std::unique_ptr<SpannedSet> spanned;
    std::function<void(TZipCommon&)> answer = [](TZipCommon&) {};
    std::optional<Files> oracle;  // what another program extracted, for samples made elsewhere
};

std::vector<std::string> TableSorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A new archive of the writer class from the sources; its path.
std::string TableWritten(const TWriterClass& w, const TableSources& s, const std::string& name) {
    auto c = w.Make();
    ErrorLog log;
    log.Attach(*c);
    c->DeleteOptions = doFinal;
    if (w.Type == atUUE) {
        // One file to one text beside it, named after it.
        fs::create_directories(s.d.file("one"));
        WriteFileBytes(s.d.file("one/a.txt"), kA);
        c->SetArchiveFile(s.d.file("one/a.txt"));
        EXPECT_EQ(c->Compress(), 1) << w.Name;
        return s.d.file("one/a.uue");
    }
    if (w.Type == atGZip) {
        // A gzip file holds one file and is named after it.
        c->SetArchiveFile(s.d.file("a.gz"));
        c->FileSpec = {s.d.file("src/a.txt")};
        EXPECT_EQ(c->Compress(), 1) << w.Name;
        for (const auto& e : fs::directory_iterator(s.d.path()))
            if (e.path().extension() == ".gz") return e.path().string();
        ADD_FAILURE() << "no gzip file written";
        return {};
    }
    c->SetArchiveFile(s.d.file(name));
    c->FileSpec = {s.d.file("src/*")};
    c->RecurseDirs = true;
    EXPECT_EQ(c->Compress(), 2) << w.Name;
    EXPECT_THAT(log.codes, IsEmpty()) << w.Name;
    return s.d.file(name);
}

const TWriterClass& WriterOf(const char* name) {
    const TWriterClass* w = WriterClassNamed(name);
    EXPECT_NE(w, nullptr) << name;
    return *w;
}

struct TableRow {
    TArcType type;
    // Makes a file of the type. The types detection never answers for a
    // file (atLzh names the files atLha names, atJarExe a zip stub that
    // detection takes for atZipExe) are set on the components by hand.
    std::function<std::string(Fixture&)> make;
    TArcType detected;
    std::vector<std::string> names;  // what the walk lists
    Files files;                     // what extraction gives (test only: none)
    // Why the type's extractor does not yet read the file; null: it does.
    const char* pending = nullptr;
};

std::vector<TableRow> TableRows() {
    auto tool = [](std::vector<std::string> argv, const std::string& archive) {
        return [argv, archive](Fixture& f) { return f.s.Tool(argv, archive); };
    };
    auto bytes = [](const std::string& name, std::function<Bytes(const TableSources&)> data) {
        return [name, data](Fixture& f) { return f.s.Write(name, data(f.s)); };
    };
    auto sfx = [](const std::string& name, std::function<std::string(Fixture&)> inner, size_t stub = 20000) {
        return [name, inner, stub](Fixture& f) { return f.s.Write(name, TableSfx(ReadFileBytes(inner(f)), stub)); };
    };
    auto written = [](const char* writer, const std::string& name) {
        return [writer, name](Fixture& f) { return TableWritten(WriterOf(writer), f.s, name); };
    };
    const auto zip = tool({"zip", "-q", "-r", "@", "a.txt", "sub/b.txt"}, "a.zip");
    const auto arj = tool({"arj", "a", "-r", "-y", "@", "a.txt", "sub/b.txt"}, "a.arj");
    const auto cab = tool({"gcab", "-c", "@", "a.txt", "sub/b.txt"}, "a.cab");
    const std::vector<std::string> both = {"a.txt", "sub/b.txt"}, flat = {"a.txt", "b.txt"}, one = {"a.txt"};
    const Bytes big = RandomBytes(100000, 3);
    Files withBig = kBoth;
    withBig["c.bin"] = big;
    const std::vector<std::string> bothAndBig = {"a.txt", "sub/b.txt", "c.bin"};
    return {
        {atNA, bytes("plain.txt", [](const TableSources&) { return kA; }), atNA, {}, {}},
        {atUnknown,
         bytes("u.zip", [](const TableSources&) { return Bytes{'P', 'K', 'G', '5', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }),
         atUnknown, {}, {}},
        {atAce, bytes("a.ace", [](const TableSources&) { return HandAce(); }), atAce, both, kBoth},
        {atAceExe, bytes("ace.exe", [](const TableSources&) { return TableSfx(HandAce()); }), atAceExe, both, kBoth},
        {atArc, bytes("a.arc", [](const TableSources&) { return HandArc(2); }), atArc, flat, kFlat},
        // A crunched first entry where one of ARC's own stubs ends.
        {atArcExe, sfx("arc.exe", tool({"sh", "-c", "arc a ../a.arc a.txt >/dev/null 2>&1"}, "a.arc"), 6674), atArcExe,
         one, kOne},
        {atArj, arj, atArj, both, kBoth},
        {atArjExe, sfx("arj.exe", arj), atArjExe, both, kBoth},
        {atBh, written("TBlakHole", "a.bh"), atBh, both, kBoth},
        {atBhExe, sfx("bh.exe", written("TBlakHole", "a.bh")), atBhExe, both, kBoth},
        {atCab, cab, atCab, both, kBoth},
        {atCabExe, sfx("cab.exe", cab), atCabExe, both, kBoth},
        {atGZip, tool({"sh", "-c", "gzip -9 -N -c a.txt > ../a.txt.gz"}, "a.txt.gz"), atGZip, one, kOne},
        {atHA, bytes("a.ha", [](const TableSources&) { return HandHa(); }), atHA, one, {}},
        {atJar, tool({"zip", "-q", "-r", "@", "a.txt", "sub/b.txt"}, "a.jar"), atJar, both, kBoth},
        {atJarExe, sfx("jar.exe", zip), atZipExe, both, {}},
        {atLha, bytes("a.lzh", [](const TableSources&) { return HandLha(); }), atLha, both, kBoth},
        {atLhaExe, bytes("lha.exe", [](const TableSources&) { return TableSfx(HandLha()); }), atLhaExe, both, kBoth},
        {atLzh, bytes("b.lzh", [](const TableSources&) { return HandLha(); }), atLha, both, kBoth},
        {atLzhExe, bytes("lzh.exe", [](const TableSources&) { return TableSfx(HandLha()); }), atLhaExe, both, kBoth},
        {atMsGZ, bytes("a.z", [](const TableSources&) { return HandMsGz(); }), atMsGZ, one, {}},
        {atPak, bytes("a.pak", [](const TableSources&) { return HandArc(10); }), atPak, flat, {}},
        {atPakExe, bytes("pak.exe", [](const TableSources&) { return TableSfx(HandArc(10), 6674); }), atPakExe, flat, {}},
        {atRar, bytes("a.rar", [](const TableSources&) { return HandRar(); }), atRar, both, kBoth},
        // A self-extractor made by RAR itself; bsdtar's extraction is the oracle.
        {atRarExe,
         [](Fixture& f) {
             const std::string sample = std::string(TELVO_SAMPLE_CORPUS) + "/rar/test_read_format_rar_sfx.exe";
             fs::create_directories(f.s.d.file("oracle"));
             EXPECT_EQ(RunTool({"bsdtar", "-xf", sample, "-C", f.s.d.file("oracle")}), 0);
             f.oracle = Tree(f.s.d.file("oracle"));
             return sample;
         },
         atRarExe, {"test.txt", "testshortcut.lnk", "testdir/test.txt"}, {},
         "the RAR library stand-in refuses self-extractors (25244) until the new RAR decoder replaces it"},
        {atTar, tool({"tar", "-cf", "@", "a.txt", "sub/b.txt"}, "a.tar"), atTar, both, kBoth},
        {atUUE, tool({"sh", "-c", "uuencode a.txt a.txt > ../a.uue"}, "a.uue"), atUUE, one, kOne},
        {atZip, zip, atZip, both, kBoth},
        {atZipExe, sfx("zip.exe", zip), atZipExe, both, kBoth},
        // Disks of a spanned set, one at a time in a removable drive.
        {atZipDS,
         [big](Fixture& f) {
             f.spanned = std::make_unique<SpannedSet>();
             SpannedSet& set = *f.spanned;
             fs::create_directories(set.dir.file("src/sub"));
             WriteFileBytes(set.dir.file("src/a.txt"), kA);
             WriteFileBytes(set.dir.file("src/sub/b.txt"), kB);
             WriteFileBytes(set.dir.file("src/c.bin"), big);
             EXPECT_TRUE(set.Make({"a.txt", "sub/b.txt", "c.bin"}));
             set.Insert(set.Last());
             f.answer = [&set](TZipCommon& c) { set.Answer(c); };
             return set.path;
         },
         atZipDS, bothAndBig, withBig},
        // Volumes ".z01" on beside the set's last, ".zip".
        {atZipMV,
         [big](Fixture& f) {
             WriteFileBytes(f.s.d.file("src/c.bin"), big);
             f.answer = [](TZipCommon& c) { c.OnNextVolume = [](std::string&, int, bool, bool&) {}; };
             return f.s.Tool({"zip", "-q", "-s", "64k", "@", "a.txt", "sub/b.txt", "c.bin"}, "mv.zip");
         },
         atZipMV, bothAndBig, withBig},
        {atZoo, bytes("a.zoo", [](const TableSources&) { return BuildZoo({{"a.txt", kA, 1}, {"b.txt", kB, 2}}); }), atZoo,
         flat, kFlat},
    };
}

bool KindNamesWriter(const TArcKind& kind, const TWriterClass* w) {
    return std::find(kind.Writers.begin(), kind.Writers.end(), w) != kind.Writers.end();
}

// A kind's extensions reach the open dialog's filter with nothing else to edit.
TEST(KindTable, EveryExtensionIsOfferedByTheOpenFilter) {
    const std::string filter = ArcMessage(26001) + ";";
    for (const TArcKind* kind : ArcKinds()) {
        SCOPED_TRACE(kind->Name);
        for (const std::string& ext : kind->Extensions) {
            EXPECT_EQ(ext.front(), '.') << ext;
            EXPECT_EQ(ext, LowerAscii(ext));
            EXPECT_NE(filter.find("*" + ext + ";"), std::string::npos) << ext;
        }
    }
}

// The writers' list of packed files comes from the kinds: the same 24
// extensions it always held, and a kind's new extension joins it unasked.
// A zip written over such files stores them and compresses the rest.
TEST(KindTable, WritersStoreThePackedFilesOfEveryKind) {
    const std::set<std::string> before = {".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".ENC", ".GZ",  ".HA",
                                          ".JAR", ".LHA", ".LZH", ".PAK", ".PK3", ".PK_", ".RAR", ".TAR",
                                          ".TGZ", ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZOO"};
    const std::vector<std::string>& packed = PackedExtensions();
    EXPECT_EQ(std::set<std::string>(packed.begin(), packed.end()), before);
    EXPECT_TRUE(std::is_sorted(packed.begin(), packed.end()));
    EXPECT_EQ(std::set<std::string>(packed.begin(), packed.end()).size(), packed.size());
    for (const TArcKind* kind : ArcKinds())
        for (const std::string& ext : kind->Extensions) {
            const bool compressible = std::count(kind->CompressibleExtensions.begin(),
                                                 kind->CompressibleExtensions.end(), ext) != 0;
            std::string upper = ext;
            for (char& c : upper) c = char(std::toupper(uint8_t(c)));
            EXPECT_NE(std::count(packed.begin(), packed.end(), upper) != 0, compressible) << kind->Name << " " << ext;
        }
    EXPECT_EQ(TZip().StoreFilesOfType, packed);

    TempDir dir;
    const Bytes text = SampleData(40000, 31);
    const std::map<std::string, bool> files = {
        {"inner.uu", true}, {"inner.PK_", true}, {"old.Zoo", true}, {"bundle.tar", true},
        {"mail.mim", false}, {"notes.txt", false}, {"noext", false},
    };
    fs::create_directories(dir.file("src"));
    for (const auto& [name, stored] : files) WriteFileBytes(dir.file("src/" + name), text);
    TZip z;
    z.SetArchiveFile(dir.file("t.zip"));
    z.FileSpec = {dir.file("src/*")};
    ASSERT_EQ(z.Compress(), int(files.size()));
    const Listing l = ListArchive(dir.file("t.zip"));
    ASSERT_EQ(l.Entries.size(), files.size());
    for (const Listed& e : l.Entries) {
        SCOPED_TRACE(e.Name);
        ASSERT_TRUE(files.count(e.Name));
        EXPECT_EQ(e.Method == 0, files.at(e.Name));
        EXPECT_EQ(e.Packed < e.Unpacked / 2, !files.at(e.Name));
    }
}

// The totals line names every type by its descriptor, ten characters wide.
TEST(KindTable, EveryTypeHasItsDisplayName) {
    for (const TArcKind* kind : ArcKinds())
        for (const TKindType& k : kind->Types) {
            ASSERT_NE(k.DisplayName, nullptr) << kind->Name << " " << int(k.Type);
            EXPECT_EQ(std::strlen(k.DisplayName), 10u) << k.DisplayName;
            EXPECT_EQ(ArcTypeNames[k.Type], k.DisplayName);
        }
}

TEST(KindTable, WhatATypeAllowsMatchesTheClassesItNames) {
    for (int i = 0; i < kArcTypeCount; ++i) {
        const TArcType t = TArcType(i);
        SCOPED_TRACE(ArcTypeNames[t]);
        const TKindType* k = KindTypeOf(t);
        if (!IsArchiveType(t)) {
            EXPECT_EQ(k, nullptr);
            EXPECT_EQ(NewExtractor(t), nullptr);
            continue;
        }
        ASSERT_NE(k, nullptr);
        const TArcKind& kind = *ArcKindOf(t);
        EXPECT_EQ(k->Type, t);
        if (k->Caps & kcList) {
            EXPECT_NE(kind.NewWalk, nullptr);
        }
        const bool reads = k->Caps & (kcExtract | kcTest);
        EXPECT_EQ(k->Extractor != nullptr, reads);
        EXPECT_EQ(NewExtractor(t) != nullptr, reads);
        bool makes = false;
        for (const TWriterClass* w : kind.Writers) {
            makes |= w->Type == t;
            EXPECT_EQ(WriterClassNamed(w->Name), w) << w->Name;
            EXPECT_TRUE(ArcKindOf(w->Type) == &kind) << w->Name;
        }
        if (k->Writer) {
            EXPECT_TRUE(KindNamesWriter(kind, k->Writer));
            EXPECT_TRUE(k->Caps & kcAdd);
        }
        if (k->Caps & kcAdd) {
            EXPECT_TRUE(k->Writer || makes);
        }
        if (k->AfterWrite != atNA) {
            EXPECT_TRUE(kind.Covers(k->AfterWrite));
        }
        // Every self-extracting type, and only those, says where its stub ends.
        const bool sfx = std::string(ArcTypeNames[t]).find("SFX") != std::string::npos;
        EXPECT_EQ(k->Stub != spNone, sfx);
        EXPECT_EQ(k->Stub == spZipLocal, sfx && KindHas(t, ktZipRecords));
    }
}

// Every extractor starts from the options the component and the extractor
// base give, whatever its kind: a window sets one set for all of them.
TEST(KindTable, EveryExtractorStartsFromTheSharedOptions) {
    const TArcOptions arc;
    const TExtractOptions extract;
    for (const TableRow& row : TableRows()) {
        auto x = NewExtractor(row.type);
        if (!x) continue;
        SCOPED_TRACE(ArcTypeNames[row.type]);
        EXPECT_EQ(x->ConfirmOverwrites, arc.ConfirmOverwrites);
        EXPECT_EQ(x->OverwriteMode, arc.OverwriteMode);
        EXPECT_EQ(x->DateAttribute, arc.DateAttribute);
        EXPECT_EQ(x->UseStoredDirs, arc.UseStoredDirs);
        EXPECT_EQ(x->PasswordAttempts, arc.PasswordAttempts);
        EXPECT_EQ(x->CreateStoredDirs, extract.CreateStoredDirs);
        EXPECT_EQ(x->RestoreFileAttr, extract.RestoreFileAttr);
    }
}

// Each type's file is detected as it, listed by the walk and extracted (or
// tested) by the class the table names for it.
TEST(KindTable, EveryTypeIsDetectedListedAndExtractedThroughTheTable) {
    std::set<TArcType> seen;
    for (const TableRow& row : TableRows()) {
        SCOPED_TRACE(ArcTypeNames[row.type]);
        seen.insert(row.type);
        Fixture f;
        const std::string path = row.make(f);
        ASSERT_TRUE(fs::exists(path));
        TZipCommon probe;
        probe.SetArchiveFile(path);
        EXPECT_EQ(probe.ArcType, row.detected);
        const TKindType* k = KindTypeOf(row.type);
        if (!k) {
            EXPECT_FALSE(IsArchiveType(row.type));
            continue;
        }
        auto force = [&](TZipCommon& c) {
            if (row.detected != row.type) c.ArcType = row.type;
            f.answer(c);
        };

        const Listing listed = ListArchive(path, [&](TArcLister& l) { force(l); });
        EXPECT_TRUE(listed.Result);
        EXPECT_THAT(listed.Errors, IsEmpty());
        EXPECT_EQ(TableSorted(listed.Names()), (k->Caps & kcList) ? TableSorted(row.names) : std::vector<std::string>{});

        auto x = NewExtractor(row.type);
        if (row.pending) {
            std::cout << "[ PENDING  ] " << ArcTypeNames[row.type] << ": " << row.pending << "\n";
            continue;
        }
        if (!(k->Caps & (kcExtract | kcTest))) {
            EXPECT_EQ(x, nullptr);
            continue;
        }
        ASSERT_NE(x, nullptr);
        ErrorLog log;
        log.Attach(*x);
        x->SetArchiveFile(path);
        force(*x);
        const std::string out = f.s.d.file("out");
        x->SetExtractDir(out);
        x->CreateStoredDirs = true;
        if (k->Caps & kcExtract) {
            const Files& files = f.oracle ? *f.oracle : row.files;
            EXPECT_EQ(x->Extract(), int(files.size()));
            EXPECT_EQ(Tree(out), files);
        } else {
            EXPECT_EQ(x->Test(), int(row.names.size()));
            EXPECT_FALSE(fs::exists(out));
        }
        EXPECT_THAT(log.codes, IsEmpty());
    }
    // Detection answers the values that are no archive for these inputs.
    TZipCommon c;
    EXPECT_EQ(c.SignatureKind(0, Sig4('Z', 'O', 'O', ' ')), atUnsupported);  // no reader behind a stub
    c.ArchiveFile = "/nonexistent/a.zip";
    c.SetArcType(atNA);
    EXPECT_EQ(c.ArcType, atFileOpenErr);
    seen.insert({atUnsupported, atFileOpenErr, atTarGZip});  // the tar writer's own
    EXPECT_EQ(seen.size(), size_t(kArcTypeCount));
}

// Each writer the table names makes an archive of its type, which the
// type's walk lists and its extractor gives back whole.
TEST(KindTable, EveryWriterWritesWhatItsTypeReads) {
    for (const TArcKind* kind : ArcKinds()) {
        for (const TWriterClass* w : kind->Writers) {
            SCOPED_TRACE(w->Name);
            TableSources s;
            // Jar archives are told from zip archives by their extension.
            const std::string path = TableWritten(*w, s, w->Type == atJar ? "w.jar" : "w" + kind->Extensions.front());
            TZipCommon probe;
            probe.SetArchiveFile(path);
            EXPECT_EQ(probe.ArcType, w->Type);
            const bool single = w->Type == atGZip || w->Type == atUUE;
            const Listing listed = ListArchive(path);
            EXPECT_THAT(listed.Errors, IsEmpty());
            const std::vector<std::string> names =
                single ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{"a.txt", "sub/b.txt"};
            EXPECT_EQ(TableSorted(listed.Names()), names);
            auto x = NewExtractor(w->Type);
            ASSERT_NE(x, nullptr);
            x->SetArchiveFile(path);
            x->SetExtractDir(s.d.file("out"));
            x->CreateStoredDirs = true;
            EXPECT_EQ(x->Extract(), single ? 1 : 2);
            EXPECT_EQ(Tree(s.d.file("out")), single ? kOne : kBoth);
        }
    }
}

}  // namespace
}  // namespace telvo::arc::test
