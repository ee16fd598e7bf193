#include "calendar/holidays.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "calendar/event.h"
#include "common/fileio.h"
#include "common/text.h"

namespace telvo::calendar {

namespace {
// UTF-8 to UTF-16 little-endian; invalid bytes become U+FFFD.
void AppendUtf16(std::string& out, const std::string& utf8) {
    auto put = [&out](uint32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    };
    size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        uint32_t code = 0xFFFD;
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) {
            len = 1;
        } else {
            code = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (size_t k = 1; k < len; ++k) {
                const auto b = static_cast<uint8_t>(utf8[i + k]);
                if ((b >> 6) != 2) {
                    code = 0xFFFD;
                    len = k;
                    break;
                }
                code = (code << 6) | (b & 0x3F);
            }
            if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) code = 0xFFFD;
        }
        i += len;
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool ReadYMD(const std::string& item, int& y, int& m, int& d) {
    const auto parts = SplitString(Trim(item), '/');
    if (parts.size() != 3) return false;
    const auto a = StrToIntOpt(parts[0]), b = StrToIntOpt(parts[1]), c = StrToIntOpt(parts[2]);
    if (!a || !b || !c) return false;
    if (*a < -100000 || *a > 100000 || *b < -1000 || *b > 1000 || *c < -1000 || *c > 1000) return false;
    y = static_cast<int>(*a);
    m = static_cast<int>(*b);
    d = static_cast<int>(*c);
    return true;
}

// Arithmetic (tabular) Islamic calendar to days since 1899-12-30.
bool HijriToDay(int y, int m, int d, TDateTime& out) {
    if (y < 1 || y > 9666 || m < 1 || m > 12 || d < 1 || d > 30) return false;
    const int64_t jd = (11 * static_cast<int64_t>(y) + 3) / 30 + 354 * static_cast<int64_t>(y) +
                       30 * m - (m - 1) / 2 + d + 1948440 - 385;
    out = static_cast<double>(jd - 2415019);  // day number 2415019 is 1899-12-30
    return true;
}

// Hebrew calendar to days since 1899-12-30 (months counted from Nisan = 1).
int64_t HebrewElapsed(int64_t y) {
    const int64_t months = (235 * y - 234) / 19;
    const int64_t parts = 12084 + 13753 * months;
    int64_t day = months * 29 + parts / 25920;
    if ((3 * (day + 1)) % 7 < 3) ++day;
    return day;
}
int64_t HebrewNewYearDelay(int64_t y) {
    const int64_t ny0 = HebrewElapsed(y - 1), ny1 = HebrewElapsed(y), ny2 = HebrewElapsed(y + 1);
    if (ny2 - ny1 == 356) return 2;
    if (ny1 - ny0 == 382) return 1;
    return 0;
}
bool HebrewLeap(int64_t y) { return ((7 * y + 1) % 19) < 7; }
int64_t HebrewYearDays(int64_t y) {
    return (HebrewElapsed(y + 1) + HebrewNewYearDelay(y + 1)) - (HebrewElapsed(y) + HebrewNewYearDelay(y));
}
int HebrewMonthDays(int64_t y, int m) {
    const int64_t len = HebrewYearDays(y);
    if (m == 2 || m == 4 || m == 6 || m == 10 || m == 13) return 29;
    if (m == 12 && !HebrewLeap(y)) return 29;
    if (m == 8 && len % 10 != 5) return 29;
    if (m == 9 && len % 10 == 3) return 29;
    return 30;
}
bool HebrewToDay(int y, int m, int d, TDateTime& out) {
    const int last = HebrewLeap(y) ? 13 : 12;
    if (y < 3761 || y > 13760 || m < 1 || m > last || d < 1 || d > HebrewMonthDays(y, m)) return false;
    // Months as Windows counts them: 1 is Tishri.
    const int64_t epoch = -1373427;  // fixed date of 1 Tishri AM 1 (R.D.)
    int64_t day = epoch + HebrewElapsed(y) + HebrewNewYearDelay(y) + d - 1;
    for (int i = 1; i < m; ++i) {
        // Windows month i after Tishri maps to the standard numbering.
        int std = i + 6;
        if (std > last) std -= last;
        day += HebrewMonthDays(y, std);
    }
    out = static_cast<double>(day - 693594);  // R.D. of 1899-12-30 is 693594
    return true;
}
}  // namespace

bool THolidays::LoadFromFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    return LoadFromText(ss.str());
}

bool THolidays::LoadFromText(const std::string& utf16) {
    std::string text = Utf16ToUtf8(utf16);
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return LoadFromUtf8Lines(lines);
}

bool THolidays::LoadFromUtf8Lines(const std::vector<std::string>& lines) {
    bool ok = true;
    for (const auto& raw : lines) {
        const std::string line = Trim(raw);
        if (line.empty()) continue;
        const auto open = line.find('['), close = line.find(']');
        if (open != std::string::npos && close != std::string::npos && open < close) {
            THolidayLocation loc;
            loc.Name = line.substr(open + 1, close - open - 1);
            Locations.push_back(std::move(loc));
            continue;
        }
        if (Locations.empty()) {
            ok = false;
            continue;
        }
        std::string body = line;
        while (!body.empty() && (body.back() == ',' || body.back() == ' ')) body.pop_back();
        auto items = SplitString(body, ',');
        if (items.size() < 2) throw EScheduler("Holiday format mismatch");
        int calendar = 1;
        size_t dateItem = items.size() - 1;
        if (items.back().find('/') == std::string::npos) {
            const auto n = StrToIntOpt(items.back());
            if (!n) throw EScheduler("Holiday format mismatch");
            calendar = static_cast<int>(*n);
            dateItem = items.size() - 2;
        }
        if (dateItem == 0) throw EScheduler("Holiday format mismatch");
        THoliday h;
        h.Name = Trim(items[dateItem - 1]);
        int y = 0, m = 0, d = 0;
        if (!ReadYMD(items[dateItem], y, m, d)) throw EScheduler("Holiday format mismatch");
        TDateTime date = NullDate;
        switch (calendar) {
            case 1:
                if (!IsValidDate(y, m, d)) throw EScheduler("Holiday format mismatch");
                date = static_cast<double>(YMDToDay(y, m, d));
                break;
            case 6:
                if (!HijriToDay(y, m, d, date)) throw EScheduler("Holiday format mismatch");
                break;
            case 8:
                if (!HebrewToDay(y, m, d, date)) throw EScheduler("Holiday format mismatch");
                break;
            default:
                if (!(OnUnknownDate && OnUnknownDate(calendar, y, m, d, date))) date = NullDate;
        }
        h.Date = date;
        if (OnImport && !OnImport(Locations.back(), h)) continue;
        Locations.back().Holidays.push_back(std::move(h));
    }
    return ok;
}

std::string THolidays::SaveToText() const {
    std::string utf8;
    for (const auto& loc : Locations) {
        if (const std::string problem = LocationNameProblem(loc.Name); !problem.empty())
            throw EScheduler(problem);
        utf8 += "[" + loc.Name + "]\r\n";
        for (const auto& h : loc.Holidays) {
            if (const std::string problem = HolidayNameProblem(h.Name); !problem.empty())
                throw EScheduler(problem);
            if (h.Date == NullDate) continue;
            int y = 0, m = 0, d = 0;
            DayToYMD(static_cast<int64_t>(std::trunc(h.Date)), y, m, d);
            utf8 += h.Name + ", " + std::to_string(y) + "/" + std::to_string(m) + "/" + std::to_string(d) + "\r\n";
        }
    }
    std::string utf16 = "\xFF\xFE";
    AppendUtf16(utf16, utf8);
    return utf16;
}

void THolidays::SaveToFile(const std::string& path) const { ReplaceFile(path, SaveToText()); }

std::string LocationNameProblem(const std::string& name) {
    if (HasLineBreak(name)) return "A location's name cannot hold a line break.";
    if (name.find(']') != std::string::npos) return "A location's name cannot hold \"]\": " + name;
    return {};
}

std::string HolidayNameProblem(const std::string& name) {
    if (HasLineBreak(name)) return "A holiday's name cannot hold a line break.";
    if (name.find_first_of(",]") != std::string::npos)
        return "A holiday's name cannot hold \",\" or \"]\": " + name;
    if (Trim(name) != name) return "A holiday's name cannot begin or end with a blank: " + name;
    return {};
}

bool THolidays::IsHoliday(TDateTime date) const {
    const double day = std::trunc(date);
    for (const auto& loc : Locations) {
        if (!loc.Visible) continue;
        for (const auto& h : loc.Holidays)
            if (h.Visible && std::trunc(h.Date) == day) return true;
    }
    return false;
}

void THolidays::GetHolidayDates(std::vector<TDateTime>& out, TDateTime start, TDateTime finish) const {
    for (const auto& loc : Locations) {
        if (!loc.Visible) continue;
        for (const auto& h : loc.Holidays)
            if (h.Visible && h.Date != NullDate && !Earlier(h.Date, std::trunc(start)) && !Earlier(finish, h.Date))
                out.push_back(std::trunc(h.Date));
    }
}

}  // namespace telvo::calendar
