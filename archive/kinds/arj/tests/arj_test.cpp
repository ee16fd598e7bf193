#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "archive/engine/messages.h"
#include "archive/kinds/arj/arj.h"
#include "archive/formats/tests/fixtures.h"

namespace telvo::arc::test {
namespace arj_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

using Outcome = ExtractOutcome;

template <class F>
Outcome UnArj(const std::string& archive, const std::string& outDir, bool test, F configure) {
    return RunExtractor<TUnARJ>(archive, outDir, test, true, configure);
}
Outcome UnArj(const std::string& archive, const std::string& outDir, bool test = false) {
    return UnArj(archive, outDir, test, [](TUnARJ&) {});
}

struct Sources {
    TempDir dir;
    Bytes big = SampleData(120000, 21);  // past the 32 KB window of method 4
    Bytes bin = RandomBytes(9000, 22);
    Bytes small = {'h', 'i', '\n'};
    Sources() {
        fs::create_directories(dir.file("src/sub"));
        WriteFileBytes(dir.file("src/big.txt"), big);
        WriteFileBytes(dir.file("src/sub/bin.dat"), bin);
        WriteFileBytes(dir.file("src/small.txt"), small);
    }
    std::string Make(const std::string& name, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {"arj", "a", "-y", "-r"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {dir.file(name), "big.txt", "sub/bin.dat", "small.txt"});
        EXPECT_EQ(RunTool({"sh", "-c", Quote(argv) + " >/dev/null 2>&1"}, dir.file("src")), 0) << name;
        return dir.file(name);
    }
    static std::string Quote(const std::vector<std::string>& argv) {
        std::string s;
        for (const auto& a : argv) s += "'" + a + "' ";
        return s;
    }
    void Check(const std::string& out) const {
        EXPECT_EQ(ReadFileBytes(out + "/big.txt"), big);
        EXPECT_EQ(ReadFileBytes(out + "/sub/bin.dat"), bin);
        EXPECT_EQ(ReadFileBytes(out + "/small.txt"), small);
    }
};

// Every header of an archive: none may carry extended headers.
bool HasExtendedHeaders(const std::string& path) {
    TFileStream32 s(path, fmOpenRead);
    int64_t pos = 0;
    TArjHeader h;
    for (bool main = true; ReadArjHeader(StreamReadAt(s), pos, h) == TArjRead::Ok; main = false) {
        if (h.DataPos != pos + 4 + h.BasicSize + 4 + 2) return true;
        pos = main ? h.DataPos : h.NextPos;
    }
    return false;
}

TEST(UnArj, EveryMethodExtractsByteForByte) {
    Sources s;
    for (const std::string m : {"-m0", "-m1", "-m2", "-m3", "-m4"}) {
        const std::string arj = s.Make("t" + m + ".arj", {m});
        ASSERT_FALSE(HasExtendedHeaders(arj)) << m;
        Outcome r = UnArj(arj, s.dir.file("out" + m));
        EXPECT_EQ(r.Count, 3) << m;
        EXPECT_THAT(r.Errors, IsEmpty()) << m;
        for (const auto& [n, pass] : r.Verdicts) EXPECT_TRUE(pass) << m << " " << n;
        s.Check(s.dir.file("out" + m));
    }
}

TEST(UnArj, TestingDecodesAndWritesNothing) {
    Sources s;
    const std::string arj = s.Make("t.arj", {"-m4"});
    Outcome r = UnArj(arj, s.dir.file("out"), true);
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(r.Verdicts.size(), 3u);
    EXPECT_FALSE(fs::exists(s.dir.file("out")));
}

TEST(UnArj, GarbledEntriesNeedTheRightPasswordAndAWrongOneCostsNothing) {
    Sources s;
    const std::string arj = s.Make("g.arj", {"-m1", "-gsecret"});
    {
        Outcome r = UnArj(arj, s.dir.file("right"), false, [](TUnARJ& u) { u.Password = "secret"; });
        EXPECT_EQ(r.Count, 3);
        EXPECT_THAT(r.Errors, IsEmpty());
        s.Check(s.dir.file("right"));
    }
    {
        // Asked again after each wrong one; the last answer is right.
        int asked = 0;
        Outcome r = UnArj(arj, s.dir.file("asked"), false, [&](TUnARJ& u) {
            u.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
                pw = ++asked < 3 ? "wrong" : "secret";
                again = true;
            };
        });
        EXPECT_EQ(r.Count, 3);
        s.Check(s.dir.file("asked"));
        EXPECT_EQ(asked, 3);  // the right one is kept for the later entries
    }
    {
        fs::create_directories(s.dir.file("wrong"));
        WriteFileText(s.dir.file("wrong/big.txt"), "precious");
        Outcome r = UnArj(arj, s.dir.file("wrong"), false, [&](TUnARJ& u) {
            u.PasswordAttempts = 2;
            u.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
                ++r.PasswordAsks;
                pw = "wrong";
                again = true;
            };
        });
        EXPECT_EQ(r.Count, 0);
        EXPECT_EQ(r.PasswordAsks, 2);
        EXPECT_EQ(ReadFileBytes(s.dir.file("wrong/big.txt")), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
        for (const auto& e : fs::directory_iterator(s.dir.file("wrong")))
            EXPECT_EQ(e.path().filename(), "big.txt") << "left behind";
    }
}

TEST(UnArj, VolumeSetAppendsTheSpanningFile) {
    Sources s;
    const std::string arj = s.Make("v.arj", {"-m1", "-v30000"});
    ASSERT_TRUE(fs::exists(s.dir.file("v.a01")));
    Outcome r = UnArj(arj, s.dir.file("out"));
    EXPECT_EQ(r.Asked.front(), "v.a01");
    EXPECT_THAT(r.Errors, IsEmpty());
    for (const auto& [n, pass] : r.Verdicts) EXPECT_TRUE(pass) << n;
    s.Check(s.dir.file("out"));
}

// A file spanning volumes is put in place with its last part and counted
// once: a set cut short before that (a stop in any part, a stop at the
// question for a volume, a volume that is not there) leaves no part of it,
// and a file it would have replaced stays as it was.
TEST(UnArj, AVolumeSetCutShortLeavesNoPartOfTheSpanningFile) {
    TempDir dir;
    const Bytes first = SampleData(2000, 61), spanning = RandomBytes(80000, 62);
    fs::create_directories(dir.file("src"));
    WriteFileBytes(dir.file("src/first.txt"), first);
    WriteFileBytes(dir.file("src/span.bin"), spanning);
    ASSERT_EQ(RunTool({"sh", "-c", "arj a -y -m1 -v30000 ../v.arj first.txt span.bin >/dev/null 2>&1"},
                      dir.file("src")),
              0);
    ASSERT_TRUE(fs::exists(dir.file("v.a02"))) << "span.bin is to go over three volumes";
    // Another set, whose second volume goes on with a file of its own.
    WriteFileBytes(dir.file("src/other.bin"), RandomBytes(50000, 63));
    ASSERT_EQ(RunTool({"sh", "-c", "arj a -y -m1 -v30000 ../w.arj other.bin >/dev/null 2>&1"}, dir.file("src")), 0);
    ASSERT_TRUE(fs::exists(dir.file("w.a01")));
    const std::string arj = dir.file("v.arj");
    {
        const Outcome r = UnArj(arj, dir.file("whole"));
        EXPECT_EQ(r.Count, 2);
        EXPECT_THAT(r.Errors, IsEmpty());
        EXPECT_EQ(ReadFileBytes(dir.file("whole/span.bin")), spanning);
        EXPECT_THAT(r.Asked, ElementsAre("v.a01", "v.a02"));
    }
    struct Case {
        const char* what;
        int stopInPart;    // a stop at the first report after asking for that part
        int refusePart;       // the question for that part answered with cancel
        bool lastMissing;     // v.a02 not there
        bool foreignSecond;   // v.a01 the second volume of another set
    } cases[] = {
        {"stopped in the first part", 1, 0, false, false},
        {"stopped in the second part", 2, 0, false, false},
        {"stopped in the last part", 3, 0, false, false},
        {"the second volume refused", 0, 2, false, false},
        {"the last volume missing", 0, 0, true, false},
        {"the second volume of another set", 0, 0, false, true},
    };
    const Bytes old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (replacing ? ", over an older span.bin" : ""));
            const std::string out = dir.file(std::string("out-") + c.what + (replacing ? "-r" : ""));
            fs::create_directories(out);
            if (replacing) WriteFileBytes(out + "/span.bin", old);
            if (c.lastMissing) fs::rename(dir.file("v.a02"), dir.file("away"));
            if (c.foreignSecond) {
                fs::rename(dir.file("v.a01"), dir.file("away"));
                fs::copy_file(dir.file("w.a01"), dir.file("v.a01"));
            }
            int part = 1;
            bool stopped = false;
            const Outcome r = UnArj(arj, out, false, [&](TUnARJ& u) {
                u.OnNextVolume = [&](std::string&, int, bool, bool& cancel) {
                    ++part;
                    cancel = part == c.refusePart;
                };
                u.OnProgress = [&](uint8_t, uint8_t) {
                    if (part == c.stopInPart && !stopped && fs::path(u.StoredName).filename() == "span.bin") {
                        stopped = true;
                        u.SetCancel(true);
                    }
                };
            });
            if (c.lastMissing) fs::rename(dir.file("away"), dir.file("v.a02"));
            if (c.foreignSecond) fs::rename(dir.file("away"), dir.file("v.a01"));
            EXPECT_EQ(stopped, c.stopInPart != 0);
            std::map<std::string, Bytes> expected = {{"first.txt", first}};
            if (replacing) expected["span.bin"] = old;
            EXPECT_TRUE(Tree(out) == expected);
            EXPECT_EQ(r.Count, 1);
        }
    }
}

TEST(UnArj, VolumeWithoutHandlerReports25270) {
    Sources s;
    const std::string arj = s.Make("v.arj", {"-m1", "-v30000"});
    Outcome r = UnArj(arj, s.dir.file("out"), false, [](TUnARJ& u) { u.OnNextVolume = nullptr; });
    EXPECT_THAT(r.Errors, Contains(msg::EventNotAssigned));
}

// A name of the same length written over the one arj stored.
Bytes WithName(Bytes arj, const std::string& from, const std::string& to) {
    const std::string text(arj.begin(), arj.end());
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    std::copy(to.begin(), to.end(), arj.begin() + long(at));
    return arj;
}

TEST(UnArj, EscapingNamesStayInsideTheTarget) {
    TempDir d;
    fs::create_directories(d.file("src/ab"));
    WriteFileText(d.file("src/ab/xxxxx.txt"), "data");
    ASSERT_EQ(RunTool({"sh", "-c", "arj a -y -r -m0 ../e.arj ab/xxxxx.txt >/dev/null"}, d.file("src")), 0);
    const Bytes arj = ReadFileBytes(d.file("e.arj"));
    struct Case {
        std::string name;
        std::string landsAt;
    };
    for (const Case& c : {Case{"../xxxxx.txt", ""}, Case{"ab/../../x.txt", ""}, Case{"/b/xxxxx.txt", "b/xxxxx.txt"}}) {
        std::string stored = c.name;
        const std::string original = "ab/xxxxx.txt";
        stored.resize(original.size(), 'z');
        if (c.name.size() < original.size()) stored = c.name + std::string(original.size() - c.name.size(), '\0');
        WriteFileBytes(d.file("p.arj"), WithName(arj, original, stored));
        fs::remove_all(d.file("out"));
        Outcome r = UnArj(d.file("p.arj"), d.file("out/in"));
        EXPECT_FALSE(fs::exists(d.file("out/xxxxx.txt"))) << c.name;
        EXPECT_FALSE(fs::exists(d.file("x.txt"))) << c.name;
        if (c.landsAt.empty()) {
            EXPECT_EQ(r.Count, 0) << c.name;
            EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName)) << c.name;
        } else {
            EXPECT_EQ(ReadFileBytes(d.file("out/in/" + c.landsAt)), (Bytes{'d', 'a', 't', 'a'})) << c.name;
        }
    }
}

TEST(UnArj, CraftedArchivesGiveErrorsNotHangs) {
    Sources s;
    const Bytes good = ReadFileBytes(s.Make("c.arj", {"-m4"}));
    TArjHeader main, first;
    {
        WriteFileBytes(s.dir.file("probe.arj"), good);
        TFileStream32 f(s.dir.file("probe.arj"), fmOpenRead);
        ASSERT_EQ(ReadArjHeader(StreamReadAt(f), 0, main), TArjRead::Ok);
        ASSERT_EQ(ReadArjHeader(StreamReadAt(f), main.DataPos, first), TArjRead::Ok);
    }
    const size_t h = size_t(main.DataPos);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"truncated in the data", [](Bytes& b) { b.resize(b.size() / 3); }},
        {"huge unpacked size, little data", [&](Bytes& b) { PutLE32(b.data() + h + 20, 0xFFFFFFF0); }},
        {"packed size past the end", [&](Bytes& b) { PutLE32(b.data() + h + 16, 0xFFFFFFF0); }},
        {"basic header too large", [&](Bytes& b) { PutLE16(b.data() + h + 2, 0xFFFF); }},
        {"first header size past the basic one", [&](Bytes& b) { b[h + 4] = 0xFF; }},
        {"needs version 4", [&](Bytes& b) { b[h + 6] = 4; }},
        {"unknown method", [&](Bytes& b) { b[h + 9] = 7; }},
        {"extended headers without end", [&](Bytes& b) {
             for (size_t i = 0; i < 40; i += 2) PutLE16(b.data() + h + 4 + first.BasicSize + 4 + i, 2);
         }},
    };
    for (const auto& c : cases) {
        TempDir d;
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(d.file("bad.arj"), bad);
        Outcome r = UnArj(d.file("bad.arj"), d.file("out"));
        bool failed = !r.Errors.empty();
        for (const auto& [n, pass] : r.Verdicts) failed |= !pass;
        EXPECT_TRUE(failed || r.Count < 3) << c.what;
    }
}

TEST(UnArj, VersionFourEntriesAreListedOutWith25402) {
    Sources s;
    Bytes arj = ReadFileBytes(s.Make("v4.arj", {"-m1"}));
    WriteFileBytes(s.dir.file("probe.arj"), arj);
    TFileStream32 f(s.dir.file("probe.arj"), fmOpenRead);
    TArjHeader main;
    ASSERT_EQ(ReadArjHeader(StreamReadAt(f), 0, main), TArjRead::Ok);
    arj[size_t(main.DataPos) + 6] = 4;
    WriteFileBytes(s.dir.file("v4b.arj"), arj);
    Outcome r = UnArj(s.dir.file("v4b.arj"), s.dir.file("out"));
    EXPECT_EQ(r.Count, 2);
    EXPECT_THAT(r.Errors, ElementsAre(25402));
}

// The extractor skips any number of extended headers, as arj and the
// listing do.
TEST(UnArj, ExtendedHeadersAreSkippedWhateverTheirNumber) {
    Sources src;
    const std::string plain = src.Make("plain.arj", {});
    std::vector<std::string> exts;
    for (int i = 0; i < 20; ++i) exts.push_back("extended header " + std::to_string(i));
    WriteFileBytes(src.dir.file("x.arj"), WithArjExtHeaders(ReadFileBytes(plain), exts));
    ASSERT_EQ(RunTool({"sh", "-c", "arj t x.arj > /dev/null"}, src.dir.path()), 0);
    EXPECT_THAT(ListArchive(src.dir.file("x.arj")).Names(), ElementsAre("big.txt", "sub/bin.dat", "small.txt"));
    const Outcome r = UnArj(src.dir.file("x.arj"), src.dir.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, 3);
    src.Check(src.dir.file("out"));
}

// Stamps as the header's host system keeps them: arj on a Unix (or NeXT)
// stores seconds since 1970, every other host a DOS date-time. The list
// shows that time and extraction gives it to the file.
TEST(UnArj, StampsAreReadAsTheHostSystemStoresThem) {
    TempDir d;
    fs::create_directories(d.file("src"));
    WriteFileText(d.file("src/a.txt"), "stamped\n");
    constexpr int64_t kUnix = 1623760496;  // 2021-06-15 12:34:56 UTC
    constexpr uint32_t kDos = 0x4E67528F;  // 2019-03-07 10:20:30 local
    ASSERT_EQ(RunTool({"touch", "-d", "@" + std::to_string(kUnix), d.file("src/a.txt")}), 0);
    ASSERT_EQ(RunTool({"sh", "-c", "arj a -y -m0 ../t.arj a.txt >/dev/null"}, d.file("src")), 0);
    const Bytes made = ReadFileBytes(d.file("t.arj"));
    TArjHeader main, file;
    {
        TFileStream32 f(d.file("t.arj"), fmOpenRead);
        ASSERT_EQ(ReadArjHeader(StreamReadAt(f), 0, main), TArjRead::Ok);
        ASSERT_EQ(ReadArjHeader(StreamReadAt(f), main.DataPos, file), TArjRead::Ok);
    }
    ASSERT_EQ(int(file.HostOS), 2) << "arj on Linux marks its headers as made on a Unix";
    ASSERT_EQ(GetLE32(made.data() + file.Pos + 4 + 8), uint32_t(kUnix));
    struct Case {
        const char* what;
        uint8_t host;
        uint32_t stamp;
        TDateTime listed;
        int64_t mtime;
    };
    const Case cases[] = {
        {"made by arj on Linux", 2, uint32_t(kUnix), UnixTimeToDateTime(kUnix), kUnix},
        {"NeXT", 8, uint32_t(kUnix), UnixTimeToDateTime(kUnix), kUnix},
        {"MS-DOS", 0, kDos, DosDateTimeToDateTime(kDos), DosDateTimeToFileTime(kDos)},
        {"Windows", 11, kDos, DosDateTimeToDateTime(kDos), DosDateTimeToFileTime(kDos)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes arj = made;
        uint8_t* basic = arj.data() + file.Pos + 4;
        basic[3] = c.host;
        PutLE32(basic + 8, c.stamp);
        PutLE32(basic + file.BasicSize, Crc32Of(basic, file.BasicSize));
        const std::string path = d.file(std::string("h") + std::to_string(c.host) + ".arj");
        WriteFileBytes(path, arj);
        ASSERT_EQ(RunTool({"sh", "-c", "arj t '" + path + "' >/dev/null"}), 0);
        const Listing l = ListArchive(path);
        ASSERT_EQ(l.Entries.size(), 1u);
        EXPECT_EQ(l.Entries[0].Date, c.listed);
        const std::string out = path + ".out";
        const Outcome r = UnArj(path, out);
        EXPECT_EQ(r.Count, 1);
        EXPECT_THAT(r.Errors, IsEmpty());
        struct stat st {};
        ASSERT_EQ(::stat((out + "/a.txt").c_str(), &st), 0);
        EXPECT_EQ(int64_t(st.st_mtime), c.mtime);
    }
}

}  // namespace arj_test
}  // namespace telvo::arc::test
