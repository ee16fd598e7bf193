/*
 * Checks the plain rules behind the bar window. They cover reading and saving its colours and skin
 * index, the look each skin index gives, and the palette derived from colours and an optional
 * skin. They also cover page arrangement, the day-change check, search and mail addresses, theme
 * files, property lists, recent folders and passwords. Every test feeds plain values or an
 * in-memory TMemIniFile and compares the results, so no window is needed. Case tables run in loops
 * and stream their input with each failure, naming the case that broke.
 */
#include "barrules.h"

#include <gtest/gtest.h>

#include "common/inifile.h"
#include "protect.h"

namespace telvo::bar {
namespace {

// Keys are read in the order FrmBackColor, BackGround, FontColor. The first one that is not a
// non-negative number stops reading, and it and every later key keep the preset. So "red" in the
// first key leaves all three presets even though the later keys are numbers. Section and key names
// match in any case, as "[colors]" shows.
TEST(BarColorsRead, ColorsSectionStopsAtTheFirstNonNumber) {
    struct Case {
        const char* ini;
        BarColors want;
    };
    const BarColors presets;  // frame 139,197,197, white, black
    for (const Case& c : std::vector<Case>{
             {"", {RGB(22, 71, 80), kWhite, 0}},
             {"[Colors]\nFrmBackColor=255\nBackGround=65280\nFontColor=16711680\n", {255, 65280, 16711680}},
             {"[colors]\nfrmbackcolor=12\n", {12, kWhite, 0}},
             {"[Colors]\nFrmBackColor=red\nBackGround=1\nFontColor=2\n", presets},
             {"[Colors]\nFrmBackColor=7\nBackGround=x\nFontColor=2\n", {7, presets.background, presets.font}},
             {"[Colors]\nFrmBackColor=7\nBackGround=8\nFontColor=\n", {7, 8, presets.font}},
             {"[Colors]\nFrmBackColor=-1\n", presets},
         }) {
        // Each case gets a fresh ini, so no value carries over from the case before.
        TMemIniFile ini("");
        ini.SetText(c.ini);
        EXPECT_EQ(ReadColors(ini), c.want) << c.ini;
    }
    TMemIniFile ini("");
    // Saving and reading back returns all three values unchanged.
    SaveColors(ini, {1, 2, 3});
    EXPECT_EQ(ReadColors(ini), (BarColors{1, 2, 3}));
}

// ReadSkinIndex accepts 0 through 24. A missing key, text, -1 or 25 all fall back to 6.
TEST(Skins, IndexOutsideTheRangeReadsSix) {
    for (auto [text, want] : std::vector<std::pair<const char*, int>>{
             {"", 6}, {"[Skins]\nCurrentSkin=0\n", 0}, {"[Skins]\nCurrentSkin=24\n", 24},
             {"[Skins]\nCurrentSkin=25\n", 6}, {"[Skins]\nCurrentSkin=-1\n", 6}, {"[Skins]\nCurrentSkin=abc\n", 6}}) {
        TMemIniFile ini("");
        ini.SetText(text);
        EXPECT_EQ(ReadSkinIndex(ini), want) << text;
    }
    TMemIniFile ini("");
    // Writing applies the same range rule, so 99 is stored as "6".
    WriteSkinIndex(ini, 99);
    EXPECT_EQ(ini.ReadString("Skins", "CurrentSkin", ""), "6");
}

// Indexes 6 and 21 to 24 end the strip at the skin border, start it at the border blended toward
// white, and use black strip text. Indexes 21 and 22 swap in a fixed blue with white font, and 22
// to 24 also turn the window font white. Indexes 0, 4 and 11 start the strip at gray with white
// text and leave no strip end.
TEST(Skins, SetSkinColourExceptions) {
    const SkinElements skin{RGB(240, 240, 250), RGB(100, 50, 0), RGB(10, 20, 30)};
    const BarColors before{1, 2, 3};
    struct Case {
        int index;
        BarColors colors;
        bool fontWhite;
        TColor stripEnd, stripStart, stripFont;
    };
    const TColor blue = RGB(39, 73, 112);
    // Border blended toward white, expected as both the strip start and the footer for the skin
    // group.
    const TColor fromBorder = GradientColor(skin.border, kWhite, 10, 6);
    for (const Case& c : std::vector<Case>{
             {6, {skin.header, skin.content, 0}, false, skin.border, fromBorder, 0},
             {21, {blue, blue, kWhite}, false, skin.border, fromBorder, 0},
             {22, {blue, blue, kWhite}, true, skin.border, fromBorder, 0},
             {23, {skin.header, skin.content, kWhite}, true, skin.border, fromBorder, 0},
             {24, {skin.header, skin.content, kWhite}, true, skin.border, fromBorder, 0},
             {0, {skin.header, skin.content, 0}, false, 0, RGB(128, 128, 128), kWhite},
             {4, {skin.header, skin.content, 0}, false, 0, RGB(128, 128, 128), kWhite},
             {11, {skin.header, skin.content, 0}, false, 0, RGB(128, 128, 128), kWhite},
         }) {
        // The before colours are passed in but are replaced by the skin's header and content in
        // every case of this table.
        const SkinLook look = SkinRule(c.index, skin, before);
        EXPECT_EQ(look.colors, c.colors) << c.index;
        EXPECT_EQ(look.windowFontWhite, c.fontWhite) << c.index;
        EXPECT_EQ(look.stripEnd, c.stripEnd) << c.index;
        EXPECT_EQ(look.stripStart, c.stripStart) << c.index;
        // In every case here the footer equals the strip's start colour.
        EXPECT_EQ(look.footer, c.stripStart) << c.index;
        EXPECT_EQ(look.stripFont, c.stripFont) << c.index;
    }
    // Without a skin the passed colours come back unchanged.
    EXPECT_EQ(SkinRule(6, std::nullopt, before).colors, before);
}

// For indexes 6, 23 and 24, the light skin blends its border toward white with black links. The
// dark skin blends toward its own content colour and turns the link text white. Index 0, or no
// skin at all, gives a gray footer with black links.
TEST(Skins, TheFooterStaysOnTheSkinsSideOfLightAndItsLinksRead) {
    const SkinElements light{RGB(240, 240, 250), RGB(100, 50, 0), RGB(10, 20, 30)};
    const SkinElements dark{RGB(42, 45, 50), RGB(80, 95, 119), RGB(63, 69, 80)};
    struct Case {
        int index;
        std::optional<SkinElements> skin;
        TColor footer, footerFont;
    };
    for (const Case& c : std::vector<Case>{
             {6, light, GradientColor(light.border, kWhite, 10, 6), 0},
             {23, light, GradientColor(light.border, kWhite, 10, 6), 0},
             {23, dark, GradientColor(dark.border, dark.content, 10, 6), kWhite},
             {24, dark, GradientColor(dark.border, dark.content, 10, 6), kWhite},
             {6, dark, GradientColor(dark.border, dark.content, 10, 6), kWhite},
             {0, light, RGB(128, 128, 128), 0},  // gray: black reads better than white
             {0, dark, RGB(128, 128, 128), 0},
             {6, std::nullopt, RGB(128, 128, 128), 0},
         }) {
        const SkinLook look = SkinRule(c.index, c.skin, BarColors{});
        EXPECT_EQ(look.footer, c.footer) << c.index;
        EXPECT_EQ(look.footerFont, c.footerFont) << c.index;
    }
}

TEST(Palette, PanelColourStartsAsTheBackgroundAndFollowsTheSkin) {
    const BarColors c{RGB(22, 71, 80), RGB(250, 250, 240), RGB(10, 10, 10)};
    // Without a skin, the panel and the selection text take the background and the selection takes
    // the frame. The calendar selection text inverts the font, and the frame is rendered as
    // space-separated decimal RGB.
    BarPalette p = ComputePalette(c, std::nullopt, true);
    EXPECT_EQ(p.panel, c.background);
    EXPECT_EQ(p.headerStop, GradientColor(c.frame, kWhite, 10, 6));
    EXPECT_EQ(p.selection, c.frame);
    EXPECT_EQ(p.selectionText, c.background);
    EXPECT_EQ(p.calendarSelectionText, InvertColor(c.font));
    EXPECT_EQ(p.frameRgbText, "22 71 80");
    // With the last argument false, the header gradient stops at the frame itself instead of the
    // frame blended toward white.
    EXPECT_EQ(ComputePalette(c, std::nullopt, false).headerStop, c.frame);

    const SkinElements skin{RGB(200, 210, 220), RGB(40, 50, 60), RGB(1, 2, 3)};
    // A skin replaces the background with its content and the frame with its border, both in the
    // palette's colours and in its panel.
    p = ComputePalette(c, skin, true);
    EXPECT_EQ(p.panel, skin.content);
    EXPECT_EQ(p.border, skin.border);
    EXPECT_EQ(p.colors.background, skin.content);
    EXPECT_EQ(p.colors.frame, skin.border);
}

// The user's own colours (a theme) stay under any skin, and the strip and
// footer follow them; they are kept in "telvo.ini" with the colours.
TEST(Palette, OwnColoursStayUnderASkin) {
    BarColors own{RGB(175, 119, 74), RGB(255, 240, 208), RGB(76, 64, 36)};
    own.own = true;
    const SkinElements skin{RGB(200, 210, 220), RGB(40, 50, 60), RGB(1, 2, 3)};
    // For every index tried, own colours pass through unchanged and the window font stays dark.
    // The strip ends at the own frame, and the footer blends that frame toward white with black
    // links.
    for (int index : {0, 6, 22, 23}) {
        const SkinLook look = SkinRule(index, skin, own);
        EXPECT_EQ(look.colors, own) << index;
        EXPECT_FALSE(look.windowFontWhite) << index;
        EXPECT_EQ(look.stripEnd, own.frame) << index;
        EXPECT_EQ(look.footer, GradientColor(own.frame, kWhite, 10, 6)) << index;
        EXPECT_EQ(look.footerFont, 0u) << index;
    }
    const BarPalette p = ComputePalette(own, skin, true);
    EXPECT_EQ(p.panel, own.background);
    EXPECT_EQ(p.colors.frame, own.frame);
    // A dark body keeps a dark footer with light links.
    BarColors dark{RGB(60, 70, 90), RGB(20, 20, 30), kWhite};
    dark.own = true;
    // An own background as dark as 20,20,30 gives white footer links, unlike the light own colours
    // above.
    EXPECT_EQ(SkinRule(6, skin, dark).footerFont, kWhite);

    TMemIniFile ini("");
    SaveColors(ini, own);
    EXPECT_EQ(ReadColors(ini), own);
    // Saving colours without the own flag reads back without it, so the flag is stored alongside
    // the three colours.
    SaveColors(ini, BarColors{1, 2, 3});
    EXPECT_FALSE(ReadColors(ini).own);
}

// In the first case, frame, background and selection text would all be 9,9,9, so the selection
// becomes the inverted frame. In the second, a black frame on a black background moves both
// selections to gray with white text.
TEST(Palette, SelectionNeverVanishesIntoItsText) {
    struct Case {
        BarColors c;
        TColor selection, selectionText, calSel, calSelText;
    };
    const TColor grey = RGB(128, 128, 128);
    for (const Case& k : std::vector<Case>{
             {{RGB(9, 9, 9), RGB(9, 9, 9), kWhite}, InvertColor(RGB(9, 9, 9)), RGB(9, 9, 9), RGB(9, 9, 9), 0},
             {{0, 0, kWhite}, grey, kWhite, grey, kWhite},
         }) {
        const BarPalette p = ComputePalette(k.c, std::nullopt, true);
        EXPECT_EQ(p.selection, k.selection);
        EXPECT_EQ(p.selectionText, k.selectionText);
        EXPECT_EQ(p.calendarSelection, k.calSel);
        EXPECT_EQ(p.calendarSelectionText, k.calSelText);
    }
    // A black frame and a black font on white give gray text on the selected tab.
    EXPECT_EQ(ComputePalette({0, kWhite, 0}, std::nullopt, true).tabSelectedText, RGB(128, 128, 128));
}

TEST(Pages, DeleteAndRenameRules) {
    // Page 0 may not be deleted, and -1 means nothing is selected. Any other index returns an
    // empty refusal.
    EXPECT_EQ(DeletePageRefusal(0), "You cannot delete the 1st page. Please select another page to delete");
    EXPECT_EQ(DeletePageRefusal(-1), "There is no page selected. Please select a page to delete");
    EXPECT_EQ(DeletePageRefusal(3), "");
    // An empty or all-blank name gives no answer, while any other name is kept exactly as typed.
    EXPECT_EQ(PageNameAnswer("   "), std::nullopt);
    EXPECT_EQ(PageNameAnswer(""), std::nullopt);
    EXPECT_EQ(PageNameAnswer("  Work  "), "  Work  ");  // blanks kept as typed
}

// Each case lists every group's flag and height, the page and bar heights, and the heights
// expected after arranging. In the third case, the two flagged groups are together taller than the
// page, and each gets 225, half the bar height of 450.
TEST(Pages, ArrangeVertically) {
    struct Case {
        std::vector<ArrangeGroup> groups;
        int page, bar;
        std::vector<int> want;
    };
    for (const Case& c : std::vector<Case>{
             {{{true, 100}, {true, 100}, {true, 50}}, 400, 400, {100, 100, 191}},
             {{{true, 100}, {false, 80}, {true, 50}, {false, 20}}, 400, 400, {100, 80, 294, 20}},
             {{{true, 300}, {true, 200}}, 400, 450, {225, 225}},
             {{{false, 30}, {false, 40}}, 400, 400, {30, 394}},
             {{}, 400, 400, {}},
             {{{true, 100}}, 0, 0, {100}},  // a page with no height is left alone
         })
        EXPECT_EQ(ArrangeHeights(c.groups, c.page, c.bar), c.want);
}

// DayChanged takes the current date by reference, moves it forward at midnight and returns true
// only on that call. A later time on the same new day returns false.
TEST(Clock, MidnightChangesTheDayOnce) {
    TDateTime current = EncodeDate(2026, 12, 14);
    EXPECT_FALSE(DayChanged(EncodeDateTime(2026, 12, 14, 23, 59, 59, 999), current));
    EXPECT_TRUE(DayChanged(EncodeDateTime(2026, 12, 15, 0, 0, 0, 0), current));
    EXPECT_EQ(current, EncodeDate(2026, 12, 15));
    EXPECT_FALSE(DayChanged(EncodeDateTime(2026, 12, 15, 0, 0, 1, 0), current));
}

// Keywords are UTF-8 percent-encoded into the first %s or %S only, and later placeholders stay
// literal. Only http and https, in any case, are accepted. Other schemes and an empty address give
// nullopt, and an address with no placeholder comes back unchanged.
TEST(Search, KeywordsAreEncodedIntoTheFirstPlaceholder) {
    struct Case {
        const char* url;
        const char* keywords;
        std::optional<std::string> want;
    };
    for (const Case& c : std::vector<Case>{
             {"https://www.google.com/search?q=%s", "qt widgets", "https://www.google.com/search?q=qt%20widgets"},
             {"https://e.example/?q=%S&x=%s", "a&b=c#d", "https://e.example/?q=a%26b%3Dc%23d&x=%s"},
             {"http://e.example/?q=%s", "émile", "http://e.example/?q=%C3%A9mile"},
             {"https://e.example/home", "x", "https://e.example/home"},  // no placeholder: unchanged
             {"HTTPS://E.example/?q=%s", "", "HTTPS://E.example/?q="},
             {"file:///etc/passwd?%s", "x", std::nullopt},
             {"javascript:alert(1)//%s", "x", std::nullopt},
             {"ftp://e.example/%s", "x", std::nullopt},
             {"", "x", std::nullopt},
         })
        EXPECT_EQ(SearchAddress(c.url, c.keywords), c.want) << c.url;
    // The prefix is 24 characters, so padding with 77 letters makes 101. A limit of 100 characters
    // separates the two checks below.
    const std::string long101 = "https://e.example/?q=%s&" + std::string(101 - 24, 'a');
    ASSERT_EQ(long101.size(), 101u);
    EXPECT_FALSE(EngineUrlProblem(long101).empty());
    EXPECT_TRUE(EngineUrlProblem(long101.substr(0, 100)).empty());
    // A scheme that is not http or https gives the fixed kCannotOpenEngine message.
    EXPECT_EQ(EngineUrlProblem("mailto:x@y"), kCannotOpenEngine);
}

TEST(Footer, MailAddresses) {
    // With the flag false the text is dropped. With true, four encoded line breaks come first,
    // CRLF and LF each become one %0A, and space, & and # are percent-encoded.
    EXPECT_EQ(NewEmailAddress(false, "ignored"), "mailto:?body=");
    EXPECT_EQ(NewEmailAddress(true, "Jo\nAcme & Sons\r\n#1"), "mailto:?body=%0A%0A%0A%0AJo%0AAcme%20%26%20Sons%0A%231");
    EXPECT_EQ(ContactUsAddress("help@k.example"), "mailto:help@k.example?subject=&body=");
    const std::string rec = RecommendAddress();
    EXPECT_EQ(rec.rfind("mailto:?subject=", 0), 0u);
    EXPECT_NE(rec.find("%0A"), std::string::npos);
    EXPECT_EQ(rec.find(' '), std::string::npos);
    // Every footer link must start with https.
    for (const auto& link : FooterLinks()) EXPECT_EQ(std::string(link.address).rfind("https://", 0), 0u);
}

// A file named exactly "basic.thm", in any case, is gray 127 with black and its text is ignored.
// Any other file needs exactly three numeric lines, with LF or CRLF and an optional final break.
// Decimals round, so 12.6 gives 13, while two or four lines or a word give nullopt.
TEST(Themes, FilesAndBasic) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<ThemeColors> want;
    };
    const ThemeColors grey{RGB(127, 127, 127), 0, 0};
    for (const Case& c : std::vector<Case>{
             {"/t/Basic.THM", "anything", grey},
             {"/t/basic.thm", "", grey},
             {"/t/mybasic.thm", "1\r\n2\r\n3\r\n", ThemeColors{1, 2, 3}},  // only the whole name is special
             {"/t/a.thm", "255\r\n0\r\n16711680", ThemeColors{255, 0, 16711680}},
             {"/t/a.thm", "12.6\n0\n7\n", ThemeColors{13, 0, 7}},
             {"/t/a.thm", "1\r\n2\r\n", std::nullopt},
             {"/t/a.thm", "1\r\n2\r\n3\r\n4\r\n", std::nullopt},
             {"/t/a.thm", "1\r\nblue\r\n3\r\n", std::nullopt},
         })
        EXPECT_EQ(ParseTheme(c.name, c.text), c.want) << c.name << " " << c.text;
    const ThemeColors t{RGB(1, 2, 3), RGB(200, 100, 50), RGB(9, 8, 7)};
    // ThemeText writes three CRLF-ended decimal lines that ParseTheme reads back as the same
    // colours.
    EXPECT_EQ(ParseTheme("x.thm", ThemeText(t)), t);
    EXPECT_EQ(ThemeText({1, 2, 3}), "1\r\n2\r\n3\r\n");
}

TEST(Themes, TransparencyPositions) {
    const int want[] = {255, 252, 250, 247, 245, 242, 240, 237, 235, 232};
    // Alpha falls from 255 in alternating steps of 3 and 2, reaching 232 at position 9.
    for (int p = 0; p <= 9; ++p) EXPECT_EQ(TransparencyAlpha(p), want[p]) << p;
    EXPECT_EQ(TransparencyOpacity(0), 1.0);
}

// The calendar week the properties hold: each listed value picks its
// entry; a value no list holds, a work time ending before it starts and
// the lists' first entries all together are the calendar's own.
TEST(PropertiesLists, TheCalendarWeekTakesTheCalendarsOwnWhereNoneIsChosen) {
    // The calendar's own choice is made of list indexes: day 1, start 16 and end 34 on the
    // half-hour list, and scale 1 on the time-scale list.
    const CalendarWeekChoice own{1, 16, 34, 1};  // Monday, 8:00 AM, 5:00 PM, 30 Minutes
    struct Case {
        const char *first, *start, *end, *scale;
        CalendarWeekChoice want;
    } cases[] = {
        {"", "", "", "", own},  // a new settings file
        {"Sunday", "12:00 AM", "12:00 AM", "60 Minutes", own},  // stored by OK over one
        {"Sunday", "9:30 AM", "12:00 AM", "15 Minutes", {0, 19, 0, 2}},
        {"saturday ", " 11:30 AM", "12:00 PM", "5 minutes", {6, 23, 24, 5}},
        {"Sunday", "12:00 AM", "12:00 AM", "15 Minutes", {0, 16, 34, 2}},
        {"Monday", "12:00 AM", "12:00 PM", "30 Minutes", {1, 0, 24, 1}},
        {"Friday", "10:00 PM", "6:00 AM", "60 Minutes", {5, 16, 34, 0}},
        {"Tuesday", "5:00 PM", "5:00 PM", "10 Minutes", {2, 16, 34, 3}},
        {"Sun", "8:15 AM", "17:00", "45 Minutes", own},
    };
    // "saturday " and " 11:30 AM" still match once trimmed and compared without case. For Friday
    // 10:00 PM to 6:00 AM, only the times fall back to 16 and 34, while day 5 and the 60-minute
    // scale, index 0, stay. "Sun", "17:00" and "45 Minutes" match no list, so the whole result is
    // the calendar's own.
    for (const Case& c : cases) EXPECT_EQ(ReadCalendarWeek(c.first, c.start, c.end, c.scale), c.want) << c.first;
    const int minutes[] = {60, 30, 15, 10, 6, 5};
    // Scale index i gives 60, 30, 15, 10, 6 and 5 minutes in list order.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(TimeScaleMinutes(i), minutes[i]) << TimeScaleTexts()[static_cast<size_t>(i)];
}

TEST(PropertiesLists, HalfHoursDaysScalesAndDelays) {
    const auto& h = HalfHourTexts();
    ASSERT_EQ(h.size(), 48u);
    EXPECT_EQ(h[0], "12:00 AM");
    EXPECT_EQ(h[1], "12:30 AM");
    EXPECT_EQ(h[2], "1:00 AM");
    EXPECT_EQ(h[23], "11:30 AM");
    EXPECT_EQ(h[24], "12:00 PM");
    EXPECT_EQ(h[46], "11:00 PM");
    EXPECT_EQ(h[47], "11:30 PM");
    EXPECT_EQ(WeekDayNames().front(), "Sunday");
    EXPECT_EQ(TimeScaleTexts().size(), 6u);
    EXPECT_EQ(CloseDelayAt(20), 10000);
    EXPECT_EQ(CloseDelayAt(2), 1000);
    EXPECT_EQ(OpenDelayAt(20), 2000);
    // For every position, the position functions undo the At functions, so a stored delay maps
    // back to its slider position.
    for (int p = 0; p < kDelayPositions; ++p) {
        EXPECT_EQ(OpenDelayPosition(OpenDelayAt(p)), p);
        EXPECT_EQ(CloseDelayPosition(CloseDelayAt(p)), p);
    }
    // Values outside the range clamp to the ends: 99999 gives 20 and -5 gives 0.
    EXPECT_EQ(CloseDelayPosition(99999), 20);
    EXPECT_EQ(OpenDelayPosition(-5), 0);
}

// At most ten folders are kept, newest first, so twelve uses leave /f11/ down to /f2/. Using one
// already listed moves it to the front without a duplicate.
TEST(Recent, TenFoldersMostRecentFirst) {
    RecentFolders r;
    for (int i = 0; i < 12; ++i) r.Use("/f" + std::to_string(i) + "/");
    ASSERT_EQ(r.Items().size(), 10u);
    EXPECT_EQ(r.Items().front(), "/f11/");
    EXPECT_EQ(r.Items().back(), "/f2/");
    r.Use("/f5/");
    EXPECT_EQ(r.Items().front(), "/f5/");
    EXPECT_EQ(r.Items().size(), 10u);
    EXPECT_TRUE(r.Add("/f5/"));
    EXPECT_EQ(r.Items().size(), 10u);
    // Remove takes a position, so 0 drops the front entry.
    r.Remove(0);
    EXPECT_EQ(r.Items().front(), "/f11/");

    TMemIniFile ini("");
    ini.SetText("[TelvoOpened]\r\nTheID9=/old/\r\n");
    // Saving rewrites the TelvoOpened section as TheID0 onward and drops keys past the last item,
    // so the stale TheID9 goes.
    r.Save(ini);
    RecentFolders back;
    back.Load(ini);
    EXPECT_EQ(back.Items(), r.Items());
    EXPECT_EQ(ini.ReadString("TelvoOpened", "TheID0", ""), "/f11/");
    EXPECT_FALSE(ini.ValueExists("TelvoOpened", "TheID9"));  // nine items now
    EXPECT_FALSE(ini.ValueExists("TelvoOpened", "TheID10"));
}

TEST(Passwords, NewPasswordsThatCouldNotBeEnteredOrStoredAreRefused) {
    struct Case {
        std::string password;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{
             {"émile", false},                    // no protected form for it
             {std::string(26, 'a'), false},       // would be cut to 25
             {std::string(25, 'a'), true},
             {" abc", false},                     // the prompt trims
             {"abc ", false},
             {"a b", true},
             {"", true},
         })
        EXPECT_EQ(NewPasswordProblem(c.password).empty(), c.ok) << c.password;
    // Protecting and unprotecting text of the maximum length, 25, returns it unchanged.
    EXPECT_EQ(UnprotectText(ProtectText(std::string(25, 'a'))), std::string(25, 'a'));
}

TEST(Passwords, PromptAnswerAndChange) {
    // The typed text is trimmed and then compared with case, so a blank entry matches an empty
    // stored password.
    EXPECT_TRUE(PromptAccepts("", ""));
    EXPECT_TRUE(PromptAccepts("   ", ""));
    EXPECT_TRUE(PromptAccepts(" Secret ", "Secret"));
    EXPECT_FALSE(PromptAccepts("secret", "Secret"));

    // Answers are trimmed and compared without case, accented letters included, but an empty or
    // blank answer never matches.
    EXPECT_TRUE(AnswerMatches("Rex", "  rEX "));
    EXPECT_TRUE(AnswerMatches("ÉMILE", "émile"));
    EXPECT_FALSE(AnswerMatches("", ""));
    EXPECT_FALSE(AnswerMatches("  ", "  "));
    EXPECT_FALSE(AnswerMatches("Rex", "Max"));

    // The current password is compared exactly, so a trailing blank fails.
    EXPECT_EQ(ChangePasswordProblem("old", "old ", "n", "n"), "Current password does not match stored password");
    EXPECT_EQ(ChangePasswordProblem("old", "old", "n1", "n2"), "\"New password\" and \"Re-enter new password\" differ");
    // A new password with a leading blank is refused even when both entries agree.
    EXPECT_FALSE(ChangePasswordProblem("old", "old", " n", " n").empty());
    EXPECT_EQ(ChangePasswordProblem("old", "old", "new", "new"), "");

    // The third wrong answer returns true and leaves the attempts exhausted.
    AnswerAttempts a;
    EXPECT_FALSE(a.Wrong());
    EXPECT_FALSE(a.Wrong());
    EXPECT_TRUE(a.Wrong());
    EXPECT_TRUE(a.Exhausted());
}

}  // namespace
}  // namespace telvo::bar
