"""The brute force a valid instance's run is judged by: the verdict from every pair, and on YES
the pair and the third trace line rebuilt from the size order the trace shows.

    why, info = judge(m, sets, status, out, err)

sets are the element lists as read (1-based, repeats kept), out and err the run's stdout and
stderr as str. why is None, or what is wrong, with its first line a summary; info holds
"fault" beside it (status, trace, stdout or answer), and what the run showed: "verdict",
"at" (where the crossing is met, as a fraction of the order) and "reordered" (ties moved).
tests/stress.py judges its families by it and fuzz/replay.py the fuzzers' inputs, so both
hold the program to the same tie-break. Cost: every pair of sets, as bit masks by rank.
"""
import collections
import re

import harness
from messages import first_trace


def mask(s):
    return sum(1 << x for x in set(s))


def crosses(a, b):  # bit masks: they share an element and neither holds the other
    c = a & b
    return c != 0 and c != a and c != b


NUM = r"(?:0|[1-9][0-9]*)"
ENTRY = rf"\(({NUM}), \{{((?:{NUM}(?:,{NUM})*)?)\}}\)"
SORTED = re.compile(rf"\[input\]: \{{((?:{ENTRY}(?:,{ENTRY})*)?)\}}; ")


def judge(m, raw, status, out, err):
    n = len(raw)
    sets = [list(dict.fromkeys(x - 1 for x in s)) for s in raw]  # first occurrences, 0-based
    info = {}

    def wrong(fault, why):
        info["fault"] = fault
        return why, info
    if status != 0:
        return wrong("status", f"exit status {status}")
    if not err.endswith("\n"):
        return wrong("trace", "standard error does not end with a line feed")
    lines = err[:-1].split("\n")
    want = first_trace(n, m, sets).decode()[:-1]
    if lines[0] != want:
        return wrong("trace", "trace line 1 is not the instance as stored\n" + harness.diff(want, lines[0]))
    got = SORTED.fullmatch(lines[1]) if len(lines) > 1 else None
    if not got:
        return wrong("trace", "trace line 2 missing or malformed")
    order = [(int(p), [int(x) for x in e.split(",") if x]) for p, e in re.findall(ENTRY, got[1])]
    pos = [p for p, _ in order]
    if sorted(pos) != list(range(n)) or any(e != sets[p] for p, e in order):
        return wrong("trace", "trace line 2 is not a permutation of the stored sets")
    if any(len(a) > len(b) for (_, a), (_, b) in zip(order, order[1:])):
        return wrong("trace", "trace line 2 is not ascending by size")
    stable = sorted(range(n), key=lambda p: len(sets[p]))
    info["reordered"] = pos != stable
    if n <= 16 and pos != stable:
        return wrong("trace", "up to 16 sets, yet equal sizes left input order")

    rk = {x: r for r, x in enumerate(sorted({x for s in sets for x in s}))}  # masks by rank:
    bits = lambda s: sum(1 << rk[x] for x in set(s))  # a sparse universe stays small
    S = [bits(sets[p]) for p in pos]  # in sorted order from here on
    first = next((i for i in range(n) if any(crosses(S[j], S[i]) for j in range(i))), None)
    if first is None:
        info["verdict"] = "NO"
        if out != "NO\n":
            return wrong("answer", "want NO: no two sets cross")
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
    want = "[i, prev, cnt, ssize(input[prev].second)]: " + \
        "".join(f"{v}; " for v in (i, prev, cnt[prev], len(sets[pos[prev]])))
    if lines[2:] != [want]:
        return wrong("trace", "trace line 3 missing, repeated or wrong\n" + harness.diff(want, "\n".join(lines[2:])))
    return None, info
