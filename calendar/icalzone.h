#pragma once
// Zones of calendar files. A VTIMEZONE becomes a zone of its own, read in
// every form RFC 5545 allows: any number of STANDARD and DAYLIGHT blocks,
// each with its DTSTART, RRULEs (yearly or monthly; UNTIL or COUNT; BYMONTH,
// BYMONTHDAY, BYYEARDAY, BYDAY, BYSETPOS, BYHOUR, BYMINUTE, BYSECOND) and
// RDATE lists. A writer takes the VTIMEZONE of a zone from here too.
//
// Times here are milliseconds on the stored scale (days since 1899-12-30),
// either on a zone's wall clock or in UTC.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/datetime.h"

namespace telvo::calendar {

// A DATE or DATE-TIME value as written.
struct IcalStamp {
    int64_t wallMs = 0;  // as written: on its zone's wall clock, or UTC
    bool dateOnly = false;
    bool utc = false;  // ends in Z
};
// false for a value that is no valid date or date-time.
bool ReadIcalStamp(const std::string& raw, IcalStamp& out);
// +HHMM[SS] or -HHMM[SS] in seconds; false for anything else.
bool ReadIcalOffset(const std::string& raw, int32_t& seconds);

// One STANDARD or DAYLIGHT block as read.
struct ZoneObservance {
    bool daylight = false;
    bool hasStart = false, hasFrom = false, hasTo = false;
    IcalStamp start;  // DTSTART: the first onset, on the clock before it
    int32_t offsetFrom = 0, offsetTo = 0;  // seconds
    std::string name;                      // TZNAME
    std::vector<std::string> rules;        // RRULE values
    std::vector<IcalStamp> dates;          // RDATE values (a period by its start)
};

// The zone a VTIMEZONE defines; nullptr when a block has no DTSTART or
// TZOFFSETTO, or a rule this reader cannot follow.
std::shared_ptr<const TimeZone> MakeFileZone(const std::string& tzid, const std::vector<ZoneObservance>& blocks);

// The VTIMEZONE of a zone that holds for times from fromUtcMs on: lines
// without line ends, not folded. Empty for a zone without a name or rules.
std::vector<std::string> VTimeZoneLines(const TimeZone& zone, int64_t fromUtcMs);

// Whether two zones keep one set of rules: one zone, two of the zone
// database by one name, or two definitions from files that read alike.
bool SameZoneRules(const TimeZone& a, const TimeZone& b);

// Between a zone's wall clock and UTC.
int64_t ZoneWallToUtcMs(const TimeZone& zone, int64_t wallMs);
int64_t UtcToZoneWallMs(const TimeZone& zone, int64_t utcMs);

}  // namespace telvo::calendar
