#!/usr/bin/env python3
"""The cost of tools/laminar-named: its own work beside laminar's, and its memory peak.

Usage: python3 bench/named.py [ROUNDS]    (default 7; LAMINAR picks the laminar, default
       build/laminar; BEFORE=an earlier version of the tool, to run beside it)
Time: the dyadic family of 2^17 leaves as named sets in --pairs form (every dyadic interval
of 0..2^17-1, one line iSTART_WIDTH<TAB>eX for each of its elements: 2,359,296 lines). Laminar runs alone on the numbered instance (trace
to /dev/null, and to a file as a tool that spools it does) before the first round and after
each; a round runs the tool, BEFORE, and Python splitting the file into words, on the same
files. A tool's own work is its whole run less laminar's: side by side, less the mean of
laminar's runs alone just before and just after its round (the machine's speed drifts); in
the run, less laminar's run inside it, timed by a wrapper that stands for laminar (the
steadier of the two). Shown are medians over the rounds, own/split and the whole run over
laminar alone. Memory: the peak resident size (wait4's, as /usr/bin/time shows it) on one line
of 3*10^6 elements. Temporary files go at the end.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "laminar-named")
SPLIT = 'import sys; sum(len(l.split()) for l in open(sys.argv[1], "rb"))'


def timed(argv, stdin=None, stderr=subprocess.DEVNULL, env=None):
    """(wall s, CPU s, peak MB) of one run."""
    with open(stdin or os.devnull, "rb") as i:
        t = time.perf_counter()
        p = subprocess.Popen(argv, stdin=i, stdout=subprocess.DEVNULL, stderr=stderr, env=env)
        _, status, use = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode:
        sys.exit(f"bench/named.py: {' '.join(argv)} ended with status {p.returncode}")
    return wall, use.ru_utime + use.ru_stime, use.ru_maxrss / 1024


def families(d):
    dyadic, numbered, big = (os.path.join(d, f) for f in ("dyadic.pairs", "dyadic.num", "big.txt"))
    with open(dyadic, "w") as f, open(numbered, "w") as g:
        g.write(f"{2 ** 18 - 1} {2 ** 17}\n")
        w = 1
        while w <= 2 ** 17:
            for s in range(0, 2 ** 17, w):
                f.write("".join(f"i{s}_{w}\te{x}\n" for x in range(s, s + w)))
                g.write(f"{w} " + " ".join(str(x + 1) for x in range(s, s + w)) + "\n")
            w *= 2
    with open(big, "w") as f:
        f.write("big: " + " ".join(f"e{i}" for i in range(3 * 10 ** 6)) + "\na: e1 e2\nb: e2 x\n")
    return dyadic, numbered, big


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    laminar = os.environ.get("LAMINAR") or os.path.join(HERE, "..", "build", "laminar")
    if not os.access(laminar, os.X_OK):
        sys.exit(f"bench/named.py: no laminar at {laminar}: build it, or set LAMINAR")
    before = os.environ.get("BEFORE")
    tools = [("tool", [sys.executable, TOOL])] + ([("before", [sys.executable, before])] if before else [])
    with tempfile.TemporaryDirectory() as d:
        dyadic, numbered, big = families(d)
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
            runs["laminar"].append(timed([laminar], numbered))
            if before:
                with open(trace, "wb") as e:
                    runs["laminar, trace to a file"].append(timed([laminar], numbered, stderr=e))

        alone()
        for _ in range(rounds):
            for name, argv in tools:
                open(log, "w").close()
                runs[name].append(timed(argv + ["--pairs", dyadic], env=env))
                with open(log) as f:
                    start, end = map(float, f.read().split()[:2])
                inside[name].append(end - start)
            runs["split"].append(timed([sys.executable, "-c", SPLIT, dyadic]))
            alone()  # before the next round, and after this one: a round's baseline is both
        peaks = {name: timed(argv + [big], env=env)[2] for name, argv in tools}
        load = max(load, os.getloadavg()[0])
    med = statistics.median
    print(f"dyadic 2^17 as named pairs, {rounds} rounds, load average up to {load:.2f}; medians")
    for name, (w, c) in ((k, (med(r[0] for r in v), med(r[1] for r in v))) for k, v in runs.items() if v):
        print(f"  {name:26} wall {w:6.2f} s  CPU {c:6.2f} s")
    for name, _ in tools:
        base = runs["laminar" if name == "tool" else "laminar, trace to a file"]
        base = [(a[0] + b[0]) / 2 for a, b in zip(base, base[1:])]  # the runs around the round's
        for how, own in (("side by side", [t[0] - b for t, b in zip(runs[name], base)]),
                         ("in the run", [t[0] - i for t, i in zip(runs[name], inside[name])])):
            ratio = [o / s[0] for o, s in zip(own, runs["split"])]
            print(f"  {name} own work, {how}: {med(own):.2f} s, {med(ratio):.1f} times the split "
                  f"(rounds {min(ratio):.1f} to {max(ratio):.1f})")
        print(f"  {name}: laminar inside it {med(inside[name]):.2f} s")
        alone = [(a[0] + b[0]) / 2 for a, b in zip(runs["laminar"], runs["laminar"][1:])]
        whole = [t[0] / a for t, a in zip(runs[name], alone)]
        print(f"  {name}: whole run over laminar alone {med(whole):.2f} (rounds {min(whole):.2f} to "
              f"{max(whole):.2f})")
    print("one line of 3*10^6 elements, peak resident size:")
    for name, mb in peaks.items():
        print(f"  {name:26} {mb:6.0f} MB")
    if before:
        print(f"  tool/before {peaks['tool'] / peaks['before']:.2f}")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit("bench/named.py: interrupted")
    except OSError as e:
        sys.exit(f"bench/named.py: {e.strerror}: {e.filename}")
