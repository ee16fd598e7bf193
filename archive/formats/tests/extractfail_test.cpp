// Extraction onto a disk that fills up or fails: the entry that could not
// be written leaves nothing of itself, an older file of its name stays as
// it was, only whole files are counted, and a full disk is called so. An
// extraction killed while it puts its files in place leaves nothing the
// next one keeps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/engine/messages.h"
#include "archive/kinds/ace/ace.h"
#include "archive/kinds/ace/tests/acewriter.h"
#include "archive/kinds/arc/arc.h"
#include "archive/kinds/arj/arj.h"
#include "archive/kinds/bh/bh.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/gzip/ungzip.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zoo/tests/zoowriter.h"
#include "archive/kinds/zoo/zoo.h"
#include "common/tests/own_mounts.h"
#include "common/tests/syscall_faults.h"
#include "fixtures.h"
#include "fusemedium.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace extractfail_test {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Pair;

// What the archives hold: a small file that fits and a big one that does not.
const Bytes& Small() {
    static const Bytes b = SampleData(1500, 3);
    return b;
}
const Bytes& Big() {
    static const Bytes b = SampleData(400000, 4);
    return b;
}
// The room the target has left: the small file fits, the big one not.
constexpr int64_t kRoom = 100000;

struct Sources {
    TempDir d;
    Sources() {
        fs::create_directories(d.file("src"));
        WriteFileBytes(d.file("src/small.txt"), Small());
        WriteFileBytes(d.file("src/big.bin"), Big());
    }
    std::string Src() const { return d.file("src"); }
};

using Extract = std::function<ExtractOutcome(const std::string& archive, const std::string& target)>;

template <class T>
Extract Extractor(std::function<void(T&)> configure = {}) {
    return [configure](const std::string& archive, const std::string& target) {
        return RunExtractor<T>(archive, target, false, false, [&](T& u) {
            u.ConfirmOverwrites = false;
            u.OverwriteMode = omOverwrite;
            if (configure) configure(u);
        });
    };
}

void ArcEntry(Builder& b, const std::string& name, const Bytes& data) {
    b.u8(0x1A).u8(2).fixed(name, 13).u32(uint32_t(data.size())).u16(0x5A21).u16(0x6000);
    b.u16(UpdateCrc16(0, data.data(), long(data.size()))).u32(uint32_t(data.size())).bytes(data);
}

struct Kind {
    const char* name;
    std::function<std::string(const Sources&)> make;  // the archive's path
    Extract extract;
    bool holdsSmall = true;  // else "big.bin" alone
};

std::vector<Kind> Kinds() {
    const auto tool = MadeByTool<Sources>;
    auto piped = [](std::vector<std::string> argv, const std::string& archive) {
        return [argv, archive](const Sources& s) {
            EXPECT_EQ(RunToFile(argv, s.d.file(archive), s.Src()), 0) << argv[0];
            return s.d.file(archive);
        };
    };
    auto ours = [](auto writer, const std::string& archive) {
        return [writer, archive](const Sources& s) {
            auto w = writer();
            w->SetArchiveFile(s.d.file(archive));
            w->FileSpec = {s.d.file("src/small.txt"), s.d.file("src/big.bin")};
            EXPECT_EQ(w->Compress(), 2) << archive;
            return s.d.file(archive);
        };
    };
    return {
        {"zip", tool({"zip", "-q", "@", "small.txt", "big.bin"}, "a.zip"), Extractor<TUnZip>()},
        {"zip stored", tool({"zip", "-q0", "@", "small.txt", "big.bin"}, "a.zip"), Extractor<TUnZip>()},
        {"tar", tool({"tar", "-cf", "@", "small.txt", "big.bin"}, "a.tar"), Extractor<TUnTar>()},
        {"tar.gz", tool({"tar", "-czf", "@", "small.txt", "big.bin"}, "a.tgz"),
         Extractor<TUnGZip>([](TUnGZip& u) {
             u.OnNestedTarFile = [](const std::string&, bool& yes) { yes = true; };
         })},
        {"gzip", piped({"gzip", "-c", "big.bin"}, "big.bin.gz"), Extractor<TUnGZip>(), false},
        {".Z", piped({"compress", "-c", "big.bin"}, "big.bin.Z"), Extractor<TUnGZip>(), false},
        {"UU", piped({"uuencode", "big.bin", "big.bin"}, "big.uue"), Extractor<TUUDecode>(), false},
        {"ARJ", tool({"arj", "a", "-y", "@", "small.txt", "big.bin"}, "a.arj"), Extractor<TUnARJ>()},
        {"ARC",
         [](const Sources& s) {
             Builder b;
             ArcEntry(b, "small.txt", Small());
             ArcEntry(b, "big.bin", Big());
             b.u8(0x1A).u8(0);
             WriteFileBytes(s.d.file("a.arc"), b.b);
             return s.d.file("a.arc");
         },
         Extractor<TUnArc>()},
        {"CAB", tool({"gcab", "-cz", "@", "small.txt", "big.bin"}, "a.cab"), Extractor<TUnCab>()},
        {"RAR",
         [](const Sources& s) {
             TestRar4 w;
             w.Entries = {RarFile("small.txt", Small()), RarFile("big.bin", Big())};
             WriteFileBytes(s.d.file("a.rar"), w.Build()[0]);
             return s.d.file("a.rar");
         },
         Extractor<TUnRar>()},
        {"LHA", ours([] { return std::make_unique<TLha>(); }, "a.lzh"), Extractor<TUnLha>()},
        {"BH", ours([] { return std::make_unique<TBlakHole>(); }, "a.bh"), Extractor<TUnBh>()},
        {"ZOO",
         [](const Sources& s) {
             WriteFileBytes(s.d.file("a.zoo"), BuildZoo({{"small.txt", Small()}, {"big.bin", Big()}}));
             return s.d.file("a.zoo");
         },
         Extractor<TUnZoo>()},
        {"ACE",
         [](const Sources& s) {
             acetest::Archive a;
             a.Entries = {acetest::File("small.txt", Small()), acetest::File("big.bin", Big())};
             return a.Write(s.d.file("a")).front();
         },
         Extractor<TUnACE>()},
    };
}

// Each kind onto a target that fills up (or fails) inside "big.bin", over
// an older "big.bin" and into an empty folder, with the small file first.
TEST(ExtractionWriteFailure, TheEntryThatCannotBeWrittenLeavesNothingAndIsNotCounted) {
    const Bytes old = RandomBytes(3000, 9);
    const struct timespec oldTime[2] = {{978350400, 0}, {978350400, 0}};  // 2001-01-01
    const struct {
        const char* name;
        int err;
        int report;
    } failures[] = {{"a full disk", ENOSPC, msg::DiskFull}, {"a failing disk", EIO, msg::ErrorWriting}};
    for (const Kind& k : Kinds()) {
        Sources s;
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive)) << k.name;
        // The fixture itself, with room enough.
        const ExtractOutcome whole = k.extract(archive, s.d.file("whole"));
        ASSERT_EQ(ReadFileBytes(s.d.file("whole/big.bin")), Big()) << k.name;
        ASSERT_EQ(whole.Count, k.holdsSmall ? 2 : 1) << k.name;

        for (const auto& f : failures) {
            for (const bool overOld : {true, false}) {
                SCOPED_TRACE(std::string(k.name) + " onto " + f.name + (overOld ? " over an old file" : ""));
                const std::string target = s.d.file(std::string("t-") + std::to_string(f.err) + (overOld ? "o" : "n"));
                fs::create_directories(target);
                if (overOld) {
                    WriteFileBytes(target + "/big.bin", old);
                    ASSERT_EQ(::utimensat(AT_FDCWD, (target + "/big.bin").c_str(), oldTime, 0), 0);
                }
                ExtractOutcome r;
                {
                    telvo::test::WriteFault fault(target, f.err, kRoom);
                    r = k.extract(archive, target);
                    EXPECT_GT(fault.Failed(), 0);
                }
                EXPECT_THAT(r.Errors, Contains(f.report));
                std::map<std::string, Bytes> left = Tree(target);
                if (overOld) {
                    EXPECT_TRUE(left["big.bin"] == old) << "big.bin holds " << left["big.bin"].size() << " bytes";
                    struct stat st {};
                    ASSERT_EQ(::stat((target + "/big.bin").c_str(), &st), 0);
                    EXPECT_EQ(st.st_mtim.tv_sec, oldTime[1].tv_sec);
                } else {
                    EXPECT_EQ(left.count("big.bin"), 0u) << "a cut big.bin of " << left["big.bin"].size() << " bytes";
                }
                left.erase("big.bin");
                // Nothing else but the small file, whole, which alone counts.
                const bool smallWritten = left.count("small.txt") > 0;
                if (smallWritten) {
                    EXPECT_TRUE(left["small.txt"] == Small());
                    left.erase("small.txt");
                }
                for (const auto& [name, bytes] : left) ADD_FAILURE() << "left: " << name << ", " << bytes.size() << " bytes";
                EXPECT_EQ(r.Count, smallWritten ? 1 : 0);
            }
        }
    }
}

// Every report of a file that could not be made, written, put in place or
// closed carries the system's reason.
void ExpectEveryReasonGiven(const ExtractOutcome& r) {
    for (const auto& [code, extended] : r.Reports) {
        if (code == msg::ErrorCreating || code == msg::ErrorWriting || code == msg::ErrorClosing) {
            EXPECT_FALSE(extended.empty()) << "report " << code << " without the system's reason";
        }
    }
}

// A disk that fails inside "big.bin", and an older "big.bin" that the new
// one cannot take the place of: each kind says so in the system's words.
TEST(ExtractionWriteFailure, EveryKindGivesTheSystemsReason) {
    const Bytes old = RandomBytes(3000, 9);
    const std::string failed = std::strerror(EIO);
    for (const Kind& k : Kinds()) {
        Sources s;
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive)) << k.name;
        {
            SCOPED_TRACE(std::string(k.name) + " onto a failing disk");
            const std::string target = s.d.file("failing");
            fs::create_directories(target);
            ExtractOutcome r;
            {
                telvo::test::WriteFault fault(target, EIO, kRoom);
                r = k.extract(archive, target);
            }
            EXPECT_THAT(r.Reports, Contains(Pair(msg::ErrorWriting, failed)));
            ExpectEveryReasonGiven(r);
        }
        {
            SCOPED_TRACE(std::string(k.name) + " over a file it cannot take the place of");
            const std::string target = s.d.file("kept");
            fs::create_directories(target);
            WriteFileBytes(target + "/big.bin", old);
            telvo::test::FailRenamesOnto("big.bin", EIO, 0, 1000);
            const ExtractOutcome r = k.extract(archive, target);
            telvo::test::DisarmFaults();
            EXPECT_THAT(r.Reports, Contains(Pair(msg::ErrorWriting, failed)));
            EXPECT_TRUE(ReadFileBytes(target + "/big.bin") == old);
            ExpectEveryReasonGiven(r);
        }
    }
}

// A file system that could write a file's data only at its close (a
// network or FUSE one) and fails there: an older file of the name stays as
// it was, a new one is not kept, neither is counted, and the reason is the
// system's.
TEST(ExtractionWriteFailure, AFileWhoseCloseFailsTakesNoPlaceAndIsNotCounted) {
    const Bytes old = RandomBytes(3000, 9);
    for (const Kind& k : Kinds()) {
        Sources s;
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive)) << k.name;
        for (const bool overOld : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (overOld ? " over an old file" : ""));
            const std::string target = s.d.file(overOld ? "over" : "new");
            fs::create_directories(target);
            if (overOld) WriteFileBytes(target + "/big.bin", old);
            ExtractOutcome r;
            {
                telvo::test::CloseFault fault(target, EIO);
                r = k.extract(archive, target);
                EXPECT_GT(fault.Failed(), 0);
            }
            EXPECT_EQ(r.Count, 0);
            EXPECT_THAT(r.Reports, Contains(Pair(msg::ErrorWriting, std::string(std::strerror(EIO)))));
            EXPECT_THAT(r.Errors, ::testing::Not(Contains(msg::ErrorClosing)));
            const std::map<std::string, Bytes> left = Tree(target);
            if (overOld)
                EXPECT_EQ(left, (std::map<std::string, Bytes>{{"big.bin", old}}));
            else
                EXPECT_TRUE(left.empty()) << left.begin()->first << " was kept";
        }
    }
}

// Onto a read-only medium, into its top folder or a folder to be made
// there: each kind writes nothing and says the medium is read-only.
TEST(ExtractionWriteFailure, OntoAReadOnlyMediumEveryKindSaysWhy) {
    if (telvo::test::RanWithOwnMounts()) return;
    const std::string readOnly = std::strerror(EROFS);
    for (const Kind& k : Kinds()) {
        Sources s;
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive)) << k.name;
        telvo::test::OwnMount ro(s.d.file("ro"));
        ASSERT_TRUE(ro.Mounted());
        ro.MakeReadOnly();
        for (const std::string& target : {ro.Path(), ro.Path() + "/new"}) {
            SCOPED_TRACE(std::string(k.name) + " into " + target);
            const ExtractOutcome r = k.extract(archive, target);
            EXPECT_EQ(r.Count, 0);
            EXPECT_THAT(r.Reports, Contains(Pair(AnyOf(msg::ErrorCreating, msg::ErrorWriting), readOnly)));
            ExpectEveryReasonGiven(r);
            EXPECT_TRUE(fs::is_empty(ro.Path()));
        }
    }
}

// A hard link the medium has no room for (a tmpfs counts every name of a
// file against its inodes): the link is said not to be made, and why.
TEST(ExtractionWriteFailure, AHardLinkWithNoRoomSaysWhy) {
    if (telvo::test::RanWithOwnMounts()) return;
    TempDir d;
    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/a.txt"), Small());
    fs::create_hard_link(d.file("src/a.txt"), d.file("src/b.txt"));
    ASSERT_EQ(RunTool({"tar", "-cf", d.file("links.tar"), "a.txt", "b.txt"}, d.file("src")), 0);
    TestRar5 rar;
    TestRar5File a, b;
    a.Name = "a.txt";
    a.Data = Small();
    b.Name = "b.txt";
    b.Redirect = 4;
    b.Target = "a.txt";
    rar.Files = {a, b};
    WriteFileBytes(d.file("links.rar"), rar.Build());
    const struct {
        const char* name;
        std::string archive;
        Extract extract;
    } kinds[] = {{"tar", d.file("links.tar"), Extractor<TUnTar>()}, {"RAR", d.file("links.rar"), Extractor<TUnRar>()}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Room for the medium's top folder and one file.
        telvo::test::OwnMount full(d.file(std::string("full-") + k.name), "size=4m,nr_inodes=2");
        ASSERT_TRUE(full.Mounted());
        const ExtractOutcome r = k.extract(k.archive, full.Path());
        EXPECT_EQ(r.Count, 1);
        EXPECT_TRUE(ReadFileBytes(full.Path() + "/a.txt") == Small());
        EXPECT_FALSE(fs::exists(full.Path() + "/b.txt"));
        EXPECT_THAT(r.Reports, Contains(Pair(msg::ErrorCreating, std::string(std::strerror(ENOSPC)))));
        ExpectEveryReasonGiven(r);
    }
}

// A pipe given as the archive: no kind waits on it, and each says it is no
// regular file.
TEST(ExtractionOpenFailure, APipeAsTheArchiveIsSaidToBeNoRegularFile) {
    TempDir d;
    const std::string pipe = d.file("pipe.arc");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        ExtractOutcome r;
        ASSERT_TRUE(EndsWithoutWaitingOn(pipe, [&] { r = k.extract(pipe, d.file("out")); }));
        EXPECT_EQ(r.Count, 0);
        EXPECT_THAT(r.Reports, Contains(Pair(msg::ErrorOpening, std::string("Not a regular file"))));
        EXPECT_TRUE(fs::is_fifo(pipe));
    }
}

// Extracts in a child process killed at the nth rename, link or unlink, or
// right after it; what the kill hit, or "" when the child ended by itself.
std::string ExtractKilledAt(const Kind& k, const std::string& archive, const std::string& target, int nth,
                            bool after) {
    const telvo::test::ChildEnd end = telvo::test::RunInChild([&] {
        if (after)
            telvo::test::KillAfterNameChange(nth);
        else
            telvo::test::KillAtNameChange(nth);
        k.extract(archive, target);
        return 0;
    });
    if (!end.started) return "no child";
    if (end.exitCode == 0) return "";
    return end.killed && !end.report.empty() ? end.report : "a crash";
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Over older files, a kill at each rename, link and unlink in turn, and
// right after each: a file under an entry's name is the old one or the
// whole new one with the mode a whole extraction gives it, what lies
// beside them is a temporary, and the next extraction there leaves the
// archive's files and nothing else.
TEST(ExtractionKilled, LeavesNoHiddenCopyTheNextExtractionKeeps) {
    const Bytes old = RandomBytes(3000, 9);
    constexpr mode_t kOldMode = 0604;  // none an extraction gives
    for (const Kind& k : Kinds()) {
        Sources s;
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive)) << k.name;
        k.extract(archive, s.d.file("whole"));
        const std::map<std::string, Bytes> whole = Tree(s.d.file("whole"));
        ASSERT_EQ(whole.count("big.bin"), 1u) << k.name;
        std::map<std::string, mode_t> modes;
        for (const auto& [name, bytes] : whole) modes[name] = ModeOf(s.d.file("whole/" + name));
        const std::string target = s.d.file("target");
        for (const bool after : {false, true}) {
            int kills = 0;
            for (int nth = 1; nth < 40; ++nth) {
                fs::remove_all(target);
                fs::create_directories(target);
                for (const auto& [name, bytes] : whole) {
                    WriteFileBytes(target + "/" + name, old);
                    ASSERT_EQ(::chmod((target + "/" + name).c_str(), kOldMode), 0);
                }
                const std::string hit = ExtractKilledAt(k, archive, target, nth, after);
                const std::string where = std::string(k.name) + ", killed " + (after ? "after " : "at ") +
                                          (hit.empty() ? "nothing" : hit);
                if (hit.empty()) break;
                ++kills;
                for (const auto& e : fs::directory_iterator(target)) {
                    const std::string name = e.path().filename();
                    if (whole.count(name)) {
                        const Bytes now = ReadFileBytes(e.path());
                        if (now == old)
                            EXPECT_EQ(ModeOf(e.path()), kOldMode) << where << ": " << name;
                        else if (now == whole.at(name))
                            EXPECT_EQ(ModeOf(e.path()), modes.at(name)) << where << ": " << name;
                        else
                            ADD_FAILURE() << where << ": " << name << " is cut";
                        continue;
                    }
                    EXPECT_EQ(name.rfind(".arc", 0), 0u) << where << ": " << name << " is no temporary";
                }
                k.extract(archive, target);
                std::set<std::string> names, wanted;
                for (const auto& e : fs::directory_iterator(target)) names.insert(e.path().filename());
                for (const auto& [name, bytes] : whole) wanted.insert(name);
                EXPECT_EQ(names, wanted) << where;
                EXPECT_TRUE(Tree(target) == whole) << where;
                for (const auto& [name, mode] : modes)
                    EXPECT_EQ(ModeOf(target + "/" + name), mode) << where << ": " << name;
            }
            EXPECT_GT(kills, 0) << k.name;
        }
    }
}

// Over older files, with the name beside each file taken away right after
// it is made, as another run's sweep may take it before the rename: every
// file is still put in place whole, with its mode and date, and nothing
// else is left.
TEST(ExtractionBeside, ANameTakenBeforeTheRenameLosesNothing) {
    const Bytes old = RandomBytes(3000, 9);
    int taken = 0;
    for (const Kind& k : Kinds()) {
        Sources s;
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive)) << k.name;
        const ExtractOutcome first = k.extract(archive, s.d.file("whole"));
        const std::map<std::string, Bytes> whole = Tree(s.d.file("whole"));
        const std::string target = s.d.file("target");
        fs::create_directories(target);
        for (const auto& [name, bytes] : whole) WriteFileBytes(target + "/" + name, old);
        telvo::test::TakeLinksNamed(".arc", 1);
        const ExtractOutcome r = k.extract(archive, target);
        taken += telvo::test::LinksTaken();
        telvo::test::DisarmFaults();
        EXPECT_TRUE(r.Errors.empty()) << k.name << ": " << r.Errors.front();
        EXPECT_EQ(r.Count, first.Count) << k.name;
        EXPECT_TRUE(Tree(target) == whole) << k.name;
        for (const auto& [name, bytes] : whole) {
            struct stat made {}, now {};
            ASSERT_EQ(::stat(s.d.file("whole/" + name).c_str(), &made), 0);
            ASSERT_EQ(::stat((target + "/" + name).c_str(), &now), 0);
            EXPECT_EQ(now.st_mode, made.st_mode) << k.name << ": " << name;
            EXPECT_EQ(now.st_mtim.tv_sec, made.st_mtim.tv_sec) << k.name << ": " << name;
        }
    }
    EXPECT_GT(taken, 0);
}

// On a flash drive's file system, which keeps no mode to mark a temporary
// by, a run of each kind killed before it puts a file in place, in the
// target or a folder below it, leaves what the next extraction there
// removes; files of the user's that only look like temporaries stay.
void KilledOnMedium(FuseMedium::Kind medium) {
    Sources s;
    FuseMedium m(s.d.path(), medium);
    if (m.Path().empty()) GTEST_SKIP() << m.Why();
    const Bytes deep = SampleData(2500, 5);
    fs::create_directories(s.d.file("src/sub"));
    WriteFileBytes(s.d.file("src/sub/deep.txt"), deep);
    const std::vector<Kind> kinds = {
        {"zip", MadeByTool<Sources>({"zip", "-q", "-r", "@", "small.txt", "big.bin", "sub"}, "a.zip"),
         Extractor<TUnZip>()},
        {"tar", MadeByTool<Sources>({"tar", "-cf", "@", "small.txt", "big.bin", "sub"}, "a.tar"), Extractor<TUnTar>()},
        {"RAR",
         [&](const Sources& s) {
             TestRar4 w;
             w.Entries = {RarFile("small.txt", Small()), RarFile("big.bin", Big()), RarFile("sub/deep.txt", deep)};
             WriteFileBytes(s.d.file("a.rar"), w.Build()[0]);
             return s.d.file("a.rar");
         },
         Extractor<TUnRar>()},
        {"ACE",
         [&](const Sources& s) {
             acetest::Archive a;
             a.Entries = {acetest::File("small.txt", Small()), acetest::File("big.bin", Big()),
                          acetest::File("sub\\deep.txt", deep)};
             return a.Write(s.d.file("a")).front();
         },
         Extractor<TUnACE>()},
    };
    // The user's own: the length of an earlier build's temporaries, and of
    // ours without the characters that check the name.
    const std::map<std::string, Bytes> users = {{".arcAbCd12", {'u', '1'}}, {".arcAbCdEfGhIjKl", {'u', '2'}},
                                                {"sub/.arcAbCd12", {'u', '3'}}};
    for (const Kind& k : kinds) {
        const std::string archive = k.make(s);
        ASSERT_TRUE(fs::exists(archive)) << k.name;
        const std::string first = m.Path() + "/whole-" + k.name;
        k.extract(archive, first);
        const std::map<std::string, Bytes> whole = Tree(first);
        ASSERT_EQ(whole.size(), 3u) << k.name;
        std::map<std::string, Bytes> wanted = whole;
        wanted.insert(users.begin(), users.end());
        const std::string target = m.Path() + "/target";
        int kills = 0;
        for (int nth = 1; nth < 20; ++nth) {
            fs::remove_all(target);
            fs::create_directories(target + "/sub");
            for (const auto& [name, bytes] : whole) WriteFileBytes(target + "/" + name, RandomBytes(3000, 9));
            for (const auto& [name, bytes] : users) WriteFileBytes(target + "/" + name, bytes);
            const std::string hit = ExtractKilledAt(k, archive, target, nth, false);
            if (hit.empty()) break;
            ++kills;
            k.extract(archive, target);
            const std::map<std::string, Bytes> left = Tree(target);
            for (const auto& [name, bytes] : left)
                if (!wanted.count(name)) ADD_FAILURE() << k.name << ", killed at " << hit << ": " << name << " left";
            EXPECT_TRUE(left == wanted) << k.name << ", killed at " << hit;
        }
        EXPECT_GT(kills, 0) << k.name;
    }
}

TEST(ExtractionKilled, OnAFatDriveLeavesNothingTheNextExtractionKeeps) { KilledOnMedium(FuseMedium::Kind::Fat); }

TEST(ExtractionKilled, OnAnExFatDriveLeavesNothingTheNextExtractionKeeps) { KilledOnMedium(FuseMedium::Kind::ExFat); }

}  // namespace extractfail_test
}  // namespace telvo::arc::test
