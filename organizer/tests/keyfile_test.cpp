#include "keyfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>

#include "common/tests/syscall_faults.h"
#include "protect.h"
#include "test_env.h"
#include "utils.h"

namespace telvo::gadgets {
namespace {

using testing::Profile;

// What Python's ini reader makes of a file: "section.key=value" lines.
std::string ReadByConfigParser(const std::string& path) {
    const std::string cmd =
        "/usr/bin/python3 -c \"import configparser,sys\n"
        "c=configparser.RawConfigParser()\nc.optionxform=str\nc.read(sys.argv[1],encoding='utf-8')\n"
        "[print(s+'.'+k+'='+v) for s in c.sections() for k,v in c.items(s)]\" '" +
        path + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST_F(Profile, AKeySavedIsReadBackAndByOtherIniReaders) {
    const std::string path = root + "Keys/Bank.url";
    Write(path,
          "[InternetShortcut]\r\nURL=http://\r\nIconFile=/icons/bank.png\r\n[Custom]\r\nOld=gone\r\n"
          "[CustomVal]\r\nx=1\r\n");
    KeyData k;
    k.title = "My Bank";
    k.userName = "jdoe";
    k.password = "s3cret pass";
    k.url = "https://bank.example/login";
    k.custom[0] = {"Branch", ""};
    k.custom[2] = {"Account", "12-34"};
    k.custom[4] = {"", "no name: left out"};
    SaveKey(path, k);
    const std::string text = Read(path);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;  // never readable in the file
    EXPECT_EQ(text.find("Old="), std::string::npos);
    EXPECT_EQ(text.find("CustomVal"), std::string::npos);
    EXPECT_NE(text.find("[Custom]\r\nBranch=\r\nAccount=12-34\r\n"), std::string::npos) << text;

    const KeyData back = LoadKey(path);
    EXPECT_EQ(back.title, "My Bank");
    EXPECT_EQ(back.userName, "jdoe");
    EXPECT_EQ(back.password, "s3cret pass");
    EXPECT_EQ(back.url, "https://bank.example/login");
    EXPECT_EQ(back.custom[0].name, "Branch");
    EXPECT_EQ(back.custom[1].name, "Account");  // the pairs close up
    EXPECT_EQ(back.custom[1].value, "12-34");
    EXPECT_EQ(back.custom[2].name, "");
    EXPECT_EQ(ReadKeyPassword(path), "s3cret pass");
    EXPECT_EQ(ReadKeyValue(path, "general", "USERNAME"), "jdoe");

    const std::string parsed = ReadByConfigParser(path);
    for (const std::string& line : std::vector<std::string>{
             "InternetShortcut.URL=https://bank.example/login", "InternetShortcut.IconFile=/icons/bank.png",
          "General.Title=My Bank", "General.Username=jdoe", "General.Password=" + ProtectText("s3cret pass"),
          "Custom.Branch=", "Custom.Account=12-34"})
        EXPECT_NE(parsed.find(line + "\n"), std::string::npos) << line << "\n" << parsed;
}

TEST_F(Profile, AKeyThatCannotBeStoredIsRefusedAndTheFileStays) {
    const std::string path = root + "Keys/Mail.url";
    Write(path, "[InternetShortcut]\r\nURL=http://mail.example\r\n");
    KeyData k;
    k.title = "Mail";
    k.url = "http://mail.example";
    k.password = std::string(30, 'x');
    try {
        SaveKey(path, k);
        FAIL() << "a 30-character password was taken";
    } catch (const KeyFileError& e) {
        EXPECT_EQ(e.what(), ProtectedTextProblem(k.password));
    }
    k.password = "ok";
    k.custom[0] = {"a=b", "c"};
    EXPECT_THROW(SaveKey(path, k), KeyFileError);
    EXPECT_EQ(Read(path), "[InternetShortcut]\r\nURL=http://mail.example\r\n");
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Key files hold passwords: whatever the umask and the mode a file had,
// what the keys write only its owner may read.
TEST_F(Profile, KeyFilesAreTheUsersAlone) {
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } usual;
    std::filesystem::create_directories(root + "Keys");
    struct Case {
        const char* name;
        mode_t before;  // 0: no file yet
        mode_t after;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"new.url", 0, 0600}, {"open.url", 0644, 0600}, {"group.url", 0664, 0600},
             {"mine.url", 0600, 0600}, {"readonly.url", 0400, 0400}, {"runnable.url", 0755, 0700}}) {
        const std::string path = root + "Keys/" + c.name;
        if (c.before) {
            Write(path, "[InternetShortcut]\r\nURL=http://a.example\r\n");
            ::chmod(path.c_str(), c.before);
        }
        KeyData k;
        k.title = "A";
        k.password = "s3cret";
        k.url = "http://a.example";
        SaveKey(path, k);
        EXPECT_EQ(ModeOf(path), c.after) << c.name;
        EXPECT_EQ(LoadKey(path).password, "s3cret") << c.name;
    }
    // The empty key "New Key" makes before the editor opens.
    CreateKeyFile(root + "Keys/Made.url", "http://");
    EXPECT_EQ(ModeOf(root + "Keys/Made.url"), 0600u);
    EXPECT_EQ(LoadKey(root + "Keys/Made.url").url, "http://");
}

// A key that cannot be written keeps the old one whole, mode and all, and
// the reason is the system's.
TEST_F(Profile, AKeyOnAFullDiskKeepsTheOldOne) {
    const std::string path = root + "Keys/Old.url";
    const std::string before = "[InternetShortcut]\r\nURL=http://a.example\r\n";
    Write(path, before);
    ::chmod(path.c_str(), 0644);
    for (int err : {ENOSPC, EIO}) {
        KeyData k;
        k.title = "A";
        k.password = "s3cret";
        k.url = "http://a.example";
        test::WriteFault full(root + "Keys", err);
        try {
            SaveKey(path, k);
            ADD_FAILURE() << "a failed write was taken";
        } catch (const KeyFileError& e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(err)), std::string::npos) << e.what();
        }
        EXPECT_EQ(Read(path), before);
        EXPECT_EQ(ModeOf(path), 0644u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "Keys"), {}), 1);  // no temporary left
    }
}

// A pipe under a key's name would hold a read until something writes to
// it, and a save would put a file in its place: loading and saving are
// refused at once with the reason (a child under an alarm shows a wait),
// the values read give nothing, and the pipe stays.
TEST_F(Profile, APipeUnderAKeysNameIsRefusedAtOnce) {
    const std::string path = root + "Pipe.url";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        int failures = 0;
        auto refused = [&](const char* what, const std::function<void()>& call) {
            try {
                call();
                ++failures;
            } catch (const KeyFileError& e) {
                failures += std::string(e.what()) != "Cannot " + std::string(what) + " \"" + path + "\": it is not a regular file.";
            }
        };
        refused("read", [&] { LoadKey(path); });
        KeyData k;
        k.title = "A";
        k.url = "http://a.example";
        refused("write", [&] { SaveKey(path, k); });
        refused("write", [&] { CreateKeyFile(path, "http://"); });
        failures += !ReadKeyValue(path, "General", "Username").empty();
        failures += !ReadKeyPassword(path).empty();
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "stopped by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST_F(Profile, KeysOfOtherShapesRead) {
    // No [General]: still a working shortcut, nothing else to show.
    Write(root + "a.url", "[InternetShortcut]\nURL=https://a.example\n");
    KeyData k = LoadKey(root + "a.url");
    EXPECT_EQ(k.url, "https://a.example");
    EXPECT_EQ(k.title, "");
    EXPECT_EQ(k.password, "");
    // An older plain password is shown as it is; a line without "=" keeps its pair empty.
    Write(root + "b.url",
          "[General]\r\nPassword=plainpw\r\nTitle=\"Quoted\"\r\n[Custom]\r\none=1\r\nno separator\r\nthree=3\r\n"
          "four=4\r\nfive=5\r\nsix=6\r\n");
    k = LoadKey(root + "b.url");
    EXPECT_EQ(k.password, "plainpw");
    EXPECT_EQ(k.title, "Quoted");
    EXPECT_EQ(k.custom[0].name, "one");
    EXPECT_EQ(k.custom[1].name, "");
    EXPECT_EQ(k.custom[2].name, "three");
    EXPECT_EQ(k.custom[4].value, "5");  // the sixth line is past the fifth pair
    EXPECT_EQ(LoadKey(root + "missing.url").url, "");
    EXPECT_EQ(ReadKeyValue(root + "missing.url", "General", "Username"), "");
}

TEST(KeyFile, TitlesAndAddresses) {
    EXPECT_EQ(DefaultKeyTitle("my.bank.url"), "my");
    EXPECT_EQ(DefaultKeyTitle("/k/Bank.url"), "Bank");
    EXPECT_EQ(DefaultKeyTitle("Bank"), "Bank");
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"http://a.example", true},    {"HTTPS://a.example/x", true}, {"ftp://files.example", true},
        {"mailto:me@example.org", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},     {"http://", false},            {"smb://server/share", false},
    };
    for (const Case& c : cases) EXPECT_EQ(BrowsableAddress(c.url).has_value(), c.opens) << c.url;
}

// The clipboard and its clear timer on a fake clock.
class FakeClipboard : public ClipboardEnvironment {
public:
    std::string text;
    bool secret = false;
    long long now = 0, due = -1;
    KeyClipboard* clip = nullptr;
    void SetText(const std::string& t, bool s) override { text = t, secret = s; }
    std::string Text() const override { return text; }
    void Clear() override { text.clear(), secret = false; }
    void ClearTimerChanged() override { due = clip->ClearTimer().enabled ? now + clip->ClearTimer().interval : -1; }
    void Advance(long long ms) {
        const long long end = now + ms;
        while (due >= 0 && due <= end) {
            now = due;
            due = -1;
            clip->ClearTick();
        }
        now = end;
    }
};

TEST(KeyFile, ACopiedPasswordIsSecretAndGoneAfterThirtySeconds) {
    FakeClipboard env;
    KeyClipboard clip(env);
    env.clip = &clip;
    clip.Copy("jdoe", false);
    EXPECT_EQ(env.text, "jdoe");
    EXPECT_FALSE(env.secret);
    env.Advance(60000);
    EXPECT_EQ(env.text, "jdoe");  // a user name stays

    clip.Copy("pw", true);
    EXPECT_TRUE(env.secret);
    env.Advance(29999);
    EXPECT_EQ(env.text, "pw");
    env.Advance(1);
    EXPECT_EQ(env.text, "");

    // Something copied since stays where it is.
    clip.Copy("pw", true);
    env.Advance(10000);
    env.text = "the user's own text";
    env.Advance(30000);
    EXPECT_EQ(env.text, "the user's own text");
    // A user name copied over the password ends the wait.
    clip.Copy("pw", true);
    clip.Copy("jdoe", false);
    EXPECT_EQ(env.due, -1);
}

}  // namespace
}  // namespace telvo::gadgets
