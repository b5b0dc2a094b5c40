#!/usr/bin/env python3
"""Memory follows what the input delivers, not the counts it claims.

Usage: memory.py PROGRAM    (about 1 s)
Each tiny input in HUGE claims a huge n, m or count and then ends: the program must
fail at once with its one-line error. Each in SPARSE is complete but has a universe of
billions with few elements in it: the program must give its verdict. Either way its peak
resident size stays within LIMIT_MB of what an empty instance takes. Running out of
memory is also an error line and status 1, not a crash.
"""
import os
import subprocess
import sys
import tempfile

LIMIT_MB = 32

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


def run(prog, stdin, env=None):
    """Returns (status, stdout, stderr, peak resident MB) of one run."""
    with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, tempfile.TemporaryFile() as e:
        i.write(stdin.encode())
        i.seek(0)
        p = subprocess.Popen([prog], stdin=i, stdout=o, stderr=e, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        o.seek(0)
        e.seek(0)
        return os.waitstatus_to_exitcode(status), o.read().decode(), e.read().decode(), usage.ru_maxrss / 1024


def main():
    prog = sys.argv[1]
    failed = 0
    status, out, _, base = run(prog, "0 0\n")
    assert (status, out) == (0, "NO\n"), (status, out)
    print(f"empty instance: {base:.1f} MB")
    for name, stdin, want in HUGE:
        status, out, err, mb = run(prog, stdin)
        ok = (status, out, err) == (1, "", want) and mb - base < LIMIT_MB
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {stdin!r} -> status {status}, {mb:.1f} MB, stderr {err!r}")
        if not ok:
            print(f"     want status 1, empty stdout, stderr {want!r}, at most {base + LIMIT_MB:.1f} MB")
    for name, stdin, want in SPARSE:
        status, out, _, mb = run(prog, stdin)
        ok = (status, out) == (0, want) and mb - base < LIMIT_MB
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {stdin!r} -> status {status}, {mb:.1f} MB, stdout {out!r}")
        if not ok:
            print(f"     want status 0, stdout {want!r}, at most {base + LIMIT_MB:.1f} MB")

    # A set of 400000 distinct elements, whose list (and owner table) outgrow a 1 MB
    # allocation limit, stands in for a machine out of memory.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:max_allocation_size_mb=1")
    k = 400000
    status, out, err, _ = run(prog, f"1 {k}\n{k} " + " ".join(map(str, range(1, k + 1))) + "\n", env)
    # Before the line itself, only the sanitizer's warning: the list is refused while it is read.
    lines = err.splitlines()
    ok = status == 1 and out == "" and lines[-1:] == ["laminar: out of memory"]
    ok = ok and all(l.startswith("==") for l in lines[:-1])
    failed += not ok
    print(f"{'ok  ' if ok else 'FAIL'} out of memory: status {status}, stdout {out!r}, stderr {err!r}")

    print(f"{len(HUGE) + len(SPARSE) + 1 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
