// Date and time formats: writing and reading the user's date and time texts.
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <string>

#include "datetime.h"
#include "text.h"

namespace telvo {

// ---- formatting --------------------------------------------------------

FormatSettings FormatSettings::European() {
    // 24-hour, because none of its time formats holds am/pm, a/p or ampm. The time separator, the
    // AM/PM strings and the names keep the defaults of FormatSettings.
    FormatSettings fs;
    fs.shortDateFormat = "dd.mm.yyyy";
    fs.longDateFormat = "dddd, d. mmmm yyyy";
    fs.shortTimeFormat = "hh:nn";
    fs.longTimeFormat = "hh:nn:ss";
    fs.dateSeparator = '.';
    fs.decimalSeparator = ',';
    return fs;
}

namespace {
// One process-wide instance, built with FormatSettings' defaults on first use. UserFormat hands
// out a reference to it, so a later SetUserFormat changes what earlier callers' references read.
FormatSettings& UserFormatStorage() {
    static FormatSettings fs;
    return fs;
}

// Decides twelve-hour output for one format string: true when am/pm, a/p or ampm appears in any
// letter case outside a quoted literal. Each nested format is checked on its own, so the time part
// of c follows the AM/PM of longTimeFormat, not of the outer string.
bool HasAmPm(const std::string& f) {
    const std::string l = LowerCase(f);
    char quote = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        if (quote) {
            if (l[i] == quote)
                quote = 0;
            continue;
        }
        if (l[i] == '"' || l[i] == '\'') {
            quote = l[i];
            continue;
        }
        if (l.compare(i, 5, "am/pm") == 0 || l.compare(i, 3, "a/p") == 0 ||
            l.compare(i, 4, "ampm") == 0)
            return true;
    }
    return false;
}

// Left-pads with zeros to at least width digits and keeps longer numbers whole: Pad(7, 2) is "07"
// and Pad(2024, 2) is "2024".
std::string Pad(int value, int width) {
    std::string s = std::to_string(value);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

// Appends value to out as format f says. Specifiers are runs of one letter matched in any case,
// quoted parts are copied without their quotes, and every other character is copied as is. c,
// ddddd, dddddd, t and tt expand fs's own formats by recursion. depth stops after three levels, so
// a stored format that names itself, such as a shortDateFormat holding c, ends instead of
// recursing without end.
void FormatInto(std::string& out, const std::string& f, TDateTime value, const FormatSettings& fs,
                int depth) {
    if (depth > 3)
        return;
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(value);
    const bool twelve = HasAmPm(f);
    // True right after an h run, so a following m or mm reads as minutes. The / and : cases and
    // plain literals leave it as it is, so the mm in "h:mm" is minutes while the m in "d/m" stays
    // a month.
    bool lastWasHour = false;
    size_t i = 0;
    // Length of the run of letter c starting at i, ignoring case; each caller advances i by it.
    auto count = [&](char c) {
        size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c)
            ++n;
        return n;
    };
    while (i < f.size()) {
        const char raw = f[i];
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        // An unclosed quote copies the rest of the string, and i ends past the end, which ends the
        // loop.
        if (raw == '"' || raw == '\'') {
            size_t end = f.find(raw, i + 1);
            if (end == std::string::npos)
                end = f.size();
            out.append(f, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // The AM/PM markers are tried before the letter switch, so the a of am/pm is never copied
        // as a literal. The case of the first letter picks the output case: "AM/PM" gives "PM" and
        // "am/pm" gives "pm". ampm uses fs's strings as they are.
        const std::string rest = LowerCase(f.substr(i, 5));
        if (rest.rfind("am/pm", 0) == 0) {
            const bool pm = t.hour >= 12;
            std::string word = pm ? "pm" : "am";
            if (std::isupper(static_cast<unsigned char>(raw)))
                word = UpperCase(word);
            out += word;
            i += 5;
            continue;
        }
        if (rest.rfind("a/p", 0) == 0) {
            char ch = t.hour >= 12 ? 'p' : 'a';
            if (std::isupper(static_cast<unsigned char>(raw)))
                ch = static_cast<char>(std::toupper(ch));
            out += ch;
            i += 3;
            continue;
        }
        if (rest.rfind("ampm", 0) == 0) {
            out += t.hour >= 12 ? fs.timePMString : fs.timeAMString;
            i += 4;
            continue;
        }
        size_t n;
        switch (c) {
        case 'c':
            ++i;
            FormatInto(out, fs.shortDateFormat, value, fs, depth + 1);
            // Before the epoch the millisecond count is negative, but a whole day still leaves no
            // remainder. So -1.0 prints without a time, and -1.25 prints with 06:00.
            if (ToMilliseconds(value) % 86400000 != 0) {  // not midnight
                out += ' ';
                FormatInto(out, fs.longTimeFormat, value, fs, depth + 1);
            }
            lastWasHour = false;
            break;
        // Run length picks the form: 1 the day, 2 the two-digit day, 3 and 4 the short and long
        // weekday names (DayOfWeek is 1 for Sunday, hence the -1), 5 the short date, 6 or more the
        // long date.
        case 'd':
            n = count('d');
            i += n;
            if (n == 1)
                out += std::to_string(d.day);
            else if (n == 2)
                out += Pad(d.day, 2);
            else if (n == 3)
                out += fs.shortDayNames[DayOfWeek(value) - 1];
            else if (n == 4)
                out += fs.longDayNames[DayOfWeek(value) - 1];
            else if (n == 5)
                FormatInto(out, fs.shortDateFormat, value, fs, depth + 1);
            else
                FormatInto(out, fs.longDateFormat, value, fs, depth + 1);
            lastWasHour = false;
            break;
        case 'm':
            n = count('m');
            i += n;
            // Only m and mm turn into minutes after an hour; mmm and mmmm stay month names.
            if (lastWasHour && n <= 2) {
                out += n == 1 ? std::to_string(t.minute) : Pad(t.minute, 2);
            } else if (n == 1) {
                out += std::to_string(d.month);
            } else if (n == 2) {
                out += Pad(d.month, 2);
            } else if (n == 3) {
                out += fs.shortMonthNames[d.month - 1];
            } else {
                out += fs.longMonthNames[d.month - 1];
            }
            lastWasHour = false;
            break;
        case 'y':
            n = count('y');
            i += n;
            // yy gives the last two digits, so 2024 gives 24 and 2005 gives 05; three or more y
            // give four digits.
            out += n <= 2 ? Pad(d.year % 100, 2) : Pad(d.year, 4);
            lastWasHour = false;
            break;
        case 'h': {
            n = count('h');
            i += n;
            int h = t.hour;
            // Twelve-hour clock: hour 0 becomes 12, 13 becomes 1, and 12 stays 12.
            if (twelve) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? std::to_string(h) : Pad(h, 2);
            lastWasHour = true;
            break;
        }
        case 'n':
            n = count('n');
            i += n;
            out += n == 1 ? std::to_string(t.minute) : Pad(t.minute, 2);
            lastWasHour = false;
            break;
        case 's':
            n = count('s');
            i += n;
            out += n == 1 ? std::to_string(t.second) : Pad(t.second, 2);
            lastWasHour = false;
            break;
        case 'z':
            n = count('z');
            i += n;
            // z and zz give the milliseconds unpadded; zzz and longer pad them to three digits, so
            // 7 gives 007.
            out += n >= 3 ? Pad(t.msec, 3) : std::to_string(t.msec);
            lastWasHour = false;
            break;
        case 't':
            n = count('t');
            i += n;
            // t gives the short time; tt or longer gives the long time.
            FormatInto(out, n == 1 ? fs.shortTimeFormat : fs.longTimeFormat, value, fs,
                       depth + 1);
            lastWasHour = false;
            break;
        // / and : print fs's separators, so one format string serves locales with other
        // separators.
        case '/':
            out += fs.dateSeparator;
            ++i;
            break;
        case ':':
            out += fs.timeSeparator;
            ++i;
            break;
        default:
            out += raw;
            ++i;
            break;
        }
    }
}

// Positions 0..2 of day, month and year among the three numbers of a typed date.
struct Order {
    int day = 0, month = 1, year = 2;  // positions
};

// Ranks d, m and y by their first appearance: "dd.mm.yyyy" gives day 0, month 1, year 2, and
// "M/d/yyyy" gives month 0, day 1, year 2. A format lacking any of the three falls back to
// month/day/year.
Order DateOrder(const std::string& format) {
    Order o;
    int pos = 0;
    bool seenD = false, seenM = false, seenY = false;
    for (char raw : LowerCase(format)) {
        if (raw == 'd' && !seenD) {
            o.day = pos++;
            seenD = true;
        } else if (raw == 'm' && !seenM) {
            o.month = pos++;
            seenM = true;
        } else if (raw == 'y' && !seenY) {
            o.year = pos++;
            seenY = true;
        }
    }
    if (pos != 3)
        return Order{1, 0, 2};  // month/day/year
    return o;
}

// Splits text into digit runs, skipping any character in seps, and stops at the first other
// character; the trimmed rest goes to tail. widths keeps each run's digit count, so a caller can
// tell "24" from "2024". A run longer than nine digits fails, which keeps std::stoi within int.
// numbers and widths are appended to, not cleared.
bool ReadNumbers(const std::string& text, const std::string& seps, std::vector<int>& numbers,
                 std::vector<int>& widths, std::string& tail) {
    size_t i = 0;
    while (i < text.size()) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            size_t j = i;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            if (j - i > 9)
                return false;
            numbers.push_back(std::stoi(text.substr(i, j - i)));
            widths.push_back(static_cast<int>(j - i));
            i = j;
        } else if (seps.find(text[i]) != std::string::npos) {
            ++i;
        } else {
            break;
        }
    }
    tail = Trim(text.substr(i));
    return true;
}

}  // namespace

const FormatSettings& UserFormat() { return UserFormatStorage(); }
void SetUserFormat(const FormatSettings& settings) { UserFormatStorage() = settings; }

// An empty format means c: the short date, plus the long time when the value is not midnight.
std::string FormatDateTime(const std::string& format, TDateTime value, const FormatSettings& fs) {
    std::string out;
    FormatInto(out, format.empty() ? std::string("c") : format, value, fs, 0);
    return out;
}

// Element 0 is Sunday, so the list lines up with DayOfWeek(value) - 1, as
// FormatSettings::shortDayNames does. A bogus locale, a failed ICU call or fewer than eight
// entries give an empty list.
std::vector<std::string> ShortDayNames(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale l(locale.c_str());
    if (l.isBogus()) return {};
    icu::DateFormatSymbols symbols(l, status);
    if (U_FAILURE(status)) return {};
    int32_t count = 0;
    const icu::UnicodeString* days =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::SHORT);
    // ICU counts from 1 (Sunday); entry 0 is empty.
    if (!days || count < 8) return {};
    std::vector<std::string> out;
    for (int32_t d = 1; d <= 7; ++d) {
        std::string name;
        days[d].toUTF8String(name);
        out.push_back(std::move(name));
    }
    return out;
}

std::string DateToStr(TDateTime value, const FormatSettings& fs) {
    return FormatDateTime(fs.shortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const FormatSettings& fs) {
    return FormatDateTime(fs.longTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const FormatSettings& fs) {
    return FormatDateTime("c", value, fs);
}

// Accepts exactly two or three numbers and nothing after them, in the order of shortDateFormat.
// TryEncodeDate then rejects impossible dates such as 31/2. With two numbers the year is the
// current one, and month and day follow the order of the format.
bool TryStrToDate(const std::string& text, TDateTime& out, const FormatSettings& fs) {
    std::vector<int> n, w;
    std::string tail;
    std::string seps = "/-. ";
    seps += fs.dateSeparator;
    if (!ReadNumbers(Trim(text), seps, n, w, tail) || !tail.empty())
        return false;
    const Order o = DateOrder(fs.shortDateFormat);
    int year, month, day;
    if (n.size() == 3) {
        year = n[o.year];
        month = n[o.month];
        day = n[o.day];
        if (w[o.year] <= 2) {
            // Two-digit years fall in the century window around today.
            const int now = DecodeDate(CurrentClock().Now()).year;
            // Window now-50 .. now+49. In 2024 the base is 1900, so 80 gives 1980, while 30 gives
            // 1930, which lies before 1974 and becomes 2030.
            const int base = (now - 50) / 100 * 100;
            year += base;
            if (year < now - 50)
                year += 100;
        }
    } else if (n.size() == 2) {
        year = DecodeDate(CurrentClock().Now()).year;
        if (o.month < o.day) {
            month = n[0];
            day = n[1];
        } else {
            day = n[0];
            month = n[1];
        }
    } else {
        return false;
    }
    return TryEncodeDate(year, month, day, out);
}

// One to four numbers are hour, minute, second and millisecond, and missing ones are zero. A tail
// must be an AM or PM word (fs's strings, am/pm or a/p, in any case), and then the hour must be
// 1..12: 12 AM gives 0, 12 PM stays 12, and 3 PM gives 15. Without a tail the hour is read as
// 24-hour.
bool TryStrToTime(const std::string& text, TDateTime& out, const FormatSettings& fs) {
    std::vector<int> n, w;
    std::string tail;
    std::string seps = ":. ";
    seps += fs.timeSeparator;
    if (!ReadNumbers(Trim(text), seps, n, w, tail) || n.empty() || n.size() > 4)
        return false;
    int hour = n[0], minute = n.size() > 1 ? n[1] : 0, second = n.size() > 2 ? n[2] : 0,
        msec = n.size() > 3 ? n[3] : 0;
    if (!tail.empty()) {
        const bool am = SameText(tail, fs.timeAMString) || SameText(tail, "am") ||
                        SameText(tail, "a");
        const bool pm = SameText(tail, fs.timePMString) || SameText(tail, "pm") ||
                        SameText(tail, "p");
        if ((!am && !pm) || hour < 1 || hour > 12)
            return false;
        hour %= 12;
        if (pm)
            hour += 12;
    }
    return TryEncodeTime(hour, minute, second, msec, out);
}

bool TryStrToDateTime(const std::string& text, TDateTime& out, const FormatSettings& fs) {
    const std::string s = Trim(text);
    TDateTime date;
    // Tried first on the whole text, since a date may itself contain blanks.
    if (TryStrToDate(s, date, fs)) {
        out = date;
        return true;
    }
    // Date, then a time after the first blank that follows a digit run.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != ' ')
            continue;
        TDateTime time;
        // "1/2 10:30" fails as a whole date because ":30" is left over. The split at the blank
        // then reads 1/2 in the current year and 10:30. Summing milliseconds keeps a pre-epoch
        // date's time counting forward.
        if (TryStrToDate(s.substr(0, i), date, fs) && TryStrToTime(s.substr(i + 1), time, fs)) {
            out = FromMilliseconds(ToMilliseconds(date) + ToMilliseconds(time));
            return true;
        }
    }
    return false;
}

}  // namespace telvo
