/*
 * These tests check how LoadPosINI reads window placement, column widths, sort settings and
 * info-pane settings from INI text against a fixed screen, and how SavePosINI writes them back.
 * Designed() gives the defaults used where keys are missing. The tests also check that a failed
 * save from the Notifier reaches its view as an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "notifier/engine.h"
#include "notifier/position.h"
#include "test_support.h"

namespace telvo::notifier {
namespace position_test {

// A 1920 by 1080 screen whose work area ends at 1920 by 1040, 40 pixels short of the bottom.
const TScreenInfo kScreen{1920, 1080, 0, 0, 1920, 1040};

// The defaults given to LoadPosINI: a 640 by 480 window, sort direction -1, column widths 100 to
// 104.
TWindowPos Designed() {
    TWindowPos p;
    p.Width = 640;
    p.Height = 480;
    p.SortDirection = -1;
    for (int i = 0; i < 5; ++i) p.Column[i] = 100 + i;
    return p;
}

// The empty name keeps the INI in memory, filled only from text.
TWindowPos Read(const std::string& text, TOptionsRecord& options) {
    TMemIniFile ini("");
    ini.SetText(text);
    return LoadPosINI(ini, Designed(), kScreen, options);
}

TEST(WindowPosition, PlacementAgainstTheScreen) {
    struct Case {
        const char* ini;
        int left, top, width, height;
        bool maximized;
    } cases[] = {
        // no keys: designed size in the work area's bottom right corner
        {"", 1280, 560, 640, 480, false},
        {"[Position]\nLeft=10\nTop=20\nWidth=800\nHeight=600\n", 10, 20, 800, 600, false},
        // within 10 pixels of the screen: maximized at 0,0
        {"[Position]\nLeft=5\nTop=5\nWidth=1911\nHeight=1075\n", 0, 0, 1920, 1080, true},
        {"[Position]\nLeft=-300\nTop=-5\nWidth=800\nHeight=600\n", 0, 0, 800, 600, false},
        // saved on a larger screen: moved back to the right and bottom edges
        {"[Position]\nLeft=2500\nTop=1000\nWidth=800\nHeight=600\n", 1120, 440, 800, 600, false},
    };
    // The bottom-right default is 1920-640 = 1280 by 1040-480 = 560. A width of 1911 and a height
    // of 1075 fall within 10 pixels of the screen and snap to a maximized window. Negative
    // positions clamp to 0. Left 2500 moves back to 1920-800 = 1120, and top 1000 moves to
    // 1040-600 = 440.
    for (auto& c : cases) {
        TOptionsRecord o;
        TWindowPos p = Read(c.ini, o);
        EXPECT_EQ(std::make_tuple(p.Left, p.Top, p.Width, p.Height, p.Maximized),
                  std::make_tuple(c.left, c.top, c.width, c.height, c.maximized))
            << c.ini;
    }
}

TEST(WindowPosition, ColumnsSortAndInfoDefaults) {
    TOptionsRecord o;
    TWindowPos p = Read("[Position]\nColumn2=0\nColumn3=250\nSortColumn=2\n"
                        "[Info]\nColumn1=0\nColumn2=0\nColumn3=0\nColumn4=0\nTab=1\n",
                        o);
    EXPECT_EQ(p.Column[0], 100);  // missing: the present width
    // In [Position], a width of 0 is kept and hides the column.
    EXPECT_EQ(p.Column[1], 0);    // hidden
    EXPECT_EQ(p.Column[2], 250);
    EXPECT_EQ(p.SortColumn, 2);
    EXPECT_EQ(p.SortDirection, -1);
    // OptionTree and RuleList fall back to 145 and 100 when their keys are missing.
    EXPECT_EQ(p.OptionTree, 145);
    EXPECT_EQ(p.RuleList, 100);
    EXPECT_EQ(o.InfoTab, 1);
    // In [Info], zero column widths are replaced by defaults, unlike zero widths in [Position].
    EXPECT_EQ(std::vector<int>(o.InfoCol, o.InfoCol + 4), (std::vector<int>{70, 85, 120, 50}));
}

TEST(WindowPosition, RoundTripKeepsOtherSections) {
    test::TempDir dir;
    // The [Options] section must survive the save.
    dir.write("TelvoPop.ini", "[Options]\nNumAccounts=3\n");
    TWindowPos p = Designed();
    p.Left = 40;
    p.Top = 30;
    p.SortColumn = 4;
    p.SortSpamLast = true;
    p.Column[4] = 0;
    p.OptionTree = 200;
    p.RuleList = 90;
    TOptionsRecord o;
    o.InfoTab = 2;
    o.InfoCol[3] = 77;
    SavePosINI(dir.file("TelvoPop.ini"), p, o);

    TMemIniFile ini(dir.file("TelvoPop.ini"));
    EXPECT_EQ(ini.ReadInteger("Options", "NumAccounts", 0), 3);
    TOptionsRecord back;
    // Loading onto an empty TWindowPos shows that the size and columns come from the saved file.
    TWindowPos r = LoadPosINI(ini, TWindowPos{}, kScreen, back);
    EXPECT_EQ(std::make_tuple(r.Left, r.Top, r.Width, r.Height, r.SortColumn, r.SortDirection,
                              r.SortSpamLast, r.Column[0], r.Column[4], r.OptionTree, r.RuleList),
              std::make_tuple(40, 30, 640, 480, 4, -1, true, 100, 0, 200, 90));
    EXPECT_EQ(back.InfoTab, 2);
    EXPECT_EQ(back.InfoCol[3], 77);
}

TEST(WindowPosition, UnwritableFileShowsAnError) {
    test::TempDir dir;
    test::RecordingView view;
    Notifier engine(&view);
    engine.IniName = dir.file("TelvoPop.ini");
    // A directory at the INI path makes the save fail, which must report exactly one error.
    std::filesystem::create_directories(engine.IniName);  // a folder in its place
    engine.SavePosINI(Designed());
    EXPECT_EQ(view.errors.size(), 1u);
}

}  // namespace position_test
}  // namespace telvo::notifier
