#include "calendar/ical.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <random>
#include <sstream>

#include "calendar/icalzone.h"
#include "calendar/recurrence.h"
#include "calendar/scheduler.h"
#include "common/fileio.h"
#include "common/text.h"
#include "platform/folders.h"

namespace telvo::calendar {

// ---- zones -------------------------------------------------------------------

namespace {

// A zone name from a file names a file under the zone folder: only plain
// relative names, never one that climbs out.
bool SafeZoneName(const std::string& id) {
    if (id.empty() || id.size() > 64 || id[0] == '/' || id.find("..") != std::string::npos) return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '/'))
            return false;
    return true;
}

std::shared_ptr<const TimeZone> FolderZone(const std::string& folder, const std::string& tzid);
}  // namespace

const ITimeZones& SystemZones() {
    static const SystemTimeZones system;
    return system;
}

bool ITimeZones::ZoneToUtc(const std::string& tzid, TDateTime local, TDateTime& utc) const {
    const auto zone = Zone(tzid);
    if (!zone) return false;
    utc = telvo::LocalToUtc(local, *zone);
    return true;
}

const TimeZone& SystemTimeZones::Local() const { return CurrentTimeZone(); }

std::shared_ptr<const TimeZone> SystemTimeZones::Zone(const std::string& tzid) const {
    if (!zoneFolder_.empty())
        if (auto zone = FolderZone(zoneFolder_, tzid)) return zone;
    return MakeTimeZone(tzid);
}

// ---- reading -----------------------------------------------------------------

namespace {

struct Property {
    std::string name;  // upper case
    std::vector<std::pair<std::string, std::string>> params;  // names upper case
    std::string value;  // raw
    std::string rest;   // everything after the name and its separator
    std::string Param(const std::string& n) const {
        for (const auto& [k, v] : params)
            if (k == n) return v;
        return {};
    }
};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

// NAME *(;PARAM=VALUE) : VALUE, with quoted parameter values.
bool ParseProperty(std::string_view line, Property& p) {
    size_t i = 0;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    if (i == 0 || i >= line.size() || (line[i] != ':' && line[i] != ';')) return false;
    p.name = UpperCase(line.substr(0, i));
    p.rest.assign(line.substr(i + 1));
    p.params.clear();
    while (i < line.size() && line[i] == ';') {
        ++i;
        const size_t nameStart = i;
        while (i < line.size() && line[i] != '=' && line[i] != ':' && line[i] != ';') ++i;
        std::string pname = UpperCase(line.substr(nameStart, i - nameStart));
        std::string pvalue;
        if (i < line.size() && line[i] == '=') {
            ++i;
            for (bool first = true; i < line.size(); first = false) {
                if (!first && line[i] == ',') ++i;
                if (i < line.size() && line[i] == '"') {
                    const size_t close = line.find('"', i + 1);
                    if (close == std::string_view::npos) return false;
                    pvalue += line.substr(i + 1, close - i - 1);
                    i = close + 1;
                } else {
                    const size_t s = i;
                    while (i < line.size() && line[i] != ';' && line[i] != ':' && line[i] != ',') ++i;
                    pvalue += line.substr(s, i - s);
                }
                if (i >= line.size() || line[i] != ',') break;
                pvalue += ',';
            }
        }
        p.params.push_back({pname, pvalue});
    }
    if (i >= line.size() || line[i] != ':') return false;
    p.value.assign(line.substr(i + 1));
    return true;
}

const char kLineBreak[] = "\n\r";  // how a line break inside a value is kept

std::string Unescape(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char c = v[++i];
            if (c == 'n' || c == 'N') out += kLineBreak;
            else out += c;  // \\ \; \, and anything else stands for itself
        } else {
            out += v[i];
        }
    }
    return out;
}

constexpr int64_t kMsDay = 86400000;

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t DayOfMs(int64_t ms) { return FloorDiv(ms, kMsDay); }
int64_t TimeOfMs(int64_t ms) { return ms - DayOfMs(ms) * kMsDay; }
// The day of a stored date-time: its whole part, whichever side of 1899.
int64_t DayOfT(TDateTime t) { return DayOfMs(ToMilliseconds(t)); }

const int64_t kFirstMs = YMDToDay(1, 1, 1) * kMsDay;
const int64_t kLastMs = (YMDToDay(9999, 12, 31) + 1) * kMsDay - 1;

using Stamp = IcalStamp;
// The zones a file defines, by TZID.
using FileZones = std::map<std::string, std::shared_ptr<const TimeZone>>;

Stamp ParseStamp(const std::string& raw) {
    Stamp out;
    if (!ReadIcalStamp(raw, out)) throw EScheduler("Invalid date-time: " + Trim(raw));
    return out;
}

// Where a value's zone is looked up, and what the parse learns on the way.
struct ZoneContext {
    const ITimeZones& system;
    const FileZones& file;
    std::vector<std::string>& unknown;
    const CalendarLocale& locale;
    std::map<std::string, std::shared_ptr<const TimeZone>> named = {};  // the system's answers so far
    std::shared_ptr<const TimeZone> utc = {};

    // The zone of a TZID: the file's own definition, else the system's;
    // nullptr, and reported, for a name nobody knows.
    std::shared_ptr<const TimeZone> Find(const std::string& tzid) {
        const auto own = file.find(tzid);
        if (own != file.end()) return own->second;
        auto [it, added] = named.try_emplace(tzid);
        if (added) it->second = system.Zone(tzid);
        if (!it->second && std::find(unknown.begin(), unknown.end(), tzid) == unknown.end()) unknown.push_back(tzid);
        return it->second;
    }
    std::shared_ptr<const TimeZone> Utc() {
        if (!utc) utc = MakeTimeZone("UTC");
        return utc;
    }
};

// The instant of a value; false for a date, a floating time or a time in a
// zone nobody knows.
bool ToUtcMs(const Stamp& st, const std::string& tzid, ZoneContext& ctx, int64_t& utcMs) {
    if (st.dateOnly) return false;
    if (st.utc) {
        utcMs = st.wallMs;
        return true;
    }
    if (tzid.empty()) return false;
    const auto zone = ctx.Find(tzid);
    if (!zone) return false;
    utcMs = ZoneWallToUtcMs(*zone, st.wallMs);
    return true;
}

// Local wall-clock milliseconds of a value: Z and TZID times become local
// time; dates, floating times and zones nobody knows stay as written.
int64_t ToLocalMs(const Stamp& st, const std::string& tzid, ZoneContext& ctx) {
    int64_t utcMs;
    if (ToUtcMs(st, tzid, ctx, utcMs)) return ToMilliseconds(ctx.system.UtcToLocal(FromMilliseconds(utcMs)));
    return st.wallMs;
}

TDateTime DecodeDateTime(const std::string& raw, const std::string& tzid, ZoneContext& ctx) {
    return FromMilliseconds(ToLocalMs(ParseStamp(raw), tzid, ctx));
}

enum class DurationRead { Ok, Bad, OutOfRange };

// P[n]W or P[nD][T[nH][nM][nS]], with an optional sign.
DurationRead ParseDuration(const std::string& raw, int64_t& outMs) {
    std::string v = Trim(raw);
    int64_t sign = 1;
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) sign = v[i++] == '-' ? -1 : 1;
    if (i >= v.size() || v[i++] != 'P') return DurationRead::Bad;
    // Far beyond any span between two dates of the calendar; keeps the sum small.
    constexpr int64_t kLimit = int64_t(4000000) * kMsDay;
    int64_t total = 0;
    bool time = false, any = false, tooLong = false;
    while (i < v.size()) {
        if (v[i] == 'T') {
            time = true;
            ++i;
            continue;
        }
        int64_t n = 0;
        size_t start = i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && i - start < 12)
            n = n * 10 + (v[i++] - '0');
        if (i == start || i >= v.size()) return DurationRead::Bad;
        const char unit = v[i++];
        any = true;
        int64_t unitMs;
        if (unit == 'W' && !time) unitMs = 7 * kMsDay;
        else if (unit == 'D' && !time) unitMs = kMsDay;
        else if (unit == 'H' && time) unitMs = 3600000;
        else if (unit == 'M' && time) unitMs = 60000;
        else if (unit == 'S' && time) unitMs = 1000;
        else return DurationRead::Bad;
        if (n > kLimit / unitMs || (total += n * unitMs) > kLimit) tooLong = true;
        if (tooLong) total = kLimit;
    }
    if (!any) return DurationRead::Bad;
    if (tooLong) return DurationRead::OutOfRange;
    outMs = sign * total;
    return DurationRead::Ok;
}

// One line of content: physical lines joined where a value was folded.
struct LogicalLine {
    int line;  // 0-based, of its first physical line
    std::string_view text;
};

// Views into the lines; a folded line, and one recoded from the Windows code
// page (text that is not UTF-8 comes from programs writing it), is kept in
// `joined`, which must outlive the views.
std::vector<LogicalLine> Unfold(const std::vector<std::string>& lines, std::deque<std::string>& joined) {
    std::vector<LogicalLine> out;
    out.reserve(lines.size());
    bool ownLast = false;  // whether out.back() lives in joined
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // A blank line holds nothing, and a folded value may run across it.
        if (l.empty()) continue;
        if ((l[0] == ' ' || l[0] == '\t') && !out.empty()) {
            if (!ownLast) joined.emplace_back(out.back().text);
            joined.back() += l.substr(1);
            out.back().text = joined.back();
            ownLast = true;
        } else {
            out.push_back({static_cast<int>(i), l});
            ownLast = false;
        }
    }
    for (auto& [n, line] : out)
        if (!IsValidUtf8(line)) line = joined.emplace_back(Cp1252ToUtf8(line));
    return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::unique_ptr<TiCalPackage> TiCalPackage::CreateFromFile(const std::string& fileName, bool parse,
                                                           std::shared_ptr<const ITimeZones> zones) {
    auto pkg = std::make_unique<TiCalPackage>();
    pkg->Zones = std::move(zones);
    std::string text;
    if (!ReadWholeFile(fileName, text)) {
        pkg->report_.FileError = "File not Found: " + fileName;
        return pkg;
    }
    pkg->lines_ = SplitLines(text);
    text = std::string();
    if (parse) pkg->Parse();
    return pkg;
}

std::unique_ptr<TiCalPackage> TiCalPackage::CreateFromList(const std::vector<std::string>& lines, bool parse,
                                                           std::shared_ptr<const ITimeZones> zones) {
    auto pkg = std::make_unique<TiCalPackage>();
    pkg->Zones = std::move(zones);
    pkg->lines_ = lines;
    if (parse) pkg->Parse();
    return pkg;
}

std::unique_ptr<TiCalPackage> TiCalPackage::CreateFromText(const std::string& text, bool parse,
                                                           std::shared_ptr<const ITimeZones> zones) {
    return CreateFromList(SplitLines(text), parse, std::move(zones));
}

namespace {

// One VEVENT as read; its times are decoded once the whole event is known.
struct PendingEvent {
    int line = 0;
    std::shared_ptr<riCalItem> item;
    std::string startTzid, endTzid, duration;
    bool hasStart = false, hasEnd = false, hasDuration = false;
    std::vector<std::string> rules, otherRules;  // RRULE; RDATE and EXRULE lines
    std::vector<std::pair<std::string, std::string>> exdates;  // value list, TZID
    bool hasRecurrenceId = false;
    std::string recurrenceId, recurrenceIdTzid;
    TDateTime recurrenceIdLocal = 0;
    // A series whose start names its zone keeps that zone's wall clock; its
    // first occurrence on that clock.
    std::shared_ptr<const TimeZone> zone;
    int64_t zoneStartMs = 0, zoneFinishMs = 0;
};

FileZones ReadZones(const std::vector<LogicalLine>& logical) {
    FileZones zones;
    std::string tzid;
    std::vector<ZoneObservance> blocks;
    ZoneObservance cur;
    bool inZone = false, inObservance = false, broken = false;
    for (const auto& [n, line] : logical) {
        Property p;
        if (!ParseProperty(line, p)) continue;
        const std::string v = UpperCase(Trim(p.value));
        if (p.name == "BEGIN" && v == "VTIMEZONE") {
            inZone = true;
            inObservance = broken = false;
            tzid.clear();
            blocks.clear();
        } else if (!inZone) {
            continue;
        } else if (p.name == "BEGIN" && (v == "STANDARD" || v == "DAYLIGHT")) {
            inObservance = true;
            cur = ZoneObservance{};
            cur.daylight = v == "DAYLIGHT";
        } else if (p.name == "END" && (v == "STANDARD" || v == "DAYLIGHT")) {
            if (inObservance) blocks.push_back(cur);
            inObservance = false;
        } else if (p.name == "END" && v == "VTIMEZONE") {
            // Two calendars may define one name: the first definition holds.
            // One we cannot read leaves the name to the other sources.
            if (!broken && !tzid.empty() && !zones.count(tzid))
                if (auto zone = MakeFileZone(tzid, blocks)) zones.emplace(tzid, std::move(zone));
            inZone = inObservance = false;
        } else if (p.name == "TZID" && !inObservance) {
            tzid = Trim(p.value);
        } else if (inObservance) {
            if (p.name == "TZOFFSETTO") {
                cur.hasTo = ReadIcalOffset(p.value, cur.offsetTo);
                broken |= !cur.hasTo;
            } else if (p.name == "TZOFFSETFROM") {
                cur.hasFrom = ReadIcalOffset(p.value, cur.offsetFrom);
                broken |= !cur.hasFrom;
            } else if (p.name == "DTSTART") {
                cur.hasStart = ReadIcalStamp(p.value, cur.start);
                broken |= !cur.hasStart;
            } else if (p.name == "TZNAME" && cur.name.empty()) {
                cur.name = Trim(p.value);
            } else if (p.name == "RRULE") {
                cur.rules.push_back(p.value);
            } else if (p.name == "RDATE") {
                for (const auto& item : SplitString(p.value, ',')) {
                    IcalStamp date;
                    // A period counts from its start.
                    broken |= !ReadIcalStamp(item.substr(0, item.find('/')), date);
                    cur.dates.push_back(date);
                }
            }
        }
    }
    return zones;
}

std::shared_ptr<const TimeZone> FolderZone(const std::string& folder, const std::string& tzid) {
    if (!SafeZoneName(tzid)) return nullptr;
    std::string text;
    if (!ReadWholeFile(folder + "/" + tzid + ".ics", text)) return nullptr;
    std::deque<std::string> joined;
    const std::vector<std::string> lines = SplitLines(text);
    const FileZones zones = ReadZones(Unfold(lines, joined));
    const auto it = zones.find(tzid);
    return it == zones.end() ? nullptr : it->second;
}

// A value on the wall clock a series keeps: its zone's, else local time.
int64_t ToSeriesMs(const Stamp& st, const std::string& tzid, const PendingEvent& series, ZoneContext& ctx) {
    if (!series.zone) return ToLocalMs(st, tzid, ctx);
    if (st.dateOnly || (!st.utc && (tzid.empty() || tzid == series.startTzid))) return st.wallMs;
    int64_t utcMs;
    if (ToUtcMs(st, tzid, ctx, utcMs)) return UtcToZoneWallMs(*series.zone, utcMs);
    return st.wallMs;  // a zone nobody knows: as written
}

// A time on a series' wall clock in local time.
int64_t SeriesToLocalMs(int64_t ms, const PendingEvent& series, ZoneContext& ctx) {
    if (!series.zone) return ms;
    return ToMilliseconds(ctx.system.UtcToLocal(FromMilliseconds(ZoneWallToUtcMs(*series.zone, ms))));
}

// Decodes the times of an event; false with the reason when it cannot be read.
bool FinishEvent(PendingEvent& ev, ZoneContext& ctx, std::string& reason) {
    riCalItem& item = *ev.item;
    int64_t startMs = 0;
    Stamp start, end;
    try {
        if (ev.hasStart) {
            start = ParseStamp(item.StartText);
            startMs = ToLocalMs(start, ev.startTzid, ctx);
            item.Start = FromMilliseconds(startMs);
        }
    } catch (const EScheduler&) {
        reason = "Unreadable DTSTART: " + Trim(item.StartText);
        return false;
    }
    // No end, or one before the start: a moment after the start. Day 0 is a
    // date like any other, never a mark of no end.
    int64_t finishMs = startMs + 17280;
    // A date start is an all-day event unless a time ends it.
    bool wholeDays = true;
    if (ev.hasEnd) {
        try {
            end = ParseStamp(item.FinishText);
            finishMs = ToLocalMs(end, ev.endTzid, ctx);
            wholeDays = end.dateOnly;
        } catch (const EScheduler&) {
            reason = "Unreadable DTEND: " + Trim(item.FinishText);
            return false;
        }
    } else if (ev.hasDuration) {
        int64_t d = 0;
        switch (ParseDuration(ev.duration, d)) {
            case DurationRead::Bad: reason = "Unreadable DURATION: " + Trim(ev.duration); return false;
            case DurationRead::OutOfRange: reason = "DURATION out of range: " + Trim(ev.duration); return false;
            case DurationRead::Ok: break;
        }
        finishMs = startMs + d;
        if (finishMs < kFirstMs || finishMs > kLastMs) {
            reason = "DURATION out of range: " + Trim(ev.duration);
            return false;
        }
        wholeDays = d % kMsDay == 0;
    }
    item.AllDay = ev.hasStart && start.dateOnly && wholeDays;
    if (finishMs < startMs) finishMs = startMs + 17280;
    item.Finish = FromMilliseconds(finishMs);
    // A series keeps the wall clock of its start's zone: a TZID's, or UTC.
    if (ev.hasStart && !start.dateOnly && (!ev.rules.empty() || !ev.otherRules.empty())) {
        ev.zone = start.utc ? ctx.Utc() : ev.startTzid.empty() ? nullptr : ctx.Find(ev.startTzid);
        if (ev.zone) {
            ev.zoneStartMs = start.wallMs;
            // Every occurrence lasts as long as the first, to the millisecond.
            int64_t startUtc, endUtc, length = finishMs - startMs;
            if (ev.hasEnd && ToUtcMs(start, ev.startTzid, ctx, startUtc) && ToUtcMs(end, ev.endTzid, ctx, endUtc) &&
                endUtc >= startUtc)
                length = endUtc - startUtc;
            ev.zoneFinishMs = ev.zoneStartMs + length;
        }
    }
    if (ev.hasRecurrenceId) {
        try {
            ev.recurrenceIdLocal = FromMilliseconds(ToLocalMs(ParseStamp(ev.recurrenceId), ev.recurrenceIdTzid, ctx));
        } catch (const EScheduler&) {
            ev.hasRecurrenceId = false;  // read as an event of its own
        }
    }
    return true;
}

// Dates other than the event's times: a bad one is left unset.
TDateTime OptionalDate(const std::string& raw, const std::string& tzid, ZoneContext& ctx) {
    if (Trim(raw).empty()) return 0;
    try {
        return DecodeDateTime(raw, tzid, ctx);
    } catch (const EScheduler&) {
        return 0;
    }
}

// ---- series ---------------------------------------------------------------

int WeekdayOf(const std::string& two) {
    static const char* names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    for (int w = 0; w < 7; ++w)
        if (two == names[w]) return w;
    return -1;
}

struct ByDay {
    int ordinal = 0;  // 0: every such day
    int weekday = 0;
};

bool ParseByDay(const std::string& v, std::vector<ByDay>& out) {
    for (const auto& raw : SplitString(v, ',')) {
        const std::string d = Trim(raw);
        if (d.size() < 2) return false;
        ByDay b;
        b.weekday = WeekdayOf(d.substr(d.size() - 2));
        if (b.weekday < 0) return false;
        if (d.size() > 2 && !ParseBoundedInt(d.substr(0, d.size() - 2), -53, 53, b.ordinal)) return false;
        if (d.size() > 2 && b.ordinal == 0) return false;
        out.push_back(b);
    }
    return !out.empty();
}

uint8_t WorkDays(const CalendarLocale& locale) {
    const uint8_t w = locale.workDays & 0x7F;
    return w ? w : 0x3E;
}

// The day of a monthly or yearly rule as DayType and DayNumber; day is the
// start's day of the month, maxDay the highest fixed day every such month has.
bool MonthDayOf(const std::map<std::string, std::string>& parts, int day, int maxDay,
                const CalendarLocale& locale, RecurrencePatternRecord& p) {
    const auto md = parts.find("BYMONTHDAY"), bd = parts.find("BYDAY"), sp = parts.find("BYSETPOS");
    const bool hasMd = md != parts.end(), hasBd = bd != parts.end(), hasSp = sp != parts.end();
    if (!hasMd && !hasBd && !hasSp) {
        if (day > maxDay) return false;  // the rule skips months the pattern would take the end of
        p.DayType = cdtDay;
        p.DayNumber = day;
        return true;
    }
    if (hasMd && !hasBd && !hasSp) {
        int v;
        if (!ParseBoundedInt(md->second, -31, 31, v)) return false;
        if (v >= 1 && v <= maxDay) {
            p.DayType = cdtDay;
            p.DayNumber = v;
            return true;
        }
        if (v != -1) return false;
        p.DayType = cdtEveryDay;
        p.DayNumber = 5;
        return true;
    }
    if (hasMd && hasSp && !hasBd) {
        // Day n, or the month's last when it is shorter: 28 up to n, the last of them.
        const auto list = SplitString(md->second, ',');
        int pos, n = 0;
        if (!ParseBoundedInt(sp->second, -1, -1, pos) || list.size() < 2 || list.size() > 4) return false;
        for (size_t i = 0; i < list.size(); ++i)
            if (!ParseBoundedInt(Trim(list[i]), 28 + int(i), 28 + int(i), n)) return false;
        p.DayType = cdtDay;
        p.DayNumber = n;
        return true;
    }
    if (hasMd || !hasBd) return false;
    std::vector<ByDay> days;
    if (!ParseByDay(bd->second, days)) return false;
    auto which = [](int n) { return n == -1 ? 5 : (n >= 1 && n <= 4 ? n : 0); };
    if (!hasSp) {
        if (days.size() != 1 || which(days[0].ordinal) == 0) return false;
        p.DayType = static_cast<uint8_t>(cdtSunday + days[0].weekday);
        p.DayNumber = which(days[0].ordinal);
        return true;
    }
    int pos;
    if (!ParseBoundedInt(sp->second, -366, 366, pos) || which(pos) == 0) return false;
    uint8_t mask = 0;
    for (const auto& d : days) {
        if (d.ordinal != 0) return false;
        mask |= static_cast<uint8_t>(1u << d.weekday);
    }
    const uint8_t work = WorkDays(locale);
    if (mask == 0x7F) p.DayType = cdtEveryDay;
    else if (mask == work) p.DayType = cdtWeekDay;
    else if (mask == (~work & 0x7F)) p.DayType = cdtWeekEndDay;
    else if (std::popcount(static_cast<unsigned>(mask)) == 1) p.DayType = static_cast<uint8_t>(cdtSunday + std::countr_zero(static_cast<unsigned>(mask)));
    else return false;
    p.DayNumber = which(pos);
    return true;
}

// The pattern that gives exactly the dates of the rule, when there is one.
bool PatternFromRule(const std::string& rule, const PendingEvent& ev, ZoneContext& ctx, RecurrencePatternRecord& p) {
    const riCalItem& item = *ev.item;
    if (!ev.hasStart) return false;
    // The pattern runs on the series' wall clock: its zone's, else local time.
    const int64_t startMs = ev.zone ? ev.zoneStartMs : ToMilliseconds(item.Start);
    const int64_t finishMs = ev.zone ? ev.zoneFinishMs : ToMilliseconds(item.Finish);
    const int64_t startDay = DayOfMs(startMs);
    // The rule counts days where the start was written; here they must be the same days.
    if (!ev.zone && DayOfMs(ParseStamp(item.StartText).wallMs) != startDay) return false;
    std::map<std::string, std::string> parts;
    static const char* known[] = {"FREQ", "INTERVAL", "COUNT", "UNTIL", "BYDAY", "BYMONTHDAY", "BYMONTH", "BYSETPOS", "WKST"};
    for (const auto& part : SplitString(UpperCase(Trim(rule)), ';')) {
        if (Trim(part).empty()) continue;
        const size_t eq = part.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = Trim(part.substr(0, eq));
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return key == k; }) == std::end(known))
            return false;
        if (!parts.emplace(key, Trim(part.substr(eq + 1))).second) return false;
    }
    auto has = [&](const char* k) { return parts.count(k) != 0; };
    int interval = 1;
    if (has("INTERVAL") && !ParseBoundedInt(parts["INTERVAL"], 1, 9999, interval)) return false;
    int y, m, d;
    DayToYMD(startDay, y, m, d);

    p = RecurrencePatternRecord{};
    p.OccurrenceCount = -1;
    p.EndDate = -1.0;
    p.DayType = cdtDay;
    p.DayNumber = 1;
    p.OccurDays = 0;
    p.YearPeriodicity = 1;
    p.DismissedDay = 0;
    const std::string freq = parts["FREQ"];
    if (freq == "DAILY" || freq == "WEEKLY") {
        if (has("BYMONTHDAY") || has("BYMONTH") || has("BYSETPOS")) return false;
        uint8_t mask = 0;
        if (has("BYDAY")) {
            std::vector<ByDay> days;
            if (!ParseByDay(parts["BYDAY"], days)) return false;
            for (const auto& b : days) {
                if (b.ordinal != 0) return false;
                mask |= static_cast<uint8_t>(1u << b.weekday);
            }
        }
        if (freq == "DAILY") {
            p.RecurrenceKind = rkDaily;
            p.Periodicity = interval;
            if (!mask) {
                p.DayType = cdtEveryDay;
            } else {
                if (mask != WorkDays(ctx.locale) || interval != 1) return false;
                p.DayType = cdtWeekDay;
            }
        } else {
            if (!mask) mask = static_cast<uint8_t>(1u << DayOfWeek0(startDay));
            if (interval > 1) {
                // Weeks are counted from the calendar's week start; the rule's
                // may differ as long as no week of the rule's days is split.
                int wkst = 1;
                if (has("WKST") && (wkst = WeekdayOf(parts["WKST"])) < 0) return false;
                uint8_t between = 0;
                for (int w = ctx.locale.weekStart % 7; w != wkst; w = (w + 1) % 7)
                    between |= static_cast<uint8_t>(1u << w);
                if ((mask & between) && (mask & ~between & 0x7F)) return false;
            }
            p.RecurrenceKind = rkWeekly;
            p.Periodicity = interval;
            p.OccurDays = mask;
        }
    } else if (freq == "MONTHLY") {
        if (has("BYMONTH") || !MonthDayOf(parts, d, 28, ctx.locale, p)) return false;
        p.RecurrenceKind = rkMonthly;
        p.Periodicity = interval;
    } else if (freq == "YEARLY") {
        int month = m;
        if (has("BYMONTH")) {
            if (!ParseBoundedInt(parts["BYMONTH"], 1, 12, month)) return false;
        } else if (has("BYMONTHDAY") || has("BYDAY") || has("BYSETPOS")) {
            return false;  // those days in every month of the year
        }
        if (!MonthDayOf(parts, d, MonthLength(2001, month), ctx.locale, p)) return false;
        p.RecurrenceKind = rkYearly;
        p.Periodicity = month;
        p.YearPeriodicity = interval;
    } else {
        return false;
    }

    if (has("COUNT") && has("UNTIL")) return false;
    if (has("COUNT") && !ParseBoundedInt(parts["COUNT"], 1, 999999, p.OccurrenceCount)) return false;
    if (has("UNTIL")) {
        Stamp until;
        try {
            until = ParseStamp(parts["UNTIL"]);
        } catch (const EScheduler&) {
            return false;
        }
        // The last day whose occurrence starts no later than UNTIL.
        const int64_t endDay = until.dateOnly ? DayOfMs(until.wallMs)
                                              : DayOfMs(ToSeriesMs(until, ev.startTzid, ev, ctx) - TimeOfMs(startMs));
        if (endDay < startDay) return false;
        p.OccurrenceCount = 0;
        p.EndDate = static_cast<double>(endDay);
    }

    // The start must be the first occurrence, as the rule makes it.
    const TDateTime first = FromMilliseconds(startMs);
    TSchedulerOccurrenceCalculator c(SeriesSpec{first, FromMilliseconds(finishMs), p}, first, kLastDayOfSeries,
                                     false, ctx.locale);
    return c.GetNextOccurrence() && c.OccurrenceIndex == 0 && DayOfT(c.OccurrenceStart) == startDay;
}

// Index and start of the occurrence on each of the days; days without one are left out.
std::map<int64_t, std::pair<int32_t, TDateTime>> OccurrencesOnDays(const SeriesSpec& series, std::vector<int64_t> days,
                                                                   const CalendarLocale& locale) {
    std::map<int64_t, std::pair<int32_t, TDateTime>> found;
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.empty()) return found;
    const int64_t last = std::min<int64_t>(days.back(), kLastDayOfSeries);
    TSchedulerOccurrenceCalculator c(series, series.originStart, static_cast<double>(last), false, locale);
    bool valid = c.GetNextOccurrence();
    for (int64_t day : days) {
        while (valid && DayOfT(c.OccurrenceStart) < day) {
            c.SetJumpBound(day);
            valid = c.GetNextOccurrence();
        }
        if (!valid) break;
        if (DayOfT(c.OccurrenceStart) == day) found[day] = {c.OccurrenceIndex, c.OccurrenceStart};
    }
    return found;
}

// Series: rules to patterns, EXDATEs to deleted occurrences, events with the
// series' UID and a RECURRENCE-ID to changed ones.
void ResolveSeries(std::deque<PendingEvent>& events, ZoneContext& ctx, TiCalReport& report) {
    // The series of a UID: its first event with a rule, else its first event.
    std::map<std::string, size_t> masters;
    auto repeats = [](const PendingEvent& e) { return !e.rules.empty() || !e.otherRules.empty(); };
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].hasRecurrenceId || events[i].item->Uid.empty()) continue;
        auto [it, added] = masters.emplace(events[i].item->Uid, i);
        if (!added && !repeats(events[it->second]) && repeats(events[i])) it->second = i;
    }

    for (auto& ev : events) {
        if (ev.hasRecurrenceId || (ev.rules.empty() && ev.otherRules.empty())) continue;
        riCalItem& item = *ev.item;
        RecurrencePatternRecord p;
        if (ev.rules.size() == 1 && ev.otherRules.empty() && PatternFromRule(ev.rules[0], ev, ctx, p)) {
            item.Recurring = true;
            item.Pattern = p;
            if (ev.zone) {
                item.Zone = ev.zone;
                item.ZoneStart = FromMilliseconds(ev.zoneStartMs);
                item.ZoneFinish = FromMilliseconds(ev.zoneFinishMs);
            }
            ++report.Series;
            continue;
        }
        std::string kept;
        for (const auto& r : ev.rules) kept += (kept.empty() ? "" : " ") + ("RRULE:" + r);
        for (const auto& r : ev.otherRules) kept += (kept.empty() ? "" : " ") + r;
        if (!item.Description.empty()) item.Description += kLineBreak;
        item.Description += "Repeats (not imported): " + kept;
        ++report.FirstOccurrenceOnly;
    }

    std::map<size_t, std::vector<size_t>> overrides;  // master -> events
    for (size_t i = 0; i < events.size(); ++i) {
        if (!events[i].hasRecurrenceId) continue;
        auto it = masters.find(events[i].item->Uid);
        if (it != masters.end()) overrides[it->second].push_back(i);
    }
    for (size_t mi = 0; mi < events.size(); ++mi) {
        PendingEvent& master = events[mi];
        if (!master.item || master.hasRecurrenceId) continue;  // a change, attached or its own
        riCalItem& item = *master.item;
        const auto ov = overrides.find(mi);
        if (!item.Recurring) {
            // Imported as its first occurrence: a change of that one replaces it.
            if (ov == overrides.end() || (master.rules.empty() && master.otherRules.empty())) continue;
            for (size_t oi : ov->second) {
                PendingEvent& o = events[oi];
                if (!o.item || DayOfT(o.recurrenceIdLocal) != DayOfT(item.Start)) continue;
                const std::string repeats = item.Description.substr(item.Description.rfind("Repeats (not imported): "));
                *master.item = *o.item;
                item.Description += (item.Description.empty() ? "" : kLineBreak) + repeats;
                o.item = nullptr;
                ++report.ChangedOccurrences;
                break;
            }
            continue;
        }
        // Values on the series' own wall clock, where its pattern runs.
        auto seriesTime = [&](const std::string& value, const std::string& tzid, int64_t& ms, bool& dateOnly) {
            try {
                const Stamp st = ParseStamp(value);
                ms = ToSeriesMs(st, tzid, master, ctx);
                dateOnly = st.dateOnly;
                return true;
            } catch (const EScheduler&) {
                return false;  // a date we cannot read leaves its occurrence in place
            }
        };
        auto seriesDay = [&](const std::string& value, const std::string& tzid, int64_t& day) {
            int64_t ms;
            bool dateOnly;
            if (!seriesTime(value, tzid, ms, dateOnly)) return false;
            day = DayOfMs(ms);
            return true;
        };
        // An exception date-time of a timed series names one instant: the
        // occurrence at it, not whatever falls on its day. A date, or any
        // value of an all-day series, names the day.
        Stamp seriesStart;
        const bool timed = ReadIcalStamp(item.StartText, seriesStart) && !seriesStart.dateOnly;
        struct Excluded {
            int64_t ms;
            bool instant;
        };
        std::vector<Excluded> excluded;
        std::vector<int64_t> days;
        std::map<size_t, int64_t> changedDays;  // event -> day
        for (const auto& [list, tzid] : master.exdates) {
            for (const auto& v : SplitString(list, ',')) {
                int64_t ms;
                bool dateOnly;
                if (!seriesTime(v, tzid, ms, dateOnly)) continue;
                excluded.push_back({ms, timed && !dateOnly});
                days.push_back(DayOfMs(ms));
            }
        }
        if (ov != overrides.end()) {
            for (size_t oi : ov->second) {
                int64_t day;
                if (!seriesDay(events[oi].recurrenceId, events[oi].recurrenceIdTzid, day)) continue;
                changedDays[oi] = day;
                days.push_back(day);
            }
        }
        if (days.empty()) continue;
        const TDateTime first = master.zone ? item.ZoneStart : item.Start;
        const TDateTime firstEnd = master.zone ? item.ZoneFinish : item.Finish;
        const auto found = OccurrencesOnDays(SeriesSpec{first, firstEnd, item.Pattern}, days, ctx.locale);
        auto occurrence = [&](const std::pair<int32_t, TDateTime>& at, std::shared_ptr<riCalItem> changed) {
            const TDateTime local = FromMilliseconds(SeriesToLocalMs(ToMilliseconds(at.second), master, ctx));
            return riCalOccurrence{at.first, local, std::move(changed)};
        };
        std::map<int32_t, riCalOccurrence> exceptions;
        for (const Excluded& x : excluded) {
            auto f = found.find(DayOfMs(x.ms));
            if (f != found.end() && (!x.instant || ToMilliseconds(f->second.second) == x.ms))
                exceptions[f->second.first] = occurrence(f->second, nullptr);
        }
        for (const auto& [oi, day] : changedDays) {
            auto f = found.find(day);
            if (f == found.end()) continue;  // no such occurrence: an event of its own
            exceptions[f->second.first] = occurrence(f->second, events[oi].item);
            events[oi].item = nullptr;
            ++report.ChangedOccurrences;
        }
        for (auto& [index, x] : exceptions) item.Exceptions.push_back(std::move(x));
    }
}

}  // namespace

void TiCalPackage::Parse() {
    items_.clear();
    itemCount_ = 0;
    std::string fileError = std::move(report_.FileError);
    report_ = TiCalReport{};
    report_.FileError = std::move(fileError);
    std::deque<std::string> joined;
    const std::vector<LogicalLine> logical = Unfold(lines_, joined);

    // Zone definitions first: a VTIMEZONE may follow the events that use it.
    const FileZones zones = ReadZones(logical);
    ZoneContext ctx{Zones ? *Zones : SystemZones(), zones, report_.UnknownZones, Locale};

    // A deque: a large file's events are never moved as it grows.
    std::deque<PendingEvent> events;
    std::vector<std::string> stack;
    PendingEvent* ev = nullptr;
    bool closed = false;  // after END:VCALENDAR until the next calendar begins
    std::string* continued = nullptr;  // a text value older files carry over raw lines
    auto endEvent = [&] {
        if (!ev) return;
        std::string reason;
        if (!FinishEvent(*ev, ctx, reason)) {
            report_.SkippedEvents.push_back({ev->line, reason});
            events.pop_back();
        }
        ev = nullptr;
    };
    Property p;  // one for every line: its texts keep their room
    for (size_t at = 0; at < logical.size(); ++at) {
        const auto& [lineNo, line] = logical[at];
        if (OnProgress && at % 8192 == 0) OnProgress(at, logical.size());
        if (!ParseProperty(line, p)) {
            if (continued && !line.empty()) (*continued += kLineBreak) += line;
            continue;
        }
        continued = nullptr;
        const std::string upperValue = UpperCase(Trim(p.value));
        if (p.name == "BEGIN") {
            if (upperValue == "VCALENDAR") {
                closed = false;
                stack.clear();
            }
            if (closed) {
                // Outside any calendar: not read, but never lost without a word.
                if (upperValue == "VEVENT") report_.SkippedEvents.push_back({lineNo, "Outside any calendar"});
                continue;
            }
            stack.push_back(upperValue);
            if (upperValue == "VEVENT") {
                endEvent();  // one left open by a cut-off file
                events.push_back(PendingEvent{});
                ev = &events.back();
                ev->line = lineNo;
                ev->item = std::make_shared<riCalItem>();
                ev->item->Locale = Locale;
                ++itemCount_;
            }
            continue;
        }
        if (p.name == "END") {
            if (upperValue == "VCALENDAR") {
                endEvent();
                stack.clear();
                closed = true;
                continue;
            }
            while (!stack.empty()) {
                const std::string top = stack.back();
                stack.pop_back();
                if (top == upperValue) break;
            }
            if (upperValue == "VEVENT") endEvent();
            continue;
        }
        if (closed) continue;
        if (EndsText("CALNAME", p.name) && !Trim(p.value).empty()) {
            calName_ = Unescape(p.value);
            continue;
        }
        // Only the event's own properties: an alarm or zone inside keeps its own.
        if (!ev || stack.empty() || stack.back() != "VEVENT") continue;
        riCalItem* item = ev->item.get();
        const std::string& n = p.name;
        const std::string tzid = Trim(p.Param("TZID"));
        if (n == "DTSTART") {
            // A second start or end is an error of the writer: the first holds.
            if (ev->hasStart) continue;
            item->StartText = p.value;
            ev->startTzid = tzid;
            ev->hasStart = true;
        } else if (n == "DTEND") {
            if (ev->hasEnd) continue;
            item->FinishText = p.value;
            ev->endTzid = tzid;
            ev->hasEnd = true;
        } else if (n == "DURATION") {
            ev->duration = p.value;
            ev->hasDuration = true;
        } else if (n == "SUMMARY") {
            item->Summary = Unescape(p.value);
            continued = &item->Summary;
        } else if (n == "CLASS") {
            item->Classification = Unescape(p.value);
        } else if (n == "DESCRIPTION") {
            item->Description = Unescape(p.value);
            continued = &item->Description;
        } else if (n == "LAST-MODIFIED") {
            item->LastModifiedText = p.value;
            item->LastModified = OptionalDate(p.value, tzid, ctx);
        } else if (n == "UID") {
            item->Uid = p.value;
        } else if (n == "RRULE") {
            item->RRule = p.value;
            ev->rules.push_back(Trim(p.value));
        } else if (n == "RDATE" || n == "EXRULE") {
            ev->otherRules.push_back(n + ":" + Trim(p.value));
        } else if (n == "EXDATE") {
            ev->exdates.push_back({p.value, tzid});
        } else if (n == "RECURRENCE-ID") {
            ev->hasRecurrenceId = true;
            ev->recurrenceId = p.value;
            ev->recurrenceIdTzid = tzid;
        } else if (n == "DTSTAMP") {
            item->DtStampText = p.value;
            item->DtStamp = OptionalDate(p.value, tzid, ctx);
        } else if (n == "ORGANIZER") {
            item->Organizer = p.rest;
        } else if (n == "CREATED") {
            item->CreatedText = p.value;
            item->Created = OptionalDate(p.value, tzid, ctx);
        } else if (n == "LOCATION") {
            item->Location = Unescape(p.value);
            continued = &item->Location;
        } else if (n == "SEQUENCE") {
            item->Sequence = p.value;
        } else if (n == "STATUS") {
            item->Status = p.value;
        } else if (n == "TRANSP") {
            item->Transp = p.value;
        } else if (n == "TZOFFSETFROM") {
            item->TzOffsetFrom = p.value;
        } else if (n == "TZOFFSETTO") {
            item->TzOffsetTo = p.value;
        } else if (n == "TZNAME") {
            item->TzName = p.value;
        }
    }
    endEvent();

    ResolveSeries(events, ctx, report_);
    for (const auto& e : events) {
        if (!e.item) continue;  // attached to its series
        items_.push_back({e.line, e.item});
        ++report_.Events;
    }
}

// ---- writing -----------------------------------------------------------------

namespace {
std::string Escape(const std::string& raw) {
    // Values from elsewhere that are not UTF-8 are taken as the Windows code page.
    const std::string v = IsValidUtf8(raw) ? raw : Cp1252ToUtf8(raw);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '\\' || c == ';' || c == ',') {
            out += '\\';
            out += c;
        } else if (c == '\r' || c == '\n') {
            // Any of CR LF, LF CR, LF or CR is one line break.
            if (i + 1 < v.size() && (v[i + 1] == '\r' || v[i + 1] == '\n') && v[i + 1] != c) ++i;
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Lines longer than 75 octets continue on lines starting with a blank,
// never inside a UTF-8 character.
std::string Fold(const std::string& line) {
    std::string out;
    size_t pos = 0, limit = 75;
    auto continuation = [&](size_t i) { return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
    while (line.size() - pos > limit) {
        size_t cut = pos + limit;
        // A character has at most three continuation bytes; a longer run is
        // not UTF-8 and is cut anywhere, so the fold always advances.
        for (int back = 0; back < 3 && cut > pos + 1 && continuation(cut); ++back) --cut;
        if (continuation(cut)) cut = pos + limit;
        out += line.substr(pos, cut - pos) + "\r\n ";
        pos = cut;
        limit = 74;
    }
    return out + line.substr(pos) + "\r\n";
}

std::string FormatStamp(TDateTime t, const char* suffix) {
    const TDateTime whole = FromMilliseconds(FloorDiv(ToMilliseconds(t), 1000) * 1000);
    const DateParts d = DecodeDate(whole);
    const TimeParts tp = DecodeTime(whole);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d%s", d.year, d.month, d.day, tp.hour, tp.minute,
                  tp.second, suffix);
    return buf;
}

std::string UtcStamp(TDateTime local, const ITimeZones& zones) { return FormatStamp(zones.LocalToUtc(local), "Z"); }
// Wall-clock time, of the zone its TZID names or of none.
std::string LocalStamp(TDateTime local) { return FormatStamp(local, ""); }

std::string DateStamp(int64_t day) {
    int y, m, d;
    DayToYMD(day, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}
// A day of an all-day event, as the parameter and value after a property's name.
std::string DateValue(int64_t day) { return ";VALUE=DATE:" + DateStamp(day); }
// The end of an all-day event: the day after its last, as an end is
// exclusive, and at least its start's day. Empty (no DTEND: one day) for
// an end past the last day a date can name.
std::string EndDateValue(TDateTime start, TDateTime finish) {
    const int64_t end = std::max(DayOfT(start) + 1, DayOfMs(ToMilliseconds(finish) - 1) + 1);
    return end > DayOfMs(kLastMs) ? std::string() : DateValue(end);
}

// The start and end of a single event after their properties' names:
// dates for an all-day event, else UTC.
void SingleTimes(const riCalItem& item, const ITimeZones& zones, std::string& start, std::string& finish) {
    if (item.AllDay) {
        start = DateValue(DayOfT(item.Start));
        finish = EndDateValue(item.Start, item.Finish);
    } else {
        start = ":" + UtcStamp(item.Start, zones);
        finish = ":" + UtcStamp(item.Finish, zones);
    }
}

std::string NewUid() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%016llx%016llx@telvo", static_cast<unsigned long long>(gen()),
                  static_cast<unsigned long long>(gen()));
    return buf;
}
}  // namespace

namespace {

std::string DayList(uint8_t mask) {
    static const char* names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::string out;
    for (int w = 0; w < 7; ++w)
        if (mask & (1u << w)) out += (out.empty() ? "" : ",") + std::string(names[w]);
    return out;
}

// The day of a monthly or yearly pattern in rule parts; monthLength is the
// length of the pattern's month when it has one (else 28).
std::string MonthDayRule(const RecurrencePatternRecord& p, int monthLength, const CalendarLocale& locale) {
    const int n = p.DayNumber;
    const std::string pos = n == 5 ? "-1" : std::to_string(n);
    if (p.DayType == cdtDay) {
        if (n < 1 || n > 31) return {};
        if (n <= monthLength) return "BYMONTHDAY=" + std::to_string(n);
        // A day some months lack: the pattern takes the month's last day then.
        std::string days;
        for (int d = 28; d <= n; ++d) days += (days.empty() ? "" : ",") + std::to_string(d);
        return "BYMONTHDAY=" + days + ";BYSETPOS=-1";
    }
    if (n < 1 || n > 5) return {};
    const uint8_t work = WorkDays(locale);
    switch (p.DayType) {
        case cdtEveryDay: return "BYMONTHDAY=" + pos;
        case cdtWeekDay: return "BYDAY=" + DayList(work) + ";BYSETPOS=" + pos;
        case cdtWeekEndDay: return "BYDAY=" + DayList(~work & 0x7F) + ";BYSETPOS=" + pos;
        default:
            if (p.DayType >= cdtSunday && p.DayType <= cdtSaturday)
                return "BYDAY=" + pos + DayList(static_cast<uint8_t>(1u << (p.DayType - cdtSunday)));
            return {};
    }
}

// The rule that gives the pattern's dates; empty for a value no rule states.
// zone: the one its times are written in (UNTIL is then in UTC); none for
// floating times, or for dates (UNTIL a date too) when dates is set.
std::string RuleFromPattern(const RecurrencePatternRecord& p, const CalendarLocale& locale, const TimeZone* zone,
                            bool dates = false) {
    std::string rule;
    switch (p.RecurrenceKind) {
        case rkDaily:
            if (p.DayType == cdtEveryDay && p.Periodicity > 0)
                rule = "FREQ=DAILY;INTERVAL=" + std::to_string(p.Periodicity);
            else if (p.DayType == cdtWeekDay) rule = "FREQ=DAILY;BYDAY=" + DayList(WorkDays(locale));
            else if (p.DayType == cdtWeekEndDay) rule = "FREQ=DAILY;BYDAY=" + DayList(~WorkDays(locale) & 0x7F);
            break;
        case rkWeekly:
            if (p.Periodicity > 0 && (p.OccurDays & 0x7F))
                rule = "FREQ=WEEKLY;INTERVAL=" + std::to_string(p.Periodicity) + ";BYDAY=" +
                       DayList(p.OccurDays & 0x7F) + ";WKST=" + DayList(static_cast<uint8_t>(1u << (locale.weekStart % 7)));
            break;
        case rkMonthly:
            if (p.Periodicity > 0) {
                const std::string day = MonthDayRule(p, 28, locale);
                if (!day.empty()) rule = "FREQ=MONTHLY;INTERVAL=" + std::to_string(p.Periodicity) + ";" + day;
            }
            break;
        case rkYearly:
            if (p.YearPeriodicity > 0 && p.Periodicity >= 1 && p.Periodicity <= 12) {
                const std::string day = MonthDayRule(p, MonthLength(2001, p.Periodicity), locale);
                if (!day.empty())
                    rule = "FREQ=YEARLY;INTERVAL=" + std::to_string(p.YearPeriodicity) + ";BYMONTH=" +
                           std::to_string(p.Periodicity) + ";" + day;
            }
            break;
    }
    if (rule.empty()) return rule;
    if (p.OccurrenceCount > 0) rule += ";COUNT=" + std::to_string(p.OccurrenceCount);
    else if (p.OccurrenceCount == 0) {
        // Every occurrence on the end day still belongs to the series.
        const int64_t endDay = DayOfT(p.EndDate);
        const int64_t until = (endDay + 1) * kMsDay - 1000;
        rule += ";UNTIL=" + (dates  ? DateStamp(endDay)
                             : zone ? FormatStamp(FromMilliseconds(ZoneWallToUtcMs(*zone, until)), "Z")
                                    : LocalStamp(FromMilliseconds(until)));
    }
    return rule;
}

// start and finish: the two properties' text after their names; no DTEND
// without a finish.
std::string EventLines(const riCalItem& item, const std::string& uid, const std::string& stamp,
                       const std::string& start, const std::string& finish, const ITimeZones& zones) {
    std::string out;
    out += Fold("UID:" + Escape(uid));
    out += Fold("DTSTAMP:" + stamp);
    out += Fold("DTSTART" + start);
    if (!finish.empty()) out += Fold("DTEND" + finish);
    out += Fold("SUMMARY:" + Escape(item.Summary));
    out += Fold("CLASS:" + item.Classification);
    out += Fold("DESCRIPTION:" + Escape(item.Description));
    if (!item.Location.empty()) out += Fold("LOCATION:" + Escape(item.Location));
    if (item.LastModified != 0) out += Fold("LAST-MODIFIED:" + UtcStamp(item.LastModified, zones));
    return out;
}

// A TZID parameter for a zone name; empty for a name no parameter can carry.
std::string TzidParam(const std::string& id) {
    if (id.empty() || Trim(id) != id) return {};
    bool quote = false;
    for (unsigned char c : id) {
        if (c == '"' || c < 0x20 || c == 0x7F) return {};
        quote |= c == ';' || c == ':' || c == ',';
    }
    return ";TZID=" + (quote ? "\"" + id + "\"" : id);
}

// The zones the series of a file are written in, each with its VTIMEZONE.
class WrittenZones {
public:
    // The TZID parameter a series in this zone is written with, from the
    // instant fromUtc on; empty when the zone cannot be written (no name,
    // no rules).
    std::string Use(const TimeZone& zone, int64_t fromUtc) {
        for (auto& w : zones_) {
            if (!SameZoneRules(*w.zone, zone)) continue;
            w.fromUtc = std::min(w.fromUtc, fromUtc);
            return TzidParam(w.id);
        }
        const std::string name = zone.Id();
        if (TzidParam(name).empty() || VTimeZoneLines(zone, fromUtc).empty()) return {};
        // Another zone of the same name (two files' own definitions): a name of its own.
        std::string id = name;
        for (int n = 2; Taken(id); ++n) id = name + "-" + std::to_string(n);
        zones_.push_back({&zone, id, fromUtc});
        return TzidParam(id);
    }

    std::string Text() const {
        std::string out;
        for (const auto& w : zones_) {
            bool named = false;
            for (const auto& line : VTimeZoneLines(*w.zone, w.fromUtc)) {
                const bool tzid = !named && StartsText("TZID:", line);
                named |= tzid;
                out += Fold(tzid ? "TZID:" + w.id : line);
            }
        }
        return out;
    }

private:
    bool Taken(const std::string& id) const {
        return std::any_of(zones_.begin(), zones_.end(), [&](const Written& w) { return w.id == id; });
    }
    struct Written {
        const TimeZone* zone;
        std::string id;
        int64_t fromUtc;
    };
    std::vector<Written> zones_;
};

}  // namespace

std::vector<riCalOccurrenceTime> SeriesOccurrences(const riCalItem& item, TDateTime last, const ITimeZones& zones) {
    std::vector<riCalOccurrenceTime> out;
    if (!item.Recurring) return out;
    const TimeZone* zone = item.Zone.get();
    const TDateTime first = zone ? item.ZoneStart : item.Start, firstEnd = zone ? item.ZoneFinish : item.Finish;
    // The walk runs on the series' clock, which is at most a day and more from local time.
    TSchedulerOccurrenceCalculator c(SeriesSpec{first, firstEnd, item.Pattern}, first, zone ? AddDays(last, 2) : last,
                                     false, item.Locale);
    while (c.GetNextOccurrence()) {
        riCalOccurrenceTime o;
        o.Index = c.OccurrenceIndex;
        if (zone) {
            const int64_t wall = ToMilliseconds(c.OccurrenceStart);
            const int64_t utc = ZoneWallToUtcMs(*zone, wall);
            o.Utc = FromMilliseconds(utc);
            o.Start = zones.UtcToLocal(o.Utc);
            o.Finish = zones.UtcToLocal(FromMilliseconds(utc + ToMilliseconds(c.OccurrenceFinish) - wall));
        } else {
            o.Start = c.OccurrenceStart;
            o.Finish = c.OccurrenceFinish;
            o.Utc = zones.LocalToUtc(o.Start);
        }
        if (!Earlier(last, o.Start)) out.push_back(o);
    }
    return out;
}

std::string TiCalPackage::SaveToText(const std::vector<std::shared_ptr<riCalItem>>& items,
                                     const ITimeZones* zonesOrNone) {
    const ITimeZones& zones = zonesOrNone ? *zonesOrNone : SystemZones();
    WrittenZones written;
    std::string events;
    const std::string stamp = UtcStamp(Now(), zones);
    for (const auto& item : items) {
        if (!item) continue;
        item->CalName = "MyCalendar";
        item->Classification = "PUBLIC";
        const std::string uid = item->Uid.empty() ? NewUid() : item->Uid;
        std::string start, finish;
        SingleTimes(*item, zones, start, finish);
        std::string rule, tzid;
        std::map<int32_t, TDateTime> originals;  // occurrence index -> start on the series' clock
        // An occurrence's start as its series writes it: a date, or on its zone's clock.
        auto seriesValue = [&](TDateTime t) {
            return item->AllDay ? DateValue(DayOfT(t)) : tzid + ":" + LocalStamp(t);
        };
        if (item->Recurring) {
            // A series keeps the wall clock of its zone, the local one when it has none.
            const TimeZone& zone = item->Zone ? *item->Zone : zones.Local();
            const TDateTime first = item->Zone ? item->ZoneStart : item->Start;
            const TDateTime firstEnd = item->Zone ? item->ZoneFinish : item->Finish;
            // A series starts on its first occurrence, as a rule does.
            const SeriesSpec series{first, firstEnd, item->Pattern};
            TSchedulerOccurrenceCalculator c(series, first, kLastDayOfSeries, false, item->Locale);
            if (c.GetNextOccurrence()) {
                if (item->AllDay) {
                    // Dates belong to no zone.
                    rule = RuleFromPattern(item->Pattern, item->Locale, nullptr, true);
                } else {
                    const int64_t fromUtc = ZoneWallToUtcMs(zone, ToMilliseconds(c.OccurrenceStart));
                    tzid = written.Use(zone, fromUtc);
                    // A zone without a name: the wall clock alone, as the pattern keeps it.
                    rule = RuleFromPattern(item->Pattern, item->Locale, tzid.empty() ? nullptr : &zone);
                }
            }
            if (!rule.empty()) {
                start = seriesValue(c.OccurrenceStart);
                finish = item->AllDay ? EndDateValue(c.OccurrenceStart, c.OccurrenceFinish)
                                      : tzid + ":" + LocalStamp(c.OccurrenceFinish);
                int32_t last = -1;
                for (const auto& x : item->Exceptions) last = std::max(last, x.Index);
                for (bool valid = true; valid && c.OccurrenceIndex <= last; valid = c.GetNextOccurrence())
                    originals[c.OccurrenceIndex] = c.OccurrenceStart;
            }
        }
        events += Fold("BEGIN:VEVENT");
        events += EventLines(*item, uid, stamp, start, finish, zones);
        if (!rule.empty()) {
            events += Fold("RRULE:" + rule);
            for (const auto& x : item->Exceptions) {
                auto it = originals.find(x.Index);
                if (it != originals.end() && !x.Changed) events += Fold("EXDATE" + seriesValue(it->second));
            }
        }
        events += Fold("END:VEVENT");
        if (rule.empty()) continue;
        for (const auto& x : item->Exceptions) {
            auto it = originals.find(x.Index);
            if (it == originals.end() || !x.Changed) continue;
            riCalItem changed = *x.Changed;
            changed.Classification = "PUBLIC";
            std::string changedStart, changedFinish;
            SingleTimes(changed, zones, changedStart, changedFinish);
            events += Fold("BEGIN:VEVENT");
            events += EventLines(changed, uid, stamp, changedStart, changedFinish, zones);
            events += Fold("RECURRENCE-ID" + seriesValue(it->second));
            events += Fold("END:VEVENT");
        }
    }
    std::string out;
    out += Fold("BEGIN:VCALENDAR");
    out += Fold("CALSCALE:GREGORIAN");
    out += Fold("PRODID:-//Kellworth//Telvo");
    out += Fold("X-WR-CALNAME:MyCalendar");
    out += Fold("VERSION:2.0");
    out += written.Text();
    out += events;
    out += Fold("END:VCALENDAR");
    return out;
}

void TiCalPackage::SaveToFile(const std::vector<std::shared_ptr<riCalItem>>& items,
                              const std::string& fileName, const ITimeZones* zones) {
    platform::WriteFileAtomic(fileName, SaveToText(items, zones));
}

riCalItem riCalItem::FromEvent(const TSchedulerEvent& e) {
    riCalItem item;
    item.Locale = e.RecurrenceInfo().Locale();
    item.Uid = e.ID().IsNullOrEmpty() ? std::string() : e.ID().ToString();
    item.Summary = e.Caption();
    item.Description = e.Message();
    item.Location = e.Location();
    item.Start = e.Start();
    item.Finish = e.Finish();
    item.AllDay = e.AllDayEvent();
    if (e.EventType() == etPattern) {
        item.Recurring = true;
        item.Pattern = e.RecurrenceInfo().GetData();
        item.Pattern.EndDate = e.RecurrenceInfo().EndDate();
        for (TSchedulerEvent* x : e.GetExceptions()) {
            riCalOccurrence o;
            o.Index = x->RecurrenceIndex();
            if (x->EventType() == etCustom) {
                o.Changed = std::make_shared<riCalItem>();
                o.Changed->Summary = x->Caption();
                o.Changed->Description = x->Message();
                o.Changed->Location = x->Location();
                o.Changed->Start = x->Start();
                o.Changed->Finish = x->Finish();
                o.Changed->AllDay = x->AllDayEvent();
            }
            item.Exceptions.push_back(std::move(o));
        }
    }
    return item;
}

}  // namespace telvo::calendar
