#!/usr/bin/env python3
"""Expands every series of a calendar file with python3-icalendar and dateutil.

Prints one line per occurrence up to the year given as argv[2]: UID, tab,
start in UTC (YYYYMMDDTHHMMSSZ) or, for wall-clock times, as written
(YYYYMMDDTHHMMSS), sorted. A series is its RRULE from DTSTART
less its EXDATEs; an event with the series' UID and a RECURRENCE-ID replaces
the occurrence it names.
"""
import sys
from datetime import datetime, timezone
from dateutil.rrule import rrulestr, rruleset
from icalendar import Calendar

cal = Calendar.from_ical(open(sys.argv[1], "rb").read())
last_year = int(sys.argv[2])


def utc(dt):
    return dt if dt.tzinfo is None else dt.astimezone(timezone.utc)


def text(dt):
    return dt.strftime("%Y%m%dT%H%M%S") + ("" if dt.tzinfo is None else "Z")


def dates_of(prop):
    if prop is None:
        return []
    props = prop if isinstance(prop, list) else [prop]
    return [utc(d.dt) for p in props for d in p.dts]


series, changes = {}, {}
for comp in cal.walk("VEVENT"):
    uid = str(comp.get("UID"))
    if comp.get("RECURRENCE-ID") is not None:
        changes.setdefault(uid, []).append((utc(comp.get("RECURRENCE-ID").dt), utc(comp.get("DTSTART").dt)))
    else:
        series[uid] = comp

out = []
for uid, comp in series.items():
    start = utc(comp.get("DTSTART").dt)
    rule = comp.get("RRULE")
    if rule is None:
        starts = [start]
    else:
        rs = rruleset()
        rs.rrule(rrulestr(rule.to_ical().decode(), dtstart=start))
        for x in dates_of(comp.get("EXDATE")):
            rs.exdate(x)
        limit = datetime(last_year, 12, 31, 23, 59, 59, tzinfo=start.tzinfo)
        starts = list(rs.between(start, limit, inc=True))
    for original, moved in changes.get(uid, []):
        if original in starts:
            starts.remove(original)
        starts.append(moved)
    out += [uid + "\t" + text(s) for s in starts]
for line in sorted(out):
    print(line)
