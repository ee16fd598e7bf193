#!/usr/bin/env python3
"""Writes a 5,000-event calendar file (series with EXDATEs, TZIDs, alarms),
then, RUNS times in turn, imports it into the table-bound event store until
the "events" table is written (calendar_import_bench, a fresh process, into a
fresh table) and parses and walks it with python3-icalendar (a fresh
/usr/bin/python3 process: every VEVENT's DTSTART, DTEND, SUMMARY,
DESCRIPTION, LOCATION, RRULE and EXDATE read as values). Each side is timed
inside its own process; pairs run back to back; medians, each pair's ratio
and the load average before and after are printed.

With --former FORMER (the same driver built from an earlier commit), each
round runs that one too, first, so the change and the peer are measured in
the same rounds.

Usage: run_import_bench.py path/to/calendar_import_bench [COUNT [RUNS]] [--former FORMER]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def ical_walk(path):
    from icalendar import Calendar

    t0 = time.perf_counter()
    c0 = time.process_time()
    cal = Calendar.from_ical(open(path, "rb").read())
    events = 0
    for comp in cal.walk("VEVENT"):
        comp.get("DTSTART").dt
        end = comp.get("DTEND")
        if end is not None:
            end.dt
        str(comp.get("SUMMARY"))
        str(comp.get("DESCRIPTION"))
        str(comp.get("LOCATION"))
        rule = comp.get("RRULE")
        if rule is not None:
            rule.to_ical()
        ex = comp.get("EXDATE")
        if ex is not None:
            for e in ex if isinstance(ex, list) else [ex]:
                [d.dt for d in e.dts]
        events += 1
    ms = (time.perf_counter() - t0) * 1000
    cpu_ms = (time.process_time() - c0) * 1000
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("events %d\nopen_ms %.1f\ncpu_ms %.1f\npeak_kb %d" % (events, ms, cpu_ms, peak_kb))


def run(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines())}


def imported(bench, ics, folder, name):
    table = os.path.join(folder, name)
    os.mkdir(table)
    try:
        return run([bench, "import", ics, table])
    finally:
        shutil.rmtree(table)


def load():
    return "%.1f" % os.getloadavg()[0]


def main():
    args = sys.argv[1:]
    former = None
    if "--former" in args:
        at = args.index("--former")
        former = args[at + 1]
        del args[at:at + 2]
    bench = args[0]
    count = args[1] if len(args) > 1 else "5000"
    runs = int(args[2]) if len(args) > 2 else 5
    folder = tempfile.mkdtemp(prefix="telvo-import-bench-")
    try:
        ics = os.path.join(folder, "bench.ics")
        subprocess.run([bench, "make", ics, count], check=True)
        print("file %.1f KiB, load %s" % (os.path.getsize(ics) / 1024, load()))
        ours, theirs, formers = [], [], []
        for i in range(runs):
            if former:
                formers.append(imported(former, ics, folder, "f%d" % i))
            ours.append(imported(bench, ics, folder, "t%d" % i))
            theirs.append(run(["/usr/bin/python3", __file__, "--walk", ics]))
            line = "pair %d: ours %.1f ms (CPU %.1f, peak %.1f MB), python3-icalendar %.1f ms (CPU %.1f): %.1fx" % (
                i + 1, ours[-1]["open_ms"], ours[-1]["cpu_ms"], ours[-1]["peak_kb"] / 1024, theirs[-1]["open_ms"],
                theirs[-1]["cpu_ms"], theirs[-1]["open_ms"] / ours[-1]["open_ms"])
            if former:
                line += "; former %.1f ms (CPU %.1f, peak %.1f MB)" % (
                    formers[-1]["open_ms"], formers[-1]["cpu_ms"], formers[-1]["peak_kb"] / 1024)
            print(line, flush=True)
        med = lambda rows, k: statistics.median(r[k] for r in rows)
        print("events: ours %d, python3-icalendar %d" % (ours[0]["events"], theirs[0]["events"]))
        print("median: ours %.1f ms (CPU %.1f ms, peak %.1f MB) vs python3-icalendar %.1f ms (CPU %.1f ms, peak %.1f MB): %.1fx"
              % (med(ours, "open_ms"), med(ours, "cpu_ms"), med(ours, "peak_kb") / 1024, med(theirs, "open_ms"),
                 med(theirs, "cpu_ms"), med(theirs, "peak_kb") / 1024, med(theirs, "open_ms") / med(ours, "open_ms")))
        if former:
            print("former: %.1f ms (CPU %.1f ms, peak %.1f MB): %.1fx of the peer's time"
                  % (med(formers, "open_ms"), med(formers, "cpu_ms"), med(formers, "peak_kb") / 1024,
                     med(formers, "open_ms") / med(theirs, "open_ms")))
        print("load after %s" % load())
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--walk":
        ical_walk(sys.argv[2])
    else:
        main()
