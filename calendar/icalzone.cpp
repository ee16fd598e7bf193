#include "calendar/icalzone.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include <unicode/unistr.h>
#include <unicode/vtzone.h>

#include "calendar/recurrence.h"
#include "common/text.h"

namespace telvo::calendar {

namespace {

constexpr int64_t kMsDay = 86400000;
constexpr int64_t kUnixEpochMs = int64_t(25569) * kMsDay;  // 1970-01-01 on the stored scale

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool Digits(const std::string& s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

bool ReadIcalStamp(const std::string& raw, IcalStamp& out) {
    const std::string v = Trim(raw);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(v, 0, 4, y) || !Digits(v, 4, 2, mo) || !Digits(v, 6, 2, d)) return false;
    IcalStamp st;
    st.dateOnly = v.size() == 8;
    if (v.size() > 8) {
        if (v[8] != 'T' || !Digits(v, 9, 2, h) || !Digits(v, 11, 2, mi)) return false;
        size_t pos = 13;
        if (Digits(v, 13, 2, s)) pos = 15;
        if (pos < v.size()) {
            if (v[pos] == 'Z' && pos + 1 == v.size()) st.utc = true;
            else return false;
        }
    }
    if (!IsValidDate(y, mo, d) || h > 23 || mi > 59 || s > 60) return false;
    st.wallMs = YMDToDay(y, mo, d) * kMsDay + (h * 3600 + mi * 60 + std::min(s, 59)) * int64_t(1000);
    out = st;
    return true;
}

bool ReadIcalOffset(const std::string& raw, int32_t& seconds) {
    const std::string s = Trim(raw);
    int h = 0, m = 0, sec = 0;
    if ((s.size() != 5 && s.size() != 7) || (s[0] != '+' && s[0] != '-') || !Digits(s, 1, 2, h) ||
        !Digits(s, 3, 2, m) || (s.size() == 7 && !Digits(s, 5, 2, sec)) || h > 23 || m > 59 || sec > 59)
        return false;
    seconds = (s[0] == '-' ? -1 : 1) * (h * 3600 + m * 60 + sec);
    return true;
}

int64_t ZoneWallToUtcMs(const TimeZone& zone, int64_t wallMs) {
    return zone.WallToUnixMs(wallMs - kUnixEpochMs) + kUnixEpochMs;
}

int64_t UtcToZoneWallMs(const TimeZone& zone, int64_t utcMs) {
    return utcMs + zone.UtcOffsetMs(utcMs - kUnixEpochMs);
}

namespace {

// ---- rules of observances -------------------------------------------------

const int64_t kFirstMs = YMDToDay(1, 1, 1) * kMsDay;
const int64_t kLastMs = (YMDToDay(9999, 12, 31) + 1) * kMsDay - 1;

struct ByDay {
    int ordinal = 0;  // 0: every such day
    int weekday = 0;  // 0 Sunday
};

struct ZoneRule {
    bool monthly = false;
    int interval = 1;
    int count = 0;  // 0: no COUNT
    bool hasUntil = false;
    IcalStamp until;
    unsigned months = 0;  // bit m: month m
    std::vector<int> monthDays, yearDays, setPos;
    std::vector<ByDay> days;
    int hour = -1, minute = -1, second = -1;
};


// A list of whole numbers within [-hi, hi] without 0 (or within [lo, hi] when lo > 0).
bool NumberList(const std::string& v, int lo, int hi, std::vector<int>& out) {
    for (const auto& raw : SplitString(v, ',')) {
        int n;
        if (!ParseBoundedInt(Trim(raw), lo, hi, n) || n == 0) return false;
        out.push_back(n);
    }
    return !out.empty();
}

int WeekdayOf(const std::string& two) {
    static const char* names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    for (int w = 0; w < 7; ++w)
        if (two == names[w]) return w;
    return -1;
}

bool ParseZoneRule(const std::string& text, ZoneRule& r) {
    bool hasFreq = false;
    for (const auto& raw : SplitString(UpperCase(Trim(text)), ';')) {
        const std::string part = Trim(raw);
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = Trim(part.substr(0, eq)), value = Trim(part.substr(eq + 1));
        std::vector<int> list;
        if (key == "FREQ") {
            if (value != "YEARLY" && value != "MONTHLY") return false;
            r.monthly = value == "MONTHLY";
            hasFreq = true;
        } else if (key == "INTERVAL") {
            if (!ParseBoundedInt(value, 1, 1000, r.interval)) return false;
        } else if (key == "COUNT") {
            if (!ParseBoundedInt(value, 1, 1000000, r.count)) return false;
        } else if (key == "UNTIL") {
            if (!ReadIcalStamp(value, r.until)) return false;
            r.hasUntil = true;
        } else if (key == "BYMONTH") {
            if (!NumberList(value, 1, 12, list)) return false;
            for (int m : list) r.months |= 1u << m;
        } else if (key == "BYMONTHDAY") {
            if (!NumberList(value, -31, 31, r.monthDays)) return false;
        } else if (key == "BYYEARDAY") {
            if (!NumberList(value, -366, 366, r.yearDays)) return false;
        } else if (key == "BYSETPOS") {
            if (!NumberList(value, -366, 366, r.setPos)) return false;
        } else if (key == "BYDAY") {
            for (const auto& item : SplitString(value, ',')) {
                const std::string d = Trim(item);
                ByDay b;
                if (d.size() < 2 || (b.weekday = WeekdayOf(d.substr(d.size() - 2))) < 0) return false;
                if (d.size() > 2 && (!ParseBoundedInt(d.substr(0, d.size() - 2), -53, 53, b.ordinal) || b.ordinal == 0))
                    return false;
                r.days.push_back(b);
            }
        } else if (key == "BYHOUR") {
            if (!ParseBoundedInt(value, 0, 23, r.hour)) return false;
        } else if (key == "BYMINUTE") {
            if (!ParseBoundedInt(value, 0, 59, r.minute)) return false;
        } else if (key == "BYSECOND") {
            if (!ParseBoundedInt(value, 0, 60, r.second)) return false;
            r.second = std::min(r.second, 59);
        } else if (key == "WKST" || StartsText("X-", key)) {
            // Weeks play no part in yearly and monthly rules without BYWEEKNO.
        } else {
            return false;  // BYWEEKNO, finer frequencies: not a zone's rule
        }
    }
    return hasFreq;
}

bool Holds(const std::vector<int>& list, int fromStart, int fromEnd) {
    return std::find_if(list.begin(), list.end(), [&](int n) { return n == fromStart || n == fromEnd; }) != list.end();
}

// One observance, ready to answer which onsets it has.
struct Block {
    bool daylight = false;
    int64_t from = 0, to = 0;  // offsets, ms
    int64_t startWall = 0;     // DTSTART on the clock before the onset
    int startYear = 1, startMonth = 1, startDay = 1;
    struct Rule {
        ZoneRule r;
        std::string text;
        int64_t timeOfDay = 0;
        int64_t lastWall = kLastMs;  // UNTIL or the COUNT-th onset
    };
    std::vector<Rule> rules;
    std::vector<int64_t> dates;  // RDATE onsets in UTC, ascending
    std::string name;
};

// Periods count years, or months for a monthly rule.
int64_t PeriodOf(const ZoneRule& r, int64_t wallMs) {
    int y, m, d;
    DayToYMD(FloorDiv(wallMs, kMsDay), y, m, d);
    return r.monthly ? int64_t(y) * 12 + (m - 1) : y;
}

// With no onset in this many periods in a row a rule has none at all: the
// weekdays of the Gregorian calendar repeat every 400 years.
int64_t Cycle(const ZoneRule& r) { return r.monthly ? 4800 : 400; }

// The onsets (wall times) of a rule in one period, ascending.
void PeriodWalls(const Block& b, const Block::Rule& rule, int64_t period, std::vector<int64_t>& out) {
    out.clear();
    const ZoneRule& r = rule.r;
    const int year = static_cast<int>(r.monthly ? FloorDiv(period, 12) : period);
    if (year < 1 || year > 9999) return;
    const int firstMonth = r.monthly ? static_cast<int>(period - int64_t(year) * 12) + 1 : 1;
    const int lastMonth = r.monthly ? firstMonth : 12;
    const bool anyDay = !r.monthDays.empty() || !r.yearDays.empty() || !r.days.empty();
    // BYDAY ordinals count in the month, but in the year for a yearly rule without BYMONTH.
    const bool inYear = !r.monthly && r.months == 0;
    const int64_t jan1 = YMDToDay(year, 1, 1);
    const int yearLength = IsLeapYear(year) ? 366 : 365;
    for (int m = firstMonth; m <= lastMonth; ++m) {
        if (r.months && !(r.months & (1u << m))) continue;
        if (!r.monthly && !r.months && !anyDay && m != b.startMonth) continue;
        const int64_t first = YMDToDay(year, m, 1);
        const int length = MonthLength(year, m);
        for (int d = 1; d <= length; ++d) {
            if (!anyDay && d != b.startDay) continue;
            if (!r.monthDays.empty() && !Holds(r.monthDays, d, d - length - 1)) continue;
            const int64_t day = first + d - 1;
            const int yearDay = static_cast<int>(day - jan1) + 1;
            if (!r.yearDays.empty() && !Holds(r.yearDays, yearDay, yearDay - yearLength - 1)) continue;
            if (!r.days.empty()) {
                const int weekday = DayOfWeek0(day);
                const int pos = inYear ? yearDay : d, span = inYear ? yearLength : length;
                const int nth = (pos - 1) / 7 + 1, nthFromEnd = -((span - pos) / 7 + 1);
                const bool hit = std::any_of(r.days.begin(), r.days.end(), [&](const ByDay& x) {
                    return x.weekday == weekday && (x.ordinal == 0 || x.ordinal == nth || x.ordinal == nthFromEnd);
                });
                if (!hit) continue;
            }
            out.push_back(day * kMsDay + rule.timeOfDay);
        }
    }
    if (!r.setPos.empty() && !out.empty()) {
        std::vector<int64_t> picked;
        const int n = static_cast<int>(out.size());
        for (int pos : r.setPos) {
            const int i = pos > 0 ? pos - 1 : n + pos;
            if (i >= 0 && i < n) picked.push_back(out[i]);
        }
        std::sort(picked.begin(), picked.end());
        picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
        out.swap(picked);
    }
}

// The first period of a rule and the step between its periods.
int64_t FirstPeriod(const Block& b, const Block::Rule& rule) { return PeriodOf(rule.r, b.startWall); }

// The COUNT-th onset of a rule from DTSTART on; kLastMs when it has fewer.
int64_t CountedLast(const Block& b, const Block::Rule& rule) {
    std::vector<int64_t> walls;
    int left = rule.r.count;
    int64_t idle = 0;
    const int64_t last = PeriodOf(rule.r, kLastMs);
    for (int64_t p = FirstPeriod(b, rule); p <= last && idle <= Cycle(rule.r); p += rule.r.interval) {
        PeriodWalls(b, rule, p, walls);
        bool any = false;
        for (int64_t w : walls) {
            if (w < b.startWall) continue;
            any = true;
            if (--left == 0) return w;
        }
        idle = any ? 0 : idle + 1;
    }
    return kLastMs;
}

// Whether a rule has an onset at all (from DTSTART, up to its end).
bool HasOnsets(const Block& b, const Block::Rule& rule) {
    std::vector<int64_t> walls;
    const int64_t last = PeriodOf(rule.r, rule.lastWall);
    int64_t p = FirstPeriod(b, rule);
    for (int64_t n = 0; p <= last && n <= Cycle(rule.r); p += rule.r.interval, ++n) {
        PeriodWalls(b, rule, p, walls);
        for (int64_t w : walls)
            if (w >= b.startWall && w <= rule.lastWall) return true;
    }
    return false;
}

// The latest onset of a rule at or before the wall time cap. A rule with
// onsets has one in every cycle of periods, so the search stays short.
bool LatestRuleWall(const Block& b, const Block::Rule& rule, int64_t cap, int64_t& out) {
    cap = std::min(cap, rule.lastWall);
    if (cap < b.startWall) return false;
    const int64_t first = FirstPeriod(b, rule);
    int64_t p = PeriodOf(rule.r, cap);
    p -= (p - first) % rule.r.interval;
    std::vector<int64_t> walls;
    for (int64_t n = 0; p >= first && n <= Cycle(rule.r); p -= rule.r.interval, ++n) {
        PeriodWalls(b, rule, p, walls);
        for (auto it = walls.rbegin(); it != walls.rend(); ++it) {
            if (*it <= cap && *it >= b.startWall) {
                out = *it;
                return true;
            }
        }
    }
    return false;
}

// The latest onset of a block at or before a UTC instant, in UTC.
bool LatestOnset(const Block& b, int64_t utc, int64_t& out) {
    bool found = false;
    auto take = [&](int64_t onset) {
        if (onset <= utc && (!found || onset > out)) {
            out = onset;
            found = true;
        }
    };
    take(b.startWall - b.from);
    auto it = std::upper_bound(b.dates.begin(), b.dates.end(), utc);
    if (it != b.dates.begin()) take(*std::prev(it));
    for (const auto& rule : b.rules) {
        int64_t wall;
        if (LatestRuleWall(b, rule, utc + b.from, wall)) take(wall - b.from);
    }
    return found;
}

std::string FormatWall(int64_t wallMs) {
    int y, m, d;
    const int64_t day = FloorDiv(wallMs, kMsDay);
    DayToYMD(day, y, m, d);
    const int64_t s = (wallMs - day * kMsDay) / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", y, m, d, static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf;
}

std::string FormatOffset(int64_t ms) {
    const int64_t a = std::llabs(ms) / 1000;
    char buf[16];
    if (a % 60)
        std::snprintf(buf, sizeof buf, "%c%02d%02d%02d", ms < 0 ? '-' : '+', static_cast<int>(a / 3600),
                      static_cast<int>(a / 60 % 60), static_cast<int>(a % 60));
    else
        std::snprintf(buf, sizeof buf, "%c%02d%02d", ms < 0 ? '-' : '+', static_cast<int>(a / 3600),
                      static_cast<int>(a / 60 % 60));
    return buf;
}

// A zone as a VTIMEZONE defines it.
class FileZone final : public TimeZone {
public:
    FileZone(std::string id, std::vector<Block> blocks) : id_(std::move(id)), blocks_(std::move(blocks)) {
        // Before its first onset a zone keeps the offset that onset leaves.
        int64_t earliest = INT64_MAX;
        for (const auto& b : blocks_) {
            int64_t onset = b.startWall - b.from;
            if (!b.dates.empty()) onset = std::min(onset, b.dates.front());
            if (onset < earliest) {
                earliest = onset;
                before_ = b.from;
            }
        }
    }

    int64_t UtcOffsetMs(int64_t unixMs) const override {
        const int64_t utc = std::clamp(unixMs, kFirstMs - kUnixEpochMs, kLastMs - kUnixEpochMs) + kUnixEpochMs;
        const Block* chosen = nullptr;
        int64_t best = 0;
        for (const auto& b : blocks_) {
            int64_t onset;
            if (LatestOnset(b, utc, onset) && (!chosen || onset >= best)) {
                best = onset;
                chosen = &b;
            }
        }
        return chosen ? chosen->to : before_;
    }

    std::string Id() const override { return id_; }

    // The definition again, in one form: every onset on the clock before it.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out{"BEGIN:VTIMEZONE", "TZID:" + id_};
        for (const auto& b : blocks_) {
            const char* kind = b.daylight ? "DAYLIGHT" : "STANDARD";
            out.push_back(std::string("BEGIN:") + kind);
            out.push_back("DTSTART:" + FormatWall(b.startWall));
            out.push_back("TZOFFSETFROM:" + FormatOffset(b.from));
            out.push_back("TZOFFSETTO:" + FormatOffset(b.to));
            if (!b.name.empty()) out.push_back("TZNAME:" + b.name);
            for (const auto& rule : b.rules) out.push_back("RRULE:" + rule.text);
            if (!b.dates.empty()) {
                std::string dates;
                for (int64_t onset : b.dates) dates += (dates.empty() ? "" : ",") + FormatWall(onset + b.from);
                out.push_back("RDATE:" + dates);
            }
            out.push_back(std::string("END:") + kind);
        }
        out.push_back("END:VTIMEZONE");
        return out;
    }

private:
    std::string id_;
    std::vector<Block> blocks_;
    int64_t before_ = 0;
};

}  // namespace

std::shared_ptr<const TimeZone> MakeFileZone(const std::string& tzid, const std::vector<ZoneObservance>& observances) {
    if (tzid.empty() || observances.empty()) return nullptr;
    std::vector<Block> blocks;
    for (const auto& o : observances) {
        if (!o.hasStart || !o.hasTo) return nullptr;
        Block b;
        b.daylight = o.daylight;
        b.name = o.name;
        b.to = int64_t(o.offsetTo) * 1000;
        b.from = o.hasFrom ? int64_t(o.offsetFrom) * 1000 : b.to;
        b.startWall = o.start.utc ? o.start.wallMs + b.from : o.start.wallMs;
        if (b.startWall < kFirstMs || b.startWall > kLastMs) return nullptr;
        DayToYMD(FloorDiv(b.startWall, kMsDay), b.startYear, b.startMonth, b.startDay);
        const int64_t startTime = b.startWall - FloorDiv(b.startWall, kMsDay) * kMsDay;
        for (const auto& text : o.rules) {
            Block::Rule rule;
            if (!ParseZoneRule(text, rule.r)) return nullptr;
            rule.text = Trim(text);
            const ZoneRule& r = rule.r;
            rule.timeOfDay = r.hour < 0 && r.minute < 0 && r.second < 0
                                 ? startTime
                                 : ((r.hour < 0 ? startTime / 3600000 : r.hour) * 3600 +
                                    (r.minute < 0 ? startTime / 60000 % 60 : r.minute) * 60 +
                                    (r.second < 0 ? startTime / 1000 % 60 : r.second)) * int64_t(1000);
            if (r.hasUntil) {
                // UNTIL in UTC bounds the onset's instant; otherwise its wall time.
                const int64_t until = r.until.utc ? r.until.wallMs + b.from
                                      : r.until.dateOnly ? r.until.wallMs + kMsDay - 1
                                                         : r.until.wallMs;
                rule.lastWall = std::min(rule.lastWall, until);
            }
            if (r.count) rule.lastWall = std::min(rule.lastWall, CountedLast(b, rule));
            // A rule without onsets (the 30th of February) adds none.
            if (HasOnsets(b, rule)) b.rules.push_back(std::move(rule));
        }
        for (const auto& d : o.dates) b.dates.push_back(d.utc ? d.wallMs : d.wallMs - b.from);
        std::sort(b.dates.begin(), b.dates.end());
        blocks.push_back(std::move(b));
    }
    return std::make_shared<FileZone>(tzid, std::move(blocks));
}

bool SameZoneRules(const TimeZone& a, const TimeZone& b) {
    if (&a == &b) return true;
    const auto* ownA = dynamic_cast<const FileZone*>(&a);
    const auto* ownB = dynamic_cast<const FileZone*>(&b);
    if (ownA || ownB) return ownA && ownB && ownA->Lines() == ownB->Lines();
    return !a.Id().empty() && a.Id() == b.Id();
}

std::vector<std::string> VTimeZoneLines(const TimeZone& zone, int64_t fromUtcMs) {
    if (const auto* own = dynamic_cast<const FileZone*>(&zone)) return own->Lines();
    const std::string id = zone.Id();
    if (id.empty()) return {};
    std::unique_ptr<icu::VTimeZone> vtz(icu::VTimeZone::createVTimeZoneByID(icu::UnicodeString::fromUTF8(id)));
    icu::UnicodeString name;
    if (!vtz || vtz->getID(name) == icu::UnicodeString(u"Etc/Unknown")) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    vtz->write(static_cast<UDate>(fromUtcMs - kUnixEpochMs), text, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    text.toUTF8String(utf8);
    std::vector<std::string> out;
    for (auto& line : SplitString(utf8, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    if (out.empty() || out.front() != "BEGIN:VTIMEZONE" || out.back() != "END:VTIMEZONE") return {};
    return out;
}

}  // namespace telvo::calendar
