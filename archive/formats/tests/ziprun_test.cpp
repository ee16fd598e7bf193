/*
 * Tests TZipRun, which extracts one entry into a folder of its own and passes it to a launcher to
 * run, start or open, and TRegArchive, which writes file associations into a registry store. The
 * fixture zips a text file and a shell script with their folders and installs a RecordingLauncher,
 * so launches are recorded instead of performed; TearDown passes nullptr to go back to the real
 * launcher. Other tests check the run folder's permissions, its removal without following links,
 * the sweep that removes the folders of dead processes, and real exit codes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "archive/formats/ziprun.h"
#include "fixtures.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "archive/engine/tests/kindtype.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;

class ZipRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Dir.file("src/docs"));
        fs::create_directories(Dir.file("src/bin"));
        WriteFileText(Dir.file("src/docs/readme.txt"), "read me\n");
        // The script writes its working folder to the file named by its first argument and exits
        // with 3, which the real-launcher test reads back.
        WriteFileText(Dir.file("src/bin/tool.sh"), "#!/bin/sh\necho \"$PWD\" > \"$1\"\nexit 3\n");
        ::chmod(Dir.file("src/bin/tool.sh").c_str(), 0755);
        // -r keeps the docs/ and bin/ folders in the stored names, which the UseStoredDirs cases
        // depend on.
        ASSERT_EQ(RunTool({"zip", "-q", "-r", "../t.zip", "docs", "bin"}, Dir.file("src")), 0);
        platform::SetLauncher(Recorder);
    }
    void TearDown() override { platform::SetLauncher(nullptr); }

    TempDir Dir;
    // Shared: the platform holds the launcher while the fixture still reads its recorded calls.
    std::shared_ptr<platform::RecordingLauncher> Recorder = std::make_shared<platform::RecordingLauncher>();
};

// Cases: the readme is opened and its params are dropped; the script runs with its params split on
// the quotes into "-x" and "two words"; emExecuteNoWait gives "start"; without stored folders the
// script lands at the root of the run folder.
TEST_F(ZipRunTest, EntriesGoToTheLauncher) {
    const fs::path cwd = fs::current_path();
    const struct {
        const char* Entry;
        const char* Params;
        TExecMethod Method;
        bool StoredDirs;
        const char* Kind;
        const char* Lands;  // relative to the run folder
        std::vector<std::string> Args;
    } cases[] = {
        {"docs/readme.txt", "ignored", emExecuteAndWait, true, "open", "docs/readme.txt", {}},
        {"bin/tool.sh", "-x \"two words\"", emExecuteAndWait, true, "run", "bin/tool.sh", {"-x", "two words"}},
        {"bin/tool.sh", "", emExecuteNoWait, true, "start", "bin/tool.sh", {}},
        {"bin/tool.sh", "", emExecuteAndWait, false, "run", "tool.sh", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Entry) + " " + c.Kind);
        Recorder->calls.clear();
        TZipRun r;
        r.SetArchiveFile(Dir.file("t.zip"));
        r.ExecutionMethod = c.Method;
        r.UseStoredDirs = c.StoredDirs;
        r.CommandLineParams = c.Params;
        EXPECT_TRUE(r.Run(c.Entry));
        // Run clears CommandLineParams, so params never carry over to the next Run on the same
        // object.
        EXPECT_EQ(r.CommandLineParams, "");
        const std::string file = r.RunFolder() + c.Lands;
        ASSERT_EQ(Recorder->calls.size(), 1u);
        EXPECT_EQ(Recorder->calls[0].kind, c.Kind);
        EXPECT_EQ(Recorder->calls[0].target, file);
        EXPECT_EQ(Recorder->calls[0].args, c.Args);
        // Only runs and starts get a working folder (the file's own) and an owner execute bit;
        // opening gets neither check.
        if (std::string(c.Kind) != "open") {
            EXPECT_EQ(Recorder->calls[0].workingDir, FolderOf(file));
            EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
        }
        EXPECT_TRUE(fs::is_regular_file(file));
        // The working folder goes to the launcher; the process's own current folder stays as it
        // was.
        EXPECT_EQ(fs::current_path(), cwd);
    }
}

// An entry runs only as a program by its stored mode and its name; any
// other is opened by the desktop's program for it, whatever its first
// bytes, and its copy is not made executable. Zip and tar store the mode.
TEST_F(ZipRunTest, OnlyEntriesStoredAsProgramsRunWhateverTheirBytes) {
    const std::string script = "#!/bin/sh\nexit 0\n";
    // A 64-byte buffer that starts with the ELF magic, so the content looks like a program while
    // the name and mode decide.
    const std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\0');
    // Only entries with an execute bit and a name not ending in a document type such as .txt or
    // .JPG run: notes.txt at 0755 and photo.JPG holding ELF bytes at 0755 are still opened.
    const struct {
        const char* Name;
        const std::string& Bytes;
        mode_t Mode;
        bool Runs;
    } cases[] = {
        {"photo.jpg", script, 0644, false},  {"README.txt", script, 0644, false}, {"photo.JPG", elf, 0755, false},
        {"notes.txt", script, 0755, false},  {"tool.sh", script, 0644, false},    {"prog", elf, 0644, false},
        {"tool.sh", script, 0755, true},     {"prog", elf, 0755, true},           {"setup.run", script, 0700, true},
    };
    // The same table goes through zip and through tar, both of which store the file mode.
    for (const bool tar : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Mode) + (tar ? " tar" : " zip"));
            const std::string src = Dir.file("one"), archive = Dir.file(tar ? "one.tar" : "one.zip");
            // The source folder and archive are rebuilt for each case, so each archive holds
            // exactly one entry.
            fs::remove_all(src);
            fs::remove(archive);
            fs::create_directories(src);
            WriteFileText(src + "/" + c.Name, c.Bytes);
            ::chmod((src + "/" + c.Name).c_str(), c.Mode);
            ASSERT_EQ(RunTool(tar ? std::vector<std::string>{"tar", "-cf", archive, c.Name}
                                  : std::vector<std::string>{"zip", "-q", archive, c.Name},
                              src),
                      0);
            // RunsAsProgram decides from the name and the mode alone; S_IFREG is added so the mode
            // reads as a regular file.
            EXPECT_EQ(RunsAsProgram(c.Name, c.Mode | S_IFREG), c.Runs);
            Recorder->calls.clear();
            TZipRun r;
            r.SetArchiveFile(archive);
            EXPECT_TRUE(r.Run(c.Name));
            ASSERT_EQ(Recorder->calls.size(), 1u);
            EXPECT_EQ(Recorder->calls[0].kind, c.Runs ? "run" : "open");
            EXPECT_EQ(Recorder->calls[0].target, r.RunFolder() + c.Name);
            // The extracted copy's owner execute bit follows the verdict, so notes.txt, stored at
            // 0755, is written without it.
            EXPECT_EQ(fs::status(r.RunFolder() + c.Name).permissions() & fs::perms::owner_exec,
                      c.Runs ? fs::perms::owner_exec : fs::perms::none);
        }
    }
}

TEST_F(ZipRunTest, NothingStartsWithoutAnExtractedEntry) {
    const struct {
        const char* What;
        std::string Archive;
        // atNA keeps the kind detected from the file; any other value is forced on the archive
        // after SetArchiveFile.
        TArcType Kind;  // atNA: as detected
        const char* Entry;
    } cases[] = {
        {"missing entry", Dir.file("t.zip"), atNA, "nothing.txt"},
        {"no entry name", Dir.file("t.zip"), atNA, ""},
        {"no archive", "", atNA, "docs/readme.txt"},
        {"multi-volume zip", Dir.file("t.zip"), KindType("Zip MVol"), "docs/readme.txt"},
        {"self-extracting cabinet", Dir.file("t.zip"), KindType("CAB SFX"), "docs/readme.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Recorder->calls.clear();
        TZipRun r;
        r.SetArchiveFile(c.Archive);
        // Forcing a multi-volume or self-extracting cabinet kind onto a plain zip makes Run refuse
        // even though extraction would work.
        if (c.Kind != atNA) r.ArcType = c.Kind;
        EXPECT_FALSE(r.Run(c.Entry));
        EXPECT_TRUE(Recorder->calls.empty());
        // The run folder exists even for a refused Run, and it stays empty.
        EXPECT_TRUE(fs::is_empty(r.RunFolder()));
    }
}

// Each component has its own folder in the private temporary folder; it
// goes with the component, and a link inside is removed, never followed.
TEST_F(ZipRunTest, FolderIsPrivateAndRemovedWithoutFollowingLinks) {
    fs::create_directories(Dir.file("outside"));
    WriteFileText(Dir.file("outside/keep.txt"), "keep");
    std::string first, second, removed;
    {
        // Both objects are destroyed at the end of this block, which is when their folders must
        // go.
        TZipRun a, b;
        first = a.RunFolder();
        second = b.RunFolder();
        EXPECT_NE(first, second);
        // The folder's permissions are exactly owner read, write and execute, with nothing for
        // group or others.
        EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
        a.SetArchiveFile(Dir.file("t.zip"));
        ASSERT_TRUE(a.Run("docs/readme.txt"));
        // Links into a folder outside the run folder, made after the extraction; destruction must
        // delete the links and leave keep.txt.
        fs::create_directory_symlink(Dir.file("outside"), first + "docs/link");
        fs::create_symlink(Dir.file("outside/keep.txt"), first + "file-link");
        // Set last, this handler receives the folder removed at destruction; it may lack a
        // trailing separator, hence AppendBackslash below.
        a.OnRemoveTempfile = [&](const std::string& folder) { removed = folder; };
    }
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(AppendBackslash(removed), first);
    EXPECT_EQ(ReadFileBytes(Dir.file("outside/keep.txt")), (Bytes{'k', 'e', 'e', 'p'}));
}

// A component killed with its process leaves its folder with what it
// extracted; the next component's sweep removes it, but not while it lives.
TEST_F(ZipRunTest, FolderOfAKilledComponentGoesWithTheNextSweep) {
    const std::string tmp = Dir.file("tmp");
    // The private temporary folder under TMPDIR is named telvo-<effective uid>, and each
    // component's folder lives inside it.
    const std::string priv = tmp + "/telvo-" + std::to_string(::geteuid()) + "/";
    fs::create_directories(tmp);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child redirects TMPDIR to tmp, extracts, reports 'r' or 'f' over the pipe and then
    // pauses, so it lives until it is killed.
    if (child == 0) {
        ::close(ready[0]);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        TZipRun r;
        r.SetArchiveFile(Dir.file("t.zip"));
        const char got = r.Run("docs/readme.txt") ? 'r' : 'f';
        (void)!::write(ready[1], &got, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char got = 0;
    // Blocks until the child has extracted, so its folder exists before anything is counted or
    // swept.
    EXPECT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(got, 'r');
    // A fresh TZipCommon pointed at the private folder removes the folders left by processes that
    // have ended.
    auto sweep = [&] {
        TZipCommon next;
        next.SetTempDir(priv);
        next.RemoveStaleTemporaries();
    };
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(priv)) folders.push_back(e.path());
    // Exactly one folder: the child's own.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(fs::exists(folders[0] / "docs/readme.txt"));
    sweep();
    EXPECT_TRUE(fs::exists(folders[0] / "docs/readme.txt"));  // it lives

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // With the child reaped, the same sweep now removes its folder and everything extracted into
    // it.
    sweep();
    EXPECT_TRUE(fs::is_empty(priv));
}

// Once through the real launcher: the script runs in its own folder and
// its exit code comes back.
TEST_F(ZipRunTest, RealLauncherWaitsForTheExitCode) {
    // nullptr reinstates the real launcher for this test only; TearDown does the same afterwards.
    platform::SetLauncher(nullptr);
    TZipRun r;
    r.SetArchiveFile(Dir.file("t.zip"));
    const std::string report = Dir.file("pwd.txt");
    r.CommandLineParams = report;
    EXPECT_TRUE(r.Run("bin/tool.sh"));
    // The script wrote $PWD, which is compared with the canonical path of the bin folder it ran
    // in.
    const std::string line = fs::canonical(r.RunFolder() + "bin").string() + "\n";
    EXPECT_EQ(ReadFileBytes(report), Bytes(line.begin(), line.end()));
    // Execute returns the program's exit code, here the script's 3; a target that does not exist
    // gives -1.
    EXPECT_EQ(r.Execute(r.RunFolder() + "bin/tool.sh", report, r.RunFolder()), 3);
    EXPECT_EQ(r.Execute(r.RunFolder() + "bin/none.sh", "", r.RunFolder()), -1);
}

TEST(RegArchiveTest, WritesOnlyWhenTheHandlerAgrees) {
    TempDir t;
    const std::string store = t.file("registry.ini");
    auto make = [&] {
        TRegArchive reg(store);
        reg.ProgramPath = "/opt/telvo/tool.exe";
        reg.ArcExtensions = {".ZIP", ".exe", ".TGZ"};
        return reg;
    };
    TRegArchive reg = make();
    // 255 while no OnAssociation handler is set; nothing is written.
    EXPECT_EQ(reg.Associate(), 255);
    std::vector<std::string> asked;
    reg.OnAssociation = [&](const std::string& app, bool&) { asked.push_back(app); };
    reg.Loaded();  // declines: the preset Cancel stays
    // The handler is asked with "tool", the program's file name without its extension.
    EXPECT_EQ(asked, std::vector<std::string>{"tool"});
    EXPECT_FALSE(fs::exists(store));
    EXPECT_FALSE(reg.IsAssociated());

    reg.MenuName = "Open with tool";
    // With an empty param string the command becomes the quoted program path followed by a quoted
    // "%1".
    reg.SetParamString("");
    reg.OnAssociation = [](const std::string&, bool& cancel) { cancel = false; };
    EXPECT_EQ(reg.Associate(), 0);
    platform::Registry r(store);
    EXPECT_EQ(r.ReadString("Software\\Classes\\.ZIP", ""), "tool");
    EXPECT_EQ(r.ReadString("Software\\Classes\\tool", ""), "tool file");
    EXPECT_EQ(r.ReadString("Software\\Classes\\tool\\DefaultIcon", ""), "/opt/telvo/tool.exe,0");
    EXPECT_EQ(r.ReadString("Software\\Classes\\tool\\Shell\\Open\\Command", ""), "\"/opt/telvo/tool.exe\" \"%1\"");
    EXPECT_EQ(r.ReadString("Software\\Classes\\tool\\Shell\\Open", ""), "Open with tool");
    // ".exe" is listed in ArcExtensions but gets no key.
    EXPECT_FALSE(r.KeyExists("Software\\Classes\\.exe"));
    EXPECT_TRUE(reg.IsAssociated());
    // A second Associate returns 1: the binding already exists.
    EXPECT_EQ(reg.Associate(), 1);

    // Another program holds the binding: not associated.
    TRegArchive other = make();
    // The stored command names a different program, so this object does not count as associated.
    other.ProgramPath = "/usr/bin/other";
    EXPECT_FALSE(other.IsAssociated());
    other.SetExtDescription("Packer");
    other.SetFileDescription("");
    EXPECT_EQ(other.ExtDescription(), "Packer");
    // An empty file description falls back to "[Appname file]".
    EXPECT_EQ(other.FileDescription(), "[Appname file]");
}

}  // namespace
}  // namespace telvo::arc::test
