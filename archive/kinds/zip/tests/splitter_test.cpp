#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    // No temporary volume is left beside the set.
    for (const auto& e : fs::directory_iterator(src.dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".split", 0), std::string::npos);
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
    EXPECT_FALSE(fs::exists(src.dir.file("set.z01")));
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
        EXPECT_EQ(name.rfind(".split", 0), std::string::npos) << name;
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

// The source beside an earlier three-volume set of the target's name that
// Info-ZIP made; the new set has five volumes.
struct OverOldSet : Source {
    std::string target = dir.file("set.zip");
    std::map<std::string, Bytes> before;  // every file of the folder
    OverOldSet() : Source(3, 100000) {
        fs::create_directories(dir.file("old"));
        for (const char* n : {"a", "b", "c"}) WriteFileBytes(dir.file(std::string("old/") + n), RandomBytes(60000, 9));
        EXPECT_EQ(RunTool({"zip", "-q", "-0", "-s", "64k", target, "a", "b", "c"}, dir.file("old")), 0);
        EXPECT_TRUE(fs::exists(dir.file("set.z02")));
        before = Tree(dir.path());
    }
    SplitRun Run() {
        return Split(zip, target, [](TArchiveSplitter& s) {
            s.OnFileExists = [](const std::string&, bool& o) { o = true; };
        });
    }
    std::set<std::string> Names() const {
        std::set<std::string> v;
        for (const auto& e : fs::directory_iterator(dir.path())) v.insert(e.path().filename().string());
        return v;
    }
};

TEST(ArchiveSplitter, AFailureWhileTheSetTakesItsNamesKeepsTheOldSetWhole) {
    struct Case {
        const char* what;
        std::function<void(OverOldSet&)> setup;
    } cases[] = {
        {"a folder named like a new volume", [](OverOldSet& f) { fs::create_directory(f.dir.file("set.z04")); }},
        {"an old last volume that cannot be moved", [](OverOldSet&) { telvo::test::FailRenamesOf("set.zip", EPERM, 0, 1000); }},
        {"an old volume that cannot be moved aside", [](OverOldSet&) { telvo::test::FailRenamesOf("set.z01", EIO); }},
        {"placing a new volume over an old one", [](OverOldSet&) { telvo::test::FailRenamesOf("set.z02", EIO, 1); }},
        {"placing a volume the old set lacks", [](OverOldSet&) { telvo::test::FailRenamesOf("set.z03", EIO); }},
        {"placing the last volume", [](OverOldSet&) { telvo::test::FailRenamesOf("set.zip", EIO, 1); }},
    };
    for (const auto& c : cases) {
        OverOldSet f;
        c.setup(f);
        const std::set<std::string> names = f.Names();
        SplitRun r = f.Run();
        telvo::test::DisarmFaults();
        EXPECT_EQ(r.made, 0) << c.what;
        EXPECT_EQ(r.errors, std::vector<int>{msg::ErrorWriting}) << c.what;
        EXPECT_TRUE(r.volumes.empty()) << c.what;
        // The old set byte for byte, and nothing beside it: no new volume,
        // no temporary.
        EXPECT_EQ(Tree(f.dir.path()), f.before) << c.what;
        EXPECT_EQ(f.Names(), names) << c.what;
        EXPECT_EQ(RunTool({"7z", "t", f.target}), 0) << c.what;
    }
}

// A kill before each rename of the run: whatever is left under the set's
// name is a whole set, never new volumes under an old last one.
TEST(ArchiveSplitter, AKillWhileTheSetTakesItsNamesNeverLeavesAMixedSet) {
    int kills = 0;
    for (int nth = 1;; ++nth) {
        OverOldSet f;
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            telvo::test::KillAtRename(nth);
            _exit(f.Run().made > 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(RunTool({"7z", "t", f.target}), 0);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++kills;
        if (!fs::exists(f.target)) continue;  // between the sets
        EXPECT_EQ(RunTool({"7z", "t", f.target}), 0) << "killed at rename " << nth;
        const auto now = Tree(f.dir.path());
        bool old = true;
        for (const char* n : {"set.z01", "set.z02", "set.zip"}) old = old && now.count(n) && now.at(n) == f.before.at(n);
        EXPECT_TRUE(old || TArchiveSplitter::LastDiskOf(f.target) > 2) << "killed at rename " << nth;
    }
    EXPECT_GT(kills, 3);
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
            EXPECT_EQ(e.path().filename().string().rfind(".split", 0), std::string::npos) << c.what;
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
