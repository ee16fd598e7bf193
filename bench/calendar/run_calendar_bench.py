#!/usr/bin/env python3
"""Runs calendar_bench and python3-dateutil's rrule on the same 10,000
series over one and ten years; checks that both produce the same dates
(count and checksum) and prints the speed ratio.

Usage: run_calendar_bench.py path/to/calendar_bench
"""
import subprocess
import sys
import time
from datetime import datetime, timedelta

from dateutil.rrule import rrulestr

EPOCH = datetime(1899, 12, 30)
DAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"]


def series_rule(i):
    """The same series as MakeSeries() in calendar_bench.cpp."""
    origin = datetime(2026, 1, 1)
    k = i % 6
    if k == 0:
        rule = "FREQ=DAILY;INTERVAL=%d" % (i % 3 + 1)
    elif k == 1:
        rule = "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR"
    elif k == 2:
        days = (i * 37) % 127 + 1
        names = [DAYS[b] for b in range(7) if days & (1 << b)]
        first = min(b for b in range(7) if days & (1 << b))
        origin = datetime(2026, 1, 4) + timedelta(days=first)
        rule = "FREQ=WEEKLY;INTERVAL=%d;WKST=SU;BYDAY=%s" % (i % 2 + 1, ",".join(names))
    elif k == 3:
        day = i % 28 + 1
        origin = datetime(2026, 1, day)
        rule = "FREQ=MONTHLY;INTERVAL=%d;BYMONTHDAY=%d" % (i % 3 + 1, day)
    elif k == 4:
        rule = "FREQ=MONTHLY;BYDAY=+%d%s" % (i % 4 + 1, DAYS[i % 7])
    else:
        rule = "FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d" % (i % 12 + 1, i % 28 + 1)
    start = origin + timedelta(minutes=9 * 60 + (i % 8) * 30)
    return rrulestr(rule, dtstart=start)


def dateutil_run(years):
    end = datetime(2025 + years, 12, 31, 23, 59, 59)
    count = checksum = 0
    t0 = time.perf_counter()
    for i in range(10000):
        for d in series_rule(i):
            if d > end:
                break
            count += 1
            delta = d - EPOCH
            checksum += delta.days * 1440 + delta.seconds // 60
    return (time.perf_counter() - t0) * 1000, count, checksum


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    ours = {}
    for line in out.splitlines():
        years, ms, count, checksum = line.split("\t")
        ours[int(years)] = (float(ms), int(count), int(checksum))
    ok = True
    for years in (1, 10):
        ms, count, checksum = ours[years]
        pms, pcount, pchecksum = dateutil_run(years)
        same = (count, checksum) == (pcount, pchecksum)
        ok = ok and same
        print("%2d year(s): %d occurrences, ours %.1f ms, dateutil %.1f ms, %.0fx, same dates: %s"
              % (years, count, ms, pms, pms / ms, "yes" if same else "NO (%d)" % pcount))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
