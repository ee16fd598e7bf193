// The holidays editor: edits kept in a copy until OK, which writes the
// file the holidays reader takes back and announces the change.

#include "calendar/ui/holidayseditor.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTreeWidget>

#include "calendar/tests/dbfixtures.h"
#include "calendar/ui/gotodate.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace holidayseditor_test {

using calendar::THolidays;
using calendar::testing::At;
using calendar::testing::Messages;
using calendar::testing::ReadAll;
using calendar::testing::TempFolder;
using calendar::testing::WriteAll;

// Writes ASCII text as UTF-16 little-endian: the byte-order mark FF FE, then each character
// followed by a zero byte, so "A" becomes FF FE 41 00.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// One location, Home, with three holidays, written to a temporary folder and loaded. path is
// declared after dir so that the folder exists when the path is built.
struct Sample {
    TempFolder dir;
    std::string path = dir / "Holidays.hol";
    THolidays holidays;
    Sample() {
        WriteAll(path, Utf16("[Home]\r\nNew Year,2026/1/1\r\nMay Day,2026/5/1\r\nHarvest,2026/9/15\r\n"));
        holidays.LoadFromFile(path);
    }
};

TEST(HolidaysEditor, EditsAreWrittenAndReadBack) {
    test::ensureApp();
    Sample s;
    HolidaysEditor e(s.holidays, s.path);
    QSignalSpy changed(&e, &HolidaysEditor::holidaysChanged);
    auto* locations = e.findChild<QListWidget*>("lbLocations");
    auto* list = e.findChild<QTreeWidget*>("tvHolidays");
    auto* date = e.findChild<QDateEdit*>("deDate");
    ASSERT_TRUE(locations && list && date);
    ASSERT_EQ(list->topLevelItemCount(), 3);

    // Collects the messages shown while it lives; the refused rename below is the only one
    // expected.
    Messages shown;
    locations->item(0)->setText("Home town");                 // rename
    list->topLevelItem(0)->setText(0, "New Year's Day");      // rename
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);   // hide
    list->topLevelItem(1)->setText(0, "May, Day");            // refused: the reader splits at ","
    // The refused name brings exactly one message, and the item keeps its old text.
    ASSERT_EQ(shown.seen.size(), 1u);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "May Day");
    // DeleteHoliday works on the current item, so Harvest is made current first.
    list->setCurrentItem(list->topLevelItem(2));
    e.DeleteHoliday();                                        // delete
    e.AddHoliday("Midsummer", QDate(2026, 6, 21));            // add
    // This date is read back below as Midsummer's, so the holiday just added is the one the date
    // editor changes.
    date->setDate(QDate(2026, 6, 20));                        // date
    e.AddLocation("Office");
    e.AddHoliday("Founders' Day", QDate(2027, 3, 3));
    locations->item(1)->setCheckState(Qt::Unchecked);
    // Nothing reaches the holidays or the file before OK.
    EXPECT_EQ(s.holidays.Locations.size(), 1u);
    EXPECT_EQ(changed.count(), 0);

    // OK writes the file, emits holidaysChanged once and copies the edits into s.holidays.
    e.accept();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(e.result(), QDialog::Accepted);
    THolidays back;
    ASSERT_TRUE(back.LoadFromFile(s.path));
    ASSERT_EQ(back.Locations.size(), 2u);
    EXPECT_EQ(back.Locations[0].Name, "Home town");
    // Harvest is gone; May Day keeps its name and is still written, though hidden.
    ASSERT_EQ(back.Locations[0].Holidays.size(), 3u);
    EXPECT_EQ(back.Locations[0].Holidays[0].Name, "New Year's Day");
    EXPECT_EQ(back.Locations[0].Holidays[0].Date, At(2026, 1, 1));
    EXPECT_EQ(back.Locations[0].Holidays[1].Name, "May Day");
    EXPECT_EQ(back.Locations[0].Holidays[2].Name, "Midsummer");
    EXPECT_EQ(back.Locations[0].Holidays[2].Date, At(2026, 6, 20));
    EXPECT_EQ(back.Locations[1].Name, "Office");
    EXPECT_EQ(back.Locations[1].Holidays[0].Date, At(2027, 3, 3));

    // The views read the holidays object: its visible marks follow.
    ASSERT_EQ(s.holidays.Locations.size(), 2u);
    EXPECT_FALSE(s.holidays.Locations[0].Holidays[1].Visible);
    EXPECT_FALSE(s.holidays.Locations[1].Visible);
    // Only visible entries count: Midsummer does, while the hidden May Day and the holiday in the
    // hidden Office location do not.
    EXPECT_TRUE(s.holidays.IsHoliday(At(2026, 6, 20)));
    EXPECT_FALSE(s.holidays.IsHoliday(At(2026, 5, 1)));
    EXPECT_FALSE(s.holidays.IsHoliday(At(2027, 3, 3)));
}

TEST(HolidaysEditor, CancelAndFailedWritesChangeNothing) {
    test::ensureApp();
    Sample s;
    const std::string before = ReadAll(s.path);
    {
        HolidaysEditor e(s.holidays, s.path);
        e.DeleteLocation();
        // Rejecting after a deletion leaves both the file's bytes and the holidays object as they
        // were.
        e.reject();
    }
    EXPECT_EQ(ReadAll(s.path), before);
    ASSERT_EQ(s.holidays.Locations.size(), 1u);
    EXPECT_EQ(s.holidays.Locations[0].Holidays.size(), 3u);

    Messages shown;
    // The folder in this path does not exist, so the write on OK fails: one message, no signal,
    // the dialog not accepted, and the object still with its one location.
    HolidaysEditor e(s.holidays, s.dir / "missing/Holidays.hol");
    QSignalSpy changed(&e, &HolidaysEditor::holidaysChanged);
    e.DeleteLocation();
    e.accept();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_NE(e.result(), QDialog::Accepted);
    ASSERT_EQ(shown.seen.size(), 1u);
    EXPECT_NE(shown.seen[0].text.find("could not be saved"), std::string::npos);
    EXPECT_EQ(s.holidays.Locations.size(), 1u);
}

}  // namespace holidayseditor_test
}  // namespace telvo::ui::scheduler
