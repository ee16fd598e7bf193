#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>

#include "archive/engine/messages.h"
#include "archive/kinds/zip/splitter.h"
#include "archive/kinds/zip/unzip.h"
#include "common/tests/syscall_faults.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace splitter_test {

namespace fs = std::filesystem;

// A zip of incompressible files made by Info-ZIP, with an archive comment.
struct Source {
    TempDir dir;
    std::string zip = dir.file("src.zip");
    explicit Source(int files = 6, size_t each = 200000) {
        fs::create_directories(dir.file("in"));
        std::vector<std::string> argv = {"zip", "-q", "-0", zip};
        for (int i = 0; i < files; ++i) {
            WriteFileBytes(dir.file("in/f" + std::to_string(i) + ".bin"), RandomBytes(each, uint32_t(i + 1)));
            argv.push_back("f" + std::to_string(i) + ".bin");
        }
        // The comment is added by Python's zipfile below.
        EXPECT_EQ(RunTool(argv, dir.file("in")), 0);
        EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                           "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'a')\nz.comment=b'set comment'\nz.close()\n",
                           zip}),
                  0);
    }
};

struct SplitRun {
    std::vector<int> errors;
    std::vector<std::string> volumes;
    int made = 0;
};

template <class F>
SplitRun Split(const std::string& zip, const std::string& target, F configure) {
    TArchiveSplitter s;
    SplitRun r;
    s.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.errors.push_back(c); };
    s.OnSplitNewVolume = [&](int, const std::string& n) { r.volumes.push_back(n); };
    s.SetArchiveFile(zip);
    s.SplitArchiveFile = target;
    s.PartType = ptOtherSize;
    s.CustomSizeType = stKB;
    s.PartSize = 64;
    configure(s);
    r.made = s.SplitArchive();
    return r;
}

// Every name directly in folder, hidden ones included.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> v;
    for (const auto& e : fs::directory_iterator(folder)) v.insert(e.path().filename().string());
    return v;
}

int Extract(const std::string& last, const std::string& out) {
    TUnZip u;
    u.SetArchiveFile(last);
    EXPECT_EQ(u.ArcType, atZipMV);
    u.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    u.SetExtractDir(out);
    return u.Extract();
}

TEST(ArchiveSplitter, PartSizeOfTable) {
    TArchiveSplitter s;
    s.ArcType = atZip;
    s.ArchiveSize = 10485760;
    struct Case {
        TPartType type;
        int64_t partSize;
        TCustomSizeType unit;
        int64_t want;
    } cases[] = {
        {pt1mb, 0, stBytes, 1024000},
        {ptFloppy_144mb, 0, stBytes, 1457664},
        {ptCDRom_700mb, 0, stBytes, 10485760},  // larger than the archive
        {ptOtherSize, 64, stKB, 65536},
        {ptOtherSize, 65535, stBytes, 10485760},  // too small: no size of its own
        {ptOtherSize, 2, stMB, 2048000},
        {ptOtherSize, 0, stBytes, 10485760},
        {ptNoSplit, 0, stBytes, 10485760},
    };
    for (const auto& c : cases) {
        s.PartType = c.type;
        s.PartSize = c.partSize;
        s.CustomSizeType = c.unit;
        EXPECT_EQ(s.PartSizeOf(c.type), c.want) << int(c.type) << " " << c.partSize;
    }
    // Part sizes and archives past 4 GiB.
    s.ArchiveSize = int64_t(20) << 30;
    s.PartType = ptOtherSize;
    s.CustomSizeType = stMB;
    s.PartSize = 5000;
    EXPECT_EQ(s.PartSizeOf(ptOtherSize), int64_t(5000) * 1024000);
    EXPECT_EQ(s.VolumeCount(), 5);  // four whole parts and the rest
    EXPECT_EQ(s.GetVolumeSizeInBytesStr(), "5,120,000,000");
}

// The count the split dialog shows: every volume, the last one partly
// filled included; an archive that is not split is a set of one.
TEST(ArchiveSplitter, VolumeCountCountsThePartlyFilledLastVolume) {
    struct Case {
        int64_t archive;
        TPartType type;
        int64_t partSize;
        TCustomSizeType unit;
        TArcType kind;
        int want;
    } cases[] = {
        {5400000, ptFloppy_144mb, 0, stBytes, atZip, 4},
        {3 * 1457664, ptFloppy_144mb, 0, stBytes, atZip, 3},
        {3 * 1457664 + 1, ptFloppy_144mb, 0, stBytes, atZip, 4},
        {3000000, ptOtherSize, 100, stKB, atZip, 30},
        {300000, ptNoSplit, 65536, stBytes, atZipMV, 1},
        {300000, ptCDRom_650mb, 0, stBytes, atZip, 1},  // fits in one part
        {300000, ptOtherSize, 1000, stBytes, atZip, 1},  // too small a part: none of its own
        {0, ptFloppy_144mb, 0, stBytes, atZip, 0},
        {5400000, ptFloppy_144mb, 0, stBytes, atTar, 0},
    };
    for (const Case& c : cases) {
        TArchiveSplitter s;
        s.ArcType = c.kind;
        s.ArchiveSize = c.archive;
        s.PartType = c.type;
        s.PartSize = c.partSize;
        s.CustomSizeType = c.unit;
        EXPECT_EQ(s.VolumeCount(), c.want) << c.archive << " " << int(c.type);
        EXPECT_EQ(s.GetNumberOfVolumesStr(), std::to_string(c.want));
    }
}

TEST(ArchiveSplitter, SetPassesSevenZipAndUnZip) {
    Source src;
    const Bytes before = ReadFileBytes(src.zip);
    const std::string target = src.dir.file("set.zip");
    int counted = 0;
    SplitRun r = Split(src.zip, target, [&](TArchiveSplitter& s) { counted = s.VolumeCount(); });
    ASSERT_TRUE(r.errors.empty());
    ASSERT_GE(r.made, 19);
    // The count shown before splitting is the set's.
    EXPECT_EQ(counted, r.made);
    EXPECT_EQ(r.volumes.back(), target);
    for (int i = 1; i < r.made; ++i) {
        const std::string v = src.dir.file("set.z" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        EXPECT_EQ(r.volumes[size_t(i - 1)], v);
        EXPECT_LE(fs::file_size(v), 65536u) << v;
    }
    EXPECT_EQ(GetLE32(ReadFileBytes(src.dir.file("set.z01")).data()), 0x08074B50u);
    EXPECT_EQ(ReadFileBytes(src.zip), before);
    EXPECT_EQ(RunTool({"7z", "t", target}), 0);
    // Nothing of the run is left beside the set: no volume file, no journal.
    for (const auto& e : fs::directory_iterator(src.dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    // The comment is kept on the last volume.
    const Bytes last = ReadFileBytes(target);
    const std::string tail(last.end() - 11, last.end());
    EXPECT_EQ(tail, "set comment");
    EXPECT_EQ(Extract(target, src.dir.file("out")), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ReadFileBytes(src.dir.file("out/f" + std::to_string(i) + ".bin")),
                  RandomBytes(200000, uint32_t(i + 1)));
    // Each entry names its volume and its offset inside it.
    Listing l = ListArchive(target);
    ASSERT_EQ(l.Entries.size(), 6u);

    // Again with a larger part: the leftover volumes of the longer set go,
    // a next-numbered file the old set does not name stays.
    const std::string stranger = SplitVolumeName(r.made, target);
    WriteFileText(stranger, "not ours");
    SplitRun again = Split(src.zip, target, [](TArchiveSplitter& s) {
        s.PartSize = 512;
        s.OnFileExists = [](const std::string&, bool& o) { o = true; };
        s.OnSplitDeleteVolume = [](const std::string&, bool& bin) { bin = false; };
    });
    ASSERT_TRUE(again.errors.empty());
    EXPECT_EQ(again.made, 3);
    EXPECT_TRUE(fs::exists(src.dir.file("set.z02")));
    EXPECT_FALSE(fs::exists(src.dir.file("set.z03")));
    EXPECT_FALSE(fs::exists(src.dir.file("set.z10")));
    EXPECT_TRUE(fs::exists(stranger));
    EXPECT_EQ(RunTool({"7z", "t", target}), 0);
}

TEST(ArchiveSplitter, RefusalsWriteNothing) {
    Source src;
    const Bytes before = ReadFileBytes(src.zip);
    const std::string target = src.dir.file("set.zip");
    struct Case {
        const char* what;
        std::function<void(TArchiveSplitter&)> setup;
        int code;
    } cases[] = {
        {"part not below archive", [](TArchiveSplitter& s) { s.PartType = ptCDRom_700mb; }, msg::NothingToDo},
        {"part too small", [](TArchiveSplitter& s) { s.CustomSizeType = stBytes, s.PartSize = 65535; },
         msg::NothingToDo},
        {"no target", [](TArchiveSplitter& s) { s.SplitArchiveFile.clear(); }, msg::NothingToDo},
        {"same file by hard link",
         [&](TArchiveSplitter& s) {
             ::link(src.zip.c_str(), src.dir.file("LINK.ZIP").c_str());
             s.SplitArchiveFile = src.dir.file("LINK.ZIP");
         },
         25191},
    };
    for (const auto& c : cases) {
        SplitRun r = Split(src.zip, target, c.setup);
        EXPECT_EQ(r.made, 0) << c.what;
        EXPECT_EQ(r.errors, std::vector<int>{c.code}) << c.what;
        EXPECT_FALSE(fs::exists(target)) << c.what;
        EXPECT_FALSE(fs::exists(src.dir.file("set.z01"))) << c.what;
        EXPECT_EQ(ReadFileBytes(src.zip), before) << c.what;
    }
}

TEST(ArchiveSplitter, ExistingTargetNeedsAnAnswer) {
    Source src;
    const std::string target = src.dir.file("set.zip");
    WriteFileText(target, "keep me");
    SplitRun none = Split(src.zip, target, [](TArchiveSplitter&) {});
    EXPECT_EQ(none.errors, std::vector<int>{msg::EventNotAssigned});
    SplitRun no = Split(src.zip, target, [](TArchiveSplitter& s) {
        s.OnFileExists = [](const std::string&, bool& o) { EXPECT_FALSE(o); };
    });
    EXPECT_EQ(no.errors, std::vector<int>{msg::UserCanceled});
    const Bytes kept = ReadFileBytes(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    EXPECT_EQ(NamesIn(src.dir.path()), (std::set<std::string>{"in", "set.zip", "src.zip"}));
}

TEST(ArchiveSplitter, AFailedWriteLeavesNoSetAndTheArchiveUntouched) {
    Source src;
    const Bytes before = ReadFileBytes(src.zip);
    const std::string target = src.dir.file("set.zip");
    WriteFileText(target, "old set");
    SplitRun r;
    {
        // The copy fails inside the first volume.
        const FileSizeLimit limit(300000);
        r = Split(src.zip, target, [](TArchiveSplitter& s) {
            s.PartSize = 512;
            s.OnFileExists = [](const std::string&, bool& o) { o = true; };
        });
    }
    EXPECT_EQ(r.made, 0);
    EXPECT_EQ(r.errors, std::vector<int>{msg::ErrorWriting});
    EXPECT_EQ(ReadFileBytes(src.zip), before);
    const Bytes kept = ReadFileBytes(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old set");
    for (const auto& e : fs::directory_iterator(src.dir.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_NE(name[0], '.') << name;
        EXPECT_NE(name, "set.z01");
    }
}

// Nothing in the process may make a file meanwhile with a mode the user's
// umask would not give.
TEST(ArchiveSplitter, ANewSetTakesTheUmaskWithoutChangingIt) {
    Source src(3, 100000);
    const mode_t was = ::umask(027);
    telvo::test::ResetUmaskCalls();
    SplitRun r = Split(src.zip, src.dir.file("set.zip"), [](TArchiveSplitter&) {});
    EXPECT_EQ(telvo::test::UmaskCalls(), 0);
    ::umask(was);
    ASSERT_EQ(r.made, 5);
    for (const auto& v : r.volumes) EXPECT_EQ(fs::status(v).permissions(), fs::perms(0640)) << v;
}

// The source beside an earlier set of the target's name that Info-ZIP made
// of oldFiles files (none for 0), and the volumes a split of the source
// into parts of partKB makes, from a run in another folder.
struct OverOldSet : Source {
    std::string target = dir.file("set.zip");
    int64_t partKB;
    std::map<std::string, Bytes> before;          // every file of the folder
    std::map<std::string, Bytes> oldSet, newSet;  // volumes by name
    std::vector<std::string> oldEntries;
    explicit OverOldSet(int oldFiles = 3, int64_t partKB = 64) : Source(3, 100000), partKB(partKB) {
        fs::create_directories(dir.file("old"));
        std::vector<std::string> argv = {"zip", "-q", "-0", "-s", "64k", target};
        for (int i = 0; i < oldFiles; ++i) {
            oldEntries.push_back("o" + std::to_string(i));
            WriteFileBytes(dir.file("old/" + oldEntries.back()), RandomBytes(60000, uint32_t(9 + i)));
            argv.push_back(oldEntries.back());
        }
        if (oldFiles > 0) {
            EXPECT_EQ(RunTool(argv, dir.file("old")), 0);
        }
        before = Tree(dir.path());
        for (const auto& [name, bytes] : before)
            if (name.find('/') == std::string::npos && name != "src.zip") oldSet[name] = bytes;
        TempDir ref;
        fs::copy_file(zip, ref.file("src.zip"));
        SplitRun r = Split(ref.file("src.zip"), ref.file("set.zip"), [&](TArchiveSplitter& s) { s.PartSize = partKB; });
        EXPECT_TRUE(r.errors.empty());
        for (const auto& v : r.volumes) newSet[fs::path(v).filename().string()] = ReadFileBytes(v);
        EXPECT_EQ(RunTool({"7z", "t", ref.file("set.zip")}), 0);
    }
    SplitRun Run() {
        return Split(zip, target, [this](TArchiveSplitter& s) {
            s.PartSize = partKB;
            s.OnFileExists = [](const std::string&, bool& o) { o = true; };
            s.OnSplitDeleteVolume = [](const std::string&, bool& bin) { bin = false; };
        });
    }
    std::set<std::string> Names() const { return NamesIn(dir.path()); }
    // The folder as it was before any run.
    void Reset() {
        for (const auto& n : Names())
            if (n != "in" && n != "old" && n != "src.zip" && !oldSet.count(n)) fs::remove_all(dir.file(n));
        for (const auto& [name, bytes] : oldSet) WriteFileBytes(dir.file(name), bytes);
    }
    // "old" or "new" when the folder holds that set, whole, and nothing of
    // the other one or of a run; else what it holds.
    std::string State() const {
        std::map<std::string, Bytes> now;
        // Folders are the test's own (and a user's, where a case puts one).
        for (const auto& n : Names())
            if (n != "src.zip" && !fs::is_directory(dir.file(n)))
                now[n] = fs::is_regular_file(dir.file(n)) ? ReadFileBytes(dir.file(n)) : Bytes{};
        if (now == oldSet) return "old";
        if (now == newSet) return "new";
        std::string what = "mixed:";
        for (const auto& [name, bytes] : now)
            what += " " + name +
                    (oldSet.count(name) && oldSet.at(name) == bytes   ? "(old)"
                     : newSet.count(name) && newSet.at(name) == bytes ? "(new)"
                                                                      : "(?)");
        return what;
    }
    // Our lister read the set the folder holds, old or new.
    void ExpectListed(const std::string& state, const std::string& where) const {
        ExpectListing(ListArchive(target), state, where);
    }
    void ExpectListing(const Listing& l, const std::string& state, const std::string& where) const {
        std::vector<std::string> names;
        for (const auto& e : l.Entries) names.push_back(e.Name);
        const std::vector<std::string> want =
            state == "new" ? std::vector<std::string>{"f0.bin", "f1.bin", "f2.bin"} : oldEntries;
        EXPECT_EQ(names, want) << where;
        EXPECT_TRUE(l.Errors.empty()) << where;
    }
};

TEST(ArchiveSplitter, AFailureWhileTheSetTakesItsNamesKeepsTheOldSetWhole) {
    using namespace telvo::test;
    struct Case {
        const char* what;
        std::function<void(OverOldSet&)> setup;
    } cases[] = {
        {"a folder named like a new volume", [](OverOldSet& f) { fs::create_directory(f.dir.file("set.z04")); }},
        {"every rename onto an old volume's name", [](OverOldSet&) { FailRenamesOnto("set.z02", EIO, 0, 1000); }},
        {"every rename onto a name the old set lacks", [](OverOldSet&) { FailRenamesOnto("set.z03", EIO, 0, 1000); }},
        {"every rename onto the last volume's name", [](OverOldSet&) { FailRenamesOnto("set.zip", EIO, 0, 1000); }},
        {"every rename of the first volume", [](OverOldSet&) { FailRenamesOf("set.z01", EPERM, 0, 1000); }},
        {"no hard links, an old volume that cannot move aside",
         [](OverOldSet&) {
             FailLinks(EPERM);
             FailRenamesOf("set.z01", EIO);
         }},
        {"no hard links, placing an old volume's name",
         [](OverOldSet&) {
             FailLinks(EPERM);
             FailRenamesOnto("set.z02", EIO);
         }},
        {"no hard links, placing the last volume",
         [](OverOldSet&) {
             FailLinks(EPERM);
             FailRenamesOnto("set.zip", EIO);
         }},
    };
    for (const auto& c : cases) {
        OverOldSet f;
        c.setup(f);
        const std::set<std::string> names = f.Names();
        SplitRun r = f.Run();
        DisarmFaults();
        EXPECT_EQ(r.made, 0) << c.what;
        EXPECT_EQ(r.errors, std::vector<int>{msg::ErrorWriting}) << c.what;
        EXPECT_TRUE(r.volumes.empty()) << c.what;
        // The old set byte for byte, and nothing beside it: no new volume,
        // no file of the run.
        EXPECT_EQ(f.State(), "old") << c.what;
        EXPECT_TRUE(Tree(f.dir.path()) == f.before) << c.what;
        EXPECT_EQ(f.Names(), names) << c.what;
        EXPECT_EQ(RunTool({"7z", "t", f.target}), 0) << c.what;
    }
}

// Without hard links an old volume moves aside while its name takes the
// new one; when that name then takes nothing at all, the next opening of
// the set puts the old volume back.
TEST(ArchiveSplitter, AnOldVolumeThatCannotGoBackIsPutBackByTheNextOpening) {
    using namespace telvo::test;
    OverOldSet f;
    FailLinks(EPERM);
    FailRenamesOnto("set.z02", EIO, 0, 1000);
    SplitRun r = f.Run();
    EXPECT_EQ(r.made, 0);
    EXPECT_EQ(r.errors, std::vector<int>{msg::ErrorWriting});
    EXPECT_FALSE(fs::exists(f.dir.file("set.z02")));
    // A split meanwhile finds the set broken and leaves it as it is.
    SplitRun again = f.Run();
    EXPECT_EQ(again.made, 0);
    EXPECT_EQ(again.errors, std::vector<int>{msg::ErrorWriting});
    EXPECT_FALSE(fs::exists(f.dir.file("set.z02")));
    DisarmFaults();
    f.ExpectListed("old", "the opening after");
    EXPECT_EQ(f.State(), "old");
}

// Runs the split of f in a child process killed at step: 0 inside the
// journal's write that commits the new set, n at the nth rename, link or
// unlink. Answers what the kill hit, or "" when the run ended by itself
// (its exit code in code).
std::string RunKilledAt(OverOldSet& f, int step, int& code) {
    const telvo::test::ChildEnd end = telvo::test::RunInChild([&] {
        if (step == 0)
            telvo::test::KillInsidePwrite(1);
        else
            telvo::test::KillAtNameChange(step);
        return f.Run().made > 0 ? 0 : 1;
    });
    if (!end.started) return "no child";
    if (end.exitCode >= 0) {
        code = end.exitCode;
        return "";
    }
    return end.killed && !end.report.empty() ? end.report : "a crash";
}

// A kill at each step of a split over an earlier set (inside the write of
// the record that commits it, then at every rename, link and unlink): the
// next opening of the set, or the next split, finds the old set or the new
// one, whole and byte for byte, and nothing else beside it. The old set is
// Info-ZIP's own; the new one 7-Zip tested in another folder.
TEST(ArchiveSplitter, AKillAtAnyStepIsFinishedOrSweptByTheNextOpeningOrSplit) {
    struct Case {
        const char* what;
        int oldFiles;
        int64_t partKB;
    } cases[] = {
        {"over a shorter set", 3, 64},
        {"over a longer set", 8, 128},
        {"where there was none", 0, 64},
    };
    for (const Case& c : cases) {
        OverOldSet f(c.oldFiles, c.partKB);
        for (const bool thenSplit : {false, true}) {
            int kills = 0;
            std::set<std::string> states;
            for (int step = 0; step < 100; ++step) {
                f.Reset();
                int code = -1;
                const std::string hit = RunKilledAt(f, step, code);
                const std::string where = std::string(c.what) + (thenSplit ? ", then a split" : ", then an opening") +
                                          ", killed at " + hit;
                if (hit.empty()) {
                    EXPECT_EQ(code, 0) << where;
                    EXPECT_EQ(f.State(), "new") << where;
                    if (step > 0) break;
                    ADD_FAILURE() << c.what << ": the run wrote no record that commits the set";
                    continue;
                }
                ++kills;
                if (thenSplit) {
                    SplitRun r = f.Run();
                    EXPECT_EQ(r.made, int(f.newSet.size())) << where;
                    EXPECT_TRUE(r.errors.empty()) << where;
                    EXPECT_EQ(f.State(), "new") << where;
                    continue;
                }
                const Listing opened = ListArchive(f.target);
                const std::string state = f.State();
                EXPECT_TRUE(state == "old" || state == "new") << where << ": " << state;
                if (c.oldFiles > 0 || state == "new") f.ExpectListing(opened, state, where);
                states.insert(state);
            }
            EXPECT_GT(kills, 6) << c.what;
            if (!thenSplit) {
                EXPECT_EQ(states, (std::set<std::string>{"old", "new"})) << c.what;
            }
        }
    }
}

// A second split of the set, or an opening of it, while a split runs
// leaves the running one's files alone.
TEST(ArchiveSplitter, ARunningSplitHoldsTheSet) {
    OverOldSet f;
    const std::string first = f.dir.file(".set.zip.split~1");
    bool asked = false;
    SplitRun r = Split(f.zip, f.target, [&](TArchiveSplitter& s) {
        s.OnFileExists = [](const std::string&, bool& o) { o = true; };
        s.OnProgress = [&](uint8_t, uint8_t) {
            if (asked || !fs::exists(first)) return;
            asked = true;
            SplitRun other = f.Run();
            EXPECT_EQ(other.made, 0);
            EXPECT_EQ(other.errors, std::vector<int>{msg::NotAccessible});
            f.ExpectListed("old", "opened while a split runs");
            EXPECT_TRUE(fs::exists(first));
        };
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(r.made, 5);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(f.State(), "new");
}

TEST(ArchiveSplitter, MissingLocalHeaderLeavesNoSet) {
    Source src;
    Bytes data = ReadFileBytes(src.zip);
    // The third entry's local header signature.
    Listing l = ListArchive(src.zip);
    ASSERT_GE(l.Entries.size(), 3u);
    data[size_t(l.Entries[2].Offset)] ^= 0xFF;
    WriteFileBytes(src.zip, data);
    const std::string target = src.dir.file("set.zip");
    SplitRun r = Split(src.zip, target, [](TArchiveSplitter&) {});
    EXPECT_EQ(r.made, 0);
    EXPECT_EQ(r.errors, std::vector<int>{msg::BadFileHeader});
    EXPECT_EQ(ReadFileBytes(src.zip), data);
    for (const auto& e : fs::directory_iterator(src.dir.path()))
        EXPECT_TRUE(e.is_directory() || e.path() == src.zip) << e.path();
}

TEST(ArchiveSplitter, Zip64RecordsAreRewrittenPerVolume) {
    TempDir dir;
    WriteFileBytes(dir.file("a"), RandomBytes(300000, 5));
    WriteFileBytes(dir.file("b"), RandomBytes(300000, 6));
    // -fz: zip64 fields and end records although nothing needs them.
    ASSERT_EQ(RunTool({"zip", "-q", "-0", "-fz", "z64.zip", "a", "b"}, dir.path()), 0);
    SplitRun r = Split(dir.file("z64.zip"), dir.file("set.zip"), [](TArchiveSplitter&) {});
    ASSERT_TRUE(r.errors.empty());
    ASSERT_GE(r.made, 10);
    const Bytes last = ReadFileBytes(dir.file("set.zip"));
    bool found64 = false;
    for (size_t i = 0; i + 4 <= last.size(); ++i) found64 |= GetLE32(&last[i]) == END64_SIG;
    EXPECT_TRUE(found64);
    EXPECT_EQ(RunTool({"7z", "t", dir.file("set.zip")}), 0);
    EXPECT_EQ(Extract(dir.file("set.zip"), dir.file("out")), 2);
    EXPECT_EQ(ReadFileBytes(dir.file("out/b")), RandomBytes(300000, 6));
}

TEST(ArchiveSplitter, CraftedSourcesFailCleanly) {
    Source src(3, 100000);
    const Bytes good = ReadFileBytes(src.zip);
    size_t endAt = good.size() - 22 - 11;  // the end record, before the comment
    ASSERT_EQ(GetLE32(&good[endAt]), END_SIG);
    const size_t cdAt = GetLE32(&good[endAt + 16]);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> craft;
    } cases[] = {
        {"directory larger than the file", [&](Bytes& b) { PutLE32(&b[endAt + 12], 0x7FFFFFF0u); }},
        {"name running past the directory", [&](Bytes& b) { PutLE16(&b[cdAt + 28], 0xFFFF); }},
        {"local offset past the end", [&](Bytes& b) { PutLE32(&b[cdAt + 42], 0x7FFFFFF0u); }},
        {"packed size past the end", [&](Bytes& b) { PutLE32(&b[cdAt + 20], 0x7FFFFFF0u); }},
        {"truncated data", [&](Bytes& b) { b.erase(b.begin() + 150000, b.begin() + 250000); }},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.craft(b);
        WriteFileBytes(src.zip, b);
        SplitRun r = Split(src.zip, src.dir.file("set.zip"), [](TArchiveSplitter&) {});
        EXPECT_EQ(r.made, 0) << c.what;
        EXPECT_FALSE(r.errors.empty()) << c.what;
        EXPECT_FALSE(fs::exists(src.dir.file("set.zip"))) << c.what;
        EXPECT_FALSE(fs::exists(src.dir.file("set.z01"))) << c.what;
        for (const auto& e : fs::directory_iterator(src.dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << c.what << " " << e.path();
        fs::remove(src.dir.file("set.zip"));
        for (int i = 1; i < 20; ++i) fs::remove(SplitVolumeName(i, src.dir.file("set.zip")));
    }
}

TEST(ZipSplitter, SplitsOnlyWhenAskedAndTheOutputIsLarger) {
    Source src;
    const std::string target = src.dir.file("out.zip");
    auto write = [&](TPartType type, bool withBegin, const std::string& name = {},
                     TCompressionMethod method = cmTempFile) {
        TZipSplitter z;
        z.SetArchiveFile(name.empty() ? target : name);
        z.CompressionMethod = method;
        z.SetArcType(atZip);
        EXPECT_EQ(z.ArcType, atZipMV);
        z.FileSpec = {src.dir.file("in") + "/*"};
        z.DeflateType = dtDeflateS;
        z.SetPartType(type);
        z.SetCustomSizeType(stKB);
        z.SetPartSize(256);
        // An earlier set is read across its volumes.
        z.OnNextVolume = [](std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
        if (withBegin) z.OnSplitBegin = [](const std::string&, const std::string&, bool&) {};
        std::vector<int> errors;
        z.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { errors.push_back(c); };
        EXPECT_GT(z.Compress(), 0);
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? 0 : errors[0]);
    };
    write(ptOtherSize, false);
    EXPECT_FALSE(fs::exists(src.dir.file("out.z01")));
    EXPECT_EQ(RunTool({"unzip", "-tqq", target}), 0);
    fs::remove(target);

    write(ptFloppy_144mb, true);  // 1.2 MB of output fits one part
    EXPECT_FALSE(fs::exists(src.dir.file("out.z01")));
    EXPECT_EQ(RunTool({"unzip", "-tqq", target}), 0);
    fs::remove(target);

    write(ptOtherSize, true);
    EXPECT_TRUE(fs::exists(src.dir.file("out.z04")));
    EXPECT_EQ(RunTool({"7z", "t", target}), 0);
    EXPECT_EQ(Extract(target, src.dir.file("x")), 6);

    // The same from an output kept in memory.
    const std::string mem = src.dir.file("mem.zip");
    write(ptOtherSize, true, mem, cmInMemory);
    EXPECT_TRUE(fs::exists(src.dir.file("mem.z04")));
    EXPECT_EQ(RunTool({"7z", "t", mem}), 0);

    // No split over the old set: only the new archive is left.
    WriteFileBytes(src.dir.file("in/new.bin"), RandomBytes(1000, 99));
    write(ptNoSplit, true);
    EXPECT_FALSE(fs::exists(src.dir.file("out.z01")));
    EXPECT_FALSE(fs::exists(src.dir.file("out.z02")));
    EXPECT_EQ(RunTool({"unzip", "-tqq", target}), 0);
    EXPECT_EQ(ListArchive(target).Entries.size(), 7u);
}

}  // namespace splitter_test
}  // namespace telvo::arc::test
