// Hostile names through the real telvozipcontext bridge and library to a
// stub program that records the bytes it receives.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "shellmenu/contextmenu.h"

extern char** environ;

namespace telvo::shellmenu {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int exit = -1;
    std::string err;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tpl = fs::temp_directory_path().string() + "/bridgeXXXXXX";
        root = ::mkdtemp(tpl.data());
        fs::create_directories(root + "/data/Telvo");
        fs::create_directories(root + "/user");
        fs::create_directories(root + "/sel");
        platform::Registry reg(root + "/data/Telvo/registry.ini");
        reg.WriteString(kStartAtKey, "Name", STUB_PROGRAM);
        reg.WriteString(kStartAtKey, "NameTelvoZip", STUB_PROGRAM);
        reg.WriteString(kStartAtKey, "UserFolder", root + "/user/");
    }
    void TearDown() override { fs::remove_all(root); }

    // The bridge with argv as given, in cwd, without a display.
    Outcome Bridge(const std::vector<std::string>& args, const std::string& cwd) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("TELVO_RECORD=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.push_back("XDG_DATA_HOME=" + root + "/data");
        env.push_back("TELVO_RECORD=" + Record());
        std::vector<char*> envp, argv;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = BRIDGE_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string errFile = root + "/stderr";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        pid_t pid = -1;
        Outcome r;
        if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        r.err = ReadAll(errFile);
        return r;
    }

    std::string Record() const { return root + "/record"; }
    // What the detached stub wrote, waiting for it a bounded time.
    std::string TakeRecord() {
        for (int i = 0; i < 2000 && !fs::exists(Record()); ++i) {
            timespec ts{0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
        std::string r = ReadAll(Record());
        fs::remove(Record());
        return r;
    }
    static std::string Arg(const std::string& s) { return std::to_string(s.size()) + ":" + s + "\n"; }

    std::string root;
};

const std::vector<std::string> kHostile = {
    "a b", " lead", "trail ", "-rf", "-reverse", "x\"y", "a:b", "$(id)", "`id`;x", "\xff\xfe\x80.bin", "\\back",
};

TEST_F(BridgeTest, HostileNamesArriveUnchanged) {
    for (const auto& name : kHostile) {
        // As a list line: absolute, as file managers pass them.
        const std::string path = root + "/sel/" + name;
        Outcome r = Bridge({"2", "--", path}, root);
        ASSERT_EQ(r.exit, 0) << name << r.err;
        const std::string rec = TakeRecord();
        const std::string list = rec.substr(0, rec.find('\n'));
        const std::string listPath = list.substr(list.find(':') + 1);
        EXPECT_EQ(rec, Arg(listPath) + Arg("2") + Arg(root + "/sel") + "--list--\n" + path + "\r\n") << name;

        // As the argument itself: a relative name, which might pass for an option.
        Outcome open = Bridge({"9", "--", name + ".zip"}, root + "/sel");
        ASSERT_EQ(open.exit, 0) << name << open.err;
        EXPECT_EQ(TakeRecord().substr(0, Arg(name + ".zip").size() + Arg("9").size() + Arg("").size()),
                  Arg(name + ".zip") + Arg("9") + Arg(""))
            << name;
    }
}

TEST_F(BridgeTest, RefusesLineBreaksAndCommandsTheMenuWouldNotOffer) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"2", "--", root + "/sel/new\nline"}, "line break"},
        {{"2", "--", root + "/sel/a.txt", root + "/sel/cr\r"}, "line break"},
        {{"7", "--", root + "/sel/a.txt"}, "not offered"},
        {{"1", "--", root + "/sel/a.zip"}, "not offered"},
        {{"4", "--", root + "/sel/a.txt"}, "not offered"},
        {{"9", "--", root + "/sel/a.zip", root + "/sel/b.zip"}, "not offered"},
        {{"2", root + "/sel/a.txt"}, "Usage"},
        {{"x", "--", root + "/sel/a.txt"}, "Usage"},
        {{"-1", "--", root + "/sel/a.txt"}, "Usage"},
        {{"2", "--"}, "Usage"},
    };
    for (const auto& c : cases) {
        Outcome r = Bridge(c.args, root);
        EXPECT_EQ(r.exit, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(Record()));
    EXPECT_TRUE(fs::is_empty(root + "/user"));
}

// A command whose program cannot start says so and why, ends non-zero and
// leaves no list file behind.
TEST_F(BridgeTest, AProgramThatCannotStartIsSaidSo) {
    const std::string notExecutable = root + "/plain";
    std::ofstream(notExecutable) << "not a program";
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char* value;  // the registry value changed
        std::string set;
        std::string offset;
        std::vector<std::string> says;
    } cases[] = {
        {"Name", root + "/missing/telvoquickzip", "2",
         {"TelvoQuickZip could not be started", root + "/missing/telvoquickzip", std::strerror(ENOENT)}},
        {"Name", notExecutable, "3", {"TelvoQuickZip could not be started", std::strerror(EACCES)}},
        {"Name", root, "1", {"TelvoQuickZip could not be started", std::strerror(EACCES)}},
        {"Name", "", "0", {"TelvoQuickZip could not be started", "Start Telvo once"}},
        {"UserFolder", "", "2", {"TelvoQuickZip could not be started", "user folder", "Start Telvo once"}},
        {"UserFolder", root + "/gone/", "2",
         {"the list of selected files could not be written in " + root + "/gone/", std::strerror(ENOENT)}},
        {"NameTelvoZip", root + "/missing/telvozip", "9", {"TelvoZip could not be started", std::strerror(ENOENT)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + "=" + c.set);
        platform::Registry reg(root + "/data/Telvo/registry.ini");
        reg.WriteString(kStartAtKey, "Name", STUB_PROGRAM);
        reg.WriteString(kStartAtKey, "NameTelvoZip", STUB_PROGRAM);
        reg.WriteString(kStartAtKey, "UserFolder", root + "/user/");
        reg.WriteString(kStartAtKey, c.value, c.set);
        const std::string selected = root + (c.offset == "9" ? "/sel/a.zip" : "/sel/a.txt");
        Outcome r = Bridge({c.offset, "--", selected}, root);
        EXPECT_EQ(r.exit, 2);
        for (const auto& part : c.says) EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
        EXPECT_TRUE(fs::is_empty(root + "/user"));
    }
    EXPECT_FALSE(fs::exists(Record()));
}

}  // namespace
}  // namespace telvo::shellmenu
