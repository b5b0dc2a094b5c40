#!/usr/bin/env python3
"""Large instances for the benchmark, each with the exact standard output it must give.

Usage: gen.py FAMILY K [SEED] > instance.txt
       (FAMILY: dyadic, dyadic-cross, tiny, huge, sparse, sparse-dense, clustered, clustered-dense)
Standard error gets one JSON line: n, K and the expected standard output.
Cost: O(K) time and memory for about K elements in all; K = 10^7 takes ~10-15 s, ~80-120 MB of text.
Universe labels are shuffled and so is the set order, so neither the sort nor the owner
table meets its input in a friendly order. `sparse` is the dyadic family with its labels
drawn evenly from a universe of 2e9; `clustered` places them in a few dense runs far apart
over 1..2^31-1, as inode numbers come. Each `-dense` twin is the same instance with every
label replaced by its rank, so a pair differs only in the labels' values.
"""
import json
import math
import os
import random
import sys

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))  # the one bootstrap: tests/README.md
from lib import families  # noqa: E402

FAMILIES = ["dyadic", "dyadic-cross", "tiny", "huge", "sparse", "sparse-dense", "clustered", "clustered-dense"]
SPARSE_M = 2 * 10**9
CLUSTERED_M = 2**31 - 1
CLUSTER_RUNS = 8  # of `clustered`'s ids; each run holds half the ids of its stretch, at random


def dyadic(K, rng, cross):
    # every dyadic interval of 0..2^d-1: n = 2m-1 laminar sets, K = m(d+1)
    d = min(range(1, 40), key=lambda d: abs(math.log((d + 1) << d) - math.log(K)))
    m = 1 << d
    sets = [list(s) for s in families.dyadic(d)]
    expect = "NO\n"
    if cross:
        # The root loses one element x: the largest set, so sorted last, and it now
        # crosses every interval through x but {x}. Its owners are the two halves and
        # only the half through x falls short, so that is the pair reported.
        x = rng.randrange(m)
        sets[-1].remove(x)
        half = len(sets) - 3 + (x >= m // 2)
        expect = None, half
    return m, sets, expect


def tiny(K, rng):
    # blocks {a},{b},{c},{a,b},{a,b,c}: 5 sets and 8 elements a block
    b = max(1, round(K / 8))
    sets = [s for i in range(0, 3 * b, 3) for s in ([i], [i + 1], [i + 2], [i, i + 1], [i, i + 1, i + 2])]
    return 3 * b, sets, "NO\n"


def huge(K, rng):
    # a chain of 10 nested sets of m/10, 2m/10, .., m elements: K = 5.5m
    m = max(10, round(K / 5.5))
    return m, [list(range(m * j // 10)) for j in range(1, 11)], "NO\n"


def clustered(D, rng):
    """D distinct ids in CLUSTER_RUNS dense runs at random places far apart in 1..CLUSTERED_M, shuffled"""
    k = min(CLUSTER_RUNS, D)
    cuts = [0, *sorted(rng.sample(range(1, D), k - 1)), D]
    sizes = [b - a for a, b in zip(cuts, cuts[1:])]
    gaps = sorted(rng.sample(range(CLUSTERED_M - 2 * D + 1), k))  # room left beside the stretches
    ids = []
    for j, z in enumerate(sizes):
        start = 1 + gaps[j] + 2 * cuts[j]  # stretch j: 2z ids after the stretches before it
        ids += rng.sample(range(start, start + 2 * z), z)
    rng.shuffle(ids)
    return ids


def make(family, K, seed=1):
    """(n, K, instance text, expected standard output)"""
    base = family.removesuffix("-dense")  # a twin draws what its family draws
    rng = random.Random(f"{base} {K} {seed}")
    if family.startswith("dyadic") or base in ("sparse", "clustered"):
        m, sets, expect = dyadic(K, rng, family == "dyadic-cross")
    else:
        m, sets, expect = {"tiny": tiny, "huge": huge}[family](K, rng)
    if base in ("sparse", "clustered"):
        if base == "sparse":
            label = rng.sample(range(1, SPARSE_M + 1), m)  # distinct, in random order
        else:
            label = clustered(m, rng)
        if family != base:  # ranks; sorting m = 2^d labels costs m*d < K
            for r, x in enumerate(sorted(range(m), key=label.__getitem__), 1):
                label[x] = r
        else:
            m = SPARSE_M if base == "sparse" else CLUSTERED_M
    else:
        label = list(range(1, m + 1))
        rng.shuffle(label)
    order = list(range(len(sets)))
    rng.shuffle(order)
    pos = {s: p for p, s in enumerate(order)}
    if isinstance(expect, tuple):  # the cross: root (last built) and the half through x
        expect = f"YES\n{pos[len(sets) - 1] + 1} {pos[expect[1]] + 1}\n"
    lines = [f"{len(sets)} {m}"]
    lines += [" ".join(map(str, [len(sets[s])] + [label[x] for x in sets[s]])) for s in order]
    return len(sets), sum(map(len, sets)), ("\n".join(lines) + "\n").encode(), expect


FAMILIES = ("dyadic", "dyadic-cross", "tiny", "huge", "sparse", "sparse-dense", "clustered", "clustered-dense")

if __name__ == "__main__":
    try:
        family, K, seed = sys.argv[1], int(float(sys.argv[2])), int(sys.argv[3]) if len(sys.argv) > 3 else 1
        if family not in FAMILIES or K < 0 or len(sys.argv) > 4:
            raise ValueError
    except (IndexError, ValueError, OverflowError):
        sys.exit(f"usage: gen.py FAMILY K [SEED] > instance.txt (FAMILY: {', '.join(FAMILIES)})")
    n, k, text, expect = make(family, K, seed)
    sys.stdout.buffer.write(text)
    print(json.dumps(dict(n=n, K=k, expect=expect)), file=sys.stderr)
