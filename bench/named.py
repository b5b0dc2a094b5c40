#!/usr/bin/env python3
"""The cost of tools/laminar-named: its own work beside laminar's, each answer's form beside
--tree, and its memory peaks.

Usage: python3 bench/named.py [ROUNDS]    (default 5; LAMINAR picks the laminar, default
       build/laminar-for-tools, the tool's own; BEFORE=an earlier version of the tool, to run
       beside it)
       python3 bench/named.py steps [ROUNDS]    (default 3; LAMINAR default
       build/laminar-for-tools)
       python3 bench/named.py --all [ROUNDS]    (default 5: only --all's cost, on the family
       with 1% of its sets crossed, beside the plain run)
Steps: the tool's own functions, loaded from tools/laminar-named, timed one after another in
this process (read, number, the instance written to /dev/null, the sweep with the instance
written to it, the forest, the answer), on the dyadic family below and the /usr family of
bench/dask.py's recipe, beside the tool's whole run and Python's split of the same file.
On the dyadic family of 2^17 leaves in --pairs form (2,359,296 lines): rounds of the tool (and
BEFORE), Python splitting the file into words, and laminar alone on the numbered instance
before and after each round; then rounds of each answer's form, the order turned by one each
round. Peaks are wait4's, on the dyadic family and on one line of 3*10^6 elements. The method
and the figures: bench/README.md. Cost: about 4 minutes at 5 rounds.
"""
import importlib.machinery
import importlib.util
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))  # the one bootstrap: tests/README.md
from lib import families  # noqa: E402
from timing import timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
SPLIT = 'import sys; sum(len(l.split()) for l in open(sys.argv[1], "rb"))'
FORMS = ["(none)", "--tree", "--json", "--newick", "--html"]
D = 17


def module(name, path):
    """A script of ours as a module: the tool, for its steps; bench/dask.py, for its /usr recipe."""
    loader = importlib.machinery.SourceFileLoader(name, path)
    spec = importlib.util.spec_from_loader(name, loader)
    m = importlib.util.module_from_spec(spec)
    loader.exec_module(m)
    return m


def steps(tool, path, sweep):
    """One run of the tool's steps in turn, in this process, each timed apart: (step, seconds).
    The tool writes the instance and builds the forest while the sweep runs; here they are apart."""
    took, t = [], time.perf_counter()

    def lap(step):
        nonlocal t
        now = time.perf_counter()
        took.append((step, now - t))
        t = now

    fd = os.open(path, os.O_RDONLY)
    try:
        names, sets, ids = tool.read(fd, {"form": "pairs"}, False, lambda n: None, path)
    finally:
        os.close(fd)
    lap("read")
    elements = tool.number(sets, ids)
    k = len(elements)
    del ids
    lap("number")
    with open(os.devnull, "wb") as null:
        null.writelines(tool.instance(sets, k))
    lap("instance, written")
    status, said, _ = tool.run(sweep, sets, k, subprocess.DEVNULL)
    if status:
        sys.exit(f"bench/named.py: {sweep} ended with status {status}")
    lap("sweep (instance and laminar)")
    tree, _ = tool.forest(names, sets, k)
    lap("forest")
    pair = tool.verdict(sweep, said, len(sets))
    with open(os.devnull, "wb") as null:
        if pair is None:
            null.writelines(tool.FORMS[None][0](tree, elements))
        else:
            null.writelines(tool.FORMS[None][1](names, sets, elements, *pair))
    lap("answer")
    return took


def step_main(rounds):
    """The tool's steps on the dyadic family and the /usr family, rounds interleaved."""
    sweep = os.environ.get("LAMINAR") or os.path.join(HERE, "..", "build", "laminar-for-tools")
    if not os.access(sweep, os.X_OK):
        sys.exit(f"bench/named.py: no laminar at {sweep}: build it, or set LAMINAR")
    tool = module("laminar_named", TOOL)
    tool.gc.disable()  # as the tool runs
    recipe = module("bench_dask", os.path.join(HERE, "dask.py")).USR
    med = statistics.median
    with tempfile.TemporaryDirectory() as d:
        dyadic, usr = os.path.join(d, "dyadic.pairs"), os.path.join(d, "usr.pairs")
        with open(dyadic, "w") as f:
            f.writelines(families.dyadic_pairs(D))
        subprocess.run(["bash", "-c", recipe, "usr", usr], check=True)
        got = {}
        load = os.getloadavg()[0]
        for _ in range(rounds):
            for fam, path in ((f"dyadic 2^{D}", dyadic), ("/usr", usr)):
                for step, secs in steps(tool, path, sweep):
                    got.setdefault(fam, {}).setdefault(step, []).append(secs)
                whole = checked([sys.executable, TOOL, "--pairs", path], env=os.environ | {"LAMINAR": sweep})
                got[fam].setdefault("the tool's whole run", []).append(whole.wall)
                got[fam].setdefault("split", []).append(checked([sys.executable, "-c", SPLIT, path]).wall)
        load = max(load, os.getloadavg()[0])
    print(f"the tool's steps, --pairs, {rounds} rounds, load average up to {load:.2f}; medians (min to max)")
    for fam, by in got.items():
        print(f"  {fam}:")
        for step, v in by.items():
            print(f"    {step:30} {med(v):6.2f} s  ({min(v):.2f} to {max(v):.2f})")


def checked(argv, stdin=None, stderr=None, env=None):
    t = timed(argv, stdin, stderr=stderr, env=env)
    if t.status:
        sys.exit(f"bench/named.py: {' '.join(argv)} ended with status {t.status}")
    return t


def write(folder):
    """The family in --pairs form, numbered as laminar's instance, and one line of 3*10^6
    elements, written a block at a time so that this process stays small."""
    pairs, numbered, big = (os.path.join(folder, f) for f in ("dyadic.pairs", "dyadic.num", "big.txt"))
    with open(pairs, "w") as f:
        f.writelines(families.dyadic_pairs(D))
    with open(numbered, "w") as f:
        f.write(f"{2 ** (D + 1) - 1} {2 ** D}\n")
        f.writelines(f"{len(s)} " + " ".join(str(x + 1) for x in s) + "\n" for s in families.dyadic(D))
    with open(big, "w") as f:
        f.write("big:")
        f.writelines(" " + " ".join(f"e{i}" for i in range(k, k + 10 ** 5)) for k in range(0, 3 * 10 ** 6, 10 ** 5))
        f.write("\na: e1 e2\nb: e2 x\n")
    return pairs, numbered, big


def every(rounds, laminar):
    """--all's cost: the dyadic family with 1% of its sets given an element of another leaf,
    --all and --all --json on it beside the plain run on the unchanged family, in the same
    rounds, the order turned by one each round."""
    env = os.environ | {"LAMINAR": laminar}
    with tempfile.TemporaryDirectory() as d:
        plain, crossed = os.path.join(d, "dyadic.pairs"), os.path.join(d, "crossed.pairs")
        with open(plain, "w") as f:
            f.writelines(families.dyadic_pairs(D))
        with open(crossed, "w") as f:
            f.writelines(families.dyadic_crossed(random.Random(1), D))
        out = os.path.join(d, "out")
        t = timed([sys.executable, TOOL, "--pairs", "--all", crossed], stdout=out, env=env)
        if t.status != 0:
            sys.exit(f"bench/named.py: laminar-named --all ended with status {t.status}")
        with open(out) as f:
            aside = int(f.readline().split()[1])
        load = os.getloadavg()[0]
        runs = {k: [] for k in ("plain", "--all", "--all --json")}
        argv = {"plain": ["--pairs", plain], "--all": ["--pairs", "--all", crossed],
                "--all --json": ["--pairs", "--all", "--json", crossed]}
        names = list(runs)
        for r in range(rounds):
            for k in names[r % 3:] + names[:r % 3]:
                runs[k].append(checked([sys.executable, TOOL] + argv[k], env=env))
        load = max(load, os.getloadavg()[0])
    med = statistics.median
    print(f"--all on dyadic 2^{D} with 1% of its sets crossed ({aside:,} sets set aside, first run "
          f"{t.wall:.2f} s), {rounds} rounds, load average up to {load:.2f}; medians")
    for k, v in runs.items():
        print(f"  {k:14} wall {med(r.wall for r in v):6.2f} s ({min(r.wall for r in v):.2f} to "
              f"{max(r.wall for r in v):.2f})  peak {max(r.peak for r in v):4.0f} MB")
    for a, b in (("--all", "plain"), ("--all --json", "--all")):
        ratio = [x.wall / y.wall for x, y in zip(runs[a], runs[b])]
        print(f"  {a} over {b}, round by round: {med(ratio):.3f} ({min(ratio):.3f} to {max(ratio):.3f})")


def main():
    if sys.argv[1:2] == ["steps"]:
        if sys.argv[3:] or sys.argv[2:] and not sys.argv[2].isdigit():
            sys.exit("usage: python3 bench/named.py steps [ROUNDS]")
        return step_main(int(sys.argv[2]) if sys.argv[2:] else 3)
    if sys.argv[1:2] == ["--all"]:  # --all's cost alone
        sys.argv.pop(1)
        laminar = os.environ.get("LAMINAR") or os.path.join(HERE, "..", "build", "laminar-for-tools")
        return every(int(sys.argv[1]) if sys.argv[1:] and sys.argv[1].isdigit() else 5, laminar)
    rounds = int(sys.argv[1]) if sys.argv[1:] and sys.argv[1].isdigit() else 5
    if sys.argv[2:] or sys.argv[1:] and not sys.argv[1].isdigit():
        sys.exit("usage: python3 bench/named.py [ROUNDS] | steps [ROUNDS]")
    laminar = os.environ.get("LAMINAR") or os.path.join(HERE, "..", "build", "laminar-for-tools")
    if not os.access(laminar, os.X_OK):
        sys.exit(f"bench/named.py: no laminar at {laminar}: build it, or set LAMINAR")
    before = os.environ.get("BEFORE")
    tools = [("tool", [sys.executable, TOOL])] + ([("before", [sys.executable, before])] if before else [])
    med = statistics.median
    with tempfile.TemporaryDirectory() as d:
        pairs, numbered, big = write(d)
        trace, log, wrapper = (os.path.join(d, f) for f in ("trace", "log", "laminar"))
        with open(wrapper, "w") as f:  # laminar, with its start and end in the log
            f.write(f'#!/bin/sh\ndate +%s.%N >> "{log}"\n"{os.path.abspath(laminar)}"\n'
                    f's=$?\ndate +%s.%N >> "{log}"\nexit $s\n')
        os.chmod(wrapper, 0o755)
        env = os.environ | {"LAMINAR": wrapper}
        runs = {k: [] for k in ["laminar", "laminar, trace to a file", "split"] + [t for t, _ in tools]}
        inside = {t: [] for t, _ in tools}
        load = os.getloadavg()[0]

        def alone():
            runs["laminar"].append(checked([laminar], numbered))
            if before:  # an earlier tool may spool the trace
                runs["laminar, trace to a file"].append(checked([laminar], numbered, stderr=trace))

        alone()
        for _ in range(rounds):
            for name, argv in tools:
                open(log, "w").close()
                runs[name].append(checked(argv + ["--pairs", pairs], env=env))
                with open(log) as f:
                    start, end = map(float, f.read().split()[:2])
                inside[name].append(end - start)
            runs["split"].append(checked([sys.executable, "-c", SPLIT, pairs]))
            alone()  # before the next round, and after this one: a round's baseline is both
        forms = {f: [] for f in FORMS}
        env = os.environ | {"LAMINAR": laminar}
        for r in range(rounds):
            for f in FORMS[r % len(FORMS):] + FORMS[:r % len(FORMS)]:
                forms[f].append(checked([sys.executable, TOOL, "--pairs", pairs] + [f] * (f != "(none)"), env=env))
        peaks = {name: checked(argv + [big], env=env).peak for name, argv in tools}
        load = max(load, os.getloadavg()[0])

    print(f"dyadic 2^{D} as --pairs, {rounds} rounds, load average up to {load:.2f}; medians")
    for name, v in runs.items():
        if v:
            print(f"  {name:26} wall {med(r.wall for r in v):6.2f} s  CPU {med(r.cpu for r in v):6.2f} s")
    for name, _ in tools:
        base = runs["laminar" if name == "tool" else "laminar, trace to a file"]
        base = [(a.wall + b.wall) / 2 for a, b in zip(base, base[1:])]  # the runs around the round's
        for how, own in (("side by side", [t.wall - b for t, b in zip(runs[name], base)]),
                         ("in the run", [t.wall - i for t, i in zip(runs[name], inside[name])])):
            ratio = [o / s.wall for o, s in zip(own, runs["split"])]
            print(f"  {name} own work, {how}: {med(own):.2f} s, {med(ratio):.1f} times the split "
                  f"(rounds {min(ratio):.1f} to {max(ratio):.1f})")
        print(f"  {name}: laminar inside it {med(inside[name]):.2f} s")
        alone = [(a.wall + b.wall) / 2 for a, b in zip(runs["laminar"], runs["laminar"][1:])]
        whole = [t.wall / a for t, a in zip(runs[name], alone)]
        print(f"  {name}: whole run over laminar alone {med(whole):.2f} (rounds {min(whole):.2f} to "
              f"{max(whole):.2f}), peak {max(t.peak for t in runs[name]):.0f} MB")
    print("each form's whole run, over --tree's in its round, and peak:")
    for f in FORMS:
        wall = [t.wall for t in forms[f]]
        ratio = [a.wall / b.wall for a, b in zip(forms[f], forms["--tree"])]
        print(f"  {f:8} {med(wall):6.2f} s ({min(wall):.2f} to {max(wall):.2f})  over --tree "
              f"{med(ratio):.3f} ({min(ratio):.3f} to {max(ratio):.3f})  peak {max(t.peak for t in forms[f]):4.0f} MB")
    print("one line of 3*10^6 elements, peak resident size:")
    for name, mb in peaks.items():
        print(f"  {name:26} {mb:6.0f} MB")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit("bench/named.py: interrupted")
    except OSError as e:
        sys.exit(f"bench/named.py: {e.strerror}: {e.filename}")
