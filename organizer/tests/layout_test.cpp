/*
 * Tests the organizer layout's ini round trip. DefaultLayout and ParseLayout build a Layout of
 * pages holding gadgets, and LayoutText writes it back as CRLF ini text. LoadLayoutFile and
 * SaveLayoutFile wrap both around a file under the Profile fixture's root. Most tests start from
 * the shared kEveryKind text, so the indices and expected strings below refer to its sections. A
 * gadget parsed from a file carries keptEntries, and writing follows them so an unchanged section
 * comes back byte for byte, while gadgets built in code are written from their keys. Failing loads
 * are checked for an error text, a .bak copy and the unreadable mark.
 */
#include "layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/tests/syscall_faults.h"
#include "test_env.h"

namespace telvo {
namespace {

using testing::Profile;

// A layout holding every kind: the Home panels, the folder and feed kinds
// and an unknown caption.
const char* kEveryKind =
    "[Layout]\r\nGroupCount=2\r\nMaxVisibleGroups=3\r\nbtnShowCalendar=1\r\nbtnShowEvents=0\r\nbtnShowTasks=1\r\n"
    "btnShowEmail=0\r\n\r\n"
    "[Group0]\r\nCaption=Renamed Home\r\nGroupCount=5\r\n\r\n"
    "[Group1]\r\nCaption=  Work  \r\nGroupCount=7\r\n\r\n"
    "[Group0Sub0]\r\nCaption=Calendar\r\nHeight=180\r\nPath (Not known)dgCalendarControl\r\nVisible=True\r\n\r\n"
    "[Group0Sub1]\r\nCaption=Events\r\nHeight=222\r\nPath (Not known)dgEventsControl\r\nVisible=False\r\n\r\n"
    "[Group0Sub2]\r\nCaption=Tasks\r\nFloating=1\r\nVisible=True\r\nHeight=140\r\nFloatTop=10\r\nFloatLeft=20\r\n"
    "FloatHeight=300\r\nFloatWidth=120\r\n\r\n"
    "[Group0Sub3]\r\nCaption=EMail\r\nHeight=90\r\nPath (Not known)dgEmailControl\r\nVisible=False\r\n\r\n"
    "[Group0Sub4]\r\nCaption=Notes\r\nHeight=150\r\nPath=/home/u/Notes\r\nBasePath=/home/u/Notes\r\nViewStyle=7\r\n"
    "Floating=1\r\nFloatTop=5\r\nFloatLeft=6\r\nFloatHeight=400\r\nFloatWidth=250\r\nVisible=True\r\n\r\n"
    "[Group1Sub0]\r\nCaption=Applications\r\nHeight=160\r\nPath=/opt\r\nBasePath=\r\nViewStyle=3\r\nFloating=0\r\n"
    "Visible=True\r\n\r\n"
    "[Group1Sub1]\r\nCaption=Keys\r\nHeight=150\r\nPath=/k\r\nBasePath=/k\r\nViewStyle=2\r\nFloating=0\r\nVisible=True\r\n\r\n"
    "[Group1Sub2]\r\nCaption=Templates\r\nHeight=150\r\nPath=/t\r\nBasePath=/t\r\nViewStyle=0\r\nFloating=0\r\n"
    "Visible=True\r\n\r\n"
    "[Group1Sub3]\r\nCaption=RSS Feed\r\nHeight=150\r\nPath=/opt/browser\r\nRSSTitle=News\r\n"
    "BasePath=https://n.example/rss\r\nRefreshHow=Only download at startup\r\nTelvoUsername=me\r\n"
    "TelvoPassword=plain\r\nRefreshTime=15\r\nbOpenLinksInTelvo=1\r\nFloating=2\r\nVisible=True\r\n\r\n"
    "[Group1Sub4]\r\nCaption=ICS Feed\r\nHeight=150\r\nRSSTitle=\r\nBasePath=https://c.example/a.ics\r\n"
    "RefreshHow=Only download when refresh button is pressed\r\nRefreshTime=30\r\nbOpenLinksInTelvo=0\r\n"
    "Floating=0\r\nVisible=True\r\n\r\n"
    "[Group1Sub5]\r\nCaption=Gizmo\r\nHeight=70\r\nPath (Not known)Panel3\r\nVisible=True\r\n\r\n"
    "[Group1Sub6]\r\nCaption=Calendar\r\nHeight=70\r\nPath (Not known)dgCalendarControl\r\nVisible=True\r\n\r\n";

// With no file, the default is one Home page of four panels in a fixed order. Each panel is 200
// high and only EMail is hidden; parsing empty text also gives a single page.
TEST(Layout, NoFileGivesHomeWithItsFixedPanels) {
    const Layout l = DefaultLayout();
    ASSERT_EQ(l.pages.size(), 1u);
    EXPECT_EQ(l.pages[0].caption, "Home");
    ASSERT_EQ(l.pages[0].gadgets.size(), 4u);
    const char* captions[] = {"Calendar", "Events", "Tasks", "EMail"};
    const bool visible[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.pages[0].gadgets[i].caption, captions[i]);
        EXPECT_EQ(l.pages[0].gadgets[i].visible, visible[i]);
        EXPECT_EQ(l.pages[0].gadgets[i].height, 200);
    }
    EXPECT_EQ(ParseLayout("").pages.size(), 1u);
}

// Reads kEveryKind and checks the rules a caller relies on. Page 0 is captioned Home although the
// file says Renamed Home, captions are trimmed, the show buttons in [Layout] override a panel's
// stored state, and each gadget keeps its kind's own keys.
TEST(Layout, EveryKindReadsAsTheFileSays) {
    const Layout l = ParseLayout(kEveryKind);
    ASSERT_EQ(l.pages.size(), 2u);
    EXPECT_EQ(l.pages[0].caption, "Home");  // page 0 keeps its own caption
    EXPECT_EQ(l.pages[1].caption, "Work");  // ini values read trimmed
    EXPECT_EQ(l.maxVisibleGroups, 3);
    EXPECT_FALSE(l.showEvents);
    const auto& home = l.pages[0].gadgets;
    ASSERT_EQ(home.size(), 5u);
    // btnShowCalendar=1 lets the stored Height=180 through. Events has btnShowEvents=0, so its
    // stored 222 gives way to the default 200.
    EXPECT_EQ(home[0].height, 180);
    EXPECT_EQ(home[1].height, 200);  // its show button is up: the stored height is not taken
    EXPECT_FALSE(home[1].visible);
    EXPECT_EQ(home[2].height, 140);
    EXPECT_FALSE(home[2].floating);  // Home panels start docked
    EXPECT_EQ(home[4].caption, "Notes");
    EXPECT_EQ(home[4].keys.Get("ViewStyle"), "7");  // the kind reads its own keys
    EXPECT_EQ(home[4].keys.Get("path"), "/home/u/Notes");  // keys compare without case
    EXPECT_TRUE(home[4].floating);
    EXPECT_EQ(home[4].floatRect, (FloatRect{5, 6, 400, 250}));  // not square: no swap
    const auto& work = l.pages[1].gadgets;
    ASSERT_EQ(work.size(), 6u);  // the Calendar outside Home is dropped
    EXPECT_EQ(work[3].caption, "RSS Feed");
    // The kind's keys in file order, without the keys every gadget has.
    const std::vector<GadgetKeys::Entry> rss{{"Path", "/opt/browser"},
                                             {"RSSTitle", "News"},
                                             {"BasePath", "https://n.example/rss"},
                                             {"RefreshHow", "Only download at startup"},
                                             {"TelvoUsername", "me"},
                                             {"TelvoPassword", "plain"},
                                             {"RefreshTime", "15"},
                                             {"bOpenLinksInTelvo", "1"}};
    // Entries() is an ordered list, so this comparison checks both file order and the exact
    // spelling of each key.
    EXPECT_EQ(work[3].keys.Entries(), rss);
    EXPECT_FALSE(work[3].floating);  // 2 counts as docked
    // Int parses the stored text and uses the given default only when the key is absent, as the 30
    // on the next line shows.
    EXPECT_EQ(work[3].keys.Int("RefreshTime", 30), 15);
    EXPECT_EQ(work[3].keys.Int("Missing", 30), 30);
    // Flag reads the stored 1 as true.
    EXPECT_TRUE(work[3].keys.Flag("bOpenLinksInTelvo"));
    EXPECT_EQ(work[4].keys.Get("RefreshHow"), "Only download when refresh button is pressed");
    EXPECT_EQ(work[5].caption, "Gizmo");
    EXPECT_TRUE(work[5].keys.Empty());  // "Path (Not known)Panel3" is no key
    EXPECT_TRUE(IsHomePanel("Calendar"));
    EXPECT_FALSE(IsHomePanel("calendar"));  // captions compare exactly
}

// Writes the parsed kEveryKind once. For each listed section, it cuts that section from the input
// up to its blank line and requires the same bytes, followed by the blank line, at the section's
// place in the output. Group1Sub6 is not listed because that Calendar is dropped on reading, and
// the Home panels Group0Sub0 to Sub3 are not checked here.
TEST(Layout, SectionsAsReadAreWrittenBackByteForByte) {
    const std::string first = LayoutText(ParseLayout(kEveryKind));
    for (const char* section : {"[Group0Sub4]", "[Group1Sub0]", "[Group1Sub1]", "[Group1Sub2]", "[Group1Sub3]",
                                "[Group1Sub4]", "[Group1Sub5]"}) {
        const std::string in = kEveryKind;
        // a is the section's offset in the input and b its offset in the first write; both must be
        // found.
        const size_t a = in.find(section), b = first.find(section);
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos) << section;
        // want stops before the CRLF CRLF that closes the section, so the check below adds those
        // four bytes back to require that the output closes the section the same way.
        const std::string want = in.substr(a, in.find("\r\n\r\n", a) - a);
        EXPECT_EQ(first.substr(b, want.size() + 4), want + "\r\n\r\n") << section;
    }
    // And the whole file is stable from the second write on.
    EXPECT_EQ(LayoutText(ParseLayout(first)), first);
    EXPECT_NE(first.find("TelvoPassword=plain"), std::string::npos);  // kept as read: the kind protects it
}

// Each case parses kEveryKind afresh, changes one gadget's floating flag, float rectangle or
// height, and compares the written section. A kept section keeps every other key in its place and
// rewrites only the changed values. Docking leaves the stored float keys in the section, and
// floating a docked gadget appends the four float keys after the kept ones.
TEST(Layout, AKeptSectionFollowsItsHeightAndFloatingStateAndKeepsEveryOtherKey) {
    // Group0Sub4 (Notes) is stored floating; Group1Sub1 (Keys) docked.
    auto section = [](const std::string& text, const char* name) {
        // Cuts a section from its header up to, but not including, the blank line that ends it.
        const size_t a = text.find(name);
        return text.substr(a, text.find("\r\n\r\n", a) - a);
    };
    struct Case {
        const char* what;
        size_t page, gadget;
        bool floating;
        FloatRect rect;
        const char* want;
        // 150 means no resize, and the loop then leaves the parsed height alone.
        int height = 150;
    };
    const Case cases[] = {
        {"unchanged", 0, 4, true, {5, 6, 400, 250},
         "[Group0Sub4]\r\nCaption=Notes\r\nHeight=150\r\nPath=/home/u/Notes\r\nBasePath=/home/u/Notes\r\n"
         "ViewStyle=7\r\nFloating=1\r\nFloatTop=5\r\nFloatLeft=6\r\nFloatHeight=400\r\nFloatWidth=250\r\n"
         "Visible=True"},
        {"docked", 0, 4, false, {5, 6, 400, 250},
         "[Group0Sub4]\r\nCaption=Notes\r\nHeight=150\r\nPath=/home/u/Notes\r\nBasePath=/home/u/Notes\r\n"
         "ViewStyle=7\r\nFloating=0\r\nFloatTop=5\r\nFloatLeft=6\r\nFloatHeight=400\r\nFloatWidth=250\r\n"
         "Visible=True"},
        {"moved", 0, 4, true, {50, 60, 410, 260},
         "[Group0Sub4]\r\nCaption=Notes\r\nHeight=150\r\nPath=/home/u/Notes\r\nBasePath=/home/u/Notes\r\n"
         "ViewStyle=7\r\nFloating=1\r\nFloatTop=50\r\nFloatLeft=60\r\nFloatHeight=410\r\nFloatWidth=260\r\n"
         "Visible=True"},
        {"floated", 1, 1, true, {1, 2, 3, 4},
         "[Group1Sub1]\r\nCaption=Keys\r\nHeight=150\r\nPath=/k\r\nBasePath=/k\r\nViewStyle=2\r\nFloating=1\r\n"
         "Visible=True\r\nFloatTop=1\r\nFloatLeft=2\r\nFloatHeight=3\r\nFloatWidth=4"},
        {"docked stays", 1, 1, false, {1, 2, 3, 4},
         "[Group1Sub1]\r\nCaption=Keys\r\nHeight=150\r\nPath=/k\r\nBasePath=/k\r\nViewStyle=2\r\nFloating=0\r\n"
         "Visible=True"},
        {"resized", 1, 1, false, {1, 2, 3, 4},
         "[Group1Sub1]\r\nCaption=Keys\r\nHeight=260\r\nPath=/k\r\nBasePath=/k\r\nViewStyle=2\r\nFloating=0\r\n"
         "Visible=True",
         260},
        {"resized, no height stored", 1, 5, false, {},
         "[Group1Sub5]\r\nCaption=Gizmo\r\nHeight=90\r\nPath (Not known)Panel3\r\nVisible=True", 90},
    };
    for (const Case& c : cases) {
        Layout l = ParseLayout(kEveryKind);
        LayoutGadget& g = l.pages[c.page].gadgets[c.gadget];
        // A gadget parsed from a file carries keptEntries; this assert makes sure the chosen
        // indices still point at such a gadget.
        ASSERT_TRUE(g.keptEntries.has_value()) << c.what;
        g.floating = c.floating;
        g.floatRect = c.rect;
        if (c.height != 150) g.height = c.height;
        // The page and gadget indices map straight to the section name; for example, page 1 and
        // gadget 5 give [Group1Sub5].
        const std::string name = "[Group" + std::to_string(c.page) + "Sub" + std::to_string(c.gadget) + "]";
        EXPECT_EQ(section(LayoutText(l), name.c_str()), c.want) << c.what;
    }
}

// Gadgets built in code are written from their keys. The test covers a Home panel in an empty
// container, a new RSS gadget with a value holding line breaks, and a Keys gadget whose key is set
// twice with different case. It then parses the text back.
TEST(Layout, HomePanelsAndGadgetsAreWrittenWithTheirKindsKeys) {
    Layout l = DefaultLayout();
    l.pages[0].gadgets[1].emptyContainer = true;  // Events floating in a host
    l.pages[0].gadgets[1].height = 210;
    l.pages[0].gadgets[1].floatRect = {11, 22, 333, 144};
    LayoutPage page;
    page.caption = "Feeds";
    LayoutGadget rss;
    rss.caption = "RSS Feed";
    rss.height = 150;
    rss.keys.Set("RSSTitle", "");
    rss.keys.Set("BasePath", "https://n.example/rss");
    rss.keys.Set("RefreshTime", 60);
    rss.keys.Set("Line", "a\r\n[Layout]");  // a value cannot add lines
    rss.floating = true;
    rss.floatRect = {1, 2, 300, 100};
    page.gadgets.push_back(rss);
    LayoutGadget keys;
    keys.caption = "Keys";
    keys.height = 150;
    keys.keys.Set("Path", "/k");
    keys.keys.Set("BasePath", "/k");
    keys.keys.Set("ViewStyle", 0);
    keys.keys.Set("path", "/other");  // the first spelling keeps its place
    page.gadgets.push_back(keys);
    l.pages.push_back(page);
    const std::string text = LayoutText(l);
    // The Events panel in a host is written as floating with its rectangle, in the order Floating,
    // Visible, Height, then the four float keys.
    EXPECT_NE(text.find("[Group0Sub1]\r\nCaption=Events\r\nFloating=1\r\nVisible=True\r\nHeight=210\r\nFloatTop=11\r\n"
                        "FloatLeft=22\r\nFloatHeight=333\r\nFloatWidth=144\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Group0Sub0]\r\nCaption=Calendar\r\nHeight=200\r\nPath (Not known)dgCalendarControl\r\n"
                        "Visible=True\r\n\r\n"),
              std::string::npos);
    // The CR and the LF in the Line value each become a space, so Line=a  [Layout] stays on one
    // line and opens no section.
    const std::string rssWant = "[Group1Sub0]\r\nCaption=RSS Feed\r\nHeight=150\r\nRSSTitle=\r\n"
                                "BasePath=https://n.example/rss\r\nRefreshTime=60\r\nLine=a  [Layout]\r\n"
                                "Floating=1\r\nFloatTop=1\r\nFloatLeft=2\r\nFloatHeight=300\r\nFloatWidth=100\r\n"
                                "Visible=True\r\n\r\n";
    EXPECT_NE(text.find(rssWant), std::string::npos) << text;
    // Setting path after Path replaced the value but kept the first spelling and position, so
    // Path=/other still comes before BasePath.
    EXPECT_NE(text.find("[Group1Sub1]\r\nCaption=Keys\r\nHeight=150\r\nPath=/other\r\nBasePath=/k\r\nViewStyle=0\r\n"
                        "Floating=0\r\nVisible=True\r\n\r\n"),
              std::string::npos)
        << text;

    const Layout back = ParseLayout(text);
    ASSERT_EQ(back.pages.size(), 2u);
    EXPECT_EQ(back.pages[1].gadgets[0].keys.Get("BasePath"), "https://n.example/rss");
    EXPECT_EQ(back.pages[1].gadgets[0].floatRect, (FloatRect{1, 2, 300, 100}));
    EXPECT_TRUE(back.pages[1].gadgets[0].floating);
    // Floating is read into the floating field and is not left among the kind's keys.
    EXPECT_FALSE(back.pages[1].gadgets[0].keys.Has("Floating"));
    EXPECT_EQ(back.pages[0].gadgets[1].height, 210);
    // Events was written with Floating=1 yet reads back docked, because Home panels start docked
    // on reading.
    EXPECT_FALSE(back.pages[0].gadgets[1].floating);
}

// A caption holding CRLF and a fake [Layout] section must read back as one caption. The line
// breaks turn into spaces, so the GroupCount=99 inside it is never read as a key and the file
// still has two pages.
TEST(Layout, CaptionsCannotBreakTheFile) {
    Layout l = DefaultLayout();
    l.pages.push_back({"Evil\r\n[Layout]\r\nGroupCount=99", {}});
    const Layout back = ParseLayout(LayoutText(l));
    ASSERT_EQ(back.pages.size(), 2u);
    EXPECT_EQ(back.pages[1].caption, "Evil  [Layout]  GroupCount=99");
}

// Steps through one path. Before anything is written, loading gives the default without fromFile.
// A GroupCount of 2000000 is refused with an error, and the bad text is copied to .bak byte for
// byte. A group whose GroupCount is -4 fails after the pages before it are kept. A file written by
// SaveLayoutFile loads without error and leaves no .bak. Each .bak is removed so the next step
// starts clean.
TEST_F(Profile, AFailedLoadKeepsABackupAndAGoodOneNone) {
    const std::string path = root + "telvoLayout.ini";
    LayoutLoad got = LoadLayoutFile(path);
    EXPECT_FALSE(got.fromFile);
    EXPECT_EQ(got.layout.pages.size(), 1u);

    Write(path, "[Layout]\r\nGroupCount=2000000\r\n");
    got = LoadLayoutFile(path);
    EXPECT_FALSE(got.error.empty());
    EXPECT_EQ(Read(path + ".bak"), "[Layout]\r\nGroupCount=2000000\r\n");
    std::filesystem::remove(path + ".bak");

    Write(path, "[Layout]\r\nGroupCount=2\r\n[Group0]\r\nGroupCount=0\r\n[Group1]\r\nCaption=P\r\nGroupCount=-4\r\n");
    got = LoadLayoutFile(path);
    EXPECT_FALSE(got.error.empty());
    EXPECT_EQ(got.layout.pages.size(), 1u);  // the pages read so far stay
    EXPECT_TRUE(std::filesystem::exists(path + ".bak"));
    std::filesystem::remove(path + ".bak");

    SaveLayoutFile(path, ParseLayout(kEveryKind));
    got = LoadLayoutFile(path);
    EXPECT_TRUE(got.fromFile);
    EXPECT_TRUE(got.error.empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    EXPECT_EQ(got.layout.pages.size(), 2u);
}

// A layout file that is there but cannot be read at all (a read error, a
// pipe under its name, which is never waited on) gives the default layout,
// says which file and why, and is marked so that nothing saves over it;
// no ".bak" stands for it.
TEST_F(Profile, ALayoutThatCannotBeReadIsMarkedUnreadable) {
    const std::string path = root + "telvoLayout.ini";
    struct Case {
        const char* name;
        std::string reason;
    };
    // Each case's reason is also the text the error must contain: strerror(EIO) for the read error
    // and the fixed phrase for a FIFO.
    for (const Case& c : {Case{"read error", std::strerror(EIO)}, Case{"pipe", "not a regular file"}}) {
        SCOPED_TRACE(c.name);
        // mkfifo fails if a file already exists, so the path is cleared before each round.
        std::filesystem::remove(path);
        std::optional<test::ReadFault> fault;
        if (c.reason == "not a regular file") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            SaveLayoutFile(path, ParseLayout(kEveryKind));
            // The ReadFault lives until the end of the loop body, so the load below runs under it
            // and the next round starts without it.
            fault.emplace(path, 0);
        }
        const LayoutLoad got = LoadLayoutFile(path);
        // Marked unreadable with the default single page, and no .bak copy is made.
        EXPECT_TRUE(got.unreadable);
        EXPECT_FALSE(got.fromFile);
        EXPECT_EQ(got.layout.pages.size(), 1u);
        EXPECT_NE(got.error.find(path), std::string::npos) << got.error;
        EXPECT_NE(got.error.find(c.reason), std::string::npos) << got.error;
        EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    }
}

}  // namespace
}  // namespace telvo
