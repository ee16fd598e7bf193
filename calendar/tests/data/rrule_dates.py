#!/usr/bin/env python3
"""Dates of recurrence rules, for cross-checking the calendar's own walk.

Input (file named by argv[1]): one case a line, tab-separated:
name, dtstart (YYYY-MM-DDTHH:MM), rule (RFC 5545 RRULE value),
first day kept (YYYY-MM-DD), last day (YYYY-MM-DD), exdates (comma list or -).
Output: name, tab, the dates as YYYY-MM-DDTHH:MM joined by spaces.
"""
import sys
from datetime import datetime, date
from dateutil.rrule import rrulestr, rruleset


def parse(ts):
    return datetime.strptime(ts, "%Y-%m-%dT%H:%M")


for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if not line:
        continue
    name, start, rule, keep, last, ex = line.split("\t")
    dtstart = parse(start)
    rs = rruleset()
    rs.rrule(rrulestr(rule, dtstart=dtstart))
    if ex != "-":
        for x in ex.split(","):
            rs.exdate(parse(x))
    keep_day = date.fromisoformat(keep)
    last_day = date.fromisoformat(last)
    out = []
    for d in rs:
        if d.date() > last_day:
            break
        if d.date() >= keep_day:
            out.append(d.strftime("%Y-%m-%dT%H:%M"))
    print(name + "\t" + " ".join(out))
