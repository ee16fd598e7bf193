#!/usr/bin/env python3
"""UTC instants of wall times in named zones, by python3-dateutil.

argv[1]: a calendar file whose VTIMEZONEs define zones (read with
dateutil.tz.tzical); a TZID it does not define is looked up in the system's
zone database (dateutil.tz.gettz).
argv[2]: one case a line, tab-separated: name, TZID, wall time
(YYYYMMDDTHHMMSS), and an RRULE or "-". A rule is walked on the zone's wall
clock from that start (it must end: COUNT, or UNTIL in UTC).
Output: name, tab, the instants as YYYYMMDDTHHMMSSZ joined by spaces.
"""
import re
import sys
from datetime import datetime, timezone
from io import StringIO
from dateutil import tz
from dateutil.rrule import rrulestr

text = open(sys.argv[1], encoding="utf-8").read()
blocks = re.findall(r"BEGIN:VTIMEZONE.*?END:VTIMEZONE", text.replace("\r\n", "\n"), re.S)
own = tz.tzical(StringIO("\n".join(blocks))) if blocks else None


def zone(tzid):
    if own is not None and tzid in own.keys():
        return own.get(tzid)
    found = tz.gettz(tzid)
    if found is None:
        sys.exit("unknown zone " + tzid)
    return found


for line in open(sys.argv[2], encoding="utf-8"):
    line = line.rstrip("\n")
    if not line:
        continue
    name, tzid, wall, rule = line.split("\t")
    start = datetime.strptime(wall, "%Y%m%dT%H%M%S").replace(tzinfo=zone(tzid))
    starts = [start] if rule == "-" else list(rrulestr(rule, dtstart=start))
    print(name + "\t" + " ".join(s.astimezone(timezone.utc).strftime("%Y%m%dT%H%M%SZ") for s in starts))
