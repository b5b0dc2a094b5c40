#!/usr/bin/env python3
"""tools/laminar-named: named sets in, names and a certificate out.

Usage: named.py PROGRAM [PART [SWEEP]]    (the laminar the tool runs; main, formats or all;
       the tools' laminar, by default laminar-for-tools beside PROGRAM)
A table of cases gives the tool arguments, an input and an environment, and checks its exit
status, its whole standard output and its standard error (exactly, or one line holding a
piece); among them the input rules that readers got wrong (a CR ending the input, a U+FEFF
in a name, a million blanks, which hang a reader that is not linear). Then the streams,
signals, a terminal and --numbered fed to laminar; then random small families, in both input
forms (with U+FEFFs, runs of blanks, a last line ending in a CR), have their --json answers
judged by lib/brute's rules: the verdict, on YES the named pair (it must cross) and its three
witnesses, on NO every set's size, parent and node; each is run with SWEEP too, which must give
the same status and bytes. --tree's layout is the table's to check,
and --json is held to what --tree says.
NAMED_SEED and NAMED_COUNT change the random families. Runs and the report are
tests/lib/harness.py's; CASE=text runs only the checks whose name holds it.
"""
import concurrent.futures
import csv
import fcntl
import gzip
import io
import json
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import tty

from lib import brute, harness, watch
from lib.families import BOM, NAMES as ODD_NAMES, conflicted, small_named
from laminar_tools import named_sets  # tools/ is on the path from lib/__init__.py
from laminar_tools.named_sets import escape

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
EXAMPLES = os.path.join(HERE, "..", "examples", "named-sets")
SCRATCH = tempfile.mkdtemp(prefix="named-test-")
REPORT = harness.Report()


def script(name, body):
    """A stand-in for laminar in the scratch folder."""
    path = os.path.join(SCRATCH, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return path


def data(name, text):
    path = os.path.join(SCRATCH, name)
    with open(path, "wb") as f:
        f.write(text)
    return path


CROSSING = b"""# two packages share a folder
libc6:amd64: / /lib /lib/libc.so.6
empty:
coreutils: / /bin /bin/ls /bin/ls

base-files: /etc /etc/hostname
"""
CROSSED = b"""YES: coreutils and libc6:amd64 cross
  in both:             /
  only in coreutils:   /bin
  only in libc6:amd64: /lib
"""
# Equal sets (b and c, d and e) on one node, several roots, and the empty sets (g and i), which
# meet no set: one node, a root.
NESTED = b"a: 1 2 3 4\nb: 1 2\nc: 2 1\nd: 5\ne: 5\nf: 3\ng:\nh: 6 7\ni:\n"
TREE = b"""NO: no two of the 9 sets cross (every two are disjoint or nested)
a (4)
  b = c (2)
  f (1)
d = e (1)
g = i (0)
h (2)
"""
DOT = b"""digraph laminar {
  // NO: no two of the 9 sets cross (every two are disjoint or nested)
  "a" [label="a (4)"];
  "b" [label="b = c (2)"];
  "d" [label="d = e (1)"];
  "f" [label="f (1)"];
  "g" [label="g = i (0)"];
  "h" [label="h (2)"];
  "a" -> "b";
  "a" -> "f";
}
"""
# A chain of three folders holding the same files, as the README's recipe gives them (each
# file's folders, deepest first), with a subfolder of its own: one node, one child.
FOLDERS = b"".join(b"%s\t/p/q/r/%s\n" % (d, f) for f in (b"f", b"s/g") for d in
                   ((b"/p/q/r/s",) if f == b"s/g" else ()) + (b"/p/q/r", b"/p/q", b"/p"))
FOLDERS_TREE = b"""NO: no two of the 4 sets cross (every two are disjoint or nested)
/p/q/r = /p/q = /p (2)
  /p/q/r/s (1)
"""
# Names that would read as the report's own words: a blank at an end, ' = ', ' and ', ': '.
FAKES = b"a\tx\na\ty\n  b\tz\nc\tx\nd = e\tw\nf and g\tv\nh \tv\n'q\tu\n"
FAKES_TREE = b"""NO: no two of the 7 sets cross (every two are disjoint or nested)
a (2)
  c (1)
'  b' (1)
'd = e' (1)
'f and g' = 'h ' (1)
'\\'q' (1)
"""
QUOTED = b'say "hi": 1 2\nback\\slash: 2 3\n'
DOT_CROSSING = b"""digraph laminar {
  // YES: back\\\\slash and say "hi" cross
  label="YES: back\\\\\\\\slash and say \\"hi\\" cross";
  node [color=red];
  "back\\\\\\\\slash" [label="back\\\\\\\\slash (2)\\nonly here: 3"];
  "say \\"hi\\"" [label="say \\"hi\\" (2)\\nonly here: 1"];
  "back\\\\\\\\slash" -> "say \\"hi\\"" [dir=none, color=red, label="in both: 2"];
}
"""
# Paths with spaces, as --pairs takes them: two disjoint folders.
SPACES = b"/a\t/a/My file.txt\n/b\t/b/Other file.txt\n"
# A control byte and a byte that is not UTF-8 in names, UTF-8 and a backslash in elements.
ESCAPED = b"t\x1b[2Jx: caf\xc3\xa9 a\\b\nbad\xff: a\\b z\n"
ESCAPED_OUT = b"""YES: bad\\xff and t\\x1b[2Jx cross
  in both:           a\\\\b
  only in bad\\xff:   z
  only in t\\x1b[2Jx: caf\xc3\xa9
"""
JSON_NESTED = (b'{"verdict":"NO","sets":9,"forest":[{"names":["a"],"size":4,"children":['
               b'{"names":["b","c"],"size":2,"children":[]},{"names":["f"],"size":1,"children":[]}]},'
               b'{"names":["d","e"],"size":1,"children":[]},{"names":["g","i"],"size":0,"children":[]},'
               b'{"names":["h"],"size":2,"children":[]}]}\n')
JSON_CROSSED = (b'{"verdict":"YES","sets":4,"a":"coreutils","b":"libc6:amd64","in_both":"/","only_a":"/bin",'
                b'"only_b":"/lib"}\n')
# A byte that is not UTF-8 as \udcXX, a control byte as \u001b, UTF-8 and the backslash as JSON has them.
JSON_ESCAPED = (b'{"verdict":"YES","sets":2,"a":"bad\\udcff","b":"t\\u001b[2Jx","in_both":"a\\\\b",'
                b'"only_a":"z","only_b":"caf\xc3\xa9"}\n')
NEWICK_NESTED = b"(('1','2')'b = c',('3')'f','4')'a';\n('5')'d = e';\n('6','7')'h';\n"
# Labels are the names themselves, each quote doubled.
NEWICK_FAKES = (b"(('x')'c','y')'a';\n('z')'  b';\n('w')'d = e';\n('v')'f and g = h ';\n"
                b"('u')'''q';\n")
# The empty folders of a tree as one node of 700 names, and a name past DOT's 16384 bytes.
CROWD = b"".join(b"/usr/share/empty/folder%04d\t\n" % i for i in range(700)) + b"/x\t/x/f\n" + b"L" * 20000 + b"\t/x/f\n"
CROWD_TREE = (b"NO: no two of the 702 sets cross (every two are disjoint or nested)\n"
              + b" = ".join(b"/usr/share/empty/folder%04d" % i for i in range(10)) + b" and 690 more (0)\n"
              b"/x and 1 more (1)\n")
# Three sets that cross the forest of NESTED: two equal (one entry), one meeting two roots.
ALL = NESTED + b"x: 2 3\ny: 3 2\nz: 4 5 6\n"
ALL_OUT = b"""YES: 3 of the 12 sets are set aside; no two of the other 9 cross
YES: x = y and b cross
  in both:       2
  only in x = y: 3
  only in b:     1
YES: z and h cross
  in both:   6
  only in z: 4
  only in h: 7
in both in 1 of the 2 conflicts: 2
in both in 1 of the 2 conflicts: 6
"""
ALL_TREE = ALL_OUT + b"NO: no two of the 9 sets kept cross (every two are disjoint or nested)\n" + TREE.split(b"\n", 1)[1]
ALL_JSON = (b'{"verdict":"YES","sets":12,"set_aside":[{"names":["x","y"],"partner":"b","in_both":"2","only_a":"3",'
            b'"only_b":"1"},{"names":["z"],"partner":"h","in_both":"6","only_a":"4","only_b":"7"}],'
            b'"shared":[{"element":"2","conflicts":1},{"element":"6","conflicts":1}],"forest":'
            + JSON_NESTED.split(b'"forest":', 1)[1])
ALL_DOT = b"""  "x" [color=red, label="x = y (2)\\nonly here: 3"];
  "x" -> "b" [dir=none, color=red, label="in both: 2"];
  "z" [color=red, label="z (3)\\nonly here: 4"];
  "z" -> "h" [dir=none, color=red, label="in both: 6"];
}
"""
# Every package lists /usr and its folders: all but one set aside, and /usr behind every conflict.
PACKAGES = b"".join(b"p%d: /usr /usr/share /usr/share/p%d /usr/bin/p%d\n" % (i, i, i) for i in range(5))
PACKAGES_OUT = (b"YES: 4 of the 5 sets are set aside; the other one is kept\n"
                + b"".join(b"YES: p%d and p0 cross\n  in both:    /usr\n  only in p%d: /usr/share/p%d\n"
                           b"  only in p0: /usr/share/p0\n" % (i, i, i) for i in range(1, 5))
                + b"in both in 4 of the 4 conflicts: /usr\nin both in 4 of the 4 conflicts: /usr/share\n")
# One set of 10^5 elements that 10^4 others cross: a witness found by scanning it for each is 10^9 steps.
WIDE_CROSSED = (b"big: " + b" ".join(b"e%d" % i for i in range(10 ** 5)) + b"\n"
                + b"".join(b"s%d: e%d x%d\n" % (i, i * 10, i) for i in range(10 ** 4)))
BIG = b"one: " + b" ".join(b"e%d" % i for i in range(300000)) + b"\n"  # an owner table over 1 MB

NO2 = b"NO: no two of the 2 sets cross (every two are disjoint or nested)\n"
LINE = "does not start with a name and a colon"
PAIRS_HINT = "does not start with a name and a colon (NAME: ELEMENT ...); --pairs reads NAME<TAB>ELEMENT lines\n"
HINT = b"laminar-named: reading the sets from standard input; end them with Ctrl-D, or give a file: " \
       b"laminar-named FILE (see man laminar-named)\n"


class Line:  # standard error: one line, holding the text
    def __init__(self, text):
        self.text = text.encode()

    def __eq__(self, got):
        return isinstance(got, bytes) and got.count(b"\n") == 1 and got.endswith(b"\n") and self.text in got

    def __repr__(self):
        return f"one line holding {self.text!r}"


class Match:  # bytes that the pattern matches whole
    def __init__(self, pattern):
        self.pattern = pattern

    def __eq__(self, got):
        return isinstance(got, bytes) and re.fullmatch(self.pattern, got, re.S) is not None

    def __repr__(self):
        return f"bytes matching {self.pattern!r}"


def case(name, args=(), stdin=b"", env=None, status=0, out=b"", err=b""):
    """A row of the table: the run, and what it must give (err a Line for a piece of one line)."""
    return dict(name=name, args=list(args), stdin=stdin, env=env or {}, want=dict(status=status, out=out, err=err))


def fails(name, args=(), stdin=b"", env=None, err="", status=1):  # one line on stderr, no answer
    return case(name, args, stdin, env, status=status, err=Line(err))


def cases(prog, sweep):
    echo = "/bin/echo"
    return [
        case("a crossing by name, a witness from each side", stdin=CROSSING, out=CROSSED),
        case("the same from a file", [data("crossing.txt", CROSSING)], out=CROSSED),
        case("- is standard input", ["-"], CROSSING, out=CROSSED),
        case("paths with spaces in --pairs", ["--pairs"], SPACES, out=NO2),
        case("the line form cuts at spaces", stdin=b"/a: /a/My file.txt\n/b: /b/Other file.txt\n",
             out=b"YES: /b and /a cross\n  in both:    file.txt\n  only in /b: /b/Other\n  only in /a: /a/My\n"),
        case("a set's pairs need not be adjacent; a repeat counts once", ["--pairs", "--tree"],
             b"a\tx\nb\tx\na\ty y\na\tx\n", out=NO2 + b"a (2)\n  b (1)\n"),
        case("NAME<TAB> alone is an empty set; the empty sets are one root", ["--pairs", "--tree"],
             b"a\t\nb\tx\nc\t\n", out=NO2.replace(b"2", b"3") + b"a = c (0)\nb (1)\n"),
        case("a lone CR is part of the line, a CRLF end loses its CR", ["--tree"], b"a\rb: x\r\nc: x y\r\n",
             out=NO2 + b"c (2)\n  a\\x0db (1)\n"),
        fails("a lone CR does not count as a line", [], b"a: 1\rb: 2\nc 3\n", err=f"line 2 {LINE}"),
        case("a CR ending the input with no line feed is dropped too", ["--tree"], b"a: x\nb: x\r",
             out=NO2 + b"a = b (1)\n"),
        case("a CR ending the input is dropped in --pairs too", ["--pairs", "--tree"], b"a\tx\nb\tx\r", out=NO2 + b"a = b (1)\n"),
        # The reader reads 64 KiB blocks: this CR ends the first, its line feed starts the second.
        case("a CR before a line feed is dropped when the two are blocks apart",
             ["--pairs", "--tree", data("cr-lf.pairs", b"a\t" + b"x" * (2**16 - 3) + b"\r\nb\t" + b"x" * (2**16 - 3) + b"\n")],
             out=NO2 + b"a = b (1)\n"),
        case("a U+FEFF is part of the name it starts, at the start of the input too, with a note", ["--pairs", "--tree"],
             b"\xef\xbb\xbfa\tx\na\ty\n\xef\xbb\xbfa\tz\n", out=NO2 + b"\\xef\\xbb\\xbfa (2)\na (1)\n",
             err=Line("note: line 1 starts with a byte order mark (U+FEFF), read as part of the first name")),
        # Blow-ups: a backtracking name pattern took cubic time on a line of blanks and quadratic
        # on a run of blanks inside one; at this size either is hours, so a fault meets the timeout.
        case("a line of a million blanks is skipped", [], b"a: e\n" + b" " * 10**6 + b"\n",
             out=b"NO: 1 set, so no two cross\n"),
        case("a million blanks inside a name", [], b"a" + b" " * 10**6 + b"b: e\n", out=b"NO: 1 set, so no two cross\n"),
        case("a form feed and a vertical tab are parts of elements", [], b"a: x\x0cy\nb: x y\x0bz\n", out=NO2),
        case("control bytes and bad UTF-8 escaped, UTF-8 kept", [], ESCAPED, out=ESCAPED_OUT),
        case("--tree: equal sets on one node, the empty sets one root, several roots", ["--tree"], NESTED, out=TREE),
        case("--tree: a chain of three folders holding the same files is one node", ["--pairs", "--tree"], FOLDERS,
             out=FOLDERS_TREE),
        case("--tree: names that would fake the report are quoted", ["--pairs", "--tree"], FAKES, out=FAKES_TREE),
        case("a name with ' and ' is quoted on YES", ["--pairs"], b"x and y\t1\nx and y\t2\nz\t2\nz\t3\n",
             out=b"YES: z and 'x and y' cross\n  in both:           2\n  only in z:         3\n"
                 b"  only in 'x and y': 1\n"),
        case("--dot: the forest", ["--dot"], NESTED, out=DOT),
        case("--dot on YES: the two sets, quotes and backslashes escaped", ["--dot"], QUOTED, out=DOT_CROSSING),
        case("--tree on YES is the crossing report", ["--tree"], CROSSING, out=CROSSED),
        case("no sets at all", [], b"\n# nothing\n", out=b"NO: 0 sets, so no two cross\n"),
        case("one set", ["--tree"], b"a: 1\n", out=b"NO: 1 set, so no two cross\na (1)\n"),
        case("--json on NO: the forest as nested nodes", ["--json"], NESTED, out=JSON_NESTED),
        case("--json on YES: the two sets and the witnesses", ["--json"], CROSSING, out=JSON_CROSSED),
        case("--json: control bytes and bad UTF-8 as JSON escapes", ["--json"], ESCAPED, out=JSON_ESCAPED),
        case("--json of no sets", ["--json"], b"", out=b'{"verdict":"NO","sets":0,"forest":[]}\n'),
        case("--newick: a tree a line, elements as leaves, the empty sets left out", ["--newick"], NESTED,
             out=NEWICK_NESTED),
        case("--newick: labels are the names themselves, quotes doubled", ["--pairs", "--newick"], FAKES, out=NEWICK_FAKES),
        case("--newick: control bytes and bytes that are not UTF-8 escaped as --tree escapes them", ["--newick"],
             b"t\x1b[2Jx: caf\xc3\xa9 a\\b\n", out=b"('caf\xc3\xa9','a\\\\b')'t\\x1b[2Jx';\n"),
        case("--newick of the empty sets alone is empty", ["--newick", "--pairs"], b"a\t\nb\t\n", out=b""),
        case("--newick on YES is the crossing report", ["--newick"], CROSSING, out=CROSSED),
        case("--newick of no sets is empty", ["--newick"], b"", out=b""),
        case("--tree: a node of many names shows the first ten, and how many more", ["--pairs", "--tree"], CROWD,
             out=CROWD_TREE),
        case("-0 --pairs: NUL-ended records, a line feed and a CR inside kept", ["-0", "--pairs"],
             b"a\tp\nq\0a\tr\r\0b\tp\nq\0b\ts\0",
             out=b"YES: b and a cross\n  in both:   p\\x0aq\n  only in b: s\n  only in a: r\\x0d\n"),
        case("--null: one set a record, a line feed inside an element", ["--null", "--tree"], b"a: 1 2\n3\0b: 2\n3\0c: 4",
             out=NO2.replace(b"2 sets", b"3 sets") + b"a (2)\n  b (1)\nc (1)\n"),
        case("--numbered: the instance laminar is given, repeats and all", ["--numbered"], CROSSING,
             out=b"4 7\n3 1 2 3\n0\n4 1 4 5 5\n2 6 7\n"),
        case("--numbered: a set longer than a piece of the instance, between short ones", ["--numbered"],
             b"a: x\nb: " + b" ".join(b"e%d" % i for i in range(70000)) + b"\nc:\nd: x\n",
             out=b"4 70001\n1 1\n70000 " + b" ".join(b"%d" % i for i in range(2, 70002)) + b"\n0\n1 1\n"),
        case("--all: each entry set aside with its partner, equal sets as one, then what is in both", ["--all"], ALL,
             out=ALL_OUT),
        case("--all --tree: the kept sets' forest after them", ["--all", "--tree"], ALL, out=ALL_TREE),
        case("--all --json: the list, the counts, the kept forest", ["--all", "--json"], ALL, out=ALL_JSON),
        case("--all --newick: the kept forest", ["--all", "--newick"], ALL, out=NEWICK_NESTED),
        case("--all --dot: the kept forest, each entry set aside red and joined to its partner", ["--all", "--dot"], ALL,
             out=DOT.replace(b"NO: no two of the 9 sets cross (every two are disjoint or nested)", ALL_OUT.split(b"\n")[0])
             .removesuffix(b"}\n") + ALL_DOT),
        case("--all: one folder behind every conflict", ["--all"], PACKAGES, out=PACKAGES_OUT),
        case("--all on a laminar family is the NO answer", ["--tree", "--all"], NESTED, out=TREE),
        fails("--all with --numbered", ["--all", "--numbered"], status=2, err="--all and --numbered do not go together"),
        fails("--all: LAMINAR says NO on a crossing", ["--all"], CROSSING, {"LAMINAR": script("no", "cat >/dev/null; echo NO")},
              err="laminar says NO, but coreutils and libc6:amd64 cross"),
        fails("--all: LAMINAR says YES on a laminar family", ["--all"], NESTED,
              {"LAMINAR": script("yes2", "cat >/dev/null; echo YES; echo 1 2")},
              err="laminar says a and b cross, but they do not"),
        case("--crosses NAME: every set that crosses it, in input order, with the witnesses", ["--crosses", "a"],
             ALL + b"w: 1 9\n", out=b"a crosses 2 of the other 12 sets\nYES: z and a cross\n  in both:   4\n"
             b"  only in z: 5\n  only in a: 1\nYES: w and a cross\n  in both:   1\n  only in w: 9\n  only in a: 2\n"),
        case("--crosses=NAME --json, on a laminar family", ["--crosses=b", "--json"], NESTED,
             out=b'{"crosses":"b","sets":9,"crossing":[]}\n'),
        case("--crosses: 10^4 sets crossing one of 10^5 elements, in linear time", ["--crosses", "big", "--json"],
             WIDE_CROSSED, out=Match(rb'\{"crosses":"big","sets":10001,"crossing":\[\{"name":"s0",.*"name":"s9999","in_both":"e99990","only_a":"x9999","only_b":"e0"\}\]\}\n')),
        fails("--crosses a name that is not there", ["--crosses", "q"], NESTED, err="no set is named 'q'"),
        fails("--crosses without a name", ["--crosses"], status=2, err="--crosses needs a NAME"),
        fails("--crosses with --tree", ["--crosses", "a", "--tree"], status=2, err="--crosses and --tree do not go together"),
        fails("--crosses with --all", ["--all", "--crosses", "a"], status=2, err="--crosses and --all do not go together"),
        case("--html: a name holding a placeholder of the page is filled in once", ["-0", "--pairs", "--html"],
             b"x@HEAD@\ta\0x@HEAD@\tb\0y\ta\0y\tc\0",
             out=Match(rb"(?s).*<title>laminar-named: YES: y and x@HEAD@ cross</title>.*<h1>YES: y and x@HEAD@ cross</h1>.*")),
        case("--jsonl on NO: the verdict, then a node a line, by id and parent", ["--jsonl"], NESTED,
             out=b'{"verdict":"NO","sets":9}\n{"id":0,"parent":null,"names":["a"],"size":4}\n'
                 b'{"id":1,"parent":0,"names":["b","c"],"size":2}\n{"id":2,"parent":0,"names":["f"],"size":1}\n'
                 b'{"id":3,"parent":null,"names":["d","e"],"size":1}\n{"id":4,"parent":null,"names":["g","i"],"size":0}\n'
                 b'{"id":5,"parent":null,"names":["h"],"size":2}\n'),
        case("--jsonl on YES is --json's one line", ["--jsonl"], CROSSING, out=JSON_CROSSED),
        case("--all --jsonl: each entry set aside, partner by id, the counts, then the kept nodes", ["--all", "--jsonl"],
             ALL, out=b'{"verdict":"YES","sets":12,"kept":9}\n'
             b'{"set_aside":["x","y"],"partner":1,"in_both":"2","only_a":"3","only_b":"1"}\n'
             b'{"set_aside":["z"],"partner":5,"in_both":"6","only_a":"4","only_b":"7"}\n'
             b'{"element":"2","conflicts":1}\n{"element":"6","conflicts":1}\n{"id":0,"parent":null,"names":["a"],"size":4}\n'
             b'{"id":1,"parent":0,"names":["b","c"],"size":2}\n{"id":2,"parent":0,"names":["f"],"size":1}\n'
             b'{"id":3,"parent":null,"names":["d","e"],"size":1}\n{"id":4,"parent":null,"names":["g","i"],"size":0}\n'
             b'{"id":5,"parent":null,"names":["h"],"size":2}\n'),
        case("--help", ["--help"], out=Match(rb"usage: laminar-named .*")),
        case("--version", ["--version"], out=Match(rb"laminar-named \(laminar\) \d+\.\d+\.\d+\n")),
        fails("a line without a name", [], b"a: 1\n1 2 3\n", err=f"line 2 {LINE}"),
        fails("an empty name", [], b" : 1 2\n", err=f"line 1 {LINE}"),
        fails("a name used twice comes before a later bad line", [], b"a: 1\nb: 2\na: 3\nbad\n",
              err="laminar-named: line 3 names 'a' again (first on line 1)\n"),
        fails("a tab and no colon: --pairs reads that form", [], b"a\tx\n", err=PAIRS_HINT),
        fails("a name and a tab alone, as the /usr recipe's first line: the same hint", [], b"/usr\t\n/usr\t/usr/x\n",
              err=PAIRS_HINT),
        fails("a pair without a tab", ["--pairs"], b"a\tx\nb x\n", err="line 2 has no tab"),
        fails("a pair without a name", ["--pairs"], b"\tx\n", err="line 1 has an empty name"),
        fails("a file that is not there", ["/nonexistent/sets.txt"],
              err="cannot read /nonexistent/sets.txt: No such file or directory"),
        fails("a folder", [SCRATCH], err="Is a directory"),
        fails("an unknown option", ["--bogus"], status=2, err="unknown option '--bogus' (see --help)\n"),
        fails("two files", ["a", "b"], status=2, err="one FILE at most"),
        fails("--tree with --dot", ["--tree", "--dot"], status=2, err="--tree and --dot do not go together"),
        fails("--numbered with --tree", ["--numbered", "--tree"], status=2, err="do not go together"),
        fails("--json with --newick", ["--json", "--newick"], status=2, err="--json and --newick do not go together"),
        fails("--html with --dot", ["--html", "--dot"], status=2, err="--html and --dot do not go together"),
        fails("-- ends the options", ["--", "--help"], err="cannot read --help: No such file"),
        fails("LAMINAR not there", [], CROSSING, {"LAMINAR": "./no-such"},
              err="laminar-named: cannot run ./no-such: No such file or directory\n"),
        fails("LAMINAR not executable", [], CROSSING, {"LAMINAR": data("plain", b"")}, err="Permission denied"),
        fails("LAMINAR prints something else", [], CROSSING, {"LAMINAR": echo},
              err="/bin/echo answered '\\x0a', not YES and two sets of 1..4, nor NO"),
        fails("LAMINAR names sets that do not cross", [], CROSSING, {"LAMINAR": script("yes", "echo YES; echo 1 4")},
              err="laminar says libc6:amd64 and base-files cross, but they do not"),
        fails("LAMINAR says NO on a crossing", [], CROSSING, {"LAMINAR": script("no", "cat >/dev/null; echo NO")},
              err="laminar says NO, but coreutils and libc6:amd64 cross"),
        fails("LAMINAR dies by a signal", [], CROSSING, {"LAMINAR": script("killed", "kill -9 $$")},
              err="laminar was killed by signal 9 (SIGKILL)"),
        fails("LAMINAR fails without a line", [], CROSSING, {"LAMINAR": script("false", "exit 3")},
              err="laminar ended with status 3"),
        fails("laminar's own line is passed on", [], BIG, {"ASAN_OPTIONS": "max_allocation_size_mb=1", "LAMINAR": prog},
              err="laminar: out of memory\n"),
        fails("the tools' laminar's own line is passed on", [], BIG,
              {"ASAN_OPTIONS": "max_allocation_size_mb=1", "LAMINAR": sweep}, err="laminar: out of memory\n"),
        *csv_cases(),
        case("the README's packages", [os.path.join(EXAMPLES, "packages.txt")],
             out=b"YES: hostname and strace cross\n  in both:          /usr\n  only in hostname: /bin\n"
                 b"  only in strace:   /usr/bin\n"),
        case("the README's folders", [os.path.join(EXAMPLES, "directories.txt")],
             out=b"NO: no two of the 12 sets cross (every two are disjoint or nested)\n"),
    ]


# --csv: one file with what RFC 4180 quotes (a comma, a quote written twice, a line feed and a
# CRLF inside quotes), CRLF ends, a BOM that is the file's, an empty element, a column ignored.
CSV = (b'\xef\xbb\xbfset,file,size\r\n"a,1",x,1\r\n"a,1","y ""q""\r\nz",2\r\nb,x,3\r\nb,w\n\r\n'
       b'"c\n",,4\r\n')


def csv_cases():
    gz = gzip.compress
    return [
        case("--csv: quoted fields, CRLF, a BOM dropped, an empty element, a column ignored", ["--csv", "--tree"], CSV,
             out=b"YES: b and a,1 cross\n  in both:     x\n  only in b:   w\n  only in a,1: y \"q\"\\x0d\\x0az\n"),
        case("--csv --name --element pick columns by the header", ["--csv", "--tree", "--name", "set", "--element=file"],
             b"id,file,set\n1,x,a\n2,y,a\n3,x,b\n", out=NO2 + b"a (2)\n  b (1)\n"),
        case("--csv --delimiter ';' and a tab (\\t)", ["--csv", "--delimiter", ";", "--tree"], b'n;e\na;"x;y"\nb;x;y\n',
             out=NO2 + b"a (1)\nb (1)\n"),
        case("--csv --delimiter \\t", ["--csv", "--delimiter", "\\t", "--tree"], b'n\te\na b\t"x\ty"\n',
             out=b"NO: 1 set, so no two cross\na b (1)\n"),
        case("a quote inside a field not quoted is data", ["--csv", "--tree"], b'n,e\n5\'10",x\n',
             out=b"NO: 1 set, so no two cross\n5'10\" (1)\n"),
        # Blow-ups: a reader that copied the rest of a line at each field, or rescanned a
        # quoted field from its start at each quote, is quadratic here, and meets the timeout.
        case("--csv: a million quoted fields on one line", ["--csv"], b"n,e\n" + b'"a",' * 10**6 + b'"b"\n',
             out=b"NO: 1 set, so no two cross\n"),
        case("--csv: a field of half a million doubled quotes", ["--csv"], b'n,e\na,"' + b'""' * 500000 + b'"\n',
             out=b"NO: 1 set, so no two cross\n"),
        case("gzip, told by its first bytes: the line form", ["--tree"], gz(b"a: x\nb: x y\n"), out=NO2 + b"b (2)\n  a (1)\n"),
        case("gzip: --pairs", ["--pairs", "--tree"], gz(b"a\tx\nb\tx\nb\ty\n"), out=NO2 + b"b (2)\n  a (1)\n"),
        case("gzip: --csv", ["--csv", "--tree"], gz(b"n,e\na,x\nb,x\nb,y\n"), out=NO2 + b"b (2)\n  a (1)\n"),
        fails("gzip cut short", ["--pairs"], gz(b"a\tx\n" * 100)[:-9], err="standard input is not a whole gzip file"),
        fails("--csv: a column the header lacks, its columns listed", ["--csv", "--name", "folder"], CSV,
              err="line 1: the header has no column 'folder'; its columns: 'set', 'file', 'size'\n"),
        fails("--csv: a record with fewer fields than the columns chosen", ["--csv", "--element", "size"], CSV,
              err="line 6 has 2 fields, and column 'size' is field 3\n"),
        fails("--csv: a quote left open at the end of the file", ["--csv"], b'n,e\na,x\nb,"x\ny\n',
              err="line 3 opens a quoted field that the file never closes\n"),
        fails("--csv: a NUL byte", ["--csv"], b'n,e\na,"x\n\0"\n', err="line 3 holds a NUL byte\n"),
        fails("--csv: text after a closing quote", ["--csv"], b'n,e\n"a"b,x\n', err="line 2 has text after a closing quote"),
        fails("--csv: a CR outside quotes that does not end the line", ["--csv"], b"n,e\na\rb,x\n",
              err="line 2 holds a carriage return outside quotes, not at its end\n"),
        fails("--csv: an empty name", ["--csv"], b'n,e\na,x\n"",y\n', err="line 3 has an empty name (column 'n')\n"),
        fails("--csv: a header of one column", ["--csv"], b"n\na\n", err="the header has one column ('n')"),
        fails("--csv: an empty file has no header", ["--csv"], b"", err="the file is empty, with no header row\n"),
        fails("--csv with -0", ["--csv", "-0"], status=2, err="--csv and -0 do not go together"),
        fails("--csv with --pairs", ["--csv", "--pairs"], status=2, err="--pairs and --csv do not go together"),
        fails("--name without --csv", ["--name", "n"], status=2, err="--name goes with --csv"),
        fails("--element without its column", ["--csv", "--element"], status=2, err="--element without a value"),
        fails("--delimiter of two characters", ["--csv", "--delimiter", ",,"], status=2, err="is not one character"),
    ]


def csv_reader(prog):
    """The CSV reader reads what Python's csv module writes, field for field, in every dialect
    RFC 4180 allows; and on strings of the bytes that matter, it accepts and splits exactly as
    Python's csv in strict mode does (a blank line skipped), or both refuse."""
    rng = random.Random(int(os.environ.get("NAMED_SEED", "1")))
    alphabet = ["a", "b", ",", ";", "\t", '"', '""', "\n", "\r\n", " ", "\u00e9", "\ufeff"]
    bad = []
    for k in range(2000):
        d = rng.choice(",;\t")
        rows = [["".join(rng.choices(alphabet, k=rng.randint(0, 6))) for _ in range(rng.randint(1, 4))]
                for _ in range(rng.randint(1, 6))]
        out = io.StringIO(newline="")
        csv.writer(out, delimiter=d, lineterminator=rng.choice(("\r\n", "\n")),
                   quoting=rng.choice((csv.QUOTE_MINIMAL, csv.QUOTE_ALL))).writerows(rows)
        if out.getvalue().startswith(BOM):  # the file's, not the field's; a line left blank is skipped
            rows[0][0] = rows[0][0][1:]
            rows = rows[rows[0] == [""]:]
        got = [[f.decode() for f in r] for _, r in named_sets.csv_records(named_sets.split([out.getvalue().encode()], keep=True),
                                                                        d.encode())]
        if got != rows:
            bad.append(f"written by csv: {out.getvalue()!r}\n  read {got}\n  want {rows}")
    for k in range(5000):
        text = "".join(rng.choices(["a", ",", '"', "\n", "\r\n", " "], k=rng.randint(0, 12)))
        try:
            want = [r for r in csv.reader(io.StringIO(text, newline=""), strict=True) if r]
        except csv.Error:
            want = None
        try:
            got = [[f.decode() for f in r] for _, r in named_sets.csv_records(named_sets.split([text.encode()], keep=True))]
        except named_sets.Failure:
            got = None
        if got != want:
            bad.append(f"{text!r}: read {got}, Python's csv {want}")
    REPORT.check("--csv's reader: what Python's csv writes, and as Python's csv reads 5000 awkward strings",
                 not bad, f"  {len(bad)} wrong; the first:\n  " + "\n  ".join(bad[:3]))
    # gzip told on a pipe whose first read gives one byte: the rest is written once it is read
    packed = gzip.compress(b"n,e\na,x\n")
    r, w = os.pipe()
    os.write(w, packed[:1])
    reads = []

    def seen(n):
        reads.append(n)
        if len(reads) == 1:
            os.write(w, packed[1:])
            os.close(w)
    try:
        got = b"".join(named_sets.blocks(r, seen))
    finally:
        os.close(r)
        if len(reads) < 1:
            os.close(w)
    REPORT.check("gzip told on a pipe that gives one byte first", got == b"n,e\na,x\n" and reads[0] == 1,
                 f"  {got!r}, reads {reads}")


def run(args, stdin=b"", env=None, prog=None, **kw):
    """The tool, through the harness: dict(status, out, err)."""
    env = {k: v for k, v in os.environ.items() if k != "LAMINAR"} | {"LAMINAR": prog} | (env or {})
    return harness.run([sys.executable, TOOL] + args, stdin, env=env, **kw)


def table(prog, sweep):
    for row in cases(prog, sweep):
        if REPORT.wanted(row["name"]):
            got = run(row["args"], row["stdin"], row["env"], prog)
            REPORT.expect(row["name"], got, row["want"])


def streams(prog):
    """A closed standard output, one whose reader has left, a non-blocking pipe, a terminal."""
    r, w = os.pipe()
    os.close(r)  # nothing reads it: the answer meets a broken pipe
    try:
        REPORT.expect("a reader that left: SIGPIPE and nothing said", run([], CROSSING, prog=prog, out=w),
                      dict(status=-signal.SIGPIPE, err=b""))
    finally:
        os.close(w)
    REPORT.expect("a closed standard output", run([], CROSSING, prog=prog, pre=lambda: os.close(1)),
                  dict(status=1, err=b"laminar-named: cannot write the answer: Bad file descriptor\n"))
    r, w = os.pipe()
    os.set_blocking(r, False)

    def halves(p):  # the rest once the first half is taken: an empty pipe is not the end
        os.write(w, CROSSING[:40])
        watch.wait(p.pid, lambda: not select.select([r], [], [], 0)[0])
        os.write(w, CROSSING[40:])
        os.close(w)
    try:
        REPORT.expect("a non-blocking standard input is waited for", run([], r, prog=prog, feed=halves),
                      dict(status=0, out=CROSSED, err=b""))
    finally:
        os.close(r)
    master, slave = pty.openpty()

    def type_in(p):
        os.write(master, b"a: 1\nb: 1 2\n\x04")
    try:
        REPORT.expect("a terminal: the hint, then the sets typed in", run([], slave, prog=prog, feed=type_in),
                      dict(status=0, out=NO2, err=HINT))
        REPORT.expect("a terminal with a FILE: no hint", run([data("two.txt", b"a: 1\n")], slave, prog=prog),
                      dict(status=0, err=b""))
    finally:
        os.close(master)
        os.close(slave)


def screen(text):
    """The lines a terminal shows for text: a CR goes back to the start of the line, ESC [ J
    erases from the cursor to the end of the screen."""
    lines, col = [[]], 0
    for c in text.decode(errors="replace").replace("\x1b[J", "\0"):
        if c == "\0":
            del lines[-1][col:]
            continue
        if c in "\r\n":
            col = 0
            if c == "\n":
                lines.append([])
            continue
        line = lines[-1]
        line[col:col + 1] = [c]
        col += 1
    return ["".join(line).rstrip() for line in lines]


def progress(prog):
    """Standard error a terminal: one line, rewritten at each step (reading, with the file's size
    where it has one; laminar; the answer), cleared before the answer or an error message;
    standard output as ever."""
    nested, bad = data("nested.txt", NESTED), data("bad.txt", b"a: 1\nbad\n")
    steps = ["reading ", "numbering ", "laminar is runn", "building the ans"]
    rows = [("the progress line at a terminal: each step, cleared before the answer", ["--tree", nested], None,
             dict(status=0, out=TREE), steps, [""]),
            ("the progress line reading a pipe: the bytes read, no size", ["--tree"], NESTED,
             dict(status=0, out=TREE), steps, [""]),
            ("the progress line is cleared before an error", [bad], None, dict(status=1, out=b""), steps[:1],
             [f"laminar-named: line 2 {LINE} (NAME: ELEMENT ...)", ""])]
    for name, args, piped, want, seen, shown in rows:
        if not REPORT.wanted(name):
            continue
        master, slave = pty.openpty()
        tty.setraw(slave)  # the bytes as written: no CR put before a line feed
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 50, 0, 0))  # 50 columns
        r, w = os.pipe() if piped else (None, None)

        def pipe_in(p):
            os.write(w, piped)
            os.close(w)
        try:
            got = run(args, r if piped else b"", prog=prog, err=slave, feed=pipe_in if piped else None)
        finally:
            os.close(slave)
            if piped:
                os.close(r)
        err = b""
        try:
            while chunk := os.read(master, 65536):  # all of it once no one holds the other end: EIO
                err += chunk
        except OSError:
            pass
        os.close(master)
        text = err.decode(errors="replace")
        at = [text.find(s) for s in seen]
        sized = ("MB of " in text) == (not piped)
        fits = all(len(piece) < 50 for piece in text.replace("\x1b[J", "").split("\r") if "\n" not in piece)  # never wraps
        REPORT.expect(name, got | dict(steps=at == sorted(at) and -1 not in at and sized and fits, screen=screen(err)),
                      want | dict(steps=True, screen=shown), head=harness.show("stderr", err),
                      what=dict(steps="every step, in order (the size for a file), within 49 columns",
                                screen="the terminal shows"))


def signals(prog):
    """Ctrl-C at each import the tool makes, and while it reads; SIGTERM while laminar works,
    which must end laminar too. The tool ends as the signal does (130 or 143 in the shell)."""
    # A hook raises SIGINT at the k-th module the tool loads: every one, deterministically.
    at = """import os, signal, sys
k, seen = int(sys.argv.pop(1)), []
def hook(event, args):
    if event == "import" and len(seen) < k:
        seen.append(args[0])
        if len(seen) == k:
            os.kill(os.getpid(), signal.SIGINT)
sys.argv[0] = %r
code = compile(open(sys.argv[0]).read(), sys.argv[0], "exec")
sys.addaudithook(hook)
exec(code, {"__name__": "__main__", "__file__": sys.argv[0]})
print("imports:", len(seen), file=sys.stderr)
""" % TOOL
    env = {k: v for k, v in os.environ.items() if k != "LAMINAR"} | {"LAMINAR": prog}
    bad, k = [], 0
    while k < 100:
        k += 1
        got = harness.run([sys.executable, "-c", at, str(k), "--version"], env=env)
        if got["status"] == 0 and got["out"].startswith(b"laminar-named"):  # past the last import
            break
        if got["status"] not in (-signal.SIGINT, 130) or got["err"]:
            bad.append(f"  at import {k}: status {got['status']}\n" + harness.show("stderr", got["err"]))
    REPORT.check(f"Ctrl-C at each of the {k - 1} imports: status 130, nothing said", 5 < k < 100 and not bad,
                 "".join(bad[:3]))
    if reason := watch.missing():
        REPORT.skip("Ctrl-C while reading: status 130, nothing said", reason)
    else:
        r, w = os.pipe()

        def interrupt(p):
            watch.wait(p.pid, lambda: watch.blocked(p.pid, ("read",), 0))
            os.kill(p.pid, signal.SIGINT)
        try:
            REPORT.expect("Ctrl-C while reading: status 130, nothing said", run([], r, prog=prog, feed=interrupt),
                          dict(status=-signal.SIGINT, out=b"", err=b""))
        finally:
            os.close(r)
            os.close(w)
    pidfile = os.path.join(SCRATCH, "pid")
    hang = script("hang", f'cat >/dev/null; echo $$ > "{pidfile}.new"; mv "{pidfile}.new" "{pidfile}"; exec sleep 600')
    for sig in signal.SIGTERM, signal.SIGINT:
        name = f"{sig.name} while laminar works ends laminar, then the tool"
        if os.path.exists(pidfile):
            os.remove(pidfile)
        left = []

        def term(p):  # laminar has read all: the tool waits for its answer
            if watch.wait(p.pid, lambda: os.path.exists(pidfile)):
                with open(pidfile) as f:
                    left.append(int(f.read()))
                os.kill(p.pid, sig)
        got = run([], CROSSING, prog=hang, feed=term)
        alive = [pid for pid in left if not watch.gone(pid)]
        for pid in alive:
            os.kill(pid, signal.SIGKILL)
        REPORT.check(name, got["status"] == -sig and not got["err"] and left and not alive,
                     f"  status {got['status']}, stderr {got['err']!r}, laminar {left} still running: {alive}")


def numbered(prog):
    """--numbered is what laminar is given: laminar on it answers as the tool did."""
    for name, stdin, want in (("YES", CROSSING, b"YES\n3 1\n"), ("NO", NESTED, b"NO\n")):
        inst = run(["--numbered"], stdin, prog=prog)
        got = harness.run([prog], inst["out"], err=subprocess.DEVNULL)
        tool = run([], stdin, prog=prog)
        said = tool["out"].split(b"\n")[0]
        if want.startswith(b"YES"):
            names = [l.split(b": ")[0] for l in stdin.splitlines() if l and not l.startswith(b"#")]
            agree = said == b"YES: %s and %s cross" % (names[2], names[0])
        else:
            agree = said.startswith(b"NO:")
        REPORT.check(f"--numbered fed to laminar answers as the tool did ({name})",
                     inst["status"] == 0 and got["out"] == want and agree,
                     f"  laminar said {got['out']!r}, the tool {said!r}")


def dot_renders(prog):
    """Graphviz reads what --dot writes, on both answers."""
    long_yes = b"L" * 20000 + b": 1 2\nb: 2 3\n"  # a name past DOT's limit, on YES
    for args, stdin in ([], NESTED), ([], QUOTED), ([], ESCAPED), (["--pairs"], CROWD), ([], long_yes), (["--all"], ALL):
        name = f"dot reads --dot on {stdin[:20]!r}" + (f" ({len(stdin)} bytes)" if len(stdin) > 1000 else "")
        if not shutil.which("dot"):
            REPORT.skip(name, "dot not found (install graphviz)")
            continue
        r = run(["--dot"] + args, stdin, prog=prog)
        d = harness.run(["dot", "-Tsvg"], r["out"])
        REPORT.check(name, not (d["status"] or d["err"]), "  " + d["err"].decode(errors="replace").strip())


def judged(names, sets, first, doc):
    """What is wrong with a --json answer by lib/brute's rules, or None: on YES, a crossing pair
    and the first witness of each kind; on NO, every set's size, parent and node of the forest
    rule. first is each element's place of first appearance in the input."""
    S = [set(s) for s in sets]
    if doc["verdict"] == "YES":
        if not brute.crossing(S):
            return "YES on a laminar family"
        if doc["a"] not in names or doc["b"] not in names:
            return "a YES naming sets not in the family"
        a, b = S[names.index(doc["a"])], S[names.index(doc["b"])]
        if not brute.crosses(a, b):
            return f"a pair that does not cross: {doc['a']!r} and {doc['b']!r}"
        three = (doc["in_both"], doc["only_a"], doc["only_b"])
        return None if three == brute.witnesses(a, b, first) else f"witnesses {three}, not {brute.witnesses(a, b, first)}"
    if brute.crossing(S):
        return "NO on a crossing family"
    node, parent = brute.forest(S)
    got, want = brute.json_rows(doc["forest"], names), brute.rows(names, S, node, parent)
    return None if got == want else f"forest rows\n  {got}\nnot\n  {want}"


def drawn(rng, n, draw, odd=False):
    """n families from draw(rng), each as (k, args, text, names, sets, order): --pairs half the
    time (a set's lines spread out, elements with spaces, runs of blanks, with odd the names
    of families.NAMES), else one set a line; U+FEFFs, lines of blanks, a last line ending in
    a CR. order is the elements in input order."""
    jobs = []
    for k in range(n):
        names, sets = draw(rng)
        if names and rng.random() < 0.15:  # a U+FEFF starting a name
            at = rng.randrange(len(names))
            names[at] = BOM + names[at]
        if rng.random() < 0.5:  # --pairs: a set's lines spread out, elements with spaces, runs of blanks
            if odd:
                names = [nm + rng.choice(ODD_NAMES) if rng.random() < 0.4 else nm for nm in names]
            pad = {x: " " * rng.choice((1, 1, 1, 3000)) for s in sets for x in s}
            rows = [(nm, "x" + pad[x] + x) for nm, s in zip(names, sets) for x in s] + [(nm, "") for nm in names]
            rng.shuffle(rows)
            if rows and rng.random() < 0.1:  # a U+FEFF starting the file: the first line's name holds it
                rows[0] = (BOM + rows[0][0], rows[0][1])
            names = list(dict.fromkeys(nm for nm, _ in rows))
            sets = [[x for nm, x in rows if nm == name and x] for name in names]
            order = [x for _, x in rows if x]
            text = "".join(f"{nm}\t{x}\n" for nm, x in rows)
            args = ["--pairs"]
        else:  # one set a line, elements apart by runs of blanks, lines of blanks between
            if names and rng.random() < 0.1:
                names[0] = BOM + names[0]
            lines = [f"{nm}: " + "".join(x + " " * rng.choice((1, 1, 1, 3000)) for x in s) + "\n"
                     for nm, s in zip(names, sets)]
            for _ in range(rng.choice((0, 0, 1, 2))):
                lines.insert(rng.randint(0, len(lines)), " " * rng.choice((10, 5000)) + "\n")
            text = "".join(lines)
            order, args = [x for s in sets for x in s], []
        if text.endswith("\n") and rng.random() < 0.15:  # the last line ends with a CR, no line feed
            text = text[:-1] + "\r"
        jobs.append((k, args, text, names, sets, order))
    return jobs


def places(order):
    first = {}
    for x in order:
        first.setdefault(x, len(first))
    return first


def stress(prog, sweep):
    seed, n = int(os.environ.get("NAMED_SEED", "1")), int(os.environ.get("NAMED_COUNT", "300"))
    jobs = drawn(random.Random(seed), n, small_named)

    def check(job):
        k, args, text, names, sets, order = job
        r = run(["--json"] + args, text.encode(), prog=prog)
        wrong = f"status {r['status']} {r['err']!r}" if r["status"] else judged(names, sets, places(order), json.loads(r["out"]))
        if not wrong:  # the tools' laminar, run by default, gives the same verdict and pair
            q = run(["--json"] + args, text.encode(), prog=sweep)
            wrong = q != r and f"with {sweep}: status {q['status']} {q['err']!r}, output\n{q['out'].decode()}"
        return wrong and f"NAMED_SEED={seed}, family {k}: {wrong}\ninput:\n{text}got:\n{r['out'].decode()}"

    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        bad = [r for r in pool.map(check, jobs) if r]
    REPORT.check(f"stress: {n} random families (NAMED_SEED={seed})", not bad,
                 f"  {len(bad)} wrong; the first:\n" + "\n".join(bad[:3]))


def judged_all(names, sets, first, doc):
    """What is wrong with an --all --json answer, or None: the verdict is brute.crossing's; on
    YES the sets set aside, their partners and witnesses are brute.set_aside's, and each
    guarantee holds on its own (every set set aside crosses its partner, which is kept and
    comes before it; the kept sets are laminar, with brute.forest's forest; the counts of
    what is in both)."""
    S = [set(s) for s in sets]
    if (doc["verdict"] == "YES") != brute.crossing(S):
        return f"verdict {doc['verdict']}"
    if doc["verdict"] == "NO":
        return None
    kept, aside = brute.set_aside(S)
    at = {nm: i for i, nm in enumerate(names)}
    rank = {t: r for r, t in enumerate(sorted(range(len(S)), key=lambda i: len(S[i])))}
    got = []
    for x in doc["set_aside"]:
        p, mine = at[x["partner"]], [at[nm] for nm in x["names"]]
        if p not in kept or not all(brute.crosses(S[t], S[p]) and rank[p] < rank[t] for t in mine):
            return f"{x['names']} set aside with partner {x['partner']!r}, which is not kept before them or not crossed"
        got.append([mine, p, x["in_both"], x["only_a"], x["only_b"]])
    want = [[ts, p, *brute.witnesses(S[ts[0]], S[p], first)] for ts, p in aside]
    if got != want:
        return f"set aside\n  {got}\nnot\n  {want}"
    shared = {}
    for ts, p in aside:
        for e in S[ts[0]] & S[p]:
            shared[e] = shared.get(e, 0) + 1
    if [(x["element"], x["conflicts"]) for x in doc["shared"]] != sorted(shared.items(), key=lambda x: (-x[1], first[x[0]])):
        return f"shared {doc['shared']}, not {shared}"
    K = [S[i] for i in kept]
    if brute.crossing(K):
        return "the kept sets cross"
    node, parent = brute.forest(K)
    got = brute.json_rows(doc["forest"], [names[i] for i in kept])
    want = brute.rows([names[i] for i in kept], K, node, parent)
    return None if got == want else f"kept forest rows\n  {got}\nnot\n  {want}"


def stress_crosses(prog):
    """--crosses NAME on random families, against brute.crosses and brute.witnesses for every set."""
    seed, n = int(os.environ.get("NAMED_SEED", "1")), int(os.environ.get("NAMED_COUNT", "300")) // 2
    rng = random.Random(seed + 1)
    jobs = [(job, rng.randrange(len(job[3]))) for job in drawn(rng, n, conflicted, odd=True) if job[3]]

    def check(job):
        (k, args, text, names, sets, order), s = job
        r = run(["--crosses", names[s], "--json"] + args, text.encode(), prog=prog)
        if r["status"]:
            return f"family {k}: status {r['status']} {r['err']!r}"
        S, first = [set(x) for x in sets], places(order)
        want = [[names[t], *brute.witnesses(S[t], S[s], first)] for t in range(len(S)) if brute.crosses(S[t], S[s])]
        got = [[x["name"], x["in_both"], x["only_a"], x["only_b"]] for x in json.loads(r["out"])["crossing"]]
        return got != want and f"NAMED_SEED={seed}, family {k}, --crosses {names[s]!r}:\n  {got}\nnot\n  {want}\n{text!r}"

    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        bad = [r for r in pool.map(check, jobs) if r]
    REPORT.check(f"stress --crosses: {len(jobs)} random families against the brute force (NAMED_SEED={seed})", not bad,
                 f"  {len(bad)} wrong; the first:\n" + "\n".join(bad[:3]))


def stress_all(prog):
    """--all on random families (a few sets changed in a laminar one, chains, many crossings,
    odd names) judged by judged_all; on the laminar ones every form prints its NO answer."""
    seed, n = int(os.environ.get("NAMED_SEED", "1")), int(os.environ.get("NAMED_COUNT", "300"))
    rng = random.Random(seed)
    jobs = drawn(rng, n, lambda r: conflicted(r) if r.random() < 0.7 else small_named(r), odd=True)

    def check(job):
        k, args, text, names, sets, order = job
        r = run(["--all", "--json"] + args, text.encode(), prog=prog)
        if r["status"]:
            wrong = f"status {r['status']} {r['err']!r}"
        else:
            doc = json.loads(r["out"])
            wrong = judged_all(names, sets, places(order), doc)
            if not wrong and doc["verdict"] == "NO":
                for form in (["--json"], ["--jsonl"], [], ["--tree"], ["--newick"], ["--dot"], ["--html"]):
                    if run(form + args, text.encode(), prog=prog)["out"] != run(["--all"] + form + args, text.encode(), prog=prog)["out"]:
                        wrong = f"--all {' '.join(form)} is not the NO answer of {' '.join(form) or 'the text'}"
        return wrong and f"NAMED_SEED={seed}, family {k}: {wrong}\ninput:\n{text!r}\ngot:\n{r['out'].decode()}"

    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        bad = [r for r in pool.map(check, jobs) if r]
    REPORT.check(f"stress --all: {n} random families against the brute force, every guarantee (NAMED_SEED={seed})", not bad,
                 f"  {len(bad)} wrong; the first:\n" + "\n".join(bad[:3]))


# ---- the answer read by programs: --json by jq and Python's json, --newick by DendroPy and Bio.Phylo

# What Newick and the answer's words must carry through whole, and nothing the text answers
# escape or quote, so that every name comes back exactly as given; a quote only in some.
NAMES = ["a b", "c:d", "e,f", "(g)", "h;i", "[j]", "k_l", "0.5", "M", "m", "n'o", "caf\u00e9", "s"]
ELEMENTS = ["x y", "1", "(2)", "p,q", "r:s", "t_u", "X", "x", "v'w", "[z];", "a,b:c", "d(e)f", "g h;", "ij"]
# Names that the text answers quote (a separator inside, a quote or a blank at an end) or escape.
NEWICK_NAMES = ["small: one", "p and q", "x = y", "'lead", "trail ", " lead", "t\x1by", "back\\slash"]
JQ = r"""def walk(d): [d, .names, .size], (.children[] | walk(d + 1));
if .verdict == "NO" then ["NO", .sets, [.forest[] | walk(0)]] else ["YES", .a, .b, .in_both, .only_a, .only_b] end"""


def text_facts(out):
    """What a text answer (--tree on NO) says, read from it: ("NO", sets, [[depth, names,
    size], ...]) or ("YES", a, b, in both, only in a, only in b), for names with no " = ",
    " and " or ": " in them."""
    head, *lines = out.split("\n")[:-1]
    if head.startswith("YES: "):
        a, b = head[5:].removesuffix(" cross").split(" and ")
        labels = ("in both", f"only in {a}", f"only in {b}")
        return ["YES", a, b] + [line[len(f"  {k}:"):].lstrip(" ") for k, line in zip(labels, lines)]
    nodes = []
    for line in lines:
        body = line.lstrip(" ")
        names, size = body.rsplit(" (", 1)
        nodes.append([(len(line) - len(body)) // 2, names.split(" = "), int(size[:-1])])
    return ["NO", int(re.search(r"[0-9]+", head)[0]), nodes]


def json_facts(d):
    """The same facts from a --json document."""
    if d["verdict"] == "YES":
        return ["YES", d["a"], d["b"], d["in_both"], d["only_a"], d["only_b"]]
    nodes, stack = [], [(t, 0) for t in reversed(d["forest"])]
    while stack:
        t, depth = stack.pop()
        nodes.append([depth, t["names"], t["size"]])
        stack.extend((c, depth + 1) for c in reversed(t["children"]))
    return ["NO", d["sets"], nodes]


def jsonl_facts(text):
    """The same facts from --jsonl's lines."""
    head, *nodes = map(json.loads, text.splitlines())
    if head["verdict"] == "YES":
        return json_facts(head)
    depth = {}
    for t in nodes:
        depth[t["id"]] = 0 if t["parent"] is None else depth[t["parent"]] + 1
    return ["NO", head["sets"], [[depth[t["id"]], t["names"], t["size"]] for t in nodes]]


def deep_chain(prog):
    """--jsonl of a chain of 2,000 nested sets (2 M pairs) read by jq, which refuses --json past
    a depth of a few hundred: every node, each under the one before."""
    name = "--jsonl of a chain of 2,000 nested sets read by jq: every node, each under the one before"
    if not shutil.which("jq"):
        REPORT.skip(name, "jq not found (install jq)")
        return
    k = 2000
    text = b"".join(b"".join(b"s%d\te%d\n" % (i, j) for j in range(i, k)) for i in range(k))
    r = run(["--pairs", "--jsonl"], text, prog=prog)
    j = harness.run(["jq", "-c", "select(.id != null) | [.id, .parent, .names[0], .size]"], r["out"])
    got = [json.loads(line) for line in j["out"].splitlines()]
    want = [[i, i - 1 if i else None, f"s{i}", k - i] for i in range(k)]
    REPORT.check(name, r["status"] == 0 and j["status"] == 0 and got == want,
                 f"  tool {r['status']} {r['err'][-200:]!r}, jq {j['status']} {j['err'][-200:]!r}, {len(got)} nodes")


def formats(prog):
    """Random families with awkward names: --json read by json and jq says what --tree says,
    and every node of --newick, read back by DendroPy and Bio.Phylo, is one node of the family
    with its names and its set."""
    seed, n = int(os.environ.get("NAMED_SEED", "1")), int(os.environ.get("NAMED_COUNT", "300")) // 2
    rng = random.Random(seed)
    jobs = []
    for k in range(n):
        names, sets = small_named(rng)
        names = rng.sample(NAMES, len(names))
        rename = dict(zip(sorted({x for s in sets for x in s}), rng.sample(ELEMENTS, 6)))
        sets = [[rename[x] for x in s] for s in sets]
        rows = [(nm, x) for nm, s in zip(names, sets) for x in s] + [(nm, "") for nm in names]
        rng.shuffle(rows)
        names = list(dict.fromkeys(nm for nm, _ in rows))
        sets = [{x for nm, x in rows if nm == name and x} for name in names]
        jobs.append((names, sets, "".join(f"{nm}\t{x}\n" for nm, x in rows).encode()))

    def answers(job):
        return [run(["--pairs", how], job[2], prog=prog) for how in ("--tree", "--json", "--newick", "--jsonl")]

    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        got = list(pool.map(answers, jobs))
    bad = [f"family {k}: {how} status {r['status']} {r['err']!r}" for k, runs in enumerate(got)
           for how, r in zip(("--tree", "--json", "--newick", "--jsonl"), runs) if r["status"] != 0]
    if bad:
        REPORT.check(f"formats: {n} random families answer", False, "\n".join(bad[:3]))
        return
    want = [text_facts(r[0]["out"].decode()) for r in got]

    def compare(name, facts):
        wrong = [f"family {k}: {jobs[k][2]!r}\n  --tree says: {want[k]!r}\n  JSON says:   {said!r}"
                 for k, said in enumerate(facts) if said != want[k]]
        REPORT.check(name, not wrong, f"  {len(wrong)} wrong; the first:\n" + "\n".join(wrong[:2]))

    # Names that are not UTF-8 (a lone byte, an encoded surrogate), a control byte and UTF-8
    # come back as the same bytes through json and surrogateescape, and jq reads the document.
    odd = [b"bad\xff", b"t\x1b[2Jx", b"caf\xc3\xa9", b"\xed\xa0\x80", b"\\\"", b"\xc3"]
    r = run(["--pairs", "--json"], b"".join(b"%s\t%d\n" % (nm, i) for i, nm in enumerate(odd)), prog=prog)
    back = [nm.encode("utf-8", "surrogateescape") for t in json.loads(r["out"])["forest"] for nm in t["names"]]
    REPORT.check("--json: names that are not UTF-8 read back to the same bytes", back == odd, f"  {back!r}")
    if shutil.which("jq"):
        j = harness.run(["jq", "-e", ".forest | length == 6"], r["out"])
        REPORT.check("--json with bytes that are not UTF-8 is read by jq", j["status"] == 0 and not j["err"],
                     harness.show("stderr", j["err"]))
    docs = [r[1]["out"] for r in got]
    compare(f"--json read by Python's json says what --tree says ({n} random families, NAMED_SEED={seed})",
            [json_facts(json.loads(d)) for d in docs])
    compare(f"--jsonl read by Python's json says what --tree says ({n} random families)",
            [jsonl_facts(r[3]["out"].decode()) for r in got])
    name = f"--json read by jq says what --tree says ({n} random families)"
    if not shutil.which("jq"):
        REPORT.skip(name, "jq not found (install jq)")
    else:
        r = harness.run(["jq", "-c", JQ], b"".join(docs))
        lines = r["out"].decode().splitlines()
        if r["status"] != 0 or len(lines) != n:
            REPORT.check(name, False, f"  jq: status {r['status']}, {len(lines)} lines for {n} documents\n"
                         + harness.show("stderr", r["err"]))
        else:
            compare(name, [json.loads(line) for line in lines])
    # No set, no tree: the table checks that empty answer, which DendroPy takes for an error.
    newick_read([(job, r[2]["out"].decode()) for job, r in zip(jobs, got) if r[0]["out"].startswith(b"NO") and r[2]["out"]])
    # Names that the text answers quote or escape come back from Newick as they are (escaped as --tree escapes bytes).
    odd = []
    for k in range(n):
        names, sets = small_named(rng)
        names = rng.sample(NAMES + NEWICK_NAMES, len(names))
        rows = [(nm, x) for nm, s in zip(names, sets) for x in s] + [(nm, "") for nm in names]
        rng.shuffle(rows)
        names = list(dict.fromkeys(nm for nm, _ in rows))
        odd.append((names, [{x for nm, x in rows if nm == name and x} for name in names],
                    "".join(f"{nm}\t{x}\n" for nm, x in rows).encode()))
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        out = list(pool.map(lambda job: run(["--pairs", "--newick", "--all"], job[2], prog=prog)["out"], odd))
    newick_read([(job, o.decode()) for job, o in zip(odd, out) if o], "names quoted or escaped in text, --all")


def shown(x):
    return escape(x.encode())


def newick_read(answers, what=""):
    """Each family's --newick read back: its nodes, [label, leaves], are the family's nodes
    (equal sets on one, its names joined by ' = ', each as it is but for the bytes that --tree
    escapes) with their sets, neither more nor fewer; the empty sets' node is left out. With
    --all, the kept sets' nodes."""
    what = f", {what}" if what else ""
    names = {"dendropy": f"--newick read by DendroPy: every node a set, every set a node ({len(answers)} families{what})",
             "biopython": f"--newick read by Bio.Phylo, names without a quote ({len(answers)} families{what})"}
    python = "/usr/bin/python3"  # Debian's, which has Debian's packages
    if not os.access(python, os.X_OK):
        for name in names.values():
            REPORT.skip(name, f"no {python} (Debian's python3, with python3-dendropy and python3-biopython)")
        return
    r = harness.run([python, os.path.join(HERE, "lib", "newick_read.py")],
                    json.dumps([text for _, text in answers]).encode())
    if r["status"] != 0:
        for name in names.values():
            REPORT.check(name, False, harness.show("stderr", r["err"]))
        return
    read = json.loads(r["out"])
    package = {"dendropy": "python3-dendropy", "biopython": "python3-biopython"}
    for lib, name in names.items():
        if lib not in read:
            REPORT.skip(name, f"{python} cannot import it (install {package[lib]})")
            continue
        wrong, checked = [], 0
        for ((fnames, sets, text), newick), nodes in zip(answers, read[lib]):
            if lib == "biopython" and any("'" in x for x in fnames + [e for st in sets for e in st]):
                continue  # Biopython 1.80 reads a doubled quote as the end of the label
            checked += 1
            equal, kept = {}, brute.set_aside(sets)[0]
            for i in kept:
                if sets[i]:
                    equal.setdefault(frozenset(sets[i]), []).append(escape(fnames[i].encode()))
            want = sorted(([" = ".join(v), sorted(map(shown, k), key=repr)] for k, v in equal.items()), key=repr)
            got = sorted(([label, sorted(leaves, key=repr)] for label, leaves in nodes), key=repr) \
                if isinstance(nodes, list) else nodes  # or the reader's complaint
            if got != want:
                wrong.append(f"  {text!r}\n  Newick: {newick!r}\n  read: {got!r}\n  want: {want!r}")
        REPORT.check(name.replace(f"({len(answers)} families", f"({checked} families"), not wrong and checked,
                     f"  {len(wrong)} wrong; the first:\n" + "\n".join(wrong[:2]))


def main(prog, part="all", sweep=None):
    parts = dict(main=[table, csv_reader, streams, progress, signals, numbered, dot_renders, stress, stress_all,
                       stress_crosses], formats=[formats, deep_chain])
    if part not in parts and part != "all":
        raise SystemExit(f"named.py: the part is main or formats, not {part!r}")
    sweep = sweep or os.path.join(os.path.dirname(prog), "laminar-for-tools")
    try:
        for run_part in parts.get(part, parts["main"] + parts["formats"]):
            run_part(*(prog, sweep) if run_part in (table, stress) else (prog,))
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    REPORT.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM [main|formats|all [SWEEP]]", (1, 3))
