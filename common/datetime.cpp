#include "datetime.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "text.h"

namespace telvo {

namespace {

constexpr int64_t kMsDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

const int64_t kEpochShift = DaysFromCivil(1899, 12, 30);  // relative to 1970

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t DayNumber(TDateTime value) { return FloorDiv(ToMilliseconds(value), kMsDay); }
int64_t MsOfDay(TDateTime value) {
    const int64_t ms = ToMilliseconds(value);
    return ms - FloorDiv(ms, kMsDay) * kMsDay;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (!IsValidDate(year, month, day))
        return false;
    out = static_cast<double>(DaysFromCivil(year, month, day) - kEpochShift);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (!IsValidTime(hour, minute, second, msec))
        return false;
    out = ((hour * 3600000.0) + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime out;
    if (!TryEncodeDate(year, month, day, out))
        throw std::invalid_argument("Invalid date: " + std::to_string(year) + "-" +
                                    std::to_string(month) + "-" + std::to_string(day));
    return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime out;
    if (!TryEncodeTime(hour, minute, second, msec, out))
        throw std::invalid_argument("Invalid time");
    return out;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, msec);
    return FromMilliseconds(ToMilliseconds(date) + ToMilliseconds(time));
}

int64_t ToMilliseconds(TDateTime value) {
    if (!std::isfinite(value))
        return 0;
    const double whole = std::trunc(value);
    const int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    return static_cast<int64_t>(whole) * kMsDay + ms;
}

TDateTime FromMilliseconds(int64_t ms) {
    const int64_t day = FloorDiv(ms, kMsDay);
    const int64_t rest = ms - day * kMsDay;
    const double frac = static_cast<double>(rest) / kMsPerDay;
    return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

DateParts DecodeDate(TDateTime value) {
    DateParts p;
    CivilFromDays(DayNumber(value) + kEpochShift, p.year, p.month, p.day);
    return p;
}

TimeParts DecodeTime(TDateTime value) {
    int64_t ms = MsOfDay(value);
    TimeParts t;
    t.msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    t.second = static_cast<int>(ms % 60);
    ms /= 60;
    t.minute = static_cast<int>(ms % 60);
    t.hour = static_cast<int>(ms / 60);
    return t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const DateParts p = DecodeDate(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    const TimeParts t = DecodeTime(value);
    hour = t.hour;
    minute = t.minute;
    second = t.second;
    msec = t.msec;
}

TDateTime DateOf(TDateTime value) { return static_cast<double>(DayNumber(value)); }
TDateTime TimeOf(TDateTime value) { return static_cast<double>(MsOfDay(value)) / kMsPerDay; }

int DayOfWeek(TDateTime value) {
    // 1899-12-30 was a Saturday.
    const int64_t d = DayNumber(value);
    return static_cast<int>(((d % 7) + 7 + 6) % 7) + 1;
}

int DayOfTheWeek(TDateTime value) {
    const int dow = DayOfWeek(value);
    return dow == 1 ? 7 : dow - 1;
}

int DayOfTheYear(TDateTime value) {
    const DateParts p = DecodeDate(value);
    return static_cast<int>(DayNumber(value) - DayNumber(EncodeDate(p.year, 1, 1))) + 1;
}

static TDateTime RoundTo(TDateTime value, int64_t unit) {
    const int64_t ms = ToMilliseconds(value);
    const int64_t q = FloorDiv(ms + unit / 2, unit);
    return FromMilliseconds(q * unit);
}

TDateTime RoundToMinute(TDateTime value) { return RoundTo(value, 60000); }
TDateTime RoundToSecond(TDateTime value) { return RoundTo(value, 1000); }
TDateTime RoundToDay(TDateTime value) { return RoundTo(value, kMsDay); }

bool SameDateTime(TDateTime a, TDateTime b) { return ToMilliseconds(a) == ToMilliseconds(b); }

TDateTime IncMinute(TDateTime value, int64_t minutes) {
    return FromMilliseconds(ToMilliseconds(value) + minutes * 60000);
}

TDateTime IncDay(TDateTime value, int days) {
    return FromMilliseconds(ToMilliseconds(value) + int64_t(days) * kMsDay);
}

TDateTime IncMonth(TDateTime value, int months) {
    DateParts p = DecodeDate(value);
    int64_t total = int64_t(p.year) * 12 + (p.month - 1) + months;
    int year = static_cast<int>(FloorDiv(total, 12));
    int month = static_cast<int>(total - int64_t(year) * 12) + 1;
    if (year < 1 || year > 9999)
        throw std::out_of_range("IncMonth: date out of range");
    const int day = std::min(p.day, DaysInMonth(year, month));
    return FromMilliseconds(ToMilliseconds(EncodeDate(year, month, day)) + MsOfDay(value));
}

TDateTime IncYear(TDateTime value, int years) { return IncMonth(value, years * 12); }

TDateTime UnixToDateTime(int64_t seconds) {
    return FromMilliseconds((seconds + (-kEpochShift) * 86400) * 1000);
}

int64_t DateTimeToUnix(TDateTime value) {
    return FloorDiv(ToMilliseconds(value), 1000) - (-kEpochShift) * 86400;
}

// ---- time zones --------------------------------------------------------

namespace {

constexpr int64_t kUnixEpochMs = int64_t(25569) * kMsDay;  // 1970-01-01 in our milliseconds

class IcuZone final : public TimeZone {
public:
    explicit IcuZone(std::unique_ptr<icu::TimeZone> tz) : tz_(std::move(tz)) {}
    int64_t UtcOffsetMs(int64_t unixMs) const override {
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        tz_->getOffset(static_cast<UDate>(unixMs), false, raw, dst, status);
        return U_FAILURE(status) ? 0 : int64_t(raw) + dst;
    }
    int64_t WallToUnixMs(int64_t wallMs) const override {
        // ICU's own choice for wall times: a skipped one takes the offset
        // before the change, a repeated one the offset after it.
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        tz_->getOffset(static_cast<UDate>(wallMs), true, raw, dst, status);
        return U_FAILURE(status) ? wallMs : wallMs - raw - dst;
    }

private:
    std::unique_ptr<icu::TimeZone> tz_;
};

// Where ICU cannot name the system's zone: the C library's view of it (which
// looks at the zone file again on each wall-time conversion).
class LibcZone final : public TimeZone {
public:
    int64_t UtcOffsetMs(int64_t unixMs) const override {
        const time_t t = static_cast<time_t>(FloorDiv(unixMs, 1000));
        struct tm lt {};
        if (!localtime_r(&t, &lt))
            return 0;
        return int64_t(lt.tm_gmtoff) * 1000;
    }
    int64_t WallToUnixMs(int64_t wallMs) const override {
        const TDateTime wall = FromMilliseconds(wallMs + kUnixEpochMs);
        const DateParts d = DecodeDate(wall);
        const TimeParts t = DecodeTime(wall);
        struct tm lt {};
        lt.tm_year = d.year - 1900;
        lt.tm_mon = d.month - 1;
        lt.tm_mday = d.day;
        lt.tm_hour = t.hour;
        lt.tm_min = t.minute;
        lt.tm_sec = t.second;
        lt.tm_isdst = -1;
        return int64_t(mktime(&lt)) * 1000 + t.msec;
    }
};

std::shared_ptr<const TimeZone> MakeSystemZone() {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
    if (!tz || *tz == icu::TimeZone::getUnknown())
        return std::make_shared<LibcZone>();
    return std::make_shared<IcuZone>(std::move(tz));
}

std::shared_ptr<const TimeZone>& ZoneStorage() {
    static std::shared_ptr<const TimeZone> zone;
    return zone;
}

}  // namespace

std::shared_ptr<const TimeZone> MakeTimeZone(const std::string& id) {
    if (id.empty() || id.size() > 128)
        return nullptr;
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(id);
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(name));
    if (!tz || *tz == icu::TimeZone::getUnknown()) {
        // A Windows zone ID, through CLDR's table.
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString iana;
        icu::TimeZone::getIDForWindowsID(name, nullptr, iana, status);
        if (U_FAILURE(status) || iana.isEmpty())
            return nullptr;
        tz.reset(icu::TimeZone::createTimeZone(iana));
        if (!tz || *tz == icu::TimeZone::getUnknown())
            return nullptr;
    }
    return std::make_shared<IcuZone>(std::move(tz));
}

const TimeZone& SystemTimeZone() {
    static const std::shared_ptr<const TimeZone> system = MakeSystemZone();
    return *system;
}

const TimeZone& CurrentTimeZone() {
    const auto& z = ZoneStorage();
    return z ? *z : SystemTimeZone();
}

void SetCurrentTimeZone(std::shared_ptr<const TimeZone> zone) { ZoneStorage() = std::move(zone); }

TDateTime UtcToLocal(TDateTime utc, const TimeZone& zone) {
    const int64_t ms = ToMilliseconds(utc);
    return FromMilliseconds(ms + zone.UtcOffsetMs(ms - kUnixEpochMs));
}

TDateTime LocalToUtc(TDateTime local, const TimeZone& zone) {
    const int64_t ms = ToMilliseconds(local);
    return FromMilliseconds(zone.WallToUnixMs(ms - kUnixEpochMs) + kUnixEpochMs);
}

// ---- formatting --------------------------------------------------------

FormatSettings FormatSettings::European() {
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
FormatSettings& UserFormatStorage() {
    static FormatSettings fs;
    return fs;
}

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

std::string Pad(int value, int width) {
    std::string s = std::to_string(value);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

void FormatInto(std::string& out, const std::string& f, TDateTime value, const FormatSettings& fs,
                int depth) {
    if (depth > 3)
        return;
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(value);
    const bool twelve = HasAmPm(f);
    bool lastWasHour = false;
    size_t i = 0;
    auto count = [&](char c) {
        size_t n = 0;
        while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c)
            ++n;
        return n;
    };
    while (i < f.size()) {
        const char raw = f[i];
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if (raw == '"' || raw == '\'') {
            size_t end = f.find(raw, i + 1);
            if (end == std::string::npos)
                end = f.size();
            out.append(f, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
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
            if (MsOfDay(value) != 0) {
                out += ' ';
                FormatInto(out, fs.longTimeFormat, value, fs, depth + 1);
            }
            lastWasHour = false;
            break;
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
            out += n <= 2 ? Pad(d.year % 100, 2) : Pad(d.year, 4);
            lastWasHour = false;
            break;
        case 'h': {
            n = count('h');
            i += n;
            int h = t.hour;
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
            out += n >= 3 ? Pad(t.msec, 3) : std::to_string(t.msec);
            lastWasHour = false;
            break;
        case 't':
            n = count('t');
            i += n;
            FormatInto(out, n == 1 ? fs.shortTimeFormat : fs.longTimeFormat, value, fs,
                       depth + 1);
            lastWasHour = false;
            break;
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

struct Order {
    int day = 0, month = 1, year = 2;  // positions
};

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

std::string FormatDateTime(const std::string& format, TDateTime value, const FormatSettings& fs) {
    std::string out;
    FormatInto(out, format.empty() ? std::string("c") : format, value, fs, 0);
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
    if (TryStrToDate(s, date, fs)) {
        out = date;
        return true;
    }
    // Date, then a time after the first blank that follows a digit run.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != ' ')
            continue;
        TDateTime time;
        if (TryStrToDate(s.substr(0, i), date, fs) && TryStrToTime(s.substr(i + 1), time, fs)) {
            out = FromMilliseconds(ToMilliseconds(date) + ToMilliseconds(time));
            return true;
        }
    }
    return false;
}

// ---- clock -------------------------------------------------------------

TDateTime SystemClock::Now() const {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const TDateTime utc = FromMilliseconds(ms + (-kEpochShift) * kMsDay);
    return UtcToLocal(utc);
}

namespace {
std::shared_ptr<const Clock>& ClockStorage() {
    static std::shared_ptr<const Clock> clock;
    return clock;
}
}  // namespace

const Clock& CurrentClock() {
    static const SystemClock system;
    const auto& c = ClockStorage();
    return c ? *c : system;
}

void SetCurrentClock(std::shared_ptr<const Clock> clock) { ClockStorage() = std::move(clock); }

}  // namespace telvo
