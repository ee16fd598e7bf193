#!/usr/bin/env python3
"""Expands every series of a calendar file with python3-icalendar and dateutil.

Prints one line per occurrence up to the year given as argv[2]: UID, tab,
start in UTC (YYYYMMDDTHHMMSSZ) or, for wall-clock times, as written
(YYYYMMDDTHHMMSS), sorted. A series is its RRULE from DTSTART, walked on the
wall clock of DTSTART's zone (as python3-icalendar gives it), less its
EXDATEs; an event with the series' UID and a RECURRENCE-ID replaces the
occurrence it names. With a zone name as argv[3], floating times are that
zone's wall clock (the reader's local time) and print in UTC too. Dates
(all-day events) print as written (YYYYMMDD): a day belongs to no zone.
"""
import sys
from datetime import date, datetime, time, timezone
from zoneinfo import ZoneInfo
from dateutil.rrule import rrulestr
from icalendar import Calendar

cal = Calendar.from_ical(open(sys.argv[1], "rb").read())
last_year = int(sys.argv[2])
local = ZoneInfo(sys.argv[3]) if len(sys.argv) > 3 else None


def is_date(v):
    return isinstance(v, date) and not isinstance(v, datetime)


def utc(dt):
    if is_date(dt):
        return dt
    if dt.tzinfo is None:
        if local is None:
            return dt
        dt = dt.replace(tzinfo=local)
    return dt.astimezone(timezone.utc)


def text(dt):
    if is_date(dt):
        return dt.strftime("%Y%m%d")
    return dt.strftime("%Y%m%dT%H%M%S") + ("" if dt.tzinfo is None else "Z")


def dates_of(prop):
    if prop is None:
        return []
    props = prop if isinstance(prop, list) else [prop]
    return [utc(d.dt) for p in props for d in p.dts]


def walk(comp):
    """The series' starts: the rule walked on its zone's wall clock."""
    dtstart = comp.get("DTSTART").dt
    rule = comp.get("RRULE")
    limit = datetime(last_year, 12, 31, 23, 59, 59)
    if is_date(dtstart):
        if rule is None:
            return [dtstart]
        first = datetime.combine(dtstart, time())
        excluded = set(dates_of(comp.get("EXDATE")))
        days = (w.date() for w in rrulestr(rule.to_ical().decode(), dtstart=first).between(first, limit, inc=True))
        return [d for d in days if d not in excluded]
    tz = dtstart.tzinfo or local

    def aware(wall):
        if tz is None:
            return wall
        return tz.localize(wall) if hasattr(tz, "localize") else wall.replace(tzinfo=tz)

    wall_start = dtstart.replace(tzinfo=None)
    if rule is None:
        return [utc(dtstart)]
    if tz is not None and "UNTIL" in rule:
        rule["UNTIL"] = [u.astimezone(tz).replace(tzinfo=None) for u in rule["UNTIL"]]
    walls = rrulestr(rule.to_ical().decode(), dtstart=wall_start)
    excluded = set(dates_of(comp.get("EXDATE")))
    return [s for s in (utc(aware(w)) for w in walls.between(wall_start, limit, inc=True)) if s not in excluded]


series, changes = {}, {}
for comp in cal.walk("VEVENT"):
    uid = str(comp.get("UID"))
    if comp.get("RECURRENCE-ID") is not None:
        changes.setdefault(uid, []).append((utc(comp.get("RECURRENCE-ID").dt), utc(comp.get("DTSTART").dt)))
    else:
        series[uid] = comp

out = []
for uid, comp in series.items():
    starts = walk(comp)
    for original, moved in changes.get(uid, []):
        if original in starts:
            starts.remove(original)
        starts.append(moved)
    out += [uid + "\t" + text(s) for s in starts]
for line in sorted(out):
    print(line)
