#!/usr/bin/python3
"""The notifier's two measured jobs done with poplib and the email parser.

Usage: poplib_bench.py PORT USER PASSWORD quick|full KNOWN_UIDS_FILE
quick: UIDL, then TOP n 0 and header parsing for every identifier not in
the file (its first column). full: STAT, then LIST n, TOP n 0 and header parsing for every
message. Prints the seconds taken.
"""
import email.parser
import email.policy
import poplib
import sys
import time


def main():
    port, user, password, mode, known_file = sys.argv[1:6]
    known = set()
    if mode == "quick":
        # "uid<TAB>message id" lines; the identifier is what counts
        with open(known_file) as f:
            known = {line.split("\t", 1)[0].rstrip("\n") for line in f}
    parser = email.parser.BytesHeaderParser(policy=email.policy.default)
    start = time.perf_counter()
    pop = poplib.POP3("127.0.0.1", int(port), timeout=60)
    pop.user(user)
    pop.pass_(password)
    if mode == "quick":
        _, lines, _ = pop.uidl()
        wanted = []
        for line in lines:
            num, uid = line.decode().split(" ", 1)
            if uid not in known:
                wanted.append(int(num))
    else:
        count, _ = pop.stat()
        wanted = range(1, count + 1)
    for n in wanted:
        pop.list(n)
        _, lines, _ = pop.top(n, 0)
        msg = parser.parsebytes(b"\r\n".join(lines))
        (msg["From"], msg["Subject"], msg["Date"], msg["Message-ID"], msg["To"])
    pop.quit()
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
