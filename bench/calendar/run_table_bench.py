#!/usr/bin/env python3
"""Writes a 100,000-record demo "events" table, then, RUNS times in turn,
opens it into the table-bound event store (calendar_table_bench, a fresh
process) and reads every field of every record with python3-dbf (a fresh
/usr/bin/python3 process). Each side is timed inside its own process, so
neither pays for starting up; each reports its CPU time and peak resident
memory. Pairs
run back to back so a shared machine's load falls on both alike; medians,
the ratio of each pair and the load average before and after are printed.

Usage: run_table_bench.py path/to/calendar_table_bench [COUNT [RUNS]]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def dbf_read(path):
    import dbf

    t0 = time.perf_counter()
    c0 = time.process_time()
    table = dbf.Table(path)
    table.open()
    names = table.field_names
    records = 0
    for record in table:
        if dbf.is_deleted(record):
            continue
        for name in names:
            record[name]
        records += 1
    table.close()
    ms = (time.perf_counter() - t0) * 1000
    cpu_ms = (time.process_time() - c0) * 1000
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("events %d\nopen_ms %.1f\ncpu_ms %.1f\npeak_kb %d" % (records, ms, cpu_ms, peak_kb))


def run(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines())}


def load():
    return "%.1f" % os.getloadavg()[0]


def main():
    bench = sys.argv[1]
    count = sys.argv[2] if len(sys.argv) > 2 else "100000"
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    folder = tempfile.mkdtemp(prefix="telvo-table-bench-")
    try:
        subprocess.run([bench, "make", folder, count], check=True)
        table = os.path.join(folder, "events.dbf")
        loads = [load()]
        ours, theirs, ratios = [], [], []
        for _ in range(runs):
            a = run([bench, "open", folder])
            b = run(["/usr/bin/python3", __file__, "--dbf", table])
            if a["events"] != b["events"]:
                sys.exit("record counts differ: %d vs %d" % (a["events"], b["events"]))
            ours.append(a)
            theirs.append(b)
            ratios.append(b["open_ms"] / a["open_ms"])
            print("  ours %.0f ms (CPU %.0f ms, %.0f MB), python3-dbf %.0f ms (CPU %.0f ms, %.0f MB), %.1fx" %
                  (a["open_ms"], a["cpu_ms"], a["peak_kb"] / 1024, b["open_ms"], b["cpu_ms"],
                   b["peak_kb"] / 1024, ratios[-1]))
        loads.append(load())

        def median(rows, key):
            return statistics.median(r[key] for r in rows)

        print("records %d, load %s -> %s: ours %.0f ms (CPU %.0f ms) and %.0f MB peak, python3-dbf "
              "%.0f ms (CPU %.0f ms) and %.0f MB peak; %.1fx, CPU %.1fx (medians of %d pairs; pairs "
              "%.1f-%.1fx)" %
              (ours[0]["events"], loads[0], loads[1], median(ours, "open_ms"), median(ours, "cpu_ms"),
               median(ours, "peak_kb") / 1024, median(theirs, "open_ms"), median(theirs, "cpu_ms"),
               median(theirs, "peak_kb") / 1024, median(theirs, "open_ms") / median(ours, "open_ms"),
               median(theirs, "cpu_ms") / median(ours, "cpu_ms"), runs, min(ratios), max(ratios)))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--dbf":
        dbf_read(sys.argv[2])
    else:
        main()
