// A read of the archive that the system refuses is a read error, never the
// end of the data: the entry it cuts is reported, fails, leaves no part of
// itself under its name and is not counted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "archive/engine/messages.h"
#include "archive/kinds/arj/arj.h"
#include "archive/kinds/bh/bh.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "common/tests/syscall_faults.h"
#include "fixtures.h"
#include "archive/kinds/lha/tests/lhawriter.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;
using telvo::test::ReadFault;
using ::testing::Contains;
using ::testing::Each;
using ::testing::UnorderedElementsAre;
using ::testing::Not;
using ::testing::IsEmpty;

struct Sources {
    TempDir dir;
    std::map<std::string, Bytes> files = {
        {"a.txt", SampleData(150000, 41)}, {"b.bin", RandomBytes(90000, 42)}, {"c.txt", SampleData(3000, 43)}};
    Sources() {
        fs::create_directories(dir.file("src"));
        for (const auto& [name, data] : files) WriteFileBytes(dir.file("src/" + name), data);
    }
    std::string src() const { return dir.file("src"); }
};

template <class T>
ExtractOutcome Run(const std::string& archive, const std::string& out, bool test) {
    return RunExtractor<T>(archive, out, test, true, [](T&) {});
}

// Each kind's archive of the sources, made by the Debian tool where there
// is one; the files it holds.
struct Kind {
    const char* Name;
    const char* Ext;
    std::string (*Make)(const Sources& s, const std::string& archive);
    ExtractOutcome (*Extract)(const std::string& archive, const std::string& out, bool test);
    std::vector<std::string> Files = {"a.txt", "b.bin", "c.txt"};
};

std::string Tool(const std::vector<std::string>& argv, const Sources& s, const std::string& archive) {
    return RunTool(argv, s.src()) == 0 ? archive : std::string();
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"zip stored", "zip",
         [](const Sources& s, const std::string& a) { return Tool({"zip", "-q", "-0", a, "a.txt", "b.bin", "c.txt"}, s, a); },
         Run<TUnZip>},
        {"zip deflated", "zip",
         [](const Sources& s, const std::string& a) { return Tool({"zip", "-q", "-6", a, "a.txt", "b.bin", "c.txt"}, s, a); },
         Run<TUnZip>},
        {"lha", "lzh",
         [](const Sources& s, const std::string& a) {
             // A header level and method each; no LHA writer is packaged.
             std::vector<LhaFile> entries;
             for (const auto& [name, letter, level] : {std::tuple{"a.txt", '5', 1}, {"b.bin", '0', 2}, {"c.txt", '6', 0}}) {
                 LhaFile f;
                 f.Name = name;
                 f.Data = s.files.at(name);
                 f.Letter = letter;
                 f.Level = level;
                 entries.push_back(f);
             }
             WriteFileBytes(a, BuildLha(entries));
             return RunTool({"lhasa", "t", a}) == 0 ? a : std::string();
         },
         Run<TUnLha>},
        {"arj", "arj",
         [](const Sources& s, const std::string& a) { return Tool({"arj", "a", "-y", "-m1", a, "a.txt", "b.bin", "c.txt"}, s, a); },
         Run<TUnARJ>},
        {"bh", "bh",
         [](const Sources& s, const std::string& a) {
             // No BH writer is packaged: headers by hand, deflate data by zlib.
             Bytes bh;
             for (const auto& [name, data] : s.files) {
                 const Bytes e = name == "b.bin" ? BhEntry(name, data, data) : BhEntry(name, RawDeflate(data), data, 8);
                 bh.insert(bh.end(), e.begin(), e.end());
             }
             WriteFileBytes(a, bh);
             return a;
         },
         Run<TUnBh>},
        {"cab", "cab",
         [](const Sources& s, const std::string& a) { return Tool({"gcab", "-c", "-z", a, "a.txt", "b.bin", "c.txt"}, s, a); },
         Run<TUnCab>},
        {"tar", "tar",
         [](const Sources& s, const std::string& a) { return Tool({"tar", "-cf", a, "a.txt", "b.bin", "c.txt"}, s, a); },
         Run<TUnTar>},
        {"gzip", "gz",
         [](const Sources& s, const std::string& a) {
             return RunToFile({"gzip", "-c", "a.txt"}, a, s.src()) == 0 ? a : std::string();
         },
         Run<TUnGZip>,
         {"a.txt"}},
    };
    return kinds;
}

class ReadFailure : public ::testing::TestWithParam<size_t> {};

TEST_P(ReadFailure, IsAReadErrorAndLeavesEachFileWholeOrNone) {
    const Kind& kind = Kinds()[GetParam()];
    Sources s;
    const std::string archive = kind.Make(s, s.dir.file(std::string("in.") + kind.Ext));
    ASSERT_FALSE(archive.empty()) << "the tool could not make the fixture";
    const int64_t size = int64_t(fs::file_size(archive));
    // The first entry's header, then each eighth of the archive: header
    // areas, every file's data and the data between them.
    for (const int64_t at : {int64_t(40), size / 8, size * 3 / 8, size * 5 / 8, size * 7 / 8}) {
        SCOPED_TRACE(std::string(kind.Name) + ", reads failing from byte " + std::to_string(at) + " of " +
                     std::to_string(size));
        const std::string out = s.dir.file("out" + std::to_string(at));
        ExtractOutcome extracted, tested;
        {
            const ReadFault fault(archive, at);
            extracted = kind.Extract(archive, out, false);
            ASSERT_GT(fault.Failed(), 0) << "no read reached the failing byte";
            tested = kind.Extract(archive, out + "-tested", true);
        }
        EXPECT_THAT(extracted.Errors, Not(IsEmpty()));
        EXPECT_THAT(extracted.Errors, Each(msg::ErrorReading));
        EXPECT_THAT(tested.Errors, Each(msg::ErrorReading));
        // Whole files only, under the entries' names, and nothing else.
        const std::map<std::string, Bytes> written = Tree(out);
        for (const auto& [name, data] : written) {
            ASSERT_TRUE(s.files.count(name)) << "left behind: " << name;
            EXPECT_TRUE(data == s.files.at(name)) << name << " is cut at " << data.size() << " bytes";
        }
        EXPECT_LT(written.size(), kind.Files.size());
        EXPECT_EQ(extracted.Count, int(written.size()));
        EXPECT_EQ(tested.Count, int(written.size()));
        for (const auto& [name, pass] : extracted.Verdicts) {
            if (pass) {
                EXPECT_TRUE(written.count(name)) << name << " passed but is not there";
            }
        }
        EXPECT_THAT(Tree(out + "-tested"), IsEmpty());
    }
    // Without the fault every file comes out whole: the fixture is sound.
    const ExtractOutcome sound = kind.Extract(archive, s.dir.file("sound"), false);
    EXPECT_THAT(sound.Errors, IsEmpty());
    EXPECT_EQ(sound.Count, int(kind.Files.size()));
    for (const auto& name : kind.Files) EXPECT_TRUE(ReadFileBytes(s.dir.file("sound/" + name)) == s.files.at(name)) << name;
}

// A source file whose read fails is never stored cut: the write fails,
// reported as a read error, and the archive stays as it was.
TEST(SourceReadFailure, FailsTheWriteAndKeepsTheArchive) {
    Sources s;
    const std::string zip = s.dir.file("kept.zip");
    ASSERT_EQ(RunTool({"zip", "-q", zip, "c.txt"}, s.src()), 0);
    const Bytes before = ReadFileBytes(zip);
    for (const int64_t at : {int64_t(0), int64_t(70000)}) {
        SCOPED_TRACE("reads failing from byte " + std::to_string(at));
        TZip z;
        z.SetArchiveFile(zip);
        z.FileSpec = {s.src() + "/a.txt", s.src() + "/b.bin"};
        ErrorLog log;
        log.Attach(z);
        int count = -1;
        {
            const ReadFault fault(s.src() + "/a.txt", at);
            count = z.Compress();
            EXPECT_GT(fault.Failed(), 0);
        }
        EXPECT_EQ(count, 0);
        EXPECT_THAT(log.codes, Contains(msg::ErrorReading));
        EXPECT_TRUE(ReadFileBytes(zip) == before);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(s.dir.path())) left.push_back(e.path().filename());
        EXPECT_THAT(left, UnorderedElementsAre("src", "kept.zip"));
    }
}

// How each kind's failures end: told once through OnError with the
// table's code. A cut archive fails what it cuts; an output the system
// refuses to write fails that entry alone (each failing block is no new
// report, the entry gets no CRC verdict on top and the others come out);
// bad data under a check fails that entry's verdict.
struct KindFailures {
    const char* Name;
    std::vector<int> Cut;      // what a cut in the second file's data tells
    bool Checked = true;       // the kind checks the stored data
    bool Solid = false;        // one failure ends the files packed together
    std::vector<int> Changed;  // what changed data tells beside the verdict
};

const KindFailures& FailuresOf(const std::string& kind) {
    static const std::vector<KindFailures> table = {
        // name, cut, checked, solid, changed
        {"zip stored", {}, true, false, {}},
        {"zip deflated", {}, true, false, {}},
        {"lha", {}, true, false, {}},
        {"arj", {}, true, false, {}},
        {"bh", {msg::BadFileHeader}, true, false, {}},
        {"cab", {msg::CorruptInput}, true, true, {msg::CorruptInput}},
        {"tar", {msg::ErrorReading}, false, false, {}},
        {"gzip", {msg::ErrorReading}, true, false, {}},
    };
    for (const auto& f : table)
        if (kind == f.Name) return f;
    throw std::logic_error("no row for " + kind);
}

class KindFailure : public ::testing::TestWithParam<size_t> {};

TEST_P(KindFailure, IsToldOnceAndEndsTheEntryOrTheRun) {
    const Kind& kind = Kinds()[GetParam()];
    const KindFailures& expect = FailuresOf(kind.Name);
    Sources s;
    const std::string archive = kind.Make(s, s.dir.file(std::string("in.") + kind.Ext));
    ASSERT_FALSE(archive.empty()) << "the tool could not make the fixture";
    const Bytes whole = ReadFileBytes(archive);
    const bool single = kind.Files.size() == 1;
    // The first file past the limit: its writes fail from the limit on.
    {
        SCOPED_TRACE("unwritable output");
        ExtractOutcome r;
        {
            const FileSizeLimit limit(100000);
            r = kind.Extract(archive, s.dir.file("limited"), false);
        }
        EXPECT_EQ(r.Errors, std::vector<int>{msg::ErrorWriting});
        EXPECT_FALSE(r.Verdicts["a.txt"]);
        EXPECT_EQ(r.Count, expect.Solid ? 0 : int(kind.Files.size()) - 1);
        for (const auto& name : kind.Files)
            if (name != "a.txt" && !expect.Solid) {
                EXPECT_TRUE(r.Verdicts[name]) << name;
                EXPECT_TRUE(ReadFileBytes(s.dir.file("limited/" + name)) == s.files.at(name)) << name;
            }
    }
    // One byte of stored data changed, where the kind keeps b.bin (random,
    // so no packer shrinks it) as it is.
    if (!single) {
        SCOPED_TRACE("changed data");
        const Bytes& b = s.files.at("b.bin");
        const auto at = std::search(whole.begin(), whole.end(), b.begin() + 40000, b.begin() + 40064);
        ASSERT_NE(at, whole.end()) << "b.bin is not stored as it is";
        Bytes bad = whole;
        bad[size_t(at - whole.begin())] ^= 0x5A;
        const std::string changed = s.dir.file(std::string("changed.") + kind.Ext);
        WriteFileBytes(changed, bad);
        ExtractOutcome r = kind.Extract(changed, s.dir.file("changed"), false);
        // The verdict is OnEnd's: nothing more reaches OnError.
        EXPECT_EQ(r.Errors, expect.Changed);
        EXPECT_EQ(r.Verdicts["b.bin"], !expect.Checked);
        if (!expect.Solid) {
            EXPECT_TRUE(r.Verdicts["a.txt"]);
            EXPECT_TRUE(r.Verdicts["c.txt"]);
        }
    }
    // Cut inside the data of the file read second.
    {
        SCOPED_TRACE("cut archive");
        const std::string& first = kind.Files.front();
        const Bytes& data = s.files.at(kind.Files.size() > 1 ? kind.Files[1] : first);
        auto at = std::search(whole.begin(), whole.end(), data.begin() + 1000, data.begin() + 1064);
        const size_t cutAt = at == whole.end() ? whole.size() * 3 / 4 : size_t(at - whole.begin()) + 2000;
        const std::string cut = s.dir.file(std::string("cut.") + kind.Ext);
        WriteFileBytes(cut, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cutAt)));
        const ExtractOutcome r = kind.Extract(cut, s.dir.file("cut"), false);
        EXPECT_EQ(r.Errors, expect.Cut);
        EXPECT_LT(r.Count, int(kind.Files.size()));
    }
}

// A wrong password with no one to ask for another is told once per ask,
// as the missing event; no file is left of the entries.
TEST(KindFailure, AWrongPasswordFailsEachEntryOnce) {
    struct Case {
        const char* kind;
        std::vector<std::string> tool;
        ExtractOutcome (*extract)(const std::string&, const std::string&, bool, bool,
                                  std::function<void(TUnBase&)>);
        std::vector<int> errors;
    };
    Sources s;
    const auto zipRun = [](const std::string& a, const std::string& o, bool test, bool, std::function<void(TUnBase&)> f) {
        return RunExtractor<TUnZip>(a, o, test, true, [&](TUnZip& u) { f(u); });
    };
    const auto arjRun = [](const std::string& a, const std::string& o, bool test, bool, std::function<void(TUnBase&)> f) {
        return RunExtractor<TUnARJ>(a, o, test, true, [&](TUnARJ& u) { f(u); });
    };
    const Case cases[] = {
        {"zip", {"zip", "-q", "-P", "right", "in.zip", "b.bin", "c.txt"}, zipRun,
         {msg::EventNotAssigned, msg::EventNotAssigned}},
        // ARJ asks once for the archive's password.
        {"arj", {"arj", "a", "-y", "-gright", "in.arj", "b.bin", "c.txt"}, arjRun, {msg::EventNotAssigned}},
    };
    // Info-ZIP draws each entry's cipher header at random, and a wrong
    // password passes an entry's check byte one time in 256: zip again until
    // "wrong" fails the check of every entry, as Python's zipfile finds it.
    const std::string wrongFailsEveryCheck =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "for n in z.namelist():\n"
        "  try: z.open(n,pwd=b'wrong')\n"
        "  except RuntimeError: continue\n"
        "  sys.exit(1)\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string archive = s.src() + "/" + c.tool[c.tool.size() - 3];
        for (int draw = 0;; ++draw) {
            ASSERT_LT(draw, 20);
            std::filesystem::remove(archive);
            ASSERT_EQ(RunTool(c.tool, s.src()), 0);
            if (std::string(c.kind) != "zip" || RunTool({"/usr/bin/python3", "-c", wrongFailsEveryCheck, archive}) == 0)
                break;
        }
        const ExtractOutcome r = c.extract(archive, s.dir.file(std::string("pw-") + c.kind), false, true,
                                           [](TUnBase& u) { u.Password = "wrong"; });
        EXPECT_EQ(r.Errors, c.errors);
        EXPECT_EQ(r.Count, 0);
        EXPECT_THAT(Tree(s.dir.file(std::string("pw-") + c.kind)), IsEmpty());
        const ExtractOutcome right = c.extract(archive, s.dir.file(std::string("right-") + c.kind), false, true,
                                               [](TUnBase& u) { u.Password = "right"; });
        EXPECT_THAT(right.Errors, IsEmpty());
        EXPECT_EQ(right.Count, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindFailure, ::testing::Range(size_t(0), Kinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n = Kinds()[info.param].Name;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, ReadFailure, ::testing::Range(size_t(0), Kinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n = Kinds()[info.param].Name;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace telvo::arc::test
