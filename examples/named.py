#!/usr/bin/env python3
"""laminar on named sets: reads one set a line, NAME: ELEMENT ELEMENT ..., and answers with names.

Usage: named.py [FILE]    (standard input without FILE; LAMINAR=path picks the program,
                           else build/laminar beside this folder, else laminar on PATH)
A name is the text before the first colon that ends a word, so `libc6:amd64: /lib` names
`libc6:amd64`; an element is any token without white space, and a repeat counts once.
Blank lines and lines starting with # are skipped. The elements are numbered in the order
they first appear, laminar runs on the instance (its trace discarded), and the verdict comes
back with the two sets' names and, from each side of the crossing, one element: the first
of the first set in both, the first of it only there, and the first of the second only there.
Status: 0 with a verdict; 1 for input it cannot read, with laminar's own line when laminar
failed. Cost: O(total size of the input) beside laminar's run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAME = re.compile(r"(.*?):(?:\s|$)")


def fail(msg):
    sys.exit(f"named.py: {msg}")


def read(lines):
    """[(name, distinct elements in order)], or the first problem found"""
    sets, seen = [], {}
    for no, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#"):
            continue
        m = NAME.match(line)
        name = m and m[1].strip()
        if not name:
            fail(f"line {no} does not start with a name and a colon (NAME: ELEMENT ...)")
        if name in seen:
            fail(f"line {no} names '{name}' again (first on line {seen[name]})")
        seen[name] = no
        sets.append((name, list(dict.fromkeys(line[m.end():].split()))))
    return sets


def program():
    if os.environ.get("LAMINAR"):
        return os.environ["LAMINAR"]
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "laminar")
    return here if os.access(here, os.X_OK) else shutil.which("laminar") or fail("no laminar found: set LAMINAR")


def main():
    sys.stdout.reconfigure(errors="surrogateescape")  # elements go out as the bytes they came in
    if len(sys.argv) > 2:
        sys.exit(__doc__.split("\n\n")[0])
    try:
        with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") if len(sys.argv) == 2 else \
                open(sys.stdin.fileno(), encoding="utf-8", errors="surrogateescape", closefd=False) as f:
            sets = read(f)
    except OSError as e:
        fail(f"cannot read {e.filename or 'standard input'}: {e.strerror}")
    number = {}
    for _, elems in sets:
        for x in elems:
            number.setdefault(x, len(number) + 1)
    text = [f"{len(sets)} {len(number)}\n"]
    text += [" ".join(map(str, [len(e), *(number[x] for x in e)])) + "\n" for _, e in sets]
    with tempfile.TemporaryFile() as err:  # the trace can be larger than the input
        r = subprocess.run([program()], input="".join(text).encode(), stdout=subprocess.PIPE, stderr=err)
        if r.returncode != 0:
            err.seek(0)
            said = [l for l in err.read().decode(errors="replace").splitlines() if l.startswith("laminar: ")]
            print(said[-1] if said else f"laminar ended with status {r.returncode}", file=sys.stderr)
            sys.exit(1 if r.returncode > 0 else 128 - r.returncode)
    out = r.stdout.decode().split()
    if out == ["NO"]:
        print(f"NO: no two of the {len(sets)} sets cross (every two are disjoint or nested)")
        return
    (a, A), (b, B) = (sets[int(p) - 1] for p in out[1:3])
    inb, ina = set(B), set(A)
    both, only_a, only_b = (next((x for x in xs if test(x)), None) for xs, test in
                            ((A, inb.__contains__), (A, lambda x: x not in inb), (B, lambda x: x not in ina)))
    if None in (both, only_a, only_b):
        fail(f"laminar named {a} and {b}, which do not cross")
    width = max(len(a), len(b)) + 9
    print(f"YES: {a} and {b} cross")
    for what, x in (("in both", both), (f"only in {a}", only_a), (f"only in {b}", only_b)):
        print(f"  {what + ':':{width}} {x}")


if __name__ == "__main__":
    main()
