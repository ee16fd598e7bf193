// Two writers on one archive: the second waits while the first rewrites
// it, saying so and stoppable meanwhile, then reads the archive as it is
// now, so that each file either says it added is in it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "archive/engine/archivelock.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/lha/lha.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/zip/zip.h"
#include "fixtures.h"
#include "fusemedium.h"

namespace telvo::arc::test {
namespace archivelock_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A writer set to add one file to archive.
std::unique_ptr<TZip> Adding(const std::string& archive, const std::string& file) {
    auto w = std::make_unique<TZip>();
    w->SetArchiveFile(archive);
    w->FileSpec = {file};
    w->RecurseDirs = false;
    return w;
}

// Names in folder besides the archives: what a run left there.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".arc", 0) == 0) names.push_back(e.path().filename());
    return names;
}

struct Place {
    const char* What;
    bool Fat;
};

// Two writers started together, each adding its own file, twenty times:
// as threads of one process and as two processes, in a folder and on a
// FAT medium, onto a new archive and an existing one. Both files are in
// the archive every time, and both writers said they added one.
TEST(ArchiveLock, TwoWritersStartedTogetherKeepBothFiles) {
    for (const Place place : {Place{"a folder", false}, Place{"a FAT medium", true}}) {
        TempDir d;
        std::unique_ptr<FuseMedium> medium;
        std::string folder = d.file("w");
        if (place.Fat) {
            medium = std::make_unique<FuseMedium>(d.path(), FuseMedium::Kind::Fat);
            if (medium->Path().empty()) {
                std::cout << "FAT medium skipped: " << medium->Why() << "\n";
                continue;
            }
            folder = medium->Path() + "/w";
        }
        fs::create_directories(folder);
        WriteFileText(d.file("a.txt"), "from the first writer");
        WriteFileText(d.file("b.txt"), "from the second writer");
        WriteFileText(d.file("old.txt"), "there before");
        for (const bool processes : {false, true}) {
            for (int round = 0; round < 20; ++round) {
                const bool existing = round % 2 == 1;
                SCOPED_TRACE(std::string(place.What) + (processes ? ", processes" : ", threads") + ", round " +
                             std::to_string(round) + (existing ? ", existing archive" : ""));
                const std::string zip = folder + "/two.zip";
                fs::remove(zip);
                if (existing) {
                    ASSERT_EQ(Adding(zip, d.file("old.txt"))->Compress(), 1);
                }
                int counts[2] = {-1, -1};
                if (processes) {
                    int go[2], ready[2];
                    ASSERT_EQ(::pipe(go), 0);
                    ASSERT_EQ(::pipe(ready), 0);
                    pid_t children[2];
                    for (int i = 0; i < 2; ++i) {
                        children[i] = ::fork();
                        ASSERT_GE(children[i], 0);
                        if (children[i] == 0) {
                            ::close(go[1]);
                            auto w = Adding(zip, d.file(i == 0 ? "a.txt" : "b.txt"));
                            (void)!::write(ready[1], "r", 1);
                            char c;
                            // Both start once the parent closes its end.
                            (void)!::read(go[0], &c, 1);
                            _exit(w->Compress());
                        }
                    }
                    // Both set up first: the FUSE FAT driver here gives torn
                    // data to two handles that read one file at once (the
                    // kernel's does not), whatever the writers do.
                    char c[2];
                    ASSERT_EQ(::read(ready[0], c, 1) + ::read(ready[0], c + 1, 1), 2);
                    ::close(ready[0]);
                    ::close(ready[1]);
                    ::close(go[0]);
                    ::close(go[1]);
                    for (int i = 0; i < 2; ++i) {
                        int status = 0;
                        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
                        counts[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    }
                } else {
                    std::latch start(2);
                    std::unique_ptr<TZip> adding[2] = {Adding(zip, d.file("a.txt")), Adding(zip, d.file("b.txt"))};
                    std::vector<std::thread> writers;
                    for (int i = 0; i < 2; ++i)
                        writers.emplace_back([&, i] {
                            start.arrive_and_wait();
                            counts[i] = adding[i]->Compress();
                        });
                    for (auto& t : writers) t.join();
                }
                EXPECT_EQ(counts[0], 1);
                EXPECT_EQ(counts[1], 1);
                const Listing l = ListArchive(zip);
                if (existing)
                    EXPECT_THAT(l.Names(), UnorderedElementsAre("old.txt", "a.txt", "b.txt"));
                else
                    EXPECT_THAT(l.Names(), UnorderedElementsAre("a.txt", "b.txt"));
                EXPECT_THAT(Leftovers(folder), IsEmpty());
            }
        }
    }
}

// A writer that finds the archive held waits, tells it at once and again
// as it waits, and goes on once the holder lets go, with what is there
// then; stopped while it waits, it writes nothing. A holder killed while
// it held holds no one back. Each writer waits so: zip, tar, LHA, gzip.
TEST(ArchiveLock, AWriterWaitsForTheHolderSaysSoAndCanBeStopped) {
    struct Writer {
        const char* what;
        const char* held;  // in "out"
        std::function<std::unique_ptr<TCompBase>(const std::string& out)> make;
    };
    const Writer writers[] = {
        {"zip", "x.zip",
         [](const std::string& out) {
             auto w = std::make_unique<TZip>();
             w->SetArchiveFile(out + "/x.zip");
             return w;
         }},
        {"tar", "x.tar",
         [](const std::string& out) {
             auto w = std::make_unique<TTar>();
             w->SetArchiveFile(out + "/x.tar");
             return w;
         }},
        {"lha", "x.lzh",
         [](const std::string& out) {
             auto w = std::make_unique<TLha>();
             w->SetArchiveFile(out + "/x.lzh");
             return w;
         }},
        {"gzip", "new.gz",
         [](const std::string& out) {
             auto w = std::make_unique<TGZip>();
             w->ConfirmOverwrites = false;
             w->Extension = exAppendGZ;
             w->DefaultDir = out;
             return w;
         }},
    };
    enum class Holder { LetsGo, StopTheWaiter, Killed };
    for (const Writer& w : writers) {
        for (const Holder holder : {Holder::LetsGo, Holder::StopTheWaiter, Holder::Killed}) {
            SCOPED_TRACE(std::string(w.what) + (holder == Holder::LetsGo          ? ", the holder lets go"
                                                : holder == Holder::StopTheWaiter ? ", stopped while waiting"
                                                                                  : ", the holder killed"));
            TempDir d;
            fs::create_directories(d.file("out"));
            const std::string out = d.file("out"), held = out + "/" + w.held;
            WriteFileText(d.file("new.txt"), "new");
            std::atomic<int> told{0};
            std::atomic<bool> stop{false};
            std::promise<void> waiting;
            auto run = [&] {
                auto writer = w.make(out);
                writer->FileSpec = {d.file("new.txt")};
                writer->RecurseDirs = false;
                std::vector<int> errors;
                writer->OnError = [&](const std::string&, const std::string&, const std::string&, int code) {
                    errors.push_back(code);
                };
                writer->OnArchiveBusy = [&](const std::string& archive) {
                    EXPECT_EQ(archive, held);
                    if (told++ == 0) waiting.set_value();
                    if (stop) writer->SetCancel(true);
                };
                const int count = writer->Compress();
                return std::make_pair(count, errors);
            };
            if (holder == Holder::Killed) {
                int ready[2];
                ASSERT_EQ(::pipe(ready), 0);
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    TArchiveLock lock;
                    lock.Acquire(held, {}, {});
                    (void)!::write(ready[1], "h", 1);
                    for (;;) ::pause();
                }
                char c;
                ASSERT_EQ(::read(ready[0], &c, 1), 1);
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                ::close(ready[0]);
                ::close(ready[1]);
                const auto [count, errors] = run();
                EXPECT_EQ(count, 1);
                EXPECT_EQ(told, 0);
                EXPECT_THAT(errors, IsEmpty());
                EXPECT_THAT(Leftovers(out), IsEmpty());
                continue;
            }
            TArchiveLock lock;
            ASSERT_TRUE(lock.Acquire(held, {}, {}));
            auto result = std::async(std::launch::async, run);
            ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
            EXPECT_FALSE(fs::exists(held));  // nothing written while it waits
            if (holder == Holder::StopTheWaiter) stop = true;
            else lock.Release();
            const auto [count, errors] = result.get();
            lock.Release();
            EXPECT_GE(told, 1);
            if (holder == Holder::StopTheWaiter) {
                EXPECT_EQ(count, 0);
                EXPECT_THAT(errors, ElementsAre(msg::UserCanceled));
                EXPECT_FALSE(fs::exists(held));
            } else {
                EXPECT_EQ(count, 1);
                EXPECT_THAT(errors, IsEmpty());
                EXPECT_TRUE(fs::exists(held));
            }
            EXPECT_THAT(Leftovers(out), IsEmpty());
        }
    }
}

// Comments are written into the directory LoadComments read: an archive
// another writer replaced since is left as it is, its new entry kept, and
// the comments are said not to be written.
TEST(ArchiveLock, CommentsOfAnArchiveChangedSinceTheyWereReadAreNotWritten) {
    TempDir d;
    const std::string zip = d.file("c.zip");
    WriteFileText(d.file("a.txt"), "a");
    WriteFileText(d.file("b.txt"), "b");
    ASSERT_EQ(Adding(zip, d.file("a.txt"))->Compress(), 1);
    TZip comments;
    std::vector<std::string> said;
    comments.OnError = [&](const std::string&, const std::string& extended, const std::string&, int) {
        said.push_back(extended);
    };
    comments.SetArchiveFile(zip);
    ASSERT_EQ(comments.LoadComments(), 1);
    comments.SetArchiveComment("a comment");
    ASSERT_EQ(Adding(zip, d.file("b.txt"))->Compress(), 1);
    EXPECT_FALSE(comments.CommitComments());
    EXPECT_THAT(said, ElementsAre("The archive changed since its comments were read; nothing was written."));
    EXPECT_THAT(ListArchive(zip).Names(), UnorderedElementsAre("a.txt", "b.txt"));
    EXPECT_EQ(RunTool({"unzip", "-tqq", zip}), 0);
}

// A holder on another thread holds the archive under any case of its
// name; the same thread holds it again at once (a writer inside another's
// pass), and the lock file goes with the last hold.
TEST(ArchiveLock, HoldsAreCountedPerThreadAndLeaveNothing) {
    TempDir d;
    const std::string zip = d.file("x.zip");
    TArchiveLock lock;
    ASSERT_TRUE(lock.TryAcquire(zip));
    ASSERT_FALSE(lock.Path().empty());
    auto tryElsewhere = [](const std::string& name) {
        return std::async(std::launch::async, [name] { return TArchiveLock().TryAcquire(name); }).get();
    };
    EXPECT_FALSE(tryElsewhere(zip));
    EXPECT_FALSE(tryElsewhere(d.file("X.ZIP")));
    EXPECT_TRUE(tryElsewhere(d.file("y.zip")));
    {
        TArchiveLock nested;
        EXPECT_TRUE(nested.TryAcquire(zip));
    }
    EXPECT_FALSE(tryElsewhere(zip));  // the outer hold still holds
    EXPECT_EQ(Leftovers(d.path()).size(), 1u);
    lock.Release();
    EXPECT_TRUE(tryElsewhere(zip));
    EXPECT_THAT(Leftovers(d.path()), IsEmpty());
}

}  // namespace archivelock_test
}  // namespace telvo::arc::test
