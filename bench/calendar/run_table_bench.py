#!/usr/bin/env python3
"""Writes a 100,000-record demo "events" table, times calendar_table_bench
opening it into the table-bound event store (median of three processes, each
timed inside itself), then python3-dbf reading every field of every record
of the same table (three runs in this process, median), and prints the
ratio.

Usage: run_table_bench.py path/to/calendar_table_bench [COUNT]
"""
import shutil
import subprocess
import sys
import tempfile
import time

import dbf


def python_read(path):
    t0 = time.perf_counter()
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
    return (time.perf_counter() - t0) * 1000, records


def main():
    bench = sys.argv[1]
    count = sys.argv[2] if len(sys.argv) > 2 else "100000"
    folder = tempfile.mkdtemp(prefix="telvo-table-bench-")
    try:
        subprocess.run([bench, "make", folder, count], check=True)
        ours_runs, theirs_runs = [], []
        for _ in range(3):
            out = subprocess.run([bench, "open", folder], check=True, capture_output=True,
                                 text=True).stdout
            values = dict(line.split() for line in out.splitlines())
            ours_runs.append(float(values["open_ms"]))
            ms, records = python_read(folder + "/events.dbf")
            theirs_runs.append(ms)
            if records != int(values["events"]):
                sys.exit("record counts differ: %s vs %d" % (values["events"], records))
        ours = sorted(ours_runs)[1]
        theirs = sorted(theirs_runs)[1]
        print("records %d: ours %.0f ms, python3-dbf %.0f ms, %.1fx" %
              (records, ours, theirs, theirs / ours))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
