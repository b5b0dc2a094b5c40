#!/usr/bin/env python3
"""Memory follows what the input delivers, not the counts it claims.

Usage: memory.py PROGRAM    (about 2 s)
Each tiny input in HUGE claims a huge n, m or count and then ends: the program must
fail at once with its one-line error. Each in SPARSE is complete but has a universe of
billions with few elements in it: the program must give its verdict. Either way its peak
resident size (VmHWM, read while its last write waits) stays within LIMIT_MB of what an
empty instance takes; without /proc/PID/syscall only the outputs are checked, and the skip
is printed. The trace takes no memory of its own: a traced list peaks where its reading does.
Running out of memory is also an error line and status 1, not a crash.
"""
import os
import sys

import watch

LIMIT_MB = 32
TRACE_MB = 4  # what a traced list of about 36 MB may take beyond storing it; a copy takes 36

HUGE = [
    ("huge n", "2000000000 1", "laminar: input ends before the count of set 1\n"),
    ("huge count", "1 1\n2000000000 1", "laminar: input ends before element 2 of set 1\n"),
    ("huge m", "1 2000000000\n1", "laminar: input ends before element 1 of set 1\n"),
    ("huge n and count", "2000000000 2000000000\n2000000000 5", "laminar: input ends before element 2 of set 1\n"),
]

# The owner table follows the elements that occur, so a huge m alone costs nothing.
SPARSE = [
    ("largest m, no sets", "0 2147483647", "NO\n"),
    ("huge m, one element", "1 2000000000\n1 1\n", "NO\n"),
]


def run(prog, stdin, last):
    """Returns (status, stdout, stderr, peak resident MB or None) of one run whose last write
    goes to descriptor last."""
    got = watch.held([prog], stdin.encode(), last)
    return got["status"], got["out"].decode(errors="replace"), got["err"].decode(errors="replace"), got["peak"]


def within(mb, base):  # an unmeasured peak passes only where it cannot be measured
    return mb - base < LIMIT_MB if None not in (mb, base) else bool(watch.missing())


def show(mb):
    return "peak not measured" if mb is None else f"{mb:.1f} MB"


def main():
    prog = sys.argv[1]
    failed = 0
    if reason := watch.missing():
        print(f"skip peak memory: {reason}")
    status, out, _, base = run(prog, "0 0\n", 1)
    assert (status, out) == (0, "NO\n"), (status, out)
    print(f"empty instance: {show(base)}")
    for name, stdin, want in HUGE:
        status, out, err, mb = run(prog, stdin, 2)
        ok = (status, out, err) == (1, "", want) and within(mb, base)
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {stdin!r} -> status {status}, {show(mb)}, stderr {err!r}")
        if not ok:
            print(f"     want status 1, empty stdout, stderr {want!r}, at most {LIMIT_MB} MB over the empty instance")
    for name, stdin, want in SPARSE:
        status, out, _, mb = run(prog, stdin, 1)
        ok = (status, out) == (0, want) and within(mb, base)
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {stdin!r} -> status {status}, {show(mb)}, stdout {out!r}")
        if not ok:
            print(f"     want status 0, stdout {want!r}, at most {LIMIT_MB} MB over the empty instance")

    # The trace formats the set list where it is: a run that traces it all peaks where the
    # reading of the same list does (the same text cut before its last element, rejected once
    # all else is stored). The crossing is met at the second set, so the sweep adds nothing.
    n = 200000
    text = f"{n + 2} 6\n2 1 2\n2 2 3\n" + "3 4 5 6\n" * n
    status, out, _, traced = run(prog, text, 1)
    _, _, err, stored = run(prog, text[:-2], 2)
    ok = (status, out) == (0, "YES\n1 2\n") and err.startswith("laminar: input ends before element 3")
    ok = ok and (traced - stored < TRACE_MB if None not in (traced, stored) else bool(watch.missing()))
    failed += not ok
    print(f"{'ok  ' if ok else 'FAIL'} the trace takes no memory: {show(traced)} traced, {show(stored)} stored")
    if not ok:
        print(f"     want YES 1 2, and at most {TRACE_MB} MB over the stored list, which the cut text ends with")

    # A set of 400000 distinct elements, whose list (and owner table) outgrow a 1 MB
    # allocation limit, stands in for a machine out of memory.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:max_allocation_size_mb=1")
    k = 400000
    got = watch.run([prog], f"1 {k}\n{k} ".encode() + b" ".join(b"%d" % x for x in range(1, k + 1)) + b"\n", env=env)
    status, out, err = got["status"], got["out"].decode(errors="replace"), got["err"].decode(errors="replace")
    # Before the line itself, only the sanitizer's warning: the list is refused while it is read.
    lines = err.splitlines()
    ok = status == 1 and out == "" and lines[-1:] == ["laminar: out of memory"]
    ok = ok and all(l.startswith("==") for l in lines[:-1])
    failed += not ok
    print(f"{'ok  ' if ok else 'FAIL'} out of memory: status {status}, stdout {out!r}, stderr {err!r}")

    print(f"{len(HUGE) + len(SPARSE) + 2 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
