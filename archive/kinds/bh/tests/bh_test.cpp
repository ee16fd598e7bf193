#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "archive/engine/messages.h"
#include "archive/engine/namecodec.h"
#include "archive/kinds/bh/bh.h"
#include "common/datetime.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace bh_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;

struct BhRun {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
    int PasswordAsks = 0;
};

BhRun UnBh(const std::string& archive, const std::string& outDir, const std::function<void(TUnBh&)>& configure = {},
           bool test = false) {
    TUnBh u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(outDir);
    u.CreateStoredDirs = true;
    BhRun r;
    u.OnEnd = [&](const std::string& n, bool pass) { r.Verdicts[fs::path(n).filename()] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    if (configure) configure(u);
    r.Count = test ? u.Test() : u.Extract();
    return r;
}

struct BhWrite {
    int Count = 0;
    std::vector<int> Errors;
};

BhWrite MakeBh(const std::string& archive, const std::vector<std::string>& spec,
               const std::function<void(TBlakHole&)>& configure = {}) {
    TBlakHole w;
    w.SetArchiveFile(archive);
    w.FileSpec = spec;
    BhWrite r;
    w.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    if (configure) configure(w);
    r.Count = w.Compress();
    return r;
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

Bytes RawInflate(const uint8_t* data, size_t size, size_t expected) {
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes out(expected + 16);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(rc == Z_STREAM_END ? z.total_out : 0);
    inflateEnd(&z);
    return out;
}

struct SourceTree {
    TempDir d;
    std::map<std::string, Bytes> files = {
        {"text.txt", SampleData(150000, 1)},
        {"noise.bin", RandomBytes(40000, 2)},
        {"empty.txt", {}},
        {"sub/inner.txt", SampleData(6000, 3)},
        {"tiny.txt", Bytes{'a', 'b'}},
    };
    SourceTree() {
        fs::create_directories(d.file("src/sub"));
        fs::create_directories(d.file("src/hollow"));
        for (const auto& [n, data] : files) WriteFileBytes(d.file("src/" + n), data);
    }
};

TEST(BlakHole, RoundTripsInEveryMethodWithAndWithoutPassword) {
    struct Case {
        TCompressMethod method;
        std::string password;
        uint8_t packedMethod;  // of the compressible file
    } cases[] = {{cmDeflate, "", 8}, {cmDeflate, "s3cret", 8}, {cmFuse, "", 3}, {cmFuse, "s3cret", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + "/" + c.password);
        SourceTree t;
        const BhWrite w = MakeBh(t.d.file("a.bh"), {t.d.file("src/*")}, [&](TBlakHole& b) {
            b.SetCompressMethod(c.method);
            b.Password = c.password;
            b.StoreEmptySubDirs = true;
        });
        EXPECT_THAT(w.Errors, IsEmpty());
        EXPECT_EQ(w.Count, int(t.files.size()) + 1);
        const Listing l = ListArchive(t.d.file("a.bh"));
        EXPECT_EQ(l.Kind, atBh);
        const Bytes raw = ReadFileBytes(t.d.file("a.bh"));
        for (const auto& e : l.Entries) {
            const uint32_t storedPacked = GetLE32(raw.data() + e.Offset + 15);
            const bool enciphered = raw[size_t(e.Offset) + 9] & 1;
            EXPECT_EQ(enciphered, !c.password.empty() && e.Unpacked > 0) << e.Name;
            // The listing leaves out the 12-byte encryption header.
            EXPECT_EQ(e.Packed + (enciphered ? 12 : 0), int64_t(storedPacked)) << e.Name;
        }
        ASSERT_NE(l.Find("text.txt"), nullptr);
        EXPECT_EQ(l.Find("text.txt")->Method, c.packedMethod);
        // Not smaller packed: the LZH path stores it (deflate keeps stored blocks).
        EXPECT_EQ(l.Find("noise.bin")->Method, c.method == cmFuse ? 0 : 8);
        const BhRun r = UnBh(t.d.file("a.bh"), t.d.file("out"), [&](TUnBh& u) { u.Passwords = {c.password}; });
        EXPECT_THAT(r.Errors, IsEmpty());
        for (const auto& [name, data] : t.files) {
            EXPECT_EQ(ReadFileBytes(t.d.file("out/" + name)), data) << name;
            EXPECT_TRUE(r.Verdicts.at(fs::path(name).filename())) << name;
        }
        EXPECT_TRUE(fs::is_directory(t.d.file("out/hollow")));
    }
}

TEST(BlakHole, DeflateDataInflatesWithZlibAndOneHeaderIsAsComputedByHand) {
    telvo::SetCurrentTimeZone(telvo::MakeTimeZone("UTC"));
    struct Restore {
        ~Restore() { telvo::SetCurrentTimeZone(nullptr); }
    } restore;
    TempDir d;
    fs::create_directories(d.file("src"));
    const Bytes big = SampleData(70000, 5);
    WriteFileBytes(d.file("src/a.txt"), Bytes{'a', 'b', 'c'});
    WriteFileBytes(d.file("src/b.txt"), big);
    // 2024-03-05 10:20:30 UTC.
    const int64_t when = 1709634030;
    struct timespec ts[2] = {{time_t(when), 0}, {time_t(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, d.file("src/a.txt").c_str(), ts, 0), 0);
    ASSERT_EQ(MakeBh(d.file("h.bh"), {d.file("src/a.txt")}).Count, 1);
    ASSERT_EQ(MakeBh(d.file("h.bh"), {d.file("src/b.txt")}).Count, 1);
    const Bytes b = ReadFileBytes(d.file("h.bh"));
    // Three bytes deflate to five: stored, with no level bits.
    const Bytes first = {0x42, 0x48, 0x05, 0x07, 0x2A, 0x00, 0x25, 0x07, 0x00, 0x00, 0x00, 0x8F, 0x52,
                         0x65, 0x58, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xC2, 0x41, 0x24,
                         0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 'a',  '.',
                         't',  'x',  't',  'a',  'b',  'c'};
    ASSERT_GE(b.size(), first.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + long(first.size())), first);
    const size_t second = first.size();
    EXPECT_EQ(b[second + 10], 8);
    EXPECT_EQ(GetLE32(b.data() + second + 23), uint32_t(crc32(0, big.data(), uInt(big.size()))));
    const size_t data = second + 37 + 5;
    const uint32_t packed = GetLE32(b.data() + second + 15);
    ASSERT_EQ(data + packed, b.size());
    EXPECT_EQ(RawInflate(b.data() + data, packed, big.size()), big);
}

TEST(UnBh, NamesOf256BytesOrMoreAreSkippedWithAnError) {
    TempDir d;
    const Bytes x = SampleData(500, 1);
    WriteFileBytes(d.file("n.bh"),
                   Join({BhEntry(std::string(256, 'n'), x, x), BhEntry(std::string(255, 'm'), x, x),
                         BhEntry("after.txt", x, x)}));
    const BhRun r = UnBh(d.file("n.bh"), d.file("out"));
    EXPECT_EQ(r.Errors, std::vector<int>{msg::BadFileHeader});
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(ReadFileBytes(d.file("out/" + std::string(255, 'm'))), x);
    EXPECT_EQ(ReadFileBytes(d.file("out/after.txt")), x);
    const Listing l = ListArchive(d.file("n.bh"));
    EXPECT_THAT(l.Names(), ::testing::ElementsAre(std::string(255, 'm'), "after.txt"));
}

// Names in the code page of the system that wrote the archive: learnt from
// all names, each decoded whole. In CP932 "表", "予", "ソ" and "十" end in
// 0x5C: decoded a byte at a time they were folders.
TEST(UnBh, NamesInALegacyCodePageAreDecodedWhole) {
    struct Case {
        const char* CodePage;
        std::vector<std::pair<std::string, std::string>> Names;  // stored, expected
    } cases[] = {
        {"CP932",
         {{"\x95\x5C.txt", "表.txt"},
          {"\x97\x5C\x92\xE8\x95\x5C.txt", "予定表.txt"},
          {"\x83\x5C\x83\x74\x83\x67\\\x8F\x5C\x8C\x8E.txt", "ソフト/十月.txt"}}},
        {"CP866",
         {{"\x8F\xE0\xA8\xA2\xA5\xE2.txt", "Привет.txt"},
          {"\xAE\xE2\xE7\xF1\xE2.txt", "отчёт.txt"},
          {"\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\\\xF0\xAB\xAA\xA0.txt", "Документ/Ёлка.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CodePage);
        TempDir d;
        const Bytes x = {'x'};
        std::vector<Bytes> entries;
        std::set<std::string> expected;
        for (const auto& [stored, name] : c.Names) {
            entries.push_back(BhEntry(stored, x, x));
            expected.insert(name);
        }
        WriteFileBytes(d.file("n.bh"), Join(entries));
        const std::vector<std::string> listed = ListArchive(d.file("n.bh")).Names();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
        const BhRun r = UnBh(d.file("n.bh"), d.file("out"));
        EXPECT_THAT(r.Errors, ::testing::IsEmpty());
        std::set<std::string> written;
        for (const auto& [name, bytes] : Tree(d.file("out"))) written.insert(name);
        EXPECT_EQ(written, expected);
    }
}

// The names as they stand in the archive's headers, in order.
std::vector<std::string> StoredBhNames(const Bytes& b) {
    std::vector<std::string> names;
    for (size_t pos = 0; pos + 37 <= b.size();) {
        const size_t name = GetLE16(b.data() + pos + 33), extra = GetLE16(b.data() + pos + 35);
        names.emplace_back(reinterpret_cast<const char*>(b.data()) + pos + 37, name);
        pos += 37 + name + extra + GetLE32(b.data() + pos + 15);
    }
    return names;
}

// BH names are DOS ones, read in one code page: a name CP437 holds is
// stored in it; one it cannot hold is refused with its reason before
// anything of it is written, rather than stored with "?" in place of its
// letters, where names that differ only there become one.
TEST(BlakHole, NamesTheDosCodePageCannotHoldAreRefusedTheOthersStoredInIt) {
    const std::vector<std::string> refused = {"日本.txt", "中文.txt", "ΑΒ.txt", "абв.txt", "где.txt", "Zürich €.txt",
                                              "Ω/ж.txt"};
    const std::map<std::string, std::string> kept = {
        {"Größe.txt", "Gr\x94\xE1" "e.txt"}, {"Zürich.txt", "Z\x81rich.txt"}, {"ΓΣ/naïve.txt", "\xE2\xE4/na\x8Bve.txt"}};
    for (const TCompressMethod method : {cmDeflate, cmFuse}) {
        SCOPED_TRACE(method == cmFuse ? "LZH" : "deflate");
        TempDir d;
        WriteNamedFiles(d.file("src"), refused);
        std::vector<std::string> keptNames;
        for (const auto& [typed, stored] : kept) keptNames.push_back(typed);
        WriteNamedFiles(d.file("src"), keptNames);
        std::vector<std::string> reported;
        const BhWrite w = MakeBh(d.file("n.bh"), {d.file("src/*")}, [&](TBlakHole& b) {
            b.SetCompressMethod(method);
            b.OnError = [&](const std::string& name, const std::string& extended, const std::string&, int code) {
                EXPECT_EQ(code, msg::InvalidFileName) << name;
                EXPECT_THAT(extended, ::testing::HasSubstr("code page")) << name;
                reported.push_back(name);
            };
        });
        EXPECT_EQ(w.Count, int(kept.size()));
        EXPECT_THAT(reported, ::testing::UnorderedElementsAreArray(refused));
        std::set<std::string> stored, expected;
        for (const std::string& n : StoredBhNames(ReadFileBytes(d.file("n.bh")))) stored.insert(n);
        for (const auto& [typed, bytes] : kept) expected.insert(bytes);
        EXPECT_EQ(stored, expected);
        const std::vector<std::string> listed = ListArchive(d.file("n.bh")).Names();
        EXPECT_THAT(listed, ::testing::UnorderedElementsAreArray(keptNames));
        const BhRun r = UnBh(d.file("n.bh"), d.file("out"));
        EXPECT_THAT(r.Errors, IsEmpty());
        std::set<std::string> written;
        for (const auto& [name, bytes] : Tree(d.file("out"))) {
            written.insert(name);
            EXPECT_EQ(bytes, ReadFileBytes(d.file("src/" + name))) << name;
        }
        EXPECT_EQ(written, std::set<std::string>(keptNames.begin(), keptNames.end()));
    }
}

// The writer stores a new archive's names in CP437, and its names of words
// read back as written, alone and together (where names of two letters or
// of symbols, which other pages read as well, go with them): in the list, on
// extraction and when the writer reads the archive again to delete one.
TEST(BlakHole, TheWritersNamesReadBackAsWritten) {
    // "Straße" alone reads as well as "Straáe" (Windows-1252): CP437 is
    // taken. "ΓΣ" alone reads as "âä" there, "ß½°±" as "á«øñ".
    const std::vector<std::vector<std::string>> sets = {
        {"Straße.txt"}, {"naïve.txt"}, {"Ünïcödé.txt"}, {"Größe.txt"},
        {"Straße.txt", "naïve.txt", "Ünïcödé.txt", "Größe.txt", "ΓΣ.txt", "ß½°±.txt", "ΓΣ/naïve.txt"}};
    for (const auto& names : sets) {
        SCOPED_TRACE(names.front() + (names.size() > 1 ? " and the others" : ""));
        TempDir d;
        WriteNamedFiles(d.file("src"), names);
        ASSERT_EQ(MakeBh(d.file("n.bh"), {d.file("src/*")}).Count, int(names.size()));
        EXPECT_THAT(ListArchive(d.file("n.bh")).Names(), ::testing::UnorderedElementsAreArray(names));
        const BhRun r = UnBh(d.file("n.bh"), d.file("out"));
        EXPECT_THAT(r.Errors, IsEmpty());
        std::vector<std::string> written;
        for (const auto& [name, bytes] : Tree(d.file("out"))) written.push_back(name);
        EXPECT_THAT(written, ::testing::UnorderedElementsAreArray(names));
        if (names.size() == 1) continue;
        ASSERT_EQ(MakeBh(d.file("n.bh"), {"ß½°±.txt"}, [](TBlakHole& b) { b.Switch = swDelete; }).Count, 1);
        std::vector<std::string> kept = names;
        kept.erase(std::find(kept.begin(), kept.end(), "ß½°±.txt"));
        EXPECT_THAT(ListArchive(d.file("n.bh")).Names(), ::testing::UnorderedElementsAreArray(kept));
    }
}

// A name of words beside a name of symbols, in a new archive: the word
// reads back as written in the list and on extraction, and Delete finds it
// by that name, whichever page the symbols would read better in ("ΓΣ" reads
// as "âä" in Windows-1252, "ß½°±" as "á«øñ", "½ kg" as "ź kg" in CP852).
TEST(BlakHole, TheWritersNamesOfWordsReadBackBesideNamesOfSymbols) {
    const std::vector<std::string> words = {"Straße.txt", "naïve.txt", "Größe.txt",
                                            "Ünïcödé.txt", "señor.txt", "Ärger.txt"};
    const std::vector<std::string> symbols = {"ΓΣ.txt", "ß½°±.txt", "½ kg.txt"};
    for (const std::string& word : words) {
        for (const std::string& symbol : symbols) {
            SCOPED_TRACE(word + " beside " + symbol);
            TempDir d;
            WriteNamedFiles(d.file("src"), {word, symbol});
            ASSERT_EQ(MakeBh(d.file("n.bh"), {d.file("src/*")}).Count, 2);
            const std::vector<std::string> listed = ListArchive(d.file("n.bh")).Names();
            EXPECT_EQ(listed.size(), 2u);
            EXPECT_THAT(listed, Contains(word));
            const BhRun r = UnBh(d.file("n.bh"), d.file("out"));
            EXPECT_THAT(r.Errors, IsEmpty());
            EXPECT_EQ(ReadFileBytes(d.file("out/" + word)), ReadFileBytes(d.file("src/" + word)));
            const BhWrite w = MakeBh(d.file("n.bh"), {word}, [](TBlakHole& b) { b.Switch = swDelete; });
            EXPECT_EQ(w.Count, 1);
            EXPECT_THAT(w.Errors, IsEmpty());
            const std::vector<std::string> kept = ListArchive(d.file("n.bh")).Names();
            EXPECT_EQ(kept.size(), 1u);
            EXPECT_THAT(kept, ::testing::Not(Contains(word)));
        }
    }
}

// Flat archives (no folder parted with "\") whose headers carry the
// versions our writer puts there, as DOS programs' do, of names in a DOS
// code page: a foreign one, and one our writer made or added names to. The
// names read in their code page, in the list and on extraction, and Delete
// finds an entry by its listed name. The first CP850 and CP852 names use
// letters those pages share with CP437; the others tell their page by
// letters CP437 reads as symbols ("Łódź" as "¥ód½", "Øre" as "¥re") or box
// drawing, and some read as Chinese or Japanese in a double-byte page.
TEST(BlakHole, FlatArchivesWithTheWritersVersionsReadInTheirCodePage) {
    struct Case {
        const char* CodePage;  // an iconv name; "" for CP437
        std::vector<std::string> Names;
        std::vector<std::string> Added;  // by our writer
    } cases[] = {
        {"IBM866", {"Привет.txt", "отчёт.txt", "Ёлка.txt"}, {"Документ.txt", "Ёж.txt"}},
        {"IBM866", {"ПРИВЕТ.TXT", "ОТЧЕТ.DOC", "ЛЕС.TXT"}, {"ДОМ.TXT"}},
        {"IBM850", {"Café.txt", "señor.txt", "Größe.txt"}, {"Zürich.txt"}},
        {"IBM852", {"Kraków.txt", "Pécs.txt", "Jáchymov.txt"}, {"Brünn.txt"}},
        {"IBM852", {"Łódź.txt", "Kraków.txt"}, {"Gdańsk.txt"}},
        {"IBM852", {"Zażółć.txt", "Łódź.txt", "Příliš žluťoučký kůň.txt"}, {"Wrocław.txt"}},
        {"IBM850", {"Øre.txt", "Ålesund.txt"}, {"Bærum.txt"}},
        {"IBM850", {"São Tomé.txt", "Açores.txt"}, {"Évora.txt"}},
        {"", {"Straße.txt", "naïve.txt", "Ünïcödé.txt"}, {"Größe.txt"}},
    };
    const Bytes x = {'x'};
    for (const Case& c : cases) {
        for (const bool ours : {false, true}) {
            SCOPED_TRACE(std::string(*c.CodePage ? c.CodePage : "CP437") + (ours ? ", ours" : ", foreign"));
            TempDir d;
            const std::string archive = d.file("f.bh");
            std::vector<std::string> names = c.Names;
            if (ours && !*c.CodePage) {
                WriteNamedFiles(d.file("src"), c.Names);
                ASSERT_EQ(MakeBh(archive, {d.file("src/*")}).Count, int(c.Names.size()));
            } else {
                std::vector<Bytes> entries;
                for (const std::string& n : c.Names) {
                    std::string raw;
                    ASSERT_TRUE(EncodeInCodePage(c.CodePage, n, raw)) << n;
                    entries.push_back(BhEntry(raw, x, x));
                }
                WriteFileBytes(archive, Join(entries));
            }
            if (ours) {
                WriteNamedFiles(d.file("more"), c.Added);
                const BhWrite w = MakeBh(archive, {d.file("more/*")});
                EXPECT_EQ(w.Count, int(c.Added.size()));
                EXPECT_THAT(w.Errors, IsEmpty());
                names.insert(names.end(), c.Added.begin(), c.Added.end());
            }
            EXPECT_THAT(ListArchive(archive).Names(), ::testing::UnorderedElementsAreArray(names));
            EXPECT_THAT(UnBh(archive, d.file("out")).Errors, IsEmpty());
            std::vector<std::string> written;
            for (const auto& [name, bytes] : Tree(d.file("out"))) written.push_back(name);
            EXPECT_THAT(written, ::testing::UnorderedElementsAreArray(names));
            const BhWrite w = MakeBh(archive, {names[1]}, [](TBlakHole& b) { b.Switch = swDelete; });
            EXPECT_EQ(w.Count, 1);
            EXPECT_THAT(w.Errors, IsEmpty());
            names.erase(names.begin() + 1);
            EXPECT_THAT(ListArchive(archive).Names(), ::testing::UnorderedElementsAreArray(names));
        }
    }
}

// Delete finds an entry by the name the list shows it under, whatever code
// page the archive's names are in, and keeps the other entries' bytes.
TEST(BlakHole, DeleteFindsEntriesOfAnotherCodePageAndKeepsTheOthers) {
    TempDir d;
    const Bytes x = {'x'};
    // CP866, as a DOS program stores them (folders parted with "\").
    const Bytes kept1 = BhEntry("\x8F\xE0\xA8\xA2\xA5\xE2.txt", x, x);
    const Bytes kept2 = BhEntry("\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\\\xF0\xAB\xAA\xA0.txt", x, x);
    WriteFileBytes(d.file("r.bh"), Join({kept1, BhEntry("\xAE\xE2\xE7\xF1\xE2.txt", x, x), kept2}));
    ASSERT_THAT(ListArchive(d.file("r.bh")).Names(),
                ::testing::ElementsAre("Привет.txt", "отчёт.txt", "Документ/Ёлка.txt"));
    const BhWrite w = MakeBh(d.file("r.bh"), {"отчёт.txt"}, [](TBlakHole& b) { b.Switch = swDelete; });
    EXPECT_EQ(w.Count, 1);
    EXPECT_THAT(w.Errors, IsEmpty());
    EXPECT_EQ(ReadFileBytes(d.file("r.bh")), Join({kept1, kept2}));
    EXPECT_THAT(ListArchive(d.file("r.bh")).Names(), ::testing::ElementsAre("Привет.txt", "Документ/Ёлка.txt"));
}

// Names added to an archive read back in the code page its names are in:
// they are stored in it, and one it cannot hold is refused with its reason.
TEST(BlakHole, NamesAddedToAnArchiveOfAnotherCodePageAreStoredInIt) {
    TempDir d;
    const Bytes x = {'x'};
    WriteFileBytes(d.file("a.bh"), Join({BhEntry("\x8F\xE0\xA8\xA2\xA5\xE2.txt", x, x),
                                         BhEntry("\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\\\xF0\xAB\xAA\xA0.txt", x, x)}));
    WriteNamedFiles(d.file("src"), {"Ёж.txt", "Straße.txt"});
    std::vector<std::string> refused;
    const BhWrite w = MakeBh(d.file("a.bh"), {d.file("src/*")}, [&](TBlakHole& b) {
        b.OnError = [&](const std::string& name, const std::string& extended, const std::string&, int code) {
            EXPECT_EQ(code, msg::InvalidFileName);
            EXPECT_EQ(extended, "Name has characters the archive's code page (IBM866) cannot hold");
            refused.push_back(name);
        };
    });
    EXPECT_EQ(w.Count, 1);
    EXPECT_THAT(refused, ::testing::ElementsAre("Straße.txt"));
    EXPECT_THAT(StoredBhNames(ReadFileBytes(d.file("a.bh"))), Contains("\xF0\xA6.txt"));
    EXPECT_THAT(ListArchive(d.file("a.bh")).Names(),
                ::testing::UnorderedElementsAre("Привет.txt", "Документ/Ёлка.txt", "Ёж.txt"));
}

// An old entry to be renamed on a clash to a name CP437 cannot hold stays
// as it is, and the new file is not added beside it under the same name.
TEST(BlakHole, AnOldEntryRenamedToANameTheCodePageLacksStaysAndNoTwinIsAdded) {
    TempDir d;
    const Bytes x = SampleData(300, 8);
    WriteFileBytes(d.file("r.bh"), BhEntry("keep.txt", x, x));
    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/keep.txt"), SampleData(200, 9));
    const BhWrite w = MakeBh(d.file("r.bh"), {d.file("src/keep.txt")}, [](TBlakHole& b) {
        b.OnReplaceFile = [](auto&&...) {};  // declines
        b.OnRenameDupeFile = [](const std::string&, std::string& nn, bool& rename) {
            nn = "旧.txt";
            rename = true;
        };
    });
    EXPECT_EQ(w.Errors, (std::vector<int>{msg::InvalidFileName, msg::NothingToDo}));
    EXPECT_EQ(w.Count, 0);
    EXPECT_EQ(ReadFileBytes(d.file("r.bh")), BhEntry("keep.txt", x, x));
}

TEST(UnBh, MethodTwoInflatesLikeEightAndOtherMethodsAreRefused) {
    TempDir d;
    const Bytes x = SampleData(20000, 4);
    WriteFileBytes(d.file("m.bh"), Join({BhEntry("two.txt", RawDeflate(x), x, 2), BhEntry("eight.txt", RawDeflate(x), x, 8),
                                         BhEntry("nine.txt", x, x, 9)}));
    const BhRun r = UnBh(d.file("m.bh"), d.file("out"));
    EXPECT_EQ(ReadFileBytes(d.file("out/two.txt")), x);
    EXPECT_EQ(ReadFileBytes(d.file("out/eight.txt")), x);
    EXPECT_FALSE(fs::exists(d.file("out/nine.txt")));
    EXPECT_EQ(r.Errors, std::vector<int>{msg::UnsupportedMethod});
    EXPECT_EQ(r.Count, 2);
}

TEST(UnBh, ARefusedPasswordSkipsEveryLaterEncipheredEntry) {
    TempDir d;
    fs::create_directories(d.file("src"));
    for (const char* n : {"a.txt", "b.txt"}) WriteFileBytes(d.file(std::string("src/") + n), SampleData(3000, 1));
    WriteFileBytes(d.file("src/plain.txt"), SampleData(2000, 2));
    // Each entry's cipher header is drawn at random, and a wrong password
    // passes its check byte one time in 256: draw again until "wrong" is
    // refused by both checks, so that no entry is ever decoded with it.
    for (int draw = 0;; ++draw) {
        ASSERT_LT(draw, 20);
        fs::remove(d.file("p.bh"));
        ASSERT_EQ(MakeBh(d.file("p.bh"), {d.file("src/a.txt"), d.file("src/b.txt")}, [](TBlakHole& b) {
                      b.Password = "right";
                      b.SetCompressMethod(cmFuse);
                  }).Count,
                  2);
        if (UnBh(d.file("p.bh"), d.file("probe"), [](TUnBh& u) { u.Password = "wrong"; }, true).Verdicts.empty())
            break;
    }
    ASSERT_EQ(MakeBh(d.file("p.bh"), {d.file("src/plain.txt")}).Count, 1);
    int asked = 0;
    const BhRun r = UnBh(d.file("p.bh"), d.file("out"), [&](TUnBh& u) {
        u.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
            ++asked;
            pw = "wrong";
            again = true;
        };
    });
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(r.Count, 1);
    EXPECT_FALSE(fs::exists(d.file("out/a.txt")));
    EXPECT_FALSE(fs::exists(d.file("out/b.txt")));
    EXPECT_EQ(ReadFileBytes(d.file("out/plain.txt")), SampleData(2000, 2));
    // The right one opens both.
    const BhRun ok = UnBh(d.file("p.bh"), d.file("out2"), [](TUnBh& u) { u.Passwords = {"right"}; });
    EXPECT_EQ(ok.Count, 3);
    EXPECT_EQ(ReadFileBytes(d.file("out2/b.txt")), SampleData(3000, 1));
}

TEST(BlakHole, RenamedOldEntriesKeepTheirExtraFieldAndDeletingKeepsTheRest) {
    TempDir d;
    const Bytes x = SampleData(4000, 6);
    WriteFileBytes(d.file("r.bh"), Join({BhEntry("keep.txt", x, x, 0, Bytes{1, 2, 3, 4, 5}), BhEntry("gone.txt", x, x)}));
    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/keep.txt"), SampleData(900, 7));
    const BhWrite w = MakeBh(d.file("r.bh"), {d.file("src/keep.txt")}, [](TBlakHole& b) {
        b.OnReplaceFile = [](auto&&...) {};  // declines
        b.OnRenameDupeFile = [](const std::string&, std::string& nn, bool& rename) {
            nn = "older-keep.txt";
            rename = true;
        };
    });
    EXPECT_THAT(w.Errors, IsEmpty());
    EXPECT_EQ(w.Count, 1);
    BhRun r = UnBh(d.file("r.bh"), d.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(ReadFileBytes(d.file("out/older-keep.txt")), x);
    EXPECT_EQ(ReadFileBytes(d.file("out/keep.txt")), SampleData(900, 7));
    EXPECT_EQ(ReadFileBytes(d.file("out/gone.txt")), x);
    const Bytes b = ReadFileBytes(d.file("r.bh"));
    EXPECT_EQ(GetLE16(b.data() + 35), 5);
    EXPECT_EQ(Bytes(b.begin() + 37 + 14, b.begin() + 37 + 19), (Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(MakeBh(d.file("r.bh"), {"gone.txt"}, [](TBlakHole& b) { b.Switch = swDelete; }).Count, 1);
    r = UnBh(d.file("r.bh"), d.file("out2"));
    EXPECT_EQ(r.Count, 2);
    EXPECT_FALSE(fs::exists(d.file("out2/gone.txt")));
}

TEST(UnBh, NoNameLandsOutsideTheTarget) {
    const Bytes x = {'x'};
    struct Case {
        std::string name;
        const char* outside;  // relative to the test folder
        const char* inside;   // where it may land instead, or null
    } cases[] = {
        {"../evil.txt", "evil.txt", nullptr},
        {"a/../../evil.txt", "evil.txt", nullptr},
        {"..\\evil.txt", "evil.txt", nullptr},
        {"/abs.txt", "abs.txt", "out/abs.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        WriteFileBytes(d.file("e.bh"), BhEntry(c.name, x, x));
        UnBh(d.file("e.bh"), d.file("out"));
        EXPECT_FALSE(fs::exists(d.file(c.outside)));
        if (c.inside) {
            EXPECT_EQ(ReadFileBytes(d.file(c.inside)), x);
        }
    }
}

TEST(UnBh, CraftedArchivesGiveErrorsNotCrashesOrHangs) {
    const Bytes x = SampleData(3000, 8);
    const Bytes good = Join({BhEntry("a.txt", RawDeflate(x), x, 8), BhEntry("b.txt", x, x)});
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"truncated in the data", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"truncated in a header", [](Bytes& b) { b.resize(20); }},
        {"packed size past the end", [](Bytes& b) { PutLE32(b.data() + 15, 0x7FFFFFF0); }},
        {"unpacked size lies", [](Bytes& b) { PutLE32(b.data() + 19, 900000); }},
        {"name length past the end", [](Bytes& b) { PutLE16(b.data() + 33, 255); PutLE16(b.data() + 35, 0xFFFF); }},
        {"zero header size", [](Bytes& b) { PutLE16(b.data() + 4, 0); }},
        {"garbled deflate data", [](Bytes& b) {
             for (size_t i = 42; i < 90; ++i) b[i] = uint8_t(i * 29);
         }},
        {"garbled LZH data", [](Bytes& b) {
             b[10] = 3;
             for (size_t i = 42; i < 90; ++i) b[i] = uint8_t(i * 13);
         }},
        {"enciphered with no room for its header", [](Bytes& b) { b[9] = 1; PutLE32(b.data() + 15, 5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(d.file("bad.bh"), bad);
        for (bool test : {false, true}) {
            const BhRun r = UnBh(d.file("bad.bh"), d.file("out"), {}, test);
            bool failed = !r.Errors.empty();
            for (const auto& [n, pass] : r.Verdicts) failed |= !pass;
            EXPECT_TRUE(failed) << (test ? "test" : "extract");
        }
        ListArchive(d.file("bad.bh"));
    }
}

}  // namespace bh_test
}  // namespace telvo::arc::test
