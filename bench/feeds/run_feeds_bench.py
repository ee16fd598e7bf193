#!/usr/bin/python3
"""Feeds parse-and-page benchmark against python3-feedparser.

Writes a 5 MiB RSS 2.0 feed of 5,000 items, times feeds_bench on it (best
of several runs, and its peak memory in a run of its own), then times
feedparser.parse on the same file. Usage:
    /usr/bin/python3 bench/feeds/run_feeds_bench.py BUILD_DIR
(BUILD_DIR from `make bench`: build-bench).
"""
import os
import subprocess
import sys
import tempfile
import time

ITEMS = 5000
TARGET = 5 * 1024 * 1024


def make_feed(path):
    filler = ("<p>Paragraph with <a href=\"https://example.com/x\">a link</a> and some "
              "ordinary words to make the item look like a real post.</p>")
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'xmlns:content="http://purl.org/rss/1.0/modules/content/">\n<channel>\n'
            '<title>Bench Feed</title><link>https://example.com/</link>'
            '<description>Five thousand items</description><language>en-us</language>\n')
    per_item = (TARGET - len(head)) // ITEMS
    parts = [head]
    for i in range(ITEMS):
        item = ('<item><title>Item %d: a headline &amp; more</title>'
                '<link>https://example.com/items/%d?ref=rss&amp;x=1</link>'
                '<dc:creator><![CDATA[Writer %d]]></dc:creator>'
                '<pubDate>Fri, 05 Jan 2024 10:%02d:%02d +0000</pubDate>'
                '<category><![CDATA[News]]></category><category><![CDATA[Bench]]></category>'
                '<guid isPermaLink="false">https://example.com/?p=%d</guid>'
                '<description><![CDATA[' % (i, i, i % 50, i % 60, i % 60, i))
        tail = ']]></description></item>\n'
        room = per_item - len(item) - len(tail)
        body = (filler * (room // len(filler) + 1))[:max(room, 0)]
        parts.append(item + body + tail)
    parts.append('</channel>\n</rss>\n')
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(parts))


def peak_kib_of(cmd):
    # The program reports its own peak: a child's rusage would also count
    # the Python process it was forked from.
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return int(out.split("peak ")[1].split()[0])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    bench = os.path.join(build, "bench", "feeds_bench")
    with tempfile.TemporaryDirectory() as tmp:
        feed = os.path.join(tmp, "bench.xml")
        make_feed(feed)
        size = os.path.getsize(feed)
        out = subprocess.run([bench, feed, "10"], check=True, capture_output=True, text=True).stdout
        ours_ms = float(out.split()[0])
        peak_kib = peak_kib_of([bench, feed, "1"])

        import feedparser
        best = None
        for _ in range(3):
            start = time.perf_counter()
            parsed = feedparser.parse(feed)
            elapsed = (time.perf_counter() - start) * 1000
            best = elapsed if best is None else min(best, elapsed)
        assert len(parsed.entries) == ITEMS, len(parsed.entries)

    print("feed: %.2f MiB, %d items" % (size / 1048576, ITEMS))
    print("feeds_bench (parse + page): %.1f ms (%s)" % (ours_ms, out.strip()))
    print("feedparser %s (parse): %.1f ms" % (feedparser.__version__, best))
    print("ratio: %.1fx faster" % (best / ours_ms))
    print("peak memory: %.1f MiB = %.2f x file size" % (peak_kib / 1024, peak_kib * 1024 / size))


if __name__ == "__main__":
    main()
