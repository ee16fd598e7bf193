#!/usr/bin/python3
"""Contacts benchmark against python3-vobject.

Writes one vCard 3.0 file of 5,000 contacts in the shapes address books
write (folded lines, escapes, several numbers, addresses, notes, non-ASCII
names), times contacts_bench on it (import into "addrbook" and export of
every row, best of several runs), then has vobject read the same file and
write every card again. Usage:
    /usr/bin/python3 bench/contacts/run_contacts_bench.py BUILD_DIR
(BUILD_DIR from `make bench`: build-bench).
"""
import os
import subprocess
import sys
import tempfile
import time

CARDS = 5000
RUNS = 5

GIVEN = ["Ann", "Bo", "Cy", "J\u00fcrgen", "Ren\u00e9e", "\u0141ukasz", "Zo\u00eb", "Ingrid"]
FAMILY = ["Lee", "Berg", "Cole", "M\u00fcller", "Dubois", "Nowak", "Smith", "\u00c5berg"]


def fold(line):
    # 75 octets a line, continuation lines start with a blank.
    data = line.encode("utf-8")
    out, start, width = [], 0, 75
    while start < len(data):
        end = min(start + width, len(data))
        while end < len(data) and (data[end] & 0xC0) == 0x80:
            end -= 1
        out.append(data[start:end].decode("utf-8"))
        start, width = end, 74
    return "\r\n ".join(out)


def card(i):
    g, f = GIVEN[i % len(GIVEN)], FAMILY[(i // 8) % len(FAMILY)] + str(i)
    lines = [
        "BEGIN:VCARD", "VERSION:3.0",
        "N:%s;%s;;%s;" % (f, g, "Dr." if i % 7 == 0 else ""),
        "FN:%s%s %s" % ("Dr. " if i % 7 == 0 else "", g, f),
        "ORG:Company %d\\, Ltd;Sales" % (i % 300),
        "TITLE:Manager of accounts",
        "EMAIL;TYPE=INTERNET,PREF:%s.%s@example.org" % (g.lower().encode("ascii", "ignore").decode(), i),
        "EMAIL;TYPE=INTERNET:home%d@example.net" % i,
        "TEL;TYPE=WORK,VOICE:+44 20 7946 %04d" % (i % 10000),
        "TEL;TYPE=HOME,VOICE:+44 161 496 %04d" % ((i * 7) % 10000),
        "TEL;TYPE=CELL:+44 7700 9%05d" % i,
        "ADR;TYPE=WORK:;Floor %d;%d High Street;London;;EC1A 1BB;United Kingdom" % (i % 20, i),
        "ADR;TYPE=HOME:;;%d Station Road;Manchester;Greater Manchester;M1 1AA;United Kingdom" % i,
        "URL:https://example.org/people/%d" % i,
        "BDAY:19%02d-%02d-%02d" % (50 + i % 50, 1 + i % 12, 1 + i % 28),
        "NOTE:Met at the fair in %d\\; prefers e-mail\\, not calls.\\nSecond line of the note for card %d." % (
            2000 + i % 25, i),
        "END:VCARD",
    ]
    return "".join(fold(l) + "\r\n" for l in lines)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    bench = os.path.join(build, "bench", "contacts_bench")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "contacts.vcf")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("".join(card(i) for i in range(CARDS)))
        size = os.path.getsize(path)
        out = subprocess.run([bench, path, str(RUNS)], check=True, capture_output=True, text=True).stdout
        fields = out.split()
        ours_import, ours_export = float(fields[1]), float(fields[4])
        assert "%d read, 0 failed, %d written" % (CARDS, CARDS) in out, out

        import vobject
        with open(path, encoding="utf-8") as f:
            text = f.read()
        best_read = best_write = None
        for _ in range(3):
            start = time.perf_counter()
            cards = list(vobject.readComponents(text))
            read_ms = (time.perf_counter() - start) * 1000
            start = time.perf_counter()
            written = "".join(c.serialize() for c in cards)
            write_ms = (time.perf_counter() - start) * 1000
            best_read = read_ms if best_read is None else min(best_read, read_ms)
            best_write = write_ms if best_write is None else min(best_write, write_ms)
        assert len(cards) == CARDS and written.count("BEGIN:VCARD") == CARDS

    ours = ours_import + ours_export
    theirs = best_read + best_write
    print("file: %.2f MiB, %d cards" % (size / 1048576, CARDS))
    print("contacts_bench: import %.1f ms, export %.1f ms (%s)" % (ours_import, ours_export, out.strip()))
    from importlib.metadata import version
    print("vobject %s: read %.1f ms, write %.1f ms" % (version("vobject"), best_read, best_write))
    print("ratio: import %.1fx, export %.1fx, both %.1fx faster" % (
        best_read / ours_import, best_write / ours_export, theirs / ours))


if __name__ == "__main__":
    main()
