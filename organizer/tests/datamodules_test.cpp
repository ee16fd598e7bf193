#include "datamodules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/datetime.h"
#include "common/inifile.h"
#include "applog.h"
#include "common/tests/syscall_faults.h"
#include "common/tests/unreadable_files.h"
#include "common/text.h"
#include "flash_drive.h"
#include "keyfile.h"
#include "layout.h"
#include "settings.h"
#include "sysroutines.h"
#include "test_env.h"
#include "upgrade.h"
#include "utils.h"
#include "xbase_fixture.h"

namespace fs = std::filesystem;

namespace telvo {
namespace {

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The umask most desktops start with, for the life of a test's object.
struct UsualUmask {
    mode_t before = ::umask(022);
    ~UsualUmask() { ::umask(before); }
};

// The names of a folder's files that differ from "telvo.ini" only in case.
std::vector<std::string> TelvoIniSpellings(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (SameText(e.path().filename().string(), "telvo.ini")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What in a tree others may reach: folders not 0700, files not 0600.
std::vector<std::string> OpenToOthers(const std::string& folder) {
    std::vector<std::string> open;
    auto check = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return;
        const mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 07777) != want) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
            open.push_back(p.string() + " " + mode);
        }
    };
    check(folder);
    for (const auto& e : fs::recursive_directory_iterator(folder)) check(e.path());
    return open;
}

class DataModules : public testing::Profile {
protected:
    void SetUp() override {
        Profile::SetUp();
        program = root + "program/";
        telvo = root + "data/Telvo/";
        fs::create_directories(program + "Data");
        testing::WriteFixtureTables(program + "Data");
        TMemData se = MakeSearchEngineTable();
        se.Open();
        for (auto [name, url] : {std::pair{"Bing", "https://bing.example/?q=%s"},
                                 std::pair{"Google", "https://google.example/?q=%s"}}) {
            se.Append();
            se.SetString("SearchEngine", name);
            se.SetString("url", url);
            se.Post();
        }
        se.SaveToFile(program + "Data/SearchEngines.bin");
        for (int i = 1; i <= 6; ++i)
            Write(program + "Favorites/Favorites" + std::to_string(i) + "/site.url", "fav " + std::to_string(i));
        Write(program + "Folders/Notes/Welcome.txt", "welcome");
        Write(program + "Folders/Keys/Mail/mail.key", "key");
        Write(program + "Themes/Blue.thm", "theme");
        Write(program + "SearchEngines/Google.ico", "icon");
    }
    void TearDown() override {
        SetCurrentClock(nullptr);
        ClearFolders();
        Profile::TearDown();
    }
    std::string program, telvo;
};

TEST_F(DataModules, FirstStartFillsACleanProfile) {
    {
        TDM dm(Prompts());
        EXPECT_EQ(TelvoFolder(), telvo);
        EXPECT_EQ(DataFolder(), telvo + "Data/");
        EXPECT_EQ(ProgramDataFolder(), program + "Data");
        for (const char* f : {"Data/events.dbf", "Data/Projects.dbf", "Data/SearchEngines.bin",
                              "Data/settings.bin", "Favorites/Favorites1/site.url",
                              "Favorites/Favorites6/site.url", "Folders/Notes/Welcome.txt",
                              "Folders/Keys/Mail/mail.key", "Themes/Blue.thm", "SearchEngines/Google.ico"})
            EXPECT_TRUE(fs::is_regular_file(telvo + f)) << f;
        for (const char* d : {"ics", "Folders/Templates/EMail", "Folders/Keys/Social Networking", "Favorites/Email"})
            EXPECT_TRUE(fs::is_directory(telvo + d)) << d;
        EXPECT_TRUE(dm.TableEvents.Active());
        EXPECT_TRUE(SameText(dm.TableEvents.Tag(), "ID"));
        EXPECT_TRUE(SameText(dm.TablePGActions.Tag(), "eventID"));
        EXPECT_EQ(dm.TableSettings.AsString("TelvoDataPath"), telvo);
        EXPECT_EQ(dm.TableSE.AsString("SearchEngine"), "Google");  // empty CurrentSE picks Google
        EXPECT_TRUE(messages.empty());
    }
    // A folder made at a first start is not offered an upgrade.
    EXPECT_EQ(ReadDataVersion(telvo), ProgramVersion());
    TDM again(Prompts());
    EXPECT_TRUE(messages.empty());
}

TEST_F(DataModules, FirstRunCopiesNeverReplaceFiles) {
    Write(telvo + "Favorites/Favorites2/site.url", "mine");
    Write(telvo + "Data/EVENTS.DBF", "");  // exists under another case
    fs::remove(telvo + "Data/EVENTS.DBF");
    fs::create_directories(telvo + "Data");
    xbase::Table::Create(telvo + "Data/events.dbf", testing::FixtureTables()[2].def);
    WriteDataVersion(telvo, ProgramVersion());
    const std::string eventsBefore = Read(telvo + "Data/events.dbf");
    const ino_t eventsInode = Inode(telvo + "Data/events.dbf");
    {
        TDM dm(Prompts());
    }
    EXPECT_EQ(Read(telvo + "Favorites/Favorites2/site.url"), "mine");
    EXPECT_EQ(Read(telvo + "Favorites/Favorites1/site.url"), "fav 1");
    EXPECT_EQ(Read(telvo + "Data/events.dbf"), eventsBefore);
    EXPECT_EQ(Inode(telvo + "Data/events.dbf"), eventsInode);
    EXPECT_TRUE(fs::exists(telvo + "Data/Projects.dbf"));  // the missing files arrive

    // A second instance on the same folder copies nothing again.
    const ino_t projects = Inode(telvo + "Data/Projects.dbf");
    const ino_t fav = Inode(telvo + "Favorites/Favorites3/site.url");
    TDM first(Prompts());
    TDM second(Prompts());
    EXPECT_EQ(Inode(telvo + "Data/Projects.dbf"), projects);
    EXPECT_EQ(Inode(telvo + "Favorites/Favorites3/site.url"), fav);
}

// Without hard links (FAT, exFAT, many network shares) and without a rename
// that may not replace (their FUSE forms): the first run's copies are still
// made, never over a file that is there, and the empty files copies stopped
// by a kill leave under tables' names are completed (also the one whose
// absence would have called for the copies).
TEST_F(DataModules, FirstRunCopiesNeedNoHardLinks) {
    fs::create_directories(telvo + "Data");
    WriteDataVersion(telvo, ProgramVersion());
    xbase::Table::Create(telvo + "Data/events.dbf", testing::FixtureTables()[2].def);  // another instance's
    const ino_t eventsInode = Inode(telvo + "Data/events.dbf");
    const std::string eventsBefore = Read(telvo + "Data/events.dbf");
    Write(telvo + "Data/taskpad.dbf", "");
    Write(telvo + "Data/Projects.dbf", "");
    test::FailLinks(EPERM);
    test::FailNoReplaceRenames(EINVAL);
    try {
        TDM dm(Prompts());
        EXPECT_TRUE(dm.TableTasks.Active());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    test::DisarmFaults();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Inode(telvo + "Data/events.dbf"), eventsInode);
    EXPECT_EQ(Read(telvo + "Data/events.dbf"), eventsBefore);
    for (const auto& t : testing::FixtureTables()) {
        if (t.file != "events.dbf") {
            EXPECT_EQ(Read(telvo + "Data/" + t.file), Read(program + "Data/" + t.file)) << t.file;
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(telvo))
        EXPECT_EQ(e.path().filename().string().find(".dbf."), std::string::npos) << e.path();
}

// A flash drive comes with FAT or exFAT: no hard links, no Unix modes, and
// names that differ only in case are one file. A Telvo folder there is made
// at the first start and used at the next, its edits kept.
TEST_F(DataModules, ATelvoFolderOnAFlashDriveIsMadeAndUsed) {
    struct Case {
        const char* name;
        testing::FlashDrive::Kind kind;
    };
    std::string skipped;
    int ran = 0;
    for (const Case& c : {Case{"FAT", testing::FlashDrive::Fat}, Case{"exFAT", testing::FlashDrive::ExFat}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(root + c.name);
        testing::FlashDrive drive(root + c.name, c.kind);
        if (!drive.Skipped().empty()) {
            skipped += std::string(c.name) + ": " + drive.Skipped() + ". ";
            continue;
        }
        ++ran;
        setenv("XDG_DATA_HOME", drive.Folder().c_str(), 1);
        const std::string folder = drive.Folder() + "Telvo/";
        messages.clear();
        try {
            {
                TDM dm(Prompts());
                TDMUser user(Prompts());
                EXPECT_EQ(TelvoFolder(), folder);
                for (const auto& t : testing::FixtureTables())
                    EXPECT_EQ(Read(folder + "Data/" + t.file), Read(program + "Data/" + t.file)) << t.file;
                dm.AppendEvent();
                dm.TableEvents.Field("ID").SetString("on the stick");
                dm.PostEvent();
                dm.TableSettings.Edit();
                dm.TableSettings.SetInteger("DelayBeforeOpen", 250);
                dm.SaveSettings();
                // The side bar's write, with the name it uses.
                TIniFile(folder + "telvo.ini").WriteString("Skins", "CurrentSkin", "3");
            }
            // What killed writes left there goes at the next start, as on any medium.
            Write(folder + "Data/.settings.bin.Ab12Cd", "left");
            Write(folder + ".User.bin.Zz9Zz9", "left");
            TDM dm(Prompts());
            EXPECT_FALSE(fs::exists(folder + "Data/.settings.bin.Ab12Cd"));
            EXPECT_FALSE(fs::exists(folder + ".User.bin.Zz9Zz9"));
            bool found = false;
            for (dm.TableEvents.First(); !dm.TableEvents.Eof(); dm.TableEvents.Next())
                found |= dm.TableEvents.Field("ID").AsString() == "on the stick";
            EXPECT_TRUE(found);
            EXPECT_EQ(dm.TableSettings.AsInteger("DelayBeforeOpen"), 250);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(messages, std::vector<std::string>{});  // nor an upgrade offered
        EXPECT_EQ(ReadDataVersion(folder), ProgramVersion());
        EXPECT_EQ(TIniFile(folder + "TELVO.INI").ReadString("Skins", "CurrentSkin", ""), "3");
        for (const auto& e : fs::recursive_directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".dbf."), std::string::npos) << e.path();
        ClearFolders();
    }
    if (!ran) GTEST_SKIP() << skipped;
    if (!skipped.empty()) RecordProperty("skipped", skipped);
}

// "Telvo.ini" (the data version of a Telvo folder) and the user's
// "telvo.ini" (skins, colours, recent folders) are one file in the user
// folder, on every medium; an older build's folder holding both spellings
// is joined into one and reads as before.
TEST_F(DataModules, AFolderHoldsOneTelvoIni) {
    {
        TDM dm(Prompts());
    }
    TIniFile(telvo + "telvo.ini").WriteString("Skins", "CurrentSkin", "9");  // as the side bar names it
    EXPECT_EQ(TelvoIniSpellings(telvo), std::vector<std::string>{"telvo.ini"});
    EXPECT_EQ(ReadDataVersion(telvo), ProgramVersion());

    fs::remove(telvo + "telvo.ini");
    Write(telvo + "Telvo.ini", std::string("[Telvo Version]\r\nVersion=") + ProgramVersion() + "\r\n[Skins]\r\nCurrentSkin=1\r\n");
    Write(telvo + "telvo.ini", "[Skins]\r\nCurrentSkin=4\r\n[TelvoOpened]\r\nTheID0=/media/stick/\r\n");
    EXPECT_EQ(ReadDataVersion(telvo), ProgramVersion());  // read as ever, joined or not
    messages.clear();
    TDM dm(Prompts());
    EXPECT_TRUE(messages.empty());  // the version was found: no upgrade offered
    EXPECT_EQ(TelvoIniSpellings(telvo), std::vector<std::string>{"telvo.ini"});
    TIniFile ini(telvo + "telvo.ini");
    EXPECT_EQ(ini.ReadString("Telvo Version", "Version", ""), ProgramVersion());
    EXPECT_EQ(ini.ReadString("Skins", "CurrentSkin", ""), "4");
    EXPECT_EQ(ini.ReadString("TelvoOpened", "TheID0", ""), "/media/stick/");

    // A Telvo folder of its own keeps the version under its documented name.
    ASSERT_TRUE(dm.SelectDataFolder(root + "stick/", true));
    EXPECT_EQ(TelvoIniSpellings(root + "stick/"), std::vector<std::string>{"Telvo.ini"});

    // A spelling that cannot be read is not joined away: both stay as they are.
    const std::string mine = "[Skins]\r\nCurrentSkin=4\r\n", versioned = "[Telvo Version]\r\nVersion=1.0\r\n";
    Write(root + "stick/telvo.ini", mine);
    Write(root + "stick/Telvo.ini", versioned);
    {
        const test::ReadFault fault(root + "stick/telvo.ini", 0);
        EXPECT_FALSE(JoinTelvoIniFiles(root + "stick/"));
    }
    EXPECT_EQ(Read(root + "stick/telvo.ini"), mine);
    EXPECT_EQ(Read(root + "stick/Telvo.ini"), versioned);
}

// Tables, journal, settings, key files and logs hold passwords and copies
// of records: after a first start and an edit of each kind the whole Telvo
// folder is the user's alone, whatever the umask; an older build's folder
// that others could read is closed to them when it is next opened.
TEST_F(DataModules, EveryFileOfTheTelvoFolderIsTheUsersAlone) {
    const UsualUmask usual;
    {
        TDM dm(Prompts());
        TDMMain main;
        TDMUser user(Prompts());
        main.OpenHoliday();
        // Enough events for some to lie over a page boundary: their edits
        // go through the table's journal.
        for (int i = 0; i < 16; ++i) {
            dm.AppendEvent();
            dm.TableEvents.Field("ID").SetString("event " + std::to_string(i));
            dm.PostEvent();
        }
        for (dm.TableEvents.First(); !dm.TableEvents.Eof(); dm.TableEvents.Next()) {
            dm.TableEvents.Edit();
            dm.TableEvents.Field("CAPTION").SetString("Dentist");
            dm.PostEvent();
        }
        EXPECT_TRUE(fs::exists(telvo + "Data/events.dbf.post~"));
        dm.TableCustomer.Append();
        dm.TableCustomer.Field("NAME").SetString("Ann");
        dm.TableCustomer.Post();
        dm.TableSettings.Edit();
        dm.TableSettings.SetInteger("DelayBeforeOpen", 300);
        dm.SaveSettings();
        gadgets::KeyData key;
        key.title = "Bank";
        key.password = "s3cret";
        gadgets::SaveKey(telvo + "Folders/Keys/Bank.url", key);
        SaveLayoutFile(telvo + kLayoutFile, Layout{});
        TAppException log;
        StartTelvoErrorLog(log, telvo);
        log.LogException("a record could not be read");
    }
    EXPECT_EQ(OpenToOthers(telvo), std::vector<std::string>{});

    // An older build's folder: every folder 0755, every file 0644, and a
    // file dropped in by hand; the desktop's registry store beside them.
    Write(telvo + "Folders/Keys/Mail/dropped.url", "[General]\r\nPassword=x\r\n");
    Write(telvo + "registry.ini", "[Software\\Telvo\\StartAt]\r\n");
    std::vector<fs::path> all{telvo};
    for (const auto& e : fs::recursive_directory_iterator(telvo)) all.push_back(e.path());
    for (const fs::path& p : all) ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644);
    {
        TDM dm(Prompts());
    }
    EXPECT_EQ(OpenToOthers(telvo), std::vector<std::string>{});
    EXPECT_TRUE(messages.empty());
}

// An older build's Telvo folder is closed to others once, at its first
// open by this build: the folder, Telvo's own files and folders with all
// in them; never what a link names, another user's file or a file of the
// folder that is not Telvo's. From then on the folder's own mode keeps
// others out and an open walks none of the user's files: a note that
// arrives open to others stays as it came. In a folder another user owns
// the program's own files are closed at every open, the user's trees are
// not walked.
TEST_F(DataModules, AnOlderFolderIsTightenedOnceAndNoOpenWalksTheUsersFiles) {
    const UsualUmask usual;
    {
        TDM dm(Prompts());
    }
    const std::string notes = telvo + "Folders/Notes/";
    Write(notes + "old.txt", "an older note");
    Write(root + "outside.txt", "not Telvo's");
    fs::create_symlink(root + "outside.txt", notes + "link.txt");
    Write(telvo + "mine.txt", "the user's own");
    std::vector<fs::path> all{telvo};
    for (const auto& e : fs::recursive_directory_iterator(telvo))
        if (!e.is_symlink()) all.push_back(e.path());
    for (const fs::path& p : all) ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644);
    ::chmod((root + "outside.txt").c_str(), 0644);
    Write(notes + "theirs.txt", "another user's");
    ::chmod((notes + "theirs.txt").c_str(), 0644);
    const bool asRoot = ::chown((notes + "theirs.txt").c_str(), 65534, 65534) == 0;
    {
        TDM dm(Prompts());
    }
    struct Case {
        std::string path;
        mode_t mode;
    };
    auto expect = [&](const std::vector<Case>& cases, const char* when) {
        for (const Case& c : cases) EXPECT_EQ(ModeOf(c.path), c.mode) << when << ": " << c.path;
    };
    expect({{telvo, 0700},
            {telvo + "Data", 0700},
            {telvo + "Data/events.dbf", 0600},
            {telvo + "telvo.ini", 0600},
            {notes, 0700},
            {notes + "old.txt", 0600},
            {root + "outside.txt", 0644},
            {notes + "theirs.txt", asRoot ? 0644u : 0600u},
            {telvo + "mine.txt", 0644}},
           "tightened");

    Write(notes + "new.txt", "arrived later");
    ::chmod((notes + "new.txt").c_str(), 0644);
    {
        TDM dm(Prompts());
    }
    expect({{telvo, 0700}, {notes + "new.txt", 0644}}, "opened again");

    if (!asRoot) GTEST_SKIP() << "a folder of another user's needs root";
    ASSERT_EQ(::chown(telvo.c_str(), 65534, 65534), 0);
    ::chmod(telvo.c_str(), 0755);
    for (const char* f : {"Data/events.dbf", "telvo.ini"}) ::chmod((telvo + f).c_str(), 0644);
    {
        TDM dm(Prompts());
    }
    expect({{telvo, 0755}, {telvo + "Data/events.dbf", 0600}, {telvo + "telvo.ini", 0600}, {notes + "new.txt", 0644}},
           "in another user's folder");
    EXPECT_TRUE(messages.empty());
}

TEST_F(DataModules, InstancesStartingTogetherFillTheFolderOnce) {
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                TDM dm(Prompts());
            } catch (...) {
                rc = 1;
            }
            _exit(rc);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const auto& t : testing::FixtureTables())
        EXPECT_EQ(Read(telvo + "Data/" + t.file), Read(program + "Data/" + t.file)) << t.file;
    for (const auto& e : fs::recursive_directory_iterator(telvo))
        EXPECT_EQ(e.path().filename().string().find(".dbf."), std::string::npos) << e.path();
    EXPECT_EQ(ReadDataVersion(telvo), ProgramVersion());
}

// The program folder's files, by their path below it.
std::vector<std::string> ProgramFiles(const std::string& program) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(program))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), program).string());
    std::sort(files.begin(), files.end());
    return files;
}

// A first start killed at any step that names a file (a copy's link, the
// removal of its temporary, the version's, the settings', the search
// engines' or the preferences' rename): the next start completes the folder
// from the program's files, sweeps what the kill left and opens every
// table, with no upgrade offered.
TEST_F(DataModules, AFirstStartKilledAtAnyStepIsCompletedByTheNext) {
    const std::vector<std::string> programFiles = ProgramFiles(program);
    // In memory where there is a place for it: every start flushes each of
    // its copies, twice for each of the many steps.
    std::string home = root + "data";
    char shm[] = "/dev/shm/telvo-killed-XXXXXX";
    if (fs::is_directory("/dev/shm") && ::mkdtemp(shm)) home = shm;
    struct Gone {
        std::string folder;
        ~Gone() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } gone{home};
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    telvo = home + "/Telvo/";
    int kills = 0;
    for (int step = 1; step < 200; ++step) {
        fs::remove_all(telvo);
        const test::ChildEnd end = test::RunInChild([&] {
            test::KillAtNameChange(step);
            try {
                TDM dm(Prompts());
                TDMUser user(Prompts());
            } catch (...) {
                return 1;
            }
            return 0;
        });
        ASSERT_TRUE(end.started);
        if (!end.killed) {
            EXPECT_EQ(end.exitCode, 0);
            break;
        }
        ++kills;
        const std::string where = "killed at " + std::to_string(step) + ": " + end.report;
        messages.clear();
        try {
            TDM dm(Prompts());
            TDMUser user(Prompts());
            TDMMain main;
            main.OpenHoliday();
            EXPECT_TRUE(dm.TableCalTasks.Active()) << where;
            EXPECT_TRUE(main.TableHoliday.Active()) << where;
        } catch (const std::exception& e) {
            ADD_FAILURE() << where << ": " << e.what();
        }
        EXPECT_EQ(messages, std::vector<std::string>{}) << where;
        EXPECT_EQ(ReadDataVersion(telvo), ProgramVersion()) << where;
        // Every file of the program's, as the program has it (the search
        // engines are saved again at the end of the run).
        for (const std::string& f : programFiles) {
            if (f != "Data/SearchEngines.bin") {
                EXPECT_EQ(Read(telvo + f), Read(program + f)) << where << ": " << f;
            }
        }
        // No copy's temporary, nor the new file of a replacement
        // (".settings.bin.Ab12Cd").
        for (const auto& e : fs::recursive_directory_iterator(telvo)) {
            const std::string name = e.path().filename().string();
            for (const std::string& f : programFiles) {
                const std::string source = fs::path(f).filename().string();
                EXPECT_FALSE(name.size() == source.size() + 7 && name.rfind(source + ".", 0) == 0)
                    << where << ": " << e.path();
            }
            EXPECT_FALSE(name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.') << where << ": " << e.path();
        }
    }
    EXPECT_GT(kills, 30);
}

// What copies a kill stopped left is swept at the next start, whenever it
// comes; a file that only looks like it (not the start of the program's
// file) is the user's and stays. A data folder without a version that
// holds what the user wrote is no unfinished first start: it is offered
// the upgrade, as an older build's folder is.
TEST_F(DataModules, CopyTemporariesAreSweptAndTheUsersDataIsNotTakenForAnUnfinishedStart) {
    {
        TDM dm(Prompts());
    }
    const std::string pristine = Read(program + "Data/taskpad.dbf");
    Write(telvo + "Data/taskpad.dbf.Ab12Cd", pristine.substr(0, 100));
    Write(telvo + "Data/taskpad.fpt.q9Z8y7", "");
    Write(telvo + "Data/events.dbf.backup", "my own copy");
    Write(telvo + "Data/events.dbf.Xy12zZ", Read(program + "Data/events.dbf") + "more");
    {
        TDM dm(Prompts());
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(telvo + "Data/taskpad.dbf.Ab12Cd"));
    EXPECT_FALSE(fs::exists(telvo + "Data/taskpad.fpt.q9Z8y7"));
    EXPECT_EQ(Read(telvo + "Data/events.dbf.backup"), "my own copy");
    EXPECT_TRUE(fs::exists(telvo + "Data/events.dbf.Xy12zZ"));

    // The same folder without its version: it holds more than copies.
    fs::remove(telvo + "telvo.ini");
    const std::string settings = Read(telvo + "Data/settings.bin");
    answer = platform::MessageAnswer::Cancel;
    EXPECT_THROW(TDM{Prompts()}, EDataLoadError);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("the version of the data you want to open is (Unknown)"), std::string::npos);
    EXPECT_EQ(Read(telvo + "Data/settings.bin"), settings);
    EXPECT_EQ(Read(telvo + "Data/events.dbf.backup"), "my own copy");
}

// What replacements of Telvo's settings files a kill stopped left (their
// new file, named after them with six letters or digits) goes at the next
// start, in the Telvo folder, its data folder and a user folder of its own;
// what only looks like it stays. While another instance runs on the folder
// nothing goes there: it may be writing its settings at that moment.
TEST_F(DataModules, WhatKilledSettingsWritesLeftGoesAtAStartAloneOnTheFolder) {
    const std::string user = telvo;  // by default the Telvo folder
    {
        TDM dm(Prompts());
        TDMUser prefs(Prompts());
    }
    const std::vector<std::string> left = {
        telvo + "Data/.settings.bin.Ab12Cd", telvo + "Data/.SearchEngines.bin.x9Y8z7", telvo + ".telvo.ini.AbC123",
        telvo + ".Telvo.ini.000000",          user + ".telvoLayout.ini.q1w2e3",         user + ".User.bin.Zz9Zz9"};
    const std::vector<std::string> kept = {
        telvo + "Data/.settings.bin.bak",     telvo + "Data/.settings.bin.Ab12C",  telvo + "Data/settings.bin.Ab12Cd",
        telvo + "Data/.events.dbf.Ab12Cd",    telvo + ".telvo.ini.Ab-123",          user + ".registry.ini.Ab12Cd",
        telvo + "Data/.Settings.bin.Ab12Cd.1"};
    auto plant = [&] {
        for (const auto& f : left) Write(f, "left");
        for (const auto& f : kept) Write(f, "mine");
    };
    fs::create_directory(telvo + "Data/.SearchEngines.bin.Folder");
    fs::create_symlink(telvo + "Data/settings.bin", telvo + "Data/.settings.bin.LnK123");
    {
        TDM other(Prompts());  // an instance that runs on: nothing goes
        plant();
        TDM dm(Prompts());
        for (const auto& f : left) EXPECT_TRUE(fs::exists(f)) << f;
    }
    {
        TDM dm(Prompts());
        TDMUser prefs(Prompts());
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
    for (const auto& f : left) EXPECT_FALSE(fs::exists(f)) << f;
    for (const auto& f : kept) EXPECT_EQ(Read(f), "mine") << f;
    EXPECT_TRUE(fs::is_directory(telvo + "Data/.SearchEngines.bin.Folder"));
    EXPECT_TRUE(fs::is_symlink(telvo + "Data/.settings.bin.LnK123"));

    // A user folder of its own (the Telvo folder picked elsewhere) is
    // swept when the preferences are read.
    const std::string elsewhere = root + "elsewhere/";
    {
        TDM dm(Prompts());
        ASSERT_TRUE(dm.SelectDataFolder(elsewhere, true));
        Write(user + ".User.bin.Ab12Cd", "left");
        Write(user + ".telvoLayout.ini.Ab12Cd", "left");
        TDMUser prefs(Prompts());
    }
    EXPECT_FALSE(fs::exists(user + ".User.bin.Ab12Cd"));
    EXPECT_FALSE(fs::exists(user + ".telvoLayout.ini.Ab12Cd"));
}

// The preferences behind a link (kept in a dotfiles folder): written
// through, the link kept; behind a link into a folder that is gone, the
// start says so once, goes on with the defaults and leaves the link; the
// end says nothing more.
TEST_F(DataModules, PreferencesBehindALinkAreWrittenThroughOrTheStartSaysWhyNot) {
    { TDM dm(Prompts()); }
    const std::string link = telvo + kUserFile, dots = root + "dots/";
    fs::remove(link);
    fs::create_directories(dots);
    fs::create_symlink("../../dots/User.bin", link);
    {
        TDMUser prefs(Prompts());
        prefs.TableUser.Edit();
        prefs.TableUser.SetBoolean("StartInTray", true);
    }
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../../dots/User.bin");
    {
        TDMUser prefs(Prompts());
        EXPECT_TRUE(prefs.TableUser.AsBoolean("StartInTray"));
    }

    fs::rename(dots, root + "moved");
    messages.clear();
    {
        TDMUser prefs(Prompts());
        EXPECT_FALSE(prefs.TableUser.AsBoolean("StartInTray"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("\"" + link + "\": it is a link to \"" + telvo + "../../dots/User.bin\", whose folder is missing"),
                  std::string::npos)
            << messages[0];
        prefs.TableUser.Edit();
        prefs.TableUser.SetBoolean("StartInTray", true);
    }
    EXPECT_EQ(messages.size(), 1u);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../../dots/User.bin");
    EXPECT_FALSE(fs::exists(dots));
}

// A settings file that is there but cannot be read (no permission,
// another user's as after a run with sudo, a read error) is told at start
// with its name and the system's reason, and nothing of the run writes over
// it. Without the data version the start ends (there is no telling whether
// the data may be opened), as without the settings (the stream's error ends
// it); the search engines and the user's preferences are not saved.
TEST_F(DataModules, SettingsFilesThatCannotBeReadAreToldAndNeverWrittenOver) {
    {
        TDM dm(Prompts());
        TDMUser user(Prompts());
    }
    const test::WithoutReadingAnyFile unreadable;
    if (!unreadable.Skipped().empty()) GTEST_SKIP() << unreadable.Skipped();
    enum class Way { NoPermission, AnotherUsers, ReadError };
    struct File {
        const char* path;
        bool endsTheStart;
    };
    for (const File& f : {File{"telvo.ini", true}, File{"Data/settings.bin", true},
                          File{"Data/SearchEngines.bin", false}, File{"User.bin", false}}) {
        for (const Way way : {Way::NoPermission, Way::AnotherUsers, Way::ReadError}) {
            const std::string path = telvo + f.path;
            const std::string reason = std::strerror(way == Way::ReadError ? EIO : EACCES);
            SCOPED_TRACE(path + ", " + reason + (way == Way::AnotherUsers ? " (another user's)" : ""));
            const std::string before = Read(path);
            const ino_t inode = Inode(path);
            std::optional<test::ReadFault> fault;
            if (way == Way::ReadError) {
                fault.emplace(path, 0);
            } else if (way == Way::NoPermission) {
                ::chmod(path.c_str(), 0);
            } else if (::chown(path.c_str(), 65534, 65534) != 0) {
                continue;  // only root gives a file away
            }
            messages.clear();
            bool started = false;
            try {
                TDM dm(Prompts());
                TDMUser user(Prompts());
                started = true;
                dm.TableSE.Append();
                dm.TableSE.SetString("SearchEngine", "Added in this run");
                dm.TableSE.Post();
                user.TableUser.Edit();
                user.TableUser.SetBoolean("StartInTray", true);
            } catch (const EDataLoadError&) {
            } catch (const std::exception& e) {
                messages.push_back(e.what());
            }
            EXPECT_EQ(started, !f.endsTheStart);
            ASSERT_FALSE(messages.empty());
            EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find(reason), std::string::npos) << messages[0];
            fault.reset();
            ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
            ::chmod(path.c_str(), 0600);
            EXPECT_EQ(Read(path), before);
            EXPECT_EQ(Inode(path), inode);
        }
    }
}

TEST_F(DataModules, RecordRules) {
    SetCurrentClock(std::make_shared<FakeClock>(EncodeDateTime(2026, 5, 6, 23, 59, 0)));
    TDM dm(Prompts());
    dm.AppendTask();
    dm.TableTasks.Post();
    EXPECT_EQ(dm.TableTasks.Field("DUEDATE").AsDateTime(), EncodeDate(2026, 5, 6));
    EXPECT_FALSE(dm.TableTasks.Field("COMPLETED").AsBoolean());
    EXPECT_FALSE(dm.TableTasks.Field("COMPLETED").IsNull());
    const std::string guid = dm.TableTasks.Field("TASKID").AsString();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    EXPECT_NE(TDM::NewGuidText(), TDM::NewGuidText());

    dm.TableEvents.Append();
    dm.TableEvents.Field("ID").SetString(TDM::NewGuidText());
    dm.PostEvent();  // COMPLETED null before the post
    EXPECT_FALSE(dm.TableEvents.Field("COMPLETED").IsNull());
    EXPECT_FALSE(dm.TableEvents.Field("COMPLETED").AsBoolean());

    std::set<int64_t> ids;
    for (int i = 0; i < 20; ++i) {
        dm.AppendResource();
        dm.TableResources.Post();
        const int64_t id = dm.TableResources.Field("RESID").AsInteger();
        EXPECT_GE(id, 10000000);
        EXPECT_LT(id, 900000000);
        EXPECT_TRUE(ids.insert(id).second);
        EXPECT_TRUE(dm.TableResources.Field("ACTIVE").AsBoolean());
        EXPECT_EQ(dm.TableResources.Field("RESNAME").AsString(), "New Calendar");
    }
}

TEST_F(DataModules, OpensTheProgramsOwnTables) {
    fs::remove_all(program + "Data");
    fs::create_directories(program + "Data");
    xbase::WritePristineTables(program + "Data");
    SetCurrentClock(std::make_shared<FakeClock>(EncodeDateTime(2026, 5, 6, 23, 59, 0)));
    TDM dm(Prompts());
    EXPECT_TRUE(SameText(dm.TableTaskActions.Tag(), "taskID"));
    dm.AppendTask();
    dm.TableTasks.Field("SUBJECT").SetString("Call back");
    dm.TableTasks.Post();
    EXPECT_EQ(dm.TableTasks.Field("DUEDATE").AsDateTime(), EncodeDate(2026, 5, 6));
    dm.AppendResource();
    dm.TableResources.Post();
    EXPECT_TRUE(dm.TableResources.Field("ACTIVE").AsBoolean());

    std::set<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        const std::string key = TDM::NewUniqueKey(dm.TablePGActions);
        EXPECT_EQ(key.size(), 18u);
        dm.TablePGActions.Append();
        dm.TablePGActions.Field("UNIQUE_ID").SetString(key);
        dm.TablePGActions.Post();
        EXPECT_TRUE(keys.insert(key).second);
    }
    dm.TableGlobal.First();
    ASSERT_FALSE(dm.TableGlobal.Eof());  // the one record that carries CALSYNC
}

TEST_F(DataModules, SearchEnginesAreSavedAtTheEnd) {
    {
        TDM dm(Prompts());
        dm.TableSE.Append();
        dm.TableSE.SetString("SearchEngine", "Mine");
        dm.TableSE.Post();
    }
    TMemData se = MakeSearchEngineTable();
    se.Open();
    se.LoadFromFile(telvo + "Data/SearchEngines.bin");
    EXPECT_EQ(se.RecordCount(), 3);
    EXPECT_TRUE(se.Locate("SearchEngine", "Mine"));
}

TEST_F(DataModules, CurrentSearchEngine) {
    struct Case {
        const char* stored;
        const char* selected;
    };
    for (const Case& c : std::initializer_list<Case>{{"Bing", "Bing"}, {"  Bing ", "Bing"},
                                                    {"Yahoo", "Bing"}, {"google", "Bing"}, {"", "Google"}}) {
        {
            TDM dm(Prompts());
            dm.TableSettings.Edit();
            dm.TableSettings.SetString("CurrentSE", c.stored);
            dm.SaveSettings();
        }
        TDM dm(Prompts());
        EXPECT_EQ(dm.TableSE.AsString("SearchEngine"), c.selected) << "'" << c.stored << "'";
    }
}

TEST_F(DataModules, SettingsSaveCancelAndSwitch) {
    {
        TDM dm(Prompts());
        const std::string before = Read(dm.SettingsFile());
        dm.TableSettings.Edit();
        dm.TableSettings.SetInteger("DelayBeforeOpen", 250);
        dm.CancelSettings();
        EXPECT_EQ(Read(dm.SettingsFile()), before);
        dm.TableSettings.Edit();
        dm.TableSettings.SetInteger("DelayBeforeOpen", 300);
        dm.SaveSettingsAndClose();
        EXPECT_FALSE(dm.TableSettings.Active());
    }
    TDM dm(Prompts());
    EXPECT_EQ(dm.TableSettings.AsInteger("DelayBeforeOpen"), 300);

    // A folder without "Data" is refused unless forced.
    const std::string other = root + "elsewhere/";
    fs::create_directories(other);
    EXPECT_FALSE(TDM::HasDataSubfolder(other));
    EXPECT_FALSE(dm.SelectDataFolder(other, false));
    EXPECT_EQ(messages, std::vector<std::string>{"Folder does not contain a valid telvo structure"});
    EXPECT_EQ(TelvoFolder(), telvo);

    EXPECT_TRUE(dm.SelectDataFolder(root + "elsewhere", true));
    EXPECT_EQ(TelvoFolder(), other);
    EXPECT_EQ(dm.TableSettings.AsString("TelvoDataPath"), other);
    EXPECT_EQ(dm.TableSettings.AsInteger("DelayBeforeOpen"), 0);  // the new folder's own settings
    EXPECT_TRUE(fs::exists(other + "Data/events.dbf"));
    EXPECT_TRUE(TDM::HasDataSubfolder(root + "elsewhere"));
}

// A folder whose data is too new is refused before the open tables close:
// the run stays on its folder with its tables and settings.
TEST_F(DataModules, RefusedSwitchKeepsTheFolderAndItsTables) {
    TDM dm(Prompts());
    dm.TableSettings.Edit();
    dm.TableSettings.SetInteger("DelayBeforeOpen", 700);
    dm.TableSettings.Post();
    const std::string newer = root + "newer/";
    fs::create_directories(newer + "Data");
    WriteDataVersion(newer, "2010.1");
    EXPECT_THROW(dm.SelectDataFolder(newer, false), EDataLoadError);
    EXPECT_EQ(TelvoFolder(), telvo);
    EXPECT_EQ(DataFolder(), telvo + "Data/");
    EXPECT_TRUE(dm.TableEvents.Active());
    EXPECT_EQ(dm.TableSettings.AsInteger("DelayBeforeOpen"), 700);
    dm.SaveSettings();  // the shutdown saves into the folder in use
    TDM again(Prompts());
    EXPECT_EQ(again.TableSettings.AsInteger("DelayBeforeOpen"), 700);
}

// A folder that cannot take the tables (a full disk, a pipe where its
// "Data" folder belongs): the switch says why, and the run keeps its folder,
// its tables and its unsaved settings.
TEST_F(DataModules, AFolderThatCannotTakeTheTablesIsRefusedWithTheReasonAndTheFolderInUseStays) {
    TDM dm(Prompts());
    dm.TableSettings.Edit();
    dm.TableSettings.SetInteger("DelayBeforeOpen", 700);
    dm.TableSettings.Post();
    struct Case {
        const char* name;
        int reason;
    };
    for (const Case& c : {Case{"full", ENOSPC}, Case{"pipe", EEXIST}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = root + c.name + "/";
        fs::create_directories(folder);
        if (c.reason == EEXIST) {
            ASSERT_EQ(::mkfifo((folder + "Data").c_str(), 0600), 0);
        }
        const auto before = std::vector<fs::path>(fs::directory_iterator(folder), {});
        messages.clear();
        try {
            std::optional<test::WriteFault> disk;
            if (c.reason == ENOSPC) disk.emplace(folder, ENOSPC);
            dm.SelectDataFolder(folder, true);
            ADD_FAILURE() << "the folder was taken";
        } catch (const EFolderUnusable& e) {
            EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::strerror(c.reason)), std::string::npos) << e.what();
        }
        EXPECT_TRUE(messages.empty());  // the caller tells, and the run goes on
        EXPECT_EQ(TelvoFolder(), telvo);
        EXPECT_EQ(DataFolder(), telvo + "Data/");
        EXPECT_EQ(dm.TableSettings.AsInteger("DelayBeforeOpen"), 700);
        // Not half a Telvo folder.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), {}), before);
        dm.AppendEvent();
        dm.TableEvents.Field("ID").SetString(c.name);
        EXPECT_NO_THROW(dm.PostEvent());
    }
}

TEST_F(DataModules, CorruptSettingsAreReportedNotFatal) {
    fs::create_directories(telvo + "Data");
    WriteDataVersion(telvo, ProgramVersion());
    Write(telvo + "Data/settings.bin", "Ver\x01\x02\x03");
    TDM dm(Prompts());
    EXPECT_TRUE(dm.TableSettings.AsBoolean("TelvoPinned"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("could not be read"), std::string::npos);
}

TEST_F(DataModules, VersionRefusalsEndTheStart) {
    fs::create_directories(telvo + "Data");
    WriteDataVersion(telvo, "2010.1");
    EXPECT_THROW(TDM{Prompts()}, EDataLoadError);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("You cannot open this Telvo\r\rPlease upgrade Telvo", 0), 0u);
    EXPECT_NE(messages[0].find("but the version of the Telvo is newer at 2010.1"), std::string::npos);
    EXPECT_EQ(messages[1], "Telvo cannot load data and will now terminate");

    messages.clear();
    WriteDataVersion(telvo, "2009.7");  // same number, other text: offered, declined
    answer = platform::MessageAnswer::Cancel;
    EXPECT_THROW(TDM{Prompts()}, EDataLoadError);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("the version of the data you want to open is 2009.7\r"), std::string::npos);
    EXPECT_EQ(messages[1], "Update aborted");
    EXPECT_FALSE(fs::exists(telvo + "Data/events.dbf"));  // nothing touched
}

// The data modules show no box of their own: what they tell and ask goes
// to the caller's prompts with the text the program shows, kind and all.
TEST_F(DataModules, NoticesAndQuestionsGoToTheCallerNotToABox) {
    std::vector<std::string> boxes;
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        boxes.push_back(r.text);
        return platform::MessageAnswer::Yes;
    });
    using K = platform::MessageKind;
    std::vector<std::pair<K, std::string>> told;
    std::vector<std::string> asked;
    UserPrompts prompts;
    prompts.tell = [&](K kind, const std::string& text) { told.emplace_back(kind, text); };
    prompts.confirm = [&](const std::string& question) {
        asked.push_back(question);
        return false;
    };

    fs::create_directories(telvo + "Data");
    WriteDataVersion(telvo, "2009.7");  // offered an upgrade, declined
    EXPECT_THROW(TDM{prompts}, EDataLoadError);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Do you want to upgrade the data to version "), std::string::npos);
    EXPECT_EQ(told, (std::vector<std::pair<K, std::string>>{
                        {K::Information, "Update aborted"},
                        {K::Information, "Telvo cannot load data and will now terminate"}}));

    // Unanswered, the upgrade is not made.
    told.clear();
    EXPECT_THROW(TDM{}, EDataLoadError);
    EXPECT_TRUE(told.empty());

    WriteDataVersion(telvo, ProgramVersion());
    Write(telvo + "Data/settings.bin", "Ver\x01\x02\x03");
    {
        TDM dm(prompts);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, K::Warning);
        EXPECT_NE(told[0].second.find("could not be read"), std::string::npos);
        const std::string other = root + "elsewhere/";
        fs::create_directories(other);
        EXPECT_FALSE(dm.SelectDataFolder(other, false));
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[1], std::make_pair(K::Error, std::string("Folder does not contain a valid telvo structure")));
    }
    Write(root + "data/Telvo/User.bin", "Ver\x01\x02\x03");
    {
        TDMUser user(prompts);
        ASSERT_EQ(told.size(), 3u);
        EXPECT_NE(told[2].second.find("User.bin could not be read"), std::string::npos) << told[2].second;
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(messages.empty());
}

TEST_F(DataModules, UserPreferencesRoundTrip) {
    {
        TDMUser user(Prompts());
        EXPECT_TRUE(user.TableUser.AsBoolean("ShowCloseDialog"));
        user.TableUser.Edit();
        user.TableUser.SetBoolean("StartInTray", true);
    }
    TDMUser user(Prompts());
    EXPECT_TRUE(user.TableUser.AsBoolean("StartInTray"));
    EXPECT_TRUE(fs::exists(root + "data/Telvo/User.bin"));
}

// The settings hold the access password and the lost-password answer, the
// keys' folders the key files: only their owner may read them, whatever
// the umask, as the tables.
TEST_F(DataModules, PasswordsAreKeptFromOtherUsers) {
    const UsualUmask usual;
    {
        TDM dm(Prompts());
        TDMUser user(Prompts());
    }
    struct Case {
        const char* path;
        mode_t mode;
    };
    for (const Case& c : std::initializer_list<Case>{{"Data/settings.bin", 0600},
                                                    {"Data/SearchEngines.bin", 0600},
                                                    {"Data/events.dbf", 0600},
                                                    {"User.bin", 0600},
                                                    {"Folders/Keys", 0700},
                                                    {"Folders/Keys/Mail", 0700},
                                                    {"Folders/Keys/Social Networking", 0700},
                                                    {"Folders/Notes", 0700}})
        EXPECT_EQ(ModeOf(telvo + c.path), c.mode) << c.path;

    // Files an older run left open to others are closed by the next save.
    for (const char* f : {"Data/settings.bin", "Data/SearchEngines.bin", "User.bin"})
        ::chmod((telvo + f).c_str(), 0644);
    {
        TDM dm(Prompts());
        TDMUser user(Prompts());
        dm.TableSettings.Edit();
        dm.TableSettings.SetInteger("DelayBeforeOpen", 300);
        dm.SaveSettings();
    }
    for (const char* f : {"Data/settings.bin", "Data/SearchEngines.bin", "User.bin"})
        EXPECT_EQ(ModeOf(telvo + f), 0600u) << f;
    EXPECT_EQ(TDM(Prompts()).TableSettings.AsInteger("DelayBeforeOpen"), 300);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DataModules, MainModuleOpensPasswordsAndHolidaysOnDemand) {
    TDM dm(Prompts());
    TDMMain main;
    EXPECT_TRUE(main.TablePassw.Active());
    EXPECT_FALSE(main.TableHoliday.Active());
    main.OpenHoliday();
    EXPECT_TRUE(main.TableHoliday.Active());
}

}  // namespace
}  // namespace telvo
