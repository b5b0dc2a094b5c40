#!/usr/bin/env python3
"""Black-box cases: the program's stdin, and the stdout, exit status and stderr it must give.

Usage: cases.py PROGRAM    (CASE=text runs only the cases whose name holds that text)
A case checks what it gives: out, err, status (0 if not given), or both (stdout and
stderr sent to one pipe); args are the program's arguments (none if not given). The first line of each err must also be what tests/lib/messages.py,
the model the fuzz replay judges by, makes of the stdin. A failure prints the stdin and, for
each expectation that differs, both sides from the first difference on (tests/lib/harness.py).
"""
import os
import subprocess
import sys

from lib import harness, messages


def chain(k):  # k sets {j, j+1}, j = 1..k, over 1..k+1
    return f"{k} {k + 1}\n" + "".join(f"2 {j} {j + 1}\n" for j in range(1, k + 1))


def err(line):  # an input error: one line on stderr, nothing on stdout, status 1
    return dict(out="", status=1, err=f"laminar: {line}\n")


def trace(lines):  # trace lines as given, each ended by a line feed
    return "".join(l + "\n" for l in lines)


def YES(a, b, *lines):
    return dict(out=f"YES\n{a} {b}\n", err=trace(lines))


def NO(*lines):
    return dict(out="NO\n", err=trace(lines))


def chain_list(order):  # the chain's entries in the given order of 0-based input positions
    return "{" + ",".join(f"({j}, {{{j},{j + 1}}})" for j in order) + "}"


# examples/crossing.txt, and the trace it gives
EXAMPLE = harness.EXAMPLE.decode()
TRACE = harness.EXAMPLE_TRACE.decode().splitlines()

CASES = [
    # name, stdin, expectations
    ("example", EXAMPLE, YES(3, 1, *TRACE)),
    # With both streams on one pipe every trace line comes first: the verdict is written at exit.
    ("example, both streams on one pipe", EXAMPLE, dict(both=trace(TRACE) + "YES\n3 1\n")),
    ("example on one line", " ".join(EXAMPLE.split()), YES(3, 1, *TRACE)),
    ("example with tabs and CRLF", "3\t4\r\n2 1\t2\r\n1 2\r\n2  2 3\r\n", YES(3, 1, *TRACE)),
    ("signs and leading zeros", "+3 04\n2 +1 2\n1 02\n2 2 3\n", YES(3, 1, *TRACE)),
    ("trailing text is not read", "1 1\n1 1\nthis is not read\n", NO(
        "[n, m, input]: 1; 1; {(0, {0})}; ",
        "[input]: {(0, {0})}; ")),
    ("no sets", "0 0\n", NO(
        "[n, m, input]: 0; 0; {}; ",
        "[input]: {}; ")),
    ("no sets, universe of 5", "0 5\n", NO(
        "[n, m, input]: 0; 5; {}; ",
        "[input]: {}; ")),
    ("one set", "1 3\n3 1 2 3\n", NO(
        "[n, m, input]: 1; 3; {(0, {0,1,2})}; ",
        "[input]: {(0, {0,1,2})}; ")),
    ("empty universe, empty sets", "2 0\n0\n0\n", NO(
        "[n, m, input]: 2; 0; {(0, {}),(1, {})}; ",
        "[input]: {(0, {}),(1, {})}; ")),
    ("first and last element", "1 5\n2 1 5\n", NO(
        "[n, m, input]: 1; 5; {(0, {0,4})}; ",
        "[input]: {(0, {0,4})}; ")),
    ("disjoint sets", "3 6\n2 1 2\n2 3 4\n2 5 6\n", NO(
        "[n, m, input]: 3; 6; {(0, {0,1}),(1, {2,3}),(2, {4,5})}; ",
        "[input]: {(0, {0,1}),(1, {2,3}),(2, {4,5})}; ")),
    ("chain, ascending", "3 3\n1 1\n2 1 2\n3 1 2 3\n", NO(
        "[n, m, input]: 3; 3; {(0, {0}),(1, {0,1}),(2, {0,1,2})}; ",
        "[input]: {(0, {0}),(1, {0,1}),(2, {0,1,2})}; ")),
    ("chain, descending", "3 3\n3 1 2 3\n2 1 2\n1 1\n", NO(
        "[n, m, input]: 3; 3; {(0, {0,1,2}),(1, {0,1}),(2, {0})}; ",
        "[input]: {(2, {0}),(1, {0,1}),(0, {0,1,2})}; ")),
    ("chain, mixed", "3 3\n2 2 1\n3 3 1 2\n1 1\n", NO(
        "[n, m, input]: 3; 3; {(0, {1,0}),(1, {2,0,1}),(2, {0})}; ",
        "[input]: {(2, {0}),(0, {1,0}),(1, {2,0,1})}; ")),
    ("identical sets are nested", "2 2\n2 1 2\n2 1 2\n", NO(
        "[n, m, input]: 2; 2; {(0, {0,1}),(1, {0,1})}; ",
        "[input]: {(0, {0,1}),(1, {0,1})}; ")),
    ("subset then superset", "2 2\n1 1\n2 1 2\n", NO(
        "[n, m, input]: 2; 2; {(0, {0}),(1, {0,1})}; ",
        "[input]: {(0, {0}),(1, {0,1})}; ")),
    ("two crossing sets", "2 3\n2 1 2\n2 2 3\n", YES(2, 1,
        "[n, m, input]: 2; 3; {(0, {0,1}),(1, {1,2})}; ",
        "[input]: {(0, {0,1}),(1, {1,2})}; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 1; 0; 1; 2; ")),
    ("equal sizes keep input order", "2 3\n2 2 3\n2 1 2\n", YES(2, 1,
        "[n, m, input]: 2; 3; {(0, {1,2}),(1, {0,1})}; ",
        "[input]: {(0, {1,2}),(1, {0,1})}; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 1; 0; 1; 2; ")),
    ("owner reported, not the earliest crossing set", "3 5\n2 1 2\n3 1 2 3\n3 2 4 5\n", YES(3, 2,
        "[n, m, input]: 3; 5; {(0, {0,1}),(1, {0,1,2}),(2, {1,3,4})}; ",
        "[input]: {(0, {0,1}),(1, {0,1,2}),(2, {1,3,4})}; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 2; 1; 1; 3; ")),
    ("smallest mismatching owner", "3 4\n2 1 2\n2 3 4\n2 2 3\n", YES(3, 1,
        "[n, m, input]: 3; 4; {(0, {0,1}),(1, {2,3}),(2, {1,2})}; ",
        "[input]: {(0, {0,1}),(1, {2,3}),(2, {1,2})}; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 2; 0; 1; 2; ")),
    ("empty sets sort first", "3 3\n2 1 2\n0\n2 2 3\n", YES(3, 1,
        "[n, m, input]: 3; 3; {(0, {0,1}),(1, {}),(2, {1,2})}; ",
        "[input]: {(1, {}),(0, {0,1}),(2, {1,2})}; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 2; 1; 1; 2; ")),
    ("crossing found only at the last set", "4 4\n1 1\n2 1 2\n3 1 2 3\n2 3 4\n", YES(3, 4,
        "[n, m, input]: 4; 4; {(0, {0}),(1, {0,1}),(2, {0,1,2}),(3, {2,3})}; ",
        "[input]: {(0, {0}),(1, {0,1}),(3, {2,3}),(2, {0,1,2})}; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 3; 2; 1; 2; ")),
    ("laminar forest", "6 8\n4 1 2 3 4\n2 1 2\n1 3\n2 5 6\n1 7\n0\n", NO(
        "[n, m, input]: 6; 8; {(0, {0,1,2,3}),(1, {0,1}),(2, {2}),(3, {4,5}),(4, {6}),(5, {})}; ",
        "[input]: {(5, {}),(2, {2}),(4, {6}),(1, {0,1}),(3, {4,5}),(0, {0,1,2,3})}; ")),
    ("16 equal sizes keep input order", chain(16), YES(2, 1,
        "[n, m, input]: 16; 17; " + chain_list(range(16)) + "; ",
        "[input]: " + chain_list(range(16)) + "; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 1; 0; 1; 2; ")),
    ("17 equal sizes are reordered by the sort", chain(17), YES(16, 17,
        "[n, m, input]: 17; 18; " + chain_list(range(17)) + "; ",
        "[input]: " + chain_list([8, 16, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1]) + "; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 2; 1; 1; 2; ")),
    # A repeated element counts once, so repeats cannot change the verdict.
    ("repeat first", "2 2\n2 1 1\n2 1 2\n", NO(
        "[n, m, input]: 2; 2; {(0, {0}),(1, {0,1})}; ",
        "[input]: {(0, {0}),(1, {0,1})}; ")),
    ("repeat second", "2 2\n2 1 2\n2 1 1\n", NO(
        "[n, m, input]: 2; 2; {(0, {0,1}),(1, {0})}; ",
        "[input]: {(1, {0}),(0, {0,1})}; ")),
    ("repeats would reorder the sort", "2 2\n3 1 1 1\n2 1 2\n", NO(
        "[n, m, input]: 2; 2; {(0, {0}),(1, {0,1})}; ",
        "[input]: {(0, {0}),(1, {0,1})}; ")),
    ("repeats in a crossing set", "2 3\n3 1 1 2\n3 2 3 3\n", YES(2, 1,
        "[n, m, input]: 2; 3; {(0, {0,1}),(1, {1,2})}; ",
        "[input]: {(0, {0,1}),(1, {1,2})}; ",
        "[i, prev, cnt, ssize(input[prev].second)]: 1; 0; 1; 2; ")),
    # Every input error, at each place it can occur.
    ("empty input", "", err("input ends before the number of sets")),
    ("only white space", " \n\t\n", err("input ends before the number of sets")),
    ("ends before m", "3", err("input ends before the universe size")),
    ("ends before a count", "1 1\n", err("input ends before the count of set 1")),
    ("ends before a later count", "2 3\n1 1\n", err("input ends before the count of set 2")),
    ("ends before an element", "1 3\n2 1", err("input ends before element 2 of set 1")),
    ("n not an integer", "x 1\n", err("the number of sets is 'x', not an integer")),
    ("m not an integer", "1 1.5\n", err("the universe size is '1.5', not an integer")),
    ("count not an integer", "1 1\n1e3 1\n", err("the count of set 1 is '1e3', not an integer")),
    ("element not an integer", "1 3\n2 1 2x\n", err("element 2 of set 1 is '2x', not an integer")),
    ("lone sign", "1 3\n1 -\n", err("element 1 of set 1 is '-', not an integer")),
    ("two signs", "1 3\n1 +-1\n", err("element 1 of set 1 is '+-1', not an integer")),
    ("control bytes are escaped", "1 3\n1 \x1b[2J\x00\n", err(r"element 1 of set 1 is '\x1b[2J\x00', not an integer")),
    ("long token is cut", "1 3\n1 " + "a" * 1000 + "\n", err("element 1 of set 1 is '" + "a" * 24 + "...', not an integer")),
    ("n above int", "2147483648 1\n", err("the number of sets is 2147483648, beyond the 32-bit int range")),
    ("m below int", "1 -2147483649\n", err("the universe size is -2147483649, beyond the 32-bit int range")),
    ("element far above int", "1 3\n1 " + "9" * 30 + "\n", err("element 1 of set 1 is " + "9" * 24 + "..., beyond the 32-bit int range")),
    # A message shows the value behind leading zeros, the bytes around the first bad one,
    # and escapes the backslash and quote, so no input can fake what it shows.
    ("leading zeros do not hide a value", "1 " + "0" * 27 + "4294967296\n",
     err("the universe size is 4294967296, beyond the 32-bit int range")),
    ("sign and leading zeros", "1 3\n1 -" + "0" * 27 + "2147483649\n",
     err("element 1 of set 1 is -2147483649, beyond the 32-bit int range")),
    ("digits past the range, then a letter", "1 3\n1 99999999999x\n",
     err("element 1 of set 1 is 99999999999..., beyond the 32-bit int range")),
    ("bad byte after the 24th", "1 3\n1 " + "0" * 26 + "7x\n",
     err("element 1 of set 1 is '..." + "0" * 15 + "7x', not an integer")),
    ("bad byte inside a long token", "1 3\n1 " + "0" * 40 + "12x" + "y" * 20 + "\n",
     err("element 1 of set 1 is '..." + "0" * 14 + "12xyyyyyyy...', not an integer")),
    ("backslash is escaped", "1 3\n1 \\x1b\n", err(r"element 1 of set 1 is '\\x1b', not an integer")),
    ("quote is escaped", "1 3\n1 it's\n", err(r"element 1 of set 1 is 'it\'s', not an integer")),
    ("a long run of leading zeros is read to its end", "1 1\n1 " + "0" * 100000 + "1\n", NO(
        "[n, m, input]: 1; 1; {(0, {0})}; ",
        "[input]: {(0, {0})}; ")),
    ("negative n", "-1 1\n", err("the number of sets is -1; it must be 0 or more")),
    ("negative m", "0 -1\n", err("the universe size is -1; it must be 0 or more")),
    ("negative count", "2 3\n1 1\n-2 1 2\n", err("the count of set 2 is -2; it must be 0 or more")),
    ("element 0", "1 3\n1 0\n", err("element 1 of set 1 is 0, outside 1..3")),
    ("element m+1", "2 3\n1 1\n3 1 2 4\n", err("element 3 of set 2 is 4, outside 1..3")),
    ("element in an empty universe", "1 0\n1 1\n", err("element 1 of set 1 is 1, outside 1..0")),
    ("most negative element", "1 3\n1 -2147483648\n", err("element 1 of set 1 is -2147483648, outside 1..3")),
    ("largest element", "1 3\n1 2147483647\n", err("element 1 of set 1 is 2147483647, outside 1..3")),
    ("bad element in a set the sweep never reaches", "3 3\n2 1 2\n3 4 5 6\n2 2 3\n",
     err("element 1 of set 2 is 4, outside 1..3")),
    ("first error in input order wins", "2 3\n1 9\nx\n", err("element 1 of set 1 is 9, outside 1..3")),
    # Arguments are ignored, yet a user who gave a file is told so when the input fails.
    ("arguments: input ends", "", dict(err(f"input ends before the number of sets{messages.IGNORED}"),
                                       args=["examples/crossing.txt"])),
    ("arguments: a bad element", "1 3\n1 4\n", dict(err(f"element 1 of set 1 is 4, outside 1..3{messages.IGNORED}"),
                                                    args=["a", "b"])),
    ("arguments: a long token's line keeps its note", "1 3\n1 " + "\x01" * 40 + "\n",
     dict(err("element 1 of set 1 is '" + r"\x01" * 24 + f"...', not an integer{messages.IGNORED}"), args=["-"])),
    ("arguments: a valid run is unchanged", EXAMPLE, dict(YES(3, 1, *TRACE), args=["x.txt"])),
]


# What the expectations of its own are, as a failure heads them (tests/lib/harness.py's WHAT the rest).
WHAT = dict(both="stdout and stderr on one pipe",
            model="the model in tests/lib/messages.py disagrees with the table, whatever the program gives "
                  "(want: the table's first stderr line; got: the model's)")


def main(prog):
    report = harness.Report()
    for name, stdin, want in CASES:
        if not report.wanted(name):
            continue
        want = dict(dict(status=0), **want)
        args = want.pop("args", [])
        got = harness.run([prog, *args], stdin.encode(), err=subprocess.STDOUT if "both" in want else None, text=True)
        got = dict(got, both=got["out"], err=got["err"] or "")
        if "err" in want:
            got["model"] = messages.first_line(stdin.encode(), bool(args)).decode(errors="replace")
            want["model"] = want["err"].split("\n")[0] + "\n"
        report.expect(name, got, want, head=harness.show("stdin", stdin), what=WHAT)
    report.finish()


def seeds(folder):
    """Each case's stdin as a file in folder, for the fuzzer to start from."""
    for i, (_, stdin, _) in enumerate(CASES):
        with open(os.path.join(folder, f"case{i:03}"), "wb") as f:
            f.write(stdin.encode())


if __name__ == "__main__":
    if sys.argv[1:2] == ["--seeds"]:
        harness.main(lambda _, folder: seeds(folder), "--seeds FOLDER", (2, 2))
    else:
        harness.main(main, "PROGRAM | --seeds FOLDER", (1, 1))
