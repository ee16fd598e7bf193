// The menu object's contract: names, menus, flags and ids, command strings,
// and what each command writes and starts.

#include <gtest/gtest.h>

#include <dirent.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/tests/syscall_faults.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "shellmenu/contextmenu.h"
#include "shellmenu/pathnames.h"

namespace telvo::shellmenu {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string tpl = fs::temp_directory_path().string() + "/shellmenuXXXXXX";
        path = ::mkdtemp(tpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ShellPaths, RoutinesKeepBlanksAndColons) {
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("/a "), "/a /");
    EXPECT_EQ(IncludeBackslash("/a/"), "/a/");
    EXPECT_EQ(ExcludeBackslash("/a//"), "/a/");
    EXPECT_EQ(ExcludeBackslash("/"), "");
    EXPECT_EQ(StripExtension("/x.y/a.b.c"), "/x.y/a.b");
    EXPECT_EQ(StripExtension("/x.y/abc"), "/x.y/abc");
    EXPECT_EQ(FileNameOf("/d/c:.zip"), "c:.zip");
    EXPECT_EQ(FolderOf("/d/a b"), "/d/");
    EXPECT_TRUE(IsZipName("/a/Report.ZIP"));
    EXPECT_FALSE(IsZipName("/a.zip/report"));
    EXPECT_FALSE(IsZipName("/a/report.zipx"));
}

TEST(ShellPaths, ArchiveNameTable) {
    TempFolder t;
    fs::create_directories(t / "Docs/Photos");
    fs::create_directories(t / " lead:x ");
    struct Case {
        std::string first, name, path;
    } cases[] = {
        {t / "Docs/Photos", "Photos.zip", t / "Docs/Photos.zip"},
        {t / "Docs/Photos/", "Photos.zip", t / "Docs/Photos.zip"},
        {t / "Docs/a.txt", "Docs.zip", t / "Docs/Docs.zip"},
        {t / " lead:x ", " lead:x .zip", t / " lead:x .zip"},
        {t / " lead:x /trail .txt", " lead:x .zip", t / " lead:x / lead:x .zip"},
        {"/", "Drive.zip", "/Drive.zip"},
        {"/a.txt", "a.zip", "/a.zip"},
        {"/.profile", ".zip", "/.zip"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        ProposedArchive a = ProposeArchive(c.first);
        EXPECT_EQ(a.name, c.name) << c.first;
        EXPECT_EQ(a.path, c.path) << c.first;
    }
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = t / "registry.ini";
        fs::create_directories(t / "user");
        platform::Registry reg(store);
        reg.WriteString(kStartAtKey, "Name", "/opt/telvo/telvoquickzip");
        reg.WriteString(kStartAtKey, "NameTelvoZip", "/opt/telvo/telvozip");
        reg.WriteString(kStartAtKey, "UserFolder", t / "user/");
        launcher = std::make_shared<platform::RecordingLauncher>();
        platform::SetLauncher(launcher);
        menu = std::make_unique<TMyContextMenu>(store);
    }
    void TearDown() override { platform::SetLauncher(nullptr); }

    HRESULT Select(const Paths& paths, const std::string& folder = {}) { return menu->Initialize(folder, &paths); }
    std::vector<std::pair<uint32_t, std::string>> Query(uint32_t flags = 0, uint32_t first = 100,
                                                        HRESULT* result = nullptr) {
        MenuModel model;
        HRESULT r = menu->QueryContextMenu(model, 0, first, first + 50, flags);
        if (result) *result = r;
        std::vector<std::pair<uint32_t, std::string>> items;
        for (const auto& i : model.Items()) items.emplace_back(i.id, i.caption);
        return items;
    }

    TempFolder t;
    std::string store;
    std::shared_ptr<platform::RecordingLauncher> launcher;
    std::unique_ptr<TMyContextMenu> menu;
};

TEST_F(MenuTest, WhichMenuForWhichSelection) {
    fs::create_directories(t / "Docs/Photos");
    using Items = std::vector<std::pair<uint32_t, std::string>>;
    const Items extract{{109, "Open with TelvoZip"}, {108, "Extract to ..."}, {107, "Extract to here"}};
    auto zipItems = [](const std::string& name) {
        return Items{{103, "Add to Zip file"},
                     {102, "Add to \"" + name + "\""},
                     {101, "Zip and email"},
                     {100, "Zip to \"" + name + "\" and email"}};
    };
    struct Case {
        Paths paths;
        Items items;
        HRESULT code;
    } cases[] = {
        {{t / "Docs/Report.ZIP"}, extract, 10},
        {{t / "Docs/a.zip", t / "Docs/b.zip"}, zipItems("Docs.zip"), 4},
        {{t / "Docs/a.zip", t / "Docs/Photos"}, zipItems("Docs.zip"), 4},
        {{t / "Docs/Photos"}, zipItems("Photos.zip"), 4},
        {{"/"}, zipItems("Drive.zip"), 4},
        {{"/a.txt"}, zipItems("a.zip"), 4},
        {{t / "Docs/a.txt", t / "Docs/b.txt"}, zipItems("Docs.zip"), 4},
        // The list file holds one path a line.
        {{t / "Docs/new\nline.txt"}, {}, E_FAIL},
        {{t / "Docs/a.txt", t / "Docs/cr\r.zip"}, {}, E_FAIL},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Select(c.paths), S_OK);
        HRESULT r = 0;
        EXPECT_EQ(Query(0, 100, &r), c.items) << c.paths.front();
        EXPECT_EQ(r, c.code) << c.paths.front();
        EXPECT_EQ(menu->FirstCommandId(), 100u);
    }
}

TEST_F(MenuTest, FlagsDecideWhetherItemsAreAdded) {
    Select({t / "a.txt"});
    struct Case {
        uint32_t flags;
        bool added;
    } cases[] = {{0, true},   {CMF_CANRENAME, true},  {CMF_EXPLORE | CMF_DEFAULTONLY, true},
                 {0x100, true}, {CMF_DEFAULTONLY, false}, {CMF_VERBSONLY, false},
                 {CMF_NOVERBS, false}};
    for (const auto& c : cases) {
        HRESULT r = 0;
        auto items = Query(c.flags, 100, &r);
        EXPECT_EQ(!items.empty(), c.added) << c.flags;
        EXPECT_EQ(r, c.added ? 4 : E_FAIL) << c.flags;
        EXPECT_EQ(menu->ExtendedVerbs(), (c.flags & CMF_EXTENDEDVERBS) != 0);
    }
}

TEST_F(MenuTest, ItemsGoInAtTheIndexAndStayInsideTheIdRange) {
    Select({t / "x.zip"});
    MenuModel model;
    model.InsertAt(0, {1, "Cut"});
    model.InsertAt(1, {2, "Copy"});
    EXPECT_EQ(menu->QueryContextMenu(model, 1, 7, 16, 0), 10);
    std::vector<uint32_t> ids;
    for (const auto& i : model.Items()) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 16, 15, 14, 2}));
    // Ids past lastId belong to someone else.
    MenuModel small;
    EXPECT_EQ(menu->QueryContextMenu(small, 0, 7, 15, 0), E_FAIL);
    EXPECT_TRUE(small.Items().empty());
}

TEST_F(MenuTest, InitializeTakesTheSelectionAndItsFolder) {
    Paths none;
    EXPECT_EQ(menu->Initialize("", nullptr), E_INVALIDARG);
    EXPECT_EQ(menu->Initialize("", &none), E_FAIL);
    EXPECT_EQ(Select({"/srv/a b/x.txt", "/srv/y"}), S_OK);
    EXPECT_EQ(menu->Folder(), "/srv/a b");
    EXPECT_EQ(Select({"/x.txt"}), S_OK);
    EXPECT_EQ(menu->Folder(), "/");
    // A second selection replaces the first.
    EXPECT_EQ(Select({"/q/r.zip"}, "/elsewhere"), S_OK);
    EXPECT_EQ(menu->FileList(), Paths{"/q/r.zip"});
    EXPECT_EQ(menu->Folder(), "/elsewhere");
}

TEST_F(MenuTest, CommandStrings) {
    Select({t / "Docs/a.txt", t / "Docs/b.txt"});
    struct Case {
        uintptr_t offset;
        uint32_t type;
        uint32_t size;
        std::string text;  // what lands in the buffer; "#" for untouched
    } cases[] = {
        {1, GCS_VERBA, 64, "Open"},
        {1, GCS_HELPTEXTA, 64, "Zip and email"},
        {0, GCS_HELPTEXTA, 64, "Zip to \"Docs.zip\" and email"},
        {2, GCS_HELPTEXTA, 64, "Add to \"Docs.zip\""},
        {3, GCS_HELPTEXTA, 64, "Add to Zip file"},
        {7, GCS_HELPTEXTA, 64, "Zip"},
        {9, GCS_VERBW, 64, "Open"},
        {1, GCS_HELPTEXTW, 64, "Zip and email"},
        {1, GCS_HELPTEXTA, 5, "Zip "},
        {1, GCS_HELPTEXTW, 5, "Zip "},
        {1, GCS_HELPTEXTA, 1, ""},
        {1, 3, 64, "#"},
        {1, GCS_VALIDATEA, 64, "#"},
        {1, GCS_VALIDATEW, 64, "#"},
    };
    for (const auto& c : cases) {
        const bool wide = c.type == GCS_VERBW || c.type == GCS_HELPTEXTW;
        char narrow[64];
        char16_t utf16[64];
        std::fill(std::begin(narrow), std::end(narrow), '#');
        std::fill(std::begin(utf16), std::end(utf16), u'#');
        EXPECT_EQ(menu->GetCommandString(c.offset, c.type, nullptr, wide ? static_cast<void*>(utf16) : narrow,
                                         c.size),
                  S_OK);
        if (wide) {
            const std::u16string got(utf16);
            EXPECT_EQ(got, std::u16string(c.text.begin(), c.text.end())) << c.offset << "/" << c.type;
            if (c.size < 64) {
                EXPECT_EQ(utf16[c.size], u'#') << "wrote past the buffer";
            }
        } else if (c.text == "#") {
            EXPECT_EQ(narrow[0], '#');
        } else {
            EXPECT_EQ(std::string(narrow), c.text) << c.offset << "/" << c.type;
            if (c.size < 64) {
                EXPECT_EQ(narrow[c.size], '#') << "wrote past the buffer";
            }
        }
    }
    // A cut never splits a character.
    Select({t / "\xC3\xA9t\xC3\xA9/a.txt"});
    char narrow[9];
    menu->GetCommandString(2, GCS_HELPTEXTA, nullptr, narrow, sizeof narrow);
    EXPECT_EQ(std::string(narrow), "Add to \"");
    char16_t wide[32];
    menu->GetCommandString(2, GCS_HELPTEXTW, nullptr, wide, 32);
    EXPECT_EQ(std::u16string(wide), u"Add to \"\u00e9t\u00e9.zip\"");
}

TEST_F(MenuTest, CommandsWriteTheirOwnListAndStartByArgv) {
    const Paths sel{t / "Docs/a.txt", t / "Docs/b c.txt"};
    Select(sel, t / "Docs");
    EXPECT_EQ(menu->InvokeCommand(1), S_OK);
    EXPECT_EQ(menu->InvokeCommand(2), S_OK);
    ASSERT_EQ(launcher->calls.size(), 2u);
    std::vector<std::string> lists;
    for (size_t i = 0; i < 2; ++i) {
        const auto& call = launcher->calls[i];
        EXPECT_EQ(call.kind, "start");
        EXPECT_EQ(call.target, "/opt/telvo/telvoquickzip");
        ASSERT_EQ(call.args.size(), 3u);
        EXPECT_EQ(call.args[1], i == 0 ? "1" : "2");
        EXPECT_EQ(call.args[2], t / "Docs");
        EXPECT_EQ(FolderOf(call.args[0]), t / "user/");
        EXPECT_TRUE(IsListFileName(FileNameOf(call.args[0]))) << call.args[0];
        EXPECT_EQ(ReadAll(call.args[0]), sel[0] + "\r\n" + sel[1] + "\r\n");
        lists.push_back(call.args[0]);
    }
    // One file each: the second command cannot change the first one's input.
    EXPECT_NE(lists[0], lists[1]);
    EXPECT_EQ(FilesIn(t / "user").size(), 2u);
}

TEST_F(MenuTest, OpenWithTelvoZipStartsTheArchiverWithThePath) {
    Select({t / "A/x.zip"});
    EXPECT_EQ(menu->InvokeCommand(9), S_OK);
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].target, "/opt/telvo/telvozip");
    EXPECT_EQ(launcher->calls[0].args, (Paths{t / "A/x.zip", "9", t / "A"}));
    EXPECT_TRUE(FilesIn(t / "user").empty()) << "offset 9 needs no list";
    EXPECT_EQ(menu->InvokeCommand(7), S_OK);
    EXPECT_EQ(launcher->calls.back().args[1], "7");
}

TEST_F(MenuTest, OnlyOfferedNumericCommandsRun) {
    Select({t / "a.txt"});
    const char* verb = "open";
    EXPECT_EQ(menu->InvokeCommand(reinterpret_cast<uintptr_t>(verb)), E_FAIL);
    for (uintptr_t offset : {4, 5, 6, 7, 8, 9, 10, 0xFFFF}) EXPECT_EQ(menu->InvokeCommand(offset), E_FAIL) << offset;
    Select({t / "a.zip"});
    for (uintptr_t offset : {0, 1, 2, 3, 6, 10}) EXPECT_EQ(menu->InvokeCommand(offset), E_FAIL) << offset;
    Select({t / "new\nline"});
    EXPECT_EQ(menu->InvokeCommand(1), E_FAIL);
    EXPECT_TRUE(launcher->calls.empty());
    EXPECT_TRUE(FilesIn(t / "user").empty());
}

TEST_F(MenuTest, NothingStartsWithoutProgramOrList) {
    Select({t / "a.txt"});
    platform::Registry reg(store);
    struct Case {
        const char* value;
        std::string text;
    } cases[] = {
        {"Name", ""},                      // no program
        {"UserFolder", ""},                // no folder for the list
        {"UserFolder", t / "missing/"},    // the list cannot be written
    };
    for (const auto& c : cases) {
        platform::Registry fresh(store);
        fresh.WriteString(kStartAtKey, "Name", "/opt/telvo/telvoquickzip");
        fresh.WriteString(kStartAtKey, "UserFolder", t / "user/");
        fresh.WriteString(kStartAtKey, c.value, c.text);
        EXPECT_EQ(menu->InvokeCommand(3), S_OK);
        EXPECT_TRUE(launcher->calls.empty()) << c.value << "=" << c.text;
    }
    reg.WriteString(kStartAtKey, "NameTelvoZip", "");
    Select({t / "a.zip"});
    EXPECT_EQ(menu->InvokeCommand(9), S_OK);
    EXPECT_TRUE(launcher->calls.empty());
    EXPECT_TRUE(FilesIn(t / "user").empty());
}

TEST_F(MenuTest, AListNobodyReadsIsRemoved) {
    launcher->result = false;
    Select({t / "a.txt"});
    EXPECT_EQ(menu->InvokeCommand(2), S_OK);
    EXPECT_EQ(launcher->calls.size(), 1u);
    EXPECT_TRUE(FilesIn(t / "user").empty());
}

// A list the disk refuses ends the command with the system's reason and
// leaves no part of it.
TEST_F(MenuTest, AListTheDiskRefusesIsSaidAndLeavesNothing) {
    Select({t / "a.txt", t / "b.txt"});
    for (const int err : {ENOSPC, EIO}) {
        test::WriteFault fault(t / "user", err);
        EXPECT_EQ(menu->InvokeCommand(2), S_OK);
        EXPECT_GT(fault.Failed(), 0);
        EXPECT_NE(menu->Failure().find(std::string("could not be written in ") + (t / "user/")), std::string::npos)
            << menu->Failure();
        EXPECT_NE(menu->Failure().find(std::strerror(err)), std::string::npos) << menu->Failure();
    }
    EXPECT_TRUE(launcher->calls.empty());
    EXPECT_TRUE(FilesIn(t / "user").empty());
    // Written, started: nothing to tell.
    EXPECT_EQ(menu->InvokeCommand(2), S_OK);
    EXPECT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(menu->Failure(), "");
}

TEST(ShellListFile, NamePattern) {
    EXPECT_TRUE(IsListFileName("FilesToZipa1B2c3.txt"));
    EXPECT_FALSE(IsListFileName("FilesToZip.txt"));
    EXPECT_FALSE(IsListFileName("FilesToZipa1B2c3.txt.bak"));
    EXPECT_FALSE(IsListFileName("FilesToZip../x1.txt"));
    EXPECT_FALSE(IsListFileName("Other0123456.txt"));
}

}  // namespace
}  // namespace telvo::shellmenu
