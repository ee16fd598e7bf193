// The holidays file written back: what the reader takes, replaced whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "calendar/event.h"
#include "calendar/holidays.h"
#include "helpers.h"

namespace telvo::calendar {
namespace holidays_test {

using testing::At;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

TEST(HolidaysFile, WrittenAsTheReaderTakesIt) {
    THolidays h;
    h.Locations.push_back({"United States", true, {{"New Year's Day", At(2026, 1, 1)}, {"Independence Day", At(2026, 7, 4)}}});
    // Letters beyond ASCII, one outside the basic plane (a surrogate pair).
    h.Locations.push_back({"F\xC3\xAAtes [FR", true, {{"F\xC3\xAAte \xF0\x9F\x8E\x89", At(1999, 12, 31)}}});
    h.Locations.push_back({"Empty", false, {}});
    h.Locations.push_back({"Undated", true, {{"Lunar day", NullDate}, {"Leap day", At(2028, 2, 29)}}});
    const std::string text = h.SaveToText();
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(0, 4), std::string("\xFF\xFE[\0", 4));

    THolidays back;
    ASSERT_TRUE(back.LoadFromText(text));
    ASSERT_EQ(back.Locations.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(back.Locations[i].Name, h.Locations[i].Name);
    ASSERT_EQ(back.Locations[0].Holidays.size(), 2u);
    EXPECT_EQ(back.Locations[0].Holidays[1].Name, "Independence Day");
    EXPECT_EQ(back.Locations[0].Holidays[1].Date, At(2026, 7, 4));
    ASSERT_EQ(back.Locations[1].Holidays.size(), 1u);
    EXPECT_EQ(back.Locations[1].Holidays[0].Name, "F\xC3\xAAte \xF0\x9F\x8E\x89");
    EXPECT_EQ(back.Locations[1].Holidays[0].Date, At(1999, 12, 31));
    EXPECT_TRUE(back.Locations[2].Holidays.empty());
    // A holiday without a date has no line; the others keep theirs.
    ASSERT_EQ(back.Locations[3].Holidays.size(), 1u);
    EXPECT_EQ(back.Locations[3].Holidays[0].Date, At(2028, 2, 29));
}

// The holidays of a range are those of its days up to its end's time,
// before 1899-12-30 as after.
TEST(Holidays, DatesOfARangeTakeItsLastDay) {
    THolidays h;
    h.Locations.push_back({"Old", true, {{"Spring day", At(1879, 3, 14)}, {"Eve", At(1899, 12, 29)},
                                         {"New Year", At(2026, 1, 1)}}});
    struct Case {
        TDateTime start, finish;
        std::vector<TDateTime> dates;
    } cases[] = {
        {At(1879, 3, 13), At(1879, 3, 14, 10), {At(1879, 3, 14)}},
        {At(1879, 3, 14, 10), At(1879, 3, 20), {At(1879, 3, 14)}},
        {At(1899, 12, 28, 12), At(1899, 12, 29, 0, 1), {At(1899, 12, 29)}},
        {At(1899, 12, 29, 23), At(2026, 1, 1, 9), {At(1899, 12, 29), At(2026, 1, 1)}},
        {At(1879, 3, 12), At(1879, 3, 13, 23, 59), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Stamp(c.start) + " to " + testing::Stamp(c.finish));
        std::vector<TDateTime> dates;
        h.GetHolidayDates(dates, c.start, c.finish);
        EXPECT_EQ(dates, c.dates);
    }
}

TEST(HolidaysFile, NamesTheReaderWouldMisreadAreRefused) {
    EXPECT_EQ(HolidayNameProblem("Boxing Day"), "");
    EXPECT_EQ(LocationNameProblem("Canada, Quebec [FR"), "");
    for (const char* bad : {"Day, one", "x]", "a\nb", "a\rb", " lead", "trail "})
        EXPECT_NE(HolidayNameProblem(bad), "") << bad;
    for (const char* bad : {"a]b", "a\nb"}) EXPECT_NE(LocationNameProblem(bad), "") << bad;

    THolidays h;
    h.Locations.push_back({"Here", true, {{"Day, one", At(2026, 1, 1)}}});
    EXPECT_THROW(h.SaveToText(), EScheduler);
    h.Locations[0].Holidays.clear();
    h.Locations[0].Name = "Here]";
    EXPECT_THROW(h.SaveToText(), EScheduler);
}

TEST(HolidaysFile, ReplacedWholeOrNotAtAll) {
    TempFolder dir;
    const std::string path = dir / "Holidays.hol";
    WriteAll(path, "old");
    THolidays h;
    h.Locations.push_back({"Home", true, {{"Day", At(2026, 5, 1)}}});
    h.SaveToFile(path);
    THolidays back;
    ASSERT_TRUE(back.LoadFromFile(path));
    ASSERT_EQ(back.Locations.size(), 1u);
    EXPECT_EQ(back.Locations[0].Holidays[0].Date, At(2026, 5, 1));

    // A name that cannot be written leaves the file as it was.
    const std::string before = ReadAll(path);
    h.Locations[0].Holidays[0].Name = "a,b";
    EXPECT_THROW(h.SaveToFile(path), EScheduler);
    EXPECT_EQ(ReadAll(path), before);
    // So does a folder that cannot be written to.
    h.Locations[0].Holidays[0].Name = "b";
    EXPECT_ANY_THROW(h.SaveToFile(dir / "missing/Holidays.hol"));
}

}  // namespace holidays_test
}  // namespace telvo::calendar
