// The umask belongs to the whole process: archive work reads it and never
// changes it, so files that other threads make meanwhile keep the user's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/kinds/ace/tests/acewriter.h"
#include "archive/kinds/ace/ace.h"
#include "archive/kinds/arj/arj.h"
#include "archive/kinds/cab/cab.h"
#include "archive/kinds/rar/rar.h"
#include "archive/kinds/zip/zip.h"
#include "common/tests/syscall_faults.h"
#include "fixtures.h"
#include "archive/kinds/rar/tests/rarwriter.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;
using telvo::test::SetUmaskHook;
using telvo::test::UmaskCalls;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the umask for its lifetime.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
    ~UmaskScope() { ::umask(old); }
    mode_t old;
};

// Every way archive work puts a new file in place under the user's mode:
// entries of a garbled ARJ, a RAR and an ACE archive (each written to a
// temporary and renamed), and a new cabinet and zip archive. Each step
// answers the files it made.
struct Work {
    TempDir dir;
    Bytes text = SampleData(20000, 31), small = {'o', 'k', '\n'};
    std::string arj, rar, ace;
    struct Step {
        const char* Name;
        std::function<std::vector<std::string>(const std::string& out)> Run;
    };
    std::vector<Step> steps;

    Work() {
        fs::create_directories(dir.file("src"));
        WriteFileBytes(dir.file("src/a.txt"), text);
        WriteFileBytes(dir.file("src/b.txt"), small);
        arj = dir.file("g.arj");
        EXPECT_EQ(RunTool({"arj", "a", "-y", "-m1", "-gsecret", arj, "a.txt", "b.txt"}, dir.file("src")), 0);
        TestRar4 r;
        r.Entries = {RarFile("a.txt", text), RarFile("b.txt", small)};
        rar = dir.file("s.rar");
        WriteFileBytes(rar, r.Build()[0]);
        acetest::Archive a;
        a.Entries = {acetest::File("a.txt", text), acetest::File("b.txt", small, ace::kStored)};
        ace = a.Write(dir.file("s"))[0];
        steps = {
            {"arj", [this](const std::string& out) { return Extract<TUnARJ>(arj, out, "secret"); }},
            {"rar", [this](const std::string& out) { return Extract<TUnRar>(rar, out); }},
            {"ace", [this](const std::string& out) { return Extract<TUnACE>(ace, out); }},
            {"cab", [this](const std::string& out) { return Write<TMakeCab>(out + "/new.cab"); }},
            {"zip", [this](const std::string& out) { return Write<TZip>(out + "/new.zip"); }},
        };
    }

    template <class T>
    std::vector<std::string> Extract(const std::string& archive, const std::string& out,
                                     const std::string& password = {}) {
        T u;
        u.SetArchiveFile(archive);
        u.SetExtractDir(out);
        u.Password = password;
        EXPECT_EQ(u.Extract(), 2) << archive;
        return {out + "/a.txt", out + "/b.txt"};
    }

    template <class W>
    std::vector<std::string> Write(const std::string& archive) {
        fs::create_directories(fs::path(archive).parent_path());
        W w;
        w.SetArchiveFile(archive);
        w.FileSpec = {dir.file("src/*")};
        EXPECT_EQ(w.Compress(), 2) << archive;
        return {archive};
    }
};

TEST(ProcessUmask, ArchiveWorkReadsItWithoutChangingIt) {
    Work w;
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const UmaskScope scope(mask);
        for (const auto& step : w.steps) {
            SCOPED_TRACE(std::string(step.Name) + " under umask " + std::to_string(mask));
            const long before = UmaskCalls();
            const std::vector<std::string> made = step.Run(w.dir.file("out" + std::to_string(mask) + step.Name));
            EXPECT_EQ(UmaskCalls(), before) << "the umask was changed meanwhile";
            for (const auto& file : made) EXPECT_EQ(ModeOf(file), 0666 & ~mask) << file;
        }
    }
}

// Another thread makes files and folders all the while the archive work
// runs; whenever the work changes the umask, that thread makes one more of
// each before the change returns, so a window is never missed.
TEST(ProcessUmask, FilesMadeMeanwhileByOthersKeepIt) {
    Work w;
    const UmaskScope scope(022);
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false, done = false;  // under lock
    int checked = 0, widened = 0;      // the other thread's until joined
    const std::string file = w.dir.file("other.txt"), folder = w.dir.file("other.d");
    auto make = [&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) ::close(fd);
        ::mkdir(folder.c_str(), 0777);
        widened += (ModeOf(file) != 0644) + (ModeOf(folder) != 0755);
        ++checked;
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    };
    std::thread other([&] {
        std::unique_lock<std::mutex> l(lock);
        while (!done) {
            l.unlock();
            make();
            l.lock();
            if (asked) {
                make();
                asked = false;
                changed.notify_all();
            }
        }
    });
    SetUmaskHook([&] {
        std::unique_lock<std::mutex> l(lock);
        asked = true;
        changed.wait(l, [&] { return !asked; });
    });
    for (int round = 0; round < 3; ++round)
        for (const auto& step : w.steps) step.Run(w.dir.file("out" + std::to_string(round) + step.Name));
    SetUmaskHook(nullptr);
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
    }
    other.join();
    EXPECT_GT(checked, 0);
    EXPECT_EQ(widened, 0) << "of " << checked << " files and folders made meanwhile";
}

}  // namespace
}  // namespace telvo::arc::test
