// telvoeditor as a whole process under Xvfb, started the way Telvo starts
// it: the document path arrives as one argument, whatever blanks, letters or
// leading "-" it has, and Qt never takes it for one of its own options. The
// window's title names the document; xdotool reads it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "platform/tests/process_watch.h"
#include "platform/tests/spawn.h"
#include "platform/tests/xvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::testing::OutputOf;
using telvo::testing::Spawn;
using telvo::testing::WaitExitStatus;
using telvo::testing::WaitUntil;

// This process's environment, as the editor it starts inherits it.
std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

class EditorProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
        char tmpl[] = "/tmp/editor-proc-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root = tmpl;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not answer";
        // The editor inherits these from the launcher.
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override {
        for (pid_t pid : editors) {
            ::kill(pid, SIGKILL);
            WaitUntil([&] { return Ended(pid); }, 30s);
        }
        server.Stop();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("DISPLAY");
        if (!root.empty()) fs::remove_all(root);
    }

    // Waits for an editor window with that title; its process is ended at
    // the end. Returns the titles of the editor windows last seen.
    std::string WaitForTitle(const std::string& expected) {
        std::string seen;
        const bool shown = WaitUntil(
            [&] {
                seen.clear();
                const std::string ids =
                    OutputOf({"/usr/bin/xdotool", "search", "--classname", "telvoeditor"}, Environment());
                for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) {
                    const std::string id = ids.substr(at, end - at);
                    std::string name = OutputOf({"/usr/bin/xdotool", "getwindowname", id}, Environment());
                    if (!name.empty() && name.back() == '\n') name.pop_back();
                    if (name.rfind("Telvo Editor", 0) != 0) continue;
                    seen += (seen.empty() ? "" : " | ") + name;
                    if (name != expected) continue;
                    const std::string number = OutputOf({"/usr/bin/xdotool", "getwindowpid", id}, Environment());
                    const pid_t pid = pid_t(std::atoi(number.c_str()));
                    if (pid > 0) editors.push_back(pid);
                    return true;
                }
                return false;
            },
            90s);
        return shown ? expected : seen;
    }
    // Gone, or a zombie that whoever adopted it has not reaped yet.
    static bool Ended(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const size_t paren = line.rfind(')');
        return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
    }
    // Ends the editor as the session's end does.
    void EndEditors() {
        for (pid_t pid : editors) {
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(WaitUntil([&] { return Ended(pid); }, 60s));
        }
        editors.clear();
    }

    fs::path root;
    telvo::testing::Xvfb server;
    std::vector<pid_t> editors;
};

TEST_F(EditorProcess, ThePathIsOneArgumentAndNeverQtsOption) {
    // A full path with blanks and non-ASCII letters, through Telvo's call.
    const fs::path doc = root / "my notes \xC3\xBC\xC3\x9F.rtf";
    std::ofstream(doc) << R"({\rtf1 hello\par})";
    ASSERT_TRUE(telvo::platform::StartEditor(doc.string()));
    EXPECT_EQ(WaitForTitle("Telvo Editor - my notes \xC3\xBC\xC3\x9F.rtf"), "Telvo Editor - my notes \xC3\xBC\xC3\x9F.rtf");
    EndEditors();

    // Names that are Qt's own options are documents here.
    for (const char* name : {"-reverse", "-style"}) {
        std::ofstream(root / name) << "plain\n";
        ASSERT_TRUE(telvo::platform::CurrentLauncher().StartProgram(
            std::string(TELVO_TEST_PROGRAM_DIR) + "/telvoeditor", {name}, root.string()));
        const std::string expected = std::string("Telvo Editor - ") + name;
        EXPECT_EQ(WaitForTitle(expected), expected);
        EndEditors();
    }
}

// The driver offscreen in private folders, on a document it types into.
class EditorSession : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/editor-session-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        root = tmpl;
        for (const char* d : {"data", "config", "run", "tmp", "notes"}) fs::create_directories(root / d);
        fs::permissions(root / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        if (pid > 0 && WaitExitStatus(pid, 0ms) == -1) {
            ::kill(pid, SIGKILL);
            WaitExitStatus(pid, 60s);
        }
        if (out >= 0) ::close(out);
        if (!root.empty()) fs::remove_all(root);
    }
    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), TELVOEDITOR_DRIVER);
        pid = Spawn(args,
                    {"XDG_DATA_HOME=" + (root / "data").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
                     "XDG_RUNTIME_DIR=" + (root / "run").string(), "TMPDIR=" + (root / "tmp").string(),
                     "HOME=" + root.string(), "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"},
                    &out);
        ASSERT_GT(pid, 0);
    }
    // The driver's lines until one equals line; false when none came in time.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
                const std::string got = pending.substr(0, at);
                pending.erase(0, at + 1);
                if (got == line) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return false;
            char buf[256];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) return false;
            pending.append(buf, size_t(n));
        }
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root;
    pid_t pid = -1;
    int out = -1;
    std::string pending;
};

// The end of the session while the document holds unsaved text, with the
// save question open or not, or on a document of one line of 16 MiB: the
// program ends without an answer, and the document's file stays as it was.
TEST_F(EditorSession, TheEndOfTheSessionWithUnsavedTextEndsIt) {
    std::string line;
    while (line.size() < (16u << 20)) line += "garden meeting spring ";
    struct Case {
        const char* what;
        std::string document;
        std::vector<std::string> more;
        const char* waitFor;
    } cases[] = {
        {"unsaved text", "kept\r\n", {}, "typed"},
        {"the save question open", "kept\r\n", {"close"}, "asked"},
        {"one long line", line, {}, "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path doc = root / "notes" / "memo.txt";
        std::ofstream(doc, std::ios::binary) << c.document;
        std::vector<std::string> args{doc.string()};
        args.insert(args.end(), c.more.begin(), c.more.end());
        Start(args);
        ASSERT_TRUE(WaitForLine(c.waitFor, 120s));
        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitExitStatus(pid, 60s), 0);
        pid = -1;
        ::close(out);
        out = -1;
        pending.clear();
        EXPECT_TRUE(Read(doc) == c.document);
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "notes"), fs::directory_iterator()), 1);
    }
}

}  // namespace
