#!/usr/bin/env python3
"""Parses a calendar file with python3-icalendar and prints what it read.

One line per event: UID, SUMMARY, DESCRIPTION, LOCATION, DTSTART and DTEND
in UTC, joined by tabs (line breaks in values shown as \\n); then a line
"errors N" with the number of problems the parser noted.
"""
import sys
from datetime import timezone
from icalendar import Calendar

data = open(sys.argv[1], "rb").read()
cal = Calendar.from_ical(data)
errors = list(getattr(cal, "errors", []))
for comp in cal.walk():
    errors.extend(getattr(comp, "errors", []))
    if comp.name != "VEVENT":
        continue
    for required in ("UID", "DTSTAMP", "DTSTART"):
        if required not in comp:
            errors.append("missing " + required)
    def text(key):
        return str(comp.get(key, "")).replace("\r\n", "\\n").replace("\n", "\\n")
    def utc(key):
        v = comp.get(key)
        if v is None:
            return ""
        if isinstance(v, list):  # given twice: both kept, the first first
            v = v[0]
        dt = v.dt
        if dt.tzinfo is None:
            errors.append(key + " is not UTC")
            return dt.strftime("%Y%m%dT%H%M%S")
        return dt.astimezone(timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    print("\t".join([text("UID"), text("SUMMARY"), text("DESCRIPTION"), text("LOCATION"),
                     utc("DTSTART"), utc("DTEND")]))
for line in data.split(b"\r\n"):
    if len(line) > 75:
        errors.append("line longer than 75 octets")
print("errors %d" % len(errors))
for e in errors:
    print(e, file=sys.stderr)
