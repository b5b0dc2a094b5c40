#!/usr/bin/env python3
"""The converter examples/named.py: names and witnesses back from laminar's positions.

Usage: named.py PROGRAM    (the laminar to run the converter with)
Each case gives the converter a text and checks its exit status, its whole standard output
and a piece of its standard error; the shipped examples give what the README shows.
The last line is "N passed, M failed".
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NAMED = os.path.join(HERE, "..", "examples", "named.py")
EXAMPLES = os.path.join(HERE, "..", "examples", "named-sets")

# Names with a colon or spaces in them, a repeat, a comment, a blank line and an empty set:
# the later of the two crossing sets is named first, and each witness is the first of its
# kind in the set it comes from.
CROSSING = """# two packages share a folder
libc6:amd64: / /lib /lib/libc.so.6
empty:
coreutils: / /bin /bin/ls /bin/ls

base files: /etc /etc/hostname
"""
CROSSED = """YES: coreutils and libc6:amd64 cross
  in both:             /
  only in coreutils:   /bin
  only in libc6:amd64: /lib
"""
TREE = "/: a b c d\n/x: a b\n/x/y: a\n/z: c\n/w: \n"

BIG = "one: " + " ".join(f"e{i}" for i in range(300000)) + "\n"  # an owner table over 1 MB

# (name, argument or None for standard input, stdin, environment, status, stdout, piece of stderr)
CASES = [
    ("a crossing, by name, with a witness from each side", None, CROSSING, {}, 0, CROSSED, ""),
    ("a folder tree is laminar", None, TREE, {}, 0,
     "NO: no two of the 5 sets cross (every two are disjoint or nested)\n", ""),
    ("no sets at all", None, "\n# nothing\n", {}, 0,
     "NO: no two of the 0 sets cross (every two are disjoint or nested)\n", ""),
    ("a line without a name", None, "a: 1\n1 2 3\n", {}, 1, "", "line 2 does not start with a name"),
    ("an empty name", None, " : 1 2\n", {}, 1, "", "line 1 does not start with a name"),
    ("a name used twice", None, "a: 1\nb: 2\na: 3\n", {}, 1, "", "line 3 names 'a' again (first on line 1)"),
    ("a file that is not there", "/nonexistent/sets.txt", "", {}, 1, "",
     "cannot read /nonexistent/sets.txt: No such file or directory"),
    ("laminar's own failure is passed on", None, BIG, {"ASAN_OPTIONS": "max_allocation_size_mb=1"}, 1, "",
     "laminar: out of memory"),
    ("the README's packages", os.path.join(EXAMPLES, "packages.txt"), "", {}, 0,
     "YES: hostname and strace cross\n  in both:          /usr\n  only in hostname: /bin\n"
     "  only in strace:   /usr/bin\n", ""),
    ("the README's folders", os.path.join(EXAMPLES, "directories.txt"), "", {}, 0,
     "NO: no two of the 12 sets cross (every two are disjoint or nested)\n", ""),
]


def main():
    prog = sys.argv[1]
    failed = 0
    for name, arg, stdin, env, status, out, err in CASES:
        r = subprocess.run([sys.executable, NAMED] + ([arg] if arg else []), input=stdin.encode(),
                           capture_output=True, timeout=120, env=os.environ | {"LAMINAR": prog} | env)
        got = (r.returncode, r.stdout.decode(), r.stderr.decode())
        if got[:2] != (status, out) or err not in got[2] or (not err and got[2]):
            failed += 1
            print(f"FAIL {name}\n  want: {status} {out!r} stderr with {err!r}\n  got:  {got[0]} {got[1]!r} {got[2]!r}")
    print(f"{len(CASES) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
