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

    // The file as LoadFromText reads it back: UTF-16 little-endian with its
    // mark, CRLF lines, Gregorian dates (calendar 1). The file has no place
    // for the visible marks, and a holiday without a date has no line.
    // Throws EScheduler for a name the file cannot hold (HolidayNameProblem).
    std::string SaveToText() const;
    // Written to a new file in the same folder and renamed over path, so a
    // failure leaves the old file as it was; throws on failure.
    void SaveToFile(const std::string& path) const;

    bool IsHoliday(TDateTime date) const;
    void GetHolidayDates(std::vector<TDateTime>& out, TDateTime start, TDateTime finish) const;
};

// Why a name cannot be written to the file, or empty: a line break
// anywhere, a "]" in a location's name, a "," or "]" in a holiday's (the
// reader splits holiday lines at commas and takes "[...]" for a location),
// blanks around a holiday's name (the reader drops them).
std::string LocationNameProblem(const std::string& name);
std::string HolidayNameProblem(const std::string& name);

}  // namespace telvo::calendar
