/*
 * Tests the Windows version predicates for given major and minor numbers and NT flag, and
 * SetVistaFonts. It also tests IncludeTrailingSlash, help topic opening through the recording
 * launcher with its one-line failure text, and reading version strings from program files. The
 * version and font checks take the version as an argument, so the table runs on any platform.
 */
#include "sysroutines.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace telvo {
namespace {

using testing::Profile;

TEST(WindowsVersion, Predicates) {
    struct Case {
        int major, minor;
        bool nt, vista, xp, w2003;
    };
    // 5.0 on NT is not yet XP, 5.1 is XP, 5.2 also counts as 2003, 6.1 passes every predicate, and
    // 4.10 without NT passes none.
    for (const Case& c : std::initializer_list<Case>{{5, 0, true, false, false, false},
                                                    {5, 1, true, false, true, false},
                                                    {5, 2, true, false, true, true},
                                                    {6, 1, true, true, true, true},
                                                    {4, 10, false, false, false, false}}) {
        platform::WindowsVersion v{c.major, c.minor};
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(IsWindowsVista(v), c.vista);
        EXPECT_EQ(IsWindowsXPOrLater(v, c.nt), c.xp);
        EXPECT_EQ(IsWindows2003OrLater(v, c.nt), c.w2003);
    }
    EXPECT_TRUE(IsWindowsVista());  // this platform answers as 6.1
}

TEST(VistaFonts, SwitchOnlyWhenUsefulAndPossible) {
    FontSpec f{"Tahoma", 8};
    // Tahoma 8 on 6.1 becomes Segoe UI 9 and the call returns true.
    EXPECT_TRUE(SetVistaFonts(f, true, {6, 1}));
    EXPECT_EQ(f.name, "Segoe UI");
    EXPECT_EQ(f.pointSize, 9);
    FontSpec same{"sEGOE ui", 9};
    // The name is matched without regard to case, so a font that is already Segoe UI 9 is left as
    // it is.
    EXPECT_FALSE(SetVistaFonts(same, true, {6, 1}));
    EXPECT_EQ(same.pointSize, 9);
    FontSpec xp{"Tahoma", 8};
    // On 5.1, or with the flag false, nothing changes and false is returned.
    EXPECT_FALSE(SetVistaFonts(xp, true, {5, 1}));
    EXPECT_FALSE(SetVistaFonts(xp, false, {6, 1}));
    EXPECT_EQ(xp.name, "Tahoma");
}

TEST(Paths, IncludeTrailingSlashDoesNotTrim) {
    // An empty path becomes "/", and a trailing space is kept rather than trimmed.
    EXPECT_EQ(IncludeTrailingSlash(""), "/");
    EXPECT_EQ(IncludeTrailingSlash("a "), "a /");
    EXPECT_EQ(IncludeTrailingSlash("a/"), "a/");
}

TEST_F(Profile, HelpTopicsOpenTheirPage) {
    const std::string help = root + "program/htmlhelp/telvohelp/";
    Write(help + "favorites.html", "<html/>");
    Write(help + "defaultusernameandpassword.htm", "<html/>");
    OpenHelpTopic("/favorites.html", Prompts());
    OpenHelpTopic("defaultusernameandpassword.htm#top", Prompts());
    OpenHelpTopic("missing.htm", Prompts());
    ASSERT_EQ(launcher->calls.size(), 2u);
    EXPECT_EQ(launcher->calls[0].target, help + "favorites.html");
    EXPECT_EQ(launcher->calls[1].target, "file://" + help + "defaultusernameandpassword.htm#top");
    EXPECT_EQ(messages, std::vector<std::string>{"Could not find HTMLHelp at " + help});

    // Nothing shows the page: one line says so, whether no opener started
    // or the opener found no program for it.
    const std::string line = HelpNotShownText(help + "favorites.html");
    EXPECT_NE(line.find(help + "favorites.html"), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    messages.clear();
    // When the launcher fails, the failure line goes to messages.
    launcher->result = false;
    OpenHelpTopic("favorites.html", Prompts());
    EXPECT_EQ(messages, std::vector<std::string>{line});
    messages.clear();
    launcher->result = true;
    // When the launcher runs but finds no program, the line goes to the given callback instead,
    // and messages stays empty.
    launcher->noProgram = true;
    std::string told;
    OpenHelpTopic("favorites.html", Prompts(), [&told](const std::string& l) { told = l; });
    EXPECT_EQ(told, line);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Profile, VersionStringsOfProgramFiles) {
    EXPECT_STREQ(ProgramVersion(), "2009.7.1.0");
    std::string file = "keep", product = "keep";
    Write(root + "plain.bin", "no version here");
    // A file with no version block leaves both outputs untouched, and so does a missing file.
    GetFileVersionStrings(root + "plain.bin", file, product);
    EXPECT_EQ(file, "keep");
    GetFileVersionStrings(root + "missing.bin", file, product);
    EXPECT_EQ(product, "keep");
    // This test program links the version block.
    GetFileVersionStrings("/proc/self/exe", file, product);
    EXPECT_EQ(file, "2009.7.1.0");
    EXPECT_EQ(product, "2009.7.1.0");
}

}  // namespace
}  // namespace telvo
