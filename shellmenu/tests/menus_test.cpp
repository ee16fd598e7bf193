// The file managers' entries: a checker of our own reads the Dolphin and
// Nemo files (desktop-file-validate rejects their keys), xmllint reads
// uca.xml, and the Nautilus extension runs on a stub of its API against
// the real library and bridge.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/registry.h"
#include "shellmenu/contextmenu.h"
#include "shellmenu/menus.h"

namespace telvo::shellmenu {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteAll(const std::string& file, const std::string& data) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << data;
}

struct ToolRun {
    int exit = -1;
    std::string out;
};
ToolRun Tool(const Strings& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    ToolRun r;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// --- a reader of the entry files -------------------------------------------

using Groups = std::map<std::string, std::map<std::string, std::string>>;
// Groups and keys of a desktop-entry-like file; a line that is neither a
// group, a comment nor key=value fails the test.
Groups ReadIni(const std::string& text) {
    Groups g;
    std::string group;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            EXPECT_EQ(line.back(), ']') << line;
            group = line.substr(1, line.size() - 2);
            EXPECT_EQ(g.count(group), 0u) << "duplicate group " << group;
            g[group];
            continue;
        }
        const size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        EXPECT_FALSE(group.empty()) << line;
        if (eq == std::string::npos) continue;
        EXPECT_EQ(g[group].count(line.substr(0, eq)), 0u) << "duplicate key " << line;
        g[group][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return g;
}

// Exec of the Desktop Entry specification: the value's escapes, then
// arguments split at blanks with double-quoted ones unescaped.
Strings DesktopExec(const std::string& value) {
    std::string v;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            v += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            v += value[i];
        }
    }
    Strings args;
    std::string cur;
    bool quoted = false, any = false;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (quoted) {
            if (c == '\\' && i + 1 < v.size() && std::string("\"`$\\").find(v[i + 1]) != std::string::npos) {
                cur += v[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == ' ') {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            EXPECT_EQ(std::string("\"`$\\'><~|&;*?#()").find(c) == std::string::npos || c == '"', true)
                << "reserved character outside quotes in " << value;
            if (c == '"') quoted = true;
            else cur += c;
            any = true;
        }
    }
    EXPECT_FALSE(quoted) << value;
    if (any) args.push_back(cur);
    return args;
}

// g_shell_parse_argv for the quoting we write: single quotes and words.
Strings ShellWords(const std::string& line) {
    Strings args;
    std::string cur;
    bool any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            EXPECT_NE(end, std::string::npos) << line;
            cur += line.substr(i + 1, end - i - 1);
            i = end;
            any = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            cur += line[++i];
            any = true;
        } else if (c == ' ') {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            EXPECT_EQ(std::string("\"`$><|&;*?#()").find(c), std::string::npos) << "unquoted " << c << " in " << line;
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

std::string XmlUnescape(std::string s) {
    const std::pair<const char*, const char*> table[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : table)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
    return s;
}

std::set<std::string> KnownMimeTypes() {
    // KDE's pseudo-type for every file, and shared-mime-info's list.
    std::set<std::string> known{"all/allfiles", "all/all"};
    std::stringstream s(ReadAll("/usr/share/mime/types"));
    for (std::string l; std::getline(s, l);) known.insert(l);
    if (known.size() == 2) known.insert({"application/zip", "inode/directory"});
    return known;
}

class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tpl = fs::temp_directory_path().string() + "/menusXXXXXX";
        root = ::mkdtemp(tpl.data());
        folders.dataHome = root + "/data/";
        folders.configHome = root + "/config/";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
    MenuFolders folders;
};

const std::map<std::string, std::pair<int, std::string>> kExpected = {
    {"telvoZipAndEmail", {1, "Zip and email"}},   {"telvoAddToZip", {3, "Add to Zip file"}},
    {"telvoExtractHere", {7, "Extract to here"}}, {"telvoExtractTo", {8, "Extract to ..."}},
    {"telvoOpenWithTelvoZip", {9, "Open with TelvoZip"}},
};

TEST_F(MenusTest, DolphinAndNemoEntriesCarryExactArgv) {
    // A program folder that tests every quoting rule.
    const std::string program = root + "/pro gram's \"$HOME\" `x` \\ a:b/";
    InstallMenus(program, folders);
    const std::set<std::string> mime = KnownMimeTypes();
    const std::string bridge = program + "telvozipcontext";

    std::set<int> dolphinOffsets;
    for (const char* name : {"telvozipcontext-zip.desktop", "telvozipcontext-extract.desktop"}) {
        const std::string file = folders.dataHome + "kio/servicemenus/" + name;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << "KF5 runs only executable service menus";
        Groups g = ReadIni(ReadAll(file));
        auto& entry = g["Desktop Entry"];
        EXPECT_EQ(entry["Type"], "Service");
        EXPECT_EQ(entry["X-KDE-ServiceTypes"], "KonqPopupMenu/Plugin");
        std::stringstream types(entry["MimeType"]);
        for (std::string t; std::getline(types, t, ';');) EXPECT_TRUE(mime.count(t)) << t;
        const bool extract = std::string(name).find("extract") != std::string::npos;
        EXPECT_EQ(entry["MimeType"], extract ? "application/zip;" : "all/allfiles;inode/directory;");
        EXPECT_EQ(entry.count("X-KDE-RequiredNumberOfUrls"), extract ? 1u : 0u);
        if (extract) {
            EXPECT_EQ(entry["X-KDE-RequiredNumberOfUrls"], "1");
        }
        std::stringstream actions(entry["Actions"]);
        for (std::string a; std::getline(actions, a, ';');) {
            ASSERT_TRUE(kExpected.count(a)) << a;
            auto& group = g["Desktop Action " + a];
            EXPECT_EQ(group["Name"], kExpected.at(a).second);
            EXPECT_EQ(DesktopExec(group["Exec"]), (Strings{bridge, std::to_string(kExpected.at(a).first), "--", "%F"}));
            dolphinOffsets.insert(kExpected.at(a).first);
        }
        EXPECT_EQ(g.size(), 1 + (extract ? 3u : 2u));
    }
    EXPECT_EQ(dolphinOffsets, (std::set<int>{1, 3, 7, 8, 9}));

    std::set<int> nemoOffsets;
    for (const auto& e : fs::directory_iterator(folders.dataHome + "nemo/actions")) {
        Groups g = ReadIni(ReadAll(e.path().string()));
        ASSERT_EQ(g.size(), 1u);
        auto& a = g["Nemo Action"];
        for (const char* key : {"Active", "Name", "Exec", "Selection", "Extensions"}) EXPECT_TRUE(a.count(key)) << key;
        const Strings argv = ShellWords(a["Exec"]);
        ASSERT_EQ(argv.size(), 4u) << a["Exec"];
        EXPECT_EQ(argv[0], bridge);
        EXPECT_EQ((Strings{argv[2], argv[3]}), (Strings{"--", "%F"}));
        const int offset = std::stoi(argv[1]);
        nemoOffsets.insert(offset);
        const bool extract = offset >= 7;
        EXPECT_EQ(a["Selection"], extract ? "s" : "notnone");
        EXPECT_EQ(a["Extensions"], extract ? "zip;" : "any;");
    }
    EXPECT_EQ(nemoOffsets, (std::set<int>{1, 3, 7, 8, 9}));

    // Thunar: well-formed, each command the same argv.
    const std::string uca = folders.configHome + "Thunar/uca.xml";
    EXPECT_EQ(Tool({"xmllint", "--noout", uca}).exit, 0);
    const std::string text = ReadAll(uca);
    std::set<int> thunarOffsets;
    for (size_t at = 0; (at = text.find("<command>", at)) != std::string::npos; ++at) {
        const size_t end = text.find("</command>", at);
        const Strings argv = ShellWords(XmlUnescape(text.substr(at + 9, end - at - 9)));
        ASSERT_EQ(argv.size(), 4u);
        EXPECT_EQ(argv[0], bridge);
        thunarOffsets.insert(std::stoi(argv[1]));
    }
    EXPECT_EQ(thunarOffsets, (std::set<int>{1, 3, 7, 8, 9}));

    EXPECT_THROW(InstallMenus(root + "/new\nline/", folders), std::runtime_error);
    EXPECT_THROW(InstallMenus(root + "/100%/", folders), std::runtime_error);
    EXPECT_THROW(InstallMenus("relative/", folders), std::runtime_error);
}

TEST_F(MenusTest, ThunarUserActionsStayByteForByte) {
    const std::string uca = folders.configHome + "Thunar/uca.xml";
    const std::string mine =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- mine -->\n<actions>\n<action>\n\t<icon>utilities-terminal"
        "</icon>\n\t<name>Open Terminal Here</name>\n\t<unique-id>1583412345-1</unique-id>\n\t<command>exo-open "
        "--working-directory %f --launch TerminalEmulator</command>\n\t<description>T &amp; x</description>\n"
        "\t<patterns>*</patterns>\n\t<startup-notify/>\n\t<directories/>\n</action>\n  <action><name>Second</name>"
        "<unique-id>2</unique-id><command>true</command><patterns>*</patterns></action></actions>\n";
    WriteAll(uca, mine);
    ::chmod(uca.c_str(), 0640);
    InstallMenus(root + "/bin/", folders);
    InstallMenus(root + "/bin2/", folders);
    const std::string twice = ReadAll(uca);
    EXPECT_EQ(Tool({"xmllint", "--noout", uca}).exit, 0);
    size_t ours = 0;
    for (size_t at = 0; (at = twice.find("<unique-id>telvozipcontext-", at)) != std::string::npos; ++at) ++ours;
    EXPECT_EQ(ours, 5u) << "reinstalling replaces, never duplicates";
    EXPECT_EQ(twice.find("/bin/telvozipcontext"), std::string::npos);
    EXPECT_NE(twice.find("Open Terminal Here"), std::string::npos);

    UninstallMenus(folders);
    EXPECT_EQ(ReadAll(uca), mine);
    struct stat st {};
    ::stat(uca.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(fs::exists(folders.dataHome + "kio/servicemenus/telvozipcontext-zip.desktop"));
    EXPECT_FALSE(fs::exists(folders.dataHome + "nautilus-python/extensions/telvozipcontext.py"));
    EXPECT_TRUE(fs::is_empty(folders.dataHome + "nemo/actions"));
    // Nothing of ours left to remove: a second uninstall changes nothing.
    UninstallMenus(folders);
    EXPECT_EQ(ReadAll(uca), mine);
}

// Every folder and file under root, with the files' bytes; the registry
// store (rewritten whole at every change) by its values instead.
std::map<std::string, std::string> Tree(const std::string& root, const std::string& store) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string path = e.path().string();
        if (path == store) {
            platform::Registry registry(store);
            std::string values;
            for (const std::string& key : {std::string("Software\\Telvo\\StartAt"), std::string("Mine")})
                for (const std::string& name : registry.ValueNames(key))
                    values += key + "\\" + name + "=" + registry.ReadString(key, name) + "\n";
            tree[path] = "registry:\n" + values;
        } else {
            tree[path] = e.is_directory() ? "<folder>" : ReadAll(path);
        }
    }
    return tree;
}

// Install takes note of what it makes; uninstall takes away exactly that:
// from an empty home nothing is left, and in a home in use every folder,
// file and value of the user's stays as it was, also after a second install.
TEST_F(MenusTest, UninstallTakesAwayWhatInstallMadeAndNothingElse) {
    if (Tool({"sh", "-c", "command -v update-desktop-database"}).exit != 0)
        GTEST_SKIP() << "update-desktop-database (desktop-file-utils) missing";
    const std::string program = root + "/program/";
    WriteAll(program + "telvo.desktop", "[Desktop Entry]\nType=Application\nName=Telvo\nExec=telvo\n");
    WriteAll(program + "telvozip.desktop",
             "[Desktop Entry]\nType=Application\nName=TelvoZip\nExec=telvozip %f\nMimeType=application/zip;\n");
    const std::string home = root + "/home";
    folders.dataHome = home + "/data/";
    folders.configHome = home + "/config/";
    const std::string userFolder = folders.dataHome + "Telvo/", storeFile = userFolder + "registry.ini";
    const std::string apps = folders.dataHome + "applications/";

    struct Case {
        const char* home;
        std::function<void()> make;
    } cases[] = {
        {"empty", [] {}},
        {"in use",
         [&] {
             WriteAll(apps + "editor.desktop",
                      "[Desktop Entry]\nType=Application\nName=Ed\nExec=ed %f\nMimeType=text/plain;\n");
             ASSERT_EQ(Tool({"update-desktop-database", apps}).exit, 0);
             fs::create_directories(folders.dataHome + "nemo/actions");
             WriteAll(folders.configHome + "Thunar/uca.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action><name>Mine</name>"
                      "<unique-id>1</unique-id><command>true</command></action>\n</actions>\n");
             platform::Registry registry(storeFile);
             registry.WriteString("Mine", "Kept", "yes");
             registry.WriteString("Software\\Telvo\\StartAt", "UserFolder", userFolder);
             WriteAll(userFolder + "Telvo.ini", "[Data]\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        fs::remove_all(home);
        fs::create_directories(home);
        c.make();
        const auto before = Tree(home, storeFile);
        platform::Registry registry(storeFile);
        for (int installs = 1; installs <= 2; ++installs) Install(program, folders, userFolder, registry);

        EXPECT_EQ(ReadAll(apps + "telvozip.desktop"), ReadAll(program + "telvozip.desktop"));
        EXPECT_TRUE(fs::exists(apps + "telvo.desktop"));
        EXPECT_NE(ReadAll(apps + "mimeinfo.cache").find("application/zip=telvozip.desktop"), std::string::npos);
        EXPECT_TRUE(fs::exists(folders.dataHome + "kio/servicemenus/telvozipcontext-zip.desktop"));
        EXPECT_EQ(registry.ReadString("Software\\Telvo\\StartAt", "NameTelvoZip"), program + "telvozip");
        EXPECT_EQ(registry.ReadString("Software\\Telvo\\StartAt", "UserFolder"), userFolder);

        Uninstall(folders, registry);
        EXPECT_EQ(Tree(home, storeFile), before);
        // Nothing of ours left to take: a second uninstall changes nothing.
        Uninstall(folders, registry);
        EXPECT_EQ(Tree(home, storeFile), before);
    }
}

TEST(ThunarMerge, AnUnclosedActionOfTheUsersStays) {
    const std::string ours = ThunarActions("/opt/telvo/");
    for (const std::string& uca : {std::string("<actions>\n<action>half\n</actions>\n"),
                                  std::string("<action>a</actions></action>"), std::string("<actions><action</actions>")})
        EXPECT_EQ(MergeThunarActions(MergeThunarActions(uca, ours), {}), uca) << uca;
    EXPECT_EQ(MergeThunarActions("<actions>\n<action>half\n</actions>\n", {}), "<actions>\n<action>half\n</actions>\n");
    EXPECT_THROW(MergeThunarActions("<nothing/>", ours), std::runtime_error);
}

TEST_F(MenusTest, NautilusExtensionAsksTheLibrary) {
    const std::string program = TELVO_TEST_PROGRAM_DIR "/";
    InstallMenus(program, folders);
    const std::string ext = folders.dataHome + "nautilus-python/extensions/telvozipcontext.py";
    // The bridge it runs reads the registry under $XDG_DATA_HOME.
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string record = root + "/record";
    setenv("TELVO_RECORD", record.c_str(), 1);
    fs::create_directories(root + "/user");
    fs::create_directories(root + "/Docs");
    platform::Registry reg(root + "/data/Telvo/registry.ini");
    reg.WriteString(kStartAtKey, "Name", STUB_PROGRAM);
    reg.WriteString(kStartAtKey, "UserFolder", root + "/user/");

#ifdef SANITIZER_PRELOAD
    // Python itself is not built with the sanitizers; its leaks are not ours.
    setenv("LD_PRELOAD", SANITIZER_PRELOAD, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    auto items = [&](int activate, const Strings& paths) {
        Strings args{"/usr/bin/python3", TELVO_TEST_DATA_DIR "/nautilus_driver.py",
                     TELVO_TEST_DATA_DIR "/nautilus_stub", ext, std::to_string(activate)};
        args.insert(args.end(), paths.begin(), paths.end());
        ToolRun r = Tool(args);
        EXPECT_EQ(r.exit, 0);
        return r.out;
    };
    const std::string a = root + "/Docs/a b.txt", b = root + "/Docs/\xff-rf";
    EXPECT_EQ(items(-1, {a, b}),
              "3\tAdd to Zip file\tAdd to Zip file\n"
              "2\tAdd to \"Docs.zip\"\tAdd to \"Docs.zip\"\n"
              "1\tZip and email\tZip and email\n"
              "0\tZip to \"Docs.zip\" and email\tZip to \"Docs.zip\" and email\n");
    EXPECT_EQ(items(-1, {root + "/Docs/x.ZIP"}),
              "9\tOpen with TelvoZip\tZip\n8\tExtract to ...\tZip\n7\tExtract to here\tZip\n");
    EXPECT_EQ(items(-1, {root + "/Docs/new\nline.zip"}), "");

    // Picking an item runs the bridge, which starts the program.
    items(2, {a, b});
    for (int i = 0; i < 2000 && !fs::exists(record); ++i) {
        timespec ts{0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    const std::string got = ReadAll(record);
    EXPECT_NE(got.find("1:2\n" + std::to_string((root + "/Docs").size()) + ":" + root + "/Docs\n--list--\n" + a +
                       "\r\n" + b + "\r\n"),
              std::string::npos)
        << got;
    if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    unsetenv("TELVO_RECORD");
#ifdef SANITIZER_PRELOAD
    unsetenv("LD_PRELOAD");
#endif
}

}  // namespace
}  // namespace telvo::shellmenu
