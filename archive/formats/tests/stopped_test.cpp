// A stop during an extraction: the entry being written leaves no file under
// its name (or the file it would have replaced, as it was), nothing beside
// it, and only the files written whole are counted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "archive/kinds/arj/arj.h"
#include "archive/kinds/bh/bh.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/lha/tests/lhawriter.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/zip/unzip.h"
#include "fixtures.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace stopped_test {

namespace fs = std::filesystem;

// A small file, a large one of mixed data and a small one after it.
struct Sources {
    TempDir dir;
    // Every archive maker adds the entries in this order, so big.bin lies between the others and a
    // stop inside it finds a.txt finished and c.txt not begun.
    std::vector<std::string> order = {"a.txt", "big.bin", "c.txt"};
    std::map<std::string, Bytes> files;
    Sources() {
        // big.bin is 4,000,000 bytes in all, enough for several progress reports within it.
        Bytes big = SampleData(2000000, 51);
        const Bytes noise = RandomBytes(2000000, 52);
        big.insert(big.end(), noise.begin(), noise.end());
        files = {{"a.txt", SampleData(3000, 53)}, {"big.bin", big}, {"c.txt", SampleData(2000, 54)}};
        fs::create_directories(dir.file("src"));
        for (const auto& [name, data] : files) WriteFileBytes(dir.file("src/" + name), data);
    }
    std::string Src() const { return dir.file("src"); }
    // The tool runs inside the source folder so the entry names carry no folder, and it returns
    // the archive path only when the tool exits with 0, otherwise an empty string.
    std::string Tool(const std::vector<std::string>& argv, const std::string& archive) const {
        return RunTool(argv, Src()) == 0 ? archive : std::string();
    }
};

// What a run with a stop at the stopAt-th progress report within big.bin
// gave (0: no stop); reports counts those reports.
struct Stopped {
    // The value Extract or Test returned.
    int Count = 0;
    // Counts only the reports made while big.bin is the current entry.
    int Reports = 0;
    // Pass or fail of each entry that reached OnEnd, keyed by bare file name.
    std::map<std::string, bool> Verdicts;
};

// OnBegin records the entry being worked on, and OnProgress counts the reports within big.bin and
// sets cancel when the count reaches stopAt. With stopAt 0 the count starts at 1, so cancel is
// never set.
template <class T>
Stopped Extract(const std::string& archive, const std::string& out, bool test, int stopAt) {
    T u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(out);
    Stopped r;
    std::string current;
    u.OnBegin = [&](const std::string& name, int, bool&) { current = fs::path(name).filename(); };
    u.OnProgress = [&](uint8_t, uint8_t) {
        if (current == "big.bin" && ++r.Reports == stopAt) u.SetCancel(true);
    };
    u.OnEnd = [&](const std::string& name, bool pass) { r.Verdicts[fs::path(name).filename()] = pass; };
    // Errors are swallowed, and the test judges only by the folder, Count and Verdicts.
    u.OnError = [](const std::string&, const std::string&, const std::string&, int) {};
    r.Count = test ? u.Test() : u.Extract();
    return r;
}

// Names each entry of a tree with its size, for the failure message.
std::vector<std::string> Names(const std::map<std::string, Bytes>& tree) {
    std::vector<std::string> names;
    for (const auto& [name, data] : tree) names.push_back(name + " (" + std::to_string(data.size()) + " bytes)");
    return names;
}

struct Kind {
    const char* Name;
    const char* Ext;
    // Builds the archive at the given path and returns it, or an empty string when the fixture
    // could not be made.
    std::string (*Make)(const Sources& s, const std::string& archive);
    Stopped (*Run)(const std::string& archive, const std::string& out, bool test, int stopAt);
};

// A function-local static, so it already exists when INSTANTIATE_TEST_SUITE_P asks for its size at
// registration.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"zip stored", "zip",
         [](const Sources& s, const std::string& a) { return s.Tool({"zip", "-q", "-0", a, "a.txt", "big.bin", "c.txt"}, a); },
         Extract<TUnZip>},
        {"zip deflated", "zip",
         [](const Sources& s, const std::string& a) { return s.Tool({"zip", "-q", "-6", a, "a.txt", "big.bin", "c.txt"}, a); },
         Extract<TUnZip>},
        {"tar", "tar",
         [](const Sources& s, const std::string& a) { return s.Tool({"tar", "-cf", a, "a.txt", "big.bin", "c.txt"}, a); },
         Extract<TUnTar>},
        {"arj", "arj",
         [](const Sources& s, const std::string& a) {
             return s.Tool({"arj", "a", "-y", "-m1", a, "a.txt", "big.bin", "c.txt"}, a);
         },
         Extract<TUnARJ>},
        {"cab", "cab",
         [](const Sources& s, const std::string& a) { return s.Tool({"gcab", "-c", "-z", a, "a.txt", "big.bin", "c.txt"}, a); },
         Extract<TUnCab>},
        {"lha", "lzh",
         [](const Sources& s, const std::string& a) {
             std::vector<LhaFile> entries;
             for (const auto& name : s.order) {
                 LhaFile f;
                 f.Name = name;
                 f.Data = s.files.at(name);
                 f.Letter = '5';
                 f.Level = 1;
                 entries.push_back(f);
             }
             WriteFileBytes(a, BuildLha(entries));
             // The test writes this archive itself, and lhasa only tests it.
             return RunTool({"lhasa", "t", a}) == 0 ? a : std::string();
         },
         Extract<TUnLha>},
        {"bh", "bh",
         [](const Sources& s, const std::string& a) {
             // No BH writer is packaged: headers by hand, deflate data by zlib.
             Bytes bh;
             for (const auto& name : s.order) {
                 const Bytes& data = s.files.at(name);
                 const Bytes e = BhEntry(name, RawDeflate(data), data, 8);
                 bh.insert(bh.end(), e.begin(), e.end());
             }
             WriteFileBytes(a, bh);
             // Nothing checks the hand-made archive, so its path is always returned.
             return a;
         },
         Extract<TUnBh>},
    };
    return kinds;
}

// The parameter is an index into Kinds().
class StopDuringExtraction : public ::testing::TestWithParam<size_t> {};

TEST_P(StopDuringExtraction, LeavesTheFileBeingWrittenOutAndCountsOnlyWholeFiles) {
    const Kind& kind = Kinds()[GetParam()];
    Sources s;
    const std::string archive = kind.Make(s, s.dir.file(std::string("in.") + kind.Ext));
    ASSERT_FALSE(archive.empty()) << kind.Name << ": the tool could not make the fixture";
    // Without a stop every file comes out whole: the fixture is sound, and
    // the reports within the large file are counted.
    const Stopped sound = kind.Run(archive, s.dir.file("sound"), false, 0);
    ASSERT_EQ(sound.Count, 3) << kind.Name;
    for (const auto& [name, data] : s.files)
        EXPECT_TRUE(ReadFileBytes(s.dir.file("sound/" + name)) == data) << kind.Name << ": " << name;
    // With 10 reports, the stops come at reports 1, 5 and 10.
    ASSERT_GE(sound.Reports, 3) << kind.Name << ": too few reports to stop in between";

    const Bytes old = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    // The first report within the file, one halfway and its last.
    for (const int at : {1, sound.Reports / 2, sound.Reports}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(kind.Name) + ": stopped at report " + std::to_string(at) + " of " +
                         std::to_string(sound.Reports) + (replacing ? ", over an older big.bin" : ""));
            // Each stop point and each mode gets its own folder, "out5r" for the replacing run at
            // report 5.
            const std::string out = s.dir.file("out" + std::to_string(at) + (replacing ? "r" : ""));
            fs::create_directories(out);
            if (replacing) WriteFileBytes(out + "/big.bin", old);
            const Stopped r = kind.Run(archive, out, false, at);
            // Only a.txt comes out whole, because the cancel comes before c.txt begins.
            std::map<std::string, Bytes> expected = {{"a.txt", s.files.at("a.txt")}};
            if (replacing) expected["big.bin"] = old;
            // Nothing cut, nothing beside the files, the older file as it was.
            EXPECT_TRUE(Tree(out) == expected) << "left: " << ::testing::PrintToString(Names(Tree(out)));
            // The count holds a.txt alone.
            EXPECT_EQ(r.Count, 1);
            // big.bin is either not reported at all or reported as failed.
            EXPECT_FALSE(r.Verdicts.count("big.bin") && r.Verdicts.at("big.bin"));

            // The test run is done only once per stop point, since Test writes nothing and an
            // older big.bin would change nothing.
            if (replacing) continue;
            // Testing counts the same way and writes nothing.
            const Stopped tested = kind.Run(archive, out + "-tested", true, at);
            EXPECT_EQ(tested.Count, 1);
            // Test may leave its folder uncreated, or created but empty.
            EXPECT_FALSE(fs::exists(out + "-tested") && !fs::is_empty(out + "-tested"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopDuringExtraction, ::testing::Range<size_t>(0, Kinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n = Kinds()[info.param].Name;
                             // Parameter names may hold only letters, digits and underscores, so
                             // "zip stored" becomes "zip_stored".
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace stopped_test
}  // namespace telvo::arc::test
