// An archive named through a symbolic link: every writer writes the file
// the link leads to and keeps the link, as Info-ZIP's zip does, and holds
// that file's lock, so two links to one archive wait for each other.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "archive/engine/archivelock.h"
#include "archive/engine/messages.h"
#include "archive/kinds/bh/bh.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/uue/uue.h"
#include "archive/kinds/zip/splitter.h"
#include "archive/kinds/zip/zip.h"
#include "fixtures.h"
#include "fusemedium.h"

namespace telvo::arc::test {
namespace linkedarchive_test {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// Names in folder that are neither the given ones nor of the fixture.
std::vector<std::string> Others(const std::string& folder, const std::vector<std::string>& known) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename();
        if (std::find(known.begin(), known.end(), n) == known.end()) names.push_back(n);
    }
    return names;
}

template <class W>
std::unique_ptr<TCompBase> Adding(const std::string& archive, const std::string& file) {
    auto w = std::make_unique<W>();
    w->SetArchiveFile(archive);
    w->FileSpec = {file};
    w->RecurseDirs = false;
    return w;
}

// A folder real/ with the archives and links/ with the links the user opens.
struct Folders {
    TempDir d;
    std::string real = d.file("real"), links = d.file("links"), src = d.file("src");
    Folders() {
        for (const auto& f : {real, links, src}) fs::create_directories(f);
        WriteFileText(src + "/old.txt", "there before");
        WriteFileText(src + "/new.txt", "added through the link");
        WriteFileBytes(src + "/big.bin", RandomBytes(200000, 3));
    }
};

// Every writer of the suite, given links/NAME, a relative link to
// ../real/NAME: the file there holds what it wrote, the link is still the
// same link, and nothing else is left in either folder.
TEST(LinkedArchive, EveryWriterWritesTheFileTheLinkLeadsToAndKeepsTheLink) {
    struct Writer {
        const char* What;
        const char* Name;  // under real/ and links/
        // Makes the archive that is there before, in real/ (none: a new one).
        std::function<void(Folders&, const std::string& real)> Before;
        // Writes through the link; answers what the writer counts.
        std::function<int(Folders&, const std::string& link)> Write;
        // What real/NAME holds afterwards, by name.
        std::vector<std::string> Holds;
        // Other files the writer makes beside real/NAME.
        std::vector<std::string> Beside = {};
    };
    const auto byInfoZip = [](Folders& f, const std::string& real) {
        ASSERT_EQ(RunTool({"zip", "-q", real, "old.txt"}, f.src), 0);
    };
    const auto byUs = [](auto made) {
        return [made](Folders& f, const std::string& real) {
            auto w = made(real, f.src + "/old.txt");
            ASSERT_EQ(w->Compress(), 1);
        };
    };
    const auto add = [](auto made) {
        return [made](Folders& f, const std::string& link) { return made(link, f.src + "/new.txt")->Compress(); };
    };
    const Writer writers[] = {
        {"zip", "a.zip", byInfoZip, add(Adding<TZip>), {"old.txt", "new.txt"}},
        {"the window's zip writer", "a.zip", byInfoZip, add(Adding<TZipSplitter>), {"old.txt", "new.txt"}},
        {"jar", "a.jar", byUs(Adding<TJar>), add(Adding<TJar>), {"old.txt", "new.txt"}},
        {"tar", "a.tar", byUs(Adding<TTar>), add(Adding<TTar>), {"old.txt", "new.txt"}},
        {"LHA", "a.lzh", byUs(Adding<TLha>), add(Adding<TLha>), {"old.txt", "new.txt"}},
        {"BH", "a.bh", byUs(Adding<TBlakHole>), add(Adding<TBlakHole>), {"old.txt", "new.txt"}},
        {"tar and gzip, made anew", "a.tar.gz",
         [](Folders& f, const std::string& real) { ASSERT_EQ(RunTool({"tar", "czf", real, "old.txt"}, f.src), 0); },
         [](Folders& f, const std::string& link) {
             TTar w;
             w.SetCompressMethod(cmTarGzip);
             w.SetArchiveFile(link);
             w.FileSpec = {f.src + "/new.txt"};
             w.RecurseDirs = false;
             w.OnFileExists = [](const std::string&, TDateTime, TOverwriteMode& mode) { mode = omOverwrite; };
             const int n = w.Compress();
             // The tar it gzips stays beside the name it was given, as ever.
             EXPECT_TRUE(fs::is_regular_file(f.links + "/a.tar"));
             fs::remove(f.links + "/a.tar");
             return n;
         },
         {"a.tar"}},
        {"cabinet, made anew", "a.cab", byUs(Adding<TMakeCab>), add(Adding<TMakeCab>), {"new.txt"}},
        {"delete", "a.zip",
         [](Folders& f, const std::string& real) {
             ASSERT_EQ(RunTool({"zip", "-q", real, "old.txt", "new.txt"}, f.src), 0);
         },
         [](Folders&, const std::string& link) {
             TZip w;
             w.SetArchiveFile(link);
             w.Switch = swDelete;
             w.FileSpec = {"old.txt"};
             return w.Compress();
         },
         {"new.txt"}},
        {"zip comments", "a.zip", byInfoZip,
         [](Folders&, const std::string& link) {
             TZip w;
             w.SetArchiveFile(link);
             EXPECT_EQ(w.LoadComments(), 1);
             w.SetArchiveComment("a comment");
             return w.CommitComments() ? 1 : 0;
         },
         {"old.txt"}},
        {"gzip", "new.gz", nullptr,
         [](Folders& f, const std::string& link) {
             TGZip w;
             w.ConfirmOverwrites = false;
             w.Extension = exAppendGZ;
             w.DefaultDir = FolderOf(link);
             w.FileSpec = {f.src + "/new.txt"};
             w.RecurseDirs = false;
             return w.Compress();
         },
         {"new.txt"}},
        {"UU encoding", "a.uue", nullptr,
         [](Folders& f, const std::string& link) {
             TUUEncode w;
             w.SetArchiveFile(f.src + "/new.txt");
             w.SetOutFilename(link);
             return w.Compress();
         },
         {"new.txt"}},
        {"splitting into a set", "set.zip",
         [](Folders& f, const std::string& real) {
             ASSERT_EQ(RunTool({"zip", "-q", "-0", f.d.file("whole.zip"), "big.bin"}, f.src), 0);
             ASSERT_EQ(RunTool({"zip", "-q", real, "old.txt"}, f.src), 0);
         },
         [](Folders& f, const std::string& link) {
             TArchiveSplitter s;
             s.SetArchiveFile(f.d.file("whole.zip"));
             s.SplitArchiveFile = link;
             s.PartType = ptOtherSize;
             s.SetPartSize(65536);
             s.OnFileExists = [](const std::string&, bool& overwrite) { overwrite = true; };
             return s.SplitArchive();
         },
         {"big.bin"}, {"set.z01", "set.z02", "set.z03"}},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.What);
        Folders f;
        const std::string real = f.real + "/" + w.Name, link = f.links + "/" + w.Name;
        const std::string text = std::string("../real/") + w.Name;
        if (w.Before) w.Before(f, real);
        fs::create_symlink(text, link);
        EXPECT_GT(w.Write(f, link), 0);
        EXPECT_TRUE(IsLink(link) && fs::read_symlink(link).string() == text);
        EXPECT_TRUE(fs::is_regular_file(real));
        if (fs::is_regular_file(real)) {
            EXPECT_THAT(ListArchive(real).Names(), UnorderedElementsAreArray(w.Holds));
        }
        EXPECT_THAT(Others(f.links, {w.Name}), IsEmpty());
        std::vector<std::string> made = w.Beside;
        made.push_back(w.Name);
        EXPECT_THAT(Others(f.real, made), IsEmpty());
        for (const std::string& b : w.Beside) EXPECT_TRUE(fs::is_regular_file(f.real + "/" + b)) << b;
    }
}

// Chains of links and absolute link texts lead where the system follows
// them, as for Info-ZIP's zip on a twin of the same folders; a dangling
// link gets its file made where it points (Info-ZIP leaves an empty file
// there and replaces the link instead). Links that loop, or that lead into
// a folder that does not exist, are refused with the reason and left as
// they are.
TEST(LinkedArchive, ChainsDanglingLinksAndLoops) {
    struct Case {
        const char* What;
        // Links under links/, made in order: name and text ("(real)" the
        // real folder's path).
        std::vector<std::pair<std::string, std::string>> Links;
        bool ArchiveThere;      // real/a.zip holds old.txt before
        const char* Through;    // the name the writer is given, under links/
        bool InfoZipAgrees;     // Info-ZIP's zip writes the same file
        int Count;              // what the writer answers
        int Error;              // the one error it reports (0: none)
        const char* Extended;   // its text: the folder, or "(loop)" for the system's words
    };
    const Case cases[] = {
        {"a chain of relative links", {{"a.zip", "../real/a.zip"}, {"b.zip", "a.zip"}}, true, "b.zip", true, 1, 0, ""},
        {"an absolute link", {{"a.zip", "(real)/a.zip"}}, true, "a.zip", true, 1, 0, ""},
        {"a dangling link into a folder that is there", {{"a.zip", "../real/a.zip"}}, false, "a.zip", false, 1, 0, ""},
        {"a dangling link into a missing folder", {{"a.zip", "../gone/a.zip"}}, false, "a.zip", false, 0,
         msg::InvalidDirectory, "../gone/"},
        {"links that loop", {{"a.zip", "b.zip"}, {"b.zip", "a.zip"}}, false, "a.zip", false, 0, msg::ErrorOpening,
         "(loop)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Ours, then Info-ZIP's on a twin.
        for (const bool infoZip : {false, true}) {
            SCOPED_TRACE(infoZip ? "Info-ZIP's zip" : "ours");
            if (infoZip && !c.InfoZipAgrees) continue;
            Folders f;
            if (c.ArchiveThere) {
                ASSERT_EQ(RunTool({"zip", "-q", f.real + "/a.zip", "old.txt"}, f.src), 0);
            }
            for (auto [name, text] : c.Links) {
                if (text.rfind("(real)", 0) == 0) text = f.real + text.substr(6);
                fs::create_symlink(text, f.links + "/" + name);
            }
            const std::string through = f.links + "/" + c.Through;
            ErrorLog log;
            int count;
            if (infoZip) {
                count = RunTool({"zip", "-q", through, "new.txt"}, f.src) == 0 ? 1 : 0;
            } else {
                auto w = Adding<TZip>(through, f.src + "/new.txt");
                log.Attach(*w);
                count = w->Compress();
            }
            EXPECT_EQ(count, c.Count);
            for (const auto& [name, text] : c.Links) EXPECT_TRUE(IsLink(f.links + "/" + name)) << name;
            if (c.Count > 0) {
                if (c.ArchiveThere) {
                    EXPECT_THAT(ListArchive(f.real + "/a.zip").Names(), UnorderedElementsAre("old.txt", "new.txt"));
                } else {
                    EXPECT_THAT(ListArchive(f.real + "/a.zip").Names(), UnorderedElementsAre("new.txt"));
                }
                EXPECT_EQ(RunTool({"unzip", "-tqq", f.real + "/a.zip"}), 0);
            } else {
                EXPECT_THAT(Others(f.real, {}), IsEmpty());
            }
            if (!infoZip) {
                if (c.Error) {
                    ASSERT_EQ(log.codes.size(), 1u);
                    EXPECT_EQ(log.codes[0], c.Error);
                    EXPECT_EQ(log.files[0], through);
                    const std::string ext = c.Extended;
                    EXPECT_EQ(log.extended[0], ext == "../gone/" ? f.links + "/../gone/" : std::strerror(ELOOP));
                } else {
                    EXPECT_THAT(log.codes, IsEmpty());
                }
                std::vector<std::string> linkNames;
                for (const auto& [name, text] : c.Links) linkNames.push_back(name);
                EXPECT_THAT(Others(f.links, linkNames), IsEmpty());
            }
        }
    }
}

// A gzip output name that links to the source itself is refused as the
// same file: written through, the link would have the source replaced by
// its own gzip.
TEST(LinkedArchive, AGzipOutputThatLinksToItsSourceIsRefused) {
    Folders f;
    fs::create_symlink("../src/new.txt", f.links + "/new.gz");
    TGZip w;
    ErrorLog log;
    log.Attach(w);
    w.ConfirmOverwrites = false;
    w.DefaultDir = f.links;
    w.FileSpec = {f.src + "/new.txt"};
    w.RecurseDirs = false;
    EXPECT_EQ(w.Compress(), 0);
    EXPECT_THAT(log.codes, ::testing::ElementsAre(msg::SameInputOutput));
    const Bytes text = ReadFileBytes(f.src + "/new.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), "added through the link");
    EXPECT_TRUE(IsLink(f.links + "/new.gz"));
}

// Two links to one archive, in two folders, lead to one lock: a holder
// through one keeps out a writer through the other or through the file's
// own name. Two writers started together through two links, twenty times,
// both add their file to the one archive.
TEST(LinkedArchive, TwoLinksToOneArchiveWaitForEachOther) {
    Folders f;
    fs::create_directories(f.d.file("other"));
    const std::string real = f.real + "/a.zip", one = f.links + "/a.zip", two = f.d.file("other/b.zip");
    ASSERT_EQ(RunTool({"zip", "-q", real, "old.txt"}, f.src), 0);
    fs::create_symlink("../real/a.zip", one);
    fs::create_symlink(real, two);
    auto tryElsewhere = [](const std::string& name) {
        return std::async(std::launch::async, [name] { return TArchiveLock().TryAcquire(name); }).get();
    };
    {
        TArchiveLock held;
        ASSERT_TRUE(held.TryAcquire(one));
        EXPECT_FALSE(tryElsewhere(two));
        EXPECT_FALSE(tryElsewhere(real));
    }
    EXPECT_TRUE(tryElsewhere(two));

    WriteFileText(f.src + "/a.txt", "through the first link");
    WriteFileText(f.src + "/b.txt", "through the second link");
    const std::string before = f.d.file("before.zip");
    fs::copy_file(real, before);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::copy_file(before, real, fs::copy_options::overwrite_existing);
        std::latch start(2);
        std::unique_ptr<TCompBase> adding[2] = {Adding<TZip>(one, f.src + "/a.txt"), Adding<TZip>(two, f.src + "/b.txt")};
        int counts[2] = {-1, -1};
        std::vector<std::thread> writers;
        for (int i = 0; i < 2; ++i)
            writers.emplace_back([&, i] {
                start.arrive_and_wait();
                counts[i] = adding[i]->Compress();
            });
        for (auto& t : writers) t.join();
        EXPECT_EQ(counts[0], 1);
        EXPECT_EQ(counts[1], 1);
        EXPECT_THAT(ListArchive(real).Names(), UnorderedElementsAre("old.txt", "a.txt", "b.txt"));
        EXPECT_TRUE(IsLink(one));
        EXPECT_TRUE(IsLink(two));
    }
}

// A link from a folder to an archive on a FAT medium, which holds no links:
// the archive there is written (copied across, then renamed), its lock
// lies beside it, and the link stays.
TEST(LinkedArchive, ALinkToAnArchiveOnAFatMedium) {
    Folders f;
    FuseMedium medium(f.d.path(), FuseMedium::Kind::Fat);
    if (medium.Path().empty()) GTEST_SKIP() << medium.Why();
    const std::string real = medium.Path() + "/a.zip", link = f.links + "/a.zip";
    ASSERT_EQ(Adding<TZip>(real, f.src + "/old.txt")->Compress(), 1);
    fs::create_symlink(real, link);
    ASSERT_EQ(Adding<TZip>(link, f.src + "/new.txt")->Compress(), 1);
    EXPECT_TRUE(IsLink(link));
    EXPECT_THAT(ListArchive(real).Names(), UnorderedElementsAre("old.txt", "new.txt"));
    EXPECT_THAT(Others(medium.Path(), {"a.zip"}), IsEmpty());
    EXPECT_THAT(Others(f.links, {"a.zip"}), IsEmpty());
}

}  // namespace linkedarchive_test
}  // namespace telvo::arc::test
