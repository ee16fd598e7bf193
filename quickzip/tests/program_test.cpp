// telvoquickzip as a whole process: the end of the session ends it at every
// step as Cancel does, with the archive and the files as they were, and two
// started together on one folder never replace each other's archive without
// a word.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/engine/archivelock.h"
#include "archive/formats/tests/fusemedium.h"
#include "platform/tests/process_watch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::testing::WaitExitStatus;
using telvo::testing::WaitSignalCaught;
using telvo::testing::WaitUntil;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below folder with its bytes, and every folder: what a step
// may not change.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        tree[name] = e.is_directory() ? "<folder>" : Read(e.path());
    }
    return tree;
}

std::vector<std::string> ZipNames(const fs::path& zip) {
    const std::string list = zip.string() + ".names";
    std::vector<std::string> names;
    if (std::system(("zipinfo -1 '" + zip.string() + "' > '" + list + "' 2>/dev/null").c_str()) != 0) return names;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    fs::remove(list);
    std::sort(names.begin(), names.end());
    return names;
}

// True once the process has a file open whose path starts with prefix.
bool HasOpen(pid_t pid, const std::string& prefix) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

class QuickZipProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quickzip-proc-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root = tmpl;
        for (const char* d : {"data", "config", "tmp", "run", "src", "out"}) fs::create_directories(root / d);
        fs::permissions(root / "run", fs::perms::owner_all);
        std::ofstream(root / "src" / "notes.txt") << "notes\n";
        ASSERT_EQ(std::system(("cd '" + (root / "src").string() + "' && zip -q ../a.zip notes.txt").c_str()), 0);
    }
    void TearDown() override {
        if (pid > 0 && WaitExitStatus(pid, 0ms) == -1) {
            ::kill(pid, SIGKILL);
            WaitExitStatus(pid, 60s);
        }
        if (out >= 0) ::close(out);
        medium.reset();
        fs::remove_all(root);
    }
    std::vector<std::string> Environment() const {
        return {"XDG_DATA_HOME=" + (root / "data").string(),
                "XDG_CONFIG_HOME=" + (root / "config").string(),
                "XDG_RUNTIME_DIR=" + (root / "run").string(),
                "TMPDIR=" + (root / "tmp").string(),
                "HOME=" + root.string(),
                "QT_QPA_PLATFORM=offscreen",
                "PATH=/usr/bin:/bin"};
    }
    // program with args, its output on out when a driver says what it shows.
    void Start(std::vector<std::string> args, const std::string& program = TELVOQUICKZIP_PROGRAM) {
        std::vector<std::string> env = Environment();
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (out >= 0) ::close(out);
        out = fds[0];
    }
    // The program's next line of output; empty when none came in time.
    std::string ReadLine(std::chrono::milliseconds limit) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + limit;
        char c = 0;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(out, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }
    // Ends the program with the end signal; its exit code.
    int EndSession() {
        ::kill(pid, SIGTERM);
        const int code = WaitExitStatus(pid, 60s);
        if (code != -1) pid = -1;
        return code;
    }
    std::string List(const std::string& name, const std::vector<std::string>& items) {
        const fs::path list = root / name;
        std::ofstream o(list);
        for (const auto& i : items) o << i << "\n";
        return list.string();
    }
    fs::path TempFolder() const { return root / "tmp" / ("telvo-" + std::to_string(::geteuid())); }

    fs::path root;
    pid_t pid = -1;
    int out = -1;
    std::unique_ptr<telvo::arc::test::FuseMedium> medium;
};

// The zip dialog (3) and the unzip dialog (5) wait for the user when the
// session ends.
TEST_F(QuickZipProcess, EndOfSessionCancelsTheDialog) {
    for (int command : {3, 5}) {
        const std::string item = command == 3 ? (root / "src" / "notes.txt").string() : (root / "a.zip").string();
        std::ofstream(root / "list.txt") << item << "\n";
        Start({(root / "list.txt").string(), std::to_string(command), (root / "out").string()});
        ASSERT_TRUE(WaitSignalCaught(pid, SIGTERM, 60s)) << command;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitExitStatus(pid, 60s), 0) << command;
        pid = -1;
        // Cancelled: nothing was written.
        EXPECT_TRUE(fs::is_empty(root / "out")) << command;
        EXPECT_FALSE(fs::exists(root / "src" / "notes.zip")) << command;
    }
}

// The end of the session while a question or a dialog over the zip or
// unzip dialog waits for the user: the program ends, and every file is as
// it was, three times over.
TEST_F(QuickZipProcess, EndOfSessionAtEachQuestionEndsItAndChangesNothing) {
    const fs::path docs = root / "Docs";
    fs::create_directories(docs);
    std::ofstream(docs / "a.txt") << "new a\n";
    ASSERT_EQ(std::system(("cd '" + docs.string() + "' && echo old > old.txt && zip -qm Docs.zip old.txt").c_str()), 0);
    std::ofstream(root / "src" / "secret.txt") << "secret\n";
    ASSERT_EQ(std::system(("zip -qj -P secret '" + (docs / "locked.zip").string() + "' '" +
                           (root / "src" / "secret.txt").string() + "'")
                              .c_str()),
              0);
    fs::create_directories(root / "dest");
    std::ofstream(root / "dest" / "a.txt") << "kept\n";
    const std::string a = (docs / "a.txt").string();
    struct Case {
        const char* step;
        std::vector<std::string> args;  // after the driver's
        const char* shown;              // in the line of the window the end meets
    } cases[] = {
        {"the overwrite question of a zip at once", {List("l1.txt", {a}), "2", docs.string()}, "already exists, overwrite?"},
        {"the overwrite question after OK", {"--click", "OK", List("l2.txt", {a}), "3", docs.string()},
         "already exists, overwrite?"},
        {"the pass-phrase dialog", {"--click", "&Password", List("l3.txt", {a}), "3", docs.string()},
         "Encrypt added files..."},
        {"the unzip dialog's overwrite question", {List("l4.txt", {(docs / "Docs.zip").string()}), "7"},
         "Confirm overwrite?"},
        {"the unzip pass-phrase prompt", {List("l5.txt", {(docs / "locked.zip").string()}), "7"}, "Enter password..."},
    };
    // The unzip runs extract beside the archive: a file of the archive's
    // is there already for the overwrite question.
    std::ofstream(docs / "old.txt") << "mine\n";
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.step) + ", round " + std::to_string(round));
            const auto before = Tree(root / "Docs");
            Start(c.args, QUICKZIP_DRIVER);
            std::string line;
            for (;;) {
                line = ReadLine(120s);
                ASSERT_FALSE(line.empty()) << "no window shown";
                // The zip dialog that OK or a button is clicked on comes first.
                if (line.find(c.shown) != std::string::npos) break;
            }
            EXPECT_EQ(EndSession(), 0) << line;
            EXPECT_EQ(Tree(root / "Docs"), before);
            EXPECT_TRUE(!fs::exists(TempFolder()) || fs::is_empty(TempFolder()));
        }
    }
}

// The end of the session while a zip at once waits for another writer of
// the suite to let the archive go, and while it zips: the program ends
// without waiting on, and no archive and no work file are left.
TEST_F(QuickZipProcess, EndOfSessionWhileWaitingOrZippingLeavesNoArchive) {
    const fs::path docs = root / "Docs";
    fs::create_directories(docs);
    {
        // Incompressible and large enough that the zipping is under way
        // when the process is stopped to take the signal.
        std::ofstream big(docs / "big.bin", std::ios::binary);
        std::mt19937 random(7);
        std::vector<uint32_t> block(1 << 16);
        for (int i = 0; i < 128; ++i) {
            for (auto& v : block) v = random();
            big.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 4));
        }
    }
    const fs::path zip = docs / "Docs.zip";
    const auto before = Tree(docs);
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "waiting for the archive" : "zipping");
        telvo::arc::TArchiveLock other;
        if (waiting) {
            ASSERT_TRUE(other.TryAcquire(zip.string()));
        }
        Start({List("list.txt", {(docs / "big.bin").string()}), "2", docs.string()});
        if (waiting) {
            // The lock file open: the program waits for it.
            ASSERT_TRUE(WaitUntil([&] { return HasOpen(pid, other.Path()); }, 120s));
            EXPECT_EQ(EndSession(), 0);
            other.Release();
        } else {
            // Its source open: it zips. Held still, it takes the signal
            // before it can finish.
            ASSERT_TRUE(WaitUntil([&] { return HasOpen(pid, (docs / "big.bin").string()); }, 120s));
            ::kill(pid, SIGSTOP);
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGCONT);
            EXPECT_EQ(WaitExitStatus(pid, 60s), 0);
            pid = -1;
        }
        EXPECT_EQ(Tree(docs), before);
        EXPECT_TRUE(fs::is_empty(TempFolder()));
    }
}

// Two programs zipping at once, each a file of one folder into the
// folder's archive, started together by one command, many rounds, in a
// folder and on a FAT medium: the archive holds both files, or one of them
// asks before it would replace the other's archive. Ended at that
// question, it leaves that archive byte for byte.
TEST_F(QuickZipProcess, TwoAtOnceNeverReplaceTheOthersArchiveWithoutAWord) {
    for (const bool fat : {false, true}) {
        fs::path folder = root / "w";
        if (fat) {
            medium = std::make_unique<telvo::arc::test::FuseMedium>(root.string(), telvo::arc::test::FuseMedium::Kind::Fat);
            if (medium->Path().empty()) {
                std::cout << "FAT medium skipped: " << medium->Why() << "\n";
                continue;
            }
            folder = fs::path(medium->Path()) / "w";
        }
        SCOPED_TRACE(fat ? "on a FAT medium" : "in a folder");
        fs::create_directories(folder);
        std::ofstream(folder / "a.txt") << "from the first\n";
        std::ofstream(folder / "b.txt") << "from the second\n";
        const fs::path zip = folder / "w.zip";
        const std::string la = List("la.txt", {(folder / "a.txt").string()});
        const std::string lb = List("lb.txt", {(folder / "b.txt").string()});
        const fs::path outs[2] = {root / "out" / "a.txt", root / "out" / "b.txt"};
        int asked = 0;
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            fs::remove(zip);
            for (const auto& o : outs) {
                fs::remove(o);
                fs::remove(o.string() + ".rc");
            }
            // Each one's output and exit code in files of its own.
            Start({"-c",
                   "(\"$0\" \"$1\" 2 \"$3\" > \"$4\"; echo $? > \"$4.rc\") & "
                   "(\"$0\" \"$2\" 2 \"$3\" > \"$5\"; echo $? > \"$5.rc\") & wait",
                   QUICKZIP_DRIVER, la, lb, folder.string(), outs[0].string(), outs[1].string()},
                  "/bin/sh");
            // Both end, or one asks.
            std::string question;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    for (const auto& o : outs)
                        if (const std::string said = Read(o); !said.empty() && said.back() == '\n') question = said;
                    return !question.empty() || WaitExitStatus(pid, 0ms) != -1;
                },
                120s));
            if (question.empty()) {
                pid = -1;
                EXPECT_EQ(ZipNames(zip), (std::vector<std::string>{"a.txt", "b.txt"}));
            } else {
                ++asked;
                EXPECT_NE(question.find(zip.string() + " already exists, overwrite?"), std::string::npos) << question;
                const pid_t asking = std::stoi(question.substr(6));
                const std::string theirs = Read(zip);
                const std::vector<std::string> names = ZipNames(zip);
                EXPECT_EQ(names.size(), 1u);
                ::kill(asking, SIGTERM);
                ASSERT_NE(WaitExitStatus(pid, 60s), -1);
                pid = -1;
                EXPECT_EQ(Read(zip), theirs);
            }
            for (const auto& o : outs) EXPECT_EQ(Read(o.string() + ".rc"), "0\n") << o;
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt", "w.zip"}));
        }
        std::cout << (fat ? "FAT medium: " : "folder: ") << asked << " of 8 rounds asked\n";
        medium.reset();
    }
}

}  // namespace
