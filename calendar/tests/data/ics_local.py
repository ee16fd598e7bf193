#!/usr/bin/env python3
"""Every occurrence of a calendar file on a reader's local clock.

Usage: ics_local.py FILE ZONE. Prints one line per occurrence, sorted:
SUMMARY, tab, start, tab, finish, as YYYY-MM-DDTHH:MM in the zone ZONE,
seconds dropped. UTC times are moved to ZONE, times with a TZID are read on
that zone's clock by zoneinfo, floating times are ZONE's wall clock. A date runs from its midnight to the
midnight its DTEND names (the next one without DTEND). A series is its RRULE
(COUNT or UNTIL) walked on its start's clock by dateutil, less its EXDATEs; an
event with the series' UID and a RECURRENCE-ID replaces the occurrence it
names. Every occurrence lasts as long as its first. The last line is
"earliest", tab, the earliest DTSTART of an event that is not a changed
occurrence.
"""
import re
import sys
from datetime import date, datetime, time, timedelta, timezone
from zoneinfo import ZoneInfo
from dateutil.rrule import rrulestr
from icalendar import Calendar

# icalendar places a TZID's time with pytz, which refuses year 1: the zone
# goes into a parameter of our own and is applied with zoneinfo here.
cal = Calendar.from_ical(re.sub(rb";TZID=", b";X-ZONE=", open(sys.argv[1], "rb").read()))
local = ZoneInfo(sys.argv[2])


def is_date(v):
    return isinstance(v, date) and not isinstance(v, datetime)


def read(prop):
    """The value as a date, or as an aware time on its own clock."""
    v = prop.dt
    if is_date(v):
        return v
    return aware(v, prop.params)


def aware(v, params):
    tzid = params.get("X-ZONE")
    if tzid:
        return v.replace(tzinfo=ZoneInfo(str(tzid)))
    if v.tzinfo is None:
        return v.replace(tzinfo=local)
    return v.astimezone(timezone.utc)


def on_local(v):
    if is_date(v):
        return datetime.combine(v, time())
    return v.astimezone(local).replace(tzinfo=None)


def stamp(v):
    v = on_local(v)
    return "%04d-%02d-%02dT%02d:%02d" % (v.year, v.month, v.day, v.hour, v.minute)


def starts(comp, start):
    rule = comp.get("RRULE")
    if rule is None:
        return [start]
    if is_date(start):
        first = datetime.combine(start, time())
        return [w.date() for w in rrulestr(rule.to_ical().decode(), dtstart=first)]
    # The rule walks the start's own clock, UNTIL too.
    zone = start.tzinfo
    if "UNTIL" in rule:
        rule["UNTIL"] = [aware(u, {}).astimezone(zone).replace(tzinfo=None) for u in rule["UNTIL"]]
    walls = rrulestr(rule.to_ical().decode(), dtstart=start.replace(tzinfo=None))
    return [w.replace(tzinfo=zone) for w in walls]


def same(a, b):
    if is_date(a) or is_date(b):
        return a == b
    return a.astimezone(timezone.utc) == b.astimezone(timezone.utc)


series, changes = {}, {}
for comp in cal.walk("VEVENT"):
    uid = str(comp.get("UID"))
    if comp.get("RECURRENCE-ID") is not None:
        changes.setdefault(uid, []).append(comp)
    else:
        series[uid] = comp


def length_of(comp, start):
    end = comp.get("DTEND")
    if end is not None:
        return read(end) - start
    return timedelta(days=1) if is_date(start) else timedelta(0)


out, earliest = [], None
for uid, comp in series.items():
    start = read(comp.get("DTSTART"))
    summary = str(comp.get("SUMMARY"))
    length = length_of(comp, start)
    exdates = comp.get("EXDATE") or []
    exdates = exdates if isinstance(exdates, list) else [exdates]
    excluded = [d.dt if is_date(d.dt) else aware(d.dt, p.params) for p in exdates for d in p.dts]
    first = on_local(start)
    earliest = first if earliest is None else min(earliest, first)
    for s in starts(comp, start):
        if any(same(s, x) for x in excluded):
            continue
        moved = [c for c in changes.get(uid, []) if same(read(c.get("RECURRENCE-ID")), s)]
        if moved:
            c = moved[0]
            cs = read(c.get("DTSTART"))
            out.append("%s\t%s\t%s" % (str(c.get("SUMMARY")), stamp(cs), stamp(cs + length_of(c, cs))))
        else:
            out.append("%s\t%s\t%s" % (summary, stamp(s), stamp(s + length)))
for line in sorted(out):
    print(line)
print("earliest\t%04d-%02d-%02dT%02d:%02d" % (earliest.year, earliest.month, earliest.day, earliest.hour,
                                                earliest.minute))
