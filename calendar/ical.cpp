#include "calendar/ical.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "calendar/recurrence.h"
#include "calendar/scheduler.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/hooks.h"

namespace telvo::calendar {

// ---- zones -------------------------------------------------------------------

namespace {
std::shared_ptr<const ITimeZones>& ZonesStorage() {
    static std::shared_ptr<const ITimeZones> zones;
    return zones;
}

// A zone name from a file names a file under the zone folder: only plain
// relative names are looked up.
bool SafeZoneName(const std::string& id) {
    if (id.empty() || id.size() > 64 || id[0] == '/' || id.find("..") != std::string::npos) return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '/'))
            return false;
    return true;
}

std::string ZoneFolder() {
    const char* d = std::getenv("TZDIR");
    return d && *d ? std::string(d) : std::string("/usr/share/zoneinfo");
}
}  // namespace

const ITimeZones& CurrentTimeZones() {
    static const SystemTimeZones system;
    const auto& z = ZonesStorage();
    return z ? *z : system;
}

void SetTimeZones(std::shared_ptr<const ITimeZones> zones) { ZonesStorage() = std::move(zones); }

TDateTime SystemTimeZones::UtcToLocal(TDateTime utc) const { return telvo::UtcToLocal(utc); }
TDateTime SystemTimeZones::LocalToUtc(TDateTime local) const { return telvo::LocalToUtc(local); }

bool SystemTimeZones::ZoneToUtc(const std::string& tzid, TDateTime local, TDateTime& utc) const {
    if (!SafeZoneName(tzid)) return false;
    std::ifstream probe(ZoneFolder() + "/" + tzid, std::ios::binary);
    char magic[4] = {};
    if (!probe.read(magic, 4) || std::string(magic, 4) != "TZif") return false;
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", tzid.c_str(), 1);
    tzset();
    const DateParts d = DecodeDate(local);
    const TimeParts t = DecodeTime(local);
    struct tm tm {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    const time_t secs = mktime(&tm);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    utc = FromMilliseconds(ToMilliseconds(UnixToDateTime(secs)) + t.msec);
    return true;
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
bool ParseProperty(const std::string& line, Property& p) {
    size_t i = 0;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    if (i == 0 || i >= line.size() || (line[i] != ':' && line[i] != ';')) return false;
    p.name = UpperCase(line.substr(0, i));
    p.rest = line.substr(i + 1);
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
                    if (close == std::string::npos) return false;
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
    p.value = line.substr(i + 1);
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

struct Observance {
    TDateTime start = 0;  // local onset
    int offsetTo = 0;     // minutes
    int month = 0, nth = 0, weekday = -1;  // yearly rule: BYMONTH, BYDAY
};
using ZoneTable = std::map<std::string, std::vector<Observance>>;

int ParseOffset(const std::string& v) {
    // +HHMM[SS] or -HHMM[SS]
    const std::string s = Trim(v);
    int h = 0, m = 0;
    if (s.size() < 5 || (s[0] != '+' && s[0] != '-') || !Digits(s, 1, 2, h) || !Digits(s, 3, 2, m))
        throw EScheduler("Invalid time-zone offset: " + s);
    return (s[0] == '-' ? -1 : 1) * (h * 60 + m);
}

TDateTime OnsetInYear(const Observance& o, int year) {
    if (o.month < 1 || o.month > 12 || o.weekday < 0) return -1e9;
    const int64_t first = YMDToDay(year, o.month, 1);
    const int len = MonthLength(year, o.month);
    int64_t day;
    if (o.nth > 0) {
        day = first + ((o.weekday - DayOfWeek0(first)) + 7) % 7 + 7 * (o.nth - 1);
    } else {
        const int64_t last = first + len - 1;
        day = last - ((DayOfWeek0(last) - o.weekday) + 7) % 7 + 7 * (o.nth + 1);
    }
    return static_cast<double>(day) + (o.start - std::floor(o.start));
}

bool ZoneFromFile(const ZoneTable& zones, const std::string& tzid, TDateTime local, TDateTime& utc) {
    auto it = zones.find(tzid);
    if (it == zones.end() || it->second.empty()) return false;
    int y, m, d;
    DayToYMD(static_cast<int64_t>(std::floor(local)), y, m, d);
    const Observance* best = nullptr;
    TDateTime bestOnset = -1e9;
    for (const auto& o : it->second) {
        for (TDateTime onset : {o.start, OnsetInYear(o, y), OnsetInYear(o, y - 1)}) {
            if (onset <= local && onset >= o.start && onset > bestOnset) {
                bestOnset = onset;
                best = &o;
            }
        }
    }
    if (!best) best = &it->second.front();
    utc = local - best->offsetTo / 1440.0;
    return true;
}

// Date or date-time value; Z and TZID times become local time.
TDateTime DecodeDateTime(const std::string& raw, const std::string& tzid, const ZoneTable& zones) {
    const std::string v = Trim(raw);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(v, 0, 4, y) || !Digits(v, 4, 2, mo) || !Digits(v, 6, 2, d))
        throw EScheduler("Invalid date: " + v);
    bool utcTime = false;
    if (v.size() > 8) {
        if (v[8] != 'T' || !Digits(v, 9, 2, h) || !Digits(v, 11, 2, mi))
            throw EScheduler("Invalid date-time: " + v);
        size_t pos = 13;
        if (Digits(v, 13, 2, s)) pos = 15;
        if (pos < v.size()) {
            if (v[pos] == 'Z' && pos + 1 == v.size()) utcTime = true;
            else throw EScheduler("Invalid date-time: " + v);
        }
    }
    TDateTime t;
    if (!IsValidDate(y, mo, d) || h > 23 || mi > 59 || s > 60) throw EScheduler("Invalid date-time: " + v);
    t = static_cast<double>(YMDToDay(y, mo, d)) + (h * 3600 + mi * 60 + std::min(s, 59)) / 86400.0;
    const ITimeZones& z = CurrentTimeZones();
    if (utcTime) return z.UtcToLocal(t);
    if (!tzid.empty()) {
        TDateTime utc;
        if (z.ZoneToUtc(tzid, t, utc) || ZoneFromFile(zones, tzid, t, utc)) return z.UtcToLocal(utc);
    }
    return t;  // floating: the wall time as written
}

// P[n]W or P[nD][T[nH][nM][nS]], with an optional sign.
bool ParseDuration(const std::string& raw, TDateTime& out) {
    std::string v = Trim(raw);
    double sign = 1;
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) sign = v[i++] == '-' ? -1 : 1;
    if (i >= v.size() || v[i++] != 'P') return false;
    double days = 0;
    bool time = false, any = false;
    while (i < v.size()) {
        if (v[i] == 'T') {
            time = true;
            ++i;
            continue;
        }
        long long n = 0;
        size_t start = i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && i - start < 9)
            n = n * 10 + (v[i++] - '0');
        if (i == start || i >= v.size()) return false;
        const char unit = v[i++];
        any = true;
        if (unit == 'W' && !time) days += 7.0 * n;
        else if (unit == 'D' && !time) days += n;
        else if (unit == 'H' && time) days += n / 24.0;
        else if (unit == 'M' && time) days += n / 1440.0;
        else if (unit == 'S' && time) days += n / 86400.0;
        else return false;
    }
    if (!any) return false;
    out = sign * days;
    return true;
}

std::vector<std::pair<int, std::string>> Unfold(const std::vector<std::string>& lines) {
    std::vector<std::pair<int, std::string>> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string l = lines[i];
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !out.empty()) out.back().second += l.substr(1);
        else out.push_back({static_cast<int>(i), l});
    }
    return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

}  // namespace

std::unique_ptr<TiCalPackage> TiCalPackage::CreateFromFile(const std::string& fileName, bool parse) {
    auto pkg = std::make_unique<TiCalPackage>();
    std::ifstream f(fileName, std::ios::binary);
    if (!f) {
        platform::showMessage(platform::MessageKind::Error, "File not Found: " + fileName);
        return pkg;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    pkg->lines_ = SplitLines(ss.str());
    if (parse) pkg->Parse();
    return pkg;
}

std::unique_ptr<TiCalPackage> TiCalPackage::CreateFromList(const std::vector<std::string>& lines, bool parse) {
    auto pkg = std::make_unique<TiCalPackage>();
    pkg->lines_ = lines;
    if (parse) pkg->Parse();
    return pkg;
}

std::unique_ptr<TiCalPackage> TiCalPackage::CreateFromText(const std::string& text, bool parse) {
    return CreateFromList(SplitLines(text), parse);
}

void TiCalPackage::Parse() {
    items_.clear();
    itemCount_ = 0;
    const auto logical = Unfold(lines_);

    // Zone definitions first: a VTIMEZONE may follow the events that use it.
    ZoneTable zones;
    {
        std::string tzid;
        Observance cur;
        bool inObservance = false;
        for (const auto& [n, line] : logical) {
            Property p;
            if (!ParseProperty(line, p)) continue;
            const std::string v = UpperCase(Trim(p.value));
            if (p.name == "BEGIN" && (v == "STANDARD" || v == "DAYLIGHT")) {
                inObservance = true;
                cur = Observance{};
            } else if (p.name == "END" && (v == "STANDARD" || v == "DAYLIGHT")) {
                if (inObservance && !tzid.empty()) zones[tzid].push_back(cur);
                inObservance = false;
            } else if (p.name == "END" && v == "VTIMEZONE") {
                tzid.clear();
            } else if (p.name == "TZID" && !inObservance) {
                tzid = Trim(p.value);
            } else if (inObservance) {
                try {
                    if (p.name == "TZOFFSETTO") cur.offsetTo = ParseOffset(p.value);
                    else if (p.name == "DTSTART") cur.start = DecodeDateTime(p.value, "", {});
                    else if (p.name == "RRULE") {
                        for (const auto& part : SplitString(UpperCase(p.value), ';')) {
                            if (StartsText("BYMONTH=", part)) cur.month = static_cast<int>(StrToIntDef(part.substr(8), 0));
                            if (StartsText("BYDAY=", part)) {
                                std::string day = part.substr(6);
                                static const char* names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
                                if (day.size() >= 2) {
                                    for (int w = 0; w < 7; ++w)
                                        if (day.substr(day.size() - 2) == names[w]) cur.weekday = w;
                                    cur.nth = static_cast<int>(StrToIntDef(day.substr(0, day.size() - 2), 1));
                                }
                            }
                        }
                    }
                } catch (const EScheduler&) {
                    // A zone we cannot read leaves its times floating.
                }
            }
        }
    }

    std::vector<std::string> stack;
    riCalItem* item = nullptr;
    std::string* continued = nullptr;  // a text value older files carry over raw lines
    for (const auto& [lineNo, line] : logical) {
        Property p;
        if (!ParseProperty(line, p)) {
            if (continued && !line.empty()) *continued += kLineBreak + line;
            continue;
        }
        continued = nullptr;
        const std::string upperValue = UpperCase(Trim(p.value));
        if (p.name == "BEGIN") {
            stack.push_back(upperValue);
            if (upperValue == "VEVENT") {
                auto it = std::make_shared<riCalItem>();
                items_.push_back({lineNo, it});
                item = it.get();
                ++itemCount_;
            }
            continue;
        }
        if (p.name == "END") {
            if (upperValue == "VCALENDAR") break;
            while (!stack.empty()) {
                const std::string top = stack.back();
                stack.pop_back();
                if (top == upperValue) break;
            }
            if (upperValue == "VEVENT" && item) {
                if (item->Finish < item->Start) item->Finish = item->Start + 0.0002;
                item = nullptr;
            }
            continue;
        }
        if (EndsText("CALNAME", p.name) && !Trim(p.value).empty()) {
            calName_ = Unescape(p.value);
            continue;
        }
        // Only the event's own properties: an alarm or zone inside keeps its own.
        if (!item || stack.empty() || stack.back() != "VEVENT") continue;
        const std::string& n = p.name;
        const std::string tzid = p.Param("TZID");
        if (n == "DTSTART") {
            item->StartText = p.value;
            item->Start = DecodeDateTime(p.value, tzid, zones);
        } else if (n == "DTEND") {
            item->FinishText = p.value;
            item->Finish = DecodeDateTime(p.value, tzid, zones);
        } else if (n == "DURATION") {
            TDateTime d;
            if (item->FinishText.empty() && ParseDuration(p.value, d)) item->Finish = item->Start + d;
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
            if (!Trim(p.value).empty()) item->LastModified = DecodeDateTime(p.value, tzid, zones);
        } else if (n == "UID") {
            item->Uid = p.value;
        } else if (n == "RRULE") {
            item->RRule = p.value;
        } else if (n == "DTSTAMP") {
            item->DtStampText = p.value;
            item->DtStamp = DecodeDateTime(p.value, tzid, zones);
        } else if (n == "ORGANIZER") {
            item->Organizer = p.rest;
        } else if (n == "CREATED") {
            item->CreatedText = p.value;
            item->Created = DecodeDateTime(p.value, tzid, zones);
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
}

// ---- writing -----------------------------------------------------------------

namespace {
std::string Escape(const std::string& v) {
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
    while (line.size() - pos > limit) {
        size_t cut = pos + limit;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out += line.substr(pos, cut - pos) + "\r\n ";
        pos = cut;
        limit = 74;
    }
    return out + line.substr(pos) + "\r\n";
}

std::string UtcStamp(TDateTime local) {
    const int64_t ms = ToMilliseconds(CurrentTimeZones().LocalToUtc(local)) / 1000 * 1000;
    const TDateTime utc = FromMilliseconds(ms);
    const DateParts d = DecodeDate(utc);
    const TimeParts t = DecodeTime(utc);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", d.year, d.month, d.day, t.hour,
                  t.minute, t.second);
    return buf;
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

std::string TiCalPackage::SaveToText(const std::vector<std::shared_ptr<riCalItem>>& items) {
    std::string out;
    out += Fold("BEGIN:VCALENDAR");
    out += Fold("CALSCALE:GREGORIAN");
    out += Fold("PRODID:-//Kellworth//Telvo");
    out += Fold("X-WR-CALNAME:MyCalendar");
    out += Fold("VERSION:2.0");
    const std::string stamp = UtcStamp(Now());
    for (const auto& item : items) {
        if (!item) continue;
        item->CalName = "MyCalendar";
        item->Classification = "PUBLIC";
        out += Fold("BEGIN:VEVENT");
        out += Fold("UID:" + Escape(item->Uid.empty() ? NewUid() : item->Uid));
        out += Fold("DTSTAMP:" + stamp);
        out += Fold("DTSTART:" + UtcStamp(item->Start));
        out += Fold("DTEND:" + UtcStamp(item->Finish));
        out += Fold("SUMMARY:" + Escape(item->Summary));
        out += Fold("CLASS:" + item->Classification);
        out += Fold("DESCRIPTION:" + Escape(item->Description));
        if (!item->Location.empty()) out += Fold("LOCATION:" + Escape(item->Location));
        if (item->LastModified != 0) out += Fold("LAST-MODIFIED:" + UtcStamp(item->LastModified));
        out += Fold("END:VEVENT");
    }
    out += Fold("END:VCALENDAR");
    return out;
}

void TiCalPackage::SaveToFile(const std::vector<std::shared_ptr<riCalItem>>& items,
                              const std::string& fileName) {
    platform::WriteFileAtomic(fileName, SaveToText(items));
}

riCalItem riCalItem::FromEvent(const TSchedulerEvent& e) {
    riCalItem item;
    item.Uid = e.ID().IsNullOrEmpty() ? std::string() : e.ID().ToString();
    item.Summary = e.Caption();
    item.Description = e.Message();
    item.Location = e.Location();
    item.Start = e.Start();
    item.Finish = e.Finish();
    return item;
}

}  // namespace telvo::calendar
