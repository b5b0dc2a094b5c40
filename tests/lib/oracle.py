"""The brute force a valid instance's run is judged by: the verdict from every pair, and the
size order, the YES pair and every trace line as the contract defines them.

    order = orders(sorter, [sets, ...])[0]
    fault, info = judge(m, sets, status, out, err, order)

sets are the element lists as read (1-based, repeats kept), out and err the run's stdout and
stderr as str. The order is libstdc++'s std::sort with the program's comparator, computed by
SORTER (tests/lib/sort_order.cpp, built with the program's flags), one run for many families.
fault is None, or what is wrong as (kind, why), the shape fuzz/replay.py's judge returns:
kind is status, trace, stdout or answer, why's first line a summary. info is what the run
showed: "verdict", "at" (where the crossing is met, as a fraction of the order) and
"reordered" (the sort moved ties).
tests/stress.py judges its families by it and fuzz/replay.py the fuzzers' inputs, so both
hold the program to the same tie-break. Cost: every pair of sets, as bit masks by rank.
"""
import collections
import re

from . import harness
from .brute import crosses
from .messages import first_trace, listing


def distinct(raw):  # first occurrences, 0-based
    return [list(dict.fromkeys(x - 1 for x in s)) for s in raw]


def orders(sorter, families):
    """The size order of each family (element lists as read), from one run of SORTER."""
    text = "".join(f"{len(f)} " + " ".join(str(len(s)) for s in distinct(f)) + "\n" for f in families)
    got = harness.run([sorter], text.encode())
    lines = got["out"].decode().split("\n")[:-1]
    if got["status"] != 0 or len(lines) != len(families):
        raise RuntimeError(f"{sorter} gave status {got['status']} and {len(lines)} orders for {len(families)} families")
    return [[int(p) for p in l.split()] for l in lines]


def mask(s):
    return sum(1 << x for x in set(s))


def judge(m, raw, status, out, err, pos):
    n = len(raw)
    sets = distinct(raw)
    info = {}

    def wrong(kind, why):
        return (kind, why), info
    if status != 0:
        return wrong("status", f"exit status {status}")
    if not err.endswith("\n"):
        return wrong("trace", "standard error does not end with a line feed")
    lines = err[:-1].split("\n")
    want = first_trace(n, m, sets).decode()[:-1]
    if lines[0] != want:
        return wrong("trace", "trace line 1 is not the instance as stored\n" + harness.diff(want, lines[0]))
    info["reordered"] = pos != sorted(range(n), key=lambda p: len(sets[p]))

    rk = {x: r for r, x in enumerate(sorted({x for s in sets for x in s}))}  # masks by rank:
    bits = lambda s: sum(1 << rk[x] for x in set(s))  # a sparse universe stays small
    S = [bits(sets[p]) for p in pos]  # in sorted order from here on
    first = next((i for i in range(n) if any(crosses(S[j], S[i]) for j in range(i))), None)
    def second():  # the sorted list, checked after the answer, so a wrong pair reads as such
        want = f"[input]: {listing(sets, pos)}; "
        return None if lines[1:2] == [want] else wrong(
            "trace", "trace line 2 is not the sets in the library sort's order\n" + harness.diff(want, "\n".join(lines[1:2])))
    if first is None:
        info["verdict"] = "NO"
        if out != "NO\n":
            return wrong("answer", "want NO: no two sets cross")
        if bad := second():
            return bad
        return (None, info) if len(lines) == 2 else wrong("trace", "want two trace lines after NO")
    i = first
    info["verdict"], info["at"] = "YES", i / n
    if not re.fullmatch(r"YES\n[0-9]+ [0-9]+\n", out):
        return wrong("answer" if out == "NO\n" else "stdout", "want YES and a pair")
    a, b = map(int, out.split()[1:])
    if not (1 <= min(a, b) and max(a, b) <= n and crosses(bits(sets[a - 1]), bits(sets[b - 1]))):
        return wrong("answer", "the reported pair does not cross")
    owner = {}  # element of set i -> latest earlier set holding it
    for x in sets[pos[i]]:
        owner[x] = next((j for j in range(i - 1, -1, -1) if S[j] >> rk[x] & 1), None)
    cnt = collections.Counter(j for j in owner.values() if j is not None)
    prev = min((j for j in cnt if cnt[j] != bin(S[j]).count("1")), default=None)
    if prev is None:
        return wrong("answer", "oracle: no owner of the first crossing set mismatches")
    want = f"YES\n{pos[i] + 1} {pos[prev] + 1}\n"
    if out != want:
        return wrong("answer", f"want the pair of the tie-break, {want.split(chr(10))[1]}")
    if bad := second():
        return bad
    want = "[i, prev, cnt, ssize(input[prev].second)]: " + \
        "".join(f"{v}; " for v in (i, prev, cnt[prev], len(sets[pos[prev]])))
    if lines[2:] != [want]:
        return wrong("trace", "trace line 3 missing, repeated or wrong\n" + harness.diff(want, "\n".join(lines[2:])))
    return None, info
