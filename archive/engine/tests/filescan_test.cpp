#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "archive/engine/filescan.h"
#include "testutil.h"

using namespace telvo::arc;
using namespace telvo::arc::test;

TEST(Masks, Matching) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"readme", "*.*", true},       {"a.txt", "*.TXT", true},    {"A.TXT", "a.txt", true},
        {"noext", "*.", true},         {"trail.", "*.", true},      {"file.txt", "*.", false},
        {"abc", "a?c", true},          {"ac", "a?c", false},        {"abcabc", "*bc", true},
        {"abcabd", "*bc", false},      {"x.tar.gz", "*.gz", true},  {"data", "d*a", true},
        {"report1.doc", "rep*?.doc", true}, {"", "*", true},        {"abc", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

namespace {
std::vector<std::string> Names(TArcFileScan& s) {
    std::vector<std::string> v;
    for (int i = 0; i < s.List().Count(); ++i) {
        const auto& o = s.List()[i];
        v.push_back(o.Name.empty() ? o.Path : o.Name);
    }
    std::sort(v.begin(), v.end());
    return v;
}
}  // namespace

TEST(FileScan, FoldersMasksHiddenAndMerging) {
    TempDir dir;
    const std::string d = dir.path() + "/";
    mkdir((d + "sub").c_str(), 0755);
    mkdir((d + ".hidden").c_str(), 0755);
    for (const char* f : {"a.txt", "b.txt", "noext", "c.doc", ".dotfile", "sub/s.txt", ".hidden/h.txt"})
        WriteFileText(d + f, "x");
    TArcFileScan s;
    int roots = 0;
    s.OnRootDirChange = [&](const std::string&) { ++roots; };
    s.SetFileSpec({d + "*.txt", d + "a*.txt"});
    s.Scan();
    EXPECT_EQ(Names(s), (std::vector<std::string>{"a.txt", "b.txt", "s.txt"}));
    EXPECT_EQ(roots, 1);  // the second mask was merged into the first walk
    EXPECT_TRUE(s.FileSpec().empty());

    TArcFileScan all;
    all.SetFileSpec({d + "*.*"});
    all.Scan();
    EXPECT_EQ(Names(all), (std::vector<std::string>{"a.txt", "b.txt", "c.doc", "noext", "s.txt"}));
    EXPECT_EQ(all.FilesCount(), 5);
    EXPECT_EQ(all.FilesSize(), 5);

    TArcFileScan hidden;
    hidden.IncludeHiddenDirs = true;
    hidden.SetAttribute(fsHidden, true);
    hidden.SetFileSpec({d + "*.txt"});
    hidden.Scan();
    // The hidden folder itself now meets the attributes and is listed too.
    EXPECT_EQ(Names(hidden), (std::vector<std::string>{d + ".hidden/", "a.txt", "b.txt", "h.txt", "s.txt"}));

    TArcFileScan flat;
    flat.RecurseDirs = false;
    flat.SetFileSpec({d + "*.txt"});
    flat.Scan();
    EXPECT_EQ(Names(flat), (std::vector<std::string>{"a.txt", "b.txt"}));

    TArcFileScan stop;
    stop.SetFileSpec({d + "*"});
    stop.OnScanFile = [&](const std::string&, int, int64_t) { stop.Stop(); };
    int finished = 0;
    stop.OnFinished = [&](int, int64_t) { ++finished; };
    stop.Scan();
    EXPECT_EQ(stop.FilesCount(), 1);
    EXPECT_EQ(finished, 1);
}

TEST(FilesList, SortedInsertAndLargeSizes) {
    TFilesList l;
    l.SetSortType(soBySize);
    for (int64_t size : {int64_t(5) << 32, int64_t(100), int64_t(7), int64_t(1) << 32}) {
        auto o = std::make_unique<TFileObject>();
        o->Name = std::to_string(size);
        o->Size = size;
        l.Add(std::move(o));
    }
    std::vector<int64_t> sizes;
    for (int i = 0; i < l.Count(); ++i) sizes.push_back(l[i].Size);
    EXPECT_EQ(sizes, (std::vector<int64_t>{7, 100, int64_t(1) << 32, int64_t(5) << 32}));
    l.SetSortType(soByName);
    EXPECT_EQ(l[0].Name, "100");
    TFileObject probe;
    probe.Name = "7";
    int idx = -1;
    EXPECT_TRUE(l.Find(probe, idx));
    EXPECT_EQ(l[idx].Name, "7");
    l.Delete(99);  // outside the list: nothing happens
    EXPECT_EQ(l.Count(), 4);
}
