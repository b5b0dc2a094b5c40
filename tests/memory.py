#!/usr/bin/env python3
"""Memory follows what the input delivers, not the counts it claims.

Usage: memory.py PROGRAM    (about 2 s; CASE=text runs only the checks whose name holds it)
Each tiny input in HUGE claims a huge n, m or count and then ends: the program must
fail at once with its one-line error. Each in SPARSE is complete but has a universe of
billions with few elements in it: the program must give its verdict. Either way its peak
resident size (VmHWM, read while its last write waits) stays within LIMIT_MB of what an
empty instance takes. The trace takes no memory of its own: a traced list peaks where its
reading does. Without /proc/PID/syscall the peaks cannot be read: only the outputs are
checked, each peak check is a skip, and the exit status 77 (CTest: skipped). Running out of
memory is also an error line and status 1, not a crash.
"""
import os

from lib import harness, watch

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


def held(prog, stdin, last):  # a run whose last write goes to descriptor last, its peak read then
    got = watch.held([prog], stdin.encode(), last, text=True)
    return got["status"], got["out"], got["err"], got["peak"]


def show(mb):
    return "peak not measured" if mb is None else f"{mb:.1f} MB"


def main(prog):
    report = harness.Report()

    def peak(name, over, base, limit, detail):  # a check that over - base < limit, or its skip
        def check():
            watch.syscalls("the peak cannot be measured, ")
            if None in (over, base):
                report.check(name, False, "  the peak was not read before the last write")
            else:
                report.check(name, over - base < limit, detail, note=f" ({over - base:+.1f} MB)")
        report.attempt(name, check)

    status, out, _, base = held(prog, "0 0\n", 1)
    report.check("empty instance: NO", (status, out) == (0, "NO\n"),
                 f"  want status 0, stdout 'NO\\n'\n   got status {status}, stdout {out[:300]!r}", note=f" ({show(base)})")
    for name, stdin, want in HUGE:
        fails, within = f"{name}: fails at once", f"{name}: within {LIMIT_MB} MB of the empty instance"
        if not report.wanted(fails, within):
            continue
        status, out, err, mb = held(prog, stdin, 2)
        report.check(fails, (status, out, err) == (1, "", want),
                     f"  stdin {stdin!r}\n  want status 1, empty stdout, stderr {want!r}\n"
                     f"   got status {status}, stdout {out[:300]!r}, stderr {err[:300]!r}")
        peak(within, mb, base, LIMIT_MB, f"  {show(mb)}, the empty one {show(base)}")
    for name, stdin, want in SPARSE:
        verdict, within = f"{name}: the verdict", f"{name}: within {LIMIT_MB} MB of the empty instance"
        if not report.wanted(verdict, within):
            continue
        status, out, _, mb = held(prog, stdin, 1)
        report.check(verdict, (status, out) == (0, want),
                     f"  stdin {stdin!r}\n  want status 0, stdout {want!r}\n   got status {status}, stdout {out[:300]!r}")
        peak(within, mb, base, LIMIT_MB, f"  {show(mb)}, the empty one {show(base)}")

    # The trace formats the set list where it is: a run that traces it all peaks where the
    # reading of the same list does (the same text cut before its last element, rejected once
    # all else is stored). The crossing is met at the second set, so the sweep adds nothing.
    outputs, within = ("the trace takes no memory: YES 1 2, and the cut text fails at its end",
                       f"the trace takes no memory: the traced list within {TRACE_MB} MB of the stored one")
    if report.wanted(outputs, within):
        n = 200000
        text = f"{n + 2} 6\n2 1 2\n2 2 3\n" + "3 4 5 6\n" * n
        status, out, _, traced = held(prog, text, 1)
        _, _, err, stored = held(prog, text[:-2], 2)
        report.check(outputs,
                     (status, out) == (0, "YES\n1 2\n") and err.startswith("laminar: input ends before element 3"),
                     f"  want status 0, stdout 'YES\\n1 2\\n', and the cut text's error at element 3\n"
                     f"   got status {status}, stdout {out[:300]!r}; the cut text's stderr {err[:300]!r}")
        peak(within, traced, stored, TRACE_MB,
             f"  {show(traced)} traced, {show(stored)} stored")

    # A set of 400000 distinct elements, whose list (and owner table) outgrow a 1 MB
    # allocation limit, stands in for a machine out of memory.
    name = "out of memory: status 1 and the error line"
    if report.wanted(name):
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:max_allocation_size_mb=1")
        k = 400000
        got = harness.run([prog], f"1 {k}\n{k} ".encode() + b" ".join(b"%d" % x for x in range(1, k + 1)) + b"\n",
                          env=env, text=True)
        status, out, err = got["status"], got["out"], got["err"]
        # Before the line itself, only the sanitizer's warning: the list is refused while it is read.
        lines = err.splitlines()
        ok = status == 1 and out == "" and lines[-1:] == ["laminar: out of memory"]
        ok = ok and all(l.startswith("==") for l in lines[:-1])
        report.check(name, ok, f"  want status 1, empty stdout, sanitizer lines then 'laminar: out of memory'\n"
                               f"   got status {status}, stdout {out[:300]!r}\n" + harness.show("stderr", err))
    report.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM", (1, 1))
