#pragma once
// Holidays by location, as read from "Holidays.hol".

#include <functional>
#include <string>
#include <vector>

#include "calendar/recurrence.h"
#include "common/datetime.h"

namespace telvo::calendar {

struct THoliday {
    std::string Name;
    TDateTime Date = NullDate;
    bool Visible = true;
};
struct THolidayLocation {
    std::string Name;
    bool Visible = true;
    std::vector<THoliday> Holidays;
};

class THolidays {
public:
    std::vector<THolidayLocation> Locations;
    // Refuses a holiday when it answers false.
    std::function<bool(const THolidayLocation&, const THoliday&)> OnImport;
    // Converts year/month/day of an unknown calendar; false keeps NullDate.
    std::function<bool(int calendar, int y, int m, int d, TDateTime&)> OnUnknownDate;

    // Reads "Holidays.hol" (UTF-16 text). False when the file could not be
    // read or a holiday came before any location; throws EScheduler
    // "Holiday format mismatch" for a date that cannot be read.
    bool LoadFromFile(const std::string& path);
    bool LoadFromText(const std::string& utf16);
    bool LoadFromUtf8Lines(const std::vector<std::string>& lines);

    bool IsHoliday(TDateTime date) const;
    void GetHolidayDates(std::vector<TDateTime>& out, TDateTime start, TDateTime finish) const;
};

}  // namespace telvo::calendar
