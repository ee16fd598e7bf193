/*
 * Tests the shared helpers: the folder settings under concurrent reads, path trimming and
 * extensions, file copying, shortcut and mail files, launches, registry values, unique keys,
 * duration text, password suggestions, variant conversions and colour arithmetic. Tests that touch
 * files, the launcher or the registry run on Profile. Their output therefore stays under that
 * test's temporary folder, and launches are recorded instead of run. The other tests use no
 * fixture.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "common/inifile.h"
#include "platform/registry.h"
#include "test_env.h"

namespace telvo {
namespace {

using testing::Profile;

// A worker reading the folders while the window thread switches them sees
// one whole setting or the other, with the data folder under its own.
TEST(Folders, TwoThreadsReadWhileTheFolderChanges) {
    // Starts from empty settings so that state left by another test does not leak in.
    ClearFolders();
    SetTelvoFolder("/a/");
    std::thread reader([] {
        for (int i = 0; i < 20000; ++i) {
            const std::string telvo = TelvoFolder(), data = DataFolder();
            // Each read must be one of the two whole values; a torn or mixed string fails here.
            ASSERT_TRUE(telvo == "/a/" || telvo == "/bb/bb/bb/bb/bb/bb/bb/bb/") << telvo;
            // The data folder follows the telvo folder as that folder plus "Data/", never as a mix
            // of the two settings.
            ASSERT_TRUE(data == "/a/Data/" || data == "/bb/bb/bb/bb/bb/bb/bb/bb/Data/") << data;
        }
    });
    // Even i sets the long path and odd i the short one, so the setting flips 20000 times while
    // the reader runs.
    for (int i = 0; i < 20000; ++i) SetTelvoFolder(i % 2 ? "/a/" : "/bb/bb/bb/bb/bb/bb/bb/bb/");
    reader.join();
    SetProgramDataFolder("/opt/telvo/Data");
    EXPECT_EQ(ProgramDataFolder(), "/opt/telvo/Data");
    // ClearFolders empties all three settings, the program data folder included.
    ClearFolders();
    EXPECT_EQ(TelvoFolder(), "");
    EXPECT_EQ(DataFolder(), "");
    EXPECT_EQ(ProgramDataFolder(), "");
}

TEST(Paths, TrailingDelimiterAndExtensions) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"  /home/u/Telvo  ", "/home/u/Telvo/"}, {"/a/", "/a/"}, {"", ""}, {"   ", ""}}) {
        EXPECT_EQ(AddTrailingBackslash(c.in), c.out) << c.in;
    }
    for (const Case& c : std::initializer_list<Case>{{"notes.txt", "notes"},
                                                    {"/a.b/readme", "/a.b/readme"},
                                                    {"/x/archive.tar.gz", "/x/archive.tar"},
                                                    {"plain", "plain"}}) {
        EXPECT_EQ(StripExtension(c.in), c.out) << c.in;
    }
}

TEST_F(Profile, ResolvePathNamesTheProgramFolder) {
    // Profile set the program folder to root + "program/", so "./Data" resolves under it; each
    // result ends in a delimiter.
    EXPECT_EQ(ResolvePath("./Data"), root + "program/Data/");
    EXPECT_EQ(ResolvePath("/srv/x"), "/srv/x/");
}

TEST_F(Profile, CopyFolderFilesKeepsExistingFilesAndSkipsSubfolders) {
    const std::string src = root + "src/", dst = root + "dst/";
    Write(src + "a.dbf", "new a");
    Write(src + "b.dbf", "new b");
    Write(src + "sub/c.dbf", "deep");
    Write(dst + "A.DBF", "old a");  // same file under another letter case

    // With true, an existing file is kept even when its name differs only in letter case: A.DBF
    // blocks a.dbf, while b.dbf is new and is copied. Subfolders are not copied.
    CopyFolderFiles(src, dst, true);
    EXPECT_EQ(Read(dst + "A.DBF"), "old a");
    EXPECT_FALSE(std::filesystem::exists(dst + "a.dbf"));
    EXPECT_EQ(Read(dst + "b.dbf"), "new b");
    EXPECT_FALSE(std::filesystem::exists(dst + "sub"));

    // With false, the existing A.DBF is overwritten with the new contents and keeps its existing
    // name.
    CopyFolderFiles(src, dst, false);
    EXPECT_EQ(Read(dst + "A.DBF"), "new a");

    // A missing source copies nothing and does not create the destination.
    CopyFolderFiles(root + "missing/", root + "dst2/", true);
    EXPECT_FALSE(std::filesystem::exists(root + "dst2"));
}

TEST_F(Profile, UrlShortcutIsAnIniFile) {
    WriteUrlShortcut(root + "x.url", "https://example.org/?q=1");
    EXPECT_EQ(TIniFile(root + "x.url").ReadString("InternetShortcut", "URL", ""),
              "https://example.org/?q=1");
}

TEST_F(Profile, ComposeEmlWritesAnUnsentMessage) {
    Write(root + "body.txt", "line one\nline two\n");
    const std::string path =
        ComposeEml(root + "body.txt", "Hello", "me@example.org", "you@example.org", "", "-- sig");
    EXPECT_EQ(std::filesystem::path(path).extension(), ".eml");
    // The mail is written under TMPDIR, which Profile points at root + "tmp/".
    EXPECT_EQ(path.rfind(root + "tmp/", 0), 0u) << "outside the test's own folder: " << path;
    const std::string msg = Read(path);
    for (const char* header : {"To: you@example.org\r\n", "From: me@example.org\r\n",
                               "Subject: Hello\r\n", "X-Unsent: 1\r\n", "MIME-Version: 1.0\r\n",
                               "\r\nDate: "}) {
        EXPECT_NE(msg.find(header), std::string::npos) << header;
    }
    // The body's LF line ends become CRLF, a blank line separates the body from the headers, and
    // the signature follows the body.
    EXPECT_NE(msg.find("\r\n\r\nline one\r\nline two\r\n-- sig"), std::string::npos) << msg;

    // This call takes the body from the text argument instead of a file, and its non-ASCII subject
    // is written as a UTF-8 base64 encoded word. Each call gets its own file name.
    const std::string second = ComposeEml("", "Gr\xC3\xBC\xC3\x9F" "e", "", "a@b.c", "text", "");
    EXPECT_NE(second, path);
    EXPECT_NE(Read(second).find("Subject: =?UTF-8?B?R3LDvMOfZQ==?="), std::string::npos);
}

TEST_F(Profile, ComposeEmlRefusesHeaderInjection) {
    // A CR or LF in a header value throws invalid_argument instead of adding header lines; an
    // unreadable body file throws runtime_error.
    EXPECT_THROW(ComposeEml("", "Hi\r\nBcc: x@evil", "", "a@b.c", "t", ""), std::invalid_argument);
    EXPECT_THROW(ComposeEml("", "Hi", "", "a@b.c\nBcc: x@evil", "t", ""), std::invalid_argument);
    EXPECT_THROW(ComposeEml(root + "missing.txt", "Hi", "", "a@b.c", "", ""), std::runtime_error);
}

TEST_F(Profile, LaunchesGoThroughTheLauncher) {
    EXPECT_TRUE(OpenInDefaultBrowser("https://example.org"));
    // "--help" is refused and never reaches the launcher, which is why only three calls are
    // recorded below.
    EXPECT_FALSE(OpenInDefaultBrowser("--help"));
    // An empty number only shows "No phone number" and launches nothing.
    SkypeCall("", Prompts());
    SkypeCall("+41 44 123", Prompts());
    // With the launcher failing, the third call is still recorded as calls[2], and the user is
    // told no installation was found.
    launcher->result = false;
    SkypeCall("123", Prompts());
    ASSERT_EQ(launcher->calls.size(), 3u);
    EXPECT_EQ(launcher->calls[0].kind, "open");
    EXPECT_EQ(launcher->calls[0].target, "https://example.org");
    EXPECT_EQ(launcher->calls[1].kind, "dial");
    EXPECT_EQ(launcher->calls[1].target, "+41 44 123");
    EXPECT_EQ(messages, (std::vector<std::string>{"No phone number", "No Skype installation found"}));
}

TEST_F(Profile, RegistryValuesForTheShellExtensionAndAutostart) {
    platform::Registry reg;
    WriteStartAt(reg, root + "data/Telvo");
    // WriteStartAt stores both program paths under the program folder, and the user folder with a
    // trailing delimiter.
    EXPECT_EQ(reg.ReadString(kStartAtKey, "Name"), root + "program/telvoquickzip");
    EXPECT_EQ(reg.ReadString(kStartAtKey, "NameTelvoZip"), root + "program/telvozip");
    EXPECT_EQ(reg.ReadString(kStartAtKey, "UserFolder"), root + "data/Telvo/");

    UpdateAutostart(reg, true);
    // The run value quotes the program path and puts two spaces before -tray.
    EXPECT_EQ(reg.ReadString(platform::kRunKey, "Telvo"), "\"" + root + "program/telvo\"  -tray");
    WriteRunValue(reg, "Telvo", "x", true);
    reg.WriteString(kRunOnceExKey, "Telvo", "y");
    // Turning autostart off removes the value from Run, RunOnce and RunOnceEx, whichever of them
    // it was written to.
    UpdateAutostart(reg, false);
    EXPECT_FALSE(reg.ValueExists(platform::kRunKey, "Telvo"));
    EXPECT_FALSE(reg.ValueExists(kRunOnceKey, "Telvo"));
    EXPECT_FALSE(reg.ValueExists(kRunOnceExKey, "Telvo"));
}

TEST(UniqueIds, LayoutAndNoRepeatsWithinOneMillisecond) {
    // The fake clock stays fixed, so every id below is drawn within the same millisecond.
    FakeClock clock(EncodeDateTime(2026, 3, 4, 5, 6, 7, 89));
    UniqueIdGenerator gen([&] { return clock.Now(); });
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        std::string id = gen.Next();
        ASSERT_EQ(id.size(), 18u);
        // The first 15 characters are two digits each of year, month, day, hour, minute and
        // second, then three for the millisecond: 26 03 04 05 06 07 089. Only the last three can
        // tell the 500 ids apart.
        EXPECT_EQ(id.substr(0, 15), "260304050607089");
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    // Keys another process already stored are drawn again.
    UniqueIdGenerator other([&] { return clock.Now(); });
    for (int i = 0; i < 100; ++i) {
        // The predicate reports keys that are already taken, and Next draws again until it finds
        // one that is not in seen.
        std::string id = other.Next([&](const std::string& k) { return seen.count(k) > 0; });
        EXPECT_EQ(seen.count(id), 0u);
    }
    // NewUniqueId runs on the real clock.
    EXPECT_NE(NewUniqueId(), NewUniqueId());
}

TEST(Durations, Table) {
    struct Case {
        int minutes;
        const char* text;
    };
    const TDateTime start = EncodeDateTime(2026, 1, 1, 9, 0, 0);
    for (const Case& c : std::initializer_list<Case>{{90, "1 hour 30 minutes"},
                                                    {29, "30 minutes"},
                                                    {119, "2 hours "},
                                                    {61, "1 hour 1 minute "},
                                                    {0, ""},
                                                    {1, "1 minute "},
                                                    {59, "1 hour "},
                                                    {60, "1 hour "},
                                                    {125, "2 hours 5 minutes"},
                                                    {1500, "25 hours "}}) {
        // Each length is checked in both orders, so the text does not depend on which end comes
        // first. The strings, trailing spaces included, are pinned exactly.
        EXPECT_EQ(DurationText(start, IncMinute(start, c.minutes)), c.text) << c.minutes;
        EXPECT_EQ(DurationText(IncMinute(start, c.minutes), start), c.text) << "reversed " << c.minutes;
    }
    // A stored finish a hair before the minute still counts it.
    EXPECT_EQ(DurationText(start, start + 90 * kOneMinute - 1e-9), "1 hour 30 minutes");
}

TEST(Passwords, SuggestionsAlternateConsonantsAndVowels) {
    // A fixed seed makes the 50 suggestions repeatable.
    std::mt19937 rng(42);
    for (int i = 0; i < 50; ++i) {
        const std::string p = SuggestPassword(rng);
        ASSERT_EQ(p.size(), 8u);
        for (int k = 0; k < 8; ++k) {
            // Even positions must come from the consonants and odd positions from the vowels.
            const std::string set = k % 2 ? "aeiou" : "bcdfghjklmnprstvwxyz";
            EXPECT_NE(set.find(p[k]), std::string::npos) << p;
        }
    }
}

TEST(Variants, NullsGiveTheDefaults) {
    EXPECT_EQ(VarToFloatDef(Variant{}), 0);
    EXPECT_EQ(VarToStrDef(Variant{}), "");
    // A null gives 0, "" or -1 depending on the type; text that is not a number also falls back to
    // -1.
    EXPECT_EQ(VarToIntDef(Variant{}), -1);
    EXPECT_EQ(VarToIntDef(Variant{int64_t(7)}), 7);
    EXPECT_EQ(VarToIntDef(Variant{std::string("12")}), 12);
    EXPECT_EQ(VarToIntDef(Variant{std::string("x")}), -1);
    EXPECT_EQ(VarToFloatDef(Variant{std::string("2.5")}), 2.5);
    EXPECT_EQ(VarToStrDef(Variant{int64_t(3)}), "3");
    // A leading "$" marks hex, so "$1F" gives 31; text that is no number gives 0.
    EXPECT_EQ(StrToIntDef0("$1F"), 31);
    EXPECT_EQ(StrToIntDef0("12"), 12);
    EXPECT_EQ(StrToIntDef0("zz"), 0);
}

TEST(Colours, InvertAndGradient) {
    // Each channel becomes 255 minus itself, e.g. 100 -> 155.
    EXPECT_EQ(InvertColor(RGB(0, 100, 255)), RGB(255, 155, 0));
    // Step 6 of 10 toward white: red 22 + 6 * (255 - 22) / 10 = 161.8 -> 162, green 71 + 110.4 ->
    // 181, blue 80 + 105 = 185.
    EXPECT_EQ(GradientColor(RGB(22, 71, 80), kWhite, 10, 6), RGB(162, 181, 185));
    // Toward black the same steps subtract: 22 - 13.2 = 8.8 -> 9, 71 - 42.6 -> 28, 80 - 48 = 32.
    EXPECT_EQ(GradientColor(RGB(22, 71, 80), RGB(0, 0, 0), 10, 6), RGB(9, 28, 32));
    // Zero steps give white instead of dividing by zero.
    EXPECT_EQ(GradientColor(RGB(1, 2, 3), RGB(4, 5, 6), 0, 1), kWhite);
    // 200 + 20 * 55 / 10 = 310, which is clamped to 255 in every channel.
    EXPECT_EQ(GradientColor(RGB(200, 200, 200), kWhite, 10, 20), kWhite);  // past 255
    // Half to the even neighbour: 0 + 1 * (5 / 2) = 2.5 -> 2; 3.5 -> 4.
    EXPECT_EQ(GetRValue(GradientColor(RGB(0, 0, 0), RGB(5, 7, 0), 2, 1)), 2);
    EXPECT_EQ(GetGValue(GradientColor(RGB(0, 0, 0), RGB(5, 7, 0), 2, 1)), 4);
    EXPECT_EQ(ColorToRGB(0x80000005), kWhite);  // window background
}

}  // namespace
}  // namespace telvo
