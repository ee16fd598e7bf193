/*
 * Checks the desktop-entry support from three sides: SplitExec turning an Exec value into an
 * argument list, ReadDesktopEntry taking the [Desktop Entry] group out of file text, and
 * EntryLaunch turning an entry into a program call, a URL or a refusal. The last two tests run
 * real files through ReadDesktopEntry and then SplitExec. One covers the favorites shipped with
 * the suite, also passed through the system validator when it is installed. The other covers
 * whatever entries the machine has in /usr/share/applications, and is skipped when none are read.
 */
#include "desktopentry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/folders.h"

namespace telvo::gadgets {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopEntry, ExecSplitsByTheDesktopEntryRules) {
    struct Case {
        const char* exec;
        std::optional<Args> want;
    };
    const Case cases[] = {
        {"telvozip", Args{"telvozip"}},
        {"telvoeditor %f", Args{"telvoeditor"}},           // a field code alone goes with its argument
        {"app %U --flag", Args{"app", "--flag"}},
        {"app --file=%f", Args{"app", "--file="}},           // inside an argument only the code goes
        {"app %i %c %k", Args{"app"}},
        {"app 100%%", Args{"app", "100%"}},
        {"\"/opt/My App/run\" -x", Args{"/opt/My App/run", "-x"}},
        {"sh -c \"echo \\\"hi\\\" \\$HOME \\\\ \\`x\\`\"", Args{"sh", "-c", "echo \"hi\" $HOME \\ `x`"}},
        {"app  \t two", Args{"app", "two"}},
        {"app \"\"", Args{"app", ""}},                        // an empty quoted argument stays
        {"app;rm -rf ~", Args{"app;rm", "-rf", "~"}},         // no shell: nothing is special
        {"app \"unterminated", std::nullopt},
        {"   ", std::nullopt},
        {"%f", std::nullopt},
    };
    // Streaming the Exec value names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(SplitExec(c.exec), c.want) << c.exec;
}

TEST(DesktopEntry, TheGroupIsReadWithItsEscapes) {
    // Three rules are tested here. The comment line is skipped. Name[de] does not replace Name. \s
    // becomes a space. The Exec of the later [Desktop Action New] group must not replace the one
    // read from [Desktop Entry].
    const auto e = ReadDesktopEntry(
        "# a comment\n[Desktop Entry]\nType=Application\nName=Zip\nName[de]=Packer\nExec=telvozip\\s--x\n"
        "Path=/work\nTerminal=false\n[Desktop Action New]\nExec=other\n");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->type, "Application");
    EXPECT_EQ(e->name, "Zip");
    EXPECT_EQ(e->exec, "telvozip --x");
    EXPECT_EQ(e->path, "/work");
    EXPECT_FALSE(e->terminal);
    // A text without a [Desktop Entry] group gives no entry at all.
    EXPECT_FALSE(ReadDesktopEntry("[Other]\nExec=x\n").has_value());
}

TEST(DesktopEntry, ABareProgramIsLookedForInTheProgramFolderFirst) {
    // isProgram replaces a look at the disk, so only /opt/telvo/telvozip exists here.
    std::set<std::string> programs{"/opt/telvo/telvozip"};
    auto isProgram = [&](const std::string& p) { return programs.count(p) > 0; };
    DesktopEntry e;
    e.type = "Application";
    e.exec = "telvozip %F";
    // The bare name is found in the program folder and becomes its full path, and %F is dropped,
    // so no arguments are left.
    EntryCall call = EntryLaunch(e, "/opt/telvo", isProgram);
    EXPECT_EQ(call.program, "/opt/telvo/telvozip");
    EXPECT_TRUE(call.args.empty());
    e.exec = "gimp --new %u";
    e.path = "/home/u";
    // gimp is not in the program folder, so the name stays bare, and the entry's Path becomes the
    // working folder.
    call = EntryLaunch(e, "/opt/telvo/", isProgram);
    EXPECT_EQ(call.program, "gimp");  // the launcher's search of PATH
    EXPECT_EQ(call.args, Args{"--new"});
    EXPECT_EQ(call.workingDir, "/home/u");
    // A name containing a slash is taken as it stands, even though telvozip exists in the folder.
    e.exec = "./telvozip";
    EXPECT_EQ(EntryLaunch(e, "/opt/telvo", isProgram).program, "./telvozip");
    // An Exec that SplitExec refuses gives no program but a refusal text.
    e.exec = "\"broken";
    call = EntryLaunch(e, "/opt/telvo", isProgram);
    EXPECT_TRUE(call.program.empty());
    EXPECT_FALSE(call.refusal.empty());
    DesktopEntry link;
    // A Link entry gives its URL to open and no program, and a Directory entry is refused.
    link.type = "Link";
    link.url = "https://example.org";
    call = EntryLaunch(link, "/opt/telvo", isProgram);
    EXPECT_EQ(call.url, "https://example.org");
    EXPECT_TRUE(call.program.empty());
    DesktopEntry dir;
    dir.type = "Directory";
    EXPECT_FALSE(EntryLaunch(dir, "/opt", isProgram).refusal.empty());
}

// The entries the suite ships pass the desktop's own check and read as
// the programs they start.
TEST(DesktopEntry, TheShippedFavoritesValidateAndStartTheirPrograms) {
    const std::string folder = std::string(TELVO_TEST_PROGRAM_DIR) + "/Favorites/Favorites1/";
    // Without the validator, only the reader's own checks run on the shipped files.
    const bool validator = std::filesystem::exists("/usr/bin/desktop-file-validate");
    for (const char* program : {"telvozip", "telvoeditor", "telvosnip"}) {
        const std::string path = folder + program + ".desktop";
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        if (validator) {
            // The path is single-quoted for the shell, and stderr goes into the pipe so the
            // validator's messages show when pclose reports a nonzero exit.
            const std::string cmd = "/usr/bin/desktop-file-validate '" + path + "' 2>&1";
            FILE* p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            std::string out;
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            EXPECT_EQ(pclose(p), 0) << out;
        }
        const auto e = ReadDesktopEntry(platform::ReadFile(path));
        ASSERT_TRUE(e.has_value()) << path;
        EXPECT_EQ(e->type, "Application");
        EXPECT_FALSE(e->name.empty());
        // Each shipped entry's Exec must split to exactly its bare program name, with no field
        // codes or options.
        EXPECT_EQ(SplitExec(e->exec), Args{program});
    }
}

// Entries that Debian's packages installed read, and their Exec lines split.
TEST(DesktopEntry, EntriesOfInstalledPackagesRead) {
    // A count of zero means nothing was tested, so the test is skipped rather than passed.
    int read = 0;
    std::error_code ec;
    // With the error_code form, a missing folder gives an empty loop instead of an exception.
    for (const auto& f : std::filesystem::directory_iterator("/usr/share/applications", ec)) {
        if (f.path().extension() != ".desktop") continue;
        const auto e = ReadDesktopEntry(platform::ReadFile(f.path().string()));
        ASSERT_TRUE(e.has_value()) << f.path();
        EXPECT_FALSE(e->name.empty()) << f.path();
        if (e->type == "Application" && !e->exec.empty()) {
            const auto args = SplitExec(e->exec);
            ASSERT_TRUE(args.has_value()) << f.path() << ": " << e->exec;
            EXPECT_FALSE(args->front().empty()) << f.path();
            // No argument may keep a '%', so every field code and %% must have been resolved by
            // SplitExec.
            for (const std::string& a : *args) EXPECT_EQ(a.find('%'), std::string::npos) << f.path() << ": " << a;
        }
        ++read;
    }
    if (read == 0) GTEST_SKIP() << "no desktop entries installed";
}

}  // namespace
}  // namespace telvo::gadgets
