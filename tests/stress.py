#!/usr/bin/env python3
"""Stress: random and exhaustive families of sets against a brute-force oracle.

Usage: stress.py PROGRAM SORTER    (SORTER: tests/lib/sort_order.cpp built; STRESS_SEED=s,
default 1; STRESS_COUNT=k random instances, default 2000, instance k depending only on the
seed and k; CASE=text runs only those whose name, such as "seed 1 instance 7 (tiny)", holds it)
Runs every family of up to 3 sets over 1..3, then the random ones from the generators in GEN,
on a thread pool as wide as the CPUs, each judged by tests/lib/oracle.py: verdict, pair and
every trace line. Failures are listed smallest first, each with the command that reruns it.
Cost: about 30 s on 2 cores, nearly all of it the checked build starting up.
"""
import collections
import concurrent.futures
import itertools
import os
import random

from lib import harness, oracle
from lib.brute import crosses
from lib.families import laminar_sets
from lib.oracle import mask


# ---- generators: each gives (m, 1-based element lists, verdict the family must have or None)

def perturb(rng, m, sets):
    """One set changed (in place or added as a copy), or a small set added, so that exactly
    one pair crosses; None if the tries run out."""
    masks = [mask(s) for s in sets]
    for _ in range(200):
        s = rng.randrange(len(sets))
        S, op = set(sets[s]), rng.randrange(4)
        out = [x for x in range(1, m + 1) if x not in S]
        if op == 3:
            T, here = set(rng.sample(range(1, m + 1), min(m, rng.randint(2, 3)))), False
        elif op != 1 and not out or op != 0 and not S:
            continue
        else:
            T, here = set(S), rng.random() < 0.5
            if op != 0:
                T.discard(rng.choice(sorted(S)))
            if op != 1:
                T.add(rng.choice(out))  # op 2 swaps an element, keeping the size
        t = mask(T)
        if sum(crosses(t, o) for j, o in enumerate(masks) if not (here and j == s)) == 1:
            T = rng.sample(sorted(T), len(T))
            return sets[:s] + [T] + sets[s + 1:] if here else sets[:s] + [T] + sets[s:]
    return None


def some_n(rng):
    return rng.choice([rng.randint(0, 16), rng.randint(17, 60), rng.randint(61, 300)])


def gen_tiny(rng):  # small random sets over tiny universes: many crossings (none below 3)
    m = rng.randint(3, 6) if rng.random() < 0.8 else rng.randint(0, 2)
    n = rng.randint(2, 10) if rng.random() < 0.8 else rng.randint(0, 1)
    def size():  # mostly 1..m-1: an empty or a full set crosses nothing
        return rng.randint(1, m - 1) if m > 2 and rng.random() < 0.7 else rng.randint(0, m)
    return m, [rng.sample(range(1, m + 1), size()) for _ in range(n)], None


def gen_random(rng):
    m, n = rng.randint(1, 40), rng.randint(0, 80)
    return m, [rng.sample(range(1, m + 1), rng.randint(0, min(m, 8))) for _ in range(n)], None


def gen_laminar(rng):  # verdict NO after a full sweep
    n = some_n(rng)
    m = rng.randint(max(1, n // 2), 2 * n + 2)
    return m, laminar_sets(rng, m, n), "NO"


def graft(rng, m, sets):
    """Adds two crossing sets of fresh elements, of sizes taken from the family, and puts the fresh
    elements in some set and all its supersets: the one crossing lands anywhere in the order."""
    k, k2 = (max(2, len(rng.choice(sets))) for _ in "ab")
    o = rng.randint(1, min(k, k2) - 1)
    fresh = list(range(m + 1, m + 1 + k + k2 - o))
    p = mask(rng.choice(sets)) if rng.random() < 0.7 else -1  # -1: no set takes them
    sets = [s + fresh if mask(s) & p == p else s for s in sets]
    for t in fresh[:k], fresh[k - o:]:
        sets.insert(rng.randint(0, len(sets)), t)
    m += len(fresh)
    name = dict(zip(range(1, m + 1), rng.sample(range(1, m + 1), m)))
    return m, [rng.sample([name[x] for x in s], len(s)) for s in sets]


def gen_perturbed(rng):  # exactly one crossing pair
    while True:
        n = max(2, some_n(rng))
        m = rng.randint(max(2, n // 2), 2 * n + 2)
        sets = laminar_sets(rng, m, n)
        if rng.random() < 0.5:
            return *graft(rng, m, sets), "YES"
        sets = perturb(rng, m, sets)
        if sets:
            return m, sets, "YES"


def gen_spread(rng):  # an added set takes an element of each of several sets: owners mismatch
    n = max(2, some_n(rng))
    m = rng.randint(max(2, n // 2), 2 * n + 2)
    sets = laminar_sets(rng, m, n)
    picks = rng.sample(sets, min(n, rng.randint(2, 6)))
    t = list(dict.fromkeys(rng.choice(s) for s in picks if s))
    t = t + [x for s in picks if len(s) < 3 and rng.random() < 0.3 for x in s]  # some owners match
    sets.insert(rng.randint(0, n), rng.sample(t, len(t)))
    return m, sets, None


def gen_repeats(rng):  # repeats anywhere in a list, often enough to change the order by raw counts
    m, sets, want = rng.choice([gen_tiny, gen_laminar, gen_perturbed])(rng)
    for s in sets:
        for _ in range(rng.randint(0, 2 * len(s)) if s and rng.random() < 0.6 else 0):
            s.insert(rng.randint(0, len(s)), rng.choice(s))
    return m, sets, want


def gen_copies(rng):  # empty and identical sets, element order shuffled, from a pool
    m = rng.randint(0, 8)
    pool = laminar_sets(rng, m, rng.randint(1, 5)) if rng.random() < 0.5 else \
        [rng.sample(range(1, m + 1), rng.randint(0, m)) for _ in range(rng.randint(1, 4))]
    pool.append([])
    sets = [rng.sample(s, len(s)) for s in (rng.choice(pool) for _ in range(rng.randint(0, 40)))]
    return m, sets, None


def gen_ties(rng):
    """Over 16 sets, most of one or two sizes, so the library sort reorders ties."""
    n, k = rng.randint(17, 300), rng.randint(1, 3)
    if rng.random() < 0.4:  # random sets: crossings among the ties
        m = rng.randint(k + 1, 2 * n)
        return m, [rng.sample(range(1, m + 1), k + (rng.random() < 0.2)) for _ in range(n)], None
    k += 1  # disjoint blocks of size k, some copied, some unions of blocks; maybe one crossing
    b = rng.randint(9, n)
    m = b * k
    perm = rng.sample(range(1, m + 1), m)
    blocks = [perm[i:i + k] for i in range(0, m, k)]
    g = rng.randint(2, 4)
    sets = blocks + [sum(blocks[i:i + g], []) for i in range(0, b, g) if rng.random() < 0.3]
    sets += [list(rng.choice(blocks)) for _ in range(n - len(sets))]
    rng.shuffle(sets)
    crossed = perturb(rng, m, sets) if rng.random() < 0.5 else None
    return (m, crossed, "YES") if crossed else (m, sets, "NO")


def gen_chains(rng):
    """Over 16 sets, all of one size k, each k consecutive elements of a path: which two cross
    first, and so the pair, depends on where the sort puts the ties."""
    n, k = rng.randint(17, 300), rng.randint(2, 4)
    m = n + k
    perm = rng.sample(range(1, m + 1), m)
    sets = [perm[j:j + k] for j in sorted(rng.sample(range(m - k + 1), n))]
    sets = [rng.sample(s, k) for s in sets]
    rng.shuffle(sets)
    return m, sets, None


def gen_sparse(rng):
    """Another family with its elements spread over a universe far larger than the elements
    read, up to the largest int, so the owner table goes by rank."""
    m, sets, want = rng.choice([gen_tiny, gen_random, gen_laminar, gen_perturbed, gen_repeats])(rng)
    big = rng.choice([2**31 - 1, rng.randint(m + 1, 2**31 - 1)])
    if m > 0:
        fresh = sorted(rng.sample(range(1, big + 1), m)) if rng.random() < 0.5 else \
            rng.sample(range(1, big + 1), m)  # order kept, or not
        sets = [[fresh[x - 1] for x in s] for s in sets]
    return big, sets, want


def gen_clustered(rng):
    """Another family with its elements in a few dense runs far apart, as inode numbers come:
    at least half the ids of a run occur, runs may touch 1 and the largest int, and the ids
    between runs never do, so ranks crowd into a few stretches of a huge universe."""
    m, sets, want = rng.choice([gen_tiny, gen_random, gen_laminar, gen_perturbed, gen_repeats])(rng)
    top = 2**31 - 1
    if m == 0:
        return top, sets, want
    k = rng.randint(1, min(4, m))
    cuts = [0, *sorted(rng.sample(range(1, m), k - 1)), m]
    sizes = [b - a for a, b in zip(cuts, cuts[1:])]
    widths = [z + rng.randint(0, z) for z in sizes]
    free = top - sum(widths)  # ids left for the gaps before, between and after the runs
    gaps = sorted(rng.randint(0, free) for _ in range(k))
    if rng.random() < 0.3:
        gaps[0] = 0  # the first run starts at 1
    if rng.random() < 0.3:
        gaps[-1] = free  # the last run ends at the largest int
    fresh = []
    for j, (z, w) in enumerate(zip(sizes, widths)):
        start = 1 + gaps[j] + sum(widths[:j])
        fresh += sorted(rng.sample(range(start, start + w), z))
    if rng.random() < 0.5:  # order kept, or not
        fresh = rng.sample(fresh, m)
    return rng.choice([top, max(fresh)]), [[fresh[x - 1] for x in s] for s in sets], want


GEN = dict(tiny=gen_tiny, random=gen_random, laminar=gen_laminar, perturbed=gen_perturbed,
           spread=gen_spread, repeats=gen_repeats, copies=gen_copies, ties=gen_ties, chains=gen_chains,
           sparse=gen_sparse, clustered=gen_clustered)


def instances(seed, count):
    """(label, family, m, sets, expected verdict): the exhaustive ones, then the random ones."""
    subsets = [list(c) for r in range(4) for c in itertools.combinations((1, 2, 3), r)]
    every = itertools.chain.from_iterable(itertools.product(subsets, repeat=n) for n in range(4))
    for k, fam in enumerate(every):
        yield f"exhaustive {k}", "exhaustive", 3, [list(s) for s in fam], None
    names = list(GEN)
    for k in range(count):
        name = names[k % len(names)]
        yield f"seed {seed} instance {k}", name, *GEN[name](random.Random(f"{seed}/{k}"))


def text(m, sets):
    return f"{len(sets)} {m}\n" + "".join(" ".join(map(str, [len(s), *s])) + "\n" for s in sets)


def main(prog, sorter):
    report = harness.Report()
    seed, count = os.environ.get("STRESS_SEED", "1"), int(os.environ.get("STRESS_COUNT", "2000"))
    every = list(instances(seed, count))
    jobs = [job for job in every if report.wanted(f"{job[0]} ({job[1]})")]
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"seed {seed} (STRESS_SEED), {count} random instances (STRESS_COUNT) and {len(every) - count} exhaustive ones"
          + (f", {len(jobs)} of them with CASE={report.pick!r}" if report.pick else "") + f", {cpus} threads")
    results, stats = [], collections.defaultdict(collections.Counter)
    with concurrent.futures.ThreadPoolExecutor(cpus) as pool:
        runs = pool.map(lambda t: harness.run([prog], t.encode()), (text(m, s) for _, _, m, s, _ in jobs))
        order = oracle.orders(sorter, [sets for _, _, _, sets, _ in jobs])
        for (label, fam, m, sets, expect), got, pos in zip(jobs, runs, order):
            status, out, err = got["status"], got["out"].decode(errors="replace"), got["err"].decode(errors="replace")
            fault, info = oracle.judge(m, sets, status, out, err, pos)
            why = fault and fault[1]
            verdict = info.get("verdict")
            if not why and expect and verdict != expect:
                why = f"generator: family {fam} must give {expect}, the brute force says {verdict}"
            st = stats[fam]
            st["runs"] += 1
            st[verdict] += 1
            st["reordered"] += bool(info.get("reordered"))
            st[int(3 * info.get("at", -1))] += 1  # where the crossing is met: -3 none, 0..2 thirds
            results.append((len(text(m, sets)), f"{label} ({fam})", why, text(m, sets), status, out, err))
    for fam, st in stats.items():
        print(f"  {fam:10} {st['runs']:3} runs: {st['NO']:3} NO, {st['YES']:3} YES (met in thirds "
              f"1/2/3 of the order: {st[0]}/{st[1]}/{st[2]}), {st['reordered']:3} with ties moved")
    results.sort(key=lambda r: (r[2] is not None, r[0]))  # the passes, then the failures smallest first
    shown = 0
    for _, name, why, stdin, status, out, err in results:
        if why and shown < 20:  # the smallest in full
            shown += 1
            rerun = f"CASE='{' '.join(name.split()[2:])}' STRESS_SEED={seed}" if name.startswith("seed") else f"CASE='{name}'"
            why += f"\n  stdin:  {stdin!r}" if len(stdin) <= 2000 else "\n" + harness.show("stdin", stdin)
            why += f"\n  status: {status}\n" + harness.show("stdout", out) + harness.show("stderr", err)
            why += f"  rerun:  {rerun} python3 tests/stress.py {prog} {sorter}"
        elif why:
            why = why.split("\n")[0]
        report.check(name, why is None, why and "  " + why, quiet=True)
    report.finish()


if __name__ == "__main__":
    harness.main(main, "PROGRAM SORTER", (2, 2))
