// Symbolic and hard links stored in archives: made when they and what they
// name stay inside the target folder, refused by name otherwise, and never
// a way out for a later entry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "archive/engine/messages.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/zip/unzip.h"
#include "fixtures.h"
#include "archive/kinds/lha/tests/lhawriter.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "toolrun.h"

namespace telvo::arc::test {
namespace links_test {

namespace fs = std::filesystem;
using ::testing::Contains;

// Bytes of real/file in every hand-made archive; reading them through c2, dot, hin or a copy shows
// the path reached real/file and not some other file.
const Bytes kData = {'d', 'a', 't', 'a', '\n'};
const Bytes kPlain = {'p', 'l', 'a', 'i', 'n', '\n'};

// The entries every hand-made archive holds, in this order.
struct Link {
    // The stored link name, and the target text it holds, which is checked byte for byte after
    // extraction and listing.
    std::string name, target;
};
// Order matters: c1 must come before c2 and esc, which resolve through it. For example, esc =
// c1/../.. runs c1 -> real, .. -> target and .. -> box, so it ends outside the target.
const std::vector<Link> kLinks = {
    {"in", "real"},                 // inside
    {"inf", "real/file"},           // inside, to a file
    {"out", "../outside/x"},        // pointing out
    {"abs", "/etc"},                // absolute
    {"c1", "real"},                 // a chain: c2 -> c1 -> real
    {"c2", "c1"},
    {"esc", "c1/../.."},            // out through a link made earlier
    {"dot", "./real/../real/file"}, // inside the long way round
};
// The links expected on disk after extraction; out, abs and esc are the refused ones. dot counts
// as made because ./real/../real/file never leaves the target.
const std::set<std::string> kMade = {"in", "inf", "c1", "c2", "dot"};

// zip with Unix link entries, as Python's zipfile writes them (stored, or
// deflated).
std::string MakeZip(TempDir& d, bool deflated = false) {
    // Each link becomes one call to the script's link() helper, which gives it the link mode
    // 0o120777 and its target as data.
    std::string links;
    for (const auto& l : kLinks) links += "link('" + l.name + "','" + l.target + "')\n";
    EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                       std::string("import zipfile,sys\n"
                                   "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                   "C=") +
                           (deflated ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") +
                           "\n"
                           "def entry(n,mode,data):\n"
                           "  i=zipfile.ZipInfo(n);i.create_system=3;i.external_attr=mode<<16;i.compress_type=C\n"
                           "  z.writestr(i,data)\n"
                       "def link(n,t): entry(n,0o120777,t)\n"
                       "entry('real/',0o40755,'');entry('real/file',0o100644,'data\\n')\n" +
                           links + "entry('in/f.txt',0o100644,'evil\\n');entry('ok.txt',0o100644,'plain\\n')\nz.close()\n",
                       d.file("a.zip")}),
              0);
    return d.file("a.zip");
}

// tar as Python's tarfile writes it, with hard links in and out as well.
std::string MakeTar(TempDir& d) {
    // Each link becomes an add() call of type SYMTYPE whose linkname is the target.
    std::string links;
    for (const auto& l : kLinks) links += "add('" + l.name + "',tarfile.SYMTYPE,'" + l.target + "')\n";
    // After the symbolic links come hin, a hard link to real/file, and hout, a hard link whose
    // name leads out. Only kinds marked hard in the tests check these two.
    EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import tarfile,io,sys\n"
                       "t=tarfile.open(sys.argv[1],'w',format=tarfile.GNU_FORMAT)\n"
                       "def add(n,kind=tarfile.REGTYPE,link='',data=b''):\n"
                       "  i=tarfile.TarInfo(n);i.type=kind;i.linkname=link;i.size=len(data)\n"
                       "  t.addfile(i,io.BytesIO(data) if data else None)\n"
                       "add('real',tarfile.DIRTYPE);add('real/file',data=b'data\\n')\n" +
                           links +
                           "add('hin',tarfile.LNKTYPE,'real/file');add('hout',tarfile.LNKTYPE,'../outside/x')\n"
                           "add('in/f.txt',data=b'evil\\n');add('ok.txt',data=b'plain\\n')\nt.close()\n",
                       d.file("a.tar")}),
              0);
    return d.file("a.tar");
}

// LHA links as Unix LHA writes them: a "-lhd-" entry named "name|target".
std::string MakeLha(TempDir& d, int level) {
    // The folder entry and each link entry use type 'd' with no data. A link's target rides in its
    // name after "|".
    std::vector<LhaFile> files = {{"real", {}, 'd', level, "", {}, {}}};
    // Level 0 keeps the whole path in the name with a backslash. Higher levels give the folder
    // part separately, ending in "\xFF", and keep only the leaf as the name.
    files.push_back(level == 0 ? LhaFile{"real\\file", kData, '0', 0, "", {}, {}}
                               : LhaFile{"file", kData, '0', level, "real\xFF", {}, {}});
    for (const auto& l : kLinks) files.push_back({l.name + "|" + l.target, {}, 'd', level, "", {}, {}});
    // in/f.txt is split the same way as real/file at each level, so the later entry through "in"
    // is tested at every level.
    files.push_back(level == 0 ? LhaFile{"in\\f.txt", {'e', 'v', 'i', 'l'}, '0', 0, "", {}, {}}
                               : LhaFile{"f.txt", {'e', 'v', 'i', 'l'}, '0', level, "in\xFF", {}, {}});
    files.push_back({"ok.txt", kPlain, '0', level, "", {}, {}});
    // The level is part of the file name, so the three levels never overwrite one another in one
    // TempDir.
    const std::string path = d.file("a" + std::to_string(level) + ".lzh");
    WriteFileBytes(path, BuildLha(files));
    return path;
}

// RAR 4 keeps a Unix link's target as its data.
std::string MakeRar4(TempDir& d) {
    // Unlike MakeRar5, this archive has an explicit folder entry for real ahead of real/file.
    TestRar4 r;
    TestRarEntry real;
    real.Name = "real";
    real.Dir = true;
    r.Entries.push_back(real);
    r.Entries.push_back(RarFile("real/file", kData));
    // Each link is an ordinary file entry whose data is the target's bytes. Only the attribute
    // below sets it apart.
    for (const auto& l : kLinks) {
        TestRarEntry e = RarFile(l.name, Bytes(l.target.begin(), l.target.end()));
        // 0xA1FF equals 0o120777, the same mode MakeZip gives its links.
        e.Attr = 0xA1FF;
        r.Entries.push_back(e);
    }
    r.Entries.push_back(RarFile("in/f.txt", {'e', 'v', 'i', 'l'}));
    r.Entries.push_back(RarFile("ok.txt", kPlain));
    // Build returns a list and only its first element is written; these tests use a single archive
    // file.
    WriteFileBytes(d.file("a4.rar"), r.Build().front());
    return d.file("a4.rar");
}

// A RAR 5 entry with only name and data set. Callers set redirection, attributes, folder flag or
// date on the result.
TestRar5File Rar5File(const std::string& name, const Bytes& data) {
    TestRar5File f;
    f.Name = name;
    f.Data = data;
    return f;
}

// RAR 5 keeps it in a redirection record, hard links too.
std::string MakeRar5(TempDir& d) {
    // There is no folder entry here, so real exists only as the path of real/file.
    TestRar5 r;
    r.Files.push_back(Rar5File("real/file", kData));
    // Links carry no data: type 1 redirection holds the target, and the attribute marks the link
    // as MakeRar4's does.
    for (const auto& l : kLinks) {
        TestRar5File f = Rar5File(l.name, {});
        f.Attr = 0xA1FF;
        f.Redirect = 1;
        f.Target = l.target;
        r.Files.push_back(f);
    }
    TestRar5File hin = Rar5File("hin", {}), hout = Rar5File("hout", {});
    // Type 4 marks the pair as hard links, like the tar maker's hin and hout.
    hin.Redirect = hout.Redirect = 4;
    hin.Target = "real/file";
    hout.Target = "../outside/x";
    r.Files.push_back(hin);
    r.Files.push_back(hout);
    r.Files.push_back(Rar5File("in/f.txt", {'e', 'v', 'i', 'l'}));
    r.Files.push_back(Rar5File("ok.txt", kPlain));
    WriteFileBytes(d.file("a5.rar"), r.Build());
    return d.file("a5.rar");
}

// Runs extractor T on the archive into target with CreateStoredDirs and UseStoredDirs on. The
// checks look entries up by their stored paths, such as real/file and c2/file.
template <class T>
ExtractOutcome Extract(const std::string& archive, const std::string& target) {
    return RunExtractor<T>(archive, target, false, false, [](T& u) {
        u.CreateStoredDirs = true;
        u.UseStoredDirs = true;
    });
}

// Lists every path under root, relative to root. It enters skip itself but not what lies inside
// it. An empty skip matches no entry, so the whole tree is walked.
std::set<std::string> Walk(const std::string& root, const std::string& skip) {
    std::set<std::string> seen;
    // The iterator is built without follow_directory_symlink, so links to folders are listed and
    // not entered. A link pointing out cannot add outside paths to the set.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        seen.insert(it->path().lexically_relative(root).string());
        // disable_recursion_pending affects only the entry just reached. The snapshot before and
        // after extraction then records the target's name but ignores what extraction put in it.
        if (it->path() == fs::path(skip)) it.disable_recursion_pending();
    }
    return seen;
}

TEST(ArchiveLinks, MadeInsideTheTargetRefusedOtherwise) {
    struct Kind {
        std::string label;
        std::function<std::string(TempDir&)> make;
        std::function<ExtractOutcome(const std::string&, const std::string&)> extract;
        bool hard = false;
    };
    // Only tar and RAR 5 hold hin and hout, so only they set hard.
    const std::vector<Kind> kinds = {
        {"zip", [](TempDir& d) { return MakeZip(d); }, Extract<TUnZip>},
        {"tar", MakeTar, Extract<TUnTar>, true},
        {"LHA level 0", [](TempDir& d) { return MakeLha(d, 0); }, Extract<TUnLha>},
        {"LHA level 1", [](TempDir& d) { return MakeLha(d, 1); }, Extract<TUnLha>},
        {"LHA level 2", [](TempDir& d) { return MakeLha(d, 2); }, Extract<TUnLha>},
        {"RAR 4", MakeRar4, Extract<TUnRar>},
        {"RAR 5", MakeRar5, Extract<TUnRar>, true},
    };
    // Each kind gets a fresh TempDir and box, so what one extractor makes cannot affect the next.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        TempDir d;
        const std::string archive = k.make(d);
        const std::string box = d.file("box"), target = box + "/target";
        fs::create_directories(target);
        fs::create_directories(box + "/outside");
        WriteFileBytes(box + "/outside/x", kPlain);
        // outside/x is a sibling of target inside box, where out, esc, hout and copies with ../
        // targets would lead.
        const std::set<std::string> before = Walk(box, target);

        const ExtractOutcome r = k.extract(archive, target);
        // Nothing beside the target changed.
        EXPECT_EQ(Walk(box, target), before);
        // The contents are checked too: a write through a link could change outside/x without
        // changing the walked names.
        EXPECT_EQ(ReadFileBytes(box + "/outside/x"), kPlain);
        for (const auto& l : kLinks) {
            SCOPED_TRACE(l.name);
            // Made links must hold their stored target text unchanged. For example, dot stays
            // "./real/../real/file" and is not normalised.
            if (kMade.count(l.name)) {
                ASSERT_TRUE(fs::is_symlink(target + "/" + l.name));
                EXPECT_EQ(fs::read_symlink(target + "/" + l.name).string(), l.target);
            } else {
                // symlink_status is used so that a dangling link left behind still counts as
                // existing.
                EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/" + l.name)));
            }
        }
        // This reads through c2 -> c1 -> real. It shows the chain resolves inside and that
        // real/file holds kData.
        EXPECT_EQ(ReadFileBytes(target + "/c2/file"), kData);
        EXPECT_EQ(ReadFileBytes(target + "/dot"), kData);
        // The later entry through the link "in" was refused, not written into "real".
        EXPECT_EQ(Walk(target + "/real", ""), std::set<std::string>{"file"});
        // The refusals of out, abs, esc and in/f.txt are reported under this one code; Contains
        // does not pin their count.
        EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
        EXPECT_EQ(ReadFileBytes(target + "/ok.txt"), kPlain);
        if (k.hard) {
            // A count of 2 means hin became a second name of real/file and not a copy of it.
            EXPECT_EQ(fs::hard_link_count(target + "/real/file"), 2u);
            EXPECT_EQ(ReadFileBytes(target + "/hin"), kData);
            // hout names ../outside/x, which lies outside the target, so it is not made.
            EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/hout")));
        }
    }
}

// Listed, a link is a link with its target as stored, whether it would be
// made or refused; the files beside it are files.
TEST(ArchiveLinks, ListedAsLinksWithTheirTargets) {
    // Info-ZIP and bsdtar from links on disk.
    TempDir disk;
    // Real links on disk let two outside tools store links in their own way, as a comparison for
    // the hand-made archives.
    fs::create_directories(disk.file("src/real"));
    WriteFileBytes(disk.file("src/real/file"), kData);
    WriteFileBytes(disk.file("src/ok.txt"), kPlain);
    // Each link is made from its stored text exactly. out, abs and esc dangle or point away, and
    // zip -y and bsdtar store them anyway.
    for (const auto& l : kLinks) fs::create_symlink(l.target, disk.file("src/" + l.name));
    std::vector<std::string> names = {"real/file", "ok.txt"};
    for (const auto& l : kLinks) names.push_back(l.name);
    // zip's -y stores each link as a link instead of following it. bsdtar keeps links by default.
    std::vector<std::string> zipArgs = {"zip", "-q", "-y", disk.file("y.zip")}, tarArgs = {"bsdtar", "-cf", disk.file("b.tar")};
    zipArgs.insert(zipArgs.end(), names.begin(), names.end());
    tarArgs.insert(tarArgs.end(), names.begin(), names.end());
    ASSERT_EQ(RunTool(zipArgs, disk.file("src")), 0);
    ASSERT_EQ(RunTool(tarArgs, disk.file("src")), 0);

    struct Kind {
        std::string label;
        std::function<std::string(TempDir&)> make;
        bool hard = false;
    };
    // The first two kinds ignore their TempDir and return the archives built once above, captured
    // by reference.
    const std::vector<Kind> kinds = {
        {"zip by Info-ZIP", [&](TempDir&) { return disk.file("y.zip"); }},
        {"tar by bsdtar", [&](TempDir&) { return disk.file("b.tar"); }},
        {"zip, stored", [](TempDir& d) { return MakeZip(d); }},
        {"zip, deflated", [](TempDir& d) { return MakeZip(d, true); }},
        {"tar", MakeTar, true},
        {"LHA level 0", [](TempDir& d) { return MakeLha(d, 0); }},
        {"LHA level 1", [](TempDir& d) { return MakeLha(d, 1); }},
        {"LHA level 2", [](TempDir& d) { return MakeLha(d, 2); }},
        {"RAR 4", MakeRar4},
        {"RAR 5", MakeRar5, true},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        TempDir d;
        const Listing listed = ListArchive(k.make(d));
        // Listing must not report an error for any link, including the ones extraction refuses.
        EXPECT_TRUE(listed.Errors.empty());
        for (const auto& l : kLinks) {
            // Every link, made or refused on extraction, must show up with its target text exactly
            // as stored.
            const Listed* e = listed.Find(l.name);
            ASSERT_NE(e, nullptr) << l.name;
            EXPECT_TRUE(e->Link) << l.name;
            EXPECT_EQ(e->LinkTarget, l.target);
        }
        // Plain files must list with Link false and an empty LinkTarget, so a link flag cannot
        // leak onto its neighbours.
        for (const char* file : {"real/file", "ok.txt"}) {
            const Listed* e = listed.Find(file);
            ASSERT_NE(e, nullptr) << file;
            EXPECT_FALSE(e->Link) << file;
            EXPECT_EQ(e->LinkTarget, "") << file;
        }
        // Hard links are listed as links too, with their stored target, even hout, which leads
        // out.
        if (k.hard) {
            for (const auto& [name, target] : {std::pair<std::string, std::string>{"hin", "real/file"},
                                               {"hout", "../outside/x"}}) {
                const Listed* e = listed.Find(name);
                ASSERT_NE(e, nullptr) << name;
                EXPECT_TRUE(e->Link) << name;
                EXPECT_EQ(e->LinkTarget, target);
            }
        }
    }
}

// A RAR 5 junction is a link, its target as stored; a copy of an earlier
// file is made as a file and listed as one.
TEST(ArchiveLinks, Rar5JunctionsAreListedAsLinksAndFileCopiesAsFiles) {
    TestRar5File junction = Rar5File("j", {}), copy = Rar5File("copy.txt", {});
    junction.Redirect = 3;
    // The junction has redirection type 3 with flag 1 and the folder flag set, the same flag and
    // folder pairing used for folder links further down.
    junction.RedirectFlags = 1;
    junction.Dir = true;
    // The target is a Windows-style path string. The listing must pass it through unchanged.
    junction.Target = "\\??\\C:\\Users";
    copy.Redirect = 5;
    copy.Target = "real/file";
    TestRar5 w;
    w.Files = {Rar5File("real/file", kData), junction, copy};
    TempDir d;
    WriteFileBytes(d.file("j.rar"), w.Build());
    // ShowEmptyDirs is on so the junction, which is flagged as a folder, is not dropped from the
    // listing.
    const Listing listed = ListArchive(d.file("j.rar"), [](TArcLister& l) { l.ShowEmptyDirs = true; });
    const Listed* j = listed.Find("j");
    ASSERT_NE(j, nullptr);
    EXPECT_TRUE(j->Link);
    EXPECT_EQ(j->LinkTarget, "\\??\\C:\\Users");
    const Listed* c = listed.Find("copy.txt");
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Link);
}

// A copy of an earlier file is dated as its own entry says, as every file
// the archive holds is, not when it was made.
TEST(ArchiveLinks, Rar5FileCopiesKeepTheirStoredDate) {
    TestRar5File real = Rar5File("real/file", kData), copy = Rar5File("copy.txt", {});
    real.MTime = 1262304000;  // 2010-01-01
    copy.MTime = 1300000000;  // 2011-03-13
    copy.Redirect = 5;
    copy.Target = "real/file";
    TestRar5 w;
    w.Files = {real, copy};
    TempDir d;
    WriteFileBytes(d.file("c.rar"), w.Build());
    fs::create_directories(d.file("out"));
    // The copy record points back at real/file, which this run has just written, so it is made and
    // no error is reported.
    const ExtractOutcome r = Extract<TUnRar>(d.file("c.rar"), d.file("out"));
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(ReadFileBytes(d.file("out/copy.txt")), kData);
    struct stat st {};
    ASSERT_EQ(::stat(d.file("out/real/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1262304000);
    ASSERT_EQ(::stat(d.file("out/copy.txt").c_str(), &st), 0);
    // The copy gets its own entry's date, 1300000000, and not the 1262304000 of the file it was
    // copied from.
    EXPECT_EQ(st.st_mtime, 1300000000);
}

// A link stored under a name that ends in "/" lands as a file in the folder
// above: its target is resolved from there.
TEST(ArchiveLinks, ANameEndingInASlashIsResolvedWhereTheLinkLands) {
    TempDir d;
    // A level 0 LHA link entry whose name part "up/" ends in a slash.
    WriteFileBytes(d.file("a.lzh"), BuildLha({{"up/|../outside/x", {}, 'd', 0, "", {}, {}}}));
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import tarfile,sys\n"
                       "t=tarfile.open(sys.argv[1],'w',format=tarfile.GNU_FORMAT)\n"
                       "i=tarfile.TarInfo('up/');i.type=tarfile.SYMTYPE;i.linkname='../outside/x';t.addfile(i)\n"
                       "t.close()\n",
                       d.file("a.tar")}),
              0);
    using Run = ExtractOutcome (*)(const std::string&, const std::string&);
    for (const auto& [archive, extract] : {std::pair<std::string, Run>{d.file("a.lzh"), Extract<TUnLha>},
                                           std::pair<std::string, Run>{d.file("a.tar"), Extract<TUnTar>}}) {
        SCOPED_TRACE(archive);
        // Each archive gets its own box, named after the file's extension (box.lzh, box.tar). The
        // second run therefore cannot meet the first one's output.
        const std::string target = d.file("box" + fs::path(archive).extension().string() + "/target");
        fs::create_directories(target);
        const ExtractOutcome r = extract(archive, target);
        // "up/" lands as target/up. From target, ../outside/x resolves to box/outside/x, outside
        // the target, so the link is refused.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/up")));
        EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
    }
}

// RAR 5 stores a file met again as a copy record naming the earlier entry:
// made as a copy of a file this run wrote, never of one outside the target,
// one left there before or one not written yet, and never through a link.
TEST(ArchiveLinks, Rar5FileCopiesAreMadeFromFilesOfThisRunOnly) {
    // Each use builds a redirection type 5 record: a copy of the entry named by target.
    auto copyOf = [](const std::string& name, const std::string& target) {
        TestRar5File f = Rar5File(name, {});
        f.Redirect = 5;
        f.Target = target;
        return f;
    };
    TestRar5File link = Rar5File("in", {});
    link.Attr = 0xA1FF;
    link.Redirect = 1;
    link.Target = "real";
    TestRar5 w;
    w.Files = {Rar5File("real/file", kData),
               link,
               copyOf("copy.txt", "real/file"),
               copyOf("sub/again.txt", "copy.txt"),  // a copy of a copy
               copyOf("out.txt", "../outside/x"),
               copyOf("old.txt", "before.txt"),
               copyOf("early.txt", "late.txt"),
               copyOf("in/through.txt", "real/file"),
               copyOf("self.txt", "self.txt"),
               Rar5File("late.txt", kPlain)};
    TempDir d;
    WriteFileBytes(d.file("c.rar"), w.Build());
    const std::string box = d.file("box"), target = box + "/target";
    fs::create_directories(box + "/outside");
    WriteFileBytes(box + "/outside/x", kPlain);
    fs::create_directories(target);
    // before.txt is already in the target before extraction, so a copy of it tests the rule that
    // only files written by this run may be sources.
    WriteFileBytes(target + "/before.txt", kPlain);
    const std::set<std::string> before = Walk(box, target);

    const ExtractOutcome r = Extract<TUnRar>(d.file("c.rar"), target);
    EXPECT_EQ(Walk(box, target), before);
    EXPECT_EQ(ReadFileBytes(box + "/outside/x"), kPlain);
    EXPECT_EQ(ReadFileBytes(target + "/copy.txt"), kData);
    EXPECT_EQ(ReadFileBytes(target + "/sub/again.txt"), kData);
    // A copy, not a second name of the same file.
    EXPECT_EQ(fs::hard_link_count(target + "/copy.txt"), 1u);
    // real/file also keeps a single name, so neither file was hard-linked to the other.
    EXPECT_EQ(fs::hard_link_count(target + "/real/file"), 1u);
    // in/through.txt is not in this list. The check on real/ below shows it was not written
    // through the link.
    for (const char* refused : {"out.txt", "old.txt", "early.txt", "self.txt"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/" + refused))) << refused;
    // Only file may be in real/. A copy through "in" would have added through.txt there.
    EXPECT_EQ(Walk(target + "/real", ""), std::set<std::string>{"file"});
    EXPECT_EQ(ReadFileBytes(target + "/late.txt"), kPlain);
    EXPECT_EQ(ReadFileBytes(target + "/before.txt"), kPlain);
    EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
    // Each entry's verdict must pass just for the entries that were made, including the link "in"
    // itself. Every refused copy must fail.
    for (const auto& [name, pass] : r.Verdicts) {
        const std::string leaf = fs::path(name).filename();
        EXPECT_EQ(pass, leaf == "file" || leaf == "copy.txt" || leaf == "again.txt" || leaf == "late.txt" ||
                            leaf == "in")
            << name;
    }
}

// RAR 5 marks a link to a folder as a folder as well (the directory flag
// and the redirection's "target is a folder"): it is made as the link it is,
// like its neighbour to a file, and refused like it when it points out.
TEST(ArchiveLinks, Rar5LinksToFoldersAreMadeAsLinks) {
    // A folder link sets both the folder flag and redirection flag 1. A file link sets neither.
    auto link = [](const std::string& name, const std::string& target, bool folder) {
        TestRar5File f = Rar5File(name, {});
        f.Attr = 0xA1FF;
        f.Redirect = 1;
        f.RedirectFlags = folder ? 1 : 0;
        f.Dir = folder;
        f.Target = target;
        return f;
    };
    TestRar5File real = Rar5File("real", {});
    real.Dir = true;
    // 0x41ED equals 0o40755, the mode MakeZip gives its real/ folder entry.
    real.Attr = 0x41ED;
    TestRar5 w;
    w.Files = {real, Rar5File("real/file", kData), link("dlink", "real", true), link("flink", "real/file", false),
               link("dout", "../outside", true)};
    TempDir d;
    WriteFileBytes(d.file("l.rar"), w.Build());
    fs::create_directories(d.file("peer"));
    // bsdtar, run on the same archive, is the reference: it makes dlink as a link to "real". The
    // extractor under test must do the same.
    ASSERT_EQ(RunTool({"bsdtar", "-xf", d.file("l.rar")}, d.file("peer")), 0);
    ASSERT_TRUE(fs::is_symlink(d.file("peer/dlink")));
    EXPECT_EQ(fs::read_symlink(d.file("peer/dlink")).string(), "real");

    const std::string box = d.file("box"), target = box + "/target";
    fs::create_directories(box + "/outside");
    fs::create_directories(target);
    const std::set<std::string> before = Walk(box, target);
    // The box snapshot also shows that dout, which names ../outside, added nothing beside the
    // target.
    const ExtractOutcome r = Extract<TUnRar>(d.file("l.rar"), target);
    EXPECT_EQ(Walk(box, target), before);
    for (const auto& [name, to] : {std::pair<std::string, std::string>{"dlink", "real"}, {"flink", "real/file"}}) {
        ASSERT_TRUE(fs::is_symlink(target + "/" + name)) << name;
        EXPECT_EQ(fs::read_symlink(target + "/" + name).string(), to);
    }
    // Reading through dlink shows the link was made to the folder, not as an empty folder of its
    // own.
    EXPECT_EQ(ReadFileBytes(target + "/dlink/file"), kData);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/dout")));
    // ElementsAre requires exactly one error, for dout. Making either folder or file link must not
    // report anything.
    EXPECT_THAT(r.Errors, ::testing::ElementsAre(msg::InvalidFileName));
}

// Info-ZIP's zip -y stores the links of a real tree; unzip makes them.
TEST(ArchiveLinks, InfoZipLinksAreMadeAsUnzipMakesThem) {
    TempDir d;
    fs::create_directories(d.file("src/real"));
    WriteFileBytes(d.file("src/real/file"), kData);
    // in is a link to the folder real, and chained points through it. Both stay inside the target
    // once extracted.
    fs::create_directory_symlink("real", d.file("src/in"));
    fs::create_symlink("in/file", d.file("src/chained"));
    // From target/out this climbs two levels, above the target, so it is refused.
    fs::create_symlink("../../etc/passwd", d.file("src/out"));
    // With -y and -r, zip stores in, chained and out as links and real as a tree.
    ASSERT_EQ(RunTool({"zip", "-q", "-y", "-r", d.file("a.zip"), "real", "in", "chained", "out"}, d.file("src")), 0);
    const std::string target = d.file("target");
    fs::create_directories(target);
    const ExtractOutcome r = Extract<TUnZip>(d.file("a.zip"), target);
    EXPECT_EQ(fs::read_symlink(target + "/in").string(), "real");
    EXPECT_EQ(fs::read_symlink(target + "/chained").string(), "in/file");
    // The link's own text stays "in/file", but reading through it reaches real/file's data.
    EXPECT_EQ(ReadFileBytes(target + "/chained"), kData);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/out")));
    EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName));
    // "out" is the only name containing that substring, so every other entry must pass.
    for (const auto& [name, pass] : r.Verdicts) EXPECT_EQ(pass, name.find("out") == std::string::npos) << name;
}

}  // namespace links_test
}  // namespace telvo::arc::test
